// What the page controller tells the engine about things that happened outside script: visibility,
// scrolling, resizing, pointer lock, fonts, named resources and frame navigations. Nothing here
// runs script at once; the events fire in tasks of the page's window, and scroll and resize
// notifications queue at most one task per window until it ran.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/cssom/FontBindings.h" // ---- geometry and fonts
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/HistoryBindings.h"
#include "browser/scripting/window/LocationBindings.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // The page and its frames, each frame right after its parent, in child-frame order.
        void NotificationCollectPages(Page* page, core::Array<Page*>& out)
        {
            // Pushed before the walk into the child frames, which gives the parent-first order: a
            // page A with frames B and C, where B holds D, yields A, B, D, C. A child frame whose
            // page is null is left out together with whatever would lie below it.
            out.PushBack(page);
            for (const Page::ChildFrame& child : page->childFrames)
                if (child.page != nullptr)
                    NotificationCollectPages(child.page, out);
        }

        ScriptEngine::NodeEventOptions NotificationBubbling() noexcept
        {
            ScriptEngine::NodeEventOptions options;
            options.bubbles = true;
            return options;
        }
    }

    // The state comes from the top page, so frames follow the tab and not a flag of their own.
    // Each task carries the state of its own notification: for a window at 1, a hide and a show in
    // quick succession queue 0 and then 1, and both are announced in that order.
    void ScriptEngine::VisibilityChanged(Page& frame)
    {
        RunWithinMemory([&] {
            const uint8_t state = frame.TopPage()->visible ? 1 : 0;
            core::Array<Page*> pages;
            NotificationCollectPages(&frame, pages);
            for (Page* page : pages)
            {
                Window* window = FindWindowOfPage(page);
                if (window == nullptr)
                    continue;
                QueueTask(window, [this, window, state]() {
                    // A repeated notification ends here: of two tasks that both carry 1, the
                    // second finds the window already at 1 and fires nothing.
                    if (window->visibility == state)
                        return;
                    // The state and the animation frames are brought up to date before the
                    // dispatch, so listeners already find the new visibility.
                    AnnounceVisibility(*window, state);
                    if (window->page != nullptr && window->page->document)
                        FireNodeEvent(*window, window->page->document.Get(), "visibilitychange",
                                      NotificationBubbling());
                });
            }
        });
    }

    // Parks the window's animation frame callbacks while it is hidden and makes them due again
    // once it is shown, then releases the scroll events that were held back. It only rearms and
    // queues tasks; the "visibilitychange" event is left to the caller.
    void ScriptEngine::AnnounceVisibility(Window& window, uint8_t state)
    {
        window.visibility = state;
        const bool hidden = IsHidden(window);
        // Read once for the whole loop below, so all the callbacks resumed together get the same
        // timestamp and due time.
        const uint64_t now = core::Clock::Now();
        // The ids are gathered first so that no task is rearmed while m_tasks is being walked.
        core::Array<uint32_t> frames;
        for (auto& entry : m_tasks)
            if (entry.value.window == &window && !entry.value.native && entry.value.callbackKind == CallbackKind::AnimationFrame)
                frames.PushBack(entry.key);
        for (uint32_t id : frames)
        {
            Task* task = m_tasks.Find(id);
            if (hidden)
            {
                // Parked, not removed: the callback keeps its id and its place in m_tasks, where
                // the next showing finds it again.
                m_tasks.Rearm(id, NeverDue);
                continue;
            }
            // The frame it was stamped for passed long ago: it runs in the next one.
            if (!task->arguments.IsEmpty())
                task->arguments[0] = javascript::Value::Number(CoarseMillisecondsBetween(window.timeOrigin, now));
            m_tasks.Rearm(id, now);
        }
        if (hidden)
            return;
        if (window.scrollWaitsForShown)
        {
            window.scrollWaitsForShown = false;
            // Scrolled returns early while scrollPending is set, so the flag has to be cleared
            // before the call or the held event would never be queued.
            window.scrollPending = false;
            if (window.page != nullptr)
                Scrolled(*window.page);
        }
        // These entries are still in m_pendingElementScrolls, so going through ElementScrolled
        // would stop at its duplicate check. The task is queued directly instead; the entry is
        // taken out only when that task runs, which leaves the array unchanged during this loop.
        for (PendingElementScroll& pending : m_pendingElementScrolls)
            if (pending.window == &window && pending.waitsForShown)
            {
                pending.waitsForShown = false;
                QueueElementScrollTask(&window, pending.element);
            }
    }

    void ScriptEngine::PointerLockChanged(Page& frame)
    {
        Window* window = FindWindowOfPage(&frame);
        if (window == nullptr)
            return;
        RunWithinMemory([&] {
            QueueTask(window, [this, window]() {
                if (window->page != nullptr && window->page->document)
                    FireNodeEvent(*window, window->page->document.Get(), "pointerlockchange", NotificationBubbling());
            });
        });
    }

    void ScriptEngine::Scrolled(Page& frame)
    {
        RunWithinMemory([&] {
            ScheduleObserverDelivery(); // ---- resize and intersection observers
            // Set before the early returns below, so a scroll that is merged into a pending event
            // still counts as a geometry change.
            geometryChanged = true;
            Window* window = FindWindowOfPage(&frame);
            if (window == nullptr || window->scrollPending)
                return;
            // Stays set on both paths, whether the scroll gets its task now or waits for the next
            // frame, and merges further scrolls until the event is about to fire.
            window->scrollPending = true;
            // One "scroll" a frame at most: handlers that scroll what fired them (two boxes kept
            // in step) would otherwise fire a task after task, a whole core's worth.
            if (window->scrollEventFrame == m_renderingFrames + 1)
                m_scrollsForNextFrame.PushBack(ScrollForNextFrame{window, nullptr});
            else
                QueueViewportScrollTask(window);
        });
    }

    void ScriptEngine::QueueViewportScrollTask(Window* window)
    {
        QueueTask(window, [this, window]() {
            if (IsHidden(*window))
            {
                // scrollPending is deliberately still set here: later scrolls of the hidden window
                // queue nothing, until AnnounceVisibility clears both flags and calls Scrolled
                // once for all of them.
                window->scrollWaitsForShown = true;
                return;
            }
            // Cleared before the dispatch so that a listener which scrolls again is heard and not
            // merged into the event that is already firing.
            window->scrollPending = false;
            // Marks the current frame as used. With m_renderingFrames at 7 this stores 8; another
            // scroll in that frame compares 8 with 8 and goes to m_scrollsForNextFrame. Once
            // BeginScrollFrame has raised the counter to 8, the comparison is 8 with 9 and a
            // scroll gets its task at once.
            window->scrollEventFrame = m_renderingFrames + 1;
            if (window->page != nullptr && window->page->document)
                FireNodeEvent(*window, window->page->document.Get(), "scroll", NotificationBubbling());
        });
    }

    // Starts a new frame for the once-a-frame limit: the counter and the list of fired elements
    // are reset first, then the scrolls put off during the last frame get their tasks.
    void ScriptEngine::BeginScrollFrame()
    {
        ++m_renderingFrames;
        m_elementsScrolledThisFrame.Clear();
        // A scroll leaves the list once its task is queued: refused at the memory limit halfway,
        // the rest wait for the next frame (a viewport's marked pending would otherwise never
        // fire again).
        uint64_t queued = 0;
        try
        {
            for (; queued < m_scrollsForNextFrame.Count(); ++queued)
            {
                const ScrollForNextFrame next = m_scrollsForNextFrame[queued];
                if (next.element == nullptr)
                    QueueViewportScrollTask(next.window);
                else
                    QueueElementScrollTask(next.window, next.element);
            }
        }
        catch (...)
        {
            // The entry whose queueing threw is kept too, as queued was not yet raised for it.
            // With five entries and a failure at index 2, entries 2, 3 and 4 move to 0, 1 and 2,
            // and the array is cut to three.
            for (uint64_t i = queued; i < m_scrollsForNextFrame.Count(); ++i)
                m_scrollsForNextFrame[i - queued] = m_scrollsForNextFrame[i];
            m_scrollsForNextFrame.Resize(m_scrollsForNextFrame.Count() - queued);
            throw;
        }
        m_scrollsForNextFrame.Clear();
    }

    void ScriptEngine::FragmentNavigated(Page& frame, core::StringView oldURL, core::StringView newURL)
    {
        // The scroll position of the fragment's target depends on layout, so layout is brought up
        // to date first.
        UpdateLayout(&frame);
        frame.ScrollToURLFragment();
        Window* window = FindWindowOfPage(&frame);
        // Navigating to the same URL again still scrolls to the fragment above, but fires no
        // hashchange.
        if (window == nullptr || oldURL.Equals(newURL))
            return;
        // A task of the window: it goes with the window's other tasks when the window closes.
        RunWithinMemory([&] {
            // Both addresses are copied into the task, since the caller's views need not last
            // until it runs.
            QueueTask(window, [this, window, before = core::String(oldURL), after = core::String(newURL)]() {
                FireHashChangeEvent(*this, *window, before, after);
            });
        });
    }

    bool ScriptEngine::NavigateToFragmentEntry(Page& frame, core::StringView address, bool replace)
    {
        Window* window = FindWindowOfPage(&frame);
        if (window == nullptr)
            return false;
        // The qualifier is needed: inside this member the plain name would find the member itself
        // and not the namespace function. The result returned below says only that the page has a
        // window, not how this call ended.
        RunWithinMemory([&] { scripting::NavigateToFragmentEntry(*this, *window, address, replace); });
        return true;
    }

    bool ScriptEngine::HasSameDocumentEntry(Page& frame, int64_t delta)
    {
        Window* window = FindWindowOfPage(&frame);
        return window != nullptr && IsLiveWindow(*window) && scripting::HasHistoryEntryAt(*window, delta);
    }

    // Repeats the checks of HasSameDocumentEntry itself, so a caller need not ask first: a delta
    // without an entry returns false and moves nothing.
    bool ScriptEngine::GoToSameDocumentEntry(Page& frame, int64_t delta)
    {
        Window* window = FindWindowOfPage(&frame);
        if (window == nullptr || !IsLiveWindow(*window) || !scripting::HasHistoryEntryAt(*window, delta))
            return false;
        scripting::GoInHistory(*this, *window, delta);
        return true;
    }

    void ScriptEngine::Resized(Page& frame)
    {
        RunWithinMemory([&] {
            ScheduleObserverDelivery(); // ---- resize and intersection observers
            geometryChanged = true;
            if (!m_runtime)
                return;
            Window* window = FindWindowOfPage(&frame);
            if (window == nullptr || window->resizePending)
                return;
            window->resizePending = true;
            QueueTask(window, [this, window]() {
                // Cleared before the events fire, so a resize caused by a listener queues a task
                // of its own. The size is read when the task runs: changes from 800 to 900 to 1000
                // before that give one event, at 1000.
                window->resizePending = false;
                FireResizeIfNeeded(*window);
            });
        });
    }

    // Compares the viewport with the size last recorded and fires "resize" at the window, then at
    // its visual viewport. A hidden window leaves before the size is recorded, so the difference
    // is still there to be found later.
    void ScriptEngine::FireResizeIfNeeded(Window& window)
    {
        Page* page = window.page;
        // A hidden document reads its size again once it is shown.
        if (window.IsWorker() || page == nullptr || !page->boxTree || !m_runtime || IsHidden(window))
            return;
        const float width = page->viewportWidth;
        const float height = page->viewportHeight;
        if (window.lastViewportSize[0] == width && window.lastViewportSize[1] == height)
            return;
        // A negative recorded width means no size has been read yet, and the first reading is
        // recorded without an event. From there, 800 by 600 again does nothing, while 1024 by 600
        // fires.
        const bool first = window.lastViewportSize[0] < 0;
        // Recorded before the dispatch, so a nested call from a listener at the same size returns
        // at the comparison above.
        window.lastViewportSize[0] = width;
        window.lastViewportSize[1] = height;
        javascript::Realm* realm = window.realm.As<javascript::Realm>();
        if (first || realm == nullptr)
            return;
        // Held across the first dispatch, whose listeners may close the window.
        const javascript::CellRef viewport = window.visualViewport;
        // The page may be gone after the first dispatch, so the handle and the id are taken while
        // it certainly exists.
        const core::RCPtr<PageHandle> handle = page->selfHandle;
        const uint64_t id = window.id;
        {
            javascript::Value event = MakeEventObject(window, EventKind::Event, "resize", false, false);
            AsEventObject(event)->record.isTrusted = true;
            DispatchEvent(realm->GlobalObject(), AsEventObject(event));
        }
        javascript::Object* viewportObject = viewport.As<javascript::Object>();
        if (viewportObject == nullptr || handle->page == nullptr)
            return;
        const Window* current = FindWindowOfPage(handle->page);
        // The id is compared as well as the pointer, because a window object can be reused for the
        // next document.
        if (current != &window || current->id != id)
            return;
        javascript::Value event = MakeEventObject(window, EventKind::Event, "resize", false, false);
        AsEventObject(event)->record.isTrusted = true;
        DispatchEvent(viewportObject, AsEventObject(event));
    }

    void ScriptEngine::ElementScrolled(Page& frame, dom::Element* element)
    {
        RunWithinMemory([&] {
            ScheduleObserverDelivery(); // ---- resize and intersection observers
            geometryChanged = true;
            Window* window = FindWindowOfPage(&frame);
            if (window == nullptr || element == nullptr || !m_runtime)
                return;
            // One entry per element: a scroll that is already waiting for its task, for the next
            // frame or for the window to be shown covers this one too.
            for (const PendingElementScroll& pending : m_pendingElementScrolls)
                if (pending.element == element)
                    return;
            javascript::Value wrapper = GetWrapper(element);
            if (!wrapper.IsObject())
                return;
            // The entry goes in before any task is queued, because the task finds its work by
            // searching this array. It is also needed on the next-frame path, whose task is queued
            // later by BeginScrollFrame.
            m_pendingElementScrolls.PushBack(
                PendingElementScroll{window, element, static_cast<javascript::Value&&>(wrapper), false});
            for (const dom::Element* fired : m_elementsScrolledThisFrame)
                if (fired == element)
                {
                    m_scrollsForNextFrame.PushBack(ScrollForNextFrame{window, element});
                    return;
                }
            QueueElementScrollTask(window, element);
        });
    }

    void ScriptEngine::QueueElementScrollTask(Window* window, dom::Element* element)
    {
        // The captured element is used only for comparing, never dereferenced, as it may be gone
        // by now. The window comes from the entry, and if ForgetLifecycleState has dropped the
        // entry, the loop finds nothing and the task does nothing.
        QueueTask(window, [this, element]() {
            for (uint64_t i = 0; i < m_pendingElementScrolls.Count(); ++i)
            {
                if (m_pendingElementScrolls[i].element != element)
                    continue;
                if (IsHidden(*m_pendingElementScrolls[i].window))
                {
                    // The entry stays in the array, so more scrolls of this element are merged
                    // until AnnounceVisibility queues a new task for it.
                    m_pendingElementScrolls[i].waitsForShown = true;
                    return;
                }
                // Moved out and removed before the dispatch, since listeners may add or remove
                // entries. From then on ElementScrolled accepts the element again, and the push
                // into m_elementsScrolledThisFrame sends such a scroll to the next frame.
                PendingElementScroll taken = static_cast<PendingElementScroll&&>(m_pendingElementScrolls[i]);
                m_pendingElementScrolls.RemoveAt(i);
                m_elementsScrolledThisFrame.PushBack(element);
                // The wrapper says whether the element still lives.
                javascript::Object* object = static_cast<javascript::Object*>(taken.wrapper.AsCell());
                dom::Node* node = IsNodeWrapperObject(object) ? static_cast<NodeWrapper*>(object)->node : nullptr;
                if (node != nullptr)
                    FireNodeEvent(*taken.window, node, "scroll", NodeEventOptions());
                return;
            }
        });
    }

    // The same name may be registered more than once, and each entry gets its own task. The window
    // is held by plain pointer, so ForgetLifecycleState has to drop its entries when the window
    // goes.
    void ScriptEngine::AddNamedCallback(Window& window, core::StringView name, core::Function<void()> callback)
    {
        m_namedCallbacks.PushBack(NamedCallback{&window, core::String(name), static_cast<core::Function<void()>&&>(callback)});
    }

    void ScriptEngine::QueueNamedCallback(Page& frame, core::StringView name)
    {
        if (frame.document)
            MarkWindowDirty(frame.document.Get());
        for (uint64_t i = 0; i < m_namedCallbacks.Count();)
        {
            NamedCallback& entry = m_namedCallbacks[i];
            if (entry.window->page != &frame || entry.name.View() != name)
            {
                // The index moves on only past entries that stay; after a removal the next entry
                // has slid into place i. Asked for a in the list a, b, a, the loop removes the
                // first, steps over b and removes the last.
                ++i;
                continue;
            }
            // Window and callback are taken out before RemoveAt, because entry refers into the
            // array. Removal also makes each registration good for one run.
            Window* window = entry.window;
            core::Function<void()> callback = static_cast<core::Function<void()>&&>(entry.callback);
            m_namedCallbacks.RemoveAt(i);
            // A picture's completion, which the memory limit must never drop (its load or error).
            const uint32_t task = QueueSettlingTask(window, static_cast<core::Function<void()>&&>(callback));
            // A picture that arrives before the window's load event holds it for its callbacks.
            if (window->readiness < 2)
                window->loadHeldTasks.PushBack(task);
        }
    }

    void ScriptEngine::FontsUpdated(Page& frame)
    {
        // The font-face sets of scripts settle in the rendering update this marks.
        if (frame.document)
            MarkWindowDirty(frame.document.Get());
        if (Window* window = FindWindowOfPage(&frame))                       // ---- geometry and fonts
            RunWithinMemory([&] { RefreshDocumentFontSet(*this, *window); }); // ---- geometry and fonts
    }

    // Drops what the window still has waiting in the engine's lists, which are shared by all
    // windows. The loops run from the end so that RemoveAt shifts only entries already looked at.
    void ScriptEngine::ForgetLifecycleState(Window& window) noexcept
    {
        // The scroll that waited for the document to be shown went with it.
        if (window.scrollWaitsForShown)
        {
            window.scrollWaitsForShown = false;
            window.scrollPending = false;
        }
        for (uint64_t i = m_pendingElementScrolls.Count(); i-- > 0;)
            if (m_pendingElementScrolls[i].window == &window)
                m_pendingElementScrolls.RemoveAt(i);
        for (uint64_t i = m_scrollsForNextFrame.Count(); i-- > 0;)
            if (m_scrollsForNextFrame[i].window == &window)
            {
                // A null element marks a viewport scroll. Its task was never queued, so nothing
                // else would clear the flag, and Scrolled would return early for as long as this
                // window object is used.
                if (m_scrollsForNextFrame[i].element == nullptr)
                    window.scrollPending = false;
                m_scrollsForNextFrame.RemoveAt(i);
            }
        for (uint64_t i = m_namedCallbacks.Count(); i-- > 0;)
            if (m_namedCallbacks[i].window == &window)
                m_namedCallbacks.RemoveAt(i);
        // Matched by id and not by pointer, so this has to run while the window still carries the
        // id of the document it is leaving.
        for (uint64_t i = m_pendingJavaScriptDocuments.Count(); i-- > 0;)
            if (m_pendingJavaScriptDocuments[i].windowId == window.id)
                m_pendingJavaScriptDocuments.RemoveAt(i);
    }
}
