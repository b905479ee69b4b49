/*
 * Turns polygon edges into per-pixel coverage by storing, for each row, signed differences whose
 * running sum is the covered area. Reset prepares the cells for a rectangle, AddPath and AddLine
 * clip edges and pass them through AddClippedLine to AccumulateEdge, and ResolveRow then sums a
 * row and applies the fill rule. Per-row first and last touched indices, shared by these steps,
 * let Reset and ResolveRow skip untouched cells. RectangleCoverage computes the same kind of
 * differences for one axis-aligned rectangle, but resolves at most three distinct rows and answers
 * the others from them.
 */
#include "browser/graphics/CoverageRasteriser.h"

#include "core/Exception.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace browser::graphics
{
    namespace
    {
        // NaN gives the low end.
        inline float CoverageClamp(float v, float low, float high) noexcept
        {
            // Phrased as a negation so that NaN takes this branch.
            if (!(v >= low))
                return low;
            return v <= high ? v : high;
        }

        inline int64_t CoverageClampIndex(float v, int64_t low, int64_t high) noexcept
        {
            // Both limits are tested as floats first, because converting a float outside the int64
            // range is undefined.
            if (!(v >= float(low)))
                return low;
            if (!(v <= float(high)))
                return high;
            const int64_t i = int64_t(v);
            // Checked again as integers because float(high) can round up: 16777219 becomes
            // 16777220.0f, which would let an index one too large through.
            return i < low ? low : (i > high ? high : i);
        }

        // Coordinates this far beyond the rectangle are clipped in double
        // precision before the float arithmetic sees them.
        constexpr float CoverageFarMargin = 65536.0f;

        // Infinity minus infinity and NaN minus NaN are both NaN, which equals nothing, so the
        // test fails for either.
        inline bool CoverageIsFinite(float v) noexcept { return v - v == 0.0f; }

        template <bool EvenOdd>
        inline float CoverageOfSum(float sum) noexcept
        {
            float v = std::fabs(sum);
            if constexpr (EvenOdd)
            {
                // Folds the winding sum into a triangle wave of period 2: 1.25 gives 0.75, 2 gives
                // 0 and 2.25 gives 0.25, so partly covered pixels stay smooth where the parity
                // changes.
                v = v - 2.0f * std::floor(v / 2.0f);
                if (v > 1.0f)
                    v = 2.0f - v;
                return v;
            }
            else
                return v < 1.0f ? v : 1.0f;
        }

        // The running sum of the cells as coverage; returns the last value.
        // Groups of eight zero cells (tested four a step, SSE2) repeat the
        // value before them: adding zeros leaves the sum as it is.
        template <bool EvenOdd>
        float CoverageResolve(const float* cells, int64_t width, float* out) noexcept
        {
            float sum = 0;
            float last = 0;
            int64_t i = 0;
            const __m128 zero = _mm_setzero_ps();
            for (; i + 8 <= width; i += 8)
            {
                const __m128 low = _mm_cmpeq_ps(_mm_loadu_ps(cells + i), zero);
                const __m128 high = _mm_cmpeq_ps(_mm_loadu_ps(cells + i + 4), zero);
                // The mask is 15 when all four lanes of both halves are zero. The sum is then
                // unchanged, and last already holds its coverage, so the fill rule need not be
                // applied again.
                if (_mm_movemask_ps(_mm_and_ps(low, high)) == 15)
                {
                    const __m128 repeated = _mm_set1_ps(last);
                    _mm_storeu_ps(out + i, repeated);
                    _mm_storeu_ps(out + i + 4, repeated);
                    continue;
                }
                for (int k = 0; k < 8; ++k)
                {
                    sum += cells[i + k];
                    out[i + k] = last = CoverageOfSum<EvenOdd>(sum);
                }
            }
            for (; i < width; ++i)
            {
                sum += cells[i];
                out[i] = last = CoverageOfSum<EvenOdd>(sum);
            }
            return last;
        }
    }

    core::Rect<int> EnclosingPixelRect(FloatRect r) noexcept
    {
        // Fails for a negative or NaN width or height. A zero size passes: x = 1.2 with width 0
        // still gives the one pixel column from 1 to 2.
        if (!(r.x <= r.x + r.width) || !(r.y <= r.y + r.height))
            return {};
        // Clamping before the conversion keeps each edge, and the difference of two edges (at most
        // 2e8), within int. With x = 1.2 and width 2.5 the edges become 1 and 4, so the width is
        // 3.
        const double left = std::floor(CoverageClamp(r.x, -1e8f, 1e8f));
        const double top = std::floor(CoverageClamp(r.y, -1e8f, 1e8f));
        const double right = std::ceil(CoverageClamp(r.x + r.width, -1e8f, 1e8f));
        const double bottom = std::ceil(CoverageClamp(r.y + r.height, -1e8f, 1e8f));
        return {int(left), int(top), int(right - left), int(bottom - top)};
    }

    void ResolveNonZeroRow(const float* cells, int64_t width, float* out) noexcept
    {
        CoverageResolve<false>(cells, width, out);
    }

    void ResolveEvenOddRow(const float* cells, int64_t width, float* out) noexcept
    {
        CoverageResolve<true>(cells, width, out);
    }

    void CoverageRasteriser::Reset(core::Rect<int> rect)
    {
        // Must run before m_stride and the row arrays change, since it finds the old cells through
        // them. Wiping just the touched spans is enough because the other cells are still zero,
        // and it makes reuse cheap for small shapes.
        for (uint64_t row = 0; row < m_rowStarts.Count(); ++row)
        {
            const int32_t start = m_rowStarts[row];
            const int32_t end = m_rowEnds[row];
            if (end >= start)
                std::memset(m_cells.Data() + row * m_stride + start, 0, sizeof(float) * uint64_t(end - start + 1));
        }
        m_rowStarts.Clear();
        m_rowEnds.Clear();
        m_rect = rect;
        m_stride = 0;
        if (rect.width <= 0 || rect.height <= 0)
            return;
        // Two cells beyond the width: an edge lying exactly at x = width writes to cells width and
        // width + 1.
        const uint64_t stride = uint64_t(rect.width) + 2;
        // Row starts are 32-bit cell indices.
        if (stride > uint64_t(INT32_MAX))
        {
            m_rect = {};
            throw core::OutOfMemory();
        }
        const uint64_t cellCount = uint64_t(rect.height) * stride;
        try
        {
            // The buffer is never shrunk here, so a smaller rectangle reuses it with a new stride;
            // that works only because the loop above zeroed what the old layout had written.
            if (m_cells.Count() < cellCount)
                m_cells.Resize(cellCount);
            m_rowStarts.Resize(uint64_t(rect.height));
            m_rowEnds.Resize(uint64_t(rect.height));
        }
        catch (...)
        {
            m_rect = {};
            m_rowStarts.Clear();
            m_rowEnds.Clear();
            throw;
        }
        for (uint64_t row = 0; row < uint64_t(rect.height); ++row)
        {
            // An empty span has its start past the row and its end before it, so the first edge
            // replaces both by plain comparisons, and end < start marks an untouched row.
            m_rowStarts[row] = int32_t(stride);
            m_rowEnds[row] = -1;
        }
        // Set last, because a non-zero stride tells the other methods that cells and row arrays
        // are ready. After a failure it stays 0, so edges are ignored and rows resolve to zeros.
        m_stride = stride;
    }

    void CoverageRasteriser::AddPath(const FlatPath& path) noexcept
    {
        for (const FlatPath::Polyline& line : path.polylines)
        {
            const uint64_t count = line.points.Count();
            if (count < 2)
                continue;
            for (uint64_t i = 0; i + 1 < count; ++i)
                AddLine(line.points[i], line.points[i + 1]);
            // The closing edge makes the winding return to zero to the right of the shape; without
            // it the running sum would carry coverage on to the end of the row. If the last point
            // equals the first, the edge has no height and is dropped later.
            AddLine(line.points[count - 1], line.points[0]);
        }
    }

    void CoverageRasteriser::AddLine(FloatPoint p0, FloatPoint p1) noexcept
    {
        if (m_rect.width < 1 || m_rect.height < 1 || m_stride == 0)
            return;
        const float x0 = p0.x - float(m_rect.x);
        const float y0 = p0.y - float(m_rect.y);
        const float x1 = p1.x - float(m_rect.x);
        const float y1 = p1.y - float(m_rect.y);
        if (!CoverageIsFinite(x0) || !CoverageIsFinite(y0) || !CoverageIsFinite(x1) || !CoverageIsFinite(y1))
            return;
        const float width = float(m_rect.width);
        const float height = float(m_rect.height);
        const auto far = [&](float v, float size) { return v < -CoverageFarMargin || v > size + CoverageFarMargin; };
        // Nearby edges take the float path directly. One far coordinate is enough to send the
        // whole edge through the double-precision clipping below.
        if (!far(x0, width) && !far(x1, width) && !far(y0, height) && !far(y1, height))
        {
            AddClippedLine(x0, y0, x1, y1);
            return;
        }
        // Clip in double to the box [-1, width + 1] × [-1, height + 1]: parts
        // above, below or right of it change no cell, and a part left of it
        // covers exactly what its vertical projection onto x = -1 covers.
        // Points move along the edge by its slope, never by a parameter, so
        // far coordinates lose no precision near the box.
        double ax = double(p0.x) - m_rect.x;
        // Recomputed from the original points, not from the float differences above, which have
        // already been rounded.
        double ay = double(p0.y) - m_rect.y;
        double bx = double(p1.x) - m_rect.x;
        double by = double(p1.y) - m_rect.y;
        const double low = -1;
        const double bottom = double(height) + 1;
        const double right = double(width) + 1;
        // Horizontal edges carry no winding, and rejecting them here also keeps the division below
        // from having a zero divisor.
        if (ay == by || (ay < low && by < low) || (ay > bottom && by > bottom))
            return;
        const double xPerY = (bx - ax) / (by - ay);
        const auto clampY = [&](double& x, double& y)
        {
            const double target = y < low ? low : (y > bottom ? bottom : y);
            if (target != y)
            {
                // An edge from (0, -99999) to (100000, 1) has xPerY = 1, so its start slides 99998
                // down and right to (99998, -1).
                x += (target - y) * xPerY;
                y = target;
            }
        };
        clampY(ax, ay);
        clampY(bx, by);
        if (ax > right && bx > right)
            return;
        // Both ends beyond the right side have returned already, so exactly one is moved here and
        // bx - ax cannot be zero.
        if (ax > right || bx > right)
        {
            const double yPerX = (by - ay) / (bx - ax);
            double& x = ax > right ? ax : bx;
            double& y = ax > right ? ay : by;
            y += (right - x) * yPerX;
            x = right;
        }
        if ((ax < low) != (bx < low))
        {
            // The edge crosses x = -1 at height cy. The part to the left becomes a vertical edge
            // of the same height and direction, because dropping it would lose its winding for all
            // pixels to its right.
            const double cy = ay + (low - ax) * ((by - ay) / (bx - ax));
            if (ax < low)
            {
                AddClippedLine(float(low), float(ay), float(low), float(cy));
                AddClippedLine(float(low), float(cy), float(bx), float(by));
            }
            else
            {
                AddClippedLine(float(ax), float(ay), float(low), float(cy));
                AddClippedLine(float(low), float(cy), float(low), float(by));
            }
            return;
        }
        if (ax < low)
            AddClippedLine(float(low), float(ay), float(low), float(by));
        else
            AddClippedLine(float(ax), float(ay), float(bx), float(by));
    }

    // Trims an edge to rows 0 to height, then cuts it where it crosses x = 0 and x = width. Each
    // piece thus lies in a single zone: left pieces are flattened onto x = 0, inner ones
    // accumulated, and right ones dropped, as they affect no pixel of the row.
    void CoverageRasteriser::AddClippedLine(float x0, float y0, float x1, float y1) noexcept
    {
        const float width = float(m_rect.width);
        const float height = float(m_rect.height);
        if (y0 == y1)
            return;
        if ((y0 <= 0 && y1 <= 0) || (y0 >= height && y1 >= height))
            return;
        const float m = (x1 - x0) / (y1 - y0);
        if (y0 < 0)
        {
            // y0 is negative, so this moves x0 forward along the edge: from (0, -2) to (4, 2) the
            // slope m is 1 and the start becomes (2, 0).
            x0 -= m * y0;
            y0 = 0;
        }
        if (y1 < 0)
        {
            x1 -= m * y1;
            y1 = 0;
        }
        if (y0 > height)
        {
            x0 = x0 + (height - y0) * m;
            y0 = height;
        }
        if (y1 > height)
        {
            x1 = x1 + (height - y1) * m;
            y1 = height;
        }

        float splits[2];
        int splitCount = 0;
        const float dx = x1 - x0;
        if (dx != 0)
        {
            const float ta = (0 - x0) / dx;
            const float tb = (width - x0) / dx;
            if (ta > 0 && ta < 1)
                splits[splitCount++] = ta;
            if (tb > 0 && tb < 1)
                splits[splitCount++] = tb;
            // An edge running right to left meets x = width first. From x = 12 to -2 with width
            // 10, ta is about 0.86 and tb about 0.14, so they are swapped to keep the pieces in
            // order along the edge.
            if (splitCount == 2 && splits[1] < splits[0])
                std::swap(splits[0], splits[1]);
        }
        float xs = x0;
        float ys = y0;
        for (int piece = 0; piece <= splitCount; ++piece)
        {
            float xe = x1;
            float ye = y1;
            if (piece < splitCount)
            {
                xe = x0 + splits[piece] * dx;
                ye = y0 + splits[piece] * (y1 - y0);
            }
            const float mid = (xs + xe) / 2;
            const float nextX = xe;
            const float nextY = ye;
            // The midpoint decides the zone because a cut endpoint may land slightly to either
            // side of the border through rounding; the clamps below remove that error for inner
            // pieces.
            if (!(mid >= width))
            {
                float a = xs;
                float b = xe;
                if (mid <= 0)
                    a = b = 0;
                else
                {
                    a = CoverageClamp(a, 0, width);
                    b = CoverageClamp(b, 0, width);
                }
                AccumulateEdge(a, ys, b, ye);
            }
            xs = nextX;
            ys = nextY;
        }
    }

    // Walks the edge down row by row and adds differences, so that the running sum over a row
    // gives each pixel the area to the right of the edge, signed by direction. Expects y already
    // clipped to the rectangle. Opposite edges of a shape cancel, which brings the sum back to
    // zero after it.
    void CoverageRasteriser::AccumulateEdge(float x0, float y0, float x1, float y1) noexcept
    {
        if (m_stride == 0 || !(y0 != y1) || y0 != y0 || y1 != y1)
            return;
        const float width = float(m_rect.width);
        const int64_t height = m_rect.height;
        const int64_t widthCells = m_rect.width;
        float dir = 1;
        float xTop = x0;
        float yTop = y0;
        float xBottom = x1;
        float yBottom = y1;
        if (y0 > y1)
        {
            // The edge is always walked downwards; dir remembers that it originally ran upwards,
            // so its contribution is subtracted.
            dir = -1;
            xTop = x1;
            yTop = y1;
            xBottom = x0;
            yBottom = y0;
        }
        const float slope = (xBottom - xTop) / (yBottom - yTop);
        float x = CoverageClamp(xTop, 0, width);
        const int64_t firstRow = CoverageClampIndex(std::floor(yTop), 0, height);
        const int64_t endRow = CoverageClampIndex(std::ceil(yBottom), 0, height);
        for (int64_t i = firstRow; i < endRow; ++i)
        {
            const float rowTop = float(i);
            const float rowBottom = float(i + 1);
            // The height of the edge inside this row. An edge from y = 1.25 to 3.5 gives 0.75, 1
            // and 0.5 in rows 1, 2 and 3.
            const float dy = (rowBottom < yBottom ? rowBottom : yBottom) - (rowTop > yTop ? rowTop : yTop);
            // Clamped in each row because rounding in the repeated addition could push x past the
            // border and with it the cell index.
            const float xNext = CoverageClamp(x + slope * dy, 0, width);
            const float d = dy * dir;
            const float left = x < xNext ? x : xNext;
            const float right = x < xNext ? xNext : x;
            const int64_t c0 = CoverageClampIndex(std::floor(left), 0, widthCells);
            const int64_t c1 = CoverageClampIndex(std::ceil(right), 0, widthCells + 1);
            float* row = m_cells.Data() + uint64_t(i) * m_stride;
            int32_t& rowStart = m_rowStarts[uint64_t(i)];
            int32_t& rowEnd = m_rowEnds[uint64_t(i)];
            if (c0 < rowStart)
                rowStart = int32_t(c0);
            // The last cell written is c0 + 1 even when the edge stays in one column, so the span
            // has to include it, or Reset would leave a stale value there.
            const int64_t touchedEnd = c1 > c0 + 1 ? c1 : c0 + 1;
            if (touchedEnd > rowEnd)
                rowEnd = int32_t(touchedEnd);
            if (c1 <= c0 + 1)
            {
                // Within one pixel column the mean x decides the split. A full-height downward
                // edge at x = 2.25 adds 0.75 to cell 2 and 0.25 to cell 3, giving running sums of
                // 0.75 and 1.
                const float xm = (x + xNext) / 2 - float(c0);
                row[c0] += d - d * xm;
                row[c0 + 1] += d * xm;
            }
            else
            {
                // s is the share of the row's height crossed per column. a0 is the triangle
                // covered in the first column and am the triangle left uncovered in the last. From
                // x = 0.5 to 1.5 with d = 1, both are 0.125 and the three cells get 0.125, 0.75
                // and 0.125.
                const float s = 1.0f / (right - left);
                const float f0 = 1.0f - (left - float(c0));
                const float a0 = 0.5f * s * f0 * f0;
                const float fm = right - float(c1) + 1.0f;
                const float am = 0.5f * s * fm * fm;
                row[c0] += d * a0;
                if (c1 == c0 + 2)
                    row[c0 + 1] += d * (1.0f - a0 - am);
                else
                {
                    // a1 is the coverage of the second column; after it, each full column adds the
                    // constant s. From x = 0 to 4 with d = 1 the cells get 0.125, 0.25, 0.25, 0.25
                    // and 0.125. The differences add up to d, whatever the width.
                    const float a1 = s * (1.5f - (left - float(c0)));
                    row[c0 + 1] += d * (a1 - a0);
                    const float step = d * s;
                    for (int64_t c = c0 + 2; c <= c1 - 2; ++c)
                        row[c] += step;
                    const float a2 = a1 + float(c1 - c0 - 3) * s;
                    row[c1 - 1] += d * (1.0f - a2 - am);
                }
                row[c1] += d * am;
            }
            x = xNext;
        }
    }

    bool CoverageRasteriser::TouchedSpan(int32_t row, int32_t& first, int32_t& last) const noexcept
    {
        if (m_stride == 0 || row < 0 || uint64_t(row) >= m_rowStarts.Count() || m_rowEnds[uint64_t(row)] < m_rowStarts[uint64_t(row)])
            return false;
        first = m_rowStarts[uint64_t(row)];
        last = m_rowEnds[uint64_t(row)];
        return true;
    }

    void CoverageRasteriser::ResolveRow(int32_t row, bool evenOdd, float* out) const noexcept
    {
        if (m_stride == 0 || row < 0 || row >= m_rect.height)
        {
            for (int64_t i = 0; i < (m_rect.width > 0 ? m_rect.width : 0); ++i)
                out[i] = 0;
            return;
        }
        const float* cells = m_cells.Data() + uint64_t(row) * m_stride;
        // Only the cells edges reached: coverage 0 before them, and after
        // them the value the last one left (a residue of the sum stays).
        int32_t first = 0, last = 0;
        const int64_t width = m_rect.width;
        // A span starting at width or later comes from edges on the right border, which cover no
        // pixel of the row.
        if (!TouchedSpan(row, first, last) || first >= width)
        {
            std::memset(out, 0, sizeof(float) * uint64_t(width));
            return;
        }
        first = std::max(first, 0);
        // The span may run into the two extra cells, so it is cut to the width before out is
        // written.
        const int64_t end = std::min<int64_t>(int64_t(last) + 1, width);
        std::memset(out, 0, sizeof(float) * uint64_t(first));
        const float after = evenOdd ? CoverageResolve<true>(cells + first, end - first, out + first)
                                    : CoverageResolve<false>(cells + first, end - first, out + first);
        // No differences follow the span, so the coverage is constant from there. It is about 0
        // after a closed shape, but 1 where the shape's right side lies beyond the rectangle.
        std::fill(out + end, out + width, after);
    }

    // Accepts a single four-point polygon whose edges are horizontal or vertical, and works out at
    // most three rows of it. A false result comes before rows is resized, so Row is meaningful
    // only after true.
    bool RectangleCoverage::Build(RectangleCoverage& record, const FlatPath& path, core::Rect<int> pixelRect, bool evenOdd)
    {
        record.rect = pixelRect;
        record.firstRow = 0;
        record.endRow = 0;
        if (pixelRect.width <= 0 || pixelRect.height <= 0)
            return false;
        const FlatPath::Polyline* polygon = nullptr;
        for (const FlatPath::Polyline& line : path.polylines)
        {
            // Polylines of one point or none have no edges and do not count as a second polygon.
            if (line.points.Count() <= 1)
                continue;
            if (polygon != nullptr)
                return false;
            polygon = &line;
        }
        if (polygon == nullptr || polygon->points.Count() != 4)
            return false;

        struct RecordedEdge
        {
            float x;
            float top;
            float bottom;
            float dir;
        };
        RecordedEdge edges[4];
        int edgeCount = 0;
        const float width = float(pixelRect.width);
        const float height = float(pixelRect.height);
        for (int i = 0; i < 4; ++i)
        {
            const FloatPoint a = polygon->points[uint64_t(i)];
            const FloatPoint b = polygon->points[uint64_t((i + 1) % 4)];
            if (a.x != a.x || a.y != a.y || b.x != b.x || b.y != b.y)
                return false;
            // Testing a alone is enough, as each of the four points is a once. Larger coordinates
            // are left to the general rasteriser.
            if (std::fabs(a.x) > 1e7f || std::fabs(a.y) > 1e7f)
                return false;
            float ya = a.y - float(pixelRect.y);
            float yb = b.y - float(pixelRect.y);
            if (ya == yb)
                continue;
            if (a.x != b.x)
                return false;
            if ((ya <= 0 && yb <= 0) || (ya >= height && yb >= height))
                continue;
            ya = CoverageClamp(ya, 0, height);
            yb = CoverageClamp(yb, 0, height);
            float x = a.x - float(pixelRect.x);
            // As in the general path, an edge at or beyond the right side is dropped, while one
            // left of the rectangle is moved to x = 0 so that its winding still counts.
            if (x >= width)
                continue;
            x = x <= 0 ? 0 : CoverageClamp(x, 0, width);
            if (ya != yb)
                edges[edgeCount++] = {x, ya < yb ? ya : yb, ya < yb ? yb : ya, ya < yb ? 1.0f : -1.0f};
        }
        for (int i = 1; i < edgeCount; ++i)
        {
            // All kept sides must span the same rows, because one top and one bottom stand for the
            // whole record.
            if (edges[i].top != edges[0].top || edges[i].bottom != edges[0].bottom)
                return false;
        }
        const uint64_t w = uint64_t(pixelRect.width);
        record.rows.Resize(0);
        // Slot 3 is not written below, so the zeros Row hands out for uncovered rows depend on
        // what resizing from nothing puts there.
        record.rows.Resize(4 * w);
        record.scratch.Resize(0);
        record.scratch.Resize(w + 2);
        // With no side left, firstRow and endRow are both 0, so Row answers with the zero slot for
        // each row.
        if (edgeCount == 0)
            return true;
        const float top = edges[0].top;
        const float bottom = edges[0].bottom;
        record.firstRow = int32_t(top);
        if (record.firstRow < 0)
            record.firstRow = 0;
        const float ceilBottom = std::ceil(bottom);
        record.endRow = ceilBottom < height ? int32_t(ceilBottom) : pixelRect.height;
        // With top = 1.25 and bottom = 4.5, firstRow is 1 and endRow 5, so rows 1, 2 and 4 are
        // resolved with heights 0.75, 1 and 0.5. Row 3 reuses the result of row 2.
        const int32_t wanted[3] = {record.firstRow, record.firstRow + 1, record.endRow - 1};
        for (int slot = 0; slot < 3; ++slot)
        {
            const int32_t row = wanted[slot];
            if (row < record.firstRow || row >= record.endRow)
                continue;
            float* cells = record.scratch.Data();
            std::memset(cells, 0, sizeof(float) * (w + 2));
            for (int e = 0; e < edgeCount; ++e)
            {
                const float rowBottom = float(row + 1);
                const float rowTop = float(row);
                const float dy = (rowBottom < bottom ? rowBottom : bottom) - (rowTop > top ? rowTop : top);
                const int64_t c0 = CoverageClampIndex(std::floor(edges[e].x), 0, int64_t(w));
                const float xm = edges[e].x - float(c0);
                const float d = dy * edges[e].dir;
                // The same split as for a one-column edge in AccumulateEdge; for a vertical side
                // the mean x is simply its x.
                cells[c0] += d - d * xm;
                cells[c0 + 1] += d * xm;
            }
            float* out = record.rows.Data() + uint64_t(slot) * w;
            if (evenOdd)
                ResolveEvenOddRow(cells, int64_t(w), out);
            else
                ResolveNonZeroRow(cells, int64_t(w), out);
        }
        return true;
    }

    const float* RectangleCoverage::Row(int32_t row) const noexcept
    {
        const uint64_t w = uint64_t(rect.width > 0 ? rect.width : 0);
        uint64_t slot = 1;
        // The first row is tested before the last, so a rectangle within a single row uses slot 0.
        // The pointer leads into rows and holds until Build resizes that array.
        if (row < firstRow || row >= endRow)
            slot = 3;
        else if (row == firstRow)
            slot = 0;
        else if (row + 1 == endRow)
            slot = 2;
        return rows.Data() + slot * w;
    }
}
