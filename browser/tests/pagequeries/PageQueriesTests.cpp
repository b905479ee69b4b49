// Element, attribute and address queries of the page controller: tables of
// the cases each rule must tell apart, on elements made by hand or parsed
// from small documents.

#include "browser/page/PageQueries.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace page_queries_tests
{
using browser::dom::Element;
using browser::dom::HTMLNamespace;
using browser::dom::SVGNamespace;

namespace
{
    using Attributes = std::initializer_list<std::pair<const char*, const char*>>;

    // The element belongs to no document, and the returned pointer is what keeps it alive. Tests
    // pass the raw pointer from Get() on, so they must hold the result in a local for as long as
    // they use it.
    core::Ptr<Element> MakeElement(const char* name, Attributes attributes, uint8_t ns = HTMLNamespace)
    {
        auto element = core::MakePtr<Element>(name, ns);
        for (const auto& [key, value] : attributes)
            element->SetAttribute(key, value);
        return element;
    }

    std::string Std(core::StringView view) { return std::string(view.Begin(), view.End()); }

    // The caller must keep the result while it uses raw pointers to nodes found in the tree.
    core::Ptr<browser::dom::Document> Parse(const char* html)
    {
        return browser::HtmlTreeBuilder::ParseDocument(html, false);
    }

    Element* ById(browser::dom::Node* root, const char* id) { return root->GetElementById(id); }
}

TEST(PageQueries, HyperlinksAndStyleSheetTypes)
{
    // A hyperlink needs the HTML namespace, the name a or area, and an href that is present, even
    // if empty. An SVG a element and a link element both fail although they have an href.
    struct Case
    {
        const char* name;
        uint8_t ns;
        // An initializer_list does not own its entries. The arrays behind these live as long as
        // the table because they are written inside its braces; a list copied out of the table
        // must not outlive it.
        Attributes attributes;
        bool hyperlink;
    } cases[] = {
        {"a", HTMLNamespace, {{"href", ""}}, true},
        {"area", HTMLNamespace, {{"href", "x"}}, true},
        {"a", HTMLNamespace, {}, false},
        {"a", SVGNamespace, {{"href", "x"}}, false},
        {"link", HTMLNamespace, {{"href", "x"}}, false},
    };
    for (const Case& c : cases)
    {
        auto element = MakeElement(c.name, c.attributes, c.ns);
        EXPECT_EQ(browser::IsHyperlink(element.Get()), c.hyperlink) << c.name;
    }

    // A missing or blank type counts as CSS. Spaces, tabs and line ends are trimmed and case is
    // ignored, but the whole remaining value must be text/css: a charset parameter or a leading
    // form feed makes it something else.
    struct TypeCase
    {
        Attributes attributes;
        bool css;
    } types[] = {
        {{}, true}, {{{"type", " \t"}}, true}, {{{"type", " TEXT/CSS\r\n"}}, true},
        {{{"type", "text/css;charset=utf-8"}}, false}, {{{"type", "\ftext/css"}}, false},
    };
    for (const TypeCase& c : types)
    {
        auto style = MakeElement("style", c.attributes);
        EXPECT_EQ(browser::HasStyleSheetType(style.Get()), c.css);
    }

    // An empty srcdoc still makes the iframe a srcdoc frame, since presence decides and not
    // content.
    auto srcdoc = MakeElement("iframe", {{"srcdoc", ""}});
    auto plain = MakeElement("iframe", {{"src", "a.html"}});
    EXPECT_TRUE(browser::IsSrcdocIFrame(srcdoc.Get()));
    EXPECT_FALSE(browser::IsSrcdocIFrame(plain.Get()));
}

TEST(PageQueries, RelTokensAndActiveStyleSheetLinks)
{
    // Tokens compare whole and without regard to case, and repeated spaces between them do no
    // harm.
    struct Case
    {
        const char* rel;
        const char* token;
        bool found;
    } tokens[] = {
        {"stylesheet", "stylesheet", true},
        {"\fSTYLESHEET\ficon", "stylesheet", true}, // form feed separates tokens
        {"style\vsheet", "stylesheet", false},      // vertical tab does not
        {"icon", "stylesheet", false},
        {"", "stylesheet", false},
        {"alternate  stylesheet", "alternate", true},
    };
    for (const Case& c : tokens)
    {
        auto link = MakeElement("link", {{"rel", c.rel}});
        EXPECT_EQ(browser::HasRelToken(link.Get(), c.token), c.found) << c.rel;
    }

    auto plainSheet = MakeElement("link", {{"rel", "stylesheet"}});
    EXPECT_TRUE(browser::IsActiveStyleSheetLink(plainSheet.Get()));
    // Like other boolean attributes, "disabled" counts by presence, so the empty value switches
    // the sheet off.
    auto emptyDisabled = MakeElement("link", {{"rel", "stylesheet"}, {"disabled", ""}});
    EXPECT_FALSE(browser::IsActiveStyleSheetLink(emptyDisabled.Get()));

    // An alternate sheet waits until "disabled" has been removed once.
    auto alternate = MakeElement("link", {{"rel", "alternate stylesheet"}});
    EXPECT_FALSE(browser::IsActiveStyleSheetLink(alternate.Get()));
    alternate->SetAttribute("disabled", "");
    EXPECT_FALSE(browser::IsActiveStyleSheetLink(alternate.Get()));
    // After this call the attributes are the same as at the first check, which gave false. The
    // different answer below can only come from the element remembering the removal, so a freshly
    // made copy of the link would be inactive again.
    alternate->RemoveAttribute("disabled");
    EXPECT_TRUE(browser::IsActiveStyleSheetLink(alternate.Get()));
}

TEST(PageQueries, LinkTargetsTrimButKeepFormFeeds)
{
    // The first base element has no target and is passed over, the second gives " _parent " and is
    // trimmed, and the third is never reached.
    auto document = Parse("<base href=x><base target=' _parent '><base target=_top><a id=a>x</a>");
    struct Case
    {
        Attributes attributes;
        const browser::dom::Document* document;
        // An empty string means that no target was named, by the link or by a base element. A null
        // document means only that there are no base elements to ask.
        const char* target;
    } cases[] = {
        {{{"target", " _blank\r\n"}}, document.Get(), "_blank"},
        {{{"target", "\f_top\f"}}, document.Get(), "\f_top\f"},
        {{{"target", "   "}}, document.Get(), ""}, // the base elements are not consulted
        {{}, document.Get(), "_parent"},            // the first base element with a target
        {{}, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        auto link = MakeElement("a", c.attributes);
        EXPECT_EQ(Std(browser::LinkTarget(link.Get(), c.document).View()), c.target);
    }

    // An empty target still counts as a target. The search stops at the first base element, and
    // _top from the second is not used.
    auto emptyBase = Parse("<base target=''><base target=_top>");
    auto link = MakeElement("a", {});
    EXPECT_EQ(Std(browser::LinkTarget(link.Get(), emptyBase.Get()).View()), "");
}

TEST(PageQueries, FrameSources)
{
    // An object reads only its data attribute, whatever src or srcdoc say. For an iframe the flag
    // picks one attribute with no fallback: asked for srcdoc, an iframe with only src has no
    // source. Addresses are trimmed and a blank one counts as none, while srcdoc text is markup
    // and keeps its spaces.
    struct Case
    {
        const char* name;
        Attributes attributes;
        bool wantSrcdoc;
        const char* url; // null: no source
    } cases[] = {
        {"object", {{"data", " page.html\n"}, {"srcdoc", "<p>"}}, true, "page.html"},
        {"object", {{"data", " \t"}}, false, nullptr},
        {"object", {{"src", "a.html"}}, false, nullptr},
        {"iframe", {{"srcdoc", " <p>x "}, {"src", "a.html"}}, true, " <p>x "},
        {"iframe", {{"srcdoc", ""}}, true, ""},
        {"iframe", {{"src", "a.html"}}, true, nullptr},
        {"iframe", {{"src", " a.html "}, {"srcdoc", "x"}}, false, "a.html"},
        {"iframe", {{"src", "  "}}, false, nullptr},
        {"frame", {}, false, nullptr},
    };
    for (const Case& c : cases)
    {
        // The element is held in a local declared before the view, so it outlives any text the
        // view may point into.
        auto element = MakeElement(c.name, c.attributes);
        const core::StringView url = browser::FrameSourceURL(element.Get(), c.wantSrcdoc);
        // A view with a null start means no source; an empty view with a real start means an empty
        // source.
        if (c.url == nullptr)
            EXPECT_EQ(url.Begin(), nullptr) << c.name;
        else
        {
            // Std gives "" for both kinds of empty view, so the comparison after this one could
            // not tell them apart. The row with an empty srcdoc depends on this check.
            EXPECT_NE(url.Begin(), nullptr) << c.name;
            EXPECT_EQ(Std(url), c.url);
        }
    }
}

TEST(PageQueries, PreloadDestinationsAndTypes)
{
    // For preload, the "as" value is trimmed, lowered and then looked up, so " SCRIPT " gives
    // "script" while "video" and a missing value give nothing. A modulepreload is a script even
    // when "as" says style, and prefetch has no destination at all.
    struct DestinationCase
    {
        Attributes attributes;
        const char* destination; // null: none
    } destinations[] = {
        {{{"rel", "preload"}, {"as", " SCRIPT "}}, "script"},
        {{{"rel", "preload"}, {"as", "Font"}}, "font"},
        {{{"rel", "preload"}, {"as", "video"}}, nullptr},
        {{{"rel", "preload"}}, nullptr},
        {{{"rel", "modulepreload"}, {"as", "style"}}, "script"},
        {{{"rel", "prefetch"}, {"as", "style"}}, nullptr},
    };
    for (const DestinationCase& c : destinations)
    {
        auto link = MakeElement("link", c.attributes);
        const core::StringView destination = browser::PreloadDestination(link.Get());
        // The null start is checked by itself because a missing destination and an empty one would
        // look the same as text.
        if (c.destination == nullptr)
            EXPECT_EQ(destination.Begin(), nullptr);
        else
            EXPECT_EQ(Std(destination), c.destination);
    }

    // A missing or blank type never rules a preload out. Otherwise the destination sets the test:
    // a font or image needs its prefix with the slash, so "image/" passes and "font" does not,
    // with some application types also taken as fonts. Parameters are dropped first, so "Text/CSS;
    // charset=utf-8" fits a style here although HasStyleSheetType refuses such a value. For
    // modulepreload the type is not held against the link.
    struct TypeCase
    {
        const char* rel;
        const char* destination;
        const char* type; // null: no attribute
        bool matches;
    } types[] = {
        {"preload", "font", "application/x-font-woff", true},
        {"preload", "font", "font/woff2", true},
        {"preload", "font", "application/octet-stream", false},
        {"preload", "font", "font", false},
        {"preload", "fetch", "application/octet-stream", true},
        {"preload", "track", "text/plain", true},
        {"preload", "style", "Text/CSS; charset=utf-8", true},
        {"preload", "style", "text/plain", false},
        {"preload", "image", "image/", true},
        {"preload", "image", "imag/png", false},
        {"preload", "script", " TEXT/JavaScript ", true},
        {"preload", "script", "text/plain", false},
        {"preload", "script", " ", true},
        {"preload", "script", nullptr, true},
        {"modulepreload", "script", "text/plain", true},
    };
    for (const TypeCase& c : types)
    {
        auto link = MakeElement("link", {{"rel", c.rel}});
        if (c.type != nullptr)
            link->SetAttribute("type", c.type);
        EXPECT_EQ(browser::PreloadTypeMatches(link.Get(), c.destination), c.matches)
            << c.destination << " " << (c.type ? c.type : "(none)");
    }

    // The whole essence has to be a known name. "text/javascript1.6" starts with one and is still
    // refused.
    EXPECT_TRUE(browser::IsJavaScriptMIMEType("text/livescript"));
    EXPECT_TRUE(browser::IsJavaScriptMIMEType("application/x-javascript"));
    EXPECT_FALSE(browser::IsJavaScriptMIMEType("text/javascript1.6"));
    EXPECT_FALSE(browser::IsJavaScriptMIMEType("Text/JavaScript")); // callers lower the essence first
}

TEST(PageQueries, RunnableScriptTypes)
{
    // A script runs when its type is missing, blank, "module" or a JavaScript type once trimmed,
    // lowered and cut at the semicolon: "application/x-ecmascript;version=5" is compared as
    // "application/x-ecmascript". Form feeds are not trimmed, so "\fmodule" is an unknown type and
    // does not run.
    struct Case
    {
        const char* type; // null: no attribute
        bool runs;
    } cases[] = {
        {nullptr, true}, {"", true}, {" \t", true}, {" Text/JavaScript\n", true}, {"module", true},
        {"MODULE", true}, {"application/x-ecmascript;version=5", true}, {"text/plain", false},
        {"importmap", false}, {"\fmodule", false},
    };
    for (const Case& c : cases)
    {
        auto script = MakeElement("script", {});
        if (c.type != nullptr)
            script->SetAttribute("type", c.type);
        EXPECT_EQ(browser::IsRunnableScriptType(script.Get()), c.runs) << (c.type ? c.type : "(none)");
    }
}

TEST(PageQueries, DeclaredPictureTypes)
{
    auto typed = MakeElement("img", {{"type", " image/webp\t"}});
    auto untyped = MakeElement("img", {});
    // For a data URL the address alone decides and the type attribute is ignored. The type is the
    // trimmed text up to the first semicolon or comma, and an empty one becomes text/plain.
    // Without a comma the URL is malformed and gives "", even though the element says image/webp.
    // Other addresses use the trimmed attribute, or "" when there is none.
    struct Case
    {
        const Element* element;
        const char* url;
        const char* type;
    } cases[] = {
        {typed.Get(), "DATA:image/png;base64,AAAA", "image/png"},
        {typed.Get(), "data: image/gif ,x", "image/gif"},
        {typed.Get(), "data:,x", "text/plain"},
        {typed.Get(), "data:;base64,AAAA", "text/plain"},
        {typed.Get(), "data:image/png", ""},
        {typed.Get(), "picture.png", "image/webp"},
        {untyped.Get(), "picture.png", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Std(browser::DeclaredPictureType(c.element, c.url).View()), c.type) << c.url;
}

TEST(PageQueries, MetaReferrerPolicies)
{
    // The last meta element with a known policy wins, wherever it stands in the document. An
    // unknown value such as "bogus" leaves the earlier no-referrer in force, and so does not reset
    // it. The name compares in any case but as a whole, so "referrers" is not a match.
    struct Case
    {
        const char* html;
        browser::ReferrerPolicy expected;
    } cases[] = {
        {"<meta name=referrer content=no-referrer><meta name=referrer content=bogus>",
         browser::ReferrerPolicy::NoReferrer},
        {"<meta name=referrer content=no-referrer><body><meta name=REFERRER content=origin>",
         browser::ReferrerPolicy::Origin},
        {"<meta name=referrer>", browser::ReferrerPolicy::UnsafeURL},
        {"<meta name=referrers content=origin>", browser::ReferrerPolicy::UnsafeURL},
        {"<meta name=referrer content=' origin'>", browser::ReferrerPolicy::UnsafeURL}, // tokens are not trimmed
    };
    for (const Case& c : cases)
    {
        auto document = Parse(c.html);
        // The policy is an in-out argument. It starts at a value that none of the documents ask
        // for, so the rows that expect UnsafeURL prove that nothing was written.
        browser::ReferrerPolicy policy = browser::ReferrerPolicy::UnsafeURL;
        browser::ReferrerPolicyFromMeta(document.Get(), policy);
        EXPECT_EQ(policy, c.expected) << c.html;
    }
}

TEST(PageQueries, ProcessingInstructionPseudoAttributes)
{
    // Names compare with case, the first of two equal names wins, and a value must be quoted,
    // though spaces may surround the equals sign. Character references are decoded, so
    // "a&amp;b.css" yields "a&b.css". A value whose closing quote is missing runs to the end of
    // the data, which is how media gives "print".
    struct Case
    {
        const char* data;
        const char* name;
        const char* value; // null: not found
    } cases[] = {
        {"type=\"text/css\" href='a.css'", "href", "a.css"},
        {"type=\"text/css\" href='a.css'", "type", "text/css"},
        {"\r\n href=\"a&amp;b.css\"", "href", "a&b.css"},
        {"href=\"1\" href=\"2\"", "href", "1"},
        {"href=\"a.css\"", "HREF", nullptr},
        {"title=\"x\" media=\"print", "media", "print"},
        {"title=\"x", "media", nullptr},
        {"href=a.css", "href", nullptr},
        {"href", "href", nullptr},
        {"", "href", nullptr},
        {"alternate = \"yes\"", "alternate", "yes"},
    };
    for (const Case& c : cases)
    {
        // The marker shows that a failed search leaves the caller's string as it was.
        core::String value("unchanged");
        const bool found = browser::ProcessingInstructionPseudoAttribute(c.data, c.name, value);
        EXPECT_EQ(found, c.value != nullptr) << c.data << " / " << c.name;
        EXPECT_EQ(Std(value.View()), c.value != nullptr ? c.value : "unchanged");
    }
}

TEST(PageQueries, CollectionsAndShadowIncludingOrder)
{
    // A link element takes no children, so o2 becomes its sibling rather than its child. The
    // template's object is there to be passed over.
    auto document = Parse("<div id=host><object id=o1></object><style id=s1></style></div>"
                          "<svg><style id=s2></style></svg><link id=l1><object id=o2></object>"
                          "<template><object id=t1></object></template>");
    Element* host = ById(document.Get(), "host");
    browser::dom::ShadowRoot* shadow = browser::dom::AttachShadowRoot(host, 0);
    // The shadow root is dereferenced in the next statement, so a failure has to end the test
    // here.
    ASSERT_NE(shadow, nullptr);
    Element* inShadow = static_cast<Element*>(shadow->AppendChild(core::MakePtr<Element>("style", HTMLNamespace)));
    // This object sits below a style inside the shadow tree, two levels under the root, which
    // gives the ancestor table a path that has to cross from the shadow root to its host.
    Element* deeper = static_cast<Element*>(inShadow->AppendChild(core::MakePtr<Element>("object", HTMLNamespace)));

    core::Array<Element*> objects;
    browser::CollectObjectElements(document.Get(), objects);
    ASSERT_EQ(objects.Count(), 2u); // not the shadow tree's, not the template's
    EXPECT_EQ(objects[0], ById(document.Get(), "o1"));
    EXPECT_EQ(objects[1], ById(document.Get(), "o2"));

    core::Array<Element*> sheets;
    browser::CollectStyleAndLinkElements(document.Get(), sheets);
    // The count also shows that the style in the shadow tree was left out. Stopping on a wrong
    // count keeps the indexing below within range.
    ASSERT_EQ(sheets.Count(), 3u);
    EXPECT_EQ(sheets[0], ById(document.Get(), "s1"));
    EXPECT_EQ(sheets[1], ById(document.Get(), "s2")); // SVG style elements count too
    EXPECT_EQ(sheets[2], ById(document.Get(), "l1"));

    // The shadow tree comes right after its host, before the host's children.
    Element stranger("style", HTMLNamespace);
    // The set is out of order on purpose, names l1 twice and holds one element from outside the
    // tree. Its five entries must come out as three: the walk follows the tree and picks members
    // of the set, so duplicates and strangers drop out.
    core::Array<Element*> set;
    for (Element* e : {ById(document.Get(), "l1"), &stranger, ById(document.Get(), "s1"), inShadow,
                       ById(document.Get(), "l1")})
        set.PushBack(e);
    core::Array<Element*> ordered;
    browser::CollectInTreeOrder(document.Get(), set, ordered);
    ASSERT_EQ(ordered.Count(), 3u);
    EXPECT_EQ(ordered[0], inShadow);
    EXPECT_EQ(ordered[1], ById(document.Get(), "s1"));
    EXPECT_EQ(ordered[2], ById(document.Get(), "l1"));

    // The relation goes up through parents and from a shadow root on to its host, and a node
    // counts as its own ancestor. It does not run downwards. The object o1 is no ancestor either:
    // it is a child of the host, beside the shadow tree and not above it.
    struct AncestorCase
    {
        const browser::dom::Node* a;
        const browser::dom::Node* b;
        bool result;
    } ancestors[] = {
        {document.Get(), deeper, true},
        {host, deeper, true},
        {shadow, deeper, true},
        {deeper, deeper, true},
        {deeper, host, false},
        {ById(document.Get(), "o1"), deeper, false},
        {document.Get(), &stranger, false},
    };
    for (const AncestorCase& c : ancestors)
        EXPECT_EQ(browser::IsShadowIncludingInclusiveAncestor(c.a, c.b), c.result);
}

TEST(PageQueries, CollectInTreeOrderSurvivesDeepTrees)
{
    // Built outside any document, so that building stays linear.
    Element root("div", HTMLNamespace);
    // Both pointers move down together: node is the parent for the next step, and last keeps the
    // same element under its own type for the checks below.
    browser::dom::Node* node = &root;
    Element* last = nullptr;
    // With 100000 levels, a walk that called itself once per level would risk running out of
    // stack, so the collection has to keep its own record of where it is.
    for (int i = 0; i < 100000; ++i)
        node = last = static_cast<Element*>(
            browser::dom::AppendFreshChild(node, core::MakePtr<Element>("div", HTMLNamespace), nullptr));
    // Only the deepest element is wanted, which forces the walk to go through the full depth
    // before it finds anything.
    core::Array<Element*> set;
    set.PushBack(last);
    core::Array<Element*> ordered;
    browser::CollectInTreeOrder(&root, set, ordered);
    ASSERT_EQ(ordered.Count(), 1u);
    EXPECT_EQ(ordered[0], last);
    EXPECT_TRUE(browser::IsShadowIncludingInclusiveAncestor(&root, last));
}

TEST(PageQueries, AllowAttributeDecisions)
{
    const char* self = "https://parent.test";
    const char* src = "https://frame.test";
    struct Case
    {
        const char* allow;
        const char* feature;
        const char* origin;
        // Tells whether a directive covers the feature at all. It keeps an explicit refusal, such
        // as 'none', apart from an attribute that does not mention the feature, since "allowed" is
        // false in both cases.
        bool present;
        bool allowed;
    } cases[] = {
        {"camera", "camera", src, true, true},
        {"camera", "camera", self, true, false},
        {"camera *", "camera", "null", true, true},
        {"camera 'SELF'", "camera", self, true, true},
        {"camera 'self'", "camera", "null", true, false},
        {"camera 'src'", "camera", src, true, true},
        {"camera https://other.test/page", "camera", "https://other.test", true, true},
        {"camera https://other.test", "camera", src, true, false},
        {"camera not-a-url", "camera", src, true, false},
        {"geolocation; camera 'none'", "camera", src, true, false},
        {"microphone", "camera", src, false, false},
        {" ; ;camera\t*", "camera", src, true, true},
        {"camera 'none'; camera *", "camera", src, true, false}, // the first directive counts
        {"local-network-access", "local-network", src, true, true},
        {"local-network-access", "local-network", self, true, false},
        {"local-network-access *", "loopback-network", "null", true, true},
        {"local-network-access", "camera", src, false, false},
    };
    for (const Case& c : cases)
    {
        const browser::AllowAttributeResult result =
            browser::AllowAttributeDecision(c.allow, c.feature, c.origin, self, src);
        EXPECT_EQ(result.present, c.present) << c.allow << " / " << c.origin;
        EXPECT_EQ(result.allowed, c.allowed) << c.allow << " / " << c.origin;
    }
}

TEST(PageQueries, SchemesEscapesAndTokens)
{
    // The scheme is matched without regard to case. Text without a scheme counts as navigable,
    // while mailto, javascript and ftp do not.
    struct SchemeCase
    {
        const char* url;
        bool navigable;
    } schemes[] = {
        {"https://a.test/", true}, {"HTTP://a.test/", true}, {"about:blank", true}, {"data:,x", true},
        {"blob:https://a.test/1", true}, {"file:///c:/x", true}, {"not a url", true},
        {"mailto:someone@a.test", false}, {"javascript:void(0)", false}, {"ftp://a.test/", false},
    };
    for (const SchemeCase& c : schemes)
        EXPECT_EQ(browser::IsNavigableScheme(c.url), c.navigable) << c.url;

    // Encoding works byte by byte: letters, digits and "-._~" stay, and the two bytes of one
    // accented letter become %C3%A9. The slash and the plus are encoded too, so the result suits a
    // single component and would spoil a whole URL.
    EXPECT_EQ(Std(browser::PercentEncode("aZ9-._~ \xC3\xA9/+").View()), "aZ9-._~%20%C3%A9%2F%2B");
    EXPECT_EQ(Std(browser::PercentEncode("").View()), "");

    // A run of separators yields no empty tokens, at the ends or in the middle, so blank text
    // gives an empty list. A vertical tab is not a separator and stays inside "b\vc".
    struct SplitCase
    {
        const char* text;
        std::vector<std::string> tokens;
    } splits[] = {
        {" a\fb\vc\r\n\td ", {"a", "b\vc", "d"}},
        {"", {}},
        {" \t\f", {}},
        {"one", {"one"}},
    };
    for (const SplitCase& c : splits)
    {
        std::vector<std::string> tokens;
        for (core::StringView token : browser::SplitOnASCIIWhitespace(c.text))
            tokens.push_back(Std(token));
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
}

TEST(PageQueries, DocumentTextDecoding)
{
    // The label is tried first, trimmed and in any case, then a charset in the markup, then the
    // fallback, then UTF-8. An unknown label such as "bogus" is passed over. In the iso-8859-2 row
    // the markup beats the windows-1252 fallback, so byte B1 becomes U+0105, written C4 85. A meta
    // charset of utf-16le is read as UTF-8, since markup that could be scanned as single bytes
    // cannot be UTF-16.
    struct Case
    {
        std::string bytes;
        const char* label;
        const char* fallback;
        const char* name;
        std::string text;
    } cases[] = {
        // A byte-order mark wins the decoding; the reported name stays the label's.
        {"\xEF\xBB\xBF\xC3\xA9", "windows-1252", "", "windows-1252", "\xC3\xA9"},
        {"\xE9", " Latin1 ", "", "windows-1252", "\xC3\xA9"},
        {"<meta charset=utf-16le>\xC3\xA9", "", "", "utf-8", "<meta charset=utf-16le>\xC3\xA9"},
        {"<meta charset=iso-8859-2>\xB1", "", "windows-1252", "iso-8859-2", "<meta charset=iso-8859-2>\xC4\x85"},
        {"\xE9", "bogus", "windows-1252", "windows-1252", "\xC3\xA9"},
        {"\xC3\xA9", "", "", "utf-8", "\xC3\xA9"},
        // "replacement" is a name, not a label: the text decodes as UTF-8.
        {"\xC3\xA9", "csiso2022kr", "", "utf-8", "\xC3\xA9"},
    };
    for (const Case& c : cases)
    {
        core::String name("unset");
        // The view is built from both ends, so the length comes from the std::string and not from
        // a search for a terminator. The name is an output argument, and its "unset" start would
        // show if it were never written.
        const core::String text = browser::DecodeDocumentText(
            core::StringView(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.label, c.fallback, name);
        EXPECT_EQ(Std(name.View()), c.name) << c.label;
        EXPECT_EQ(Std(text.View()), c.text) << c.label;
    }
}

TEST(PageQueries, SameOriginWithPage)
{
    auto top = core::MakePtr<browser::Page>();
    top->SetURL("https://a.test/dir/page.html");
    top->LoadHTML("<p>top</p>");
    browser::Page& blank = top->AddChildFrame(nullptr);
    blank.SetURL("about:blank");
    // This frame hangs below the about:blank frame, so its origin is found only by going up two
    // levels to a.test.
    browser::Page& srcdoc = blank.AddChildFrame(nullptr);
    srcdoc.SetURL("about:srcdoc");
    browser::Page& other = top->AddChildFrame(nullptr);
    other.SetURL("https://b.test/");
    auto opaque = core::MakePtr<browser::Page>();
    opaque->SetURL("data:text/html,x");
    // With no parent to stand for, about:blank has an opaque origin, which does not match even its
    // own address.
    auto lonelyBlank = core::MakePtr<browser::Page>();
    lonelyBlank->SetURL("about:blank");

    // The origin is scheme, host and port together: another path is the same origin, while port
    // 8443 or plain http is not. An address that cannot be parsed and a null page both give false.
    struct Case
    {
        browser::Page* page;
        const char* url;
        bool same;
    } cases[] = {
        {top.Get(), "https://a.test/other", true},
        {top.Get(), "https://a.test:8443/", false},
        {top.Get(), "http://a.test/", false},
        {top.Get(), "not a url", false},
        {&blank, "https://a.test/x", true}, // about:blank stands for its parent
        {&srcdoc, "https://a.test/x", true},
        {&other, "https://a.test/x", false},
        {&other, "https://b.test/y", true},
        {opaque.Get(), "data:text/html,x", false}, // an opaque origin matches nothing
        {lonelyBlank.Get(), "about:blank", false},
        {nullptr, "https://a.test/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::IsSameOriginWithPage(c.page, c.url), c.same) << c.url;
}
}
