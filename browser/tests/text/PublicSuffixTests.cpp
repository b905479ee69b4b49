#include "browser/net/PublicSuffix.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace public_suffix_tests
{
using namespace core::literals;
using browser::PublicSuffix;
using core::test::Std;

namespace
{
    std::vector<uint64_t> Labels(const char* host, bool* ok)
    {
        core::Array<uint64_t> labels;
        *ok = PublicSuffix::SplitLabels(core::StringView(host), labels);
        return std::vector<uint64_t>(labels.begin(), labels.end());
    }
}

TEST(PublicSuffixTable, SortedUniqueLowerCaseRows)
{
    // The binary search relies on this order; the generator must keep it for any snapshot.
    ASSERT_GT(PublicSuffix::RowCount, 5000u);
    for (uint64_t i = 0; i < PublicSuffix::RowCount; ++i)
    {
        const PublicSuffix::Row& row = PublicSuffix::Rows[i];
        const uint8_t kind = row.kind;
        EXPECT_TRUE(kind != 0 && (kind & ~7) == 0) << row.suffix;
        ASSERT_NE(row.suffix[0], 0);
        for (const char* c = row.suffix; *c != 0; ++c)
        {
            EXPECT_TRUE((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '.') << row.suffix;
        }
        if (i > 0)
        {
            EXPECT_LT(std::strcmp(PublicSuffix::Rows[i - 1].suffix, row.suffix), 0) << row.suffix;
        }
    }
    EXPECT_EQ(PublicSuffix::Lookup("com"_sv), PublicSuffix::Plain);
    EXPECT_EQ(PublicSuffix::Lookup("ck"_sv), PublicSuffix::Wildcard);
    EXPECT_EQ(PublicSuffix::Lookup("www.ck"_sv), PublicSuffix::Exception);
    EXPECT_EQ(PublicSuffix::Lookup("xn--fiqs8s"_sv), PublicSuffix::Plain); // an internationalised name
    EXPECT_EQ(PublicSuffix::Lookup("co"_sv), PublicSuffix::Plain);
    EXPECT_EQ(PublicSuffix::Lookup("c"_sv), 0);
    EXPECT_EQ(PublicSuffix::Lookup("comm"_sv), 0);
    EXPECT_EQ(PublicSuffix::Lookup("COM"_sv), 0);
    EXPECT_EQ(PublicSuffix::Lookup(""_sv), 0);
}

TEST(PublicSuffixLabels, SplitAndRefusals)
{
    bool ok = false;
    EXPECT_EQ(Labels("a.bc.d", &ok), (std::vector<uint64_t>{0, 2, 5}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Labels("localhost", &ok), (std::vector<uint64_t>{0}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Labels("1.2.3.a4", &ok), (std::vector<uint64_t>{0, 2, 4, 6}));
    EXPECT_TRUE(ok);
    for (const char* refused : {"", "[::1]", "127.0.0.1", "example.123", "123", ".example.com", "example.com.",
                                "a..b", ".", "..", "a.", "0"})
    {
        Labels(refused, &ok);
        EXPECT_FALSE(ok) << refused;
    }
}

TEST(PublicSuffixFind, ResultIsTheIndexOfTheSuffixLabel)
{
    struct Case
    {
        const char* host;
        uint64_t index;
    };
    const Case cases[] = {
        {"com", 0},         {"example.com", 1}, {"a.b.example.com", 3}, {"uk.com", 0},
        {"x.uk.com", 1},    {"ck", 0},          {"test.ck", 0},         {"b.test.ck", 1},
        {"www.ck", 1},      {"a.www.ck", 2},    {"example", 0},         {"x.example", 1},
        {"EXAMPLE.COM", 1},
    };
    for (const Case& c : cases)
    {
        core::Array<uint64_t> labels;
        ASSERT_TRUE(PublicSuffix::SplitLabels(core::StringView(c.host), labels)) << c.host;
        EXPECT_EQ(PublicSuffix::Find(core::StringView(c.host), labels), c.index) << c.host;
    }
}

TEST(RegistrableDomain, FromTheListsOwnCases)
{
    // Cases of the Public Suffix List's own test file, with hosts in the lower-case ASCII form that
    // the URL parser hands over, and the edge cases of host forms the split refuses.
    struct Case
    {
        const char* host;
        const char* domain;
    };
    const Case cases[] = {
        // Unlisted top-level name: the last two labels.
        {"example", ""},
        {"example.example", "example.example"},
        {"b.example.example", "example.example"},
        {"a.b.example.example", "example.example"},
        // One rule.
        {"biz", ""},
        {"domain.biz", "domain.biz"},
        {"a.b.domain.biz", "domain.biz"},
        // Two-level rules.
        {"com", ""},
        {"example.com", "example.com"},
        {"a.b.example.com", "example.com"},
        {"uk.com", ""},
        {"example.uk.com", "example.uk.com"},
        {"a.b.example.uk.com", "example.uk.com"},
        {"test.ac", "test.ac"},
        // Only a wildcard.
        {"mm", ""},
        {"c.mm", ""},
        {"b.c.mm", "b.c.mm"},
        {"a.b.c.mm", "b.c.mm"},
        // More complex.
        {"jp", ""},
        {"test.jp", "test.jp"},
        {"www.test.jp", "test.jp"},
        {"ac.jp", ""},
        {"test.ac.jp", "test.ac.jp"},
        {"www.test.ac.jp", "test.ac.jp"},
        {"kyoto.jp", ""},
        {"test.kyoto.jp", "test.kyoto.jp"},
        {"ide.kyoto.jp", ""},
        {"b.ide.kyoto.jp", "b.ide.kyoto.jp"},
        {"a.b.ide.kyoto.jp", "b.ide.kyoto.jp"},
        {"c.kobe.jp", ""},
        {"b.c.kobe.jp", "b.c.kobe.jp"},
        {"a.b.c.kobe.jp", "b.c.kobe.jp"},
        {"city.kobe.jp", "city.kobe.jp"},
        {"www.city.kobe.jp", "city.kobe.jp"},
        // A wildcard with exceptions.
        {"ck", ""},
        {"test.ck", ""},
        {"b.test.ck", "b.test.ck"},
        {"a.b.test.ck", "b.test.ck"},
        {"www.ck", "www.ck"},
        {"www.www.ck", "www.ck"},
        // US K12.
        {"us", ""},
        {"test.us", "test.us"},
        {"www.test.us", "test.us"},
        {"ak.us", ""},
        {"test.ak.us", "test.ak.us"},
        {"www.test.ak.us", "test.ak.us"},
        {"k12.ak.us", ""},
        {"test.k12.ak.us", "test.k12.ak.us"},
        {"www.test.k12.ak.us", "test.k12.ak.us"},
        // Internationalised names in their ASCII form.
        {"xn--85x722f.com.cn", "xn--85x722f.com.cn"},
        {"xn--85x722f.xn--55qx5d.cn", "xn--85x722f.xn--55qx5d.cn"},
        {"www.xn--85x722f.xn--55qx5d.cn", "xn--85x722f.xn--55qx5d.cn"},
        {"shishi.xn--55qx5d.cn", "shishi.xn--55qx5d.cn"},
        {"xn--55qx5d.cn", ""},
        {"xn--85x722f.xn--fiqs8s", "xn--85x722f.xn--fiqs8s"},
        {"www.xn--85x722f.xn--fiqs8s", "xn--85x722f.xn--fiqs8s"},
        {"shishi.xn--fiqs8s", "shishi.xn--fiqs8s"},
        {"xn--fiqs8s", ""},
        // Private rules count like any other.
        {"github.io", ""},
        {"user.github.io", "user.github.io"},
        {"a.user.github.io", "user.github.io"},
        // Hosts without a public suffix.
        {"localhost", ""},
        {"127.0.0.1", ""},
        {"host.42", ""},
        {"[::1]", ""},
        {".example.com", ""},
        {"example.com.", ""},
        {"a..example.com", ""},
        {"", ""},
        // Upper case finds no rows: the implicit rule applies.
        {"UK.COM", "UK.COM"},
        {"WWW.EXAMPLE.COM", "EXAMPLE.COM"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Std(browser::RegistrableDomain(core::StringView(c.host))), c.domain) << c.host;
    }
}

TEST(Sites, SiteOfURLText)
{
    struct Case
    {
        const char* url;
        const char* site;
    };
    const Case cases[] = {
        {"https://www.example.com/path?q#f", "https://example.com"},
        {"http://user:pw@a.b.example.co.uk:8080/", "http://example.co.uk"},
        {"HTTP://WWW.Example.COM/", "http://example.com"},
        {"ws://chat.example.org/socket", "ws://example.org"},
        {"wss://chat.example.org:444/", "wss://example.org"},
        {"ftp://ftp.example.net/file", "ftp://example.net"},
        {"http://localhost:3000/", "http://localhost"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1"},
        {"http://[::1]/", "http://[::1]"},
        {"http://example.com./", "http://example.com."},
        {"http://com/", "http://com"},
        {"http://uk.com/", "http://uk.com"},
        {"https://user.github.io/", "https://user.github.io"},
        {"https://www.ck/", "https://www.ck"},
        {"https://\xC3\xA9xample.com/", "https://xn--xample-9ua.com"},
        {"file:///C:/Windows/", ""},
        {"file://server/share", ""},
        {"blob:https://example.com/0f2c", ""},
        {"data:text/plain,hello", ""},
        {"about:blank", ""},
        {"javascript:alert(1)", ""},
        {"veskarind:downloads", ""},
        {"mailto:someone@example.com", ""},
        {"not a url", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Std(browser::SiteOfURLString(core::StringView(c.url))), c.site) << c.url;
    }
}

TEST(Sites, SameSite)
{
    struct Case
    {
        const char* first;
        const char* second;
        bool same;
    };
    const Case cases[] = {
        {"https://a.example.com/", "https://b.example.com/x", true},
        {"https://example.com:443/", "https://example.com:8443/", true},
        {"http://example.com/", "https://example.com/", false},
        {"https://a.github.io/", "https://b.github.io/", false},
        {"https://example.com/", "https://example.org/", false},
        {"ws://example.com/", "http://example.com/", false},
        {"file:///C:/a.html", "file:///C:/a.html", false},
        {"about:blank", "about:blank", false},
        {"not a url", "not a url", false},
        {"https://example.com/", "not a url", false},
        {"http://127.0.0.1:1/", "http://127.0.0.1:2/", true},
        {"http://localhost/", "http://localhost:80/", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::IsSameSite(core::StringView(c.first), core::StringView(c.second)), c.same)
            << c.first << " " << c.second;
}

TEST(PublicSuffixFuzz, HostileHostsNeverBreakTheLookup)
{
    core::test::SeededRandom random{0xC0FFEE11ull};
    const char alphabet[] = "ab.c-0x1.n.k.j.p.u.s.co.m[]:";
    for (int round = 0; round < 20000; ++round)
    {
        std::string host(random.Below(40), 'a');
        for (char& c : host)
            c = random.Below(8) == 0 ? static_cast<char>(random.Next()) : alphabet[random.Below(sizeof(alphabet) - 1)];
        const core::StringView view(host.data(), host.data() + host.size());
        const core::String domain = browser::RegistrableDomain(view);
        // A registrable domain is always a tail of the host that starts at a label.
        ASSERT_LE(domain.Length(), host.size());
        if (!domain.IsEmpty())
        {
            EXPECT_EQ(host.compare(host.size() - domain.Length(), domain.Length(), Std(domain)), 0);
            EXPECT_TRUE(domain.Length() == host.size() || host[host.size() - domain.Length() - 1] == '.');
        }
    }
}
}
