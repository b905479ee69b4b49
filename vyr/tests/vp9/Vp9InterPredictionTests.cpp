// VP9 inter prediction: the 8-tap filter at every filter, phase and step,
// averaged or not, against the block inter prediction process computed
// here; the prediction of rectangles of blocks from references of the same
// and of other sizes against the vector clamping, scaling and prediction
// processes; the reference-row waits; compound rounding; the chroma vector
// of small blocks. The vector kernels and their scalar twins both run.

#include "core/AsyncScheduler.h"
#include "vyr/tests/vp9/Vp9BlockSupport.h"
#include "vyr/video/DecodedPicture.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/VideoException.h"
#include "vyr/video/vp9/InterPrediction.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace vp9_inter_prediction_tests
{
namespace
{
    using namespace vyr::video::vp9;
    using Job = VP9Decoder::FrameJob;
    using vyr::video::vp9::test::Locate;
    using BlockInfo = VP9Decoder::BlockInfo;
    using BlockPosition = VP9Decoder::BlockPosition;
    using MotionVector = VP9Decoder::MotionVector;
    using vyr::video::DecodedPicture;

    // Holds no state of its own; it exists for its destructor. The tests end their loops with the
    // vector kernels switched off, and a failing check can return early with either setting. The
    // destructor covers both ways out, so later tests in the same process start with the vector
    // kernels on.
    struct KernelChoice
    {
        ~KernelChoice() { vyr::video::SetVectorKernelsEnabled(true); }
    };

    // Divides by 2 to the n, with halves going up. For negative sums it counts on the right shift
    // keeping the sign: Round2(-64, 7) is 0 and Round2(-65, 7) is -1. n must be at least 1, as n =
    // 0 would shift by -1.
    int Round2(int x, int n) { return (x + (1 << (n - 1))) >> n; }

    // The block inter prediction process over a plane of lastX + 1 by
    // lastY + 1 samples read through at(row, column); x, y the start in
    // sixteenths.
    template <typename At>
    std::vector<uint8_t> ProcessBlock(At at, int lastX, int lastY, int filter, int64_t x, int64_t y, int xStep,
                                      int yStep, int w, int h)
    {
        // Indexed by phase in sixteenths of a sample, then by tap.
        const int16_t(*kernels)[8] = SubpelKernels(uint32_t(filter));
        // The 15 is the largest starting phase and the 8 the number of taps, so this is the most
        // rows the second pass can reach. For h = 64 and yStep = 16 it is ((1008 + 15) >> 4) + 8 =
        // 71, and the last output row reads at most row 63 + 7 = 70.
        const int intermediateHeight = (((h - 1) * yStep + 15) >> 4) + 8;
        std::vector<int> intermediate(size_t(intermediateHeight * w));
        for (int r = 0; r < intermediateHeight; ++r)
            for (int c = 0; c < w; ++c)
            {
                int s = 0;
                // The low four bits are the phase and the rest the whole sample. This holds to the
                // left of the plane too: p = -5 gives sample -1 and phase 11, as -16 + 11 = -5.
                const int64_t p = x + int64_t(xStep) * c;
                // Tap 3 lies on the sample itself, so the taps reach three samples before it and
                // four after. Clamping the coordinates repeats the plane's edge samples for any
                // position outside it.
                for (int t = 0; t < 8; ++t)
                    s += kernels[p & 15][t] * at(int(std::clamp<int64_t>((y >> 4) + r - 3, 0, lastY)),
                                                 int(std::clamp<int64_t>((p >> 4) + t - 3, 0, lastX)));
                // The first pass is rounded and clamped to 8 bits before the second pass sees it.
                // Filtering both directions in one sum would give other values, so this step can't
                // be merged with the next one.
                intermediate[size_t(r * w + c)] = std::clamp(Round2(s, 7), 0, 255);
            }
        std::vector<uint8_t> pred(size_t(w * h));
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
            {
                int s = 0;
                // Only the fraction of y remains here, because row 0 of the intermediate already
                // stands for source row (y >> 4) - 3. Tap t of output row r therefore reads source
                // row (y >> 4) + (p >> 4) + t - 3.
                const int p = int(y & 15) + yStep * r;
                for (int t = 0; t < 8; ++t)
                    s += kernels[p & 15][t] * intermediate[size_t(((p >> 4) + t) * w + c)];
                pred[size_t(r * w + c)] = uint8_t(std::clamp(Round2(s, 7), 0, 255));
            }
        return pred;
    }

    TEST(Vp9InterPrediction, KernelsAreTheFourFiltersInTheirCodesOrder)
    {
        // Phase 1 of regular, smooth, sharp and bilinear; phase 0 of all copies.
        const int16_t phaseOne[4][8] = {{0, 1, -5, 126, 8, -3, 1, 0},
                                        {-3, -1, 32, 64, 38, 1, -3, 0},
                                        {-1, 3, -7, 127, 8, -3, 1, 0},
                                        {0, 0, 0, 120, 8, 0, 0, 0}};
        for (uint32_t filter = 0; filter < 4; ++filter)
        {
            const int16_t(*kernels)[8] = SubpelKernels(filter);
            for (int t = 0; t < 8; ++t)
            {
                // A weight of 128 on tap 3 alone returns the sample unchanged, since (128 * s +
                // 64) >> 7 is s.
                EXPECT_EQ(kernels[0][t], t == 3 ? 128 : 0) << filter;
                EXPECT_EQ(kernels[1][t], phaseOne[filter][t]) << filter;
            }
            for (int phase = 0; phase < 16; ++phase)
            {
                int sum = 0;
                for (int t = 0; t < 8; ++t)
                    sum += kernels[phase][t];
                // Weights that sum to 128 cancel the shift by 7, so a flat area keeps its value at
                // every phase. The test with a reference row of 77s depends on this.
                EXPECT_EQ(sum, 128) << filter << " " << phase;
            }
        }
    }

    // A source of random samples, with room around the filtered area.
    struct Source
    {
        // Large enough that no check reads outside it. The widest case is 64 samples at step 32
        // from phase 15: (15 + 63 * 32) >> 4 = 126, plus 4 taps and the origin gives 138. The edge
        // clamp in ProcessBlock therefore never acts on a Source, and Convolve, which is given no
        // plane size, can be compared with it directly.
        static constexpr int Side = 224;
        // The taps reach three samples to the left and above, so the lowest row and column read
        // are 5.
        static constexpr int Origin = 8;
        std::vector<uint8_t> samples = std::vector<uint8_t>(Side * Side);

        explicit Source(std::mt19937& random, bool extremes = false)
        {
            // Takes one draw per sample in both modes, so the generator is left in the same state
            // whichever is chosen.
            for (uint8_t& s : samples)
                s = extremes ? uint8_t(random() & 1 ? 255 : 0) : uint8_t(random());
        }
        // Row and column count from the filtered area's first sample, so small negative values are
        // valid and land in the margin.
        const uint8_t* At(int row, int col) const { return samples.data() + (Origin + row) * Side + Origin + col; }
    };

    // Convolve against the process for one filter, phases, steps, size and
    // averaging, on both kernel paths.
    void CheckConvolve(const Source& source, std::mt19937& random, uint32_t filter, uint32_t subX, uint32_t stepX,
                       uint32_t subY, uint32_t stepY, uint32_t w, uint32_t h, bool average)
    {
        // Takes coordinates of the whole buffer, unlike Source::At. That is why the start
        // positions passed below add Origin * 16, in sixteenths, to the phase.
        const auto at = [&](int row, int col) { return int(source.samples[size_t(row * Source::Side + col)]); };
        const std::vector<uint8_t> pred =
            ProcessBlock(at, Source::Side - 1, Source::Side - 1, int(filter), Source::Origin * 16 + int64_t(subX),
                         Source::Origin * 16 + int64_t(subY), int(stepX), int(stepY), int(w), int(h));
        // The destination has a margin that must stay untouched.
        constexpr int64_t stride = 80;
        // One spare row above and below, 4 columns on the left and, at the greatest width of 64,
        // 80 - 4 - 64 = 12 on the right.
        std::vector<uint8_t> existing(size_t(stride * (h + 2)));
        // The area to be predicted is filled too, because averaging reads what is already there.
        for (uint8_t& d : existing)
            d = uint8_t(random());
        for (bool vector : {true, false})
        {
            // Both paths are held to the same expected block and start from the same copy of the
            // destination, so they are also compared with each other.
            vyr::video::SetVectorKernelsEnabled(vector);
            std::vector<uint8_t> dst = existing;
            Convolve(source.At(0, 0), Source::Side, dst.data() + stride + 4, stride, SubpelKernels(filter), subX, stepX,
                     subY, stepY, w, h, average);
            for (int64_t r = 0; r < int64_t(h) + 2; ++r)
                for (int64_t c = 0; c < stride; ++c)
                {
                    // Row 1 and column 4 are the destination's first sample, matching the offset
                    // of stride + 4 passed to Convolve.
                    const bool inside = r >= 1 && r <= int64_t(h) && c >= 4 && c < 4 + int64_t(w);
                    const uint8_t old = existing[size_t(r * stride + c)];
                    int want = old;
                    if (inside)
                    {
                        const int v = pred[size_t((r - 1) * w + (c - 4))];
                        // The average rounds halves up: 10 predicted over an existing 13 gives 24
                        // >> 1 = 12.
                        want = average ? (v + old + 1) >> 1 : v;
                    }
                    if (dst[size_t(r * stride + c)] != want)
                    {
                        ADD_FAILURE() << "filter " << filter << " phases " << subX << ", " << subY << " steps "
                                      << stepX << ", " << stepY << " size " << w << "x" << h << " average "
                                      << average << " vector " << vector << " at (" << r - 1 << ", " << c - 4
                                      << "): " << int(dst[size_t(r * stride + c)]) << " instead of " << want;
                        // Stops at the first wrong sample, so one broken kernel doesn't report
                        // thousands of them.
                        return;
                    }
                }
        }
    }

    TEST(Vp9InterPrediction, ConvolveEveryFilterAndPhase)
    {
        KernelChoice restore;
        // The generator's sequence for a given seed is fixed by the C++ standard, so a failure
        // repeats with the same samples.
        std::mt19937 random(26115);
        const Source source(random);
        // Widths that take the eight-at-a-time kernels and those that do not.
        const uint32_t shapes[][2] = {{4, 4}, {8, 8}, {16, 4}, {4, 8}, {24, 3}};
        uint32_t n = 0;
        for (uint32_t filter = 0; filter < 4; ++filter)
            for (uint32_t subX = 0; subX < 16; ++subX)
                for (uint32_t subY = 0; subY < 16; ++subY)
                {
                    // The five shapes and the sixteen values of subY have no common factor, so
                    // each subY meets every shape as subX advances. The increment happens here, so
                    // the averaging choice on the next line already sees the raised n.
                    const uint32_t* shape = shapes[n++ % 5];
                    CheckConvolve(source, random, filter, subX, 16, subY, 16, shape[0], shape[1], (n & 2) != 0);
                }
    }

    TEST(Vp9InterPrediction, ConvolveWholeBlocksAndClamping)
    {
        KernelChoice restore;
        std::mt19937 random(4064);
        // Samples of only 0 and 255 drive the sharp filter past both ends.
        const Source extremes(random, true);
        // Drawn from the same generator after the extremes, so swapping the two declarations would
        // change the samples of both.
        const Source ordinary(random);
        const uint32_t shapes[][2] = {{64, 64}, {32, 16}, {8, 64}, {64, 1}, {4, 64}};
        // In order: a plain copy, filtering along rows only, along columns only, and along both.
        const uint32_t phaseList[][2] = {{0, 0}, {7, 0}, {0, 9}, {15, 1}};
        for (const Source* source : {&extremes, &ordinary})
            for (const auto& shape : shapes)
                for (uint32_t filter = 0; filter < 4; ++filter)
                    for (const auto& phases : phaseList)
                        for (bool average : {false, true})
                            CheckConvolve(*source, random, filter, phases[0], 16, phases[1], 16, shape[0], shape[1],
                                          average);
    }

    // The vector passes work in strips of 16, 8 and 4 columns and sum
    // their pairs of taps in 16 bits: every width they take, at every phase
    // of every filter along rows, along columns and both, on samples of only
    // 0 and 255 (the sums farthest from zero, past both ends of the clamp).
    TEST(Vp9InterPrediction, ConvolveEveryWidthAndPhaseAtTheSumsExtremes)
    {
        KernelChoice restore;
        std::mt19937 random(7312);
        const Source extremes(random, true);
        const uint32_t widths[] = {4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64};
        const uint32_t heights[] = {64, 1, 7, 16};
        uint32_t n = 0;
        // Phase 0 is left out of the loop below because it only copies. It still appears as the
        // other direction's phase in the calls that filter one way.
        for (uint32_t filter = 0; filter < 4; ++filter)
            for (uint32_t phase = 1; phase < 16; ++phase)
                for (const uint32_t w : widths)
                {
                    // Twelve widths are a multiple of four heights, so each width keeps one height
                    // throughout: 4 goes with 64, 8 with 1, 12 with 7, 16 with 16, and so on.
                    // Adding or removing a width changes these pairs.
                    const uint32_t h = heights[n++ % 4];
                    // Alternates from width to width, and stays the same for a given width at
                    // every phase because the number of widths is even. The third call below
                    // inverts it, so every width is run both averaged and not.
                    const bool average = (n & 1) != 0;
                    CheckConvolve(extremes, random, filter, phase, 16, 0, 16, w, h, average);
                    CheckConvolve(extremes, random, filter, 0, 16, phase, 16, w, h, average);
                    // 16 - phase stays within 1 to 15, so both passes really filter. Phase 1 is
                    // paired with 15, and 8 with itself.
                    CheckConvolve(extremes, random, filter, phase, 16, 16 - phase, 16, w, h, !average);
                }
    }

    TEST(Vp9InterPrediction, ConvolveScaledSteps)
    {
        KernelChoice restore;
        std::mt19937 random(1635);
        const Source source(random);
        // Steps of references up to twice the frame's size and down to a
        // sixteenth of it; the vertical-only and horizontal-only cases too.
        const uint32_t steps[][2] = {{32, 32}, {20, 24}, {17, 15}, {8, 8}, {1, 3}, {16, 24}, {24, 16}, {32, 16},
                                     {16, 32}, {5, 16}};
        // 64x64 at step 32 covers the largest source area; 12x8 and 8x5 add a width that isn't a
        // power of two and an odd height.
        const uint32_t sizes[][2] = {{64, 64}, {4, 4}, {12, 8}, {8, 5}};
        uint32_t n = 0;
        for (const auto& step : steps)
            for (uint32_t filter = 0; filter < 4; ++filter)
                for (uint32_t subX : {0u, 5u, 15u})
                    for (uint32_t subY : {0u, 11u})
                    {
                        const auto& size = sizes[n++ % 4];
                        // Steps are in sixteenths of a source sample per output sample: 32 skips
                        // every other sample, 16 is no scaling and 8 moves half a sample. The
                        // phase then changes from sample to sample, so one call uses several rows
                        // of the filter table.
                        CheckConvolve(source, random, filter, subX, step[0], subY, step[1], size[0], size[1],
                                      (n % 3) == 0);
                    }
    }

    // Runs body inside a task of a scheduler, as row tasks run.
    template <typename F>
    void InTask(F body)
    {
        // PredictInterPlane and PredictInterBlock take a yielder, which only a running task is
        // given. Waiting for the handle before returning keeps body and all it captures by
        // reference alive while the task uses them. An ASSERT that fails inside body returns from
        // body only.
        core::AsyncScheduler scheduler(1);
        auto handle = scheduler.EnqueueTask([&](core::AsyncYielder& yielder) { body(yielder); }, 1 << 18);
        handle.Wait();
    }

    core::RCPtr<DecodedPicture> NewPicture(uint32_t width, uint32_t height, std::mt19937& random)
    {
        // Rounds up to whole 8-sample units, then to whole 64-sample superblocks: a width of 37
        // gives 5 units and 1 superblock, so 64 columns.
        const uint32_t sbCols = (((width + 7) >> 3) + 7) >> 3;
        const uint32_t sbRows = (((height + 7) >> 3) + 7) >> 3;
        auto picture = core::MakeRCPtr<DecodedPicture>(int32_t(width), int32_t(height), sbCols * 64, sbRows * 64,
                                                       int32_t(sbRows), 8, true);
        // Fills the planes to their full allocated size, past the picture's own edge. A prediction
        // that read there instead of repeating the last real sample would pick up random values
        // and fail the comparison.
        for (auto& plane : picture->planes)
            for (uint64_t i = 0; i < plane.Count(); ++i)
                plane[i] = uint8_t(random());
        return picture;
    }

    // A frame job of width x height whose three references are ref.
    core::RCPtr<Job> NewJob(uint32_t width, uint32_t height, const core::RCPtr<DecodedPicture>& ref,
                            std::mt19937& random)
    {
        // No header is parsed in these tests, so the sizes and scales are set by hand. Each one
        // must agree with the picture and the references given.
        auto job = core::MakeRCPtr<Job>(nullptr);
        job->header.width = width;
        job->header.height = height;
        job->miCols = (width + 7) >> 3;
        job->miRows = (height + 7) >> 3;
        job->sb64Cols = (job->miCols + 7) >> 3;
        job->sb64Rows = (job->miRows + 7) >> 3;
        job->picture = NewPicture(width, height, random);
        for (uint32_t slot = 0; slot < 3; ++slot)
        {
            job->refs[slot] = ref;
            ReferenceScale& scale = job->refScales[slot];
            // A ratio with 14 fraction bits, reference over frame. A reference of 80 for a frame
            // of 40 gives 32768, and the step below becomes 32 sixteenths, two samples. The
            // frame's size must not be zero.
            scale.xScale = (uint32_t(ref->width) << 14) / width;
            scale.yScale = (uint32_t(ref->height) << 14) / height;
            scale.xStep = scale.xScale >> 10;
            scale.yStep = scale.yScale >> 10;
            // Set as soon as either direction differs from 1 << 14, so a reference that matches in
            // width only still counts as scaled.
            scale.scaled = scale.xScale != (1u << 14) || scale.yScale != (1u << 14);
        }
        return job;
    }

    // The vector clamping, scaling and block prediction processes for the
    // w x h rectangle at (x, y) of the plane inside the block at position.
    std::vector<uint8_t> ProcessRectangle(const Job& job, const BlockPosition& position, uint32_t plane,
                                          MotionVector mv, int filter, int x, int y, int w, int h)
    {
        // Always reads slot 0. Tests that predict from another reference put that picture into
        // slot 0 before calling.
        const DecodedPicture& ref = *job.refs[0];
        // The chroma planes are halved in both directions.
        const int sx = plane ? 1 : 0;
        const int sy = sx;
        const int miRow = int(position.miRow), miCol = int(position.miCol);
        const int bw = int(position.widthMi), bh = int(position.heightMi);
        const int miRows = int(job.miRows), miCols = int(job.miCols);
        // The distances to the frame's edges are in sixteenths of a sample of this plane. A block
        // at miRow 2 gives -256 in luma, sixteen samples. The bottom and right distances turn
        // negative when the block hangs over the frame's edge.
        const int mbToTopEdge = -((miRow * 8) * 16) >> sy;
        const int mbToBottomEdge = (((miRows - bh - miRow) * 8) * 16) >> sy;
        const int mbToLeftEdge = -((miCol * 8) * 16) >> sx;
        const int mbToRightEdge = (((miCols - bw - miCol) * 8) * 16) >> sx;
        // How far past the edge a vector may point: the block's own size plus 4 samples. An
        // 8-sample width gives (4 + 8) << 4 = 192 to the left and 176, one sample less, to the
        // right.
        const int spelLeft = (4 + ((bw * 8) >> sx)) << 4;
        const int spelRight = spelLeft - 16;
        const int spelTop = (4 + ((bh * 8) >> sy)) << 4;
        const int spelBottom = spelTop - 16;
        // Vectors are in eighths of a luma sample, so doubling gives sixteenths. For chroma the
        // shift takes the doubling back, because the same number then counts sixteenths of a
        // sample twice as wide. Clamping comes before scaling, so the limits are in the frame's
        // units and not the reference's.
        const int64_t clampedRow = std::clamp((2 * mv.row) >> sy, mbToTopEdge - spelTop, mbToBottomEdge + spelBottom);
        const int64_t clampedCol = std::clamp((2 * mv.col) >> sx, mbToLeftEdge - spelLeft, mbToRightEdge + spelRight);
        const int64_t xScale = (int64_t(ref.width) << 14) / job.header.width;
        const int64_t yScale = (int64_t(ref.height) << 14) / job.header.height;
        const int64_t px = ((miCol * 8) >> sx) + x;
        const int64_t py = ((miRow * 8) >> sy) + y;
        // The scaled position is cut to a whole sample here, and its fraction is worked out
        // separately below.
        const int64_t baseX = (px * xScale) >> 14;
        const int64_t baseY = (py * yScale) >> 14;
        const int64_t lumaX = plane > 0 ? px << sx : px;
        const int64_t lumaY = plane > 0 ? py << sy : py;
        // Chroma takes its fraction from the luma position, so it can differ from its own scaled
        // position. With a frame 61 wide and a reference of 100, xScale is 26859. Chroma column 8
        // gives base 13, and luma column 16 gives 419 & 15 = 3, so the block starts at 211
        // sixteenths. Luma column 8 gives 209, which is 13 and 1 sixteenth.
        const int64_t fracX = ((16 * lumaX * xScale) >> 14) & 15;
        const int64_t fracY = ((16 * lumaY * yScale) >> 14) & 15;
        const int64_t dX = ((clampedCol * xScale) >> 14) + fracX;
        const int64_t dY = ((clampedRow * yScale) >> 14) + fracY;
        // The step loses its own fraction: 70 over 64 is 17.5 sixteenths and becomes 17. Samples
        // far into a block therefore drift from their exact scaled position, and the prediction
        // must drift the same way.
        const int xStep = int((16 * xScale) >> 14);
        const int yStep = int((16 * yScale) >> 14);
        // The last real sample of the reference, not of its allocated plane. An odd luma width
        // rounds up for chroma: 37 gives 19 columns, the last being 18.
        const int lastX = ((ref.width + sx) >> sx) - 1;
        const int lastY = ((ref.height + sy) >> sy) - 1;
        const uint8_t* samples = ref.planes[plane].Data();
        const int64_t stride = int64_t(ref.strides[plane]);
        const auto at = [&](int row, int col) { return int(samples[row * stride + col]); };
        return ProcessBlock(at, lastX, lastY, filter, (baseX << 4) + dX, (baseY << 4) + dY, xStep, yStep, w, h);
    }

    // A copy of the picture's samples, needed because prediction writes in place. It supplies both
    // the old values that averaging uses and the proof that nothing outside the rectangle changed.
    struct PlaneSnapshot
    {
        std::vector<uint8_t> samples[3];
        explicit PlaneSnapshot(const DecodedPicture& picture)
        {
            for (uint32_t p = 0; p < 3; ++p)
                samples[p].assign(picture.planes[p].Data(), picture.planes[p].Data() + picture.planes[p].Count());
        }
    };

    // Predicts random rectangles of blocks of every kind from a reference of
    // refWidth x refHeight into a frame of width x height, each checked
    // against the processes (every sample of the planes: the rectangle as
    // computed, averaged where asked, nothing else changed).
    void CheckRectangles(uint32_t width, uint32_t height, uint32_t refWidth, uint32_t refHeight, uint32_t seed)
    {
        std::mt19937 random(seed);
        const auto ref = NewPicture(refWidth, refHeight, random);
        const auto job = NewJob(width, height, ref, random);
        const uint8_t sizes[] = {0, 3, 6, 9, 12, 5, 4, 11};
        // Both tables are indexed by block size and count 8-sample units: size 6 is 2 by 2, size 5
        // is 2 by 1 and size 11 is 8 by 4.
        const uint32_t widthMiOf[13] = {1, 1, 1, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8};
        const uint32_t heightMiOf[13] = {1, 1, 1, 1, 2, 1, 2, 4, 2, 4, 8, 4, 8};
        InTask([&](core::AsyncYielder& yielder) {
            Job::Tile tile;
            for (uint32_t n = 0; n < 160; ++n)
            {
                const uint8_t blockSize = sizes[n % 8];
                const uint32_t widthMi = widthMiOf[blockSize];
                const uint32_t heightMi = heightMiOf[blockSize];
                // Blocks start on their own grid inside the frame.
                const uint32_t miRow = uint32_t(random() % job->miRows) / heightMi * heightMi;
                // Rounding down to a multiple of the block's width keeps the start inside the
                // frame, but the block may still hang over the edge. With 17 units across, an
                // 8-unit block can start at 16 and cover 16 to 23.
                const uint32_t miCol = uint32_t(random() % job->miCols) / widthMi * widthMi;
                const BlockPosition position = Locate(*job, miRow, miCol, widthMi, heightMi);
                // Vectors near zero, across the edges and far beyond them.
                const int range = n % 3 == 0 ? 16 : n % 3 == 1 ? 200 : 1600;
                // In eighths of a sample these ranges are up to 2, 25 and 200 samples either way.
                // The draw is converted to int before range is subtracted, as unsigned arithmetic
                // would wrap. Braces fix the order of the draws, row first.
                const MotionVector mv = {int16_t(int(random() % (2 * range + 1)) - range),
                                         int16_t(int(random() % (2 * range + 1)) - range)};
                const uint32_t filter = random() % 4;
                const bool average = (n & 4) != 0;
                const uint32_t plane = n % 3;
                const uint32_t ss = plane ? 1 : 0;
                uint32_t bw = (widthMi * 8) >> ss, bh = (heightMi * 8) >> ss, x = 0, y = 0, w = bw, h = bh;
                // Sizes below 3 are split into 4x4 luma rectangles, so one of the block's four
                // quarters is picked at random. In chroma the whole block is only 4x4, so x and y
                // stay 0.
                if (blockSize < 3)
                {
                    bw = bh = 8 >> ss;
                    w = h = 4;
                    if (plane == 0)
                    {
                        x = 4 * (random() % 2);
                        y = 4 * (random() % 2);
                    }
                }
                const std::vector<uint8_t> pred =
                    ProcessRectangle(*job, position, plane, mv, int(filter), int(x), int(y), int(w), int(h));
                // Taken anew for each case, because all cases write to the same picture and the
                // earlier predictions remain in it.
                const PlaneSnapshot before(*job->picture);
                job->PredictInterPlane(yielder, tile, position, 0, average, plane, filter, bw, bh, x, y, w, h, mv);
                const DecodedPicture& picture = *job->picture;
                const int64_t stride = int64_t(picture.strides[plane]);
                const int64_t x0 = ((miCol * 8) >> ss) + x, y0 = ((miRow * 8) >> ss) + y;
                for (uint64_t i = 0; i < picture.planes[plane].Count(); ++i)
                {
                    // Row and column relative to the rectangle, negative above and to the left of
                    // it.
                    const int64_t r = int64_t(i) / stride - y0, c = int64_t(i) % stride - x0;
                    const uint8_t old = before.samples[plane][i];
                    int want = old;
                    if (r >= 0 && r < int64_t(h) && c >= 0 && c < int64_t(w))
                    {
                        const int v = pred[size_t(r * w + c)];
                        want = average ? (v + old + 1) >> 1 : v;
                    }
                    if (picture.planes[plane][i] != want)
                    {
                        ADD_FAILURE() << "frame " << width << "x" << height << " reference " << refWidth << "x"
                                      << refHeight << " case " << n << " block size " << int(blockSize) << " at ("
                                      << miRow << ", " << miCol << ") plane " << plane << " vector (" << mv.row
                                      << ", " << mv.col << ") filter " << filter << " sample (" << r << ", " << c
                                      << "): " << int(picture.planes[plane][i]) << " instead of " << want;
                        // Leaves the task body and so drops the remaining cases, since they would
                        // start from a picture already known to be wrong.
                        return;
                    }
                }
            }
        });
    }

    TEST(Vp9InterPrediction, RectanglesFromReferencesOfTheSameSize)
    {
        KernelChoice restore;
        for (bool vector : {true, false})
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            // 8-aligned and not, one superblock and several.
            CheckRectangles(64, 64, 64, 64, 1);
            // The planes are 64x64, so columns from 37 and rows from 21 hold random samples that
            // must never be read as reference.
            CheckRectangles(37, 21, 37, 21, 2);
            CheckRectangles(136, 72, 136, 72, 3);
            // With one sample per plane every read clamps to it, whatever the vector, filter or
            // phase.
            CheckRectangles(1, 1, 1, 1, 4);
        }
    }

    TEST(Vp9InterPrediction, RectanglesFromScaledReferences)
    {
        KernelChoice restore;
        for (bool vector : {true, false})
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            // Twice the size, a little larger, smaller, much smaller, uneven.
            CheckRectangles(40, 24, 80, 48, 11);
            // Steps of 18 and 17 sixteenths.
            CheckRectangles(64, 64, 72, 70, 12);
            CheckRectangles(72, 40, 40, 30, 13);
            // A twelfth of the width gives a scale of 1365 and a step of 1, so sixteen output
            // samples advance by a single reference sample.
            CheckRectangles(96, 80, 8, 6, 14);
            // Enlarged in one direction and reduced in the other, with steps of 26 and 8, so a
            // mix-up of the two axes shows.
            CheckRectangles(61, 33, 100, 17, 15);
        }
    }

    TEST(Vp9InterPrediction, VectorFarAboveAScaledReferenceReadsItsTopRow)
    {
        std::mt19937 random(100);
        const auto ref = NewPicture(80, 80, random);
        // Row 0 of the reference is all 77; the rest random.
        std::fill(ref->planes[0].Data(), ref->planes[0].Data() + ref->strides[0], uint8_t(77));
        const auto job = NewJob(64, 64, ref, random);
        InTask([&](core::AsyncYielder& yielder) {
            Job::Tile tile;
            // 100 pixels above the frame from the block at row 16.
            const BlockPosition position = Locate(*job, 2, 2, 2, 2);
            // The vector asks for 116 samples up and is clamped to 36, the 16 to the frame's edge
            // plus 16 + 4. Scaled by 80 / 64 that is 45, from a base row of 20, so the block
            // starts at row -25. Its last row lies at -7, and the taps reach -3 at most. Every row
            // read is thus above the picture and repeats row 0.
            const MotionVector mv = {int16_t(-(100 + 16) * 8), 12};
            for (uint32_t filter = 0; filter < 4; ++filter)
            {
                job->PredictInterPlane(yielder, tile, position, 1, false, 0, filter, 16, 16, 0, 0, 16, 16, mv);
                const int64_t stride = int64_t(job->picture->strides[0]);
                // Row 0 is flat and the weights sum to 128, so the result is exactly 77 for every
                // filter, even with the horizontal phase in the vector.
                for (int r = 0; r < 16; ++r)
                    for (int c = 0; c < 16; ++c)
                        ASSERT_EQ(job->picture->planes[0][(16 + r) * stride + 16 + c], 77) << filter;
            }
        });
    }

    // Finished tasks that declare 1, 2, ... rows of a picture: WaitForFrame
    // then answers exactly the rows it was asked for.
    void DeclareRows(core::AsyncScheduler& scheduler, DecodedPicture& picture)
    {
        for (int32_t row = 1; row <= picture.rowCount; ++row)
        {
            auto task = scheduler.EnqueueTask([](core::AsyncYielder&) {});
            // The task has ended before it is registered, so a prediction that later waits for
            // these rows has nothing left to wait for.
            task.Wait();
            picture.AddTask(task, uint32_t(row));
        }
    }

    TEST(Vp9InterPrediction, WaitsForTheReferenceRowsItReads)
    {
        std::mt19937 random(7);
        // 256 rows make four superblock rows, the highest count a step below can expect.
        const auto ref = NewPicture(64, 256, random);
        const auto job = NewJob(64, 256, ref, random);
        core::AsyncScheduler scheduler(1);
        DeclareRows(scheduler, *ref);
        struct Step
        {
            uint32_t miRow;
            MotionVector mv;
            uint32_t plane;
            // The rows the tile knows finished afterwards.
            uint32_t rowsReady;
        };
        const Step steps[] = {
            // Rows 0 to 7 and 8 more: superblock row 0.
            {0, {0, 0}, 0, 1},
            // Rows 48 to 55 (+1) and 8 more reach row 64: two rows.
            {6, {0, 0}, 0, 2},
            // Needing fewer rows asks nothing.
            {0, {0, 0}, 0, 2},
            // Two and a quarter samples down, filtered: rows up to 62, + 8 = 70.
            {6, {2 * 8 + 2, 0}, 0, 2},
            // Chroma rows 56 to 59 (+1), + 8 = 68: the third 32-row superblock row.
            {14, {0, 4}, 1, 3},
            // Far below the reference: everything up to its last row.
            {30, {8000, 0}, 0, 4},
        };
        // Written inside the task and read only after handle.Wait(). It stays false if nothing is
        // thrown or if the message is a different one.
        bool failedAfterwards = false;
        auto handle = scheduler.EnqueueTask(
            [&](core::AsyncYielder& yielder) {
                // One tile serves all the steps, so its counts carry over and the order of the
                // steps matters. The third step needs one row but still expects the 2 left by the
                // second.
                Job::Tile tile;
                for (const Step& step : steps)
                {
                    const BlockPosition position = Locate(*job, step.miRow, 0, 1, 1);
                    job->PredictInterPlane(yielder, tile, position, 2, false, step.plane, 0, 8 >> step.plane,
                                           8 >> step.plane, 0, 0, 8 >> step.plane, 8 >> step.plane, step.mv);
                    EXPECT_EQ(tile.refRowsReady[2], step.rowsReady) << step.miRow;
                    // Only slot 2 is predicted from, and the counts are kept per slot, although
                    // all three slots hold the same picture.
                    EXPECT_EQ(tile.refRowsReady[0], 0u);
                }
                // A failed reference fails the prediction that waits for it,
                // but not one the tile already knows finished.
                __atomic_store_n(&ref->failed, uint8_t(1), __ATOMIC_RELEASE);
                const BlockPosition position = Locate(*job, 0, 0, 1, 1);
                // Slot 2 is already known to have all 4 rows, so the failure isn't noticed. The
                // call stands outside the try block because it must not throw.
                job->PredictInterPlane(yielder, tile, position, 2, false, 0, 0, 8, 8, 0, 0, 8, 8, {0, 0});
                try
                {
                    // Slot 1 holds the same failed picture, but this tile has no finished rows
                    // recorded for it. It has to ask, and so meets the failure.
                    job->PredictInterPlane(yielder, tile, position, 1, false, 0, 0, 8, 8, 0, 0, 8, 8, {0, 0});
                }
                catch (const vyr::video::VideoException& e)
                {
                    failedAfterwards =
                        e.Message() == core::StringView("a frame this one depends on could not be decoded");
                }
            },
            1 << 18);
        handle.Wait();
        EXPECT_TRUE(failedAfterwards);
    }

    TEST(Vp9InterPrediction, CompoundBlocksAverageTheirTwoPredictions)
    {
        std::mt19937 random(55);
        const auto last = NewPicture(32, 32, random);
        const auto golden = NewPicture(32, 32, random);
        const auto job = NewJob(32, 32, last, random);
        // The scales set by NewJob still hold, because this reference has the same size as the
        // first.
        job->refs[1] = golden;
        InTask([&](core::AsyncYielder& yielder) {
            Job::Tile tile;
            BlockInfo info = {};
            info.blockSize = 6;
            // Reference frames 1 and 2 stand for slots 0 and 1, which is why the expected values
            // below take the first vector with last and the second with golden.
            info.refFrame[0] = 1;
            info.refFrame[1] = 2;
            info.interpFilter = 1;
            info.mv[0] = {3, -5};
            info.mv[1] = {-9, 14};
            const BlockPosition position = Locate(*job, 1, 1, 2, 2);
            // Must run before the loop below, which swaps the picture in slot 0 to compute the
            // expected values.
            job->PredictInterBlock(yielder, tile, info, position);
            for (uint32_t plane = 0; plane < 3; ++plane)
            {
                const uint32_t size = plane ? 8 : 16;
                // Needed for each plane, as the previous round leaves golden in slot 0.
                job->refs[0] = last;
                const auto first = ProcessRectangle(*job, position, plane, info.mv[0], 1, 0, 0, int(size), int(size));
                job->refs[0] = golden;
                const auto second =
                    ProcessRectangle(*job, position, plane, info.mv[1], 1, 0, 0, int(size), int(size));
                const int64_t stride = int64_t(job->picture->strides[plane]);
                // The block starts at unit (1, 1), which is row 8 and column 8 in luma and 4 and 4
                // in chroma. Multiplying stride + 1 moves down and right by the same amount.
                const uint8_t* dst = job->picture->planes[plane].Data() + (8 >> (plane ? 1 : 0)) * (stride + 1);
                for (uint32_t r = 0; r < size; ++r)
                    for (uint32_t c = 0; c < size; ++c)
                        ASSERT_EQ(dst[r * stride + c], (first[r * size + c] + second[r * size + c] + 1) >> 1)
                            << plane << " " << r << " " << c;
            }
        });
    }

    TEST(Vp9InterPrediction, SmallBlocksPredictFourLumaRectanglesAndOneChroma)
    {
        std::mt19937 random(56);
        const auto last = NewPicture(24, 24, random);
        const auto job = NewJob(24, 24, last, random);
        const auto golden = NewPicture(24, 24, random);
        job->refs[1] = golden;
        BlockInfo info = {};
        info.blockSize = 0;
        info.refFrame[0] = 1;
        info.interpFilter = 2;
        // In raster order: bit 0 of the index picks the right column and bit 1 the lower row.
        const MotionVector vectors[4] = {{-3, 5}, {-1, 7}, {0, -20}, {-2, 1}};
        for (uint32_t k = 0; k < 4; ++k)
            info.subMvs[k][0] = vectors[k];
        // Sums -6 and -7: (-6 - 2) / 4 = -2 and (-7 - 2) / 4 = -2; 5 + 7 - 20 + 1 = -7.
        const MotionVector chroma = AverageChromaVector(info, 0);
        EXPECT_EQ(chroma.row, -2);
        EXPECT_EQ(chroma.col, -2);
        // Changing this one vector turns both sums positive, so rounding away from zero is checked
        // on the other side too. The new value stays in place for the predictions below.
        info.subMvs[2][0] = {8, 20};
        // Sums 2 and 33: (2 + 2) / 4 = 1, (33 + 2) / 4 = 8.
        EXPECT_EQ(AverageChromaVector(info, 0).row, 1);
        EXPECT_EQ(AverageChromaVector(info, 0).col, 8);
        // These sum to -8 and 3, so the second chroma vector is (-8 - 2) / 4 = -2 and (3 + 2) / 4
        // = 1, with the division cutting towards zero.
        const MotionVector secondVectors[4] = {{6, -2}, {-11, 3}, {1, 9}, {-4, -7}};
        for (uint32_t k = 0; k < 4; ++k)
            info.subMvs[k][1] = secondVectors[k];
        // With a second reference each of the four luma rectangles and the
        // two chroma ones is predicted from both, twelve in all, and averaged.
        for (const bool compound : {false, true})
        {
            // With -1 as the second reference the block is expected to be predicted from the first
            // alone, though the second vectors are still filled in.
            info.refFrame[1] = compound ? 2 : -1;
            InTask([&](core::AsyncYielder& yielder) {
                Job::Tile tile;
                const BlockPosition position = Locate(*job, 1, 2, 1, 1);
                job->PredictInterBlock(yielder, tile, info, position);
                // The 4x4 rectangle k of the luma plane or the chroma one.
                const auto expected = [&](uint32_t plane, uint32_t k) {
                    std::vector<int> samples(16);
                    for (uint32_t r = 0; r < (compound ? 2u : 1u); ++r)
                    {
                        // ProcessRectangle reads slot 0 only, so each reference takes its turn
                        // there. The block itself has been predicted by then.
                        job->refs[0] = r ? golden : last;
                        const MotionVector mv = plane ? AverageChromaVector(info, r) : info.subMvs[k][r];
                        // Chroma has a single rectangle at the block's corner, predicted with the
                        // averaged vector, so k plays no part in it.
                        const int x = plane ? 0 : int(4 * (k & 1)), y = plane ? 0 : int(4 * (k >> 1));
                        const auto pred = ProcessRectangle(*job, position, plane, mv, 2, x, y, 4, 4);
                        for (uint32_t i = 0; i < 16; ++i)
                            samples[i] = r ? (samples[i] + pred[i] + 1) >> 1 : pred[i];
                    }
                    // Puts the first reference back, so that the job again holds the pictures the
                    // block was predicted from.
                    job->refs[0] = last;
                    return samples;
                };
                for (uint32_t k = 0; k < 4; ++k)
                {
                    const auto want = expected(0, k);
                    const int64_t stride = int64_t(job->picture->strides[0]);
                    // The block at unit (1, 2) starts at luma row 8 and column 16, and rectangle k
                    // lies 0 or 4 samples further each way.
                    const uint8_t* dst =
                        job->picture->planes[0].Data() + (8 + 4 * (k >> 1)) * stride + 16 + 4 * (k & 1);
                    for (uint32_t i = 0; i < 16; ++i)
                        ASSERT_EQ(dst[(i / 4) * stride + i % 4], want[i]) << compound << " " << k << " " << i;
                }
                for (uint32_t plane = 1; plane < 3; ++plane)
                {
                    const auto want = expected(plane, 0);
                    const int64_t stride = int64_t(job->picture->strides[plane]);
                    // Half the luma position in each direction: row 4, column 8.
                    const uint8_t* dst = job->picture->planes[plane].Data() + 4 * stride + 8;
                    for (uint32_t i = 0; i < 16; ++i)
                        ASSERT_EQ(dst[(i / 4) * stride + i % 4], want[i]) << compound << " " << plane << " " << i;
                }
            });
        }
    }
}
}
