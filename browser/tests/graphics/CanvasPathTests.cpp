/*
 * Checks the verbs and points that canvas path calls record. Each test issues calls on a
 * CanvasPath, then reads its builder's lists, or flattens them to test area and containment.
 * Points are stored with the path's transform already applied, so changing the transform affects
 * later calls only. The tested calls with NaN or infinite numbers add nothing, while a negative
 * radius is reported through PathStatus. noSubpath starts at 1 and turns 0 once a subpath exists.
 */
#include "browser/graphics/CanvasPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace canvas_path_tests
{
using browser::Matrix2D;
using namespace browser::canvas;
using browser::graphics::FlatPath;
using browser::graphics::FloatPoint;
using browser::graphics::PathVerb;

namespace
{
    constexpr double Pi = std::numbers::pi;
    constexpr PathVerb M = PathVerb::Move;
    constexpr PathVerb L = PathVerb::Line;
    constexpr PathVerb C = PathVerb::Cubic;
    constexpr PathVerb Z = PathVerb::Close;

    std::vector<PathVerb> Verbs(const CanvasPath& path) { return {path.builder.verbs.begin(), path.builder.verbs.end()}; }
    FloatPoint LastPoint(const CanvasPath& path) { return path.builder.points[path.builder.points.Count() - 1]; }

    int Cubics(const CanvasPath& path)
    {
        int n = 0;
        for (PathVerb v : path.builder.verbs)
            n += v == C;
        return n;
    }

    // Twice the signed area of the first flattened subpath.
    double SignedArea(const CanvasPath& path)
    {
        // Flattens the path and sums cross products round the outline; the modulo joins the last
        // point to the first. Only polyline 0 is read, so the lone move that RoundRect leaves at
        // the end plays no part.
        FlatPath flat;
        path.builder.Flatten(Matrix2D{}, 0.1f, flat);
        const auto& points = flat.polylines[0].points;
        double sum = 0;
        for (uint64_t i = 0; i < points.Count(); ++i)
        {
            const FloatPoint a = points[i];
            const FloatPoint b = points[(i + 1) % points.Count()];
            sum += double(a.x) * b.y - double(b.x) * a.y;
        }
        return sum;
    }

    void ExpectNear(FloatPoint actual, double x, double y, const char* what)
    {
        EXPECT_NEAR(actual.x, x, 1e-4) << what;
        EXPECT_NEAR(actual.y, y, 1e-4) << what;
    }
}

TEST(CanvasPathTests, CurvesOnAnEmptyPathMoveFirst)
{
    CanvasPath quad;
    // The transform maps (3, 4) to (2 * 3 + 1, 2 * 4 + 1) = (7, 9): with no subpath the curve
    // starts at its own first control point.
    quad.transform = {2, 0, 0, 2, 1, 1};
    quad.QuadraticCurveTo(3, 4, 5, 6);
    EXPECT_EQ(Verbs(quad), (std::vector<PathVerb>{M, C}));
    EXPECT_EQ(quad.builder.points[0], (FloatPoint{7, 9}));
    EXPECT_EQ(quad.noSubpath, 0);

    CanvasPath cubic;
    cubic.BezierCurveTo(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(Verbs(cubic), (std::vector<PathVerb>{M, C}));
    EXPECT_EQ(cubic.builder.points[0], (FloatPoint{1, 2}));

    CanvasPath ignored;
    // One bad number drops the call before the implied move, so the path still counts as having no
    // subpath.
    ignored.BezierCurveTo(1, 2, 3, std::numeric_limits<double>::infinity(), 5, 6);
    ignored.QuadraticCurveTo(std::nan(""), 0, 1, 1);
    EXPECT_TRUE(ignored.builder.IsEmpty());
    EXPECT_EQ(ignored.noSubpath, 1);
}

TEST(CanvasPathTests, ArcToCases)
{
    CanvasPath negative;
    // The implied move to (4, 5) is made before the radius is refused, so an error does not mean
    // an unchanged path.
    EXPECT_EQ(negative.ArcTo(4, 5, 10, 10, -1), PathStatus::NegativeRadius);
    EXPECT_EQ(Verbs(negative), (std::vector<PathVerb>{M}));
    EXPECT_EQ(negative.builder.points[0], (FloatPoint{4, 5}));

    struct Degenerate
    {
        const char* name;
        double x0, y0, x1, y1, x2, y2, radius;
    };
    // In each of these no rounded corner can be formed, and the call becomes a straight line to
    // p1.
    const Degenerate lines[] = {
        {"p0 = p1", 3, 3, 3, 3, 9, 1, 2},
        {"p1 = p2", 0, 0, 5, 5, 5, 5, 2},
        {"radius 0", 0, 0, 5, 0, 5, 5, 0},
        {"collinear", 0, 0, 5, 0, 9, 0, 2},
    };
    for (const Degenerate& d : lines)
    {
        CanvasPath path;
        path.MoveTo(d.x0, d.y0);
        EXPECT_EQ(path.ArcTo(d.x1, d.y1, d.x2, d.y2, d.radius), PathStatus::Done) << d.name;
        EXPECT_EQ(Verbs(path), (std::vector<PathVerb>{M, L})) << d.name;
        EXPECT_EQ(LastPoint(path), (FloatPoint{float(d.x1), float(d.y1)})) << d.name;
    }

    CanvasPath singular;
    singular.MoveTo(0, 0);
    // This matrix has no inverse, so the current point cannot be mapped back and the call adds
    // nothing. The move comes first so that it is recorded under the identity.
    singular.transform = {0, 0, 0, 0, 5, 5};
    EXPECT_EQ(singular.ArcTo(5, 0, 5, 5, 2), PathStatus::Ignored);
    EXPECT_EQ(singular.ArcTo(5, std::nan(""), 5, 5, 2), PathStatus::Ignored);
    EXPECT_EQ(Verbs(singular), (std::vector<PathVerb>{M}));

    // A rounded corner: line to the first tangent point, a quarter arc to the second.
    CanvasPath corner;
    // At a right angle the tangent points lie one radius from the corner (10, 0), hence (5, 0) and
    // (10, 5).
    corner.MoveTo(0, 0);
    EXPECT_EQ(corner.ArcTo(10, 0, 10, 10, 5), PathStatus::Done);
    EXPECT_EQ(Verbs(corner), (std::vector<PathVerb>{M, L, C}));
    ExpectNear(corner.builder.points[1], 5, 0, "tangent 1");
    ExpectNear(LastPoint(corner), 10, 5, "tangent 2");

    // The current point is mapped back through the transform.
    CanvasPath scaled;
    scaled.transform = {2, 0, 0, 2, 0, 0};
    scaled.MoveTo(0, 0);
    EXPECT_EQ(scaled.ArcTo(10, 0, 10, 10, 5), PathStatus::Done);
    ExpectNear(scaled.builder.points[1], 10, 0, "scaled tangent 1");
    ExpectNear(LastPoint(scaled), 20, 10, "scaled tangent 2");
}

TEST(CanvasPathTests, ArcSweeps)
{
    struct Case
    {
        const char* name;
        double start;
        double end;
        uint8_t anticlockwise;
        int cubics;
        double endAngle;
    };
    // A sweep is cut to one full turn and takes one cubic per quarter turn. Going anticlockwise
    // from 0 to Pi / 2 is the long way round, three quarters ending at -3 * Pi / 2. The tiny sweep
    // adds no cubic and ends where it starts.
    const Case cases[] = {
        {"full circle", 0, 2 * Pi, 0, 4, 2 * Pi},
        {"two turns", 0, 4 * Pi, 0, 4, 2 * Pi},
        {"anticlockwise to a quarter", 0, Pi / 2, 1, 3, -3 * Pi / 2},
        {"clockwise to minus a quarter", 0, -Pi / 2, 0, 3, 3 * Pi / 2},
        {"quarter", 0, Pi / 2, 0, 1, Pi / 2},
        {"tiny", 1, 1 + 1e-9, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        CanvasPath path;
        EXPECT_EQ(path.Ellipse(10, 10, 5, 5, 0, c.start, c.end, c.anticlockwise), PathStatus::Done) << c.name;
        EXPECT_EQ(Cubics(path), c.cubics) << c.name;
        EXPECT_EQ(path.builder.verbs[0], M) << c.name;
        ExpectNear(path.builder.points[0], 10 + 5 * std::cos(c.start), 10 + 5 * std::sin(c.start), c.name);
        ExpectNear(LastPoint(path), 10 + 5 * std::cos(c.endAngle), 10 + 5 * std::sin(c.endAngle), c.name);
    }

    // With a subpath, the arc starts with a line from the current point.
    CanvasPath joined;
    joined.MoveTo(0, 0);
    EXPECT_EQ(joined.Ellipse(10, 0, 2, 2, 0, Pi, 2 * Pi, 0), PathStatus::Done);
    EXPECT_EQ(Verbs(joined), (std::vector<PathVerb>{M, L, C, C}));
    ExpectNear(joined.builder.points[1], 8, 0, "arc start");

    // A rotated ellipse starts on its rotated axis.
    CanvasPath rotated;
    EXPECT_EQ(rotated.Ellipse(0, 0, 4, 2, Pi / 2, 0, Pi, 0), PathStatus::Done);
    ExpectNear(rotated.builder.points[0], 0, 4, "rotated start");

    CanvasPath bad;
    EXPECT_EQ(bad.Ellipse(0, 0, -1, 2, 0, 0, 1, 0), PathStatus::NegativeRadius);
    EXPECT_EQ(bad.Ellipse(0, 0, 1, 2, std::numeric_limits<double>::infinity(), 0, 1, 0), PathStatus::Ignored);
    // Neither call leaves a move behind, unlike ArcTo with a negative radius.
    EXPECT_TRUE(bad.builder.IsEmpty());
}

TEST(CanvasPathTests, RectEndsWithAMoveToItsCorner)
{
    CanvasPath path;
    path.Rect(1, 2, 3, 4);
    EXPECT_EQ(Verbs(path), (std::vector<PathVerb>{M, L, L, L, Z, M}));
    EXPECT_EQ(LastPoint(path), (FloatPoint{1, 2}));
    // The line adds one point, so the one before it belongs to the trailing move: drawing goes on
    // from the rectangle's corner.
    path.LineTo(9, 9);
    EXPECT_EQ(path.builder.points[path.builder.points.Count() - 2], (FloatPoint{1, 2}));
    path.Rect(std::nan(""), 0, 1, 1);
    EXPECT_EQ(Verbs(path), (std::vector<PathVerb>{M, L, L, L, Z, M, L}));
}

TEST(CanvasPathTests, RoundRectangles)
{
    const CornerRadii even{2, 2, 2, 2, 2, 2, 2, 2};
    struct Case
    {
        const char* name;
        double x, y, w, h;
        bool clockwise;
    };
    // The four cases describe the same box. One negative side reverses the direction of the
    // outline and two restore it, which matters for non-zero filling.
    const Case cases[] = {
        {"plain", 0, 0, 20, 10, true},
        {"negative width", 20, 0, -20, 10, false},
        {"negative height", 0, 10, 20, -10, false},
        {"both negative", 20, 10, -20, -10, true},
    };
    for (const Case& c : cases)
    {
        CanvasPath path;
        EXPECT_EQ(path.RoundRect(c.x, c.y, c.w, c.h, even), PathStatus::Done) << c.name;
        EXPECT_EQ(Cubics(path), 4) << c.name;
        EXPECT_EQ(path.builder.verbs[path.builder.verbs.Count() - 1], M) << c.name;
        // The path continues from the x and y that were passed, which for negative sizes is not
        // the top left corner.
        EXPECT_EQ(LastPoint(path), (FloatPoint{float(c.x), float(c.y)})) << c.name;
        // Clockwise on screen (y down) has a positive shoelace sum.
        EXPECT_EQ(SignedArea(path) > 0, c.clockwise) << c.name;
        FlatPath flat;
        path.builder.Flatten(Matrix2D{}, 0.1f, flat);
        EXPECT_TRUE(flat.Contains(10, 5, false)) << c.name;
        // The corner arc has its centre at (2, 2), and (0.2, 0.2) is about 2.55 away, outside the
        // radius of 2.
        EXPECT_FALSE(flat.Contains(0.2f, 0.2f, false)) << c.name;
    }

    // Radii larger than the box shrink by the smallest side factor: a 10 × 10 circle.
    CanvasPath big;
    // Two radii of 20 share a side of 10, so the factor is 10 / 40 and each radius becomes 5.
    EXPECT_EQ(big.RoundRect(0, 0, 10, 10, CornerRadii{20, 20, 20, 20, 20, 20, 20, 20}), PathStatus::Done);
    FlatPath flat;
    big.builder.Flatten(Matrix2D{}, 0.01f, flat);
    for (FloatPoint p : flat.polylines[0].points)
        EXPECT_NEAR(std::hypot(p.x - 5.0, p.y - 5.0), 5.0, 0.01);

    CanvasPath failing;
    const double nan = std::nan("");
    EXPECT_EQ(failing.RoundRect(0, 0, 5, 5, CornerRadii{1, nan, 1, 1, 1, 1, 1, 1}), PathStatus::Ignored);
    // The negative radius decides the status here although a NaN follows it in the list.
    EXPECT_EQ(failing.RoundRect(0, 0, 5, 5, CornerRadii{1, 1, -1, 1, nan, 1, 1, 1}), PathStatus::NegativeRadius);
    EXPECT_EQ(failing.RoundRect(nan, 0, 5, 5, even), PathStatus::Ignored);
    EXPECT_TRUE(failing.builder.IsEmpty());
}

TEST(CanvasPathTests, AddPath)
{
    CanvasPath target;
    target.AddPath(browser::graphics::PathBuilder{}, Matrix2D{});
    EXPECT_TRUE(target.builder.IsEmpty());
    EXPECT_EQ(target.noSubpath, 1);

    CanvasPath other;
    other.MoveTo(1, 1);
    other.LineTo(2, 1);
    other.BezierCurveTo(3, 1, 3, 2, 2, 2);
    other.ClosePath();
    target.transform = {1, 0, 0, 1, 100, 0};
    // The given matrix applies first and the target's own transform second: (2, 1) goes to (4, 2),
    // then to (104, 2). The other order would give (204, 2).
    target.AddPath(other.builder, Matrix2D{2, 0, 0, 2, 0, 0});
    // After the closed subpath comes a move to its start, (1, 1) mapped to (102, 2), so later
    // lines begin there.
    EXPECT_EQ(Verbs(target), (std::vector<PathVerb>{M, L, C, Z, M}));
    EXPECT_EQ(target.builder.points[1], (FloatPoint{104, 2}));
    EXPECT_EQ(LastPoint(target), (FloatPoint{102, 2}));
    EXPECT_EQ(target.noSubpath, 0);
}
}
