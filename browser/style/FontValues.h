#pragma once

// The style builder's font parsers: font-size (with the absolute keywords and
// the larger / smaller ladder), font-weight, font-style, font-variant,
// font-family, line-height and the font shorthand.
//
// Same conventions as ValueParsers.h: a bool answer and the style untouched
// for a value that is not accepted; core::OutOfMemory is the only exception.

#include "browser/css/Token.h"

#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;

    bool ParseFontSize(const css::Token& token, float parentFontSize, float ex, float rem, float& px);
    bool ParseFontWeight(const css::Token& token, int32_t parentWeight, int32_t& weight) noexcept;
    bool ParseFontStyle(const css::Token& token, uint8_t& code) noexcept;
    // The angle that may follow "oblique": -90deg to 90deg in any angle unit.
    bool IsObliqueAngle(const css::Token& token);
    // number is the factor of a plain number, else 0; px is -1 for "normal".
    bool ParseLineHeight(const css::Token& token, float fontSize, float ex, float rem, float& px, float& number);
    // Families from the first index: strings, or idents joined by spaces, separated by commas.
    bool ParseFontFamily(const css::TokenVector& tokens, uint64_t first, core::String& text);
    // The font shorthand; writes nothing when no font size is found or a part is invalid.
    void ApplyFontShorthand(ComputedStyle& style, const ComputedStyle* parent, const css::TokenVector& tokens,
                            float rem, float ex);
}
