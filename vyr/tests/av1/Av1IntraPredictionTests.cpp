// AV1 intra prediction against a plain transcription of the format's
// process: every mode at every size, with and without each edge, at the
// frame's right and bottom edges, with the edge filter on and off, angle
// deltas, upsampling, filter intra, and chroma from luma with its luma
// capping; the filter type from the neighbours and the selection tables.

#include "Av1ReconstructionSupport.h"

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace av1_intra_prediction_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // Rounds half up by adding half the divisor before an arithmetic shift. The n == 0 case is
    // split off because the rounding term would otherwise shift by -1, which is undefined.
    int32_t R2(int64_t x, int n) { return n == 0 ? int32_t(x) : int32_t((x + (int64_t(1) << (n - 1))) >> n); }
    // Rounds the magnitude and puts the sign back, so halves move away from zero: -24 by 4 bits
    // gives -2 here, while R2 gives (-24 + 8) >> 4 = -1. The filter intra sums and the scaled
    // chroma AC, which can be negative, use this form.
    int32_t R2S(int64_t x, int n) { return x >= 0 ? R2(x, n) : -R2(-x, n); }

    // Arrays indexable from -16, as the process's AboveRow and LeftCol.
    struct Edge
    {
        // Zero-filled, with usable indices from -16 to 383. The longest edge, that of a 64x64
        // block, fills 0 to 127, and upsampling reaches down to index -2.
        std::vector<int32_t> v = std::vector<int32_t>(400, 0);
        int32_t& operator[](int i) { return v[size_t(i + 16)]; }
    };

    // One prediction call. Positions x and y count samples of the plane itself, not luma samples,
    // and the sides are log2 values, so 2 means 4 samples.
    struct Inputs
    {
        int plane = 0, x = 0, y = 0;
        bool haveLeft = false, haveAbove = false, haveAboveRight = false, haveBelowLeft = false;
        uint32_t mode = 0;
        int log2W = 2, log2H = 2;
        int angleDelta = 0;
        bool filterIntra = false;
        int filterIntraMode = 0;
        bool edgeFilter = true;
        // Compare overwrites this with the result of GetIntraFilterType before the reference runs,
        // so a value set by a test has no effect. The neighbour rule behind it has its own test
        // further down.
        uint32_t filterType = 0;
    };

    const uint8_t* SmW(int log2)
    {
        const uint8_t* t[] = {tables::Sm_Weights_Tx_4x4, tables::Sm_Weights_Tx_8x8, tables::Sm_Weights_Tx_16x16,
                              tables::Sm_Weights_Tx_32x32, tables::Sm_Weights_Tx_64x64};
        // The first table belongs to side 4, so log2 has to lie between 2 and 6.
        return t[log2 - 2];
    }

    // Picks the smoothing strength from w + h and from how far the angle lies from the edge's own
    // direction; the sign of delta is dropped. Where a comparison is assigned straight to s, the
    // result is 0 or 1. With type 0 a 16x8 block has wh 24, so delta 16 gives 2 and delta 32 gives
    // 3.
    int Strength(int w, int h, uint32_t type, int delta)
    {
        int d = std::abs(delta), s = 0, wh = w + h;
        if (type == 0)
        {
            if (wh <= 8) s = d >= 56;
            else if (wh <= 16) s = d >= 40;
            else if (wh <= 24) s = d >= 32 ? 3 : d >= 16 ? 2 : d >= 8 ? 1 : 0;
            else if (wh <= 32) s = d >= 32 ? 3 : d >= 4 ? 2 : 1;
            else s = 3;
        }
        else
        {
            if (wh <= 8) s = d >= 64 ? 2 : d >= 40 ? 1 : 0;
            else if (wh <= 16) s = d >= 48 ? 2 : d >= 20 ? 1 : 0;
            else if (wh <= 24) s = d >= 4 ? 3 : 0;
            else s = 3;
        }
        return s;
    }

    // The count sz includes the corner, so the samples involved are buf[-1] to buf[sz - 2]. The
    // corner serves as an input but keeps its value, because the writing loop starts at 1.
    void EdgeFilter(Edge& buf, int sz, int strength)
    {
        if (strength == 0)
            return;
        // The unfiltered samples are copied first: each output needs up to two samples before it,
        // which the loop has already overwritten by then.
        std::vector<int32_t> edge(static_cast<size_t>(sz));
        for (int i = 0; i < sz; ++i)
            edge[size_t(i)] = buf[i - 1];
        for (int i = 1; i < sz; ++i)
        {
            int s = 0;
            // Clamping the index repeats the end samples where the 5-tap kernel hangs over. At i =
            // sz - 1, taps 2, 3 and 4 all read edge[sz - 1].
            for (int j = 0; j < 5; ++j)
                s += tables::Intra_Edge_Kernel[strength - 1][j] * edge[size_t(std::clamp(i - 2 + j, 0, sz - 1))];
            buf[i - 1] = (s + 8) >> 4;
        }
    }

    // Doubles the density of the edge in place: buf[-1] to buf[numPx - 1] becomes buf[-2] to buf[2
    // * numPx - 2]. Input samples land on even indices and interpolated ones on odd indices, so
    // the corner moves from -1 to -2.
    void Upsample(Edge& buf, int numPx, int maxValue)
    {
        // Holds the edge with both end samples repeated, which gives the 4-tap filter a full set
        // of inputs at each position and keeps the inputs intact while buf is rewritten.
        std::vector<int32_t> dup(static_cast<size_t>(numPx + 3));
        dup[0] = buf[-1];
        for (int i = -1; i < numPx; ++i)
            dup[size_t(i + 2)] = buf[i];
        dup[size_t(numPx + 2)] = buf[numPx - 1];
        buf[-2] = dup[0];
        for (int i = 0; i < numPx; ++i)
        {
            // The weights -1, 9, 9, -1 sum to 16 and estimate the point midway between the two
            // middle samples. The result can overshoot, hence the clamp: 100, 0, 1023, 0 sums to
            // 9107 and gives 569, but 100, 100, 0, 1023 sums to -223 and is raised to 0.
            int s = -dup[size_t(i)] + 9 * dup[size_t(i + 1)] + 9 * dup[size_t(i + 2)] - dup[size_t(i + 3)];
            buf[2 * i - 1] = std::clamp(R2(s, 4), 0, maxValue);
            buf[2 * i] = dup[size_t(i + 2)];
        }
    }

    // The intra prediction process, written as the format states it.
    void ReferenceIntra(Plane& f, const Inputs& in, int miCols, int miRows, int bitDepth)
    {
        const int w = 1 << in.log2W, h = 1 << in.log2H;
        const int sub = in.plane ? 1 : 0;
        // The last column and row of the 4x4 mode info grid in this plane's samples, which can lie
        // past the picture. With MiCols 6 the last column is 23 in luma and 11 in chroma.
        const int maxX = ((miCols * 4) >> sub) - 1, maxY = ((miRows * 4) >> sub) - 1;
        const int maxValue = (1 << bitDepth) - 1;
        Edge A, L;
        const int x = in.x, y = in.y;
        for (int i = 0; i < w + h; ++i)
        {
            // A missing edge borrows from the other one: the above row repeats the topmost left
            // sample. With both missing at 8 bits the above row is 127, the left column 129 and
            // the corner 128. An existing row is read for w samples, or 2 * w with above-right,
            // and the last permitted sample then fills the rest.
            if (!in.haveAbove && in.haveLeft) A[i] = f.At(x - 1, y);
            else if (!in.haveAbove) A[i] = (1 << (bitDepth - 1)) - 1;
            else A[i] = f.At(std::min(std::min(maxX, x + (in.haveAboveRight ? 2 * w : w) - 1), x + i), y - 1);
            if (!in.haveLeft && in.haveAbove) L[i] = f.At(x, y - 1);
            else if (!in.haveLeft) L[i] = (1 << (bitDepth - 1)) + 1;
            else L[i] = f.At(x - 1, std::min(std::min(maxY, y + (in.haveBelowLeft ? 2 * h : h) - 1), y + i));
        }
        if (in.haveAbove && in.haveLeft) A[-1] = f.At(x - 1, y - 1);
        else if (in.haveAbove) A[-1] = f.At(x, y - 1);
        else if (in.haveLeft) A[-1] = f.At(x - 1, y);
        else A[-1] = 1 << (bitDepth - 1);
        // Both arrays carry the same corner, since edge filtering, upsampling and the angles
        // between 90 and 180 may reach it through either one.
        L[-1] = A[-1];
        std::vector<int32_t> pred(size_t(w * h));
        auto P = [&](int i, int j) -> int32_t& { return pred[size_t(i * w + j)]; };
        // Tested ahead of the mode, so a luma block with the flag ignores in.mode, while a chroma
        // block falls through to the mode branches.
        if (in.plane == 0 && in.filterIntra)
        {
            // Works in units 4 wide and 2 high. Units past the first row or column take their
            // neighbours from samples already written to P, so the raster order matters.
            for (int i2 = 0; i2 < h / 2; ++i2)
                for (int j4 = 0; j4 < w / 4; ++j4)
                {
                    int p[7];
                    // p[0] to p[4] are the corner and the four samples above the unit, p[5] and
                    // p[6] the two to its left. In the first column P has no column -1, so the
                    // corner and the left samples come from L there.
                    for (int i = 0; i < 7; ++i)
                    {
                        if (i < 5)
                            p[i] = i2 == 0 ? A[(j4 << 2) + i - 1]
                                   : (j4 == 0 && i == 0) ? L[(i2 << 1) - 1]
                                                         : P((i2 << 1) - 1, (j4 << 2) + i - 1);
                        else
                            p[i] = j4 == 0 ? L[(i2 << 1) + i - 5] : P((i2 << 1) + i - 5, (j4 << 2) - 1);
                    }
                    for (int i1 = 0; i1 < 2; ++i1)
                        for (int j1 = 0; j1 < 4; ++j1)
                        {
                            int pr = 0;
                            for (int i = 0; i < 7; ++i)
                                pr += tables::Intra_Filter_Taps[in.filterIntraMode][(i1 << 2) + j1][i] * p[i];
                            P((i2 << 1) + i1, (j4 << 2) + j1) = std::clamp(R2S(pr, 4), 0, maxValue);
                        }
                }
        }
        else if (in.mode >= 1 && in.mode <= 8)
        {
            // Each delta step is 3 degrees, so V_PRED with delta -1 becomes 87.
            const int pAngle = tables::Mode_To_Angle[in.mode] + in.angleDelta * 3;
            int upA = 0, upL = 0;
            if (in.edgeFilter)
            {
                if (pAngle != 90 && pAngle != 180)
                {
                    // The corner is smoothed before either EdgeFilter call because both use it as
                    // an input. The right-hand side is evaluated in full before either copy is
                    // stored, so the two stay equal.
                    if (pAngle > 90 && pAngle < 180 && w + h >= 24)
                        A[-1] = L[-1] = R2(L[0] * 5 + A[-1] * 6 + A[0] * 5, 4);
                    // The length counts the samples inside the grid, adds the other side's length
                    // when the angle looks beyond the block, and adds one for the corner.
                    if (in.haveAbove)
                        EdgeFilter(A, std::min(w, maxX - x + 1) + (pAngle < 90 ? h : 0) + 1,
                                   Strength(w, h, in.filterType, pAngle - 90));
                    if (in.haveLeft)
                        EdgeFilter(L, std::min(h, maxY - y + 1) + (pAngle > 180 ? w : 0) + 1,
                                   Strength(w, h, in.filterType, pAngle - 180));
                }
                auto useUp = [&](int delta) {
                    // Only small, non-zero deviations from the edge's direction qualify. Strength
                    // returns 0 for each of these cases, as its thresholds for such small blocks
                    // start at 40 or higher, so an upsampled edge has not been smoothed as well.
                    int d = std::abs(delta);
                    if (d <= 0 || d >= 40) return 0;
                    return in.filterType == 0 ? int(w + h <= 16) : int(w + h <= 8);
                };
                upA = useUp(pAngle - 90);
                if (upA) Upsample(A, w + (pAngle < 90 ? h : 0), maxValue);
                upL = useUp(pAngle - 180);
                if (upL) Upsample(L, h + (pAngle > 180 ? w : 0), maxValue);
            }
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j)
                {
                    if (pAngle < 90)
                    {
                        int dx = tables::Dr_Intra_Derivative[pAngle];
                        // Position along the above row in 1/64 sample: base takes the whole part
                        // and shift the fraction in 1/32 steps. With a derivative of 64 and no
                        // upsampling, row 1, column 2 gives idx 128, base 4 and shift 0, a plain
                        // copy of A[4].
                        int idx = (i + 1) * dx;
                        int base = (idx >> (6 - upA)) + (j << upA);
                        int shift = ((idx << upA) >> 1) & 0x1F;
                        // Index of the last filled entry, doubled when the row was upsampled. From
                        // there on its value is held, because interpolating would read an entry
                        // past the end.
                        int maxBaseX = (w + h - 1) << upA;
                        P(i, j) = base < maxBaseX ? R2(A[base] * (32 - shift) + A[base + 1] * shift, 5) : A[maxBaseX];
                    }
                    else if (pAngle > 90 && pAngle < 180)
                    {
                        int dx = tables::Dr_Intra_Derivative[180 - pAngle];
                        int dy = tables::Dr_Intra_Derivative[pAngle - 90];
                        // Projects up and to the left onto the above row; a negative idx lies left
                        // of the block. The corner sits at -1, or at -2 after upsampling, and a
                        // base below that has left the row, so the left column is used instead.
                        int idx = (j << 6) - (i + 1) * dx;
                        int base = idx >> (6 - upA);
                        if (base >= -(1 << upA))
                        {
                            // idx can be negative, and shifting a negative value left was
                            // undefined before C++20, so the scaling is a multiplication.
                            int shift = ((idx * (1 << upA)) >> 1) & 0x1F;
                            P(i, j) = R2(A[base] * (32 - shift) + A[base + 1] * shift, 5);
                        }
                        else
                        {
                            // The same projection with the axes swapped. It uses upL rather than
                            // upA because the edges are upsampled independently: at 113 degrees
                            // the above row is 23 away and may qualify, while the left column is
                            // 67 away and does not.
                            idx = (i << 6) - (j + 1) * dy;
                            base = idx >> (6 - upL);
                            int shift = ((idx * (1 << upL)) >> 1) & 0x1F;
                            P(i, j) = R2(L[base] * (32 - shift) + L[base + 1] * shift, 5);
                        }
                    }
                    else if (pAngle > 180)
                    {
                        int dy = tables::Dr_Intra_Derivative[270 - pAngle];
                        int idx = (j + 1) * dy;
                        // Mirrors the case below 90 degrees, walking down the left column with
                        // rows and columns exchanged.
                        int base = (idx >> (6 - upL)) + (i << upL);
                        int shift = ((idx << upL) >> 1) & 0x1F;
                        P(i, j) = R2(L[base] * (32 - shift) + L[base + 1] * shift, 5);
                    }
                    else
                        P(i, j) = pAngle == 90 ? A[j] : L[i];
                }
        }
        else if (in.mode == 9 || in.mode == 10 || in.mode == 11)
        {
            // Blends each near edge sample with the far end of the other edge: L[h - 1] stands in
            // for the row below and A[w - 1] for the column to the right. Each weight pair sums to
            // 256, so modes 10 and 11 shift by 8, and mode 9, which adds both pairs, shifts by 9.
            const uint8_t* wx = SmW(in.log2W);
            const uint8_t* wy = SmW(in.log2H);
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j)
                {
                    if (in.mode == 9)
                        P(i, j) = R2(wy[i] * A[j] + (256 - wy[i]) * L[h - 1] + wx[j] * L[i] + (256 - wx[j]) * A[w - 1], 9);
                    else if (in.mode == 10)
                        P(i, j) = R2(wy[i] * A[j] + (256 - wy[i]) * L[h - 1], 8);
                    else
                        P(i, j) = R2(wx[j] * L[i] + (256 - wx[j]) * A[w - 1], 8);
                }
        }
        else if (in.mode == 12)
        {
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j)
                {
                    // Picks whichever of left, above and corner lies nearest to A + L - corner,
                    // with ties going to left and then above. For above 100, left 60 and corner 60
                    // the base is 100, so the above sample wins.
                    int base = A[j] + L[i] - A[-1];
                    int pl = std::abs(base - L[i]), pt = std::abs(base - A[j]), ptl = std::abs(base - A[-1]);
                    P(i, j) = (pl <= pt && pl <= ptl) ? L[i] : (pt <= ptl ? A[j] : A[-1]);
                }
        }
        else
        {
            // Starts from the mid value, which stands when neither edge exists; otherwise it
            // becomes the rounded mean of the edges present.
            int v = 1 << (bitDepth - 1);
            int sum = 0;
            if (in.haveAbove && in.haveLeft)
            {
                for (int k = 0; k < h; ++k) sum += L[k];
                for (int k = 0; k < w; ++k) sum += A[k];
                // A real division, since w + h is not a power of two for rectangles: a 4x8 block
                // with sum 1200 gives (1200 + 6) / 12 = 100.
                v = (sum + ((w + h) >> 1)) / (w + h);
            }
            else if (in.haveLeft)
            {
                for (int k = 0; k < h; ++k) sum += L[k];
                v = std::min((sum + (h >> 1)) >> in.log2H, maxValue);
            }
            else if (in.haveAbove)
            {
                for (int k = 0; k < w; ++k) sum += A[k];
                v = std::min((sum + (w >> 1)) >> in.log2W, maxValue);
            }
            std::fill(pred.begin(), pred.end(), v);
        }
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                f.At(x + j, y + i) = uint16_t(P(i, j));
    }

    // Runs both on copies of one random frame and compares the planes.
    void Compare(const Inputs& in, int width, int height, int bitDepth, uint32_t seed)
    {
        TestFrame frame(width, height, bitDepth);
        frame.sequence.enable_intra_edge_filter = in.edgeFilter ? 1 : 0;
        frame.PadToGrid();
        std::mt19937 random(seed);
        frame.picture.Fill(random, bitDepth);
        // Neighbours decide the filter type: the block itself and its
        // neighbours are records of the grid.
        BlockInfo& block = frame.AddBlock((in.y << (in.plane ? 1 : 0)) >> 2, (in.x << (in.plane ? 1 : 0)) >> 2, 0);
        block.AngleDeltaY = int8_t(in.angleDelta);
        block.AngleDeltaUV = int8_t(in.angleDelta);
        block.use_filter_intra = in.filterIntra;
        block.filter_intra_mode = uint8_t(in.filterIntraMode);
        auto context = frame.MakeContext();
        // The availability in the context has to agree with the flags passed to PredictIntra,
        // because GetIntraFilterType consults the context.
        context->AvailU = in.haveAbove;
        context->AvailL = in.haveLeft;
        context->AvailUChroma = in.haveAbove;
        context->AvailLChroma = in.haveLeft;
        Inputs expectedInputs = in;
        expectedInputs.filterType = GetIntraFilterType(*context, block, uint32_t(in.plane));
        // Copied after the random fill and before PredictIntra runs, so both predictions start
        // from the same samples.
        Plane expected = frame.picture.planes[in.plane];
        ReferenceIntra(expected, expectedInputs, int32_t(frame.header.MiCols), int32_t(frame.header.MiRows), bitDepth);
        PredictIntra(*context, block, uint32_t(in.plane), in.x, in.y, in.haveLeft, in.haveAbove, in.haveAboveRight,
                     in.haveBelowLeft, in.mode, uint32_t(in.log2W), uint32_t(in.log2H));
        const Plane& actual = frame.picture.planes[in.plane];
        // The whole plane is compared, not just the block, so a write outside the block fails too.
        for (int32_t i = 0; i < actual.height; ++i)
            for (int32_t j = 0; j < actual.width; ++j)
                ASSERT_EQ(actual.At(j, i), expected.At(j, i))
                    << "mode " << in.mode << " delta " << in.angleDelta << " size " << (1 << in.log2W) << "x"
                    << (1 << in.log2H) << " at " << j << "," << i << " edges " << in.haveLeft << in.haveAbove
                    << in.haveAboveRight << in.haveBelowLeft << " filter " << in.edgeFilter << " plane "
                    << in.plane;
    }

    TEST(Av1IntraPrediction, EveryModeAtEverySizeMatchesTheProcess)
    {
        KernelChoice restore;
        // Transform shapes: log2 sides 2..6 with ratios up to 4:1.
        const std::pair<int, int> shapes[] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {2, 3}, {3, 2}, {3, 4},
                                              {4, 3}, {4, 5}, {5, 4}, {5, 6}, {6, 5}, {2, 4}, {4, 2}, {3, 5},
                                              {5, 3}, {4, 6}, {6, 4}};
        uint32_t seed = 1;
        // The edge mask advances by 5 for the non-directional modes, giving 0, 5, 10 and 15. After
        // the checks below these mean no edge, left alone, above alone, and all four.
        for (auto [lw, lh] : shapes)
            for (uint32_t mode = 0; mode <= 12; ++mode)
                for (int edges = 0; edges < 16; edges += (mode >= 1 && mode <= 8) ? 1 : 5)
                    for (int delta : {-3, 0, 2})
                    {
                        if (delta != 0 && !(mode >= 1 && mode <= 8))
                            continue;
                        Inputs in;
                        in.mode = mode;
                        in.log2W = lw;
                        in.log2H = lh;
                        in.angleDelta = delta;
                        in.haveLeft = edges & 1;
                        in.haveAbove = edges & 2;
                        in.haveAboveRight = (edges & 4) && in.haveAbove;
                        in.haveBelowLeft = (edges & 8) && in.haveLeft;
                        // The seed also selects the configuration: bit 0 the edge filter, bit 1
                        // the bit depth, bit 2 the kernels. Seed 6 runs with the filter on, at 10
                        // bits and with vector kernels off. Each case thus meets one combination
                        // rather than all eight.
                        in.edgeFilter = (seed & 1) == 0;
                        // The scalar twins of the edge sums on every fourth.
                        vyr::video::SetVectorKernelsEnabled((seed & 4) == 0);
                        // Inside a 160 x 144 frame, away from its edges.
                        in.x = 64;
                        in.y = 64;
                        Compare(in, 160, 144, (seed & 2) ? 10 : 8, seed);
                        ++seed;
                    }
    }

    TEST(Av1IntraPrediction, FrameEdgesLimitTheEdgesToTheModeInfoGrid)
    {
        // 18 wide: MiCols 6, so above-right reads stop at column 23, past the
        // frame's width; rows likewise at the bottom.
        for (uint32_t mode : {3u, 7u, 8u, 4u, 6u})
            for (int plane : {0, 1})
                for (bool filter : {false, true})
                {
                    Inputs in;
                    in.plane = plane;
                    in.mode = mode;
                    // Chroma of the 24 x 24 grid is 12 x 12: 4x4 blocks.
                    in.log2W = plane ? 2 : 3;
                    in.log2H = plane ? 2 : 3;
                    // In chroma the above-right run would reach column 15, but the grid ends at
                    // 11, so entries 3 to 7 of the above row all repeat column 11.
                    in.x = 8;
                    in.y = plane ? 4 : 8;
                    in.haveLeft = in.haveAbove = in.haveAboveRight = in.haveBelowLeft = true;
                    in.edgeFilter = filter;
                    Compare(in, 18, 18, 8, 7 + mode);
                    // At x = 0 there is no column to the left, so both left flags are cleared
                    // below and the left edge is filled from the sample above the block.
                    in.x = 0;
                    in.y = plane ? 8 : 16;
                    // Left column limited by the grid's bottom row.
                    in.haveLeft = false;
                    in.haveBelowLeft = false;
                    Compare(in, 18, 18, 8, 11 + mode);
                }
    }

    TEST(Av1IntraPrediction, ATopLeftBlockPredictsFromTheMidValue)
    {
        // The offsets follow from the fill values for missing edges: the above row is one below
        // the mid value and the left column one above it. At 10 bits that gives 512, 511 and 513.
        struct Case
        {
            uint32_t mode;
            int32_t offset;
        } cases[] = {{DC_PRED, 0}, {V_PRED, -1}, {H_PRED, 1}};
        for (int bitDepth : {8, 10})
            for (const Case& c : cases)
                for (int log2 = 2; log2 <= 6; ++log2)
                {
                    TestFrame frame(64, 64, bitDepth);
                    std::mt19937 random(3);
                    frame.picture.Fill(random, bitDepth);
                    BlockInfo& block = frame.AddBlock(0, 0, 12);
                    auto context = frame.MakeContext();
                    // Called directly rather than through Compare, so the expected constant does
                    // not depend on the reference code.
                    PredictIntra(*context, block, 0, 0, 0, false, false, false, false, c.mode, uint32_t(log2),
                                 uint32_t(log2));
                    const int expected = (1 << (bitDepth - 1)) + c.offset;
                    for (int i = 0; i < (1 << log2); ++i)
                        for (int j = 0; j < (1 << log2); ++j)
                            ASSERT_EQ(frame.picture.planes[0].At(j, i), expected);
                }
    }

    TEST(Av1IntraPrediction, EdgeFilterAndUpsamplingSelection)
    {
        // 4x4 at 87 degrees, filter type 0: upsampled (w + h 8, delta 3);
        // at 45 not.
        Inputs in;
        in.log2W = in.log2H = 2;
        in.haveAbove = in.haveLeft = in.haveAboveRight = in.haveBelowLeft = true;
        in.x = in.y = 32;
        in.mode = V_PRED;
        in.angleDelta = -1;
        Compare(in, 64, 64, 8, 5);
        in.mode = D45_PRED;
        in.angleDelta = 0;
        Compare(in, 64, 64, 8, 6);
        struct Case
        {
            int w, h;
            uint32_t type;
            int delta;
            // Many rows sit on either side of a threshold, such as 55 and 56 for 4x4. The last one
            // has a negative delta: 8x4 sums to 12 and |-45| is at least 40, so the strength is 1.
            uint32_t strength;
        } cases[] = {{4, 4, 0, 56, 1}, {4, 4, 0, 55, 0}, {8, 8, 0, 40, 1}, {16, 8, 0, 16, 2}, {16, 8, 0, 32, 3},
                     {16, 16, 0, 3, 1}, {16, 16, 0, 4, 2}, {32, 32, 0, 0, 3}, {4, 4, 1, 64, 2}, {8, 8, 1, 20, 1},
                     {8, 8, 1, 48, 2}, {16, 8, 1, 4, 3}, {16, 8, 1, 3, 0}, {16, 16, 1, 0, 3}, {8, 4, 0, -45, 1}};
        for (const Case& c : cases)
            EXPECT_EQ(IntraEdgeFilterStrength(c.w, c.h, c.type, c.delta), c.strength)
                << c.w << "x" << c.h << " type " << c.type << " delta " << c.delta;
        // Corner filtering and upsampling at their limits.
        for (int delta : {-3, -1, 1, 3})
            for (uint32_t mode : {4u, 5u, 6u, 8u, 3u, 7u})
            {
                in.mode = mode;
                in.angleDelta = delta;
                // 8x16 sums to 24, the smallest size at which the corner is filtered, and is too
                // large for upsampling.
                in.log2W = 3;
                in.log2H = 4;
                Compare(in, 64, 64, 10, 20 + mode);
                // 4x8 sums to 12: no corner filtering, but with filter type 0 an edge less than 40
                // degrees away is upsampled.
                in.log2W = 2;
                in.log2H = 3;
                Compare(in, 64, 64, 10, 30 + mode);
            }
    }

    TEST(Av1IntraPrediction, FilterTypeComesFromSmoothNeighbours)
    {
        TestFrame frame(64, 64);
        // Block at (2, 2) 8x8 with luma neighbours above (1, 2) and left
        // (2, 1); chroma's above moves right at even columns and its left
        // one row down at even rows.
        BlockInfo& above = frame.AddBlock(0, 2, 3);
        BlockInfo& left = frame.AddBlock(2, 0, 3);
        BlockInfo& block = frame.AddBlock(2, 2, 3);
        auto context = frame.MakeContext();
        context->AvailU = context->AvailL = context->AvailUChroma = context->AvailLChroma = 1;
        EXPECT_EQ(GetIntraFilterType(*context, block, 0), 0u);
        above.YMode = SMOOTH_V_PRED;
        EXPECT_EQ(GetIntraFilterType(*context, block, 0), 1u);
        // A smooth YMode counts for luma; chroma looks at UVMode, which is still not smooth here.
        EXPECT_EQ(GetIntraFilterType(*context, block, 1), 0u);
        above.UVMode = SMOOTH_PRED;
        EXPECT_EQ(GetIntraFilterType(*context, block, 1), 1u);
        // An inter neighbour's chroma mode does not count.
        above.RefFrame[0] = 1;
        EXPECT_EQ(GetIntraFilterType(*context, block, 2), 0u);
        above.RefFrame[0] = 0;
        // The above block is intra and smooth again, so the 0 that follows comes from its chroma
        // availability alone.
        context->AvailUChroma = 0;
        EXPECT_EQ(GetIntraFilterType(*context, block, 1), 0u);
        left.UVMode = SMOOTH_H_PRED;
        EXPECT_EQ(GetIntraFilterType(*context, block, 1), 1u);
        // Left is smooth in luma but unavailable, and above is available but DC, so neither one
        // sets the type.
        context->AvailL = 0;
        above.YMode = DC_PRED;
        left.YMode = SMOOTH_PRED;
        EXPECT_EQ(GetIntraFilterType(*context, block, 0), 0u);
    }

    TEST(Av1IntraPrediction, FilterIntraOnLumaOnly)
    {
        for (int mode = 0; mode < 5; ++mode)
            for (auto [lw, lh] : {std::pair{2, 2}, {3, 3}, {4, 4}, {5, 5}, {2, 3}, {4, 3}, {5, 4}, {3, 5}})
            {
                Inputs in;
                in.filterIntra = true;
                in.filterIntraMode = mode;
                in.log2W = lw;
                in.log2H = lh;
                in.x = in.y = 64;
                // Modes 0, 2 and 4 have both edges, mode 1 has left alone and mode 3 has neither.
                in.haveAbove = (mode & 1) == 0;
                in.haveLeft = mode != 3;
                in.haveAboveRight = in.haveAbove;
                Compare(in, 128, 128, mode == 2 ? 10 : 8, 40 + uint32_t(mode));
            }
        // A chroma call with the flag set predicts by its mode.
        Inputs in;
        in.filterIntra = true;
        in.plane = 1;
        in.mode = PAETH_PRED;
        in.x = in.y = 16;
        in.haveAbove = in.haveLeft = true;
        Compare(in, 64, 64, 8, 50);
    }

    TEST(Av1IntraPrediction, ChromaFromLumaScalesTheLumaAc)
    {
        KernelChoice restore;
        for (bool vector : {true, false})
        for (int bitDepth : {8, 10})
            for (uint32_t txSize : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u, 13u, 14u, 15u, 16u})
                for (int alpha : {-16, -3, 0, 5, 16})
                    for (bool capped : {false, true})
                    {
                        vyr::video::SetVectorKernelsEnabled(vector);
                        TestFrame frame(128, 128, bitDepth);
                        // Neither the kernel choice nor the capping enters the seed, so the vector
                        // and scalar runs work on the same picture.
                        std::mt19937 random(uint32_t(txSize * 31 + alpha + 100 + bitDepth));
                        frame.picture.Fill(random, bitDepth);
                        BlockInfo& block = frame.AddBlock(0, 0, 12);
                        block.CflAlphaU = int8_t(alpha);
                        block.CflAlphaV = int8_t(-alpha);
                        auto context = frame.MakeContext();
                        const int w = tables::Tx_Width[txSize], h = tables::Tx_Height[txSize];
                        const int x = 8, y = 4;
                        // Capped: only part of the luma was reconstructed.
                        context->MaxLumaW = capped ? (x << 1) + w : 128;
                        context->MaxLumaH = capped ? (y << 1) + h / 2 + 2 : 128;
                        for (int plane : {1, 2})
                        {
                            Plane expected = frame.picture.planes[plane];
                            const Plane& luma = frame.picture.planes[0];
                            const int a = plane == 1 ? alpha : -alpha;
                            std::vector<int> L;
                            int64_t sum = 0;
                            for (int i = 0; i < h; ++i)
                                for (int j = 0; j < w; ++j)
                                {
                                    // The limit is 2 short of the luma extent because the average
                                    // also reads the next row and column. With h = 8 and capping,
                                    // MaxLumaH is 14, so the rows read start at 8, 10, 12 and then
                                    // stay at 12.
                                    int ly = std::min((y + i) << 1, context->MaxLumaH - 2);
                                    int lx = std::min((x + j) << 1, context->MaxLumaW - 2);
                                    int t = luma.At(lx, ly) + luma.At(lx + 1, ly) + luma.At(lx, ly + 1) +
                                            luma.At(lx + 1, ly + 1);
                                    // Twice the sum of four samples is 8 times their mean. Alpha
                                    // counts eighths, which explains the final shift by 6: luma 10
                                    // above average with alpha 5 adds (80 * 5 + 32) >> 6 = 6.
                                    L.push_back(t << 1);
                                    sum += t << 1;
                                }
                            const int avg = R2(sum, tables::Tx_Width_Log2[txSize] + tables::Tx_Height_Log2[txSize]);
                            for (int i = 0; i < h; ++i)
                                for (int j = 0; j < w; ++j)
                                {
                                    // The random sample already in the plane plays the part of the
                                    // DC prediction, since the AC is added to whatever the block
                                    // holds.
                                    int dc = expected.At(x + j, y + i);
                                    expected.At(x + j, y + i) = uint16_t(std::clamp(
                                        dc + R2S(int64_t(a) * (L[size_t(i * w + j)] - avg), 6), 0, (1 << bitDepth) - 1));
                                }
                            PredictChromaFromLuma(*context, block, uint32_t(plane), x, y, txSize);
                            ASSERT_EQ(frame.picture.planes[plane].samples, expected.samples)
                                << "tx " << txSize << " alpha " << alpha << " capped " << capped;
                        }
                    }
    }

    TEST(Av1IntraPrediction, EdgeHelpersWorkInPlace)
    {
        // Upsampling writes the entry before the corner and doubles the
        // edge; values clip to the bit depth.
        int32_t store[32] = {};
        // Leaves room in front, as upsampling writes edge[-1]. Here edge[0] is the corner, one
        // index higher than in the reference's Edge.
        int32_t* edge = store + 2;
        const int32_t input[] = {100, 0, 1023, 0, 1023};
        std::copy(std::begin(input), std::end(input), edge);
        UpsampleIntraEdge(edge, 4, 1023);
        EXPECT_EQ(edge[-1], 100);
        EXPECT_EQ(edge[1], 0);
        EXPECT_EQ(edge[3], 1023);
        // The sum is -223, which rounds to -14 and clips to 0. The next two interpolated entries
        // come to 569 and 512.
        EXPECT_EQ(edge[0], std::clamp(R2(-100 + 9 * 100 + 9 * 0 - 1023, 4), 0, 1023));
        EXPECT_EQ(edge[2], 0 + std::clamp(R2(-100 + 9 * 0 + 9 * 1023 - 0, 4), 0, 1023));
        EXPECT_EQ(edge[4], std::clamp(R2(-0 + 9 * 1023 + 9 * 0 - 1023, 4), 0, 1023));
        EXPECT_EQ(edge[7], 1023);
        // Strength 0 leaves the edge alone.
        int32_t flat[5] = {1, 2, 3, 4, 5};
        FilterIntraEdge(flat, 5, 0);
        EXPECT_EQ(flat[4], 5);
        FilterIntraEdge(flat, 5, 2);
        EXPECT_EQ(flat[0], 1);
        EXPECT_EQ(flat[1], (5 * 1 + 6 * 2 + 5 * 3 + 8) >> 4);
        // The last sample stands in for the missing one after it: (20 + 30 + 25 + 8) >> 4 = 5.
        EXPECT_EQ(flat[4], (5 * 4 + 6 * 5 + 5 * 5 + 8) >> 4);
    }
}
}
