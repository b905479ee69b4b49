#pragma once

// Block flow: which boxes start an independent block formatting context. Pure queries of a box
// and its style; nothing fails or throws.

#include "browser/layout/LayoutBox.h"

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    // The box of the HTML body element whose parent is the root box, when the root's overflow is
    // visible in both axes: the body's overflow then belongs to the viewport.
    bool BodyOverflowPropagates(const LayoutBox& box) noexcept;

    // Inline-block, flex, grid and table displays, cells, captions, flow roots, scroll
    // containers, floats, absolutely positioned boxes, layout or paint containment and size
    // containers; whatever the style, fieldsets, rendered legends and non-anonymous, non-replaced
    // buttons.
    bool EstablishesIndependentFormattingContext(const LayoutBox& box, const style::ComputedStyle* style) noexcept;
}
