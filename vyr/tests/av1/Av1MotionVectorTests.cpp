// The reference motion vector search on hand-built neighbourhoods (row and
// column scans, weights, sorting, the extra search, clamping, global motion
// of each type, lowered precision, temporal candidates), the warp samples,
// and the motion field: the choice of projection sources, the projection of
// saved vectors and the saving of a frame's motion.

#include "vyr/tests/av1/Av1MotionTestSupport.h"
#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <tuple>

namespace av1_motion_vector_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // The sizes index the Num_4x4_Blocks tables through Put, and positions count 4x4 units, so a
    // B16x16 at (4, 4) covers rows and columns 4 to 7, samples 16 to 31.
    constexpr uint32_t B8x8 = 3;
    constexpr uint32_t B16x8 = 5;
    constexpr uint32_t B16x16 = 6;
    constexpr uint32_t B64x64 = 12;
    // The frame is at order hint 10. The fixture puts references 1 to 4 at hints 9, 8, 7 and 6, in
    // the past, and 5 to 7 at 12, 11 and 16, in the future with sign bias 1. The signs and scales
    // expected below follow from these hints.
    constexpr int8_t Last = 1;
    constexpr int8_t Last2 = 2;
    constexpr int8_t Golden = 4;
    constexpr int8_t Bwdref = 5;
    constexpr int8_t Altref2 = 6;
    constexpr int8_t Altref = 7;

    // Copies the first count entries of one list as (row, column) pairs. The count is not checked
    // against NumMvFound, which lets a test look at entries that were filled in but not counted.
    std::vector<std::pair<int32_t, int32_t>> Stack(const TileDecoder& d, uint32_t list, uint32_t count)
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (uint32_t i = 0; i < count; ++i)
            out.emplace_back(d.RefStackMv[i][list][0], d.RefStackMv[i][list][1]);
        return out;
    }

    using Mvs = std::vector<std::pair<int32_t, int32_t>>;

    // With no neighbour available the search finds nothing, yet both of the first two entries hold
    // the global vector, so a reader of the stack gets a defined vector even at a count of 0.
    TEST(Av1MvStack, TopLeftBlockOfATileTakesTheGlobalVectorWithoutCountingIt)
    {
        MotionFrame m(64, 64);
        m.frame.header.GmType[Last] = GmTranslation;
        // A translation is shifted right by 13 to reach eighths of a sample, rounding down: 49252
        // gives 6, and -16385 gives -3 rather than -2.
        m.frame.header.gm_params[Last][0] = (6 << 13) + 100;
        m.frame.header.gm_params[Last][1] = -(2 << 13) - 1;
        m.frame.header.allow_high_precision_mv = 1;
        m.Prepare();
        TileDecoder d(m.frame.state, *m.frame.tile);
        BlockInfo b = m.Current(0, 0, B16x16, Last);
        d.FindMvStack(b, false);
        EXPECT_EQ(d.NumMvFound, 0u);
        EXPECT_EQ(d.GlobalMvs[0][0], 6);
        EXPECT_EQ(d.GlobalMvs[0][1], -3);
        EXPECT_EQ(Stack(d, 0, 2), (Mvs{{6, -3}, {6, -3}}));
        EXPECT_EQ(d.NewMvContext, 0u);
        EXPECT_EQ(d.RefMvContext, 0u);
        EXPECT_EQ(d.ZeroMvContext, 0u);
    }

    // Above: two 8x8 (A new, B), left: a 16x16 (A), two rows up a 16x8 (C,
    // far outside the frame), the above-right position not decoded.
    struct Neighbourhood
    {
        MotionFrame m{64, 64};
        Neighbourhood(uint32_t aMode, uint32_t cMode)
        {
            // Prepare sizes the grid that Put writes its block pointers into, so it has to come
            // first.
            m.Prepare();
            m.Put(2, 4, B8x8, Last, -1, 40, 24, aMode);
            m.Put(2, 6, B8x8, Last, -1, -8, 16);
            m.Put(4, 0, B16x16, Last, -1, 40, 24);
            m.Put(0, 4, B16x8, Last, -1, -5000, 3000, cMode);
        }
    };

    // The block at (4, 4) meets A and B in the row above and A again on its left. C is reached by
    // the scan two 8x8 rows up, outside the nearest group.
    TEST(Av1MvStack, ScansWeighsSortsAndClampsTheNeighbours)
    {
        // Mode 17 marks A as new motion, while C keeps the plain mode 14.
        Neighbourhood n(17, 14);
        n.m.frame.header.allow_high_precision_mv = 1;
        TileDecoder d(n.m.frame.state, *n.m.frame.tile);
        BlockInfo b = n.m.Current(4, 4, B16x16, Last);
        d.FindMvStack(b, false);
        ASSERT_EQ(d.NumMvFound, 3u);
        // C is clamped to 128 + 32 bh4 beyond the frame's edges.
        EXPECT_EQ(Stack(d, 0, 3), (Mvs{{40, 24}, {-8, 16}, {-384, 512}}));
        // Candidates of the nearest scans gain 640. A adds 4 for its two units above, 8 for the
        // four units on the left and 8 more when the outer column scan meets the same left block
        // again.
        EXPECT_EQ(d.WeightStack[0], 640u + 4 + 8 + 8);
        EXPECT_EQ(d.WeightStack[1], 640u + 4);
        EXPECT_EQ(d.WeightStack[2], 8u);
        // The context compares an entry with its successor: 660 and 644 both reach 640 and give 0,
        // 644 followed by 8 gives 1, and the last entry has no successor and gives 0.
        EXPECT_EQ(d.DrlCtxStack[0], 0);
        EXPECT_EQ(d.DrlCtxStack[1], 1);
        EXPECT_EQ(d.DrlCtxStack[2], 0);
        // One match above and one on the left make two close matches. That case starts the new
        // vector context at 5 and takes 1 off because a nearest candidate, A, is new motion.
        EXPECT_EQ(d.CloseMatches, 2u);
        EXPECT_EQ(d.TotalMatches, 2u);
        EXPECT_EQ(d.NewMvContext, 4u);
        EXPECT_EQ(d.RefMvContext, 5u);
    }

    TEST(Av1MvStack, NewMotionOfTheOuterScansLeavesTheNewMvContextAlone)
    {
        // Only C, two rows up, is new motion: NewMvCount sees it, the
        // context does not.
        Neighbourhood n(14, 17);
        TileDecoder d(n.m.frame.state, *n.m.frame.tile);
        BlockInfo b = n.m.Current(4, 4, B16x16, Last);
        d.FindMvStack(b, false);
        EXPECT_EQ(d.NewMvCount, 1u);
        EXPECT_EQ(d.NewMvContext, 5u);
    }

    // (2, 2) is met first in the row above, so only the sort by weight can put (4, 4) in front of
    // it.
    TEST(Av1MvStack, SortsTheNearestByFallingWeight)
    {
        MotionFrame m(64, 64);
        m.Prepare();
        m.Put(2, 4, B8x8, Last, -1, 2, 2);
        m.Put(2, 6, B8x8, Last, -1, 4, 4);
        m.Put(4, 0, B16x16, Last, -1, 4, 4);
        TileDecoder d(m.frame.state, *m.frame.tile);
        BlockInfo b = m.Current(4, 4, B16x16, Last);
        d.FindMvStack(b, false);
        ASSERT_EQ(d.NumMvFound, 2u);
        // (4, 4) is seen above, left and again two columns left.
        EXPECT_EQ(Stack(d, 0, 2), (Mvs{{4, 4}, {2, 2}}));
        // 640 plus 4 from above, 8 from the left and 8 from the outer column scan; (2, 2) has only
        // its 4 from above.
        EXPECT_EQ(d.WeightStack[0], 660u);
        EXPECT_EQ(d.WeightStack[1], 644u);
    }

    // Eight distinct vectors fill the stack from the row above and the left column. The ninth
    // block sits at the top left corner, is scanned after them and finds no room, but its new
    // motion is still counted.
    TEST(Av1MvStack, KeepsEightCandidatesAndCountsTheNinthsNewMotion)
    {
        MotionFrame m(128, 128);
        m.Prepare();
        for (int32_t i = 0; i < 4; ++i)
        {
            // A 64x64 block is scanned in steps of four units, so one 8x8 block every four units
            // is met once each and the empty grid positions between them are not visited.
            m.Put(14, 16 + 4 * i, B8x8, Last, -1, 2 * i + 2, 0);
            m.Put(16 + 4 * i, 14, B8x8, Last, -1, 0, 2 * i + 2);
        }
        m.Put(14, 14, B8x8, Last, -1, 100, 100, 17);
        TileDecoder d(m.frame.state, *m.frame.tile);
        BlockInfo b = m.Current(16, 16, B64x64, Last);
        d.FindMvStack(b, false);
        EXPECT_EQ(d.NumMvFound, 8u);
        EXPECT_EQ(d.NewMvCount, 1u);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_NE(d.RefStackMv[i][0][0], 100);
    }

    // Neither neighbour uses LAST, so the regular scans leave the stack empty and the extra search
    // supplies both entries. GOLDEN lies in the past like LAST and keeps its vector; BWDREF lies
    // on the other side, so (6, 8) becomes (-6, -8).
    TEST(Av1MvStack, ExtraSearchOfASingleBlockTakesOtherReferencesWithTheirSign)
    {
        MotionFrame m(64, 64);
        m.Prepare();
        m.Put(0, 4, B16x16, Golden, -1, 10, -20);
        m.Put(4, 0, B16x16, Bwdref, -1, 6, 8);
        TileDecoder d(m.frame.state, *m.frame.tile);
        BlockInfo b = m.Current(4, 4, B16x16, Last);
        d.FindMvStack(b, false);
        ASSERT_EQ(d.NumMvFound, 2u);
        EXPECT_EQ(Stack(d, 0, 2), (Mvs{{10, -20}, {-6, -8}}));
        EXPECT_EQ(d.WeightStack[0], 2u);
        EXPECT_EQ(d.WeightStack[1], 2u);
        // Both weights are 2, below the 640 of the nearest group, and that pair gives context 2.
        EXPECT_EQ(d.DrlCtxStack[0], 2);
        EXPECT_EQ(d.TotalMatches, 0u);
    }

    // No neighbour carries both references, so the pairs are built per list: first the vectors of
    // the same reference, then those of the other one with the sign turned. LAST gets (10, -20)
    // and then (-6, -8), ALTREF gets (6, 8) and then (-10, 20).
    TEST(Av1MvStack, ExtraSearchOfACompoundBlockCombinesSameAndOtherReferences)
    {
        MotionFrame m(64, 64);
        m.Prepare();
        m.Put(0, 4, B16x16, Last, -1, 10, -20);
        m.Put(4, 0, B16x16, Altref, -1, 6, 8);
        TileDecoder d(m.frame.state, *m.frame.tile);
        BlockInfo b = m.Current(4, 4, B16x16, Last, Altref);
        d.FindMvStack(b, true);
        ASSERT_EQ(d.NumMvFound, 2u);
        EXPECT_EQ(Stack(d, 0, 2), (Mvs{{10, -20}, {-6, -8}}));
        EXPECT_EQ(Stack(d, 1, 2), (Mvs{{6, 8}, {-10, 20}}));
    }

    TEST(Av1MvStack, OneCompoundCandidateIsJoinedByTheCombinationThatDiffers)
    {
        MotionFrame m(64, 64);
        m.Prepare();
        // The compound neighbour's pair is also the extra search's first
        // combination, so the second one is appended.
        m.Put(0, 4, B16x16, Last, Altref, 10, -20, 18, 6, 8);
        // GOLDEN's (30, 30) is gathered after the vectors of the block above, which already fill
        // both combinations, so it does not appear in the result.
        m.Put(4, 0, B16x16, Golden, -1, 30, 30);
        TileDecoder d(m.frame.state, *m.frame.tile);
        BlockInfo b = m.Current(4, 4, B16x16, Last, Altref);
        d.FindMvStack(b, true);
        ASSERT_EQ(d.NumMvFound, 2u);
        EXPECT_EQ(Stack(d, 0, 2), (Mvs{{10, -20}, {-6, -8}}));
        EXPECT_EQ(Stack(d, 1, 2), (Mvs{{6, 8}, {-10, 20}}));
        EXPECT_EQ(d.WeightStack[1], 2u);
    }

    // Each case checks the derived global vector and then whether a GLOBALMV neighbour contributes
    // that vector or its own. Identity ignores its parameters. A translation takes the row from
    // parameter 0, while the later types add parameter 0 to the column and parameter 1 to the row.
    TEST(Av1MvStack, GlobalMotionOfEachTypeAndItsUseForGlobalCandidates)
    {
        struct Case
        {
            const char* name;
            uint8_t type;
            int32_t params[6];
            bool highPrecision;
            int32_t row;
            int32_t col;
        };
        // The block is 16x16 at (4, 4): its centre sample is (23, 23).
        const Case cases[] = {
            {"identity", GmIdentity, {5 << 13, 5 << 13, 65536, 0, 0, 65536}, true, 0, 0},
            {"translation lowered", GmTranslation, {(5 << 13) + 100, -(3 << 13) - 1, 65536, 0, 0, 65536}, false, 4, -4},
            {"translation", GmTranslation, {(5 << 13) + 100, -(3 << 13) - 1, 65536, 0, 0, 65536}, true, 5, -4},
            {"rotzoom", GmRotZoom, {3 << 13, -(1 << 13), 65536 + 1024, 512, -512, 65536 + 1024}, true, 0, 7},
            {"rotzoom lowered", GmRotZoom, {3 << 13, -(1 << 13), 65536 + 1024, 512, -512, 65536 + 1024}, false, 0, 8},
            {"affine", GmAffine, {0, 0, 65536 + 4096, 0, 8192, 65536 - 2048}, true, 17, 12},
        };
        // Rotzoom worked at (23, 23): the column is 1024 * 23 + 512 * 23 + 24576 = 59904, which
        // over 8192 rounds to 7. At lowered precision it is divided by 16384, rounds to 4 and is
        // doubled to 8. The row, 3584, rounds to 0 both ways.
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            m.frame.header.GmType[Last] = c.type;
            for (uint32_t i = 0; i < 6; ++i)
                m.frame.header.gm_params[Last][i] = c.params[i];
            m.frame.header.allow_high_precision_mv = c.highPrecision ? 1 : 0;
            m.Prepare();
            // A large GLOBALMV neighbour stands for the global vector when
            // the model is beyond translation; a small one never does.
            m.Put(2, 4, B16x8, Last, -1, 200, 200, 16);
            // Size 1 is 4x8, under the 8 samples per side that a block needs to stand for the
            // global vector, so (300, 300) survives in each case. It touches two units on the left
            // and weighs less than the block above, which keeps it second.
            m.Put(4, 3, 1, Last, -1, 300, 300, 16);
            TileDecoder d(m.frame.state, *m.frame.tile);
            BlockInfo b = m.Current(4, 4, B16x16, Last);
            d.FindMvStack(b, false);
            EXPECT_EQ(d.GlobalMvs[0][0], c.row) << c.name;
            EXPECT_EQ(d.GlobalMvs[0][1], c.col) << c.name;
            ASSERT_EQ(d.NumMvFound, 2u) << c.name;
            if (c.type > GmTranslation)
                EXPECT_EQ(Stack(d, 0, 1), (Mvs{{c.row, c.col}})) << c.name;
            else
                EXPECT_EQ(Stack(d, 0, 1), (Mvs{{200, 200}})) << c.name;
            EXPECT_EQ(Stack(d, 0, 2)[1], std::make_pair(300, 300)) << c.name;
        }
    }

    // The replacement is decided per list. LAST has a mere translation, so the neighbour's (40,
    // 40) stays although the global vector is (1, 0); ALTREF has a rotzoom model, so (50, 50)
    // gives way to (0, 7).
    TEST(Av1MvStack, GlobalGlobalCompoundCandidatesTakeTheGlobalVectorPerList)
    {
        MotionFrame m(64, 64);
        // At lowered precision the ALTREF column would come out as 8 instead of 7.
        m.frame.header.allow_high_precision_mv = 1;
        m.frame.header.GmType[Last] = GmTranslation;
        m.frame.header.gm_params[Last][0] = 1 << 13;
        m.frame.header.GmType[Altref] = GmRotZoom;
        const int32_t rotzoom[6] = {3 << 13, -(1 << 13), 65536 + 1024, 512, -512, 65536 + 1024};
        for (uint32_t i = 0; i < 6; ++i)
            m.frame.header.gm_params[Altref][i] = rotzoom[i];
        m.Prepare();
        m.Put(0, 4, B16x16, Last, Altref, 40, 40, 24, 50, 50);
        TileDecoder d(m.frame.state, *m.frame.tile);
        BlockInfo b = m.Current(4, 4, B16x16, Last, Altref);
        d.FindMvStack(b, true);
        EXPECT_EQ(Stack(d, 0, 1), (Mvs{{40, 40}}));
        EXPECT_EQ(Stack(d, 1, 1), (Mvs{{0, 7}}));
    }

    TEST(Av1MvStack, LowersCandidatesToTheFramesPrecision)
    {
        struct Case
        {
            bool forceInteger;
            bool highPrecision;
            int32_t row, col, wantRow, wantCol;
        };
        // Whole sample vectors are multiples of 8 and ties go towards zero: 13 becomes (13 + 3) >>
        // 3 = 2 samples, or 16, while 12 becomes 8 and -4 becomes 0. Without high precision an odd
        // value moves one step towards zero, so 13 gives 12 and -13 gives -12.
        const Case cases[] = {
            {true, false, 13, -13, 16, -16},
            {true, false, 12, -4, 8, 0},
            {false, false, 13, -13, 12, -12},
            {false, true, 13, -13, 13, -13},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            m.frame.header.force_integer_mv = c.forceInteger;
            m.frame.header.allow_high_precision_mv = c.highPrecision;
            m.Prepare();
            m.Put(0, 4, B16x16, Last, -1, c.row, c.col);
            TileDecoder d(m.frame.state, *m.frame.tile);
            BlockInfo b = m.Current(4, 4, B16x16, Last);
            d.FindMvStack(b, false);
            EXPECT_EQ(Stack(d, 0, 1), (Mvs{{c.wantRow, c.wantCol}})) << c.row << " " << c.forceInteger;
        }
    }

    // The field vector is multiplied by the distance to the block's reference and divided by its
    // own. For GOLDEN at hint 6 that is 64 * 4 / 2 = 128.
    TEST(Av1MvStack, TemporalCandidatesAreScaledToTheBlocksReference)
    {
        // Source vector (64, -32) over a distance of 2; LAST is 1 frame
        // back, GOLDEN 4.
        for (auto [ref, row, col] : {std::tuple{Last, 32, -16}, std::tuple{Golden, 128, -64}})
        {
            MotionFrame m(64, 64);
            m.frame.header.allow_high_precision_mv = 1;
            m.Prepare();
            // The field is sized from MiRows and MiCols, so it can be set up only after Prepare.
            m.UseMotionField();
            // Field positions count 8x8 units, so (2, 2) is the corner of the block at (4, 4). The
            // other entries keep distance 0, which marks them as empty, and a single candidate
            // results.
            m.SetField(2, 2, 64, -32, 2);
            TileDecoder d(m.frame.state, *m.frame.tile);
            BlockInfo b = m.Current(4, 4, B16x16, ref);
            d.FindMvStack(b, false);
            ASSERT_EQ(d.NumMvFound, 1u);
            EXPECT_EQ(Stack(d, 0, 1), (Mvs{{row, col}}));
            EXPECT_EQ(d.WeightStack[0], 2u);
            EXPECT_EQ(d.ZeroMvContext, 1u);
        }
    }

    // The context becomes 1 once either component differs by 16 or more: 24 - 8 = 16 sets it, 23 -
    // 8 = 15 does not, and columns -8 and -7 test the same limit from below. An empty entry at the
    // block's corner also gives 1.
    TEST(Av1MvStack, ZeroMvContextComparesTheTemporalVectorWithTheGlobalOne)
    {
        struct Case
        {
            int32_t row, col;
            bool filled;
            uint32_t want;
        };
        // Global vector (8, 8); distance 1 and LAST one frame back keep the
        // source vector as it is.
        const Case cases[] = {{24, 8, true, 1}, {23, 8, true, 0}, {8, -7, true, 0}, {8, -8, true, 1}, {0, 0, false, 1}};
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            m.frame.header.allow_high_precision_mv = 1;
            m.frame.header.GmType[Last] = GmTranslation;
            m.frame.header.gm_params[Last][0] = 8 << 13;
            m.frame.header.gm_params[Last][1] = 8 << 13;
            m.Prepare();
            m.UseMotionField();
            if (c.filled)
                m.SetField(2, 2, c.row, c.col, 1);
            TileDecoder d(m.frame.state, *m.frame.tile);
            BlockInfo b = m.Current(4, 4, B16x16, Last);
            d.FindMvStack(b, false);
            EXPECT_EQ(d.ZeroMvContext, c.want) << c.row << " " << c.col;
        }
    }

    // Both lists start from the same field entry. BWDREF is two frames ahead, a distance of -2, so
    // (64, -32) over 2 turns into (-64, 32), while LAST gets half the vector.
    TEST(Av1MvStack, CompoundTemporalCandidatesProjectBothLists)
    {
        MotionFrame m(64, 64);
        m.frame.header.allow_high_precision_mv = 1;
        m.Prepare();
        m.UseMotionField();
        m.SetField(2, 2, 64, -32, 2);
        TileDecoder d(m.frame.state, *m.frame.tile);
        BlockInfo b = m.Current(4, 4, B16x16, Last, Bwdref);
        d.FindMvStack(b, true);
        // A lower bound is enough here, since the extra search can append a second pair to a lone
        // compound candidate.
        ASSERT_GE(d.NumMvFound, 1u);
        EXPECT_EQ(Stack(d, 0, 1), (Mvs{{32, -16}}));
        EXPECT_EQ(Stack(d, 1, 1), (Mvs{{-64, 32}}));
    }

    // ---- Warp samples.

    TEST(Av1WarpSamples, SamplesSingleReferenceNeighboursCloseToTheBlocksVector)
    {
        MotionFrame m(64, 64);
        m.Prepare();
        m.Put(2, 4, B8x8, Last, -1, 8, 8);
        m.Put(2, 6, B8x8, Altref, -1, 0, 0);
        m.Put(4, 0, B16x16, Last, Altref, 0, 0, 18);
        m.Put(2, 2, B8x8, Last, -1, 200, 0);
        m.Put(2, 8, B8x8, Last, -1, 4, -4);
        TileDecoder d(m.frame.state, *m.frame.tile);
        BlockInfo b = m.Current(4, 4, B16x16, Last);
        // FindWarpSamples relies on the availability and neighbour pointers that the mode info
        // parse would have left behind; the stack tests above do without this step.
        m.SetNeighbours(d, b);
        d.FindWarpSamples(b);
        EXPECT_EQ(d.NumSamplesScanned, 3u);
        ASSERT_EQ(d.NumSamples, 2u);
        // Each sample holds the neighbour's centre in eighths of a sample, row first, then the
        // same point moved by its vector. The 8x8 at (2, 4) has its centre at row 8 + 3 = 11 and
        // column 16 + 3 = 19, giving 88 and 152, then 96 and 160.
        EXPECT_EQ(std::vector<int32_t>(d.CandList[0], d.CandList[0] + 4), (std::vector<int32_t>{88, 152, 96, 160}));
        EXPECT_EQ(std::vector<int32_t>(d.CandList[1], d.CandList[1] + 4), (std::vector<int32_t>{88, 280, 92, 276}));
    }

    // Both vectors are 300 away from the block's zero vector. The block above is scanned first, so
    // its sample is kept and the count is raised to 1 instead of staying at 0.
    TEST(Av1WarpSamples, WithoutCloseSamplesTheFirstScannedOneStands)
    {
        MotionFrame m(64, 64);
        m.Prepare();
        m.Put(0, 4, B16x16, Last, -1, 300, 0);
        m.Put(4, 0, B16x16, Last, -1, 0, 300);
        TileDecoder d(m.frame.state, *m.frame.tile);
        BlockInfo b = m.Current(4, 4, B16x16, Last);
        m.SetNeighbours(d, b);
        d.FindWarpSamples(b);
        EXPECT_EQ(d.NumSamplesScanned, 2u);
        ASSERT_EQ(d.NumSamples, 1u);
        EXPECT_EQ(d.CandList[0][2], d.CandList[0][0] + 300);
        EXPECT_EQ(d.CandList[0][3], d.CandList[0][1]);
    }

    // ---- Motion field.

    struct SourceCase
    {
        // The change is applied to a prepared frame; types and signs are the expected references
        // in listing order, with -1 for a past source and 1 for a future one.
        const char* name;
        std::function<void(MotionFrame&)> change;
        std::vector<uint8_t> types;
        std::vector<int8_t> signs;
    };

    // LAST is tried first and costs nothing, leaving a budget of two for BWDREF, ALTREF2, ALTREF
    // and LAST2 in that order. A source that is intra or of another size costs nothing either, so
    // later ones can move up.
    TEST(Av1MotionField, ListsTheProjectionSourcesWithinTheBudget)
    {
        const SourceCase cases[] = {
            {"two future references use the budget up", [](MotionFrame&) {}, {1, 5, 6}, {-1, 1, 1}},
            {"a future reference 40 frames away spends budget unlisted", [](MotionFrame& m) { m.SetRefHint(5, 50); },
             {1, 6}, {-1, 1}},
            {"LAST whose ALTREF is our GOLDEN", [](MotionFrame& m) { m.slots[0].SavedOrderHints[7] = 6; }, {5, 6},
             {1, 1}},
            {"ALTREF and LAST2 when the others are not usable",
             [](MotionFrame& m) {
                 m.SetRefHint(6, 9);
                 m.slots[4].RefFrameType = KeyFrame;
             },
             {1, 7, 2},
             {-1, 1, -1}},
            {"a source of another size is not usable",
             [](MotionFrame& m) {
                 m.slots[4].RefMiCols = 8;
                 m.slots[5].RefFrameType = IntraOnlyFrame;
             },
             {1, 7, 2},
             {-1, 1, -1}},
        };
        for (const SourceCase& c : cases)
        {
            MotionFrame m(64, 64);
            // Prepare rewrites the slots' RefMiCols and RefMiRows, so a change made before it
            // would lose the altered size.
            m.Prepare();
            c.change(m);
            uint8_t types[3] = {};
            int8_t signs[3] = {};
            const uint32_t count = ListProjectionSources(m.frame.state, types, signs);
            EXPECT_EQ(std::vector<uint8_t>(types, types + count), c.types) << c.name;
            EXPECT_EQ(std::vector<int8_t>(signs, signs + count), c.signs) << c.name;
        }
    }

    // A source's saved motion, (MiRows / 2) x (MiCols / 2).
    struct SavedMotion
    {
        // Entries start as SavedRefNone, so only positions given to Set can project. The decoder
        // state receives raw pointers to these vectors, so the object must outlive the projection.
        std::vector<uint8_t> types;
        std::vector<SavedMv> mvs;
        int32_t cols8;
        SavedMotion(const MotionFrame& m)
            : types(uint64_t(m.frame.header.MiRows / 2) * (m.frame.header.MiCols / 2), SavedRefNone),
              mvs(types.size(), SavedMv{0, 0}), cols8(int32_t(m.frame.header.MiCols / 2))
        {
        }
        void Set(int32_t row8, int32_t col8, uint8_t type, int16_t row, int16_t col)
        {
            types[uint64_t(row8) * cols8 + col8] = type;
            mvs[uint64_t(row8) * cols8 + col8] = SavedMv{row, col};
        }
    };

    // Landing positions are limited per source block: the row must stay in its band of eight 8x8
    // rows, the column may leave its group of eight by up to eight on either side. For column 17
    // the group starts at 16, so column 8 is allowed and column 7 is not.
    TEST(Av1MotionField, ProjectsSavedVectorsWithinTheirBandsAndSkipsInvalidReferences)
    {
        MotionFrame m(192, 128);
        m.Prepare();
        m.UseMotionField();
        // BWDREF (order hint 12) saved motion towards LAST of its own (8):
        // the multiplier is Div_Mult[4] x 2, half a vector.
        RefSlotInfo& slot = m.slots[4];
        slot.SavedOrderHints[1] = 8;
        slot.SavedOrderHints[4] = 12;
        slot.SavedOrderHints[7] = 20;
        SavedMotion saved(m);
        // Half of 256 is 128 eighths, or 16 samples, which is two 8x8 rows: the entry lands in row
        // 3. Half of 900 gives seven whole rows, and 1 + 7 = 8 already belongs to the next band.
        saved.Set(1, 1, 1, 256, 0);     // two rows down
        saved.Set(1, 3, 1, 900, 0);     // seven rows down, past its band
        saved.Set(9, 17, 1, 0, -1200);  // nine columns back: inside the window
        saved.Set(9, 20, 1, 0, -1300);  // ten columns back from 20: column 10, inside
        saved.Set(12, 17, 1, 0, -1300); // ten columns back from 17: outside
        saved.Set(5, 5, 4, 64, 64);     // GOLDEN of distance 0
        saved.Set(6, 6, 7, 64, 64);     // ALTREF behind it
        m.frame.state.savedRefFrames[5] = saved.types.data();
        m.frame.state.savedMvs[5] = saved.mvs.data();
        ProjectMotionField(m.frame.state, 5, 1);

        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, uint32_t>> landed;
        const int32_t cols8 = int32_t(m.frame.header.MiCols / 2);
        // Distance 0 means nothing landed. The walk is in raster order, so the expected list has
        // to be in that order too.
        for (uint64_t i = 0; i < m.fieldDistances.size(); ++i)
            if (m.fieldDistances[i])
                landed.emplace_back(int32_t(i / cols8), int32_t(i % cols8), FieldMvRow(m.fieldMvs[i]),
                                    FieldMvCol(m.fieldMvs[i]), m.fieldDistances[i]);
        // The field keeps the saved vector unscaled together with its distance, 12 - 8 = 4. The
        // halved vector only chooses the position.
        const std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, uint32_t>> want = {
            {3, 1, 256, 0, 4}, {9, 8, 0, -1200, 4}, {9, 10, 0, -1300, 4}};
        EXPECT_EQ(landed, want);

        // A later source landing on the same entry overwrites it.
        RefSlotInfo& alt2 = m.slots[5];
        // ALTREF2 is at hint 11, so its distance is 3, and a zero vector lands where it started,
        // on the entry written above.
        alt2.SavedOrderHints[2] = 8;
        SavedMotion second(m);
        second.Set(3, 1, 2, 0, 0);
        m.frame.state.savedRefFrames[6] = second.types.data();
        m.frame.state.savedMvs[6] = second.mvs.data();
        ProjectMotionField(m.frame.state, 6, 1);
        const uint64_t at = 3 * uint64_t(cols8) + 1;
        EXPECT_EQ(m.fieldDistances[at], 3);
        EXPECT_EQ(m.fieldMvs[at], PackFieldMv(0, 0));
    }

    // Each variant disables one precondition: the source is 40 frames away, has another height in
    // units, or has no saved references. Otherwise the vector at (1, 1) would land in its own
    // entry.
    TEST(Av1MotionField, SourcesThatCannotBeProjectedChangeNothing)
    {
        for (uint32_t variant = 0; variant < 3; ++variant)
        {
            MotionFrame m(64, 64);
            m.Prepare();
            m.UseMotionField();
            m.slots[4].SavedOrderHints[1] = 8;
            if (variant == 0)
                m.SetRefHint(5, 50);
            if (variant == 1)
                m.slots[4].RefMiRows = 8;
            SavedMotion saved(m);
            saved.Set(1, 1, 1, 64, 64);
            m.frame.state.savedRefFrames[5] = variant == 2 ? nullptr : saved.types.data();
            m.frame.state.savedMvs[5] = saved.mvs.data();
            ProjectMotionField(m.frame.state, 5, 1);
            for (uint8_t distance : m.fieldDistances)
                EXPECT_EQ(distance, 0) << variant;
        }
    }

    // One entry is stored per 8x8. A vector is kept if its reference lies in the past and both
    // components are within 4095, and list 1 replaces list 0 when both qualify. That gives LAST2
    // with -24 for the fourth block, but LAST for the third, whose second reference is in the
    // future.
    TEST(Av1MotionField, SavesThePastReferencesVectorsThatFit)
    {
        MotionFrame m(64, 64);
        m.Prepare();
        m.Put(0, 0, B8x8, Last, -1, 4095, -4095);
        m.Put(0, 2, B8x8, Last, -1, 4096, 0);
        m.Put(0, 4, B8x8, Last, Bwdref, 8, 8, 18, 16, 16);
        m.Put(0, 6, B8x8, Last, Last2, 8, 8, 18, -24, -24);
        m.Put(0, 8, B8x8, Bwdref, -1, 8, 8);
        m.Put(0, 10, B8x8, 0);
        core::Array<uint8_t> types;
        core::Array<SavedMv> mvs;
        SaveMotionVectors(m.frame.state, types, mvs);
        ASSERT_EQ(types.Count(), 64u);
        // The 255 entries are, in order, a component of 4096, a future reference, an intra block
        // and a position without a block.
        const uint8_t wantTypes[7] = {1, 255, 1, 2, 255, 255, 255};
        const int16_t wantRows[7] = {4095, 0, 8, -24, 0, 0, 0};
        for (uint32_t i = 0; i < 7; ++i)
        {
            EXPECT_EQ(types[i], wantTypes[i]) << i;
            EXPECT_EQ(mvs[i].row, wantRows[i]) << i;
        }
        EXPECT_EQ(mvs[0].col, -4095);
        EXPECT_EQ(types[8], 255);
    }

    // Runs the same random sources through both kernel settings and requires identical fields. The
    // fixed seed makes each run draw the same cases.
    TEST(Av1MotionField, VectorAndScalarProjectionsLeaveTheSameField)
    {
        const vyr::video::av1::test::KernelChoice restore;
        std::mt19937 random(51);
        for (uint32_t round = 0; round < 20; ++round)
        {
            // 200 x 136: 25 columns of 8x8, so every row ends in a partial step.
            MotionFrame m(200, 136);
            m.Prepare();
            // Odd rounds move BWDREF to a hint from 4 to 15, so the source can lie before, at or
            // after the current frame.
            if (round & 1)
                m.SetRefHint(5, 4 + random() % 12);
            // Mostly valid distances, some beyond 31 and some of 0.
            const uint32_t hint = m.frame.header.OrderHints[5];
            // Distances run from 0 to 35 and wrap at 7 bits: hint 4 less 35 is stored as 97.
            for (uint32_t k = 1; k <= 7; ++k)
                m.slots[4].SavedOrderHints[k] = (hint + 128 - random() % 36) % 128;
            SavedMotion saved(m);
            for (uint64_t i = 0; i < saved.types.size(); ++i)
            {
                const uint32_t pick = random() % 10;
                saved.types[i] = pick < 8 ? uint8_t(pick) : SavedRefNone;
                // The wide range yields -4095 to 4095, the limits of what is saved; the narrow one
                // yields -199 to 199, so more vectors land within their window.
                const int32_t range = random() % 2 ? 4096 : 200;
                saved.mvs[i] = SavedMv{int16_t(int32_t(random() % (2 * range - 1)) - (range - 1)),
                                       int16_t(int32_t(random() % (2 * range - 1)) - (range - 1))};
            }
            m.frame.state.savedRefFrames[5] = saved.types.data();
            m.frame.state.savedMvs[5] = saved.mvs.data();
            std::vector<int32_t> fields[2];
            std::vector<uint8_t> distances[2];
            for (uint32_t vector = 0; vector < 2; ++vector)
            {
                vyr::video::SetVectorKernelsEnabled(vector == 1);
                // The field is cleared before each pass because a projection writes only the
                // entries it lands on. Results left from the scalar pass would otherwise hide
                // entries the vector pass missed.
                m.UseMotionField();
                ProjectMotionField(m.frame.state, 5, round & 2 ? -1 : 1);
                fields[vector] = m.fieldMvs;
                distances[vector] = m.fieldDistances;
            }
            EXPECT_EQ(distances[0], distances[1]) << round;
            EXPECT_EQ(fields[0], fields[1]) << round;
            // Two empty fields would also compare equal, so each round must have landed something.
            uint32_t landed = 0;
            for (uint8_t d : distances[0])
                landed += d != 0;
            EXPECT_GT(landed, 0u) << round;
        }
    }
}
}
