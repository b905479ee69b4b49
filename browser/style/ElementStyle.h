#pragma once

// Computing one element's style from its parent's: inheritance, language,
// every applicable declaration (user-agent and quirks sheets, presentational
// hints, author rules, the style attribute, the theme sheet), the cascade,
// and the computed-value rules that depend on the element or its parent
// (legacy box mapping, top layer, blockification, display: contents on
// replaced elements, the quirks-mode table colour). The element's
// style-dependency flags learn whether the style used font metrics (0x800) or
// the viewport size (0x1000). Only core::OutOfMemory is raised; the
// collector pool and the dependency bookkeeping are restored when it passes.

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::style
{
    class ComputedStyle;
    class StyleResolver;

    inline constexpr uint16_t kUsesFontMetrics = 0x0800;
    inline constexpr uint16_t kUsesViewportSize = 0x1000;

    // parent is null for the root element; rootFontSize is 16 until the root has a style.
    void ComputeElementStyle(StyleResolver& resolver, dom::Element* element, const ComputedStyle* parent,
                             float rootFontSize, ComputedStyle& out);
}
