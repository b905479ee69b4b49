// VP9 block reconstruction: intra blocks predicted transform block by
// transform block from the samples their predecessors left, residuals
// taken from the tile's store in parse order with the scan and transform
// the block's mode chooses, lossless blocks, inter blocks with and without
// residual, blocks that run past the frame's bottom, and a damaged store.

#include "core/AsyncScheduler.h"
#include "vyr/video/DecodedPicture.h"
#include "vyr/video/vp9/InverseTransform.h"
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vp9_reconstruction_tests
{
namespace
{
    using namespace vyr::video::vp9;
    using Job = VP9Decoder::FrameJob;
    using BlockInfo = VP9Decoder::BlockInfo;
    using vyr::video::DecodedPicture;

    // A frame job of width x height with one tile over the whole frame,
    // every 8x8 position covered by a neighbour record until Place puts a
    // block there, and three references (one picture) of the same size.
    struct Frame
    {
        core::RCPtr<Job> job = core::MakeRCPtr<Job>(nullptr);
        Job::Tile tile;
        BlockInfo neighbour = {};

        Frame(uint32_t width, uint32_t height, uint8_t fill)
        {
            job->header.width = width;
            job->header.height = height;
            job->miCols = (width + 7) >> 3;
            job->miRows = (height + 7) >> 3;
            job->sb64Cols = (job->miCols + 7) >> 3;
            job->sb64Rows = (job->miRows + 7) >> 3;
            job->picture = NewPicture(fill);
            const auto ref = NewPicture(0);
            for (auto& plane : ref->planes)
                for (uint64_t i = 0; i < plane.Count(); ++i)
                    plane[i] = uint8_t(i * 7 + i / 64);
            for (auto& slot : job->refs)
                slot = ref;
            const uint64_t positions = uint64_t(job->miRows) * job->miCols;
            job->blockInfos.Resize(positions);
            job->blockGrid.Resize(positions);
            for (uint64_t i = 0; i < positions; ++i)
                job->blockGrid[i] = &neighbour;
            tile.miRowEnd = job->miRows;
            tile.miColEnd = job->miCols;
        }

        core::RCPtr<DecodedPicture> NewPicture(uint8_t fill)
        {
            auto picture = core::MakeRCPtr<DecodedPicture>(int32_t(job->header.width), int32_t(job->header.height),
                                                           job->sb64Cols * 64, job->sb64Rows * 64,
                                                           int32_t(job->sb64Rows), 8, true);
            for (auto& plane : picture->planes)
                std::memset(plane.Data(), fill, plane.Count());
            return picture;
        }

        BlockInfo& Place(uint32_t miRow, uint32_t miCol, uint8_t blockSize)
        {
            static const uint32_t widthMiOf[13] = {1, 1, 1, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8};
            static const uint32_t heightMiOf[13] = {1, 1, 1, 1, 2, 1, 2, 4, 2, 4, 8, 4, 8};
            BlockInfo& info = job->blockInfos[uint64_t(miRow) * job->miCols + miCol];
            info = {};
            info.blockSize = blockSize;
            info.refFrame[1] = -1;
            for (uint32_t r = miRow; r < std::min(job->miRows, miRow + heightMiOf[blockSize]); ++r)
                for (uint32_t c = miCol; c < std::min(job->miCols, miCol + widthMiOf[blockSize]); ++c)
                    job->blockGrid[uint64_t(r) * job->miCols + c] = &info;
            return info;
        }

        void Store(const std::vector<int16_t>& entries)
        {
            tile.coefficients.Resize(entries.size());
            for (size_t i = 0; i < entries.size(); ++i)
                tile.coefficients[i] = entries[i];
            tile.coefficientWrite = entries.size();
            tile.coefficientRead = 0;
        }

        uint8_t* Sample(uint32_t plane, uint32_t row, uint32_t col)
        {
            return job->picture->planes[plane].Data() + uint64_t(row) * job->picture->strides[plane] + col;
        }
        int64_t Stride(uint32_t plane) const { return int64_t(job->picture->strides[plane]); }

        // Runs ReconstructBlock in a task, as the row tasks do; returns
        // whether it threw BadFormat.
        bool Reconstruct(uint32_t miRow, uint32_t miCol)
        {
            bool refused = false;
            core::AsyncScheduler scheduler(1);
            auto handle = scheduler.EnqueueTask(
                [&](core::AsyncYielder& yielder) {
                    try
                    {
                        job->ReconstructBlock(yielder, tile, miRow, miCol);
                    }
                    catch (const BadFormat&)
                    {
                        refused = true;
                    }
                },
                1 << 18);
            handle.Wait();
            return refused;
        }

        bool ScratchIsClear() const
        {
            for (int16_t v : tile.coefficientBlock)
                if (v != 0)
                    return false;
            return true;
        }
    };

    TEST(Vp9Reconstruction, SkippedIntraBlockPredictsEachTransformBlockFromTheOnesBefore)
    {
        // Edges of 100 around a 16x16 block of 4x4 transforms whose own
        // samples start at 0: each transform block reads the ones before it,
        // so with these modes every sample becomes 100. Read before being
        // predicted, a sample of 0 would show.
        const uint8_t modePairs[][2] = {{4, 9}, {3, 0}, {5, 9}, {6, 1}, {8, 2}};
        for (const auto& modes : modePairs)
        {
            Frame frame(64, 64, 100);
            BlockInfo& info = frame.Place(2, 2, 6);
            info.yMode = modes[0];
            info.uvMode = modes[1];
            info.txSize = 0;
            info.skip = 1;
            for (uint32_t plane = 0; plane < 3; ++plane)
            {
                const uint32_t origin = plane ? 8 : 16, size = plane ? 8 : 16;
                for (uint32_t r = 0; r < size; ++r)
                    std::memset(frame.Sample(plane, origin + r, origin), 0, size);
            }
            frame.Store({5, 1, 2, 3, 4, 5});
            EXPECT_FALSE(frame.Reconstruct(2, 2));
            EXPECT_EQ(frame.tile.coefficientRead, 0u) << "a skipped block has no store entries";
            for (uint32_t plane = 0; plane < 3; ++plane)
            {
                const uint32_t origin = plane ? 8 : 16, size = plane ? 8 : 16;
                for (uint32_t r = 0; r < size; ++r)
                    for (uint32_t c = 0; c < size; ++c)
                        ASSERT_EQ(*frame.Sample(plane, origin + r, origin + c), 100)
                            << "modes " << int(modes[0]) << ", " << int(modes[1]) << " plane " << plane << " (" << r
                            << ", " << c << ")";
            }
        }
    }

    TEST(Vp9Reconstruction, ResidualsFollowTheScanAndTransformOfTheMode)
    {
        // An 8x8 intra block of 4x4 transforms at (8, 8) predicting H from a
        // left column of 40 + 9 * row. Luma transform 0 has three
        // coefficients: H uses DCT_ADST, so they stand at the column scan's
        // first three places; transform 1, to its right, then copies the
        // reconstructed right column of transform 0. U has a DC residual.
        Frame frame(32, 32, 60);
        BlockInfo& info = frame.Place(1, 1, 3);
        info.yMode = 2;
        info.uvMode = 0;
        info.txSize = 0;
        std::vector<uint8_t> left(8);
        for (uint32_t r = 0; r < 8; ++r)
        {
            left[r] = uint8_t(40 + 9 * r);
            *frame.Sample(0, 8 + r, 7) = left[r];
        }
        frame.Store({3, 300, -170, 45, 0, 0, 0, 1, 90, 0});
        EXPECT_FALSE(frame.Reconstruct(1, 1));
        EXPECT_EQ(frame.tile.coefficientRead, 10u);
        EXPECT_TRUE(frame.ScratchIsClear());

        // Transform 0: H, then the residual of those three coefficients.
        uint8_t expected[8][8];
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                expected[r][c] = left[r];
        int16_t block[16] = {};
        block[tables::ColScan4x4[0]] = 300;
        block[tables::ColScan4x4[1]] = -170;
        block[tables::ColScan4x4[2]] = 45;
        InverseTransformAdd(0, 2, block, 3, &expected[0][0], 8);
        // Transform 1 copies its left column; the lower two are plain H.
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t c = 0; c < 8; ++c)
                if (r >= 4 || c >= 4)
                    expected[r][c] = r < 4 ? expected[r][3] : left[r];
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t c = 0; c < 8; ++c)
                EXPECT_EQ(*frame.Sample(0, 8 + r, 8 + c), expected[r][c]) << r << " " << c;

        // U: DC of edges all 60, plus the DC residual; V: the DC prediction only.
        uint8_t chroma[4][4];
        std::memset(chroma, 60, sizeof chroma);
        int16_t dc[16] = {90};
        InverseTransformAdd(0, 0, dc, 1, &chroma[0][0], 4);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
            {
                EXPECT_EQ(*frame.Sample(1, 4 + r, 4 + c), chroma[r][c]);
                EXPECT_EQ(*frame.Sample(2, 4 + r, 4 + c), 60);
            }
        EXPECT_NE(chroma[0][0], 60);
    }

    TEST(Vp9Reconstruction, LargeTransformsOfEveryTypeUseTheirScans)
    {
        // A 32x32 block with one 32x32 luma transform (always DCT_DCT and the
        // default scan) and 16x16 chroma transforms (DCT_DCT), under V, TM
        // and D117 (types 1, 3, 1 for smaller transforms).
        for (uint8_t mode : {1, 9, 5})
        {
            Frame frame(64, 64, 77);
            BlockInfo& info = frame.Place(4, 4, 9);
            info.yMode = mode;
            info.uvMode = 1;
            info.txSize = 3;
            frame.Store({3, 64, -32, 16, 1, 50, 0});
            EXPECT_FALSE(frame.Reconstruct(4, 4));
            EXPECT_EQ(frame.tile.coefficientRead, 7u);
            EXPECT_TRUE(frame.ScratchIsClear());
            // Edges all 77: every mode predicts 77.
            std::vector<uint8_t> luma(32 * 32, 77);
            std::vector<int16_t> block(1024);
            block[tables::DefaultScan32x32[0]] = 64;
            block[tables::DefaultScan32x32[1]] = -32;
            block[tables::DefaultScan32x32[2]] = 16;
            InverseTransformAdd(3, 0, block.data(), 3, luma.data(), 32);
            std::vector<uint8_t> u(16 * 16, 77);
            std::vector<int16_t> dc(256);
            dc[0] = 50;
            InverseTransformAdd(2, 0, dc.data(), 1, u.data(), 16);
            for (uint32_t r = 0; r < 32; ++r)
                for (uint32_t c = 0; c < 32; ++c)
                    ASSERT_EQ(*frame.Sample(0, 32 + r, 32 + c), luma[r * 32 + c]) << int(mode);
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t c = 0; c < 16; ++c)
                {
                    ASSERT_EQ(*frame.Sample(1, 16 + r, 16 + c), u[r * 16 + c]) << int(mode);
                    ASSERT_EQ(*frame.Sample(2, 16 + r, 16 + c), 77) << int(mode);
                }
        }
    }

    TEST(Vp9Reconstruction, LosslessBlocksAddTheWalshHadamardTransform)
    {
        // Intra V in a lossless frame: the default scan whatever the mode,
        // and the Walsh-Hadamard transform on luma and chroma.
        Frame frame(32, 32, 90);
        frame.job->header.lossless = true;
        BlockInfo& info = frame.Place(1, 1, 3);
        info.yMode = 1;
        info.uvMode = 2;
        info.txSize = 0;
        frame.Store({0, 3, 12, -8, 4, 0, 0, 1, 20, 0});
        EXPECT_FALSE(frame.Reconstruct(1, 1));
        EXPECT_EQ(frame.tile.coefficientRead, 10u);
        EXPECT_TRUE(frame.ScratchIsClear());
        uint8_t luma[4][4];
        std::memset(luma, 90, sizeof luma);
        int16_t block[16] = {};
        block[tables::DefaultScan4x4[0]] = 12;
        block[tables::DefaultScan4x4[1]] = -8;
        block[tables::DefaultScan4x4[2]] = 4;
        InverseWalshHadamardAdd(block, &luma[0][0], 4);
        uint8_t chroma[4][4];
        std::memset(chroma, 90, sizeof chroma);
        int16_t dc[16] = {20};
        InverseWalshHadamardAdd(dc, &chroma[0][0], 4);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
            {
                EXPECT_EQ(*frame.Sample(0, 8 + r, 8 + c), 90);
                EXPECT_EQ(*frame.Sample(0, 8 + r, 12 + c), luma[r][c]);
                EXPECT_EQ(*frame.Sample(1, 4 + r, 4 + c), chroma[r][c]);
                EXPECT_EQ(*frame.Sample(2, 4 + r, 4 + c), 90);
            }
    }

    // The size x size square at (y0, x0) of the plane holds the reference's samples.
    void ExpectReferenceCopy(Frame& frame, const DecodedPicture& ref, uint32_t plane, uint32_t y0, uint32_t x0,
                             uint32_t size)
    {
        for (uint32_t r = 0; r < size; ++r)
            for (uint32_t c = 0; c < size; ++c)
                ASSERT_EQ(*frame.Sample(plane, y0 + r, x0 + c),
                          ref.planes[plane][(y0 + r) * ref.strides[plane] + x0 + c]);
    }

    TEST(Vp9Reconstruction, InterBlocksPredictThenAddTheirResidual)
    {
        // A skipped 16x16 inter block (its tokens were all zero) is only its
        // prediction and reads nothing.
        {
            Frame frame(64, 64, 0);
            BlockInfo& info = frame.Place(2, 4, 6);
            info.refFrame[0] = 1;
            info.yMode = 12;
            info.skip = 1;
            frame.Store({1, 500});
            EXPECT_FALSE(frame.Reconstruct(2, 4));
            EXPECT_EQ(frame.tile.coefficientRead, 0u);
            const DecodedPicture& ref = *frame.job->refs[0];
            for (uint32_t plane = 0; plane < 3; ++plane)
                ASSERT_NO_FATAL_FAILURE(
                    ExpectReferenceCopy(frame, ref, plane, plane ? 8 : 16, plane ? 16 : 32, plane ? 8 : 16));
        }
        // A 4x4 inter block keeps its zero counts: four luma entries and
        // one per chroma plane are read, nothing is added.
        {
            Frame frame(64, 64, 0);
            BlockInfo& info = frame.Place(1, 1, 0);
            info.refFrame[0] = 2;
            info.yMode = 12;
            frame.Store({0, 0, 0, 0, 0, 0, 9});
            EXPECT_FALSE(frame.Reconstruct(1, 1));
            EXPECT_EQ(frame.tile.coefficientRead, 6u);
            const DecodedPicture& ref = *frame.job->refs[1];
            for (uint32_t plane = 0; plane < 3; ++plane)
                ASSERT_NO_FATAL_FAILURE(
                    ExpectReferenceCopy(frame, ref, plane, plane ? 4 : 8, plane ? 4 : 8, plane ? 4 : 8));
        }
        // An 8x8 inter block with a luma DC residual: DCT_DCT on the prediction.
        {
            Frame frame(64, 64, 0);
            BlockInfo& info = frame.Place(3, 3, 3);
            info.refFrame[0] = 3;
            info.yMode = 12;
            info.txSize = 1;
            frame.Store({1, -200, 0, 0});
            EXPECT_FALSE(frame.Reconstruct(3, 3));
            EXPECT_EQ(frame.tile.coefficientRead, 4u);
            const DecodedPicture& ref = *frame.job->refs[2];
            uint8_t expected[8][8];
            for (uint32_t r = 0; r < 8; ++r)
                for (uint32_t c = 0; c < 8; ++c)
                    expected[r][c] = ref.planes[0][(24 + r) * ref.strides[0] + 24 + c];
            int16_t dc[64] = {-200};
            InverseTransformAdd(1, 0, dc, 1, &expected[0][0], 8);
            for (uint32_t r = 0; r < 8; ++r)
                for (uint32_t c = 0; c < 8; ++c)
                    ASSERT_EQ(*frame.Sample(0, 24 + r, 24 + c), expected[r][c]);
        }
    }

    TEST(Vp9Reconstruction, BlocksPastTheBottomReconstructOnlyWhatStartsInside)
    {
        // A 64x64 intra block of a 64 x 40 frame with 16x16 transforms: luma
        // transform rows at 0, 16 and 32 (12 entries), chroma rows at 0 and
        // 16 of 20 (4 entries each); below them nothing is written.
        Frame frame(64, 40, 7);
        BlockInfo& info = frame.Place(0, 0, 12);
        info.yMode = 0;
        info.uvMode = 0;
        info.txSize = 2;
        frame.Store(std::vector<int16_t>(20, 0));
        EXPECT_FALSE(frame.Reconstruct(0, 0));
        EXPECT_EQ(frame.tile.coefficientRead, 20u);
        for (uint32_t plane = 0; plane < 3; ++plane)
        {
            const uint32_t written = plane ? 32 : 48, side = plane ? 32 : 64;
            for (uint32_t r = 0; r < side; ++r)
                for (uint32_t c = 0; c < side; ++c)
                {
                    if (r < written)
                        ASSERT_NE(*frame.Sample(plane, r, c), 7) << plane << " " << r << " " << c;
                    else
                        ASSERT_EQ(*frame.Sample(plane, r, c), 7) << plane << " " << r << " " << c;
                }
        }
        // The first transform of the frame has no edges at all.
        EXPECT_EQ(*frame.Sample(0, 0, 0), 128);
    }

    TEST(Vp9Reconstruction, AStoreThatDoesNotMatchTheBlocksIsRefused)
    {
        struct Case
        {
            const char* name;
            std::vector<int16_t> store;
        };
        const Case cases[] = {
            {"empty", {}},
            {"count past the end", {5, 1, 2}},
            {"count above the transform's size", {17, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
            {"negative count", {-1, 0, 0, 0}},
        };
        for (const Case& c : cases)
        {
            Frame frame(32, 32, 50);
            BlockInfo& info = frame.Place(0, 0, 0);
            info.txSize = 0;
            frame.Store(c.store);
            EXPECT_TRUE(frame.Reconstruct(0, 0)) << c.name;
            EXPECT_TRUE(frame.ScratchIsClear()) << c.name;
        }
        // Records no parse leaves: a transform larger than its block, an
        // unknown block size, a position no block covers.
        Frame frame(32, 32, 50);
        frame.Store({0, 0, 0, 0, 0, 0});
        frame.Place(0, 0, 3).txSize = 2;
        EXPECT_TRUE(frame.Reconstruct(0, 0));
        frame.Place(0, 0, 3).blockSize = 13;
        EXPECT_TRUE(frame.Reconstruct(0, 0));
        frame.job->blockGrid[5] = nullptr;
        EXPECT_TRUE(frame.Reconstruct(1, 1));
        EXPECT_TRUE(frame.Reconstruct(4, 0));
        EXPECT_EQ(frame.tile.coefficientRead, 0u);
    }
}
}
