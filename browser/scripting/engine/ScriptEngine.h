#pragma once

// browser::scripting::ScriptEngine: the script host of one page-load job (its page, the page's frames
// and the top-level pages its scripts open) and the page's browser::ScriptRunner. It owns the
// JavaScript runtime (made when a page first starts scripts), one window record for every window
// global and every worker global (ScriptEngine::Window), the one event-loop queue of them all, and
// the console messages.
//
// The creator (the page-load job) sets the resource loader, the agents pool and the user agent
// after construction, then installs the engine with browser::Page::SetScriptRunner. The frame loop
// asks HasWork and runs one RunDueTasks turn per frame.
//
// Entering script: every outermost entry into script that the engine or a binding makes holds an
// EntryDeadline, which gives the runtime a deadline of entrySeconds (10 s) of running, capped by
// the engine-wide script deadline when that is on. A script that runs past it is stopped
// (javascript::Termination inside the runtime); the entry completes with the Error "The script was
// stopped, having run past its deadline", which is reported like any uncaught error, and the engine
// carries on.
//
// Errors: script errors never leave the engine's operations: every abrupt completion nothing caught
// goes to ReportException, which logs "Uncaught {0}". Allocation raises core::OutOfMemory.
//
// Threads: an engine, its runtime and its windows are used by one thread at a time (the page-load
// job's while it runs, then the main thread). Other threads reach the engine only by posting
// through its AgentLink; the blob URLs it shares with its parallel workers live in a store of
// their own under its lock (BlobURLStore).

#include "browser/ScriptRunner.h"
#include "browser/dom/Node.h"
#include "browser/dom/PatternMatcher.h"
#include "browser/storage/ByteSource.h"
// ---- fetch
#include "browser/net/Cors.h"
#include "browser/net/PreflightCache.h"
#include "browser/net/ResourceLoader.h"
// ---- end of fetch
#include "browser/scripting/window/ConsoleMessage.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/engine/TaskQueue.h"
#include "browser/scripting/dom/HeldNodeIndex.h"
#include "core/Array.h"
#include "core/Exception.h"
#include "core/Function.h"
#include "core/HashMap.h"
#include "core/MemoryAccount.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Vector.h" // ---- view geometry
#include "javascript/runtime/Value.h"

#include <cstdint>
#include <new>

// windows.h names its window-making function with a macro; the engine's CreateWindow is not it.
#ifdef CreateWindow
#undef CreateWindow
#endif

namespace browser::cookies
{
    class CookieJar;
}

namespace javascript
{
    class AgentScheduler;
    class PropertyDescriptor;
    class CompiledScript;
    class Completion;
    class LoopAgent;
    class ModuleLoader;
    class Object;
    class PrimitiveString;
    class Realm;
    class RegExpProgram;
    class Runtime;
    struct StackPlace;
    class ScheduledAgent;
}

namespace browser
{
    class HtmlTreeBuilder;
    class Page;
    class ResourceLoader;
    class ResourceRequest;
    class ResourceResponse;
    struct FetchStreamHandlers;
    struct ResourceTiming;
}

namespace browser::media // ---- media elements
{
    struct VideoFrame;
}

namespace browser::layout // ---- view geometry
{
    class LayoutBox;
}

namespace browser::scripting
{
    class AgentLink;
    class BlobURLStore; // ---- blob URLs
    class NodeIterator; // ---- traversal
    class Automation;   // ---- input automation
    class MutationObserverRegistry;
    class ObserverRegistry; // ---- resize and intersection observers
    class CustomElementReactions; // ---- custom elements
    class Range; // ---- ranges
    class PinnedNodeList; // ---- static node lists
    class WindowAgent;
    class MediaWrapper; // ---- media elements
    class ParallelAgentList; // ---- workers
    class WorkerLink;        // ---- workers
    class WebLocks;          // ---- web locks
    class IndexedDB;         // ---- IndexedDB
    struct SerializedMessage; // ---- workers
    struct PostedMessage; // ---- workers

    class ScriptEngine : public ScriptRunner
    {
    public:
        using Window = ScriptWindow;
        using Task = TaskRecord;

        // Where an error happened; 0 is unknown.
        struct ErrorLocation
        {
            core::String filename;
            double line = 0;
            double column = 0;
            // The number of the inline script the location lies in (its line counted in the
            // script), 0 for any other.
            int32_t inlineScript = 0;
        };

        // Seconds an outermost entry into script may run before it is stopped.
        static constexpr double DefaultEntrySeconds = 10.0;
        // The user agent scripts see until the creator gives the application's.
        static constexpr const char* DefaultUserAgent =
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) DuverazIruzor/0.1";

        // The guard of an outermost entry into script: while it lives, the runtime's deadline is
        // the engine's per-entry deadline. Nested guards (and an engine without a runtime) change
        // nothing. The previous deadline is restored on the way out.
        class EntryDeadline
        {
        public:
            explicit EntryDeadline(ScriptEngine& engine) noexcept;
            EntryDeadline(const EntryDeadline&) = delete;
            EntryDeadline& operator=(const EntryDeadline&) = delete;
            ~EntryDeadline();

        private:
            javascript::Runtime* m_runtime = nullptr;
            bool m_hadDeadline = false;
            uint64_t m_savedDeadline = 0;
        };

        ScriptEngine();
        ~ScriptEngine() override;
        ScriptEngine(const ScriptEngine&) = delete;
        ScriptEngine& operator=(const ScriptEngine&) = delete;

        // ---- accessors
        // Null before the first page starts scripts.
        javascript::Runtime* GetRuntime() const noexcept { return m_runtime.Get(); }
        // Replaces the preferred languages ("en-US", "en" for an empty list) and drops every window's
        // cached languages array.
        void SetLanguages(const core::Array<core::String>& languages);
        const core::Array<core::String>& Languages() const noexcept { return m_languages; }
        // The console, in arrival order.
        const core::Array<ConsoleMessage>& ConsoleMessages() const noexcept { return m_consoleMessages; }
        // The agent that runs this engine's jobs, and the link other threads post through.
        javascript::LoopAgent* GetAgent() const noexcept;
        AgentLink* GetAgentLink() const noexcept { return m_agentLink.Get(); }
        const core::Array<core::Ptr<Window>>& PageWindows() const noexcept { return m_pageWindows; }
        const core::Array<core::Ptr<Window>>& WorkerWindows() const noexcept { return m_workerWindows; }
        // Whether a worker of this engine's windows runs, here or on the agents' pool: its messages
        // come to the page without the page asking.
        bool HasWorkers() const noexcept { return !m_workerWindows.IsEmpty() || !m_parallelWorkers.IsEmpty(); }
        // The page window showing the page, or null.
        Window* FindWindowOfPage(const Page* page) const noexcept;
        // The window whose realm is the runtime's current realm, or null.
        Window* CurrentWindow() const noexcept;
        // The window a realm belongs to, or null.
        static Window* WindowOfRealm(const javascript::Realm* realm) noexcept;
        // Empties the engine down to its constructed state; the settings, the agent and its link
        // stay. Closes every window and destroys the runtime.
        void Reset();

        // ---- runtime and windows
        // Makes the runtime with the engine's hooks, replacing any old one.
        // The runtime's memory account is its own, or the one given (a worker's is its page's).
        void CreateRuntime(core::RCPtr<core::MemoryAccount> memory = core::RCPtr<core::MemoryAccount>());
        // Makes the page's window record, its realm and its bindings; the runtime must exist. An
        // exception from an install step propagates, the window staying listed.
        Window* CreateWindow(Page& page);
        // Reuses a forgotten page window for its page's next document when the origin it recorded
        // (not "null") is the page's origin now: new id, fresh per-document state. False (and no
        // change) otherwise.
        bool TryReuseWindow(Window& window);
        // Runs an engine-carried library in the window's realm, compiling its text (asked of the
        // provider) once per engine. A syntax error is returned and not cached.
        javascript::Completion& RunEmbeddedScript(javascript::Completion& out, Window& window, core::StringView name,
                                                  const core::Function<core::String()>& provider);
        // Evaluates the text as a classic script in the window's realm as an outermost entry (with
        // the entry deadline), then, unless told not to, the microtask checkpoint. Nothing is
        // reported.
        javascript::Completion& EvaluateInWindow(javascript::Completion& out, Window& window, core::StringView source,
                                                 core::StringView sourceName, bool checkpoint = true);
        // The runtime's hooks: uncaught errors and unhandled rejections; after every checkpoint.
        static void ReportErrorHook(javascript::Runtime* runtime, const javascript::Value* thrown,
                                    javascript::Object* promise, void* engine);
        static void AfterCheckpointHook(javascript::Runtime* runtime, void* engine);

        // ---- tasks and the event loop
        // A native task of the window (null: a task of no window), due now; returns its id.
        // A rendering frame's length (ms): animation frames come this often.
        static constexpr double FrameMilliseconds = 16;
        uint32_t QueueTask(Window* window, core::Function<void()> work);
        // As QueueTask, due after the delay in milliseconds.
        uint32_t QueueDelayedTask(Window* window, double delay, core::Function<void()> work);
        // As QueueTask, sorting 0.1 s ahead of its due time (fetch results, script arrivals); a
        // settling task, as QueueSettlingTask's.
        uint32_t QueueUrgentTask(Window* window, core::Function<void()> work, core::Function<void()> fail = {});
        // As QueueTask, for a load's completion (its result, its load or error event): a task the
        // memory limit never drops. While the budget has no room it waits, and the settling
        // tasks queued after it wait behind it; once there is room it runs with a little of the
        // budget's room past the limit (SettlingAllowance), so that a completion that started
        // finishes. One refused all the same runs again once memory was given back, or, when given,
        // its error form fail runs in its place (a fetch's network error), waiting for room as the
        // work did: the work may have taken its result before the refusal.
        uint32_t QueueSettlingTask(Window* window, core::Function<void()> work, core::Function<void()> fail = {});
        static constexpr uint64_t SettlingAllowanceShare = 64;
        static constexpr uint64_t SettlingAllowanceFloor = uint64_t(1) << 20;
        // The bytes past the limit a settling task may take: a 64th of the limit, at least 1 MiB.
        uint64_t SettlingAllowance() const noexcept;
        // A script callback with copies of its arguments and the incumbent realm, due after the
        // delay; repeats re-arms it by the delay each time it runs. The runtime must exist.
        uint32_t QueueCallback(Window* window, const javascript::Value& callback, const javascript::Value* arguments,
                               uint64_t count, double delay, bool repeats, bool runWhenOverBudget);
        // Removes the script callback task of that window with that id (clearTimeout and its kin);
        // native tasks and other windows' tasks stay. False when nothing was removed.
        bool CancelTimer(Window* window, uint32_t id);
        // The queue, for the bindings that read or edit it in place.
        TaskQueue& Tasks() noexcept { return m_tasks; }
        // One event-loop turn: posted jobs, the loader's finished fetches, then the due tasks in
        // order of due time (urgent ones 0.1 s ahead, ties by id) within a 0.05 s budget after which
        // only animation-frame tasks run, then the page update. True when a page was updated.
        bool RunDueTasks();
        // One frame of the frame loop: a turn as RunDueTasks runs it, then further turns while
        // tasks or posted jobs are due and the frame has time left, then the rendering update once.
        // The frame's time ends at the deadline (performance-counter ticks) less what the last
        // rendering update took, so scripts get what the frame does not need for its picture. A
        // chain of zero-delay tasks (timers, messages, settled promises of engine work) so advances
        // many steps a frame instead of one, while a task queued in a turn still runs in a later
        // turn and every turn keeps its own 0.05 s budget. A timer that comes due before the frame's
        // time ends is waited for and run in this frame, not left to the next one (a 1 ms timer ran
        // a whole frame late). True when a page was updated.
        // While the resource loader has a body streaming to a reader (and waitsForStreams is on),
        // its pieces are waited for and taken as they come until the next task or the frame's
        // time ends, rather than once a frame.
        bool RunFrameTurnsUntil(uint64_t deadline);
        // Off for a page in a tab that is not shown: its streams are taken once a frame, and its
        // frame's turns never wait for them, which would take the frame's time from the others.
        bool waitsForStreams = true;
        // As RunFrameTurnsUntil with the deadline that many seconds after the call (for callers
        // without a frame clock of their own).
        static constexpr float FrameTurnSeconds = 0.008f;
        bool RunFrameTurns(float seconds = FrameTurnSeconds);
        // The counter ticks the last frame's rendering update took.
        uint64_t LastRenderingTicks() const noexcept { return m_lastRenderingTicks; }
        // Whether a turn would find anything to do: due tasks or posted jobs, the loader's pending
        // work, or pages waiting for an update.
        bool HasWork();
        // The counter value at which the earliest queued task or posted job comes due (UINT64_MAX
        // when none is queued), for a frame loop that would otherwise sleep past it.
        uint64_t NextDueTicks();
        // HasWork, or a task or job due before the deadline (counter ticks).
        bool HasWorkBefore(uint64_t deadline);
        // Runs one queued task now and removes or re-arms it; nothing when no task has the id.
        void RunTask(uint32_t id);
        // Brings the pages waiting for an update up to date (those with fewest ancestors first, at
        // most 64 per call); whether one was updated.
        bool UpdatePages();
        // Puts the page on the list of pages waiting for an update (once).
        void MarkPageForUpdate(Page* page);

        // ---- rendering update
        // The rendering update that ends every turn: the pages waiting for an update (UpdatePages),
        // then the work that follows a change of layout (hover state, font sets, resize). True when
        // a page was updated. Errors from the page or from dispatch propagate. withHover false
        // leaves the hover state to the next update.
        bool UpdateRendering(bool withHover = true);
        // The turn without its rendering update.
        void RunTurnTasks();
        // Makes style and layout current at once for the page and its ancestors (top first) when
        // script reads geometry; pages already current cost nothing. The pages stay waiting for
        // their full update at the end of the turn. Null: nothing.
        void UpdateLayout(Page* page);
        // The child page a frame element of a page window's document shows, or null.
        Page* FramePageOfElement(dom::Element* element) const;
        // The window's child frames as script sees them (its length and indexed access), current
        // even while its page waits for its update: a page changed since then lists its frame
        // owners afresh; a frame not yet given its page reads as null.
        uint64_t ChildFrameCount(const Window& window) const;
        Page* ChildFrameAt(const Window& window, uint64_t index) const;
        // The pages UpdateLayout made current since they were last marked, in order.
        const core::Array<Page*>& PagesLaidOut() const noexcept { return m_pagesLaidOut; }
        const core::Array<Page*>& PagesToUpdate() const noexcept { return m_pagesToUpdate; }
        // ---- end of rendering update

        // ---- view geometry (ViewGeometry.cpp)
        // The node's layout box once the page showing its document is laid out; null when no page
        // shows it or it has no box.
        layout::LayoutBox* LayoutBoxForNode(dom::Node* node);
        // A mouse event's offset point (from the padding edge of the target's first box) and layer
        // point (from the border edge of its nearest positioned box) for a page point; false, with
        // nothing filled, when the node is no element shown by a page or has no box.
        bool EventTargetOffsets(dom::Node* node, core::Vector2<float> point, core::Vector2<float>& offset,
                                core::Vector2<float>& layer);
        // The centre of the element's first client rectangle clipped to the viewport, and its page.
        bool InViewCenterPoint(dom::Node* node, Page*& outPage, core::Vector2<float>& outPoint);
        // When the window's viewport size changed since its last check: ReportMediaQueryChange for
        // its MediaQueryLists that have listeners, in the order of their first listeners.
        void CheckMediaQueries(Window& window);
        // ---- end of view geometry

        // ---- element services
        // The matcher of the "pattern" attribute of form controls: the pattern compiled as
        // "^(?:{0})$" in unicode mode, the 64 most recent compilations kept (invalid ones too,
        // oldest evicted first). An invalid pattern, and a match that raises a script error,
        // constrain nothing; a match that runs past 20,000,000 steps fails. Without a runtime every
        // value matches. Compiled programs belong to the runtime: Clear runs before it goes.
        class PatternMatching : public dom::PatternMatcher
        {
        public:
            static constexpr uint64_t CacheCapacity = 64;
            static constexpr uint64_t StepBudget = 20000000;

            explicit PatternMatching(ScriptEngine& engine) noexcept : m_engine(engine) {}
            PatternMatching(const PatternMatching&) = delete;
            PatternMatching& operator=(const PatternMatching&) = delete;
            ~PatternMatching() override;

            bool Matches(core::StringView pattern, core::StringView value) override;
            // Whether a compilation of exactly this pattern text is cached.
            bool IsCached(core::StringView pattern) const noexcept;
            uint64_t CachedCount() const noexcept { return m_cache.Count(); }
            void Clear() noexcept;

        private:
            struct Entry
            {
                core::String pattern;
                // Counted; null for a pattern that did not compile.
                javascript::RegExpProgram* program = nullptr;
            };

            ScriptEngine& m_engine;
            core::Array<Entry> m_cache;
        };
        // Room a deep stack guarantees above the runtime's stack limit.
        static constexpr uint64_t DeepStackRoom = uint64_t(1) << 20;
        dom::PatternMatcher* GetPatternMatcher() override;
        // Runs the work in place, or inside script with less than DeepStackRoom left on one of the
        // interpreter's guarded 8 MiB deep stacks; what the work throws reaches the caller (script
        // errors and termination unchanged, other core::Exception as a plain one with its text).
        void MakeDeepStack(core::Function<void()> callable) override;
        // "load" or "error" at the element of a page window's document.
        bool FireElementLoadEvent(Page& frame, dom::Element* element, bool success) override;
        // The user agent closed a dialog: "open" goes as script would remove it, the return value
        // (when given) is kept, and "close" fires in a later task. Without a window the attribute
        // goes directly and the page is updated at once.
        void OpenStateChanged(Page& frame, dom::Element* dialog, const core::Optional<core::String>& returnValue) override;
        void OpenStateChangedWithin(Page& frame, dom::Element* dialog, const core::Optional<core::String>& returnValue);
        // A trusted bubbling event at the node (slotchange).
        void FireBubblingEvent(dom::Node* node, core::StringView type);
        // The synthetic click of HTML elements; a click of an element already being clicked does
        // nothing.
        void ClickElement(dom::Element* element);
        // ---- end of element services

        // ---- mutation steps
        // The engine side of mutation observers, made on first use while the runtime exists (null
        // before it). RemoveNode, InsertBefore and the character-data steps queue records here.
        MutationObserverRegistry* MutationObservers();
        // ---- custom elements
        // The custom element reactions, made on first use while the runtime exists (null before).
        CustomElementReactions* CustomElements();
        // The node no longer reaches script (destroyed, or its wrapper cut): the observers'
        // registrations, the reactions' records of it and a document's writing state go. Never throws.
        void NodeLeavesScript(const dom::Node* node) noexcept;
        // ---- end of custom elements
        // After a binding set or removed an attribute: "name" of a slot in a shadow tree and
        // "slot" of a host's child reassign the slots concerned and signal those that changed.
        void AssignSlotsAfterAttributeChange(dom::Element* element, core::StringView name,
                                             const core::Optional<core::String>& oldValue);
        // After a binding set an element's "src" (added, changed or set again): a connected
        // script element that has not started is prepared.
        void ScriptSourceSet(dom::Element* element);
        // Replace-data on character data, offsets in UTF-16 code units: false (nothing changed)
        // when the offset is past the data or the node holds no character data. Marks the window
        // dirty when the data changed.
        bool ReplaceData(dom::Node* node, uint64_t offset, uint64_t count, core::StringView text);
        // Replace-data at the end of the data (appendData): the same records and reports, in time
        // linear in the text appended rather than in the data.
        void AppendData(dom::Node* node, core::StringView text);
        // Splits a Text (or CDATASection) node at the offset; the new node, or null when the
        // offset is past the end. A parentless node's new half is held.
        dom::Node* SplitText(dom::Node* node, uint64_t offset);
        // Merges the runs of adjacent text below the node and removes empty ones.
        void Normalize(dom::Node* node);
        // ---- end of mutation steps

        // ---- resize and intersection observers (ObserverBindings.cpp)
        struct ObserverRegistryDelete
        {
            void operator()(ObserverRegistry* registry) const noexcept;
        };
        // Made with the runtime, dropped before it goes.
        core::Ptr<ObserverRegistry, ObserverRegistryDelete> observerRegistry;
        // Queues the observers' delivery task when some observer is registered.
        void ScheduleObserverDelivery();
        // The observers of the page's window (null: every observer) leave the registry.
        void DropObservers(const Page* page) noexcept;
        // ---- end of resize and intersection observers

        // ---- ranges
        // The live ranges (Range.h): each lists itself while it lives. A walk raises
        // liveRangeWalks; a range that goes meanwhile leaves a null entry, swept after the walk.
        core::Array<Range*> liveRanges;
        uint32_t liveRangeWalks = 0;
        // ---- end of ranges

        // ---- errors and the console
        // "Uncaught {0}" for an exception nothing caught in the window (null: the current realm's).
        // The errors of a classic script of another origin fetched without CORS are muted: when
        // mutedErrors is set (its own evaluation threw), or where the exception was thrown in such
        // a script, the window's error event and the console say "Script error." with no place and
        // no value.
        void ReportException(const javascript::Value& exception, Window* window, bool mutedErrors = false);
        // Runs the work (a task, a report); what the memory limit (or the system) refuses in it
        // outside a script's instructions, where no binding turns it into the script's RangeError,
        // is said on the console and goes no further: it never leaves the task.
        template <typename Work>
        void RunWithinMemory(Work&& work)
        {
            try
            {
                work();
            }
            catch (const std::bad_alloc&)
            {
                ReportMemoryRefusal();
            }
        }
        // RunWithinMemory for work with an answer: the fallback when the work was refused.
        template <typename Result, typename Work>
        Result RunWithinMemoryOr(Result fallback, Work&& work)
        {
            Result result = fallback;
            RunWithinMemory([&] { result = work(); });
            return result;
        }
        // "Uncaught RangeError: Out of memory: ..." on the console, with no script value made.
        void ReportMemoryRefusal() noexcept;
        // The name a classic script fetched as sourceName runs under. With muted errors it is
        // sourceName, noted so that what its functions throw later, from any task, is reported
        // muted too. In full it is sourceName too, unless a muted run of that name came before:
        // then an alias of its own, whose reports name sourceName, so that muting follows each
        // response and neither run takes the other's.
        core::String ClassicScriptRunName(core::StringView sourceName, bool mutedErrors);
        // The window whose global takes the report of an exception a callback threw: the callback's
        // own (the realm of a function, else of its prototype chain), also when its document is
        // gone, else the fallback when that one is unknown.
        Window* CallbackReportWindow(const javascript::Value& callback, Window* fallback) const noexcept;
        // "Uncaught (in promise) {0}" for a promise rejected without a handler.
        void ReportUnhandledRejection(const javascript::Value& reason, javascript::Object* promise);
        // Where an uncaught exception happened in the window: the location its "stack" names, else
        // the running script's, else the worker's script or the document (line 0); a page's bare
        // filename is resolved against the document's base URL.
        ErrorLocation LocateException(const javascript::Value& exception, Window& window);
        // Whether the exception was thrown in a classic script that runs with muted errors: the
        // script its "stack" names first, or where script threw it; or it is the NetworkError a
        // worker's importScripts threw for such a script.
        bool ThrownInMutedScript(const javascript::Value& exception);
        // The report of a muted error: "Script error." with no place and a null error.
        void ReportMutedException(Window* window);
        // ReportException's work, which the memory limit may refuse.
        void ReportExceptionNow(const javascript::Value& exception, Window* window, bool mutedErrors);
        // The location an exception's "stack" names; the location is unchanged when it names none
        // (an exception thrown while reading "stack" is swallowed).
        void FindErrorLocation(const javascript::Value& exception, ErrorLocation& location);
        // The location of the first stack line beginning "at ", or of a first line ending in a
        // parenthesised location; the location is left unchanged when none parses.
        static void ParseStackLocation(core::StringView stack, ErrorLocation& location);
        // "file:line:column" with a filename holding ':', '/' or '.' and decimal line and column;
        // false (location unchanged) otherwise. An inline script's name gives its number.
        static bool ParseLocation(core::StringView text, ErrorLocation& location);
        // An inline script's location as the document's: its URL and the script's line counted
        // from the line its text starts on, a first line's column from the text's column (when
        // the parser saw it).
        void PlaceInlineScriptLocation(Window& window, ErrorLocation& location);
        // The runtime's stack-place hook: an inline script's frames name the document's URL with
        // its lines and columns, as the error reports do.
        static void PlaceInlineStackFrame(const javascript::Realm* realm, javascript::StackPlace& place, void* context);
        // Appends a console message; levels as ConsoleMessageKind (0 log, 1 warning, 2 error). The
        // listener, when set, hears of it at once.
        void Log(uint8_t level, core::StringView text);
        void Log(uint8_t level, core::StringView text, core::StringView source, uint32_t line);
        // An error location's line as a console message keeps it: 0 for none or out of range.
        static uint32_t LocationLine(double line) noexcept;
        // Log with where the running script stands: the source and line of its innermost frame,
        // else the document's (or worker script's) address and line 0.
        void LogFromScript(uint8_t level, core::StringView text);
        // Hears of every console message as it arrives, from any of the engine's windows (null: none).
        using ConsoleListener = void (*)(const ConsoleMessage& message);
        void SetConsoleListener(ConsoleListener listener) noexcept { m_consoleListener = listener; }

        // ---- window ends
        // Forgets the window's document, removes the record from the engine and destroys it.
        // With documentStays, the page is about to replace the document, which stays readable for
        // script that holds it (ReleaseLeftDocument); otherwise its wrappers are cut.
        void CloseWindow(Window& window, bool documentStays = false);
        // Drops what belonged to the window's document: its tasks (native ones stay when asked)
        // and the worker windows it owns.
        void ForgetWindowDocument(Window& window, bool keepNativeTasks, bool documentStays = false);

        // ---- browser::ScriptRunner
        void StartScripts(Page& frame) override;
        void DocumentUnloaded(Page& frame) override;
        void DocumentReplaced(Page& frame, core::Ptr<dom::Document>& old) override;
        void PageDestroyed(Page& frame) override;
        void PageNeedsUpdate(Page& frame) override;
        void DocumentChanged(Page& frame) override;
        void NavigateFrame(Page& frame, core::Function<void()> navigation) override;
        void QueuePageTask(Page& frame, core::Function<void()> task) override;
        void LogWarning(Page& frame, core::StringView text) override;
        // ---- CSS object model: the sheets script adopted into a document or shadow root.
        void AdoptedStyleSheets(dom::Node* scope, core::Array<core::RCPtr<PageLoadedSheet>>& sheets) override;
        void AdoptedStyleSheetsWithin(dom::Node* scope, core::Array<core::RCPtr<PageLoadedSheet>>& sheets);

        // ---- page lifecycle
        // The page controller's notifications. None runs script directly except the load sequence,
        // "beforeunload" and the start-up: scroll, resize, visibility, pointer-lock and named
        // resources queue tasks on the page's window (scroll and resize coalesced per window), and
        // a page without a window gets nothing queued.
        // The load sequence: the window's load-held tasks (at most 10000), readiness "complete",
        // "load" at the global, then at the frame element in the parent's window.
        void FireLoad(Page& frame) override;
        bool HoldsLoad(Page& frame) override;
        bool HoldsStartUp(Page& frame) override;
        void SubresourceArrived(Page& frame) override;
        // "beforeunload" at the page's window and those of its frames, depth first; true when some
        // listener asked to confirm (canceled it or gave a non-empty returnValue) and the user has
        // activated the top page. Every window gets the event.
        bool FireBeforeUnload(Page& frame) override;
        // Its work, inside the catch of what the limit refuses (a refusal asks nothing).
        bool FireBeforeUnloadWithin(Page& frame);
        void VisibilityChanged(Page& frame) override;
        void Scrolled(Page& frame) override;
        // Lays the page out, scrolls it to its URL's fragment and, when the URL changed, queues
        // hashchange on its window.
        void FragmentNavigated(Page& frame, core::StringView oldURL, core::StringView newURL) override;
        // Made by the frame's window, as its Location's fragment navigations are.
        bool NavigateToFragmentEntry(Page& frame, core::StringView address, bool replace) override;
        // The window's History entries.
        bool HasSameDocumentEntry(Page& frame, int64_t delta) override;
        bool GoToSameDocumentEntry(Page& frame, int64_t delta) override;
        void Resized(Page& frame) override;
        void ElementScrolled(Page& frame, dom::Element* element) override;
        void PointerLockChanged(Page& frame) override;
        void QueueNamedCallback(Page& frame, core::StringView name) override;
        void FontsUpdated(Page& frame) override;
        // Queues the script of the URL on the target's window when the initiator's window is of the
        // same origin; a document still loading holds its load event until that task ran. True
        // when the target's document was not complete.
        bool NavigateToJavaScriptURL(Page& target, Page& initiator, core::StringView url) override;
        // "DOMContentLoaded" at the window's document once its parser scripts ran.
        void FireDOMContentLoaded(Window& window);
        // "resize" at the global and the visual viewport when the laid-out page's viewport size
        // differs from the last reading; the first reading after the window was made or reused
        // only stores the size.
        void FireResizeIfNeeded(Window& window);
        // Whether the window's document is hidden (the visibility last announced to it): a hidden
        // document gets no rendering update, so its animation frames, "resize" and "scroll" wait
        // until it is shown again; its timers and loads run on.
        static bool IsHidden(const Window& window) noexcept { return window.visibility == 0; }
        // Work of a binding that waits until the page reports the named resource ready; callbacks
        // of one page and name run as settling tasks (a load's completion, which the memory limit
        // never drops) in registration order. The window's end drops them.
        void AddNamedCallback(Window& window, core::StringView name, core::Function<void()> callback);
        // Runs a "javascript:" URL's script in the window; an error is reported, and a string result
        // becomes the page's next document after the running task.
        void EvaluateJavaScriptURL(Window& window, core::StringView text);
        // Loads the documents "javascript:" URLs produced, for windows that still show the document
        // the script ran in; the others are dropped.
        void LoadPendingJavaScriptDocuments();
        // The top-level page (the main page first) whose name is the text, else the first frame of
        // that name in their frame trees; null when none.
        Page* FindPageByName(core::StringView name) const;

    private:
        struct PendingElementScroll
        {
            Window* window = nullptr;
            dom::Element* element = nullptr;
            javascript::Value wrapper;
            // Its task found the document hidden: the event waits until the document is shown.
            bool waitsForShown = false;
        };
        struct NamedCallback
        {
            Window* window = nullptr;
            core::String name;
            core::Function<void()> callback;
        };
        struct PendingJavaScriptDocument
        {
            Page* page = nullptr;
            uint64_t windowId = 0;
            core::String html;
        };
        // Drops what the lifecycle keeps for the window's document.
        void ForgetLifecycleState(Window& window) noexcept;
        void QueueElementScrollTask(Window* window, dom::Element* element);
        // The window's visibility became the state: its animation frames stop while it is hidden
        // and come due, stamped anew, once it is shown, with the scroll events that waited.
        void AnnounceVisibility(Window& window, uint8_t state);
        core::Array<PendingElementScroll> m_pendingElementScrolls;
        // One "scroll" a target a rendering frame: a frame begins with each rendering update, the
        // elements whose "scroll" fired in this one are listed, and a scroll of a target that
        // fired already waits (element null for the viewport) until the next frame begins.
        uint64_t m_renderingFrames = 0;
        core::Array<const dom::Element*> m_elementsScrolledThisFrame;
        struct ScrollForNextFrame
        {
            Window* window = nullptr;
            dom::Element* element = nullptr;
        };
        core::Array<ScrollForNextFrame> m_scrollsForNextFrame;
        void QueueViewportScrollTask(Window* window);
        void BeginScrollFrame();
        // The event loop's rendering update: a new frame begins (BeginScrollFrame), then
        // UpdateRendering.
        bool UpdateRenderingOfFrame();
        core::Array<NamedCallback> m_namedCallbacks;
        core::Array<PendingJavaScriptDocument> m_pendingJavaScriptDocuments;

    public:
        // ---- end of page lifecycle

        // ---- settings, set by the creator
        // Every fetch of the engine goes through it; not owned.
        ResourceLoader* resourceLoader = nullptr;
        // Runs parallel workers; not owned.
        javascript::AgentScheduler* agentScheduler = nullptr;
        // The jar the engine's loader sends and stores cookies with, for what scripts reach of
        // cookies without a fetch (document.cookie, navigator.cookieEnabled, WebSocket handshakes),
        // so that they see one store; null for the process-wide one. Not owned.
        cookies::CookieJar* cookieJar = nullptr;
        // cookieJar, else the process-wide jar.
        cookies::CookieJar& ScriptCookieJar() const;
        core::String userAgent;
        // The most bytes a script's whole read of a body (arrayBuffer(), blob(), text(), json(),
        // formData(), a cache's put) takes before it fails with a TypeError.
        uint64_t wholeBodyLimit = WholeBodyLimit;
        // Whose messages reach which window (MayDeliverMessage): 0 any two windows; 4 none between
        // two windows (a window, with its workers, still reaches itself); any other value the
        // origin rules, under which a message reaches any window its sender holds and the target
        // origin decides. Shared memory keeps to its agent cluster whatever the value.
        static constexpr uint8_t MessagingAnyTwoWindows = 0;
        static constexpr uint8_t MessagingByOrigin = 1;
        static constexpr uint8_t MessagingNever = 4;
        uint8_t messagingPolicy = MessagingByOrigin;
        // WindowProxy access checks: 0 none, 1 compare origins, 2 refuse every cross-window access.
        uint8_t crossOriginPolicy = 1;
        // Whether a window of another site reaches less of a window than one of another origin of
        // the same site (only window, self, closed and postMessage): 0 no, as the web's pages
        // expect, which navigate their cross-site frames; else yes.
        uint8_t siteIsolation = 0;
        uint8_t audioWithoutActivation = 0;
        // Run in every new page window before its document's scripts ("start script").
        core::String startScript;
        // Called for every new page window with the runtime and the window's realm.
        core::Function<void(javascript::Runtime*, javascript::Realm*)> windowCreatedHook;
        // An absolute performance-counter deadline for all script, used when deadlineOn.
        uint64_t scriptDeadline = 0;
        bool deadlineOn = false;
        // The 0.05 s budget of a turn.
        bool turnBudgetOn = true;
        // The running time of one outermost entry into script.
        double entrySeconds = DefaultEntrySeconds;

        // ---- state the lifecycle and the bindings share
        // The top-level page whose scripts the engine runs, and the others its scripts opened.
        Page* mainPage = nullptr;
        core::Array<Page*> otherPages;
        // Raised around each "beforeunload" dispatch.
        int32_t beforeunloadDepth = 0;
        // Set by scrolls and resizes; read and cleared by the rendering update.
        bool geometryChanged = false;
        // True while an "error" or "unhandledrejection" event is dispatched.
        bool inErrorEvent = false;
        // Tasks with runWhenLate run so far.
        uint64_t animationFramesRun = 0;
        // Wall-clock milliseconds at the performance counter's zero, computed with the runtime.
        double timeOrigin = 0;
        // Performance-counter reading at construction.
        uint64_t creationTime = 0;

        // ---- scripts
        // A classic script parsed ahead on the page's parse pool (see the scripts parsed ahead).
        struct ScriptAheadJob;
        // The kinds of script element, from the "type" attribute.
        enum class ScriptKind : uint8_t
        {
            Classic = 0,
            Module = 1,
            ImportMap = 2,
            // A data block: never run.
            Other = 3,
        };
        static ScriptKind ScriptKindOf(const dom::Element& element) noexcept;
        // Whether a fetched script may run: anything not from http(s), without a content type or
        // with an unparsable one, else exactly the JavaScript MIME types.
        static bool IsJavaScriptResponse(const ResourceResponse& response);
        // The ASCII serialization of the origin of an absolute URL text; "null" when it does not parse.
        static core::String OriginOfURLText(core::StringView text);
        // Whether the thrown value is the parse error of the named source (a SyntaxError without
        // call frames whose message names "(source:"). Never throws.
        static bool IsSyntaxErrorOfSource(const javascript::Value& value, core::StringView sourceName) noexcept;
        // Scans a worker's source, without parsing it, for the http(s) URLs of its importScripts
        // calls written with string literals (at most 8, no repeats), appending them to out.
        static void FindImportScriptsURLs(core::StringView source, core::StringView baseURL,
                                          core::Array<core::String>& out);
        // The document's script elements in run order (blocking ones, then deferred ones, each in
        // tree order), marking those with a source started; returns the count of blocking ones.
        // With sheetOwners, the document's link and style elements in tree order go there too, and
        // each script's count of those whose sheets it waits for goes to sheetsBefore: the ones
        // before it, every one for a deferred one, none for an async one. With frames given, also the
        // document's HTML iframes in tree order, each with the number of blocking scripts before it.
        uint64_t CollectParserScripts(dom::Node* document, core::Array<dom::Element*>& out,
                                      core::Array<dom::Element*>* sheetOwners = nullptr,
                                      core::Array<uint64_t>* sheetsBefore = nullptr,
                                      core::Array<Window::ParsedFrame>* frames = nullptr);
        // Loads the initial blank documents of the parsed iframes from next on that come before
        // the blocking script of the given index (all of them for UINT64_MAX), as their insertion
        // by the parser would have before that script ran; false when the window no longer
        // stands for its page.
        bool LoadParsedFrames(Window* window, core::Array<Window::ParsedFrame>& frames, uint64_t& next,
                              uint64_t scriptIndex);
        // Runs the parser-inserted scripts one after another, fetching external ones blocking.
        void RunParserScriptsNow(Window* window);
        // Starts every fetch of the parser-inserted scripts at once (external classic scripts and
        // module graphs in the background); each script runs when it and all before it are
        // ready, then DOMContentLoaded fires and the page finishes its start-up.
        void StartParserScripts(Window* window);
        // The document has a module script, an external classic script whose fetch the loader,
        // not ready yet, can queue, or such a style sheet link before a script.
        bool QueuesParserScripts(Page& frame);
        // Whether the next parser script waits for a sheet of the links before it.
        bool ParserScriptWaitsForSheet(Window* window);
        // Runs the ready entries of the window's parser script list in order.
        void RunReadyParserScripts(Window* window);
        // Runs one element now: classic, module or import map. An arrived record gives the text of
        // an external classic script fetched ahead; without one the text is fetched here.
        struct PendingScript;
        void RunScriptElement(Window* window, dom::Element* element, int32_t inlineNumber,
                              PendingScript* arrived = nullptr);
        void RunModuleScript(Window* window, dom::Element* element, int32_t inlineNumber);
        // ---- import maps
        // An "importmap" script: its JSON parsed against the document's base URL and merged into
        // the window's import map; warnings logged, a thrown error reported as uncaught. One with
        // a "src" gets an "error" event task instead.
        void RegisterImportMap(Window* window, dom::Element* element);
        // Resolves a module specifier for the current window (its import map against the
        // referrer's URL, or the page's base URL for an inline script); without a page window,
        // only URLs and paths resolve. False with the reason text.
        bool ResolveModuleSpecifierFor(core::StringView referrer, core::StringView specifier, core::String& resolved,
                                       core::String& error);
        // ---- end of import maps
        // "inline script {0}" resolved against the document's base URL.
        core::String InlineScriptName(Window* window, int32_t number);
        // The next inline script's number; the parser's line of the element's text is kept for it.
        int32_t NextInlineScriptNumber(Window* window, const dom::Element* element);
        // The URLs of an external classic script and of a module script.
        core::String ResolveScriptURL(Page* page, core::StringView source);
        core::String ModuleScriptURL(Window* window, dom::Element* element);
        // Stores the window's ready state ("readystatechange" once events exist).
        void SetReadyState(Window* window, uint8_t state);
        // Queues the not-yet-started script elements among newly inserted nodes (and, with a root,
        // in its subtree); PrepareInsertedScripts then runs those connected to a window's document.
        void NoteInsertedScripts(dom::Node* inserted, dom::Node* subtreeRoot);
        void PrepareInsertedScripts(bool runNow);
        void PrepareScript(Window* window, dom::Element* element, bool runNow);
        // Whether the engine may load the URL for a page: local files only for local documents.
        bool MayLoadURL(Page* page, core::StringView url) const;
        // A blocking fetch for script: data: decoded, blob: read, file: by policy, else the loader;
        // false with a logged reason on failure or a status of 400 or more.
        // With contentType, an http(s) answer's Content-Type header goes there.
        // Non-empty integrity metadata that the body does not match fails the fetch. With a CORS
        // setting the fetch is a module's: a CORS request, and a cross-origin answer must pass.
        // With classic, the fetch is a classic script's, in CORS mode when its element asks so: the
        // response must pass ClassicScriptResponseAllowed, which says whether its errors are muted.
        struct ClassicScriptFetch
        {
            CORSSetting cors = CORSSetting::None;
            bool mutedErrors = false;
        };
        bool FetchScriptText(Window* window, core::StringView url, core::String& text,
                             core::String* contentType = nullptr, core::StringView integrity = core::StringView(),
                             const CORSSetting* moduleCORS = nullptr, ClassicScriptFetch* classic = nullptr);
        // Whether a classic script's http(s) response may run in the window (a document, or a
        // worker importing it): not one of a picture, audio, video or CSV type, nor one that says
        // "nosniff" without a JavaScript MIME type, and with a CORS setting one that passes the
        // CORS check; a refusal is logged. Its errors are muted when it is neither same-origin with
        // the window (at the request and at the end of its redirects) nor CORS-approved.
        bool ClassicScriptResponseAllowed(Window* window, core::StringView url, const ResourceResponse& response,
                                          CORSSetting cors, bool& mutedErrors);
        // The request of a classic script for the element's URL: in CORS mode from the page's
        // origin when the element has a crossorigin attribute.
        ResourceRequest ClassicScriptRequest(Window* window, dom::Element* element, core::StringView url);
        // Whether the body matches the integrity metadata; a mismatch is logged as the URL's failure.
        bool ScriptIntegrityMatches(core::StringView integrity, core::StringView url, const core::Array<uint8_t>& body);
        // Whether a MIME type essence (lower case) is one of the JavaScript MIME types.
        static bool IsJavaScriptMimeEssence(core::StringView essence) noexcept;

    private:
        // The "load" and "error" events of script elements.
        void FireScriptElementEvent(dom::Element* element, core::StringView type);
        // Whether an exception's description is the runtime's failure to load a module of a graph.
        static bool IsModuleLoadFailure(core::StringView description) noexcept;
        // Moves the next batch of queued script wrappers into out, false when none is queued: the
        // not-started scripts given children first (their children-changed steps come within the
        // insertion), then the scripts inserted (prepared after it).
        bool TakeQueuedScripts(core::Array<javascript::Value>& out);
        core::Array<javascript::Value> m_insertedScripts;
        // Not-started scripts that were given children: prepared before the inserted scripts of
        // the same mutation.
        core::Array<javascript::Value> m_childrenChangedScripts;
        core::Ptr<javascript::ModuleLoader> m_moduleLoader;
        bool m_preparingScripts = false;

    public:
        // ---- end of scripts

        // ---- nodes and wrappers
        // The wrapper of the node (a new counted reference), made on first use in the realm of the
        // window whose page shows the node's document, else of the current realm's window, else of
        // the main page's window; undefined for a null node or when there is no window. A failure
        // while making it propagates.
        javascript::Value GetWrapper(dom::Node* node);
        // The wrapper the node links when this engine made it (no count added), else null: GetWrapper's
        // common path for callers that must not make one. The link holds the engine's count of the
        // wrapper; only wrappers of nodes another engine links wait in the wrapper map.
        javascript::Cell* LinkedWrapper(const dom::Node* node) const noexcept
        {
            return node->wrapperOwner != 0 && node->wrapperOwner == m_wrapperOwnerNumber
                       ? static_cast<javascript::Cell*>(node->wrapper)
                       : nullptr;
        }
        // The node's wrapper, linked or in the map (no count added), else null.
        javascript::Cell* WrapperCellOf(const dom::Node* node) const noexcept;
        // The window whose realm a new wrapper of the node is made in (null when none is left): that
        // of the node's document, else the current one, else the main page's.
        Window* WrapperWindowOf(const dom::Node* node) const;
        // GetWrapper, then AdoptWrapper: a node a binding just created knows its document, and a new
        // wrapper of it is of that document's realm (of its window, or the one a left document kept).
        javascript::Value WrapNewNode(dom::Node* node, dom::Document* document);
        // A parentless wrapped node records the document (its wrapper) that owns its tree.
        void AdoptWrapper(dom::Node* node, dom::Document* document);
        // The document script sees as the node's: the tree's document, else the owner recorded on
        // the root's wrapper, else a template's contents owner, else the window's document.
        dom::Document* DocumentOfNode(dom::Node* node, Window* window);
        // The window a node's requests and their events go out for: the window showing the node's
        // document (DocumentOfNode without a window). A document no window shows (one its frame or
        // window left, a template's contents, one made by script) gives none, and its nodes start
        // no request; a node whose document is not known gives the fallback.
        Window* ClientWindowOfNode(dom::Node* node, Window* fallback);
        // Whether the node, its descendants, shadow roots or template contents have a wrapper.
        bool IsWrappedAnywhere(const dom::Node* node) const;
        // Cuts and drops the wrappers of the subtree (shadow roots, template contents and a
        // document's template contents owner included).
        void ForgetWrappers(dom::Node* node);
        // A document its window no longer shows: the observers, reactions and listeners of its
        // nodes go, so that nothing of it runs again, but their wrappers stay, and script that
        // holds the document or a node of it still reads and changes them while it lives. When
        // script holds any of it, the document's wrapper keeps the window's interface prototypes
        // for the wrappers its nodes get later, once the window is gone.
        void ReleaseLeftDocument(Window& window, dom::Document* document);
        // The prototype of the interface slot kept by a document its window left; null for any
        // other node.
        javascript::Object* LeftDocumentPrototype(const dom::Node* document, uint32_t slot) const noexcept;
        // The prototype of the node's interface among the window's interface slots (null when the
        // slot is empty).
        javascript::Object* WrapperPrototypeFor(Window& window, const dom::Node* node) const;
        // Takes a detached node (empty: nothing); HoldNodeIfNeeded keeps it only when something in
        // it is wrapped and destroys it otherwise.
        void HoldNode(core::Ptr<dom::Node> node);
        void HoldNodeIfNeeded(core::Ptr<dom::Node> node);
        // Hands a node to a caller about to insert it: out of its parent (RemoveNode) or out of the
        // held nodes; empty for a parentless node that is not held.
        core::Ptr<dom::Node> DetachNode(dom::Node* node);
        // Whether a prototype on the object's chain is some window's DOMException prototype.
        bool IsDOMException(javascript::Object* object) const;
        // Destroys the held trees script can no longer reach: those whose every wrapper is held by
        // the engine alone, then those whose wrappers only cycles of script objects hold (an
        // expando pointing back at its element) that no root reaches. Runs between tasks, never
        // while a binding holds a node. Returns how many trees went.
        uint64_t CollectUnreachableHeldNodes();
        uint64_t HeldNodeCount() const noexcept { return m_heldNodes.Count(); }
        uint64_t WrapperCount() const noexcept { return m_wrappers.Count() + m_linkedWrappers; }
        // Counts the wrappers cut from their nodes: what was read through wrappers stays true while
        // it is unchanged.
        uint64_t WrapperCuts() const noexcept { return m_wrapperCuts; }
        // Whether the engine holds a wrapper of the node (which must be alive).
        bool HasWrapperEntry(const dom::Node* node) const noexcept { return WrapperCellOf(node) != nullptr; }
        // The destructor of a wrapped node, whoever destroys it: the wrapper loses its node, and the
        // node's link (or, for a node another engine links, the map) its count of the wrapper.
        void WrappedNodeDestroyed(dom::Node* node) noexcept;
        // The destructor of a node this engine keeps in its map while another links it (or linked
        // it): the entry goes and its wrapper loses its node; nothing when there is none.
        void MappedNodeDestroyed(dom::Node* node) noexcept;
        // The mutation steps of script: take a node out of its parent (ownership to the caller),
        // insert a parentless node before the child (null: last). InsertBefore raises
        // core::ElementDoesNotExist "Not a child of this node" when the child is another's.
        core::Ptr<dom::Node> RemoveNode(dom::Node* node);
        // Removes every child of the parent as RemoveNode would one after the other in tree order
        // (iterators, ranges, slots, reactions and removal steps see what those removals show
        // them), in time linear in the children; each node is then held if wrapped, else
        // destroyed. Callers hold a MutationScope of the parent: the nodes make one record, in
        // tree order.
        void RemoveAllChildren(dom::Node* parent);
        // Removes count consecutive siblings from first on as RemoveNode would one after the other
        // in tree order (records, iterators, ranges, slots, reactions and removal steps see what
        // those removals show them), with one shift of the parent's children; each node is then
        // held if wrapped, else destroyed. count must not run past the parent's last child.
        void RemoveChildRun(dom::Node* first, uint64_t count);
        // As RemoveChildRun, the nodes given to the caller in tree order.
        core::Array<core::Ptr<dom::Node>> TakeOutChildRun(dom::Node* first, uint64_t count);
        dom::Node* InsertBefore(dom::Node* parent, core::Ptr<dom::Node> node, dom::Node* child);
        // Inserts parentless nodes, in order, before the child (null: last) in one step, then runs
        // each node's insertion steps as InsertBefore does, the frames' loads last (script they run
        // sees every node in place). Callers hold a MutationScope of the parent: the nodes make one
        // record. Raises as InsertBefore does, before anything changes.
        void InsertNodes(dom::Node* parent, core::Array<core::Ptr<dom::Node>> nodes, dom::Node* child);
        // The page showing the node's document waits for a rendering update.
        void MarkWindowDirty(dom::Node* node);

        // ---- static node lists: members held by pins rather than wrappers
        // Holds each node once for a static list: while held it is kept when it leaves its tree, as
        // a wrapped node is. False, with nothing held, when another engine pins one or this one has
        // no owner number (the list then keeps wrappers). UnpinNodes gives one hold of each back.
        bool PinNodes(dom::Node* const* nodes, uint64_t count);
        void UnpinNodes(dom::Node* const* nodes, uint64_t count) noexcept;
        // The destructor of a pinned node (its document torn down): the lists drop it when next read.
        void PinnedNodeDestroyed(dom::Node* node) noexcept;
        // The pinned nodes destroyed so far, counted from the engine's start; a list reads those
        // destroyed after it was made. Only indices from a linked list's last reading are kept.
        uint64_t PinnedNodeDeaths() const noexcept { return m_pinDeathsBase + m_pinDeaths.Count(); }
        const dom::Node* PinnedNodeDeath(uint64_t index) const noexcept { return m_pinDeaths[index - m_pinDeathsBase]; }
        void LinkPinnedList(PinnedNodeList* list) noexcept;
        void UnlinkPinnedList(PinnedNodeList* list) noexcept;

        // ---- media elements (MediaElementLoad.cpp)
        // The audio and video elements that have a player, ticked once per frame in this order.
        core::Array<javascript::CellRef> mediaElements;
        // Removes the wrapper from the ticked elements, keeping the order of the rest.
        void RemoveMediaWrapper(MediaWrapper* wrapper) noexcept;
        // The per-frame media update: audio contexts pumped, every listed element ticked (frames of
        // those that drew appended when a list is given); 0 nothing changed, 1 new pictures, 2 the
        // rendering update did something or an element's box must change.
        uint8_t TickMedia(core::Array<core::RCPtr<media::VideoFrame>>* frames);
        // Whether a listed element may change without the page asking: it plays (not paused, not
        // ended), seeks, loads, or has not yet all the data its position needs. A paused or ended
        // element that has settled needs no ticks.
        bool PlaysMedia() const;
        // The window goes: its listed elements stop (generation moved on, player gone, states 0,
        // paused, pending play() promises dropped unsettled).
        void StopMediaOfWindow(Window& window) noexcept;
        // ---- end of media elements

        // ---- collections and attributes
        // The prototype of the interface slot in the window showing the node's document, else in
        // the current realm's window; null when there is neither.
        javascript::Object* InterfacePrototypeForNode(dom::Node* node, uint32_t slot) const;
        // The first child frame page of the window named exactly so (its own name when set, else
        // its frame element's "name"); null for the empty name or none.
        Page* ChildFrameByName(const Window& window, core::StringView name) const;
        // The option list of a select on behalf of script: add an option or optgroup (before a
        // node or an option index), remove the option at an index, set the number of options
        // (at most 100000 new ones at once), set the option at an index (null removes). Errors
        // are script exceptions thrown before anything changes.
        void AddOption(javascript::Runtime* runtime, dom::Element* select, const javascript::Value& element,
                       const javascript::Value& before);
        void RemoveOptionAt(dom::Element* select, int32_t index);
        void SetOptionCount(dom::Element* select, uint32_t count);
        void SetOptionAt(javascript::Runtime* runtime, dom::Element* select, uint32_t index,
                         const javascript::PropertyDescriptor& descriptor);
        // ---- end of collections and attributes
        // ---- window proxy
        // The page's WindowProxy, made on first ask and kept until the page goes; null for no page
        // or before the runtime exists.
        javascript::Value GetWindowProxy(Page* page);
        // The page's proxy is discarded and forgotten (the page went).
        void DiscardWindowProxyOf(Page* page) noexcept;
        // Every proxy is discarded and forgotten (before the runtime goes).
        void DiscardWindowProxies() noexcept;
        // ---- end of window proxy

        // ---- CSS object model
        // The one wrapper of a native sheet, rule, rule list, media text or declaration block, by
        // (address, kind); undefined when none is registered. Adding a present key raises
        // core::ElementAlreadyExists. The table is emptied when the runtime goes; an entry is
        // forgotten earlier only for a native that no other native can lead a script back to.
        javascript::Value FindCSSOMWrapper(const void* native, uint8_t kind) const;
        void AddCSSOMWrapper(const void* native, uint8_t kind, const javascript::Value& wrapper);
        void ForgetCSSOMWrapper(const void* native, uint8_t kind) noexcept;
        // User-space addresses take 48 bits: the kind goes above them.
        static uint64_t CSSOMWrapperKey(const void* native, uint8_t kind) noexcept
        {
            return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(native)) ^ (uint64_t(kind) << 56);
        }
        // ---- end of CSS object model

        // ---- window global
        // Whether the record still stands for a live page window: not a worker's, its page's first
        // record, and every frame of its chain still in its parent's current document.
        bool IsLiveWindow(const Window& window) const;
        // ---- end of window global


        // ---- document writing
        // document.open, write and close. OpenDocument empties the document and opens it for
        // writing (nothing at all while the document's window runs a script); WriteToDocument
        // feeds the text to the document's own tree builder where the input stands, never parsing
        // it again, and runs each script when its end tag is parsed (what such a script writes
        // goes just after it); CloseDocument ends the input, parses what is left and completes
        // the document's loading ("DOMContentLoaded", readiness complete, "load"), stopping
        // quietly below 4 nested closes. A document open for writing that is destroyed or whose
        // window forgets it stops being open. Script errors are reported, never thrown.
        void OpenDocument(dom::Document* document);
        void WriteToDocument(dom::Document* document, core::StringView text);
        void CloseDocument(dom::Document* document);
        bool IsOpenForWriting(const dom::Document* document) const noexcept;
        // document.write from a script the document's own parse ran (the document is not open for
        // writing): the text is parsed as a fragment in the script's parent and goes in after the
        // script and what it wrote before; the scripts in it run at once. Without a parent, or
        // nested inside 20 such writes, nothing is written and a warning logged.
        void WriteAfterScript(Window& window, dom::Element* script, core::StringView text);
        // The page window showing the document, or null.
        Window* WindowOfDocument(const dom::Document* document) const noexcept;

    private:
        struct WrittenDocument;
        WrittenDocument* FindWrittenDocument(const dom::Document* document) const noexcept;
        void RunWrittenScripts(dom::Document* document);
        void DropWrittenDocument(const dom::Document* document) noexcept;
        // Releases the written documents, the write anchor, the queued toggles, the blob URLs (they
        // hold script values) and the jobs parsed ahead; before the runtime goes.
        void ReleasePageScriptState() noexcept;
        // WriteAfterScript for a script in the head: the text parsed as the parser goes on after
        // the script there, what the head takes inserted before the node given, the rest at the
        // start of the body after what head scripts wrote there before. The last node inserted.
        dom::Node* WriteFromHead(Window& window, dom::Element* head, dom::Node* before, core::StringView text);
        core::Array<WrittenDocument*> m_writtenDocuments;
        int32_t m_closeDepth = 0;
        int32_t m_writeAfterScriptDepth = 0;
        // Where the writes of a parse-time script go: after its element, then after what it wrote.
        uint64_t m_writeAnchorWindow = 0;
        javascript::Value m_writeAnchorScript;
        javascript::Value m_writeAnchorLast;
        // The last node head scripts of the window wrote into its body.
        uint64_t m_headWriteWindow = 0;
        javascript::Value m_headWriteBodyLast;

    public:
        // ---- parser-blocking written scripts
        // An external classic script (neither async nor deferred) that document.write writes holds
        // back the rest of the written markup: it runs once the outermost running script is done,
        // then what was written after it goes in and its scripts run, in the order written. What a
        // script writes while markup is held back goes in with the held markup, just after what
        // was held before that script started. A window that goes drops its held markup.
        struct HeldWrites;
        // Inserts the written fragment's nodes before the reference in the parent, preparing the
        // scripts among them as they go in; stops at a parser-blocking script and holds the rest.
        // Returns the last node inserted (null when none).
        dom::Node* InsertWrittenNodes(Window& window, dom::Node* parent, dom::Node& fragment,
                                      dom::Node* reference);
        // Whether a parser-blocking written script of the window waits to run.
        bool HasBlockingWrittenScript(const Window& window) const noexcept;
        // The number of written nodes the window holds back.
        uint64_t HeldWrittenNodeCount(const Window& window) const noexcept;
        // Adds a write to the window's held markup at the running script's place in it.
        void HoldWrittenText(Window& window, core::StringView text);
        // Runs the window's waiting parser-blocking scripts and the markup held behind them, when
        // no script runs.
        void RunBlockingWrittenScripts(Window* window);

    private:
        HeldWrites* FindHeldWrites(uint64_t windowId) const noexcept;
        void DropHeldWrites(uint64_t windowId) noexcept;
        void PrepareWrittenScripts(Window& window);
        core::Array<HeldWrites*> m_heldWrites;
        // Classic scripts running now, and the number of held nodes after the running one's writes.
        int32_t m_classicNesting = 0;
        uint64_t m_heldTail = 0;
        bool m_runningHeldWrites = false;

    public:
        // The parser-inserted script whose load or error listeners run now in the window (their
        // writes go after it), or null.
        dom::Element* EventInsertionScript(const Window& window) const noexcept;

    private:
        void FireParserScriptEvent(Window* window, dom::Element* element, core::StringView type, bool parserRun);
        bool m_parserScriptRun = false;
        javascript::Value m_eventInsertionScript;
        uint64_t m_eventInsertionWindow = 0;

    public:
        // ---- end of parser-blocking written scripts

        // ---- scripts inserted by script
        // An external classic script that script inserts is fetched at once, in the background,
        // from the URL it had then; it runs in a task of its own once it has arrived: scripts
        // marked in order (no "async", and not running without order) in the order they were
        // inserted, the others as soon as each arrives, one per task. The window's load event
        // waits until every such script of the window has run.
        void StartScriptFetch(Window* window, dom::Element* element, core::StringView url);
        // Fetches the script blocking from the URL it was inserted with and runs it.
        void RunScriptFetchedNow(Window* window, dom::Element* element, core::StringView url);
        // Runs the first runnable arrived script of the window, then queues a look for the next.
        void RunArrivedScript(uint64_t windowId);
        // Whether scripts inserted by script are still to arrive or run in the window.
        bool HasPendingScripts(uint64_t windowId) const noexcept;

    private:
        void ScriptFetchArrived(uint64_t id, bool ok, ResourceResponse* response);
        void ParserScriptArrived(uint64_t windowId, uint64_t generation, uint64_t index, bool ok,
                                 ResourceResponse* response);
        void ParserScriptReady(uint64_t windowId, uint64_t generation, uint64_t index);
        void QueueArrivedScriptRun(uint64_t windowId);
        // The load steps after the held tasks: "complete", "load" and the frame element's "load".
        void FinishLoad(Page& frame, Window* window);
        void DropPendingScripts(uint64_t windowId) noexcept;
        // An arrived record as RunScriptElement reads it: the fetch's success, its URL, and its
        // text moved out (or the job that parsed it, taken and waited for).
        static bool ArrivedScriptOk(const PendingScript& arrived) noexcept;
        static core::StringView ArrivedScriptURL(const PendingScript& arrived) noexcept;
        static bool ArrivedScriptMuted(const PendingScript& arrived) noexcept;
        ScriptAheadJob* TakeArrivedScriptText(PendingScript& arrived, core::String& text);
        core::Array<PendingScript*> m_pendingScripts;
        uint64_t m_nextPendingScriptId = 1;
        // Windows (by id) whose load event waits for their inserted scripts.
        core::Array<uint64_t> m_loadWaitingWindows;

    public:
        // ---- end of scripts inserted by script

        // ---- module graphs
        // A module script's graph is walked ahead, in the background: every module it needs is
        // fetched through StartFetch (data: and blob: modules are read at once), compiled as it
        // arrives and its imports followed, and kept in the engine's module store. Once nothing of
        // the graph is in flight its completion runs, in a later task, never inside the call that
        // started the walk. The runtime then links and evaluates the graph, taking each module
        // from the store; one it finds nowhere is loaded blocking. Every module fetch is a CORS
        // fetch from the window's origin (file: and data: modules excepted): a cross-origin module
        // whose response does not pass the CORS check is stored as failed.
        struct ModuleGraph : core::detail::CountedRecord
        {
            uint64_t windowId = 0;
            // Each (type, URL) once, as "T URL".
            core::HashSet<core::String> needed;
            int32_t pending = 0;
            core::Function<void()> completion;
            CORSSetting cors = CORSSetting::Anonymous;
            core::String topURL;
            core::String topIntegrity;
            bool hasTopIntegrity = false;
            // Modules to walk, in the order they were asked for: the walk is a loop, not a recursion,
            // so that a long chain of imports cannot exhaust the stack.
            core::Array<core::String> work;
            core::Array<uint8_t> workTypes;
            uint64_t workNext = 0;
            bool walking = false;
        };
        // A new graph of the window; its fetches use the CORS setting (None counts as anonymous),
        // and the module of topURL must match the integrity metadata when some is given.
        core::RCPtr<ModuleGraph> NewModuleGraph(Window* window, core::Function<void()> completion,
                                                CORSSetting cors = CORSSetting::Anonymous,
                                                core::StringView topURL = core::StringView(),
                                                core::StringView topIntegrity = core::StringView());
        // Adds a module (0 script, 1 JSON, 2 text) and, for a script module, what it imports.
        void NeedModule(ModuleGraph* graph, core::StringView url, uint8_t type);
        // Whether fetches of the graph are still in flight.
        static bool IsModuleGraphPending(const ModuleGraph& graph) noexcept;
        // Runs (inTask) or queues the graph's completion, once.
        void FinishModuleGraph(ModuleGraph* graph, bool inTask);
        // Starts a graph from module source at hand; the completion runs in a later task.
        void LoadInlineModule(Window* window, core::StringView name, core::StringView source,
                              core::Function<void()> completion);
        // A module script element inserted by script: a pending script record (in order unless
        // "async") whose graph's completion marks it arrived; it then runs as arrived scripts do.
        void StartLateModuleFetch(Window* window, dom::Element* element, int32_t inlineNumber);
        // What the walk stored for the URL, taken out of the store: false when nothing is stored.
        bool TakeStoredModule(Window* window, core::StringView url, bool& ok, core::String& text,
                              core::String& contentType, core::RCPtr<javascript::CompiledScript>& compiled);
        // Whether a module's response may be used by the window: same-origin, or passing the CORS
        // check; a refusal is logged.
        bool ModuleResponseAllowed(Window* window, core::StringView url, const ResourceResponse& response,
                                   CORSSetting cors);
        // The page or worker window of that id; null once it is gone.
        Window* WindowById(uint64_t id) const noexcept { return FindWindowById(id); }

    private:
        struct ModuleFetch;
        struct StoredModule;
        void ModuleFetched(uint64_t windowId, const core::String& url, bool ok, ResourceResponse* response);
        void WalkModule(ModuleGraph* graph, core::StringView url, uint8_t type);
        void NeedImports(ModuleGraph* graph, const javascript::CompiledScript& module);
        core::RCPtr<javascript::CompiledScript> CompileModuleAhead(Window* window, core::StringView url,
                                                                   core::StringView source);
        // The module fetches and stored modules of a window whose document went.
        void DropModuleRecords(uint64_t windowId);
        // In-flight module fetches and stored modules, both keyed by window id and URL.
        core::HashMap<core::String, ModuleFetch*> m_moduleFetches;
        core::HashMap<core::String, StoredModule*> m_moduleStore;

    public:
        // ---- end of module graphs

        // ---- end of document writing

        // ---- scripts parsed ahead
        // Classic scripts are parsed on the page's parse pool while they wait: preloads the page
        // fetched (PreloadScript), and long inline scripts. A job is taken back only for exactly
        // the text and source name that would run; anything else is discarded and the text parsed
        // where it runs. A page without a pool gets no jobs (0). Jobs go with their page, and all
        // of them when the engine resets.
        static constexpr uint64_t InlineAheadMinimum = 8192;
        // Takes the job parsing ahead with the id out of the list and waits for its parse; null
        // when there is none.
        ScriptAheadJob* TakeAheadJobById(uint64_t id);
        uint64_t BeginScriptAhead(Page* page, core::StringView url, const core::Array<uint8_t>& body, bool preload);
        void BeginInlineAhead(Page* page, const dom::Element* element, core::StringView sourceName);
        void PreloadScript(Page& frame, core::StringView url, const core::Array<uint8_t>& body) override;
        uint64_t AheadJobCount() const noexcept { return m_aheadJobs.Count(); }

    private:
        // The preload job of the page for the URL, or the inline job of the element, removed
        // from the list; it is returned (parsed) only when its text and name are the ones given.
        ScriptAheadJob* TakePreloadJob(Page* page, core::StringView url, core::StringView text,
                                       core::StringView sourceName);
        ScriptAheadJob* TakeInlineJob(Page* page, const dom::Element* element, core::StringView text,
                                      core::StringView sourceName);
        // Runs a taken job's parse in the window as an outermost entry, then, unless told not to,
        // the microtask checkpoint; the job is destroyed.
        javascript::Completion& RunAheadJob(javascript::Completion& out, Window& window, ScriptAheadJob* job,
                                            bool checkpoint = true);
        void DestroyAheadJob(ScriptAheadJob* job) noexcept;
        // The text of a fetched script's job, without a byte order mark.
        static core::String AheadJobText(const ScriptAheadJob& job);
        // Waits for and destroys the jobs of the page (null: every job).
        void DiscardAheadJobs(const Page* page) noexcept;
        // Starts inline jobs for the long classic scripts among the elements, named as they will run.
        void BeginInlineJobsFor(Window& window, const core::Array<dom::Element*>& elements);
        core::Array<ScriptAheadJob*> m_aheadJobs;
        uint64_t m_nextAheadJobId = 1;

    public:
        // ---- end of scripts parsed ahead

        // ---- fetches of the engine
        // Fetches for script. StartFetch calls its callback exactly once, on the engine's thread:
        // a data: URL is answered from the URL in a later turn (no loader, no policy, no timing);
        // a URL the window may not load, or no loader, fails in a later turn; anything else goes
        // to the loader and is delivered at once when the loader answers within the start, else
        // by an urgent task of the window. StartStreamedFetch delivers headers, body pieces and the
        // end the same way; a cancelled fetch delivers nothing more. An http(s) fetch that names
        // an initiator type records a timing entry in its window before its callback runs.
        // Fetches of a window whose document goes are dropped without a call.
        void StartFetch(Window* window, const ResourceRequest& request,
                        core::Function<void(bool ok, ResourceResponse* response)> callback,
                        core::StringView initiatorType);
        uint64_t StartStreamedFetch(Window* window, const ResourceRequest& request, FetchStreamHandlers handlers,
                                    core::StringView initiatorType);
        // Cancels the streamed fetches of the window (null: of every window); no handler runs.
        void CancelStreamedFetches(const Window* window);
        // One streamed fetch by the id StartStreamedFetch gave: cancelling removes it (no handler
        // runs again) and cancels the loader's fetch; pausing asks the loader to stop reading its
        // body until it is resumed. Unknown ids are ignored.
        void CancelStreamedFetch(uint64_t id);
        void PauseStreamedFetch(uint64_t id, bool pause);
        // For a fetch whose handlers acknowledge: every body byte delivered to them so far is
        // taken in (see ResourceLoader::AcknowledgeFetch).
        void AcknowledgeStreamedFetch(uint64_t id);
        // Whether the window may fetch the URL, the one gate of every request script and the
        // page's elements start: none without a window or for a page window that is not fully
        // active (IsLiveWindow), silently; a page window by its page's rule ("file:" only for
        // "file:" documents); a worker refuses a "file:" URL unless it may read local files.
        // A refusal by the rule logs "Not allowed to load local resource: {0}" as an error.
        bool MayLoadURL(Window* window, ResourceRequest& request);
        // A blocking GET through the loader for the window: the body of a success with a status
        // below 400; false without a loader, when the window may not load the URL, or on failure.
        bool FetchSynchronously(Window* window, core::StringView url, core::Array<uint8_t>& bytes);
        // A timing entry for an http(s) URL (resolved against the window's page), with the body
        // size when given; nothing for other URLs.
        void AddResourceTiming(Window* window, core::StringView url, core::StringView initiatorType,
                               uint64_t startTime, bool ok, const ResourceResponse* response,
                               const uint64_t* bodyBytes = nullptr);
        // The page's own finished fetch, as an entry of the page's window (dropped without one).
        void ResourceTimingReady(Page& frame, const ResourceTiming& timing) override;
        uint64_t PendingFetchCount() const noexcept { return m_pendingFetches.Count(); }
        uint64_t StreamedFetchCount() const noexcept { return m_streamedFetches.Count(); }

    private:
        struct FetchLink;
        struct PendingFetch;
        struct StreamedFetch;
        FetchLink* CurrentFetchLink();
        void FinishBackgroundFetch(uint64_t id, bool ok, ResourceResponse* response);
        struct FetchDelivery;
        // Queues a whole fetch's answer for its callback as a settling task.
        void QueueDelivery(Window* window, const core::RCPtr<FetchDelivery>& delivery);
        void StreamedFetchHeaders(uint64_t id, bool ok, ResourceResponse* response);
        void StreamedFetchBody(uint64_t id, core::Array<uint8_t>& bytes);
        void StreamedFetchEnd(uint64_t id, bool ok);
        void DeliverStreamed(uint64_t id, core::Function<void()> delivery);
        // Ends the streamed fetch as a network error (its headers' failure, or its body's end).
        void FailStreamedFetch(uint64_t id);
        // Takes the streamed fetch's record out and cancels its loader's fetch; null for none.
        core::Ptr<StreamedFetch> TakeStreamedFetch(uint64_t id);
        Window* FindWindowById(uint64_t id) const noexcept;
        core::String OriginOfWindow(Window* window);
        // The window's timing entries, made empty on first need.
        // Drops the whole-body and streamed fetches and the timing entries of a window whose
        // document went (0: of every window).
        void DropWindowFetches(uint64_t windowId);
        void ReleaseFetches() noexcept;
        FetchLink* m_fetchLink = nullptr;
        core::HashMap<uint64_t, PendingFetch*> m_pendingFetches;
        core::HashMap<uint64_t, StreamedFetch*> m_streamedFetches;
        uint64_t m_nextFetchId = 1;
        int32_t m_fetchStartDepth = 0;

    public:
        // ---- end of fetches of the engine

        // ---- fetch
        // The CORS-preflight answers script fetches of this engine may reuse.
        PreflightCache preflightCache;
        // The body bytes of this engine's beacons still on their way: a new beacon is refused past
        // the keepalive quota (KeepaliveQuotaBytes).
        uint64_t keepaliveBytesInFlight = 0;
        // ---- end of fetch

        // ---- blob URLs
        // The URLs createObjectURL made, in the store this engine shares with the other engines of
        // its agent cluster (its page engine and that engine's parallel workers, on threads of their
        // own; BlobURLStore), each with its Blob's bytes and type (a Blob never changes), the engine
        // and window that made it, whose document's end revokes it, and the origin that window had
        // then. The maker keeps the Blob object itself. Only a document or worker of that origin
        // resolves it: one of the maker's engine, or of another engine when the origin is not
        // opaque (an opaque one resolves only its own documents' and workers' URLs, in its engine),
        // so that a page and its workers read each other's URLs. A fetch, an import, a worker's
        // script, a picture or a font from any other origin is refused as a network error, as if
        // the URL named nothing. A navigation to it (a frame's document) may come from any origin.
        // A held URL keeps reading for a script element whose load from it is running, even once
        // revoked. Lookups of "blob:" URLs ignore the fragment; held URLs compare whole texts.
        struct BlobURLEntry
        {
            // The Blob (or MediaSource) object; undefined for a URL another engine made, whose
            // object lives on that engine's thread.
            javascript::Value blob;
            uint64_t ownerWindowId = 0;
            core::String origin;
            BlobData parts;
            core::String type;
            // Made by another engine of the cluster: a Blob's bytes, without its object.
            bool elsewhere = false;
        };
        void RegisterBlobURL(core::StringView url, const javascript::Value& blob, const Window* owner,
                             const BlobData& parts, core::StringView type);
        // Revokes the URL for every engine of the cluster; false when nothing was registered under it.
        bool RevokeBlobURL(core::StringView url);
        // The entry the client may resolve the URL to; nothing for an unknown URL, for one of another
        // origin than the client's, and without a client.
        core::Optional<BlobURLEntry> LookUpBlobURL(core::StringView url, const Window* client) const;
        // Keeps the entry the URL names now (nothing for an unknown URL); Release drops one hold.
        void HoldBlobURL(core::StringView url);
        void ReleaseHeldBlobURL(core::StringView url);
        // The URLs this engine made and holds the objects of.
        uint64_t BlobURLCount() const noexcept { return m_blobURLs.Count(); }
        // The store of the engine's agent cluster.
        BlobURLStore* BlobURLs() const noexcept { return m_blobStore.Get(); }
        // Bytes and type of the Blob the URL names, for the client as LookUpBlobURL says; false
        // for anything else and when its bytes can no longer be read. Never raises but for
        // allocation.
        bool ReadBlobURLFor(const Window* client, core::StringView url, core::Array<uint8_t>& bytes,
                            core::String& type);
        // The parts and type of the Blob the URL names for the client, without reading its bytes;
        // false where ReadBlobURLFor fails before it reads.
        bool FindBlobPartsFor(const Window* client, core::StringView url, BlobData& parts, core::String& type);
        // The same for the page's frame (a subresource of its document), or with none for a
        // navigation to the URL, which reads it whatever the navigating document's origin.
        bool ReadBlobURL(Page* frame, core::StringView url, core::Array<uint8_t>& bytes, core::String& type) override;
        core::Optional<uint8_t> BlobURLCreatorSpace(core::StringView url) override;
        // The Blob as a 200 response with its type, for the client (false, and an empty response,
        // for anything else).
        bool ReadBlobResponse(const Window* client, core::StringView url, ResourceResponse& response);
        // Local files: a page window whose document is a "file:" one (an "about:blank" or
        // "about:srcdoc" document judged by the nearest ancestor page showing neither); a worker
        // whose script is a "file:" one, or a "blob:" one of an owner that may.
        bool MayReadLocalFiles(const Window& window) const;

    private:
        struct HeldBlobURL
        {
            core::String url;
            BlobURLEntry entry;
        };
        // An origin as the blob URL store compares them: its serialised text and, for an opaque
        // one ("null"), what tells it from every other (the page whose document's origin it is,
        // the worker of a "data:" script); null when nothing does, which matches nothing.
        struct BlobOrigin
        {
            core::String text;
            const void* opaque = nullptr;
        };
        BlobOrigin BlobOriginOfPage(Page* page) const;
        BlobOrigin BlobOriginOf(const Window& window) const;
        // Whether a client of that origin may read the entry.
        bool MayResolveBlobURL(const BlobURLEntry& entry, const BlobOrigin& client) const;
        // The entry under the URL in the cluster's store, or else among the held ones when asked,
        // for a reader of that origin (any, without one).
        core::Optional<BlobURLEntry> FindBlobURL(core::StringView url, const BlobOrigin* reader, bool orHeld) const;
        bool ReadBlobEntry(const core::Optional<BlobURLEntry>& entry, core::Array<uint8_t>& bytes,
                           core::String& type) const;
        // Another engine revoked a URL this one made: its object goes.
        void DropRevokedBlobURL(core::StringView key);
        // The drops of a window whose document went: its blob URLs and its queued toggles.
        void ForgetWindowRecords(uint64_t windowId);
        // This engine's objects of the URLs it made, by URL without fragment.
        core::HashMap<core::String, BlobURLEntry> m_blobURLs;
        core::Array<HeldBlobURL> m_heldBlobURLs;
        core::RCPtr<BlobURLStore> m_blobStore;
        // The id the records of this engine carry in the store.
        uint64_t m_blobMaker = 0;

    public:
        // ---- end of blob URLs

        // ---- toggles
        // The "toggle" of a popover or a dialog, as a task of the page's window: one already
        // queued for the same element and kind takes the new state (and source) instead of a
        // second task. Nothing without a window or a wrapper.
        void QueueToggle(Page& frame, dom::Element* element, bool isPopover, bool open, dom::Element* source) override;
        void QueueToggleWithin(Page& frame, dom::Element* element, bool isPopover, bool open, dom::Element* source);
        uint64_t PendingToggleCount() const noexcept { return m_pendingToggles.Count(); }
        // "beforetoggle" as a ToggleEvent (cancelable only when opening) and "command" as a
        // CommandEvent, each with its source's wrapper; true unless a listener cancelled it (and
        // without a window or a wrapper).
        bool FireBeforeToggle(Page& frame, dom::Element* element, bool opening, dom::Element* source) override;
        bool DispatchCommand(Page& frame, dom::Element* target, dom::Element* source, core::StringView command) override;
        // Their work, inside the catch of what the limit refuses: the host fires them outside every
        // task, so a refusal is said on the console and the event counts as not canceled.
        bool FireBeforeToggleWithin(Page& frame, dom::Element* element, bool opening, dom::Element* source);
        bool DispatchCommandWithin(Page& frame, dom::Element* target, dom::Element* source, core::StringView command);
        // The page's own attribute changes (a details summary clicked, a dialog opened) go as script's
        // do, with their records and hooks, once the engine has its runtime.
        void SetAttribute(Page& frame, dom::Element* element, core::StringView name, core::StringView value) override;
        void RemoveAttribute(Page& frame, dom::Element* element, core::StringView name) override;

    private:
        struct PendingToggle
        {
            uint64_t id = 0;
            uint64_t windowId = 0;
            javascript::Value element;
            javascript::Value source;
            bool isPopover = false;
            bool oldOpen = false;
            bool newOpen = false;
        };
        void FireToggle(uint64_t id);
        // The toggles of a window whose document went.
        void DropToggles(uint64_t windowId) noexcept;
        core::Array<PendingToggle> m_pendingToggles;
        uint64_t m_nextToggleId = 1;

    public:
        // ---- end of toggles

        // ---- traversal
        // The node iterators of the engine's windows, in no order: each adds itself when made and
        // takes itself out when it goes; removals move their nodes first (NodeIteratorsPreRemove).
        core::Array<NodeIterator*>& NodeIterators() noexcept { return m_nodeIterators; }

    private:
        core::Array<NodeIterator*> m_nodeIterators;

    public:
        // ---- end of traversal

        // ---- events
        // One listener of the engine's registry. Event-handler listeners carry their handler name's
        // constant as marker and are invisible to addEventListener and removeEventListener.
        struct Listener
        {
            uint32_t id = 0;
            javascript::CellRef target;
            javascript::Value type;
            javascript::Value callback;
            javascript::CellRef realm;
            bool capture = false;
            bool once = false;
            bool passive = false;
            const char* handlerMarker = nullptr;
            core::String handlerSource;
            bool handlerPending = false;
        };
        // The listener registry: every listener of every window, keyed by target object.
        // AddEventListener adds nothing when an equal non-handler listener exists; removals of absent
        // listeners are silent. Ids are never reused.
        void AddEventListener(javascript::Object* target, core::StringView type, const javascript::Value& callback,
                              bool capture, bool once, bool passive);
        void RemoveEventListener(javascript::Object* target, core::StringView type, const javascript::Value& callback,
                                 bool capture);
        Listener* InsertListener(core::Ptr<Listener> record);
        void RemoveListener(uint32_t id);
        void RemoveListenersWhere(const core::Function<bool(javascript::Object*)>& predicate);
        // Every listener of each target; OutOfMemory leaves the maps consistent, some removed.
        void RemoveListenersOf(const core::Array<javascript::Object*>& targets);
        Listener* FindListener(uint32_t id) const noexcept;
        bool HasListenerForType(core::StringView type) const noexcept;
        bool HasEventListeners(javascript::Object* target) const noexcept;
        uint64_t ListenerCount() const noexcept { return m_listenerOwners.Count(); }
        bool DefaultPassive(javascript::Object* target, core::StringView type);
        // The event wrapper of the kind (0 to 32) for the window, initialized, with the type and
        // flags; OutOfMemory only.
        javascript::Value MakeEventObject(Window& window, uint8_t kind, core::StringView type, bool bubbles,
                                          bool cancelable);
        // Runs the capture and bubble passes of the event at the target; false when it was
        // canceled. Listener exceptions are reported, never propagated (a deadline stop is).
        bool DispatchEvent(javascript::Object* target, javascript::Object* event);
        // As DispatchEvent, with a click's activation behaviour around it (script's dispatchEvent).
        bool DispatchWithActivation(javascript::Object* target, javascript::Object* event);
        // The window a script object belongs to (a function's realm, else its prototype chain's end).
        Window* WindowOfObject(javascript::Object* object) const noexcept;
        // A trusted "error" ErrorEvent at the window's global; false when a handler canceled it.
        bool FireErrorEvent(Window& window, const javascript::Value& exception, core::StringView message,
                            const ErrorLocation& location);
        // A trusted "unhandledrejection" PromiseRejectionEvent at the window's global; false when
        // canceled.
        bool FireRejectionEvent(Window& window, const javascript::Value& reason, javascript::Object* promise);
        // An event the engine fires itself at a node's wrapper: of the kind, trusted unless told
        // otherwise, with the window's global as its view for UI kinds, dispatched with the click
        // activation steps when asked. True when not canceled (and for a node with no wrapper).
        struct NodeEventOptions
        {
            uint8_t kind = 0;
            bool bubbles = false;
            bool cancelable = false;
            bool composed = false;
            bool trusted = true;
            bool activation = false;
            // Fills the interface's own fields of the new event before it is dispatched.
            core::Function<void(javascript::Object*)> fill;
        };
        bool FireNodeEvent(Window& window, dom::Node* target, core::StringView type, const NodeEventOptions& options);

        // ---- input events and event handlers
        // The page's input as DOM events: each makes its trusted event for the page's window and
        // dispatches it at the node's wrapper; without a window or a wrapper nothing is dispatched
        // and the answer is "not canceled". Key, input and pointer events run the rendering update
        // after their dispatch.
        bool DispatchPointerEvent(Page& frame, dom::Node* target, const MouseEventData& data) override;
        bool DispatchPointerEventWithResult(Page& frame, dom::Node* target, const MouseEventData& data, float deltaX,
                                            float deltaY) override;
        bool HasEventListeners(Page& frame, core::StringView type) override;
        bool DispatchPlainEvent(Page& frame, dom::Node* target, core::StringView type, bool bubbles,
                                bool cancelable) override;
        bool DispatchInputEvent(Page& frame, dom::Node* target, core::StringView type, core::StringView inputType,
                                core::StringView data) override;
        bool DispatchKeyEvent(Page& frame, dom::Node* target, const KeyInput& input) override;
        void DispatchFocusEvent(Page& frame, dom::Element* old, dom::Element* now) override;
        void DispatchWindowFocusEvent(Page& frame, bool gained) override;
        bool DispatchSubmit(Page& frame, dom::Element* form, dom::Element* submitter) override;
        void DispatchFormData(Page& frame, dom::Element* form, FormData& list) override;
        // A MouseEvent, PointerEvent or (with wheel deltas) WheelEvent from the record.
        bool DispatchPointerRecord(Page& frame, dom::Node* target, const MouseEventData& data, const float* wheel);
        // A FocusEvent at the node for the window of its document, with the related node's wrapper.
        void FireFocusEvent(dom::Node* node, core::StringView type, bool bubbles, dom::Node* related);
        // The legacy keyCode of a key value: letters as upper case, digits, space and the US
        // punctuation keys, the named keys of the table; 0 for any other.
        static uint32_t LegacyKeyCode(core::StringView key) noexcept;

        // Event handlers, kept as marked listener records keyed by the handler name's constant.
        // The handler's value, or null.
        javascript::Value GetEventHandler(javascript::Object* target, const char* name);
        // An object becomes the handler (keeping its place among the target's listeners); any other
        // value removes it.
        void SetEventHandler(javascript::Object* target, const char* name, const javascript::Value& value);
        // The element's content attribute changed (text) or went (null).
        void HandlerAttributeChanged(dom::Element* element, core::StringView name, const core::String* text);
        // Stores a value, or with text an uncompiled handler, making the record when there is none.
        void SetHandlerValue(javascript::Object* target, const char* name, const javascript::Value& value,
                             const core::String* text);
        void RemoveEventHandler(javascript::Object* target, const char* name);
        // The handler's function, compiling pending text first; null when the text did not
        // compile (the error is reported once) or the element has no window.
        javascript::Value GetEventHandlerValue(uint32_t id);
        // The window's global for window-reflecting handlers of body and frameset, else the target.
        javascript::Object* ResolveHandlerTarget(javascript::Object* target, const char* name);
        Window* WindowOfBodyElement(dom::Element* element, javascript::Object* wrapper);
        // Makes the wrapper (and so the handlers) of the window document's body element.
        void EnsureBodyWrapper(Window& window);
        // The "on" property of targets that keep handlers as ordinary properties; undefined for others.
        javascript::Value GetPropertyHandler(javascript::Object* target, javascript::PrimitiveString* type);
        // The page window whose global object (or WindowProxy) the object is, or null.
        Window* PageWindowOfGlobal(const javascript::Object* object) const noexcept;

    private:
        // The element's handler attributes, installed when its wrapper is made.
        void InstallHandlerAttributes(dom::Node* node, javascript::Object* wrapper);
        Listener* FindHandlerRecord(javascript::Object* target, const char* name) const noexcept;

    public:
        // ---- end of input events and event handlers

    private:
        // inShadow: the target was in a shadow tree when the event's path was made.
        void InvokeListeners(javascript::Object* target, javascript::Object* event, javascript::PrimitiveString* type,
                             uint8_t phase, bool capture, bool inShadow);
        void DropListenerRecord(Listener& record) noexcept;
        core::HashMap<javascript::Object*, core::Array<core::Ptr<Listener>>> m_listenersByTarget;
        core::HashMap<uint32_t, javascript::Object*> m_listenerOwners;
        core::HashMap<javascript::PrimitiveString*, int32_t> m_listenerTypeCounts;
        uint32_t m_nextListenerId = 1;

    public:
        // ---- end of events
    private:
        // Cuts every wrapper and destroys the held nodes; before the runtime goes.
        void ReleaseNodeWrappers() noexcept;
        // GetWrapper past the node's own link: the map, else a new wrapper. A new wrapper of a node in
        // no document tree that a binding just made for madeFor is of that document's realm.
        javascript::Value FindOrMakeWrapper(dom::Node* node, const dom::Document* madeFor = nullptr);
        // Collects when the held nodes doubled since the last collection and enough were added to
        // pay for the nodes that collection walked.
        void CollectHeldNodesIfDue();
        // Its part for the held trees alone (the closed windows wait for the turn).
        void CollectHeldTreesIfDue();
        // The two passes of CollectUnreachableHeldNodes: by the wrappers' counts, and by the heap's
        // trial of the cycles their wrappers are in, over the whole heap or over the region the
        // trees reach short of what the open windows hold (between tasks).
        uint64_t CollectUncountedHeldTrees();
        uint64_t CollectHeldTreeCycles(bool inRegion);
        // The trees among those held whose wrappers no root reaches are cut and destroyed, and the
        // cycles they were in freed: over the whole heap without stops; with them, over the region
        // those trees' wrappers and the candidates (m_trialCandidates) reach short of the stops
        // (what the windows still open hold for certain), which then costs what the closed windows
        // held. The candidates' references are given up. Returns how many trees went.
        uint64_t CollectTreesInCycles(const core::Array<dom::Node*>& held, const core::Array<javascript::Cell*>* stops,
                                      core::Array<javascript::CellRef>* candidates);
        // The windows closed and the documents left since the last call, up to PagesPerTrial pages
        // destroyed: what of them no window still open reaches is freed, by a trial over what they
        // held.
        void CollectClosedWindows();
        // The trials of the closed windows due this turn: one batch, and more while the page made
        // more cells since the last turn than they freed, for as long as the page took since then
        // (at least MinWindowTrialMilliseconds).
        void CollectClosedWindowsIfDue();
        // The realms, globals and interface prototypes of the windows still open.
        void AddOpenWindowStops(core::Array<javascript::Cell*>& stops) const;

        // ---- window proxy
        struct WindowProxyEntry
        {
            Page* page;
            javascript::Value proxy;
        };
        core::Array<WindowProxyEntry> m_windowProxies;
        // ---- end of window proxy
        core::HashMap<const dom::Node*, javascript::CellRef> m_wrappers;
        core::HashMap<uint64_t, javascript::Value> m_cssomWrappers; // ---- CSS object model
        core::Array<core::Ptr<dom::Node>> m_heldNodes;
        // Each held node's index in m_heldNodes.
        HeldNodeIndex m_heldIndex;
        uint64_t m_heldNodesAfterCollection = 0;
        uint64_t m_heldNodesWalked = 0;
        // Wrappers the count tests cut in cycles with their own collections since the heap's
        // collection numbered m_cutInCyclesSince: garbage only that collection frees.
        uint64_t m_cutInCycles = 0;
        uint64_t m_cutInCyclesSince = 0;
        // The held trees left by the last trial of their wrappers' cycles and the nodes it walked.
        uint64_t m_heldNodesAfterCycleTrial = 0;
        uint64_t m_heldNodesWalkedByCycleTrial = 0;
        uint64_t m_wrapperCuts = 0;
        // Wrappers whose count their node's link holds (the rest are in m_wrappers).
        uint64_t m_linkedWrappers = 0;
        // ---- static node lists: pinned nodes destroyed (from m_pinDeathsBase on), holds past a
        // node's PinsCounted, and the lists holding pins (linked through the lists).
        core::Array<const dom::Node*> m_pinDeaths;
        uint64_t m_pinDeathsBase = 0;
        core::HashMap<const dom::Node*, uint64_t> m_pinOverflow;
        PinnedNodeList* m_pinnedLists = nullptr;
        // A hold past a node's PinsCounted.
        void PinPastCount(dom::Node* node);
        // The engine's number among the owners of wrapped nodes (Node::wrapperOwner); 0 before the
        // first wrapper, or when all numbers are taken (then nothing is told of destroyed nodes).
        uint8_t WrapperOwnerNumber() noexcept;
        void ReleaseWrapperOwnerNumber() noexcept;
        uint8_t m_wrapperOwnerNumber = 0;
        // Drops the node's map entry, if any: its wrapper loses its node.
        void CutMappedWrapper(dom::Node* node) noexcept;
        // ---- end of nodes and wrappers

    public:
        // ---- workers
        // Dedicated workers. With an agent scheduler every worker runs on the pool with an engine of
        // its own (a parallel worker, reached through its WorkerLink); without one its global is a
        // worker window of this engine, on this thread and event loop. Worker windows have no page.
        // The worker object is the owner realm's object that stands for the worker: its "message"
        // and "error" events fire at it. Failures of a worker never throw: its script's failure is
        // a plain "error" at the worker object, its uncaught errors an ErrorEvent there, then at
        // the owner's global, then the owner's own report.
        using ImportAhead = WorkerState::ImportAhead;
        // Starts the worker of the absolute URL; the worker window, or null for a parallel worker.
        Window* StartWorker(Window* owner, const javascript::Value& workerObject, core::StringView url,
                            core::StringView name, bool module);
        // Makes the window's realm with a worker global and lists the window.
        Window* CreateWorkerWindow(core::Ptr<Window> window);
        // Runs the worker's script once its fetch has finished (ok and the response).
        void RunWorkerScript(Window* window, bool ok, const ResourceResponse* response);
        // ---- module workers
        // Gives the window's realm the engine's module loader (page and worker windows alike).
        void GiveModuleLoader(Window* window);
        // A module worker's graph, walked from the worker's URL; its completion runs the worker.
        void StartWorkerModuleGraph(Window* window);
        // A module worker's script: its graph loaded and run from the worker's URL.
        void RunWorkerModule(Window* window, bool ok);
        // After a worker's script has run: its microtasks, then the work held for it.
        void FinishWorkerScript(Window* window);
        // ---- end of module workers
        // Work for a worker: dropped once it is closed, queued once its script has run, held before.
        void QueueWorkerTask(Window* window, core::Function<void()> work);
        // Marks the worker closed; an in-engine worker's window closes in a later task of the owner.
        void CloseWorkerLater(Window* window);
        // Closes a worker window (and the workers it started) now.
        void CloseWorkerWindow(Window* window);
        // The window whose global the object is: page windows first, then worker windows.
        Window* FindWindow(javascript::Object* object) const noexcept;
        // The owner's postMessage: copies the message (DataCloneError is thrown to the caller) and
        // hands it to the worker, which fires "message" at its global once its script has run.
        // Nothing is delivered to a terminated or closed worker.
        void PostMessageToWorker(const javascript::Value& workerObject, Window* workerWindow,
                                 const javascript::Value& message,
                                 const core::Array<javascript::Value>& transfer = core::Array<javascript::Value>());
        // The worker global's postMessage: "message" at the worker object, in a task of the owner,
        // unless the worker was terminated meanwhile.
        void PostMessageToOwner(Window& workerWindow, const javascript::Value& message,
                                const core::Array<javascript::Value>& transfer = core::Array<javascript::Value>());
        // terminate(): the worker stops (a running script is stopped too) and nothing more of it
        // reaches the owner.
        void TerminateWorker(const javascript::Value& workerObject, Window* workerWindow);
        // An uncaught error of a worker, handed to its owner: message is the error events', logText
        // the console's line (with the error's stack) when no listener cancels it.
        void ReportWorkerError(Window& window, core::StringView message, core::StringView logText,
                               core::StringView source, double line, double column);
        // importScripts fetched ahead: the literal URLs of the script's importScripts calls are
        // fetched before the script runs; importScripts then takes them with TakeImportAhead.
        bool FetchImportsAhead(Window* window, core::StringView text, const ResourceResponse& mainResponse);
        void ImportArrived(Window* window, core::StringView url, bool ok, ResourceResponse* response);
        void RunWhenImportsParsed(Window* window);
        bool TakeImportAhead(Window* window, core::StringView url, bool& ok, ResourceResponse& response);
        // Parallel workers, owner side.
        void StartParallelWorker(Window* owner, const javascript::Value& workerObject, core::StringView url,
                                 core::StringView name, bool module);
        void DeliverParallelWorkerMessage(WorkerLink* link, PostedMessage* message);
        void ReportParallelWorkerError(WorkerLink* link, core::StringView message, core::StringView logText,
                                       core::StringView source, double line, double column);
        void FailParallelWorker(WorkerLink* link);
        // The worker ended: its record goes.
        void ForgetParallelWorker(WorkerLink* link);
        uint64_t ParallelWorkerCount() const noexcept { return m_parallelWorkers.Count(); }
        // Terminates the parallel workers the window started (null: every one this engine started).
        void TerminateParallelWorkers(Window* owner);
        // Parallel workers, worker side (on the agent's thread, in the worker's engine).
        void HostParallelWorker(WorkerLink* link, javascript::ScheduledAgent* agent);
        void BeginWorkerScript(Window* window);
        uint8_t RunWorkerLoop();
        void DeliverOwnerMessage(PostedMessage* message);
        // The worker engine's link to its owner, or null for a page engine.
        WorkerLink* HostedLink() const noexcept { return m_hostedLink.Get(); }
        // The agents of every parallel worker started from this engine's tree of engines.
        ParallelAgentList* ParallelAgents() const noexcept { return m_parallelAgents.Get(); }

    private:
        struct ParallelWorkerEntry
        {
            core::RCPtr<WorkerLink> link;
            Window* owner = nullptr;
            javascript::Value workerObject;
        };
        void FailWorker(Window* window);
        // Terminates the parallel worker of the link, whose record is gone.
        void StopParallelWorker(WorkerLink& link);
        bool IsListedWorker(const Window* window) const noexcept;
        // The origin a worker's script is judged by: "null" for a data: script, else its owner's.
        core::String WorkerOrigin(Window* owner, bool dataScript);
        // "message", or "messageerror" when the message does not rebuild, at the target.
        void FireWorkerMessage(Window& window, javascript::Object* target, SerializedMessage& message);
        ParallelWorkerEntry* FindParallelWorker(WorkerLink* link) noexcept;
        void QueueWorkerErrorEvent(Window* owner, const javascript::Value& workerObject, core::StringView message,
                                   core::StringView logText, core::StringView source, double line, double column);
        void QueueWorkerFailureEvent(Window* owner, const javascript::Value& workerObject);
        void DropWorkerImports(Window& window);
        // A parallel worker engine's console message, posted to the owner engine's console.
        void ForwardLogToOwner(uint8_t level, core::StringView text, core::StringView source, uint32_t line);
        core::Array<ParallelWorkerEntry> m_parallelWorkers;
        core::RCPtr<ParallelAgentList> m_parallelAgents;
        core::RCPtr<WorkerLink> m_hostedLink;
        // ---- end of workers

    public:
        // ---- streams
        // The records object that every run of the Streams script in this engine shares.
        javascript::CellRef streamsRecords;
        // ---- end of streams
        // ---- web locks
        // The engine's lock state, made on the first request or query; it goes before the runtime.
        WebLocks& GetWebLocks();
        core::Ptr<WebLocks> webLocks;
        // ---- end of web locks
        // ---- IndexedDB
        // The engine's IndexedDB state (browser/scripting/indexeddb/IndexedDBBindings.h), made on first use
        // and dropped before the runtime.
        struct IndexedDBDelete
        {
            void operator()(IndexedDB* state) const noexcept;
        };
        core::Ptr<IndexedDB, IndexedDBDelete> indexedDB;
        // ---- end of IndexedDB

    private:
        struct EmbeddedScript
        {
            core::String name;
            core::RCPtr<javascript::CompiledScript> script;
        };

        // The window record gives way to the page's new document.
        void ResetWindowDocumentState(Window& window);
        // Drops the queue, closes every window and destroys the runtime.
        void DropRuntime();
        // Calls the native work or the script callback of a task already taken or re-armed.
        void RunNativeTask(Window* window, core::Function<void()>& work);
        void RunScriptTask(Window* window, const Task& task);
        // ---- settling tasks (EventLoop.cpp)
        // Whether the queued settling task may run now; when not, it waits (re-armed to the next
        // try) and false comes back.
        bool SettlingTaskMayRun(uint32_t id);
        // Whether the budget has room for a settling task: not past its limit, after a collection
        // of this thread's own dropped cycles when it was.
        bool HasRoomToSettle();
        // Runs the taken settling task within its allowance; one the limit refused is queued again.
        void RunSettlingTask(Window* window, Task& task);
        // While settling tasks wait for memory: when they are tried next (0: none waits), and the
        // wait before the try after it.
        uint64_t m_settlingRetryAt = 0;
        uint64_t m_settlingBackoff = 0;
        void DestroyWindow(Window& window) noexcept;
        // Set once a document its window left keeps that window's prototypes: only then do new
        // wrappers look for them.
        bool m_documentsLeft = false;
        // The documents their windows left since the last CollectClosedWindows (a document only
        // while it is held), and the cells let go of since that may be held only in cycles: the
        // realms of the windows closed and the objects their records held.
        struct LeftDocument
        {
            dom::Node* document;
            // The realm of the window it left when that window stays for the page's next document
            // (only compared); null when the window closed.
            const javascript::Cell* realm;
        };
        core::Array<LeftDocument> m_leftDocuments;
        // Left documents a trial found live while their window was open: tried again with the
        // window's own trial once it closes.
        core::Array<LeftDocument> m_leftWaiting;
        core::Array<javascript::CellRef> m_trialCandidates;
        // Where each page destroyed since the last trial ends in m_trialCandidates and
        // m_leftDocuments: a trial takes PagesPerTrial of them, the next trial the next ones (an
        // empty frame holds some 8,000 cells, a few milliseconds of the trial's work).
        struct TrialPageEnd
        {
            uint64_t candidates;
            uint64_t documents;
        };
        core::Array<TrialPageEnd> m_trialPageEnds;
        static constexpr uint64_t PagesPerTrial = 8;
        // How long one turn's trials of closed windows may go on keeping pace with the page even
        // when it took less since the last turn.
        static constexpr uint64_t MinWindowTrialMilliseconds = 8;
        // The heap's cells after the last turn's trials of closed windows, and when they ended.
        uint64_t m_cellsAfterWindowTrials = 0;
        uint64_t m_windowTrialsEnd = 0;
        // The held trees after the last CollectClosedWindows: those held since are at this index on.
        uint64_t m_heldNodesAtRegionTrial = 0;
        // Set while DropRuntime closes the windows: their realms go with the runtime.
        bool m_droppingRuntime = false;

        core::Array<core::String> m_languages;
        uint64_t m_windowIdCounter = 0;
        core::Ptr<javascript::Runtime> m_runtime;
        core::Array<core::Ptr<Window>> m_pageWindows;
        core::Array<core::Ptr<Window>> m_workerWindows;
        core::Array<ConsoleMessage> m_consoleMessages;
        ConsoleListener m_consoleListener = nullptr;
        // The names (their URLs) of the classic scripts that ran with muted errors: an exception
        // thrown in a function of one of them, called later from a task, is reported muted too.
        // Kept for the engine's life, as such functions may be called from any window; a run in
        // full of the same URL later takes an alias (ClassicScriptRunName).
        core::HashSet<core::String> m_mutedScriptNames;
        // The names of the runs in full of scripts whose URL ran muted before, to their URLs.
        core::HashMap<core::String, core::String> m_approvedScriptAliases;
        TaskQueue m_tasks;
        uint64_t m_lastRenderingTicks = 0;
        core::Array<Page*> m_pagesToUpdate;
        // ---- rendering update
        core::Array<Page*> m_pagesLaidOut;
        // What each page of m_pagesLaidOut looked like when UpdateLayout laid it out (same order):
        // a page that changed since then is laid out again.
        struct LayoutStamp
        {
            const void* document = nullptr;
            uint64_t mutationCount = 0;
            float viewportWidth = 0;
            float viewportHeight = 0;
        };
        core::Array<LayoutStamp> m_layoutStamps;
        // The page was laid out by UpdateLayout and nothing changed since.
        bool IsLaidOutAndClean(Page* page) const noexcept;
        void ForgetLaidOutPage(Page* page) noexcept;
        // ---- end of rendering update
        // ---- mutation steps
        void AssignSlotsAfterInsert(dom::Node* parent, dom::Node* node);
        void AssignSlotsAfterRemove(dom::Node* parent, dom::Node* node, dom::Element* oldSlot, bool slotInSubtree);
        // What a removal's later steps read of its node before the node leaves, and those steps.
        struct RemovalStep
        {
            dom::Node* node;
            dom::Element* oldSlot;
            dom::Document* oldDocument;
            dom::Node* nextSibling;
            bool slotInSubtree;
            bool disconnects;
        };
        RemovalStep BeforeRemoval(dom::Node* node, bool inShadowTree);
        void AfterRemoval(dom::Node* parent, const RemovalStep& step);
        void SignalSlots(const core::Array<dom::Element*>& slots);
        core::Ptr<MutationObserverRegistry> m_mutationObservers;
        core::Ptr<CustomElementReactions> m_customElements; // ---- custom elements
        // ---- end of mutation steps
        // ---- element services
        // The window an engine event at the node is made for: the page window showing the node's
        // document, or for a node outside any document the current realm's window.
        Window* NotificationWindowOf(dom::Node* node) const;
        enum EngineEventFlags : uint8_t
        {
            EventBubbles = 1,
            EventCancelable = 2,
            EventComposed = 4,
            EventUntrusted = 8,
            // A PointerEvent with pointer id -1 whose view is the window (synthetic clicks).
            EventSyntheticClick = 16,
        };
        void FireEngineEvent(Window& window, dom::Node* target, core::StringView type, uint8_t flags);
        PatternMatching m_patternMatching{*this};
        core::Array<dom::Node*> m_elementsInClick;
        // ---- end of element services
        core::Array<EmbeddedScript> m_embeddedScripts;
        core::Ptr<WindowAgent> m_ownAgent;
        javascript::LoopAgent* m_agent = nullptr;
        core::RCPtr<AgentLink> m_agentLink;

    public:
        // ---- input automation
        // The engine's input automation (browser/scripting/engine/Automation.h); none unless a test attaches
        // one. Last, so that it goes before everything else of the engine.
        struct AutomationDelete
        {
            void operator()(Automation* automation) const noexcept;
        };
        core::Ptr<Automation, AutomationDelete> automation;
        // ---- end of input automation
    };
}
