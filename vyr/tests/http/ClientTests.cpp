// The HTTP client against real servers on 127.0.0.1 (plain, TLS 1.2 and TLS
// 1.3): connection reuse, bodies and their framings, redirects, callbacks,
// limits, failures and time-outs.

#include "core/Exception.h"
#include "core/Uri.h"
#include "core/tests/TestSupport.h"
#include "vyr/net/http/Client.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace client_tests
{
using namespace core::literals;
using vyr::net::http::Client;
using vyr::net::http::HeadLimit;
using vyr::net::http::Method;
using vyr::net::http::Response;
using vyr::test::HeaderList;
using vyr::test::HttpExchange;
using vyr::test::HttpRequest;
using vyr::test::HttpTestServer;
using vyr::test::TlsMode;

namespace
{
    // Copies the characters, so the result does not depend on the response the view points into.
    std::string Std(core::StringView view) { return std::string(view.Begin(), view.End()); }
    std::string BodyText(const Response& response)
    {
        return std::string(reinterpret_cast<const char*>(response.body.Data()), response.body.Count());
    }
    std::string Header(const Response& response, const char* name)
    {
        const core::Optional<core::StringView> value = response.GetHeader(core::StringView(name));
        return value ? Std(*value) : std::string("(none)");
    }

    vyr::net::http::Request MakeRequest(const std::string& url, Method method = Method::Get, const std::string& body = "")
    {
        vyr::net::http::Request request;
        core::Optional<core::Uri> uri = core::Uri::Parse(core::StringView(url.data(), url.data() + url.size()));
        // A fatal ASSERT cannot be used in a function that returns a value, so a URL that does not
        // parse is recorded as a failure and the request goes on with its default uri.
        EXPECT_TRUE(uri.HasValue()) << url;
        if (uri)
            request.uri = std::move(*uri);
        request.method = method;
        const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
        // The body is still empty here, so inserting at Data() fills it from the start. An empty
        // string gives an empty range and leaves the body without bytes.
        request.body.InsertRange(request.body.Data(), bytes, bytes + body.size());
        return request;
    }

    core::Optional<Response> Fetch(Client& client, const std::string& url, Method method = Method::Get,
                                   const std::string& body = "")
    {
        const vyr::net::http::Request request = MakeRequest(url, method, body);
        // Passes no callbacks, so the body is collected in the response. An empty result means the
        // request failed without an exception; some failures, such as an unsupported scheme, throw
        // instead.
        return client.Request(request);
    }

    std::string Payload(size_t size)
    {
        std::string text;
        // Writes multiples of 7919, so that lost, repeated or reordered runs are likely to show in
        // a comparison, and the same size always gives the same text. The loop may overshoot and
        // resize cuts the excess: Payload(5) builds "0\n7919 " and returns "0\n791".
        for (size_t i = 0; text.size() < size; ++i)
            text += std::to_string(i * 7919) + (i % 13 == 0 ? "\n" : " ");
        text.resize(size);
        return text;
    }

    class ClientTest : public ::testing::Test
    {
    protected:
        ClientTest() : logScope(log) {}

        // Whether an ERROR line of exactly this text was logged.
        bool LoggedError(const std::string& text)
        {
            // The sink's lines begin with their level, so the prefix "1 " is added here and
            // callers pass the message alone. The whole line must match.
            for (const std::string& line : log.Lines())
                if (line == "1 " + text)
                    return true;
            return false;
        }
        bool LoggedErrorStarting(const std::string& text)
        {
            for (const std::string& line : log.Lines())
                if (line.rfind("1 " + text, 0) == 0)
                    return true;
            return false;
        }

        // log has to be declared before logScope, which is constructed from it and must be
        // destroyed first.
        core::test::CaptureSink log;
        core::test::ScopedSink logScope;
    };

    // ---- The same behaviour over plain TCP, TLS 1.2 and TLS 1.3 ----

    class ClientOverTransports : public ClientTest, public ::testing::WithParamInterface<TlsMode>
    {
    protected:
        void SetUp() override
        {
            std::string why;
            // TrustTestRoot is called for the TLS modes alone, so the plain variant runs even
            // where the test root cannot be trusted. Skipping in SetUp keeps the test body from
            // running.
            if (GetParam() != TlsMode::None && !vyr::test::TrustTestRoot(&why))
                GTEST_SKIP() << why;
        }
    };

    TEST_P(ClientOverTransports, KeepAliveReusesOneConnection)
    {
        HttpTestServer server(
            [](const HttpRequest& request, HttpExchange& exchange) {
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, "answer to " + request.target);
            },
            GetParam());
        Client client;
        // Each round uses a different target that the server echoes, so an answer meant for
        // another request would be noticed.
        for (int i = 0; i < 5; ++i)
        {
            const std::string path = "/item" + std::to_string(i) + "?q=" + std::to_string(i);
            const core::Optional<Response> response = Fetch(client, server.Url(path));
            ASSERT_TRUE(response.HasValue()) << i;
            EXPECT_EQ(response->status, 200u);
            EXPECT_EQ(BodyText(*response), "answer to " + path);
            // Looked up in lower case although the server sent "Content-Type", so the lookup must
            // ignore case.
            EXPECT_EQ(Header(*response, "content-type"), "text/plain");
        }
        // Five requests on one accepted connection prove the reuse. The client's own counts show
        // that the connection is still held and idle once the last body has been read.
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_EQ(client.ConnectionCount(), 1u);
        EXPECT_EQ(client.IdleConnectionCount(), 1u);
        const std::vector<HttpRequest> requests = server.Requests();
        ASSERT_EQ(requests.size(), 5u);
        // The server numbers requests from 1, so the fifth one, at position 4, has index 5.
        EXPECT_EQ(requests[4].index, 5);
        EXPECT_EQ(requests[0].Header("Host"), server.HostAndPort());
        EXPECT_EQ(requests[0].version, "HTTP/1.1");
        EXPECT_TRUE(requests[0].HasHeader("User-Agent"));
    }

    TEST_P(ClientOverTransports, BodiesInEveryFraming)
    {
        const std::string big = Payload(3'000'000);
        // The handler refers to big, which is declared before the server and therefore outlives
        // it.
        HttpTestServer server(
            [&](const HttpRequest& request, HttpExchange& exchange) {
                // Each target picks one framing. The "/extensions" answer is written by hand: a
                // capitalised coding name, chunk extensions with and without spaces, and two
                // trailer fields. Its chunks of 5 and 1 bytes give "hello!", and the trailers must
                // be consumed as well or the next response would start in the wrong place. "/post"
                // reports both the bytes received and the length announced, so the two can be
                // compared.
                if (request.target == "/length")
                    exchange.Respond(200, {}, big);
                else if (request.target == "/chunked")
                    exchange.RespondChunked(200, {}, big, 100000);
                else if (request.target == "/extensions")
                    exchange.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                                   "5;name=value\r\nhello\r\n1 ; x\r\n!\r\n0;end\r\nX-Sum: 6\r\nX-Other: a\r\n\r\n");
                else if (request.target == "/post")
                    exchange.Respond(201, {}, "got " + request.method + " " + std::to_string(request.body.size()) + " " +
                                                  request.Header("Content-Length"));
                else if (request.target == "/empty")
                    exchange.Respond(200, {}, "");
            },
            GetParam());
        Client client;
        const struct
        {
            const char* path;
            Method method;
            std::string body;
            uint32_t status;
            std::string expected;
        } cases[] = {
            {"/length", Method::Get, "", 200, big},
            {"/chunked", Method::Get, "", 200, big},
            {"/extensions", Method::Get, "", 200, "hello!"},
            {"/post", Method::Post, Payload(70000), 201, "got POST 70000 70000"},
            {"/empty", Method::Get, "", 200, ""},
            {"/length", Method::Get, "", 200, big},
        };
        // The order matters: the second "/length" follows an empty body on the same connection and
        // would fail if any earlier response had left bytes behind or taken too many.
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.path);
            const core::Optional<Response> response = Fetch(client, server.Url(c.path), c.method, c.body);
            ASSERT_TRUE(response.HasValue());
            EXPECT_EQ(response->status, c.status);
            // Compared inside EXPECT_TRUE so that a mismatch prints a size and not three million
            // bytes.
            EXPECT_TRUE(BodyText(*response) == c.expected) << BodyText(*response).size() << " bytes";
        }
        // Every framing ends where its response ends, so one connection serves them all.
        EXPECT_EQ(server.Connections(), 1);
    }

    // Bodies whose ends fall on either side of the edges of what the client takes at once: the
    // fallback buffer (16 KiB), a receive (256 KiB on the overlapped path) and a few bytes, in
    // both framings, each followed on the same connection by a small answer that must come whole
    // and alone. The body goes to a sink in runs and also into the response.
    TEST_P(ClientOverTransports, BodiesCrossingTheReceiveEdgesArriveWhole)
    {
        const size_t receive = 262144;
        // The sizes surround 512, 16384 and 262144 by one byte on either side, since an end that
        // falls exactly on an edge is the likeliest to be lost or read twice. The last one spans
        // two full receives and 3 bytes more.
        const size_t sizes[] = {1, 511, 512, 513, 16383, 16384, 16385, receive - 1, receive, receive + 1,
                                2 * receive + 3};
        // The handler reads body and chunk by reference, so they may change only between
        // exchanges: each round sets them before its request and leaves them alone until the
        // answer is in.
        std::string body;
        size_t chunk = 0;
        HttpTestServer server(
            [&](const HttpRequest& request, HttpExchange& exchange) {
                if (request.target == "/length")
                    exchange.Respond(200, {}, body);
                else if (request.target == "/chunked")
                    exchange.RespondChunked(200, {}, body, chunk);
                else
                    exchange.Respond(200, {}, "next");
            },
            GetParam());
        Client client;
        for (const size_t size : sizes)
            for (const size_t pieces : {size_t(0), size_t(16384), size_t(receive - 1)})
                for (const bool sink : {false, true})
                {
                    SCOPED_TRACE(::testing::Message() << size << " bytes, chunks " << pieces << (sink ? ", sink" : ""));
                    body = Payload(size);
                    chunk = pieces;
                    const vyr::net::http::Request request = MakeRequest(server.Url(pieces == 0 ? "/length" : "/chunked"));
                    std::string sunk;
                    // Left empty when sink is false, in which case the response collects the body
                    // itself.
                    vyr::net::http::BodySink bodySink;
                    if (sink)
                        bodySink = [&](const Response*, const unsigned char* data, uint64_t length) {
                            sunk.append(reinterpret_cast<const char*>(data), length);
                            // Returning true asks for more; returning false would stop the
                            // response.
                            return true;
                        };
                    const core::Optional<Response> response = client.Request(request, {}, bodySink);
                    ASSERT_TRUE(response.HasValue());
                    const std::string got = sink ? sunk : BodyText(*response);
                    EXPECT_EQ(got.size(), size);
                    EXPECT_TRUE(got == body);
                    // A byte left over from the body, or one taken too many, would spoil this
                    // answer, as it comes over the same connection.
                    const core::Optional<Response> next = Fetch(client, server.Url("/next"));
                    ASSERT_TRUE(next.HasValue());
                    EXPECT_EQ(BodyText(*next), "next");
                }
        // All 132 requests shared one connection, so none of these bodies forced the client to
        // give its connection up.
        EXPECT_EQ(server.Connections(), 1);
    }

    TEST_P(ClientOverTransports, RedirectsAreReturnedNotFollowed)
    {
        HttpTestServer server(
            [](const HttpRequest&, HttpExchange& exchange) {
                exchange.Respond(302, {{"Location", "/elsewhere"}}, "moved");
            },
            GetParam());
        Client client;
        const core::Optional<Response> response = Fetch(client, server.Url("/start"));
        ASSERT_TRUE(response.HasValue());
        EXPECT_EQ(response->status, 302u);
        EXPECT_EQ(Std(response->reason.View()), "Found");
        EXPECT_EQ(Header(*response, "Location"), "/elsewhere");
        EXPECT_EQ(BodyText(*response), "moved");
        // The status and Location alone would not show that the redirect was left alone; a single
        // request at the server does.
        EXPECT_EQ(server.RequestCount(), 1u);
    }

    TEST_P(ClientOverTransports, ResponseWithoutLengthRunsToTheClose)
    {
        HttpTestServer server(
            [](const HttpRequest& request, HttpExchange& exchange) {
                if (request.target == "/open")
                {
                    // Neither a Content-Length nor a chunked coding is sent, so the close is what
                    // ends this body. The two writes check that the client keeps reading after the
                    // first part.
                    exchange.Write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nall of this, ");
                    exchange.Write("and this");
                    exchange.CloseAfter();
                }
                else
                    exchange.Respond(200, {}, "next");
            },
            GetParam());
        Client client;
        const core::Optional<Response> first = Fetch(client, server.Url("/open"));
        ASSERT_TRUE(first.HasValue());
        EXPECT_EQ(BodyText(*first), "all of this, and this");
        const core::Optional<Response> second = Fetch(client, server.Url("/next"));
        ASSERT_TRUE(second.HasValue());
        EXPECT_EQ(BodyText(*second), "next");
        // A body that ends with the close uses up its connection, so the second request needs a
        // new one.
        EXPECT_EQ(server.Connections(), 2);
    }

    INSTANTIATE_TEST_SUITE_P(PlainTls12Tls13, ClientOverTransports,
                             ::testing::Values(TlsMode::None, TlsMode::Tls12, TlsMode::Tls13),
                             [](const ::testing::TestParamInfo<TlsMode>& info) {
                                 // The text becomes part of the test's name, where letters, digits
                                 // and underscores are accepted and each parameter needs a
                                 // different result.
                                 return info.param == TlsMode::None    ? std::string("Plain")
                                        : info.param == TlsMode::Tls12 ? std::string("Tls12")
                                                                       : std::string("Tls13");
                             });

    // ---- A reused connection never hands a request another response ----

    TEST_F(ClientTest, ResponsesThatEndTheirConnectionsUse)
    {
        // Each route answers "/x"; "/check" then tells which connection it came on.
        const struct
        {
            const char* name;
            std::function<void(HttpExchange&)> answer;
            std::string body;
            // Whether the connection must serve the next request too. In "bytes beyond the
            // response" the surplus is itself a complete response, so reusing that connection
            // would hand "wrong" to "/check". The 204 and 304 cases stay reusable because those
            // statuses have no body, whatever their headers announce.
            bool reused;
        } cases[] = {
            {"Connection: close",
             [](HttpExchange& e) { e.Respond(200, {{"Connection", "close"}}, "x"); }, "x", false},
            {"HTTP/1.0 without keep-alive",
             [](HttpExchange& e) { e.Write("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx"); }, "x", false},
            {"HTTP/1.0 with keep-alive",
             [](HttpExchange& e) { e.Write("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nx"); },
             "x", true},
            {"bytes beyond the response",
             [](HttpExchange& e) { e.Write("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwrong"); },
             "x", false},
            {"chunked with a length as well",
             [](HttpExchange& e) {
                 // The body decodes to "x" and agrees with the length, yet the connection is
                 // expected to be dropped because two framings were announced.
                 e.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n1\r\nx\r\n0\r\n\r\n");
             },
             "x", false},
            {"100 Continue before the answer",
             [](HttpExchange& e) { e.Write("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"); },
             "x", true},
            {"204 with a Content-Length",
             [](HttpExchange& e) { e.Write("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n"); }, "", true},
            {"304 with a Transfer-Encoding",
             [](HttpExchange& e) { e.Write("HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n"); }, "",
             true},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Each case has its own server and client, so connections count from 1: "connection 1"
            // on "/check" means the first was reused, "connection 2" that a new one was opened.
            HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
                if (request.target == "/x")
                    c.answer(exchange);
                else
                    exchange.Respond(200, {}, "connection " + std::to_string(request.connection));
            });
            Client client;
            const core::Optional<Response> first = Fetch(client, server.Url("/x"));
            ASSERT_TRUE(first.HasValue());
            EXPECT_EQ(BodyText(*first), c.body);
            const core::Optional<Response> second = Fetch(client, server.Url("/check"));
            ASSERT_TRUE(second.HasValue());
            EXPECT_EQ(BodyText(*second), c.reused ? "connection 1" : "connection 2");
        }
    }

    TEST_F(ClientTest, HeadResponsesHaveNoBody)
    {
        HttpTestServer server([](const HttpRequest& request, HttpExchange& exchange) {
            // Both answers announce 1000 bytes, but the one to HEAD carries none. A client that
            // waited for them would stall or swallow the start of the following GET answer, which
            // comes over the same connection.
            exchange.Respond(200, {{"Content-Length", "1000"}}, request.method == "HEAD" ? "" : std::string(1000, 'b'));
        });
        Client client;
        const core::Optional<Response> head = Fetch(client, server.Url("/"), Method::Head);
        ASSERT_TRUE(head.HasValue());
        EXPECT_EQ(Header(*head, "Content-Length"), "1000");
        EXPECT_EQ(head->body.Count(), 0u);
        const core::Optional<Response> get = Fetch(client, server.Url("/"));
        ASSERT_TRUE(get.HasValue());
        EXPECT_EQ(get->body.Count(), 1000u);
        EXPECT_EQ(server.Connections(), 1);
    }

    // ---- Callbacks ----

    TEST_F(ClientTest, HeaderCallbackMayRefuseTheBody)
    {
        HttpTestServer server([](const HttpRequest&, HttpExchange& exchange) {
            exchange.Respond(404, {{"X-Why", "absent"}}, std::string(100000, 'n'));
        });
        Client client;
        int calls = 0;
        const vyr::net::http::Request request = MakeRequest(server.Url("/missing"));
        // Runs once the head is parsed and before any body is stored, hence the count of 0. For
        // 404 it returns false, which declines the body yet still yields a response with status
        // and headers.
        const core::Optional<Response> response = client.Request(request, [&](const Response* r) {
            ++calls;
            EXPECT_EQ(r->status, 404u);
            EXPECT_EQ(r->body.Count(), 0u);
            return r->status < 400;
        });
        ASSERT_TRUE(response.HasValue());
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(response->status, 404u);
        EXPECT_EQ(Header(*response, "X-Why"), "absent");
        EXPECT_EQ(response->body.Count(), 0u);
        // The unread body is still on its way over that connection, so keeping it idle would let
        // its bytes pass for the next answer.
        EXPECT_EQ(client.IdleConnectionCount(), 0u);
        // The next request gets a connection of its own and its own answer.
        const core::Optional<Response> next = Fetch(client, server.Url("/again"));
        ASSERT_TRUE(next.HasValue());
        EXPECT_EQ(next->body.Count(), 100000u);
        EXPECT_EQ(server.Connections(), 2);
    }

    // A response the caller stopped is not read to its end, so its connection is closed before the
    // next request: the server's send of the rest fails instead of blocking for as long as the
    // client lives (the connection used to stay half-closed until the client went).
    TEST_F(ClientTest, AStoppedResponsesConnectionIsClosedBeforeTheNextRequest)
    {
        // 64 MiB is meant to be far more than the socket buffers take, so the server's send cannot
        // finish unless the client reads on or closes.
        const std::string big(std::size_t(64) << 20, 'b');
        // -1 means the send has not returned, 0 that it failed and 1 that it went out whole.
        // Declared before the server, whose handler writes it, so that it outlives the handler.
        std::atomic<int> sent{-1};
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/big")
                sent = exchange.Respond(200, {}, big) ? 1 : 0;
            else
                exchange.Respond(200, {}, "ok");
        });
        Client client;
        const vyr::net::http::Request request = MakeRequest(server.Url("/big"));
        const core::Optional<Response> response = client.Request(
            request, {}, [](const Response*, const unsigned char*, uint64_t) { return false; });
        ASSERT_TRUE(response.HasValue());
        const core::Optional<Response> next = Fetch(client, server.Url("/next"));
        ASSERT_TRUE(next.HasValue());
        EXPECT_EQ(BodyText(*next), "ok");
        // The server may notice the close a little after the client has its next answer, so the
        // result is awaited for about 5 seconds at most.
        for (int waited = 0; waited < 500 && sent == -1; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(sent.load(), 0);
    }

    TEST_F(ClientTest, BodyCallbackTakesTheBodyInRunsAndMayThrow)
    {
        const std::string big = Payload(500000);
        HttpTestServer server([&](const HttpRequest&, HttpExchange& exchange) { exchange.Respond(200, {}, big); });
        Client client;
        std::string received;
        int runs = 0;
        const vyr::net::http::Request request = MakeRequest(server.Url("/"));
        const core::Optional<Response> response =
            client.Request(request, {}, [&](const Response* r, const unsigned char* data, uint64_t length) {
                EXPECT_EQ(r->status, 200u);
                received.append(reinterpret_cast<const char*>(data), length);
                ++runs;
                return true;
            });
        ASSERT_TRUE(response.HasValue());
        // Bytes given to the sink are not stored in the response as well, so its body stays empty.
        EXPECT_EQ(response->body.Count(), 0u);
        EXPECT_TRUE(received == big);
        // 500000 bytes in fewer than 2000 calls means more than 250 bytes a call on average.
        EXPECT_LT(runs, 2000);  // runs, not single bytes

        // An exception from either callback reaches the caller with its own type and is not turned
        // into an empty result. The explicit bool return types are needed, since a lambda that
        // only throws would otherwise be deduced to return void.
        EXPECT_THROW(client.Request(request, {},
                                    [](const Response*, const unsigned char*, uint64_t) -> bool {
                                        throw std::runtime_error("the caller gave up");
                                    }),
                     std::runtime_error);
        EXPECT_THROW(client.Request(request, [](const Response*) -> bool { throw core::InvalidArgument(); }),
                     core::InvalidArgument);
        // The client stays usable.
        const core::Optional<Response> after = Fetch(client, server.Url("/"));
        ASSERT_TRUE(after.HasValue());
        EXPECT_EQ(after->body.Count(), big.size());
    }

    // ---- Failures ----

    TEST_F(ClientTest, ServerClosingEarlyGivesNoResponse)
    {
        HttpTestServer server([](const HttpRequest& request, HttpExchange& exchange) {
            // "/silent" is closed without a byte, while "/cut" sends 9 of the 100 bytes it
            // announced. Neither may come back as a response, not even with the part that did
            // arrive.
            if (request.target == "/cut")
                exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
            exchange.CloseAfter();
        });
        Client client;
        EXPECT_FALSE(Fetch(client, server.Url("/silent")).HasValue());
        // Checked before the second request, so the line can only come from the silent close.
        EXPECT_TRUE(LoggedError("HTTP request connection was closed unexpectedly"));
        EXPECT_FALSE(Fetch(client, server.Url("/cut")).HasValue());
        EXPECT_EQ(client.IdleConnectionCount(), 0u);
    }

    TEST_F(ClientTest, MalformedResponsesAndLimits)
    {
        const struct
        {
            const char* name;
            std::string response;
            const char* message;
            // The limit the outcome names, and its value.
            HeadLimit limit = HeadLimit::None;
            // Stays 0 with HeadLimit::None for responses that are malformed but exceed no limit.
            uint32_t value = 0;
        } cases[] = {
            {"not HTTP", "SMTP/1.1 200 OK\r\n\r\n", "crap as protocol"},
            {"head of 32768 bytes", "HTTP/1.1 200 OK\r\n" + [] {
                 std::string headers;
                 // Five lines of 7006 bytes make 35030, past the 32768 allowed for a head, while
                 // each value of 7000 stays below the limit of 8192 for one value. So the limit on
                 // the whole head is the one reported.
                 for (int i = 0; i < 5; ++i)
                     headers += "X" + std::to_string(i) + ": " + std::string(7000, 'v') + "\r\n";
                 return headers;
             }() + "\r\n",
             "headers too large", HeadLimit::HeadSize, 32768},
            {"header value of 8193 bytes", "HTTP/1.1 200 OK\r\nA: " + std::string(8193, 'v') + "\r\n\r\n",
             "too large header field", HeadLimit::HeaderValue, 8192},
            {"header name of 257 bytes", "HTTP/1.1 200 OK\r\n" + std::string(257, 'n') + ": v\r\n\r\n",
             "too long header name", HeadLimit::HeaderName, 256},
            {"reason of 1025 bytes", "HTTP/1.1 200 " + std::string(1025, 'r') + "\r\n\r\n", "request url too long",
             HeadLimit::Reason, 1024},
            {"content length of 2^63", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n",
             "content length beyond max limit"},
            {"chunks past the length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
             "overlong chunked body"},
            {"gzip transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", "unsupported transfer encoding"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            HttpTestServer server([&](const HttpRequest&, HttpExchange& exchange) {
                exchange.Write(c.response);
                // Keeps the connection open after the bad bytes, so the failure has to come from
                // parsing them and not from a close.
                exchange.StallUntilClientCloses(5000);
            });
            Client client;
            EXPECT_FALSE(Fetch(client, server.Url("/")).HasValue());
            // The cases share the fixture's log, so each expects a different message and a line
            // from an earlier case cannot satisfy a later one.
            EXPECT_TRUE(LoggedError(std::string("HTTP request parsing failed: ") + c.message));
            EXPECT_EQ(client.IdleConnectionCount(), 0u);
            EXPECT_TRUE(client.LastOutcome().malformed);
            // A caller can learn which limit was passed, and its value, without reading the log:
            // the 257-byte name reports HeaderName and 256.
            EXPECT_EQ(client.LastOutcome().exceededLimit, c.limit);
            EXPECT_EQ(client.LastOutcome().limitValue, c.value);
        }
    }

    TEST_F(ClientTest, HugeClaimedLengthReservesLittle)
    {
        HttpTestServer server([](const HttpRequest&, HttpExchange& exchange) {
            exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 4000000000000\r\n\r\nshort");
            exchange.CloseAfter();
        });
        Client client;
        const vyr::net::http::Request request = MakeRequest(server.Url("/"));
        uint64_t capacity = 0;
        // The body is never complete; the header callback sees the claim, the close ends it.
        EXPECT_FALSE(client.Request(request, [&](const Response* r) {
                               // Read when the head is known and before the body arrives, so it
                               // shows what the announced length alone made the client reserve. A
                               // claim of 4000000000000 bytes must not lead to an allocation of
                               // that size.
                               capacity = r->body.Capacity();
                               return true;
                           })
                         .HasValue());
        EXPECT_LE(capacity, vyr::net::http::ResponseParser::MaximumReservationAhead);
        EXPECT_TRUE(LoggedError("HTTP request connection was closed unexpectedly"));
    }

    TEST_F(ClientTest, AddressesThatCannotBeReached)
    {
        Client client;
        client.SetTimeouts(5000, 5000);
        // A port nobody listens on: bound but never listening, and kept bound
        // for the test so that no other server (tests run side by side) takes it.
        WSADATA data;
        // The test calls Winsock itself before it has made any request, so it starts the library
        // on its own account; Closer makes the matching WSACleanup.
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
        const SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(INVALID_SOCKET, holder);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is 0 here, so the system picks a free port, and getsockname below reads back
        // which one.
        ASSERT_EQ(0, bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address));
        int length = sizeof address;
        ASSERT_EQ(0, getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length));
        const uint16_t port = ntohs(address.sin_port);
        // Releases the socket and then Winsock when the test ends, also when a fatal assertion
        // returns early. The socket has to be closed first, while the library is still started.
        struct Closer
        {
            SOCKET socket;
            ~Closer()
            {
                closesocket(socket);
                WSACleanup();
            }
        } closer{holder};
        const std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/";
        EXPECT_FALSE(Fetch(client, refused).HasValue());
        EXPECT_TRUE(LoggedError("HTTP Client: connection to 127.0.0.1:" + std::to_string(port) + " failed"));

        // A bracketed host that is no address literal (the URI parser refuses
        // to make one, so it is set up by hand).
        vyr::net::http::Request nonsense;
        nonsense.uri.text = "http://[nonsense]/";
        // Each pair is a begin and an end offset into text, the end excluded: "http" is 0 to 4,
        // "[nonsense]" is 7 to 17 and "/" is 17 to 18. Changing the text means changing these
        // offsets too.
        nonsense.uri.scheme = {0, 4};
        nonsense.uri.authority = {7, 17};
        nonsense.uri.host = {7, 17};
        nonsense.uri.path = {17, 18};
        EXPECT_FALSE(client.Request(nonsense).HasValue());
        EXPECT_TRUE(LoggedError("HTTP request failed because the hostname '[nonsense]' could not be resolved"));

        // An unsupported scheme is reported as a caller's mistake by an exception, unlike the
        // network failures above, which give an empty result and a log line.
        EXPECT_THROW(Fetch(client, "ftp://127.0.0.1/"), core::InvalidArgument);
        EXPECT_THROW(Fetch(client, "file:///c:/x"), core::InvalidArgument);
    }

    TEST_F(ClientTest, IPv6LiteralConnectsWithoutLookup)
    {
        vyr::test::LoopbackServerOptions options;
        options.ipv6 = true;
        HttpTestServer server(
            [](const HttpRequest& request, HttpExchange& exchange) {
                exchange.Respond(200, {}, request.Header("Host"));
            },
            options);
        Client client;
        const core::Optional<Response> response = Fetch(client, server.Url("/"));
        ASSERT_TRUE(response.HasValue());
        // The server echoes the Host header, so this also checks that an IPv6 literal keeps its
        // brackets there and is followed by the port.
        EXPECT_EQ(BodyText(*response), "[::1]:" + std::to_string(server.Port()));
    }

    // "localhost" and the names under it are the loopback, whether or not the system's resolver
    // knows them (Wine's DNS query does not).
    TEST_F(ClientTest, LocalhostNamesReachTheLoopbackServer)
    {
        HttpTestServer server([](const HttpRequest& request, HttpExchange& exchange) {
            exchange.Respond(200, {}, request.Header("Host"));
        });
        Client client;
        const std::string port = std::to_string(server.Port());
        // The names cover the plain form, a subdomain, and mixed case with a trailing dot. The
        // echoed Host must keep the spelling of the URL: recognising the name may not rewrite it.
        for (const std::string host : {"localhost", "a.b.localhost", "LocalHost."})
        {
            const core::Optional<Response> response = Fetch(client, "http://" + host + ":" + port + "/");
            ASSERT_TRUE(response.HasValue()) << host;
            EXPECT_EQ(200, response->status) << host;
            EXPECT_EQ(host + ":" + port, BodyText(*response));
        }
    }

    // A server listening on ::1 alone is found under "localhost" too, which is both loopbacks; an
    // address given as 127.0.0.1 is not tried elsewhere.
    TEST_F(ClientTest, LocalhostReachesAServerOnTheIPv6LoopbackAlone)
    {
        vyr::test::LoopbackServerOptions options;
        options.ipv6 = true;
        const auto respond = [](const HttpRequest& request, HttpExchange& exchange) {
            exchange.Respond(200, {}, request.Header("Host"));
        };
        // The same port of 127.0.0.1 is held bound and not listening for the test, so that no other
        // server (tests run side by side) answers there: a server whose port is taken there is
        // given up for another.
        WSADATA data;
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
        // Declared before the server pointer and so destroyed after it, which keeps Winsock
        // started until the server is gone. The socket may still be invalid if no attempt
        // succeeded.
        struct Holder
        {
            SOCKET socket = INVALID_SOCKET;
            ~Holder()
            {
                if (socket != INVALID_SOCKET)
                    closesocket(socket);
                WSACleanup();
            }
        } holder;
        std::unique_ptr<HttpTestServer> server;
        // Looks for a port free on both loopbacks: the server takes one on ::1, then the same
        // number is bound on 127.0.0.1. If that bind fails, the candidate is closed and another
        // server is tried, up to 20 times.
        for (int attempt = 0; attempt < 20 && holder.socket == INVALID_SOCKET; ++attempt)
        {
            // The new server is built before the assignment destroys the previous one, so the port
            // just found unusable is still taken and the new server gets a different one.
            server = std::make_unique<HttpTestServer>(respond, options);
            const SOCKET candidate = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            ASSERT_NE(INVALID_SOCKET, candidate);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(server->Port());
            if (bind(candidate, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                holder.socket = candidate;
            else
                closesocket(candidate);
        }
        ASSERT_NE(INVALID_SOCKET, holder.socket) << "no port was free on both loopbacks";
        Client client;
        const std::string port = std::to_string(server->Port());
        for (const std::string host : {"localhost", "app.localhost"})
        {
            const core::Optional<Response> response = Fetch(client, "http://" + host + ":" + port + "/");
            ASSERT_TRUE(response.HasValue()) << host;
            EXPECT_EQ(host + ":" + port, BodyText(*response));
        }
        // The bound socket does not listen, so this address refuses the connection. A result here
        // would mean that the client had moved from the given address to ::1.
        EXPECT_FALSE(Fetch(client, "http://127.0.0.1:" + port + "/").HasValue());
    }

    TEST_F(ClientTest, UntrustedServerFailsTheRequest)
    {
        std::string why;
        if (!vyr::test::TrustTestRoot(&why))
            GTEST_SKIP() << why;
        vyr::test::LoopbackServerOptions options;
        options.tls = TlsMode::Any;
        // The server presents a self-signed certificate in place of one issued under the trusted
        // test root, so the handshake must fail at the client.
        options.chain = {&vyr::test::Pki().selfSigned};
        HttpTestServer server([](const HttpRequest&, HttpExchange& exchange) { exchange.Respond(200, {}, "secret"); },
                              options);
        Client client;
        client.SetTimeouts(5000, 5000);
        // Both ways of failing are accepted, an empty result and an IOException; the flag stays
        // false in either case.
        bool answered = false;
        try
        {
            answered = Fetch(client, server.Url("/")).HasValue();
        }
        catch (const core::IOException&)
        {
            // The failed handshake surfaces as the TLS transport's error.
        }
        EXPECT_FALSE(answered);
        // The request must not have left the client before the server's certificate was accepted.
        EXPECT_EQ(server.RequestCount(), 0u);
        // Plain requests from the same client still work.
        HttpTestServer plain([](const HttpRequest&, HttpExchange& exchange) { exchange.Respond(200, {}, "ok"); });
        const core::Optional<Response> response = Fetch(client, plain.Url("/"));
        ASSERT_TRUE(response.HasValue());
        EXPECT_EQ(BodyText(*response), "ok");
    }

    // ---- Time-outs ----

    TEST_F(ClientTest, StalledServersTimeOut)
    {
        const struct
        {
            const char* name;
            std::string before;  // written before the stall
        } cases[] = {
            {"no answer at all", ""},
            {"half a head", "HTTP/1.1 200 OK\r\nContent-Le"},
            {"half a body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            HttpTestServer server([&](const HttpRequest&, HttpExchange& exchange) {
                exchange.Write(c.before);
                // The stall of 10 seconds outlasts the 5 seconds allowed below, so a client that
                // merely waited for the server to give up would fail the test.
                exchange.StallUntilClientCloses(10000);
            });
            Client client;
            // The second value, 300 ms, is the one the log message names: the longest time without
            // any movement on the connection. The three cases make it run out before the head,
            // within it and within the body.
            client.SetTimeouts(2000, 300);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(Fetch(client, server.Url("/")).HasValue());
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_LT(took, std::chrono::seconds(5));
            // The port in the text ties the line to this case's server, as the cases share one
            // log.
            EXPECT_TRUE(LoggedErrorStarting("HTTP request to 127.0.0.1:" + std::to_string(server.Port()) +
                                            " timed out: nothing moved for 300 ms"));
            EXPECT_EQ(client.IdleConnectionCount(), 0u);
        }
    }

    // A request called off through its cancel flag, set by another thread while the request waits
    // for a server that says nothing more, returns at once with its connection closed, the outcome
    // saying so and no time-out logged; the flag cleared, the client serves the next request. The
    // request waited for the server's answer or the idle time-out (300 s).
    TEST_F(ClientTest, ACancelFlagCallsOffAWaitingRequest)
    {
        const struct
        {
            const char* name;
            std::string before;  // written before the stall
        } cases[] = {
            {"no answer at all", ""},
            {"half a body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            std::atomic<bool> arrived{false};
            HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
                if (request.target == "/ok")
                {
                    // Answered and left before arrived is touched, so the follow-up request
                    // neither stalls nor counts as the waiting one.
                    exchange.Respond(200, {}, "ok");
                    return;
                }
                exchange.Write(c.before);
                arrived = true;
                // The stall of 60 seconds exceeds the 30 seconds allowed below, so an early return
                // can only be the work of the cancel flag.
                exchange.StallUntilClientCloses(60000);
            });
            Client client;
            std::atomic<bool> cancel{false};
            client.SetCancelFlag(&cancel);
            std::thread canceller([&] {
                // Waits until the server has the request, so that the flag interrupts a request
                // under way and not one about to start. After about 10 seconds it is set
                // regardless, so the request cannot hang if the server was never reached.
                for (int i = 0; i < 10000 && !arrived.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                cancel = true;
            });
            const auto start = std::chrono::steady_clock::now();
            // Only non-fatal checks may stand between starting the thread and join: a fatal one
            // would return and destroy a joinable thread, which ends the process.
            EXPECT_FALSE(Fetch(client, server.Url("/")).HasValue());
            const auto took = std::chrono::steady_clock::now() - start;
            canceller.join();
            EXPECT_TRUE(arrived.load());
            EXPECT_TRUE(client.LastOutcome().cancelled);
            EXPECT_LT(took, std::chrono::seconds(30));
            // This is how the time-out message begins, so its absence shows that cancelling is not
            // reported as a time-out.
            EXPECT_FALSE(LoggedErrorStarting("HTTP request to"));
            EXPECT_EQ(client.IdleConnectionCount(), 0u);
            // cancel still holds true, so the client has to be detached from it before the next
            // request can run.
            client.SetCancelFlag(nullptr);
            const core::Optional<Response> next = Fetch(client, server.Url("/ok"));
            ASSERT_TRUE(next.HasValue());
            EXPECT_EQ(BodyText(*next), "ok");
            EXPECT_FALSE(client.LastOutcome().cancelled);
        }
    }

    TEST_F(ClientTest, StalledConnectTimesOut)
    {
        // A listener that accepts nothing, its backlog filled: further
        // connection attempts get no answer.
        SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(listener, INVALID_SOCKET);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // A backlog of 1 and no call to accept: the few places for waiting connections are soon
        // taken by the sockets below.
        ASSERT_EQ(listen(listener, 1), 0);
        int length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        std::vector<SOCKET> fillers;
        for (int i = 0; i < 8; ++i)
        {
            SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            // Non-blocking, so connect returns at once even when nothing answers. Its result is
            // ignored, as the attempts that stay pending are the ones that fill the queue.
            u_long nonBlocking = 1;
            ioctlsocket(filler, FIONBIO, &nonBlocking);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers.push_back(filler);
        }
        // Gives the pending attempts time to occupy the backlog before the client tries.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const uint16_t port = ntohs(address.sin_port);
        {
            Client client;
            client.SetTimeouts(500, 500);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(Fetch(client, "http://127.0.0.1:" + std::to_string(port) + "/").HasValue());
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            // What a full backlog does depends on the system: the attempt may go unanswered and
            // time out after 500 ms, or be refused. Either is accepted as long as it is logged and
            // the request ends within 5 seconds.
            const bool timedOut =
                LoggedError("HTTP Client: connection to 127.0.0.1:" + std::to_string(port) + " timed out after 500 ms");
            const bool refused = LoggedError("HTTP Client: connection to 127.0.0.1:" + std::to_string(port) + " failed");
            EXPECT_TRUE(timedOut || refused);
            if (!timedOut)
                std::printf("the system refused the connection instead of leaving it unanswered\n");
        }
        for (SOCKET filler : fillers)
            closesocket(filler);
        closesocket(listener);
    }

    // ---- Connection limit ----

    TEST_F(ClientTest, FullTableMakesRoomForANewServer)
    {
        std::vector<std::unique_ptr<HttpTestServer>> servers;
        // The servers are all kept alive together, so each has its own port and a connection to
        // one cannot serve another. i is captured by value, because the handlers run after the
        // loop variable is gone.
        for (int i = 0; i < 17; ++i)
            servers.push_back(std::make_unique<HttpTestServer>(
                [i](const HttpRequest&, HttpExchange& exchange) { exchange.Respond(200, {}, std::to_string(i)); }));
        Client client;
        client.SetTimeouts(10000, 10000);
        // Each request goes to a server not contacted before, so every round needs a new
        // connection. Once the table is full, the client has to give up an earlier one instead of
        // failing or growing past the limit, and the number in the body shows that the right
        // server answered.
        for (int i = 0; i < 17; ++i)
        {
            const core::Optional<Response> response = Fetch(client, servers[i]->Url("/"));
            ASSERT_TRUE(response.HasValue()) << i;
            EXPECT_EQ(BodyText(*response), std::to_string(i));
            EXPECT_LE(client.ConnectionCount(), uint64_t(Client::ConnectionLimit));
        }
    }
}
}
