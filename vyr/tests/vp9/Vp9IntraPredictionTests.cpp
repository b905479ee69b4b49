// VP9 intra prediction: every mode and transform size of every plane at
// the picture's edges and inside it, against the intra prediction process
// computed here sample by sample from a copy of the plane, and the edge
// rules spelt out on fixed values.

#include "vyr/tests/vp9/Vp9BlockSupport.h"
#include "vyr/video/DecodedPicture.h"
#include "vyr/video/vp9/IntraPrediction.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace vp9_intra_prediction_tests
{
namespace
{
    using namespace vyr::video::vp9;
    using Job = VP9Decoder::FrameJob;
    using vyr::video::vp9::test::Locate;
    using BlockInfo = VP9Decoder::BlockInfo;
    using BlockPosition = VP9Decoder::BlockPosition;

    // A picture of width x height (planes in whole superblocks) with the
    // job fields intra prediction reads.
    struct IntraFrame
    {
        core::RCPtr<Job> job;

        IntraFrame(uint32_t width, uint32_t height)
        {
            job = core::MakeRCPtr<Job>(nullptr);
            job->miCols = (width + 7) >> 3;
            job->miRows = (height + 7) >> 3;
            job->sb64Cols = (job->miCols + 7) >> 3;
            job->sb64Rows = (job->miRows + 7) >> 3;
            job->picture = core::MakeRCPtr<vyr::video::DecodedPicture>(
                int32_t(width), int32_t(height), job->sb64Cols * 64, job->sb64Rows * 64, int32_t(job->sb64Rows), 8,
                true);
        }

        uint8_t* Plane(uint32_t plane) { return job->picture->planes[plane].Data(); }
        int64_t Stride(uint32_t plane) const { return int64_t(job->picture->strides[plane]); }
        uint32_t Rows(uint32_t plane) const { return job->picture->planeRows[plane]; }

        void Fill(std::mt19937& random)
        {
            for (uint32_t p = 0; p < 3; ++p)
                for (uint64_t i = 0; i < job->picture->planes[p].Count(); ++i)
                    Plane(p)[i] = uint8_t(random());
        }
    };

    int Round2(int x, int n) { return (x + (1 << (n - 1))) >> n; }

    // The intra prediction process, sample by sample, on a copy of the
    // plane: x, y the transform block's first sample in the plane.
    std::vector<uint8_t> ProcessPrediction(const std::vector<uint8_t>& plane, int64_t stride, int maxX, int maxY,
                                           int x, int y, bool haveLeft, bool haveAbove, bool notOnRight, int txSz,
                                           int mode)
    {
        const int size = 4 << txSz;
        const int log2Size = txSz + 2;
        auto at = [&](int row, int col) { return int(plane[size_t(row * stride + col)]); };
        std::vector<int> aboveStore(2 * size + 1);
        int* aboveRow = aboveStore.data() + 1;
        std::vector<int> leftCol(2 * size);
        for (int i = 0; i < size; ++i)
            aboveRow[i] = haveAbove ? at(y - 1, std::min(maxX, x + i)) : 127;
        for (int i = size; i < 2 * size; ++i)
            aboveRow[i] = haveAbove && notOnRight && txSz == 0 ? at(y - 1, std::min(maxX, x + i)) : aboveRow[size - 1];
        aboveRow[-1] = haveAbove && haveLeft ? at(y - 1, std::min(maxX, x - 1)) : haveAbove ? 129 : 127;
        for (int i = 0; i < size; ++i)
            leftCol[i] = haveLeft ? at(std::min(maxY, y + i), x - 1) : 129;
        // Past the column's end its last sample stands.
        for (int i = size; i < 2 * size; ++i)
            leftCol[i] = leftCol[size - 1];

        std::vector<int> pred(size_t(size * size));
        auto P = [&](int i, int j) -> int& { return pred[size_t(i * size + j)]; };
        for (int i = 0; i < size; ++i)
        {
            for (int j = 0; j < size; ++j)
            {
                switch (mode)
                {
                case 1:
                    P(i, j) = aboveRow[j];
                    break;
                case 2:
                    P(i, j) = leftCol[i];
                    break;
                case 7:
                    P(i, j) = j % 2 == 0 ? Round2(leftCol[i + j / 2] + leftCol[i + 1 + j / 2], 1)
                                         : Round2(leftCol[i + j / 2] + 2 * leftCol[i + 1 + j / 2] +
                                                      leftCol[i + 2 + j / 2],
                                                  2);
                    break;
                case 3:
                    P(i, j) = i + j + 2 < 2 * size
                                  ? Round2(aboveRow[i + j] + 2 * aboveRow[i + j + 1] + aboveRow[i + j + 2], 2)
                                  : aboveRow[2 * size - 1];
                    break;
                case 8:
                    P(i, j) = i % 2 == 0 ? Round2(aboveRow[i / 2 + j] + aboveRow[i / 2 + j + 1], 1)
                                         : Round2(aboveRow[i / 2 + j] + 2 * aboveRow[i / 2 + j + 1] +
                                                      aboveRow[i / 2 + j + 2],
                                                  2);
                    break;
                case 9:
                    P(i, j) = std::clamp(aboveRow[j] + leftCol[i] - aboveRow[-1], 0, 255);
                    break;
                default:
                    break;
                }
            }
        }
        if (mode == 5) // D117
        {
            for (int j = 0; j < size; ++j)
                P(0, j) = Round2(aboveRow[j - 1] + aboveRow[j], 1);
            P(1, 0) = Round2(leftCol[0] + 2 * aboveRow[-1] + aboveRow[0], 2);
            for (int j = 1; j < size; ++j)
                P(1, j) = Round2(aboveRow[j - 2] + 2 * aboveRow[j - 1] + aboveRow[j], 2);
            P(2, 0) = Round2(aboveRow[-1] + 2 * leftCol[0] + leftCol[1], 2);
            for (int i = 3; i < size; ++i)
                P(i, 0) = Round2(leftCol[i - 3] + 2 * leftCol[i - 2] + leftCol[i - 1], 2);
            for (int i = 2; i < size; ++i)
                for (int j = 1; j < size; ++j)
                    P(i, j) = P(i - 2, j - 1);
        }
        else if (mode == 4) // D135
        {
            P(0, 0) = Round2(leftCol[0] + 2 * aboveRow[-1] + aboveRow[0], 2);
            for (int j = 1; j < size; ++j)
                P(0, j) = Round2(aboveRow[j - 2] + 2 * aboveRow[j - 1] + aboveRow[j], 2);
            P(1, 0) = Round2(aboveRow[-1] + 2 * leftCol[0] + leftCol[1], 2);
            for (int i = 2; i < size; ++i)
                P(i, 0) = Round2(leftCol[i - 2] + 2 * leftCol[i - 1] + leftCol[i], 2);
            for (int i = 1; i < size; ++i)
                for (int j = 1; j < size; ++j)
                    P(i, j) = P(i - 1, j - 1);
        }
        else if (mode == 6) // D153
        {
            P(0, 0) = Round2(leftCol[0] + aboveRow[-1], 1);
            for (int i = 1; i < size; ++i)
                P(i, 0) = Round2(leftCol[i - 1] + leftCol[i], 1);
            P(0, 1) = Round2(leftCol[0] + 2 * aboveRow[-1] + aboveRow[0], 2);
            P(1, 1) = Round2(aboveRow[-1] + 2 * leftCol[0] + leftCol[1], 2);
            for (int i = 2; i < size; ++i)
                P(i, 1) = Round2(leftCol[i - 2] + 2 * leftCol[i - 1] + leftCol[i], 2);
            for (int j = 2; j < size; ++j)
                P(0, j) = Round2(aboveRow[j - 3] + 2 * aboveRow[j - 2] + aboveRow[j - 1], 2);
            for (int i = 1; i < size; ++i)
                for (int j = 2; j < size; ++j)
                    P(i, j) = P(i - 1, j - 2);
        }
        else if (mode == 0) // DC
        {
            int sum = 0;
            int value = 128;
            if (haveLeft && haveAbove)
            {
                for (int k = 0; k < size; ++k)
                    sum += leftCol[k] + aboveRow[k];
                value = (sum + size) >> (log2Size + 1);
            }
            else if (haveLeft || haveAbove)
            {
                for (int k = 0; k < size; ++k)
                    sum += haveLeft ? leftCol[k] : aboveRow[k];
                value = (sum + (1 << (log2Size - 1))) >> log2Size;
            }
            std::fill(pred.begin(), pred.end(), value);
        }
        return std::vector<uint8_t>(pred.begin(), pred.end());
    }

    // Predicts every transform block of a block in raster order as
    // reconstruction does (each from the samples its predecessors wrote),
    // checking each against the process on the plane as it stands.
    void CheckBlock(IntraFrame& frame, uint32_t plane, uint8_t blockSize, uint32_t txSize, uint32_t miRow,
                    uint32_t miCol, uint32_t tileColStart, uint32_t mode)
    {
        const Job& job = *frame.job;
        static const uint32_t widthMiOf[13] = {1, 1, 1, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8};
        static const uint32_t heightMiOf[13] = {1, 1, 1, 1, 2, 1, 2, 4, 2, 4, 8, 4, 8};
        static const uint32_t widthLog2Of[13] = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
        BlockInfo info = {};
        info.blockSize = blockSize;
        BlockInfo neighbour = {};
        const BlockPosition position =
            Locate(job, miRow, miCol, widthMiOf[blockSize], heightMiOf[blockSize], tileColStart, &neighbour);
        const uint32_t ss = plane == 0 ? 0 : 1;
        const int64_t stride = frame.Stride(plane);
        int32_t maxW = int32_t((position.widthMi * 2) >> ss);
        int32_t maxH = int32_t((position.heightMi * 2) >> ss);
        if (position.toRightEdge < 0)
            maxW += position.toRightEdge >> (5 + ss);
        if (position.toBottomEdge < 0)
            maxH += position.toBottomEdge >> (5 + ss);
        const int size = 4 << txSize;
        const uint32_t blockWidth4 = 1u << (std::max<uint32_t>(widthLog2Of[blockSize], 1) - ss);
        for (int32_t y = 0; y < maxH; y += 1 << txSize)
        {
            for (int32_t x = 0; x < maxW; x += 1 << txSize)
            {
                const int px = int((miCol * 8) >> ss) + 4 * x;
                const int py = int((miRow * 8) >> ss) + 4 * y;
                const uint64_t planeBytes = job.picture->planes[plane].Count();
                std::vector<uint8_t> before(frame.Plane(plane), frame.Plane(plane) + planeBytes);
                const bool haveLeft = x > 0 || position.left != nullptr;
                const bool haveAbove = y > 0 || miRow > 0;
                const bool notOnRight = uint32_t(x) + 1 < blockWidth4;
                const std::vector<uint8_t> expected = ProcessPrediction(
                    before, stride, int((job.miCols * 8) >> ss) - 1, int((job.miRows * 8) >> ss) - 1, px, py,
                    haveLeft, haveAbove, notOnRight, int(txSize), int(mode));
                uint8_t* dst = frame.Plane(plane) + py * stride + px;
                PredictIntra(job, info, position, plane, mode, txSize, uint32_t(x), uint32_t(y), dst);
                for (int64_t i = 0; i < int64_t(planeBytes); ++i)
                {
                    const int row = int(i / stride);
                    const int col = int(i % stride);
                    const bool inside = row >= py && row < py + size && col >= px && col < px + size;
                    const uint8_t want = inside ? expected[size_t((row - py) * size + (col - px))] : before[size_t(i)];
                    if (frame.Plane(plane)[i] != want)
                    {
                        ADD_FAILURE() << "plane " << plane << " block size " << int(blockSize) << " tx " << txSize
                                      << " mode " << mode << " block (" << miRow << ", " << miCol << ") tile start "
                                      << tileColStart << " transform (" << x << ", " << y << ") sample (" << row
                                      << ", " << col << "): " << int(frame.Plane(plane)[i]) << " instead of "
                                      << int(want);
                        return;
                    }
                }
            }
        }
    }

    // Every mode, plane and transform size, on blocks at each edge of a
    // 37 x 35 picture (5 x 5 8x8 blocks, so edges are read up to 40 x 40
    // and the planes beyond hold unrelated samples), with and without a
    // tile starting at the block.
    TEST(Vp9IntraPrediction, EveryModeAndSizeAtTheEdgesFollowsTheProcess)
    {
        std::mt19937 random(26114);
        IntraFrame frame(37, 35);
        // (block size, transform size) pairs per plane kind: transforms of
        // each size, two by two inside their block where they fit.
        struct Shape
        {
            uint8_t blockSize;
            uint32_t txSize;
        };
        const Shape luma[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {6, 0}, {6, 1}, {9, 2}, {12, 3}, {4, 1}, {11, 2}};
        const Shape chroma[] = {{3, 0}, {6, 0}, {9, 0}, {9, 1}, {12, 2}, {12, 3}, {11, 1}};
        for (uint32_t plane = 0; plane < 3; ++plane)
        {
            for (const Shape& shape : plane == 0 ? std::vector<Shape>(std::begin(luma), std::end(luma))
                                                 : std::vector<Shape>(std::begin(chroma), std::end(chroma)))
            {
                static const uint32_t widthMiOf[13] = {1, 1, 1, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8};
                static const uint32_t heightMiOf[13] = {1, 1, 1, 1, 2, 1, 2, 4, 2, 4, 8, 4, 8};
                const uint32_t stepCols = widthMiOf[shape.blockSize];
                const uint32_t stepRows = heightMiOf[shape.blockSize];
                for (uint32_t mode = 0; mode < 10; ++mode)
                {
                    for (uint32_t miRow = 0; miRow < frame.job->miRows; miRow += stepRows)
                    {
                        for (uint32_t miCol = 0; miCol < frame.job->miCols; miCol += stepCols)
                        {
                            // Chroma 32x32 transforms need the 64x64 block's whole plane area.
                            if (((miCol * 8) >> (plane ? 1 : 0)) + (4u << shape.txSize) > frame.Stride(plane))
                                continue;
                            for (uint32_t tileStart : {0u, miCol})
                            {
                                frame.Fill(random);
                                CheckBlock(frame, plane, shape.blockSize, shape.txSize, miRow, miCol, tileStart,
                                           mode);
                                if (miCol == 0)
                                    break;
                            }
                        }
                    }
                }
            }
        }
    }

    // The edge rules on fixed samples.
    struct EdgeCase
    {
        const char* name;
        uint32_t mode;
        uint32_t txSize;
        uint8_t blockSize;
        uint32_t miRow;
        uint32_t miCol;
        uint32_t tileColStart;
        // Transform block inside the block, 4x4 units.
        uint32_t x;
        uint32_t y;
        // The first row of the prediction, as far as given.
        std::vector<int> firstRow;
        // Its first column, as far as given (empty: not checked).
        std::vector<int> firstColumn;
    };

    TEST(Vp9IntraPrediction, EdgeRules)
    {
        // A 72 x 40 picture whose luma samples are 10 + column (row 0 to 7),
        // 200 + row in column 0 to 7 below, and 50 elsewhere: above rows and
        // left columns are easy to tell apart.
        IntraFrame frame(72, 40);
        auto fill = [&] {
            uint8_t* y = frame.Plane(0);
            const int64_t stride = frame.Stride(0);
            for (uint32_t r = 0; r < frame.Rows(0); ++r)
                for (int64_t c = 0; c < stride; ++c)
                    y[r * stride + c] = uint8_t(r < 8 ? 10 + c : c < 8 ? 200 + r : 50);
        };
        const std::vector<EdgeCase> cases = {
            // The frame's top-left 4x4: nothing above or left.
            {"dc top-left", 0, 0, 3, 0, 0, 0, 0, 0, {128, 128, 128, 128}, {128, 128, 128, 128}},
            {"v top-left", 1, 0, 3, 0, 0, 0, 0, 0, {127, 127, 127, 127}, {127, 127, 127, 127}},
            {"h top-left", 2, 0, 3, 0, 0, 0, 0, 0, {129, 129, 129, 129}, {129, 129, 129, 129}},
            {"tm top-left", 9, 0, 3, 0, 0, 0, 0, 0, {129, 129, 129, 129}, {129, 129, 129, 129}},
            // First column of a tile at column 8: no left although samples
            // exist; TM's above-left is 129 too, so TM copies the row above.
            {"h tile start", 2, 1, 3, 1, 1, 1, 0, 0, {129, 129, 129, 129, 129, 129, 129, 129}, {129, 129, 129}},
            {"tm tile start", 9, 1, 3, 1, 1, 1, 0, 0, {18, 19, 20, 21, 22, 23, 24, 25}, {18, 18, 18}},
            // The same block inside the tile reads the column on its left (200 + row).
            {"h inside the tile", 2, 1, 3, 1, 1, 0, 0, 0, {208}, {208, 209, 210, 211, 212, 213, 214, 215}},
            // A 4x4 in the right column of its 8x8 block has no above-right:
            // D45 sees above[3] repeated (14 + 4 = 18: columns 4 to 7 above
            // are 14 to 17, then 17 repeats).
            {"d45 right column", 3, 0, 3, 1, 0, 0, 1, 0, {15, 16, 17, 17}, {15, 16, 17, 17}},
            // In the left column the four real above-right samples are read.
            {"d45 left column", 3, 0, 3, 1, 0, 0, 0, 0, {11, 12, 13, 14}, {11, 12, 13, 14}},
            // A 32x32 transform in the second superblock column of a 72-wide
            // frame: 8 above samples (74 to 81), then the eighth repeats.
            {"v past the right edge", 1, 3, 12, 1, 8, 0, 0, 0,
             {74, 75, 76, 77, 78, 79, 80, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81,
              81, 81, 81, 81, 81, 81},
             {}},
            // A 16x16 transform at row 32 of a 40-high frame: the left
            // column is read for rows 32 to 39 (232 to 239), then 239 repeats.
            {"h past the bottom", 2, 2, 9, 4, 1, 0, 0, 0, {232},
             {232, 233, 234, 235, 236, 237, 238, 239, 239, 239, 239, 239, 239, 239, 239, 239}},
        };
        for (const EdgeCase& c : cases)
        {
            fill();
            static const uint32_t widthMiOf[13] = {1, 1, 1, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8};
            static const uint32_t heightMiOf[13] = {1, 1, 1, 1, 2, 1, 2, 4, 2, 4, 8, 4, 8};
            BlockInfo info = {};
            info.blockSize = c.blockSize;
            BlockInfo neighbour = {};
            const BlockPosition position = Locate(*frame.job, c.miRow, c.miCol, widthMiOf[c.blockSize],
                                                  heightMiOf[c.blockSize], c.tileColStart, &neighbour);
            const int64_t stride = frame.Stride(0);
            uint8_t* dst = frame.Plane(0) + (c.miRow * 8 + 4 * c.y) * stride + c.miCol * 8 + 4 * c.x;
            PredictIntra(*frame.job, info, position, 0, c.mode, c.txSize, c.x, c.y, dst);
            for (size_t j = 0; j < c.firstRow.size(); ++j)
                EXPECT_EQ(int(dst[j]), c.firstRow[j]) << c.name << " column " << j;
            for (size_t i = 0; i < c.firstColumn.size(); ++i)
                EXPECT_EQ(int(dst[int64_t(i) * stride]), c.firstColumn[i]) << c.name << " row " << i;
        }
    }
}
}
