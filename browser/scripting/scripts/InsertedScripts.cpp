// External classic scripts that script inserts: fetched in the background from the moment they are
// prepared, run in tasks of their own once they have arrived (in insertion order or as soon as
// possible), and holding back their window's load event until they have run. Also the parser's
// own scripts of a document whose scripts are fetched asynchronously: all fetched at once, run in
// their run order as each and all before it are ready.

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/net/FetchText.h"
#include "browser/net/Cors.h"
#include "browser/dom/CrossOriginAttribute.h"
#include "browser/net/ResourceLoader.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"

namespace browser::scripting
{
    using namespace core::literals;

    // Carries one script from its request to its run. StartScriptFetch and StartLateModuleFetch
    // put a heap record in m_pendingScripts, which owns it by raw pointer. The completion finds
    // the record by id and marks it arrived, and RunArrivedScript takes it out, runs it and frees
    // it. DropPendingScripts frees the records of a window that has gone. Parser scripts wait in
    // their window's parserScripts instead and borrow a record on the stack for the run, as
    // RunScriptFetchedNow does.
    struct ScriptEngine::PendingScript
    {
        // Completions hold this number and not the record's address, because the record may be
        // dropped while its fetch is still under way.
        uint64_t id = 0;
        uint64_t windowId = 0;
        javascript::Value element;
        core::String url;
        // 1 makes the script wait for the in-order records of its window created before it; 0 lets
        // it run as soon as it has arrived.
        uint8_t inOrder = 0;
        // Set on failure as well as success, so that a failed script still takes its turn; ok
        // tells the two apart and means nothing until this is 1.
        uint8_t arrived = 0;
        uint8_t ok = 0;
        core::String text;
        int32_t inlineNumber = 0;
        // The id of the work BeginScriptAhead started on the body, or 0. When it is set, text
        // stays empty and the job stands for the source. Whoever clears it takes over the job.
        uint64_t job = 0;
        // The element's integrity metadata and crossorigin state when it was prepared.
        core::String integrity;
        CORSSetting cors = CORSSetting::None;
        // The response is of another origin, without CORS: its errors are muted.
        uint8_t mutedErrors = 0;
    };

    namespace
    {
        // Drops a leading UTF-8 byte order mark, so a 10-byte body that starts with EF BB BF gives
        // 7 bytes of text. The casts matter: where char is signed, 0xEF would read as a negative
        // number and the comparison would fail. Bodies under three bytes are kept whole.
        core::String ArrivedScriptText(const core::Array<uint8_t>& body)
        {
            const char* data = reinterpret_cast<const char*>(body.Data());
            uint64_t length = body.Count();
            if (length >= 3 && static_cast<uint8_t>(data[0]) == 0xEF && static_cast<uint8_t>(data[1]) == 0xBB &&
                static_cast<uint8_t>(data[2]) == 0xBF)
            {
                data += 3;
                length -= 3;
            }
            return core::String(data, length);
        }
    }

    bool ScriptEngine::ArrivedScriptOk(const PendingScript& arrived) noexcept
    {
        return arrived.ok != 0;
    }

    core::StringView ScriptEngine::ArrivedScriptURL(const PendingScript& arrived) noexcept
    {
        return arrived.url.View();
    }

    bool ScriptEngine::ArrivedScriptMuted(const PendingScript& arrived) noexcept
    {
        return arrived.mutedErrors != 0;
    }

    // Moves the source out of the record, as text or as a job the caller then owns. Clearing the
    // job id keeps the clean-up after the run from destroying a job that is already in use. A null
    // result means no job was found and text is what there is.
    ScriptEngine::ScriptAheadJob* ScriptEngine::TakeArrivedScriptText(PendingScript& arrived, core::String& text)
    {
        text = static_cast<core::String&&>(arrived.text);
        const uint64_t job = arrived.job;
        arrived.job = 0;
        return job != 0 ? TakeAheadJobById(job) : nullptr;
    }

    // Creates the record before the fetch starts, because a loader may answer inside StartFetch
    // and ScriptFetchArrived must then find it. Integrity and crossorigin are copied now, so later
    // changes to the element do not affect the check.
    void ScriptEngine::StartScriptFetch(Window* window, dom::Element* element, core::StringView url)
    {
        core::Ptr<PendingScript> record = core::MakePtr<PendingScript>();
        const uint64_t id = m_nextPendingScriptId++;
        record->id = id;
        record->windowId = window->id;
        record->element = GetWrapper(element);
        record->url = core::String(url);
        record->integrity = core::String(element->GetAttribute("integrity"_sv));
        record->cors = CORSSettingOf(*element);
        // A null Begin() means the attribute is absent, so an async attribute with an empty value
        // still counts as present. Order is kept only without async and with nonBlocking at 0.
        record->inOrder = element->GetAttribute("async"_sv).Begin() == nullptr && element->nonBlocking == 0 ? 1 : 0;
        // Room is made while the smart pointer still owns the record, so the push after Detach has
        // no need to grow the array at a moment when nobody owns it.
        m_pendingScripts.ReserveMore(1);
        m_pendingScripts.PushBack(record.Detach());
        const ResourceRequest request = ClassicScriptRequest(window, element, url);
        StartFetch(window, request,
                   [this, id](bool ok, ResourceResponse* response) { ScriptFetchArrived(id, ok, response); },
                   "script"_sv);
    }

    // The module counterpart of StartScriptFetch: the record only keeps the script's place in the
    // order, while the source and its imports live in a module graph. Its completion marks the
    // record and runs the next script directly, since FinishModuleGraph calls it from a task.
    void ScriptEngine::StartLateModuleFetch(Window* window, dom::Element* element, int32_t inlineNumber)
    {
        core::Ptr<PendingScript> record = core::MakePtr<PendingScript>();
        const uint64_t id = m_nextPendingScriptId++;
        record->id = id;
        record->windowId = window->id;
        record->element = GetWrapper(element);
        record->inlineNumber = inlineNumber;
        record->inOrder = element->GetAttribute("async"_sv).Begin() == nullptr ? 1 : 0;
        m_pendingScripts.ReserveMore(1);
        m_pendingScripts.PushBack(record.Detach());
        const uint64_t windowId = window->id;
        // The graph's failures are the runtime's to find when the module runs: it arrives either way.
        core::Function<void()> completion = [this, id, windowId]() {
            for (PendingScript* candidate : m_pendingScripts)
                if (candidate->id == id)
                {
                    candidate->arrived = 1;
                    candidate->ok = 1;
                    // This call may remove records from the array being looped over, so the loop
                    // has to end right after it.
                    RunArrivedScript(windowId);
                    return;
                }
        };
        // Without src the element's text is the module, and LoadInlineModule then settles the
        // completion itself.
        const core::StringView source = element->GetAttribute("src"_sv);
        if (source.Begin() == nullptr)
        {
            const core::String text = element->ChildTextContent();
            const core::String name = InlineScriptName(window, inlineNumber);
            LoadInlineModule(window, name.View(), text.View(), static_cast<core::Function<void()>&&>(completion));
            return;
        }
        const core::String url = ModuleScriptURL(window, element);
        const core::RCPtr<ModuleGraph> graph =
            NewModuleGraph(window, static_cast<core::Function<void()>&&>(completion), CORSSettingOf(*element), url.View(),
                           element->GetAttribute("integrity"_sv));
        NeedModule(graph.Get(), url.View(), 0);
        // A graph with nothing left to fetch gets no later arrival that could finish it, so it is
        // finished here. The false queues the completion as a task, which keeps the module from
        // running inside the script that inserted it.
        if (!IsModuleGraphPending(*graph))
            FinishModuleGraph(graph.Get(), false);
    }

    // Fetches and runs in one call, blocking until the text is in. The record lives on the stack,
    // never enters m_pendingScripts and so holds back neither other scripts nor the load event.
    void ScriptEngine::RunScriptFetchedNow(Window* window, dom::Element* element, core::StringView url)
    {
        // The sandbox test comes before the fetch, so a page that may not run scripts makes no
        // request for one either.
        if (window->page != nullptr && window->page->IsSandboxed(SandboxScripts))
            return;
        PendingScript record;
        record.windowId = window->id;
        record.url = core::String(url);
        record.arrived = 1;
        ClassicScriptFetch classic;
        classic.cors = CORSSettingOf(*element);
        record.ok = FetchScriptText(window, url, record.text, nullptr, element->GetAttribute("integrity"_sv), nullptr,
                                    &classic)
                        ? 1
                        : 0;
        record.mutedErrors = classic.mutedErrors ? 1 : 0;
        RunScriptElement(window, element, 0, &record);
    }

    // Decides whether the body may run and hands it on as a job or as text, then queues the run. A
    // failed script is queued too: it still has to take its turn, release the in-order scripts
    // behind it and let the load event go on.
    void ScriptEngine::ScriptFetchArrived(uint64_t id, bool ok, ResourceResponse* response)
    {
        PendingScript* record = nullptr;
        for (PendingScript* candidate : m_pendingScripts)
            if (candidate->id == id)
                record = candidate;
        // The record is gone when its window was dropped during the fetch.
        if (record == nullptr)
            return;
        record->arrived = 1;
        // A 200 passes, a 404 does not. Once ok is 1 the response is known to be non-null, which
        // the dereferences below rely on.
        record->ok = ok && response != nullptr && response->status < 400 ? 1 : 0;
        Window* window = FindWindowById(record->windowId);
        // A body that does not match the integrity metadata fails the script as a network error,
        // and so does a response it may not run.
        bool muted = false;
        // The order of the tests counts: the window is checked before it is used, and the
        // integrity comparison is reached only for a response that may be used at all.
        if (record->ok != 0 &&
            (window == nullptr ||
             !ClassicScriptResponseAllowed(window, record->url.View(), *response, record->cors, muted) ||
             !ScriptIntegrityMatches(record->integrity.View(), record->url.View(), response->body)))
            record->ok = 0;
        record->mutedErrors = muted ? 1 : 0;
        if (record->ok != 0)
        {
            Page* page = window != nullptr ? window->page : nullptr;
            record->job = page != nullptr ? BeginScriptAhead(page, record->url.View(), response->body, false) : 0;
            // Job 0 means that no work was started ahead, so the text is kept for the run itself
            // to compile.
            if (record->job == 0)
                record->text = ArrivedScriptText(response->body);
        }
        // A loader may answer inside the start, while the inserting script still runs: the script
        // runs in a task of its own either way.
        QueueArrivedScriptRun(record->windowId);
    }

    // The task captures the window's id because the window may be gone by the time it runs. With
    // no window there is no task to queue, so its records are freed at once.
    void ScriptEngine::QueueArrivedScriptRun(uint64_t windowId)
    {
        Window* window = FindWindowById(windowId);
        if (window == nullptr)
        {
            DropPendingScripts(windowId);
            return;
        }
        QueueUrgentTask(window, [this, windowId]() { RunArrivedScript(windowId); });
    }

    // Counts records that are still being fetched as well as arrived ones; both hold back the load
    // event.
    bool ScriptEngine::HasPendingScripts(uint64_t windowId) const noexcept
    {
        for (const PendingScript* record : m_pendingScripts)
            if (record->windowId == windowId)
                return true;
        return false;
    }

    // Frees the records of one window, or of all windows when the id is 0, together with their
    // unfinished jobs and their wait for the load event. A script that is running is not affected,
    // since RunArrivedScript has already taken its record out of the list.
    void ScriptEngine::DropPendingScripts(uint64_t windowId) noexcept
    {
        // Going backwards keeps the remaining indexes valid while entries are removed.
        for (uint64_t i = m_pendingScripts.Count(); i-- > 0;)
            if (windowId == 0 || m_pendingScripts[i]->windowId == windowId)
            {
                PendingScript* doomed = m_pendingScripts[i];
                m_pendingScripts.RemoveAt(i);
                if (doomed->job != 0)
                    DestroyAheadJob(TakeAheadJobById(doomed->job));
                delete doomed;
            }
        for (uint64_t i = m_loadWaitingWindows.Count(); i-- > 0;)
            if (windowId == 0 || m_loadWaitingWindows[i] == windowId)
                m_loadWaitingWindows.RemoveAt(i);
    }

    // Runs at most one script, then queues another look or, when no record is left, releases the
    // waiting load event. A call that finds nothing ready is harmless: the next arrival brings its
    // own.
    void ScriptEngine::RunArrivedScript(uint64_t windowId)
    {
        Window* window = FindWindowById(windowId);
        // A window that is no longer its page's current one must not run scripts, so its records
        // are given up.
        if (window == nullptr || window->page == nullptr || FindWindowOfPage(window->page) != window)
        {
            DropPendingScripts(windowId);
            return;
        }
        // The first runnable record in creation order: an in-order one once it and every in-order
        // one before it have arrived, any other as soon as it has arrived.
        bool inOrderWaiting = false;
        uint64_t found = m_pendingScripts.Count();
        // With in-order A still on its way, in-order B arrived and an async C arrived, A sets
        // inOrderWaiting, B is passed over because of it, and C is chosen. Once A arrives, the
        // next look picks A, and the one after it B.
        for (uint64_t i = 0; i < m_pendingScripts.Count(); ++i)
        {
            const PendingScript* record = m_pendingScripts[i];
            if (record->windowId != windowId)
                continue;
            if (record->inOrder != 0)
            {
                if (record->arrived != 0 && !inOrderWaiting)
                {
                    found = i;
                    break;
                }
                inOrderWaiting = true;
                continue;
            }
            if (record->arrived != 0)
            {
                found = i;
                break;
            }
        }
        if (found < m_pendingScripts.Count())
        {
            // The record leaves the list before its script runs, so a script that brings about
            // DropPendingScripts cannot free the record it is running from.
            core::Ptr<PendingScript> record(m_pendingScripts[found]);
            m_pendingScripts.RemoveAt(found);
            Page* page = window->page;
            dom::Node* node = NodeOfValue(record->element);
            if (node != nullptr && dom::IsElement(node))
                RunScriptElement(window, static_cast<dom::Element*>(node), record->inlineNumber, record.Get());
            // A job id still set here means that the run never took the job, for instance because
            // the element was not usable, so it is destroyed now.
            if (record->job != 0)
                DestroyAheadJob(TakeAheadJobById(record->job));
            // The script may have closed or replaced the window, so the old pointer cannot be
            // trusted until it is looked up again by id.
            window = FindWindowById(windowId);
            if (window == nullptr || window->page != page || FindWindowOfPage(page) != window)
            {
                DropPendingScripts(windowId);
                return;
            }
            // One arrived script per task: the next look is a task of its own.
            if (HasPendingScripts(windowId))
                QueueArrivedScriptRun(windowId);
        }
        if (HasPendingScripts(windowId))
            return;
        // The last of them has run: a load event that waited for them goes on.
        for (uint64_t i = 0; i < m_loadWaitingWindows.Count(); ++i)
            if (m_loadWaitingWindows[i] == windowId)
            {
                // Taken off the list before FinishLoad, so the wait is released once even if
                // handlers come back here. The loop ends afterwards because those handlers may
                // change the list.
                m_loadWaitingWindows.RemoveAt(i);
                if (window->page != nullptr)
                    FinishLoad(*window->page, window);
                return;
            }
    }

    // Collects the document's scripts, starts every fetch at once and leaves the running to
    // RunReadyParserScripts. The state of the former parse is reset first, and the new generation
    // number makes completions from that parse recognisable as stale.
    void ScriptEngine::StartParserScripts(Window* window)
    {
        Page* page = window->page;
        if (page == nullptr || !page->document)
            return;
        core::Array<dom::Element*> elements;
        core::Array<dom::Element*> owners;
        core::Array<uint64_t> sheetsBefore;
        window->parsedFrames.Clear();
        window->parsedFramesNext = 0;
        // The count splits the run order: entries below it are blocking scripts, those from it on
        // are deferred. With a count of 2 and three scripts, only index 2 is deferred.
        window->parserBlockingCount =
            CollectParserScripts(page->document.Get(), elements, &owners, &sheetsBefore, &window->parsedFrames);
        window->parserNext = 0;
        window->parserScripts.Clear();
        window->parserSheetOwners.Clear();
        window->parserSheetNext = 0;
        window->parserSheetWait = false;
        const uint64_t generation = ++window->parserGeneration;
        // Long inline scripts parse on the pool while the fetches run.
        BeginInlineJobsFor(*window, elements);
        window->parserSheetOwners.Reserve(owners.Count());
        for (dom::Element* owner : owners)
            window->parserSheetOwners.PushBack(GetWrapper(owner));
        window->parserScripts.Reserve(elements.Count());
        // All entries are made before any fetch starts, since a completion may come inside
        // StartFetch and reaches its entry by index. Inline numbers are handed out in this order
        // too.
        for (uint64_t i = 0; i < elements.Count(); ++i)
        {
            dom::Element* element = elements[i];
            Window::ParserScript entry;
            entry.element = GetWrapper(element);
            entry.sheetsBefore = sheetsBefore[i];
            if (element->GetAttribute("src"_sv).Begin() == nullptr)
                entry.inlineNumber = NextInlineScriptNumber(window, element);
            window->parserScripts.PushBack(static_cast<Window::ParserScript&&>(entry));
        }
        // A loader that is not ready yet (the load job's) queues the sheets and the scripts alike:
        // the page is shown and its tasks run while they arrive, and each script waits for its own
        // body and for the sheets before it.
        ResourceLoader* loader = page->loader != nullptr ? page->loader : resourceLoader;
        const bool queueing = loader != nullptr && !loader->IsReady();
        if (queueing)
        {
            page->QueueStyleSheetFetches();
            // Queueing the sheets may have replaced the window or begun another parse; going on
            // would then work on state that is no longer this call's.
            if (FindWindowById(window->id) != window || window->parserGeneration != generation)
                return;
        }
        window->parserPending = true;
        // Marking the run as under way makes RunReadyParserScripts return at once for completions
        // that arrive during the loop below. Otherwise a script could run before the later ones
        // were even requested.
        window->parserRunning = true;
        const uint64_t windowId = window->id;
        for (uint64_t i = 0; i < elements.Count(); ++i)
        {
            dom::Element* element = elements[i];
            const core::StringView source = element->GetAttribute("src"_sv);
            const ScriptKind kind = ScriptKindOf(*element);
            if (kind == ScriptKind::Module)
            {
                core::Function<void()> completion = [this, windowId, generation, i]() {
                    ParserScriptReady(windowId, generation, i);
                };
                if (source.Begin() == nullptr)
                {
                    const core::String text = element->ChildTextContent();
                    const core::String name = InlineScriptName(window, window->parserScripts[i].inlineNumber);
                    LoadInlineModule(window, name.View(), text.View(), static_cast<core::Function<void()>&&>(completion));
                    continue;
                }
                const core::String url = ModuleScriptURL(window, element);
                const core::RCPtr<ModuleGraph> graph =
                    NewModuleGraph(window, static_cast<core::Function<void()>&&>(completion), CORSSettingOf(*element),
                                   url.View(), element->GetAttribute("integrity"_sv));
                NeedModule(graph.Get(), url.View(), 0);
                // As for inserted modules, a graph that waits for nothing is finished here,
                // through a queued task.
                if (!IsModuleGraphPending(*graph))
                    FinishModuleGraph(graph.Get(), false);
                continue;
            }
            Window::ParserScript& entry = window->parserScripts[i];
            // Inline scripts, scripts with nomodule and kinds other than classic have nothing to
            // fetch. They are ready at once but still wait for their turn and for the sheets
            // before them.
            if (kind != ScriptKind::Classic || source.Begin() == nullptr ||
                element->GetAttribute("nomodule"_sv).Begin() != nullptr)
            {
                entry.ready = 1;
                continue;
            }
            const core::String url = ResolveScriptURL(page, source);
            // A blob: script is read when it runs.
            if (fetchtext::StartsWithIgnoringAsciiCase(url.View(), "blob:"_sv))
            {
                // fetched stays 0, so the script runs without a prepared record.
                entry.ready = 1;
                continue;
            }
            entry.fetched = 1;
            entry.url = url;
            entry.cors = CORSSettingOf(*element);
            ResourceRequest request = ClassicScriptRequest(window, element, url.View());
            request.deferrable = queueing;
            StartFetch(
                window, request,
                [this, windowId, generation, i](bool ok, ResourceResponse* response) {
                    ParserScriptArrived(windowId, generation, i, ok, response);
                },
                "script"_sv);
        }
        // Completions that came inside the fetch starts left the running to this call.
        if (Window* still = FindWindowById(windowId); still == window && window->parserGeneration == generation)
        {
            window->parserRunning = false;
            RunReadyParserScripts(window);
        }
    }

    // Records the outcome of one parser script and tries to go on. The entry becomes ready even
    // when the fetch failed, because one that stayed unready would hold up every script after it.
    void ScriptEngine::ParserScriptArrived(uint64_t windowId, uint64_t generation, uint64_t index, bool ok,
                                           ResourceResponse* response)
    {
        Window* window = FindWindowById(windowId);
        // The index test covers a finished parse, which clears parserScripts without changing the
        // generation.
        if (window == nullptr || window->parserGeneration != generation || index >= window->parserScripts.Count())
            return;
        Window::ParserScript& entry = window->parserScripts[index];
        entry.ready = 1;
        entry.ok = ok && response != nullptr && response->status < 400 ? 1 : 0;
        bool muted = false;
        if (entry.ok != 0 && !ClassicScriptResponseAllowed(window, entry.url.View(), *response, entry.cors, muted))
            entry.ok = 0;
        entry.mutedErrors = muted ? 1 : 0;
        // A body that does not match the element's integrity metadata fails as a network error.
        if (entry.ok != 0)
            if (dom::Node* node = NodeOfValue(entry.element); node != nullptr && dom::IsElement(node))
                if (!ScriptIntegrityMatches(static_cast<dom::Element*>(node)->GetAttribute("integrity"_sv),
                                            entry.url.View(), response->body))
                    entry.ok = 0;
        if (entry.ok != 0)
        {
            entry.job = window->page != nullptr ? BeginScriptAhead(window->page, entry.url.View(), response->body, false) : 0;
            if (entry.job == 0)
                entry.text = ArrivedScriptText(response->body);
        }
        RunReadyParserScripts(window);
    }

    // The completion for modules. It carries no result, because a failed graph is reported when
    // the module runs.
    void ScriptEngine::ParserScriptReady(uint64_t windowId, uint64_t generation, uint64_t index)
    {
        Window* window = FindWindowById(windowId);
        if (window == nullptr || window->parserGeneration != generation || index >= window->parserScripts.Count())
            return;
        window->parserScripts[index].ready = 1;
        RunReadyParserScripts(window);
    }

    // Tells whether the next script must wait for a style sheet ahead of it; parserNext must be
    // within parserScripts. If sheetsBefore is 2 and the first sheet is in but the second is not,
    // the cursor stops at 1 and the answer is true. The next call starts from 1 and does not look
    // at the first sheet again.
    bool ScriptEngine::ParserScriptWaitsForSheet(Window* window)
    {
        const uint64_t needed = window->parserScripts[window->parserNext].sheetsBefore;
        // An owner whose sheet is in with all its imports (or was never asked for) stays passed: the
        // cursor only moves on.
        while (window->parserSheetNext < needed && window->parserSheetNext < window->parserSheetOwners.Count())
        {
            dom::Node* node = NodeOfValue(window->parserSheetOwners[window->parserSheetNext]);
            if (node != nullptr && dom::IsElement(node) && window->page != nullptr &&
                window->page->IsStyleSheetPending(static_cast<dom::Element*>(node)))
            {
                window->parserSheetWait = true;
                return true;
            }
            ++window->parserSheetNext;
        }
        window->parserSheetWait = false;
        return false;
    }

    // Runs parser scripts in order until one is not ready, and is called again on each arrival.
    // parserNext keeps the place between calls. When the list is used up it ends the parse, fires
    // DOMContentLoaded and lets the load event proceed.
    void ScriptEngine::RunReadyParserScripts(Window* window)
    {
        // Scripts can cause completions that lead back here; the flag leaves all running to the
        // outermost call, so no script starts in the middle of another.
        if (window->parserRunning || !window->parserPending)
            return;
        window->parserRunning = true;
        Page* page = window->page;
        const uint64_t windowId = window->id;
        // Tested after each step that can run page code. When it fails, the method returns without
        // touching the window, which may no longer exist.
        auto current = [&]() { return FindWindowById(windowId) == window && FindWindowOfPage(page) == window; };
        while (window->parserNext < window->parserScripts.Count())
        {
            // The iframes before the next script were inserted, and loaded their blank documents,
            // while it was on its way.
            const uint64_t scriptIndex = window->parserNext < window->parserBlockingCount ? window->parserNext : UINT64_MAX;
            if (!LoadParsedFrames(window, window->parsedFrames, window->parsedFramesNext, scriptIndex))
                return;
            // Past the blocking scripts the parse has ended: the document is interactive while the
            // deferred ones still wait for their bodies or sheets.
            if (window->parserNext == window->parserBlockingCount && window->readiness < 1)
            {
                SetReadyState(window, 1);
                if (!current())
                    return;
                // A start-up held only for the blocking scripts goes on as a task without waiting
                // for the deferred ones.
                if (page->startUpPending && !page->asynchronousScripts)
                {
                    // The task holds the page's handle and not the page, whose pointer in the
                    // handle is null once the page is gone.
                    core::RCPtr<PageHandle> handle = page->selfHandle;
                    QueueTask(window, [handle]() {
                        if (handle->page != nullptr)
                            handle->page->FinishStartUp();
                    });
                }
            }
            if (window->parserScripts[window->parserNext].ready == 0 || ParserScriptWaitsForSheet(window))
            {
                // Clearing the flag lets the next arrival resume from this same script.
                window->parserRunning = false;
                return;
            }
            // The entry is moved out and the cursor advanced before the run, so the script can
            // restart or clear the array without pulling its own entry away.
            Window::ParserScript entry = static_cast<Window::ParserScript&&>(window->parserScripts[window->parserNext++]);
            dom::Node* node = NodeOfValue(entry.element);
            // A script whose element has meanwhile moved to another document is passed over; its
            // turn is used up all the same.
            if (node != nullptr && dom::IsElement(node) && page->document &&
                DocumentOfNode(node, window) == page->document.Get())
            {
                dom::Element* element = static_cast<dom::Element*>(node);
                m_parserScriptRun = true;
                if (entry.fetched != 0)
                {
                    PendingScript record;
                    record.windowId = windowId;
                    record.element = entry.element;
                    record.url = static_cast<core::String&&>(entry.url);
                    record.arrived = 1;
                    record.ok = entry.ok;
                    record.mutedErrors = entry.mutedErrors;
                    record.text = static_cast<core::String&&>(entry.text);
                    record.inlineNumber = entry.inlineNumber;
                    record.job = entry.job;
                    // The job now belongs to the record. Leaving the id in the entry would have it
                    // destroyed a second time below.
                    entry.job = 0;
                    RunScriptElement(window, element, entry.inlineNumber, &record);
                    if (record.job != 0)
                        DestroyAheadJob(TakeAheadJobById(record.job));
                }
                else
                    RunScriptElement(window, element, entry.inlineNumber);
                m_parserScriptRun = false;
            }
            // Reached with a job when the element was passed over, so nothing else would release
            // it.
            if (entry.job != 0)
                DestroyAheadJob(TakeAheadJobById(entry.job));
            if (!current())
                return;
        }
        if (!LoadParsedFrames(window, window->parsedFrames, window->parsedFramesNext, UINT64_MAX))
            return;
        window->parsedFrames.Clear();
        window->parsedFramesNext = 0;
        window->parserPending = false;
        window->parserRunning = false;
        // Worked out before parserNext is reset. It also holds for a document without scripts,
        // where both numbers are 0.
        const bool nothingDeferred = window->parserNext == window->parserBlockingCount;
        window->parserScripts.Clear();
        window->parserSheetOwners.Clear();
        window->parserSheetNext = 0;
        window->parserNext = 0;
        if (nothingDeferred)
            SetReadyState(window, 1);
        if (!current())
            return;
        FireDOMContentLoaded(*window);
        if (!current())
            return;
        // The page's start-up (and so its load event) goes on once the parser's scripts have run,
        // as a task, so that what they queued comes first. A page whose start-up ran while they
        // were on their way tries its load event again.
        if (page->loadEventPending)
        {
            core::RCPtr<PageHandle> handle = page->selfHandle;
            const bool startUp = page->startUpPending;
            QueueTask(window, [handle, startUp]() {
                if (handle->page == nullptr)
                    return;
                if (startUp)
                    handle->page->FinishStartUp();
                else
                    handle->page->TryFireLoad();
            });
        }
    }
}
