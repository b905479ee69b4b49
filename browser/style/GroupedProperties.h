#pragma once

// The grouped handlers of declaration application, asked before its list of
// named properties: alignment and grid, aspect-ratio, containment,
// touch-action with the scrollbar properties, isolation with
// background-blend-mode. Each answers whether it recognised the name (even
// when it refused the value, which leaves the style unchanged). Only
// core::OutOfMemory is raised.

#include "browser/css/Token.h"
#include "browser/style/ValueParsers.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;

    bool ApplyAlignmentOrGridProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens,
                                      const FontContext& font);
    bool ApplyAspectRatio(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens);
    bool ApplyContainmentProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens);
    bool ApplyTouchActionOrScrollbar(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens);
    bool ApplyIsolationOrBlendModes(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens);

    // "normal" 0, "size" 1, "inline-size" 2 as the whole range [first, end).
    bool ParseContainerType(const css::TokenVector& tokens, uint64_t first, uint64_t end, uint8_t& type) noexcept;
    // "none" (an empty list) or identifiers that are not reserved words.
    bool ParseContainerNames(const css::TokenVector& tokens, uint64_t first, uint64_t end,
                             core::Array<core::String>& names);
}
