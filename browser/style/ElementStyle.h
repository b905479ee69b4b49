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

#include "browser/style/Cascade.h"
#include "browser/style/StyleResolver.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::style
{

    inline constexpr uint16_t kUsesFontMetrics = 0x0800;
    inline constexpr uint16_t kUsesViewportSize = 0x1000;

    // One element or pseudo-element computation: takes the collector of the current nesting
    // level and, when it ends (also by an exception), releases it and records on the element
    // whether font metrics or the viewport size were used (unless the resolver keeps flags).
    class StyleDependencyScope
    {
    public:
        StyleDependencyScope(StyleResolver& resolver, dom::Element* element);
        ~StyleDependencyScope();
        StyleDependencyScope(const StyleDependencyScope&) = delete;
        StyleDependencyScope& operator=(const StyleDependencyScope&) = delete;

        MatchCollector& Collector() noexcept { return m_collector; }
        // The thread's unit-use counts as they stand now.
        const css::UnitUses& Uses() const noexcept { return m_uses; }

    private:
        StyleResolver& m_resolver;
        dom::Element* m_element;
        css::UnitUses& m_uses;
        css::UnitUses m_usesBefore;
        MatchCollector& m_collector;
    };

    // The document restyle's use of the resolver's styles by matched declarations. Given the
    // parent's record, the computation looks its collected declarations up: on a hit it stops
    // before the cascade (out is left as it was) and names the style; otherwise it says whether
    // the style it made may be remembered under the key, with the declarations it collected.
    struct MatchedStyleProbe
    {
        const ComputedStyleRef* parent = nullptr;
        uint8_t extra = 0;
        const ComputedStyleRef* found = nullptr;
        bool cacheable = false;
        StyleResolver::MatchedStyleKey key;
        core::Array<MatchedDeclaration> declarations;
    };

    // The key hash of a computation's collected declarations under a parent record (and the
    // probe's extra byte), as the resolver's styles by matched declarations are filed.
    uint64_t MatchedDeclarationsHash(const ComputedStyle* parent, uint8_t extra, const MatchCollector& collector) noexcept;

    // parent is null for the root element; rootFontSize is 16 until the root has a style.
    void ComputeElementStyle(StyleResolver& resolver, dom::Element* element, const ComputedStyle* parent,
                             float rootFontSize, ComputedStyle& out, MatchedStyleProbe* probe = nullptr);
}
