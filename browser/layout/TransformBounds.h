#pragma once

// browser::layout::TransformRectBounds: the axis-aligned bounds of a
// rectangle's corners mapped through a 4x4 matrix with the perspective
// divide. The identity gives the rectangle back bit for bit; a corner behind
// the viewer (w not above 1e-12) or a non-finite mapped corner gives the
// rectangle back unchanged. Nothing throws.

#include "browser/css/Matrix3D.h"
#include "browser/layout/LayoutBox.h"

namespace browser::layout
{
    LayoutRect TransformRectBounds(const LayoutRect& rect, const Matrix3D& matrix) noexcept;
}
