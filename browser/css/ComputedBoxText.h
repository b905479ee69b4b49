#pragma once

// Computed-value texts of generated content, corner radii, insets, margins,
// paddings, border widths, width and height with their sizing keywords,
// flex-basis, gaps and text-overflow sides. Where the element has a laid-out
// box, margins, paddings, sizes and the insets of positioned elements are
// its used values in px; without one, the computed values. Also the fixed
// list of the names a computed style declaration enumerates.
//
// Side order everywhere: 0 top, 1 right, 2 bottom, 3 left. Nothing is
// rejected; only core::OutOfMemory is raised.

#include "browser/style/ComputedValues.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::layout
{
    class LayoutBox;
}

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::css
{
    enum class SizeAxis : uint8_t
    {
        Width = 0,
        Height = 1,
    };

    core::String SerializeComputedContent(const style::ComputedStyle& style);
    // One text when both are equal, else both (the horizontal and vertical radius of a corner).
    core::String SerializeLengthPercentagePair(const style::LengthPercentage& first,
                                               const style::LengthPercentage& second);
    // top, right, bottom or left; the viewport stands in for a missing containing block.
    core::String SerializeResolvedInset(const style::ComputedStyle& style, const layout::LayoutBox* box, uint32_t side,
                                        float viewportWidth, float viewportHeight);
    // The side whose "prefix-side suffix" name equals the name, or 4.
    uint32_t MatchSidePropertyName(core::StringView name, core::StringView prefix, core::StringView suffix);
    core::String SerializeResolvedMargin(const style::ComputedStyle& style, const layout::LayoutBox* box,
                                         uint32_t side);
    core::String SerializeResolvedPadding(const style::ComputedStyle& style, const layout::LayoutBox* box,
                                          uint32_t side);
    // 0px unless the side's border style draws something.
    core::String SerializeBorderWidthSide(const style::ComputedStyle& style, uint32_t side);
    // 0 "", 1 min-content, 2 max-content, 3 fit-content (with its argument when present), 4 stretch.
    core::String SerializeSizingKeyword(uint8_t code, const style::OptionalLP& fitContent);
    core::String SerializeTextOverflowSide(const style::TextOverflowSide& side);
    core::String SerializeFlexBasis(const style::ComputedStyle& style);
    core::String SerializeResolvedSize(const style::ComputedStyle& style, const layout::LayoutBox* box, SizeAxis axis);
    core::String SerializeGap(const style::LengthPercentage& value, bool isNormal);

    // The 160 names in their fixed order.
    core::Array<core::String> BuildComputedPropertyList();
}
