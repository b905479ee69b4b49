#pragma once

// An HTTP/1.1 (and WebSocket) test server on the loopback interface, over
// plain TCP or TLS 1.2 / 1.3, built on LoopbackServer. Each connection reads
// requests one after another (keep-alive) and hands each to the route, which
// answers it through its HttpExchange: a whole response, raw bytes, a stall,
// a close, or the switch to the WebSocket protocol.
//
//   vyr::test::HttpTestServer server([](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
//       if (request.target == "/hello")
//           exchange.Respond(200, {{"Content-Type", "text/plain"}}, "hello");
//       else
//           exchange.Respond(404, {}, "");
//   });
//   ... request server.Url("/hello") ...
//
//   // WebSocket: answer the opening handshake, then speak frames.
//   vyr::test::HttpTestServer echo(vyr::test::HttpTestServer::WebSocketEcho());
//
// The connection ends when the client closes it, when a route calls
// CloseAfter or Abort, or after a wait of the server's time-out (10 s). Every
// request is recorded (Requests), with the number of the connection it came
// on, so that tests can tell whether connections were reused.

#include "vyr/tests/support/LoopbackServer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vyr::test
{
    using HeaderList = std::vector<std::pair<std::string, std::string>>;

    struct HttpRequest
    {
        std::string method;
        std::string target;   // as on the request line ("/a?b=1")
        std::string version;  // "HTTP/1.1"
        HeaderList headers;   // in arrival order, names as sent
        std::string body;     // by Content-Length, or the decoded chunks
        std::string head;     // the request line and header block as received
        int connection = 0;   // the connection's number, 1 for the first accepted
        int index = 0;        // 1 for the first request on its connection

        // The value of the first header of that name (compared without ASCII
        // case); empty when absent.
        std::string Header(std::string_view name) const;
        bool HasHeader(std::string_view name) const;
    };

    struct WebSocketFrame
    {
        bool fin = true;
        uint8_t opcode = 0;  // 0 continuation, 1 text, 2 binary, 8 close, 9 ping, 10 pong
        bool masked = false;
        uint8_t reserved = 0;  // RSV1..RSV3 as bits 4..6
        std::string payload;   // unmasked
    };

    // The server's side of a WebSocket connection: frames as the protocol
    // has them (server frames unmasked, client frames unmasked on reading).
    class WebSocketPeer
    {
    public:
        explicit WebSocketPeer(ServerConnection& connection) : m_connection(connection) {}

        // The next frame; false when the stream ended or failed first.
        bool ReadFrame(WebSocketFrame& frame);
        // The next whole message (continuations joined), answering pings on
        // the way; opcode is 1, 2, or 8 for a close (payload: code and reason).
        bool ReadMessage(uint8_t& opcode, std::string& payload);
        // One frame; masked frames (not allowed from a server) only for tests
        // of the client's checks.
        bool SendFrame(uint8_t opcode, std::string_view payload, bool fin = true, bool mask = false,
                       uint8_t reserved = 0);
        bool SendText(std::string_view text) { return SendFrame(1, text); }
        bool SendBinary(std::string_view bytes) { return SendFrame(2, bytes); }
        // A close frame with the code (none when 0) and reason.
        bool SendClose(uint16_t code, std::string_view reason = {});
        ServerConnection& Connection() { return m_connection; }

    private:
        ServerConnection& m_connection;
    };

    // What a route does with one request.
    class HttpExchange
    {
    public:
        HttpExchange(ServerConnection& connection, const HttpRequest& request)
            : m_connection(connection), m_request(request)
        {
        }

        // A complete response with a Content-Length (unless the headers give
        // one or a Transfer-Encoding, or the status has no body).
        bool Respond(int status, const HeaderList& headers, std::string_view body,
                     std::string_view reason = {});
        // A chunked response: the body in chunks of the given sizes (the last
        // chunk takes the rest), with optional trailer lines.
        bool RespondChunked(int status, const HeaderList& headers, std::string_view body, size_t chunkSize,
                            std::string_view trailers = {});
        // The status line and headers of a response whose body of contentLength bytes the caller
        // then writes itself (a Content-Length unless the headers give one).
        bool RespondHead(int status, const HeaderList& headers, uint64_t contentLength);
        // Bytes exactly as given.
        bool Write(std::string_view raw) { return m_connection.Write(raw); }

        // Ends the connection after this exchange: FIN after what was written.
        void CloseAfter() { m_close = true; }
        // Resets the connection at once.
        void Abort()
        {
            m_connection.Abort();
            m_close = true;
        }
        // Waits without answering until the client closes (or the time-out
        // passes); the connection then ends.
        void StallUntilClientCloses(uint32_t milliseconds = 10000);

        // Answers the opening handshake of a WebSocket request (status 101,
        // Sec-WebSocket-Accept from its key, extra headers as given) and
        // returns the peer to speak frames with; the connection ends when the
        // route returns.
        WebSocketPeer AcceptWebSocket(const HeaderList& extraHeaders = {});

        ServerConnection& Connection() { return m_connection; }
        const HttpRequest& Request() const { return m_request; }
        bool Closing() const { return m_close; }

    private:
        ServerConnection& m_connection;
        const HttpRequest& m_request;
        bool m_close = false;
    };

    // The reason phrase of a status ("OK", "Not Found"), "Status" for others.
    const char* ReasonPhrase(int status);
    // The Sec-WebSocket-Accept value for a Sec-WebSocket-Key.
    std::string WebSocketAccept(std::string_view key);

    class HttpTestServer
    {
    public:
        using Route = std::function<void(const HttpRequest&, HttpExchange&)>;

        explicit HttpTestServer(Route route, LoopbackServerOptions options = {});
        HttpTestServer(Route route, TlsMode tls) : HttpTestServer(std::move(route), OptionsFor(tls)) {}
        ~HttpTestServer();
        HttpTestServer(const HttpTestServer&) = delete;
        HttpTestServer& operator=(const HttpTestServer&) = delete;

        // "http://127.0.0.1:port/path" ("https" with TLS, "[::1]" on IPv6);
        // the path should start with "/".
        std::string Url(std::string_view path = "/") const;
        // The same with the ws or wss scheme.
        std::string WebSocketUrl(std::string_view path = "/") const;
        uint16_t Port() const { return m_server->Port(); }
        std::string HostAndPort() const { return m_server->HostAndPort(); }
        LoopbackServer& Loopback() { return *m_server; }

        // Every request so far, in arrival order (while recording, which is
        // on unless a long-lived server turned it off).
        std::vector<HttpRequest> Requests() const;
        void SetRecording(bool on) { m_recording = on; }
        size_t RequestCount() const;
        // Connections accepted so far.
        int Connections() const { return m_server->Accepted(); }

        // A route that answers WebSocket handshakes and echoes every text and
        // binary message back, answers pings, and returns the close frame.
        static Route WebSocketEcho();

    private:
        static LoopbackServerOptions OptionsFor(TlsMode tls)
        {
            LoopbackServerOptions options;
            options.tls = tls;
            return options;
        }
        void Serve(ServerConnection& connection);

        Route m_route;
        bool m_tls;
        bool m_ipv6;
        mutable std::mutex m_mutex;
        std::atomic<bool> m_recording{true};
        std::vector<HttpRequest> m_requests;
        std::unique_ptr<LoopbackServer> m_server;
    };
}
