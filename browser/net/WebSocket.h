#pragma once

// browser::WebSocketConnection: the client side of the WebSocket protocol
// (RFC 6455) for one script WebSocket. It opens a socket (plain or TLS)
// through the page's resource loader, writes the opening handshake and checks
// the server's 101 answer, reads and writes frames, answers pings and runs the
// closing handshake, reporting everything to a WebSocketListener.
//
// No extensions; nothing sent is fragmented; received messages are at most
// 256 MiB. Of the connections through one loader, only one to a given host and
// port is connecting at a time; later ones wait in creation order. (By loader,
// not by thread: a parallel worker's engine, with its loader, may go on on
// another of the pool's threads between two of its tasks.)
//
// Everything runs on the thread of the page's script engine, where the
// loader delivers socket events. A listener may call Close from its
// callbacks, but must not destroy the connection inside one.

#include "browser/net/LocalNetworkAccess.h"
#include "browser/net/PublicSuffix.h"
#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class ResourceLoader;

    namespace cookies
    {
        class CookieJar;
        struct CookieRequest;
    }

    struct WebSocketRequest
    {
        // As the URL serialises it (an IPv6 address in brackets).
        core::String host;
        // The URL's port, or 443 (wss) or 80 (ws).
        uint16_t port = 80;
        // wss: (TLS).
        bool secure = false;
        // The path and any "?query"; empty sends "/".
        core::String resourceName;
        // The requested subprotocols, in the script's order.
        core::Array<core::String> protocols;
        core::String origin;
        core::String userAgent;
        core::String acceptLanguage;
        // The whole Authorization value ("Basic ..."), or empty.
        core::String authorization;
        // Null for no cookies.
        cookies::CookieJar* cookieJar = nullptr;
        // The connection's URL with ws turned into http and wss into https.
        core::String cookieURL;
        // The URL of the top-level document; the cookie site comes from it unless the document
        // gives its site for cookies.
        core::String topLevelURL;
        core::Optional<SiteForCookies> siteForCookies;
        LocalNetworkAccessPolicy localNetworkAccess;
    };

    class WebSocketListener
    {
    public:
        virtual ~WebSocketListener() = default;
        // The handshake succeeded; protocol is the server's choice or empty;
        // extensions is always empty.
        virtual void WebSocketOpened(core::StringView protocol, core::StringView extensions) = 0;
        // One complete message; a text message is valid UTF-8.
        virtual void WebSocketMessage(bool binary, core::Array<uint8_t> data) = 0;
        // Payload bytes of data frames the socket has now written completely.
        virtual void WebSocketSent(uint64_t bytes) = 0;
        // The server began the closing handshake.
        virtual void WebSocketClosing() = 0;
        // The connection is closed; with failed set the page also sees an error.
        virtual void WebSocketClosed(bool wasClean, uint16_t code, core::StringView reason, bool failed) = 0;
    };

    class WebSocketConnection
    {
    public:
        enum State : uint8_t
        {
            Connecting = 0,
            Open = 1,
            Closing = 2,
            Closed = 3,
        };

        // The largest message received.
        static constexpr uint64_t MaxMessageSize = 0x10000000;
        // The largest handshake head (the status line and headers).
        static constexpr uint64_t MaxHandshakeSize = 65536;

        // May open the socket at once; when that fails at once the listener
        // hears WebSocketClosed before the constructor returns.
        WebSocketConnection(ResourceLoader* loader, WebSocketListener* listener, WebSocketRequest request);
        // Closes the socket, lets the next waiting connection open, calls no
        // listener operation.
        ~WebSocketConnection();
        WebSocketConnection(const WebSocketConnection&) = delete;
        WebSocketConnection& operator=(const WebSocketConnection&) = delete;

        // One frame with FIN, masked with a fresh key. The binding sends text
        // as opcode 1 and binary as opcode 2, with reportAsSent, while open.
        void SendFrame(uint8_t opcode, const void* data, uint64_t length, bool reportAsSent);
        // The script's close(): the code (1000 or 3000 to 4999) and the
        // reason (at most 123 bytes) were checked by the binding.
        void Close(core::Optional<uint16_t> code, core::StringView reason);

        State GetState() const noexcept { return static_cast<State>(state); }
        bool IsWaiting() const noexcept { return waiting; }
        uint64_t SocketId() const noexcept { return socketId; }
        const core::String& Key() const noexcept { return key; }

    private:
        struct SendRecord
        {
            uint64_t wireBytes;
            uint64_t payloadBytes;
        };

        void OpenSocket();
        void SendHandshake();
        bool CheckHandshakeResponse();
        void ReadFrames();
        void FailConnection(uint16_t code);
        void LeaveConnectingList();

        void OnConnected(bool ok);
        void OnReceived(core::Array<uint8_t> bytes);
        void OnSent(uint64_t bytes);
        void OnClosed();

        void SendBytes(core::Array<uint8_t> bytes, uint64_t reportedBytes);
        cookies::CookieRequest MakeCookieRequest() const;

        ResourceLoader* loader;
        WebSocketListener* listener;
        WebSocketRequest request;
        core::String key;
        uint64_t socketId = 0;
        uint8_t state = Connecting;
        bool handshakeDone = false;
        bool waiting = false;
        core::Array<uint8_t> received;
        uint64_t readPosition = 0;
        bool inMessage = false;
        bool messageIsBinary = false;
        core::Array<uint8_t> message;
        bool closeSent = false;
        bool closeReceived = false;
        uint16_t closeCode = 1005;
        core::String closeReason;
        core::Array<SendRecord> sendQueue;
        uint64_t sentOfHead = 0;
    };

    // Whether the Fetch Standard lists the port as bad (83 ports, 0 to 10080).
    bool IsBadPort(uint16_t port) noexcept;

    // Header lines separated by CR LF (the status line already removed):
    // "name: value" pairs trimmed of spaces and tabs; a line that begins with
    // a space or tab continues the previous value. False for a line without
    // a ":" after at least one byte, or a continuation with nothing before it.
    bool ParseHTTPHeaderLines(core::StringView text, core::StringPairArray& out);
    // The headers of that name (ASCII case-insensitive), in order.
    core::Array<const core::StringPair*> FindHeaders(const core::StringPairArray& headers, core::StringView name);
    // Whether a comma-separated piece of the value, trimmed of spaces and
    // tabs, equals the token ASCII case-insensitively.
    bool HeaderValueHasToken(core::StringView value, core::StringView token) noexcept;
    // The Sec-WebSocket-Accept value that answers a key: base64 of the SHA-1
    // of the key and the protocol's GUID.
    core::String WebSocketAcceptFor(core::StringView key);
}
