#pragma once

// browser::style::InheritedStyle: the start of an element's style before its
// declarations are applied: every initial value, then the parent's values of
// the inherited properties, the document mode and the language. Custom
// properties share the parent's chain and registry; the non-inheriting
// registered values stay behind. Copying raises core::OutOfMemory only.

namespace browser::style
{
    class ComputedStyle;
    class ComputedStyleRef;

    // The style of initial values, made once and never changed (safe to read from any thread).
    const ComputedStyle& InitialComputedStyle() noexcept;

    // Without a parent the style is the initial-value style.
    void InheritedStyle(ComputedStyle& style, const ComputedStyle* parent);
    // The same into a styled node's holder: a record of its own, never one it shares.
    void InheritedStyle(ComputedStyleRef& style, const ComputedStyle* parent);
}
