#pragma once

// Four-sided box values: margins, insets, paddings, border widths, styles
// and colours are four fields of the computed style in the order top, right,
// bottom, left. A SideFields record points at the four fields of one group;
// the operations pick one side and spread one to four given values over the
// four sides by the box rule (one: all; two: top/bottom and right/left;
// three: top, right/left, bottom; four: in order).
//
// Parsing answers false, writing nothing, for zero or more than four
// components or any component that does not parse; only core::OutOfMemory
// is raised (colour texts are copied).

#include "browser/css/Token.h"
#include "browser/style/ValueParsers.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;

    template <typename T>
    struct SideFields
    {
        T* side[4] = {nullptr, nullptr, nullptr, nullptr};
    };

    // Index 0 top, 1 right, 2 bottom, any other index left.
    template <typename T>
    T& BoxSide(const SideFields<T>& fields, uint32_t index) noexcept
    {
        return *fields.side[index <= 2 ? index : 3];
    }

    SideFields<TaggedLP> MarginSides(ComputedStyle& style) noexcept;
    SideFields<TaggedLP> InsetSides(ComputedStyle& style) noexcept;
    SideFields<LengthPercentage> PaddingSides(ComputedStyle& style) noexcept;
    SideFields<float> BorderWidthSides(ComputedStyle& style) noexcept;
    SideFields<uint8_t> BorderStyleSides(ComputedStyle& style) noexcept;
    SideFields<ComputedColour> BorderColourSides(ComputedStyle& style) noexcept;

    // Writes the four sides from count (1 to 4) given values by the box rule.
    template <typename T>
    void AssignBoxSides(uint32_t count, const T* given, const SideFields<T>& out)
    {
        static constexpr uint8_t kSpread[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
        if (count < 1 || count > 4)
            return;
        for (uint32_t s = 0; s < 4; ++s)
            *out.side[s] = given[kSpread[count - 1][s]];
    }
    void AssignBorderColorSides(uint32_t count, const ComputedColour* given, const SideFields<ComputedColour>& out);

    // Margin and inset: length-percentage or auto, negative allowed.
    bool ParseBoxSides(const css::TokenVector& tokens, const FontContext& font, const SideFields<TaggedLP>& out);
    // Padding: length-percentage, not negative.
    bool ParseBoxSides(const css::TokenVector& tokens, const FontContext& font, const SideFields<LengthPercentage>& out);
    // Border width: line widths in px.
    bool ParseBoxSides(const css::TokenVector& tokens, const FontContext& font, const SideFields<float>& out);
    // Border style: line style keywords.
    bool ParseBoxSides(const css::TokenVector& tokens, const FontContext& font, const SideFields<uint8_t>& out);
}
