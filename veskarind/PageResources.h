#pragma once

// veskarind::PageResources: the application's resource loader for one
// top-level page, over the application's fetcher, request scheduler and
// visited-link store.
//
// Two modes. While the page-load job builds the page, every fetch blocks the
// job's thread (through the scheduler's limits for http and https), except a
// deferrable http or https fetch or stream (a picture, a frame, the page's
// parser scripts, a font, a link's sheet, media), which is queued as after
// Settle so that a slow resource does not hold the page and its tasks back:
// the scripts wait for their own bodies and sheets instead. After
// Settle, fetches are queued on the scheduler and their results, streamed
// pieces and preload answers are delivered by Pump, on the page's thread, in
// the order in which they finished. A plain GET takes the prefetch of its
// address already under way, so the page's first fetch of what the preload
// scan found (its pictures, fetched once the page is shown) goes out once. A
// page from the web cannot load local files.
//
// Every fetch started and every fetch that ends writes a line to the log
// sink ("page: {0}" in the log). Failures are results and callbacks with
// false, never exceptions of this object's own; failed resources are counted
// for the page's problem text. One thread at a time uses the object.

#include "browser/page/VisitedLinks.h"
#include "browser/net/RequestScheduler.h"
#include "browser/net/ResourceLoader.h"
#include "core/Array.h"
#include "core/Event.h"
#include "core/Function.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "veskarind/FetchResult.h"

#include <cstdint>

namespace browser
{
    class Page;
}

namespace veskarind
{
    class Fetcher;
    class ScheduledFetch;
    class SocketHub;
    class StreamedFetch;
    class VisitedLinkStore;

    using PageLogSink = core::Function<void(core::StringView)>;

    class PageResources final : public browser::ResourceLoader, public browser::VisitedLinks
    {
    public:
        // The refusal of the local-file rule.
        static constexpr const char* LocalFileRefusal = "a page from the web cannot load local files";

        // The page (may be null) gives the base address, the origin and the
        // Local Network Access record of the requests; it must outlive this
        // object's last use.
        PageResources(core::RCPtr<Fetcher> fetcher, browser::RequestScheduler* scheduler, const browser::RequestKey& key,
                      core::StringView documentAddress, browser::Page* page, VisitedLinkStore* visited,
                      PageLogSink logSink);
        // Calls off what is still queued under the key's owner and cancels
        // every stream; callbacks are dropped uncalled.
        ~PageResources() override;

        bool LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes) override;
        bool LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type) override;
        bool FetchResource(const browser::ResourceRequest& request, browser::ResourceResponse* response) override;
        void Prefetch(core::StringView url) override;
        bool TakePreload(core::StringView url, core::Array<uint8_t>* bytes, core::String* type) override;
        void Preload(core::StringView url, core::Function<void(bool)> done) override;
        void StartFetch(const browser::ResourceRequest& request,
                        core::Function<void(bool, browser::ResourceResponse*)> done) override;
        uint64_t StartStreamedFetch(const browser::ResourceRequest& request,
                                    browser::FetchStreamHandlers handlers) override;
        void CancelFetch(uint64_t id) override;
        void PauseFetch(uint64_t id) override;
        void ResumeFetch(uint64_t id) override;
        void AcknowledgeFetch(uint64_t id, uint64_t total) override;
        uint64_t OpenSocket(core::StringView host, uint16_t port, bool tls,
                            const browser::LocalNetworkAccessPolicy& policy,
                            browser::SocketHandlers handlers) override;
        void SocketSend(uint64_t id, core::Array<uint8_t> bytes) override;
        void SocketClose(uint64_t id) override;
        bool IsReady() override;
        // True for http and https addresses with a scheduler: such fetches
        // are queued already while the job builds the page.
        bool CanDeferFetch(core::StringView url) override;
        bool Pump() override;
        bool HasPendingWork() override;
        bool HasFlowingStream() override;
        bool WaitForStreams(uint64_t deadline) override;
        // A fetch, preload or streamed body of the page still on its way (open sockets do not count).
        bool HasPendingFetch() const noexcept;

        bool IsVisited(core::StringView url) override;
        void MarkVisited(core::StringView url) override;

        // The end of the load: fetches are queued from now on and lines go to
        // the log alone. Prefetches stay for the page's own fetches to take,
        // and the fetcher keeps its idle connections for the page's later
        // requests, so a script's requests in turn do not each pay a connect.
        void Settle();
        // The page's first update after the load has asked for everything its
        // document needs: the prefetches that no fetch or preload took by then
        // are dropped. Only the first call after Settle does anything.
        void DropUnclaimedPrefetches();
        // Keeps the body of an image document for the page's first load of it.
        void Stash(core::StringView url, core::Array<uint8_t> bytes, core::StringView type);

        // Resources that failed to load, and "{address} ({message})" of the first.
        int32_t FailureCount() const noexcept { return m_failureCount; }
        core::StringView FirstFailure() const noexcept { return m_firstFailure; }

        // The request the page would make for an address: a plain GET with
        // the page's origin and Local Network Access record.
        browser::ResourceRequest RequestFor(core::StringView url) const;
        // The request with its URL resolved; one that reached the page's loader without a network
        // record (the engine and the page's loaders give every request one) takes the page's, so
        // that no request is connected unjudged.
        browser::ResourceRequest Prepared(const browser::ResourceRequest& request);
        // The first base element's href in the page's document resolved
        // against the document address, else the document address; computed
        // on first use and kept.
        core::StringView BaseURL();
        // Resolved against BaseURL.
        core::String Resolve(core::StringView url);

        // Writes one line of every fetch that ends (http and https only).
        void LogFetch(core::StringView method, core::StringView url, bool success, const FetchResult& result,
                      int64_t start);
        void NoteFailure(core::StringView url, core::StringView message);
        bool PumpStreams();

    private:
        struct Prefetched
        {
            core::String url;
            core::RCPtr<ScheduledFetch> state;
            bool claimed = false;
        };
        struct PendingFetch
        {
            core::String method;
            core::String url;
            core::RCPtr<ScheduledFetch> state;
            core::Function<void(bool, browser::ResourceResponse*)> done;
            bool mayUsePreload = false;
            int64_t start = 0;
        };
        struct PendingStream
        {
            uint64_t id = 0;
            core::String method;
            core::String url;
            core::RCPtr<StreamedFetch> state;
            browser::FetchStreamHandlers handlers;
            int64_t start = 0;
            bool headersDelivered = false;
            uint32_t status = 0;
        };
        struct PreloadWaiter
        {
            core::RCPtr<ScheduledFetch> state;
            bool answer = false;
            core::Function<void(bool)> done;
        };
        struct FetchOutcome
        {
            core::String url;
            bool loaded = false;
        };

        bool RefusesLocalFile(core::StringView url) const;
        // The image document's body answers the page's first GET of its
        // address, whichever operation asks: the picture is fetched once.
        bool IsStashable(const browser::ResourceRequest& request) const;
        bool TakeStash(core::StringView url, FetchResult* result);
        bool MayUsePreload(const browser::ResourceRequest& request) const;
        browser::RequestKey KeyFor(core::StringView url) const;
        core::RCPtr<ScheduledFetch> TakePrefetched(core::StringView url);
        bool FetchAndWait(const browser::ResourceRequest& request, bool mayUsePreload, FetchResult* result);
        void NoteOutcome(core::StringView url, bool loaded);
        // A fetch that Local Network Access refused also reaches the page's console.
        void ReportRefusal(const FetchResult& result);
        void Log(core::StringView line);

        core::Array<PendingStream> m_streams;
        uint64_t m_nextStreamId = 1;
        // Posted by the streams when they have something new for PumpStreams.
        core::Event m_streamWake = core::Event::Create();
        // Made by the first OpenSocket.
        core::Ptr<SocketHub> m_hub;
        core::RCPtr<Fetcher> m_fetcher;
        browser::RequestScheduler* m_scheduler;
        browser::RequestKey m_key;
        bool m_settled = false;
        bool m_unclaimedDropped = false;
        core::Array<Prefetched> m_prefetches;
        core::Array<PendingFetch> m_pendingFetches;
        core::Array<PreloadWaiter> m_preloadWaiters;
        core::Array<FetchOutcome> m_outcomes;
        core::String m_documentAddress;
        browser::Page* m_page;
        VisitedLinkStore* m_visited;
        PageLogSink m_logSink;
        core::String m_baseAddress;
        bool m_baseComputed = false;
        int32_t m_failureCount = 0;
        core::String m_firstFailure;
        core::String m_stashAddress;
        core::Array<uint8_t> m_stashBytes;
        core::String m_stashType;
    };

    // "page: {0}" with the line, at the plain level.
    void LogPageLine(core::StringView line);
}
