// Fetches on the request scheduler's threads: streamed heads and bodies
// polled by their owner, calling off, scheduled whole fetches with their
// completion order, and blocking fetches that still obey the scheduler.

#include "veskarind/StreamedFetch.h"

#include "browser/net/RequestScheduler.h"
#include "browser/tests/scheduler/Compression.h"
#include "veskarind/Fetcher.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

    std::string Std(core::StringView view)
    {
        return std::string(view.Data(), view.Length());
    }

    browser::ResourceRequest Request(const std::string& url)
    {
        browser::ResourceRequest request;
        request.url = core::String(core::StringView(url.data(), url.data() + url.size()));
        return request;
    }

    core::RCPtr<Fetcher> NewFetcher()
    {
        return core::RCPtr<Fetcher>(new Fetcher());
    }

    // Polls until done, as an owner that sleeps on the wake event does.
    struct Collected
    {
        int heads = 0;
        FetchResult head;
        std::string body;
        StreamedFetch::Progress last;
    };

    Collected Drain(StreamedFetch& fetch)
    {
        Collected collected;
        for (;;)
        {
            core::Event wake = fetch.WakeEvent();
            StreamedFetch::Progress progress;
            fetch.ConsumeSignal();
            fetch.Poll(&progress);
            if (progress.hasHead)
            {
                ++collected.heads;
                collected.head = static_cast<FetchResult&&>(progress.head);
            }
            for (const core::Array<uint8_t>& piece : progress.pieces)
            {
                EXPECT_FALSE(piece.IsEmpty());
                EXPECT_LE(piece.Count(), StreamedFetch::BodyPieceSize);
                collected.body.append(reinterpret_cast<const char*>(piece.Data()), piece.Count());
            }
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
        std::atomic<bool> open{false};
        std::atomic<bool> reached{false};

        void Pass()
        {
            reached = true;
            while (!open)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    TEST(StreamedFetch, HeadThenDecodedPiecesOfTheFinalResponse)
    {
        const compression::Bytes text = compression::SampleText(300000);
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
        EXPECT_EQ(collected.heads, 1);
        EXPECT_EQ(collected.head.status, 200u);
        EXPECT_TRUE(collected.head.redirected);
        EXPECT_EQ(Std(collected.head.url), server.Url("/data"));
        EXPECT_EQ(Std(collected.head.contentType), "text/plain");
        EXPECT_TRUE(collected.head.body.IsEmpty());
        EXPECT_NE(collected.head.timing.responseStart, 0);
        EXPECT_TRUE(collected.body == text);
        EXPECT_EQ(collected.last.received, text.size());
        EXPECT_EQ(collected.last.timing.decodedSize, text.size());

        // Nothing new: no head, no body, the same count.
        StreamedFetch::Progress again;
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
                EXPECT_EQ(collected.body.size(), size);
                EXPECT_TRUE(collected.body == text);
            }
    }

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
        while (!gate.reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        core::RCPtr<StreamedFetch> queued =
            StreamedFetch::Start(&scheduler, key, NewFetcher(), Request(server.Url("/q#f")), false, nullptr);
        queued->Cancel();
        first->Cancel();
        gate.open = true;

        Collected calledOff = Drain(*queued);
        EXPECT_EQ(calledOff.heads, 0);
        EXPECT_FALSE(calledOff.last.success);
        EXPECT_EQ(calledOff.last.errorKind, FetchErrorKind::Other);
        EXPECT_EQ(Std(calledOff.last.error), "The request for " + server.Url("/q") + " was called off");

        Collected stopped = Drain(*first);
        EXPECT_EQ(stopped.heads, 0);
        EXPECT_FALSE(stopped.last.success);
        EXPECT_NE(stopped.last.errorKind, FetchErrorKind::None);
    }

    // The pieces a poll hands on hold at most about twice the bytes in them, however the body comes:
    // the taker keeps each block as it is, so a body trickling in a few bytes a poll must not cost a
    // whole piece for each.
    TEST(StreamedFetch, PolledPiecesHoldLittleMoreThanTheirBytes)
    {
        const uint64_t piece = StreamedFetch::BodyPieceSize;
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
            StreamedFetch fetch;
            FetchResult head;
            head.status = 200;
            ASSERT_TRUE(fetch.OnHead(head));
            std::string sent, got;
            uint64_t capacity = 0;
            for (uint64_t i = 0; i < c.writes; ++i)
            {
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
                    capacity += taken.Capacity();
                    got.append(reinterpret_cast<const char*>(taken.Data()), taken.Count());
                }
            }
            EXPECT_TRUE(got == sent);
            EXPECT_LE(capacity, 2 * sent.size());
        }
    }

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
        while (!gate.reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        core::RCPtr<ScheduledFetch> error =
            ScheduledFetch::Start(&scheduler, key, NewFetcher(), Request(server.Url("/error")), false);
        error->Wait(&scheduler);
        gate.open = true;
        slow->Wait(&scheduler);
        // Taken in the other order, the numbers still tell who finished first.
        EXPECT_LT(error->CompletionNumber(), slow->CompletionNumber());

        FetchResult result;
        bool below400 = true;
        EXPECT_TRUE(error->TakeResult(&result, &below400));
        EXPECT_FALSE(below400);
        EXPECT_EQ(result.status, 500u);
        EXPECT_TRUE(slow->TakeResult(&result, &below400));
        EXPECT_TRUE(below400);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.body.Data()), result.body.Count()), "/slow");
    }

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
        EXPECT_FALSE(
            veskarind::FetchThroughScheduler(&scheduler, key, NewFetcher(), Request(server.Url("/")), &refused));
        EXPECT_EQ(refused.errorKind, FetchErrorKind::Other);
    }
}
}
