/*
 * Ties buttons to the canvas's input tables and draws their colour fades. Attaching registers the
 * widget for hover, click and focus; from then on the canvas calls the pointer and character
 * handlers. These change flags and start a fade at 1, and Draw counts the fade down by the
 * canvas's time step. TextButton runs a second, separate fade for its text and postpones the
 * label's layout to the next Draw.
 */
#include "vyr/ui/Button.h"

#include "vyr/ui/Canvas.h"
#include "vyr/ui/Text.h"
#include "vyr/ui/Theme.h"

#include <algorithm>

namespace vyr::ui
{
    namespace
    {
        // Linear blend per channel: 0 gives `from`, 1 gives `to`. The amount is not clamped, so
        // callers keep it between 0 and 1.
        Colour Mix(const Colour& from, const Colour& to, float amount) noexcept
        {
            return Colour{from.red + (to.red - from.red) * amount, from.green + (to.green - from.green) * amount,
                          from.blue + (to.blue - from.blue) * amount, from.alpha + (to.alpha - from.alpha) * amount};
        }
    }

    // ---- Button ---------------------------------------------------------------------

    Button::Button() : FocusableWidget(this) {}

    void Button::OnAttach(Canvas* canvas)
    {
        canvas->RegisterHoverable(this);
        canvas->RegisterClickable(this);
        canvas->RegisterFocusable(this);
    }

    void Button::OnDetach(Canvas* canvas)
    {
        // This also drops the focus if the button has it, without an OnFocusLost call.
        canvas->UnregisterClickable(this);
        canvas->ForgetHovered(this);
        canvas->UnregisterHoverable(this);
        canvas->UnregisterFocusable(this);
    }

    void Button::ApplyTheme(const Theme* theme)
    {
        hoverColour = theme->buttonHoverFaceColour;
    }

    void Button::OnPointerEnter()
    {
        if (!IsEnabled())
            return;
        currentColour = hoverColour;
        buttonFlags |= FlagHovered;
        if (onHover)
            onHover();
    }

    void Button::OnPointerLeave()
    {
        if (!IsEnabled())
            return;
        // Starts the fade that Draw carries out; the current colour itself changes only there.
        fade = 1;
        buttonFlags &= uint8_t(~FlagHovered);
    }

    bool Button::OnPointerUp(Float2)
    {
        if (IsEnabled() && onClick)
            onClick();
        // True even when disabled: the canvas stops its search here, so the click does not reach a
        // widget underneath.
        return true;
    }

    void Button::OnCharacter(uint32_t codePoint)
    {
        // Code 13 is the carriage return that Enter types. The canvas starts no character repeat
        // of its own for it.
        if (codePoint == 13 && IsEnabled() && onClick)
            onClick();
    }

    void Button::Draw()
    {
        if (m_canvas == nullptr)
            return;
        if (fade > 0)
        {
            // With a speed of 4 and a step of 0.05 s, fade goes from 1 to 0.8, which is 80 % hover
            // colour. The clamp makes the last step land on 0, where Mix returns the face colour
            // exactly.
            fade = std::max(0.0f, fade - m_canvas->GetTimeStep() * fadeSpeed);
            currentColour = Mix(faceColour, hoverColour, fade);
        }
        if (currentColour.alpha != 0)
            m_canvas->FillRect(currentColour, GetAbsolutePosition(), GetAbsoluteSize());
    }

    // ---- TextButton -------------------------------------------------------------------

    TextButton::TextButton()
    {
        // The button's child list holds the label; the member is only a plain pointer to it.
        label = Add(core::MakePtr<Text>());
        label->alignment = Text::CentreMiddle;
        currentTextColour = textColour;
        textButtonFlags |= FlagLayoutPending;
    }

    void TextButton::OnAttach(Canvas* canvas)
    {
        Button::OnAttach(canvas);
        textButtonFlags |= FlagLayoutPending;
    }

    void TextButton::OnResized()
    {
        textButtonFlags |= FlagLayoutPending;
    }

    void TextButton::ApplyTheme(const Theme* theme)
    {
        hoverColour = theme->buttonHoverFaceColour;
        label->fontSize = theme->fontSize;
        // The current colours are set along with the resting ones because Draw recomputes them
        // only during a fade; otherwise the old theme's colours would stay on screen.
        faceColour = currentColour = theme->buttonFaceColour;
        textColour = currentTextColour = theme->buttonTextColour;
        hoverTextColour = theme->buttonHoverTextColour;
        textButtonFlags |= FlagLayoutPending;
    }

    void TextButton::OnPointerEnter()
    {
        Button::OnPointerEnter();
        currentTextColour = hoverTextColour;
        textButtonFlags |= FlagTextHovered;
    }

    void TextButton::OnPointerLeave()
    {
        Button::OnPointerLeave();
        textButtonFlags &= uint8_t(~FlagTextHovered);
        textFade = 1;
    }

    void TextButton::Draw()
    {
        if (m_canvas == nullptr)
            return;
        if (textFade > 0)
        {
            textFade = std::max(0.0f, textFade - m_canvas->GetTimeStep() * textFadeSpeed);
            currentTextColour = Mix(textColour, hoverTextColour, textFade);
        }
        // The faded colour is handed to the label on every draw, with the flag that marks it as
        // explicitly set.
        label->textFlags |= Text::FlagExplicitColour;
        label->textColour = currentTextColour;
        // Resizing, attaching and theming only set the flag, so several changes between two draws
        // cost one layout.
        if ((textButtonFlags & FlagLayoutPending) != 0)
        {
            label->SetSize(m_size);
            label->OnResized();
            textButtonFlags &= uint8_t(~FlagLayoutPending);
        }
        Button::Draw();
    }
}
