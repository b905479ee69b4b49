#pragma once

// The small writers from which every computed-value text of getComputedStyle
// is assembled: numbers (six significant digits, or six decimals below 1,
// never an exponent), px lengths, length-percentages with their calc()
// forms, degrees, colours, the shortening of four-side and two-value texts,
// alignment with its overflow position, and the keyword tables of border
// styles, box alignment and list-style types.
//
// Every writer returns a new string and keeps no state. Nothing is rejected:
// every code, number and colour has a text (table lookups take codes in
// range and give "" past the end). Only core::OutOfMemory is raised.

#include "browser/style/ComputedValues.h"

#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::css
{
    // The one number text: "NaN", "0" for either zero, fixed notation from 1e18 on.
    core::String SerializeNumber(double value);
    // The number with "px".
    core::String SerializePixels(float value);
    core::String SerializeLengthPercentage(const style::LengthPercentage& value);
    core::String SerializeDegrees(double degrees);
    // "rgb(r, g, b)" when opaque, else "rgba(r, g, b, a)" with a to three decimals.
    core::String SerializeRgba(style::Rgba colour);
    // The colour resolved against the style's color (currentcolor, then kept
    // text, transparent black when that text no longer parses, then the stored
    // colour), written as SerializeRgba does.
    core::String SerializeComputedColour(const style::ComputedColour& colour, const style::ComputedStyle& style);

    // The shortest 1-to-4 value text of four sides compared byte for byte.
    core::String CompactFourValues(core::StringView top, core::StringView right, core::StringView bottom,
                                   core::StringView left);
    // One text when both are equal, else both separated by a space.
    core::String CompactValuePair(core::StringView first, core::StringView second);

    // Entry code of a keyword table with count entries; "" past its end.
    core::StringView KeywordByCode(const char* const* table, uint32_t count, uint32_t code) noexcept;
    // Keyword tables by stored code.
    core::StringView BorderStyleName(uint8_t code) noexcept;
    // The border styles and "auto" (10).
    core::StringView OutlineStyleName(uint8_t code) noexcept;
    core::StringView ContentDistributionName(uint8_t code) noexcept;
    core::StringView SelfAlignmentName(uint8_t code) noexcept;
    core::StringView ListStyleTypeName(uint8_t code) noexcept;

    // The keyword with "safe " (1) or "unsafe " (2) before it; "" for an empty keyword.
    core::String SerializeAlignment(core::StringView keyword, uint8_t overflowPosition);
}
