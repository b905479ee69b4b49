// XMLHttpRequest from a page against loopback HTTP servers: open and the request headers, the
// exact event sequences of success, failure, abort and timeout, request bodies and what the server
// received, the response views, synchronous requests, and requests from a worker.

#include "browser/scripting/fetch/XMLHttpRequestBindings.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace xml_http_request_tests
{
namespace
{
    using browser::scripting::ScriptEngine;
    using browser::test::HttpResponse;
    using browser::test::ServedRequest;

    // Tests drive page script through Run, Text or Settled, while Answer holds the reply for each
    // path they request. Script globals such as x, log and heard live on between calls within one
    // test, and some tests rely on that.
    class XMLHttpRequestTest : public scripting_tests::LoopbackPageFixture<XMLHttpRequestTest>
    {
    public:
        void SetUp() override
        {
            // A fatal gtest assertion returns only from the function it stands in, so a failed
            // base SetUp still comes back here. The check that follows keeps Run from using an
            // engine that was never set up.
            LoopbackPageFixture::SetUp();
            if (HasFatalFailure())
                return;
            // Defines the global helper that most event tests build on: readystatechange is logged
            // as 'rs1' to 'rs4', the others as name(loaded,total,lengthComputable), with 'up.' in
            // front for the upload object. Listeners run in the order they were added, so an
            // onloadend set after track finds the loadend entry already in the log when it joins
            // it.
            Run("function track(x, log) {"
                "  ['readystatechange', 'loadstart', 'progress', 'load', 'loadend', 'error', 'abort', 'timeout']"
                "  .forEach(function (t) { x.addEventListener(t, function (e) {"
                "    log.push(t === 'readystatechange' ? 'rs' + x.readyState"
                "             : (x instanceof XMLHttpRequestUpload ? 'up.' : '') + t + '(' + e.loaded + ',' + e.total + ','"
                "               + e.lengthComputable + ')'); }); }); }");
        }

        void TearDown() override
        {
            // Must come before the base teardown: a reply still waiting in "/late" leaves its loop
            // at once instead of running out its full wait.
            lateReleased = true;
            LoopbackPageFixture::TearDown();
        }

        // Starts true, so "/late" answers without delay unless a test lowers the flag first. It is
        // atomic because a test changes it while Answer may be polling it.
        std::atomic<bool> lateReleased{true};

        // Compares the whole request target, so a query string would make a path miss. Anything
        // unmatched falls through to the 404 at the end, which has no CORS header. The tests use
        // that: "/closed" on the other origin has no entry here and therefore ends as a network
        // error.
        std::string Answer(const ServedRequest& request, bool crossOrigin)
        {
            const std::string& target = request.target;
            if (target == "/text")
                return HttpResponse(200, "Fine", {{"Content-Type", "text/plain"}}, "hello");
            // Joins method, content type and body with single spaces. A missing part leaves its
            // space behind, which is why a GET with neither is expected as "GET" and two spaces.
            if (target == "/echo")
                return HttpResponse(200, "OK", {{"Content-Type", "text/plain"}},
                                    request.method + " " + request.Header("Content-Type") + " " + request.body);
            // The names are in mixed case and out of order so that lower-casing and sorting show
            // in the result. Content-Length-Note begins with the whole of Content-Length, which
            // checks that the shorter name sorts first. The two-byte body accounts for the
            // expected "content-length: 2".
            if (target == "/headers")
                return HttpResponse(200, "OK", {{"X-A", "1"}, {"b", "3"}, {"a-z", "2"}, {"Content-Length-Note", "n"}},
                                    "..");
            // The body byte is é in windows-1252 but malformed as UTF-8, so the text comes out
            // right only if the charset is found behind the tab.
            if (target == "/tabs")
                return HttpResponse(200, "OK",
                                    {{"X-Tab", "\t a\t\tb \t"}, {"Content-Type", "text/plain;\tcharset=windows-1252"}},
                                    "\xE9");
            // The body starts with a UTF-8 byte order mark, which a JSON parser does not accept as
            // white space. Reading 42 from it shows that decoding removed the mark before parsing.
            if (target == "/json")
                return HttpResponse(200, "OK", {{"Content-Type", "application/json"}}, "\xEF\xBB\xBF{\"n\": 42}");
            if (target == "/badjson")
                return HttpResponse(200, "OK", {{"Content-Type", "application/json"}}, "{nope");
            // The header gives no charset, so the byte E9 becomes é only if the encoding in the
            // XML declaration is honoured.
            if (target == "/xml")
                return HttpResponse(200, "OK", {{"Content-Type", "text/xml"}},
                                    "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r a=\"\xE9\"/>");
            // If the parsed document ran its script, the page's global ran would turn from 0 to 1.
            // The test reads it back after loading.
            if (target == "/html")
                return HttpResponse(200, "OK", {{"Content-Type", "text/html"}},
                                    "<meta charset=windows-1252><p id=p>\xE9</p><script>parent.ran = 1</script>");
            // Sends no Content-Type, so this path shows the defaults for type and charset. The
            // letter t is not a hex digit and so ends the first escape; a letter from a to f there
            // would be taken into it.
            if (target == "/latin")
                return HttpResponse(200, "OK", {}, "\xE9t\xE9");
            if (target == "/empty")
                return HttpResponse(204, "No Content", {}, "");
            // The fragment in Location must not show up in responseURL, which is expected to end
            // in plain "text".
            if (target == "/redirect")
                return HttpResponse(302, "Found", {{"Location", "/text#x"}}, "");
            if (target == "/slow")
            {
                // Longer than the 1 ms timeout the worker's synchronous request sets.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                return HttpResponse(200, "OK", {{"Content-Type", "text/plain"}}, "slow");
            }
            // The wait is bounded at 10000 sleeps of at least 1 ms, so a test that never sets the
            // flag gets its answer after some ten seconds instead of hanging.
            if (target == "/late")
            {
                // Held until the test lets it go, so the timeout is sure to come first.
                for (int waited = 0; !lateReleased && waited < 10000; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return HttpResponse(200, "OK", {{"Content-Type", "text/plain"}}, "late");
            }
            // Only the other origin gets this reply. The same path on the page's own origin falls
            // through to the 404.
            if (target == "/open" && crossOrigin)
                return HttpResponse(200, "OK", {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "text/plain"}},
                                    "shared");
            // The relative URLs resolve against the worker script's own address. Setting
            // responseType to 'document' must be ignored in a worker; if it threw, the outer catch
            // would post the error's name and message, so a failure shows as text rather than as a
            // test that never settles. The inner catch records the state and status left behind by
            // the timed-out request.
            if (target == "/worker.js")
                return HttpResponse(200, "OK", {{"Content-Type", "text/javascript"}},
                                    "try { var x = new XMLHttpRequest(); x.open('GET', 'text', false); x.send();"
                                    "var sync = x.responseText; x.responseType = 'document';"
                                    "var t = new XMLHttpRequest(); t.open('GET', 'slow', false); t.timeout = 1;"
                                    "try { t.send(); } catch (e) { sync += ' ' + e.name + ' ' + t.readyState + ' ' + t.status; }"
                                    "var y = new XMLHttpRequest(); y.open('GET', 'xml');"
                                    "y.onload = function () { postMessage([sync, x.responseType, y.responseXML !== null].join()); };"
                                    "y.send(); } catch (e) { postMessage(e.name + ': ' + e.message); }");
            return HttpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "missing");
        }

        // Returns the script's completion value as UTF-8. Any other type comes back as a
        // description, so the comparison fails with a readable message instead of AsString being
        // used on a value that is no string.
        std::string Text(const char* source)
        {
            const javascript::Value value = Run(source);
            if (!value.IsString())
                return "not a string: " + Describe(value);
            const core::String text = value.AsString()->ToUtf8();
            return std::string(text.Data(), text.Length());
        }

        // Runs the script, which sets the global "done" to a text when it has finished.
        // Without pumping here only the turns deliver responses, at most one turn each 5 ms.
        std::string Settled(const char* source, bool pump = true)
        {
            // The global outlives each call, so without this reset a second Settled in the same
            // test would find the previous answer and return it at once.
            Run("var done = undefined;");
            Run(source);
            // Looks before doing any work, so a script that set done while it ran costs no turn.
            // Without pumping, the 400 turns of at least 5 ms give a request two seconds or more
            // to finish.
            for (int turn = 0; turn < 400; ++turn)
            {
                // The strict comparison means that null or an empty string counts as finished,
                // while a script that sets done to undefined does not.
                if (!Run("done === undefined").AsBoolean())
                    return Text("String(done)");
                engine.RunDueTasks();
                if (pump)
                    loader.Pump();
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // No test expects this text, so a request that hangs fails its comparison with a clear
            // reason.
            return "never settled";
        }
    };

    TEST_F(XMLHttpRequestTest, TheInterfacesHaveTheirConstantsAndConstructors)
    {
        // The third value assigns 9 to the constant and reads it again. In sloppy-mode script a
        // write to a read-only property is dropped without an error, so 4 is expected once more.
        EXPECT_EQ(Text("[XMLHttpRequest.DONE, XMLHttpRequest.prototype.DONE, (XMLHttpRequest.DONE = 9, XMLHttpRequest.DONE),"
                       " Object.getPrototypeOf(XMLHttpRequest.prototype) === XMLHttpRequestEventTarget.prototype,"
                       " Object.getPrototypeOf(XMLHttpRequestUpload.prototype) === XMLHttpRequestEventTarget.prototype,"
                       " new XMLHttpRequest().upload instanceof XMLHttpRequestUpload, String(new XMLHttpRequest())].join()"),
                  "4,4,4,true,true,true,[object XMLHttpRequest]");
        // Each function in the list must throw, and 'none' would mark one that did not. Calling
        // open on a plain object gives "Illegal invocation", because the method checks what it is
        // called on.
        EXPECT_EQ(Text("var m = []; for (var f of [function () { new XMLHttpRequestUpload(); },"
                       " function () { new XMLHttpRequestEventTarget(); }, function () { XMLHttpRequest(); },"
                       " function () { XMLHttpRequest.prototype.open.call({}, 'GET', '/'); },"
                       " function () { new XMLHttpRequest().open('GET'); }])"
                       " try { f(); m.push('none'); } catch (e) { m.push(e.name + ': ' + e.message); } m.join('\\n')"),
                  "TypeError: Illegal constructor\n"
                  "TypeError: Illegal constructor\n"
                  "TypeError: Failed to construct 'XMLHttpRequest': Please use the 'new' operator, this DOM object "
                  "constructor cannot be called as a function.\n"
                  "TypeError: Illegal invocation\n"
                  "TypeError: Failed to execute 'open' on 'XMLHttpRequest': 2 arguments required, but only 1 present.");
        // Handlers keep objects and drop everything else; the upload object shares the event-target members.
        EXPECT_EQ(Text("var x = new XMLHttpRequest(), o = {}; x.onload = 5; var a = x.onload; x.onload = o;"
                       " x.upload.onprogress = o; [a, x.onload === o, x.upload.onprogress === o, x.onreadystatechange].join()"),
                  ",true,true,");
    }

    TEST_F(XMLHttpRequestTest, OpenNormalisesAndChecksItsArguments)
    {
        // The second open finds the object already in OPENED and fires no second readystatechange,
        // so both the counter and the state are 1. The method is matched against the forbidden
        // ones without regard to case, yet the message quotes 'tRaCe' as the script wrote it.
        EXPECT_EQ(Text("var m = [], x = new XMLHttpRequest(), n = 0; x.onreadystatechange = function () { n++; };"
                       "x.open('get', '/a#frag'); x.open('patch', '/a'); m.push(n, x.readyState);"
                       "for (var args of [['', '/'], ['tRaCe', '/'], ['GET', 'http://[x']])"
                       "  try { x.open(args[0], args[1]); } catch (e) { m.push(e.name + ': ' + e.message); }"
                       "m.join('\\n')"),
                  "1\n1\n"
                  "SyntaxError: Failed to execute 'open' on 'XMLHttpRequest': '' is not a valid HTTP method.\n"
                  "SecurityError: Failed to execute 'open' on 'XMLHttpRequest': 'tRaCe' HTTP method is unsupported.\n"
                  "SyntaxError: Failed to execute 'open' on 'XMLHttpRequest': Invalid URL 'http://[x'.");
        // A synchronous request from a document may not have a timeout or a response type.
        EXPECT_EQ(Text("var x = new XMLHttpRequest(); x.timeout = 5; var r; try { x.open('GET', '/', false); }"
                       " catch (e) { r = e.name + ': ' + e.message; } r"),
                  "InvalidAccessError: Failed to execute 'open' on 'XMLHttpRequest': Synchronous requests from a "
                  "document must not set a response type or a timeout.");
        // The reverse order of the check above: once a synchronous request is open, both setters
        // throw, so neither order lets a document combine them.
        EXPECT_EQ(Text("var x = new XMLHttpRequest(); x.open('GET', '/', false); var r; try { x.timeout = 1; }"
                       " catch (e) { r = e.name; } try { x.responseType = 'json'; } catch (e) { r += ' ' + e.name; } r"),
                  "InvalidAccessError InvalidAccessError");
        // The timeout is an unsigned 32-bit number.
        EXPECT_EQ(Text("var x = new XMLHttpRequest(), t = []; for (var v of [-1, 2.9, NaN, 4294967297]) { x.timeout = v;"
                       " t.push(x.timeout); } t.join()"),
                  "4294967295,2,0,1");
    }

    TEST_F(XMLHttpRequestTest, RequestHeadersAreCombinedCheckedAndSent)
    {
        // The first call comes before open and fails on the state alone, although its name and
        // value are valid. The line feed in the bad value appears unescaped in the message, hence
        // the real line break in the expected text.
        EXPECT_EQ(Text("var m = [], x = new XMLHttpRequest();"
                       "try { x.setRequestHeader('a', 'b'); } catch (e) { m.push(e.name); }"
                       "x.open('POST', '/echo');"
                       "for (var h of [['bad name', 'v'], ['X-V', 'a\\nb']])"
                       "  try { x.setRequestHeader(h[0], h[1]); } catch (e) { m.push(e.name + ': ' + e.message); }"
                       "m.join('\\n')"),
                  "InvalidStateError\n"
                  "SyntaxError: Failed to execute 'setRequestHeader' on 'XMLHttpRequest': 'bad name' is not a valid HTTP "
                  "header field name.\n"
                  "SyntaxError: Failed to execute 'setRequestHeader' on 'XMLHttpRequest': 'a\nb' is not a valid HTTP "
                  "header field value.");
        // The Cookie and X-HTTP-Method-Override calls do not throw; those headers are just not
        // sent, as the checks below show. Since the body is a string, the charset of the given
        // content type is rewritten to UTF-8 while its x=y parameter is kept.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('POST', '/echo');"
                          "x.setRequestHeader('X-Two', 'a'); x.setRequestHeader('x-two', 'b');"
                          "x.setRequestHeader('X-Pad', ' \\tv\\tw  '); x.setRequestHeader('Cookie', 'c=1');"
                          "x.setRequestHeader('X-HTTP-Method-Override', 'get, track'); x.setRequestHeader('X-Method-Override', 'patch');"
                          "x.setRequestHeader('Content-Type', 'text/plain; charset=latin1; x=y');"
                          "x.onload = function () { done = x.responseText; }; x.send('body');"),
                  "POST text/plain; charset=UTF-8; x=y body");
        // Looked up only after Settled has returned, when the server has already answered. The
        // fatal assertion below it protects the dereferences that follow.
        const ServedRequest* request = Last("/echo");
        ASSERT_NE(request, nullptr);
        // The two spellings of the name count as one header, and the values are joined in the
        // order of the calls.
        EXPECT_EQ(request->Header("X-Two"), "a, b");
        // Blanks and tabs are stripped from both ends of the value, but the tab in the middle
        // stays.
        EXPECT_EQ(request->Header("X-Pad"), "v\tw");
        EXPECT_FALSE(request->HasHeader("Cookie"));
        // Dropped because one item of its value, 'track', is a forbidden method; the harmless
        // 'get' beside it does not save it. X-Method-Override, checked next, is kept since 'patch'
        // is allowed.
        EXPECT_FALSE(request->HasHeader("X-HTTP-Method-Override"));
        EXPECT_EQ(request->Header("X-Method-Override"), "patch");
        // The script set no Accept header, so this is the default that send adds.
        EXPECT_EQ(request->Header("Accept"), "*/*");
    }

    TEST_F(XMLHttpRequestTest, BodiesCarryTheirBytesAndContentTypes)
    {
        // One request to "/echo", built from pieces of script. setUp is put between open and send
        // because setRequestHeader throws in any earlier state; body is a script expression, so
        // strings need their own quotes; expected is the echoed method, type and body.
        struct Case
        {
            const char* setUp;
            const char* body;
            const char* expected;
        };
        // An empty string still counts as a body and gets a content type, hence the trailing
        // space. The buffer holds the codes 104 and 105, "hi", and keeps its latin1 charset
        // because only text bodies have it rewritten. A quoted "UTF-8" already names the right
        // charset and is left as written, quotes included.
        const Case cases[] = {
            {"", "'text'", "POST text/plain;charset=UTF-8 text"},
            {"", "''", "POST text/plain;charset=UTF-8 "},
            {"x.setRequestHeader('Content-Type', 'a/b; charset=latin1');", "new Uint8Array([104, 105]).buffer",
             "POST a/b; charset=latin1 hi"},
            {"x.setRequestHeader('Content-Type', 'a/b; charset=\"UTF-8\"');", "'q'", "POST a/b; charset=\"UTF-8\" q"},
            {"", "new URLSearchParams('a=1&b=x y')", "POST application/x-www-form-urlencoded;charset=UTF-8 a=1&b=x+y"},
            {"", "new Blob(['blob'], {type: 'text/x-b'})", "POST text/x-b blob"},
            {"", "document.implementation.createDocument(null, 'r', null)", "POST application/xml;charset=UTF-8 <r/>"},
        };
        for (const Case& test : cases)
        {
            const std::string script = std::string("var x = new XMLHttpRequest(); x.open('POST', '/echo');") + test.setUp +
                                       "x.onload = function () { done = x.responseText; }; x.send(" + test.body + ");";
            EXPECT_EQ(Settled(script.c_str()), test.expected) << test.body;
        }
        // A GET ignores its body.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/echo');"
                          "x.onload = function () { done = x.responseText; }; x.send('ignored');"),
                  "GET  ");
    }

    TEST_F(XMLHttpRequestTest, AnAsynchronousRequestFiresItsEventsInOrder)
    {
        // loadstart fires inside send, before it returns, so it stands ahead of 'sent'; everything
        // from rs2 on arrives in later turns. In the upload check that follows, the echoed reply
        // is "POST text/plain;charset=UTF-8 abc", which is 4 + 1 + 24 + 1 + 3 = 33 bytes, the
        // number in its progress, load and loadend entries.
        EXPECT_EQ(Settled("var log = [], x = new XMLHttpRequest(); track(x, log); x.open('GET', '/text'); x.send();"
                          "log.push('sent'); x.onloadend = function () { done = log.join(' ') + ' ' + x.status + ' '"
                          "  + x.statusText + ' ' + x.responseText + ' ' + (x.responseURL === here + 'text'); };"),
                  "rs1 loadstart(0,0,false) sent rs2 rs3 progress(5,5,true) rs4 load(5,5,true) loadend(5,5,true) "
                  "200 Fine hello true");
        // With a body and upload listeners, the upload's events come first.
        EXPECT_EQ(Settled("var log = [], x = new XMLHttpRequest(); track(x, log); track(x.upload, log);"
                          "x.open('POST', '/echo'); x.send('abc');"
                          "x.onloadend = function () { done = log.join(' '); };"),
                  "rs1 loadstart(0,0,false) up.loadstart(0,3,true) up.progress(3,3,true) up.load(3,3,true) "
                  "up.loadend(3,3,true) rs2 rs3 progress(33,33,true) rs4 load(33,33,true) loadend(33,33,true)");
        // No body: no LOADING.
        EXPECT_EQ(Settled("var log = [], x = new XMLHttpRequest(); track(x, log); x.open('GET', '/empty'); x.send();"
                          "x.onloadend = function () { done = log.join(' ') + ' ' + x.status; };"),
                  "rs1 loadstart(0,0,false) rs2 progress(0,0,false) rs4 load(0,0,false) loadend(0,0,false) 204");
        // Redirects are followed; the response URL has no fragment.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/redirect'); x.send();"
                          "x.onload = function () { done = x.responseURL.slice(here.length) + ' ' + x.responseText; };"),
                  "text hello");
    }

    // Where nothing more is expected, the scripts wait 50 ms before reading the log, so a stray
    // late event would show up in it. In the reopen check, track's listener logs rs2 first and
    // then the second listener calls open, which logs rs1 from within; the state is then 1, so
    // that listener does not open again.
    TEST_F(XMLHttpRequestTest, FailuresAbortsAndReopensEndTheSequence)
    {
        // Another origin without CORS headers is a network error.
        EXPECT_EQ(Settled("var log = [], x = new XMLHttpRequest(); track(x, log); x.open('GET', other + 'closed'); x.send();"
                          "x.onloadend = function () { done = log.join(' ') + ' ' + x.status + ' [' + x.getAllResponseHeaders()"
                          "  + '] ' + x.getResponseHeader('content-type'); };"),
                  "rs1 loadstart(0,0,false) rs4 error(0,0,false) loadend(0,0,false) 0 [] null");
        // The counterpart of the failure above: the same other origin, but its reply carries
        // Access-Control-Allow-Origin, so the text can be read.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', other + 'open'); x.send();"
                          "x.onload = function () { done = x.responseText; };"),
                  "shared");
        // abort while under way, then DONE goes back to UNSENT silently.
        EXPECT_EQ(Settled("var log = [], x = new XMLHttpRequest(); track(x, log); track(x.upload, log);"
                          "x.open('POST', '/echo'); x.send('z'); x.abort(); log.push('state' + x.readyState);"
                          "setTimeout(function () { done = log.join(' '); }, 50);"),
                  "rs1 loadstart(0,0,false) up.loadstart(0,1,true) rs4 up.abort(0,0,false) up.loadend(0,0,false) "
                  "abort(0,0,false) loadend(0,0,false) state0");
        // open from the HEADERS_RECEIVED readystatechange ends the old request's sequence.
        EXPECT_EQ(Settled("var log = [], x = new XMLHttpRequest(); track(x, log); x.open('GET', '/text'); x.send();"
                          "x.addEventListener('readystatechange', function () { if (x.readyState === 2) x.open('GET', '/text'); });"
                          "setTimeout(function () { done = log.join(' '); }, 50);"),
                  "rs1 loadstart(0,0,false) rs2 rs1");
        // A send in the wrong state.
        EXPECT_EQ(Text("var x = new XMLHttpRequest(), r; try { x.send(); } catch (e) { r = e.name + ': ' + e.message; } r"),
                  "InvalidStateError: Failed to execute 'send' on 'XMLHttpRequest': The object's state must be OPENED.");
    }

    TEST_F(XMLHttpRequestTest, ATimeoutEndsTheRequestBeforeTheResponseArrives)
    {
        // Has to be lowered before the request goes out, or "/late" would answer at once and could
        // beat the 10 ms timeout. The false passed to Settled makes it sleep between turns, so
        // that time really passes.
        lateReleased = false;
        EXPECT_EQ(Settled("var log = [], x = new XMLHttpRequest(); track(x, log); x.open('GET', '/late'); x.timeout = 10;"
                          "x.send(); x.onloadend = function () { done = log.join(' ') + ' ' + x.status + ' [' + x.responseText + ']'; };",
                          false),
                  "rs1 loadstart(0,0,false) rs4 timeout(0,0,false) loadend(0,0,false) 0 []");
        // The late answer is dropped.
        lateReleased = true;
        // Uses x and log from the script above. The log holds five entries by then: rs1,
        // loadstart, rs4, timeout and loadend. Had the released answer still been processed during
        // these 100 ms, the count would be higher.
        EXPECT_EQ(Settled("setTimeout(function () { done = x.readyState + ' ' + log.length; }, 100);"), "4 5");
    }

    TEST_F(XMLHttpRequestTest, BlobAndDataURLsAreAnsweredInMemory)
    {
        // The Blob is looked up when open runs, in any case of the scheme, so a later revocation changes nothing.
        EXPECT_EQ(Settled("var u = URL.createObjectURL(new Blob(['from blob'], {type: 'text/x-a'}));"
                          "var x = new XMLHttpRequest(); x.open('GET', 'BLOB' + u.slice(4)); URL.revokeObjectURL(u);"
                          "x.onload = function () { done = [x.status, x.getResponseHeader('content-type'), x.responseText].join(); };"
                          "x.send();"),
                  "200,text/x-a,from blob");
        // Text runs no turns, so the answer has to be complete when send returns.
        EXPECT_EQ(Text("var x = new XMLHttpRequest(); x.open('GET', 'data:text/plain,inline', false); x.send();"
                       "[x.status, x.responseText].join()"),
                  "200,inline");
        // Credentials given to open go into a URL with a host and are ignored for one without.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', 'data:,a', true, 'u', 'p'); x.send();"
                          "x.onload = function () { done = x.responseURL; };"),
                  "data:,a");
    }

    TEST_F(XMLHttpRequestTest, ResponseHeadersAreCombinedAndSorted)
    {
        // JSON.stringify makes the line ends visible: each header, the last one too, ends in CR
        // LF. Names come out in lower case, while getResponseHeader finds X-A under any spelling.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/headers'); x.send();"
                          "x.onload = function () { done = JSON.stringify([x.getResponseHeader('x-A'), x.getAllResponseHeaders()]); };"),
                  "[\"1\",\"a-z: 2\\r\\nb: 3\\r\\ncontent-length: 2\\r\\ncontent-length-note: n\\r\\nx-a: 1\\r\\n\"]");
    }

    // A tab inside a header value reaches script as the server sent it, in XMLHttpRequest and in
    // fetch's Headers alike; the blanks around the value do not. A content type with a tab before
    // its parameters still names its charset.
    TEST_F(XMLHttpRequestTest, ATabInsideAResponseHeaderStaysATab)
    {
        // The value was sent as blank, tab, "a", two tabs, "b", blank and tab; only the ends are
        // trimmed. The second item is é as UTF-8, decoded from the single windows-1252 byte.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/tabs'); x.send();"
                          "x.onload = function () {"
                          "  done = JSON.stringify([x.getResponseHeader('x-tab'), x.responseText]); };"),
                  "[\"a\\t\\tb\",\"\xC3\xA9\"]");
        EXPECT_EQ(Settled("fetch('/tabs').then(function (r) { done = JSON.stringify(r.headers.get('X-Tab')); });"),
                  "\"a\\t\\tb\"");
    }

    TEST_F(XMLHttpRequestTest, TheResponseViewsFollowTheResponseType)
    {
        // Comparing response with itself shows that the object is built once and then kept;
        // parsing on each read would give two different objects.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/json'); x.responseType = 'json'; x.send();"
                          "x.onload = function () { done = [x.response.n, x.response === x.response].join(); };"),
                  "42,true");
        // Broken JSON raises no error event: load still fires and response is null on both reads.
        // join turns null into an empty string, which explains the two leading bars.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/badjson'); x.responseType = 'json'; x.send();"
                          "x.onload = function () { var r; try { x.responseText; } catch (e) { r = e.message; }"
                          "  done = [x.response, x.response, r].join('|'); };"),
                  "||Failed to read the 'responseText' property from 'XMLHttpRequest': The value is only accessible if "
                  "the object's 'responseType' is '' or 'text' (was 'json').");
        // As with JSON, repeated reads must give the same buffer, or a script's changes to it
        // would be lost on the next read.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/text'); x.responseType = 'arraybuffer'; x.send();"
                          "x.onload = function () { done = [x.response.byteLength, x.response === x.response].join(); };"),
                  "5,true");
        // The size is that of the three raw bytes, without any decoding. With no Content-Type in
        // the reply, the type falls back to text/xml.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/latin'); x.responseType = 'blob'; x.send();"
                          "x.onload = function () { done = [x.response.size, x.response.type].join(); };"),
                  "3,text/xml");
        // Text: UTF-8 by default, the override's charset when given, the XML declaration for XML.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/latin'); x.send();"
                          "x.onload = function () { var a = x.responseText; x.open('GET', '/latin');"
                          "  x.overrideMimeType('text/plain;charset=windows-1252');"
                          "  x.onload = function () { done = escape(a) + ' ' + x.responseText; }; x.send(); };"),
                  "%uFFFDt%uFFFD \xC3\xA9t\xC3\xA9");
        // The attribute checks the charset used by the parser and the last five characters, "é"/>
        // with its quotes, the one used for responseText. Both must follow the XML declaration.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/xml'); x.send();"
                          "x.onload = function () { done = [x.responseXML.documentElement.getAttribute('a'),"
                          "  x.responseXML === x.responseXML, x.responseXML.contentType, x.responseText.slice(-5)].join(); };"),
                  "\xC3\xA9,true,text/xml,\"\xC3\xA9\"/>");
        // HTML only as "document"; its scripts never run and the charset comes from the prescan.
        EXPECT_EQ(Settled("var ran = 0, x = new XMLHttpRequest(); x.open('GET', '/html'); x.send();"
                          "x.onload = function () { var a = x.responseXML; x.open('GET', '/html'); x.responseType = 'document';"
                          "  x.onload = function () { done = [a, x.response.getElementById('p').textContent,"
                          "    x.response.contentType, ran].join(); }; x.send(); };"),
                  ",\xC3\xA9,text/html,0");
        // An override that is no MIME type makes the response octet-stream: no document.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', '/xml'); x.overrideMimeType('nonsense'); x.send();"
                          "x.onload = function () { done = String(x.responseXML); };"),
                  "null");
        // Values of responseType are case-sensitive, and an unknown one is ignored without an
        // exception, so the property keeps its empty default.
        EXPECT_EQ(Text("var x = new XMLHttpRequest(); x.responseType = 'JSON'; x.responseType"), "");
    }

    TEST_F(XMLHttpRequestTest, ASynchronousRequestBlocksAndThrowsItsFailures)
    {
        // A synchronous request skips loadstart, rs2, rs3 and progress and goes straight to rs4.
        // The log is read right after send with no turns in between, so the events must have fired
        // before it returned.
        EXPECT_EQ(Text("var log = [], x = new XMLHttpRequest(); track(x, log); x.open('GET', '/text', false); x.send();"
                       "log.join(' ') + ' ' + x.responseText"),
                  "rs1 rs4 load(5,5,true) loadend(5,5,true) hello");
        // The failure comes only as the exception: neither rs4 nor error is logged, although
        // readyState is already 4. The server's address is replaced in the message so that the
        // expected text does not depend on it.
        EXPECT_EQ(Text("var log = [], x = new XMLHttpRequest(); track(x, log); x.open('GET', other + 'closed', false); var r;"
                       "try { x.send(); } catch (e) { r = e.name + ': ' + e.message.replace(other, 'OTHER/'); }"
                       "r + ' ' + log.join(' ') + ' ' + x.readyState"),
                  "NetworkError: Failed to execute 'send' on 'XMLHttpRequest': Failed to load 'OTHER/closed'. rs1 4");
    }

    TEST_F(XMLHttpRequestTest, ScriptsReadNoLocalFiles)
    {
        // The asynchronous form reports the refusal as an ordinary network error, with status 0
        // and no exception from send.
        EXPECT_EQ(Settled("var x = new XMLHttpRequest(); x.open('GET', 'file:///C:/secret.txt');"
                          "x.onerror = function () { done = 'error ' + x.status; }; x.send();"),
                  "error 0");
        // A file that does not exist could give the same error event, so the warning is what
        // proves that the request was refused for being local.
        EXPECT_TRUE(Warned("a local file is not read by scripts"));
        EXPECT_EQ(Text("var x = new XMLHttpRequest(); x.open('GET', 'file:///C:/secret.txt', false); var r;"
                       "try { x.send(); } catch (e) { r = e.name; } r"),
                  "NetworkError");
    }

    TEST_F(XMLHttpRequestTest, AWorkerSendsBothKindsOfRequest)
    {
        // A plain EventTarget takes the place of a Worker object on the page, and the messages
        // posted by the script are collected in heard. The last expression hands the object back
        // to C++ for StartWorker.
        const javascript::Value worker = Run("var heard = []; var worker = new EventTarget();"
                                             "worker.addEventListener('message', function (e) { heard.push(e.data); }); worker");
        // Kept in a named string because the view passed to StartWorker only points into its
        // characters.
        const std::string url = server->Url("/worker.js");
        // Fatal, since without a worker no message would come and the poll below would use up all
        // its turns.
        ASSERT_NE(engine.StartWorker(window, worker, core::StringView(url.data(), url.data() + url.size()), "", false),
                  nullptr);
        // Polls because the message may come at any turn. The expected text splits into the text
        // of the synchronous request, the timed-out request's error name, state 4 and status 0,
        // then an empty responseType, since 'document' was ignored, and true. The last holds
        // because responseXML is exposed to windows only and so reads as undefined, not null, in a
        // worker.
        EXPECT_EQ(Settled("var poll = setInterval(function () { if (heard.length) { clearInterval(poll); done = heard[0]; } }, 1);"),
                  "hello TimeoutError 4 0,,true");
    }

    TEST(XMLHttpRequestText, CharsetsAreRewrittenToUTF8)
    {
        struct Case
        {
            const char* given;
            const char* expected;
        };
        // A type without a charset does not gain one. Quotes and blanks after the equals sign
        // belong to the replaced value, so CHARSET = "x" turns into CHARSET =UTF-8 with the name's
        // own case kept. Where charset occurs twice, each is judged by itself: utf-8 stays in
        // lower case and only x is replaced.
        const Case cases[] = {
            {"text/plain; charset=latin1; x=y", "text/plain; charset=UTF-8; x=y"},
            {"text/plain", "text/plain"},
            {"a/b;charset=\"UTF-8\"", "a/b;charset=\"UTF-8\""},
            {"a/b; CHARSET = \"x\"", "a/b; CHARSET =UTF-8"},
            {"a/b;charset=utf-8;charset=x", "a/b;charset=utf-8;charset=UTF-8"},
        };
        for (const Case& test : cases)
        {
            const core::String out = browser::scripting::SetCharsetToUTF8(core::StringView(test.given));
            EXPECT_EQ(std::string(out.Data(), out.Length()), test.expected) << test.given;
        }
    }

    TEST(XMLHttpRequestText, ContentLengthIsOneAgreedNumber)
    {
        struct Case
        {
            // A list of pairs rather than a map, so that one case can hold the same header twice,
            // in different spellings and in a set order.
            std::vector<std::pair<const char*, const char*>> headers;
            double expected;
        };
        // Values from repeated headers and from comma lists are pooled, trimmed and must all
        // agree. A differing value, a character that is no digit, an empty value or the empty item
        // after a trailing comma makes the result 0, the same as having no header, so a caller
        // cannot tell these apart.
        const Case cases[] = {
            {{{"Content-Length", "10, 10"}}, 10},
            {{{"content-length", "10"}, {"Content-Length", " 10 "}}, 10},
            {{{"Content-Length", "10, 11"}}, 0},
            {{{"Content-Length", "1a"}}, 0},
            {{{"Content-Length", ""}}, 0},
            {{{"Content-Length", "10,"}}, 0},
            {{}, 0},
        };
        for (const Case& test : cases)
        {
            // Built anew for each case, so no header carries over into the next one.
            core::StringPairArray headers;
            for (const auto& pair : test.headers)
                headers.PushBack(core::StringPair{core::String(pair.first), core::String(pair.second)});
            EXPECT_EQ(browser::scripting::ExtractContentLength(headers), test.expected);
        }
    }
}
}
