/*
 * Loads one address at a time for a tab, each load being a Job with its own thread. Loader::Start
 * stops the job before it and makes a new one, which copies the loader's settings so that its
 * thread works from its own. The thread runs Load: the document is fetched, then either parsed
 * piece by piece while it arrives or built from the whole body, and both ways share PreparePage
 * and CompletePage. It then signals that it is done and keeps the page's scripts turning until
 * TakeResult, Stop or the destructor signals m_taken. The job's lock guards the status, the
 * cancelled flag, the document's stream and the kept download.
 */
#include "veskarind/Loader.h"

#include "browser/Page.h"
#include "browser/cookies/CookieJar.h"
#include "browser/downloads/Download.h"
#include "browser/graphics/FontCache.h"
#include "browser/net/CharacterReferences.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/RequestScheduler.h"
#include "browser/net/Referrer.h"
#include "browser/page/PageQueries.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "veskarind/ConsoleSummary.h"
#include "veskarind/Fetcher.h"
#include "veskarind/PageResources.h"
#include "veskarind/PageText.h"
#include "veskarind/StreamedFetch.h"
#include "veskarind/URLText.h"
#include "veskarind/UserAgent.h"
#include "veskarind/VisitedLinkStore.h"

#include <atomic>
#include <cmath>

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        // How long a turn of a page waiting to be taken sleeps at most: while a fetch or other
        // work is on its way, and else (about a frame).
        constexpr double TurnPollMilliseconds = 4.0;
        constexpr double TurnFrameMilliseconds = 16.0;

        // Atomic because NextOwnerId may be called from several threads. It holds the last id
        // given out.
        std::atomic<uint64_t> g_loaderOwnerIds{0};

        // The built-in page's address: the name, then nothing, "?" or "#".
        bool LoaderIsDownloadsPage(core::StringView address)
        {
            // The name is 19 characters long, so the character at index 19 decides:
            // "veskarind:downloads?x" matches, while "veskarind:downloadsx" does not. The length
            // test comes first, since the comparison reads that many characters of the address.
            const core::StringView name("veskarind:downloads");
            if (address.Length() < name.Length() ||
                !browser::fetchtext::EqualsIgnoringAsciiCase(
                    core::StringView(address.Begin(), address.Begin() + name.Length()), name))
                return false;
            // Equal length is tested before the index is used, so the bare name never reads past
            // its own end.
            return address.Length() == name.Length() || address[name.Length()] == '?' ||
                   address[name.Length()] == '#';
        }

        // The text after the first "#", as a view into the caller's address, which must outlive
        // it. An address without "#" and one ending in a bare "#" both give an empty view, so
        // callers can't tell the two apart.
        core::StringView LoaderFragment(core::StringView address)
        {
            for (const char* p = address.Begin(); p != address.End(); ++p)
                if (*p == '#')
                    return core::StringView(p + 1, address.End());
            return {};
        }

        bool LoaderIsXmlType(core::StringView essence)
        {
            // Besides the two plain names, a "+xml" suffix counts: "application/xhtml+xml"
            // matches. The minimum length of 5 keeps the four-character view inside the essence
            // and asks for at least one character before the suffix.
            return essence.Equals("text/xml"_sv) || essence.Equals("application/xml"_sv) ||
                   (essence.Length() >= 5 && core::StringView(essence.End() - 4, essence.End()).Equals("+xml"_sv));
        }

        // The picture's name in its wrapper page's title: the text after the
        // last "/" and before the first "?", else the whole address.
        core::StringView LoaderPictureName(core::StringView address)
        {
            const core::StringView plain = URLWithoutFragment(address);
            const char* slash = nullptr;
            const char* question = nullptr;
            for (const char* p = plain.Begin(); p != plain.End(); ++p)
            {
                // The last slash wins because it is overwritten each time, while the first
                // question mark is kept. For "/a/cat.png?w=2" that leaves "cat.png".
                if (*p == '/')
                    slash = p;
                else if (*p == '?' && question == nullptr)
                    question = p;
            }
            const char* begin = slash != nullptr ? slash + 1 : plain.Begin();
            const char* end = question != nullptr ? question : plain.End();
            // Nothing is left when the address ends in a slash, or when the last slash lies behind
            // the question mark: in "/p?f=/x" the name would begin after its own end. The whole
            // address without its fragment serves instead.
            if (end <= begin)
                return plain;
            return core::StringView(begin, end);
        }

        // The navigation timing as the job's fetch measured it: the job's own start, the fetch's
        // moments (0 where the fetch measured none) and what the response said.
        browser::PageNavigationTiming LoaderNavigationTiming(int64_t jobStart, const FetchTiming& measured)
        {
            browser::PageNavigationTiming timing;
            timing.values[browser::PageNavigationTiming::kStartField] = static_cast<uint64_t>(jobStart);
            // A fetch that measured no start of its own is taken to have begun with the job, so
            // this field isn't left at 0 as an unmeasured moment would be.
            timing.values[browser::PageNavigationTiming::kFetchStartField] =
                static_cast<uint64_t>(measured.fetchStart != 0 ? measured.fetchStart : jobStart);
            // While a streamed page has just its head, the end of the response isn't known and the
            // present moment stands in. FinishStreamedPage computes the timing again once the body
            // is complete.
            timing.values[browser::PageNavigationTiming::kResponseEndField] = static_cast<uint64_t>(
                measured.responseEnd != 0 ? measured.responseEnd : static_cast<int64_t>(core::Clock::Now()));
            // Fields in the record's order: 2 and 3 the redirect, 6 to 12 name lookup to response start.
            const int64_t moments[][2] = {{2, measured.redirectStart},   {3, measured.redirectEnd},
                                          {6, measured.nameLookupStart}, {7, measured.nameLookupEnd},
                                          {8, measured.connectStart},    {9, measured.connectEnd},
                                          {10, measured.secureConnectionStart}, {11, measured.requestStart},
                                          {12, measured.responseStart}};
            // Unmeasured moments are skipped rather than written, so their fields keep the
            // record's initial values.
            for (const int64_t* moment : moments)
                if (moment[1] > 0)
                    timing.values[moment[0]] = static_cast<uint64_t>(moment[1]);
            timing.values[browser::PageNavigationTiming::kRedirectCountField] = measured.redirectCount;
            timing.nextHopProtocol = measured.protocol;
            timing.responseStatus = measured.status;
            timing.encodedBodySize = measured.encodedSize;
            timing.decodedBodySize = measured.decodedSize;
            timing.transferSize = measured.transferSize;
            timing.contentType = measured.contentType;
            return timing;
        }

        // A document parsed as it arrives: HTML, not shown as a picture, XML or plain text.
        bool LoaderIsStreamedType(core::StringView essence)
        {
            // The types left out need the whole body at once: a picture goes to the stash, XML is
            // handed over as one run of bytes, and plain text is wrapped in a page of its own.
            return IsDocumentType(essence) && !IsImageType(essence) && !LoaderIsXmlType(essence) &&
                   !browser::MimeType::IsTextual(essence);
        }

        core::String LoaderTooLargeText(core::StringView address, uint64_t limit)
        {
            // The shift turns bytes into whole MiB, rounding down: 67108864 reads as 64. The
            // fragment is left out of the address shown.
            return core::FormatToString("The page at {0} is larger than {1} MiB, the most Veskarind loads as one page.",
                                        URLForDisplay(URLWithoutFragment(address)), limit >> 20);
        }

        // Joins problems into one line: "404" followed by "Could not load x" becomes "404; Could
        // not load x". Empty parts are ignored, so callers may pass a warning or summary without
        // testing it first.
        void LoaderAddProblem(core::String& problems, core::StringView part)
        {
            if (part.IsEmpty())
                return;
            if (!problems.IsEmpty())
                problems.AppendView("; "_sv);
            problems.AppendView(part);
        }
    }

    // What a page parsed during its transfer needs between pieces. StartStreamedPage makes it when
    // the head arrives, FeedStreamedPage uses it for each piece, and FinishStreamedPage hands its
    // parts to the result and drops it. A null m_streamed means that the body is gathered whole
    // instead.
    struct Loader::Job::StreamedPage
    {
        // The page with its script engine and resources, already wired together by PreparePage.
        PageParts parts;
        PageTextDecoder decoder;
        // The text of the last piece, handed to the parse and cleared.
        core::String text;
        // The document's bytes so far, decoded of their content coding.
        uint64_t bytes = 0;

        explicit StreamedPage(core::StringView contentType) : decoder(contentType) {}
    };

    // Gives out 1, 2, 3 and so on. Every job gets an id of its own, so calling off one job's
    // requests by owner leaves those of the next job in the same tab alone.
    uint64_t NextOwnerId() noexcept
    {
        return ++g_loaderOwnerIds;
    }

    // StopJob moves the current job among the stopped ones, so the loop covers it too. Destroying
    // a job would join its thread; detaching gives up the pointer without running that destructor.
    // A caller that must see the threads end calls JoinJobs first, which leaves nothing here to
    // detach.
    Loader::~Loader()
    {
        StopJob();
        // Closing a tab never waits for a job's thread: the stopped jobs are let go.
        for (core::Ptr<Job>& job : m_stopped)
            (void)job.Detach();
    }

    // Replaces whatever load is under way. The job copies the loader's settings when it is
    // constructed, so changes made to them afterwards take effect with the next Start; visibility
    // is passed on separately by SetVisible.
    void Loader::Start(core::StringView address, float viewportWidth, float viewportHeight, uint8_t navigationType,
                       const browser::ResourceRequest* request, core::StringView referrer, uint8_t referrerPolicy)
    {
        // A width or height of zero or less keeps the last usable size, so the page is not laid
        // out for an empty viewport. Both are tested together: 800 by 0 changes neither.
        if (viewportWidth > 0 && viewportHeight > 0)
        {
            m_viewportWidth = viewportWidth;
            m_viewportHeight = viewportHeight;
        }
        StopJob();
        m_current = core::MakePtr<Job>(*this, address, request, referrer, referrerPolicy, navigationType);
        m_current->Start();
    }

    void Loader::SetScreen(const ScreenInfo& record)
    {
        // The record is overwritten in place when there is one. That doesn't disturb a running
        // job, because its constructor made a separate copy.
        if (screen)
            *screen = record;
        else
            screen = core::MakePtr<ScreenInfo>(record);
    }

    // The value is kept for later jobs as well as passed to the current one, whose thread reads it
    // when it prepares the page.
    void Loader::SetVisible(bool value) noexcept
    {
        m_visible = value;
        if (m_current)
            m_current->SetVisible(value);
    }

    // Calls the current job off without waiting for it. Its thread may still be busy, so the job
    // moves to m_stopped, where it stays alive until ReapJobs finds it finished. With no current
    // job this just reaps.
    void Loader::StopJob()
    {
        if (m_current)
        {
            // Must come before the move below, which leaves m_current empty. The owner id covers
            // the requests of the page's resources as well as that of the document, since both
            // carry the job's key.
            if (scheduler != nullptr)
                scheduler->CancelOwner(m_current->OwnerId());
            m_current->Stop();
            m_stopped.PushBack(static_cast<core::Ptr<Job>&&>(m_current));
        }
        ReapJobs();
    }

    // Blocks until every job's thread has ended: clearing the list destroys the jobs, and each
    // destructor joins. StopJob comes first so that the current job is among them and has been
    // told to stop.
    void Loader::JoinJobs()
    {
        StopJob();
        m_stopped.Clear();
    }

    void Loader::ReapJobs()
    {
        for (uint64_t i = 0; i < m_stopped.Count();)
        {
            // Removal moves the next job into this index, so the index advances only when a job is
            // kept. A finished job may still be turning its page; its destructor ends that and
            // joins, which waits at most for the turn in progress.
            if (m_stopped[i]->IsFinished())
                m_stopped.RemoveAt(i);
            else
                ++i;
        }
    }

    // Runs on the loader's thread and gathers what the job's thread will need, so that Load and
    // its helpers never go back to the Loader. The start time is taken here, which counts the
    // thread's own start-up into the navigation.
    Loader::Job::Job(Loader& loader, core::StringView address, const browser::ResourceRequest* request,
                     core::StringView referrer, uint8_t referrerPolicy, uint8_t navigationType)
        : m_scheduler(loader.scheduler),
          m_address(address),
          m_referrer(referrer),
          m_referrerPolicy(referrerPolicy),
          m_navigationType(navigationType),
          m_viewportWidth(loader.m_viewportWidth),
          m_viewportHeight(loader.m_viewportHeight),
          m_visited(loader.visited),
          m_controlTheme(loader.controlTheme),
          m_sandboxFlags(loader.sandboxFlags),
          m_windowName(loader.windowName),
          m_windowNameAddress(loader.windowNameAddress),
          m_permissions(loader.permissions),
          m_localStorage(loader.localStorage),     // ---- web storage
          m_sessionStorage(loader.sessionStorage), // ---- web storage
          m_databases(loader.databases),
          m_fileSystems(loader.fileSystems),
          m_cacheStorage(loader.cacheStorage), // ---- cache API
          m_pictureDecoder(loader.pictureDecoder),
          m_parsePool(loader.parsePool),
          m_agentScheduler(loader.agentScheduler),
          m_windowCreatedHook(loader.windowCreatedHook),
          m_cookieJar(loader.cookieJar != nullptr ? loader.cookieJar : &browser::cookies::DefaultCookieJar()),
          m_startTime(static_cast<int64_t>(core::Clock::Now())),
          m_visible(loader.m_visible),
          m_done(core::Event::Create()),
          m_taken(core::Event::Create())
    {
        m_key.tab = loader.tabId;
        m_key.owner = NextOwnerId();
        m_documentLimit = loader.documentLimit;
        // Copied because the pointer belongs to the caller and need not outlive Start.
        if (request != nullptr)
            m_request = *request;
        // A copy of its own, since SetScreen writes over the loader's record in place while the
        // job may be running.
        if (loader.screen)
            m_screen = core::MakePtr<ScreenInfo>(*loader.screen);
        // The cache belongs to the loader's thread: the page's copy is made here.
        if (loader.fontCache != nullptr)
        {
            // The generation is noted together with the clone and travels with it in the result,
            // telling which state of the loader's cache the clone was made from.
            m_textMeasurer = loader.fontCache->Clone();
            m_measurerBaseGeneration = loader.fontCache->Generation();
        }
        m_status = core::FormatToString("Loading {0}", URLForDisplay(URLWithoutFragment(m_address)));
    }

    // Defined here, where the page, engine and resource types the result holds by pointer are
    // complete.
    Loader::Job::Result::Result() = default;
    Loader::Job::Result::Result(Result&&) noexcept = default;
    Loader::Job::Result& Loader::Job::Result::operator=(Result&&) noexcept = default;
    Loader::Job::Result::~Result() = default;

    // The signal must precede the join: a thread in TurnUntilTaken goes on until m_taken is set,
    // and the join would wait for it forever.
    Loader::Job::~Job()
    {
        m_taken.Signal();
        m_thread.Join();
    }

    // Kept apart from the constructor so that the thread begins on a fully built job, as Run reads
    // its members at once.
    void Loader::Job::Start()
    {
        m_thread = core::Thread([this] { Run(); });
    }

    // True once Load has ended, well or not. The thread may still be running then, turning the
    // page's scripts.
    bool Loader::Job::IsFinished() const
    {
        return m_done.IsSet();
    }

    // Ends the turning and waits for the thread before touching the result. The order matters: the
    // pending navigation and the caught downloads are written after m_done is signalled, so only
    // the join makes the result complete. Called before the load is done, it blocks until then.
    // The result is moved out, so it can be taken once.
    Loader::Job::Result Loader::Job::TakeResult()
    {
        m_taken.Signal();
        m_thread.Join();
        return static_cast<Result&&>(m_result);
    }

    // Returns a copy made under the lock, because the job's thread may replace the text at any
    // moment.
    core::String Loader::Job::StatusText() const
    {
        core::SRWLockGuard guard(m_lock);
        return m_status;
    }

    void Loader::Job::SetStatus(core::StringView text)
    {
        core::SRWLockGuard guard(m_lock);
        m_status = core::String(text);
    }

    // Asks the job to end and returns at once. The flag is set and the stream and download are
    // picked up under one lock, so whichever the job's thread stores later is stored by code that
    // sees the flag and cancels it there. The cancelling itself happens after the lock is
    // released.
    void Loader::Job::Stop()
    {
        core::RCPtr<StreamedFetch> stream;
        core::RCPtr<browser::downloads::Download> download;
        {
            core::SRWLockGuard guard(m_lock);
            m_cancelled = true;
            // Also ends the turning of a page that had already loaded.
            m_taken.Signal();
            stream = m_documentStream;
            download = m_result.download;
        }
        if (stream)
            stream->Cancel();
        if (download)
            download->Cancel();
    }

    // Stores the download for the tab, or cancels it if Stop came first. Flag and download share
    // the lock with Stop, so a download is either found by Stop or cancelled here, and none slips
    // between the two.
    void Loader::Job::KeepDownload(core::RCPtr<browser::downloads::Download> download)
    {
        core::SRWLockGuard guard(m_lock);
        if (m_cancelled)
        {
            // Released first so that Cancel runs without the job's lock held, as in Stop.
            guard.Release();
            download->Cancel();
            return;
        }
        m_result.download = static_cast<core::RCPtr<browser::downloads::Download>&&>(download);
    }

    void Loader::Job::Run()
    {
        // No exception may leave the thread's function, which would end the process. Each is
        // turned into a failure text instead, and a half-built page is dropped so that the tab
        // sees a failure and no page.
        try
        {
            Load();
            m_streamed.Reset();
        }
        catch (const core::Exception& exception)
        {
            m_streamed.Reset();
            m_result.page.Reset();
            m_result.failureKind = FetchErrorKind::Other;
            m_result.failureText = core::FormatToString("Loading {0} failed: {1}",
                                                        URLForDisplay(URLWithoutFragment(m_address)),
                                                        exception.Message());
        }
        catch (...)
        {
            m_streamed.Reset();
            m_result.page.Reset();
            m_result.failureKind = FetchErrorKind::Other;
            m_result.failureText =
                core::FormatToString("Loading {0} failed", URLForDisplay(URLWithoutFragment(m_address)));
        }
        // Signalled before the turning, not after: the tab learns from it that the page can be
        // taken, and the turning lasts until it is taken. The other order would leave both waiting
        // for each other.
        m_done.Signal();
        TurnUntilTaken();
    }

    // Keeps a loaded page's timers and script work going while nobody has taken it. Without a page
    // or an engine, as after a failure or for a download, it goes straight to handing over what
    // the catcher recorded.
    void Loader::Job::TurnUntilTaken()
    {
        browser::Page* page = m_result.page.Get();
        browser::scripting::ScriptEngine* engine = m_result.scriptEngine.Get();
        if (page != nullptr && engine != nullptr)
        {
            // What the page's script does now it asks of the catcher, as while it loaded.
            page->navigationHandler = &m_catcher;
            const double frequency = static_cast<double>(core::Clock::Frequency);
            try
            {
                for (;;)
                {
                    engine->RunDueTasks();
                    // Until the next task is due; a fetch on its way is looked at every few
                    // milliseconds, and nothing waits past a frame.
                    const uint64_t now = core::Clock::Now();
                    const uint64_t next = engine->NextDueTicks();
                    // Ticks become milliseconds, with 0 for a task already due, so the subtraction
                    // of unsigned values can't wrap.
                    const double untilNext = next > now ? static_cast<double>(next - now) * 1000.0 / frequency : 0.0;
                    const double limit = engine->HasWork() ? TurnPollMilliseconds : TurnFrameMilliseconds;
                    // Rounded up so that the thread doesn't wake just before the task is due: 2.3
                    // ms waits 3. A task 50 ms away waits 16, or 4 while the engine has work, and
                    // one already due waits 0 and is run on the next pass.
                    const uint32_t wait = static_cast<uint32_t>(std::ceil(std::fmin(untilNext, limit)));
                    if (m_taken.WaitFor(wait) != core::Event::WaitResult::TimedOut)
                        break;
                }
            }
            catch (...)
            {
                // A turn that failed leaves the rest to the tab, as a failure of the load would.
            }
            // The catcher belongs to the job, and the page may outlive the job, so the page must
            // not keep pointing to it.
            page->navigationHandler = nullptr;
        }
        if (m_catcher.hasPending)
            m_result.pendingNavigation = m_catcher.pending;
        m_catcher.ClearPending();
        m_result.caughtDownloads = static_cast<core::Array<CaughtDownload>&&>(m_catcher.downloads);
    }

    // Decides what the answer becomes: a failure text, a download or a page. A result with neither
    // page nor download carries a failure kind and text. Early returns are normal ends, and Run
    // signals after each of them.
    void Loader::Job::Load()
    {
        core::RCPtr<Fetcher> fetcher(new Fetcher(m_cookieJar, m_referrer));
        SetStatus(core::FormatToString("Loading {0}", URLForDisplay(URLWithoutFragment(m_address))));

        FetchResult result;
        bool fetched;
        // The built-in page is answered from memory as if it had been fetched, and then takes the
        // same way through BuildPage as any other HTML.
        if (LoaderIsDownloadsPage(m_address))
        {
            result.url = core::String("veskarind:downloads");
            result.contentType = core::String("text/html; charset=utf-8");
            const core::StringView text = DownloadsPageText();
            result.body.InsertRange(result.body.end(), reinterpret_cast<const uint8_t*>(text.Begin()),
                                    reinterpret_cast<const uint8_t*>(text.End()));
            fetched = true;
        }
        else
        {
            browser::ResourceRequest request = m_request ? *m_request : browser::ResourceRequest();
            // Set after the copy, so a form's request keeps its other fields but goes to the job's
            // own address.
            request.url = m_address;
            request.headers.PushBack(core::StringPair{core::String("Accept"), core::String(DocumentAccept)});
            fetched = FetchDocument(*fetcher, request, &result);
            {
                // FetchDocument also returns false when the answer became a download, so this is
                // looked at before the failure below. The lock is needed because Stop reads the
                // same field from another thread.
                core::SRWLockGuard guard(m_lock);
                if (m_result.download)
                    return;
            }
        }
        if (!fetched)
        {
            // A transfer that broke off may have left a partly parsed page, which is not shown.
            m_streamed.Reset();
            m_result.failureText = static_cast<core::String&&>(result.error);
            m_result.failureKind = result.errorKind != 0 ? result.errorKind : FetchErrorKind::Other;
            return;
        }

        // The address reached after redirects, with the fragment that was asked for put back:
        // asking for /x#part and ending at /y gives /y#part.
        core::String address = result.url.IsEmpty() ? core::String(URLWithoutFragment(m_address)) : result.url;
        const core::StringView fragment = LoaderFragment(m_address);
        if (!fragment.IsEmpty())
        {
            address.AppendView("#"_sv);
            address.AppendView(fragment);
        }
        m_result.address = address;

        const core::String essence = browser::MimeType::ParseEssence(result.contentType);
        const bool image = IsImageType(essence);
        const bool displayable = IsDocumentType(essence);
        if (result.status >= 400)
        {
            const core::String status = HttpStatusText(result);
            // A streamed page's bytes were let go as they were parsed, so its body is empty even
            // when the document was not; its byte count is asked instead.
            const bool empty = m_streamed ? m_streamed->bytes == 0 : result.body.IsEmpty();
            // An error answer with a readable document, such as a 404 page in HTML, is shown with
            // the status as its first problem. One with no body, with a picture or with a type
            // that can't be shown is a failure.
            if (empty || image || !displayable)
            {
                m_streamed.Reset();
                m_result.failureKind = FetchErrorKind::ErrorStatus;
                m_result.failureText = core::FormatToString("{0} from {1}", status, URLForDisplay(result.url));
                return;
            }
            m_result.problems = status;
        }
        else if (!image && !displayable)
        {
            core::RCPtr<browser::downloads::Download> download(
                new browser::downloads::Download(result.url, m_referrer, core::StringView()));
            // The body has already been read whole, so the download starts with it and makes no
            // second request.
            download->StartWithBody(static_cast<core::Array<uint8_t>&&>(result.body), result.contentType);
            KeepDownload(static_cast<core::RCPtr<browser::downloads::Download>&&>(download));
            return;
        }

        if (m_streamed)
        {
            FinishStreamedPage(result);
            return;
        }
        BuildPage(static_cast<core::RCPtr<Fetcher>&&>(fetcher), result, essence.View(), image);
    }

    // The way for a body that is wholly in memory. The streamed way uses the same first and last
    // steps, with the parse spread between them.
    void Loader::Job::BuildPage(core::RCPtr<Fetcher> fetcher, FetchResult& result, core::StringView essence,
                                bool image)
    {
        PageParts parts = PreparePage(static_cast<core::RCPtr<Fetcher>&&>(fetcher), result);
        InstallDocument(*parts.page, *parts.resources, result, essence, image);
        CompletePage(parts);
    }

    // Makes the page and wires it up before any markup is parsed, since scripts run during the
    // parse and need their loader, cookies and storage by then. m_result.address must be set
    // already. For a streamed page the result holds just the head, so the body must not be relied
    // on here.
    Loader::Job::PageParts Loader::Job::PreparePage(core::RCPtr<Fetcher> fetcher, const FetchResult& result)
    {
        if (m_visited != nullptr)
            m_visited->Add(result.url);
        fetcher->SetDocumentURL(result.url);
        PageParts parts;
        parts.engine = core::MakePtr<browser::scripting::ScriptEngine>();
        parts.page = core::MakePtr<browser::Page>();
        parts.resources = core::MakePtr<PageResources>(fetcher, m_scheduler, m_key, result.url, parts.page.Get(),
                                                       m_visited, [this](core::StringView line) {
                                                           SetStatus(line);
                                                           LogPageLine(line);
                                                       });
        browser::scripting::ScriptEngine* engine = parts.engine.Get();
        browser::Page* page = parts.page.Get();
        PageResources* resources = parts.resources.Get();
        // What the page's scripts say reaches the log as it comes, the load's own scripts included:
        // nothing waits for the load's end, which a fault on the way would never reach.
        engine->SetConsoleListener(&LogConsoleMessage);
        // The engine fetches through the page's resources and is the page's script runner before
        // the page has a document.
        engine->resourceLoader = resources;
        engine->agentScheduler = m_agentScheduler;
        // Scripts reach the cookies the page's requests carry.
        engine->cookieJar = m_cookieJar;
        engine->windowCreatedHook = m_windowCreatedHook;
        engine->userAgent = core::String(UserAgent());
        page->SetScriptRunner(engine);
        page->SetURL(m_result.address);
        // The tab's window name passes to the new document only when KeepsWindowName allows it for
        // the old and new addresses.
        if (m_windowName && browser::KeepsWindowName(m_windowNameAddress.View(), m_result.address.View()))
            page->windowName = m_windowName;
        page->sandboxFlags = m_sandboxFlags;
        if (result.addressSpace)
            page->addressSpaceOverride = static_cast<uint8_t>(*result.addressSpace);
        page->referrer = browser::DetermineReferrer(m_referrer, m_result.address,
                                                    static_cast<browser::ReferrerPolicy>(m_referrerPolicy));
        page->applicationLoader = resources;
        page->visitedLinks = resources;
        page->GlobalStyleChange();
        page->SetViewportSize(m_viewportWidth, m_viewportHeight);
        // The page is styled for the tab's screen from its first layout on.
        if (m_screen)
            page->SetScreen(*m_screen);
        if (m_controlTheme != nullptr)
            page->SetControlTheme(m_controlTheme);
        page->SetTextMeasurer(m_textMeasurer.Get());
        page->permissionStore = m_permissions;
        page->localStorageShed = m_localStorage;     // ---- web storage
        page->sessionStorageShed = m_sessionStorage; // ---- web storage
        page->databaseShed = m_databases;
        page->fileSystemShed = m_fileSystems;
        page->cacheStore = m_cacheStorage; // ---- cache API
        page->pictureDecoder = m_pictureDecoder;
        page->WaitForParseJobs();
        page->parsePool = m_parsePool;
        page->visible = m_visible.load(std::memory_order_relaxed);
        page->pendingTiming = LoaderNavigationTiming(m_startTime, result.timing);
        // Navigations and downloads that scripts ask for during the load are recorded by the job
        // and handed to the tab in the result, not carried out here.
        page->navigationHandler = &m_catcher;
        return parts;
    }

    void Loader::Job::CompletePage(PageParts& parts)
    {
        browser::Page* page = parts.page.Get();
        PageResources* resources = parts.resources.Get();
        browser::scripting::ScriptEngine* engine = parts.engine.Get();
        // Comes first, because the failures and console messages counted below are read after the
        // resources have settled.
        resources->Settle();
        m_result.address = page->DocumentURL();
        // The catcher stays with the job until the tab takes the page (TurnUntilTaken).

        if (resources->FailureCount() == 1)
            LoaderAddProblem(m_result.problems,
                             core::FormatToString("Could not load {0}", resources->FirstFailure()).View());
        else if (resources->FailureCount() > 1)
            LoaderAddProblem(m_result.problems,
                             core::FormatToString("Could not load {0} resources, the first {1}",
                                                  resources->FailureCount(), resources->FirstFailure())
                                 .View());
        const core::String scriptSummary = SummarizeConsole(engine->ConsoleMessages());
        LoaderAddProblem(m_result.problems, scriptSummary.View());

        // Moving the pointer leaves the cache where it is, so the plain pointer given to the page
        // by SetTextMeasurer stays valid. The tab must keep the measurer as long as the page.
        m_result.textMeasurer = static_cast<core::Ptr<browser::graphics::FontCache>&&>(m_textMeasurer);
        m_result.measurerBaseGeneration = m_measurerBaseGeneration;
        // A page already held goes before its engine and resources are replaced, as a page keeps
        // plain pointers to both. The new page is moved in last for the same reason.
        m_result.page.Reset();
        m_result.scriptEngine = static_cast<core::Ptr<browser::scripting::ScriptEngine>&&>(parts.engine);
        m_result.pageResources = static_cast<core::Ptr<PageResources>&&>(parts.resources);
        m_result.page = static_cast<core::Ptr<browser::Page>&&>(parts.page);
    }

    // Called when the head arrives, before any of the body is read. For a type that isn't streamed
    // it leaves m_streamed null, which makes FetchDocument gather the bytes.
    void Loader::Job::StartStreamedPage(Fetcher& fetcher, const FetchResult& head)
    {
        const core::String essence = browser::MimeType::ParseEssence(head.contentType);
        if (!LoaderIsStreamedType(essence.View()))
            return;
        core::String address = head.url.IsEmpty() ? core::String(URLWithoutFragment(m_address)) : head.url;
        const core::StringView fragment = LoaderFragment(m_address);
        if (!fragment.IsEmpty())
        {
            address.AppendView("#"_sv);
            address.AppendView(fragment);
        }
        // PreparePage takes the page's address from here, so it is set before the call. Load later
        // computes it again by the same rule.
        m_result.address = address;
        m_streamed = core::MakePtr<StreamedPage>(head.contentType.View());
        m_streamed->parts = PreparePage(core::RCPtr<Fetcher>(&fetcher), head);
        m_streamed->parts.page->BeginHTML();
    }

    // Decodes one piece and passes its text to the parse. A piece may give no text yet, and then
    // nothing is appended. The text buffer is reused from piece to piece.
    void Loader::Job::FeedStreamedPage(const uint8_t* bytes, uint64_t count)
    {
        StreamedPage& streamed = *m_streamed;
        streamed.text.Clear();
        streamed.decoder.Feed(bytes, count, streamed.text);
        if (!streamed.text.IsEmpty())
            streamed.parts.page->AppendHTML(streamed.text.View());
    }

    void Loader::Job::FinishStreamedPage(const FetchResult& result)
    {
        StreamedPage& streamed = *m_streamed;
        streamed.text.Clear();
        // Gives out what the decoder still held back, so it must come before the last AppendHTML
        // and before the warning is read.
        streamed.decoder.Finish(streamed.text);
        browser::Page& page = *streamed.parts.page;
        if (!streamed.text.IsEmpty())
            page.AppendHTML(streamed.text.View());
        streamed.text = core::String();
        LoaderAddProblem(m_result.problems, streamed.decoder.Warning().View());
        // Before the document is installed: its scripts read it, its sheets and frames fall back to it.
        page.documentEncoding = core::String(streamed.decoder.EncodingName());
        // The page took the head's timing when its parse began; the end is known now.
        page.timing = LoaderNavigationTiming(m_startTime, result.timing);
        page.FinishHTML();
        CompletePage(streamed.parts);
        m_streamed.Reset();
    }

    // Fills a prepared page in one of four ways: a wrapper around a picture, XML, plain text in a
    // pre element, or HTML. The result's body is used up or freed on the way, except for XML,
    // which is parsed from the bytes in place.
    void Loader::Job::InstallDocument(browser::Page& page, PageResources& resources, FetchResult& result,
                                      core::StringView essence, bool image)
    {
        // Tested before XML because a picture's type can also end in "+xml", as "image/svg+xml"
        // does.
        if (image)
        {
            // The wrapper page's picture takes the body from the stash: the
            // picture is fetched once.
            resources.Stash(result.url, static_cast<core::Array<uint8_t>&&>(result.body), result.contentType);
            // Name and address come from outside and are escaped, so that a quote or an angle
            // bracket in them can't become markup of the wrapper.
            const core::String html = core::FormatToString(
                "<!DOCTYPE html><html><head><title>{0}</title></head><body style=\"margin:0;height:100vh;display:flex;"
                "align-items:center;justify-content:center;background:#0e0e0e\"><img src=\"{1}\" "
                "style=\"max-width:100%;max-height:100vh\"></body></html>",
                browser::EscapeHTML(LoaderPictureName(result.url), false), browser::EscapeHTML(result.url, true));
            page.LoadHTML(html);
            return;
        }
        if (LoaderIsXmlType(essence))
        {
            // Handed over as undecoded bytes with the content type, unlike the text below, which
            // is decoded first.
            page.LoadXML(result.body.Data(), result.body.Count(), m_result.address, result.contentType);
            return;
        }
        PageText text = DecodePageText(result);
        LoaderAddProblem(m_result.problems, text.warning);
        page.documentEncoding = static_cast<core::String&&>(text.encoding);
        // The decoded text replaces the bytes, which are freed before the parse so that a large
        // page isn't held twice.
        result.body = core::Array<uint8_t>();
        if (browser::MimeType::IsTextual(essence))
        {
            const core::String html = core::FormatToString(
                "<!DOCTYPE html><html><head></head><body><pre>{0}</pre></body></html>",
                browser::EscapeHTML(text.text, false));
            // Freed for the same reason: the wrapper now holds its own escaped copy.
            text.text = core::String();
            page.LoadHTML(html);
        }
        else
            page.LoadHTML(text.text);
    }

    // Returns true with the result filled, its body empty if the page was streamed. Returns false
    // with an error set, or with a download kept in m_result, which the caller must check first.
    // Without a scheduler, or for a scheme other than http and https, the fetch is done in one
    // blocking call.
    bool Loader::Job::FetchDocument(Fetcher& fetcher, const browser::ResourceRequest& request, FetchResult* result)
    {
        if (m_scheduler == nullptr ||
            (!URLHasScheme(request.url, "http"_sv) && !URLHasScheme(request.url, "https"_sv)))
        {
            if (!fetcher.Fetch(request, result))
                return false;
            // The limit is tested after the whole body has arrived here. A body of exactly the
            // limit passes, as it does in the streamed way below.
            if (result->body.Count() <= m_documentLimit)
                return true;
            result->body = core::Array<uint8_t>();
            return result->Fail(FetchErrorKind::TooLarge, LoaderTooLargeText(m_address, m_documentLimit));
        }

        // The copy keeps the job's tab and owner, so StopJob's cancelling by owner reaches this
        // request too.
        browser::RequestKey key = m_key;
        key.origin = browser::RequestScheduler::OriginKey(request.url);
        core::RCPtr<StreamedFetch> stream =
            StreamedFetch::Start(m_scheduler, key, core::RCPtr<Fetcher>(&fetcher), request, true, nullptr);
        {
            // Stored and checked under one lock: if Stop ran before the stream existed it had
            // nothing to cancel, so that is made up for here.
            core::SRWLockGuard guard(m_lock);
            m_documentStream = stream;
            if (m_cancelled)
                stream->Cancel();
        }
        core::Array<uint8_t> document;
        uint64_t documentBytes = 0;
        bool haveHead = false;
        for (;;)
        {
            // The signal is consumed before Poll, not after. Progress that arrives once Poll has
            // looked then raises it again, and the wait at the end of the loop returns instead of
            // sleeping through it.
            core::Event wake = stream->WakeEvent();
            stream->ConsumeSignal();
            {
                // A stopped job waits for nothing more: its fetch lets go of the network by itself.
                core::SRWLockGuard guard(m_lock);
                if (m_cancelled)
                {
                    result->error = core::FormatToString("The request for {0} was called off",
                                                         URLForDisplay(URLWithoutFragment(m_address)));
                    result->errorKind = FetchErrorKind::Other;
                    return false;
                }
            }
            StreamedFetch::Progress progress;
            stream->Poll(&progress);
            if (progress.hasHead)
            {
                haveHead = true;
                const int64_t responseStart = progress.head.timing.responseStart;
                *result = static_cast<FetchResult&&>(progress.head);
                result->timing.responseStart = responseStart;
                // Decided from the head alone and before StartStreamedPage, so no page is made for
                // an answer that is to be saved.
                if (ShouldDownload(*result))
                {
                    const core::String* disposition = result->FirstHeader("Content-Disposition"_sv);
                    core::RCPtr<browser::downloads::Download> download(
                        new browser::downloads::Download(m_address, m_referrer, core::StringView()));
                    if (download->Respond(result->url, result->contentType,
                                          disposition != nullptr ? disposition->View() : core::StringView(),
                                          PlainContentLength(result->headers)))
                    {
                        // Pieces that came together with the head are passed on before the stream
                        // is attached, so the file's bytes stay in order.
                        for (core::Array<uint8_t>& piece : progress.pieces)
                            download->AppendBuffered(static_cast<core::Array<uint8_t>&&>(piece));
                        stream->AttachDownload(download);
                    }
                    else
                        stream->Cancel();
                    // Kept even when it did not accept the response, so that Load finds a download
                    // and doesn't report a failed page.
                    KeepDownload(static_cast<core::RCPtr<browser::downloads::Download>&&>(download));
                    return false;
                }
                StartStreamedPage(fetcher, *result);
            }
            for (core::Array<uint8_t>& piece : progress.pieces)
            {
                // Counted before the piece is used, so a piece that crosses the limit is never
                // parsed: with a limit of 10 MiB and 9 read, a piece of 2 MiB ends the load.
                documentBytes += piece.Count();
                if (documentBytes > m_documentLimit)
                {
                    // The rest is not read: the transfer stops at its next piece.
                    stream->Cancel();
                    m_streamed.Reset();
                    result->body = core::Array<uint8_t>();
                    result->error = LoaderTooLargeText(m_address, m_documentLimit);
                    result->errorKind = FetchErrorKind::TooLarge;
                    return false;
                }
                if (m_streamed)
                {
                    // Parsed and let go: a page read as a stream keeps only its tree.
                    m_streamed->bytes = documentBytes;
                    FeedStreamedPage(piece.Data(), piece.Count());
                    piece = core::Array<uint8_t>();
                }
                else
                    document.InsertRange(document.end(), piece.begin(), piece.end());
            }
            // Looked at after the pieces, because the last of them can come in the same Poll as
            // the end.
            if (progress.done)
            {
                if (haveHead && progress.success)
                {
                    // The final timing replaces the one from the head, except for the response
                    // start, which stays as it was when the head came.
                    const int64_t responseStart = result->timing.responseStart;
                    result->timing = progress.timing;
                    result->timing.responseStart = responseStart;
                    result->body = static_cast<core::Array<uint8_t>&&>(document);
                    return true;
                }
                result->error = progress.error;
                result->errorKind = progress.errorKind != 0 ? progress.errorKind : FetchErrorKind::Other;
                result->blockedByLocalNetworkAccess = progress.blockedByLocalNetworkAccess;
                return false;
            }
            // Sleeps until the stream signals. Stop reaches a thread waiting here by cancelling
            // the stream, since m_taken isn't watched in this loop.
            wake.Wait();
        }
    }
}
