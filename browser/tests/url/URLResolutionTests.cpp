// Potentially trustworthy URLs and textual URL resolution.

#include "browser/net/URLResolution.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace url_resolution_tests
{
using core::test::Std;

// Each row pins one rule of the decision. Of the about: URLs only blank and srcdoc pass, and blank
// may carry a query or fragment but no further path. A loopback host passes under every scheme
// tried, even foo. A blob: URL is judged by the URL inside it, yet data: fails there although it
// passes by itself.
TEST(URLTrust, PotentiallyTrustworthy)
{
    struct Case
    {
        const char* url;
        bool trustworthy;
    };
    // Hosts count in parsed form, not as typed: LOCALHOST. matches in spite of its case and
    // trailing dot, and 127.1 is shorthand for 127.0.0.1. A plain prefix test would let
    // localhost.example through, and a plain suffix test xlocalhost.
    const Case cases[] = {
        {"about:blank", true},
        {"about:srcdoc", true},
        {"about:blank#x", true},
        {"about:blank?q", true},
        {"about:config", false},
        {"about:blank/x", false},
        {"https://example.com/", true},
        {"wss://example.com/", true},
        {"file:///C:/x", true},
        {"data:,x", true},
        {"http://localhost/", true},
        {"http://LOCALHOST./", true},
        {"http://sub.localhost/", true},
        {"http://localhost.example/", false},
        {"http://xlocalhost/", false},
        {"http://127.0.0.1:8080/", true},
        {"http://127.1/", true},
        {"http://[::1]/", true},
        {"http://[::2]/", false},
        {"http://128.0.0.1/", false},
        {"http://example.com/", false},
        {"ws://localhost/", true},
        {"foo://localhost/", true},
        {"blob:https://example.com/uuid", true},
        {"blob:http://example.com/uuid", false},
        {"blob:http://localhost/uuid", true},
        {"blob:file:///x", true},
        {"blob:data:,x", false},
        {"blob:nothing", false},
        {"blob:blob:https://a/", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(browser::IsPotentiallyTrustworthyURL(test.url), test.trustworthy) << test.url;
}

// Resolution works on the text and departs from the URL standard: a lone dot against /x/y gives /x
// without a closing slash, and the one-letter c: is a path piece, not a scheme. A root-relative
// reference comes back unchanged when the base has no authority.
TEST(URLResolve, References)
{
    struct Case
    {
        const char* base;
        const char* reference;
        const char* result;
    };
    // The base loses its query and fragment before its last slash is sought. For /x/y?q/z#f and r,
    // the cut leaves /x/y and r replaces y; seeking the slash first would give /x/y?q/r.
    const Case cases[] = {
        {"https://a.example/x/y", "", ""},
        {"https://a.example/x/y", "/p", "https://a.example/p"},
        {"https://a.example:81?q#f", "/p", "https://a.example:81/p"},
        {"https://a.example/x/y", "//b.example/p", "https://b.example/p"},
        {"", "/p", "/p"},
        {"DATA:text/plain,x", "/p", "/p"},
        {"mailto:x@y", "/p", "/p"},
        {"a:b", "/p", "/p"},
        {"https://a.example/x/y", "http://b/", "http://b/"},
        {"https://a.example/x/y", "DATA:,x", "DATA:,x"},
        {"data:,x", "rel", "rel"},
        {"https://a.example/x/y", "c:/windows", "https://a.example/x/c:/windows"},
        {"https://a.example/x/y?q#f", "#g", "https://a.example/x/y?q#g"},
        {"https://a.example/x/y?q#f", "?r", "https://a.example/x/y?r"},
        {"https://a.example/x/y?q/z#f", "r", "https://a.example/x/r"},
        {"https://a.example/x/y", "./a/../b", "https://a.example/x/b"},
        {"https://a.example/x/y", ".", "https://a.example/x"},
        {"https://a.example/x/y", "sub/", "https://a.example/x/sub/"},
        // Surplus ".." pieces eat the authority, the empty piece and the scheme, then stay.
        {"https://a.example/x/y", "../../z", "https://z"},
        {"https://a.example/x/y", "../../../z", "https:/z"},
        {"https://a.example/x/y", "../../../../z", "z"},
        {"https://a.example/x/y", "../../../../../z", "../z"},
        {"noslash", "r", "r"},
        {"../b/", "../c", "../c"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Std(browser::ResolveURL(test.base, test.reference)), test.result)
            << test.base << " + " << test.reference;
}
}
