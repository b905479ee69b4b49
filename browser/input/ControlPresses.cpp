/*
 * Turns a pointer press, the drag after it and its release into changes of a form control: caret
 * and selection in text fields, a stepped number, an opened select popup, a chosen list box row, a
 * moved range thumb. PressOnControl picks the action by control kind and leaves dragKind behind,
 * which ContinueDrag and EndPress read to know what the gesture is doing: 1 extends a text
 * selection, 2 moves a range, 3 walks a list box, 0 does nothing. selectionAnchor and
 * rangeValueAtPress carry the state at press time to those later calls. Boxes are looked up afresh
 * in each call, and pointer positions are converted to unscrolled coordinates before any hit test.
 */
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/ControlView.h"
#include "browser/forms/FormNumbers.h"
#include "browser/forms/FormState.h"
#include "browser/forms/TextControl.h"
#include "browser/layout/LayoutBox.h"
#include "core/TextWords.h"

#include <algorithm>

namespace browser
{
    namespace
    {
        // The point moved from document coordinates into the box's unscrolled layout coordinates:
        // the scroll offsets of every enclosing scroll container added back.
        InputPoint UnscrolledPoint(Page& frame, const layout::LayoutBox& box, InputPoint point)
        {
            // The walk starts at the box's enclosing container, so the box's own scrolling is not
            // counted here. Offsets add up: with containers scrolled down by 30 and 100, a point
            // at y 50 becomes y 180.
            for (const layout::LayoutBox* container = box.EnclosingScrollContainer(); container != nullptr;
                 container = container->EnclosingScrollContainer())
            {
                const core::Vector2<float> offset = frame.BoxScrollOffset(*container);
                point.x += offset.x;
                point.y += offset.y;
            }
            return point;
        }

        layout::LayoutBox* ControlBoxOf(InputController& controller, Page* frame, const dom::Element* element)
        {
            // The order matters: frame is dereferenced for its boxTree only once IsAlive has
            // accepted it. A non-null result therefore also tells callers that the frame was
            // alive.
            if (element == nullptr || !controller.IsAlive(frame) || !frame->boxTree)
                return nullptr;
            return frame->boxTree->FindBoxForNode(element);
        }

        // Passes the raw value through the range state and serialises the number, so that the
        // texts taken at press and at release compare in the same form.
        core::String RangeValueText(const dom::Element* range)
        {
            return forms::SerializeNumber(forms::ComputeRangeState(range, forms::RawValue(range).View()).value);
        }
    }

    // Answers true when the press was used up by a control, false when the element is no control,
    // has no box, is disabled or is of a kind without press handling here.
    bool InputController::PressOnControl(const InputHit& hit, const uint8_t modifiers[4], int32_t clickCount)
    {
        Page* frame = hit.frame;
        dom::Element* element = hit.target;
        const layout::LayoutBox* box = ControlBoxOf(*this, frame, element);
        const forms::ControlKind kind = element != nullptr ? forms::GetControlKind(element) : forms::ControlKind::None;
        if (kind == forms::ControlKind::None || box == nullptr || forms::IsDisabled(element))
            return false;
        const InputPoint pos = UnscrolledPoint(*frame, *box, hit.pagePosition);
        const forms::ControlView& view = frame->controlView;
        switch (kind)
        {
        case forms::ControlKind::TextField:
        case forms::ControlKind::TextArea:
        {
            const forms::ControlBox control = view.DescribeBox(*box);
            const forms::ControlRect& part = control.partRect;
            if (kind == forms::ControlKind::TextField && part.width > 0 && part.Contains(pos.x, pos.y))
            {
                // The spin part: the upper half steps up, the lower half down.
                if (forms::TextControl::IsEditable(element))
                    StepNumber(frame, element, pos.y < part.y + part.height / 2 ? 1 : -1);
                // The press is used up even when the field is not editable, so it neither steps
                // the value nor places the caret.
                return true;
            }
            const forms::ControlTextLayout text = view.LayOutText(*box);
            const core::StringView value = text.value;
            const uint64_t offset = view.OffsetAtPoint(text, pos);
            uint64_t anchor = offset;
            uint64_t focus = offset;
            if (clickCount == 2)
                core::WordAt(value, offset, anchor, focus);
            else if (clickCount >= 3 && kind == forms::ControlKind::TextArea)
            {
                // The line around the offset, without its line feeds.
                anchor = offset;
                // In "ab", "cd", "ef" on three lines, offset 4 moves anchor back to 3 and focus on
                // to 5, which selects "cd".
                while (anchor > 0 && value[anchor - 1] != '\n')
                    --anchor;
                focus = offset;
                while (focus < value.Length() && value[focus] != '\n')
                    ++focus;
            }
            else if (clickCount >= 3)
            {
                anchor = 0;
                focus = value.Length();
            }
            else if (modifiers[1] != 0)
                anchor = forms::TextControl::SelectionAnchor(element);
            // A single press leaves anchor equal to focus, a bare caret, unless modifiers[1] is
            // set: then the existing anchor stays and the selection extends to the pressed offset.
            forms::TextControl::SetSelection(element, anchor, focus);
            selectionAnchor = forms::TextControl::SelectionAnchor(element);
            // Only a single press starts a selection drag; after a double or triple one, pointer
            // moves must not disturb the word, line or whole value just selected.
            dragKind = clickCount <= 1 ? 1 : 0;
            RevealCaret(frame, element);
            return true;
        }
        case forms::ControlKind::DropDown:
            ShowSelectPopup(frame, element);
            return true;
        case forms::ControlKind::ListBox:
            SelectListBoxOption(frame, element, view.ListBoxRowAt(*box, pos), modifiers);
            dragKind = 3;
            return true;
        case forms::ControlKind::Range:
            // Must be taken before SetRangeFromPointer changes the value; otherwise EndPress would
            // see no difference for a press that moved the thumb without a drag.
            rangeValueAtPress = RangeValueText(element);
            SetRangeFromPointer(frame, element, pos);
            dragKind = 2;
            return true;
        default:
            return false;
        }
    }

    void InputController::ContinueDrag(Page* frame, dom::Element* element, InputPoint documentPosition)
    {
        const layout::LayoutBox* box = ControlBoxOf(*this, frame, element);
        if (box == nullptr)
            return;
        const InputPoint pos = UnscrolledPoint(*frame, *box, documentPosition);
        const forms::ControlView& view = frame->controlView;
        switch (dragKind)
        {
        case 1:
        {
            const forms::ControlTextLayout text = view.LayOutText(*box);
            if (text.style == nullptr)
                return;
            // The anchor stays where the press put it; only the focus end follows the pointer.
            forms::TextControl::SetSelection(element, selectionAnchor, view.OffsetAtPoint(text, pos));
            RevealCaret(frame, element);
            break;
        }
        case 2:
            SetRangeFromPointer(frame, element, pos);
            break;
        case 3:
        {
            // A "multiple" list box is not changed by dragging.
            const int64_t row = view.ListBoxRowAt(*box, pos);
            const uint8_t none[4] = {0, 0, 0, 0};
            // A negative row selects nothing, and the zeroed modifiers make each drag step act as
            // an unmodified selection.
            if (row >= 0 && !forms::HasAttribute(element, "multiple"))
                SelectListBoxOption(frame, element, row, none);
            break;
        }
        default:
            break;
        }
    }

    void InputController::EndPress()
    {
        // The drag kind and page are copied out before ClearActive, so the commit below does not
        // depend on what that call leaves in the members.
        const uint8_t kind = dragKind;
        Page* frame = pressPage;
        dom::Element* element = IsAlive(frame) && frame->document ? frame->document->activeElement : nullptr;
        ClearActive();
        // The active element is looked up at release, not remembered from the press, so its kind
        // is checked again before it is treated as a range.
        if (kind != 2 || element == nullptr || forms::GetControlKind(element) != forms::ControlKind::Range)
            return;
        // Each move that changed the value fired its "input" then: the release commits it with a
        // "change" alone (an "input" here would say the value changed again when it did not).
        if (!RangeValueText(element).View().Equals(rangeValueAtPress.View()))
            FireInputAndChange(frame, element, true, false);
    }

    // Maps the pointer to a value between min and max, lets the range state adjust it, and fires
    // "input" and lays out again only if the resulting number differs from the old one.
    void InputController::SetRangeFromPointer(Page* frame, dom::Element* range, InputPoint point)
    {
        const layout::LayoutBox* box = ControlBoxOf(*this, frame, range);
        if (box == nullptr)
            return;
        // Taken before the first SetValue: min and max scale the new value, and the old value
        // decides at the end whether anything changed.
        const forms::RangeState old = forms::ComputeRangeState(range, forms::SanitisedValue(range).View());
        const forms::ControlBox control = frame->controlView.DescribeBox(*box);
        float fraction = 0;
        if (control.kind == forms::ControlKind::Range)
        {
            const forms::ControlRect& content = control.contentBox;
            const float thumb =
                std::min(frame->ControlTheme().Metrics(forms::ControlKind::Range, *control.style).thumbSize, content.height);
            const float track = content.width - thumb;
            if (track > 0)
            {
                // The thumb's centre follows the pointer, so its travel is the content width less
                // one thumb. With width 216, thumb 16 and a pointer 58 from the left edge, the
                // fraction is (58 - 8) / 200 = 0.25; right to left it becomes 0.75.
                fraction = std::clamp((point.x - content.x - thumb / 2) / track, 0.0f, 1.0f);
                if (control.rtl)
                    fraction = 1 - fraction;
            }
        }
        // This unadjusted value is only an intermediate step: the range state computed from it
        // gives the number that replaces it below, before any event handler can read it.
        forms::SetValue(range, forms::SerializeNumber(old.min + (old.max - old.min) * fraction).View());
        const core::String snapped =
            forms::SerializeNumber(forms::ComputeRangeState(range, forms::SanitisedValue(range).View()).value);
        forms::SetValue(range, snapped.View());
        // Small moves that end on the same number stop here, without an event or a layout.
        if (snapped.View().Equals(forms::SerializeNumber(old.value).View()))
            return;
        dom::Document* document = frame->document.Get();
        if (frame->scriptRunner != nullptr)
        {
            frame->scriptRunner->DispatchPlainEvent(*frame, range, "input", true, false);
            // The "input" handlers may have closed the page or replaced its document, so neither
            // may be used for the layout until both are checked.
            if (!IsAlive(frame) || frame->document.Get() != document)
                return;
        }
        // The thumb moves and value-dependent styles follow.
        frame->LayOutDocument();
    }
}
