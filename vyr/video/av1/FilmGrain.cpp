#include "vyr/video/av1/FilmGrain.h"

#include "core/Array.h"
#include "vyr/video/av1/Tables.h"

#include <algorithm>

namespace vyr::video::av1
{
    namespace
    {
        constexpr uint32_t CbSeedXor = 0xb524;
        constexpr uint32_t CrSeedXor = 0x49d8;

        int32_t GrainRound2(int32_t v, int32_t n) noexcept { return n <= 0 ? v : (v + (1 << (n - 1))) >> n; }

        // The auto-regressive filter of one template, in place: each value
        // gains the weighted sum of the ar_coeff_lag rows above and the
        // values to its left, then the co-located luma for chroma.
        template <typename Extra>
        void AutoRegressGrain(int32_t (*grain)[82], int32_t rows, int32_t columns, const uint8_t* coefficients,
                              int32_t lag, int32_t shift, int32_t low, int32_t high, Extra extra) noexcept
        {
            for (int32_t y = 3; y < rows; ++y)
                for (int32_t x = 3; x < columns - 3; ++x)
                {
                    int32_t s = 0;
                    int32_t pos = 0;
                    for (int32_t deltaRow = -lag; deltaRow <= 0; ++deltaRow)
                        for (int32_t deltaCol = -lag; deltaCol <= lag; ++deltaCol)
                        {
                            if (deltaRow == 0 && deltaCol == 0)
                            {
                                s += extra(y, x, int32_t(coefficients[pos]) - 128);
                                goto done;
                            }
                            s += grain[y + deltaRow][x + deltaCol] * (int32_t(coefficients[pos]) - 128);
                            ++pos;
                        }
                done:
                    grain[y][x] = std::clamp(grain[y][x] + GrainRound2(s, shift), low, high);
                }
        }
    } // namespace

    core::Ptr<FilmGrainSynthesis> FilmGrainSynthesis::Create(const FilmGrainParams& params,
                                                             const SequenceHeader& sequence)
    {
        core::Ptr<FilmGrainSynthesis> synthesis = core::MakePtr<FilmGrainSynthesis>();
        synthesis->params = &params;
        synthesis->sequence = &sequence;
        synthesis->bitDepth = int32_t(sequence.BitDepth);
        synthesis->grainMin = -(128 << (synthesis->bitDepth - 8));
        synthesis->grainMax = (128 << (synthesis->bitDepth - 8)) - 1;
        synthesis->chromaWidth = sequence.subsampling_x ? 44 : 82;
        synthesis->chromaHeight = sequence.subsampling_y ? 38 : 73;
        return synthesis;
    }

    uint32_t FilmGrainSynthesis::RandomNumber(uint32_t bits) noexcept
    {
        uint32_t r = random;
        const uint32_t bit = ((r >> 0) ^ (r >> 1) ^ (r >> 3) ^ (r >> 12)) & 1;
        r = ((r >> 1) | (bit << 15)) & 0xffff;
        random = r;
        return (r >> (16 - bits)) & ((1u << bits) - 1);
    }

    void FilmGrainSynthesis::GenerateGrain() noexcept
    {
        const FilmGrainParams& p = *params;
        const int32_t shift = 12 - bitDepth + int32_t(p.grain_scale_shift);
        const int32_t arShift = int32_t(p.ar_coeff_shift_minus_6) + 6;
        const int32_t lag = int32_t(std::min(p.ar_coeff_lag, 3u));
        random = p.grain_seed & 0xffff;
        for (int32_t y = 0; y < 73; ++y)
            for (int32_t x = 0; x < 82; ++x)
            {
                const int32_t g = p.num_y_points > 0 ? tables::Gaussian_Sequence[RandomNumber(11)] : 0;
                lumaGrain[y][x] = GrainRound2(g, shift);
            }
        AutoRegressGrain(lumaGrain, 73, 82, p.ar_coeffs_y_plus_128, lag, arShift, grainMin, grainMax,
                         [](int32_t, int32_t, int32_t) { return 0; });
        if (sequence->mono_chrome)
            return;
        int32_t(*chroma[2])[82] = {cbGrain, crGrain};
        const uint32_t seeds[2] = {CbSeedXor, CrSeedXor};
        const bool drawn[2] = {p.num_cb_points > 0 || p.chroma_scaling_from_luma,
                               p.num_cr_points > 0 || p.chroma_scaling_from_luma};
        for (int32_t c = 0; c < 2; ++c)
        {
            random = (p.grain_seed ^ seeds[c]) & 0xffff;
            for (int32_t y = 0; y < chromaHeight; ++y)
                for (int32_t x = 0; x < chromaWidth; ++x)
                {
                    const int32_t g = drawn[c] ? tables::Gaussian_Sequence[RandomNumber(11)] : 0;
                    chroma[c][y][x] = GrainRound2(g, shift);
                }
        }
        const int32_t subX = int32_t(sequence->subsampling_x & 1);
        const int32_t subY = int32_t(sequence->subsampling_y & 1);
        // The two templates in one pass over the positions, as the format
        // interleaves them; neither reads the other.
        const uint8_t* coefficients[2] = {p.ar_coeffs_cb_plus_128, p.ar_coeffs_cr_plus_128};
        auto luma = [this, subX, subY, &p](int32_t y, int32_t x, int32_t c) {
            if (p.num_y_points == 0)
                return 0;
            int32_t sum = 0;
            const int32_t lumaX = ((x - 3) << subX) + 3;
            const int32_t lumaY = ((y - 3) << subY) + 3;
            for (int32_t i = 0; i <= subY; ++i)
                for (int32_t j = 0; j <= subX; ++j)
                    sum += lumaGrain[lumaY + i][lumaX + j];
            return GrainRound2(sum, subX + subY) * c;
        };
        for (int32_t c = 0; c < 2; ++c)
            AutoRegressGrain(chroma[c], chromaHeight, chromaWidth, coefficients[c], lag, arShift, grainMin, grainMax,
                             luma);
    }

    void FilmGrainSynthesis::InitScalingLut() noexcept
    {
        const FilmGrainParams& p = *params;
        const uint32_t planes = std::min(sequence->NumPlanes, 3u);
        for (uint32_t plane = 0; plane < planes; ++plane)
        {
            const bool luma = plane == 0 || p.chroma_scaling_from_luma;
            const uint8_t* value = luma ? p.point_y_value : plane == 1 ? p.point_cb_value : p.point_cr_value;
            const uint8_t* scaling = luma ? p.point_y_scaling : plane == 1 ? p.point_cb_scaling : p.point_cr_scaling;
            const int32_t count = int32_t(std::min(luma         ? p.num_y_points
                                                   : plane == 1 ? p.num_cb_points
                                                                : p.num_cr_points,
                                                   16u));
            int32_t* lut = scalingLut[plane];
            if (count == 0)
            {
                std::fill(lut, lut + 256, 0);
                continue;
            }
            for (int32_t x = 0; x < value[0]; ++x)
                lut[x] = scaling[0];
            for (int32_t i = 0; i + 1 < count; ++i)
            {
                const int32_t deltaY = int32_t(scaling[i + 1]) - scaling[i];
                const int32_t deltaX = int32_t(value[i + 1]) - value[i];
                // Points out of order would divide by zero: such a span writes nothing.
                if (deltaX <= 0)
                    continue;
                const int32_t delta = deltaY * ((65536 + (deltaX >> 1)) / deltaX);
                for (int32_t x = 0; x < deltaX; ++x)
                    lut[value[i] + x] = scaling[i] + ((x * delta + 32768) >> 16);
            }
            for (int32_t x = value[count - 1]; x < 256; ++x)
                lut[x] = scaling[count - 1];
        }
    }

    int32_t FilmGrainSynthesis::ScaleLut(uint32_t plane, int32_t index) const noexcept
    {
        const int32_t shift = bitDepth - 8;
        const int32_t x = std::clamp(index >> shift, 0, 255);
        const int32_t rem = index - (x << shift);
        if (bitDepth == 8 || x == 255)
            return scalingLut[plane][x];
        const int32_t start = scalingLut[plane][x];
        const int32_t end = scalingLut[plane][x + 1];
        return start + GrainRound2((end - start) * rem, shift);
    }

    void FilmGrainSynthesis::AddNoise(const SamplePlanes& picture, int32_t w, int32_t h)
    {
        const FilmGrainParams& p = *params;
        if (w <= 0 || h <= 0 || !picture.samples[0] || picture.width[0] < w || picture.height[0] < h)
            return;
        const int32_t subXs = int32_t(sequence->subsampling_x & 1);
        const int32_t subYs = int32_t(sequence->subsampling_y & 1);
        int32_t planes = int32_t(std::min(sequence->NumPlanes, 3u));
        const int32_t chromaW = (w + subXs) >> subXs;
        const int32_t chromaH = (h + subYs) >> subYs;
        for (int32_t plane = 1; plane < planes; ++plane)
            if (!picture.samples[plane] || picture.width[plane] < chromaW || picture.height[plane] < chromaH)
                planes = 1;

        // 1. Noise stripes: 34 rows (17 subsampled) of w + 48 values each.
        const int64_t stripes = ((h + 1) / 2 + 15) / 16;
        const int64_t stripeWidth = int64_t(w) + 48;
        core::Array<int32_t> stripe[3];
        int64_t stripeRows[3];
        int32_t subX[3], subY[3];
        for (int32_t plane = 0; plane < planes; ++plane)
        {
            subX[plane] = plane ? subXs : 0;
            subY[plane] = plane ? subYs : 0;
            stripeRows[plane] = 34 >> subY[plane];
            stripe[plane].Resize(uint64_t(stripes) * uint64_t(stripeRows[plane]) * uint64_t(stripeWidth));
        }
        int32_t(*templates[3])[82] = {lumaGrain, cbGrain, crGrain};
        for (int64_t s = 0; s < stripes; ++s)
        {
            random =
                (p.grain_seed ^ ((uint32_t((s * 37 + 178) & 255) << 8)) ^ uint32_t((s * 173 + 105) & 255)) & 0xffff;
            for (int32_t x = 0; x < (w + 1) / 2; x += 16)
            {
                const uint32_t r = RandomNumber(8);
                const int32_t offsetX = int32_t(r >> 4);
                const int32_t offsetY = int32_t(r & 15);
                for (int32_t plane = 0; plane < planes; ++plane)
                {
                    const int32_t originX = subX[plane] ? 6 + offsetX : 9 + offsetX * 2;
                    const int32_t originY = subY[plane] ? 6 + offsetY : 9 + offsetY * 2;
                    int32_t* base = stripe[plane].Data() + s * stripeRows[plane] * stripeWidth;
                    for (int32_t i = 0; i < (34 >> subY[plane]); ++i)
                    {
                        int32_t* row = base + i * stripeWidth;
                        for (int32_t j = 0; j < (34 >> subX[plane]); ++j)
                        {
                            int32_t g = templates[plane][originY + i][originX + j];
                            const int32_t column = subX[plane] ? x + j : x * 2 + j;
                            if (p.overlap_flag && x > 0)
                            {
                                const int32_t old = row[column];
                                if (!subX[plane] && j < 2)
                                    g = std::clamp(GrainRound2(j == 0 ? old * 27 + g * 17 : old * 17 + g * 27, 5),
                                                   grainMin, grainMax);
                                else if (subX[plane] && j == 0)
                                    g = std::clamp(GrainRound2(old * 23 + g * 22, 5), grainMin, grainMax);
                            }
                            row[column] = g;
                        }
                    }
                }
            }
        }

        // 2. The noise image: the stripes joined, blended across their edges.
        core::Array<int32_t> image[3];
        int32_t planeWidth[3], planeHeight[3];
        for (int32_t plane = 0; plane < planes; ++plane)
        {
            planeWidth[plane] = plane ? chromaW : w;
            planeHeight[plane] = plane ? chromaH : h;
            image[plane].Resize(uint64_t(planeWidth[plane]) * uint64_t(planeHeight[plane]));
            const int32_t rowsPerStripe = 32 >> subY[plane];
            for (int32_t y = 0; y < planeHeight[plane]; ++y)
            {
                const int64_t s = y >> (5 - subY[plane]);
                const int64_t i = y - s * rowsPerStripe;
                const int32_t* row = stripe[plane].Data() + (s * stripeRows[plane] + i) * stripeWidth;
                int32_t* out = image[plane].Data() + int64_t(y) * planeWidth[plane];
                const bool blend = p.overlap_flag && s > 0 && i < (subY[plane] ? 1 : 2);
                // Rows 32 and 33 (16 subsampled) of the stripe above.
                const int32_t* previous =
                    blend ? stripe[plane].Data() + ((s - 1) * stripeRows[plane] + i + rowsPerStripe) * stripeWidth
                          : row;
                for (int32_t x = 0; x < planeWidth[plane]; ++x)
                {
                    int32_t g = row[x];
                    if (blend)
                    {
                        const int32_t old = previous[x];
                        if (subY[plane])
                            g = old * 23 + g * 22;
                        else
                            g = i == 0 ? old * 27 + g * 17 : old * 17 + g * 27;
                        g = std::clamp(GrainRound2(g, 5), grainMin, grainMax);
                    }
                    out[x] = g;
                }
            }
        }

        // 3. and 4. The limits and the scaling.
        const int32_t depthShift = bitDepth - 8;
        int32_t minValue = 0, maxLuma = (256 << depthShift) - 1, maxChroma = maxLuma;
        if (p.clip_to_restricted_range)
        {
            minValue = 16 << depthShift;
            maxLuma = 235 << depthShift;
            maxChroma = sequence->matrix_coefficients == 0 ? maxLuma : 240 << depthShift;
        }
        const int32_t scalingShift = int32_t(p.grain_scaling_minus_8) + 8;
        const int32_t maxSample = (1 << bitDepth) - 1;

        // 5. Chroma, from the luma samples before any noise.
        const uint16_t* luma = picture.samples[0];
        const int64_t lumaStride = picture.stride[0];
        if (planes > 1)
        {
            struct Chroma
            {
                bool apply;
                int32_t lumaMult, mult, offset;
            };
            const Chroma chroma[2] = {{p.num_cb_points > 0 || p.chroma_scaling_from_luma, int32_t(p.cb_luma_mult) - 128,
                                       int32_t(p.cb_mult) - 128, (int32_t(p.cb_offset) - 256) * (1 << depthShift)},
                                      {p.num_cr_points > 0 || p.chroma_scaling_from_luma, int32_t(p.cr_luma_mult) - 128,
                                       int32_t(p.cr_mult) - 128, (int32_t(p.cr_offset) - 256) * (1 << depthShift)}};
            for (int32_t y = 0; y < chromaH; ++y)
                for (int32_t x = 0; x < chromaW; ++x)
                {
                    const int32_t lumaX = x << subXs;
                    const int32_t lumaY = y << subYs;
                    const int32_t lumaNextX = std::min(lumaX + 1, w - 1);
                    const uint16_t* lumaRow = luma + int64_t(lumaY) * lumaStride;
                    const int32_t averageLuma =
                        subXs ? GrainRound2(int32_t(lumaRow[lumaX]) + lumaRow[lumaNextX], 1) : int32_t(lumaRow[lumaX]);
                    for (int32_t c = 0; c < 2; ++c)
                    {
                        if (!chroma[c].apply)
                            continue;
                        const uint32_t plane = uint32_t(c + 1);
                        uint16_t* sample = picture.samples[plane] + int64_t(y) * picture.stride[plane] + x;
                        const int32_t orig = *sample;
                        int32_t merged = averageLuma;
                        if (!p.chroma_scaling_from_luma)
                        {
                            const int32_t combined = averageLuma * chroma[c].lumaMult + orig * chroma[c].mult;
                            merged = std::clamp((combined >> 6) + chroma[c].offset, 0, maxSample);
                        }
                        const int32_t noise = GrainRound2(
                            ScaleLut(plane, merged) * image[plane][uint64_t(y) * chromaW + x], scalingShift);
                        *sample = uint16_t(std::clamp(orig + noise, minValue, maxChroma));
                    }
                }
        }

        // 6. Luma.
        if (p.num_y_points > 0)
            for (int32_t y = 0; y < h; ++y)
            {
                uint16_t* row = picture.samples[0] + int64_t(y) * lumaStride;
                const int32_t* noiseRow = image[0].Data() + int64_t(y) * w;
                for (int32_t x = 0; x < w; ++x)
                {
                    const int32_t orig = row[x];
                    const int32_t noise = GrainRound2(ScaleLut(0, orig) * noiseRow[x], scalingShift);
                    row[x] = uint16_t(std::clamp(orig + noise, minValue, maxLuma));
                }
            }
    }
} // namespace vyr::video::av1
