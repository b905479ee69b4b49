#pragma once

// vyr::ui::Text: a text label. The text is drawn into the widget's box
// (its absolute size) at one of nine alignments, with optional background,
// drop shadow and outline. Unless the explicit-colour flag is set, the
// theme's text colour replaces the label's when the theme is applied.

#include "core/String.h"
#include "vyr/ui/Widget.h"

#include <cstdint>

namespace vyr::graphics
{
    class Typeface;
}

namespace vyr::ui
{
    class Text : public Widget
    {
    public:
        // Bits of textFlags.
        static constexpr uint8_t FlagExplicitColour = 0x01;

        // Where the text sits in the box: 0 left top (also any value above
        // 8), 1 left middle, 2 left bottom, 3 centre top, 4 centre middle,
        // 5 centre bottom, 6 right top, 7 right middle, 8 right bottom.
        enum Alignment : uint8_t
        {
            LeftTop = 0,
            LeftMiddle = 1,
            LeftBottom = 2,
            CentreTop = 3,
            CentreMiddle = 4,
            CentreBottom = 5,
            RightTop = 6,
            RightMiddle = 7,
            RightBottom = 8,
        };

        Text() noexcept = default;

        void ApplyTheme(const Theme* theme) override;
        void Draw() override;

        core::String text;
        // Null: the theme's.
        graphics::Typeface* typeface = nullptr;
        float fontSize = 10;
        Colour textColour{0, 0, 0, 1};
        Colour backgroundColour{0, 0, 0, 0};
        Colour shadowColour{0, 0, 0, 0};
        Float2 shadowOffset{0, 0};
        Colour outlineColour{0, 0, 0, 0};
        float outlineWidth = 0;
        uint8_t alignment = LeftTop;
        uint8_t textFlags = 0;
    };
}
