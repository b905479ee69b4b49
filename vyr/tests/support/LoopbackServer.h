#pragma once

// A test server on the loopback interface: it listens on 127.0.0.1 (or ::1)
// at a port the system picks, accepts connections, and runs a handler for
// each on a thread of its own, over plain TCP or TLS 1.2 / 1.3 (mbedTLS on
// the server side, with the test certificates of TestPki.h).
//
//   vyr::test::LoopbackServer server([](vyr::test::ServerConnection& c) {
//       std::string request = c.ReadUntil("\r\n\r\n");
//       c.Write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
//   }, vyr::test::TlsMode::Tls13);
//   ... connect to server.Address() ...
//
// Every wait of a connection is bounded (10 s unless SetTimeout says
// otherwise) and ends early when the server stops, so a test that goes wrong
// fails instead of hanging. When the handler returns, the server sends FIN
// (a TLS close_notify only if the handler sent one), reads until the client's
// end (at most 2 s), and closes the socket. mbedTLS runs under
// vyr::net::MbedTLSGuard, like the client side in the same process. An exception
// or a failed handshake is recorded (Failures, HandshakeErrors) rather than
// thrown on the server's threads.

#include "vyr/net/SocketAddress.h"
#include "vyr/tests/support/TestPki.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vyr::test
{
    enum class TlsMode
    {
        None,   // plain TCP
        Tls12,  // TLS 1.2 only
        Tls13,  // TLS 1.3 only
        Any,    // TLS 1.2 or 1.3, as the client offers
    };

    struct LoopbackServerOptions
    {
        TlsMode tls = TlsMode::None;
        // The certificates the server presents, its own first (its key is
        // that one's key); empty: the test server certificate and the intermediate.
        std::vector<const TestCertificate*> chain;
        // Listen on [::1] instead of 127.0.0.1.
        bool ipv6 = false;
        // The last part of the IPv4 loopback address, 127.0.0.N: a second
        // number is a host of another site on the same machine.
        uint8_t ipv4Host = 1;
        // The port to listen on; 0 lets the system pick a free one.
        uint16_t port = 0;
        // A failure to listen fails the current test; a program that tries
        // another port instead turns this off and checks Listening.
        bool failTestIfNotListening = true;
    };

    class LoopbackServer;

    // One accepted connection, handed to the handler on its thread.
    class ServerConnection
    {
    public:
        ServerConnection(const ServerConnection&) = delete;
        ServerConnection& operator=(const ServerConnection&) = delete;
        ~ServerConnection();

        // Waits for bytes and returns up to size of them: 0 at the end of the
        // stream (FIN, or the TLS close_notify), -1 on an error, a time-out or
        // when the server stops.
        int64_t Read(void* buffer, size_t size);
        // Exactly size bytes; false when the stream ended or failed first.
        bool ReadExactly(void* buffer, size_t size);
        // Everything up to and including the terminator (what follows it stays
        // for the next read); what was read when the stream ended first.
        std::string ReadUntil(std::string_view terminator);
        // Everything until the end of the stream.
        std::string ReadToEnd();
        // Writes every byte; false on an error or time-out.
        bool Write(const void* data, size_t size);
        bool Write(std::string_view text) { return Write(text.data(), text.size()); }

        // TLS: sends close_notify (nothing for plain connections).
        void CloseNotify();
        // Sends FIN.
        void ShutdownSend();
        // Closes at once with a reset (RST); nothing more is sent.
        void Abort();

        void SetTimeout(uint32_t milliseconds) { m_timeout = milliseconds; }
        bool IsTls() const { return m_tls != nullptr; }
        // "TLSv1.2" or "TLSv1.3"; empty for plain connections.
        std::string TlsVersion() const;
        // 1 for the first connection the server accepted, and so on.
        int Number() const { return m_number; }
        const LoopbackServer& Server() const { return *m_server; }

    private:
        friend class LoopbackServer;
        struct Tls;
        ServerConnection(LoopbackServer* server, uintptr_t socket, int number);

        bool Handshake(std::string& error);
        void Finish();
        // Waits a short slice for the socket to become readable (or writable):
        // true means try the operation again, false a time-out or stop.
        bool Wait(bool forWrite, uint64_t deadline);
        int64_t ReadRaw(void* buffer, size_t size);

        LoopbackServer* m_server;
        uintptr_t m_socket;
        int m_number;
        uint32_t m_timeout = 10000;
        std::unique_ptr<Tls> m_tls;
        void* m_event = nullptr;  // network events of the socket, made on the first wait
        std::string m_pending;  // read past a terminator, served first
        bool m_ended = false;
        bool m_aborted = false;
    };

    class LoopbackServer
    {
    public:
        using Handler = std::function<void(ServerConnection&)>;

        // Starts listening and accepting at once; a failure to listen fails
        // the current test unless the options say otherwise (Listening is
        // false then). Threads of connections that ended are joined as new
        // ones arrive, so a long-lived server holds no more threads than
        // connections at once.
        explicit LoopbackServer(Handler handler, LoopbackServerOptions options = {});
        LoopbackServer(Handler handler, TlsMode tls) : LoopbackServer(std::move(handler), OptionsFor(tls)) {}
        // Stops accepting, ends the connections' waits, and joins every thread.
        ~LoopbackServer();
        LoopbackServer(const LoopbackServer&) = delete;
        LoopbackServer& operator=(const LoopbackServer&) = delete;

        bool Listening() const { return m_listener != ~uintptr_t{0}; }
        uint16_t Port() const { return m_port; }
        // 127.0.0.N (or ::1) with the port.
        net::SocketAddress Address() const;
        // "127.0.0.N:port" (or "[::1]:port").
        std::string HostAndPort() const;

        // Connections accepted so far; handshakes that failed; handlers that finished.
        int Accepted() const { return m_accepted.load(); }
        int HandshakeFailures() const { return m_handshakeFailures.load(); }
        int Finished() const { return m_finished.load(); }
        // Waits (up to the time-out) until n handlers have finished; false on time-out.
        bool WaitFinished(int n, uint32_t milliseconds = 10000) const;
        // Handler exceptions, in order (empty when every handler returned normally).
        std::vector<std::string> Failures() const;
        // Why handshakes failed (mbedTLS's code and text), in order.
        std::vector<std::string> HandshakeErrors() const;

        const LoopbackServerOptions& Options() const { return m_options; }
        bool Stopping() const { return m_stopping.load(); }

    private:
        friend class ServerConnection;
        static LoopbackServerOptions OptionsFor(TlsMode tls)
        {
            LoopbackServerOptions options;
            options.tls = tls;
            return options;
        }
        void AcceptLoop();
        void StartConnection(uintptr_t socket);
        void Serve(uintptr_t socket, int number);
        void RecordFailure(std::string text);

        Handler m_handler;
        LoopbackServerOptions m_options;
        uintptr_t m_listener = ~uintptr_t{0};
        uint16_t m_port = 0;
        std::atomic<bool> m_stopping{false};
        std::atomic<int> m_accepted{0};
        std::atomic<int> m_handshakeFailures{0};
        std::atomic<int> m_finished{0};
        mutable std::mutex m_mutex;
        std::vector<std::string> m_failures;
        std::vector<std::string> m_handshakeErrors;
        struct ConnectionThread
        {
            std::thread thread;
            std::shared_ptr<std::atomic<bool>> ended;
        };
        std::vector<ConnectionThread> m_threads;
        std::thread m_acceptor;
    };
}
