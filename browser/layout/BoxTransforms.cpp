/*
 * Answers questions about the transforms of laid-out boxes, computing each matrix afresh from the
 * box and its styles. IsTransformable gates HasOwnTransform, which in turn gates the matrix
 * functions, so the shared helper may read the box's style without a null test. For drawing, each
 * box's matrix is flattened before the ancestors' are multiplied in; the back-face test works on
 * the unflattened one.
 */
#include "browser/layout/BoxTransforms.h"

#include "browser/css/Transform.h"
#include "browser/style/ComputedStyle.h"

namespace browser::layout
{
    namespace
    {
        // M with its perspective from the nearest styled ancestor, not flattened.
        Matrix3D UnflattenedBoxTransform(const LayoutBox& box)
        {
            const style::ComputedStyle& style = *box.style;
            const LayoutRect reference = TransformReferenceBox(box);
            Matrix3D matrix =
                css::ElementTransformMatrix(style, reference.x, reference.y, reference.width, reference.height);
            const LayoutBox* ancestor = box.parent;
            // Anonymous boxes have no perspective of their own, so the search passes through them
            // to the nearest styled box.
            while (ancestor != nullptr && (ancestor->anonymous || ancestor->style == nullptr))
                ancestor = ancestor->parent;
            if (ancestor != nullptr && ancestor->style->perspectiveSet)
            {
                const LayoutRect own = TransformReferenceBox(*ancestor);
                // The perspective stands on the left, so it acts after the box's own transform.
                matrix = Matrix3D::Multiply(
                    css::PerspectiveMatrix(*ancestor->style, own.x, own.y, own.width, own.height), matrix);
            }
            return matrix;
        }
    }

    bool IsTransformable(const LayoutBox& box) noexcept
    {
        if (box.anonymous || box.style == nullptr)
            return false;
        switch (box.kind)
        {
        case BoxKind::BlockContainer:
        case BoxKind::AtomicInline:
        case BoxKind::Table:
        case BoxKind::InlineTable:
        case BoxKind::TableRowGroup:
        case BoxKind::TableRow:
        case BoxKind::TableCell:
        case BoxKind::TableCaption:
            return true;
        case BoxKind::Inline:
            return box.isReplaced != 0;
        default:
            return false;
        }
    }

    bool HasOwnTransform(const LayoutBox& box) noexcept
    {
        if (!IsTransformable(box))
            return false;
        const style::ComputedStyle& style = *box.style;
        return !style.transform.IsEmpty() || !style.translate.none || !style.rotate.none || !style.scale.none;
    }

    Matrix3D BoxTransform(const LayoutBox& box)
    {
        if (!HasOwnTransform(box))
            return Matrix3D::Identity();
        Matrix3D matrix = UnflattenedBoxTransform(box);
        // Flattened: the z row and column of the identity.
        matrix.m[2] = matrix.m[6] = matrix.m[14] = 0;
        matrix.m[8] = matrix.m[9] = matrix.m[11] = 0;
        matrix.m[10] = 1;
        return matrix;
    }

    Matrix3D AccumulatedTransform(const LayoutBox& box)
    {
        Matrix3D product = BoxTransform(box);
        // Walking outwards and multiplying on the left makes the outermost transform act last.
        for (const LayoutBox* ancestor = box.parent; ancestor != nullptr; ancestor = ancestor->parent)
            if (HasOwnTransform(*ancestor))
                product = Matrix3D::Multiply(BoxTransform(*ancestor), product);
        return product;
    }

    bool IsBackfaceHidden(const LayoutBox& box)
    {
        if (!HasOwnTransform(box) || box.style->backfaceVisibility != 1)
            return false;
        Matrix3D inverse;
        // Needs the unflattened matrix, since flattening sets m[10] to 1 and loses the turn. A
        // half turn about the y axis leaves m[10] at -1 in the inverse, so the back shows; a
        // matrix without an inverse counts as not hidden.
        if (!Matrix3D::Invert(UnflattenedBoxTransform(box), inverse))
            return false;
        return inverse.m[10] < 0;
    }
}
