/*
 * Predicts one block of samples from its already reconstructed neighbours and writes the result
 * straight into the target plane. PredictIntra copies the row above and the column to the left
 * into local edge arrays, fills in whichever is missing, then hands them to one predictor chosen
 * by the mode. Directional modes may first smooth or upsample those arrays, with the strength
 * depending on block size, angle and the neighbouring blocks' modes. PredictChromaFromLuma is a
 * second pass: it adds scaled luma detail to chroma samples that must already hold a prediction,
 * so it has to run after that prediction and after the luma is reconstructed.
 */
#include "vyr/video/av1/Prediction.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Tables.h"

#include <algorithm>
#include <cstdlib>
#include <immintrin.h>

namespace vyr::video::av1
{
    namespace intra_detail
    {
        // Room for w + h = 128 entries, upsampling's doubled edge and the
        // entries ahead of the corner.
        constexpr int32_t EdgeLength = 288;
        // PredictIntra puts entry 0 at store index 9 and the corner at 8. Upsampling also writes
        // entry -2, at index 7, so this margin must not shrink to zero.
        constexpr int32_t EdgeOrigin = 8;

        // Takes the log2 of one side, so a 16x8 block uses two different tables: log2 4 across and
        // log2 3 down. Values outside 2 to 5 get the 64-entry table.
        const uint8_t* SmoothWeights(uint32_t log2) noexcept
        {
            switch (log2)
            {
            case 2: return tables::Sm_Weights_Tx_4x4;
            case 3: return tables::Sm_Weights_Tx_8x8;
            case 4: return tables::Sm_Weights_Tx_16x16;
            case 5: return tables::Sm_Weights_Tx_32x32;
            default: return tables::Sm_Weights_Tx_64x64;
            }
        }

        // The zero case is split off because 1 << (n - 1) would shift by -1. For negative x the
        // halves round upwards: Round2(-24, 4) is -1.
        int32_t Round2(int32_t x, int32_t n) noexcept { return n == 0 ? x : (x + (1 << (n - 1))) >> n; }
        // Rounds the magnitude and puts the sign back, so halves go away from zero:
        // Round2Signed(-24, 4) is -2 where Round2 gives -1. Use it where positive and negative
        // values must round alike.
        int32_t Round2Signed(int32_t x, int32_t n) noexcept { return x >= 0 ? Round2(x, n) : -Round2(-x, n); }

        bool IsSmooth(uint32_t mode) noexcept
        {
            return mode == SMOOTH_PRED || mode == SMOOTH_V_PRED || mode == SMOOTH_H_PRED;
        }

        // Judges luma by YMode and chroma by UVMode. A position without a block counts as not
        // smooth, and so does, for chroma, a block with a positive first reference frame, whose
        // UVMode is not consulted.
        bool NeighbourIsSmooth(const TileReconstructor& context, int32_t row, int32_t col, uint32_t plane) noexcept
        {
            const BlockInfo* b = context.BlockAt(row, col);
            if (b == nullptr)
                return false;
            if (plane == 0)
                return IsSmooth(b->YMode);
            if (b->RefFrame[0] > 0)
                return false;
            return IsSmooth(b->UVMode);
        }

        // The sum of count edge entries: sixteen a step in AVX2, scalar
        // tail (and the scalar twin).
        __attribute__((target("avx2"))) int32_t SumEdgeVector(const int32_t* edge, int32_t count) noexcept
        {
            __m256i a = _mm256_setzero_si256();
            __m256i b = _mm256_setzero_si256();
            int32_t i = 0;
            for (; i + 16 <= count; i += 16)
            {
                a = _mm256_add_epi32(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edge + i)));
                b = _mm256_add_epi32(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edge + i + 8)));
            }
            a = _mm256_add_epi32(a, b);
            __m128i s = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
            // 0x4E swaps the 64-bit halves and 0xB1 swaps neighbours within them, so after both
            // additions lane 0 holds the total of all lanes.
            s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
            s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
            int32_t sum = _mm_cvtsi128_si32(s);
            for (; i < count; ++i)
                sum += edge[i];
            return sum;
        }

        int32_t SumEdge(const int32_t* edge, int32_t count) noexcept
        {
            // Below 16 entries the vector loop would not complete a single step, so short edges go
            // straight to the scalar loop.
            if (count >= 16 && VectorKernelsEnabled())
                return SumEdgeVector(edge, count);
            int32_t sum = 0;
            for (int32_t i = 0; i < count; ++i)
                sum += edge[i];
            return sum;
        }

        // One row of 4:2:0 chroma-from-luma values: w (a multiple of 8)
        // 2x2 sums of the luma rows a and b from column 0, times 2, into
        // L; returns their sum. Sixteen luma samples a step.
        __attribute__((target("avx2"))) int32_t CflRow420Vector(const uint16_t* a, const uint16_t* b, int32_t w,
                                                                int32_t* L) noexcept
        {
            // Multiplying by one with madd adds neighbouring 16-bit lanes into 32-bit ones. The
            // lanes are signed, so top + bottom must stay below 32768; 12-bit samples reach at
            // most 8190.
            const __m256i ones = _mm256_set1_epi16(1);
            __m256i total = _mm256_setzero_si256();
            for (int32_t j = 0; j < w; j += 8)
            {
                // Each step loads 16 samples from both rows, so the caller must guarantee 2 * w
                // readable samples in a and in b.
                const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * j));
                const __m256i bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * j));
                // Columns pair up within each 128-bit half, in order.
                __m256i v = _mm256_madd_epi16(_mm256_add_epi16(top, bottom), ones);
                // The same scale as the scalar path in PredictChromaFromLuma, whose shift 3 - subX
                // - subY is 1 here. The two must agree, since rows of one block can take either
                // path.
                v = _mm256_slli_epi32(v, 1);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(L + j), v);
                total = _mm256_add_epi32(total, v);
            }
            __m128i t = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
            t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4E));
            t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
            return _mm_cvtsi128_si32(t);
        }

        // Here delta is the prediction angle minus the direction of the edge, 90 for above and 180
        // for left. At angle 67 the above edge has delta -23, so an 8x8 block is upsampled with
        // filter type 0 but not with type 1, which stops at w + h = 8.
        bool UseUpsample(int32_t w, int32_t h, uint32_t filterType, int32_t delta) noexcept
        {
            int32_t d = std::abs(delta);
            if (d <= 0 || d >= 40)
                return false;
            return filterType == 0 ? w + h <= 16 : w + h <= 8;
        }
    }

    // Returns 1 if the block above or the one to the left uses a smooth mode, otherwise 0. The
    // result selects the threshold set in IntraEdgeFilterStrength and the size limit in
    // UseUpsample.
    uint32_t GetIntraFilterType(const TileReconstructor& context, const BlockInfo& block, uint32_t plane) noexcept
    {
        using namespace intra_detail;
        bool aboveSmooth = false;
        bool leftSmooth = false;
        int32_t miRow = block.MiRow;
        int32_t miCol = block.MiCol;
        if (plane == 0 ? context.AvailU : context.AvailUChroma)
        {
            int32_t r = miRow - 1;
            int32_t c = miCol;
            if (plane > 0)
            {
                // With subsampling, one chroma block spans an even and odd pair of luma units, and
                // these adjustments land on the odd one of a pair. For the above neighbour, miCol
                // 4 and 5 both give column 5, and miRow 4 and 5 both give row 3.
                if (context.subsamplingX && !(miCol & 1))
                    ++c;
                if (context.subsamplingY && (miRow & 1))
                    --r;
            }
            aboveSmooth = NeighbourIsSmooth(context, r, c, plane);
        }
        if (plane == 0 ? context.AvailL : context.AvailLChroma)
        {
            int32_t r = miRow;
            int32_t c = miCol - 1;
            if (plane > 0)
            {
                // The mirror of the above case: miCol 4 and 5 both look at column 3, and miRow 4
                // and 5 both look at row 5.
                if (context.subsamplingX && (miCol & 1))
                    --c;
                if (context.subsamplingY && !(miRow & 1))
                    ++r;
            }
            leftSmooth = NeighbourIsSmooth(context, r, c, plane);
        }
        return (aboveSmooth || leftSmooth) ? 1 : 0;
    }

    // Returns 0 for no filtering up to 3 for the strongest. Only the distance from the edge's
    // direction counts, not its sign, and larger blocks start filtering at smaller distances.
    uint32_t IntraEdgeFilterStrength(int32_t w, int32_t h, uint32_t filterType, int32_t delta) noexcept
    {
        int32_t d = std::abs(delta);
        int32_t blkWh = w + h;
        uint32_t strength = 0;
        if (filterType == 0)
        {
            if (blkWh <= 8)
            {
                if (d >= 56) strength = 1;
            }
            else if (blkWh <= 16)
            {
                if (d >= 40) strength = 1;
            }
            else if (blkWh <= 24)
            {
                // Later tests overwrite earlier ones, so the thresholds must stay in ascending
                // order. An 8x16 block with d = 20 is set to 1, then to 2, and fails the last
                // test.
                if (d >= 8) strength = 1;
                if (d >= 16) strength = 2;
                if (d >= 32) strength = 3;
            }
            else if (blkWh <= 32)
            {
                strength = 1;
                if (d >= 4) strength = 2;
                if (d >= 32) strength = 3;
            }
            else
                strength = 3;
        }
        else
        {
            if (blkWh <= 8)
            {
                if (d >= 40) strength = 1;
                if (d >= 64) strength = 2;
            }
            else if (blkWh <= 16)
            {
                if (d >= 20) strength = 1;
                if (d >= 48) strength = 2;
            }
            else if (blkWh <= 24)
            {
                if (d >= 4) strength = 3;
            }
            else
                strength = 3;
        }
        return strength;
    }

    // Here edge[0] is the corner: it feeds the taps but is not changed, as the loop starts at 1.
    // With strength 0 or nothing beyond the corner the edge stays as it is. count must not exceed
    // EdgeLength.
    void FilterIntraEdge(int32_t* edge, int32_t count, uint32_t strength) noexcept
    {
        if (strength == 0 || count <= 1)
            return;
        int32_t copy[intra_detail::EdgeLength];
        // The taps reach two entries back, which the loop has already overwritten in edge, so they
        // read from this copy.
        std::copy(edge, edge + count, copy);
        const uint8_t* kernel = tables::Intra_Edge_Kernel[strength - 1];
        for (int32_t i = 1; i < count; ++i)
        {
            int32_t s = 0;
            for (int32_t j = 0; j < 5; ++j)
            {
                // Taps past either end repeat the end entry. With count 5 and i = 4 they read
                // entries 2, 3, 4, 4, 4.
                int32_t k = std::clamp(i - 2 + j, 0, count - 1);
                s += kernel[j] * copy[k];
            }
            edge[i] = (s + 8) >> 4;
        }
    }

    // Doubles the resolution in place. It reads edge[0] (the corner) to edge[count] and writes
    // edge[-1] to edge[2 * count - 1]. Callers pass above - 1 or left - 1, so from their side old
    // entry k moves to 2 * k, the corner moves to -2, and odd indexes hold the new values in
    // between.
    void UpsampleIntraEdge(int32_t* edge, int32_t count, int32_t maxValue) noexcept
    {
        // dup holds the corner twice ahead of the entries and the last one
        // once after, so every tap reads unfiltered input.
        int32_t dup[intra_detail::EdgeLength];
        dup[0] = edge[0];
        for (int32_t i = -1; i < count; ++i)
            dup[i + 2] = edge[i + 1];
        dup[count + 2] = edge[count];
        // The format's buf[i] is edge[i + 1].
        edge[-1] = dup[0];
        for (int32_t i = 0; i < count; ++i)
        {
            // Interpolates halfway between the two middle entries. Inputs 10, 10, 20, 20 give 240,
            // which rounds to 15. The clamp is needed because the negative outer taps can
            // overshoot: 0, 255, 255, 0 gives 287, cut to 255 at 8 bits.
            int32_t s = -dup[i] + 9 * dup[i + 1] + 9 * dup[i + 2] - dup[i + 3];
            s = std::clamp(intra_detail::Round2(s, 4), 0, maxValue);
            edge[2 * i] = s;
            edge[2 * i + 1] = dup[i + 2];
        }
    }

    // x and y are sample positions in the given plane, and the have flags say which neighbours may
    // be read. Both edges are filled to w + h entries whatever the flags say, so the predictors
    // below need no availability checks except where the result itself depends on them.
    void PredictIntra(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t x, int32_t y,
                      bool haveLeft, bool haveAbove, bool haveAboveRight, bool haveBelowLeft, uint32_t mode,
                      uint32_t log2W, uint32_t log2H) noexcept
    {
        using namespace intra_detail;
        const int32_t w = 1 << log2W;
        const int32_t h = 1 << log2H;
        const int32_t bitDepth = context.BitDepth;
        const int32_t maxValue = (1 << bitDepth) - 1;
        const int32_t subX = plane ? context.subsamplingX : 0;
        const int32_t subY = plane ? context.subsamplingY : 0;
        // The last column and row of the frame in this plane's samples, counted in units of 4 luma
        // samples. This is separate from the plane's allocated size, which limits reads through
        // lastColumn and lastRow.
        const int32_t maxX = ((context.MiCols * 4) >> subX) - 1;
        const int32_t maxY = ((context.MiRows * 4) >> subY) - 1;
        // Mid-range value for blocks without neighbours. At 8 bits the corner becomes 128, a
        // missing above row 127 and a missing left column 129.
        const int32_t base = 1 << (bitDepth - 1);
        const int64_t stride = context.target.stride[plane];
        uint16_t* const origin = context.target.samples[plane] + int64_t(y) * stride + x;

        // Reads stay inside the plane and writes beyond it are dropped; a
        // plane that covers the 4x4 grid loses nothing.
        const int32_t planeW = context.target.width[plane];
        const int32_t planeH = context.target.height[plane];
        if (planeW <= 0 || planeH <= 0 || x >= planeW || y >= planeH)
            return;
        const int32_t visibleW = std::min(w, planeW - x);
        const int32_t visibleH = std::min(h, planeH - y);
        const int32_t lastColumn = planeW - 1;
        const int32_t lastRow = planeH - 1;

        int32_t aboveStore[EdgeLength];
        int32_t leftStore[EdgeLength];
        // above[-1], left[-1] the corner; the store keeps room before it.
        int32_t* above = aboveStore + EdgeOrigin + 1;
        int32_t* left = leftStore + EdgeOrigin + 1;
        const int32_t n = w + h;

        if (!haveAbove)
        {
            // Without a row above, the top sample of the left column stands in for all of it.
            int32_t v = haveLeft ? origin[-1] : base - 1;
            std::fill(above, above + n, v);
        }
        else
        {
            // Beyond the limit the last allowed sample repeats. For x = 16 and w = 8 without
            // above-right, entries 8 and up repeat column 23; with it, real samples run to column
            // 31, or to the frame's end if that comes first.
            int32_t aboveLimit = std::min(maxX, x + (haveAboveRight ? 2 * w : w) - 1);
            // Points at column 0 of the row above, so the index is an absolute plane column and
            // can be compared with the limits directly.
            const uint16_t* row = origin - stride - x;
            for (int32_t i = 0; i < n; ++i)
                above[i] = row[std::min(std::min(aboveLimit, x + i), lastColumn)];
        }
        if (!haveLeft)
        {
            int32_t v = haveAbove ? origin[-stride] : base + 1;
            std::fill(left, left + n, v);
        }
        else
        {
            int32_t leftLimit = std::min(maxY, y + (haveBelowLeft ? 2 * h : h) - 1);
            const uint16_t* column = context.target.samples[plane] + x - 1;
            for (int32_t i = 0; i < n; ++i)
                left[i] = column[int64_t(std::min(std::min(leftLimit, y + i), lastRow)) * stride];
        }
        int32_t corner;
        // With just one edge available the corner repeats that edge's first sample. Both arrays
        // receive the same value, and the directional code relies on them agreeing.
        if (haveAbove && haveLeft)
            corner = origin[-stride - 1];
        else if (haveAbove)
            corner = origin[-stride];
        else if (haveLeft)
            corner = origin[-1];
        else
            corner = base;
        above[-1] = corner;
        left[-1] = corner;

        // Lets the predictors loop over the full block while samples outside the plane are
        // discarded. The value is narrowed without a clamp, so it must already be in range.
        auto put = [&](int32_t i, int32_t j, int32_t v) {
            if (i < visibleH && j < visibleW)
                origin[int64_t(i) * stride + j] = uint16_t(v);
        };

        // Luma only, and it takes priority over mode. The units must run in raster order, since
        // each reads the outputs of the units above and to its left.
        if (plane == 0 && block.use_filter_intra)
        {
            // Units of 4x2: seven inputs from the edges on the first unit
            // row and column, from samples just written otherwise.
            const int8_t(*taps)[7] = tables::Intra_Filter_Taps[block.filter_intra_mode % 5];
            // Later units read earlier outputs: keep them all, also those
            // that fall outside the plane.
            int32_t* pred = context.predictions[0].get();
            for (int32_t i2 = 0; i2 < (h >> 1); ++i2)
                for (int32_t j4 = 0; j4 < (w >> 2); ++j4)
                {
                    // p[0] is the sample diagonally up-left of the unit, p[1] to p[4] the four
                    // above it, and p[5] and p[6] the two to its left.
                    int32_t p[7];
                    for (int32_t i = 0; i < 7; ++i)
                    {
                        if (i < 5)
                        {
                            // Column -1 does not exist in pred, so below the first unit row the
                            // diagonal input of the leftmost unit comes from left: for i2 = 1 it
                            // is left[1].
                            if (i2 == 0)
                                p[i] = above[(j4 << 2) + i - 1];
                            else if (j4 == 0 && i == 0)
                                p[i] = left[(i2 << 1) - 1];
                            else
                                p[i] = pred[((i2 << 1) - 1) * w + (j4 << 2) + i - 1];
                        }
                        else if (j4 == 0)
                            p[i] = left[(i2 << 1) + i - 5];
                        else
                            p[i] = pred[((i2 << 1) + i - 5) * w + (j4 << 2) - 1];
                    }
                    for (int32_t i1 = 0; i1 < 2; ++i1)
                        for (int32_t j1 = 0; j1 < 4; ++j1)
                        {
                            int32_t pr = 0;
                            for (int32_t i = 0; i < 7; ++i)
                                pr += taps[(i1 << 2) + j1][i] * p[i];
                            // The taps are signed, so the sum can be negative or exceed the sample
                            // range. Later units read this clamped value.
                            const int32_t v = std::clamp(Round2Signed(pr, 4), 0, maxValue);
                            pred[((i2 << 1) + i1) * w + (j4 << 2) + j1] = v;
                            put((i2 << 1) + i1, (j4 << 2) + j1, v);
                        }
                }
            return;
        }

        if (mode >= V_PRED && mode <= D67_PRED)
        {
            const int32_t angleDelta = plane == 0 ? block.AngleDeltaY : block.AngleDeltaUV;
            // Each delta step turns the direction by 3 degrees, so a 90 degree mode with delta 2
            // predicts at 96.
            const int32_t pAngle = tables::Mode_To_Angle[mode] + angleDelta * 3;
            int32_t upsampleAbove = 0;
            int32_t upsampleLeft = 0;
            if (context.sequence->enable_intra_edge_filter)
            {
                uint32_t filterType = 0;
                // Exactly 90 and 180 copy an edge unchanged. Upsampling does not happen there
                // either, because the distances are 0 and 90 and UseUpsample rejects both.
                if (pAngle != 90 && pAngle != 180)
                {
                    if (pAngle > 90 && pAngle < 180 && w + h >= 24)
                    {
                        // Blends the corner with its two neighbours for directions that use both
                        // edges. This has to come before FilterIntraEdge, which takes the corner
                        // as an input. The variable corner keeps the unblended value.
                        int32_t s = left[0] * 5 + above[-1] * 6 + above[0] * 5;
                        above[-1] = left[-1] = Round2(s, 4);
                    }
                    filterType = GetIntraFilterType(context, block, plane);
                    if (haveAbove)
                    {
                        uint32_t strength = IntraEdgeFilterStrength(w, h, filterType, pAngle - 90);
                        // Counts the entries inside the frame, plus h when the direction points
                        // up-right and reads past w, plus one for the corner. An 8x16 block at 67
                        // degrees, well inside the frame, gives 8 + 16 + 1 = 25.
                        int32_t numPx = std::min(w, maxX - x + 1) + (pAngle < 90 ? h : 0) + 1;
                        FilterIntraEdge(above - 1, numPx, strength);
                    }
                    if (haveLeft)
                    {
                        uint32_t strength = IntraEdgeFilterStrength(w, h, filterType, pAngle - 180);
                        int32_t numPx = std::min(h, maxY - y + 1) + (pAngle > 180 ? w : 0) + 1;
                        FilterIntraEdge(left - 1, numPx, strength);
                    }
                }
                else
                    filterType = GetIntraFilterType(context, block, plane);
                // An edge is never both filtered and upsampled: for the sizes and angles accepted
                // here IntraEdgeFilterStrength returns 0. A filled-in edge is upsampled too, since
                // the index arithmetic below depends on the flag alone.
                if (UseUpsample(w, h, filterType, pAngle - 90))
                {
                    upsampleAbove = 1;
                    UpsampleIntraEdge(above - 1, w + (pAngle < 90 ? h : 0), maxValue);
                }
                if (UseUpsample(w, h, filterType, pAngle - 180))
                {
                    upsampleLeft = 1;
                    UpsampleIntraEdge(left - 1, h + (pAngle > 180 ? w : 0), maxValue);
                }
            }
            if (pAngle < 90)
            {
                // dx is the horizontal move per row in 1/64 sample. With dx = 40, row 1 has idx =
                // 80: one whole sample and shift 8, so above[j + 1] weighs 24 and above[j + 2]
                // weighs 8 out of 32. On an upsampled edge the same idx gives base 2 and shift 16,
                // counted in half samples.
                const int32_t dx = tables::Dr_Intra_Derivative[pAngle];
                // Index of the last valid entry, doubled when upsampled. Positions at or past it
                // repeat that entry, which also keeps above[b + 1] within the filled range.
                const int32_t maxBaseX = (w + h - 1) << upsampleAbove;
                for (int32_t i = 0; i < h; ++i)
                {
                    int32_t idx = (i + 1) * dx;
                    int32_t shift = ((idx << upsampleAbove) >> 1) & 0x1F;
                    for (int32_t j = 0; j < w; ++j)
                    {
                        int32_t b = (idx >> (6 - upsampleAbove)) + (j << upsampleAbove);
                        if (b < maxBaseX)
                            put(i, j, Round2(above[b] * (32 - shift) + above[b + 1] * shift, 5));
                        else
                            put(i, j, above[maxBaseX]);
                    }
                }
            }
            else if (pAngle > 90 && pAngle < 180)
            {
                const int32_t dx = tables::Dr_Intra_Derivative[180 - pAngle];
                const int32_t dy = tables::Dr_Intra_Derivative[pAngle - 90];
                for (int32_t i = 0; i < h; ++i)
                    for (int32_t j = 0; j < w; ++j)
                    {
                        // Projects the sample up to the row above. If it lands left of the corner,
                        // it is projected onto the left column instead. With dx = dy = 64, row 2
                        // and column 0 give b = -3, so the left branch takes over and finds
                        // left[1].
                        int32_t idx = (j << 6) - (i + 1) * dx;
                        int32_t b = idx >> (6 - upsampleAbove);
                        if (b >= -(1 << upsampleAbove))
                        {
                            // idx may be negative here, so it is multiplied rather than shifted
                            // left. The right shift and mask then still yield the fraction
                            // measured from b, which rounds down.
                            int32_t shift = ((idx * (1 << upsampleAbove)) >> 1) & 0x1F;
                            put(i, j, Round2(above[b] * (32 - shift) + above[b + 1] * shift, 5));
                        }
                        else
                        {
                            idx = (i << 6) - (j + 1) * dy;
                            b = idx >> (6 - upsampleLeft);
                            int32_t shift = ((idx * (1 << upsampleLeft)) >> 1) & 0x1F;
                            put(i, j, Round2(left[b] * (32 - shift) + left[b + 1] * shift, 5));
                        }
                    }
            }
            else if (pAngle > 180)
            {
                // The up-right case with rows and columns exchanged, hence the outer loop over
                // columns. There is no branch repeating the last entry: while dy is at most 64, b
                // does not pass w + h - 1, doubled when upsampled.
                const int32_t dy = tables::Dr_Intra_Derivative[270 - pAngle];
                for (int32_t j = 0; j < w; ++j)
                {
                    int32_t idx = (j + 1) * dy;
                    int32_t shift = ((idx << upsampleLeft) >> 1) & 0x1F;
                    for (int32_t i = 0; i < h; ++i)
                    {
                        int32_t b = (idx >> (6 - upsampleLeft)) + (i << upsampleLeft);
                        put(i, j, Round2(left[b] * (32 - shift) + left[b + 1] * shift, 5));
                    }
                }
            }
            else if (pAngle == 90)
            {
                for (int32_t i = 0; i < h; ++i)
                    for (int32_t j = 0; j < w; ++j)
                        put(i, j, above[j]);
            }
            else
            {
                for (int32_t i = 0; i < h; ++i)
                    for (int32_t j = 0; j < w; ++j)
                        put(i, j, left[i]);
            }
            return;
        }

        if (mode == SMOOTH_PRED)
        {
            const uint8_t* wx = SmoothWeights(log2W);
            const uint8_t* wy = SmoothWeights(log2H);
            for (int32_t i = 0; i < h; ++i)
                for (int32_t j = 0; j < w; ++j)
                {
                    // left[h - 1] stands in for the unknown bottom row and above[w - 1] for the
                    // right column. Each of the two blends has weights totalling 256, so the sum
                    // is divided by 512. With wy 192, above 100, bottom 60, wx 128, left 80 and
                    // right 120 the result is 48640 / 512 = 95.
                    int32_t s = wy[i] * above[j] + (256 - wy[i]) * left[h - 1] + wx[j] * left[i] +
                                (256 - wx[j]) * above[w - 1];
                    put(i, j, Round2(s, 9));
                }
            return;
        }
        if (mode == SMOOTH_V_PRED)
        {
            const uint8_t* wy = SmoothWeights(log2H);
            // A single blend with weights totalling 256, hence a shift of 8 instead of 9.
            for (int32_t i = 0; i < h; ++i)
                for (int32_t j = 0; j < w; ++j)
                    put(i, j, Round2(wy[i] * above[j] + (256 - wy[i]) * left[h - 1], 8));
            return;
        }
        if (mode == SMOOTH_H_PRED)
        {
            const uint8_t* wx = SmoothWeights(log2W);
            for (int32_t i = 0; i < h; ++i)
                for (int32_t j = 0; j < w; ++j)
                    put(i, j, Round2(wx[j] * left[i] + (256 - wx[j]) * above[w - 1], 8));
            return;
        }
        if (mode == PAETH_PRED)
        {
            for (int32_t i = 0; i < h; ++i)
                for (int32_t j = 0; j < w; ++j)
                {
                    // Picks whichever neighbour is closest to above + left - corner, and the order
                    // of the tests settles ties: left, then above, then corner. Above 50, left 80
                    // and corner 60 give b = 70; left and corner are both 10 away, so left wins.
                    int32_t b = above[j] + left[i] - corner;
                    int32_t pLeft = std::abs(b - left[i]);
                    int32_t pTop = std::abs(b - above[j]);
                    int32_t pTopLeft = std::abs(b - corner);
                    int32_t v;
                    if (pLeft <= pTop && pLeft <= pTopLeft)
                        v = left[i];
                    else if (pTop <= pTopLeft)
                        v = above[j];
                    else
                        v = corner;
                    put(i, j, v);
                }
            return;
        }

        // DC.
        int32_t value = base;
        // Any mode not handled above ends up here. Without neighbours the block is filled with the
        // mid-range value.
        if (haveAbove || haveLeft)
        {
            int32_t sum = 0;
            if (haveAbove)
                sum += SumEdge(above, w);
            if (haveLeft)
                sum += SumEdge(left, h);
            // w + h need not be a power of two, so this needs a real division: a 4x8 block whose
            // 12 entries sum to 1210 gives (1210 + 6) / 12 = 101. With one edge the count is a
            // power of two and a shift will do.
            if (haveAbove && haveLeft)
                value = (sum + ((w + h) >> 1)) / (w + h);
            else if (haveAbove)
                value = std::min((sum + (w >> 1)) >> log2W, maxValue);
            else
                value = std::min((sum + (h >> 1)) >> log2H, maxValue);
        }
        for (int32_t i = 0; i < visibleH; ++i)
            std::fill(origin + int64_t(i) * stride, origin + int64_t(i) * stride + visibleW, uint16_t(value));
    }

    // Adds alpha times the luma's deviation from its block average to the samples already in the
    // plane. The average is removed first, so this contributes detail rather than overall
    // brightness.
    void PredictChromaFromLuma(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t x,
                               int32_t y, uint32_t txSize) noexcept
    {
        using namespace intra_detail;
        const int32_t w = tables::Tx_Width[txSize];
        const int32_t h = tables::Tx_Height[txSize];
        const int32_t subX = context.subsamplingX;
        const int32_t subY = context.subsamplingY;
        const int32_t alpha = plane == 1 ? block.CflAlphaU : block.CflAlphaV;
        const int32_t maxValue = (1 << context.BitDepth) - 1;
        // Holds one value per chroma sample in rows of w, which limits the transform size to
        // 32x32.
        int32_t L[32 * 32];
        int32_t lumaAvg = 0;
        const int64_t lumaStride = context.target.stride[0];
        const int32_t lumaLastX = context.target.width[0] - 1;
        const int32_t lumaLastY = context.target.height[0] - 1;
        const int32_t planeW = context.target.width[plane];
        const int32_t planeH = context.target.height[plane];
        if (lumaLastX < 0 || lumaLastY < 0 || x >= planeW || y >= planeH)
            return;
        // Rows whose luma lies wholly before the caps and inside the plane
        // take the vector sums.
        const bool vectorRows = subX == 1 && subY == 1 && w >= 8 && VectorKernelsEnabled() &&
                                2 * (x + w) <= std::min(context.MaxLumaW, lumaLastX + 1);
        for (int32_t i = 0; i < h; ++i)
        {
            // Rows past the available luma repeat the last full chroma row. With MaxLumaH 16 and
            // vertical subsampling, chroma row 9 would start at luma row 18 but is held at 14, so
            // rows 14 and 15 are summed. The lower bound keeps the index from going negative.
            int32_t lumaY = std::max(std::min((y + i) << subY, context.MaxLumaH - (1 << subY)), 0);
            // The vector sum reads two full luma rows without clamping, so the second must also
            // lie inside the plane.
            if (vectorRows && lumaY + 1 <= lumaLastY)
            {
                const uint16_t* a = context.target.samples[0] + int64_t(lumaY) * lumaStride + 2 * x;
                lumaAvg += CflRow420Vector(a, a + lumaStride, w, L + i * w);
                continue;
            }
            for (int32_t j = 0; j < w; ++j)
            {
                int32_t lumaX = std::max(std::min((x + j) << subX, context.MaxLumaW - (1 << subX)), 0);
                int32_t t = 0;
                for (int32_t dy = 0; dy <= subY; ++dy)
                    for (int32_t dx = 0; dx <= subX; ++dx)
                        t += context.target.samples[0][int64_t(std::min(lumaY + dy, lumaLastY)) * lumaStride +
                                                       std::min(lumaX + dx, lumaLastX)];
                // Brings every subsampling layout to eight times the mean luma: four samples are
                // doubled, two are multiplied by 4, one by 8. Four samples of 100 give 400 << 1 =
                // 800.
                int32_t v = t << (3 - subX - subY);
                L[i * w + j] = v;
                lumaAvg += v;
            }
        }
        // From here on lumaAvg is the rounded mean rather than the sum. It covers the whole
        // transform block, including entries whose chroma falls outside the plane.
        lumaAvg = Round2(lumaAvg, tables::Tx_Width_Log2[txSize] + tables::Tx_Height_Log2[txSize]);
        const int64_t stride = context.target.stride[plane];
        for (int32_t i = 0; i < std::min(h, planeH - y); ++i)
        {
            uint16_t* row = context.target.samples[plane] + int64_t(y + i) * stride + x;
            for (int32_t j = 0; j < std::min(w, planeW - x); ++j)
            {
                // L carries a factor of 8 and alpha is in eighths, which makes the shift 6. Alpha
                // 4 with L 880 and average 800 gives 320, rounded to 5: half of a luma difference
                // of 10. Signed rounding treats brighter and darker deviations alike.
                int32_t scaled = Round2Signed(alpha * (L[i * w + j] - lumaAvg), 6);
                row[j] = uint16_t(std::clamp(row[j] + scaled, 0, maxValue));
            }
        }
    }
}
