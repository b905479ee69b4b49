/*
 * Builds vector paths, measures them, flattens them to polylines and tests whether a point lies
 * inside. A path is a list of verbs beside a list of points: a move or line takes one point, a
 * cubic three and a close none, so Bounds and Flatten must step through both lists together.
 * Quadratics, arcs, rectangles and ellipses are reduced to lines and cubics as they are added. The
 * adding methods share currentPoint and subpathStart, and EnsureSubpath puts a move before a line
 * or cubic that has none. Flatten fills the polylines that FlatPath::Contains later searches.
 */
#include "browser/graphics/Path.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace browser::graphics
{
    namespace
    {
        // The single-precision cubic Bezier point at t.
        inline FloatPoint PathCubicPointAt(FloatPoint p0, FloatPoint p1, FloatPoint p2, FloatPoint p3, float t) noexcept
        {
            const float u = 1.0f - t;
            // The weights add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
            const float w0 = u * u * u;
            const float w1 = 3.0f * u * u * t;
            const float w2 = 3.0f * u * t * t;
            const float w3 = t * t * t;
            return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
        }

        // The extremes seen so far; the first point starts them.
        struct PathExtent
        {
            // Tells an extent without points from one holding just the origin; without it the
            // origin would be part of any bounds.
            bool any = false;
            float left = 0;
            float top = 0;
            float right = 0;
            float bottom = 0;
        };

        inline void PathIncludePoint(PathExtent& extent, FloatPoint p) noexcept
        {
            if (!extent.any)
            {
                extent = {true, p.x, p.y, p.x, p.y};
                return;
            }
            extent.left = p.x < extent.left ? p.x : extent.left;
            extent.top = p.y < extent.top ? p.y : extent.top;
            extent.right = p.x > extent.right ? p.x : extent.right;
            extent.bottom = p.y > extent.bottom ? p.y : extent.bottom;
        }

        // The identity keeps a point as it is: its zero terms would turn an infinite coordinate (a
        // path built under an overflowing transform) into NaN.
        inline FloatPoint PathMapPoint(const Matrix2D& m, bool identity, FloatPoint p) noexcept
        {
            if (identity)
                return p;
            return {float(m.MapX(p.x, p.y)), float(m.MapY(p.x, p.y))};
        }
    }

    PathBuilder::PathBuilder(const PathBuilder& other)
        : verbs(other.verbs), points(other.points), subpathStart(other.subpathStart), currentPoint(other.currentPoint)
    {
    }

    PathBuilder& PathBuilder::operator=(const PathBuilder& other)
    {
        if (this != &other)
        {
            verbs = other.verbs;
            points = other.points;
            subpathStart = other.subpathStart;
            currentPoint = other.currentPoint;
        }
        return *this;
    }

    void PathBuilder::MoveTo(FloatPoint p)
    {
        // A move straight after a move replaces it, so repeated moves leave no stray one-point
        // subpaths behind.
        if (!verbs.IsEmpty() && verbs[verbs.Count() - 1] == PathVerb::Move)
            points[points.Count() - 1] = p;
        else
        {
            verbs.PushBack(PathVerb::Move);
            points.PushBack(p);
        }
        subpathStart = p;
        currentPoint = p;
    }

    // Keeps the rule that lines and cubics belong to a subpath begun by a move. After a close the
    // new subpath begins where the closed one did: move to (0, 0), line to (10, 0), close, line to
    // (5, 5) draws the last line from (0, 0).
    void PathBuilder::EnsureSubpath()
    {
        if (verbs.IsEmpty())
        {
            verbs.PushBack(PathVerb::Move);
            points.PushBack(currentPoint);
            subpathStart = currentPoint;
        }
        else if (verbs[verbs.Count() - 1] == PathVerb::Close)
        {
            verbs.PushBack(PathVerb::Move);
            points.PushBack(subpathStart);
            currentPoint = subpathStart;
        }
    }

    void PathBuilder::LineTo(FloatPoint p)
    {
        EnsureSubpath();
        verbs.PushBack(PathVerb::Line);
        points.PushBack(p);
        currentPoint = p;
    }

    void PathBuilder::QuadTo(FloatPoint control, FloatPoint end)
    {
        EnsureSubpath();
        const FloatPoint q0 = currentPoint;
        // Raises the curve's degree by placing each cubic control two thirds of the way from its
        // end to the quadratic control. From (0, 0) with control (3, 3) to (6, 0), the controls
        // become about (2, 2) and (4, 2).
        const float k = 0.6666667f;
        const FloatPoint c1{q0.x + (control.x - q0.x) * k, q0.y + (control.y - q0.y) * k};
        const FloatPoint c2{end.x + (control.x - end.x) * k, end.y + (control.y - end.y) * k};
        CubicTo(c1, c2, end);
    }

    void PathBuilder::CubicTo(FloatPoint control1, FloatPoint control2, FloatPoint end)
    {
        EnsureSubpath();
        verbs.PushBack(PathVerb::Cubic);
        // Both controls come before the end point, the order in which Bounds and Flatten read them
        // back.
        points.PushBack(control1);
        points.PushBack(control2);
        points.PushBack(end);
        currentPoint = end;
    }

    void PathBuilder::Close()
    {
        // Closing an empty or already closed path adds nothing, so two closes never stand side by
        // side.
        if (verbs.IsEmpty() || verbs[verbs.Count() - 1] == PathVerb::Close)
            return;
        verbs.PushBack(PathVerb::Close);
        currentPoint = subpathStart;
    }

    void PathBuilder::ArcTo(float rxIn, float ryIn, float rotation, bool largeArc, bool sweep, FloatPoint end)
    {
        // The endpoint-to-centre conversion of SVG's implementation notes.
        const double x1 = currentPoint.x;
        const double y1 = currentPoint.y;
        const double x2 = end.x;
        const double y2 = end.y;
        // An arc back to its own start has no defined centre and draws nothing.
        if (x1 == x2 && y1 == y2)
            return;
        double rx = std::fabs(double(rxIn));
        double ry = std::fabs(double(ryIn));
        // An ellipse flat in either direction becomes a straight line, which also keeps the
        // divisions below away from zero.
        if (rx == 0 || ry == 0)
        {
            LineTo(end);
            return;
        }
        double sinPhi = 0;
        double cosPhi = 1;
        SinCosDegrees(rotation, sinPhi, cosPhi);

        // Half the chord, turned into the ellipse's own axes, where the centre can be found
        // without the rotation.
        const double dx = (x1 - x2) / 2;
        const double dy = (y1 - y2) / 2;
        const double x1p = cosPhi * dx + sinPhi * dy;
        const double y1p = cosPhi * dy - sinPhi * dx;

        const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
        // The ellipse is too small to reach both ends, so both radii grow by the same factor until
        // it just does. From (0, 0) to (10, 0) with radii 3, lambda is 25 / 9, and the radii
        // become 5.
        if (lambda > 1)
        {
            const double root = std::sqrt(lambda);
            rx *= root;
            ry *= root;
        }

        const double a = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
        double s = 0;
        if (a > 0)
        {
            const double v = (rx * rx * ry * ry - a) / a;
            // When the radii only just fit, rounding can push v slightly below zero, whose root
            // would be NaN; it counts as zero, and the centre falls on the chord's middle.
            s = std::sqrt(v > 0 ? v : 0);
        }
        // Two centres fit the ends and radii, one on either side of the chord; the two flags
        // together choose which.
        if (largeArc == sweep)
            s = -s;
        // Example: from (0, 0) to (10, 10) with radii 10, a small arc with sweep. Here x1p = y1p =
        // -5, a = 5000 and s = 1, so the centre is (0, 10), the angles are -90 and 0 degrees, and
        // the arc is one quarter turn.
        const double cxp = s * rx * y1p / ry;
        const double cyp = -s * ry * x1p / rx;
        const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2;
        const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2;

        // The angles in double: a single-precision atan2 overshoots a quarter
        // turn by more than the margin below, and a 90-degree arc would need two cubics.
        const double theta1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
        const double theta2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
        double delta = theta2 - theta1;
        constexpr double TwoPi = 2 * std::numbers::pi;
        // Brings the turn to the side the sweep flag asks for: from 170 to -170 degrees delta is
        // -340, which with sweep becomes 20.
        if (sweep && delta < 0)
            delta += TwoPi;
        else if (!sweep && delta > 0)
            delta -= TwoPi;

        // No segment exceeds a quarter turn; the margin keeps an exact quarter in one.
        int segments = 1;
        // A quarter turn gives 1, a half turn 2 and 200 degrees 3. A NaN fails the test below and
        // leaves a single segment.
        const double pieces = std::floor(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9) + 1;
        if (pieces > 1 && pieces <= 8)
            segments = int(pieces);
        const double step = delta / segments;
        // The handle length that fits a cubic to a circular arc, about 0.5523 for a quarter turn.
        // It takes the sign of step, so the same control formulas serve both directions.
        const double kappa = (4.0 / 3.0) * std::tan(float(step / 4));

        // Takes a point of the unit circle through the radii as possibly enlarged above, then the
        // rotation and the centre.
        const auto ellipsePoint = [&](double ux, double uy)
        {
            return FloatPoint{float(cx + rx * cosPhi * ux - ry * sinPhi * uy), float(cy + rx * sinPhi * ux + ry * cosPhi * uy)};
        };
        EnsureSubpath();
        for (int i = 0; i < segments; ++i)
        {
            const float t0 = float(theta1 + i * step);
            const float t1 = float(theta1 + i * step + step);
            const double c0 = std::cos(t0);
            const double s0 = std::sin(t0);
            const double c1 = std::cos(t1);
            const double s1 = std::sin(t1);
            const FloatPoint control1 = ellipsePoint(c0 - kappa * s0, s0 + kappa * c0);
            const FloatPoint control2 = ellipsePoint(c1 + kappa * s1, s1 - kappa * c1);
            // The last piece ends on the caller's point itself, not a computed one, so rounding
            // leaves no gap before the next verb.
            const FloatPoint segmentEnd = i + 1 == segments ? end : ellipsePoint(c1, s1);
            CubicTo(control1, control2, segmentEnd);
        }
    }

    // Corners are rounded only if both radii are positive. The radii are used as given, so callers
    // must keep them within half the width and height: with width 10 and rx 6 the top edge would
    // run backwards from x + 6 to x + 4.
    void PathBuilder::AddRect(FloatRect r, float rx, float ry)
    {
        const float x = r.x;
        const float y = r.y;
        const float w = r.width;
        const float h = r.height;
        if (rx > 0 && ry > 0)
        {
            MoveTo({x + rx, y});
            LineTo({x + w - rx, y});
            ArcTo(rx, ry, 0, false, true, {x + w, y + ry});
            LineTo({x + w, y + h - ry});
            ArcTo(rx, ry, 0, false, true, {x + w - rx, y + h});
            LineTo({x + rx, y + h});
            ArcTo(rx, ry, 0, false, true, {x, y + h - ry});
            LineTo({x, y + ry});
            ArcTo(rx, ry, 0, false, true, {x + rx, y});
            Close();
            return;
        }
        // For positive sizes this runs right, down, left and up, the same turn as AddEllipse.
        // Nested shapes therefore add their windings: the inner one is filled under the nonzero
        // rule and is a hole under even-odd.
        MoveTo({x, y});
        LineTo({x + w, y});
        LineTo({x + w, y + h});
        LineTo({x, y + h});
        Close();
    }

    void PathBuilder::AddEllipse(float cx, float cy, float rx, float ry)
    {
        // The handle length for a quarter circle, as ArcTo computes it for a 90-degree step.
        const float k = 0.5522848f;
        MoveTo({cx + rx, cy});
        CubicTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
        CubicTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
        CubicTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
        CubicTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
        Close();
    }

    bool PathBuilder::Bounds(FloatRect& out) const noexcept
    {
        PathExtent extent;
        uint64_t next = 0;
        FloatPoint previous;
        for (const PathVerb verb : verbs)
        {
            switch (verb)
            {
            case PathVerb::Move:
            case PathVerb::Line:
                previous = points[next++];
                PathIncludePoint(extent, previous);
                break;
            case PathVerb::Cubic:
            {
                const FloatPoint p1 = points[next];
                const FloatPoint p2 = points[next + 1];
                const FloatPoint p3 = points[next + 2];
                next += 3;
                // Room for two extremes per axis, the most a cubic can have; the second call
                // writes behind what the first one found.
                float ts[4];
                int n = CubicExtrema(previous.x, p1.x, p2.x, p3.x, ts);
                n += CubicExtrema(previous.y, p1.y, p2.y, p3.y, ts + n);
                // Measures the curve itself, not its controls. For (0, 0), (0, 10), (10, 10), (10,
                // 0) the top value of y is 7.5, reached at t = 0.5, rather than 10.
                for (int i = 0; i < n; ++i)
                    PathIncludePoint(extent, PathCubicPointAt(previous, p1, p2, p3, ts[i]));
                PathIncludePoint(extent, p3);
                previous = p3;
                break;
            }
            case PathVerb::Close:
                break;
            }
        }
        // Without points out is left untouched. A lone move still succeeds, with an empty
        // rectangle at its point.
        if (!extent.any)
            return false;
        out = {extent.left, extent.top, extent.right - extent.left, extent.bottom - extent.top};
        return true;
    }

    // Points are mapped before curves are split, so the tolerance is in the matrix's output units.
    // Polylines are appended to out, and those already there are kept.
    void PathBuilder::Flatten(const Matrix2D& matrix, float tolerance, FlatPath& out) const
    {
        // The lower limit also catches zero, negative and NaN tolerances, which would break the
        // division below.
        const float tol = tolerance > 0.0001f ? tolerance : 0.0001f;
        const bool identity = matrix.IsIdentity();
        uint64_t next = 0;
        FloatPoint previous;
        // Points into out.polylines. Only a move adds a polyline, and it renews this pointer at
        // once, so growth of the array cannot leave it dangling.
        FlatPath::Polyline* current = nullptr;
        for (const PathVerb verb : verbs)
        {
            switch (verb)
            {
            case PathVerb::Move:
                previous = PathMapPoint(matrix, identity, points[next++]);
                current = &out.polylines.PushBack(FlatPath::Polyline{});
                current->points.PushBack(previous);
                break;
            case PathVerb::Line:
                previous = PathMapPoint(matrix, identity, points[next++]);
                if (current != nullptr)
                    current->points.PushBack(previous);
                break;
            case PathVerb::Cubic:
            {
                const FloatPoint c1 = PathMapPoint(matrix, identity, points[next]);
                const FloatPoint c2 = PathMapPoint(matrix, identity, points[next + 1]);
                const FloatPoint p3 = PathMapPoint(matrix, identity, points[next + 2]);
                next += 3;
                // Even with no polyline open, the three points have been consumed, which keeps
                // later verbs on their own points.
                if (current == nullptr)
                {
                    previous = p3;
                    break;
                }
                const double d1x = double(previous.x) - 2.0 * c1.x + c2.x;
                const double d1y = double(previous.y) - 2.0 * c1.y + c2.y;
                const double d2x = double(c1.x) - 2.0 * c2.x + p3.x;
                const double d2y = double(c1.y) - 2.0 * c2.y + p3.y;
                const double l1 = std::sqrt(d1x * d1x + d1y * d1y);
                const double l2 = std::sqrt(d2x * d2x + d2y * d2y);
                const double length = l1 > l2 ? l1 : l2;
                // The distance between curve and chords shrinks with the square of the number of
                // pieces. With length 12 and tolerance 0.25 this is the root of 36, so 6 pieces.
                const double pieces = std::ceil(std::sqrt(0.75 * length / tol));
                // A curve of non-finite size (infinite or NaN) is one piece.
                int n = 1;
                // The cap is applied before the conversion, so a huge count neither overflows int
                // nor floods the polyline with points.
                if (std::isfinite(pieces) && pieces >= 2)
                    n = pieces >= 1000 ? 1000 : int(pieces);
                // Just the inner points: the start is already in the polyline, and the end is
                // added exactly as mapped.
                for (int k = 1; k < n; ++k)
                    current->points.PushBack(PathCubicPointAt(previous, c1, c2, p3, float(k) / float(n)));
                current->points.PushBack(p3);
                previous = p3;
                break;
            }
            case PathVerb::Close:
                // Sets a flag and repeats no point; Contains joins the last point to the first
                // whether or not it is set.
                if (current != nullptr)
                    current->closed = 1;
                break;
            }
        }
    }

    namespace
    {
        // A transform that overflows leaves infinite points, whose differences are NaN and so cross
        // nothing: an edge at infinity is taken at the float range's end, where it still encloses
        // every finite point.
        double FiniteCoordinate(float value) noexcept
        {
            constexpr double largest = std::numeric_limits<float>::max();
            // NaN fails both comparisons and passes through; an edge with such an end then fails
            // the tests in Contains and counts for nothing.
            return value > largest ? largest : (value < -largest ? -largest : double(value));
        }
    }

    // Counts how often the outline winds round the point, by the edges that a ray towards greater
    // x crosses. A point on the outline itself counts as inside under both fill rules.
    bool FlatPath::Contains(float xIn, float yIn, bool evenOdd) const noexcept
    {
        const double x = xIn;
        const double y = yIn;
        int64_t winding = 0;
        for (const Polyline& line : polylines)
        {
            const uint64_t count = line.points.Count();
            if (count < 2)
                continue;
            for (uint64_t i = 0; i < count; ++i)
            {
                const FloatPoint e = line.points[i];
                // The index wraps round, so an open polyline is treated as closed by a straight
                // edge.
                const FloatPoint f = line.points[(i + 1) % count];
                const double ex = FiniteCoordinate(e.x);
                const double ey = FiniteCoordinate(e.y);
                const double fx = FiniteCoordinate(f.x);
                const double fy = FiniteCoordinate(f.y);
                const double length = (fx - ex) * (fx - ex) + (fy - ey) * (fy - ey);
                // An edge without length has no direction to project on, and dividing by its
                // length would give NaN.
                if (length != 0)
                {
                    double t = ((y - ey) * (fy - ey) + (x - ex) * (fx - ex)) / length;
                    // Keeps the nearest point on the edge itself, not on the line beyond its ends.
                    // The limit below is a squared distance, so it means 0.001 units.
                    t = t < 0 ? 0 : (t > 1 ? 1 : t);
                    const double px = ex + t * (fx - ex) - x;
                    const double py = ey + t * (fy - ey) - y;
                    if (px * px + py * py <= 1e-6)
                        return true;
                }
                // An end exactly at y counts as above or below by the same rule for both edges
                // meeting there, so a corner is not crossed twice by mistake. Level edges fail the
                // first test, which keeps the division from zero. For (5, 5) and the edge (10, 0)
                // to (10, 10) the crossing is at x = 10, and winding goes up by 1.
                if ((y >= ey) != (y >= fy) && x < (y - ey) * (fx - ex) / (fy - ey) + ex)
                    winding += fy > ey ? 1 : -1;
            }
        }
        // A winding of 2, as inside two nested shapes of the same direction, is inside under the
        // nonzero rule and outside under even-odd.
        return evenOdd ? (winding & 1) != 0 : winding != 0;
    }

    void FlatPath::Destroy() noexcept
    {
        polylines.Clear();
        polylines.FreeStorage();
    }
}
