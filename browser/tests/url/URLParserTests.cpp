// The URL parser: whole parses through the record's fields, hosts (IPv4,
// IPv6, opaque, domains), the state overrides, input preparation and the
// building blocks that have names of their own.

#include "browser/net/URL.h"
#include "browser/net/URLHost.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace url_parser_tests
{
using browser::URL;
using core::test::Std;

namespace
{
    // Widens a literal for the functions that take code points and a count. It stops at the first
    // zero, so a text with U+0000 inside can't be given this way.
    std::vector<uint32_t> CodePoints(const char32_t* text)
    {
        std::vector<uint32_t> out;
        for (const char32_t* p = text; *p != 0; ++p)
            out.push_back(static_cast<uint32_t>(*p));
        return out;
    }

    std::vector<std::string> Path(const URL& url)
    {
        std::vector<std::string> out;
        for (const core::String& segment : url.path)
            out.push_back(Std(segment));
        return out;
    }

    // Parses and serialises in one step and returns failures as text, so that a table row can
    // expect one. A serialised URL starts with its scheme, so it can't be mistaken for a marker.
    std::string Href(const char* input, const char* base = nullptr)
    {
        URL baseURL;
        // A base that doesn't parse has its own marker. With "<fails>" a mistyped base would
        // satisfy a row that expects the input to fail.
        if (base != nullptr && !URL::Parse(base, nullptr, &baseURL))
            return "<base fails>";
        URL url;
        if (!URL::Parse(input, base != nullptr ? &baseURL : nullptr, &url))
            return "<fails>";
        return Std(url.Serialize());
    }

    std::string Host(const char32_t* text, bool opaque)
    {
        const std::vector<uint32_t> input = CodePoints(text);
        // The preset text shows that ParseHost replaces the output. The empty opaque host must
        // come back as "", not as "unchanged".
        core::String out("unchanged");
        if (!browser::ParseHost(input.data(), input.size(), opaque, out))
            return "<fails>";
        return Std(out);
    }
}

TEST(URLParse, NormalisesSchemeHostPortAndDotSegments)
{
    URL url;
    // The outer spaces are trimmed, the scheme and host are lower-cased, and 80 is dropped as the
    // default port of http. "." adds nothing and ".." removes "b", which leaves "a" and "c".
    ASSERT_TRUE(URL::Parse("  HTTP://EXAMPLE.com:80/a/./b/../c  ", nullptr, &url));
    EXPECT_EQ(Std(url.scheme), "http");
    ASSERT_TRUE(url.host.HasValue());
    EXPECT_EQ(Std(*url.host), "example.com");
    EXPECT_FALSE(url.port.HasValue());
    EXPECT_EQ(Path(url), (std::vector<std::string>{"a", "c"}));
    // Without a "?" or "#" the query and fragment are absent, which the record keeps apart from
    // present but empty.
    EXPECT_FALSE(url.query.HasValue());
    EXPECT_FALSE(url.fragment.HasValue());
    EXPECT_FALSE(url.hasOpaquePath);
}

TEST(URLParse, WholeURLs)
{
    struct Case
    {
        const char* input;
        // Null means that the input is parsed without a base.
        const char* base;
        // The expected serialisation, or "<fails>" as Href returns it.
        const char* href;
    };
    // Some rows worked out: in "1.256" the last number fills the three remaining bytes, and 256 is
    // 0.1.0 there. "[1:0:0:2::3:0]" expands to 1,0,0,2,0,0,3,0, whose first pair of zeros is the
    // one compressed. In "file:c:\\a\\..\\..\\b" the second ".." finds only the drive letter,
    // which stays. "http:x" is relative because its scheme equals the base's, while "https:x"
    // against the same base starts a new URL with host x.
    const Case cases[] = {
        // One slash or none after a special scheme's colon reads as two.
        {"http:/example.com/x", nullptr, "http://example.com/x"},
        {"http:example.com/x", nullptr, "http://example.com/x"},
        // Tabs and line breaks vanish anywhere; C0 controls and spaces are trimmed at the ends.
        {"ht\ttp://exa\nmple.com/p\rq", nullptr, "http://example.com/pq"},
        {"\x01 http://a/ \x1f", nullptr, "http://a/"},
        // Ports.
        {"http://a:65535/", nullptr, "http://a:65535/"},
        {"http://a:65536/", nullptr, "<fails>"},
        {"https://a:443/", nullptr, "https://a/"},
        {"ws://a:80/", nullptr, "ws://a/"},
        {"http://a:0000008080/", nullptr, "http://a:8080/"},
        {"http://a:8x/", nullptr, "<fails>"},
        // User information: the first colon separates; later colons and at-signs are encoded.
        {"http://us er:pa:ss@h/", nullptr, "http://us%20er:pa%3Ass@h/"},
        {"http://a@b@h/", nullptr, "http://a%40b@h/"},
        {"http://@h/", nullptr, "http://h/"},
        {"http://user@/", nullptr, "<fails>"},
        // Special hosts.
        {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
        {"http://010.0.0.1/", nullptr, "http://8.0.0.1/"},
        {"http://1.256/", nullptr, "http://1.0.1.0/"},
        {"http://4294967295/", nullptr, "http://255.255.255.255/"},
        {"http://4294967296/", nullptr, "<fails>"},
        {"http://1.2.3.4.5/", nullptr, "<fails>"},
        {"http://example.com./", nullptr, "http://example.com./"},
        {"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
        {"http://[1:0:0:2::3:0]/", nullptr, "http://[1::2:0:0:3:0]/"},
        {"http://[::1/", nullptr, "<fails>"},
        {"http://%41.com/", nullptr, "http://a.com/"},
        {"http://a b/", nullptr, "<fails>"},
        {"http://fa\xC3\x9F.de/", nullptr, "http://xn--fa-hia.de/"},
        {"http:///", nullptr, "<fails>"},
        // Non-special URLs: opaque hosts keep their case; opaque paths keep inner spaces.
        {"foo://ExAmple/P", nullptr, "foo://ExAmple/P"},
        {"foo://\xC3\xA9/", nullptr, "foo://%C3%A9/"},
        {"foo://a b/", nullptr, "<fails>"},
        {"foo:b ?q", nullptr, "foo:b%20?q"},
        {"foo:a b", nullptr, "foo:a b"},
        {"foo:", nullptr, "foo:"},
        {"foo://", nullptr, "foo://"},
        {"foo:/.//x", nullptr, "foo:/.//x"},
        // File URLs.
        {"file:///C|/x", nullptr, "file:///C:/x"},
        {"file://localhost/x", nullptr, "file:///x"},
        {"file:c:\\a\\..\\..\\b", nullptr, "file:///c:/b"},
        {"file://host/share", nullptr, "file://host/share"},
        {"..", "file:///C:/", "file:///C:/"},
        {"/x", "file:///C:/a/b", "file:///C:/x"},
        // Relative references.
        {"?q2", "http://h/a/b?q#f", "http://h/a/b?q2"},
        {"#g", "http://h/a/b?q#f", "http://h/a/b?q#g"},
        {"", "http://h/a/b?q#f", "http://h/a/b?q"},
        {"", nullptr, "<fails>"},
        {"c", "http://h/a/b", "http://h/a/c"},
        {"../../../c", "http://h/a/b", "http://h/c"},
        {"//other/x", "http://h/a", "http://other/x"},
        {"\\\\other\\x", "http://h/a", "http://other/x"},
        {"https:x", "http://h/a/b", "https://x/"},
        {"http:x", "http://h/a/b", "http://h/a/x"},
        {"#frag", "foo:opaque", "foo:opaque#frag"},
        {"x", "foo:opaque", "<fails>"},
        // Percent-encoding of each component.
        {"http://h/a b<>\"`{}^?q 'x#f `<>", nullptr, "http://h/a%20b%3C%3E%22%60%7B%7D%5E?q%20%27x#f%20%60%3C%3E"},
        {"foo://h/p?q 'x", nullptr, "foo://h/p?q%20'x"},
        {"http://h/\xE2\x82\xAC?\xE2\x82\xAC#\xE2\x82\xAC", nullptr, "http://h/%E2%82%AC?%E2%82%AC#%E2%82%AC"},
        // Malformed UTF-8 reads as U+FFFD.
        {"http://h/\xFF", nullptr, "http://h/%EF%BF%BD"},
        {"http://h/%2e%2E/x", nullptr, "http://h/x"},
        {"http://h/a/%2e", nullptr, "http://h/a/"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Href(test.input, test.base), test.href) << test.input << " against " << (test.base ? test.base : "none");
}

TEST(URLRecord, SpecialSchemes)
{
    // The addresses are compared: the lookup returns a pointer into SpecialSchemes, and https has
    // to stay at index 3 for this line to hold.
    EXPECT_EQ(browser::FindSpecialScheme("https"), &browser::SpecialSchemes[3]);
    // -1 marks a special scheme that has no default port.
    EXPECT_EQ(browser::FindSpecialScheme("file")->defaultPort, -1);
    EXPECT_EQ(browser::FindSpecialScheme("ws")->defaultPort, 80);
    EXPECT_EQ(browser::FindSpecialScheme("wss")->defaultPort, 443);
    EXPECT_EQ(browser::FindSpecialScheme("ftp")->defaultPort, 21);
    // Near misses: prefixes of a scheme, a scheme with extra letters, and upper case, since the
    // lookup compares exactly. Lower-casing has to happen before it.
    for (const char* other : {"", "w", "fil", "files", "HTTP", "httpss", "wsss", "blob"})
        EXPECT_EQ(browser::FindSpecialScheme(other), nullptr) << other;
    // The view is three bytes long and includes the NUL. A comparison that stopped at the
    // terminator would wrongly find "ws".
    EXPECT_EQ(browser::FindSpecialScheme(core::StringView::FromPointerAndLength("ws\0", 3)), nullptr);
}

TEST(URLParse, FailureLeavesTheOutputAlone)
{
    URL url;
    ASSERT_TRUE(URL::Parse("http://kept/", nullptr, &url));
    // This input fails only at the port, when the scheme and host have already been read, so
    // partial results must not reach the caller's record.
    EXPECT_FALSE(URL::Parse("http://a:99999/", nullptr, &url));
    // With no scheme and no base there is nothing to resolve against, so this one fails near the
    // start.
    EXPECT_FALSE(URL::Parse("no scheme", nullptr, &url));
    EXPECT_EQ(Std(url.Serialize()), "http://kept/");
}

TEST(URLParse, EmptyHostsAndRecordShapes)
{
    URL url;
    ASSERT_TRUE(URL::Parse("file:///C|/x", nullptr, &url));
    // A file URL without a host name has a host that is present and empty. The "foo:" URL below
    // has no host at all.
    ASSERT_TRUE(url.host.HasValue());
    EXPECT_TRUE(url.host->IsEmpty());
    EXPECT_EQ(Path(url), (std::vector<std::string>{"C:", "x"}));

    ASSERT_TRUE(URL::Parse("foo:b c", nullptr, &url));
    EXPECT_TRUE(url.hasOpaquePath);
    EXPECT_FALSE(url.host.HasValue());
    // An opaque path is held as a single segment, with its inner space left as it is.
    EXPECT_EQ(Path(url), (std::vector<std::string>{"b c"}));

    // The delimiters alone make the query and fragment present, with empty text.
    ASSERT_TRUE(URL::Parse("http://h/?#", nullptr, &url));
    ASSERT_TRUE(url.query.HasValue());
    ASSERT_TRUE(url.fragment.HasValue());
    EXPECT_TRUE(url.query->IsEmpty());
    EXPECT_TRUE(url.fragment->IsEmpty());
}

TEST(URLRecord, MoveAssignEmptiesTheSource)
{
    URL source;
    ASSERT_TRUE(URL::Parse("http://u:p@h:81/a/b?q#f", nullptr, &source));
    // The copy is taken before the move, because the source can't serve as the reference
    // afterwards.
    const URL copy = source;
    URL target;
    // The target starts with an opaque path, so the assignment has to replace old state, the flag
    // included, and not merely fill an empty record.
    ASSERT_TRUE(URL::Parse("foo:x", nullptr, &target));
    target.MoveAssign(static_cast<URL&&>(source));
    EXPECT_TRUE(target == copy);
    // The source must equal a default-constructed record, so it can be used again and holds no
    // remains of the old URL.
    EXPECT_TRUE(source == URL());
    EXPECT_FALSE(source.hasOpaquePath);
}

TEST(URLRecord, ShortenPathKeepsALoneDriveLetterOfAFileURL)
{
    URL url;
    ASSERT_TRUE(URL::Parse("file:///C:", nullptr, &url));
    // The lone segment "C:" is a drive letter under the file scheme, so shortening leaves it in
    // place. Under http, below, the same text is an ordinary segment and goes.
    url.ShortenPath();
    EXPECT_EQ(Path(url), std::vector<std::string>{"C:"});
    ASSERT_TRUE(URL::Parse("http://h/C:", nullptr, &url));
    url.ShortenPath();
    EXPECT_TRUE(url.path.IsEmpty());
    // Shortening an empty path does nothing, so callers needn't test for that first.
    url.ShortenPath();
    EXPECT_TRUE(url.path.IsEmpty());
}

TEST(URLParse, StateOverrides)
{
    using State = browser::URLParser::State;
    // All the steps below share this record, and each starts from what the last one left. Moving a
    // step changes the texts expected after it.
    URL url;
    ASSERT_TRUE(URL::Parse("http://h:8080/p", nullptr, &url));
    // A host text with an out-of-range port changes the host and keeps the port.
    EXPECT_FALSE(URL::ParseWithStateOverride("other:99999", url, State::Host));
    // The call returned false and still changed the host. With a state override, false does not
    // mean that the record is untouched.
    EXPECT_EQ(Std(url.Serialize()), "http://other:8080/p");
    // ":" under a Hostname override fails.
    EXPECT_FALSE(URL::ParseWithStateOverride("x:1", url, State::Hostname));
    EXPECT_EQ(Std(url.Serialize()), "http://other:8080/p");
    // An empty port under an override fails.
    EXPECT_FALSE(URL::ParseWithStateOverride("", url, State::Port));
    // The digits up to the first other character form the port, so "81abc" sets 81 and the rest is
    // ignored.
    EXPECT_TRUE(URL::ParseWithStateOverride("81abc", url, State::Port));
    EXPECT_EQ(Std(url.Serialize()), "http://other:81/p");
    // Switching between special and non-special schemes is refused (Done, unchanged).
    EXPECT_TRUE(URL::ParseWithStateOverride("foo:", url, State::SchemeStart));
    // The refused change still returned true, so only the record tells whether the scheme was
    // replaced.
    EXPECT_EQ(Std(url.scheme), "http");
    // Both schemes are special, so this change is allowed. Port 81 is the default of neither and
    // stays.
    EXPECT_TRUE(URL::ParseWithStateOverride("https:", url, State::SchemeStart));
    EXPECT_EQ(Std(url.Serialize()), "https://other:81/p");
    // A scheme has to begin with a letter.
    EXPECT_FALSE(URL::ParseWithStateOverride("1x:", url, State::SchemeStart));
}

TEST(URLParse, PrepareInput)
{
    // With true, C0 controls and spaces go from both ends. The tab and line breaks inside vanish
    // as well, which leaves only the four letters.
    const core::Array<uint32_t> trimmed = browser::PrepareURLInput("\x01 a\tb\nc\rd \x1f", true);
    EXPECT_EQ(std::vector<uint32_t>(trimmed.begin(), trimmed.end()), (std::vector<uint32_t>{'a', 'b', 'c', 'd'}));
    // With false the leading space stays, but the tab is still removed. 0x80 can't follow 0xE0 in
    // UTF-8, so the two bytes are two separate errors and give two U+FFFD.
    const core::Array<uint32_t> kept = browser::PrepareURLInput(" a\t\xC3\xA9\xE0\x80", false);
    EXPECT_EQ(std::vector<uint32_t>(kept.begin(), kept.end()), (std::vector<uint32_t>{' ', 'a', 0xE9, 0xFFFD, 0xFFFD}));
}

TEST(URLHost, SpecialOpaqueAndAddressHosts)
{
    struct Case
    {
        // Code points and not UTF-8, since ParseHost works on input that is already decoded.
        const char32_t* input;
        bool opaque;
        const char* host;
    };
    // In an IPv6 host the dotted tail fills two pieces: 1.2 becomes 0x0102 and 3.4 becomes 0x0304,
    // hence "102:304". After seven pieces only one is left, so that row fails. In "0x100.1" the
    // first part is 256 and too large for one byte, and "09" reads as octal, where 9 is no digit.
    const Case cases[] = {
        {U"EXAMPLE.com", false, "example.com"},
        {U"%41%42", false, "ab"},
        {U"a%2Eb", false, "a.b"},
        {U"a%zz", false, "<fails>"},       // % is a forbidden domain code point
        {U"a%00b", false, "<fails>"},
        {U"%C3%A9", false, "xn--9ca"},
        {U"%FF", false, "<fails>"},        // U+FFFD is disallowed
        {U"0x", false, "0.0.0.0"},
        {U"0x100.1", false, "<fails>"},
        {U"1.2.3.0x", false, "1.2.3.0"},
        {U"09", false, "<fails>"},
        {U"1.09", false, "<fails>"},
        {U"foo.09", false, "<fails>"},      // ends in a number that is no IPv4 number
        {U"foo.0x", false, "<fails>"},
        {U"foo.bar0", false, "foo.bar0"},
        {U"1..2", false, "<fails>"},
        {U"[::]", false, "[::]"},
        {U"[0:0:0:0:0:0:0:1]", false, "[::1]"},
        {U"[1:0:1:0:1:0:1:0]", false, "[1:0:1:0:1:0:1:0]"},
        {U"[::ffff:1.2.3.4]", false, "[::ffff:102:304]"},
        {U"[1:2:3:4:5:6:1.2.3.4]", false, "[1:2:3:4:5:6:102:304]"},
        {U"[1:2:3:4:5:6:7:1.2.3.4]", false, "<fails>"},
        {U"[::1.2.3.04]", false, "<fails>"},
        {U"[1::2::3]", false, "<fails>"},
        {U"[:1]", false, "<fails>"},
        {U"[1:2:3:4:5:6:7:8:9]", false, "<fails>"},
        {U"[12345::]", false, "<fails>"},
        {U"[", false, "<fails>"},
        {U"[]", false, "<fails>"},
        {U"]", true, "<fails>"},
        {U"Ex%zzAmple", true, "Ex%zzAmple"},
        {U"\u00e9\u0001", true, "%C3%A9%01"},
        {U"a^b", true, "<fails>"},
        {U"", true, ""},
    };
    for (const Case& test : cases)
    {
        // Builds an ASCII rendering for the failure message only; each code point from 0x80 up
        // shows as a question mark.
        std::string printable;
        for (const char32_t* p = test.input; *p; ++p)
            printable += *p < 0x80 ? static_cast<char>(*p) : '?';
        EXPECT_EQ(Host(test.input, test.opaque), test.host) << printable << (test.opaque ? " (opaque)" : "");
    }
}

TEST(URLHost, IPv4Numbers)
{
    struct Case
    {
        const char* text;
        bool ok;
        // Compared only when ok is true.
        uint64_t value;
    };
    // The prefix selects the base: "0X1f" is 31, "017" is octal 15, and a bare "0x" counts as
    // zero. Numbers that don't fit in 32 bits all give 4294967296, so long digit strings can't
    // wrap round to a valid address and the value still shows as too large.
    const Case cases[] = {
        {"", false, 0},          {"0", true, 0},           {"0x", true, 0},        {"0X1f", true, 31},
        {"017", true, 15},       {"08", false, 0},         {"1a", false, 0},       {"4294967295", true, 4294967295u},
        {"99999999999999999999999", true, 4294967296u}, {"0xffffffffffffffffff", true, 4294967296u},
        {"-1", false, 0},
    };
    for (const Case& test : cases)
    {
        // The preset differs from every expected value, so a successful call that forgot to write
        // its result would fail, also where zero is expected.
        uint64_t value = 12345;
        EXPECT_EQ(browser::ParseIPv4Number(test.text, value), test.ok) << test.text;
        if (test.ok)
        {
            EXPECT_EQ(value, test.value) << test.text;
        }
    }
}

TEST(URLHost, IPv6SerialisationCompressesTheFirstLongestZeroRun)
{
    struct Case
    {
        // Plain numeric values in the order they are written, so 0xABCD prints as "abcd".
        uint16_t pieces[8];
        const char* text;
    };
    // In the first row two runs of two zeros tie and the first is compressed. A single zero is
    // never shortened, as the second row shows. In the fourth row the later run of five beats the
    // earlier run of two.
    const Case cases[] = {
        {{1, 0, 0, 2, 0, 0, 3, 0}, "1::2:0:0:3:0"},
        {{1, 0, 2, 0, 3, 0, 4, 0}, "1:0:2:0:3:0:4:0"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
        {{0, 0, 1, 0, 0, 0, 0, 0}, "0:0:1::"},
        {{0xABCD, 0, 0, 0, 0, 0, 0, 1}, "abcd::1"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Std(browser::SerializeIPv6(test.pieces)), test.text);
}

TEST(URLHost, DomainToASCII)
{
    struct Case
    {
        const char32_t* input;
        const char* ascii;
    };
    // Several rows put U+00E9 in front of an "xn--" label. A wholly ASCII domain is only
    // lower-cased, so without the non-ASCII label the second one would not be decoded and checked.
    const Case cases[] = {
        {U"fa\u00df.de", "xn--fa-hia.de"},       // non-transitional: sharp s stays
        {U"B\u00dcCHER.de", "xn--bcher-kva.de"},  // simple lower case
        {U"a\u3002b\uff0ec\uff61d", "a.b.c.d"},  // ideographic and fullwidth full stops
        {U"\uff21\uff42\uff43", "abc"},          // fullwidth letters
        {U"a\u00adb", "ab"},                     // default ignorable
        {U"a\u00a0b", "<fails>"},                // mapped to a space, then forbidden
        {U"a\u200eb", "<fails>"},                // disallowed
        {U"\ue000", "<fails>"},
        {U"\ufffd", "<fails>"},
        {U"xn--fa-hia.de", "xn--fa-hia.de"},     // ASCII input is only lower-cased
        {U"\u00e9.xn--fa-hia", "xn--9ca.xn--fa-hia"},
        {U"\u00e9.xn--a", "<fails>"},            // decodes to ASCII only
        {U"\u00e9.xn--", "<fails>"},
        {U"\u00e9.xn--ss-", "<fails>"},          // decodes to ASCII only
        {U"\u00e9.xn--zca", "xn--9ca.xn--zca"},  // sharp s maps to itself
        {U"\u00e9.xn--wca", "<fails>"},          // an upper-case letter maps elsewhere
        {U"\u00e9..", "xn--9ca.."},
        {U"\u0301a", "<fails>"},                 // a label may not begin with a combining mark
        {U"\u094da", "<fails>"},                 // nor with a virama
        {U"a\u200cb", "<fails>"},                // ZWNJ only after a virama
        {U"\u0915\u094d\u200c\u0937", "xn--11b2ezcs70k"},
        {U"\u05d0\u05d1", "xn--4dbc"},           // right-to-left label
        {U"\u05d0a", "<fails>"},                 // mixes directions
        {U"a.\u05d0", "a.xn--4db"},
        {U"1a.\u05d0", "<fails>"},               // a left-to-right label must start with L
        {U"\u05d01\u0661", "<fails>"},           // EN and AN together
    };
    for (const Case& test : cases)
    {
        const std::vector<uint32_t> input = CodePoints(test.input);
        // A failing call must leave the output as it was. The preset text lets the check at the
        // end of the loop see a partial write.
        core::String out("unchanged");
        const bool ok = browser::DomainToASCII(input.data(), input.size(), out);
        // The row's index, counted from 0, names the case, because the input is UTF-32 text that
        // the message doesn't print.
        EXPECT_EQ(ok ? Std(out) : std::string("<fails>"), test.ascii) << "case " << (&test - cases);
        if (!ok)
        {
            EXPECT_EQ(Std(out), "unchanged");
        }
    }
}

TEST(URLHost, PunycodeKnownLabels)
{
    // RFC 3492 section 7.1 samples and short labels.
    struct Case
    {
        const char32_t* text;
        const char* encoded;
    };
    // The first row worked out: U+00FC is 124 past 128. With thresholds 1, 1 and 26 the digits are
    // 1 + 123 % 35 = 19, then 1 + 2 % 35 = 3, then 0, which are "t", "d" and "a". In the row made
    // of ASCII alone the encoder still adds the delimiter, so the result ends in two hyphens.
    const Case cases[] = {
        {U"\u00fc", "tda"},
        {U"b\u00fccher", "bcher-kva"},
        {U"\u4ed6\u4eec\u4e3a\u4ec0\u4e48\u4e0d\u8bf4\u4e2d\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
        {U"\u0644\u064a\u0647\u0645\u0627\u0628\u062a\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064a\u061f",
         "egbpdaj6bu4bxfgehfvwxn"},
        {U"3\u5e74B\u7d44\u91d1\u516b\u5148\u751f", "3B-ww4c5e180e575a65lsy2b"},
        {U"-> $1.00 <-", "-> $1.00 <--"},
        {U"\U0001F600", "e28h"},
    };
    for (const Case& test : cases)
    {
        const std::vector<uint32_t> input = CodePoints(test.text);
        core::String encoded;
        ASSERT_TRUE(browser::Punycode::Encode(input.data(), input.size(), encoded)) << test.encoded;
        EXPECT_EQ(Std(encoded), test.encoded);
        const std::string text = test.encoded;
        // The decoder takes code points, so the ASCII digits are widened first. Every row is
        // checked in both directions.
        const std::vector<uint32_t> digits(text.begin(), text.end());
        core::Array<uint32_t> decoded;
        ASSERT_TRUE(browser::Punycode::Decode(digits.data(), digits.size(), decoded)) << test.encoded;
        EXPECT_EQ(std::vector<uint32_t>(decoded.begin(), decoded.end()), input) << test.encoded;
    }
}

TEST(URLHost, PunycodeRejectsMalformedInput)
{
    const char* bad[] = {
        "b",             // runs out inside a number
        "\xC3\xA9-tda",  // a non-basic code point before the delimiter (each byte is >= 0x80)
        "99999999999",   // the weight overflows
        "a!",            // no digit
    };
    for (const char* text : bad)
    {
        const std::string bytes = text;
        // Going through unsigned char keeps the high bytes at 0x80 to 0xFF. A signed char would be
        // sign-extended to a huge value on the way to 32 bits.
        const std::vector<uint32_t> input(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
        core::Array<uint32_t> out;
        // One element is already there before the call, so the count shows both a clearing and an
        // appending on failure.
        out.PushBack(7);
        EXPECT_FALSE(browser::Punycode::Decode(input.data(), input.size(), out)) << text;
        EXPECT_EQ(out.Count(), 1u) << text;
    }
    // Digits that decode to a surrogate code point fail.
    core::Array<uint32_t> out;
    const uint32_t surrogate = 0xD800;
    core::String encoded;
    // The encoder accepts a surrogate, which is the easy way to get digits that are well formed
    // but decode to one. The decoder has to refuse them.
    ASSERT_TRUE(browser::Punycode::Encode(&surrogate, 1, encoded));
    std::vector<uint32_t> digits(encoded.begin(), encoded.end());
    EXPECT_FALSE(browser::Punycode::Decode(digits.data(), digits.size(), out));
    // A delimiter that is the first character is skipped.
    const std::vector<uint32_t> leading = CodePoints(U"-tda");
    // The delimiter at position 0 has no basic code points before it, so the remaining digits
    // decode like plain "tda". The result must replace what the array held.
    ASSERT_TRUE(browser::Punycode::Decode(leading.data(), leading.size(), out));
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), std::vector<uint32_t>{0xFC});
}

namespace
{
    // RFC 3492's encoder and decoder as the RFC writes them (rescanning the
    // label for every value, inserting into the output), to check the coder
    // against on random labels.
    namespace Textbook
    {
        // Computes the next bias from the last delta. For delta 2000 and 10 points, not first:
        // halved to 1000, plus 1000 / 10 gives 1100, one division by 35 gives 31 with k at 36, and
        // 36 * 31 / 69 is 16, so the bias is 52. points must not be zero; both callers count the
        // code point being added.
        uint32_t Adapt(uint32_t delta, uint32_t points, bool first)
        {
            delta = first ? delta / 700 : delta / 2;
            delta += delta / points;
            uint32_t k = 0;
            while (delta > 455)
            {
                delta /= 35;
                k += 36;
            }
            return k + 36 * delta / (delta + 38);
        }
        // The threshold is k - bias held within 1 to 26. The comparisons come before the
        // subtraction, which would wrap round in unsigned arithmetic for k below bias.
        uint32_t T(uint32_t k, uint32_t bias) { return k <= bias ? 1 : k >= bias + 26 ? 26 : k - bias; }
        char Digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); }

        // Writes the ASCII code points first, then inserts the others in rising order of value.
        // Each insertion is written as a delta: the number of value and position steps skipped
        // since the last one.
        bool Encode(const std::vector<uint32_t>& input, std::string& out)
        {
            out.clear();
            uint32_t basic = 0;
            for (uint32_t c : input)
                if (c < 0x80)
                {
                    out += static_cast<char>(c);
                    ++basic;
                }
            if (basic)
                out += '-';
            uint64_t h = basic;
            // The counters are 64 bits wide so that passing the 32-bit limit can be seen and
            // refused before anything is narrowed or wraps.
            uint64_t n = 128, delta = 0, bias = 72;
            while (h < input.size())
            {
                // Finds the smallest code point not yet handled. One exists whenever h is below
                // the input's size, so m doesn't keep its starting value.
                uint64_t m = UINT64_MAX;
                for (uint32_t c : input)
                    if (c >= n && c < m)
                        m = c;
                // Each value skipped between n and m stands for h + 1 possible positions in the
                // text so far.
                delta += (m - n) * (h + 1);
                if (delta > 0xFFFFFFFFu)
                    return false;
                n = m;
                for (uint32_t c : input)
                {
                    // A smaller code point is already in the output, so passing it moves the
                    // insertion position by one. The increment runs only when c < n.
                    if (c < n && ++delta > 0xFFFFFFFFu)
                        return false;
                    if (c == n)
                    {
                        // Writes delta with the least significant digit first. A digit at or above
                        // its threshold says that more follow, and one below it ends the number.
                        uint64_t q = delta;
                        for (uint32_t k = 36;; k += 36)
                        {
                            const uint32_t t = T(k, static_cast<uint32_t>(bias));
                            if (q < t)
                                break;
                            out += Digit(static_cast<uint32_t>(t + (q - t) % (36 - t)));
                            q = (q - t) / (36 - t);
                        }
                        out += Digit(static_cast<uint32_t>(q));
                        // The bias is adapted before h goes up: h + 1 counts the code point just
                        // written, and h == basic holds only for the first one.
                        bias = Adapt(static_cast<uint32_t>(delta), static_cast<uint32_t>(h + 1), h == basic);
                        delta = 0;
                        ++h;
                    }
                }
                // Steps from the last position for n to the first position for n + 1, so both have
                // to move together.
                ++delta;
                ++n;
            }
            return true;
        }

        // The reverse of Encode: each number moves a counter over pairs of value and position, and
        // the code point is inserted where it lands.
        bool Decode(const std::string& input, std::vector<uint32_t>& out)
        {
            out.clear();
            // The last hyphen is the delimiter, since the ASCII part may contain hyphens of its
            // own. Without one the whole input is digits.
            const size_t dash = input.rfind('-');
            size_t in = 0;
            if (dash != std::string::npos)
            {
                for (size_t j = 0; j < dash; ++j)
                    out.push_back(static_cast<unsigned char>(input[j]));
                in = dash + 1;
            }
            uint64_t n = 128, i = 0, bias = 72;
            while (in < input.size())
            {
                const uint64_t oldI = i;
                uint64_t w = 1;
                for (uint32_t k = 36;; k += 36)
                {
                    if (in >= input.size())
                        return false;
                    const char c = input[in++];
                    // Upper-case letters get 99 and are refused. The test's random strings contain
                    // only lower-case letters, digits and hyphens.
                    const uint32_t digit = c >= 'a' && c <= 'z' ? c - 'a' : c >= '0' && c <= '9' ? c - '0' + 26 : 99;
                    if (digit >= 36)
                        return false;
                    // Both i and w are within 32 bits here and digit is at most 35, so the sum
                    // can't overflow 64 bits before the test below.
                    i += digit * w;
                    if (i > 0xFFFFFFFFu)
                        return false;
                    const uint32_t t = T(k, static_cast<uint32_t>(bias));
                    if (digit < t)
                        break;
                    w *= 36 - t;
                    if (w > 0xFFFFFFFFu)
                        return false;
                }
                const uint64_t length = out.size() + 1;
                // oldI is zero only for the first number, since ++i at the end of the loop leaves
                // i at 1 or more. The first delta is scaled differently.
                bias = Adapt(static_cast<uint32_t>(i - oldI), static_cast<uint32_t>(length), oldI == 0);
                // Whole rounds over the positions raise the value, and the remainder is the place
                // to insert. For "tda" i is 19 + 3 * 35 = 124 and length is 1, so n becomes 252
                // (0xFC) and the position 0.
                n += i / length;
                i %= length;
                if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
                    return false;
                out.insert(out.begin() + static_cast<ptrdiff_t>(i), static_cast<uint32_t>(n));
                // The next count starts just after the code point inserted here.
                ++i;
            }
            return true;
        }
    }
}

TEST(URLHost, PunycodeMatchesTheTextbookLoops)
{
    // A fixed non-zero start, so the labels are the same in each run; zero would make the
    // generator return nothing but zeros.
    uint64_t state = 12345;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Both ends are inclusive. No range touches the surrogates, which the encoder accepts and the
    // decoder refuses, so every label here can make the round trip.
    const uint32_t ranges[][2] = {{'a', 'z'}, {'0', '9'}, {0xE0, 0xFF}, {0x4E00, 0x4E20}, {0x0590, 0x05FF}, {0x1F600, 0x1F610}};
    for (int round = 0; round < 3000; ++round)
    {
        // Lengths run from 0 to 39, so the empty label is tested too.
        std::vector<uint32_t> label(next() % 40);
        for (uint32_t& c : label)
        {
            const auto& range = ranges[next() % 6];
            c = range[0] + static_cast<uint32_t>(next() % (range[1] - range[0] + 1));
        }
        std::string expected;
        // Can't fail for these labels: with values below 0x20000 and fewer than 40 code points,
        // delta stays far under 32 bits.
        ASSERT_TRUE(Textbook::Encode(label, expected));
        core::String encoded;
        ASSERT_TRUE(browser::Punycode::Encode(label.data(), label.size(), encoded)) << expected;
        ASSERT_EQ(Std(encoded), expected);

        const std::vector<uint32_t> digits(expected.begin(), expected.end());
        core::Array<uint32_t> decoded;
        ASSERT_TRUE(browser::Punycode::Decode(digits.data(), digits.size(), decoded)) << expected;
        EXPECT_EQ(std::vector<uint32_t>(decoded.begin(), decoded.end()), label) << expected;

        // Random digit strings decode as the textbook decoder says.
        std::string random;
        // Up to 11 characters from an alphabet of 11, so the index can't reach the literal's
        // terminator. Many of these strings are malformed, which tests the refusals as well.
        for (uint64_t j = next() % 12; j > 0; --j)
            random += "abcxyz0189-"[next() % 11];
        std::vector<uint32_t> reference;
        const bool referenceOk = Textbook::Decode(random, reference);
        const std::vector<uint32_t> randomDigits(random.begin(), random.end());
        const bool ok = browser::Punycode::Decode(randomDigits.data(), randomDigits.size(), decoded);
        // The coders have to agree on failure too. The decoded text is compared only when both
        // accept the string.
        ASSERT_EQ(ok, referenceOk) << random;
        if (ok)
        {
            EXPECT_EQ(std::vector<uint32_t>(decoded.begin(), decoded.end()), reference) << random;
        }
    }
}

TEST(URLHost, BidiRule)
{
    struct Case
    {
        const char32_t* label;
        bool ok;
    };
    // The digits decide several rows. After a right-to-left letter, European or Arabic digits
    // alone are fine, but both kinds in one label fail. A label may not begin with a digit, and an
    // empty one passes.
    const Case cases[] = {
        {U"", true},
        {U"abc", true},
        {U"a1", true},
        {U"a\u0300", true},          // trailing NSM after L
        {U"1a", false},
        {U"a\u05d0", false},
        {U"\u05d0\u05d1", true},
        {U"\u05d01", true},
        {U"\u05d0\u0661", true},
        {U"\u05d01\u0661", false},
        {U"\u05d0a", false},
        {U"\u05d0\u0300", true},     // NSM skipped at the end
        {U"\u05d0-", false},         // ends in ES
        {U"\u0627\u0628", true},     // AL
    };
    for (const Case& test : cases)
    {
        const std::vector<uint32_t> label = CodePoints(test.label);
        EXPECT_EQ(browser::CheckBidiRule(label.data(), label.size()), test.ok) << "case " << (&test - cases);
    }
}

TEST(URLHost, MappingOfSingleCodePoints)
{
    struct Case
    {
        uint32_t in;
        bool ok;
        // An empty list with ok true means that the code point is dropped. With ok false the list
        // isn't looked at.
        std::vector<uint32_t> out;
    };
    // 0x3000 maps to a space and succeeds here; refusing the space is left to the later host
    // check. The last two rows lie beyond the Unicode range and must be refused, not looked up.
    const std::vector<Case> cases = {
        {'A', true, {'a'}},        {0x80, false, {}},        {0x9F, false, {}},          {0xAD, true, {}},
        {0x200C, true, {0x200C}},  {0x200D, true, {0x200D}}, {0xFE0F, true, {}},         {0x3002, true, {'.'}},
        {0x3000, true, {' '}},     {0xFF01, true, {'!'}},    {0xFF3A, true, {'z'}},      {0xFF5E, true, {'~'}},
        {0x0130, true, {'i'}},     {0x1E9E, true, {0xDF}},   {0xDF, true, {0xDF}},       {0x10400, true, {0x10428}},
        {0xFFFE, false, {}},       {0x1FFFF, false, {}},     {0xD800, false, {}},        {0xFDD0, false, {}},
        {0xF0000, false, {}},      {0x2026, false, {}},      {0x50000, false, {}},       {0xE0001, false, {}},
        {0xE0100, true, {}},       {0xE01F0, false, {}},     {0x110000, false, {}},      {0xFFFFFFFF, false, {}},
    };
    for (const Case& test : cases)
    {
        core::Array<uint32_t> out;
        EXPECT_EQ(browser::IDNAMapCodePoint(test.in, out), test.ok) << std::hex << test.in;
        if (test.ok)
        {
            EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), test.out) << std::hex << test.in;
        }
    }
}

TEST(URLPercent, EncodeSetsAndDecoding)
{
    using Set = browser::PercentEncodeSet;
    struct Case
    {
        uint32_t c;
        Set set;
        const char* out;
    };
    // Neighbouring rows show where the sets differ: the apostrophe is encoded in SpecialQuery but
    // not in Query, and "~" stays in Component but becomes "%7E" in FormURLEncoded, which also
    // turns a space into "+".
    const Case cases[] = {
        {'a', Set::C0Control, "a"},     {0x1F, Set::C0Control, "%1F"},  {0x7F, Set::C0Control, "%7F"},
        {' ', Set::C0Control, " "},     {' ', Set::Fragment, "%20"},     {'`', Set::Fragment, "%60"},
        {'#', Set::Fragment, "#"},      {'#', Set::Query, "%23"},        {'\'', Set::Query, "'"},
        {'\'', Set::SpecialQuery, "%27"}, {'^', Set::Path, "%5E"},        {'/', Set::Path, "/"},
        {'/', Set::Userinfo, "%2F"},    {'|', Set::Userinfo, "%7C"},     {'$', Set::Userinfo, "$"},
        {'$', Set::Component, "%24"},   {'~', Set::Component, "~"},      {'~', Set::FormURLEncoded, "%7E"},
        {' ', Set::FormURLEncoded, "+"}, {'*', Set::FormURLEncoded, "*"}, {0xE9, Set::C0Control, "%C3%A9"},
        {0x1F600, Set::Path, "%F0%9F%98%80"},
    };
    for (const Case& test : cases)
    {
        // The text already in the output shows that the function appends and doesn't replace.
        core::String out("x");
        browser::AppendPercentEncoded(out, test.c, test.set);
        EXPECT_EQ(Std(out), std::string("x") + test.out) << test.c << " in set " << static_cast<int>(test.set);
    }
    // Only a percent sign followed by two hex digits is decoded. "%zz", the "%4" before another
    // percent sign and the cut-off "%2" at the end all pass through unchanged.
    EXPECT_EQ(Std(browser::PercentDecode("%41%6a%4A%zz%4%%2")), "AjJ%zz%4%%2");
    // The length is given because the expected text starts with a NUL, where a plain literal would
    // end.
    EXPECT_EQ(Std(browser::PercentDecode("%00%FF")), std::string("\0\xFF", 2));

    EXPECT_TRUE(browser::IsDoubleDotSegment(".."));
    // Each dot may be written plainly or as "%2e" in either case, in any mix. The count still
    // matters: three dots or a single "%2e" is no double-dot segment.
    EXPECT_TRUE(browser::IsDoubleDotSegment(".%2E"));
    EXPECT_TRUE(browser::IsDoubleDotSegment("%2e."));
    EXPECT_TRUE(browser::IsDoubleDotSegment("%2E%2e"));
    EXPECT_FALSE(browser::IsDoubleDotSegment("..."));
    EXPECT_FALSE(browser::IsDoubleDotSegment("%2e"));
    EXPECT_TRUE(browser::IsSingleDotSegment("%2E"));
    EXPECT_FALSE(browser::IsSingleDotSegment("%2f"));
}
}
