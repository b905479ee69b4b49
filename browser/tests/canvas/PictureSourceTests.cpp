#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/canvas/PictureSource.h"
#include "browser/graphics/Blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace picture_source_tests
{
using namespace browser::canvas;
using browser::Matrix2D;

namespace
{
    using Picture = vyr::graphics::Image;
    using Source = Context2D::PictureSource;

    // A picture from rows of packed straight colours (red in the low byte).
    Picture MakePicture(unsigned w, unsigned h, const std::vector<PackedRGBA>& colours)
    {
        Picture picture(vyr::graphics::PixelFormat::R8G8B8A8, w, h);
        for (unsigned j = 0; j < h; ++j)
            for (unsigned i = 0; i < w; ++i)
            {
                const PackedRGBA c = colours[j * w + i];
                uint8_t* p = picture.Row(j) + 4 * i;
                p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = uint8_t(c >> 24);
            }
        return picture;
    }

    // Pixel (i, j) of a w x h gradient picture: (20 i, 20 j, 7, 255).
    Picture Ramp(unsigned w, unsigned h)
    {
        std::vector<PackedRGBA> colours;
        for (unsigned j = 0; j < h; ++j)
            for (unsigned i = 0; i < w; ++i)
                colours.push_back(PackedRGBA(20 * i) | PackedRGBA(20 * j) << 8 | 7u << 16 | 0xff000000u);
        return MakePicture(w, h, colours);
    }

    struct Fixture
    {
        CanvasSurface* surface = new CanvasSurface(8, 8);
        Context2D* context;
        Fixture()
        {
            surface->AddReference();
            context = &surface->GetContext2D(true);
        }
        ~Fixture() { surface->Release(); }
    };

    struct Span
    {
        std::vector<float> r, g, b, a;
        explicit Span(int n) : r(n, -1), g(n, -1), b(n, -1), a(n, -1) {}
        bool operator==(const Span&) const = default;
    };

    Span Fill(Source& source, int32_t y, int32_t x, int32_t n)
    {
        Span s(n);
        std::vector<float> cover(n, 1.0f);
        source.Fill(y, x, n, cover.data(), {s.r.data(), s.g.data(), s.b.data(), s.a.data()});
        return s;
    }

    // Every row of a w-wide span block over rows 0 .. h - 1.
    std::vector<Span> Block(Source& source, int32_t x, int32_t w, int32_t h)
    {
        std::vector<Span> rows;
        for (int32_t y = 0; y < h; ++y)
            rows.push_back(Fill(source, y, x, w));
        return rows;
    }
}

// A 2 x 2 picture at 4 x 4: nearest repeats each pixel in a 2 x 2 block.
TEST(PictureSource, NearestScalesUpInBlocks)
{
    Fixture f;
    Picture picture = Ramp(2, 2);
    Source source(*f.context, picture, 0, Matrix2D{0.5, 0, 0, 0.5, 0, 0}, 0, 0, 2, 2, false, {0, 0, 4, 4},
                  f.context->scratchPicture);
    EXPECT_NE(source.prepared, nullptr);
    EXPECT_NE(source.rowCache, nullptr);
    for (int y = 0; y < 4; ++y)
    {
        Span s = Fill(source, y, 0, 4);
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_FLOAT_EQ(s.r[x], float(20 * (x / 2)) / 255.0f) << x << "," << y;
            EXPECT_FLOAT_EQ(s.g[x], float(20 * (y / 2)) / 255.0f) << x << "," << y;
        }
    }
}

// Smoothing: the outermost pixels are the corners exactly; between an opaque
// and a transparent pixel the blend is premultiplied, so the colour stays.
TEST(PictureSource, BilinearClampsAndBlendsPremultiplied)
{
    Fixture f;
    Picture picture = MakePicture(2, 1, {0xff0000ffu, 0x00000000u});
    Source source(*f.context, picture, 0, Matrix2D{0.25, 0, 0, 1, 0, 0}, 0, 0, 2, 1, true, {0, 0, 8, 1},
                  f.context->scratchPicture);
    Span s = Fill(source, 0, 0, 8);
    EXPECT_EQ(s.r[0], 1.0f);
    EXPECT_EQ(s.a[0], 1.0f);
    EXPECT_EQ(s.a[7], 0.0f);
    // Device 3.5 -> X 0.875, X - 0.5 = 0.375: alpha and red both 0.625.
    EXPECT_FLOAT_EQ(s.a[3], 0.625f);
    EXPECT_EQ(s.r[3], s.a[3]);
}

// The rectangle's inclusive bounds and clamping to its edge.
TEST(PictureSource, SourceRectangleBounds)
{
    struct Case
    {
        const char* name;
        double left, top, right, bottom;
        int32_t x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"half pixels", 0.5, 0.5, 2.5, 2.5, 0, 0, 2, 2},
        {"right edge on a boundary", 1, 0, 3, 1, 1, 0, 2, 0},
        {"thin", 2.2, 3.3, 2.4, 3.5, 2, 3, 2, 3},
    };
    Fixture f;
    Picture picture = Ramp(4, 4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Source source(*f.context, picture, 0, Matrix2D{1, 0, 0, 1, 0, 0}, c.left, c.top, c.right, c.bottom, false,
                      {0, 0, 0, 0}, f.context->scratchPicture);
        EXPECT_EQ(source.x0, c.x0);
        EXPECT_EQ(source.y0, c.y0);
        EXPECT_EQ(source.x1, c.x1);
        EXPECT_EQ(source.y1, c.y1);
        // Far outside the rectangle the edge pixels are taken, never pixels beyond.
        Span s = Fill(source, -5, -5, 12);
        EXPECT_FLOAT_EQ(s.r[0], 20.0f * c.x0 / 255.0f);
        EXPECT_FLOAT_EQ(s.g[0], 20.0f * c.y0 / 255.0f);
        EXPECT_FLOAT_EQ(s.r[11], 20.0f * c.x1 / 255.0f);
    }
}

// An integer translation copies the picture's premultiplied pixels, with or
// without smoothing.
TEST(PictureSource, IntegerTranslationCopies)
{
    Fixture f;
    Picture picture = MakePicture(2, 1, {0x80ff0000u, 0xff00ff00u});
    for (bool smooth : {false, true})
    {
        Source source(*f.context, picture, 0, Matrix2D{1, 0, 0, 1, -3, 0}, 0, 0, 2, 1, smooth, {3, 0, 2, 1},
                      f.context->scratchPicture);
        EXPECT_EQ(source.prepared, nullptr);
        Span s = Fill(source, 0, 3, 2);
        const float a = 128.0f / 255.0f;
        EXPECT_EQ(s.b[0], (255.0f / 255.0f) * a);
        EXPECT_EQ(s.a[0], a);
        EXPECT_EQ(s.g[1], 1.0f);
    }
}

// Row cache, prepared picture and direct sampling give the same colours:
// the same draw with a destination too small to prepare samples directly,
// and a rotation prepares without a row cache.
TEST(PictureSource, AccelerationsMatchDirectSampling)
{
    Fixture f;
    Picture picture = Ramp(5, 4);
    const Matrix2D matrices[] = {
        {0.37, 0, 0, 0.41, 0.2, -0.3},
        {0.3, 0.1, -0.1, 0.3, 1.5, 0.2},
    };
    for (bool smooth : {false, true})
        for (const Matrix2D& m : matrices)
        {
            SCOPED_TRACE(smooth);
            Source fast(*f.context, picture, 0, m, 0.5, 0, 4.5, 4, smooth, {0, 0, 13, 12}, f.context->scratchPicture);
            Context2D::PreparedPicture other;
            Source direct(*f.context, picture, 0, m, 0.5, 0, 4.5, 4, smooth, {0, 0, 1, 1}, other);
            ASSERT_NE(fast.prepared, nullptr);
            EXPECT_EQ(fast.rowCache != nullptr, m.b == 0);
            ASSERT_EQ(direct.prepared, nullptr);
            EXPECT_EQ(Block(fast, 0, 13, 12), Block(direct, 0, 13, 12));
            // A span of 9 (one group of eight and a tail) beside the row cache's columns.
            EXPECT_EQ(Block(fast, 7, 9, 12), Block(direct, 7, 9, 12));
        }
}

// Sample positions that are not numbers take the rectangle's low edge;
// huge ones its far edge, clamped before any integer conversion.
TEST(PictureSource, NonFiniteAndHugePositions)
{
    Fixture f;
    Picture picture = Ramp(3, 3);
    struct Case
    {
        const char* name;
        Matrix2D matrix;
        int i, j;
    };
    const Case cases[] = {
        {"NaN", {NAN, 0, 0, NAN, 0, 0}, 1, 1},
        {"huge", {1e30, 0, 0, 1e30, 0, 0}, 2, 2},
        {"huge negative", {-1e30, 0, 0, -1e30, 0, 0}, 1, 1},
        {"infinite", {INFINITY, 0, 0, 1, 0, 0}, 2, 1},
    };
    for (bool smooth : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Source source(*f.context, picture, 0, c.matrix, 1, 1, 3, 3, smooth, {0, 0, 2, 2},
                          f.context->scratchPicture);
            Span s = Fill(source, 1, 1, 9);
            for (int k = 0; k < 9; ++k)
            {
                EXPECT_FLOAT_EQ(s.r[k], 20.0f * c.i / 255.0f) << k;
                EXPECT_FLOAT_EQ(s.g[k], 20.0f * c.j / 255.0f) << k;
            }
        }
}

TEST(PictureSource, PreparationRefusesHugeRectangles)
{
    Fixture f;
    Picture picture = Ramp(2, 2);
    Source source(*f.context, picture, 0, Matrix2D{0.5, 0, 0, 0.5, 0, 0}, 0, 0, 2, 2, false, {0, 0, 4, 4},
                  f.context->scratchPicture);
    Context2D::PreparedPicture out;
    // Refused before a byte is read or a float stored.
    EXPECT_FALSE(source.PreparePicture(0, 0, 134217727 - 1, 0, out));
    EXPECT_FALSE(source.PreparePicture(0, 0, 11585, 11585, out));
    EXPECT_FALSE(source.PreparePicture(1, 0, 0, 0, out));
    EXPECT_EQ(out.pixels.Count(), 0u);
    EXPECT_TRUE(source.PreparePicture(0, 0, 1, 1, out));
    EXPECT_EQ(out.pixels.Count(), 16u);
}

// The cache: hits move halfway to the front, the 513th picture evicts the
// least recently used, and rectangles above 4 MiB are not cached.
TEST(PictureSource, PreparedPictureCache)
{
    Fixture f;
    Context2D& c = *f.context;
    Picture picture = Ramp(2, 2);
    bool prepared = true;
    for (int32_t key = 1; key <= 512; ++key)
    {
        ASSERT_NE(c.FindPreparedPicture(&picture, key, 0, 0, 1, 1, prepared), nullptr);
        EXPECT_FALSE(prepared);
    }
    EXPECT_EQ(c.pictureCache.Count(), 512u);
    EXPECT_EQ(c.cacheBytes, 512u * 64);
    Context2D::PreparedPicture* hit = c.FindPreparedPicture(&picture, 10, 0, 0, 1, 1, prepared);
    EXPECT_TRUE(prepared);
    EXPECT_EQ(hit, &c.pictureCache[4].prepared);
    EXPECT_EQ(c.pictureCache[4].key, 10);
    // Key 1 is now the least recently used: the 513th evicts it.
    c.FindPreparedPicture(&picture, 1000, 0, 0, 1, 1, prepared);
    EXPECT_EQ(c.pictureCache.Count(), 512u);
    bool found = false;
    for (uint64_t i = 0; i < c.pictureCache.Count(); ++i)
        found |= c.pictureCache[i].key == 1;
    EXPECT_FALSE(found);
    EXPECT_NE(c.FindPreparedPicture(&picture, 2, 0, 0, 1, 1, prepared), nullptr);
    EXPECT_TRUE(prepared);
    // 512 x 513 pixels x 16 bytes exceed 4 MiB.
    EXPECT_EQ(c.FindPreparedPicture(&picture, 5000, 0, 0, 511, 512, prepared), nullptr);
    EXPECT_EQ(c.FindPreparedPicture(&picture, 5000, 0, 0, 511, 511, prepared) != nullptr, true);
    EXPECT_LE(c.cacheBytes, 16777216u);
}

// A cached draw finds its prepared picture the second time.
TEST(PictureSource, CachedPreparationIsReused)
{
    Fixture f;
    Picture picture = Ramp(2, 2);
    const Matrix2D m{0.5, 0, 0, 0.5, 0, 0};
    Span first(0), second(0);
    {
        Source source(*f.context, picture, 7, m, 0, 0, 2, 2, true, {0, 0, 4, 4}, f.context->scratchPicture);
        EXPECT_EQ(source.prepared, &f.context->pictureCache[0].prepared);
        first = Fill(source, 1, 0, 4);
    }
    bool prepared = false;
    f.context->FindPreparedPicture(&picture, 7, 0, 0, 1, 1, prepared);
    EXPECT_TRUE(prepared);
    Source again(*f.context, picture, 7, m, 0, 0, 2, 2, true, {0, 0, 4, 4}, f.context->scratchPicture);
    second = Fill(again, 1, 0, 4);
    EXPECT_EQ(first, second);
    EXPECT_EQ(f.context->pictureCache.Count(), 1u);
}
}

namespace picture_source_tests
{
// The premultiplied bytes of the pixel form (per pixel, or from resampled
// rows without rotation): eight at a time and from rows the same as one by one, within two levels of the float planes (8-bit weights and one
// rounding against floats), and the planes' clamping of NaN and huge
// positions, over translucent texels, scales, a rotation and both filters.
TEST(PictureSource, PixelFormMatchesItsTwinAndThePlanes)
{
    Fixture f;
    std::vector<PackedRGBA> colours;
    for (unsigned k = 0; k < 9 * 7; ++k)
        colours.push_back(PackedRGBA(k * 37 % 256) | PackedRGBA(k * 91 % 256) << 8 | PackedRGBA(k * 53 % 256) << 16 |
                          PackedRGBA(k % 5 == 0 ? 0 : k % 3 == 0 ? 255 : 60 + k * 3) << 24);
    const Picture picture = MakePicture(9, 7, colours);
    const Matrix2D matrices[] = {
        {0.37, 0, 0, 0.41, 0.2, -0.3},
        {0.3, 0.1, -0.1, 0.3, 1.5, 0.2},
        {0.5, 0, 0, 0.5, 1.25, 0.75},
        {NAN, 0, 0, NAN, 0, 0},
        {1e30, 0, 0, -1e30, 0, 0},
    };
    for (bool wide : {true, false})
    for (bool smooth : {false, true})
        for (const Matrix2D& m : matrices)
        {
            browser::graphics::AllowWidePixelPaths(wide);
            SCOPED_TRACE(testing::Message() << "wide " << wide << " smooth " << smooth << " matrix " << m.a << " " << m.b);
            Source source(*f.context, picture, 0, m, 0.5, 1, 8.5, 7, smooth, {0, 0, 40, 30}, f.context->scratchPicture,
                          true);
            ASSERT_TRUE(source.PreparePixels(40 * 30));
            EXPECT_EQ(source.prepared, nullptr) << "no floats are prepared for the pixel form";
            for (int32_t y = 0; y < 30; ++y)
            {
                std::vector<uint32_t> wide(37), single(37);
                source.FillPixels(y, 3, 37, wide.data());
                source.FillPixelsScalar(y, 3, 37, single.data());
                ASSERT_EQ(wide, single) << "row " << y;
                const Span planes = Fill(source, y, 3, 37);
                for (int k = 0; k < 37; ++k)
                {
                    const float expected[4] = {planes.r[k], planes.g[k], planes.b[k], planes.a[k]};
                    for (int c = 0; c < 4; ++c)
                        ASSERT_NEAR(float((single[k] >> (8 * c)) & 255u), expected[c] * 255.0f, 2.0f)
                            << "pixel " << k << ", " << y << " channel " << c;
                }
            }
        }
    browser::graphics::AllowWidePixelPaths(true);
    // Shifts by whole pixels and shrinking draws keep the planes.
    Source shifted(*f.context, picture, 0, Matrix2D{1, 0, 0, 1, 2, 1}, 0, 0, 9, 7, true, {0, 0, 40, 30},
                   f.context->scratchPicture, true);
    EXPECT_FALSE(shifted.PreparePixels(40 * 30));
    Source shrunk(*f.context, picture, 0, Matrix2D{4, 0, 0, 4, 0, 0}, 0, 0, 9, 7, true, {0, 0, 2, 2},
                  f.context->scratchPicture, true);
    EXPECT_FALSE(shrunk.PreparePixels(4));
    Source unasked(*f.context, picture, 0, Matrix2D{0.5, 0, 0, 0.5, 0, 0}, 0, 0, 9, 7, true, {0, 0, 40, 30},
                   f.context->scratchPicture);
    EXPECT_FALSE(unasked.PreparePixels(40 * 30));
}
}
