#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace shadow_tests
{
using namespace browser::canvas;

namespace
{
    using Bytes = std::vector<int>;

    struct Canvas
    {
        CanvasSurface* surface;
        Context2D* context;
        Canvas(uint32_t w, uint32_t h) : surface(new CanvasSurface(w, h))
        {
            surface->AddReference();
            context = &surface->GetContext2D(true);
        }
        ~Canvas() { surface->Release(); }
        Context2D::State& State() { return context->Current(); }
        Bytes Pixel(int x, int y) const
        {
            const uint8_t* p = surface->PixelAt(x, y);
            return {p[0], p[1], p[2], p[3]};
        }
        void FillRect(double x, double y, double w, double h)
        {
            CanvasPath rect;
            rect.Rect(x, y, w, h);
            context->Fill(rect.builder, State().transform, false);
        }
        void Shadow(double ox, double oy, double blur, PackedRGBA colour)
        {
            State().shadowOffsetX = ox;
            State().shadowOffsetY = oy;
            State().shadowBlur = blur;
            State().shadowColor = colour;
        }
    };

    constexpr PackedRGBA opaqueRed = 0xff0000ffu, opaqueBlue = 0xffff0000u;
    const Bytes red{255, 0, 0, 255}, blue{0, 0, 255, 255}, none{0, 0, 0, 0};
}

// Without blur the shadow is the shape moved by the rounded offset, in the
// shadow colour, under the shape; offsets round half up.
TEST(Shadows, OffsetsMoveTheShapeUnblurred)
{
    struct Case
    {
        const char* name;
        double ox, oy;
        int dx, dy;
    };
    const Case cases[] = {
        {"(3, 4)", 3, 4, 3, 4},
        {"2.5 rounds up", 2.5, 0, 3, 0},
        {"-2.5 rounds up", -2.5, 0, -2, 0},
        {"-2.6", 0, -2.6, 0, -3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 16);
        canvas.State().fillStyle.SetColour(opaqueRed);
        canvas.Shadow(c.ox, c.oy, 0, opaqueBlue);
        canvas.FillRect(6, 6, 2, 2);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const bool shape = x >= 6 && x < 8 && y >= 6 && y < 8;
                const bool shadow = x >= 6 + c.dx && x < 8 + c.dx && y >= 6 + c.dy && y < 8 + c.dy;
                EXPECT_EQ(canvas.Pixel(x, y), shape ? red : shadow ? blue : none) << x << "," << y;
            }
    }
}

TEST(Shadows, TransparentColourOrNoReachIsIgnored)
{
    Canvas plain(8, 8), shadowed(8, 8);
    plain.State().fillStyle.SetColour(opaqueRed);
    shadowed.State().fillStyle.SetColour(opaqueRed);
    shadowed.Shadow(2, 2, 5, 0x00ff0000u);
    plain.FillRect(1, 1, 3, 3);
    shadowed.FillRect(1, 1, 3, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(plain.Pixel(x, y), shadowed.Pixel(x, y));
    EXPECT_FALSE(shadowed.State().CastsShadow());
    shadowed.Shadow(0, 0, 0, opaqueBlue);
    EXPECT_FALSE(shadowed.State().CastsShadow());
}

// A shape outside the canvas throws its shadow in.
TEST(Shadows, ShapeOutsideTheCanvasCastsIn)
{
    Canvas canvas(8, 4);
    canvas.State().fillStyle.SetColour(opaqueRed);
    canvas.Shadow(12, 0, 0, opaqueBlue);
    canvas.FillRect(-10, 0, 2, 2);
    EXPECT_EQ(canvas.Pixel(1, 0), none);
    EXPECT_EQ(canvas.Pixel(2, 0), blue);
    EXPECT_EQ(canvas.Pixel(3, 1), blue);
    EXPECT_EQ(canvas.Pixel(4, 0), none);
    // So does a stroke.
    Canvas stroked(8, 4);
    stroked.State().strokeStyle.SetColour(opaqueRed);
    stroked.State().lineWidth = 2;
    stroked.Shadow(0, 10, 0, opaqueBlue);
    CanvasPath line;
    line.MoveTo(0, -8);
    line.LineTo(8, -8);
    stroked.context->Stroke(line.builder, stroked.State().transform, stroked.State().transform);
    EXPECT_EQ(stroked.Pixel(4, 1), blue);
    EXPECT_EQ(stroked.Pixel(4, 2), blue);
    EXPECT_EQ(stroked.Pixel(4, 3), none);
}

// The shadow composites under the shape, and its alpha is the shape's: a
// half-transparent shape over its half-transparent shadow.
TEST(Shadows, CompositesUnderTheShape)
{
    Canvas canvas(8, 8);
    canvas.State().fillStyle.SetColour(0x800000ffu);
    canvas.Shadow(1, 0, 0, opaqueBlue);
    canvas.FillRect(2, 2, 2, 2);
    EXPECT_EQ(canvas.Pixel(4, 2), (Bytes{0, 0, 128, 128}));
    const Bytes both = canvas.Pixel(3, 2);
    EXPECT_NEAR(both[0], 128, 1);
    EXPECT_NEAR(both[2], 64, 1);
    EXPECT_NEAR(both[3], 192, 1);
    const Bytes alone = canvas.Pixel(2, 2);
    EXPECT_NEAR(alone[0], 128, 1);
    EXPECT_EQ(alone[3], 128);
}

// Under "copy" the shape pass clears everything outside the shape, the
// shadow included.
TEST(Shadows, CopyLeavesOnlyTheShape)
{
    Canvas canvas(8, 8);
    canvas.State().fillStyle.SetColour(opaqueRed);
    canvas.FillRect(0, 0, 8, 8);
    canvas.State().globalCompositeOperation = 9; // "copy"
    canvas.Shadow(2, 0, 0, opaqueBlue);
    canvas.FillRect(1, 1, 2, 2);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(canvas.Pixel(x, y), (x >= 1 && x < 3 && y >= 1 && y < 3) ? red : none) << x << "," << y;
}

// Blur 4: sigma 2, 13 taps; a single pixel spreads symmetrically over six
// pixels each way and keeps its sum.
TEST(Shadows, BlurKernel)
{
    Canvas canvas(8, 8);
    canvas.Shadow(0, 0, 4, opaqueBlue);
    const Context2D::ShadowGeometry g = canvas.context->CurrentShadowGeometry();
    EXPECT_EQ(g.sigma, 2.0f);
    EXPECT_EQ(g.radius, 6);
    std::vector<float> buffer(15 * 15, 0.0f);
    buffer[7 * 15 + 7] = 1.0f;
    GaussianBlur(buffer.data(), 15, 15, 2.0f);
    double sum = 0;
    for (float v : buffer)
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-5);
    EXPECT_GT(buffer[7 * 15 + 13], 0.0f);
    EXPECT_EQ(buffer[7 * 15 + 14], 0.0f);
    EXPECT_EQ(buffer[7 * 15 + 1], buffer[7 * 15 + 13]);
    EXPECT_EQ(buffer[1 * 15 + 7], buffer[7 * 15 + 13]);
    EXPECT_GT(buffer[7 * 15 + 7], buffer[7 * 15 + 8]);
    // A blurred shadow is soft: the shadow of a shape off the canvas with
    // its edge at x = 4 rises from 0 to full over six pixels each side.
    canvas.State().fillStyle.SetColour(opaqueRed);
    canvas.Shadow(200, 0, 4, opaqueBlue);
    canvas.FillRect(4 - 200, -100, 100, 200);
    std::vector<int> alphas;
    for (int x = 0; x < 8; ++x)
        alphas.push_back(canvas.Pixel(x, 4)[3]);
    for (int x = 1; x < 8; ++x)
        EXPECT_GT(alphas[x], alphas[x - 1]) << x;
    EXPECT_GT(alphas[0], 0);
    EXPECT_LT(alphas[7], 255);
    EXPECT_EQ(canvas.Pixel(5, 4)[2], alphas[5]);
}

// Hostile values: huge and non-finite offsets and blurs are clamped; the
// shadow buffer of a huge shape is the canvas grown by the blur radius.
TEST(Shadows, HugeValuesAreClamped)
{
    struct Case
    {
        const char* name;
        double ox, oy, blur;
        bool shadowOnCanvas;
    };
    const Case cases[] = {
        {"huge offset", 1e300, -1e300, 0, false},
        {"infinite offset", INFINITY, 0, 0, false},
        {"NaN offset", NAN, 0, 0, true},
        {"huge blur", 0, 0, 1e300, true},
        {"infinite blur", 0, 0, INFINITY, true},
        {"NaN blur", 2, 0, NAN, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(6, 6);
        canvas.State().fillStyle.SetColour(0x800000ffu);
        canvas.Shadow(c.ox, c.oy, c.blur, opaqueBlue);
        const Context2D::ShadowGeometry g = canvas.context->CurrentShadowGeometry();
        EXPECT_LE(g.sigma, Context2D::MaxShadowSigma);
        EXPECT_LE(std::llabs(g.offsetX), int64_t(1) << 40);
        canvas.FillRect(-1e7, -1e7, 2e7, 2e7);
        const Bytes p = canvas.Pixel(3, 3);
        // The shape alone gives alpha 128; a shadow under it adds.
        EXPECT_EQ(p[3] > 128, c.shadowOnCanvas) << p[3];
    }
}

// The blur is worked only where the canvas reads it; a larger canvas, whose
// window is larger, shows the same values over the common pixels.
TEST(Shadows, BlurWindowMatchesTheWholeBlur)
{
    Canvas small(8, 8), large(30, 30);
    for (Canvas* canvas : {&small, &large})
    {
        canvas->State().fillStyle.SetColour(0xff00ff00u);
        canvas->Shadow(1, 2, 4, opaqueBlue);
        canvas->FillRect(2, 2, 3, 3);
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(small.Pixel(x, y), large.Pixel(x, y)) << x << "," << y;
    EXPECT_GT(small.Pixel(7, 7)[3], 0);
}
}
