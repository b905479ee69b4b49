#pragma once

// browser::ScriptRunner: the script side of one page as the engine's input code sees it. The script
// engine implements it; a page without one dispatches no events and runs default actions directly.
// Each dispatch answers true when the event was not cancelled. Listeners may change or destroy
// anything, so callers check their frames, documents and elements again after every call. The
// implementation decides what may throw; the input controller lets nothing it calls throw through
// system frames.

#include "core/Array.h"
#include "core/Function.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Document;
    class Element;
    class Node;
    class PatternMatcher;
}

namespace browser
{
    class FormData;
    class Page;
    struct KeyInput;
    struct MouseEventData;
    struct PageLoadedSheet;
    struct ResourceTiming;

    class ScriptRunner
    {
    public:
        virtual ~ScriptRunner() = default;

        // The page's life and loading. The defaults serve a runner that keeps no windows: nothing is
        // queued or recorded, tasks run at once, and nothing a script would decide is cancelled.
        // Runs the start-up of a freshly installed document's scripts.
        virtual void StartScripts(Page& frame);
        // The load sequence, once the page and all its frames have settled.
        virtual void FireLoad(Page& frame);
        // Whether scripts of the document's parse are still to arrive or run: the load event waits.
        virtual bool HoldsLoad(Page& frame);
        // Whether the document's parser-blocking scripts have yet to run: the start-up of what
        // the parser met after them (frame loads, the events of objects and style sheets) waits.
        virtual bool HoldsStartUp(Page& frame);
        // A subresource of the document (a style sheet, among others) has arrived: scripts of the
        // parse that waited for a sheet may run.
        virtual void SubresourceArrived(Page& frame);
        virtual void DocumentUnloaded(Page& frame);
        // The page no longer shows its document (after DocumentUnloaded): a new one replaced it, or
        // the page goes. The runner may take the old one from the pointer, to keep it while script
        // still holds it; what it leaves there the page destroys.
        virtual void DocumentReplaced(Page& frame, core::Ptr<dom::Document>& old);
        // "beforeunload" at the page and the pages below it; true when the user must be asked to
        // confirm leaving (a listener asked and the user has activated the top page).
        virtual bool FireBeforeUnload(Page& frame);
        // Called after DocumentUnloaded when the page had a document.
        virtual void PageDestroyed(Page& frame);
        // "load" (success) or "error" at the element. False when the runner could not take it now
        // (its memory budget has no room): the page keeps it for a later update, which the runner
        // asks for once it can.
        virtual bool FireElementLoadEvent(Page& frame, dom::Element* element, bool success);
        // "submit" at the form; false when cancelled.
        virtual bool DispatchSubmit(Page& frame, dom::Element* form, dom::Element* submitter);
        // "formdata" with a FormData over the list, which handlers may change.
        virtual void DispatchFormData(Page& frame, dom::Element* form, FormData& list);
        virtual void RemoveAttribute(Page& frame, dom::Element* element, core::StringView name);
        // The engine's matcher for "pattern"; null when it has none.
        virtual dom::PatternMatcher* GetPatternMatcher();
        // Runs the callable at once, on a stack deep enough for script; exceptions reach the caller.
        virtual void MakeDeepStack(core::Function<void()> callable);
        // Fills the bytes and type of the Blob registered under exactly this "blob:" URL text, for
        // a subresource of the frame, whose origin must be the one the URL was made in (false for
        // any other); with no frame, for a navigation to the URL (a frame's document, a download),
        // which a document of any origin may start.
        virtual bool ReadBlobURL(Page* frame, core::StringView url, core::Array<uint8_t>& bytes, core::String& type);
        // The Local Network Access address space of the document or worker that made the "blob:"
        // URL, while it lives; nothing otherwise.
        virtual core::Optional<uint8_t> BlobURLCreatorSpace(core::StringView url);
        // Queues the callbacks scripts registered for the page under the name.
        virtual void QueueNamedCallback(Page& frame, core::StringView name);
        // Starts parsing a preloaded script ahead.
        virtual void PreloadScript(Page& frame, core::StringView url, const core::Array<uint8_t>& body);
        virtual void FontsUpdated(Page& frame);
        // Marks the page's window for an update; nothing when the page has no document.
        virtual void DocumentChanged(Page& frame);
        // Runs the navigation later on the page's thread, at most once.
        virtual void NavigateFrame(Page& frame, core::Function<void()> navigation);
        // A task of the page's window; at once when the engine has no window for the page.
        virtual void QueuePageTask(Page& frame, core::Function<void()> task);
        // Appends a PerformanceResourceTiming entry to the page's window.
        virtual void ResourceTimingReady(Page& frame, const ResourceTiming& timing);
        virtual void VisibilityChanged(Page& frame);
        // The viewport's scroll position changed.
        virtual void Scrolled(Page& frame);
        // The page moved to another fragment of its document (its URL already says the new one;
        // old and new are equal when the URL was changed before): it scrolls to the fragment and,
        // when the URL changed, fires hashchange later. The default only scrolls.
        virtual void FragmentNavigated(Page& frame, core::StringView oldURL, core::StringView newURL);
        // A fragment navigation of the frame's document (Page::NavigateToFragmentEntry) made in full
        // by the frame's window: its history entry, the move and what it tells the handler. False
        // (the default) leaves it to the page, which then makes no window entry.
        virtual bool NavigateToFragmentEntry(Page& frame, core::StringView address, bool replace);
        // The same-document entries of the frame's window: whether one lies delta entries from
        // the current one, and a move there (in a later task, as history.go makes it; false when
        // there is none). The default has none.
        virtual bool HasSameDocumentEntry(Page& frame, int64_t delta);
        virtual bool GoToSameDocumentEntry(Page& frame, int64_t delta);
        // Queues the window's "resize" handling.
        virtual void Resized(Page& frame);
        // A scroll container's offset changed.
        virtual void ElementScrolled(Page& frame, dom::Element* element);
        // Runs a "javascript:" URL in target when initiator may script it; true makes a frame load run
        // the target's load step.
        virtual bool NavigateToJavaScriptURL(Page& target, Page& initiator, core::StringView url);
        // Appends the sheets scripts adopted into the node's scope, in order.
        virtual void AdoptedStyleSheets(dom::Node* scope, core::Array<core::RCPtr<PageLoadedSheet>>& sheets);
        // A console message at the error level.
        virtual void LogWarning(Page& frame, core::StringView text);

        // Input. The defaults serve a runner without listeners: nothing is cancelled.

        // A PointerEvent (data.isPointerEvent) or MouseEvent built from the record, at the target.
        virtual bool DispatchPointerEvent(Page& frame, dom::Node* target, const MouseEventData& data);
        // Whether the frame's window has listeners for the event type.
        virtual bool HasEventListeners(Page& frame, core::StringView type);
        // A trusted plain Event at the node.
        virtual bool DispatchPlainEvent(Page& frame, dom::Node* target, core::StringView type, bool bubbles,
                                        bool cancelable);
        // As DispatchPointerEvent, with deltas: a WheelEvent.
        virtual bool DispatchPointerEventWithResult(Page& frame, dom::Node* target, const MouseEventData& data,
                                                    float deltaX, float deltaY);
        // Fires pointerlockchange at the frame's document.
        virtual void PointerLockChanged(Page& frame);
        // A trusted bubbling InputEvent ("beforeinput" cancelable) with an input type and data
        // (empty data means none).
        virtual bool DispatchInputEvent(Page& frame, dom::Node* target, core::StringView type,
                                        core::StringView inputType, core::StringView data);
        // Brings the page up to date at once.
        virtual void PageNeedsUpdate(Page& frame) = 0;
        // A trusted KeyboardEvent of input.type ("keydown", "keypress" or "keyup") built from the
        // key at the node. The default serves a runner without key listeners: nothing is cancelled.
        virtual bool DispatchKeyEvent(Page& frame, dom::Node* target, const KeyInput& input);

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
        // The tab's focus left the frame's document (gained false) or came to it: "blur" or
        // "focus" at its window.
        virtual void DispatchWindowFocusEvent(Page& frame, bool gained);
    };
}
