// Fetches on the request scheduler's threads: streamed heads and bodies
// polled by their owner, calling off, scheduled whole fetches with their
// completion order, and blocking fetches that still obey the scheduler.

#include "veskarind/StreamedFetch.h"

#include "browser/net/RequestScheduler.h"
#include "browser/tests/scheduler/Compression.h"
#include "core/Platform.h"
#include "veskarind/Fetcher.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace streamed_fetch_tests
{
namespace FetchErrorKind = veskarind::FetchErrorKind;
using veskarind::Fetcher;
using veskarind::FetchResult;
using veskarind::ScheduledFetch;
using veskarind::StreamedFetch;
using vyr::test::HttpExchange;
using vyr::test::HttpRequest;
using vyr::test::HttpTestServer;

namespace
{
    using namespace core::literals;

    // Copies by length, so the view needs no terminating null, and gives gtest a type that it can
    // compare and print.
    std::string Std(core::StringView view)
    {
        return std::string(view.Data(), view.Length());
    }

    // Sets the URL alone and leaves the rest of the request at its defaults. A test that needs
    // another method or a body fills those in afterwards.
    browser::ResourceRequest Request(const std::string& url)
    {
        browser::ResourceRequest request;
        request.url = core::String(core::StringView(url.data(), url.data() + url.size()));
        return request;
    }

    // Makes a new fetcher for every call, so fetches share one just where a test keeps the
    // pointer, as OpenResponsesKeepNoOtherRequestWaiting does.
    core::RCPtr<Fetcher> NewFetcher()
    {
        return core::RCPtr<Fetcher>(new Fetcher());
    }

    // Polls until done, as an owner that sleeps on the wake event does.
    struct Collected
    {
        // Counts the polls that brought a head. The tests expect 1 after a success, whatever
        // redirects came before it, and 0 for a fetch that was called off.
        int heads = 0;
        FetchResult head;
        std::string body;
        // The progress that reported done. Its pieces are already appended to body, and a head
        // that came in the same poll has been moved to the head field above, so read neither from
        // here.
        StreamedFetch::Progress last;
    };

    // Loops until a poll reports done and has no time limit of its own: a fetch that never
    // completes hangs the test here instead of failing it.
    Collected Drain(StreamedFetch& fetch)
    {
        Collected collected;
        for (;;)
        {
            core::Event wake = fetch.WakeEvent();
            StreamedFetch::Progress progress;
            // The signal is consumed before the poll. News that arrives between the two steps is
            // then either seen by this poll or leaves the event set for the Wait below. In the
            // other order a signal raised just after the poll would be wiped out, and the loop
            // could sleep for good.
            fetch.ConsumeSignal();
            fetch.Poll(&progress);
            if (progress.hasHead)
            {
                ++collected.heads;
                // A move, so progress.head is spent from here on.
                collected.head = static_cast<FetchResult&&>(progress.head);
            }
            for (const core::Array<uint8_t>& piece : progress.pieces)
            {
                // Checked on every piece of every drained fetch, so each test that uses Drain also
                // tests the limits on pieces: at least one byte, at most BodyPieceSize.
                EXPECT_FALSE(piece.IsEmpty());
                EXPECT_LE(piece.Count(), StreamedFetch::BodyPieceSize);
                collected.body.append(reinterpret_cast<const char*>(piece.Data()), piece.Count());
            }
            // Looked at last, because the poll that reports done may also bring the head and the
            // final pieces. Returning earlier would drop them.
            if (progress.done)
            {
                collected.last = static_cast<StreamedFetch::Progress&&>(progress);
                return collected;
            }
            wake.Wait();
        }
    }

    // Lets a route hold its answer until the test releases it.
    struct Gate
    {
        // Atomic, like the flag below, because the route sits in Pass on another thread than the
        // test that sets it.
        std::atomic<bool> open{false};
        // Tells the test that the request has arrived at the server, so its fetch has left the
        // queue and is running.
        std::atomic<bool> reached{false};

        // Announces the arrival first and then sleeps in steps of 1 ms until the gate opens. A
        // test must set open before it ends, or the route keeps looping. The gate is not closed
        // again, so later passes go straight through.
        void Pass()
        {
            reached = true;
            while (!open)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // Follows a redirect into a gzip body sent in chunks. The owner must see one head, that of the
    // final response, and the decoded text.
    TEST(StreamedFetch, HeadThenDecodedPiecesOfTheFinalResponse)
    {
        const compression::Bytes text = compression::SampleText(300000);
        // The handler reads text by reference, which is why text is declared before the server and
        // so outlives it.
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/moved")
                exchange.Respond(302, {{"Location", "/data"}}, "redirect body");
            else
                exchange.RespondChunked(200, {{"Content-Encoding", "gzip"}, {"Content-Type", "text/plain"}},
                                        compression::Gzip(text), 4000);
        });
        browser::RequestScheduler scheduler;
        core::RCPtr<StreamedFetch> fetch =
            StreamedFetch::Start(&scheduler, browser::RequestKey{1, 1, core::String("s")}, NewFetcher(),
                                 Request(server.Url("/moved")), false, nullptr);
        Collected collected = Drain(*fetch);
        ASSERT_TRUE(collected.last.success) << Std(collected.last.error);
        // Two responses came over the wire, but the head of the 302 is not handed on; redirected
        // and the URL below are its traces.
        EXPECT_EQ(collected.heads, 1);
        EXPECT_EQ(collected.head.status, 200u);
        EXPECT_TRUE(collected.head.redirected);
        EXPECT_EQ(Std(collected.head.url), server.Url("/data"));
        EXPECT_EQ(Std(collected.head.contentType), "text/plain");
        // The head carries no body bytes. They come through the pieces alone.
        EXPECT_TRUE(collected.head.body.IsEmpty());
        EXPECT_NE(collected.head.timing.responseStart, 0);
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of 300000 bytes.
        EXPECT_TRUE(collected.body == text);
        // The count is of decoded bytes: 300000 here, however few the gzip form took on the wire.
        EXPECT_EQ(collected.last.received, text.size());
        EXPECT_EQ(collected.last.timing.decodedSize, text.size());

        // Nothing new: no head, no body, the same count.
        StreamedFetch::Progress again;
        // Polling after the end is allowed. Head and pieces are handed over once, while received
        // and done keep their values.
        fetch->Poll(&again);
        EXPECT_FALSE(again.hasHead);
        EXPECT_TRUE(again.pieces.IsEmpty());
        EXPECT_EQ(again.received, text.size());
        EXPECT_TRUE(again.done);
    }

    // Bodies around a piece's size, plain, chunked and gzip, polled while they arrive: the pieces
    // (none empty, none over the size) give the body back byte for byte.
    TEST(StreamedFetch, BodiesAroundThePieceSizeComeWholeInBoundedPieces)
    {
        const size_t piece = StreamedFetch::BodyPieceSize;
        // Shared with the handler by reference. It is replaced only between fetches, after Drain
        // has seen the one before reach its end.
        compression::Bytes text;
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/gzip")
                exchange.Respond(200, {{"Content-Encoding", "gzip"}}, compression::Gzip(text));
            else if (request.target == "/chunked")
                exchange.RespondChunked(200, {}, text, 100000);
            else
                exchange.Respond(200, {}, text);
        });
        browser::RequestScheduler scheduler;
        // The sizes sit on both sides of the boundary: a single byte, one short of a piece,
        // exactly one, one over, an exact multiple, and five pieces with 17 bytes left, which need
        // at least six pieces. With three paths that makes 18 fetches.
        for (const size_t size : {size_t(1), piece - 1, piece, piece + 1, 2 * piece, 5 * piece + 17})
            for (const char* path : {"/plain", "/chunked", "/gzip"})
            {
                SCOPED_TRACE(::testing::Message() << path << ", " << size << " bytes");
                text = compression::SampleText(size);
                core::RCPtr<StreamedFetch> fetch =
                    StreamedFetch::Start(&scheduler, browser::RequestKey{1, 1, core::String("s")}, NewFetcher(),
                                         Request(server.Url(path)), false, nullptr);
                Collected collected = Drain(*fetch);
                ASSERT_TRUE(collected.last.success) << Std(collected.last.error);
                // The length is checked apart from the content, so that a lost or doubled byte
                // shows as a number; the next check only says that the bodies differ.
                EXPECT_EQ(collected.body.size(), size);
                EXPECT_TRUE(collected.body == text);
            }
    }

    // Covers the two ways a fetch can be cancelled: before it got its turn and in the middle of
    // its request. Both must still reach done, or Drain would hang.
    TEST(StreamedFetch, CalledOffWhileQueuedOrStoppedWhileRunning)
    {
        Gate gate;
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/hold")
                gate.Pass();
            exchange.Respond(200, {}, std::string(100000, 'x'));
        });
        // One request at a time: the second waits in the queue.
        browser::RequestScheduler scheduler(1, 1, 1);
        const browser::RequestKey key{1, 1, core::String("s")};
        core::RCPtr<StreamedFetch> first =
            StreamedFetch::Start(&scheduler, key, NewFetcher(), Request(server.Url("/hold")), false, nullptr);
        // Once the route has been reached, the first fetch holds the only place in the scheduler,
        // so the second is sure to queue. Without this wait both might still be queued when they
        // are cancelled.
        while (!gate.reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The URL carries a fragment on purpose: the error message checked below names the address
        // without it, "/q" and not "/q#f".
        core::RCPtr<StreamedFetch> queued =
            StreamedFetch::Start(&scheduler, key, NewFetcher(), Request(server.Url("/q#f")), false, nullptr);
        // The queued fetch is cancelled first, while the other still blocks the scheduler. The
        // other way round, the freed place could let it start.
        queued->Cancel();
        first->Cancel();
        // Opened after both cancellations, so the first fetch cannot have had a head by then, and
        // its route gets to return.
        gate.open = true;

        Collected calledOff = Drain(*queued);
        EXPECT_EQ(calledOff.heads, 0);
        EXPECT_FALSE(calledOff.last.success);
        EXPECT_EQ(calledOff.last.errorKind, FetchErrorKind::Other);
        EXPECT_EQ(Std(calledOff.last.error), "The request for " + server.Url("/q") + " was called off");

        Collected stopped = Drain(*first);
        EXPECT_EQ(stopped.heads, 0);
        EXPECT_FALSE(stopped.last.success);
        // A stopped request may fail in more than one way, so the test asks just for some error
        // kind, while the queued fetch above has to give an exact kind and text.
        EXPECT_NE(stopped.last.errorKind, FetchErrorKind::None);
    }

    // The pieces a poll hands on hold at most about twice the bytes in them, however the body comes:
    // the taker keeps each block as it is, so a body trickling in a few bytes a poll must not cost a
    // whole piece for each.
    TEST(StreamedFetch, PolledPiecesHoldLittleMoreThanTheirBytes)
    {
        const uint64_t piece = StreamedFetch::BodyPieceSize;
        // Every case writes the same number of bytes per call and polls after each writesPerPoll
        // calls. writes must be a multiple of writesPerPoll, or the last bytes would not be polled
        // and got would fall short of sent.
        const struct
        {
            const char* name;
            uint64_t write;
            uint64_t writes;
            uint64_t writesPerPoll;
        } cases[] = {
            {"a trickle, polled after each write", 100, 200, 1},
            {"a trickle, polled after ten writes", 100, 200, 10},
            {"a piece and a little at a time", piece + 100, 3, 1},
            {"most of a piece at a time", piece - piece / 4, 4, 1},
            {"many pieces at once", 1400, 1000, 1000},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            // No scheduler and no server: the test itself plays the fetching side by calling
            // OnHead and OnBody, so it decides exactly how many writes fall between two polls.
            StreamedFetch fetch;
            FetchResult head;
            head.status = 200;
            ASSERT_TRUE(fetch.OnHead(head));
            std::string sent, got;
            uint64_t capacity = 0;
            for (uint64_t i = 0; i < c.writes; ++i)
            {
                // The letter changes from write to write, so lost or swapped writes show up in the
                // comparison with sent.
                const std::string bytes(c.write, char('a' + i % 26));
                sent += bytes;
                ASSERT_TRUE(fetch.OnBody(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
                if ((i + 1) % c.writesPerPoll != 0)
                    continue;
                StreamedFetch::Progress progress;
                fetch.Poll(&progress);
                for (const core::Array<uint8_t>& taken : progress.pieces)
                {
                    EXPECT_FALSE(taken.IsEmpty());
                    // Sums what the blocks occupy, not what they contain, since the taker keeps
                    // the whole block.
                    capacity += taken.Capacity();
                    got.append(reinterpret_cast<const char*>(taken.Data()), taken.Count());
                }
            }
            EXPECT_TRUE(got == sent);
            // The first case sends 200 times 100 bytes, 20000 in all, so its blocks may take up at
            // most 40000. Four writes of three quarters of a piece make three pieces of data and
            // may take up six.
            EXPECT_LE(capacity, 2 * sent.size());
        }
    }

    // A fetcher that reports success without having delivered a head must not look like an empty
    // response: Complete turns it into a failure with its own message.
    TEST(StreamedFetch, SuccessWithoutAHeadIsAFailure)
    {
        StreamedFetch fetch;
        FetchResult result;
        fetch.Complete(true, result);
        StreamedFetch::Progress progress;
        fetch.Poll(&progress);
        EXPECT_TRUE(progress.done);
        EXPECT_FALSE(progress.success);
        EXPECT_EQ(Std(progress.error), "the response stopped before its headers");
        EXPECT_EQ(progress.errorKind, FetchErrorKind::Other);
    }

    TEST(ScheduledFetch, ResultsStatusesAndCompletionOrder)
    {
        Gate gate;
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/slow")
                gate.Pass();
            exchange.Respond(request.target == "/error" ? 500 : 200, {}, request.target);
        });
        browser::RequestScheduler scheduler;
        const browser::RequestKey key{1, 1, core::String("s")};
        core::RCPtr<ScheduledFetch> slow =
            ScheduledFetch::Start(&scheduler, key, NewFetcher(), Request(server.Url("/slow")), false);
        // The slow request is at the server before the other one starts, so the order of starting
        // is the reverse of the order of finishing.
        while (!gate.reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        core::RCPtr<ScheduledFetch> error =
            ScheduledFetch::Start(&scheduler, key, NewFetcher(), Request(server.Url("/error")), false);
        // Waited for while the gate is still shut, which fixes the order of completion without
        // relying on timing.
        error->Wait(&scheduler);
        gate.open = true;
        slow->Wait(&scheduler);
        // Taken in the other order, the numbers still tell who finished first.
        EXPECT_LT(error->CompletionNumber(), slow->CompletionNumber());

        FetchResult result;
        // Starts as true so that the false below proves it was written; the second TakeResult must
        // then turn it back to true.
        bool below400 = true;
        // A 500 is still a fetched response, so taking it succeeds. The status shows in below400
        // and not in the return value.
        EXPECT_TRUE(error->TakeResult(&result, &below400));
        EXPECT_FALSE(below400);
        EXPECT_EQ(result.status, 500u);
        EXPECT_TRUE(slow->TakeResult(&result, &below400));
        EXPECT_TRUE(below400);
        // The route echoes its target, which shows that the result belongs to this request and not
        // to the one taken before it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.body.Data()), result.body.Count()), "/slow");
    }

    // Responses whose heads have come and whose bodies trickle count against their own origins
    // alone: two tabs that hold twelve each on twenty ports (the whole program's 24 and each tab's
    // 12) keep neither a third tab's fetch nor the same tab's next fetch and form post waiting.
    TEST(ScheduledFetch, OpenResponsesKeepNoOtherRequestWaiting)
    {
        // Ends the trickling routes. It is declared before the servers because their threads read
        // it until they are gone.
        std::atomic<bool> finished{false};
        const HttpTestServer::Route route = [&](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target != "/trickle")
            {
                // Echoes method and body with a space between, so a GET without a body answers
                // "GET " with the space at the end.
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, request.method + " " + request.body);
                return;
            }
            // 64 KiB, then a byte every 2 s, of a body that would take an hour.
            const uint64_t first = 64 * 1024;
            // The header promises 65536 + 1800 bytes. The 1800 outstanding ones at one per 2 s
            // take 3600 s, so no body can finish during the test. A write that fails ends the
            // route.
            if (!exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(first + 1800) + "\r\n\r\n" +
                                std::string(first, 't')))
                return;
            // Sleeps 10 ms at a time and writes on each 200th tick, which makes the 2 s. The short
            // steps let the route notice finished soon after it is set.
            for (int tick = 1; !finished; ++tick)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (tick % 200 == 0 && !exchange.Write("t"))
                    return;
            }
        };
        std::vector<std::unique_ptr<HttpTestServer>> ports;
        for (int i = 0; i < 20; ++i)
            ports.push_back(std::make_unique<HttpTestServer>(route));
        const auto url = [&](int port, const char* path) { return ports[size_t(port)]->Url(path); };
        // With an empty path the URL is just the server's origin, so each of the twenty ports has
        // an origin key of its own.
        const auto key = [&](uint64_t tab, int port) {
            const std::string origin = url(port, "");
            return browser::RequestKey{tab, tab, browser::RequestScheduler::OriginKey(core::StringView(
                                                     origin.data(), origin.data() + origin.size()))};
        };

        browser::RequestScheduler scheduler;
        // The numbers in this test rest on these defaults. With other limits, 12 responses a tab
        // and 24 in all would no longer fill the scheduler, and the test would prove nothing.
        ASSERT_EQ(scheduler.TotalLimit(), 24u);
        ASSERT_EQ(scheduler.TabLimit(), 12u);
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        std::vector<core::RCPtr<StreamedFetch>> open;
        for (uint64_t tab = 1; tab <= 2; ++tab)
            for (int i = 0; i < 12; ++i)
            {
                // Tab 1 takes ports 0 to 11. Tab 2 starts at 12, runs to 19 and wraps round to 0
                // to 3. Ports 0 to 3 therefore hold two open responses and the others one.
                const int port = (int(tab - 1) * 12 + i) % 20;
                open.push_back(StreamedFetch::Start(&scheduler, key(tab, port), fetcher,
                                                    Request(url(port, "/trickle")), false, nullptr));
            }
        // Every head has come, and the first 64 KiB of every body.
        std::vector<uint64_t> received(open.size(), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Each round polls all the fetches, even after one has fallen short, and stops when every
        // one has its 64 KiB and is still unfinished. received is a running total, so it is
        // overwritten and not added up.
        for (bool all = false; !all && std::chrono::steady_clock::now() < until;)
        {
            all = true;
            for (size_t i = 0; i < open.size(); ++i)
            {
                StreamedFetch::Progress progress;
                open[i]->Poll(&progress);
                received[i] = progress.received;
                all = all && progress.received >= 64 * 1024 && !progress.done;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (size_t i = 0; i < open.size(); ++i)
            ASSERT_GE(received[i], 64u * 1024) << "response " << i;

        // Returns the echoed answer, or an empty string when the second runs out, which matches
        // none of the expected answers.
        const auto answeredWithinASecond = [&](uint64_t tab, int port, const char* method, const char* body) {
            browser::ResourceRequest request = Request(url(port, "/quick"));
            request.method = core::String(method);
            request.body.InsertRange(request.body.end(), reinterpret_cast<const uint8_t*>(body),
                                     reinterpret_cast<const uint8_t*>(body) + std::strlen(body));
            core::RCPtr<ScheduledFetch> fetch = ScheduledFetch::Start(&scheduler, key(tab, port), fetcher, request, false);
            // The deadline is in clock ticks, and Frequency is the number of ticks in a second.
            const bool done = fetch->Wait(nullptr, core::Clock::Now() + core::Clock::Frequency);
            FetchResult result;
            if (done)
                fetch->TakeResult(&result);
            return std::string(reinterpret_cast<const char*>(result.body.Data()), result.body.Count());
        };
        // A third tab, on a port that holds two of them.
        EXPECT_EQ(answeredWithinASecond(3, 0, "GET", ""), "GET ");
        // The tab that holds twelve: another fetch and a form post of its own.
        EXPECT_EQ(answeredWithinASecond(1, 5, "GET", ""), "GET ");
        EXPECT_EQ(answeredWithinASecond(1, 19, "POST", "name=value"), "POST name=value");
        // The quick ones leave the scheduler just after their answers: the 24 open ones stay held.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // An answer can reach the test before the scheduler has dropped its request, so the count
        // is awaited instead of read once.
        while (scheduler.GetCounts().held != 24 && std::chrono::steady_clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(scheduler.GetCounts().held, 24u);
        // A response whose head has come counts as held and no longer as running, which is what
        // leaves room for the quick requests.
        EXPECT_EQ(scheduler.GetCounts().running, 0u);

        // Set before the cancellations so that the routes leave their loops whether or not a write
        // fails, and the servers can shut down at the end of the scope.
        finished = true;
        for (core::RCPtr<StreamedFetch>& fetch : open)
            fetch->Cancel();
    }

    // The blocking call returns success directly and fills the result through its last argument.
    // The three calls show which schemes depend on the scheduler.
    TEST(ScheduledFetch, BlockingFetchesThroughTheScheduler)
    {
        HttpTestServer server([](const HttpRequest&, HttpExchange& exchange) { exchange.Respond(200, {}, "hi"); });
        browser::RequestScheduler scheduler;
        const browser::RequestKey key{1, 1, core::String()};
        FetchResult http;
        EXPECT_TRUE(veskarind::FetchThroughScheduler(&scheduler, key, NewFetcher(), Request(server.Url("/")), &http));
        EXPECT_EQ(http.body.Count(), 2u);

        // Other schemes run on the calling thread: a stopped scheduler does not matter.
        scheduler.Stop();
        FetchResult data;
        EXPECT_TRUE(veskarind::FetchThroughScheduler(&scheduler, key, NewFetcher(), Request("data:,abc"), &data));
        EXPECT_EQ(data.body.Count(), 3u);
        FetchResult refused;
        // The server is still up and would answer, so this refusal comes from the stopped
        // scheduler and shows that HTTP does go through it.
        EXPECT_FALSE(
            veskarind::FetchThroughScheduler(&scheduler, key, NewFetcher(), Request(server.Url("/")), &refused));
        EXPECT_EQ(refused.errorKind, FetchErrorKind::Other);
    }
}
}
