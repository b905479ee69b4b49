#include "vyr/tests/support/HttpTestServer.h"

#include "core/Base64.h"
#include "vyr/net/MbedTLSGuard.h"

#include <mbedtls/sha1.h>

#include <cstdio>
#include <cstring>

namespace vyr::test
{
    namespace
    {
        char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

        bool EqualsIgnoringCase(std::string_view a, std::string_view b)
        {
            if (a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (LowerAscii(a[i]) != LowerAscii(b[i]))
                    return false;
            return true;
        }

        std::string Trim(std::string_view text)
        {
            size_t first = 0, last = text.size();
            while (first < last && (text[first] == ' ' || text[first] == '\t'))
                ++first;
            while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
                --last;
            return std::string(text.substr(first, last - first));
        }

        bool HasHeader(const HeaderList& headers, std::string_view name)
        {
            for (const auto& [key, value] : headers)
                if (EqualsIgnoringCase(key, name))
                    return true;
            return false;
        }

        // Parses the request line and header block; false when they are malformed.
        bool ParseHead(const std::string& head, HttpRequest& request)
        {
            size_t lineEnd = head.find("\r\n");
            if (lineEnd == std::string::npos)
                return false;
            const std::string line = head.substr(0, lineEnd);
            const size_t space1 = line.find(' ');
            const size_t space2 = line.rfind(' ');
            if (space1 == std::string::npos || space2 == space1)
                return false;
            request.method = line.substr(0, space1);
            request.target = line.substr(space1 + 1, space2 - space1 - 1);
            request.version = line.substr(space2 + 1);
            size_t at = lineEnd + 2;
            while (at < head.size())
            {
                lineEnd = head.find("\r\n", at);
                if (lineEnd == std::string::npos || lineEnd == at)
                    break;
                const std::string headerLine = head.substr(at, lineEnd - at);
                const size_t colon = headerLine.find(':');
                if (colon == std::string::npos)
                    return false;
                request.headers.emplace_back(headerLine.substr(0, colon), Trim(std::string_view(headerLine).substr(colon + 1)));
                at = lineEnd + 2;
            }
            return true;
        }

        // Reads a chunked request body; false when it is cut off or malformed.
        bool ReadChunkedBody(ServerConnection& connection, std::string& body)
        {
            for (;;)
            {
                const std::string sizeLine = connection.ReadUntil("\r\n");
                if (sizeLine.size() < 2 || sizeLine.compare(sizeLine.size() - 2, 2, "\r\n") != 0)
                    return false;
                const unsigned long long size = std::strtoull(sizeLine.c_str(), nullptr, 16);
                if (size == 0)
                {
                    for (;;)
                    {
                        const std::string trailer = connection.ReadUntil("\r\n");
                        if (trailer.size() < 2)
                            return false;
                        if (trailer == "\r\n")
                            return true;
                    }
                }
                const size_t at = body.size();
                body.resize(at + size);
                if (!connection.ReadExactly(&body[at], size))
                    return false;
                if (connection.ReadUntil("\r\n") != "\r\n")
                    return false;
            }
        }

        std::string StatusLine(int status, std::string_view reason)
        {
            char line[64];
            std::snprintf(line, sizeof line, "HTTP/1.1 %d ", status);
            return line + std::string(reason.empty() ? std::string_view(ReasonPhrase(status)) : reason) + "\r\n";
        }

        std::string HeaderLines(const HeaderList& headers)
        {
            std::string text;
            for (const auto& [name, value] : headers)
                text += name + ": " + value + "\r\n";
            return text;
        }
    }

    const char* ReasonPhrase(int status)
    {
        switch (status)
        {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
        }
    }

    std::string WebSocketAccept(std::string_view key)
    {
        const std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[20];
        {
            net::MbedTLSGuard guard;
            mbedtls_sha1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
        }
        const core::String text = core::Base64::Encode(digest, sizeof digest);
        return std::string(text.Data(), text.Length());
    }

    std::string HttpRequest::Header(std::string_view name) const
    {
        for (const auto& [key, value] : headers)
            if (EqualsIgnoringCase(key, name))
                return value;
        return std::string();
    }

    bool HttpRequest::HasHeader(std::string_view name) const { return vyr::test::HasHeader(headers, name); }

    // ---- HttpExchange ----

    bool HttpExchange::Respond(int status, const HeaderList& headers, std::string_view body, std::string_view reason)
    {
        std::string text = StatusLine(status, reason) + HeaderLines(headers);
        const bool bodyless = (status >= 100 && status < 200) || status == 204 || status == 304;
        if (!bodyless && !vyr::test::HasHeader(headers, "Content-Length") &&
            !vyr::test::HasHeader(headers, "Transfer-Encoding"))
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        text += "\r\n";
        if (m_request.method != "HEAD" && !bodyless)
            text += body;
        return m_connection.Write(text);
    }

    bool HttpExchange::RespondHead(int status, const HeaderList& headers, uint64_t contentLength)
    {
        std::string text = StatusLine(status, {}) + HeaderLines(headers);
        if (!vyr::test::HasHeader(headers, "Content-Length"))
            text += "Content-Length: " + std::to_string(contentLength) + "\r\n";
        text += "\r\n";
        return m_connection.Write(text);
    }

    bool HttpExchange::RespondChunked(int status, const HeaderList& headers, std::string_view body, size_t chunkSize,
                                      std::string_view trailers)
    {
        std::string text = StatusLine(status, {}) + HeaderLines(headers) + "Transfer-Encoding: chunked\r\n\r\n";
        if (chunkSize == 0)
            chunkSize = body.size() == 0 ? 1 : body.size();
        for (size_t at = 0; at < body.size(); at += chunkSize)
        {
            const std::string_view piece = body.substr(at, chunkSize);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            text += size;
            text += piece;
            text += "\r\n";
        }
        text += "0\r\n";
        text += trailers;
        text += "\r\n";
        return m_connection.Write(text);
    }

    void HttpExchange::StallUntilClientCloses(uint32_t milliseconds)
    {
        m_connection.SetTimeout(milliseconds);
        char discard[4096];
        while (m_connection.Read(discard, sizeof discard) > 0)
        {
        }
        m_close = true;
    }

    WebSocketPeer HttpExchange::AcceptWebSocket(const HeaderList& extraHeaders)
    {
        std::string text = StatusLine(101, {}) + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                           WebSocketAccept(m_request.Header("Sec-WebSocket-Key")) + "\r\n" + HeaderLines(extraHeaders) +
                           "\r\n";
        m_connection.Write(text);
        m_close = true;
        return WebSocketPeer(m_connection);
    }

    // ---- WebSocketPeer ----

    bool WebSocketPeer::ReadFrame(WebSocketFrame& frame)
    {
        uint8_t head[2];
        if (!m_connection.ReadExactly(head, 2))
            return false;
        frame.fin = (head[0] & 0x80) != 0;
        frame.reserved = static_cast<uint8_t>((head[0] >> 4) & 7);
        frame.opcode = static_cast<uint8_t>(head[0] & 0x0F);
        frame.masked = (head[1] & 0x80) != 0;
        uint64_t length = head[1] & 0x7F;
        if (length == 126 || length == 127)
        {
            uint8_t extended[8];
            const size_t count = length == 126 ? 2 : 8;
            if (!m_connection.ReadExactly(extended, count))
                return false;
            length = 0;
            for (size_t i = 0; i < count; ++i)
                length = (length << 8) | extended[i];
        }
        if (length > (uint64_t(1) << 30))
            return false;
        uint8_t mask[4] = {};
        if (frame.masked && !m_connection.ReadExactly(mask, 4))
            return false;
        frame.payload.resize(length);
        if (length != 0 && !m_connection.ReadExactly(&frame.payload[0], length))
            return false;
        if (frame.masked)
            for (size_t i = 0; i < frame.payload.size(); ++i)
                frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i & 3]);
        return true;
    }

    bool WebSocketPeer::ReadMessage(uint8_t& opcode, std::string& payload)
    {
        payload.clear();
        opcode = 0;
        WebSocketFrame frame;
        for (;;)
        {
            if (!ReadFrame(frame))
                return false;
            if (frame.opcode == 9)
            {
                SendFrame(10, frame.payload);
                continue;
            }
            if (frame.opcode == 10)
                continue;
            if (frame.opcode == 8)
            {
                opcode = 8;
                payload = frame.payload;
                return true;
            }
            if (opcode == 0)
                opcode = frame.opcode;
            payload += frame.payload;
            if (frame.fin)
                return true;
        }
    }

    bool WebSocketPeer::SendFrame(uint8_t opcode, std::string_view payload, bool fin, bool mask, uint8_t reserved)
    {
        std::string frame;
        frame += static_cast<char>((fin ? 0x80 : 0) | ((reserved & 7) << 4) | (opcode & 0x0F));
        const uint8_t maskBit = mask ? 0x80 : 0;
        if (payload.size() < 126)
            frame += static_cast<char>(maskBit | payload.size());
        else if (payload.size() < 65536)
        {
            frame += static_cast<char>(maskBit | 126);
            frame += static_cast<char>(payload.size() >> 8);
            frame += static_cast<char>(payload.size() & 0xFF);
        }
        else
        {
            frame += static_cast<char>(maskBit | 127);
            for (int i = 7; i >= 0; --i)
                frame += static_cast<char>((uint64_t(payload.size()) >> (8 * i)) & 0xFF);
        }
        static const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
        if (mask)
            frame.append(reinterpret_cast<const char*>(key), 4);
        const size_t at = frame.size();
        frame += payload;
        if (mask)
            for (size_t i = at; i < frame.size(); ++i)
                frame[i] = static_cast<char>(frame[i] ^ key[(i - at) & 3]);
        return m_connection.Write(frame);
    }

    bool WebSocketPeer::SendClose(uint16_t code, std::string_view reason)
    {
        std::string payload;
        if (code != 0)
        {
            payload += static_cast<char>(code >> 8);
            payload += static_cast<char>(code & 0xFF);
            payload += reason;
        }
        return SendFrame(8, payload);
    }

    // ---- HttpTestServer ----

    HttpTestServer::HttpTestServer(Route route, LoopbackServerOptions options)
        : m_route(std::move(route)), m_tls(options.tls != TlsMode::None), m_ipv6(options.ipv6)
    {
        m_server = std::make_unique<LoopbackServer>([this](ServerConnection& connection) { Serve(connection); },
                                                    std::move(options));
    }

    HttpTestServer::~HttpTestServer()
    {
        // The connections' threads use the route and the request list: they end first.
        m_server.reset();
    }

    std::string HttpTestServer::Url(std::string_view path) const
    {
        return std::string(m_tls ? "https://" : "http://") + m_server->HostAndPort() + std::string(path);
    }

    std::string HttpTestServer::WebSocketUrl(std::string_view path) const
    {
        return std::string(m_tls ? "wss://" : "ws://") + m_server->HostAndPort() + std::string(path);
    }

    std::vector<HttpRequest> HttpTestServer::Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    size_t HttpTestServer::RequestCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests.size();
    }

    void HttpTestServer::Serve(ServerConnection& connection)
    {
        for (int index = 1;; ++index)
        {
            HttpRequest request;
            request.head = connection.ReadUntil("\r\n\r\n");
            if (request.head.size() < 4 || request.head.compare(request.head.size() - 4, 4, "\r\n\r\n") != 0)
                return;  // the client closed the connection, or went quiet
            if (!ParseHead(request.head, request))
            {
                HttpExchange(connection, request).Respond(400, {{"Connection", "close"}}, "malformed request");
                return;
            }
            request.connection = connection.Number();
            request.index = index;
            if (EqualsIgnoringCase(request.Header("Transfer-Encoding"), "chunked"))
            {
                if (!ReadChunkedBody(connection, request.body))
                    return;
            }
            else if (request.HasHeader("Content-Length"))
            {
                const unsigned long long length = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
                request.body.resize(length);
                if (length != 0 && !connection.ReadExactly(&request.body[0], length))
                    return;
            }
            if (m_recording)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            HttpExchange exchange(connection, request);
            m_route(request, exchange);
            if (exchange.Closing() || EqualsIgnoringCase(request.Header("Connection"), "close"))
                return;
        }
    }

    HttpTestServer::Route HttpTestServer::WebSocketEcho()
    {
        return [](const HttpRequest& request, HttpExchange& exchange) {
            if (!EqualsIgnoringCase(request.Header("Upgrade"), "websocket"))
            {
                exchange.Respond(400, {}, "WebSocket requests only");
                return;
            }
            WebSocketPeer peer = exchange.AcceptWebSocket();
            uint8_t opcode;
            std::string payload;
            while (peer.ReadMessage(opcode, payload))
            {
                if (opcode == 8)
                {
                    peer.SendFrame(8, payload);
                    return;
                }
                peer.SendFrame(opcode, payload);
            }
        };
    }
}
