/*
 * Predicts inter blocks from reference frames and writes the result into the target planes.
 * PredictInterBlock cuts each plane of a block into units and calls PredictInter, which fills one
 * prediction buffer per reference list by warping or interpolation, then averages, weights or
 * masks them into samples clipped to the bit depth. Buffers, mask, rounding shifts and distance
 * weights live in the shared TileReconstructor, so units of one context go one after another. Luma
 * has to come before chroma, because wedge and difference masks are built for plane 0 and read
 * again for the others. Overlapped prediction runs last, since it blends neighbours' motion into
 * samples already written.
 */
#include "vyr/video/av1/Prediction.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/Tables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <mutex>

namespace vyr::video::av1
{
    namespace inter_detail
    {
        constexpr uint32_t BLOCK_8X8 = 3;
        // One past the last block size, so the tests for >= 22 catch it along with other
        // out-of-range sizes.
        constexpr uint32_t BLOCK_INVALID = 22;
        constexpr uint32_t GLOBALMV = 16;
        constexpr uint32_t GLOBAL_GLOBALMV = 24;
        // These are compared with block.compound_type; COMPOUND_WEDGE is 0, so a zeroed field
        // selects the wedge branch for luma.
        constexpr uint32_t COMPOUND_WEDGE = 0;
        constexpr uint32_t COMPOUND_DIFFWTD = 1;
        constexpr uint32_t COMPOUND_AVERAGE = 2;
        constexpr uint32_t COMPOUND_INTRA = 3;
        constexpr uint32_t COMPOUND_DISTANCE = 4;
        // Mask rows lie at this fixed distance whatever the block's width, so chroma can read a
        // mask that luma wrote with a different w.
        constexpr uint32_t MaskStride = 128;

        // The test for 0 avoids a shift by -1. Negative halves round upwards: Round2(-3, 1) is (-3
        // + 1) >> 1 = -1, while Round2(3, 1) is 2.
        int32_t Round2(int32_t x, int32_t n) noexcept { return n == 0 ? x : (x + (1 << (n - 1))) >> n; }
        // Rounds the magnitude and puts the sign back, so results are symmetric about zero: -3
        // with n = 1 gives -2, where Round2 gives -1. n must be at least 1.
        int64_t Round2Signed64(int64_t x, int32_t n) noexcept
        {
            const int64_t half = int64_t(1) << (n - 1);
            return x >= 0 ? (x + half) >> n : -((-x + half) >> n);
        }

        int32_t BlockWidth(uint32_t size) noexcept { return 4 * tables::Num_4x4_Blocks_Wide[size]; }
        int32_t BlockHeight(uint32_t size) noexcept { return 4 * tables::Num_4x4_Blocks_High[size]; }

        uint32_t PlaneResidualSize(uint32_t miSize, int32_t subX, int32_t subY) noexcept
        {
            return miSize < 22 ? tables::Subsampled_Size[miSize][subX][subY] : BLOCK_INVALID;
        }

        // The wedge masks of every size with wedges: [size][sign][wedge].
        struct WedgeTable
        {
            // Owns the bytes of all masks; the pointers in masks point into it and stay null for
            // sizes without wedges.
            std::unique_ptr<uint8_t[]> store;
            const uint8_t* masks[22][2][16] = {};
        };

        // Null until the table is complete. It stays null for good if the allocation fails, as
        // call_once counts a normal return as done and does not try again.
        WedgeTable* wedgeTable = nullptr;
        std::once_flag wedgeOnce;

        // Draws six 64x64 master masks, one per direction, then cuts a block-sized window out of a
        // master for each size and wedge. Runs once, through BuildWedgeMasks.
        void BuildWedgeTable() noexcept
        {
            // Static, because wedgeTable keeps pointing at it after the function returns.
            static WedgeTable table;
            static uint8_t master[6][64][64];
            enum
            {
                WEDGE_HORIZONTAL = 0,
                WEDGE_VERTICAL = 1,
                WEDGE_OBLIQUE27 = 2,
                WEDGE_OBLIQUE63 = 3,
                WEDGE_OBLIQUE117 = 4,
                WEDGE_OBLIQUE153 = 5,
            };
            for (int32_t j = 0; j < 64; ++j)
            {
                // The offset drops by one every two rows, which slants the edge by one column per
                // two rows. Row 0 reads the even table at j - 16, row 1 the odd table at j - 15,
                // row 2 the even table at j - 15; the clamp repeats the end values outside the
                // table.
                int32_t shift = 64 / 4;
                for (int32_t i = 0; i < 64; i += 2)
                {
                    master[WEDGE_OBLIQUE63][i][j] = tables::Wedge_Master_Oblique_Even[std::clamp(j - shift, 0, 63)];
                    shift -= 1;
                    master[WEDGE_OBLIQUE63][i + 1][j] = tables::Wedge_Master_Oblique_Odd[std::clamp(j - shift, 0, 63)];
                    master[WEDGE_VERTICAL][i][j] = tables::Wedge_Master_Vertical[j];
                    master[WEDGE_VERTICAL][i + 1][j] = tables::Wedge_Master_Vertical[j];
                }
            }
            for (int32_t i = 0; i < 64; ++i)
                for (int32_t j = 0; j < 64; ++j)
                {
                    // The other directions come from the two masters above, so those must be
                    // finished first. Swapping the indices transposes a mask; mirroring a column
                    // also needs 64 - msk, which keeps the heavy side on the same side of the
                    // edge.
                    const uint8_t msk = master[WEDGE_OBLIQUE63][i][j];
                    master[WEDGE_OBLIQUE27][j][i] = msk;
                    master[WEDGE_OBLIQUE117][i][63 - j] = uint8_t(64 - msk);
                    master[WEDGE_OBLIQUE153][63 - j][i] = uint8_t(64 - msk);
                    master[WEDGE_HORIZONTAL][j][i] = master[WEDGE_VERTICAL][i][j];
                }
            // Must add up exactly what the loop below hands out through next: two signs of 16
            // wedges at w * h bytes each, so an 8x8 block takes 2 * 16 * 64 = 2048 bytes.
            size_t total = 0;
            for (uint32_t size = BLOCK_8X8; size < 22; ++size)
                if (tables::Wedge_Bits[size] > 0)
                    total += size_t(2) * 16 * size_t(BlockWidth(size)) * size_t(BlockHeight(size));
            // The function is noexcept, so a throwing new would end the program. On failure
            // WedgeMask returns null and PredictInter blends with an even 32.
            table.store.reset(new (std::nothrow) uint8_t[total]);
            if (!table.store)
                return;
            uint8_t* next = table.store.get();
            for (uint32_t size = BLOCK_8X8; size < 22; ++size)
            {
                if (tables::Wedge_Bits[size] == 0)
                    continue;
                const int32_t w = BlockWidth(size);
                const int32_t h = BlockHeight(size);
                const int32_t w4 = tables::Num_4x4_Blocks_Wide[size];
                const int32_t h4 = tables::Num_4x4_Blocks_High[size];
                // Selects the codebook: 0 for tall blocks, 1 for wide ones, 2 for square ones.
                const uint32_t shape = h4 > w4 ? 0 : (h4 < w4 ? 1 : 2);
                for (uint32_t wedge = 0; wedge < 16; ++wedge)
                {
                    const uint8_t* code = tables::Wedge_Codebook[shape][wedge];
                    const uint32_t dir = code[0];
                    // The codebook gives the edge's position in eighths of the block, and the
                    // window is placed so that this point falls on the master's centre, 32. For w
                    // = 8 and a code of 4 the offset is 32 - 4 = 28, so the window spans columns
                    // 28 to 35.
                    const int32_t xoff = 32 - ((code[1] * w) >> 3);
                    const int32_t yoff = 32 - ((code[2] * h) >> 3);
                    // Sums the top row and the left column. The second loop starts at 1 so that
                    // the corner counts once, which makes w + h - 1 samples.
                    int32_t sum = 0;
                    for (int32_t i = 0; i < w; ++i)
                        sum += master[dir][yoff][xoff + i];
                    for (int32_t i = 1; i < h; ++i)
                        sum += master[dir][yoff + i][xoff];
                    const int32_t avg = (sum + (w + h - 1) / 2) / (w + h - 1);
                    // Sign 0 gets whichever mask has a border average of at least 32. With an
                    // average of 20 the mask as cut goes under sign 1, and its complement,
                    // averaging about 44, under sign 0.
                    const uint32_t flipSign = avg < 32 ? 1 : 0;
                    uint8_t* same = next;
                    // Each mask is packed with rows of w bytes, unlike context.mask with its rows
                    // of MaskStride; PredictInter copies from one layout to the other.
                    uint8_t* complement = next + w * h;
                    next += 2 * w * h;
                    for (int32_t i = 0; i < h; ++i)
                        for (int32_t j = 0; j < w; ++j)
                        {
                            const uint8_t m = master[dir][yoff + i][xoff + j];
                            same[i * w + j] = m;
                            complement[i * w + j] = uint8_t(64 - m);
                        }
                    table.masks[size][flipSign][wedge] = same;
                    table.masks[size][1 - flipSign][wedge] = complement;
                }
            }
            // Set last, so a non-null pointer means that every mask is filled in.
            wedgeTable = &table;
        }

        // Where a reference list of a candidate reads from: the picture and
        // the sizes its scale and clamps use.
        struct ReferenceChoice
        {
            // Planes, strides and the sizes that limit where samples are read. For block copy
            // these sizes can differ from scaleWidth and scaleHeight, which only feed ScaleMotion.
            ReferenceView clamped;
            uint32_t scaleWidth = 0;
            uint32_t scaleHeight = 0;
        };

        // Block copy reads from the picture being decoded; other blocks read from one of
        // references 1 to 7. From block it reads use_intrabc only, which is why PredictOverlap can
        // pass an empty one.
        ReferenceChoice ChooseReference(const TileReconstructor& context, const BlockInfo& block, int32_t refFrame)
        {
            ReferenceChoice choice;
            if (block.use_intrabc)
            {
                for (uint32_t p = 0; p < 3; ++p)
                {
                    choice.clamped.planes[p] = context.target.samples[p];
                    choice.clamped.stride[p] = context.target.stride[p];
                }
                // Clamped at the 4x4 grid, not the frame's size (and never
                // past the planes).
                const uint32_t gridW = std::min<uint32_t>(uint32_t(context.MiCols) * 4,
                                                          uint32_t(std::max(context.target.width[0], 0)));
                const uint32_t gridH = std::min<uint32_t>(uint32_t(context.MiRows) * 4,
                                                          uint32_t(std::max(context.target.height[0], 0)));
                choice.clamped.RefUpscaledWidth = gridW;
                choice.clamped.RefFrameWidth = gridW;
                choice.clamped.RefFrameHeight = gridH;
                // With these sizes equal to the frame's own, ScaleMotion gets a ratio of exactly 1
                // << 14 and the copy is unscaled.
                choice.scaleWidth = context.header->UpscaledWidth;
                choice.scaleHeight = context.header->FrameHeight;
                return choice;
            }
            // The stream chooses the reference, so a missing one is reported as bad input. The
            // range is tested first because refFrame indexes the array.
            if (refFrame < 1 || refFrame > 7 || context.frame.references[refFrame].planes[0] == nullptr)
                throw BadFormat("a block refers to a frame that is not there");
            choice.clamped = context.frame.references[refFrame];
            choice.scaleWidth = choice.clamped.RefUpscaledWidth;
            choice.scaleHeight = choice.clamped.RefFrameHeight;
            return choice;
        }

        // Positions and steps count 1024ths of a sample, so a step of 1024 moves one whole
        // reference sample for each predicted one.
        struct Scaling
        {
            int64_t startX = 0;
            int64_t startY = 0;
            int32_t xStep = 1024;
            int32_t yStep = 1024;
            bool scaled = false;
        };

        // The motion vector scaling process.
        Scaling ScaleMotion(const TileReconstructor& context, uint32_t plane, uint32_t refWidth, uint32_t refHeight,
                            int32_t x, int32_t y, const int32_t mv[2]) noexcept
        {
            Scaling s;
            // At least 1, so that the divisions below cannot divide by zero.
            const uint32_t frameWidth = std::max<uint32_t>(context.header->FrameWidth, 1);
            const uint32_t frameHeight = std::max<uint32_t>(context.header->FrameHeight, 1);
            // The ratio of reference to frame size with 14 fraction bits, rounded. A reference 960
            // wide for a frame 1920 wide gives 8192, and xStep becomes 512, half a sample per
            // output sample. The 64-bit type leaves room for the shift.
            const int64_t xScale = int64_t(((uint64_t(refWidth) << 14) + frameWidth / 2) / frameWidth);
            const int64_t yScale = int64_t(((uint64_t(refHeight) << 14) + frameHeight / 2) / frameHeight);
            const int32_t subX = plane ? context.subsamplingX : 0;
            const int32_t subY = plane ? context.subsamplingY : 0;
            // The position in sixteenths of a sample: x << 4, plus twice the vector, which counts
            // eighths of a luma sample. mv[1] is horizontal and mv[0] vertical. The 8 moves to the
            // sample's centre, so that scaling works from centre to centre; the next step takes it
            // off again.
            const int64_t origX = (int64_t(x) << 4) + ((2 * int64_t(mv[1])) >> subX) + 8;
            const int64_t origY = (int64_t(y) << 4) + ((2 * int64_t(mv[0])) >> subY) + 8;
            const int64_t baseX = origX * xScale - (int64_t(8) << 14);
            const int64_t baseY = origY * yScale - (int64_t(8) << 14);
            // Going from 18 fraction bits to 10 takes a shift of 8, and 32 adds half of a
            // sixteenth of a sample. Unscaled luma at x = 8 with mv[1] = 4 gives 136 * 64 + 32 =
            // 8736, which is 8.5 samples plus that offset.
            s.startX = Round2Signed64(baseX, 8) + 32;
            s.startY = Round2Signed64(baseY, 8) + 32;
            s.xStep = int32_t(Round2Signed64(xScale, 4));
            s.yStep = int32_t(Round2Signed64(yScale, 4));
            s.scaled = xScale != (1 << 14) || yScale != (1 << 14);
            return s;
        }

        uint16_t Clip(int32_t v, int32_t maxValue) noexcept { return uint16_t(std::clamp(v, 0, maxValue)); }

        // Clip(Round2(p0 (+ p1), shift)) for rows of w predictions, eight at
        // a time; p1 null for a single prediction (shift 0 then).
        __attribute__((target("avx2"))) void WritePredictionVector(uint16_t* origin, int64_t stride,
                                                                   const int32_t* p0, const int32_t* p1, int32_t w,
                                                                   int32_t shift, int32_t rows, int32_t columns,
                                                                   int32_t maxValue) noexcept
        {
            const __m256i zero = _mm256_setzero_si256();
            const __m256i high = _mm256_set1_epi32(maxValue);
            // Zero when shift is 0, as in Round2, so single predictions pass through unchanged but
            // for the clamp.
            const __m256i rounding = _mm256_set1_epi32(shift > 0 ? 1 << (shift - 1) : 0);
            const __m128i count = _mm_cvtsi32_si128(shift);
            // Columns that fill whole vectors; the scalar loop takes the rest. For 20 columns the
            // vectors write 16 and the loop 4, so nothing is written past columns.
            const int32_t whole = columns & ~7;
            for (int32_t i = 0; i < rows; ++i)
            {
                uint16_t* out = origin + int64_t(i) * stride;
                // Prediction rows are w apart even when fewer columns are visible, so w and
                // columns must not be swapped.
                const int32_t* a = p0 + int64_t(i) * w;
                const int32_t* b = p1 != nullptr ? p1 + int64_t(i) * w : nullptr;
                for (int32_t j = 0; j < whole; j += 8)
                {
                    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
                    if (b != nullptr)
                        v = _mm256_add_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j)));
                    v = _mm256_sra_epi32(_mm256_add_epi32(v, rounding), count);
                    v = _mm256_min_epi32(_mm256_max_epi32(v, zero), high);
                    // The pack works within each 128-bit half and leaves each group of four values
                    // twice. The permutation 0x08 brings quadwords 0 and 2 together, putting the
                    // eight samples in order in the low half.
                    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm256_castsi256_si128(packed));
                }
                for (int32_t j = whole; j < columns; ++j)
                    out[j] = Clip(Round2(a[j] + (b != nullptr ? b[j] : 0), shift), maxValue);
            }
        }

        void WritePrediction(uint16_t* origin, int64_t stride, const int32_t* p0, const int32_t* p1, int32_t w,
                             int32_t shift, int32_t rows, int32_t columns, int32_t maxValue) noexcept
        {
            // The vector version is compiled for AVX2 and must stay behind this check. Below 8
            // columns it would fall to its scalar loop anyway. Both paths have to give identical
            // samples.
            if (columns >= 8 && VectorKernelsEnabled())
            {
                WritePredictionVector(origin, stride, p0, p1, w, shift, rows, columns, maxValue);
                return;
            }
            for (int32_t i = 0; i < rows; ++i)
                for (int32_t j = 0; j < columns; ++j)
                    origin[int64_t(i) * stride + j] =
                        Clip(Round2(p0[i * w + j] + (p1 != nullptr ? p1[i * w + j] : 0), shift), maxValue);
        }
    }

    // call_once lets several threads arrive together: one builds the table and the others wait for
    // it.
    void BuildWedgeMasks() noexcept { std::call_once(inter_detail::wedgeOnce, inter_detail::BuildWedgeTable); }

    // Returns miSize's mask with rows as long as the block is wide. Null means that the size is
    // out of range or has no wedges, or that the table could not be allocated. sign and wedge are
    // masked to stay within the table.
    const uint8_t* WedgeMask(uint32_t miSize, uint32_t sign, uint32_t wedge) noexcept
    {
        BuildWedgeMasks();
        if (inter_detail::wedgeTable == nullptr || miSize >= 22)
            return nullptr;
        return inter_detail::wedgeTable->masks[miSize][sign & 1][wedge & 15];
    }

    // Leaves its result in FwdWeight and BckWeight, which PredictInter applies to lists 0 and 1
    // right afterwards.
    void ComputeDistanceWeights(TileReconstructor& context, const BlockInfo& candidate) noexcept
    {
        int32_t dist[2];
        for (int32_t list = 0; list < 2; ++list)
        {
            const int32_t ref = std::clamp<int32_t>(candidate.RefFrame[list], 0, 7);
            const uint32_t hint = context.header->OrderHints[ref];
            // Only the size of the distance counts, not whether the reference comes earlier or
            // later, and it is capped at 31.
            dist[list] = std::clamp(std::abs(RelativeDistance(*context.sequence, hint, context.header->OrderHint)), 0, 31);
        }
        // The distances are crossed over on purpose: d0 belongs to list 1 and d1 to list 0. order
        // tells whether d0 is the smaller or equal one, and it picks the columns in both tables.
        const int32_t d0 = dist[1];
        const int32_t d1 = dist[0];
        const int32_t order = d0 <= d1 ? 1 : 0;
        // Row 3 is used when either distance is 0, and also when the loop below ends without a
        // break, since i is then 3.
        int32_t i = 3;
        if (d0 != 0 && d1 != 0)
        {
            for (i = 0; i < 3; ++i)
            {
                const int32_t c0 = tables::Quant_Dist_Weight[i][order];
                const int32_t c1 = tables::Quant_Dist_Weight[i][1 - order];
                if (order ? d0 * c0 > d1 * c1 : d0 * c0 < d1 * c1)
                    break;
            }
        }
        // PredictInter shifts the weighted sum down by 4 bits, so the two weights of a pair have
        // to add up to 16.
        context.FwdWeight = tables::Quant_Dist_Lookup[i][order];
        context.BckWeight = tables::Quant_Dist_Lookup[i][1 - order];
    }

    // Luma is one unit. A small block's subsampled chroma may be several, each with the motion of
    // the luma block it belongs to.
    void PredictInterBlock(TileReconstructor& context, const BlockInfo& block)
    {
        using namespace inter_detail;
        const uint32_t size = block.MiSize < 22 ? block.MiSize : 0;
        const int32_t planes = (block.HasChroma && context.NumPlanes > 1) ? std::min(context.NumPlanes, 3) : 1;
        const int32_t sbMask = context.sbSize4 - 1;
        for (int32_t plane = 0; plane < planes; ++plane)
        {
            const int32_t subX = plane ? context.subsamplingX : 0;
            const int32_t subY = plane ? context.subsamplingY : 0;
            // Sizes with no valid counterpart under this subsampling skip the plane.
            const uint32_t planeSize = PlaneResidualSize(size, subX, subY);
            if (planeSize >= 22)
                continue;
            const int32_t num4x4W = tables::Num_4x4_Blocks_Wide[planeSize];
            const int32_t num4x4H = tables::Num_4x4_Blocks_High[planeSize];
            // Shifting before multiplying rounds down to the start of a shared chroma unit: column
            // 5 with subX = 1 gives (5 >> 1) * 4 = 8, the same place as column 4. candCol is
            // likewise rounded from 5 to 4, so the scan starts at the first block sharing the
            // unit.
            const int32_t baseX = (block.MiCol >> subX) * 4;
            const int32_t baseY = (block.MiRow >> subY) * 4;
            int32_t candRow = (block.MiRow >> subY) << subY;
            int32_t candCol = (block.MiCol >> subX) << subX;
            // Inter-intra: the intra part goes into the target first, and BlendMasked later reads
            // it back from there as one side of the blend. It has to precede PredictInter.
            if (block.RefFrame[1] == 0)
            {
                static constexpr uint32_t modes[4] = {DC_PRED, V_PRED, H_PRED, SMOOTH_PRED};
                const int32_t row = ((block.MiRow & sbMask) >> subY);
                const int32_t col = ((block.MiCol & sbMask) >> subX);
                const uint8_t* map = context.decoded[plane];
                // The map is 34 by 34 with a border, so row or column -1, just outside the
                // superblock, lands on index 0. It is asked here for the units above right and
                // below left of the block.
                auto entry = [&](int32_t r, int32_t c) {
                    return map[std::clamp(r + 1, 0, 33) * 34 + std::clamp(c + 1, 0, 33)] != 0;
                };
                PredictIntra(context, block, uint32_t(plane), baseX, baseY,
                             plane == 0 ? context.AvailL : context.AvailLChroma,
                             plane == 0 ? context.AvailU : context.AvailUChroma, entry(row - 1, col + num4x4W),
                             entry(row + num4x4H, col - 1), modes[block.interintra_mode & 3],
                             uint32_t(tables::Mi_Width_Log2[planeSize] + 2),
                             uint32_t(tables::Mi_Height_Log2[planeSize] + 2));
            }
            // The block's own size after subsampling, which may be smaller than the plane's: a 4x4
            // block in 4:2:0 gives units of 2x2, while its chroma covers 4x4.
            int32_t predW = BlockWidth(size) >> subX;
            int32_t predH = BlockHeight(size) >> subY;
            bool someUseIntra = block.use_intrabc != 0;
            // Units that the block covers itself are this inter block's; only
            // a small block's chroma, which spans its neighbours' units too,
            // has others to look at.
            const bool ownUnitsOnly = candRow >= block.MiRow && candCol >= block.MiCol &&
                                      candRow + (num4x4H << subY) <= block.MiRow + tables::Num_4x4_Blocks_High[size] &&
                                      candCol + (num4x4W << subX) <= block.MiCol + tables::Num_4x4_Blocks_Wide[size];
            // One intra block among those sharing the chroma is enough to stop: the break leaves
            // the inner loop and the condition the outer one.
            for (int32_t r = 0; r < (num4x4H << subY) && !someUseIntra && !ownUnitsOnly; ++r)
                for (int32_t c = 0; c < (num4x4W << subX); ++c)
                {
                    const BlockInfo* b = context.BlockAt(candRow + r, candCol + c);
                    if (b != nullptr && b->RefFrame[0] == 0)
                    {
                        someUseIntra = true;
                        break;
                    }
                }
            if (someUseIntra)
            {
                // An intra neighbour has no motion to borrow, so the whole chroma area becomes one
                // unit that uses this block's own vector. Block copy always takes this path.
                predW = num4x4W * 4;
                predH = num4x4H * 4;
                candRow = block.MiRow;
                candCol = block.MiCol;
            }
            // A step of 0 would keep the loops below from ending.
            predW = std::max(predW, 1);
            predH = std::max(predH, 1);
            // r and c count units and also choose the candidate block. For that 4x4 block in
            // 4:2:0, four 2x2 calls take the motion of the four luma blocks; larger blocks usually
            // make one call.
            int32_t r = 0;
            for (int32_t y = 0; y < num4x4H * 4; y += predH, ++r)
            {
                int32_t c = 0;
                for (int32_t x = 0; x < num4x4W * 4; x += predW, ++c)
                    PredictInter(context, block, uint32_t(plane), baseX + x, baseY + y, predW, predH, candRow + r,
                                 candCol + c);
            }
        }
    }

    void PredictInter(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t x, int32_t y,
                      int32_t w, int32_t h, int32_t candRow, int32_t candCol)
    {
        using namespace inter_detail;
        // The candidate supplies references and vectors, while modes, masks and compound type come
        // from block. They differ for chroma units that belong to a neighbour.
        const BlockInfo* found = context.BlockAt(candRow, candCol);
        const BlockInfo& candidate = found != nullptr ? *found : block;
        const bool isCompound = candidate.RefFrame[1] > 0;
        const FrameHeader& header = *context.header;
        const int32_t bitDepth = context.BitDepth;
        const int32_t maxValue = (1 << bitDepth) - 1;
        // These shifts must be set before the predictions are made, as later stages rely on them
        // through the context. What remains of 14 bits goes to InterPostRound: 14 - 3 - 11 = 0 for
        // a single prediction, 14 - 3 - 7 = 4 for a compound one.
        context.InterRound0 = 3;
        context.InterRound1 = isCompound ? 7 : 11;
        if (bitDepth == 12)
        {
            // At 12 bits the first shift takes two bits more. A single prediction gives them back
            // in the second shift, so its post shift stays 0; a compound one is left with 14 - 5 -
            // 7 = 2.
            context.InterRound0 += 2;
            if (!isCompound)
                context.InterRound1 -= 2;
        }
        context.InterPostRound = 14 - context.InterRound0 - context.InterRound1;
        const bool globalMode = block.YMode == GLOBALMV || block.YMode == GLOBAL_GLOBALMV;

        for (int32_t list = 0; list < (isCompound ? 2 : 1); ++list)
        {
            const int32_t refFrame = candidate.RefFrame[list];
            int32_t* prediction = context.predictions[list].get();
            const ReferenceChoice reference = ChooseReference(context, block, refFrame);
            bool globalValid = false;
            Shear shear;
            const int32_t* globalModel = nullptr;
            if (globalMode && refFrame >= 1 && refFrame <= 7 && header.GmType[refFrame] > GmTranslation)
            {
                globalModel = header.gm_params[refFrame];
                globalValid = SetupShear(globalModel, shear);
            }
            const Scaling scaling = ScaleMotion(context, plane, reference.scaleWidth, reference.scaleHeight, x, y,
                                                candidate.Mv[list]);
            const int32_t* warpModel = nullptr;
            // Warping works in 8x8 pieces, so smaller units, such as the 4:2:0 chroma of an 8x8
            // block, are interpolated. The local model wins over the global one, which is also
            // given up when the reference is scaled.
            if (w >= 8 && h >= 8 && !header.force_integer_mv)
            {
                if (block.motion_mode == 2 && block.LocalValid)
                    warpModel = block.LocalWarpParams;
                else if (globalValid && !scaling.scaled)
                    warpModel = globalModel;
            }
            // shear may still hold the global model's values, so it is set up again for the chosen
            // model. If that fails, the unit falls back to plain interpolation.
            if (warpModel != nullptr && SetupShear(warpModel, shear))
            {
                for (int32_t i8 = 0; i8 <= (h - 1) >> 3; ++i8)
                    for (int32_t j8 = 0; j8 <= (w - 1) >> 3; ++j8)
                        WarpBlock(context, warpModel, shear, plane, reference.clamped, x, y, i8, j8, w, h,
                                  prediction);
            }
            else
                InterpolateBlock(context, plane, reference.clamped, scaling.startX, scaling.startY, scaling.xStep,
                                 scaling.yStep, w, h, candidate, prediction);
        }

        const uint32_t compoundType = block.compound_type;
        uint8_t* mask = context.mask.get();
        // Built at luma resolution only; BlendMasked averages it down for subsampled chroma.
        // Without a wedge mask, 32 of 64 weighs both sides equally.
        if (compoundType == COMPOUND_WEDGE && plane == 0)
        {
            const uint8_t* wedge = WedgeMask(block.MiSize, block.wedge_sign, block.wedge_index);
            for (int32_t i = 0; i < h; ++i)
                for (int32_t j = 0; j < w; ++j)
                    mask[i * MaskStride + j] = wedge != nullptr ? wedge[i * w + j] : 32;
        }
        else if (compoundType == COMPOUND_INTRA)
        {
            // Stretches the block over the 128-entry weight table: a 32x16 unit has a scale of 4,
            // and its last column reads entry 124. This mask is rebuilt for each plane at its own
            // size, so BlendMasked reads it directly.
            const int32_t scale = 128 / std::max(w, h);
            for (int32_t i = 0; i < h; ++i)
                for (int32_t j = 0; j < w; ++j)
                {
                    uint8_t m = 32;
                    switch (block.interintra_mode)
                    {
                    // The weight follows the intra direction: by row for vertical, by column for
                    // horizontal, by the nearer edge for smooth, and a flat 32 for DC.
                    case 1: m = tables::Ii_Weights_1d[i * scale]; break;
                    case 2: m = tables::Ii_Weights_1d[j * scale]; break;
                    case 3: m = tables::Ii_Weights_1d[std::min(i, j) * scale]; break;
                    default: break;
                    }
                    mask[i * MaskStride + j] = m;
                }
        }
        else if (compoundType == COMPOUND_DIFFWTD && plane == 0)
        {
            const int32_t* p0 = context.predictions[0].get();
            const int32_t* p1 = context.predictions[1].get();
            // Brings the difference to an 8-bit scale, so the mask does not depend on bit depth.
            // At 8 bits the shift is 4: a raw difference of 1600 becomes 100, and m is 38 + 6 =
            // 44, or 20 when mask_type swaps the sides.
            const int32_t shift = bitDepth - 8 + context.InterPostRound;
            for (int32_t i = 0; i < h; ++i)
                for (int32_t j = 0; j < w; ++j)
                {
                    const int32_t diff = Round2(std::abs(p0[i * w + j] - p1[i * w + j]), shift);
                    const int32_t m = std::clamp(38 + diff / 16, 0, 64);
                    mask[i * MaskStride + j] = uint8_t(block.mask_type ? 64 - m : m);
                }
        }
        if (compoundType == COMPOUND_DISTANCE)
            ComputeDistanceWeights(context, candidate);

        const bool isInterIntra = block.is_inter && block.RefFrame[1] == 0;
        const int64_t stride = context.target.stride[plane];
        // Samples past the plane are not kept.
        const int32_t visibleW = std::min(w, context.target.width[plane] - x);
        const int32_t visibleH = std::min(h, context.target.height[plane] - y);
        uint16_t* const origin = context.target.samples[plane] + int64_t(y) * stride + x;
        const int32_t* p0 = context.predictions[0].get();
        const int32_t* p1 = context.predictions[1].get();
        const int32_t post = context.InterPostRound;
        // A unit wholly outside the plane has nothing to write, and the empty branch keeps it away
        // from all the writers.
        if (visibleW <= 0 || visibleH <= 0)
        {
        }
        else if (!isCompound && !isInterIntra)
            WritePrediction(origin, stride, p0, nullptr, w, 0, visibleH, visibleW, maxValue);
        else if (compoundType == COMPOUND_AVERAGE)
            WritePrediction(origin, stride, p0, p1, w, 1 + post, visibleH, visibleW, maxValue);
        else if (compoundType == COMPOUND_DISTANCE)
        {
            // The weights add 4 bits on top of the post shift, and both are removed in a single
            // rounding.
            for (int32_t i = 0; i < visibleH; ++i)
                for (int32_t j = 0; j < visibleW; ++j)
                    origin[int64_t(i) * stride + j] = Clip(
                        Round2(context.FwdWeight * p0[i * w + j] + context.BckWeight * p1[i * w + j], 4 + post),
                        maxValue);
        }
        else
            BlendMasked(context, block, plane, x, y, w, h);

        // Comes after the writes because it reads the finished samples back and blends into them.
        if (block.motion_mode == 1)
            ApplyOverlappedPrediction(context, block, plane, w, h);
    }

    void BlendMasked(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t x, int32_t y,
                     int32_t w, int32_t h) noexcept
    {
        using namespace inter_detail;
        const int32_t subX = plane ? context.subsamplingX : 0;
        const int32_t subY = plane ? context.subsamplingY : 0;
        const int32_t maxValue = (1 << context.BitDepth) - 1;
        const uint8_t* mask = context.mask.get();
        const int32_t* p0 = context.predictions[0].get();
        const int32_t* p1 = context.predictions[1].get();
        const int32_t post = context.InterPostRound;
        const int64_t stride = context.target.stride[plane];
        uint16_t* const origin = context.target.samples[plane] + int64_t(y) * stride + x;
        const bool isInterIntra = block.is_inter && block.RefFrame[1] == 0;
        // The mask matches the plane when nothing is subsampled, or when it is the smooth
        // inter-intra mask made for this plane. Otherwise two or four luma entries are averaged
        // for each chroma sample.
        const bool direct = (!subX && !subY) || (block.interintra && !block.wedge_interintra);
        const int32_t visibleW = std::min(w, context.target.width[plane] - x);
        const int32_t visibleH = std::min(h, context.target.height[plane] - y);
        for (int32_t i = 0; i < visibleH; ++i)
            for (int32_t j = 0; j < visibleW; ++j)
            {
                int32_t m;
                if (direct)
                    m = mask[i * MaskStride + j];
                else if (subX && !subY)
                    m = Round2(mask[i * MaskStride + 2 * j] + mask[i * MaskStride + 2 * j + 1], 1);
                else
                    m = Round2(mask[2 * i * MaskStride + 2 * j] + mask[2 * i * MaskStride + 2 * j + 1] +
                                   mask[(2 * i + 1) * MaskStride + 2 * j] + mask[(2 * i + 1) * MaskStride + 2 * j + 1],
                               2);
                // A reference, because for inter-intra the target still holds the intra sample
                // that is about to be blended.
                uint16_t& out = origin[int64_t(i) * stride + j];
                if (isInterIntra)
                {
                    // The inter side is rounded and clamped to a sample first, to match the intra
                    // one. With m = 48, an intra 100 and an inter 60 give (4800 + 960 + 32) >> 6 =
                    // 90. In the compound case both sides keep their extra precision, and 6 + post
                    // removes it in one step.
                    const int32_t pred0 = std::clamp(Round2(p0[i * w + j], post), 0, maxValue);
                    out = uint16_t(Round2(m * out + (64 - m) * pred0, 6));
                }
                else
                    out = Clip(Round2(m * p0[i * w + j] + (64 - m) * p1[i * w + j], 6 + post), maxValue);
            }
    }

    // Blends in predictions made with the motion of the neighbours above, then of those to the
    // left. Where the two areas cross, the left pass works on what the first has already blended,
    // so their order affects the result.
    void ApplyOverlappedPrediction(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t w,
                                   int32_t h)
    {
        using namespace inter_detail;
        const uint32_t size = block.MiSize < 22 ? block.MiSize : 0;
        const int32_t subX = plane ? context.subsamplingX : 0;
        const int32_t subY = plane ? context.subsamplingY : 0;
        auto maskOf = [](int32_t length) -> const uint8_t* {
            switch (length)
            {
            case 2: return tables::Obmc_Mask_2;
            case 4: return tables::Obmc_Mask_4;
            case 8: return tables::Obmc_Mask_8;
            case 16: return tables::Obmc_Mask_16;
            default: return tables::Obmc_Mask_32;
            }
        };
        if (context.AvailU && PlaneResidualSize(size, subX, subY) >= BLOCK_8X8)
        {
            const int32_t w4 = tables::Num_4x4_Blocks_Wide[size];
            // Wider blocks may use more neighbours, up to four: an 8-wide block takes one, a
            // 16-wide one two.
            const int32_t limit = std::min<int32_t>(4, tables::Mi_Width_Log2[size]);
            const int32_t end = std::min(context.MiCols, block.MiCol + w4);
            int32_t count = 0;
            for (int32_t x4 = block.MiCol; count < limit && x4 < end;)
            {
                // The odd column picks the right one of a pair of 4-wide neighbours; the step
                // below is at least 2 units, so such a pair counts as one neighbour.
                const BlockInfo* neighbour = context.BlockAt(block.MiRow - 1, x4 | 1);
                if (neighbour == nullptr)
                    break;
                const int32_t step4 =
                    std::clamp<int32_t>(tables::Num_4x4_Blocks_Wide[neighbour->MiSize < 22 ? neighbour->MiSize : 0], 2,
                                        16);
                // Intra neighbours have no motion to offer. They are stepped over without using up
                // the limit.
                if (neighbour->RefFrame[0] > 0)
                {
                    ++count;
                    const int32_t predW = std::min(w, (step4 * 4) >> subX);
                    // The blend reaches halfway into the block, at most 32 luma rows. For a 16x16
                    // block, 4:2:0 chroma has h = 8 and gets 4 rows with the mask of length 4.
                    const int32_t predH = std::min(h >> 1, 32 >> subY);
                    PredictOverlap(context, *neighbour, plane, x4, block.MiRow, predW, predH, 0, maskOf(predH));
                }
                x4 += step4;
            }
        }
        // The left pass has no size condition: the chroma of small blocks
        // blends with the left neighbour only.
        if (context.AvailL)
        {
            const int32_t h4 = tables::Num_4x4_Blocks_High[size];
            const int32_t limit = std::min<int32_t>(4, tables::Mi_Height_Log2[size]);
            const int32_t end = std::min(context.MiRows, block.MiRow + h4);
            int32_t count = 0;
            for (int32_t y4 = block.MiRow; count < limit && y4 < end;)
            {
                // The same walk down the left edge with the axes swapped: the odd row picks the
                // lower one of a pair, and the width is now what the half limits.
                const BlockInfo* neighbour = context.BlockAt(y4 | 1, block.MiCol - 1);
                if (neighbour == nullptr)
                    break;
                const int32_t step4 =
                    std::clamp<int32_t>(tables::Num_4x4_Blocks_High[neighbour->MiSize < 22 ? neighbour->MiSize : 0], 2,
                                        16);
                if (neighbour->RefFrame[0] > 0)
                {
                    ++count;
                    const int32_t predW = std::min(w >> 1, 32 >> subX);
                    const int32_t predH = std::min(h, (step4 * 4) >> subY);
                    PredictOverlap(context, *neighbour, plane, block.MiCol, y4, predW, predH, 1, maskOf(predW));
                }
                y4 += step4;
            }
        }
    }

    // Predicts the strip with the neighbour's first vector and reference but at this block's
    // position, then blends it into the target.
    void PredictOverlap(TileReconstructor& context, const BlockInfo& neighbour, uint32_t plane, int32_t col4,
                        int32_t row4, int32_t predW, int32_t predH, uint32_t pass, const uint8_t* mask)
    {
        using namespace inter_detail;
        // The product is taken in 64 bits so that it cannot overflow. The calls above ask for at
        // most 64 by 32 or 32 by 64, well under the bound.
        if (predW <= 0 || predH <= 0 || int64_t(predW) * predH > 4096)
            return;
        const int32_t subX = plane ? context.subsamplingX : 0;
        const int32_t subY = plane ? context.subsamplingY : 0;
        const int32_t predX = (col4 * 4) >> subX;
        const int32_t predY = (row4 * 4) >> subY;
        const ReferenceChoice reference = ChooseReference(context, BlockInfo{}, neighbour.RefFrame[0]);
        const Scaling scaling =
            ScaleMotion(context, plane, reference.scaleWidth, reference.scaleHeight, predX, predY, neighbour.Mv[0]);
        int32_t* prediction = context.overlapPrediction.get();
        // Uses the rounding shifts that PredictInter left in the context. For a single prediction
        // the post shift is 0, so the values below need a clamp but no further shift.
        InterpolateBlock(context, plane, reference.clamped, scaling.startX, scaling.startY, scaling.xStep,
                         scaling.yStep, predW, predH, neighbour, prediction);
        const int32_t maxValue = (1 << context.BitDepth) - 1;
        const int64_t stride = context.target.stride[plane];
        const int32_t visibleW = std::min(predW, context.target.width[plane] - predX);
        const int32_t visibleH = std::min(predH, context.target.height[plane] - predY);
        for (int32_t i = 0; i < visibleH; ++i)
        {
            uint16_t* out = context.target.samples[plane] + int64_t(predY + i) * stride + predX;
            for (int32_t j = 0; j < visibleW; ++j)
            {
                // The mask follows the distance from the shared edge: by row below an upper
                // neighbour, by column beside a left one.
                const int32_t m = pass == 0 ? mask[i] : mask[j];
                const int32_t obmc = std::clamp(prediction[i * predW + j], 0, maxValue);
                // m weighs the sample already written, and the neighbour's prediction gets the
                // rest. With m = 56, a written 80 and a predicted 40 give (4480 + 320 + 32) >> 6 =
                // 75.
                out[j] = uint16_t(Round2(m * out[j] + (64 - m) * obmc, 6));
            }
        }
    }
}
