#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/canvas/GradientSource.h"
#include "browser/canvas/PatternSource.h"
#include "browser/graphics/Blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <cmath>
#include <vector>

namespace paint_source_tests
{
using namespace browser::canvas;
using browser::Matrix2D;

namespace
{
    constexpr float inv255 = 0.003921569f;

    PackedRGBA Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        return PackedRGBA(r) | PackedRGBA(g) << 8 | PackedRGBA(b) << 16 | PackedRGBA(a) << 24;
    }

    // A span of planes filled by a source over count pixels of coverage 1.
    struct Planes
    {
        std::vector<float> r, g, b, a;
        explicit Planes(int n) : r(n, -1), g(n, -1), b(n, -1), a(n, -1) {}
        SpanPlanes Span() { return {r.data(), g.data(), b.data(), a.data()}; }
    };

    Planes FillSpan(Context2D::Source& source, int32_t y, int32_t x, int32_t n, float coverage = 1.0f)
    {
        Planes planes(n);
        std::vector<float> cover(n, coverage);
        source.Fill(y, x, n, cover.data(), planes.Span());
        return planes;
    }

    Gradient* MakeGradient(uint8_t kind, std::vector<std::pair<double, PackedRGBA>> stops)
    {
        auto* gradient = new Gradient();
        gradient->kind = kind;
        for (auto& [offset, colour] : stops)
            gradient->stops.PushBack(GradientStop{offset, colour});
        return gradient;
    }

    const PackedRGBA red = Rgba(255, 0, 0, 255), green = Rgba(0, 255, 0, 255), blue = Rgba(0, 0, 255, 255),
                     white = Rgba(255, 255, 255, 255);
}

// A linear ramp from x = 0 to x = 100: the parameter at a pixel centre is
// (x + 0.5) / 100, and the colour follows the stops.
TEST(GradientSource, LinearStopsAndRepeatedOffsets)
{
    CountedRef<Gradient> gradient(MakeGradient(0, {{0, red}, {0.5, green}, {0.5, blue}, {1, white}}));
    gradient->x1 = 100;
    Context2D::GradientSource source(*gradient.Get(), Matrix2D());
    Planes p = FillSpan(source, 0, 0, 100);
    // x = 49: t = 0.495, nearly green (f = 0.99 between red and green).
    EXPECT_NEAR(p.g[49], 0.99f, 1e-5);
    EXPECT_NEAR(p.r[49], 0.01f, 1e-5);
    // t exactly 0.5 (pixel 49's centre moved to x = 50) lands on the later
    // of the two stops at 0.5: blue.
    Context2D::GradientSource atHalf(*gradient.Get(), Matrix2D{1, 0, 0, 1, 0.5, 0});
    Planes q = FillSpan(atHalf, 0, 49, 1);
    EXPECT_EQ(q.b[0], 1.0f);
    EXPECT_EQ(q.g[0], 0.0f);
    // Past the end: white; before the start (negative gradient x): red.
    Matrix2D back{1, 0, 0, 1, -500, 0};
    Context2D::GradientSource before(*gradient.Get(), back);
    Planes r = FillSpan(before, 0, 0, 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(r.r[i], 1.0f);
        EXPECT_EQ(r.g[i], 0.0f);
        EXPECT_EQ(r.a[i], 1.0f);
    }
    Planes w = FillSpan(source, 0, 150, 3);
    EXPECT_EQ(w.r[2], 1.0f);
    EXPECT_EQ(w.b[2], 1.0f);
}

TEST(GradientSource, TwoStopsAtZeroGiveTheFirst)
{
    CountedRef<Gradient> gradient(MakeGradient(0, {{0, red}, {0, blue}, {1, green}}));
    gradient->x1 = 100;
    Context2D::GradientSource source(*gradient.Get(), Matrix2D{1, 0, 0, 1, -10, 0});
    Planes p = FillSpan(source, 0, 0, 1);
    EXPECT_EQ(p.r[0], 1.0f);
    EXPECT_EQ(p.b[0], 0.0f);
}

// Interpolation in straight colour, premultiplied afterwards.
TEST(GradientSource, InterpolatesStraightThenPremultiplies)
{
    CountedRef<Gradient> gradient(MakeGradient(0, {{0, red}, {1, Rgba(0, 0, 255, 0)}}));
    gradient->x1 = 2; // pixel 0's centre moved to x = 1: t = 0.5
    Matrix2D toHalf{1, 0, 0, 1, 0.5, 0};
    Context2D::GradientSource source(*gradient.Get(), toHalf);
    Planes p = FillSpan(source, 0, 0, 1, 0.5f);
    EXPECT_FLOAT_EQ(p.r[0], 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(p.g[0], 0.0f);
    EXPECT_FLOAT_EQ(p.b[0], 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(p.a[0], 0.5f * 0.5f);
}

// Degenerate cases become solid sources.
TEST(GradientSource, DegenerateAndSingleStopCases)
{
    struct Case
    {
        const char* name;
        uint8_t kind;
        double x0, y0, r0, x1, y1, r1;
        std::vector<std::pair<double, PackedRGBA>> stops;
        float expectRed, expectAlpha;
    };
    const Case cases[] = {
        {"no stops", 0, 0, 0, 0, 10, 0, 0, {}, 0, 0},
        {"equal points", 0, 5, 5, 0, 5, 5, 0, {{0, red}, {1, red}}, 0, 0},
        {"equal circles", 1, 5, 5, 3, 5, 5, 3, {{0, red}, {1, red}}, 0, 0},
        {"float length 0", 0, 0, 0, 0, 1e-30, 0, 0, {{0, blue}, {1, red}}, 1, 1},
        {"linear one stop", 0, 0, 0, 0, 10, 0, 0, {{0.3, red}}, 1, 1},
        {"radial one stop", 1, 0, 0, 1, 1000, 0, 2, {{0.3, red}}, 1, 1},
        {"conic one stop", 2, 0, 0, 0, 0, 0, 0, {{0.3, red}}, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountedRef<Gradient> gradient(MakeGradient(c.kind, c.stops));
        gradient->x0 = c.x0, gradient->y0 = c.y0, gradient->r0 = c.r0;
        gradient->x1 = c.x1, gradient->y1 = c.y1, gradient->r1 = c.r1;
        Context2D::GradientSource source(*gradient.Get(), Matrix2D());
        // Radial: far outside the cone still gets the single colour.
        Planes p = FillSpan(source, -500, -500, 11);
        for (int i = 0; i < 11; ++i)
        {
            EXPECT_EQ(p.r[i], c.expectRed);
            EXPECT_EQ(p.a[i], c.expectAlpha);
        }
    }
}

// Two circles beside each other: pixels outside their cone are transparent;
// where both roots reach, the larger t wins.
TEST(GradientSource, RadialConeAndLargerRoot)
{
    CountedRef<Gradient> gradient(MakeGradient(1, {{0, red}, {1, blue}}));
    gradient->x0 = 10, gradient->y0 = 10, gradient->r0 = 2;
    gradient->x1 = 30, gradient->y1 = 10, gradient->r1 = 2;
    Context2D::GradientSource source(*gradient.Get(), Matrix2D());
    // Row 30 (centre y 30.5) is 20 pixels from the cone's axis: no circle.
    Planes outside = FillSpan(source, 30, 0, 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(outside.a[i], 0.0f);
    // On the axis at x = 20.5 the circles of t = 0.375 and 0.625 pass
    // through (centre 10 + 20 t, radius 2 at 20.5 ± 2); the larger wins.
    // At (20.5, 9.5) the roots are (210 ± sqrt(1500)) / 400: t = 0.6218 wins.
    Planes axis = FillSpan(source, 9, 20, 1);
    EXPECT_NEAR(axis.b[0], float((210 + std::sqrt(1500.0)) / 400), 1e-5);
    // A circle from radius 0 growing to 10 around one centre: t is distance / 10.
    CountedRef<Gradient> grow(MakeGradient(1, {{0, red}, {1, blue}}));
    grow->x0 = 0.5, grow->y0 = 0.5, grow->x1 = 0.5, grow->y1 = 0.5, grow->r1 = 10;
    Context2D::GradientSource growing(*grow.Get(), Matrix2D());
    Planes g = FillSpan(growing, 0, 0, 12);
    EXPECT_EQ(g.r[0], 1.0f);
    EXPECT_NEAR(g.b[5], 0.5f, 1e-6);
    EXPECT_NEAR(g.r[5], 0.5f, 1e-6);
    EXPECT_EQ(g.b[11], 1.0f); // t beyond 1 is clamped to the last stop
}

// Conic: t = 0 along +x from the centre and 0.25 straight below it, in both
// the eight-pixel polynomial and the one-pixel library forms.
TEST(GradientSource, ConicAngles)
{
    CountedRef<Gradient> gradient(MakeGradient(2, {{0, red}, {1, blue}}));
    gradient->x0 = 0.5, gradient->y0 = 0.5;
    for (int n : {8, 1})
    {
        SCOPED_TRACE(n);
        Context2D::GradientSource source(*gradient.Get(), Matrix2D());
        Planes right = FillSpan(source, 0, 1, n);
        EXPECT_EQ(right.r[0], 1.0f);
        EXPECT_EQ(right.b[0], 0.0f);
        Planes below = FillSpan(source, 5, 0, n);
        EXPECT_NEAR(below.b[0], 0.25f, 1e-6);
        EXPECT_NEAR(below.r[0], 0.75f, 1e-6);
    }
    // A start angle of a quarter turn moves t = 0 to straight below.
    gradient->startAngle = 1.5707963267948966;
    Context2D::GradientSource turned(*gradient.Get(), Matrix2D());
    Planes below = FillSpan(turned, 5, 0, 1);
    EXPECT_NEAR(below.r[0], 1.0f, 1e-6);
}

TEST(GradientSource, NineOrMoreStopsInterpolateTheirSegment)
{
    std::vector<std::pair<double, PackedRGBA>> stops;
    for (int i = 0; i <= 10; ++i)
        stops.push_back({i / 10.0, Rgba(uint8_t(i * 25), 0, 0, 255)});
    CountedRef<Gradient> gradient(MakeGradient(0, stops));
    gradient->x1 = 100;
    Context2D::GradientSource source(*gradient.Get(), Matrix2D());
    Planes p = FillSpan(source, 0, 0, 100);
    // x = 74: t = 0.745, between stops 7 (175) and 8 (200) at f = 0.45.
    EXPECT_NEAR(p.r[74], (175 + 0.45f * 25) * inv255, 2e-5);
}

// Drawn through the context: the gradient is taken in the user space of the
// transform current at the draw, and a singular transform paints nothing.
TEST(GradientSource, DrawnUnderTransformAndSingular)
{
    CanvasSurface* surface = new CanvasSurface(20, 4);
    surface->AddReference();
    Context2D& context = surface->GetContext2D(true);
    auto fillRect = [&](double x, double y, double w, double h) {
        CanvasPath rect;
        rect.Rect(x, y, w, h);
        context.Fill(rect.builder, context.Current().transform, false);
    };
    Gradient* gradient = MakeGradient(0, {{0, Rgba(0, 0, 0, 255)}, {1, Rgba(255, 0, 0, 255)}});
    gradient->x1 = 10;
    context.Current().fillStyle.SetGradient(gradient);
    context.SetTransform(2, 0, 0, 1, 0, 0);
    fillRect(0, 0, 10, 2);
    // Device x 19.5 is user x 9.75: t = 0.975; device 1 is user 0.75.
    EXPECT_NEAR(surface->PixelAt(19, 0)[0], 0.975 * 255, 1);
    EXPECT_NEAR(surface->PixelAt(1, 0)[0], 0.075 * 255, 1);
    context.Current().transform = Matrix2D{0, 0, 0, 0, 0, 0};
    fillRect(0, 2, 10, 2);
    EXPECT_EQ(surface->PixelAt(5, 3)[3], 0);
    surface->Release();
}

// ---- Patterns

namespace
{
    // A w x h picture whose pixel (i, j) is (10 i + 1, 10 j + 1, 0, 255).
    PatternRecord* MakePattern(unsigned w, unsigned h, uint8_t repetition)
    {
        auto* record = new PatternRecord();
        record->picture = vyr::graphics::Image(vyr::graphics::PixelFormat::R8G8B8A8, w, h);
        for (unsigned j = 0; j < h; ++j)
            for (unsigned i = 0; i < w; ++i)
            {
                uint8_t* p = record->picture.Row(j) + 4 * i;
                p[0] = uint8_t(10 * i + 1), p[1] = uint8_t(10 * j + 1), p[2] = 0, p[3] = 255;
            }
        record->repetition = repetition;
        return record;
    }

    struct PatternCanvas
    {
        CanvasSurface* surface;
        Context2D* context;
        core::Ptr<Context2D::Source> source;
        PatternCanvas() : surface(new CanvasSurface(4, 4))
        {
            surface->AddReference();
            context = &surface->GetContext2D(true);
        }
        ~PatternCanvas()
        {
            source = nullptr;
            surface->Release();
        }
        Context2D::Source& Make(PatternRecord* record, bool smoothing = false)
        {
            context->Current().fillStyle.SetPattern(record);
            context->Current().imageSmoothingEnabled = smoothing;
            source = context->MakeSource(context->Current().fillStyle);
            return *source;
        }
    };

    // (i, j) of an image pixel read back from the planes; -1 when transparent.
    std::pair<int, int> Texel(const Planes& p, int k)
    {
        if (p.a[k] == 0)
            return {-1, -1};
        return {int(std::lround((p.r[k] * 255 - 1) / 10)), int(std::lround((p.g[k] * 255 - 1) / 10))};
    }
}

TEST(PatternSource, RepetitionModesAndOffsets)
{
    struct Case
    {
        const char* name;
        uint8_t repetition;
        Matrix2D transform;
        int32_t y, x;
        std::vector<std::pair<int, int>> expect;
    };
    using T = std::vector<std::pair<int, int>>;
    const Case cases[] = {
        {"no-repeat inside and past", 3, {}, 0, 0, T{{0, 0}, {1, 0}, {-1, -1}, {-1, -1}}},
        {"no-repeat below", 3, {}, 2, 0, T{{-1, -1}, {-1, -1}}},
        {"repeat wraps", 0, {}, 3, 0, T{{0, 1}, {1, 1}, {0, 1}, {1, 1}}},
        {"repeat negative", 0, {}, -1, -3, T{{1, 1}, {0, 1}, {1, 1}}},
        {"repeat-x rows above transparent", 1, {}, -1, 0, T{{-1, -1}, {-1, -1}}},
        {"repeat-x columns wrap", 1, {}, 1, 2, T{{0, 1}, {1, 1}}},
        {"repeat-y columns past transparent", 2, {}, 5, 1, T{{1, 1}, {-1, -1}}},
        {"translated -0.5 shows column 1", 0, {1, 0, 0, 1, -0.5, 0}, 0, 0, T{{1, 0}}},
        {"translated +0.5 shows column 0", 0, {1, 0, 0, 1, 0.5, 0}, 0, 0, T{{0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PatternCanvas canvas;
        PatternRecord* record = MakePattern(2, 2, c.repetition);
        record->transform = c.transform;
        Planes p = FillSpan(canvas.Make(record), c.y, c.x, int32_t(c.expect.size()));
        for (size_t k = 0; k < c.expect.size(); ++k)
            EXPECT_EQ(Texel(p, int(k)), c.expect[k]) << k;
    }
}

// Negative coordinates on a repeating axis: u = -0.25 is the last column,
// u = -width column 0.
TEST(PatternSource, NegativeRepeatingCoordinates)
{
    PatternRecord* record = MakePattern(3, 1, 0);
    Context2D::PatternSource source;
    source.pixels = record->picture.Pixels();
    source.pitch = record->picture.Pitch();
    source.width = 3, source.height = 1;
    source.smoothing = 0;
    source.matrix = Matrix2D{1, 0, 0, 1, -0.75, 0};
    Planes p = FillSpan(source, 0, 0, 1);
    EXPECT_EQ(Texel(p, 0), std::make_pair(2, 0));
    source.matrix = Matrix2D{1, 0, 0, 1, -3.5, 0};
    Planes q = FillSpan(source, 0, 0, 1);
    EXPECT_EQ(Texel(q, 0), std::make_pair(0, 0));
    // NaN on a repeating axis lands inside the picture; on a bounded one it is transparent.
    source.matrix = Matrix2D{NAN, 0, 0, 1, 0, 0};
    Planes n = FillSpan(source, 0, 0, 1);
    EXPECT_EQ(n.a[0], 1.0f);
    source.repeatX = 0;
    Planes m = FillSpan(source, 0, 0, 1);
    EXPECT_EQ(m.a[0], 0.0f);
    delete record;
}

TEST(PatternSource, BilinearEdgesAndSeam)
{
    PatternCanvas canvas;
    PatternRecord* record = MakePattern(2, 2, 3);
    record->transform = Matrix2D{2, 0, 0, 2, 0, 0};
    Planes p = FillSpan(canvas.Make(record, true), 0, 0, 1);
    // (0.25, 0.25): only tap (0, 0) exists, weight 0.5625.
    EXPECT_FLOAT_EQ(p.r[0], 0.5625f * (1.0f / 255.0f));
    EXPECT_FLOAT_EQ(p.a[0], 0.5625f);

    PatternRecord* repeating = MakePattern(2, 1, 0);
    repeating->transform = Matrix2D{2, 0, 0, 2, 0, 0};
    Planes q = FillSpan(canvas.Make(repeating, true), 0, 3, 1);
    // Device 3.5 -> u = 1.75, s = 1.25: columns 1 and 0 (wrapped) at 0.75 and 0.25.
    const float r1 = 11.0f / 255.0f, r0 = 1.0f / 255.0f;
    EXPECT_FLOAT_EQ(q.r[0], 0.75f * r1 + 0.25f * r0);
    EXPECT_FLOAT_EQ(q.a[0], 1.0f);
}

// The whole-pixel translation path gives what the general routines give,
// and long spans what short ones give.
TEST(PatternSource, TranslationPathMatchesGeneral)
{
    for (uint8_t repetition = 0; repetition < 4; ++repetition)
        for (uint8_t smooth = 0; smooth < 2; ++smooth)
        {
            SCOPED_TRACE(int(repetition) * 10 + smooth);
            PatternCanvas canvas;
            PatternRecord* record = MakePattern(5, 3, repetition);
            record->transform = Matrix2D{1, 0, 0, 1, 2, -1};
            auto& fast = static_cast<Context2D::PatternSource&>(canvas.Make(record, smooth));
            ASSERT_TRUE(IsIntegerTranslation(fast.matrix));
            // Rows moved down past 2^22 and the matrix up by as much sample
            // the same pixels exactly, through the general routines.
            Context2D::PatternSource general = fast;
            general.matrix.f -= 4194312;
            ASSERT_FALSE(IsIntegerTranslation(general.matrix));
            for (int y = -4; y < 6; ++y)
            {
                Planes a = FillSpan(fast, y, -9, 23, 0.5f);
                Planes whole = FillSpan(general, y + 4194312, -9, 23, 0.5f);
                EXPECT_EQ(a.r, whole.r) << y;
                EXPECT_EQ(a.a, whole.a) << y;
                Planes b(23);
                for (int k = 0; k < 23; ++k)
                {
                    Planes one = FillSpan(general, y + 4194312, -9 + k, 1, 0.5f);
                    b.r[k] = one.r[0], b.g[k] = one.g[0], b.b[k] = one.b[0], b.a[k] = one.a[0];
                }
                EXPECT_EQ(a.r, b.r) << y;
                EXPECT_EQ(a.g, b.g) << y;
                EXPECT_EQ(a.a, b.a) << y;
            }
        }
}

TEST(PatternSource, PixelColourAndSingularTransforms)
{
    PatternCanvas canvas;
    PatternRecord* record = MakePattern(1, 1, 0);
    uint8_t* px = record->picture.Row(0);
    px[0] = 255, px[1] = 0, px[2] = 0, px[3] = 128;
    Planes p = FillSpan(canvas.Make(record), 0, 0, 1, 0.5f);
    EXPECT_EQ(p.r[0], 128.0f / 255.0f * 0.5f);
    EXPECT_EQ(p.a[0], 128.0f / 255.0f * 0.5f);

    record = MakePattern(2, 2, 0);
    record->transform = Matrix2D{1, 2, 2, 4, 0, 0};
    Context2D::Source& singular = canvas.Make(record);
    PackedRGBA colour = 1;
    EXPECT_TRUE(singular.SolidColour(colour));
    EXPECT_EQ(colour, 0u);
    record = MakePattern(2, 2, 0);
    canvas.context->Current().transform = Matrix2D{0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(canvas.Make(record).SolidColour(colour));
    EXPECT_EQ(colour, 0u);
}

// Filled through the context: "repeat" tiles the canvas.
TEST(PatternSource, FillTilesTheCanvas)
{
    PatternCanvas canvas;
    canvas.context->Current().fillStyle.SetPattern(MakePattern(2, 2, 0));
    CanvasPath rect;
    rect.Rect(0, 0, 4, 4);
    canvas.context->Fill(rect.builder, canvas.context->Current().transform, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_EQ(canvas.surface->PixelAt(x, y)[0], 10 * (x % 2) + 1);
            EXPECT_EQ(canvas.surface->PixelAt(x, y)[1], 10 * (y % 2) + 1);
        }
}

// A gradient without stops is transparent black: nothing changes under
// "source-over", and "copy" clears the canvas as a transparent shape would.
TEST(GradientSource, NoStopsIsTransparentBlack)
{
    CanvasSurface* surface = new CanvasSurface(4, 1);
    surface->AddReference();
    Context2D& context = surface->GetContext2D(true);
    auto fillRect = [&](double x, double w) {
        CanvasPath rect;
        rect.Rect(x, 0, w, 1);
        context.Fill(rect.builder, context.Current().transform, false);
    };
    context.Current().fillStyle.SetColour(0xff00ff00u);
    fillRect(0, 4);
    Gradient* empty = MakeGradient(0, {});
    empty->x1 = 10;
    context.Current().fillStyle.SetGradient(empty);
    fillRect(0, 2);
    EXPECT_EQ(surface->PixelAt(0, 0)[1], 255);
    context.Current().globalCompositeOperation = 9; // "copy"
    fillRect(0, 2);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(surface->PixelAt(x, 0)[3], 0) << x;
    surface->Release();
}

// The eight-pixel conic angle (a polynomial) and the one-pixel one (the
// library's atan2) agree to within a few float steps all round the centre.
TEST(GradientSource, ConicGroupsAgreeWithSinglePixels)
{
    CountedRef<Gradient> gradient(MakeGradient(2, {{0, Rgba(0, 0, 0, 255)}, {1, Rgba(255, 0, 0, 255)}}));
    gradient->x0 = 8.3, gradient->y0 = 7.9;
    Context2D::GradientSource source(*gradient.Get(), Matrix2D());
    for (int y = 0; y < 16; ++y)
    {
        Planes group = FillSpan(source, y, 0, 16);
        for (int x = 0; x < 16; ++x)
        {
            Planes one = FillSpan(source, y, x, 1);
            const float turn = group.r[x], single = one.r[0];
            // Across the start angle both may land on either side of the seam.
            if (std::fabs(turn - single) > 0.5f)
                continue;
            EXPECT_NEAR(turn, single, 2e-6f) << x << "," << y;
        }
    }
}
}

namespace paint_source_tests
{
namespace
{
    // The planes' rounding of one premultiplied float to a byte.
    int PlaneByte(float v)
    {
        const float scaled = v * 255.0f + 0.5f;
        return !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255 : int(scaled);
    }
}

// The ramp table against the exact rule, pixel by pixel over 320 x 40: at
// most one level apart in any channel, also beside hard stops, stops at 0
// and 1, steep segments, a band too narrow for the samples, a fading alpha,
// a radial's unreached side and a conic's seam.
TEST(GradientSource, RampTableStaysWithinALevelOfTheExactRule)
{
    struct Case
    {
        const char* name;
        uint8_t kind;
        // x0, y0, r0, x1, y1, r1.
        std::array<double, 6> points;
        std::vector<std::pair<double, PackedRGBA>> stops;
        Matrix2D inverse;
    };
    std::vector<std::pair<double, PackedRGBA>> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back({i / 15.0, Rgba(uint8_t(i * 37 % 256), uint8_t(i * 91 % 256), uint8_t(255 - i * 53 % 256), 255)});
    const Matrix2D identity;
    const Case cases[] = {
        {"linear two stops", 0, {0, 0, 0, 320, 0, 0}, {{0, red}, {1, blue}}, identity},
        {"linear sixteen stops, rotated", 0, {0, 0, 0, 300, 40, 0}, sixteen, Matrix2D{0.8, 0.6, -0.6, 0.8, 10, -5}},
        {"hard stop", 0, {0, 0, 0, 320, 0, 0}, {{0, red}, {0.5, red}, {0.5, blue}, {1, blue}}, identity},
        {"hard stops at both ends", 0, {30, 0, 0, 290, 0, 0}, {{0, red}, {0, green}, {1, blue}, {1, white}}, identity},
        // Green to blue over 82 cells, 3 levels a cell: the 320 pixels cover t from 0.5 to 0.52.
        {"steep segment", 0, {-8000, 0, 0, 8000, 0, 0}, {{0, red}, {0.5, green}, {0.52, blue}, {1, white}}, identity},
        // A blue band narrower than a cell, between its left end and centre
        // (all red): only the stops tell it is there. 40 pixels fall in it.
        {"band between the samples", 0, {-240040, 0, 0, 559960, 0, 0},
         {{0, red}, {0.3001, red}, {0.3001, blue}, {0.30015, blue}, {0.30015, red}, {1, red}}, identity},
        {"fading alpha", 0, {0, 0, 0, 320, 0, 0}, {{0, Rgba(255, 128, 0, 255)}, {1, Rgba(0, 0, 255, 0)}}, identity},
        {"radial two circles", 1, {60, 20, 5, 220, 20, 30}, {{0, red}, {0.3, green}, {1, blue}}, identity},
        {"radial concentric", 1, {160, 20, 0, 160, 20, 150}, sixteen, identity},
        {"radial shrinking, skewed", 1, {60, 20, 30, 220, 20, 5}, {{0, red}, {1, blue}}, Matrix2D{1, 0.2, 0.3, 1, -7.25, 3.5}},
        {"conic", 2, {160, 20, 0, 0, 0, 0}, {{0, red}, {0.25, green}, {1, blue}}, identity},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountedRef<Gradient> gradient(MakeGradient(c.kind, c.stops));
        std::tie(gradient->x0, gradient->y0, gradient->r0, gradient->x1, gradient->y1, gradient->r1) =
            std::tuple_cat(c.points);
        Context2D::GradientSource source(*gradient.Get(), c.inverse);
        ASSERT_FALSE(source.PreparePixels(Context2D::GradientSource::MinimumTableArea - 1));
        ASSERT_TRUE(source.PreparePixels(Context2D::GradientSource::MinimumTableArea));
        int worst = 0;
        for (int32_t y = 0; y < 40; ++y)
        {
            std::vector<uint32_t> pixels(320), scalar(320);
            source.FillPixels(y, 0, 320, pixels.data());
            const Planes exact = FillSpan(source, y, 0, 320);
            // The eight-pixel positions, roots and look-ups against their one-pixel twins.
            browser::graphics::AllowWidePixelPaths(false);
            source.FillPixels(y, 0, 320, scalar.data());
            const Planes exactScalar = FillSpan(source, y, 0, 320);
            browser::graphics::AllowWidePixelPaths(true);
            ASSERT_EQ(pixels, scalar) << "row " << y;
            ASSERT_EQ(exact.a, exactScalar.a) << "row " << y;
            ASSERT_EQ(exact.r, exactScalar.r) << "row " << y;
            for (int32_t x = 0; x < 320; ++x)
            {
                const int expected[4] = {PlaneByte(exact.r[x]), PlaneByte(exact.g[x]), PlaneByte(exact.b[x]),
                                         PlaneByte(exact.a[x])};
                for (int ch = 0; ch < 4; ++ch)
                    worst = std::max(worst, std::abs(int((pixels[x] >> (8 * ch)) & 255u) - expected[ch]));
                ASSERT_LE(worst, 1) << x << "," << y;
            }
        }
    }
}
}
