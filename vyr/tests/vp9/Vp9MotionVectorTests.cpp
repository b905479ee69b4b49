// VP9 motion vectors: the candidate search over neighbours and the previous
// frame (order, duplicates, sign bias, tile and frame bounds, clamping),
// sub-8x8 candidates, the inter mode and filter contexts, compound
// references, and NEWMV differences with their precision and range rules.

#include "vyr/tests/vp9/Vp9ParsingSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vyr::video::vp9
{
    // For the checks: equal components, printed as (row, col).
    inline bool operator==(VP9Decoder::MotionVector a, VP9Decoder::MotionVector b)
    {
        return a.row == b.row && a.col == b.col;
    }
    inline std::ostream& operator<<(std::ostream& out, VP9Decoder::MotionVector v)
    {
        return out << "(" << v.row << ", " << v.col << ")";
    }
}

namespace vp9_motion_vector_tests
{
namespace
{
    using namespace vyr::video::vp9;
    using namespace vyr::video::vp9::test;
    namespace tables = vyr::video::vp9::tables;

    constexpr MotionVector Zero{0, 0};


    // A parsed block in the grid: size code, size in 8x8 blocks, references
    // and vectors.
    BlockInfo& Place(ParseFrame& frame, uint32_t miRow, uint32_t miCol, uint8_t blockSize, uint32_t w, uint32_t h,
                     int8_t ref0, int8_t ref1, MotionVector mv0, MotionVector mv1 = Zero)
    {
        Job& job = *frame.job;
        BlockInfo& info = job.blockInfos[uint64_t(miRow) * job.miCols + miCol];
        info = {};
        info.blockSize = blockSize;
        info.refFrame[0] = ref0;
        info.refFrame[1] = ref1;
        info.mv[0] = mv0;
        info.mv[1] = mv1;
        info.yMode = ref0 > 0 ? NearestMv : 0;
        for (auto& sub : info.subMvs)
        {
            sub[0] = mv0;
            sub[1] = mv1;
        }
        for (uint32_t r = miRow; r < std::min(miRow + h, job.miRows); ++r)
            for (uint32_t c = miCol; c < std::min(miCol + w, job.miCols); ++c)
                job.blockGrid[uint64_t(r) * job.miCols + c] = &info;
        return info;
    }

    // The inter mode info of the block at (2, 2) of an 8-wide frame, of the
    // size given and predicting from LAST alone, read from the tile.
    BlockInfo& ReadLastBlockModes(Job& job, Tile& tile, uint8_t blockSize)
    {
        BlockInfo& info = job.blockInfos[2 * 8 + 2];
        info = {};
        info.blockSize = blockSize;
        info.refFrame[0] = 1;
        info.refFrame[1] = -1;
        job.ReadInterBlockModeInfo(tile, job.LocateBlock(tile, 2, 2, 1, 1), info);
        return info;
    }

    struct Found
    {
        uint32_t count;
        MotionVector list[2];
    };

    Found Search(ParseFrame& frame, const Tile& tile, uint32_t miRow, uint32_t miCol, uint8_t blockSize, uint32_t sizeMi,
                 uint32_t mode, int32_t refFrame, int32_t block = -1)
    {
        BlockInfo current = {};
        current.blockSize = blockSize;
        const BlockPosition position = frame.job->LocateBlock(tile, miRow, miCol, sizeMi, sizeMi);
        Found found{};
        found.count = frame.job->FindMvRefs(position, current, mode, refFrame, block, found.list);
        return found;
    }

    TEST(Vp9MotionVectors, CandidatesComeInTheirOrderWithoutDuplicates)
    {
        struct Candidate
        {
            uint32_t miRow;
            uint32_t miCol;
            int8_t ref0;
            int8_t ref1;
            MotionVector mv0;
            MotionVector mv1;
        };
        struct Case
        {
            const char* name;
            std::vector<Candidate> candidates;
            uint32_t mode;
            int32_t refFrame;
            bool goldenBias;
            uint32_t count;
            MotionVector first;
            MotionVector second;
        };
        // The 8x8 block at (2, 2) looks above, left, above-left, two above...
        const Case cases[] = {
            {"nearest takes the block above", {{1, 2, 1, -1, {8, 16}, Zero}, {2, 1, 1, -1, {24, -8}, Zero}}, NearestMv, 1,
             false, 1, {8, 16}, Zero},
            {"near takes the next one too", {{1, 2, 1, -1, {8, 16}, Zero}, {2, 1, 1, -1, {24, -8}, Zero}}, NearMv, 1,
             false, 2, {8, 16}, {24, -8}},
            {"an equal vector is passed over",
             {{1, 2, 1, -1, {8, 16}, Zero}, {2, 1, 1, -1, {8, 16}, Zero}, {1, 1, 1, -1, {40, 0}, Zero}},
             NearMv, 1, false, 2, {8, 16}, {40, 0}},
            {"nothing usable gives zero", {}, NearestMv, 1, false, 1, Zero, Zero},
            {"nothing usable for near", {}, NearMv, 1, false, 2, Zero, Zero},
            {"a second reference matches", {{1, 2, 2, 1, {4, 4}, {12, 12}}}, NearestMv, 1, false, 1, {12, 12}, Zero},
            {"another reference, same direction", {{1, 2, 2, -1, {5, -7}, Zero}}, NearestMv, 1, false, 1, {5, -7}, Zero},
            {"another reference, other direction", {{1, 2, 2, -1, {5, -7}, Zero}}, NearestMv, 1, true, 1, {-5, 7}, Zero},
            {"a compound pair of equal vectors adds one", {{1, 2, 1, 3, {8, 8}, {8, 8}}}, NearMv, 2, false, 2, {8, 8},
             Zero},
            {"a compound pair of different vectors adds both", {{1, 2, 1, 3, {8, 8}, {16, 0}}}, NearMv, 2, false, 2,
             {8, 8}, {16, 0}},
            {"same reference before other references", {{1, 2, 2, -1, {4, 0}, Zero}, {2, 0, 1, -1, {0, 4}, Zero}},
             NearestMv, 1, false, 1, {0, 4}, Zero},
            {"an intra neighbour adds nothing", {{1, 2, 0, -1, Zero, Zero}}, NearMv, 1, false, 2, Zero, Zero},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(64, 64, false);
            frame.job->header.refFrameSignBias[2] = test.goldenBias;
            for (const Candidate& c : test.candidates)
                Place(frame, c.miRow, c.miCol, 3, 1, 1, c.ref0, c.ref1, c.mv0, c.mv1);
            Tile& tile = frame.StartTile(0, 8, 0, 8, {});
            const Found found = Search(frame, tile, 2, 2, 3, 1, test.mode, test.refFrame);
            EXPECT_EQ(found.count, test.count) << test.name;
            EXPECT_EQ(found.list[0], test.first) << test.name;
            if (test.count == 2)
            {
                EXPECT_EQ(found.list[1], test.second) << test.name;
            }
        }
    }

    TEST(Vp9MotionVectors, CandidatesStayInsideTheTileColumnsButCrossTileRows)
    {
        ParseFrame frame(128, 128, false);
        Tile& tile = frame.StartTile(8, 16, 8, 16, {});
        Place(frame, 8, 7, 3, 1, 1, 1, -1, {24, 0});
        EXPECT_EQ(Search(frame, tile, 8, 8, 3, 1, NearestMv, 1).list[0], Zero);
        Place(frame, 7, 8, 3, 1, 1, 1, -1, {8, 0});
        EXPECT_EQ(Search(frame, tile, 8, 8, 3, 1, NearestMv, 1).list[0], (MotionVector{8, 0}));
        // In a frame one 8x8 row high only the block to the left is there.
        ParseFrame low(64, 8, false);
        Tile& lowTile = low.StartTile(0, 1, 0, 8, {});
        Place(low, 0, 0, 3, 1, 1, 1, -1, {0, 8});
        EXPECT_EQ(Search(low, lowTile, 0, 1, 3, 1, NearestMv, 1).list[0], (MotionVector{0, 8}));
    }

    TEST(Vp9MotionVectors, TheListIsClampedToSixteenPixelsPastTheFrame)
    {
        ParseFrame frame(64, 64, false);
        Tile& tile = frame.StartTile(0, 8, 0, 8, {});
        Place(frame, 1, 2, 3, 1, 1, 1, -1, {3000, -3000});
        // 8x8 at (2, 2): down to (8 - 2 - 1) * 64 + 128, left to -2 * 64 - 128.
        EXPECT_EQ(Search(frame, tile, 2, 2, 3, 1, NearestMv, 1).list[0], (MotionVector{448, -256}));
        // A 64x64 block in a frame one 8x8 row high: even the zero vector
        // is moved up to the bottom bound, (1 - 8) * 64 + 128.
        ParseFrame flat(64, 8, false);
        Tile& flatTile = flat.StartTile(0, 1, 0, 8, {});
        EXPECT_EQ(Search(flat, flatTile, 0, 0, 12, 8, NearestMv, 1).list[0], (MotionVector{-320, 0}));
    }

    TEST(Vp9MotionVectors, ThePreviousFrameIsAskedWhenTheHeaderAllowsIt)
    {
        struct Case
        {
            const char* name;
            bool use;
            int8_t ref0;
            MotionVector mv;
            bool goldenBias;
            MotionVector expected;
        };
        const Case cases[] = {
            {"same reference", true, 1, {40, 8}, false, {40, 8}},
            {"not allowed", false, 1, {40, 8}, false, Zero},
            {"another reference, other direction", true, 2, {4, 4}, true, {-4, -4}},
            {"intra", true, 0, {4, 4}, false, Zero},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(64, 64, false);
            frame.previousMotion.resize(64);
            frame.previousMotion[2 * 8 + 2] = {{test.ref0, -1}, {test.mv, Zero}};
            frame.job->previousMotionRecords = frame.previousMotion.data();
            frame.job->header.usePrevFrameMvs = test.use;
            frame.job->header.refFrameSignBias[2] = test.goldenBias;
            Tile& tile = frame.StartTile(0, 8, 0, 8, {});
            EXPECT_EQ(Search(frame, tile, 2, 2, 3, 1, NearestMv, 1).list[0], test.expected) << test.name;
        }
    }

    TEST(Vp9MotionVectors, SubBlocksTakeTheirNeighboursSubBlockVectors)
    {
        ParseFrame frame(64, 64, false);
        Tile& tile = frame.StartTile(0, 8, 0, 8, {});
        BlockInfo& above = Place(frame, 1, 2, 0, 1, 1, 1, -1, Zero);
        BlockInfo& left = Place(frame, 2, 1, 0, 1, 1, 1, -1, Zero);
        for (int16_t k = 0; k < 4; ++k)
        {
            above.subMvs[k][0] = {int16_t(8 * k + 8), 0};
            left.subMvs[k][0] = {0, int16_t(8 * k + 8)};
        }
        above.mv[0] = above.subMvs[3][0];
        left.mv[0] = left.subMvs[3][0];
        struct Case
        {
            int32_t block;
            MotionVector first;
            MotionVector second;
        };
        // The block above gives its lower sub-block in the same column, the
        // block to the left its right-hand one in the same row.
        const Case cases[] = {
            {0, {24, 0}, {0, 16}},
            {1, {32, 0}, {0, 16}},
            {2, {24, 0}, {0, 32}},
            {3, {32, 0}, {0, 32}},
            {-1, {32, 0}, {0, 32}},
        };
        for (const Case& test : cases)
        {
            const Found found = Search(frame, tile, 2, 2, 0, 1, NearMv, 1, test.block);
            EXPECT_EQ(found.list[0], test.first) << test.block;
            EXPECT_EQ(found.list[1], test.second) << test.block;
        }

        // What sub-blocks 1 to 3 take: nearest from the sub-blocks before
        // them, near from those and then the list, never a repeat.
        BlockInfo current = {};
        current.blockSize = 0;
        current.refFrame[0] = 1;
        current.refFrame[1] = -1;
        const BlockPosition position = frame.job->LocateBlock(tile, 2, 2, 1, 1);
        const auto append = [&](uint32_t mode, uint32_t b) {
            return frame.job->AppendSub8x8Mvs(position, current, mode, b, 0);
        };
        const MotionVector a{24, 0};
        const MotionVector b{0, 8};
        current.subMvs[0][0] = a;
        EXPECT_EQ(append(NearestMv, 0), (MotionVector{24, 0}));
        EXPECT_EQ(append(NearMv, 0), (MotionVector{0, 16}));
        EXPECT_EQ(append(NearestMv, 1), a);
        // List for sub-block 1: (32, 0), (0, 16); neither is a.
        EXPECT_EQ(append(NearMv, 1), (MotionVector{32, 0}));
        // List for sub-block 2: (24, 0) = a, then (0, 32).
        EXPECT_EQ(append(NearMv, 2), (MotionVector{0, 32}));
        current.subMvs[1][0] = a;
        current.subMvs[2][0] = a;
        EXPECT_EQ(append(NearestMv, 3), a);
        // Sub-blocks 1 and 0 equal sub-block 2: the list for 3, (32, 0) first.
        EXPECT_EQ(append(NearMv, 3), (MotionVector{32, 0}));
        current.subMvs[1][0] = b;
        EXPECT_EQ(append(NearMv, 3), b);
        current.subMvs[2][0] = {32, 0};
        current.subMvs[1][0] = {32, 0};
        current.subMvs[0][0] = {32, 0};
        EXPECT_EQ(append(NearMv, 3), (MotionVector{0, 32}));
    }

    // Writes one difference component: sign, class, integer bits, fraction
    // and (when read) the high-precision bit.
    void PutComponent(SymbolWriter& w, const MvComponentProbs& p, uint32_t sign, uint32_t mvClass, uint32_t integer,
                      uint32_t fraction, uint32_t hp, bool useHp)
    {
        w.Bool(p.sign, sign);
        w.Tree(tables::MvClassTree, p.classes, int32_t(mvClass));
        if (mvClass == 0)
        {
            w.Bool(p.class0[0], integer);
            w.Tree(tables::MvFrTree, p.class0Fr[integer], int32_t(fraction));
            if (useHp)
                w.Bool(p.class0Hp, hp);
        }
        else
        {
            for (uint32_t i = 0; i < mvClass; ++i)
                w.Bool(p.bits[i], (integer >> i) & 1);
            w.Tree(tables::MvFrTree, p.fr, int32_t(fraction));
            if (useHp)
                w.Bool(p.hp, hp);
        }
    }

    int32_t Magnitude(uint32_t mvClass, uint32_t integer, uint32_t fraction, uint32_t hp)
    {
        const int32_t base = mvClass == 0 ? 0 : int32_t(2u << (mvClass + 2));
        return int32_t((integer << 3) | (fraction << 1) | hp) + 1 + base;
    }

    TEST(Vp9MotionVectors, NewVectorsAddADifferenceToTheirReference)
    {
        struct Component
        {
            uint32_t sign;
            uint32_t mvClass;
            uint32_t integer;
            uint32_t fraction;
            uint32_t hp;
        };
        struct Case
        {
            const char* name;
            MotionVector reference;
            bool allowHp;
            uint32_t joint;
            Component row;
            Component col;
            bool valid;
        };
        const Case cases[] = {
            {"both components", {0, 0}, true, 3, {1, 0, 1, 2, 1}, {0, 2, 2, 3, 0}, true},
            {"column only", {8, 8}, true, 1, {}, {0, 5, 17, 1, 1}, true},
            {"row only, no high precision allowed", {0, 0}, false, 2, {0, 1, 1, 0, 1}, {}, true},
            // A reference of 64 or more turns the high-precision bit off.
            {"long reference", {64, 0}, true, 2, {0, 0, 0, 3, 1}, {}, true},
            {"to 16382", {16380, 0}, true, 2, {0, 0, 0, 0, 1}, {}, true},
            {"to 16383", {16381, 0}, true, 2, {0, 0, 0, 0, 1}, {}, false},
            {"to -16383", {0, -16381}, true, 1, {}, {1, 0, 0, 0, 1}, true},
            {"to -16384", {0, -16382}, true, 1, {}, {1, 0, 0, 0, 1}, false},
            {"largest class", {0, 0}, true, 3, {0, 10, 1023, 3, 1}, {1, 10, 1023, 3, 1}, false},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(64, 64, false);
            Job& job = *frame.job;
            job.header.allowHighPrecisionMv = test.allowHp;
            const bool useHp = test.allowHp && std::abs(test.reference.row) < 64 && std::abs(test.reference.col) < 64;
            SymbolWriter w;
            w.Tree(tables::MvJointTree, job.probabilities.mvJointProbs, int32_t(test.joint));
            const Component* parts[2] = {&test.row, &test.col};
            int32_t expected[2] = {};
            for (uint32_t c = 0; c < 2; ++c)
            {
                const bool present = c == 0 ? test.joint >= 2 : (test.joint & 1) != 0;
                if (!present)
                    continue;
                const Component& part = *parts[c];
                PutComponent(w, job.probabilities.mvComponents[c], part.sign, part.mvClass, part.integer,
                             part.fraction, part.hp, useHp);
                const int32_t magnitude = Magnitude(part.mvClass, part.integer, part.fraction, useHp ? part.hp : 1);
                expected[c] = part.sign ? -magnitude : magnitude;
            }
            w.Literal(0x3C, 8);
            Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
            const MotionVector references[2] = {test.reference, Zero};
            MotionVector out[2] = {};
            EXPECT_EQ(job.AssignMv(tile, NewMv, references, references, false, out), test.valid) << test.name;
            EXPECT_EQ(tile.reader.ReadLiteral(8), 0x3Cu) << test.name;
            EXPECT_EQ(int32_t(out[0].row), int32_t(int16_t(test.reference.row + expected[0]))) << test.name;
            EXPECT_EQ(int32_t(out[0].col), int32_t(int16_t(test.reference.col + expected[1]))) << test.name;
            // The counts: the joint, and each component's counters.
            EXPECT_EQ(tile.counts.mvJoints[test.joint], 1u) << test.name;
            for (uint32_t c = 0; c < 2; ++c)
            {
                uint32_t counters[51] = {};
                if (expected[c] != 0)
                    VP9Decoder::CountMvComponent(expected[c], counters);
                EXPECT_EQ(std::memcmp(counters, tile.counts.mvComponentCounts[c], sizeof counters), 0)
                    << test.name << " component " << c;
            }
        }
    }

    TEST(Vp9MotionVectors, BothVectorsOfACompoundBlockAreReadEvenAfterAnInvalidOne)
    {
        ParseFrame frame(64, 64, false);
        Job& job = *frame.job;
        job.header.allowHighPrecisionMv = true;
        SymbolWriter w;
        w.Tree(tables::MvJointTree, job.probabilities.mvJointProbs, 2);
        PutComponent(w, job.probabilities.mvComponents[0], 0, 0, 0, 0, 1, false);
        w.Tree(tables::MvJointTree, job.probabilities.mvJointProbs, 1);
        PutComponent(w, job.probabilities.mvComponents[1], 1, 0, 1, 1, 0, true);
        w.Literal(0x81, 8);
        Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
        const MotionVector references[2] = {{16381, 0}, {0, 0}};
        MotionVector out[2] = {};
        EXPECT_FALSE(job.AssignMv(tile, NewMv, references, references, true, out));
        EXPECT_EQ(tile.reader.ReadLiteral(8), 0x81u);
        EXPECT_EQ(out[1], (MotionVector{0, int16_t(-Magnitude(0, 1, 1, 0))}));
        // Other modes read nothing.
        MotionVector near[2] = {{4, 4}, {-8, 2}};
        EXPECT_TRUE(job.AssignMv(tile, NearMv, references, near, true, out));
        EXPECT_EQ(out[0], near[0]);
        EXPECT_EQ(out[1], near[1]);
        EXPECT_TRUE(job.AssignMv(tile, ZeroMv, references, near, true, out));
        EXPECT_EQ(out[1], Zero);
    }

    TEST(Vp9MotionVectors, ModeAndFilterContextsFollowTheNeighbours)
    {
        struct Case
        {
            const char* name;
            int8_t aboveRef;
            uint8_t aboveMode;
            uint8_t aboveFilter;
            int8_t leftRef;
            uint8_t leftMode;
            uint8_t leftFilter;
            uint32_t modeContext;
            uint32_t filterContext;
        };
        // counter_to_context of 1 + 3 (NEWMV, ZEROMV) is 3; of 9 + 9 (two
        // intra blocks) 6; of nothing 2.
        const Case cases[] = {
            {"new and zero", 1, NewMv, 1, 1, ZeroMv, 2, tables::CounterToContext[4], 3},
            {"same filter", 1, NearestMv, 2, 1, NearMv, 2, tables::CounterToContext[0], 2},
            {"intra beside", 0, 0, 3, 1, NewMv, 1, tables::CounterToContext[10], 1},
            {"two intra", 0, 0, 3, 0, 4, 3, tables::CounterToContext[18], 3},
            {"none", -2, 0, 0, -2, 0, 0, tables::CounterToContext[0], 3},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(64, 64, false);
            Job& job = *frame.job;
            Uniform(job.probabilities, 128);
            job.header.interpFilter = 4;
            if (test.aboveRef >= 0)
            {
                BlockInfo& above = Place(frame, 1, 2, 3, 1, 1, test.aboveRef, -1, {8, 0});
                above.yMode = test.aboveMode;
                above.interpFilter = test.aboveFilter;
            }
            if (test.leftRef >= 0)
            {
                BlockInfo& left = Place(frame, 2, 1, 3, 1, 1, test.leftRef, -1, {8, 0});
                left.yMode = test.leftMode;
                left.interpFilter = test.leftFilter;
            }
            const uint8_t uniform[3] = {128, 128, 128};
            SymbolWriter w;
            w.Tree(tables::InterModeTree, uniform, ZeroMv - NearestMv);
            w.Tree(tables::InterpFilterTree, uniform, 1);
            w.Literal(0x77, 8);
            Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
            BlockInfo& info = ReadLastBlockModes(job, tile, 3);
            EXPECT_EQ(tile.reader.ReadLiteral(8), 0x77u) << test.name;
            EXPECT_EQ(info.yMode, ZeroMv) << test.name;
            EXPECT_EQ(info.interpFilter, 1) << test.name;
            EXPECT_EQ(tile.counts.interMode[test.modeContext][2], 1u) << test.name;
            EXPECT_EQ(tile.counts.switchableInterp[test.filterContext][1], 1u) << test.name;
        }
    }

    TEST(Vp9MotionVectors, AWholeBlockTakesItsBestCandidateAtReducedPrecision)
    {
        struct Case
        {
            const char* name;
            uint8_t mode;
            bool allowHp;
            MotionVector above;
            MotionVector left;
            MotionVector expected;
        };
        const Case cases[] = {
            {"nearest, high precision", NearestMv, true, {9, -7}, {2, 2}, {9, -7}},
            {"nearest, no high precision", NearestMv, false, {9, -7}, {2, 2}, {8, -6}},
            {"near, long vector", NearMv, true, {2, 2}, {65, 3}, {64, 2}},
            {"zero", ZeroMv, true, {9, -7}, {2, 2}, Zero},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(64, 64, false);
            Job& job = *frame.job;
            Uniform(job.probabilities, 128);
            job.header.allowHighPrecisionMv = test.allowHp;
            Place(frame, 1, 2, 3, 1, 1, 1, -1, test.above);
            Place(frame, 2, 1, 3, 1, 1, 1, -1, test.left);
            const uint8_t uniform[3] = {128, 128, 128};
            SymbolWriter w;
            w.Tree(tables::InterModeTree, uniform, test.mode - NearestMv);
            Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
            BlockInfo& info = ReadLastBlockModes(job, tile, 3);
            EXPECT_EQ(info.yMode, test.mode) << test.name;
            EXPECT_EQ(info.mv[0], test.expected) << test.name;
        }
    }

    TEST(Vp9MotionVectors, AnEightByFourBlockReadsAModeForEachHalf)
    {
        ParseFrame frame(64, 64, false);
        Job& job = *frame.job;
        Uniform(job.probabilities, 128);
        job.header.allowHighPrecisionMv = true;
        Place(frame, 1, 2, 3, 1, 1, 1, -1, {16, 8});
        const uint8_t uniform[3] = {128, 128, 128};
        SymbolWriter w;
        // Top half NEWMV from the best candidate (16, 8), bottom half NEWMV
        // from the same reference: the search runs once for the block.
        w.Tree(tables::InterModeTree, uniform, NewMv - NearestMv);
        w.Tree(tables::MvJointTree, uniform, 1);
        PutComponent(w, job.probabilities.mvComponents[1], 0, 0, 0, 1, 1, true);
        w.Tree(tables::InterModeTree, uniform, NewMv - NearestMv);
        w.Tree(tables::MvJointTree, uniform, 2);
        PutComponent(w, job.probabilities.mvComponents[0], 1, 0, 0, 0, 0, true);
        Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
        BlockInfo& info = ReadLastBlockModes(job, tile, 2);
        const MotionVector top{16, int16_t(8 + Magnitude(0, 0, 1, 1))};
        const MotionVector bottom{int16_t(16 - Magnitude(0, 0, 0, 0)), 8};
        EXPECT_EQ(info.subMvs[0][0], top);
        EXPECT_EQ(info.subMvs[1][0], top);
        EXPECT_EQ(info.subMvs[2][0], bottom);
        EXPECT_EQ(info.subMvs[3][0], bottom);
        EXPECT_EQ(info.mv[0], bottom);
        EXPECT_EQ(info.yMode, NewMv);
        EXPECT_EQ(tile.counts.interMode[tables::CounterToContext[0]][3], 2u);
    }

    struct Neighbour
    {
        bool present;
        int8_t ref0;
        int8_t ref1;
    };

    // Places the neighbours of the 8x8 block at (2, 2) and reads its
    // references from bits.
    BlockInfo ReadReferences(ParseFrame& frame, Neighbour above, Neighbour left, const std::vector<uint32_t>& bits)
    {
        if (above.present)
            Place(frame, 1, 2, 3, 1, 1, above.ref0, above.ref1, Zero);
        if (left.present)
            Place(frame, 2, 1, 3, 1, 1, left.ref0, left.ref1, Zero);
        SymbolWriter w;
        for (uint32_t bit : bits)
            w.Bool(128, bit);
        Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
        BlockInfo info = {};
        info.blockSize = 3;
        frame.job->ReadRefFrames(tile, frame.job->LocateBlock(tile, 2, 2, 1, 1), info);
        return info;
    }

    TEST(Vp9MotionVectors, SingleReferenceContextsFollowTheNeighboursReferences)
    {
        struct Case
        {
            const char* name;
            Neighbour above;
            Neighbour left;
            uint32_t first;
            uint32_t second;
        };
        const Case cases[] = {
            {"both last", {true, 1, -1}, {true, 1, -1}, 4, 3},
            {"golden and altref", {true, 2, -1}, {true, 3, -1}, 0, 2},
            {"intra and golden", {true, 0, -1}, {true, 2, -1}, 0, 4},
            {"compound and golden", {true, 1, 3}, {true, 2, -1}, 1, 3},
            {"last above only", {true, 1, -1}, {false, 0, 0}, 4, 2},
            {"none", {false, 0, 0}, {false, 0, 0}, 2, 2},
            {"both intra", {true, 0, -1}, {true, 0, -1}, 2, 2},
            {"two compounds", {true, 1, 3}, {true, 2, 3}, 2, 2},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(64, 64, false);
            Uniform(frame.job->probabilities, 128);
            const BlockInfo info = ReadReferences(frame, test.above, test.left, {1, 0});
            EXPECT_EQ(info.refFrame[0], 2) << test.name;
            EXPECT_EQ(info.refFrame[1], -1) << test.name;
            const Tile& tile = frame.job->tiles[0];
            EXPECT_EQ(tile.counts.singleRef[test.first][0][1], 1u) << test.name;
            EXPECT_EQ(tile.counts.singleRef[test.second][1][0], 1u) << test.name;
        }
    }

    TEST(Vp9MotionVectors, CompoundContextsFollowTheNeighboursReferences)
    {
        struct Case
        {
            const char* name;
            Neighbour above;
            Neighbour left;
            uint32_t mode;
            uint32_t reference;
        };
        // Altref fixed (its sign bias set, so it is the second), last and
        // golden variable.
        const Case cases[] = {
            {"none", {false, 0, 0}, {false, 0, 0}, 1, 2},
            {"last above only", {true, 1, -1}, {false, 0, 0}, 0, 3},
            {"compound above only", {true, 1, 3}, {false, 0, 0}, 3, 4},
            {"last and golden", {true, 1, -1}, {true, 2, -1}, 0, 1},
            {"golden twice", {true, 2, -1}, {true, 2, -1}, 0, 0},
            {"altref and last", {true, 3, -1}, {true, 1, -1}, 1, 4},
            {"compound and last", {true, 1, 3}, {true, 1, -1}, 2, 4},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(64, 64, false);
            Job& job = *frame.job;
            Uniform(job.probabilities, 128);
            job.header.referenceMode = 2;
            job.header.compFixedRef = 3;
            job.header.compVarRef[0] = 1;
            job.header.compVarRef[1] = 2;
            job.header.refFrameSignBias[3] = true;
            const BlockInfo info = ReadReferences(frame, test.above, test.left, {1, 1});
            EXPECT_EQ(info.refFrame[0], 2) << test.name;
            EXPECT_EQ(info.refFrame[1], 3) << test.name;
            const Tile& tile = job.tiles[0];
            EXPECT_EQ(tile.counts.compInter[test.mode][1], 1u) << test.name;
            EXPECT_EQ(tile.counts.compRef[test.reference][1], 1u) << test.name;
        }
    }

    TEST(Vp9MotionVectors, CompoundReferencesPutTheFixedOneOnItsSide)
    {
        struct Case
        {
            const char* name;
            bool altrefBias;
            uint32_t bit;
            int8_t first;
            int8_t second;
        };
        const Case cases[] = {
            {"fixed second, golden", true, 1, 2, 3},
            {"fixed second, last", true, 0, 1, 3},
            {"fixed first", false, 1, 3, 2},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(64, 64, false);
            Job& job = *frame.job;
            Uniform(job.probabilities, 128);
            job.header.referenceMode = 1;
            job.header.compFixedRef = 3;
            job.header.compVarRef[0] = 1;
            job.header.compVarRef[1] = 2;
            job.header.refFrameSignBias[3] = test.altrefBias;
            SymbolWriter w;
            w.Bool(128, test.bit);
            Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
            BlockInfo info = {};
            info.blockSize = 3;
            job.ReadRefFrames(tile, job.LocateBlock(tile, 0, 0, 1, 1), info);
            EXPECT_EQ(info.refFrame[0], test.first) << test.name;
            EXPECT_EQ(info.refFrame[1], test.second) << test.name;
            EXPECT_EQ(tile.counts.compRef[2][test.bit], 1u) << test.name;
        }
    }
}
}
