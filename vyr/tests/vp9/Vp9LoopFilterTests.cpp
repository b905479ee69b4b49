// The VP9 loop filter's per-superblock masks: which edges a block enters
// by its size, transform size, skip and level; the adjustment that folds
// 32x32 edges into 16-wide ones, widens 32x32 borders, and cuts what lies
// past the picture or on its left edge.

#include "vyr/video/vp9/LoopFilter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vp9_loop_filter_tests
{
namespace
{
    using vyr::video::vp9::AddBlockToLoopFilterMask;
    using vyr::video::vp9::AdjustLoopFilterMask;
    using vyr::video::vp9::LoopFilterMask;

    constexpr uint8_t Block8x8 = 3, Block16x16 = 6, Block32x32 = 9, Block64x64 = 12;

    LoopFilterMask Empty()
    {
        LoopFilterMask mask;
        std::memset(&mask, 0, sizeof mask);
        return mask;
    }

    TEST(Vp9LoopFilterMask, LevelZeroEntersNothing)
    {
        LoopFilterMask mask = Empty();
        AddBlockToLoopFilterMask(Block64x64, 3, 0, 0, 0, 0, 8, 8, mask);
        const LoopFilterMask empty = Empty();
        EXPECT_EQ(std::memcmp(&mask, &empty, sizeof mask), 0);
    }

    TEST(Vp9LoopFilterMask, SkippedInterBlocksEnterOnlyTheirOuterEdges)
    {
        for (uint8_t skipInter : {0, 1})
        {
            // A 16x16 block with 4x4 transforms at row 2, column 4 of its superblock.
            LoopFilterMask mask = Empty();
            AddBlockToLoopFilterMask(Block16x16, 0, skipInter, 33, 10, 12, 2, 2, mask);
            const uint64_t outerLeft = (1ull << 20) | (1ull << 28);
            const uint64_t outerTop = (1ull << 20) | (1ull << 21);
            const uint64_t all = outerLeft | outerTop | (1ull << 29);
            EXPECT_EQ(mask.leftY[0], skipInter ? outerLeft : all);
            EXPECT_EQ(mask.aboveY[0], skipInter ? outerTop : all);
            EXPECT_EQ(mask.internal4x4Y, skipInter ? 0 : all);
            // Chroma: one 8x8 chroma block at (1, 2), 4x4 chroma transforms.
            EXPECT_EQ(mask.leftUV[0], 1u << 6);
            EXPECT_EQ(mask.aboveUV[0], 1u << 6);
            EXPECT_EQ(mask.internal4x4UV, skipInter ? 0 : 1u << 6);
            EXPECT_EQ(mask.levelY[20], 33);
            EXPECT_EQ(mask.levelY[29], 33);
            EXPECT_EQ(mask.levelY[30], 0);
        }
        // A block at an odd position enters no chroma edges.
        LoopFilterMask odd = Empty();
        AddBlockToLoopFilterMask(Block8x8, 1, 0, 5, 1, 3, 1, 1, odd);
        EXPECT_EQ(odd.leftY[1], 1ull << 11);
        EXPECT_EQ(odd.leftUV[0] | odd.leftUV[1] | odd.aboveUV[0] | odd.aboveUV[1], 0);
    }

    TEST(Vp9LoopFilterMask, LargeTransformsBecomeSixteenWide)
    {
        // A 64x64 block of 32x32 transforms in the second superblock column.
        LoopFilterMask mask = Empty();
        AddBlockToLoopFilterMask(Block64x64, 3, 0, 20, 0, 8, 8, 8, mask);
        EXPECT_EQ(mask.leftY[3], 0x1111111111111111ull);
        EXPECT_EQ(mask.aboveY[3], 0x000000ff000000ffull);
        // Chroma of a 64x64 block: 32x32 transforms, edges at column and row 0.
        EXPECT_EQ(mask.leftUV[3], 0x1111);
        EXPECT_EQ(mask.aboveUV[3], 0x000f);
        AdjustLoopFilterMask(mask, 0, 8, 16, 32);
        EXPECT_EQ(mask.leftY[2], 0x1111111111111111ull);
        EXPECT_EQ(mask.aboveY[2], 0x000000ff000000ffull);
        EXPECT_EQ(mask.leftY[0] | mask.leftY[1] | mask.aboveY[0] | mask.aboveY[1], 0u);
        EXPECT_EQ(mask.leftUV[2], 0x1111);
        EXPECT_EQ(mask.aboveUV[2], 0x000f);
    }

    TEST(Vp9LoopFilterMask, FourWideEdgesOnThirtyTwoBordersBecomeEightWide)
    {
        LoopFilterMask mask = Empty();
        // 8x8 blocks of 4x4 transforms at columns 3 and 4, row 4.
        AddBlockToLoopFilterMask(Block8x8, 0, 0, 9, 4, 11, 1, 1, mask);
        AddBlockToLoopFilterMask(Block8x8, 0, 0, 9, 4, 12, 1, 1, mask);
        AdjustLoopFilterMask(mask, 0, 8, 16, 32);
        EXPECT_EQ(mask.leftY[0], 1ull << 35) << "column 3 stays 4 wide";
        EXPECT_EQ(mask.leftY[1], 1ull << 36) << "column 4 is a 32x32 border";
        EXPECT_EQ(mask.aboveY[1], (1ull << 35) | (1ull << 36)) << "row 4 is a 32x32 border";
        EXPECT_EQ(mask.aboveY[0], 0u);
        EXPECT_EQ(mask.internal4x4Y, (1ull << 35) | (1ull << 36));
    }

    TEST(Vp9LoopFilterMask, PictureEdges)
    {
        // The picture ends 5 blocks into the superblock: a 32x32 block at
        // column 4 has its 16-wide chroma left edge at chroma column 2,
        // which becomes 8 wide; the block at column 0 keeps its own.
        {
            LoopFilterMask mask = Empty();
            AddBlockToLoopFilterMask(Block32x32, 3, 0, 12, 8, 8, 4, 4, mask);
            AddBlockToLoopFilterMask(Block32x32, 3, 0, 12, 8, 12, 4, 4, mask);
            AdjustLoopFilterMask(mask, 8, 8, 64, 13);
            EXPECT_EQ(mask.leftUV[2], 0x0011);
            EXPECT_EQ(mask.leftUV[1], 0x0044);
            EXPECT_EQ(mask.leftY[2], 0x0000000011111111ull & 0x1f1f1f1f1f1f1f1full);
            EXPECT_EQ(mask.aboveY[2] & ~0x1f1f1f1f1f1f1f1full, 0u) << "nothing right of the picture";
        }
        // One block row into the superblock: the chroma top edge is 8 wide,
        // nothing below row 0 stays.
        {
            LoopFilterMask mask = Empty();
            AddBlockToLoopFilterMask(Block64x64, 3, 0, 12, 16, 8, 8, 8, mask);
            AdjustLoopFilterMask(mask, 16, 8, 17, 64);
            EXPECT_EQ(mask.aboveUV[1], 0x000f);
            EXPECT_EQ(mask.aboveUV[2], 0);
            EXPECT_EQ(mask.leftY[2], 0x11ull) << "columns 0 and 4 of row 0";
            EXPECT_EQ(mask.aboveY[2], 0xffull);
            EXPECT_EQ(mask.leftUV[2], 0x0001);
        }
        // The picture's left edge: no left edges in column 0.
        {
            LoopFilterMask mask = Empty();
            AddBlockToLoopFilterMask(Block16x16, 1, 0, 12, 0, 0, 2, 2, mask);
            AddBlockToLoopFilterMask(Block16x16, 1, 0, 12, 0, 2, 2, 2, mask);
            AdjustLoopFilterMask(mask, 0, 0, 64, 64);
            EXPECT_EQ(mask.leftY[1],
                      (1ull << 1) | (1ull << 9) | (1ull << 2) | (1ull << 3) | (1ull << 10) | (1ull << 11));
            EXPECT_EQ(mask.leftUV[1], 0x0002);
        }
        // Inner chroma 4x4 edges stop one chroma column earlier at an odd width.
        {
            LoopFilterMask mask = Empty();
            for (uint32_t col = 8; col < 16; col += 2)
                AddBlockToLoopFilterMask(Block16x16, 0, 0, 12, 0, col, 2, 2, mask);
            AdjustLoopFilterMask(mask, 0, 8, 64, 11);
            EXPECT_EQ(mask.internal4x4UV, 0x0001);
            EXPECT_EQ(mask.internal4x4Y & ~0x0707070707070707ull, 0u);
        }
    }
}
}
