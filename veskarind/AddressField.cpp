/*
 * Layers an address box's behaviour over a general text field by overriding its theme, drawing,
 * pointer, focus and key handlers and passing on whatever it does not treat specially. Two flags
 * carry the state between calls: edited says that the text differs by the user's hand from what
 * was last set, and focusedByPress says that the press which gave the focus is still down. Edits
 * raise the first through the onEdit callback; Enter, loss of focus and SetAddress settle it. The
 * second keeps a release or a small drag from disturbing the selection made by the focusing press.
 */
#include "veskarind/AddressField.h"

#include "browser/net/FetchText.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/input/KeyCode.h"
#include "vyr/input/Source.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace veskarind
{
    namespace
    {
        using vyr::ui::Colour;
        using vyr::ui::Float2;

        // The code points [low, high) of the text.
        core::StringView CodePointRange(core::StringView text, uint64_t low, uint64_t high) noexcept
        {
            // Indices count code points, not bytes, so both ends are found by walking the UTF-8
            // text. For "aéb" with low 1 and high 2 the result is the two bytes of "é". Bounds
            // past the end stop at the end. The view points into the given text and is valid only
            // as long as that is.
            const char* cursor = text.Begin();
            const char* const end = text.End();
            uint64_t index = 0;
            for (; index < low && cursor < end; ++index)
                core::Utf8::NextBounded(cursor, end);
            const char* const start = cursor;
            for (; index < high && cursor < end; ++index)
                core::Utf8::NextBounded(cursor, end);
            return core::StringView(start, cursor);
        }
    }

    AddressField::AddressField()
    {
        // Typed and pasted control characters (tabs, line breaks and the
        // like) have no place in an address.
        inputFilter = [](core::StringView, uint32_t codePoint, uint64_t) -> core::Optional<uint32_t> {
            if (codePoint < 32 || codePoint == 127)
                return {};
            return codePoint;
        };
        onEdit = [this](uint32_t) { edited = true; };
    }

    core::Optional<core::String> AddressField::EditedText() const
    {
        if (!edited)
            return {};
        // A field the user has emptied gives an empty string here, which is not the same as
        // nothing.
        return core::String(m_text);
    }

    void AddressField::SetAddress(core::StringView address, const core::Optional<core::String>& keptText)
    {
        currentAddress = core::String(address);
        // A kept text that is empty still counts as edited, so the field then shows the hint and
        // not the address.
        edited = keptText.HasValue();
        SetText(keptText.HasValue() ? keptText.Value().View() : currentAddress.View());
    }

    void AddressField::ApplyTheme(const vyr::ui::Theme* theme)
    {
        // The field is dark text on white at its own size, whatever the theme.
        const float size = fontSize;
        // The base call may overwrite the font size and colours, so the size is saved before it
        // and everything is set after it.
        TextField::ApplyTheme(theme);
        fontSize = size;
        textColour = Colour{0.12f, 0.16f, 0.2f, 1.0f};
        backgroundColour = Colour{1, 1, 1, 1};
    }

    void AddressField::Draw()
    {
        TextField::Draw();
        vyr::ui::Canvas* const canvas = m_canvas;
        if (canvas == nullptr || !m_text.IsEmpty())
            return;
        const Float2 scale = GetAbsoluteScale();
        const Float2 position = GetAbsolutePosition();
        const float w = m_size.x, h = m_size.y;
        vyr::graphics::TextStyle style{};
        style.textColour = Colour::ToRGBA8(Colour{0.52f, 0.57f, 0.62f, 1.0f});
        style.alignment = uint8_t(vyr::graphics::TextAnchor::MiddleLeft);
        // In screen units: scale 1 gives 1 + 3 + 2 = 6, scale 2 gives 2 + 6 + 2 = 10. It is taken
        // off both sides, so a field 200 wide at scale 1 leaves 188 for the hint; a very narrow
        // one still gets a width of 1.
        const float inset = std::max(1.0f, std::round(scale.x)) + 3 * scale.x + 2;
        canvas->DrawText(core::StringView(HintText), nullptr, scale.x * fontSize, style,
                         Float2{position.x + inset, position.y},
                         Float2{std::max(1.0f, scale.x * w - 2 * inset), scale.y * h}, Float2{0, scale.y * h * 0.5f});
    }

    bool AddressField::OnPointerDown(Float2 position)
    {
        if (IsFocused())
        {
            // A press on the focused field is not the one that focused it.
            focusedByPress = false;
            return TextField::OnPointerDown(position);
        }
        vyr::ui::Canvas* const canvas = m_canvas;
        if (canvas != nullptr)
            canvas->MoveFocus(this);
        // The base handler is not called for this press, so the full selection stands.
        SelectAll();
        // A double click on the unfocused field selects a word: the focusing press is its first.
        CountPress(position);
        focusedByPress = true;
        // With the capture, the release ends in OnCapturedPointerUp. A capture somebody already
        // holds is left alone.
        if (canvas != nullptr && canvas->GetCaptureHandler() == nullptr)
            canvas->SetCapture(this, this);
        return true;
    }

    bool AddressField::OnPointerUp(Float2 position)
    {
        if (focusedByPress)
        {
            // The release of the press that selected everything keeps that selection.
            focusedByPress = false;
            return true;
        }
        if (IsFocused())
            return TextField::OnPointerUp(position);
        // A release without a focusing press before it still focuses the field and selects
        // everything.
        if (m_canvas != nullptr)
            m_canvas->MoveFocus(this);
        SelectAll();
        return true;
    }

    uint8_t AddressField::OnCapturedPointerUp(Float2 position)
    {
        if (!focusedByPress)
            return TextField::OnCapturedPointerUp(position);
        focusedByPress = false;
        // The capture may belong to another handler by now, and only our own may be cleared. The
        // cast makes both sides of the comparison the same base pointer.
        if (m_canvas != nullptr && m_canvas->GetCaptureHandler() == static_cast<vyr::ui::IInputCaptureHandler*>(this))
        {
            m_canvas->ClearCapture();
            OnCaptureReleased();
        }
        return vyr::ui::CaptureResult::Consumed;
    }

    void AddressField::OnCapturedPointerMove(Float2 position)
    {
        // Runs before the early return so that a focusing press that drifts away also stops
        // counting towards a double click.
        EndClicksIfMovedAway(position);
        if (focusedByPress || !m_dragging)
            return;
        TextField::OnCapturedPointerMove(position);
    }

    void AddressField::OnCaptureReleased()
    {
        // Covers a capture that ends without a release, which would otherwise leave the flag set
        // for the next one.
        focusedByPress = false;
        TextField::OnCaptureReleased();
    }

    void AddressField::OnFocusLost(vyr::ui::Widget* next)
    {
        TextField::OnFocusLost(next);
        // Leaving the field throws away what was typed.
        if (edited)
        {
            edited = false;
            SetText(currentAddress.View());
        }
    }

    void AddressField::OnKeyDown(vyr::input::Source* source, vyr::input::KeyCode key)
    {
        if (key == vyr::input::Key::Enter)
        {
            // Enter on blank text does nothing: focus, text and the edited flag stay as they are.
            if (browser::fetchtext::TrimHTTPWhitespace(m_text.View()).IsEmpty())
                return;
            // Cleared first, so that the typed text stays shown while the page loads.
            edited = false;
            // A copy, because losing the focus or the onEnter receiver may change m_text, for
            // instance through SetAddress.
            const core::String entered(m_text);
            if (m_canvas != nullptr)
                m_canvas->ClearFocus(true);
            if (onEnter)
                onEnter(entered.View());
            return;
        }
        // Without a source no modifier counts as held, and the key goes to the base field.
        const bool ctrl = source != nullptr && source->IsKeyDown(vyr::input::Key::Ctrl);
        const bool shift = source != nullptr && source->IsKeyDown(vyr::input::Key::Shift);
        const bool alt = source != nullptr && source->IsKeyDown(vyr::input::Key::Alt);
        if (ctrl && !shift && !alt && (key == 'C' || key == 'X'))
        {
            if (!HasSelection())
                return;
            // The caret lies before the anchor after a backward selection: caret 2 and anchor 5
            // give the range [2, 5).
            const uint64_t low = std::min(m_caret, m_selectionAnchor);
            const uint64_t high = std::max(m_caret, m_selectionAnchor);
            // A cut deletes only what reached the clipboard.
            if (clipboard.WriteText(CodePointRange(m_text.View(), low, high)) && key == 'X')
                TextField::OnKeyDown(source, vyr::input::Key::Delete);
            return;
        }
        TextField::OnKeyDown(source, key);
    }
}
