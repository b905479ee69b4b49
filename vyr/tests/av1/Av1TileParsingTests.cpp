// The tile parse against tiles written symbol by symbol: partitions at the
// frame edges with their contexts, block records and the block grid, intra
// modes with angle deltas, chroma from luma and filter intra, segment ids,
// CDEF indices, quantiser and loop-filter deltas, palettes with their cache
// and colour maps, transform sizes and types, coefficients with their
// contexts, loop-restoration units, and damaged tiles.

#include "vyr/tests/av1/Av1TileTestSupport.h"
#include "vyr/video/av1/BadFormat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace av1_tile_parsing_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    constexpr uint32_t Block8x8 = 3;
    constexpr uint32_t Block16x16 = 6;
    constexpr uint32_t Block32x32 = 9;
    constexpr uint32_t Block32x64 = 10;
    constexpr uint32_t Block64x64 = 12;
    constexpr uint32_t Block8x32 = 18;
    constexpr uint32_t Block32x8 = 19;

    struct Placed
    {
        int32_t row;
        int32_t col;
        uint32_t size;
    };

    void ExpectBlocks(const TileFrame& frame, const std::vector<Placed>& expected)
    {
        const std::vector<const BlockInfo*> blocks = frame.Blocks();
        ASSERT_EQ(blocks.size(), expected.size());
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            EXPECT_EQ(blocks[i]->MiRow, expected[i].row) << i;
            EXPECT_EQ(blocks[i]->MiCol, expected[i].col) << i;
            EXPECT_EQ(blocks[i]->MiSize, expected[i].size) << i;
        }
    }

    // ---- Partitions.

    TEST(Av1TileParsing, A128SuperblockHalfOutsideSplitsWhereNoHalfFitsAndSkipsQuartersOutside)
    {
        // 72x40: 18 x 10 units, one 128x128 superblock.
        TileFrame frame(72, 40);
        frame.sequence.use_128x128_superblock = 1;
        frame.Prepare();
        TileWriter w(frame.cdfs);
        // 128 at (0, 0): rows do not fit, columns do: HORZ or SPLIT, SPLIT.
        w.TwoWay(5, 0, true, true);
        // 64 at (0, 0): both fit.
        w.Partition(4, 0, 0);
        w.PlainIntraBlock(0, true, 0, 0, true, false);
        // 64 at (0, 16): columns do not fit: VERT or SPLIT, VERT; the left
        // neighbour is as high as this block.
        w.TwoWay(4, 0, false, false);
        w.PlainIntraBlock(1, true, 0, 0, true, false);
        // 64 at (16, 0) and (16, 16) start below the frame.
        frame.Decode(w.Finish());
        ExpectBlocks(frame, {{0, 0, Block64x64}, {0, 16, Block32x64}});
        const BlockInfo* first = frame.At(0, 0);
        EXPECT_EQ(frame.At(9, 15), first);
        EXPECT_EQ(frame.At(9, 17), frame.At(0, 16));
        EXPECT_EQ(first->TxSize, 4);
        EXPECT_EQ(frame.At(0, 16)->TxSize, 11);
        EXPECT_TRUE(first->HasChroma);
        EXPECT_EQ(first->RefFrame[0], 0);
        EXPECT_EQ(first->RefFrame[1], -1);
        EXPECT_EQ(first->qindex, 100);
        ASSERT_EQ(frame.tile->superblockIndex.Count(), 1u);
        EXPECT_EQ(frame.tile->superblockIndex[0].firstBlock, 0u);
        // The superblock's four 64x64 CDEF units are reset though CDEF is off.
        for (uint8_t index : frame.cdefIndex)
            EXPECT_EQ(index, 255);
        // Skipped blocks record their transform sizes inside each plane only.
        EXPECT_EQ(frame.txSizes[0][9 * 18 + 17], 11);
        EXPECT_EQ(frame.txSizes[1][4 * 9 + 7], 3);
        EXPECT_EQ(frame.txSizes[1][4 * 9 + 8], 9);
        EXPECT_EQ(frame.tile->coefficients.Count(), 0u);
    }

    TEST(Av1TileParsing, FourWayPartitionsAtTheBottomEdgeDropTheQuarterOutside)
    {
        // 64x24: 16 x 6 units.
        TileFrame frame(64, 24);
        frame.Prepare();
        TileWriter w(frame.cdfs);
        w.TwoWay(4, 0, true, true);
        // 32 at (0, 0): HORZ_4 gives 32x8 blocks at rows 0, 2, 4; row 6 is
        // outside.
        w.Partition(3, 0, 8);
        w.PlainIntraBlock(0, true, 0, 0, true, true);
        w.PlainIntraBlock(1, true, 0, 0, true, true);
        w.PlainIntraBlock(1, true, 0, 0, true, true);
        // 32 at (0, 8): the left neighbour is lower than 32: context 2.
        // VERT_4: all four 8x32 columns lie inside.
        w.Partition(3, 2, 9);
        for (int i = 0; i < 4; ++i)
            w.PlainIntraBlock(1, true, 0, 0, true, true);
        frame.Decode(w.Finish());
        ExpectBlocks(frame, {{0, 0, Block32x8},
                             {2, 0, Block32x8},
                             {4, 0, Block32x8},
                             {0, 8, Block8x32},
                             {0, 10, Block8x32},
                             {0, 12, Block8x32},
                             {0, 14, Block8x32}});
    }

    TEST(Av1TileParsing, ChromaGoesWithTheLastBlockOfASubsampledPair)
    {
        TileFrame frame(16, 16);
        frame.Prepare();
        TileWriter w(frame.cdfs);
        // 64 and 32 split without a symbol: no half fits.
        w.Partition(2, 0, 3);        // 16: SPLIT
        w.Partition(1, 0, 3);        // 8 at (0, 0): SPLIT into 4x4 blocks
        w.PlainIntraBlock(0, true, 0, 0, false, false);
        w.PlainIntraBlock(1, true, 0, 0, false, false);
        w.PlainIntraBlock(1, true, 0, 0, false, false);
        w.PlainIntraBlock(2, true, 0, 0, true, true);
        // 8 at (0, 2): left neighbour 4 high (context 2), HORZ: 8x4 blocks.
        w.Partition(1, 2, 1);
        w.PlainIntraBlock(1, true, 0, 0, false, false);
        w.PlainIntraBlock(2, true, 0, 0, true, true);
        // 8 at (2, 0) and (2, 2): the above neighbours are 4 wide or 8 wide.
        w.Partition(1, 1 + 2 * 0, 0);
        w.PlainIntraBlock(1, true, 0, 0, true, true);
        w.Partition(1, 0 + 2 * 0, 0);
        w.PlainIntraBlock(2, true, 0, 0, true, true);
        frame.Decode(w.Finish());
        const std::vector<const BlockInfo*> blocks = frame.Blocks();
        ASSERT_EQ(blocks.size(), 8u);
        const uint8_t chroma[8] = {0, 0, 0, 1, 0, 1, 1, 1};
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(blocks[i]->HasChroma, chroma[i]) << i;
    }

    // Writes a tile of skipped DC 8x8 blocks over the whole frame, keeping
    // the block sizes it placed for the partition contexts.
    struct EightByEightTiler
    {
        TileWriter& w;
        int32_t miRows;
        int32_t miCols;
        std::vector<int8_t> widthLog2;
        std::vector<int8_t> heightLog2;

        EightByEightTiler(TileWriter& writer, int32_t rows, int32_t cols)
            : w(writer), miRows(rows), miCols(cols), widthLog2(size_t(rows * cols), 9), heightLog2(size_t(rows * cols), 9)
        {
        }

        void Walk(int32_t r, int32_t c, int32_t bsl)
        {
            if (r >= miRows || c >= miCols)
                return;
            const uint32_t ctx = uint32_t(r > 0 && widthLog2[size_t((r - 1) * miCols + c)] < bsl) +
                                 2 * uint32_t(c > 0 && heightLog2[size_t(r * miCols + c - 1)] < bsl);
            if (bsl == 1)
            {
                w.Partition(1, ctx, 0);
                w.PlainIntraBlock(uint32_t(r > 0) + uint32_t(c > 0), true, 0, 0, true, true);
                for (int32_t y = r; y < std::min(miRows, r + 2); ++y)
                    for (int32_t x = c; x < std::min(miCols, c + 2); ++x)
                    {
                        widthLog2[size_t(y * miCols + x)] = 1;
                        heightLog2[size_t(y * miCols + x)] = 1;
                    }
                return;
            }
            const int32_t half = 1 << (bsl - 1);
            const bool hasRows = r + half < miRows;
            const bool hasCols = c + half < miCols;
            if (hasRows && hasCols)
                w.Partition(uint32_t(bsl), ctx, 3);
            else if (hasRows || hasCols)
                w.TwoWay(uint32_t(bsl), ctx, hasCols, true);
            Walk(r, c, bsl - 1);
            Walk(r, c + half, bsl - 1);
            Walk(r + half, c, bsl - 1);
            Walk(r + half, c + half, bsl - 1);
        }
    };

    TEST(Av1TileParsing, BlocksPastTheFirst256OpenANewChunkAndKeepTheirPlaces)
    {
        // 136x128: 34 x 32 units, three superblock columns (the last two
        // units wide) in two rows: 272 blocks of 8x8.
        TileFrame frame(136, 128);
        frame.Prepare();
        TileWriter w(frame.cdfs);
        EightByEightTiler tiler(w, 32, 34);
        for (int32_t r = 0; r < 32; r += 16)
            for (int32_t c = 0; c < 34; c += 16)
                tiler.Walk(r, c, 4);
        frame.Decode(w.Finish());
        ASSERT_EQ(frame.tile->blockCount, 272u);
        EXPECT_EQ(frame.tile->blockChunks.Count(), 2u);
        for (uint64_t k = 0; k < 272; ++k)
        {
            const BlockInfo& block = frame.tile->Block(k);
            ASSERT_EQ(block.MiSize, Block8x8) << k;
            ASSERT_EQ(frame.At(block.MiRow, block.MiCol), &block) << k;
        }
        const uint64_t firstBlocks[6] = {0, 64, 128, 136, 200, 264};
        ASSERT_EQ(frame.tile->superblockIndex.Count(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(frame.tile->superblockIndex[i].firstBlock, firstBlocks[i]) << i;
    }

    TEST(Av1TileParsing, TilesOfAFrameStartAlikeAndSeeNothingOfEachOther)
    {
        // 128x64 in two tile columns of one superblock each.
        TileFrame frame(128, 64);
        frame.Prepare();
        auto writeTile = [&](bool withCoefficients) {
            TileWriter w(frame.cdfs);
            w.Partition(4, 0, 0);
            w.Skip(0, !withCoefficients);
            w.IntraFrameYMode(0, 0, 0);
            w.UVMode(false, 0, 0);
            if (withCoefficients)
            {
                w.Bool(cdf::TxbSkipCdf + (4 * 13 + 0) * 3, true);
                w.Bool(cdf::TxbSkipCdf + (3 * 13 + 7) * 3, true);
                w.Bool(cdf::TxbSkipCdf + (3 * 13 + 7) * 3, true);
            }
            return w.Finish();
        };
        const Bytes first = writeTile(false);
        const Bytes second = writeTile(true);
        const CdfContext before = frame.cdfs;
        TileData tiles[2];
        const Bytes* data[2] = {&first, &second};
        for (int t = 0; t < 2; ++t)
        {
            tiles[t].MiRowStart = 0;
            tiles[t].MiRowEnd = 16;
            tiles[t].MiColStart = 16 * t;
            tiles[t].MiColEnd = 16 * (t + 1);
            tiles[t].data = data[t]->data();
            tiles[t].size = data[t]->size();
        }
        // The second tile first: its first block has no left neighbour
        // although the first tile's cells are still empty or filled.
        for (int t : {1, 0})
        {
            TileDecoder decoder(frame.state, tiles[t]);
            decoder.DecodeTile();
        }
        EXPECT_EQ(std::memcmp(before.values, frame.cdfs.values, sizeof(before.values)), 0);
        ASSERT_EQ(tiles[0].blockCount, 1u);
        ASSERT_EQ(tiles[1].blockCount, 1u);
        EXPECT_EQ(frame.At(0, 15), &tiles[0].Block(0));
        EXPECT_EQ(frame.At(15, 16), &tiles[1].Block(0));
        EXPECT_EQ(tiles[0].Block(0).skip, 1);
        EXPECT_EQ(tiles[1].Block(0).skip, 0);
        EXPECT_EQ(tiles[1].coefficients.Count(), 3u);
        // Each tile adapted its own copy.
        EXPECT_NE(std::memcmp(tiles[0].cdfs.values, before.values, sizeof(before.values)), 0);
        EXPECT_NE(std::memcmp(tiles[0].cdfs.values, tiles[1].cdfs.values, sizeof(before.values)), 0);
    }

    // ---- Damaged tiles.

    TEST(Av1TileParsing, ATileThatEndsEarlyIsCutShort)
    {
        TileFrame frame(64, 64);
        frame.Prepare();
        EXPECT_EQ(Refusal([&] { frame.Decode(Bytes{}); }), "BadFormat: a tile is cut short");
        // A complete tile decodes.
        TileFrame whole(16, 16);
        whole.Prepare();
        TileWriter w(whole.cdfs);
        w.Partition(2, 0, 0);
        w.PlainIntraBlock(0, true, 0, 0, true, true);
        EXPECT_EQ(Refusal([&] { whole.Decode(w.Finish()); }), "");
    }

    TEST(Av1TileParsing, APartitionWithoutAChromaSizeIsRefused)
    {
        // 4:2:2: a vertical split of 8x8 gives 4x8 blocks, whose chroma has
        // no size.
        TileFrame frame(8, 8);
        frame.sequence.subsampling_y = 0;
        frame.Prepare();
        TileWriter w(frame.cdfs);
        w.Partition(1, 0, 2);
        EXPECT_EQ(Refusal([&] { frame.Decode(w.Finish()); }), "BadFormat: a partition into blocks of no size");
    }
}
}
