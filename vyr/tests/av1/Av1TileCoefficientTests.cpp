// Transform sizes, transform types and coefficients of the tile parse
// against tiles written symbol by symbol: end of block, base and range
// levels with their contexts, Exp-Golomb remainders and their limit, DC
// sign contexts from the neighbours, the cumulative level contexts, the
// coefficient stream, the transform-type grid, reduced sets, lossless
// blocks and transform depths.

#include "vyr/tests/av1/Av1TileTestSupport.h"

#include <gtest/gtest.h>

namespace av1_tile_coefficient_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    std::vector<int32_t> Stream(const TileFrame& frame)
    {
        const core::Array<int32_t>& c = frame.tile->coefficients;
        return std::vector<int32_t>(c.begin(), c.end());
    }

    // The modes of an unsplit 8x8 intra block with coefficients: not
    // skipped, DC luma and chroma.
    void WriteDcBlockModes(TileWriter& w)
    {
        w.Partition(1, 0, 0);
        w.Skip(0, false);
        w.IntraFrameYMode(0, 0, 0);
        w.UVMode(true, 0, 0);
    }

    // The 8x8 luma block of the first case: DCT_DCT, eob 1, level 15 and
    // an Exp-Golomb remainder of `golombZeros` zeros, a one and `data`.
    void WriteLumaDcOnly(TileWriter& w, uint32_t golombZeros, uint32_t dataBits, uint32_t data)
    {
        w.Bool(cdf::TxbSkipCdf + (1 * 13 + 0) * 3, false);
        w.Symbol(cdf::IntraTxTypeSet1Cdf + (1 * 13 + 0) * 8, 7, 1);
        w.Symbol(cdf::EobPt64Cdf + (0 * 2 + 0) * 8, 7, 0);
        w.Symbol(cdf::CoeffBaseEobCdf + ((1 * 2 + 0) * 4 + 0) * 4, 3, 2);
        for (int i = 0; i < 4; ++i)
            w.Symbol(cdf::CoeffBrCdf + ((1 * 2 + 0) * 21 + 0) * 5, 4, 3);
        w.Bool(cdf::DcSignCdf + (0 * 3 + 0) * 3, true);
        for (uint32_t i = 0; i < golombZeros; ++i)
            w.Literal(1, 0);
        if (golombZeros < 20)
        {
            w.Literal(1, 1);
            w.Literal(dataBits, data);
        }
    }

    TEST(Av1TileCoefficients, LevelsSignsAndContextsOfTwoBlocks)
    {
        // 16x8: two 8x8 intra blocks.
        TileFrame frame(16, 8);
        frame.Prepare();
        TileWriter w(frame.cdfs);
        w.TwoWay(2, 0, true, true);
        WriteDcBlockModes(w);
        // Luma: -(5 + 14) with the prefix 001 and data 01.
        WriteLumaDcOnly(w, 2, 2, 1);
        // U 4x4: eob 3 (positions 0, 1, 4 of the default scan): levels 4
        // (base 3, range 1 with the context of its neighbours 2 and 1), -2
        // and 1.
        w.Bool(cdf::TxbSkipCdf + (0 * 13 + 7) * 3, false);
        w.Symbol(cdf::EobPt16Cdf + (1 * 2 + 0) * 6, 5, 2);
        w.Bool(cdf::EobExtraCdf + ((0 * 2 + 1) * 9 + 0) * 3, false);
        w.Symbol(cdf::CoeffBaseEobCdf + ((0 * 2 + 1) * 4 + 1) * 4, 3, 0);
        w.Symbol(cdf::CoeffBaseCdf + ((0 * 2 + 1) * 42 + 1) * 5, 4, 2);
        w.Symbol(cdf::CoeffBaseCdf + ((0 * 2 + 1) * 42 + 0) * 5, 4, 3);
        w.Symbol(cdf::CoeffBrCdf + ((0 * 2 + 1) * 21 + 2) * 5, 4, 1);
        w.Bool(cdf::DcSignCdf + (1 * 3 + 0) * 3, false);
        w.Literal(1, 1);
        w.Literal(1, 0);
        // V: all zero.
        w.Bool(cdf::TxbSkipCdf + (0 * 13 + 7) * 3, true);

        // The second block: V_DCT (vertical class, row scan), eob 2 with
        // levels 1 and -1; its DC sign context sees the negative DC on the
        // left (context 1); its U block sees the left level 7 (context 8).
        WriteDcBlockModes(w);
        w.Bool(cdf::TxbSkipCdf + (1 * 13 + 0) * 3, false);
        w.Symbol(cdf::IntraTxTypeSet1Cdf + (1 * 13 + 0) * 8, 7, 2);
        w.Symbol(cdf::EobPt64Cdf + (0 * 2 + 1) * 8, 7, 1);
        w.Symbol(cdf::CoeffBaseEobCdf + ((1 * 2 + 0) * 4 + 1) * 4, 3, 0);
        w.Symbol(cdf::CoeffBaseCdf + ((1 * 2 + 0) * 42 + 1 + 26) * 5, 4, 1);
        w.Bool(cdf::DcSignCdf + (0 * 3 + 1) * 3, false);
        w.Literal(1, 1);
        w.Bool(cdf::TxbSkipCdf + (0 * 13 + 8) * 3, true);
        w.Bool(cdf::TxbSkipCdf + (0 * 13 + 7) * 3, true);
        frame.Decode(w.Finish());

        ASSERT_EQ(frame.Blocks().size(), 2u);
        const std::vector<int32_t> expected = {1, -19, 3, 4, -2, 1, 0, 2 | (10 << 16), 1, -1, 0, 0};
        EXPECT_EQ(Stream(frame), expected);
        for (int32_t col = 0; col < 4; ++col)
            for (int32_t row = 0; row < 2; ++row)
                EXPECT_EQ(frame.txTypes[row * 4 + col], col < 2 ? 0 : 10);
        EXPECT_EQ(frame.tile->superblockIndex[0].firstCoefficient, 0u);
    }

    TEST(Av1TileCoefficients, ExpGolombPrefixesStopAtTwentyBits)
    {
        // Nineteen zeros and a one: 19 data bits, all ones: 2^20 - 1 + 14,
        // kept to 20 bits.
        TileFrame frame(8, 8);
        frame.Prepare();
        TileWriter w(frame.cdfs);
        WriteDcBlockModes(w);
        WriteLumaDcOnly(w, 19, 19, (1u << 19) - 1);
        w.Bool(cdf::TxbSkipCdf + (0 * 13 + 7) * 3, true);
        w.Bool(cdf::TxbSkipCdf + (0 * 13 + 7) * 3, true);
        frame.Decode(w.Finish());
        EXPECT_EQ(Stream(frame), (std::vector<int32_t>{1, -13, 0, 0}));

        TileFrame refused(8, 8);
        refused.Prepare();
        TileWriter v(refused.cdfs);
        WriteDcBlockModes(v);
        WriteLumaDcOnly(v, 20, 0, 0);
        EXPECT_EQ(Refusal([&] { refused.Decode(v.Finish()); }), "BadFormat: a coefficient longer than 20 bits");
    }

    struct TypeCase
    {
        const char* name;
        bool reducedSet;
        uint32_t baseQIdx;
        bool lossless;
    };

    TEST(Av1TileCoefficients, TransformTypesFollowTheSetAndTheQuantiser)
    {
        const TypeCase cases[] = {
            {"reduced set: IDTX from five symbols", true, 100, false},
            {"base_q_idx 0: no type read", false, 0, false},
            {"lossless: four 4x4 transforms, no type", false, 0, true},
        };
        for (const TypeCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            TileFrame frame(8, 8);
            frame.header.reduced_tx_set = c.reducedSet;
            frame.header.base_q_idx = c.baseQIdx;
            frame.header.LosslessArray[0] = c.lossless;
            frame.Prepare();
            TileWriter w(frame.cdfs);
            WriteDcBlockModes(w);
            std::vector<int32_t> expected;
            if (c.lossless)
            {
                // Contexts: both neighbours 0 (1); then one side has the
                // first block's level 1 (2), twice; then none (1).
                w.Bool(cdf::TxbSkipCdf + (0 * 13 + 1) * 3, false);
                w.Symbol(cdf::EobPt16Cdf + 0, 5, 0);
                w.Symbol(cdf::CoeffBaseEobCdf + 0, 3, 0);
                w.Bool(cdf::DcSignCdf + 0, false);
                w.Bool(cdf::TxbSkipCdf + (0 * 13 + 2) * 3, true);
                w.Bool(cdf::TxbSkipCdf + (0 * 13 + 2) * 3, true);
                w.Bool(cdf::TxbSkipCdf + (0 * 13 + 1) * 3, true);
                expected = {1, 1, 0, 0, 0};
            }
            else
            {
                w.Bool(cdf::TxbSkipCdf + (1 * 13 + 0) * 3, false);
                if (c.reducedSet)
                    w.Symbol(cdf::IntraTxTypeSet2Cdf + (1 * 13 + 0) * 6, 5, 0);
                w.Symbol(cdf::EobPt64Cdf + 0, 7, 0);
                w.Symbol(cdf::CoeffBaseEobCdf + ((1 * 2 + 0) * 4 + 0) * 4, 3, 0);
                w.Bool(cdf::DcSignCdf + 0, false);
                expected = {1 | ((c.reducedSet ? 9 : 0) << 16), 1};
            }
            w.Bool(cdf::TxbSkipCdf + (0 * 13 + 7) * 3, true);
            w.Bool(cdf::TxbSkipCdf + (0 * 13 + 7) * 3, true);
            expected.push_back(0);
            expected.push_back(0);
            frame.Decode(w.Finish());
            EXPECT_EQ(Stream(frame), expected);
            EXPECT_EQ(frame.Blocks()[0]->TxSize, c.lossless ? 0 : 1);
            EXPECT_EQ(frame.txTypes[0], c.reducedSet ? 9 : 0);
            EXPECT_EQ(frame.txSizes[0][0], c.lossless ? 0 : 1);
        }
    }

    TEST(Av1TileCoefficients, TransformDepthsSplitTheLargestSize)
    {
        for (uint32_t depth = 0; depth < 3; ++depth)
        {
            SCOPED_TRACE(depth);
            TileFrame frame(16, 16);
            frame.header.TxMode = 2;
            frame.Prepare();
            std::fill(frame.interTxSizes.begin(), frame.interTxSizes.end(), uint8_t(0xAA));
            TileWriter w(frame.cdfs);
            w.Partition(2, 0, 0);
            w.Skip(0, true);
            w.IntraFrameYMode(0, 0, 0);
            w.UVMode(true, 0, 0);
            w.Symbol(cdf::Tx16x16Cdf + 0, 3, depth);
            frame.Decode(w.Finish());
            const uint8_t size = uint8_t(2 - depth);
            EXPECT_EQ(frame.Blocks()[0]->TxSize, size);
            for (uint8_t s : frame.interTxSizes)
                EXPECT_EQ(s, size);
            for (uint8_t s : frame.txSizes[0])
                EXPECT_EQ(s, size);
            // Chroma of 16x16 is one 8x8 transform whatever the luma depth.
            for (uint8_t s : frame.txSizes[1])
                EXPECT_EQ(s, 1);
            EXPECT_TRUE(frame.tile->coefficients.IsEmpty());
        }
    }

    TEST(Av1TileCoefficients, IntraBlockCopyBlocksReadATransformTree)
    {
        // 448x64: six intra 64x64 blocks, then an intra block copy block far
        // enough right for its default vector (320 samples left).
        TileFrame frame(448, 64);
        frame.header.allow_intrabc = 1;
        frame.header.TxMode = 2;
        frame.Prepare();
        TileWriter w(frame.cdfs);
        for (int i = 0; i < 6; ++i)
        {
            w.Partition(4, 0, 0);
            w.Skip(i ? 1 : 0, true);
            w.Bool(cdf::IntrabcCdf, false);
            w.IntraFrameYMode(0, 0, 0);
            w.UVMode(false, 0, 0);
            // The depth: the left block's 64-high transforms reach the
            // largest height.
            w.Symbol(cdf::Tx64x64Cdf + (i ? 1 : 0) * 4, 3, 0);
        }
        w.Partition(4, 0, 0);
        w.Skip(1, false);
        w.Bool(cdf::IntrabcCdf, true);
        w.Symbol(cdf::MvJointCdf + 1 * 5, 4, 0);
        // The tree: 64x64 split once (context 0: nothing above, the left
        // height 64), its four 32x32 leaves not (context 3).
        w.Bool(cdf::TxfmSplitCdf + 0 * 3, true);
        for (int i = 0; i < 4; ++i)
            w.Bool(cdf::TxfmSplitCdf + 3 * 3, false);
        // Four all-zero 32x32 luma transforms of a 64x64 block, then the
        // chroma 32x32 ones.
        for (int i = 0; i < 4; ++i)
            w.Bool(cdf::TxbSkipCdf + (3 * 13 + 1) * 3, true);
        w.Bool(cdf::TxbSkipCdf + (3 * 13 + 7) * 3, true);
        w.Bool(cdf::TxbSkipCdf + (3 * 13 + 7) * 3, true);
        frame.Decode(w.Finish());

        const std::vector<const BlockInfo*> b = frame.Blocks();
        ASSERT_EQ(b.size(), 7u);
        const BlockInfo& copy = *b[6];
        EXPECT_EQ(copy.use_intrabc, 1);
        EXPECT_EQ(copy.is_inter, 1);
        EXPECT_EQ(copy.Mv[0][0], 0);
        EXPECT_EQ(copy.Mv[0][1], -2560);
        EXPECT_EQ(copy.interp_filter[0], 3);
        EXPECT_EQ(copy.TxSize, 3);
        EXPECT_EQ(b[5]->TxSize, 4);
        for (int32_t row = 0; row < 16; ++row)
            for (int32_t col = 96; col < 112; ++col)
            {
                EXPECT_EQ(frame.interTxSizes[row * 112 + col], 3);
                EXPECT_EQ(frame.txSizes[0][row * 112 + col], 3);
            }
        EXPECT_EQ(Stream(frame), std::vector<int32_t>(6, 0));
    }
}
}
