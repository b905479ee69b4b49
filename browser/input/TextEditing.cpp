/*
 * Turns typed text and editing keys into selection changes, clipboard transfers and value edits on
 * the focused text control. InsertText and HandleTextControlKey send their edits through
 * RunTextEdit, which fires "beforeinput", checks that the control is still editable in the same
 * document, applies the edit and calls FireInputEvent if the edit reports a change. FireInputEvent
 * fires "input", lays the document out again where needed and scrolls the caret into view with
 * RevealCaret. Script can run at both events, so frame, document and control have to be checked
 * again before they are used afterwards. Vertical moves, and Home and End within a line, work from
 * the laid-out lines.
 */
#include "browser/input/Clipboard.h"
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/ControlView.h"
#include "browser/forms/FormState.h"
#include "browser/forms/TextControl.h"
#include "browser/layout/LayoutBox.h"
#include "core/TextWords.h"

#include <algorithm>

namespace browser
{
    namespace
    {
        bool EditKeyIs(const KeyInput& input, const char* key)
        {
            return input.key.View().Equals(core::StringView(key));
        }

        // The lower argument has to be a lowercase ASCII letter, because the capital is computed
        // from it: 'c' - 'a' + 'A' is 'C'. Accepting both cases lets a shortcut work when Shift or
        // Caps Lock turns the key into its capital.
        bool EditKeyIsLetter(const KeyInput& input, char lower)
        {
            const core::StringView key = input.key.View();
            return key.Length() == 1 && (key[0] == lower || key[0] == lower - 'a' + 'A');
        }

        bool IsPasswordField(const dom::Element* control)
        {
            return control->IsHTML("input") && control->InputType().Equals("password");
        }

        // The control is still in the live frame's document and may be edited.
        bool EditStillAllowed(InputController& controller, Page* frame, dom::Document* document,
                              dom::Element* control)
        {
            // Liveness is tested first because script may have destroyed the frame, and the next
            // operand reads through it. Comparing against the document remembered before the event
            // also rejects a frame that has loaded another document in the meantime.
            return controller.IsAlive(frame) && frame->document.Get() == document &&
                   dom::ConnectedDocument(control) == document && forms::TextControl::IsEditable(control);
        }

        // "beforeinput", the edit when nothing stopped it, and "input" when the value changed.
        template <typename Edit>
        void RunTextEdit(InputController& controller, Page* frame, dom::Element* control, core::StringView inputType,
                         core::StringView data, Edit&& edit)
        {
            // Remembered before the event is sent, so that a document swapped by script can be
            // told from the one the edit was meant for.
            dom::Document* document = frame->document.Get();
            // A frame without a script runner sends no event and goes straight on to the edit. A
            // false result means the event was stopped, and then neither the edit nor "input"
            // follows.
            if (frame->scriptRunner != nullptr &&
                !frame->scriptRunner->DispatchInputEvent(*frame, control, "beforeinput", inputType, data))
                return;
            if (!EditStillAllowed(controller, frame, document, control))
                return;
            core::String scratch;
            // Read after "beforeinput", whose handlers may have set the value themselves, and
            // before the edit, so that it describes exactly the value being replaced.
            const bool wasEmpty = forms::ControlValueView(control, scratch).IsEmpty();
            // The edit callback reports whether it changed the value; an edit that changed nothing
            // sends no "input" event.
            if (edit())
                controller.FireInputEvent(frame, control, inputType, data, wasEmpty);
        }

        // The laid-out lines of the control in its frame; no style and no lines without a box.
        forms::ControlTextLayout LayOutControlText(InputController& controller, Page* frame, const dom::Element* control)
        {
            // Every failure here gives a default layout, so callers test for an empty line list
            // before they index lines or follow the style pointer.
            if (!controller.IsAlive(frame) || !frame->boxTree)
                return {};
            const layout::LayoutBox* box = frame->boxTree->FindBoxForNode(control);
            return box != nullptr ? frame->controlView.LayOutText(*box) : forms::ControlTextLayout{};
        }

        // The text of one line, with both ends held inside the value. For a value of length 5, a
        // line recorded as 3 to 9 gives the two bytes from 3 to 5, and a line that starts past the
        // end gives an empty view. The index itself is not checked, so it must be below the line
        // count.
        core::StringView LineText(const forms::ControlTextLayout& layout, uint64_t line) noexcept
        {
            const core::StringView value = layout.value;
            const uint64_t start = layout.lines[line].start < value.Length() ? layout.lines[line].start : value.Length();
            const uint64_t end = layout.lines[line].end < value.Length() ? layout.lines[line].end : value.Length();
            return core::StringView::FromPointerAndLength(value.Data() + start, end > start ? end - start : 0);
        }

        // The focus moved n lines up (negative) or down in a text area, keeping the caret's x.
        uint64_t VerticalMoveTarget(layout::TextMeasurer& fonts, const forms::ControlTextLayout& layout, uint64_t focus,
                                    int64_t n)
        {
            const uint64_t i = forms::LineOfOffset(layout.lines, focus);
            const core::StringView from = LineText(layout, i);
            // The caret's x is the line's own offset plus the width of the text before the caret.
            // With a line offset of 10 and 35 of text the caret stands at 45; on a target line
            // with offset 0 the search below then looks 45 into its text.
            const float x = layout.lineX[i] + forms::PrefixWidth(fonts, from, focus - layout.lines[i].start,
                                                                  layout.password, *layout.style);
            const int64_t t = static_cast<int64_t>(i) + n;
            if (t < 0)
                return 0;
            if (t >= static_cast<int64_t>(layout.lines.Count()))
                return layout.value.Length();
            const uint64_t target = static_cast<uint64_t>(t);
            const uint64_t start = layout.lines[target].start;
            // OffsetAtX counts from the start of the line it is given, so the line's start is
            // added to get an offset into the whole value.
            uint64_t offset = start + forms::OffsetAtX(fonts, LineText(layout, target), x - layout.lineX[target],
                                                       layout.password, *layout.style);
            // The end of a soft-wrapped line is the next line's start: stay on the target line.
            if (target + 1 < layout.lines.Count() && offset == layout.lines[target + 1].start && offset > start)
                offset = forms::TextControl::PreviousCodePoint(layout.value, offset);
            return offset;
        }

        // Whether the selection went to the clipboard: a cut deletes only what it copied.
        bool CopySelection(Page* frame, dom::Element* control)
        {
            // The clipboard is taken from the top page, so a control in a nested frame uses the
            // same one as the page around it.
            const Page* top = frame->TopPage();
            // A password is kept off the clipboard whatever is selected. The caller sees false, as
            // for a failed write, and so deletes nothing.
            if (IsPasswordField(control) || top->clipboard == nullptr)
                return false;
            // The selection offsets live in the element's rare data; an element without it has no
            // selection to copy.
            const dom::ElementRareData* data = control->rareData.Get();
            if (data == nullptr || data->selectionStart >= data->selectionEnd)
                return false;
            // Kept as a local string because the view passed to WriteText points into it.
            const core::String value = forms::ControlValue(control);
            // The stored offsets may lie beyond the present value, so they are clamped and then
            // compared again. With a value of 4 bytes, a selection from 6 to 9 clamps to 4 and 4,
            // and nothing is written.
            const uint64_t start = forms::TextControl::ClampOffset(value.View(), data->selectionStart);
            const uint64_t end = forms::TextControl::ClampOffset(value.View(), data->selectionEnd);
            return start < end &&
                   top->clipboard->WriteText(core::StringView::FromPointerAndLength(value.View().Data() + start, end - start));
        }
    }

    // Types text over the selection of the focused text field or text area. The record comes back
    // unconsumed when there is no editable text control to take the text, so the caller can tell
    // that case from text that was taken but changed nothing.
    InputEventRecord InputController::InsertText(core::StringView text)
    {
        InputEventRecord record;
        // Input that arrives while other input is still being handled, for example from script run
        // by an event, returns an untouched record.
        if (busy)
            return record;
        InputBusyScope scope(*this);
        // Comes before the suppression test, so an open validation message goes away even when the
        // text itself is swallowed.
        if (DropValidationMessage())
            record.needsRepaint = true;
        // The flag works once: it swallows a single piece of text, is cleared, and reports that
        // text as consumed.
        if (suppressTextInput)
        {
            suppressTextInput = false;
            record.consumed = true;
            return record;
        }
        Page* frame = CurrentFocusPage();
        if (!frame->document)
            return record;
        dom::Element* control = frame->document->focusedElement;
        if (control == nullptr)
            return record;
        const forms::ControlKind kind = forms::GetControlKind(control);
        if ((kind != forms::ControlKind::TextField && kind != forms::ControlKind::TextArea) ||
            !forms::TextControl::IsEditable(control))
            return record;
        core::String typed;
        uint64_t runStart = 0;
        // Drops control characters by copying the runs between them. For "a", tab, "b" the loop
        // appends "a" when it meets the tab and moves runStart to 2; the append after the loop
        // adds "b".
        for (uint64_t i = 0; i < text.Length(); ++i)
        {
            // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character
            // would be negative, count as below 0x20 and be dropped.
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != 0x7F)
                continue;
            typed.AppendView(core::StringView::FromPointerAndLength(text.Data() + runStart, i - runStart));
            runStart = i + 1;
        }
        // The last run has no control character after it to trigger its copy. When the text has no
        // control characters at all, this is the whole of it.
        typed.AppendView(core::StringView::FromPointerAndLength(text.Data() + runStart, text.Length() - runStart));
        // Set before the empty test: text made only of control characters still belonged to this
        // control, although it causes no event and no edit.
        record.consumed = true;
        if (typed.IsEmpty())
            return record;
        // Capturing by reference works because RunTextEdit calls the edit before it returns, while
        // typed is still in scope.
        RunTextEdit(*this, frame, control, "insertText", typed.View(),
                    [&] { return forms::TextControl::ReplaceSelection(control, typed.View()); });
        record.needsRepaint = true;
        // The handlers of either event may have removed the control or replaced the document, so
        // both are checked before anything is scrolled to.
        if (IsAlive(frame) && dom::ConnectedDocument(control) == frame->document.Get())
            RevealElement(frame, control, record);
        return record;
    }

    // Called after the value has changed; valueWasEmpty tells whether it was empty before the
    // edit. The handlers may change the value again, so emptiness now is read only after they have
    // run.
    void InputController::FireInputEvent(Page* frame, dom::Element* control, core::StringView inputType,
                                         core::StringView data, bool valueWasEmpty)
    {
        dom::Document* document = frame->document.Get();
        if (frame->scriptRunner != nullptr)
        {
            frame->scriptRunner->DispatchInputEvent(*frame, control, "input", inputType, data);
            if (!IsAlive(frame) || frame->document.Get() != document || dom::ConnectedDocument(control) != document)
                return;
        }
        // The placeholder shows or hides, or value-dependent styles need the new value.
        core::String scratch;
        // Layout is skipped for most keystrokes: going from "" to "a" needs it because emptiness
        // flips, while going from "a" to "ab" needs it only in a document with validity styles.
        if (forms::ControlValueView(control, scratch).IsEmpty() != valueWasEmpty || document->validityStyles != 0)
            frame->LayOutDocument();
        // Has to follow the layout, since it looks the control's box up in the box tree and
        // measures the caret there.
        RevealCaret(frame, control);
    }

    // Scrolls the control's own contents by the least amount that shows the selection focus. A
    // control without a box, style, lines or font measurer is left as it is.
    void InputController::RevealCaret(Page* frame, dom::Element* control)
    {
        const layout::LayoutBox* box =
            IsAlive(frame) && frame->boxTree ? frame->boxTree->FindBoxForNode(control) : nullptr;
        if (box == nullptr)
            return;
        const forms::ControlTextLayout layout = frame->controlView.LayOutText(*box);
        layout::TextMeasurer* fonts = frame->controlView.fontCache;
        if (layout.style == nullptr || layout.lines.IsEmpty() || fonts == nullptr)
            return;
        const style::ComputedStyle& style = *layout.style;
        const uint64_t focus = forms::TextControl::ClampOffset(layout.value, forms::TextControl::SelectionFocus(control));
        const uint64_t i = forms::LineOfOffset(layout.lines, focus);
        // Measured from the start of the line's text, in the same coordinates as the scroll
        // offset.
        float x = forms::PrefixWidth(*fonts, LineText(layout, i), focus - layout.lines[i].start, layout.password, style);
        // For direction 1 the distance is taken from the other edge of the widest line: with a
        // widest line of 200, a caret 30 into the text lies at 170.
        if (style.direction == 1)
            x = layout.widestLine - x;
        // The element's scroll position, so that script hears of the move as of any other.
        const core::Vector2<float> current = frame->BoxScrollOffset(*box);
        // Horizontally: just far enough that the caret shows, never past the text's end.
        const float w = layout.textRect.width;
        const float s = current.x;
        // The smallest offset that shows a caret one unit wide at the right edge. With width 100
        // and the caret at 130 this is 31: a scroll of 0 becomes 31, and a scroll of 50 stays. A
        // caret at 20 with a scroll of 50 is off the left edge, and the minimum below brings the
        // scroll back to 20.
        float f = x - w + 1;
        if (!(f > s))
            f = std::min(x, s);
        core::Vector2<float> next{f, current.y};
        const float h = layout.lineHeight;
        if (forms::GetControlKind(control) == forms::ControlKind::TextArea && h > 0)
        {
            const float v = layout.textRect.height;
            const float top = static_cast<float>(i) * h;
            float t = top + h - v;
            if (!(t > current.y))
                t = std::min(top, current.y);
            next.y = t;
        }
        frame->SetBoxScrollOffset(control, next);
    }

    // Returns whether the control takes the key, which includes keys that change nothing, such as
    // Backspace in a read-only field. Kind 2 is handled as the multi-line control: it moves by
    // laid-out lines and gets a line break from Enter. The last line counts code points rather
    // than bytes, so a typed "é" is taken as one character, while a longer key name that no branch
    // handled is left to the caller.
    bool InputController::HandleTextControlKey(Page* frame, dom::Element* control, int32_t kind, const KeyInput& input,
                                               InputEventRecord& record)
    {
        const bool ctrl = input.modifiers[0] != 0;
        const bool shift = input.modifiers[1] != 0;
        const bool alt = input.modifiers[2] != 0;
        const bool meta = input.modifiers[3] != 0;
        // Alt rules a shortcut out, so Ctrl+Alt+V does not paste. The same two keys still count as
        // word-wise for deleting and for moving left or right.
        const bool command = (ctrl || meta) && !alt;
        const bool wordWise = ctrl || alt;
        const bool editable = forms::TextControl::IsEditable(control);
        // Read before any event runs script: nothing below reads the text after an edit starts.
        core::String scratch;
        const core::StringView text = forms::ControlValueView(control, scratch);
        const uint64_t anchor = forms::TextControl::ClampOffset(text, forms::TextControl::SelectionAnchor(control));
        const uint64_t focus = forms::TextControl::ClampOffset(text, forms::TextControl::SelectionFocus(control));
        // The anchor stays where the selection began and the focus is the end that moves, so they
        // can be in either order. Anchor 7 and focus 3 give the range 3 to 7.
        const uint64_t start = anchor < focus ? anchor : focus;
        const uint64_t end = anchor < focus ? focus : anchor;
        // With Shift the anchor stays and the selection stretches to the new focus; without it
        // both ends land there and the selection collapses to a caret.
        const auto moveFocus = [&](uint64_t to) {
            forms::TextControl::SetSelection(control, shift ? anchor : to, to);
            RevealCaret(frame, control);
        };
        // An empty range sends no events at all, as for Backspace at the start of the text or
        // Delete at its end.
        const auto deleteRange = [&](uint64_t from, uint64_t to, core::StringView inputType) {
            if (from >= to)
                return;
            RunTextEdit(*this, frame, control, inputType, "",
                        [&] { return forms::TextControl::DeleteRange(control, from, to); });
        };

        if (command && EditKeyIsLetter(input, 'a'))
        {
            forms::TextControl::SetSelection(control, 0, text.Length());
            return true;
        }
        if (command && EditKeyIsLetter(input, 'c'))
        {
            CopySelection(frame, control);
            return true;
        }
        if (command && EditKeyIsLetter(input, 'x'))
        {
            if (IsPasswordField(control) || start == end)
                return true;
            // The copy comes first in the condition: a read-only control still copies, and a
            // failed clipboard write leaves the text in place.
            if (CopySelection(frame, control) && editable)
                deleteRange(start, end, "deleteByCut");
            return true;
        }
        if (command && EditKeyIsLetter(input, 'v'))
        {
            Clipboard* clipboard = frame->TopPage()->clipboard;
            const core::String pasted = clipboard != nullptr ? clipboard->ReadText() : core::String();
            if (editable && !pasted.IsEmpty())
                RunTextEdit(*this, frame, control, "insertFromPaste", pasted.View(),
                            [&] { return forms::TextControl::ReplaceSelection(control, pasted.View()); });
            if (IsAlive(frame) && dom::ConnectedDocument(control) == frame->document.Get())
                RevealElement(frame, control, record);
            return true;
        }
        if (EditKeyIs(input, "Backspace") || EditKeyIs(input, "Delete"))
        {
            if (!editable)
                return true;
            const bool backward = EditKeyIs(input, "Backspace");
            // A selection is deleted whole; the word modifier then changes only the reported input
            // type. Without a selection the range starts or ends at the caret: in "one two" with
            // the caret at 7, Backspace deletes 6 to 7, and Ctrl+Backspace deletes 4 to 7.
            if (start != end)
                deleteRange(start, end, backward ? (wordWise ? "deleteWordBackward" : "deleteContentBackward")
                                                 : (wordWise ? "deleteWordForward" : "deleteContentForward"));
            else if (backward)
                deleteRange(wordWise ? core::PreviousWordStart(text, focus)
                                     : forms::TextControl::PreviousCodePoint(text, focus),
                            focus, wordWise ? "deleteWordBackward" : "deleteContentBackward");
            else
                deleteRange(focus,
                            wordWise ? core::NextWordEnd(text, focus) : forms::TextControl::NextCodePoint(text, focus),
                            wordWise ? "deleteWordForward" : "deleteContentForward");
            if (IsAlive(frame) && dom::ConnectedDocument(control) == frame->document.Get())
                RevealElement(frame, control, record);
            return true;
        }
        if (EditKeyIs(input, "ArrowLeft") || EditKeyIs(input, "ArrowRight"))
        {
            const bool left = EditKeyIs(input, "ArrowLeft");
            // An arrow without Shift first collapses a selection to the side it points to, without
            // moving further. For 3 to 7, left gives 3 and right gives 7, also when a word
            // modifier is held.
            if (!shift && start != end)
            {
                forms::TextControl::SetSelection(control, left ? start : end, left ? start : end);
                RevealCaret(frame, control);
                return true;
            }
            if (left)
                moveFocus(wordWise ? core::PreviousWordStart(text, focus) : forms::TextControl::PreviousCodePoint(text, focus));
            else
                moveFocus(wordWise ? core::NextWordEnd(text, focus) : forms::TextControl::NextCodePoint(text, focus));
            return true;
        }
        if (EditKeyIs(input, "Home") || EditKeyIs(input, "End"))
        {
            const bool home = EditKeyIs(input, "Home");
            // With a command modifier, or when no lines are laid out, Home and End go to the ends
            // of the whole text.
            if (kind == 2 && !command)
            {
                // To the ends of the laid-out line that holds the focus.
                const forms::ControlTextLayout layout = LayOutControlText(*this, frame, control);
                if (!layout.lines.IsEmpty())
                {
                    const forms::TextLineRange& line = layout.lines[forms::LineOfOffset(layout.lines, focus)];
                    moveFocus(home ? line.start : line.end);
                    return true;
                }
            }
            moveFocus(home ? 0 : text.Length());
            return true;
        }
        const bool up = EditKeyIs(input, "ArrowUp") || EditKeyIs(input, "PageUp");
        const bool down = EditKeyIs(input, "ArrowDown") || EditKeyIs(input, "PageDown");
        if (up || down)
        {
            // A number field steps instead; its other keys do nothing.
            if (kind == 1 && control->InputType().Equals("number"))
            {
                if (editable && EditKeyIs(input, "ArrowUp"))
                    StepNumber(frame, control, 1);
                else if (editable && EditKeyIs(input, "ArrowDown"))
                    StepNumber(frame, control, -1);
                return true;
            }
            if (kind == 2)
            {
                const forms::ControlTextLayout layout = LayOutControlText(*this, frame, control);
                layout::TextMeasurer* fonts = frame->controlView.fontCache;
                // Without usable lines the key falls through to the ends of the text, which is
                // also what a single-line field does. The height test also guards the division
                // below.
                if (!layout.lines.IsEmpty() && layout.lineHeight > 0 && fonts != nullptr)
                {
                    int64_t n = 1;
                    // A page is the number of whole lines that fit: a height of 130 with lines of
                    // 20 moves 6 lines. An area lower than one line still moves by one.
                    if (EditKeyIs(input, "PageUp") || EditKeyIs(input, "PageDown"))
                        n = std::max<int64_t>(1, static_cast<int64_t>(layout.textRect.height / layout.lineHeight));
                    moveFocus(VerticalMoveTarget(*fonts, layout, focus, up ? -n : n));
                    return true;
                }
            }
            moveFocus(up ? 0 : text.Length());
            return true;
        }
        if (EditKeyIs(input, "Enter"))
        {
            // Fields other than kind 2 treat Enter as implicit submission, whether or not they can
            // be edited.
            if (kind != 2)
            {
                SubmitImplicitly(frame, control, record);
                return true;
            }
            if (editable)
                RunTextEdit(*this, frame, control, "insertLineBreak", "",
                            [&] { return forms::TextControl::ReplaceSelection(control, "\n"); });
            if (IsAlive(frame) && dom::ConnectedDocument(control) == frame->document.Get())
                RevealElement(frame, control, record);
            return true;
        }
        // A typed character is no key to scroll the page by.
        return !command && input.key.View().CodePointCount() == 1;
    }
}
