#pragma once

// The style builder's border and outline shorthands, border-color, the
// outline longhands and the per-side longhand names (margin-top,
// padding-left, border-right-width, ...).
//
// Same conventions as ValueParsers.h: invalid values write nothing;
// core::OutOfMemory is the only exception.

#include "browser/css/Token.h"
#include "browser/style/ValueParsers.h"

#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;

    // The name is prefix + top/right/bottom/left + suffix; side 0 to 3.
    bool MatchSidePropertyName(core::StringView name, core::StringView prefix, core::StringView suffix,
                               uint8_t& side) noexcept;
    // One border value onto the listed sides; all four also reset the border image.
    void ApplyBorderShorthand(ComputedStyle& style, const css::TokenVector& tokens, const uint8_t* sides,
                              uint32_t sideCount, const FontContext& font);
    // One to four colours expanded to the four sides.
    bool ParseBorderColors(const css::TokenVector& tokens, ComputedColour (&colours)[4]);
    void ApplyOutlineShorthand(ComputedStyle& style, const css::TokenVector& tokens, const FontContext& font);
    // "auto" is kOutlineStyleAuto; otherwise the border line styles.
    bool ParseOutlineStyle(const css::Token& token, uint8_t& code) noexcept;
    // "invert" alone is the current colour.
    bool ParseOutlineColor(const css::TokenVector& tokens, ComputedColour& colour);
    // margin-*, padding-*, border-*-width, -style, -color and border-<side>; false when
    // the name is none of them or the value is invalid (the style is then unchanged).
    bool ApplySideProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens,
                           const FontContext& font);
}
