#pragma once

// veskarind::Loader: the loads of one tab. Each load is a Loader::Job that
// runs on a thread of its own: it fetches the document (a streamed fetch on
// the request scheduler for http and https, urgent), serves the built-in
// page "veskarind:downloads", turns a response that is not a page into a
// download at its headers, and otherwise builds the page on its own thread:
// a browser::Page with its PageResources as the page's loader and the tab's
// screen record (the loader keeps the one the tab last applied), the document
// decoded in its charset (a picture shown in a wrapper page, XML through the
// XML parser, other text in a "pre" block) and started up, and the resources
// settled. No script engine exists yet, so no page runs scripts. The tab
// polls the job once per frame and takes the result when IsFinished says so.
//
// The main thread never waits for a job: starting a new load stops the old
// job (its requests are called off, its document stream and download
// cancelled) and a later ReapJobs deletes it once its thread has ended.
// Failures are results with a sentence and a kind; an exception in a job
// becomes "Loading {0} failed: {1}".

#include "browser/net/RequestScheduler.h"
#include "browser/net/ResourceLoader.h"
#include "core/Array.h"
#include "core/Event.h"
#include "core/Function.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Thread.h"
#include "veskarind/FetchResult.h"
#include "veskarind/LinkCatcher.h"
#include "veskarind/ScreenInfo.h"

#include <atomic>
#include <cstdint>

namespace browser
{
    class CacheStorage; // ---- cache API
    class Page;
    class ParseThreads;
    class Permissions;
    namespace cookies
    {
        class CookieJar;
    }
    namespace forms
    {
        class ControlTheme;
    }
    namespace graphics
    {
        class FontCache;
        class PictureDecoder;
    }
    namespace downloads
    {
        class Download;
    }
    namespace scripting
    {
        class ScriptEngine;
    }
    namespace storage
    {
        class StorageShed; // ---- web storage
        class DatabaseShed;
        class FileSystemShed;
    }
}

namespace javascript
{
    class AgentScheduler;
    class Realm;
    class Runtime;
}

namespace veskarind
{
    class Fetcher;
    class PageResources;
    class StreamedFetch;
    class VisitedLinkStore;

    // A number from the one process-wide counter of load jobs, downloads and
    // tabs (the first is 1).
    uint64_t NextOwnerId() noexcept;

    // The "Accept" of documents.
    inline constexpr const char* DocumentAccept = "text/html,application/xhtml+xml;q=0.9,*/*;q=0.8";

    class Loader
    {
    public:
        class Job;

        Loader() = default;
        // Stops the current job and lets go of every stopped job without
        // waiting for its thread.
        ~Loader();
        Loader(const Loader&) = delete;
        Loader& operator=(const Loader&) = delete;

        // Stops the current job and starts one for the address.
        void Start(core::StringView address, float viewportWidth, float viewportHeight, uint8_t navigationType,
                   const browser::ResourceRequest* request, core::StringView referrer, uint8_t referrerPolicy);
        void StopJob();
        // Deletes the stopped jobs whose threads have ended.
        void ReapJobs();
        // Stops the current job and deletes every job, waiting for their
        // threads; only for the end of the process.
        void JoinJobs();

        Job* CurrentJob() const noexcept { return m_current.Get(); }
        // The current job, handed over (the tab takes a finished one).
        core::Ptr<Job> TakeCurrentJob() noexcept { return static_cast<core::Ptr<Job>&&>(m_current); }
        uint64_t StoppedJobCount() const noexcept { return m_stopped.Count(); }
        // Keeps a copy of the screen that every later job gives its new page.
        void SetScreen(const ScreenInfo& record);

        VisitedLinkStore* visited = nullptr;
        // What new pages get; each may be null. Each job measures text with
        // its own copy of the font cache, made when it starts.
        browser::forms::ControlTheme* controlTheme = nullptr;
        browser::graphics::FontCache* fontCache = nullptr;
        // The sandboxing flags every page of the tab takes: those a sandboxed frame passed on to
        // the window it opened (browser/page/Sandboxing.h); zero for an ordinary tab.
        uint32_t sandboxFlags = 0;
        // The window name of the tab's page being left and the address of its document, set
        // before each Start: the new page keeps the name when its document is of that one's
        // origin (browser::KeepsWindowName). Absent for a page without a name.
        core::Optional<core::String> windowName;
        core::String windowNameAddress;
        browser::Permissions* permissions = nullptr;
        // ---- web storage: the application's local shed and the tab's session shed
        browser::storage::StorageShed* localStorage = nullptr;
        browser::storage::StorageShed* sessionStorage = nullptr;
        browser::storage::DatabaseShed* databases = nullptr;
        browser::storage::FileSystemShed* fileSystems = nullptr;
        // ---- end of web storage
        browser::CacheStorage* cacheStorage = nullptr; // ---- cache API
        browser::graphics::PictureDecoder* pictureDecoder = nullptr;
        browser::ParseThreads* parsePool = nullptr;
        // Null: the process-wide default jar.
        browser::cookies::CookieJar* cookieJar = nullptr;
        browser::RequestScheduler* scheduler = nullptr;
        // The application's agents pool, which runs the parallel workers of every new page's scripts.
        javascript::AgentScheduler* agentScheduler = nullptr;
        // Given to every new page's script engine, which calls it for each new page window; empty
        // for none (the web-platform-tests runner defines its report function here).
        core::Function<void(javascript::Runtime*, javascript::Realm*)> windowCreatedHook;
        // Whether the tab's page can be seen. A page the current job makes starts as this says when
        // the page is made, however long the load took; the tab tells a page it has taken itself.
        void SetVisible(bool value) noexcept;
        bool Visible() const noexcept { return m_visible; }
        uint64_t tabId = 0;
        // The most bytes a document may hold, decoded; past it the load fails with
        // FetchErrorKind::TooLarge. HTML is parsed as it arrives and only its tree stays, so the
        // limit bounds what a response that never ends can make the page hold.
        uint64_t documentLimit = browser::DocumentLimit;
        // The screen new pages get; null until the tab first applied its screen.
        core::Ptr<ScreenInfo> screen;

    private:
        friend class Job;
        float m_viewportWidth = 800;
        float m_viewportHeight = 600;
        bool m_visible = true;
        core::Ptr<Job> m_current;
        core::Array<core::Ptr<Job>> m_stopped;
    };

    class Loader::Job
    {
    public:
        struct Result
        {
            // The document's final address with the requested fragment.
            core::String address;
            // The page made of the document on the job's thread, its text
            // measurer, its resources (its loader and visited links) and its
            // script engine; the tab takes them over together. The page is
            // destroyed first, then its script engine.
            core::Ptr<browser::graphics::FontCache> textMeasurer;
            // The generation of the tab's font cache when the measurer was copied from it: while
            // the cache still has it, the copy measures as the cache does.
            uint32_t measurerBaseGeneration = 0;
            core::Ptr<PageResources> pageResources;
            core::Ptr<browser::scripting::ScriptEngine> scriptEngine;
            core::Ptr<browser::Page> page;
            // Why no page was made; empty otherwise.
            core::String failureText;
            // The fetch's error kind; 3 for an HTTP error without a page; 6 when the job threw.
            uint8_t failureKind = 0;
            // What went wrong while the document was taken, parts joined by "; ".
            core::String problems;
            // The download the response became.
            core::RCPtr<browser::downloads::Download> download;
            // What the page asked for while it loaded: its last navigation and its downloads.
            core::Optional<PendingNavigation> pendingNavigation;
            core::Array<CaughtDownload> caughtDownloads;

            Result();
            Result(Result&&) noexcept;
            Result& operator=(Result&&) noexcept;
            ~Result();
        };

        Job(Loader& loader, core::StringView address, const browser::ResourceRequest* request,
            core::StringView referrer, uint8_t referrerPolicy, uint8_t navigationType);
        // Joins the thread.
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

        void Start();
        // Whether the page is ready to be taken (or the load ended without one). Until it is taken
        // the job's thread turns the page's event loop, so that the tasks its scripts queued run at
        // their times however long the window takes to get to it.
        bool IsFinished() const;
        // Ends the job's turns, waits for the thread and moves the result out.
        Result TakeResult();
        core::String StatusText() const;
        uint64_t OwnerId() const noexcept { return m_key.owner; }
        core::StringView Address() const noexcept { return m_address; }

        // Called by the loader on the main thread.
        void Stop();
        void SetVisible(bool value) noexcept { m_visible.store(value, std::memory_order_relaxed); }

    private:
        // A page made on the job's thread, destroyed page first, then its script engine, then its
        // resources (whose loaders the page and the engine call until they go).
        struct PageParts
        {
            core::Ptr<PageResources> resources;
            core::Ptr<browser::scripting::ScriptEngine> engine;
            core::Ptr<browser::Page> page;
        };
        // An HTML document parsed as its pieces arrive, its page made at the head.
        struct StreamedPage;

        void Run();
        void Load();
        // Turns the event loop of the page made until the page is taken or the job stopped, then
        // hands what the page asked for meanwhile to the result.
        void TurnUntilTaken();
        bool FetchDocument(Fetcher& fetcher, const browser::ResourceRequest& request, FetchResult* result);
        // Builds the page of a fetched document that is to be shown.
        void BuildPage(core::RCPtr<Fetcher> fetcher, FetchResult& result, core::StringView essence, bool image);
        // The page with everything but its document; CompletePage settles it and hands it to the result.
        PageParts PreparePage(core::RCPtr<Fetcher> fetcher, const FetchResult& result);
        void CompletePage(PageParts& parts);
        // At the head of an HTML page fetched as a stream: makes its page and starts its parse.
        void StartStreamedPage(Fetcher& fetcher, const FetchResult& head);
        void FeedStreamedPage(const uint8_t* bytes, uint64_t count);
        void FinishStreamedPage(const FetchResult& result);
        // Installs the document into the page: a picture's wrapper page, XML,
        // or text decoded in its charset (as HTML, or escaped in "pre").
        void InstallDocument(browser::Page& page, PageResources& resources, FetchResult& result,
                             core::StringView essence, bool image);
        void KeepDownload(core::RCPtr<browser::downloads::Download> download);
        void SetStatus(core::StringView text);

        browser::RequestScheduler* m_scheduler;
        browser::RequestKey m_key;
        core::String m_address;
        // The page's navigation handler while it loads on the job's thread.
        LinkCatcher m_catcher;
        core::Optional<browser::ResourceRequest> m_request;
        core::String m_referrer;
        uint8_t m_referrerPolicy;
        uint8_t m_navigationType;
        float m_viewportWidth;
        float m_viewportHeight;
        VisitedLinkStore* m_visited;
        browser::forms::ControlTheme* m_controlTheme;
        uint32_t m_sandboxFlags;
        core::Optional<core::String> m_windowName;
        core::String m_windowNameAddress;
        core::Ptr<browser::graphics::FontCache> m_textMeasurer;
        uint32_t m_measurerBaseGeneration = 0;
        browser::Permissions* m_permissions;
        browser::storage::StorageShed* m_localStorage;   // ---- web storage
        browser::storage::StorageShed* m_sessionStorage; // ---- web storage
        browser::storage::DatabaseShed* m_databases;
        browser::storage::FileSystemShed* m_fileSystems;
        browser::CacheStorage* m_cacheStorage; // ---- cache API
        browser::graphics::PictureDecoder* m_pictureDecoder;
        browser::ParseThreads* m_parsePool;
        javascript::AgentScheduler* m_agentScheduler;
        core::Function<void(javascript::Runtime*, javascript::Realm*)> m_windowCreatedHook;
        browser::cookies::CookieJar* m_cookieJar;
        // The loader's screen when the job was made; null without one.
        core::Ptr<ScreenInfo> m_screen;
        int64_t m_startTime;
        // The tab's visibility, which the main thread changes while the page is still to be made.
        std::atomic<bool> m_visible;
        Result m_result;
        core::Event m_done;
        // Signalled when the page is taken or the job goes: the turns end.
        core::Event m_taken;
        mutable core::SRWLock m_lock;
        core::String m_status;
        core::RCPtr<StreamedFetch> m_documentStream;
        core::Ptr<StreamedPage> m_streamed;
        uint64_t m_documentLimit = browser::DocumentLimit;
        bool m_cancelled = false;
        core::Thread m_thread;
    };

    // The built-in page "veskarind:downloads": one ASCII HTML document with
    // its style sheet and script inline; the application shows its data by
    // running "veskarind.render({0})" in it.
    core::StringView DownloadsPageText() noexcept;
}
