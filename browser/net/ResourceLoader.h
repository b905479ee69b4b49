#pragma once

// What a page's fetching code exchanges with the page's resource loader: the
// request it hands over, the response it gets back, the callbacks of a fetch
// whose body arrives in pieces, and the loader itself, through which
// documents, subresources and script fetches are loaded and WebSocket
// connections open their sockets. The loader is an interface: the
// application's page resources implement it over its fetcher, and so do the
// page's frame and blob loaders and the loader of worker scripts.
//
// No operation reports a failure by an exception of its own: failures are
// results (false, a callback with false, an id of 0). Out-of-memory and
// other base-library exceptions may pass through. A loader is used from one
// thread at a time and calls back only from Pump or from within the call
// that started the work.

#include "browser/net/LocalNetworkAccess.h"
#include "browser/net/PublicSuffix.h"
#include "core/Array.h"
#include "core/Function.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    enum class CORSSetting : uint8_t;

    // The most bytes a body read whole may hold once its content codings are
    // undone: a document, a subresource, or a script's arrayBuffer(), blob(),
    // text(), json() or formData(). Far above any real page, and far below
    // what a response that never ends, or a small body that inflates without
    // end, would otherwise take before the system stopped the browser.
    // Bodies read as they arrive (streams, downloads) have no such limit.
    inline constexpr uint64_t WholeBodyLimit = uint64_t(256) << 20;

    // The most bytes one document (a page or a frame's) may hold, decoded. A tree costs tens of
    // times its markup (a paragraph of 66 bytes about 1.5 KiB), so this bounds what a page whose
    // response never ends makes the browser hold at a few gigabytes, while the largest real pages
    // (single-page standards of 10 to 15 MB) stay well below it.
    inline constexpr uint64_t DocumentLimit = uint64_t(64) << 20;

    // The sentence of a body past the limit, to be filled with what was read
    // ("The response from ...") and the limit in MiB.
    inline constexpr const char* WholeBodyLimitText = "{0} is larger than {1} MiB, the most a body read whole may hold.";

    // How a request carries credentials (cookies, HTTP authentication).
    namespace CredentialsMode
    {
        inline constexpr uint8_t Omit = 0;
        inline constexpr uint8_t SameOrigin = 1;
        inline constexpr uint8_t Include = 2;
    }

    class ResourceRequest
    {
    public:
        core::String method = core::String("GET");
        core::String url;
        // In sending order.
        core::StringPairArray headers;
        core::Array<uint8_t> body;
        // A CredentialsMode value.
        uint8_t credentials = CredentialsMode::Include;
        // The serialised origin of the client; empty when there is none.
        core::String initiatorOrigin;
        LocalNetworkAccessPolicy localNetworkAccess;
        // Whom its cookies are chosen for: given by the document the request is made for (a
        // frame's own load by its parent's), kept through redirects. Without it the loader judges
        // by the top-level document it loaded.
        core::Optional<SiteForCookies> siteForCookies;
        // True: the loader follows redirects itself and marks the response
        // redirected. False: every redirect response comes back as it is.
        bool followRedirects = true;
        // For a blocking fetch: the moment (core::Clock ticks) at which the
        // caller stops waiting and the fetch fails as a network failure
        // does; 0 waits without limit. Asynchronous fetches ignore it.
        uint64_t deadline = 0;
        // The caller can take the answer from a later Pump even while the
        // loader is not ready yet (a page's pictures, which neither its first
        // layout nor its scripts wait for): a loader that says so through
        // CanDeferFetch queues the fetch instead of blocking.
        bool deferrable = false;

        // Prepares the request for a fetch in CORS mode from the document of
        // the given origin (see Cors.cpp); nothing for CORSSetting::None.
        void ApplyCORSSetting(core::StringView requestUrl, CORSSetting setting, core::StringView origin);
    };

    class ResourceResponse
    {
    public:
        // The address that finally answered; the request's when the loader
        // knew no other.
        core::String url;
        bool redirected = false;
        // The addresses the request went through before url, in order, the
        // request's own first; empty when it was not redirected (or the
        // loader does not say).
        core::Array<core::String> redirectedFrom;
        // 200 for answers that do not come from HTTP.
        uint32_t status = 0;
        // "OK" for answers that do not come from HTTP.
        core::String statusText;
        // In received order, names as received, repeats as separate pairs.
        core::StringPairArray headers;
        // After content decoding; empty in the head of a streamed fetch.
        core::Array<uint8_t> body;
        // The space of the server that answered, once its address was known.
        core::Optional<AddressSpace> addressSpace;
    };

    // The callbacks of a fetch whose body arrives in pieces. Either
    // headers(true, head) once, body(bytes) zero or more times in arrival
    // order and end(ok) once (ok: the body arrived whole); or headers(false,
    // response) once and nothing after it.
    struct FetchStreamHandlers
    {
        core::Function<void(bool ok, ResourceResponse* head)> headers;
        core::Function<void(core::Array<uint8_t> bytes)> body;
        core::Function<void(bool ok)> end;
        // The reader says through AcknowledgeFetch how much of the body it has taken in: the
        // loader then reads from the network only while fewer than its window of delivered bytes
        // are unacknowledged, so that what a reader that stops holds is bounded whatever the
        // timing of the threads in between. Without it the loader delivers as the body comes.
        bool acknowledged = false;
    };

    // The callbacks of one page socket, called on the thread that pumps the loader.
    struct SocketHandlers
    {
        // True once the connection (and TLS) stands; false when it could not
        // be made (the socket is then gone).
        core::Function<void(bool)> opened;
        // Each chunk read.
        core::Function<void(core::Array<uint8_t>)> received;
        // Every n bytes the connection took.
        core::Function<void(uint64_t)> sent;
        // The peer or the network ended an established socket (it is then gone).
        core::Function<void()> closed;
    };

    class ResourceLoader
    {
    public:
        virtual ~ResourceLoader() = default;

        // Loads the resource before returning. True on success; an HTTP
        // answer counts only with a status below 400. The URL may be
        // relative: the loader resolves it as its page resolves URLs.
        virtual bool LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes) = 0;
        // The same, with the content type on success.
        virtual bool LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type) = 0;
        // The whole request before returning, HTTP error statuses included;
        // false when no response could be had (policy, network, scheme).
        virtual bool FetchResource(const ResourceRequest& request, ResourceResponse* response) = 0;
        // Starts fetching in the background for a later TakePreload.
        virtual void Prefetch(core::StringView url);
        // The body and type of a completed successful Prefetch of that URL;
        // false at once otherwise.
        virtual bool TakePreload(core::StringView url, core::Array<uint8_t>* bytes, core::String* type);
        // Loads the URL and calls done exactly once with whether it
        // succeeded. By default synchronously through LoadLocalFileTyped.
        virtual void Preload(core::StringView url, core::Function<void(bool)> done);
        // Calls done exactly once with (success, response); the response is
        // never null (default state on failure), belongs to the loader and
        // lives for the call. May call back before returning.
        virtual void StartFetch(const ResourceRequest& request,
                                core::Function<void(bool ok, ResourceResponse* response)> done) = 0;
        // The body in pieces (see FetchStreamHandlers); returns an id for
        // CancelFetch, 0 when the fetch cannot be cancelled. By default over
        // StartFetch, delivering the whole body as one piece.
        virtual uint64_t StartStreamedFetch(const ResourceRequest& request, FetchStreamHandlers handlers);
        // None of the fetch's handlers runs after this returns; unknown ids
        // are ignored.
        virtual void CancelFetch(uint64_t id);
        // Back-pressure for a streamed fetch whose reader lags: after
        // PauseFetch the loader reads no more of that body from the network
        // (pieces it already read may still be delivered) until ResumeFetch.
        // Both may be called repeatedly; unknown ids are ignored. By default
        // nothing: such a loader keeps reading.
        virtual void PauseFetch(uint64_t id);
        virtual void ResumeFetch(uint64_t id);
        // For a fetch started with FetchStreamHandlers::acknowledged: the reader has taken in the
        // first total bytes of the body delivered to it (a running count, so that a late or
        // repeated call is harmless). Unknown ids are ignored; by default nothing.
        virtual void AcknowledgeFetch(uint64_t id, uint64_t total);

        // Opens a socket to host:port (over TLS when tls is set) under the
        // initiator's Local Network Access policy; returns its id, never
        // reused, or 0 when no socket was opened (then no handler is ever
        // called). By default 0.
        virtual uint64_t OpenSocket(core::StringView host, uint16_t port, bool tls,
                                    const LocalNetworkAccessPolicy& localNetworkAccess, SocketHandlers handlers);
        // Queues bytes for sending; nothing for an unknown id.
        virtual void SocketSend(uint64_t id, core::Array<uint8_t> bytes);
        // Closes the socket and forgets its handlers: no handler is called
        // afterwards. Nothing for an unknown id. Handlers may call it.
        virtual void SocketClose(uint64_t id);

        // Whether the asynchronous operations may be used now; before, pages
        // load with the blocking ones.
        virtual bool IsReady() = 0;
        // Whether StartFetch queues a deferrable request for that URL for a
        // later Pump even before IsReady: a loader that builds its page on
        // one thread and hands it to another that pumps it. By default false.
        virtual bool CanDeferFetch(core::StringView url);
        // Delivers what finished since the last call, on the calling thread;
        // true when anything was delivered.
        virtual bool Pump() = 0;
        // True while any fetch, preload, streamed fetch or socket command is
        // outstanding.
        virtual bool HasPendingWork() = 0;
        // Whether a streamed fetch's body is on its way to a reader that takes
        // it (not paused, not ended): the event loop then takes its pieces as
        // they come rather than at its next task. By default none is.
        virtual bool HasFlowingStream();
        // Waits until a streamed fetch has something new for Pump, or until
        // the deadline (core::Clock ticks) has passed; true when it woke for
        // one. By default it answers false at once.
        virtual bool WaitForStreams(uint64_t deadline);

    protected:
        ResourceLoader() = default;
        ResourceLoader(const ResourceLoader&) = delete;
        ResourceLoader& operator=(const ResourceLoader&) = delete;
    };
}
