/*
 * Implements an editable text box with a caret, a selection, paste, optional masking and several
 * lines. Caret and anchor count code points while the text is UTF-8 bytes, so edits first turn
 * indices into byte positions. Typing, paste and deletion go through ReplaceSelection, caret moves
 * through SetCaret, and ScrollToCaret then updates the scroll state that hit testing and drawing
 * share. Lines are laid out on demand rather than stored. Edits are reported through onEdit, while
 * Commit reports a changed text through onChange on Enter in a single-line field or on loss of
 * focus.
 */
#include "vyr/ui/TextField.h"

#include "core/TextWords.h"

#include "core/Clipboard.h"
#include "core/Platform.h"
#include "core/WideString.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/input/Source.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Theme.h"

#include <algorithm>
#include <cmath>

using namespace core::literals;

namespace vyr::ui
{
    namespace
    {
        // Code points counted and found with the same decoder everywhere, so
        // that indices, byte offsets and the font's line ranges agree even
        // for malformed UTF-8.
        uint64_t CountCodePoints(core::StringView view) noexcept
        {
            uint64_t count = 0;
            const char* cursor = view.Begin();
            const char* const end = view.End();
            while (cursor < end)
            {
                core::Utf8::NextBounded(cursor, end);
                ++count;
            }
            return count;
        }

        // Where the code point of the index starts (the end when past it).
        const char* AtIndex(core::StringView view, uint64_t index) noexcept
        {
            const char* cursor = view.Begin();
            const char* const end = view.End();
            // An index past the last code point stops at the end, so callers can pass one that is
            // too large. The walk starts from the beginning on each call, so its cost grows with
            // the index.
            for (uint64_t i = 0; i < index && cursor < end; ++i)
                core::Utf8::NextBounded(cursor, end);
            return cursor;
        }

        core::StringView Prefix(core::StringView view, uint64_t count) noexcept
        {
            return core::StringView(view.Begin(), AtIndex(view, count));
        }

        float Round(float value) noexcept { return std::round(value); }

        // Drops the fraction, so 7.9 becomes 7. Negative values and NaN give 0 and large ones the
        // maximum, because casting a float outside the target's range is undefined.
        uint32_t ToPixel(float value) noexcept
        {
            if (!(value > 0))
                return 0;
            // As a float the constant rounds to 4294967296, so a value that gets past this line
            // fits.
            if (value >= 4294967295.0f)
                return UINT32_MAX;
            return uint32_t(value);
        }

        // Lone surrogates and values past U+10FFFF have no UTF-8 form.
        uint32_t Encodable(uint32_t codePoint) noexcept
        {
            if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
                return 0xFFFD;
            return codePoint;
        }

        // Background, shadow and outline are fully transparent: the field paints its own
        // background and selection, and the style adds only letters.
        graphics::TextStyle PlainStyle(graphics::Colour<unsigned char> colour, graphics::TextAnchor anchor)
        {
            graphics::TextStyle style{};
            style.textColour = colour;
            style.backgroundColour = {0, 0, 0, 0};
            style.shadowColour = {0, 0, 0, 0};
            style.outlineColour = {0, 0, 0, 0};
            style.shadowOffset = core::Vector2<float>{0, 0};
            style.outlineWidth = 0;
            style.alignment = uint8_t(anchor);
            style.spareFlag = 0;
            style.wordWrap = 0;
            style.otherFlags = 0;
            return style;
        }
    }

    TextField::TextField() : FocusableWidget(this) {}

    uint64_t TextField::Length() const noexcept
    {
        return CountCodePoints(m_text.View());
    }

    // ---- Registration and theme ------------------------------------------------------

    void TextField::OnAttach(Canvas* canvas)
    {
        canvas->RegisterClickable(this);
        canvas->RegisterFocusable(this);
    }

    void TextField::OnDetach(Canvas* canvas)
    {
        // Capture is given up before unregistering, so that the canvas does not keep a detached
        // field as its handler. OnCaptureReleased ends a drag still in progress.
        if (canvas->GetCaptureHandler() == static_cast<IInputCaptureHandler*>(this))
        {
            canvas->ClearCapture();
            OnCaptureReleased();
        }
        canvas->UnregisterClickable(this);
        canvas->UnregisterFocusable(this);
    }

    // Replaces these values on each call, so a colour set by hand beforehand does not survive it.
    void TextField::ApplyTheme(const Theme* theme)
    {
        fontSize = theme->fontSize;
        textColour = theme->textColour;
        selectionColour = theme->dropdownHighlightBackgroundColour;
        selectedTextColour = theme->dropdownHighlightTextColour;
    }

    void TextField::SetAnimatedColour(uint8_t property, const Colour& colour)
    {
        if (property == 1)
            textColour = colour;
    }

    // ---- Caret and selection ---------------------------------------------------------

    void TextField::SetCaret(uint64_t index, bool collapse)
    {
        // Clamping here lets callers pass a position worked out before the text changed. Resetting
        // the time below restarts the blink with the caret shown. With collapse false the anchor
        // stays, and the selection stretches from it to the caret.
        m_caret = std::min(index, Length());
        m_caretTime = 0;
        if (collapse)
            m_selectionAnchor = m_caret;
    }

    void TextField::CollapseTo(uint64_t index)
    {
        SetCaret(index, true);
    }

    void TextField::SetSelection(uint64_t anchor, uint64_t caret)
    {
        // Both ends are clamped to the text. The anchor may lie before or after the caret; code
        // that needs an ordered range takes the minimum and maximum of the two.
        const uint64_t length = Length();
        m_selectionAnchor = std::min(anchor, length);
        m_caret = std::min(caret, length);
        m_caretTime = 0;
    }

    float TextField::SecondsToCaretChange() const noexcept
    {
        // A cycle is one period shown and one hidden, with m_caretTime running from 0 to twice
        // CaretBlinkSeconds. A quarter of a period into the hidden half, three quarters of a
        // period remain.
        return CaretShown() ? CaretBlinkSeconds - m_caretTime : 2 * CaretBlinkSeconds - m_caretTime;
    }

    bool TextField::IsFocused() const noexcept
    {
        return m_canvas != nullptr && m_canvas->GetFocus() == this;
    }

    bool TextField::ShiftHeld() const
    {
        // Without a canvas or a current input source, Shift counts as not held.
        const input::Source* source = m_canvas != nullptr ? m_canvas->GetCurrentSource() : nullptr;
        return source != nullptr && source->IsKeyDown(input::Key::Shift);
    }

    void TextField::SetText(core::StringView text)
    {
        m_text = text;
        // Marking the text as already reported keeps the next Commit from announcing it through
        // onChange, unless the transform changes it.
        m_reportedText = m_text;
        CollapseTo(Length());
        ScrollToCaret();
    }

    void TextField::SelectAll()
    {
        m_selectionAnchor = 0;
        SetCaret(Length(), false);
        ScrollToCaret();
    }

    void TextField::Commit()
    {
        // The transform runs before the comparison below, so onChange receives the transformed
        // text. If it changes nothing, caret and selection are left alone.
        if (commitTransform)
        {
            core::String transformed = commitTransform(m_text.View());
            if (!transformed.View().Equals(m_text.View()))
            {
                m_text = std::move(transformed);
                CollapseTo(Length());
            }
        }
        if (!m_text.View().Equals(m_reportedText.View()))
        {
            // Updated before the callback, so that a Commit started inside onChange finds an
            // unchanged text already reported.
            m_reportedText = m_text;
            if (onChange)
                onChange(m_text.View());
        }
    }

    core::String TextField::DisplayText() const
    {
        if (!password)
            return m_text;
        // One mask character stands for each code point, so an index means the same in the real
        // and the displayed text: three code points show as three masks, whatever their byte
        // length.
        const core::String mask = core::String::FromCodePoint(Encodable(maskCharacter));
        return core::String::Repeat(mask.View(), Length());
    }

    // ---- Editing -------------------------------------------------------------------------

    void TextField::ReplaceSelection(core::StringView inserted)
    {
        // Joins the part before the selection, the inserted part and the part after it. With
        // "abcd", anchor 3 and caret 1, inserting "X" gives "aXd" and puts the caret at 2. Equal
        // anchor and caret make this a plain insertion, and an empty view makes it a deletion. The
        // inserted view must not point into m_text, because it is counted after m_text has been
        // replaced.
        const uint64_t low = std::min(m_caret, m_selectionAnchor);
        const uint64_t high = std::max(m_caret, m_selectionAnchor);
        const core::StringView all = m_text.View();
        const char* const lowByte = AtIndex(all, low);
        const char* const highByte = AtIndex(all, high);
        core::String result;
        result.Reserve(uint64_t(lowByte - all.Begin()) + inserted.Length() + uint64_t(all.End() - highByte));
        result.AppendView(core::StringView(all.Begin(), lowByte));
        result.AppendView(inserted);
        result.AppendView(core::StringView(highByte, all.End()));
        m_text = std::move(result);
        CollapseTo(low + CountCodePoints(inserted));
    }

    void TextField::InsertCharacter(uint32_t codePoint)
    {
        if (codePoint == 10 && !multiLine)
            return;
        // The delete character is what Control+Backspace types: the word before the caret goes.
        if (codePoint == DeleteWordBackwardCharacter)
        {
            if (m_caret == m_selectionAnchor)
            {
                // With nothing selected, the anchor moves to the word start so that
                // ReplaceSelection removes the stretch up to the caret. If it does not move, there
                // is nothing to delete and nothing is reported.
                m_selectionAnchor = WordBoundary(false);
                if (m_selectionAnchor == m_caret)
                    return;
            }
            ReplaceSelection(core::StringView());
            if (onEdit)
                onEdit(8);
            return;
        }
        // Backspace bypasses the filter, which judges characters to be added. The filter sees the
        // text as it would be with the selection gone, and the index where the character would go;
        // it can refuse the character by returning no value, or swap it for another.
        if (inputFilter && codePoint != 8)
        {
            const uint64_t low = std::min(m_caret, m_selectionAnchor);
            const uint64_t high = std::max(m_caret, m_selectionAnchor);
            const core::StringView all = m_text.View();
            core::String without(core::StringView(all.Begin(), AtIndex(all, low)));
            without.AppendView(core::StringView(AtIndex(all, high), all.End()));
            const core::Optional<uint32_t> filtered = inputFilter(without.View(), codePoint, low);
            if (!filtered.HasValue())
                return;
            codePoint = filtered.Value();
        }
        // Tested after the filter, so a carriage return is dropped even when the filter returns
        // one.
        if (codePoint == 13)
            return;
        if (codePoint == 8)
        {
            // With no selection, the code point before the caret is selected and then deleted; at
            // index 0 there is none.
            if (m_caret == m_selectionAnchor)
            {
                if (m_caret == 0)
                    return;
                m_selectionAnchor = m_caret - 1;
            }
            ReplaceSelection(core::StringView());
            if (onEdit)
                onEdit(8);
            return;
        }
        // Replaced before it is stored and reported, so onEdit receives the character that went
        // into the text.
        codePoint = Encodable(codePoint);
        const core::String encoded = core::String::FromCodePoint(codePoint);
        ReplaceSelection(encoded.View());
        if (onEdit)
            onEdit(codePoint);
    }

    uint64_t TextField::WordBoundary(bool forward) const
    {
        // A masked text shows no words: its ends stand for them.
        const uint64_t length = Length();
        if (password)
            return forward ? length : 0;
        const core::StringView all = m_text.View();
        // The word search works in bytes, so the caret index becomes a byte offset and the result
        // is counted back into code points. After a two-byte letter and a space, index 2 is offset
        // 3.
        const uint64_t at = uint64_t(AtIndex(all, std::min(m_caret, length)) - all.Begin());
        const uint64_t to = forward ? core::NextWordEnd(all, at) : core::PreviousWordStart(all, at);
        return CountCodePoints(core::StringView(all.Begin(), all.Begin() + to));
    }

    void TextField::OnCharacter(uint32_t codePoint)
    {
        InsertCharacter(codePoint);
        ScrollToCaret();
    }

    void TextField::Paste()
    {
        const core::String clipboard = core::ReadClipboardText();
        const core::StringView view = clipboard.View();
        // Without a filter and without backspaces the pasted text goes in
        // at once, so that a large paste does not rebuild the text for every
        // character; each kept character is still reported.
        bool batch = !inputFilter;
        for (const char* cursor = view.Begin(); batch && cursor < view.End();)
        {
            if (core::Utf8::NextBounded(cursor, view.End()) == 8)
                batch = false;
        }
        // The first character that is inserted replaces the selection and collapses it, so the
        // rest follow at the caret.
        if (!batch)
        {
            for (const char* cursor = view.Begin(); cursor < view.End();)
                InsertCharacter(core::Utf8::NextBounded(cursor, view.End()));
            ScrollToCaret();
            return;
        }
        core::String kept;
        core::Array<uint32_t> reported;
        for (const char* cursor = view.Begin(); cursor < view.End();)
        {
            const uint32_t codePoint = core::Utf8::NextBounded(cursor, view.End());
            // Dropping carriage returns turns CR LF into one line feed in a multi-line field. A
            // single-line field loses both, so two pasted lines "a" and "b" become "ab".
            if (codePoint == 13 || (codePoint == 10 && !multiLine))
                continue;
            kept.AppendCodePoint(codePoint);
            reported.PushBack(codePoint);
        }
        // A paste that keeps nothing leaves the current selection in place.
        if (!reported.IsEmpty())
        {
            ReplaceSelection(kept.View());
            if (onEdit)
            {
                // The reports start once the whole paste is in the text, not after each character
                // is inserted.
                for (uint32_t codePoint : reported)
                    onEdit(codePoint);
            }
        }
        ScrollToCaret();
    }

    void TextField::OnKeyDown(input::Source* source, input::KeyCode key)
    {
        // Cases that move the caret set a target and reach the common end, where Shift decides
        // between extending and collapsing the selection. Cases that return skip the final scroll,
        // because they have scrolled already or changed nothing.
        const bool shift = source != nullptr && source->IsKeyDown(input::Key::Shift);
        const bool ctrl = source != nullptr && source->IsKeyDown(input::Key::Ctrl);
        const bool alt = source != nullptr && source->IsKeyDown(input::Key::Alt);
        const bool ctrlOnly = ctrl && !shift && !alt;
        const uint64_t length = Length();
        bool hasTarget = false;
        uint64_t target = 0;
        switch (key)
        {
        case input::Key::Enter:
            // In a multi-line field Enter is text and passes through the filter like a typed
            // character.
            if (multiLine)
                InsertCharacter(10);
            else
                Commit();
            break;
        case 'V':
            if (!ctrlOnly)
                return;
            Paste();
            return;
        case 'A':
            if (!ctrlOnly)
                return;
            SelectAll();
            return;
        case input::Key::End:
            hasTarget = true;
            target = length;
            // Without Control, End stops at the end of the caret's line as laid out, wrapped lines
            // included.
            if (multiLine && !ctrl)
            {
                const core::String display = DisplayText();
                const core::Array<Line> lines = LayOutLines(display.View());
                target = lines[CaretLine(lines, m_caret)].endIndex;
            }
            break;
        case input::Key::Home:
            hasTarget = true;
            target = 0;
            if (multiLine && !ctrl)
            {
                const core::String display = DisplayText();
                const core::Array<Line> lines = LayOutLines(display.View());
                target = lines[CaretLine(lines, m_caret)].startIndex;
            }
            break;
        case input::Key::LeftArrow:
            // Without Control and Shift, an arrow key collapses a selection to the side it points
            // to instead of moving on: with 2 to 5 selected, Left puts the caret at 2 and Right at
            // 5.
            if (ctrl && !alt)
                hasTarget = true, target = WordBoundary(false);
            else if (HasSelection() && !shift)
                CollapseTo(std::min(std::min(m_caret, m_selectionAnchor), length));
            else if (m_caret > 0)
                hasTarget = true, target = m_caret - 1;
            break;
        case input::Key::RightArrow:
            if (ctrl && !alt)
                hasTarget = true, target = WordBoundary(true);
            else if (HasSelection() && !shift)
                CollapseTo(std::min(std::max(m_caret, m_selectionAnchor), length));
            else if (m_caret < length)
                hasTarget = true, target = m_caret + 1;
            break;
        case input::Key::UpArrow:
        case input::Key::DownArrow:
            if (!multiLine)
                return;
            MoveByLine(key == input::Key::DownArrow, shift);
            break;
        case input::Key::Delete:
            // Without a selection, one is made over the next code point, or up to the next word
            // boundary with Control, and removed the same way. At the end of the text nothing is
            // removed or reported.
            if (!HasSelection())
            {
                if (m_caret >= length)
                    break;
                m_selectionAnchor = ctrl && !alt ? WordBoundary(true) : m_caret + 1;
            }
            ReplaceSelection(core::StringView());
            if (onEdit)
                onEdit(127);
            break;
        default:
            return;
        }
        if (hasTarget)
            SetCaret(target, !shift);
        ScrollToCaret();
    }

    bool TextField::WantsKeyRepeat(input::KeyCode key)
    {
        // Holding Enter repeats line breaks in a multi-line field but does not commit again and
        // again in a single-line one.
        if (key == input::Key::Enter)
            return multiLine;
        return (key >= 37 && key <= 40) || key == input::Key::Delete || key == 'V';
    }

    // ---- Measuring and layout --------------------------------------------------------------

    graphics::Font* TextField::SizedFont()
    {
        if (m_canvas == nullptr)
            return nullptr;
        // The font is sized with the horizontal scale, so the widths and heights measured with it
        // are in the absolute units used for drawing.
        return m_canvas->SizedFont(typeface, GetAbsoluteScale().x * fontSize);
    }

    float TextField::MeasurePrefix(core::StringView view, uint64_t count)
    {
        if (count == 0)
            return 0;
        graphics::Font* const font = SizedFont();
        if (font == nullptr)
            return 0;
        const graphics::TextExtents extents = font->MeasureText(Prefix(view, count));
        return extents.right - extents.left;
    }

    float TextField::LineHeight()
    {
        graphics::Font* const font = SizedFont();
        return font != nullptr ? font->Height() : 0;
    }

    uint64_t TextField::IndexAtX(core::StringView view, float x)
    {
        const uint64_t n = CountCodePoints(view);
        if (n == 0)
            return 0;
        uint64_t low = 0;
        uint64_t high = n;
        // Finds the longest prefix no wider than x by halving the range, which relies on widths
        // not shrinking as characters are added. The middle is rounded up because, with low and
        // high one apart, rounding down would leave low where it is and never finish.
        while (low < high)
        {
            const uint64_t middle = low + (high - low + 1) / 2;
            if (MeasurePrefix(view, middle) <= x)
                low = middle;
            else
                high = middle - 1;
        }
        const uint64_t k = low;
        // Picks the nearer edge of the character under x. With characters 10 wide and x at 27, the
        // search ends at 2; x is 7 past that edge and 3 short of the next, so the result is 3. At
        // 25 the tie stays at 2.
        if (k < n && x - MeasurePrefix(view, k) > MeasurePrefix(view, k + 1) - x)
            return k + 1;
        return k;
    }

    // Turns the font's line ranges into lines that carry their code point range as well. Each line
    // points into the display string, which must therefore outlive the result.
    core::Array<TextField::Line> TextField::LayOutLines(core::StringView display)
    {
        core::Array<Line> lines;
        graphics::Font* const font = SizedFont();
        if (font == nullptr)
        {
            lines.PushBack(Line{display.Begin(), display.Length(), 0, CountCodePoints(display)});
            return lines;
        }
        const Float2 scale = GetAbsoluteScale();
        graphics::TextStyle style = PlainStyle({0, 0, 0, 255}, graphics::TextAnchor::BaselineLeft);
        style.wordWrap = wrap ? 1 : 0;
        // The margin comes off both sides: at scale 1 with no scroll, a width of 100 leaves 96.
        const float maxWidth = std::max(0.0f, scale.x * m_size.x - 2 * Round(2 * scale.x - m_scrollX));
        const graphics::TextExtents extents = font->LayOutText(display, style, maxWidth);
        const char* counted = display.Begin();
        uint64_t index = 0;
        for (const graphics::TextLineRange& range : extents.lines)
        {
            // Clamping keeps the views built from a range inside the display text.
            const uint64_t offset = std::min(range.offset, display.Length());
            const uint64_t length = std::min(range.length, display.Length() - offset);
            const char* const start = display.Begin() + offset;
            if (start >= counted)
            {
                // Counting from the end of the previous line includes characters that lie between
                // two ranges. If "ab", a line feed and "cd" come back as ranges starting at bytes
                // 0 and 3, the second line starts at index 3, not 2.
                index += CountCodePoints(core::StringView(counted, start));
            }
            else
            {
                // Ranges are in order; one that starts earlier is counted afresh.
                index = CountCodePoints(core::StringView(display.Begin(), start));
            }
            const uint64_t count = CountCodePoints(core::StringView(start, start + length));
            lines.PushBack(Line{start, length, index, index + count});
            counted = start + length;
            index += count;
        }
        // Callers subtract one from the line count and index with the result, so there has to be
        // at least one line.
        if (lines.IsEmpty())
            lines.PushBack(Line{display.Begin(), 0, 0, 0});
        return lines;
    }

    uint64_t TextField::VisibleLineCount()
    {
        const float g = LineHeight();
        if (!(g > 0))
            return 1;
        const float sy = GetAbsoluteScale().y;
        // At scale 1, a height of 50 leaves 46 between the margins, which holds three lines of
        // height 15. Room for less than one line still counts as one.
        const float available = sy * m_size.y - 2 * Round(2 * sy);
        if (g > available)
            return 1;
        const float count = std::floor(available / g);
        // The cap keeps a huge quotient from being converted to an integer it does not fit.
        return count >= 1.0e18f ? uint64_t(1e18) : std::max<uint64_t>(1, uint64_t(count));
    }

    uint64_t TextField::CaretLine(const core::Array<Line>& lines, uint64_t caret) noexcept
    {
        // The first line that ends at or after the caret wins. With ranges 0 to 5 and 5 to 9, as
        // wrapping can give, caret 5 is on the first line. A caret past all lines gives the last
        // one, so the array must not be empty.
        for (uint64_t i = 0; i < lines.Count(); ++i)
        {
            if (lines[i].endIndex >= caret)
                return i;
        }
        return lines.Count() - 1;
    }

    uint64_t TextField::IndexAtPoint(Float2 point)
    {
        const Float2 a = GetAbsolutePosition();
        const Float2 scale = GetAbsoluteScale();
        // Uses the same rounded margin and scroll as Draw, so that a press lands on the letter
        // shown there.
        const float x = point.x - a.x - Round(2 * scale.x - m_scrollX);
        const core::String display = DisplayText();
        if (!multiLine)
            return IndexAtX(display.View(), x);
        const core::Array<Line> lines = LayOutLines(display.View());
        const float g = LineHeight();
        const float dy = point.y - a.y - Round(2 * scale.y);
        uint64_t line;
        // A point above the text picks the line before the first visible one, so each upward drag
        // event can scroll by a line.
        if (dy < 0)
            line = m_firstLine > 0 ? m_firstLine - 1 : m_firstLine;
        else if (!(g > 0))
            line = m_firstLine;
        else
        {
            const float down = std::floor(dy / g);
            // Comparing as floats first keeps a far-off point from being converted to an integer
            // that cannot hold it; the minimum below then picks the last line.
            line = down >= float(lines.Count()) ? lines.Count() : m_firstLine + uint64_t(down);
        }
        line = std::min(line, lines.Count() - 1);
        return lines[line].startIndex + IndexAtX(lines[line].Text(), x);
    }

    void TextField::ScrollToCaret()
    {
        // An unfocused field shows the beginning of its text, wherever the caret is.
        if (!IsFocused())
        {
            m_scrollX = 0;
            m_firstLine = 0;
            return;
        }
        const core::String display = DisplayText();
        if (!multiLine)
        {
            m_firstLine = 0;
            const float visible = std::max(0.0f, (m_size.x - 4) * GetAbsoluteScale().x);
            const float caretX = MeasurePrefix(display.View(), m_caret);
            // Scrolls by the least amount that brings the caret into view: with 100 visible, no
            // scroll and the caret at 130, the scroll becomes 30.
            if (caretX - m_scrollX > visible)
                m_scrollX = caretX - visible;
            else if (caretX < m_scrollX)
                m_scrollX = caretX;
            const float whole = MeasurePrefix(display.View(), CountCodePoints(display.View()));
            // After a deletion the text may end before the visible width does. The limit pulls the
            // scroll back, so that no text stays hidden at the left while there is room at the
            // right.
            const float limit = std::max(0.0f, whole - visible);
            m_scrollX = m_scrollX < 0 ? 0 : std::min(m_scrollX, limit);
            return;
        }
        // Cleared before the layout, because LayOutLines derives the wrap width from m_scrollX.
        m_scrollX = 0;
        const core::Array<Line> lines = LayOutLines(display.View());
        uint64_t a = CaretLine(lines, m_caret);
        const uint64_t v = VisibleLineCount();
        if (a >= m_firstLine && a >= m_firstLine + v)
            a = a - v + 1;
        else if (a >= m_firstLine && a < m_firstLine + v)
            a = m_firstLine;
        const uint64_t count = lines.Count();
        // Keeps the last page full: six lines with three visible cap the first line at 3.
        m_firstLine = std::min(a, count > v ? count - v : 0);
    }

    void TextField::MoveByLine(bool down, bool extend)
    {
        const core::String display = DisplayText();
        const core::Array<Line> lines = LayOutLines(display.View());
        const uint64_t o = CaretLine(lines, m_caret);
        if (down && o + 1 >= lines.Count())
        {
            SetCaret(Length(), !extend);
            return;
        }
        if (!down && o == 0)
        {
            SetCaret(0, !extend);
            return;
        }
        const Line& from = lines[o];
        // The caret can sit before the line's start when characters between two lines belong to
        // neither, and the unsigned subtraction would then wrap. The horizontal position is
        // measured afresh on each move.
        const float x = MeasurePrefix(from.Text(), m_caret > from.startIndex ? m_caret - from.startIndex : 0);
        const Line& to = lines[down ? o + 1 : o - 1];
        SetCaret(to.startIndex + IndexAtX(to.Text(), x), !extend);
    }

    // ---- Pointer and focus ---------------------------------------------------------------

    int32_t TextField::CountPress(Float2 position)
    {
        const uint64_t now = core::Clock::Now();
        const float dx = position.x - m_lastPressPosition.x, dy = position.y - m_lastPressPosition.y;
        // Each press is compared with the one before it, not with the first of the series. One
        // that comes too late or too far away starts again at 1, and a fourth quick press still
        // counts as 3.
        const bool follows = m_pressCount > 0 &&
                             double(now - m_lastPressTime) <= ClickSeconds * double(core::Clock::Frequency) &&
                             dx * dx + dy * dy <= ClickDistance * ClickDistance;
        m_pressCount = follows ? std::min(m_pressCount + 1, 3) : 1;
        m_lastPressTime = now;
        m_lastPressPosition = position;
        return m_pressCount;
    }

    bool TextField::OnPointerDown(Float2 position)
    {
        // Taken before the focus moves, so that it matches the scroll position at the time of the
        // press.
        const uint64_t index = IndexAtPoint(position);
        Canvas* const canvas = m_canvas;
        if (canvas != nullptr && canvas->GetFocus() != this)
            canvas->MoveFocus(this);
        // A Shift+press extends the selection: it is no click of a double click.
        if (ShiftHeld())
            m_pressCount = 0;
        else if (CountPress(position) >= 2)
        {
            // A third press, or a second one in a masked field, keeps this full range; a second
            // press on plain text narrows it to a word.
            uint64_t start = 0, end = Length();
            // A masked text shows no words: its ends stand for them.
            if (m_pressCount == 2 && !password)
            {
                const core::StringView all = m_text.View();
                const uint64_t at = uint64_t(AtIndex(all, index) - all.Begin());
                uint64_t startByte = 0, endByte = 0;
                core::WordAt(all, at, startByte, endByte);
                start = CountCodePoints(core::StringView(all.Begin(), all.Begin() + startByte));
                end = CountCodePoints(core::StringView(all.Begin(), all.Begin() + endByte));
            }
            SetSelection(start, end);
            ScrollToCaret();
            // No drag starts here, so pointer moves that follow leave the selection as it is.
            m_dragging = false;
            return true;
        }
        SetCaret(index, !ShiftHeld());
        ScrollToCaret();
        m_dragging = true;
        // Capture lets the field follow the drag through its captured pointer handlers. If another
        // handler holds it already, it is left there, and OnPointerUp can finish the drag.
        if (canvas != nullptr && canvas->GetCaptureHandler() == nullptr)
            canvas->SetCapture(this, this);
        return true;
    }

    void TextField::EndClicksIfMovedAway(Float2 position) noexcept
    {
        // Moving away between presses breaks the series, so coming back in time still counts as a
        // first press.
        const float dx = position.x - m_lastPressPosition.x, dy = position.y - m_lastPressPosition.y;
        if (dx * dx + dy * dy > ClickDistance * ClickDistance)
            m_pressCount = 0;
    }

    void TextField::OnCapturedPointerMove(Float2 position)
    {
        EndClicksIfMovedAway(position);
        if (!m_dragging)
            return;
        SetCaret(IndexAtPoint(position), false);
        ScrollToCaret();
    }

    uint8_t TextField::OnCapturedPointerUp(Float2 position)
    {
        if (m_dragging)
        {
            SetCaret(IndexAtPoint(position), false);
            ScrollToCaret();
        }
        if (m_canvas != nullptr && m_canvas->GetCaptureHandler() == static_cast<IInputCaptureHandler*>(this))
        {
            m_canvas->ClearCapture();
            OnCaptureReleased();
        }
        return CaptureResult::Consumed;
    }

    void TextField::OnCaptureReleased()
    {
        m_dragging = false;
    }

    bool TextField::OnPointerUp(Float2 position)
    {
        // The release of a double or triple click keeps the word or text it selected.
        if (m_pressCount >= 2 && !m_dragging)
            return true;
        // After an ordinary press m_dragging is still set, so the release stretches the selection
        // to its end point instead of collapsing it.
        const bool extend = m_dragging || ShiftHeld();
        SetCaret(IndexAtPoint(position), !extend);
        ScrollToCaret();
        m_dragging = false;
        return true;
    }

    void TextField::OnFocusLost(Widget*)
    {
        // Scroll and drag state are reset first, because Commit may call out through onChange.
        m_scrollX = 0;
        m_firstLine = 0;
        m_dragging = false;
        Commit();
    }

    // ---- Drawing -------------------------------------------------------------------------------

    void TextField::PushClip(float left, float right, float top, float height)
    {
        const uint32_t x0 = ToPixel(left);
        const uint32_t x1 = ToPixel(right);
        // An inverted span becomes an empty rectangle; the unsigned difference would otherwise
        // wrap to a huge width.
        m_canvas->PushScissor(ScissorRect{x0, ToPixel(top), x1 > x0 ? x1 - x0 : 0, ToPixel(height)});
    }

    void TextField::DrawRun(core::StringView text, const graphics::TextStyle& style, Float2 position, Float2 box,
                            Float2 anchor, float clipY, float clipHeight, float bandY, float bandHeight, bool selected,
                            float startX, float endX)
    {
        Canvas* const canvas = m_canvas;
        const float size = GetAbsoluteScale().x * fontSize;
        if (!selected)
        {
            if (!text.IsEmpty())
                canvas->DrawText(text, typeface, size, style, position, box, anchor);
            return;
        }
        // A selected run is drawn in parts: left and right of the selection in the normal colour,
        // then the band, then the selected part in its own colour. Each pass draws the whole text
        // at the same position and lets the scissor cut it, so letters do not shift where the
        // selection begins or ends.
        const Float2 a = GetAbsolutePosition();
        const float w = GetAbsoluteSize().x;
        if (!text.IsEmpty())
        {
            PushClip(a.x + 1, startX, clipY, clipHeight);
            canvas->DrawText(text, typeface, size, style, position, box, anchor);
            canvas->PopScissor();
            PushClip(endX, a.x + w - 1, clipY, clipHeight);
            canvas->DrawText(text, typeface, size, style, position, box, anchor);
            canvas->PopScissor();
        }
        // Filled even when the text is empty, which is how a selected blank line shows. It has to
        // come before the selected text, or the band would cover it.
        canvas->FillRect(selectionColour, Float2{startX, bandY}, Float2{endX - startX, bandHeight});
        if (!text.IsEmpty())
        {
            graphics::TextStyle selectedStyle = style;
            selectedStyle.textColour = Colour::ToRGBA8(selectedTextColour);
            PushClip(startX, endX, clipY, clipHeight);
            canvas->DrawText(text, typeface, size, selectedStyle, position, box, anchor);
            canvas->PopScissor();
        }
    }

    void TextField::Draw()
    {
        Canvas* const canvas = m_canvas;
        if (canvas == nullptr)
            return;
        const Float2 a = GetAbsolutePosition();
        const Float2 z = GetAbsoluteSize();
        const float w = z.x, h = z.y;
        const Float2 scale = GetAbsoluteScale();
        const bool focused = IsFocused();

        canvas->FrameRect(Float2{1, 1}, focused ? Colour{0.5f, 0.75f, 1, 1} : Colour{0.75f, 0.75f, 0.75f, 1}, a, z);
        if (backgroundColour.alpha != 0)
            canvas->FillRect(backgroundColour, Float2{a.x + 1, a.y + 1}, Float2{w - 2, h - 2});

        const graphics::Colour<unsigned char> colour = Colour::ToRGBA8(textColour);
        // Settles m_scrollX and m_firstLine for this frame before the offsets below are computed
        // from them.
        ScrollToCaret();
        const core::String display = DisplayText();
        const core::StringView d = display.View();
        canvas->PushScissor(ScissorRect{ToPixel(std::max(0.0f, a.x + 1)), ToPixel(std::max(0.0f, a.y + 1)),
                                        ToPixel(std::max(0.0f, w - 2)), ToPixel(std::max(0.0f, h - 2))});

        const Colour caretColour = textColour;
        bool caretShown = false;
        if (focused)
        {
            const float step = canvas->GetTimeStep();
            // Wrapping at two periods keeps the time within the cycle that SecondsToCaretChange
            // counts from.
            if (step > 0)
                m_caretTime = std::fmod(m_caretTime + step, 2 * CaretBlinkSeconds);
            caretShown = CaretShown();
        }
        const float caretWidth = std::max(1.0f, Round(scale.x));
        // Where the text starts relative to the field: 2 at scale 1 without scroll, and -28 when
        // scrolled by 30.
        const float cx = Round(2 * scale.x - m_scrollX);
        const bool selected = focused && HasSelection();
        const uint64_t low = std::min(m_caret, m_selectionAnchor);
        const uint64_t high = std::max(m_caret, m_selectionAnchor);
        // An end of the selection that is scrolled out of view can lie far outside the field, so
        // both edges are held inside the frame.
        auto clampX = [&](float x) { return std::min(std::max(x, a.x + 1), a.x + w - 1); };

        if (!multiLine)
        {
            const float g = LineHeight();
            float startX = 0, endX = 0;
            if (selected)
            {
                startX = clampX(a.x + cx + MeasurePrefix(d, low));
                endX = clampX(a.x + cx + MeasurePrefix(d, high));
            }
            const graphics::TextStyle style = PlainStyle(colour, graphics::TextAnchor::MiddleLeft);
            // Centres a band one line high: in a field 30 high with a line height of 16, it starts
            // 7 below the top. The clip passed to DrawRun spans the full height instead.
            const float band = (h - g) / 2 + a.y;
            DrawRun(d, style, a, z, Float2{cx, h / 2}, a.y, h, band, g, selected, startX, endX);
            if (caretShown)
                canvas->FillRect(caretColour, Float2{a.x + cx + MeasurePrefix(d, m_caret), band},
                                 Float2{caretWidth, g});
        }
        else
        {
            const core::Array<Line> lines = LayOutLines(d);
            const float g = LineHeight();
            const uint64_t first = std::min(m_firstLine, lines.Count() - 1);
            const uint64_t end = std::min(lines.Count(), first + VisibleLineCount());
            float breakWidth = 0;
            if (selected)
            {
                if (graphics::Font* font = SizedFont())
                {
                    // A line break has no width of its own, so a selected one is shown as wide as
                    // a space.
                    const graphics::TextExtents space = font->MeasureText(" "_sv);
                    breakWidth = space.right - space.left;
                }
            }
            const graphics::TextStyle style = PlainStyle(colour, graphics::TextAnchor::TopLeft);
            const float top = a.y + Round(2 * scale.y);
            for (uint64_t k = first; k < end; ++k)
            {
                const Line& line = lines[k];
                const float y = top + float(k - first) * g;
                bool lineSelected = false;
                float startX = 0, endX = 0;
                if (selected)
                {
                    const uint64_t s0 = std::max(low, line.startIndex);
                    const uint64_t s1 = std::min(high, line.endIndex);
                    // Equality is let in for blank lines. With line ranges 0 to 2, 3 to 3 and 4 to
                    // 6 and a selection from 1 to 5, the middle line has both ends at 3 and shows
                    // just the break width, because its end lies before 5.
                    if (s0 <= s1)
                    {
                        startX = a.x + cx + MeasurePrefix(line.Text(), s0 - line.startIndex);
                        endX = a.x + cx + MeasurePrefix(line.Text(), s1 - line.startIndex);
                        if (line.endIndex < high)
                            endX += breakWidth;
                        startX = clampX(startX);
                        endX = clampX(endX);
                        // A selection that ends exactly where this line starts has no width here,
                        // so the line is drawn plain.
                        lineSelected = startX < endX;
                    }
                }
                DrawRun(line.Text(), style, Float2{a.x + cx, y}, Float2{std::max(0.0f, w - 2 * cx), g}, Float2{0, 0},
                        y, g, y, g, lineSelected, startX, endX);
            }
            if (caretShown)
            {
                const uint64_t caretLine = CaretLine(lines, m_caret);
                // The lower bound also keeps the unsigned difference used for the caret's height
                // from wrapping.
                if (caretLine >= first && caretLine < end)
                {
                    const Line& line = lines[caretLine];
                    const float x = MeasurePrefix(line.Text(), m_caret > line.startIndex ? m_caret - line.startIndex : 0);
                    canvas->FillRect(caretColour, Float2{a.x + cx + x, top + float(caretLine - first) * g},
                                     Float2{caretWidth, g});
                }
            }
        }
        canvas->PopScissor();
    }
}
