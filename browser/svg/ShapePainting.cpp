/*
 * Turns a shape into pixels. PaintShape builds the geometry in user space, takes its bounding box,
 * then paints the fill and after it the stroke, both through FillFlatPath. That function expects a
 * path already in target pixels, clips it to the paintable area, resolves the paint to a plain
 * colour or a gradient, and rasterises. Lengths stay unresolved until here, where the context's
 * viewport size gives percentages their meaning.
 */
#include "browser/svg/Painting.h"

#include "browser/graphics/Stroker.h"

#include <algorithm>
#include <cmath>

namespace browser::svg
{
    graphics::StrokeStyle ShapeStrokeStyle(const Shape& shape, const PaintContext& context)
    {
        graphics::StrokeStyle style;
        // Axis 2 is passed for lengths that run along neither x nor y, here the width, dashes and
        // dash offset; 0 and 1 are the horizontal and vertical axes. The results are in user
        // units, so the stroke must be made before the context's matrix is applied.
        style.width = ResolvePaintLength(kUserSpaceOnUse, shape.strokeWidth, 2, context);
        style.cap = shape.lineCap;
        style.join = shape.lineJoin;
        style.miterLimit = shape.miterLimit;
        style.dashOffset = ResolvePaintLength(kUserSpaceOnUse, shape.dashOffset, 2, context);
        for (const Length& dash : shape.dashArray)
            style.dashArray.PushBack(ResolvePaintLength(kUserSpaceOnUse, dash, 2, context));
        return style;
    }

    namespace
    {
        float ResolveShapeLength(const Length& length, uint8_t axis, float width, float height) noexcept
        {
            return ResolveLength(length, axis, PaintLengthBases(width, height));
        }

        // Rect and ellipse radii: an auto radius takes the other's value (both auto: 0).
        void ResolveShapeRadii(const Length& rxLength, const Length& ryLength, uint8_t rxAuto, uint8_t ryAuto,
                               float width, float height, float& rx, float& ry) noexcept
        {
            rx = rxAuto ? 0 : ResolveShapeLength(rxLength, 0, width, height);
            ry = ryAuto ? 0 : ResolveShapeLength(ryLength, 1, width, height);
            // The resolved number is copied, not the length, so a percentage rx is not resolved a
            // second time against the height. With rx 10 and ry auto both become 10.
            if (rxAuto && !ryAuto)
                rx = ry;
            if (ryAuto && !rxAuto)
                ry = rx;
        }

        bool FlatPathBounds(const graphics::FlatPath& path, graphics::FloatRect& out) noexcept
        {
            bool any = false;
            float minX = 0, minY = 0, maxX = 0, maxY = 0;
            for (uint64_t i = 0; i < path.polylines.Count(); ++i)
                for (const graphics::FloatPoint& p : path.polylines[i].points)
                {
                    // The first point seeds all four sides; starting from the zeros would pull the
                    // origin into the box. Points (10, 20) and (30, 25) give x 10, y 20, width 20,
                    // height 5. Without points, out is left unchanged.
                    if (!any)
                    {
                        minX = maxX = p.x;
                        minY = maxY = p.y;
                        any = true;
                    }
                    minX = std::min(minX, p.x);
                    maxX = std::max(maxX, p.x);
                    minY = std::min(minY, p.y);
                    maxY = std::max(maxY, p.y);
                }
            if (any)
                out = {minX, minY, maxX - minX, maxY - minY};
            return any;
        }
    }

    LengthBases PaintLengthBases(float viewportWidth, float viewportHeight) noexcept
    {
        LengthBases bases;
        bases.referenceWidth = viewportWidth;
        bases.referenceHeight = viewportHeight;
        return bases;
    }

    // The pixels that may change: the context's area, cut to the target and, when there is a mask,
    // to the mask's rectangle.
    core::Rect<int> PaintContext::ClippedArea() const noexcept
    {
        core::Rect<int> r = graphics::IntersectRects(area, target.Rect());
        if (mask)
            r = graphics::IntersectRects(r, mask->rect);
        return r;
    }

    bool Shape::BuildPath(float viewportWidth, float viewportHeight, graphics::PathBuilder& out) const
    {
        const float w = viewportWidth, h = viewportHeight;
        switch (shapeKind)
        {
        case ShapeKind::Path:
            // Replaces what out held, while the other kinds add to it, so callers should pass an
            // empty builder.
            out = path;
            return !out.verbs.IsEmpty();
        case ShapeKind::Rect:
        {
            const float x = ResolveShapeLength(geometry[0], 0, w, h), y = ResolveShapeLength(geometry[1], 1, w, h);
            const float width = ResolveShapeLength(geometry[2], 0, w, h);
            const float height = ResolveShapeLength(geometry[3], 1, w, h);
            // Written as a negated test so that NaN sizes are turned away along with zero and
            // negative ones.
            if (!(width > 0 && height > 0))
                return false;
            float radiusX = 0, radiusY = 0;
            ResolveShapeRadii(rx, ry, rxAuto, ryAuto, w, h, radiusX, radiusY);
            // Clamping follows the auto step. A 100 by 40 rect with rx 30 and ry auto first gets
            // 30 and 30, then 30 and 20, since only ry exceeds half its side.
            radiusX = std::min(radiusX, width / 2);
            radiusY = std::min(radiusY, height / 2);
            out.AddRect({x, y, width, height}, radiusX, radiusY);
            return true;
        }
        case ShapeKind::Circle:
        {
            const float r = ResolveShapeLength(geometry[2], 2, w, h);
            if (!(r > 0))
                return false;
            out.AddEllipse(ResolveShapeLength(geometry[0], 0, w, h), ResolveShapeLength(geometry[1], 1, w, h), r, r);
            return true;
        }
        case ShapeKind::Ellipse:
        {
            float radiusX = 0, radiusY = 0;
            // An ellipse keeps its radii in geometry[2] and geometry[3]; the rx and ry members
            // serve rects only, though the auto flags are shared. Both radii auto gives 0 and so
            // nothing to draw.
            ResolveShapeRadii(geometry[2], geometry[3], rxAuto, ryAuto, w, h, radiusX, radiusY);
            if (!(radiusX > 0 && radiusY > 0))
                return false;
            out.AddEllipse(ResolveShapeLength(geometry[0], 0, w, h), ResolveShapeLength(geometry[1], 1, w, h), radiusX,
                           radiusY);
            return true;
        }
        case ShapeKind::Line:
            out.MoveTo({ResolveShapeLength(geometry[0], 0, w, h), ResolveShapeLength(geometry[1], 1, w, h)});
            out.LineTo({ResolveShapeLength(geometry[2], 0, w, h), ResolveShapeLength(geometry[3], 1, w, h)});
            return true;
        }
        return false;
    }

    float ResolvePaintLength(uint8_t units, const Length& length, uint8_t axis, const PaintContext& context) noexcept
    {
        // Bounding box units yield fractions of the box: 50% and 0.5 both give 0.5. The axis is
        // not needed, because the box matrix in ResolvePaint scales each direction.
        if (units == kObjectBoundingBox)
            return length.unit == LengthUnit::Percent ? length.value / 100.0f : length.value;
        return ResolveLength(length, axis, PaintLengthBases(context.viewportWidth, context.viewportHeight));
    }

    // Returns false when nothing can be painted. The kinds in out are numbered differently from
    // those in Paint: 0 plain colour, 1 linear gradient, 2 radial gradient. The paint's opacity is
    // left to FillFlatPath.
    bool ResolvePaint(const Paint& paint, const OptionalBox& box, const PaintContext& context,
                      graphics::ResolvedPaint& out)
    {
        if (paint.kind == 1)
        {
            out.kind = 0;
            std::copy(paint.colour, paint.colour + 4, out.colour);
            return true;
        }
        const Gradient* gradient = paint.gradient;
        if (!gradient)
            return false;
        Matrix2D space = context.matrix;
        if (gradient->units == kObjectBoundingBox)
        {
            // A box without width or height cannot carry box units, so a horizontal line with such
            // a gradient paints nothing.
            if (!box || !(box->width > 0 && box->height > 0))
                return false;
            // Maps the unit square onto the box: for a box at (10, 20) sized 200 by 100, the point
            // (0.5, 0.5) lands on (110, 70).
            space = graphics::MultiplyMatrices(space, Matrix2D{box->width, 0, 0, box->height, box->x, box->y});
        }
        space = graphics::MultiplyMatrices(space, gradient->transform);
        // Painting goes from target pixels back to gradient space, so a matrix that cannot be
        // inverted leaves nothing to paint.
        if (!space.Invert(out.inverseGradient))
            return false;
        out.stops = gradient->stops;
        out.spread = uint8_t(gradient->spread);
        const uint8_t units = gradient->units;
        if (gradient->kind == 0)
        {
            out.kind = 1;
            out.x1 = ResolvePaintLength(units, gradient->x1, 0, context);
            out.y1 = ResolvePaintLength(units, gradient->y1, 1, context);
            out.x2 = ResolvePaintLength(units, gradient->x2, 0, context);
            out.y2 = ResolvePaintLength(units, gradient->y2, 1, context);
            return true;
        }
        out.kind = 2;
        out.cx = ResolvePaintLength(units, gradient->cx, 0, context);
        out.cy = ResolvePaintLength(units, gradient->cy, 1, context);
        out.r = ResolvePaintLength(units, gradient->r, 2, context);
        out.fx = ResolvePaintLength(units, gradient->fx, 0, context);
        out.fy = ResolvePaintLength(units, gradient->fy, 1, context);
        out.fr = std::max(0.0f, ResolvePaintLength(units, gradient->fr, 2, context));
        // A radial gradient without a positive radius becomes a plain fill in the last stop's
        // colour, replacing the kind set above; without stops it paints nothing. Channels are
        // rounded to bytes: 0.5 gives floor(128.0) = 128, and 1 gives floor(255.5) = 255.
        if (!(out.r > 0))
        {
            if (out.stops.IsEmpty())
                return false;
            const graphics::GradientStop& last = out.stops[out.stops.Count() - 1];
            const float channels[4] = {last.red, last.green, last.blue, last.alpha};
            for (int i = 0; i < 4; ++i)
                out.colour[i] = uint8_t(std::clamp(std::floor(255.0f * channels[i] + 0.5f), 0.0f, 255.0f));
            out.kind = 0;
        }
        return true;
    }

    void FillFlatPath(graphics::CoverageRasteriser& rasteriser, const graphics::FlatPath& path, uint8_t fillRule,
                      const Paint& paint, const OptionalBox& box, const PaintContext& context, float opacity)
    {
        graphics::FloatRect bounds;
        // The cheap tests come first, so an empty or fully clipped path costs neither paint
        // resolving nor rasterising.
        if (!FlatPathBounds(path, bounds))
            return;
        const core::Rect<int> pixels =
            graphics::IntersectRects(graphics::EnclosingPixelRect(bounds), context.ClippedArea());
        if (graphics::IsEmptyRect(pixels))
            return;
        graphics::ResolvedPaint resolved;
        if (!ResolvePaint(paint, box, context, resolved))
            return;
        // The rasteriser is shared between calls, so it is reset to this path's pixels before the
        // path is added.
        rasteriser.Reset(pixels);
        rasteriser.AddPath(path);
        // Opacities multiply: 0.5 from the caller and 0.5 from the paint give 0.25.
        graphics::FillWithPaint(context.target, context.area, rasteriser, fillRule == 1, resolved,
                                opacity * paint.opacity, context.mask);
    }

    void PaintShape(graphics::CoverageRasteriser& rasteriser, const Shape& shape, const PaintContext& context,
                    float opacity)
    {
        graphics::PathBuilder geometry;
        if (!shape.visible || !shape.BuildPath(context.viewportWidth, context.viewportHeight, geometry))
            return;
        // Taken from the geometry in user space, without the stroke's width, and used for fill and
        // stroke gradients alike. It stays empty when the geometry has no bounds.
        OptionalBox box;
        graphics::FloatRect bounds;
        if (geometry.Bounds(bounds))
            box = bounds;
        if (shape.fill.kind != 0)
        {
            graphics::FlatPath flat;
            // The fill is flattened straight through the matrix, so the tolerance of 0.2 is in
            // target pixels.
            geometry.Flatten(context.matrix, 0.2f, flat);
            FillFlatPath(rasteriser, flat, shape.fillRule, shape.fill, box, context, opacity);
        }
        if (shape.stroke.kind == 0)
            return;
        const graphics::StrokeStyle style = ShapeStrokeStyle(shape, context);
        const double scale = context.matrix.MaxScale();
        // Also keeps a zero scale out of the division below.
        if (!(style.width > 0 && scale > 0))
            return;
        // The stroke is flattened in user space, so the tolerance is scaled back: at scale 4 it is
        // 0.05 user units, again 0.2 pixels.
        const float tolerance = float(0.2 / scale);
        graphics::FlatPath flat;
        geometry.Flatten(Matrix2D{}, tolerance, flat);
        graphics::FlatPath outline;
        graphics::Stroker().Stroke(flat, style, tolerance, outline);
        // The outline is mapped only after stroking, so an uneven scale or a skew distorts the
        // stroke's width as it does the shape. Both coordinates are computed from the old point
        // before it is overwritten.
        for (uint64_t i = 0; i < outline.polylines.Count(); ++i)
            for (graphics::FloatPoint& p : outline.polylines[i].points)
                p = {float(context.matrix.MapX(p.x, p.y)), float(context.matrix.MapY(p.x, p.y))};
        // The outline is filled by rule 0 whatever the shape's own fillRule says, as that applies
        // to the fill alone.
        FillFlatPath(rasteriser, outline, 0, shape.stroke, box, context, opacity);
    }
}
