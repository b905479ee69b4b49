// fetch() bodies streamed from the page's own resources to script: pieces reach a reader while
// the server is still sending, a reader that lags holds the download back, an abort or a dropped
// connection mid-body fails the next read, and the whole-body readers work over the stream and
// stop at the engine's limit with a TypeError. And
// the blocking fetch of a synchronous XMLHttpRequest, which gives up at the request's timeout.

#include "veskarind/PageResources.h"

#include "browser/Page.h"
#include "browser/net/RequestScheduler.h"
#include "browser/tests/scheduler/Compression.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Platform.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"
#include "veskarind/Fetcher.h"
#include "veskarind/StreamedFetch.h"
#include "veskarind/VisitedLinkStore.h"
#include "vyr/net/TCP.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace script_streaming_tests
{
namespace
{
    using vyr::test::HttpExchange;
    using vyr::test::HttpRequest;
    using vyr::test::HttpTestServer;

    constexpr uint64_t Piece = 64 * 1024;

    // The most the program can have taken from its sockets for a reader that took nothing, by
    // design rather than by timing: what the body stream holds unread before it stops
    // acknowledging (4 MiB, and the piece that took it there), the fetch's window of bytes handed
    // on unacknowledged, the receive it was handing on when it stopped and the connection's other
    // posted receives, and the heads and scripts of the test. The system's own buffers are not
    // the program's and are not counted.
    constexpr uint64_t MostTakenAhead = (uint64_t(4) << 20) + veskarind::StreamedFetch::BodyPieceSize +
                                        veskarind::StreamedFetch::AcknowledgeWindow +
                                        (1 + vyr::net::TCPProvider::OverlappedReceivesPerConnection) *
                                            vyr::net::TCPProvider::OverlappedReceiveSize +
                                        64 * 1024;

    // The bytes the process's connections have taken from their sockets since the mark.
    class TakenFromSockets
    {
    public:
        TakenFromSockets() : m_mark(vyr::net::TCPProvider::BytesReceivedInProcess()) {}
        uint64_t Count() const { return vyr::net::TCPProvider::BytesReceivedInProcess() - m_mark; }

    private:
        uint64_t m_mark;
    };

    // With extra header lines, each ending in CR LF.
    std::string Head(uint64_t length, const std::string& extra = std::string())
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(length) + "\r\n" +
               extra + "\r\n";
    }

    // Piece number i of a body: its bytes tell where they are, so a lost or repeated piece shows.
    std::string PieceText(uint64_t i)
    {
        return std::string(Piece, static_cast<char>('a' + i % 26));
    }

    class ScriptStreamingTest : public ::testing::Test
    {
    protected:
        // "/gated": the first piece, then the rest only once the test opens the gate (or after 10 s).
        // "/big": bodyPieces pieces, telling when a write failed. "/dropped": a piece of a longer body,
        // then a reset. "/stalled": a piece, then nothing until the client goes.
        HttpTestServer server{[this](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/gated")
            {
                exchange.Write(Head(4 * Piece) + PieceText(0));
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!gate && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                gateWasOpen = gate.load();
                for (uint64_t i = 1; i < 4; ++i)
                    exchange.Write(PieceText(i));
            }
            else if (request.target == "/big")
                WriteBig(exchange, std::string());
            else if (request.target == "/dropped")
            {
                exchange.Write(Head(10 * Piece) + PieceText(0));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                exchange.Abort();
            }
            else if (request.target == "/stalled")
            {
                exchange.Write(Head(10 * Piece) + PieceText(0));
                exchange.StallUntilClientCloses(3000);
            }
            else if (request.target == "/bomb")
            {
                // 64 KiB that inflate to 64 MiB.
                static const compression::Bytes bomb = compression::Gzip(compression::Bytes(64 << 20, 'a'));
                exchange.Respond(200, {{"Content-Type", "application/octet-stream"}, {"Content-Encoding", "gzip"}},
                                 bomb);
            }
            else if (request.target == "/silent")
                exchange.StallUntilClientCloses(3000);
            else if (request.target == "/sync-worker.js")
                exchange.Respond(200, {{"Content-Type", "text/javascript"}},
                                 "var x = new XMLHttpRequest(), events = [];"
                                 "x.open('GET', '/silent', false); x.timeout = 200;"
                                 "x.ontimeout = function () { events.push('timeout'); };"
                                 "x.onloadend = function () { events.push('loadend'); };"
                                 "var start = Date.now(), outcome;"
                                 "try { x.send(); outcome = 'sent'; } catch (e) { outcome = e.name; }"
                                 "postMessage([outcome, Date.now() - start, x.readyState, events.join()].join(' '));");
            else if (request.target == "/lag-worker.js")
                exchange.Respond(200, {{"Content-Type", "text/javascript"}},
                                 "fetch('/big').then(function (r) { setTimeout(function () { postMessage('reading');"
                                 "  setTimeout(function () { var reader = r.body.getReader(), total = 0;"
                                 "  (function next() { reader.read().then(function (c) {"
                                 "    if (c.done) { postMessage(String(total)); return; } total += c.value.length; next(); }); })();"
                                 "}, 1000); }, 1500); });");
            else if (request.target == "/busy-worker.js")
                exchange.Respond(200, {{"Content-Type", "text/javascript"}},
                                 "fetch('/big').then(function (r) { var until = Date.now() + 1500;"
                                 "  while (Date.now() < until) {} postMessage('reading');"
                                 "  setTimeout(function () { var reader = r.body.getReader(), total = 0;"
                                 "  (function next() { reader.read().then(function (c) {"
                                 "    if (c.done) { postMessage(String(total)); return; } total += c.value.length; next(); }); })();"
                                 "}, 1000); });");
            else if (request.target == "/worker.js")
                exchange.Respond(200, {{"Content-Type", "text/javascript"}},
                                 "fetch('/gated').then(function (r) { var reader = r.body.getReader(), size = 0;"
                                 "(function next() { reader.read().then(function (c) {"
                                 "  if (c.done) { postMessage(size + ' ' + (r.body instanceof ReadableStream)); return; }"
                                 "  size += c.value.length; next(); }); })(); });");
            else
                exchange.Respond(404, {}, "missing", "Not Found");
        }};
        // bodyPieces pieces, telling when a write failed.
        void WriteBig(HttpExchange& exchange, const std::string& extraHead)
        {
            exchange.Write(Head(bodyPieces * Piece, extraHead));
            for (uint64_t i = 0; i < bodyPieces; ++i)
            {
                if (!exchange.Write(PieceText(i)))
                {
                    bigRefused = true;
                    break;
                }
            }
        }

        std::atomic<bool> gate{false};
        std::atomic<bool> gateWasOpen{false};
        // Set when the client refused the rest of "/big" (a write failed).
        std::atomic<bool> bigRefused{false};
        uint64_t bodyPieces = 1024;

        explicit ScriptStreamingTest(uint32_t poolThreads = 0) : m_poolThreads(poolThreads) {}

        uint32_t m_poolThreads;
        browser::RequestScheduler scheduler;
        veskarind::VisitedLinkStore visited;
        // With a pool, workers run on it through the owner's loader; without, in the page's engine.
        std::unique_ptr<javascript::AgentScheduler> pool;
        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        core::RCPtr<veskarind::Fetcher> fetcher{new veskarind::Fetcher()};
        std::unique_ptr<veskarind::PageResources> resources;
        browser::scripting::ScriptEngine::Window* window = nullptr;

        void SetUp() override
        {
            const std::string address = server.Url("/page.html");
            const core::StringView addressView(address.data(), address.data() + address.size());
            page = core::MakePtr<browser::Page>();
            resources = std::make_unique<veskarind::PageResources>(
                fetcher, &scheduler,
                browser::RequestKey{1, 7, core::String()}, addressView, page.Get(), &visited,
                [](core::StringView) {});
            if (m_poolThreads != 0)
                pool = std::make_unique<javascript::AgentScheduler>(m_poolThreads, uint64_t(4) << 20);
            engine.turnBudgetOn = false;
            engine.resourceLoader = resources.get();
            engine.agentScheduler = pool.get();
            page->SetScriptRunner(&engine);
            page->applicationLoader = resources.get();
            page->SetURL(addressView);
            page->LoadHTML("<p>page</p>");
            resources->Settle();
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }

        void TearDown() override
        {
            gate = true;
            page.Reset();
            resources.reset();
        }

        javascript::Value Run(const std::string& source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source.data(), source.data() + source.size()),
                                    core::StringView("test"));
            if (completion.threw)
                ADD_FAILURE() << source << " threw " << Text(completion.value);
            return completion.value;
        }

        std::string Text(const javascript::Value& value)
        {
            const core::String text = javascript::DescribeValue(engine.GetRuntime(), value);
            return std::string(text.Data(), text.Length());
        }

        std::string Global(const char* name)
        {
            const javascript::Value value = Run(std::string("typeof ") + name + " === 'undefined' ? '' : String(" + name + ")");
            if (!value.IsString())
                return std::string();
            const core::String text = value.AsString()->ToUtf8();
            return std::string(text.Data(), text.Length());
        }

        // Turns the event loop and the loader until the condition holds or 20 s pass.
        bool RunUntil(const std::function<bool()>& done)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done())
            {
                if (std::chrono::steady_clock::now() > until)
                    return false;
                engine.RunDueTasks();
                if (!resources->Pump())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        }

        bool RunUntilSet(const char* name)
        {
            return RunUntil([&] { return !Global(name).empty(); });
        }

        void StartWorker(const char* path)
        {
            Run("var heard = []; var worker = new EventTarget();"
                "worker.addEventListener('message', function (e) { heard.push(e.data); });");
            const std::string url = server.Url(path);
            engine.StartWorker(window, Run("worker"), core::StringView(url.data(), url.data() + url.size()), "", false);
        }

        bool RunUntilHeard(int count)
        {
            return RunUntil([&] { return Run("heard.length").AsNumber() >= count; });
        }

        void CheckWorkerReadsItsBodyAsAStream()
        {
            gate = true;
            StartWorker("/worker.js");
            ASSERT_TRUE(RunUntilHeard(1));
            EXPECT_EQ(Global("heard[0]"), std::to_string(4 * Piece) + " true");
        }

        // The server never answers: the worker's thread is back after the 200 ms timeout with a
        // TimeoutError thrown and the request done; a synchronous request fires no timeout events.
        void CheckSynchronousRequestGivesUpAtItsTimeout()
        {
            StartWorker("/sync-worker.js");
            ASSERT_TRUE(RunUntilHeard(1));
            const std::string heard = Global("heard[0]");
            const size_t a = heard.find(' '), b = heard.find(' ', a + 1), c = heard.find(' ', b + 1);
            ASSERT_NE(c, std::string::npos) << heard;
            EXPECT_EQ(heard.substr(0, a), "TimeoutError");
            const int elapsed = std::stoi(heard.substr(a + 1, b - a - 1));
            EXPECT_GE(elapsed, 190);
            EXPECT_LT(elapsed, 2500) << "the request should give up at its timeout, not when the server goes";
            EXPECT_EQ(heard.substr(b + 1, c - b - 1), "4");
            EXPECT_EQ(heard.substr(c + 1), "");
        }

        // Turns the loop for a while without a condition.
        void RunFor(int milliseconds)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            while (std::chrono::steady_clock::now() < until)
            {
                engine.RunDueTasks();
                if (!resources->Pump())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };

    TEST_F(ScriptStreamingTest, TheFirstPieceReachesTheReaderBeforeTheLastIsSent)
    {
        Run("var reader; fetch('/gated').then(function (r) { reader = r.body.getReader();"
            "  return reader.read(); }).then(function (c) { firstLength = c.value.length;"
            "  first = (c.value.length > 0 && c.value.length <= 65536) + ' ' + String.fromCharCode(c.value[0]); },"
            "  function (e) { first = 'failed ' + e; });");
        ASSERT_TRUE(RunUntilSet("first"));
        // The first piece may come in parts, but never with any of the rest.
        EXPECT_EQ(Global("first"), "true a");
        EXPECT_FALSE(gate.load()) << "the server sent the rest before the reader saw the first piece";
        gate = true;
        Run("var total = firstLength; (function next() { reader.read().then(function (c) {"
            "  if (c.done) { rest = String(total); return; } total += c.value.length; next(); }); })();");
        ASSERT_TRUE(RunUntilSet("rest"));
        EXPECT_EQ(Global("rest"), std::to_string(4 * Piece));
        EXPECT_TRUE(gateWasOpen.load());
    }

    TEST_F(ScriptStreamingTest, TheWholeBodyReadersWorkOverTheStream)
    {
        gate = true;
        Run("fetch('/gated').then(function (r) { return r.text(); }).then(function (t) {"
            "  var letters = t[0] + t[65536] + t[131072] + t[196608]; whole = t.length + ' ' + letters; });"
            "fetch('/gated').then(function (r) { return r.arrayBuffer(); }).then(function (b) {"
            "  buffer = b.byteLength + ' ' + new Uint8Array(b)[b.byteLength - 1]; });");
        ASSERT_TRUE(RunUntil([&] { return !Global("whole").empty() && !Global("buffer").empty(); }));
        EXPECT_EQ(Global("whole"), std::to_string(4 * Piece) + " abcd");
        EXPECT_EQ(Global("buffer"), std::to_string(4 * Piece) + " " + std::to_string(int('d')));
    }

    // Past the engine's limit every whole read of a body fails with a TypeError that names the
    // limit, and the download stops: a long body, and a small one that inflates without end. A
    // reader that takes the same body piece by piece has no such limit.
    TEST_F(ScriptStreamingTest, AWholeBodyReadPastTheLimitFailsWithATypeError)
    {
        engine.wholeBodyLimit = uint64_t(1) << 20;
        for (const char* path : {"/big", "/bomb"})
            for (const char* reader : {"arrayBuffer", "text", "blob", "json", "formData", "bytes"})
            {
                SCOPED_TRACE(std::string(path) + " " + reader);
                bigRefused = false;
                Run(std::string("delete outcome; fetch('") + path + "').then(function (r) { return r." + reader +
                    "(); }).then(function (v) { outcome = 'read'; },"
                    " function (e) { outcome = e.name + ': ' + e.message; });");
                ASSERT_TRUE(RunUntilSet("outcome"));
                EXPECT_EQ(Global("outcome"), "TypeError: The body is larger than 1 MiB, the most a body read whole may hold.");
                if (std::string(path) == "/big")
                {
                    EXPECT_TRUE(RunUntil([&] { return bigRefused.load(); })) << "the download goes on";
                }
            }
        // XMLHttpRequest reads its body whole through the page's fetcher, whose limit ends it as a
        // network error.
        fetcher->SetWholeBodyLimit(uint64_t(1) << 20);
        for (const char* path : {"/big", "/bomb"})
        {
            SCOPED_TRACE(std::string("XMLHttpRequest ") + path);
            Run(std::string("delete outcome; var x = new XMLHttpRequest(); x.open('GET', '") + path +
                "'); x.responseType = 'arraybuffer'; x.onload = function () { outcome = 'read ' + x.status; };"
                " x.onerror = function (e) { outcome = e.type + ' ' + x.status + ' ' + x.response; }; x.send();");
            ASSERT_TRUE(RunUntilSet("outcome"));
            EXPECT_EQ(Global("outcome"), "error 0 null");
        }
        bodyPieces = 64;
        Run("fetch('/big').then(function (r) { var reader = r.body.getReader(), total = 0;"
            "  (function next() { reader.read().then(function (c) {"
            "    if (c.done) { streamed = String(total); return; } total += c.value.length; next(); }); })(); });");
        ASSERT_TRUE(RunUntilSet("streamed"));
        EXPECT_EQ(Global("streamed"), std::to_string(64 * Piece));
    }

    // A body of 64 MiB that nobody reads: the program stops taking it from the socket at the
    // stream's 4 MiB and the bytes in flight below it (MostTakenAhead), and goes on to the end,
    // whole and in order, once a reader takes the pieces.
    TEST_F(ScriptStreamingTest, AReaderThatLagsHoldsTheDownloadBack)
    {
        const TakenFromSockets taken;
        Run("var response; fetch('/big').then(function (r) { response = r; headers = 'in'; });");
        ASSERT_TRUE(RunUntilSet("headers"));
        // A page too busy to take the pieces at all holds the download back as well.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const uint64_t heldWhileBusy = taken.Count();
        RecordProperty("takenWhileBusy", std::to_string(heldWhileBusy));
        EXPECT_LE(heldWhileBusy, MostTakenAhead) << "the program took " << heldWhileBusy << " bytes for a busy page";
        RunFor(1500);
        const uint64_t held = taken.Count();
        RecordProperty("takenWhileUnread", std::to_string(held));
        EXPECT_LE(held, MostTakenAhead) << "the program took " << held << " bytes for a reader that read none";
        EXPECT_GE(held, uint64_t(4) << 20);
        Run("var reader = response.body.getReader(), total = 0, wrong = 0;"
            "(function next() { reader.read().then(function (c) {"
            "  if (c.done) { read = total + ' ' + wrong; return; }"
            "  for (var i = 0; i < c.value.length; i += 4096) {"
            "    if (c.value[i] !== 97 + Math.floor((total + i) / 65536) % 26) wrong++; }"
            "  total += c.value.length; next(); }); })();");
        ASSERT_TRUE(RunUntilSet("read"));
        EXPECT_EQ(Global("read"), std::to_string(bodyPieces * Piece) + " 0");
    }

    // A frame's turns take a streamed body as its pieces come, not once a frame: the fetch reads on
    // only while its window of unacknowledged pieces is open, so one delivery a frame held every
    // download to about a window a frame. 16 MiB arrive within a few frames of a second each
    // (taking one delivery a frame, they needed at least 13, however fast the machine).
    TEST_F(ScriptStreamingTest, AFramesTurnsTakeABodyAsItsPiecesCome)
    {
        bodyPieces = 256;
        Run("fetch('/big').then(function (r) { var reader = r.body.getReader(), total = 0;"
            "  (function next() { reader.read().then(function (c) {"
            "    if (c.done) { whole = String(total); return; } total += c.value.length; next(); }); })(); });");
        int frames = 0;
        while (Global("whole").empty() && frames < 100)
        {
            engine.RunFrameTurnsUntil(core::Clock::Now() + core::Clock::Frequency);
            ++frames;
        }
        EXPECT_EQ(Global("whole"), std::to_string(bodyPieces * Piece));
        EXPECT_LE(frames, 4);
    }

    // A reader that cancels after a few MiB of a 64 MiB body reads nothing after: the next read is
    // done without a value, and the download stops (the client refuses the rest, long before the
    // end).
    TEST_F(ScriptStreamingTest, AReaderCancelledMidwayReadsNothingAfter)
    {
        const TakenFromSockets taken;
        Run("var reader, total = 0, wrong = 0; fetch('/big').then(function (r) { reader = r.body.getReader();"
            "  (function next() { reader.read().then(function (c) {"
            "    if (c.value[0] !== 97 + Math.floor(total / 65536) % 26) wrong++;"
            "    total += c.value.length;"
            "    if (total < 3 * 1048576) { next(); return; }"
            "    reader.cancel().then(function () { return reader.read(); }).then(function (after) {"
            "      cancelled = after.done + ' ' + (after.value === undefined) + ' ' + wrong; }); }); })(); });");
        ASSERT_TRUE(RunUntilSet("cancelled"));
        EXPECT_EQ(Global("cancelled"), "true true 0");
        ASSERT_TRUE(RunUntil([&] { return bigRefused.load(); })) << "the client took the whole body after the cancel";
        const uint64_t held = taken.Count();
        EXPECT_LT(held, bodyPieces * Piece / 2) << "the program took " << held << " bytes before it refused more";
    }

    TEST_F(ScriptStreamingTest, AnAbortOrADroppedConnectionFailsTheNextRead)
    {
        struct Case
        {
            const char* name;
            const char* target;
            bool abort;
            const char* expected;
        };
        const Case cases[] = {
            {"abort", "/stalled", true, "AbortError"},
            {"drop", "/dropped", false, "TypeError network error"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Run("var outcome = undefined, firstRead = undefined, controller = new AbortController(), reader;"
                "fetch('" + std::string(c.target) + "', {signal: controller.signal}).then(function (r) {"
                "  reader = r.body.getReader(); return reader.read(); }).then(function (c) {"
                "  firstRead = String(c.value.length > 0); });");
            ASSERT_TRUE(RunUntilSet("firstRead"));
            EXPECT_EQ(Global("firstRead"), "true");
            Run(std::string(c.abort ? "controller.abort();" : "") +
                "(function next() { reader.read().then(function (c) { if (c.done) outcome = 'ended'; else next(); },"
                "  function (e) { outcome = e.name === 'TypeError' ? e.name + ' ' + e.message : e.name; }); })();");
            ASSERT_TRUE(RunUntilSet("outcome"));
            EXPECT_EQ(Global("outcome"), c.expected);
        }
        // The whole-body readers see the broken body too.
        Run("fetch('/dropped').then(function (r) { return r.text(); }).then(function () { whole = 'read'; },"
            "  function (e) { whole = e.name + ' ' + e.message; });");
        ASSERT_TRUE(RunUntilSet("whole"));
        EXPECT_EQ(Global("whole"), "TypeError network error");
    }

    // Six bodies of each of two origins that nobody reads hold the six connections of those
    // origins and no others: with twelve held, as many as a tab may run, a fetch of another port of
    // the same host, and one of another host, are answered at once, while a seventh of a held
    // origin waits for a connection of its own.
    TEST_F(ScriptStreamingTest, UnreadBodiesHoldOnlyTheConnectionsOfTheirOrigin)
    {
        const HttpTestServer::Route other = [](const HttpRequest&, HttpExchange& exchange) {
            exchange.Respond(200, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}}, "other");
        };
        HttpTestServer otherPort(other);
        vyr::test::LoopbackServerOptions otherHostOptions;
        otherHostOptions.ipv4Host = 2;
        HttpTestServer otherHost(other, otherHostOptions);
        HttpTestServer secondHeld([this](const HttpRequest&, HttpExchange& exchange) {
            WriteBig(exchange, "Access-Control-Allow-Origin: *\r\n");
        });
        ASSERT_EQ(browser::RequestScheduler::DefaultOriginLimit, 6u);
        ASSERT_EQ(browser::RequestScheduler::DefaultTabLimit, 12u);
        Run("var held = []; for (var i = 0; i < 6; i++) {"
            "  fetch('/big').then(function (r) { held.push(r); });"
            "  fetch('" + secondHeld.Url("/big") + "').then(function (r) { held.push(r); }); }");
        ASSERT_TRUE(RunUntil([&] { return Run("held.length").AsNumber() == 12; }));
        // Every one of them has stopped reading, its window full.
        ASSERT_TRUE(RunUntil([&] { return scheduler.GetCounts().held == 12; }));
        gate = true;
        Run("fetch('/gated').then(function (r) { seventh = 'answered'; });");
        const auto start = std::chrono::steady_clock::now();
        Run("fetch('" + otherPort.Url("/") + "').then(function (r) { return r.text(); }).then("
            "  function (t) { port = t; }, function (e) { port = 'failed ' + e; });"
            "fetch('" + otherHost.Url("/") + "').then(function (r) { return r.text(); }).then("
            "  function (t) { host = t; }, function (e) { host = 'failed ' + e; });");
        ASSERT_TRUE(RunUntil([&] { return !Global("port").empty() && !Global("host").empty(); }));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(Global("port"), "other");
        EXPECT_EQ(Global("host"), "other");
        EXPECT_LT(waited, std::chrono::seconds(3)) << "the requests waited behind the unread bodies of other origins";
        RunFor(300);
        EXPECT_EQ(Global("seventh"), "") << "a seventh request of the held origin ran beside its six";
        EXPECT_EQ(bigRefused.load(), false);
        // The held bodies end with the page, before the server of the second origin, whose
        // connections' threads would otherwise wait in their writes.
        page.Reset();
        resources.reset();
    }

    TEST_F(ScriptStreamingTest, AWorkerReadsItsBodyAsAStream)
    {
        CheckWorkerReadsItsBodyAsAStream();
    }

    TEST_F(ScriptStreamingTest, ASynchronousRequestGivesUpAtItsTimeout)
    {
        CheckSynchronousRequestGivesUpAtItsTimeout();
    }

    // Workers on a pool of their own threads, whose fetches go through the owner's loader.
    class ScriptStreamingPoolTest : public ScriptStreamingTest
    {
    protected:
        ScriptStreamingPoolTest() : ScriptStreamingTest(2) {}
    };

    TEST_F(ScriptStreamingPoolTest, AWorkerReadsItsBodyAsAStream)
    {
        CheckWorkerReadsItsBodyAsAStream();
    }

    TEST_F(ScriptStreamingPoolTest, ASynchronousRequestGivesUpAtItsTimeout)
    {
        CheckSynchronousRequestGivesUpAtItsTimeout();
    }

    // The worker's stream holds the owner's loader back: the worker waits 1.5 s before it says it
    // will read its 64 MiB (and reads a second later, so that its reading does not open the
    // window before the count is taken), and the program has taken no more than MostTakenAhead
    // from the socket by then, however the threads between the worker and the network were
    // scheduled.
    TEST_F(ScriptStreamingPoolTest, AWorkerThatLagsHoldsTheDownloadBack)
    {
        // The worker waits on a timer, turning its loop, or runs a script all the while, taking
        // none of the pieces posted to it.
        for (const char* path : {"/lag-worker.js", "/busy-worker.js"})
        {
            SCOPED_TRACE(path);
            const TakenFromSockets taken;
            StartWorker(path);
            ASSERT_TRUE(RunUntilHeard(1));
            const uint64_t held = taken.Count();
            RecordProperty(path[1] == 'l' ? "takenForALaggingWorker" : "takenForABusyWorker", std::to_string(held));
            EXPECT_EQ(Global("heard[0]"), "reading");
            EXPECT_LE(held, MostTakenAhead) << "the program took " << held << " bytes for a worker that read none";
            ASSERT_TRUE(RunUntilHeard(2));
            EXPECT_EQ(Global("heard[1]"), std::to_string(bodyPieces * Piece));
        }
    }
}
}
