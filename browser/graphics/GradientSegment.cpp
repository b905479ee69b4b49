/*
 * Turns positions along a gradient into packed pixels by evaluating one segment's colour line and
 * dividing the alpha back out. A position becomes t = (position - start) / length, each channel
 * becomes t * slope + start value, and the clamped, rounded result is packed with red in the low
 * byte and alpha in the top one. The same arithmetic is written eight wide, four wide and one at a
 * time, step for step, so a pixel does not depend on the path that reached it. InterpolateRow
 * finishes its own remainder; the two fixed-width routines return how far they got and leave the
 * rest to the caller.
 */
#include "browser/graphics/GradientSegment.h"

#include <immintrin.h>

namespace browser::graphics
{
    namespace
    {
        // Below 0 (or NaN) gives 0, then at most 255; the same order as the vector max and min.
        inline float GradientClampChannel(float v) noexcept
        {
            v = v > 0.0f ? v : 0.0f;
            return v < 255.0f ? v : 255.0f;
        }

        // The target attribute confines AVX2 instructions to the functions that carry it, and
        // forced inlining keeps the helper inside such a function. Adding 0.5 before truncation
        // rounds: 127.4 gives 127 and 127.5 gives 128.
        __attribute__((target("avx2"), always_inline)) inline __m256i GradientWideChannel(__m256 v)
        {
            // Operand order matters: max returns its second operand when either is NaN, so zero
            // has to come second for NaN to become 0.
            v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
            return _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
        }

        inline __m128i GradientNarrowChannel(__m128 v)
        {
            v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
            return _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
        }

        __attribute__((target("avx2"))) uint64_t GradientWideRow(const GradientSegment& s, float start, float length, const float* positions,
                                                                 uint64_t count, PackedColour* out) noexcept
        {
            // Clearing the low three bits gives the whole groups of eight: 21 positions become 16,
            // and 7 become 0, which skips the loop.
            const uint64_t n = count & ~uint64_t(7);
            // With alpha at 1 along the whole segment the premultiplied channels are already
            // straight, so the divisions can be left out.
            const bool opaque = s.alpha == 1.0f && s.alphaSlope == 0.0f;
            const __m256 startV = _mm256_set1_ps(start);
            const __m256 lengthV = _mm256_set1_ps(length);
            const __m256 zero = _mm256_setzero_ps();
            for (uint64_t i = 0; i < n; i += 8)
            {
                const __m256 t = _mm256_div_ps(_mm256_sub_ps(_mm256_loadu_ps(positions + i), startV), lengthV);
                __m256 r = _mm256_add_ps(_mm256_mul_ps(t, _mm256_set1_ps(s.redSlope)), _mm256_set1_ps(s.red));
                __m256 g = _mm256_add_ps(_mm256_mul_ps(t, _mm256_set1_ps(s.greenSlope)), _mm256_set1_ps(s.green));
                __m256 b = _mm256_add_ps(_mm256_mul_ps(t, _mm256_set1_ps(s.blueSlope)), _mm256_set1_ps(s.blue));
                const __m256 a = _mm256_add_ps(_mm256_mul_ps(t, _mm256_set1_ps(s.alphaSlope)), _mm256_set1_ps(s.alpha));
                if (!opaque)
                {
                    // Back to straight colour: red 100 at alpha 0.5 becomes 200. A lane with zero
                    // alpha yields infinity or NaN here, which the visible mask clears below.
                    r = _mm256_div_ps(r, a);
                    g = _mm256_div_ps(g, a);
                    b = _mm256_div_ps(b, a);
                }
                // Alpha is capped above only. A negative value needs no lower clamp because its
                // lane is masked out.
                const __m256 alphaScaled = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(a, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)),
                                                         _mm256_set1_ps(255.0f));
                __m256i packed = _mm256_or_si256(
                    _mm256_or_si256(GradientWideChannel(r), _mm256_slli_epi32(GradientWideChannel(g), 8)),
                    _mm256_or_si256(_mm256_slli_epi32(GradientWideChannel(b), 16), _mm256_slli_epi32(_mm256_cvttps_epi32(alphaScaled), 24)));
                // The comparison sets all bits of a lane whose alpha is above 0 and none for zero,
                // negative or NaN, so an invisible position is stored as 0 with no leftover
                // colour.
                const __m256i visible = _mm256_castps_si256(_mm256_cmp_ps(a, zero, _CMP_GT_OQ));
                packed = _mm256_and_si256(packed, visible);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
            }
            return n;
        }
    }

    uint64_t GradientSegment::InterpolateRow8(float start, float length, const float* positions, uint64_t count,
                                              PackedColour* out) const noexcept
    {
        return GradientWideRow(*this, start, length, positions, count, out);
    }

    uint64_t GradientSegment::InterpolateRow4(float start, float length, const float* positions, uint64_t count,
                                              PackedColour* out) const noexcept
    {
        const uint64_t n = count & ~uint64_t(3);
        const bool opaque = alpha == 1.0f && alphaSlope == 0.0f;
        const __m128 startV = _mm_set1_ps(start);
        const __m128 lengthV = _mm_set1_ps(length);
        for (uint64_t i = 0; i < n; i += 4)
        {
            const __m128 t = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(positions + i), startV), lengthV);
            __m128 r = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(redSlope)), _mm_set1_ps(red));
            __m128 g = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(greenSlope)), _mm_set1_ps(green));
            __m128 b = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(blueSlope)), _mm_set1_ps(blue));
            const __m128 a = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(alphaSlope)), _mm_set1_ps(alpha));
            if (!opaque)
            {
                r = _mm_div_ps(r, a);
                g = _mm_div_ps(g, a);
                b = _mm_div_ps(b, a);
            }
            const __m128 alphaScaled = _mm_min_ps(_mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)), _mm_set1_ps(255.0f));
            __m128i packed = _mm_or_si128(_mm_or_si128(GradientNarrowChannel(r), _mm_slli_epi32(GradientNarrowChannel(g), 8)),
                                          _mm_or_si128(_mm_slli_epi32(GradientNarrowChannel(b), 16),
                                                       _mm_slli_epi32(_mm_cvttps_epi32(alphaScaled), 24)));
            // Has to test alpha as the eight-wide and scalar forms do, or the same position would
            // differ between paths.
            packed = _mm_and_si128(packed, _mm_castps_si128(_mm_cmpgt_ps(a, _mm_setzero_ps())));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
        }
        return n;
    }

    void GradientSegment::InterpolateRow(float start, float length, const float* positions, uint64_t count, PackedColour* out) const noexcept
    {
        // For 10 positions the four-wide routine does 8 and the loop below does the last two.
        const uint64_t done = InterpolateRow4(start, length, positions, count, out);
        for (uint64_t i = done; i < count; ++i)
        {
            const float t = (positions[i] - start) / length;
            const float a = t * alphaSlope + alpha;
            // Tested before the divisions, and negated so that a NaN alpha is also written as 0.
            if (!(a > 0.0f))
            {
                out[i] = 0;
                continue;
            }
            const float r = (t * redSlope + red) / a;
            const float g = (t * greenSlope + green) / a;
            const float b = (t * blueSlope + blue) / a;
            float alphaScaled = a * 255.0f + 0.5f;
            alphaScaled = alphaScaled < 255.0f ? alphaScaled : 255.0f;
            // The clamp comes before the 0.5 is added, so the truncated value is at most 255 and
            // cannot spill into the next channel's byte.
            const uint32_t rb = uint32_t(int(GradientClampChannel(r) + 0.5f));
            const uint32_t gb = uint32_t(int(GradientClampChannel(g) + 0.5f));
            const uint32_t bb = uint32_t(int(GradientClampChannel(b) + 0.5f));
            out[i] = rb | gb << 8 | bb << 16 | uint32_t(int(alphaScaled)) << 24;
        }
    }
}
