// The resource-timing record: what a page may see of a response's status,
// content type and sizes.

#include "browser/net/ResourceLoader.h"
#include "browser/net/ResourceTiming.h"

#include "core/Platform.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace resource_timing_tests
{
using core::test::Std;

namespace
{
    // Responses are built by hand, without a network, to check what MakeResourceTiming lets a page
    // see of them. Two permissions are checked separately: readable opens the status and content
    // type, timingAllowed opens the body sizes. In the same-origin cases both are granted; across
    // origins each depends on its own header, Access-Control-Allow-Origin or Timing-Allow-Origin.
    // A failed fetch gets neither, whatever the response holds.
    browser::ResourceResponse Response(const char* url, std::initializer_list<std::pair<const char*, const char*>> headers,
                                       uint32_t status = 200, const char* body = "hello")
    {
        browser::ResourceResponse response;
        response.url = url;
        response.status = status;
        for (const auto& header : headers)
            response.headers.PushBack(core::StringPair{core::String(header.first), core::String(header.second)});
        // The terminating zero is not stored, so the default "hello" gives the 5 bytes that the
        // size checks expect.
        for (const char* p = body; *p != 0; ++p)
            response.body.PushBack(static_cast<uint8_t>(*p));
        return response;
    }
}

TEST(ResourceTiming, FailedFetchKeepsOnlyNameAndTimes)
{
    // A real clock reading is needed because the end time, which the caller does not pass, is
    // compared with it.
    const uint64_t start = core::Clock::Now();
    const browser::ResourceResponse response = Response("", {{"Content-Type", "text/plain"}});
    // A failed fetch may have no response or a filled one, and both must give the same record. The
    // filled one has status 200, a content type and a body, so the empty fields show that these
    // are withheld. The cast gives both list elements one type, without which the loop would not
    // compile.
    for (const browser::ResourceResponse* given : {static_cast<const browser::ResourceResponse*>(nullptr), &response})
    {
        const browser::ResourceTiming timing =
            browser::MakeResourceTiming("https://a.example/x", "img", start, false, given, "https://a.example");
        EXPECT_EQ(Std(timing.name), "https://a.example/x");
        EXPECT_EQ(Std(timing.initiatorType), "img");
        EXPECT_EQ(timing.startTime, start);
        EXPECT_GE(timing.endTime, start);
        EXPECT_FALSE(timing.readable);
        EXPECT_FALSE(timing.timingAllowed);
        EXPECT_EQ(timing.status, 0);
        EXPECT_TRUE(timing.contentType.IsEmpty());
        EXPECT_EQ(timing.decodedBodySize, 0u);
    }
}

TEST(ResourceTiming, Visibility)
{
    const char* page = "https://a.example";
    struct Case
    {
        const char* name;
        // The URL requested. The response's own URL, when not empty, is the final one and decides
        // the origin.
        const char* url;
        browser::ResourceResponse response;
        // The text "null" stands for an opaque origin. It is same-origin with nothing here, yet an
        // Access-Control-Allow-Origin of null still matches it.
        const char* origin;
        bool readable;
        bool timingAllowed;
    };
    // A relative final URL such as /y resolves against the requested one, so it stays on
    // a.example. Only the first header of a name counts, but the first Timing-Allow-Origin may
    // hold a list, and a match on its second item is enough. In the last row "," splits into empty
    // items, which must not match the empty origin.
    const Case cases[] = {
        {"same origin, relative final URL", "https://a.example/x", Response("/y", {{"Content-Type", "Text/HTML; charset=utf-8"}}),
         page, true, true},
        {"same origin, no final URL", "https://a.example/x", Response("", {}), page, true, true},
        {"redirected to another origin", "https://a.example/x", Response("https://b.example/y", {{"Content-Type", "text/plain"}}),
         page, false, false},
        {"ACAO * even with credentials", "https://b.example/x",
         Response("", {{"Access-Control-Allow-Origin", " * "}, {"Content-Type", "image/png"}}), page, true, false},
        {"ACAO of the page", "https://b.example/x", Response("", {{"access-control-allow-origin", page}}), page, true,
         false},
        {"only the first ACAO counts", "https://b.example/x",
         Response("", {{"Access-Control-Allow-Origin", "https://c.example"}, {"Access-Control-Allow-Origin", page}}),
         page, false, false},
        {"TAO list", "https://b.example/x", Response("", {{"Timing-Allow-Origin", "https://c.example, https://a.example"}}),
         page, false, true},
        {"TAO wildcard", "https://b.example/x", Response("", {{"Timing-Allow-Origin", "*"}}), page, false, true},
        {"second TAO ignored", "https://b.example/x",
         Response("", {{"Timing-Allow-Origin", "https://c.example"}, {"Timing-Allow-Origin", page}}), page, false,
         false},
        {"readable without timing", "https://b.example/x",
         Response("", {{"Access-Control-Allow-Origin", page}, {"Timing-Allow-Origin", "https://c.example"}}), page,
         true, false},
        {"opaque document", "data:text/plain,x", Response("", {}), "null", false, false},
        {"opaque document, ACAO null", "https://b.example/x", Response("", {{"Access-Control-Allow-Origin", "null"}}),
         "null", true, false},
        {"unparsable URL", "not a url", Response("", {}), "null", false, false},
        {"no ACAO never matches an empty origin", "https://b.example/x", Response("", {{"Timing-Allow-Origin", ","}}), "",
         false, false},
    };
    for (const Case& c : cases)
    {
        const browser::ResourceTiming timing =
            browser::MakeResourceTiming(c.url, "fetch", 1, true, &c.response, c.origin);
        EXPECT_EQ(timing.readable, c.readable) << c.name;
        EXPECT_EQ(timing.timingAllowed, c.timingAllowed) << c.name;
        // The two permissions do not imply each other: the "TAO list" row gives status 0 with size
        // 5, and the "ACAO of the page" row gives status 200 with size 0.
        EXPECT_EQ(timing.status, c.readable ? 200 : 0) << c.name;
        EXPECT_EQ(timing.decodedBodySize, c.timingAllowed ? 5u : 0u) << c.name;
        EXPECT_EQ(timing.encodedBodySize, timing.decodedBodySize) << c.name;
        // The reverse is not checked, since a readable response may have sent no content type.
        if (!c.readable)
        {
            EXPECT_TRUE(timing.contentType.IsEmpty()) << c.name;
        }
    }
}

TEST(ResourceTiming, ContentTypeAndStatus)
{
    // The first Content-Type wins, is cut at the semicolon, trimmed and lower-cased, so "
    // Text/HTML ; charset=utf-8" becomes "text/html". An error status such as 404 is reported like
    // any other.
    const browser::ResourceResponse typed = Response("", {{"Content-Type", " Text/HTML ; charset=utf-8"}, {"Content-Type", "x/y"}}, 404);
    const browser::ResourceTiming first =
        browser::MakeResourceTiming("https://a.example/x", "script", 1, true, &typed, "https://a.example");
    EXPECT_EQ(Std(first.contentType), "text/html");
    EXPECT_EQ(first.status, 404);

    // This response is cross-origin but readable through "*", so the empty content type below
    // means that no header was sent, not that it was hidden.
    const browser::ResourceResponse untyped = Response("", {{"Access-Control-Allow-Origin", "*"}}, 201);
    const browser::ResourceTiming second =
        browser::MakeResourceTiming("https://b.example/x", "fetch", 1, true, &untyped, "https://a.example");
    EXPECT_TRUE(second.contentType.IsEmpty());
    EXPECT_EQ(second.status, 201);
}
}
