// fetch() from a page against loopback HTTP servers: what the server received, the Response that
// came back, redirects in each mode, null bodies, and CORS against a second port.

#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace fetch_loopback_tests
{
namespace
{
    using browser::scripting::ScriptEngine;
    using browser::test::HttpResponse;
    using browser::test::ServedRequest;

    // The class passes itself to its base as the template argument, which lets the base call
    // Answer without a virtual method. The tests pair two views of one exchange: the text a script
    // leaves in "done", read through Settled, and the request the server recorded, read through
    // Last.
    class FetchLoopbackTest : public scripting_tests::LoopbackPageFixture<FetchLoopbackTest>
    {
    public:
        // The first matching target wins and anything else falls through to the 404. The flag
        // matters for "/open" alone: asked for on the page's own origin, that target is answered
        // with 404.
        std::string Answer(const ServedRequest& request, bool crossOrigin)
        {
            const std::string& target = request.target;
            // The reason phrase is not the usual "OK", so a statusText made up from the code 200
            // would show. The padded value and the cookie header are there to be trimmed and
            // hidden on the way to the script.
            if (target == "/json")
                return HttpResponse(200, "Fine", {{"Content-Type", "application/json"}, {"X-Padded", "  v  "},
                                                  {"Set-Cookie", "a=1"}},
                                    "{\"n\": 42}");
            // Puts the method and the body into the reply, so a script can tell what arrived: a
            // PUT of "hi" comes back as "PUT hi".
            if (target == "/echo")
                return HttpResponse(200, "OK", {{"Content-Type", "text/plain"}}, request.method + " " + request.body);
            if (target == "/redirect")
                return HttpResponse(302, "Found", {{"Location", "/json"}}, "");
            if (target == "/empty")
                return HttpResponse(204, "No Content", {}, "");
            // The wildcard lets any origin read the reply, but no header exposes X-Hidden, so a
            // cross-origin script must not see it. Content-Type is on the CORS safelist and stays
            // visible.
            if (target == "/open" && crossOrigin)
                return HttpResponse(200, "OK", {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "text/plain"},
                                                {"X-Hidden", "h"}},
                                    "shared");
            // The worker asks for the relative "json", which reaches "/json" only when it is
            // resolved against the worker script's own URL. A failure is posted as well, so the
            // test shows its message instead of running out of turns.
            if (target == "/worker.js")
                return HttpResponse(200, "OK", {{"Content-Type", "text/javascript"}},
                                    "fetch('json').then(function (r) { return r.json().then(function (v) {"
                                    "  postMessage([r.type, v.n, r.url.split('/').pop()].join()); }); },"
                                    "  function (e) { postMessage('failed ' + e.message); });");
            if (target == "/closed")
                return HttpResponse(200, "OK", {{"Content-Type", "text/plain"}}, "private");
            return HttpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "missing");
        }

        // Runs the script, which sets the global "done" to a text when it has finished.
        std::string Settled(const char* source)
        {
            // Clears what an earlier script in the same test left behind; otherwise the first
            // check would take the old result for the new one.
            Run("var done = undefined;");
            Run(source);
            // The bound turns a promise that never settles into a failed comparison instead of a
            // hang.
            for (int turn = 0; turn < 200; ++turn)
            {
                // Both are needed in each turn: script tasks and loader work feed each other, so a
                // fetch takes several turns to reach its callbacks.
                engine.RunDueTasks();
                loader.Pump();
                // Only undefined counts as unfinished, so a script may finish with null or an
                // empty string.
                if (!Run("done === undefined").AsBoolean())
                {
                    const javascript::Value value = Run("String(done)");
                    if (!value.IsString())
                        return "not a string";
                    const core::String text = value.AsString()->ToUtf8();
                    return std::string(text.Data(), text.Length());
                }
            }
            return "never settled";
        }
    };

    TEST_F(FetchLoopbackTest, AGetDeliversStatusLowercasedHeadersAndTheBody)
    {
        // JSON.stringify puts quotes around the padded value, so "v" proves that the spaces on
        // both sides are gone. The cookie header reads as absent although the server sent it.
        EXPECT_EQ(Settled("fetch('/json').then(function (r) { return r.json().then(function (v) {"
                          "  done = [r.status, r.statusText, r.type, r.ok, r.redirected, r.headers.get('content-type'),"
                          "    JSON.stringify(r.headers.get('x-padded')), r.headers.has('set-cookie'), [...r.headers.keys()].indexOf('x-padded') >= 0,"
                          "    v.n, r.url === here + 'json'].join('|'); }); })"),
                  "200|Fine|basic|true|false|application/json|\"v\"|false|true|42|true");
        const ServedRequest* request = Last("/json");
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->method, "GET");
        EXPECT_EQ(request->Header("Accept"), "*/*");
        // The append has to throw. If it went through, "done" would stay undefined and the result
        // would be "never settled".
        EXPECT_EQ(Settled("fetch('/json').then(function (r) { try { r.headers.append('a', 'b'); } catch (e) { done = e.message; } })"),
                  "Headers are immutable.");
    }

    TEST_F(FetchLoopbackTest, APostSendsItsBodyAndHeaders)
    {
        EXPECT_EQ(Settled("fetch('/echo', {method: 'POST', body: 'payload', headers: {'X-Note': 'n', accept: 'text/plain'}})"
                          ".then(function (r) { return r.text(); }).then(function (t) { done = t; })"),
                  "POST payload");
        const ServedRequest* request = Last("/echo");
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->Header("X-Note"), "n");
        EXPECT_EQ(request->Header("Accept"), "text/plain");
        EXPECT_EQ(request->Header("Content-Type"), "text/plain;charset=UTF-8");
        // The bytes 104 and 105 are "hi" in ASCII. This goes to the same target as the POST, so
        // the POST's headers are checked first.
        EXPECT_EQ(Settled("fetch('/echo', {method: 'PUT', body: new Uint8Array([104, 105])}).then(function (r) { return r.text(); })"
                          ".then(function (t) { done = t; })"),
                  "PUT hi");
    }

    TEST_F(FetchLoopbackTest, URLSearchParamsBodiesAreFormEncoded)
    {
        EXPECT_EQ(Settled("fetch('/echo', {method: 'POST', body: new URLSearchParams('a=1&b=x y')})"
                          ".then(function (r) { return r.text(); }).then(function (t) { done = t; })"),
                  "POST a=1&b=x+y");
        const ServedRequest* request = Last("/echo");
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->Header("Content-Type"), "application/x-www-form-urlencoded;charset=UTF-8");
        // Nothing is sent here: the Request itself holds the encoded body and the derived header.
        // The ampersand inside the value becomes %26, since a bare one would start a new pair.
        EXPECT_EQ(Settled("var r = new Request('/x', {method: 'POST', body: new URLSearchParams([['k', 'v&w']])});"
                          "r.text().then(function (t) { done = r.headers.get('content-type') + ' ' + t; })"),
                  "application/x-www-form-urlencoded;charset=UTF-8 k=v%26w");
    }

    TEST_F(FetchLoopbackTest, RedirectsFollowFailOrComeBackOpaque)
    {
        EXPECT_EQ(Settled("fetch('/redirect').then(function (r) { done = [r.status, r.redirected, r.url.split('/').pop()].join(); })"),
                  "200,true,json");
        // join writes null as an empty string, so the gap between the two zeros is the null body.
        // The URL stays that of the redirect, not of its target.
        EXPECT_EQ(Settled("fetch('/redirect', {redirect: 'manual'}).then(function (r) {"
                          "  done = [r.type, r.status, r.body, [...r.headers].length, r.url === here + 'redirect'].join(); })"),
                  "opaqueredirect,0,,0,true");
        EXPECT_EQ(Settled("fetch('/redirect', {redirect: 'error'}).catch(function (e) { done = e.message; })"),
                  "Failed to fetch");
        // Concatenation spells null out, which tells a missing body from an empty one.
        EXPECT_EQ(Settled("fetch('/empty').then(function (r) { done = r.status + ' ' + r.body + ' ' + r.bodyUsed; })"),
                  "204 null false");
        // Answer ignores the method for "/json", yet a HEAD response must read as empty, which
        // leaves just the prefix.
        EXPECT_EQ(Settled("fetch('/json', {method: 'HEAD'}).then(function (r) { return r.text(); }).then(function (t) { done = 'x' + t; })"),
                  "x");
    }

    TEST_F(FetchLoopbackTest, AnotherPortIsAnotherOrigin)
    {
        EXPECT_EQ(Settled("fetch(other + 'open').then(function (r) { return r.text().then(function (t) {"
                          "  done = [r.type, t, r.headers.get('content-type'), r.headers.has('x-hidden')].join(); }); })"),
                  "cors,shared,text/plain,false");
        EXPECT_EQ(Settled("fetch(other + 'closed').catch(function (e) { done = e.message; })"), "Failed to fetch");
        // In no-cors mode the same reply resolves but reveals nothing: status 0, a null body and
        // an empty URL, the last two both joined as empty text.
        EXPECT_EQ(Settled("fetch(other + 'closed', {mode: 'no-cors'}).then(function (r) {"
                          "  done = [r.type, r.status, r.body, r.url].join(); })"),
                  "opaque,0,,");
        // The mode forbids the request even though "/open" would allow it. The script gets the
        // same message as for other failures, so the reason is looked for in the warnings.
        EXPECT_EQ(Settled("fetch(other + 'open', {mode: 'same-origin'}).catch(function (e) { done = e.message; })"),
                  "Failed to fetch");
        EXPECT_TRUE(Warned("same-origin"));
    }

    TEST_F(FetchLoopbackTest, AnAbortAfterTheCallRejectsAndSendsNothing)
    {
        // Starts from an empty record, so a null from Last below means that this fetch sent
        // nothing.
        server->ClearRequests();
        // The abort runs in the same script as the call, before Settled first pumps the loader.
        // The test therefore needs fetch() to put off sending until the script has ended.
        EXPECT_EQ(Settled("var ac = new AbortController(); fetch('/json', {signal: ac.signal}).catch(function (e) { done = e.name; });"
                          "ac.abort();"),
                  "AbortError");
        EXPECT_EQ(Last("/json"), nullptr);
    }

    TEST_F(FetchLoopbackTest, ABlockingFetchRunsEveryHopBeforeItReturns)
    {
        std::string origin = server->Url("/");
        // An origin has no trailing slash, while the URL of "/" ends in one.
        origin.pop_back();
        browser::scripting::ScriptFetch fetch;
        fetch.request.initiatorOrigin = core::String(origin.c_str());
        fetch.request.url = core::String(server->Url("/redirect").c_str());
        fetch.initiatorType = core::String("xmlhttprequest");
        // Starts with a value the call is not expected to give, so Basic below must have been
        // written by it.
        browser::ResponseType type = browser::ResponseType::Opaque;
        browser::ResourceResponse response;
        // No loop is turned here: the redirect and the reply from "/json" must both be complete
        // when the call returns.
        ASSERT_TRUE(browser::scripting::RunBlockingFetch(engine, *window, fetch, type, response));
        EXPECT_EQ(type, browser::ResponseType::Basic);
        EXPECT_EQ(response.status, 200u);
        EXPECT_TRUE(response.redirected);
        EXPECT_EQ(std::string(response.url.Data(), response.url.Length()), server->Url("/json"));
        // The body is counted bytes, not a terminated string, so the length is passed along.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.body.Data()), response.body.Count()), "{\"n\": 42}");

        // Another origin without CORS headers fails, and the console says why.
        fetch.request.url = core::String(other->Url("/closed").c_str());
        EXPECT_FALSE(browser::scripting::RunBlockingFetch(engine, *window, fetch, type, response));
        EXPECT_EQ(type, browser::ResponseType::CORS);
        EXPECT_TRUE(Warned("CORS"));

        // A data: URL is answered in memory.
        fetch.request.url = core::String("data:,inline");
        ASSERT_TRUE(browser::scripting::RunBlockingFetch(engine, *window, fetch, type, response));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.body.Data()), response.body.Count()), "inline");
    }

    TEST_F(FetchLoopbackTest, AWorkerFetchesAgainstItsOwnURL)
    {
        // A plain EventTarget takes the place of the worker object, and the script's last
        // expression hands it to C++. The messages pile up in "heard".
        const javascript::Value worker = Run("var heard = []; var worker = new EventTarget();"
                                             "worker.addEventListener('message', function (e) { heard.push(e.data); }); worker");
        const std::string url = server->Url("/worker.js");
        ASSERT_NE(engine.StartWorker(window, worker, core::StringView(url.data(), url.data() + url.size()), "", false),
                  nullptr);
        // Polling carries the first message over into "done", whether it arrives before or after
        // this script starts.
        EXPECT_EQ(Settled("var poll = setInterval(function () { if (heard.length) { clearInterval(poll); done = heard[0]; } }, 1);"),
                  "basic,42,json");
    }
}
}
