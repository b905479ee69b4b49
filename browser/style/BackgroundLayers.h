#pragma once

// Readers that turn the computed colours and background longhands of a
// ComputedStyle into what layout and painting draw: the four border colours
// resolved against color, and one background layer picked out of the
// per-longhand lists.
//
// The images decide how many layers there are; every other longhand list
// repeats cyclically to that count, and an empty list gives the property's
// initial value. Lengths share their calc() holders with the style. Nothing
// here fails; building a layer copies its image record and may raise
// core::OutOfMemory.

#include "browser/style/ComputedValues.h"

#include <array>
#include <cstdint>

namespace browser::style
{
    class ComputedStyle;

    // Longhand codes of a background layer.
    enum : uint8_t
    {
        kBackgroundRepeat = 0,
        kBackgroundNoRepeat = 1,
        kBackgroundRepeatSpace = 2,
        kBackgroundRepeatRound = 3,
    };
    enum : uint8_t
    {
        kBackgroundBoxBorder = 0,
        kBackgroundBoxPadding = 1,
        kBackgroundBoxContent = 2,
        kBackgroundBoxBorderArea = 3,
        kBackgroundBoxText = 4,
    };
    // background-attachment: 1 is "fixed", any other value "scroll".
    constexpr uint8_t kBackgroundAttachmentFixed = 1;

    struct BackgroundLayer
    {
        uint8_t hasImage = 0;
        BackgroundImage image;
        BackgroundSize size;
        uint8_t repeatX = kBackgroundRepeat;
        uint8_t repeatY = kBackgroundRepeat;
        uint8_t attachment = 0;
        LengthPercentage positionX = LengthPercentage::Percentage(0);
        LengthPercentage positionY = LengthPercentage::Percentage(0);
        uint8_t clip = kBackgroundBoxBorder;
        uint8_t origin = kBackgroundBoxPadding;
        uint8_t blendMode = 0;
    };

    // A read-only view of the background longhands of one style; it must not
    // outlive the style.
    class ComputedBackground
    {
    public:
        explicit ComputedBackground(const ComputedStyle& style) noexcept : style_(style) {}

        // The number of layers with an image.
        uint64_t ImageCount() const noexcept;
        // Layer `index`: the image only below ImageCount(), each other
        // longhand at index modulo its list's length, or its initial value
        // when the list is empty.
        BackgroundLayer Layer(uint64_t index) const;

    private:
        const ComputedStyle& style_;
    };

    // The border colours in the order top, right, bottom, left, each resolved
    // against the style's color.
    std::array<Rgba, 4> BorderColours(const ComputedStyle& style);
}
