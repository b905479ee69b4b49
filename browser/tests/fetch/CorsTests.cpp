// The shared CORS rules: crossorigin state, origin test, combined headers,
// the CORS check with its reasons, resource classification, header rules and
// single byte ranges.

#include "browser/dom/Element.h"
#include "browser/net/Cors.h"
#include "browser/dom/CrossOriginAttribute.h"
#include "browser/net/ResourceLoader.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace cors_tests
{
using core::test::Std;

namespace
{
    // Headers go in one by one in the order given and repeats are kept, so a test can send the
    // same name twice, in different case, and check which value counts. The status is fixed at
    // 200.
    browser::ResourceResponse ResponseWith(std::initializer_list<std::pair<const char*, const char*>> headers,
                                           const char* url = "")
    {
        browser::ResourceResponse response;
        response.url = url;
        response.status = 200;
        for (const auto& header : headers)
            response.headers.PushBack(core::StringPair{core::String(header.first), core::String(header.second)});
        return response;
    }

    // Attributes are pushed straight into the element's array, so names keep the case they are
    // written in and the same name can occur twice. The tests below on exact names and on the
    // first duplicate need both.
    core::Ptr<browser::dom::Element> ElementWith(std::initializer_list<std::pair<const char*, const char*>> attributes)
    {
        core::Ptr<browser::dom::Element> element(new browser::dom::Element("img", browser::dom::HTMLNamespace));
        for (const auto& attribute : attributes)
            element->attributes.PushBack(
                browser::dom::Attribute{core::String(attribute.first), core::String(attribute.second), core::String(), 0, core::String()});
        return element;
    }
}

TEST(Cors, CrossOriginAttribute)
{
    using browser::CORSSetting;
    EXPECT_EQ(browser::CORSSettingOf(*ElementWith({{"src", "a.png"}})), CORSSetting::None);
    // An attribute that is present but empty differs from a missing one: it already asks for CORS
    // without credentials.
    EXPECT_EQ(browser::CORSSettingOf(*ElementWith({{"crossorigin", ""}})), CORSSetting::Anonymous);
    EXPECT_EQ(browser::CORSSettingOf(*ElementWith({{"crossorigin", "anonymous"}})), CORSSetting::Anonymous);
    // An unknown value falls back to Anonymous, not to None, so a misspelt value still turns CORS
    // on.
    EXPECT_EQ(browser::CORSSettingOf(*ElementWith({{"crossorigin", "bogus"}})), CORSSetting::Anonymous);
    // The value is matched in any case, unlike the attribute's name.
    EXPECT_EQ(browser::CORSSettingOf(*ElementWith({{"crossorigin", "Use-CREDENTIALS"}})), CORSSetting::UseCredentials);
    // The name is matched exactly, and the first attribute of that name counts.
    EXPECT_EQ(browser::CORSSettingOf(*ElementWith({{"CrossOrigin", "use-credentials"}})), CORSSetting::None);
    // The unknown x in front decides and gives Anonymous. If the last attribute counted, this
    // would be UseCredentials.
    EXPECT_EQ(browser::CORSSettingOf(*ElementWith({{"crossorigin", "x"}, {"crossorigin", "use-credentials"}})),
              CORSSetting::Anonymous);
}

TEST(Cors, SameOrigin)
{
    struct Case
    {
        const char* url;
        const char* origin;
        bool expected;
    };
    const Case cases[] = {
        {"https://a.example/x?y#z", "https://a.example", true},
        {"https://a.example:443/", "https://a.example", true},
        {"https://a.example:8443/", "https://a.example", false},
        {"http://a.example/", "https://a.example", false},
        {"https://A.EXAMPLE/", "https://a.example", true},
        {"blob:https://a.example/1234", "https://a.example", true},
        {"blob:https://b.example/1234", "https://a.example", false},
        // Opaque origins are same-origin with nothing, not even "null"...
        {"data:text/plain,x", "null", false},
        {"data:text/plain,x", "", false},
        {"about:blank", "null", false},
        // ...except a blob: URL with an opaque origin against "null".
        {"blob:nonsense", "null", true},
        // A text that does not parse is same-origin with nothing.
        {"not a url", "null", false},
        {"", "", false},
        {"https://a.example:99999/", "https://a.example:99999", false},
    };
    // A mismatch prints both texts, because the line number is the same for every row.
    for (const Case& c : cases)
        EXPECT_EQ(browser::IsSameOrigin(c.url, c.origin), c.expected) << c.url << " vs " << c.origin;
}

TEST(Cors, CombinedHeader)
{
    // X-Test occurs twice in different case with another header between, which shows that lookup
    // ignores case and that values are joined in order. The padding around y, the vertical tab
    // included, must be gone before the join.
    const browser::ResourceResponse response =
        ResponseWith({{"X-Test", "x"}, {"Other", "o"}, {"x-TEST", " \t y \x0b"}, {"Empty", ""}});
    const auto combined = browser::GetCombinedHeader(response, "x-test");
    ASSERT_TRUE(combined.HasValue());
    EXPECT_EQ(Std(combined.Value()), "x, y");
    // A header that is present with an empty value yields an empty string, not a missing value.
    // Callers must test HasValue to tell the two apart, as the Missing lookup below shows.
    const auto empty = browser::GetCombinedHeader(response, "EMPTY");
    ASSERT_TRUE(empty.HasValue());
    EXPECT_EQ(Std(empty.Value()), "");
    EXPECT_FALSE(browser::GetCombinedHeader(response, "Missing").HasValue());
    // A form feed is not trimmed.
    const auto formFeed = browser::GetCombinedHeader(ResponseWith({{"F", "\x0c" "v"}}), "f");
    EXPECT_EQ(Std(formFeed.Value()), "\x0c" "v");
}

TEST(Cors, CheckReasons)
{
    const char* origin = "https://a.example";
    struct Case
    {
        // The list refers to its pairs without owning them. They stay alive because they are
        // written directly in the initializer of the cases array; a Case filled from a temporary
        // list elsewhere would be left with dangling pointers.
        std::initializer_list<std::pair<const char*, const char*>> headers;
        bool credentials;
        // An empty reason means that the check passed, so one string carries both the verdict and
        // its explanation.
        const char* reason;
    };
    const Case cases[] = {
        {{}, false, "it has no Access-Control-Allow-Origin"},
        {{{"Access-Control-Allow-Origin", "*"}}, false, ""},
        {{{"Access-Control-Allow-Origin", "*"}},
         true,
         "its Access-Control-Allow-Origin is *, which lets no request with credentials through"},
        {{{"Access-Control-Allow-Origin", " https://a.example "}}, false, ""},
        {{{"Access-Control-Allow-Origin", "https://b.example"}},
         false,
         "its Access-Control-Allow-Origin is https://b.example, not https://a.example"},
        // Sent twice, even with the right origin both times, the value is a list.
        {{{"Access-Control-Allow-Origin", "https://a.example"}, {"access-control-allow-origin", "https://a.example"}},
         false,
         "its Access-Control-Allow-Origin is https://a.example, https://a.example, not https://a.example"},
        {{{"Access-Control-Allow-Origin", "https://a.example"}},
         true,
         "its Access-Control-Allow-Credentials is not true, as a request with credentials needs it to be"},
        {{{"Access-Control-Allow-Origin", "https://a.example"}, {"Access-Control-Allow-Credentials", "True"}},
         true,
         "its Access-Control-Allow-Credentials is not true, as a request with credentials needs it to be"},
        {{{"Access-Control-Allow-Origin", "https://a.example"}, {"Access-Control-Allow-Credentials", "true"}}, true, ""},
        {{{"Access-Control-Allow-Origin", "https://A.example"}},
         false,
         "its Access-Control-Allow-Origin is https://A.example, not https://a.example"},
    };
    for (const Case& c : cases)
    {
        // The response has no URL here, as the check works from the headers, the origin text and
        // the credentials flag.
        const browser::ResourceResponse response = ResponseWith(c.headers);
        EXPECT_EQ(Std(browser::CheckCORS(response, origin, c.credentials)), c.reason);
    }
}

// Only the first value of the header counts, in any case, between HTTP whitespace; a second
// header's values follow the first one's.
TEST(Cors, NoSniff)
{
    EXPECT_TRUE(browser::HasNoSniff(ResponseWith({{"X-Content-Type-Options", "nosniff"}})));
    // Whitespace around the first piece and its case do not matter, and what follows the comma is
    // ignored.
    EXPECT_TRUE(browser::HasNoSniff(ResponseWith({{"x-content-type-options", " NoSniff ,other"}})));
    EXPECT_TRUE(browser::HasNoSniff(ResponseWith({{"X-Content-Type-Options", "nosniff"}, {"X-Content-Type-Options", "x"}})));
    // The same two headers as in the check above but in the other order: x now comes first, so the
    // later nosniff has no effect.
    EXPECT_FALSE(browser::HasNoSniff(ResponseWith({{"X-Content-Type-Options", "x"}, {"X-Content-Type-Options", "nosniff"}})));
    // The piece must match as a whole; a value that merely starts with nosniff does not count.
    EXPECT_FALSE(browser::HasNoSniff(ResponseWith({{"X-Content-Type-Options", "nosniffing"}})));
    EXPECT_FALSE(browser::HasNoSniff(ResponseWith({{"X-Content-Type-Options", ""}})));
    EXPECT_FALSE(browser::HasNoSniff(ResponseWith({})));
}

TEST(Cors, EffectiveResponseURLAndClassification)
{
    // One response URL parses and the other does not. The response's URL is taken when it parses;
    // otherwise, and also for a null response, the requested URL is used.
    const browser::ResourceResponse redirected = ResponseWith({}, "https://b.example/final");
    const browser::ResourceResponse unparsable = ResponseWith({}, "::nonsense");
    EXPECT_EQ(Std(browser::EffectiveResponseURL("https://a.example/x", &redirected)), "https://b.example/final");
    EXPECT_EQ(Std(browser::EffectiveResponseURL("https://a.example/x", &unparsable)), "https://a.example/x");
    EXPECT_EQ(Std(browser::EffectiveResponseURL("https://a.example/x", nullptr)), "https://a.example/x");

    using browser::CORSSetting;
    using browser::ResourceAccess;
    const char* origin = "https://a.example";
    const browser::ResourceResponse withCors = ResponseWith({{"Access-Control-Allow-Origin", "*"}});
    const browser::ResourceResponse withoutCors = ResponseWith({});
    // The final URL is on the page's own origin and the earlier hops are in redirectedFrom, one of
    // them on c.example. Looking at the first and last URL alone would miss the detour.
    browser::ResourceResponse roundTrip = ResponseWith({}, "https://a.example/back.png");
    roundTrip.redirectedFrom.PushBack(core::String("https://a.example/p.png"));
    roundTrip.redirectedFrom.PushBack(core::String("https://c.example/bounce"));
    // A copy that differs in the second hop alone, now on a.example. The two rows that use
    // roundTrip and stayedHome thus differ by that one URL, and the result changes from Opaque to
    // SameOrigin.
    browser::ResourceResponse stayedHome = roundTrip;
    stayedHome.redirectedFrom[1] = core::String("https://a.example/bounce");
    struct Case
    {
        const char* url;
        // Null stands for a request that has no response. Otherwise this points to one of the
        // locals above, which have to outlive the table.
        const browser::ResourceResponse* response;
        CORSSetting setting;
        ResourceAccess expected;
    };
    // With the setting None a cross-origin response is Opaque even if it carries
    // Access-Control-Allow-Origin, since the header counts when CORS was asked for. With CORS
    // asked for, a failed check or a null response gives Refused, not Opaque. The * therefore
    // gives CORS for Anonymous but Refused for UseCredentials. A data: URL is SameOrigin in any
    // case of its scheme, whatever the setting and without a response. A text that does not parse
    // is handled like a cross-origin URL.
    const Case cases[] = {
        {"DATA:image/png,x", nullptr, CORSSetting::UseCredentials, ResourceAccess::SameOrigin},
        {"https://a.example/p.png", &withoutCors, CORSSetting::None, ResourceAccess::SameOrigin},
        // Redirected to another origin, a same-origin request is not same-origin.
        {"https://a.example/p.png", &redirected, CORSSetting::None, ResourceAccess::Opaque},
        // So is one that went to another origin on the way back to its own.
        {"https://a.example/p.png", &roundTrip, CORSSetting::None, ResourceAccess::Opaque},
        {"https://a.example/p.png", &stayedHome, CORSSetting::None, ResourceAccess::SameOrigin},
        {"https://c.example/p.png", &withCors, CORSSetting::None, ResourceAccess::Opaque},
        {"https://c.example/p.png", nullptr, CORSSetting::Anonymous, ResourceAccess::Refused},
        {"https://c.example/p.png", &withCors, CORSSetting::Anonymous, ResourceAccess::CORS},
        {"https://c.example/p.png", &withCors, CORSSetting::UseCredentials, ResourceAccess::Refused},
        {"https://c.example/p.png", &withoutCors, CORSSetting::Anonymous, ResourceAccess::Refused},
        {"not a url", &withCors, CORSSetting::Anonymous, ResourceAccess::CORS},
        {"not a url", &withoutCors, CORSSetting::None, ResourceAccess::Opaque},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::CheckResourceAccess(c.url, c.response, origin, c.setting), c.expected) << c.url;
}

TEST(Cors, ApplyCORSSetting)
{
    browser::ResourceRequest none;
    // Without a CORS setting the call changes none of the checked fields: there is no initiator
    // origin and no header, even though the URL is of another origin.
    none.ApplyCORSSetting("https://b.example/", browser::CORSSetting::None, "https://a.example");
    EXPECT_TRUE(none.initiatorOrigin.IsEmpty());
    EXPECT_EQ(none.credentials, browser::CredentialsMode::Include);
    EXPECT_TRUE(none.headers.IsEmpty());

    browser::ResourceRequest same;
    // For a same-origin URL the initiator is recorded and the credentials mode narrowed to
    // SameOrigin, but no Origin header is added.
    same.ApplyCORSSetting("https://a.example/x", browser::CORSSetting::Anonymous, "https://a.example");
    EXPECT_EQ(Std(same.initiatorOrigin), "https://a.example");
    EXPECT_EQ(same.credentials, browser::CredentialsMode::SameOrigin);
    EXPECT_TRUE(same.headers.IsEmpty());

    browser::ResourceRequest cross;
    // An existing header shows that Origin is appended behind what the request already has and
    // replaces nothing.
    cross.headers.PushBack(core::StringPair{core::String("Accept"), core::String("*/*")});
    cross.ApplyCORSSetting("https://b.example/x", browser::CORSSetting::UseCredentials, "https://a.example");
    EXPECT_EQ(cross.credentials, browser::CredentialsMode::Include);
    // The count is asserted, not just expected, because the next lines index the second header.
    ASSERT_EQ(cross.headers.Count(), 2u);
    EXPECT_EQ(Std(cross.headers[1].first), "Origin");
    EXPECT_EQ(Std(cross.headers[1].second), "https://a.example");
}

TEST(Cors, SafelistedRequestHeaders)
{
    // One value exactly at the limit of 128 bytes and one just above it. The limit is on the
    // value's length, as the letter a is allowed in both.
    const std::string accept128(128, 'a');
    const std::string accept129(129, 'a');
    struct Case
    {
        std::string name;
        std::string value;
        bool expected;
    };
    // Each name has its own value rule. Accept refuses quotes, braces and control characters other
    // than tab but lets bytes above 0x7F through; the language headers take a smaller set, so
    // en_GB fails on its underscore. Content-Type must parse to one of three types, in any case,
    // and a quoted charset is refused although it would parse. Range needs a single range with a
    // start, so bytes=-5 fails. Other names are refused whatever their value.
    const Case cases[] = {
        {"Accept", "text/html, */*;q=0.8", true},
        {"accept", accept128, true},
        {"accept", accept129, false},
        {"Accept", "a\"b", false},
        {"Accept", "tab\there", true},
        {"Accept", "new\nline", false},
        {"Accept", "caf\xc3\xa9", true},
        {"Accept", "{x}", false},
        {"Accept-Language", "en-GB, fr;q=0.5", true},
        {"Content-Language", "", true},
        {"Content-Language", "en_GB", false},
        {"Content-Type", "text/plain;charset=UTF-8", true},
        {"content-type", " Multipart/Form-Data ; boundary=x", true},
        {"Content-Type", "application/x-www-form-urlencoded", true},
        {"Content-Type", "application/json", false},
        {"Content-Type", "text/plain; charset=\"UTF-8\"", false},
        {"Content-Type", "text/", false},
        {"Range", "bytes=0-", true},
        {"Range", "bytes=10-20", true},
        {"Range", "bytes=-5", false},
        {"Range", "bytes =0-5", false},
        {"Range", "bytes=0-5,7-9", false},
        {"X-Custom", "1", false},
        {"Authorization", "Basic x", false},
    };
    // Each view is built from a begin and an end pointer into the row's strings, which live as
    // long as the table.
    for (const Case& c : cases)
        EXPECT_EQ(browser::IsCORSSafelistedRequestHeader(core::StringView(c.name.data(), c.name.data() + c.name.size()),
                                                         core::StringView(c.value.data(), c.value.data() + c.value.size())),
                  c.expected)
            << c.name << ": " << c.value;
}

TEST(Cors, UnsafeRequestHeaderNames)
{
    // Joining the names with commas lets a single comparison check order, lower case and the
    // absence of duplicates together.
    auto names = [](const core::StringPairArray& headers) {
        std::string joined;
        for (const core::String& name : browser::CORSUnsafeRequestHeaderNames(headers))
            joined += (joined.empty() ? "" : ",") + Std(name);
        return joined;
    };
    core::StringPairArray tenUnsafe;
    // The names are added from X-J down to X-A, so the expected ascending list can't come from
    // insertion order.
    for (char c = 'J'; c >= 'A'; --c)
        tenUnsafe.PushBack(core::StringPair{core::String("X-") + core::String(&c, 1), core::String("v")});
    EXPECT_EQ(names(tenUnsafe), "x-a,x-b,x-c,x-d,x-e,x-f,x-g,x-h,x-i,x-j");

    core::StringPairArray repeated;
    // X-Dup and x-dup fold into one lower-case name, Accept is safelisted and drops out, and x-d
    // sorts before x-dup because a prefix comes first.
    repeated.PushBack(core::StringPair{core::String("X-Dup"), core::String("1")});
    repeated.PushBack(core::StringPair{core::String("Accept"), core::String("*/*")});
    repeated.PushBack(core::StringPair{core::String("x-dup"), core::String("2")});
    repeated.PushBack(core::StringPair{core::String("X-D"), core::String("3")});
    EXPECT_EQ(names(repeated), "x-d,x-dup");

    // Safelisted headers whose values add up to more than 1024 bytes all become unsafe.
    core::StringPairArray large;
    // Each value is exactly 128 bytes, so every header passes on its own and only the sum can
    // matter: one Accept and seven Accept-Language values give 8 * 128 = 1024.
    large.PushBack(core::StringPair{core::String("Accept"), core::String(std::string(128, 'a').c_str())});
    for (int i = 0; i < 7; ++i)
        large.PushBack(core::StringPair{core::String("Accept-Language"), core::String(std::string(128, 'b').c_str())});
    EXPECT_EQ(names(large), "");  // 1024 bytes exactly
    // One more byte makes 1025. Now all the names are listed, including those whose headers were
    // fine before, and accept-language appears once despite its seven entries.
    large.PushBack(core::StringPair{core::String("Content-Language"), core::String("c")});
    EXPECT_EQ(names(large), "accept,accept-language,content-language");
}

TEST(Cors, HeaderNameRules)
{
    EXPECT_TRUE(browser::IsNoCORSSafelistedRequestHeaderName("Content-Type"));
    EXPECT_TRUE(browser::IsNoCORSSafelistedRequestHeaderName("ACCEPT-LANGUAGE"));
    // Range can be safelisted for a CORS request, as bytes=0- above shows, but its name is not on
    // the shorter list for requests without CORS.
    EXPECT_FALSE(browser::IsNoCORSSafelistedRequestHeaderName("Range"));
    EXPECT_TRUE(browser::IsForbiddenResponseHeaderName("Set-Cookie"));
    EXPECT_TRUE(browser::IsForbiddenResponseHeaderName("SET-COOKIE2"));
    // Cookie is a request header, so the rule for response headers does not cover it.
    EXPECT_FALSE(browser::IsForbiddenResponseHeaderName("Cookie"));

    core::Array<core::String> exposed;
    exposed.PushBack(core::String("X-Exposed"));
    exposed.PushBack(core::String("set-cookie"));
    exposed.PushBack(core::String("*"));
    EXPECT_TRUE(browser::IsCORSSafelistedResponseHeaderName("Content-Length", {}));
    EXPECT_TRUE(browser::IsCORSSafelistedResponseHeaderName("PRAGMA", {}));
    // Without a list of exposed names this header is hidden; the next check finds it with the
    // list, in another case.
    EXPECT_FALSE(browser::IsCORSSafelistedResponseHeaderName("X-Exposed", {}));
    EXPECT_TRUE(browser::IsCORSSafelistedResponseHeaderName("x-exposed", exposed));
    // Exposing a forbidden name does not expose it; "*" means nothing here.
    EXPECT_FALSE(browser::IsCORSSafelistedResponseHeaderName("Set-Cookie", exposed));
    EXPECT_FALSE(browser::IsCORSSafelistedResponseHeaderName("X-Other", exposed));
}

TEST(Cors, SingleRange)
{
    struct Case
    {
        const char* value;
        bool allowWhitespace;
        bool ok;
        // A position is written in digits without a sign, so -1 can't be a parsed value and is
        // free to mean none. Positions are doubles because one row is too big for a 64-bit
        // integer.
        double start;  // -1: none
        double end;
    };
    // Some failing rows still expect positions, as the outputs are filled while parsing goes on:
    // 5-3 fails on its order after both ends are read, 0-5,7-9 fails at the comma with 0 and 5
    // already set, and 1x-2 stops at the x with the start 1. A bare - fails because at least one
    // end is required. The long row of nines is expected as 1e26, the nearest double.
    const Case cases[] = {
        {"bytes=0-499", false, true, 0, 499},
        {"BYTES=1-2", false, true, 1, 2},
        {"bytes=7-", false, true, 7, -1},
        {"bytes=-5", false, true, -1, 5},
        {"bytes=3-3", false, true, 3, 3},
        {"bytes=5-3", false, false, 5, 3},
        {"bytes=-", false, false, -1, -1},
        {"bytes = 1 - 2", true, true, 1, 2},
        {"bytes = 1 - 2", false, false, -1, -1},
        {"bytes=0-5,7-9", false, false, 0, 5},
        {"bytes", false, false, -1, -1},
        {"byte", false, false, -1, -1},
        {"bytes=", false, false, -1, -1},
        {"items=0-1", false, false, -1, -1},
        {"bytes=1x-2", false, false, 1, -1},
        {"bytes=99999999999999999999999999-", false, true, 1e26, -1},
    };
    for (const Case& c : cases)
    {
        // Fresh outputs for each row, so a position left by the row before can't satisfy a check.
        core::Optional<double> start;
        core::Optional<double> end;
        EXPECT_EQ(browser::ParseSingleRangeHeaderValue(c.value, c.allowWhitespace, start, end), c.ok) << c.value;
        // On a failing row -1 means that nothing is checked, because a caller must not rely on the
        // outputs after a false result. On a passing row -1 demands that the start is absent.
        if (c.ok || c.start >= 0)
        {
            EXPECT_EQ(start.HasValue(), c.start >= 0) << c.value;
            // EXPECT does not end the test, so the value is read only after it is known to be
            // there.
            if (start.HasValue() && c.start >= 0)
            {
                EXPECT_DOUBLE_EQ(start.Value(), c.start) << c.value;
            }
        }
        if (c.ok || c.end >= 0)
        {
            EXPECT_EQ(end.HasValue(), c.end >= 0) << c.value;
            if (end.HasValue() && c.end >= 0)
            {
                EXPECT_DOUBLE_EQ(end.Value(), c.end) << c.value;
            }
        }
    }
}
}
