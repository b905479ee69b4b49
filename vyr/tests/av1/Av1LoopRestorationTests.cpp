// AV1 loop restoration: whole frames, stripe by stripe, against a plain
// evaluation of the format's process (4x4 blocks, the get source sample
// rule at stripe boundaries, the Wiener and self-guided filters), with
// Wiener and self-guided units of every set, odd sizes, two unit sizes,
// 8, 10 and 12 bits; and the fetch rule on its own: deblocked rows at most
// 2 beyond the stripe, CDEF rows inside it.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/LoopRestoration.h"
#include "vyr/video/av1/Tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace av1_loop_restoration_tests
{
namespace
{
    using namespace vyr::video::av1;

    using vyr::video::av1::test::KernelChoice;

    // The n == 0 case is in use: Box scales its sums by BitDepth - 8, which is 0 at 8 bits, and
    // the rounding term cannot shift by -1.
    int64_t Round2(int64_t x, int n) { return n == 0 ? x : (x + (int64_t(1) << (n - 1))) >> n; }

    // Rounds to the nearest number of units, with at least one, so a short remainder joins the
    // last unit. With size 64, 75 samples make one unit, 97 make two, and a height of 1 still
    // makes one.
    int CountUnits(int unitSize, int frameSize) { return std::max((frameSize + (unitSize >> 1)) / unitSize, 1); }

    struct Plane
    {
        int width, height;
        // cdef is the filter input inside a stripe, deblocked supplies the rows just outside it,
        // and out receives the expected result. Keeping out apart means no filtered sample feeds a
        // later block.
        std::vector<uint16_t> cdef, deblocked, out;
    };

    // ---- The plain process.

    struct PlainLr
    {
        int BitDepth, subsampling_x, subsampling_y, FrameHeight, UpscaledWidth, NumPlanes;
        const uint8_t* FrameRestorationType;
        const uint32_t* LoopRestorationSize;
        const RestorationUnits* units;
        std::vector<Plane>* planes;
        // Block sets these for each 4x4 block before it calls a filter; Source depends on them.
        int StripeStartY, StripeEndY, PlaneEndX, PlaneEndY;
        int plane;

        // Clamps to the plane first and to the stripe second, and the order matters: in stripe 0,
        // which starts at -8, row -3 becomes row 0 and still counts as inside. For a stripe of 56
        // to 119, row 53 reads deblocked row 54 and row 122 reads deblocked row 121.
        int Source(int x, int y)
        {
            x = std::max(0, std::min(PlaneEndX, x));
            y = std::max(0, std::min(PlaneEndY, y));
            const Plane& p = (*planes)[plane];
            if (y < StripeStartY)
            {
                y = std::max(StripeStartY - 2, y);
                return p.deblocked[size_t(y) * p.width + x];
            }
            if (y > StripeEndY)
            {
                y = std::min(StripeEndY + 2, y);
                return p.deblocked[size_t(y) * p.width + x];
            }
            return p.cdef[size_t(y) * p.width + x];
        }

        // Reads the sample being filtered without clamping, which holds because Block trims w and
        // h to the plane.
        int Cdef(int x, int y) { return (*planes)[plane].cdef[size_t(y) * (*planes)[plane].width + x]; }
        void Write(int x, int y, int64_t v)
        {
            (*planes)[plane].out[size_t(y) * (*planes)[plane].width + x] =
                uint16_t(std::clamp<int64_t>(v, 0, (1 << BitDepth) - 1));
        }

        void Wiener(const RestorationUnit& unit, int x, int y, int w, int h)
        {
            // The two shifts add up to 14 at each depth, cancelling two filters that each sum to
            // 128. At 12 bits more is removed after the first pass, which keeps the intermediate
            // values smaller.
            const int InterRound0 = BitDepth == 12 ? 5 : 3;
            const int InterRound1 = BitDepth == 12 ? 9 : 11;
            int vfilter[7], hfilter[7];
            for (int pass = 0; pass < 2; ++pass)
            {
                int* filter = pass == 0 ? vfilter : hfilter;
                // The centre tap starts at 128 and gives up twice each outer coefficient, so the
                // seven taps sum to 128. Coefficients 3, -7 and 15 leave 128 - 22 = 106. Pass 0
                // holds the vertical filter and pass 1 the horizontal one.
                filter[3] = 128;
                for (int i = 0; i < 3; i++)
                {
                    const int c = unit.wiener[pass][i];
                    filter[i] = c;
                    filter[6 - i] = c;
                    filter[3] -= 2 * c;
                }
            }
            // Bounds for the intermediate values: at 8 bits offset is 2048 and limit 8191, so they
            // are held to -2048 to 6143.
            const int offset = (1 << (BitDepth + 7 - InterRound0 - 1));
            const int limit = (1 << (BitDepth + 1 + 7 - InterRound0)) - 1;
            // Three extra rows above and three below feed the 7-tap vertical pass; intermediate
            // row r belongs to plane row y + r - 3.
            std::vector<int64_t> intermediate(size_t(h + 6) * w);
            for (int r = 0; r < h + 6; r++)
                for (int c = 0; c < w; c++)
                {
                    int64_t s = 0;
                    for (int t = 0; t < 7; t++)
                        s += hfilter[t] * Source(x + c + t - 3, y + r - 3);
                    const int64_t v = Round2(s, InterRound0);
                    intermediate[size_t(r) * w + c] = std::clamp<int64_t>(v, -offset, limit - offset);
                }
            for (int r = 0; r < h; r++)
                for (int c = 0; c < w; c++)
                {
                    int64_t s = 0;
                    for (int t = 0; t < 7; t++)
                        s += vfilter[t] * intermediate[size_t(r + t) * w + c];
                    Write(x + c, y + r, Round2(s, InterRound1));
                }
        }

        // One self-guided pass: local mean and variance per sample, turned into a gain and an
        // offset, which are then smoothed over 3x3 and applied to the CDEF sample. Results carry 4
        // fraction bits. A radius of 0 returns zeros, which SelfGuided does not use.
        std::vector<int64_t> Box(int x, int y, int w, int h, int set, int pass)
        {
            const int r = tables::Sgr_Params[set][pass * 2 + 0];
            std::vector<int64_t> F(size_t(w) * h);
            if (r == 0)
                return F;
            const int64_t eps = tables::Sgr_Params[set][pass * 2 + 1];
            const int64_t n = (2 * r + 1) * (2 * r + 1);
            const int64_t n2e = n * n * eps;
            // Fixed-point reciprocal of n * n * eps with 20 fraction bits. Since p below is n * n
            // times the variance, p * s >> 20 gives the variance relative to eps.
            const int64_t s = (((1 << 20) + n2e / 2) / n2e);
            // One entry of border on each side, as the 3x3 weighting reads neighbours of the
            // outermost samples; index (-1, -1) maps to 0.
            std::vector<int64_t> A(size_t(w + 2) * (h + 2)), B(A.size());
            auto at = [w](int i, int j) { return size_t(i + 1) * (w + 2) + j + 1; };
            for (int i = -1; i < h + 1; i++)
                for (int j = -1; j < w + 1; j++)
                {
                    int64_t a = 0, b = 0;
                    for (int dy = -r; dy <= r; dy++)
                        for (int dx = -r; dx <= r; dx++)
                        {
                            const int64_t c = Source(x + j + dx, y + i + dy);
                            a += c * c;
                            b += c;
                        }
                    // Sums are brought to 8-bit scale, the squares by twice the shift, so that eps
                    // means the same at each depth. The unscaled b is kept for the mean further
                    // down.
                    a = Round2(a, 2 * (BitDepth - 8));
                    const int64_t d = Round2(b, BitDepth - 8);
                    // Above 8 bits the two sums are rounded separately, which can push a flat
                    // area's difference below zero, hence the lower bound of 0.
                    const int64_t p = std::max<int64_t>(0, a * n - d * d);
                    const int64_t z = Round2(p * s, 20);
                    int64_t a2;
                    // a2 is the share of the source sample out of 256, rising with variance: z = 1
                    // gives 128 and z = 3 gives 192. Detail is therefore kept, while flat areas
                    // move towards the box mean.
                    if (z >= 255)
                        a2 = 256;
                    else if (z == 0)
                        a2 = 1;
                    else
                        a2 = ((z << 8) + (z / 2)) / (z + 1);
                    // Reciprocal of the box size with 12 fraction bits, 455 for 9 samples and 164
                    // for 25; the Round2 by 12 below removes them again.
                    const int64_t oneOverN = ((1 << 12) + (n / 2)) / n;
                    const int64_t b2 = ((1 << 8) - a2) * b * oneOverN;
                    A[at(i, j)] = a2;
                    B[at(i, j)] = Round2(b2, 12);
                }
            for (int i = 0; i < h; i++)
            {
                // Matches the sum of the weights. In pass 0 an even row takes 16 from each of the
                // odd rows around it, 32 in all, while an odd row uses itself alone, for 16. Pass
                // 1 sums to 32 on each row.
                int shift = 5;
                if (pass == 0 && (i & 1))
                    shift = 4;
                for (int j = 0; j < w; j++)
                {
                    int64_t a = 0, b = 0;
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++)
                        {
                            int weight;
                            // Parity is counted from the block's first row. That agrees with the
                            // plane's rows because blocks start at even rows, in chroma too.
                            if (pass == 0)
                                weight = ((i + dy) & 1) ? ((dx == 0) ? 6 : 5) : 0;
                            else
                                weight = (dx == 0 || dy == 0) ? 4 : 3;
                            a += weight * A[at(i + dy, j + dx)];
                            b += weight * B[at(i + dy, j + dx)];
                        }
                    const int64_t v = a * Cdef(x + j, y + i) + b;
                    F[size_t(i) * w + j] = Round2(v, 8 + shift - 4);
                }
            }
            return F;
        }

        void SelfGuided(const RestorationUnit& unit, int x, int y, int w, int h)
        {
            const int set = unit.sgrSet;
            const std::vector<int64_t> flt0 = Box(x, y, w, h, set, 0);
            const std::vector<int64_t> flt1 = Box(x, y, w, h, set, 1);
            // The three weights sum to 128, so a flat area is unchanged: a sample of 100 gives
            // (128 * 1600) >> 11 = 100. A pass whose radius is 0 has its weight applied to the
            // source instead.
            const int64_t w0 = unit.xqd[0], w1 = unit.xqd[1], w2 = (1 << 7) - w0 - w1;
            const int r0 = tables::Sgr_Params[set][0], r1 = tables::Sgr_Params[set][2];
            for (int i = 0; i < h; i++)
                for (int j = 0; j < w; j++)
                {
                    const int64_t u = int64_t(Cdef(x + j, y + i)) << 4;
                    int64_t v = w1 * u;
                    v += r0 ? w0 * flt0[size_t(i) * w + j] : w0 * u;
                    v += r1 ? w2 * flt1[size_t(i) * w + j] : w2 * u;
                    Write(x + j, y + i, Round2(v, 4 + 7));
                }
        }

        void Block(int p, int row, int col)
        {
            plane = p;
            const int lumaY = row * 4;
            // Stripes are 64 luma rows high and shifted up by 8, so luma row 56 already belongs to
            // stripe 1. In subsampled chroma, stripe 0 spans rows -4 to 27.
            const int stripeNum = (lumaY + 8) / 64;
            const int subX = p ? subsampling_x : 0, subY = p ? subsampling_y : 0;
            StripeStartY = ((-8 + stripeNum * 64) >> subY);
            StripeEndY = StripeStartY + (64 >> subY) - 1;
            const int unitSize = int(LoopRestorationSize[p]);
            const int unitRows = CountUnits(unitSize, int(Round2(FrameHeight, subY)));
            const int unitCols = CountUnits(unitSize, int(Round2(UpscaledWidth, subX)));
            // Unit rows carry the same shift of 8 luma rows as the stripes, whereas unit columns
            // have none. The minimum hands the remainder past the last counted unit to that unit.
            const int unitRow = std::min(unitRows - 1, ((row * 4 + 8) >> subY) / unitSize);
            const int unitCol = std::min(unitCols - 1, ((col * 4) >> subX) / unitSize);
            PlaneEndX = int(Round2(UpscaledWidth, subX)) - 1;
            PlaneEndY = int(Round2(FrameHeight, subY)) - 1;
            const int x = (col * 4 >> subX), y = (row * 4 >> subY);
            // Trims blocks at the right and bottom edges: in a 75-wide luma plane the block at 72
            // is 3 wide.
            const int w = std::min(4 >> subX, PlaneEndX - x + 1);
            const int h = std::min(4 >> subY, PlaneEndY - y + 1);
            const RestorationUnit& unit = units[p].units[unitRow * unitCols + unitCol];
            if (unit.type == 1)
                Wiener(unit, x, y, w, h);
            else if (unit.type == 2)
                SelfGuided(unit, x, y, w, h);
        }

        void Run()
        {
            // Starting from a copy of the CDEF output leaves samples of unfiltered planes and of
            // units without a filter as they are.
            for (int p = 0; p < NumPlanes; ++p)
                (*planes)[p].out = (*planes)[p].cdef;
            for (int y = 0; y < FrameHeight; y += 4)
                for (int x = 0; x < UpscaledWidth; x += 4)
                    for (int p = 0; p < NumPlanes; p++)
                        if (FrameRestorationType[p] != 0)
                            Block(p, y >> 2, x >> 2);
        }
    };

    RestorationUnit RandomUnit(std::mt19937& random, bool chroma, int kind)
    {
        RestorationUnit u{};
        // A negative kind draws 0, 1 or 2, where 0 leaves the unit unfiltered; any other kind is
        // taken as the type.
        u.type = uint8_t(kind >= 0 ? kind : int(random() % 3));
        u.sgrSet = uint8_t(random() % 16);
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < 3; ++i)
            {
                const int lo = tables::Wiener_Taps_Min[i], hi = tables::Wiener_Taps_Max[i];
                u.wiener[pass][i] = int8_t(lo + int(random() % uint32_t(hi - lo + 1)));
            }
        // Clears the outermost tap in both directions, which leaves chroma with five effective
        // taps.
        if (chroma)
            u.wiener[0][0] = u.wiener[1][0] = 0;
        for (int i = 0; i < 2; ++i)
        {
            const int lo = tables::Sgrproj_Xqd_Min[i], hi = tables::Sgrproj_Xqd_Max[i];
            u.xqd[i] = int8_t(lo + int(random() % uint32_t(hi - lo + 1)));
        }
        return u;
    }

    TEST(Av1LoopRestoration, FramesEqualThePlainProcess)
    {
        KernelChoice restore;
        std::mt19937 random(21);
        struct Case
        {
            int width, height;
            uint32_t lumaUnit, chromaUnit;
            int bitDepth;
            int kind; // -1 mixed, 1 Wiener only, 2 self-guided only
        };
        const Case cases[] = {{75, 70, 64, 32, 8, -1},   {130, 135, 64, 64, 10, -1}, {64, 64, 128, 64, 8, 2},
                              {33, 9, 64, 32, 10, 1},    {100, 129, 64, 32, 12, 1},  {97, 1, 64, 32, 8, -1},
                              {200, 200, 128, 64, 10, 2}};
        size_t changed = 0, samplesSeen = 0;
        for (const Case& test : cases)
        {
            SequenceHeader sequence;
            sequence.BitDepth = uint32_t(test.bitDepth);
            FrameHeader header;
            header.UpscaledWidth = header.FrameWidth = uint32_t(test.width);
            header.FrameHeight = uint32_t(test.height);
            header.UsesLr = 1;
            header.FrameRestorationType[0] = 1;
            header.FrameRestorationType[1] = 2;
            header.FrameRestorationType[2] = 3;
            header.LoopRestorationSize[0] = test.lumaUnit;
            header.LoopRestorationSize[1] = header.LoopRestorationSize[2] = test.chromaUnit;
            std::vector<Plane> planes(3);
            std::vector<RestorationUnit> unitStore[3];
            RestorationUnits units[3];
            for (int p = 0; p < 3; ++p)
            {
                const int s = p ? 1 : 0;
                Plane& plane = planes[p];
                // Halves with rounding up, as Round2 does in Block: 75 luma columns give 38 chroma
                // columns.
                plane.width = (test.width + s) >> s;
                plane.height = (test.height + s) >> s;
                const size_t count = size_t(plane.width) * plane.height;
                plane.cdef.resize(count);
                plane.deblocked.resize(count);
                // Smooth content; the deblocked frame differs from the CDEF output everywhere.
                for (int y = 0; y < plane.height; ++y)
                    for (int x = 0; x < plane.width; ++x)
                    {
                        // The base tops out at 218 on the 8-bit scale, so adding 37 below reaches
                        // 255 at most and the two buffers differ at each sample. A row fetched
                        // from the wrong one can then show up in the result.
                        const int v = ((x * 5 + y * 3) % 200 + int(random() % 20)) << (test.bitDepth - 8);
                        plane.cdef[size_t(y) * plane.width + x] = uint16_t(v);
                        plane.deblocked[size_t(y) * plane.width + x] =
                            uint16_t(std::min(v + (37 << (test.bitDepth - 8)), (1 << test.bitDepth) - 1));
                    }
                const int unitSize = int(p ? test.chromaUnit : test.lumaUnit);
                units[p].unitRows = CountUnits(unitSize, plane.height);
                units[p].unitCols = CountUnits(unitSize, plane.width);
                unitStore[p].resize(size_t(units[p].unitRows) * units[p].unitCols);
                for (RestorationUnit& u : unitStore[p])
                    u = RandomUnit(random, p > 0, test.kind);
                units[p].units = unitStore[p].data();
            }
            PlainLr plain{};
            plain.BitDepth = test.bitDepth;
            plain.subsampling_x = plain.subsampling_y = 1;
            plain.FrameHeight = test.height;
            plain.UpscaledWidth = test.width;
            plain.NumPlanes = 3;
            plain.FrameRestorationType = header.FrameRestorationType;
            plain.LoopRestorationSize = header.LoopRestorationSize;
            plain.units = units;
            plain.planes = &planes;
            plain.Run();
            for (int p = 0; p < 3; ++p)
                for (size_t k = 0; k < planes[p].out.size(); ++k, ++samplesSeen)
                    changed += planes[p].out[k] != planes[p].cdef[k];

            for (bool vector : {true, false})
            {
                vyr::video::SetVectorKernelsEnabled(vector);
                SamplePlanes cdef, deblocked, destination;
                std::vector<uint16_t> out[3];
                for (int p = 0; p < 3; ++p)
                {
                    // The fill value is larger than any 12-bit sample, so a sample that
                    // RestoreStripe leaves unwritten fails the comparison, even in a unit without
                    // a filter.
                    out[p].assign(planes[p].cdef.size(), 0xabcd);
                    for (SamplePlanes* view : {&cdef, &deblocked, &destination})
                    {
                        view->stride[p] = view->width[p] = planes[p].width;
                        view->height[p] = planes[p].height;
                    }
                    cdef.samples[p] = planes[p].cdef.data();
                    deblocked.samples[p] = planes[p].deblocked.data();
                    destination.samples[p] = out[p].data();
                }
                RestorationScratch scratch;
                // Adds the 8-row shift and rounds up to whole stripes: 56 rows need one, 57 need
                // two and 200 need four.
                const int stripes = (test.height + 71) >> 6;
                // Stripes in reverse order: each writes only its own rows.
                for (int stripe = stripes - 1; stripe >= 0; --stripe)
                    RestoreStripe(sequence, header, units, cdef, deblocked, destination, stripe, scratch);
                for (int p = 0; p < 3; ++p)
                    for (size_t k = 0; k < out[p].size(); ++k)
                        ASSERT_EQ(out[p][k], planes[p].out[k])
                            << "plane " << p << " at " << k % planes[p].width << "," << k / planes[p].width << " size "
                            << test.width << "x" << test.height << " depth " << test.bitDepth
                            << (vector ? " vector" : " scalar");
            }
        }
        // The filters changed a good part of the samples.
        EXPECT_GT(changed * 3, samplesSeen);
    }

    TEST(Av1LoopRestoration, FetchAtStripeBoundaries)
    {
        // A 16 x 200 plane whose CDEF rows hold 1000 + y and deblocked rows 2000 + y.
        const int width = 16, height = 200;
        std::vector<uint16_t> cdefRows(size_t(width) * height), deblockedRows(cdefRows.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                cdefRows[size_t(y) * width + x] = uint16_t(1000 + y);
                deblockedRows[size_t(y) * width + x] = uint16_t(2000 + y);
            }
        SamplePlanes cdef, deblocked;
        cdef.samples[0] = cdefRows.data();
        deblocked.samples[0] = deblockedRows.data();
        cdef.stride[0] = deblocked.stride[0] = cdef.width[0] = deblocked.width[0] = width;
        cdef.height[0] = deblocked.height[0] = height;
        // Stripe 1: luma rows 56 to 119.
        RestorationView view{&cdef, &deblocked, 0, 56, 119, width - 1, height - 1};
        // A full stripe of 64 rows plus the three rows on either side that a 7-tap vertical filter
        // needs.
        uint16_t rows[70];
        FetchRestorationRows(view, 0, 53, 1, 70, rows, 1);
        // 53 and 54 clamp to 54 (2 above), 55 is 55, 56..119 CDEF, 120 and 121 deblocked, then 121.
        EXPECT_EQ(rows[0], 2054);
        EXPECT_EQ(rows[1], 2054);
        EXPECT_EQ(rows[2], 2055);
        EXPECT_EQ(rows[3], 1056);
        EXPECT_EQ(rows[66], 1119);
        EXPECT_EQ(rows[67], 2120);
        EXPECT_EQ(rows[68], 2121);
        EXPECT_EQ(rows[69], 2121);
        // Stripe 0 starts at -8: rows above the plane repeat row 0 of the CDEF output.
        RestorationView top{&cdef, &deblocked, 0, -8, 55, width - 1, height - 1};
        // Rows -3 to 0 lie inside the stripe, so the plane clamp applies and the stripe rule does
        // not.
        FetchRestorationRows(top, 0, -3, 1, 4, rows, 1);
        EXPECT_EQ(rows[0], 1000);
        EXPECT_EQ(rows[3], 1000);
        // Columns left and right of the plane repeat its edge columns.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                cdefRows[size_t(y) * width + x] = uint16_t(x);
        uint16_t wide[24];
        // Covers columns -3 to 20 of a 16-wide plane. Row 10 lies inside stripe 0, so the values
        // come from the CDEF rows just rewritten, which the view still points to.
        FetchRestorationRows(top, -3, 10, 24, 1, wide, 24);
        for (int j = 0; j < 24; ++j)
            EXPECT_EQ(wide[j], std::clamp(j - 3, 0, width - 1)) << j;
    }
} // namespace
}
