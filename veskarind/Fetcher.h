#pragma once

// veskarind::Fetcher: one fetch from start to finish on the calling thread.
// http and https go over the framework's HTTP/1.1 client with the
// application's user agent, Local Network Access judged on the address the
// connection is then made to, cookies per hop, at most 10 redirects with
// their method changes, gzip, deflate and Brotli undone as the body arrives
// (a body fetched whole at most browser::WholeBodyLimit bytes), and idle
// connections kept per scheme and authority (at most 6 each and 32 in all,
// for up to a minute unused, newest reused first). A request that failed at once without a byte of answer is sent once
// more on a new connection when the server cannot have acted on it: a GET or
// HEAD, or any request whose kept connection closed before the whole request
// was handed over. "file:",
// "data:" and "about:blank" are answered without the network.
//
// A failure is reported, not thrown: false, with an error kind and a
// sentence in the result. Only exceptions that are not of the core::Exception
// family (and out-of-memory) pass through. Several fetches may run at once
// on one fetcher from different threads; only the connection pool is shared,
// under the fetcher's lock, which is never held while a request is on the
// wire.

#include "core/Array.h"
#include "core/Function.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/net/SocketAddress.h"
#include "vyr/net/http/Client.h"
#include "veskarind/FetchResult.h"

namespace core
{
    class Uri;
}

namespace browser::cookies
{
    class CookieJar;
}

namespace veskarind
{
    class StreamedFetch;

    class Fetcher : public core::detail::AtomicRefCountBase<Fetcher>
    {
    public:
        static constexpr uint32_t RedirectLimit = 10;
        static constexpr uint32_t IdleConnectionsPerKey = 6;
        // Idle connections kept in all: a page that talked to many servers
        // keeps the most recently used.
        static constexpr uint32_t IdleConnectionLimit = 32;
        // How long a connection stays kept unused, about as long as servers
        // commonly keep an idle one open: an older one has likely been
        // closed by its server, and holds a socket for nothing.
        static constexpr uint32_t DefaultIdleLifetime = 60000;  // milliseconds

        // A null jar neither sends nor stores cookies; the navigation
        // context is the URL whose site decides whether the document's own
        // request is same-site (empty: same-site).
        explicit Fetcher(browser::cookies::CookieJar* cookieJar = nullptr, core::StringView navigationContext = {});
        ~Fetcher() override;
        Fetcher(const Fetcher&) = delete;
        Fetcher& operator=(const Fetcher&) = delete;

        // Any scheme; the result must have been cleared.
        bool Fetch(const browser::ResourceRequest& request, FetchResult* result);
        // One http or https fetch with its redirects. With a stream, the
        // final head and the decoded body pieces go to it as they arrive.
        bool FetchHTTP(const browser::ResourceRequest& request, FetchResult* result, StreamedFetch* stream);
        bool FetchFile(core::StringView url, FetchResult* result);

        // One request over a kept or new connection to the given address,
        // with one retry; empty when no response came or a callback stopped
        // the transfer (stopped is then set).
        core::Optional<vyr::net::http::Response> SendRequest(const core::Uri& url,
                                                             const vyr::net::http::Request& request,
                                                             const vyr::net::http::HeaderCallback& headCallback,
                                                             const vyr::net::http::BodySink& bodyCallback,
                                                             const bool* headDelivered, bool* stopped,
                                                             const vyr::net::SocketAddress& address,
                                                             vyr::net::http::Client::Outcome* lastOutcome = nullptr);
        core::Ptr<vyr::net::http::Client> TakeConnection(core::StringView key, bool forceNew, bool* reused);
        void ReturnConnection(core::StringView key, core::Ptr<vyr::net::http::Client> client);
        // The most bytes a body fetched whole may hold, decoded (browser::WholeBodyLimit unless
        // set); past it the fetch fails with FetchErrorKind::TooLarge. Streamed bodies are the
        // stream owner's to bound.
        void SetWholeBodyLimit(uint64_t bytes) noexcept { m_bodyLimit = bytes; }
        // Closes every kept connection and keeps none from now on.
        void DropConnections();
        // Replaces how long a connection stays kept unused.
        void SetIdleLifetime(uint32_t milliseconds);
        // Whether cookies go with and come from a request to that URL.
        bool CredentialsAllowed(const browser::ResourceRequest& request, core::StringView url) const;

        // The loaded document's URL, which from now on decides the same-site
        // status of every request.
        void SetDocumentURL(core::StringView url);
        uint64_t KeptConnectionCount() const;

    private:
        struct PoolEntry
        {
            core::String key;
            core::Ptr<vyr::net::http::Client> client;
            // When it was returned (core::Clock ticks).
            uint64_t returned = 0;
        };

        browser::cookies::CookieJar* m_cookieJar;
        core::String m_navigationContext;
        mutable core::SRWLock m_lock;
        core::Array<PoolEntry> m_pool;
        bool m_pooling = true;
        uint32_t m_idleLifetime = DefaultIdleLifetime;
        core::String m_documentURL;
        uint64_t m_bodyLimit = browser::WholeBodyLimit;
    };
}
