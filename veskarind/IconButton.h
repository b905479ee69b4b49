#pragma once

// veskarind::IconButton: a toolbar button of the chrome (back, forward,
// reload, stop): one glyph of the icon typeface, or a short fallback text when
// that typeface is missing, drawn centred, with an anti-aliased disc behind it
// while the pointer is over the enabled button. Clicking, focus, Enter and the
// enabled flag are the button's; its face colour and fade are not drawn.

#include "core/String.h"
#include "vyr/ui/Button.h"

namespace veskarind
{
    class ChromeArt;

    class IconButton : public vyr::ui::Button
    {
    public:
        IconButton() = default;
        ~IconButton() override;

        void Draw() override;
        void OnPointerEnter() override;
        void OnPointerLeave() override;

        // Supplies the disc textures and the icon typeface; not owned.
        ChromeArt* chromeArt = nullptr;
        // The glyph as UTF-8, or the fallback text.
        core::String text;
        // The text is a glyph of the icon typeface.
        bool usesIconFont = false;
        // The pointer is over the button (also while it is disabled).
        bool hovered = false;
        // The tint of the hover disc. It hides the button's own hover colour,
        // which an icon button does not draw.
        vyr::ui::Colour hoverColour{0, 0, 0, 0.1f};

        // Text colours while enabled and while disabled.
        static constexpr vyr::ui::Colour EnabledTextColour{0.25f, 0.30f, 0.35f, 1.0f};
        static constexpr vyr::ui::Colour DisabledTextColour{0.66f, 0.71f, 0.76f, 1.0f};
    };
}
