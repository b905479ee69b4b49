// AV1 film grain synthesis: pictures with grain against a plain
// evaluation of the format's synthesis process (random numbers, grain
// templates with the auto-regressive filter, scaling functions, noise
// stripes and image, blending) for 8 and 10 bits, luma and chroma scaled
// from luma, overlap on and off, restricted and full range, monochrome and
// odd sizes; and hand-checked cases: the random register, untouched luma,
// the 10-bit restricted limits, and the same noise for the same seed.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/FilmGrain.h"
#include "vyr/video/av1/Tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace av1_grain_synthesis_tests
{
namespace
{
    using namespace vyr::video::av1;

    // Halves round upward, for negative values too: Round2(3, 1) is 2 and Round2(-3, 1) is -1. n =
    // 0 is handled apart because the rounding term would shift by -1.
    int Round2(int x, int n) { return n == 0 ? x : (x + (1 << (n - 1))) >> n; }
    int Clip3(int lo, int hi, int x) { return x < lo ? lo : x > hi ? hi : x; }

    // ---- The plain process, with full-size arrays.

    struct PlainGrain
    {
        // Held by reference, so the parameters must outlive this object.
        const FilmGrainParams& f;
        int BitDepth = 8, mono_chrome = 0, subX = 1, subY = 1, NumPlanes = 3, matrix_coefficients = 1;
        // The caller sets all three before GenerateGrain: the luma template draws from the
        // register as it stands, and both filters clip to the two limits.
        int RandomRegister = 0, GrainMin = 0, GrainMax = 0;
        // All three templates have the luma size; subsampled chroma uses only the top left 38 rows
        // of 44 columns.
        int LumaGrain[73][82] = {}, CbGrain[73][82] = {}, CrGrain[73][82] = {};
        int ScalingLut[3][256] = {};
        std::vector<int> OutY, OutU, OutV;

        explicit PlainGrain(const FilmGrainParams& params) : f(params) {}

        // Steps a 16-bit shift register once and returns its top bits after the step. From 2, the
        // feedback bit is 0 ^ 1 ^ 0 ^ 0 = 1, the register becomes 0x8001, and 8 bits of it give
        // 0x80.
        int get_random_number(int bits)
        {
            int r = RandomRegister;
            const int bit = ((r >> 0) ^ (r >> 1) ^ (r >> 3) ^ (r >> 12)) & 1;
            r = (r >> 1) | (bit << 15);
            const int result = (r >> (16 - bits)) & ((1 << bits) - 1);
            RandomRegister = r;
            return result;
        }

        // Makes the luma template, filters it, then does the same for chroma. The order matters:
        // the chroma filter reads luma grain that has already been filtered.
        void GenerateGrain()
        {
            // A lower bit depth needs smaller grain: with grain_scale_shift 0 the shift is 4 for 8
            // bits and 2 for 10 bits.
            int shift = 12 - BitDepth + int(f.grain_scale_shift);
            for (int y = 0; y < 73; y++)
                for (int x = 0; x < 82; x++)
                {
                    // Without luma points no number is drawn and the template is zero. Chroma does
                    // not notice the missing draws, since it sets the register again.
                    const int g = f.num_y_points > 0 ? tables::Gaussian_Sequence[get_random_number(11)] : 0;
                    LumaGrain[y][x] = Round2(g, shift);
                }
            shift = int(f.ar_coeff_shift_minus_6) + 6;
            const int lag = int(f.ar_coeff_lag);
            // Three rows at the top and three columns at each side stay unfiltered, so a lag of up
            // to 3 never reaches outside the array. Filtering is in place, so the samples above
            // and to the left are already filtered when read; another scan order would change the
            // result.
            for (int y = 3; y < 73; y++)
                for (int x = 3; x < 82 - 3; x++)
                {
                    // pos walks the coefficients in the order the neighbours are visited. Lag 3
                    // uses 3 rows of 7 and then 3 more, 24 in all; lag 0 uses none and only the
                    // clipping remains.
                    int s = 0, pos = 0;
                    bool stop = false;
                    for (int deltaRow = -lag; deltaRow <= 0 && !stop; deltaRow++)
                        for (int deltaCol = -lag; deltaCol <= lag; deltaCol++)
                        {
                            // Only samples before the current one take part. The break ends just
                            // the inner loop, so stop is needed to end the outer one.
                            if (deltaRow == 0 && deltaCol == 0)
                            {
                                stop = true;
                                break;
                            }
                            // Coefficients are stored with 128 added, so 128 means zero.
                            const int c = f.ar_coeffs_y_plus_128[pos] - 128;
                            s += LumaGrain[y + deltaRow][x + deltaCol] * c;
                            pos++;
                        }
                    LumaGrain[y][x] = Clip3(GrainMin, GrainMax, LumaGrain[y][x] + Round2(s, shift));
                }
            if (mono_chrome)
                return;
            // The 3-sample borders are kept whole and only the inside is halved: (82 - 6) / 2 + 6
            // = 44 and (73 - 3) / 2 + 3 = 38.
            const int chromaW = subX ? 44 : 82, chromaH = subY ? 38 : 73;
            // shift held the filter's value since the luma pass, so the grain scaling has to be
            // worked out again.
            shift = 12 - BitDepth + int(f.grain_scale_shift);
            // Each chroma plane from a seed of its own; zeros without points.
            auto chromaGrain = [&](int (&grain)[73][82], int seedXor, bool present) {
                // Starting from the seed again makes each plane's noise independent of how many
                // numbers the planes before it drew.
                RandomRegister = int(f.grain_seed ^ seedXor);
                for (int y = 0; y < chromaH; y++)
                    for (int x = 0; x < chromaW; x++)
                    {
                        const int g = present ? tables::Gaussian_Sequence[get_random_number(11)] : 0;
                        grain[y][x] = Round2(g, shift);
                    }
            };
            chromaGrain(CbGrain, 0xb524, f.num_cb_points > 0 || f.chroma_scaling_from_luma);
            chromaGrain(CrGrain, 0x49d8, f.num_cr_points > 0 || f.chroma_scaling_from_luma);
            shift = int(f.ar_coeff_shift_minus_6) + 6;
            for (int y = 3; y < chromaH; y++)
                for (int x = 3; x < chromaW - 3; x++)
                {
                    int s0 = 0, s1 = 0, pos = 0;
                    bool stop = false;
                    for (int deltaRow = -lag; deltaRow <= 0 && !stop; deltaRow++)
                        for (int deltaCol = -lag; deltaCol <= lag; deltaCol++)
                        {
                            // Read before the test for the current sample, because at that
                            // position pos points at one more coefficient, the weight of the luma
                            // grain. With lag 3 this is entry 24.
                            const int c0 = f.ar_coeffs_cb_plus_128[pos] - 128;
                            const int c1 = f.ar_coeffs_cr_plus_128[pos] - 128;
                            if (deltaRow == 0 && deltaCol == 0)
                            {
                                if (f.num_y_points > 0)
                                {
                                    int luma = 0;
                                    // Maps a chroma position to its luma samples, leaving the
                                    // border of 3 out of the scaling. The last filtered column,
                                    // 40, maps to 37 * 2 + 3 = 77 and its neighbour 78, which is
                                    // also the last filtered luma column.
                                    const int lumaX = ((x - 3) << subX) + 3;
                                    const int lumaY = ((y - 3) << subY) + 3;
                                    for (int i = 0; i <= subY; i++)
                                        for (int j = 0; j <= subX; j++)
                                            luma += LumaGrain[lumaY + i][lumaX + j];
                                    // The mean of the covered luma samples: with both directions
                                    // halved, four are summed and the sum is shifted by 2.
                                    luma = Round2(luma, subX + subY);
                                    s0 += luma * c0;
                                    s1 += luma * c1;
                                }
                                stop = true;
                                break;
                            }
                            s0 += CbGrain[y + deltaRow][x + deltaCol] * c0;
                            s1 += CrGrain[y + deltaRow][x + deltaCol] * c1;
                            pos++;
                        }
                    // Both planes are filtered whether or not they have points. One without points
                    // can pick up luma grain here, but AddNoise skips that plane.
                    CbGrain[y][x] = Clip3(GrainMin, GrainMax, CbGrain[y][x] + Round2(s0, shift));
                    CrGrain[y][x] = Clip3(GrainMin, GrainMax, CrGrain[y][x] + Round2(s1, shift));
                }
        }

        // With chroma_scaling_from_luma all planes read the luma points; get_y and the count in
        // InitScaling must make the same choice, or values and scalings would come from different
        // curves.
        int get_x(int plane, int i)
        {
            if (plane == 0 || f.chroma_scaling_from_luma)
                return f.point_y_value[i];
            return plane == 1 ? f.point_cb_value[i] : f.point_cr_value[i];
        }
        int get_y(int plane, int i)
        {
            if (plane == 0 || f.chroma_scaling_from_luma)
                return f.point_y_scaling[i];
            return plane == 1 ? f.point_cb_scaling[i] : f.point_cr_scaling[i];
        }

        // Turns each plane's points into a table of 256 scalings: flat before the first point,
        // straight lines between points, flat after the last.
        void InitScaling()
        {
            for (int plane = 0; plane < NumPlanes; plane++)
            {
                int numPoints;
                if (plane == 0 || f.chroma_scaling_from_luma)
                    numPoints = int(f.num_y_points);
                else if (plane == 1)
                    numPoints = int(f.num_cb_points);
                else
                    numPoints = int(f.num_cr_points);
                // Handled first because the code below reads point 0 and the last point. Zero
                // scaling means no noise.
                if (numPoints == 0)
                {
                    for (int x = 0; x < 256; x++)
                        ScalingLut[plane][x] = 0;
                    continue;
                }
                for (int x = 0; x < get_x(plane, 0); x++)
                    ScalingLut[plane][x] = get_y(plane, 0);
                for (int i = 0; i < numPoints - 1; i++)
                {
                    const int deltaY = get_y(plane, i + 1) - get_y(plane, i);
                    const int deltaX = get_x(plane, i + 1) - get_x(plane, i);
                    // The slope in 16-bit fixed point, with the reciprocal rounded before it is
                    // multiplied. For deltaX 4 and deltaY 10 it is 10 * 16384 = 163840, so x = 1
                    // adds (163840 + 32768) >> 16 = 3. Point values must increase, as deltaX is a
                    // divisor.
                    const int delta = deltaY * ((65536 + (deltaX >> 1)) / deltaX);
                    for (int x = 0; x < deltaX; x++)
                        ScalingLut[plane][get_x(plane, i) + x] = get_y(plane, i) + ((x * delta + 32768) >> 16);
                }
                // Starts at the last point itself, which the spans above leave out.
                for (int x = get_x(plane, numPoints - 1); x < 256; x++)
                    ScalingLut[plane][x] = get_y(plane, numPoints - 1);
            }
        }

        // Looks up a sample's scaling; above 8 bits it interpolates between table entries. For 10
        // bits, index 514 gives x = 128 and rem = 2, halfway: entries 10 and 20 yield 10 +
        // Round2(20, 2) = 15.
        int scale_lut(int plane, int index)
        {
            const int shift = BitDepth - 8;
            const int x = index >> shift;
            const int rem = index - (x << shift);
            // At 8 bits there is no remainder to interpolate, and entry 255 has no entry after it.
            if (BitDepth == 8 || x == 255)
                return ScalingLut[plane][x];
            const int start = ScalingLut[plane][x];
            const int end = ScalingLut[plane][x + 1];
            return start + Round2((end - start) * rem, shift);
        }

        // Works in three steps: noise stripes are put together from template blocks, the stripes
        // are joined into one noise image per plane, and that image is scaled and added to the
        // samples. It needs both GenerateGrain and InitScaling to have run.
        void AddNoise(int w, int h)
        {
            // noiseStripe[lumaNum][plane][row][column]
            const int stripes = ((h + 1) / 2 + 15) / 16 + 1;
            // Blocks are written at full width even at the right edge. The last one starts at w -
            // 1 or before and is 34 wide, so the extra 64 columns hold the overhang without a
            // bounds check.
            const size_t rowLength = size_t(w) + 64;
            // Each stripe has 34 rows: the 32 it covers and 2 more that blend into the stripe
            // below.
            std::vector<int> noiseStripe(size_t(stripes) * 3 * 34 * rowLength);
            auto S = [&](int n, int p, int i, int x) -> int& {
                return noiseStripe[((size_t(n) * 3 + p) * 34 + i) * rowLength + x];
            };
            int lumaNum = 0;
            // y and x count in half luma resolution, so a step of 16 is 32 luma samples.
            for (int y = 0; y < (h + 1) / 2; y += 16)
            {
                // Each stripe starts from the seed mixed with its own number, so its offsets do
                // not depend on the picture's width or on earlier stripes. Stripe 0 mixes in 178
                // and 105, stripe 1 mixes in 215 and 22 (278 & 255).
                RandomRegister = int(f.grain_seed);
                RandomRegister ^= ((lumaNum * 37 + 178) & 255) << 8;
                RandomRegister ^= ((lumaNum * 173 + 105) & 255);
                for (int x = 0; x < (w + 1) / 2; x += 16)
                {
                    // One number serves all planes of the block, which keeps luma and chroma grain
                    // at matching places in their templates. Its high four bits move the block
                    // sideways, the low four downward.
                    const int rand = get_random_number(8);
                    const int offsetX = rand >> 4;
                    const int offsetY = rand & 15;
                    for (int plane = 0; plane < NumPlanes; plane++)
                    {
                        const int planeSubX = (plane > 0) ? subX : 0;
                        const int planeSubY = (plane > 0) ? subY : 0;
                        // The largest offset still fits the templates: luma 9 + 30 + 33 = 72 of 73
                        // rows, halved chroma 6 + 15 + 16 = 37 of 38.
                        const int planeOffsetX = planeSubX ? 6 + offsetX : 9 + offsetX * 2;
                        const int planeOffsetY = planeSubY ? 6 + offsetY : 9 + offsetY * 2;
                        for (int i = 0; i < (34 >> planeSubY); i++)
                            for (int j = 0; j < (34 >> planeSubX); j++)
                            {
                                int g;
                                if (plane == 0)
                                    g = LumaGrain[planeOffsetY + i][planeOffsetX + j];
                                else if (plane == 1)
                                    g = CbGrain[planeOffsetY + i][planeOffsetX + j];
                                else
                                    g = CrGrain[planeOffsetY + i][planeOffsetX + j];
                                if (planeSubX == 0)
                                {
                                    // The previous block has already written its columns 32 and 33
                                    // here, so they are blended with the new ones. The first block
                                    // has no left neighbour, and without the flag the new block
                                    // simply overwrites them.
                                    if (j < 2 && f.overlap_flag && x > 0)
                                    {
                                        const int old = S(lumaNum, plane, i, x * 2 + j);
                                        // The weights add up to 44, not 32, because it is their
                                        // squares that matter for independent noise: 27² + 17² =
                                        // 1018, close to 32², keeps the strength of the grain
                                        // about the same across the seam.
                                        g = j == 0 ? old * 27 + g * 17 : old * 17 + g * 27;
                                        g = Clip3(GrainMin, GrainMax, Round2(g, 5));
                                    }
                                    S(lumaNum, plane, i, x * 2 + j) = g;
                                }
                                else
                                {
                                    // Halved chroma overlaps by a single column, mixed almost
                                    // evenly with 23 and 22.
                                    if (j == 0 && f.overlap_flag && x > 0)
                                    {
                                        const int old = S(lumaNum, plane, i, x + j);
                                        g = old * 23 + g * 22;
                                        g = Clip3(GrainMin, GrainMax, Round2(g, 5));
                                    }
                                    S(lumaNum, plane, i, x + j) = g;
                                }
                            }
                    }
                }
                lumaNum++;
            }
            std::vector<int> noiseImage[3];
            for (int plane = 0; plane < NumPlanes; plane++)
            {
                const int planeSubX = (plane > 0) ? subX : 0;
                const int planeSubY = (plane > 0) ? subY : 0;
                // Odd sizes round up, so a width of 97 has 49 chroma columns.
                const int pw = (w + planeSubX) >> planeSubX, ph = (h + planeSubY) >> planeSubY;
                noiseImage[plane].resize(size_t(pw) * ph);
                for (int y = 0; y < ph; y++)
                {
                    // A stripe covers 32 rows, or 16 in halved chroma. Luma row 33 is row 1 of
                    // stripe 1.
                    const int n = y >> (5 - planeSubY);
                    const int i = y - (n << (5 - planeSubY));
                    for (int x = 0; x < pw; x++)
                    {
                        int g = S(n, plane, i, x);
                        if (planeSubY == 0)
                        {
                            // The same blend as between blocks, now downward: rows 0 and 1 of a
                            // stripe meet rows 32 and 33 of the one above. Stripe 0 has none above
                            // it.
                            if (i < 2 && n > 0 && f.overlap_flag)
                            {
                                const int old = S(n - 1, plane, i + 32, x);
                                g = i == 0 ? old * 27 + g * 17 : old * 17 + g * 27;
                                g = Clip3(GrainMin, GrainMax, Round2(g, 5));
                            }
                        }
                        else if (i < 1 && n > 0 && f.overlap_flag)
                        {
                            // Halved chroma stripes have 17 rows, and only the last, row 16,
                            // reaches into the next stripe.
                            const int old = S(n - 1, plane, i + 16, x);
                            g = old * 23 + g * 22;
                            g = Clip3(GrainMin, GrainMax, Round2(g, 5));
                        }
                        noiseImage[plane][size_t(y) * pw + x] = g;
                    }
                }
            }
            int minValue, maxLuma, maxChroma;
            if (f.clip_to_restricted_range)
            {
                // At 10 bits the limits become 64, 940 for luma and 960 for chroma. With
                // matrix_coefficients 0 chroma takes the luma limit.
                minValue = 16 << (BitDepth - 8);
                maxLuma = 235 << (BitDepth - 8);
                maxChroma = matrix_coefficients == 0 ? maxLuma : 240 << (BitDepth - 8);
            }
            else
            {
                minValue = 0;
                maxLuma = (256 << (BitDepth - 8)) - 1;
                maxChroma = maxLuma;
            }
            const int ScalingShift = int(f.grain_scaling_minus_8) + 8;
            const int cw = (w + subX) >> subX;
            // Chroma goes first because it is scaled by the luma samples as they were before
            // noise; OutY is changed only in the last loop.
            if (NumPlanes > 1)
                for (int y = 0; y < ((h + subY) >> subY); y++)
                    for (int x = 0; x < cw; x++)
                    {
                        const int lumaX = x << subX, lumaY = y << subY;
                        // In an odd width the last chroma sample has one luma column under it. For
                        // w = 97, x = 48 both positions are 96, and the average is that sample
                        // itself.
                        const int lumaNextX = std::min(lumaX + 1, w - 1);
                        const int averageLuma =
                            subX ? Round2(OutY[size_t(lumaY) * w + lumaX] + OutY[size_t(lumaY) * w + lumaNextX], 1)
                                 : OutY[size_t(lumaY) * w + lumaX];
                        for (int c = 0; c < 2; ++c)
                        {
                            const bool on =
                                (c == 0 ? f.num_cb_points : f.num_cr_points) > 0 || f.chroma_scaling_from_luma;
                            // A plane without scaling keeps its samples exactly; they are not even
                            // clipped to the restricted range.
                            if (!on)
                                continue;
                            std::vector<int>& out = c == 0 ? OutU : OutV;
                            const int orig = out[size_t(y) * cw + x];
                            int merged;
                            if (f.chroma_scaling_from_luma)
                                merged = averageLuma;
                            else
                            {
                                // The multipliers are stored with 128 added and the offset with
                                // 256. They count in 64ths: stored values of 128 for luma, 192 for
                                // chroma and 256 for the offset give orig * 64 >> 6, the chroma
                                // sample itself.
                                const int lumaMult = int(c == 0 ? f.cb_luma_mult : f.cr_luma_mult) - 128;
                                const int mult = int(c == 0 ? f.cb_mult : f.cr_mult) - 128;
                                const int offset = int(c == 0 ? f.cb_offset : f.cr_offset) - 256;
                                const int combined = averageLuma * lumaMult + orig * mult;
                                // The offset is given for 8 bits and scaled up to the bit depth,
                                // by multiplication because it can be negative. Clipping keeps the
                                // result a valid index for scale_lut.
                                merged =
                                    Clip3(0, (1 << BitDepth) - 1, (combined >> 6) + (offset * (1 << (BitDepth - 8))));
                            }
                            int noise = noiseImage[c + 1][size_t(y) * cw + x];
                            noise = Round2(scale_lut(c + 1, merged) * noise, ScalingShift);
                            out[size_t(y) * cw + x] = Clip3(minValue, maxChroma, orig + noise);
                        }
                    }
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                {
                    const int orig = OutY[size_t(y) * w + x];
                    int noise = noiseImage[0][size_t(y) * w + x];
                    noise = Round2(scale_lut(0, orig) * noise, ScalingShift);
                    // Without luma points the sample is left as it is, out-of-range values
                    // included.
                    if (f.num_y_points > 0)
                        OutY[size_t(y) * w + x] = Clip3(minValue, maxLuma, orig + noise);
                }
        }
    };

    // Fills up to most points with values that increase strictly, which InitScaling needs for its
    // division. The count may be 0.
    void Points(std::mt19937& random, uint32_t& count, uint8_t* value, uint8_t* scaling, uint32_t most)
    {
        count = random() % (most + 1);
        int v = int(random() % 40);
        for (uint32_t i = 0; i < count; ++i)
        {
            // The steps can run past 255, and capping them makes equal values at the end: 250,
            // 255, 255 loses its last point in the loop below.
            value[i] = uint8_t(std::min(v, 255));
            scaling[i] = uint8_t(random() % 256);
            v += 1 + int(random() % 30);
        }
        // Values must increase; drop points that would not.
        while (count > 1 && value[count - 1] <= value[count - 2])
            --count;
    }

    // Draws parameters over wide ranges, in the stored form with offsets added. Each draw moves
    // the shared generator on, so adding or reordering one changes every later picture of a test.
    FilmGrainParams RandomParams(std::mt19937& random)
    {
        FilmGrainParams f{};
        f.apply_grain = 1;
        f.grain_seed = random() & 0xffff;
        Points(random, f.num_y_points, f.point_y_value, f.point_y_scaling, 14);
        // About one set in four takes chroma scaling from luma and then has no chroma points of
        // its own, as the structure starts out zeroed.
        f.chroma_scaling_from_luma = random() % 4 == 0;
        if (!f.chroma_scaling_from_luma)
        {
            Points(random, f.num_cb_points, f.point_cb_value, f.point_cb_scaling, 10);
            Points(random, f.num_cr_points, f.point_cr_value, f.point_cr_scaling, 10);
        }
        f.grain_scaling_minus_8 = random() % 4;
        f.ar_coeff_lag = random() % 4;
        for (uint8_t& c : f.ar_coeffs_y_plus_128)
            c = uint8_t(random() % 256);
        for (uint8_t& c : f.ar_coeffs_cb_plus_128)
            c = uint8_t(random() % 256);
        for (uint8_t& c : f.ar_coeffs_cr_plus_128)
            c = uint8_t(random() % 256);
        f.ar_coeff_shift_minus_6 = random() % 4;
        f.grain_scale_shift = random() % 4;
        f.cb_mult = random() % 256;
        f.cb_luma_mult = random() % 256;
        f.cb_offset = random() % 512;
        f.cr_mult = random() % 256;
        f.cr_luma_mult = random() % 256;
        f.cr_offset = random() % 512;
        f.overlap_flag = random() % 2;
        f.clip_to_restricted_range = random() % 2;
        return f;
    }

    // A test picture with 4:2:0 chroma that owns its samples, together with the view through which
    // the synthesis writes to them.
    struct Picture
    {
        int w, h;
        std::vector<uint16_t> planes[3];
        SamplePlanes view;

        Picture(int width, int height, int bitDepth, bool mono, std::mt19937& random) : w(width), h(height)
        {
            // A monochrome picture leaves the two chroma vectors empty, so All() returns luma
            // alone.
            for (int p = 0; p < (mono ? 1 : 3); ++p)
            {
                const int pw = p ? (w + 1) >> 1 : w, ph = p ? (h + 1) >> 1 : h;
                planes[p].resize(size_t(pw) * ph);
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x)
                        planes[p][size_t(y) * pw + x] =
                            uint16_t((((x * 3 + y * 2) % 256 + int(random() % 8)) % 256) << (bitDepth - 8));
                view.samples[p] = planes[p].data();
                view.stride[p] = view.width[p] = pw;
                view.height[p] = ph;
            }
        }
        // The copied view still points at the other picture's samples and must be turned to this
        // one's. Otherwise noise added to the copy would land in the original.
        Picture(const Picture& other) : w(other.w), h(other.h), view(other.view)
        {
            for (int p = 0; p < 3; ++p)
            {
                planes[p] = other.planes[p];
                view.samples[p] = planes[p].empty() ? nullptr : planes[p].data();
            }
        }
        std::vector<uint16_t> All() const
        {
            std::vector<uint16_t> all;
            for (const auto& plane : planes)
                all.insert(all.end(), plane.begin(), plane.end());
            return all;
        }
    };

    using vyr::video::av1::test::KernelChoice;

    // Runs the three steps in the order they depend on each other. The noise is added in place, so
    // the picture passed in is changed and its samples are returned for comparison.
    std::vector<uint16_t> Apply(const FilmGrainParams& params, const SequenceHeader& sequence, Picture& picture)
    {
        core::Ptr<FilmGrainSynthesis> synthesis = FilmGrainSynthesis::Create(params, sequence);
        synthesis->GenerateGrain();
        synthesis->InitScalingLut();
        synthesis->AddNoise(picture.view, picture.w, picture.h);
        return picture.All();
    }

    TEST(Av1GrainSynthesis, PicturesEqualThePlainProcess)
    {
        // A fixed seed gives the same parameters and pictures in every run, so a failing round can
        // be repeated.
        std::mt19937 random(4242);
        const int sizes[][2] = {{64, 64}, {97, 45}, {33, 1}, {1, 33}, {130, 70}, {200, 97}};
        SequenceHeader first;
        first.BitDepth = 8;
        FilmGrainParams firstParams{};
        // Made once with other parameters and used again for each scalar run, so anything Reset
        // fails to replace would show up as a difference from the plain process.
        const core::Ptr<FilmGrainSynthesis> reused = FilmGrainSynthesis::Create(firstParams, first);
        for (int bitDepth : {8, 10})
            for (const auto& size : sizes)
                for (int round = 0; round < 6; ++round)
                {
                    // Some rounds fix a feature so that it is certain to be covered: 0 overlap, 1
                    // chroma scaled from luma, 3 the other matrix value, 5 monochrome. The rest
                    // stays random.
                    const bool mono = round == 5;
                    SequenceHeader sequence;
                    sequence.BitDepth = uint32_t(bitDepth);
                    sequence.mono_chrome = mono;
                    sequence.NumPlanes = mono ? 1 : 3;
                    sequence.matrix_coefficients = round == 3 ? 0 : 1;
                    FilmGrainParams params = RandomParams(random);
                    if (round == 0)
                        params.overlap_flag = 1;
                    // The set may still have chroma points from RandomParams; the plain process
                    // ignores them once this flag is on.
                    if (round == 1)
                        params.chroma_scaling_from_luma = 1;
                    if (mono)
                    {
                        params.chroma_scaling_from_luma = 0;
                        params.num_cb_points = params.num_cr_points = 0;
                    }
                    Picture picture(size[0], size[1], bitDepth, mono, random);
                    // On the heap because the templates and tables take about 75 KB.
                    auto plain = std::make_unique<PlainGrain>(params);
                    plain->BitDepth = bitDepth;
                    plain->mono_chrome = mono;
                    plain->NumPlanes = mono ? 1 : 3;
                    plain->matrix_coefficients = int(sequence.matrix_coefficients);
                    // GenerateGrain seeds only the chroma planes itself, so the luma seed is set
                    // here.
                    plain->RandomRegister = int(params.grain_seed);
                    // The signed range of the bit depth: -128 to 127 for 8 bits, -512 to 511 for
                    // 10.
                    plain->GrainMin = -(128 << (bitDepth - 8));
                    plain->GrainMax = (256 << (bitDepth - 8)) - 1 - (128 << (bitDepth - 8));
                    plain->OutY.assign(picture.planes[0].begin(), picture.planes[0].end());
                    plain->OutU.assign(picture.planes[1].begin(), picture.planes[1].end());
                    plain->OutV.assign(picture.planes[2].begin(), picture.planes[2].end());
                    plain->GenerateGrain();
                    plain->InitScaling();
                    plain->AddNoise(size[0], size[1]);
                    const std::vector<uint16_t> before = picture.All();
                    std::vector<uint16_t> want;
                    // Y, U, V in turn, the same order as Picture::All(), so that one index
                    // compares all planes.
                    for (const std::vector<int>* plane : {&plain->OutY, &plain->OutU, &plain->OutV})
                        for (int v : *plane)
                            want.push_back(uint16_t(v));
                    // Both kernel forms; the scalar one also on a record used
                    // before for another picture, as the decoder's pool hands out.
                    for (bool vector : {true, false})
                    {
                        KernelChoice restore;
                        vyr::video::SetVectorKernelsEnabled(vector);
                        // Each kernel form gets its own copy, since the noise is added in place
                        // and the second run must not start from the first one's output.
                        Picture copy(picture);
                        std::vector<uint16_t> got;
                        if (vector)
                            got = Apply(params, sequence, copy);
                        else
                        {
                            reused->Reset(params, sequence);
                            reused->GenerateGrain();
                            reused->InitScalingLut();
                            reused->AddNoise(copy.view, copy.w, copy.h);
                            got = copy.All();
                        }
                        ASSERT_EQ(got.size(), want.size());
                        for (size_t k = 0; k < got.size(); ++k)
                            ASSERT_EQ(got[k], want[k]) << "at " << k << " of " << size[0] << "x" << size[1]
                                                       << " depth " << bitDepth << " round " << round
                                                       << (vector ? " vector" : " scalar");
                        // Keeps the comparison from passing only because both sides left the
                        // picture alone. Without luma points an unchanged picture can be right, so
                        // it is checked only with them.
                        if (params.num_y_points > 0)
                        {
                            EXPECT_NE(got, before) << "grain was added";
                        }
                    }
                }
    }

    TEST(Av1GrainSynthesis, RandomRegister)
    {
        // From 1: the new bit is bit 0 ^ bit 1 ^ bit 3 ^ bit 12 = 1, shifted in at bit 15.
        SequenceHeader sequence;
        FilmGrainParams params{};
        core::Ptr<FilmGrainSynthesis> s = FilmGrainSynthesis::Create(params, sequence);
        s->random = 1;
        EXPECT_EQ(s->RandomNumber(8), 0x80u);
        EXPECT_EQ(s->random, 0x8000u);
        // 0x8000: bits 0, 1, 3 and 12 clear, so 0 comes in: 0x4000, whose top 11 bits are 0x200.
        EXPECT_EQ(s->RandomNumber(11), 0x200u);
        // These follow from the default sequence header: the 8-bit grain range and the template
        // size of chroma halved both ways.
        EXPECT_EQ(s->grainMin, -128);
        EXPECT_EQ(s->grainMax, 127);
        EXPECT_EQ(s->chromaWidth, 44);
        EXPECT_EQ(s->chromaHeight, 38);
    }

    TEST(Av1GrainSynthesis, ChromaPointsOnlyLeaveLumaAlone)
    {
        std::mt19937 random(5);
        SequenceHeader sequence;
        FilmGrainParams params = RandomParams(random);
        // The random set is narrowed to one plane with grain: no luma points, two for cb and none
        // for cr.
        params.num_y_points = 0;
        params.chroma_scaling_from_luma = 0;
        params.num_cb_points = 2;
        params.point_cb_value[0] = 0;
        params.point_cb_value[1] = 255;
        // Equal scalings at 0 and 255 make the curve flat, so every cb sample gets the same
        // strength whatever its value.
        params.point_cb_scaling[0] = params.point_cb_scaling[1] = 200;
        params.num_cr_points = 0;
        Picture picture(40, 40, 8, false, random);
        // Copied before Apply, which overwrites the picture.
        const std::vector<uint16_t> luma = picture.planes[0], cb = picture.planes[1], cr = picture.planes[2];
        Apply(params, sequence, picture);
        EXPECT_EQ(picture.planes[0], luma);
        EXPECT_EQ(picture.planes[2], cr);
        EXPECT_NE(picture.planes[1], cb);
    }

    TEST(Av1GrainSynthesis, TenBitRestrictedLimitsAndTheSameNoiseForTheSameSeed)
    {
        std::mt19937 random(6);
        for (uint32_t matrix : {0u, 1u})
        {
            SequenceHeader sequence;
            sequence.BitDepth = 10;
            sequence.matrix_coefficients = matrix;
            FilmGrainParams params = RandomParams(random);
            params.clip_to_restricted_range = 1;
            // Chroma uses the luma curve set below, so one flat curve at the highest scaling
            // drives all three planes.
            params.chroma_scaling_from_luma = 1;
            params.num_y_points = 2;
            params.point_y_value[0] = 0;
            params.point_y_value[1] = 255;
            params.point_y_scaling[0] = params.point_y_scaling[1] = 255;
            // The smallest shifts give the strongest noise: grain is scaled by 255 / 256, nearly
            // its full size.
            params.grain_scaling_minus_8 = 0;
            params.grain_scale_shift = 0;
            // Samples at both ends of the range.
            Picture picture(64, 64, 10, false, random);
            // Alternating 0 and 1023 puts every sample outside the restricted range, so most noise
            // values leave it there and the clipping has to act at both ends.
            for (auto& plane : picture.planes)
                for (size_t k = 0; k < plane.size(); ++k)
                    plane[k] = (k & 1) ? 1023 : 0;
            Picture again(picture);
            const std::vector<uint16_t> first = Apply(params, sequence, picture);
            const std::vector<uint16_t> second = Apply(params, sequence, again);
            EXPECT_EQ(first, second);
            // 235 << 2 = 940 and 240 << 2 = 960.
            const uint16_t chromaMax = matrix == 0 ? 940 : 960;
            // Staying within the limits would also hold for noise that never came near them; these
            // flags show that the limits themselves were reached.
            bool reachedLow = false, reachedLuma = false, reachedChroma = false;
            for (uint16_t v : picture.planes[0])
            {
                EXPECT_GE(v, 64);
                EXPECT_LE(v, 940);
                reachedLow = reachedLow || v == 64;
                reachedLuma = reachedLuma || v == 940;
            }
            for (int p = 1; p < 3; ++p)
                for (uint16_t v : picture.planes[p])
                {
                    EXPECT_GE(v, 64);
                    EXPECT_LE(v, chromaMax);
                    reachedChroma = reachedChroma || v == chromaMax;
                }
            EXPECT_TRUE(reachedLow && reachedLuma && reachedChroma);
        }
    }

    TEST(Av1GrainSynthesis, PointsOutOfOrderWriteNoSpan)
    {
        // Values that do not increase would divide by zero in the interpolation: such a span is
        // left out, the entries around it keep the neighbouring points' scalings.
        SequenceHeader sequence;
        FilmGrainParams params{};
        params.num_y_points = 3;
        // Neither span increases: 50 to 50 has width 0 and 50 to 20 has width -30, so both are
        // left out.
        const uint8_t values[3] = {50, 50, 20};
        const uint8_t scalings[3] = {10, 90, 30};
        std::copy(values, values + 3, params.point_y_value);
        std::copy(scalings, scalings + 3, params.point_y_scaling);
        core::Ptr<FilmGrainSynthesis> s = FilmGrainSynthesis::Create(params, sequence);
        s->InitScalingLut();
        // The entries before the first point's value, 0 to 49, get its scaling of 10. The last
        // point then fills from 20 upward, so 19 is the last entry that keeps it.
        EXPECT_EQ(s->scalingLut[0][0], 10);
        EXPECT_EQ(s->scalingLut[0][19], 10);
        // From the last point's value (20) on: its scaling.
        EXPECT_EQ(s->scalingLut[0][20], 30);
        EXPECT_EQ(s->scalingLut[0][255], 30);
    }
} // namespace
}
