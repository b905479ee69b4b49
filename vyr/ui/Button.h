#pragma once

// vyr::ui::Button: a clickable face that lights up (the hover colour) while
// the pointer is over it and fades back to its face colour in 1 / fadeSpeed
// seconds after the pointer leaves. A click, or Enter typed while it has the
// focus, calls onClick. A disabled button keeps its colours and swallows
// clicks without acting.
//
// vyr::ui::TextButton: a button with a centred label (a vyr::ui::Text child)
// whose colour fades between the text and hover-text colours the same way.

#include "core/Function.h"
#include "vyr/ui/Widget.h"

#include <cstdint>

namespace vyr::ui
{
    class Text;

    class Button : public Widget, public FocusableWidget
    {
    public:
        // Bits of buttonFlags.
        static constexpr uint8_t FlagEnabled = 0x01;
        static constexpr uint8_t FlagHovered = 0x02;

        Button();

        void OnAttach(Canvas* canvas) override;
        void OnDetach(Canvas* canvas) override;
        void ApplyTheme(const Theme* theme) override;
        void Draw() override;
        void OnPointerEnter() override;
        void OnPointerLeave() override;
        bool OnPointerUp(Float2 position) override;
        void OnCharacter(uint32_t codePoint) override;

        bool IsEnabled() const noexcept { return (buttonFlags & FlagEnabled) != 0; }
        void SetEnabled(bool enabled) noexcept
        {
            buttonFlags = enabled ? uint8_t(buttonFlags | FlagEnabled) : uint8_t(buttonFlags & ~FlagEnabled);
        }
        bool IsHovered() const noexcept { return (buttonFlags & FlagHovered) != 0; }

        core::Function<void()> onClick;
        core::Function<void()> onHover;
        // 1 right after the pointer left, falling to 0.
        float fade = 0;
        // Fade units per second.
        float fadeSpeed = 4;
        uint8_t buttonFlags = FlagEnabled;
        Colour faceColour{0, 0, 0, 0};
        Colour currentColour{0, 0, 0, 0};
        // The theme's "ButtonHoverFaceColour"; until a theme is applied, the
        // theme record's default.
        Colour hoverColour{0.8f, 0.8f, 0.8f, 1};
    };

    class TextButton : public Button
    {
    public:
        // Bits of textButtonFlags.
        static constexpr uint8_t FlagLayoutPending = 0x01;
        static constexpr uint8_t FlagTextHovered = 0x02;

        TextButton();

        void OnAttach(Canvas* canvas) override;
        void ApplyTheme(const Theme* theme) override;
        void Draw() override;
        void OnResized() override;
        void OnPointerEnter() override;
        void OnPointerLeave() override;

        // The button's child; it draws itself after the face.
        Text* label = nullptr;
        // Until a theme is applied, the theme record's defaults.
        Colour textColour{0, 0, 0, 1};
        Colour hoverTextColour{0, 0, 0, 1};
        Colour currentTextColour{0, 0, 0, 1};
        float textFade = 0;
        float textFadeSpeed = 4;
        uint8_t textButtonFlags = FlagLayoutPending;
    };
}
