#pragma once

// browser::ScriptRunner: the script side of one page as the engine's input code sees it. The script
// engine implements it; a page without one dispatches no events and runs default actions directly.
// Each dispatch answers true when the event was not cancelled. Listeners may change or destroy
// anything, so callers check their frames, documents and elements again after every call. The
// implementation decides what may throw; the input controller lets nothing it calls throw through
// system frames.

#include "core/Optional.h"
#include "core/String.h"

namespace browser::dom
{
    class Element;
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

        // Popovers, dialogs and invokers. The defaults serve a runner without these event kinds:
        // plain events fired at once, attributes written directly, no return value kept.
        // "beforetoggle": cancelable only when opening; true when not cancelled.
        virtual bool FireBeforeToggle(Page& frame, dom::Element* element, bool opening, dom::Element* source);
        // Queues the "toggle" task; one already queued for the same element and kind takes the new state.
        virtual void QueueToggle(Page& frame, dom::Element* element, bool isPopover, bool open, dom::Element* source);
        // "command" at the target with its source and command text; true when not cancelled.
        virtual bool DispatchCommand(Page& frame, dom::Element* target, dom::Element* source, core::StringView command);
        // A dialog closed: removes "open" as script would, stores the return value when given and
        // queues "close".
        virtual void OpenStateChanged(Page& frame, dom::Element* dialog, const core::Optional<core::String>& returnValue);
        // Sets an attribute as script would (mutation records included).
        virtual void SetAttribute(Page& frame, dom::Element* element, core::StringView name, core::StringView value);
        // The focus moved from old to now (either may be null): blur, focus and their kin.
        virtual void DispatchFocusEvent(Page& frame, dom::Element* old, dom::Element* now);
    };
}
