/*
 * Turns flattened polylines into small closed polygons that together cover the stroked line: a
 * quad per segment plus joins, caps and dots. Stroke sets up the per-call state (style, output,
 * half width, circle segments, point budget) that the emitting methods read, so they depend on
 * being called from it. It drops repeated points, lets DashPolyline cut the line when dashes
 * apply, and hands the results to StrokePolyline. The shapes all end in EmitPolygon, which gives
 * them one winding, so overlaps add up under a nonzero fill, and charges their points to the
 * budget.
 */
#include "browser/graphics/Stroker.h"

#include <cmath>
#include <numbers>

namespace browser::graphics
{
    namespace
    {
        inline FloatPoint StrokeAdd(FloatPoint a, FloatPoint b) noexcept { return {a.x + b.x, a.y + b.y}; }
        inline FloatPoint StrokeSub(FloatPoint a, FloatPoint b) noexcept { return {a.x - b.x, a.y - b.y}; }
        inline FloatPoint StrokeScale(FloatPoint a, float s) noexcept { return {a.x * s, a.y * s}; }

        // Squares are taken in double so that large or tiny floats neither overflow nor vanish. A
        // zero or non-finite vector gives (1, 0), so callers always get a direction.
        inline FloatPoint StrokeNormalise(FloatPoint v) noexcept
        {
            const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y);
            if (!(length > 0) || !std::isfinite(length))
                return {1, 0};
            return {float(v.x / length), float(v.y / length)};
        }
    }

    // Finds how many chords make a full circle of radius half while straying from it by at most
    // the tolerance, within 8 to 512. A chord spanning 2 x angle lies half x (1 - cos(angle)) from
    // the arc, hence the acos. Tolerance 0.25 with half 50 gives x = 0.995, angle 0.1 and 32
    // segments; with half 2 it gives 7, raised to 8.
    int Stroker::CircleSegments(float tolerance, float half) noexcept
    {
        double x = 1.0 - double(tolerance) / (half > 1e-6f ? double(half) : 1e-6);
        // Written as a negated test so that NaN also lands on -1 and acos stays in its domain.
        if (!(x >= -1))
            x = -1;
        else if (x > 1)
            x = 1;
        const double angle = std::acos(x);
        double n = 8;
        if (2 * angle > 0)
            n = std::ceil(2 * std::numbers::pi / (2 * angle));
        if (!(n >= 8))
            n = 8;
        else if (n > 512)
            n = 512;
        return int(n);
    }

    // Appends to `out` without clearing it. A width that is zero, negative or NaN draws nothing.
    void Stroker::Stroke(const FlatPath& path, const StrokeStyle& style, float tolerance, FlatPath& out)
    {
        if (!(style.width > 0))
            return;
        m_style = &style;
        m_out = &out;
        m_pointsLeft = StrokePointBudget;
        m_half = style.width * 0.5f;
        m_circleSegments = CircleSegments(tolerance, m_half);

        bool dashing = !style.dashArray.IsEmpty();
        double sum = 0;
        for (const float entry : style.dashArray)
        {
            // One negative or non-finite entry turns dashing off for the whole stroke, which is
            // then solid.
            if (!(entry >= 0) || !std::isfinite(entry))
                dashing = false;
            sum += entry;
        }
        // A period below a small fraction of a device pixel strokes solid.
        const double tinyPeriod = (tolerance > 0 ? double(tolerance) : 0.0) * 0.25;
        if (!(sum > 0) || !(sum >= tinyPeriod) || !std::isfinite(sum))
            dashing = false;
        core::Array<float> dashes;
        if (dashing)
        {
            dashes = style.dashArray;
            // Dashes and gaps alternate by index, so an odd list is written twice to keep that
            // true when it wraps: 1 2 3 becomes 1 2 3 1 2 3, and the period doubles from 6 to 12.
            // The count is taken first because the array grows inside the loop.
            if (dashes.Count() % 2 == 1)
            {
                const uint64_t count = dashes.Count();
                for (uint64_t i = 0; i < count; ++i)
                    dashes.PushBack(dashes[i]);
                sum *= 2;
            }
        }

        // The type needs its namespace here, since inside the class the bare name finds the method
        // StrokePolyline.
        browser::graphics::StrokePolyline work;
        core::Array<browser::graphics::StrokePolyline> pieces;
        for (const FlatPath::Polyline& input : path.polylines)
        {
            if (m_pointsLeft == 0)
                break;
            const uint64_t count = input.points.Count();
            // A lone open point draws nothing, but an open line of two equal points passes,
            // shrinks to one point below and can still leave a dot.
            if (count == 0 || (count == 1 && !input.closed))
                continue;
            work.points.Clear();
            for (const FloatPoint p : input.points)
            {
                if (work.points.IsEmpty() || !(work.points[work.points.Count() - 1] == p))
                    work.points.PushBack(p);
            }
            work.closed = input.closed;
            work.direction = {1, 0};
            // A closed line has an implied last segment, so a repeated start point would make it
            // zero long. Dropping one point is enough, because neighbours already differ.
            if (work.closed && work.points.Count() > 1 && work.points[0] == work.points[work.points.Count() - 1])
                work.points.Resize(work.points.Count() - 1);
            // A single point has no length to dash, so it goes straight to the caps.
            if (work.points.Count() == 1 || !dashing)
            {
                StrokePolyline(work);
                continue;
            }
            pieces.Clear();
            DashPolyline(work, dashes, sum, style.dashOffset, pieces);
            for (const browser::graphics::StrokePolyline& piece : pieces)
            {
                if (m_pointsLeft == 0)
                    break;
                StrokePolyline(piece);
            }
        }
        m_style = nullptr;
        m_out = nullptr;
    }

    void Stroker::StrokePolyline(const browser::graphics::StrokePolyline& line)
    {
        const uint64_t count = line.points.Count();
        if (count == 0)
            return;
        const float half = m_half;
        // A point shows through its cap alone: a circle, a square turned along the stored
        // direction, or nothing. Zero-length dashes arrive here too.
        if (count == 1)
        {
            const FloatPoint p = line.points[0];
            if (m_style->cap == 1)
                EmitDot(p);
            else if (m_style->cap == 2)
            {
                const FloatPoint d = line.direction;
                const FloatPoint n{-d.y, d.x};
                const FloatPoint hd = StrokeScale(d, half);
                const FloatPoint hn = StrokeScale(n, half);
                const FloatPoint square[4] = {StrokeSub(StrokeSub(p, hd), hn), StrokeSub(StrokeAdd(p, hd), hn),
                                              StrokeAdd(StrokeAdd(p, hd), hn), StrokeAdd(StrokeSub(p, hd), hn)};
                EmitPolygon(square, 4);
            }
            return;
        }
        const uint64_t segments = line.closed ? count : count - 1;
        // Each segment becomes its own rectangle, offset by the normal n of length half. From (0,
        // 0) to (10, 0) with half 2, n is (0, 2) and the corners are (0, 2), (10, 2), (10, -2) and
        // (0, -2).
        for (uint64_t i = 0; i < segments; ++i)
        {
            const FloatPoint p = line.points[i];
            const FloatPoint q = line.points[(i + 1) % count];
            const double dx = double(q.x) - p.x;
            const double dy = double(q.y) - p.y;
            const double length = std::sqrt(dx * dx + dy * dy);
            FloatPoint n{0, half};
            if (length != 0)
                n = {float(half * -dy / length), float(half * dx / length)};
            const FloatPoint quad[4] = {StrokeAdd(p, n), StrokeAdd(q, n), StrokeSub(q, n), StrokeSub(p, n)};
            EmitPolygon(quad, 4);
        }
        for (uint64_t i = 1; i + 1 < count; ++i)
            EmitJoin(line.points[i], StrokeSub(line.points[i], line.points[i - 1]), StrokeSub(line.points[i + 1], line.points[i]));
        const FloatPoint first = line.points[0];
        const FloatPoint last = line.points[count - 1];
        // The loop above covers inner vertices. A closed line still needs joins at its last and
        // first points, and takes no caps.
        if (line.closed)
        {
            EmitJoin(last, StrokeSub(last, line.points[count - 2]), StrokeSub(first, last));
            EmitJoin(first, StrokeSub(first, last), StrokeSub(line.points[1], first));
            return;
        }
        EmitCap(first, StrokeNormalise(StrokeSub(first, line.points[1])));
        EmitCap(last, StrokeNormalise(StrokeSub(last, line.points[count - 2])));
    }

    void Stroker::EmitJoin(FloatPoint vertex, FloatPoint incoming, FloatPoint outgoing)
    {
        const FloatPoint a = StrokeNormalise(incoming);
        const FloatPoint b = StrokeNormalise(outgoing);
        const float cross = a.x * b.y - a.y * b.x;
        const float dot = a.x * b.x + a.y * b.y;
        const uint8_t join = m_style->join;
        // Parallel directions leave no gap to fill when the line goes straight on. When it doubles
        // back there is no outer side to pick, so a round join becomes a full circle and the
        // others add nothing.
        if (std::fabs(cross) < 1e-6f)
        {
            if (join == 1 && !(dot > 0))
                EmitDot(vertex);
            return;
        }
        // The gap opens on the side away from the turn, so the sign of the cross product picks the
        // normals. Turning from (1, 0) to (0, 1) with half 2 gives na = (0, -2) and nb = (2, 0).
        const float s = cross > 0 ? -m_half : m_half;
        const FloatPoint na{s * -a.y, s * a.x};
        const FloatPoint nb{s * -b.y, s * b.x};
        if (join == 1)
        {
            EmitWedge(vertex, na, nb);
            return;
        }
        if (join == 0)
        {
            // The ratio is the cosine of half the turn, and its inverse is the miter length over
            // the stroke width. A right angle gives 0.707, so it needs a limit of about 1.414;
            // beyond the limit the join falls through to the bevel. A dot of -1 gives ratio 0 and
            // fails the test, which keeps the division below from a zero divisor.
            const float ratio = std::sqrt(std::fmax(0.0f, (dot + 1) / 2));
            if (ratio * m_style->miterLimit >= 1)
            {
                const FloatPoint tip = StrokeAdd(vertex, StrokeScale(StrokeAdd(na, nb), 1.0f / (dot + 1)));
                const FloatPoint miter[4] = {vertex, StrokeAdd(vertex, na), tip, StrokeAdd(vertex, nb)};
                EmitPolygon(miter, 4);
                return;
            }
        }
        const FloatPoint bevel[3] = {vertex, StrokeAdd(vertex, na), StrokeAdd(vertex, nb)};
        EmitPolygon(bevel, 3);
    }

    // Expects d as a unit vector pointing out of the line. Other cap values add nothing, as the
    // segment's quad already ends flat.
    void Stroker::EmitCap(FloatPoint end, FloatPoint d)
    {
        const float half = m_half;
        if (m_style->cap == 1)
        {
            // Two quarter turns through d make the half circle. A single wedge between opposite
            // vectors would sweep 180 degrees with no certain side.
            EmitWedge(end, StrokeScale(FloatPoint{-d.y, d.x}, half), StrokeScale(d, half));
            EmitWedge(end, StrokeScale(d, half), StrokeScale(FloatPoint{d.y, -d.x}, half));
        }
        else if (m_style->cap == 2)
        {
            const FloatPoint n = StrokeScale(FloatPoint{-d.y, d.x}, half);
            const FloatPoint hd = StrokeScale(d, half);
            const FloatPoint square[4] = {StrokeAdd(end, n), StrokeAdd(StrokeAdd(end, n), hd), StrokeAdd(StrokeSub(end, n), hd),
                                          StrokeSub(end, n)};
            EmitPolygon(square, 4);
        }
    }

    // Builds a fan from the centre across the shorter way from u to v. Only their angles count;
    // the radius is m_half. A quarter turn at 32 circle segments takes 8 steps, so 9 arc points
    // and the centre.
    void Stroker::EmitWedge(FloatPoint centre, FloatPoint u, FloatPoint v)
    {
        const double start = std::atan2(double(u.y), double(u.x));
        const double sweep = std::atan2(double(u.x) * v.y - double(u.y) * v.x, double(u.x) * v.x + double(u.y) * v.y);
        double steps = std::ceil(std::fabs(sweep) / (2 * std::numbers::pi) * m_circleSegments);
        if (!(steps >= 1))
            steps = 1;
        else if (steps > m_circleSegments)
            steps = m_circleSegments;
        const int k = int(steps);
        m_polygon.Clear();
        m_polygon.PushBack(centre);
        for (int i = 0; i <= k; ++i)
        {
            const double angle = start + i * sweep / k;
            m_polygon.PushBack({float(centre.x + m_half * std::cos(angle)), float(centre.y + m_half * std::sin(angle))});
        }
        EmitPolygon(m_polygon.Data(), m_polygon.Count());
    }

    void Stroker::EmitDot(FloatPoint centre)
    {
        const int n = m_circleSegments;
        m_polygon.Clear();
        for (int i = 0; i < n; ++i)
        {
            const double angle = 2 * std::numbers::pi * i / n;
            m_polygon.PushBack({float(centre.x + m_half * std::cos(angle)), float(centre.y + m_half * std::sin(angle))});
        }
        EmitPolygon(m_polygon.Data(), m_polygon.Count());
    }

    // Copies the points, so the shared m_polygon buffer can be refilled straight afterwards.
    void Stroker::EmitPolygon(const FloatPoint* points, uint64_t count)
    {
        if (m_out == nullptr || count < 3 || count > m_pointsLeft)
        {
            // A polygon that does not fit ends the budget altogether, so smaller ones after it are
            // refused too and Stroke stops at its next check.
            if (count > m_pointsLeft)
                m_pointsLeft = 0;
            return;
        }
        double area = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            const FloatPoint a = points[i];
            const FloatPoint b = points[(i + 1) % count];
            area += double(a.x) * b.y - double(b.x) * a.y;
        }
        // The sum is twice the signed area. Zero or NaN is dropped; a negative one has its points
        // written in reverse, as with the quad example above, whose sum is -80.
        if (!(area > 0) && !(area < 0))
            return;
        FlatPath::Polyline& polygon = m_out->polylines.PushBack(FlatPath::Polyline{});
        polygon.closed = 1;
        polygon.points.Reserve(count);
        for (uint64_t i = 0; i < count; ++i)
            polygon.points.PushBack(area > 0 ? points[i] : points[count - 1 - i]);
        m_pointsLeft -= count;
    }

    // Walks the line with the dash index, on state and remaining length carried over vertices, so
    // a dash bends round corners. Expects the even list and matching sum that Stroke prepares.
    void Stroker::DashPolyline(const browser::graphics::StrokePolyline& line, const core::Array<float>& dashes, double sum, float offset,
                               core::Array<browser::graphics::StrokePolyline>& pieces)
    {
        const uint64_t dashCount = dashes.Count();
        const uint64_t count = line.points.Count();
        if (dashCount == 0 || count == 0 || !(sum > 0))
            return;
        // Brings the offset into [0, sum): -3 with a sum of 10 becomes 7. Non-finite offsets and
        // rounding up to the sum restart at 0.
        double o = double(offset) - std::floor(double(offset) / sum) * sum;
        if (!(o >= 0) || !(o < sum))
            o = 0;
        uint64_t index = 0;
        // A dash ending exactly at the offset is passed; a zero-length one there is kept as a dot.
        for (uint64_t guard = 0; guard <= 2 * dashCount + 1; ++guard)
        {
            const double entry = dashes[index];
            if (!((o > entry || (o == entry && entry > 0)) && entry < sum))
                break;
            o -= entry;
            index = (index + 1) % dashCount;
        }
        bool on = index % 2 == 0;
        const bool startedOn = on;
        // With dashes 4 6 and offset 7, the first entry is passed, leaving o = 3, so the line
        // starts in the gap with 3 to go.
        double remaining = double(dashes[index]) - o;
        const uint64_t firstPiece = pieces.Count();
        browser::graphics::StrokePolyline* current = nullptr;
        const auto begin = [&](FloatPoint p, FloatPoint direction)
        {
            // Points at the newest piece again after the array may have moved its elements.
            current = &pieces.PushBack(browser::graphics::StrokePolyline{});
            current->points.PushBack(p);
            current->direction = direction;
        };
        const auto extend = [&](FloatPoint p, FloatPoint direction)
        {
            if (current == nullptr)
                return;
            if (!(current->points[current->points.Count() - 1] == p))
                current->points.PushBack(p);
            // Set even when the point repeats, so a zero-length dash still knows which way its
            // square cap faces.
            current->direction = direction;
        };
        if (on)
            begin(line.points[0], FloatPoint{1, 0});
        const uint64_t segments = line.closed ? count : count - 1;
        for (uint64_t i = 0; i < segments; ++i)
        {
            const FloatPoint start = line.points[i];
            const FloatPoint end = line.points[(i + 1) % count];
            const double dx = double(end.x) - start.x;
            const double dy = double(end.y) - start.y;
            const double length = std::sqrt(dx * dx + dy * dy);
            FloatPoint d{1, 0};
            double ux = 1;
            double uy = 0;
            if (length > 0)
            {
                ux = dx / length;
                uy = dy / length;
                d = {float(ux), float(uy)};
            }
            double travelled = 0;
            // The strict comparison leaves a boundary exactly on a segment's end to the next
            // segment, so no empty dash starts at the end of an open line. Past DashPieceLimit
            // nothing more is cut, and the dash just begun runs on to the end.
            while (remaining < length - travelled && pieces.Count() - firstPiece <= DashPieceLimit)
            {
                travelled += remaining;
                const FloatPoint boundary{float(start.x + ux * travelled), float(start.y + uy * travelled)};
                if (on)
                    extend(boundary, d);
                else
                    begin(boundary, d);
                index = (index + 1) % dashCount;
                on = !on;
                remaining = dashes[index];
            }
            if (on)
                extend(end, d);
            remaining -= length - travelled;
        }
        const uint64_t made = pieces.Count() - firstPiece;
        // Needs two pieces, as one cannot be joined to itself.
        if (line.closed && startedOn && on && made >= 2)
        {
            // The dash through the start point is one piece.
            browser::graphics::StrokePolyline& head = pieces[firstPiece];
            browser::graphics::StrokePolyline& tail = pieces[pieces.Count() - 1];
            // The tail already ends at the start point, so the head's first point is skipped. The
            // merged dash then takes the head's slot and the last piece is dropped.
            for (uint64_t i = 1; i < head.points.Count(); ++i)
            {
                if (!(tail.points[tail.points.Count() - 1] == head.points[i]))
                    tail.points.PushBack(head.points[i]);
            }
            if (head.points.Count() > 1)
                tail.direction = head.direction;
            head = std::move(tail);
            pieces.Resize(pieces.Count() - 1);
        }
    }
}
