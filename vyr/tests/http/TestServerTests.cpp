// The HTTP test server's own protocol work, seen from a plain blocking
// socket: the WebSocket opening handshake and frames, and chunked request
// bodies. Other tests rely on it being right.

#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>

namespace test_server_tests
{
using vyr::test::HttpExchange;
using vyr::test::HttpRequest;
using vyr::test::HttpTestServer;

namespace
{
    // A blocking client socket with a receive time-out, so a broken server fails the test.
    class RawClient
    {
    public:
        // Winsock must already be started in the process, because nothing here calls WSAStartup. A
        // failed connect leaves connected false, so a test asserts that flag before it sends
        // anything. On Windows the time-out is a DWORD in milliseconds, so a silent server ends a
        // read after 10 seconds.
        explicit RawClient(uint16_t port)
        {
            m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            DWORD timeout = 10000;
            setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            connected = connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
        ~RawClient() { closesocket(m_socket); }

        void Send(const std::string& bytes) { send(m_socket, bytes.data(), static_cast<int>(bytes.size()), 0); }
        // Reads one byte at a time so that nothing past the terminator is consumed; what follows
        // stays in the socket for the next read. On a close, an error or a time-out it returns
        // what has arrived so far, and the caller's comparison then fails with that text.
        std::string ReadUntil(const std::string& terminator)
        {
            std::string text;
            char c;
            while (text.find(terminator) == std::string::npos && recv(m_socket, &c, 1, 0) == 1)
                text += c;
            return text;
        }
        std::string ReadExactly(size_t count)
        {
            std::string text;
            char c;
            while (text.size() < count && recv(m_socket, &c, 1, 0) == 1)
                text += c;
            return text;
        }

        bool connected = false;

    private:
        SOCKET m_socket;
    };

    // Builds a final frame as a client must send it, masked with a fixed key. The length shares
    // its byte with the mask bit, so the payload must stay at 125 bytes or less; 126 and 127
    // announce longer length fields. For opcode 1 and "hello" the header is 0x81 0x85, and 'h'
    // (0x68) goes out as 0x69.
    std::string MaskedFrame(uint8_t opcode, const std::string& payload)
    {
        const uint8_t key[4] = {1, 2, 3, 4};
        std::string frame;
        frame += static_cast<char>(0x80 | opcode);
        frame += static_cast<char>(0x80 | payload.size());
        frame.append(reinterpret_cast<const char*>(key), 4);
        for (size_t i = 0; i < payload.size(); ++i)
            frame += static_cast<char>(payload[i] ^ key[i & 3]);
        return frame;
    }

    TEST(HttpTestServer, WebSocketHandshakeAndEcho)
    {
        // The key and answer of the protocol's own example.
        EXPECT_EQ(vyr::test::WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
        HttpTestServer server(HttpTestServer::WebSocketEcho());
        RawClient client(server.Port());
        ASSERT_TRUE(client.connected);
        client.Send("GET /chat HTTP/1.1\r\nHost: " + server.HostAndPort() +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n");
        const std::string head = client.ReadUntil("\r\n\r\n");
        EXPECT_EQ(head.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << head;
        EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);

        // The echo comes back unmasked, as server frames must: two header bytes and five of text.
        client.Send(MaskedFrame(1, "hello"));
        EXPECT_EQ(client.ReadExactly(7), std::string("\x81\x05hello", 7));
        // A ping (opcode 9) is answered by a pong (opcode 10, hence 0x8A) with the same payload.
        client.Send(MaskedFrame(9, "ping"));
        EXPECT_EQ(client.ReadExactly(6), std::string("\x8A\x04ping", 6));
        // The close payload is status 1000, 0x03E8 in network byte order, and it is echoed.
        client.Send(MaskedFrame(8, std::string("\x03\xE8", 2)));
        EXPECT_EQ(client.ReadExactly(4), std::string("\x88\x02\x03\xE8", 4));
        // The handshake counts as one request; the three frames after it add none.
        ASSERT_EQ(server.RequestCount(), 1u);
        EXPECT_EQ(server.Requests()[0].target, "/chat");
    }

    TEST(HttpTestServer, ChunkedRequestBodiesAndKeepAlive)
    {
        HttpTestServer server([](const HttpRequest& request, HttpExchange& exchange) {
            exchange.Respond(200, {}, request.method + ":" + request.body);
        });
        RawClient client(server.Port());
        ASSERT_TRUE(client.connected);
        // Both requests leave in one send, so the server must stop exactly at the end of the
        // chunked body and keep the remaining bytes for the PUT. The chunks of 3 and 2 bytes join
        // to "abcde".
        client.Send("POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
                    "PUT /b HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nxy");
        EXPECT_EQ(client.ReadUntil("POST:abcde"), "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nPOST:abcde");
        EXPECT_EQ(client.ReadUntil("PUT:xy"), "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nPUT:xy");
        const std::vector<HttpRequest> requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].connection, requests[0].connection);
        EXPECT_EQ(requests[1].index, 2);
    }
}
}
