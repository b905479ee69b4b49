#pragma once

// The style builder's images and backgrounds: the six gradient functions,
// the image value (none, a URL or a gradient), the per-layer background
// longhands and the background shorthand.
//
// Same conventions as ValueParsers.h: a bool answer; on failure no output
// record and no style field is changed (results are built in locals and moved
// out only once everything has parsed). core::OutOfMemory is the only
// exception.

#include "browser/css/Token.h"
#include "browser/style/ValueParsers.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;

    bool ParseGradient(const css::TokenVector& tokens, uint64_t& cursor, const FontContext& font, Gradient& out);
    // An "in <space> [<method> hue]" clause at the start or end of [start, end).
    bool ParseColorInterpolation(const css::TokenVector& tokens, uint64_t start, uint64_t end, Gradient& gradient,
                                 uint64_t& outStart, uint64_t& outEnd);
    bool ParseLinearGradientDirection(const css::TokenVector& tokens, uint64_t start, uint64_t end, Gradient& gradient,
                                      bool& error);
    bool ParseRadialGradientShape(const css::TokenVector& tokens, uint64_t start, uint64_t end,
                                  const FontContext& font, Gradient& gradient, bool& error);
    bool ParseGradientCenter(const css::TokenVector& tokens, uint64_t& cursor, uint64_t end, const FontContext& font,
                             Gradient& gradient);
    bool ParseColorStopPosition(const css::Token& token, bool conic, const FontContext& font, LengthPercentage& out,
                                bool& isAngle);

    bool ParseImage(const css::TokenVector& layer, const FontContext& font, core::StringView baseURL,
                    BackgroundImage& out);
    bool ParseBackgroundSize(const css::TokenVector& tokens, uint64_t& cursor, const FontContext& font,
                             BackgroundSize& out);
    bool ParseRepeatKeyword(const css::Token& token, uint8_t& code) noexcept;
    bool ParseBackgroundRepeat(const css::TokenVector& tokens, uint64_t& cursor, uint8_t& horizontal,
                               uint8_t& vertical) noexcept;
    bool ParseAttachment(const css::Token& token, uint8_t& code) noexcept;
    bool ParseBoxKeyword(const css::Token& token, uint8_t& code) noexcept;
    bool ParseClipKeyword(const css::Token& token, uint8_t& code) noexcept;
    // A background longhand's whole value, layer by layer; the list replaces the style's.
    bool ApplyBackgroundLonghand(core::StringView name, const css::TokenVector& tokens, const FontContext& font,
                                 core::StringView baseURL, ComputedStyle& style);
    // The background shorthand: every background list and the colour.
    bool ApplyBackground(const css::TokenVector& tokens, const FontContext& font, core::StringView baseURL,
                         ComputedStyle& style);
}
