#pragma once

// What a page's fetching code exchanges with the page's resource loader: the
// request it hands over, the response it gets back, and the loader itself,
// through which script fetches send their requests one hop at a time and
// WebSocket connections open their sockets. The loader is an interface: the
// page controller's loader implements it over the HTTP client, the cookie jar
// and the page's sockets thread.

#include "browser/net/LocalNetworkAccess.h"
#include "core/Array.h"
#include "core/Function.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    enum class CORSSetting : uint8_t;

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
        // True: the loader follows redirects itself and marks the response
        // redirected. False: every redirect response comes back as it is.
        bool followRedirects = true;

        // Prepares the request for a fetch in CORS mode from the document of
        // the given origin (see Cors.cpp); nothing for CORSSetting::None.
        void ApplyCORSSetting(core::StringView requestUrl, CORSSetting setting, core::StringView origin);
    };

    class ResourceResponse
    {
    public:
        // The address the response finally came from; empty when none was recorded.
        core::String url;
        bool redirected = false;
        uint32_t status = 0;
        core::String statusText;
        // In received order, names as received.
        core::StringPairArray headers;
        // After content decoding.
        core::Array<uint8_t> body;
    };

    // The callbacks of one page socket, called on the thread that pumps the loader.
    struct SocketHandlers
    {
        // True once the connection (and TLS) is up; false when it could not
        // be made (the socket is then gone).
        core::Function<void(bool)> connected;
        // Each chunk read.
        core::Function<void(core::Array<uint8_t>)> received;
        // Every n bytes written.
        core::Function<void(uint64_t)> sent;
        // The peer or the network ended an established socket (it is then gone).
        core::Function<void()> closed;
    };

    class ResourceLoader
    {
    public:
        virtual ~ResourceLoader() = default;

        // Sends one request. done is called once, on the thread that pumps
        // the loader (possibly before Fetch returns), with ok false and no
        // response when no response could be had.
        virtual void Fetch(const ResourceRequest& request,
                           core::Function<void(bool ok, ResourceResponse* response)> done) = 0;

        // Opens a socket to host:port (over TLS when tls is set) under the
        // initiator's Local Network Access policy; returns its id, or 0 when
        // the socket is refused (then no handler is ever called). Events of
        // a socket that was closed meanwhile are dropped.
        virtual uint64_t OpenSocket(core::StringView host, uint16_t port, bool tls,
                                    const LocalNetworkAccessPolicy* localNetworkAccess,
                                    SocketHandlers handlers) = 0;
        // Queues bytes for sending; nothing for an unknown id.
        virtual void SocketSend(uint64_t id, core::Array<uint8_t> bytes) = 0;
        // Closes the socket and forgets its handlers: no handler is called
        // afterwards. Nothing for an unknown id. Handlers may call it.
        virtual void SocketClose(uint64_t id) = 0;

    protected:
        ResourceLoader() = default;
        ResourceLoader(const ResourceLoader&) = delete;
        ResourceLoader& operator=(const ResourceLoader&) = delete;
    };
}
