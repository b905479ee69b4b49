#pragma once

// The style builder's counter lists and counter functions, the legacy
// -webkit-box properties with their mapping onto flex layout, and the
// border-image longhands and shorthand.
//
// Same conventions as ValueParsers.h. Numbers taken into 32-bit integers
// saturate at the integer range. core::OutOfMemory is the only exception.

#include "browser/css/Token.h"
#include "browser/style/ValueParsers.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;

    // A number as a 32-bit integer: truncated, saturated at the range, NaN as 0.
    int32_t SaturateToInt32(double number) noexcept;

    bool ParseCounterList(const css::TokenVector& tokens, int32_t defaultValue, bool allowReversed,
                          core::Array<CounterEntry>& out);
    // The arguments [first, end) of counter() or counters().
    bool ParseCounterFunction(const css::TokenVector& tokens, uint64_t first, uint64_t end, bool isCounters,
                              ContentItem& out);

    // True when the name is one of the seven legacy box properties (the
    // declaration is then finished, valid or not).
    bool ApplyLegacyBoxProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens);
    // Maps a legacy box onto flex (or a line-clamped vertical box onto a
    // block container), and a legacy box's child onto flex items.
    void ApplyLegacyBoxLayout(ComputedStyle& style, const ComputedStyle* parent) noexcept;

    bool ParseBorderImageSource(const css::TokenVector& tokens, uint64_t& cursor, core::StringView baseURL,
                                core::String& out);
    bool ParseBorderImageSlice(const css::TokenVector& tokens, uint64_t& cursor, LengthPercentage (&slice)[4],
                               uint8_t& fill);
    bool ParseBorderImageSides(const css::TokenVector& tokens, uint64_t& cursor, bool isWidth,
                               const FontContext& font, BorderImageSide (&sides)[4]);
    bool ParseBorderImageRepeat(const css::TokenVector& tokens, uint64_t& cursor, uint8_t& horizontal,
                                uint8_t& vertical) noexcept;
    bool ParseBorderImage(const css::TokenVector& tokens, const FontContext& font, core::StringView baseURL,
                          BorderImage& out);
}
