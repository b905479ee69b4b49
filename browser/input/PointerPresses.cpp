/*
 * Turns presses, moves and releases of a mouse or pen into pointer events, mouse events and
 * clicks, and hands touch input to its own handlers. An open select list gets the input first and
 * may keep it from the page. PointerDown records the frame and element pressed, PointerMove keeps
 * hover and drags current, and PointerUp compares the release with that record to decide whether
 * and where a click happens. Since listeners can remove anything, frames and elements are checked
 * again after a dispatch before they are used. The context menu follows a completed secondary
 * click or comes from the keyboard.
 */
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerEvents.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/FormState.h"
#include "browser/layout/LayoutBox.h"

#include <cmath>

namespace browser
{
    namespace
    {
        // Click-family events carry whole-pixel coordinates.
        void FloorEventCoordinates(MouseEventData& data)
        {
            // Floor goes down for negative values too: 10.7 becomes 10 and -0.5 becomes -1, so a
            // point just left of the origin does not turn into 0.
            data.clientPosition = {std::floor(data.clientPosition.x), std::floor(data.clientPosition.y)};
            data.pagePosition = {std::floor(data.pagePosition.x), std::floor(data.pagePosition.y)};
            data.windowPosition = {std::floor(data.windowPosition.x), std::floor(data.windowPosition.y)};
        }
    }

    // The input goes into the pointer: its position (the frozen one for a locked mouse), scroll
    // offset, modifiers and the input itself.
    namespace
    {
    void TakePressInput(InputController& controller, InputController::PointerState& pointer,
                        const PointerInput& input)
    {
        // Types 0 and 1 are treated as the mouse here; other pointers keep their own position
        // while the lock lasts.
        const bool lockedMouse = input.pointerType <= 1 && controller.lockPage != nullptr;
        pointer.position = lockedMouse ? controller.lockedPosition : input.position;
        pointer.scrollOffset = lockedMouse ? controller.lockedScroll : input.scrollOffset;
        for (int i = 0; i < 4; ++i)
            pointer.modifiers[i] = input.modifiers[i];
        // The stored input is the raw one, so under a lock its position can differ from
        // pointer.position.
        pointer.lastInput = input;
    }

    }

    InputEventRecord InputController::PointerDown(const PointerInput& input, int32_t clickCount)
    {
        InputEventRecord record;
        if (busy)
            return record;
        InputBusyScope scope(*this);
        // Touch has its own handlers, but runs inside the same busy scope, so input nested in its
        // listeners is refused as well.
        if (input.pointerType == 3)
            return TouchDown(input);
        DropValidationMessage();
        // The create flag is set, so a pointer is there to dereference.
        PointerState& pointer = *FindPointer(input, true);
        // The list takes a primary press only when this pointer holds no other button; a chord
        // goes to the page.
        if (popupOpen && input.button == 0 && pointer.buttons == 0)
        {
            bool inside = false;
            const int64_t row = HitTestSelectPopup(input.position, input.scrollOffset, inside);
            if (inside)
            {
                // A press in the list reaches no script; the release picks.
                if (row >= 0)
                {
                    popupHighlight = static_cast<int32_t>(row);
                    RevealPopupRow(popupHighlight);
                }
                pressing = true;
                // Kind 4 marks a press that began in the list. PointerUp uses it to swallow the
                // release wherever it lands. The pointer's button bits stay unset, so no click can
                // come of it.
                dragKind = 4;
                record.consumed = true;
                record.needsRepaint = true;
                return record;
            }
            // Frame and select are read before the list closes, as they are looked up through the
            // popup's own state.
            Page* selectFrame = popupPage;
            dom::Element* select = PopupSelectElement();
            CloseSelectPopup();
            // A press on the open select itself only closes its list.
            if (select != nullptr)
            {
                // Closing may have changed things, so the place is hit-tested now. A press on the
                // select stops here, having closed the list; a press anywhere else goes on as an
                // ordinary one.
                const InputHit onSelect = HitTest(input.position, input.scrollOffset);
                if (onSelect.target == select && onSelect.frame == selectFrame)
                {
                    record.consumed = true;
                    record.needsRepaint = true;
                    return record;
                }
            }
        }
        TakePressInput(*this, pointer, input);
        InputHit hit = HitTestInput(input);
        // The press is the user's act in the frame under it, whatever script does with it.
        if (hit.frame != nullptr)
            hit.frame->NoteActivationInFrame();
        record.cursor = CursorForHit(hit);
        // Counts below 1 are raised to 1, so a first press reported as 0 still has detail 1.
        const int32_t count = clickCount < 1 ? 1 : clickCount;
        const uint32_t mask = ButtonBit(input.button);
        record.needsRepaint = true;
        // Buttons already held make this press part of a chord: no second pointerdown, and the
        // down target, click count and focus stay those of the first press.
        if (pointer.buttons != 0)
        {
            // A chord: the new button shows as a move, and as mousedown for the compatibility mouse.
            pointer.buttons |= mask;
            // PointerUp wants a button's bit in both sets before it makes a click.
            pointer.clickButtons |= mask;
            FireRawUpdate(pointer, hit, input.button);
            // The copy is passed by address so that the dispatch can redirect it, for instance to
            // a capturing element. The mouse event follows the copy, while hit keeps what lies
            // under the pointer.
            InputHit captureHit = hit;
            FirePointerEvent(pointer, "pointermove", hit, input.button, &captureHit);
            if (pointer.isPrimary)
                DispatchMouseEvent(pointer, HitAtBoundaryTarget(pointer, captureHit), "mousedown", input.button, count);
            return record;
        }
        pointer.buttons = mask;
        pointer.clickButtons = mask;
        pointer.clickCount = count;
        InputHit captureHit = hit;
        bool notCancelled = FirePointerEvent(pointer, "pointerdown", hit, input.button, &captureHit);
        // A cancelled pointerdown keeps this flag set until the last button is released, so it
        // covers the whole press rather than one event.
        pointer.suppressMouseEvents = !notCancelled;
        const InputHit down = HitAtBoundaryTarget(pointer, captureHit);
        // Stored after pointerdown, whose listeners may have set a capture or changed the page,
        // and before mousedown. PointerUp compares the release with this frame and target.
        pointer.downPage = down.frame;
        if (down.frame != nullptr && down.frame->document)
            FindPointerRecord(*down.frame->document, pointer.pointerId, true)->downTarget = down.target;
        // The dispatch stands first in the condition so that it runs even when pointerdown was
        // cancelled; either cancellation then suppresses the press defaults.
        if (pointer.isPrimary)
            notCancelled = DispatchMouseEvent(pointer, down, "mousedown", input.button, count) && notCancelled;
        // When listeners removed the pressed element or its frame, there is nothing to focus or
        // drag, and the current focus is dropped instead.
        if (hit.target != nullptr && IsAlive(hit.frame) && IsInFrameDocument(hit.target, hit.frame))
        {
            // The primary button's defaults are called even after a cancelled press and are told
            // of it; for other buttons a cancellation skips the focus change entirely.
            if (input.button == 0)
                PrimaryPressDefaults(hit, input.modifiers, count, notCancelled, record);
            else if (notCancelled)
            {
                dom::Element* focusable = nullptr;
                // Focus goes to the nearest focusable flat-tree ancestor that has a box, so an
                // element that is not laid out is passed over. Finding none passes null to Focus
                // and leaves the press unconsumed.
                for (dom::Element* walk = hit.target; walk != nullptr && focusable == nullptr;
                     walk = dom::FlatTreeParentElement(walk))
                    if (walk->IsFocusableArea() && hit.frame->boxTree && hit.frame->boxTree->FindBoxForNode(walk) != nullptr)
                        focusable = walk;
                const forms::ControlKind kind =
                    focusable != nullptr ? forms::GetControlKind(focusable) : forms::ControlKind::None;
                Focus(hit.frame, focusable, kind == forms::ControlKind::TextField || kind == forms::ControlKind::TextArea,
                      false);
                record.consumed = focusable != nullptr;
            }
        }
        else
            Focus(CurrentFocusPage(), nullptr, false, false);
        return record;
    }

    InputEventRecord InputController::PointerMove(const PointerInput& input)
    {
        InputEventRecord record;
        if (busy)
            return record;
        InputBusyScope scope(*this);
        // A touch exists only between its down and its up, so a move without a known touch is
        // ignored. Other pointers may hover, and their first move makes the state.
        PointerState* found = FindPointer(input, input.pointerType != 3);
        if (found == nullptr)
            return record;
        PointerState& pointer = *found;
        if (popupOpen && input.pointerType != 3)
        {
            bool inside = false;
            const int64_t row = HitTestSelectPopup(input.position, input.scrollOffset, inside);
            if (inside)
            {
                // The highlight follows the pointer over the list; the page sees nothing.
                if (row >= 0 && row != popupHighlight)
                {
                    popupHighlight = static_cast<int32_t>(row);
                    RevealPopupRow(popupHighlight);
                    record.needsRepaint = true;
                }
                record.cursor = "default";
                return record;
            }
        }
        InputPoint position = input.position;
        InputPoint scroll = input.scrollOffset;
        bool locked = false;
        if (input.pointerType <= 1 && lockPage != nullptr)
        {
            position = lockedPosition;
            scroll = lockedScroll;
            // The lock must still belong to the same document and have an element before the
            // input's own movement is believed. The frozen position, by contrast, applies as long
            // as lockPage is set.
            locked = IsAlive(lockPage) && lockPage->document && lockPage->document.Get() == lockDocument &&
                     lockPage->document->pointerLockElement != nullptr;
        }
        // A locked pointer stays in place, so a difference of positions would always be 0 and the
        // input's movement is used. Otherwise it is the step since the last move: from (100, 50)
        // to (104, 47) gives (4, -3). The first move has none.
        if (locked)
            pointer.movement = input.movement;
        else if (pointer.hasPosition)
            pointer.movement = {position.x - pointer.lastPosition.x, position.y - pointer.lastPosition.y};
        else
            pointer.movement = {0, 0};
        pointer.hasPosition = true;
        pointer.lastPosition = position;
        pointer.position = position;
        pointer.scrollOffset = scroll;
        for (int i = 0; i < 4; ++i)
            pointer.modifiers[i] = input.modifiers[i];
        pointer.lastInput = input;
        // Touch leaves here, after position, movement and modifiers are stored, because TouchMove
        // is given only the pointer.
        if (input.pointerType == 3)
            return TouchMove(pointer);

        InputHit hit = HitTestInput(input);
        bool hoverChanged = false;
        if (pointer.isPrimary)
        {
            // The capture is looked up in the document of the frame that last received this
            // pointer's events, which may have died since. Without a record there is no capture.
            const dom::PointerRecord* capture =
                IsAlive(pointer.dispatchPage) && pointer.dispatchPage->document
                    ? FindPointerRecord(*pointer.dispatchPage->document, pointer.pointerId, false)
                    : nullptr;
            // Under capture, hover stays with the capturing element, whatever lies beneath the
            // pointer. A release still marked in the record also takes this branch, with a capture
            // that may be null.
            if (capture != nullptr && (capture->capture != nullptr || capture->captureReleased != 0))
                hoverChanged = SetHover(pointer.dispatchPage, capture->capture);
            else
                hoverChanged = SetHover(hit.frame, hit.target);
        }
        FireRawUpdate(pointer, hit, -1);
        InputHit captureHit = hit;
        FirePointerEvent(pointer, "pointermove", hit, -1, &captureHit);
        if (pointer.isPrimary)
        {
            DispatchMouseEvent(pointer, HitAtBoundaryTarget(pointer, captureHit), "mousemove", 0, 0);
            // The events may have moved the pointer's boundary targets or changed the page, so
            // hover is set again from where they ended up.
            const InputHit over = LastTargetInFrames(pointer.pointerId, pointer.frames);
            // SetHover stands first so that it runs even when the hover had already changed.
            hoverChanged = SetHover(over.frame, over.target) || hoverChanged;
        }
        record.needsRepaint = hoverChanged;
        if (locked)
        {
            record.cursor = "none";
            return record;
        }
        // Kinds 1 to 3 are drags in the pressed frame's active element and go on even when the
        // pointer has left it. Kind 4, a press in the select list, is kept out.
        if (pressing && dragKind >= 1 && dragKind <= 3 && IsAlive(pressPage) && pressPage->document &&
            pressPage->document->activeElement != nullptr)
        {
            // The drag wants a point in the frame's own space: window position plus page scroll,
            // less the frame's offset in the top page. With y 50, scroll 200 and offset 120 that
            // is 130.
            const core::Vector2<float> offset = pressPage->FrameOffsetInTop();
            ContinueDrag(pressPage, pressPage->document->activeElement,
                         {input.scrollOffset.x + input.position.x - offset.x, input.scrollOffset.y + input.position.y - offset.y});
            record.needsRepaint = true;
        }
        // Listeners may have removed the node that was hit, and a cursor is looked up only for one
        // still in its document.
        record.cursor = IsInFrameDocument(hit.node, hit.frame) ? CursorForHit(hit) : "default";
        return record;
    }

    InputEventRecord InputController::PointerUp(const PointerInput& input)
    {
        InputEventRecord record;
        if (busy)
            return record;
        InputBusyScope scope(*this);
        if (input.pointerType == 3)
            return TouchUp(input);
        PointerState& pointer = *FindPointer(input, true);
        const uint32_t mask = ButtonBit(input.button);
        if (popupOpen && input.button == 0)
        {
            bool inside = false;
            const int64_t row = HitTestSelectPopup(input.position, input.scrollOffset, inside);
            // The list also takes a release whose press was made before it opened, so one gesture
            // can open the list and pick a row.
            if (inside || dragKind == 4)
            {
                // A release on a row picks it; elsewhere after a press in the list it changes nothing.
                if (row >= 0)
                {
                    popupHighlight = static_cast<int32_t>(row);
                    RevealPopupRow(popupHighlight);
                    CommitSelectPopup();
                }
                // A press inside the list never set these bits, but one made before it opened may
                // have. Left set, they would make the next press look like a chord.
                pointer.buttons &= ~mask;
                pointer.clickButtons &= ~mask;
                if (pointer.buttons == 0)
                {
                    pointer.suppressMouseEvents = false;
                    ReleaseCaptureImplicitly(pointer, true);
                }
                ClearActive();
                record.consumed = true;
                record.needsRepaint = true;
                return record;
            }
        }
        TakePressInput(*this, pointer, input);
        // Read before the bits are cleared. A release whose press this pointer never saw, or saw
        // in the select list, has no bit and makes no click.
        const bool clickable = (pointer.buttons & mask) != 0 && (pointer.clickButtons & mask) != 0;
        pointer.buttons &= ~mask;
        pointer.clickButtons &= ~mask;
        InputHit hit = HitTestInput(input);
        record.cursor = CursorForHit(hit);
        record.needsRepaint = true;
        InputHit captureHit = hit;
        InputHit boundary;
        // With other buttons still held the release is a pointermove, and capture stays. Buttons 3
        // less mask 2 leave 1, so this branch runs; releasing 1 as well leaves 0 and sends
        // pointerup.
        if (pointer.buttons != 0)
        {
            FireRawUpdate(pointer, hit, input.button);
            FirePointerEvent(pointer, "pointermove", hit, input.button, &captureHit);
            boundary = HitAtBoundaryTarget(pointer, captureHit);
            if (pointer.isPrimary)
                DispatchMouseEvent(pointer, boundary, "mouseup", input.button, pointer.clickCount);
        }
        else
        {
            FirePointerEvent(pointer, "pointerup", hit, input.button, &captureHit);
            boundary = HitAtBoundaryTarget(pointer, captureHit);
            if (pointer.isPrimary)
                DispatchMouseEvent(pointer, boundary, "mouseup", input.button, pointer.clickCount);
            // The order matters: mouseup must still see the suppression set by pointerdown and
            // still go to the capturing element, so both are undone after it.
            pointer.suppressMouseEvents = false;
            ReleaseCaptureImplicitly(pointer, true);
            if (input.button == 0)
                EndPress();
        }
        // This also skips the context menu, so a secondary release without its press opens none.
        if (!clickable)
            return record;
        Page* frame = boundary.frame;
        dom::Element* released = boundary.target;
        // No click joins two frames: the release must be in the frame that was pressed, with its
        // element still in the document.
        if (IsAlive(frame) && frame == pointer.downPage && IsInFrameDocument(released, frame))
        {
            dom::Element* clickTarget = nullptr;
            // With capture, the click goes to the element the release was sent to, and the place
            // of the press does not count.
            if (captureHit.fromCapture)
                clickTarget = released;
            else if (const dom::PointerRecord* entry = FindPointerRecord(*frame->document, pointer.pointerId, false))
            {
                // The nearest element that holds both the pressed and the released element.
                for (dom::Element* walk = entry->downTarget; walk != nullptr && clickTarget == nullptr;
                     walk = dom::FlatTreeParentElement(walk))
                    for (dom::Element* up = released; up != nullptr; up = dom::FlatTreeParentElement(up))
                        if (up == walk)
                        {
                            // The outer loop climbs from the pressed element, so the first match
                            // is the nearest. Pressing one span and releasing on its sibling
                            // inside a button clicks the button.
                            clickTarget = walk;
                            break;
                        }
            }
            if (clickTarget != nullptr)
            {
                // The hit is built anew for the chosen element, which may be an ancestor of the
                // one under the pointer; the position stays that of the release.
                const InputHit clickHit = MakeHit(frame, clickTarget, pointer.position, pointer.scrollOffset);
                if (input.button == 0)
                    Click(pointer, clickHit, record);
                else if (frame->scriptRunner != nullptr && !forms::IsDisabled(clickTarget))
                {
                    MouseEventData data = MakePointerEventData(pointer, clickHit, "auxclick", input.button);
                    data.detail = pointer.clickCount;
                    FloorEventCoordinates(data);
                    // A cancelled auxclick keeps its default (a middle click opening a link) from
                    // the application.
                    if (!frame->scriptRunner->DispatchPointerEvent(*frame, clickTarget, data))
                        record.consumed = true;
                }
            }
        }
        // The menu comes after mouseup and auxclick, and neither cancelling auxclick nor finding
        // no click target holds it back.
        if (input.button == 2)
            ContextMenu(pointer, 2);
        return record;
    }

    void InputController::Click(PointerState& pointer, const InputHit& clickHit, InputEventRecord& record)
    {
        Page* frame = clickHit.frame;
        dom::Element* target = clickHit.target;
        // mouseup and the release of capture may have run script since the target was chosen.
        if (!IsAlive(frame) || !IsInFrameDocument(target, frame))
            return;
        MouseEventData data = MakePointerEventData(pointer, clickHit, "click", 0);
        // Light dismiss: a click outside closes the popovers and the dialog it is not part of; when
        // that changed the top layer the page is brought up to date before the click goes on.
        const uint64_t topLayerBefore = frame->topLayerChangeCount;
        // Dismissing can remove the frame or the target, so each of the two steps, and the click
        // itself, is preceded by a new check.
        frame->LightDismissPopovers(target);
        if (IsAlive(frame) && IsInFrameDocument(target, frame))
            frame->LightDismissDialog(target, data.clientPosition.x, data.clientPosition.y);
        if (!IsAlive(frame) || !IsInFrameDocument(target, frame))
            return;
        // The counter is compared instead of asking what was closed; any change of the top layer
        // since it was read brings the update, which may itself remove the target.
        if (frame->topLayerChangeCount != topLayerBefore)
        {
            if (frame->scriptRunner != nullptr)
                frame->scriptRunner->PageNeedsUpdate(*frame);
            else
                frame->Update();
            if (!IsAlive(frame) || !IsInFrameDocument(target, frame))
                return;
        }
        data.detail = pointer.clickCount;
        FloorEventCoordinates(data);
        // The event goes to the target, while the activation target, such as an ancestor that acts
        // on clicks, is found separately. What the click activates is returned in the record for
        // the caller.
        page.Click(*frame, target, FindActivationTarget(target), data, record.activation);
        record.consumed = true;
        // Only a count of exactly 2 makes a dblclick, so a third click in a row brings none. The
        // click before it ran listeners, hence the checks.
        if (pointer.clickCount != 2 || !IsAlive(frame) || !IsInFrameDocument(target, frame) ||
            frame->scriptRunner == nullptr || forms::IsDisabled(target))
            return;
        // Built from the mouse defaults rather than the pointer's data, so it is a plain
        // MouseEvent with isPointerEvent false and pointerId -1.
        MouseEventData dblclick = MakeMouseEventData(MakeHit(frame, target, pointer.position, pointer.scrollOffset),
                                                     "dblclick", pointer.modifiers, pointer.buttons, 2);
        FloorEventCoordinates(dblclick);
        frame->scriptRunner->DispatchPointerEvent(*frame, target, dblclick);
    }

    void InputController::ContextMenu(PointerState& pointer, int32_t button)
    {
        // Tested afresh at the stored position, because the release's own events may have changed
        // what lies there.
        const InputHit hit = HitTest(pointer.position, pointer.scrollOffset);
        if (!IsAlive(hit.frame) || hit.frame->scriptRunner == nullptr || hit.target == nullptr)
            return;
        MouseEventData data = MakePointerEventData(pointer, hit, "contextmenu", button);
        data.detail = 0;
        FloorEventCoordinates(data);
        hit.frame->scriptRunner->DispatchPointerEvent(*hit.frame, hit.target, data);
    }

    void InputController::KeyboardContextMenu(Page* frame)
    {
        if (!IsAlive(frame) || !frame->document || frame->scriptRunner == nullptr)
            return;
        // Without a focused element the event goes to the document's root, and the position stays
        // at (0, 0).
        dom::Element* focused = frame->document->focusedElement;
        dom::Element* target = focused != nullptr ? focused : frame->document->DocumentElement();
        if (target == nullptr)
            return;
        // The menu opens at the element the user sees, as the focus moving to it would show it.
        RevealFocus(frame, focused);
        // Read after the reveal, which may have scrolled the page; an earlier value would put the
        // menu off by that distance.
        const InputPoint scroll{page.scrollX, page.scrollY};
        InputPoint position{0, 0};
        if (focused != nullptr && frame->boxTree)
            if (const layout::LayoutBox* box = frame->boxTree->FindBoxForNode(focused))
            {
                // The middle of the element's border box, moved into the top page and then into
                // the window: x 100, width 80, frame offset 20 and scroll 0 give 160. A focused
                // element without a box leaves (0, 0).
                const layout::LayoutRect border = frame->DrawnRectInPage(*box, box->BorderRect());
                const core::Vector2<float> offset = frame->FrameOffsetInTop();
                position = {border.x + border.width / 2 + offset.x - scroll.x,
                            border.y + border.height / 2 + offset.y - scroll.y};
            }
        // No pointer takes part, so buttons and detail are 0 and the modifiers are those kept from
        // key input.
        MouseEventData data = MakeMouseEventData(MakeHit(frame, target, position, scroll), "contextmenu", keyModifiers, 0, 0);
        FloorEventCoordinates(data);
        frame->scriptRunner->DispatchPointerEvent(*frame, target, data);
    }
}
