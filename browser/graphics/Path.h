#pragma once

// browser::graphics::PathBuilder: the engine's one vector path, verbs (move,
// line, cubic, close) over float points; quadratics are stored as cubics and
// SVG elliptical arcs are converted to cubics. FlatPath: the path flattened
// into polylines of device-space points, which the coverage rasteriser fills
// and the stroker outlines.
//
// No operation validates its numbers: non-finite coordinates are stored as
// they are (callers that must, such as the canvas, filter them first).
// Flattening is bounded (at most 1000 pieces per cubic, one piece for a
// cubic of non-finite size). Array growth raises core::OutOfMemory; nothing
// else throws.

#include "browser/graphics/Matrix2D.h"
#include "core/Array.h"
#include "core/Vector.h"

#include <cstdint>

namespace browser::graphics
{
    struct FloatPoint
    {
        float x = 0;
        float y = 0;

        friend constexpr bool operator==(const FloatPoint&, const FloatPoint&) noexcept = default;
    };

    using FloatRect = core::Rect<float>;

    enum class PathVerb : uint8_t
    {
        Move = 0,   // one point: the start of a subpath
        Line = 1,   // one point: the end of the segment
        Cubic = 2,  // three points: two controls and the end
        Close = 3,  // no point
    };

    // Polylines in subpath order; the rasteriser and the stroker supply a
    // closed polyline's closing edge themselves.
    class FlatPath
    {
    public:
        struct Polyline
        {
            core::Array<FloatPoint> points;
            uint8_t closed = 0;
        };

        core::Array<Polyline> polylines;

        // Inside under the even-odd or the non-zero rule; points within 0.001
        // of an edge count as inside. Every polyline counts as closed here.
        bool Contains(float x, float y, bool evenOdd) const noexcept;

        // Frees every polyline (what the destructor does, out of line).
        void Destroy() noexcept;
    };

    class PathBuilder
    {
    public:
        core::Array<PathVerb> verbs;
        core::Array<FloatPoint> points;
        FloatPoint subpathStart;
        FloatPoint currentPoint;

        PathBuilder() = default;
        PathBuilder(const PathBuilder& other);
        PathBuilder(PathBuilder&&) noexcept = default;
        PathBuilder& operator=(const PathBuilder& other);
        PathBuilder& operator=(PathBuilder&&) noexcept = default;

        bool IsEmpty() const noexcept { return verbs.IsEmpty(); }

        // A second move in a row replaces the point of the first.
        void MoveTo(FloatPoint p);
        // Starts a subpath at the current point on an empty path, or at the
        // subpath start after a close.
        void EnsureSubpath();
        void LineTo(FloatPoint p);
        void QuadTo(FloatPoint control, FloatPoint end);
        void CubicTo(FloatPoint control1, FloatPoint control2, FloatPoint end);
        // SVG elliptical arc from the current point; rotation in degrees.
        void ArcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, FloatPoint end);
        void Close();
        // A rectangle, with elliptical corners when both radii are positive
        // (callers clamp the radii).
        void AddRect(FloatRect rect, float rx, float ry);
        void AddEllipse(float cx, float cy, float rx, float ry);

        // Tight bounds, curve bulges included; false (rect untouched) without points.
        bool Bounds(FloatRect& out) const noexcept;
        // Appends the path mapped by the matrix, curves cut into straight
        // pieces no farther than the tolerance from the curve.
        void Flatten(const Matrix2D& matrix, float tolerance, FlatPath& out) const;
    };
}
