// The fetch algorithm, run as the bindings run it: every hop the job prepares
// goes through a resource loader over the real HTTP client to scripted
// loopback servers, and the servers' records show what was sent. Two servers
// on different ports are two origins: the page's and another.

#include "browser/net/Fetch.h"
#include "browser/net/PreflightCache.h"
#include "browser/tests/fetch/LoopbackLoader.h"

#include "core/Platform.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <map>
#include <string>
#include <vector>

namespace fetch_tests
{
using browser::FetchJob;
using browser::FetchOptions;
using browser::FetchStep;
using browser::RedirectMode;
using browser::RequestMode;
using browser::ResponseType;
using browser::test::HttpResponse;
using browser::test::ServedRequest;
using core::test::Std;

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a test can see of one finished job. The response and the type are filled in when step is
// Done; after a failure they keep their defaults and error tells why, or is empty if the network
// itself failed.
struct Outcome
{
    FetchStep step = FetchStep::Fail;
    browser::ResourceResponse response;
    ResponseType type = ResponseType::Basic;
    std::string error;
    // Every request the job handed out, in order, with preflights and redirect hops included. For
    // a preflighted request, sent[0] is the preflight and sent[1] the request itself.
    std::vector<browser::ResourceRequest> sent;
};

// The first header of that name (ASCII case-insensitive) of a response.
std::string HeaderOf(const browser::ResourceResponse& response, const std::string& name, bool* found = nullptr)
{
    // The headers are copied into a ServedRequest so that its name lookup can be reused, and
    // responses and served requests are searched by the same rules.
    ServedRequest copy;
    for (const core::StringPair& header : response.headers)
        copy.headers.emplace_back(Std(header.first), Std(header.second));
    return copy.Header(name, found);
}

// Both servers answer from one shared route table, so a path gives the same answer on either
// origin. Which server was asked shows in the separate records of page and other.
class FetchTest : public ::testing::Test
{
protected:
    // The handlers capture this and read the routes, so the fixture must stay at its address while
    // the servers run, and the table must exist before they start.
    FetchTest()
        : page([this](const ServedRequest& r) { return Route(r); }),
          other([this](const ServedRequest& r) { return Route(r); })
    {
    }

    // Every route answers here; a test sets the answers it needs by path.
    std::string Route(const ServedRequest& request)
    {
        // The lock is held while the answer runs as well. An answer therefore must not call On,
        // which would lock the same non-recursive mutex again.
        std::lock_guard<std::mutex> lock(routeMutex);
        // A key with the method is tried first, then the bare path. This way "OPTIONS /api" can
        // answer the preflight and "PUT /api" the request, while "/data" answers every method.
        const std::string key = request.method + " " + request.target;
        auto found = routes.find(key);
        if (found == routes.end())
            found = routes.find(request.target);
        // An unexpected request gets a 404 that names the missing key in its body, so a forgotten
        // route shows up in the test's output and does not hang the client.
        if (found == routes.end())
            return HttpResponse(404, "Not Found", {}, "no route for " + key);
        return found->second(request);
    }

    // Setting a key again replaces its answer, which tests use to change a server's mind between
    // two runs.
    void On(const std::string& key, std::function<std::string(const ServedRequest&)> answer)
    {
        std::lock_guard<std::mutex> lock(routeMutex);
        routes[key] = std::move(answer);
    }
    void On(const std::string& key, const std::string& response)
    {
        // The response is copied into the lambda, as the caller's string may be gone by the time a
        // request arrives. Locking is left to the other overload; doing it here too would
        // deadlock.
        On(key, [response](const ServedRequest&) { return response; });
    }

    // The two origins share scheme and host and differ in the port alone. There is no slash at the
    // end, since these strings are compared with Origin header values as they are.
    std::string PageOrigin() const { return "http://127.0.0.1:" + std::to_string(page.Port()); }
    std::string OtherOrigin() const { return "http://127.0.0.1:" + std::to_string(other.Port()); }

    // An empty origin argument means the page's origin. Credentials are not set here, so a request
    // keeps its default mode, which the preflight test sees as Include; a test that wants * to
    // pass a CORS check has to set Omit itself.
    browser::ResourceRequest Request(const std::string& url, const char* method = "GET",
                                     const Headers& headers = {}, const std::string& origin = "")
    {
        browser::ResourceRequest request;
        request.url = core::String(url.c_str());
        request.method = core::String(method);
        request.initiatorOrigin = core::String((origin.empty() ? PageOrigin() : origin).c_str());
        for (const auto& header : headers)
            request.headers.PushBack(core::StringPair{core::String(header.first.c_str()), core::String(header.second.c_str())});
        return request;
    }

    static FetchOptions Options(RequestMode mode, RedirectMode redirect = RedirectMode::Follow)
    {
        FetchOptions options;
        options.mode = mode;
        options.redirect = redirect;
        return options;
    }

    // The bindings' calling order.
    Outcome Run(FetchJob& job)
    {
        // One turn of the loop is one hop: the job fills out, the loader fetches it, and the job
        // judges the result and either asks for another hop or ends.
        Outcome outcome;
        browser::ResourceRequest out;
        // A request that its mode forbids ends here with Fail, before the loader is touched.
        FetchStep step = job.CheckMode(&out);
        while (step == FetchStep::Send)
        {
            // Recorded before the fetch, so a hop that fails is in the list too.
            outcome.sent.push_back(out);
            bool called = false;
            bool ok = false;
            bool hasResponse = false;
            browser::ResourceResponse response;
            // The callback captures locals of this turn by reference, so it has to run before
            // StartFetch returns; the check on called below makes sure that it did. The response
            // is copied because the pointer is used no further than the callback.
            loader.StartFetch(out, [&](bool fetched, browser::ResourceResponse* given) {
                called = true;
                ok = fetched;
                hasResponse = given != nullptr;
                if (given != nullptr)
                    response = *given;
            });
            EXPECT_TRUE(called);
            // The job gets a null response when the loader had none, and out is overwritten with
            // the next hop if the step is Send again.
            step = job.CheckResponse(ok, hasResponse ? &response : nullptr, &out);
            // Responses of preflights and followed redirects are dropped; the one that ended the
            // job is kept.
            if (step == FetchStep::Done)
                outcome.response = response;
            // A guard against a job that never finishes. The longest run in these tests is 21
            // requests, so 64 is not reached by a working job.
            if (outcome.sent.size() > 64)
            {
                ADD_FAILURE() << "the job kept sending";
                break;
            }
        }
        outcome.step = step;
        if (step == FetchStep::Done)
        {
            // Filtering works in place on the outcome's copy and is done after Done, so tests see
            // what a script would see, not what the server sent.
            job.FilterResponse(&outcome.response);
            outcome.type = job.Type();
        }
        outcome.error = Std(job.error);
        return outcome;
    }

    // Builds a job that starts now. Without a cache, nothing learned from a preflight outlives the
    // job. Tests that need to look into the job or fix its start time build it themselves and call
    // the other overload.
    Outcome Run(browser::ResourceRequest request, FetchOptions options, browser::PreflightCache* cache = nullptr)
    {
        FetchJob job(std::move(request), std::move(options), cache, static_cast<int64_t>(core::Clock::Now()));
        return Run(job);
    }

    // The page's requests come first and then the other server's, so across the two servers the
    // order is not the order in time.
    std::vector<ServedRequest> Served() const
    {
        std::vector<ServedRequest> all = page.Requests();
        for (const ServedRequest& r : other.Requests())
            all.push_back(r);
        return all;
    }

    // Members are built in this order and destroyed in reverse. The mutex and the routes must
    // stand before the servers, whose handlers use them from the first request until the server is
    // gone.
    std::mutex routeMutex;
    std::map<std::string, std::function<std::string(const ServedRequest&)>> routes;
    browser::test::ScriptedHttpServer page;
    browser::test::ScriptedHttpServer other;
    browser::test::LoopbackLoader loader;
};

TEST_F(FetchTest, SameOriginRequestsAndTheOriginHeader)
{
    // The key has no method, so this one answer serves the GET, the PUT and both POSTs below.
    On("/data", HttpResponse(200, "OK", {{"Content-Type", "text/plain"}, {"Set-Cookie", "a=b"}}, "hello"));

    const Outcome get = Run(Request(page.Url("/data#frag")), Options(RequestMode::CORS));
    ASSERT_EQ(get.step, FetchStep::Done) << get.error;
    EXPECT_EQ(get.type, ResponseType::Basic);
    EXPECT_EQ(get.response.status, 200u);
    EXPECT_EQ(std::string(get.response.body.begin(), get.response.body.end()), "hello");
    // A basic response keeps everything but the forbidden Set-Cookie, and its URL has no fragment.
    EXPECT_EQ(HeaderOf(get.response, "Content-Type"), "text/plain");
    // Set to true beforehand, so the check below passes only if the lookup really reports the
    // header as missing.
    bool cookie = true;
    HeaderOf(get.response, "Set-Cookie", &cookie);
    EXPECT_FALSE(cookie);
    EXPECT_EQ(Std(get.response.url), page.Url("/data"));
    EXPECT_FALSE(get.response.redirected);

    // A PUT with a custom header would need a preflight on another origin. On the page's own
    // origin it goes out directly, and the route for /data would not hide an OPTIONS request from
    // the count below.
    const Outcome put = Run(Request(page.Url("/data"), "PUT", {{"X-Custom", "1"}}), Options(RequestMode::CORS));
    ASSERT_EQ(put.step, FetchStep::Done) << put.error;

    FetchOptions noCors = Options(RequestMode::NoCORS);
    const Outcome post = Run(Request(page.Url("/data"), "POST"), noCors);
    // The same options are changed between the two POSTs, so the referrer policy is the one
    // difference between them.
    noCors.referrerPolicy = browser::ReferrerPolicy::NoReferrer;
    const Outcome postNoReferrer = Run(Request(page.Url("/data"), "POST"), noCors);
    ASSERT_EQ(postNoReferrer.step, FetchStep::Done);

    const std::vector<ServedRequest> served = page.Requests();
    // The exact count has to hold before the entries are indexed: GET, PUT, POST, and POST without
    // a referrer.
    ASSERT_EQ(served.size(), 4u);  // no preflight for any of them
    EXPECT_EQ(served[0].method, "GET");
    // A same-origin GET carries no Origin header, while the other methods below do.
    EXPECT_FALSE(served[0].HasHeader("Origin"));
    EXPECT_EQ(served[1].method, "PUT");
    EXPECT_EQ(served[1].Header("Origin"), PageOrigin());
    EXPECT_EQ(served[1].Header("X-Custom"), "1");
    EXPECT_EQ(served[2].Header("Origin"), PageOrigin());
    // The policy hides the origin's value but not the header, which is still sent as null.
    EXPECT_EQ(served[3].Header("Origin"), "null");
}

TEST_F(FetchTest, ReferrerPolicyShapesTheOriginOfNoCorsRequests)
{
    // The answer has a header and a body on purpose, so that the empty fields checked below are
    // the work of the filter.
    On("/sink", HttpResponse(200, "OK", {{"X-Secret", "1"}}, "body"));
    using browser::ReferrerPolicy;
    struct Case
    {
        ReferrerPolicy policy;
        // Only the initiator's origin is set to https; nothing is served over TLS. The loopback
        // URL stays http, which makes the request a downgrade.
        bool httpsPage;  // an https page sending to an http URL
        bool sameOrigin;
        std::string expected;  // "origin" for the page's origin
    };
    // The strict policies and NoReferrerWhenDowngrade give null on the way from https to http,
    // while OriginWhenCrossOrigin and UnsafeURL keep the origin even then.
    // StrictOriginWhenCrossOrigin appears twice to show that the downgrade, not the other origin,
    // is what hides it. SameOrigin gives null as soon as the target is of another origin.
    const Case cases[] = {
        {ReferrerPolicy::NoReferrer, false, false, "null"},
        {ReferrerPolicy::UnsafeURL, false, false, "origin"},
        {ReferrerPolicy::Origin, false, false, "origin"},
        {ReferrerPolicy::OriginWhenCrossOrigin, true, false, "origin"},
        {ReferrerPolicy::StrictOriginWhenCrossOrigin, false, false, "origin"},
        {ReferrerPolicy::StrictOriginWhenCrossOrigin, true, false, "null"},
        {ReferrerPolicy::StrictOrigin, true, false, "null"},
        {ReferrerPolicy::NoReferrerWhenDowngrade, true, false, "null"},
        {ReferrerPolicy::UnsafeURL, true, false, "https://page.example"},
        {ReferrerPolicy::SameOrigin, false, false, "null"},
        {ReferrerPolicy::SameOrigin, false, true, "origin"},
    };
    for (const Case& c : cases)
    {
        // Both records are emptied so that Served holds the request of this row alone.
        page.ClearRequests();
        other.ClearRequests();
        const std::string origin = c.httpsPage ? "https://page.example" : PageOrigin();
        const std::string url = c.sameOrigin ? page.Url("/sink") : other.Url("/sink");
        FetchOptions options = Options(RequestMode::NoCORS);
        options.referrerPolicy = c.policy;
        // A POST is used because a GET in this mode has no Origin header to look at, as the end of
        // the test shows.
        const Outcome outcome = Run(Request(url, "POST", {}, origin), options);
        ASSERT_EQ(outcome.step, FetchStep::Done) << outcome.error;
        const std::vector<ServedRequest> served = Served();
        ASSERT_EQ(served.size(), 1u);
        // The word origin in the table is replaced by the origin this row used, since the page's
        // port is not known when the table is written.
        EXPECT_EQ(served[0].Header("Origin"), c.expected == "origin" ? origin : c.expected)
            << "policy " << int(c.policy) << (c.httpsPage ? " from https" : "");
        if (!c.sameOrigin)
        {
            // Cross-origin without CORS: an opaque response shows nothing.
            EXPECT_EQ(outcome.type, ResponseType::Opaque);
            // The server answered 200, but the status reads 0, so a script can't even tell whether
            // the resource exists.
            EXPECT_EQ(outcome.response.status, 0u);
            EXPECT_TRUE(outcome.response.url.IsEmpty());
            EXPECT_TRUE(outcome.response.statusText.IsEmpty());
            EXPECT_TRUE(outcome.response.headers.IsEmpty());
            EXPECT_TRUE(outcome.response.body.IsEmpty());
            EXPECT_FALSE(outcome.response.redirected);
        }
    }
    // A GET carries no Origin header outside cors tainting.
    page.ClearRequests();
    other.ClearRequests();
    ASSERT_EQ(Run(Request(other.Url("/sink")), Options(RequestMode::NoCORS)).step, FetchStep::Done);
    EXPECT_FALSE(Served().at(0).HasHeader("Origin"));
}

TEST_F(FetchTest, ModeRefusalsSendNothing)
{
    struct Case
    {
        std::string url;
        FetchOptions options;
        FetchStep step;
        ResponseType tainting;
        std::string error;
    };
    const std::string blob = "blob:https://b.example/5ba1";
    // The rows expect the fragment to be cut from the URL in the messages: /x#f is reported as /x.
    // A blob: URL of another origin is refused in cors mode because it is not HTTP, yet without
    // CORS it may be sent and its response becomes Opaque. A data: URL counts as Basic in either
    // mode, in any case of its scheme, although its origin is opaque.
    const Case cases[] = {
        {other.Url("/x#f"), Options(RequestMode::SameOrigin), FetchStep::Fail, ResponseType::Basic,
         "Fetch blocked the request for " + other.Url("/x") +
             ": it is of another origin, which its mode, same-origin, keeps it from"},
        {other.Url("/x"), Options(RequestMode::NoCORS, RedirectMode::Manual), FetchStep::Fail, ResponseType::Basic,
         "Fetch blocked the request for " + other.Url("/x") +
             ": it is of another origin, which without CORS it may only reach following its redirects, and its "
             "redirect mode is manual"},
        {other.Url("/x"), Options(RequestMode::NoCORS, RedirectMode::Error), FetchStep::Fail, ResponseType::Basic,
         "Fetch blocked the request for " + other.Url("/x") +
             ": it is of another origin, which without CORS it may only reach following its redirects, and its "
             "redirect mode is error"},
        {blob, Options(RequestMode::CORS), FetchStep::Fail, ResponseType::Basic,
         "CORS blocked the request for " + blob + ": it is of another origin, and not an HTTP URL"},
        {blob, Options(RequestMode::NoCORS), FetchStep::Send, ResponseType::Opaque, ""},
        {"data:text/plain,hi", Options(RequestMode::SameOrigin), FetchStep::Send, ResponseType::Basic, ""},
        {"DATA:,hi", Options(RequestMode::CORS), FetchStep::Send, ResponseType::Basic, ""},
        // A URL that does not parse is a network error, never the client's own.
        {"not a url", Options(RequestMode::SameOrigin), FetchStep::Fail, ResponseType::Basic,
         "Fetch blocked the request for not a url: it is no URL"},
        {"//relative#x", Options(RequestMode::NoCORS), FetchStep::Fail, ResponseType::Basic,
         "Fetch blocked the request for //relative: it is no URL"},
    };
    for (const Case& c : cases)
    {
        FetchOptions options = c.options;
        options.localScheme = core::String("not");  // no parsable URL has it
        // The job is asked directly and nothing is passed to a loader, so the rows that end in
        // Send do not reach a server either.
        FetchJob job(Request(c.url), options, nullptr, 0);
        browser::ResourceRequest out;
        EXPECT_EQ(job.CheckMode(&out), c.step) << c.url;
        // The tainting is checked on refused rows as well: there it stays Basic, so a refusal
        // leaves the job as it began.
        EXPECT_EQ(job.tainting, c.tainting) << c.url;
        EXPECT_EQ(Std(job.error), c.error) << c.url;
        if (c.step == FetchStep::Send)
        {
            EXPECT_EQ(Std(out.url), c.url);
            // The loader must not follow redirects itself, because the job has to judge each
            // target and apply its own limit and rewrites.
            EXPECT_FALSE(out.followRedirects);
        }
    }
    EXPECT_TRUE(Served().empty());
}

TEST_F(FetchTest, LocalSchemeCountsAsTheClientsOwn)
{
    FetchOptions options = Options(RequestMode::SameOrigin);
    options.localScheme = core::String("file");
    // The initiator is null, an origin that matches nothing, so the request can pass same-origin
    // mode only through the local scheme.
    FetchJob own(Request("file:///C:/page.html", "GET", {}, "null"), options, nullptr, 0);
    browser::ResourceRequest out;
    EXPECT_EQ(own.CheckMode(&out), FetchStep::Send);
    EXPECT_EQ(own.tainting, ResponseType::Basic);

    // http, https, blob and data never count, whatever the client names.
    options.localScheme = core::String("http");
    // The URL is http and of another origin. If naming http as the local scheme had any effect,
    // this request would be allowed.
    FetchJob http(Request(other.Url("/x")), options, nullptr, 0);
    EXPECT_EQ(http.CheckMode(&out), FetchStep::Fail);
}

TEST_F(FetchTest, PreflightRequestAndCache)
{
    // Counts the OPTIONS requests that really arrived, which shows over several runs whether the
    // cache spared one.
    int preflights = 0;
    On("OPTIONS /api", [&](const ServedRequest& r) {
        ++preflights;
        return HttpResponse(204, "No Content",
                            {{"Access-Control-Allow-Origin", r.Header("Origin")},
                             {"Access-Control-Allow-Credentials", "true"},
                             {"Access-Control-Allow-Methods", "PUT"},
                             {"Access-Control-Allow-Headers", "X-B, x-a"},
                             {"Access-Control-Max-Age", "600"}});
    });
    // The request itself is checked again after its preflight, so this answer needs its own CORS
    // headers. Credentials are on by default, which is why the origin is named and not *.
    On("PUT /api", HttpResponse(200, "OK",
                                {{"Access-Control-Allow-Origin", PageOrigin()}, {"Access-Control-Allow-Credentials", "true"}},
                                "put done"));

    browser::PreflightCache cache;
    // The same instant goes to the job and into the expected expiry, so the comparison further
    // down can be exact.
    const int64_t now = static_cast<int64_t>(core::Clock::Now());
    // X-B is listed before X-A and Accept is added to see the header list sorted and without the
    // safelisted name.
    FetchJob job(Request(other.Url("/api#f"), "PUT", {{"X-B", "2"}, {"X-A", "1"}, {"Accept", "*/*"}}),
                 Options(RequestMode::CORS), &cache, now);
    const Outcome first = Run(job);
    ASSERT_EQ(first.step, FetchStep::Done) << first.error;
    EXPECT_EQ(first.type, ResponseType::CORS);
    EXPECT_EQ(std::string(first.response.body.begin(), first.response.body.end()), "put done");

    std::vector<ServedRequest> served = other.Requests();
    // Asserted before the entries are indexed: the preflight first, then the PUT.
    ASSERT_EQ(served.size(), 2u);
    const ServedRequest& preflight = served[0];
    EXPECT_EQ(preflight.method, "OPTIONS");
    EXPECT_EQ(preflight.target, "/api");
    EXPECT_EQ(preflight.Header("Accept"), "*/*");
    // The preflight announces the method and the unsafe header names, but carries neither the
    // headers nor their values.
    EXPECT_EQ(preflight.Header("Access-Control-Request-Method"), "PUT");
    EXPECT_EQ(preflight.Header("Access-Control-Request-Headers"), "x-a,x-b");
    EXPECT_EQ(preflight.Header("Origin"), PageOrigin());
    EXPECT_FALSE(preflight.HasHeader("X-A"));
    EXPECT_EQ(served[1].method, "PUT");
    EXPECT_EQ(served[1].Header("X-A"), "1");
    EXPECT_EQ(served[1].Header("Origin"), PageOrigin());
    // The preflight hop asked for no credentials; the request keeps its own.
    EXPECT_EQ(first.sent[0].credentials, browser::CredentialsMode::Omit);
    EXPECT_EQ(first.sent[1].credentials, browser::CredentialsMode::Include);

    // The answer was cached for 600 seconds under the URL without fragment.
    ASSERT_EQ(cache.Count(), 3u);
    // The lifetime is turned into clock ticks through float, the same way the job is expected to
    // do it. A calculation in integers could round differently and miss by a few ticks.
    const int64_t expiry = now + static_cast<int64_t>(600.0f * static_cast<float>(core::Clock::Frequency));
    for (const auto& entry : cache.Entries())
    {
        EXPECT_EQ(Std(entry.url), other.Url("/api"));
        EXPECT_EQ(Std(entry.origin), PageOrigin());
        // The entries carry the mode of the request, Include, and not the Omit of the preflight
        // hop. Otherwise a request without credentials could use what was allowed for one with
        // them, or the other way round.
        EXPECT_TRUE(entry.credentials);
        EXPECT_EQ(entry.expiry, expiry);
    }

    // A second identical request inside the lifetime sends no preflight.
    const Outcome second = Run(Request(other.Url("/api"), "PUT", {{"x-a", "3"}}), Options(RequestMode::CORS), &cache);
    ASSERT_EQ(second.step, FetchStep::Done) << second.error;
    EXPECT_EQ(preflights, 1);

    // A refused response clears the entries; the next request is preflighted again.
    On("PUT /api", HttpResponse(200, "OK", {}, "no cors"));
    const Outcome refused = Run(Request(other.Url("/api"), "PUT", {{"x-a", "3"}}), Options(RequestMode::CORS), &cache);
    ASSERT_EQ(refused.step, FetchStep::Fail);
    EXPECT_EQ(refused.error, "CORS blocked the response from " + other.Url("/api") +
                                 ": it has no Access-Control-Allow-Origin");
    // All three entries are gone, not just those the refused request used: x-b was not sent this
    // time.
    EXPECT_EQ(cache.Count(), 0u);
    // This run is refused as well, so its outcome is ignored; the count of preflights is what
    // matters.
    Run(Request(other.Url("/api"), "PUT", {{"x-a", "3"}}), Options(RequestMode::CORS), &cache);
    EXPECT_EQ(preflights, 2);
}

TEST_F(FetchTest, PreflightAnswers)
{
    struct Case
    {
        const char* name;
        const char* method;
        Headers requestHeaders;
        // The rows with credentials use 2 and the others 0. The value is copied into the request's
        // credentials field as it is.
        uint8_t credentials;
        int status;
        Headers answer;  // beside Access-Control-Allow-Origin
        // The text {url} stands for the request's URL and is filled in by the loop.
        std::string error;  // empty: the request goes through
    };
    const std::string at = "CORS blocked the request for {url} at its preflight: ";
    // A preflight passes with any ok status, so 204 is fine, but a redirect is a failure and is
    // not followed. Methods are compared in exact case, header names in any case. With credentials
    // a * is just a name and allows nothing. Authorization has to be named even when * is there.
    // Empty pieces in a list are skipped, but a space inside a piece makes the whole list invalid.
    // The last row allows PUT and still fails, so the CORS check comes before the lists.
    const Case cases[] = {
        {"204 passes", "PUT", {}, 0, 204, {{"Access-Control-Allow-Methods", "PUT"}}, ""},
        {"302 fails", "PUT", {}, 0, 302, {{"Location", "/elsewhere"}}, at + "its status, 302, is no ok status"},
        {"methods are case-sensitive", "PUT", {}, 0, 200, {{"Access-Control-Allow-Methods", "put"}},
         at + "it does not allow the method PUT"},
        {"* without credentials", "PUT", {}, 0, 200, {{"Access-Control-Allow-Methods", "*"}}, ""},
        {"* with credentials", "PUT", {}, 2, 200,
         {{"Access-Control-Allow-Methods", "*"}, {"Access-Control-Allow-Credentials", "true"}},
         at + "it does not allow the method PUT"},
        {"no methods header", "DELETE", {}, 0, 200, {}, at + "it does not allow the method DELETE"},
        {"authorization needs its name", "GET", {{"Authorization", "Basic eDp5"}}, 0, 200,
         {{"Access-Control-Allow-Headers", "*"}},
         at + "it does not allow the header authorization, which only its name lets through"},
        {"authorization named", "GET", {{"Authorization", "Basic eDp5"}}, 0, 200,
         {{"Access-Control-Allow-Headers", "AUTHORIZATION, *"}}, ""},
        {"unsafe header not listed", "GET", {{"X-Custom", "1"}}, 0, 200, {{"Access-Control-Allow-Headers", "x-other"}},
         at + "it does not allow the header x-custom"},
        {"header * with credentials", "GET", {{"X-Custom", "1"}}, 2, 200,
         {{"Access-Control-Allow-Headers", "*"}, {"Access-Control-Allow-Credentials", "true"}},
         at + "it does not allow the header x-custom"},
        {"a space inside a piece", "GET", {{"X-Custom", "1"}}, 0, 200, {{"Access-Control-Allow-Headers", "x custom"}},
         at + "its Access-Control-Allow-Methods or its Access-Control-Allow-Headers is no list of names"},
        {"an empty piece is skipped", "GET", {{"X-Custom", "1"}}, 0, 200,
         {{"Access-Control-Allow-Headers", "x-a,, X-Custom ,"}}, ""},
        {"CORS check of the preflight", "PUT", {}, 2, 200, {{"Access-Control-Allow-Methods", "PUT"}},
         at + "its Access-Control-Allow-Credentials is not true, as a request with credentials needs it to be"},
    };
    for (const Case& c : cases)
    {
        other.ClearRequests();
        // The lambda refers to the row of this turn. The next turn replaces it before it sends
        // anything, so no answer uses a row that is over.
        On("OPTIONS /p", [&](const ServedRequest& r) {
            // A copy, because the origin is added to it while the row itself is const.
            Headers headers = c.answer;
            headers.emplace_back("Access-Control-Allow-Origin", r.Header("Origin"));
            return HttpResponse(c.status, "Answer", headers);
        });
        // This answer passes the CORS check with and without credentials, so any failure in this
        // test must come from the preflight. Its key has no method because the rows use several.
        On("/p", HttpResponse(200, "OK",
                              {{"Access-Control-Allow-Origin", PageOrigin()}, {"Access-Control-Allow-Credentials", "true"}},
                              "done"));
        browser::ResourceRequest request = Request(other.Url("/p"), c.method, c.requestHeaders);
        request.credentials = c.credentials;
        const Outcome outcome = Run(std::move(request), Options(RequestMode::CORS));
        std::string expected = c.error;
        // The 5 is the length of {url}. Rows that pass have no message and thus nothing to
        // replace.
        if (const size_t place = expected.find("{url}"); place != std::string::npos)
            expected.replace(place, 5, other.Url("/p"));
        if (c.error.empty())
        {
            EXPECT_EQ(outcome.step, FetchStep::Done) << c.name << ": " << outcome.error;
            // The preflight and the request. On failure the count is 1, which proves that a
            // refused request does not leave the client.
            EXPECT_EQ(other.Requests().size(), 2u) << c.name;
        }
        else
        {
            EXPECT_EQ(outcome.step, FetchStep::Fail) << c.name;
            EXPECT_EQ(outcome.error, expected) << c.name;
            EXPECT_EQ(other.Requests().size(), 1u) << c.name;  // the preflight only
        }
    }
}

TEST_F(FetchTest, MaxAgeSetsTheLifetime)
{
    struct Case
    {
        // The dash leaves the header out altogether, while an empty text sends it with an empty
        // value.
        std::string maxAge;  // "-" for none
        int64_t seconds;
    };
    // Lifetimes are capped at 7200 seconds, and a number too long for an integer is capped as
    // well, not taken as invalid. A value that is not all digits, an empty one and a missing
    // header all fall back to 5 seconds, so 6o0 does not count as 6. A 0 is taken as it is.
    const Case cases[] = {{"600", 600}, {"100000", 7200}, {"99999999999999999999999", 7200}, {"6o0", 5},
                          {"", 5},       {"-", 5},         {"0", 0}};
    for (const Case& c : cases)
    {
        On("OPTIONS /age", [&](const ServedRequest& r) {
            Headers headers = {{"Access-Control-Allow-Origin", r.Header("Origin")}, {"Access-Control-Allow-Methods", "PUT"}};
            if (c.maxAge != "-")
                headers.emplace_back("Access-Control-Max-Age", c.maxAge);
            return HttpResponse(200, "OK", headers);
        });
        On("PUT /age", HttpResponse(200, "OK", {{"Access-Control-Allow-Origin", "*"}}));
        browser::PreflightCache cache;
        // A small fixed start time is enough, as the job is handed its time and the expiry is
        // counted from there.
        const int64_t now = 1000;
        browser::ResourceRequest request = Request(other.Url("/age"), "PUT");
        // Without credentials the PUT passes with *, and the cached entry is stored without them,
        // which the match below has to ask for.
        request.credentials = browser::CredentialsMode::Omit;
        FetchJob job(std::move(request), Options(RequestMode::CORS), &cache, now);
        ASSERT_EQ(Run(job).step, FetchStep::Done) << c.maxAge;
        ASSERT_EQ(cache.Count(), 1u) << c.maxAge;
        // At a start of 1000 and a lifetime of 600 seconds, the expiry is 1000 plus 600 times the
        // clock's ticks per second.
        EXPECT_EQ(cache.At(0).expiry,
                  now + static_cast<int64_t>(static_cast<float>(c.seconds) * static_cast<float>(core::Clock::Frequency)))
            << c.maxAge;
        // A lifetime of 0 stores an entry that never matches.
        EXPECT_EQ(cache.MatchMethod(PageOrigin().c_str(), other.Url("/age").c_str(), false, "PUT", now), c.seconds != 0)
            << c.maxAge;
    }
}

TEST_F(FetchTest, RedirectLimit)
{
    // Each of /hop1 to /hop21 redirects to the next one, so /hop22 is the first path that gives a
    // real answer.
    for (int i = 1; i <= 21; ++i)
        On("/hop" + std::to_string(i), HttpResponse(302, "Found", {{"Location", "/hop" + std::to_string(i + 1)}}));
    On("/hop22", HttpResponse(200, "OK", {}, "arrived"));

    // From /hop2 it takes exactly 20 redirects, those of /hop2 to /hop21, to arrive. This is the
    // most that is allowed.
    const Outcome twenty = Run(Request(page.Url("/hop2#start")), Options(RequestMode::SameOrigin));
    ASSERT_EQ(twenty.step, FetchStep::Done) << twenty.error;
    EXPECT_EQ(std::string(twenty.response.body.begin(), twenty.response.body.end()), "arrived");
    EXPECT_TRUE(twenty.response.redirected);
    // The response's URL has no fragment, whereas the last request sent still has one, as checked
    // next.
    EXPECT_EQ(Std(twenty.response.url), page.Url("/hop22"));
    // The fragment travels with every redirect that has none.
    EXPECT_EQ(Std(twenty.sent.back().url), page.Url("/hop22#start"));

    // Starting one hop earlier makes 21 redirects. The message names the first URL, not the one
    // where the limit was hit.
    const Outcome refused = Run(Request(page.Url("/hop1#start")), Options(RequestMode::SameOrigin));
    EXPECT_EQ(refused.step, FetchStep::Fail);
    EXPECT_EQ(refused.error, "Fetch blocked the request for " + page.Url("/hop1") + ": it was redirected more than 20 times");
    // The 21 requests are /hop1 to /hop21. The answer of the last one asks for redirect 21, which
    // is refused, so /hop22 is not requested.
    EXPECT_EQ(refused.sent.size(), 21u);
}

TEST_F(FetchTest, RedirectRewritesAndRefusals)
{
    On("/see-other", HttpResponse(303, "See Other", {{"Location", "/echo"}}));
    On("/temporary", HttpResponse(307, "Temporary", {{"Location", "/echo"}}));
    On("/moved", HttpResponse(301, "Moved", {{"Location", "/echo"}}));
    // The answer is the method, a colon and the body, so one comparison shows what became of both
    // after a redirect.
    On("/echo", [](const ServedRequest& r) { return HttpResponse(200, "OK", {}, r.method + ":" + r.body); });
    On("/no-location", HttpResponse(302, "Found", {{"X-Kept", "1"}}, "stay"));
    On("/to-ftp", HttpResponse(302, "Found", {{"Location", "ftp://files.example/a#x"}}));
    On("/to-nothing", HttpResponse(302, "Found", {{"Location", "http://[bad"}}));
    On("/error-mode", HttpResponse(302, "Found", {{"Location", "/echo"}}));

    // Two headers that describe the body and one that does not. When a redirect drops the body,
    // the first two must go with it and X-Keep must stay.
    const Headers typed = {{"Content-Type", "text/plain"}, {"Content-Language", "en"}, {"X-Keep", "k"}};
    // A 303 turns the PUT into a GET without a body, so the echo is "GET:".
    browser::ResourceRequest put = Request(page.Url("/see-other"), "PUT", typed);
    put.body = core::Array<uint8_t>({'a', 'b'});
    const Outcome seeOther = Run(std::move(put), Options(RequestMode::SameOrigin));
    ASSERT_EQ(seeOther.step, FetchStep::Done) << seeOther.error;
    EXPECT_EQ(std::string(seeOther.response.body.begin(), seeOther.response.body.end()), "GET:");
    // The last record is the hop to /echo; the one before it is the original PUT with all its
    // headers.
    const std::vector<ServedRequest> afterSeeOther = page.Requests();
    EXPECT_FALSE(afterSeeOther.back().HasHeader("Content-Type"));
    EXPECT_FALSE(afterSeeOther.back().HasHeader("Content-Language"));
    EXPECT_EQ(afterSeeOther.back().Header("X-Keep"), "k");

    // The same POST through two statuses: 307 keeps method and body and gives POST:ab, while 301
    // turns a POST into a GET and gives "GET:".
    for (const char* path : {"/temporary", "/moved"})
    {
        page.ClearRequests();
        browser::ResourceRequest post = Request(page.Url(path), "POST", typed);
        post.body = core::Array<uint8_t>({'a', 'b'});
        const Outcome outcome = Run(std::move(post), Options(RequestMode::SameOrigin));
        ASSERT_EQ(outcome.step, FetchStep::Done) << outcome.error;
        const std::string expected = std::string(path) == "/temporary" ? "POST:ab" : "GET:";
        EXPECT_EQ(std::string(outcome.response.body.begin(), outcome.response.body.end()), expected) << path;
        // Content-Type has to be there exactly when the body was kept, so the expected echo serves
        // as the condition.
        EXPECT_EQ(page.Requests().back().HasHeader("Content-Type"), expected == "POST:ab") << path;
    }

    // A redirect status without a Location is an ordinary response: it is returned with its own
    // status and headers and is no error.
    const Outcome noLocation = Run(Request(page.Url("/no-location")), Options(RequestMode::SameOrigin));
    ASSERT_EQ(noLocation.step, FetchStep::Done);
    EXPECT_EQ(noLocation.response.status, 302u);
    EXPECT_EQ(HeaderOf(noLocation.response, "X-Kept"), "1");

    // This target is a valid URL of the wrong scheme, and its fragment is left out of the message.
    // The next one has an unclosed bracket and doesn't parse, which has a message of its own.
    const Outcome ftp = Run(Request(page.Url("/to-ftp")), Options(RequestMode::SameOrigin));
    EXPECT_EQ(ftp.error, "Fetch blocked the request for " + page.Url("/to-ftp") +
                             ": it was redirected to ftp://files.example/a, which is no HTTP URL");
    const Outcome nothing = Run(Request(page.Url("/to-nothing")), Options(RequestMode::SameOrigin));
    EXPECT_EQ(nothing.error, "Fetch blocked the request for " + page.Url("/to-nothing") +
                                 ": it was redirected to http://[bad, which is no URL");
    // In error mode the redirect itself is the failure, even though its target is on the same
    // origin and would answer.
    const Outcome errorMode = Run(Request(page.Url("/error-mode")), Options(RequestMode::SameOrigin, RedirectMode::Error));
    EXPECT_EQ(errorMode.error, "Fetch blocked the request for " + page.Url("/error-mode") +
                                   ": it was redirected, which its redirect mode, error, does not let it be");

    // In manual mode the redirect ends the job as Done, with status, headers and body emptied.
    // Unlike an opaque response it keeps its URL, without the fragment.
    const Outcome manual = Run(Request(page.Url("/error-mode#m")), Options(RequestMode::SameOrigin, RedirectMode::Manual));
    ASSERT_EQ(manual.step, FetchStep::Done);
    EXPECT_EQ(manual.type, ResponseType::OpaqueRedirect);
    EXPECT_EQ(manual.response.status, 0u);
    EXPECT_TRUE(manual.response.headers.IsEmpty());
    EXPECT_TRUE(manual.response.body.IsEmpty());
    EXPECT_EQ(Std(manual.response.url), page.Url("/error-mode"));
}

TEST_F(FetchTest, CrossOriginRedirectsTaintAndDropAuthorization)
{
    // page /start -> other /bounce -> page /end, all in cors mode.
    On("/start", [&](const ServedRequest&) {
        return HttpResponse(302, "Found", {{"Location", OtherOrigin() + "/bounce"}, {"Access-Control-Allow-Origin", "*"}});
    });
    On("/bounce", [&](const ServedRequest&) {
        return HttpResponse(302, "Found", {{"Location", PageOrigin() + "/end"}, {"Access-Control-Allow-Origin", "*"}});
    });
    On("/end", HttpResponse(200, "OK", {{"Access-Control-Allow-Origin", "*"}, {"X-Hidden", "h"}, {"Content-Type", "a/b"}},
                            "end"));
    browser::ResourceRequest request = Request(page.Url("/start"), "GET", {{"Authorization", "Basic eDp5"}});
    // Each hop answers with *, which passes only without credentials.
    request.credentials = browser::CredentialsMode::Omit;
    FetchJob job(std::move(request), Options(RequestMode::CORS), nullptr, 0);
    const Outcome outcome = Run(job);
    ASSERT_EQ(outcome.step, FetchStep::Done) << outcome.error;
    // The job remembers that the chain left the page's origin and then moved on to a different
    // one. Coming back home does not undo it.
    EXPECT_TRUE(job.taintedOrigin);
    EXPECT_EQ(outcome.type, ResponseType::CORS);
    EXPECT_EQ(HeaderOf(outcome.response, "Content-Type"), "a/b");
    // The page's own server sent X-Hidden, but the response is of type CORS by now, so its header
    // is filtered as for another origin.
    bool hidden = true;
    HeaderOf(outcome.response, "X-Hidden", &hidden);
    EXPECT_FALSE(hidden);

    const std::vector<ServedRequest> first = page.Requests();
    const std::vector<ServedRequest> bounce = other.Requests();
    // Three requests in all and no preflight among them: two to the page's server, /start and
    // /end, and one to the other.
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(bounce.size(), 1u);
    EXPECT_EQ(first[0].Header("Authorization"), "Basic eDp5");
    EXPECT_FALSE(first[0].HasHeader("Origin"));  // same-origin, basic
    // Authorization is dropped on the first hop to another origin, so a secret meant for the
    // page's server does not reach the other one.
    EXPECT_FALSE(bounce[0].HasHeader("Authorization"));
    EXPECT_EQ(bounce[0].Header("Origin"), PageOrigin());
    // The origin is replaced by null because a server on the way chose this target, and the page
    // must not seem to have asked for it directly.
    EXPECT_EQ(first[1].Header("Origin"), "null");  // back home, but tainted

    // Credentials in a redirect target are refused under CORS.
    On("/userinfo", [&](const ServedRequest&) {
        return HttpResponse(302, "Found", {{"Location", "http://u:p@127.0.0.1:" + std::to_string(other.Port()) + "/x"},
                                           {"Access-Control-Allow-Origin", "*"}});
    });
    const Outcome userinfo = Run(Request(page.Url("/userinfo")), Options(RequestMode::CORS));
    EXPECT_EQ(userinfo.error, "CORS blocked the request for " + page.Url("/userinfo") +
                                  ": it was redirected to a URL with a user name or a password");
}

TEST_F(FetchTest, ExposedHeaders)
{
    // Origin and credentials are both allowed by name, so this answer passes the check in either
    // mode and the two runs differ only in how the exposed * is read.
    On("/exposed", [&](const ServedRequest&) {
        return HttpResponse(200, "OK",
                            {{"Access-Control-Allow-Origin", PageOrigin()},
                             {"Access-Control-Allow-Credentials", "true"},
                             {"Access-Control-Expose-Headers", "*"},
                             {"X-One", "1"},
                             {"Set-Cookie", "c=d"},
                             {"Content-Type", "text/plain"}});
    });
    On("/listed", HttpResponse(200, "OK",
                               {{"Access-Control-Allow-Origin", "*"},
                                {"Access-Control-Expose-Headers", "x-one, Set-Cookie"},
                                {"X-One", "1"},
                                {"X-Two", "2"},
                                {"Set-Cookie", "c=d"}}));

    browser::ResourceRequest omit = Request(other.Url("/exposed"));
    omit.credentials = browser::CredentialsMode::Omit;
    const Outcome withoutCredentials = Run(std::move(omit), Options(RequestMode::CORS));
    ASSERT_EQ(withoutCredentials.step, FetchStep::Done) << withoutCredentials.error;
    // Without credentials the * exposes every header, except for Set-Cookie, which stays hidden
    // even so.
    EXPECT_EQ(HeaderOf(withoutCredentials.response, "X-One"), "1");
    bool found = true;
    HeaderOf(withoutCredentials.response, "Set-Cookie", &found);
    EXPECT_FALSE(found);

    // With credentials the * is an ordinary name that no header here has, so X-One disappears and
    // only headers that are safelisted anyway remain.
    const Outcome withCredentials = Run(Request(other.Url("/exposed")), Options(RequestMode::CORS));
    ASSERT_EQ(withCredentials.step, FetchStep::Done) << withCredentials.error;
    HeaderOf(withCredentials.response, "X-One", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(HeaderOf(withCredentials.response, "Content-Type"), "text/plain");
    // This looks at the whole list, so a header that slips through the filter is caught even if
    // the test does not know its name.
    for (const core::StringPair& header : withCredentials.response.headers)
        EXPECT_TRUE(Std(header.first) == "Content-Type" || Std(header.first) == "Content-Length") << Std(header.first);

    // The request has its default credentials, and this server answers with *, so the check fails
    // before any header is filtered.
    const Outcome listed = Run(Request(other.Url("/listed")), Options(RequestMode::CORS));
    // The wildcard origin passes without credentials only.
    EXPECT_EQ(listed.step, FetchStep::Fail);
    browser::ResourceRequest listedOmit = Request(other.Url("/listed"));
    listedOmit.credentials = browser::CredentialsMode::Omit;
    const Outcome listedWithout = Run(std::move(listedOmit), Options(RequestMode::CORS));
    ASSERT_EQ(listedWithout.step, FetchStep::Done);
    // The exposed name is written x-one and still matches X-One. X-Two is not listed, and
    // Set-Cookie stays hidden although it is.
    EXPECT_EQ(HeaderOf(listedWithout.response, "X-One"), "1");
    HeaderOf(listedWithout.response, "X-Two", &found);
    EXPECT_FALSE(found);
    HeaderOf(listedWithout.response, "Set-Cookie", &found);
    EXPECT_FALSE(found);
}

TEST_F(FetchTest, NetworkFailureLeavesNoSentenceAndClearsTheCache)
{
    // A port nothing listens on: take one from a server that is gone.
    uint16_t closedPort = 0;
    {
        // The block ends the server's life before the fetch starts, which frees the port but keeps
        // its number.
        browser::test::ScriptedHttpServer gone([](const ServedRequest&) { return std::string(); });
        closedPort = gone.Port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
    browser::PreflightCache cache;
    // The entries must not expire during the test, hence the largest time. Two belong to the URL,
    // one with credentials and one without, and the third to another URL. The cached PUT also lets
    // the request go without a preflight, so the failure is that of the request itself.
    cache.AddMethod(PageOrigin().c_str(), url.c_str(), true, "PUT", INT64_MAX);
    cache.AddHeader(PageOrigin().c_str(), url.c_str(), false, "x-a", INT64_MAX);
    cache.AddHeader(PageOrigin().c_str(), "http://elsewhere.example/", false, "x-a", INT64_MAX);

    core::test::CaptureSink log;
    core::test::ScopedSink scope(log);
    const Outcome outcome = Run(Request(url, "PUT"), Options(RequestMode::CORS), &cache);
    EXPECT_EQ(outcome.step, FetchStep::Fail);
    // An empty message marks a failure of the network, as opposed to a refusal by a rule, which
    // has a sentence.
    EXPECT_EQ(outcome.error, "");
    // Both entries of the failed URL are removed, whatever their credentials flag, and the entry
    // of the other URL survives.
    ASSERT_EQ(cache.Count(), 1u);
    EXPECT_EQ(Std(cache.At(0).url), "http://elsewhere.example/");
}

TEST_F(FetchTest, LoaderFollowedRedirects)
{
    // A loader that follows redirects itself reports the final URL; the job
    // then judges that URL by the mode rules.
    loader.alwaysFollowRedirects = true;
    // The route has no CORS headers, which does no harm because the page's own origin serves it.
    // The job doesn't see this redirect, only the response at its end.
    On("/away", [&](const ServedRequest&) { return HttpResponse(302, "Found", {{"Location", OtherOrigin() + "/there"}}); });
    On("/there", HttpResponse(200, "OK", {{"Access-Control-Allow-Origin", "*"}, {"X-Secret", "s"}}, "there"));

    browser::ResourceRequest omit = Request(page.Url("/away"));
    omit.credentials = browser::CredentialsMode::Omit;
    // The job has a name here because its list of URLs is read after the run.
    FetchJob cors(std::move(omit), Options(RequestMode::CORS), nullptr, 0);
    const Outcome corsOutcome = Run(cors);
    ASSERT_EQ(corsOutcome.step, FetchStep::Done) << corsOutcome.error;
    EXPECT_EQ(corsOutcome.type, ResponseType::CORS);
    EXPECT_EQ(Std(corsOutcome.response.url), other.Url("/there"));
    EXPECT_TRUE(corsOutcome.response.redirected);
    // The list holds the requested URL and the final one, so the job has added the URL it learned
    // from the loader. This is also why the response counts as redirected.
    EXPECT_EQ(cors.urlList.Count(), 2u);

    // The response of another origin becomes Opaque although the request was for the page's own
    // URL, so its X-Secret can't be read.
    const Outcome noCors = Run(Request(page.Url("/away")), Options(RequestMode::NoCORS));
    ASSERT_EQ(noCors.step, FetchStep::Done);
    EXPECT_EQ(noCors.type, ResponseType::Opaque);

    // The first check passes, as the requested URL is of the page's origin, and the refusal comes
    // after the fetch. The message therefore names the final URL and not the requested one.
    const Outcome sameOrigin = Run(Request(page.Url("/away")), Options(RequestMode::SameOrigin));
    EXPECT_EQ(sameOrigin.step, FetchStep::Fail);
    EXPECT_EQ(sameOrigin.error, "Fetch blocked the request for " + other.Url("/there") +
                                    ": it is of another origin, which its mode, same-origin, keeps it from");
}

// These helpers work on strings and headers alone, so the test does without the fixture and its
// servers.
TEST(FetchURLs, Helpers)
{
    EXPECT_EQ(Std(browser::SchemeOfURLString("HTTPS://a.example/")), "https");
    // No scheme gives an empty string, not an error.
    EXPECT_EQ(Std(browser::SchemeOfURLString("nonsense")), "");
    EXPECT_TRUE(browser::IsHTTPURL("http://a.example/"));
    EXPECT_FALSE(browser::IsHTTPURL("ws://a.example/"));
    EXPECT_TRUE(browser::AreSameOriginURLs("https://a.example/x", "https://a.example:443/y"));
    // An opaque origin equals nothing, not even that of the very same URL, and a text that doesn't
    // parse behaves alike. Equal strings are no shortcut here.
    EXPECT_FALSE(browser::AreSameOriginURLs("data:,x", "data:,x"));
    EXPECT_FALSE(browser::AreSameOriginURLs("nonsense", "nonsense"));
    // Both sides are parsed, so the case of the host does not matter and the fragments are left
    // out.
    EXPECT_TRUE(browser::EqualURLsExcludingFragments("https://a.example/x#1", "https://A.example/x#2"));
    EXPECT_FALSE(browser::EqualURLsExcludingFragments("https://a.example/x", "https://a.example/y"));
    // When the texts don't parse they are compared as they are, up to the #, so these two are
    // equal.
    EXPECT_TRUE(browser::EqualURLsExcludingFragments("no url#1", "no url#2"));

    browser::ResourceResponse response;
    // Each call adds one more header to the same response, so the checks below see a growing list
    // under one name written in different ways.
    auto add = [&](const char* name, const char* value) {
        response.headers.PushBack(core::StringPair{core::String(name), core::String(value)});
    };
    core::Optional<core::Array<core::String>> values;
    // The result says whether the header is well formed, and the optional whether it is there at
    // all. A missing header is thus a success without a value.
    EXPECT_TRUE(browser::ExtractHeaderListValues(response, "X-List", values));
    EXPECT_FALSE(values.HasValue());
    add("X-List", "  ");
    // A header of blanks is present and valid but has no entries: a value that holds an empty
    // list.
    EXPECT_TRUE(browser::ExtractHeaderListValues(response, "x-list", values));
    ASSERT_TRUE(values.HasValue());
    EXPECT_TRUE(values.Value().IsEmpty());
    // Together with the blank header from before, the pieces are empty, a, empty and b`|~. Empty
    // ones are skipped, which leaves two. The signs in the second are legal in an HTTP token.
    add("x-list", "a, ,b`|~");
    EXPECT_TRUE(browser::ExtractHeaderListValues(response, "x-list", values));
    ASSERT_TRUE(values.HasValue());
    ASSERT_EQ(values.Value().Count(), 2u);
    EXPECT_EQ(Std(values.Value()[1]), "b`|~");
    // The slash is not allowed in a token. One bad piece fails the whole header, and the output is
    // emptied, so the names that were valid a moment ago can't be used by mistake.
    add("X-List", "c/d");
    EXPECT_FALSE(browser::ExtractHeaderListValues(response, "X-LIST", values));
    EXPECT_FALSE(values.HasValue());
}
}
