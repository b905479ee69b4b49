/*
 * Creates workers, runs their scripts, carries messages and errors between worker and owner, and
 * takes workers down. StartWorker hands over to a parallel worker when there is an agent
 * scheduler; otherwise it builds a window on this engine's runtime and arranges the load.
 * RunWorkerScript evaluates what arrives, and FinishWorkerScript releases the tasks held until
 * then. A worker whose state has a link reaches its owner by posting through that link; one
 * without a link queues tasks on the owner window. Tasks can outlive a window, so many check
 * IsListedWorker and the id before they touch it.
 */
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/streams/StreamsBindings.h" // ---- streams
#include "browser/scripting/storage/CacheBindings.h" // ---- cache API
#include "browser/scripting/storage/WebLocksBindings.h" // ---- web locks
#include "browser/scripting/indexeddb/IndexedDBBindings.h" // ---- IndexedDB
#include "browser/scripting/workers/Workers.h"
#include "browser/scripting/fetch/EncodingBindings.h" // ---- URL and encoding
#include "browser/scripting/files/FileBindings.h" // ---- file API
#include "browser/scripting/canvas/CanvasBindings.h" // ---- canvas
#include "browser/scripting/storage/FileSystemBindings.h" // ---- file system
#include "browser/scripting/storage/FileSystemSupport.h"  // ---- file system
#include "browser/scripting/window/WindowGlobal.h"      // ---- file system
#include "browser/scripting/webgl/WebGLBindings.h" // ---- webgl
#include "browser/scripting/scheduling/PerformanceBindings.h" // ---- performance
#include "browser/scripting/window/NotificationBindings.h" // ---- notifications
#include "browser/scripting/fetch/XMLHttpRequestBindings.h" // ---- xhr
#include "browser/scripting/fetch/WebSocketBindings.h" // ---- websocket
#include "browser/scripting/files/FormDataBindings.h" // ---- form data
#include "browser/scripting/events/HandlerBindings.h"  // ---- worker handlers
#include "browser/scripting/fetch/URLBindings.h"      // ---- URL and encoding
#include "browser/scripting/view/GeometryBindings.h" // ---- geometry and fonts
#include "browser/scripting/cssom/FontBindings.h"     // ---- geometry and fonts
#include "browser/scripting/view/ViewGeometry.h"     // ---- geometry and fonts
// ---- fetch
#include "browser/scripting/fetch/FetchBindings.h"
// ---- end of fetch

#include "browser/Page.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/engine/WindowAgent.h"
#include "browser/scripting/workers/WorkerBindings.h"
#include "browser/scripting/dom/AbortBindings.h"
#include "browser/scripting/scheduling/SchedulerBindings.h" // ---- scheduler
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h" // ---- module workers
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // These must match the definitions in WorkerScope.cpp: a differing parameter list would
    // declare another overload and show up only when linking.
    void InstallWorkerGlobalMembers(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime);
    void RemoveMembersWorkersLack(javascript::Runtime* runtime, ScriptWindow& window);

    namespace
    {
        // The worker's script as text: UTF-8 without a leading byte order mark.
        core::String WorkerScriptText(const core::Array<uint8_t>& body)
        {
            // The count is tested first, so a body of 0, 1 or 2 bytes is not read past its end and
            // becomes the text as it stands.
            uint64_t start = 0;
            if (body.Count() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF)
                start = 3;
            const char* bytes = reinterpret_cast<const char*>(body.Data());
            return core::String(core::StringView(bytes + start, bytes + body.Count()));
        }

        // NewRealm calls this to make the global of a worker's realm. It starts as a plain object;
        // InstallWorkerGlobalMembers sets the worker prototype on it later.
        javascript::CellRef NewWorkerGlobal(javascript::Runtime* runtime, javascript::Object* prototype, void*)
        {
            javascript::Object* global = javascript::Object::New(runtime, prototype);
            // Room made in advance for the many members the installers in CreateWorkerWindow add.
            global->ReserveProperties(200);
            return javascript::CellRef(global);
        }
    }

    // Climbs through the owners to the first window that is not a worker and returns its page. For
    // a worker started by a page's worker that takes two steps up. The result is null for a null
    // window, for a chain that ends in a null owner, for a top window without a page, and when
    // 1024 steps were not enough.
    Page* PageOfWorkerChain(ScriptWindow* window) noexcept
    {
        for (int steps = 0; window != nullptr && steps < 1024; ++steps)
        {
            if (!window->IsWorker())
                return window->page;
            window = window->workerState->owner;
        }
        return nullptr;
    }

    // A worker as owner passes on the value it was given at its own start, so nested workers carry
    // the one of the page at the top. An owner that is neither a worker nor has a page gives a
    // default value.
    SiteForCookies OwnersSiteForCookies(ScriptWindow& owner)
    {
        if (owner.IsWorker())
            return owner.workerState->siteForCookies;
        return owner.page != nullptr ? owner.page->CookieSite() : SiteForCookies();
    }

    // A data: script gets the opaque origin, written "null", whoever starts it. A nested worker
    // takes over its owner's origin, and an owner without a page also gives "null".
    core::String ScriptEngine::WorkerOrigin(Window* owner, bool dataScript)
    {
        if (dataScript)
            return core::String("null");
        if (owner->IsWorker())
            return owner->workerState->origin;
        // The document's origin, not its address's: a srcdoc or blank document has its creator's,
        // a sandboxed one an opaque one.
        if (owner->page != nullptr)
            return owner->page->OriginPage()->SerializedOrigin();
        return core::String("null");
    }

    WorkerState::WorkerState() = default;
    WorkerState::~WorkerState() = default;

    // Finds the window whose global the object is, or null. A page window answers to its global
    // object and to its global this value, which may be two objects; a worker has only the first
    // compared. Windows without a realm are skipped.
    ScriptEngine::Window* ScriptEngine::FindWindow(javascript::Object* object) const noexcept
    {
        if (object == nullptr)
            return nullptr;
        for (const core::Ptr<Window>& window : m_pageWindows)
            if (window->realm)
            {
                const javascript::Realm* realm = window->realm.As<javascript::Realm>();
                if (realm->GlobalObject() == object || realm->GlobalThis() == object)
                    return window.Get();
            }
        for (const core::Ptr<Window>& window : m_workerWindows)
            if (window->realm && window->realm.As<javascript::Realm>()->GlobalObject() == object)
                return window.Get();
        return nullptr;
    }

    // Returns the window of a worker on this thread. Null comes back without an owner or a
    // runtime, but also for a worker that runs in parallel, so it is not by itself a failure:
    // PostMessageToWorker and TerminateWorker take a null window as the sign to look the worker up
    // by its object. The script does not run inside this call for data:, blob: and fetched classic
    // scripts; a queued task starts it.
    ScriptEngine::Window* ScriptEngine::StartWorker(Window* owner, const javascript::Value& workerObject,
                                                    core::StringView url, core::StringView name, bool module)
    {
        if (owner == nullptr || !m_runtime)
            return nullptr;
        if (agentScheduler != nullptr)
        {
            StartParallelWorker(owner, workerObject, url, name, module);
            return nullptr;
        }
        core::Ptr<Window> record(new Window());
        // The counter only goes up, so an id tells this window from a later one that happens to
        // get the same address. Queued tasks rely on that.
        record->id = ++m_windowIdCounter;
        record->visibility = owner->visibility;
        record->readiness = 2;
        record->workerState = core::Ptr<WorkerState>(new WorkerState());
        WorkerState& state = *record->workerState;
        state.owner = owner;
        record->crossOriginIsolated = owner->crossOriginIsolated;
        state.workerObject = workerObject;
        state.scriptURL = core::String(url);
        state.name = core::String(name);
        state.module = module;
        const bool isData = fetchtext::StartsWithIgnoringAsciiCase(url, core::StringView("data:"));
        const bool isBlob = fetchtext::StartsWithIgnoringAsciiCase(url, core::StringView("blob:"));
        state.origin = WorkerOrigin(owner, isData);
        state.siteForCookies = OwnersSiteForCookies(*owner);
        // The network settings come from whoever creates the worker: copied from an owning worker,
        // or read from an owning page. RunWorkerScript replaces the address space if the script's
        // response brings its own.
        if (owner->IsWorker())
        {
            state.addressSpace = owner->workerState->addressSpace;
            state.creatorNetworkRecord = owner->workerState->creatorNetworkRecord;
        }
        else if (owner->page != nullptr)
        {
            state.addressSpace = owner->page->AddressSpace();
            state.creatorNetworkRecord = owner->page->PolicyRecord();
        }
        // Ownership of the record passes to the engine's list here, so the code below goes through
        // the returned pointer.
        Window* window = CreateWorkerWindow(static_cast<core::Ptr<Window>&&>(record));

        // A script of another origin than the worker's is refused, but from a task: the caller
        // gets its worker first and has time to add an error handler. data: and blob: URLs are
        // exempt from the comparison.
        if (!isData && !isBlob && OriginOfURLText(url).View() != window->workerState->origin.View())
        {
            QueueSettlingTask(window, [this, window]() { RunWorkerScript(window, false, nullptr); });
            return window;
        }
        // Tested before the branch for blob: and data:, so module workers with such URLs take the
        // module graph as well.
        if (module)
        {
            StartWorkerModuleGraph(window);
            return window;
        }
        if (isBlob || isData)
        {
            ResourceResponse response;
            bool ok = false;
            // The content is read now although the run is queued, so a blob URL revoked right
            // after the worker was created still works.
            ok = isBlob ? ReadBlobResponse(owner, url, response) : MakeDataURLResponse(url, response);
            // The response is captured by value because the local is gone when the task runs. The
            // pointer passed on is good only during the call.
            QueueSettlingTask(window, [this, window, ok, response]() { RunWorkerScript(window, ok, &response); });
            return window;
        }
        ResourceRequest request;
        request.url = core::String(url);
        request.credentials = CredentialsMode::SameOrigin;
        request.initiatorOrigin = window->workerState->origin;
        // The decision is made now, against the page at the top of the owner's chain. A refusal
        // takes effect only in the task, where it goes the same way as a failed fetch.
        const bool mayFetch = MayLoadURL(PageOfWorkerChain(owner), url);
        QueueSettlingTask(window, [this, window, request, mayFetch]() {
            if (!mayFetch)
            {
                RunWorkerScript(window, false, nullptr);
                return;
            }
            StartFetch(window, request,
                       [this, window](bool ok, ResourceResponse* response) { RunWorkerScript(window, ok, response); },
                       "other");
        });
        return window;
    }

    // Gives a worker its realm and all its bindings. The record must already carry its
    // WorkerState. The order matters: the realm is made first, then the interface objects whose
    // prototypes the installers fill, and members that workers lack are removed at the very end.
    ScriptEngine::Window* ScriptEngine::CreateWorkerWindow(core::Ptr<Window> record)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        record->realm = runtime->NewRealm(&NewWorkerGlobal, this);
        Window* window = record.Get();
        record->realm.As<javascript::Realm>()->SetHostData(window);
        // The list owns the window from here on. What moves when the array grows is the owning
        // pointer, not the Window, so the raw pointer and the realm's host data stay valid until
        // the window is closed.
        m_workerWindows.PushBack(static_cast<core::Ptr<Window>&&>(record));
        // Entered before the installers run, so that the objects they create belong to the
        // worker's realm and not to the caller's. It is left again on return.
        javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
        CreateInterfaceObjects(runtime, window->interfaces);
        InstallWorkerMembers(*this, runtime, *window);
        InstallWorkerGlobalMembers(*this, *window, runtime);
        DefineAbortBindings(runtime, *window); // workers have AbortController and AbortSignal too
        DefineSchedulerBindings(runtime, *window); // ---- scheduler
        InstallURLBindings(runtime, *window);      // ---- URL and encoding
        InstallEncodingBindings(runtime, *window); // ---- URL and encoding
        // ---- fetch
        InstallFetchBindings(runtime, *window);
        // ---- end of fetch
        InstallXMLHttpRequestBindings(runtime, *window); // ---- xhr
        InstallWebSocketBindings(runtime, *window); // ---- websocket
        InstallWebGL(runtime, *window); // ---- webgl
        DefineFileInterfaces(runtime, *window); // ---- file API
        DefineCanvasBindings(runtime, *window); // ---- canvas
        // ---- file system: sync access handles only here, and only in secure contexts
        InstallStorageManager(runtime, *window, false);
        DefineFileSystemAccess(runtime, *window, true);
        if (!IsSecureGlobal(*window))
            RemoveFileSystemAccessMembers(runtime, window->GlobalObject(), *window);
        // ---- end of file system
        DefinePerformanceInterfaces(*this, runtime, *window); // ---- performance
        InstallNotificationInterface(runtime, *window, false); // ---- notifications
        DefineFormData(runtime, *window); // ---- form data
        InstallWorkerEventHandlerAttributes(runtime, *window); // ---- worker handlers
        InstallStreams(*this, *window, runtime); // ---- streams
        InstallIndexedDB(runtime, *window); // ---- IndexedDB
        InstallCacheInterfaces(runtime, *window); // ---- cache API
        InstallWebLocksInterfaces(runtime, *window); // ---- web locks
        // ---- geometry and fonts: rectangles, points, quads and matrices exist in workers too
        view_bindings::DefineRectMembers(runtime, *window);
        DefineGeometryBindings(runtime, *window);
        DefineFontBindings(runtime, *window);
        // ---- end of geometry and fonts
        GiveModuleLoader(window); // ---- module workers: import() from classic workers too
        RemoveMembersWorkersLack(runtime, *window);
        return window;
    }

    // Takes the outcome of a load, from a fetch, a queued task, the module graph or
    // RunWhenImportsParsed. For a classic script a failed fetch, a null response, a status outside
    // 200 to 299 or a type other than JavaScript fails the worker. A classic script can come
    // through twice: the first pass stops to fetch its imports, the second evaluates it.
    void ScriptEngine::RunWorkerScript(Window* window, bool ok, const ResourceResponse* response)
    {
        WorkerState& state = *window->workerState;
        // The worker may have been closed while its script was loading; nothing of it may run
        // then.
        if (state.closed)
            return;
        // For a module ok alone decides. The response is not looked at, and the graph's callback
        // passes none.
        if (state.module)
        {
            RunWorkerModule(window, ok);
            return;
        }
        if (!ok || response == nullptr || response->status < 200 || response->status > 299 ||
            !IsJavaScriptResponse(*response))
        {
            FailWorker(window);
            return;
        }
        // Done before the imports are looked for, because scriptURL is the base their URLs are
        // resolved against, here and in importScripts. After a redirect from /a/w.js to /b/w.js,
        // importing "x.js" means /b/x.js.
        if (!response->url.IsEmpty())
            state.scriptURL = response->url;
        if (response->addressSpace.HasValue())
            state.addressSpace = static_cast<uint8_t>(response->addressSpace.Value());
        const core::String text = WorkerScriptText(response->body);
        // The flag is set before the call, so the second pass, with the parked response, goes on
        // to evaluate instead of scanning again.
        if (!state.importsScanned)
        {
            state.importsScanned = true;
            if (FetchImportsAhead(window, text.View(), *response))
                return;
        }
        javascript::Runtime* runtime = m_runtime.Get();
        const core::String sourceName(state.scriptURL);
        javascript::Completion completion;
        {
            javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
            EntryDeadline deadline(*this);
            runtime->Evaluate(completion, text.View(), sourceName.View());
            runtime->FinishHostCall(completion);
        }
        if (completion.threw)
        {
            // A main script that does not parse counts as a failure to load: the owner gets a
            // plain error event and the worker is closed. A script that parses and then throws is
            // only reported, and the worker lives on.
            if (!completion.stopped && IsSyntaxErrorOfSource(completion.value, sourceName.View()))
            {
                FailWorker(window);
                return;
            }
            ReportException(completion.value, window);
        }
        // Reached after a reported exception too: handlers the script had set before it threw must
        // still receive the messages held for them.
        FinishWorkerScript(window);
    }

    void ScriptEngine::StartWorkerModuleGraph(Window* window) // ---- module workers
    {
        // The graph is walked in the background, as a credentials-same-origin CORS fetch from the
        // worker's origin; the worker's module runs once all of it has arrived.
        const uint64_t windowId = window->id;
        // The callback captures the id and not the pointer. If the worker was closed while the
        // graph was loading, no listed window matches and nothing runs.
        const core::RCPtr<ModuleGraph> graph = NewModuleGraph(window, [this, windowId]() {
            for (const core::Ptr<Window>& listed : m_workerWindows)
                if (listed->id == windowId)
                {
                    RunWorkerScript(listed.Get(), true, nullptr);
                    return;
                }
        });
        NeedModule(graph.Get(), window->workerState->scriptURL.View(), 0);
        // If nothing is pending after the first request, no later arrival would end the graph, so
        // it is ended here.
        if (!IsModuleGraphPending(*graph))
            FinishModuleGraph(graph.Get(), false);
    }

    // The counterpart of the evaluating half of RunWorkerScript for modules. The module is named
    // by its URL, and the outcome is sorted in the same way: failures to load close the worker,
    // other exceptions are reported.
    void ScriptEngine::RunWorkerModule(Window* window, bool ok) // ---- module workers
    {
        if (!ok)
        {
            FailWorker(window);
            return;
        }
        GiveModuleLoader(window);
        javascript::Runtime* runtime = m_runtime.Get();
        const core::String url(window->workerState->scriptURL);
        javascript::Completion completion;
        {
            javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
            EntryDeadline deadline(*this);
            runtime->ImportModule(completion, url.View());
            runtime->FinishHostCall(completion);
        }
        if (completion.threw)
        {
            // A graph that could not be loaded, or the worker's own module that does not parse, is
            // a failure to load the worker; any other exception is the module's own.
            if (!completion.stopped &&
                (IsSyntaxErrorOfSource(completion.value, url.View()) ||
                 IsModuleLoadFailure(javascript::DescribeValue(runtime, completion.value).View())))
            {
                FailWorker(window);
                return;
            }
            ReportException(completion.value, window);
        }
        FinishWorkerScript(window);
    }

    // Runs the microtasks the script left and then opens the worker for tasks. Since the held ones
    // are queued only now, a message posted right after the worker was created finds the handler
    // that the script installed.
    void ScriptEngine::FinishWorkerScript(Window* window)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        {
            EntryDeadline deadline(*this);
            // False is reported as a stop error. The worker is not closed for it and still gets
            // its held tasks.
            if (!runtime->RunMicrotasks())
                ReportException(javascript::Value(runtime->NewStopError()), window);
        }
        // The window may have gone with a terminate() from the script's own microtasks.
        if (!IsListedWorker(window) || window->workerState->closed)
            return;
        WorkerState& after = *window->workerState;
        after.started = true;
        // The list is moved to a local and reset before anything is queued, so the loop walks an
        // array that no other method can reach. The order of arrival is kept.
        core::Array<core::Function<void()>> held(static_cast<core::Array<core::Function<void()>>&&>(after.heldTasks));
        after.heldTasks = core::Array<core::Function<void()>>();
        for (core::Function<void()>& work : held)
            QueueTask(window, static_cast<core::Function<void()>&&>(work));
    }

    // Compares addresses and does not look inside the window, so it may be asked about a pointer
    // whose window is gone. An address can be used again, which is why callers that kept a pointer
    // across a task compare the id as well.
    bool ScriptEngine::IsListedWorker(const Window* window) const noexcept
    {
        for (const core::Ptr<Window>& listed : m_workerWindows)
            if (listed.Get() == window)
                return true;
        return false;
    }

    // Ends a worker whose script could not be loaded. With a link, the owner's engine is asked to
    // do it and this side only marks itself closed. Without one, the error event and the teardown
    // are both queued on the owner.
    void ScriptEngine::FailWorker(Window* window)
    {
        WorkerState& state = *window->workerState;
        if (state.link)
        {
            // The copied reference keeps the link alive until the posted task has run. The owner's
            // engine may be gone by then, so the task asks for it and does nothing on null.
            core::RCPtr<WorkerLink> link = state.link;
            link->ownerLink->Post([link]() {
                if (ScriptEngine* owner = link->ownerLink->Engine())
                    owner->FailParallelWorker(link.Get());
            });
            state.closed = true;
            state.heldTasks.Clear();
            return;
        }
        // Queued ahead of the teardown, which is a task of the same owner. The event task holds
        // its own copy of the worker object, because closing the window clears the one in the
        // state.
        QueueWorkerFailureEvent(state.owner, state.workerObject);
        CloseWorkerLater(window);
    }

    // Fires a plain error event at the worker object, without message or position;
    // QueueWorkerErrorEvent is the one for exceptions. A null owner or a value that is not an
    // object means there is nobody to tell.
    void ScriptEngine::QueueWorkerFailureEvent(Window* owner, const javascript::Value& workerObject)
    {
        if (owner == nullptr)
            return;
        QueueTask(owner, [this, owner, workerObject]() {
            if (!workerObject.IsObject())
                return;
            javascript::Value event = MakeEventObject(*owner, EventKind::Event, "error", false, false);
            AsEventObject(event)->record.isTrusted = true;
            DispatchEvent(static_cast<javascript::Object*>(workerObject.AsCell()), AsEventObject(event));
        });
    }

    // The gate for work meant for a worker. A closed worker drops it, a started one gets it
    // queued, and one whose script has not finished holds it. Two messages sent before that point
    // wait as first and second, and FinishWorkerScript queues them in that order.
    void ScriptEngine::QueueWorkerTask(Window* window, core::Function<void()> work)
    {
        WorkerState& state = *window->workerState;
        if (state.closed)
            return;
        if (state.started)
            QueueTask(window, static_cast<core::Function<void()>&&>(work));
        else
            state.heldTasks.PushBack(static_cast<core::Function<void()>&&>(work));
    }

    // Closes a worker whose own code may be running. The closed flag takes effect at once, so
    // QueueWorkerTask accepts nothing more, and a second call returns early, so the teardown is
    // queued once.
    void ScriptEngine::CloseWorkerLater(Window* window)
    {
        WorkerState& state = *window->workerState;
        if (state.closed)
            return;
        state.closed = true;
        state.heldTasks.Clear();
        // With a link, marking the state closed is all that is done here; no window teardown is
        // queued.
        if (state.link)
            return;
        const uint64_t id = window->id;
        // A terminate() can run before this task and close the window first, hence the check of
        // list and id.
        QueueTask(state.owner, [this, window, id]() {
            if (IsListedWorker(window) && window->id == id)
                CloseWorkerWindow(window);
        });
    }

    // Closes at once, together with the nested workers and the parallel ones this window started.
    // Neither the window nor its state may be used after the call, so callers check IsListedWorker
    // first.
    void ScriptEngine::CloseWorkerWindow(Window* window)
    {
        WorkerState& state = *window->workerState;
        state.closed = true;
        state.heldTasks.Clear();
        DropWorkerImports(*window);
        // Nested workers close first, the latest first.
        for (uint64_t i = m_workerWindows.Count(); i-- > 0;)
        {
            if (i >= m_workerWindows.Count())
                continue;
            Window* nested = m_workerWindows[i].Get();
            if (nested->workerState->owner == window)
                CloseWorkerWindow(nested);
        }
        TerminateParallelWorkers(window);
        state.workerObject = javascript::Value();
        CloseWindow(*window);
    }

    // Sends a message by one of two ways. With a window the worker shares this runtime, and the
    // value is cloned straight into its realm. With a null window the message is serialised and
    // posted to the agent of the parallel worker that belongs to workerObject.
    void ScriptEngine::PostMessageToWorker(const javascript::Value& workerObject, Window* workerWindow,
                                           const javascript::Value& message,
                                           const core::Array<javascript::Value>& transfer)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        if (runtime == nullptr)
            return;
        if (workerWindow != nullptr)
        {
            // A worker on this thread: the message is cloned into its realm now.
            const bool live = IsListedWorker(workerWindow) && !workerWindow->workerState->closed;
            core::Array<javascript::Value> ports;
            // Not skipped for a closed worker: the clone is then made with a null target realm and
            // thrown away, so that a message that cannot be cloned still fails for the sender.
            const javascript::Value clone =
                CloneForMessage(this, runtime, live ? workerWindow->realm.As<javascript::Realm>() : nullptr, message,
                                transfer, ports);
            if (!live)
                return;
            const uint64_t id = workerWindow->id;
            QueueWorkerTask(workerWindow, [this, workerWindow, id, clone, ports]() {
                if (IsListedWorker(workerWindow) && workerWindow->id == id)
                    DispatchMessageEvent(*this, *workerWindow, workerWindow->GlobalObject(), clone, core::StringView(),
                                         javascript::Value::Null(), ports);
            });
            return;
        }
        core::RCPtr<PostedMessage> posted(new PostedMessage());
        // As above, the message is serialised before it is known whether a worker will take it.
        SerializeWorkerMessage(this, runtime, message, transfer, posted->message);
        if (!workerObject.IsObject())
            return;
        for (ParallelWorkerEntry& entry : m_parallelWorkers)
            if (entry.workerObject.IsObject() && entry.workerObject.AsCell() == workerObject.AsCell())
            {
                // A message to a terminated worker, or to one without an agent, is dropped
                // silently.
                if (entry.link->IsTerminated() || !entry.link->agent)
                    return;
                core::RCPtr<WorkerLink> link = entry.link;
                // The task holds references to link and message, so both outlive this call. The
                // worker's engine is looked up only when the task runs; if it is null at that
                // moment, the message is dropped.
                link->agent->Post(
                    [link, posted]() {
                        if (ScriptEngine* worker = link->workerEngine)
                            worker->DeliverOwnerMessage(posted.Get());
                    },
                    0);
                return;
            }
    }

    // The way back, with the same two routes: serialised and posted to the owner's engine when
    // there is a link, otherwise cloned into the owner's realm and queued as a task of the owner.
    // The event is fired at the Worker object, not at the owner's global.
    void ScriptEngine::PostMessageToOwner(Window& workerWindow, const javascript::Value& message,
                                          const core::Array<javascript::Value>& transfer)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        if (runtime == nullptr || !workerWindow.IsWorker())
            return;
        WorkerState& state = *workerWindow.workerState;
        if (state.link)
        {
            core::RCPtr<PostedMessage> posted(new PostedMessage());
            SerializeWorkerMessage(this, runtime, message, transfer, posted->message);
            core::RCPtr<WorkerLink> link = state.link;
            link->ownerLink->Post([link, posted]() {
                if (ScriptEngine* owner = link->ownerLink->Engine())
                    owner->DeliverParallelWorkerMessage(link.Get(), posted.Get());
            });
            return;
        }
        Window* owner = state.owner;
        // The worker object is cleared when the worker's window closes, so a message sent after
        // that has no target.
        const bool live = owner != nullptr && state.workerObject.IsObject();
        core::Array<javascript::Value> ports;
        const javascript::Value clone =
            CloneForMessage(this, runtime, live ? owner->realm.As<javascript::Realm>() : nullptr, message, transfer, ports);
        if (!live)
            return;
        Window* worker = &workerWindow;
        const uint64_t id = worker->id;
        // A copy for the task, so the target does not depend on the worker's state when the task
        // runs.
        const javascript::Value target = state.workerObject;
        QueueTask(owner, [this, owner, worker, id, target, clone, ports]() {
            // A terminated worker's window is gone: its messages go with it.
            if (!IsListedWorker(worker) || worker->id != id)
                return;
            DispatchMessageEvent(*this, *owner, static_cast<javascript::Object*>(target.AsCell()), clone,
                                 core::StringView(), javascript::Value::Null(), ports);
        });
    }

    // Stops a worker without waiting for a task, unlike CloseWorkerLater. The window pointer may
    // be stale, so it is looked up in the list before use; calling this again for the same worker
    // does nothing.
    void ScriptEngine::TerminateWorker(const javascript::Value& workerObject, Window* workerWindow)
    {
        if (workerWindow != nullptr)
        {
            if (IsListedWorker(workerWindow))
                CloseWorkerWindow(workerWindow);
            return;
        }
        if (!workerObject.IsObject())
            return;
        for (uint64_t i = 0; i < m_parallelWorkers.Count(); ++i)
            if (m_parallelWorkers[i].workerObject.IsObject() &&
                m_parallelWorkers[i].workerObject.AsCell() == workerObject.AsCell())
            {
                // Copied before RemoveAt destroys the entry and its reference; StopParallelWorker
                // still needs the link.
                core::RCPtr<WorkerLink> link = m_parallelWorkers[i].link;
                m_parallelWorkers.RemoveAt(i);
                StopParallelWorker(*link);
                return;
            }
    }

    // Sends an uncaught error one level up. A page's window writes it to the console, a worker
    // with a link posts it to the owner's engine, and any other worker queues it on its owner. The
    // message is what events show, logText is what the console gets.
    void ScriptEngine::ReportWorkerError(Window& window, core::StringView message, core::StringView logText,
                                         core::StringView source, double line, double column)
    {
        if (!window.IsWorker())
        {
            Log(ConsoleMessageKind::Error, logText, source, LocationLine(line));
            return;
        }
        WorkerState& state = *window.workerState;
        if (state.link)
        {
            core::RCPtr<WorkerLink> link = state.link;
            // The views may point at text that does not outlive this call, so the posted task
            // carries strings of its own.
            const core::String text(message);
            const core::String logged(logText);
            const core::String file(source);
            link->ownerLink->Post([link, text, logged, file, line, column]() {
                if (ScriptEngine* owner = link->ownerLink->Engine())
                    owner->ReportParallelWorkerError(link.Get(), text.View(), logged.View(), file.View(), line, column);
            });
            return;
        }
        QueueWorkerErrorEvent(state.owner, state.workerObject, message, logText, source, line, column);
    }

    // Passes an error up the chain of owners until something handles it. It is fired at the worker
    // object, then at the owner's global. If neither stops it, an owning worker reports it to its
    // own owner, and a page logs it. For worker B started by worker A of a page the order is: B's
    // object, A's global, A's object, the page's global, the console.
    void ScriptEngine::QueueWorkerErrorEvent(Window* owner, const javascript::Value& workerObject,
                                             core::StringView message, core::StringView logText,
                                             core::StringView source, double line, double column)
    {
        if (owner == nullptr)
            return;
        const core::String text(message);
        const core::String logged(logText);
        const core::String file(source);
        QueueTask(owner, [this, owner, workerObject, text, logged, file, line, column]() {
            javascript::Runtime* runtime = m_runtime.Get();
            bool notCanceled = true;
            if (workerObject.IsObject() && runtime != nullptr)
            {
                javascript::Value event = MakeEventObject(*owner, EventKind::ErrorEvent, "error", false, true);
                EventRecord& record = AsEventObject(event)->record;
                record.isTrusted = true;
                record.message = javascript::Value::FromStringRef(runtime->StringFromUtf8(text.View()));
                record.filename = javascript::Value::FromStringRef(runtime->StringFromUtf8(file.View()));
                record.lineno = line;
                record.colno = column;
                // Only text and position reach the owner; the thrown value stays in the worker.
                record.error = javascript::Value::Null();
                notCanceled = DispatchEvent(static_cast<javascript::Object*>(workerObject.AsCell()), AsEventObject(event));
            }
            // A handler on the worker object that cancels the event ends the matter here. With no
            // object to fire at, notCanceled is still true, and the owner's global gets its turn.
            if (!notCanceled)
                return;
            ErrorLocation location;
            location.filename = file;
            location.line = line;
            location.column = column;
            // A true result counts as handled: the error goes no further up and is not logged.
            if (!FireErrorEvent(*owner, javascript::Value::Null(), text.View(), location))
                return;
            if (owner->IsWorker())
                ReportWorkerError(*owner, text.View(), logged.View(), file.View(), line, column);
            else
                Log(ConsoleMessageKind::Error, logged.View(), file.View(), LocationLine(line));
        });
    }

    // Delivers a serialised message to the target in the given window. If it cannot be read back,
    // the target gets a messageerror event with null data in place of message, so the receiver
    // learns that something was lost.
    void ScriptEngine::FireWorkerMessage(Window& window, javascript::Object* target, SerializedMessage& message)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        if (runtime == nullptr || !window.realm || target == nullptr)
            return;
        // Entered before the message is read, so that the objects rebuilt from it belong to the
        // receiving window's realm.
        javascript::RealmScope scope(runtime, window.realm.As<javascript::Realm>());
        javascript::Value data;
        const bool ok = ReadSerializedMessage(this, runtime, message, data);
        DispatchMessageEvent(*this, window, target, ok ? data : javascript::Value::Null(), core::StringView(),
                             javascript::Value::Null(), core::Array<javascript::Value>(), ok ? "message" : "messageerror");
    }
}
