/*
 * Draws small shapes on in-memory surfaces and checks the resulting bytes, either against areas
 * worked out by hand or against a plainer routine run over the same input. The Canvas helper holds
 * the surface and builds paths, which it passes to the context with the transform in force; tests
 * set line, fill and clip fields straight in the current state before they draw. Pixels are read
 * back as premultiplied red, green, blue, alpha bytes. The later tests call the span routines
 * themselves and compare grouped results with scalar ones. Two global switches, for wide pixel
 * paths and for direct drawing, are changed along the way and put back to true.
 */
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/graphics/Blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace drawing_tests
{
using namespace browser::canvas;
using browser::graphics::FloatPoint;

using Bytes = std::vector<uint8_t>;

// Holds one reference to its surface for its whole life. Pass it by reference, as the helpers
// below do: a copy would share the pointer and release the same reference a second time.
struct Canvas
{
    CanvasSurface* surface;
    Context2D* context;
    Canvas(uint32_t w, uint32_t h, bool alpha = true) : surface(new CanvasSurface(w, h))
    {
        // Taken by hand because the surface is held by a raw pointer; the destructor's Release is
        // its counterpart. The context comes from the surface, so it must not be used after that
        // Release.
        surface->AddReference();
        context = &surface->GetContext2D(alpha);
    }
    ~Canvas() { surface->Release(); }

    // Copies the four bytes, so the result stays as it was when later drawing changes the surface.
    Bytes Pixel(int x, int y) const { return Bytes(surface->PixelAt(x, y), surface->PixelAt(x, y) + 4); }
    uint8_t Alpha(int x, int y) const { return surface->PixelAt(x, y)[3]; }
    Bytes AllPixels() const { return Bytes(surface->pixels.Data(), surface->pixels.Data() + surface->pixels.Count()); }
    // Asks the context for its current state on each call, so after Save or Restore a new call
    // reaches the state then in force. Don't keep the reference across those calls.
    Context2D::State& State() { return context->Current(); }

    // fillRect: a rectangle path in user space under the current transform.
    void FillRect(double x, double y, double w, double h)
    {
        CanvasPath rect;
        rect.Rect(x, y, w, h);
        context->Fill(rect.builder, State().transform, false);
    }
    // A Path2D of polygons, filled under the current transform.
    void FillPolygons(const std::vector<std::vector<FloatPoint>>& polygons, bool evenOdd)
    {
        CanvasPath path;
        for (const auto& polygon : polygons)
        {
            // Reads the first point unchecked, so each polygon needs at least one point. MoveTo
            // starts a new subpath per polygon, which lets overlapping polygons interact under the
            // fill rule instead of being filled one by one.
            path.MoveTo(polygon[0].x, polygon[0].y);
            for (size_t i = 1; i < polygon.size(); ++i)
                path.LineTo(polygon[i].x, polygon[i].y);
            path.ClosePath();
        }
        context->Fill(path.builder, State().transform, evenOdd);
    }
    // A Path2D polyline, stroked with the current state.
    void StrokePolyline(const std::vector<FloatPoint>& points, bool close = false)
    {
        CanvasPath path;
        path.MoveTo(points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i)
            path.LineTo(points[i].x, points[i].y);
        if (close)
            path.ClosePath();
        // The points are in user space already, so the matrix that leads from path space to user
        // space is the identity. A path stored in device pixels needs the inverse transform here
        // instead.
        context->Stroke(path.builder, browser::Matrix2D(), State().transform);
    }
    void StrokeRect(double x, double y, double w, double h)
    {
        CanvasPath rect;
        rect.Rect(x, y, w, h);
        context->Stroke(rect.builder, browser::Matrix2D(), State().transform);
    }
    void ClipRect(double x, double y, double w, double h)
    {
        CanvasPath rect;
        rect.Rect(x, y, w, h);
        context->Clip(rect.builder, State().transform, false);
    }
};

// The lowest byte is red and the highest is alpha, so 0xff0000ff is opaque red, while Blue has its
// 0xff in bits 16 to 23.
constexpr PackedRGBA Red = 0xff0000ffu;
constexpr PackedRGBA Blue = 0xffff0000u;

// Every test runs with the wide paths and again with the scalar ones.
class DrawingTests : public testing::TestWithParam<bool>
{
protected:
    // The switch outlives the test object, so it is set before each test body from the parameter
    // and turned on again afterwards; otherwise a scalar run would leave the wide paths off for
    // whatever runs next.
    void SetUp() override { browser::graphics::AllowWidePixelPaths(GetParam()); }
    void TearDown() override { browser::graphics::AllowWidePixelPaths(true); }
};

TEST_P(DrawingTests, RectangleFillsCoverExactAreas)
{
    struct Case
    {
        double x, y, w, h;
        // Indexed as [y][x], so each inner brace in the table below is one row of the canvas from
        // left to right.
        uint8_t alphas[4][4];
    };
    // Alpha is covered area times 255, rounded. The first square runs from 0.5 to 2.5: a corner
    // pixel is covered by 0.5 x 0.5 = 0.25, giving 63.75 and so 64, and an edge pixel by 0.5,
    // giving 128. Sizes of -2 from (3, 3) span the same pixels as 2 from (1, 1). The last two
    // cases reach far past the surface and lie wholly outside it.
    const Case cases[] = {
        {0.5, 0.5, 2, 2, {{64, 128, 64, 0}, {128, 255, 128, 0}, {64, 128, 64, 0}, {0, 0, 0, 0}}},
        {1, 1, 2, 2, {{0, 0, 0, 0}, {0, 255, 255, 0}, {0, 255, 255, 0}, {0, 0, 0, 0}}},
        {3, 3, -2, -2, {{0, 0, 0, 0}, {0, 255, 255, 0}, {0, 255, 255, 0}, {0, 0, 0, 0}}},
        {-10, 1.25, 100, 0.5, {{0, 0, 0, 0}, {128, 128, 128, 128}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {0, 0, 1e30, 1e30, {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}},
        {5, 5, 3, 3, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        Canvas canvas(4, 4);
        canvas.FillRect(c.x, c.y, c.w, c.h);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                EXPECT_EQ(canvas.Alpha(x, y), c.alphas[y][x]) << c.x << "," << c.y << " at " << x << "," << y;
                // No fill colour was set, so this relies on the default fill being black: coverage
                // must show up in alpha alone.
                EXPECT_EQ(canvas.Pixel(x, y)[0], 0);
            }
    }
}

TEST_P(DrawingTests, PolygonsFollowTheFillRule)
{
    // Both squares wind the same way and overlap in (2, 2) - (4, 4). Pixel (3, 3) there has
    // winding number 2, which is filled under the nonzero rule but left empty under even-odd,
    // while (1, 1) and (5, 5) have 1 and are filled by both.
    const std::vector<std::vector<FloatPoint>> squares = {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{2, 2}, {6, 2}, {6, 6}, {2, 6}}};
    for (bool evenOdd : {false, true})
    {
        Canvas canvas(8, 8);
        canvas.FillPolygons(squares, evenOdd);
        EXPECT_EQ(canvas.Alpha(1, 1), 255);
        EXPECT_EQ(canvas.Alpha(5, 5), 255);
        EXPECT_EQ(canvas.Alpha(3, 3), evenOdd ? 0 : 255);
        EXPECT_EQ(canvas.Alpha(7, 0), 0);
    }
    // A triangle and a rotated square go through the edge rasteriser.
    Canvas canvas(8, 8);
    canvas.FillPolygons({{{0, 0}, {8, 0}, {0, 8}}}, false);
    EXPECT_EQ(canvas.Alpha(1, 1), 255);
    EXPECT_EQ(canvas.Alpha(6, 6), 0);
    // The slanted edge is the line x + y = 8, and the centre of this pixel is (4.5, 3.5). The edge
    // therefore cuts the pixel corner to corner and leaves half of it: 127.5, rounded to 128.
    EXPECT_EQ(canvas.Alpha(4, 3), 128);
    Canvas diamond(8, 8);
    diamond.FillPolygons({{{4, 0}, {8, 4}, {4, 8}, {0, 4}}}, true);
    EXPECT_EQ(diamond.Alpha(3, 3), 255);
    EXPECT_EQ(diamond.Alpha(4, 4), 255);
    EXPECT_EQ(diamond.Alpha(0, 0), 0);
    // The upper left edge is x + y = 4 and passes through the centre (3.5, 0.5), so half of the
    // pixel is inside.
    EXPECT_EQ(diamond.Alpha(3, 0), 128);
}

TEST_P(DrawingTests, GlobalAlphaAndColourScaleTheWeight)
{
    // Nine pixels are one group of eight and one left over, so a routine that works in eights must
    // give the same bytes in its tail as in its group.
    Canvas canvas(9, 1);
    canvas.State().fillStyle.SetColour(Red);
    // Opaque red at half alpha gives 127.5, rounded to 128, in both red and alpha because the
    // stored pixel is premultiplied.
    canvas.State().globalAlpha = 0.5;
    canvas.FillRect(0, 0, 9, 1);
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(canvas.Pixel(x, 0), (Bytes{128, 0, 0, 128}));
    // Half-transparent blue over it at full alpha.
    canvas.State().globalAlpha = 1;
    canvas.State().fillStyle.SetColour(0x80ff0000u);
    canvas.FillRect(0, 0, 9, 1);
    // h = 128: (127 x 128 + 127) / 255 = 64 red, 128 blue; alpha 128 + 64.
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(canvas.Pixel(x, 0), (Bytes{64, 0, 128, 192}));
}

TEST_P(DrawingTests, TransformsMoveDrawingsAndNonFiniteOnesDrawNothing)
{
    Canvas canvas(6, 6);
    // Scales by 2 and then moves by (1, 1), so the unit square lands on (1, 1) - (3, 3), the four
    // pixels the loop expects.
    canvas.context->SetTransform(2, 0, 0, 2, 1, 1);
    canvas.FillRect(0, 0, 1, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(canvas.Alpha(x, y), (x >= 1 && x < 3 && y >= 1 && y < 3) ? 255 : 0) << x << "," << y;

    const double bad[] = {NAN, INFINITY};
    for (double value : bad)
    {
        Canvas target(6, 6);
        target.FillRect(0, 0, 6, 6);
        target.State().fillStyle.SetColour(Red);
        target.State().globalCompositeOperation = 9; // copy would clear everything
        const Bytes before = target.AllPixels();
        // The counter is compared as well as the bytes: a drawing that is dropped must not count
        // as a change, even if it would have left the pixels alone.
        const uint64_t counter = target.surface->changeCounter;
        target.State().transform.e = value; // the bindings change it in place
        target.FillRect(1, 1, 2, 2);
        target.StrokePolyline({{0, 0}, {5, 5}});
        target.context->ClearRect(0, 0, 6, 6);
        target.FillPolygons({{{0, 0}, {6, 0}, {0, 6}}}, false);
        EXPECT_EQ(target.AllPixels(), before);
        EXPECT_EQ(target.surface->changeCounter, counter);
    }
}

TEST_P(DrawingTests, StrokeCapsAndJoins)
{
    // A horizontal line of width 2 over rows 3 and 4, from x = 2 to 8.
    struct CapCase
    {
        uint8_t cap;
        bool beforeStartCovered;
        bool beforeStartPartial;
    };
    // By their effect, cap 0 stops at the end point, 1 adds a half disc and 2 adds half a square.
    // With width 2 both additions reach 1 pixel beyond the end, so column 1 tells the three apart.
    const CapCase caps[] = {{0, false, false}, {1, false, true}, {2, true, false}};
    for (const CapCase& c : caps)
    {
        Canvas canvas(12, 8);
        canvas.State().lineWidth = 2;
        canvas.State().lineCap = c.cap;
        canvas.StrokePolyline({{2, 4}, {8, 4}});
        EXPECT_EQ(canvas.Alpha(4, 3), 255) << int(c.cap);
        EXPECT_EQ(canvas.Alpha(7, 4), 255);
        EXPECT_EQ(canvas.Alpha(4, 5), 0);
        EXPECT_EQ(canvas.Alpha(4, 2), 0);
        // The line starts at x = 2, so this pixel can be covered by the cap alone. The round cap
        // fills a quarter disc of radius 1 in it, about 0.785 of its area, hence a value strictly
        // between 0 and 255.
        const uint8_t start = canvas.Alpha(1, 3);
        if (c.beforeStartCovered)
            EXPECT_EQ(start, 255);
        else if (c.beforeStartPartial)
            EXPECT_TRUE(start > 0 && start < 255) << int(start);
        else
            EXPECT_EQ(start, 0);
        // Half the line width is 1, so no cap may reach past x = 1.
        EXPECT_EQ(canvas.Alpha(0, 3), 0);
        EXPECT_EQ(canvas.Alpha(9, 3), c.cap == 0 ? 0 : c.cap == 2 ? 0 : canvas.Alpha(9, 3));
        EXPECT_EQ(canvas.Alpha(8, 3), c.cap == 0 ? 0 : c.cap == 2 ? 255 : canvas.Alpha(8, 3));
    }
    // A right-angle corner of width 4: the outer corner pixel (11, 11).
    struct JoinCase
    {
        uint8_t join;
        int low, high;
    };
    // Half the width is 2, so the outer corner is at (12, 12). Join 0 fills up to it and covers
    // pixel (11, 11) whole. Join 2 cuts along the line from (12, 10) to (10, 12), where x + y =
    // 22, and only touches the pixel's near corner. Join 1 is an arc of radius 2 around (10, 10);
    // it crosses the pixel, whose near and far corners are about 1.41 and 2.83 away.
    const JoinCase joins[] = {{0, 255, 255}, {1, 1, 254}, {2, 0, 0}};
    for (const JoinCase& j : joins)
    {
        Canvas canvas(16, 16);
        canvas.State().lineWidth = 4;
        canvas.State().lineJoin = j.join;
        canvas.StrokePolyline({{2, 10}, {10, 10}, {10, 2}});
        EXPECT_EQ(canvas.Alpha(10, 10), 255) << int(j.join);
        EXPECT_EQ(canvas.Alpha(5, 9), 255);
        EXPECT_EQ(canvas.Alpha(9, 5), 255);
        const int corner = canvas.Alpha(11, 11);
        EXPECT_GE(corner, j.low) << int(j.join);
        EXPECT_LE(corner, j.high) << int(j.join);
        EXPECT_EQ(canvas.Alpha(13, 13), 0);
    }
    // A miter beyond its limit becomes a bevel.
    Canvas limited(16, 16);
    limited.State().lineWidth = 4;
    // The miter of a right angle has a length of about 1.41 line widths, so a limit of 1 is
    // already exceeded and the corner pixel must be as empty as with join 2.
    limited.State().miterLimit = 1;
    limited.StrokePolyline({{2, 10}, {10, 10}, {10, 2}});
    EXPECT_EQ(limited.Alpha(11, 11), 0);
}

TEST_P(DrawingTests, StrokesUnderATransformScaleTheirWidth)
{
    // The current path is stored in device pixels and stroked through the
    // inverse transform; a Path2D in user space through the identity. Both
    // give a line of width 2 device pixels.
    Canvas current(16, 8), path2D(16, 8);
    for (Canvas* canvas : {&current, &path2D})
        canvas->context->SetTransform(2, 0, 0, 2, 0, 0);
    CanvasPath& path = current.context->path;
    // Must be set before the points are added, since they are transformed on the way in: (1, 2) is
    // stored as (2, 4) and (5, 2) as (10, 4).
    path.transform = current.State().transform;
    path.MoveTo(1, 2);
    path.LineTo(5, 2);
    browser::Matrix2D inverse;
    ASSERT_TRUE(current.State().transform.Invert(inverse));
    // The inverse takes the stored points back to user space, where the default width of 1 is
    // applied, and the transform then scales the outline. Without the inverse the line would be
    // scaled twice.
    current.context->Stroke(path.builder, inverse, current.State().transform);
    path2D.StrokePolyline({{1, 2}, {5, 2}});
    EXPECT_EQ(current.AllPixels(), path2D.AllPixels());
    for (int x = 0; x < 16; ++x)
    {
        // A user-space line at y = 2 with width 1 becomes y = 4 with width 2, covering rows 3 and
        // 4, and x from 1 to 5 becomes 2 to 10.
        EXPECT_EQ(current.Alpha(x, 3), (x >= 2 && x < 10) ? 255 : 0) << x;
        EXPECT_EQ(current.Alpha(x, 4), (x >= 2 && x < 10) ? 255 : 0) << x;
        EXPECT_EQ(current.Alpha(x, 5), 0) << x;
    }
}

TEST_P(DrawingTests, DashesCutTheStroke)
{
    Canvas canvas(24, 8);
    canvas.State().lineWidth = 2;
    // The entries alternate between drawn and skipped lengths: 4 on and 2 off, a period of 6.
    // Pixels 0 to 3 are painted, 4 and 5 are not, and 6 starts the next dash.
    canvas.State().lineDash.PushBack(4);
    canvas.State().lineDash.PushBack(2);
    canvas.StrokePolyline({{0, 4}, {20, 4}});
    const uint8_t expected[] = {255, 255, 255, 255, 0, 0, 255, 255, 255, 255, 0, 0, 255};
    for (int x = 0; x < 13; ++x)
        EXPECT_EQ(canvas.Alpha(x, 3), expected[x]) << x;
    // The offset shifts the pattern.
    Canvas shifted(24, 8);
    shifted.State().lineWidth = 2;
    shifted.State().lineDash.PushBack(4);
    shifted.State().lineDash.PushBack(2);
    // Starts 4 units into the pattern, exactly at the gap, so the line opens with two empty pixels
    // and the first dash begins at x = 2.
    shifted.State().lineDashOffset = 4;
    shifted.StrokePolyline({{0, 4}, {20, 4}});
    EXPECT_EQ(shifted.Alpha(0, 3), 0);
    EXPECT_EQ(shifted.Alpha(1, 3), 0);
    EXPECT_EQ(shifted.Alpha(2, 3), 255);
    // An enormous dash list of tiny dashes finishes.
    Canvas hostile(64, 8);
    // The list adds up to about 1000 units, far more than the line's 60, so the stroke ends some
    // 6000 entries in, with each dash much smaller than a pixel. There is no pixel check: the loop
    // only has to end.
    for (int i = 0; i < 100000; ++i)
        hostile.State().lineDash.PushBack(0.01);
    hostile.StrokePolyline({{0, 4}, {60, 4}});
    SUCCEED();
}

TEST_P(DrawingTests, DegenerateStrokes)
{
    // strokeRect with w = 0 strokes a vertical line (there and back: both
    // halves of the pixels beside x = 4 add up to full coverage).
    Canvas line(8, 8);
    line.StrokeRect(4, 1, 0, 5);
    EXPECT_GT(line.Alpha(3, 3), 0);
    EXPECT_GT(line.Alpha(4, 3), 0);
    // The default width of 1 around x = 4 reaches from 3.5 to 4.5, so columns 2 and 5 must stay
    // empty.
    EXPECT_EQ(line.Alpha(2, 3), 0);
    EXPECT_EQ(line.Alpha(5, 3), 0);
    EXPECT_EQ(line.Alpha(4, 7), 0);
    // A subpath of one point and no length draws nothing, even with round caps.
    Canvas dot(8, 8);
    dot.State().lineCap = 1;
    dot.State().lineWidth = 4;
    // Two equal points give a segment of length zero, which has no direction to lay a cap along.
    dot.StrokePolyline({{3, 3}, {3, 3}});
    // Count and value: 256 zero bytes, the state of an untouched surface with alpha.
    EXPECT_EQ(dot.AllPixels(), Bytes(8 * 8 * 4, 0));
    // Far coordinates, huge widths and NaN points finish and stay within the surface.
    Canvas far(16, 16);
    far.State().lineWidth = 1e20;
    far.State().lineJoin = 1;
    far.State().lineCap = 1;
    far.StrokePolyline({{-1e30f, -1e30f}, {1e30f, 1e30f}, {1e30f, -1e30f}});
    far.State().lineWidth = 3;
    // The bad point sits in the middle, so the segments on both sides of it are affected while the
    // end points are ordinary.
    far.StrokePolyline({{0, 0}, {NAN, 4}, {8, 8}});
    far.FillPolygons({{{0, 0}, {NAN, 3}, {1e38f, 1e38f}, {-1e38f, 5}}}, false);
    far.FillPolygons({{{0, 0}, {INFINITY, 0}, {0, INFINITY}}}, true);
    // 1e300 is a finite double but far beyond the largest float, about 3.4e38, so a test for
    // non-finite arguments alone does not stop it. The clip runs from -1e300 to 0 and therefore
    // ends just at the left edge of the surface.
    far.ClipRect(-1e300, -1e300, 1e300, 2e300);
    far.FillRect(-1e300, 0, 2e300, 1e300);
    SUCCEED();
    // A width of 0 draws nothing.
    Canvas thin(8, 8);
    thin.State().lineWidth = 0;
    thin.StrokePolyline({{0, 0}, {8, 8}});
    EXPECT_EQ(thin.AllPixels(), Bytes(8 * 8 * 4, 0));
}

TEST_P(DrawingTests, ClipsIntersectAndRestore)
{
    Canvas canvas(8, 8);
    canvas.ClipRect(2, 2, 4, 4);
    canvas.ClipRect(4, 0, 4, 8);
    // Columns 2 to 6 and 4 to 8 share 4 to 6, and rows 2 to 6 lie within 0 to 8. As x, y, width,
    // height that is {4, 2, 2, 4}: the mask is held to the common part and not to the first or
    // last clip.
    EXPECT_EQ(canvas.State().clip->mask.rect, (core::Rect<int>{4, 2, 2, 4}));
    canvas.FillRect(0, 0, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(canvas.Alpha(x, y), (x >= 4 && x < 6 && y >= 2 && y < 6) ? 255 : 0) << x << "," << y;

    // Fractional clips multiply.
    Canvas fractional(8, 8);
    // Saved before the first clip, so that a single Restore drops both clips together.
    fractional.context->Save();
    fractional.ClipRect(0, 0, 2.5, 8);
    fractional.ClipRect(0, 0, 8, 2.5);
    // The limits of 2.5 are rounded outwards to 3, because the mask must hold the partly covered
    // column and row.
    EXPECT_EQ(fractional.State().clip->mask.rect, (core::Rect<int>{0, 0, 3, 3}));
    fractional.FillRect(0, 0, 8, 8);
    EXPECT_EQ(fractional.Alpha(1, 1), 255);
    EXPECT_EQ(fractional.Alpha(2, 1), 128);
    EXPECT_EQ(fractional.Alpha(1, 2), 128);
    // Half covered by each clip: 0.5 x 0.5 = 0.25, which gives 64. Taking the smaller of the two
    // coverages would give 128 here.
    EXPECT_EQ(fractional.Alpha(2, 2), 64);
    EXPECT_EQ(fractional.Alpha(3, 3), 0);
    // After restore the clip is gone.
    fractional.context->Restore();
    fractional.State().fillStyle.SetColour(Red);
    fractional.FillRect(0, 0, 8, 8);
    EXPECT_EQ(fractional.Pixel(7, 7), (Bytes{255, 0, 0, 255}));

    // An empty clip stops everything, clearRect included.
    Canvas empty(8, 8);
    // Filled before the clip is set, so that there is something a wrong clear could destroy.
    empty.FillRect(0, 0, 8, 8);
    const Bytes before = empty.AllPixels();
    // A builder without any segments encloses no area, so the resulting clip lets no pixel
    // through. This must differ from having no clip at all, which lets everything through.
    empty.context->Clip(browser::graphics::PathBuilder(), browser::Matrix2D(), false);
    empty.State().fillStyle.SetColour(Red);
    empty.FillRect(0, 0, 8, 8);
    empty.context->ClearRect(0, 0, 8, 8);
    // Operation 9 also clears pixels its shape does not cover, which makes it the hardest case: an
    // empty clip has to hold back that clearing too.
    empty.State().globalCompositeOperation = 9;
    empty.FillRect(0, 0, 8, 8);
    EXPECT_EQ(empty.AllPixels(), before);
}

TEST_P(DrawingTests, CopyClearsInsideTheClipOnly)
{
    Canvas canvas(8, 4);
    canvas.State().fillStyle.SetColour(Red);
    canvas.FillRect(0, 0, 8, 4);
    canvas.ClipRect(0, 0, 4, 4);
    // The operation replaces the whole clip area, not just the shape: (1, 1) is in the shape and
    // turns blue, (3, 1) is in the clip alone and becomes clear, and (4, 1) is outside the clip
    // and keeps its red.
    canvas.State().globalCompositeOperation = 9;
    canvas.State().fillStyle.SetColour(Blue);
    canvas.FillRect(0, 0, 2, 2);
    EXPECT_EQ(canvas.Pixel(1, 1), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(canvas.Pixel(3, 1), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(canvas.Pixel(1, 3), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(canvas.Pixel(4, 1), (Bytes{255, 0, 0, 255}));
    // Without a clip, copy clears the whole surface outside the shape.
    Canvas whole(8, 4);
    whole.FillRect(0, 0, 8, 4);
    whole.State().globalCompositeOperation = 9;
    whole.State().fillStyle.SetColour(Blue);
    whole.FillRect(0, 0, 2, 2);
    EXPECT_EQ(whole.Pixel(7, 3), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(whole.Pixel(0, 0), (Bytes{0, 0, 255, 255}));
}

TEST_P(DrawingTests, ClearRectIgnoresAlphaOperationAndShadowButHonoursTheClip)
{
    Canvas canvas(8, 8);
    canvas.State().fillStyle.SetColour(Red);
    canvas.FillRect(0, 0, 8, 8);
    // These settings would weaken, alter or shift an ordinary fill. They are set after the red
    // background is painted so that they can act on nothing but the clear.
    canvas.State().globalAlpha = 0.1;
    canvas.State().globalCompositeOperation = 8;
    canvas.State().shadowColor = 0xff000000u;
    canvas.State().shadowOffsetX = 3;
    canvas.ClipRect(0, 0, 4, 8);
    // The red fill marked all eight rows as dirty. Taking the image uses up those marks, so the
    // checks further down see the rows marked by ClearRect alone.
    canvas.surface->GetImage();
    canvas.context->ClearRect(1, 1, 6, 2);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const Bytes expected = (x >= 1 && x < 4 && y >= 1 && y < 3) ? Bytes{0, 0, 0, 0} : Bytes{255, 0, 0, 255};
            EXPECT_EQ(canvas.Pixel(x, y), expected) << x << "," << y;
        }
    // Only the area within the clip is marked.
    EXPECT_EQ(canvas.surface->firstDirtyRow, 1);
    EXPECT_EQ(canvas.surface->endDirtyRow, 3);
    // Spans are indexed by row and their end is exclusive. The cleared columns 1 to 7, cut by the
    // clip at 4, leave start 1 and end 4.
    EXPECT_EQ(canvas.surface->dirtySpans[1].start, 1);
    EXPECT_EQ(canvas.surface->dirtySpans[1].end, 4);
    // Zero and non-finite sizes do nothing.
    const uint64_t counter = canvas.surface->changeCounter;
    canvas.context->ClearRect(0, 0, 0, 5);
    canvas.context->ClearRect(0, 0, NAN, 5);
    canvas.context->ClearRect(INFINITY, 0, 1, 5);
    EXPECT_EQ(canvas.surface->changeCounter, counter);
}

TEST_P(DrawingTests, ClearRectOnAnOpaqueCanvasDarkensEdgesAndKeepsAlpha)
{
    Canvas canvas(12, 4, false);
    canvas.State().fillStyle.SetColour(0xffffffffu);
    canvas.FillRect(0, 0, 12, 4);
    canvas.context->ClearRect(0.5, 0.5, 10, 2);
    // The rectangle starts at (0.5, 0.5), so the corner pixel is covered by 0.25 and keeps 255 x
    // 0.75 = 191.25, stored as 191. Beside it the coverage is 0.5 and 127.5 becomes 128. Alpha
    // stays at 255 on an opaque canvas, so clearing shows as darkening.
    EXPECT_EQ(canvas.Pixel(0, 0), (Bytes{191, 191, 191, 255}));
    EXPECT_EQ(canvas.Pixel(1, 0), (Bytes{128, 128, 128, 255}));
    EXPECT_EQ(canvas.Pixel(0, 1), (Bytes{128, 128, 128, 255}));
    for (int x = 1; x < 10; ++x)
        EXPECT_EQ(canvas.Pixel(x, 1), (Bytes{0, 0, 0, 255})) << x;
    EXPECT_EQ(canvas.Pixel(11, 1), (Bytes{255, 255, 255, 255}));
    // A rotated clearRect takes the rasteriser.
    Canvas rotated(8, 8);
    rotated.FillRect(0, 0, 8, 8);
    const double r = std::sqrt(0.5);
    // A turn by 45 degrees followed by a move of 4 to the right. The square becomes a diamond with
    // corners at about (4, 0), (6.83, 2.83), (4, 5.66) and (1.17, 2.83), so pixel (4, 3) is fully
    // inside and (0, 7) is well outside.
    rotated.context->SetTransform(r, r, -r, r, 4, 0);
    rotated.context->ClearRect(0, 0, 4, 4);
    EXPECT_EQ(rotated.Alpha(4, 3), 0);
    EXPECT_EQ(rotated.Alpha(0, 7), 255);
}

namespace
{
    // The coverage of the rectangle (0.5, 0) - (9.75, 2) on a 12 x 3 canvas.
    float OperationCaseCoverage(int x, int y)
    {
        if (y >= 2 || x > 9)
            return 0;
        return x == 0 ? 0.5f : x == 9 ? 0.75f : 1.0f;
    }

    // Lays clear, opaque, half-transparent and white pixels along the diagonals, so neighbours in
    // a row differ and each row meets all four kinds. The bytes are premultiplied: no colour byte
    // is above its alpha.
    void OperationCaseBackground(Canvas& canvas)
    {
        const uint8_t backgrounds[4][4] = {{0, 0, 0, 0}, {20, 200, 90, 255}, {60, 10, 100, 128}, {255, 255, 255, 255}};
        for (int y = 0; y < int(canvas.surface->height); ++y)
            for (int x = 0; x < int(canvas.surface->width); ++x)
                std::memcpy(canvas.surface->PixelAt(x, y), backgrounds[(x + y) % 4], 4);
        // Marked as every writer does: the surface no longer counts as clear.
        canvas.surface->MarkDirty(canvas.surface->bounds);
    }
}

TEST_P(DrawingTests, EveryOperationOnSolidColoursAtFullAndPartialCoverage)
{
    const PackedRGBA colour = 0xc83264c8u; // straight (200, 100, 50, 200)
    const Context2D::ColourSource premultiplied(colour);
    // Operations are numbered from 0 to 26, and 0 is source-over.
    for (int op = 0; op < 27; ++op)
    {
        for (bool clipped : {false, true})
        {
            Canvas canvas(12, 3);
            OperationCaseBackground(canvas);
            const Bytes background = canvas.AllPixels();
            canvas.State().fillStyle.SetColour(colour);
            canvas.State().globalAlpha = 0.75;
            canvas.State().globalCompositeOperation = CompositeOperation(op);
            // The clip covers the whole canvas and so changes no coverage, but it makes the
            // context take its clipped routines, whose result must equal scalar ones given a clip
            // of all ones.
            if (clipped)
                canvas.ClipRect(0, 0, 12, 3);
            canvas.FillRect(0.5, 0, 9.25, 2);

            // What the plain scalar routine gives for each row.
            Bytes expected = background;
            for (int y = 0; y < 3; ++y)
            {
                std::vector<float> coverage(12), ones(12, 1.0f), r(12), g(12), b(12), a(12);
                for (int x = 0; x < 12; ++x)
                    coverage[size_t(x)] = OperationCaseCoverage(x, y);
                uint8_t* row = expected.data() + y * 12 * 4;
                if (op == 0)
                {
                    // Source-over has its own solid routine, which takes the straight colour and
                    // one weight, so the colour's alpha is folded in here: 0.75 x 200 / 255 is
                    // about 0.588. The other operations take premultiplied planes and global alpha
                    // on its own.
                    const float alpha = 0.75f * (200.0f / 255.0f);
                    BlendSolidSpan(row, coverage.data(), clipped ? ones.data() : nullptr, 12, colour, alpha, false);
                    continue;
                }
                const SpanPlanes planes{r.data(), g.data(), b.data(), a.data()};
                // All 12 columns and all three rows are run, those with coverage 0 as well,
                // because some operations change the destination even where the source is absent.
                ColourSpanTail(premultiplied.premultiplied, coverage.data(), 12, planes);
                SelectScalarSpanCompositor(CompositeOperation(op), clipped)(row, planes, ones.data(), 12, 0.75f, false);
            }
            const Bytes actual = canvas.AllPixels();
            for (size_t i = 0; i < actual.size(); ++i)
                ASSERT_EQ(actual[i], expected[i]) << "op " << op << " clipped " << clipped << " pixel " << i / 4
                                                  << " channel " << i % 4;
        }
    }
}

TEST_P(DrawingTests, SolidPainterMatchesThePlainCompositor)
{
    // Long rows whose fully covered groups sit over transparent and opaque
    // pixels, so that the cached result and the table are both used.
    constexpr int width = 8 * 240 + 5;
    const PackedRGBA colours[] = {0xc83264c8u, 0xff10e080u, 0x40ffffffu};
    // Starts at 1 because source-over has a separate solid routine, which is compared on its own
    // in the next test.
    for (int op = 1; op < 27; ++op)
    {
        for (PackedRGBA colour : colours)
        {
            const Context2D::ColourSource source(colour);
            std::vector<uint8_t> pixels(size_t(width) * 4);
            std::vector<float> coverage(width);
            // The seed depends on the operation and the colour, and unsigned arithmetic wraps in a
            // defined way, so a failing combination gives the same pixels on each run.
            uint32_t state = uint32_t(op) * 977u + colour;
            for (int i = 0; i < width; ++i)
            {
                state = state * 1664525u + 1013904223u;
                const int group = i / 8;
                // Kinds 0 and 3 are clear groups, 1 and 2 opaque, and 4 has a random alpha per
                // pixel. A whole group of one kind lets a shortcut for uniform groups apply.
                const int kind = group % 5;
                uint8_t* p = &pixels[size_t(i) * 4];
                if (kind == 0 || kind == 3)
                    p[0] = p[1] = p[2] = p[3] = 0;
                else
                {
                    p[3] = kind == 4 ? uint8_t(state >> 24) : 255;
                    // Scales the colour by alpha to keep the pixel premultiplied: a byte of 200
                    // under alpha 128 becomes 25600 / 255 = 100.
                    for (int c = 0; c < 3; ++c)
                        p[c] = uint8_t(((state >> (8 * c)) & 255u) * p[3] / 255u);
                }
                // Every seventh group gets coverage in quarters from 0 to 1, the rest are whole.
                // As 5 and 7 share no factor, each kind of background meets both sorts of coverage
                // within 35 groups.
                coverage[size_t(i)] = group % 7 == 6 ? float((state >> 4) % 5) / 4.0f : 1.0f;
            }
            for (bool wideRoutine : {false, true})
            {
                const SpanCompositor routine = wideRoutine ? SelectSpanCompositor(CompositeOperation(op), false)
                                                           : SelectScalarSpanCompositor(CompositeOperation(op), false);
                std::vector<uint8_t> painted = pixels;
                SolidSpanPainter painter(routine, source.premultiplied, 0.8f, false, IsSeparableOperation(CompositeOperation(op)),
                                         width);
                painter.Paint(painted.data(), coverage.data(), width);
                // Makes sure the row was long enough for the table to be built. Without this check
                // the comparison could pass although the table had never been used.
                if (IsSeparableOperation(CompositeOperation(op)))
                {
                    EXPECT_TRUE(painter.tableBuilt) << op;
                }

                // Starts from the same background as the painter and applies the operation pixel
                // by pixel from planes, with no caching between pixels.
                std::vector<uint8_t> plain = pixels;
                std::vector<float> r(width), g(width), b(width), a(width);
                const SpanPlanes planes{r.data(), g.data(), b.data(), a.data()};
                ColourSpanTail(source.premultiplied, coverage.data(), width, planes);
                SelectScalarSpanCompositor(CompositeOperation(op), false)(plain.data(), planes, nullptr, width, 0.8f, false);
                ASSERT_EQ(painted, plain) << "op " << op << " colour " << colour << " wide " << wideRoutine;
            }
        }
    }
}

TEST_P(DrawingTests, SolidSourceOverGroupsMatchThePixelRuleForAllPairs)
{
    // Every destination byte with every weight h, both families, both alpha modes.
    std::vector<float> coverage;
    std::vector<uint8_t> pixels;
    // 256 weights by 256 destination bytes give 65536 pixels. The weight changes in the outer
    // loop, so neighbouring pixels share it and vary only in the destination.
    for (int h = 0; h < 256; ++h)
        for (int d = 0; d < 256; ++d)
        {
            coverage.push_back(float(h) / 255.0f);
            // The channels run in different directions, so a mix-up of channels would show. The
            // second can exceed alpha, which a premultiplied pixel cannot; the two routines must
            // still agree on such bytes.
            pixels.insert(pixels.end(), {uint8_t(d), uint8_t(255 - d), uint8_t(d / 3), uint8_t(d)});
        }
    std::vector<float> clip(coverage.size(), 0.5f);
    const int64_t n = int64_t(coverage.size());
    // Alpha 1 reaches every weight up to 255 (whole groups of 255 too), with source bytes at both ends.
    const struct
    {
        PackedRGBA colour;
        float alpha;
    } sources[] = {{0xff205080u, 0.9f}, {0xff01fe00u, 1.0f}, {0xfffe01ffu, 1.0f}};
    for (const auto& source : sources)
        for (bool opaque : {false, true})
            for (bool clipped : {false, true})
            {
                const PackedRGBA colour = source.colour;
                const float alpha = source.alpha;
                std::vector<uint8_t> grouped = pixels;
                // Returns how many pixels it has blended from the start. The call after it
                // continues there, at four bytes per pixel but one float per weight, so the
                // comparison holds whatever that count is.
                const int64_t done = clipped
                                         ? BlendSolidSpanClipped8(grouped.data(), coverage.data(), clip.data(), n, colour, alpha, opaque)
                                         : BlendSolidSpan8(grouped.data(), coverage.data(), n, colour, alpha, opaque);
                BlendSolidSpan(grouped.data() + done * 4, coverage.data() + done, clipped ? clip.data() + done : nullptr,
                               n - done, colour, alpha, opaque);
                std::vector<uint8_t> single = pixels;
                // The reference runs over the entire span in one call, so any difference comes
                // from the grouped part or from the seam where the remainder begins.
                BlendSolidSpan(single.data(), coverage.data(), clipped ? clip.data() : nullptr, n, colour, alpha, opaque);
                ASSERT_EQ(grouped, single) << "colour " << std::hex << colour << std::dec << " alpha " << alpha
                                           << " opaque " << opaque << " clipped " << clipped;
            }
}

namespace
{
    // A source of a different colour in every third column, as a gradient
    // or picture source would paint.
    class StripeSource final : public Context2D::Source
    {
    public:
        static void Colour(int32_t x, float out[4])
        {
            static const float colours[3][4] = {{0.5f, 0.25f, 0.0f, 0.5f}, {0.1f, 0.8f, 0.3f, 0.9f}, {0.0f, 0.0f, 1.0f, 1.0f}};
            // The % operator keeps the sign of x, so 3 is added before the second one: x = -1
            // gives -1, then 2, and the index stays within the table.
            std::memcpy(out, colours[((x % 3) + 3) % 3], sizeof(float) * 4);
        }
        // Writes premultiplied colour times coverage into each plane, alpha included. Global alpha
        // and the clip are left to the compositor; applying them here as well would count them
        // twice.
        void Fill(int32_t, int32_t x, int32_t n, const float* coverage, const SpanPlanes& planes) override
        {
            for (int32_t i = 0; i < n; ++i)
            {
                float c[4];
                Colour(x + i, c);
                planes.r[i] = coverage[i] * c[0];
                planes.g[i] = coverage[i] * c[1];
                planes.b[i] = coverage[i] * c[2];
                planes.a[i] = coverage[i] * c[3];
            }
        }
    };
}

TEST_P(DrawingTests, GeneralPathCompositesPlanesOfAnySource)
{
    // A mask shape of 5 x 2 at (2, 1) with fractions and a hole.
    const core::Rect<int32_t> maskRect{2, 1, 5, 2};
    // Stored row by row, five values each. Pixel (5, 1) has index (1 - 1) x 5 + (5 - 2) = 3 and is
    // the hole, while (3, 2) has index 6 and coverage 0.5.
    const float values[10] = {0.25f, 1, 1, 0, 1, 1, 0.5f, 1, 0.75f, 1};
    const auto coverageAt = [&](int x, int y)
    {
        return maskRect.Contains(x, y) ? values[(y - maskRect.y) * maskRect.width + (x - maskRect.x)] : 0.0f;
    };
    for (int op : {0, 3, 5, 9, 12, 23})
    {
        for (bool clipped : {false, true})
        {
            Canvas canvas(10, 4);
            OperationCaseBackground(canvas);
            // Copied before anything is drawn; the loop below then composites on this copy just
            // what Draw is expected to do on the surface.
            Bytes expected(canvas.surface->pixels.Data(), canvas.surface->pixels.Data() + canvas.surface->pixels.Count());
            canvas.State().globalAlpha = 0.8;
            canvas.State().globalCompositeOperation = CompositeOperation(op);
            // Whole pixels that contain the mask, so for bounded operations the clip changes no
            // pixel, and for the others it limits how far they reach.
            const core::Rect<int32_t> clip{1, 0, 6, 3};
            if (clipped)
                canvas.ClipRect(clip.x, clip.y, clip.width, clip.height);
            // Uses up the marks left by painting the background, so that the dirty rows checked at
            // the end come from Draw.
            canvas.surface->GetImage();
            Context2D::MaskShape shape(maskRect, values);
            StripeSource source;
            canvas.context->Draw(shape, source);

            // A bounded operation changes nothing where the source is absent, so the mask's
            // rectangle is enough. The others must visit the whole surface or, with a clip, the
            // whole clip: rows 0 to 3 here in place of 1 to 3.
            core::Rect<int32_t> area = IsBoundedOperation(CompositeOperation(op)) ? maskRect : canvas.surface->bounds;
            if (clipped)
                area = browser::graphics::IntersectRects(area, clip);
            for (int y = area.y; y < area.Bottom(); ++y)
            {
                std::vector<float> r(area.width), g(area.width), b(area.width), a(area.width), ones(area.width, 1.0f);
                for (int i = 0; i < area.width; ++i)
                {
                    float c[4];
                    StripeSource::Colour(area.x + i, c);
                    const float cov = coverageAt(area.x + i, y);
                    r[i] = cov * c[0];
                    g[i] = cov * c[1];
                    b[i] = cov * c[2];
                    a[i] = cov * c[3];
                }
                const SpanPlanes planes{r.data(), g.data(), b.data(), a.data()};
                SelectScalarSpanCompositor(CompositeOperation(op), clipped)(expected.data() + (y * 10 + area.x) * 4, planes,
                                                                            ones.data(), area.width, 0.8f, false);
            }
            ASSERT_EQ(canvas.AllPixels(), expected) << "op " << op << " clipped " << clipped;
            EXPECT_EQ(canvas.surface->firstDirtyRow, area.y);
            EXPECT_EQ(canvas.surface->endDirtyRow, area.Bottom());
        }
    }
    // Spans reaching past the mask read zeros there.
    Context2D::MaskShape shape(maskRect, values);
    // Arguments are row, first column and count. Columns 0 and 1 lie before the mask and 7 and 8
    // after it, so the five stored values appear at 2 to 6 with zeros around them.
    const float* row = shape.Coverage(1, 0, 9);
    const float expectedRow[9] = {0, 0, 0.25f, 1, 1, 0, 1, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(row[i], expectedRow[i]) << i;
    EXPECT_EQ(shape.Coverage(0, 2, 3)[0], 0.0f);
    // The second value of a span from column 4 is column 5 of row 2: index 5 + 3 = 8, which holds
    // 0.75.
    EXPECT_EQ(shape.Coverage(2, 4, 2)[1], 0.75f);
}

// Premultiplied source pixels over every weight and a spread of
// destinations, and over a cleared canvas: the eight-pixel steps (AVX2,
// with the wide paths) and the four-pixel steps (SSE2) give the bytes of
// the one-pixel rule,
// and that rule stays within a level of the float planes at whole weight and
// two at partial weight (the weighted source is rounded before the blend).
TEST_P(DrawingTests, PixelSourceOverMatchesTheOnePixelRuleAndThePlanes)
{
    std::vector<uint32_t> source;
    std::vector<uint8_t> pixels;
    std::vector<float> coverage;
    uint32_t state = 12345;
    // A fixed seed makes the pixels repeat from run to run. The low bits of such a generator have
    // short periods, so the upper half is returned.
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int h = 0; h < 256; ++h)
        for (int k = 0; k < 24; ++k)
        {
            // Valid premultiplied pixels: colour at most alpha; alpha 0 and 255 often.
            const uint32_t sa = k % 6 == 0 ? 255 : k % 6 == 1 ? 0 : next() % 256;
            const uint32_t da = k % 4 == 0 ? 255 : next() % 256;
            uint32_t s = sa << 24;
            for (int c = 0; c < 3; ++c)
            {
                // The remainder by sa + 1 keeps each colour byte between 0 and alpha. The same
                // loop adds one destination byte per pass, bounded by the destination's own alpha,
                // which is pushed after it.
                s |= (sa == 0 ? 0 : next() % (sa + 1)) << (8 * c);
                pixels.push_back(uint8_t(da == 0 ? 0 : next() % (da + 1)));
            }
            pixels.push_back(uint8_t(da));
            source.push_back(s);
            coverage.push_back(float(h) / 255.0f);
        }
    const int64_t n = int64_t(source.size());
    std::vector<float> clip(coverage.size());
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = float(i % 7) / 6.0f;
    for (bool opaque : {false, true})
        for (bool clipped : {false, true})
            for (float alpha : {1.0f, 0.6f})
                for (bool cleared : {false, true})
                {
                    // An opaque canvas keeps alpha at 255, so a background of all zeros cannot
                    // occur there.
                    if (opaque && cleared)
                        continue;
                    SCOPED_TRACE(testing::Message() << "opaque " << opaque << " clipped " << clipped << " alpha " << alpha
                                                    << " cleared " << cleared);
                    std::vector<uint8_t> before = cleared ? std::vector<uint8_t>(pixels.size(), 0) : pixels;
                    if (opaque)
                        for (size_t i = 3; i < before.size(); i += 4)
                            before[i] = 255;
                    const float* clipValues = clipped ? clip.data() : nullptr;
                    // Odd lengths and offsets: the narrower steps and the one-pixel tail of each step too.
                    std::vector<uint8_t> stepped = before;
                    for (int64_t at = 0; at < n;)
                    {
                        // The length follows from the position: starting at 0 the steps are 1, 2,
                        // 4, 8, 16, then at 31 (31 % 29 = 2) a step of 3. No step is longer than
                        // 29, and the minimum keeps the last one within the data.
                        const int64_t count = std::min<int64_t>(n - at, 1 + at % 29);
                        BlendPixelsSpan(stepped.data() + 4 * at, source.data() + at, coverage.data() + at,
                                        clipped ? clip.data() + at : nullptr, count, alpha, opaque);
                        at += count;
                    }
                    std::vector<uint8_t> single = before;
                    BlendPixelsSpanScalar(single.data(), source.data(), coverage.data(), clipValues, n, alpha, opaque);
                    ASSERT_EQ(stepped, single);

                    std::vector<float> r(n), g(n), b(n), a(n), ones(n, 1.0f);
                    for (int64_t i = 0; i < n; ++i)
                    {
                        // The clip is folded into the weight here, which is why the compositor
                        // below is the unclipped one. The source bytes are premultiplied, so
                        // dividing by 255 is all the conversion they need.
                        const float k = coverage[i] * (clipped ? clip[i] : 1.0f);
                        r[i] = float(source[i] & 255u) / 255.0f * k;
                        g[i] = float((source[i] >> 8) & 255u) / 255.0f * k;
                        b[i] = float((source[i] >> 16) & 255u) / 255.0f * k;
                        a[i] = float(source[i] >> 24) / 255.0f * k;
                    }
                    std::vector<uint8_t> planes = before;
                    SelectScalarSpanCompositor(SourceOverOperation, false)(planes.data(), SpanPlanes{r.data(), g.data(), b.data(), a.data()},
                                                                           ones.data(), int32_t(n), alpha, opaque);
                    for (int64_t i = 0; i < n; ++i)
                    {
                        // Comparing floats for equality is sound here: 255 / 255 and 6 / 6 are
                        // exactly 1, so whole weight is recognised without a tolerance.
                        const bool whole = coverage[i] == 1.0f && (!clipped || clip[i] == 1.0f) && alpha == 1.0f;
                        for (int c = 0; c < 4; ++c)
                            ASSERT_LE(std::abs(int(single[4 * i + c]) - int(planes[4 * i + c])), whole ? 1 : 2)
                                << "pixel " << i << " channel " << c;
                    }
                }
}

// A large gradient fill takes the ramp table and the integer blend: within
// two levels of the general path's planes under a clip and global alpha,
// and the same pixels whichever instruction set blends.
TEST_P(DrawingTests, LargeGradientFillsStayCloseToTheGeneralPath)
{
    auto draw = [](bool direct) {
        // A global switch, not a setting of the canvas, so it must be set before drawing and is
        // turned on again before the lambda returns.
        AllowDirectDrawing(direct);
        Canvas canvas(300, 100);
        OperationCaseBackground(canvas);
        auto* gradient = new Gradient();
        // The axis is slanted, so the colour changes along both x and y and no two rows are simply
        // copies.
        gradient->x0 = 10, gradient->y0 = 0, gradient->x1 = 290, gradient->y1 = 60;
        gradient->stops.PushBack(GradientStop{0, 0xff2040f0u});
        gradient->stops.PushBack(GradientStop{0.5, 0x80f04020u});
        // Shares its offset with the stop before it, which makes a hard edge from half-transparent
        // blue to opaque green. Interpolating across that edge, as a coarse table might, would
        // miss the limit of two levels.
        gradient->stops.PushBack(GradientStop{0.5, 0xff00ff00u});
        gradient->stops.PushBack(GradientStop{1, 0x40ffffffu});
        CanvasPath circle;
        // The arc's start: centre (150, 50) plus radius 100 at angle 0. Beginning there avoids an
        // extra line into the arc.
        circle.MoveTo(250, 50);
        circle.AppendArc(150, 50, 100, 100, 0, 0, 2 * 3.14159265358979323846);
        // The circle is taller than the canvas, so it cuts the rows at left and right. Its curved
        // edge supplies many different fractional weights.
        canvas.context->Clip(circle.builder, canvas.State().transform, false);
        canvas.State().globalAlpha = 0.75;
        canvas.State().fillStyle.SetGradient(gradient);
        // The top and bottom rows are covered by 0.75, from 0.25 to 1 and from 99 to 99.75, so
        // partial coverage meets clip and global alpha.
        canvas.FillRect(0.5, 0.25, 299, 99.5);
        AllowDirectDrawing(true);
        return canvas.AllPixels();
    };
    const Bytes table = draw(true), planes = draw(false);
    ASSERT_EQ(table.size(), planes.size());
    int worst = 0;
    for (size_t i = 0; i < table.size(); ++i)
        worst = std::max(worst, std::abs(int(table[i]) - int(planes[i])));
    EXPECT_LE(worst, 2);
    // Equal bytes would suggest that the switch had no effect and both runs took one path, in
    // which case the limit above would prove nothing.
    EXPECT_NE(table, planes) << "the table path was not taken";
}

// The parameter goes to AllowWidePixelPaths in SetUp; the lambda turns it into a readable ending
// for the test names in place of an index.
INSTANTIATE_TEST_SUITE_P(WideAndScalar, DrawingTests, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Scalar"; });
}
