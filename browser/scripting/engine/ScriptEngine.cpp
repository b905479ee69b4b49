#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/view/ObserverBindings.h" // ---- resize and intersection observers
#include "browser/scripting/mutation/MutationRecords.h" // ---- mutation steps
#include "browser/scripting/components/CustomElements.h"  // ---- custom elements
#include "browser/scripting/engine/Automation.h"      // ---- input automation
#include "browser/scripting/indexeddb/IndexedDBBindings.h" // ---- IndexedDB

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/files/BlobURLStore.h" // ---- blob URLs
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/WindowAgent.h"
#include "browser/scripting/workers/Workers.h" // ---- workers
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/messaging/Messaging.h" // ---- messaging
#include "browser/scripting/fetch/WebSocketBindings.h" // ---- websocket
#include "browser/scripting/media/WebAudioBindings.h" // ---- web audio
#include "browser/scripting/storage/WebLocksBindings.h" // ---- web locks
#include "core/Exception.h"
#include "core/Platform.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/modules/ModuleRecord.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    ScriptWindow::ScriptWindow() : timeOrigin(core::Clock::Now()) {}

    ScriptWindow::~ScriptWindow() = default;

    void ScriptWindow::AddHeldCells(core::Array<javascript::CellRef>& out) const
    {
        const javascript::CellRef* const held[] = {
            &realm, &visualViewport, &animations, &languages, &external, &crypto, &performance,
            &replacedPerformance, &scheduler,
            &location, &documentLocationGetter, &documentLocationSetter, &history, &navigator, &screen,
            &crossOriginProperties, &localStorageObject, &sessionStorageObject, &cacheStorageObject,
            &indexedDBFactory, &customElementRegistry, &selection, &streamsModule};
        for (const javascript::CellRef* cell : held)
            if (*cell)
                out.PushBack(*cell);
        for (const javascript::CellRef& bar : barProps)
            if (bar)
                out.PushBack(bar);
        if (workerState)
            for (const javascript::CellRef* cell : {&workerState->locationObject, &workerState->fontSet})
                if (*cell)
                    out.PushBack(*cell);
    }

    javascript::Object* ScriptWindow::GlobalObject() const noexcept
    {
        const javascript::Realm* record = realm.As<javascript::Realm>();
        return record != nullptr ? record->GlobalObject() : nullptr;
    }

    ScriptEngine::EntryDeadline::EntryDeadline(ScriptEngine& engine) noexcept
    {
        javascript::Runtime* runtime = engine.GetRuntime();
        if (runtime == nullptr || runtime->EntryDepth() != 0)
            return;
        m_runtime = runtime;
        m_hadDeadline = runtime->HasDeadline();
        m_savedDeadline = runtime->Deadline();
        const double ticks = engine.entrySeconds * static_cast<double>(core::Clock::Frequency);
        const uint64_t now = core::Clock::Now();
        uint64_t deadline = ticks >= static_cast<double>(UINT64_MAX - now) ? UINT64_MAX
                                                                             : now + static_cast<uint64_t>(ticks > 0 ? ticks : 0);
        if (engine.deadlineOn && engine.scriptDeadline < deadline)
            deadline = engine.scriptDeadline;
        runtime->SetDeadline(deadline);
    }

    ScriptEngine::EntryDeadline::~EntryDeadline()
    {
        if (m_runtime == nullptr)
            return;
        if (m_hadDeadline)
            m_runtime->SetDeadline(m_savedDeadline);
        else
            m_runtime->ClearDeadline();
    }

    ScriptEngine::ScriptEngine()
    {
        userAgent = core::String(DefaultUserAgent);
        creationTime = core::Clock::Now();
        SetLanguages(core::Array<core::String>());
        m_ownAgent = core::Ptr<WindowAgent>(new WindowAgent());
        m_agent = m_ownAgent.Get();
        m_agentLink = core::RCPtr<AgentLink>(new AgentLink(this, m_agent));
        // ---- blob URLs: a store of its own until it hosts a parallel worker, which shares its owner's
        m_blobStore = core::RCPtr<BlobURLStore>(new BlobURLStore());
        m_blobMaker = m_blobStore->NewMaker();
        // ---- end of blob URLs
    }

    ScriptEngine::~ScriptEngine()
    {
        // Other threads can no longer post once the link is cut.
        m_agentLink->Cut();
        // The pages must not call an engine that is going.
        core::Array<Page*> pages(static_cast<core::Array<Page*>&&>(otherPages));
        otherPages.Clear();
        if (mainPage != nullptr)
            pages.PushBack(mainPage);
        for (Page* page : pages)
        {
            if (page->scriptRunner != this)
                continue;
            page->SetScriptRunner(nullptr);
        }
        Reset();
        // ---- workers: a page engine returns only once every worker started from it has ended
        if (m_parallelAgents && m_agent == m_ownAgent.Get())
            m_parallelAgents->WaitAll();
        // ---- end of workers
        m_ownAgent->ClearTasks();
    }

    javascript::LoopAgent* ScriptEngine::GetAgent() const noexcept { return m_agent; }

    void ScriptEngine::SetLanguages(const core::Array<core::String>& languages)
    {
        if (languages.IsEmpty())
        {
            core::Array<core::String> defaults;
            defaults.PushBack(core::String("en-US"));
            defaults.PushBack(core::String("en"));
            m_languages = static_cast<core::Array<core::String>&&>(defaults);
        }
        else
        {
            m_languages = languages;
        }
        for (core::Ptr<Window>& window : m_pageWindows)
            window->languages = javascript::CellRef();
    }

    ScriptEngine::Window* ScriptEngine::FindWindowOfPage(const Page* page) const noexcept
    {
        if (page == nullptr)
            return nullptr;
        for (const core::Ptr<Window>& window : m_pageWindows)
            if (window->page == page)
                return window.Get();
        return nullptr;
    }

    ScriptEngine::Window* ScriptEngine::WindowOfRealm(const javascript::Realm* realm) noexcept
    {
        return realm != nullptr ? static_cast<Window*>(realm->HostData()) : nullptr;
    }

    ScriptEngine::Window* ScriptEngine::CurrentWindow() const noexcept
    {
        return m_runtime ? WindowOfRealm(m_runtime->CurrentRealm()) : nullptr;
    }

    // ---- web locks
    WebLocks& ScriptEngine::GetWebLocks()
    {
        if (!webLocks)
            webLocks = core::MakePtr<WebLocks>(*this);
        return *webLocks;
    }
    // ---- end of web locks

    void ScriptEngine::DropRuntime()
    {
        m_tasks.Clear();
        DropIndexedDB(*this); // ---- IndexedDB: the engine's records leave the shed before the runtime goes
        TerminateParallelWorkers(nullptr); // ---- workers
        // Workers first, then the pages' windows, last first: their realms belong to the runtime.
        m_droppingRuntime = true;
        while (!m_workerWindows.IsEmpty())
            CloseWindow(*m_workerWindows[m_workerWindows.Count() - 1]);
        while (!m_pageWindows.IsEmpty())
            CloseWindow(*m_pageWindows[m_pageWindows.Count() - 1]);
        m_droppingRuntime = false;
        m_trialCandidates.Clear();
        m_trialPageEnds.Clear();
        m_leftDocuments.Clear();
        m_leftWaiting.Clear();
        m_embeddedScripts.Clear();
        streamsRecords = javascript::CellRef(); // ---- streams: the records belong to the runtime
        webLocks.Reset(); // ---- web locks: requests are dropped unsettled, before the runtime goes
        DiscardWindowProxies(); // ---- window proxy: before the runtime goes
        ReleasePageScriptState(); // ---- document writing, toggles, blob URLs, scripts parsed ahead
        RemoveListenersWhere([](javascript::Object*) { return true; }); // ---- events: before the runtime goes
        m_cssomWrappers.Clear(); // ---- CSS object model: wrappers belong to the runtime
        mediaElements.Clear(); // ---- media elements: the ticked wrappers belong to the runtime
        ReleaseNodeWrappers(); // ---- nodes and wrappers: before the runtime goes
        m_patternMatching.Clear(); // ---- element services: programs belong to the runtime
        m_mutationObservers.Reset(); // ---- mutation steps: records hold wrappers
        m_customElements.Reset(); // ---- custom elements: reactions hold wrappers
        observerRegistry.Reset(); // ---- resize and intersection observers: observers hold wrappers
        DropAutomationBatches(*this); // ---- input automation: batches hold promises
        m_runtime.Reset();
    }

    void ScriptEngine::Reset()
    {
        DropRuntime();
        m_pagesToUpdate.Clear();
        m_pagesLaidOut.Clear(); // ---- rendering update
        m_layoutStamps.Clear(); // ---- rendering update
        mainPage = nullptr;
    }

    void ScriptEngine::DestroyWindow(Window& window) noexcept
    {
        ClosePortsOfWindow(window); // ---- messaging
        // The realm no longer leads to the record; its global keeps the interfaces' prototypes,
        // without which the realm's constructors would make objects of none (short of memory,
        // they make them so).
        try
        {
            KeepInterfacesInGlobal(window);
        }
        catch (const core::OutOfMemory&)
        {
        }
        if (javascript::Realm* realm = window.realm.As<javascript::Realm>())
            realm->SetHostData(nullptr);
        core::Array<core::Ptr<Window>>& list = window.IsWorker() ? m_workerWindows : m_pageWindows;
        for (uint64_t i = 0; i < list.Count(); ++i)
            if (list[i].Get() == &window)
            {
                core::Ptr<Window> doomed(static_cast<core::Ptr<Window>&&>(list[i]));
                list.RemoveAt(i);
                return;
            }
    }

    void ScriptEngine::ForgetWindowDocument(Window& window, bool keepNativeTasks, bool documentStays)
    {
        // The workers the window made go with its document.
        for (uint64_t i = m_workerWindows.Count(); i-- > 0;)
        {
            if (i >= m_workerWindows.Count())
                continue;
            Window& worker = *m_workerWindows[i];
            if (worker.workerState->owner == &window)
                CloseWorkerWindow(&worker); // ---- workers
        }
        TerminateParallelWorkers(&window); // ---- workers
        StopMediaOfWindow(window); // ---- media elements: the window's elements stop, their promises dropped
        ForgetIndexedDBWindow(*this, window); // ---- IndexedDB: its requests vanish, its transactions roll back
        ReleaseWebSocketsOfWindow(window); // ---- websocket: sockets end with the document, silently
        CloseAudioContexts(window); // ---- web audio: the contexts close without events
        if (webLocks) // ---- web locks: the window's locks go, and the next requests are granted
            webLocks->ForgetWindow(window);
        // ---- nodes and wrappers: the document's nodes no longer reach script, or, for one the page
        // replaces, nothing of it runs again and what script holds of it stays
        if (window.page != nullptr && window.page->document)
        {
            if (documentStays)
                ReleaseLeftDocument(window, window.page->document.Get());
            else
                ForgetWrappers(window.page->document.Get());
        }
        // ---- end of nodes and wrappers
        // ---- events: listeners of nodes that are gone, and of a closing window's own objects
        RemoveListenersWhere([](javascript::Object* target) {
            return IsNodeWrapperObject(target) && static_cast<NodeWrapper*>(target)->node == nullptr;
        });
        // ---- end of events
        ForgetLifecycleState(window); // ---- page lifecycle
        ForgetWindowRecords(window.id); // ---- toggles and blob URLs: the toggles' tasks go below
        Window* target = &window;
        m_tasks.RemoveIf([target, keepNativeTasks](const Task& task) {
            return task.window == target && !(keepNativeTasks && task.native);
        });
    }

    void ScriptEngine::CloseWindow(Window& window, bool documentStays)
    {
        ForgetWindowDocument(window, false, documentStays);
        // ---- events
        if (window.realm)
        {
            javascript::Realm* realm = window.realm.As<javascript::Realm>();
            RemoveListenersWhere([realm](javascript::Object* target) {
                if (target == realm->GlobalObject())
                    return true;
                EventTargetObject* eventTarget = AsEventTargetObject(target);
                return eventTarget != nullptr && eventTarget->realm.Get() == realm;
            });
        }
        // ---- end of events
        // What the realm and the record's objects hold is tried between tasks, over what they
        // reach, instead of waiting for a collection of the whole heap (a realm's cycles hold
        // thousands of cells, and an object only the record reached, as the timeline with its
        // entries, may be in a cycle of its own that points at the realm).
        if (!m_droppingRuntime)
        {
            window.AddHeldCells(m_trialCandidates);
            // The documents it left that a trial found live while it was open are tried with it.
            for (uint64_t i = m_leftWaiting.Count(); i-- > 0;)
                if (m_leftWaiting[i].realm == window.realm.Get())
                {
                    m_leftDocuments.PushBack(LeftDocument{m_leftWaiting[i].document, nullptr});
                    m_leftWaiting.RemoveAt(i);
                }
        }
        DestroyWindow(window);
    }

    void ScriptEngine::DocumentUnloaded(Page& frame)
    {
        DropObservers(&frame); // ---- resize and intersection observers
        if (Window* window = FindWindowOfPage(&frame))
        {
            if (window->recordedOrigin.IsEmpty() || window->forgotten)
            {
                CloseWindow(*window, true);
            }
            else
            {
                ForgetWindowDocument(*window, true, true);
                window->forgotten = true;
            }
        }
        for (uint64_t i = 0; i < m_pagesToUpdate.Count(); ++i)
            if (m_pagesToUpdate[i] == &frame)
            {
                m_pagesToUpdate.RemoveAt(i);
                break;
            }
        ForgetLaidOutPage(&frame); // ---- rendering update
        if (&frame == mainPage && otherPages.IsEmpty())
            Reset();
    }

    void ScriptEngine::DocumentReplaced(Page& frame, core::Ptr<dom::Document>& old)
    {
        // Kept only while a wrapper of it may still be reached: the held trees' collection lets it
        // go once none is. Its URL is the one the page had for it.
        if (!old || !m_runtime || !IsWrappedAnywhere(old.Get()))
            return;
        if (old->address.IsEmpty())
            old->address = frame.DocumentURL();
        dom::Node* left = old.Get();
        HoldNode(core::Ptr<dom::Node>(static_cast<core::Ptr<dom::Document>&&>(old)));
        // A document keeps its window's realm with it, far more than a tree: between tasks the
        // documents left since are tried over what they and the closed windows hold, so that a
        // frame navigated over and over, or many frames removed at once, keep only those script
        // still reaches, for work that grows with them and not with the heap.
        const Window* stays = FindWindowOfPage(&frame);
        m_leftDocuments.PushBack(LeftDocument{left, stays != nullptr ? stays->realm.Get() : nullptr});
    }

    void ScriptEngine::PageDestroyed(Page& frame)
    {
        DiscardWindowProxyOf(&frame); // ---- window proxy
        DiscardAheadJobs(&frame); // ---- scripts parsed ahead
        if (Window* window = FindWindowOfPage(&frame))
            CloseWindow(*window);
        // What the page left for the trials ends here: they take a few pages at a time.
        const TrialPageEnd end{m_trialCandidates.Count(), m_leftDocuments.Count()};
        if (!m_droppingRuntime && (end.candidates != 0 || end.documents != 0) &&
            (m_trialPageEnds.IsEmpty() || m_trialPageEnds[m_trialPageEnds.Count() - 1].candidates != end.candidates ||
             m_trialPageEnds[m_trialPageEnds.Count() - 1].documents != end.documents))
            m_trialPageEnds.PushBack(end);
        for (uint64_t i = 0; i < otherPages.Count(); ++i)
            if (otherPages[i] == &frame)
            {
                otherPages.RemoveAt(i);
                break;
            }
        if (&frame == mainPage)
        {
            mainPage = nullptr;
            if (!otherPages.IsEmpty())
            {
                mainPage = otherPages[0];
                otherPages.RemoveAt(0);
            }
        }
        for (uint64_t i = 0; i < m_pagesToUpdate.Count(); ++i)
            if (m_pagesToUpdate[i] == &frame)
            {
                m_pagesToUpdate.RemoveAt(i);
                break;
            }
        ForgetLaidOutPage(&frame); // ---- rendering update
    }

    void ScriptEngine::PageNeedsUpdate(Page& frame)
    {
        // ---- rendering update: a page no window of this engine shows is still updated
        if (frame.document)
            MarkWindowDirty(frame.document.Get());
        if (!UpdateRendering())
            frame.Update();
    }

    void ScriptEngine::DocumentChanged(Page& frame)
    {
        // Only a page with a window: pages without script are updated by their host.
        if (frame.document && FindWindowOfPage(&frame) != nullptr)
            MarkPageForUpdate(&frame);
    }

    void ScriptEngine::NavigateFrame(Page& frame, core::Function<void()> navigation)
    {
        // ---- page lifecycle: a page without a window navigates at once
        Window* window = FindWindowOfPage(&frame);
        if (window == nullptr)
        {
            navigation();
            if (frame.document)
                MarkWindowDirty(frame.document.Get());
            return;
        }
        const core::RCPtr<PageHandle> handle = frame.selfHandle;
        QueueUrgentTask(window, [this, handle, step = static_cast<core::Function<void()>&&>(navigation)]() mutable {
            step();
            if (handle->page != nullptr && handle->page->document)
                MarkWindowDirty(handle->page->document.Get());
        });
        // ---- end of page lifecycle
    }

    void ScriptEngine::QueuePageTask(Page& frame, core::Function<void()> task)
    {
        Window* window = FindWindowOfPage(&frame);
        if (window == nullptr)
        {
            task();
            return;
        }
        QueueTask(window, static_cast<core::Function<void()>&&>(task));
    }
}
