/*
 * Blends 8-bit premultiplied pixels, four bytes each with alpha in the fourth, as source +
 * destination * (1 - source alpha). One entry point takes a row of source pixels with an opacity,
 * the other a single float colour for a whole run. Both ask HasWidePixelPaths whether the AVX2
 * routines may run, hand those pairs of pixels, and leave the rest to scalar code that does the
 * same arithmetic in the same order. The destination is read and rewritten in place, and no state
 * is kept between calls.
 */
#include "browser/graphics/Composite.h"

#include "browser/graphics/Blend.h"

#include <cstring>
#include <immintrin.h>

namespace browser::graphics
{
    namespace
    {
        inline uint8_t CompositeToByte(float t) noexcept
        {
            const float v = t + 0.5f;
            // The negated test also catches NaN, which fails the comparison, so NaN gives 0 and
            // never reaches the int conversion.
            if (!(v > 0))
                return 0;
            return v < 255.0f ? uint8_t(int(v)) : uint8_t(255);
        }

        inline void CompositeOnePixel(uint8_t* d, const uint8_t* s, float opacity) noexcept
        {
            if (s[3] == 0)
                return;
            float scaled[4];
            for (int c = 0; c < 4; ++c)
                scaled[c] = float(s[c]) * opacity;
            const float a = scaled[3] / 255.0f;
            const float keep = 1.0f - a;
            // At opacity 0.5 a source byte of 200 with alpha 255 scales to 100 and keep is 0.5;
            // over a destination byte of 100 the sum is 150.
            for (int c = 0; c < 3; ++c)
                d[c] = CompositeToByte(scaled[c] + float(d[c]) * keep);
            d[3] = CompositeToByte((a * 255.0f) + float(d[3]) * keep);
        }
    }

    namespace
    {
        // Bytes to rounded, clamped bytes the way CompositeToByte does (NaN gives 0).
        __attribute__((target("avx2"), always_inline)) inline __m128i CompositePackTwo(__m256 t)
        {
            __m256 v = _mm256_add_ps(t, _mm256_set1_ps(0.5f));
            // The max instruction returns its second operand when either is NaN, so zero must stay
            // second; swapped, a NaN lane would end as 255.
            v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
            const __m256i words = _mm256_cvttps_epi32(v);
            const __m128i packed16 = _mm_packus_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
            // The low eight bytes hold the two pixels and the upper half repeats them; callers
            // store the low half.
            return _mm_packus_epi16(packed16, packed16);
        }

        __attribute__((target("avx2"), always_inline)) inline __m256 CompositeLoadTwo(const uint8_t* p)
        {
            // Loads exactly eight bytes, so the last pair of a row is not read past its end.
            return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
        }

        // Two pixels in eight float lanes, the operations of CompositeOnePixel.
        __attribute__((target("avx2"))) void CompositeTwoPixels(uint8_t* d, const uint8_t* s, float opacity) noexcept
        {
            // The wide sum would add the colour bytes of a pixel whose alpha is 0, so a pair
            // holding one takes the scalar path, which skips it.
            if (s[3] == 0 || s[7] == 0)
            {
                CompositeOnePixel(d, s, opacity);
                CompositeOnePixel(d + 4, s + 4, opacity);
                return;
            }
            const __m256 scaled = _mm256_mul_ps(CompositeLoadTwo(s), _mm256_set1_ps(opacity));
            const __m256 a = _mm256_div_ps(_mm256_permutevar8x32_ps(scaled, _mm256_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7)), _mm256_set1_ps(255.0f));
            const __m256 keep = _mm256_sub_ps(_mm256_set1_ps(1.0f), a);
            // Mask 0x88 picks lanes 3 and 7, the alphas, from a * 255 as the scalar code does;
            // dividing and multiplying back can differ from scaled in the last bit.
            const __m256 source = _mm256_blend_ps(scaled, _mm256_mul_ps(a, _mm256_set1_ps(255.0f)), 0x88);
            const __m256 t = _mm256_add_ps(source, _mm256_mul_ps(CompositeLoadTwo(d), keep));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), CompositePackTwo(t));
        }

        __attribute__((target("avx2"))) uint64_t CompositeFillRunWide(uint8_t* d, uint64_t count, const float* colour, float keep) noexcept
        {
            const __m256 c = _mm256_setr_ps(colour[0], colour[1], colour[2], colour[3], colour[0], colour[1], colour[2], colour[3]);
            const __m256 k = _mm256_set1_ps(keep);
            uint64_t i = 0;
            // An odd last pixel is left over; the returned count tells the caller where to resume.
            for (; i + 2 <= count; i += 2)
            {
                const __m256 t = _mm256_add_ps(_mm256_mul_ps(CompositeLoadTwo(d + i * 4), k), c);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i * 4), CompositePackTwo(t));
            }
            return i;
        }
    }

    void CompositePremultipliedRow(void* destination, const void* source, uint64_t count, float opacity) noexcept
    {
        uint8_t* d = static_cast<uint8_t*>(destination);
        const uint8_t* s = static_cast<const uint8_t*>(source);
        const bool wide = HasWidePixelPaths();
        uint64_t i = 0;
        while (i < count)
        {
            if (count - i >= 4)
            {
                const uint8_t* block = s + i * 4;
                if ((block[3] | block[7] | block[11] | block[15]) == 0)
                {
                    i += 4;
                    continue;
                }
                // The AND of four alpha bytes is 255 only when all four are 255. Blending would
                // then give keep = 0 and the source bytes themselves, so the copy changes no
                // result.
                if (opacity == 1.0f && (block[3] & block[7] & block[11] & block[15]) == 255)
                {
                    std::memcpy(d + i * 4, block, 16);
                    i += 4;
                    continue;
                }
            }
            if (count - i >= 2 && wide)
            {
                CompositeTwoPixels(d + i * 4, s + i * 4, opacity);
                i += 2;
                continue;
            }
            // Advancing by two, like the wide path, makes both paths test for four-pixel runs at
            // the same offsets.
            const uint64_t step = count - i >= 2 ? 2 : 1;
            for (uint64_t k = 0; k < step; ++k)
                CompositeOnePixel(d + (i + k) * 4, s + (i + k) * 4, opacity);
            i += step;
        }
    }

    void FillRunPremultiplied(void* destination, uint64_t count, float red, float green, float blue, float alpha) noexcept
    {
        uint8_t* d = static_cast<uint8_t*>(destination);
        // Alpha arrives as 0-1 and is brought to the byte scale of the colours, so one formula
        // serves all four channels.
        const float colour[4] = {red, green, blue, alpha * 255.0f};
        const float keep = 1.0f - alpha;
        const uint64_t done = HasWidePixelPaths() ? CompositeFillRunWide(d, count, colour, keep) : 0;
        d += done * 4;
        for (uint64_t i = done; i < count; ++i, d += 4)
        {
            for (int c = 0; c < 4; ++c)
                d[c] = CompositeToByte(float(d[c]) * keep + colour[c]);
        }
    }
}
