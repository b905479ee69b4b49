#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/canvas/TextPainting.h"
#include "browser/graphics/Blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace text_painting_tests
{
using namespace browser::canvas;
using browser::Matrix2D;

namespace
{
    // The mask of device rows top .. top + rows - 1 and columns 0 .. columns - 1.
    std::vector<int> Sample(const TextSampling& record, int32_t top, int32_t columns, int32_t rows = 1)
    {
        std::vector<uint8_t> out(uint64_t(columns) * uint64_t(rows), 0xee);
        SampleTextImage(record, 0, top, columns, rows, out.data());
        return std::vector<int>(out.begin(), out.end());
    }

    // A 7 x 5 image placed at the origin, its top four rows above it.
    TextSampling SevenByFiveRecord(const std::vector<uint8_t>& image, double originX, double originY,
                                   double horizontalScale, float imageScale, const Matrix2D& inverse,
                                   int32_t offsetX)
    {
        TextSampling record;
        record.image = image.data();
        record.width = 7;
        record.height = 5;
        record.originX = originX;
        record.originY = originY;
        record.horizontalScale = horizontalScale;
        record.imageScale = imageScale;
        record.inverse = inverse;
        record.imageOffsetX = offsetX;
        record.imageOffsetY = -4;
        return record;
    }
}

// The image is placed at the origin by its offset: a one-row image whose top
// lies one pixel above the baseline covers the device row just above it.
TEST(TextPainting, MaskPlacement)
{
    const uint8_t image[4] = {255, 255, 255, 255};
    struct Case
    {
        const char* name;
        double originX, originY, horizontalScale;
        int32_t offsetX, offsetY;
        int32_t row;
        std::vector<int> expect;
    };
    const Case cases[] = {
        {"at the baseline", 3, 5, 1, 0, -1, 4, {0, 0, 0, 255, 255, 255, 255, 0, 0}},
        {"nothing on the baseline row", 3, 5, 1, 0, -1, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Centred text: the caller moves the image half its width left.
        {"offset -2 for centre", 3, 5, 1, -2, -1, 4, {0, 255, 255, 255, 255, 0, 0, 0, 0}},
        {"half a pixel right blends", 3.5, 5, 1, 0, -1, 4, {0, 0, 0, 128, 255, 255, 255, 128, 0}},
        // maxWidth of half the text: squeezed to half its width about the origin.
        {"squeezed by half", 2, 5, 0.5, 0, -1, 4, {0, 0, 255, 255, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextSampling record;
        record.image = image;
        record.width = 4;
        record.height = 1;
        record.originX = c.originX;
        record.originY = c.originY;
        record.horizontalScale = c.horizontalScale;
        record.imageOffsetX = c.offsetX;
        record.imageOffsetY = c.offsetY;
        EXPECT_EQ(Sample(record, c.row, 9), c.expect);
    }
}

// Under a quarter turn the upright image is sampled into a column.
TEST(TextPainting, RotatedTextSamplesTheUprightImage)
{
    const uint8_t image[2] = {255, 100};
    TextSampling record;
    record.image = image;
    record.width = 2;
    record.height = 1;
    record.imageOffsetY = -1;
    // Transform (u, v) -> (10 - v, u); its inverse takes device (x, y) to (y, 10 - x).
    record.inverse = Matrix2D{0, -1, 1, 0, 0, 10};
    std::vector<int> column;
    for (int32_t y = 0; y < 3; ++y)
    {
        uint8_t byte = 0;
        SampleTextImage(record, 10, y, 1, 1, &byte);
        column.push_back(byte);
    }
    EXPECT_EQ(column, (std::vector<int>{255, 100, 0}));
}

// Hostile scales and transforms: positions that are not finite give 0; a
// huge inverse over a huge squeeze lands on the image's left edge (X = -0.5,
// half the first pixel).
TEST(TextPainting, HostileRecords)
{
    const uint8_t image[1] = {255};
    TextSampling record;
    record.image = image;
    record.width = 1;
    record.height = 1;
    record.inverse = Matrix2D{1e30, 0, 0, 1, 0, 0};
    const std::pair<double, int> cases[] = {{0.0, 0}, {double(NAN), 0}, {double(INFINITY), 128}, {1e300, 128}};
    for (const auto& [scale, expect] : cases)
    {
        SCOPED_TRACE(scale);
        record.horizontalScale = scale;
        for (int v : Sample(record, 0, 4))
            EXPECT_EQ(v, expect);
    }
    record.horizontalScale = 1;
    record.inverse = Matrix2D{NAN, 0, 0, 1, 0, 0};
    EXPECT_EQ(Sample(record, 0, 2), (std::vector<int>{0, 0}));
}

// fillText paints with the fill style, strokeText with the stroke style; an
// empty mask draws nothing and marks nothing.
TEST(TextPainting, DrawTextMaskStyles)
{
    CanvasSurface* surface = new CanvasSurface(4, 1);
    surface->AddReference();
    Context2D& context = surface->GetContext2D(true);
    context.Current().fillStyle.SetColour(0xffff0000u);
    context.Current().strokeStyle.SetColour(0xff0000ffu);
    const uint8_t mask[2] = {255, 128};
    context.DrawTextMask({0, 0, 2, 1}, mask, true);
    EXPECT_EQ(surface->PixelAt(0, 0)[0], 255);
    EXPECT_EQ(surface->PixelAt(0, 0)[2], 0);
    EXPECT_EQ(surface->PixelAt(1, 0)[3], 128);
    context.DrawTextMask({2, 0, 2, 1}, mask, false);
    EXPECT_EQ(surface->PixelAt(2, 0)[2], 255);
    EXPECT_EQ(surface->PixelAt(2, 0)[0], 0);
    const uint64_t changes = surface->changeCounter;
    context.DrawTextMask({0, 0, 0, 1}, mask, false);
    EXPECT_EQ(surface->changeCounter, changes);
    surface->Release();
}

// A mask row converts eight values at a time and the rest one by one: every coverage byte, at
// every lane and in the tail, paints as the same byte drawn alone (a mask of one pixel).
TEST(TextPainting, DrawTextMaskWideRowsEqualSinglePixels)
{
    constexpr int32_t width = 259;
    std::vector<uint8_t> mask(width);
    for (int32_t i = 0; i < width; ++i)
        mask[size_t(i)] = uint8_t(i * 167 + 5);
    CanvasSurface* surface = new CanvasSurface(width, 2);
    surface->AddReference();
    Context2D& context = surface->GetContext2D(true);
    context.Current().fillStyle.SetColour(0xc0204080u);
    context.DrawTextMask({0, 0, width, 1}, mask.data(), false);
    for (int32_t i = 0; i < width; ++i)
        context.DrawTextMask({i, 1, 1, 1}, &mask[size_t(i)], false);
    for (int32_t i = 0; i < width; ++i)
        for (int channel = 0; channel < 4; ++channel)
            ASSERT_EQ(surface->PixelAt(i, 0)[channel], surface->PixelAt(i, 1)[channel])
                << "column " << i << " coverage " << int(mask[size_t(i)]) << " channel " << channel;
    surface->Release();
}

// Untransformed text at whole coordinates is copied row by row; every placement, including those
// partly or wholly off the image and those the copy must leave to the bilinear path (half pixels,
// scales, transforms), gives the bytes of the bilinear sampling.
TEST(TextPainting, WholePixelCopiesEqualTheBilinearSampling)
{
    std::vector<uint8_t> image(7 * 5);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 37 + 11);
    struct Case
    {
        double originX, originY, horizontalScale;
        float imageScale;
        Matrix2D inverse;
        int32_t left, top, columns, rows;
    };
    const Matrix2D identity;
    const Case cases[] = {
        {3, 5, 1, 1, identity, 0, 0, 12, 9},
        {-4, -2, 1, 1, identity, -3, -6, 10, 8},
        {100, 100, 1, 1, identity, 0, 0, 6, 6},            // wholly off the image
        {3, 5, 1, 1, Matrix2D{1, 0, 0, 1, -7, 4}, 0, 0, 20, 12}, // a whole translation
        {3.5, 5, 1, 1, identity, 0, 0, 12, 9},          // half a pixel: bilinear
        {3, 5, 0.5, 1, identity, 0, 0, 12, 9},          // squeezed
        {3, 5, 1, 2, identity, 0, 0, 12, 9},            // a scaled image
        {3, 5, 1, 1, Matrix2D{1, 0, 0, 1, 0.25, 0}, 0, 0, 12, 9},
        {3, 5, 1, 1, Matrix2D{0, -1, 1, 0, 0, 10}, 0, 0, 12, 12},
    };
    for (const Case& c : cases)
        for (const int32_t offsetX : {0, -3})
        {
            const TextSampling record = SevenByFiveRecord(image, c.originX, c.originY, c.horizontalScale,
                                                          c.imageScale, c.inverse, offsetX);
            const uint64_t count = uint64_t(c.columns) * uint64_t(c.rows);
            std::vector<uint8_t> fast(count, 0xEE), slow(count, 0xDD);
            SampleTextImage(record, c.left, c.top, c.columns, c.rows, fast.data());
            SampleTextImageBilinear(record, c.left, c.top, c.columns, c.rows, slow.data());
            EXPECT_EQ(fast, slow) << "origin " << c.originX << "," << c.originY << " offset " << offsetX;
        }
}

// The mask stands for its own sample only where the rectangle is the image, pixel for pixel; then
// the bilinear sampling gives the image's bytes. One pixel off, a size apart, a fraction, a scale
// or a transform and it does not.
TEST(TextPainting, TheImageIsItsOwnSampleOnlyPixelForPixel)
{
    std::vector<uint8_t> image(7 * 5);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 37 + 11);
    struct Case
    {
        const char* name;
        double originX, originY, horizontalScale;
        float imageScale;
        Matrix2D inverse;
        int32_t left, top, columns, rows;
        bool expected;
    };
    const Matrix2D identity;
    // With origin (3, 5) and the image's offset (0, -4), its pixel (0, 0) is device pixel (3, 1).
    const Case cases[] = {
        {"the image's own place", 3, 5, 1, 1, identity, 3, 1, 7, 5, true},
        {"under a whole translation", 3, 5, 1, 1, Matrix2D{1, 0, 0, 1, -7, 4}, 10, -3, 7, 5, true},
        {"a pixel to the right", 3, 5, 1, 1, identity, 4, 1, 7, 5, false},
        {"a pixel lower", 3, 5, 1, 1, identity, 3, 2, 7, 5, false},
        {"a column short", 3, 5, 1, 1, identity, 3, 1, 6, 5, false},
        {"a row more", 3, 5, 1, 1, identity, 3, 1, 7, 6, false},
        {"half a pixel", 3.5, 5, 1, 1, identity, 3, 1, 7, 5, false},
        {"squeezed", 3, 5, 0.5, 1, identity, 3, 1, 7, 5, false},
        {"a scaled image", 3, 5, 1, 2, identity, 3, 1, 7, 5, false},
        {"a fractional translation", 3, 5, 1, 1, Matrix2D{1, 0, 0, 1, 0.25, 0}, 3, 1, 7, 5, false},
        {"rotated", 3, 5, 1, 1, Matrix2D{0, -1, 1, 0, 0, 10}, 3, 1, 7, 5, false},
    };
    for (const Case& c : cases)
    {
        const TextSampling record =
            SevenByFiveRecord(image, c.originX, c.originY, c.horizontalScale, c.imageScale, c.inverse, 0);
        EXPECT_EQ(TextImageIsTheSample(record, c.left, c.top, c.columns, c.rows), c.expected) << c.name;
        if (!c.expected)
            continue;
        std::vector<uint8_t> sampled(image.size(), 0xDD);
        SampleTextImageBilinear(record, c.left, c.top, c.columns, c.rows, sampled.data());
        EXPECT_EQ(sampled, image) << c.name;
    }
    TextSampling empty;
    EXPECT_FALSE(TextImageIsTheSample(empty, 0, 0, 0, 0));
}

namespace
{
    constexpr int32_t MaskSide = 32;
    // Operations by their number in the canvas's list.
    constexpr CompositeOperation MultiplyOperation = 12;

    // A glyph-like mask: runs of 0, runs of 255 and ramps, 29 wide (three steps of eight and a tail).
    std::vector<uint8_t> TextLikeMask(int32_t width, int32_t height)
    {
        std::vector<uint8_t> mask(uint64_t(width) * uint64_t(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                const int32_t k = (x + 3 * y) % 11;
                mask[uint64_t(y) * uint64_t(width) + uint64_t(x)] =
                    y % 5 == 4 ? 0 : k < 4 ? 0 : k < 6 ? 255 : uint8_t((x * 37 + y * 53) % 256);
            }
        return mask;
    }

    struct MaskCase
    {
        std::string name;
        std::function<void(Context2D::State&, CanvasSurface&)> setUp;
        core::Rect<int32_t> rect{2, 3, 29, 13};
        bool stroke = false;
        // When set, a second line is drawn after it changes the state (moved down by 7 rows).
        std::function<void(Context2D::State&)> between = nullptr;
    };

    std::vector<uint8_t> DrawMaskCase(const MaskCase& c, bool alpha, bool direct, bool backdrop)
    {
        AllowDirectDrawing(direct);
        CanvasSurface* surface = new CanvasSurface(MaskSide, MaskSide);
        surface->AddReference();
        Context2D& context = surface->GetContext2D(alpha);
        if (backdrop)
        {
            for (int32_t y = 0; y < MaskSide; ++y)
                for (int32_t x = 0; x < MaskSide; ++x)
                {
                    uint8_t* p = surface->PixelAt(x, y);
                    const uint32_t a = surface->opaque ? 255 : (x * 23 + y * 7) % 256;
                    p[0] = uint8_t((x * 29 + y) % 256 * a / 255);
                    p[1] = uint8_t((y * 31 + 5) % 256 * a / 255);
                    p[2] = uint8_t((x * y + 77) % 256 * a / 255);
                    p[3] = uint8_t(a);
                }
            surface->MarkDirty(surface->bounds);
        }
        c.setUp(context.Current(), *surface);
        const std::vector<uint8_t> mask = TextLikeMask(c.rect.width, c.rect.height);
        context.DrawTextMask(c.rect, mask.data(), c.stroke);
        if (c.between)
        {
            c.between(context.Current());
            core::Rect<int32_t> below = c.rect;
            below.y += 7;
            context.DrawTextMask(below, mask.data(), c.stroke);
        }
        AllowDirectDrawing(true);
        std::vector<uint8_t> pixels(surface->pixels.Data(), surface->pixels.Data() + surface->pixels.Count());
        surface->Release();
        return pixels;
    }
}

// Coverage bytes blended straight onto the canvas (a solid colour under "source-over") give the
// bytes of the float mask through Draw, and everything else still goes that way.
TEST(TextPainting, ByteMaskBlendMatchesTheGeneralPath)
{
    const auto colour = [](PackedRGBA packed) {
        return [packed](Context2D::State& s, CanvasSurface&) { s.fillStyle.SetColour(packed); };
    };
    const std::vector<MaskCase> cases = {
        {"opaque colour", colour(0xff1a2b3cu)},
        {"translucent colour", colour(0x80c04020u)},
        {"nearly transparent colour", colour(0x03ffffffu)},
        {"global alpha",
         [](Context2D::State& s, CanvasSurface&) {
             s.fillStyle.SetColour(0xff204060u);
             s.globalAlpha = 0.6;
         }},
        {"stroke style", [](Context2D::State& s, CanvasSurface&) { s.strokeStyle.SetColour(0xc0336699u); }, {2, 3, 29, 13},
         true},
        {"past the left and top edges", colour(0xff1a2b3cu), {-7, -4, 29, 13}},
        {"a second line in another alpha", colour(0xff1a2b3cu), {2, 3, 29, 13}, false,
         [](Context2D::State& s) { s.globalAlpha = 0.3; }},
        {"a second line in another colour of the same alpha", colour(0x901a2b3cu), {2, 3, 29, 13}, false,
         [](Context2D::State& s) { s.fillStyle.SetColour(0x90ffeeddu); }},
        {"past the right and bottom edges", colour(0xe01a2b3cu), {20, 25, 29, 13}},
        {"clipped",
         [](Context2D::State& s, CanvasSurface& surface) {
             s.fillStyle.SetColour(0xff1a2b3cu);
             CanvasPath circle;
             circle.MoveTo(26, 16);
             circle.AppendArc(16, 16, 10, 10, 0, 0, 2 * 3.14159265358979323846);
             circle.ClosePath();
             surface.GetContext2D(true).Clip(circle.builder, s.transform, false);
         }},
        {"with a shadow",
         [](Context2D::State& s, CanvasSurface&) {
             s.fillStyle.SetColour(0xff1a2b3cu);
             s.shadowColor = 0x80000000u;
             s.shadowBlur = 2;
         }},
        {"multiply",
         [](Context2D::State& s, CanvasSurface&) {
             s.fillStyle.SetColour(0xff1a2b3cu);
             s.globalCompositeOperation = MultiplyOperation;
         }},
        {"copy",
         [](Context2D::State& s, CanvasSurface&) {
             s.fillStyle.SetColour(0x801a2b3cu);
             s.globalCompositeOperation = CopyOperation;
         }},
    };
    for (const bool wide : {true, false})
    {
        browser::graphics::AllowWidePixelPaths(wide);
        for (const bool alpha : {true, false})
            for (const bool backdrop : {true, false})
                for (const MaskCase& c : cases)
                {
                    const std::vector<uint8_t> general = DrawMaskCase(c, alpha, false, backdrop);
                    const std::vector<uint8_t> direct = DrawMaskCase(c, alpha, true, backdrop);
                    uint64_t first = 0;
                    while (first < general.size() && general[first] == direct[first])
                        ++first;
                    EXPECT_EQ(first, general.size())
                        << c.name << (alpha ? "" : ", alpha false") << (wide ? "" : ", one pixel at a time")
                        << (backdrop ? "" : ", onto a clear canvas") << ": first different byte at pixel "
                        << first / 4 % MaskSide << ", " << first / 4 / MaskSide;
                }
    }
    browser::graphics::AllowWidePixelPaths(true);
}
}
