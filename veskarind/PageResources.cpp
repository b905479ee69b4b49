/*
 * Serves the loads of one page: blocking ones that return their bytes, deferred ones whose answers
 * arrive through callbacks, streams, preloads and sockets. Each request is resolved against the
 * document's base and given the page's origin and policy, then answered from the stash, from a
 * matching prefetch, or by the fetcher, through the scheduler for http and https. Before Settle,
 * loads block unless they may be deferred; afterwards, given a scheduler, StartFetch and
 * StartStreamedFetch queue records that Pump later delivers. Pump therefore has to be called
 * repeatedly while HasPendingWork reports true, and callbacks may start or cancel work from inside
 * it. The prefetch list, the recorded outcomes and the scheduler key are shared by all these
 * paths.
 */
#include "veskarind/PageResources.h"

#include "browser/Page.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/net/RequestScheduler.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "veskarind/Fetcher.h"
#include "veskarind/SocketHub.h"
#include "veskarind/StreamedFetch.h"
#include "veskarind/URLText.h"
#include "veskarind/VisitedLinkStore.h"

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        int64_t PageResourcesNow() noexcept
        {
            return static_cast<int64_t>(core::Clock::Now());
        }

        // Converts a span of clock ticks to whole milliseconds, rounded down: 25,000 ticks at
        // 10,000,000 per second give 2. A span that is empty or runs backwards gives 0, which
        // LogFetch relies on for fetches that began before they were asked for.
        uint64_t PageResourcesMilliseconds(int64_t from, int64_t to) noexcept
        {
            if (to <= from || core::Clock::Frequency == 0)
                return 0;
            return uint64_t(to - from) * 1000 / core::Clock::Frequency;
        }

        bool PageResourcesIsHttp(core::StringView url)
        {
            return URLHasScheme(url, "http"_sv) || URLHasScheme(url, "https"_sv);
        }

        // Compares only the fields that have a meaning: the initiator's space counts while the
        // policy is enabled, and the target space counts when one is declared. Two disabled
        // policies without a declared target are equal even if their space fields differ.
        bool PageResourcesSamePolicy(const browser::LocalNetworkAccessPolicy& a, const browser::LocalNetworkAccessPolicy& b) noexcept
        {
            if (a.enabled != b.enabled || a.secureContext != b.secureContext ||
                a.localNetworkGranted != b.localNetworkGranted ||
                a.loopbackNetworkGranted != b.loopbackNetworkGranted ||
                a.targetSpaceDeclared != b.targetSpaceDeclared)
                return false;
            if (a.enabled != 0 && a.initiatorSpace != b.initiatorSpace)
                return false;
            return a.targetSpaceDeclared == 0 || a.targetSpace == b.targetSpace;
        }

        // A state that finished at once with the given outcome.
        core::RCPtr<ScheduledFetch> PageResourcesFinishedState(bool success, FetchResult& result)
        {
            // The state is complete before anyone sees it, so an answer known at once can sit in
            // m_pendingFetches like a running fetch and is delivered by the next Pump.
            core::RCPtr<ScheduledFetch> state(new ScheduledFetch());
            state->Complete(success, result);
            return state;
        }
    }

    void LogPageLine(core::StringView line)
    {
        core::Log(core::LogLevelPlain, __FILE__, __LINE__, core::FormatToString("page: {0}", line));
    }

    PageResources::PageResources(core::RCPtr<Fetcher> fetcher, browser::RequestScheduler* scheduler,
                                 const browser::RequestKey& key, core::StringView documentAddress,
                                 browser::Page* page, VisitedLinkStore* visited, PageLogSink logSink)
        : m_fetcher(static_cast<core::RCPtr<Fetcher>&&>(fetcher)),
          m_scheduler(scheduler),
          m_key(key),
          m_documentAddress(documentAddress),
          m_page(page),
          m_visited(visited),
          m_logSink(static_cast<PageLogSink&&>(logSink))
    {
    }

    // Queued and running work is cancelled by owner, which reaches every request started here
    // because KeyFor keeps m_key's owner. Streams are also cancelled through their own states.
    PageResources::~PageResources()
    {
        if (m_scheduler != nullptr)
            m_scheduler->CancelOwner(m_key.owner);
        for (PendingStream& stream : m_streams)
            stream.state->Cancel();
        // A fetch still running holds the fetcher: its idle connections close now, not when it ends.
        m_fetcher->DropConnections();
    }

    // Uses the sink given at construction until Settle clears it; from then on the lines go to the
    // general log.
    void PageResources::Log(core::StringView line)
    {
        if (m_logSink)
            m_logSink(line);
        else
            LogPageLine(line);
    }

    // The base is computed on the first call and kept while m_baseComputed stays true. The view
    // returned points into m_baseAddress, so it must not outlive this object or a new computation.
    core::StringView PageResources::BaseURL()
    {
        if (!m_baseComputed)
        {
            // Without a page or a parsed document the base comes from the document's address
            // alone.
            const browser::dom::Node* document =
                m_page != nullptr && m_page->document ? m_page->document.Get() : nullptr;
            m_baseAddress = DocumentBaseURL(m_documentAddress, document);
            m_baseComputed = true;
        }
        return m_baseAddress;
    }

    core::String PageResources::Resolve(core::StringView url)
    {
        return ResolveURLText(BaseURL(), url);
    }

    // Builds the plain GET that prefetches and simple loads use. MayUsePreload compares other
    // requests with this one, so a field added here that affects the answer has to be compared
    // there too.
    browser::ResourceRequest PageResources::RequestFor(core::StringView url) const
    {
        browser::ResourceRequest request = MakeGetRequest(url);
        if (m_page != nullptr)
        {
            request.initiatorOrigin = m_page->SerializedOrigin();
            request.localNetworkAccess = m_page->PolicyRecord();
            request.siteForCookies = m_page->CookieSite();
        }
        return request;
    }

    // Works on a copy, leaving the caller's request as it was. The address is made absolute first,
    // so the page fills in the policy for the real target.
    browser::ResourceRequest PageResources::Prepared(const browser::ResourceRequest& request)
    {
        browser::ResourceRequest copy = request;
        copy.url = Resolve(request.url);
        if (m_page != nullptr)
            m_page->FillRequestPolicy(copy);
        return copy;
    }

    void PageResources::ReportRefusal(const FetchResult& result)
    {
        // A refusal goes to the page's console through its script runner, as
        // an error; without a runner nobody hears it.
        if (result.blockedByLocalNetworkAccess && m_page != nullptr && m_page->scriptRunner != nullptr)
            m_page->scriptRunner->LogWarning(*m_page, result.error.View());
    }

    // Only a document that is itself a file may load files: a page at an https address asking for
    // a file address is refused, while a page opened from disk is not.
    bool PageResources::RefusesLocalFile(core::StringView url) const
    {
        return URLHasScheme(url, "file"_sv) && !URLHasScheme(m_documentAddress, "file"_sv);
    }

    // A prefetch was sent as a plain GET, so its answer fits only a request that would have gone
    // out the same way. A request with one extra header, a body, other credentials or redirects
    // turned off gets its own fetch.
    bool PageResources::MayUsePreload(const browser::ResourceRequest& request) const
    {
        if (!request.method.View().Equals("GET"_sv) || !request.headers.IsEmpty() || !request.body.IsEmpty() ||
            request.credentials != browser::CredentialsMode::Include || !request.followRedirects)
            return false;
        // Origin, network policy and cookie site can still differ from the page's own values, and
        // each may change whether or how the server answers.
        const browser::ResourceRequest plain = RequestFor(request.url);
        return request.initiatorOrigin.View().Equals(plain.initiatorOrigin) &&
               PageResourcesSamePolicy(request.localNetworkAccess, plain.localNetworkAccess) &&
               request.siteForCookies == plain.siteForCookies;
    }

    // Only the origin differs between the page's requests; the rest of m_key, its owner included,
    // is kept, so that CancelOwner in the destructor finds them all.
    browser::RequestKey PageResources::KeyFor(core::StringView url) const
    {
        browser::RequestKey key = m_key;
        key.origin = browser::RequestScheduler::OriginKey(url);
        return key;
    }

    // Hands over a prefetch and removes it from the list, so it answers one load and a second load
    // of the address starts afresh. The whole address must match, fragment included. Returns null
    // when there is none; a preload waiter that holds the same state still gets its answer.
    core::RCPtr<ScheduledFetch> PageResources::TakePrefetched(core::StringView url)
    {
        for (uint64_t i = 0; i < m_prefetches.Count(); ++i)
            if (m_prefetches[i].url.View().Equals(url))
            {
                core::RCPtr<ScheduledFetch> state = static_cast<core::RCPtr<ScheduledFetch>&&>(m_prefetches[i].state);
                m_prefetches.RemoveAt(i);
                return state;
            }
        return nullptr;
    }

    // Blocks until the answer is there or the request's deadline passes. True means that a
    // response came, whatever its status: a 404 returns true, and callers that care look at the
    // status themselves.
    bool PageResources::FetchAndWait(const browser::ResourceRequest& request, bool mayUsePreload,
                                     FetchResult* result)
    {
        const int64_t start = PageResourcesNow();
        bool success;
        // Other schemes, and every request when there is no scheduler, go straight to the fetcher
        // on this call.
        if (m_scheduler != nullptr && PageResourcesIsHttp(request.url))
        {
            core::RCPtr<ScheduledFetch> state;
            // A prefetch that is still running is joined here instead of sending the same request
            // twice.
            if (mayUsePreload)
                state = TakePrefetched(request.url);
            if (!state)
                state = ScheduledFetch::Start(m_scheduler, KeyFor(request.url), m_fetcher, request, true);
            if (state->Wait(m_scheduler, request.deadline))
                success = state->TakeResult(result);
            else
            {
                // The fetch goes on unwatched; its answer is dropped with the state.
                result->Clear();
                result->Fail(FetchErrorKind::NoResponse,
                             core::FormatToString("The request for {0} timed out",
                                                  URLForDisplay(URLWithoutFragment(request.url))));
                success = false;
            }
        }
        else
            success = m_fetcher->Fetch(request, result);
        LogFetch(request.method, request.url, success, *result, start);
        // Only an outcome of a plain request is recorded, since Preload answers from these records
        // and asks on behalf of plain requests. A 404 is recorded as not loaded even though this
        // method returns true for it.
        if (mayUsePreload)
            NoteOutcome(request.url, success && result->status < 400);
        return success;
    }

    // Keeps one record for each address, and the latest outcome replaces the earlier one.
    void PageResources::NoteOutcome(core::StringView url, bool loaded)
    {
        for (FetchOutcome& outcome : m_outcomes)
            if (outcome.url.View().Equals(url))
            {
                outcome.loaded = loaded;
                return;
            }
        m_outcomes.PushBack(FetchOutcome{core::String(url), loaded});
    }

    bool PageResources::LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes)
    {
        core::String type;
        return LoadLocalFileTyped(url, bytes, &type);
    }

    // Despite its name this loads any address the fetcher can handle. On failure the type is left
    // empty and the bytes are untouched, and the failure is noted.
    bool PageResources::LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type)
    {
        type->Clear();
        const core::String address = Resolve(url);
        // The stash is tried before the file check and before any fetch, as it already holds the
        // bytes.
        const core::StringView plain = URLWithoutFragment(address);
        FetchResult stashed;
        if (TakeStash(plain, &stashed))
        {
            *bytes = static_cast<core::Array<uint8_t>&&>(stashed.body);
            *type = static_cast<core::String&&>(stashed.contentType);
            return true;
        }
        if (RefusesLocalFile(address))
        {
            NoteFailure(address, core::StringView(LocalFileRefusal));
            return false;
        }
        Log(core::FormatToString("Loading {0}", URLForDisplay(plain)));
        FetchResult result;
        // The request comes from RequestFor, so it is plain by construction and may take a
        // prefetch without asking MayUsePreload.
        if (!FetchAndWait(RequestFor(address), true, &result))
        {
            NoteFailure(address, result.error);
            ReportRefusal(result);
            return false;
        }
        // An error status counts as a failure here because the caller gets only bytes and would
        // take an error page for the resource. FetchResource instead passes such a response on
        // with its status.
        if (result.status >= 400)
        {
            NoteFailure(address, HttpStatusText(result));
            return false;
        }
        *bytes = static_cast<core::Array<uint8_t>&&>(result.body);
        *type = static_cast<core::String&&>(result.contentType);
        return true;
    }

    // Blocking load of a full request. False means that no response came; a response with status
    // 404 or 500 still returns true and is not noted as a failure.
    bool PageResources::FetchResource(const browser::ResourceRequest& request, browser::ResourceResponse* response)
    {
        browser::ResourceRequest copy = Prepared(request);
        if (RefusesLocalFile(copy.url))
        {
            NoteFailure(copy.url, core::StringView(LocalFileRefusal));
            return false;
        }
        FetchResult result;
        // A stashed body answers a GET without a body, whatever its headers; MakeResourceResponse
        // then builds the same kind of response as for a real fetch.
        if (IsStashable(copy) && TakeStash(copy.url, &result))
        {
            MakeResourceResponse(copy.url, static_cast<FetchResult&&>(result), response);
            return true;
        }
        Log(core::FormatToString("Fetching {0} {1}", copy.method, URLForDisplay(URLWithoutFragment(copy.url))));
        if (!FetchAndWait(copy, MayUsePreload(copy), &result))
        {
            NoteFailure(copy.url, result.error);
            ReportRefusal(result);
            return false;
        }
        MakeResourceResponse(copy.url, static_cast<FetchResult&&>(result), response);
        return true;
    }

    // Starts a plain fetch ahead of need and keeps it for a later load of the same address. It
    // does nothing without a scheduler, for other schemes, or when the address is already listed.
    void PageResources::Prefetch(core::StringView url)
    {
        if (m_scheduler == nullptr)
            return;
        const core::String address = Resolve(url);
        if (!PageResourcesIsHttp(address))
            return;
        for (const Prefetched& entry : m_prefetches)
            if (entry.url.View().Equals(address))
                return;
        // The stash will answer this address from memory, so a fetch would be wasted. Preload
        // depends on this being the one case in which an http address is left without an entry.
        if (!m_stashAddress.IsEmpty() && m_stashAddress.View().Equals(URLWithoutFragment(address)))
            return;
        // The entry starts unclaimed, so DropUnclaimedPrefetches removes it unless a load takes it
        // or Preload claims it first.
        m_prefetches.PushBack(
            Prefetched{address, ScheduledFetch::Start(m_scheduler, KeyFor(address), m_fetcher, RequestFor(address), false),
                       false});
    }

    // Looks at an answer without using it up: the prefetch stays listed for the load that will
    // take it. Returns false when the address was never prefetched or its state has no result to
    // copy.
    bool PageResources::TakePreload(core::StringView url, core::Array<uint8_t>* bytes, core::String* type)
    {
        if (m_scheduler == nullptr)
            return false;
        const core::String address = Resolve(url);
        if (!m_stashAddress.IsEmpty() && m_stashAddress.View().Equals(URLWithoutFragment(address)))
        {
            // A copy: the stash still answers the first load.
            *bytes = m_stashBytes;
            *type = m_stashType;
            return true;
        }
        for (const Prefetched& entry : m_prefetches)
            if (entry.url.View().Equals(address))
                return entry.state->CopyResult(bytes, type);
        return false;
    }

    // Tells done whether the address loads with a status below 400. With a scheduler the answer is
    // queued, so done is called from Pump and never from inside this call; without one, done runs
    // before this returns.
    void PageResources::Preload(core::StringView url, core::Function<void(bool)> done)
    {
        const core::String address = Resolve(url);
        if (m_scheduler != nullptr && PageResourcesIsHttp(address))
        {
            // An address that was already loaded is answered from its recorded outcome, without
            // another request.
            for (const FetchOutcome& outcome : m_outcomes)
                if (outcome.url.View().Equals(address))
                {
                    m_preloadWaiters.PushBack(PreloadWaiter{nullptr, outcome.loaded, static_cast<core::Function<void(bool)>&&>(done)});
                    return;
                }
            // A running plain fetch of the same address is shared. One that differs from a plain
            // request is skipped, as its outcome says nothing about a plain load.
            for (const PendingFetch& pending : m_pendingFetches)
                if (pending.mayUsePreload && pending.url.View().Equals(address))
                {
                    m_preloadWaiters.PushBack(PreloadWaiter{pending.state, false, static_cast<core::Function<void(bool)>&&>(done)});
                    return;
                }
            Prefetch(address);
            for (Prefetched& entry : m_prefetches)
                if (entry.url.View().Equals(address))
                {
                    // Someone now waits for this entry, so it must survive DropUnclaimedPrefetches
                    // and remain there for the load that follows.
                    entry.claimed = true;
                    m_preloadWaiters.PushBack(PreloadWaiter{entry.state, false, static_cast<core::Function<void(bool)>&&>(done)});
                    return;
                }
            // The stashed document itself: it loads.
            m_preloadWaiters.PushBack(PreloadWaiter{nullptr, true, static_cast<core::Function<void(bool)>&&>(done)});
            return;
        }
        // Other schemes are fetched on the spot, as is everything when there is no scheduler.
        FetchResult result;
        const bool answer = m_fetcher->Fetch(RequestFor(address), &result) && result.status <= 399;
        if (m_scheduler != nullptr)
            m_preloadWaiters.PushBack(PreloadWaiter{nullptr, answer, static_cast<core::Function<void(bool)>&&>(done)});
        else
            done(answer);
    }

    // Before the page is ready, a request that cannot be deferred is loaded in this call and done
    // runs before it returns. Otherwise the request becomes a pending record and done runs from a
    // later Pump, even when the result is known at once.
    void PageResources::StartFetch(const browser::ResourceRequest& request,
                                   core::Function<void(bool, browser::ResourceResponse*)> done)
    {
        if (!IsReady() && !(request.deferrable && CanDeferFetch(request.url.View())))
        {
            browser::ResourceResponse response;
            const bool ok = FetchResource(request, &response);
            done(ok, &response);
            return;
        }
        browser::ResourceRequest copy = Prepared(request);
        Log(core::FormatToString("Fetching {0} {1}", copy.method, URLForDisplay(URLWithoutFragment(copy.url))));
        PendingFetch pending;
        pending.method = copy.method;
        pending.url = copy.url;
        pending.done = static_cast<core::Function<void(bool, browser::ResourceResponse*)>&&>(done);
        pending.mayUsePreload = MayUsePreload(copy);
        // Taken before the state is chosen, so the time logged later covers waiting in the
        // scheduler's queue as well.
        pending.start = PageResourcesNow();
        FetchResult stashed;
        // Each branch leaves pending.state set, which Pump needs because it asks every record
        // whether it is done without checking for null.
        if (IsStashable(copy) && TakeStash(copy.url, &stashed))
            pending.state = PageResourcesFinishedState(true, stashed);
        else if (RefusesLocalFile(copy.url))
        {
            FetchResult refused;
            refused.Fail(FetchErrorKind::CannotLoad, core::String(LocalFileRefusal));
            pending.state = PageResourcesFinishedState(false, refused);
        }
        else if (!PageResourcesIsHttp(copy.url))
        {
            FetchResult result;
            const bool ok = m_fetcher->Fetch(copy, &result);
            pending.state = PageResourcesFinishedState(ok, result);
        }
        else
        {
            if (pending.mayUsePreload)
                pending.state = TakePrefetched(copy.url);
            // The scheduler cannot be null here: both IsReady and CanDeferFetch, one of which held
            // above, require it.
            if (!pending.state)
                pending.state = ScheduledFetch::Start(m_scheduler, KeyFor(copy.url), m_fetcher, copy, false);
        }
        m_pendingFetches.PushBack(static_cast<PendingFetch&&>(pending));
    }

    // Starts a fetch whose body is handed over in pieces by PumpStreams, and returns the id that
    // the cancel, pause, resume and acknowledge calls take. Requests that may not stream yet, and
    // those that are not http or https, go to the base class.
    uint64_t PageResources::StartStreamedFetch(const browser::ResourceRequest& request,
                                               browser::FetchStreamHandlers handlers)
    {
        const core::String address = Resolve(request.url);
        // Before the end of the load a stream goes out only when nothing waits for its body.
        if ((!IsReady() && !(request.deferrable && CanDeferFetch(address.View()))) || !PageResourcesIsHttp(address))
            return ResourceLoader::StartStreamedFetch(request, static_cast<browser::FetchStreamHandlers&&>(handlers));
        browser::ResourceRequest copy = Prepared(request);
        Log(core::FormatToString("Fetching {0} {1}", copy.method, URLForDisplay(URLWithoutFragment(copy.url))));
        PendingStream stream;
        // Ids come from a counter and are not positions in m_streams, since records move down
        // whenever an earlier stream ends.
        stream.id = m_nextStreamId++;
        stream.method = copy.method;
        stream.url = copy.url;
        // The acknowledged handler is read here, before the handlers are moved into the record
        // below.
        stream.state = StreamedFetch::Start(m_scheduler, KeyFor(copy.url), m_fetcher, copy, false, nullptr,
                                            handlers.acknowledged);
        // All streams signal the one event, so WaitForStreams can sleep until any of them has
        // news.
        stream.state->AlsoWake(m_streamWake);
        stream.handlers = static_cast<browser::FetchStreamHandlers&&>(handlers);
        stream.start = PageResourcesNow();
        const uint64_t id = stream.id;
        m_streams.PushBack(static_cast<PendingStream&&>(stream));
        return id;
    }

    // The record goes together with its fetch, so no later Pump calls its handlers. An id that is
    // unknown or already finished is ignored. This may be called from a stream's own handler;
    // PumpStreams searches for the record again after each call.
    void PageResources::CancelFetch(uint64_t id)
    {
        for (uint64_t i = 0; i < m_streams.Count(); ++i)
            if (m_streams[i].id == id)
            {
                m_streams[i].state->Cancel();
                m_streams.RemoveAt(i);
                return;
            }
    }

    void PageResources::PauseFetch(uint64_t id)
    {
        for (PendingStream& stream : m_streams)
            if (stream.id == id)
                stream.state->Pause();
    }

    void PageResources::ResumeFetch(uint64_t id)
    {
        for (PendingStream& stream : m_streams)
            if (stream.id == id)
                stream.state->Resume();
    }

    // The total is passed on to the stream's state as it is; an id that has ended has no effect.
    void PageResources::AcknowledgeFetch(uint64_t id, uint64_t total)
    {
        for (PendingStream& stream : m_streams)
            if (stream.id == id)
                stream.state->Acknowledge(total);
    }

    // The hub is made for the first socket, so a page without sockets has none. Sending and
    // closing before that do nothing.
    uint64_t PageResources::OpenSocket(core::StringView host, uint16_t port, bool tls,
                                       const browser::LocalNetworkAccessPolicy& policy,
                                       browser::SocketHandlers handlers)
    {
        if (!m_hub)
            m_hub = core::MakePtr<SocketHub>();
        Log(core::FormatToString("Opening a socket to {0}:{1}{2}", host, port, tls ? " over TLS"_sv : ""_sv));
        return m_hub->Open(host, port, tls, policy, static_cast<browser::SocketHandlers&&>(handlers));
    }

    void PageResources::SocketSend(uint64_t id, core::Array<uint8_t> bytes)
    {
        if (m_hub)
            m_hub->Send(id, static_cast<core::Array<uint8_t>&&>(bytes));
    }

    void PageResources::SocketClose(uint64_t id)
    {
        if (m_hub)
            m_hub->Close(id);
    }

    // Deferred work needs both the end of the load, marked by Settle, and a scheduler to run it.
    bool PageResources::IsReady()
    {
        return m_settled && m_scheduler != nullptr;
    }

    bool PageResources::CanDeferFetch(core::StringView url)
    {
        return m_scheduler != nullptr && PageResourcesIsHttp(Resolve(url));
    }

    // Delivers whatever has arrived, in the order sockets, streams, whole fetches, preload
    // answers, and tells whether any callback ran. It does not wait for anything.
    bool PageResources::Pump()
    {
        bool delivered = m_hub ? m_hub->Pump() : false;
        // PumpStreams stands first so that it runs even when the sockets have already delivered
        // something.
        delivered = PumpStreams() || delivered;

        // Finished records are moved out before any callback runs, because done may call
        // StartFetch and change m_pendingFetches. A fetch started that way waits for the next
        // Pump.
        core::Array<PendingFetch> finished;
        for (uint64_t i = 0; i < m_pendingFetches.Count();)
        {
            if (m_pendingFetches[i].state->IsDone())
            {
                finished.PushBack(static_cast<PendingFetch&&>(m_pendingFetches[i]));
                m_pendingFetches.RemoveAt(i);
            }
            else
                ++i;
        }
        // Delivered in the order in which they finished (a stable insertion sort).
        for (uint64_t i = 1; i < finished.Count(); ++i)
            for (uint64_t j = i; j > 0 && finished[j].state->CompletionNumber() < finished[j - 1].state->CompletionNumber();
                 --j)
            {
                PendingFetch moved = static_cast<PendingFetch&&>(finished[j]);
                finished[j] = static_cast<PendingFetch&&>(finished[j - 1]);
                finished[j - 1] = static_cast<PendingFetch&&>(moved);
            }
        for (PendingFetch& pending : finished)
        {
            FetchResult result;
            const bool success = pending.state->TakeResult(&result);
            LogFetch(pending.method, pending.url, success, result, pending.start);
            // The outcome is noted before done runs and before the result is moved away, so a
            // Preload of this address made inside done finds it and is answered further down in
            // this same Pump.
            if (pending.mayUsePreload)
                NoteOutcome(pending.url, success && result.status < 400);
            browser::ResourceResponse response;
            if (success)
                MakeResourceResponse(pending.url, static_cast<FetchResult&&>(result), &response);
            else
            {
                NoteFailure(pending.url, result.error);
                ReportRefusal(result);
            }
            pending.done(success, &response);
            delivered = true;
        }

        // Collected after the fetches were delivered, and again moved out first: a Preload made
        // from one of these callbacks is answered by the next Pump.
        core::Array<PreloadWaiter> answered;
        for (uint64_t i = 0; i < m_preloadWaiters.Count();)
        {
            const PreloadWaiter& waiter = m_preloadWaiters[i];
            // A waiter without a state carries its answer already, from a recorded outcome, the
            // stash or a direct fetch.
            if (!waiter.state || waiter.state->IsDone())
            {
                answered.PushBack(static_cast<PreloadWaiter&&>(m_preloadWaiters[i]));
                m_preloadWaiters.RemoveAt(i);
            }
            else
                ++i;
        }
        for (PreloadWaiter& waiter : answered)
        {
            waiter.done(waiter.state ? waiter.state->SucceededBelow400() : waiter.answer);
            delivered = true;
        }
        return delivered;
    }

    // Counts busy sockets as well, unlike HasPendingFetch, which covers fetches, streams and
    // preload answers.
    bool PageResources::HasPendingWork()
    {
        return HasPendingFetch() || (m_hub && m_hub->IsBusy());
    }

    bool PageResources::HasFlowingStream()
    {
        for (const PendingStream& stream : m_streams)
            if (stream.state->IsFlowing())
                return true;
        return false;
    }

    // Sleeps until a stream signals or the deadline, given in clock ticks, is reached. True means
    // a stream signalled and Pump should run; false means the time ran out or no stream is
    // flowing, in which case waiting would gain nothing.
    bool PageResources::WaitForStreams(uint64_t deadline)
    {
        const uint64_t now = core::Clock::Now();
        if (deadline <= now || !HasFlowingStream())
            return false;
        // Whole milliseconds, rounded up, so that a wait short of a millisecond still waits.
        const uint64_t perMillisecond = core::Clock::Frequency / 1000;
        // With 1,000 ticks to the millisecond, 1,500 ticks left become (1,500 + 999) / 1,000 = 2
        // ms. The result is capped on the next line, as the event takes 32 bits.
        const uint64_t milliseconds = perMillisecond == 0 ? 0 : (deadline - now + perMillisecond - 1) / perMillisecond;
        return m_streamWake.WaitFor(static_cast<uint32_t>(milliseconds < UINT32_MAX ? milliseconds : UINT32_MAX)) ==
               core::Event::WaitResult::Signalled;
    }

    bool PageResources::HasPendingFetch() const noexcept
    {
        return !m_pendingFetches.IsEmpty() || !m_preloadWaiters.IsEmpty() || !m_streams.IsEmpty();
    }

    // Addresses are resolved both here and in MarkVisited, so a relative link matches a visit
    // stored under its absolute address. Without a store nothing counts as visited.
    bool PageResources::IsVisited(core::StringView url)
    {
        if (m_visited == nullptr)
            return false;
        return m_visited->Contains(Resolve(url));
    }

    void PageResources::MarkVisited(core::StringView url)
    {
        if (m_visited != nullptr)
            m_visited->Add(Resolve(url));
    }

    // Marks the end of the load: from now on requests may be deferred. The sink is released too,
    // so whatever it captured is no longer held or called.
    void PageResources::Settle()
    {
        m_settled = true;
        m_logSink = PageLogSink();
    }

    // Runs once, and only after Settle; calls before that leave the list alone so that the load
    // can still take its prefetches. Entries claimed by Preload stay, as a load is expected to
    // follow.
    void PageResources::DropUnclaimedPrefetches()
    {
        if (!m_settled || m_unclaimedDropped)
            return;
        m_unclaimedDropped = true;
        for (uint64_t i = 0; i < m_prefetches.Count();)
        {
            if (!m_prefetches[i].claimed)
                m_prefetches.RemoveAt(i);
            else
                ++i;
        }
    }

    bool PageResources::IsStashable(const browser::ResourceRequest& request) const
    {
        return request.method.View().Equals("GET"_sv) && request.body.IsEmpty();
    }

    // Gives the stashed bytes to the first load that asks, as a response with status 200, and
    // empties the stash; the next load of the address goes to the fetcher. Fragments are ignored
    // on both sides, so an address ending in #top matches its page.
    bool PageResources::TakeStash(core::StringView url, FetchResult* result)
    {
        if (m_stashAddress.IsEmpty() || !m_stashAddress.View().Equals(URLWithoutFragment(url)))
            return false;
        result->url = static_cast<core::String&&>(m_stashAddress);
        // An empty address is what marks the stash as used, so it is cleared explicitly instead of
        // relying on what the move leaves behind.
        m_stashAddress.Clear();
        result->status = 200;
        result->statusText = core::String("OK");
        // The header takes its copy of the type before the next line moves the type away.
        result->headers.PushBack(core::StringPair{core::String("Content-Type"), m_stashType});
        result->contentType = static_cast<core::String&&>(m_stashType);
        result->body = static_cast<core::Array<uint8_t>&&>(m_stashBytes);
        return true;
    }

    // Keeps bytes that are already at hand for the next load of this address, replacing an earlier
    // stash that was not taken.
    void PageResources::Stash(core::StringView url, core::Array<uint8_t> bytes, core::StringView type)
    {
        m_stashAddress = core::String(URLWithoutFragment(url));
        m_stashBytes = static_cast<core::Array<uint8_t>&&>(bytes);
        m_stashType = core::String(type);
    }

    void PageResources::LogFetch(core::StringView method, core::StringView url, bool success,
                                 const FetchResult& result, int64_t start)
    {
        if (!PageResourcesIsHttp(url))
            return;
        const core::String shown = URLForDisplay(URLWithoutFragment(url));
        const uint64_t total = PageResourcesMilliseconds(start, PageResourcesNow());
        if (!success)
        {
            Log(core::FormatToString("Failed {0} {1} after {2} ms: {3}", method, shown, total, result.error));
            return;
        }
        // The part of the time spent before the fetch itself began. A prefetch may have begun
        // before this load asked for it; the span then runs backwards, gives 0, and the shorter
        // line is logged.
        const uint64_t inLine = PageResourcesMilliseconds(start, result.timing.fetchStart);
        if (inLine == 0)
            Log(core::FormatToString("Fetched {0} {1}: {2}, {3} bytes, {4} ms", method, shown, result.status,
                                     result.body.Count(), total));
        else
            Log(core::FormatToString("Fetched {0} {1}: {2}, {3} bytes, {4} ms, {5} of them in line", method, shown,
                                     result.status, result.body.Count(), total, inLine));
    }

    // Counts every failure but keeps the text of the first alone: after three failures the count
    // is 3 and m_firstFailure still names the first address.
    void PageResources::NoteFailure(core::StringView url, core::StringView message)
    {
        if (m_failureCount == 0)
            m_firstFailure = core::FormatToString("{0} ({1})", URLForDisplay(URLWithoutFragment(url)), message);
        ++m_failureCount;
    }

    // Takes what each stream has gathered and calls its handlers: headers first, then the body
    // pieces in order, then end. A stream that fails before its headers gets headers(false) and no
    // end.
    bool PageResources::PumpStreams()
    {
        bool delivered = false;
        for (uint64_t i = 0; i < m_streams.Count();)
        {
            StreamedFetch::Progress progress;
            m_streams[i].state->Poll(&progress);
            // Handlers may cancel or start streams: they are called through copies.
            const browser::FetchStreamHandlers handlers = m_streams[i].handlers;
            const uint64_t id = m_streams[i].id;
            const core::String url = m_streams[i].url;
            if (progress.hasHead)
            {
                browser::ResourceResponse response;
                MakeResourceResponse(url, static_cast<FetchResult&&>(progress.head), &response);
                // Stored in the record before the handler is called, because afterwards the record
                // may have moved or be gone.
                m_streams[i].status = response.status;
                m_streams[i].headersDelivered = true;
                handlers.headers(true, &response);
                delivered = true;
            }
            // The handler may have changed the list: find the record again by its id.
            auto findStream = [this, id]() -> int64_t {
                for (uint64_t k = 0; k < m_streams.Count(); ++k)
                    if (m_streams[k].id == id)
                        return int64_t(k);
                return -1;
            };
            int64_t at = findStream();
            // The stream was cancelled by its headers handler. The index stays, since the removal
            // moved the next stream into this place.
            if (at < 0)
                continue;
            bool dropped = false;
            for (core::Array<uint8_t>& piece : progress.pieces)
            {
                handlers.body(static_cast<core::Array<uint8_t>&&>(piece));
                delivered = true;
                // A handler that cancelled the stream wants no more of it.
                at = findStream();
                if (at < 0)
                {
                    dropped = true;
                    break;
                }
            }
            if (dropped)
                continue;
            if (!progress.done)
            {
                // Continues after the place where the record is now, which may differ from the old
                // i if a handler cancelled an earlier stream.
                i = uint64_t(at) + 1;
                continue;
            }
            // The record leaves the list before the last handler is called, so that handler can
            // start or cancel streams freely, and cancelling this id finds nothing.
            PendingStream record = static_cast<PendingStream&&>(m_streams[uint64_t(at)]);
            m_streams.RemoveAt(uint64_t(at));
            i = uint64_t(at);
            delivered = true;
            const uint64_t milliseconds = PageResourcesMilliseconds(record.start, PageResourcesNow());
            const core::String shown = URLForDisplay(URLWithoutFragment(record.url));
            if (record.headersDelivered && progress.success)
            {
                Log(core::FormatToString("Fetched {0} {1}: {2}, {3} bytes, {4} ms, streamed", record.method, shown,
                                         record.status, progress.received, milliseconds));
                handlers.end(true);
            }
            else if (record.headersDelivered)
            {
                Log(core::FormatToString("Failed {0} {1} after {2} ms, cut short at {3} bytes: {4}", record.method,
                                         shown, milliseconds, progress.received, progress.error));
                handlers.end(false);
            }
            else
            {
                Log(core::FormatToString("Failed {0} {1} after {2} ms: {3}", record.method, shown, milliseconds,
                                         progress.error));
                browser::ResourceResponse empty;
                handlers.headers(false, &empty);
            }
        }
        return delivered;
    }
}
