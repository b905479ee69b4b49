#include "vyr/net/http/Client.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/IPAddress.h"
#include "core/Log.h"
#include "core/Random.h"
#include "vyr/net/HostResolution.h"
#include "vyr/net/MbedTLSGuard.h"
#include "vyr/net/Poller.h"
#include "vyr/net/TCP.h"
#include "vyr/net/TLSTransport.h"

#include "core/Windows.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/debug.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/ssl.h>

#include <cstdio>
#include <exception>

using namespace core::literals;

namespace vyr::net::http
{
    struct Client::TlsState
    {
        mbedtls_entropy_context entropy;
        mbedtls_ctr_drbg_context drbg;
        mbedtls_ssl_config config;
    };

    struct Client::Connection
    {
        SocketAddress peer;
        const http::Request* request = nullptr;
        HeaderCallback* headerCallback = nullptr;
        bool headersReported = false;
        ResponseParser parser;
        core::Ptr<IStreamTransport> transport;
        // Bytes of a transport that cannot show them in place (TLS): a record's worth at a time.
        uint8_t receiveBuffer[16384];
        bool failed = false;
        bool aborted = false;
        bool complete = false;
        bool closed = false;
        std::exception_ptr capturedError;

        // Whether the connection is https, and the name its TLS session checks.
        bool secure = false;
        core::String serverName;
        // A connect is in flight: the connector still holds the record as its context.
        bool connecting = false;
        // The connect timed out: whatever the connector reports later is dropped.
        bool abandoned = false;
        // The connect failed because the peer refused it.
        bool refused = false;
        // False once the connection cannot carry another request cleanly.
        bool reusable = true;
        // When bytes last moved (GetTickCount64), for the idle time-out.
        uint64_t lastProgress = 0;
        // Shutdown has been asked of the transport.
        bool shutDown = false;
    };

    namespace
    {
        core::String MbedTLSErrorText(int code)
        {
            char text[160];
            mbedtls_strerror(code, text, sizeof text);
            return core::String(text);
        }

        core::String PeerText(const SocketAddress& peer) { return peer.ToString(); }
    }

    Client::Client()
    {
        StartWinsock();
        m_poller = core::MakePtr<Poller>();
        m_connector = core::MakePtr<TCPConnector>(m_poller.Get());
        m_provider = core::MakePtr<TCPProvider>(m_poller.Get(), ConnectionLimit);
        m_provider->Start();
        m_provider->SetHandler(this);
    }

    Client::~Client()
    {
        // The transports go before the provider and the poller they name.
        m_idle.Clear();
        m_connections.Clear();
        if (m_tlsReady)
        {
            MbedTLSGuard guard;
            mbedtls_ssl_config_free(&m_tls->config);
            mbedtls_ctr_drbg_free(&m_tls->drbg);
            mbedtls_entropy_free(&m_tls->entropy);
        }
        m_tls.Reset();
        m_provider.Reset();
        m_connector.Reset();
        m_poller.Reset();
    }

    void Client::SetTimeouts(uint32_t connectMilliseconds, uint32_t idleMilliseconds) noexcept
    {
        m_connectTimeout = connectMilliseconds;
        m_idleTimeout = idleMilliseconds;
    }

    bool Client::TimedOut(uint64_t since, uint32_t milliseconds) const noexcept
    {
        return milliseconds != 0 && GetTickCount64() - since >= milliseconds;
    }

    void Client::PumpOnce() { m_poller->Pump(); }

    bool Client::Cancelled() noexcept
    {
        if (m_cancel == nullptr || !m_cancel->load(std::memory_order_relaxed))
            return false;
        m_outcome.cancelled = true;
        return true;
    }

    void Client::Detach(Connection& connection) noexcept
    {
        connection.request = nullptr;
        connection.headerCallback = nullptr;
        connection.parser.SetBodySink(nullptr);
    }

    void Client::Reap()
    {
        core::Array<Connection*> gone;
        for (const auto& entry : m_connections)
        {
            Connection* connection = entry.key;
            if (connection->closed || (connection->failed && !connection->transport && !connection->connecting))
                gone.PushBack(connection);
            else if (connection->aborted && connection->request == nullptr && !connection->connecting)
            {
                // An aborted response is never read to its end: the socket is closed here, between
                // requests, rather than left half-closed for as long as the client lives while the
                // server blocks sending the rest of a body we refused.
                if (connection->transport)
                    connection->transport->SetHandler(nullptr, nullptr);
                gone.PushBack(connection);
            }
        }
        for (Connection* connection : gone)
        {
            m_idle.Remove(connection);
            m_connections.Remove(connection);
        }
    }

    namespace
    {
        void ShutDown(Client::Connection& connection)
        {
            if (connection.transport && !connection.closed && !connection.shutDown)
            {
                connection.shutDown = true;
                connection.transport->Shutdown();
            }
        }
    }

    void Client::Retire(Connection& connection)
    {
        connection.reusable = false;
        m_idle.Remove(&connection);
        ShutDown(connection);
    }

    void Client::Abort(Connection& connection)
    {
        connection.aborted = true;
        connection.reusable = false;
        Detach(connection);
        ShutDown(connection);
    }

    core::Optional<Response> Client::Request(const http::Request& request, HeaderCallback headerCallback,
                                             BodySink bodyCallback, const SocketAddress* resolvedAddress)
    {
        const core::Uri& uri = request.uri;
        const core::StringView scheme = uri.View(uri.scheme);
        const bool secure = scheme.Equals("https"_sv);
        if (!secure && !scheme.Equals("http"_sv))
            throw core::InvalidArgument(
                core::FormatToString("HTTP requests need an http or https address, not \"{0}\".", uri.text));
        const core::StringView hostText = uri.View(uri.host);
        if (hostText.IsEmpty())
            throw core::InvalidArgument(core::FormatToString("The address \"{0}\" names no host.", uri.text));
        const uint16_t port = uri.port.HasValue() ? *uri.port : (secure ? 443 : 80);

        const core::String head = request.WriteHead();

        // The address: a bracketed literal is taken as it is, a name is resolved.
        core::StringView host = hostText;
        const bool bracketed = host.Length() > 1 && host.Data()[0] == '[' && host.End()[-1] == ']';
        if (bracketed)
            host = core::StringView(host.Begin() + 1, host.End() - 1);
        core::Optional<SocketAddress> address;
        if (resolvedAddress != nullptr)
            address = *resolvedAddress;
        else if (bracketed)
        {
            if (const auto v4 = core::IPAddress::ParseIPv4(host))
                address = core::IPAddress::FromIPv4(*v4);
            else if (const auto v6 = core::IPAddress::ParseIPv6(host))
                address = core::IPAddress::FromIPv6(*v6);
        }
        else
            address = ResolveHost(host);
        if (!address)
        {
            CORE_LOG_ERROR(
                core::FormatToString("HTTP request failed because the hostname '{0}' could not be resolved", hostText));
            return {};
        }
        address->SetPort(port);

        // Choose a connection: an idle one to the same address and port, or a new one.
        // For a request not safe to send twice, a close or stray bytes that already came on an
        // idle connection are seen first, so that it is not sent on a connection the server has
        // given up. A GET or HEAD skips the wait on the port: its caller may send it again.
        m_outcome = Outcome();
        if (m_idle.Count() != 0 && request.method != Method::Get && request.method != Method::Head)
            m_poller->PumpReady();
        Connection* connection = nullptr;
        const uint64_t choosingSince = GetTickCount64();
        for (;;)
        {
            Reap();
            for (const auto& node : m_idle)
            {
                Connection* idle = node.key;
                if (idle->peer == *address && idle->secure == secure && idle->reusable && !idle->closed &&
                    idle->transport && idle->transport->ReceivedBytes() == 0)
                {
                    connection = idle;
                    break;
                }
            }
            if (connection != nullptr)
            {
                m_idle.Remove(connection);
                connection->request = &request;
                connection->complete = false;
                m_outcome.reused = true;
                break;
            }
            if (m_connections.Count() < ConnectionLimit)
                break;
            // Full: connections kept for other servers make room for this one.
            core::Array<Connection*> others;
            for (const auto& node : m_idle)
                others.PushBack(node.key);
            for (Connection* idle : others)
                Retire(*idle);
            if (TimedOut(choosingSince, m_connectTimeout))
            {
                CORE_LOG_ERROR(core::FormatToString(
                    "HTTP Client: no connection to {0} came free within {1} ms", PeerText(*address), m_connectTimeout));
                return {};
            }
            if (Cancelled())
                return {};
            PumpOnce();
        }

        // "localhost" is both loopback addresses: one refused on 127.0.0.1 is tried on ::1 (a
        // development server may listen there alone).
        bool loopbackRetry = !bracketed && IsLocalhostName(host) && address->IsIPv4();
        while (connection == nullptr)
        {
            core::Ptr<Connection> record = core::MakePtr<Connection>();
            connection = record.Get();
            connection->parser.maximumHeadSize = 32768;
            connection->parser.maximumReasonLength = 1024;
            connection->parser.maximumHeaderNameLength = 256;
            connection->parser.maximumHeaderValueLength = 8192;
            connection->peer = *address;
            connection->request = &request;
            connection->secure = secure;
            connection->serverName = core::String(host);
            m_connections.Insert(connection, std::move(record));
            connection->connecting = true;
            try
            {
                m_connector->Connect(this, *address, connection);
            }
            catch (...)
            {
                m_connections.Remove(connection);
                throw;
            }
            const uint64_t since = GetTickCount64();
            while (!connection->transport)
            {
                if (connection->failed)
                {
                    m_outcome.refused = connection->refused;
                    Detach(*connection);
                    if (connection->capturedError)
                    {
                        std::exception_ptr error = connection->capturedError;
                        connection->capturedError = nullptr;
                        std::rethrow_exception(error);
                    }
                    if (!connection->refused || !loopbackRetry)
                        return {};
                    loopbackRetry = false;
                    m_outcome.refused = false;
                    address = SocketAddress::FromIPv6(SocketAddress::IPv6Groups::FromHostOrder({0, 0, 0, 0, 0, 0, 0, 1}));
                    address->SetPort(port);
                    connection = nullptr;
                    Reap();
                    break;
                }
                const bool cancelled = Cancelled();
                if (cancelled || TimedOut(since, m_connectTimeout))
                {
                    if (!cancelled)
                        CORE_LOG_ERROR(core::FormatToString("HTTP Client: connection to {0} timed out after {1} ms",
                                                            PeerText(*address), m_connectTimeout));
                    connection->failed = true;
                    connection->abandoned = true;
                    Detach(*connection);
                    return {};
                }
                try
                {
                    PumpOnce();
                }
                catch (...)
                {
                    // Whatever the connector reports later is not for this call.
                    connection->failed = true;
                    connection->abandoned = true;
                    Detach(*connection);
                    throw;
                }
            }
        }

        // Sending. The parser starts afresh before any byte goes out, so
        // that an early answer is read as this request's.
        HeaderCallback* header = headerCallback ? &headerCallback : nullptr;
        BodySink* body = bodyCallback ? &bodyCallback : nullptr;
        connection->headerCallback = header;
        connection->headersReported = false;
        connection->aborted = false;
        connection->parser.Reset();
        connection->parser.SetHeadRequest(request.method == Method::Head);
        connection->parser.SetBodySink(body);
        connection->lastProgress = GetTickCount64();

        // Ends the request without a response: nothing more is expected on the connection.
        auto fail = [&](Connection& c) -> core::Optional<Response> {
            Detach(c);
            c.reusable = false;
            if (c.capturedError)
            {
                std::exception_ptr error = c.capturedError;
                c.capturedError = nullptr;
                std::rethrow_exception(error);
            }
            return {};
        };
        auto stalled = [&](Connection& c) {
            // Called off: the connection goes, whatever it was in the middle of.
            if (Cancelled())
            {
                c.failed = true;
                Retire(c);
                return true;
            }
            if (!TimedOut(c.lastProgress, m_idleTimeout))
                return false;
            CORE_LOG_ERROR(core::FormatToString("HTTP request to {0} timed out: nothing moved for {1} ms",
                                                PeerText(c.peer), m_idleTimeout));
            c.failed = true;
            Retire(c);
            return true;
        };
        // Sends what the transport takes now and pumps only while it takes
        // nothing, so a reused connection sends without waiting for the port.
        auto sendAll = [&](const uint8_t* data, uint64_t length) -> bool {
            uint64_t sent = 0;
            while (sent < length)
            {
                if (connection->failed || connection->closed || connection->complete || connection->aborted)
                    return false;
                if (stalled(*connection))
                    return false;
                const uint64_t taken = connection->transport->Send(data + sent, length - sent);
                if (taken != 0)
                {
                    sent += taken;
                    connection->lastProgress = GetTickCount64();
                }
                else
                    PumpOnce();
            }
            return true;
        };

        bool complete = false;
        try
        {
            const bool headSent = sendAll(reinterpret_cast<const uint8_t*>(head.Data()), head.Length());
            const bool bodySent = headSent && sendAll(request.body.Data(), request.body.Count());
            m_outcome.sent = bodySent;
            if (!bodySent && !connection->complete && !connection->aborted)
            {
                connection->failed = true;
                return fail(*connection);
            }
            if (!bodySent)
                // The server answered before it had the whole request: the rest
                // of the body would be read as the next request.
                connection->reusable = false;

            // Waiting for the response.
            while (!connection->complete && !connection->aborted)
            {
                if (connection->failed)
                    return fail(*connection);
                if (stalled(*connection))
                    return fail(*connection);
                PumpOnce();
            }
            complete = true;
        }
        catch (...)
        {
            // The TLS session or the port failed: the error is passed on, and
            // the connection no longer points at this call's request.
            if (!complete)
            {
                connection->failed = true;
                Detach(*connection);
                Retire(*connection);
            }
            throw;
        }

        // The parser starts afresh with the next request, so the response is
        // moved out rather than copied.
        Response result = std::move(connection->parser.GetResponse());
        Detach(*connection);
        if (!connection->aborted)
        {
            if (connection->reusable && connection->parser.KeepAlive() && !connection->closed)
                m_idle.Insert(connection);
            else
                Retire(*connection);
        }
        if (connection->capturedError)
        {
            std::exception_ptr error = connection->capturedError;
            connection->capturedError = nullptr;
            std::rethrow_exception(error);
        }
        return result;
    }

    void Client::SetUpTls()
    {
        MbedTLSGuard guard;
        core::Ptr<TlsState> state = core::MakePtr<TlsState>();
        mbedtls_entropy_init(&state->entropy);
        mbedtls_ctr_drbg_init(&state->drbg);
        unsigned char personal[128];
        core::RandomBytes(personal, sizeof personal);
        int code = mbedtls_ctr_drbg_seed(&state->drbg, &mbedtls_entropy_func, &state->entropy, personal, sizeof personal);
        if (code != 0)
        {
            CORE_LOG_ERROR(core::FormatToString("mbedtls_ctr_drbg_seed failed: {0}: {1}", code, MbedTLSErrorText(code)));
            mbedtls_ctr_drbg_free(&state->drbg);
            mbedtls_entropy_free(&state->entropy);
            throw core::Exception();
        }
        mbedtls_ssl_config_init(&state->config);
        code = mbedtls_ssl_config_defaults(&state->config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                           MBEDTLS_SSL_PRESET_DEFAULT);
        if (code != 0)
        {
            CORE_LOG_ERROR(
                core::FormatToString("mbedtls_ssl_config_defaults failed: {0}: {1}", code, MbedTLSErrorText(code)));
            mbedtls_ssl_config_free(&state->config);
            mbedtls_ctr_drbg_free(&state->drbg);
            mbedtls_entropy_free(&state->entropy);
            throw core::Exception();
        }
        mbedtls_ssl_conf_ca_cb(&state->config, &TrustedCACallback, nullptr);
        mbedtls_ssl_conf_rng(&state->config, &mbedtls_ctr_drbg_random, &state->drbg);
        mbedtls_ssl_conf_dbg(&state->config, &MbedTLSDebugHook, stdout);
        mbedtls_debug_set_threshold(0);
        m_tls = std::move(state);
        m_tlsReady = true;
    }

    void Client::OnConnected(Socket& socket, void* context)
    {
        Connection& connection = *static_cast<Connection*>(context);
        connection.connecting = false;
        if (connection.abandoned)
            return;  // the socket is closed after the call
        try
        {
            core::Ptr<IStreamTransport> transport = m_provider->CreateTransport(std::move(socket));
            if (connection.secure)
            {
                if (!m_tlsReady)
                    SetUpTls();
                transport = core::Ptr<IStreamTransport>(
                    new TLSTransport(std::move(transport), &m_tls->config, connection.serverName.View()));
            }
            transport->SetHandler(this, &connection);
            connection.transport = std::move(transport);
            connection.lastProgress = GetTickCount64();
        }
        catch (...)
        {
            connection.failed = true;
            connection.capturedError = std::current_exception();
        }
    }

    void Client::OnConnectFailed(Socket& socket, void* context)
    {
        Connection& connection = *static_cast<Connection*>(context);
        connection.connecting = false;
        connection.refused = socket.ConnectRefused();
        if (!connection.abandoned)
            CORE_LOG_ERROR(core::FormatToString("HTTP Client: connection to {0} failed", PeerText(connection.peer)));
        connection.failed = true;
    }

    void Client::OnNewTransport(core::Ptr<IStreamTransport>&) {}

    void Client::OnSent(IStreamTransport*, void* context, uint32_t)
    {
        static_cast<Connection*>(context)->lastProgress = GetTickCount64();
    }

    void Client::OnReceive(IStreamTransport* transport, void* context)
    {
        Connection& connection = *static_cast<Connection*>(context);
        if (connection.failed || connection.aborted || connection.request == nullptr || connection.complete)
        {
            // Nobody is waiting for these bytes. On a connection that waits to
            // be reused they are bytes no request asked for: it is not reused.
            uint8_t discard[512];
            uint64_t held;
            while ((held = transport->ReceivedBytes()) != 0)
                transport->Read(discard, held < sizeof discard ? held : sizeof discard);
            if (!connection.failed && !connection.aborted)
                Retire(connection);
            return;
        }
        try
        {
            uint64_t held;
            while ((held = transport->ReceivedBytes()) != 0)
            {
                m_outcome.answered = true;
                // The bytes are parsed where the transport holds them; one that cannot show them in
                // place hands them over a buffer at a time.
                uint64_t count = 0;
                const uint8_t* data = transport->Peek(&count);
                const bool inPlace = count != 0;
                if (!inPlace)
                {
                    count = held < sizeof connection.receiveBuffer ? held : sizeof connection.receiveBuffer;
                    transport->Read(connection.receiveBuffer, count);
                    data = connection.receiveBuffer;
                }
                connection.lastProgress = GetTickCount64();
                try
                {
                    Process(connection, data, count, held - count);
                }
                catch (...)
                {
                    // Parsed or not, these bytes were taken, as a Read would have taken them.
                    if (inPlace)
                        transport->Consume(count);
                    throw;
                }
                if (inPlace)
                    transport->Consume(count);
                if (connection.failed || connection.aborted || connection.complete)
                    return;
            }
        }
        catch (...)
        {
            connection.capturedError = std::current_exception();
            Abort(connection);
        }
    }

    void Client::Process(Connection& connection, const uint8_t* data, uint64_t count, uint64_t following)
    {
        ResponseParser& parser = connection.parser;
        uint64_t used = 0;
        while (used < count)
        {
            used += parser.FeedRun(data + used, count - used);
            const ParserState state = parser.State();
            if (state == ParserState::Failed)
            {
                CORE_LOG_ERROR(core::FormatToString("HTTP request parsing failed: {0}", parser.ErrorMessage()));
                m_outcome.malformed = true;
                m_outcome.exceededLimit = parser.ExceededLimit();
                switch (parser.ExceededLimit())
                {
                case HeadLimit::HeadSize:
                    m_outcome.limitValue = parser.maximumHeadSize;
                    break;
                case HeadLimit::Reason:
                    m_outcome.limitValue = parser.maximumReasonLength;
                    break;
                case HeadLimit::HeaderName:
                    m_outcome.limitValue = parser.maximumHeaderNameLength;
                    break;
                case HeadLimit::HeaderValue:
                    m_outcome.limitValue = parser.maximumHeaderValueLength;
                    break;
                case HeadLimit::None:
                    break;
                }
                connection.failed = true;
                connection.reusable = false;
                ShutDown(connection);
                return;
            }
            if (state == ParserState::Aborted)
            {
                Abort(connection);
                return;
            }
            if (parser.HeadersComplete() && !connection.headersReported)
            {
                connection.headersReported = true;
                if (connection.headerCallback != nullptr && !(*connection.headerCallback)(&parser.GetResponse()))
                {
                    Abort(connection);
                    return;
                }
            }
            if (state == ParserState::Complete)
            {
                connection.complete = true;
                // Bytes beyond the response belong to no request.
                if (used < count || following != 0)
                    connection.reusable = false;
                return;
            }
        }
    }

    void Client::OnClosed(IStreamTransport*, void* context)
    {
        Connection& connection = *static_cast<Connection*>(context);
        connection.closed = true;
        connection.reusable = false;
        if (connection.request != nullptr && !connection.complete && !connection.aborted && !connection.failed &&
            connection.parser.FinishAtClose())
        {
            // A body without a length ends with the connection.
            connection.complete = true;
            return;
        }
        if (!connection.complete && !connection.aborted && !connection.failed)
        {
            CORE_LOG_ERROR("HTTP request connection was closed unexpectedly");
            connection.failed = true;
        }
    }
}
