#pragma once

// vyr::ui::TextField: the toolkit's editable text box. Single-line by
// default (scrolling sideways to keep the caret in view), or multi-line with
// optional word wrapping (scrolling by whole lines). It has a blinking caret,
// a selection made with Shift or by dragging (the field holds the pointer
// while a drag runs, so dragging outside keeps selecting), clipboard paste,
// an optional password mask, a per-character input filter, a transform
// applied on commit, and callbacks for every edit and for committed changes.
//
// Positions in the text are code-point indices into its UTF-8; the caret and
// the other end of the selection (the anchor) never exceed the text's
// length. Enter commits a single-line field, as does losing the focus.

#include "core/Array.h"
#include "core/Function.h"
#include "core/Optional.h"
#include "core/String.h"
#include "vyr/ui/Widget.h"

#include <cstdint>

namespace vyr::graphics
{
    class Font;
    class Typeface;
    struct TextStyle;
}

namespace vyr::ui
{
    struct ScissorRect;

    class TextField : public Widget, public IInputCaptureHandler, public FocusableWidget
    {
    public:
        // One laid-out line: its bytes in the laid-out text and the
        // code-point indices of its first character and just past its last.
        struct Line
        {
            const char* start = nullptr;
            uint64_t length = 0;
            uint64_t startIndex = 0;
            uint64_t endIndex = 0;

            core::StringView Text() const noexcept { return core::StringView(start, start + length); }
        };

        TextField();

        void OnAttach(Canvas* canvas) override;
        void OnDetach(Canvas* canvas) override;
        void ApplyTheme(const Theme* theme) override;
        void Draw() override;
        bool OnPointerUp(Float2 position) override;
        bool OnPointerDown(Float2 position) override;
        void OnFocusLost(Widget* next) override;
        void OnKeyDown(input::Source* source, input::KeyCode key) override;
        void OnCharacter(uint32_t codePoint) override;
        bool WantsKeyRepeat(input::KeyCode key) override;
        // Property 1 is the text colour.
        void SetAnimatedColour(uint8_t property, const Colour& colour) override;

        uint8_t OnCapturedPointerUp(Float2 position) override;
        void OnCapturedPointerMove(Float2 position) override;
        void OnCaptureReleased() override;

        // Replaces the text (also as the last reported text) and puts the
        // caret at its end.
        void SetText(core::StringView text);
        void SelectAll();
        // Applies the commit transform and reports the text to onChange when
        // it differs from the text last reported.
        void Commit();

        // Editing as typing does it: the filter, line feeds only when
        // multi-line, carriage returns ignored, 8 deletes backwards.
        void InsertCharacter(uint32_t codePoint);
        void ReplaceSelection(core::StringView inserted);
        void MoveByLine(bool down, bool extend);
        void ScrollToCaret();
        uint64_t IndexAtPoint(Float2 point);
        // The code-point boundary of the view nearest to x pixels from its start.
        uint64_t IndexAtX(core::StringView view, float x);
        // The text as shown: the mask repeated in password mode.
        core::String DisplayText() const;
        // The width of the first count code points of the view.
        float MeasurePrefix(core::StringView view, uint64_t count);
        // The lines of the display text (which must outlive them).
        core::Array<Line> LayOutLines(core::StringView display);
        float LineHeight();
        uint64_t VisibleLineCount();

        const core::String& GetText() const noexcept { return m_text; }
        const core::String& GetReportedText() const noexcept { return m_reportedText; }
        uint64_t GetCaret() const noexcept { return m_caret; }
        uint64_t GetSelectionAnchor() const noexcept { return m_selectionAnchor; }
        bool HasSelection() const noexcept { return m_caret != m_selectionAnchor; }
        // Moves the caret (clamped to the text); collapse also moves the anchor.
        void SetCaret(uint64_t index, bool collapse);
        void SetSelection(uint64_t anchor, uint64_t caret);
        float GetScrollX() const noexcept { return m_scrollX; }
        uint64_t GetFirstLine() const noexcept { return m_firstLine; }
        bool IsDragging() const noexcept { return m_dragging; }
        // The caret blinks in steps: shown for CaretBlinkSeconds from every move or edit, then
        // hidden as long, and so on, so that a focused field left alone changes its picture
        // twice a blink cycle and never in between (a fade would change it in every frame).
        static constexpr float CaretBlinkSeconds = 0.53f;
        // Typed by Control+Backspace: deletes the word before the caret.
        static constexpr uint32_t DeleteWordBackwardCharacter = 0x7F;
        // Seconds since the caret last moved, within one cycle; it advances as the field draws.
        float GetCaretTime() const noexcept { return m_caretTime; }
        bool CaretShown() const noexcept { return m_caretTime < CaretBlinkSeconds; }
        // The seconds from the field's last drawing until the caret next shows or hides.
        float SecondsToCaretChange() const noexcept;
        // The number of code points of the text.
        uint64_t Length() const noexcept;

        // Null: the theme's.
        graphics::Typeface* typeface = nullptr;
        float fontSize = 10;
        bool multiLine = false;
        bool wrap = false;
        Colour textColour{0, 0, 0, 1};
        Colour backgroundColour{0, 0, 0, 0};
        bool password = false;
        uint32_t maskCharacter = 0x2022;
        // Asked before every typed character except Backspace with the text
        // without the selection, the character and the insertion index; an
        // empty result rejects the character, another replaces it.
        core::Function<core::Optional<uint32_t>(core::StringView, uint32_t, uint64_t)> inputFilter;
        core::Function<core::String(core::StringView)> commitTransform;
        // Every edit: the inserted code point, 8 for Backspace, 127 for Delete.
        core::Function<void(uint32_t)> onEdit;
        // The committed text, when it changed.
        core::Function<void(core::StringView)> onChange;
        Colour selectionColour{0, 0.53f, 1, 1};
        Colour selectedTextColour{1, 1, 1, 1};

    protected:
        // The sized font for measuring and drawing; null off a canvas or
        // without any typeface.
        graphics::Font* SizedFont();
        // The caret's line: the first whose end is at or after the caret.
        static uint64_t CaretLine(const core::Array<Line>& lines, uint64_t caret) noexcept;
        bool ShiftHeld() const;
        bool IsFocused() const noexcept;
        void CollapseTo(uint64_t index);
        // The caret's index moved to the word boundary after it (the end of the next word) or
        // before it (the start of the previous word), as the page's text fields move.
        uint64_t WordBoundary(bool forward) const;
        // As the page's fields count clicks: a press within half a second and four pixels of the
        // last counts on from it; a press held and dragged away is no click.
        static constexpr double ClickSeconds = 0.5;
        static constexpr float ClickDistance = 4;
        // Counts a press of the left button: 1, or the count of the clicks it follows, up to 3.
        int32_t CountPress(Float2 position);
        // A held press that moved away from where it went down starts the count anew.
        void EndClicksIfMovedAway(Float2 position) noexcept;
        void Paste();
        void DrawRun(core::StringView text, const graphics::TextStyle& style, Float2 position, Float2 box,
                     Float2 anchor, float clipY, float clipHeight, float bandY, float bandHeight, bool selected,
                     float startX, float endX);
        void PushClip(float left, float right, float top, float height);

        core::String m_text;
        core::String m_reportedText;
        float m_caretTime = 0;
        uint64_t m_caret = 0;
        uint64_t m_selectionAnchor = 0;
        float m_scrollX = 0;
        uint64_t m_firstLine = 0;
        bool m_dragging = false;
        // Click counting: a press soon after the last, near it, counts on from it (two select the
        // word under the pointer, three the whole text), and its release keeps what it selected.
        uint64_t m_lastPressTime = 0;
        Float2 m_lastPressPosition{0, 0};
        int32_t m_pressCount = 0;
    };
}
