#include "vyr/net/Certificates.h"
#include "vyr/net/TLSTransport.h"
#include "vyr/tests/net/NetFixture.h"

#include "core/Exception.h"

#include "core/Windows.h"

#include <cstring>

namespace tls_tests
{
using namespace vyr;
using vyr::test::LoopbackServer;
using vyr::test::LoopbackServerOptions;
using vyr::test::Pattern;
using vyr::test::PumpUntil;
using vyr::test::RecordingHandler;
using vyr::test::ServerConnection;
using vyr::test::TlsMode;

using State = net::TLSTransport::State;

class TlsTest : public vyr::test::NetTest
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!vyr::test::TrustTestRoot(&why))
            GTEST_SKIP() << why;
    }

    // A TLS transport over a new TCP connection to the server.
    core::Ptr<net::TLSTransport> Open(const LoopbackServer& server, RecordingHandler* handler,
                                      const char* host = "127.0.0.1", const mbedtls_ssl_config* config = nullptr)
    {
        RecordingHandler ignored;
        core::Ptr<net::TCPTransport> tcp = Connect(server.Address(), &ignored);
        if (!tcp)
            return nullptr;
        core::Ptr<net::TLSTransport> tls(
            new net::TLSTransport(std::move(tcp), config != nullptr ? config : client.Get(), host));
        tls->SetHandler(handler, this);
        return tls;
    }

    bool Established(net::TLSTransport& tls)
    {
        return PumpUntil(poller, [&] {
            return tls.CurrentState() == State::CONNECTED || tls.CurrentState() == State::CONNECTED_WANT_READ ||
                   tls.IsClosed();
        }) && !tls.IsClosed();
    }

    bool SendAllTls(net::TLSTransport& tls, const std::string& data)
    {
        size_t at = 0;
        return PumpUntil(poller, [&] {
            while (at < data.size())
            {
                const uint64_t n = tls.Send(reinterpret_cast<const uint8_t*>(data.data() + at), data.size() - at);
                if (n == 0)
                    break;
                at += n;
            }
            return at == data.size();
        });
    }

    vyr::test::TestTlsClientConfig client;
};

void Echo(ServerConnection& connection)
{
    char buffer[16384];
    for (;;)
    {
        const int64_t n = connection.Read(buffer, sizeof buffer);
        if (n <= 0 || !connection.Write(buffer, static_cast<size_t>(n)))
            break;
    }
    connection.CloseNotify();
}

LoopbackServerOptions Presenting(std::vector<const vyr::test::TestCertificate*> chain)
{
    LoopbackServerOptions options;
    options.tls = TlsMode::Any;
    options.chain = std::move(chain);
    return options;
}

TEST_F(TlsTest, HandshakeAndEchoOverTls12AndTls13)
{
    for (const auto& [mode, version] : {std::pair{TlsMode::Tls12, "TLSv1.2"}, std::pair{TlsMode::Tls13, "TLSv1.3"}})
    {
        SCOPED_TRACE(version);
        std::string serverVersion;
        LoopbackServer server(
            [&](ServerConnection& connection) {
                serverVersion = connection.TlsVersion();
                Echo(connection);
            },
            mode);
        RecordingHandler handler;
        core::Ptr<net::TLSTransport> tls = Open(server, &handler);
        ASSERT_TRUE(tls);
        // Nothing is taken before the handshake has finished.
        EXPECT_EQ(0u, tls->Send(reinterpret_cast<const uint8_t*>("early"), 5));
        ASSERT_TRUE(Established(*tls));
        EXPECT_STREQ(version, mbedtls_ssl_get_version(tls->Context()));
        EXPECT_EQ(0u, tls->Send(reinterpret_cast<const uint8_t*>("x"), 0));
        EXPECT_EQ(server.HostAndPort(), std::string(tls->RemoteAddress().Data()));

        const std::string data = "GET / HTTP/1.1\r\n\r\n" + Pattern(100000);
        ASSERT_TRUE(SendAllTls(*tls, data));
        ASSERT_TRUE(PumpUntil(poller, [&] { return handler.received.size() >= data.size(); }));
        EXPECT_TRUE(handler.received == data);
        EXPECT_EQ(this, handler.lastContext);
        EXPECT_EQ(0, handler.sends);  // the TLS transport does not pass OnSent on

        // Our close_notify ends the echo; the server's close_notify and FIN close us.
        tls->Shutdown();
        ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
        EXPECT_EQ(1, handler.closes);
        EXPECT_TRUE(tls->IsClosed());
        EXPECT_EQ(net::TLSTransport::CloseOrderly, tls->Reason());
        EXPECT_EQ(serverVersion, version);
        EXPECT_TRUE(server.Failures().empty());
        EXPECT_EQ(0u, tls->Send(reinterpret_cast<const uint8_t*>("late"), 4));
    }
}

TEST_F(TlsTest, PeerCloseNotifyIsAnsweredAndEndsTheConnection)
{
    LoopbackServer server(
        [](ServerConnection& connection) {
            connection.Write("bye");
            connection.CloseNotify();
            connection.ReadToEnd();
        },
        TlsMode::Tls13);
    RecordingHandler handler;
    core::Ptr<net::TLSTransport> tls = Open(server, &handler);
    ASSERT_TRUE(tls);
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
    EXPECT_EQ("bye", handler.received);
    EXPECT_TRUE(Logged("0 got tls close from peer"));
    EXPECT_EQ(1, handler.closes);
    EXPECT_TRUE(tls->IsClosed());
    EXPECT_TRUE(tls->Inner()->IsClosed());
    EXPECT_EQ(net::TLSTransport::CloseOrderly, tls->Reason());
    uint8_t byte;
    EXPECT_NO_THROW(tls->Read(&byte, 0));
    EXPECT_THROW(tls->Read(&byte, 1), core::OutOfBounds);
}

TEST_F(TlsTest, TcpCloseWithoutCloseNotifyDeliversTheLastBytesThenLosesTheConnection)
{
    LoopbackServer server([](ServerConnection& connection) { connection.Write("last words"); }, TlsMode::Tls12);
    RecordingHandler handler;
    core::Ptr<net::TLSTransport> tls = Open(server, &handler);
    ASSERT_TRUE(tls);
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
    EXPECT_EQ("last words", handler.received);
    EXPECT_TRUE(Logged("0 closed flush -> want read -> closed"));
    EXPECT_EQ(net::TLSTransport::CloseConnectionLost, tls->Reason());
    uint8_t byte;
    EXPECT_THROW(tls->Read(&byte, 1), net::ConnectionLost);
    EXPECT_THROW(tls->Send(&byte, 1), net::ConnectionLost);
    EXPECT_EQ(1, handler.closes);
}

TEST_F(TlsTest, BytesTheHandlerLeavesWaitForTheNextRead)
{
    LoopbackServer server(
        [](ServerConnection& connection) {
            connection.Write("hello");
            connection.ReadToEnd();
        },
        TlsMode::Tls13);
    RecordingHandler handler;
    handler.reading = false;
    core::Ptr<net::TLSTransport> tls = Open(server, &handler);
    ASSERT_TRUE(tls);
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.receives > 0; }));
    // Delivery stops after an OnReceive that took nothing.
    for (int i = 0; i < 20; ++i)
        poller.Pump();
    EXPECT_EQ(1, handler.receives);
    EXPECT_EQ(5u, tls->ReceivedBytes());
    uint8_t buffer[8] = {};
    EXPECT_THROW(tls->Read(buffer, 6), core::OutOfBounds);
    EXPECT_EQ(5u, tls->ReceivedBytes());  // nothing was consumed by the refusal
    tls->Read(buffer, 2);
    tls->Read(buffer + 2, 3);
    EXPECT_EQ(0, memcmp(buffer, "hello", 5));
    tls->Shutdown();
    ASSERT_TRUE(PumpUntil(poller, [&] { return tls->IsClosed(); }));
}

TEST_F(TlsTest, UntrustedChainsFailTheHandshake)
{
    const vyr::test::TestPki& pki = vyr::test::Pki();
    struct Case
    {
        const char* what;
        LoopbackServerOptions options;
        const char* host;
        const char* logged;
        bool distrusted;  // the chain engine itself refused the chain
    };
    const Case cases[] = {
        {"untrusted root", Presenting({&pki.untrustedServer, &pki.untrustedCA}), "127.0.0.1",
         "0 the system does not trust the certificate chain the server presented", true},
        {"self-signed", Presenting({&pki.selfSigned}), "127.0.0.1",
         "0 the system does not trust the certificate chain the server presented", true},
        {"expired", Presenting({&pki.expiredServer, &pki.intermediate}), "127.0.0.1",
         "0 the system does not trust the certificate chain the server presented", true},
        // The chain is trusted, but the name is not the certificate's.
        {"wrong host name", Presenting({&pki.server, &pki.intermediate}), "wrong.example", "0 mbedtls_ssl_handshake: ", false},
        // Without the intermediate the chain engine finds only a partial chain.
        {"intermediate missing", Presenting({&pki.server}), "127.0.0.1", "0 mbedtls_ssl_handshake: ", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.messages.clear();
        LoopbackServer server([](ServerConnection&) { ADD_FAILURE() << "the handshake should have failed"; }, c.options);
        RecordingHandler handler;
        core::Ptr<net::TLSTransport> tls = Open(server, &handler, c.host);
        ASSERT_TRUE(tls);
        ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
        EXPECT_EQ(net::TLSTransport::CloseTLSError, tls->Reason());
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_TRUE(Logged("0 mbedtls_ssl_handshake: "));
        EXPECT_EQ(c.distrusted, Logged("the system does not trust"));
        EXPECT_TRUE(handler.received.empty());
        uint8_t byte = 0;
        EXPECT_THROW(tls->Send(&byte, 1), net::TLSError);
        EXPECT_THROW(tls->Read(&byte, 1), net::TLSError);
        EXPECT_TRUE(server.WaitFinished(1));
        EXPECT_EQ(1, server.HandshakeFailures());
    }
}

TEST_F(TlsTest, TrustFailsClosedWhenTheRootStoreCannotBeOpened)
{
    net::detail::SetRootStoreOpenerForTesting([]() -> void* {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    });
    LoopbackServer server([](ServerConnection&) { ADD_FAILURE() << "the handshake should have failed"; },
                          TlsMode::Tls13);
    RecordingHandler handler;
    core::Ptr<net::TLSTransport> tls = Open(server, &handler);
    const bool closed = tls && PumpUntil(poller, [&] { return handler.closes > 0; });
    net::detail::SetRootStoreOpenerForTesting(nullptr);
    ASSERT_TRUE(closed);
    EXPECT_EQ(net::TLSTransport::CloseTLSError, tls->Reason());
    EXPECT_TRUE(Logged("1 the system root certificate store could not be opened"));
    EXPECT_TRUE(handler.received.empty());

    // With the store back, the same server is trusted again.
    LoopbackServer good([](ServerConnection& connection) { connection.Write("ok"); }, TlsMode::Tls13);
    RecordingHandler goodHandler;
    core::Ptr<net::TLSTransport> again = Open(good, &goodHandler);
    ASSERT_TRUE(again);
    ASSERT_TRUE(PumpUntil(poller, [&] { return goodHandler.closes > 0; }));
    EXPECT_EQ("ok", goodHandler.received);
}

TEST_F(TlsTest, AHostNameTooLongFailsConstruction)
{
    LoopbackServer server([](ServerConnection& connection) { connection.ReadToEnd(); }, TlsMode::Tls13);
    RecordingHandler ignored;
    core::Ptr<net::TCPTransport> tcp = Connect(server.Address(), &ignored);
    ASSERT_TRUE(tcp);
    const std::string host(256, 'a');
    EXPECT_THROW(net::TLSTransport(std::move(tcp), client.Get(), core::StringView(host.data(), host.data() + 256)),
                 core::Exception);
    EXPECT_TRUE(Logged("1 mbedtls_ssl_set_hostname failed: "));
    // The inner transport went with it, and its slots come back.
    EXPECT_EQ(0u, provider.ConnectionCount());
    ASSERT_TRUE(PumpUntil(poller, [&] { return provider.FreeReceiveSlots() == provider.ReceiveSlotCount(); }));
}

TEST_F(TlsTest, ShutdownDuringTheHandshakeSendsNoAlert)
{
    LoopbackServer server([](ServerConnection&) { ADD_FAILURE() << "the handshake should not finish"; },
                          TlsMode::Tls13);
    RecordingHandler handler;
    core::Ptr<net::TLSTransport> tls = Open(server, &handler);
    ASSERT_TRUE(tls);
    ASSERT_NE(State::CONNECTED, tls->CurrentState());
    tls->Shutdown();
    EXPECT_EQ(State::CLOSING, tls->CurrentState());
    tls->Shutdown();
    EXPECT_EQ(State::CLOSING, tls->CurrentState());
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
    EXPECT_EQ(net::TLSTransport::CloseOrderly, tls->Reason());
    EXPECT_EQ(1, handler.closes);
    EXPECT_FALSE(Logged("mbedtls_ssl_handshake"));
}

TEST_F(TlsTest, ShutdownWhileFlushingReportsTheEndAtOnce)
{
    // The TCP connection ends while the handler leaves the last bytes unread:
    // the transport waits in CLOSED_FLUSH, and Shutdown ends it there.
    LoopbackServer server([](ServerConnection& connection) { connection.Write("unread"); }, TlsMode::Tls12);
    RecordingHandler handler;
    handler.reading = false;
    core::Ptr<net::TLSTransport> tls = Open(server, &handler);
    ASSERT_TRUE(tls);
    ASSERT_TRUE(PumpUntil(poller, [&] { return tls->CurrentState() == State::CLOSED_FLUSH; }));
    EXPECT_EQ(0, handler.closes);
    tls->Shutdown();
    EXPECT_EQ(1, handler.closes);
    EXPECT_TRUE(tls->IsClosed());
    EXPECT_EQ(net::TLSTransport::CloseOrderly, tls->Reason());
}

TEST_F(TlsTest, DebugHookLogsLinesWithoutTheirLineFeed)
{
    net::MbedTLSDebugHook(nullptr, 3, "ssl_tls.c", 42, "handshake step\n");
    net::MbedTLSDebugHook(nullptr, 1, "ssl_tls.c", 43, "");
    ASSERT_GE(log.messages.size(), 2u);
    const auto& first = log.messages[log.messages.size() - 2];
    EXPECT_EQ("mbedlts(3): handshake step", first.text);
    EXPECT_EQ("ssl_tls.c", first.file);
    EXPECT_EQ(42, first.line);
    EXPECT_EQ("mbedlts(1): ", log.messages.back().text);
}
}
