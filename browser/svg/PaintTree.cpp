/*
 * Walks the render tree from the root and paints each node over what came before, and measures
 * nodes and images with the same placement rules. PaintNode is the centre: it derives a context
 * from the parent's, adds clip and mask, then hands over to the filter, paints directly or goes
 * through an opacity layer. Groups lead back to it through PaintNodeContents and PaintChildren,
 * switching to a new coordinate system at a nested viewport. Contexts are passed down as copies,
 * so a node's matrix, clip and viewport do not leak to its siblings, and the masks they point at
 * live on the stack of the call that built them.
 */
#include "browser/svg/Painting.h"

#include "vyr/graphics/Image.h"

#include <algorithm>

namespace browser::svg
{
    namespace
    {
        Matrix2D AffineToMatrix(const AffineMatrix& m) noexcept { return Matrix2D{m.a, m.b, m.c, m.d, m.e, m.f}; }

        Matrix2D TranslationMatrix(double x, double y) noexcept { return Matrix2D{1, 0, 0, 1, x, y}; }

        // Only the numbers are tested, since a zero offset is zero in whatever unit.
        bool HasGroupOffset(const Group& group) noexcept
        {
            return group.offsetX.value != 0 || group.offsetY.value != 0;
        }

        // The translation a use element's group puts under its children.
        Matrix2D GroupOffsetMatrix(const Group& group, float viewportWidth, float viewportHeight) noexcept
        {
            // Percentages refer to the viewport around the group, not to one the group may open
            // itself.
            const LengthBases bases = PaintLengthBases(viewportWidth, viewportHeight);
            return TranslationMatrix(ResolveLength(group.offsetX, 0, bases), ResolveLength(group.offsetY, 1, bases));
        }

        // A group's children, through its nested viewport when it has one.
        void PaintGroupContents(graphics::CoverageRasteriser& rasteriser, const Group& group,
                                const PaintContext& context)
        {
            if (!group.hasViewport)
            {
                PaintChildren(rasteriser, group, context);
                return;
            }
            const LengthBases bases = PaintLengthBases(context.viewportWidth, context.viewportHeight);
            // The rectangle is resolved in the outer viewport and lies in the group's own user
            // space, before any viewBox applies.
            const Rect viewport{ResolveLength(group.viewportX, 0, bases), ResolveLength(group.viewportY, 1, bases),
                                ResolveLength(group.viewportWidth, 0, bases),
                                ResolveLength(group.viewportHeight, 1, bases)};
            if (!(viewport.width > 0 && viewport.height > 0))
                return;
            PaintContext inner = context;
            // inner.mask may point at this, so it has to outlive the PaintChildren call at the
            // end.
            graphics::CoverageMask clip;
            // Clipping comes before the matrix changes, because the viewport rectangle is given in
            // the outer coordinates.
            if (group.clipToViewport &&
                !ClipToRect(rasteriser, {viewport.x, viewport.y, viewport.width, viewport.height}, inner, clip))
                return;
            if (group.hasViewBox)
            {
                inner.matrix = graphics::MultiplyMatrices(
                    inner.matrix, AffineToMatrix(ViewBoxTransform(group.viewBox, group.aspect, viewport)));
                // Below a viewBox percentages count in its units: with a viewBox 200 wide, 50% is
                // 100 units however wide the viewport is.
                inner.viewportWidth = group.viewBox.width;
                inner.viewportHeight = group.viewBox.height;
            }
            else
            {
                // Without a viewBox only the origin moves; the scale stays that of the
                // surroundings.
                inner.matrix = graphics::MultiplyMatrices(inner.matrix, TranslationMatrix(viewport.x, viewport.y));
                inner.viewportWidth = viewport.width;
                inner.viewportHeight = viewport.height;
            }
            PaintChildren(rasteriser, group, inner);
        }
    }

    // The any flag, not an empty size, marks the first box, so boxes of size zero count too: 0, 0,
    // 10, 10 joined with the point 20, 5 gives 0, 0, 20, 10.
    void UniteBounds(graphics::FloatRect& total, bool& any, const graphics::FloatRect& box) noexcept
    {
        if (!any)
        {
            total = box;
            any = true;
            return;
        }
        // Both far edges have to be read before x and y change, as they are computed from them.
        const float right = std::max(total.x + total.width, box.x + box.width);
        const float bottom = std::max(total.y + total.height, box.y + box.height);
        total.x = std::min(total.x, box.x);
        total.y = std::min(total.y, box.y);
        total.width = right - total.x;
        total.height = bottom - total.y;
    }

    void PaintTree(const Picture& picture, const graphics::PixelTarget& target, core::Rect<int> area,
                   const Matrix2D& matrix, float viewportWidth, float viewportHeight)
    {
        PaintContext root;
        root.target = target;
        // Keeps the caller's area within the target's pixels.
        root.area = graphics::IntersectRects(area, target.Rect());
        root.matrix = matrix;
        root.viewportWidth = viewportWidth;
        root.viewportHeight = viewportHeight;
        if (graphics::IsEmptyRect(root.area) || !(viewportWidth > 0 && viewportHeight > 0))
            return;
        graphics::CoverageRasteriser rasteriser;
        // Painted as an ordinary rectangle while the matrix and viewport are still the caller's,
        // so it fills the whole viewport; after the viewBox step it would be scaled with the
        // drawing. A background with alpha 0 is skipped.
        if (picture.background[3] != 0)
        {
            Shape background;
            background.shapeKind = ShapeKind::Rect;
            background.geometry[2] = Length{viewportWidth, LengthUnit::None};
            background.geometry[3] = Length{viewportHeight, LengthUnit::None};
            background.fill.kind = 1;
            std::copy(picture.background, picture.background + 4, background.fill.colour);
            PaintNode(rasteriser, background, root);
        }
        if (picture.hasViewBox)
        {
            // Percentages and coordinates of the tree now count in viewBox units, fitted into the
            // viewport by the picture's aspect setting.
            root.matrix = graphics::MultiplyMatrices(
                matrix, AffineToMatrix(ViewBoxTransform(picture.viewBox, picture.aspect,
                                                        Rect{0, 0, viewportWidth, viewportHeight})));
            root.viewportWidth = picture.viewBox.width;
            root.viewportHeight = picture.viewBox.height;
        }
        // The root group stands for the outermost svg element, whose viewport is this one.
        PaintChildren(rasteriser, picture.root, root);
    }

    void PaintChildren(graphics::CoverageRasteriser& rasteriser, const Group& group, const PaintContext& context)
    {
        // Array order is paint order: a later child covers an earlier one.
        for (const Node* child : group.children)
            PaintNode(rasteriser, *child, context);
    }

    void PaintNodeContents(graphics::CoverageRasteriser& rasteriser, const Node& node, const PaintContext& context,
                           float opacity)
    {
        switch (node.kind)
        {
        case NodeKind::Shape:
            PaintShape(rasteriser, static_cast<const Shape&>(node), context, opacity);
            return;
        case NodeKind::Image:
            PaintImageNode(rasteriser, static_cast<const ImageNode&>(node), context, opacity);
            return;
        case NodeKind::Group:
            // No opacity is handed on, as a group below full opacity or with a filter has been
            // given a layer and arrives here with 1.
            PaintGroupContents(rasteriser, static_cast<const Group&>(node), context);
            return;
        }
    }

    // The order is fixed: transform, clip path, mask, then filter or opacity layer. Both mask
    // builders take the context as it stands, so each result already contains the masks before it.
    void PaintNode(graphics::CoverageRasteriser& rasteriser, const Node& node, const PaintContext& parent)
    {
        // The negated test also drops a NaN opacity.
        if (!(node.opacity > 0))
            return;
        PaintContext context = parent;
        context.matrix = graphics::MultiplyMatrices(parent.matrix, node.transform);
        // The offset is multiplied in on the right, so the node's transform acts on it: an offset
        // of 10 under a scale of 2 moves the children by 20 in the parent's space.
        if (node.kind == NodeKind::Group && HasGroupOffset(static_cast<const Group&>(node)))
            context.matrix = graphics::MultiplyMatrices(
                context.matrix,
                GroupOffsetMatrix(static_cast<const Group&>(node), parent.viewportWidth, parent.viewportHeight));

        OptionalBox box;
        bool boxDone = false;
        // Measuring a group can walk its whole subtree, so it happens only when a clip or mask
        // asks, and once. boxDone is kept apart from box so that finding no bounds is remembered
        // too.
        const auto nodeBox = [&]() -> const OptionalBox& {
            if (!boxDone)
            {
                graphics::FloatRect bounds;
                if (NodeBounds(node, parent.viewportWidth, parent.viewportHeight, bounds))
                    box = bounds;
                boxDone = true;
            }
            return box;
        };
        // Declared outside the if because context.mask keeps pointing at it until the node is
        // painted; the same holds for maskMask.
        graphics::CoverageMask clipMask;
        if (node.clipPath)
        {
            // False means the clip leaves nothing visible, so the node is dropped, not painted
            // unclipped.
            if (!BuildClipPath(rasteriser, *node.clipPath, nodeBox(), context.matrix, context, clipMask))
                return;
            context.mask = &clipMask;
        }
        graphics::CoverageMask maskMask;
        if (node.mask)
        {
            if (!BuildMask(rasteriser, *node.mask, nodeBox(), context.matrix, context, maskMask))
                return;
            // Replacing the pointer loses nothing: BuildMask was given the clip mask in the
            // context and has worked it in.
            context.mask = &maskMask;
        }
        if (node.filter)
        {
            // Opacity and mask are handled in there, so the layer code below must not run as well.
            PaintFiltered(rasteriser, node, context, parent);
            return;
        }
        bool needsLayer = false;
        // A layer is needed where overlapping parts would each be faded: at opacity 0.5 a stroke
        // over its fill would cover 0.75 of what lies behind. A shape with only a fill or only a
        // stroke, or an image, takes the opacity directly.
        if (node.opacity < 1 || node.mask)
        {
            if (node.kind == NodeKind::Group)
                needsLayer = true;
            else if (node.kind == NodeKind::Shape)
            {
                const Shape& shape = static_cast<const Shape&>(node);
                needsLayer = shape.fill.kind != 0 && shape.stroke.kind != 0;
            }
        }
        if (!needsLayer)
        {
            PaintNodeContents(rasteriser, node, context, node.opacity);
            return;
        }
        // The layer covers only pixels that can still show, which bounds its memory.
        const core::Rect<int> rect = context.ClippedArea();
        if (graphics::IsEmptyRect(rect))
            return;
        graphics::LayerImage layer(rect);
        PaintContext layerContext = context;
        layerContext.target = layer.target;
        layerContext.area = rect;
        // The mask is applied once, on compositing; left in place here it would thin soft edges
        // twice.
        layerContext.mask = nullptr;
        layerContext.viewportWidth = parent.viewportWidth;
        layerContext.viewportHeight = parent.viewportHeight;
        PaintNodeContents(rasteriser, node, layerContext, 1);
        // Composites into the parent's target, with the mask built for this node and the opacity
        // that was withheld above.
        graphics::CompositeLayer(parent.target, parent.area, layer.target, node.opacity, context.mask);
    }

    // The viewport is the one the node sits in, as percentages in its geometry depend on it. False
    // means there is nothing to measure, which differs from a box of size zero.
    bool NodeBounds(const Node& node, float viewportWidth, float viewportHeight, graphics::FloatRect& out)
    {
        switch (node.kind)
        {
        case NodeKind::Shape:
        {
            graphics::PathBuilder geometry;
            return static_cast<const Shape&>(node).BuildPath(viewportWidth, viewportHeight, geometry) &&
                   geometry.Bounds(out);
        }
        case NodeKind::Image:
        {
            const Rect placement = static_cast<const ImageNode&>(node).Placement(viewportWidth, viewportHeight);
            if (!(placement.width > 0 && placement.height > 0))
                return false;
            out = {placement.x, placement.y, placement.width, placement.height};
            return true;
        }
        case NodeKind::Group:
            break;
        }
        const Group& group = static_cast<const Group&>(node);
        // Such a group answers with its viewport rectangle, and its children are not visited.
        if (group.hasViewport)
        {
            const LengthBases bases = PaintLengthBases(viewportWidth, viewportHeight);
            out = {ResolveLength(group.viewportX, 0, bases), ResolveLength(group.viewportY, 1, bases),
                   ResolveLength(group.viewportWidth, 0, bases), ResolveLength(group.viewportHeight, 1, bases)};
            return true;
        }
        bool any = false;
        graphics::FloatRect total;
        for (const Node* child : group.children)
        {
            graphics::FloatRect childBox;
            // A child without bounds is passed over, so it cannot drag the union towards the
            // origin.
            if (!NodeBounds(*child, viewportWidth, viewportHeight, childBox))
                continue;
            // childBox is in the child's own space and has to be brought into this group's.
            // Transform and offset combine in the same order as in PaintNode; the two must stay in
            // step or boxes and painting drift apart.
            Matrix2D matrix = child->transform;
            if (child->kind == NodeKind::Group && HasGroupOffset(static_cast<const Group&>(*child)))
                matrix = graphics::MultiplyMatrices(
                    matrix, GroupOffsetMatrix(static_cast<const Group&>(*child), viewportWidth, viewportHeight));
            UniteBounds(total, any, graphics::TransformedBounds(matrix, childBox));
        }
        // out is left alone when no child had bounds.
        if (any)
            out = total;
        return any;
    }

    // With both sizes automatic the picture's pixel size is used; without a picture an automatic
    // size is 0, which callers treat as nothing to paint.
    Rect ImageNode::Placement(float viewportWidth, float viewportHeight) const noexcept
    {
        const LengthBases bases = PaintLengthBases(viewportWidth, viewportHeight);
        const float pictureWidth = picture ? float(picture->Width()) : 0;
        const float pictureHeight = picture ? float(picture->Height()) : 0;
        Rect r{ResolveLength(x, 0, bases), ResolveLength(y, 1, bases), 0, 0};
        r.width = widthAuto ? pictureWidth : ResolveLength(width, 0, bases);
        r.height = heightAuto ? pictureHeight : ResolveLength(height, 1, bases);
        // One given side sets the other by the picture's proportions: for a picture of 200 by 100,
        // height 50 gives width 100, and below, width 50 gives height 25. The tests on the
        // picture's size prevent a division by zero.
        if (widthAuto && !heightAuto && pictureHeight > 0)
            r.width = r.height * pictureWidth / pictureHeight;
        if (heightAuto && !widthAuto && pictureWidth > 0)
            r.height = r.width * pictureHeight / pictureWidth;
        return r;
    }

    void PaintImageNode(graphics::CoverageRasteriser& rasteriser, const ImageNode& image, const PaintContext& context,
                        float opacity)
    {
        if (!image.picture || !image.visible)
            return;
        const Rect placement = image.Placement(context.viewportWidth, context.viewportHeight);
        if (!(placement.width > 0 && placement.height > 0))
            return;
        PaintContext clipped = context;
        graphics::CoverageMask clip;
        // The aspect setting can make the fitted picture larger than its placement, so the
        // overhang is cut off here.
        if (!ClipToRect(rasteriser, {placement.x, placement.y, placement.width, placement.height}, clipped, clip))
            return;
        const float w = float(image.picture->Width()), h = float(image.picture->Height());
        // Takes picture pixels to the placement and on to device pixels.
        const Matrix2D matrix = graphics::MultiplyMatrices(
            clipped.matrix, AffineToMatrix(ViewBoxTransform(Rect{0, 0, w, h}, image.aspect, placement)));
        graphics::ResolvedPaint paint;
        paint.kind = 3;
        paint.picture = image.picture;
        // Filling goes from a device pixel back to the picture, so it needs the inverse; a
        // singular matrix has none and the image is not painted.
        if (!matrix.Invert(paint.inversePicture))
            return;
        // The outline is that of the picture, not of the placement, so bands left free by the
        // aspect setting stay unpainted.
        graphics::PathBuilder outline;
        outline.MoveTo({0, 0});
        outline.LineTo({w, 0});
        outline.LineTo({w, h});
        outline.LineTo({0, h});
        outline.Close();
        graphics::FlatPath flat;
        outline.Flatten(matrix, 0.2f, flat);
        graphics::FloatRect bounds;
        bool any = false;
        // Each point goes in as a box of size zero, which UniteBounds accepts.
        for (uint64_t i = 0; i < flat.polylines.Count(); ++i)
            for (const graphics::FloatPoint& p : flat.polylines[i].points)
                UniteBounds(bounds, any, {p.x, p.y, 0, 0});
        if (!any)
            return;
        const core::Rect<int> pixels =
            graphics::IntersectRects(graphics::EnclosingPixelRect(bounds), clipped.ClippedArea());
        if (graphics::IsEmptyRect(pixels))
            return;
        rasteriser.Reset(pixels);
        rasteriser.AddPath(flat);
        // clipped.mask is the context's own mask, or the one ClipToRect built from it when the
        // placement's edges fall between pixels.
        graphics::FillWithPaint(clipped.target, clipped.area, rasteriser, false, paint, opacity, clipped.mask);
    }
}
