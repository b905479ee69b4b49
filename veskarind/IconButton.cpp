/*
 * Draws a chrome button as an optional hover disc with its centred glyph or text on top. The
 * pointer handlers only keep the hovered flag beside the base button's own handling; Draw combines
 * it with the enabled state on each call. A button that becomes enabled under a resting pointer
 * therefore shows its disc at the next draw, without a new enter event.
 */
#include "veskarind/IconButton.h"

#include "veskarind/ChromeArt.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace veskarind
{
    using vyr::ui::Float2;

    IconButton::~IconButton() = default;

    void IconButton::OnPointerEnter()
    {
        Button::OnPointerEnter();
        hovered = true;
    }

    void IconButton::OnPointerLeave()
    {
        hovered = false;
        Button::OnPointerLeave();
    }

    void IconButton::Draw()
    {
        vyr::ui::Canvas* const canvas = GetCanvas();
        if (canvas == nullptr)
            return;
        const Float2 scale = GetAbsoluteScale();
        const Float2 position = GetAbsolutePosition();
        const Float2 size = GetSize();
        const float width = scale.x * size.x;
        const float height = scale.y * size.y;

        // Shown or hidden at once: the chrome's hover circles do not fade.
        if (hovered && IsEnabled() && chromeArt != nullptr)
        {
            // The disc is requested by a whole-number diameter, so the shorter side is rounded:
            // 33.4 by 30 gives 30. A side below 0.5 rounds to 0 and draws no disc.
            const float diameter = std::floor(std::min(width, height) + 0.5f);
            if (diameter >= 1)
            {
                // Centres the disc, then rounds its corner to whole coordinates. With width 33.4,
                // diameter 30 and x position 10, the corner's x is floor(1.7 + 10 + 0.5) = 12.
                const Float2 corner{std::floor((width - diameter) * 0.5f + position.x + 0.5f),
                                    std::floor((height - diameter) * 0.5f + position.y + 0.5f)};
                canvas->DrawImage(chromeArt->Disc(uint32_t(diameter)), corner, Float2{diameter, diameter}, true,
                                  hoverColour);
            }
        }

        vyr::graphics::TextStyle style{};
        style.textColour = vyr::ui::Colour::ToRGBA8(IsEnabled() ? EnabledTextColour : DisabledTextColour);
        style.alignment = uint8_t(vyr::graphics::TextAnchor::MiddleCentre);
        style.wordWrap = 0;
        // A glyph of the icon font is meaningless in any other typeface, so
        // without that typeface the text is drawn as plain text.
        vyr::graphics::GDITypeface* const iconTypeface = chromeArt != nullptr ? chromeArt->iconTypeface : nullptr;
        const bool iconFont = usesIconFont && iconTypeface != nullptr;
        // The text size follows the horizontal scale alone: at 1.5 a glyph is drawn at 18 and
        // plain text at 13.5.
        canvas->DrawText(text.View(), iconFont ? iconTypeface : nullptr, (iconFont ? 12.0f : 9.0f) * scale.x, style,
                         position, Float2{width, height}, Float2{width * 0.5f, height * 0.5f});
    }
}
