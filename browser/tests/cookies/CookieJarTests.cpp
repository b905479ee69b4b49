/*
 * Drives the cookie jar through Set-Cookie strings and checks the Cookie header text, counts and
 * stored fields that come back. Small helpers build a CookieRequest, hand it to StoreFromResponse
 * or CookieHeaderFor, and turn results into std::string so that a whole header is compared at
 * once, order included. Nearly all the jars have a clock that moves only when a test sets it,
 * which makes expiry, send order and eviction repeatable. Steps within a test build on what
 * earlier steps left in its jar. The functions that build requests are checked both for the site
 * relation they work out and for how the jar then treats the request.
 */
#include "browser/cookies/CookieJar.h"

#include "browser/net/PublicSuffix.h"
#include "browser/net/URL.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace cookie_jar_tests
{
using namespace browser::cookies;
using namespace core::literals;

namespace
{
    // Clock values are in milliseconds: a cookie with Max-Age=10 stored at this time runs out at
    // Start + 10000.
    constexpr int64_t Start = 1700000000000;

    // Copies the characters by range, so the view needs no terminator. The copy also outlives the
    // temporary string that the Header helpers pass in.
    std::string Std(core::StringView text) { return std::string(text.Begin(), text.End()); }

    // A jar whose clock the test sets.
    class TestJar : public StandardCookieJar
    {
    public:
        explicit TestJar(CookieJarSettings settings = {}) : StandardCookieJar(settings) {}
        // Nothing advances this but the tests. Cookies stored without a step in between share one
        // creation time, and their order in the header is then the order in which they were
        // stored.
        int64_t now = Start;

    protected:
        // The base class asks for the time through this virtual call, so a two-minute limit can be
        // tested without waiting.
        int64_t Now() const override { return now; }
    };

    // The defaults describe a same-site HTTP request. The relation is taken as given and not
    // worked out from the URL, so a test can pair a URL with a relation of its choice.
    CookieRequest Request(const char* url, uint8_t relation = SiteRelation::SameSite, bool httpApi = true,
                          const char* site = nullptr)
    {
        CookieRequest request;
        request.url = url;
        // Without an explicit site the request counts as made under the URL's own site, as for a
        // top-level page. The null check keeps a null pointer out of the String constructor.
        request.site = site != nullptr ? core::String(site) : browser::SiteOfURLString(url);
        request.siteRelation = relation;
        request.httpApi = httpApi;
        return request;
    }

    // Returns the jar's own verdict. True means the header was accepted, which also covers an
    // expired cookie that only deletes, so it does not prove that a cookie now exists.
    bool Store(StandardCookieJar& jar, const char* url, const char* header, uint8_t relation = SiteRelation::SameSite,
               bool httpApi = true)
    {
        return jar.StoreFromResponse(Request(url, relation, httpApi), header);
    }

    // Joins the cookies the jar would send, in sending order. The call also counts as a use of
    // those cookies, which the eviction tests depend on.
    std::string Header(StandardCookieJar& jar, const char* url, uint8_t relation = SiteRelation::SameSite,
                       bool httpApi = true)
    {
        return Std(SerializeCookieHeader(jar.CookieHeaderFor(Request(url, relation, httpApi))));
    }

    // For requests from the Make functions, whose computed relation and site must reach the jar
    // unchanged.
    std::string Header(StandardCookieJar& jar, const CookieRequest& request)
    {
        return Std(SerializeCookieHeader(jar.CookieHeaderFor(request)));
    }
}

TEST(CookieJar, StoresAndSendsACookie)
{
    TestJar jar;
    EXPECT_TRUE(Store(jar, "https://www.example.com/", "id=42"));
    // The cookie was stored with the path "/", so it goes to any path of the host, and the query
    // plays no part.
    EXPECT_EQ(Header(jar, "https://www.example.com/any/path?q"), "id=42");
    // Without Secure the scheme does not matter: plain http and wss get the cookie as https does.
    EXPECT_EQ(Header(jar, "http://www.example.com/"), "id=42");
    EXPECT_EQ(Header(jar, "wss://www.example.com/socket"), "id=42");
    EXPECT_EQ(Header(jar, "https://other.example.com/"), "");
    EXPECT_EQ(jar.CookieCount(), 1u);
}

TEST(CookieJar, DisabledJarKeepsNothing)
{
    CookieJarSettings settings;
    settings.enabled = 0;
    TestJar jar(settings);
    EXPECT_FALSE(jar.IsEnabled());
    // A disabled jar refuses the store outright, so the read below finds nothing to send.
    EXPECT_FALSE(Store(jar, "https://example.com/", "a=1"));
    EXPECT_EQ(Header(jar, "https://example.com/"), "");
    EXPECT_EQ(jar.CookieCount(), 0u);
    TestJar enabled;
    EXPECT_TRUE(enabled.IsEnabled());
}

TEST(CookieJar, OnlyHttpAndWebSocketUrlsWithHostsTakePart)
{
    TestJar jar;
    for (const char* url : {"file:///C:/page.html", "ftp://example.com/", "data:text/plain,x", "not a url",
                            "mailto:someone@example.com", "http:///"})
    {
        EXPECT_FALSE(Store(jar, url, "a=1")) << url;
        EXPECT_EQ(Header(jar, url), "") << url;
    }
    EXPECT_EQ(jar.CookieCount(), 0u);
}

TEST(CookieJar, DomainAttributeRules)
{
    TestJar jar;
    // A public suffix is refused...
    EXPECT_FALSE(Store(jar, "https://shop.example.co.uk/", "a=1; Domain=co.uk"));
    EXPECT_FALSE(Store(jar, "https://www.example.com/", "a=1; Domain=com"));
    // ...except as the request's own host, where the cookie becomes host-only.
    EXPECT_TRUE(Store(jar, "https://co.uk/", "suffix=1; Domain=co.uk"));
    core::Array<Cookie> all = jar.AllCookies();
    // An ASSERT, because the lines below index the first element.
    ASSERT_EQ(all.Count(), 1u);
    EXPECT_TRUE(all[0].hostOnly);
    EXPECT_EQ(Std(all[0].domain), "co.uk");
    // Host-only means an exact host match, so even a host directly below co.uk gets nothing.
    EXPECT_EQ(Header(jar, "https://www.co.uk/"), "");

    // Siblings and children of the request host are refused.
    EXPECT_FALSE(Store(jar, "https://a.example.com/", "b=1; Domain=b.example.com"));
    EXPECT_FALSE(Store(jar, "https://example.com/", "b=1; Domain=sub.example.com"));
    EXPECT_FALSE(Store(jar, "https://example.com/", "b=1; Domain=other.com"));

    // The parent domain gives a domain cookie that subdomains also get.
    EXPECT_TRUE(Store(jar, "https://a.example.com/", "parent=1; Domain=.EXAMPLE.com"));
    // The parent cookie above is kept under example.com, with the leading dot dropped and the case
    // folded. This one has no Domain and stays on a.example.com.
    EXPECT_TRUE(Store(jar, "https://a.example.com/", "host=1"));
    EXPECT_EQ(Header(jar, "https://a.example.com/"), "parent=1; host=1");
    EXPECT_EQ(Header(jar, "https://example.com/"), "parent=1");
    EXPECT_EQ(Header(jar, "https://deep.b.example.com/"), "parent=1");
    // The host ends with the text "example.com", but a domain match must begin at a dot.
    EXPECT_EQ(Header(jar, "https://notexample.com/"), "");
    // Only the domain cookie reaches down to a subdomain; host=1 was set by a.example.com itself
    // and stays there.
    EXPECT_EQ(Header(jar, "https://sub.a.example.com/"), "parent=1");
}

TEST(CookieJar, IpAddressesMatchOnlyThemselves)
{
    TestJar jar;
    EXPECT_FALSE(Store(jar, "http://10.1.2.3/", "a=1; Domain=1.2.3"));
    EXPECT_FALSE(Store(jar, "http://10.1.2.3/", "a=1; Domain=2.3"));
    EXPECT_TRUE(Store(jar, "http://10.1.2.3/", "a=1"));
    EXPECT_EQ(Header(jar, "http://10.1.2.3/"), "a=1");
    EXPECT_EQ(Header(jar, "http://1.2.3/"), "");
    EXPECT_TRUE(Store(jar, "http://[2001:db8::1]/", "v6=1"));
    EXPECT_EQ(Header(jar, "http://[2001:db8::1]/"), "v6=1");
}

// An IP host's Domain attribute may name only that address, written as the host's own text (case
// aside), which keeps the cookie host-only; another spelling of the same address is refused.
TEST(CookieJar, AnIPHostsOwnTextAsDomainGivesAHostCookie)
{
    struct Case
    {
        const char* url;
        const char* setCookie;
        bool stored;
    };
    const Case cases[] = {
        {"http://[::1]/", "a=1; Domain=[::1]", true},
        {"http://[::1]/", "b=1; Domain=.[::1]", true},
        {"http://[::1]/", "c=1; Domain=[0:0:0:0:0:0:0:1]", false},
        {"http://[::1]/", "c2=1; Domain=[::0:1]", false},
        {"http://[2001:db8::1]/", "d=1; Domain=[2001:DB8::1]", true},
        {"http://[2001:db8::1]/", "d2=1; Domain=[2001:0db8::1]", false},
        {"http://[::1]/", "e=1; Domain=[::2]", false},
        {"http://[::1]/", "f=1; Domain=::1", false},
        {"http://[::1]/", "g=1; Domain=localhost", false},
        {"http://[::1]/", "h=1; Domain=[::1", false},
        {"http://[::1]/", "i=1; Domain=1", false},
        {"http://[2001:db8::1]/", "j=1; Domain=[db8::1]", false},
        {"http://[::1]/", "k=1; Domain=", true},  // an empty Domain is no Domain
        {"http://127.0.0.1/", "l=1; Domain=127.0.0.1", true},
        {"http://127.0.0.1/", "m=1; Domain=.127.0.0.1", true},
        {"http://127.1/", "n=1; Domain=127.0.0.1", true},  // the request's host is the parsed one
        {"http://127.0.0.1/", "o=1; Domain=127.1", false},
        {"http://127.0.0.1/", "p=1; Domain=0x7f.0.0.1", false},
        {"http://127.0.0.1/", "q=1; Domain=0177.0.0.1", false},
        {"http://127.0.0.1/", "r=1; Domain=2130706433", false},
        {"http://127.0.0.1/", "s=1; Domain=127.0.0.01", false},
        {"http://127.0.0.1/", "t=1; Domain=0.0.1", false},
        {"http://127.0.0.1/", "u=1; Domain=localhost", false},
    };
    for (const Case& c : cases)
    {
        // A jar per case lets the count below be exactly one and keeps the cases independent.
        TestJar jar;
        EXPECT_EQ(Store(jar, c.url, c.setCookie), c.stored) << c.url << " " << c.setCookie;
        if (!c.stored)
            continue;
        const core::Array<Cookie> all = jar.AllCookies();
        ASSERT_EQ(all.Count(), 1u) << c.setCookie;
        EXPECT_TRUE(all[0].hostOnly) << c.setCookie;
        const std::string host = std::string(c.url).substr(7, std::string(c.url).size() - 8);
        // 127.1 is the one host in the table that the URL parser rewrites, so the text cut from
        // the URL is not what the jar holds.
        EXPECT_EQ(Std(all[0].domain), host == "127.1" ? "127.0.0.1" : host) << c.setCookie;
    }
}

TEST(CookieJar, SecureCookiesNeedSecureRequests)
{
    TestJar jar;
    EXPECT_TRUE(Store(jar, "http://localhost/", "a=1; Secure"));
    EXPECT_TRUE(Store(jar, "http://app.localhost/", "a=1; Secure"));
    EXPECT_TRUE(Store(jar, "http://127.0.0.1/", "a=1; Secure"));
    EXPECT_TRUE(Store(jar, "http://[::1]/", "a=1; Secure"));
    EXPECT_FALSE(Store(jar, "http://example.com/", "a=1; Secure"));
    EXPECT_FALSE(Store(jar, "http://128.0.0.1/", "a=1; Secure"));
    EXPECT_TRUE(Store(jar, "https://example.com/", "s=1; Secure"));
    EXPECT_EQ(Header(jar, "http://example.com/"), "");
    EXPECT_EQ(Header(jar, "https://example.com/"), "s=1");
    // The loopback exception holds for sending as well as for storing.
    EXPECT_EQ(Header(jar, "http://127.0.0.1/"), "a=1");
}

TEST(CookieJar, DefaultPaths)
{
    TestJar jar;
    // Without a Path attribute the cookie gets the request path up to, but not including, its last
    // slash. "/a/b/c" and "/a/b/" both give "/a/b"; "/a" has only its first slash, which gives
    // "/".
    EXPECT_TRUE(Store(jar, "https://example.com/a/b/c", "deep=1"));
    EXPECT_TRUE(Store(jar, "https://example.com/a", "top=1"));
    EXPECT_TRUE(Store(jar, "https://example.com/a/b/", "slash=1"));
    for (const Cookie& cookie : jar.AllCookies())
    {
        const char* expected = cookie.name == "top"_sv ? "/" : "/a/b";
        EXPECT_EQ(Std(cookie.path), expected) << Std(cookie.name);
    }
    // The longer path goes first. The two cookies at "/a/b" tie and keep the order in which they
    // were stored, and "/" comes last although top was stored before slash.
    EXPECT_EQ(Header(jar, "https://example.com/a/b"), "deep=1; slash=1; top=1");
    // "/a/bc" begins with the text "/a/b", but the next character is not a slash, so only the
    // cookie at "/" matches.
    EXPECT_EQ(Header(jar, "https://example.com/a/bc"), "top=1");
    EXPECT_EQ(Header(jar, "https://example.com/a/b/x/y"), "deep=1; slash=1; top=1");
}

TEST(CookieJar, PathMatching)
{
    TestJar jar;
    EXPECT_TRUE(Store(jar, "https://example.com/", "a=1; Path=/docs"));
    EXPECT_TRUE(Store(jar, "https://example.com/", "b=1; Path=/docs/"));
    // "/docs/" is longer than the request path "/docs" and cannot match it, while "/docs" matches
    // exactly.
    EXPECT_EQ(Header(jar, "https://example.com/docs"), "a=1");
    // Both match now, and b leads because its path is one character longer, though it was stored
    // second.
    EXPECT_EQ(Header(jar, "https://example.com/docs/"), "b=1; a=1");
    EXPECT_EQ(Header(jar, "https://example.com/docs/x"), "b=1; a=1");
    EXPECT_EQ(Header(jar, "https://example.com/docsx"), "");
    EXPECT_EQ(Header(jar, "https://example.com/"), "");
}

TEST(CookieJar, SameSiteRules)
{
    TestJar jar;
    // None needs Secure.
    EXPECT_FALSE(Store(jar, "https://example.com/", "none=1; SameSite=None"));
    EXPECT_TRUE(Store(jar, "https://example.com/", "none=1; SameSite=None; Secure"));
    EXPECT_TRUE(Store(jar, "https://example.com/", "default=1"));
    EXPECT_TRUE(Store(jar, "https://example.com/", "lax=1; SameSite=Lax"));
    EXPECT_TRUE(Store(jar, "https://example.com/", "strict=1; SameSite=Strict"));

    const char* url = "https://example.com/";
    EXPECT_EQ(Header(jar, url, SiteRelation::SameSite), "none=1; default=1; lax=1; strict=1");
    // A safe cross-site navigation, such as following a link, loses only the Strict cookie.
    EXPECT_EQ(Header(jar, url, SiteRelation::CrossSiteSafeNavigation), "none=1; default=1; lax=1");
    // A cookie that is Lax only by default rides along on an unsafe
    // cross-site navigation during its first two minutes.
    EXPECT_EQ(Header(jar, url, SiteRelation::CrossSiteUnsafeNavigation), "none=1; default=1");
    // The last millisecond of the window. The cookie's age must be below 120000, so the next step,
    // at exactly that age, no longer sends it.
    jar.now = Start + 119999;
    EXPECT_EQ(Header(jar, url, SiteRelation::CrossSiteUnsafeNavigation), "none=1; default=1");
    jar.now = Start + 120000;
    EXPECT_EQ(Header(jar, url, SiteRelation::CrossSiteUnsafeNavigation), "none=1");
    // Even the None cookie is held back. Under the default settings a cross-site embedded request
    // sees only the partition of its top-level site, and this cookie was stored outside any
    // partition.
    EXPECT_EQ(Header(jar, url, SiteRelation::CrossSiteEmbedded), "");

    // Without Lax by default an unspecified cookie behaves as None.
    CookieJarSettings settings;
    settings.laxByDefault = 0;
    TestJar loose(settings);
    EXPECT_TRUE(Store(loose, url, "plain=1"));
    EXPECT_EQ(Header(loose, url, SiteRelation::CrossSiteUnsafeNavigation), "plain=1");
}

TEST(CookieJar, CrossSiteWritesNeedSameSiteNone)
{
    TestJar jar;
    const char* url = "https://example.com/";
    // A cookie that names no SameSite is treated as Lax here, so it is refused like the explicit
    // Lax one below.
    EXPECT_FALSE(Store(jar, url, "lax=1", SiteRelation::CrossSiteEmbedded));
    EXPECT_FALSE(Store(jar, url, "lax=1; SameSite=Lax", SiteRelation::CrossSiteEmbedded));
    // A navigation response may set Lax cookies; a script in a cross-site
    // context may not.
    EXPECT_TRUE(Store(jar, url, "nav=1", SiteRelation::CrossSiteSafeNavigation));
    // The last argument marks the write as a script's. The same cookie is accepted below in a
    // same-site context, so script access alone is not what bars it.
    EXPECT_FALSE(Store(jar, url, "script=1", SiteRelation::CrossSiteSafeNavigation, false));
    EXPECT_TRUE(Store(jar, url, "script=1", SiteRelation::SameSite, false));
}

TEST(CookieJar, ScriptAccessAndHttpOnly)
{
    TestJar jar;
    const char* url = "https://example.com/";
    EXPECT_TRUE(Store(jar, url, "session=1; HttpOnly"));
    // A script may not create an HttpOnly cookie either, even under a name not yet in use.
    EXPECT_FALSE(Store(jar, url, "other=1; HttpOnly", SiteRelation::SameSite, false));
    // A script cannot overwrite an HttpOnly cookie...
    EXPECT_FALSE(Store(jar, url, "session=evil", SiteRelation::SameSite, false));
    // ...nor see it.
    EXPECT_EQ(Header(jar, url, SiteRelation::SameSite, false), "");
    EXPECT_EQ(Header(jar, url), "session=1");
    EXPECT_TRUE(Store(jar, url, "visible=1", SiteRelation::SameSite, false));
    // The filter works cookie by cookie: session is left out and visible is still sent.
    EXPECT_EQ(Header(jar, url, SiteRelation::SameSite, false), "visible=1");
}

TEST(CookieJar, Prefixes)
{
    struct Case
    {
        const char* url;
        const char* header;
        bool stored;
    };
    // Prefixes are matched without regard to case. "__Host-" needs Secure, an explicit Path=/ and
    // no Domain, whereas "__Secure-" needs only Secure. "__Hostess" lacks the hyphen and is an
    // ordinary name. A nameless cookie is sent as its bare value, so one whose value starts with a
    // prefix would look like a prefixed name in the header, and it is refused too.
    const Case cases[] = {
        {"https://example.com/", "__Host-a=1; Secure; Path=/", true},
        {"https://example.com/", "__HOST-a=1; Secure; Path=/", true},
        {"https://example.com/", "__host-a=1; Secure", false},               // no Path attribute
        {"https://example.com/x/", "__Host-a=1; Secure; Path=/x", false},    // path not "/"
        {"https://a.example.com/", "__Host-a=1; Secure; Path=/; Domain=example.com", false},
        {"https://example.com/", "__Host-a=1; Path=/", false},               // not secure
        {"https://example.com/", "__Secure-b=1; Secure", true},
        {"https://example.com/", "__secure-b=1", false},
        {"https://example.com/", "__Host-x", false},                          // empty name, prefixed value
        {"https://example.com/", "=__SECURE-x", false},
        {"https://example.com/", "__Hostess=1", true},
    };
    for (const Case& c : cases)
    {
        // Each case gets an empty jar, so no result depends on a cookie stored by the case before.
        TestJar jar;
        EXPECT_EQ(Store(jar, c.url, c.header), c.stored) << c.header;
    }
}

TEST(CookieJar, ReplacementKeepsCreationTimeAndOrder)
{
    TestJar jar;
    const char* url = "https://example.com/";
    EXPECT_TRUE(Store(jar, url, "first=1"));
    jar.now += 1000;
    EXPECT_TRUE(Store(jar, url, "second=1"));
    jar.now += 1000;
    // The same name, host and path replace the old cookie. Had it taken the new time, Start +
    // 2000, it would sort after second, which dates from Start + 1000.
    EXPECT_TRUE(Store(jar, url, "first=2"));
    EXPECT_EQ(Header(jar, url), "first=2; second=1");
    EXPECT_EQ(jar.CookieCount(), 2u);
    for (const Cookie& cookie : jar.AllCookies())
        if (cookie.name == "first"_sv)
        {
            EXPECT_EQ(cookie.creation, Start);
        }
}

TEST(CookieJar, ExpiredSetCookieDeletes)
{
    TestJar jar;
    const char* url = "https://example.com/";
    EXPECT_TRUE(Store(jar, url, "a=1; Max-Age=100"));
    EXPECT_TRUE(Store(jar, url, "b=1"));
    // The clock has not moved, so it is this header, and not the earlier Max-Age=100, that removes
    // the cookie. The new value "gone" is never kept.
    EXPECT_TRUE(Store(jar, url, "a=gone; Max-Age=0"));
    EXPECT_EQ(Header(jar, url), "b=1");
    EXPECT_TRUE(Store(jar, url, "b=gone; Expires=Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_EQ(Header(jar, url), "");
    EXPECT_EQ(jar.CookieCount(), 0u);
    // An expired cookie with nothing to delete is still "handled".
    EXPECT_TRUE(Store(jar, url, "never=1; Max-Age=-5"));
    EXPECT_EQ(jar.CookieCount(), 0u);
}

TEST(CookieJar, CookiesExpireWithTime)
{
    TestJar jar;
    const char* url = "https://example.com/";
    EXPECT_TRUE(Store(jar, url, "short=1; Max-Age=10"));
    EXPECT_TRUE(Store(jar, url, "session=1"));
    // The cookie lives while the time is below Start + 10 * 1000 and is gone at exactly that
    // value. The session cookie has no expiry and stays.
    jar.now = Start + 9999;
    EXPECT_EQ(Header(jar, url), "short=1; session=1");
    jar.now = Start + 10000;
    EXPECT_EQ(Header(jar, url), "session=1");
    EXPECT_EQ(jar.CookieCount(), 1u);
}

TEST(CookieJar, InsecureResponseCannotShadowSecureCookie)
{
    TestJar jar;
    EXPECT_TRUE(Store(jar, "https://example.com/", "token=secure; Secure; Domain=example.com"));
    EXPECT_FALSE(Store(jar, "http://www.example.com/", "token=plain"));
    // A path below the Secure cookie's "/" is also no way round, although it would make a
    // different cookie.
    EXPECT_FALSE(Store(jar, "http://example.com/", "token=plain; Path=/x"));
    // Another name is fine.
    EXPECT_TRUE(Store(jar, "http://www.example.com/", "other=plain"));
    EXPECT_EQ(Header(jar, "https://example.com/"), "token=secure");
}

TEST(CookieJar, HeaderOrderByPathLengthThenCreation)
{
    TestJar jar;
    const char* url = "https://example.com/";
    EXPECT_TRUE(Store(jar, url, "short=1; Path=/a"));
    jar.now += 1;
    EXPECT_TRUE(Store(jar, url, "long=1; Path=/a/b"));
    jar.now += 1;
    EXPECT_TRUE(Store(jar, url, "early=1; Path=/x"));
    jar.now += 1;
    EXPECT_TRUE(Store(jar, url, "late=1; Path=/a"));
    // "/a/b" is the longest path, so long comes first. The two at "/a" follow by age, which the
    // clock steps above keep distinct, and "/x" does not match at all.
    EXPECT_EQ(Header(jar, "https://example.com/a/b/c"), "long=1; short=1; late=1");
}

TEST(CookieJar, PerDomainEvictionTakesLeastRecentlyUsedNonSecure)
{
    TestJar jar;
    // One secure cookie, the oldest of all, survives the eviction.
    EXPECT_TRUE(Store(jar, "https://example.com/", "secure=1; Secure"));
    for (int i = 0; i < 179; ++i)
    {
        // A step per cookie gives each its own time of last use, so exactly one of them is the
        // oldest.
        jar.now += 1;
        const std::string header = "c" + std::to_string(i) + "=1; Path=/c" + std::to_string(i);
        ASSERT_TRUE(Store(jar, "https://www.example.com/", header.c_str()));
    }
    // Using c0 makes c1 the least recently used non-secure cookie.
    jar.now += 1;
    // The path /c0 selects c0 alone. The secure cookie is host-only on example.com and is not sent
    // here, so it remains the least recently used of all.
    ASSERT_EQ(Header(jar, "https://www.example.com/c0"), "c0=1");
    jar.now += 1;
    EXPECT_TRUE(Store(jar, "https://a.example.com/", "newest=1"));
    // The 181st cookie pushed out exactly one, and the count is back at the limit.
    EXPECT_EQ(jar.CookieCount(), 180u);
    bool sawSecure = false, sawC0 = false, sawC1 = false, sawNewest = false;
    for (const Cookie& cookie : jar.AllCookies())
    {
        sawSecure |= cookie.name == "secure"_sv;
        sawC0 |= cookie.name == "c0"_sv;
        sawC1 |= cookie.name == "c1"_sv;
        sawNewest |= cookie.name == "newest"_sv;
    }
    EXPECT_TRUE(sawSecure);
    EXPECT_TRUE(sawC0);
    EXPECT_FALSE(sawC1);
    EXPECT_TRUE(sawNewest);
}

TEST(CookieJar, JarWideEvictionTakesLeastRecentlyUsedAnywhere)
{
    TestJar jar;
    // 3300 is the limit of the whole jar. One cookie per site keeps the limit per domain out of
    // play.
    for (int i = 0; i < 3300; ++i)
    {
        jar.now += 1;
        const std::string url = "https://site" + std::to_string(i) + ".example/";
        // Secure cookies are not spared when the whole jar is full: the newcomer below is not
        // Secure, yet one of these has to make way for it.
        ASSERT_TRUE(Store(jar, url.c_str(), "a=1; Secure"));
    }
    EXPECT_EQ(jar.CookieCount(), 3300u);
    jar.now += 1;
    // Reading site0 refreshes its last use, which leaves site1 as the oldest.
    EXPECT_EQ(Header(jar, "https://site0.example/"), "a=1");
    jar.now += 1;
    EXPECT_TRUE(Store(jar, "https://newcomer.example/", "a=1"));
    EXPECT_EQ(jar.CookieCount(), 3300u);
    EXPECT_EQ(Header(jar, "https://site0.example/"), "a=1");
    EXPECT_EQ(Header(jar, "https://site1.example/"), "");
    // Still having site2 shows that only one cookie was evicted.
    EXPECT_EQ(Header(jar, "https://site2.example/"), "a=1");
}

TEST(CookieJar, ChangeCounterCountsPersistentCookiesOnly)
{
    TestJar jar;
    const char* url = "https://example.com/";
    EXPECT_TRUE(Store(jar, url, "session=1"));
    EXPECT_EQ(jar.ChangeCounter(), 0u);
    EXPECT_FALSE(jar.NeedsSaving());
    // Max-Age makes the cookie persistent, so it counts as a change to save; the session cookie
    // above did not.
    EXPECT_TRUE(Store(jar, url, "kept=1; Max-Age=100"));
    EXPECT_EQ(jar.ChangeCounter(), 1u);
    // The counter goes from 1 to 3, because replacing a persistent cookie counts as two changes.
    EXPECT_TRUE(Store(jar, url, "kept=2; Max-Age=100")); // removal and insertion
    EXPECT_EQ(jar.ChangeCounter(), 3u);
    EXPECT_TRUE(jar.NeedsSaving());
    Header(jar, url); // reading changes nothing that the file must see
    EXPECT_EQ(jar.ChangeCounter(), 3u);
}

// A cookie set in a cross-site frame lives in the partition of the
// top-level site and is seen only there.
TEST(CookieJar, PartitionsCrossSiteFrames)
{
    TestJar jar;
    const char* embedded = "https://widget.example.net/frame";
    const CookieRequest inFrame = MakeEmbeddedCookieRequest(embedded, "https://news.example.com/", "");
    ASSERT_EQ(inFrame.siteRelation, SiteRelation::CrossSiteEmbedded);
    // A site is the scheme and the registrable domain, so "news" is dropped and all https hosts of
    // example.com share one partition.
    EXPECT_EQ(Std(inFrame.site), "https://example.com");

    EXPECT_TRUE(Store(jar, embedded, "first=1; SameSite=None; Secure"));  // at top level
    // Calls the jar directly because the Store helper would build a request under the widget's own
    // site, outside this partition.
    EXPECT_TRUE(jar.StoreFromResponse(inFrame, "framed=1; SameSite=None; Secure"));
    EXPECT_FALSE(jar.StoreFromResponse(inFrame, "lax=1; Secure"));

    core::Array<Cookie> all = jar.AllCookies();
    ASSERT_EQ(all.Count(), 2u);
    EXPECT_EQ(Std(all[1].partitionKey), "https://example.com");
    // The flag records that the Partitioned attribute was given, not that the cookie has a
    // partition key. The jar set this key itself from the request's site.
    EXPECT_FALSE(all[1].partitioned);

    EXPECT_EQ(Header(jar, inFrame), "framed=1");
    // The frame and the top-level page see separate sets: neither gets the other's cookie.
    EXPECT_EQ(Header(jar, embedded), "first=1");
    const CookieRequest underAnotherTop = MakeEmbeddedCookieRequest(embedded, "https://blog.example.org/", "");
    EXPECT_EQ(Header(jar, underAnotherTop), "");

    // The Partitioned attribute partitions also at top level.
    EXPECT_TRUE(Store(jar, embedded, "chips=1; Partitioned; Secure; SameSite=None"));
    // Partitioned is refused without Secure, even in a same-site request.
    EXPECT_FALSE(Store(jar, embedded, "insecure=1; Partitioned", SiteRelation::SameSite));
    // A top-level request reads the unpartitioned cookies and also the partition of its own site,
    // so both arrive.
    EXPECT_EQ(Header(jar, embedded), "first=1; chips=1");
}

TEST(CookieJar, CrossSiteCookieModes)
{
    const char* embedded = "https://widget.example.net/";
    const CookieRequest inFrame = MakeEmbeddedCookieRequest(embedded, "https://example.com/", "");

    CookieJarSettings unrestricted;
    // In this mode embedded and top-level requests share one set, so the frame sees the cookie set
    // at top level.
    unrestricted.crossSiteCookieMode = CrossSiteCookieMode::Unrestricted;
    TestJar open(unrestricted);
    EXPECT_TRUE(Store(open, embedded, "top=1; SameSite=None; Secure"));
    EXPECT_TRUE(open.StoreFromResponse(inFrame, "framed=1; SameSite=None; Secure"));
    EXPECT_EQ(Header(open, inFrame), "top=1; framed=1");

    CookieJarSettings partitionedOnly;
    partitionedOnly.crossSiteCookieMode = CrossSiteCookieMode::PartitionedOnly;
    TestJar strict(partitionedOnly);
    EXPECT_TRUE(Store(strict, embedded, "top=1; SameSite=None; Secure"));
    // The default mode would have put this cookie into a partition by itself. Here an embedded
    // write must ask for that with the Partitioned attribute, as the next line does.
    EXPECT_FALSE(strict.StoreFromResponse(inFrame, "framed=1; SameSite=None; Secure"));
    EXPECT_TRUE(strict.StoreFromResponse(inFrame, "chips=1; SameSite=None; Secure; Partitioned"));
    EXPECT_EQ(Header(strict, inFrame), "chips=1");
    // The chips cookie lies in the partition of example.com, and a top-level visit to the widget
    // reads under example.net.
    EXPECT_EQ(Header(strict, embedded), "top=1");
}

// Subresources are judged by the site of the top-level document, not by
// the document that asks: a cross-site image or script never carries the
// Lax or Strict cookies of its own site.
TEST(CookieJar, EmbeddedRequestsFollowTheTopLevelSite)
{
    TestJar jar;
    const char* tracker = "https://tracker.example.net/pixel.gif";
    EXPECT_TRUE(Store(jar, tracker, "lax=1"));
    EXPECT_TRUE(Store(jar, tracker, "strict=1; SameSite=Strict"));
    EXPECT_TRUE(Store(jar, tracker, "none=1; SameSite=None; Secure"));

    // Embedded in another site: cross-site, so only the None cookie, and
    // only when it is in this partition (the unpartitioned one is not).
    const CookieRequest embedded =
        MakeEmbeddedCookieRequest(tracker, "https://www.example.com/", "https://www.example.com/");
    EXPECT_EQ(embedded.siteRelation, SiteRelation::CrossSiteEmbedded);
    EXPECT_EQ(Header(jar, embedded), "");

    // A subresource of the tracker's own site at top level is same-site.
    const CookieRequest own =
        MakeEmbeddedCookieRequest(tracker, "https://www.example.net/", "https://www.example.net/");
    EXPECT_EQ(own.siteRelation, SiteRelation::SameSite);
    // The same unpartitioned cookies that were withheld above are all sent once the top-level site
    // matches.
    EXPECT_EQ(Header(jar, own), "lax=1; strict=1; none=1");

    // A same-site request made by a cross-site frame is cross-site too.
    const CookieRequest fromFrame =
        MakeEmbeddedCookieRequest(tracker, "https://www.example.net/", "https://frame.example.org/");
    // The top-level site matches here; the frame at example.org, as the initiator, is enough to
    // make the request cross-site.
    EXPECT_EQ(fromFrame.siteRelation, SiteRelation::CrossSiteEmbedded);

    // Script access follows the same rule.
    const CookieRequest script = MakeScriptCookieRequest("https://www.example.net/", "https://example.com/");
    EXPECT_EQ(script.siteRelation, SiteRelation::CrossSiteEmbedded);
    EXPECT_FALSE(script.httpApi);
    // Refused for lack of SameSite=None, as for any cross-site embedded write; a same-site script
    // may store such a cookie.
    EXPECT_FALSE(jar.StoreFromResponse(script, "x=1"));
}

// A document's request is same-site only when the document and its ancestors are same-site with
// the top-level document, the request URL has the top-level site and so has the initiator: a
// document below another site's frame, or of an opaque origin, sends no Lax or Strict cookie even
// to the top-level site, and stores none; the partition stays the top-level site's.
TEST(CookieJar, DocumentRequestsAreSameSiteOnlyForAFirstPartyDocument)
{
    const char* home = "https://www.example.net/x";
    // Pairs the top-level site with a flag that tells whether the document and all its ancestors
    // belong to that site.
    const browser::SiteForCookies firstParty{core::String("https://example.net"), true};
    const browser::SiteForCookies belowAnotherSite{core::String("https://example.net"), false};
    // The flag alone is not enough: with no top-level site there is nothing for the request URL's
    // site to equal, so the request is cross-site.
    const browser::SiteForCookies opaqueTop{core::String(), true};
    const struct
    {
        const char* what;
        const browser::SiteForCookies* site;
        const char* initiator;
        uint8_t relation;
    } cases[] = {
        {"first party, no initiator", &firstParty, "", SiteRelation::SameSite},
        {"first party, initiator of the site", &firstParty, "https://cdn.example.net", SiteRelation::SameSite},
        {"first party, initiator of another site", &firstParty, "https://example.org", SiteRelation::CrossSiteEmbedded},
        {"first party, opaque initiator", &firstParty, "null", SiteRelation::CrossSiteEmbedded},
        {"below another site", &belowAnotherSite, "https://www.example.net", SiteRelation::CrossSiteEmbedded},
        {"under a top of no site", &opaqueTop, "", SiteRelation::CrossSiteEmbedded},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A shared jar would carry later=1 from a same-site case into the header expected by the
        // next one.
        TestJar jar;
        EXPECT_TRUE(Store(jar, home, "lax=1"));
        EXPECT_TRUE(Store(jar, home, "strict=1; SameSite=Strict"));
        const CookieRequest request = MakeDocumentCookieRequest(home, *c.site, c.initiator, true);
        EXPECT_EQ(request.siteRelation, c.relation);
        // The site follows the top-level document even when the relation is cross-site.
        EXPECT_EQ(Std(request.site), Std(c.site->topLevelSite));
        EXPECT_TRUE(request.httpApi);
        EXPECT_EQ(Header(jar, request), c.relation == SiteRelation::SameSite ? "lax=1; strict=1" : "");
        EXPECT_EQ(jar.StoreFromResponse(request, "later=1"), c.relation == SiteRelation::SameSite);
    }
    // Script access: the same rule, as a script.
    TestJar jar;
    const CookieRequest script = MakeDocumentCookieRequest(home, belowAnotherSite, {}, false);
    EXPECT_FALSE(script.httpApi);
    EXPECT_EQ(script.siteRelation, SiteRelation::CrossSiteEmbedded);
    EXPECT_FALSE(jar.StoreFromResponse(script, "x=1"));
}

// The jar keeps the last request URL it parsed: every request must still be answered for its
// own URL, whichever came before it.
TEST(CookieJar, EachRequestIsAnsweredForItsOwnUrl)
{
    TestJar jar;
    // The rows switch between hosts, paths and unusable URLs, so an answer taken from the
    // previously parsed URL would show up as a wrong result.
    const char* const sequence[][2] = {
        {"https://a.example.com/x/page", "a=1; Path=/x"},
        {"https://b.example.org/", "b=1"},
        {"not a url", "lost=1"},
        {"https://a.example.com/y/page", "a=2; Path=/y"},
        {"", "lost=2"},
        {"https://a.example.com/x/page", "a=3; Path=/x"},
    };
    // The expected result comes from the first letter of the URL: the usable ones here all begin
    // with "h".
    for (const auto& step : sequence)
        EXPECT_EQ(Store(jar, step[0], step[1]), step[0][0] == 'h') << step[0];
    // The path is part of a cookie's identity, so a at /y stands beside a at /x, and a=3 replaces
    // a=1. With b that makes three.
    EXPECT_EQ(jar.CookieCount(), 3u);
    EXPECT_EQ(Header(jar, "https://a.example.com/x/page"), "a=3");
    EXPECT_EQ(Header(jar, "https://a.example.com/y/page"), "a=2");
    EXPECT_EQ(Header(jar, "not a url"), "");
    EXPECT_EQ(Header(jar, "https://b.example.org/"), "b=1");
    // The failed lookup and the other host in between must not disturb this answer.
    EXPECT_EQ(Header(jar, "https://a.example.com/x/page"), "a=3");

    // The embedded request of an unparsable top-level document, or of an unparsable request.
    EXPECT_EQ(MakeEmbeddedCookieRequest("https://b.example.org/", "not a url", "not a url").siteRelation,
              SiteRelation::CrossSiteEmbedded);
    EXPECT_EQ(MakeEmbeddedCookieRequest("not a url", "https://b.example.org/", "").siteRelation,
              SiteRelation::CrossSiteEmbedded);
    // The request and the top-level document agree here, so the unparsable initiator alone makes
    // the request cross-site.
    EXPECT_EQ(MakeEmbeddedCookieRequest("https://b.example.org/", "https://b.example.org/", "not a url")
                  .siteRelation,
              SiteRelation::CrossSiteEmbedded);
}

TEST(CookieJar, MakeCookieRequestRelations)
{
    struct Case
    {
        const char* initiator;
        const char* method;
        uint8_t relation;
    };
    const Case cases[] = {
        {"", "POST", SiteRelation::SameSite},
        {"https://www.example.com/", "POST", SiteRelation::SameSite},
        {"https://other.org/", "", SiteRelation::CrossSiteSafeNavigation},
        {"https://other.org/", "GET", SiteRelation::CrossSiteSafeNavigation},
        {"https://other.org/", "HEAD", SiteRelation::CrossSiteSafeNavigation},
        {"https://other.org/", "OPTIONS", SiteRelation::CrossSiteSafeNavigation},
        {"https://other.org/", "TRACE", SiteRelation::CrossSiteSafeNavigation},
        {"https://other.org/", "get", SiteRelation::CrossSiteUnsafeNavigation},
        {"https://other.org/", "POST", SiteRelation::CrossSiteUnsafeNavigation},
        {"http://example.com/", "POST", SiteRelation::CrossSiteUnsafeNavigation}, // scheme differs
        {"not a url", "POST", SiteRelation::CrossSiteUnsafeNavigation},
    };
    for (const Case& c : cases)
    {
        const CookieRequest request = MakeCookieRequest("https://example.com/page", c.initiator, c.method);
        EXPECT_EQ(request.siteRelation, c.relation) << c.initiator << " " << c.method;
        // The site is taken from the request URL, whoever initiated the request.
        EXPECT_EQ(Std(request.site), "https://example.com");
        EXPECT_TRUE(request.httpApi);
        EXPECT_EQ(Std(request.url), "https://example.com/page");
    }
}

TEST(CookieJar, HelperFunctions)
{
    core::Array<Cookie> cookies;
    cookies.PushBack(Cookie{});
    cookies[0].name = "a";
    cookies[0].value = "1";
    cookies.PushBack(Cookie{});
    // The name stays unset, so the header carries the bare value with no "=" before it.
    cookies[1].value = "bare";
    EXPECT_EQ(Std(SerializeCookieHeader(cookies)), "a=1; bare");
    EXPECT_EQ(Std(SerializeCookieHeader(core::Array<Cookie>())), "");

    // The key is the registrable domain: co.uk is a public suffix, so one more label is kept. A
    // single-label host or an address has no such domain and is its own key.
    EXPECT_EQ(Std(CookieKey("www.example.co.uk")), "example.co.uk");
    EXPECT_EQ(Std(CookieKey("localhost")), "localhost");
    EXPECT_EQ(Std(CookieKey("127.0.0.1")), "127.0.0.1");

    struct PathCase
    {
        const char* url;
        const char* path;
    };
    // The query and fragment are cut off but a trailing slash stays, unlike in the default path of
    // a cookie. A URL without a slash-separated path, such as data:, gives "/".
    const PathCase paths[] = {
        {"https://example.com", "/"},
        {"https://example.com/a/b/", "/a/b/"},
        {"https://example.com/a?x#y", "/a"},
        {"data:text/plain,x", "/"},
    };
    for (const PathCase& c : paths)
    {
        browser::URL url;
        ASSERT_TRUE(browser::URL::Parse(c.url, nullptr, &url));
        EXPECT_EQ(Std(RequestPathOf(url)), c.path) << c.url;
    }
}

TEST(CookieJar, DefaultJarIsOneJar)
{
    StandardCookieJar& first = DefaultCookieJar();
    StandardCookieJar& second = DefaultCookieJar();
    // Compares addresses, not contents: both calls must return the very same object.
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(first.IsEnabled());
}

TEST(CookieJar, ThreadsShareTheJar)
{
    // The plain class runs on the real clock, so the cookies get Max-Age=600 to outlive the test.
    StandardCookieJar jar;
    std::vector<std::thread> threads;
    // The lambda copies t, which changes as the loop goes on, but refers to the one jar, which
    // must live until all threads have been joined.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&jar, t]() {
            for (int i = 0; i < 100; ++i)
            {
                // The thread number and the index make each name unique, so no cookie replaces
                // another and all 400 compete for room.
                const std::string header = "t" + std::to_string(t) + "_" + std::to_string(i) + "=1; Max-Age=600";
                jar.StoreFromResponse(Request("https://example.com/"), header.c_str());
                jar.CookieHeaderFor(Request("https://example.com/"));
            }
        });
    // The counts below are meaningful only once the writers have finished, and destroying a thread
    // that was not joined would end the program.
    for (std::thread& thread : threads)
        thread.join();
    // 400 cookies went to one domain with a limit of 180, so 220 must have been evicted, whatever
    // the order in which the threads ran.
    EXPECT_EQ(jar.CookieCount(), 180u);
    EXPECT_EQ(jar.AllCookies().Count(), 180u);
}
}
