// The VP9 loop filter passes: the narrow, 8- and 16-wide edge filters with
// their masks, flatness and high-edge-variance tests, the vector filters
// against their scalar twins, and the superblock walk at the picture's
// first row.

#include "vyr/video/VectorKernels.h"
#include "vyr/video/DecodedPicture.h"
#include "vyr/video/vp9/LoopFilter.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace vp9_loop_filter_pass_tests
{
namespace
{
    using vyr::video::vp9::FilterEdge;

    struct KernelChoice
    {
        ~KernelChoice() { vyr::video::SetVectorKernelsEnabled(true); }
    };

    // Lines of 16 samples across a vertical edge between positions 7 and 8.
    struct Lines
    {
        std::vector<uint8_t> samples;
        explicit Lines(const std::vector<uint8_t>& line, int count = 16)
        {
            for (int i = 0; i < count; ++i)
                samples.insert(samples.end(), line.begin(), line.end());
        }
        uint8_t* Q0() { return samples.data() + 8; }
        std::vector<uint8_t> Line(int i) const
        {
            return std::vector<uint8_t>(samples.begin() + 16 * i, samples.begin() + 16 * i + 16);
        }
    };

    const uint8_t Loose[3] = {10, 40, 2};

    TEST(Vp9LoopFilterPass, NarrowAndFlatFilters)
    {
        KernelChoice restore;
        for (bool vector : {true, false})
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            const std::vector<uint8_t> step = {60, 60, 60, 60, 60, 60, 60, 60, 70, 70, 70, 70, 70, 70, 70, 70};
            {
                Lines lines(step);
                FilterEdge(4, lines.Q0(), 1, 16, 16, Loose, Loose);
                const std::vector<uint8_t> expected = {60, 60, 60, 60, 60, 60, 62, 64, 66, 68, 70, 70, 70, 70, 70, 70};
                EXPECT_EQ(lines.Line(0), expected) << vector;
                EXPECT_EQ(lines.Line(15), expected) << vector;
            }
            {
                Lines lines(step);
                FilterEdge(8, lines.Q0(), 1, 16, 8, Loose, Loose);
                const std::vector<uint8_t> expected = {60, 60, 60, 60, 60, 61, 63, 64, 66, 68, 69, 70, 70, 70, 70, 70};
                EXPECT_EQ(lines.Line(7), expected) << vector;
                EXPECT_EQ(lines.Line(8), step) << "only eight lines";
            }
            {
                // Flat over all eight on each side: seven samples change on each side.
                Lines lines(step);
                FilterEdge(16, lines.Q0(), 1, 16, 16, Loose, Loose);
                const std::vector<uint8_t> line = lines.Line(3);
                EXPECT_EQ(line[0], 60);
                EXPECT_EQ(line[15], 70);
                for (int i = 1; i < 15; ++i)
                    EXPECT_NE(line[i], step[i]) << "sample " << i;
            }
            {
                // Flat only up to p3 and q3: three on each side.
                std::vector<uint8_t> rough = step;
                rough[0] = 90;
                rough[2] = 40;
                rough[15] = 30;
                Lines lines(rough);
                FilterEdge(16, lines.Q0(), 1, 16, 16, Loose, Loose);
                std::vector<uint8_t> expected = rough;
                const uint8_t seven[6] = {61, 63, 64, 66, 68, 69};
                std::memcpy(&expected[5], seven, 6);
                EXPECT_EQ(lines.Line(0), expected) << vector;
            }
            {
                // Neither flat: the narrow filter, two on each side.
                std::vector<uint8_t> rough = step;
                rough[5] = 64;
                rough[10] = 66;
                Lines lines(rough);
                FilterEdge(16, lines.Q0(), 1, 16, 16, Loose, Loose);
                const std::vector<uint8_t> line = lines.Line(0);
                for (int i : {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15})
                    EXPECT_EQ(line[i], rough[i]) << "sample " << i;
                EXPECT_NE(line[7], rough[7]);
                EXPECT_NE(line[8], rough[8]);
            }
            {
                // High edge variance: p1 and q1 stay, p1 - q1 enters the filter.
                std::vector<uint8_t> varied = {60, 60, 60, 60, 60, 60, 66, 60, 70, 64, 70, 70, 70, 70, 70, 70};
                Lines lines(varied);
                FilterEdge(4, lines.Q0(), 1, 16, 8, Loose, Loose);
                const std::vector<uint8_t> line = lines.Line(0);
                EXPECT_EQ(line[6], 66);
                EXPECT_EQ(line[9], 64);
                // f = 3 x 10 + (66 - 64) = 32: q0 - 4, p0 + 4.
                EXPECT_EQ(line[7], 64);
                EXPECT_EQ(line[8], 66);
            }
            {
                // A line whose step is beyond blimit stays while the others change.
                Lines lines(step);
                std::vector<uint8_t> cliff = {60, 60, 60, 60, 60, 60, 60, 60, 90, 90, 90, 90, 90, 90, 90, 90};
                std::memcpy(lines.samples.data() + 16 * 5, cliff.data(), 16);
                FilterEdge(8, lines.Q0(), 1, 16, 16, Loose, Loose);
                EXPECT_EQ(lines.Line(5), cliff);
                EXPECT_NE(lines.Line(4), step);
            }
        }
    }

    TEST(Vp9LoopFilterPass, HorizontalEdgesMatchVerticalOnes)
    {
        // The same lines as columns: a horizontal edge at row 8.
        const std::vector<uint8_t> step = {50, 52, 54, 55, 56, 58, 59, 60, 72, 71, 70, 69, 70, 71, 72, 73};
        Lines across(step);
        std::vector<uint8_t> columns(16 * 16);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                columns[r * 16 + c] = step[r];
        const uint8_t wide[3] = {20, 60, 3};
        FilterEdge(8, across.Q0(), 1, 16, 16, wide, wide);
        FilterEdge(8, columns.data() + 8 * 16, 16, 1, 16, wide, wide);
        for (int r = 0; r < 16; ++r)
            EXPECT_EQ(columns[r * 16 + 5], across.Line(5)[r]) << r;
    }

    TEST(Vp9LoopFilterPass, VectorFiltersEqualTheirScalarTwins)
    {
        KernelChoice restore;
        std::mt19937 random(77);
        for (int round = 0; round < 400; ++round)
        {
            std::vector<uint8_t> samples(16 * 16);
            const int base = int(random() % 256), spread = 1 + int(random() % (round % 3 == 0 ? 4 : 60));
            for (uint8_t& sample : samples)
                sample = uint8_t(std::clamp(base + int(random() % spread) - spread / 2, 0, 255));
            static constexpr int Widths[3] = {4, 8, 16};
            const int width = Widths[random() % 3];
            const int lines = random() % 2 ? 16 : 8;
            const bool vertical = random() % 2 != 0;
            const uint8_t first[3] = {uint8_t(1 + random() % 20), uint8_t(4 + random() % 120), uint8_t(random() % 4)};
            const uint8_t second[3] = {uint8_t(1 + random() % 20), uint8_t(4 + random() % 120), uint8_t(random() % 4)};
            std::vector<uint8_t> vector = samples, scalar = samples;
            vyr::video::SetVectorKernelsEnabled(true);
            const int64_t q0 = vertical ? 8 : 8 * 16, across = vertical ? 1 : 16, along = vertical ? 16 : 1;
            FilterEdge(width, vector.data() + q0, across, along, lines, first, second);
            vyr::video::SetVectorKernelsEnabled(false);
            FilterEdge(width, scalar.data() + q0, across, along, lines, first, second);
            ASSERT_EQ(vector, scalar) << "round " << round;
        }
    }

    TEST(Vp9LoopFilterPass, FirstRowKeepsItsTopEdgeButNotItsInnerOnes)
    {
        // A 64 x 64 picture, rows 0..3 at 60 and the rest at 70: the only
        // step is 4 rows down, inside the first block row.
        const int64_t stride = 64;
        std::vector<uint8_t> y(64 * 64, 70), u(32 * 32, 128), v(32 * 32, 128);
        for (int r = 0; r < 4; ++r)
            std::memset(y.data() + r * stride, 60, 64);
        vyr::video::vp9::LoopFilterMask mask;
        std::memset(&mask, 0, sizeof mask);
        // One 8x8 block of 4x4 transforms at block column 1.
        vyr::video::vp9::AddBlockToLoopFilterMask(3, 0, 0, 20, 0, 1, 1, 1, mask);
        vyr::video::vp9::LoopFilterThresholds thresholds;
        vyr::video::vp9::BuildLoopFilterThresholds(0, thresholds);
        const std::vector<uint8_t> before = y;
        vyr::video::vp9::FilterSuperblock(y.data(), u.data(), v.data(), stride, 32, mask, thresholds, 0, 0, 8, 8);
        for (int c = 0; c < 64; ++c)
        {
            const bool inBlock = c >= 8 && c < 16;
            EXPECT_EQ(y[3 * stride + c] != before[3 * stride + c], inBlock) << "column " << c;
            EXPECT_EQ(y[4 * stride + c] != before[4 * stride + c], inBlock) << "column " << c;
            EXPECT_EQ(y[c], before[c]) << "no top edge on the first row";
        }
    }

    TEST(Vp9LoopFilterPass, RowsBelowThePictureAreNotVisited)
    {
        // A picture 128 x 24 (three block rows) in planes of whole
        // superblocks, vertical stripes 8 wide; each superblock one 64x64
        // intra block of 8x8 transforms.
        core::RCPtr<vyr::video::vp9::VP9Decoder::FrameJob> job(new vyr::video::vp9::VP9Decoder::FrameJob(nullptr));
        job->picture =
            core::RCPtr<vyr::video::DecodedPicture>(new vyr::video::DecodedPicture(128, 24, 128, 64, 1, 8, true));
        vyr::video::DecodedPicture& picture = *job->picture;
        const int64_t stride = int64_t(picture.strides[0]);
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 128; ++c)
                picture.planes[0][r * stride + c] = uint8_t((c / 8) % 2 ? 70 : 60);
        for (uint32_t plane = 1; plane < 3; ++plane)
            std::memset(picture.planes[plane].Data(), 128, picture.planes[plane].Count());
        job->miCols = 16;
        job->miRows = 3;
        job->sb64Cols = 2;
        job->sb64Rows = 1;
        vyr::video::vp9::BuildLoopFilterThresholds(0, job->thresholds);
        job->loopFilterMasks.Resize(2);
        for (uint32_t i = 0; i < 2; ++i)
        {
            std::memset(&job->loopFilterMasks[i], 0, sizeof(vyr::video::vp9::LoopFilterMask));
            vyr::video::vp9::AddBlockToLoopFilterMask(12, 1, 0, 20, 0, 8 * i, 8, 8, job->loopFilterMasks[i]);
        }
        const std::vector<uint8_t> before(picture.planes[0].Data(), picture.planes[0].Data() + 64 * stride);
        vyr::video::vp9::FilterSuperblockRow(*job, 0);
        for (int r = 0; r < 64; ++r)
            for (int c = 8; c < 128; c += 8)
            {
                // Every stripe edge inside the picture is filtered, none below it.
                const bool changed = picture.planes[0][r * stride + c] != before[r * stride + c] ||
                                     picture.planes[0][r * stride + c - 1] != before[r * stride + c - 1];
                EXPECT_EQ(changed, r < 24) << "row " << r << ", column " << c;
            }
        for (int r = 0; r < 64; ++r)
            EXPECT_EQ(picture.planes[0][r * stride], before[r * stride]) << "the picture's left edge, row " << r;
    }
}
}
