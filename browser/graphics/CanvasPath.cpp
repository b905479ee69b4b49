/*
 * Turns canvas-style drawing calls into verbs and points of a path builder. Each coordinate goes
 * through the current transform as it is added, so changing the transform later does not move
 * points already in the path. noSubpath records whether a subpath has been started; the drawing
 * methods consult or clear it, and several start one at their own first point. ArcTo, Ellipse and
 * RoundRect place the arc's start point and then leave the curve to AppendArc, which approximates
 * it with cubics. Calls with a NaN or infinite argument leave the path as it was.
 */
#include "browser/graphics/CanvasPath.h"

#include <cmath>
#include <numbers>

namespace browser::canvas
{
    namespace
    {
        // Infinity minus infinity and NaN minus NaN are both NaN, which compares unequal to 0; a
        // finite v gives exactly 0.
        inline bool CanvasFinite(double v) noexcept { return v - v == 0; }

        template <typename... Values>
        inline bool CanvasAllFinite(Values... values) noexcept
        {
            return (CanvasFinite(values) && ...);
        }

        constexpr double CanvasTwoPi = 2 * std::numbers::pi;
    }

    // Maps in double and rounds to float only at the end.
    graphics::FloatPoint CanvasPath::TransformPoint(double x, double y) const noexcept
    {
        if (transform.IsIdentity())
            return {float(x), float(y)};
        return {float(transform.MapX(x, y)), float(transform.MapY(x, y))};
    }

    void CanvasPath::MoveTo(double x, double y)
    {
        if (!CanvasAllFinite(x, y))
            return;
        builder.MoveTo(TransformPoint(x, y));
        noSubpath = 0;
    }

    void CanvasPath::LineTo(double x, double y)
    {
        if (!CanvasAllFinite(x, y))
            return;
        // With no subpath there is nothing to draw from, so the first LineTo only sets the start
        // point and adds no segment.
        if (noSubpath)
        {
            MoveTo(x, y);
            return;
        }
        builder.LineTo(TransformPoint(x, y));
    }

    void CanvasPath::ClosePath()
    {
        if (!noSubpath)
            builder.Close();
    }

    void CanvasPath::QuadraticCurveTo(double cpx, double cpy, double x, double y)
    {
        if (!CanvasAllFinite(cpx, cpy, x, y))
            return;
        // The subpath starts at the control point, not at the end point, so the curve still has a
        // length when the two differ.
        if (noSubpath)
        {
            builder.MoveTo(TransformPoint(cpx, cpy));
            noSubpath = 0;
        }
        builder.QuadTo(TransformPoint(cpx, cpy), TransformPoint(x, y));
    }

    void CanvasPath::BezierCurveTo(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y)
    {
        if (!CanvasAllFinite(cp1x, cp1y, cp2x, cp2y, x, y))
            return;
        if (noSubpath)
        {
            builder.MoveTo(TransformPoint(cp1x, cp1y));
            noSubpath = 0;
        }
        builder.CubicTo(TransformPoint(cp1x, cp1y), TransformPoint(cp2x, cp2y), TransformPoint(x, y));
    }

    // Rounds the corner at (x1, y1) between the current point and (x2, y2): a line to the first
    // tangent point, then an arc of the given radius to the second. The geometry is worked out in
    // untransformed coordinates.
    PathStatus CanvasPath::ArcTo(double x1, double y1, double x2, double y2, double radius)
    {
        if (!CanvasAllFinite(x1, y1, x2, y2, radius))
            return PathStatus::Ignored;
        // This comes before the radius and inverse checks, so a call that returns NegativeRadius,
        // or Ignored for a transform without an inverse, can still have started a subpath.
        if (noSubpath)
        {
            builder.MoveTo(TransformPoint(x1, y1));
            noSubpath = 0;
        }
        if (radius < 0)
            return PathStatus::NegativeRadius;
        Matrix2D inverse;
        if (!transform.Invert(inverse))
            return PathStatus::Ignored;
        // The builder holds transformed points, while the arguments are untransformed, so the
        // current point is taken back through the inverse first.
        const graphics::FloatPoint current = builder.currentPoint;
        const double p0x = float(inverse.MapX(current.x, current.y));
        const double p0y = float(inverse.MapY(current.x, current.y));
        const double ux = p0x - x1;
        const double uy = p0y - y1;
        const double vx = x2 - x1;
        const double vy = y2 - y1;
        const double lu = std::sqrt(ux * ux + uy * uy);
        const double lv = std::sqrt(vx * vx + vy * vy);
        // The cross product is lu * lv times the sine of the corner angle, so the last test
        // catches points practically on one line. No arc fits there, and the lengths are divisors
        // further down; a plain line to the corner is drawn instead.
        if (lu == 0 || lv == 0 || radius == 0 || std::fabs(ux * vy - vx * uy) <= lu * lv * 1e-12)
        {
            builder.LineTo(TransformPoint(x1, y1));
            return PathStatus::Done;
        }
        double cosAlpha = (ux * vx + uy * vy) / (lu * lv);
        // Rounding can push the quotient slightly past 1 or −1, where acos would return NaN.
        cosAlpha = cosAlpha < -1 ? -1 : (cosAlpha > 1 ? 1 : cosAlpha);
        const float half = std::acos(float(cosAlpha)) / 2.0f;
        // Both tangent points lie radius / tan(half) from the corner, and the centre lies radius /
        // sin(half) along the bisector. For (0, 0), corner (10, 0), end (10, 10) and radius 5,
        // half is 45 degrees, the tangent points are (5, 0) and (10, 5) and the centre is (5, 5).
        const double tangent = radius / double(std::tan(half));
        const double t1x = x1 + ux / lu * tangent;
        const double t1y = y1 + uy / lu * tangent;
        const double t2x = x1 + vx / lv * tangent;
        const double t2y = y1 + vy / lv * tangent;
        const double bx = ux / lu + vx / lv;
        const double by = uy / lu + vy / lv;
        const double lb = std::sqrt(bx * bx + by * by);
        const double toCentre = radius / double(std::sin(half));
        const double cx = x1 + bx / lb * toCentre;
        const double cy = y1 + by / lb * toCentre;
        const double start = std::atan2(t1y - cy, t1x - cx);
        double sweep = std::atan2(t2y - cy, t2x - cx) - start;
        // The difference of two atan2 results can be almost a full turn either way; the rounded
        // corner is always the shorter way round. From 3 to −3 the difference is −6, which becomes
        // about 0.28.
        if (sweep > std::numbers::pi)
            sweep -= CanvasTwoPi;
        else if (sweep < -std::numbers::pi)
            sweep += CanvasTwoPi;
        builder.LineTo(TransformPoint(t1x, t1y));
        AppendArc(cx, cy, radius, radius, 0, start, sweep);
        return PathStatus::Done;
    }

    PathStatus CanvasPath::Ellipse(double x, double y, double radiusX, double radiusY, double rotation, double startAngle,
                                   double endAngle, uint8_t anticlockwise)
    {
        if (!CanvasAllFinite(x, y, radiusX, radiusY, rotation, startAngle, endAngle))
            return PathStatus::Ignored;
        // Checked before the builder is touched, so unlike in ArcTo a negative radius leaves the
        // path unchanged.
        if (radiusX < 0 || radiusY < 0)
            return PathStatus::NegativeRadius;
        // Measured in the drawing direction, so a positive value means the same for both
        // directions; the sign is put back when AppendArc is called.
        double sweep = anticlockwise ? startAngle - endAngle : endAngle - startAngle;
        if (sweep >= CanvasTwoPi)
            sweep = CanvasTwoPi;
        else if (sweep < 0)
        {
            // Brings a backward difference into one forward turn. From 0 to −π/2 clockwise, sweep
            // is −π/2, o is π/2 and the result is 3π/2. A difference of exactly −2π gives o = 0
            // and so a full turn.
            double o = -sweep - std::floor(-sweep / CanvasTwoPi) * CanvasTwoPi;
            if (o >= CanvasTwoPi)
                o -= CanvasTwoPi;
            sweep = CanvasTwoPi - o;
        }
        const float cs = std::cos(float(startAngle));
        const float ss = std::sin(float(startAngle));
        const float cr = std::cos(float(rotation));
        const float sr = std::sin(float(rotation));
        // The same rotated-ellipse formula AppendArc uses, because AppendArc does not add the
        // start point itself and the curve would otherwise begin wherever the path last ended.
        const double sx = x + radiusX * cs * cr - radiusY * ss * sr;
        const double sy = y + radiusX * cs * sr + radiusY * ss * cr;
        if (noSubpath)
        {
            builder.MoveTo(TransformPoint(sx, sy));
            noSubpath = 0;
        }
        else
            builder.LineTo(TransformPoint(sx, sy));
        AppendArc(x, y, radiusX, radiusY, rotation, startAngle, anticlockwise ? -sweep : sweep);
        return PathStatus::Done;
    }

    // Splits the arc into equal pieces of about a quarter turn at most, one cubic each. The
    // current point must already be at the arc's start. A negative sweep runs the other way.
    void CanvasPath::AppendArc(double cx, double cy, double rx, double ry, double rotation, double start, double sweep)
    {
        if (sweep == 0)
            return;
        // The small subtraction keeps exact quarters from gaining a piece: π/2 gives 1 and a full
        // turn 4, while 100 degrees gives 2. A sweep below roughly 1.6e-9 radians gives 0 pieces
        // and adds nothing.
        const double pieces = std::floor(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9) + 1;
        // Sweeps here are at most a full turn; anything else (NaN) adds nothing.
        if (!(pieces >= 1 && pieces <= 64))
            return;
        const int n = int(pieces);
        const double step = sweep / n;
        // Length of the control handles on a unit circle, about 0.5523 for a quarter turn. It
        // takes the sign of step, which turns the handles round for a negative sweep.
        const double kappa = (4.0 / 3.0) * double(std::tan(float(step / 4)));
        const double cr = std::cos(float(rotation));
        const double sr = std::sin(float(rotation));
        // Takes a point already scaled by the radii, rotates it, moves it to the centre and
        // applies the canvas transform.
        const auto point = [&](double ux, double uy) { return TransformPoint(cx + cr * ux - sr * uy, cy + sr * ux + cr * uy); };
        for (int i = 0; i < n; ++i)
        {
            // Computed from start each time rather than accumulated, so rounding errors do not add
            // up over the pieces.
            const double theta = start + i * step;
            const double next = theta + step;
            const double c0 = std::cos(float(theta));
            const double s0 = std::sin(float(theta));
            const double c1 = std::cos(float(next));
            const double s1 = std::sin(float(next));
            builder.CubicTo(point(rx * (c0 - kappa * s0), ry * (s0 + kappa * c0)), point(rx * (c1 + kappa * s1), ry * (s1 - kappa * c1)),
                            point(rx * c1, ry * s1));
        }
    }

    void CanvasPath::Rect(double x, double y, double w, double h)
    {
        if (!CanvasAllFinite(x, y, w, h))
            return;
        // One allocation for each array rather than four growth steps: fillRect builds one of these a call.
        builder.verbs.ReserveMore(6);
        // Six verbs are four for the moves and lines, the close and the final move; the close
        // carries no point, hence five points.
        builder.points.ReserveMore(5);
        builder.MoveTo(TransformPoint(x, y));
        builder.LineTo(TransformPoint(x + w, y));
        builder.LineTo(TransformPoint(x + w, y + h));
        builder.LineTo(TransformPoint(x, y + h));
        builder.Close();
        // Opens a new subpath at the rectangle's origin, so a following LineTo starts there.
        builder.MoveTo(TransformPoint(x, y));
        noSubpath = 0;
    }

    PathStatus CanvasPath::RoundRect(double x, double y, double w, double h, const CornerRadii& given)
    {
        if (!CanvasAllFinite(x, y, w, h))
            return PathStatus::Ignored;
        const double corners[4][2] = {{given.upperLeftX, given.upperLeftY},
                                      {given.upperRightX, given.upperRightY},
                                      {given.lowerRightX, given.lowerRightY},
                                      {given.lowerLeftX, given.lowerLeftY}};
        for (const auto& corner : corners)
        {
            if (!CanvasAllFinite(corner[0], corner[1]))
                return PathStatus::Ignored;
            if (corner[0] < 0 || corner[1] < 0)
                return PathStatus::NegativeRadius;
        }
        // Kept because x and y move when a side is negative, while the final MoveTo must go to the
        // point the caller gave.
        const double givenX = x;
        const double givenY = y;
        // One negative side mirrors the outline and reverses its direction; two negative sides
        // cancel out.
        const bool clockwise = (w >= 0) == (h >= 0);
        CornerRadii r = given;
        // Makes the width positive and swaps the radii left to right, so each stays with its
        // corner. With x = 20 and w = −10 the box becomes x = 10, w = 10, and the given upper-left
        // radius belongs to the corner at x = 20, now the right one.
        if (w < 0)
        {
            x += w;
            w = -w;
            std::swap(r.upperLeftX, r.upperRightX);
            std::swap(r.upperLeftY, r.upperRightY);
            std::swap(r.lowerLeftX, r.lowerRightX);
            std::swap(r.lowerLeftY, r.lowerRightY);
        }
        if (h < 0)
        {
            y += h;
            h = -h;
            std::swap(r.upperLeftX, r.lowerLeftX);
            std::swap(r.upperLeftY, r.lowerLeftY);
            std::swap(r.upperRightX, r.lowerRightX);
            std::swap(r.upperRightY, r.lowerRightY);
        }
        double scale = 1;
        // Finds the one factor that makes the radii fit on every side. On a side of 100, radii of
        // 80 and 120 give 0.5 and become 40 and 60. The test for sum > 0 avoids dividing by zero
        // on sides without radii.
        const auto limit = [&](double sum, double side)
        {
            if (sum > 0 && side / sum < scale)
                scale = side / sum;
        };
        limit(r.upperLeftX + r.upperRightX, w);
        limit(r.lowerRightX + r.lowerLeftX, w);
        limit(r.upperRightY + r.lowerRightY, h);
        limit(r.upperLeftY + r.lowerLeftY, h);
        if (scale < 1)
        {
            // All eight values shrink by the same factor, so each corner keeps its proportions.
            for (double* v : {&r.upperLeftX, &r.upperLeftY, &r.upperRightX, &r.upperRightY, &r.lowerRightX, &r.lowerRightY,
                              &r.lowerLeftX, &r.lowerLeftY})
                *v *= scale;
        }
        constexpr double Pi = std::numbers::pi;
        builder.MoveTo(TransformPoint(x + r.upperLeftX, y));
        if (clockwise)
        {
            // Each line ends exactly where the next arc starts, as AppendArc requires. With y
            // pointing down, −π/2 is the top of a corner's ellipse and positive sweeps run
            // clockwise.
            builder.LineTo(TransformPoint(x + w - r.upperRightX, y));
            AppendArc(x + w - r.upperRightX, y + r.upperRightY, r.upperRightX, r.upperRightY, 0, -Pi / 2, Pi / 2);
            builder.LineTo(TransformPoint(x + w, y + h - r.lowerRightY));
            AppendArc(x + w - r.lowerRightX, y + h - r.lowerRightY, r.lowerRightX, r.lowerRightY, 0, 0, Pi / 2);
            builder.LineTo(TransformPoint(x + r.lowerLeftX, y + h));
            AppendArc(x + r.lowerLeftX, y + h - r.lowerLeftY, r.lowerLeftX, r.lowerLeftY, 0, Pi / 2, Pi / 2);
            builder.LineTo(TransformPoint(x, y + r.upperLeftY));
            AppendArc(x + r.upperLeftX, y + r.upperLeftY, r.upperLeftX, r.upperLeftY, 0, Pi, Pi / 2);
        }
        else
        {
            // No line is needed first: the opening MoveTo is already at the top of the upper-left
            // corner, where this arc begins.
            AppendArc(x + r.upperLeftX, y + r.upperLeftY, r.upperLeftX, r.upperLeftY, 0, -Pi / 2, -Pi / 2);
            builder.LineTo(TransformPoint(x, y + h - r.lowerLeftY));
            AppendArc(x + r.lowerLeftX, y + h - r.lowerLeftY, r.lowerLeftX, r.lowerLeftY, 0, Pi, -Pi / 2);
            builder.LineTo(TransformPoint(x + w - r.lowerRightX, y + h));
            AppendArc(x + w - r.lowerRightX, y + h - r.lowerRightY, r.lowerRightX, r.lowerRightY, 0, Pi / 2, -Pi / 2);
            builder.LineTo(TransformPoint(x + w, y + r.upperRightY));
            AppendArc(x + w - r.upperRightX, y + r.upperRightY, r.upperRightX, r.upperRightY, 0, 0, -Pi / 2);
        }
        builder.Close();
        builder.MoveTo(TransformPoint(givenX, givenY));
        noSubpath = 0;
        return PathStatus::Done;
    }

    // Replays the other path's verbs, mapping each point through matrix and then through the
    // current transform. An empty path changes nothing, not even noSubpath.
    void CanvasPath::AddPath(const graphics::PathBuilder& other, const Matrix2D& matrix)
    {
        if (other.IsEmpty())
            return;
        uint64_t next = 0;
        // Consumes the next point, so each verb must call it exactly as often as it owns points:
        // once for a move or line, three times for a cubic, not at all for a close.
        const auto mapped = [&]
        {
            const graphics::FloatPoint p = other.points[next++];
            const float x = float(matrix.MapX(p.x, p.y));
            const float y = float(matrix.MapY(p.x, p.y));
            return TransformPoint(x, y);
        };
        for (const graphics::PathVerb verb : other.verbs)
        {
            switch (verb)
            {
            case graphics::PathVerb::Move: builder.MoveTo(mapped()); break;
            case graphics::PathVerb::Line: builder.LineTo(mapped()); break;
            case graphics::PathVerb::Cubic:
            {
                // Read into locals because the order in which function arguments are evaluated is
                // unspecified, and the points could be swapped.
                const graphics::FloatPoint c1 = mapped();
                const graphics::FloatPoint c2 = mapped();
                const graphics::FloatPoint end = mapped();
                builder.CubicTo(c1, c2, end);
                break;
            }
            case graphics::PathVerb::Close: builder.Close(); break;
            }
        }
        // currentPoint is already transformed, so it goes to the builder directly; TransformPoint
        // would apply the transform twice.
        builder.MoveTo(builder.currentPoint);
        noSubpath = 0;
    }
}
