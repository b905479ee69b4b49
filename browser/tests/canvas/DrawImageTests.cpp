#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/graphics/Blend.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace draw_image_tests
{
using namespace browser::canvas;

namespace
{
    using Bytes = std::vector<int>;

    struct Canvas
    {
        CanvasSurface* surface;
        Context2D* context;
        Canvas(uint32_t w, uint32_t h, bool alpha = true) : surface(new CanvasSurface(w, h))
        {
            surface->AddReference();
            context = &surface->GetContext2D(alpha);
        }
        ~Canvas() { surface->Release(); }
        Bytes Pixel(int x, int y) const
        {
            const uint8_t* p = surface->PixelAt(x, y);
            return {p[0], p[1], p[2], p[3]};
        }
    };

    // Pixel (i, j): (20 i + 10, 20 j + 10, 5, 255).
    vyr::graphics::Image Ramp(unsigned w, unsigned h)
    {
        vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, w, h);
        for (unsigned j = 0; j < h; ++j)
            for (unsigned i = 0; i < w; ++i)
            {
                uint8_t* p = picture.Row(j) + 4 * i;
                p[0] = uint8_t(20 * i + 10), p[1] = uint8_t(20 * j + 10), p[2] = 5, p[3] = 255;
            }
        return picture;
    }

    Bytes RampPixel(int i, int j) { return {20 * i + 10, 20 * j + 10, 5, 255}; }
    const Bytes none{0, 0, 0, 0};
}

// Rectangles of drawImage: each case lists which picture pixel lands on which
// canvas pixel (-1: untouched).
TEST(DrawImage, SourceAndDestinationRectangles)
{
    struct Case
    {
        const char* name;
        double sx, sy, sw, sh, dx, dy, dw, dh;
        // For canvas row 2, columns 0 .. 7: the picture column, or -1.
        std::vector<int> row2;
        int pictureRow;
    };
    const Case cases[] = {
        {"whole picture at (2, 2)", 0, 0, 4, 4, 2, 2, 4, 4, {-1, -1, 0, 1, 2, 3, -1, -1}, 0},
        {"source part", 1, 1, 2, 2, 0, 0, 2, 2, {-1, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"source part lower", 1, 1, 2, 2, 0, 1, 2, 2, {1, 2, -1, -1, -1, -1, -1, -1}, 2},
        {"scaled by 2, nearest", 0, 0, 4, 4, 0, 0, 8, 8, {0, 0, 1, 1, 2, 2, 3, 3}, 1},
        {"negative sizes move the origin", 4, 4, -4, -4, 6, 6, -4, -4, {-1, -1, 0, 1, 2, 3, -1, -1}, 0},
        {"source past the edge trims the destination", 2, 0, 4, 4, 0, 2, 4, 4, {2, 3, -1, -1, -1, -1, -1, -1}, 0},
        {"source entirely outside", 5, 0, 2, 2, 0, 0, 8, 8, {-1, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"zero size", 0, 0, 4, 4, 0, 0, 0, 8, {-1, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"not finite", 0, 0, 4, 4, 0, 0, INFINITY, 8, {-1, -1, -1, -1, -1, -1, -1, -1}, 0},
    };
    const vyr::graphics::Image picture = Ramp(4, 4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(8, 8);
        canvas.context->Current().imageSmoothingEnabled = 0;
        canvas.context->DrawImage(picture, c.sx, c.sy, c.sw, c.sh, c.dx, c.dy, c.dw, c.dh, 0);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(canvas.Pixel(x, 2), c.row2[x] < 0 ? none : RampPixel(c.row2[x], c.pictureRow)) << x;
    }
}

// Smoothing on: a 2 x 1 picture stretched keeps its ends exactly and blends
// between; the cached and uncached draws agree, through the planes ("copy",
// which keep the keyed picture's floats) and the pixel form ("source-over",
// which makes bytes at each draw and caches nothing).
TEST(DrawImage, SmoothingAndTheCache)
{
    const vyr::graphics::Image picture = Ramp(2, 1);
    for (const CompositeOperation op : {CopyOperation, SourceOverOperation})
    {
        SCOPED_TRACE(op);
        Canvas plain(8, 1), cached(8, 1);
        plain.context->Current().globalCompositeOperation = op;
        cached.context->Current().globalCompositeOperation = op;
        plain.context->DrawImage(picture, 0, 0, 2, 1, 0, 0, 8, 1, 0);
        cached.context->DrawImage(picture, 0, 0, 2, 1, 0, 0, 8, 1, 42);
        cached.context->DrawImage(picture, 0, 0, 2, 1, 0, 0, 8, 1, 42);
        EXPECT_EQ(cached.context->pictureCache.Count(), op == CopyOperation ? 1u : 0u);
        EXPECT_EQ(plain.Pixel(0, 0), RampPixel(0, 0));
        EXPECT_EQ(plain.Pixel(7, 0), RampPixel(1, 0));
        EXPECT_GT(plain.Pixel(4, 0)[0], 10);
        EXPECT_LT(plain.Pixel(4, 0)[0], 30);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(plain.Pixel(x, 0), cached.Pixel(x, 0));
    }
}

// The drawing casts a shadow like any other.
TEST(DrawImage, CastsShadow)
{
    const vyr::graphics::Image picture = Ramp(2, 2);
    Canvas canvas(8, 8);
    canvas.context->Current().shadowColor = 0xffff0000u;
    canvas.context->Current().shadowOffsetX = 3;
    canvas.context->DrawImage(picture, 0, 0, 2, 2, 0, 0, 2, 2, 0);
    EXPECT_EQ(canvas.Pixel(1, 1), RampPixel(1, 1));
    EXPECT_EQ(canvas.Pixel(3, 1), (Bytes{0, 0, 255, 255}));
}

// putImageData then getImageData: premultiplying loses what the Part's
// rounding says, and an alpha-false canvas keeps alpha 255.
TEST(ImageData, RoundTripsAndPremultiplyLosses)
{
    struct Case
    {
        const char* name;
        bool alpha;
        Bytes in, stored, out;
    };
    const Case cases[] = {
        {"half alpha red", true, {255, 0, 0, 128}, {128, 0, 0, 128}, {255, 0, 0, 128}},
        {"low alpha loses colour", true, {100, 201, 3, 2}, {1, 2, 0, 2}, {128, 255, 0, 2}},
        {"alpha 0 loses all", true, {9, 9, 9, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"alpha false", false, {255, 0, 0, 128}, {128, 0, 0, 255}, {128, 0, 0, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(2, 2, c.alpha);
        const uint8_t bytes[4] = {uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]), uint8_t(c.in[3])};
        canvas.context->PutImageData(bytes, 1, 1, 1, 1, 0, 0, 1, 1);
        EXPECT_EQ(canvas.Pixel(1, 1), c.stored);
        uint8_t out[4] = {};
        canvas.context->GetImageData(1, 1, 1, 1, out);
        EXPECT_EQ((Bytes{out[0], out[1], out[2], out[3]}), c.out);
    }
}

// Rectangles half or wholly outside, and ones whose sums leave 32 bits.
TEST(ImageData, RectanglesOutsideAndIn64Bits)
{
    Canvas canvas(4, 4);
    std::vector<uint8_t> image(4 * 4 * 4);
    for (size_t i = 0; i < image.size(); i += 4)
        image[i] = uint8_t(i / 4), image[i + 3] = 255;
    canvas.context->PutImageData(image.data(), 4, 4, 0, 0, 0, 0, 4, 4);

    struct Case
    {
        const char* name;
        int32_t sx, sy, sw, sh;
        // Expected red bytes, -1 for transparent black.
        std::vector<int> red;
    };
    const Case cases[] = {
        {"half outside left", -2, 1, 4, 1, {-1, -1, 4, 5}},
        {"half outside right", 2, 3, 4, 1, {14, 15, -1, -1}},
        {"below", 0, 4, 2, 1, {-1, -1}},
        {"near INT32_MAX", INT32_MAX - 1, 0, 2, 1, {-1, -1}},
        {"from INT32_MIN", INT32_MIN, INT32_MIN, 3, 1, {-1, -1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(4 * c.red.size() * uint64_t(c.sh), 0xee);
        canvas.context->GetImageData(c.sx, c.sy, c.sw, c.sh, out.data());
        for (size_t k = 0; k < c.red.size(); ++k)
        {
            EXPECT_EQ(out[4 * k], c.red[k] < 0 ? 0 : c.red[k]) << k;
            EXPECT_EQ(out[4 * k + 3], c.red[k] < 0 ? 0 : 255) << k;
        }
    }

    // putImageData: a negative dirty width covering columns 5 .. 9 of a
    // 10-wide image writes those five columns; hostile positions write nothing.
    Canvas wide(12, 1);
    std::vector<uint8_t> row(10 * 4);
    for (int i = 0; i < 10; ++i)
        row[4 * i] = uint8_t(i + 1), row[4 * i + 3] = 255;
    wide.context->PutImageData(row.data(), 10, 1, 1, 0, 10, 0, -5, 1);
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(wide.Pixel(x, 0)[0], (x >= 6 && x <= 10) ? x : 0) << x;
    Canvas untouched(4, 4);
    untouched.context->PutImageData(image.data(), 4, 4, INT32_MAX, INT32_MAX, 0, 0, 4, 4);
    untouched.context->PutImageData(image.data(), 4, 4, INT32_MIN, 0, INT32_MAX, 0, INT32_MIN, 4);
    untouched.context->PutImageData(image.data(), 4, 4, 0, 0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(untouched.Pixel(x, y), none) << x << "," << y;
}

TEST(ImageData, VectorPremultiplyEqualsTheScalarTwinForEveryColourAndAlpha)
{
    // Every (colour, alpha) pair, in spans whose lengths leave every tail size of the 256-bit
    // (sixteen pixels) and the 128-bit (four) steps, mixed with opaque pixels so that the
    // all-opaque shortcut meets groups it must not take; with the 256-bit path and without it.
    std::vector<uint8_t> source;
    // Sixteen-pixel groups first whose one half is opaque and the other not, each way round: the
    // shortcut must ask both halves.
    for (const bool opaqueFirst : {true, false})
        for (int i = 0; i < 16; ++i)
            source.insert(source.end(), {uint8_t(40 + i), uint8_t(200 - i), 9, uint8_t((i < 8) == opaqueFirst ? 255 : 100 + i)});
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
        {
            const uint8_t pixel[4] = {uint8_t(c), uint8_t(255 - c), uint8_t(c ^ 0x5A), uint8_t(a)};
            source.insert(source.end(), pixel, pixel + 4);
            if ((a + c) % 7 == 0)
                source.insert(source.end(), {uint8_t(c), 1, 2, 255});
        }
    // A run of opaque pixels long enough for whole sixteen-pixel groups to take the shortcut.
    for (int i = 0; i < 64; ++i)
        source.insert(source.end(), {uint8_t(i), uint8_t(3 * i), 7, 255});
    const uint64_t pixels = source.size() / 4;
    struct WidePathsBack
    {
        ~WidePathsBack() { browser::graphics::AllowWidePixelPaths(true); }
    } back;
    for (const bool wide : {true, false})
    {
        browser::graphics::AllowWidePixelPaths(wide);
        for (const bool opaque : {false, true})
            for (uint64_t cut = 0; cut < 16; ++cut)
            {
                const uint64_t count = pixels - cut;
                std::vector<uint8_t> vector(source.size(), 0xEE), scalar(source.size(), 0xEE);
                PremultiplySpan(vector.data(), source.data(), count, opaque);
                PremultiplySpanScalar(scalar.data(), source.data(), count, opaque);
                ASSERT_EQ(vector, scalar) << "wide " << wide << ", opaque " << opaque << ", " << count << " pixels";
            }
    }
}
}
