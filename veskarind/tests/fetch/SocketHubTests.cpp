// A page's sockets on their own thread against real loopback servers: opens,
// sends before the connection stands, closes by either side, refusals and
// failures, TLS, and the page's resources forwarding to the hub.

#include "veskarind/SocketHub.h"

#include "browser/net/RequestScheduler.h"
#include "veskarind/Fetcher.h"
#include "veskarind/PageResources.h"
#include "vyr/tests/support/LoopbackServer.h"
#include "vyr/tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace socket_hub_tests
{
using veskarind::SocketHub;

namespace
{
    using namespace core::literals;

    // Yields one element per char and no terminator, so the byte counts checked in the tests equal
    // the text lengths.
    core::Array<uint8_t> Bytes(const std::string& text)
    {
        core::Array<uint8_t> bytes;
        for (char c : text)
            bytes.PushBack(uint8_t(c));
        return bytes;
    }

    // Everything one socket heard, in order.
    struct Heard
    {
        // Holds only the open and close outcomes. Data is kept apart in received, so a test can
        // compare the exact list of events however many pieces the bytes arrived in.
        std::vector<std::string> events;
        std::string received;
        uint64_t sent = 0;

        // The handlers capture a raw pointer to this object, so it must stay at the same address
        // for as long as a callback can still run.
        browser::SocketHandlers Handlers()
        {
            browser::SocketHandlers handlers;
            handlers.opened = [this](bool ok) { events.push_back(ok ? "opened" : "failed"); };
            handlers.received = [this](core::Array<uint8_t> bytes) {
                received.append(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
            };
            handlers.sent = [this](uint64_t count) { sent += count; };
            handlers.closed = [this]() { events.push_back("closed"); };
            return handlers;
        }
    };

    // Drives the hub from the test's own thread until done() holds. The condition is tested before
    // the first Pump, so one that is already true returns without pumping. After 20 seconds it
    // returns false, which turns a missing callback into a failed assertion instead of a hang. The
    // predicates read Heard without a lock, which relies on the handlers running on this thread.
    bool PumpUntil(SocketHub& hub, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            hub.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Echoes what it reads until the client ends its side, then closes.
    vyr::test::LoopbackServer::Handler Echo()
    {
        return [](vyr::test::ServerConnection& connection) {
            char buffer[4096];
            int64_t n;
            // Zero or a negative result ends the loop, and only the n bytes just read are written
            // back, not the whole buffer.
            while ((n = connection.Read(buffer, sizeof buffer)) > 0)
                connection.Write(buffer, size_t(n));
        };
    }

    TEST(SocketHub, EchoesBytesSentBeforeAndAfterTheConnect)
    {
        vyr::test::LoopbackServer server(Echo());
        SocketHub hub;
        Heard heard;
        const uint64_t id = hub.Open("127.0.0.1"_sv, server.Port(), false, {}, heard.Handlers());
        EXPECT_EQ(id, 1u);
        // No Pump has run yet, so the id must be usable as soon as Open returns and the bytes must
        // wait for the connection.
        hub.Send(id, Bytes("early "));
        ASSERT_TRUE(PumpUntil(hub, [&] { return !heard.events.empty(); }));
        EXPECT_EQ(heard.events[0], "opened");
        hub.Send(id, Bytes("late"));
        // "early " is 6 bytes and "late" is 4, making 10. Waiting on the total size allows the
        // echo to come back in several pieces.
        ASSERT_TRUE(PumpUntil(hub, [&] { return heard.received.size() == 10; }));
        EXPECT_EQ(heard.received, "early late");
        // Checked without another wait, so the sent counts must have been reported by the time the
        // full echo is delivered.
        EXPECT_EQ(heard.sent, 10u);
        EXPECT_TRUE(hub.IsBusy());

        // Closing with bytes pending: they still go out, and the page hears nothing more.
        hub.Send(id, Bytes("tail"));
        hub.Close(id);
        // Close takes effect on the busy state at once, before any Pump. The event count then
        // stays at 1, so a close by the page produces no "closed" event.
        EXPECT_FALSE(hub.IsBusy());
        hub.Pump();
        EXPECT_EQ(heard.events.size(), 1u);
    }

    TEST(SocketHub, ServerClosesOnce)
    {
        vyr::test::LoopbackServer server([](vyr::test::ServerConnection& connection) {
            connection.Write("bye");
            connection.ShutdownSend();
            char buffer[16];
            // Keeps the handler running after its sending side has ended, until the client's side
            // ends too.
            while (connection.Read(buffer, sizeof buffer) > 0)
            {
            }
        });
        SocketHub hub;
        Heard heard;
        const uint64_t id = hub.Open("127.0.0.1"_sv, server.Port(), false, {}, heard.Handlers());
        // Waits for both events before looking at received, so "bye" must have been delivered no
        // later than "closed".
        ASSERT_TRUE(PumpUntil(hub, [&] { return heard.events.size() == 2; }));
        EXPECT_EQ(heard.events, (std::vector<std::string>{"opened", "closed"}));
        EXPECT_EQ(heard.received, "bye");
        EXPECT_FALSE(hub.IsBusy());
        // Sending on an id whose socket has already closed must be harmless and add no event.
        hub.Send(id, Bytes("ignored"));
        hub.Pump();
        EXPECT_EQ(heard.events.size(), 2u);
    }

    TEST(SocketHub, FailuresAndRefusalsAnswerOpenedFalse)
    {
        vyr::test::LoopbackServer server(Echo());
        SocketHub hub;
        Heard bracketedName, refused, blocked, closedEarly;
        // Even an unusable host gets an id, here 1 as the first in a new hub. The failure arrives
        // through the opened handler, not the return value.
        EXPECT_EQ(hub.Open("[not-an-address]"_sv, 80, false, {}, bracketedName.Handlers()), 1u);
        // Port 1 refuses; a socket closed right after its open hears nothing, connect or not.
        hub.Open("127.0.0.1"_sv, 1, false, {}, refused.Handlers());
        browser::LocalNetworkAccessPolicy policy;
        policy.enabled = 1;
        policy.initiatorSpace = browser::AddressSpace::Public;
        policy.secureContext = 0;
        // The server is listening on this port, so a failure here comes from the policy: a Public
        // initiator without a secure context reaching for loopback.
        hub.Open("127.0.0.1"_sv, server.Port(), false, policy, blocked.Handlers());
        const uint64_t early = hub.Open("127.0.0.1"_sv, server.Port(), false, {}, closedEarly.Handlers());
        hub.Close(early);
        ASSERT_TRUE(PumpUntil(hub, [&] {
            return !bracketedName.events.empty() && !refused.events.empty() && !blocked.events.empty();
        }));
        EXPECT_EQ(bracketedName.events, std::vector<std::string>{"failed"});
        EXPECT_EQ(refused.events, std::vector<std::string>{"failed"});
        EXPECT_EQ(blocked.events, std::vector<std::string>{"failed"});
        EXPECT_TRUE(closedEarly.events.empty());

        // Granted and secure: the connect proceeds.
        policy.secureContext = 1;
        // The enabled flag and the Public initiator keep their earlier values, so only these two
        // fields differ from the blocked attempt.
        policy.loopbackNetworkGranted = 1;
        Heard allowed;
        hub.Open("127.0.0.1"_sv, server.Port(), false, policy, allowed.Handlers());
        ASSERT_TRUE(PumpUntil(hub, [&] { return !allowed.events.empty(); }));
        EXPECT_EQ(allowed.events, std::vector<std::string>{"opened"});
    }

    TEST(SocketHub, AHubWhoseThreadEndedAnswersEverySocket)
    {
        // The switch is static and so outlives any one hub. It is on only while this hub is
        // constructed, then reset so that hubs in later tests get a working network.
        SocketHub::FailNetworkForTesting(true);
        SocketHub hub;
        SocketHub::FailNetworkForTesting(false);
        Heard first, later;
        hub.Open("127.0.0.1"_sv, 1, false, {}, first.Handlers());
        ASSERT_TRUE(PumpUntil(hub, [&] { return !first.events.empty(); }));
        EXPECT_EQ(first.events, std::vector<std::string>{"failed"});
        hub.Open("127.0.0.1"_sv, 1, false, {}, later.Handlers());
        // The first socket has already failed, so a single Pump must be enough to answer a socket
        // opened afterwards.
        hub.Pump();
        EXPECT_EQ(later.events, std::vector<std::string>{"failed"});
        EXPECT_FALSE(hub.IsBusy());
    }

    TEST(SocketHub, TlsSocketsAreTrustedByTheSystemStore)
    {
        std::string why;
        // A machine where the test root cannot be trusted skips the test and reports the reason,
        // instead of failing it.
        if (!vyr::test::TrustTestRoot(&why))
            GTEST_SKIP() << why;
        vyr::test::LoopbackServer server(Echo(), vyr::test::TlsMode::Any);
        SocketHub hub;
        Heard heard;
        const uint64_t id = hub.Open("127.0.0.1"_sv, server.Port(), true, {}, heard.Handlers());
        // Sent before the TLS connection stands. The echo can match only if the handshake
        // succeeded and the waiting bytes then went through.
        hub.Send(id, Bytes("secret"));
        ASSERT_TRUE(PumpUntil(hub, [&] { return heard.received == "secret"; }));
        EXPECT_EQ(heard.events, std::vector<std::string>{"opened"});
        hub.Close(id);
    }

    TEST(SocketHub, ThePageResourcesForwardToTheirHub)
    {
        vyr::test::LoopbackServer server(Echo());
        browser::RequestScheduler scheduler;
        // Declared before resources, whose callback refers to it, so it is destroyed after them.
        std::vector<std::string> lines;
        veskarind::PageResources resources(core::RCPtr<veskarind::Fetcher>(new veskarind::Fetcher()), &scheduler,
                                           browser::RequestKey{1, 2, core::String()}, "http://127.0.0.1/"_sv, nullptr,
                                           nullptr, [&](core::StringView line) {
                                               lines.push_back(std::string(line.Data(), line.Length()));
                                           });
        EXPECT_FALSE(resources.HasPendingWork());
        Heard heard;
        const uint64_t id = resources.OpenSocket("127.0.0.1"_sv, server.Port(), false, {}, heard.Handlers());
        // The line must be there as soon as OpenSocket returns, with no Pump in between.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Opening a socket to 127.0.0.1:" + std::to_string(server.Port()));
        EXPECT_TRUE(resources.HasPendingWork());
        resources.SocketSend(id, Bytes("ping"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // PumpUntil takes a SocketHub, so the same wait is written out against the resources. On a
        // timeout the loop just ends and the check after it fails.
        while (heard.received != "ping" && std::chrono::steady_clock::now() < deadline)
        {
            resources.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(heard.received, "ping");
        resources.SocketClose(id);
        // An open socket counts as pending work, and closing it clears that without another Pump.
        EXPECT_FALSE(resources.HasPendingWork());
    }
}
}
