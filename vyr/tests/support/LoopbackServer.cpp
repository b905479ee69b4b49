/*
 * Listens on a loopback address and serves each accepted connection on a thread of its own, over
 * plain TCP or TLS. The accept thread starts those threads; each one does the TLS handshake if
 * asked for, runs the handler on the connection and then closes the socket. Sockets never block:
 * reads, writes and the handshake try first and call Wait when the socket is not ready, until a
 * deadline passes or the server stops. Threads, failures and handshake errors share one mutex,
 * while the stop flag and the counters are read without it.
 */
#include "vyr/tests/support/LoopbackServer.h"

#include "vyr/net/MbedTLSGuard.h"
#include "vyr/net/Socket.h"

#include "core/Exception.h"

#include "core/Windows.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <psa/crypto.h>

#include <gtest/gtest.h>

#include <cstring>

namespace vyr::test
{
    namespace
    {
        // The same all-ones value that the LoopbackServer destructor compares m_listener with.
        constexpr SOCKET NoSocket = INVALID_SOCKET;

        // Milliseconds since system start, so deadlines do not move when the wall clock is set.
        uint64_t Now() { return GetTickCount64(); }

        // Puts the code in front of the library's text, negated back to the usual form with at
        // least four hex digits: -80 becomes "-0x0050 " followed by the description.
        std::string MbedText(int code)
        {
            char text[200];
            mbedtls_strerror(code, text, sizeof text);
            char head[32];
            std::snprintf(head, sizeof head, "-0x%04x ", static_cast<unsigned>(-code));
            return head + std::string(text);
        }

        // The function-local static makes the set-up run once per process, and connection threads
        // that arrive together wait until the first has finished it.
        void StartCrypto()
        {
            static const bool started = [] {
                net::MbedTLSGuard guard;
                return psa_crypto_init() == PSA_SUCCESS;
            }();
            (void)started;
        }
    }

    // The server side of one TLS connection.
    struct ServerConnection::Tls
    {
        // The contexts point at one another once Handshake has run: ssl uses config, and config
        // uses drbg, chain and key. They therefore share one lifetime and must stay at a fixed
        // address, which the heap allocation behind m_tls gives them.
        mbedtls_ssl_context ssl;
        mbedtls_ssl_config config;
        mbedtls_ctr_drbg_context drbg;
        mbedtls_entropy_context entropy;
        mbedtls_x509_crt chain;
        mbedtls_pk_context key;

        // Every context is initialised before anything can fail, so the destructor can free all of
        // them even when Handshake stops halfway through its set-up.
        Tls()
        {
            net::MbedTLSGuard guard;
            mbedtls_ssl_init(&ssl);
            mbedtls_ssl_config_init(&config);
            mbedtls_ctr_drbg_init(&drbg);
            mbedtls_entropy_init(&entropy);
            mbedtls_x509_crt_init(&chain);
            mbedtls_pk_init(&key);
        }
        ~Tls()
        {
            net::MbedTLSGuard guard;
            mbedtls_ssl_free(&ssl);
            mbedtls_ssl_config_free(&config);
            mbedtls_ctr_drbg_free(&drbg);
            mbedtls_entropy_free(&entropy);
            mbedtls_x509_crt_free(&chain);
            mbedtls_pk_free(&key);
        }

        // Called by mbedTLS from inside the handshake, read, write and close calls, hence with the
        // caller's guard held. It must not wait: a full send buffer becomes WANT_WRITE, which
        // makes the outer call return so that its loop can wait without the guard.
        static int Send(void* context, const unsigned char* bytes, size_t length)
        {
            // The context is the address of the connection's m_socket, so the handle is looked up
            // afresh on each call.
            const SOCKET socket = *static_cast<SOCKET*>(context);
            const int n = send(socket, reinterpret_cast<const char*>(bytes), static_cast<int>(length), 0);
            if (n >= 0)
                return n;
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
                return MBEDTLS_ERR_SSL_WANT_WRITE;
            return error == WSAECONNRESET ? MBEDTLS_ERR_NET_CONN_RESET : MBEDTLS_ERR_NET_SEND_FAILED;
        }

        // The counterpart of Send. A result of 0, the client's FIN, is passed on as it is; mbedTLS
        // reports it as MBEDTLS_ERR_SSL_CONN_EOF, which ReadRaw treats as an end of stream.
        static int Receive(void* context, unsigned char* buffer, size_t length)
        {
            const SOCKET socket = *static_cast<SOCKET*>(context);
            const int n = recv(socket, reinterpret_cast<char*>(buffer), static_cast<int>(length), 0);
            if (n >= 0)
                return n;
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
                return MBEDTLS_ERR_SSL_WANT_READ;
            return error == WSAECONNRESET ? MBEDTLS_ERR_NET_CONN_RESET : MBEDTLS_ERR_NET_RECV_FAILED;
        }
    };

    // ---- ServerConnection ----

    ServerConnection::ServerConnection(LoopbackServer* server, uintptr_t socket, int number)
        : m_server(server), m_socket(socket), m_number(number)
    {
    }

    // After Finish or Abort the socket is already gone and only the TLS state and the event are
    // left. The socket is closed here when an exception leaves Serve before Finish has done it.
    ServerConnection::~ServerConnection()
    {
        m_tls.reset();
        if (m_socket != NoSocket)
            closesocket(static_cast<SOCKET>(m_socket));
        if (m_event != nullptr)
            WSACloseEvent(m_event);
    }

    // True means "try the call again", not "the socket is ready": it also comes back after an
    // uneventful slice. False means give up, because the server is stopping, the socket is closed
    // or the deadline has passed. Callers must therefore loop and let the next socket call decide.
    bool ServerConnection::Wait(bool forWrite, uint64_t deadline)
    {
        if (m_server->Stopping() || m_socket == NoSocket)
            return false;
        const uint64_t now = Now();
        if (now >= deadline)
            return false;
        // Network events on an event object, never select(): Wine 8.0's
        // server can abort on an assertion while completing a select() poll,
        // which takes every program of the test run down with it.
        if (m_event == nullptr)
        {
            m_event = WSACreateEvent();
            if (m_event == WSA_INVALID_EVENT)
            {
                // Back to null, so that the next call tries to create the event again and the
                // destructor does not close an invalid handle. The short sleep keeps the caller's
                // retry loop from spinning meanwhile.
                m_event = nullptr;
                Sleep(1);
                return true;
            }
        }
        // FD_CLOSE is always included, so that a client that goes away ends the wait early in
        // either direction.
        const long events = (forWrite ? FD_WRITE : FD_READ) | FD_CLOSE;
        if (WSAEventSelect(static_cast<SOCKET>(m_socket), m_event, events) != 0)
            return true;  // the next call tells what failed
        // At least 1, since now is below the deadline. With 2000 ms left the wait is 50 ms, with
        // 12 ms left it is 12 ms.
        const uint64_t left = deadline - now;
        // One short slice per call: the caller's next try re-arms the event,
        // so an edge missed between the try and the selection costs one slice,
        // and a stopping server is noticed within it.
        WaitForSingleObject(m_event, static_cast<DWORD>(left < 50 ? left : 50));
        WSANETWORKEVENTS happened;
        // Resets the event and clears the recorded network events. The event is a manual-reset
        // one, so without this it would stay signalled and later waits would return at once. What
        // happened is not looked at.
        WSAEnumNetworkEvents(static_cast<SOCKET>(m_socket), m_event, &happened);
        return true;
    }

    // Builds the TLS state from the server's options, then drives the handshake to its end. It
    // must succeed before any read or write, because those go through TLS as soon as m_tls is set.
    // On failure, error holds the reason.
    bool ServerConnection::Handshake(std::string& error)
    {
        StartCrypto();
        m_tls = std::make_unique<Tls>();
        Tls& t = *m_tls;
        const LoopbackServerOptions& options = m_server->Options();
        // Order matters: the first entry must be the server's own certificate, as its keyDer
        // becomes the private key below, with the issuing certificates after it.
        std::vector<const TestCertificate*> chain = options.chain;
        if (chain.empty())
            chain = {&Pki().server, &Pki().intermediate};

        int status;
        {
            net::MbedTLSGuard guard;
            // From here each step runs only while status is 0, so the first error survives to the
            // report below. The generator is seeded first because parsing the key and the
            // configuration both use it.
            status = mbedtls_ctr_drbg_seed(&t.drbg, &mbedtls_entropy_func, &t.entropy, nullptr, 0);
            if (status == 0)
                status = mbedtls_ssl_config_defaults(&t.config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                                     MBEDTLS_SSL_PRESET_DEFAULT);
            // Each call appends to t.chain, so the certificates are sent in the order of the
            // options.
            for (const TestCertificate* certificate : chain)
                if (status == 0)
                    status = mbedtls_x509_crt_parse_der(&t.chain, certificate->der.data(), certificate->der.size());
            if (status == 0)
                status = mbedtls_pk_parse_key(&t.key, chain[0]->keyDer.data(), chain[0]->keyDer.size(), nullptr, 0,
                                              &mbedtls_ctr_drbg_random, &t.drbg);
            if (status == 0)
            {
                mbedtls_ssl_conf_rng(&t.config, &mbedtls_ctr_drbg_random, &t.drbg);
                // No certificate is asked of the client.
                mbedtls_ssl_conf_authmode(&t.config, MBEDTLS_SSL_VERIFY_NONE);
                const auto tls12 = MBEDTLS_SSL_VERSION_TLS1_2;
                const auto tls13 = MBEDTLS_SSL_VERSION_TLS1_3;
                // The two limits together pick the versions: Tls12 gives 1.2 to 1.2, Tls13 gives
                // 1.3 to 1.3, and another mode allows 1.2 to 1.3.
                mbedtls_ssl_conf_min_tls_version(&t.config, options.tls == TlsMode::Tls13 ? tls13 : tls12);
                mbedtls_ssl_conf_max_tls_version(&t.config, options.tls == TlsMode::Tls12 ? tls12 : tls13);
                status = mbedtls_ssl_conf_own_cert(&t.config, &t.chain, &t.key);
            }
            if (status == 0)
                status = mbedtls_ssl_setup(&t.ssl, &t.config);
            // mbedTLS keeps the address of m_socket, so the connection object must not move while
            // m_tls exists. The last argument is null because time-outs are handled by Wait, not
            // by a receive callback with a time limit.
            if (status == 0)
                mbedtls_ssl_set_bio(&t.ssl, &m_socket, &Tls::Send, &Tls::Receive, nullptr);
        }
        if (status != 0)
        {
            error = "set-up failed: " + MbedText(status);
            return false;
        }

        // The time-out covers the whole handshake, not each round trip.
        const uint64_t deadline = Now() + m_timeout;
        for (;;)
        {
            {
                // The guard's scope ends before Wait, so it is not held while this thread sleeps.
                net::MbedTLSGuard guard;
                status = mbedtls_ssl_handshake(&t.ssl);
            }
            if (status == 0)
                return true;
            if ((status == MBEDTLS_ERR_SSL_WANT_READ && Wait(false, deadline)) ||
                (status == MBEDTLS_ERR_SSL_WANT_WRITE && Wait(true, deadline)))
                continue;
            // A WANT status that gets here means that Wait gave up. That is also the case when the
            // server is stopping, which therefore reads "timed out" too.
            error = status == MBEDTLS_ERR_SSL_WANT_READ || status == MBEDTLS_ERR_SSL_WANT_WRITE
                        ? std::string("timed out")
                        : MbedText(status);
            return false;
        }
    }

    // Empty on a plain connection.
    std::string ServerConnection::TlsVersion() const
    {
        if (!m_tls)
            return {};
        net::MbedTLSGuard guard;
        return mbedtls_ssl_get_version(&m_tls->ssl);
    }

    // Reads from the socket or the TLS layer and knows nothing of m_pending, so callers must use
    // up the pending bytes first to keep the stream in order. Returns the number of bytes, 0 at
    // the end of the stream, or -1 on an error, a time-out or a stopping server.
    int64_t ServerConnection::ReadRaw(void* buffer, size_t size)
    {
        // The end is remembered: later calls return 0 without touching the socket, even after it
        // has been closed.
        if (m_ended)
            return 0;
        if (m_socket == NoSocket)
            return -1;
        const uint64_t deadline = Now() + m_timeout;
        for (;;)
        {
            if (m_tls)
            {
                int status;
                {
                    net::MbedTLSGuard guard;
                    status = mbedtls_ssl_read(&m_tls->ssl, static_cast<unsigned char*>(buffer), size);
                }
                if (status > 0)
                    return status;
                // A close_notify and a bare FIN without one both count as a normal end, so the
                // result does not tell them apart.
                if (status == 0 || status == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || status == MBEDTLS_ERR_SSL_CONN_EOF)
                {
                    m_ended = true;
                    return 0;
                }
                // A TLS read can also need to send, hence the wait for either direction.
                if ((status == MBEDTLS_ERR_SSL_WANT_READ && Wait(false, deadline)) ||
                    (status == MBEDTLS_ERR_SSL_WANT_WRITE && Wait(true, deadline)))
                    continue;
                return -1;
            }
            const int n = recv(static_cast<SOCKET>(m_socket), static_cast<char*>(buffer), static_cast<int>(size), 0);
            if (n > 0)
                return n;
            if (n == 0)
            {
                m_ended = true;
                return 0;
            }
            if (WSAGetLastError() == WSAEWOULDBLOCK && Wait(false, deadline))
                continue;
            return -1;
        }
    }

    // Serves bytes left over by ReadUntil before it reads new ones, and never mixes the two in one
    // call: with "abc" pending and a size of 2 it returns "ab", then "c" on the next call, even if
    // more has arrived.
    int64_t ServerConnection::Read(void* buffer, size_t size)
    {
        // Here 0 does not mean the end of the stream.
        if (size == 0)
            return 0;
        if (!m_pending.empty())
        {
            const size_t n = m_pending.size() < size ? m_pending.size() : size;
            memcpy(buffer, m_pending.data(), n);
            m_pending.erase(0, n);
            return static_cast<int64_t>(n);
        }
        return ReadRaw(buffer, size);
    }

    // False when the stream ends or fails first; the bytes read until then are in the buffer and
    // cannot be read again. Each Read has its own time-out, so a slow client can stretch the whole
    // call beyond one.
    bool ServerConnection::ReadExactly(void* buffer, size_t size)
    {
        auto* out = static_cast<char*>(buffer);
        while (size > 0)
        {
            const int64_t n = Read(out, size);
            if (n <= 0)
                return false;
            out += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // Returns the text up to and including the terminator. If the stream ends, fails or times out
    // first, it returns what had arrived, so callers must check that the result ends with the
    // terminator.
    std::string ServerConnection::ReadUntil(std::string_view terminator)
    {
        std::string text = std::move(m_pending);
        // A moved-from string has no guaranteed content; without the clear, old bytes could be
        // delivered twice.
        m_pending.clear();
        for (;;)
        {
            // Searches from the start each time, so a terminator split across two reads is found.
            const size_t at = text.find(terminator);
            if (at != std::string::npos)
            {
                // What follows the terminator is kept for the next read, and has to be copied
                // before the resize cuts it off. For "ab--cd" and the terminator "--", at is 2:
                // "cd" becomes pending and "ab--" is returned.
                m_pending = text.substr(at + terminator.size());
                text.resize(at + terminator.size());
                return text;
            }
            char chunk[4096];
            const int64_t n = ReadRaw(chunk, sizeof chunk);
            if (n <= 0)
                return text;
            text.append(chunk, static_cast<size_t>(n));
        }
    }

    // An error or a time-out ends the text just as the client's close does, so the result alone
    // does not prove that the stream was complete.
    std::string ServerConnection::ReadToEnd()
    {
        std::string text = std::move(m_pending);
        m_pending.clear();
        char chunk[4096];
        for (;;)
        {
            const int64_t n = ReadRaw(chunk, sizeof chunk);
            if (n <= 0)
                return text;
            text.append(chunk, static_cast<size_t>(n));
        }
    }

    // Sends everything or returns false, in which case part of the data may already be out. One
    // deadline covers the whole call, so a client that stops reading fails it after m_timeout. A
    // size of 0 succeeds without looking at the socket.
    bool ServerConnection::Write(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*>(data);
        const uint64_t deadline = Now() + m_timeout;
        while (size > 0)
        {
            if (m_socket == NoSocket)
                return false;
            int n;
            bool wantRead = false;
            if (m_tls)
            {
                {
                    net::MbedTLSGuard guard;
                    // After a WANT status mbedTLS expects the same arguments again; bytes and size
                    // change only when n is positive, which keeps to that. A call may take less
                    // than size, and the loop sends the rest.
                    n = mbedtls_ssl_write(&m_tls->ssl, reinterpret_cast<const unsigned char*>(bytes), size);
                }
                if (n == MBEDTLS_ERR_SSL_WANT_READ)
                    wantRead = true;
                else if (n < 0 && n != MBEDTLS_ERR_SSL_WANT_WRITE)
                    return false;
            }
            else
            {
                // The cap of 1 MiB per call keeps the length within an int; 3 MiB take at least
                // three calls.
                n = send(static_cast<SOCKET>(m_socket), bytes, static_cast<int>(size < (1u << 20) ? size : (1u << 20)), 0);
                if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)
                    return false;
            }
            if (n > 0)
            {
                bytes += n;
                size -= static_cast<size_t>(n);
                continue;
            }
            // Waits for the client's data only when TLS asked to read first, otherwise for room to
            // send.
            if (!Wait(!wantRead, deadline))
                return false;
        }
        return true;
    }

    // Sends the TLS closing alert and leaves the socket open. Does nothing on a plain connection,
    // and errors are not reported. Finish does not send the alert, so a handler that wants a
    // proper TLS end calls this itself.
    void ServerConnection::CloseNotify()
    {
        if (!m_tls || m_socket == NoSocket)
            return;
        const uint64_t deadline = Now() + m_timeout;
        for (;;)
        {
            int status;
            {
                net::MbedTLSGuard guard;
                status = mbedtls_ssl_close_notify(&m_tls->ssl);
            }
            if (status == MBEDTLS_ERR_SSL_WANT_WRITE && Wait(true, deadline))
                continue;
            return;
        }
    }

    // Closes the sending half only, so the client sees the end of the stream while its own data
    // can still be read. Over TLS this is a bare FIN, unless CloseNotify came first.
    void ServerConnection::ShutdownSend()
    {
        if (m_socket != NoSocket)
            shutdown(static_cast<SOCKET>(m_socket), SD_SEND);
    }

    void ServerConnection::Abort()
    {
        if (m_socket == NoSocket)
            return;
        // Lingering with a time of zero makes closesocket drop unsent data and send a reset
        // instead of a FIN. The option has to be set before the close.
        linger option;
        option.l_onoff = 1;
        option.l_linger = 0;
        setsockopt(static_cast<SOCKET>(m_socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
                   sizeof option);
        closesocket(static_cast<SOCKET>(m_socket));
        // Later reads, writes and waits now fail early, and the Finish that follows the handler
        // has nothing left to do.
        m_socket = NoSocket;
        m_aborted = true;
    }

    // The orderly close, which Serve runs after every handler and after a failed handshake. Does
    // nothing if the handler already called it or Abort.
    void ServerConnection::Finish()
    {
        if (m_socket == NoSocket)
            return;
        shutdown(static_cast<SOCKET>(m_socket), SD_SEND);
        // Read to the client's end, so that closing does not reset a
        // connection with unread bytes.
        const uint64_t deadline = Now() + 2000;
        // Reads the raw socket even under TLS, since the bytes are thrown away undecrypted. A
        // client that neither sends nor closes holds this up for two seconds at most, or less when
        // the server stops.
        char discard[4096];
        for (;;)
        {
            const int n = recv(static_cast<SOCKET>(m_socket), discard, sizeof discard, 0);
            if (n > 0)
                continue;
            if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK && Wait(false, deadline))
                continue;
            break;
        }
        closesocket(static_cast<SOCKET>(m_socket));
        m_socket = NoSocket;
    }

    // ---- LoopbackServer ----

    LoopbackServer::LoopbackServer(Handler handler, LoopbackServerOptions options)
        : m_handler(std::move(handler)), m_options(std::move(options))
    {
        net::StartWinsock();
        if (m_options.tls != TlsMode::None)
            Pki();
        // Address reads m_port, so it has to be set first. Port 0 lets the system choose a free
        // one.
        m_port = m_options.port;
        const net::SocketAddress address = Address();
        const SOCKET listener = socket(address.IsIPv4() ? AF_INET : AF_INET6, SOCK_STREAM, IPPROTO_TCP);
        if (listener == INVALID_SOCKET)
        {
            if (m_options.failTestIfNotListening)
                ADD_FAILURE() << "test server: socket failed: " << WSAGetLastError();
            return;
        }
        u_long on = 1;
        if (bind(listener, static_cast<const sockaddr*>(address.SocketAddress()), address.SocketAddressLength()) != 0 ||
            listen(listener, SOMAXCONN) != 0 || ioctlsocket(listener, FIONBIO, &on) != 0)
        {
            if (m_options.failTestIfNotListening)
                ADD_FAILURE() << "test server: cannot listen on " << HostAndPort() << ": " << WSAGetLastError();
            // No accept thread was started, so the destructor has none to join and the object
            // exists without serving anything.
            closesocket(listener);
            return;
        }
        net::SocketAddress bound;
        // Goes in as the room in the address and comes out as the size used.
        int length = 28;
        getsockname(listener, static_cast<sockaddr*>(bound.SocketAddress()), &length);
        // Replaces a requested port of 0 by the one actually bound, which HostAndPort then
        // reports.
        m_port = bound.Port();
        m_listener = listener;
        // Started last, because AcceptLoop reads m_listener without a lock.
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }

    // The order matters: once the flag is set and the accept thread is joined, no thread can be
    // added, so the list taken below is complete. The listener is closed only when nobody uses it
    // any more. A handler waiting on its connection gives up within about one slice of Wait; one
    // that is busy elsewhere is waited for.
    LoopbackServer::~LoopbackServer()
    {
        m_stopping = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        std::vector<ConnectionThread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Taken out under the lock but joined without it: a connection thread locks m_mutex to
            // record a failure, so joining with the mutex held could deadlock.
            threads.swap(m_threads);
        }
        for (ConnectionThread& entry : threads)
            entry.thread.join();
        if (m_listener != ~uintptr_t{0})
            closesocket(static_cast<SOCKET>(m_listener));
    }

    net::SocketAddress LoopbackServer::Address() const
    {
        if (m_options.ipv6)
            return net::SocketAddress::FromIPv6(net::SocketAddress::IPv6Groups::FromHostOrder({0, 0, 0, 0, 0, 0, 0, 1}),
                                                m_port);
        return net::SocketAddress::FromIPv4({{127, 0, 0, m_options.ipv4Host}}, m_port);
    }

    std::string LoopbackServer::HostAndPort() const
    {
        return (m_options.ipv6 ? std::string("[::1]:") : "127.0.0." + std::to_string(m_options.ipv4Host) + ":") +
               std::to_string(m_port);
    }

    void LoopbackServer::AcceptLoop()
    {
        const SOCKET listener = static_cast<SOCKET>(m_listener);
        // An event object rather than select(), as in ServerConnection::Wait.
        const WSAEVENT arrived = WSACreateEvent();
        if (arrived != WSA_INVALID_EVENT)
            WSAEventSelect(listener, arrived, FD_ACCEPT);
        while (!m_stopping)
        {
            if (arrived != WSA_INVALID_EVENT)
            {
                // The time limit lets the loop notice m_stopping when no client connects.
                WaitForSingleObject(arrived, 50);
                WSANETWORKEVENTS happened;
                WSAEnumNetworkEvents(listener, arrived, &happened);
            }
            else
                Sleep(5);
            // The listener does not block: take every connection waiting.
            for (SOCKET accepted; !m_stopping && (accepted = accept(listener, nullptr, nullptr)) != INVALID_SOCKET;)
                StartConnection(accepted);
        }
        if (arrived != WSA_INVALID_EVENT)
        {
            // Detaches the listener from the event before the event is closed; the listener itself
            // stays open until the destructor.
            WSAEventSelect(listener, nullptr, 0);
            WSACloseEvent(arrived);
        }
    }

    void LoopbackServer::StartConnection(uintptr_t socket)
    {
        const SOCKET accepted = static_cast<SOCKET>(socket);
        // An accepted socket inherits the listener's event selection.
        WSAEventSelect(accepted, nullptr, 0);
        u_long on = 1;
        // All the waiting logic relies on calls that fail with WSAEWOULDBLOCK; a blocking recv
        // would ignore both the deadline and the stop flag.
        ioctlsocket(accepted, FIONBIO, &on);
        const int number = ++m_accepted;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Threads of connections that ended are joined here.
        for (size_t i = 0; i < m_threads.size();)
        {
            // Joining with the mutex held cannot deadlock here: the flag is set after Serve has
            // returned, so the thread no longer needs the lock.
            if (m_threads[i].ended->load())
            {
                m_threads[i].thread.join();
                // The last entry fills the gap and i stays put, so that entry is checked next: if
                // A has ended in [A, B, C], the list becomes [C, B] and C is looked at in slot 0.
                m_threads[i] = std::move(m_threads.back());
                m_threads.pop_back();
            }
            else
                ++i;
        }
        // Shared between the thread and its list entry, because entries move within the vector
        // while the thread runs.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        m_threads.push_back({std::thread([this, socket, number, ended] {
                                 Serve(socket, number);
                                 ended->store(true);
                             }),
                             ended});
    }

    // Runs one connection from handshake to close. Each of its ways out adds one to m_finished,
    // which WaitFinished counts.
    void LoopbackServer::Serve(uintptr_t socket, int number)
    {
        // A thread entry: nothing may leave it.
        try
        {
            ServerConnection connection(this, socket, number);
            if (m_options.tls != TlsMode::None)
            {
                std::string error;
                if (!connection.Handshake(error))
                {
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        // Kept apart from m_failures, so Failures does not list a refused
                        // handshake. The text is stored before the counter goes up, so whoever
                        // sees the count also finds the reason.
                        m_handshakeErrors.push_back("connection " + std::to_string(number) + ": " + error);
                    }
                    ++m_handshakeFailures;
                    connection.Finish();
                    ++m_finished;
                    return;
                }
            }
            // The inner try keeps a handler's exception from skipping Finish, so the client still
            // gets an orderly close.
            try
            {
                m_handler(connection);
            }
            catch (const core::Exception& exception)
            {
                const core::String text = exception.Text();
                RecordFailure("connection " + std::to_string(number) + ": " + std::string(text.Data(), text.Length()));
            }
            catch (const std::exception& exception)
            {
                RecordFailure("connection " + std::to_string(number) + ": " + exception.what());
            }
            catch (...)
            {
                RecordFailure("connection " + std::to_string(number) + ": unknown exception");
            }
            connection.Finish();
        }
        catch (...)
        {
            RecordFailure("connection " + std::to_string(number) + ": the server side failed");
        }
        // Counted after Finish, so when a test sees the number, the server has already closed its
        // side.
        ++m_finished;
    }

    // Takes m_mutex, which is not recursive, so it must not be called with the mutex held.
    void LoopbackServer::RecordFailure(std::string text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures.push_back(std::move(text));
    }

    // Returns a copy, since connection threads may add entries once the lock is released.
    std::vector<std::string> LoopbackServer::Failures() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failures;
    }

    std::vector<std::string> LoopbackServer::HandshakeErrors() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handshakeErrors;
    }

    // n is a total since the server started, not since this call, and includes connections whose
    // handshake failed. With n at 0 it returns true at once; with a time of 0 it checks just once.
    bool LoopbackServer::WaitFinished(int n, uint32_t milliseconds) const
    {
        const uint64_t deadline = Now() + milliseconds;
        while (m_finished.load() < n)
        {
            if (Now() >= deadline)
                return false;
            Sleep(2);
        }
        return true;
    }
}
