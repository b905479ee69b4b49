/*
 * Blends a row of premultiplied 32-bit source pixels over four-byte destination pixels. For each
 * pixel, coverage, an optional clip and a global alpha are multiplied into one byte weight; the
 * source is scaled by it, and the destination keeps 255 minus the scaled source alpha. The
 * eight-pixel, four-pixel and one-pixel loops follow the same rounding steps, so a pixel's colour
 * does not depend on which loop reaches it, and a change to one belongs in all three. The widest
 * loop runs only when HasWidePixelPaths() reports support, and each narrower loop takes up what
 * the one before left over.
 */
#include "browser/canvas/Context2D.h"
#include "browser/graphics/Blend.h"

#include <immintrin.h>

namespace browser::canvas
{
    namespace
    {
        // round(x / 255) for 0 <= x <= 65025.
        inline uint32_t PixelDivide255(uint32_t x) noexcept
        {
            x += 128;
            // Adding x / 256 back before the second shift turns a division by 256 into one by 255.
            // For x = 32640 (128 times 255): 32768 + 128 = 32896, and 32896 >> 8 = 128.
            return (x + (x >> 8)) >> 8;
        }

        // trunc(clamp(v, 0, 255)) with NaN as 0, as the float planes round.
        inline uint32_t PixelWeight(float v) noexcept
        {
            // The negated test also catches NaN, for which every ordered comparison is false;
            // converting NaN to an integer would be undefined.
            if (!(v > 0.0f))
                return 0;
            return v >= 255.0f ? 255u : uint32_t(v);
        }

        // The same division in each 16-bit lane.
        inline __m128i PixelDivide255x8(__m128i x) noexcept
        {
            // Lanes are unsigned and cannot wrap for products of two bytes: 65025 + 128 = 65153,
            // and adding 65153 >> 8 = 254 gives 65407, still below 65536.
            x = _mm_add_epi16(x, _mm_set1_epi16(128));
            return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
        }

        // Two pixels (eight 16-bit channels) under their weights w (each
        // pixel's weight in its four lanes).
        inline __m128i PixelBlendPair(__m128i s, __m128i d, __m128i w) noexcept
        {
            // The low 16 bits of the product are the whole product, since 255 times 255 fits.
            // Example with weight 128, an opaque source channel of 255 and a destination of 100:
            // weighted is 128, keep is 127, 12700 / 255 rounds to 50, and the result is 178.
            const __m128i weighted = PixelDivide255x8(_mm_mullo_epi16(s, w));
            // Lane 3 of each pixel is its alpha, copied over the pixel's four lanes so that colour
            // and alpha keep the same share of the destination.
            __m128i alpha = _mm_shufflelo_epi16(weighted, _MM_SHUFFLE(3, 3, 3, 3));
            alpha = _mm_shufflehi_epi16(alpha, _MM_SHUFFLE(3, 3, 3, 3));
            const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
            return _mm_add_epi16(weighted, PixelDivide255x8(_mm_mullo_epi16(d, keep)));
        }

        // Four pixels a step; the count done.
        int64_t BlendPixelsSpan4(uint8_t* pixels, const uint32_t* source, const float* coverage, const float* clip,
                                 int64_t count, float alpha, bool opaque) noexcept
        {
            const __m128 a = _mm_set1_ps(alpha);
            const __m128i zero = _mm_setzero_si128();
            const __m128i opaqueBits = _mm_set1_epi32(opaque ? int32_t(0xff000000u) : 0);
            int64_t i = 0;
            for (; i + 4 <= count; i += 4)
            {
                const __m128 cov = _mm_loadu_ps(coverage + i);
                // The factors are multiplied in the same order as in the one-pixel loop, because
                // float products round differently when regrouped.
                const __m128 weight = clip != nullptr ? _mm_mul_ps(_mm_mul_ps(cov, _mm_loadu_ps(clip + i)), a)
                                                      : _mm_mul_ps(a, cov);
                __m128 scaled = _mm_add_ps(_mm_mul_ps(weight, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
                // max first: NaN becomes 0 as in the one-pixel rule.
                scaled = _mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(255.0f));
                const __m128i w32 = _mm_cvttps_epi32(scaled);
                const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
                __m128i* to = reinterpret_cast<__m128i*>(pixels + 4 * i);
                // Whole weights over opaque source pixels: the source itself.
                const __m128i full = _mm_and_si128(_mm_cmpeq_epi32(w32, _mm_set1_epi32(255)),
                                                   _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), _mm_set1_epi32(255)));
                // The destination is not read here. The opaque flag needs no handling either, as
                // these source alphas are already 255.
                if (_mm_movemask_epi8(full) == 0xffff)
                {
                    _mm_storeu_si128(to, s);
                    continue;
                }
                const __m128i d = _mm_loadu_si128(to);
                // Spreads each 32-bit weight over its pixel's four 16-bit lanes: w0 w1 w2 w3
                // becomes w0 w0 w1 w1 and so on, then four of w0 and four of w1 for the low pair,
                // w2 and w3 for the high pair.
                const __m128i w16 = _mm_packs_epi32(w32, w32);
                const __m128i wPairs = _mm_unpacklo_epi16(w16, w16);
                const __m128i low = PixelBlendPair(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero),
                                                   _mm_unpacklo_epi32(wPairs, wPairs));
                const __m128i high = PixelBlendPair(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero),
                                                    _mm_unpackhi_epi32(wPairs, wPairs));
                const __m128i out = _mm_or_si128(_mm_packus_epi16(low, high), opaqueBits);
                // Pixels of weight 0, or of a transparent source, keep their bytes.
                const __m128i untouched =
                    _mm_or_si128(_mm_cmpeq_epi32(w32, zero), _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero));
                // The mask is applied after opaqueBits, so an untouched pixel keeps its old alpha
                // even when opaque is set.
                _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(untouched, d), _mm_andnot_si128(untouched, out)));
            }
            return i;
        }

        // PixelDivide255x8 and PixelBlendPair on four pixels a 256-bit register.
        __attribute__((target("avx2"), always_inline)) inline __m256i PixelDivide255x16(__m256i x) noexcept
        {
            x = _mm256_add_epi16(x, _mm256_set1_epi16(128));
            return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
        }

        // The shuffles work within each 128-bit half, which holds two whole pixels, so no alpha
        // crosses to another pixel.
        __attribute__((target("avx2"), always_inline)) inline __m256i PixelBlendQuad(__m256i s, __m256i d, __m256i w) noexcept
        {
            const __m256i weighted = PixelDivide255x16(_mm256_mullo_epi16(s, w));
            __m256i alpha = _mm256_shufflelo_epi16(weighted, _MM_SHUFFLE(3, 3, 3, 3));
            alpha = _mm256_shufflehi_epi16(alpha, _MM_SHUFFLE(3, 3, 3, 3));
            const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), alpha);
            return _mm256_add_epi16(weighted, PixelDivide255x16(_mm256_mullo_epi16(d, keep)));
        }

        // BlendPixelsSpan4's steps eight pixels at a time (AVX2). A group
        // under whole weight over transparent black is the source itself
        // (s 255 / 255 rounds to s and nothing of the destination is kept),
        // which is what a picture drawn onto a cleared canvas meets.
        __attribute__((target("avx2"))) int64_t BlendPixelsSpan8(uint8_t* pixels, const uint32_t* source,
                                                                 const float* coverage, const float* clip, int64_t count,
                                                                 float alpha, bool opaque) noexcept
        {
            const __m256 a = _mm256_set1_ps(alpha);
            const __m256i zero = _mm256_setzero_si256();
            const __m256i opaqueBits = _mm256_set1_epi32(opaque ? int32_t(0xff000000u) : 0);
            const __m256i wholeWeight = _mm256_set1_epi32(255);
            int64_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                const __m256 cov = _mm256_loadu_ps(coverage + i);
                const __m256 weight = clip != nullptr ? _mm256_mul_ps(_mm256_mul_ps(cov, _mm256_loadu_ps(clip + i)), a)
                                                      : _mm256_mul_ps(a, cov);
                __m256 scaled = _mm256_add_ps(_mm256_mul_ps(weight, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
                // Zero must stay the second operand of max: the instruction returns its second
                // operand when either one is NaN.
                scaled = _mm256_min_ps(_mm256_max_ps(scaled, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
                const __m256i w32 = _mm256_cvttps_epi32(scaled);
                const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
                __m256i* to = reinterpret_cast<__m256i*>(pixels + 4 * i);
                const __m256i sourceAlpha = _mm256_srli_epi32(s, 24);
                const __m256i whole = _mm256_cmpeq_epi32(w32, wholeWeight);
                if (_mm256_movemask_epi8(_mm256_and_si256(whole, _mm256_cmpeq_epi32(sourceAlpha, wholeWeight))) == -1)
                {
                    _mm256_storeu_si256(to, s);
                    continue;
                }
                const __m256i d = _mm256_loadu_si256(to);
                const __m256i untouched = _mm256_or_si256(_mm256_cmpeq_epi32(w32, zero), _mm256_cmpeq_epi32(sourceAlpha, zero));
                // The test covers all eight destination pixels. Clearing the untouched ones to
                // zero equals keeping them, since they were zero already; this also drops any
                // colour bits of a source pixel with zero alpha.
                if (_mm256_movemask_epi8(whole) == -1 && _mm256_testz_si256(d, d))
                {
                    _mm256_storeu_si256(to, _mm256_andnot_si256(untouched, _mm256_or_si256(s, opaqueBits)));
                    continue;
                }
                // Pixels 0 1 | 4 5 in the low unpacking and 2 3 | 6 7 in the high, weights to match.
                const __m256i w16 = _mm256_packs_epi32(w32, w32);
                const __m256i wPairs = _mm256_unpacklo_epi16(w16, w16);
                const __m256i low = PixelBlendQuad(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero),
                                                   _mm256_unpacklo_epi32(wPairs, wPairs));
                const __m256i high = PixelBlendQuad(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero),
                                                    _mm256_unpackhi_epi32(wPairs, wPairs));
                // Unpacking and packing both work per 128-bit half, so the pack restores pixel
                // order without a permutation.
                const __m256i out = _mm256_or_si256(_mm256_packus_epi16(low, high), opaqueBits);
                _mm256_storeu_si256(to, _mm256_or_si256(_mm256_and_si256(untouched, d), _mm256_andnot_si256(untouched, out)));
            }
            return i;
        }
    }

    // Handles a span of any length, and here finishes the last pixels. The source must be
    // premultiplied, no colour above its alpha: then weighted colour plus kept destination stays
    // within 255. Beyond that, the byte cast below would wrap where the wide loops saturate.
    void BlendPixelsSpanScalar(uint8_t* pixels, const uint32_t* source, const float* coverage, const float* clip,
                               int64_t count, float alpha, bool opaque) noexcept
    {
        for (int64_t i = 0; i < count; ++i)
        {
            const float weight = clip != nullptr ? coverage[i] * clip[i] * alpha : alpha * coverage[i];
            // The added half makes the truncation round to nearest: coverage 0.5, clip 0.5 and
            // alpha 1 give 63.75 + 0.5 = 64.25, so weight 64.
            const uint32_t w = PixelWeight(weight * 255.0f + 0.5f);
            const uint32_t s = source[i];
            // Skipping comes before the opaque write, which would otherwise set alpha 255 on
            // pixels the shape does not touch.
            if (w == 0 || (s >> 24) == 0)
                continue;
            uint8_t* p = pixels + 4 * i;
            uint32_t weighted[4];
            for (int c = 0; c < 4; ++c)
                weighted[c] = PixelDivide255(((s >> (8 * c)) & 255u) * w);
            const uint32_t keep = 255u - weighted[3];
            for (int c = 0; c < 4; ++c)
                p[c] = uint8_t(weighted[c] + PixelDivide255(uint32_t(p[c]) * keep));
            if (opaque)
                p[3] = 255;
        }
    }

    // With 23 pixels and AVX2, the loops take 16, 4 and 3; without it, 0, 20 and 3. A null clip
    // means no clipping and must stay null as the pointers advance.
    void BlendPixelsSpan(uint8_t* pixels, const uint32_t* source, const float* coverage, const float* clip,
                         int64_t count, float alpha, bool opaque) noexcept
    {
        // SSE2 is part of every x64 processor: no check.
        int64_t done = graphics::HasWidePixelPaths() ? BlendPixelsSpan8(pixels, source, coverage, clip, count, alpha, opaque) : 0;
        // The destination pointer counts bytes and moves by four per pixel, while the other arrays
        // hold one element per pixel.
        done += BlendPixelsSpan4(pixels + 4 * done, source + done, coverage + done, clip != nullptr ? clip + done : nullptr,
                                 count - done, alpha, opaque);
        BlendPixelsSpanScalar(pixels + 4 * done, source + done, coverage + done, clip != nullptr ? clip + done : nullptr,
                              count - done, alpha, opaque);
    }
}
