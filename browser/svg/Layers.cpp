/*
 * Turns a node's clip path, mask and filter into coverage masks and offscreen layers. The mask
 * builders work in device pixels: they flatten geometry through the matrix, cut it to the
 * context's clipped area and combine the result with the mask already in force, so the caller can
 * put the new mask in place of the old one. The filter path instead paints the node unmasked into
 * a layer, runs the filter engine and applies mask and opacity on compositing. One rasteriser is
 * shared by all of them and must be reset to the wanted pixels before a path is added.
 */
#include "browser/graphics/FilterEffects.h"
#include "browser/svg/Painting.h"

#include <algorithm>
#include <cmath>

namespace browser::svg
{
    namespace
    {
        // 10.004 counts as whole, 10.02 does not. NaN and infinities compare false, so such edges
        // never reach the integer conversion in ClipToRect.
        bool NearWholePixel(double v) noexcept { return std::fabs(v - std::floor(v + 0.5)) < 0.01; }

        // The corners go through the matrix one by one, so a rotated or skewed rectangle keeps its
        // slanted edges in device space.
        graphics::FlatPath RectangleOutline(graphics::FloatRect rect, const Matrix2D& matrix)
        {
            graphics::PathBuilder builder;
            builder.MoveTo({rect.x, rect.y});
            builder.LineTo({rect.x + rect.width, rect.y});
            builder.LineTo({rect.x + rect.width, rect.y + rect.height});
            builder.LineTo({rect.x, rect.y + rect.height});
            builder.Close();
            graphics::FlatPath flat;
            builder.Flatten(matrix, 0.2f, flat);
            return flat;
        }

        // Bounds accumulate over several calls as long as the caller passes the same out and any.
        // The result tells whether a point has been seen so far, not whether this path had one.
        bool LayerFlatBounds(const graphics::FlatPath& path, graphics::FloatRect& out, bool& any) noexcept
        {
            for (uint64_t i = 0; i < path.polylines.Count(); ++i)
                for (const graphics::FloatPoint& p : path.polylines[i].points)
                {
                    // The first point seeds a box of size zero, so whatever out held before is
                    // ignored.
                    if (!any)
                    {
                        out = {p.x, p.y, 0, 0};
                        any = true;
                        continue;
                    }
                    // The far edges are taken before x and y move. With x 2, width 3 and a point
                    // at 0, right is 5 and the new width 5; computed after the move it would be 3.
                    const float right = std::max(out.x + out.width, p.x), bottom = std::max(out.y + out.height, p.y);
                    out.x = std::min(out.x, p.x);
                    out.y = std::min(out.y, p.y);
                    out.width = right - out.x;
                    out.height = bottom - out.y;
                }
            return any;
        }

        // Takes the unit square onto the box: for a box at 10, 20 of size 100 by 40, the point
        // 0.5, 0.5 lands on 60, 40.
        Matrix2D BoxMatrix(const graphics::FloatRect& box) noexcept
        {
            return Matrix2D{box.width, 0, 0, box.height, box.x, box.y};
        }

        // A box without width or height, such as that of a horizontal line, would make BoxMatrix
        // singular, so box units are refused for it.
        bool HasPositiveBox(const OptionalBox& box) noexcept { return box && box->width > 0 && box->height > 0; }

        // 50% and 0.5 both give 0.5; a length in another unit counts by its bare number.
        float BoxFraction(const Length& length) noexcept
        {
            return length.unit == LengthUnit::Percent ? length.value / 100.0f : length.value;
        }

        // A region of x, y, width, height lengths in the box's fractions or in user space.
        graphics::FloatRect ResolveRegion(uint8_t units, const Length& x, const Length& y, const Length& width,
                                          const Length& height, const OptionalBox& box, const PaintContext& context)
        {
            // The box is dereferenced unchecked, so callers must have passed HasPositiveBox for
            // these units. On a box at x 50 with width 200, an x of -10% and a width of 120% give
            // 30 and 240.
            if (units == kObjectBoundingBox)
                return {box->x + BoxFraction(x) * box->width, box->y + BoxFraction(y) * box->height,
                        BoxFraction(width) * box->width, BoxFraction(height) * box->height};
            const LengthBases bases = PaintLengthBases(context.viewportWidth, context.viewportHeight);
            return {ResolveLength(x, 0, bases), ResolveLength(y, 1, bases), ResolveLength(width, 0, bases),
                    ResolveLength(height, 1, bases)};
        }
    }

    // Narrows the context in place, by its area or by its mask. In the second case context.mask
    // points at out, so out must live as long as the context is used.
    bool ClipToRect(graphics::CoverageRasteriser& rasteriser, graphics::FloatRect rect, PaintContext& context,
                    graphics::CoverageMask& out)
    {
        const Matrix2D& m = context.matrix;
        // Without skew or rotation the mapped rectangle stays upright, and it may then be
        // expressible as an area alone.
        if (m.b == 0 && m.c == 0)
        {
            const graphics::FloatRect mapped = graphics::TransformedBounds(m, rect);
            const double edges[4] = {mapped.x, mapped.y, double(mapped.x) + mapped.width,
                                     double(mapped.y) + mapped.height};
            // Edges on whole pixels need no partial coverage: narrowing the area is enough, out
            // stays untouched and the existing mask stays in force.
            if (std::all_of(edges, edges + 4, NearWholePixel))
            {
                double rounded[4];
                // Edges are rounded rather than the size, so 9.996 and 20.004 become 10 and 20
                // with width 10. The clamp keeps each edge, and the difference of two, within int.
                for (int i = 0; i < 4; ++i)
                    rounded[i] = std::clamp(std::floor(edges[i] + 0.5), -1e8, 1e8);
                const core::Rect<int> whole{int(rounded[0]), int(rounded[1]), int(rounded[2] - rounded[0]),
                                            int(rounded[3] - rounded[1])};
                context.area = graphics::IntersectRects(context.area, whole);
                return !graphics::IsEmptyRect(context.area);
            }
        }
        const graphics::FlatPath flat = RectangleOutline(rect, m);
        graphics::FloatRect bounds;
        bool any = false;
        if (!LayerFlatBounds(flat, bounds, any))
            return false;
        const core::Rect<int> pixels =
            graphics::IntersectRects(graphics::EnclosingPixelRect(bounds), context.ClippedArea());
        if (graphics::IsEmptyRect(pixels))
            return false;
        rasteriser.Reset(pixels);
        rasteriser.AddPath(flat);
        graphics::CoverageMask mask(pixels);
        mask.AddCoverage(rasteriser, false);
        // The new mask is about to replace the old one in the context, so the old one has to be
        // worked in first or the outer clip would be lost.
        if (context.mask)
            mask.Intersect(*context.mask);
        out = std::move(mask);
        context.mask = &out;
        return true;
    }

    // Builds the union of the children's shapes as a mask; out is written only on success. False
    // means nothing of the node remains visible.
    bool BuildClipPath(graphics::CoverageRasteriser& rasteriser, const ClipPath& clip, const OptionalBox& box,
                       const Matrix2D& nodeMatrix, const PaintContext& context, graphics::CoverageMask& out)
    {
        // The rightmost matrix acts first: a child's point goes through its own transform, the box
        // when the units ask for it, the clip's transform, then the node's matrix.
        Matrix2D matrix = graphics::MultiplyMatrices(nodeMatrix, clip.transform);
        if (clip.units == kObjectBoundingBox)
        {
            if (!HasPositiveBox(box))
                return false;
            matrix = graphics::MultiplyMatrices(matrix, BoxMatrix(*box));
        }
        // A clip path without children hides the node; it does not leave it unclipped.
        if (clip.children.IsEmpty())
            return false;
        // All children are flattened before the mask is allocated, because its pixel rectangle has
        // to cover their joint bounds.
        core::Array<graphics::FlatPath> flats;
        flats.Resize(clip.children.Count());
        graphics::FloatRect bounds;
        bool any = false;
        for (uint64_t i = 0; i < clip.children.Count(); ++i)
        {
            const Shape& child = *clip.children[i];
            graphics::PathBuilder geometry;
            // A child without geometry leaves its entry empty instead of being dropped, so flats
            // and clip.children keep the same indices for the clip rule below.
            if (child.BuildPath(context.viewportWidth, context.viewportHeight, geometry))
                geometry.Flatten(graphics::MultiplyMatrices(matrix, child.transform), 0.2f, flats[i]);
            LayerFlatBounds(flats[i], bounds, any);
        }
        if (!any)
            return false;
        const core::Rect<int> pixels =
            graphics::IntersectRects(graphics::EnclosingPixelRect(bounds), context.ClippedArea());
        if (pixels.width < 1 || pixels.height < 1)
            return false;
        graphics::CoverageMask mask(pixels);
        for (uint64_t i = 0; i < flats.Count(); ++i)
        {
            if (flats[i].polylines.IsEmpty())
                continue;
            // Each child gets its own pass, since each brings its own clip rule.
            rasteriser.Reset(pixels);
            rasteriser.AddPath(flats[i]);
            mask.AddCoverage(rasteriser, clip.children[i]->clipRule == 1);
        }
        // The nested call receives the same context and works its mask in itself, hence the else
        // below: doing it here too would count soft edges twice. It also gets the node's box and
        // matrix, not this clip's transform.
        if (clip.clipPath)
        {
            graphics::CoverageMask nested;
            // A clipPath naming itself through a chain was refused when the tree was built.
            if (!BuildClipPath(rasteriser, *clip.clipPath, box, nodeMatrix, context, nested))
                return false;
            mask.Intersect(nested);
        }
        else if (context.mask)
        {
            mask.Intersect(*context.mask);
        }
        out = std::move(mask);
        return true;
    }

    bool BuildMask(graphics::CoverageRasteriser& rasteriser, const Mask& mask, const OptionalBox& box,
                   const Matrix2D& nodeMatrix, const PaintContext& context, graphics::CoverageMask& out)
    {
        // Either kind of unit needs the box: maskUnits for the region, contentUnits for the matrix
        // of the contents.
        if ((mask.maskUnits == kObjectBoundingBox || mask.contentUnits == kObjectBoundingBox) && !HasPositiveBox(box))
            return false;
        const graphics::FloatRect region =
            ResolveRegion(mask.maskUnits, mask.x, mask.y, mask.width, mask.height, box, context);
        // Written as a negation so that NaN sizes are refused as well.
        if (!(region.width > 0 && region.height > 0))
            return false;
        PaintContext clipped = context;
        clipped.matrix = nodeMatrix;
        // Dropped here so that regionMask holds the region alone; the context's mask is worked in
        // once, at the end.
        clipped.mask = nullptr;
        graphics::CoverageMask regionMask;
        if (!ClipToRect(rasteriser, region, clipped, regionMask))
            return false;
        // ClipToRect sets a mask only when the region is off the pixel grid; otherwise the area
        // carries the whole clip.
        core::Rect<int> pixels = clipped.mask ? graphics::IntersectRects(clipped.mask->rect, clipped.area) : clipped.area;
        pixels = graphics::IntersectRects(pixels, context.ClippedArea());
        if (pixels.width < 1 || pixels.height < 1)
            return false;
        graphics::LayerImage layer(pixels);
        // Copied from clipped, so a soft edge of the region is multiplied into the contents as
        // they are painted.
        PaintContext content = clipped;
        content.target = layer.target;
        content.area = pixels;
        content.matrix = nodeMatrix;
        if (mask.contentUnits == kObjectBoundingBox)
            content.matrix = graphics::MultiplyMatrices(nodeMatrix, BoxMatrix(*box));
        PaintChildren(rasteriser, mask.content, content);
        graphics::CoverageMask result(pixels);
        for (int32_t y = pixels.y; y < pixels.Bottom(); ++y)
            for (int32_t x = pixels.x; x < pixels.Right(); ++x)
            {
                const uint8_t* p = layer.target.At(x, y);
                // The weights add up to 1, and the pixels are premultiplied, so alpha is already
                // counted: opaque white gives 1, white at half alpha about 0.5, opaque red 0.2125.
                result.values[uint64_t(y - pixels.y) * uint64_t(pixels.width) + uint64_t(x - pixels.x)] =
                    (0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2]) / 255.0f;
            }
        if (context.mask)
            result.Intersect(*context.mask);
        out = std::move(result);
        return true;
    }

    // The reaches of all primitives are added up, as if each fed the next. At scale 2 an offset of
    // 4, -1 gives 5 * 2 + 1 = 11 and a blur of deviation 3 gives 6 * 3 + 1 = 19, together 30.
    int32_t FilterMargin(const Filter& filter, double scale) noexcept
    {
        double sum = 0;
        for (const FilterPrimitive& primitive : filter.primitives)
        {
            if (primitive.type == FilterType::DropShadow || primitive.type == FilterType::Offset)
                sum += (std::fabs(double(primitive.dx)) + std::fabs(double(primitive.dy))) * scale + 1;
            if (primitive.type == FilterType::DropShadow || primitive.type == FilterType::GaussianBlur)
                sum += std::min(std::max(double(primitive.stdDeviationX), double(primitive.stdDeviationY)) * scale,
                                500.0) * 3 + 1;
        }
        // NaN parameters reach nothing.
        if (!(sum > 0))
            return 0;
        // Capping comes before the cast, so a huge or infinite sum still converts.
        return int32_t(std::ceil(std::min(sum, 4096.0)));
    }

    void PaintFiltered(graphics::CoverageRasteriser& rasteriser, const Node& node, const PaintContext& nodeContext,
                       const PaintContext& parentContext)
    {
        const Filter& filter = *node.filter;
        graphics::FloatRect bounds;
        OptionalBox box;
        // A shape without bounds has nothing to filter. A group or image without them goes on with
        // no box and is dropped below only if the region is measured in box units.
        if (NodeBounds(node, parentContext.viewportWidth, parentContext.viewportHeight, bounds))
            box = bounds;
        else if (node.kind == NodeKind::Shape)
            return;
        if (filter.filterUnits == kObjectBoundingBox && !HasPositiveBox(box))
            return;
        const graphics::FloatRect region =
            ResolveRegion(filter.filterUnits, filter.x, filter.y, filter.width, filter.height, box, nodeContext);
        if (!(region.width > 0 && region.height > 0))
            return;
        const core::Rect<int> area = nodeContext.ClippedArea();
        double scale = nodeContext.matrix.MaxScale();
        // Primitive lengths are fractions of the box here; the longer side converts them, so 0.1
        // on a box of 200 by 50 counts as 20 units.
        if (filter.primitiveUnits == kObjectBoundingBox)
            scale = box ? std::max(box->width, box->height) * scale : 0;
        const int32_t margin = FilterMargin(filter, scale);
        // Pixels just outside the visible area can be blurred or shifted into it, so the source is
        // painted that much further out: x 0, width 100 and margin 19 become -19 and 138. The sums
        // run in 64 bits and are capped to fit int.
        const core::Rect<int> grown{int(std::max<int64_t>(int64_t(area.x) - margin, -100000000)),
                                    int(std::max<int64_t>(int64_t(area.y) - margin, -100000000)),
                                    int(std::min<int64_t>(int64_t(area.width) + 2 * int64_t(margin), 200000000)),
                                    int(std::min<int64_t>(int64_t(area.height) + 2 * int64_t(margin), 200000000))};
        const core::Rect<int> working = graphics::IntersectRects(
            graphics::EnclosingPixelRect(graphics::TransformedBounds(nodeContext.matrix, region)), grown);
        if (graphics::IsEmptyRect(area) || graphics::IsEmptyRect(working))
            return;
        graphics::LayerImage source(working);
        PaintContext sourceContext = nodeContext;
        sourceContext.target = source.target;
        sourceContext.area = working;
        // Clip and mask apply to the filtered result, so the source is painted whole; a clipped
        // source would have its cut edges blurred.
        sourceContext.mask = nullptr;
        sourceContext.viewportWidth = parentContext.viewportWidth;
        sourceContext.viewportHeight = parentContext.viewportHeight;
        // Opacity 1, because the node's own is applied when the output is composited.
        PaintNodeContents(rasteriser, node, sourceContext, 1);
        graphics::LayerImage output(working);
        graphics::FilterTarget target;
        target.matrix = nodeContext.matrix;
        target.hasBox = box ? 1 : 0;
        if (box)
            target.box = *box;
        target.viewportWidth = parentContext.viewportWidth;
        target.viewportHeight = parentContext.viewportHeight;
        graphics::FilterContext engine(filter, target, region, source.target);
        engine.Run(output.target);
        // Drawing is held to the parent's area, which cuts off the margin again. The node's mask
        // already includes the parent's.
        graphics::CompositeLayer(parentContext.target, parentContext.area, output.target, node.opacity,
                                 nodeContext.mask);
    }
}
