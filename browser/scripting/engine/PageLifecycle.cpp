// The page's life as its scripts see it: "DOMContentLoaded" after the parser scripts, the load
// sequence ("complete" and "load"), "beforeunload" across the page and its frames, and the lookup
// of pages by name. Listeners may destroy frames and close windows at every dispatch, so each step
// after one finds its page through the page's handle and its window again by id.

#include "browser/scripting/scheduling/PerformanceBindings.h" // ---- performance
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // Rounds of load-held tasks the load sequence runs before it gives up on them.
        constexpr uint32_t LifecycleMaxLoadHeldRounds = 10000;

        // The window still stands for the page it was found for, as the same document's window.
        bool LifecycleWindowStands(const ScriptEngine& engine, const core::RCPtr<PageHandle>& handle,
                                   const ScriptEngine::Window* window, uint64_t id) noexcept
        {
            if (handle->page == nullptr)
                return false;
            const ScriptEngine::Window* current = engine.FindWindowOfPage(handle->page);
            return current != nullptr && current == window && current->id == id;
        }

        // Raises the engine's beforeunload depth for one dispatch, on every way out.
        struct LifecycleBeforeUnloadScope
        {
            explicit LifecycleBeforeUnloadScope(int32_t& depth) noexcept : m_depth(depth) { ++m_depth; }
            ~LifecycleBeforeUnloadScope() { --m_depth; }
            LifecycleBeforeUnloadScope(const LifecycleBeforeUnloadScope&) = delete;
            LifecycleBeforeUnloadScope& operator=(const LifecycleBeforeUnloadScope&) = delete;

            int32_t& m_depth;
        };

        // The page and its frames, each frame right after its parent, in child-frame order. Frame
        // nesting is bounded by the page's frame depth limit.
        void LifecycleCollectPages(Page* page, core::Array<Page*>& out)
        {
            out.PushBack(page);
            for (const Page::ChildFrame& child : page->childFrames)
                if (child.page != nullptr)
                    LifecycleCollectPages(child.page, out);
        }
    }

    void ScriptEngine::FireDOMContentLoaded(Window& window)
    {
        Page* page = window.page;
        if (page == nullptr || !page->document)
            return;
        NodeEventOptions options;
        options.bubbles = true;
        RecordDOMTiming(window, 1); // ---- performance
        FireNodeEvent(window, page->document.Get(), "DOMContentLoaded", options);
        if (Window* still = FindWindowOfPage(page)) // ---- performance
            RecordDOMTiming(*still, 2);
    }

    void ScriptEngine::FireLoad(Page& frame)
    {
        RunWithinMemory([&] {
            Window* window = FindWindowOfPage(&frame);
            if (window == nullptr)
                return;
            // A frame's document starts at its URL's fragment (the tab scrolls the top page); the
            // scroll event follows in a task. The load listeners see the fragment's target either way.
            bool fragment = false;
            for (char c : frame.url.View())
                fragment = fragment || c == '#';
            if (frame.parent != nullptr && fragment)
            {
                UpdateLayout(&frame);
                frame.ScrollToURLFragment();
                window = FindWindowOfPage(&frame);
                if (window == nullptr)
                    return;
            }
            else if (fragment)
                frame.TargetURLFragment();
            // A page whose frames all show what their elements ask for was brought up to date by its
            // start-up; the frames that still have to load keep it waiting.
            bool framesSettled = true;
            for (const Page::ChildFrame& child : frame.childFrames)
                if (!frame.IsFrameSettled(child))
                {
                    framesSettled = false;
                    break;
                }
            if (framesSettled)
                for (uint64_t i = 0; i < m_pagesToUpdate.Count(); ++i)
                    if (m_pagesToUpdate[i] == &frame)
                    {
                        m_pagesToUpdate.RemoveAt(i);
                        break;
                    }
            ForgetLaidOutPage(&frame);

            const core::RCPtr<PageHandle> handle = frame.selfHandle;
            const uint64_t id = window->id;
            // The load-held tasks ("javascript:" URLs and the external or module scripts that script
            // inserted while the document loaded) come first.
            for (uint32_t round = 0; round < LifecycleMaxLoadHeldRounds && !window->loadHeldTasks.IsEmpty(); ++round)
            {
                const uint32_t taskId = window->loadHeldTasks[0];
                window->loadHeldTasks.RemoveAt(0);
                const Task* task = m_tasks.Find(taskId);
                if (task != nullptr && task->native)
                    RunTask(taskId);
                if (!LifecycleWindowStands(*this, handle, window, id))
                    return;
            }
            window->loadHeldTasks.Clear();
            // Those tasks may have started pictures (an img that script made and never inserted): their
            // fetches hold the load event as the document's own pictures do, and the page asks again
            // when they end.
            if (frame.pictures.HasPending())
            {
                frame.loadEventPending = true;
                return;
            }
            // External scripts that script inserted hold the load event until they have run.
            if (HasPendingScripts(window->id))
            {
                m_loadWaitingWindows.PushBack(window->id);
                return;
            }
            FinishLoad(frame, window);
        });
    }

    bool ScriptEngine::HoldsLoad(Page& frame)
    {
        const Window* window = FindWindowOfPage(&frame);
        return window != nullptr && window->parserPending;
    }

    bool ScriptEngine::HoldsStartUp(Page& frame)
    {
        const Window* window = FindWindowOfPage(&frame);
        return window != nullptr && window->parserPending && window->parserNext < window->parserBlockingCount;
    }

    void ScriptEngine::SubresourceArrived(Page& frame)
    {
        RunWithinMemory([&] {
            Window* window = FindWindowOfPage(&frame);
            if (window == nullptr || !window->parserPending || !window->parserSheetWait)
                return;
            // The parser's scripts go on as a task of their own, not inside the fetch's completion.
            window->parserSheetWait = false;
            const uint64_t windowId = window->id;
            const uint64_t generation = window->parserGeneration;
            QueueTask(window, [this, windowId, generation]() {
                if (Window* still = FindWindowById(windowId);
                    still != nullptr && still->parserGeneration == generation)
                    RunReadyParserScripts(still);
            });
        });
    }

    void ScriptEngine::FinishLoad(Page& frame, Window* window)
    {
        const core::RCPtr<PageHandle> handle = frame.selfHandle;
        const uint64_t id = window->id;
        SetReadyState(window, 2);
        if (!LifecycleWindowStands(*this, handle, window, id))
            return;

        if (javascript::Realm* realm = window->realm.As<javascript::Realm>(); realm != nullptr && m_runtime)
        {
            javascript::Value event = MakeEventObject(*window, EventKind::Event, "load", false, false);
            AsEventObject(event)->record.isTrusted = true;
            // ---- performance
            RecordDOMTiming(*window, 3);
            RecordDOMTiming(*window, 4);
            // ---- end of performance
            DispatchEvent(realm->GlobalObject(), AsEventObject(event));
            if (LifecycleWindowStands(*this, handle, window, id)) // ---- performance
            {
                RecordDOMTiming(*window, 5);
                QueueNavigationEntry(*this, *window);
            }
        }
        Page* page = handle->page;
        if (page == nullptr)
            return;
        if (page->parent != nullptr)
        {
            Window* parentWindow = FindWindowOfPage(page->parent);
            if (parentWindow != nullptr && page->frameElement != nullptr)
                FireNodeEvent(*parentWindow, page->frameElement, "load", NodeEventOptions());
            return;
        }
        UpdateRendering();
    }

    bool ScriptEngine::FireBeforeUnload(Page& frame)
    {
        // Asked by the host before it navigates or closes: a refusal asks nothing.
        return RunWithinMemoryOr(false, [&] { return FireBeforeUnloadWithin(frame); });
    }

    bool ScriptEngine::FireBeforeUnloadWithin(Page& frame)
    {
        struct Target
        {
            core::RCPtr<PageHandle> page;
            uint64_t windowId = 0;
        };
        core::Array<Page*> pages;
        LifecycleCollectPages(&frame, pages);
        core::Array<Target> targets;
        for (Page* page : pages)
            if (const Window* window = FindWindowOfPage(page))
                targets.PushBack(Target{page->selfHandle, window->id});
        const bool activated = frame.TopPage()->stickyActivation;

        bool asked = false;
        for (const Target& target : targets)
        {
            Page* page = target.page->page;
            Window* window = page != nullptr ? FindWindowOfPage(page) : nullptr;
            if (window == nullptr || window->id != target.windowId || !m_runtime)
                continue;
            javascript::Realm* realm = window->realm.As<javascript::Realm>();
            if (realm == nullptr)
                continue;
            javascript::Value value = MakeEventObject(*window, EventKind::BeforeUnloadEvent, "beforeunload", false, true);
            EventObject* event = AsEventObject(value);
            event->record.isTrusted = true;
            bool notCanceled = true;
            {
                LifecycleBeforeUnloadScope depth(beforeunloadDepth);
                notCanceled = DispatchEvent(realm->GlobalObject(), event);
            }
            const javascript::Value& returned = event->record.returnValue;
            if (!notCanceled || (returned.IsString() && !returned.AsString()->IsEmpty()))
                asked = true;
        }
        return asked && activated;
    }

    Page* ScriptEngine::FindPageByName(core::StringView name) const
    {
        core::Array<Page*> candidates;
        if (mainPage != nullptr)
            candidates.PushBack(mainPage);
        for (Page* page : otherPages)
            candidates.PushBack(page);
        for (Page* page : candidates)
        {
            if (page->FrameName() == name)
                return page;
            if (Page* found = page->FindFrameByName(name))
                return found;
        }
        return nullptr;
    }
}
