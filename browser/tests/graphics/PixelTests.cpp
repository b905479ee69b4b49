/*
 * Checks row compositing, run filling, gradient interpolation and box blur on small buffers in
 * memory. Two kinds of check carry it: results worked out by hand, and whole rows or strips
 * compared with the same work done in smaller pieces, which must agree exactly. The inputs come
 * from fixed formulas, so a failure repeats on the next run. Compositing and run filling take
 * colours already multiplied by alpha, while the gradient takes premultiplied ends and gives back
 * plain colours.
 */
#include "browser/graphics/Blend.h"
#include "browser/graphics/BoxBlur.h"
#include "browser/graphics/Composite.h"
#include "browser/graphics/GradientSegment.h"

#include <gtest/gtest.h>

#include <vector>

namespace pixel_tests
{
using namespace browser::graphics;

namespace
{
    uint32_t Px(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return PackColour(r, g, b, a); }

    // The seed alone fixes the pixels, since the state steps by an unsigned multiply and add that
    // may wrap. Transparent, partly covered and opaque pixels end up side by side, so a shortcut
    // for one kind is tested next to the others.
    std::vector<uint32_t> MixedPremultiplied(uint64_t count, uint32_t seed, bool manyOpaque)
    {
        std::vector<uint32_t> out(count);
        uint32_t state = seed * 747796405u + 2891336453u;
        for (auto& p : out)
        {
            state = state * 1664525u + 1013904223u;
            const uint32_t pick = (state >> 28) % 4;
            // Pick 0 gives alpha 0 and pick 1 gives 255; the other two take a pseudo-random byte,
            // or 255 when manyOpaque is set. Transparent pixels therefore remain in both modes.
            const uint32_t a = pick == 0 ? 0 : (pick == 1 || manyOpaque) ? 255 : (state >> 8) & 255;
            // Scaling by a / 255 keeps each colour no greater than its alpha, as premultiplied
            // pixels need: a raw 200 with alpha 51 becomes 40.
            p = Px(((state >> 2) & 255) * a / 255, ((state >> 12) & 255) * a / 255, ((state >> 17) & 255) * a / 255, a);
        }
        return out;
    }
}

TEST(CompositeTests, RowsMatchCompositingPixelByPixel)
{
    for (float opacity : {1.0f, 0.999f, 0.5f, 0.0f})
    {
        // Lengths 1 to 17 fall on both sides of 4, 8 and 16, so whole groups and leftovers are
        // both met.
        for (uint64_t count = 1; count <= 17; ++count)
        {
            for (bool manyOpaque : {false, true})
            {
                const auto start = MixedPremultiplied(count, uint32_t(count), false);
                const auto source = MixedPremultiplied(count, uint32_t(count) + 99, manyOpaque);
                auto row = start;
                CompositePremultipliedRow(row.data(), source.data(), count, opacity);
                auto single = start;
                for (uint64_t i = 0; i < count; ++i)
                    CompositePremultipliedRow(&single[i], &source[i], 1, opacity);
                EXPECT_EQ(row, single) << "opacity " << opacity << " count " << count;
            }
        }
    }
}

TEST(CompositeTests, KnownPixels)
{
    // Opacity 1 and an opaque source copy the source bytes, whatever lies below.
    std::vector<uint32_t> opaque = {Px(1, 2, 3, 255), Px(200, 100, 50, 255), Px(0, 0, 0, 255), Px(255, 255, 255, 255), Px(9, 8, 7, 255)};
    std::vector<uint32_t> row = {Px(50, 50, 50, 255), 0, Px(10, 0, 0, 10), Px(1, 1, 1, 1), Px(255, 0, 255, 255)};
    CompositePremultipliedRow(row.data(), opaque.data(), row.size(), 1.0f);
    EXPECT_EQ(row, opaque);

    uint32_t pixel = Px(0, 0, 0, 255);
    const uint32_t source = Px(200, 100, 50, 255);
    CompositePremultipliedRow(&pixel, &source, 1, 0.5f);
    // Over black at half opacity red is 200 * 0.5 = 100, and alpha is 127.5 + 127.5 = 255.
    EXPECT_EQ(pixel, Px(100, 50, 25, 255));

    // An empty source pixel never changes the destination.
    std::vector<uint32_t> empty(6, 0);
    std::vector<uint32_t> below = {Px(1, 2, 3, 4), Px(5, 6, 7, 8), Px(9, 9, 9, 9), 0, Px(255, 0, 0, 255), Px(0, 0, 0, 0)};
    for (float opacity : {1.0f, 0.3f})
    {
        auto copy = below;
        CompositePremultipliedRow(copy.data(), empty.data(), copy.size(), opacity);
        EXPECT_EQ(copy, below);
    }
}

TEST(CompositeTests, PremultipliedRunColour)
{
    std::vector<uint32_t> run(3, Px(255, 255, 255, 255));
    // The colours are premultiplied on a 0 to 255 scale and alpha runs from 0 to 1. Over white,
    // red is 127.5 + 255 * 0.5 = 255, while green and blue are 127.5, which rounds up to 128.
    FillRunPremultiplied(run.data(), run.size(), 127.5f, 0, 0, 0.5f);
    EXPECT_EQ(run, std::vector<uint32_t>(3, Px(255, 128, 128, 255)));
    FillRunPremultiplied(run.data(), run.size(), 10.4f, 20.6f, 30.0f, 1.0f);
    EXPECT_EQ(run, std::vector<uint32_t>(3, Px(10, 21, 30, 255)));

    // Runs of any length give the pixels of one pixel at a time.
    for (uint64_t count = 1; count <= 9; ++count)
    {
        for (float alpha : {0.1f, 0.5f, 0.77f, 1.0f})
        {
            const auto start = MixedPremultiplied(count, uint32_t(count * 3), false);
            auto whole = start;
            FillRunPremultiplied(whole.data(), count, 200 * alpha, 13.3f * alpha, 255 * alpha, alpha);
            auto single = start;
            for (auto& p : single)
                FillRunPremultiplied(&p, 1, 200 * alpha, 13.3f * alpha, 255 * alpha, alpha);
            EXPECT_EQ(whole, single) << count << " " << alpha;
        }
    }
}

namespace
{
    // Takes two plain colours (0 to 255) with alphas (0 to 1) and stores them premultiplied. Each
    // slope is the whole change from the first end to the second, so halfway along the value is
    // start + slope * 0.5.
    GradientSegment Segment(float r0, float g0, float b0, float a0, float r1, float g1, float b1, float a1)
    {
        GradientSegment s;
        s.red = r0 * a0;
        s.green = g0 * a0;
        s.blue = b0 * a0;
        s.alpha = a0;
        s.redSlope = r1 * a1 - s.red;
        s.greenSlope = g1 * a1 - s.green;
        s.blueSlope = b1 * a1 - s.blue;
        s.alphaSlope = a1 - a0;
        return s;
    }
}

TEST(GradientSegmentTests, KnownColours)
{
    PackedColour out[1];
    const float middle[1] = {0.5f};
    Segment(255, 0, 0, 1, 0, 0, 255, 1).InterpolateRow(0, 1, middle, 1, out);
    EXPECT_EQ(out[0], Px(128, 0, 128, 255));
    // Premultiplied interpolation: white fading out stays white.
    Segment(255, 255, 255, 1, 255, 255, 255, 0).InterpolateRow(0, 1, middle, 1, out);
    // Halfway, the premultiplied white is 127.5 with alpha 0.5; dividing the alpha out again gives
    // 255, so the output is not premultiplied.
    EXPECT_EQ(out[0], Px(255, 255, 255, 128));
    const float end[1] = {1.0f};
    Segment(255, 255, 255, 1, 255, 255, 255, 0).InterpolateRow(0, 1, end, 1, out);
    // With alpha 0 there is nothing to divide by, and the whole pixel must be 0.
    EXPECT_EQ(out[0], 0u);
    // A position past the end takes the end colour; carried on along the slope, alpha would be 1 -
    // 3 = -2.
    const float beyond[1] = {3.0f};
    Segment(255, 255, 255, 1, 255, 255, 255, 0).InterpolateRow(0, 1, beyond, 1, out);
    EXPECT_EQ(out[0], 0u);
}

TEST(GradientSegmentTests, EveryRoutineGivesTheSameColours)
{
    const GradientSegment segments[] = {
        Segment(255, 0, 0, 1, 0, 0, 255, 1),
        Segment(10, 200, 30, 0.25f, 250, 5, 99, 0.9f),
        Segment(0, 0, 0, 0, 255, 255, 255, 1),
    };
    for (const GradientSegment& s : segments)
    {
        for (uint64_t count = 1; count <= 12; ++count)
        {
            // Positions climb from 0.2, but each fifth one steps back by 0.3, so they are not
            // sorted and index 4 (about 0.13) lies below the 0.2 passed as the first argument.
            std::vector<float> positions(count);
            for (uint64_t i = 0; i < count; ++i)
                positions[i] = 0.2f + 0.7f * float(i) / 12.0f - (i % 5 == 4 ? 0.3f : 0.0f);
            std::vector<PackedColour> reference(count);
            for (uint64_t i = 0; i < count; ++i)
                s.InterpolateRow(0.2f, 0.6f, &positions[i], 1, &reference[i]);
            std::vector<PackedColour> all(count);
            s.InterpolateRow(0.2f, 0.6f, positions.data(), count, all.data());
            EXPECT_EQ(all, reference);
            std::vector<PackedColour> four(count);
            // This routine does whole groups of four and returns how many pixels it did: 8 for a
            // count of 11. Only that part can be compared.
            const uint64_t done4 = s.InterpolateRow4(0.2f, 0.6f, positions.data(), count, four.data());
            EXPECT_EQ(done4, count & ~3ull);
            EXPECT_TRUE(std::equal(four.begin(), four.begin() + done4, reference.begin()));
            if (HasWidePixelPaths())
            {
                std::vector<PackedColour> eight(count);
                const uint64_t done8 = s.InterpolateRow8(0.2f, 0.6f, positions.data(), count, eight.data());
                EXPECT_EQ(done8, count & ~7ull);
                EXPECT_TRUE(std::equal(eight.begin(), eight.begin() + done8, reference.begin()));
            }
        }
    }
}

namespace
{
    // Four bytes per pixel, rows without gaps, then eight zero bytes after the last pixel. Code
    // that fills the pixels must stop short of those eight.
    struct BlurImage
    {
        int32_t width;
        int32_t height;
        std::vector<uint8_t> bytes;

        BlurImage(int32_t w, int32_t h) : width(w), height(h), bytes(size_t(w) * size_t(h) * 4 + 8, 0) {}
        uint8_t* At(int32_t x, int32_t y) { return bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
        void Blur(int32_t d, BoxBlurScratch& scratch) { BoxBlur(bytes.data(), uint64_t(width) * 4, width, height, d, scratch); }
    };
}

TEST(BoxBlurTests, OnePixelSpreadsSymmetrically)
{
    struct Case
    {
        int32_t d;
        std::vector<uint8_t> line;
    };
    // The values for 3 are those of three passes of a box three wide, with weights 1 3 6 7 6 3 1
    // over 27 in each direction. At the centre that is 255 * 7 * 7 / 729 = 17.1, and one column
    // away 255 * 6 * 7 / 729 = 14.7.
    const Case cases[] = {
        {3, {2, 7, 15, 17, 15, 7, 2}},
        // Even sizes: two offset boxes balance, the result stays centred.
        {4, {3, 6, 7, 8, 7, 6, 3}},
    };
    BoxBlurScratch scratch;
    for (const Case& c : cases)
    {
        BlurImage image(21, 21);
        for (int k = 0; k < 4; ++k)
            image.At(10, 10)[k] = 255;
        image.Blur(c.d, scratch);
        for (int i = 0; i < 7; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_EQ(image.At(7 + i, 10)[k], c.line[size_t(i)]) << "d " << c.d << " column " << 7 + i;
                EXPECT_EQ(image.At(10, 7 + i)[k], c.line[size_t(i)]) << "d " << c.d << " row " << 7 + i;
            }
        }
        EXPECT_EQ(image.At(3, 10)[0], 0);
        EXPECT_EQ(image.At(10, 17)[3], 0);
    }
}

TEST(BoxBlurTests, EdgesFadeAgainstTransparentOutside)
{
    // 40 pixels wide: more than one 8-pixel strip, and a narrower last strip.
    BlurImage image(43, 12);
    std::fill(image.bytes.begin(), image.bytes.end() - 8, uint8_t(255));
    BoxBlurScratch scratch;
    image.Blur(3, scratch);
    // Each pass takes pixels outside the image as 0. At the edge a row of ones becomes 2/3, then
    // 5/9, then 13/27, and 255 * 13/27 = 122.8. The next two pixels end at 22/27 and 26/27.
    const uint8_t edge[3] = {123, 208, 246};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(image.At(i, 6)[0], edge[i]);
        EXPECT_EQ(image.At(42 - i, 6)[1], edge[i]);
        EXPECT_EQ(image.At(20, i)[2], edge[i]);
        EXPECT_EQ(image.At(20, 11 - i)[3], edge[i]);
    }
    for (int y = 3; y < 9; ++y)
        for (int x = 3; x < 40; ++x)
            ASSERT_EQ(image.At(x, y)[0], 255) << x << "," << y;
}

TEST(BoxBlurTests, SizeOneAndEmptyRectangles)
{
    BlurImage image(9, 5);
    for (size_t i = 0; i < image.bytes.size() - 8; ++i)
        image.bytes[i] = uint8_t(i * 37);
    const auto before = image.bytes;
    BoxBlurScratch scratch;
    image.Blur(1, scratch);
    EXPECT_EQ(image.bytes, before);

    // A width of zero leaves the pixels alone but still sizes the scratch buffers from the five
    // rows.
    BoxBlur(image.bytes.data(), 36, 0, 5, 3, scratch);
    EXPECT_EQ(image.bytes, before);
    EXPECT_EQ(scratch.columns.Count(), 5u * 64);
    EXPECT_EQ(scratch.image.Count(), 0u);
}

TEST(BoxBlurTests, FullStripsMatchNarrowStrips)
{
    // A full 32-float strip (vector sums where the processor allows) against
    // the same columns four floats at a time.
    const int64_t rows = 23;
    std::vector<float> input(size_t(rows) * 40);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float((i * 7919) % 256) * (i % 3 == 0 ? 1.0f : 0.37f);
    // The first two pairs are the uneven windows of an even box size, one the mirror of the other.
    // With 30 the window is larger than the 23 rows and runs past both ends at once.
    for (const auto& radii : {std::pair<int64_t, int64_t>{2, 1}, {1, 2}, {3, 3}, {30, 30}})
    {
        std::vector<float> full(size_t(rows) * 32, -1);
        BoxBlurColumns(input.data(), 40, full.data(), 32, rows, radii.first, radii.second);
        for (int chunk = 0; chunk < 8; ++chunk)
        {
            std::vector<float> narrow(size_t(rows) * 32, -1);
            // The fourth argument is the number of columns, not the output stride: narrow results
            // also lie 32 floats apart from row to row, hence the full-size buffer and the r * 32
            // index.
            BoxBlurColumns(input.data() + chunk * 4, 40, narrow.data(), 4, rows, radii.first, radii.second);
            for (int64_t r = 0; r < rows; ++r)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(full[size_t(r * 32 + chunk * 4 + c)], narrow[size_t(r * 32 + c)]) << r << " " << chunk;
        }
    }
}
}
