// The fetch family without a network: Headers and their guards, the Request constructor's checks,
// Response and its factories, byte bodies and their readers, fetch() of data: URLs, and the
// in-memory answers to blob: URLs with byte ranges.

#include "browser/net/DataURL.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace fetch_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // The length is passed along with the pointer, so a text with a zero byte inside is compared
    // whole, and a mismatch prints as readable text.
    std::string Str(const core::String& text) { return std::string(text.Data(), text.Length()); }

    // The scripts of one test share a window: a var set in one Run is still there in the next, so
    // the order of the statements matters. Run compares the text of a script's last value, Thrown
    // the name and message of what it threw, and Settled what the script left in done, which
    // promise callbacks may set later. Each test gets a fixture of its own, so nothing carries
    // over to the next test.
    class FetchBindingTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            page->SetURL("https://a.test/dir/page.html");
        }
    };

    // ---- headers

    TEST_F(FetchBindingTest, HeadersCombineSortAndKeepTheirCase)
    {
        // The two appends differ only in case, so they fall under one name, and get joins their
        // values with a comma and a space in the order they came.
        EXPECT_EQ(Run("var h = new Headers(); h.append('a', '1'); h.append('A', '2'); h.get('A')"), "1, 2");
        EXPECT_EQ(Run("JSON.stringify([...h])"), "[[\"a\",\"1, 2\"]]");
        // Iteration sorts by the lowercased name, so 'A' comes before 'b' although it was added
        // after it. The two content names share a prefix and are ordered by the letter behind it,
        // l before t.
        EXPECT_EQ(Run("h = new Headers([['b', 'x'], ['A', 'y'], ['content-type', 't'], ['content-length', '1']]);"
                      "[...h.keys()].join()"),
                  "a,b,content-length,content-type");
        // Set-Cookie is the exception to joining, because a cookie may hold commas itself:
        // iteration gives one pair for each cookie and getSetCookie gives the list, while get
        // still joins them.
        EXPECT_EQ(Run("h = new Headers(); h.append('Set-Cookie', 'a=1'); h.append('set-cookie', 'b=2');"
                      "JSON.stringify([[...h], h.get('set-cookie'), h.getSetCookie()])"),
                  "[[[\"set-cookie\",\"a=1\"],[\"set-cookie\",\"b=2\"]],\"a=1, b=2\",[\"a=1\",\"b=2\"]]");
        // An empty value is a value: get gives "" for it and null for a name that was never added.
        // Two empty values still get the separator between them, which leaves just ", ".
        EXPECT_EQ(Run("h = new Headers({x: ''}); h.append('y', ''); h.append('y', '');"
                      "JSON.stringify([h.get('x'), h.has('x'), h.get('y'), h.get('z')])"),
                  "[\"\",true,\", \",null]");
        // Spaces and tabs are cut from both ends of a value, while the tab inside stays.
        // JSON.stringify keeps that tab visible in the expected text.
        EXPECT_EQ(Run("h = new Headers([['v', ' \\tin\\tside\\t ']]); JSON.stringify(h.get('v'))"), "\"in\\tside\"");
        // U+00E9 fits in one byte, so it passes as a ByteString and comes back as the same single
        // character. The first character too large for that, U+0100, is refused in the next test.
        EXPECT_EQ(Run("h = new Headers({x: '\\u00e9'}); h.get('x') === '\\u00e9'"), "true");
        // set keeps the first pair's place and name, drops the later ones, or appends.
        EXPECT_EQ(Run("h = new Headers([['K', '1'], ['m', '2'], ['k', '3']]); h.set('k', 'new'); h.set('Z', 'z');"
                      "JSON.stringify([...h])"),
                  "[[\"k\",\"new\"],[\"m\",\"2\"],[\"z\",\"z\"]]");
        // A growing list is seen by forEach and by an iterator that reported done.
        EXPECT_EQ(Run("h = new Headers({b: '1'}); var seen = [];"
                      "h.forEach(function (v, k) { seen.push(k); if (k === 'b') h.append('c', '2'); }); seen.join()"),
                  "b,c");
        // The forEach above left h with b and c, so two calls of next use both up and the third
        // reports done. The iterator keeps its position instead of closing, so the d appended
        // afterwards is what its next call gives.
        EXPECT_EQ(Run("var it = h.keys(); it.next(); it.next(); var d = it.next().done; h.append('d', '3');"
                      "d + ' ' + it.next().value"),
                  "true d");
        // The default iterator has to be the very same function object as entries, not one that
        // behaves like it, and it must not show up when properties are enumerated.
        EXPECT_EQ(Run("Headers.prototype[Symbol.iterator] === Headers.prototype.entries && "
                      "!Object.getOwnPropertyDescriptor(Headers.prototype, Symbol.iterator).enumerable"),
                  "true");
    }

    // Which message appears also fixes the order of the checks. An empty name on immutable headers
    // is reported as an invalid name, so the name is checked before the guard; a character past
    // U+00FF already fails in the conversion, before the value is looked at as a header value.
    TEST_F(FetchBindingTest, HeadersRefuseBadNamesAndValuesWithTheirMessages)
    {
        const struct
        {
            const char* source;
            // The name and message of the error, compared whole. A character the script escapes
            // stands here as itself: the carriage return of the first case is a real one in the
            // message.
            const char* thrown;
        } cases[] = {
            {"new Headers().append('a', 'x\\ry')", "TypeError: Invalid value: 'x\ry' is not a valid HTTP header field value."},
            {"new Headers().append('', 'v')", "TypeError: Invalid name: '' is not a valid HTTP header field name."},
            {"new Headers().append('a b', 'v')", "TypeError: Invalid name: 'a b' is not a valid HTTP header field name."},
            {"new Headers().append('a', '\\u0100')",
             "TypeError: Cannot convert a string with characters past U+00FF to a ByteString."},
            {"new Headers(null)", "TypeError: Failed to construct 'Headers': The provided value is not of type "
                                  "'(record<ByteString, ByteString> or sequence<sequence<ByteString>>)'."},
            {"new Headers(1)", "TypeError: Failed to construct 'Headers': The provided value is not of type "
                               "'(record<ByteString, ByteString> or sequence<sequence<ByteString>>)'."},
            {"new Headers([['a']])", "TypeError: Failed to construct 'Headers': Invalid value: a pair must have exactly two items."},
            {"new Headers(['ab'])", "TypeError: Failed to construct 'Headers': The provided value cannot be converted to a sequence."},
            {"Headers()", "TypeError: Failed to construct 'Headers': Please use the 'new' operator."},
            {"new Headers().get()", "TypeError: Failed to execute 'get' on 'Headers': 1 argument required, but only 0 present."},
            {"Headers.prototype.get.call({}, 'a')", "TypeError: Illegal invocation"},
            {"Response.error().headers.append('a', 'b')", "TypeError: Headers are immutable."},
            {"Response.error().headers.append('', 'b')", "TypeError: Invalid name: '' is not a valid HTTP header field name."},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Thrown(c.source), c.thrown) << c.source;
    }

    // A guard is the rule a Headers object gets from its owner. Those of a request, a no-cors
    // request and a response skip a forbidden change without an error, unlike the immutable guard
    // of the test above, which throws. So these checks look at which names are left.
    TEST_F(FetchBindingTest, GuardsDropWhatTheyForbidQuietly)
    {
        // The 'Sec-' and 'Proxy-' prefixes are matched without regard to case, as 'PROXY-y' shows.
        // The delete of a forbidden name passes without an error too.
        EXPECT_EQ(Run("var r = new Request('/x'); r.headers.append('Cookie', 'a'); r.headers.append('Sec-X', '1');"
                      "r.headers.append('PROXY-y', '1'); r.headers.append('ok', '1'); r.headers.delete('cookie'); [...r.headers.keys()].join()"),
                  "ok");
        // The content-type was not given in the init: it comes from the body, since even an empty
        // string is a body with a type. Set-Cookie2 is dropped by the response's guard.
        EXPECT_EQ(Run("var s = new Response('', {headers: {'Set-Cookie2': 'a', 'x': 'y'}}); [...s.headers.keys()].join()"),
                  "content-type,x");
        // A no-cors request keeps only safelisted headers, so x-a and range go. A safelisted value
        // may have at most 128 bytes, counted after joining: 100 + 2 + 30 makes 132, so the second
        // accept is dropped and the first one stays as it was.
        EXPECT_EQ(Run("var n = new Request('/x', {mode: 'no-cors', headers: {'content-type': 'text/plain', 'x-a': '1',"
                      "  range: 'bytes=0-1'}}); n.headers.append('accept', 'a'.repeat(100)); n.headers.append('accept', 'b'.repeat(30));"
                      "JSON.stringify([...n.headers])"),
                  "[[\"accept\",\"" + std::string(100, 'a') + "\"],[\"content-type\",\"text/plain\"]]");
        // A method override that names a forbidden method is forbidden too; others pass.
        EXPECT_EQ(Run("var o = new Request('/x', {headers: [['X-HTTP-Method-Override', 'TRACE'], ['x-method-override', 'get, track'],"
                      "  ['X-HTTP-Method', 'PATCH']]}); JSON.stringify([...o.headers])"),
                  "[[\"x-http-method\",\"PATCH\"]]");
        // Headers made on their own have no such guard, so the pair that the request dropped just
        // above is kept here.
        EXPECT_EQ(Run("new Headers({'X-HTTP-Method-Override': 'TRACE'}).has('x-http-method-override')"), "true");
        // A clone keeps the guard.
        EXPECT_EQ(Run("var c = n.clone(); c.headers.append('x-b', '1'); c.headers.has('x-b')"), "false");
    }

    // ---- requests

    TEST_F(FetchBindingTest, RequestDefaultsAndConversions)
    {
        // join writes null and undefined as nothing, so the empty places in the expected text are
        // the referrerPolicy, the destination and the missing body. The URL keeps its fragment.
        EXPECT_EQ(Run("var q = new Request('sub#frag', {}); [q.url, q.method, q.mode, q.credentials, q.cache, q.redirect,"
                      "q.referrer, q.referrerPolicy, q.duplex, q.targetAddressSpace, q.keepalive, q.isReloadNavigation,"
                      "q.isHistoryNavigation, q.destination, q.body, q.bodyUsed].join('|')"),
                  "https://a.test/dir/sub#frag|GET|cors|same-origin|default|follow|about:client||half|public|false|false|false|||false");
        // Only some methods are put in upper case: delete is one of them and patch is not, so a
        // server would see 'patch' as written.
        EXPECT_EQ(Run("[new Request('/', {method: 'patch'}).method, new Request('/', {method: 'delete'}).method].join()"),
                  "patch,DELETE");
        // An empty referrer means none and stays empty, and a relative one is resolved against the
        // page. One at another origin is not an error but falls back to about:client.
        EXPECT_EQ(Run("[new Request('/', {referrer: ''}).referrer, new Request('/', {referrer: '/r'}).referrer,"
                      " new Request('/', {referrer: 'https://b.test/'}).referrer].join('|')"),
                  "|https://a.test/r|about:client");
        // Building a request from another one moves the body over: the first counts as used from
        // then on, and the second takes its method and the content type that the string body had
        // set.
        EXPECT_EQ(Run("var p = new Request('/p', {method: 'POST', body: 'abc'}); var q2 = new Request(p);"
                      "[p.bodyUsed, q2.method, q2.headers.get('content-type')].join('|')"),
                  "true|POST|text/plain;charset=UTF-8");
        // An init with any member in it resets the referrer and its policy to their defaults, even
        // when that member is window, which changes nothing else here. So the 'origin' policy of
        // the inner request is gone.
        EXPECT_EQ(Run("var w = new Request(new Request('/', {referrerPolicy: 'origin'}), {window: null});"
                      "[w.referrer, w.referrerPolicy].join('|')"),
                  "about:client|");
    }

    // Messages quote the value as the script gave it, such as 'trace' in lower case, although the
    // check itself ignores case. A referrer that cannot be parsed throws, while the one at another
    // origin in the test above only falls back to the default.
    TEST_F(FetchBindingTest, RequestConstructorRefusesWithItsMessages)
    {
        const struct
        {
            // Some sources need a step before the one that throws. The first new Request(u) takes
            // the body, so the second finds it used; t.text() marks the body as used at once,
            // without waiting for its promise, so the clone in the same script already fails.
            const char* source;
            const char* thrown;
        } cases[] = {
            {"Request('/')", "TypeError: Failed to construct 'Request': Please use the 'new' operator."},
            {"new Request()", "TypeError: Failed to execute 'Request' on 'Request': 1 argument required, but only 0 present."},
            {"new Request('/', 5)", "TypeError: Failed to construct 'Request': The provided value is not of type 'RequestInit'."},
            {"new Request('http://[')", "TypeError: Failed to construct 'Request': Failed to parse URL from http://["},
            {"new Request('https://u:p@a.test/')", "TypeError: Failed to construct 'Request': Request cannot be constructed "
                                                   "from a URL that includes credentials: https://u:p@a.test/"},
            {"new Request('/', {window: 1})", "TypeError: Failed to construct 'Request': The 'window' member of RequestInit can only be null."},
            {"new Request('/', {priority: 'urgent'})", "TypeError: Failed to construct 'Request': Failed to read the 'priority' "
                                                       "property from 'RequestInit': The provided value 'urgent' is not a valid enum value."},
            {"new Request('/', {mode: 'navigate'})", "TypeError: Failed to construct 'Request': Cannot construct a Request with a "
                                                     "RequestInit whose mode member is set as 'navigate'."},
            {"new Request('/', {cache: 'only-if-cached'})",
             "TypeError: Failed to construct 'Request': 'only-if-cached' can be set only with 'same-origin' mode"},
            {"new Request('/', {duplex: 'full'})",
             "TypeError: Failed to construct 'Request': The provided value is not a valid enum value of type RequestDuplex."},
            {"new Request('/', {method: ''})", "TypeError: Failed to construct 'Request': '' is not a valid HTTP method."},
            {"new Request('/', {method: 'trace'})", "TypeError: Failed to construct 'Request': 'trace' HTTP method is unsupported."},
            {"new Request('/', {signal: {}})", "TypeError: Failed to construct 'Request': Failed to read the 'signal' property "
                                               "from 'RequestInit': Failed to convert value to 'AbortSignal'."},
            {"new Request('/', {mode: 'no-cors', method: 'PUT'})",
             "TypeError: Failed to construct 'Request': 'PUT' is unsupported in no-cors mode."},
            {"new Request('/', {body: 'x'})", "TypeError: Failed to construct 'Request': Request with GET/HEAD method cannot have body."},
            {"new Request('/', {referrer: 'http://a b/'})",
             "TypeError: Failed to construct 'Request': Referrer 'http://a b/' is not a valid URL."},
            {"var u = new Request('/', {method: 'POST', body: 'x'}); new Request(u); new Request(u)",
             "TypeError: Failed to construct 'Request': Cannot construct a Request with a Request object that has already been used."},
            {"var t = new Request('/', {method: 'POST', body: 'x'}); t.text(); t.clone()",
             "TypeError: Failed to execute 'clone' on 'Request': Request body is already used"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Thrown(c.source), c.thrown) << c.source;
    }

    TEST_F(FetchBindingTest, ClonedSignalsFollowOneWay)
    {
        // The controller's abort reaches the request it was given to and, through that one, the
        // clone. A signal of null in the init cuts the tie, so c stays unaborted although it was
        // built from a.
        EXPECT_EQ(Run("var ac = new AbortController(); var a = new Request('/', {signal: ac.signal}); var b = a.clone();"
                      "var ac2 = new AbortController(); var c = new Request(a, {signal: null});"
                      "ac.abort(); [a.signal.aborted, b.signal.aborted, c.signal.aborted].join()"),
                  "true,true,false");
        // A request made without a signal still has one of its own, as does its clone; reading
        // aborted on a missing signal would throw instead of giving false.
        EXPECT_EQ(Run("var x = new Request('/'); var y = x.clone(); y.signal.aborted + ' ' + x.signal.aborted"), "false false");
    }

    // ---- responses

    TEST_F(FetchBindingTest, ResponseConstructorAndFactories)
    {
        // The empty places are the statusText, the null body and the url.
        EXPECT_EQ(Run("var r = new Response(); [r.status, r.statusText, r.type, r.ok, r.body, r.url, r.redirected].join('|')"),
                  "200||default|true|||false");
        // The status is converted to an unsigned 16-bit number before its range is checked: 65736
        // - 65536 is 200, which is accepted. The next check wraps the other way, -1 to 65535, and
        // the message names the converted number.
        EXPECT_EQ(Run("new Response(null, {status: 65736}).status"), "200");
        EXPECT_EQ(Thrown("new Response(null, {status: -1})"),
                  "RangeError: Failed to construct 'Response': The status provided (65535) is outside the range [200, 599].");
        EXPECT_EQ(Thrown("new Response(null, {status: 600})"),
                  "RangeError: Failed to construct 'Response': The status provided (600) is outside the range [200, 599].");
        // JSON.stringify writes the tab and the zero character as escapes, so the comparison sees
        // both of them. A line feed, in the next check, is what gets a statusText refused.
        EXPECT_EQ(Run("JSON.stringify(new Response(null, {statusText: 'a\\tb\\u0000'}).statusText)"), "\"a\\tb\\u0000\"");
        EXPECT_EQ(Thrown("new Response(null, {statusText: 'a\\nb'})"), "TypeError: Failed to construct 'Response': Invalid statusText");
        // It is the pair that is refused: 204 says that there is no body, and 'x' is one. The same
        // status with a null body is accepted just below.
        EXPECT_EQ(Thrown("new Response('x', {status: 204})"),
                  "TypeError: Failed to construct 'Response': Response with null body status cannot have body");
        EXPECT_EQ(Run("new Response(null, {status: 204}).status"), "204");
        // A Content-Type given in the headers wins over the text/plain type that the string body
        // would otherwise add.
        EXPECT_EQ(Run("new Response('x', {headers: {'Content-Type': 'a/b'}}).headers.get('content-type')"), "a/b");
        // Status 0 lies outside the range the constructor accepts, so a script gets such a
        // response from the factory and not by asking for the status.
        EXPECT_EQ(Run("var e = Response.error(); [e.type, e.status, e.ok].join()"), "error,0,false");
        // The location is stored as an absolute URL, resolved against the page.
        EXPECT_EQ(Run("var d = Response.redirect('/next', 301); [d.status, JSON.stringify([...d.headers])].join(' ')"),
                  "301 [[\"location\",\"https://a.test/next\"]]");
        // 304 is in the 3xx range but is not a redirect, so the check goes by the list of redirect
        // codes and not by the first digit.
        EXPECT_EQ(Thrown("Response.redirect('/next', 304)"), "RangeError: Failed to execute 'redirect' on 'Response': Invalid status code");
        EXPECT_EQ(Thrown("Response.redirect('/next').headers.set('a', 'b')"), "TypeError: Headers are immutable.");
        // undefined has no JSON text at all, unlike null, so there is nothing to make a body from.
        EXPECT_EQ(Thrown("Response.json(undefined)"),
                  "TypeError: Failed to execute 'json' on 'Response': The data is not JSON serializable");
        // The message speaks of constructing a Response because the factory is held to the
        // constructor's checks: the serialized {} is a body, and 204 allows none.
        EXPECT_EQ(Thrown("Response.json({}, {status: 204})"),
                  "TypeError: Failed to construct 'Response': Response with null body status cannot have body");
        EXPECT_EQ(Run("Response.json({a: 1}).headers.get('content-type')"), "application/json");
        // length counts the required arguments alone, so the optional status of redirect and the
        // optional init of json and fetch are not in it.
        EXPECT_EQ(Run("[Response.length, Response.error.length, Response.redirect.length, Response.json.length, fetch.length].join()"),
                  "0,0,1,1,1");
    }

    TEST_F(FetchBindingTest, BodiesAreReadOnceAndDecodedAsTheReaderAsks)
    {
        // The leading U+FEFF becomes a byte order mark in the body's bytes and is removed on
        // decoding, so t is two characters long. The second read gives a rejected promise and does
        // not throw, which is why its error is caught through then.
        EXPECT_EQ(Settled("var r = new Response('\\ufeffh\\u00e9'); r.text().then(function (t) {"
                          "  var used = r.bodyUsed; return r.text().then(null, function (e) { done = t + '|' + used + '|' + e.message; }); })"),
                  "h\u00e9|true|Failed to execute on 'Body': body stream already read");
        // A body that is nothing but the UTF-8 byte order mark decodes to an empty string.
        EXPECT_EQ(Settled("new Response(new Uint8Array([0xEF, 0xBB, 0xBF])).text().then(function (t) { done = t.length; })"), "0");
        // 0xFF can never occur in UTF-8, so it is replaced by U+FFFD and the text around it is
        // kept; the read does not fail. escape makes the replacement visible in plain ASCII.
        EXPECT_EQ(Settled("new Response(new Uint8Array([0x61, 0xFF, 0x62])).text().then(function (t) { done = escape(t); })"),
                  "a%uFFFDb");
        // A response without a body can be read again and again and never counts as used, so all
        // three readers work on the same one. json still rejects, because empty text is not JSON.
        EXPECT_EQ(Settled("var n = new Response(); Promise.all([n.text(), n.arrayBuffer(), n.json().catch(function (e) { return e.name; })])"
                          ".then(function (v) { done = [JSON.stringify(v[0]), v[1].byteLength, v[2], n.bodyUsed].join(); })"),
                  "\"\",0,SyntaxError,false");
        // Only the bytes the view covers go into the body: subarray(1, 3) is the 2 and the 3. The
        // result has a buffer of exactly 2 bytes, not the 4 of the array behind the view.
        EXPECT_EQ(Settled("var buf = new Uint8Array([1, 2, 3, 4]); new Response(buf.subarray(1, 3)).bytes().then(function (b) {"
                          "  done = b.constructor.name + ' ' + b.buffer.byteLength + ' ' + b.join(); })"),
                  "Uint8Array 2 2,3");
        EXPECT_EQ(Settled("Response.json({a: [1]}).json().then(function (v) { done = v.a[0]; })"), "1");
        EXPECT_EQ(Settled("new Response('{bad').json().catch(function (e) { done = e.name; })"), "SyntaxError");
        // transfer detaches the buffer, which leaves it with length 0, so the body made from it is
        // empty instead of an error.
        EXPECT_EQ(Settled("var ab = new ArrayBuffer(4); ab.transfer();"
                          "new Response(ab).arrayBuffer().then(function (b) { done = b.byteLength; })"),
                  "0");
        // formData() reads urlencoded and multipart bodies only; a text/plain one (the type a
        // string body gets) and a multipart type without a boundary are refused alike.
        const char* const unreadableForms[] = {
            "new Response('a=b')",
            "new Response('a=b', {headers: {'Content-Type': 'multipart/form-data'}})",
        };
        for (const char* response : unreadableForms)
            EXPECT_EQ(Settled((std::string(response) + ".formData().catch(function (e) { done = e.name + ': ' + e.message; })").c_str()),
                      "TypeError: Failed to execute 'formData' on 'Body': the body is not form data of a type it can be "
                      "read as.") << response;
        // The charset parameter does not keep the type from being recognised, and %20 is decoded
        // to a space in the value.
        EXPECT_EQ(Settled("new Response('a=b&c=%20', {headers: {'Content-Type': 'application/x-www-form-urlencoded;charset=UTF-8'}})"
                          ".formData().then(function (f) { done = JSON.stringify([...f]); })"),
                  "[[\"a\",\"b\"],[\"c\",\" \"]]");
        // A plain object is no special kind of body: it is converted to a string, so it gets the
        // type of a string. Raw bytes, in the next check, get no type, and get answers null.
        EXPECT_EQ(Run("new Response({}).headers.get('content-type')"), "text/plain;charset=UTF-8");
        EXPECT_EQ(Run("new Response(new Uint8Array(1)).headers.get('content-type')"), "null");
        EXPECT_EQ(Thrown("new Response(new Uint8Array(new " SHARED_ARRAY_BUFFER "(4)))"),
                  "TypeError: The provided ArrayBufferView value must not be shared.");
        EXPECT_EQ(Thrown("var used = new Response('x'); used.text(); used.clone()"),
                  "TypeError: Failed to execute 'clone' on 'Response': Response body is already used");
    }

    // Deep data and deep source give one outcome wherever the page's script runs: at its top
    // level, after an await, in a reaction, in a timer's callback and in an event's handler; a
    // body's json() reads deep data as JSON.parse does.
    TEST_F(FetchBindingTest, DeepDataReadsAlikeWhereverThePageRunsIt)
    {
        // outcome turns a result or an exception into one word, so each place that calls work
        // reports six words. report counts the five places and the two json() reads and sets done
        // at the seventh, whatever order they come in; a further place needs that 7 raised, or
        // done is written too early.
        const char* script =
            "var arrays = function (n) { return '['.repeat(n) + ']'.repeat(n); };"
            "var objects = function (n) { return '{\"a\":'.repeat(n) + '1' + '}'.repeat(n); };"
            "var depthOf = function (v) { var d = 0; while (typeof v === 'object' && v !== null) {"
            "  v = Array.isArray(v) ? v[0] : v.a; d++; } return d; };"
            "var outcome = function (work) { try { return String(work()); } catch (e) { return e.name; } };"
            "var work = function () { return ["
            "  function () { return depthOf(JSON.parse(objects(5000))); },"
            "  function () { return depthOf(JSON.parse(arrays(100000))); },"
            "  function () { var v = []; for (var i = 1; i < 100000; i++) v = [v]; return JSON.stringify(v).length; },"
            "  function () { return depthOf(eval(arrays(1900))); },"
            "  function () { return eval(arrays(2100)); },"
            "  function () { return eval('['.repeat(1000000)); },"
            "].map(outcome).join(' '); };"
            "var seen = {}; var contexts = 0;"
            "var report = function (name, text) { seen[name] = text; if (++contexts === 7) {"
            "  done = ['top', 'await', 'reaction', 'timer', 'event'].map(function (k) { return k + ': ' + seen[k]; })"
            "    .concat(['json: ' + seen.json, 'deep json: ' + seen.deep]).join('\\n'); } };"
            "(async function () { await null; report('await', work()); })();"
            "Promise.resolve().then(function () { report('reaction', work()); });"
            "setTimeout(function () { report('timer', work()); }, 0);"
            "window.addEventListener('message', function () { report('event', work()); });"
            "window.postMessage('go', '*');"
            "new Response(objects(3000)).json().then(function (v) { report('json', depthOf(v)); },"
            "  function (e) { report('json', e.name); });"
            "new Response(arrays(100000)).json().then(function (v) { report('deep', depthOf(v)); },"
            "  function (e) { report('deep', e.name); });"
            "report('top', work());";
        // The third figure is 100000 nested arrays (one empty array wrapped 99999 times) at two
        // brackets each. Source has a limit that data does not: eval takes 1900 levels and refuses
        // 2100, and a million open brackets must end in the same SyntaxError instead of exhausting
        // the stack.
        const std::string same = "5000 100000 200000 1900 SyntaxError SyntaxError";
        EXPECT_EQ(Settled(script), "top: " + same + "\nawait: " + same + "\nreaction: " + same + "\ntimer: " + same +
                                       "\nevent: " + same + "\njson: 3000\ndeep json: 100000");
    }

    // ---- fetch() without a network

    TEST_F(FetchBindingTest, FetchOfADataURLResolvesAfterTheCallingScript)
    {
        // 'returned' stands before 'resolved' because fetch never calls back within the running
        // script, even when the answer needs no network.
        EXPECT_EQ(Settled("var order = ['call']; fetch('data:text/plain;charset=UTF-8;base64,aGk=').then(function (r) {"
                          "  order.push('resolved'); return r.text().then(function (t) {"
                          "    done = [order.join(), r.status, r.statusText, r.type, r.url.slice(0, 10), r.headers.get('content-type'), t].join('|'); }); });"
                          "order.push('returned');"),
                  "call,returned,resolved|200|OK|basic|data:text/|text/plain;charset=UTF-8|hi");
        // Data that cannot be decoded counts as a network error, so the script gets the general
        // message and no hint at the cause.
        EXPECT_EQ(Settled("fetch('data:;base64,%%%').catch(function (e) { done = e.name + ': ' + e.message; })"),
                  "TypeError: Failed to fetch");
        // fetch builds a Request from its arguments first. What that constructor would throw
        // arrives here as a rejection, with the constructor's own message.
        EXPECT_EQ(Settled("fetch('http://[').catch(function (e) { done = e.message; })"),
                  "Failed to construct 'Request': Failed to parse URL from http://[");
        EXPECT_EQ(Thrown("fetch()"), "TypeError: Failed to execute 'fetch' on 'Window': 1 argument required, but only 0 present.");
        // A signal that is aborted before the call rejects the fetch, although the data is already
        // there in the URL.
        EXPECT_EQ(Settled("var ac = new AbortController(); ac.abort(); fetch('data:,x', {signal: ac.signal}).catch(function (e) { done = e.name; })"),
                  "AbortError");
        // The abort comes after the call but in the same script. The response cannot have been
        // delivered by then, so the abort wins.
        EXPECT_EQ(Settled("var ac2 = new AbortController(); fetch('data:,x', {signal: ac2.signal}).then(function () { done = 'resolved'; },"
                          "  function (e) { done = e.name; }); ac2.abort();"),
                  "AbortError");
        // A body that does not match its integrity metadata is a network error; the strongest
        // algorithm given decides, and unknown ones are ignored.
        EXPECT_EQ(Settled("fetch('data:,x', {integrity: 'sha256-abc'}).catch(function (e) { done = e.message; })"), "Failed to fetch");
        // The md5 entry is skipped as unknown and the sha256 one matches, so the body is
        // delivered.
        EXPECT_EQ(Settled("fetch('data:,x', {integrity: 'md5-x sha256-LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE='})"
                          ".then(function (r) { return r.text(); }).then(function (t) { done = t; })"),
                  "x");
        // sha384 is stronger than sha256, so it alone counts: its wrong digest fails the fetch
        // although the sha256 one beside it is the matching digest of the check above.
        EXPECT_EQ(Settled("fetch('data:,x', {integrity: 'sha256-LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE= sha384-no'})"
                          ".catch(function (e) { done = e.message; })"),
                  "Failed to fetch");
        // Scripts read no local files: that fails, saying why on the console.
        EXPECT_EQ(Settled("fetch('file:///c:/Users/me/cookies.sqlite').catch(function (e) { done = e.message; })"), "Failed to fetch");
        // The page itself learns no more than "Failed to fetch", so the reason has to be looked
        // for on the console. Searching for the URL and not for a sentence leaves the wording of
        // the message free to change.
        bool warned = false;
        for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
        {
            const std::string text(message.text.Data(), message.text.Length());
            warned = warned || text.find("file:///c:/Users/me/cookies.sqlite") != std::string::npos;
        }
        EXPECT_TRUE(warned);
        // The && passes the status on only when body is null, so 200 proves both at once; a body
        // would give "false".
        EXPECT_EQ(Settled("fetch('data:,x', {method: 'HEAD'}).then(function (r) { done = r.body === null && r.status; })"), "200");
    }

    // Declared ahead because the test below needs it, while its definition stands further down
    // with the tests that call the response builder directly.
    browser::BlobData TenBytes();

    // A Request takes hold of the blob when it is constructed, not when it is fetched. The steps
    // depend on their order: register, capture, revoke, then fetch both ways.
    TEST_F(FetchBindingTest, BlobURLsAnswerFromTheBlobTheRequestCaptured)
    {
        // Registering through the engine lets the test choose the URL's text and the bytes behind
        // it.
        engine.RegisterBlobURL("blob:https://a.test/id", Evaluate("({})"), window, TenBytes(), "text/plain");
        // The fragment plays no part in finding the blob: the URL was registered without '#f' and
        // is found all the same.
        Evaluate("var captured = new Request('blob:https://a.test/id#f');");
        // Both ends of a range are included, so 2-5 is four bytes, and the 10 after the slash is
        // the size of the whole blob.
        EXPECT_EQ(Settled("fetch('blob:https://a.test/id', {headers: {range: 'bytes=2-5'}}).then(function (r) {"
                          "  return r.text().then(function (t) { done = [r.status, r.headers.get('content-range'), t].join('|'); }); })"),
                  "206|bytes 2-5/10|2345");
        // An assertion that stops the test, since the checks below mean nothing while the URL
        // still works: the captured request goes on reading all ten bytes, and a fetch by the
        // URL's text fails.
        ASSERT_TRUE(engine.RevokeBlobURL("blob:https://a.test/id"));
        EXPECT_EQ(Settled("fetch(captured).then(function (r) { return r.text().then(function (t) {"
                          "  done = [r.status, r.headers.get('content-length'), r.headers.get('content-type'), t].join('|'); }); })"),
                  "200|10|text/plain|0123456789");
        EXPECT_EQ(Settled("fetch('blob:https://a.test/id').catch(function (e) { done = e.message; })"), "Failed to fetch");
        // The captured blob is still readable, as the fetch before has shown, so here it is the
        // method that makes the fetch fail.
        EXPECT_EQ(Settled("fetch(captured.clone(), {method: 'POST', body: 'x'}).catch(function (e) { done = e.message; })"),
                  "Failed to fetch");
    }

    TEST_F(FetchBindingTest, WebAssemblyCompilesFromAResponse)
    {
        // typed wraps the same bytes in a response of the wanted content type and writes the
        // headers into the init it was handed. reason turns either outcome into text, so a call
        // that wrongly succeeds shows up as 'resolved' and does not leave the test waiting.
        Evaluate("var wasm = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]);"
                 "function typed(type, init) { init = init || {}; init.headers = {'content-type': type}; return new Response(wasm, init); }"
                 "function reason(p) { return p.then(function () { return 'resolved'; }, function (e) { return e.name + ': ' + e.message; }); }");
        // The type is compared without regard to case and with the white space around it removed.
        // A parameter behind it is not tolerated, as the table below shows.
        EXPECT_EQ(Settled("WebAssembly.compileStreaming(typed(' Application/WASM\t')).then(function (m) { done = m instanceof WebAssembly.Module; })"),
                  "true");
        // The response may also come as a promise. With an imports object the result holds both
        // the module and its instance.
        EXPECT_EQ(Settled("WebAssembly.instantiateStreaming(Promise.resolve(typed('application/wasm')), {}).then(function (r) {"
                          "  done = (r.module instanceof WebAssembly.Module) + ' ' + (r.instance instanceof WebAssembly.Instance); })"),
                  "true true");
        // The order of the checks shows in the messages: Response.error() has status 0 but is
        // refused for its missing type, so the type is checked before the status, and the 404 case
        // needs the right type to get as far as the status.
        const struct
        {
            const char* call;
            // The start of the expected text, not all of it: the last case names just the error,
            // because the rest of that message is the compiler's own.
            const char* reason;
        } cases[] = {
            {"WebAssembly.compileStreaming({})", "TypeError: WebAssembly: Argument 0 must be a Response or a promise of one"},
            {"WebAssembly.compileStreaming(Promise.resolve('x'))", "TypeError: WebAssembly: Argument 0 must be a Response or a promise of one"},
            {"WebAssembly.compileStreaming(typed('application/wasm; charset=x'))",
             "TypeError: WebAssembly: Incorrect response MIME type. Expected 'application/wasm'."},
            {"WebAssembly.compileStreaming(new Response(wasm))", "TypeError: WebAssembly: Incorrect response MIME type. Expected 'application/wasm'."},
            {"WebAssembly.compileStreaming(Response.error())", "TypeError: WebAssembly: Incorrect response MIME type. Expected 'application/wasm'."},
            {"WebAssembly.compileStreaming(typed('application/wasm', {status: 404}))", "TypeError: WebAssembly: HTTP status code is not ok (404)"},
            {"WebAssembly.instantiateStreaming(typed('application/wasm'), null)",
             "TypeError: WebAssembly.instantiateStreaming(): Argument 1 must be an object"},
            {"(function () { var r = typed('application/wasm'); r.text(); return WebAssembly.compileStreaming(r); })()",
             "TypeError: Failed to execute on 'Body': body stream already read"},
            {"WebAssembly.compileStreaming(new Response(new Uint8Array([1, 2]), {headers: {'content-type': 'application/wasm'}}))",
             "CompileError"},
        };
        for (const auto& c : cases)
        {
            const std::string script = std::string("reason(") + c.call + ").then(function (t) { done = t; })";
            const std::string got = Settled(script.c_str());
            // Cuts the outcome to the length of the expected start. An outcome shorter than that
            // is left whole by substr, so it fails the comparison and does not throw.
            EXPECT_EQ(got.substr(0, std::string(c.reason).size()), c.reason) << c.call;
        }
        // The imports object of instantiateStreaming is optional, so it does not count towards
        // length.
        EXPECT_EQ(Run("WebAssembly.compileStreaming.length + ' ' + WebAssembly.instantiateStreaming.length"), "1 1");
    }

    // ---- text operations and local answers

    TEST(FetchTextTest, MethodsAreNormalisedAndForbidden)
    {
        EXPECT_EQ(Str(browser::scripting::NormalizeMethod("get")), "GET");
        EXPECT_EQ(Str(browser::scripting::NormalizeMethod("Get")), "GET");
        // PATCH is not among the methods that are normalised, so even a mixed spelling is kept
        // letter by letter.
        EXPECT_EQ(Str(browser::scripting::NormalizeMethod("pAtCh")), "pAtCh");
        for (const char* method : {"connect", "TRACE", "Track"})
            EXPECT_TRUE(browser::scripting::IsForbiddenMethod(method)) << method;
        // Near misses: a longer name, a shorter one and the empty one must all pass, so a
        // comparison of prefixes would fail here.
        for (const char* method : {"TRACES", "CONNECTS", "TRAC", ""})
            EXPECT_FALSE(browser::scripting::IsForbiddenMethod(method)) << method;
    }

    TEST(FetchTextTest, DataURLContentTypes)
    {
        // Without a usable type the answer is text/plain with US-ASCII, but a parameter directly
        // after the colon belongs to text/plain and replaces that charset. A given type gets no
        // charset added. 'base64' without its semicolon stays part of the type, parameters lacking
        // a name or a value are dropped, and a form feed is not white space that may be trimmed,
        // so that type is unusable.
        const struct
        {
            const char* url;
            const char* type;
        } cases[] = {
            {"data:,x", "text/plain;charset=US-ASCII"},
            {"data:;base64,eA==", "text/plain;charset=US-ASCII"},
            {"data:;charset=UTF-8,x", "text/plain;charset=UTF-8"},
            {"data: Text/HTML ; Charset=UTF-8 ; base64,eA==", "text/html;charset=UTF-8"},
            {"data:text/plain;base64,eA==", "text/plain"},
            {"data:text/plainbase64,x", "text/plainbase64"},
            {"data:a/b;x;=y;p=1;p=2,x", "a/b;p=1;p=2"},
            {"data:a/b;Q=\"A\",x", "a/b;q=\"A\""},
            {"data:\x0c" "text/plain,x", "text/plain;charset=US-ASCII"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Str(browser::scripting::DataURLContentType(c.url)), c.type) << c.url;
    }

    // Gives the value of the first header with the name. A missing one gives a text of its own, so
    // it cannot be mistaken for a header with an empty value.
    std::string Header(const browser::ResourceResponse& response, const char* name)
    {
        for (const core::StringPair& pair : response.headers)
            if (pair.first.EqualsCString(name))
                return Str(pair.second);
        return "(absent)";
    }

    // A Blob of the ten bytes 0123456789 in two parts.
    browser::BlobData TenBytes()
    {
        // A source of bytes held in memory, so that the blob can be read without a file. It keeps
        // its own copy of the text, and the blob's parts keep the source alive by counting
        // references.
        class Bytes final : public browser::ByteSource
        {
        public:
            explicit Bytes(const char* text) : m_text(text) {}
            uint64_t Size() const noexcept override { return m_text.size(); }
            // The caller must keep offset + length within Size(), as the two parts below do: 2 + 4
            // is 6 and 0 + 6 is 6. Reading from memory cannot fail, so the answer is true.
            bool Read(uint64_t offset, uint8_t* destination, uint64_t length) override
            {
                for (uint64_t i = 0; i < length; ++i)
                    destination[i] = static_cast<uint8_t>(m_text[offset + i]);
                return true;
            }

        private:
            std::string m_text;
        };
        browser::BlobData list;
        // This part starts at offset 2 of its source and runs for 4 bytes, which skips the 'xx'. A
        // reader that ignored the offset would let those letters through into the expected digits.
        list.parts.PushBack(browser::BlobPart{core::RCPtr<browser::ByteSource>(new Bytes("xx0123")), 2, 4});
        list.parts.PushBack(browser::BlobPart{core::RCPtr<browser::ByteSource>(new Bytes("456789")), 0, 6});
        // Set by hand, and it has to equal the sum of the parts, 4 + 6: it is the total against
        // which ranges are measured.
        list.size = 10;
        return list;
    }

    TEST(BlobURLResponseTest, WholeBlobsAndByteRanges)
    {
        const browser::BlobData parts = TenBytes();
        browser::ResourceResponse whole;
        // With no range given, the whole blob is the answer, put together across both parts, with
        // status 200.
        ASSERT_TRUE(browser::scripting::MakeBlobURLResponse("GET", "blob:https://a.test/id", &parts, "text/plain",
                                                            core::Optional<core::String>(), whole));
        EXPECT_EQ(whole.status, 200u);
        EXPECT_EQ(Str(whole.statusText), "OK");
        EXPECT_EQ(Header(whole, "Content-Length"), "10");
        EXPECT_EQ(Header(whole, "Content-Type"), "text/plain");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole.body.Data()), whole.body.Count()), "0123456789");
        // With ten bytes the last position is 9, so an end of 100 is cut to 9. '-3' counts from
        // the end, 10 - 3 = 7, and '-100' starts at 0. A start of 10 is already past the end, and
        // reversed ranges, several ranges and other units are refused as well. The range 2-5
        // crosses from the first part into the second at position 4.
        const struct
        {
            const char* range;
            // When false, the builder must refuse the range, and the two texts after it are not
            // looked at.
            bool ok;
            const char* body;
            const char* contentRange;
        } cases[] = {
            {"bytes=2-5", true, "2345", "bytes 2-5/10"},
            {"bytes=2-", true, "23456789", "bytes 2-9/10"},
            {"bytes=2-100", true, "23456789", "bytes 2-9/10"},
            {"bytes=-3", true, "789", "bytes 7-9/10"},
            {"bytes=-100", true, "0123456789", "bytes 0-9/10"},
            {"bytes = 4-4", true, "4", "bytes 4-4/10"},
            {"bytes=10-", false, "", ""},
            {"bytes=5-3", false, "", ""},
            {"bytes=1-2,4-5", false, "", ""},
            {"items=1-2", false, "", ""},
        };
        for (const auto& c : cases)
        {
            // A new response for each case, so headers and bytes of an earlier one cannot make a
            // later check pass.
            browser::ResourceResponse response;
            const bool ok = browser::scripting::MakeBlobURLResponse("GET", "blob:x", &parts, "a/b",
                                                                    core::Optional<core::String>(core::String(c.range)), response);
            EXPECT_EQ(ok, c.ok) << c.range;
            // A refused range has no response to compare. If the result was not the expected one,
            // the check above has already reported it.
            if (!ok || !c.ok)
                continue;
            EXPECT_EQ(response.status, 206u) << c.range;
            EXPECT_EQ(Str(response.statusText), "Partial Content");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.body.Data()), response.body.Count()), c.body) << c.range;
            EXPECT_EQ(Header(response, "Content-Range"), c.contentRange) << c.range;
            // The length of the slice and not of the blob: for 2-5 it is 4, while the 10 appears
            // in Content-Range alone.
            EXPECT_EQ(Header(response, "Content-Length"), std::to_string(std::string(c.body).size()));
        }
        browser::ResourceResponse refused;
        // HEAD is refused for a blob although fetch answers it for a data: URL. A missing blob is
        // refused as well, whatever the rest of the arguments say.
        EXPECT_FALSE(browser::scripting::MakeBlobURLResponse("HEAD", "blob:x", &parts, "", core::Optional<core::String>(), refused));
        EXPECT_FALSE(browser::scripting::MakeBlobURLResponse("POST", "blob:x", &parts, "", core::Optional<core::String>(), refused));
        EXPECT_FALSE(browser::scripting::MakeBlobURLResponse("GET", "blob:x", nullptr, "", core::Optional<core::String>(), refused));
        // An empty blob has no last byte, so even a range counted from the end, which fits any
        // other size, cannot be met.
        const browser::BlobData empty;
        EXPECT_FALSE(browser::scripting::MakeBlobURLResponse("GET", "blob:x", &empty, "",
                                                             core::Optional<core::String>(core::String("bytes=-1")), refused));
    }
}
}
