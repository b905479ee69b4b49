/*
 * Strokes small hand-made polylines and checks the polygons that come back by count, point count
 * and bounds, as their exact outline depends on flattening. Most tests go through one helper that
 * also checks each polygon is closed and has positive area. Dash splitting is also tested directly
 * on a polyline, and the last test fills a stroke with the rasteriser to compare real pixel
 * coverage.
 */
#include "browser/graphics/CoverageRasteriser.h"
#include "browser/graphics/Stroker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace stroker_tests
{
using namespace browser::graphics;

namespace
{
    // Builds a path of one polyline; a closed one need not repeat its first point.
    FlatPath Line(std::vector<FloatPoint> points, bool closed = false)
    {
        FlatPath path;
        FlatPath::Polyline& line = path.polylines.PushBack(FlatPath::Polyline{});
        for (FloatPoint p : points)
            line.points.PushBack(p);
        line.closed = closed ? 1 : 0;
        return path;
    }

    // In these tests cap 0 is butt, 1 round and 2 square, and join 0 is miter, 1 round and 2
    // bevel. The miter limit keeps its default unless a test sets it.
    StrokeStyle Style(float width, uint8_t cap = 0, uint8_t join = 0, std::vector<float> dashes = {}, float offset = 0)
    {
        StrokeStyle style;
        style.width = width;
        style.cap = cap;
        style.join = join;
        for (float d : dashes)
            style.dashArray.PushBack(d);
        style.dashOffset = offset;
        return style;
    }

    // Shoelace formula, wrapping from the last point to the first. The sign gives the direction:
    // (0,0), (1,0), (1,1) yields +0.5, and the reverse order -0.5.
    double Area(const FlatPath::Polyline& polygon)
    {
        double sum = 0;
        const uint64_t n = polygon.points.Count();
        for (uint64_t i = 0; i < n; ++i)
        {
            const FloatPoint a = polygon.points[i];
            const FloatPoint b = polygon.points[(i + 1) % n];
            sum += double(a.x) * b.y - double(b.x) * a.y;
        }
        return sum / 2;
    }

    // Strokes and checks what every output must be: closed, positively oriented polygons.
    FlatPath StrokeOf(const FlatPath& path, const StrokeStyle& style, float tolerance = 0.1f)
    {
        FlatPath out;
        Stroker stroker;
        stroker.Stroke(path, style, tolerance, out);
        for (const FlatPath::Polyline& polygon : out.polylines)
        {
            EXPECT_EQ(polygon.closed, 1);
            EXPECT_GT(Area(polygon), 0.0);
        }
        return out;
    }

    // An empty path gives a meaningless box with negative size, so callers check for polygons
    // first.
    FloatRect BoundsOf(const FlatPath& path)
    {
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (const auto& polygon : path.polylines)
            for (FloatPoint p : polygon.points)
            {
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // The x extents of the dash pieces of a horizontal line stroked with butt caps.
    std::vector<std::pair<float, float>> DashExtents(const FlatPath& stroke)
    {
        // One entry per polygon, which equals one per dash only while each dash is a single quad:
        // a straight line with butt caps.
        std::vector<std::pair<float, float>> out;
        for (const auto& polygon : stroke.polylines)
        {
            float lo = 1e30f, hi = -1e30f;
            for (FloatPoint p : polygon.points)
            {
                lo = std::min(lo, p.x);
                hi = std::max(hi, p.x);
            }
            out.push_back({lo, hi});
        }
        return out;
    }

    uint64_t PointCount(const FlatPath& path)
    {
        uint64_t n = 0;
        for (const auto& polygon : path.polylines)
            n += polygon.points.Count();
        return n;
    }
}

TEST(StrokerTests, SegmentsAndCaps)
{
    const FlatPath line = Line({{0, 0}, {10, 0}});
    FlatPath butt = StrokeOf(line, Style(4));
    ASSERT_EQ(butt.polylines.Count(), 1u);
    EXPECT_EQ(butt.polylines[0].points.Count(), 4u);
    EXPECT_EQ(BoundsOf(butt), (FloatRect{0, -2, 10, 4}));

    FlatPath square = StrokeOf(line, Style(4, 2));
    // The segment's quad plus one square per end, each reaching half the width, 2, past the line:
    // x runs from -2 to 12.
    EXPECT_EQ(square.polylines.Count(), 3u);
    EXPECT_EQ(BoundsOf(square), (FloatRect{-2, -2, 14, 4}));

    FlatPath round = StrokeOf(line, Style(4, 1));
    EXPECT_EQ(round.polylines.Count(), 5u);  // the quad and two quarter wedges per end
    const FloatRect r = BoundsOf(round);
    EXPECT_NEAR(r.x, -2, 1e-5);
    EXPECT_NEAR(r.width, 14, 1e-5);

    // Round caps are asked for here, so a width of zero or less must suppress caps as well as
    // segments.
    for (float width : {0.0f, -3.0f})
        EXPECT_TRUE(StrokeOf(line, Style(width, 1)).polylines.IsEmpty());
}

TEST(StrokerTests, ZeroLengthPieces)
{
    struct Case
    {
        const char* name;
        FlatPath path;
        uint8_t cap;
        uint64_t polygons;
        FloatRect bounds;
    };
    // With width 4 the mark reaches 2 either side of (5,5), hence the box from 3 to 7. A lone
    // point is drawn only when its polyline is closed, while two equal points count as a
    // zero-length segment and draw with round or square caps.
    const Case cases[] = {
        {"two equal points, round", Line({{5, 5}, {5, 5}}), 1, 1, {3, 3, 4, 4}},
        {"two equal points, square", Line({{5, 5}, {5, 5}}), 2, 1, {3, 3, 4, 4}},
        {"two equal points, butt", Line({{5, 5}, {5, 5}}), 0, 0, {}},
        {"lone open point", Line({{5, 5}}), 1, 0, {}},
        {"lone closed point", Line({{5, 5}}, true), 1, 1, {3, 3, 4, 4}},
    };
    for (const Case& c : cases)
    {
        const FlatPath out = StrokeOf(c.path, Style(4, c.cap));
        ASSERT_EQ(out.polylines.Count(), c.polygons) << c.name;
        if (c.polygons == 0)
            continue;
        const FloatRect b = BoundsOf(out);
        // Round parts stay within the flattening tolerance of the circle.
        EXPECT_NEAR(b.x, c.bounds.x, 0.1) << c.name;
        EXPECT_NEAR(b.y, c.bounds.y, 0.1) << c.name;
        EXPECT_NEAR(b.width, c.bounds.width, 0.2) << c.name;
        EXPECT_NEAR(b.height, c.bounds.height, 0.2) << c.name;
    }
    // The dot is a full circle of the width's diameter.
    const FlatPath dot = StrokeOf(Line({{5, 5}, {5, 5}}), Style(4, 1));
    // The vertices lie on the circle itself; only the edges between them cut inside, so this check
    // can be far tighter than the bounds above.
    for (FloatPoint p : dot.polylines[0].points)
        EXPECT_NEAR(std::hypot(p.x - 5.0, p.y - 5.0), 2.0, 1e-5);
}

TEST(StrokerTests, JoinsAndClosedPolylines)
{
    const FlatPath square = Line({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    // Repeating the first point of a closed polyline must add no extra segment or join, so both
    // forms give the same polygon count.
    const FlatPath squareRepeated = Line({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, true);
    const FlatPath a = StrokeOf(square, Style(2));
    const FlatPath b = StrokeOf(squareRepeated, Style(2));
    EXPECT_EQ(a.polylines.Count(), 8u);  // four quads and four miters, no caps
    ASSERT_EQ(b.polylines.Count(), a.polylines.Count());
    EXPECT_EQ(BoundsOf(a), (FloatRect{-1, -1, 12, 12}));

    // A right angle: mitered under the default limit 4, bevelled under 1.4.
    const FlatPath corner = Line({{0, 0}, {10, 0}, {10, 10}});
    StrokeStyle miter = Style(2);
    const FlatPath mitered = StrokeOf(corner, miter);
    ASSERT_EQ(mitered.polylines.Count(), 3u);
    // The third polygon is the join, after the two segment quads: four points for a miter, three
    // for a bevel.
    EXPECT_EQ(mitered.polylines[2].points.Count(), 4u);
    EXPECT_EQ(BoundsOf(mitered).x + BoundsOf(mitered).width, 11.0f);
    // At a right angle the miter length is 1 / sin(45°), about 1.414 times the width, just over
    // this limit.
    miter.miterLimit = 1.4f;
    const FlatPath bevelled = StrokeOf(corner, miter);
    ASSERT_EQ(bevelled.polylines.Count(), 3u);
    EXPECT_EQ(bevelled.polylines[2].points.Count(), 3u);
    // An acute turn past the default limit is bevelled too.
    const FlatPath acute = StrokeOf(Line({{0, 0}, {10, 0}, {0, 1}}), Style(2));
    // The lines meet at about 5.7 degrees, a miter ratio near 20, well past the limit of 4.
    EXPECT_EQ(acute.polylines[2].points.Count(), 3u);

    // A full reversal: a dot with round joins, nothing with the others.
    const FlatPath reversal = Line({{0, 0}, {10, 0}, {0, 0}});
    // Two quads plus the dot at the turning point.
    EXPECT_EQ(StrokeOf(reversal, Style(2, 0, 1)).polylines.Count(), 3u);
    EXPECT_EQ(StrokeOf(reversal, Style(2, 0, 0)).polylines.Count(), 2u);
    EXPECT_EQ(StrokeOf(reversal, Style(2, 0, 2)).polylines.Count(), 2u);
}

TEST(StrokerTests, CircleSegments)
{
    // Tolerance first, then radius. A chord that strays 0.1 from a circle of radius 10 spans about
    // 0.283 radians, and 2π / 0.283 is 22.2, rounded up to 23.
    EXPECT_EQ(Stroker::CircleSegments(0.1f, 10), 23);
    // The count stays between 8 and 512 for extreme radii, and a NaN tolerance ends at the lower
    // bound.
    EXPECT_EQ(Stroker::CircleSegments(0.1f, 1e9f), 512);
    EXPECT_EQ(Stroker::CircleSegments(0.1f, 0.001f), 8);
    EXPECT_EQ(Stroker::CircleSegments(std::nanf(""), 5), 8);
}

TEST(StrokerTests, Dashes)
{
    struct Case
    {
        const char* name;
        std::vector<float> dashes;
        float offset;
        std::vector<std::pair<float, float>> pieces;
    };
    // The offset is where in the pattern the line starts: 5 into {5, 5} begins with the gap, and
    // -15 wraps by the period of 10 to the same place. {3, 2, 1} repeats to a period of 12, so its
    // second half swaps dashes and gaps: on from 0 to 3, 5 to 6, then 9 to 11.
    const Case cases[] = {
        {"5 5", {5, 5}, 0, {{0, 5}, {10, 15}}},
        {"5 5 offset 5", {5, 5}, 5, {{5, 10}, {15, 20}}},
        {"odd list doubles", {5}, 0, {{0, 5}, {10, 15}}},
        {"negative offset", {5, 5}, -15, {{5, 10}, {15, 20}}},
        {"3 2 1 doubles", {3, 2, 1}, 0, {{0, 3}, {5, 6}, {9, 11}, {12, 15}, {17, 18}}},
        {"negative entry strokes solid", {5, -1}, 0, {{0, 20}}},
        {"all zero strokes solid", {0, 0}, 0, {{0, 20}}},
        {"sub-pixel period strokes solid", {0.001f, 0.001f}, 0, {{0, 20}}},
    };
    const FlatPath line = Line({{0, 0}, {20, 0}});
    for (const Case& c : cases)
    {
        const auto extents = DashExtents(StrokeOf(line, Style(2, 0, 0, c.dashes, c.offset)));
        ASSERT_EQ(extents.size(), c.pieces.size()) << c.name;
        for (size_t i = 0; i < extents.size(); ++i)
        {
            EXPECT_NEAR(extents[i].first, c.pieces[i].first, 1e-4) << c.name;
            EXPECT_NEAR(extents[i].second, c.pieces[i].second, 1e-4) << c.name;
        }
    }

    // Zero-length dashes with round caps: dots at 0 and 10, none at the far end.
    const FlatPath dots = StrokeOf(line, Style(2, 1, 0, {0, 10}));
    ASSERT_EQ(dots.polylines.Count(), 2u);
    EXPECT_NEAR(BoundsOf(dots).x, -1, 1e-5);
    EXPECT_NEAR(BoundsOf(dots).x + BoundsOf(dots).width, 11, 1e-5);

    // A closed rectangle whose dash runs through its first point gives one piece there.
    Stroker stroker;
    StrokePolyline rectangle;
    for (FloatPoint p : {FloatPoint{0, 0}, FloatPoint{10, 0}, FloatPoint{10, 10}, FloatPoint{0, 10}})
        rectangle.points.PushBack(p);
    rectangle.closed = 1;
    core::Array<float> dashes{6, 4};
    core::Array<StrokePolyline> pieces;
    // The 10 is the sum of the dashes and the 2 the offset into them. Around the perimeter of 40
    // the dashes cover 0 to 4, 8 to 14, 18 to 24, 28 to 34 and 38 to 40. The last meets the first
    // at the start point, so five runs become four pieces.
    stroker.DashPolyline(rectangle, dashes, 10, 2, pieces);
    ASSERT_EQ(pieces.Count(), 4u);
    const StrokePolyline& merged = pieces[0];
    // The joined piece comes first and starts at distance 38, which is (0,2), then passes the
    // corner to (4,0). The corner must stay a point inside the piece so that it gets a join rather
    // than two caps.
    ASSERT_EQ(merged.points.Count(), 3u);
    EXPECT_EQ(merged.points[0], (FloatPoint{0, 2}));
    EXPECT_EQ(merged.points[1], (FloatPoint{0, 0}));
    EXPECT_EQ(merged.points[2], (FloatPoint{4, 0}));
}

TEST(StrokerTests, BudgetBoundsTheOutput)
{
    // Thousands of reversals with round joins and a wide pen: 512-point dots at every vertex.
    std::vector<FloatPoint> zigzag;
    // Nearly 20000 turns of up to 512 points each would be about ten million points without a
    // budget.
    for (int i = 0; i < 20000; ++i)
        zigzag.push_back({float(i % 2) * 3, 0});
    const FlatPath out = StrokeOf(Line(zigzag), Style(1e6f, 1, 1), 0.1f);
    EXPECT_LE(PointCount(out), Stroker::StrokePointBudget);
    // The lower bound shows that the stroke is cut short near the budget, not dropped altogether.
    EXPECT_GT(PointCount(out), Stroker::StrokePointBudget / 2);
}

TEST(StrokerTests, StrokesFillAsTheirOutline)
{
    // A horizontal line of width 2 with square caps covers exactly its box.
    const FlatPath stroke = StrokeOf(Line({{2, 5}, {8, 5}, {8, 5}}), Style(2, 2));
    CoverageRasteriser rasteriser;
    // The box is set before the path is added, and its width of 12 matches the row buffer.
    rasteriser.Reset({0, 0, 12, 10});
    rasteriser.AddPath(stroke);
    std::vector<float> row(12);
    for (int y = 0; y < 10; ++y)
    {
        rasteriser.ResolveRow(y, false, row.data());
        // Half the width is 1, so the stroke spans y from 4 to 6 and, with its caps, x from 1 to
        // 9. The quad and caps meet on pixel edges, so a seam or double count between them would
        // show as a value other than 1.
        for (int x = 0; x < 12; ++x)
            EXPECT_NEAR(row[size_t(x)], (y == 4 || y == 5) && x >= 1 && x < 9 ? 1.0 : 0.0, 1e-6) << x << "," << y;
    }
}
}
