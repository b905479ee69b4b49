#include "browser/input/PointerEvents.h"

#include "browser/Page.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"

namespace browser
{
    namespace
    {

        bool PointerIsInclusiveFlatAncestor(const dom::Element* ancestor, const dom::Element* element)
        {
            if (ancestor == nullptr)
                return false;
            for (const dom::Element* walk = element; walk != nullptr; walk = dom::FlatTreeParentElement(walk))
                if (walk == ancestor)
                    return true;
            return false;
        }

        bool PointerInDocument(const dom::Element* element, const dom::Document* document)
        {
            return element != nullptr && document != nullptr && dom::ConnectedDocument(element) == document;
        }

        const char* BoundaryName(bool pointer, int which)
        {
            static const char* const kPointerNames[4] = {"pointerover", "pointerout", "pointerenter", "pointerleave"};
            static const char* const kMouseNames[4] = {"mouseover", "mouseout", "mouseenter", "mouseleave"};
            return pointer ? kPointerNames[which] : kMouseNames[which];
        }

        // One document that the pointer was or will be over.
        struct BoundaryStep
        {
            Page* frame = nullptr;
            dom::Document* document = nullptr;
            dom::Element* previous = nullptr;
            dom::Element* next = nullptr;
            bool pendingOver = false;
            bool inNewChain = false;
        };

        bool StepStillValid(InputController& controller, const BoundaryStep& step)
        {
            return controller.IsAlive(step.frame) && step.frame->document.Get() == step.document;
        }
    }

    MouseEventData MakeMouseEventData(const InputHit& hit, core::StringView type, const uint8_t modifiers[4],
                                      uint32_t buttons, int32_t detail)
    {
        MouseEventData data;
        data.type = core::String(type);
        for (int i = 0; i < 4; ++i)
            data.modifiers[i] = modifiers[i];
        data.buttons = buttons;
        data.detail = detail;
        data.clientPosition = hit.clientPosition;
        data.pagePosition = hit.pagePosition;
        data.windowPosition = hit.windowPosition;
        return data;
    }

    dom::PointerRecord* FindPointerRecord(dom::Document& document, int32_t pointerId, bool create)
    {
        for (dom::PointerRecord& record : document.pointerRecords)
            if (record.pointerId == pointerId)
                return &record;
        return create ? &document.PointerRecordFor(pointerId) : nullptr;
    }

    void FireBoundaryEvents(InputController& controller, int32_t pointerId, core::Array<Page*>& frames,
                            const InputHit& hit, const MouseEventData& data, InputPoint position,
                            InputPoint scrollOffset)
    {
        // New chain: the hit and each enclosing frame element, innermost first.
        core::Array<Page*> chainPages;
        core::Array<dom::Element*> chainTargets;
        if (hit.target != nullptr)
        {
            Page* frame = hit.frame;
            dom::Element* target = hit.target;
            while (frame != nullptr && controller.IsAlive(frame))
            {
                chainPages.PushBack(frame);
                chainTargets.PushBack(target);
                if (frame->parent == nullptr || frame->frameElement == nullptr)
                    break;
                target = frame->frameElement;
                frame = frame->parent;
            }
        }
        core::Array<BoundaryStep> steps;
        const auto addStep = [&](Page* frame) {
            if (!controller.IsAlive(frame) || !frame->document)
                return;
            for (const BoundaryStep& step : steps)
                if (step.frame == frame)
                    return;
            BoundaryStep step;
            step.frame = frame;
            step.document = frame->document.Get();
            if (const dom::PointerRecord* record = FindPointerRecord(*step.document, pointerId, false))
            {
                step.previous = record->target;
                step.pendingOver = record->pendingOver != 0;
            }
            for (uint64_t i = 0; i < chainPages.Count(); ++i)
                if (chainPages[i] == frame)
                {
                    step.next = chainTargets[i];
                    step.inNewChain = true;
                }
            steps.PushBack(step);
        };
        for (Page* frame : frames)
            addStep(frame);
        for (Page* frame : chainPages)
            addStep(frame);

        // A hovering touch (no buttons) gets out before over; everything else over before out.
        const bool overBeforeOut = !(data.isPointerEvent && data.pointerType == 3 && data.buttons == 0);
        const bool pointerNames = data.isPointerEvent;

        // Exit phase, the documents in order.
        for (const BoundaryStep& step : steps)
        {
            if (step.previous == nullptr || step.previous == step.next || !StepStillValid(controller, step) ||
                !PointerInDocument(step.previous, step.document))
                continue;
            core::Array<dom::Element*> leaving;
            for (dom::Element* walk = step.previous; walk != nullptr; walk = dom::FlatTreeParentElement(walk))
            {
                if (step.next != nullptr && PointerIsInclusiveFlatAncestor(walk, step.next))
                    break;
                leaving.PushBack(walk);
            }
            const bool contains = PointerIsInclusiveFlatAncestor(step.previous, step.next);
            bool fireOut = true;
            if (step.pendingOver)
            {
                fireOut = overBeforeOut && !contains;
                if (fireOut)
                    controller.FireBoundaryEvent(step.frame, step.document, step.previous, BoundaryName(pointerNames, 0),
                                                 nullptr, data, position, scrollOffset);
            }
            if (fireOut)
                controller.FireBoundaryEvent(step.frame, step.document, step.previous, BoundaryName(pointerNames, 1),
                                             step.next, data, position, scrollOffset);
            for (dom::Element* element : leaving)
                controller.FireBoundaryEvent(step.frame, step.document, element, BoundaryName(pointerNames, 3),
                                             step.next, data, position, scrollOffset);
        }

        for (const BoundaryStep& step : steps)
        {
            if (!StepStillValid(controller, step))
                continue;
            dom::PointerRecord* record = FindPointerRecord(*step.document, pointerId, true);
            record->target = PointerInDocument(step.next, step.document) ? step.next : nullptr;
            record->hasTarget = record->target != nullptr ? 1 : 0;
            record->pendingOver = 0;
        }
        frames.Clear();
        for (Page* frame : chainPages)
            frames.PushBack(frame);

        // Enter phase, the new chain from the outermost document inwards.
        for (uint64_t c = chainPages.Count(); c-- > 0;)
        {
            const BoundaryStep* found = nullptr;
            for (const BoundaryStep& step : steps)
                if (step.frame == chainPages[c])
                    found = &step;
            if (found == nullptr)
                continue;
            const BoundaryStep step = *found;
            if (step.next == nullptr || (step.next == step.previous && !step.pendingOver) ||
                !StepStillValid(controller, step) || !PointerInDocument(step.next, step.document))
                continue;
            core::Array<dom::Element*> entering;
            dom::Element* related = nullptr;
            if (step.next != step.previous)
            {
                related = step.previous;
                for (dom::Element* walk = step.next; walk != nullptr; walk = dom::FlatTreeParentElement(walk))
                {
                    if (step.previous != nullptr && PointerIsInclusiveFlatAncestor(walk, step.previous))
                        break;
                    entering.PushBack(walk);
                }
            }
            controller.FireBoundaryEvent(step.frame, step.document, step.next, BoundaryName(pointerNames, 0), related,
                                         data, position, scrollOffset);
            for (uint64_t i = entering.Count(); i-- > 0;)
                controller.FireBoundaryEvent(step.frame, step.document, entering[i], BoundaryName(pointerNames, 2),
                                             related, data, position, scrollOffset);
        }
    }

    void InputController::FireBoundaryEvent(Page* frame, dom::Document* document, dom::Element* target,
                                            core::StringView type, dom::Element* related, const MouseEventData& data,
                                            InputPoint position, InputPoint scrollOffset)
    {
        if (!IsAlive(frame) || frame->document.Get() != document || frame->scriptRunner == nullptr ||
            !PointerInDocument(target, document))
            return;
        MouseEventData event = data;
        event.type = core::String(type);
        const InputHit hit = MakeHit(frame, target, position, scrollOffset);
        event.clientPosition = hit.clientPosition;
        event.pagePosition = hit.pagePosition;
        event.windowPosition = hit.windowPosition;
        event.relatedTarget = PointerInDocument(related, document) ? related : nullptr;
        frame->scriptRunner->DispatchPointerEvent(*frame, target, event);
    }

    MouseEventData InputController::MakePointerEventData(const PointerState& pointer, const InputHit& hit,
                                                         core::StringView type, int32_t button)
    {
        MouseEventData data = MakeMouseEventData(hit, type, pointer.modifiers, pointer.buttons, 0);
        data.button = button;
        data.isPointerEvent = true;
        data.pointerId = pointer.pointerId;
        data.pointerType = pointer.pointerType;
        data.isPrimary = pointer.isPrimary;
        data.persistentDeviceId = pointer.persistentDeviceId;
        if (pointer.buttons == 0)
            data.pressure = 0;
        else
            data.pressure = pointer.lastInput.pressure >= 0 ? pointer.lastInput.pressure : 0.5f;
        if (pointer.pointerType != 1 && pointer.pointerType != 0)
        {
            const PointerInput& input = pointer.lastInput;
            data.width = input.width;
            data.height = input.height;
            data.tangentialPressure = input.tangentialPressure;
            data.tiltX = input.tiltX;
            data.tiltY = input.tiltY;
            data.twist = input.twist;
            data.altitudeAngle = input.altitudeAngle;
            data.azimuthAngle = input.azimuthAngle;
        }
        if (type == core::StringView("pointermove") || type == core::StringView("pointerrawupdate"))
            data.movement = pointer.movement;
        if (type == core::StringView("pointercancel"))
        {
            data.clientPosition = {0, 0};
            data.pagePosition = {0, 0};
            data.windowPosition = {0, 0};
        }
        return data;
    }

    InputHit InputController::HitWithCapture(PointerState& pointer, const InputHit& hit, bool& releasing)
    {
        releasing = false;
        Page* frame = pointer.dispatchPage;
        if (!IsAlive(frame) || !frame->document)
            return hit;
        const dom::PointerRecord* record = FindPointerRecord(*frame->document, pointer.pointerId, false);
        if (record == nullptr || (record->capture == nullptr && record->captureReleased == 0))
            return hit;
        InputHit captured = MakeHit(frame, record->capture, pointer.position, pointer.scrollOffset);
        captured.fromCapture = true;
        releasing = record->capture == nullptr;
        return captured;
    }

    bool InputController::FirePointerEvent(PointerState& pointer, core::StringView type, const InputHit& hit,
                                           int32_t button, InputHit* captureHit)
    {
        ProcessPendingCapture(pointer);
        bool releasing = false;
        const InputHit h = HitWithCapture(pointer, hit, releasing);
        if (captureHit != nullptr)
            *captureHit = h;
        const bool touchButton = pointer.pointerType == 3 &&
                                 (type == core::StringView("pointerdown") || type == core::StringView("pointerup"));
        if (!releasing)
        {
            MouseEventData boundary = MakePointerEventData(pointer, h, "", touchButton ? button : -1);
            FireBoundaryEvents(*this, pointer.pointerId, pointer.frames, h, boundary, pointer.position,
                               pointer.scrollOffset);
        }
        if (!IsAlive(h.frame) || !h.frame->document)
            return true;
        dom::Document* document = h.frame->document.Get();
        if (!releasing && !PointerInDocument(h.target, document))
            return true;
        if (type == core::StringView("pointerdown") || type == core::StringView("pointermove") ||
            type == core::StringView("pointerup"))
            pointer.dispatchPage = h.frame;
        if (pointer.pointerType == 3 && type == core::StringView("pointerdown") && !releasing)
            FindPointerRecord(*document, pointer.pointerId, true)->pendingCapture = h.target;
        if (h.frame->scriptRunner == nullptr)
            return true;
        dom::Node* target = releasing ? static_cast<dom::Node*>(document) : h.target;
        return h.frame->scriptRunner->DispatchPointerEvent(*h.frame, target,
                                                           MakePointerEventData(pointer, h, type, button));
    }

    void InputController::ProcessPendingCapture(PointerState& pointer)
    {
        Page* frame = pointer.dispatchPage;
        if (!IsAlive(frame) || !frame->document)
            return;
        dom::Document* document = frame->document.Get();
        const dom::PointerRecord* record = FindPointerRecord(*document, pointer.pointerId, false);
        if (record == nullptr)
            return;
        dom::Element* current = record->capture;
        dom::Element* pending = record->pendingCapture;
        const bool owed = record->captureReleased != 0;
        if (!owed && current == pending)
            return;
        if (current != nullptr && !owed)
            FireCaptureEvent(pointer, "lostpointercapture", frame, current);
        if (owed)
            FireCaptureEvent(pointer, "lostpointercapture", frame, document);
        const bool got = pending != nullptr && IsAlive(frame) && frame->document.Get() == document &&
                         FireCaptureEvent(pointer, "gotpointercapture", frame, pending);
        if (!IsAlive(frame) || frame->document.Get() != document)
            return;
        dom::PointerRecord* now = FindPointerRecord(*document, pointer.pointerId, true);
        if (got && PointerInDocument(pending, document))
        {
            now->capture = pending;
            now->captureReleased = 0;
        }
        else
        {
            now->capture = nullptr;
            now->captureReleased = got ? 1 : 0;
        }
    }

    bool InputController::FireCaptureEvent(PointerState& pointer, core::StringView type, Page* frame, dom::Node* target)
    {
        if (!IsAlive(frame) || !frame->document)
            return false;
        dom::Document* document = frame->document.Get();
        dom::Element* element = dom::IsElement(target) ? static_cast<dom::Element*>(target) : nullptr;
        const InputHit h = MakeHit(frame, element, pointer.position, pointer.scrollOffset);
        if (element != nullptr)
        {
            if (!PointerInDocument(element, document))
                return false;
            FireBoundaryEvents(*this, pointer.pointerId, pointer.frames, h, MakePointerEventData(pointer, h, "", -1),
                               pointer.position, pointer.scrollOffset);
            if (!IsAlive(frame) || frame->document.Get() != document || !PointerInDocument(element, document))
                return false;
        }
        if (frame->scriptRunner != nullptr)
            frame->scriptRunner->DispatchPointerEvent(*frame, target, MakePointerEventData(pointer, h, type, -1));
        return true;
    }

    void InputController::ReleaseCaptureImplicitly(PointerState& pointer, bool refresh)
    {
        Page* frame = pointer.dispatchPage;
        if (!IsAlive(frame) || !frame->document)
            return;
        dom::PointerRecord* record = FindPointerRecord(*frame->document, pointer.pointerId, false);
        if (record == nullptr ||
            (record->capture == nullptr && record->captureReleased == 0 && record->pendingCapture == nullptr))
            return;
        record->pendingCapture = nullptr;
        ProcessPendingCapture(pointer);
        if (!refresh)
            return;
        const InputHit h = HitTest(pointer.position, pointer.scrollOffset);
        FireBoundaryEvents(*this, pointer.pointerId, pointer.frames, h, MakePointerEventData(pointer, h, "", -1),
                           pointer.position, pointer.scrollOffset);
        if (pointer.isPrimary)
            UpdateMouseBoundary(pointer, HitAtBoundaryTarget(pointer, h));
    }

    InputHit InputController::HitAtBoundaryTarget(const PointerState& pointer, const InputHit& hit)
    {
        if (!IsAlive(hit.frame) || !hit.frame->document)
            return InputHit{};
        const dom::PointerRecord* record = FindPointerRecord(*hit.frame->document, pointer.pointerId, false);
        if (record == nullptr || record->target == nullptr)
            return InputHit{};
        return MakeHit(hit.frame, record->target, pointer.position, pointer.scrollOffset);
    }

    InputHit InputController::LastTargetInFrames(int32_t pointerId, const core::Array<Page*>& frames)
    {
        InputHit hit;
        if (frames.IsEmpty() || !IsAlive(frames[0]) || !frames[0]->document)
            return hit;
        hit.frame = frames[0];
        if (const dom::PointerRecord* record = FindPointerRecord(*frames[0]->document, pointerId, false))
        {
            hit.target = record->target;
            hit.node = record->target;
        }
        return hit;
    }

    void InputController::UpdateMouseBoundary(PointerState& pointer, const InputHit& hit)
    {
        MouseEventData data = MakeMouseEventData(hit, "", pointer.modifiers, pointer.buttons, 0);
        FireBoundaryEvents(*this, 0, mouseFrames, hit, data, pointer.position, pointer.scrollOffset);
    }

    bool InputController::DispatchMouseEvent(PointerState& pointer, const InputHit& hit, core::StringView type,
                                             int32_t button, int32_t detail)
    {
        if (hit.target == nullptr)
            return true;
        UpdateMouseBoundary(pointer, hit);
        if (pointer.suppressMouseEvents || !IsAlive(hit.frame) || !hit.frame->document ||
            hit.frame->scriptRunner == nullptr)
            return true;
        dom::Document* document = hit.frame->document.Get();
        dom::Element* target = hit.target;
        if (!PointerInDocument(target, document))
        {
            const dom::PointerRecord* record = FindPointerRecord(*document, 0, false);
            target = record != nullptr ? record->target : nullptr;
            if (!PointerInDocument(target, document))
                return true;
        }
        MouseEventData data = MakeMouseEventData(MakeHit(hit.frame, target, pointer.position, pointer.scrollOffset),
                                                 type, pointer.modifiers, pointer.buttons, detail);
        data.button = button;
        if (type == core::StringView("mousemove"))
            data.movement = pointer.movement;
        return hit.frame->scriptRunner->DispatchPointerEvent(*hit.frame, target, data);
    }

    void InputController::FireRawUpdate(PointerState& pointer, InputHit& hit, int32_t button)
    {
        if (!IsAlive(hit.frame) || hit.frame->scriptRunner == nullptr ||
            !hit.frame->scriptRunner->HasEventListeners(*hit.frame, "pointerrawupdate"))
            return;
        FirePointerEvent(pointer, "pointerrawupdate", hit, button, nullptr);
        if (!IsAlive(hit.frame) || !hit.frame->document || hit.node == nullptr ||
            dom::ConnectedDocument(hit.node) != hit.frame->document.Get())
            hit = HitTest(pointer.position, pointer.scrollOffset);
    }

    void InputController::CancelPointer(PointerState& pointer)
    {
        pointer.buttons = 0;
        pointer.clickButtons = 0;
        pointer.tapCandidate = false;
        pointer.cancelled = true;
        FirePointerEvent(pointer, "pointercancel", HitTest(pointer.position, pointer.scrollOffset), -1, nullptr);
        ReleaseCaptureImplicitly(pointer, false);
        FireBoundaryEvents(*this, pointer.pointerId, pointer.frames, InputHit{},
                           MakePointerEventData(pointer, InputHit{}, "", -1), pointer.position, pointer.scrollOffset);
        pointer.suppressMouseEvents = false;
    }
}
