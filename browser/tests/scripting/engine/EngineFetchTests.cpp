// The engine's fetches for script: data: URLs answered from the URL, the local-file rule, answers
// at once or by a later task, timing entries before the callback, streamed fetches and their
// cancelling, the page's own timing entries, and completions that arrive after a reset.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/net/ResourceLoader.h"
#include "browser/net/ResourceTiming.h"
#include "browser/scripting/scheduling/PerformanceBindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine_fetch_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Built from pointer and count, so the bytes need no terminating zero and a zero byte inside a
    // body would not cut the text short.
    std::string BodyText(const core::Array<uint8_t>& bytes)
    {
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }

    // Stands in for the network. It notes the URL of each fetch and keeps the callbacks it was
    // handed, so that a test decides when, in which order and whether at all an answer arrives, by
    // calling them itself.
    class FakeLoader final : public browser::ResourceLoader
    {
    public:
        bool LoadLocalFile(core::StringView, core::Array<uint8_t>*) override { return false; }
        bool LoadLocalFileTyped(core::StringView, core::Array<uint8_t>*, core::String*) override { return false; }
        // The response is filled in whatever the outcome. "missing" returns true with status 404,
        // "unreachable" returns false with status 200, and both carry the bytes "body". A caller
        // therefore has to look at the return value and at the status, and must not pass on a body
        // merely because there is one.
        bool FetchResource(const browser::ResourceRequest& request, browser::ResourceResponse* response) override
        {
            requested.push_back(std::string(request.url.Data(), request.url.Length()));
            *response = Answer(request.url.View());
            response->status = request.url.View() == core::StringView("https://a.test/missing") ? 404 : 200;
            return request.url.View() != core::StringView("https://a.test/unreachable");
        }
        bool IsReady() override { return true; }
        bool Pump() override { return false; }
        bool HasPendingWork() override { return false; }

        void StartFetch(const browser::ResourceRequest& request,
                        core::Function<void(bool ok, browser::ResourceResponse* response)> done) override
        {
            requested.push_back(std::string(request.url.Data(), request.url.Length()));
            // Here the callback runs inside StartFetch, before it returns, and its response is a
            // local that lives only for that call.
            if (answerAtOnce)
            {
                browser::ResourceResponse response = Answer(request.url.View());
                done(true, &response);
                return;
            }
            // Moved into the list and never taken out again, so an index stays the fetch's place
            // among the held ones: after a second held fetch, the first is still waiting[0].
            waiting.push_back(static_cast<core::Function<void(bool, browser::ResourceResponse*)>&&>(done));
        }

        uint64_t StartStreamedFetch(const browser::ResourceRequest& request, browser::FetchStreamHandlers handlers) override
        {
            requested.push_back(std::string(request.url.Data(), request.url.Length()));
            streams.push_back(static_cast<browser::FetchStreamHandlers&&>(handlers));
            // The count is taken after the push, so the first stream gets 1 + 100 = 101 and the
            // second 102. The offset keeps an id from being mistaken for an index into streams.
            return streams.size() + 100;
        }

        // Only the id is noted. The handlers stay in streams, so a test can go on delivering to a
        // fetch that was cancelled.
        void CancelFetch(uint64_t id) override { cancelled.push_back(id); }

        static browser::ResourceResponse Answer(core::StringView url)
        {
            browser::ResourceResponse response;
            response.url = core::String(url);
            response.status = 200;
            response.statusText = core::String("OK");
            for (char c : std::string("body"))
                response.body.PushBack(static_cast<uint8_t>(c));
            return response;
        }

        bool answerAtOnce = false;
        std::vector<std::string> requested;
        std::vector<core::Function<void(bool, browser::ResourceResponse*)>> waiting;
        std::vector<browser::FetchStreamHandlers> streams;
        std::vector<uint64_t> cancelled;
    };

    class EngineFetchTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            engine.resourceLoader = &loader;
            // Relative URLs in the tests resolve against this, and it makes the page an https:
            // one, for which a file: URL is refused.
            page->SetURL("https://a.test/page.html");
        }

        void TearDown() override
        {
            BindingFixture::TearDown();
            // The loader is a member of this class and so is destroyed before the base fixture's
            // engine. The pointer is cleared while the loader still exists, and after the base has
            // shut down with it in place.
            engine.resourceLoader = nullptr;
        }

        struct Result
        {
            // A count rather than a flag, so that a callback that never ran, ran too early or ran
            // twice each shows up.
            int calls = 0;
            bool ok = false;
            uint32_t status = 0;
            std::string body;
            // The number of timing entries at the moment the callback ran, which tells an entry
            // recorded before it from one added after.
            uint64_t timingsAtCall = 0;
        };

        // Starts a whole-body fetch whose callback records into the result.
        void Fetch(const char* url, Result& result, const char* initiatorType = "")
        {
            // The callback holds a reference to the result, so the result must outlive a
            // completion that may still come. It also reads the response when ok is false, so a
            // failed whole-body fetch has to hand one over too.
            browser::ResourceRequest request;
            request.url = core::String(url);
            engine.StartFetch(
                window, request,
                [this, &result](bool ok, browser::ResourceResponse* response) {
                    ++result.calls;
                    result.ok = ok;
                    result.status = response->status;
                    result.body = BodyText(response->body);
                    result.timingsAtCall = Timings();
                },
                core::StringView(initiatorType));
        }

        uint64_t Timings()
        {
            // Counts the entries of the fixture's current window, so the window must not be null
            // here. Tests that record several entries compare counts instead of expecting a fixed
            // total.
            return browser::scripting::ResourceTimingRecords(*window).Count();
        }

        bool Logged(const std::string& part) const
        {
            for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
                if (std::string(message.text.Data(), message.text.Length()).find(part) != std::string::npos)
                    return true;
            return false;
        }

        FakeLoader loader;
    };

    TEST_F(EngineFetchTest, DataURLsAreAnsweredFromTheURLInTheNextTurn)
    {
        // With no loader attached, a right answer can only have come from the URL itself.
        engine.resourceLoader = nullptr;
        const struct
        {
            const char* url;
            bool ok;
            const char* body;
        } cases[] = {
            {"data:text/plain,hi", true, "hi"},
            {"DATA:text/plain,caps", true, "caps"},
            {"data:;base64,aGk=", true, "hi"},
            {"data:;base64,%%%", false, ""},
            // Four letters are no data: URL; without a loader it fails.
            {"data", false, ""},
        };
        for (const auto& c : cases)
        {
            Result result;
            Fetch(c.url, result);
            // Nothing may have run yet, for the failing rows as well: the caller gets its callback
            // in a later turn and not from inside its own call.
            EXPECT_EQ(result.calls, 0) << c.url;
            engine.RunDueTasks();
            EXPECT_EQ(result.calls, 1) << c.url;
            EXPECT_EQ(result.ok, c.ok) << c.url;
            EXPECT_EQ(result.body, c.body) << c.url;
        }
        EXPECT_TRUE(loader.requested.empty());
    }

    TEST_F(EngineFetchTest, ARefusedLocalFileFailsInTheNextTurn)
    {
        Result result;
        Fetch("file:///c:/secret.txt", result);
        EXPECT_EQ(result.calls, 0);
        engine.RunDueTasks();
        EXPECT_EQ(result.calls, 1);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(Logged("Not allowed to load local resource: file:///c:/secret.txt"));
        // The refusal comes before the loader is asked, so the URL never reaches it.
        EXPECT_TRUE(loader.requested.empty());
    }

    TEST_F(EngineFetchTest, AnswersComeAtOnceFromTheStartOrByALaterTask)
    {
        loader.answerAtOnce = true;
        Result atOnce;
        Fetch("https://a.test/x", atOnce);
        // No RunDueTasks was needed: a loader that answers inside StartFetch has its answer passed
        // straight on.
        EXPECT_EQ(atOnce.calls, 1);
        EXPECT_EQ(atOnce.body, "body");

        loader.answerAtOnce = false;
        Result later;
        Fetch("x2", later);
        ASSERT_EQ(loader.waiting.size(), 1u);
        EXPECT_EQ(loader.requested.back(), "https://a.test/x2");
        EXPECT_EQ(engine.PendingFetchCount(), 1u);
        browser::ResourceResponse response = FakeLoader::Answer("https://a.test/x2");
        loader.waiting[0](true, &response);
        // An answer that comes after StartFetch has returned is only queued by the loader's call.
        // The callback waits for the next turn, and after that turn the fetch no longer counts as
        // pending.
        EXPECT_EQ(later.calls, 0);
        engine.RunDueTasks();
        EXPECT_EQ(later.calls, 1);
        EXPECT_EQ(later.status, 200u);
        EXPECT_EQ(engine.PendingFetchCount(), 0u);
    }

    TEST_F(EngineFetchTest, HttpFetchesWithAnInitiatorTypeRecordTimingBeforeTheirCallback)
    {
        loader.answerAtOnce = true;
        // The last row asks for a file: URL, so the page becomes a local one in place of the
        // https: page from SetUp.
        page->SetURL("file:///c:/page.html");
        const struct
        {
            const char* url;
            const char* initiator;
            uint64_t entries;
        } cases[] = {
            {"http://a.test/1", "fetch", 1},
            {"https://a.test/2", "", 0},
            {"file:///c:/3.txt", "fetch", 0},
        };
        for (const auto& c : cases)
        {
            // Entries pile up in the one window, so each row is measured from its own start: the
            // counts before the three rows are 0, 1 and 1.
            const uint64_t before = Timings();
            Result result;
            Fetch(c.url, result, c.initiator);
            engine.RunDueTasks();
            EXPECT_EQ(result.calls, 1) << c.url;
            // Checked twice: the entry has to be there when the callback runs, and no further one
            // may follow it.
            EXPECT_EQ(result.timingsAtCall - before, c.entries) << c.url;
            EXPECT_EQ(Timings() - before, c.entries) << c.url;
        }
        const core::Array<browser::ResourceTiming> timings = browser::scripting::ResourceTimingRecords(*window);
        // Stops the test before the index below could read an empty array. Only the first row
        // leaves an entry, so timings[0] belongs to it.
        ASSERT_FALSE(timings.IsEmpty());
        EXPECT_EQ(std::string(timings[0].initiatorType.Data(), timings[0].initiatorType.Length()), "fetch");
    }

    TEST_F(EngineFetchTest, ACancelledStreamDeliversNothingMore)
    {
        std::vector<std::string> seen;
        browser::FetchStreamHandlers handlers;
        handlers.headers = [&seen](bool ok, browser::ResourceResponse*) { seen.push_back(ok ? "headers" : "failed"); };
        handlers.body = [&seen](core::Array<uint8_t> bytes) { seen.push_back("body:" + BodyText(bytes)); };
        handlers.end = [&seen](bool ok) { seen.push_back(ok ? "end" : "broken"); };
        browser::ResourceRequest request;
        request.url = core::String("https://a.test/stream");
        engine.StartStreamedFetch(window, request, handlers, "");
        ASSERT_EQ(loader.streams.size(), 1u);
        browser::ResourceResponse head = FakeLoader::Answer("https://a.test/stream");
        // Answer fills in "body", but a stream's headers come without bytes. Those follow through
        // the body handler.
        head.body = core::Array<uint8_t>();
        loader.streams[0].headers(true, &head);
        engine.RunDueTasks();
        core::Array<uint8_t> piece;
        piece.PushBack('a');
        loader.streams[0].body(static_cast<core::Array<uint8_t>&&>(piece));
        // The piece has been delivered but its task has not run. Cancelling must drop that queued
        // delivery too, or "body:a" would appear in the list.
        engine.CancelStreamedFetches(window);
        engine.RunDueTasks();
        // The loader may still finish a cancelled stream, and this must reach no handler.
        loader.streams[0].end(true);
        engine.RunDueTasks();
        EXPECT_EQ(seen, (std::vector<std::string>{"headers"}));
        EXPECT_EQ(loader.cancelled, (std::vector<uint64_t>{101}));
        EXPECT_EQ(engine.StreamedFetchCount(), 0u);

        // A whole stream, and a failed one that records its timing without a response.
        seen.clear();
        engine.StartStreamedFetch(window, request, handlers, "");
        // Headers, body and end all arrive before a single turn, which has to hand them on in the
        // order they came.
        loader.streams[1].headers(true, &head);
        core::Array<uint8_t> whole;
        whole.PushBack('b');
        loader.streams[1].body(static_cast<core::Array<uint8_t>&&>(whole));
        loader.streams[1].end(true);
        engine.RunDueTasks();
        EXPECT_EQ(seen, (std::vector<std::string>{"headers", "body:b", "end"}));
        seen.clear();
        const uint64_t before = Timings();
        engine.StartStreamedFetch(window, request, handlers, "fetch");
        // A failure before any headers has no response at all. The handlers see only "failed",
        // with no end after it, and the timing entry gets status 0.
        loader.streams[2].headers(false, nullptr);
        engine.RunDueTasks();
        EXPECT_EQ(seen, (std::vector<std::string>{"failed"}));
        ASSERT_EQ(Timings(), before + 1);
        // The count from before the fetch is the index of the entry it added.
        EXPECT_EQ(browser::scripting::ResourceTimingRecords(*window)[before].status, 0);
    }

    TEST_F(EngineFetchTest, SynchronousFetchesTakeOnlySuccesses)
    {
        const struct
        {
            const char* url;
            bool ok;
        } cases[] = {
            {"https://a.test/found", true},
            {"https://a.test/missing", false},
            {"https://a.test/unreachable", false},
            {"file:///c:/secret.txt", false},
        };
        for (const auto& c : cases)
        {
            core::Array<uint8_t> bytes;
            EXPECT_EQ(engine.FetchSynchronously(window, c.url, bytes), c.ok) << c.url;
            // For "missing" and "unreachable" the loader did write "body" into its response, so
            // empty bytes show that a failed fetch passes nothing on.
            EXPECT_EQ(BodyText(bytes), c.ok ? "body" : "") << c.url;
        }
        // Three of the four rows: the file: URL is refused without asking the loader.
        EXPECT_EQ(loader.requested.size(), 3u);
        engine.resourceLoader = nullptr;
        core::Array<uint8_t> bytes;
        EXPECT_FALSE(engine.FetchSynchronously(window, "https://a.test/found", bytes));
    }

    TEST_F(EngineFetchTest, ThePagesOwnTimingsGoToItsWindow)
    {
        browser::ResourceTiming timing;
        timing.name = core::String("https://a.test/picture.png");
        timing.initiatorType = core::String("img");
        engine.ResourceTimingReady(*page, timing);
        EXPECT_EQ(Timings(), 1u);
        browser::Page other;
        // This page was never given the engine as its script runner, so it has no window to take
        // the entry, and the first page's count must stay at 1.
        engine.ResourceTimingReady(other, timing);
        EXPECT_EQ(Timings(), 1u);
    }

    TEST_F(EngineFetchTest, CompletionsAfterAResetDoNothing)
    {
        Result result;
        Fetch("https://a.test/late", result);
        ASSERT_EQ(loader.waiting.size(), 1u);
        engine.Reset();
        browser::ResourceResponse response = FakeLoader::Answer("https://a.test/late");
        // The loader still holds the callback after the reset, so calling it must neither reach
        // the closed window nor run the fetch's own callback.
        loader.waiting[0](true, &response);
        engine.RunDueTasks();
        EXPECT_EQ(result.calls, 0);
        // The reset closed this window, so the fixture must not keep pointing at it.
        window = nullptr;
    }

    // A beacon counts its bytes against the keepalive quota until its fetch ends, also when its
    // completion never runs: dropped with its document's pending fetches (the document replaced
    // before the answer came) or with all of them at a reset, it gives the bytes back, so that the
    // next document may send a whole quota's worth; its answer arriving late counts nothing twice.
    TEST_F(EngineFetchTest, ABeaconDroppedWithItsDocumentsFetchesGivesItsQuotaBack)
    {
        // 64 * 1024 = 65536 bytes fill the quota exactly, so one more byte is refused. The added
        // '' turns the boolean into text for Run to return.
        const std::string whole = "navigator.sendBeacon('/held', 'x'.repeat(64 * 1024)) + ''";
        EXPECT_EQ(Run(whole.c_str()), "true");
        ASSERT_EQ(loader.waiting.size(), 1u);
        EXPECT_EQ(engine.keepaliveBytesInFlight, 64u * 1024);
        EXPECT_EQ(Run("navigator.sendBeacon('/over', 'x') + ''"), "false");
        page->ResetForNewDocument();
        page->LoadHTML("<p>next</p>");
        // The new document has a window of its own, so the pointer is looked up again before any
        // more script runs.
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(engine.PendingFetchCount(), 0u);
        EXPECT_EQ(engine.keepaliveBytesInFlight, 0u);
        EXPECT_EQ(Run(whole.c_str()), "true");
        ASSERT_EQ(loader.waiting.size(), 2u);
        browser::ResourceResponse response;
        response.status = 204;
        // The first beacon's answer, after its bytes were already given back. The count must stay
        // at the second beacon's 65536; subtracting again would bring it to 0 while that one is
        // still in flight.
        loader.waiting[0](true, &response);
        engine.RunDueTasks();
        EXPECT_EQ(engine.keepaliveBytesInFlight, 64u * 1024);
        loader.waiting[1](true, &response);
        engine.RunDueTasks();
        EXPECT_EQ(engine.keepaliveBytesInFlight, 0u);

        // Held by the loader like the others, so at the reset its bytes are still counted and only
        // the reset can give them back.
        EXPECT_EQ(Run(whole.c_str()), "true");
        engine.Reset();
        EXPECT_EQ(engine.keepaliveBytesInFlight, 0u);
        window = nullptr;
    }
}
}
