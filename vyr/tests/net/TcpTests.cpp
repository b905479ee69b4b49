#include "vyr/tests/net/NetFixture.h"

#include "core/Exception.h"

#include "core/Windows.h"

#include <winsock2.h>

#include <atomic>
#include <cstring>

namespace tcp_tests
{
using namespace vyr;
using vyr::test::LoopbackServer;
using vyr::test::Pattern;
using vyr::test::PumpUntil;
using vyr::test::RecordingHandler;
using vyr::test::ServerConnection;

class TcpTest : public vyr::test::NetTest
{
};

// Echoes everything until the client's end.
void Echo(ServerConnection& connection)
{
    char buffer[8192];
    for (;;)
    {
        const int64_t n = connection.Read(buffer, sizeof buffer);
        if (n <= 0)
            return;
        if (!connection.Write(buffer, static_cast<size_t>(n)))
            return;
    }
}

TEST_F(TcpTest, ProviderChoosesItsPathAtRunTime)
{
    // Wine has no Registered I/O: the same provider runs on overlapped receives and sends there.
    if (vyr::test::RunningUnderWine())
    {
        EXPECT_FALSE(net::TCPProvider::RegisteredIOAvailable());
    }
    EXPECT_EQ(net::TCPProvider::RegisteredIOAvailable(), provider.UsesRegisteredIO());
    EXPECT_EQ(16u, provider.ConnectionLimit());
    // Registered I/O keeps its 8 slots of 1512 bytes; overlapped receives are 2 of 256 KiB.
    EXPECT_EQ(provider.UsesRegisteredIO() ? 8u : 2u, provider.ReceivesPerTransport());
    EXPECT_EQ(provider.UsesRegisteredIO() ? 1512u : 262144u, provider.ReceiveSlotSize());
    EXPECT_EQ(16u * provider.ReceivesPerTransport(), provider.FreeReceiveSlots());
    EXPECT_EQ(128u, provider.FreeSendSlots());
}

TEST_F(TcpTest, ConnectSendReceiveAndPeerClose)
{
    LoopbackServer server(&Echo);
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    EXPECT_EQ(1u, provider.ConnectionCount());
    EXPECT_EQ(int(provider.ReceivesPerTransport()), transport->OutstandingReceives());
    EXPECT_EQ(provider.ReceiveSlotCount() - provider.ReceivesPerTransport(), provider.FreeReceiveSlots());
    EXPECT_EQ(server.HostAndPort(), std::string(transport->RemoteAddress().Data()));

    const std::string message = "hello, loopback";
    EXPECT_EQ(message.size(), transport->Send(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    // The send's report and the echo's receive are separate completions that may come in either order.
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.received.size() >= message.size() && handler.sent != 0; }));
    EXPECT_EQ(message, handler.received);
    EXPECT_EQ(message.size(), handler.sent);
    EXPECT_EQ(this, handler.lastContext);

    // Our FIN ends the echo; the server's FIN then closes the transport.
    transport->Shutdown();
    EXPECT_EQ(0u, transport->Send(reinterpret_cast<const uint8_t*>("x"), 1));
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
    EXPECT_EQ(1, handler.closes);
    EXPECT_TRUE(transport->IsClosed());
    EXPECT_EQ(0u, provider.ConnectionCount());
    EXPECT_EQ(provider.ReceiveSlotCount(), provider.FreeReceiveSlots());
    EXPECT_EQ(128u, provider.FreeSendSlots());
    // Nothing more arrives for a closed transport.
    for (int i = 0; i < 20; ++i)
        poller.Pump();
    EXPECT_EQ(1, handler.closes);
}

TEST_F(TcpTest, LargeTransfersKeepTheirOrder)
{
    LoopbackServer server(&Echo);
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    const std::string data = Pattern(1 << 20);
    const uint64_t takenBefore = net::TCPProvider::BytesReceivedInProcess();
    ASSERT_TRUE(SendAll(*transport, data));
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.received.size() >= data.size(); }, 30000));
    EXPECT_TRUE(handler.received == data);
    // The process's count of bytes taken from its sockets has them all (and no others here).
    EXPECT_EQ(net::TCPProvider::BytesReceivedInProcess() - takenBefore, data.size());
    transport->Shutdown();
    ASSERT_TRUE(PumpUntil(poller, [&] { return transport->IsClosed(); }));
}

// An outgoing socket's receive buffer is the system's, as a new socket's is, so that the system
// may grow the connection's window with the path.
TEST_F(TcpTest, AnOutgoingSocketKeepsTheSystemsReceiveBuffer)
{
    const auto receiveBuffer = [](uintptr_t handle) {
        int size = 0;
        int length = sizeof size;
        EXPECT_EQ(0, getsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&size),
                                &length));
        return size;
    };
    const net::Socket fresh = net::Socket::Open(AF_INET, net::Socket::Overlapped);
    LoopbackServer server(&Echo);
    const net::Socket connected = ConnectSocket(server.Address());
    ASSERT_TRUE(connected.IsValid());
    EXPECT_EQ(receiveBuffer(fresh.Handle()), receiveBuffer(connected.Handle()));
}

// Bodies around a receive's size, each on a connection of its own (so later ones reuse slots
// that earlier ones filled): every byte arrives in order before the one end.
TEST_F(TcpTest, TransfersAroundTheReceiveSizeArriveWholeThenEnd)
{
    const size_t slot = static_cast<size_t>(provider.ReceiveSlotSize());
    for (const size_t size : {size_t(0), size_t(1), slot - 1, slot, slot + 1, 2 * slot, 3 * slot + 7})
    {
        const std::string data = Pattern(size, static_cast<uint32_t>(size) + 3);
        LoopbackServer server([&data](ServerConnection& connection) { connection.Write(data); });
        RecordingHandler handler;
        core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
        ASSERT_TRUE(transport) << size;
        ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }, 30000)) << size;
        EXPECT_EQ(data.size(), handler.received.size()) << size;
        EXPECT_TRUE(handler.received == data) << size;
        EXPECT_EQ(1, handler.closes) << size;
        EXPECT_EQ(0, transport->OutstandingReceives()) << size;
        transport = nullptr;
        EXPECT_EQ(provider.ReceiveSlotCount(), provider.FreeReceiveSlots()) << size;
    }
}

namespace
{
    // Takes received bytes where they lie: each report it consumes all but `left` of what Peek
    // shows, a Read of one byte between, so that bytes held over a report meet the next receive;
    // the end takes the rest.
    class PeekingHandler final : public net::IStreamTransportHandler
    {
    public:
        explicit PeekingHandler(uint64_t left) : m_left(left) {}

        void OnReceive(net::IStreamTransport* transport, void*) override
        {
            uint64_t shown = 0;
            const uint8_t* front = transport->Peek(&shown);
            EXPECT_LE(shown, transport->ReceivedBytes());
            EXPECT_NE(0u, shown) << "a plain transport shows its bytes in place";
            if (shown > m_left)
            {
                received.append(reinterpret_cast<const char*>(front), shown - m_left);
                transport->Consume(shown - m_left);
            }
            if (transport->ReceivedBytes() > m_left)
            {
                uint8_t one = 0;
                transport->Read(&one, 1);
                received.push_back(static_cast<char>(one));
            }
            // Consuming past what is held is refused and takes nothing.
            const uint64_t held = transport->ReceivedBytes();
            EXPECT_THROW(transport->Consume(held + 1), core::OutOfBounds);
            EXPECT_EQ(held, transport->ReceivedBytes());
        }
        void OnSent(net::IStreamTransport*, void*, uint32_t) override {}
        void OnClosed(net::IStreamTransport* transport, void*) override
        {
            const uint64_t n = transport->ReceivedBytes();
            const size_t at = received.size();
            received.resize(at + n);
            if (n != 0)
                transport->Read(reinterpret_cast<uint8_t*>(&received[at]), n);
            ++closes;
        }

        std::string received;
        int closes = 0;

    private:
        uint64_t m_left;
    };
}

// Bytes read in place from the receive being reported, with some left behind each time (kept
// for the next report, where they come before the new receive): nothing is lost, doubled or
// reordered whatever the sizes against a receive's.
TEST_F(TcpTest, BytesReadInPlaceKeepTheirOrderWhenSomeAreLeft)
{
    const size_t slot = static_cast<size_t>(provider.ReceiveSlotSize());
    for (const uint64_t left : {uint64_t(0), uint64_t(1), uint64_t(1000), uint64_t(slot)})
        for (const size_t size : {size_t(1), slot - 1, slot, slot + 1, 3 * slot + 7})
        {
            SCOPED_TRACE(::testing::Message() << "size " << size << ", left " << left);
            const std::string data = Pattern(size, static_cast<uint32_t>(size + left));
            LoopbackServer server([&data](ServerConnection& connection) { connection.Write(data); });
            PeekingHandler handler(left);
            core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
            ASSERT_TRUE(transport);
            ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }, 30000));
            EXPECT_EQ(data.size(), handler.received.size());
            EXPECT_TRUE(handler.received == data);
            EXPECT_EQ(0u, transport->ReceivedBytes());
        }
}

TEST_F(TcpTest, ServerCloseWithoutRequestEndsTheTransport)
{
    LoopbackServer server([](ServerConnection& connection) { connection.Write("bye"); });
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
    EXPECT_EQ("bye", handler.received);
    EXPECT_EQ(1, handler.closes);
    EXPECT_TRUE(transport->IsClosed());
    EXPECT_EQ(0, transport->OutstandingReceives());
    EXPECT_EQ(0u, provider.ConnectionCount());
}

TEST_F(TcpTest, ConnectRefusedEndsInConnectFailed)
{
    // A port nobody listens on: bind one, note it, close it.
    net::SocketAddress address;
    {
        LoopbackServer probe([](ServerConnection&) {});
        address = probe.Address();
    }
    vyr::test::ConnectRecorder recorder;
    const uint64_t closedBefore = net::Socket::ClosedCount();
    connector.Connect(&recorder, address, &recorder);
    EXPECT_EQ(1u, connector.PendingCount());
    ASSERT_TRUE(PumpUntil(poller, [&] { return recorder.connects + recorder.failures > 0; }));
    EXPECT_EQ(0, recorder.connects);
    EXPECT_EQ(1, recorder.failures);
    EXPECT_NE(net::Socket::InvalidHandle, recorder.failedHandle);
    EXPECT_EQ(0u, connector.PendingCount());
    EXPECT_EQ(closedBefore + 1, net::Socket::ClosedCount());
    EXPECT_TRUE(Logged("1 GetQueuedCompletionStatus failed due to IO being cancelled"));
}

TEST_F(TcpTest, ConnectOverIPv6)
{
    vyr::test::LoopbackServerOptions options;
    options.ipv6 = true;
    LoopbackServer server(&Echo, options);
    if (!server.Listening())
        GTEST_SKIP() << "no IPv6 loopback";
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    EXPECT_EQ(server.HostAndPort().substr(1, 3) + server.HostAndPort().substr(5),
              std::string(transport->RemoteAddress().Data()));
    EXPECT_EQ(3u, transport->Send(reinterpret_cast<const uint8_t*>("six"), 3));
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.received.size() >= 3; }));
    EXPECT_EQ("six", handler.received);
}

namespace
{
    // Reads until the client's end; answers "end" for a proper end of
    // stream and "timeout" when it had to give up waiting.
    void ReadToEndThenAnswer(ServerConnection& connection)
    {
        connection.SetTimeout(3000);
        char buffer[8192];
        int64_t n;
        while ((n = connection.Read(buffer, sizeof buffer)) > 0)
        {
        }
        connection.Write(n == 0 ? "end" : "timeout");
    }
}

TEST_F(TcpTest, SendTakesWhatTheSlotsHold)
{
    LoopbackServer server(&ReadToEndThenAnswer);
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    const std::string data = Pattern(20000);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());

    struct Case
    {
        uint64_t length;
        uint64_t taken;
        int slots;
    };
    // One slot holds 1512 bytes; a transport has 8 sends outstanding at most.
    for (const Case& c : {Case{1512, 1512, 1}, Case{1513, 1513, 2}, Case{20000, 12096, 8}})
    {
        SCOPED_TRACE(c.length);
        ASSERT_TRUE(PumpUntil(poller, [&] { return transport->OutstandingSends() == 0; }));
        const uint64_t freeBefore = provider.FreeSendSlots();
        EXPECT_EQ(c.taken, transport->Send(bytes, c.length));
        EXPECT_EQ(c.slots, transport->OutstandingSends());
        EXPECT_EQ(freeBefore - c.slots, provider.FreeSendSlots());
    }
    // With 8 sends outstanding nothing is taken; one completion makes room for one slot.
    EXPECT_EQ(0u, transport->Send(bytes, 100));
    const int sendsBefore = handler.sends;
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.sends > sendsBefore; }));
    EXPECT_EQ(1512u, transport->Send(bytes, 20000));
    EXPECT_EQ(0u, transport->Send(bytes, 0));

    // Gathered pieces fill slots across their boundaries.
    ASSERT_TRUE(PumpUntil(poller, [&] { return transport->OutstandingSends() == 0; }));
    const uint8_t* pieces[3] = {bytes, bytes + 1000, bytes + 1500};
    const uint64_t lengths[3] = {1000, 500, 2000};
    EXPECT_EQ(3500u, transport->SendGather(3, pieces, lengths));
    EXPECT_EQ(3, transport->OutstandingSends());
    transport->Shutdown();
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
    EXPECT_EQ("end", handler.received);
    EXPECT_EQ(1512u + 1513u + 12096u + 1512u + 3500u, handler.sent);
}

TEST_F(TcpTest, ShutdownWithSendsOutstandingSendsFinAfterThem)
{
    // The peer answers only after our end of stream; the FIN must follow the
    // outstanding sends rather than wait for the peer to close first.
    LoopbackServer server(&ReadToEndThenAnswer);
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    const std::string data = Pattern(20000);
    EXPECT_EQ(12096u, transport->Send(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    transport->Shutdown();
    EXPECT_EQ(0u, transport->Send(reinterpret_cast<const uint8_t*>(data.data()), 10));
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
    EXPECT_EQ("end", handler.received);
    EXPECT_EQ(12096u, handler.sent);
    EXPECT_EQ(1, handler.closes);
    EXPECT_EQ(0u, provider.ConnectionCount());
}

TEST_F(TcpTest, PeerCloseWhileASendIsOutstandingStillReportsTheEnd)
{
    // The peer closes only once the first send's completion has been seen: had
    // its FIN come with that completion (a loaded machine made it so), the
    // transport would have ended with no send outstanding, the case this test
    // is not about.
    std::atomic<bool> closeNow{false};
    LoopbackServer server([&closeNow](ServerConnection& connection) {
        char ping[4];
        if (!connection.ReadExactly(ping, 4))
            return;
        for (int waited = 0; !closeNow && waited < 20000; ++waited)
            Sleep(1);
        connection.ShutdownSend();
        connection.ReadToEnd();
    });
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    EXPECT_EQ(4u, transport->Send(reinterpret_cast<const uint8_t*>("ping"), 4));
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.sends == 1; }));
    EXPECT_EQ(0, handler.closes);
    closeNow = true;
    // Let the peer's FIN complete our receives before the next send is posted,
    // so that the send's completion is the last one the transport sees (when
    // the FIN is later, the send's completion comes first: the same outcome).
    Sleep(300);
    EXPECT_EQ(4u, transport->Send(reinterpret_cast<const uint8_t*>("pong"), 4));
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
    EXPECT_EQ(2, handler.sends);
    EXPECT_EQ(1, handler.closes);
    EXPECT_TRUE(transport->IsClosed());
    EXPECT_EQ(0u, provider.ConnectionCount());
}

TEST_F(TcpTest, ProviderRefusesConnectionsBeyondItsLimitUntilOneCloses)
{
    LoopbackServer server([](ServerConnection& connection) { connection.ReadToEnd(); });
    std::vector<RecordingHandler> handlers(16);
    std::vector<core::Ptr<net::TCPTransport>> transports;
    for (int i = 0; i < 16; ++i)
    {
        transports.push_back(Connect(server.Address(), &handlers[i]));
        ASSERT_TRUE(transports.back());
    }
    EXPECT_EQ(16u, provider.ConnectionCount());
    EXPECT_EQ(0u, provider.FreeReceiveSlots());

    net::Socket extra = ConnectSocket(server.Address());
    ASSERT_TRUE(extra.IsValid());
    EXPECT_THROW(provider.CreateTransport(std::move(extra)), core::ResourceLimitExceeded);
    EXPECT_TRUE(extra.IsValid());  // the socket stays with the caller

    transports[3]->Shutdown();
    ASSERT_TRUE(PumpUntil(poller, [&] { return handlers[3].closes > 0; }));
    EXPECT_EQ(15u, provider.ConnectionCount());
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> seventeenth = provider.CreateTransport(std::move(extra));
    EXPECT_FALSE(extra.IsValid());
    EXPECT_EQ(16u, provider.ConnectionCount());
    seventeenth->SetHandler(&handler, nullptr);
    for (auto& transport : transports)
        transport->Shutdown();
    seventeenth->Shutdown();
    ASSERT_TRUE(PumpUntil(poller, [&] { return provider.ConnectionCount() == 0; }));
}

TEST_F(TcpTest, UnreadBytesStayUntilRead)
{
    // The second part only once the first has arrived (the client says so), so that each has
    // a notice of its own however slowly either side runs.
    LoopbackServer server([](ServerConnection& connection) {
        connection.Write("abc");
        char go = 0;
        if (!connection.ReadExactly(&go, 1))
            return;
        connection.Write("def");
        connection.ReadToEnd();
    });
    RecordingHandler handler;
    handler.reading = false;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    ASSERT_TRUE(PumpUntil(poller, [&] { return transport->ReceivedBytes() == 3; }));
    EXPECT_EQ(1u, transport->Send(reinterpret_cast<const uint8_t*>("!"), 1));
    ASSERT_TRUE(PumpUntil(poller, [&] { return transport->ReceivedBytes() == 6; }));
    ASSERT_EQ(2u, handler.seenReady.size());
    EXPECT_EQ(3u, handler.seenReady[0]);
    EXPECT_EQ(6u, handler.seenReady[1]);

    uint8_t buffer[8] = {};
    EXPECT_THROW(transport->Read(buffer, 7), core::OutOfBounds);
    EXPECT_EQ(6u, transport->ReceivedBytes());
    transport->Read(buffer, 2);
    transport->Read(buffer + 2, 4);
    EXPECT_EQ(0, memcmp(buffer, "abcdef", 6));
    EXPECT_EQ(0u, transport->ReceivedBytes());
    transport->Shutdown();
    ASSERT_TRUE(PumpUntil(poller, [&] { return transport->IsClosed(); }));
}

TEST_F(TcpTest, PeerResetClosesTheTransport)
{
    LoopbackServer server([](ServerConnection& connection) {
        char byte;
        connection.ReadExactly(&byte, 1);
        connection.Abort();
    });
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    EXPECT_EQ(1u, transport->Send(reinterpret_cast<const uint8_t*>("!"), 1));
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }));
    EXPECT_EQ(1, handler.closes);
    EXPECT_EQ(0u, provider.ConnectionCount());
}

namespace
{
    class TakingProviderHandler final : public net::IStreamTransportProviderHandler
    {
    public:
        void OnNewTransport(core::Ptr<net::IStreamTransport>& transport) override
        {
            if (take)
                taken = std::move(transport);
            ++offered;
        }
        bool take = true;
        core::Ptr<net::IStreamTransport> taken;
        int offered = 0;
    };
}

namespace
{
    // A listener of the test's own on a loopback port, named in address; INVALID_SOCKET when it failed.
    SOCKET Listen(net::SocketAddress& address)
    {
        net::StartWinsock();
        const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        address = net::SocketAddress::FromIPv4({{127, 0, 0, 1}}, 0);
        int length = 28;
        if (bind(listener, static_cast<const sockaddr*>(address.SocketAddress()), 16) != 0 ||
            listen(listener, 4) != 0 ||
            getsockname(listener, static_cast<sockaddr*>(address.SocketAddress()), &length) != 0)
        {
            closesocket(listener);
            return INVALID_SOCKET;
        }
        return listener;
    }
}

TEST_F(TcpTest, AcceptedConnectionsBecomeTransports)
{
    // A listener of the test's own: the provider is handed what it accepts.
    net::SocketAddress any;
    const SOCKET listener = Listen(any);
    ASSERT_NE(INVALID_SOCKET, listener);

    TakingProviderHandler owner;
    provider.SetHandler(&owner);
    for (const bool take : {true, false})
    {
        SCOPED_TRACE(take);
        owner.take = take;
        const uint64_t base = provider.ConnectionCount();
        RecordingHandler clientHandler;
        core::Ptr<net::TCPTransport> client = Connect(any, &clientHandler);
        ASSERT_TRUE(client);
        net::SocketAddress from;
        int fromLength = 28;
        const SOCKET accepted = accept(listener, static_cast<sockaddr*>(from.SocketAddress()), &fromLength);
        ASSERT_NE(INVALID_SOCKET, accepted);
        net::Socket socket(accepted, 0);
        provider.OnAccepted(socket, from);
        EXPECT_FALSE(socket.IsValid());
        EXPECT_TRUE(Logged("0 New connection from " + std::string(from.ToString().Data())));
        // A transport nobody took is destroyed at once and no longer counts.
        EXPECT_EQ(base + (take ? 2 : 1), provider.ConnectionCount());
        EXPECT_EQ(take ? 1 : 0, owner.taken ? 1 : 0);
        if (take)
        {
            EXPECT_EQ(5u, owner.taken->Send(reinterpret_cast<const uint8_t*>("hello"), 5));
            owner.taken->Shutdown();
        }
        // Either way the client sees the end of the stream, and every slot comes back.
        ASSERT_TRUE(PumpUntil(poller, [&] {
            return client->IsClosed() && provider.ConnectionCount() == base && provider.FreeReceiveSlots() == provider.ReceiveSlotCount() &&
                   (!take || owner.taken->IsClosed());
        }));
        EXPECT_EQ(take ? "hello" : "", clientHandler.received);
        EXPECT_EQ(1, clientHandler.closes);
        owner.taken = nullptr;
    }
    EXPECT_EQ(2, owner.offered);

    // A provider without room drops the connection and says so.
    net::TCPProvider full(&poller, 0);
    full.Start();
    net::Socket dropped = ConnectSocket(any);
    ASSERT_TRUE(dropped.IsValid());
    net::SocketAddress from;
    int fromLength = 28;
    net::Socket socket(accept(listener, static_cast<sockaddr*>(from.SocketAddress()), &fromLength), 0);
    full.OnAccepted(socket, from);
    EXPECT_TRUE(Logged("1 Connection from " + std::string(from.ToString().Data()) +
                       " dropped due to too many connections; created = "));
    EXPECT_TRUE(Logged("  destroyed = "));
    closesocket(listener);
}

class TcpOverlappedTest : public vyr::test::NetTest
{
protected:
    TcpOverlappedTest() : NetTest(16, net::TCPProvider::Mode::Overlapped) {}
};

TEST_F(TcpOverlappedTest, AnAcceptedConnectionWithoutMemoryForItsReceivesIsDropped)
{
    net::SocketAddress any;
    const SOCKET listener = Listen(any);
    ASSERT_NE(INVALID_SOCKET, listener);

    TakingProviderHandler owner;
    provider.SetHandler(&owner);
    RecordingHandler clientHandler;
    core::Ptr<net::TCPTransport> client = Connect(any, &clientHandler);
    ASSERT_TRUE(client);
    net::SocketAddress from;
    int fromLength = 28;
    net::Socket socket(accept(listener, static_cast<sockaddr*>(from.SocketAddress()), &fromLength), 0);
    ASSERT_TRUE(socket.IsValid());
    // The client's slots are committed; the accepted socket's would be fresh ones.
    provider.FailReceiveCommitsForTesting(true);
    EXPECT_NO_THROW(provider.OnAccepted(socket, from));
    provider.FailReceiveCommitsForTesting(false);
    EXPECT_TRUE(Logged("VirtualAlloc failed when committing a receive slot: 8: "));
    EXPECT_TRUE(Logged("Connection from " + std::string(from.ToString().Data()) +
                       " dropped: out of memory for its receives"));
    EXPECT_EQ(0, owner.offered);
    // Only the client's receives stay out; the dropped socket is closed, so the client sees its end.
    EXPECT_EQ(1u, provider.ConnectionCount());
    EXPECT_EQ(provider.ReceiveSlotCount() - 2, provider.FreeReceiveSlots());
    ASSERT_TRUE(PumpUntil(poller, [&] {
        return client->IsClosed() && provider.FreeReceiveSlots() == provider.ReceiveSlotCount();
    }));
    EXPECT_EQ(1, clientHandler.closes);
    client = nullptr;
    EXPECT_EQ(0u, provider.ConnectionCount());
    closesocket(listener);
}

TEST_F(TcpOverlappedTest, FreedReceiveSlotsKeepOnlyAFewCommitted)
{
    const uint64_t kept = net::TCPProvider::KeptReceiveSlots;
    LoopbackServer server([](ServerConnection& connection) { connection.ReadToEnd(); });
    RecordingHandler handlers[4];
    core::Ptr<net::TCPTransport> transports[4];
    for (int i = 0; i < 4; ++i)
    {
        transports[i] = Connect(server.Address(), &handlers[i]);
        ASSERT_TRUE(transports[i]);
    }
    // Every open connection holds its slots' pages.
    EXPECT_EQ(8u, provider.CommittedReceiveSlots());
    for (core::Ptr<net::TCPTransport>& transport : transports)
        transport = nullptr;
    ASSERT_TRUE(PumpUntil(poller, [&] { return provider.FreeReceiveSlots() == provider.ReceiveSlotCount(); }));
    EXPECT_EQ(kept, provider.CommittedReceiveSlots());

    // A later connection takes slots still committed, and a bulk transfer on
    // it reposts them without committing more.
    const std::string data = Pattern(3 * static_cast<size_t>(provider.ReceiveSlotSize()) + 5);
    LoopbackServer writer([&data](ServerConnection& connection) { connection.Write(data); });
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(writer.Address(), &handler);
    ASSERT_TRUE(transport);
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.closes > 0; }, 30000));
    EXPECT_TRUE(handler.received == data);
    EXPECT_EQ(kept, provider.CommittedReceiveSlots());
}

TEST_F(TcpTest, ATransportDestroyedEarlyGivesItsSlotsBack)
{
    // An owner may destroy a transport before its end (tearing down, or a
    // wrapper that failed to start): its outstanding receives must not reach it.
    LoopbackServer server([](ServerConnection& connection) { connection.ReadToEnd(); });
    RecordingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    EXPECT_EQ(4u, transport->Send(reinterpret_cast<const uint8_t*>("gone"), 4));
    EXPECT_EQ(1u, provider.ConnectionCount());
    transport = nullptr;
    EXPECT_EQ(0u, provider.ConnectionCount());
    ASSERT_TRUE(PumpUntil(poller, [&] { return provider.FreeReceiveSlots() == provider.ReceiveSlotCount() && provider.FreeSendSlots() == 128; }));
    EXPECT_EQ(0, handler.receives + handler.sends + handler.closes);
    EXPECT_TRUE(server.WaitFinished(1));
}

class TcpOneConnectionTest : public vyr::test::NetTest
{
protected:
    TcpOneConnectionTest() : NetTest(1) {}
};

// Sends again from inside OnSent, as a writer streaming a body does.
class RefillingHandler final : public RecordingHandler
{
public:
    void OnSent(net::IStreamTransport* transport, void* context, uint32_t bytes) override
    {
        RecordingHandler::OnSent(transport, context, bytes);
        if (refills-- > 0)
            taken.push_back(transport->Send(reinterpret_cast<const uint8_t*>(data.data()), 1512));
    }
    std::string data = Pattern(1512);
    int refills = 3;
    std::vector<uint64_t> taken;
};

TEST_F(TcpOneConnectionTest, ASlotCompletedIsFreeForTheSendInsideOnSent)
{
    // One connection: its 8 send slots are all the provider has.
    LoopbackServer server([](ServerConnection& connection) { connection.ReadToEnd(); });
    RefillingHandler handler;
    core::Ptr<net::TCPTransport> transport = Connect(server.Address(), &handler);
    ASSERT_TRUE(transport);
    const std::string data = Pattern(20000);
    EXPECT_EQ(12096u, transport->Send(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    EXPECT_EQ(0u, provider.FreeSendSlots());
    ASSERT_TRUE(PumpUntil(poller, [&] { return handler.taken.size() == 3; }));
    EXPECT_EQ((std::vector<uint64_t>{1512, 1512, 1512}), handler.taken);
    transport->Shutdown();
    ASSERT_TRUE(PumpUntil(poller, [&] { return transport->IsClosed(); }));
    EXPECT_EQ(12096u + 3 * 1512u, handler.sent);
    EXPECT_EQ(8u, provider.FreeSendSlots());
}
}
