#pragma once

// browser::graphics::Stroker: the outline of a flattened path's stroke as
// many small closed polygons, each oriented positively (one quadrilateral
// per segment, one polygon per join, one or two per cap, one per dot). Their
// union is the stroke: fill the result with the non-zero rule, under which
// overlapping pieces never cancel. Joins (miter with a limit, round, bevel),
// caps (butt, round, square), dashing with an offset, and zero-length
// pieces; round parts are cut into straight segments whose count follows
// from the flattening tolerance and the half width (8 to 512 per circle).
//
// Bounds: one stroke emits at most StrokePointBudget points (what is past it
// is left out), a polyline yields at most 99,999 dash pieces, and a dash
// pattern whose period is below a quarter of the flattening tolerance (a
// small fraction of a device pixel) strokes solid. Array growth raises
// core::OutOfMemory; nothing else throws.

#include "browser/graphics/Path.h"
#include "core/Array.h"

#include <cstdint>

namespace browser::graphics
{
    struct StrokeStyle
    {
        float width = 1;
        uint8_t cap = 0;   // 0 butt, 1 round, 2 square
        uint8_t join = 0;  // 0 miter, 1 round, 2 bevel
        float miterLimit = 4;
        core::Array<float> dashArray;
        float dashOffset = 0;
    };

    // The stroker's working polyline; the direction of its last segment
    // orients the square cap of a piece that shrank to one point.
    struct StrokePolyline
    {
        core::Array<FloatPoint> points;
        uint8_t closed = 0;
        FloatPoint direction{1, 0};
    };

    class Stroker
    {
    public:
        static constexpr uint64_t StrokePointBudget = uint64_t(1) << 22;
        static constexpr uint64_t DashPieceLimit = 99999;

        // Appends the stroke polygons of every polyline; nothing for a width
        // that is not positive. The tolerance is in the path's units.
        void Stroke(const FlatPath& path, const StrokeStyle& style, float tolerance, FlatPath& out);

        // The parts below work within one Stroke call (they use its style and output).
        void StrokePolyline(const browser::graphics::StrokePolyline& line);
        // Cuts a polyline into dash pieces; dashes has an even count and a positive sum.
        void DashPolyline(const browser::graphics::StrokePolyline& line, const core::Array<float>& dashes, double sum, float offset,
                          core::Array<browser::graphics::StrokePolyline>& pieces);
        // One closed polygon, turned to positive order; dropped when its area is 0.
        void EmitPolygon(const FloatPoint* points, uint64_t count);
        void EmitWedge(FloatPoint centre, FloatPoint from, FloatPoint to);
        void EmitDot(FloatPoint centre);
        void EmitJoin(FloatPoint vertex, FloatPoint incoming, FloatPoint outgoing);
        void EmitCap(FloatPoint end, FloatPoint direction);

        // Segments of a full circle for a tolerance and half width.
        static int CircleSegments(float tolerance, float half) noexcept;

    private:
        const StrokeStyle* m_style = nullptr;
        float m_half = 0.5f;
        int m_circleSegments = 8;
        FlatPath* m_out = nullptr;
        uint64_t m_pointsLeft = 0;
        core::Array<FloatPoint> m_polygon;
    };
}
