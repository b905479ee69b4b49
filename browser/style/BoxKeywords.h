#pragma once

// The style builder's parsers for keyword-valued box properties: display,
// overflow, flex-direction, flex-wrap, flex-flow, flex-basis, object-fit and
// mix-blend-mode, and the property rules that store them.
//
// Same conventions as ValueParsers.h: a bool answer, keywords as idents
// matched ignoring ASCII case, and the style untouched on failure. Nothing
// here allocates or throws.

#include "browser/css/Token.h"
#include "browser/style/ValueParsers.h"

#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;

    bool ParseDisplay(const css::Token& token, uint8_t& code) noexcept;
    bool ParseOverflow(const css::Token& token, uint8_t& code) noexcept;
    bool ParseFlexDirection(const css::Token& token, uint8_t& code) noexcept;
    bool ParseFlexWrap(const css::Token& token, uint8_t& code) noexcept;
    bool ParseObjectFit(const css::Token& token, uint8_t& code) noexcept;
    // The separable blend modes; the four others (and plus-darker/lighter) store normal.
    bool ParseBlendMode(const css::Token& token, uint8_t& code) noexcept;
    // "content", a sizing keyword, or auto / a length-percentage of 0 or more.
    bool ParseFlexBasis(const css::Token& token, const FontContext& font, TaggedLP& flexBasis, bool& isContent,
                        uint8_t& keyword);

    // The property rules: each writes its fields only for a value it accepts.
    bool ApplyDisplay(const css::TokenVector& tokens, ComputedStyle& style) noexcept;
    // "overflow", "overflow-x" or "overflow-y".
    bool ApplyOverflow(core::StringView name, const css::TokenVector& tokens, ComputedStyle& style) noexcept;
    bool ApplyFlexDirection(const css::TokenVector& tokens, ComputedStyle& style) noexcept;
    bool ApplyFlexWrap(const css::TokenVector& tokens, ComputedStyle& style) noexcept;
    bool ApplyFlexFlow(const css::TokenVector& tokens, ComputedStyle& style) noexcept;
    bool ApplyFlexBasis(const css::TokenVector& tokens, const FontContext& font, ComputedStyle& style);
    bool ApplyObjectFit(const css::TokenVector& tokens, ComputedStyle& style) noexcept;
    bool ApplyMixBlendMode(const css::TokenVector& tokens, ComputedStyle& style) noexcept;
}
