/*
 * Checks the URL text functions against tables and single cases of input and expected text, from
 * typed addresses and search templates to reference resolution, file paths and a document's base
 * address. Literals go in as core::StringView, and Std copies text results into std::string so
 * that they can be compared and printed. The tests share no state, so they can run in any order.
 * The base address test first has to parse its HTML into a document; the others work on text
 * alone.
 */
#include "veskarind/URLText.h"

#include "browser/dom/Document.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "core/Uri.h"

#include <gtest/gtest.h>

#include <string>

namespace url_text_tests
{
namespace
{
    using namespace core::literals;

    // Copies by length, so the view needs no terminating zero, as with a part cut from the middle
    // of a URL.
    std::string Std(core::StringView view)
    {
        return std::string(view.Data(), view.Length());
    }

    // The rows fill these fields by position, so a new field belongs at the end with a default, as
    // relativePath has.
    struct TypedCase
    {
        const char* text;
        const char* address;
        // Filled where a plain host name was typed: example.com/a is tried as https, with http as
        // the second choice. Rows for localhost and numeric hosts go straight to http and leave it
        // empty.
        const char* fallback;
        bool search;
        // Where this is true, address and fallback are empty: the text names a path, but there is
        // no folder here to resolve it against.
        bool relativePath = false;
    };

    TEST(TypedAddress, TurnsTypedTextIntoAddressesFallbacksAndSearches)
    {
        // In the first row backslashes become slashes, the space becomes %20 and each UTF-8 byte
        // of the accented letter is escaped, C3 A9 giving %C3%A9. A hex escape in a literal
        // swallows any hex digits after it, so the character following one must not be 0-9 or a-f;
        // here t and the dot end them.
        const TypedCase cases[] = {
            {"C:\\My Files\\\xC3\xA9t\xC3\xA9.html", "file:///C:/My%20Files/%C3%A9t%C3%A9.html", "", false},
            {"d:/a b", "file:///d:/a%20b", "", false},
            {"localhost:8080/x?y", "http://localhost:8080/x?y", "", false},
            {"127.0.0.1:81/", "http://127.0.0.1:81/", "", false},
            {"[::1]:8080/p", "http://[::1]:8080/p", "", false},
            {"example.com/a", "https://example.com/a", "http://example.com/a", false},
            {"  example.com \t", "https://example.com", "http://example.com", false},
            {"about:blank", "about:blank", "", false},
            {"veskarind:downloads", "veskarind:downloads", "", false},
            {"HTTP://x", "HTTP://x", "", false},
            {"foo://bar", "foo://bar", "", false},
            {"mailto:someone@example.com", "https://search.test/?q=mailto%3Asomeone%40example.com", "", true},
            {"word", "https://search.test/?q=word", "", true},
            {"two words", "https://search.test/?q=two+words", "", true},
            {"localhost:abc", "https://search.test/?q=localhost%3Aabc", "", true},
            {"a..b", "https://search.test/?q=a..b", "", true},
            {".a.b", "https://search.test/?q=.a.b", "", true},
            // Paths by their form are never searched for, nor taken for hosts, whatever they name.
            {"./missing.html", "", "", false, true},
            {"../www", "", "", false, true},
            {" .\\a b.html ", "", "", false, true},
            {"..\\x", "", "", false, true},
            {"\\pages\\x.html", "", "", false, true},
            {"\\\\server\\share", "", "", false, true},
            {".", "", "", false, true},
            {"..", "", "", false, true},
            {"C:/pages/x.html", "file:///C:/pages/x.html", "", false},
            {"c:\\www", "file:///c:/www", "", false},
            {"..x", "https://search.test/?q=..x", "", true},
            // A drive without a separator is a path from the drive's current folder.
            {"C:", "", "", false, true},
            {"C:x", "", "", false, true},
            {" z:a b.html", "", "", false, true},
            {"C:..", "", "", false, true},
            // Tabs and line breaks inside an address are dropped, as the URL parser drops them.
            {"http://127.0.0.1:81/hi\n.txt", "http://127.0.0.1:81/hi.txt", "", false},
            {"ht\ttp://h.test/a\r\n/b?c\td", "http://h.test/a/b?cd", "", false},
            {"exam\nple.com/x", "https://example.com/x", "http://example.com/x", false},
            {"C:\\a\tb.html", "file:///C:/ab.html", "", false},
            {"two\nwords", "https://search.test/?q=two%0Awords", "", true},
        };
        for (const TypedCase& c : cases)
        {
            const veskarind::TypedAddress typed =
                veskarind::ParseTypedAddress(core::StringView(c.text), "https://search.test/?q=%s"_sv);
            // These checks don't stop the loop, so the typed text is printed to tell which row
            // failed.
            EXPECT_EQ(Std(typed.address), c.address) << c.text;
            EXPECT_EQ(Std(typed.fallback), c.fallback) << c.text;
            EXPECT_EQ(typed.search, c.search) << c.text;
            EXPECT_EQ(typed.relativePath, c.relativePath) << c.text;
            // Must agree with the parse: true for a path by its form and for text that became a
            // file: address. rfind with position 0 matches at the start only, so it is a prefix
            // test.
            EXPECT_EQ(veskarind::IsTypedLocalPath(core::StringView(c.text)),
                      c.relativePath || Std(typed.address).rfind("file:", 0) == 0)
                << c.text;
        }
    }

    TEST(TypedAddress, SearchWithoutTemplateGivesNoAddress)
    {
        // The text still counts as a search when no template is set, so a caller can't take the
        // search flag to mean there is an address to load.
        const veskarind::TypedAddress typed = veskarind::ParseTypedAddress("some words"_sv, ""_sv);
        EXPECT_TRUE(typed.search);
        EXPECT_TRUE(typed.address.IsEmpty());
        // Nothing is left of blanks once trimmed, so even with a template there is no address.
        EXPECT_TRUE(veskarind::ParseTypedAddress(" \t "_sv, "x"_sv).address.IsEmpty());
    }

    TEST(TypedAddress, SearchTemplates)
    {
        // Without %s in the template the words are appended at its end.
        EXPECT_EQ(Std(veskarind::MakeSearchURL("https://s.test/?q="_sv, "a b"_sv)), "https://s.test/?q=a+b");
        // Every %s is replaced, and & is escaped as %26 so that it can't start another parameter.
        EXPECT_EQ(Std(veskarind::MakeSearchURL("https://s.test/%s?q=%s"_sv, "x&y"_sv)),
                  "https://s.test/x%26y?q=x%26y");
    }

    TEST(URLText, ResolvesReferences)
    {
        // For ../x on /a/b/c, the last segment c goes first, leaving /a/b/, then .. removes b,
        // giving /a/x. A query reference replaces the base's query, while a fragment alone keeps
        // it. http:d repeats the base's scheme without slashes and so resolves like plain d.
        const struct
        {
            const char* base;
            const char* reference;
            const char* expected;
        } cases[] = {
            {"http://h.test/a/b/c", "../x", "http://h.test/a/x"},
            {"http://h.test/a/b/c?q=1", "?z=2", "http://h.test/a/b/c?z=2"},
            {"http://h.test/a/b/c?q=1", "#f", "http://h.test/a/b/c?q=1#f"},
            {"http://h.test/a/b/c", "http:d", "http://h.test/a/b/d"},
            {"http://h.test", "x", "http://h.test/x"},
            {"http://h.test/a/", "//other.test/p/./q", "http://other.test/p/q"},
            {"http://h.test/a/", "HTTPS://o.test/p?x#y", "https://o.test/p?x#y"},
            {"http://h.test/a/", " /b\\c\t ", "http://h.test/b/c"},
            {"http://h.test/a/b", "/x/../..", "http://h.test/"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Std(veskarind::ResolveURLText(core::StringView(c.base), core::StringView(c.reference))),
                      c.expected)
                << c.base << " + " << c.reference;
    }

    TEST(URLText, NormalizesPaths)
    {
        // The dot goes, b is cancelled by the .. after it, and the closing slash stays.
        EXPECT_EQ(Std(veskarind::NormalizePath("/a/./b/../"_sv)), "/a/");
        // A .. at the root has nothing to remove and is dropped.
        EXPECT_EQ(Std(veskarind::NormalizePath("/.."_sv)), "/");
        EXPECT_EQ(Std(veskarind::NormalizePath("a/b/.."_sv)), "a/");
        // The empty segment between two slashes is kept, not merged.
        EXPECT_EQ(Std(veskarind::NormalizePath("/a//b"_sv)), "/a//b");
        EXPECT_EQ(Std(veskarind::NormalizePath(""_sv)), "");
    }

    TEST(URLText, ClientForm)
    {
        core::Uri uri;
        // Refused in turn: a user name in the address, a scheme other than http or https, and an
        // empty host.
        EXPECT_FALSE(veskarind::ToClientURL("http://user@h.test/"_sv, &uri));
        EXPECT_FALSE(veskarind::ToClientURL("ftp://h.test/"_sv, &uri));
        EXPECT_FALSE(veskarind::ToClientURL("http:///x"_sv, &uri));
        // Scheme and host are lowercased, spaces become %20, the existing %2F is not escaped
        // twice, and the fragment is dropped. ASSERT is used because the next lines read what the
        // call wrote to uri.
        ASSERT_TRUE(veskarind::ToClientURL(" HTTP://H.Test:81/a b%2F?q=a b#frag"_sv, &uri));
        EXPECT_EQ(Std(uri.text), "http://h.test:81/a%20b%2F?q=a%20b");
        EXPECT_EQ(Std(uri.View(uri.host)), "h.test");
        ASSERT_TRUE(veskarind::ToClientURL("https://h.test"_sv, &uri));
        EXPECT_EQ(Std(uri.text), "https://h.test/");
        ASSERT_TRUE(veskarind::ToClientURL("http://h.\ttest/hi\n.txt?a\r\nb"_sv, &uri));
        EXPECT_EQ(Std(uri.text), "http://h.test/hi.txt?ab");
    }

    TEST(URLText, LocalFilePaths)
    {
        core::String path;
        // The host localhost means this machine, and the slash before the drive letter is removed;
        // in the next case there is no drive, so the leading slash stays.
        ASSERT_TRUE(veskarind::LocalPathOfFileURL("file://localhost/C:/a%20b"_sv, &path));
        EXPECT_EQ(Std(path), "C:/a b");
        ASSERT_TRUE(veskarind::LocalPathOfFileURL("FILE:///tmp/x"_sv, &path));
        EXPECT_EQ(Std(path), "/tmp/x");
        EXPECT_FALSE(veskarind::LocalPathOfFileURL("file://server/share"_sv, &path));
        EXPECT_FALSE(veskarind::LocalPathOfFileURL("http://h/x"_sv, &path));
        EXPECT_FALSE(veskarind::LocalPathOfFileURL("file://"_sv, &path));
    }

    TEST(URLText, PercentDecodeKeepsMalformedEscapes)
    {
        // %41 decodes to A, while %zz has no hex digits and %4 is cut short, so both stay as
        // written.
        EXPECT_EQ(Std(veskarind::PercentDecode("a%41%zz%4"_sv)), "aA%zz%4");
        EXPECT_EQ(Std(veskarind::PercentDecode("%"_sv)), "%");
    }

    TEST(URLText, SplitsAndFindsHosts)
    {
        // Only the first ? and the first # divide the text; later ones belong to the query and the
        // fragment, giving x?y and f#g.
        const veskarind::URLParts parts = veskarind::SplitURL("h+s://a@b:1/p/q?x?y#f#g"_sv);
        EXPECT_EQ(Std(parts.scheme), "h+s");
        EXPECT_EQ(Std(parts.authority), "a@b:1");
        EXPECT_EQ(Std(parts.path), "/p/q");
        EXPECT_EQ(Std(parts.query), "x?y");
        EXPECT_EQ(Std(parts.fragment), "f#g");
        // User info and port are cut off, but colons inside the brackets don't count as the start
        // of a port.
        EXPECT_EQ(Std(veskarind::HostOfURLText("http://u:p@[::1]:80/x"_sv)), "[::1]");
        EXPECT_EQ(Std(veskarind::HostOfURLText(" http://Host.test:80"_sv)), "Host.test");
        EXPECT_TRUE(veskarind::HostOfURLText("mailto:x@y"_sv).IsEmpty());
        EXPECT_TRUE(veskarind::URLHasScheme("HTTPS://x"_sv, "https"_sv));
        EXPECT_FALSE(veskarind::URLHasScheme("1http://x"_sv, "http"_sv));
    }
}

namespace
{
    // The document is taken only after Run and Finish, and the returned pointer keeps it beyond
    // the local builder.
    core::Ptr<browser::dom::Document> ParsedDocument(const char* html)
    {
        browser::HtmlTreeBuilder builder;
        builder.SetInput(core::StringView(html), nullptr);
        builder.Run();
        builder.Finish();
        return builder.TakeDocument();
    }

    TEST(URLText, DocumentBaseURLTakesTheFirstBaseWithAnHref)
    {
        struct Case
        {
            const char* html;
            const char* expected;
        };
        // In the second row the first base has only a target and is passed over, so the second one
        // decides and the third is ignored. Relative values resolve against the page's own
        // address: sub/ replaces page.html, and an empty href leaves the address unchanged.
        const Case cases[] = {
            {"<p>no base", "http://h.test/dir/page.html"},
            {"<base target=_top><base href='/other/x.html'><base href='/third/'>", "http://h.test/other/x.html"},
            {"<base href='sub/'>", "http://h.test/dir/sub/"},
            {"<base href=''>", "http://h.test/dir/page.html"},
            {"<base href='https://elsewhere.test/a/'>", "https://elsewhere.test/a/"},
            // A base element in the body still counts: the first one in tree order wins.
            {"<body><p><base href='/late/'></p>", "http://h.test/late/"},
        };
        for (const Case& c : cases)
        {
            const core::Ptr<browser::dom::Document> document = ParsedDocument(c.html);
            EXPECT_EQ(Std(veskarind::DocumentBaseURL("http://h.test/dir/page.html"_sv, document.Get())), c.expected)
                << c.html;
        }
        // With no document, the page's address comes back as it is.
        EXPECT_EQ(Std(veskarind::DocumentBaseURL("about:blank"_sv, nullptr)), "about:blank");
    }
}
}
