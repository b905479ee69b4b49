/*
 * Runs the client side of WebSocket connections over sockets that a ResourceLoader provides. A
 * connection moves from Connecting to Open, Closing and Closed: the opened socket triggers the
 * handshake request, received bytes are collected until the response head is whole, and what
 * follows is read as frames. A shared list lets one connection per loader, host and port connect
 * at a time; the others wait for their turn. Failures go through FailConnection, and a completed
 * closing handshake ends in ReadFrames. The listener is called from inside these steps, so state
 * is updated before it is told.
 */
#include "browser/net/WebSocket.h"

#include "browser/cookies/CookieJar.h"
#include "browser/crypto/SHA.h"
#include "browser/net/Encoding.h"
#include "browser/net/FetchText.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/ResourceLoader.h"
#include "core/Base64.h"
#include "core/Format.h"
#include "core/Random.h"
#include "core/SpinLock.h"

#include <cstring>

namespace browser
{
    using namespace fetchtext;
    using namespace core::literals;

    namespace
    {
        // The connections that are connecting or waiting to, in creation
        // order, of every engine: each looks only at those of its own loader,
        // whose connections live on that engine's thread of the moment, so
        // the lock guards the list alone, never a connection.
        core::SpinLock& ConnectingLock() noexcept
        {
            // Created on first use, so it is ready whatever the order in which other static
            // objects are initialised.
            static core::SpinLock lock;
            return lock;
        }

        core::Array<WebSocketConnection*>& ConnectingList()
        {
            // The reference is to be used only while ConnectingLock is held.
            static core::Array<WebSocketConnection*> list;
            return list;
        }

        // Port 0 is in the list as well, so a request that carries it fails before a socket is
        // asked for.
        constexpr uint16_t BadPorts[] = {
            0,    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,
            53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,
            123,  135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,
            532,  540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049,
            3659, 4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
        static_assert(sizeof(BadPorts) / sizeof(BadPorts[0]) == 83, "the Fetch Standard lists 83 bad ports");

        // Codes a Close frame from the server may carry. 1005, 1006 and 1015 are left out because
        // they are meant for local reports and must not be sent; this class itself reports 1005
        // and 1006 to its listener.
        bool IsValidCloseCode(uint16_t code) noexcept
        {
            return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
        }

        core::Array<uint8_t> BytesOf(core::StringView text)
        {
            return core::Array<uint8_t>(reinterpret_cast<const uint8_t*>(text.Data()), text.Length());
        }

        // The fixed text that RFC 6455 has appended to the key before hashing; a different value
        // would make every server's answer fail the comparison.
        constexpr char AcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    }

    bool IsBadPort(uint16_t port) noexcept
    {
        for (uint16_t bad : BadPorts)
            if (bad == port)
                return true;
        return false;
    }

    // On a malformed line the result is false, but the pairs read before it stay in out.
    // CheckHandshakeResponse relies on this when it stores cookies from a response it then
    // refuses.
    bool ParseHTTPHeaderLines(core::StringView text, core::StringPairArray& out)
    {
        const char* p = text.Begin();
        const char* const end = text.End();
        while (p < end)
        {
            const char* lineEnd = p;
            // Only the pair CR LF ends a line; a lone CR or LF stays part of it.
            while (lineEnd < end && !(lineEnd[0] == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n'))
                ++lineEnd;
            const core::StringView line(p, lineEnd);
            p = lineEnd < end ? lineEnd + 2 : end;
            if (line.IsEmpty())
                continue;
            if (line[0] == ' ' || line[0] == '\t')
            {
                // Obsolete line folding: the line continues the previous value.
                if (out.IsEmpty())
                    return false;
                // The continuation is joined with one space: "X: a" followed by " b" gives the
                // value "a b".
                core::String& value = out[out.Count() - 1].second;
                value = core::FormatToString("{0} {1}", value, TrimSpacesAndTabs(line));
                continue;
            }
            const char* colon = line.Begin();
            // The first colon divides name and value, so "Host: h:80" keeps "h:80" whole. A line
            // without a colon, or with nothing before it, is malformed.
            while (colon < line.End() && *colon != ':')
                ++colon;
            if (colon == line.End() || colon == line.Begin())
                return false;
            out.PushBack(core::StringPair{core::String(TrimSpacesAndTabs(core::StringView(line.Begin(), colon))),
                                          core::String(TrimSpacesAndTabs(core::StringView(colon + 1, line.End())))});
        }
        return true;
    }

    core::Array<const core::StringPair*> FindHeaders(const core::StringPairArray& headers, core::StringView name)
    {
        // The pointers lead into headers, so the array must neither change nor go away while they
        // are in use.
        core::Array<const core::StringPair*> found;
        for (const core::StringPair& header : headers)
            if (EqualsIgnoringAsciiCase(header.first, name))
                found.PushBack(&header);
        return found;
    }

    // Compares whole list elements, not substrings: "keep-alive, Upgrade" has the token "upgrade",
    // while "upgrades" does not.
    bool HeaderValueHasToken(core::StringView value, core::StringView token) noexcept
    {
        const char* p = value.Begin();
        while (true)
        {
            const char* comma = p;
            while (comma < value.End() && *comma != ',')
                ++comma;
            if (EqualsIgnoringAsciiCase(TrimSpacesAndTabs(core::StringView(p, comma)), token))
                return true;
            // The element after the last comma is tested before this exit, so a value without
            // commas is compared once as a whole.
            if (comma == value.End())
                return false;
            p = comma + 1;
        }
    }

    core::String WebSocketAcceptFor(core::StringView key)
    {
        crypto::Sha1Context sha;
        sha.Init();
        sha.Update(key.Data(), key.Length());
        // The -1 leaves out the terminating zero, which is not part of the hashed text.
        sha.Update(AcceptGuid, sizeof(AcceptGuid) - 1);
        uint8_t digest[crypto::Sha1Context::DigestSize];
        sha.Final(digest);
        return core::Base64::Encode(digest, sizeof(digest));
    }

    WebSocketConnection::WebSocketConnection(ResourceLoader* loader_, WebSocketListener* listener_,
                                             WebSocketRequest request_)
        : loader(loader_), listener(listener_), request(static_cast<WebSocketRequest&&>(request_))
    {
        // 16 random bytes become a key of 24 Base64 characters. The key is kept because the
        // server's answer is checked against it.
        uint8_t nonce[16];
        core::RandomBytes(nonce, sizeof(nonce));
        key = core::Base64::Encode(nonce, sizeof(nonce));

        {
            // Looking for others and joining the list happen under one lock. Waiting connections
            // count too, so a newcomer queues behind them.
            core::SpinLockGuard guard(ConnectingLock());
            core::Array<WebSocketConnection*>& list = ConnectingList();
            for (WebSocketConnection* other : list)
                if (other->loader == loader && other->request.host.Equals(request.host) &&
                    other->request.port == request.port)
                    waiting = true;
            list.PushBack(this);
        }
        // Runs after the lock is released, because a failure here takes the lock again in
        // LeaveConnectingList. Such a failure also reaches the listener before the constructor has
        // returned.
        if (!waiting)
            OpenSocket();
    }

    WebSocketConnection::~WebSocketConnection()
    {
        // The socket's handlers hold a pointer to this object, so the socket is closed before the
        // object goes. The id is cleared first, so that nothing running during the call can close
        // it a second time.
        if (socketId != 0 && loader != nullptr)
        {
            const uint64_t id = socketId;
            socketId = 0;
            loader->SocketClose(id);
        }
        state = Closed;
        // A connection destroyed while it is connecting has to pass its turn on, or those waiting
        // behind it would never open.
        LeaveConnectingList();
    }

    void WebSocketConnection::OpenSocket()
    {
        // Code 0 tells FailConnection that there is no Close frame to send.
        if (loader == nullptr || IsBadPort(request.port))
        {
            FailConnection(0);
            return;
        }
        SocketHandlers handlers;
        handlers.opened = [this](bool ok) { OnConnected(ok); };
        handlers.received = [this](core::Array<uint8_t> bytes) { OnReceived(static_cast<core::Array<uint8_t>&&>(bytes)); };
        handlers.sent = [this](uint64_t bytes) { OnSent(bytes); };
        handlers.closed = [this]() { OnClosed(); };
        const uint64_t id = loader->OpenSocket(request.host, request.port, request.secure, request.localNetworkAccess,
                                               static_cast<SocketHandlers&&>(handlers));
        // An id of 0 means that no socket was made. If a handler has reported the failure already,
        // FailConnection finds the state Closed and does nothing.
        if (id == 0)
        {
            FailConnection(0);
            return;
        }
        if (state == Closed)
        {
            // The loader reported a failure before it returned the id.
            loader->SocketClose(id);
            return;
        }
        // SendBytes drops its data while the id is 0, so the handshake can go out only after this
        // assignment.
        socketId = id;
    }

    // Used both for the Cookie header and for storing Set-Cookie, so sending and storing follow
    // the same view of the request.
    cookies::CookieRequest WebSocketConnection::MakeCookieRequest() const
    {
        if (!request.siteForCookies)
            return cookies::MakeEmbeddedCookieRequest(request.cookieURL, request.topLevelURL, {});
        return cookies::MakeDocumentCookieRequest(request.cookieURL, *request.siteForCookies, {}, true);
    }

    void WebSocketConnection::SendBytes(core::Array<uint8_t> bytes, uint64_t reportedBytes)
    {
        if (loader == nullptr || socketId == 0)
            return;
        // Recorded before the send, so that a report arriving during SocketSend finds its entry,
        // and before the move, which may leave bytes empty. OnSent takes entries from the front in
        // the same order.
        sendQueue.PushBack(SendRecord{bytes.Count(), reportedBytes});
        loader->SocketSend(socketId, static_cast<core::Array<uint8_t>&&>(bytes));
    }

    void WebSocketConnection::SendHandshake()
    {
        // The port is left out of the Host header when it is the scheme's default: 443 with TLS,
        // 80 without.
        const bool defaultPort = request.port == (request.secure ? 443 : 80);
        const core::StringView resource = request.resourceName.IsEmpty() ? "/"_sv : request.resourceName.View();
        core::String head;
        if (defaultPort)
            head = core::FormatToString("GET {0} HTTP/1.1\r\nHost: {1}\r\nConnection: Upgrade\r\nPragma: no-cache\r\n"
                                        "Cache-Control: no-cache\r\n",
                                        resource, request.host);
        else
            head = core::FormatToString("GET {0} HTTP/1.1\r\nHost: {1}:{2}\r\nConnection: Upgrade\r\nPragma: no-cache\r\n"
                                        "Cache-Control: no-cache\r\n",
                                        resource, request.host, request.port);
        if (!request.userAgent.IsEmpty())
            core::Format(head, "User-Agent: {0}\r\n", request.userAgent);
        core::Format(head, "Upgrade: websocket\r\nOrigin: {0}\r\nSec-WebSocket-Version: 13\r\n", request.origin);
        if (!request.acceptLanguage.IsEmpty())
            core::Format(head, "Accept-Language: {0}\r\n", request.acceptLanguage);
        if (!request.authorization.IsEmpty())
            core::Format(head, "Authorization: {0}\r\n", request.authorization);
        // Cookies are looked up now, not when the connection was created. One that had to wait
        // therefore sends cookies that an earlier handshake has just stored.
        if (request.cookieJar != nullptr)
        {
            const core::String cookie =
                cookies::SerializeCookieHeader(request.cookieJar->CookieHeaderFor(MakeCookieRequest()));
            if (!cookie.IsEmpty())
                core::Format(head, "Cookie: {0}\r\n", cookie);
        }
        core::Format(head, "Sec-WebSocket-Key: {0}\r\n", key);
        // The names go into one header, as in "chat, superchat". The server may pick one of them,
        // which CheckHandshakeResponse verifies.
        if (!request.protocols.IsEmpty())
        {
            core::String joined;
            for (const core::String& protocol : request.protocols)
            {
                if (!joined.IsEmpty())
                    joined += ", "_sv;
                joined += protocol.View();
            }
            core::Format(head, "Sec-WebSocket-Protocol: {0}\r\n", joined);
        }
        // The empty line ends the request head. The handshake is queued with 0 reported bytes, so
        // the listener does not see it as sent data.
        head += "\r\n"_sv;
        SendBytes(BytesOf(head), 0);
    }

    void WebSocketConnection::OnConnected(bool ok)
    {
        if (state == Closed)
            return;
        if (ok)
            SendHandshake();
        else
        {
            // The socket never opened, so the id is cleared to keep FailConnection from closing
            // it.
            socketId = 0;
            FailConnection(0);
        }
    }

    // received holds the bytes that have arrived, and readPosition marks how many are used up.
    // Reading advances the mark without moving data.
    void WebSocketConnection::OnReceived(core::Array<uint8_t> bytes)
    {
        if (state == Closed)
            return;
        if (readPosition >= received.Count())
        {
            // Everything was consumed: the chunk takes the buffer's place.
            received = static_cast<core::Array<uint8_t>&&>(bytes);
            readPosition = 0;
        }
        else
        {
            // Used bytes are removed once they make up at least half of the buffer, so a move
            // never copies more than was consumed: with 600 of 1000 read, 400 move; with 400 read,
            // nothing does.
            if (readPosition != 0 && readPosition * 2 >= received.Count())
            {
                const uint64_t rest = received.Count() - readPosition;
                std::memmove(received.Data(), received.Data() + readPosition, rest);
                received.Resize(rest);
                readPosition = 0;
            }
            received.InsertRange(received.end(), bytes.begin(), bytes.end());
        }
        // Frames may arrive in the same chunk as the response head, so reading goes on at once
        // when the handshake has just succeeded.
        if (handshakeDone || CheckHandshakeResponse())
            ReadFrames();
    }

    // Turns bytes sent on the wire into payload bytes for the listener. Example: the queue holds a
    // handshake {200, 0} and a frame {11, 5}. A report of 205 removes the handshake and leaves
    // sentOfHead at 5; a further 6 completes the frame, and 5 is reported.
    void WebSocketConnection::OnSent(uint64_t bytes)
    {
        uint64_t reported = 0;
        while (bytes != 0 && !sendQueue.IsEmpty())
        {
            const SendRecord head = sendQueue[0];
            const uint64_t left = head.wireBytes - sentOfHead;
            // A partly sent entry reports nothing; its payload counts when its last byte has gone.
            if (bytes < left)
            {
                sentOfHead += bytes;
                break;
            }
            bytes -= left;
            reported += head.payloadBytes;
            sendQueue.RemoveAt(0);
            sentOfHead = 0;
        }
        if (reported != 0 && state != Closed)
            listener->WebSocketSent(reported);
    }

    void WebSocketConnection::OnClosed()
    {
        socketId = 0;
        // After a completed closing handshake the state is Closed already. A socket that ends in
        // another state, Closing included, counts as a failure.
        if (state != Closed)
            FailConnection(0);
    }

    // Returns true once the connection is open and frames may be read. False means either that
    // more bytes are needed or that the connection has failed.
    bool WebSocketConnection::CheckHandshakeResponse()
    {
        const uint8_t* const begin = received.Data() + readPosition;
        const uint64_t available = received.Count() - readPosition;
        // The value available stands for "not found": a match needs three more bytes after i, so a
        // found position is always smaller.
        uint64_t headEnd = available;
        for (uint64_t i = 0; i + 3 < available; ++i)
            if (begin[i] == '\r' && begin[i + 1] == '\n' && begin[i + 2] == '\r' && begin[i + 3] == '\n')
            {
                headEnd = i;
                break;
            }
        if (headEnd == available)
        {
            // Limits how much is buffered for a server that never ends its head.
            if (available > MaxHandshakeSize)
                FailConnection(0);
            return false;
        }
        // A head that came in one large chunk is held to the same bound.
        if (headEnd > MaxHandshakeSize)
        {
            FailConnection(0);
            return false;
        }
        const char* const head = reinterpret_cast<const char*>(begin);
        const core::String headText(head, headEnd);
        // Skips the head and the four bytes that end it, so the next unread byte is the first of a
        // frame.
        readPosition += headEnd + 4;

        const char* statusEnd = headText.begin();
        while (statusEnd < headText.end() && !(statusEnd[0] == '\r' && statusEnd + 1 < headText.end() && statusEnd[1] == '\n'))
            ++statusEnd;
        const core::StringView statusLine(headText.begin(), statusEnd);
        const core::StringView headerLines(statusEnd < headText.end() ? statusEnd + 2 : statusEnd, headText.end());

        core::StringPairArray headers;
        const bool parsed = ParseHTTPHeaderLines(headerLines, headers);

        // Cookies count even when the handshake is refused.
        if (request.cookieJar != nullptr)
        {
            // Runs before the checks below, and also when parsing stopped halfway, with the
            // headers read until then.
            const cookies::CookieRequest cookieRequest = MakeCookieRequest();
            for (const core::StringPair& header : headers)
                if (ToLowerAscii(header.first).View().Equals("set-cookie"_sv))
                    request.cookieJar->StoreFromResponse(cookieRequest, header.second);
        }

        // The first 12 characters hold the version and the status. What follows must be a space or
        // nothing, so "HTTP/1.1 1010" is refused and a missing reason phrase is accepted.
        const bool statusGood = statusLine.Length() >= 12 &&
                                core::StringView(statusLine.Begin(), statusLine.Begin() + 12).Equals("HTTP/1.1 101"_sv) &&
                                (statusLine.Length() == 12 || statusLine[12] == ' ');
        if (!parsed || !statusGood)
        {
            FailConnection(0);
            return false;
        }

        const auto upgrades = FindHeaders(headers, "Upgrade"_sv);
        const auto connections = FindHeaders(headers, "Connection"_sv);
        const auto accepts = FindHeaders(headers, "Sec-WebSocket-Accept"_sv);
        const auto extensions = FindHeaders(headers, "Sec-WebSocket-Extensions"_sv);
        const auto protocols = FindHeaders(headers, "Sec-WebSocket-Protocol"_sv);

        bool acceptable = upgrades.Count() == 1 && EqualsIgnoringAsciiCase(upgrades[0]->second, "websocket"_sv);
        if (acceptable)
        {
            bool upgrade = false;
            // Connection may come several times and hold a list each time, as in "keep-alive,
            // Upgrade"; one matching token is enough.
            for (const core::StringPair* header : connections)
                if (HeaderValueHasToken(header->second, "upgrade"_sv))
                    upgrade = true;
            acceptable = upgrade;
        }
        // Base64 is case-sensitive, so this comparison is exact. It shows that the server has
        // processed this connection's key.
        acceptable = acceptable && accepts.Count() == 1 && accepts[0]->second.Equals(WebSocketAcceptFor(key));
        // The request offers no extensions, so a server that names one has not answered this
        // request correctly.
        for (const core::StringPair* header : extensions)
            if (!header->second.IsEmpty())
                acceptable = false;
        core::StringView protocol;
        // Without this header the connection opens with an empty protocol. With it, the name must
        // match a requested one exactly, case included.
        if (protocols.Count() > 1)
            acceptable = false;
        else if (protocols.Count() == 1)
        {
            protocol = protocols[0]->second;
            bool requested = false;
            for (const core::String& asked : request.protocols)
                if (asked.View().Equals(protocol))
                    requested = true;
            if (!requested)
                acceptable = false;
        }
        if (!acceptable)
        {
            FailConnection(0);
            return false;
        }

        // The state is set and the turn passed on before the listener is told, so a Close call
        // from inside WebSocketOpened finds an open connection.
        state = Open;
        handshakeDone = true;
        LeaveConnectingList();
        listener->WebSocketOpened(protocol, core::StringView());
        // The listener may have ended the connection during the call. The object itself must still
        // exist, since state is read here.
        return state != Closed;
    }

    // Handles as many whole frames as the buffer holds. An incomplete frame leaves readPosition
    // alone and is read again from its first byte when more data arrives.
    void WebSocketConnection::ReadFrames()
    {
        while (state != Closed)
        {
            const uint64_t available = received.Count() - readPosition;
            if (available < 2)
                return;
            const uint8_t* const frame = received.Data() + readPosition;
            const uint8_t b0 = frame[0];
            const uint8_t b1 = frame[1];
            const uint8_t length7 = b1 & 0x7F;
            const bool masked = (b1 & 0x80) != 0;
            // Lengths up to 125 stand in the second byte; 126 and 127 announce 2 or 8 further
            // bytes, highest first. After 126, the bytes 0x01 0x00 mean 256.
            const uint64_t lengthBytes = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
            const uint64_t headerLength = 2 + lengthBytes + (masked ? 4 : 0);
            if (available < headerLength)
                return;
            uint64_t length = length7;
            if (lengthBytes != 0)
            {
                length = 0;
                for (uint64_t i = 0; i < lengthBytes; ++i)
                    length = (length << 8) | frame[2 + i];
            }
            const uint8_t opcode = b0 & 0x0F;
            const bool fin = (b0 & 0x80) != 0;
            const bool knownOpcode = opcode <= 2 || (opcode >= 8 && opcode <= 10);
            // Refused as protocol errors: reserved bits, as no extension was agreed; masked
            // frames, which a server must not send; unknown opcodes; and control frames that are
            // fragmented or longer than 125 bytes.
            if ((b0 & 0x70) != 0 || masked || !knownOpcode || (opcode >= 8 && (!fin || length > 125)))
            {
                FailConnection(1002);
                return;
            }
            // Checked before waiting for the payload, so an oversized frame is not buffered. The
            // limit is reduced by what the message holds already, because adding to a length of up
            // to 64 bits could wrap around.
            if (length > MaxMessageSize || (opcode == 0 && length > MaxMessageSize - message.Count()))
            {
                FailConnection(1009);
                return;
            }
            // Written as a subtraction for the same reason; the header is known to be complete, so
            // it cannot go below zero.
            if (available - headerLength < length)
                return;
            const uint8_t* const payload = frame + headerLength;
            readPosition += headerLength + length;

            switch (opcode)
            {
            case 0:
            case 1:
            case 2:
                // True in the two wrong cases: a new text or binary frame while a message is
                // unfinished, and a continuation when none has begun.
                if ((opcode != 0) == inMessage)
                {
                    FailConnection(1002);
                    return;
                }
                if (opcode != 0)
                {
                    inMessage = true;
                    messageIsBinary = opcode == 2;
                    message.Clear();
                }
                message.InsertRange(message.end(), payload, payload + length);
                if (!fin)
                    break;
                inMessage = false;
                // Text is checked once the message is whole, because a character may be split
                // between two fragments.
                if (!messageIsBinary &&
                    !encoding::IsValidUTF8(reinterpret_cast<const char*>(message.Data()), message.Count()))
                {
                    FailConnection(1007);
                    return;
                }
                {
                    // The bytes are moved out and the member reset before the listener runs, so
                    // the connection is ready for the next message by then.
                    core::Array<uint8_t> complete = static_cast<core::Array<uint8_t>&&>(message);
                    message = core::Array<uint8_t>();
                    listener->WebSocketMessage(messageIsBinary, static_cast<core::Array<uint8_t>&&>(complete));
                }
                break;
            case 8:
            {
                // A Close payload is either empty or starts with a two-byte code, so a single byte
                // is malformed.
                if (length == 1)
                {
                    FailConnection(1002);
                    return;
                }
                uint8_t codeBytes[2] = {0, 0};
                if (length >= 2)
                {
                    codeBytes[0] = payload[0];
                    codeBytes[1] = payload[1];
                    // The code is sent high byte first: 3 and 232 give 768 + 232 = 1000.
                    const uint16_t code = static_cast<uint16_t>((payload[0] << 8) | payload[1]);
                    if (!IsValidCloseCode(code))
                    {
                        FailConnection(1002);
                        return;
                    }
                    const char* reason = reinterpret_cast<const char*>(payload + 2);
                    if (!encoding::IsValidUTF8(reason, length - 2))
                    {
                        FailConnection(1007);
                        return;
                    }
                    // Code and reason are copied out of the receive buffer before the listener is
                    // called below.
                    closeCode = code;
                    closeReason = core::String(reason, length - 2);
                }
                else
                {
                    // 1005 is reported locally for a Close frame without a code. The reply then
                    // has no payload either.
                    closeCode = 1005;
                    closeReason.Clear();
                }
                closeReceived = true;
                // When this side sent its Close first, the server's frame is the reply and gets no
                // answer.
                if (!closeSent)
                {
                    // With the state at Closing, a Close call from inside the listener does
                    // nothing, so the reply below stays the one Close frame sent.
                    state = Closing;
                    listener->WebSocketClosing();
                    SendFrame(8, codeBytes, length >= 2 ? 2 : 0, false);
                    closeSent = true;
                }
                // The socket is closed after the reply has been handed over, since SendFrame drops
                // frames once the id is 0.
                if (socketId != 0)
                {
                    const uint64_t id = socketId;
                    socketId = 0;
                    loader->SocketClose(id);
                }
                state = Closed;
                LeaveConnectingList();
                listener->WebSocketClosed(true, closeCode, closeReason, false);
                return;
            }
            case 9:
                // No frame may follow a Close frame, so pings are not answered after it.
                if (!closeSent)
                {
                    // The payload is copied into the pong before anything can touch the buffer.
                    SendFrame(10, payload, length, false);
                }
                break;
            case 10:
            default:
                break;
            }
        }
    }

    void WebSocketConnection::SendFrame(uint8_t opcode, const void* data, uint64_t length, bool reportAsSent)
    {
        if (loader == nullptr || socketId == 0)
            return;
        // 14 is the largest header: 2 fixed bytes, 8 for the length and 4 for the mask.
        uint8_t header[14];
        uint64_t headerLength = 2;
        // 0x80 marks the final frame, so each message goes out unfragmented.
        header[0] = static_cast<uint8_t>(0x80 | opcode);
        // 0x80 in the second byte says that the payload is masked. The shortest length form is
        // used: 125 fits here, and 300 becomes 126 followed by 0x01 0x2C.
        if (length <= 125)
            header[1] = static_cast<uint8_t>(0x80 | length);
        else if (length <= 0xFFFF)
        {
            header[1] = 0x80 | 126;
            header[2] = static_cast<uint8_t>(length >> 8);
            header[3] = static_cast<uint8_t>(length);
            headerLength = 4;
        }
        else
        {
            header[1] = 0x80 | 127;
            for (int i = 0; i < 8; ++i)
                header[2 + i] = static_cast<uint8_t>(length >> (56 - 8 * i));
            headerLength = 10;
        }
        // Clients have to mask what they send, with a fresh mask for each frame.
        uint8_t mask[4];
        core::RandomBytes(mask, sizeof(mask));
        std::memcpy(header + headerLength, mask, 4);
        headerLength += 4;

        core::Array<uint8_t> frame;
        frame.Resize(headerLength + length);
        std::memcpy(frame.Data(), header, headerLength);
        const uint8_t* source = static_cast<const uint8_t*>(data);
        uint8_t* target = frame.Data() + headerLength;
        // The four mask bytes repeat, so payload byte 5 uses mask[1]. With length 0 the data
        // pointer is not read.
        for (uint64_t i = 0; i < length; ++i)
            target[i] = source[i] ^ mask[i & 3];
        SendBytes(static_cast<core::Array<uint8_t>&&>(frame), reportAsSent ? length : 0);
    }

    void WebSocketConnection::Close(core::Optional<uint16_t> code, core::StringView reason)
    {
        // Before the handshake is done there is no WebSocket to send a Close frame on, so the
        // attempt is abandoned as a failure.
        if (state == Connecting)
        {
            FailConnection(0);
            return;
        }
        if (state != Open)
            return;
        // Without a code the frame is empty and the reason is not used. With one, the reason has
        // to fit in 123 bytes: a control frame holds 125 and the code takes 2.
        core::Array<uint8_t> payload;
        if (code.HasValue())
        {
            payload.PushBack(static_cast<uint8_t>(code.Value() >> 8));
            payload.PushBack(static_cast<uint8_t>(code.Value()));
            payload.InsertRange(payload.end(), reinterpret_cast<const uint8_t*>(reason.Data()),
                                reinterpret_cast<const uint8_t*>(reason.Data()) + reason.Length());
        }
        SendFrame(8, payload.Data(), payload.Count(), false);
        closeSent = true;
        // The socket stays open here; ReadFrames closes it when the server's Close frame arrives.
        state = Closing;
    }

    void WebSocketConnection::FailConnection(uint16_t code)
    {
        // Makes repeated failures harmless: the listener hears of the end once.
        if (state == Closed)
            return;
        // A Close frame makes sense only after the handshake and if none was sent yet. Code 0
        // skips it, as for a lost socket.
        if (code != 0 && handshakeDone && !closeSent && socketId != 0)
        {
            const uint8_t payload[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
            SendFrame(8, payload, 2, false);
            closeSent = true;
        }
        if (socketId != 0)
        {
            const uint64_t id = socketId;
            socketId = 0;
            loader->SocketClose(id);
        }
        // Set before the two calls below, which can run other code that comes back to this
        // connection.
        state = Closed;
        LeaveConnectingList();
        // The listener gets 1006 whatever code was sent to the server.
        listener->WebSocketClosed(false, 1006, core::StringView(), true);
    }

    // Gives up this connection's place and, if it was the one connecting, starts the next for the
    // same loader, host and port. With A connecting and B and C waiting, A leaving opens B, and C
    // waits until B leaves.
    void WebSocketConnection::LeaveConnectingList()
    {
        WebSocketConnection* next = nullptr;
        {
            core::SpinLockGuard guard(ConnectingLock());
            core::Array<WebSocketConnection*>& list = ConnectingList();
            uint64_t index = 0;
            while (index < list.Count() && list[index] != this)
                ++index;
            // Already gone, for instance because the connection opened earlier and is closing now;
            // there is no turn to pass on a second time.
            if (index == list.Count())
                return;
            list.RemoveAt(index);
            // A connection that was still waiting did not hold the turn, so no other is started.
            if (waiting)
            {
                waiting = false;
                return;
            }
            for (WebSocketConnection* other : list)
                if (other->waiting && other->loader == loader && other->request.host.Equals(request.host) &&
                    other->request.port == request.port)
                {
                    // The chosen connection stays in the list with waiting cleared, which makes it
                    // the one the others now wait for.
                    other->waiting = false;
                    next = other;
                    break;
                }
        }
        // Opened outside the lock: a socket that fails at once leaves the list again.
        if (next != nullptr)
            next->OpenSocket();
    }
}
