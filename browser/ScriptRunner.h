#pragma once

// browser::ScriptRunner: the script side of one page as the engine's input code sees it. The script
// engine implements it; a page without one dispatches no events and runs default actions directly.
// Each dispatch answers true when the event was not cancelled. Listeners may change or destroy
// anything, so callers check their frames, documents and elements again after every call. The
// implementation decides what may throw; the input controller lets nothing it calls throw through
// system frames.

#include "core/String.h"

namespace browser::dom
{
    class Node;
}

namespace browser
{
    class Page;
    struct MouseEventData;

    class ScriptRunner
    {
    public:
        virtual ~ScriptRunner() = default;

        // A PointerEvent (data.isPointerEvent) or MouseEvent built from the record, at the target.
        virtual bool DispatchPointerEvent(Page& frame, dom::Node* target, const MouseEventData& data) = 0;
        // Whether the frame's window has listeners for the event type.
        virtual bool HasEventListeners(Page& frame, core::StringView type) = 0;
        // A trusted plain Event at the node.
        virtual bool DispatchPlainEvent(Page& frame, dom::Node* target, core::StringView type, bool bubbles,
                                        bool cancelable) = 0;
        // As DispatchPointerEvent, with deltas: a WheelEvent.
        virtual bool DispatchPointerEventWithResult(Page& frame, dom::Node* target, const MouseEventData& data,
                                                    float deltaX, float deltaY) = 0;
        // Fires pointerlockchange at the frame's document.
        virtual void PointerLockChanged(Page& frame) = 0;
        // A trusted bubbling InputEvent ("beforeinput" cancelable) with an input type and data
        // (empty data means none).
        virtual bool DispatchInputEvent(Page& frame, dom::Node* target, core::StringView type,
                                        core::StringView inputType, core::StringView data) = 0;
        // Brings the page up to date at once.
        virtual void PageNeedsUpdate(Page& frame) = 0;
    };
}
