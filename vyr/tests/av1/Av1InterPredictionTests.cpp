// AV1 inter prediction: sub-sample interpolation against the format's
// block inter prediction process at every filter pair and phase, at the
// reference's edges, unscaled and scaled, on both kernel paths; the
// rounding of single and compound predictions; compound weights (distance,
// wedge masks and signs, difference-weighted, inter-intra smooth and
// wedge); warp setup and estimation, warped samples against the block warp
// process; and overlapped prediction from above and left neighbours.

#include "Av1ReconstructionSupport.h"

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/BadFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace av1_inter_prediction_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;
    // The reconstruction support's picture, which the decoder's own would otherwise make ambiguous.
    using vyr::video::av1::test::Picture;

    // Rounding right shift, with halves going towards plus infinity: R2(3, 1) is 2 and R2(-3, 1)
    // is -1. The sum is formed in 64 bits, so a large product cannot overflow before the shift. A
    // shift of 0 returns early because the rounding term would otherwise shift by -1, which is
    // undefined.
    int32_t R2(int64_t x, int n) { return n == 0 ? int32_t(x) : int32_t((x + (int64_t(1) << (n - 1))) >> n); }

    // Picks the filter table row for one axis from the block's size along that axis. Width decides
    // the horizontal filter and height the vertical one, so an 8x4 block filters its rows with the
    // long set and its columns with the short set.
    uint32_t Variant(uint32_t type, int size)
    {
        if (size <= 4)
        {
            // On a side of 4 or less, types 0 and 2 share row 4 and type 1 moves to row 5. Type 3
            // falls through and keeps its own row.
            if (type == 0 || type == 2) return 4;
            if (type == 1) return 5;
        }
        return type;
    }

    // The block inter prediction process as the format writes it.
    std::vector<int32_t> ReferenceInterpolation(const Plane& ref, int lastX, int lastY, int64_t x, int64_t y,
                                                int xStep, int yStep, int w, int h, uint32_t filterV,
                                                uint32_t filterH, int round0, int round1)
    {
        // The rows the vertical pass can reach: the last output row's offset rounded up, plus the
        // 8 taps. At step 1024, 8 rows need 7 + 8 = 15. At step 2048, 16 rows need 30 + 8 = 38,
        // and the furthest read, with a start fraction of 1023, is row 30 + 7 = 37, the last one
        // held.
        const int ih = int((((h - 1) * int64_t(yStep) + 1023) >> 10) + 8);
        std::vector<int32_t> inter(size_t(ih * w)), pred(size_t(w * h));
        const uint32_t fh = Variant(filterH, w), fv = Variant(filterV, h);
        for (int r = 0; r < ih; ++r)
            for (int c = 0; c < w; ++c)
            {
                int64_t s = 0;
                // Positions count 1024ths of a sample: the bits above 10 are the whole sample and
                // bits 6 to 9 choose one of 16 phases. Position 2720 is sample 2 at phase 10. Each
                // column computes its own position from x, so no error builds up across a scaled
                // row.
                int64_t p = x + int64_t(xStep) * c;
                // Tap 3 lies on the sample itself, hence t - 3. Clamping each coordinate on its
                // own repeats the border sample, so a start far outside the plane still reads
                // valid memory. The arithmetic shift takes -5000 down to sample -5 and leaves a
                // non-negative phase.
                for (int t = 0; t < 8; ++t)
                    s += tables::Subpel_Filters[fh][(p >> 6) & 15][t] *
                         ref.At(int(std::clamp<int64_t>((p >> 10) + t - 3, 0, lastX)),
                                int(std::clamp<int64_t>((y >> 10) + r - 3, 0, lastY)));
                inter[size_t(r * w + c)] = R2(s, round0);
            }
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
            {
                int64_t s = 0;
                // Only the fraction of y is kept, because intermediate row r was already read from
                // row (y >> 10) + r - 3. Adding the whole part again would move the block down
                // twice. Tap t therefore reads intermediate row (p >> 10) + t with no further
                // offset.
                int64_t p = (y & 1023) + int64_t(yStep) * r;
                for (int t = 0; t < 8; ++t)
                    s += tables::Subpel_Filters[fv][(p >> 6) & 15][t] * inter[size_t(((p >> 10) + t) * w + c)];
                pred[size_t(r * w + c)] = R2(s, round1);
            }
        return pred;
    }

    // A 64x48 frame with two random references and one block, for tests that call the kernels
    // directly and compare the raw output before clipping. The generator has a fixed seed, so a
    // failure repeats. Members are destroyed in reverse order, so the context goes before the
    // frame it was made from.
    struct InterSetup
    {
        TestFrame frame;
        BlockInfo* block;
        std::unique_ptr<TileReconstructor> context;
        std::mt19937 random{17};
        explicit InterSetup(int bitDepth = 8, int refW = 64, int refH = 48) : frame(64, 48, bitDepth)
        {
            // The reference size is a parameter apart from the frame's fixed 64x48. Callers that
            // pass steps to InterpolateBlock themselves can therefore use a small reference, whose
            // edges are quickly reached, or a large one.
            frame.SetReference(1, refW, refH, random);
            frame.SetReference(2, refW, refH, random);
            block = &frame.AddBlock(0, 0, 12);
            context = frame.MakeContext();
        }
    };

    // Runs InterpolateBlock and ReferenceInterpolation from the same start position and compares
    // whole blocks, once with the vector kernels requested and once without. Comparing both paths
    // with the written process, and not with each other, also catches a mistake that the two paths
    // share.
    TEST(Av1Interpolation, EveryFilterPairAndPhaseMatchesTheProcess)
    {
        // Declared ahead of the first kernel switch, so it lives until the test returns, including
        // the early return of a failed ASSERT.
        KernelChoice restore;
        for (bool vector : {true, false})
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            // 12 bits with its larger round0 leaves the intermediate the
            // least headroom.
            for (int bitDepth : {8, 10, 12})
            {
                InterSetup s(bitDepth, 40, 24);
                const Plane& ref = s.frame.references[1].planes[0];
                // The two shifts of a single prediction add up to 14, which removes the gain of
                // two filters whose taps sum to 128: 3 + 11, or 5 + 9 at 12 bits. A compound
                // prediction stops at 7 in the second stage and keeps the remaining bits for the
                // later blend.
                const int round0 = bitDepth == 12 ? 5 : 3;
                // 8x2 is a 16x4 block's chroma at 4:2:0: one pair of output
                // rows from nine intermediate rows.
                const std::pair<int, int> sizes[] = {{2, 2}, {4, 4}, {8, 4}, {4, 8}, {8, 8}, {8, 16}, {16, 8},
                                                     {24, 4}, {32, 16}, {6, 2}, {8, 2}};
                // The loop adds 17 to the phase each time, which raises both of its 4-bit halves
                // by one. The 16 steps thus visit every horizontal phase and every vertical phase
                // once, paired with its equal, and not all 256 combinations.
                for (auto [w, h] : sizes)
                    for (uint32_t fv = 0; fv < 4; ++fv)
                        for (uint32_t fh = 0; fh < 4; ++fh)
                            for (int phase = 0; phase < 256; phase += 17)
                                for (bool compound : {false, true})
                                {
                                    // Entry 0 is the vertical filter and entry 1 the horizontal
                                    // one, the order in which ReferenceInterpolation takes them.
                                    // Looping over both independently makes a swap of the two show
                                    // up.
                                    s.block->interp_filter[0] = uint8_t(fv);
                                    s.block->interp_filter[1] = uint8_t(fh);
                                    const int round1 = compound ? 7 : bitDepth == 12 ? 9 : 11;
                                    s.context->InterRound0 = round0;
                                    s.context->InterRound1 = round1;
                                    // Start positions across the whole
                                    // picture and past each edge.
                                    const int64_t px = int64_t((phase * 7) % 60) - 12;
                                    // Worked through for phase 17: px is 119 % 60 - 12 = 47,
                                    // beyond the last column 39, and py is 85 % 40 - 10 = -5,
                                    // above the first row. Both fractions are 1, so x is (47 <<
                                    // 10) + 64 = 48192.
                                    const int64_t py = int64_t((phase * 5) % 40) - 10;
                                    const int64_t x = (px << 10) + ((phase & 15) << 6);
                                    const int64_t y = (py << 10) + ((phase >> 4) << 6);
                                    std::vector<int32_t> out(size_t(w * h));
                                    InterpolateBlock(*s.context, 0, s.frame.frame.references[1], x, y, 1024, 1024, w, h,
                                                     *s.block, out.data());
                                    const auto expected = ReferenceInterpolation(ref, 39, 23, x, y, 1024, 1024, w, h, fv,
                                                                                 fh, round0, round1);
                                    ASSERT_EQ(out, expected) << w << "x" << h << " filters " << fv << fh << " phase "
                                                             << phase << " depth " << bitDepth << " vector " << vector;
                                }
            }
        }
    }

    // Gives the steps and start positions directly, so the reference's size here sets only where
    // clamping begins. Step 1024 stays in the list so that the unscaled case runs through the same
    // comparison.
    TEST(Av1Interpolation, ScaledStepsAndChromaFollowTheGeneralProcess)
    {
        KernelChoice restore;
        for (bool vector : {true, false})
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            InterSetup s(10, 128, 96);
            // The vertical step is 64 more than the horizontal one except at 1024, where both stay
            // unscaled. With unequal steps, an exchange of the axes changes the result. Steps
            // below 1024 read the same source sample for several outputs, and steps above it skip
            // samples.
            for (int step : {1024, 1100, 1536, 2048, 900, 512})
                for (uint32_t plane : {0u, 1u})
                    for (auto [w, h] : {std::pair{8, 8}, {4, 4}, {16, 16}, {2, 4}, {64, 32}})
                    {
                        const Plane& ref = s.frame.references[1].planes[plane];
                        // The chroma planes of a 128x96 picture are 64x48 here, so their clamping
                        // limits are 63 and 47. Using the luma limits for chroma would read past
                        // the plane.
                        const int lastX = plane ? 63 : 127, lastY = plane ? 47 : 95;
                        s.block->interp_filter[0] = 1;
                        s.block->interp_filter[1] = 2;
                        // The first start lies left of and above the plane, the second on a whole
                        // column with a fractional row, since y is x + 700, and the third runs off
                        // the right edge: from column 50, 64 outputs at step 2048 span 126 more
                        // columns.
                        for (int64_t x : {int64_t(-5000), int64_t(3 << 10), int64_t((50 << 10) + 333)})
                        {
                            std::vector<int32_t> out(size_t(w * h));
                            InterpolateBlock(*s.context, plane, s.frame.frame.references[1], x, x + 700, step,
                                             step == 1024 ? 1024 : step + 64, w, h, *s.block, out.data());
                            const auto expected = ReferenceInterpolation(ref, lastX, lastY, x, x + 700, step,
                                                                         step == 1024 ? 1024 : step + 64, w, h, 1, 2,
                                                                         s.context->InterRound0,
                                                                         s.context->InterRound1);
                            ASSERT_EQ(out, expected) << "step " << step << " plane " << plane << " " << w << "x" << h;
                        }
                    }
        }
    }

    TEST(Av1Interpolation, EightBitPassMatchesTheWidePassAtTheExtremes)
    {
        // The 16-bit horizontal pass for 8-bit samples against the scalar
        // kernel, at every filter and phase and every width the wide kernel
        // takes (pairs of 8-wide rows, 16-wide steps and an 8-wide tail):
        // random samples, and for each filter the samples that give its
        // largest and its smallest sums (255 where a tap is positive, 0
        // elsewhere, and the reverse), repeating every 8 columns. Blocks 64
        // and 128 wide also start 5 columns left of the picture, so that
        // their rows are read from the clamped copy.
        KernelChoice restore;
        std::mt19937 random(5);
        constexpr int32_t Columns = 128 + 16, Rows = 8 + 8;
        // Sized so that the blocks that start at column 0 stay inside. The widest reads 128 + 7 =
        // 135 of the 144 columns, and the tallest 8 + 7 = 15 of the 16 rows.
        std::vector<uint16_t> plane(size_t(Columns * Rows));
        for (uint32_t type = 0; type < 6; ++type)
            for (int32_t phase = 1; phase < 16; ++phase)
            {
                const int16_t* taps = tables::Subpel_Filters[type][phase];
                for (int pattern = 0; pattern < 3; ++pattern)
                {
                    for (int32_t r = 0; r < Rows; ++r)
                        for (int32_t c = 0; c < Columns; ++c)
                        {
                            // The pattern moves one column per row, so each row meets the taps in
                            // phase at a different place: on row 2 a window that begins at column
                            // 6 lines up with tap 0. Such sums test 16-bit arithmetic: if the
                            // positive taps add up to 130, then 130 x 255 = 33150, above 32767.
                            const bool positive = taps[(c + r) % 8] > 0;
                            plane[size_t(r * Columns + c)] =
                                pattern == 0 ? uint16_t(random() & 255) : uint16_t(positive == (pattern == 1) ? 255 : 0);
                        }
                    for (int32_t w : {8, 16, 24, 32, 64, 128})
                        for (int32_t x0 : {0, -5})
                        {
                            if (x0 < 0 && w < 64)
                                continue;
                            for (int32_t h : {2, 3, 8})
                                for (bool verticalZero : {false, true})
                                {
                                    // Room for h + 7 rows, the extra 7 being those that an 8-tap
                                    // vertical filter needs around the block. Both calls write to
                                    // the same scratch, and only their final outputs are compared.
                                    std::vector<int16_t> intermediate(size_t(w * (h + 7)));
                                    std::vector<int32_t> expected(size_t(w * h)), got(size_t(w * h));
                                    // The scalar kernel runs first and supplies the expected
                                    // values. Every other argument of the two calls is the same,
                                    // so a difference can come only from the kernel choice.
                                    vyr::video::SetVectorKernelsEnabled(false);
                                    InterpolateUnscaledWide(plane.data(), Columns, x0, 0, x0 == 0, Columns - 1,
                                                            Rows - 1, taps, taps, false, verticalZero, 3, 11, w, h,
                                                            true, intermediate.data(), expected.data());
                                    vyr::video::SetVectorKernelsEnabled(true);
                                    InterpolateUnscaledWide(plane.data(), Columns, x0, 0, x0 == 0, Columns - 1,
                                                            Rows - 1, taps, taps, false, verticalZero, 3, 11, w, h,
                                                            true, intermediate.data(), got.data());
                                    ASSERT_EQ(got, expected) << "filter " << type << " phase " << phase << " pattern "
                                                             << pattern << " " << w << "x" << h << " at " << x0;
                                }
                        }
                }
            }
    }

    // At phase 0 the filters only multiply by 128, so the rounding can be followed by hand. A
    // sample s becomes 128 s >> 3 = 16 s after the first pass. The second gives 2048 s, which >>
    // 11 returns s for a single prediction, while >> 7 leaves 16 s for a compound one.
    TEST(Av1Interpolation, IntegerMotionCopiesOrScalesTheSample)
    {
        for (int bitDepth : {8, 10})
            for (bool compound : {false, true})
            {
                InterSetup s(bitDepth);
                s.context->InterRound1 = compound ? 7 : 11;
                const Plane& ref = s.frame.references[1].planes[0];
                std::vector<int32_t> out(16 * 8);
                InterpolateBlock(*s.context, 0, s.frame.frame.references[1], 5 << 10, 7 << 10, 1024, 1024, 16, 8,
                                 *s.block, out.data());
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 16; ++j)
                        ASSERT_EQ(out[size_t(i * 16 + j)], ref.At(5 + j, 7 + i) * (compound ? 16 : 1));
            }
    }

    // ---- Whole blocks through PredictInterBlock.

    struct BlockSetup
    {
        TestFrame frame;
        std::mt19937 random{5};
        explicit BlockSetup(int bitDepth = 8) : frame(64, 64, bitDepth)
        {
            frame.SetReference(1, 64, 64, random);
            frame.SetReference(2, 64, 64, random);
            frame.header.OrderHint = 10;
            frame.header.OrderHints[1] = 8;
            frame.header.OrderHints[2] = 13;
        }
        // Adds an inter block and returns it for the test to finish. Row and column are in units
        // of 4 samples. A ref1 of -1 means a single prediction, and the inter-intra test passes 0
        // there. Vectors and filters are left as AddBlock made them.
        BlockInfo& Inter(int row, int col, uint32_t size, int ref0, int ref1 = -1)
        {
            BlockInfo& b = frame.AddBlock(row, col, size);
            b.is_inter = 1;
            b.YMode = 14;
            b.RefFrame[0] = int8_t(ref0);
            b.RefFrame[1] = int8_t(ref1);
            return b;
        }
    };

    // The prediction of one reference list as PredictInter forms it.
    std::vector<int32_t> ListPrediction(TestFrame& frame, int ref, uint32_t plane, int x, int y, int w, int h,
                                        const BlockInfo& block, int list, int round0, int round1)
    {
        const int sub = plane ? 1 : 0;
        const Plane& p = frame.references[ref].planes[plane];
        // Positions are in 16ths of a sample and vectors in 8ths of a luma sample, hence the
        // doubling. It also keeps the chroma shift exact, since twice a vector is even: -13 gives
        // -26 for luma and -13 for chroma. The 8 is half a sample, which moves the position to the
        // sample's centre.
        const int64_t origX = (int64_t(x) << 4) + ((2 * block.Mv[list][1]) >> sub) + 8;
        const int64_t origY = (int64_t(y) << 4) + ((2 * block.Mv[list][0]) >> sub) + 8;
        // Scaling is done about the sample centre, so the half sample is taken off again after the
        // multiplication by 16384, which stands for a scale of one. Negative values are rounded by
        // magnitude. For x = 0 and a vector of 21, origX is 50, the result 2688 + 32 = 2720, which
        // is sample 2 at phase 10.
        const int64_t startX = ((origX * 16384 - (8 << 14)) + 128 >= 0 ? ((origX * 16384 - (8 << 14)) + 128) >> 8
                                                                       : -((-(origX * 16384 - (8 << 14)) + 128) >> 8)) + 32;
        const int64_t startY = ((origY * 16384 - (8 << 14)) + 128 >= 0 ? ((origY * 16384 - (8 << 14)) + 128) >> 8
                                                                       : -((-(origY * 16384 - (8 << 14)) + 128) >> 8)) + 32;
        return ReferenceInterpolation(p, p.width - 1, p.height - 1, startX, startY, 1024, 1024, w, h,
                                      block.interp_filter[0], block.interp_filter[1], round0, round1);
    }

    // Predicts a 32x32 block from two references and rebuilds each sample from the two separate
    // list predictions. The vectors have mixed signs and the block sits in the picture's corner,
    // so fractional positions and clamping at the top and left edges both take part.
    TEST(Av1InterPrediction, CompoundAverageAndDistanceWeights)
    {
        KernelChoice restore;
        for (int bitDepth : {8, 10})
            for (uint32_t type : {2u, 4u})
            for (bool vector : {true, false})
            {
                vyr::video::SetVectorKernelsEnabled(vector);
                BlockSetup s(bitDepth);
                BlockInfo& b = s.Inter(0, 0, 9, 1, 2); // 32x32
                b.compound_type = uint8_t(type);
                b.Mv[0][0] = -13;
                b.Mv[0][1] = 21;
                b.Mv[1][0] = 6;
                b.Mv[1][1] = -3;
                b.interp_filter[0] = 2;
                b.interp_filter[1] = 0;
                auto context = s.frame.MakeContext();
                PredictInterBlock(*context, b);
                // A compound prediction has shifted by 3 + 7 = 10 of the 14 bits, so 4 remain. The
                // blends below remove them together with the sum of their own weights.
                EXPECT_EQ(context->InterPostRound, 4);
                // Distance: |8 - 10| = 2 for list 0, 3 for list 1 -> d0 3,
                // d1 2, order 0; row 0 gives 3 x 2 < 2 x 3 false, row 1
                // 3 x 2 < 2 x 5 true.
                if (type == 4)
                {
                    EXPECT_EQ(context->FwdWeight, tables::Quant_Dist_Lookup[1][0]);
                    EXPECT_EQ(context->BckWeight, tables::Quant_Dist_Lookup[1][1]);
                }
                for (uint32_t plane : {0u, 1u})
                {
                    const int size = plane ? 16 : 32;
                    auto p0 = ListPrediction(s.frame, 1, plane, 0, 0, size, size, b, 0, 3, 7);
                    auto p1 = ListPrediction(s.frame, 2, plane, 0, 0, size, size, b, 1, 3, 7);
                    for (int i = 0; i < size; ++i)
                        for (int j = 0; j < size; ++j)
                        {
                            const size_t k = size_t(i * size + j);
                            // The average shifts by 5, one bit for adding two predictions and 4
                            // for the post rounding. Distance weights add up to 16, so that branch
                            // shifts by 4 + 4 = 8. Clipping to the bit depth comes last, because
                            // the filters can overshoot the sample range.
                            const int v = type == 2 ? R2(p0[k] + p1[k], 5)
                                                    : R2(context->FwdWeight * p0[k] + context->BckWeight * p1[k], 8);
                            ASSERT_EQ(s.frame.picture.planes[plane].At(j, i), std::clamp(v, 0, (1 << bitDepth) - 1))
                                << "type " << type << " plane " << plane;
                        }
                }
            }
        // Equal distances: order 1, weights from the last row.
        BlockSetup s;
        // Reference 2 now lies 2 frames away, the same distance as reference 1. This block is not
        // predicted: ComputeDistanceWeights is called directly, and only the weights it leaves in
        // the context are read.
        s.frame.header.OrderHints[2] = 12;
        BlockInfo& b = s.Inter(0, 0, 9, 1, 2);
        auto context = s.frame.MakeContext();
        ComputeDistanceWeights(*context, b);
        // d0 = d1 = 2, order 1: row 0 stops it (2 x 3 > 2 x 2).
        EXPECT_EQ(context->FwdWeight, tables::Quant_Dist_Lookup[0][1]);
        EXPECT_EQ(context->BckWeight, tables::Quant_Dist_Lookup[0][0]);
        // A reference at distance 0: the last row, here with order 0.
        s.frame.header.OrderHints[1] = 10;
        ComputeDistanceWeights(*context, b);
        EXPECT_EQ(context->FwdWeight, tables::Quant_Dist_Lookup[3][0]);
        EXPECT_EQ(context->BckWeight, tables::Quant_Dist_Lookup[3][1]);
    }

    // Checks the properties that blending relies on: sizes without wedges return null, the masks
    // of the two signs add up to 64 at every sample, and sign 0 is the one that is heavier along
    // the top and left borders.
    TEST(Av1InterPrediction, WedgeMasksAndTheirSigns)
    {
        for (uint32_t size = 0; size < 22; ++size)
        {
            if (tables::Wedge_Bits[size] == 0)
            {
                EXPECT_EQ(WedgeMask(size, 0, 0), nullptr);
                continue;
            }
            const int w = 4 * tables::Num_4x4_Blocks_Wide[size], h = 4 * tables::Num_4x4_Blocks_High[size];
            for (uint32_t wedge = 0; wedge < 16; ++wedge)
            {
                const uint8_t* m0 = WedgeMask(size, 0, wedge);
                const uint8_t* m1 = WedgeMask(size, 1, wedge);
                ASSERT_NE(m0, nullptr);
                int sum = 0;
                for (int k = 0; k < w * h; ++k)
                    ASSERT_EQ(m0[k] + m1[k], 64);
                for (int j = 0; j < w; ++j)
                    sum += m0[j];
                // Starts at row 1 because the corner was already counted in the top row, which
                // leaves w + h - 1 entries. The check below takes their rounded mean: an 8x8 block
                // has 15, and a sum of 473 just passes, as (473 + 7) / 15 is 32.
                for (int i = 1; i < h; ++i)
                    sum += m0[i * w];
                // Sign 0 is the mask whose top row and left column average
                // at least 32.
                EXPECT_GE((sum + (w + h - 1) / 2) / (w + h - 1), 32) << "size " << size << " wedge " << wedge;
            }
        }
        // 8x8 (square codebook) wedge 7: vertical at x offset 6: column j
        // takes the vertical master at 32 - 6 + j.
        const uint8_t* m = WedgeMask(3, 0, 7);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
            {
                const int v = tables::Wedge_Master_Vertical[26 + j];
                // Either orientation of the master is accepted here, since the border check above
                // already settles which sign is which. The next check requires each row to repeat
                // the first, as a vertical edge must.
                ASSERT_TRUE(m[i * 8 + j] == v || m[i * 8 + j] == 64 - v);
                ASSERT_EQ(m[i * 8 + j], m[j]);
            }
    }

    // Rebuilds the blend for wedge masks (type 0) and difference masks (type 1) at 10 bits. In
    // both, the mask weighs list 0 and 64 minus the mask weighs list 1, so exchanging the lists
    // would fail.
    TEST(Av1InterPrediction, MaskedCompoundsBlendWithTheirMasks)
    {
        for (uint32_t type : {0u, 1u})
            for (int maskType : {0, 1})
            {
                BlockSetup s(10);
                BlockInfo& b = s.Inter(0, 0, 6, 1, 2); // 16x16
                b.compound_type = uint8_t(type);
                b.mask_type = uint8_t(maskType);
                b.wedge_index = 5;
                b.wedge_sign = uint8_t(maskType);
                b.Mv[0][1] = 9;
                b.Mv[1][0] = -20;
                auto context = s.frame.MakeContext();
                PredictInterBlock(*context, b);
                auto p0 = ListPrediction(s.frame, 1, 0, 0, 0, 16, 16, b, 0, 3, 7);
                auto p1 = ListPrediction(s.frame, 2, 0, 0, 0, 16, 16, b, 1, 3, 7);
                std::vector<int> mask(256);
                for (int k = 0; k < 256; ++k)
                {
                    if (type == 0)
                        mask[size_t(k)] = WedgeMask(6, b.wedge_sign, 5)[k];
                    else
                    {
                        // The difference is brought back to 8-bit scale by 2 bits of depth and 4
                        // of post rounding, then divided by 16 and added to 38. A difference of
                        // 16000 gives 250, then 15, so m is 53, or 11 inverted. The difference is
                        // not negative, so only the upper limit of 64 can take effect.
                        int m = std::clamp(38 + R2(std::abs(p0[size_t(k)] - p1[size_t(k)]), 2 + 4) / 16, 0, 64);
                        mask[size_t(k)] = maskType ? 64 - m : m;
                    }
                }
                for (int i = 0; i < 16; ++i)
                    for (int j = 0; j < 16; ++j)
                    {
                        const size_t k = size_t(i * 16 + j);
                        // Shifts by 10: 6 bits for weights that add up to 64 and 4 for the post
                        // rounding of compound predictions. It is one rounding for both, and
                        // splitting it into two steps could change the last bit.
                        const int v = R2(mask[k] * p0[k] + (64 - mask[k]) * p1[k], 10);
                        ASSERT_EQ(s.frame.picture.planes[0].At(j, i), std::clamp(v, 0, 1023));
                    }
                // Chroma averages 2 x 2 luma mask values.
                auto c0 = ListPrediction(s.frame, 1, 1, 0, 0, 8, 8, b, 0, 3, 7);
                auto c1 = ListPrediction(s.frame, 2, 1, 0, 0, 8, 8, b, 1, 3, 7);
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 8; ++j)
                    {
                        // Chroma takes its mask from the luma mask and does not derive one from
                        // chroma differences. Four luma weights are added and rounded: 38, 38, 39
                        // and 40 sum to 155 and give 39.
                        const int m = R2(mask[size_t(2 * i * 16 + 2 * j)] + mask[size_t(2 * i * 16 + 2 * j + 1)] +
                                             mask[size_t((2 * i + 1) * 16 + 2 * j)] +
                                             mask[size_t((2 * i + 1) * 16 + 2 * j + 1)],
                                         2);
                        const size_t k = size_t(i * 8 + j);
                        ASSERT_EQ(s.frame.picture.planes[1].At(j, i),
                                  std::clamp(R2(m * c0[k] + (64 - m) * c1[k], 10), 0, 1023));
                    }
            }
        // Identical predictions: m = 38, or 26 inverted.
        for (int maskType : {0, 1})
        {
            BlockSetup s(8);
            // Both lists name reference 1 and neither vector is set here, so the difference is
            // zero everywhere and the base weight stands alone. The mask is then read from the
            // context at the first and last sample of the 16x16 block, in rows 128 entries apart.
            BlockInfo& b = s.Inter(0, 0, 6, 1, 1);
            b.compound_type = 1;
            b.mask_type = uint8_t(maskType);
            auto context = s.frame.MakeContext();
            PredictInterBlock(*context, b);
            EXPECT_EQ(context->mask[0], maskType ? 26 : 38);
            EXPECT_EQ(context->mask[15 * 128 + 15], maskType ? 26 : 38);
        }
    }

    // Blends an intra and an inter prediction of the same block. The expected value needs the
    // intra half alone, which PredictIntra writes into the picture itself, so the test takes that
    // result, restores the picture and then predicts the whole block.
    TEST(Av1InterPrediction, InterIntraBlendsTheIntraPrediction)
    {
        for (uint32_t mode = 0; mode < 4; ++mode)
            for (bool wedge : {false, true})
            {
                BlockSetup s(8);
                BlockInfo& b = s.Inter(2, 2, 6, 1, 0); // 16x16 at (8, 8)
                b.interintra = 1;
                b.interintra_mode = uint8_t(mode);
                b.wedge_interintra = wedge;
                b.compound_type = wedge ? 0 : 3;
                b.wedge_index = 3;
                b.Mv[0][0] = 4;
                auto context = s.frame.MakeContext();
                // Set by hand because no tile is decoded here to fill them in. They mark the
                // neighbours above and to the left as available, and the second context gets the
                // same values so that both see the same situation.
                context->AvailU = context->AvailL = context->AvailUChroma = context->AvailLChroma = 1;
                std::mt19937 random(mode);
                s.frame.picture.Fill(random, 8);
                // The intra half alone, on a copy.
                TestFrame& f = s.frame;
                Picture before = f.picture;
                // Maps the four inter-intra modes to the intra modes they stand for, so that
                // PredictIntra can be called directly. The first three keep their number, while
                // inter-intra mode 3 becomes intra mode 9.
                static constexpr uint32_t modes[4] = {0, 1, 2, 9};
                PredictIntra(*context, b, 0, 8, 8, true, true, false, false, modes[mode], 4, 4);
                Plane intra = f.picture.planes[0];
                // The restore must come after the intra plane is copied and before the second
                // prediction, which has to start from the same neighbours. The new context takes
                // its view after this assignment and carries nothing over from the first call.
                f.picture = before;
                auto view = f.picture.View();
                TileReconstructor fresh(f.frame, f.tile, view);
                fresh.AvailU = fresh.AvailL = fresh.AvailUChroma = fresh.AvailLChroma = 1;
                PredictInterBlock(fresh, b);
                auto p0 = ListPrediction(f, 1, 0, 8, 8, 16, 16, b, 0, 3, 11);
                for (int i = 0; i < 16; ++i)
                    for (int j = 0; j < 16; ++j)
                    {
                        int m = 32;
                        if (wedge)
                            m = WedgeMask(6, 0, 3)[i * 16 + j];
                        else if (mode == 1)
                            m = tables::Ii_Weights_1d[i * 8];
                        else if (mode == 2)
                            m = tables::Ii_Weights_1d[j * 8];
                        else if (mode == 3)
                            m = tables::Ii_Weights_1d[std::min(i, j) * 8];
                        // The inter half is complete and clipped before the blend, because its
                        // shifts of 3 + 11 leave no post rounding. The final shift is thus 6, for
                        // the weights alone. The mask weighs the intra half.
                        const int pred0 = std::clamp(p0[size_t(i * 16 + j)], 0, 255);
                        ASSERT_EQ(f.picture.planes[0].At(8 + j, 8 + i), R2(m * intra.At(8 + j, 8 + i) + (64 - m) * pred0, 6))
                            << "mode " << mode << " wedge " << wedge;
                    }
            }
    }

    // Four 4x4 luma blocks share one 4x4 chroma area in 4:2:0. When all are inter, each 2x2
    // quarter must follow its own luma block's vector. When one of them is intra, the whole area
    // uses the motion of the last block.
    TEST(Av1InterPrediction, SubEightChromaUsesTheMotionOfEachLumaBlock)
    {
        for (bool oneIntra : {false, true})
        {
            BlockSetup s(8);
            BlockInfo* blocks[4];
            for (int k = 0; k < 4; ++k)
            {
                blocks[k] = &s.Inter(2 + k / 2, 4 + k % 2, 0, 1);
                // Each block gets a different vector on both axes, so a quarter predicted with a
                // neighbour's motion does not match.
                blocks[k]->Mv[0][0] = 8 * k - 3;
                blocks[k]->Mv[0][1] = 5 - 6 * k;
            }
            if (oneIntra)
            {
                blocks[1]->is_inter = 0;
                blocks[1]->RefFrame[0] = 0;
            }
            auto context = s.frame.MakeContext();
            // The bottom-right block carries the chroma of the 8x8 area.
            ASSERT_TRUE(blocks[3]->HasChroma);
            PredictInterBlock(*context, *blocks[3]);
            for (int k = 0; k < 4; ++k)
            {
                const int r = k / 2, c = k % 2;
                const BlockInfo& motion = oneIntra ? *blocks[3] : *blocks[k];
                const int w = oneIntra ? 4 : 2;
                if (oneIntra && k > 0)
                    break;
                // Rows 2 and 3 and columns 4 and 5 of 4-sample units begin at luma (16, 8), which
                // is chroma (8, 4). Each quarter lies 2 samples further along its axis, while the
                // case with an intra block compares one 4x4 area from the corner.
                const int px = 8 + (oneIntra ? 0 : c * 2), py = 4 + (oneIntra ? 0 : r * 2);
                auto p = ListPrediction(s.frame, 1, 1, px, py, w, w, motion, 0, 3, 11);
                for (int i = 0; i < w; ++i)
                    for (int j = 0; j < w; ++j)
                        ASSERT_EQ(s.frame.picture.planes[1].At(px + j, py + i),
                                  std::clamp(p[size_t(i * w + j)], 0, 255))
                            << "block " << k << " one intra " << oneIntra;
            }
        }
    }

    TEST(Av1InterPrediction, ScaledReferencesUseTheScaledPath)
    {
        BlockSetup s(8);
        std::mt19937 random(3);
        s.frame.SetReference(3, 128, 128, random);
        BlockInfo& b = s.Inter(4, 4, 6, 3);
        b.Mv[0][1] = 12;
        auto context = s.frame.MakeContext();
        PredictInterBlock(*context, b);
        // xStep 2048: origX = 16 x 16 + 24 + 8 = 288; startX = (288 x 32768
        // - 131072 + 128) >> 8, + 32.
        const int64_t origX = (16 << 4) + 24 + 8, origY = (16 << 4) + 8;
        // The scale is 2 x 16384 for a reference twice the frame's size. For x the result is 36352
        // + 32 = 36384, sample 35 at phase 8: position 17.5 has its centre at 18, which doubles to
        // 36 and is 35.5 again as a position. Both values are positive, so a plain division rounds
        // correctly.
        const int64_t startX = ((origX * 32768 - (8 << 14)) + 128) / 256 + 32;
        const int64_t startY = ((origY * 32768 - (8 << 14)) + 128) / 256 + 32;
        auto expected = ReferenceInterpolation(s.frame.references[3].planes[0], 127, 127, startX, startY, 2048, 2048,
                                               16, 16, 0, 0, 3, 11);
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
                ASSERT_EQ(s.frame.picture.planes[0].At(16 + j, 16 + i), std::clamp(expected[size_t(i * 16 + j)], 0, 255));
        // A missing reference is refused.
        BlockInfo& missing = s.Inter(0, 0, 6, 5);
        EXPECT_THROW(PredictInterBlock(*context, missing), BadFormat);
    }

    TEST(Av1InterPrediction, IntraBlockCopyReadsTheFrameUpToTheGridsEdge)
    {
        // 18 wide: MiCols 6, so copies read up to column 23, past the
        // frame's width, from the frame being decoded.
        TestFrame frame(18, 16);
        // Comes before the fill, so that the columns from 18 to 23 also hold random samples. The
        // comparison with the cropped result depends on those columns differing from column 17.
        frame.PadToGrid();
        std::mt19937 random(12);
        frame.picture.Fill(random, 8);
        BlockInfo& b = frame.AddBlock(2, 0, 3);
        b.is_inter = 1;
        b.use_intrabc = 1;
        b.YMode = 14;
        b.RefFrame[0] = 0;
        b.interp_filter[0] = b.interp_filter[1] = 3;
        b.Mv[0][0] = -64;
        b.Mv[0][1] = 100;
        auto context = frame.MakeContext();
        // The copy is needed because source and destination are the same plane. The expected
        // values have to come from the samples as they were before the block was written.
        const Plane before = frame.picture.planes[0];
        PredictInterBlock(*context, b);
        // origX = 0 + 200 + 8; startX = (208 x 16384 - 131072 + 128) >> 8 + 32.
        const int64_t startX = ((208 * 16384 - (8 << 14)) + 128) / 256 + 32;
        const int64_t startY = (((128 - 128 + 8) * 16384 - (8 << 14)) + 128) / 256 + 32;
        const auto expected = ReferenceInterpolation(before, 23, 15, startX, startY, 1024, 1024, 8, 8, 3, 3, 3, 11);
        const auto cropped = ReferenceInterpolation(before, 17, 15, startX, startY, 1024, 1024, 8, 8, 3, 3, 3, 11);
        // Guards the test itself: if clamping at column 17 gave the same block, the comparison
        // below could not tell the two limits apart. The source starts at column 12.5, so its 8
        // outputs use columns up to 20.
        ASSERT_NE(expected, cropped);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                ASSERT_EQ(frame.picture.planes[0].At(j, 8 + i), std::clamp(expected[size_t(i * 8 + j)], 0, 255));
    }

    // ---- Warped motion.

    TEST(Av1WarpedMotion, ShearSetupLimits)
    {
        struct Case
        {
            int32_t m[6];
            bool valid;
        } cases[] = {
            {{0, 0, 65536, 0, 0, 65536}, true},
            {{0, 0, 65536 + 15936, 256, 0, 65536}, false}, // 4 x 15936 + 7 x 256 = 65536
            {{0, 0, 65536 + 15872, 256, 0, 65536}, true},
            {{0, 0, 65536, 0, 8192, 65536 + 8192}, false},
            {{0, 0, 65536, 0, 4000, 65536 + 4000}, true},
            {{0, 0, 65536 - 20000, 0, 0, 65536}, false},
        };
        for (const Case& c : cases)
        {
            Shear shear;
            EXPECT_EQ(SetupShear(c.m, shear), c.valid) << c.m[2] << " " << c.m[3] << " " << c.m[4];
            // Checked for refused models as well, so the shear must hold rounded values even when
            // the function returns false.
            EXPECT_EQ(shear.alpha % 64, 0);
            EXPECT_EQ(shear.delta % 64, 0);
        }
        Shear shear;
        const int32_t model[6] = {0, 0, 65536 + 1000, -3000, 2000, 65536 - 500};
        ASSERT_TRUE(SetupShear(model, shear));
        // The steps are rounded to multiples of 64 by magnitude, with the sign put back
        // afterwards: 1000 becomes 1024 and -3000 becomes -3008.
        EXPECT_EQ(shear.alpha, ((1000 + 32) >> 6) << 6);
        EXPECT_EQ(shear.beta, -(((3000 + 32) >> 6) << 6));
    }

    // Feeds EstimateLocalWarp hand-made samples, each a position and its match in the reference,
    // in 8ths of a luma sample. The three sets cover a refusal, a plain result and the limits on
    // the matrix.
    TEST(Av1WarpedMotion, LocalEstimationIgnoresFarSamplesAndClamps)
    {
        BlockInfo block{};
        block.MiRow = 8;
        block.MiCol = 8;
        block.MiSize = 6; // 16x16: centre (39, 39) luma
        block.Mv[0][0] = 0;
        block.Mv[0][1] = 0;
        int32_t model[6] = {};
        // Only samples whose motion differs by 256 or more: det 0.
        WarpSample far[] = {{100, 200, 100 + 300, 200}, {300, 100, 300, 100 - 256}};
        EXPECT_FALSE(EstimateLocalWarp(block, far, 2, model));
        // A pure translation of the neighbours gives the identity matrix
        // and the block's own motion.
        const int32_t c = 39 * 8;
        WarpSample same[] = {{c - 64, c, c - 64, c}, {c, c - 64, c, c - 64}, {c - 64, c + 128, c - 64, c + 128}};
        ASSERT_TRUE(EstimateLocalWarp(block, same, 3, model));
        EXPECT_NEAR(model[2], 65536, 64);
        EXPECT_NEAR(model[5], 65536, 64);
        // A strong zoom clamps the diagonal at 73727.
        WarpSample zoom[] = {{c - 64, c, c - 64 - 40, c}, {c, c - 64, c, c - 64 - 40}, {c + 64, c + 64, c + 104, c + 104}};
        // The return value is not checked, because only the clamped diagonal matters here. Samples
        // 64 away from the centre move out by another 40, a zoom of 1.625, far above the limit of
        // 73727 / 65536, which is about 1.125.
        EstimateLocalWarp(block, zoom, 3, model);
        EXPECT_EQ(model[2], 73727);
        EXPECT_EQ(model[5], 73727);
    }

    // The block warp process written out for a whole plane block, in units of 8x8. Each unit maps
    // its centre through the model once, and inside the unit the shear changes the filter from
    // sample to sample. It needs a shear that SetupShear accepted, or the filter index can leave
    // the table.
    std::vector<int32_t> ReferenceWarp(const Plane& ref, int lastX, int lastY, const int32_t* m, const Shear& sh,
                                       int sub, int x, int y, int w, int h, int round0, int round1)
    {
        std::vector<int32_t> pred(size_t(w * h));
        for (int i8 = 0; i8 <= (h - 1) >> 3; ++i8)
            for (int j8 = 0; j8 <= (w - 1) >> 3; ++j8)
            {
                // The centre is taken in luma coordinates, because the model is defined there, and
                // brought back to the plane after the mapping. The result has 16 fraction bits:
                // the whole part selects the samples and the remainder is the base of the filter
                // position.
                const int64_t srcX = int64_t(x + j8 * 8 + 4) << sub, srcY = int64_t(y + i8 * 8 + 4) << sub;
                const int64_t dstX = m[2] * srcX + m[3] * srcY + m[0], dstY = m[4] * srcX + m[5] * srcY + m[1];
                const int64_t x4 = dstX >> sub, y4 = dstY >> sub;
                const int64_t ix4 = x4 >> 16, sx4 = x4 & 65535, iy4 = y4 >> 16, sy4 = y4 & 65535;
                int32_t inter[15][8];
                for (int i1 = -7; i1 < 8; ++i1)
                    for (int i2 = -4; i2 < 4; ++i2)
                    {
                        const int64_t sx = sx4 + sh.alpha * i2 + sh.beta * i1;
                        // The index runs from 0 to 192 as long as the shear limits hold. With sx4
                        // = 32768 and alpha = 1024, column -4 gives 28672, which rounds to 28 and
                        // selects filter 92.
                        const int offs = R2(sx, 10) + 64;
                        int64_t s = 0;
                        for (int i3 = 0; i3 < 8; ++i3)
                            s += tables::Warped_Filters[offs][i3] *
                                 ref.At(int(std::clamp<int64_t>(ix4 + i2 - 3 + i3, 0, lastX)),
                                        int(std::clamp<int64_t>(iy4 + i1, 0, lastY)));
                        inter[i1 + 7][i2 + 4] = R2(s, round0);
                    }
                // Stops at the block's end when it is less than 8 away: with h = 4 the rows run
                // from -4 to -1. The horizontal pass still produces all 15 rows, since each output
                // row reads 8 of them, from index i1 + 4 onwards.
                for (int i1 = -4; i1 < std::min(4, h - i8 * 8 - 4); ++i1)
                    for (int i2 = -4; i2 < std::min(4, w - j8 * 8 - 4); ++i2)
                    {
                        const int64_t sy = sy4 + sh.gamma * i2 + sh.delta * i1;
                        const int offs = R2(sy, 10) + 64;
                        int64_t s = 0;
                        for (int i3 = 0; i3 < 8; ++i3)
                            s += tables::Warped_Filters[offs][i3] * inter[i1 + i3 + 4][i2 + 4];
                        pred[size_t((i8 * 8 + i1 + 4) * w + j8 * 8 + i2 + 4)] = R2(s, round1);
                    }
            }
        return pred;
    }

    // Warps blocks unit by unit into one buffer, as a whole block is predicted, and compares them
    // with ReferenceWarp. The models reach from no motion at all to a shift of 300 columns, which
    // is outside the reference, so clamped reads are covered too.
    TEST(Av1WarpedMotion, WarpedSamplesMatchTheProcess)
    {
        KernelChoice restore;
        const int32_t models[][6] = {
            {0, 0, 65536, 0, 0, 65536},
            {-(5 << 16) + 1234, (3 << 16) - 777, 65536 + 3000, -1500, 900, 65536 - 2500},
            {(40 << 16), -(30 << 16), 65536 - 6000, 4000, -3000, 65536 + 5000},
            {-(300 << 16), (200 << 16), 65536 + 100, 50, -60, 65536},
            // A zoom: every row takes the same horizontal filters and every
            // column the same vertical one.
            {(7 << 16) + 321, -(2 << 16), 65536 + 4000, 0, 0, 65536 - 3000},
            // Shears along one axis only.
            {-(3 << 16), (5 << 16) + 77, 65536, 2500, 0, 65536},
            {(2 << 16), (1 << 16), 65536, 0, -2200, 65536},
        };
        for (bool vector : {true, false})
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            for (int bitDepth : {8, 10})
            {
                InterSetup s(bitDepth, 64, 48);
                for (const auto& m : models)
                {
                    Shear shear;
                    ASSERT_TRUE(SetupShear(m, shear));
                    for (uint32_t plane : {0u, 1u})
                        for (auto [x, y, w, h] : {std::tuple{0, 0, 16, 8}, {24, 16, 8, 8}, {56, 40, 8, 16}, {4, 4, 8, 8}})
                        {
                            // The same places serve both planes, but chroma is only 32x24 here, so
                            // the one at (56, 40) is used for luma alone.
                            if (plane && (x + w > 32 || y + h > 24))
                                continue;
                            for (bool compound : {false, true})
                            {
                                s.context->InterRound1 = compound ? 7 : 11;
                                std::vector<int32_t> out(size_t(w * h));
                                for (int i8 = 0; i8 <= (h - 1) >> 3; ++i8)
                                    for (int j8 = 0; j8 <= (w - 1) >> 3; ++j8)
                                        WarpBlock(*s.context, m, shear, plane, s.frame.frame.references[1], x, y, i8, j8,
                                                  w, h, out.data());
                                const Plane& ref = s.frame.references[1].planes[plane];
                                auto expected = ReferenceWarp(ref, ref.width - 1, ref.height - 1, m, shear, plane ? 1 : 0,
                                                              x, y, w, h, 3, compound ? 7 : 11);
                                ASSERT_EQ(out, expected) << "plane " << plane << " at " << x << "," << y << " vector "
                                                         << vector;
                            }
                        }
                }
            }
        }
    }

    // The vector 8x8 unit against its scalar twin on random planes, with
    // each shear zero or not (the vector passes share filters across rows
    // or columns when a step is zero), near and far from every edge.
    TEST(Av1WarpedMotion, VectorUnitsMatchScalarOnRandomShears)
    {
        KernelChoice restore;
        // The request is read back because it has no effect on a processor without these
        // instructions. Without the check the test would compare the scalar kernel with itself and
        // pass.
        vyr::video::SetVectorKernelsEnabled(true);
        if (!vyr::video::VectorKernelsEnabled())
            GTEST_SKIP() << "The processor has no AVX2, so there are no vector units to compare.";
        std::mt19937 random(20261231);
        constexpr int32_t Width = 37, Height = 29, Stride = 48;
        // 12 bits with its larger round0 leaves the intermediate the least
        // headroom.
        for (int32_t bitDepth : {8, 10, 12})
        {
            const int32_t round0 = bitDepth == 12 ? 5 : 3;
            std::vector<uint16_t> plane(size_t(Stride) * Height);
            // Fills the whole stride of 48 although the picture is 37 wide. The extra columns hold
            // other random values, so a kernel that reads past the last column where it should
            // repeat it gives a different result.
            for (uint16_t& v : plane)
                v = uint16_t(random() & ((1u << bitDepth) - 1));
            // Each of the four bits forces one shear step to zero, so all 16 combinations get 60
            // random trials.
            for (uint32_t zeros = 0; zeros < 16; ++zeros)
                for (int trial = 0; trial < 60; ++trial)
                {
                    // Multiples of 64 inside the limits a valid model keeps.
                    auto step = [&](bool zero, int32_t limit) {
                        return zero ? 0 : int32_t(int32_t(random() % uint32_t(2 * limit + 1)) - limit) * 64;
                    };
                    Shear shear;
                    shear.alpha = step(zeros & 1, 100);
                    shear.beta = step(zeros & 2, 70);
                    shear.gamma = step(zeros & 4, 120);
                    shear.delta = step(zeros & 8, 120);
                    // Ranges from 20 before the first column to 19 past the last, and likewise for
                    // rows. The units thus lie inside, across an edge or wholly outside, where all
                    // their reads repeat the border.
                    const int32_t ix4 = int32_t(random() % (Width + 40)) - 20;
                    const int32_t iy4 = int32_t(random() % (Height + 40)) - 20;
                    const int32_t sx4 = int32_t(random() & 65535), sy4 = int32_t(random() & 65535);
                    const int32_t round1 = trial & 1 ? 7 : bitDepth == 12 ? 9 : 11;
                    int32_t out[2][8 * 8];
                    for (int path = 0; path < 2; ++path)
                    {
                        vyr::video::SetVectorKernelsEnabled(path == 0);
                        WarpBlock8x8Wide(plane.data(), Stride, Width - 1, Height - 1, ix4, sx4, iy4, sy4, shear,
                                         round0, round1, out[path], 8);
                    }
                    ASSERT_TRUE(std::equal(std::begin(out[0]), std::end(out[0]), std::begin(out[1])))
                        << "depth " << bitDepth << " shears " << shear.alpha << " " << shear.beta << " " << shear.gamma
                        << " " << shear.delta << " at " << ix4 << "," << iy4;
                }
        }
    }

    // The vector unit whose rows and columns all take their own filters
    // (both horizontal shear steps non-zero) against the scalar twin: the
    // largest steps a valid model keeps, every sign, the filters' ends,
    // planes at the extreme sample values and a checkerboard of them, and
    // units reading across each edge.
    TEST(Av1WarpedMotion, VectorUnitsWithTwoHorizontalStepsMatchScalarAtTheExtremes)
    {
        KernelChoice restore;
        vyr::video::SetVectorKernelsEnabled(true);
        if (!vyr::video::VectorKernelsEnabled())
            GTEST_SKIP() << "The processor has no AVX2, so there are no vector units to compare.";
        constexpr int32_t Width = 40, Height = 32, Stride = 48;
        struct Steps
        {
            int32_t alpha, beta;
        };
        // 4|alpha| + 7|beta| stays below 65536 in every valid model.
        const Steps steps[] = {{64, 64}, {-64, 64}, {64, -64}, {8128, 4672}, {-8128, -4672}, {16192, 64}, {64, 9280}};
        const int32_t positions[] = {0, 32767, 65535};
        struct Place
        {
            int32_t ix4, iy4;
        };
        const Place places[] = {{20, 16}, {0, 0}, {Width - 1, Height - 1}, {-20, 5}, {Width + 20, Height + 20}};
        for (int32_t bitDepth : {8, 10, 12})
        {
            const int32_t round0 = bitDepth == 12 ? 5 : 3;
            const uint16_t top = uint16_t((1u << bitDepth) - 1);
            for (int pattern = 0; pattern < 3; ++pattern)
            {
                std::vector<uint16_t> plane(size_t(Stride) * Height);
                for (int32_t y = 0; y < Height; ++y)
                    for (int32_t x = 0; x < Stride; ++x)
                        plane[size_t(y) * Stride + x] = pattern == 0 ? top : pattern == 1 ? 0 : ((x + y) & 1) ? top : 0;
                for (const Steps& step : steps)
                    for (int32_t sx4 : positions)
                        for (const Place& place : places)
                        {
                            Shear shear;
                            shear.alpha = step.alpha;
                            shear.beta = step.beta;
                            // The vertical steps stay fixed and non-zero, so the second pass also
                            // changes its filter between rows and columns. The second shift of 7
                            // keeps more of the low bits than a single prediction would, which
                            // makes small differences visible.
                            shear.gamma = 128;
                            shear.delta = -192;
                            int32_t out[2][8 * 8];
                            for (int path = 0; path < 2; ++path)
                            {
                                vyr::video::SetVectorKernelsEnabled(path == 0);
                                WarpBlock8x8Wide(plane.data(), Stride, Width - 1, Height - 1, place.ix4, sx4,
                                                 place.iy4, 32768, shear, round0, 7, out[path], 8);
                            }
                            ASSERT_TRUE(std::equal(std::begin(out[0]), std::end(out[0]), std::begin(out[1])))
                                << "depth " << bitDepth << " pattern " << pattern << " steps " << step.alpha << " "
                                << step.beta << " position " << sx4 << " at " << place.ix4 << "," << place.iy4;
                        }
            }
        }
    }

    // Shows when a block is warped and when it is interpolated instead. Each case has a model that
    // visibly differs from the block's own vector, so taking the wrong path changes the samples.
    TEST(Av1WarpedMotion, GlobalAndLocalWarpChoice)
    {
        // A local-warp 8x8 block warps; 8x4 never; force_integer_mv never.
        for (uint32_t size : {3u, 2u})
            for (bool integer : {false, true})
            {
                BlockSetup s(8);
                s.frame.header.force_integer_mv = integer;
                BlockInfo& b = s.Inter(2, 2, size, 1);
                b.motion_mode = 2;
                // The model is handed over as already estimated and valid, so the choice depends
                // only on the block's size and on the header's flag.
                b.LocalValid = 1;
                const int32_t m[6] = {(2 << 16) + 999, -(1 << 16), 65536 + 2000, 700, -900, 65536 - 1200};
                std::copy(std::begin(m), std::end(m), b.LocalWarpParams);
                auto context = s.frame.MakeContext();
                PredictInterBlock(*context, b);
                const int w = 8, h = size == 3 ? 8 : 4;
                std::vector<int32_t> expected;
                if (h == 8 && !integer)
                {
                    Shear shear;
                    SetupShear(m, shear);
                    expected = ReferenceWarp(s.frame.references[1].planes[0], 63, 63, m, shear, 0, 8, 8, w, h, 3, 11);
                }
                else
                    expected = ListPrediction(s.frame, 1, 0, 8, 8, w, h, b, 0, 3, 11);
                for (int i = 0; i < h; ++i)
                    for (int j = 0; j < w; ++j)
                        ASSERT_EQ(s.frame.picture.planes[0].At(8 + j, 8 + i), std::clamp(expected[size_t(i * w + j)], 0, 255))
                            << "size " << size << " integer " << integer;
                // The 4x4 chroma of the 8x8 block interpolates.
                if (size == 3)
                {
                    auto chroma = ListPrediction(s.frame, 1, 1, 4, 4, 4, 4, b, 0, 3, 11);
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < 4; ++j)
                            ASSERT_EQ(s.frame.picture.planes[1].At(4 + j, 4 + i), std::clamp(chroma[size_t(i * 4 + j)], 0, 255));
                }
            }
        // Global motion warps GLOBALMV blocks of an unscaled reference.
        BlockSetup s(8);
        // Type and parameters are set on reference 1, the one the block uses. The model goes
        // through SetupShear again below, to give ReferenceWarp the same shear.
        s.frame.header.GmType[1] = GmAffine;
        const int32_t g[6] = {(1 << 16), (2 << 16), 65536 - 800, 300, -200, 65536 + 900};
        std::copy(std::begin(g), std::end(g), s.frame.header.gm_params[1]);
        BlockInfo& b = s.Inter(0, 0, 6, 1);
        b.YMode = 16;
        auto context = s.frame.MakeContext();
        PredictInterBlock(*context, b);
        Shear shear;
        SetupShear(g, shear);
        auto expected = ReferenceWarp(s.frame.references[1].planes[0], 63, 63, g, shear, 0, 0, 0, 16, 16, 3, 11);
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
                ASSERT_EQ(s.frame.picture.planes[0].At(j, i), std::clamp(expected[size_t(i * 16 + j)], 0, 255));
    }

    // ---- Overlapped block motion compensation.

    struct ObmcSetup
    {
        TestFrame frame{128, 128};
        ObmcSetup()
        {
            // Flat references: LAST all 100, GOLDEN all 200, so every
            // prediction is its reference's value.
            for (int ref : {1, 2})
            {
                frame.references[ref].Allocate(128, 128, 1, 1, 3);
                for (auto& p : frame.references[ref].planes)
                    std::fill(p.samples.begin(), p.samples.end(), uint16_t(ref * 100));
                frame.frame.references[ref] = frame.references[ref].Reference(128, 128);
            }
        }
        BlockInfo& Block(int row, int col, uint32_t size, int ref)
        {
            BlockInfo& b = frame.AddBlock(row, col, size);
            b.is_inter = ref > 0;
            b.YMode = ref > 0 ? 14 : 0;
            b.RefFrame[0] = int8_t(ref);
            return b;
        }
    };

    // The weight belongs to the current prediction and the rest of 64 to the neighbour's. A weight
    // of 45 with 100 and 200 gives 4500 + 3800 = 8300, which rounds to 130.
    int Blend(int m, int current, int obmc) { return R2(m * current + (64 - m) * obmc, 6); }

    TEST(Av1Obmc, AboveAndLeftNeighboursBlendWithTheirMasks)
    {
        // A 16x16 block at (4, 4) units; above: one 16-wide inter block; left:
        // an inter 8x8 on top and an intra 8x8 below.
        ObmcSetup s;
        // Added before the block under test, because its 8x8 units also span that block's own
        // position at (4, 4).
        s.Block(0, 4, 9, 2);           // 32x32 above, covering (3, 4..11)
        BlockInfo& leftTop = s.Block(4, 2, 3, 2);
        BlockInfo& leftBottom = s.Block(6, 2, 3, 0);
        (void)leftBottom;
        (void)leftTop;
        BlockInfo& b = s.Block(4, 4, 6, 1);
        b.motion_mode = 1;
        auto context = s.frame.MakeContext();
        context->AvailU = context->AvailL = 1;
        PredictInterBlock(*context, b);
        const Plane& luma = s.frame.picture.planes[0];
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
            {
                int v = 100;
                // The above pass covers half the block's height and comes first. The left pass
                // then blends into that result, so in the corner the second call takes the first
                // one's value as its current sample. The reverse order could round differently.
                if (i < 8)
                    v = Blend(tables::Obmc_Mask_8[i], v, 200);
                // The left pass stops at row 8 because the neighbour below it is intra and has no
                // motion to predict from. Rows 8 to 15 keep the block's own value.
                if (j < 8 && i < 8)
                    v = Blend(tables::Obmc_Mask_8[j], v, 200);
                ASSERT_EQ(luma.At(16 + j, 16 + i), v) << i << "," << j;
            }
        // Chroma of 16x16 in 4:2:0: 8 x 4 above with the 4-entry mask.
        const Plane& chroma = s.frame.picture.planes[1];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
            {
                int v = 100;
                if (i < 4)
                    v = Blend(tables::Obmc_Mask_4[i], v, 200);
                if (j < 4 && i < 4)
                    v = Blend(tables::Obmc_Mask_4[j], v, 200);
                ASSERT_EQ(chroma.At(8 + j, 8 + i), v) << i << "," << j;
            }
    }

    TEST(Av1Obmc, SmallChromaBlendsWithTheLeftNeighbourOnly)
    {
        // An 8x8 block in 4:2:0: its 4x4 chroma is below 8x8, so the above
        // pass leaves it, but the left pass (which has no size condition)
        // blends 2 columns.
        ObmcSetup s;
        s.Block(2, 4, 3, 2);
        s.Block(4, 2, 3, 2);
        BlockInfo& b = s.Block(4, 4, 3, 1);
        b.motion_mode = 1;
        auto context = s.frame.MakeContext();
        context->AvailU = context->AvailL = 1;
        PredictInterBlock(*context, b);
        const Plane& luma = s.frame.picture.planes[0];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
            {
                int v = 100;
                if (i < 4)
                    v = Blend(tables::Obmc_Mask_4[i], v, 200);
                // One left neighbour covers the full height of this block, so there is no row
                // condition here. Only the 4 columns next to the edge are blended.
                if (j < 4)
                    v = Blend(tables::Obmc_Mask_4[j], v, 200);
                ASSERT_EQ(luma.At(16 + j, 16 + i), v) << i << "," << j;
            }
        const Plane& chroma = s.frame.picture.planes[2];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                ASSERT_EQ(chroma.At(8 + j, 8 + i), j < 2 ? Blend(tables::Obmc_Mask_2[j], 100, 200) : 100) << i << "," << j;
    }

    // Covers the limits of the neighbour search in two setups: a wide block with more neighbours
    // above than may be used, and a narrow one whose size rules out the above pass.
    TEST(Av1Obmc, NeighbourLimitsAndSkips)
    {
        // 64x64 at (16, 16) with sixteen 4x4 inter blocks above: steps of 2,
        // at most four used; the third of them intra is skipped but counts
        // its step.
        ObmcSetup s;
        for (int c = 0; c < 16; ++c)
            s.Block(15, 16 + c, 0, c == 5 ? 0 : 2);
        BlockInfo& b = s.Block(16, 16, 12, 1);
        b.motion_mode = 1;
        auto context = s.frame.MakeContext();
        context->AvailU = 1;
        context->AvailL = 0;
        PredictInterBlock(*context, b);
        const Plane& luma = s.frame.picture.planes[0];
        // x4 = 16, 18 use columns 17 and 19; 20 finds column 21 intra and
        // steps on; 22 and 24 use columns 23 and 25, the fourth.
        for (int j = 0; j < 64; ++j)
        {
            // Each neighbour covers 2 units, or 8 samples. The first two reach column 15, the
            // intra one leaves a gap from 16 to 23 and does not use up one of the four, and the
            // last two cover 24 to 39. Everything beyond stays at 100.
            const bool covered = j < 16 || (j >= 24 && j < 40);
            const int v = covered ? Blend(tables::Obmc_Mask_32[0], 100, 200) : 100;
            ASSERT_EQ(luma.At(64 + j, 64), v) << "column " << j;
        }
        // A 4-wide block never uses above neighbours; at a tile's top edge
        // only the left pass runs.
        ObmcSetup t;
        // An inter neighbour is present above and marked available, so the missing blend from
        // above can only be due to the block's width. It also spans the narrow block's position
        // and is therefore added first.
        t.Block(3, 4, 6, 2);
        t.Block(4, 3, 0, 2);
        t.Block(5, 3, 0, 2);
        BlockInfo& narrow = t.Block(4, 4, 16, 1); // 4x16
        narrow.motion_mode = 1;
        auto c2 = t.frame.MakeContext();
        c2->AvailU = 1;
        c2->AvailL = 1;
        PredictInterBlock(*c2, narrow);
        const Plane& l2 = t.frame.picture.planes[0];
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 4; ++j)
            {
                // The two left neighbours cover units 4 and 5, the first 8 rows, and half the
                // 4-sample width gives 2 blended columns. Columns 2 and 3 stay at 100 even in the
                // top row, where a blend from above would show.
                const int v = i < 8 ? Blend(tables::Obmc_Mask_2[j % 2 == 0 ? 0 : 1], 100, 200) : 100;
                if (j < 2)
                    ASSERT_EQ(l2.At(16 + j, 16 + i), v) << i << "," << j;
                else
                    ASSERT_EQ(l2.At(16 + j, 16 + i), 100);
            }
    }
}
}
