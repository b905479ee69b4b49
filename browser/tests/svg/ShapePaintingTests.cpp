// SVG shapes: geometry from lengths, fills and strokes, and the paints
// (colours, linear and two-point conical gradients, pictures) they resolve to.

#include "SvgTestSupport.h"

#include "browser/graphics/PaintTarget.h"
#include "vyr/graphics/Image.h"

#include <cmath>
#include <memory>

namespace shape_painting_tests
{
using browser::graphics::CoverageRasteriser;
using browser::graphics::FloatRect;
using browser::graphics::GradientStop;
using browser::graphics::PathBuilder;
using browser::graphics::ResolvedPaint;
using browser::svg::Gradient;
using browser::svg::Shape;
using browser::svg::ShapeKind;
using namespace svgtest;

namespace
{
    // Fatal gtest assertions need a void function, so this one uses EXPECT_TRUE: a path without
    // bounds fails the test but still returns r.
    FloatRect BoundsOf(const PathBuilder& path)
    {
        FloatRect r;
        EXPECT_TRUE(path.Bounds(r));
        return r;
    }
}

// Each case is built twice, once with the auto flags under test and once with plain radii, and the
// two paths must agree point by point. The expected side comes from BuildPath itself, so the test
// pins the rules for choosing radii and not the curve points.
TEST(SvgShapeGeometry, RadiiAutoRulesClampsAndEmptyShapes)
{
    struct Case
    {
        const char* name;
        ShapeKind kind;
        // For a rect these are x, y, width and height; for an ellipse they are the centre followed
        // by the two radii.
        Length l[4];
        Length rx, ry;
        uint8_t rxAuto, ryAuto;
        bool draws;
        // What the same geometry is with explicit radii (rect) or as a circle (ellipse).
        Length sameRx, sameRy;
    };
    // In the clamping case ry takes the given rx of 30, not the clamped one: rx is cut to 40 / 2 =
    // 20, while 30 is still below half the height (50) and stays. In the last case the 99 has to
    // be ignored because ryAuto is set, which leaves a circle of radius 6.
    const Case cases[] = {
        {"rx 5, ry auto: 5 by 5 corners", ShapeKind::Rect, {Px(0), Px(0), Px(40), Px(20)}, Px(5), Px(0), 0, 1, true,
         Px(5), Px(5)},
        {"ry 4, rx auto", ShapeKind::Rect, {Px(0), Px(0), Px(40), Px(20)}, Px(0), Px(4), 1, 0, true, Px(4), Px(4)},
        {"rx above half the width is clamped", ShapeKind::Rect, {Px(0), Px(0), Px(40), Px(100)}, Px(30), Px(0), 0, 1,
         true, Px(20), Px(30)},
        {"width 0 draws nothing", ShapeKind::Rect, {Px(0), Px(0), Px(0), Px(20)}, Px(0), Px(0), 1, 1, false, {}, {}},
        {"ellipse with both radii auto draws nothing", ShapeKind::Ellipse, {Px(10), Px(10), Px(5), Px(5)}, {}, {}, 1, 1,
         false, {}, {}},
        {"ellipse with ry auto is a circle of rx", ShapeKind::Ellipse, {Px(10), Px(10), Px(6), Px(99)}, {}, {}, 0, 1,
         true, Px(6), Px(6)},
    };
    for (const Case& c : cases)
    {
        Shape shape;
        shape.shapeKind = c.kind;
        for (int i = 0; i < 4; ++i)
            shape.geometry[i] = c.l[i];
        shape.rx = c.rx;
        shape.ry = c.ry;
        shape.rxAuto = c.rxAuto;
        shape.ryAuto = c.ryAuto;
        PathBuilder path;
        // Every length here is a plain number, so the 100 by 100 viewport has no influence on the
        // result. BuildPath returns false for a shape that draws nothing.
        ASSERT_EQ(shape.BuildPath(100, 100, path), c.draws) << c.name;
        if (!c.draws)
            continue;
        // The auto flags are left at their defaults here, so the comparison depends on a fresh
        // Shape treating its radii as given.
        Shape explicitRadii;
        explicitRadii.shapeKind = c.kind;
        for (int i = 0; i < 4; ++i)
            explicitRadii.geometry[i] = c.l[i];
        // A rect keeps its corner radii in rx and ry, whereas an ellipse keeps its radii in
        // geometry[2] and geometry[3].
        if (c.kind == ShapeKind::Rect)
        {
            explicitRadii.rx = c.sameRx;
            explicitRadii.ry = c.sameRy;
        }
        else
        {
            explicitRadii.geometry[2] = c.sameRx;
            explicitRadii.geometry[3] = c.sameRy;
        }
        PathBuilder expected;
        ASSERT_TRUE(explicitRadii.BuildPath(100, 100, expected)) << c.name;
        // The loop below indexes both paths with the count of the first, so differing counts have
        // to stop the test here.
        ASSERT_EQ(path.points.Count(), expected.points.Count()) << c.name;
        for (uint64_t i = 0; i < path.points.Count(); ++i)
            EXPECT_TRUE(path.points[i] == expected.points[i]) << c.name << " point " << i;
    }
}

// A percentage radius refers to sqrt((w² + h²) / 2). For 300 by 400 that is sqrt(125000), about
// 353.55, so 50% gives a radius of about 176.78. The uneven viewport matters: taking the width or
// the height alone would give 150 or 200.
TEST(SvgShapeGeometry, CirclePercentageUsesTheViewportDiagonal)
{
    Shape circle;
    circle.shapeKind = ShapeKind::Circle;
    circle.geometry[0] = Px(0);
    circle.geometry[1] = Px(0);
    circle.geometry[2] = Pct(50);
    PathBuilder path;
    ASSERT_TRUE(circle.BuildPath(300, 400, path));
    const float radius = 0.5f * std::sqrt((300.0f * 300.0f + 400.0f * 400.0f) / 2.0f);
    EXPECT_NEAR(BoundsOf(path).width, 2 * radius, 1e-3);
}

// The right edge at 10.5 covers half of column 10, and 255 / 2 = 127.5 is rounded up to 128. Red
// equals alpha there because the canvas holds premultiplied pixels. The rect is as tall as the
// canvas, so row 1 is fully covered vertically and only the horizontal edge counts.
TEST(SvgShapePainting, HalfCoveredPixelOfOpaqueRed)
{
    Canvas canvas(16, 4);
    std::unique_ptr<Shape> rect(NewRect(0, 0, 10.5f, 4));
    SetColour(rect->fill, 255, 0, 0);
    CoverageRasteriser rasteriser;
    browser::svg::PaintShape(rasteriser, *rect, canvas.Context(), 1);
    EXPECT_TRUE(PixelIs(canvas.At(9, 1), 255, 0, 0, 255));
    EXPECT_TRUE(PixelIs(canvas.At(10, 1), 128, 0, 0, 128));
    EXPECT_TRUE(PixelIs(canvas.At(11, 1), 0, 0, 0, 0));
}

// The path from (2, 10) to (18, 10) has a bounding box of height 0, which gives a gradient
// measured in that box nothing to scale by. The same shape is then painted again with a stroke, to
// show that a fill yielding nothing does not end the painting early.
TEST(SvgShapePainting, BoundingBoxGradientOnALineFillsNothingButItsStrokePaints)
{
    Canvas canvas(20, 20);
    Gradient gradient;
    gradient.stops.PushBack(GradientStop{0, 0, 0, 1, 1});
    Shape line;
    line.shapeKind = ShapeKind::Path;
    line.path.MoveTo({2, 10});
    line.path.LineTo({18, 10});
    // Kind 2 makes the paint refer to a gradient, while SetColour uses kind 1 for a plain colour.
    // Only a pointer is stored, so the gradient has to outlive the painting.
    line.fill.kind = 2;
    line.fill.gradient = &gradient;
    CoverageRasteriser rasteriser;
    browser::svg::PaintShape(rasteriser, line, canvas.Context(), 1);
    EXPECT_TRUE(PixelIs(canvas.At(10, 10), 0, 0, 0, 0));
    SetColour(line.stroke, 0, 255, 0);
    // Width 2 around y = 10 reaches from 9 to 11, so rows 9 and 10 are both completely covered and
    // show the colour unblended.
    line.strokeWidth = Px(2);
    browser::svg::PaintShape(rasteriser, line, canvas.Context(), 1);
    EXPECT_TRUE(PixelIs(canvas.At(10, 9), 0, 255, 0, 255));
    EXPECT_TRUE(PixelIs(canvas.At(10, 10), 0, 255, 0, 255));
}

// The rect is given no fill, so any alpha found on the canvas would have to come from the stroke.
TEST(SvgShapePainting, ZeroStrokeWidthOrCollapsingTransformPaintsNoStroke)
{
    std::unique_ptr<Shape> rect(NewRect(4, 4, 8, 8));
    SetColour(rect->stroke, 255, 0, 0);
    CoverageRasteriser rasteriser;
    struct Case
    {
        float width;
        browser::Matrix2D matrix;
    };
    // The second matrix has a zero linear part and a translation of (5, 5), so it maps every point
    // to (5, 5) although the stroke width is 2.
    const Case cases[] = {{0, browser::Matrix2D{}}, {2, browser::Matrix2D{0, 0, 0, 0, 5, 5}}};
    for (const Case& c : cases)
    {
        // A canvas per case keeps paint from one case out of the next. The rect is shared, so its
        // stroke width is set anew each time.
        Canvas canvas(16, 16);
        rect->strokeWidth = Px(c.width);
        auto context = canvas.Context();
        context.matrix = c.matrix;
        browser::svg::PaintShape(rasteriser, *rect, context, 1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(canvas.At(x, y)[3], 0) << c.width << " at " << x << "," << y;
    }
}

// Spread 0 holds the end colour, so t = 1.5 reads as 1 and gives pure blue. Mirroring gives 2 -
// 1.5 and repeating gives 1.5 - 1, both 0.5, which is why the other two values expect the same
// even mix.
TEST(SvgPaints, SpreadMethodsAtParameterOneAndAHalf)
{
    // Red at 0, blue at 1, along x from 0 to 10; x = 15 is t = 1.5.
    struct Case
    {
        uint8_t spread;
        float red, blue;
    };
    const Case cases[] = {{0, 0, 1}, {1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}};
    for (const Case& c : cases)
    {
        ResolvedPaint paint;
        paint.kind = 1;
        paint.spread = c.spread;
        paint.x2 = 10;
        paint.stops.PushBack(GradientStop{0, 1, 0, 0, 1});
        paint.stops.PushBack(GradientStop{1, 0, 0, 1, 1});
        const auto colour = paint.Evaluate(15, 0);
        // The result is dereferenced below, so a missing colour has to end the test here.
        ASSERT_TRUE(colour) << int(c.spread);
        EXPECT_NEAR(colour->r, c.red, 1e-5) << int(c.spread);
        EXPECT_NEAR(colour->b, c.blue, 1e-5) << int(c.spread);
    }
}

// The end stop is blue with alpha 0. Mixing straight channels halfway gives (0.5, 0, 0.5, 0.5).
// Mixing premultiplied values would lose the blue, since it is multiplied by 0 first, and would
// come back as pure red at alpha 0.5.
TEST(SvgPaints, StopsInterpolateStraightColours)
{
    ResolvedPaint paint;
    paint.kind = 1;
    paint.x2 = 10;
    paint.stops.PushBack(GradientStop{0, 1, 0, 0, 1});
    paint.stops.PushBack(GradientStop{1, 0, 0, 1, 0});
    // The gradient runs along x, so y = 3 has no effect and x = 5 of 10 is t = 0.5.
    const auto colour = paint.Evaluate(5, 3);
    ASSERT_TRUE(colour);
    EXPECT_NEAR(colour->r, 0.5f, 1e-6);
    EXPECT_NEAR(colour->g, 0, 1e-6);
    EXPECT_NEAR(colour->b, 0.5f, 1e-6);
    EXPECT_NEAR(colour->a, 0.5f, 1e-6);
}

// The kind numbers differ between the types: in Gradient 1 is radial, in Paint 2 refers to a
// gradient, and in ResolvedPaint 0 is a single colour.
TEST(SvgPaints, RadialGradientWithZeroRadiusAndFocusOutsideTheCone)
{
    Canvas canvas(20, 20);
    Gradient gradient;
    gradient.kind = 1;
    gradient.units = browser::svg::kUserSpaceOnUse;
    gradient.r = Px(0);
    gradient.stops.PushBack(GradientStop{0, 1, 0, 0, 1});
    gradient.stops.PushBack(GradientStop{1, 0, 0.5f, 0, 1});
    browser::svg::Paint paint;
    paint.kind = 2;
    paint.gradient = &gradient;
    ResolvedPaint resolved;
    ASSERT_TRUE(browser::svg::ResolvePaint(paint, {}, canvas.Context(), resolved));
    // A radius of 0 collapses the gradient to its last stop. Only that stop has green, and 0.5 *
    // 255 = 127.5 is rounded to 128.
    EXPECT_EQ(resolved.kind, 0);
    EXPECT_EQ(resolved.colour[1], 128);

    // Focus at x = 18, outside the circle of radius 4 around (10, 10): only a cone is painted.
    gradient.r = Px(4);
    // `paint` holds a pointer to the gradient, so these changes reach the fill assigned below
    // without setting the paint up again.
    gradient.cx = Px(10);
    gradient.cy = Px(10);
    gradient.fx = Px(18);
    gradient.fy = Px(10);
    std::unique_ptr<Shape> rect(NewRect(0, 0, 20, 20));
    rect->fill = paint;
    CoverageRasteriser rasteriser;
    browser::svg::PaintShape(rasteriser, *rect, canvas.Context(), 1);
    // The focus is 8 from the centre and the radius is 4, so the cone opens to the left with a
    // half angle of asin(4 / 8) = 30 degrees. Pixel (3, 10) is about 14.5 from the focus, where
    // the cone is about 8.4 to each side, so it is painted. Pixel (10, 1) is 8.5 off the axis
    // where the cone reaches only about 4.3, and (19, 1) lies behind the apex. Both stops are
    // opaque, so alpha 0 means unpainted.
    EXPECT_GT(canvas.At(10, 10)[3], 0);
    EXPECT_GT(canvas.At(3, 10)[3], 0);
    EXPECT_EQ(canvas.At(10, 1)[3], 0);
    EXPECT_EQ(canvas.At(19, 1)[3], 0);
}

// Coordinates are in picture pixels with centres at 0.5 and 1.5. At x = 0 the missing left
// neighbour is replaced by the edge pixel, so the result is full red and not a blend with
// transparency. x = 1 is midway between the centres and mixes red and blue evenly. Beyond 0 to 2
// there is no colour.
TEST(SvgPaints, PictureSamplesClampAtTheEdgeAndStopOutside)
{
    vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, 2, 1);
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::copy(pixels, pixels + 8, picture.Pixels());
    ResolvedPaint paint;
    paint.kind = 3;
    paint.picture = &picture;
    const auto edge = paint.SamplePicture(0, 0.5);
    ASSERT_TRUE(edge);
    EXPECT_NEAR(edge->r, 1, 1e-6);
    EXPECT_NEAR(edge->a, 1, 1e-6);
    const auto middle = paint.SamplePicture(1, 0.5);
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->r, 0.5, 1e-6);
    EXPECT_NEAR(middle->b, 0.5, 1e-6);
    EXPECT_FALSE(paint.SamplePicture(-0.01, 0.5));
    EXPECT_FALSE(paint.SamplePicture(2.01, 0.5));
}

// The destination is premultiplied and the source colour is straight: red 255 at alpha 128 is
// stored as 128. In the last case the blue that remains is 255 * (255 - 64) / 255 = 191, and alpha
// stays 64 + 191 = 255. Source alpha 0 leaves the pixel as it was and 255 replaces it.
TEST(SvgPaints, BlendPixelIntegerRounding)
{
    struct Case
    {
        uint8_t before[4];
        uint8_t colour[4];
        uint8_t after[4];
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {255, 0, 0, 128}, {128, 0, 0, 128}},
        {{10, 20, 30, 40}, {1, 2, 3, 0}, {10, 20, 30, 40}},
        {{10, 20, 30, 40}, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {{0, 0, 255, 255}, {255, 0, 0, 64}, {64, 0, 191, 255}},
    };
    for (const Case& c : cases)
    {
        // BlendPixel writes in place, so it works on a copy of the constant case.
        uint8_t pixel[4] = {c.before[0], c.before[1], c.before[2], c.before[3]};
        browser::graphics::BlendPixel(pixel, c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
        EXPECT_TRUE(PixelIs(pixel, c.after[0], c.after[1], c.after[2], c.after[3]));
    }
}

TEST(SvgShapePainting, StrokeDashesCapsAndScaleReachTheStroker)
{
    struct Case
    {
        const char* name;
        uint8_t cap;
        float scale;
        // Alpha expected at device x = 0.5 + i along the line, from x = 0.
        int alpha[8];
    };
    // A line from (2, 4) to (10, 4) in user space, width 2, dashes 2 on / 2 off.
    const Case cases[] = {
        {"butt dashes", 0, 1, {0, 0, 255, 255, 0, 0, 255, 255}},
        {"square caps grow each dash by half the width", 2, 1, {0, 255, 255, 255, 255, 255, 255, 255}},
        {"a scale of 2 doubles the dashes", 0, 2, {0, 0, 0, 0, 255, 255, 255, 255}},
    };
    // Butt dashes cover 2 to 4 and 6 to 8. Square caps add 1 at each end, giving 1 to 5 and 5 to
    // 9, so only pixel 0 stays empty. At scale 2 the line starts at 4 and its first dash ends at
    // 8, which fills pixels 4 to 7.
    for (const Case& c : cases)
    {
        Canvas canvas(24, 24);
        Shape line;
        line.shapeKind = ShapeKind::Line;
        line.geometry[0] = Px(2);
        line.geometry[1] = Px(4);
        line.geometry[2] = Px(10);
        line.geometry[3] = Px(4);
        // Black over a transparent canvas changes only alpha, which is the channel compared below.
        SetColour(line.stroke, 0, 0, 0);
        line.strokeWidth = Px(2);
        line.lineCap = c.cap;
        line.dashArray.PushBack(Px(2));
        line.dashArray.PushBack(Px(2));
        auto context = canvas.Context();
        context.matrix = browser::Matrix2D{c.scale, 0, 0, c.scale, 0, 0};
        CoverageRasteriser rasteriser;
        browser::svg::PaintShape(rasteriser, line, context, 1);
        // The stroke covers y from 3 to 5, or from 6 to 10 at scale 2, so this row lies wholly
        // inside it and partial coverage can come only from the dash ends.
        const int row = int(4 * c.scale);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(canvas.At(i, row)[3], c.alpha[i]) << c.name << " x " << i;
    }
}
}
