#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Node.h"
#include "browser/scripting/workers/WorkerBindings.h" // ---- workers and window opening
#include "browser/scripting/dom/AbortBindings.h"
#include "browser/scripting/scheduling/SchedulerBindings.h" // ---- scheduler
#include "browser/scripting/animations/AnimationBindings.h" // ---- animations
#include "browser/scripting/window/BarPropsAndViewport.h"
#include "browser/scripting/fetch/EncodingBindings.h" // ---- URL and encoding
#include "browser/scripting/fetch/URLBindings.h"      // ---- URL and encoding
// ---- fetch
#include "browser/scripting/fetch/FetchBindings.h"
// ---- end of fetch
#include "browser/scripting/cssom/CSSOMBindings.h" // ---- CSS object model
#include "browser/scripting/html/HTMLElementBindings.h" // ---- HTML element members
#include "browser/scripting/forms/FormControlBindings.h" // ---- form controls
#include "browser/scripting/html/TableBindings.h" // ---- form controls
#include "browser/scripting/view/GeometryBindings.h" // ---- geometry and fonts
#include "browser/scripting/cssom/FontBindings.h"     // ---- geometry and fonts
#include "browser/scripting/events/EventBindings.h"
#include "browser/scripting/events/HandlerBindings.h"
#include "browser/scripting/events/InputEventMembers.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/ranges/Range.h"     // ---- ranges
#include "browser/scripting/dom/TokenList.h" // ---- token lists
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/forms/FormControlMembers.h" // ---- form and select wrappers
#include "browser/scripting/html/ImageElement.h" // ---- image element
#include "browser/scripting/media/MediaElementBindings.h" // ---- media elements
#include "browser/scripting/ranges/Selection.h" // ---- selection
#include "browser/scripting/engine/Automation.h" // ---- input automation
#include "browser/scripting/storage/StorageBindings.h" // ---- web storage
#include "browser/scripting/indexeddb/IndexedDBBindings.h" // ---- IndexedDB
#include "browser/scripting/streams/StreamsBindings.h" // ---- streams
#include "browser/scripting/crypto/WebCrypto.h"
#include "browser/scripting/engine/WindowAgent.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/window/WindowProxy.h"
#include "browser/scripting/messaging/Messaging.h" // ---- messaging
#include "browser/scripting/messaging/StructuredClone.h"
#include "browser/scripting/storage/CacheBindings.h" // ---- cache API
#include "browser/scripting/storage/WebLocksBindings.h" // ---- web locks
#include "browser/scripting/files/FileBindings.h" // ---- file API
#include "browser/scripting/canvas/CanvasBindings.h" // ---- canvas
#include "browser/scripting/storage/FileSystemBindings.h" // ---- file system
#include "browser/scripting/scheduling/PerformanceBindings.h" // ---- performance
#include "browser/scripting/window/NotificationBindings.h" // ---- notifications
#include "browser/scripting/fetch/XMLHttpRequestBindings.h" // ---- xhr
#include "browser/scripting/fetch/WebSocketBindings.h" // ---- websocket
#include "browser/scripting/webgl/WebGLBindings.h" // ---- webgl
#include "browser/scripting/media/WebAudioBindings.h" // ---- web audio
#include "browser/scripting/media/TextTrackBindings.h" // ---- text tracks
#include "browser/scripting/media/MediaSourceBindings.h" // ---- media source
#include "browser/scripting/events/FocusMembers.h" // ---- focus
#include "browser/scripting/components/CustomElements.h" // ---- mutation observers and custom elements
#include "browser/scripting/mutation/MutationRecords.h" // ---- mutation observers and custom elements
#include "browser/scripting/view/ViewGeometry.h" // ---- view geometry
#include "browser/scripting/components/ShadowBindings.h" // ---- shadow trees and form data
#include "browser/scripting/files/FormDataBindings.h" // ---- shadow trees and form data
#include "browser/scripting/events/PointerCapture.h"   // ---- shadow trees and form data
#include "browser/scripting/view/ObserverBindings.h" // ---- resize and intersection observers
#include "browser/scripting/events/PointerLockBindings.h" // ---- shadow trees and form data
#include "browser/scripting/html/SVGElementMembers.h" // ---- shadow trees and form data
#include "browser/scripting/files/DataTransferBindings.h" // ---- shadow trees and form data
#include "core/Platform.h"
#include "javascript/builtins/DateBuiltins.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // Wall-clock milliseconds since 1970 at the performance counter's zero.
        double CounterOriginWallClock()
        {
            const uint64_t now = core::Clock::Now();
            return javascript::CurrentTime() - static_cast<double>(now) * 1000.0 / static_cast<double>(core::Clock::Frequency);
        }

        // A first document made of one element whose children are childless elements: the
        // document a frame starts with.
        bool IsInitialDocumentShape(const dom::Node* document)
        {
            if (document->children.Count() != 1 || !dom::IsElement(document->children[0].Get()))
                return false;
            for (const core::Ptr<dom::Node>& child : document->children[0]->children)
                if (!dom::IsElement(child.Get()) || !child->children.IsEmpty())
                    return false;
            return true;
        }

        uint64_t NavigationStart(const Page& page) noexcept
        {
            return page.timing.values[PageNavigationTiming::kStartField];
        }

        // The window's prototypes, interface objects and global grew their tables one definition
        // at a time, and a grown table may hold twice what it needs; set up now, they seldom take
        // more. Gives that room back for every object made since the realm, the heap's newest
        // cells down to the realm's own.
        void TrimSetUpObjects(javascript::Runtime* runtime, const javascript::Cell* realm) noexcept
        {
            for (javascript::Cell* cell = runtime->GetHeap().FirstCell(); cell != nullptr && cell != realm;
                 cell = javascript::Heap::NextCell(cell))
                if (cell->GetCellKind() == javascript::CellKind::Object)
                    static_cast<javascript::Object*>(cell)->TrimProperties();
        }
    }

    void ScriptEngine::CreateRuntime(core::RCPtr<core::MemoryAccount> memory)
    {
        timeOrigin = CounterOriginWallClock();
        // Windows and their realms belong to the old runtime: they go first.
        if (m_runtime)
            DropRuntime();
        m_runtime = core::Ptr<javascript::Runtime>(
            new javascript::Runtime(static_cast<core::RCPtr<core::MemoryAccount>&&>(memory)));
        javascript::Runtime* runtime = m_runtime.Get();
        runtime->SetHostData(this);
        runtime->SetAgent(m_agent);
        runtime->SetErrorHook(&ScriptEngine::ReportErrorHook, this);
        runtime->SetAfterCheckpointHook(&ScriptEngine::AfterCheckpointHook, this);
        runtime->SetStackPlaceHook(&ScriptEngine::PlaceInlineStackFrame, this);
        observerRegistry = core::Ptr<ObserverRegistry, ObserverRegistryDelete>(new ObserverRegistry(*this)); // ---- observers
        if (deadlineOn)
            runtime->SetDeadline(scriptDeadline);
    }

    ScriptEngine::Window* ScriptEngine::CreateWindow(Page& page)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        core::Ptr<Window> record(new Window());
        record->id = ++m_windowIdCounter;
        record->page = &page;
        record->visibility = page.TopPage()->visible ? 1 : 0;
        if (const uint64_t start = NavigationStart(page); start != 0)
            record->timeOrigin = start;
        record->realm = runtime->NewRealm(&NewWindowObject, this);
        Window* window = record.Get();
        record->realm.As<javascript::Realm>()->SetHostData(window);
        m_pageWindows.PushBack(static_cast<core::Ptr<Window>&&>(record));
        // ---- window proxy: the realm acts for this document's origin, even once the document goes
        RecordRealmOrigin(*this, *window);

        // The binding areas install their interfaces and members here, in their fixed order, each
        // once it exists; until then a window's global has the language's built-ins only.
        // ---- nodes and wrappers
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            CreateInterfaceObjects(runtime, window->interfaces);
            InstallNodeInterfaces(*this, runtime, *window);
        }
        // ---- end of nodes and wrappers
        // ---- events
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallEventInterfaces(*this, runtime, *window);
        }
        // ---- end of events
        // ---- focus
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallFocusMembers(runtime, *window);
        }
        // ---- end of focus
        // ---- ranges and token lists
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineRangeInterfaces(runtime, *window);
            DefineTokenListInterfaces(runtime, *window);
        }
        // ---- end of ranges and token lists
        // ---- form and select wrappers
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallFormControlMembers(runtime, *window);
        }
        // ---- end of form and select wrappers
        // ---- image element
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallImageElement(runtime, *window);
        }
        // ---- end of image element
        // ---- media elements
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallMedia(runtime, *window);
        }
        // ---- end of media elements
        // ---- selection
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallSelection(runtime, *window);
        }
        // ---- end of selection
        // ---- view geometry: after the ranges, whose prototype it extends
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallViewBindings(*this, runtime, *window);
        }
        // ---- end of view geometry
        // ---- shadow trees and form data
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineShadowInterfaces(runtime, *window);
            DefineFormData(runtime, *window);
            DefinePointerCaptureMembers(runtime, *window);
            DefinePointerLockMembers(runtime, *window);
            DefineSVGElementMembers(runtime, *window);
            DefineDataTransfer(runtime, *window);
        }
        // ---- end of shadow trees and form data
        // ---- input events and event handlers
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallInputEventMembers(runtime, *window);
        }
        // ---- end of input events and event handlers
        // ---- CSS object model
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineStyleDeclarationBindings(runtime, *window);
            DefineCSSOMBindings(runtime, *window);
        }
        // ---- end of CSS object model
        // ---- form controls: tables first
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineTableBindings(runtime, *window);
            DefineFormControlBindings(runtime, *window);
            DefineConstraintValidationBindings(runtime, *window);
        }
        // ---- end of form controls
        // ---- geometry and fonts
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineGeometryBindings(runtime, *window);
            DefineFontBindings(runtime, *window);
        }
        // ---- end of geometry and fonts
        // ---- abort signals
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineAbortBindings(runtime, *window);
            DefineSchedulerBindings(runtime, *window); // ---- scheduler
        }
        // ---- end of abort signals
        // ---- HTML element members: the reflected attribute table, then the hand-written members
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineHTMLElementBindings(runtime, *window);
            DefinePopoverBindings(runtime, *window);
        }
        // ---- end of HTML element members
        // ---- navigator, screen and permissions
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallScreen(runtime, *window);
            InstallPermissions(runtime, *window);
            InstallMediaDevices(runtime, *window);
            CreateScreenObjects(runtime, *window);
        }
        // ---- end of navigator, screen and permissions
        // ---- messaging
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallMessagingBindings(*this, runtime, *window);
        }
        // ---- end of messaging
        // ---- URL and encoding
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallURLBindings(runtime, *window);
            InstallEncodingBindings(runtime, *window);
        }
        // ---- end of URL and encoding
        // ---- web storage
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallStorageBindings(*this, runtime, *window);
            InstallIndexedDB(runtime, *window); // ---- IndexedDB
            InstallCacheInterfaces(runtime, *window); // ---- cache API
            InstallWebLocksInterfaces(runtime, *window); // ---- web locks
        }
        // ---- end of web storage
        // ---- fetch
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallFetchBindings(runtime, *window);
        }
        // ---- end of fetch
        // ---- xhr
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallXMLHttpRequestBindings(runtime, *window);
        }
        // ---- end of xhr
        // ---- websocket
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallWebSocketBindings(runtime, *window);
        }
        // ---- end of websocket
        // ---- webgl
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallWebGL(runtime, *window);
        }
        // ---- end of webgl
        // ---- web audio
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallWebAudio(runtime, *window);
        }
        // ---- end of web audio
        // ---- text tracks
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallTextTracks(runtime, *window);
        }
        // ---- end of text tracks
        // ---- media source
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallMediaSource(runtime, *window);
        }
        // ---- end of media source
        // ---- file API
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineFileInterfaces(runtime, *window);
            InstallStorageManager(runtime, *window, true);          // ---- file system
            DefineFileSystemAccess(runtime, *window, false);        // ---- file system
        }
        // ---- end of file API
        // ---- canvas
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineCanvasBindings(runtime, *window);
        }
        // ---- end of canvas
        // ---- performance
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefinePerformanceInterfaces(*this, runtime, *window);
        }
        // ---- end of performance
        // ---- notifications
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallNotificationInterface(runtime, *window, true);
        }
        // ---- end of notifications
        // ---- resize and intersection observers
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallObserverInterfaces(runtime, *window);
        }
        // ---- end of resize and intersection observers
        // ---- mutation observers and custom elements
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineMutationObserverInterfaces(runtime, *window);
            DefineCustomElementInterfaces(runtime, *window);
            InstallUnscopables(runtime, *window);
            // ---- fullscreen: after the unscopables, to which it adds "fullscreen"
            DefineFullscreenMembers(runtime, *window);
        }
        // ---- end of mutation observers and custom elements
        // ---- workers and window opening
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallWorkerMembers(*this, runtime, *window);
        }
        // ---- end of workers and window opening
        // ---- streams: after the bindings that the Streams script reads from the global
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallStreams(*this, *window, runtime);
        }
        // ---- end of streams
        // ---- window global: after every area's interfaces
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            SetUpWindowGlobal(*this, *window, runtime);
            DefineCSSNamespace(runtime, *window); // ---- CSS object model
            DefineGeometryAliases(runtime, *window); // ---- geometry and fonts
        }
        // ---- end of window global
        // ---- bar props and visual viewport: right after the window global
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallBarPropsAndVisualViewport(runtime, *window);
        }
        // ---- end of bar props and visual viewport
        // ---- animations: after every interface the animation library takes hold of (the window
        // global's timers and the CSS namespace among them), before any page script
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallAnimations(*this, *window, runtime);
        }
        // ---- end of animations
        // ---- input automation: after the window global's own set-up
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallAutomation(*this, *window);
        }
        // ---- end of input automation
        // ---- web crypto: the global set-up made the Crypto object
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            DefineCrypto(runtime, *window);
            if (!IsSecureContext(&page))
                RemoveSubtleCrypto(runtime, window->GlobalObject(), *window);
        }
        // ---- end of web crypto
        // ---- input events and event handlers: the window's own handlers follow its members
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            InstallEventHandlerAttributes(*this, runtime, *window);
        }
        // ---- end of input events and event handlers
        // ---- events: members of secure contexts only leave other windows
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            RemoveInsecureMembers(*window, runtime);
        }
        // ---- end of events
        // ---- window proxy: the last step
        {
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            SetUpCrossOriginAccess(*window, runtime);
        }
        // ---- end of window proxy
        WithholdSharedMemory(runtime, *window);
        TrimSetUpObjects(runtime, window->realm.Get());
        return window;
    }

    void ScriptEngine::ResetWindowDocumentState(Window& window)
    {
        window.readiness = 0;
        window.currentEvent = javascript::Value();
        window.scrollPending = false;
        window.resizePending = false;
        window.lastViewportSize[0] = window.lastViewportSize[1] = -1.0f;
        window.secondSize[0] = window.secondSize[1] = -1.0f;
        window.inlineScriptCounter = 0;
        window.inlineScriptLines.Clear();
        window.loadHeldTasks.Clear();
        window.availableImages.Clear(); // ---- image element
        // ---- history
        window.historyEntries.Clear();
        window.historyIndex = 0;
        window.scrollRestorationManual = false;
        // ---- end of history
    }

    bool ScriptEngine::TryReuseWindow(Window& window)
    {
        if (!window.forgotten || window.page == nullptr || window.IsWorker())
            return false;
        if (window.recordedOrigin.IsEmpty() || window.recordedOrigin.View() == core::StringView("null"))
            return false;
        if (window.page->SerializedOrigin().View() != window.recordedOrigin.View())
            return false;
        window.forgotten = false;
        window.recordedOrigin = core::String();
        window.initialDocument = false;
        window.id = ++m_windowIdCounter;
        RecordRealmOrigin(*this, window); // ---- window proxy
        ResetWindowDocumentState(window);
        const uint64_t start = NavigationStart(*window.page);
        window.timeOrigin = start != 0 ? start : core::Clock::Now();
        // ---- performance: a new document starts a new timeline. The old one may be held only in
        // cycles with its entries, which point back at the realm: the record keeps it, so that the
        // trial of the closed window takes it with the realm (the record serves one more document
        // at most, the first after the initial one).
        window.replacedPerformance = window.performance;
        if (window.realm)
        {
            javascript::RealmScope realmScope(m_runtime.Get(), window.realm.As<javascript::Realm>());
            window.performance = javascript::CellRef(NewPerformanceObject(*this, window, m_runtime.Get()).AsCell());
        }
        // ---- end of performance
        return true;
    }

    javascript::Completion& ScriptEngine::RunEmbeddedScript(javascript::Completion& out, Window& window,
                                                            core::StringView name,
                                                            const core::Function<core::String()>& provider)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        out = javascript::Completion();
        javascript::CompiledScript* script = nullptr;
        for (EmbeddedScript& entry : m_embeddedScripts)
            if (entry.name.View() == name)
            {
                script = entry.script.Get();
                break;
            }
        javascript::RealmScope scope(runtime, window.realm.As<javascript::Realm>());
        if (script == nullptr)
        {
            const core::String source = provider();
            core::RCPtr<javascript::CompiledScript> compiled;
            runtime->CompileScript(compiled, source.View(), name, &out);
            if (!compiled)
                return out;
            script = compiled.Get();
            m_embeddedScripts.PushBack(EmbeddedScript{core::String(name), static_cast<core::RCPtr<javascript::CompiledScript>&&>(compiled)});
        }
        // Held across the run: nothing the script does can drop the cache entry under it.
        const core::RCPtr<javascript::CompiledScript> held(script);
        EntryDeadline deadline(*this);
        runtime->ExecuteScript(out, *script);
        runtime->FinishHostCall(out);
        return out;
    }

    javascript::Completion& ScriptEngine::EvaluateInWindow(javascript::Completion& out, Window& window,
                                                           core::StringView source, core::StringView sourceName,
                                                           bool checkpoint)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        javascript::RealmScope scope(runtime, window.realm.As<javascript::Realm>());
        EntryDeadline deadline(*this);
        runtime->Evaluate(out, source, sourceName);
        if (checkpoint)
            runtime->FinishHostCall(out);
        // The host's own entry, with no script or binding under it: the trees the script let go
        // are freed now as between tasks, else their wrappers (counted to the script's memory)
        // would pile up over the entries the host runs before its next turn.
        if (checkpoint && runtime->EntryDepth() == 0)
            CollectHeldTreesIfDue();
        return out;
    }

    void ScriptEngine::ReportErrorHook(javascript::Runtime*, const javascript::Value* thrown,
                                       javascript::Object* promise, void* engine)
    {
        ScriptEngine* self = static_cast<ScriptEngine*>(engine);
        const javascript::Value value = thrown != nullptr ? *thrown : javascript::Value();
        if (promise != nullptr)
            self->ReportUnhandledRejection(value, promise);
        else
            self->ReportException(value, nullptr);
    }

    void ScriptEngine::AfterCheckpointHook(javascript::Runtime*, void* engine)
    {
        IndexedDBAfterCheckpoint(*static_cast<ScriptEngine*>(engine)); // ---- IndexedDB
    }

    void ScriptEngine::StartScripts(Page& frame)
    {
        RunWithinMemory([&] {
            if (!frame.document)
                return;
            DropObservers(&frame); // ---- resize and intersection observers
            Page* top = frame.TopPage();
            bool isOther = false;
            for (Page* page : otherPages)
                isOther = isOther || page == top;
            if (mainPage != nullptr && top != mainPage && !isOther)
                Reset();
            if (!isOther)
                mainPage = top;

            Window* window = FindWindowOfPage(&frame);
            if (window != nullptr && !(window->forgotten && TryReuseWindow(*window)))
            {
                CloseWindow(*window);
                window = nullptr;
            }
            if (!m_runtime)
                CreateRuntime();
            if (window == nullptr)
            {
                window = CreateWindow(frame);
                // import() works from any script of the window, not only once a script element ran.
                GiveModuleLoader(window);
                const core::StringView url = frame.url.View();
                if (frame.documentCount <= 1 && (url.IsEmpty() || url == core::StringView("about:blank")))
                {
                    window->recordedOrigin = frame.SerializedOrigin();
                    window->initialDocument = IsInitialDocumentShape(frame.document.Get());
                }
                if (windowCreatedHook)
                    windowCreatedHook(m_runtime.Get(), window->realm.As<javascript::Realm>());
                if (!startScript.IsEmpty())
                {
                    javascript::Completion completion;
                    const core::String source(startScript);
                    EvaluateInWindow(completion, *window, source.View(), core::StringView("start script"));
                    if (completion.threw)
                        ReportException(completion.value, window);
                    if (FindWindowOfPage(&frame) != window)
                        return;
                }
            }
            // A microtask may have replaced the frame's window or removed the frame: the stop is
            // reported only to a window that is still the frame's.
            {
                EntryDeadline deadline(*this);
                if (!m_runtime->RunMicrotasks() && FindWindowOfPage(&frame) == window)
                    ReportException(javascript::Value(m_runtime->NewStopError()), window);
            }
            // ---- image element: the document's images start their updates with its scripts.
            UpdateImagesInSubtree(*this, frame.document.Get(), false);
            StartMediaInSubtree(*this, frame.document.Get()); // ---- media elements
            TracksInserted(*this, frame.document.Get()); // ---- text tracks: the parser's track elements join their lists
            // The parse ends here as a task would, with a checkpoint: resource selection awaits a stable
            // state in a microtask, and a document that runs no script (none written, or sandboxed
            // away) has no later script to reach one, so its media would never load.
            {
                EntryDeadline deadline(*this);
                if (!m_runtime->RunMicrotasks() && FindWindowOfPage(&frame) == window)
                    ReportException(javascript::Value(m_runtime->NewStopError()), window);
            }
            if (FindWindowOfPage(&frame) != window)
                return;
            // ---- scripts
            // A frame whose loader fetches in the background gets its scripts the same way; its
            // DOMContentLoaded and start-up follow the last of them. So does a document whose loader
            // can queue its async and deferred scripts before it is ready (the load job's): the page is
            // shown, and its tasks run, while they arrive.
            if (frame.asynchronousScripts || QueuesParserScripts(frame))
            {
                StartParserScripts(window);
                return;
            }
            RunParserScriptsNow(window);
            // ---- end of scripts
            // ---- page lifecycle
            if (FindWindowOfPage(&frame) == window)
                FireDOMContentLoaded(*window);
            if (FindWindowOfPage(&frame) != window)
                return;
            // ---- end of page lifecycle
            // The document's own scripts start here once script elements are built. A child frame's
            // deferred start-up finishes after them, as a task, so that what they queued comes first.
            if (frame.startUpPending && frame.loadEventPending)
            {
                core::RCPtr<PageHandle> handle = frame.selfHandle;
                QueueTask(window, [handle]() {
                    if (handle->page != nullptr)
                        handle->page->FinishStartUp();
                });
            }
        });
    }
}
