/*
 * Turns finger input into pointer events, panning and, for a tap, the mouse events and click that
 * pages expect. TouchDown records the press and its target, TouchMove either reports moves or
 * turns the gesture into a pan, and TouchUp ends the press and hands a tap to TapToMouse. The
 * PointerState carries the gesture between these calls: tapCandidate holds until the finger leaves
 * the tap distance, and cancelled marks a pointer whose moves only scroll. The time and position
 * of the last tap stay on the controller, so that quick taps in one place count up.
 */
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerEvents.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/ComputedStyle.h"

namespace browser
{
    namespace
    {
        // Squared distance a finger may move and still tap; the long-press and double-tap time.
        constexpr float kTouchSlopSquared = 225;
        // Serves two tests: a press held at least this long is a long press, and a tap at most
        // this long after the previous one continues its count.
        constexpr double kTouchHoldMs = 500;



        // The test that finding an enclosing scroll container applies to each box: not anonymous,
        // overflow hidden, scroll or auto in an axis, and the box clips its content.
        bool PassesScrollContainerTest(const layout::LayoutBox* box)
        {
            if (box == nullptr || box->anonymous || box->isReplaced)
                return false;
            const style::ComputedStyle* style = box->StyleForQueries();
            const auto scrolling = [](uint8_t overflow) { return overflow >= 1 && overflow <= 3; };
            return style != nullptr && (scrolling(style->overflowX) || scrolling(style->overflowY)) &&
                   box->IsScrollContainer();
        }
    }

    InputEventRecord InputController::TouchDown(const PointerInput& input)
    {
        InputEventRecord record;
        // The true argument is what lets the result be used at once; TouchUp passes false and has
        // to test for null.
        PointerState& pointer = *FindPointer(input, true);
        // A second press for a pointer that is already down is ignored, so it cannot overwrite the
        // start position and time of the running gesture.
        if (pointer.buttons != 0)
            return record;
        DropValidationMessage();
        pointer.position = input.position;
        pointer.scrollOffset = input.scrollOffset;
        for (int i = 0; i < 4; ++i)
            pointer.modifiers[i] = input.modifiers[i];
        pointer.lastInput = input;
        pointer.buttons = 1;
        pointer.clickButtons = 1;
        pointer.clickCount = 1;
        pointer.downPosition = input.position;
        pointer.downTime = EventTime(input);
        pointer.tapCandidate = true;
        pointer.cancelled = false;
        pointer.hasPosition = true;
        pointer.lastPosition = input.position;
        pointer.movement = {0, 0};
        const InputHit hit = HitTest(input.position, input.scrollOffset);
        if (hit.frame != nullptr)
            hit.frame->NoteActivationInFrame();
        // A copy passed by address, so that the dispatch can change where the pointer is captured
        // while hit keeps what lay under the finger.
        InputHit captureHit = hit;
        const bool notCancelled = FirePointerEvent(pointer, "pointerdown", hit, 0, &captureHit);
        // Remembered until the finger lifts: after a cancelled "pointerdown", TapToMouse leaves
        // out the default actions of the press.
        pointer.suppressMouseEvents = !notCancelled;
        const InputHit down = HitAtBoundaryTarget(pointer, captureHit);
        // The page goes into the pointer state and the target into the document's own record.
        // AllowedPanDirections and PanBy read both to find where the pan started.
        pointer.downPage = down.frame;
        if (down.frame != nullptr && down.frame->document)
            FindPointerRecord(*down.frame->document, pointer.pointerId, true)->downTarget = down.target;
        record.needsRepaint = true;
        record.consumed = !notCancelled;
        return record;
    }

    InputEventRecord InputController::TouchMove(PointerState& pointer)
    {
        InputEventRecord record;
        // From here on the gesture belongs to scrolling, and its moves are no longer sent to the
        // page as pointer events.
        if (pointer.cancelled)
        {
            record.consumed = PanBy(pointer, record);
            record.needsRepaint = record.consumed;
            return record;
        }
        if (pointer.tapCandidate)
        {
            const float dx = pointer.position.x - pointer.downPosition.x;
            const float dy = pointer.position.y - pointer.downPosition.y;
            if (dx * dx + dy * dy > kTouchSlopSquared)
            {
                // Cleared at the first move beyond the tap distance, so the choice between panning
                // and pointer events is made once. An offset of 9 and 12 gives 81 + 144 = 225,
                // which is not yet beyond it. If the direction is not allowed, later moves stay
                // pointer events.
                pointer.tapCandidate = false;
                const bool horizontal = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
                // The larger axis decides, and a tie counts as horizontal. An offset of 12 and -20
                // is vertical and upward, which gives 8.
                const uint32_t direction = horizontal ? (dx > 0 ? 1u : 2u) : (dy > 0 ? 4u : 8u);
                if ((AllowedPanDirections(pointer) & direction) != 0)
                {
                    CancelPointer(pointer);
                    // The pan starts from where the finger went down, not from where it was
                    // recognised, so the first step also scrolls the distance covered while it
                    // could still have been a tap.
                    pointer.panPosition = pointer.downPosition;
                    record.consumed = PanBy(pointer, record);
                    record.needsRepaint = true;
                    return record;
                }
            }
        }
        InputHit hit = HitTest(pointer.position, pointer.scrollOffset);
        FireRawUpdate(pointer, hit, -1);
        FirePointerEvent(pointer, "pointermove", hit, -1, nullptr);
        record.needsRepaint = true;
        return record;
    }

    InputEventRecord InputController::TouchUp(const PointerInput& input)
    {
        InputEventRecord record;
        PointerState* found = FindPointer(input, false);
        if (found == nullptr)
            return record;
        PointerState& pointer = *found;
        pointer.position = input.position;
        pointer.scrollOffset = input.scrollOffset;
        for (int i = 0; i < 4; ++i)
            pointer.modifiers[i] = input.modifiers[i];
        pointer.lastInput = input;
        record.needsRepaint = true;
        // A pointer that was cancelled for panning gets no "pointerup" and no tap; it is only
        // removed below.
        if (!pointer.cancelled && pointer.buttons != 0)
        {
            // Decided when the finger lifts, not by a timer: at 499 ms it is a tap, at 500 ms the
            // context menu opens. A finger that has moved too far gets neither.
            const bool longPress = pointer.tapCandidate && EventTime(input) - pointer.downTime >= kTouchHoldMs;
            if (longPress)
                ContextMenu(pointer, 0);
            // Cleared before "pointerup", so that the event is built from a pointer with nothing
            // pressed.
            pointer.buttons = 0;
            pointer.clickButtons = 0;
            FirePointerEvent(pointer, "pointerup", HitTest(pointer.position, pointer.scrollOffset), 0, nullptr);
            ReleaseCaptureImplicitly(pointer, false);
            // An empty hit as the new target means the pointer has left every element, since a
            // lifted finger hovers over nothing.
            MouseEventData leaving = MakePointerEventData(pointer, InputHit{}, "", 0);
            FireBoundaryEvents(*this, pointer.pointerId, pointer.frames, InputHit{}, leaving, pointer.position,
                               pointer.scrollOffset);
            if (pointer.tapCandidate && !longPress && pointer.isPrimary)
                TapToMouse(pointer, record);
        }
        // Comes last because pointer is a reference to the state being removed; nothing may use it
        // after this call.
        RemovePointer(pointer.pointerId);
        return record;
    }

    // Plays a finished tap as mouse input, in the order hover, "mousemove", "mousedown",
    // "mouseup", click.
    void InputController::TapToMouse(PointerState& pointer, InputEventRecord& record)
    {
        // Tested afresh, since handlers of the pointer events may have changed what lies under the
        // finger.
        const InputHit hit = HitTest(pointer.position, pointer.scrollOffset);
        if (!IsAlive(hit.frame) || hit.target == nullptr)
            return;
        const double now = EventTime(pointer.lastInput);
        const float dx = pointer.position.x - lastTapPosition.x;
        const float dy = pointer.position.y - lastTapPosition.y;
        // A negative lastTapTime means there is no earlier tap to follow. Taps at 1000 and 1400
        // ms, 10 units apart, give a count of 2, as 400 <= 500 and 100 <= 225. A third at 1950
        // comes 550 ms after the second and starts again at 1.
        const bool follows = lastTapTime >= 0 && now - lastTapTime <= kTouchHoldMs && dx * dx + dy * dy <= kTouchSlopSquared;
        tapCount = follows ? tapCount + 1 : 1;
        lastTapTime = now;
        lastTapPosition = pointer.position;
        pointer.clickCount = tapCount;
        if (SetHover(hit.frame, hit.target))
            record.needsRepaint = true;
        DispatchMouseEvent(pointer, hit, "mousemove", 0, 0);
        pointer.buttons = 1;
        // The press goes to the target recorded after "mousemove", whose handlers may have changed
        // the page since the hit test.
        const InputHit mouse = LastTargetInFrames(0, mouseFrames);
        const InputHit mouseHit = MakeHit(mouse.frame, mouse.target, pointer.position, pointer.scrollOffset);
        const bool notCancelled = DispatchMouseEvent(pointer, mouseHit, "mousedown", 0, tapCount);
        if (!pointer.suppressMouseEvents && IsInFrameDocument(mouse.target, mouse.frame))
            PrimaryPressDefaults(mouseHit, pointer.modifiers, tapCount, notCancelled, record);
        pointer.buttons = 0;
        DispatchMouseEvent(pointer, mouseHit, "mouseup", 0, tapCount);
        EndPress();
        // Handlers of "mousedown" or "mouseup" may have removed the target; without it in the
        // document there is no click.
        if (IsInFrameDocument(mouse.target, mouse.frame) && IsAlive(mouse.frame))
            Click(pointer, mouseHit, record);
    }

    // Combines the touch actions from the pressed element outwards, through enclosing frames, up
    // to and including the nearest scroll container. Each step can only take directions away.
    uint32_t InputController::AllowedPanDirections(const PointerState& pointer)
    {
        // All six bits are set, so nothing is forbidden until a style says so. A touchAction of 12
        // leaves 63 & 12 = 12, the two vertical directions 4 and 8. A pointer without a live page
        // or a recorded target keeps all of them.
        uint32_t allowed = 63;
        Page* frame = pointer.downPage;
        if (!IsAlive(frame) || !frame->document)
            return allowed;
        const dom::PointerRecord* entry = FindPointerRecord(*frame->document, pointer.pointerId, false);
        if (entry == nullptr || entry->downTarget == nullptr)
            return allowed;
        dom::Element* start = entry->downTarget;
        while (frame != nullptr)
        {
            for (dom::Element* walk = start; walk != nullptr; walk = dom::FlatTreeParentElement(walk))
            {
                const layout::LayoutBox* box = frame->boxTree ? frame->boxTree->FindBoxForNode(walk) : nullptr;
                if (box == nullptr || box->style == nullptr)
                    continue;
                allowed &= box->style->touchAction;
                if (PassesScrollContainerTest(box))
                    return allowed;
            }
            // Read before frame is replaced by its parent: the walk goes on from the element that
            // holds the frame in the outer document.
            start = frame->frameElement;
            frame = frame->parent;
        }
        return allowed;
    }

    bool InputController::PanBy(PointerState& pointer, InputEventRecord& record)
    {
        // Old position minus new, so the contents follow the finger: moving from y 300 to 280
        // scrolls down by 20.
        InputPoint delta{pointer.panPosition.x - pointer.position.x, pointer.panPosition.y - pointer.position.y};
        // Updated before any early return, so that movement which is not allowed is dropped and
        // does not pile up for a later step.
        pointer.panPosition = pointer.position;
        const uint32_t allowed = AllowedPanDirections(pointer);
        // The signs are the reverse of those in TouchMove: a finger moving right has a positive dx
        // there and a negative delta here, and both are checked against bit 1. Each axis is
        // cleared on its own, so a slanted move can still scroll the other way.
        if ((delta.x < 0 && (allowed & 1) == 0) || (delta.x > 0 && (allowed & 2) == 0))
            delta.x = 0;
        if ((delta.y < 0 && (allowed & 4) == 0) || (delta.y > 0 && (allowed & 8) == 0))
            delta.y = 0;
        Page* frame = pointer.downPage;
        if (!IsAlive(frame) || !frame->document)
            return false;
        const dom::PointerRecord* entry = FindPointerRecord(*frame->document, pointer.pointerId, false);
        if (entry == nullptr || entry->downTarget == nullptr || (delta.x == 0 && delta.y == 0))
            return false;
        if (ScrollBy(frame, entry->downTarget, delta, 0))
            return true;
        // Nothing inside the page took it: the caller scrolls the top page.
        record.panLeftover = delta;
        return false;
    }
}
