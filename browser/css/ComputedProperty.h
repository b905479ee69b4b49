#pragma once

// getComputedStyle's text of one property, named by its CSS name, from an
// element's computed style: custom properties, display, the flow-relative
// names (mapped to physical ones by the style's direction), every longhand
// the computed style declaration answers, and the shorthands rebuilt from
// their computed longhands. Names compare byte for byte (no case folding);
// an unknown name, an unset custom property or a shorthand the longhands
// cannot form gives the empty text. Sizes, insets, margins, paddings, grid
// tracks and transforms use the element's layout box when one is passed.
//
// Only core::OutOfMemory is raised. The enumerated name list is built once,
// safely for concurrent first callers, and lives until the process exits.

#include "core/Array.h"
#include "core/String.h"

namespace browser::layout
{
    class LayoutBox;
}

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::css
{
    // The page's viewport in px: the containing block of positioned elements
    // without a positioned ancestor.
    struct ViewportSize
    {
        float width = 0;
        float height = 0;
    };

    core::String SerializeComputedProperty(const style::ComputedStyle& style, const layout::LayoutBox* box,
                                           core::StringView name, ViewportSize viewport);
    // True for the names whose text depends on layout: the caller then lays
    // the document out and passes the element's box.
    bool NeedsLayoutForComputedValue(core::StringView name) noexcept;
    // The 160 names of a computed style declaration, in their fixed order.
    const core::Array<core::String>& ComputedPropertyList();
}
