#include "browser/net/Referrer.h"

#include "browser/net/URL.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace referrer_tests
{
using namespace core::literals;
using browser::ReferrerPolicy;
using core::test::Std;

namespace
{
    std::string Strip(const char* text, bool originOnly)
    {
        browser::URL url;
        EXPECT_TRUE(browser::URL::Parse(core::StringView(text), nullptr, &url)) << text;
        return Std(browser::StripURLForReferrer(static_cast<browser::URL&&>(url), originOnly));
    }

    std::string Referrer(const std::string& from, const std::string& to, int policy)
    {
        return Std(browser::DetermineReferrer(core::StringView(from.c_str()), core::StringView(to.c_str()),
                                              static_cast<ReferrerPolicy>(policy)));
    }
}

TEST(ReferrerPolicyToken, TableAndLegacyKeywords)
{
    struct Case
    {
        const char* token;
        int policy; // -1: not a token
    };
    const Case cases[] = {
        {"no-referrer", 0},
        {"no-referrer-when-downgrade", 1},
        {"same-origin", 2},
        {"origin", 3},
        {"strict-origin", 4},
        {"origin-when-cross-origin", 5},
        {"strict-origin-when-cross-origin", 6},
        {"unsafe-url", 7},
        {"never", 0},
        {"default", 6},
        {"always", 7},
        {"origin-when-crossorigin", 5},
        {"Origin", 3},
        {"UNSAFE-URL", 7},
        {" origin", -1},
        {"origin ", -1},
        {"", -1},
        {"unsafe_url", -1},
        {"strict-origin-when-cross-origin,", -1},
        {"no-referrer\0", 0}, // (the view ends at the NUL)
    };
    for (const Case& c : cases)
    {
        ReferrerPolicy policy = static_cast<ReferrerPolicy>(200);
        EXPECT_EQ(browser::ParseReferrerPolicy(core::StringView(c.token), policy), c.policy >= 0) << c.token;
        EXPECT_EQ(static_cast<int>(policy), c.policy >= 0 ? c.policy : 200) << c.token;
    }
    ReferrerPolicy policy = ReferrerPolicy::UnsafeURL;
    EXPECT_FALSE(browser::ParseReferrerPolicy("origin\0"_sv, policy));
    EXPECT_EQ(policy, ReferrerPolicy::UnsafeURL);
}

TEST(ReferrerStrip, CredentialsFragmentAndLocalSchemes)
{
    EXPECT_EQ(Strip("https://user:pw@example.com:8443/a/b?q=1#frag", false), "https://example.com:8443/a/b?q=1");
    EXPECT_EQ(Strip("https://user:pw@example.com:8443/a/b?q=1#frag", true), "https://example.com:8443/");
    EXPECT_EQ(Strip("http://example.com/?#", false), "http://example.com/?");
    EXPECT_EQ(Strip("about:blank", false), "");
    EXPECT_EQ(Strip("data:text/plain,x", false), "");
    EXPECT_EQ(Strip("blob:https://example.com/uuid", true), "");
    EXPECT_EQ(Strip("file:///C:/page.html#x", false), "file:///C:/page.html");
    EXPECT_EQ(Strip("file:///C:/page.html", true), ""); // an opaque origin
    EXPECT_EQ(Std(browser::ReferrerURLText("https://u:p@a.example/x?y#z"_sv)), "https://a.example/x?y");
    EXPECT_EQ(Std(browser::ReferrerURLText("not a url"_sv)), "");
    EXPECT_EQ(Std(browser::ReferrerURLText("about:blank"_sv)), "");
}

TEST(DetermineReferrer, EveryPolicyWithinAndAcrossOrigins)
{
    const std::string page = "https://www.example.com/page?q=1#frag";
    const std::string full = "https://www.example.com/page?q=1";
    const std::string origin = "https://www.example.com/";
    struct Case
    {
        std::string target;
        std::string expected[8]; // by policy 0-7
    };
    const Case cases[] = {
        // Same origin.
        {"https://www.example.com/other", {"", full, full, origin, origin, full, full, full}},
        // Same site, another origin.
        {"https://api.example.com/", {"", full, "", origin, origin, origin, origin, full}},
        {"https://www.example.com:8443/", {"", full, "", origin, origin, origin, origin, full}},
        // Another site: nothing under any policy.
        {"https://www.example.org/", {"", "", "", "", "", "", "", ""}},
        {"http://www.example.com/", {"", "", "", "", "", "", "", ""}},
        {"wss://www.example.com/", {"", "", "", "", "", "", "", ""}},
        {"file:///C:/x", {"", "", "", "", "", "", "", ""}},
        {"not a url", {"", "", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases)
        for (int policy = 0; policy < 8; ++policy)
        {
            EXPECT_EQ(Referrer(page, c.target, policy), c.expected[policy]) << c.target << " policy " << policy;
        }
    // A value that names no policy acts as the default.
    EXPECT_EQ(Referrer(page, "https://api.example.com/", 8), origin);
    EXPECT_EQ(Referrer(page, "https://www.example.com/", 255), full);
}

TEST(DetermineReferrer, DowngradeWithinOneSite)
{
    // A host beginning "127." counts as trustworthy, so a page there downgrades to its sibling.
    const std::string from = "http://127.example.com/a";
    const std::string to = "http://www.example.com/b";
    const std::string expected[8] = {"", "", "", "http://127.example.com/", "", "http://127.example.com/", "",
                                     "http://127.example.com/a"};
    for (int policy = 0; policy < 8; ++policy)
    {
        EXPECT_EQ(Referrer(from, to, policy), expected[policy]) << policy;
    }
    // From localhost to itself nothing is downgraded.
    EXPECT_EQ(Referrer("http://localhost:8000/x", "http://localhost:9000/", 4), "http://localhost:8000/");
    EXPECT_EQ(Referrer("http://localhost:8000/x", "http://localhost:8000/y", 6), "http://localhost:8000/x");
}

TEST(DetermineReferrer, LocalAndSitelessReferrers)
{
    for (int policy = 0; policy < 8; ++policy)
    {
        EXPECT_EQ(Referrer("file:///C:/a.html", "file:///C:/b.html", policy), "") << policy;
        EXPECT_EQ(Referrer("about:blank", "https://example.com/", policy), "") << policy;
        EXPECT_EQ(Referrer("data:text/html,x", "https://example.com/", policy), "") << policy;
        EXPECT_EQ(Referrer("blob:https://example.com/id", "https://example.com/", policy), "") << policy;
        EXPECT_EQ(Referrer("not a url", "https://example.com/", policy), "") << policy;
    }
    // Credentials and fragments never travel.
    EXPECT_EQ(Referrer("https://user:secret@example.com/p#f", "https://example.com/", 7), "https://example.com/p");
}

TEST(DetermineReferrer, LongReferrersAreCutToTheirOrigin)
{
    const std::string base = "https://example.com/";
    const std::string target = "https://example.com/next";
    const std::string at4096 = base + std::string(4096 - base.size(), 'a');
    const std::string at4097 = base + std::string(4097 - base.size(), 'a');
    const std::string at5000 = base + std::string(5000 - base.size(), 'a');
    EXPECT_EQ(Referrer(at4096, target, 7), at4096);
    EXPECT_EQ(Referrer(at4097, target, 7), base);
    EXPECT_EQ(Referrer(at5000, target, 7), base);
    EXPECT_EQ(Referrer(at5000, target, 2), base);
    // Only the part that is sent counts: a long fragment is dropped first.
    EXPECT_EQ(Referrer(at4096 + "#" + std::string(3000, 'f'), target, 6), at4096);
}

// A blank document's address is of no origin and leaves no secure context: its referrer is the
// sending document's as to another origin, never dropped as a downgrade, whatever its scheme.
TEST(DetermineBlankReferrer, EveryPolicyAsToAnotherOriginWithoutADowngrade)
{
    for (const char* page : {"https://www.example.com/page?q=1#frag", "http://www.example.com/page?q=1"})
    {
        const std::string text(page);
        const std::string full = text.substr(0, text.find('#'));
        const std::string origin = text.substr(0, text.find('/', 8) + 1);
        const std::string expected[8] = {"", full, "", origin, origin, origin, origin, full};
        for (int policy = 0; policy < 8; ++policy)
        {
            EXPECT_EQ(Std(browser::DetermineBlankReferrer(core::StringView(page), static_cast<ReferrerPolicy>(policy))),
                      expected[policy])
                << page << " policy " << policy;
        }
    }
    for (const char* local : {"about:blank", "data:text/html,x", "not a url"})
    {
        EXPECT_EQ(Std(browser::DetermineBlankReferrer(core::StringView(local), ReferrerPolicy::UnsafeURL)), "") << local;
    }
}
}
