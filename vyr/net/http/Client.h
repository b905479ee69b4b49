#pragma once

// vyr::net::http::Client: sends HTTP/1.1 requests over TCP, or TLS for https,
// and returns the parsed response. Request blocks its calling thread and
// pumps the client's own completion port until the response is complete,
// aborted or failed; callbacks (the transports', and the caller's header and
// body callbacks) all run on that thread, inside the pumps.
//
// Connections stay open after a complete response and are reused for the
// next request to the same address and port, unless something says they
// cannot carry another request cleanly: a body that ran to the close, a
// "Connection: close", bytes beyond the response, an aborted response.
// Redirects are returned like any other response; following them, cookies
// and content codings are the caller's.
//
// Waits are bounded: a connect (and a wait for one of the 16 connections to
// come free) ends after the connect time-out, and a request that sees no
// byte move in either direction for the idle time-out fails, so a stalled
// server cannot hold a thread for ever. A caller that no longer wants the
// response calls it off through the cancel flag (SetCancelFlag), which every
// wait checks: the connection is closed and Request returns at once.
//
// A client belongs to one thread at a time; different clients, each with its
// own port, may run on different threads at once.

#include "core/Function.h"
#include "core/HashMap.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "vyr/net/StreamTransport.h"
#include "vyr/net/http/Message.h"

#include <atomic>
#include <cstdint>

namespace vyr::net
{
    class Poller;
    class TCPConnector;
    class TCPProvider;
}

namespace vyr::net::http
{
    using HeaderCallback = core::Function<bool(const Response*)>;

    class Client final : public IStreamTransportHandler, public IConnectorHandler, public IStreamTransportProviderHandler
    {
    public:
        // The most connections one client holds.
        static constexpr uint32_t ConnectionLimit = 16;
        static constexpr uint32_t DefaultConnectTimeout = 30000;  // milliseconds
        static constexpr uint32_t DefaultIdleTimeout = 300000;    // milliseconds

        // Creates the poller, connector and provider. Failures of the system
        // calls behind them are logged and raise core::Exception.
        Client();
        // Destroys every connection, the TLS state, the provider, the connector
        // and the port.
        ~Client() override;
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;

        // Sends the request (which must stay alive for the call) and returns
        // the response when it completed or a callback aborted it. Empty when
        // the host has no address, the connect failed or timed out, the
        // response was malformed, the connection closed before the response
        // ended, or nothing moved for the idle time-out (each logged at the
        // ERROR level). Raises core::InvalidArgument for a scheme other than
        // "http" and "https" or an empty host; passes on what ResolveHost and
        // the TLS transport raise; rethrows an exception of either callback.
        //
        // The header callback (when not empty) is called once per response as
        // soon as its head has been read, body still empty. The body callback
        // (when not empty) receives every run of body bytes instead of the
        // response's body. Either returning false aborts the response, which
        // is then returned as read so far.
        //
        // With an address (its port is replaced by the request's), the client
        // connects there and does not resolve the host itself: a caller that
        // judged the address before the request reaches the one it judged.
        core::Optional<Response> Request(const http::Request& request, HeaderCallback headerCallback = {},
                                         BodySink bodyCallback = {},
                                         const SocketAddress* resolvedAddress = nullptr);

        // What the last Request saw, for a caller judging whether sending it
        // again is safe: whether it went on a connection an earlier request
        // had used, whether the whole request was handed to the connection,
        // and whether any byte of a response came back. When the response
        // could not be parsed, which of the parser's limits it passed (if
        // any), with the limit's value, so that the caller can say why.
        struct Outcome
        {
            bool reused = false;
            bool sent = false;
            bool answered = false;
            bool malformed = false;
            // The connect failed because the peer refused it (nothing listens there).
            bool refused = false;
            // The cancel flag was set: the request was called off, its connection closed.
            bool cancelled = false;
            HeadLimit exceededLimit = HeadLimit::None;
            uint32_t limitValue = 0;
        };
        const Outcome& LastOutcome() const noexcept { return m_outcome; }

        // Replaces the time-outs, in milliseconds (0: wait without end).
        void SetTimeouts(uint32_t connectMilliseconds, uint32_t idleMilliseconds) noexcept;
        // The flag (set by any thread, null for none) that calls off the requests sent from now on:
        // once it is set, Request closes the connection and returns empty, the outcome's
        // cancelled set. It must outlive those requests.
        void SetCancelFlag(const std::atomic<bool>* flag) noexcept { m_cancel = flag; }

        // Connection records held now, and how many of them wait to be reused.
        uint64_t ConnectionCount() const noexcept { return m_connections.Count(); }
        uint64_t IdleConnectionCount() const noexcept { return m_idle.Count(); }

        // IStreamTransportHandler
        void OnReceive(IStreamTransport* transport, void* context) override;
        void OnSent(IStreamTransport* transport, void* context, uint32_t bytes) override;
        void OnClosed(IStreamTransport* transport, void* context) override;
        // IConnectorHandler
        void OnConnected(Socket& socket, void* context) override;
        void OnConnectFailed(Socket& socket, void* context) override;
        // IStreamTransportProviderHandler
        void OnNewTransport(core::Ptr<IStreamTransport>& transport) override;

        struct Connection;

    private:
        struct TlsState;

        void PumpOnce();
        void SetUpTls();
        // Destroys records that have closed, and records that failed before
        // they had a transport (once their connect has ended).
        void Reap();
        void Abort(Connection& connection);
        // Stops using the connection for further requests and closes it.
        void Retire(Connection& connection);
        // following: the bytes the transport holds beyond these.
        void Process(Connection& connection, const uint8_t* data, uint64_t count, uint64_t following);
        // Clears the request's pointers in the record.
        static void Detach(Connection& connection) noexcept;
        bool TimedOut(uint64_t since, uint32_t milliseconds) const noexcept;
        // Whether the cancel flag is set; notes it in the outcome.
        bool Cancelled() noexcept;

        core::Ptr<Poller> m_poller;
        core::Ptr<TCPConnector> m_connector;
        core::Ptr<TCPProvider> m_provider;
        bool m_tlsReady = false;
        core::Ptr<TlsState> m_tls;
        core::HashMap<Connection*, core::Ptr<Connection>> m_connections;
        core::HashSet<Connection*> m_idle;
        uint32_t m_connectTimeout = DefaultConnectTimeout;
        uint32_t m_idleTimeout = DefaultIdleTimeout;
        const std::atomic<bool>* m_cancel = nullptr;
        Outcome m_outcome;
    };
}
