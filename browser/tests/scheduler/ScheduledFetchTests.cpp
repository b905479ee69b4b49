// Whole fetches: requests run by the scheduler's threads, each with an HTTP
// client of its own, against a real server, and compressed bodies undone by
// the content decoder, whole and as they stream in.

#include "browser/net/ContentDecoder.h"
#include "browser/net/RequestScheduler.h"
#include "browser/tests/scheduler/Compression.h"
#include "core/Uri.h"
#include "vyr/net/http/Client.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace scheduled_fetch_tests
{
using browser::ContentDecoder;
using browser::RequestKey;
using browser::RequestScheduler;
using vyr::net::http::Client;
using vyr::net::http::Response;
using vyr::test::HttpExchange;
using vyr::test::HttpRequest;
using vyr::test::HttpTestServer;
using vyr::test::TlsMode;

namespace
{
    // A URL that doesn't parse is recorded as a failure but doesn't end the test: EXPECT lets this
    // helper return its value, and the request then keeps its default uri.
    vyr::net::http::Request MakeRequest(const std::string& url)
    {
        vyr::net::http::Request request;
        core::Optional<core::Uri> uri = core::Uri::Parse(core::StringView(url.data(), url.data() + url.size()));
        EXPECT_TRUE(uri.HasValue()) << url;
        if (uri)
            request.uri = std::move(*uri);
        // The servers in these tests don't look at this header; CompressedBodiesOverTheWire picks
        // the coding by path.
        request.headers.Insert(core::String("Accept-Encoding"), core::String("gzip, deflate, br"));
        return request;
    }

    // The length is passed explicitly, so zero bytes in a body survive the copy.
    std::string Text(const core::Array<uint8_t>& bytes)
    {
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }

    TEST(ScheduledFetch, CompressedBodiesOverTheWire)
    {
        const compression::Bytes text = compression::SampleText(400000);
        const compression::Bytes english = compression::BrotliSample("english.txt");
        const compression::Bytes englishBrotli = compression::BrotliSample("english.q11w22.br");
        ASSERT_FALSE(englishBrotli.empty());
        // Both "deflate" rows carry the same name, once with the zlib wrapper and once without, so
        // the decoder has to tell them apart from the data. "gzip, br" names the codings in the
        // order applied: gzip is the inner layer, and brotli must be undone first.
        const struct
        {
            const char* path;
            const char* coding;
            compression::Bytes body;
            compression::Bytes expected;
            bool chunked;
        } cases[] = {
            {"/gzip", "gzip", compression::Gzip(text), text, false},
            {"/x-gzip", "x-gzip", compression::GzipWithAllFields(text), text, true},
            {"/deflate", "deflate", compression::Zlib(text), text, true},
            {"/raw", "deflate", compression::RawDeflate(text), text, false},
            {"/br", "br", englishBrotli, english, true},
            {"/chained", "gzip, br", compression::BrotliStored(compression::Gzip(text)), text, true},
            {"/identity", "identity", text, text, false},
        };
        // The handler refers to the table, which is declared before the server and so outlives it.
        HttpTestServer server(
            [&](const HttpRequest& request, HttpExchange& exchange) {
                for (const auto& c : cases)
                {
                    if (request.target != c.path)
                        continue;
                    if (c.chunked)
                        exchange.RespondChunked(200, {{"Content-Encoding", c.coding}}, c.body, 3000);
                    else
                        exchange.Respond(200, {{"Content-Encoding", c.coding}}, c.body);
                    return;
                }
                exchange.Respond(404, {}, "");
            },
            TlsMode::None);
        // One client serves all cases, which the connection count at the end depends on.
        Client client;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.path);
            // Whole: the body first, then decoded.
            const vyr::net::http::Request request = MakeRequest(server.Url(c.path));
            const core::Optional<Response> response = client.Request(request);
            // The response is dereferenced next, so a failed request has to end the test here.
            ASSERT_TRUE(response.HasValue());
            ContentDecoder whole;
            // The name is in lower case here and in mixed case in the streamed half; both lookups
            // must find the header.
            ASSERT_TRUE(whole.Start(*response->GetHeader(core::StringView("content-encoding"))));
            core::Array<uint8_t> out;
            EXPECT_TRUE(whole.Decode(response->body.Data(), response->body.Count(), out));
            // Finish is handed the output too, so the text is compared only after it.
            EXPECT_TRUE(whole.Finish(out));
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 400000-byte texts.
            EXPECT_TRUE(Text(out) == c.expected);

            // Streamed: decoded run by run as the body arrives.
            ContentDecoder streamed;
            core::Array<uint8_t> streamedOut;
            bool ok = true;
            // The first callback starts the decoder from the headers, before the second feeds it
            // any of the body.
            const core::Optional<Response> again = client.Request(
                request,
                [&](const Response* r) {
                    return streamed.Start(*r->GetHeader(core::StringView("Content-Encoding")));
                },
                [&](const Response*, const unsigned char* data, uint64_t length) {
                    // Decode stands left of the && so that it runs on every call, while a single
                    // failure keeps ok false for good.
                    ok = streamed.Decode(data, length, streamedOut) && ok;
                    return ok;
                });
            ASSERT_TRUE(again.HasValue());
            EXPECT_TRUE(ok);
            EXPECT_TRUE(streamed.Finish(streamedOut));
            EXPECT_TRUE(Text(streamedOut) == c.expected);
        }
        // Seven cases with two requests each make 14 requests on one connection, so chunked and
        // plain bodies alike must leave it reusable.
        EXPECT_EQ(server.Connections(), 1);
    }

    // The server holds each request for a moment and notes how many it holds at once. Until the
    // awaited number were held together once (or a few seconds passed), it holds the early ones
    // longer: on a loaded machine the scheduler's requests may otherwise arrive too far apart to
    // overlap, and the limit would not show.
    struct SlowServer
    {
        explicit SlowServer(int awaited)
            : server([this, awaited](const HttpRequest&, HttpExchange& exchange) {
                  const int now = ++inFlight;
                  int seen = maximum.load();
                  // A failed exchange reloads seen. With maximum at 1 and requests counting 2 and
                  // 3 together, if 3 is stored first, the other sees 3, finds 2 > 3 false and
                  // leaves the maximum alone.
                  while (now > seen && !maximum.compare_exchange_weak(seen, now))
                  {
                  }
                  {
                      // The maximum changes outside the mutex. Locking before the notify means a
                      // waiter has either seen the new value or is already asleep and gets woken.
                      std::unique_lock<std::mutex> lock(mutex);
                      reached.notify_all();
                      reached.wait_for(lock, std::chrono::seconds(3), [&] { return maximum.load() >= awaited; });
                  }
                  // Even with the awaited number reached, this pause gives a request beyond the
                  // limit time to arrive and raise the maximum.
                  std::this_thread::sleep_for(std::chrono::milliseconds(150));
                  // Counted down before the answer goes out: the answer may let the scheduler
                  // start another request, which would otherwise be counted alongside this one.
                  --inFlight;
                  exchange.Respond(200, {}, "done");
              })
        {
        }
        std::atomic<int> inFlight{0};
        std::atomic<int> maximum{0};
        std::mutex mutex;
        std::condition_variable reached;
        // Declared last, so the counters and the mutex its handler uses are built before it and
        // destroyed after it.
        HttpTestServer server;
    };

    TEST(ScheduledFetch, LimitsHoldForRealRequests)
    {
        // The limits are 4 in all, 3 per tab and 2 per origin. One site stops at 2; three sites
        // would allow 6, but a single tab stops at 3; three tabs get past that and stop at 4.
        const struct
        {
            const char* name;
            int tabs;
            int sites;
            int expected;
        } cases[] = {
            {"one tab, one site", 1, 1, 2},
            {"one tab, three sites", 1, 3, 3},
            {"three tabs, three sites", 3, 3, 4},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            SlowServer slow(c.expected);
            // The jobs refer to these locals, so they live outside the scheduler's block.
            std::mutex mutex;
            std::condition_variable done;
            int finished = 0;
            int succeeded = 0;
            std::set<std::thread::id> threads;
            {
                RequestScheduler scheduler(4, 3, 2);
                for (int i = 0; i < 12; ++i)
                {
                    RequestKey key;
                    key.tab = 1 + i % c.tabs;
                    key.owner = 1;
                    key.origin = core::String(("http://site" + std::to_string(i % c.sites) + ".test").c_str());
                    const std::string url = slow.server.Url("/" + std::to_string(i));
                    scheduler.Enqueue(
                        key,
                        [&, url](bool run) {
                            // A job called with run false still counts as finished, so the wait
                            // below ends and the success count shows the loss.
                            bool ok = false;
                            if (run)
                            {
                                Client client;
                                client.SetTimeouts(10000, 10000);
                                const vyr::net::http::Request request = MakeRequest(url);
                                ok = client.Request(request).HasValue();
                            }
                            // Locked only after the request; held across it, the mutex would let
                            // just one request run at a time.
                            std::lock_guard<std::mutex> lock(mutex);
                            threads.insert(std::this_thread::get_id());
                            ++finished;
                            succeeded += ok ? 1 : 0;
                            done.notify_all();
                        },
                        false);
                }
                std::unique_lock<std::mutex> lock(mutex);
                // At two at a time, 12 requests take six rounds of 150 ms, far below the bound. If
                // it does expire, the lock is released before the scheduler is destroyed.
                ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return finished == 12; }));
                lock.unlock();
                scheduler.Stop();
            }
            EXPECT_EQ(succeeded, 12);
            // Equality catches a limit that is exceeded as well as one that is never reached.
            EXPECT_EQ(slow.maximum.load(), c.expected);
            EXPECT_LE(threads.size(), 4u);
        }
    }
}
}
