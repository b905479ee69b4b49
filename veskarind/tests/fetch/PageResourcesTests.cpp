// A page's resources against a real server: blocking fetches while the page
// loads, queued fetches, streams and preloads delivered by Pump after Settle,
// the local-file rule, the stash, the fetch log and the failure count.

#include "veskarind/PageResources.h"

#include "browser/Page.h"
#include "browser/ScriptRunner.h"
#include "browser/net/RequestScheduler.h"
#include "core/tests/TestSupport.h"
#include "veskarind/Fetcher.h"
#include "veskarind/VisitedLinkStore.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace page_resources_tests
{
using veskarind::Fetcher;
using veskarind::PageResources;
using vyr::test::HttpExchange;
using vyr::test::HttpRequest;
using vyr::test::HttpTestServer;

namespace
{
    using namespace core::literals;

    std::string Std(core::StringView view)
    {
        return std::string(view.Data(), view.Length());
    }

    core::StringView View(const std::string& text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    std::string Text(const core::Array<uint8_t>& bytes)
    {
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }

    // A GET with no headers: the kind of request a prefetch may answer.
    browser::ResourceRequest Plain(const char* url)
    {
        browser::ResourceRequest request;
        request.url = core::String(url);
        return request;
    }

    struct Gate
    {
        std::atomic<bool> open{false};
        std::atomic<bool> reached{false};

        void Pass()
        {
            reached = true;
            while (!open)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // A server whose "/slow" waits at a gate; "/long" answers 1 MiB and tells when it has written
    // it; every other path answers its own path as text/plain, and "/missing" with 404.
    struct PageFixture
    {
        Gate gate;
        std::atomic<bool> longWritten{false};
        HttpTestServer server{[this](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/slow")
                gate.Pass();
            if (request.target == "/long")
            {
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, std::string(size_t(1) << 20, 'x'));
                longWritten = true;
            }
            else if (request.target == "/missing")
                exchange.Respond(404, {}, "no", "Not Found");
            else
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, request.target);
        }};
        browser::RequestScheduler scheduler;
        veskarind::VisitedLinkStore visited;
        // Lines of the load job's sink; after Settle they reach the log.
        std::vector<std::string> lines;
        core::test::CaptureSink log;
        core::test::ScopedSink logScope{log};
        std::unique_ptr<PageResources> resources;

        explicit PageFixture(const std::string& document = std::string(), bool withScheduler = true,
                             browser::Page* page = nullptr)
        {
            const std::string address = document.empty() ? server.Url("/dir/page.html") : document;
            resources = std::make_unique<PageResources>(
                core::RCPtr<Fetcher>(new Fetcher()), withScheduler ? &scheduler : nullptr,
                browser::RequestKey{1, 7, core::String()}, View(address), page, &visited,
                [this](core::StringView line) { lines.push_back(Std(line)); });
        }

        bool PumpUntil(const std::function<bool()>& done)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done())
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                resources->Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        }

        bool HasLine(const std::string& prefix)
        {
            for (const std::string& line : lines)
                if (line.rfind(prefix, 0) == 0)
                    return true;
            for (const std::string& line : log.Lines())
                if (line.find("page: " + prefix) != std::string::npos)
                    return true;
            return false;
        }

        bool LastLogLineHas(const std::string& text)
        {
            const std::vector<std::string> logged = log.Lines();
            return !logged.empty() && logged.back().find(text) != std::string::npos;
        }
    };

    TEST(PageResources, BlockingLoadsWhileThePageLoads)
    {
        PageFixture page;
        core::Array<uint8_t> bytes;
        core::String type;
        ASSERT_TRUE(page.resources->LoadLocalFileTyped("a.css#x"_sv, &bytes, &type));
        EXPECT_EQ(Text(bytes), "/dir/a.css");
        EXPECT_EQ(Std(type), "text/plain");
        ASSERT_GE(page.lines.size(), 2u);
        EXPECT_EQ(page.lines[0], "Loading " + page.server.Url("/dir/a.css"));
        EXPECT_EQ(page.lines[1].rfind("Fetched GET " + page.server.Url("/dir/a.css") + ": 200, 10 bytes, ", 0), 0u)
            << page.lines[1];

        // A 404 is a failure here, but a response for FetchResource.
        EXPECT_FALSE(page.resources->LoadLocalFileTyped("/missing"_sv, &bytes, &type));
        EXPECT_TRUE(page.HasLine("Fetched GET " + page.server.Url("/missing") + ": 404, 2 bytes"));
        browser::ResourceResponse response;
        browser::ResourceRequest request;
        request.url = core::String("/missing");
        ASSERT_TRUE(page.resources->FetchResource(request, &response));
        EXPECT_EQ(response.status, 404u);

        // Before Settle, queued fetches answer before StartFetch returns.
        bool called = false;
        request.url = core::String("/now");
        page.resources->StartFetch(request, [&](bool ok, browser::ResourceResponse* given) {
            called = true;
            EXPECT_TRUE(ok);
            EXPECT_EQ(Text(given->body), "/now");
        });
        EXPECT_TRUE(called);
        EXPECT_FALSE(page.resources->IsReady());

        // Local files are refused to a page from the web; counted once each.
        EXPECT_FALSE(page.resources->LoadLocalFileTyped("file:///C:/secret.txt"_sv, &bytes, &type));
        EXPECT_EQ(page.resources->FailureCount(), 2);
        EXPECT_EQ(Std(page.resources->FirstFailure()), page.server.Url("/missing") + " (HTTP 404 Not Found)");
        EXPECT_FALSE(page.resources->FetchResource(veskarind::MakeGetRequest("file:///C:/x"_sv), &response));
        EXPECT_EQ(page.resources->FailureCount(), 3);
    }

    TEST(PageResources, StashAnswersTheFirstLoadOfTheDocument)
    {
        PageFixture page;
        core::Array<uint8_t> picture;
        picture.PushBack(0x89);
        page.resources->Stash(View(page.server.Url("/dir/page.html")), static_cast<core::Array<uint8_t>&&>(picture),
                              "image/png"_sv);
        core::Array<uint8_t> bytes;
        core::String type;
        ASSERT_TRUE(page.resources->LoadLocalFileTyped("page.html#f"_sv, &bytes, &type));
        EXPECT_EQ(bytes.Count(), 1u);
        EXPECT_EQ(Std(type), "image/png");
        EXPECT_TRUE(page.lines.empty());
        ASSERT_TRUE(page.resources->LoadLocalFileTyped("page.html"_sv, &bytes, &type));
        EXPECT_EQ(Text(bytes), "/dir/page.html");
        EXPECT_EQ(page.server.RequestCount(), 1u);
    }

    // Whichever operation asks first for the image document's address gets
    // the stashed body without a request; the next one fetches.
    TEST(PageResources, TheStashAnswersEveryKindOfFirstLoad)
    {
        using Ask = std::function<std::string(PageFixture&)>;
        const Ask fetchResource = [](PageFixture& page) {
            browser::ResourceResponse response;
            browser::ResourceRequest request = veskarind::MakeGetRequest("page.html#f"_sv);
            request.initiatorOrigin = core::String("http://elsewhere.test");
            if (!page.resources->FetchResource(request, &response))
                return std::string("failed");
            return Text(response.body) + " " + std::to_string(response.status);
        };
        const Ask queued = [](PageFixture& page) {
            page.resources->Settle();
            std::string answer = "pending";
            page.resources->StartFetch(Plain("page.html"), [&answer](bool ok, browser::ResourceResponse* response) {
                answer = ok ? Text(response->body) + " " + std::to_string(response->status) : "failed";
            });
            page.PumpUntil([&answer] { return answer != "pending"; });
            return answer;
        };
        const Ask takePreload = [](PageFixture& page) {
            core::Array<uint8_t> bytes;
            core::String type;
            if (!page.resources->TakePreload("page.html"_sv, &bytes, &type))
                return std::string("none");
            return Text(bytes) + " " + Std(type);
        };
        struct Case
        {
            const char* name;
            Ask ask;
            std::string first;
            std::string second;
        };
        const Case cases[] = {
            {"FetchResource", fetchResource, "PNG 200", "/dir/page.html 200"},
            {"StartFetch", queued, "PNG 200", "/dir/page.html 200"},
            // A preload copy leaves the stash for the first real load.
            {"TakePreload", takePreload, "PNG image/png", "PNG image/png"},
        };
        for (const Case& c : cases)
        {
            PageFixture page;
            core::Array<uint8_t> picture;
            for (char ch : std::string("PNG"))
                picture.PushBack(static_cast<uint8_t>(ch));
            page.resources->Stash(View(page.server.Url("/dir/page.html")),
                                  static_cast<core::Array<uint8_t>&&>(picture), "image/png"_sv);
            EXPECT_EQ(c.ask(page), c.first) << c.name;
            EXPECT_EQ(page.server.RequestCount(), 0u) << c.name;
            EXPECT_EQ(c.ask(page), c.second) << c.name;
        }
    }

    TEST(PageResources, QueuedFetchesArriveThroughPumpInTheOrderTheyFinished)
    {
        PageFixture page;
        page.resources->Settle();
        ASSERT_TRUE(page.resources->IsReady());
        std::vector<std::string> order;
        auto record = [&](const char* name) {
            return [&order, name](bool ok, browser::ResourceResponse* response) {
                order.push_back(std::string(name) + (ok ? " ok " : " failed ") + std::to_string(response->status));
            };
        };
        page.resources->StartFetch(veskarind::MakeGetRequest("/slow"_sv), record("slow"));
        while (!page.gate.reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        page.resources->StartFetch(veskarind::MakeGetRequest("/fast"_sv), record("fast"));
        page.resources->StartFetch(veskarind::MakeGetRequest("data:,x"_sv), record("data"));
        page.resources->StartFetch(veskarind::MakeGetRequest("file:///C:/x"_sv), record("file"));
        // Nothing is delivered outside Pump, even what finished at once.
        EXPECT_TRUE(order.empty());
        ASSERT_TRUE(page.PumpUntil([&] { return order.size() == 3; }));
        page.gate.open = true;
        ASSERT_TRUE(page.PumpUntil([&] { return order.size() == 4; }));
        EXPECT_EQ(order, (std::vector<std::string>{"data ok 200", "file failed 0", "fast ok 200", "slow ok 200"}));
        EXPECT_EQ(Std(page.resources->FirstFailure()), "file:///C:/x (a page from the web cannot load local files)");
        EXPECT_FALSE(page.resources->HasPendingWork());
    }

    // A page's resources after the load against a server of the test's own routes, with a fetch
    // on the load's connection already made. Each fetch is pumped until it answers; what a
    // callback writes outlives a fetch that did not answer in time.
    struct SettledPage
    {
        HttpTestServer server;
        browser::RequestScheduler scheduler;
        veskarind::VisitedLinkStore visited;
        core::test::CaptureSink log;
        core::test::ScopedSink logScope{log};
        core::RCPtr<Fetcher> fetcher{new Fetcher()};
        std::unique_ptr<PageResources> resources;

        explicit SettledPage(HttpTestServer::Route route) : server(static_cast<HttpTestServer::Route&&>(route))
        {
            resources = std::make_unique<PageResources>(fetcher, &scheduler, browser::RequestKey{1, 7, core::String()},
                                                        View(server.Url("/page.html")), nullptr, &visited,
                                                        [](core::StringView) {});
            browser::ResourceResponse response;
            EXPECT_TRUE(resources->FetchResource(veskarind::MakeGetRequest("/during-load"_sv), &response));
            resources->Settle();
        }

        bool PumpUntil(const std::function<bool()>& done)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done() && std::chrono::steady_clock::now() < deadline)
            {
                resources->Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return done();
        }

        static browser::ResourceRequest Make(const char* path, const char* method)
        {
            browser::ResourceRequest request = veskarind::MakeGetRequest(core::StringView(path));
            request.method = core::String(method);
            return request;
        }

        std::string Queued(const char* path, const char* method = "GET")
        {
            auto answer = std::make_shared<std::string>("pending");
            resources->StartFetch(Make(path, method), [answer](bool ok, browser::ResourceResponse* given) {
                *answer = ok ? Text(given->body) : "failed";
            });
            return PumpUntil([answer] { return *answer != "pending"; }) ? *answer : "timed out";
        }

        std::string Streamed(const char* path, const char* method = "GET")
        {
            struct State
            {
                std::string answer;
                bool ended = false;
            };
            auto state = std::make_shared<State>();
            browser::FetchStreamHandlers handlers;
            // A failed head is the stream's last call.
            handlers.headers = [state](bool ok, browser::ResourceResponse*) {
                if (!ok)
                {
                    state->answer += "failed";
                    state->ended = true;
                }
            };
            handlers.body = [state](core::Array<uint8_t> bytes) { state->answer += Text(bytes); };
            handlers.end = [state](bool ok) {
                state->answer += ok ? "" : "failed";
                state->ended = true;
            };
            resources->StartStreamedFetch(Make(path, method), static_cast<browser::FetchStreamHandlers&&>(handlers));
            return PumpUntil([state] { return state->ended; }) ? state->answer : "timed out";
        }
    };

    // A script's requests one after another (each sent when the last answered) ride the connection
    // the load opened, streamed or whole, rather than a connect each; a kept connection the server
    // closed meanwhile is replaced without the page seeing a failure.
    TEST(PageResources, RequestsInTurnAfterTheLoadReuseItsConnection)
    {
        SettledPage page([](const HttpRequest& request, HttpExchange& exchange) {
            exchange.Respond(200, {{"Content-Type", "text/plain"}}, request.target);
            if (request.target == "/closes")
                exchange.CloseAfter();
        });
        for (const char* path : {"/1", "/2", "/3"})
            EXPECT_EQ(page.Queued(path), path);
        EXPECT_EQ(page.Streamed("/4"), "/4");
        EXPECT_EQ(page.Queued("/5"), "/5");
        EXPECT_EQ(page.server.Connections(), 1);
        EXPECT_EQ(page.server.RequestCount(), 6u);

        EXPECT_EQ(page.Queued("/closes"), "/closes");
        EXPECT_EQ(page.Queued("/after-the-close"), "/after-the-close");
        EXPECT_EQ(page.server.Connections(), 2);
    }

    // The page's kept connections close when its resources go, though a fetch still running holds
    // their fetcher.
    TEST(PageResources, KeptConnectionsCloseWithTheResources)
    {
        Gate gate;
        SettledPage page([&gate](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/slow")
                gate.Pass();
            exchange.Respond(200, {}, request.target);
        });
        page.resources->StartFetch(SettledPage::Make("/slow", "GET"), [](bool, browser::ResourceResponse*) {});
        ASSERT_TRUE(page.PumpUntil([&gate] { return gate.reached.load(); }));
        EXPECT_EQ(page.Queued("/beside"), "/beside");
        ASSERT_EQ(page.server.Connections(), 2);
        EXPECT_EQ(page.fetcher->KeptConnectionCount(), 1u);

        page.resources.reset();
        EXPECT_TRUE(page.server.Loopback().WaitFinished(1, 5000)) << "the kept connection closes";
        gate.open = true;
    }

    // A POST on a kept connection that the server read and then dropped without a word may have
    // been acted on: it fails rather than going out again, and so does one whose answer came in a
    // coding that cannot be undone, streamed or whole.
    TEST(PageResources, APostTheServerMayHaveActedOnIsNotSentAgain)
    {
        std::atomic<int> posts{0};
        SettledPage page([&posts](const HttpRequest& request, HttpExchange& exchange) {
            if (request.method != "POST")
                exchange.Respond(200, {}, request.target);
            else if (++posts, request.target == "/acts-and-drops")
                exchange.Abort();
            else
                exchange.Respond(200, {{"Content-Encoding", "compress"}}, "xx");
        });
        EXPECT_EQ(page.Queued("/acts-and-drops", "POST"), "failed");
        EXPECT_EQ(posts.load(), 1);
        for (const bool streamed : {false, true})
        {
            posts = 0;
            EXPECT_EQ(page.Queued("/kept"), "/kept");
            const std::string answer = streamed ? page.Streamed("/compress", "POST") : page.Queued("/compress", "POST");
            EXPECT_NE(answer.find("failed"), std::string::npos) << answer;
            EXPECT_EQ(posts.load(), 1) << streamed;
        }
    }

    TEST(PageResources, PrefetchesPreloadsAndOutcomes)
    {
        PageFixture page;
        page.resources->Prefetch("/slow"_sv);
        page.resources->Prefetch("/other"_sv);
        while (!page.gate.reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        core::Array<uint8_t> bytes;
        core::String type;
        EXPECT_FALSE(page.resources->TakePreload("/slow"_sv, &bytes, &type));
        EXPECT_FALSE(page.resources->HasPendingWork());

        bool slowAnswer = false;
        int answers = 0;
        page.resources->Preload("/slow"_sv, [&](bool ok) {
            slowAnswer = ok;
            ++answers;
        });
        page.resources->Settle();
        page.gate.open = true;
        ASSERT_TRUE(page.PumpUntil([&] { return answers == 1; }));
        EXPECT_TRUE(slowAnswer);
        // A claimed prefetch survives Settle and can be copied again and again.
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_TRUE(page.resources->TakePreload("/slow"_sv, &bytes, &type));
            EXPECT_EQ(Text(bytes), "/slow");
        }

        // So does one that nothing claimed: the page's first fetch of the
        // address after the load takes it, without a request of its own.
        std::string other = "pending";
        page.resources->StartFetch(Plain("/other"), [&other](bool ok, browser::ResourceResponse* response) {
            other = ok ? Text(response->body) : "failed";
        });
        ASSERT_TRUE(page.PumpUntil([&other] { return other != "pending"; }));
        EXPECT_EQ(other, "/other");
        size_t otherRequests = 0;
        for (const HttpRequest& request : page.server.Requests())
            otherRequests += request.target == "/other" ? 1 : 0;
        EXPECT_EQ(otherRequests, 1u);
        // Once the page's first update has passed, what nobody claimed is dropped; the claimed stays.
        page.resources->Prefetch("/unclaimed"_sv);
        ASSERT_TRUE(page.PumpUntil([&] { return page.resources->TakePreload("/unclaimed"_sv, &bytes, &type); }));
        page.resources->DropUnclaimedPrefetches();
        EXPECT_FALSE(page.resources->TakePreload("/unclaimed"_sv, &bytes, &type));
        EXPECT_TRUE(page.resources->TakePreload("/slow"_sv, &bytes, &type));

        // An address already fetched is answered from its outcome, without a new fetch.
        bool fetched = false;
        page.resources->StartFetch(Plain("/missing"),
                                   [&](bool, browser::ResourceResponse*) { fetched = true; });
        ASSERT_TRUE(page.PumpUntil([&] { return fetched; }));
        const size_t requests = page.server.RequestCount();
        bool missingAnswer = true;
        page.resources->Preload("/missing"_sv, [&](bool ok) {
            missingAnswer = ok;
            ++answers;
        });
        EXPECT_EQ(answers, 1);
        page.resources->Pump();
        EXPECT_EQ(answers, 2);
        EXPECT_FALSE(missingAnswer);
        EXPECT_EQ(page.server.RequestCount(), requests);
    }

    TEST(PageResources, StreamsDeliverHeadBodyAndEndInOnePump)
    {
        PageFixture page;
        page.resources->Settle();
        std::vector<std::string> events;
        auto handlers = [&events](const std::string& name) {
            browser::FetchStreamHandlers h;
            h.headers = [&events, name](bool ok, browser::ResourceResponse* head) {
                events.push_back(name + " headers " + (ok ? std::to_string(head->status) : "failed"));
            };
            h.body = [&events, name](core::Array<uint8_t> bytes) { events.push_back(name + " body " + Text(bytes)); };
            h.end = [&events, name](bool ok) { events.push_back(name + " end " + (ok ? "ok" : "failed")); };
            return h;
        };
        const uint64_t id = page.resources->StartStreamedFetch(veskarind::MakeGetRequest("/stream"_sv),
                                                               handlers("a"));
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(page.resources->HasPendingWork());
        ASSERT_TRUE(page.PumpUntil([&] { return !events.empty() && events.back() == "a end ok"; }));
        EXPECT_EQ(events, (std::vector<std::string>{"a headers 200", "a body /stream", "a end ok"}));
        EXPECT_TRUE(page.HasLine("Fetched GET " + page.server.Url("/stream") + ": 200, 7 bytes, "));
        EXPECT_TRUE(page.LastLogLineHas(", streamed"));

        // A stream that fails before its head calls only the headers handler.
        events.clear();
        page.resources->StartStreamedFetch(veskarind::MakeGetRequest("http://127.0.0.1:1/"_sv), handlers("b"));
        ASSERT_TRUE(page.PumpUntil([&] { return !events.empty(); }));
        EXPECT_EQ(events, (std::vector<std::string>{"b headers failed"}));

        // A handler that cancels another stream: that stream is never heard of
        // again, and the handler's own stream goes on.
        events.clear();
        page.gate.open = false;
        const uint64_t held = page.resources->StartStreamedFetch(veskarind::MakeGetRequest("/slow"_sv), handlers("c"));
        browser::FetchStreamHandlers canceller = handlers("d");
        canceller.headers = [&, held](bool ok, browser::ResourceResponse*) {
            events.push_back(std::string("d headers ") + (ok ? "ok" : "failed"));
            page.resources->CancelFetch(held);
        };
        page.resources->StartStreamedFetch(veskarind::MakeGetRequest("/d"_sv), static_cast<browser::FetchStreamHandlers&&>(canceller));
        page.resources->CancelFetch(12345);
        ASSERT_TRUE(page.PumpUntil([&] { return !events.empty() && events.back() == "d end ok"; }));
        page.gate.open = true;
        EXPECT_EQ(events, (std::vector<std::string>{"d headers ok", "d body /d", "d end ok"}));
        EXPECT_FALSE(page.resources->HasPendingWork());
    }

    // A body handler that cancels its own stream hears nothing more of it, not even the pieces that
    // had arrived with the one it was handed (the whole body is in before the first pump here).
    TEST(PageResources, AStreamCancelledByItsBodyHandlerDeliversNoMorePieces)
    {
        PageFixture page;
        page.resources->Settle();
        uint64_t id = 0;
        int bodies = 0, bodiesAfter = 0, ends = 0;
        browser::FetchStreamHandlers h;
        h.headers = [](bool, browser::ResourceResponse*) {};
        h.body = [&](core::Array<uint8_t>) {
            if (bodies++ == 0)
                page.resources->CancelFetch(id);
            else
                ++bodiesAfter;
        };
        h.end = [&](bool) { ++ends; };
        id = page.resources->StartStreamedFetch(veskarind::MakeGetRequest("/long"_sv), static_cast<browser::FetchStreamHandlers&&>(h));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!page.longWritten && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(page.longWritten.load());
        // The server's last bytes were taken from the socket before it went on; give the fetching
        // thread the moment it needs to hand them to the stream.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(page.PumpUntil([&] { return bodies != 0; }));
        for (int i = 0; i < 20; ++i)
            page.resources->Pump();
        EXPECT_EQ(bodies, 1);
        EXPECT_EQ(bodiesAfter, 0);
        EXPECT_EQ(ends, 0);
        EXPECT_FALSE(page.resources->HasPendingWork());
    }

    // The page's document names the base, and its origin and Local Network
    // Access record go with every request the resources make for it.
    TEST(PageResources, ThePageGivesBaseOriginAndPolicy)
    {
        browser::Page page;
        PageFixture fixture(std::string(), true, &page);
        page.SetURL(View(fixture.server.Url("/dir/page.html")));
        page.LoadHTML("<head><base href='/other/'></head><p>text"_sv);

        EXPECT_EQ(Std(fixture.resources->BaseURL()), fixture.server.Url("/other/"));
        core::Array<uint8_t> bytes;
        core::String type;
        ASSERT_TRUE(fixture.resources->LoadLocalFileTyped("x.txt"_sv, &bytes, &type));
        EXPECT_EQ(Text(bytes), "/other/x.txt");
        // Kept for the life of the object, whatever the document does later.
        page.LoadHTML("<base href='/third/'>"_sv);
        EXPECT_EQ(Std(fixture.resources->BaseURL()), fixture.server.Url("/other/"));

        // Frames stand for their parent's origin; an about:blank frame resolves
        // through the top page's base, a srcdoc frame through its own.
        page.applicationLoader = fixture.resources.get();
        browser::Page& blank = page.AddChildFrame(nullptr);
        browser::Page& srcdoc = page.AddChildFrame(nullptr);
        srcdoc.SetURL("about:srcdoc"_sv);
        srcdoc.LoadHTML("<base href='/s/'><p>inner"_sv);
        ASSERT_TRUE(blank.loader->LoadLocalFileTyped("f.txt"_sv, &bytes, &type));
        EXPECT_EQ(Text(bytes), "/third/f.txt");
        ASSERT_TRUE(srcdoc.loader->LoadLocalFileTyped("g.txt"_sv, &bytes, &type));
        EXPECT_EQ(Text(bytes), "/s/g.txt");
        page.applicationLoader = nullptr;

        const browser::ResourceRequest request = fixture.resources->RequestFor(View(fixture.server.Url("/y")));
        std::string origin = fixture.server.Url("/");
        origin.pop_back();
        EXPECT_EQ(Std(request.initiatorOrigin), origin);
        EXPECT_EQ(request.localNetworkAccess.enabled, 1);
        EXPECT_EQ(request.localNetworkAccess.initiatorSpace, browser::AddressSpace::Loopback);
        EXPECT_EQ(request.method, "GET"_sv);
        ASSERT_EQ(request.headers.Count(), 1u);
    }

    // Keeps the page's console warnings; answers every event as not cancelled.
    class ConsoleRunner : public browser::ScriptRunner
    {
    public:
        bool DispatchPointerEvent(browser::Page&, browser::dom::Node*, const browser::MouseEventData&) override
        {
            return true;
        }
        bool HasEventListeners(browser::Page&, core::StringView) override { return false; }
        bool DispatchPlainEvent(browser::Page&, browser::dom::Node*, core::StringView, bool, bool) override
        {
            return true;
        }
        bool DispatchPointerEventWithResult(browser::Page&, browser::dom::Node*, const browser::MouseEventData&,
                                            float, float) override
        {
            return true;
        }
        void PointerLockChanged(browser::Page&) override {}
        bool DispatchInputEvent(browser::Page&, browser::dom::Node*, core::StringView, core::StringView,
                                core::StringView) override
        {
            return true;
        }
        void PageNeedsUpdate(browser::Page&) override {}
        void LogWarning(browser::Page&, core::StringView text) override { warnings.push_back(Std(text)); }

        std::vector<std::string> warnings;
    };

    // A page from the public web may not reach the loopback server: the
    // record that RequestFor gives makes the fetcher refuse it, and the
    // refusal reaches the page's console.
    TEST(PageResources, APublicPageIsRefusedTheLoopbackServer)
    {
        ConsoleRunner runner;
        browser::Page page;
        PageFixture fixture("https://public.example/dir/page.html", true, &page);
        page.SetURL("https://public.example/dir/page.html"_sv);
        page.LoadHTML("<p>public"_sv);
        page.scriptRunner = &runner;

        const browser::ResourceRequest request = fixture.resources->RequestFor(View(fixture.server.Url("/z")));
        EXPECT_EQ(Std(request.initiatorOrigin), "https://public.example");
        EXPECT_EQ(request.localNetworkAccess.initiatorSpace, browser::AddressSpace::Public);
        EXPECT_EQ(request.localNetworkAccess.secureContext, 1);

        core::Array<uint8_t> bytes;
        core::String type;
        EXPECT_FALSE(fixture.resources->LoadLocalFileTyped(View(fixture.server.Url("/z")), &bytes, &type));
        EXPECT_EQ(fixture.resources->FailureCount(), 1);
        EXPECT_EQ(fixture.server.RequestCount(), 0u);
        ASSERT_EQ(runner.warnings.size(), 1u);
        EXPECT_FALSE(runner.warnings[0].empty());

        // A request handed over without a record takes the page's, blocking, queued or streamed.
        const std::string address = fixture.server.Url("/bare");
        browser::ResourceResponse response;
        EXPECT_FALSE(fixture.resources->FetchResource(veskarind::MakeGetRequest(View(address)), &response));
        fixture.resources->Settle();
        std::vector<std::string> ends;
        fixture.resources->StartFetch(veskarind::MakeGetRequest(View(address + "?queued")),
                                      [&ends](bool ok, browser::ResourceResponse*) {
                                          ends.push_back(ok ? "queued ok" : "queued failed");
                                      });
        browser::FetchStreamHandlers handlers;
        handlers.headers = [&ends](bool ok, browser::ResourceResponse*) {
            ends.push_back(ok ? "streamed ok" : "streamed failed");
        };
        fixture.resources->StartStreamedFetch(veskarind::MakeGetRequest(View(address + "?streamed")), handlers);
        ASSERT_TRUE(fixture.PumpUntil([&] { return ends.size() == 2; }));
        std::sort(ends.begin(), ends.end());
        EXPECT_EQ(ends, (std::vector<std::string>{"queued failed", "streamed failed"}));
        EXPECT_EQ(fixture.server.RequestCount(), 0u);
        // The blocking and the queued refusals reach the console too.
        EXPECT_EQ(runner.warnings.size(), 3u);
    }

    TEST(PageResources, VisitedLinksResolveAgainstThePage)
    {
        PageFixture page;
        page.resources->MarkVisited("b.html"_sv);
        EXPECT_TRUE(page.visited.Contains(View(page.server.Url("/dir/b.html"))));
        EXPECT_TRUE(page.resources->IsVisited(View(page.server.Url("/dir/b.html"))));
        EXPECT_TRUE(page.resources->IsVisited("../dir/b.html"_sv));
        EXPECT_FALSE(page.resources->IsVisited("c.html"_sv));
    }

    TEST(PageResources, WithoutASchedulerEverythingRunsAtOnce)
    {
        PageFixture page(std::string(), false);
        page.resources->Settle();
        EXPECT_FALSE(page.resources->IsReady());
        bool answered = false;
        page.resources->Preload("/x"_sv, [&](bool ok) { answered = ok; });
        EXPECT_TRUE(answered);
        page.resources->Prefetch("/x"_sv);
        core::Array<uint8_t> bytes;
        core::String type;
        EXPECT_FALSE(page.resources->TakePreload("/x"_sv, &bytes, &type));
    }
}
}
