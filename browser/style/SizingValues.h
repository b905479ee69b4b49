#pragma once

// The style builder's parsers for sizing keywords and fit-content(),
// aspect-ratio, vertical-align, the text-decoration longhands and the
// list-style properties, with the property-level rules that store them.
//
// Same conventions as ValueParsers.h: a bool answer, keywords as idents
// matched ignoring ASCII case, the style untouched on failure, and
// core::OutOfMemory the only exception.

#include "browser/css/Token.h"
#include "browser/style/ValueParsers.h"

#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;

    struct AspectRatio
    {
        uint8_t isAuto = 0;
        uint8_t hasRatio = 0;
        float width = 0;
        float height = 0;
    };

    // min-content 1, max-content 2, fit-content 3, stretch 4 (and prefixed forms).
    bool ParseSizingKeyword(const css::Token& token, uint8_t& code) noexcept;
    // A lone sizing keyword, or fit-content(<length-percentage >= 0>) as code 3.
    bool ParseSizingValue(const css::TokenVector& tokens, const FontContext& font, uint8_t& keyword,
                          OptionalLP& fitContent);
    bool ParseAspectRatio(const css::TokenVector& tokens, AspectRatio& out) noexcept;
    // Keywords as kinds 0 to 7, a length-percentage as kind 8.
    bool ParseVerticalAlign(const css::Token& token, const FontContext& font, TaggedLP& out);
    // underline 1, overline 2, line-through 4, blink 8.
    bool ParseDecorationLineKeyword(const css::Token& token, uint32_t& bit) noexcept;
    bool ParseTextDecorationLine(const css::TokenVector& tokens, uint32_t& lines) noexcept;
    // solid 0, double 1, dotted 2, dashed 3, wavy 4.
    bool ParseDecorationStyle(const css::Token& token, uint8_t& code) noexcept;
    // auto kind 0, from-font kind 1 (when allowed), a length-percentage kind 2.
    bool ParseDecorationLength(const css::Token& token, bool allowFromFont, const FontContext& font, TaggedLP& out);
    // The list-style-type keyword codes 0 to 15.
    bool ParseListStyleType(const css::Token& token, uint8_t& code) noexcept;
    // The list-style shorthand: writes type, type string, image and position.
    bool ApplyListStyle(const css::TokenVector& tokens, core::StringView baseURL, ComputedStyle& style);

    // The property rules for width, height, min-width, min-height, max-width
    // and max-height (the name selects them); false leaves the style as it was.
    bool ApplySizingProperty(core::StringView name, const css::TokenVector& tokens, const FontContext& font,
                             ComputedStyle& style);
}
