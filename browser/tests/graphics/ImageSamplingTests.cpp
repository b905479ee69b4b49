/*
 * Holds the fast row samplers to a slow reference: PerPixel walks a destination row one pixel at a
 * time through SampleBilinear, Row sends the same arguments to SampleTransformedRow, and the tests
 * demand equal bits, not near values. Where a result can be worked out by hand, as for copies,
 * quarter turns and enlarged edges, it is also compared with picture pixels or plain numbers.
 * Transforms lead from destination to source, and both sides sample at pixel centres. Row lengths
 * lie around multiples of eight, the block size of the wide path, so that blocks and leftovers
 * both run.
 */
#include "browser/css/Matrix3D.h"
#include "browser/graphics/Blend.h"
#include "browser/graphics/ImageSampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace image_sampling_tests
{
using namespace browser::graphics;

namespace
{
    uint32_t Px(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return PackColour(r, g, b, a); }

    // A 12 × 9 premultiplied picture with a few transparent pixels, some of
    // them with colour bytes left in.
    struct Picture
    {
        static constexpr int W = 12;
        static constexpr int H = 9;
        std::vector<uint32_t> pixels;
        SamplingSource source;

        Picture() : pixels(W * H)
        {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                {
                    // Alpha runs from 250 at (0, 1) down to 116 at (11, 8). The colour factors
                    // stay at or below 224, so a visible pixel's channel cannot exceed its alpha.
                    // Every row has a transparent pixel; in row 3 they are at x = 1 and 8.
                    const uint32_t a = (x + 2 * y) % 7 == 0 ? 0 : 255 - uint32_t(x * 9 + y * 5);
                    pixels[size_t(y * W + x)] = a == 0 ? Px(uint32_t(x * 20), 7, 9, 0) : Px(uint32_t(x * 20) * a / 255, uint32_t(y * 28) * a / 255, 33 * a / 255, a);
                }
            // source refers to the memory of pixels, so the vector must not be resized after this.
            source = {pixels.data(), W * 4, 0, 0, W, H};
        }

        uint32_t At(int x, int y) const { return pixels[size_t(y * W + x)]; }
    };

    // The per-pixel rule of every row, pixel by pixel.
    std::vector<uint32_t> PerPixel(const SamplingSource& s, const SamplingTransform& t, int ox, int oy, int x, int y, int count)
    {
        // Zero is the answer for pixels without a sample: SampleBilinear leaves its output alone
        // when it returns false.
        std::vector<uint32_t> out(size_t(count), 0);
        for (int i = 0; i < count; ++i)
        {
            // The later − 0.5 turns a source centre back into an index. With the identity, x = 3
            // gives X = 3.5 and source position 3, so no neighbour is mixed in.
            const double X = x + i + 0.5;
            const double Y = y + 0.5;
            const double w = X * t.m14 + Y * t.m24 + t.m44;
            if (w > 1e-12)
                SampleBilinear(s, (t.m21 * Y + t.m11 * X + t.m41) / w - ox - 0.5, (t.m12 * X + t.m22 * Y + t.m42) / w - oy - 0.5, out[size_t(i)]);
        }
        return out;
    }

    std::vector<uint32_t> Row(const SamplingSource& s, const SamplingTransform& t, int ox, int oy, int x, int y, int count)
    {
        // The filler differs from transparent, so a pixel the sampler fails to write shows up as a
        // mismatch.
        std::vector<uint32_t> out(size_t(count), 0xDEADBEEF);
        SampleTransformedRow(s, t, ox, oy, x, y, count, out.data());
        return out;
    }
}

TEST(ImageSamplingTests, IdentityCopiesAndShiftsTakeTheCopyPath)
{
    const Picture picture;
    // Sixteen pixels from x = −2 reach two columns beyond either side of the picture.
    const auto row = Row(picture.source, SamplingTransform{}, 0, 0, -2, 3, 16);
    for (int i = 0; i < 16; ++i)
    {
        const int x = i - 2;
        // The range checks come first so that At is not called outside the picture.
        const uint32_t expected = x < 0 || x >= Picture::W || (picture.At(x, 3) >> 24) == 0 ? 0 : picture.At(x, 3);
        EXPECT_EQ(row[size_t(i)], expected) << i;
    }
    // A shift of 0.0001 pixel is copied, and the copy equals bilinear sampling.
    SamplingTransform shifted;
    // With ox = 1 this reads source x + 1.0001. The stray neighbour adds at most 250 × 0.0001 =
    // 0.025 to the alpha, under the 0.5 that makes a sample visible, so next to an edge copying
    // and filtering both give 0.
    shifted.m41 = 2.0001;
    shifted.m42 = -1;
    for (int y = -1; y < Picture::H + 1; ++y)
        EXPECT_EQ(Row(picture.source, shifted, 1, 0, -3, y, 17), PerPixel(picture.source, shifted, 1, 0, -3, y, 17)) << y;
    // A row outside the source is transparent.
    EXPECT_EQ(Row(picture.source, SamplingTransform{}, 0, 0, 0, 40, 5), std::vector<uint32_t>(5, 0));
}

TEST(ImageSamplingTests, QuarterTurnsAreExact)
{
    const Picture picture;
    SamplingTransform turn;
    turn.m11 = 0;
    turn.m21 = -1;
    turn.m12 = 1;
    turn.m22 = 0;
    turn.m41 = 9;
    turn.m42 = -2;
    // Destination (X, Y) reads source (9 − Y, X − 2).
    for (int y = 0; y < 10; ++y)
    {
        const auto row = Row(picture.source, turn, 0, 0, 0, y, 14);
        for (int i = 0; i < 14; ++i)
        {
            // At the centre of column i in row y the source position is 9 − (y + 0.5) − 0.5 = 8 −
            // y across and (i + 0.5) − 2 − 0.5 = i − 2 down. Both are whole, so one source pixel
            // decides the result.
            const int sx = 8 - y;
            const int sy = i - 2;
            const bool inside = sx >= 0 && sx < Picture::W && sy >= 0 && sy < Picture::H;
            const uint32_t expected = inside && (picture.At(sx, sy) >> 24) != 0 ? picture.At(sx, sy) : 0;
            EXPECT_EQ(row[size_t(i)], expected) << i << "," << y;
        }
        EXPECT_EQ(row, PerPixel(picture.source, turn, 0, 0, 0, y, 14));
    }
    // Every turn and mirror, rows of 1 to 17 partly outside the picture.
    const double units[4][4] = {{0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}, {-1, 0, 0, 1}};
    // The columns of units are m11, m21, m12, m22, unlike the brace order of SamplingTransform,
    // where m12 and m14 follow m11.
    for (const auto& u : units)
    {
        SamplingTransform t;
        t.m11 = u[0];
        t.m21 = u[1];
        t.m12 = u[2];
        t.m22 = u[3];
        t.m41 = 10;
        t.m42 = 6;
        for (int count = 1; count <= 17; ++count)
            for (int y = -1; y < 12; ++y)
                EXPECT_EQ(Row(picture.source, t, 1, 0, -2, y, count), PerPixel(picture.source, t, 1, 0, -2, y, count))
                    << u[0] << u[1] << u[2] << u[3] << " count " << count << " row " << y;
    }
}

TEST(ImageSamplingTests, WideLanesMatchThePerPixelRule)
{
    const Picture picture;
    const double c = std::cos(0.3);
    const double s = std::sin(0.3);
    struct Case
    {
        const char* name;
        SamplingTransform t;
    };
    const Case cases[] = {
        {"scale half, half-pixel offset", {0.5, 0, 0, 0, 0.5, 0, 0.25, 0.25, 1}},
        {"scale 2", {2, 0, 0, 0, 2, 0, -3.5, 0.5, 1}},
        {"rotation", {c, s, 0, -s, c, 0, 1.7, -0.4, 1}},
        {"skew", {1, 0.2, 0, 0.7, 1, 0, -1, 0, 1}},
        {"perspective", {1, 0.1, 0.02, 0, 1, 0.01, 0, 0, 0.9}},
        {"perspective through W = 0", {1, 0, -0.1, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& k : cases)
    {
        // Counts 1 to 17 give rows shorter than a block, one block with each remainder, and two
        // blocks with up to one pixel over.
        for (int count = 1; count <= 17; ++count)
        {
            for (int y : {-2, 0, 3, 8})
            {
                // The start moves between −4 and −2 with the count, so the left edge falls on
                // different lanes. In the last case w = 1 − 0.1 X is 0.05 at X = 9.5 and −0.05 at
                // 10.5, so long rows change sign inside a block.
                EXPECT_EQ(Row(picture.source, k.t, 1, -1, -4 + count % 3, y, count), PerPixel(picture.source, k.t, 1, -1, -4 + count % 3, y, count))
                    << k.name << " count " << count << " row " << y;
            }
        }
    }
    if (HasWidePixelPaths())
    {
        std::vector<uint32_t> out(16, 1);
        // Whole groups of eight are done and their pixel count returned: 8 of 13 here, so out[9]
        // must keep its 1. A case inserted above cases[4] would shift the index away from the
        // perspective.
        EXPECT_EQ(SamplePerspectiveRow8(picture.source, cases[4].t, 0, 0, 0, 2, 13, out.data()), 8);
        EXPECT_EQ(out[9], 1u);
    }
}

TEST(ImageSamplingTests, WholeMatricesMapThePlaneOfTheLayer)
{
    // A CSS matrix maps the destination point (X, Y, 0, 1) through all four
    // rows; only its elements that act on z = 0 may matter.
    const Picture picture;
    // The same reference as PerPixel, read from a matrix stored column by column. Elements 2, 6,
    // 10 and 14 produce z and 8 to 11 multiply it, so none of them appears here.
    const auto perPixelThrough = [&](const browser::Matrix3D& m, int x, int y, int count) {
        std::vector<uint32_t> out(size_t(count), 0);
        for (int i = 0; i < count; ++i)
        {
            const double X = x + i + 0.5;
            const double Y = y + 0.5;
            // Rows 1, 2 and 4 of the matrix, in the sampler's order of operations.
            const double w = X * m.m[3] + Y * m.m[7] + m.m[15];
            if (w > 1e-12)
                SampleBilinear(picture.source, (m.m[4] * Y + m.m[0] * X + m.m[12]) / w - 0.5,
                               (m.m[1] * X + m.m[5] * Y + m.m[13]) / w - 0.5, out[size_t(i)]);
        }
        return out;
    };
    browser::Matrix3D perspective;
    // Element 11 multiplies z and would do nothing to the flat plane by itself. Combined with the
    // rotation about y, it lets the depth of a turned point reach w.
    perspective.m[11] = -1.0 / 40;  // perspective(40px)
    struct Case
    {
        const char* name;
        browser::Matrix3D m;
    };
    const Case cases[] = {
        {"quarter turn", browser::Matrix3D::Multiply(browser::Matrix3D::Translation(9, -2, 0),
                                                     browser::Matrix3D::Rotation(0, 0, 1, 90))},
        {"rotation about y in perspective",
         browser::Matrix3D::Multiply(perspective, browser::Matrix3D::Rotation(0, 1, 0.2, 35))},
        {"depth that the plane never reads", browser::Matrix3D::Multiply(browser::Matrix3D::Scale(1.3, 0.8, 7),
                                                                      browser::Matrix3D::Translation(0.25, 1, 50))},
    };
    for (const Case& k : cases)
        for (int count : {1, 7, 8, 17})
            for (int y : {-1, 2, 6})
            {
                std::vector<uint32_t> row(size_t(count), 0xDEADBEEF);
                SampleTransformedRow(picture.source, k.m, 0, 0, -1, y, count, row.data());
                EXPECT_EQ(row, perPixelThrough(k.m, -1, y, count)) << k.name << " count " << count << " row " << y;
            }
}

TEST(ImageSamplingTests, EdgesAndThresholds)
{
    // Scale 2 around an opaque 2 × 2 source: edge pixels become partly transparent.
    std::vector<uint32_t> square(4, Px(200, 100, 50, 255));
    const SamplingSource s{square.data(), 8, 0, 0, 2, 2};
    const SamplingTransform half{0.5, 0, 0, 0, 0.5, 0, 0, 0, 1};
    // Row 1 samples at 1.5 × 0.5 − 0.5 = 0.25 down, between the two source rows, so nothing is
    // lost vertically. Across, pixel 0 lands at −0.25 and keeps weight 0.75, and 0.75 × 255 =
    // 191.25 becomes 191.
    const auto row = Row(s, half, 0, 0, 0, 1, 4);
    EXPECT_EQ(row[0] >> 24, 191u);  // (0.75 × 1 + 0 missing) of 255
    EXPECT_EQ(row[1], Px(200, 100, 50, 255));
    EXPECT_EQ(row[2], Px(200, 100, 50, 255));
    EXPECT_EQ(row[3] >> 24, 191u);

    // A sample whose alpha sum is below 0.5 is transparent, whatever its colour.
    std::vector<uint32_t> faint = {Px(200, 200, 200, 1)};
    const SamplingSource one{faint.data(), 4, 0, 0, 1, 1};
    uint32_t out = 7;
    // Half a pixel off in both directions the lone pixel has weight 0.25, so the alpha sum is 0.25
    // and out stays untouched.
    EXPECT_FALSE(SampleBilinear(one, 0.5, 0.5, out));
    EXPECT_EQ(out, 7u);
    EXPECT_TRUE(SampleBilinear(one, 0, 0, out));
    EXPECT_EQ(out, faint[0]);

    // Hostile positions: far, NaN, beyond 32 bits.
    EXPECT_FALSE(SampleBilinear(one, std::nan(""), 0, out));
    // C++ leaves the conversion of an out-of-range double to an integer undefined, so such
    // positions have to be refused before any cast.
    EXPECT_FALSE(SampleBilinear(one, 1e300, 0, out));
    EXPECT_FALSE(SampleBilinear(one, -5e9, 0, out));
    const SamplingTransform broken{std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(Row(s, broken, 0, 0, 0, 0, 9), std::vector<uint32_t>(9, 0));

    // Where W ≤ 1e-12 the pixels stay transparent.
    const SamplingTransform vanishing{1, 0, -0.25, 0, 1, 0, 0, 0, 1};
    // Here w = 1 − 0.25 X, which is 0.125 at pixel 3 and −0.125 at pixel 4.
    const auto far = Row(s, vanishing, 0, 0, 0, 0, 12);
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ(far[size_t(i)], 0u) << i;
}

TEST(ImageSamplingTests, ScaledRowsLoadedOnceMatchThePerPixelRule)
{
    // Blocks wholly inside the picture take the row-load path of scaled rows.
    const Picture picture;
    const SamplingTransform cases[] = {
        {0.5, 0, 0, 0, 0.5, 0, 0.25, 0.25, 1},  // fx and fy vary
        {0.5, 0, 0, 0, 1, 0, 0.25, 0, 1},       // every fy is 0
        {1, 0, 0, 0, 0.75, 0, 0, 0.3, 1},       // every fx is 0
        {0.9, 0, 0, 0, 1.3, 0, 0.1, -0.2, 1},
        {1.1, 0, 0, 0, 1, 0, 0.37, 0, 1},
    };
    // With a horizontal scale of 1 and no shift, a block started at x = 3 reads columns 3 to 10
    // and right neighbours up to 11, the last column. Rows of 16 at that scale run past the edge,
    // so blocks inside and outside both occur.
    for (const SamplingTransform& t : cases)
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < Picture::H; ++y)
                for (int count : {8, 9, 16})
                    EXPECT_EQ(Row(picture.source, t, 0, 0, x, y, count), PerPixel(picture.source, t, 0, 0, x, y, count))
                        << "scale " << t.m11 << " x " << x << " y " << y << " count " << count;
}
}
