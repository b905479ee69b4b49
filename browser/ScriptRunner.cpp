/*
 * Gives the script runner's hooks their behaviour for a runner that overrides little.
 * Notifications do nothing, questions get the answer that lets the page carry on, and work handed
 * over to be run later runs before the call returns. Several event methods go through the virtual
 * DispatchPlainEvent, so a subclass that overrides that one method also receives submit, toggle,
 * command, close, blur and focus events. PageNeedsUpdate has no default here and must be supplied.
 */
#include "browser/ScriptRunner.h"

#include "browser/Page.h"
#include "browser/dom/Element.h"

namespace browser
{
    void ScriptRunner::StartScripts(Page&) {}
    void ScriptRunner::FireLoad(Page&) {}
    // False here and in HoldsStartUp means that there is no script to wait for, so loading goes
    // on.
    bool ScriptRunner::HoldsLoad(Page&) { return false; }
    bool ScriptRunner::HoldsStartUp(Page&) { return false; }
    void ScriptRunner::SubresourceArrived(Page&) {}
    void ScriptRunner::DocumentUnloaded(Page&) {}
    // Leaves the old document in the pointer, so the page destroys it.
    void ScriptRunner::DocumentReplaced(Page&, core::Ptr<dom::Document>&) {}
    // False means that no confirmation is needed. This is the reverse of the dispatch methods,
    // where true lets the action go ahead.
    bool ScriptRunner::FireBeforeUnload(Page&) { return false; }
    void ScriptRunner::PageDestroyed(Page&) {}
    // True says that the event was taken; false would make the page keep it and offer it again at
    // a later update.
    bool ScriptRunner::FireElementLoadEvent(Page&, dom::Element*, bool) { return true; }

    // Bubbles and can be cancelled. The submitter is not passed on, and with the base
    // DispatchPlainEvent the answer is true, so the form is submitted.
    bool ScriptRunner::DispatchSubmit(Page& frame, dom::Element* form, dom::Element*)
    {
        return DispatchPlainEvent(frame, form, "submit", true, true);
    }

    void ScriptRunner::DispatchFormData(Page&, dom::Element*, FormData&) {}

    // The element must not be null here, nor in SetAttribute below.
    void ScriptRunner::RemoveAttribute(Page&, dom::Element* element, core::StringView name)
    {
        element->RemoveAttribute(name);
    }

    dom::PatternMatcher* ScriptRunner::GetPatternMatcher() { return nullptr; }

    bool ScriptRunner::DispatchKeyEvent(Page&, dom::Node*, const KeyInput&) { return true; }
    bool ScriptRunner::DispatchPointerEvent(Page&, dom::Node*, const MouseEventData&) { return true; }
    bool ScriptRunner::HasEventListeners(Page&, core::StringView) { return false; }
    bool ScriptRunner::DispatchPlainEvent(Page&, dom::Node*, core::StringView, bool, bool) { return true; }
    bool ScriptRunner::DispatchPointerEventWithResult(Page&, dom::Node*, const MouseEventData&, float, float)
    {
        return true;
    }
    void ScriptRunner::PointerLockChanged(Page&) {}
    bool ScriptRunner::DispatchInputEvent(Page&, dom::Node*, core::StringView, core::StringView, core::StringView)
    {
        return true;
    }

    // Uses the caller's own stack, so this default adds no depth.
    void ScriptRunner::MakeDeepStack(core::Function<void()> callable)
    {
        callable();
    }

    // Leaves bytes and type as they were; callers go by the false.
    bool ScriptRunner::ReadBlobURL(Page*, core::StringView, core::Array<uint8_t>&, core::String&) { return false; }
    core::Optional<uint8_t> ScriptRunner::BlobURLCreatorSpace(core::StringView) { return {}; }
    void ScriptRunner::QueueNamedCallback(Page&, core::StringView) {}
    void ScriptRunner::PreloadScript(Page&, core::StringView, const core::Array<uint8_t>&) {}
    void ScriptRunner::FontsUpdated(Page&) {}
    void ScriptRunner::DocumentChanged(Page&) {}

    // The navigation is finished when this returns, so a caller must expect the frame to have
    // changed already. QueuePageTask below acts in the same way.
    void ScriptRunner::NavigateFrame(Page&, core::Function<void()> navigation)
    {
        navigation();
    }

    void ScriptRunner::QueuePageTask(Page&, core::Function<void()> task)
    {
        task();
    }

    void ScriptRunner::ResourceTimingReady(Page&, const ResourceTiming&) {}
    void ScriptRunner::VisibilityChanged(Page&) {}
    void ScriptRunner::Scrolled(Page&) {}

    // Both URLs are ignored, so no hashchange event comes from here.
    void ScriptRunner::FragmentNavigated(Page& frame, core::StringView, core::StringView)
    {
        frame.ScrollToURLFragment();
    }
    bool ScriptRunner::NavigateToFragmentEntry(Page&, core::StringView, bool) { return false; }
    bool ScriptRunner::HasSameDocumentEntry(Page&, int64_t) { return false; }
    bool ScriptRunner::GoToSameDocumentEntry(Page&, int64_t) { return false; }
    void ScriptRunner::Resized(Page&) {}
    void ScriptRunner::ElementScrolled(Page&, dom::Element*) {}
    bool ScriptRunner::NavigateToJavaScriptURL(Page&, Page&, core::StringView) { return false; }
    void ScriptRunner::AdoptedStyleSheets(dom::Node*, core::Array<core::RCPtr<PageLoadedSheet>>&) {}
    void ScriptRunner::LogWarning(Page&, core::StringView) {}

    bool ScriptRunner::FireBeforeToggle(Page& frame, dom::Element* element, bool opening, dom::Element*)
    {
        // Opening is passed as the cancelable flag: a listener can stop an element from opening
        // but not from closing.
        return DispatchPlainEvent(frame, element, "beforetoggle", false, opening);
    }

    // Fires at once and does not pass the new state on, so two quick changes give two events,
    // where a queue could merge them.
    void ScriptRunner::QueueToggle(Page& frame, dom::Element* element, bool, bool, dom::Element*)
    {
        DispatchPlainEvent(frame, element, "toggle", false, false);
    }

    // Can be cancelled but does not bubble; the source and the command text do not reach the
    // event.
    bool ScriptRunner::DispatchCommand(Page& frame, dom::Element* target, dom::Element*, core::StringView)
    {
        return DispatchPlainEvent(frame, target, "command", false, true);
    }

    void ScriptRunner::OpenStateChanged(Page& frame, dom::Element* dialog, const core::Optional<core::String>&)
    {
        // The attribute goes first, so a "close" listener already sees the dialog without it. The
        // return value is dropped.
        dialog->RemoveAttribute("open");
        DispatchPlainEvent(frame, dialog, "close", false, false);
    }

    void ScriptRunner::SetAttribute(Page&, dom::Element* element, core::StringView name, core::StringView value)
    {
        element->SetAttribute(name, value);
    }

    void ScriptRunner::DispatchWindowFocusEvent(Page&, bool) {}

    // The element that loses focus hears of it before the one that gains it. Neither event bubbles
    // or can be cancelled, and a null side is skipped.
    void ScriptRunner::DispatchFocusEvent(Page& frame, dom::Element* old, dom::Element* now)
    {
        if (old != nullptr)
            DispatchPlainEvent(frame, old, "blur", false, false);
        if (now != nullptr)
            DispatchPlainEvent(frame, now, "focus", false, false);
    }
}
