/*
 * Pins down how Set-Cookie headers, cookie dates and comma-folded header values are read, by
 * feeding literal inputs to the parser, the date reader and the splitter and comparing the results
 * field by field. Time is fixed at Now, so lifetimes and the cap are exact numbers. The parsing
 * tests largely go through the Parse helper, which checks acceptance and hands back the record to
 * inspect. The closing test uses generated headers and checks limits instead of literal results.
 */
#include "browser/cookies/SetCookie.h"


#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace set_cookie_tests
{
using namespace browser::cookies;

namespace
{
    constexpr int64_t Now = 1700000000000; // 2023-11-14T22:13:20Z
    constexpr int64_t Cap = Now + MaxCookieLifetimeMs;

    std::string Std(core::StringView text) { return std::string(text.Begin(), text.End()); }
    core::StringView View(const std::string& text) { return core::StringView(text.data(), text.data() + text.size()); }

    // EXPECT rather than ASSERT, because a fatal assertion cannot stand in a function that returns
    // a value. Callers pass temporary strings and read the record after those are gone, so the
    // tests count on the record holding its own text.
    ParsedSetCookie Parse(const std::string& header, bool expectAccepted = true)
    {
        ParsedSetCookie parsed;
        EXPECT_EQ(ParseSetCookie(View(header), Now, parsed), expectAccepted) << header;
        return parsed;
    }
}

TEST(SetCookieParse, NameValueAndTrimming)
{
    struct Case
    {
        std::string header;
        std::string name;
        std::string value;
    };
    // The first '=' alone divides name from value, so a=b=c gives the value b=c. With no '=' the
    // whole text is the value and the name is empty.
    const Case cases[] = {
        {"a=1", "a", "1"},
        {" \tname = value with spaces \t; Path=/", "name", "value with spaces"},
        {"noequals", "", "noequals"},
        {"=value", "", "value"},
        {"a=b=c", "a", "b=c"},
        {"a=", "a", ""},
        {"lead=\tz\t; Path=/", "lead", "z"}, // tabs around the value are white space
        {"caf\xC3\xA9=\xFF", "caf\xC3\xA9", "\xFF"}, // bytes from 0x80 up pass
    };
    for (const Case& c : cases)
    {
        const ParsedSetCookie parsed = Parse(c.header);
        EXPECT_EQ(Std(parsed.name), c.name) << c.header;
        EXPECT_EQ(Std(parsed.value), c.value) << c.header;
    }
}

TEST(SetCookieParse, RejectedHeaders)
{
    // The first three have neither name nor value. The others hold a control byte, which refuses
    // the whole header even inside an attribute or at its very end. The two with a zero byte pass
    // an explicit length, since construction from a plain literal would stop at that byte.
    const std::string rejected[] = {
        "",
        "=",
        " = ",
        "a=1\nb",
        "a=1; Path=/\n",
        std::string("a=1; Domain=x\0y", 15),
        std::string("a\0=1", 4),
        "a=\x7F",
        "a=1; x=\x1F",
        // A tab inside a name or value is a control byte too.
        "a=x\ty",
        "a\tb=1",
        "\ta=x\ty\t",
    };
    for (const std::string& header : rejected)
        Parse(header, false);
}

TEST(SetCookieParse, NameAndValueLengthLimit)
{
    // The limit covers name and value together and leaves out the '=': 4000 + 96 = 4096 bytes
    // pass, 4097 do not. A value without a name is held to the same sum.
    Parse(std::string(4000, 'n') + "=" + std::string(96, 'v'));
    Parse(std::string(4000, 'n') + "=" + std::string(97, 'v'), false);
    Parse(std::string(4097, 'v'), false);
}

TEST(SetCookieParse, RecordIsResetEvenWhenRejected)
{
    ParsedSetCookie parsed;
    // Stops the test on failure, because the checks for emptiness below would also hold for a
    // record that had never been filled.
    ASSERT_TRUE(ParseSetCookie("a=1; Secure; Domain=x.com; Path=/p; SameSite=Lax; Max-Age=5", Now, parsed));
    EXPECT_FALSE(ParseSetCookie("\n", Now, parsed));
    EXPECT_TRUE(parsed.name.IsEmpty());
    EXPECT_FALSE(parsed.secure);
    EXPECT_FALSE(parsed.domain.HasValue());
    EXPECT_FALSE(parsed.path.HasValue());
    EXPECT_FALSE(parsed.hasPathAttribute);
    EXPECT_FALSE(parsed.sameSite.HasValue());
    EXPECT_FALSE(parsed.maxAgeExpiry.HasValue());
}

TEST(SetCookieParse, MaxAge)
{
    struct Case
    {
        const char* value;
        bool present;
        int64_t expiry;
    };
    // Seconds become an absolute time in milliseconds: 60 gives Now + 60000. Zero and negative
    // counts give the earliest time, and large ones stop at Cap, even with more digits than 64
    // bits can hold. A malformed number drops the attribute but leaves the cookie accepted.
    const Case cases[] = {
        {"0", true, EarliestCookieTime},
        {"-1", true, EarliestCookieTime},
        {"-0", true, EarliestCookieTime},
        {"60", true, Now + 60000},
        {"34560000", true, Cap},
        {"99999999999", true, Cap},
        {"999999999999999999999999999999", true, Cap},
        {"+5", false, 0},
        {"5s", false, 0},
        {"-", false, 0},
        {"", false, 0},
        {" 7 ", true, Now + 7000}, // attribute values are trimmed
        {"1-2", false, 0},
    };
    for (const Case& c : cases)
    {
        const ParsedSetCookie parsed = Parse(std::string("a=1; Max-Age=") + c.value);
        ASSERT_EQ(parsed.maxAgeExpiry.HasValue(), c.present) << c.value;
        if (c.present)
        {
            EXPECT_EQ(*parsed.maxAgeExpiry, c.expiry) << c.value;
        }
    }
}

TEST(SetCookieParse, ExpiresIsCappedAndKeepsPastDates)
{
    // The cap lies 400 days after Now, so a date in 2043 is pulled back to it. The 2015 date below
    // is kept as it is and not raised to Now.
    ParsedSetCookie parsed = Parse("a=1; Expires=Wed, 21 Oct 2043 07:28:00 GMT");
    ASSERT_TRUE(parsed.expires.HasValue());
    EXPECT_EQ(*parsed.expires, Cap);

    parsed = Parse("a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT");
    ASSERT_TRUE(parsed.expires.HasValue());
    EXPECT_EQ(*parsed.expires, 1445412480000);

    parsed = Parse("a=1; Expires=not a date");
    EXPECT_FALSE(parsed.expires.HasValue());

    // Both are kept; the jar prefers Max-Age.
    parsed = Parse("a=1; Max-Age=10; Expires=Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_TRUE(parsed.expires.HasValue());
    EXPECT_EQ(*parsed.maxAgeExpiry, Now + 10000);
}

TEST(SetCookieParse, DomainPathAndFlags)
{
    // Attribute names match in any letter case, the domain is lowered and loses its leading dot,
    // and a flag counts by its presence, so Partitioned=yes sets it.
    ParsedSetCookie parsed = Parse("a=1; Domain=.ExAmple.COM; Domain=; secure; HTTPONLY; Partitioned=yes");
    ASSERT_TRUE(parsed.domain.HasValue());
    EXPECT_EQ(Std(*parsed.domain), "example.com"); // the empty Domain left the earlier one
    EXPECT_TRUE(parsed.secure);
    EXPECT_TRUE(parsed.httpOnly);
    EXPECT_TRUE(parsed.partitioned);

    // A lone dot leaves a domain that is present but empty, unlike an empty Domain, which is
    // ignored.
    parsed = Parse("a=1; Domain=.");
    ASSERT_TRUE(parsed.domain.HasValue());
    EXPECT_TRUE(parsed.domain->IsEmpty());

    // The last Path wins even when unusable: the relative one clears /docs, while hasPathAttribute
    // still records that a Path was given.
    parsed = Parse("a=1; Path=/docs; Path=relative");
    EXPECT_FALSE(parsed.path.HasValue());
    EXPECT_TRUE(parsed.hasPathAttribute);

    parsed = Parse("a=1; Path");
    EXPECT_FALSE(parsed.path.HasValue());
    EXPECT_TRUE(parsed.hasPathAttribute);

    parsed = Parse("a=1; Path=/x; Unknown=1");
    ASSERT_TRUE(parsed.path.HasValue());
    EXPECT_EQ(Std(*parsed.path), "/x");
}

TEST(SetCookieParse, SameSite)
{
    struct Case
    {
        const char* attribute;
        bool present;
        SameSite value;
    };
    // A missing attribute leaves the optional empty, while an unrecognised value stores
    // Unspecified, so the two stay distinct. When the attribute is repeated, the last one counts.
    const Case cases[] = {
        {"", false, SameSite::Unspecified},
        {"; SameSite=None", true, SameSite::None},
        {"; samesite=LAX", true, SameSite::Lax},
        {"; SameSite=Strict", true, SameSite::Strict},
        {"; SameSite=bogus", true, SameSite::Unspecified},
        {"; SameSite", true, SameSite::Unspecified},
        {"; SameSite=Strict; SameSite=Lax", true, SameSite::Lax},
    };
    for (const Case& c : cases)
    {
        const ParsedSetCookie parsed = Parse(std::string("a=1") + c.attribute);
        ASSERT_EQ(parsed.sameSite.HasValue(), c.present) << c.attribute;
        if (c.present)
        {
            EXPECT_EQ(*parsed.sameSite, c.value) << c.attribute;
        }
    }
}

TEST(SetCookieParse, OverlongAttributeValueIsSkippedWhateverItsName)
{
    // A value of 1024 bytes is taken; at 1025 the attribute is passed over, even for a flag. The
    // Path below is '/' plus 1024 letters, one too many, so it does not even set hasPathAttribute.
    ParsedSetCookie parsed = Parse("a=1; Secure=" + std::string(1025, 'x'));
    EXPECT_FALSE(parsed.secure);
    parsed = Parse("a=1; Secure=" + std::string(1024, 'x'));
    EXPECT_TRUE(parsed.secure);
    parsed = Parse("a=1; Path=/" + std::string(1024, 'x'));
    EXPECT_FALSE(parsed.path.HasValue());
    EXPECT_FALSE(parsed.hasPathAttribute);
}

TEST(CookieDate, ValidAndInvalidDates)
{
    struct Case
    {
        const char* text;
        bool valid;
        int64_t time;
    };
    // The two-digit years 15 and 70 mean 2015 and 1970. 29 February passes in 2000 but not in
    // 2100, which is no leap year. Years start at 1601, whose first instant is EarliestCookieTime.
    // The year 9999 comes back uncut, as the lifetime cap is applied by ParseSetCookie and not
    // here.
    const Case cases[] = {
        {"Wed, 21 Oct 2015 07:28:00 GMT", true, 1445412480000},
        {"21-Oct-15 07:28:00", true, 1445412480000},
        {"21 Oct 70 7:28:0", true, 25342080000},
        {"Thursday, 01-January-1970 00:00:00", true, 0},
        {"29 Feb 2000 12:00:00", true, 951825600000},
        {"1 Jan 1601 00:00:00", true, EarliestCookieTime},
        {"31 Dec 9999 23:59:59", true, 253402300799000},
        {"31 Feb 2020 00:00:00", false, 0},
        {"29 Feb 2100 00:00:00", false, 0},
        {"29 Feb 2100 13:45:10", false, 0},
        {"1 Jan 1600 00:00:00", false, 0},
        {"1 Jan 2020 24:00:00", false, 0},
        {"1 Jan 2020 23:60:00", false, 0},
        {"1 Jan 2020", false, 0},
        {"0 Jan 2020 00:00:00", false, 0},
        {"32 Jan 2020 00:00:00", false, 0},
        {"1 Foo 2020 00:00:00", false, 0},
        {"1 Jan 20200 00:00:00", false, 0},
        {"1 Jan 2020 123:00:00", false, 0},
        {"", false, 0},
        {"\x01\xFF", false, 0},
    };
    for (const Case& c : cases)
    {
        const core::Optional<int64_t> time = ParseCookieDate(c.text);
        ASSERT_EQ(time.HasValue(), c.valid) << c.text;
        if (c.valid)
        {
            EXPECT_EQ(*time, c.time) << c.text;
        }
    }
}

TEST(SplitSetCookie, FoldedValues)
{
    struct Case
    {
        const char* value;
        std::vector<std::string> pieces;
    };
    // A comma splits where a name and '=' follow it, after optional white space. The comma in the
    // date therefore stays, as do those in a=x,y (no '=') and a=1, =2 (no name). In a=1,, b=2 the
    // first comma is followed by another one and stays with the first piece.
    const Case cases[] = {
        {"a=1, b=2; Expires=Wed, 21 Oct 2015 07:28:00 GMT", {"a=1", "b=2; Expires=Wed, 21 Oct 2015 07:28:00 GMT"}},
        {"", {""}},
        {"a=1", {"a=1"}},
        {"a=1,b=2,\tc=3", {"a=1", "b=2", "c=3"}},
        {"a=x,y", {"a=x,y"}},
        {"a=1, =2", {"a=1, =2"}},
        {"a=1,, b=2 ", {"a=1,", "b=2"}},
        {" a=1 ,b", {"a=1 ,b"}},
    };
    for (const Case& c : cases)
    {
        const core::Array<core::String> pieces = SplitSetCookieHeader(c.value);
        ASSERT_EQ(pieces.Count(), c.pieces.size()) << c.value;
        for (uint64_t i = 0; i < pieces.Count(); ++i)
            EXPECT_EQ(Std(pieces[i]), c.pieces[i]) << c.value;
    }
}

// Random headers made of the bytes that matter to the parser: whatever
// comes in, the parser and the splitter return, and what they accept keeps
// the limits.
TEST(SetCookieFuzz, RandomHeadersKeepTheRules)
{
    static const char Alphabet[] = "=;, \t\"-/.:aAzZ09\x01\n\x7F\x80\xFF";
    static const char* const Words[] = {"Expires=", "Max-Age=", "Domain=", "Path=", "Secure", "HttpOnly",
                                        "SameSite=", "Partitioned", "Wed, 21 Oct 2015 07:28:00 GMT", "-1",
                                        "99999999999999"};
    // The fixed seed makes the headers repeat from run to run. It must not be zero, which these
    // shifts and xors would leave at zero.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 4000; ++round)
    {
        std::string header;
        const uint64_t pieces = next() % 24;
        for (uint64_t p = 0; p < pieces; ++p)
        {
            // About a third of the pieces are real attribute text, so that the attribute code is
            // reached. The others repeat one byte; a run of 1200 is past the 1024-byte attribute
            // limit. The - 1 leaves out the alphabet's terminating zero.
            if (next() % 3 == 0)
                header += Words[next() % (sizeof Words / sizeof Words[0])];
            else
                header.append(next() % 5 == 0 ? 1200 : 1 + next() % 6, Alphabet[next() % (sizeof Alphabet - 1)]);
        }
        ParsedSetCookie parsed;
        const bool accepted = ParseSetCookie(View(header), Now, parsed);
        if (accepted)
        {
            EXPECT_LE(parsed.name.Length() + parsed.value.Length(), MaxNameValueBytes);
            EXPECT_FALSE(parsed.name.IsEmpty() && parsed.value.IsEmpty());
            if (parsed.expires.HasValue())
            {
                EXPECT_LE(*parsed.expires, Cap);
            }
            if (parsed.maxAgeExpiry.HasValue())
            {
                EXPECT_LE(*parsed.maxAgeExpiry, Cap);
            }
            // Tab is left out of this check, because it may surround a name or value in an
            // accepted header.
            for (const char c : header)
                EXPECT_FALSE(c == '\n' || c == '\x01' || c == '\x7F');
        }
        // The splitter and the date reader get the raw text whether or not it was accepted. The
        // date result is dropped, since returning at all is what is tested.
        const core::Array<core::String> split = SplitSetCookieHeader(View(header));
        EXPECT_GE(split.Count(), 1u);
        ParseCookieDate(View(header));
    }
}
}
