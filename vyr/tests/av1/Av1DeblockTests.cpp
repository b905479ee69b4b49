// The AV1 deblocking filter: the sample kernel of every filter size and
// plane against a plain evaluation of the format's sample filtering
// process on lines built to reach each mask, both kernel paths, 8 and
// 10 bits; hand-worked narrow-filter cases; the strength derivation
// with its deltas; and the edge rules of a small frame (borders, the
// visible size, skipped inter blocks, a neighbour's strength, levels of
// the chroma planes).

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Deblock.h"
#include "vyr/video/av1/Tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace av1_deblock_tests
{
namespace
{
    using namespace vyr::video::av1;

    using vyr::video::av1::test::KernelChoice;

    // ---- The plain sample filtering process on one line, CurrFrame[y + k dy][x + k dx] = line[8 + k].

    struct PlainLine
    {
        // The samples across the edge. At(-1) is p0, the last one before the edge, and At(0) is
        // q0, the first one after it; k runs from -8 to 7.
        int64_t s[16];
        int BitDepth;
        int64_t& At(int k) { return s[8 + k]; }
        static int64_t Abs(int64_t v) { return v < 0 ? -v : v; }
        // Clamps to the signed range of the bit depth: -128..127 at 8 bits, -512..511 at 10.
        int64_t C4(int64_t v) const
        {
            return std::clamp<int64_t>(v, -(int64_t(1) << (BitDepth - 1)), (int64_t(1) << (BitDepth - 1)) - 1);
        }

        // Filters the line in place. The limits come at 8-bit scale and are shifted up here. The
        // masks first decide whether to filter at all, then whether the sides are flat enough for
        // a longer filter; the narrow filter is the fallback.
        void Filter(int plane, int limit, int blimit, int thresh, int filterSize)
        {
            // Read up front, so the masks and the narrow filter work on the unfiltered samples
            // even after At has been written.
            const int64_t q0 = At(0), q1 = At(1), q2 = At(2), q3 = At(3), q4 = At(4), q5 = At(5), q6 = At(6);
            const int64_t p0 = At(-1), p1 = At(-2), p2 = At(-3), p3 = At(-4), p4 = At(-5), p5 = At(-6), p6 = At(-7);
            int hevMask = 0;
            const int64_t threshBd = int64_t(thresh) << (BitDepth - 8);
            hevMask |= (Abs(p1 - p0) > threshBd);
            hevMask |= (Abs(q1 - q0) > threshBd);
            // The length sets how many samples the masks look at. Chroma sizes above 4 use 6, so
            // p3 and q3 play no part there.
            int filterLen = filterSize == 4 ? 4 : plane != 0 ? 6 : filterSize == 8 ? 8 : 16;
            const int64_t limitBd = int64_t(limit) << (BitDepth - 8);
            const int64_t blimitBd = int64_t(blimit) << (BitDepth - 8);
            // Collects violations: a single difference above its limit sets the mask, and
            // filterMask then stops the filter.
            int mask = 0;
            mask |= (Abs(p1 - p0) > limitBd);
            mask |= (Abs(q1 - q0) > limitBd);
            // Weighs the step at the edge itself. With blimit 34 and flat sides, a step of 12
            // gives 24 + 6 = 30 and passes, while 14 gives 28 + 7 = 35 and is left as a real edge.
            mask |= (Abs(p0 - q0) * 2 + Abs(p1 - q1) / 2 > blimitBd);
            if (filterLen >= 6)
            {
                mask |= (Abs(p2 - p1) > limitBd);
                mask |= (Abs(q2 - q1) > limitBd);
            }
            if (filterLen >= 8)
            {
                mask |= (Abs(p3 - p2) > limitBd);
                mask |= (Abs(q3 - q2) > limitBd);
            }
            const int filterMask = (mask == 0);
            // Flat means within 1 of the sample at the edge at 8 bits, and within 4 at 10 bits.
            const int64_t thresholdBd = int64_t(1) << (BitDepth - 8);
            int flatMask = 0, flatMask2 = 0;
            if (filterSize >= 8)
            {
                mask = 0;
                mask |= (Abs(p1 - p0) > thresholdBd);
                mask |= (Abs(q1 - q0) > thresholdBd);
                mask |= (Abs(p2 - p0) > thresholdBd);
                mask |= (Abs(q2 - q0) > thresholdBd);
                if (filterLen >= 8)
                {
                    mask |= (Abs(p3 - p0) > thresholdBd);
                    mask |= (Abs(q3 - q0) > thresholdBd);
                }
                flatMask = (mask == 0);
            }
            // Looks only at the outer samples 4 to 6. The inner ones are covered by flatMask, and
            // the wide filter is reached only when both masks hold.
            if (filterSize >= 16)
            {
                mask = 0;
                mask |= (Abs(p6 - p0) > thresholdBd);
                mask |= (Abs(q6 - q0) > thresholdBd);
                mask |= (Abs(p5 - p0) > thresholdBd);
                mask |= (Abs(q5 - q0) > thresholdBd);
                mask |= (Abs(p4 - p0) > thresholdBd);
                mask |= (Abs(q4 - q0) > thresholdBd);
                flatMask2 = (mask == 0);
            }
            if (!filterMask)
                return;
            if (filterSize == 4 || !flatMask)
            {
                // Moves the samples to a range centred on 0, where C4 can clamp them; m is added
                // back when they are stored.
                const int64_t m = int64_t(0x80) << (BitDepth - 8);
                const int64_t ps1 = p1 - m, ps0 = p0 - m, qs0 = q0 - m, qs1 = q1 - m;
                // The outer difference counts only with high edge variance. In that case p1 and q1
                // also stay unchanged below.
                int64_t filter = hevMask ? C4(ps1 - qs1) : 0;
                filter = C4(filter + 3 * (qs0 - ps0));
                // The two roundings differ on purpose of the arithmetic: a filter value of 4 gives
                // 8 >> 3 = 1 for q0 but 7 >> 3 = 0 for p0, so the two sides don't both take the
                // rounded-up half.
                const int64_t filter1 = C4(filter + 4) >> 3;
                const int64_t filter2 = C4(filter + 3) >> 3;
                At(0) = C4(qs0 - filter1) + m;
                At(-1) = C4(ps0 + filter2) + m;
                if (!hevMask)
                {
                    // The outer samples move by half the inner correction, rounded up: 3 gives 2.
                    filter = (filter1 + 1) >> 1;
                    At(1) = C4(qs1 - filter) + m;
                    At(-2) = C4(ps1 + filter) + m;
                }
                return;
            }
            const int log2Size = (filterSize == 8 || !flatMask2) ? 3 : 4;
            // n is the number of samples changed on each side: 6 for the wide filter, 3 for luma
            // size 8 and 2 for chroma.
            const int n = log2Size == 4 ? 6 : plane == 0 ? 3 : 2;
            // Doubles the middle taps so that the weights add up to the divisor: luma 7 + 1 = 8,
            // chroma 5 + 3 = 8, wide 13 + 3 = 16. A flat line therefore keeps its value.
            const int n2 = (log2Size == 3 && plane == 0) ? 0 : 1;
            // Results wait here until all sums are done. Writing them straight to the line would
            // feed filtered samples into the next sums.
            int64_t F[16];
            for (int i = -n; i < n; ++i)
            {
                int64_t t = 0;
                for (int j = -n; j <= n; ++j)
                {
                    // Positions past the outermost sample repeat it. For n = 3 the range is -4..3,
                    // that is p3 to q3.
                    const int p = std::clamp(i + j, -(n + 1), n);
                    const int tap = (std::abs(j) <= n2) ? 2 : 1;
                    t += At(p) * tap;
                }
                F[i + 8] = (t + (int64_t(1) << (log2Size - 1))) >> log2Size;
            }
            for (int i = -n; i < n; ++i)
                At(i) = F[i + 8];
        }
    };

    // A line that is smooth (steps of at most `noise`) on each side with a jump at the edge.
    void MakeLine(std::mt19937& random, int bitDepth, int64_t* line)
    {
        // Small noise is needed to reach the flat masks, large noise to fail the limits.
        const int noiseChoices[] = {0, 1, 1, 2, 3, 6, 20};
        // At 10 bits the noise is either scaled with the depth or left at its 8-bit size, which is
        // then well inside the scaled flat threshold. At 8 bits both choices are the same.
        const int noise = noiseChoices[random() % 7] << (bitDepth - 8) >> (random() % 2 ? 0 : bitDepth - 8);
        const int jump = int(random() % 48) - 24;
        const int maxValue = (1 << bitDepth) - 1;
        int64_t base = int64_t(random() % uint32_t(maxValue + 1));
        for (int k = 0; k < 16; ++k)
        {
            const int64_t step = noise ? int64_t(random() % uint32_t(2 * noise + 1)) - noise : 0;
            // The jump is added once, at index 8, which is q0. As base carries on from there, the
            // q side stays at the new level.
            base = std::clamp<int64_t>(base + step + (k == 8 ? jump << (bitDepth - 8) : 0), 0, maxValue);
            line[k] = base;
        }
    }

    // Computes the limits independently of the tested code, for the kernel tests and for
    // PlainFrame. Level 40 with sharpness 5 gives 40 >> 2 = 10, cut to 9 - 5 = 4, and blimit 2 *
    // 42 + 4 = 88. Sharpness must not exceed 7, which keeps the upper bound of the clamp at 2 or
    // more.
    EdgeStrength Strength(int lvl, int sharpness)
    {
        const int shift = sharpness > 4 ? 2 : sharpness > 0 ? 1 : 0;
        EdgeStrength s;
        s.lvl = lvl;
        s.limit = sharpness > 0 ? std::clamp(lvl >> shift, 1, 9 - sharpness) : std::max(1, lvl >> shift);
        s.blimit = 2 * (lvl + 2) + s.limit;
        s.thresh = lvl >> 4;
        return s;
    }

    TEST(Av1Deblock, KernelEqualsThePlainSampleProcess)
    {
        // Filter sizes 4, 8 and 16 on luma (4-, 8- and 13-tap) and 4 and 8 on chroma (6-tap).
        KernelChoice restore;
        std::mt19937 random(7);
        struct Case
        {
            uint32_t plane, filterSize;
        };
        const Case cases[] = {{0, 4}, {0, 8}, {0, 16}, {1, 4}, {1, 8}, {2, 8}};
        int reached[4] = {};
        for (int bitDepth : {8, 10})
            for (const Case& test : cases)
                for (int round = 0; round < 400; ++round)
                {
                    // Starts at level 1, since a level of 0 means that no filter is applied and
                    // the kernel isn't called for it.
                    const EdgeStrength strength = Strength(1 + int(random() % 63), int(random() % 8));
                    // A 16 x 16 patch with a vertical edge at column 8 and a horizontal one at row 8.
                    int64_t lines[4][16];
                    for (auto& line : lines)
                        MakeLine(random, bitDepth, line);
                    std::vector<int64_t> want[4];
                    for (int l = 0; l < 4; ++l)
                    {
                        // The expected lines are computed once and serve both kernel paths and
                        // both passes.
                        PlainLine plain;
                        plain.BitDepth = bitDepth;
                        std::copy(lines[l], lines[l] + 16, plain.s);
                        const std::vector<int64_t> before(plain.s, plain.s + 16);
                        plain.Filter(int(test.plane), strength.limit, strength.blimit, strength.thresh,
                                     int(test.filterSize));
                        want[l].assign(plain.s, plain.s + 16);
                        int changed = 0;
                        // Finds how far from the edge the filter reached, counting both sides from
                        // 1: index 7 (p0) and index 8 (q0) give 1, while 2 and 13 give 6.
                        for (int k = 0; k < 16; ++k)
                            changed = std::max(changed, want[l][k] != before[k] ? std::abs(k - 8) + (k >= 8) : 0);
                        reached[std::min(changed, 7) / 2]++;
                    }
                    for (bool vector : {true, false})
                        for (uint32_t pass : {0u, 1u})
                        {
                            vyr::video::SetVectorKernelsEnabled(vector);
                            // Built anew for each run, because the kernel filters in place.
                            uint16_t patch[16 * 16];
                            // The filler 30583 is above the 10-bit maximum, so a stray read tends
                            // to upset the result and a stray write shows in the check below.
                            for (int a = 0; a < 16; ++a)
                                for (int b = 0; b < 16; ++b)
                                    patch[a * 16 + b] = 0x7777;
                            // Line l crosses the edge along row 4 + l (pass 0) or column 4 + l (pass 1).
                            for (int l = 0; l < 4; ++l)
                                for (int k = 0; k < 16; ++k)
                                {
                                    // The second pass gets the same lines transposed, so one set
                                    // of expected values covers both orientations.
                                    if (pass == 0)
                                        patch[(4 + l) * 16 + k] = uint16_t(lines[l][k]);
                                    else
                                        patch[k * 16 + 4 + l] = uint16_t(lines[l][k]);
                                }
                            // Points at the q0 sample of the first line: row 4, column 8 for the
                            // vertical edge, and row 8, column 4 for the horizontal one.
                            uint16_t* q0 = pass == 0 ? patch + 4 * 16 + 8 : patch + 8 * 16 + 4;
                            FilterEdgeSamples(q0, 16, pass, test.plane, strength, test.filterSize, bitDepth);
                            for (int l = 0; l < 4; ++l)
                                for (int k = 0; k < 16; ++k)
                                {
                                    const uint16_t got = pass == 0 ? patch[(4 + l) * 16 + k] : patch[k * 16 + 4 + l];
                                    ASSERT_EQ(got, want[l][k])
                                        << "plane " << test.plane << " size " << test.filterSize << " depth "
                                        << bitDepth << " round " << round << " line " << l << " tap " << k << " pass "
                                        << pass << (vector ? " vector" : " scalar");
                                }
                            // Nothing outside the four lines is touched.
                            for (int a = 0; a < 16; ++a)
                                for (int b = 0; b < 16; ++b)
                                {
                                    // The filtered lines fill rows 4 to 7 in pass 0 and columns 4
                                    // to 7 in pass 1; the rest must still hold the filler.
                                    const bool inside = pass == 0 ? (a >= 4 && a < 8) : (b >= 4 && b < 8);
                                    if (!inside)
                                    {
                                        ASSERT_EQ(patch[a * 16 + b], 0x7777);
                                    }
                                }
                        }
                }
        // The lines reached every filter: none, narrow (1 or 2 per side), 8-tap (3), wide (6).
        for (int k = 0; k < 4; ++k)
            EXPECT_GT(reached[k], 0) << k;
    }

    TEST(Av1Deblock, NarrowFilterHandWorked)
    {
        // 8-bit, lvl 10, sharpness 0: limit 10, blimit 34, thresh 0.
        struct Case
        {
            int32_t in[4]; // p1 p0 q0 q1
            int32_t out[4];
        };
        const Case cases[] = {
            // A step of 8 with flat sides, no high edge variance: filter = 3 * 8 = 24,
            // filter1 = 28 >> 3 = 3, filter2 = 27 >> 3 = 3, outer (3 + 1) >> 1 = 2.
            {{100, 100, 108, 108}, {102, 103, 105, 106}},
            // High edge variance (|p1 - p0| = 2 > 0): the outer samples stay, and
            // filter = clamp(p1 - q1) + 3 (q0 - p0) = -8 + 3 * 6 = 10; filter1 = 14 >> 3 = 1,
            // filter2 = 13 >> 3 = 1.
            {{98, 100, 106, 106}, {98, 101, 105, 106}},
            // A step too large for blimit: 2 * 20 > 34, nothing changes.
            {{100, 100, 120, 120}, {100, 100, 120, 120}},
        };
        // Limit 10 >> 0 = 10, blimit 2 * 12 + 10 = 34, thresh 10 >> 4 = 0. Checked first, because
        // the hand-worked cases rest on these numbers.
        const EdgeStrength strength = Strength(10, 0);
        EXPECT_EQ(strength.limit, 10);
        EXPECT_EQ(strength.blimit, 34);
        EXPECT_EQ(strength.thresh, 0);
        for (const Case& test : cases)
        {
            // Indexed by tap, then by line, with q0 at tap 8. The four samples p1 p0 q0 q1
            // therefore go to taps 6 to 9.
            int32_t taps[16][4] = {};
            for (int line = 0; line < 4; ++line)
                for (int k = 0; k < 4; ++k)
                    taps[6 + k][line] = test.in[k];
            for (int line = 0; line < 4; ++line)
            {
                // Extends each side flat with its outer sample, in place of the zeros from the
                // initialiser.
                taps[4][line] = taps[5][line] = taps[6][line];
                taps[10][line] = taps[11][line] = taps[9][line];
            }
            // All four lines carry the same samples, so each must give the same result.
            FilterFourLines(taps, 0, strength, 4, 8);
            for (int line = 0; line < 4; ++line)
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(taps[6 + k][line], test.out[k]) << k;
        }
        // 10 bits, the first case scaled by 4 (thresholds scale with it), around 512:
        // filter = 96, filter1 = filter2 = 12, outer (12 + 1) >> 1 = 6.
        int32_t taps[16][4] = {};
        const int32_t in10[8] = {400, 400, 400, 400, 432, 432, 432, 432};
        for (int line = 0; line < 4; ++line)
            for (int k = 0; k < 8; ++k)
                taps[4 + k][line] = in10[k];
        // The inner samples move by 4 times the 8-bit correction, 12 against 3, but the outer ones
        // by 6 and not 8, because the halving now rounds on the finer scale.
        FilterFourLines(taps, 0, strength, 4, 10);
        EXPECT_EQ(taps[6][0], 406);
        EXPECT_EQ(taps[7][0], 412);
        EXPECT_EQ(taps[8][0], 420);
        EXPECT_EQ(taps[9][0], 426);
    }

    // ---- The frame: an 8 x 8 grid of 4x4 units (32 x 32 luma, 16 x 16 chroma).

    struct Fixture
    {
        static constexpr int Units = 8;
        // One record per unit. The grid decides which record a unit uses, so Block can make many
        // units share one.
        std::vector<BlockInfo> records;
        std::vector<const BlockInfo*> grid;
        // Transform sizes per plane, in 4x4 units of that plane. The frame reads these vectors
        // directly, so a test can edit them after construction.
        std::vector<uint8_t> tx[3];
        std::vector<uint16_t> samples[3];
        DeblockFrame frame;
        SamplePlanes planes;

        Fixture()
        {
            records.resize(Units * Units);
            grid.resize(Units * Units);
            frame.BitDepth = 8;
            frame.FrameWidth = frame.FrameHeight = Units * 4;
            frame.MiRows = frame.MiCols = Units;
            frame.loop_filter_level[0] = frame.loop_filter_level[1] = 20;
            // Levels 0 and 1 are luma for pass 0 and pass 1; 2 and 3 are the two chroma planes.
            frame.loop_filter_level[2] = frame.loop_filter_level[3] = 20;
            // Every unit its own 4x4 intra block with 4x4 transforms.
            for (int r = 0; r < Units; ++r)
                for (int c = 0; c < Units; ++c)
                {
                    BlockInfo& b = records[r * Units + c];
                    b = BlockInfo{};
                    b.MiRow = uint16_t(r);
                    b.MiCol = uint16_t(c);
                    b.MiSize = 0;
                    grid[r * Units + c] = &b;
                }
            frame.blocks = grid.data();
            for (int p = 0; p < 3; ++p)
            {
                const int units = p == 0 ? Units : Units / 2;
                const int size = units * 4;
                tx[p].assign(size_t(units) * units, 0);
                frame.txSizes[p] = tx[p].data();
                frame.txSizeStride[p] = units;
                // Alternating columns of 100 and 104: every vertical edge a step of 4.
                samples[p].resize(size_t(size) * size);
                // The step of 4 is small enough to be filtered at level 20 and large enough to
                // show. The narrow filter gives 12, then 16 >> 3 = 2 and 15 >> 3 = 1, so 100 100 |
                // 104 104 becomes 101 101 | 102 103.
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x)
                        samples[p][size_t(y) * size + x] = uint16_t(((x / 4) & 1) ? 104 : 100);
                planes.samples[p] = samples[p].data();
                planes.stride[p] = size;
                planes.width[p] = planes.height[p] = size;
            }
        }

        // A block of MiSize `size` covering units [r, r + h) x [c, c + w).
        void Block(int r, int c, int h, int w, uint8_t size, uint8_t skip, int8_t ref)
        {
            // The top-left unit's record speaks for the block; those of the other covered units
            // are no longer referenced. The mode is set to 14 for an inter block, so that mode and
            // reference agree.
            BlockInfo& b = records[r * Units + c];
            b.MiSize = size;
            b.skip = skip;
            b.RefFrame[0] = ref;
            b.YMode = ref > 0 ? 14 : 0;
            for (int y = r; y < r + h; ++y)
                for (int x = c; x < c + w; ++x)
                    grid[y * Units + x] = &b;
        }

        // Compares with the pattern the constructor wrote, so it has no meaning once a test has
        // put other samples in. Asked at the first sample after an edge, it tells whether that
        // edge was filtered.
        bool Changed(int plane, int x, int y) const
        {
            const int size = plane == 0 ? Units * 4 : Units * 2;
            return samples[plane][size_t(y) * size + x] != (((x / 4) & 1) ? 104 : 100);
        }

        // Runs pass 0 alone over all rows, so only vertical edges are filtered.
        void Run() { DeblockRange(frame, planes, 0, 0, Units); }
    };

    TEST(Av1Deblock, FrameEdgesAndVisibleSize)
    {
        Fixture f;
        // The grid keeps its 8 units, so only the visible width can stop the edges from x 20 on.
        f.frame.FrameWidth = 20; // units 5..7 lie beyond the visible width
        f.Run();
        for (int y = 0; y < 32; ++y)
        {
            // The edge at x 0 has no samples before it to filter with.
            EXPECT_FALSE(f.Changed(0, 0, y)) << "left frame border";
            EXPECT_TRUE(f.Changed(0, 4, y)) << y;
            EXPECT_TRUE(f.Changed(0, 16, y)) << y;
            EXPECT_FALSE(f.Changed(0, 20, y)) << "edge at the visible width";
            EXPECT_FALSE(f.Changed(0, 24, y)) << "beyond the visible width";
        }
        // Chroma edges every 4 chroma samples: 8 (luma x 16) is filtered, 12 (luma 24) is not.
        EXPECT_TRUE(f.Changed(1, 8, 0));
        EXPECT_TRUE(f.Changed(1, 4, 0));
        EXPECT_FALSE(f.Changed(1, 12, 0));
    }

    TEST(Av1Deblock, SkippedInterBlocksKeepTheirInnerTransformEdges)
    {
        Fixture f;
        // A 16x16 block (MiSize 6) at units (0, 0)..(3, 3) with 4x4 transforms; the edge at x 16 is its own.
        for (uint8_t skip : {uint8_t(0), uint8_t(1)})
            for (int8_t ref : {int8_t(0), int8_t(1)})
            {
                Fixture g;
                g.Block(0, 0, 4, 4, 6, skip, ref);
                g.Run();
                // Only a block that is both skipped and inter loses its inner edges; either
                // condition alone keeps them.
                const bool inner = !(skip && ref > 0);
                EXPECT_EQ(g.Changed(0, 4, 0), inner) << int(skip) << " " << int(ref);
                EXPECT_EQ(g.Changed(0, 8, 0), inner);
                // The block's right edge belongs to the next block, which is intra: always filtered.
                EXPECT_TRUE(g.Changed(0, 16, 0));
            }
        (void)f;
    }

    TEST(Av1Deblock, OnlyTransformEdges)
    {
        Fixture f;
        // An 8x8 transform at units 0..1 of every row: no edge at x 4.
        for (int r = 0; r < Fixture::Units; ++r)
            for (int c = 0; c < 2; ++c)
                f.tx[0][r * Fixture::Units + c] = 1;
        f.Run();
        EXPECT_FALSE(f.Changed(0, 4, 0));
        EXPECT_TRUE(f.Changed(0, 8, 0));
    }

    TEST(Av1Deblock, LevelZeroTakesTheNeighboursStrength)
    {
        Fixture f;
        // Segment 1 with its luma vertical level forced to 0 on the units of column 2.
        f.frame.segmentation_enabled = 1;
        f.frame.FeatureEnabled[1][1] = 1;
        // Segmentation feature 1 adjusts the luma level of pass 0: 20 - 63 is clamped to 0. Pass 1
        // has a feature of its own, not enabled here, so its level stays 20.
        f.frame.FeatureData[1][1] = -63;
        for (int r = 0; r < Fixture::Units; ++r)
            f.records[r * Fixture::Units + 2].segment_id = 1;
        EXPECT_EQ(EdgeFilterStrength(f.frame, 0, 2, 0, 0).lvl, 0);
        EXPECT_EQ(EdgeFilterStrength(f.frame, 0, 2, 0, 1).lvl, 20);
        f.Run();
        // The edge at x 8 (unit 2, lvl 0) uses unit 1's strength; x 12 (unit 3) its own.
        EXPECT_TRUE(f.Changed(0, 8, 0));
        EXPECT_TRUE(f.Changed(0, 12, 0));
        // With both at 0 the edge stays.
        Fixture g;
        g.frame.segmentation_enabled = 1;
        g.frame.FeatureEnabled[1][1] = 1;
        g.frame.FeatureData[1][1] = -63;
        // Units 1 and 2 are the two sides of the edge at x 8, so there is no strength left to
        // borrow. Unit 3 has level 20 and needs none.
        for (int r = 0; r < Fixture::Units; ++r)
            for (int c : {1, 2})
                g.records[r * Fixture::Units + c].segment_id = 1;
        g.Run();
        EXPECT_FALSE(g.Changed(0, 8, 0));
        EXPECT_TRUE(g.Changed(0, 12, 0));
    }

    TEST(Av1Deblock, NoLumaLevelsNoFiltering)
    {
        // Both luma levels 0: no plane changes, even with chroma levels and deltas that would
        // give the edges a strength.
        Fixture f;
        f.frame.loop_filter_level[0] = f.frame.loop_filter_level[1] = 0;
        f.frame.loop_filter_delta_enabled = 1;
        f.frame.loop_filter_ref_deltas[0] = 20;
        // The reference delta lifts level 0 to 0 + 20 * 1 = 20, so the derived strength alone
        // would not keep these edges unfiltered. The frame's luma levels must do it.
        EXPECT_GT(EdgeFilterStrength(f.frame, 0, 1, 0, 0).lvl, 0);
        const std::vector<uint16_t> before[3] = {f.samples[0], f.samples[1], f.samples[2]};
        DeblockRange(f.frame, f.planes, 0, 0, Fixture::Units);
        DeblockRange(f.frame, f.planes, 1, 0, Fixture::Units);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(f.samples[p], before[p]) << p;
        // One luma level is enough for the whole frame.
        f.frame.loop_filter_level[1] = 5;
        DeblockRange(f.frame, f.planes, 0, 0, Fixture::Units);
        EXPECT_NE(f.samples[0], before[0]);
        EXPECT_NE(f.samples[1], before[1]);
    }

    TEST(Av1Deblock, ChromaLevelsAndPlaneOrder)
    {
        Fixture f;
        // Entry 2 belongs to plane 1 and entry 3 to plane 2, so only the first chroma plane is
        // switched off.
        f.frame.loop_filter_level[2] = 0;
        f.Run();
        EXPECT_TRUE(f.Changed(0, 4, 0));
        EXPECT_FALSE(f.Changed(1, 4, 0)) << "plane 1 untouched";
        EXPECT_TRUE(f.Changed(2, 4, 0)) << "plane 2 filtered";
    }

    TEST(Av1Deblock, StrengthDerivation)
    {
        Fixture f;
        // The record of unit (0, 0), which the cases rewrite in turn.
        BlockInfo& b = f.records[0];
        struct Case
        {
            uint8_t yMode;
            int8_t ref;
            int8_t deltaLF[4];
            uint8_t multi;
            uint32_t plane, pass;
            int32_t lvl;
        };
        // Four different levels, so that a wrong choice of entry gives a wrong result. Only the
        // second and fourth reach 32, where the deltas start to double.
        f.frame.loop_filter_level[0] = 30;
        f.frame.loop_filter_level[1] = 40;
        f.frame.loop_filter_level[2] = 10;
        f.frame.loop_filter_level[3] = 50;
        f.frame.loop_filter_delta_enabled = 1;
        f.frame.loop_filter_ref_deltas[0] = 1;
        f.frame.loop_filter_ref_deltas[1] = -2;
        f.frame.loop_filter_mode_deltas[0] = 5;
        f.frame.loop_filter_mode_deltas[1] = -7;
        const Case cases[] = {
            // Intra: base + ref_deltas[0] << (base >> 5).
            {0, 0, {0, 0, 0, 0}, 0, 0, 0, 31},
            {0, 0, {0, 0, 0, 0}, 0, 0, 1, 42},
            // GLOBALMV (16) and GLOBAL_GLOBALMV (24) use mode delta 0; NEARESTMV (14) mode delta 1.
            {16, 1, {0, 0, 0, 0}, 0, 0, 0, 33},
            {24, 1, {0, 0, 0, 0}, 0, 0, 0, 33},
            {14, 1, {0, 0, 0, 0}, 0, 0, 0, 21},
            // 40 >> 5 = 1: deltas doubled.
            {14, 1, {0, 0, 0, 0}, 0, 0, 1, 22},
            // delta_lf_multi picks the entry: plane 2 uses entry 3; otherwise entry 0.
            {0, 0, {3, 0, 0, -20}, 1, 2, 0, 31},
            {0, 0, {3, 0, 0, -20}, 0, 2, 0, 55},
            // Clamped to 0..63.
            {0, 0, {63, 0, 0, 0}, 0, 0, 1, 63},
        };
        // The row that expects 55 shows the order of the steps: 50 + 3 = 53 comes first, then 53
        // >> 5 = 1 doubles the reference delta of 1, giving 55.
        for (const Case& test : cases)
        {
            b.YMode = test.yMode;
            b.RefFrame[0] = test.ref;
            std::copy(test.deltaLF, test.deltaLF + 4, b.DeltaLF);
            f.frame.delta_lf_multi = test.multi;
            EXPECT_EQ(EdgeFilterStrength(f.frame, 0, 0, test.plane, test.pass).lvl, test.lvl)
                << int(test.yMode) << " plane " << test.plane << " pass " << test.pass;
        }
        // Sharpness: limits from the shifted level.
        f.frame.loop_filter_delta_enabled = 0;
        // The last case left a delta of 63 here, which would hide the level set next.
        b.DeltaLF[0] = 0;
        f.frame.loop_filter_level[0] = 40;
        // Pairs of limit and blimit for level 40. Sharpness 0 keeps limit 40 and blimit 2 * 42 +
        // 40 = 124; sharpness 1 halves 40 to 20 and cuts that to 9 - 1 = 8, which gives 92.
        const int32_t want[8][2] = {{40, 124}, {8, 92}, {7, 91}, {6, 90}, {5, 89}, {4, 88}, {3, 87}, {2, 86}};
        for (int sharpness = 0; sharpness < 8; ++sharpness)
        {
            f.frame.loop_filter_sharpness = uint8_t(sharpness);
            const EdgeStrength s = EdgeFilterStrength(f.frame, 0, 0, 0, 0);
            EXPECT_EQ(s.limit, want[sharpness][0]) << sharpness;
            EXPECT_EQ(s.blimit, want[sharpness][1]) << sharpness;
            // Sharpness has no part in thresh: 40 >> 4 = 2 in each round.
            EXPECT_EQ(s.thresh, 2);
        }
    }

    TEST(Av1Deblock, HorizontalPassInBandsOfColumns)
    {
        // Rows of 100 and 104 alternating every 4 rows, filtered by pass 1 in two bands.
        Fixture f;
        // Replaces the fixture's columns, so Changed can't be used here and the samples are
        // compared directly.
        for (int p = 0; p < 3; ++p)
        {
            const int size = p == 0 ? 32 : 16;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    f.samples[p][size_t(y) * size + x] = uint16_t(((y / 4) & 1) ? 104 : 100);
        }
        // For pass 1 the range counts columns of 4x4 luma units, not rows.
        DeblockRange(f.frame, f.planes, 1, 0, 4);
        // Band 0 covers luma columns 0..15 and chroma columns 0..7.
        EXPECT_NE(f.samples[0][4 * 32 + 3], 104);
        // Column 16 is the first one of the second band and must wait for the second call.
        EXPECT_EQ(f.samples[0][4 * 32 + 16], 104);
        EXPECT_EQ(f.samples[0][0 * 32 + 3], 100) << "top frame border";
        EXPECT_NE(f.samples[1][4 * 16 + 7], 104);
        EXPECT_EQ(f.samples[1][4 * 16 + 8], 104);
        DeblockRange(f.frame, f.planes, 1, 4, 8);
        EXPECT_NE(f.samples[0][4 * 32 + 16], 104);
    }

    TEST(Av1Deblock, FrameFromTheHeaders)
    {
        SequenceHeader sequence;
        sequence.BitDepth = 10;
        sequence.NumPlanes = 1;
        FrameHeader header;
        header.FrameWidth = 33;
        header.FrameHeight = 17;
        header.MiCols = 10;
        header.MiRows = 6;
        header.loop_filter_level[0] = 12;
        header.loop_filter_level[3] = 40;
        header.loop_filter_sharpness = 5;
        header.loop_filter_delta_enabled = 1;
        header.loop_filter_ref_deltas[7] = -3;
        header.loop_filter_mode_deltas[1] = 2;
        header.segmentation_enabled = 1;
        header.FeatureEnabled[4][2] = 1;
        header.FeatureData[4][2] = -9;
        header.delta_lf_multi = 1;
        // The header values differ from field to field, and the array entries set are mostly not
        // the first, so a swapped field or a partly copied array shows. The block grid comes back
        // null and has to be attached before filtering.
        const DeblockFrame frame = MakeDeblockFrame(sequence, header);
        EXPECT_EQ(frame.BitDepth, 10);
        EXPECT_EQ(frame.NumPlanes, 1);
        EXPECT_EQ(frame.FrameWidth, 33);
        EXPECT_EQ(frame.FrameHeight, 17);
        EXPECT_EQ(frame.MiCols, 10);
        EXPECT_EQ(frame.MiRows, 6);
        EXPECT_EQ(frame.loop_filter_level[0], 12);
        EXPECT_EQ(frame.loop_filter_level[3], 40);
        EXPECT_EQ(frame.loop_filter_sharpness, 5);
        EXPECT_EQ(frame.loop_filter_delta_enabled, 1);
        EXPECT_EQ(frame.loop_filter_ref_deltas[7], -3);
        EXPECT_EQ(frame.loop_filter_mode_deltas[1], 2);
        EXPECT_EQ(frame.segmentation_enabled, 1);
        EXPECT_EQ(frame.FeatureEnabled[4][2], 1);
        EXPECT_EQ(frame.FeatureData[4][2], -9);
        EXPECT_EQ(frame.delta_lf_multi, 1);
        EXPECT_EQ(frame.blocks, nullptr);
    }

    // ---- Whole frames against the format's loop filter process, plane by plane.

    struct PlainFrame
    {
        // A reference, not a copy: the frame must outlive this object, and fields set after
        // construction but before Run are seen.
        const DeblockFrame& f;
        std::vector<std::vector<int64_t>> CurrFrame;
        int width[3], height[3];

        // Derives the level of the block at a unit and fills s from it. The order counts: block
        // delta, then segment feature, then reference and mode deltas, with a clamp to 0..63 after
        // each step.
        int Level(int row, int col, int plane, int pass, EdgeStrength& s)
        {
            const BlockInfo& b = *f.blocks[row * f.MiCols + col];
            const int segment = b.segment_id;
            const int ref = b.RefFrame[0];
            const int mode = b.YMode;
            // The decoder's modes are one above the format's: NEARESTMV 14, GLOBALMV 16, GLOBAL_GLOBALMV 24.
            const int modeType = (mode >= 14 && mode != 16 && mode != 24) ? 1 : 0;
            const int deltaLF = f.delta_lf_multi == 0 ? b.DeltaLF[0] : b.DeltaLF[plane == 0 ? pass : plane + 1];
            // One number selects the level, the delta entry and the segment feature: 0 and 1 for
            // luma by pass, 2 and 3 for the chroma planes.
            const int i = plane == 0 ? pass : plane + 1;
            const int baseFilterLevel = std::clamp(deltaLF + int(f.loop_filter_level[i]), 0, 63);
            int lvlSeg = baseFilterLevel;
            const int feature = 1 + i;
            if (f.segmentation_enabled && f.FeatureEnabled[segment][feature])
                lvlSeg = std::clamp(f.FeatureData[segment][feature] + lvlSeg, 0, 63);
            if (f.loop_filter_delta_enabled == 1)
            {
                // Taken from the level as adjusted so far, not from the frame's: levels from 32 up
                // double the deltas.
                const int nShift = lvlSeg >> 5;
                if (ref == 0)
                    lvlSeg = lvlSeg + (f.loop_filter_ref_deltas[0] * (1 << nShift));
                else
                    lvlSeg = lvlSeg + (f.loop_filter_ref_deltas[ref] * (1 << nShift)) +
                             (f.loop_filter_mode_deltas[modeType] * (1 << nShift));
                lvlSeg = std::clamp(lvlSeg, 0, 63);
            }
            s = Strength(lvlSeg, f.loop_filter_sharpness);
            return lvlSeg;
        }

        // Decides whether the edge at the left (pass 0) or top (pass 1) of a unit is filtered,
        // with which size and strength, and then filters its four lines. row and col count 4x4
        // luma units for chroma as well.
        void Edge(int plane, int pass, int row, int col)
        {
            const int subX = plane == 0 ? 0 : f.subsampling_x, subY = plane == 0 ? 0 : f.subsampling_y;
            const int dx = pass == 0 ? 1 : 0, dy = pass == 0 ? 0 : 1;
            const int x = col * 4, y = row * 4;
            // A chroma unit covers two luma units in a subsampled direction, and its block data is
            // read from the odd one. x and y are computed before this, so the edge position stays
            // on the even unit.
            row = row | subY;
            col = col | subX;
            bool onScreen = true;
            // Tests the visible size, which can end before the last unit, and the frame's own left
            // and top borders, where there is nothing on the other side.
            if (x >= f.FrameWidth || y >= f.FrameHeight || (pass == 0 && x == 0) || (pass == 1 && y == 0))
                onScreen = false;
            if (!onScreen)
                return;
            const int xP = x >> subX, yP = y >> subY;
            // Steps back by one unit of the plane: with halved width, column 5 goes to 3, which is
            // chroma unit 1.
            const int prevRow = row - (dy << subY), prevCol = col - (dx << subX);
            const int MiSize = f.blocks[row * f.MiCols + col]->MiSize;
            const int txSz = f.txSizes[plane][(row >> subY) * f.txSizeStride[plane] + (col >> subX)];
            const int planeSize = plane == 0 ? MiSize : tables::Subsampled_Size[MiSize][subX][subY];
            const int skip = f.blocks[row * f.MiCols + col]->skip;
            const bool isIntra = f.blocks[row * f.MiCols + col]->RefFrame[0] <= 0;
            const int prevTxSz = f.txSizes[plane][(prevRow >> subY) * f.txSizeStride[plane] + (prevCol >> subX)];
            bool isBlockEdge = false;
            // Blocks are aligned to their own size, so the position alone tells whether this is a
            // block edge and the block's origin isn't needed. Transform edges are found the same
            // way below.
            if (pass == 0 && xP % (4 * tables::Num_4x4_Blocks_Wide[planeSize]) == 0)
                isBlockEdge = true;
            else if (pass == 1 && yP % (4 * tables::Num_4x4_Blocks_High[planeSize]) == 0)
                isBlockEdge = true;
            bool isTxEdge = false;
            if (pass == 0 && xP % tables::Tx_Width[txSz] == 0)
                isTxEdge = true;
            else if (pass == 1 && yP % tables::Tx_Height[txSz] == 0)
                isTxEdge = true;
            // An edge inside a block counts only if the block has a residual or is intra; an edge
            // between transforms is required in any case.
            const bool applyFilter = isTxEdge && (isBlockEdge || skip == 0 || isIntra);
            // The smaller transform of the two sides sets the filter size, so a 32-wide one next
            // to an 8-wide one is filtered with size 8.
            const int baseSize = pass == 0 ? std::min(tables::Tx_Width[prevTxSz], tables::Tx_Width[txSz])
                                           : std::min(tables::Tx_Height[prevTxSz], tables::Tx_Height[txSz]);
            const int filterSize = plane == 0 ? std::min(16, baseSize) : std::min(8, baseSize);
            EdgeStrength s;
            int lvl = Level(row, col, plane, pass, s);
            // When the current side has level 0, the edge takes the level and limits of the side
            // before it. Only if that is 0 too does it stay unfiltered.
            if (lvl == 0)
                lvl = Level(prevRow, prevCol, plane, pass, s);
            for (int i = 0; i < 4; i++)
                if (applyFilter && lvl > 0)
                    Sample(plane, xP + dy * i, yP + dx * i, s, dx, dy, filterSize);
        }

        void Sample(int plane, int x, int y, const EdgeStrength& s, int dx, int dy, int filterSize)
        {
            PlainLine line;
            line.BitDepth = f.BitDepth;
            std::vector<int64_t>& p = CurrFrame[plane];
            // Near a border the 16-sample window sticks out of the plane. Samples out there read
            // as 0 and are not written back. The zeros don't affect the result, since an edge lies
            // at a multiple of its transform's size and a filter of size 8 or 16 thus has that
            // many samples before it.
            auto inside = [&](int k) {
                const int xx = x + k * dx, yy = y + k * dy;
                return xx >= 0 && yy >= 0 && xx < width[plane] && yy < height[plane];
            };
            for (int k = -8; k < 8; ++k)
                line.At(k) = inside(k) ? p[size_t(y + k * dy) * width[plane] + x + k * dx] : 0;
            line.Filter(plane, s.limit, s.blimit, s.thresh, filterSize);
            for (int k = -8; k < 8; ++k)
                if (inside(k))
                    p[size_t(y + k * dy) * width[plane] + x + k * dx] = line.At(k);
        }

        void Run()
        {
            for (int plane = 0; plane < f.NumPlanes; plane++)
                if (plane == 0 || f.loop_filter_level[1 + plane])
                    for (int pass = 0; pass < 2; pass++)
                    {
                        const int rowStep = plane == 0 ? 1 : (1 << f.subsampling_y);
                        const int colStep = plane == 0 ? 1 : (1 << f.subsampling_x);
                        for (int row = 0; row < f.MiRows; row += rowStep)
                            for (int col = 0; col < f.MiCols; col += colStep)
                                Edge(plane, pass, row, col);
                    }
        }
    };

    TEST(Av1Deblock, FramesEqualThePlainLoopFilterProcess)
    {
        KernelChoice restore;
        std::mt19937 random(77);
        size_t changed = 0, seen = 0;
        for (int round = 0; round < 24; ++round)
        {
            const int bitDepth = round % 2 ? 10 : 8;
            const int miRows = 12, miCols = 16;
            DeblockFrame frame;
            frame.BitDepth = bitDepth;
            frame.MiRows = miRows;
            frame.MiCols = miCols;
            // Cuts up to 7 samples off, so that the last unit can lie partly or wholly beyond the
            // visible size.
            frame.FrameWidth = miCols * 4 - int(random() % 8);
            frame.FrameHeight = miRows * 4 - int(random() % 8);
            frame.NumPlanes = round % 6 == 5 ? 1 : 3;
            for (int i = 0; i < 4; ++i)
                frame.loop_filter_level[i] = uint8_t(random() % 3 == 0 ? 0 : random() % 64);
            // Forced above 0, since DeblockRange leaves a frame with both luma levels 0 alone,
            // while PlainFrame::Run has no such rule.
            frame.loop_filter_level[0] = uint8_t(1 + random() % 63);
            frame.loop_filter_sharpness = uint8_t(random() % 8);
            frame.loop_filter_delta_enabled = random() % 2;
            for (int8_t& d : frame.loop_filter_ref_deltas)
                d = int8_t(int(random() % 21) - 10);
            for (int8_t& d : frame.loop_filter_mode_deltas)
                d = int8_t(int(random() % 21) - 10);
            frame.delta_lf_multi = random() % 2;
            frame.segmentation_enabled = random() % 2;
            // Features 1 to 4 are the ones Level reads, one for each of the four filter levels.
            for (int segment = 0; segment < 8; ++segment)
                for (int feature = 1; feature < 5; ++feature)
                {
                    frame.FeatureEnabled[segment][feature] = random() % 3 == 0;
                    frame.FeatureData[segment][feature] = int16_t(int(random() % 127) - 63);
                }
            // Every unit its own record of random size and kind; random transform sizes.
            std::vector<BlockInfo> records(size_t(miRows) * miCols);
            std::vector<const BlockInfo*> grid(records.size());
            for (size_t k = 0; k < records.size(); ++k)
            {
                BlockInfo& b = records[k];
                b = BlockInfo{};
                // Size, transform and position are drawn independently, so they need not form a
                // possible partition. Both sides read them unit by unit in the same way, which
                // gives far more combinations of edges than a coherent frame.
                b.MiSize = uint8_t(random() % 22);
                b.skip = random() % 2;
                b.RefFrame[0] = int8_t(random() % 3 == 0 ? 0 : 1 + random() % 7);
                // Keeps mode and reference consistent: 14 to 25 for inter blocks, 0 to 12 for
                // intra ones.
                b.YMode = uint8_t(b.RefFrame[0] ? 14 + random() % 12 : random() % 13);
                b.segment_id = uint8_t(random() % 8);
                for (int8_t& d : b.DeltaLF)
                    d = int8_t(int(random() % 21) - 10);
                grid[k] = &b;
            }
            frame.blocks = grid.data();
            std::vector<uint8_t> tx[3];
            std::vector<uint16_t> samples[3];
            SamplePlanes planes;
            // Holds a reference to frame, so the transform sizes attached in the loop below reach
            // it as well.
            PlainFrame plain{frame, {}, {}, {}};
            for (int p = 0; p < 3; ++p)
            {
                const int s = p ? 1 : 0;
                const int unitsW = miCols >> s, unitsH = miRows >> s;
                tx[p].resize(size_t(unitsW) * unitsH);
                for (uint8_t& t : tx[p])
                    t = uint8_t(random() % 19);
                frame.txSizes[p] = tx[p].data();
                frame.txSizeStride[p] = unitsW;
                // Planes padded past the frame's 4x4 area, as the frame buffers are.
                const int w = unitsW * 4 + 16, h = unitsH * 4 + 16;
                samples[p].resize(size_t(w) * h);
                const int jump = int(random() % 12);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                    {
                        // Steps every 8 columns and every 4 rows, with noise of at most 2, give
                        // edges on both axes that often pass the masks. The peak of 118 becomes
                        // 472 at 10 bits and needs no clamp.
                        const int v = 100 + (x % 16 < 8 ? jump : 0) + (y % 8 < 4 ? jump / 2 : 0) + int(random() % 3);
                        samples[p][size_t(y) * w + x] = uint16_t(v << (bitDepth - 8));
                    }
                planes.samples[p] = samples[p].data();
                planes.stride[p] = planes.width[p] = w;
                planes.height[p] = h;
                plain.width[p] = w;
                plain.height[p] = h;
                plain.CurrFrame.emplace_back(samples[p].begin(), samples[p].end());
            }
            // Works on its own copy of the samples, so the kernels below still start from the
            // unfiltered input.
            plain.Run();
            // Has to be counted now, while samples still holds the input; the kernels overwrite
            // it.
            for (int p = 0; p < frame.NumPlanes; ++p)
                for (size_t k = 0; k < samples[p].size(); ++k, ++seen)
                    changed += plain.CurrFrame[p][k] != samples[p][k];
            const std::vector<uint16_t> original[3] = {samples[0], samples[1], samples[2]};
            for (bool vector : {true, false})
            {
                vyr::video::SetVectorKernelsEnabled(vector);
                // Each kernel path starts from the unfiltered input again. The vectors have equal
                // lengths, so the data goes back into the storage that planes points at.
                for (int p = 0; p < 3; ++p)
                    samples[p] = original[p];
                // All row bands of pass 0 finish before the first column band of pass 1, the same
                // order as in PlainFrame::Run.
                for (int band = 0; band < miRows; band += 4)
                    DeblockRange(frame, planes, 0, band, band + 4);
                for (int band = 0; band < miCols; band += 8)
                    DeblockRange(frame, planes, 1, band, band + 8);
                // Compares the padding as well, so a write past the visible area is noticed.
                for (int p = 0; p < frame.NumPlanes; ++p)
                    for (size_t k = 0; k < samples[p].size(); ++k)
                        ASSERT_EQ(samples[p][k], plain.CurrFrame[p][k])
                            << "plane " << p << " at " << k % plain.width[p] << "," << k / plain.width[p] << " round "
                            << round << (vector ? " vector" : " scalar");
            }
        }
        // Requires more than a tenth of all samples, padding included, to change, so that equality
        // isn't reached by filtering next to nothing.
        EXPECT_GT(changed * 10, seen);
    }
} // namespace
}
