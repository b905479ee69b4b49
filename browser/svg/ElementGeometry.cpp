/*
 * Answers two geometric questions about a built picture tree: the bounds of one element, and the
 * elements under a point. Both walks start at the children of the picture's root and carry a Frame
 * downwards, which holds the accumulated matrix and the viewport size that percentages resolve
 * against. At each node NodeMatrix adds the node's own transform, and for groups ChildFrame then
 * derives the frame handed to the children. The bounds walk carries boxes outwards through these
 * matrices, while the hit walk brings the point inwards through their inverses. Nothing is kept
 * between calls; results leave through the out parameters.
 */
#include "browser/svg/ElementGeometry.h"

#include "browser/graphics/PaintTarget.h"
#include "browser/graphics/Stroker.h"
#include "browser/svg/Painting.h"

#include <algorithm>

namespace browser::svg
{
    namespace
    {
        // The pointer-events codes as the style stores them.
        enum PointerEvents : uint8_t
        {
            PointerAuto = 0,
            PointerNone = 1,
            PointerVisiblePainted = 2,
            PointerVisibleFill = 3,
            PointerVisibleStroke = 4,
            PointerVisible = 5,
            PointerPainted = 6,
            PointerFill = 7,
            PointerStroke = 8,
            PointerAll = 9,
            // Has no case in PointerParts, so it falls to the default and enables both parts;
            // ShapeTakesPoint then tests the box in place of the outline.
            PointerBoundingBox = 10,
        };

        constexpr uint8_t kEvenOddRule = 1;
        // Flattening tolerance in viewport units, as fine as painting's device tolerance at scale 1.
        constexpr double kHitTolerance = 0.2;

        Matrix2D ToMatrix(const AffineMatrix& m) noexcept { return Matrix2D{m.a, m.b, m.c, m.d, m.e, m.f}; }

        // The space and percentage bases of one level of the walk.
        struct Frame
        {
            // Maps this level's coordinates to the outer viewport's units.
            Matrix2D matrix;
            // Measured in this level's own units, so a view box replaces the size as well as the
            // matrix.
            float viewportWidth = 0;
            float viewportHeight = 0;
        };

        Frame RootFrame(const Picture& picture, float viewportWidth, float viewportHeight) noexcept
        {
            Frame root{Matrix2D{}, viewportWidth, viewportHeight};
            if (picture.hasViewBox)
            {
                // With a 100 by 100 view box in a 200 by 200 viewport the matrix scales by 2 and
                // the bases become 100, so a length of 50% is 50 user units and covers 100
                // viewport units.
                root.matrix = ToMatrix(
                    ViewBoxTransform(picture.viewBox, picture.aspect, Rect{0, 0, viewportWidth, viewportHeight}));
                root.viewportWidth = picture.viewBox.width;
                root.viewportHeight = picture.viewBox.height;
            }
            return root;
        }

        // The node's own space: its transform and, for a use element's group, its x and y offset.
        Matrix2D NodeMatrix(const Node& node, const Frame& parent) noexcept
        {
            // The parent stands on the left, so a point passes through the node's transform first
            // and the parent's matrix second.
            Matrix2D matrix = graphics::MultiplyMatrices(parent.matrix, node.transform);
            if (node.kind != NodeKind::Group)
                return matrix;
            const Group& group = static_cast<const Group&>(node);
            if (group.offsetX.value == 0 && group.offsetY.value == 0)
                return matrix;
            const LengthBases bases = PaintLengthBases(parent.viewportWidth, parent.viewportHeight);
            // The offset is multiplied in last and so applies inside the node's transform: with a
            // scale of 2, an x of 10 moves the content by 20 of the parent's units.
            return graphics::MultiplyMatrices(
                matrix, Matrix2D{1, 0, 0, 1, ResolveLength(group.offsetX, 0, bases), ResolveLength(group.offsetY, 1, bases)});
        }

        // The frame of a group's children, through its nested viewport; false when the viewport
        // is empty. viewport receives the viewport rectangle in the group's space.
        bool ChildFrame(const Group& group, const Matrix2D& matrix, const Frame& parent, Frame& out, Rect& viewport,
                        bool& clips) noexcept
        {
            // A group without a viewport passes its parent's percentage bases on unchanged. In
            // that case viewport is not written, so callers may read it only when clips is true.
            out = Frame{matrix, parent.viewportWidth, parent.viewportHeight};
            clips = false;
            if (!group.hasViewport)
                return true;
            const LengthBases bases = PaintLengthBases(parent.viewportWidth, parent.viewportHeight);
            viewport = Rect{ResolveLength(group.viewportX, 0, bases), ResolveLength(group.viewportY, 1, bases),
                            ResolveLength(group.viewportWidth, 0, bases), ResolveLength(group.viewportHeight, 1, bases)};
            // Written as a negated test so that NaN sizes count as empty too. Both walks then skip
            // the whole subtree.
            if (!(viewport.width > 0 && viewport.height > 0))
                return false;
            clips = group.clipToViewport != 0;
            if (group.hasViewBox)
            {
                // The viewport's x and y need no separate translation here, because the whole
                // rectangle goes into ViewBoxTransform.
                out.matrix = graphics::MultiplyMatrices(matrix, ToMatrix(ViewBoxTransform(group.viewBox, group.aspect, viewport)));
                out.viewportWidth = group.viewBox.width;
                out.viewportHeight = group.viewBox.height;
            }
            else
            {
                // Without a view box the content keeps its scale and only its origin moves to the
                // viewport's corner.
                out.matrix = graphics::MultiplyMatrices(matrix, Matrix2D{1, 0, 0, 1, viewport.x, viewport.y});
                out.viewportWidth = viewport.width;
                out.viewportHeight = viewport.height;
            }
            return true;
        }

        // Unites the boxes of the nodes that belong to element into total; any tells whether total
        // holds a box yet, so it must start as false.
        void BoundsWalk(const Node& node, const Frame& parent, const dom::Element* element, bool userSpace,
                        graphics::FloatRect& total, bool& any)
        {
            const Matrix2D matrix = NodeMatrix(node, parent);
            if (node.element == element)
            {
                // An element stands for one node; what lies under it is its own content.
                graphics::FloatRect box;
                // The node's own lengths resolve against the parent's viewport, not against one
                // the node opens itself. The box comes back in the node's space, and matrix is
                // applied only when viewport units are wanted.
                if (NodeBounds(node, parent.viewportWidth, parent.viewportHeight, box))
                    UniteBounds(total, any, userSpace ? box : graphics::TransformedBounds(matrix, box));
                return;
            }
            if (node.kind != NodeKind::Group)
                return;
            const Group& group = static_cast<const Group&>(node);
            Frame inner;
            Rect viewport;
            // Received only because ChildFrame reports it; this walk does not cut boxes to a
            // clipping viewport.
            bool clips = false;
            if (!ChildFrame(group, matrix, parent, inner, viewport, clips))
                return;
            for (const Node* child : group.children)
                BoundsWalk(*child, inner, element, userSpace, total, any);
        }

        // The point in the node's user space (false for a singular transform).
        bool ToUserSpace(const Matrix2D& matrix, float x, float y, float& ux, float& uy) noexcept
        {
            Matrix2D inverse;
            // A scale of 0, for instance, flattens the node to a line or a point and has no
            // inverse, so such a node can't be hit.
            if (!matrix.Invert(inverse))
                return false;
            ux = float(inverse.MapX(x, y));
            uy = float(inverse.MapY(x, y));
            return true;
        }

        // All four edges are inclusive, so a point on the border shared by two rectangles lies in
        // both.
        bool InRect(float x, float y, float left, float top, float width, float height) noexcept
        {
            return x >= left && y >= top && x <= left + width && y <= top + height;
        }

        // Which parts of a shape the pointer-events code lets take the pointer.
        void PointerParts(uint8_t code, bool visible, bool fillPainted, bool strokePainted, bool& fill, bool& stroke) noexcept
        {
            // Both are cleared first because several cases set only one of them.
            fill = false;
            stroke = false;
            switch (code)
            {
            case PointerNone:
                return;
            case PointerAuto:
            case PointerVisiblePainted:
                fill = visible && fillPainted;
                stroke = visible && strokePainted;
                return;
            case PointerVisibleFill:
                fill = visible;
                return;
            case PointerVisibleStroke:
                stroke = visible;
                return;
            case PointerVisible:
                fill = stroke = visible;
                return;
            // Visibility is ignored from here on: a hidden shape with a painted fill takes the
            // pointer under PointerPainted but not under PointerVisiblePainted.
            case PointerPainted:
                fill = fillPainted;
                stroke = strokePainted;
                return;
            case PointerFill:
                fill = true;
                return;
            case PointerStroke:
                stroke = true;
                return;
            default:
                // Reached by PointerAll, PointerBoundingBox and any code not listed above.
                fill = stroke = true;
                return;
            }
        }

        // Tests the point in the shape's user space, so the path and the stroke width need no
        // transform. The cheap refusals come first, and the path is built only when some part can
        // take the pointer.
        bool ShapeTakesPoint(const Shape& shape, const Matrix2D& matrix, const Frame& parent, float x, float y)
        {
            bool fill = false;
            bool stroke = false;
            PointerParts(shape.pointerEvents, shape.visible != 0, shape.fill.kind != 0, shape.stroke.kind != 0, fill, stroke);
            if (!fill && !stroke)
                return false;
            float ux = 0, uy = 0;
            if (!ToUserSpace(matrix, x, y, ux, uy))
                return false;
            graphics::PathBuilder geometry;
            if (!shape.BuildPath(parent.viewportWidth, parent.viewportHeight, geometry))
                return false;
            if (shape.pointerEvents == PointerBoundingBox)
            {
                // This box comes from the path alone, so the stroke's width does not enlarge it.
                graphics::FloatRect box;
                return geometry.Bounds(box) && InRect(ux, uy, box.x, box.y, box.width, box.height);
            }
            const double scale = matrix.MaxScale();
            // Guards the division below.
            if (!(scale > 0))
                return false;
            // The path is flattened in user space, so the tolerance is scaled back: at a scale of
            // 4 it is 0.05 user units, which is again 0.2 in the viewport.
            const float tolerance = float(kHitTolerance / scale);
            graphics::FlatPath flat;
            geometry.Flatten(Matrix2D{}, tolerance, flat);
            // The fill is tried first, which spares building a stroke outline when it already
            // answers.
            if (fill && flat.Contains(ux, uy, shape.fillRule == kEvenOddRule))
                return true;
            if (!stroke)
                return false;
            // Carries the viewport size to ShapeStrokeStyle, so that stroke lengths can resolve
            // against the same bases as the path.
            PaintContext context;
            context.viewportWidth = parent.viewportWidth;
            context.viewportHeight = parent.viewportHeight;
            const graphics::StrokeStyle style = ShapeStrokeStyle(shape, context);
            if (!(style.width > 0))
                return false;
            graphics::FlatPath outline;
            graphics::Stroker().Stroke(flat, style, tolerance, outline);
            // The shape's fill rule does not apply to the outline; under even-odd, places where
            // the stroke overlaps itself would become holes.
            return outline.Contains(ux, uy, false);
        }

        bool ImageTakesPoint(const ImageNode& image, const Matrix2D& matrix, const Frame& parent, float x, float y)
        {
            bool fill = false;
            bool stroke = false;
            // A picture counts as a painted fill.
            PointerParts(image.pointerEvents, image.visible != 0, image.picture != nullptr, false, fill, stroke);
            // An image has no stroke, so the codes that allow only the stroke never hit it.
            if (!fill)
                return false;
            float ux = 0, uy = 0;
            if (!ToUserSpace(matrix, x, y, ux, uy))
                return false;
            const Rect placement = image.Placement(parent.viewportWidth, parent.viewportHeight);
            // The size check is needed because InRect includes its edges and would accept a point
            // lying exactly on an empty placement.
            return placement.width > 0 && placement.height > 0 &&
                   InRect(ux, uy, placement.x, placement.y, placement.width, placement.height);
        }

        // Every element builds one node, and the nodes of a use element's instance, which all
        // answer as the use element, lie together in the walk: comparing with the last one keeps
        // each element once without a quadratic search.
        void Append(core::Array<const dom::Element*>& out, const dom::Element* element)
        {
            // A null element means that neither the node nor any group above it in the walk has
            // one, so there is nothing to report.
            if (element == nullptr || (!out.IsEmpty() && out[out.Count() - 1] == element))
                return;
            out.PushBack(element);
        }

        // Children from the last painted (the topmost) to the first; owner is the element that
        // nodes without one of their own answer as.
        void HitWalk(const Node& node, const Frame& parent, const dom::Element* owner, float x, float y,
                     core::Array<const dom::Element*>& out)
        {
            // Nodes below inherit this owner until one brings its own element.
            if (node.element != nullptr)
                owner = node.element;
            const Matrix2D matrix = NodeMatrix(node, parent);
            switch (node.kind)
            {
            case NodeKind::Shape:
                if (ShapeTakesPoint(static_cast<const Shape&>(node), matrix, parent, x, y))
                    Append(out, owner);
                return;
            case NodeKind::Image:
                if (ImageTakesPoint(static_cast<const ImageNode&>(node), matrix, parent, x, y))
                    Append(out, owner);
                return;
            case NodeKind::Group:
                // A group takes no point itself; it is reported only through descendants that
                // answer as its element.
                break;
            }
            const Group& group = static_cast<const Group&>(node);
            Frame inner;
            Rect viewport;
            bool clips = false;
            if (!ChildFrame(group, matrix, parent, inner, viewport, clips))
                return;
            if (clips)
            {
                // The viewport rectangle lies in the group's space, so the point goes through
                // matrix and not through inner.matrix, which already includes the view box.
                float ux = 0, uy = 0;
                if (!ToUserSpace(matrix, x, y, ux, uy) ||
                    !InRect(ux, uy, viewport.x, viewport.y, viewport.width, viewport.height))
                    return;
            }
            // The test reads the unsigned index before lowering it: three children are visited as
            // 2, 1, 0, and an empty list is skipped without wrapping around.
            for (uint64_t i = group.children.Count(); i-- > 0;)
                HitWalk(*group.children[i], inner, owner, x, y, out);
        }
    }

    namespace
    {
        bool WalkForBounds(const Picture& picture, const dom::Element* element, float viewportWidth,
                           float viewportHeight, bool userSpace, graphics::FloatRect& out)
        {
            // Nodes without an element hold null, so a null argument would match them.
            if (element == nullptr)
                return false;
            const Frame root = RootFrame(picture, viewportWidth, viewportHeight);
            bool any = false;
            graphics::FloatRect total;
            for (const Node* child : picture.root.children)
                BoundsWalk(*child, root, element, userSpace, total, any);
            // When nothing matched, out keeps the caller's value.
            if (any)
                out = total;
            return any;
        }
    }

    // Gives the box in viewport units, with every transform down to the element applied. Returns
    // false when the element has no node with bounds in the picture.
    bool ElementBounds(const Picture& picture, const dom::Element* element, float viewportWidth,
                       float viewportHeight, graphics::FloatRect& out)
    {
        return WalkForBounds(picture, element, viewportWidth, viewportHeight, false, out);
    }

    // Gives the box in the element's own space, before its own transform and those of its
    // ancestors.
    bool ElementUserSpaceBounds(const Picture& picture, const dom::Element* element, float viewportWidth,
                                float viewportHeight, graphics::FloatRect& out)
    {
        return WalkForBounds(picture, element, viewportWidth, viewportHeight, true, out);
    }

    // Adds the elements under the point to out, topmost first, without clearing what out already
    // holds.
    void ElementsAtPoint(const Picture& picture, float viewportWidth, float viewportHeight, float x, float y,
                         core::Array<const dom::Element*>& out)
    {
        // Refuses empty and NaN sizes before a root matrix is built from them.
        if (!(viewportWidth > 0 && viewportHeight > 0))
            return;
        const Frame root = RootFrame(picture, viewportWidth, viewportHeight);
        for (uint64_t i = picture.root.children.Count(); i-- > 0;)
            HitWalk(*picture.root.children[i], root, nullptr, x, y, out);
    }
}
