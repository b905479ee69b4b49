#pragma once

// browser::scripting::ScriptWindow (ScriptEngine::Window): the engine's record of one global, a
// page's window or a worker's global scope. Every task names one; the bindings reach their
// global's state through it. The engine owns every record (its page windows and worker windows)
// and destroys it when the window closes; the realm points back to the record while it lives.
//
// Construction reads the performance counter into the time origin and leaves every other field
// at its listed default; it raises core::OutOfMemory only. Destruction releases the fields in the
// reverse of their order and needs the engine's runtime to be still alive.
//
// browser::scripting::WorkerState: what a worker's global adds (null for a page window).

#include "browser/net/Cors.h"
#include "browser/net/ResourceLoader.h"
#include "browser/scripting/scripts/ImportMaps.h"
#include "core/Array.h"
#include "core/Function.h"
#include "core/HashMap.h" // ---- image element
#include "core/Pointer.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace browser
{
    class Page;
}

namespace javascript
{
    class Object;
}

namespace browser::scripting
{
    struct ScriptWindow;
    class WorkerLink;

    struct WorkerState
    {
        // Out of line: the link's type is known there.
        WorkerState();
        ~WorkerState();
        WorkerState(const WorkerState&) = delete;
        WorkerState& operator=(const WorkerState&) = delete;

        // The window that made the worker (a worker may own workers too); not owned.
        ScriptWindow* owner = nullptr;
        // The Worker object of the owner's realm.
        javascript::Value workerObject;
        core::String scriptURL;
        core::String name;
        core::String origin;
        bool module = false;
        bool started = false;
        // A closed worker's tasks are dropped unrun when they come up.
        bool closed = false;
        // The script response's policy byte.
        uint8_t policy = 2;
        // The NetworkError that importScripts last threw for a script of another origin whose
        // evaluation threw: uncaught, it is reported muted, as that script's own error would be.
        javascript::CellRef mutedImportError;
        // ---- workers
        // A script fetched ahead for the worker's importScripts: its absolute URL, whether the
        // fetch answered and succeeded, and a copy of the answer.
        struct ImportAhead
        {
            core::String url;
            bool done = false;
            bool ok = false;
            ResourceResponse response;
            // The parse-ahead job of the body; 0 for none.
            uint64_t job = 0;
        };
        // The Local Network Access address space of the worker: its creator's until its script's
        // response tells where it came from (a "data:" or "blob:" script keeps the creator's).
        uint8_t addressSpace = 2;
        // The Local Network Access record of the worker's creator when it was made: the worker's
        // requests carry its secure-context bit and grants, with the worker's own space.
        LocalNetworkAccessPolicy creatorNetworkRecord;
        // Whom the worker's requests choose their cookies for: its owner document's site for
        // cookies when it was made, handed down through nested workers (a blob: or data: worker
        // keeps it too), since a worker has no frame chain of its own to judge by.
        SiteForCookies siteForCookies;
        // Work (messages) that arrived before the script ran, in arrival order.
        core::Array<core::Function<void()>> heldTasks;
        // Set once the classic script arrived and its importScripts URLs were looked for.
        bool importsScanned = false;
        core::Array<ImportAhead> imports;
        // Import fetches not yet answered.
        uint64_t importsOutstanding = 0;
        // The worker script's response, kept while its imports are fetched.
        core::Ptr<ResourceResponse> mainResponse;
        // A parallel worker's link to its owner; null for a worker in its owner's engine.
        core::RCPtr<WorkerLink> link;
        // Copied from the link (parallel workers).
        bool secureContext = false;
        bool mayReadLocalFiles = false;
        core::String ownerSite;
        uint64_t ownerTimeOrigin = 0;
        // The global's WorkerLocation, made on the first read of "location".
        javascript::CellRef locationObject;
        // ---- end of workers
        // ---- geometry and fonts: the global's FontFaceSet, made on the first read of "fonts"
        javascript::CellRef fontSet;
        // ---- end of geometry and fonts
    };

    struct ScriptWindow
    {
        // One slot per entry of the interface table: the prototype of interface id n is at slot n.
        static constexpr uint32_t InterfaceSlotCount = 351;

        ScriptWindow();
        ~ScriptWindow();
        ScriptWindow(const ScriptWindow&) = delete;
        ScriptWindow& operator=(const ScriptWindow&) = delete;

        bool IsWorker() const noexcept { return workerState.Get() != nullptr; }
        // Adds a reference to the realm and to each object the record holds for its global.
        void AddHeldCells(core::Array<javascript::CellRef>& out) const;
        // The realm's global object; null before the realm is made.
        javascript::Object* GlobalObject() const noexcept;

        // The page whose window this is; null for a worker global.
        Page* page = nullptr;
        core::Ptr<WorkerState> workerState;
        // Unique for the engine's lifetime; a reused window takes a new one, so work keyed by the
        // old id no longer applies.
        uint64_t id = 0;
        javascript::CellRef realm;
        javascript::CellRef interfaces[InterfaceSlotCount];
        // The event being dispatched to a listener (undefined outside listeners).
        javascript::Value currentEvent;
        // 0 loading, 1 interactive, 2 complete.
        uint8_t readiness = 0;
        // The visibility last announced to scripts (1 visible).
        uint8_t visibility = 1;
        // Set while the window's font set loads fonts: the frame loop keeps running turns.
        bool fontsLoading = false;
        // The origin recorded for an initial "about:blank" document: the condition of reuse.
        core::String recordedOrigin;
        bool initialDocument = false;
        // The document went; the record waits for the page's next document of the same origin.
        bool forgotten = false;
        // Set when the window's "close" was accepted.
        bool closed = false;
        // The global's cross-origin isolated capability, the condition of its shared memory. Set
        // only for a global served under isolation policies, which no document is here yet; a
        // worker takes its owner's.
        bool crossOriginIsolated = false;
        bool scrollPending = false;
        // The rendering frame the viewport's last "scroll" fired in, plus one (0 for never): a
        // later one in the same frame waits for the next.
        uint64_t scrollEventFrame = 0;
        // The viewport's "scroll" task found the document hidden: it fires once the document is shown.
        bool scrollWaitsForShown = false;
        // The viewport size of the last resize check; -1 until the first one.
        float lastViewportSize[2] = {-1.0f, -1.0f};
        bool resizePending = false;
        // The size the page update step compares with the page's; -1 until set.
        float secondSize[2] = {-1.0f, -1.0f};
        javascript::CellRef visualViewport;
        // The Web Animations library's hook object (its "frame" member runs before animation
        // frames); null until the library ran in this window.
        javascript::CellRef animations;
        // ---- animations: the performance time the library's next update is due at (told through
        // its natives); infinite while nothing is due.
        double animationUpdateDue = __builtin_inf();
        // ---- end of animations
        // The navigator's frozen languages array, made on first read.
        javascript::CellRef languages;
        // Inline scripts are named "inline script {0}" with this counter from 1.
        int32_t inlineScriptCounter = 0;
        // Where an inline script's text starts in the document: its line and column, from 1 (0:
        // not known, the script was not made by the parser). An event handler attribute's body
        // comes second in its function's text (handlerBody): its first line is the start line.
        struct InlineScriptStart
        {
            uint32_t line = 0;
            uint32_t column = 0;
            uint8_t handlerBody = 0;
        };
        // By inline script number less one.
        core::Array<InlineScriptStart> inlineScriptLines;
        // The parser's scripts while they are fetched asynchronously, in run order: each runs once
        // it and every one before it is ready. The generation tells a later list's completions
        // from this one's.
        struct ParserScript
        {
            javascript::Value element;
            int32_t inlineNumber = 0;
            uint8_t ready = 0;
            // An external classic script fetched in the background, and whether that succeeded.
            uint8_t fetched = 0;
            uint8_t ok = 0;
            // Its element's crossorigin state when the fetch started, and whether the response
            // leaves its errors muted.
            CORSSetting cors = CORSSetting::None;
            uint8_t mutedErrors = 0;
            core::String url;
            core::String text;
            uint64_t job = 0;
            // How many of parserSheetOwners, from the first, must have their sheets before it runs.
            uint64_t sheetsBefore = 0;
        };
        core::Array<ParserScript> parserScripts;
        // The document's link and style elements in tree order when the list was made; those
        // before parserSheetNext have no sheet (nor import of one) on its way any more.
        core::Array<javascript::Value> parserSheetOwners;
        uint64_t parserSheetNext = 0;
        // The next script waits for a sheet: the arrival of a subresource runs the list on.
        bool parserSheetWait = false;
        // An iframe the parser made and the number of blocking parser scripts before it: its
        // initial blank document loads before the scripts after it run.
        struct ParsedFrame
        {
            javascript::Value element;
            uint64_t scriptsBefore = 0;
        };
        core::Array<ParsedFrame> parsedFrames;
        uint64_t parsedFramesNext = 0;
        uint64_t parserBlockingCount = 0;
        uint64_t parserNext = 0;
        uint64_t parserGeneration = 0;
        bool parserPending = false;
        bool parserRunning = false;
        // Performance-counter reading of event and animation-frame time stamps' zero.
        uint64_t timeOrigin = 0;
        // Task ids the load sequence runs before "load".
        core::Array<uint32_t> loadHeldTasks;
        // ---- window global
        // The "external" member's object; empty until the set-up makes it.
        javascript::CellRef external;
        // The Crypto object behind "crypto"; empty until the set-up makes it.
        javascript::CellRef crypto;
        // The console's state: counters and timers by label in first-use order, open groups.
        struct ConsoleCounter
        {
            core::String label;
            double total = 0;
        };
        struct ConsoleTimer
        {
            core::String label;
            uint64_t start = 0;
        };
        core::Array<ConsoleCounter> consoleCounters;
        core::Array<ConsoleTimer> consoleTimers;
        int32_t consoleGroupDepth = 0;
        // ---- end of window global
        // ---- performance
        // The Performance object behind "performance"; replaced when the record serves a new document.
        javascript::CellRef performance;
        // The one the record's previous document had, when the record took a new document.
        javascript::CellRef replacedPerformance;
        // ---- end of performance
        // ---- scheduler: the global's Scheduler object behind "scheduler".
        javascript::CellRef scheduler;
        // ---- end of scheduler
        // ---- location
        // The window's Location object; empty until the set-up makes it.
        javascript::CellRef location;
        // The getter and setter of every document wrapper's own "location" of this window.
        javascript::CellRef documentLocationGetter;
        javascript::CellRef documentLocationSetter;
        // ---- end of location
        // ---- history
        // The same-document entries of the document shown now (empty until first needed) and the
        // History object; the entries go when the record is reused for another document.
        struct HistoryEntry
        {
            core::String url;
            javascript::Value state;
            // Where the viewport stood when the entry was left, restored when it is traversed
            // back to (unless the page asked for manual restoration).
            bool scrollSaved = false;
            float scrollX = 0;
            float scrollY = 0;
        };
        javascript::CellRef history;
        core::Array<HistoryEntry> historyEntries;
        uint64_t historyIndex = 0;
        bool scrollRestorationManual = false;
        // ---- end of history
        // ---- bar props
        // locationbar, menubar, personalbar, scrollbars, statusbar, toolbar; empty until set up.
        javascript::CellRef barProps[6];
        // ---- end of bar props
        // ---- navigator and screen
        // The Navigator (or WorkerNavigator) and the Screen objects; empty until the set-up makes them.
        javascript::CellRef navigator;
        javascript::CellRef screen;
        // ---- end of navigator and screen
        // ---- window proxy
        // What the members that other origins may reach were at set-up (a prototype-less object).
        javascript::CellRef crossOriginProperties;
        // ---- end of window proxy
        // ---- web storage
        // The window's Storage objects of localStorage and sessionStorage, made on first read.
        javascript::CellRef localStorageObject;
        javascript::CellRef sessionStorageObject;
        // ---- end of web storage
        // ---- cache API
        // The global's CacheStorage object behind "caches", made on first read.
        javascript::CellRef cacheStorageObject;
        // ---- end of cache API
        // ---- image element
        // The list of available images: the natural size and known flags of every picture an img
        // element of this document has shown, by its image key (CORS mode text, space, URL).
        struct AvailableImage
        {
            float naturalWidth = 0;
            float naturalHeight = 0;
            uint8_t widthKnown = 1;
            uint8_t heightKnown = 1;
        };
        core::HashMap<core::String, AvailableImage> availableImages;
        // ---- end of image element
        // ---- IndexedDB
        // The global's IDBFactory ("indexedDB"), made on first read.
        javascript::CellRef indexedDBFactory;
        // ---- end of IndexedDB
        // ---- scripts
        // The wrapper of the script element whose code is running (document.currentScript), or
        // undefined.
        javascript::Value currentScript;
        // ---- end of scripts
        // ---- custom elements
        // The window's CustomElementRegistry object ("customElements"); empty until the set-up makes it.
        javascript::CellRef customElementRegistry;
        // ---- end of custom elements
        // ---- import maps
        // What the document's "importmap" scripts map module specifiers to (empty for a worker).
        ImportMap importMap;
        // ---- end of import maps
        // ---- messaging
        // The window's MessagePorts and BroadcastChannels in the order they were made (not counted:
        // each leaves the list when it goes).
        core::Array<javascript::Object*> messagePorts;
        core::Array<javascript::Object*> broadcastChannels;
        // ---- end of messaging
        // ---- websocket
        // The global's WebSocket objects that are not yet closed, in the order they were made
        // (counted: an unreferenced socket lives until its close task runs).
        core::Array<javascript::CellRef> webSockets;
        // ---- end of websocket
        // ---- selection
        // The window's Selection, made on the first getSelection; empty until then.
        javascript::CellRef selection;
        // ---- end of selection
        // ---- streams
        // The natives object of the window's run of the Streams script; empty when it failed.
        javascript::CellRef streamsModule;
        // ---- end of streams
        // ---- web audio
        // The active audio contexts the periodic update visits, in the order they joined (counted:
        // a realtime context stays until its close task runs, an offline one while it is busy).
        core::Array<javascript::CellRef> audioContexts;
        // ---- end of web audio
    };
}
