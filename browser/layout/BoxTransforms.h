#pragma once

// The transforms of layout boxes in document coordinates: which boxes take transforms, a box's
// own flattened transform (with its styled parent's perspective), the product of all transforms
// above it, and whether its back face shows. Pure functions of a laid-out box and its styles;
// nothing fails or throws.

#include "browser/css/Matrix3D.h"
#include "browser/layout/LayoutBox.h"

namespace browser::layout
{
    // Block containers, atomic inlines, tables and their parts, captions and replaced inlines
    // with a style of their own.
    bool IsTransformable(const LayoutBox& box) noexcept;
    // Transformable with a transform list, translate, rotate or scale.
    bool HasOwnTransform(const LayoutBox& box) noexcept;
    Matrix3D BoxTransform(const LayoutBox& box);
    Matrix3D AccumulatedTransform(const LayoutBox& box);
    bool IsBackfaceHidden(const LayoutBox& box);
}
