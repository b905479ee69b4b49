#include "browser/canvas/Context2D.h"

#include <emmintrin.h>

namespace browser::canvas
{
    namespace
    {
        // round(x / 255) for 0 <= x <= 65025.
        inline uint32_t PixelDivide255(uint32_t x) noexcept
        {
            x += 128;
            return (x + (x >> 8)) >> 8;
        }

        // trunc(clamp(v, 0, 255)) with NaN as 0, as the float planes round.
        inline uint32_t PixelWeight(float v) noexcept
        {
            if (!(v > 0.0f))
                return 0;
            return v >= 255.0f ? 255u : uint32_t(v);
        }

        // The same division in each 16-bit lane.
        inline __m128i PixelDivide255x8(__m128i x) noexcept
        {
            x = _mm_add_epi16(x, _mm_set1_epi16(128));
            return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
        }

        // Two pixels (eight 16-bit channels) under their weights w (each
        // pixel's weight in its four lanes).
        inline __m128i PixelBlendPair(__m128i s, __m128i d, __m128i w) noexcept
        {
            const __m128i weighted = PixelDivide255x8(_mm_mullo_epi16(s, w));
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
                if (_mm_movemask_epi8(full) == 0xffff)
                {
                    _mm_storeu_si128(to, s);
                    continue;
                }
                const __m128i d = _mm_loadu_si128(to);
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
                _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(untouched, d), _mm_andnot_si128(untouched, out)));
            }
            return i;
        }
    }

    void BlendPixelsSpanScalar(uint8_t* pixels, const uint32_t* source, const float* coverage, const float* clip,
                               int64_t count, float alpha, bool opaque) noexcept
    {
        for (int64_t i = 0; i < count; ++i)
        {
            const float weight = clip != nullptr ? coverage[i] * clip[i] * alpha : alpha * coverage[i];
            const uint32_t w = PixelWeight(weight * 255.0f + 0.5f);
            const uint32_t s = source[i];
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

    void BlendPixelsSpan(uint8_t* pixels, const uint32_t* source, const float* coverage, const float* clip,
                         int64_t count, float alpha, bool opaque) noexcept
    {
        // SSE2 is part of every x64 processor: no check.
        const int64_t done = BlendPixelsSpan4(pixels, source, coverage, clip, count, alpha, opaque);
        BlendPixelsSpanScalar(pixels + 4 * done, source + done, coverage + done, clip != nullptr ? clip + done : nullptr,
                              count - done, alpha, opaque);
    }
}
