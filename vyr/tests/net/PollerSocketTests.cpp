/*
 * Drives a completion-port poller by hand and checks the error and counting rules of the socket
 * wrapper. The poller tests queue packets on the port themselves, with a handler's address as
 * completion key, then call Pump and look at what that handler recorded. No real I/O is started
 * there, so the tests decide the order and status of the completions. The socket tests compare
 * process-wide counters before and after an action, and match whole log lines with the Winsock
 * code and its name.
 */
#include "vyr/net/Poller.h"
#include "vyr/net/Socket.h"
#include "vyr/tests/support/LoopbackServer.h"

#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include "core/Windows.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace poller_socket_tests
{
using namespace vyr;

namespace
{
    class CountingHandler final : public net::IPollerHandler
    {
    public:
        void OnCompletion(_OVERLAPPED* operation) override
        {
            // Recorded before the throw, so a test whose handler throws can still see that the
            // call was made.
            completed.push_back(operation);
            if (throwOnCompletion)
                throw core::InvalidArgument();
        }
        void OnFailure(_OVERLAPPED* operation) override { failed.push_back(operation); }

        std::vector<_OVERLAPPED*> completed;
        std::vector<_OVERLAPPED*> failed;
        bool throwOnCompletion = false;
    };

    // The key is cast from the interface pointer, not from the concrete handler, so the port
    // carries the address of the IPollerHandler part. A failed ASSERT leaves only this helper, not
    // the calling test, and needs the helper to return void.
    void Post(net::Poller& poller, net::IPollerHandler* key, OVERLAPPED* operation)
    {
        ASSERT_TRUE(PostQueuedCompletionStatus(poller.Port(), 0, reinterpret_cast<ULONG_PTR>(key), operation));
    }

    // Queues a completion whose operation failed with the status, as the
    // system does for a failed overlapped call.
    void PostFailure(net::Poller& poller, net::IPollerHandler* key, OVERLAPPED* operation, LONG status)
    {
        using SetIoCompletion = LONG(NTAPI*)(HANDLE, ULONG_PTR, ULONG_PTR, LONG, ULONG_PTR);
        // PostQueuedCompletionStatus has no parameter for a status, so a failed operation can't be
        // queued with it. The native call takes one, and is looked up at run time in ntdll, which
        // each Windows process has loaded.
        auto set = reinterpret_cast<SetIoCompletion>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetIoCompletion")));
        ASSERT_NE(nullptr, set);
        ASSERT_EQ(0, set(poller.Port(), reinterpret_cast<ULONG_PTR>(key), reinterpret_cast<ULONG_PTR>(operation), status,
                         0));
    }

    // The whole line must match, including the leading "1 " that the callers spell out; a
    // substring is not enough.
    bool HasLine(core::test::CaptureSink& sink, const std::string& line)
    {
        for (const std::string& each : sink.Lines())
            if (each == line)
                return true;
        return false;
    }
}

TEST(PollerTest, IdlePumpReturnsWithoutCallingAnyone)
{
    net::Poller poller;
    EXPECT_EQ(1u, poller.TimeoutMilliseconds());
    CountingHandler handler;
    poller.Pump();
    poller.Pump();
    EXPECT_TRUE(handler.completed.empty());
    EXPECT_TRUE(handler.failed.empty());
}

TEST(PollerTest, EachPumpDispatchesOneCompletion)
{
    net::Poller poller;
    CountingHandler handler;
    // These are never given to a system call that starts I/O; their addresses only tell one
    // completion from the other.
    OVERLAPPED first{}, second{};
    Post(poller, &handler, &first);
    Post(poller, &handler, &second);
    poller.Pump();
    ASSERT_EQ(1u, handler.completed.size());
    EXPECT_EQ(reinterpret_cast<_OVERLAPPED*>(&first), handler.completed[0]);
    poller.Pump();
    ASSERT_EQ(2u, handler.completed.size());
    EXPECT_EQ(reinterpret_cast<_OVERLAPPED*>(&second), handler.completed[1]);
    // The queue is empty by now, so a third call must leave the count at 2 and not repeat a
    // completion.
    poller.Pump();
    EXPECT_EQ(2u, handler.completed.size());
}

TEST(PollerTest, FailedOperationsAreHandedOnAndTheWaitGoesOn)
{
    core::test::CaptureSink log;
    core::test::ScopedSink scope(log);
    net::Poller poller;
    CountingHandler handler;
    OVERLAPPED failing{}, next{};
    // The cast is needed because the value exceeds LONG's positive range. Its top bits mark an
    // error, which makes GetQueuedCompletionStatus return FALSE while still giving back the
    // operation.
    PostFailure(poller, &handler, &failing, static_cast<LONG>(0xC0000120));  // STATUS_CANCELLED
    Post(poller, &handler, &next);
    // One pump: the failure, then (still waiting) the success.
    poller.Pump();
    ASSERT_EQ(1u, handler.failed.size());
    EXPECT_EQ(reinterpret_cast<_OVERLAPPED*>(&failing), handler.failed[0]);
    ASSERT_EQ(1u, handler.completed.size());
    EXPECT_EQ(reinterpret_cast<_OVERLAPPED*>(&next), handler.completed[0]);
    EXPECT_TRUE(HasLine(log, "1 GetQueuedCompletionStatus failed due to IO being cancelled"));
}

TEST(PollerTest, HandlerExceptionsLeavePump)
{
    net::Poller poller;
    CountingHandler handler;
    handler.throwOnCompletion = true;
    OVERLAPPED operation{};
    Post(poller, &handler, &operation);
    EXPECT_THROW(poller.Pump(), core::InvalidArgument);
    EXPECT_EQ(1u, handler.completed.size());
}

TEST(SocketTest, OpenRefusesBadFlagsBeforeAnySystemCall)
{
    const uint64_t created = net::Socket::CreatedCount();
    // One forbidden pair, then single bits that must be refused on their own. Bit 40 would vanish
    // if the flags were narrowed to 32 bits before the check.
    for (const uint64_t flags : {net::Socket::NonBlocking | net::Socket::RegisteredIO, uint64_t{32}, uint64_t{64},
                                 uint64_t{1} << 40})
    {
        SCOPED_TRACE(flags);
        EXPECT_THROW(net::Socket::Open(2, flags), core::InvalidArgument);
    }
    EXPECT_EQ(created, net::Socket::CreatedCount());
}

TEST(SocketTest, OpenAndCloseAreCounted)
{
    const uint64_t created = net::Socket::CreatedCount();
    const uint64_t closed = net::Socket::ClosedCount();
    {
        // On Windows 2 is AF_INET and 23 is AF_INET6.
        net::Socket v4 = net::Socket::Open(2, net::Socket::Overlapped | net::Socket::ReuseAddress | net::Socket::Broadcast);
        net::Socket v6 = net::Socket::Open(23, net::Socket::NonBlocking);
        EXPECT_TRUE(v4.IsValid());
        EXPECT_TRUE(v6.IsValid());
        EXPECT_EQ(net::Socket::Overlapped | net::Socket::ReuseAddress | net::Socket::Broadcast, v4.Flags());
        EXPECT_EQ(created + 2, net::Socket::CreatedCount());
        v4.Close();
        // A second Close must do nothing: the closed count below rises by one, not two.
        v4.Close();
        EXPECT_FALSE(v4.IsValid());
        EXPECT_EQ(closed + 1, net::Socket::ClosedCount());
        net::Socket moved = std::move(v6);
        EXPECT_FALSE(v6.IsValid());
        EXPECT_TRUE(moved.IsValid());
    }
    // One from v4's explicit Close and one from moved's destructor; the emptied v4 and v6 add
    // nothing when they are destroyed.
    EXPECT_EQ(closed + 2, net::Socket::ClosedCount());
}

TEST(SocketTest, FailuresAreLoggedWithCodeAndName)
{
    core::test::CaptureSink log;
    core::test::ScopedSink scope(log);

    EXPECT_THROW(net::Socket::Open(99, 0), core::Exception);
    EXPECT_TRUE(HasLine(log, "1 WSASocket failed: 10047: WSAEAFNOSUPPORT"));

    net::Socket socket = net::Socket::Open(2, 0);
    EXPECT_THROW(socket.PeerAddress(), core::Exception);
    EXPECT_TRUE(HasLine(log, "1 getpeername failed: 10057: WSAENOTCONN"));

    // Another family is refused without a system call or a log line.
    const size_t lines = log.Lines().size();
    // This refusal must also leave the socket unbound, since the next Bind has to fail for the
    // port in use and not because the socket already has an address.
    EXPECT_THROW(socket.Bind(net::SocketAddress()), core::Exception);
    EXPECT_EQ(lines, log.Lines().size());

    // A port another socket holds.
    vyr::test::LoopbackServer server([](vyr::test::ServerConnection&) {});
    EXPECT_THROW(socket.Bind(server.Address()), core::Exception);
    EXPECT_TRUE(HasLine(log, "1 bind to address " + server.HostAndPort() + " failed: 10048: WSAEADDRINUSE"));
}

TEST(SocketTest, ShutdownBothOfAnUnconnectedSocketFails)
{
    core::test::CaptureSink log;
    core::test::ScopedSink scope(log);
    net::Socket socket = net::Socket::Open(2, 0);
    EXPECT_THROW(socket.ShutdownBoth(), core::Exception);
    EXPECT_TRUE(HasLine(log, "1 shutdown failed: 10057: WSAENOTCONN"));
}
}
