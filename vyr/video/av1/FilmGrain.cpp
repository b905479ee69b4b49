/*
 * Synthesises AV1 film grain and adds it in place to a decoded picture. Reset binds the frame's
 * parameters, GenerateGrain then fills one noise template per plane from a seeded shift register,
 * and InitScalingLut turns the scaling points into tables; both must have run before AddNoise,
 * which reads their results. AddNoise cuts random blocks out of the templates into stripes 32 luma
 * rows apart, blends them where they overlap, scales the noise by local brightness and clamps the
 * sum. The shift register is shared state, reseeded for each template and each stripe, so the
 * order of draws decides the output. The AVX2 row kernels do whole groups of 16 samples and the
 * scalar ones finish the row.
 */
#include "vyr/video/av1/FilmGrain.h"

#include "core/Array.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Tables.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vyr::video::av1
{
    namespace
    {
        constexpr uint32_t CbSeedXor = 0xb524;
        constexpr uint32_t CrSeedXor = 0x49d8;

        // Halves round towards positive infinity, because the shift is arithmetic: with n = 1, 5
        // gives 3 and -5 gives -2. A shift of 0 or less returns v unchanged, which keeps 1 << (n -
        // 1) away from a negative count.
        int32_t GrainRound2(int32_t v, int32_t n) noexcept { return n <= 0 ? v : (v + (1 << (n - 1))) >> n; }

        // The auto-regressive filter of one template, in place: each value
        // gains the weighted sum of the ar_coeff_lag rows above and the
        // values to its left, then the co-located luma for chroma.
        template <typename Extra>
        void AutoRegressGrain(int32_t (*grain)[82], int32_t rows, int32_t columns, const uint8_t* coefficients,
                              int32_t lag, int32_t shift, int32_t low, int32_t high, Extra extra) noexcept
        {
            // The border of 3 rows above and 3 columns on each side stays unfiltered. It gives the
            // taps room: a lag of at most 3 never reaches outside the template. The scan must stay
            // in raster order, since each value builds on neighbours that are already filtered.
            for (int32_t y = 3; y < rows; ++y)
                for (int32_t x = 3; x < columns - 3; ++x)
                {
                    int32_t s = 0;
                    int32_t pos = 0;
                    for (int32_t deltaRow = -lag; deltaRow <= 0; ++deltaRow)
                        for (int32_t deltaCol = -lag; deltaCol <= lag; ++deltaCol)
                        {
                            // The centre ends the scan, because values to its right are not
                            // filtered yet. By then pos is 2 * lag * (lag + 1), for example 24 for
                            // lag 3 (three rows of 7, then 3 to the left), and for chroma that
                            // entry is the weight of the luma term.
                            if (deltaRow == 0 && deltaCol == 0)
                            {
                                s += extra(y, x, int32_t(coefficients[pos]) - 128);
                                goto done;
                            }
                            s += grain[y + deltaRow][x + deltaCol] * (int32_t(coefficients[pos]) - 128);
                            ++pos;
                        }
                done:
                    // Clamping here, before the next position reads this value, keeps the feedback
                    // within the grain range; clamping after the whole pass would give other
                    // results.
                    grain[y][x] = std::clamp(grain[y][x] + GrainRound2(s, shift), low, high);
                }
        }

        // What bounds a row's noisy samples.
        struct GrainRowLimits
        {
            int32_t minValue;
            int32_t maxValue;
            // Right shift that brings scaling * noise back to sample units. It must be at least 1
            // for the vector kernel; AddNoise passes grain_scaling_minus_8 + 8.
            int32_t scalingShift;
            int32_t maxSample;
        };

        // How a chroma plane's scaling index mixes luma into its samples.
        struct GrainChromaMix
        {
            // Both multipliers are signed and count in 64ths, so 64 means a weight of 1. The
            // offset is in samples at the picture's own bit depth.
            int32_t lumaMult;
            int32_t mult;
            int32_t offset;
            // When set, the averaged luma is the index by itself and the other three values are
            // ignored.
            bool fromLuma;
        };

        // Starts at from so that it can take over where the vector kernel stopped; with from = 0
        // it does the whole row.
        void AddLumaNoiseScalar(uint16_t* row, const int16_t* noise, int32_t from, int32_t count,
                                const int32_t* scaling, const GrainRowLimits& limits) noexcept
        {
            for (int32_t x = from; x < count; ++x)
            {
                const int32_t orig = row[x];
                // The index is capped at maxSample so that a sample above the bit depth cannot
                // read past the filled table. With a scaling of 64, noise 40 and shift 10 the
                // sample gains (2560 + 512) >> 10 = 3.
                const int32_t n = GrainRound2(scaling[std::min(orig, limits.maxSample)] * noise[x], limits.scalingShift);
                row[x] = uint16_t(std::clamp(orig + n, limits.minValue, limits.maxValue));
            }
        }

        // Chroma columns from..count of a row, the luma row at the same
        // place (lumaWidth samples) giving the scaling index.
        void AddChromaNoiseScalar(uint16_t* row, const uint16_t* lumaRow, int32_t lumaWidth, int32_t subX,
                                  const int16_t* noise, int32_t from, int32_t count, const int32_t* scaling,
                                  const GrainRowLimits& limits, const GrainChromaMix& mix) noexcept
        {
            for (int32_t x = from; x < count; ++x)
            {
                const int32_t lumaX = x << subX;
                // With an odd luma width the last chroma column has one luma sample, not two. For
                // lumaWidth 5, column 2 reads lumaX 4 and again 4, so the average is that sample
                // itself.
                const int32_t lumaNextX = std::min(lumaX + 1, lumaWidth - 1);
                const int32_t averageLuma =
                    subX ? GrainRound2(int32_t(lumaRow[lumaX]) + lumaRow[lumaNextX], 1) : int32_t(lumaRow[lumaX]);
                const int32_t orig = row[x];
                int32_t merged = averageLuma;
                if (!mix.fromLuma)
                {
                    // Luma 100 and chroma 120 with both multipliers at 32 give 7040 >> 6 = 110,
                    // plus the offset. Negative multipliers or offsets can push the result below
                    // 0, hence the clamp before it becomes a table index.
                    const int32_t combined = averageLuma * mix.lumaMult + orig * mix.mult;
                    merged = std::clamp((combined >> 6) + mix.offset, 0, limits.maxSample);
                }
                const int32_t n =
                    GrainRound2(scaling[std::min(merged, limits.maxSample)] * noise[x], limits.scalingShift);
                row[x] = uint16_t(std::clamp(orig + n, limits.minValue, limits.maxValue));
            }
        }

#pragma GCC push_options
#pragma GCC target("avx2")
        // Eight samples: orig + Round2(scaling[index] * noise, shift), clamped.
        __m256i GrainNoisyEight(__m256i orig, __m256i index, const int16_t* noise, const int32_t* scaling,
                                const GrainRowLimits& limits) noexcept
        {
            // The gather reads 32-bit entries, so the scale is 4 bytes. The index needs just an
            // upper cap here: it comes from unsigned samples, or from GrainChromaIndex, which has
            // already removed negative values.
            const __m256i scale =
                _mm256_i32gather_epi32(scaling, _mm256_min_epi32(index, _mm256_set1_epi32(limits.maxSample)), 4);
            const __m256i n = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(noise)));
            // Unlike GrainRound2 this has no guard for a zero shift, so scalingShift must be 1 or
            // more. Otherwise the arithmetic has to match the scalar kernels step by step, because
            // one row may use both.
            const __m256i rounding = _mm256_set1_epi32(1 << (limits.scalingShift - 1));
            const __m256i added = _mm256_sra_epi32(_mm256_add_epi32(_mm256_mullo_epi32(scale, n), rounding),
                                                   _mm_cvtsi32_si128(limits.scalingShift));
            const __m256i sum = _mm256_add_epi32(orig, added);
            return _mm256_min_epi32(_mm256_max_epi32(sum, _mm256_set1_epi32(limits.minValue)),
                                    _mm256_set1_epi32(limits.maxValue));
        }

        // The pack saturates 32-bit values to 0..65535. That changes nothing here, as both halves
        // were clamped to the row limits before.
        void StoreGrainSixteen(uint16_t* row, __m256i low, __m256i high) noexcept
        {
            // The pack interleaves the 128-bit halves: put them back in order.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row),
                                _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8));
        }

        // Steps of 16 samples; returns how many were done.
        int32_t AddLumaNoiseVector(uint16_t* row, const int16_t* noise, int32_t count, const int32_t* scaling,
                                   const GrainRowLimits& limits) noexcept
        {
            int32_t x = 0;
            // The leftover columns belong to the scalar kernel: for count 40 this does 32 and
            // returns 32, and the caller passes that on as from.
            for (; x + 16 <= count; x += 16)
            {
                const __m128i* at = reinterpret_cast<const __m128i*>(row + x);
                const __m256i low = _mm256_cvtepu16_epi32(_mm_loadu_si128(at));
                const __m256i high = _mm256_cvtepu16_epi32(_mm_loadu_si128(at + 1));
                StoreGrainSixteen(row + x, GrainNoisyEight(low, low, noise + x, scaling, limits),
                                  GrainNoisyEight(high, high, noise + x + 8, scaling, limits));
            }
            return x;
        }

        // The scaling index of eight chroma samples from their 16 luma
        // samples (horizontally subsampled).
        __m256i GrainChromaIndex(__m256i orig, const uint16_t* luma, const GrainRowLimits& limits,
                                 const GrainChromaMix& mix) noexcept
        {
            // Each 32-bit lane holds one luma pair, the even column in its low half and the odd
            // one in its high half. Mask and shift separate them without a shuffle, and the eight
            // averages come out in chroma order.
            const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
            const __m256i even = _mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF));
            const __m256i odd = _mm256_srli_epi32(pairs, 16);
            const __m256i average =
                _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(even, odd), _mm256_set1_epi32(1)), 1);
            if (mix.fromLuma)
                return average;
            const __m256i combined = _mm256_add_epi32(_mm256_mullo_epi32(average, _mm256_set1_epi32(mix.lumaMult)),
                                                      _mm256_mullo_epi32(orig, _mm256_set1_epi32(mix.mult)));
            const __m256i merged = _mm256_add_epi32(_mm256_srai_epi32(combined, 6), _mm256_set1_epi32(mix.offset));
            return _mm256_min_epi32(_mm256_max_epi32(merged, _mm256_setzero_si256()),
                                    _mm256_set1_epi32(limits.maxSample));
        }

        // Steps of 16 chroma samples whose luma pairs are all inside the
        // row; returns how many were done.
        int32_t AddChromaNoiseVector(uint16_t* row, const uint16_t* lumaRow, int32_t lumaWidth, const int16_t* noise,
                                     int32_t count, const int32_t* scaling, const GrainRowLimits& limits,
                                     const GrainChromaMix& mix) noexcept
        {
            int32_t x = 0;
            // The second condition matters for an odd luma width. With lumaWidth 31 and count 16,
            // the last pair would need luma column 31, outside the row, so the loop does nothing
            // and the scalar kernel, which repeats the last sample, does the row.
            for (; x + 16 <= count && 2 * x + 32 <= lumaWidth; x += 16)
            {
                const __m128i* at = reinterpret_cast<const __m128i*>(row + x);
                const __m256i low = _mm256_cvtepu16_epi32(_mm_loadu_si128(at));
                const __m256i high = _mm256_cvtepu16_epi32(_mm_loadu_si128(at + 1));
                const __m256i lowIndex = GrainChromaIndex(low, lumaRow + 2 * x, limits, mix);
                const __m256i highIndex = GrainChromaIndex(high, lumaRow + 2 * x + 16, limits, mix);
                StoreGrainSixteen(row + x, GrainNoisyEight(low, lowIndex, noise + x, scaling, limits),
                                  GrainNoisyEight(high, highIndex, noise + x + 8, scaling, limits));
            }
            return x;
        }
#pragma GCC pop_options
    } // namespace

    // The returned object has had Reset applied but holds no grain yet: GenerateGrain and
    // InitScalingLut must follow before AddNoise. It keeps pointers to both arguments, so they
    // must outlive its use or be replaced by another Reset.
    core::Ptr<FilmGrainSynthesis> FilmGrainSynthesis::Create(const FilmGrainParams& params,
                                                             const SequenceHeader& sequence)
    {
        core::Ptr<FilmGrainSynthesis> synthesis = core::MakePtr<FilmGrainSynthesis>();
        synthesis->Reset(params, sequence);
        return synthesis;
    }

    // Makes the object ready for another frame without allocating. The stripe buffers are left
    // alone, as AddNoise writes their rows before it reads them.
    void FilmGrainSynthesis::Reset(const FilmGrainParams& newParams, const SequenceHeader& newSequence) noexcept
    {
        params = &newParams;
        sequence = &newSequence;
        bitDepth = int32_t(newSequence.BitDepth);
        random = 0;
        // The signed grain range follows the bit depth: -128..127 at 8 bits, -512..511 at 10 bits.
        grainMin = -(128 << (bitDepth - 8));
        grainMax = (128 << (bitDepth - 8)) - 1;
        // The sizes leave room for the furthest block AddNoise can cut. A luma block starts at row
        // 9 + 15 * 2 = 39 at most and takes 34 rows, ending exactly at 73; a subsampled one starts
        // at 6 + 15 = 21 and takes 17, ending at 38.
        chromaWidth = newSequence.subsampling_x ? 44 : 82;
        chromaHeight = newSequence.subsampling_y ? 38 : 73;
        std::memset(lumaGrain, 0, sizeof lumaGrain);
        std::memset(cbGrain, 0, sizeof cbGrain);
        std::memset(crGrain, 0, sizeof crGrain);
        std::memset(scalingLut, 0, sizeof scalingLut);
    }

    // Steps a 16-bit linear feedback shift register once and returns the top bits of the new
    // state; bits must not exceed 16. From state 1 the feedback bit is 1, the state becomes 0x8000
    // and an 8-bit draw returns 128. State 0 stays at 0, so every draw from it is 0.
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
        // Brings the drawn values down to the picture's bit depth. At 8 bits with
        // grain_scale_shift 0 the shift is 4, so a draw of 200 becomes (200 + 8) >> 4 = 13; at 10
        // bits it is 2.
        const int32_t shift = 12 - bitDepth + int32_t(p.grain_scale_shift);
        const int32_t arShift = int32_t(p.ar_coeff_shift_minus_6) + 6;
        // The cap at 3 matches the unfiltered border in AutoRegressGrain; a larger lag would read
        // outside the template.
        const int32_t lag = int32_t(std::min(p.ar_coeff_lag, 3u));
        random = p.grain_seed & 0xffff;
        for (int32_t y = 0; y < 73; ++y)
            for (int32_t x = 0; x < 82; ++x)
            {
                // An 11-bit draw indexes 2048 table entries. Without luma points nothing is drawn
                // and the template stays zero.
                const int32_t g = p.num_y_points > 0 ? tables::Gaussian_Sequence[RandomNumber(11)] : 0;
                lumaGrain[y][x] = GrainRound2(g, shift);
            }
        // Luma has to be filtered completely before the chroma templates, whose filter reads the
        // finished luma grain.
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
            // Each chroma template restarts the register from its own seed, so its noise does not
            // depend on how many numbers luma or the other chroma plane has drawn.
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
            // Maps a chroma position to its luma one, leaving the 3-value border out of the
            // doubling. With both directions subsampled, the last chroma row 37 gives luma row 71
            // and the sum also takes row 72, the last one of the template.
            const int32_t lumaX = ((x - 3) << subX) + 3;
            const int32_t lumaY = ((y - 3) << subY) + 3;
            for (int32_t i = 0; i <= subY; ++i)
                for (int32_t j = 0; j <= subX; ++j)
                    sum += lumaGrain[lumaY + i][lumaX + j];
            // Averages the 1, 2 or 4 luma values summed above: the shift is 0, 1 or 2. The weight
            // c arrives with its bias of 128 already removed.
            return GrainRound2(sum, subX + subY) * c;
        };
        for (int32_t c = 0; c < 2; ++c)
            AutoRegressGrain(chroma[c], chromaHeight, chromaWidth, coefficients[c], lag, arShift, grainMin, grainMax,
                             luma);
    }

    // Expands each plane's scaling points to 256 entries: flat before the first point, straight
    // lines between points, flat from the last one on. The tables are in 8-bit steps whatever the
    // bit depth; ScaleLut interpolates for deeper samples.
    void FilmGrainSynthesis::InitScalingLut() noexcept
    {
        const FilmGrainParams& p = *params;
        const uint32_t planes = std::min(sequence->NumPlanes, 3u);
        for (uint32_t plane = 0; plane < planes; ++plane)
        {
            // With chroma_scaling_from_luma the chroma planes take the luma curve, and their own
            // points are not read.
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
                // The slope in 16.16 fixed point, rounded. For deltaX 10 and deltaY 5 it is 5 *
                // 6554 = 32770, so at x = 4 the entry is the start value plus (131080 + 32768) >>
                // 16 = 2.
                const int32_t delta = deltaY * ((65536 + (deltaX >> 1)) / deltaX);
                for (int32_t x = 0; x < deltaX; ++x)
                    lut[value[i] + x] = scaling[i] + ((x * delta + 32768) >> 16);
            }
            // Also writes the entry of the last point itself, which the spans leave out because
            // each stops one short of its end.
            for (int32_t x = value[count - 1]; x < 256; ++x)
                lut[x] = scaling[count - 1];
        }
    }

    // Scaling for a sample at full bit depth. At 10 bits, index 514 splits into entry 128 and
    // remainder 2; between entries of 40 and 44 that gives 40 + ((4 * 2 + 2) >> 2) = 42.
    int32_t FilmGrainSynthesis::ScaleLut(uint32_t plane, int32_t index) const noexcept
    {
        const int32_t shift = bitDepth - 8;
        const int32_t x = std::clamp(index >> shift, 0, 255);
        const int32_t rem = index - (x << shift);
        // Entry 255 has no right neighbour to interpolate with, so the last step is flat.
        if (bitDepth == 8 || x == 255)
            return scalingLut[plane][x];
        const int32_t start = scalingLut[plane][x];
        const int32_t end = scalingLut[plane][x + 1];
        return start + GrainRound2((end - start) * rem, shift);
    }

    // Adds the grain to the top left w x h luma samples and the matching chroma. The picture stays
    // untouched if the luma plane is missing or too small, or the bit depth is outside 8 to 10.
    // The buffers may grow here, and they and the register are members, so one object cannot serve
    // two calls at once.
    void FilmGrainSynthesis::AddNoise(const SamplePlanes& picture, int32_t w, int32_t h)
    {
        const FilmGrainParams& p = *params;
        // The scaling table covers the Main profile's depths.
        if (w <= 0 || h <= 0 || !picture.samples[0] || picture.width[0] < w || picture.height[0] < h ||
            bitDepth < 8 || bitDepth > 10)
            return;
        const int32_t subXs = int32_t(sequence->subsampling_x & 1);
        const int32_t subYs = int32_t(sequence->subsampling_y & 1);
        int32_t planes = int32_t(std::min(sequence->NumPlanes, 3u));
        const int32_t chromaW = (w + subXs) >> subXs;
        const int32_t chromaH = (h + subYs) >> subYs;
        // One missing or undersized chroma plane drops both: planes becomes 1, which also ends
        // this loop, and luma alone gets noise.
        for (int32_t plane = 1; plane < planes; ++plane)
            if (!picture.samples[plane] || picture.width[plane] < chromaW || picture.height[plane] < chromaH)
                planes = 1;

        // The limits and the scaling, looked up by sample value.
        const int32_t depthShift = bitDepth - 8;
        int32_t minValue = 0, maxLuma = (256 << depthShift) - 1, maxChroma = maxLuma;
        if (p.clip_to_restricted_range)
        {
            minValue = 16 << depthShift;
            maxLuma = 235 << depthShift;
            // matrix_coefficients 0 is the identity matrix, where these planes carry colour
            // components rather than chroma, so they share the luma ceiling. At 10 bits the
            // ceilings are 940 for luma and 960 for chroma.
            maxChroma = sequence->matrix_coefficients == 0 ? maxLuma : 240 << depthShift;
        }
        const int32_t maxSample = (1 << bitDepth) - 1;
        const GrainRowLimits lumaLimits{minValue, maxLuma, int32_t(p.grain_scaling_minus_8) + 8, maxSample};
        const GrainRowLimits chromaLimits{minValue, maxChroma, lumaLimits.scalingShift, maxSample};
        const bool apply[3] = {p.num_y_points > 0, p.num_cb_points > 0 || p.chroma_scaling_from_luma != 0,
                               p.num_cr_points > 0 || p.chroma_scaling_from_luma != 0};
        // Interpolating once per possible sample value, at most 1024 of them, leaves a single
        // table read per sample, which the vector kernels can do as a gather.
        for (int32_t plane = 0; plane < planes; ++plane)
            if (apply[plane])
                for (int32_t v = 0; v <= maxSample; ++v)
                    sampleScaling[plane][v] = ScaleLut(uint32_t(plane), v);
        const GrainChromaMix mixes[2] = {
            {int32_t(p.cb_luma_mult) - 128, int32_t(p.cb_mult) - 128, (int32_t(p.cb_offset) - 256) * (1 << depthShift),
             p.chroma_scaling_from_luma != 0},
            {int32_t(p.cr_luma_mult) - 128, int32_t(p.cr_mult) - 128, (int32_t(p.cr_offset) - 256) * (1 << depthShift),
             p.chroma_scaling_from_luma != 0}};

        // Noise stripes of 34 rows (17 subsampled), w + 48 values a row.
        const int64_t stripes = ((h + 1) / 2 + 15) / 16;
        // The last block starts left of column w and writes 34 values, so it ends within w + 33
        // and never spills into the next row of the stripe.
        const int64_t stripeWidth = int64_t(w) + 48;
        int32_t subX[3], subY[3], planeWidth[3], planeHeight[3];
        for (int32_t plane = 0; plane < planes; ++plane)
        {
            subX[plane] = plane ? subXs : 0;
            subY[plane] = plane ? subYs : 0;
            planeWidth[plane] = plane ? chromaW : w;
            planeHeight[plane] = plane ? chromaH : h;
            const uint64_t values = uint64_t(34 >> subY[plane]) * uint64_t(stripeWidth);
            for (core::Array<int16_t>& stripe : noiseStripes[plane])
                if (stripe.Count() < values)
                    stripe.Resize(values);
            if (blendedRow[plane].Count() < uint64_t(stripeWidth))
                blendedRow[plane].Resize(uint64_t(stripeWidth));
        }
        const bool vector = VectorKernelsEnabled();
        int32_t(*templates[3])[82] = {lumaGrain, cbGrain, crGrain};
        const uint16_t* luma = picture.samples[0];
        const int64_t lumaStride = picture.stride[0];
        // One stripe per 32 luma rows, the last one possibly partial: a height of 50 gives (25 +
        // 15) / 16 = 2. They must run in order, as each blends with the rows its predecessor left
        // in the other buffer.
        for (int64_t s = 0; s < stripes; ++s)
        {
            // 1. This stripe's noise: one 34x34 block (17 columns or rows
            // subsampled) per 32 luma columns, from random places in the
            // templates, blended across the block edges when overlap is on.
            random =
                (p.grain_seed ^ ((uint32_t((s * 37 + 178) & 255) << 8)) ^ uint32_t((s * 173 + 105) & 255)) & 0xffff;
            // x counts in units of two luma columns, so a step of 16 is 32 luma columns or 16
            // subsampled ones.
            for (int32_t x = 0; x < (w + 1) / 2; x += 16)
            {
                // One draw places the block in all planes, which keeps their grain aligned. For
                // 0xA3 the offsets are 10 and 3: luma starts at column 29, row 15, and a plane
                // subsampled both ways at column 16, row 9, the position GenerateGrain pairs with
                // it.
                const uint32_t r = RandomNumber(8);
                const int32_t offsetX = int32_t(r >> 4);
                const int32_t offsetY = int32_t(r & 15);
                for (int32_t plane = 0; plane < planes; ++plane)
                {
                    const int32_t originX = subX[plane] ? 6 + offsetX : 9 + offsetX * 2;
                    const int32_t originY = subY[plane] ? 6 + offsetY : 9 + offsetY * 2;
                    // The two buffers alternate by stripe parity, so the previous stripe's noise
                    // is still there for the vertical blend.
                    int16_t* base = noiseStripes[plane][s & 1].Data();
                    const int32_t columns = 34 >> subX[plane];
                    const int32_t start = subX[plane] ? x : x * 2;
                    // The columns the block shares with the one to its left.
                    const int32_t blended = p.overlap_flag && x > 0 ? (subX[plane] ? 1 : 2) : 0;
                    for (int32_t i = 0; i < (34 >> subY[plane]); ++i)
                    {
                        int16_t* row = base + i * stripeWidth + start;
                        const int32_t* source = templates[plane][originY + i] + originX;
                        for (int32_t j = 0; j < blended; ++j)
                        {
                            const int32_t old = row[j];
                            const int32_t g = source[j];
                            // The weights are 32nds whose squares add up to about 32 * 32, which
                            // keeps the strength of independent noise roughly level across the
                            // seam. They sum to more than 32, so equal values grow: 127 and 127
                            // give 175, and the clamp brings that back to 127 at 8 bits.
                            const int32_t mixed = subX[plane] ? old * 23 + g * 22
                                                  : j == 0    ? old * 27 + g * 17
                                                              : old * 17 + g * 27;
                            row[j] = int16_t(std::clamp(GrainRound2(mixed, 5), grainMin, grainMax));
                        }
                        // With overlap off this starts at 0, and the new block replaces the extra
                        // columns of its left neighbour.
                        for (int32_t j = blended; j < columns; ++j)
                            row[j] = int16_t(source[j]);
                    }
                }
            }

            // 2. to 6. Each plane's rows of the stripe: the noise, blended
            // with the stripe above across their edge, scaled and added.
            // Chroma first: it reads the luma samples before their noise.
            for (int32_t plane = planes - 1; plane >= 0; --plane)
            {
                if (!apply[plane])
                    continue;
                const int32_t rowsPerStripe = 32 >> subY[plane];
                const int32_t firstRow = int32_t(s) * rowsPerStripe;
                const int32_t endRow = std::min(firstRow + rowsPerStripe, planeHeight[plane]);
                const int16_t* stripe = noiseStripes[plane][s & 1].Data();
                const int16_t* above = noiseStripes[plane][(s + 1) & 1].Data();
                for (int32_t y = firstRow; y < endRow; ++y)
                {
                    const int32_t i = y - firstRow;
                    const int16_t* noise = stripe + i * stripeWidth;
                    // The first stripe has nothing above it. The blend reads the horizontally
                    // blended rows of both stripes, so where four blocks meet, the columns are
                    // mixed first and the rows second.
                    if (p.overlap_flag && s > 0 && i < (subY[plane] ? 1 : 2))
                    {
                        // Rows 32 and 33 (16 subsampled) of the stripe above.
                        const int16_t* old = above + (i + rowsPerStripe) * stripeWidth;
                        int16_t* mixed = blendedRow[plane].Data();
                        const int32_t oldWeight = subY[plane] ? 23 : i == 0 ? 27 : 17;
                        const int32_t newWeight = subY[plane] ? 22 : i == 0 ? 17 : 27;
                        for (int32_t x = 0; x < planeWidth[plane]; ++x)
                            mixed[x] = int16_t(std::clamp(GrainRound2(old[x] * oldWeight + noise[x] * newWeight, 5),
                                                          grainMin, grainMax));
                        noise = mixed;
                    }
                    uint16_t* row = picture.samples[plane] + int64_t(y) * picture.stride[plane];
                    if (plane == 0)
                    {
                        const int32_t done =
                            vector ? AddLumaNoiseVector(row, noise, w, sampleScaling[0], lumaLimits) : 0;
                        AddLumaNoiseScalar(row, noise, done, w, sampleScaling[0], lumaLimits);
                        continue;
                    }
                    const uint16_t* lumaRow = luma + int64_t(y << subYs) * lumaStride;
                    const GrainChromaMix& mix = mixes[plane - 1];
                    // The vector kernel always averages luma pairs, so planes with full horizontal
                    // resolution take the scalar path for the whole row.
                    const int32_t done = vector && subXs
                                             ? AddChromaNoiseVector(row, lumaRow, w, noise, chromaW,
                                                                    sampleScaling[plane], chromaLimits, mix)
                                             : 0;
                    AddChromaNoiseScalar(row, lumaRow, w, subXs, noise, done, chromaW, sampleScaling[plane],
                                         chromaLimits, mix);
                }
            }
        }
    }
} // namespace vyr::video::av1
