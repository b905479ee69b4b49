// The AV1 block reconstruction walk over hand-built tile parse results:
// transform block order by chunk and plane, chroma transform sizes,
// palette prediction with residuals, transform blocks past the frame, the
// coefficient cursor, availability of chroma neighbours, the block-decoded
// flags at superblock edges, damaged streams, and whole 128x128 intra and
// inter superblocks with 64x64 transforms on a 128 KiB coroutine stack.

#include "Av1ReconstructionSupport.h"

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/InverseTransform.h"

#include "vyr/video/VectorKernels.h"

#include "core/AsyncScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace av1_reconstruction_walk_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // What a DC-only transform block adds to every sample.
    int32_t DcAdd(int32_t coefficient, uint32_t txSize, int qindex, int bitDepth)
    {
        const uint32_t shift = (txSize == 4 || txSize == 11 || txSize == 12)                               ? 2
                               : (txSize == 3 || txSize == 9 || txSize == 10 || txSize == 17 || txSize == 18) ? 1
                                                                                                           : 0;
        int64_t q = tables::Dc_Qlookup[(bitDepth - 8) >> 1][qindex];
        int64_t dq = int64_t(coefficient) * q;
        int64_t magnitude = ((dq < 0 ? -dq : dq) & 0xFFFFFF) >> shift;
        int64_t high = (int64_t(1) << (bitDepth + 7)) - 1;
        int64_t d = std::clamp(dq < 0 ? -magnitude : magnitude, -high - 1, high);
        const int lw = tables::Tx_Width_Log2[txSize], lh = tables::Tx_Height_Log2[txSize];
        if (std::abs(lw - lh) == 1)
            d = (d * 2896 + 2048) >> 12;
        d = std::clamp((d * 2896 + 2048) >> 12, -high - 1, high);
        const int rowShift = tables::Transform_Row_Shift[txSize];
        if (rowShift > 0)
            d = (d + (1 << (rowShift - 1))) >> rowShift;
        const int64_t colHigh = (int64_t(1) << (std::max(bitDepth + 6, 16) - 1)) - 1;
        d = std::clamp(d, -colHigh - 1, colHigh);
        d = std::clamp((d * 2896 + 2048) >> 12, -colHigh - 1, colHigh);
        return int32_t((d + 8) >> 4);
    }

    // Runs the walk of the whole tile as a reconstruction task does, on a
    // coroutine stack of 128 KiB.
    void RunOnSmallStack(TileReconstructor& context, uint64_t first, uint64_t end, bool* refused = nullptr)
    {
        core::AsyncScheduler scheduler(1);
        auto handle = scheduler.EnqueueTask(
            [&](core::AsyncYielder&) {
                try
                {
                    context.ReconstructBlocks(first, end);
                }
                catch (const BadFormat&)
                {
                    if (refused != nullptr)
                        *refused = true;
                }
            },
            uint64_t(1) << 17);
        handle.Wait();
    }

    TEST(Av1ReconstructionWalk, PaletteBlocksTakeTheirResidualsInWalkOrder)
    {
        // A 32x32 palette block with 16x16 luma transforms: four luma
        // transform blocks, then one 16x16 each of U and V.
        TestFrame frame(64, 64);
        frame.StartSuperblock();
        BlockInfo& b = frame.AddBlock(0, 0, 9);
        b.PaletteSizeY = 2;
        b.PaletteSizeUV = 2;
        b.PaletteColors[0][0] = 100;
        b.PaletteColors[0][1] = 30;
        b.PaletteColors[1][1] = 60;
        b.PaletteColors[2][1] = 70;
        b.TxSize = 2;
        b.qindex = 50;
        b.PaletteMapOffset = 0;
        frame.paletteMaps.assign(32 * 32, 0);
        frame.paletteMaps.resize(32 * 32 + 16 * 16, 1);
        const int32_t luma[4] = {3, -5, 7, 11};
        for (int32_t v : luma)
            frame.AddCoefficients(DCT_DCT, {v});
        frame.AddCoefficients(DCT_DCT, {-2});
        frame.AddCoefficients(DCT_DCT, {9});
        auto context = frame.MakeContext();
        RunOnSmallStack(*context, 0, 1);
        const Plane& y = frame.picture.planes[0];
        for (int k = 0; k < 4; ++k)
        {
            const int x0 = (k % 2) * 16, y0 = (k / 2) * 16;
            for (int i = 0; i < 16; ++i)
                for (int j = 0; j < 16; ++j)
                    ASSERT_EQ(y.At(x0 + j, y0 + i), std::clamp(100 + DcAdd(luma[k], 2, 50, 8), 0, 255)) << "block " << k;
        }
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
            {
                ASSERT_EQ(frame.picture.planes[1].At(j, i), 60 + DcAdd(-2, 2, 50, 8));
                ASSERT_EQ(frame.picture.planes[2].At(j, i), 70 + DcAdd(9, 2, 50, 8));
            }
        // The decoded flags cover the block's units in every plane.
        EXPECT_EQ(context->decoded[0][(1 + 7) * 34 + 1 + 7], 1);
        EXPECT_EQ(context->decoded[1][(1 + 3) * 34 + 1 + 3], 1);
        EXPECT_EQ(context->decoded[0][(1 + 8) * 34 + 1], 0);
    }

    TEST(Av1ReconstructionWalk, ChromaPaletteOfAFourByFourBlockHasRowsOfFour)
    {
        TestFrame frame(16, 16);
        frame.StartSuperblock();
        BlockInfo& b = frame.AddBlock(1, 1, 0);
        ASSERT_TRUE(b.HasChroma);
        b.PaletteSizeUV = 4;
        b.skip = 1;
        for (int k = 0; k < 4; ++k)
        {
            b.PaletteColors[1][k] = uint16_t(10 + k);
            b.PaletteColors[2][k] = uint16_t(20 + k);
        }
        b.PaletteMapOffset = 3;
        frame.paletteMaps.assign(3, 0);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                frame.paletteMaps.push_back(uint8_t((i + 2 * j) % 4));
        auto context = frame.MakeContext();
        RunOnSmallStack(*context, 0, 1);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                EXPECT_EQ(frame.picture.planes[1].At(j, i), 10 + (i + 2 * j) % 4);
                EXPECT_EQ(frame.picture.planes[2].At(j, i), 20 + (i + 2 * j) % 4);
            }
    }

    TEST(Av1ReconstructionWalk, TransformBlocksPastTheFrameTakeNoHeader)
    {
        // 72 wide: MiCols 18. A 16x16 block at x 64 with 8x8 transforms has
        // luma transforms at columns 64 and 72; only the first of each row
        // is inside, and chroma's 8x8 at 32 is inside.
        TestFrame frame(72, 72);
        frame.PadToGrid();
        BlockInfo& b = frame.AddBlock(0, 16, 6);
        b.TxSize = 1;
        for (int k = 0; k < 4; ++k)
            frame.AddCoefficients(DCT_DCT, {k + 1});
        frame.AddCoefficients(DCT_DCT, {99}); // not for this block
        auto context = frame.MakeContext();
        uint64_t cursor = 0;
        context->ReconstructBlock(b, frame.coefficients.data(), cursor);
        EXPECT_EQ(cursor, 8u);
        // A skip block leaves the cursor alone.
        b.skip = 1;
        cursor = 0;
        context->ReconstructBlock(b, frame.coefficients.data(), cursor);
        EXPECT_EQ(cursor, 0u);
        // A stream cut short is refused.
        b.skip = 0;
        frame.coefficients.resize(5);
        frame.Finish();
        TileReconstructor shortened(frame.frame, frame.tile, frame.picture.View());
        cursor = 0;
        EXPECT_THROW(shortened.ReconstructBlock(b, frame.coefficients.data(), cursor), BadFormat);
        // An end of block larger than the transform is refused.
        frame.coefficients.assign(1, int32_t(65));
        frame.coefficients.resize(70, 1);
        frame.Finish();
        TileReconstructor oversized(frame.frame, frame.tile, frame.picture.View());
        cursor = 0;
        EXPECT_THROW(oversized.ReconstructBlock(b, frame.coefficients.data(), cursor), BadFormat);
    }

    TEST(Av1ReconstructionWalk, ChromaAvailabilityOfThinBlocks)
    {
        // A tile starting at unit row 2 and column 2.
        TestFrame frame(64, 64);
        frame.tile.MiRowStart = 2;
        frame.tile.MiColStart = 2;
        BlockInfo& wide = frame.AddBlock(3, 4, 17);   // 16x4 at an odd row
        BlockInfo& tall = frame.AddBlock(4, 3, 16);   // 4x16 at an odd column
        BlockInfo& square = frame.AddBlock(4, 8, 3);  // 8x8
        wide.skip = tall.skip = square.skip = 1;
        auto context = frame.MakeContext();
        uint64_t cursor = 0;
        context->ReconstructBlock(wide, nullptr, cursor);
        EXPECT_EQ(context->AvailU, 1);
        EXPECT_EQ(context->AvailUChroma, 0);
        EXPECT_EQ(context->AvailL, 1);
        EXPECT_EQ(context->AvailLChroma, 1);
        context->ReconstructBlock(tall, nullptr, cursor);
        EXPECT_EQ(context->AvailL, 1);
        EXPECT_EQ(context->AvailLChroma, 0);
        EXPECT_EQ(context->AvailUChroma, 1);
        context->ReconstructBlock(square, nullptr, cursor);
        EXPECT_EQ(context->AvailUChroma, 1);
        EXPECT_EQ(context->AvailLChroma, 1);
        // A block without chroma has neither chroma flag.
        BlockInfo& even = frame.AddBlock(4, 12, 17);
        even.skip = 1;
        ASSERT_FALSE(even.HasChroma);
        context->ReconstructBlock(even, nullptr, cursor);
        EXPECT_EQ(context->AvailUChroma, 0);
        EXPECT_EQ(context->AvailLChroma, 0);
    }

    TEST(Av1ReconstructionWalk, AboveRightOfASuperblockDependsOnTheTileRow)
    {
        // Two 64x64 superblocks side by side: the first may use the units
        // above and right of it, the last of the row may not; below-left of
        // a superblock never counts.
        TestFrame frame(128, 64);
        for (int sb = 0; sb < 2; ++sb)
        {
            frame.StartSuperblock();
            BlockInfo& b = frame.AddBlock(0, sb * 16, 12);
            b.skip = 1;
            b.TxSize = 4;
        }
        auto context = frame.MakeContext();
        context->ReconstructBlocks(0, 1);
        EXPECT_EQ(context->decoded[0][16 + 1], 1);
        EXPECT_EQ(context->decoded[1][8 + 1], 1);
        EXPECT_EQ(context->decoded[0][17 * 34], 0);
        context->ReconstructBlocks(1, 2);
        EXPECT_EQ(context->decoded[0][16], 1);
        EXPECT_EQ(context->decoded[0][16 + 1], 0);
        EXPECT_EQ(context->decoded[1][8 + 1], 0);
        EXPECT_EQ(context->decoded[0][16 * 34], 1);
        EXPECT_EQ(context->decoded[0][17 * 34], 0);
    }

    TEST(Av1ReconstructionWalk, WholeSuperblocksOfSixtyFourPointTransformsOnASmallStack)
    {
        KernelChoice restore;
        for (int run = 0; run < 4; ++run)
        {
            const int bitDepth = run & 1 ? 10 : 8;
            vyr::video::SetVectorKernelsEnabled(run < 2);
            // Two 128x128 superblocks: an intra block predicted vertically,
            // then an inter block with a transform tree of 64x64 leaves.
            TestFrame frame(256, 128, bitDepth, false, true);
            std::mt19937 random(9);
            frame.SetReference(1, 256, 128, random);
            frame.StartSuperblock();
            BlockInfo& intra = frame.AddBlock(0, 0, 15); // 128x128
            intra.YMode = 1;
            intra.UVMode = 1;
            intra.TxSize = 4;
            intra.qindex = 80;
            // Chunk order: (0, 0), (0, 64), (64, 0), (64, 64); per chunk Y,
            // then U and V with 32x32 transforms.
            int32_t dc[4][3];
            for (int k = 0; k < 4; ++k)
                for (int p = 0; p < 3; ++p)
                {
                    dc[k][p] = (k + 1) * (p == 0 ? 3 : -2) + p;
                    frame.AddCoefficients(DCT_DCT, {dc[k][p]});
                }
            frame.StartSuperblock();
            BlockInfo& inter = frame.AddBlock(0, 32, 15);
            inter.is_inter = 1;
            inter.YMode = 14;
            inter.RefFrame[0] = 1;
            inter.Mv[0][0] = -18;
            inter.Mv[0][1] = 11;
            inter.TxSize = 4;
            inter.qindex = 80;
            for (int r = 0; r < 32; ++r)
                for (int c = 32; c < 64; ++c)
                    frame.interTxSizes[size_t(r) * frame.header.MiCols + size_t(c)] = 4;
            int32_t interDc[4][3];
            for (int k = 0; k < 4; ++k)
                for (int p = 0; p < 3; ++p)
                {
                    interDc[k][p] = 5 - 3 * k + 2 * p;
                    frame.AddCoefficients(DCT_DCT, {interDc[k][p]});
                }
            auto context = frame.MakeContext();
            RunOnSmallStack(*context, 0, 2);
            const int maxValue = (1 << bitDepth) - 1;
            const int top = (1 << (bitDepth - 1)) - 1;
            for (int p = 0; p < 3; ++p)
            {
                const int size = p ? 64 : 128, half = size / 2;
                const uint32_t tx = p ? 3 : 4;
                const Plane& plane = frame.picture.planes[p];
                for (int i = 0; i < size; i += 7)
                    for (int j = 0; j < size; j += 5)
                    {
                        // The first transform predicts the mid value less
                        // one, the one right of it copies its left
                        // neighbour's value, the lower ones the samples
                        // above.
                        const int col = j / half, row = i / half;
                        int v = std::clamp(top + DcAdd(dc[0][p], tx, 80, bitDepth), 0, maxValue);
                        if (col == 1)
                            v = std::clamp(v + DcAdd(dc[1][p], tx, 80, bitDepth), 0, maxValue);
                        if (row == 1)
                            v = std::clamp(v + DcAdd(dc[2 + col][p], tx, 80, bitDepth), 0, maxValue);
                        ASSERT_EQ(plane.At(j, i), v) << "plane " << p << " at " << j << "," << i;
                    }
            }
            // The inter block: the interpolated prediction plus each 64x64
            // leaf's (or 32x32 chroma transform's) DC.
            TestFrame check(256, 128, bitDepth, false, true);
            check.references[1] = frame.references[1];
            check.frame.references[1] = check.references[1].Reference(256, 128);
            BlockInfo& same = check.AddBlock(0, 32, 15);
            same = inter;
            same.skip = 1;
            auto plain = check.MakeContext();
            PredictInterBlock(*plain, same);
            for (int p = 0; p < 3; ++p)
            {
                const int size = p ? 64 : 128, half = size / 2, x0 = p ? 64 : 128;
                const uint32_t tx = p ? 3 : 4;
                for (int i = 0; i < size; i += 3)
                    for (int j = 0; j < size; j += 3)
                    {
                        const int k = (i / half) * 2 + j / half;
                        const int v = std::clamp(check.picture.planes[p].At(x0 + j, i) +
                                                     DcAdd(interDc[k][p], tx, 80, bitDepth),
                                                 0, maxValue);
                        ASSERT_EQ(frame.picture.planes[p].At(x0 + j, i), v) << "inter plane " << p;
                    }
            }
        }
    }

    TEST(Av1ReconstructionWalk, MonochromeFramesReconstructLumaOnly)
    {
        TestFrame frame(32, 32, 10, true);
        frame.StartSuperblock();
        BlockInfo& b = frame.AddBlock(0, 0, 9);
        ASSERT_FALSE(b.HasChroma);
        b.TxSize = 3;
        b.qindex = 20;
        frame.AddCoefficients(DCT_DCT, {6});
        auto context = frame.MakeContext();
        RunOnSmallStack(*context, 0, 1);
        EXPECT_EQ(frame.picture.planes[0].At(31, 31), 512 + DcAdd(6, 3, 20, 10));
    }

    TEST(Av1ReconstructionWalk, DamagedPaletteMapsAreRefused)
    {
        TestFrame frame(64, 64);
        frame.StartSuperblock();
        BlockInfo& b = frame.AddBlock(0, 0, 9);
        b.PaletteSizeY = 2;
        b.skip = 1;
        b.PaletteMapOffset = 10;
        frame.paletteMaps.assign(32 * 32, 0); // 10 bytes short
        auto context = frame.MakeContext();
        bool refused = false;
        RunOnSmallStack(*context, 0, 1, &refused);
        EXPECT_TRUE(refused);
    }
}
}
