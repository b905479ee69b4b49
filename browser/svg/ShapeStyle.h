#pragma once

// The SVG render tree's view of a computed style: MakeShapeStyle copies the
// SVG presentation values, colour, display, visibility, opacity, overflow
// and filter reference and sets the length context from the element's font
// size, the root font size and the viewport. Only core::OutOfMemory is
// raised (copying texts and dash arrays).

#include "browser/svg/TreeBuilder.h"

#include "core/Vector.h"

namespace browser::style
{
    class ComputedStyle;

    void MakeShapeStyle(svg::ShapeStyle& out, const ComputedStyle& style, float rootFontSize,
                        core::Vector2<float> viewport);
}
