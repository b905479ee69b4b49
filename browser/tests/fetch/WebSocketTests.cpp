// WebSocket connections against scripted loopback servers: the opening
// handshake, frames, masking, fragmentation, ping and pong, the closing
// handshake, limits, the waiting of connections to one host and port, and
// hostile frames from the server.

#include "browser/cookies/CookieJar.h"
#include "browser/net/Encoding.h"
#include "browser/net/WebSocket.h"
#include "browser/tests/fetch/LoopbackLoader.h"

#include "core/Base64.h"
#include "core/tests/TestSupport.h"
#include "vyr/tests/support/LoopbackServer.h"
#include "vyr/tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace web_socket_tests
{
using browser::WebSocketConnection;
using core::test::Std;
using vyr::test::ServerConnection;

// What the listener heard, in order.
struct Events final : browser::WebSocketListener
{
    // The fields are filled before onOpened runs, so a callback that looks at this object, or acts
    // on the connection, already finds it marked as open.
    void WebSocketOpened(core::StringView protocol, core::StringView extensions) override
    {
        opened = true;
        this->protocol = Std(protocol);
        this->extensions = Std(extensions);
        log.push_back("open");
        if (onOpened)
            onOpened();
    }
    void WebSocketMessage(bool binary, core::Array<uint8_t> data) override
    {
        // The bytes go into a std::string whether text or binary, so both kinds compare the same
        // way. The length comes from the array, which keeps zero bytes inside a message.
        messages.emplace_back(binary, std::string(data.begin(), data.end()));
        log.push_back(binary ? "binary" : "text");
    }
    void WebSocketSent(uint64_t bytes) override
    {
        // Progress may come in several calls, so tests compare the sum. The number of calls is
        // kept apart from it to show that nothing at all was reported, which a sum of 0 alone
        // would not.
        sent += bytes;
        ++sentCalls;
    }
    void WebSocketClosing() override
    {
        ++closing;
        log.push_back("closing");
    }
    void WebSocketClosed(bool clean, uint16_t code, core::StringView reason, bool failed) override
    {
        closed = true;
        wasClean = clean;
        this->code = code;
        this->reason = Std(reason);
        this->failed = failed;
        log.push_back("closed");
    }

    bool opened = false;
    std::string protocol;
    // Starts as a value no server sends here, so an empty string found later proves that
    // WebSocketOpened ran and passed an empty one.
    std::string extensions = "unset";
    std::vector<std::pair<bool, std::string>> messages;
    uint64_t sent = 0;
    int sentCalls = 0;
    int closing = 0;
    bool closed = false;
    bool wasClean = false;
    uint16_t code = 0;
    std::string reason;
    bool failed = false;
    // Keeps the order of events across kinds, which the separate flags and counters lose. An empty
    // log means the listener was never told of an opening, message or close.
    std::vector<std::string> log;
    std::function<void()> onOpened;
};

// Looks a header up in a raw request head without using the browser's own parser. The search
// starts at the first line break, which skips the request line; names match in any letter case and
// the first match wins. "(none)" stands for a missing header, so it can be told from one with an
// empty value.
std::string HeaderValue(const std::string& head, const std::string& name)
{
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size())
    {
        const size_t end = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, end - at - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && colon == name.size())
        {
            bool same = true;
            // tolower is undefined for negative values, so each char passes through unsigned char
            // first.
            for (size_t i = 0; i < colon; ++i)
                same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            if (same)
            {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ')
                    ++v;
                return line.substr(v);
            }
        }
        at = end;
    }
    return "(none)";
}

// Builds one frame as raw bytes. The first byte is taken as given, with its final bit, reserved
// bits and opcode, and nothing is checked, so the same helper makes valid and broken frames.
// Frame(0x81, "hi") gives 81 02 68 69.
std::string Frame(uint8_t firstByte, const std::string& payload, bool masked = false)
{
    std::string frame(1, static_cast<char>(firstByte));
    const uint64_t n = payload.size();
    const char mask = masked ? static_cast<char>(0x80) : 0;
    // The shortest length form is chosen: 125 fits the second byte, 126 is written as the marker
    // 126 and two bytes, and 70000 as the marker 127 and the eight bytes 00 00 00 00 00 01 11 70.
    // The high bit of the second byte is the mask flag, so it is merged in for all three.
    if (n <= 125)
        frame += static_cast<char>(mask | static_cast<char>(n));
    else if (n <= 0xFFFF)
    {
        frame += static_cast<char>(mask | 126);
        frame += static_cast<char>(n >> 8);
        frame += static_cast<char>(n);
    }
    else
    {
        frame += static_cast<char>(mask | 127);
        for (int i = 7; i >= 0; --i)
            frame += static_cast<char>(n >> (8 * i));
    }
    if (masked)
    {
        // A fixed key is enough, since a server must not mask its frames at all; the masked form
        // exists to provoke that error.
        const char key[4] = {1, 2, 3, 4};
        frame.append(key, 4);
        for (size_t i = 0; i < payload.size(); ++i)
            frame += static_cast<char>(payload[i] ^ key[i % 4]);
    }
    else
        frame += payload;
    return frame;
}

// Close codes travel high byte first: 1000 is 0x03E8 and becomes 03 E8. The braces build a string
// of exactly these two characters.
std::string Code(uint16_t code) { return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}; }

// One frame from the client, unmasked; false when the stream ended.
struct ClientFrame
{
    // Kept whole rather than split, so a test can check the final bit as well as the opcode.
    uint8_t first = 0;
    bool masked = false;
    std::string key;
    std::string payload;
    uint8_t Opcode() const { return first & 0x0F; }
    uint16_t CloseCode() const
    {
        return payload.size() >= 2 ? static_cast<uint16_t>((uint8_t(payload[0]) << 8) | uint8_t(payload[1])) : 0;
    }
};

// Runs on a server thread and reads the parts in wire order: two header bytes, the extended
// length, the key, the payload. Any short read gives false and may leave the frame half filled, so
// callers use it only after true.
bool ReadFrame(ServerConnection& c, ClientFrame& frame)
{
    uint8_t header[2];
    if (!c.ReadExactly(header, 2))
        return false;
    frame.first = header[0];
    frame.masked = (header[1] & 0x80) != 0;
    // The low seven bits are the length itself up to 125. 126 announces two more bytes and 127
    // eight more, joined high byte first, so 01 00 gives 256.
    uint64_t n = header[1] & 0x7F;
    if (n >= 126)
    {
        uint8_t extended[8];
        const size_t bytes = n == 126 ? 2 : 8;
        if (!c.ReadExactly(extended, bytes))
            return false;
        n = 0;
        for (size_t i = 0; i < bytes; ++i)
            n = (n << 8) | extended[i];
    }
    // An unmasked frame keeps this zero key. The XOR below then changes nothing, and the masked
    // flag alone tells the two cases apart.
    char key[4] = {0, 0, 0, 0};
    if (frame.masked && !c.ReadExactly(key, 4))
        return false;
    frame.key.assign(key, 4);
    frame.payload.resize(n);
    if (n != 0 && !c.ReadExactly(frame.payload.data(), n))
        return false;
    for (size_t i = 0; i < n; ++i)
        frame.payload[i] = static_cast<char>(frame.payload[i] ^ key[i % 4]);
    return true;
}

// The scripted servers compute their answer with the same function the browser code offers, so a
// mistake in it could go unseen here. The RfcExample test pins it to a fixed pair.
std::string AcceptOf(const std::string& key)
{
    return Std(browser::WebSocketAcceptFor(core::StringView(key.data(), key.data() + key.size())));
}

class WebSocketTest : public ::testing::Test
{
protected:
    // The server gets one permanent handler that looks up the current script for each connection,
    // so a test can change the behaviour without starting another server.
    WebSocketTest() : server([this](ServerConnection& c) { Serve(c); }) {}

public:
    // The script is copied under the lock and run after the lock is released. Scripts call Accept
    // and Record, which take the same mutex, and std::mutex must not be locked twice by one
    // thread. With no script set the connection is simply left.
    void Serve(ServerConnection& c)
    {
        std::function<void(ServerConnection&)> handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            handler = script;
        }
        if (handler)
            handler(c);
    }

    // Takes effect for connections served from now on; a handler already running keeps the copy it
    // made.
    void Script(std::function<void(ServerConnection&)> handler)
    {
        std::lock_guard<std::mutex> lock(mutex);
        script = std::move(handler);
    }

    // Reads the handshake, keeps it, and answers 101 with the extra lines.
    std::string Accept(ServerConnection& c, const std::string& extra = "")
    {
        // The answer needs the client's key, so the whole head is read first. It is stored before
        // the 101 goes out, so once a client reports open its head can be read through Head. Each
        // line in extra must end with its own line break, because the empty line follows directly.
        const std::string head = c.ReadUntil("\r\n\r\n");
        {
            std::lock_guard<std::mutex> lock(mutex);
            heads.push_back(head);
        }
        c.Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                AcceptOf(HeaderValue(head, "Sec-WebSocket-Key")) + "\r\n" + extra + "\r\n");
        return head;
    }

    std::string Head(size_t index = 0)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An empty string means that no such head has arrived yet, which lets a test poll for it
        // instead of failing on the index.
        return index < heads.size() ? heads[index] : std::string();
    }

    void Record(const ClientFrame& frame)
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(frame);
    }
    // Returns a copy, so the caller can walk through it while a server thread is still adding
    // frames.
    std::vector<ClientFrame> Received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    // Port 0 stands for the fixture's own server. The optional fields, such as protocols, cookies
    // and the user agent, stay unset, and a test adds what it wants to see.
    browser::WebSocketRequest Request(uint16_t port = 0)
    {
        browser::WebSocketRequest request;
        request.host = core::String("127.0.0.1");
        request.port = port != 0 ? port : server.Port();
        request.resourceName = core::String("/chat?room=1");
        request.origin = core::String("http://127.0.0.1:1");
        return request;
    }

    std::unique_ptr<WebSocketConnection> Open(Events& events, browser::WebSocketRequest request)
    {
        // The connection is handed plain pointers to the loader and the listener. Tests therefore
        // declare their Events before the connection, so that it is destroyed after it.
        return std::make_unique<WebSocketConnection>(&loader, &events, std::move(request));
    }

    // Sockets make progress and listener calls arrive while the loader is pumped, so waiting for a
    // condition has to go through here; a plain sleep would hold the client up as well.
    bool PumpUntil(const std::function<bool()>& done, uint32_t milliseconds = 10000)
    {
        return loader.PumpUntil(done, milliseconds);
    }

    // Guards script, heads and received, which the test and the server threads share. Events
    // objects have no lock, so they must be touched only on the thread that pumps the loader.
    std::mutex mutex;
    std::function<void(ServerConnection&)> script;
    std::vector<std::string> heads;
    std::vector<ClientFrame> received;
    browser::test::LoopbackLoader loader;
    // Declared last, so it is built after and destroyed before the mutex, script and lists that
    // its handler uses.
    vyr::test::LoopbackServer server;
};

// Answers every frame it reads: records it, and echoes text and binary messages.
void EchoUntilClose(WebSocketTest* test, ServerConnection& c, bool answerClose = true)
{
    // Used as the tail of a script after Accept. It ends at the first close frame or when the
    // stream ends, and a ping would be recorded but not answered.
    ClientFrame frame;
    while (ReadFrame(c, frame))
    {
        test->Record(frame);
        // The opcode is kept and the final bit set, so text goes back as 0x81 and binary as 0x82,
        // each as one unfragmented frame.
        if (frame.Opcode() == 1 || frame.Opcode() == 2)
            c.Write(Frame(static_cast<uint8_t>(0x80 | frame.Opcode()), frame.payload));
        // Only the two code bytes are returned, so 1000 with "bye" is answered by 1000 without a
        // reason. An empty payload gives an empty close, which the client reports as 1005.
        if (frame.Opcode() == 8)
        {
            if (answerClose)
                c.Write(Frame(0x88, frame.payload.substr(0, 2)));
            return;
        }
    }
}

TEST(WebSocketAccept, RfcExample)
{
    // A fixed key with its known answer, independent of the servers in the other tests, which use
    // the function under test to answer.
    EXPECT_EQ(Std(browser::WebSocketAcceptFor("dGhlIHNhbXBsZSBub25jZQ==")), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketHeaders, ParsingAndTokens)
{
    core::StringPairArray headers;
    // One input covers trimming, a value folded over two lines and joined by a single space, an
    // empty line that is skipped, and a last line without a line break. That makes three headers
    // from five lines.
    EXPECT_TRUE(browser::ParseHTTPHeaderLines("Upgrade:  websocket \r\nX-Folded: a\r\n \t b \r\n\r\nLast:x", headers));
    ASSERT_EQ(headers.Count(), 3u);
    EXPECT_EQ(Std(headers[0].second), "websocket");
    EXPECT_EQ(Std(headers[1].second), "a b");
    EXPECT_EQ(Std(headers[2].first), "Last");
    core::StringPairArray bad;
    // Each input has a single error: a continuation with no header before it, an empty name, and a
    // line without a colon.
    EXPECT_FALSE(browser::ParseHTTPHeaderLines(" folded first", bad));
    EXPECT_FALSE(browser::ParseHTTPHeaderLines(": no name", bad));
    EXPECT_FALSE(browser::ParseHTTPHeaderLines("no colon", bad));
    EXPECT_EQ(browser::FindHeaders(headers, "UPGRADE").Count(), 1u);
    // Tokens are compared whole and in any letter case after trimming spaces and tabs, so
    // "upgrades" does not count although it begins with "upgrade".
    EXPECT_TRUE(browser::HeaderValueHasToken("keep-alive, Upgrade", "upgrade"));
    EXPECT_TRUE(browser::HeaderValueHasToken("\tUPGRADE\t", "upgrade"));
    EXPECT_FALSE(browser::HeaderValueHasToken("upgrades", "upgrade"));
    EXPECT_TRUE(browser::IsBadPort(25));
    // Port 0 can be tested only here, because Request replaces 0 by the server's port.
    EXPECT_TRUE(browser::IsBadPort(0));
    EXPECT_TRUE(browser::IsBadPort(10080));
    EXPECT_FALSE(browser::IsBadPort(80));
    EXPECT_FALSE(browser::IsBadPort(8080));
}

// Follows one connection through its whole life: the request line by line, three echoed messages,
// a close begun by the client, and at the end the raw frames the server recorded.
TEST_F(WebSocketTest, HandshakeAndEcho)
{
    Script([this](ServerConnection& c) {
        // The server picks the second protocol offered, so a client that merely reported its first
        // one would not pass.
        Accept(c, "Sec-WebSocket-Protocol: b\r\n");
        EchoUntilClose(this, c);
    });
    Events events;
    browser::WebSocketRequest request = Request();
    request.protocols.PushBack(core::String("a"));
    request.protocols.PushBack(core::String("b"));
    request.userAgent = core::String("Veskarind/1.0 (Windows NT 10.0)");
    request.acceptLanguage = core::String("en-GB");
    request.authorization = core::String("Basic dTpw");
    auto connection = Open(events, std::move(request));
    // The key is 16 random-looking bytes in Base64: five groups of three and one byte left over
    // make six groups of four characters, 24 in all.
    EXPECT_EQ(connection->Key().Length(), 24u);
    // Waiting for either outcome lets a refused handshake end the wait at once, and the next line
    // then shows the close code instead of a timeout.
    ASSERT_TRUE(PumpUntil([&] { return events.opened || events.closed; }));
    ASSERT_TRUE(events.opened) << "closed with " << events.code;
    EXPECT_EQ(events.protocol, "b");
    EXPECT_EQ(events.extensions, "");
    EXPECT_EQ(connection->GetState(), WebSocketConnection::Open);

    const std::string head = Head();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /chat?room=1 HTTP/1.1");
    // The server's port is not the default one for an unencrypted connection, so it has to be part
    // of the Host value.
    EXPECT_EQ(HeaderValue(head, "Host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(HeaderValue(head, "Connection"), "Upgrade");
    EXPECT_EQ(HeaderValue(head, "Upgrade"), "websocket");
    EXPECT_EQ(HeaderValue(head, "Sec-WebSocket-Version"), "13");
    EXPECT_EQ(HeaderValue(head, "Origin"), "http://127.0.0.1:1");
    EXPECT_EQ(HeaderValue(head, "Sec-WebSocket-Protocol"), "a, b");
    EXPECT_EQ(HeaderValue(head, "User-Agent"), "Veskarind/1.0 (Windows NT 10.0)");
    EXPECT_EQ(HeaderValue(head, "Accept-Language"), "en-GB");
    EXPECT_EQ(HeaderValue(head, "Authorization"), "Basic dTpw");
    EXPECT_EQ(HeaderValue(head, "Pragma"), "no-cache");
    EXPECT_EQ(HeaderValue(head, "Sec-WebSocket-Extensions"), "(none)");
    EXPECT_EQ(HeaderValue(head, "Sec-WebSocket-Key"), Std(connection->Key()));
    core::Array<uint8_t> nonce;
    EXPECT_TRUE(core::Base64::Decode(connection->Key(), nonce));
    EXPECT_EQ(nonce.Count(), 16u);

    // Text, binary, and a message large enough for the 64-bit length form.
    const std::string big(70000, 'z');
    // Lengths are passed in bytes, not characters: "é" takes two, which makes this text six. The
    // binary message below begins with a zero byte, so its length could not be found from the
    // literal either.
    connection->SendFrame(1, "h\xc3\xa9llo", 6, true);
    connection->SendFrame(2, "\x00\x01", 2, true);
    connection->SendFrame(2, big.data(), big.size(), true);
    ASSERT_TRUE(PumpUntil([&] { return events.messages.size() == 3; }));
    EXPECT_EQ(events.messages[0], std::make_pair(false, std::string("h\xc3\xa9llo")));
    EXPECT_EQ(events.messages[1], std::make_pair(true, std::string("\x00\x01", 2)));
    EXPECT_EQ(events.messages[2].second, big);
    // Only data payload counts as sent: not the handshake, not control frames.
    ASSERT_TRUE(PumpUntil([&] { return events.sent == 6 + 2 + big.size(); }));

    connection->Close(core::Optional<uint16_t>(uint16_t(1000)), "bye");
    // The state changes within Close itself, before the server has answered and without any
    // pumping.
    EXPECT_EQ(connection->GetState(), WebSocketConnection::Closing);
    ASSERT_TRUE(PumpUntil([&] { return events.closed; }));
    EXPECT_TRUE(events.wasClean);
    EXPECT_FALSE(events.failed);
    EXPECT_EQ(events.code, 1000);
    EXPECT_EQ(events.closing, 0);  // the client began the closing handshake

    // Every client frame was masked, each with its own key.
    ASSERT_TRUE(PumpUntil([&] { return server.Finished() >= 1; }));
    // The handler has returned by now, so the list is complete and exact counts can be checked:
    // three data frames and the close.
    const std::vector<ClientFrame> frames = Received();
    ASSERT_EQ(frames.size(), 4u);
    for (const ClientFrame& frame : frames)
    {
        EXPECT_TRUE(frame.masked);
        EXPECT_EQ(frame.first & 0x80, 0x80);  // never fragmented
    }
    EXPECT_NE(frames[1].key, frames[2].key);
    EXPECT_EQ(frames[3].Opcode(), 8);
    // The two code bytes come first, then the reason with no separator: 03 E8 followed by "bye".
    EXPECT_EQ(frames[3].payload, Code(1000) + "bye");
}

TEST_F(WebSocketTest, HostHeaderAndOptionalLines)
{
    Script([this](ServerConnection& c) {
        Accept(c);
        EchoUntilClose(this, c);
    });
    struct Case
    {
        uint16_t port;
        bool secure;
        std::string host;
    };
    // The loader maps the well-known ports to the test server, which
    // answers over plain TCP; only the Host line matters here.
    loader.portMap[80] = server.Port();
    loader.portMap[443] = server.Port();
    // A port is left out of Host only when it is the default for the scheme in use. 443 without
    // encryption is not, so it is written out.
    const Case cases[] = {{80, false, "127.0.0.1"}, {443, false, "127.0.0.1:443"}};
    for (const Case& c : cases)
    {
        Events events;
        browser::WebSocketRequest request = Request(c.port);
        // With an empty resource name the request line must still ask for "/".
        request.resourceName = core::String();
        request.secure = c.secure;
        auto connection = Open(events, std::move(request));
        ASSERT_TRUE(PumpUntil([&] { return events.opened || events.closed; }));
        connection.reset();
    }
    // Each client got its answer before the next one was created, so the heads are stored in the
    // order of the cases and index i belongs to cases[i].
    ASSERT_TRUE(PumpUntil([&] { return !Head(1).empty(); }));
    for (size_t i = 0; i < 2; ++i)
    {
        const std::string head = Head(i);
        EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET / HTTP/1.1");
        EXPECT_EQ(HeaderValue(head, "Host"), cases[i].host);
        // An unset field must leave out its line altogether; an empty value would show up here as
        // "" and not as "(none)".
        for (const char* absent : {"User-Agent", "Accept-Language", "Authorization", "Cookie", "Sec-WebSocket-Protocol"})
            EXPECT_EQ(HeaderValue(head, absent), "(none)") << absent;
    }
}

TEST_F(WebSocketTest, SecureConnection)
{
    std::string why;
    // Trusting the root changes the state of the machine and may not be possible there, so the
    // test is skipped and not failed.
    if (!vyr::test::TrustTestRoot(&why))
        GTEST_SKIP() << "the test root could not be trusted: " << why;
    vyr::test::LoopbackServerOptions options;
    options.tls = vyr::test::TlsMode::Any;
    // A second server with TLS, running the fixture's own Accept and Record, so Head and Received
    // work as for the plain one.
    vyr::test::LoopbackServer tlsServer(
        [this](ServerConnection& c) {
            Accept(c);
            EchoUntilClose(this, c);
        },
        options);
    // The client believes it talks to port 443 while the loader leads it to the test port. That is
    // why the Host value below has no port.
    loader.portMap[443] = tlsServer.Port();
    Events events;
    browser::WebSocketRequest request = Request(443);
    request.secure = true;
    auto connection = Open(events, std::move(request));
    ASSERT_TRUE(PumpUntil([&] { return events.opened || events.closed; }));
    ASSERT_TRUE(events.opened);
    EXPECT_EQ(HeaderValue(Head(), "Host"), "127.0.0.1");
    connection->SendFrame(1, "over tls", 8, true);
    ASSERT_TRUE(PumpUntil([&] { return !events.messages.empty(); }));
    EXPECT_EQ(events.messages[0].second, "over tls");
    // No code means a close frame with an empty payload, and the server echoes it empty. 1005 is
    // then reported to the listener as the sign that no code was received; it does not travel on
    // the wire.
    connection->Close(core::Optional<uint16_t>(), "");
    ASSERT_TRUE(PumpUntil([&] { return events.closed; }));
    EXPECT_TRUE(events.wasClean);
    EXPECT_EQ(events.code, 1005);
}

// Only the connecting phase takes a turn. The second connection opens while the first is still
// open, and the order is followed through IsWaiting and the number of sockets the loader has
// opened.
TEST_F(WebSocketTest, ConnectionsToOneHostAndPortWaitTheirTurn)
{
    // Raised on server threads and read by the test, so it has to be atomic.
    std::atomic<int> answered{0};
    Script([&](ServerConnection& c) {
        // Counted before the answer goes out: the client may see it open at once.
        ++answered;
        Accept(c);
        EchoUntilClose(this, c);
    });
    // A different port on the same host, to show that turns are counted per host and port
    // together. Its handler then reads to the end, which keeps the connection up until the client
    // leaves.
    vyr::test::LoopbackServer otherServer([](ServerConnection& c) {
        const std::string head = c.ReadUntil("\r\n\r\n");
        c.Write("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: upgrade\r\nSec-WebSocket-Accept: " +
                AcceptOf(HeaderValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n");
        c.ReadToEnd();
    });
    Events first, second, third;
    auto a = Open(first, Request());
    auto b = Open(second, Request());
    auto c = Open(third, Request(otherServer.Port()));
    // Waiting is decided while the connection is being made, so it can be checked before anything
    // is pumped.
    EXPECT_FALSE(a->IsWaiting());
    EXPECT_TRUE(b->IsWaiting());
    EXPECT_FALSE(c->IsWaiting());
    // The second has no socket yet; the third, to another port, opened at once.
    EXPECT_EQ(loader.OpenedHosts().size(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return first.opened && third.opened; }));
    ASSERT_TRUE(PumpUntil([&] { return second.opened; }));
    EXPECT_EQ(loader.OpenedHosts().size(), 3u);
    EXPECT_EQ(answered.load(), 2);

    // A failed connection lets the next one go; destroying a waiting one is quiet.
    Events fourth, fifth, sixth;
    loader.refuseSockets = true;
    // The refusal is reported inside the constructor, so the close is there without pumping. The
    // failed connection must give up its turn as well, or the fifth would be found waiting below.
    auto d = Open(fourth, Request(otherServer.Port()));
    EXPECT_TRUE(fourth.closed);
    loader.refuseSockets = false;
    auto e = Open(fifth, Request(otherServer.Port()));
    // The third connection to this port is already open and holds nobody up; it is the fifth,
    // still connecting, that makes this one wait.
    auto f = Open(sixth, Request(otherServer.Port()));
    EXPECT_FALSE(e->IsWaiting());
    EXPECT_TRUE(f->IsWaiting());
    e.reset();  // destroyed while connecting: the waiting one opens
    EXPECT_FALSE(f->IsWaiting());
    // Destroying a connection does not call its listener, not even with a close.
    EXPECT_TRUE(fifth.log.empty());
    ASSERT_TRUE(PumpUntil([&] { return sixth.opened; }));
}

TEST_F(WebSocketTest, ConnectionsThatFailAtOnce)
{
    struct Case
    {
        const char* name;
        // Each maker returns a connection object even though it has failed, so its state can be
        // checked.
        std::function<std::unique_ptr<WebSocketConnection>(Events&)> make;
    };
    const Case cases[] = {
        {"bad port", [&](Events& e) { return Open(e, Request(25)); }},
        {"no loader", [&](Events& e) { return std::make_unique<WebSocketConnection>(nullptr, &e, Request()); }},
        {"refused socket",
         [&](Events& e) {
             // The flag is set only around the construction, so the failure has to happen there,
             // and later connections get their sockets again.
             loader.refuseSockets = true;
             auto made = Open(e, Request());
             loader.refuseSockets = false;
             return made;
         }},
    };
    for (const Case& c : cases)
    {
        // Counted before the attempt, to show below that a bad port is turned down before the
        // loader is asked for a socket.
        const size_t opened = loader.OpenedHosts().size();
        Events events;
        auto connection = c.make(events);
        // Heard during construction.
        EXPECT_TRUE(events.closed) << c.name;
        EXPECT_FALSE(events.wasClean) << c.name;
        EXPECT_TRUE(events.failed) << c.name;
        EXPECT_EQ(events.code, 1006) << c.name;
        EXPECT_EQ(connection->GetState(), WebSocketConnection::Closed) << c.name;
        if (std::string(c.name) == "bad port")
        {
            EXPECT_EQ(loader.OpenedHosts().size(), opened);
        }
    }
    // Closing while connecting fails the connection.
    Script([](ServerConnection& c) { c.ReadToEnd(); });
    Events events;
    auto connection = Open(events, Request());
    // The code 1000 passed here is not what the listener hears. No handshake was completed, so
    // there is nothing to close cleanly and 1006 is reported.
    connection->Close(core::Optional<uint16_t>(uint16_t(1000)), "");
    EXPECT_TRUE(events.closed);
    EXPECT_EQ(events.code, 1006);
    // Nothing reaches the listener afterwards.
    for (int i = 0; i < 20; ++i)
        loader.Pump();
    // The one entry is "closed", so there was neither an "open" nor a "closing" before it.
    EXPECT_EQ(events.log.size(), 1u);
}

TEST_F(WebSocketTest, HandshakeAnswers)
{
    struct Case
    {
        const char* name;
        // Receives the correct accept value for the key the client sent; a case may use it, repeat
        // it or ignore it.
        std::function<std::string(const std::string& accept)> answer;
        bool opens;
        std::string protocols;  // requested, comma-separated
    };
    // Returns a function that runs later on a server thread, so it holds its own copies of both
    // strings. The accept line is added directly after the headers, so these must end with a line
    // break.
    const auto plain = [](const std::string& statusLine, const std::string& headers) {
        return [statusLine, headers](const std::string& accept) {
            return statusLine + "\r\n" + headers + "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
        };
    };
    const std::string ok = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    // Each case varies a sound answer in one respect, so the outcome can be put down to that.
    // "1010" begins with "101" and would pass a mere prefix check. A repeated Upgrade, accept or
    // protocol header fails even where each copy is right, and an extension fails because the
    // client asked for none.
    const Case cases[] = {
        {"reason phrase", plain("HTTP/1.1 101 Switching Protocols", ok), true, ""},
        {"no reason phrase", plain("HTTP/1.1 101", ok), true, ""},
        {"fourth digit", plain("HTTP/1.1 1010 Odd", ok), false, ""},
        {"HTTP/1.0", plain("HTTP/1.0 101 Switching Protocols", ok), false, ""},
        {"200", plain("HTTP/1.1 200 OK", ok), false, ""},
        {"Upgrade in capitals", plain("HTTP/1.1 101 x", "Upgrade: WebSocket\r\nConnection: Upgrade\r\n"), true, ""},
        {"Connection list", plain("HTTP/1.1 101 x", "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"), true, ""},
        {"no Connection", plain("HTTP/1.1 101 x", "Upgrade: websocket\r\n"), false, ""},
        {"two Upgrades", plain("HTTP/1.1 101 x", ok + "Upgrade: websocket\r\n"), false, ""},
        {"two Accepts", [ok](const std::string& accept) {
             return "HTTP/1.1 101 x\r\n" + ok + "Sec-WebSocket-Accept: " + accept + "\r\nSec-WebSocket-Accept: " + accept +
                    "\r\n\r\n";
         }, false, ""},
        {"wrong Accept", [ok](const std::string&) {
             // A well-formed accept value that belongs to another key, so checking its shape alone
             // would not be enough.
             return "HTTP/1.1 101 x\r\n" + ok + "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
         }, false, ""},
        {"empty extensions", plain("HTTP/1.1 101 x", ok + "Sec-WebSocket-Extensions:\r\n"), true, ""},
        {"an extension", plain("HTTP/1.1 101 x", ok + "Sec-WebSocket-Extensions: permessage-deflate\r\n"), false, ""},
        {"unrequested protocol", plain("HTTP/1.1 101 x", ok + "Sec-WebSocket-Protocol: chat\r\n"), false, ""},
        {"requested protocol", plain("HTTP/1.1 101 x", ok + "Sec-WebSocket-Protocol: chat\r\n"), true, "chat"},
        {"two protocols", plain("HTTP/1.1 101 x", ok + "Sec-WebSocket-Protocol: chat\r\nSec-WebSocket-Protocol: chat\r\n"),
         false, "chat"},
        {"unparsable header", plain("HTTP/1.1 101 x", ok + "no colon here\r\n"), false, ""},
    };
    for (const Case& c : cases)
    {
        // The server keeps reading after its answer, so the stream does not end on its side and a
        // refusal has to come from the answer itself.
        Script([&](ServerConnection& conn) {
            const std::string head = conn.ReadUntil("\r\n\r\n");
            conn.Write(c.answer(AcceptOf(HeaderValue(head, "Sec-WebSocket-Key"))));
            conn.ReadToEnd();
        });
        Events events;
        browser::WebSocketRequest request = Request();
        // The string goes in as one protocol entry; with none requested the header is not sent at
        // all.
        if (!c.protocols.empty())
            request.protocols.PushBack(core::String(c.protocols.c_str()));
        auto connection = Open(events, std::move(request));
        ASSERT_TRUE(PumpUntil([&] { return events.opened || events.closed; })) << c.name;
        EXPECT_EQ(events.opened, c.opens) << c.name;
        if (!c.opens)
        {
            EXPECT_TRUE(events.failed) << c.name;
            EXPECT_EQ(events.code, 1006) << c.name;
        }
    }
}

TEST_F(WebSocketTest, OversizedHandshakeHead)
{
    // More than 64 KiB of head fails, whether or not an empty line follows.
    for (bool complete : {false, true})
    {
        // The filler alone is 70000 bytes against a limit of 65536. The server then holds the
        // connection open, so in the case without an empty line the client has to give up because
        // of the size, not because the stream ended.
        Script([complete](ServerConnection& c) {
            c.ReadUntil("\r\n\r\n");
            std::string head = "HTTP/1.1 101 x\r\nX-Filler: " + std::string(70000, 'f') + "\r\n";
            if (complete)
                head += "\r\n";
            c.Write(head);
            c.ReadToEnd();
        });
        Events events;
        auto connection = Open(events, Request());
        ASSERT_TRUE(PumpUntil([&] { return events.closed; })) << complete;
        EXPECT_TRUE(events.failed);
        EXPECT_FALSE(events.opened);
    }
}

TEST_F(WebSocketTest, Cookies)
{
    browser::cookies::StandardCookieJar jar;
    const std::string cookieUrl = "http://127.0.0.1:" + std::to_string(server.Port()) + "/chat";
    jar.StoreFromResponse(browser::cookies::MakeCookieRequest(cookieUrl.c_str(), "", "GET"), "before=1");
    // Answers by itself instead of through Accept, since the handshake is to be refused, and so
    // has to store the head under the lock on its own.
    Script([this](ServerConnection& c) {
        const std::string head = c.ReadUntil("\r\n\r\n");
        {
            std::lock_guard<std::mutex> lock(mutex);
            heads.push_back(head);
        }
        // Apart from the status, which is not 101, this is an ordinary response; its cookie must
        // be taken although no connection comes of it.
        c.Write("HTTP/1.1 200 OK\r\nSet-Cookie: refused=2; Path=/\r\nContent-Length: 0\r\n\r\n");
        c.ReadToEnd();
    });
    Events events;
    browser::WebSocketRequest request = Request();
    request.cookieJar = &jar;
    request.cookieURL = core::String(cookieUrl.c_str());
    request.topLevelURL = core::String(cookieUrl.c_str());
    auto connection = Open(events, std::move(request));
    ASSERT_TRUE(PumpUntil([&] { return events.closed; }));
    EXPECT_TRUE(events.failed);
    // The head shows only the cookie that was in the jar beforehand, as the second one arrives
    // with the answer.
    EXPECT_EQ(HeaderValue(Head(), "Cookie"), "before=1");
    // Stored although the handshake was refused.
    const auto cookies = jar.CookieHeaderFor(browser::cookies::MakeCookieRequest(cookieUrl.c_str(), "", "GET"));
    EXPECT_EQ(Std(browser::cookies::SerializeCookieHeader(cookies)), "before=1; refused=2");
}

TEST_F(WebSocketTest, FragmentedMessages)
{
    Script([this](ServerConnection& c) {
        Accept(c);
        // "é" and "€" cross frame borders.
        c.Write(Frame(0x01, "caf\xc3") + Frame(0x00, "\xa9 \xe2\x82") + Frame(0x80, "\xac!"));
        // 0x02 opens a binary message without the final bit, 0x89 is a complete ping, and 0x80
        // ends the message. Control frames may stand between fragments, so the ping must neither
        // end nor enter the message: the result is "binary".
        c.Write(Frame(0x02, "bin") + Frame(0x89, "mid-message ping") + Frame(0x80, "ary"));
        // A pong that nobody asked for is passed over in silence, and an empty text frame is still
        // a message of its own.
        c.Write(Frame(0x8A, "unasked pong") + Frame(0x81, ""));
        EchoUntilClose(this, c);
    });
    Events events;
    auto connection = Open(events, Request());
    ASSERT_TRUE(PumpUntil([&] { return events.messages.size() == 3 || events.closed; }));
    ASSERT_EQ(events.messages.size(), 3u);
    // The pieces C3 and A9, and E2 82 and AC, are valid only when joined. A check of each frame by
    // itself would reject this message.
    EXPECT_EQ(events.messages[0], std::make_pair(false, std::string("caf\xc3\xa9 \xe2\x82\xac!")));
    EXPECT_EQ(events.messages[1], std::make_pair(true, std::string("binary")));
    EXPECT_EQ(events.messages[2], std::make_pair(false, std::string()));
    // The ping inside the fragmented message was answered with its payload.
    ASSERT_TRUE(PumpUntil([&] { return !Received().empty(); }));
    EXPECT_EQ(Received()[0].Opcode(), 10);
    EXPECT_EQ(Received()[0].payload, "mid-message ping");
    EXPECT_TRUE(Received()[0].masked);
    // The pong went out, but it is a control frame and so is not reported as sent data.
    EXPECT_EQ(events.sentCalls, 0);
}

TEST_F(WebSocketTest, ProtocolErrors)
{
    struct Case
    {
        const char* name;
        std::string frames;
        uint16_t sentCode;  // 0: nothing sent back
    };
    const std::string ping125(125, 'p');
    const std::string ping126(126, 'p');
    // Only the header is written, with a length of 0x10000001, one above 256 MiB. The refusal has
    // to come from the announced length, before any payload. The length 8 is given because a plain
    // literal would end at its first zero byte.
    std::string tooBig = "\x82\x7f";
    tooBig += std::string("\x00\x00\x00\x00\x10\x00\x00\x01", 8);  // 0x10000001
    // The top bit of the 64-bit length is set, a value that would turn negative in a signed type.
    // It must count as too big and not wrap round to something small.
    std::string hugeLength = "\x82\x7f";
    hugeLength += std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8);
    // Ten bytes have arrived and the final continuation announces 0x0FFFFFFA more, together
    // 0x10000004. That part is below the limit by itself, so the check must count what is already
    // held.
    std::string growing = Frame(0x02, std::string(10, 'x')) + "\x80\x7f";
    growing += std::string("\x00\x00\x00\x00\x0f\xff\xff\xfa", 8);  // 0x10000000 - 6 more
    // 1002 answers broken framing, 1007 text that is not UTF-8, and 1009 a size over the limit.
    // 0xC1 is a text frame with a reserved bit set, ED A0 80 encodes the surrogate U+D800, and
    // 1005, 1006 and 1015 are codes that may be reported locally but not sent.
    const Case cases[] = {
        {"masked frame", Frame(0x81, "hi", true), 1002},
        {"reserved bit", Frame(0xC1, "hi"), 1002},
        {"reserved opcode", Frame(0x83, "hi"), 1002},
        {"control opcode 11", Frame(0x8B, ""), 1002},
        {"fragmented ping", Frame(0x09, "p"), 1002},
        {"ping of 126 bytes", Frame(0x89, ping126), 1002},
        {"continuation first", Frame(0x80, "x"), 1002},
        {"new message inside another", Frame(0x01, "a") + Frame(0x81, "b"), 1002},
        {"invalid UTF-8", Frame(0x81, "\xc3\x28"), 1007},
        {"surrogate in UTF-8", Frame(0x81, "\xed\xa0\x80"), 1007},
        {"too big", tooBig, 1009},
        {"64-bit length with the high bit", hugeLength, 1009},
        {"continuation beyond the limit", growing, 1009},
        {"close with one byte", Frame(0x88, "x"), 1002},
        {"close code 1005", Frame(0x88, Code(1005)), 1002},
        {"close code 1006", Frame(0x88, Code(1006)), 1002},
        {"close code 1015", Frame(0x88, Code(1015)), 1002},
        {"close code 2999", Frame(0x88, Code(2999)), 1002},
        {"close code 5000", Frame(0x88, Code(5000)), 1002},
        {"close reason not UTF-8", Frame(0x88, Code(1000) + "\xff"), 1007},
    };
    for (const Case& c : cases)
    {
        {
            // Frames of the previous case would otherwise be counted as answers in this one.
            std::lock_guard<std::mutex> lock(mutex);
            received.clear();
        }
        // A ping of 125 bytes, the largest a control frame may carry, goes ahead of the error, so
        // each case also shows that the connection worked until then. The server does not answer
        // the close; it only records what comes.
        Script([&](ServerConnection& conn) {
            Accept(conn);
            conn.Write(Frame(0x89, ping125));  // answered before the fault
            conn.Write(c.frames);
            ClientFrame frame;
            while (ReadFrame(conn, frame))
                Record(frame);
        });
        Events events;
        auto connection = Open(events, Request());
        ASSERT_TRUE(PumpUntil([&] { return events.closed; })) << c.name;
        EXPECT_TRUE(events.opened) << c.name;
        EXPECT_FALSE(events.wasClean) << c.name;
        EXPECT_TRUE(events.failed) << c.name;
        // The listener hears 1006 although another code is sent to the server: the connection
        // failed and no closing handshake was completed.
        EXPECT_EQ(events.code, 1006) << c.name;
        // The first fragment of an unfinished message must not be delivered either, as in "new
        // message inside another".
        EXPECT_TRUE(events.messages.empty()) << c.name;
        // The server hears the pong, then a close with the code.
        ASSERT_TRUE(PumpUntil([&] { return Received().size() >= 2; }, 5000)) << c.name;
        const std::vector<ClientFrame> frames = Received();
        // The pong was due before the error was met, so it must leave first; failing the
        // connection may not drop or overtake it.
        EXPECT_EQ(frames[0].Opcode(), 10) << c.name;
        EXPECT_EQ(frames[0].payload, ping125) << c.name;
        EXPECT_EQ(frames[1].Opcode(), 8) << c.name;
        // The comparison is exact, so the close holds the two code bytes and no reason text.
        EXPECT_EQ(frames[1].payload, Code(c.sentCode)) << c.name;
    }
}

TEST_F(WebSocketTest, ClosingHandshakes)
{
    // The server closes with no payload: echoed empty, clean, 1005.
    Script([this](ServerConnection& c) {
        Accept(c);
        c.Write(Frame(0x88, ""));
        ClientFrame frame;
        while (ReadFrame(c, frame))
            Record(frame);
    });
    Events serverFirst;
    auto first = Open(serverFirst, Request());
    ASSERT_TRUE(PumpUntil([&] { return serverFirst.closed; }));
    // The whole order is compared. "closing" appears because the server began the handshake.
    EXPECT_EQ(serverFirst.log, (std::vector<std::string>{"open", "closing", "closed"}));
    EXPECT_TRUE(serverFirst.wasClean);
    EXPECT_FALSE(serverFirst.failed);
    EXPECT_EQ(serverFirst.code, 1005);
    // The client may report its close before the server thread has read and stored the echo, so
    // this needs a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return !Received().empty(); }));
    EXPECT_EQ(Received()[0].Opcode(), 8);
    // The missing code is reported as 1005 but must not be written into the echo.
    EXPECT_EQ(Received()[0].payload, "");
    first.reset();

    // The script closes first: closing until the server's close frame, data
    // still delivered, pings no longer answered; the server's code is reported.
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.clear();
    }
    // Declared before the script that refers to it, and atomic because the server thread reads it
    // while the test sets it.
    std::atomic<bool> release{false};
    Script([&](ServerConnection& c) {
        Accept(c);
        ClientFrame frame;
        if (!ReadFrame(c, frame))
            return;
        Record(frame);
        // Both are sent after the client's close frame has been read, so they surely reach a
        // client that is already closing.
        c.Write(Frame(0x81, "late") + Frame(0x89, "ignored"));
        // Holding back the close frame lets the test examine the closing state for as long as it
        // needs.
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.Write(Frame(0x88, Code(4000) + "server reason"));
        while (ReadFrame(c, frame))
            Record(frame);
    });
    Events clientFirst;
    auto second = Open(clientFirst, Request());
    ASSERT_TRUE(PumpUntil([&] { return clientFirst.opened; }));
    second->Close(core::Optional<uint16_t>(uint16_t(3001)), "script reason");
    ASSERT_TRUE(PumpUntil([&] { return !clientFirst.messages.empty(); }));
    EXPECT_EQ(clientFirst.messages[0].second, "late");
    // Gives the ping time to arrive and a mistaken pong or early close time to show itself. The
    // absence of an event cannot be waited for with a condition.
    for (int i = 0; i < 50; ++i)
        loader.Pump();
    EXPECT_EQ(second->GetState(), WebSocketConnection::Closing);
    EXPECT_FALSE(clientFirst.closed);
    release = true;
    ASSERT_TRUE(PumpUntil([&] { return clientFirst.closed; }));
    EXPECT_TRUE(clientFirst.wasClean);
    // The server's 4000 is reported, not the 3001 the client sent.
    EXPECT_EQ(clientFirst.code, 4000);
    EXPECT_EQ(clientFirst.reason, "server reason");
    EXPECT_EQ(clientFirst.closing, 0);
    // Both handlers of this test have returned, so a late frame can no longer be missed by the
    // exact count.
    ASSERT_TRUE(PumpUntil([&] { return server.Finished() >= 2; }));
    const std::vector<ClientFrame> frames = Received();
    ASSERT_EQ(frames.size(), 1u);  // the close only: no pong, no second close
    EXPECT_EQ(frames[0].payload, Code(3001) + "script reason");
}

TEST_F(WebSocketTest, PeerThatDisappears)
{
    Script([](ServerConnection& c) {
        const std::string head = c.ReadUntil("\r\n\r\n");
        c.Write("HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                AcceptOf(HeaderValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n" + Frame(0x81, "last words"));
        // Ends the stream without a close frame. The message was written together with the
        // handshake answer, so it has to be found behind the head and delivered before the loss is
        // reported.
        c.ShutdownSend();
    });
    Events events;
    auto connection = Open(events, Request());
    ASSERT_TRUE(PumpUntil([&] { return events.closed; }));
    EXPECT_EQ(events.messages.size(), 1u);
    EXPECT_FALSE(events.wasClean);
    EXPECT_TRUE(events.failed);
    EXPECT_EQ(events.code, 1006);

    // Before any answer: the connect itself is refused.
    uint16_t closedPort = 0;
    {
        // The port comes from a real listener that is gone at the end of the block, which gives a
        // port where nobody answers without guessing a number.
        vyr::test::LoopbackServer gone([](ServerConnection&) {});
        closedPort = gone.Port();
    }
    Events refused;
    auto nobody = Open(refused, Request(closedPort));
    ASSERT_TRUE(PumpUntil([&] { return refused.closed; }));
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.code, 1006);
}

// Hostile servers: random handshake answers and random frame streams, some
// built from valid frames and mutated. Nothing may crash, every connection
// must end closed (or stay open only while the bytes make sense), and the
// listener must hear at most one close.
TEST_F(WebSocketTest, HostileServersFuzz)
{
    // The seed is fixed, so the generator starts from the same point in each run. Later the server
    // handler draws from it too, so the two threads must take turns.
    core::test::SeededRandom random{0x5EED0F0CAFEull};
    int openedRounds = 0;
    int messageRounds = 0;
    int cleanRounds = 0;
    for (int round = 0; round < 150; ++round)
    {
        std::string bytes;
        const bool badHandshake = random.Below(8) == 0;
        // A third of the rounds send only well-formed frames and close cleanly.
        const bool tame = random.Below(3) == 0;
        const int frames = 1 + static_cast<int>(random.Below(6));
        for (int i = 0; i < frames; ++i)
        {
            // Mostly plausible frames, so that streams get past their first bytes.
            const uint8_t opcodes[] = {1, 1, 1, 2, 2, 0, 9, 10, 8, 3, 11};
            // No continuation, as tame frames always carry the final bit, and no close, as one is
            // added after the loop and an earlier one would cut the stream short.
            const uint8_t tameOpcodes[] = {1, 2, 9, 10};
            const uint8_t opcode =
                tame ? tameOpcodes[random.Below(sizeof(tameOpcodes))] : opcodes[random.Below(sizeof(opcodes))];
            uint8_t first = static_cast<uint8_t>((!tame && random.Below(5) == 0 ? 0 : 0x80) | opcode);
            // Sets one of the three reserved bits: 0x10, 0x20 or 0x40.
            if (!tame && random.Below(12) == 0)
                first |= static_cast<uint8_t>(0x10 << random.Below(3));
            // Mostly under 20 bytes and sometimes up to 299, which passes 125 and so brings in the
            // two-byte length form.
            std::string payload(random.Below(random.Below(5) == 0 ? 300 : 20), '\0');
            for (char& ch : payload)
                ch = static_cast<char>(!tame && random.Below(8) == 0 ? random.Next() : 'a' + random.Below(26));
            // Half of the close frames get a code, mostly 1000 to 1003 and otherwise any 16-bit
            // value. The rest keep their payload, whose first two letters are then read as a code.
            if (opcode == 8 && random.Below(2) == 0)
                payload = Code(static_cast<uint16_t>(random.Below(3) == 0 ? random.Next() : 1000 + random.Below(4))) +
                          payload.substr(0, 10);
            std::string frame = Frame(first, payload, !tame && random.Below(15) == 0);
            // Mutations, one frame in four: flip a byte, cut the frame short,
            // or claim another length.
            if (!tame && random.Below(4) == 0)
            {
                // 0 overwrites a byte, 1 cuts the frame anywhere from nothing to its full length,
                // and 2 claims an extended length while keeping the mask bit. After that the bytes
                // that follow, even those of later frames, are read as length and payload.
                const size_t mutation = random.Below(3);
                if (mutation == 0 && !frame.empty())
                    frame[random.Below(frame.size())] = static_cast<char>(random.Next());
                else if (mutation == 1)
                    frame.resize(random.Below(frame.size() + 1));
                else if (frame.size() > 1)
                    frame[1] = static_cast<char>((frame[1] & 0x80) | (126 + random.Below(2)));
            }
            bytes += frame;
        }
        if (tame || random.Below(3) == 0)
            bytes += Frame(0x88, Code(1000));
        Script([&, badHandshake](ServerConnection& c) {
            const std::string head = c.ReadUntil("\r\n\r\n");
            std::string answer = "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                                 AcceptOf(HeaderValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n";
            // Three random places are overwritten. They may fall on bytes that do not matter, such
            // as the reason phrase, so the test does not demand that these rounds fail.
            if (badHandshake)
                for (int k = 0; k < 3; ++k)
                    answer[random.Below(answer.size())] = static_cast<char>(random.Next());
            // Written in small pieces, so frames straddle reads.
            const std::string all = answer + bytes;
            // A failed write means that the client has already left, which is expected once it has
            // met an error, so the handler just returns.
            for (size_t at = 0; at < all.size(); at += 7)
                if (!c.Write(all.substr(at, 7)))
                    return;
            // Ending the stream makes sure a client still waiting for the rest of a cut frame gets
            // to its close; otherwise the wait below could run out.
            c.ShutdownSend();
            c.ReadToEnd();
        });
        Events events;
        auto connection = Open(events, Request());
        ASSERT_TRUE(PumpUntil([&] { return events.closed; })) << "round " << round;
        EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "closed"), 1) << "round " << round;
        EXPECT_EQ(connection->GetState(), WebSocketConnection::Closed);
        // Text must be valid UTF-8 whatever was sent, while binary messages may hold any bytes.
        for (const auto& message : events.messages)
            if (!message.first)
            {
                EXPECT_TRUE(browser::encoding::IsValidUTF8(message.second.data(), message.second.size()));
            }
        openedRounds += events.opened ? 1 : 0;
        messageRounds += events.messages.empty() ? 0 : 1;
        cleanRounds += events.wasClean ? 1 : 0;
        // Dropping the client's end lets the handler's ReadToEnd return. The wait that follows is
        // needed because the handler refers to this round's bytes and to the shared generator,
        // which the next round uses at once. Each round makes one connection, hence round + 1.
        connection.reset();
        ASSERT_TRUE(PumpUntil([&] { return server.Finished() >= round + 1; })) << "round " << round;
    }
    // The streams reach every stage: handshakes, delivered messages and clean closes.
    EXPECT_GT(openedRounds, 100);
    // These lower bounds guard the test itself: if nearly all streams failed at their first bytes,
    // the checks above would pass while proving little.
    EXPECT_GT(messageRounds, 40);
    EXPECT_GT(cleanRounds, 20);
}
}
