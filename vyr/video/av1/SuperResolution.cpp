/*
 * Stretches rows horizontally by stepping through the source in fixed point and filtering eight
 * neighbouring samples for each output. UpscaleRows derives the step, starting phase and limits
 * once per call, then walks each row, handing groups of eight to UpscaleEight where no tap needs
 * clamping and computing the rest one by one. Both paths derive a position from x afresh, with the
 * same formula, so they can alternate within a row.
 */
#include "vyr/video/av1/SuperResolution.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Tables.h"

#include <immintrin.h>

#include <algorithm>

namespace vyr::video::av1
{
    namespace
    {
#pragma GCC push_options
#pragma GCC target("avx2")
        // Eight outputs from x whose taps all lie inside [0, maxX]: each a
        // multiply-add of eight 16-bit samples with its filter row (samples
        // of at most 15 bits, as decoded samples are).
        void UpscaleEight(const uint16_t* in, uint16_t* out, int64_t x, int64_t initialSubpelX, int64_t stepX,
                          __m128i maxValue) noexcept
        {
            __m128i products[8];
            for (int64_t k = 0; k < 8; ++k)
            {
                // The upper bits of srcX select the sample, bits 8 to 13 one of 64 filter rows.
                const int64_t srcX = -16384 + initialSubpelX + (x + k) * stepX;
                const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (srcX >> 14) - 3));
                const __m128i filter =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables::Upscale_Filter[(srcX >> 8) & 63]));
                products[k] = _mm_madd_epi16(samples, filter);
            }
            // Each product holds four partial sums; two rounds of pairwise adds leave one total
            // per output, in output order.
            const __m128i low =
                _mm_hadd_epi32(_mm_hadd_epi32(products[0], products[1]), _mm_hadd_epi32(products[2], products[3]));
            const __m128i high =
                _mm_hadd_epi32(_mm_hadd_epi32(products[4], products[5]), _mm_hadd_epi32(products[6], products[7]));
            const __m128i rounding = _mm_set1_epi32(64);
            const __m128i zero = _mm_setzero_si128();
            // The shift is arithmetic, so negative sums stay negative until the clamp to 0.
            const __m128i a =
                _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(_mm_add_epi32(low, rounding), 7), zero), maxValue);
            const __m128i b =
                _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(_mm_add_epi32(high, rounding), 7), zero), maxValue);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi32(a, b));
        }
#pragma GCC pop_options
    } // namespace

    void UpscaleRows(const SequenceHeader& sequence, const FrameHeader& header, const SamplePlanes& source,
                     const SamplePlanes& destination, uint32_t plane, int32_t firstRow, int32_t endRow) noexcept
    {
        // The plane number is checked first because it indexes the arrays; a monochrome sequence
        // leaves here for planes 1 and 2.
        if (plane >= 3 || plane >= sequence.NumPlanes || !source.samples[plane] || !destination.samples[plane])
            return;
        const int64_t subX = plane == 0 ? 0 : sequence.subsampling_x;
        // Chroma widths round up: 101 luma columns give 51.
        const int64_t down = (int64_t(header.FrameWidth) + subX) >> subX;
        const int64_t up = (int64_t(header.UpscaledWidth) + subX) >> subX;
        if (down <= 0 || up <= 0)
            return;
        // Positions in 1/16384 samples; divisions truncate toward zero.
        const int64_t stepX = ((down << 14) + up / 2) / up;
        // The rounding error of stepX summed over the whole row; half of it is taken off the
        // starting phase.
        const int64_t err = up * stepX - (down << 14);
        // For 960 to 1920, stepX is 8192, err 0 and the phase -4095 + 128 = -3967, masked to
        // 12417. The -16384 in srcX undoes that wrap.
        const int64_t initialSubpelX = ((-((up - down) << 13) + up / 2) / up + 128 - err / 2) & 16383;
        const int64_t maxX = std::min<int64_t>(((int64_t(header.MiCols) >> subX) * 4) - 1, source.width[plane] - 1);
        const int64_t outWidth = std::min<int64_t>(up, destination.width[plane]);
        const int32_t maxValue = (1 << sequence.BitDepth) - 1;
        firstRow = std::max(firstRow, 0);
        endRow = std::min({endRow, source.height[plane], destination.height[plane]});
        // Without a source column there is nothing to repeat, and std::clamp requires its upper
        // bound not to be below its lower.
        if (maxX < 0)
            return;
        // UpscaleEight is compiled for AVX2, so it may be entered only when this is set.
        const bool vector = VectorKernelsEnabled();
        const __m128i vectorMax = _mm_set1_epi32(maxValue);
        for (int32_t y = firstRow; y < endRow; ++y)
        {
            const uint16_t* in = source.samples[plane] + int64_t(y) * source.stride[plane];
            uint16_t* out = destination.samples[plane] + int64_t(y) * destination.stride[plane];
            for (int64_t x = 0; x < outWidth; ++x)
            {
                // Whole groups of eight whose taps need no clamping.
                if (vector && (x & 7) == 0 && x + 8 <= outWidth)
                {
                    // Positions never decrease with x, so the first and last output bound all
                    // eight. In the 960 to 1920 example, x = 0 has position -1 and goes scalar; x
                    // = 8 has 3 to 7, reads samples 0 to 11 and qualifies.
                    const int64_t first = (-16384 + initialSubpelX + x * stepX) >> 14;
                    const int64_t last = (-16384 + initialSubpelX + (x + 7) * stepX) >> 14;
                    if (first - 3 >= 0 && last + 4 <= maxX)
                    {
                        UpscaleEight(in, out, x, initialSubpelX, stepX, vectorMax);
                        // The loop's own increment adds the eighth, keeping x on a multiple of
                        // eight.
                        x += 7;
                        continue;
                    }
                }
                const int64_t srcX = -16384 + initialSubpelX + x * stepX;
                // The shift rounds down, so -3967 gives position -1 and filter row 48, not
                // position 0.
                const int64_t position = srcX >> 14;
                const int16_t* filter = tables::Upscale_Filter[(srcX >> 8) & 63];
                int32_t sum = 0;
                for (int64_t k = 0; k < 8; ++k)
                    sum += int32_t(in[std::clamp<int64_t>(position + k - 3, 0, maxX)]) * filter[k];
                // Filtering can overshoot: a 10-bit sum of 131200 gives 1025, stored as 1023.
                out[x] = uint16_t(std::clamp((sum + 64) >> 7, 0, maxValue));
            }
        }
    }
} // namespace vyr::video::av1
