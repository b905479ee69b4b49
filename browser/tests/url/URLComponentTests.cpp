// Serialising URL records, their origins, the component getters and setters,
// application/x-www-form-urlencoded text and javascript: URLs.

#include "browser/net/URL.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace url_component_tests
{
using browser::URL;
using Component = browser::URL::Component;
using core::test::Std;

namespace
{
    // Parses without a base, so the text must be an absolute URL. A failed parse is recorded as a
    // test failure but does not stop the caller, which then goes on with whatever the record
    // holds.
    URL Parsed(const char* text)
    {
        URL url;
        EXPECT_TRUE(URL::Parse(text, nullptr, &url)) << text;
        return url;
    }

    std::string Get(const char* href, Component kind) { return Std(Parsed(href).GetComponent(kind)); }

    // Expects SetComponent to return true even in cases where the value is ignored; a refused
    // value shows only as an unchanged serialisation. The one setter expected to return false is
    // Href, tested separately below.
    std::string AfterSet(const char* href, Component kind, const char* value)
    {
        URL url = Parsed(href);
        EXPECT_TRUE(url.SetComponent(kind, value)) << href;
        return Std(url.Serialize());
    }
}

TEST(URLSerialize, Credentials)
{
    URL url = Parsed("http://h/");
    // The fields are written directly, without the setter and its escaping. A password without a
    // username still needs ":" and "@", while an empty password drops the colon.
    url.password = "pw";
    EXPECT_EQ(Std(url.Serialize()), "http://:pw@h/");
    url.username = "u";
    url.password = "";
    EXPECT_EQ(Std(url.Serialize()), "http://u@h/");
}

TEST(URLSerialize, PathThatWouldStartWithTwoSlashes)
{
    URL url;
    url.scheme = "web+demo";
    // An empty first segment makes the path "//x". Written straight after the scheme it would read
    // back as the host "x", so Serialize puts "/." in front, while SerializePath returns the bare
    // path.
    url.path.PushBack(core::String());
    url.path.PushBack(core::String("x"));
    EXPECT_EQ(Std(url.Serialize()), "web+demo:/.//x");
    EXPECT_EQ(Std(url.SerializePath()), "//x");
    // Reparsing the serialisation gives the same record.
    URL again;
    ASSERT_TRUE(URL::Parse(url.Serialize(), nullptr, &again));
    EXPECT_TRUE(again == url);
}

TEST(URLSerialize, EmptyQueryAndFragment)
{
    // A query that is present but empty differs from no query: Serialize keeps the "?" and "#",
    // yet the Search and Hash getters return an empty string for both. Passing true leaves out the
    // fragment only.
    const URL url = Parsed("http://h/p?#");
    EXPECT_EQ(Std(url.Serialize()), "http://h/p?#");
    EXPECT_EQ(Std(url.Serialize(true)), "http://h/p?");
    EXPECT_EQ(Std(url.GetComponent(Component::Search)), "");
    EXPECT_EQ(Std(url.GetComponent(Component::Hash)), "");
    EXPECT_EQ(Get("http://h/p?q#f", Component::Search), "?q");
    EXPECT_EQ(Get("http://h/p?q#f", Component::Hash), "#f");
}

TEST(URLSerialize, Origins)
{
    struct Case
    {
        const char* href;
        const char* origin;
    };
    const Case cases[] = {
        {"blob:https://a.example:8443/uuid", "https://a.example:8443"},
        {"blob:file:///x", "null"},
        {"blob:not a url", "null"},
        {"blob:ftp://a/x", "null"},
        {"http://h:8080/x", "http://h:8080"},
        {"https://h:443/x", "https://h"},
        {"ftp://h/", "ftp://h"},
        {"wss://[::1]:9/", "wss://[::1]:9"},
        {"file:///x", "null"},
        {"foo://h/", "null"},
        {"data:,x", "null"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Get(test.href, Component::Origin), test.origin) << test.href;
}

TEST(URLComponents, Getters)
{
    const char* href = "https://us%20er:pa@h.example:8443/a/b?q=1#frag";
    const URL url = Parsed(href);
    EXPECT_EQ(Std(url.GetComponent(Component::Href)), href);
    EXPECT_EQ(Std(url.GetComponent(Component::Protocol)), "https:");
    EXPECT_EQ(Std(url.GetComponent(Component::Username)), "us%20er");
    EXPECT_EQ(Std(url.GetComponent(Component::Password)), "pa");
    EXPECT_EQ(Std(url.GetComponent(Component::Host)), "h.example:8443");
    EXPECT_EQ(Std(url.GetComponent(Component::Hostname)), "h.example");
    EXPECT_EQ(Std(url.GetComponent(Component::Port)), "8443");
    EXPECT_EQ(Std(url.GetComponent(Component::Pathname)), "/a/b");
    EXPECT_EQ(Std(url.GetComponent(Component::Search)), "?q=1");
    EXPECT_EQ(Std(url.GetComponent(Component::Hash)), "#frag");
    // A raw number outside the named components must fall through to an empty string.
    EXPECT_EQ(Std(url.GetComponent(static_cast<Component>(11))), "");
    // An opaque path has no host, and its pathname comes back without a leading slash.
    EXPECT_EQ(Get("foo:opaque", Component::Host), "");
    EXPECT_EQ(Get("foo:opaque", Component::Pathname), "opaque");
}

TEST(URLComponents, Setters)
{
    struct Case
    {
        const char* href;
        Component kind;
        const char* value;
        const char* result;
    };
    const Case cases[] = {
        {"file:///x", Component::Username, "me", "file:///x"},
        {"http://h/", Component::Username, "a:b@c\xC3\xA9", "http://a%3Ab%40c%C3%A9@h/"},
        {"http://h/", Component::Password, "p w", "http://:p%20w@h/"},
        {"http://h/?old", Component::Search, "??x", "http://h/??x"},
        {"http://h/?old#f", Component::Search, "", "http://h/#f"},
        {"http://h/?old", Component::Search, "a b#c", "http://h/?a%20b%23c"},
        {"http://h/#old", Component::Hash, "##x y", "http://h/##x%20y"},
        {"http://h/#old", Component::Hash, "", "http://h/"},
        {"http://h:81/", Component::Port, "", "http://h/"},
        {"http://h/", Component::Port, "8080abc", "http://h:8080/"},
        {"http://h/", Component::Port, "80", "http://h/"},
        {"http://h/", Component::Port, "x", "http://h/"},
        {"file://host/", Component::Port, "12", "file://host/"},
        {"http://h:81/p", Component::Host, "other:99999", "http://other:81/p"},
        {"http://h/p", Component::Host, "other:82", "http://other:82/p"},
        {"http://h/p", Component::Hostname, "other:82", "http://h/p"},
        {"foo:opaque", Component::Host, "h", "foo:opaque"},
        {"http://h/a/b", Component::Pathname, "x/../y z", "http://h/y%20z"},
        {"foo:opaque", Component::Pathname, "x", "foo:opaque"},
        {"http://h/", Component::Protocol, "https", "https://h/"},
        {"http://h/", Component::Protocol, "foo", "http://h/"},
        {"http://h:443/", Component::Protocol, "https", "https://h/"},
        {"http://h/", Component::Origin, "https://x", "http://h/"},
    };
    // Protocol will not move from http to foo, and a move to https drops port 443 because it is
    // now the default. Origin is read-only, and opaque paths ignore Host and Pathname. The message
    // prints kind as a number because several rows share one href.
    for (const Case& test : cases)
        EXPECT_EQ(AfterSet(test.href, test.kind, test.value), test.result)
            << test.href << " kind " << static_cast<int>(test.kind) << " value " << test.value;
}

TEST(URLComponents, HrefSetterReplacesOrRefuses)
{
    URL url = Parsed("http://h/");
    EXPECT_TRUE(url.SetComponent(Component::Href, "https://other/x"));
    EXPECT_EQ(Std(url.Serialize()), "https://other/x");
    // Href replaces the whole record or nothing: a text that does not parse returns false and the
    // earlier URL survives.
    EXPECT_FALSE(url.SetComponent(Component::Href, "not a url"));
    EXPECT_EQ(Std(url.Serialize()), "https://other/x");
    // An unknown kind counts as handled: it returns true and changes nothing.
    EXPECT_TRUE(url.SetComponent(static_cast<Component>(42), "x"));
    EXPECT_EQ(Std(url.Serialize()), "https://other/x");
}

TEST(URLForm, Parse)
{
    core::StringPairArray pairs;
    // Empty pieces between "&" signs are skipped, but "=v" is kept with an empty name. Plus signs
    // become spaces before percent-decoding, so "x+y%2By" gives "x y+y" and not "x y y". A byte
    // that is not valid UTF-8 after decoding becomes U+FFFD.
    browser::ParseFormURLEncoded("a=1&&b=%zz&c&a+b=x+y%2By&=v&%E2%82%AC=%FF", pairs);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "1"}, {"b", "%zz"}, {"c", ""}, {"a b", "x y+y"}, {"", "v"}, {"\xE2\x82\xAC", "\xEF\xBF\xBD"},
    };
    // Fatal on purpose, since the loop indexes expected with the count of pairs.
    ASSERT_EQ(pairs.Count(), expected.size());
    for (uint64_t i = 0; i < pairs.Count(); ++i)
    {
        EXPECT_EQ(Std(pairs[i].first), expected[i].first) << i;
        EXPECT_EQ(Std(pairs[i].second), expected[i].second) << i;
    }
    // Appends after what is there.
    browser::ParseFormURLEncoded("z=1", pairs);
    EXPECT_EQ(pairs.Count(), expected.size() + 1);
}

TEST(URLForm, Encode)
{
    // Space becomes "+", and a real plus must therefore become %2B. Of the punctuation here only
    // "*", "-", "." and "_" stay as they are; even "~" is escaped.
    EXPECT_EQ(Std(browser::FormURLEncode("a b+c~*-._!'()&=\xC3\xA9")), "a+b%2Bc%7E*-._%21%27%28%29%26%3D%C3%A9");
    core::StringPairArray pairs;
    pairs.PushBack(core::StringPair{"na me", "v&l"});
    pairs.PushBack(core::StringPair{"", ""});
    pairs.PushBack(core::StringPair{"x", "\xFF"});
    // A pair with an empty name and value is still written, as a lone "=". Invalid UTF-8 is
    // replaced before escaping, hence the three bytes %EF%BF%BD for one 0xFF.
    EXPECT_EQ(Std(browser::SerializeFormURLEncoded(pairs)), "na+me=v%26l&=&x=%EF%BF%BD");
    EXPECT_EQ(Std(browser::SerializeFormURLEncoded(core::StringPairArray())), "");
}

TEST(URLJavaScript, DetectionAndSource)
{
    EXPECT_TRUE(browser::IsJavaScriptURL("javascript:alert(1)"));
    EXPECT_TRUE(browser::IsJavaScriptURL("  JavaScript:void(0)"));
    // Detection has to see through leading spaces, letter case and a tab inside the scheme, as URL
    // parsing does.
    EXPECT_TRUE(browser::IsJavaScriptURL("java\tscript:x"));
    EXPECT_FALSE(browser::IsJavaScriptURL("javascripts:x"));
    EXPECT_FALSE(browser::IsJavaScriptURL("http://javascript/"));
    EXPECT_EQ(Std(browser::JavaScriptURLSource("javascript:alert(1)%3B")), "alert(1);");
    // The "#c" part belongs to the script, so the source is not cut at the fragment.
    // Percent-decoding comes first and UTF-8 repair second, which turns %FF into U+FFFD.
    EXPECT_EQ(Std(browser::JavaScriptURLSource("javascript:a%20b#c%FF")), "a b#c\xEF\xBF\xBD");
    EXPECT_EQ(Std(browser::JavaScriptURLSource("javascript:x=\"\xC3\xA9\"")), "x=\"\xC3\xA9\"");
    // Any URL that is not a javascript: URL gives an empty source.
    EXPECT_EQ(Std(browser::JavaScriptURLSource("http://h/")), "");
    EXPECT_EQ(Std(browser::JavaScriptURLSource("")), "");
}
}
