// Right-to-left selector matching over parsed documents: types, ids, classes
// and attributes, combinators, the structural and logical pseudo-classes,
// :has(), the shadow host context, dependency marks, and the element-state
// pseudo-classes (links, language, direction, forms, focus and hover).

#include "browser/css/Selector.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/FormState.h"
#include "browser/html/HtmlTreeBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace selector_matching_tests
{
using browser::css::MatchContext;
using browser::css::SelectorList;

namespace
{
    // The returned pointer owns the document. Tests keep it in a local while they work with raw
    // element pointers into the tree.
    core::Ptr<browser::dom::Document> Html(const char* text)
    {
        return browser::HtmlTreeBuilder::ParseDocument(text, false);
    }

    // A missing id is recorded as a failure that names it, and the null pointer is still handed
    // back to the caller.
    browser::dom::Element* ById(const browser::dom::Document* document, const char* id)
    {
        browser::dom::Element* element = document->GetElementById(id);
        EXPECT_NE(element, nullptr) << id;
        return element;
    }

    // Parses the selector afresh on each call and matches with whatever the current match context
    // and the document hold at that moment. Tests change either one between calls and expect a
    // different answer for the same text.
    bool Matches(const char* selector, browser::dom::Element* element)
    {
        SelectorList list;
        EXPECT_TRUE(browser::css::ParseSelectorText(selector, list)) << selector;
        return browser::css::SelectorListMatches(list, element);
    }

    struct MatchCase
    {
        const char* selector;
        const char* id;
        bool expected;
    };

    // Looks each id up again for each case, so the cases see the tree as it is now. Elements
    // inside shadow trees have no ids here and go through Matches directly.
    void ExpectMatches(const browser::dom::Document* document, std::initializer_list<MatchCase> cases)
    {
        for (const MatchCase& c : cases)
            EXPECT_EQ(Matches(c.selector, ById(document, c.id)), c.expected) << c.selector << " on #" << c.id;
    }
}

TEST(CssSelectorMatching, SimpleSelectorsAndAttributes)
{
    auto document = Html("<!DOCTYPE html><div id=d class='foo  Bar' title='hello world' lang=en-US type=text data-x=text>"
                         "<span id=s lang='' class=x></span><p id=p lang=english></p><i id=i lang=-x></i></div>");
    // An empty value never matches with ~=, ^=, $= or *=, but |= accepts it for an empty attribute
    // or for one that starts with a hyphen, such as "-x". For |=en the value must be "en" itself
    // or continue with a hyphen, which "en-US" does and "english" does not. HTML compares the
    // value of type without regard to case, while data-x needs the "i" flag for that.
    ExpectMatches(document.Get(), {
        {"div", "d", true}, {"DIV", "d", true}, {"span", "d", false},
        {"#d", "d", true}, {"#D", "d", false}, {".foo.Bar", "d", true}, {".bar", "d", false},
        {"[title]", "d", true}, {"[title=hello]", "d", false}, {"[title~=world]", "d", true}, {"[title~='']", "d", false},
        {"[title^=hel]", "d", true}, {"[title$=rld]", "d", true}, {"[title*='o w']", "d", true},
        {"[title^='']", "d", false}, {"[title$='']", "d", false}, {"[title*='']", "d", false},
        {"[lang|=en]", "d", true}, {"[lang|=en]", "p", false}, {"[lang|='']", "s", true}, {"[lang|='']", "i", true},
        {"[type=TEXT]", "d", true}, {"[data-x=TEXT]", "d", false}, {"[data-x=TEXT i]", "d", true},
        // "s" compares exactly even where HTML ignores the case of the value.
        {"[type=TEXT s]", "d", false}, {"[type=text s]", "d", true},
        // Every id of a compound must be the element's.
        {"#d#d", "d", true}, {"#s#d", "d", false}, {"#d#s", "d", false}, {"div#d.foo#d", "d", true},
    });
}

// A type selector is lowered before it meets an HTML element and kept as written for every other
// element (SVG's mixed-case names), in HTML and XML documents alike.
TEST(CssSelectorMatching, TypeSelectorsFollowTheElementsNamespace)
{
    using browser::dom::Element;
    struct Case
    {
        const char* name;
        // The ids of the elements it matches in an HTML document, then in an XML one.
        const char* inHtml;
        const char* inXml;
    };
    const Case cases[] = {
        {"div", "d", "d"},
        // An HTML element compares with the lowered name in either kind of document, so the one
        // named with capitals (u) matches neither spelling; other namespaces compare as written.
        {"DIV", "d", "d"},
        {"foreignObject", "f", "f"},
        {"foreignobject", "", ""},
        {"FOREIGNOBJECT", "", ""},
        {"rect", "r", "r"},
        {"RECT", "", ""},
    };
    // The name alone, inside the logical pseudo-classes, with a namespace wildcard and as the
    // subject of a longer chain all compare the same way.
    const char* const forms[] = {"%", ":is(%)", ":where(%, #none)", "*|%", "section > %", "section %.k"};
    // The same tree is built twice by hand, without the parser, so that the two runs differ only
    // in the document's content type. The type is set before any element is added.
    for (const bool xml : {false, true})
    {
        core::Ptr<browser::dom::Document> document = core::MakePtr<browser::dom::Document>();
        if (xml)
            document->contentType = core::String("application/xhtml+xml");
        Element* section = static_cast<Element*>(
            document->AppendChild(core::MakePtr<Element>("section", browser::dom::HTMLNamespace)));
        struct Child
        {
            const char* name;
            uint8_t space;
            const char* id;
        };
        // u: an HTML element whose local name holds capitals, as createElementNS makes it.
        const Child children[] = {{"div", browser::dom::HTMLNamespace, "d"},
                                  {"foreignObject", browser::dom::SVGNamespace, "f"},
                                  {"rect", browser::dom::SVGNamespace, "r"},
                                  {"DIV", browser::dom::HTMLNamespace, "u"}};
        Element* elements[4];
        for (uint32_t i = 0; i < 4; ++i)
        {
            // The constructor that takes the namespace's address keeps the name as given.
            elements[i] = static_cast<Element*>(section->AppendChild(core::MakePtr<Element>(
                children[i].name, browser::dom::NamespaceURIOf(children[i].space), core::StringView())));
            elements[i]->SetAttribute("id", children[i].id);
            // The form "section %.k" needs this class. All four children carry it, so the type
            // name alone still decides the match.
            elements[i]->SetAttribute("class", "k");
        }
        for (const Case& c : cases)
            for (const char* form : forms)
            {
                std::string selector = form;
                // Each form holds a single "%", so one replacement completes it: ":where(%,
                // #none)" with DIV becomes ":where(DIV, #none)".
                selector.replace(selector.find('%'), 1, c.name);
                // Collects the ids of the matching children in tree order. One string comparison
                // then catches both a missing match and an unwanted one, such as "du" where "d" is
                // expected.
                std::string matched;
                for (uint32_t i = 0; i < 4; ++i)
                    if (Matches(selector.c_str(), elements[i]))
                        matched += children[i].id;
                EXPECT_EQ(matched, xml ? c.inXml : c.inHtml) << selector << (xml ? " in XML" : " in HTML");
                // :not() gives the others, and :has() looks for the same elements below.
                std::string negated = ":not(" + selector + ")";
                // The ids are distinct single letters, so finding one in the string tells whether
                // that child matched. The negated selector has to give the opposite answer for it.
                for (uint32_t i = 0; i < 4; ++i)
                    EXPECT_NE(Matches(negated.c_str(), elements[i]), matched.find(children[i].id) != std::string::npos)
                        << negated;
                // Forms that contain a space are left out. After "> ", a chain such as "section >
                // div" would ask for a section inside the section, which this tree does not have.
                // The test on spaces also leaves out the :where() form, which has one after its
                // comma.
                if (selector.find(' ') == std::string::npos)
                {
                    EXPECT_EQ(Matches((":has(> " + selector + ")").c_str(), section), !matched.empty()) << selector;
                }
            }

        // In a shadow tree as well.
        Element* host = elements[0];
        // The shadow root goes onto the div only after the loops are done, so the cases above run
        // on a tree without one.
        browser::dom::ShadowRoot* shadow = browser::dom::AttachShadowRoot(host, 0);
        ASSERT_NE(shadow, nullptr);
        Element* inner = static_cast<Element*>(shadow->AppendChild(core::MakePtr<Element>("div", browser::dom::HTMLNamespace)));
        EXPECT_TRUE(Matches("DIV", inner));
        EXPECT_TRUE(Matches("div", inner));
    }
    // And outside any document.
    core::Ptr<Element> loose = core::MakePtr<Element>("div", browser::dom::HTMLNamespace);
    // With no document to ask, the element's own namespace has to decide whether the name is
    // lowered: DIV meets the HTML div, while the SVG clipPath still needs its capital.
    EXPECT_TRUE(Matches("DIV", loose.Get()));
    core::Ptr<Element> looseSvg = core::MakePtr<Element>("clipPath", browser::dom::SVGNamespace);
    EXPECT_TRUE(Matches("clipPath", looseSvg.Get()));
    EXPECT_FALSE(Matches("clippath", looseSvg.Get()));
}

TEST(CssSelectorMatching, QuirksModeIdsAndClasses)
{
    // Leaving out the doctype is what puts the parsed document into quirks mode, where ids and
    // classes compare without regard to case. The assertion stops the test if the mode is wrong,
    // since the cases after it would then mean nothing.
    auto quirks = Html("<div id=foo class='foo bar'></div>");
    ASSERT_EQ(quirks->mode, browser::dom::Document::Quirks);
    // Each id of the compound is compared on its own: "#foo#FOO" holds because both spellings fold
    // to the same id, while "#foo#bar" fails on the second one.
    ExpectMatches(quirks.Get(), {{"#Foo", "foo", true}, {".Foo", "foo", true}, {".BAR.foo", "foo", true},
                                 {"#foo#FOO", "foo", true}, {"#foo#bar", "foo", false}});
    auto standard = Html("<!DOCTYPE html><div id=foo class='foo bar'></div>");
    ExpectMatches(standard.Get(), {{"#Foo", "foo", false}, {".Foo", "foo", false}});

    // An id attribute in a namespace is not the element's id.
    auto element = standard->GetElementById("foo");
    // The element is fetched before its plain id is removed, as the lookup by id depends on that
    // attribute. The same name and value then return under the XLink namespace, which must not
    // bring the id back.
    element->RemoveAttribute("id");
    element->SetAttribute("id", "foo", "x", browser::dom::XLinkNamespace);
    SelectorList list;
    ASSERT_TRUE(browser::css::ParseSelectorText("#foo", list));
    EXPECT_FALSE(browser::css::SelectorListMatches(list, element));
}

TEST(CssSelectorMatching, CombinatorsAndStructure)
{
    // The comment between l1 and l2 must not disturb "li + li" or the child positions. l3 holds
    // one space and l2 nothing, which is the difference :empty looks for.
    auto document = Html("<!DOCTYPE html><body id=b><ul id=u><li id=l1 class=x>a</li><!-- c --><li id=l2></li>"
                         "<li id=l3 class=x> </li><li id=l4 class=x></li><li id=l5></li></ul><p id=p></p></body>");
    // Positions count from 1, so 0n+0 selects nothing and -n+3 selects the first three. With "of
    // .x" only matching siblings are numbered: l1, l3 and l4 get 1, 2 and 3, so odd takes l1 and
    // l4 and passes over l3. The *-of-type forms number siblings of the same name, which makes p
    // first and only of its type although ul stands before it.
    ExpectMatches(document.Get(), {
        {"body li", "l1", true}, {"html > li", "l1", false}, {"ul > li", "l2", true}, {"li + li", "l2", true},
        {"li + li", "l1", false}, {"#l1 ~ #l4", "l4", true}, {"#l4 ~ #l1", "l1", false}, {"ul + p", "p", true},
        {"html body ul li", "l5", true}, {"html b li", "l5", false},
        {":first-child", "l1", true}, {":last-child", "l5", true}, {":only-child", "u", false},
        {":first-of-type", "p", true}, {":last-of-type", "l5", true}, {":only-of-type", "p", true},
        {":root", "u", false}, {"html:root", "b", false}, {":empty", "l2", true}, {":empty", "l3", false},
        {":empty", "l5", true}, {":empty", "l1", false},
        {":nth-child(2n+1)", "l1", true}, {":nth-child(2n+1)", "l2", false}, {":nth-child(2n+1)", "l3", true},
        {":nth-child(-n+3)", "l3", true}, {":nth-child(-n+3)", "l4", false}, {":nth-child(0n+0)", "l1", false},
        {":nth-last-child(1)", "l5", true}, {":nth-last-child(1)", "l4", false},
        {":nth-child(odd of .x)", "l1", true}, {":nth-child(odd of .x)", "l3", false},
        {":nth-child(odd of .x)", "l4", true}, {":nth-child(odd of .x)", "l5", false},
        {":nth-of-type(2)", "l2", true}, {":nth-last-of-type(2)", "l4", true},
        {":is(p, li)", "l1", true}, {":is()", "l1", false}, {":where(#l1)", "l1", true},
        {":not(.x)", "l2", true}, {":not(.x)", "l1", false},
        {":has(> .x)", "u", true}, {":has(> .x)", "b", false}, {":has(.x)", "b", true},
        {":has(+ .x)", "l2", true}, {":has(+ .x)", "l1", false}, {":has(~ p)", "u", true},
        {":scope", "b", false},
    });
    // The new class gives :has() arguments of two compounds something to find: one is anchored to
    // a child of the body, the other starts at any depth below it.
    document->GetElementById("u")->SetAttribute("class", "y");
    ExpectMatches(document.Get(), {{":has(> .y li.x)", "b", true}, {":has(.y > #l5)", "b", true}});
}

TEST(CssSelectorMatching, HasWithSiblingThenDescendant)
{
    // The .b sits two levels below the .a sibling, so the search has to go through the whole
    // subtree of a later sibling. From t, "~" reaches .a past m, but "+" stops at m and fails.
    auto document = Html("<!DOCTYPE html><div id=t></div><div id=m></div><div class=a><p><i class=b></i></p></div>");
    ExpectMatches(document.Get(), {{":has(~ .a .b)", "t", true}, {":has(~ .a .b)", "m", true}, {":has(+ .a .b)", "t", false}});
}

// A sibling argument is looked for only where its combinators can put it: "+" chains name one
// sibling, and an argument that never descends is never looked for below a sibling.
TEST(CssSelectorMatching, HasSiblingArgumentsReachOnlyTheirSiblings)
{
    auto document = Html("<!DOCTYPE html><div id=r><p id=a></p><p id=b class=x></p><p id=c class=y><i class=x></i>"
                         "<i class=z></i></p><p id=d class=z><b class=y></b></p><p id=e class=x></p></div>");
    // From a, "+ .x + .y" goes through b to c and matches; from b the first step lands on c, which
    // is not .x. The i elements are children of c, so "~ i" finds none among the siblings of a.
    // From c, "~ .y" must not accept the .y inside d, while "~ * .y" descends and does. "+ .x ~
    // .x" from a takes b and then e.
    ExpectMatches(document.Get(), {
        {":has(+ .x + .y)", "a", true}, {":has(+ .x + .y)", "b", false}, {":has(+ * + .x)", "c", true},
        {":has(+ * + .x)", "a", false}, {":has(+ .y .z)", "b", true}, {":has(+ .y .z)", "a", false},
        {":has(+ * + .y .z)", "a", true}, {":has(+ * + .z .y)", "b", true}, {":has(+ * + .z .y)", "a", false},
        {":has(+ .z)", "c", true}, {":has(+ .z)", "b", false}, {":has(~ .z)", "a", true},
        {":has(~ i)", "a", false}, {":has(~ .y)", "c", false}, {":has(~ * .y)", "c", true},
        {":has(~ .y + .z)", "a", true}, {":has(~ .y + .z)", "c", false}, {":has(~ .x ~ .z)", "a", true},
        {":has(+ .x ~ .x)", "a", true}, {":has(+ .x ~ .x)", "c", false},
    });
}

TEST(CssSelectorMatching, ScopeFollowsTheContext)
{
    auto document = Html("<!DOCTYPE html><div id=d><p id=p></p></div>");
    // With no scope root set, neither :scope nor a selector that starts from it matches at this
    // div.
    ExpectMatches(document.Get(), {{":scope", "d", false}, {":scope > p", "p", false}});
    MatchContext& context = browser::css::CurrentMatchContext();
    // The guard is made before the context changes. Matches is given no context of its own, so
    // setting scopeRoot on this shared object is what makes the same selectors succeed below.
    browser::css::MatchContextGuard guard(context);
    context.scopeRoot = document->GetElementById("d");
    ExpectMatches(document.Get(), {{":scope", "d", true}, {":scope > p", "p", true}});
}

TEST(CssSelectorMatching, ShadowHostContext)
{
    auto document = Html("<!DOCTYPE html><div id=outer><div id=host class=a></div></div>");
    browser::dom::Element* host = document->GetElementById("host");
    browser::dom::ShadowRoot* root = browser::dom::AttachShadowRoot(host, 0);
    ASSERT_NE(root, nullptr);
    auto child = core::MakePtr<browser::dom::Element>("span", browser::dom::HTMLNamespace);
    // AppendChild takes over ownership and returns the node, so this raw pointer stays usable for
    // as long as the shadow root holds the span.
    browser::dom::Element* span = static_cast<browser::dom::Element*>(root->AppendChild(std::move(child)));

    MatchContext& context = browser::css::CurrentMatchContext();
    browser::css::MatchContextGuard guard(context);
    // From here selectors are matched as if they came from a style sheet inside the shadow tree of
    // this host.
    context.shadowHost = host;
    EXPECT_TRUE(Matches(":host > span", span));
    EXPECT_TRUE(Matches(":host span", span));
    EXPECT_FALSE(Matches("#outer span", span));  // nothing above the host is reached
    EXPECT_FALSE(Matches("div span", span));
    EXPECT_TRUE(Matches(":host", host));
    EXPECT_TRUE(Matches(":host(.a)", host));
    EXPECT_FALSE(Matches(":host(.b)", host));
    // Seen from inside its shadow tree the host has no type, class or id to match by. Its class
    // can be tested through the argument of :host() but not beside it, which is why ":host(.a)"
    // succeeds and ":host.a" fails.
    EXPECT_FALSE(Matches(".a", host));
    EXPECT_FALSE(Matches("div", host));
    EXPECT_FALSE(Matches(":host.a", host));
    EXPECT_TRUE(Matches(":host-context(#outer)", host));
    // Unlike a class, :hover may stand beside :host. The selector is tried before and after the
    // host is hovered, so the first failure comes from the state and not from the form of the
    // selector.
    EXPECT_FALSE(Matches(":host:hover", host));
    document->SetHoveredElement(host);
    EXPECT_TRUE(Matches(":host:hover", host));
    // The span exists only in the shadow tree, so :has() on the host must search there and not
    // among its light children.
    EXPECT_TRUE(Matches(":host(.a):has(span)", host));
    // Without the shadow host the same element is an ordinary one again: :host stops matching, and
    // its class and its parent can be used.
    context.shadowHost = nullptr;
    EXPECT_FALSE(Matches(":host", host));
    EXPECT_TRUE(Matches("#outer > .a", host));
}

TEST(CssSelectorMatching, DependencyMarks)
{
    auto document = Html("<!DOCTYPE html><div id=d><a id=a><b id=b></b></a><b id=b2></b></div>");
    browser::dom::Element* d = document->GetElementById("d");
    browser::dom::Element* a = document->GetElementById("a");
    MatchContext& context = browser::css::CurrentMatchContext();
    browser::css::MatchContextGuard guard(context);
    // With marking on, a match leaves flags on the elements whose later changes could alter the
    // answer. The checks below read those flags.
    context.mark = true;
    EXPECT_TRUE(Matches("a + b", document->GetElementById("b2")));
    EXPECT_EQ(d->selectorFlags, 0x0010);
    // Flags accumulate from one match to the next, so they are cleared before each comparison with
    // an exact value.
    d->selectorFlags = 0;
    EXPECT_TRUE(Matches("a:first-child", a));
    EXPECT_EQ(d->selectorFlags, 0x0001);
    d->selectorFlags = 0;
    EXPECT_TRUE(Matches("a:first-child b", document->GetElementById("b")));
    // The bit 0x0001 comes from :first-child as before. 0x0400 is added because this time the test
    // was made on an ancestor of the subject b and not on the subject itself.
    EXPECT_EQ(d->selectorFlags, 0x0401);
    EXPECT_TRUE(context.mark);
    // The type x already fails, so :empty is never evaluated and leaves no mark. Evaluated on its
    // own it leaves one although the answer is false, because a later change to the children could
    // turn it true.
    EXPECT_FALSE(Matches("x:empty", a));
    EXPECT_EQ(a->selectorFlags & 0x0040, 0);
    EXPECT_FALSE(Matches(":empty", a));
    EXPECT_EQ(a->selectorFlags & 0x0040, 0x0040);
    EXPECT_TRUE(Matches(":has(+ b)", a));
    // The element that :has() was asked about is marked, and so is its parent, because the sibling
    // argument depends on the parent's child list. Other bits may be left from earlier matches, so
    // a mask picks out the one in question.
    EXPECT_EQ(a->selectorFlags & 0x0080, 0x0080);
    EXPECT_EQ(d->selectorFlags & 0x0100, 0x0100);
}

TEST(CssSelectorMatching, FailingDescendantChainsStayLinear)
{
    // 100 nested "div" under the body; "x div div div div div div div div div div b" cannot match, and without stopping
    // the walk once a compound cannot match further up this would take about 100^10 steps.
    std::string text = "<!DOCTYPE html>";
    for (int i = 0; i < 100; ++i)
        text += "<div>";
    text += "<b id=b></b>";
    auto document = Html(text.c_str());
    browser::dom::Element* b = document->GetElementById("b");
    // There is no time limit to check: if the walk went back over every combination, the test
    // would simply not finish.
    EXPECT_FALSE(Matches("x div div div div div div div div div div b", b));
    // The same chain with a first compound that does match shows that stopping early does not lose
    // a real match. The next line repeats it inside :is().
    EXPECT_TRUE(Matches("body div div div div div div div div div div b", b));
    EXPECT_TRUE(Matches(":is(body div div div div div div div div div div) b", b));
    EXPECT_FALSE(Matches("x > div div div div div div div div div div b", b));
    // Each div is an only child, so "div ~ div" fails wherever it is tried. That failure must not
    // set off a retry of every choice made further down.
    EXPECT_FALSE(Matches("div > div ~ div div div div div div div div div div b", b));
}

TEST(CssElementState, LinksLanguageAndHeadings)
{
    // Of the list "de, en" the cases expect de to apply to elements without a language of their
    // own, and en not to. The http-equiv value has a leading space and unusual capitals and is
    // still recognised.
    auto document = Html("<!DOCTYPE html><meta http-equiv=' Content-Language' content='de, en'>"
                         "<a id=a></a><map><area id=area href=''></map><h2 id=h2></h2><h7 id=h7></h7>"
                         "<div lang=en-GB><p id=en></p><p id=fr xml:lang=fr></p></div><div lang=''><p id=empty></p></div>"
                         "<p id=meta></p><p id=tags lang=de-Latn-DE></p><p id=x lang=de-x-DE></p>");
    // An a without href is not a link, while an empty href on area is enough. An empty lang stops
    // the lookup, so that paragraph has no language and does not fall back to de. h7 is not a
    // heading element.
    ExpectMatches(document.Get(), {
        {":link", "a", false}, {":any-link", "a", false}, {":link", "area", true}, {":any-link", "area", true},
        {":visited", "area", false},
        {":lang(en)", "en", true}, {":lang(en)", "fr", false}, {":lang(fr)", "fr", true},
        {":lang(en)", "empty", false}, {":lang('')", "empty", true},
        {":lang(de)", "meta", true}, {":lang(en)", "meta", false},
        {":lang(de-DE)", "tags", true}, {":lang(de-DE)", "x", false}, {":lang(\\*-DE)", "tags", true},
        {":heading", "h2", true}, {":heading(2)", "h2", true}, {":heading(3)", "h2", false}, {":heading", "h7", false},
    });
    MatchContext& context = browser::css::CurrentMatchContext();
    browser::css::MatchContextGuard guard(context);
    // The context names the one element to be treated as visited. That turns :visited on and :link
    // off for it, although the element itself has not changed.
    context.visitedSubject = document->GetElementById("area");
    ExpectMatches(document.Get(), {{":visited", "area", true}, {":link", "area", false}});
}

TEST(CssElementState, LanguageRanges)
{
    // A range may skip subtags, so "de-DE" matches "de-Latn-DE", but it cannot skip past a
    // single-letter one, so "de-x-DE" fails. A range longer than the language fails as well, and
    // an empty range matches only an empty language.
    struct RangeCase
    {
        const char* language;
        const char* range;
        bool expected;
    } cases[] = {
        {"en", "en", true}, {"en-US", "en", true}, {"EN-us", "en", true}, {"en", "en-US", false},
        {"fr-US", "*-US", true}, {"de-Latn-DE", "de-DE", true}, {"de-x-DE", "de-DE", false},
        {"", "", true}, {"en", "", false}, {"", "en", false},
    };
    for (const RangeCase& c : cases)
        EXPECT_EQ(browser::css::MatchesLanguageRange(c.language, c.range), c.expected) << c.language << " / " << c.range;
}

TEST(CssElementState, Directionality)
{
    auto document = Html("<!DOCTYPE html><div dir=RTL><p id=inner></p></div>"
                         "<p id=hebrew dir=auto>\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D</p>"
                         "<p id=digits dir=auto>123 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85</p>"
                         "<p id=skip dir=auto><span dir=ltr>abc</span>\xD7\xA9</p>"
                         "<div dir=rtl><p id=foo dir=foo></p></div><p id=plain>abc</p>");
    // With dir=auto the first strongly directional character decides, so leading digits are passed
    // over. A child with its own dir is left out of that search, so the ltr span in "skip" has no
    // say. An unknown value such as "foo" counts as absent and inherits rtl. :dir(up) matches
    // nothing, not even the default direction.
    ExpectMatches(document.Get(), {
        {":dir(rtl)", "inner", true}, {":dir(ltr)", "inner", false}, {":dir(rtl)", "hebrew", true},
        {":dir(rtl)", "digits", true}, {":dir(rtl)", "skip", true}, {":dir(rtl)", "foo", true},
        {":dir(ltr)", "plain", true}, {":dir(up)", "plain", false},
    });
    // The dir=auto element carries this mark although the test never sets the context's mark
    // field.
    EXPECT_EQ(document->GetElementById("hebrew")->selectorFlags & 0x0200, 0x0200);
}

TEST(CssElementState, FormControls)
{
    auto document = Html("<!DOCTYPE html><form id=f>"
                         "<input id=email type='Email '><input id=colour type=color><textarea id=ro readonly></textarea>"
                         "<select id=sel required><option id=o1 selected>a</option><option id=o2>b</option></select>"
                         "<div id=req required></div><input id=cb type=checkbox><input id=cb2 type=checkbox checked>"
                         "<input id=radio type=radio><progress id=prog></progress><input id=ph placeholder=''>"
                         "<input id=filled placeholder=x value=v><input id=dis disabled><input id=num type=number min=1 max=5 value=9>"
                         "<input id=num2 type=number min=1 value=3><input id=need required></form>"
                         "<div contenteditable><div id=editable></div></div><div contenteditable=false><div id=noedit></div></div>"
                         "<div contenteditable=inherit><div id=inherit></div></div><details id=det open></details>");
    // Paired pseudo-classes are not simple opposites. The div with a required attribute is neither
    // :required nor :optional, and neither enabled nor valid, as it is not a form control. The
    // email input has no range, so it is neither in nor out of it. For num, 9 exceeds the maximum
    // of 5; num2 has only a minimum, which 3 satisfies. The form is invalid because of the empty
    // required control inside it.
    ExpectMatches(document.Get(), {
        {":read-write", "email", true}, {":read-write", "colour", false}, {":read-only", "ro", true},
        {":read-write", "editable", true}, {":read-only", "noedit", true}, {":read-only", "inherit", true},
        {":required", "sel", true}, {":required", "req", false}, {":optional", "req", false}, {":optional", "email", true},
        {":default", "o1", true}, {":checked", "o1", true}, {":checked", "o2", false},
        {":default", "cb2", true}, {":checked", "cb2", true}, {":checked", "cb", false},
        {":indeterminate", "prog", true}, {":indeterminate", "radio", false},
        {":placeholder-shown", "ph", true}, {":placeholder-shown", "filled", false}, {":placeholder-shown", "colour", false},
        {":disabled", "dis", true}, {":enabled", "dis", false}, {":enabled", "email", true}, {":enabled", "req", false},
        {":out-of-range", "num", true}, {":in-range", "num", false}, {":in-range", "num2", true},
        {":in-range", "email", false}, {":out-of-range", "email", false},
        {":invalid", "need", true}, {":valid", "need", false}, {":invalid", "f", true}, {":valid", "email", true},
        {":user-invalid", "need", false}, {":valid", "req", false}, {":open", "det", true},
    });
    // Read after the table above, in which the validity selectors have been matched.
    EXPECT_EQ(document->validityStyles, 1);

    // A checkbox checked by the user without the attribute is checked but not the default.
    browser::dom::Element* cb = document->GetElementById("cb");
    // This changes the checkbox's state but not its checked attribute. :checked follows the state
    // and :default the attribute, so the two now differ.
    browser::forms::SetChecked(cb, true, true);
    ExpectMatches(document.Get(), {{":checked", "cb", true}, {":default", "cb", false}});
    cb->EnsureRareData().indeterminate = 1;
    // The control was already invalid, but :user-invalid stayed false until this flag was set. The
    // flag allows the user variants to match, and the validity itself picks which: :user-invalid
    // and not :user-valid.
    document->GetElementById("need")->EnsureRareData().userValidity = 1;
    ExpectMatches(document.Get(), {{":indeterminate", "cb", true}, {":user-invalid", "need", true}, {":user-valid", "need", false}});
}

TEST(CssElementState, FocusHoverAndActive)
{
    auto document = Html("<!DOCTYPE html><div id=outer><div id=host><b id=light></b></div><p id=other></p></div>");
    browser::dom::Element* host = document->GetElementById("host");
    browser::dom::ShadowRoot* root = browser::dom::AttachShadowRoot(host, 0);
    ASSERT_NE(root, nullptr);
    auto inner = core::MakePtr<browser::dom::Element>("i", browser::dom::HTMLNamespace);
    browser::dom::Element* shadowChild = static_cast<browser::dom::Element*>(root->AppendChild(std::move(inner)));

    document->SetFocusedElement(shadowChild);
    EXPECT_TRUE(Matches(":focus", shadowChild));
    // Focus inside a shadow tree also shows on its host, but an ordinary ancestor such as outer
    // gets no :focus from it.
    EXPECT_TRUE(Matches(":focus", host));
    EXPECT_FALSE(Matches(":focus", document->GetElementById("outer")));

    // The light child is assigned to no slot: the flat-tree walk stops at once.
    browser::dom::Element* light = document->GetElementById("light");
    document->SetFocusedElement(light);
    EXPECT_TRUE(Matches(":focus-within", light));
    // In the node tree light is a child of the host, yet the host does not match: :focus-within
    // follows the flat tree, which light is not part of until a slot takes it.
    EXPECT_FALSE(Matches(":focus-within", host));

    auto slotElement = core::MakePtr<browser::dom::Element>("slot", browser::dom::HTMLNamespace);
    browser::dom::Element* slot = static_cast<browser::dom::Element*>(root->AppendChild(std::move(slotElement)));
    // The slot has just been added, so assignment runs before the next match. It has no name and
    // takes the unnamed light child, making the path light, slot, host, outer. All four now match
    // :focus-within, while other, a sibling of the host, does not.
    browser::dom::AssignSlottables(slot);
    EXPECT_TRUE(Matches(":focus-within", light));
    EXPECT_TRUE(Matches(":focus-within", slot));
    EXPECT_TRUE(Matches(":focus-within", host));
    EXPECT_TRUE(Matches(":focus-within", document->GetElementById("outer")));
    EXPECT_FALSE(Matches(":focus-within", document->GetElementById("other")));
    EXPECT_TRUE(Matches(":has-slotted", slot));

    browser::dom::Element* other = document->GetElementById("other");
    EXPECT_FALSE(Matches(":hover", other));
    // Asking about :hover registers the element even though the answer was no, so a later hover
    // can find what depends on it. The check therefore has to follow the match above.
    EXPECT_TRUE(document->InStyleDependencySet(other));
    document->SetHoveredElement(other);
    EXPECT_TRUE(Matches(":hover", other));
    // Hover also applies to the ancestors of the hovered element. It does not imply :active, which
    // stays false until the active element is set.
    EXPECT_TRUE(Matches(":hover", document->GetElementById("outer")));
    EXPECT_FALSE(Matches(":active", other));
    document->SetActiveElement(other);
    EXPECT_TRUE(Matches(":active", other));
}

// :target is the document's target element alone, while the element is in that document: not a
// copy of it, not the element taken out of the tree (until it is back), not in another document.
// The document forgets an element that is destroyed, and an element the document that is.
TEST(CssElementState, TargetIsTheDocumentsTargetElementWhileItIsThere)
{
    auto document = Html("<!DOCTYPE html><div id=d><p id=t>t</p><p id=u>u</p></div>");
    browser::dom::Element* t = ById(document.Get(), "t");
    EXPECT_FALSE(Matches(":target", t));
    document->SetTargetElement(t);
    ExpectMatches(document.Get(), {{":target", "t", true},
                                   {":target", "u", false},
                                   {":target + p", "u", true},
                                   {"div:has(:target)", "d", true},
                                   {"p:not(:target)", "t", false},
                                   {":is(:target)", "t", true}});
    // The deep copy carries the same id, so a comparison by id would accept it; the target is one
    // particular element.
    core::Ptr<browser::dom::Node> copy = t->Clone(true);
    EXPECT_FALSE(Matches(":target", static_cast<browser::dom::Element*>(copy.Get())));

    // Out of the tree and back: the target all along.
    core::Ptr<browser::dom::Node> taken = t->parent->RemoveChild(t);
    EXPECT_EQ(document->targetElement, t);
    EXPECT_FALSE(Matches(":target", t));
    ById(document.Get(), "u")->AppendChild(std::move(taken));
    EXPECT_TRUE(Matches(":target", t));

    // Into another document: the target of at most one, and matching only where it is.
    auto other = Html("<!DOCTYPE html><div id=o></div>");
    ById(other.Get(), "o")->AppendChild(t->parent->RemoveChild(t));
    // The first document still names t as its target but no longer contains it, and the new one
    // contains t but has not named it. Either condition alone is not enough.
    EXPECT_FALSE(Matches(":target", t));
    other->SetTargetElement(t);
    // Making t the target of the second document has cleared it from the first.
    EXPECT_EQ(document->targetElement, nullptr);
    EXPECT_TRUE(Matches(":target", t));

    // Destroyed while the target: the document lets go of it.
    browser::dom::Element* u = ById(document.Get(), "u");
    document->SetTargetElement(u);
    EXPECT_TRUE(Matches(":target", u));
    // The returned owner is discarded, so u is destroyed at the end of this statement and its
    // pointer must not be used again. Only the document's field is checked afterwards.
    u->parent->RemoveChild(u);
    EXPECT_EQ(document->targetElement, nullptr);

    // A document destroyed before its target: the element, destroyed later, reaches no document.
    core::Ptr<browser::dom::Node> kept = t->parent->RemoveChild(t);
    EXPECT_EQ(other->targetElement, t);
    // The order matters here: the document goes while t is still its target and is held outside
    // the tree. Destroying t afterwards must not reach back to that document, and there is nothing
    // to compare, so completing both steps is the result.
    other.Reset();
    kept.Reset();
}
}
