/*
 * Checks the geometry under path drawing, from matrix inversion and the turning points of cubics
 * to paths that are built, measured, flattened and hit-tested. A PathBuilder keeps verbs and
 * points in separate lists, and the tests read both to pin down what a call records. Flatten takes
 * a matrix and a tolerance and fills a FlatPath of polylines, on which Contains answers whether a
 * point lies inside. Values are compared exactly where the arithmetic allows it and with a margin
 * where curves or rotations round.
 */
#include "browser/graphics/Matrix2D.h"
#include "browser/graphics/Path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace path_tests
{
using browser::Matrix2D;
using namespace browser::graphics;

namespace
{
    // The copy into a std::vector lets a test compare a whole sequence with a braced list in one
    // expectation.
    std::vector<PathVerb> Verbs(const PathBuilder& path) { return std::vector<PathVerb>(path.verbs.begin(), path.verbs.end()); }
    std::vector<FloatPoint> Points(const PathBuilder& path) { return std::vector<FloatPoint>(path.points.begin(), path.points.end()); }

    int CountVerb(const PathBuilder& path, PathVerb verb)
    {
        int n = 0;
        for (PathVerb v : path.verbs)
            n += v == verb;
        return n;
    }

    // Short names keep expected sequences readable: {M, L, L, L, Z} is a sharp rectangle, whose
    // fourth side is drawn by the close.
    constexpr PathVerb M = PathVerb::Move;
    constexpr PathVerb L = PathVerb::Line;
    constexpr PathVerb C = PathVerb::Cubic;
    constexpr PathVerb Z = PathVerb::Close;
}

TEST(MatrixTests, InvertAndLargestScale)
{
    // The sevens show whether a call wrote its output: a refused inversion must leave them in
    // place.
    Matrix2D out{7, 7, 7, 7, 7, 7};
    ASSERT_TRUE(Matrix2D{}.Invert(out));
    EXPECT_EQ(out, Matrix2D{});
    out = {7, 7, 7, 7, 7, 7};
    // Both scales are non-zero, but the determinant is 1e-8 × 1e-8 = 1e-16, which counts as not
    // invertible.
    EXPECT_FALSE((Matrix2D{1e-8, 0, 0, 1e-8, 0, 0}.Invert(out)));
    EXPECT_EQ(out, (Matrix2D{7, 7, 7, 7, 7, 7}));
    EXPECT_FALSE((Matrix2D{std::numeric_limits<double>::quiet_NaN(), 0, 0, 1, 0, 0}.Invert(out)));
    ASSERT_TRUE((Matrix2D{2, 0, 0, 4, 10, 20}.Invert(out)));
    // The shift is undone after scaling: −10 / 2 = −5 and −20 / 4 = −5.
    EXPECT_EQ(out, (Matrix2D{0.5, 0, 0, 0.25, -5, -5}));

    // At 45 degrees the largest matrix element is about 0.707, so the scale of 1 must come from
    // combining elements, not from picking one.
    for (double degrees : {0.0, 17.0, 45.0, 90.0, 123.4, 300.0})
    {
        const double r = degrees * std::numbers::pi / 180;
        EXPECT_NEAR((Matrix2D{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 5, 6}.MaxScale()), 1.0, 1e-12);
    }
    EXPECT_EQ((Matrix2D{3, 0, 0, 2, 40, -7}.MaxScale()), 3.0);
    EXPECT_EQ((Matrix2D{0, 0, 0, 0, 0, 0}.MaxScale()), 0.0);
}

TEST(MatrixTests, SineAndCosineInDegrees)
{
    struct Case
    {
        double degrees;
        double sine;
        double cosine;
    };
    // Multiples of 90 degrees must give whole results, also beyond a full turn: 540 is 360 + 180,
    // hence 0 and −1. Going through radians would leave a tiny remainder instead of 0.
    const Case exact[] = {{0, 0, 1}, {90, 1, 0}, {-90, -1, 0}, {450, 1, 0}, {540, 0, -1}, {-720, 0, 1}, {270, -1, 0}};
    for (const Case& c : exact)
    {
        double s = 9;
        double co = 9;
        SinCosDegrees(c.degrees, s, co);
        EXPECT_EQ(s, c.sine) << c.degrees;
        EXPECT_EQ(co, c.cosine) << c.degrees;
    }
    double s = 0;
    double co = 0;
    SinCosDegrees(45, s, co);
    // Other angles are rounded to float radians before the sine and cosine are taken. The
    // comparison is exact, so computing them in double would change the expected values.
    const float radians = float(45 * std::numbers::pi / 180);
    EXPECT_EQ(s, double(std::sin(radians)));
    EXPECT_EQ(co, double(std::cos(radians)));
}

TEST(MatrixTests, CubicTurningParameters)
{
    float t[2] = {-1, -1};
    // The slope is proportional to (1 − t)² − t² = 1 − 2t. Its square term cancels, so this case
    // needs the linear solution t = 0.5; a plain quadratic formula would divide by zero.
    ASSERT_EQ(CubicExtrema(0, 1, 1, 0, t), 1);
    EXPECT_FLOAT_EQ(t[0], 0.5f);
    EXPECT_EQ(CubicExtrema(0, 1, 2, 3, t), 0);
    // The slope is proportional to 6t² − 6t + 1, with roots 0.789 and 0.211. The larger comes
    // first, so callers cannot count on ascending order.
    ASSERT_EQ(CubicExtrema(0, 1, -1, 0, t), 2);
    EXPECT_NEAR(t[0], 0.789, 1e-3);
    EXPECT_NEAR(t[1], 0.211, 1e-3);
}

TEST(PathBuilderTests, VerbInvariants)
{
    PathBuilder path;
    // A line on an empty path first records a move to the origin.
    path.LineTo({10, 10});
    EXPECT_EQ(Verbs(path), (std::vector<PathVerb>{M, L}));
    EXPECT_EQ(Points(path), (std::vector<FloatPoint>{{0, 0}, {10, 10}}));

    PathBuilder moves;
    moves.MoveTo({1, 2});
    // A move straight after a move replaces it, so no empty subpath is left behind.
    moves.MoveTo({3, 4});
    EXPECT_EQ(Verbs(moves), (std::vector<PathVerb>{M}));
    EXPECT_EQ(Points(moves), (std::vector<FloatPoint>{{3, 4}}));

    PathBuilder closes;
    closes.Close();
    EXPECT_TRUE(closes.IsEmpty());
    closes.MoveTo({5, 5});
    closes.LineTo({9, 5});
    closes.Close();
    closes.Close();
    closes.LineTo({9, 9});
    // The second Close adds nothing. A line after a close begins a new subpath at the start of the
    // closed one, so points[2] repeats (5, 5); Close itself stores no point.
    EXPECT_EQ(Verbs(closes), (std::vector<PathVerb>{M, L, Z, M, L}));
    EXPECT_EQ(closes.points[2], (FloatPoint{5, 5}));

    // The quadratic becomes a cubic with controls two thirds of the way to its control.
    PathBuilder quad;
    quad.MoveTo({0, 0});
    quad.QuadTo({3, 3}, {6, 0});
    EXPECT_EQ(Verbs(quad), (std::vector<PathVerb>{M, C}));
    EXPECT_FLOAT_EQ(quad.points[1].x, 2.0f);
    EXPECT_FLOAT_EQ(quad.points[1].y, 2.0f);
    EXPECT_FLOAT_EQ(quad.points[2].x, 4.0f);
    EXPECT_FLOAT_EQ(quad.points[2].y, 2.0f);

    PathBuilder copy;
    copy = quad;
    EXPECT_EQ(Verbs(copy), Verbs(quad));
    // A copy reserves room for exactly the points it holds.
    EXPECT_EQ(copy.points.Capacity(), copy.points.Count());
}

TEST(PathBuilderTests, ArcsBecomeQuarterCubics)
{
    struct Case
    {
        const char* name;
        FloatPoint start;
        float rx;
        float ry;
        float rotation;
        bool large;
        bool sweep;
        FloatPoint end;
        int cubics;
        int lines;
    };
    const float a350 = float(350 * std::numbers::pi / 180);
    // An arc takes one cubic per started quarter turn, so 350 degrees needs 4 and a half turn 2.
    // Equal end points add nothing, and a zero radius becomes a straight line.
    const Case cases[] = {
        {"same point", {3, 4}, 5, 5, 0, false, true, {3, 4}, 0, 0},
        {"zero radius", {0, 0}, 0, 5, 0, false, true, {10, 0}, 0, 1},
        {"quarter", {10, 0}, 10, 10, 0, false, true, {0, 10}, 1, 0},
        {"350 degrees", {10, 0}, 10, 10, 0, true, true, {10 * std::cos(a350), 10 * std::sin(a350)}, 4, 0},
        {"too small radii", {0, 0}, 1, 1, 0, false, true, {20, 0}, 2, 0},
        {"rotated 90", {0, 0}, 20, 10, 90, false, true, {0, 40}, 2, 0},
    };
    for (const Case& c : cases)
    {
        PathBuilder path;
        path.MoveTo(c.start);
        path.ArcTo(c.rx, c.ry, c.rotation, c.large, c.sweep, c.end);
        EXPECT_EQ(CountVerb(path, C), c.cubics) << c.name;
        EXPECT_EQ(CountVerb(path, L), c.lines) << c.name;
        if (c.cubics + c.lines > 0)
        {
            // The last point must be the given end itself, not one recomputed from the angle, so
            // that following segments join without a gap.
            EXPECT_EQ(path.points[path.points.Count() - 1], c.end) << c.name;
        }
    }

    // Radii too small for the end points grow into a half circle through both.
    PathBuilder half;
    half.MoveTo({0, 0});
    half.ArcTo(1, 1, 0, false, true, {20, 0});
    FlatPath flat;
    // The chord of 20 forces the radius from 1 up to 10 around (10, 0). The margin of 0.02 covers
    // the flattening tolerance and the slight error of a cubic standing in for a quarter circle.
    half.Flatten(Matrix2D{}, 0.01f, flat);
    for (const FloatPoint p : flat.polylines[0].points)
        EXPECT_NEAR(std::hypot(p.x - 10.0, double(p.y)), 10.0, 0.02);

    // A rotation of 90 or 450 degrees gives the same (exact) ellipse.
    PathBuilder r90;
    PathBuilder r450;
    r90.MoveTo({0, 0});
    r450.MoveTo({0, 0});
    r90.ArcTo(20, 10, 90, false, true, {0, 40});
    r450.ArcTo(20, 10, 450, false, true, {0, 40});
    EXPECT_EQ(Points(r90), Points(r450));
    FloatRect bounds;
    ASSERT_TRUE(r90.Bounds(bounds));
    // The arc is one half of the ellipse around (0, 20), so its width is a single radius of 10,
    // not 20.
    EXPECT_NEAR(bounds.width, 10.0, 1e-3);  // the x radius lies along y
}

TEST(PathBuilderTests, RectanglesAndEllipses)
{
    PathBuilder sharp;
    // One radius of zero is enough to make the corners sharp, even though the other is 10.
    sharp.AddRect({1, 2, 30, 40}, 10, 0);
    EXPECT_EQ(Verbs(sharp), (std::vector<PathVerb>{M, L, L, L, Z}));

    PathBuilder rounded;
    rounded.AddRect({0, 0, 30, 40}, 5, 6);
    EXPECT_EQ(Verbs(rounded), (std::vector<PathVerb>{M, L, C, L, C, L, C, L, C, Z}));
    FloatRect bounds;
    ASSERT_TRUE(rounded.Bounds(bounds));
    EXPECT_EQ(bounds, (FloatRect{0, 0, 30, 40}));

    PathBuilder ellipse;
    ellipse.AddEllipse(10, 20, 5, 3);
    EXPECT_EQ(Verbs(ellipse), (std::vector<PathVerb>{M, C, C, C, C, Z}));
    ASSERT_TRUE(ellipse.Bounds(bounds));
    // Centre (10, 20) with radii 5 and 3 spans x from 5 to 15 and y from 17 to 23.
    EXPECT_EQ(bounds, (FloatRect{5, 17, 10, 6}));
}

TEST(PathBuilderTests, BoundsIncludeCurveBulges)
{
    FloatRect bounds{1, 2, 3, 4};
    EXPECT_FALSE(PathBuilder{}.Bounds(bounds));
    EXPECT_EQ(bounds, (FloatRect{1, 2, 3, 4}));

    PathBuilder bulge;
    bulge.MoveTo({0, 0});
    bulge.CubicTo({0, 10}, {10, 10}, {10, 0});
    ASSERT_TRUE(bulge.Bounds(bounds));
    EXPECT_FLOAT_EQ(bounds.x, 0);
    EXPECT_FLOAT_EQ(bounds.width, 10);
    // The control points reach y = 10, but the curve peaks at t = 0.5 with 2 × 3/8 × 10 = 7.5, so
    // bounds taken from control points would be too tall.
    EXPECT_FLOAT_EQ(bounds.height, 7.5f);
}

TEST(PathBuilderTests, FlatteningPieces)
{
    struct Case
    {
        const char* name;
        FloatPoint p0, c1, c2, p3;
        float tolerance;
        uint64_t points;  // in the polyline, the start included
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected count is the number of pieces plus one. The huge curve would need about 103,000
    // pieces by the formula below and is capped at 1000; curves with infinite or NaN controls
    // become a single line.
    const Case cases[] = {
        {"straight and even", {0, 0}, {1, 1}, {2, 2}, {3, 3}, 0.2f, 2},
        {"huge", {0, 0}, {1e9f, 0}, {1e9f, 1e9f}, {0, 1e9f}, 0.1f, 1001},
        {"infinite", {0, 0}, {inf, 0}, {0, 5}, {5, 5}, 0.1f, 2},
        {"nan", {0, 0}, {nan, 0}, {0, 5}, {5, 5}, 0.1f, 2},
        // L = |(4, -4)|, n = ceil(sqrt(0.75 × L / 0.0001)) = 206 for tolerance 0 and 0.0001 alike.
        {"zero tolerance", {0, 0}, {0, 4}, {4, 4}, {4, 0}, 0.0f, 207},
        {"tiny tolerance", {0, 0}, {0, 4}, {4, 4}, {4, 0}, 0.0001f, 207},
    };
    for (const Case& c : cases)
    {
        PathBuilder path;
        path.MoveTo(c.p0);
        path.CubicTo(c.c1, c.c2, c.p3);
        FlatPath flat;
        path.Flatten(Matrix2D{}, c.tolerance, flat);
        ASSERT_EQ(flat.polylines.Count(), 1u) << c.name;
        EXPECT_EQ(flat.polylines[0].points.Count(), c.points) << c.name;
        EXPECT_EQ(flat.polylines[0].closed, 0) << c.name;
    }

    PathBuilder closed;
    closed.MoveTo({1, 1});
    closed.LineTo({2, 1});
    closed.Close();
    closed.MoveTo({5, 5});
    closed.LineTo({6, 6});
    FlatPath flat;
    // Every subpath gets its own polyline, with the matrix already applied: (6, 6) becomes (2 × 6
    // + 10, 2 × 6) = (22, 12).
    closed.Flatten(Matrix2D{2, 0, 0, 2, 10, 0}, 0.2f, flat);
    ASSERT_EQ(flat.polylines.Count(), 2u);
    EXPECT_EQ(flat.polylines[0].closed, 1);
    EXPECT_EQ(flat.polylines[1].closed, 0);
    EXPECT_EQ(flat.polylines[1].points[1], (FloatPoint{22, 12}));
    flat.Destroy();
    EXPECT_TRUE(flat.polylines.IsEmpty());
}

TEST(PathBuilderTests, PointsInsideUnderBothRules)
{
    PathBuilder squares;
    squares.AddRect({0, 0, 10, 10}, 0, 0);
    // Both squares run the same way round, so the winding number in the inner one is 2: non-zero,
    // yet even.
    squares.AddRect({2, 2, 6, 6}, 0, 0);
    FlatPath flat;
    squares.Flatten(Matrix2D{}, 0.2f, flat);
    struct Case
    {
        float x, y;
        bool nonZero;
        bool evenOdd;
    };
    const Case cases[] = {
        {5, 5, true, false},      // inside both squares
        {1, 5, true, true},       // inside the outer one only
        {10, 5, true, true},      // on an edge
        {10.0009f, 5, true, true},  // within 0.001 of it
        {10.01f, 5, false, false},
        {-1, -1, false, false},
    };
    for (const Case& c : cases)
    {
        // The last argument selects the even-odd rule; false means non-zero.
        EXPECT_EQ(flat.Contains(c.x, c.y, false), c.nonZero) << c.x << "," << c.y;
        EXPECT_EQ(flat.Contains(c.x, c.y, true), c.evenOdd) << c.x << "," << c.y;
    }
}

TEST(PathBuilderTests, PointsInsideAShapeWhoseEdgesLieAtInfinity)
{
    // A transform that overflows maps the corners of a square around the origin to infinity; the
    // identity flattening keeps them there.
    constexpr float inf = std::numeric_limits<float>::infinity();
    PathBuilder square;
    square.MoveTo({-inf, -inf});
    square.LineTo({inf, -inf});
    square.LineTo({inf, inf});
    square.LineTo({-inf, inf});
    square.Close();
    FlatPath flat;
    square.Flatten(Matrix2D{}, 0.1f, flat);
    ASSERT_EQ(flat.polylines.Count(), 1u);
    // Multiplying infinity by the identity's zero elements would give NaN, so this confirms that
    // the corner survived flattening before Contains is tried on it.
    EXPECT_EQ(flat.polylines[0].points[0].x, -inf);
    // 3e38 lies just below the largest float, about 3.4e38, so even doubling it in float would
    // overflow.
    for (const float x : {0.0f, -1e30f, 3e38f})
    {
        EXPECT_TRUE(flat.Contains(x, 0, false)) << x;
        EXPECT_TRUE(flat.Contains(x, x, true)) << x;
    }

    // Only one side at infinity: the half-plane right of x = 5.
    PathBuilder strip;
    strip.MoveTo({5, -inf});
    strip.LineTo({inf, -inf});
    strip.LineTo({inf, inf});
    strip.LineTo({5, inf});
    strip.Close();
    FlatPath half;
    strip.Flatten(Matrix2D{}, 0.1f, half);
    // The left side is vertical at x = 5 but endless in y. Interpolating along it would meet
    // infinity minus infinity, yet points beside it must still be told apart, and x = 5 itself
    // counts as inside.
    EXPECT_TRUE(half.Contains(6, 100, false));
    EXPECT_TRUE(half.Contains(5, 0, false));
    EXPECT_FALSE(half.Contains(4, 0, false));
    EXPECT_FALSE(half.Contains(4, 0, true));
}
}
