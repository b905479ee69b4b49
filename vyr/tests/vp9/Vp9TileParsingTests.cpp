// VP9 tile parsing: the partition tree at frame edges, block records and
// the grid, the contexts a tile leaves for the next tile row, mode info
// with segmentation and skip features, the inter skip rewrite, and damaged
// tiles.

#include "vyr/tests/vp9/Vp9ParsingSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace vp9_tile_parsing_tests
{
namespace
{
    using namespace vyr::video::vp9;
    using namespace vyr::video::vp9::test;
    namespace tables = vyr::video::vp9::tables;

    // Leaf values of the partition tree, used both to write a symbol and as the last index of
    // counts.partition.
    constexpr uint32_t PartitionNone = 0;
    constexpr uint32_t PartitionVertical = 2;
    constexpr uint32_t PartitionSplit = 3;

    // Copies the used part of the coefficient store; the array may be longer than
    // coefficientWrite. Each transform block is stored as a count followed by that many values, so
    // an empty one is a single 0.
    std::vector<int16_t> Store(const Tile& tile)
    {
        return std::vector<int16_t>(tile.coefficients.Data(), tile.coefficients.Data() + tile.coefficientWrite);
    }

    // The symbols must be written in exactly the order and with the probabilities the parser uses.
    // One bool too many or a wrong context shifts the arithmetic decoding, and later expectations
    // then fail far from the cause.
    TEST(Vp9TileParsing, OnePixelFrameSplitsWithoutReadsDownToTheEightByEightLevel)
    {
        // At 64x64, 32x32 and 16x16 only the top-left quadrant lies inside:
        // SPLIT is inferred (and counted); at 8x8 half is 0 and the whole
        // tree is read.
        {
            ParseFrame frame(1, 1, true);
            // With txMode 0 only 4x4 transforms are allowed, so no size is read and the 8x8 block
            // ends with txSize 0. The second case needs no such setting, because blocks under 8x8
            // get 4x4 in any mode.
            frame.job->header.txMode = 0;
            const auto& p = frame.job->probabilities;
            SymbolWriter w;
            // The marker bit that opens a tile: one bool at even odds that must be 0, or
            // ReadTileOnTask reports invalid tile data.
            w.Bool(128, 0);
            // Partition contexts come in groups of four, smallest size first: 0 to 3 for 8x8, 4 to
            // 7 for 16x16, 8 to 11 for 32x32 and 12 to 15 for 64x64. Within a group the above
            // neighbour adds 1 and the left one 2. No neighbour exists here, so it is 0.
            w.Tree(tables::PartitionTree, tables::KfPartitionProbs[0], PartitionNone);
            w.Bool(p.skipProb[0], 1);
            // The indices are the mode above, then the mode to the left. A missing neighbour
            // counts as mode 0, hence [0][0].
            w.Tree(tables::IntraModeTree, tables::KfYModeProbs[0][0], 0);
            w.Tree(tables::IntraModeTree, tables::KfUvModeProbs[0], 1);
            Tile& tile = frame.AddTile(0, 1, 0, 1, w.Finish());
            ASSERT_EQ(ReadTileOnTask(*frame.job, tile), "");
            const BlockInfo& info = frame.At(0, 0);
            EXPECT_EQ(info.blockSize, 3);
            EXPECT_EQ(info.yMode, 0);
            EXPECT_EQ(info.uvMode, 1);
            EXPECT_EQ(info.skip, 1);
            EXPECT_EQ(info.txSize, 0);
            EXPECT_EQ(info.refFrame[0], 0);
            EXPECT_EQ(info.refFrame[1], -1);
            EXPECT_EQ(frame.Grid(0, 0), &info);
            // One count per level on the way down, each in the first context of its group: 12, 8
            // and 4 for the inferred splits, 0 for the symbol that was really read.
            EXPECT_EQ(tile.counts.partition[12][PartitionSplit], 1u);
            EXPECT_EQ(tile.counts.partition[8][PartitionSplit], 1u);
            EXPECT_EQ(tile.counts.partition[4][PartitionSplit], 1u);
            EXPECT_EQ(tile.counts.partition[0][PartitionNone], 1u);
            ASSERT_EQ(tile.blocks.Count(), 1u);
            EXPECT_EQ(tile.blocks[0], 0u);
            // One start index per superblock row plus a closing entry, so the blocks of row k are
            // those from rowStarts[k] up to rowStarts[k + 1].
            ASSERT_EQ(tile.rowStarts.Count(), 2u);
            EXPECT_EQ(tile.rowStarts[0], 0u);
            EXPECT_EQ(tile.rowStarts[1], 1u);
            EXPECT_EQ(tile.coefficientWrite, 0u);
            // A partition context has one bit per level, set when the block is narrower (for the
            // left one, lower) than that level: bit 3 for 64, bit 2 for 32, bit 1 for 16, bit 0
            // for 8. An 8x8 block sets the upper three, 8 + 4 + 2 = 14; the 4x4 block below sets
            // all four, 15.
            EXPECT_EQ(frame.job->abovePartitionContext[0], 14);
            EXPECT_EQ(tile.leftPartitionContext[0], 14);
        }
        // SPLIT at 8x8: one 4x4 block whose four modes take their contexts
        // from each other inside the block, then six empty transform blocks.
        {
            ParseFrame frame(1, 1, true);
            const auto& p = frame.job->probabilities;
            SymbolWriter w;
            w.Bool(128, 0);
            w.Tree(tables::PartitionTree, tables::KfPartitionProbs[0], PartitionSplit);
            // Not skipped, so the coefficients of the block are read after its modes.
            w.Bool(p.skipProb[0], 0);
            w.Tree(tables::IntraModeTree, tables::KfYModeProbs[0][0], 1);
            // Top right: nothing above, and mode 1 of the top-left block to the left. The
            // bottom-left block has that mode 1 above it and nothing to the left; the bottom-right
            // one has 2 above and 9 to the left.
            w.Tree(tables::IntraModeTree, tables::KfYModeProbs[0][1], 2);
            w.Tree(tables::IntraModeTree, tables::KfYModeProbs[1][0], 9);
            w.Tree(tables::IntraModeTree, tables::KfYModeProbs[2][9], 3);
            // The chroma mode is conditioned on the last luma sub-block's mode, 3, which is also
            // what the block keeps as yMode.
            w.Tree(tables::IntraModeTree, tables::KfUvModeProbs[3], 0);
            // Four luma transform blocks, then one for each chroma plane. In each, the first bool
            // says whether any coefficient follows, and 0 ends the block at once. As the blocks
            // stay empty, they leave no nonzero flags and the context remains 0 throughout.
            for (int i = 0; i < 4; ++i)
                w.Bool(p.coefProbs[0][0][0][0][0][0], 0);
            for (int i = 0; i < 2; ++i)
                w.Bool(p.coefProbs[0][1][0][0][0][0], 0);
            Tile& tile = frame.AddTile(0, 1, 0, 1, w.Finish());
            ASSERT_EQ(ReadTileOnTask(*frame.job, tile), "");
            const BlockInfo& info = frame.At(0, 0);
            EXPECT_EQ(info.blockSize, 0);
            EXPECT_EQ(std::vector<int>(info.subModes, info.subModes + 4), (std::vector<int>{1, 2, 9, 3}));
            EXPECT_EQ(info.yMode, 3);
            EXPECT_EQ(info.uvMode, 0);
            EXPECT_EQ(info.skip, 0);
            // Six empty blocks leave six zero counts, since an unskipped intra block keeps its
            // records even when no coefficient is present.
            EXPECT_EQ(Store(tile), std::vector<int16_t>(6, 0));
            EXPECT_EQ(tile.counts.eobBranch[0][0][0][0][0], 4u);
            EXPECT_EQ(tile.counts.eobBranch[0][1][0][0][0], 2u);
            // The last index, 3, counts blocks that ended at this position, so it matches the four
            // end-of-block checks counted in eobBranch.
            EXPECT_EQ(tile.counts.coef[0][0][0][0][0][3], 4u);
            EXPECT_EQ(frame.job->abovePartitionContext[0], 15);
        }
    }

    TEST(Vp9TileParsing, ASuperblockPastTheRightEdgeChoosesBetweenVerticalAndSplit)
    {
        // 72 x 64: the second superblock column has one 8x8 column inside;
        // rows remain below, so one bool picks VERT, which decodes only its
        // left half; its contexts cover its full width.
        ParseFrame frame(72, 64, true);
        const auto& p = frame.job->probabilities;
        SymbolWriter w;
        w.Bool(128, 0);
        // The first superblock is one skipped 64x64 block; it gives the second one its left
        // neighbour.
        w.Tree(tables::PartitionTree, tables::KfPartitionProbs[12], PartitionNone);
        w.Bool(p.skipProb[0], 1);
        w.Tree(tables::IntraModeTree, tables::KfYModeProbs[0][0], 0);
        w.Tree(tables::IntraModeTree, tables::KfUvModeProbs[0], 0);
        // The second superblock starts at column 8 and its middle, column 12, is past the frame's
        // 9 columns, while its middle row 4 lies inside. The third probability of the context then
        // decides alone: 0 is VERT, 1 is SPLIT. A 64x64 neighbour sets no context bits, so the
        // context is still 12.
        w.Bool(tables::KfPartitionProbs[12][2], 0);
        // Skip context 1: the left block was skipped and there is none above.
        w.Bool(p.skipProb[1], 1);
        w.Tree(tables::IntraModeTree, tables::KfYModeProbs[0][0], 0);
        w.Tree(tables::IntraModeTree, tables::KfUvModeProbs[0], 0);
        Tile& tile = frame.AddTile(0, 8, 0, 9, w.Finish());
        // A skipped block clears the nonzero flags under its whole width.
        for (uint32_t plane = 0; plane < 3; ++plane)
            std::memset(frame.job->aboveNonzeroContext[plane].Data(), 1, frame.job->aboveNonzeroContext[plane].Count());
        ASSERT_EQ(ReadTileOnTask(*frame.job, tile), "");
        // In units of 4 pixels, the 64-wide block covers 16 entries and the 32-wide one 8 more, 24
        // in all, although the frame ends after 18. Entry 24 keeps its 1, which shows that
        // clearing stops at the block and does not run over the whole partition. The chroma planes
        // are half as wide: 12 entries.
        for (uint32_t i = 0; i < 24; ++i)
            EXPECT_EQ(frame.job->aboveNonzeroContext[0][i], 0) << i;
        EXPECT_EQ(frame.job->aboveNonzeroContext[0][24], 1);
        for (uint32_t i = 0; i < 12; ++i)
            EXPECT_EQ(frame.job->aboveNonzeroContext[1][i], 0) << i;
        EXPECT_EQ(frame.job->aboveNonzeroContext[2][12], 1);
        ASSERT_EQ(tile.blocks.Count(), 2u);
        // A block's position is packed as row << 16 | column, so row 0, column 8 gives 8.
        EXPECT_EQ(tile.blocks[1], 8u);
        const BlockInfo& info = frame.At(0, 8);
        EXPECT_EQ(info.blockSize, 10);
        EXPECT_EQ(info.txSize, 3);
        // Only column 8 of the 32x64 block lies inside the frame, so the grid is checked there
        // over its eight rows.
        for (uint32_t r = 0; r < 8; ++r)
            EXPECT_EQ(frame.Grid(r, 8), &info) << r;
        // Written over the whole 64-wide partition, past the frame's edge.
        for (uint32_t c = 0; c < 8; ++c)
            EXPECT_EQ(frame.job->abovePartitionContext[c], 0) << c;
        // The block is 32 wide, narrower than 64 but not than 32, so only bit 3 is set: 8.
        for (uint32_t c = 8; c < 16; ++c)
            EXPECT_EQ(frame.job->abovePartitionContext[c], 8) << c;
        EXPECT_EQ(tile.counts.partition[12][PartitionNone], 1u);
        EXPECT_EQ(tile.counts.partition[12][PartitionVertical], 1u);
        EXPECT_EQ(tile.counts.skip[1][1], 1u);
    }

    // The above contexts belong to the frame and carry over between tile rows, so the top tile has
    // to be read before the bottom one. The left side restarts in each tile.
    TEST(Vp9TileParsing, TheSecondTileRowStartsFromTheContextsTheFirstLeft)
    {
        ParseFrame frame(64, 128, true);
        Job& job = *frame.job;
        // The four blocks of the first tile meet different skip contexts (0, 1, 1 and 2). Equal
        // probabilities let the writer use 128 for each of them.
        std::memset(job.probabilities.skipProb, 128, sizeof job.probabilities.skipProb);
        SymbolWriter first;
        first.Bool(128, 0);
        first.Tree(tables::PartitionTree, tables::KfPartitionProbs[12], PartitionSplit);
        for (int q = 0; q < 4; ++q)
        {
            // A 32x32 block sets only bit 3 of the partition contexts, and the 32x32 level looks
            // at bit 2. All four quadrants therefore read with context 8, as the count of 4 below
            // confirms.
            first.Tree(tables::PartitionTree, tables::KfPartitionProbs[8], PartitionNone);
            first.Bool(128, 1);
            first.Tree(tables::IntraModeTree, tables::KfYModeProbs[0][0], 0);
            first.Tree(tables::IntraModeTree, tables::KfUvModeProbs[0], 0);
        }
        SymbolWriter second;
        second.Bool(128, 0);
        // The 32x32 blocks above set bit 3 of the above context: context 13.
        second.Tree(tables::PartitionTree, tables::KfPartitionProbs[13], PartitionNone);
        second.Bool(128, 1);
        second.Tree(tables::IntraModeTree, tables::KfYModeProbs[0][0], 0);
        second.Tree(tables::IntraModeTree, tables::KfUvModeProbs[0], 0);
        Tile& top = frame.AddTile(0, 8, 0, 8, first.Finish());
        Tile& bottom = frame.AddTile(8, 16, 0, 8, second.Finish());
        ASSERT_EQ(ReadTileOnTask(job, top), "");
        EXPECT_EQ(top.counts.partition[8][PartitionNone], 4u);
        ASSERT_EQ(ReadTileOnTask(job, bottom), "");
        // 12 for the 64x64 level, plus 1 for the narrower blocks above, plus nothing for the
        // absent left side.
        EXPECT_EQ(bottom.counts.partition[13][PartitionNone], 1u);
        EXPECT_EQ(frame.At(8, 0).blockSize, 12);
        // Its above neighbour lies in the tile row above; there is no left one.
        const BlockPosition position = job.LocateBlock(bottom, 8, 0, 8, 8);
        // Row 7 just above belongs to the 32x32 block that starts at row 4; the grid leads from
        // any covered position to the block's own record.
        EXPECT_EQ(position.above, &frame.At(4, 0));
        EXPECT_EQ(position.left, nullptr);
        // Edge distances are in eighths of a pixel, so one 8-pixel unit is 64. The block ends at
        // row 16, the frame's last, giving 0 below; eight rows lie above it, giving -512.
        EXPECT_EQ(position.toBottomEdge, 0);
        EXPECT_EQ(position.toTopEdge, -8 * 64);
    }

    // The stream says "not skipped", but each transform block turns out empty. For blocks of 8x8
    // and larger the parser then sets skip and drops the empty records; smaller blocks keep both
    // the flag and the records.
    TEST(Vp9TileParsing, AnInterBlockWithoutCoefficientsCountsAsSkipped)
    {
        struct Case
        {
            const char* name;
            uint8_t blockSize;
            uint32_t sizeMi;
            // 0 means one mode for the whole block; a 4x4 block reads four.
            uint32_t subBlockModes;
            // With txMode 2 the 16x16 block has one 16x16 luma and two 8x8 chroma transforms, 3 in
            // all. The 4x4 block has four luma and two chroma transforms, 6 in all.
            uint32_t transformBlocks;
            uint8_t skipAfter;
            uint8_t txSize;
        };
        const Case cases[] = {
            {"16x16", 6, 2, 0, 3, 1, 2},
            {"4x4", 0, 1, 4, 6, 0, 0},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(16, 16, false);
            Job& job = *frame.job;
            // With even probabilities the writer can use 128 for each symbol, whichever context
            // the parser picks.
            Uniform(job.probabilities, 128);
            job.header.txMode = 2;
            job.header.filterLevel = 1;
            std::memset(job.filterLevels, 10, sizeof job.filterLevels);
            SymbolWriter w;
            w.Bool(128, 0);  // skip
            w.Bool(128, 1);  // inter
            w.Bool(128, 0);  // LAST
            const uint8_t uniform[3] = {128, 128, 128};
            const uint32_t modes = test.subBlockModes == 0 ? 1 : test.subBlockModes;
            // Leaves of the inter mode tree are counted from NearestMv, so the mode constant has
            // to be rebased. A zero-motion mode is followed by no vector.
            for (uint32_t m = 0; m < modes; ++m)
                w.Tree(tables::InterModeTree, uniform, ZeroMv - NearestMv);
            for (uint32_t b = 0; b < test.transformBlocks; ++b)
                w.Bool(128, 0);
            // A sentinel behind the block: reading 0xA5 back proves that DecodeBlock consumed
            // exactly the symbols written, neither more nor fewer.
            w.Literal(0xA5, 8);
            // DecodeBlock is called directly on this tile, so no marker bit is written in front,
            // unlike the streams given to ReadTileOnTask.
            Tile& tile = frame.StartTile(0, 2, 0, 2, w.Finish());
            job.DecodeBlock(tile, 0, 0, test.blockSize, test.sizeMi, test.sizeMi);
            EXPECT_EQ(tile.reader.ReadLiteral(8), 0xA5u) << test.name;
            const BlockInfo& info = frame.At(0, 0);
            EXPECT_EQ(info.skip, test.skipAfter) << test.name;
            EXPECT_EQ(info.txSize, test.txSize) << test.name;
            EXPECT_EQ(info.yMode, ZeroMv) << test.name;
            EXPECT_EQ(info.refFrame[0], 1) << test.name;
            EXPECT_EQ(info.refFrame[1], -1) << test.name;
            // The expected store is empty for 16x16, where the three zero counts are taken back,
            // and holds six zeros for 4x4.
            EXPECT_EQ(Store(tile), std::vector<int16_t>(test.skipAfter ? 0 : test.transformBlocks, 0)) << test.name;
            for (uint32_t r = 0; r < 2; ++r)
                for (uint32_t c = 0; c < 2; ++c)
                {
                    // The 16x16 frame has 2x2 motion records. The 4x4 block fills just the first,
                    // since its size in the grid is one 8x8 unit; the others must stay at
                    // reference 0.
                    const bool inside = r < test.sizeMi && c < test.sizeMi;
                    EXPECT_EQ(frame.motion[r * 2 + c].refFrame[0], inside ? 1 : 0) << test.name;
                }
            // The mask is compared byte for byte with one built from the final skip flag, so the
            // rewrite has to happen before the block reaches the loop filter mask.
            LoopFilterMask expected = {};
            AddBlockToLoopFilterMask(test.blockSize, test.txSize, test.skipAfter, 10, 0, 0, test.sizeMi, test.sizeMi,
                                     expected);
            EXPECT_EQ(std::memcmp(&expected, &job.loopFilterMasks[0], sizeof expected), 0) << test.name;
            ASSERT_EQ(tile.blocks.Count(), 1u);
        }
    }

    TEST(Vp9TileParsing, SegmentIdsComeFromTheMapOrTheStream)
    {
        // A key frame with segmentation but no map update: segment 0, the
        // shared map keeps its values.
        {
            ParseFrame frame(16, 16, true);
            Job& job = *frame.job;
            job.header.segmentation.enabled = 1;
            job.segmentIds = core::RCPtr<vyr::video::CountedBytes>(new vyr::video::CountedBytes);
            job.segmentIds->bytes.Resize(4);
            // 5 differs from the 0 the block gets, so an unwanted write into the map would show.
            std::memset(job.segmentIds->bytes.Data(), 5, 4);
            SymbolWriter w;
            w.Bool(job.probabilities.skipProb[0], 1);
            w.Tree(tables::IntraModeTree, tables::KfYModeProbs[0][0], 0);
            w.Tree(tables::IntraModeTree, tables::KfUvModeProbs[0], 0);
            Tile& tile = frame.StartTile(0, 2, 0, 2, w.Finish());
            job.DecodeBlock(tile, 0, 0, 6, 2, 2);
            EXPECT_EQ(frame.At(0, 0).segmentId, 0);
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(job.segmentIds->bytes[i], 5);
        }
        // An inter frame without a map update: the smallest previous id
        // under the visible part of the block, nothing read.
        {
            ParseFrame frame(24, 16, false);
            Job& job = *frame.job;
            job.header.segmentation.enabled = 1;
            job.previousSegmentIds = core::RCPtr<vyr::video::CountedBytes>(new vyr::video::CountedBytes);
            // Three columns by two rows: 4 6 1 over 5 2 0.
            const uint8_t ids[6] = {4, 6, 1, 5, 2, 0};
            job.previousSegmentIds->bytes = core::Array<uint8_t>(ids, 6);
            Tile& tile = frame.StartTile(0, 2, 0, 3, {0x55, 0x55, 0x55, 0x55});
            // A copy of the reader; comparing position, value and range with it afterwards shows
            // that no symbol was consumed.
            const vyr::video::vp8::BoolDecoder before = tile.reader;
            BlockInfo info = {};
            info.blockSize = 6;
            // The block covers 4, 6, 5 and 2, so 2. The next one starts at column 2 and hangs over
            // the right edge: only 1 and 0 are visible, so 0. The last covers the single id 6.
            EXPECT_EQ(job.ReadInterSegmentId(tile, job.LocateBlock(tile, 0, 0, 2, 2), info), 2);
            EXPECT_EQ(job.ReadInterSegmentId(tile, job.LocateBlock(tile, 0, 2, 2, 2), info), 0);
            EXPECT_EQ(job.ReadInterSegmentId(tile, job.LocateBlock(tile, 0, 1, 1, 1), info), 6);
            EXPECT_EQ(tile.reader.position, before.position);
            EXPECT_EQ(tile.reader.value, before.value);
            EXPECT_EQ(tile.reader.rangeMinusOne, before.rangeMinusOne);
            // A map of another frame size predicts nothing.
            job.previousSegmentIds->bytes.Resize(4);
            // The map now has 4 entries for 6 positions. Position 1 would still be within it, so
            // it is the differing count that makes the prediction 0.
            EXPECT_EQ(job.ReadInterSegmentId(tile, job.LocateBlock(tile, 0, 1, 1, 1), info), 0);
        }
        // With temporal prediction the flag's context is what the neighbours
        // predicted; a predicted id is written into the new map.
        {
            ParseFrame frame(16, 8, false);
            Job& job = *frame.job;
            SegmentationParams& segmentation = job.header.segmentation;
            segmentation.enabled = 1;
            segmentation.updateMap = 1;
            segmentation.temporalUpdate = 1;
            // Two clearly different probabilities, so that a flag read with the wrong context
            // would upset the decoding.
            segmentation.predProbs[0] = 60;
            segmentation.predProbs[1] = 200;
            std::memset(segmentation.treeProbs, 128, sizeof segmentation.treeProbs);
            job.previousSegmentIds = core::RCPtr<vyr::video::CountedBytes>(new vyr::video::CountedBytes);
            const uint8_t ids[2] = {3, 3};
            job.previousSegmentIds->bytes = core::Array<uint8_t>(ids, 2);
            job.segmentIds = core::RCPtr<vyr::video::CountedBytes>(new vyr::video::CountedBytes);
            job.segmentIds->bytes.Resize(2);
            SymbolWriter w;
            // Left block: no neighbours, context 0, and the flag 1 takes id 3 from the previous
            // map without reading the tree. Right block: its left neighbour was predicted, context
            // 1, and the flag 0 makes it read id 6 from the tree.
            w.Bool(60, 1);
            w.Bool(200, 0);
            w.Tree(tables::SegmentTree, segmentation.treeProbs, 6);
            Tile& tile = frame.StartTile(0, 1, 0, 2, w.Finish());
            BlockInfo& left = job.blockInfos[0];
            left.blockSize = 3;
            EXPECT_EQ(job.ReadInterSegmentId(tile, job.LocateBlock(tile, 0, 0, 1, 1), left), 3);
            EXPECT_EQ(left.segmentIdPredicted, 1);
            // The right block finds its neighbour through the grid, so the left record must be
            // entered before LocateBlock is called for it.
            job.blockGrid[0] = &left;
            BlockInfo right = {};
            right.blockSize = 3;
            EXPECT_EQ(job.ReadInterSegmentId(tile, job.LocateBlock(tile, 0, 1, 1, 1), right), 6);
            EXPECT_EQ(right.segmentIdPredicted, 0);
            // Both ways of getting an id write to the new map: 3 was predicted, 6 was read.
            EXPECT_EQ(job.segmentIds->bytes[0], 3);
            EXPECT_EQ(job.segmentIds->bytes[1], 6);
        }
    }

    // Decoding the block at the tile's corner fails with the message; what
    // names the block when it is taken.
    void ExpectBlockFails(Job& job, Tile& tile, uint8_t blockSize, uint32_t widthMi, uint32_t heightMi,
                          const char* what, const char* message)
    {
        try
        {
            // Only BadFormat is caught; another exception type leaves the helper and fails the
            // test by itself. The message is compared without the "BadFormat: " prefix that
            // ReadTileOnTask puts before it.
            job.DecodeBlock(tile, 0, 0, blockSize, widthMi, heightMi);
            ADD_FAILURE() << what;
        }
        catch (const BadFormat& error)
        {
            EXPECT_EQ(core::test::Std(error.Message()), message);
        }
    }

    TEST(Vp9TileParsing, ASkippingSegmentDecidesSkipTransformAndModeWithoutReads)
    {
        ParseFrame frame(16, 16, false);
        Job& job = *frame.job;
        Uniform(job.probabilities, 128);
        job.header.txMode = 4;
        SegmentationParams& segmentation = job.header.segmentation;
        segmentation.enabled = 1;
        // Bit 3 of the mask is the format's skip feature, here for segment 1. The previous map is
        // filled with 1 below, so the block lands in that segment without a map update.
        segmentation.featureMask[1] = 1 << 3;
        job.previousSegmentIds = core::RCPtr<vyr::video::CountedBytes>(new vyr::video::CountedBytes);
        job.previousSegmentIds->bytes.Resize(4);
        std::memset(job.previousSegmentIds->bytes.Data(), 1, 4);
        {
            SymbolWriter w;
            // Only the inter flag and the reference are in the stream. Skip comes from the
            // segment, the mode is then fixed to ZeroMv, and a skipped inter block takes its
            // largest transform, 2 for 16x16, although txMode 4 would otherwise have it read.
            w.Bool(128, 1);  // inter
            w.Bool(128, 0);  // LAST
            w.Literal(0x5A, 8);
            Tile& tile = frame.StartTile(0, 2, 0, 2, w.Finish());
            job.DecodeBlock(tile, 0, 0, 6, 2, 2);
            EXPECT_EQ(tile.reader.ReadLiteral(8), 0x5Au);
            const BlockInfo& info = frame.At(0, 0);
            EXPECT_EQ(info.segmentId, 1);
            EXPECT_EQ(info.skip, 1);
            EXPECT_EQ(info.txSize, 2);
            EXPECT_EQ(info.yMode, ZeroMv);
            EXPECT_EQ(tile.coefficientWrite, 0u);
        }
        {
            SymbolWriter w;
            w.Bool(128, 1);
            w.Bool(128, 0);
            // The segment fixes one mode for the whole block, which leaves no place for the
            // separate modes of a 4x8 block, so it is refused once the reference is known.
            Tile& tile = frame.StartTile(0, 2, 0, 2, w.Finish());
            ExpectBlockFails(job, tile, 1, 1, 1, "a 4x8 block in a skipping segment was taken",
                             "blocks smaller than 8x8 cannot be in segments that skip");
        }
    }

    TEST(Vp9TileParsing, TransformSizeIsReadOnlyWhereTheBlockMayChoose)
    {
        ParseFrame frame(64, 64, false);
        Job& job = *frame.job;
        job.header.txMode = 4;
        Tile& tile = frame.StartTile(0, 8, 0, 8, {0xFF, 0xFF, 0xFF, 0xFF});
        const vyr::video::vp8::BoolDecoder before = tile.reader;
        const BlockPosition position = job.LocateBlock(tile, 0, 0, 1, 1);
        // Under 8x8 the size is 0 even when a choice is allowed. The next call is a 64x64 block
        // that may not choose and gets its largest, 3; with txMode 1 the same block is capped at
        // 1.
        EXPECT_EQ(job.ReadTxSize(tile, position, 2, true), 0);
        EXPECT_EQ(job.ReadTxSize(tile, job.LocateBlock(tile, 0, 0, 8, 8), 12, false), 3);
        job.header.txMode = 1;
        EXPECT_EQ(job.ReadTxSize(tile, job.LocateBlock(tile, 0, 0, 8, 8), 12, true), 1);
        EXPECT_EQ(tile.reader.position, before.position);
        EXPECT_EQ(tile.reader.rangeMinusOne, before.rangeMinusOne);
        // Chosen: as many steps up as 1 bits, the context from the
        // neighbours' sizes (a skipped neighbour counts as the largest).
        job.header.txMode = 4;
        BlockInfo above = {};
        above.blockSize = 9;
        above.txSize = 0;
        // Row 0, column 2 in a grid 8 wide: directly above the block at row 1, column 2 that is
        // read below. No left neighbour is entered.
        job.blockGrid[0 * 8 + 2] = &above;
        const auto& p = job.probabilities;
        SymbolWriter w;
        // The bits 1, 1, 0 climb two steps to size 2. The second set, 1, 1, 1, reaches 3, where
        // the climb ends without a closing 0.
        w.Bool(p.txProbs32x32[0][0], 1).Bool(p.txProbs32x32[0][1], 1).Bool(p.txProbs32x32[0][2], 0);
        w.Bool(p.txProbs32x32[1][0], 1).Bool(p.txProbs32x32[1][1], 1).Bool(p.txProbs32x32[1][2], 1);
        Tile& chosen = frame.StartTile(0, 8, 0, 8, w.Finish());
        // A missing neighbour takes the size of the present one, and the context is 1 when the sum
        // exceeds the block's largest size. Here 0 + 0 is not above 3, so context 0. Once the
        // block above is skipped it counts as 3, and 3 + 3 = 6 gives context 1.
        EXPECT_EQ(job.ReadTxSize(chosen, job.LocateBlock(chosen, 1, 2, 4, 4), 9, true), 2);
        EXPECT_EQ(chosen.counts.tx32x32[0][2], 1u);
        above.skip = 1;
        EXPECT_EQ(job.ReadTxSize(chosen, job.LocateBlock(chosen, 1, 2, 4, 4), 9, true), 3);
        EXPECT_EQ(chosen.counts.tx32x32[1][3], 1u);
    }

    TEST(Vp9TileParsing, IntraBlocksOfInterFramesCountTheirModesBySizeGroup)
    {
        // The groups of the format's size table: 8x8 to 16x8 are group 1,
        // 32x32 and larger group 3; blocks under 8x8 read every mode with
        // group 0.
        struct Case
        {
            uint8_t blockSize;
            uint32_t group;
            // Luma modes in the stream: a 4x4 block has four, a 4x8 block two, and from 8x8 up
            // there is one.
            uint32_t reads;
        };
        const Case cases[] = {{0, 0, 4}, {1, 0, 2}, {3, 1, 1}, {5, 1, 1}, {6, 2, 1}, {8, 2, 1}, {9, 3, 1}, {12, 3, 1}};
        for (const Case& test : cases)
        {
            ParseFrame frame(64, 64, false);
            Job& job = *frame.job;
            // All groups decode alike with even probabilities, so a wrong group would show only in
            // the counts checked below.
            Uniform(job.probabilities, 128);
            const uint8_t uniform[9] = {128, 128, 128, 128, 128, 128, 128, 128, 128};
            SymbolWriter w;
            for (uint32_t i = 0; i < test.reads; ++i)
                w.Tree(tables::IntraModeTree, uniform, 9);
            w.Tree(tables::IntraModeTree, uniform, 1);
            Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
            BlockInfo info = {};
            info.blockSize = test.blockSize;
            job.ReadIntraBlockModeInfo(tile, info);
            EXPECT_EQ(info.yMode, 9) << int(test.blockSize);
            EXPECT_EQ(info.uvMode, 1) << int(test.blockSize);
            // Each mode read is counted, so a 4x4 block adds four to group 0, while the chroma
            // mode is counted once under the last luma mode, 9.
            EXPECT_EQ(tile.counts.yMode[test.group][9], test.reads) << int(test.blockSize);
            EXPECT_EQ(tile.counts.uvMode[9][1], 1u) << int(test.blockSize);
        }
    }

    TEST(Vp9TileParsing, TheIsInterContextAtATileCornerSeesOnlyTheBlockAbove)
    {
        struct Case
        {
            const char* name;
            int8_t aboveReference;
            uint32_t ctx;
        };
        const Case cases[] = {{"intra above", 0, 2}, {"inter above", 1, 0}};
        for (const Case& test : cases)
        {
            ParseFrame frame(128, 128, false);
            Job& job = *frame.job;
            Uniform(job.probabilities, 128);
            BlockInfo above = {};
            above.blockSize = 12;
            above.refFrame[0] = test.aboveReference;
            above.refFrame[1] = -1;
            // The same record is placed above, at row 7, and to the left, at column 7. The tile
            // starts at row 8 and column 8: the block above is visible across the tile boundary,
            // the left one is not. With only one neighbour the context is 2 if it is intra and 0
            // if it is inter; two intra neighbours would give 3.
            job.blockGrid[7 * 16 + 8] = &above;
            job.blockGrid[8 * 16 + 7] = &above;
            SymbolWriter w;
            w.Bool(128, 1);  // skip
            w.Bool(128, 0);  // intra
            const uint8_t uniform[9] = {128, 128, 128, 128, 128, 128, 128, 128, 128};
            w.Tree(tables::IntraModeTree, uniform, 0);
            w.Tree(tables::IntraModeTree, uniform, 0);
            Tile& tile = frame.StartTile(8, 16, 8, 16, w.Finish());
            job.DecodeBlock(tile, 8, 8, 12, 8, 8);
            EXPECT_EQ(tile.counts.isInter[test.ctx][0], 1u) << test.name;
            EXPECT_EQ(frame.At(8, 8).interpFilter, 3) << test.name;
            // The neighbour is not skipped, so the skip flag was read with context 0.
            EXPECT_EQ(tile.counts.skip[0][1], 1u) << test.name;
        }
    }

    TEST(Vp9TileParsing, AReferenceOfInvalidSizeFailsTheBlock)
    {
        ParseFrame frame(16, 16, false);
        Job& job = *frame.job;
        Uniform(job.probabilities, 128);
        // Scales are indexed by reference minus one: LAST is 0 and GOLDEN is 1. The stream below
        // selects GOLDEN and ends there, as the block fails before its mode is needed.
        job.refScales[1].valid = false;
        SymbolWriter w;
        w.Bool(128, 1);  // skip
        w.Bool(128, 1);  // inter
        w.Bool(128, 1);  // not LAST
        w.Bool(128, 0);  // GOLDEN
        Tile& tile = frame.StartTile(0, 2, 0, 2, w.Finish());
        ExpectBlockFails(job, tile, 6, 2, 2, "a block predicting from a reference of invalid size was taken",
                         "reference frame has invalid dimensions");
    }

    TEST(Vp9TileParsing, TheMarkerBitAndAnEmptyTile)
    {
        {
            ParseFrame frame(8, 8, true);
            SymbolWriter w;
            w.Bool(128, 1);
            Tile& tile = frame.AddTile(0, 1, 0, 1, w.Finish());
            // ReadTileOnTask reports a failure as text, with the error type in front, and success
            // as an empty string.
            EXPECT_EQ(ReadTileOnTask(*frame.job, tile), "BadFormat: invalid tile data");
        }
        // No bytes at all: zero bits all the way, every position covered.
        {
            ParseFrame frame(130, 70, true);
            Tile& tile = frame.AddTile(0, frame.job->miRows, 0, frame.job->miCols, {});
            // With size 0 the decoder has nothing to load. The marker then reads as 0, so the tile
            // is accepted and decodes to its end.
            tile.size = 0;
            EXPECT_EQ(ReadTileOnTask(*frame.job, tile), "");
            EXPECT_TRUE(tile.reader.endReached);
            for (uint32_t r = 0; r < frame.job->miRows; ++r)
                for (uint32_t c = 0; c < frame.job->miCols; ++c)
                    EXPECT_NE(frame.Grid(r, c), nullptr);
            // 70 pixels are 9 rows of 8, which take two superblock rows, plus the closing entry.
            EXPECT_EQ(tile.rowStarts.Count(), 3u);
        }
    }

    // Walks a parsed tile and checks what reconstruction relies on.
    void CheckTile(const ParseFrame& frame, const Tile& tile, const std::string& name)
    {
        // The ASSERT macros return from this helper only, so the calling test goes on with its
        // next tile after a failed check.
        const Job& job = *frame.job;
        // Rounded up: 9 rows give (9 + 7) / 8 = 2 superblock rows.
        const uint32_t rows = (tile.miRowEnd - tile.miRowStart + 7) / 8;
        ASSERT_EQ(tile.rowStarts.Count(), rows + 1) << name;
        EXPECT_EQ(tile.rowStarts[rows], tile.blocks.Count()) << name;
        for (uint32_t k = 0; k < rows; ++k)
            EXPECT_LE(tile.rowStarts[k], tile.rowStarts[k + 1]) << name;
        ASSERT_LE(tile.coefficientWrite, tile.coefficients.Count()) << name;
        uint64_t at = 0;
        // Hops from count to count. For a store of 0, 2, 7, -1, 0 the position goes 0, 1, 4, 5 and
        // lands on the end. Overshooting would mean a record that was cut short. The limit of 1024
        // is the number of coefficients in a 32x32 transform.
        while (at < tile.coefficientWrite)
        {
            const int16_t n = tile.coefficients[at];
            ASSERT_GE(n, 0) << name;
            ASSERT_LE(n, 1024) << name;
            at += uint64_t(n) + 1;
        }
        EXPECT_EQ(at, tile.coefficientWrite) << name;
        for (uint64_t i = 0; i < tile.blocks.Count(); ++i)
        {
            // Unpacks the position: row in the upper 16 bits, column in the lower. It must lie
            // inside the tile, since At is about to use it.
            const uint32_t miRow = tile.blocks[i] >> 16;
            const uint32_t miCol = tile.blocks[i] & 0xFFFF;
            ASSERT_GE(miRow, tile.miRowStart) << name;
            ASSERT_LT(miRow, tile.miRowEnd) << name;
            ASSERT_GE(miCol, tile.miColStart) << name;
            ASSERT_LT(miCol, tile.miColEnd) << name;
            const BlockInfo& info = frame.At(miRow, miCol);
            EXPECT_LE(info.blockSize, 12) << name;
            EXPECT_LE(info.txSize, 3) << name;
            EXPECT_LE(info.yMode, 13) << name;
            EXPECT_LE(info.segmentId, 7) << name;
        }
        // Reconstruction looks blocks up through the grid, so no position of the tile may be left
        // without one.
        for (uint32_t r = tile.miRowStart; r < tile.miRowEnd; ++r)
            for (uint32_t c = tile.miColStart; c < tile.miColEnd; ++c)
                ASSERT_NE(job.blockGrid[uint64_t(r) * job.miCols + c], nullptr) << name;
    }

    TEST(Vp9TileParsing, DamagedTilesDecodeToSomeBlocksOrFailWithTheirMessages)
    {
        // A fixed seed repeats the same rounds on each run. The standard defines the generator's
        // output, and plain remainders are used instead of distributions, whose results may differ
        // between libraries. Adding or moving a random() call changes all that follows, and with
        // it the totals checked at the end.
        std::mt19937 random(20261219);
        const char* allowed[] = {"", "BadFormat: invalid tile data", "BadFormat: invalid motion vector",
                                 "BadFormat: blocks smaller than 8x8 cannot be in segments that skip",
                                 "BadFormat: reference frame has invalid dimensions"};
        struct Size
        {
            uint32_t width;
            uint32_t height;
        };
        const Size sizes[] = {{1, 1}, {72, 64}, {130, 66}, {64, 200}, {17, 9}};
        std::map<std::string, uint32_t> outcomes;
        uint64_t blocks = 0;
        for (uint32_t round = 0; round < 300; ++round)
        {
            // Size, frame type and the optional features follow remainders of the round number
            // with different periods, so their combinations vary over the 300 rounds.
            const Size size = sizes[round % 5];
            const bool key = round % 3 == 0;
            ParseFrame frame(size.width, size.height, key);
            Job& job = *frame.job;
            VP9Decoder::FrameHeader& header = job.header;
            header.intraOnly = !key && round % 7 == 1;
            header.txMode = uint8_t(random() % 5);
            header.referenceMode = uint8_t(random() % 3);
            header.interpFilter = uint8_t(random() % 5);
            header.allowHighPrecisionMv = random() % 2 != 0;
            header.lossless = random() % 5 == 0;
            header.filterLevel = int32_t(random() % 2);
            header.refFrameSignBias[3] = random() % 2 != 0;
            header.compFixedRef = 3;
            std::memset(job.filterLevels, 20, sizeof job.filterLevels);
            job.refScales[2].valid = random() % 4 != 0;
            job.adapt = random() % 2 != 0;
            const uint64_t count = uint64_t(job.miRows) * job.miCols;
            if (round % 2 == 0)
            {
                SegmentationParams& segmentation = header.segmentation;
                segmentation.enabled = 1;
                segmentation.updateMap = random() % 2;
                segmentation.temporalUpdate = random() % 2;
                // Adding 1 after the remainder keeps probabilities within 1 to 255; 0 is not a
                // valid one.
                for (uint8_t& p : segmentation.treeProbs)
                    p = uint8_t(1 + random() % 255);
                for (uint8_t& p : segmentation.predProbs)
                    p = uint8_t(1 + random() % 255);
                for (uint8_t& mask : segmentation.featureMask)
                    mask = uint8_t(random() % 16);
                // Entry 2 is the reference feature, and 0 to 3 covers intra and the three
                // references.
                for (auto& data : segmentation.featureData)
                    data[2] = int16_t(random() % 4);
                job.previousSegmentIds = core::RCPtr<vyr::video::CountedBytes>(new vyr::video::CountedBytes);
                job.previousSegmentIds->bytes.Resize(count);
                for (uint64_t i = 0; i < count; ++i)
                    job.previousSegmentIds->bytes[i] = uint8_t(random() % 8);
                // Without a map update the frame shares the previous map. With one it gets a map
                // of its own, so that writing new ids does not alter the ids still needed for
                // prediction.
                job.segmentIds = job.previousSegmentIds;
                if (segmentation.updateMap)
                {
                    job.segmentIds = core::RCPtr<vyr::video::CountedBytes>(new vyr::video::CountedBytes);
                    job.segmentIds->bytes.Resize(count);
                }
            }
            if (!key && round % 4 == 1)
            {
                frame.previousMotion.resize(count);
                for (FrameMv& record : frame.previousMotion)
                {
                    record.refFrame[0] = int8_t(random() % 4);
                    // The second reference is either -1 for none or one of 1 to 3. The vectors
                    // take arbitrary 16-bit values, so the extremes of the candidate arithmetic
                    // are reached too.
                    record.refFrame[1] = int8_t(random() % 2 ? -1 : 1 + random() % 3);
                    record.mv[0] = {int16_t(random()), int16_t(random())};
                    record.mv[1] = {int16_t(random()), int16_t(random())};
                }
                // The job only borrows the records: the vector belongs to the frame and must not
                // be resized after this.
                job.previousMotionRecords = frame.previousMotion.data();
                header.usePrevFrameMvs = true;
            }
            // Damaged probabilities too: anything from 1 to 255.
            if (round % 5 == 4)
            {
                auto* bytes = reinterpret_cast<uint8_t*>(&job.probabilities);
                for (size_t i = 0; i < sizeof job.probabilities; ++i)
                    bytes[i] = uint8_t(1 + random() % 255);
            }
            // Two tile columns where the frame is wide enough.
            const uint32_t split = job.sb64Cols >= 2 ? 8 : job.miCols;
            std::vector<Tile*> tiles;
            // A 130-pixel frame has 17 columns and gives tiles 0 to 8 and 8 to 17. A frame one
            // superblock wide has split equal to miCols and gets a single tile.
            for (uint32_t part = 0; part < (split < job.miCols ? 2u : 1u); ++part)
            {
                std::vector<uint8_t> bytes(random() % 400);
                for (uint8_t& b : bytes)
                    b = uint8_t(random());
                // With the top bit clear, the first bool at even odds decodes as 0, which is the
                // marker. Otherwise about half of the random tiles would be refused before a
                // single block was parsed.
                if (!bytes.empty())
                    bytes[0] &= 0x7F;
                // Pointers to earlier tiles are kept while later ones are added, so AddTile must
                // not move the tiles it has already handed out.
                tiles.push_back(&frame.AddTile(0, job.miRows, part == 0 ? 0 : split,
                                               part == 0 ? split : job.miCols, std::move(bytes)));
            }
            for (Tile* tile : tiles)
            {
                const std::string name = "round " + std::to_string(round);
                const std::string message = ReadTileOnTask(job, *tile);
                bool known = false;
                for (const char* text : allowed)
                    known = known || message == text;
                EXPECT_TRUE(known) << name << ": " << message;
                ++outcomes[message];
                // A refused tile stops midway and may leave positions uncovered, so only completed
                // tiles are checked.
                if (message.empty())
                {
                    CheckTile(frame, *tile, name);
                    blocks += tile->blocks.Count();
                }
            }
        }
        // The damage reaches the parsers' refusals as well as whole tiles.
        EXPECT_GT(outcomes[""], 100u);
        EXPECT_GT(outcomes["BadFormat: invalid motion vector"] + outcomes["BadFormat: reference frame has invalid dimensions"], 0u);
        // Lower bounds rather than exact totals: they guard against a setup in which nearly all
        // tiles fail early or hold hardly any blocks, which would let the checks above pass
        // without testing much.
        EXPECT_GT(blocks, 1500u);
    }
}
}
