// The AV1 constrained directional enhancement filter: the direction
// search against the format's process on random and directional blocks,
// and whole frames against a plain evaluation of the CDEF process with
// its availability rule at the frame's edges, for 8 and 10 bits, both
// kernel paths, every 64x64 index including none, skipped areas, and the
// strength combinations the header can give.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Cdef.h"
#include "vyr/video/av1/Tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace av1_cdef_tests
{
namespace
{
    using namespace vyr::video::av1;

    using vyr::video::av1::test::KernelChoice;

    // Values of 1 or less skip the loop and give 0, so 0 needs no guard here; 40 gives 5 and 64
    // gives 6.
    int FloorLog2(int v)
    {
        int r = 0;
        while (v > 1)
        {
            v >>= 1;
            ++r;
        }
        return r;
    }

    // ---- The plain CDEF process over whole planes.

    struct PlainCdef
    {
        int BitDepth, MiRows, MiCols, subsampling_x, subsampling_y, NumPlanes, CdefDamping;
        // Borrowed pointers to the strength tables, indexed by the block's 64x64 index from 0 to
        // 7. The arrays they point at must outlive Run.
        const uint8_t *yPri, *ySec, *uvPri, *uvSec;
        // CurrFrame is the input and stays as it was; results go to CdefFrame. Keeping them apart
        // means a filtered block is never read as a neighbour by a later one.
        std::vector<std::vector<int>> CurrFrame, CdefFrame;
        std::vector<int> width; // plane widths (rows of CurrFrame)
        // One flag per 4x4 unit, in rows of MiCols entries.
        std::vector<uint8_t> skips;
        // Signed, so that a stored byte of 255 reads as -1, the value on which Block leaves the
        // area alone.
        std::vector<int8_t> cdefIdx; // per 64x64
        int idxStride;
        // Second result of GetAt, overwritten by each call. Read it before the next GetAt call, or
        // it speaks for another sample.
        bool CdefAvailable = false;

        // Has no bounds check: y and x must lie in the plane. GetAt tests the position before it
        // comes here.
        int& Curr(int plane, int y, int x) { return CurrFrame[plane][size_t(y) * width[plane] + x]; }

        // Sums the 8x8 luma block along the lines of eight directions and squares the sums.
        // Samples that are alike along a line add up instead of cancelling, so the direction that
        // follows the pattern gets the highest cost. Reads only BitDepth, width and CurrFrame,
        // which is why the direction test can leave the other fields at zero.
        void Direction(int r, int c, int& yDir, int& var)
        {
            // The two full diagonals need 15 lines (i + j runs from 0 to 14). The half-slope
            // directions use 11 of them, and rows (2) and columns (6) use 8.
            int cost[8] = {}, partial[8][15] = {};
            int bestCost = 0;
            yDir = 0;
            const int x0 = c << 2, y0 = r << 2;
            for (int i = 0; i < 8; i++)
                for (int j = 0; j < 8; j++)
                {
                    // Brings both bit depths to the 8-bit range and centres it, so x lies in
                    // -128..127 and a 10-bit block is judged on the same scale as an 8-bit one.
                    const int x = (Curr(0, y0 + i, x0 + j) >> (BitDepth - 8)) - 128;
                    partial[0][i + j] += x;
                    partial[1][i + j / 2] += x;
                    partial[2][i] += x;
                    // The added constants 3 and 7 keep the index from going negative: here i = 0,
                    // j = 7 gives 3 + 0 - 3 = 0 and i = 7, j = 0 gives 10.
                    partial[3][3 + i - j / 2] += x;
                    partial[4][7 + i - j] += x;
                    partial[5][3 - i / 2 + j] += x;
                    partial[6][j] += x;
                    partial[7][i / 2 + j] += x;
                }
            const uint16_t* Div_Table = tables::Div_Table;
            for (int i = 0; i < 8; i++)
            {
                cost[2] += partial[2][i] * partial[2][i];
                cost[6] += partial[6][i] * partial[6][i];
            }
            // All rows and columns hold eight samples, so one weight, taken after summing, serves
            // them all.
            cost[2] *= Div_Table[8];
            cost[6] *= Div_Table[8];
            for (int i = 0; i < 7; i++)
            {
                // Diagonal i and its mirror 14 - i both hold i + 1 samples, and the table is
                // indexed by that count. This keeps short corner lines comparable with the full
                // one of eight samples, which is added on its own after the loop.
                cost[0] += (partial[0][i] * partial[0][i] + partial[0][14 - i] * partial[0][14 - i]) * Div_Table[i + 1];
                cost[4] += (partial[4][i] * partial[4][i] + partial[4][14 - i] * partial[4][14 - i]) * Div_Table[i + 1];
            }
            cost[0] += partial[0][7] * partial[0][7] * Div_Table[8];
            cost[4] += partial[4][7] * partial[4][7] * Div_Table[8];
            for (int i = 1; i < 8; i += 2)
            {
                for (int j = 0; j < 4 + 1; j++)
                    cost[i] += partial[i][3 + j] * partial[i][3 + j];
                // Has to come before the short lines are added, since those bring their own
                // weights and must not be scaled again.
                cost[i] *= Div_Table[8];
                for (int j = 0; j < 4 - 1; j++)
                    cost[i] += (partial[i][j] * partial[i][j] + partial[i][10 - j] * partial[i][10 - j]) *
                               Div_Table[2 * j + 2];
            }
            // The strict comparison keeps the lowest direction on a tie, and a block whose costs
            // are all 0 stays at direction 0.
            for (int i = 0; i < 8; i++)
                if (cost[i] > bestCost)
                {
                    bestCost = cost[i];
                    yDir = i;
                }
            // Four steps away is the perpendicular direction, wrapped by the mask: 6 is compared
            // with 2. The difference can't be negative, because bestCost is the maximum.
            var = (bestCost - cost[(yDir + 4) & 7]) >> 10;
        }

        // Limits how far one tap may pull the sample: small differences pass whole, larger ones
        // fade to nothing. With threshold 8 and damping 5 the shift is 5 - 3 = 2, so a difference
        // of 2 gives 2, -10 gives -(8 - 2) = -6, and 40 gives 8 - 10, clamped to 0.
        static int Constrain(int diff, int threshold, int damping)
        {
            if (!threshold)
                return 0;
            // The lower bound matters for chroma: damping 2 with threshold 15 would give 2 - 3 =
            // -1, and a shift by a negative count is undefined.
            const int dampingAdj = std::max(0, damping - FloorLog2(threshold));
            const int sign = (diff < 0) ? -1 : 1;
            return sign * std::clamp(threshold - (std::abs(diff) >> dampingAdj), 0, std::abs(diff));
        }

        // Fetches the tap at distance k on one side (sign) of sample (i, j), along direction dir.
        // A return of 0 may be a real sample or a missing one; only CdefAvailable tells them
        // apart.
        int GetAt(int plane, int x0, int y0, int i, int j, int dir, int k, int sign, int subX, int subY)
        {
            const int y = y0 + i + sign * tables::Cdef_Directions[dir][k][0];
            const int x = x0 + j + sign * tables::Cdef_Directions[dir][k][1];
            // Converts back to luma 4x4 units, because the limits are given in those. The right
            // shift rounds down, so y = -1 gives row -1 and is rejected; a division would round it
            // to row 0 and let it through.
            const int candidateR = (y << subY) >> 2;
            const int candidateC = (x << subX) >> 2;
            if (candidateC >= 0 && candidateC < MiCols && candidateR >= 0 && candidateR < MiRows)
            {
                CdefAvailable = true;
                return Curr(plane, y, x);
            }
            CdefAvailable = false;
            return 0;
        }

        // Filters one 8x8 luma area, or the chroma area it covers, from CurrFrame into CdefFrame.
        // The strengths and the damping arrive already scaled to the bit depth.
        void Filter(int plane, int r, int c, int priStr, int secStr, int damping, int dir)
        {
            const int coeffShift = BitDepth - 8;
            const int subX = plane > 0 ? subsampling_x : 0, subY = plane > 0 ? subsampling_y : 0;
            // r and c count 4x4 luma units: c = 6 starts at luma x 24, and at x 12 in a plane with
            // halved width, where the block is 4 samples wide.
            const int x0 = (c * 4) >> subX, y0 = (r * 4) >> subY;
            const int w = 8 >> subX, h = 8 >> subY;
            for (int i = 0; i < h; i++)
                for (int j = 0; j < w; j++)
                {
                    int sum = 0;
                    const int x = Curr(plane, y0 + i, x0 + j);
                    // The range starts at the sample itself and grows only by available taps.
                    // Letting in the 0 that GetAt returns for a missing tap would drag min down
                    // and loosen the final clamp.
                    int max = x, min = x;
                    for (int k = 0; k < 2; k++)
                        for (int sign = -1; sign <= 1; sign += 2)
                        {
                            const int p = GetAt(plane, x0, y0, i, j, dir, k, sign, subX, subY);
                            if (CdefAvailable)
                            {
                                // The tap set depends on the lowest bit of the strength at 8-bit
                                // scale, so the depth shift is undone first: at 10 bits 36 >> 2 =
                                // 9, which is odd and picks set 1.
                                sum += tables::Cdef_Pri_Taps[(priStr >> coeffShift) & 1][k] *
                                       Constrain(p - x, priStr, damping);
                                max = std::max(p, max);
                                min = std::min(p, min);
                            }
                            // The secondary taps lie two directions to either side of the primary
                            // one. The mask wraps both ways: 0 - 2 becomes 6 and 7 + 2 becomes 1.
                            for (int dirOff = -2; dirOff <= 2; dirOff += 4)
                            {
                                const int s = GetAt(plane, x0, y0, i, j, (dir + dirOff) & 7, k, sign, subX, subY);
                                if (CdefAvailable)
                                {
                                    sum += tables::Cdef_Sec_Taps[(priStr >> coeffShift) & 1][k] *
                                           Constrain(s - x, secStr, damping);
                                    max = std::max(s, max);
                                    min = std::min(s, min);
                                }
                            }
                        }
                    // Rounds sixteenths to nearest, the same for both signs: a sum of 8 gives 16
                    // >> 4 = 1, and -8 gives (8 - 8 - 1) >> 4 = -1. The clamp then keeps the
                    // result within the samples that took part.
                    CdefFrame[plane][size_t(y0 + i) * width[plane] + x0 + j] =
                        std::clamp(x + ((8 + sum - (sum < 0)) >> 4), min, max);
                }
        }

        // Derives the strengths, directions and damping of one 8x8 area and filters its planes. r
        // and c must be even, and the frame must have an even number of rows and columns, since
        // the units at r + 1 and c + 1 are read.
        void Block(int r, int c, int idx)
        {
            // The copy is the whole frame up front.
            if (idx == -1)
                return;
            const int coeffShift = BitDepth - 8;
            // One unit with a residual is enough to filter the area; it is left alone only when
            // all four units are skipped.
            const bool skip = skips[r * MiCols + c] && skips[(r + 1) * MiCols + c] && skips[r * MiCols + c + 1] &&
                              skips[(r + 1) * MiCols + c + 1];
            if (skip)
                return;
            int yDir, var;
            // Searched even when the luma primary strength is 0, because chroma takes its
            // direction from the same luma search.
            Direction(r, c, yDir, var);
            int priStr = yPri[idx] << coeffShift;
            int secStr = ySec[idx] << coeffShift;
            // Decided before the variance adjusts priStr. A strength that the adjustment brings
            // down to 0 therefore still leaves yDir to steer the secondary taps.
            int dir = (priStr == 0) ? 0 : yDir;
            // Scales the luma primary strength between 4/16 and 16/16. For var 6400, 6400 >> 6 =
            // 100 and varStr is 6, so strength 8 becomes (8 * 10 + 8) >> 4 = 5. A var from 1 to 63
            // leaves a quarter: (8 * 4 + 8) >> 4 = 2.
            const int varStr = (var >> 6) ? std::min(FloorLog2(var >> 6), 12) : 0;
            priStr = (var ? (priStr * (4 + varStr) + 8) >> 4 : 0);
            int damping = CdefDamping + coeffShift;
            Filter(0, r, c, priStr, secStr, damping, dir);
            if (NumPlanes == 1)
                return;
            // Chroma uses its strengths as given, without the variance adjustment, and has one
            // step less damping.
            priStr = uvPri[idx] << coeffShift;
            secStr = uvSec[idx] << coeffShift;
            dir = (priStr == 0) ? 0 : tables::Cdef_Uv_Dir[subsampling_x][subsampling_y][yDir];
            damping = CdefDamping + coeffShift - 1;
            Filter(1, r, c, priStr, secStr, damping, dir);
            Filter(2, r, c, priStr, secStr, damping, dir);
        }

        void Run()
        {
            // The copy gives the areas that Block returns from early their result: they keep their
            // input samples.
            CdefFrame = CurrFrame;
            // Steps over 8x8 areas, two units at a time. A 64x64 area spans 16 units, so r = 18, c
            // = 34 reads row 1, column 2 of the index map.
            for (int r = 0; r < MiRows; r += 2)
                for (int c = 0; c < MiCols; c += 2)
                    Block(r, c, cdefIdx[(r >> 4) * idxStride + (c >> 4)]);
        }
    };

    TEST(Av1Cdef, DirectionSearch)
    {
        KernelChoice restore;
        // The fixed seed makes a failure repeat with the same round number. Adding or removing a
        // draw changes all inputs that follow.
        std::mt19937 random(3);
        PlainCdef plain{};
        plain.width = {8};
        plain.BitDepth = 8;
        for (int round = 0; round < 300; ++round)
        {
            // Depth follows the round modulo 2 and kind the round modulo 3, so each pairing comes
            // up 50 times in the 300 rounds.
            const int bitDepth = round % 2 ? 10 : 8;
            plain.BitDepth = bitDepth;
            uint16_t block[8 * 8];
            // Random blocks, and lines along one of the eight directions.
            const int kind = round % 3;
            const int slope = int(random() % 8);
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j)
                {
                    int v = int(random() % (1u << bitDepth));
                    // Adding 64 keeps the sum positive (its lowest value is 7 * -3 + 64 = 43), so
                    // the division rounds the same way everywhere and the stripes stay even.
                    if (kind > 0)
                        v = ((i * (slope - 3) + j * 2 + 64) / 3 % 2) ? 200 << (bitDepth - 8) : 40 << (bitDepth - 8);
                    block[i * 8 + j] = uint16_t(v);
                }
            plain.CurrFrame = {std::vector<int>(block, block + 64)};
            int yDir, var;
            plain.Direction(0, 0, yDir, var);
            for (bool vector : {true, false})
            {
                vyr::video::SetVectorKernelsEnabled(vector);
                const CdefDirection found = CdefFindDirection(block, 8, bitDepth - 8);
                EXPECT_EQ(found.direction, yDir) << round << (vector ? " vector" : " scalar");
                EXPECT_EQ(found.variance, var) << round << (vector ? " vector" : " scalar");
            }
        }
        // Samples beyond the bit depth (never decoded, but the search must not depend on it):
        // both paths agree.
        uint16_t wild[64];
        // Mixes values near the 16-bit limit with tiny ones: i = 1 gives 64536 and i = 3 gives 3.
        // The plain search is left out here, since the squares of such sums don't fit its int.
        for (int i = 0; i < 64; ++i)
            wild[i] = uint16_t(i % 3 ? 65535 - i * 999 : i);
        vyr::video::SetVectorKernelsEnabled(true);
        const CdefDirection vectorWild = CdefFindDirection(wild, 8, 0);
        vyr::video::SetVectorKernelsEnabled(false);
        const CdefDirection scalarWild = CdefFindDirection(wild, 8, 0);
        EXPECT_EQ(vectorWild.direction, scalarWild.direction);
        EXPECT_EQ(vectorWild.variance, scalarWild.variance);
        // All costs equal (a flat block): direction 0, variance 0.
        uint16_t flat[64];
        std::fill(flat, flat + 64, 77);
        EXPECT_EQ(CdefFindDirection(flat, 8, 0).direction, 0);
        EXPECT_EQ(CdefFindDirection(flat, 8, 0).variance, 0);
        // Vertical stripes: direction 2 (the plain search names it so) with a large variance.
        uint16_t stripes[64];
        for (int i = 0; i < 64; ++i)
            stripes[i] = uint16_t((i % 8) < 4 ? 20 : 220);
        plain.BitDepth = 8;
        plain.CurrFrame = {std::vector<int>(stripes, stripes + 64)};
        int yDir, var;
        plain.Direction(0, 0, yDir, var);
        EXPECT_EQ(CdefFindDirection(stripes, 8, 0).direction, yDir);
        // A variance above 4096 means var >> 6 is at least 64, so such a block would be filtered
        // with at least 10/16 of its primary strength.
        EXPECT_GT(var, 64 << 6);
    }

    // Owns the storage for one round. The frame and source members hold raw pointers into these
    // vectors, so the vectors must not be resized once the pointers are taken.
    struct Frame
    {
        int miRows, miCols;
        std::vector<uint16_t> planes[3], out[3];
        std::vector<BlockInfo> records;
        std::vector<const BlockInfo*> grid;
        std::vector<uint8_t> index;
        CdefFrame frame;
        SamplePlanes source, destination;
    };

    TEST(Av1Cdef, FramesEqualThePlainProcess)
    {
        KernelChoice restore;
        std::mt19937 random(11);
        // Sizes in 4x4 units; the first spans two 64x64 columns and rows.
        const int sizes[][2] = {{20, 36}, {6, 8}, {2, 2}, {10, 4}};
        size_t filtered = 0, samplesSeen = 0;
        for (int bitDepth : {8, 10})
            for (const auto& size : sizes)
                for (int round = 0; round < 6; ++round)
                {
                    Frame f;
                    f.miRows = size[0];
                    f.miCols = size[1];
                    const int numPlanes = round == 5 ? 1 : 3;
                    CdefFrame& frame = f.frame;
                    frame.BitDepth = bitDepth;
                    frame.NumPlanes = numPlanes;
                    frame.MiRows = f.miRows;
                    frame.MiCols = f.miCols;
                    frame.CdefDamping = 3 + int(random() % 4);
                    // Index 0 all zero, 1 luma secondary only, 2 chroma primary only (the direction is still
                    // searched), 3 to 7 random with secondary strengths 0, 1, 2 or 4.
                    const uint8_t secondaries[4] = {0, 1, 2, 4};
                    for (int i = 0; i < 8; ++i)
                    {
                        frame.cdef_y_pri_strength[i] = uint8_t(random() % 16);
                        frame.cdef_y_sec_strength[i] = secondaries[random() % 4];
                        frame.cdef_uv_pri_strength[i] = uint8_t(random() % 16);
                        frame.cdef_uv_sec_strength[i] = secondaries[random() % 4];
                    }
                    frame.cdef_y_pri_strength[0] = frame.cdef_y_sec_strength[0] = 0;
                    frame.cdef_uv_pri_strength[0] = frame.cdef_uv_sec_strength[0] = 0;
                    frame.cdef_y_pri_strength[1] = 0;
                    frame.cdef_y_sec_strength[1] = 2;
                    frame.cdef_uv_pri_strength[1] = frame.cdef_uv_sec_strength[1] = 0;
                    frame.cdef_y_pri_strength[2] = frame.cdef_y_sec_strength[2] = 0;
                    frame.cdef_uv_pri_strength[2] = 9;
                    // Rounded up, so that a partly covered 64x64 area has an entry too: 36 columns
                    // give 51 / 16 = 3, and 20 rows give 35 / 16 = 2.
                    const int sbRows = (f.miRows + 15) / 16, sbCols = (f.miCols + 15) / 16;
                    f.index.resize(size_t(sbRows) * sbCols);
                    // About one area in nine gets 255, which the plain process reads as -1.
                    for (uint8_t& v : f.index)
                        v = random() % 9 == 0 ? 255 : uint8_t(random() % 8);
                    frame.cdefIndex = f.index.data();
                    frame.cdefIndexStride = sbCols;
                    // One record per 4x4 unit lets skip differ inside an 8x8 area. Each unit is
                    // skipped with a chance of a third, so about one area in 81 has all four
                    // skipped.
                    f.records.resize(size_t(f.miRows) * f.miCols);
                    f.grid.resize(f.records.size());
                    std::vector<uint8_t> skips(f.records.size());
                    for (size_t k = 0; k < f.records.size(); ++k)
                    {
                        f.records[k] = BlockInfo{};
                        f.records[k].skip = random() % 3 == 0;
                        skips[k] = f.records[k].skip;
                        f.grid[k] = &f.records[k];
                    }
                    frame.blocks = f.grid.data();

                    PlainCdef plain{};
                    plain.BitDepth = bitDepth;
                    plain.MiRows = f.miRows;
                    plain.MiCols = f.miCols;
                    plain.subsampling_x = plain.subsampling_y = 1;
                    plain.NumPlanes = numPlanes;
                    plain.CdefDamping = frame.CdefDamping;
                    plain.yPri = frame.cdef_y_pri_strength;
                    plain.ySec = frame.cdef_y_sec_strength;
                    plain.uvPri = frame.cdef_uv_pri_strength;
                    plain.uvSec = frame.cdef_uv_sec_strength;
                    plain.skips = skips;
                    plain.idxStride = sbCols;
                    for (uint8_t v : f.index)
                        plain.cdefIdx.push_back(int8_t(v));
                    // Smooth content with noise, so that the constraint both passes and cuts differences.
                    for (int p = 0; p < numPlanes; ++p)
                    {
                        const int w = (f.miCols * 4) >> (p ? 1 : 0), h = (f.miRows * 4) >> (p ? 1 : 0);
                        f.planes[p].resize(size_t(w) * h);
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                            {
                                // Peaks at 100 + 39 + 11 = 150, or 603 at 10 bits with the extra
                                // noise, so the cap at the largest sample value isn't reached.
                                const int base = 100 + ((x * 3 + y * (round + 1)) % 40) + int(random() % 12);
                                f.planes[p][size_t(y) * w + x] = uint16_t(
                                    std::min((base << (bitDepth - 8)) + int(random() % 4), (1 << bitDepth) - 1));
                            }
                        plain.width.push_back(w);
                        plain.CurrFrame.emplace_back(f.planes[p].begin(), f.planes[p].end());
                        f.source.samples[p] = f.planes[p].data();
                        f.source.stride[p] = w;
                        f.source.width[p] = w;
                        f.source.height[p] = h;
                    }
                    plain.Run();
                    for (int p = 0; p < numPlanes; ++p)
                        for (size_t k = 0; k < f.planes[p].size(); ++k, ++samplesSeen)
                            filtered += plain.CdefFrame[p][k] != plain.CurrFrame[p][k];
                    for (bool vector : {true, false})
                    {
                        vyr::video::SetVectorKernelsEnabled(vector);
                        // Takes over the strides and sizes of the source; only the sample pointers
                        // are replaced.
                        SamplePlanes destination = f.source;
                        for (int p = 0; p < numPlanes; ++p)
                        {
                            // The fill value 57005 is beyond both bit depths, so a sample that was
                            // never written can't pass for a result.
                            f.out[p].assign(f.planes[p].size(), 0xdead);
                            destination.samples[p] = f.out[p].data();
                        }
                        // In two bands of rows, as the frame task runs them.
                        const int half = (f.miRows / 2) & ~1;
                        // Taps near the seam reach into the other band. They must find unfiltered
                        // samples there, or the result would differ from the plain process.
                        CdefRange(frame, f.source, destination, 0, half);
                        CdefRange(frame, f.source, destination, half, f.miRows);
                        for (int p = 0; p < numPlanes; ++p)
                            for (size_t k = 0; k < f.out[p].size(); ++k)
                                ASSERT_EQ(f.out[p][k], plain.CdefFrame[p][k])
                                    << "plane " << p << " at " << k % plain.width[p] << "," << k / plain.width[p]
                                    << " size " << f.miRows << "x" << f.miCols << " depth " << bitDepth << " round "
                                    << round << (vector ? " vector" : " scalar");
                        // The source is never written.
                        for (int p = 0; p < numPlanes; ++p)
                            for (size_t k = 0; k < f.planes[p].size(); ++k)
                                ASSERT_EQ(f.planes[p][k], plain.CurrFrame[p][k]);
                    }
                }
        // The content is such that the filter changes a good part of the samples.
        EXPECT_GT(filtered * 5, samplesSeen);
    }

    TEST(Av1Cdef, NoIndexAndSkippedAreasStayAsDeblocked)
    {
        Frame f;
        f.miRows = f.miCols = 4;
        std::vector<uint16_t> samples(16 * 16), out(16 * 16, 0);
        std::mt19937 random(1);
        for (uint16_t& s : samples)
            s = uint16_t(random() % 256);
        std::vector<BlockInfo> records(16);
        std::vector<const BlockInfo*> grid(16);
        for (int k = 0; k < 16; ++k)
            grid[k] = &records[k];
        CdefFrame frame;
        frame.NumPlanes = 1;
        frame.MiRows = frame.MiCols = 4;
        frame.cdef_y_pri_strength[0] = 15;
        frame.cdef_y_sec_strength[0] = 4;
        frame.blocks = grid.data();
        // The index map of a 16x16 frame is this one byte. CdefFrame holds its address, so
        // assigning to it later sets up the second run.
        uint8_t index = 255;
        frame.cdefIndex = &index;
        frame.cdefIndexStride = 1;
        SamplePlanes source, destination;
        source.samples[0] = samples.data();
        destination.samples[0] = out.data();
        source.stride[0] = destination.stride[0] = 16;
        source.width[0] = source.height[0] = destination.width[0] = destination.height[0] = 16;
        // The output starts as zeros, so equality shows that unfiltered areas are copied and not
        // merely left out.
        CdefRange(frame, source, destination, 0, 4);
        EXPECT_EQ(out, samples) << "cdef_idx -1";
        // Index 0, with the four units of the top-left 8x8 skipped: only that area stays.
        index = 0;
        // The grid is four units wide, so 0 and 1 lie in its first row and 4 and 5 in its second.
        for (int k : {0, 1, 4, 5})
            records[k].skip = 1;
        // Cleared again, or the copy left by the first run would satisfy the check on the skipped
        // area.
        std::fill(out.begin(), out.end(), 0);
        CdefRange(frame, source, destination, 0, 4);
        bool otherChanged = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                if (x < 8 && y < 8)
                    EXPECT_EQ(out[y * 16 + x], samples[y * 16 + x]);
                else
                    otherChanged = otherChanged || out[y * 16 + x] != samples[y * 16 + x];
            }
        EXPECT_TRUE(otherChanged);
    }

    TEST(Av1Cdef, FrameFromTheHeaders)
    {
        SequenceHeader sequence;
        sequence.BitDepth = 10;
        FrameHeader header;
        header.MiCols = 12;
        header.MiRows = 8;
        header.CdefDamping = 5;
        header.cdef_y_pri_strength[3] = 15;
        header.cdef_y_sec_strength[3] = 4;
        header.cdef_uv_pri_strength[7] = 2;
        header.cdef_uv_sec_strength[7] = 1;
        // The strengths sit at different indices with mostly different values, so a mixed-up table
        // or entry shows. The index map comes back null: the caller attaches it, as the frame test
        // does.
        const CdefFrame frame = MakeCdefFrame(sequence, header);
        EXPECT_EQ(frame.BitDepth, 10);
        EXPECT_EQ(frame.NumPlanes, 3);
        EXPECT_EQ(frame.MiCols, 12);
        EXPECT_EQ(frame.MiRows, 8);
        EXPECT_EQ(frame.CdefDamping, 5);
        EXPECT_EQ(frame.cdef_y_pri_strength[3], 15);
        EXPECT_EQ(frame.cdef_y_sec_strength[3], 4);
        EXPECT_EQ(frame.cdef_uv_pri_strength[7], 2);
        EXPECT_EQ(frame.cdef_uv_sec_strength[7], 1);
        EXPECT_EQ(frame.cdefIndex, nullptr);
    }
} // namespace
}
