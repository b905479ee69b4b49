// Document restyle: the styled tree of a full restyle, incremental restyles driven by restyle
// marks, record reuse, visited colours, the keep-flags switch, very deep documents, recovery
// after an interrupted run, and incremental restyles checked against full ones after seeded
// random mutations.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"
#include "StyledTreeComparison.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace document_restyle_tests
{
using browser::dom::Document;
using browser::dom::Element;
using browser::dom::Node;
using browser::style::ComputedStyle;
using browser::style::Rgba;
using browser::style::StyledNode;
using browser::style::StyleResolver;

namespace
{
    core::Ptr<Document> ParseHtml(const char* text)
    {
        return browser::HtmlTreeBuilder::ParseDocument(text, false);
    }

    const StyledNode* FindRecord(const StyledNode* root, const Node* node) { return style_test::RecordOf(root, node); }

    // What a style-changing mutation asks of the restyle: the element and its subtree, and the
    // path above it.
    void MarkForRestyle(Element* element)
    {
        element->restyleFlags |= browser::style::kRestyleSubtree;
        for (Node* node = element->parent; node != nullptr; node = node->parent)
            node->restyleFlags |= browser::style::kRestyleDescendant;
    }

    class FixedVisitedLinks final : public browser::style::VisitedLinkSource
    {
    public:
        bool IsVisited(const Element* element) override { return element->GetAttribute("href").Equals("seen"); }
    };

    class ThrowingMetrics final : public browser::style::FontMetricsSource
    {
    public:
        float Measure(uint8_t, const ComputedStyle&, const browser::style::LengthContext&) override
        {
            if (armed)
            {
                armed = false;
                throw core::InvalidArgument("measuring failed");
            }
            return -1;
        }
        bool armed = false;
    };
}

TEST(DocumentRestyleTests, FullRestyleBuildsTheStyledTree)
{
    core::Ptr<Document> document =
        ParseHtml("<!DOCTYPE html><body><div id=a>text<span id=s>in</span></div><div id=hidden hidden><p>x</p></div>"
                  "<!-- comment --></body>");
    StyleResolver resolver;
    core::Ptr<StyledNode> root = resolver.RestyleDocument(document.Get());
    ASSERT_EQ(root->node, document.Get());
    EXPECT_EQ(root->style->display, 1);
    const StyledNode* a = FindRecord(root.Get(), document->GetElementById("a"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->children.Count(), 2u);
    EXPECT_EQ(a->children[0]->node->nodeType, browser::dom::TextNodeType);
    EXPECT_EQ(a->children[1]->style->display, 2);
    const StyledNode* hidden = FindRecord(root.Get(), document->GetElementById("hidden"));
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->style->display, 0);
    EXPECT_TRUE(hidden->children.IsEmpty());
    const StyledNode* body = FindRecord(root.Get(), document->Body());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->children.Count(), 2u);  // no record for the comment
    // html, head, body, the two divs and the span: nothing below a display: none element is styled.
    EXPECT_EQ(resolver.RestyledCount(), 6u);
}

TEST(DocumentRestyleTests, IncrementalRestyleFollowsMarksAndChangedStyles)
{
    core::Ptr<Document> document =
        ParseHtml("<!DOCTYPE html><body><div id=a><p id=p1><span id=s1>x</span></p></div><div id=b><p id=p2>y</p>"
                  "</div></body>");
    browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(".red { color: red; } .wide { width: 10px; }");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    core::Ptr<StyledNode> root = resolver.RestyleDocument(document.Get());
    const StyledNode* bBefore = FindRecord(root.Get(), document->GetElementById("b"));

    // A colour change restyles the element and, since colour inherits, its descendants.
    Element* a = document->GetElementById("a");
    a->SetAttribute("class", "red");
    a->restyleFlags |= browser::style::kRestyleSelf;
    for (Node* node = a->parent; node != nullptr; node = node->parent)
        node->restyleFlags |= browser::style::kRestyleDescendant;
    root = resolver.UpdateDocument(std::move(root), document.Get());
    EXPECT_EQ(resolver.RestyledCount(), 3u);  // a, p1 and s1
    EXPECT_EQ(FindRecord(root.Get(), document->GetElementById("s1"))->style->color, (Rgba{255, 0, 0, 255}));
    // The untouched sibling keeps its record.
    EXPECT_EQ(FindRecord(root.Get(), document->GetElementById("b")), bBefore);
    EXPECT_EQ(root->generation, resolver.Generation());

    // A change that does not inherit stops at the element's children.
    Element* b = document->GetElementById("b");
    b->SetAttribute("class", "wide");
    b->restyleFlags |= browser::style::kRestyleSelf;
    for (Node* node = b->parent; node != nullptr; node = node->parent)
        node->restyleFlags |= browser::style::kRestyleDescendant;
    root = resolver.UpdateDocument(std::move(root), document.Get());
    EXPECT_EQ(resolver.RestyledCount(), 2u);  // b and p2, whose style did not change
    EXPECT_EQ(FindRecord(root.Get(), b)->style->width.value.value, 10);

    // Nothing marked: nothing restyled, and the root keeps its older generation.
    const uint32_t stamped = root->generation;
    root = resolver.UpdateDocument(std::move(root), document.Get());
    EXPECT_EQ(resolver.RestyledCount(), 0u);
    EXPECT_EQ(root->generation, stamped);
}

TEST(DocumentRestyleTests, SwappedChildrenKeepTheirRecordsAndHiddenSubtreesAppear)
{
    core::Ptr<Document> document =
        ParseHtml("<!DOCTYPE html><body><p id=one>1</p><p id=two>2</p><div id=h style='display: none'><i>x</i></div>");
    StyleResolver resolver;
    core::Ptr<StyledNode> root = resolver.RestyleDocument(document.Get());
    Element* one = document->GetElementById("one");
    Element* two = document->GetElementById("two");
    const StyledNode* oneRecord = FindRecord(root.Get(), one);
    const StyledNode* twoRecord = FindRecord(root.Get(), two);
    Element* body = document->Body();
    core::Ptr<Node> taken = body->RemoveChild(two);
    body->InsertBefore(std::move(taken), one);
    body->restyleFlags |= browser::style::kRestyleChildList;
    body->parent->restyleFlags |= browser::style::kRestyleDescendant;
    root = resolver.UpdateDocument(std::move(root), document.Get());
    const StyledNode* bodyRecord = FindRecord(root.Get(), body);
    ASSERT_GE(bodyRecord->children.Count(), 2u);
    EXPECT_EQ(bodyRecord->children[0].Get(), twoRecord);
    EXPECT_EQ(bodyRecord->children[1].Get(), oneRecord);

    Element* hidden = document->GetElementById("h");
    EXPECT_TRUE(FindRecord(root.Get(), hidden)->children.IsEmpty());
    hidden->SetAttribute("style", "display: block");
    MarkForRestyle(hidden);
    root = resolver.UpdateDocument(std::move(root), document.Get());
    EXPECT_EQ(FindRecord(root.Get(), hidden)->children.Count(), 1u);
}

TEST(DocumentRestyleTests, VisitedLinksTakeTheVisitedColourWithTheUnvisitedAlpha)
{
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><style></style><a id=seen href=seen>v</a>"
                                             "<a id=new href=new>n</a><a id=faint href=seen style='color: rgba(0, 0, 238, 0.5)'>f</a>");
    FixedVisitedLinks links;
    StyleResolver resolver;
    resolver.SetVisitedLinkSource(&links);
    core::Ptr<StyledNode> root = resolver.RestyleDocument(document.Get());
    EXPECT_EQ(FindRecord(root.Get(), document->GetElementById("seen"))->style->color, (Rgba{0x55, 0x1a, 0x8b, 255}));
    EXPECT_EQ(FindRecord(root.Get(), document->GetElementById("new"))->style->color, (Rgba{0, 0, 0xee, 255}));
    // The author colour wins in both states, so the merge keeps it, alpha included.
    EXPECT_EQ(FindRecord(root.Get(), document->GetElementById("faint"))->style->color.a, 128);

    ComputedStyle style;
    style.backgroundColor = Rgba::Transparent();
    style.color = Rgba{1, 2, 3, 100};
    ComputedStyle visited;
    visited.backgroundColor = Rgba{9, 9, 9, 255};
    visited.color = Rgba{7, 8, 9, 255};
    browser::style::MergeVisitedColors(style, visited);
    EXPECT_EQ(style.backgroundColor, Rgba::Transparent());
    EXPECT_EQ(style.color, (Rgba{7, 8, 9, 100}));
}

// What a resolver keeps between runs: every document's own style is one record, and the styles in
// the making (an element's, a visited link's, ::before's, ::marker's, a text's) are let go when a
// run ends, full or incremental, and made afresh by the next with the same results.
TEST(DocumentRestyleTests, DocumentsShareTheirOwnStyleAndRunsKeepNoStylesInTheMaking)
{
    const char* const html = "<!DOCTYPE html><style>p::before { content: 'b'; }</style><p id=p>text</p>"
                             "<ul><li>item</li></ul><a id=seen href=seen>v</a>";
    core::Ptr<Document> first = ParseHtml(html);
    core::Ptr<Document> second = ParseHtml("<!DOCTYPE html><body>");
    FixedVisitedLinks links;
    StyleResolver resolver;
    resolver.SetVisitedLinkSource(&links);
    EXPECT_FALSE(resolver.HoldsScratchStyles());
    core::Ptr<StyledNode> root = resolver.RestyleDocument(first.Get());
    EXPECT_FALSE(resolver.HoldsScratchStyles());
    StyleResolver other;
    core::Ptr<StyledNode> otherRoot = other.RestyleDocument(second.Get());
    EXPECT_EQ(root->style->display, 1);
    EXPECT_TRUE(root->style.SameRecord(otherRoot->style));
    EXPECT_EQ(FindRecord(root.Get(), first->GetElementById("seen"))->style->color, (Rgba{0x55, 0x1a, 0x8b, 255}));

    // The next runs make their styles in the making again and give what a fresh resolver gives.
    MarkForRestyle(first->Body());
    root = resolver.UpdateDocument(std::move(root), first.Get());
    EXPECT_GT(resolver.RestyledCount(), 0u);
    EXPECT_FALSE(resolver.HoldsScratchStyles());
    StyleResolver fresh;
    fresh.SetVisitedLinkSource(&links);
    core::Ptr<StyledNode> reference = fresh.RestyleDocument(first.Get());
    EXPECT_EQ(style_test::CompareTrees(root.Get(), reference.Get()), "");
    root = resolver.RestyleDocument(first.Get());
    EXPECT_EQ(style_test::CompareTrees(root.Get(), reference.Get()), "");
    EXPECT_FALSE(resolver.HoldsScratchStyles());
}

TEST(DocumentRestyleTests, KeepFlagsLeavesEveryMarkInPlace)
{
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><p id=p style='width: 10vw'>x</p>");
    Element* p = document->GetElementById("p");
    MarkForRestyle(p);
    p->selectorFlags = 0x0004;
    StyleResolver resolver;
    resolver.SetKeepFlags(true);
    core::Ptr<StyledNode> root = resolver.RestyleDocument(document.Get());
    EXPECT_EQ(p->restyleFlags, browser::style::kRestyleSubtree);
    EXPECT_EQ(p->selectorFlags, 0x0004);
    EXPECT_EQ(document->Body()->restyleFlags, browser::style::kRestyleDescendant);

    StyleResolver clearing;
    root = clearing.RestyleDocument(document.Get());
    EXPECT_EQ(p->restyleFlags, 0);
    EXPECT_EQ(p->selectorFlags & browser::style::kRestyleSubtree, 0);
}

TEST(DocumentRestyleTests, AHundredThousandDeepDocumentRestylesWithoutRecursion)
{
    Document document;
    Node* parent = document.AppendChild(core::Ptr<Node>(new Element("html", browser::dom::HTMLNamespace)));
    Node* body = browser::dom::AppendFreshChild(parent, core::Ptr<Node>(new Element("body", browser::dom::HTMLNamespace)),
                                                &document);
    parent = body;
    for (int i = 0; i < 100000; ++i)
        parent = browser::dom::AppendFreshChild(parent, core::Ptr<Node>(new Element("b", browser::dom::HTMLNamespace)),
                                                &document);
    browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse("b > b { color: red; }");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    core::Ptr<StyledNode> root = resolver.RestyleDocument(&document);
    EXPECT_EQ(resolver.RestyledCount(), 100002u);
    const StyledNode* deepest = root.Get();
    while (!deepest->children.IsEmpty())
        deepest = deepest->children[0].Get();
    EXPECT_EQ(deepest->style->color, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(deepest->style->fontWeight, 900);
    // An incremental pass reaching the bottom, then freeing the tree, also stays off the stack.
    static_cast<Element*>(parent)->restyleFlags = browser::style::kRestyleSelf;
    for (Node* node = parent->parent; node != nullptr; node = node->parent)
        node->restyleFlags |= browser::style::kRestyleDescendant;
    root = resolver.UpdateDocument(std::move(root), &document);
    EXPECT_EQ(resolver.RestyledCount(), 1u);
    root.Reset();
}

TEST(DocumentRestyleTests, ARunLeftByAnExceptionMakesTheNextOneFull)
{
    core::Ptr<Document> document =
        ParseHtml("<!DOCTYPE html><body><p id=a style='margin-left: 1ex'>a</p><p id=b>b</p></body>");
    ThrowingMetrics metrics;
    StyleResolver resolver;
    resolver.SetFontMetricsSource(&metrics);
    core::Ptr<StyledNode> root = resolver.RestyleDocument(document.Get());
    Element* b = document->GetElementById("b");
    b->SetAttribute("style", "color: red");
    MarkForRestyle(b);
    Element* a = document->GetElementById("a");
    a->SetAttribute("style", "margin-left: 2ex");
    MarkForRestyle(a);
    metrics.armed = true;
    EXPECT_THROW(root = resolver.UpdateDocument(std::move(root), document.Get()), core::InvalidArgument);
    EXPECT_TRUE(resolver.LastRunInterrupted());
    // The marks of the interrupted run are gone; the next pass restyles everything.
    core::Ptr<StyledNode> fresh = resolver.UpdateDocument(std::move(root), document.Get());
    EXPECT_FALSE(resolver.LastRunInterrupted());
    EXPECT_EQ(FindRecord(fresh.Get(), b)->style->color, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(FindRecord(fresh.Get(), a)->style->marginLeft.value.value, 16);
}

TEST(DocumentRestyleTests, IncrementalEqualsFullAfterSeededRandomMutations)
{
    core::Ptr<Document> document = ParseHtml(
        "<!DOCTYPE html><body><div id=d0 class=a><p id=d1>one<span id=d2>two</span></p><ul id=d3><li id=d4>x</li>"
        "<li id=d5 class=b>y</li></ul></div><section id=d6><div id=d7><em id=d8>z</em></div></section>"
        "<div id=d9 class=c></div></body>");
    browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(
        ".a { color: blue; font-size: 20px; } .b { margin-left: 1em; } .c p { display: none; } "
        ".a > p { padding-top: 3px; } [data-x] { width: 5em; } li + li.b { color: green; } "
        "section .a { line-height: 2; } .d { --v: 4px; } em { margin-top: var(--v, 1px); }");
    StyleResolver incremental;
    incremental.AddSheet(nullptr, &sheet, "", nullptr);
    core::Ptr<StyledNode> root = incremental.RestyleDocument(document.Get());
    // A fixed seed, so that a failure repeats.
    style_test::SeededSequence random(0x20261217u);
    const char* const classes[] = {"a", "b", "c", "d", "", "a b", "c d"};
    std::string mutations;
    for (int round = 0; round < 60; ++round)
    {
        core::String id;
        core::Format(id, "d{0}", static_cast<uint32_t>(random.Next() % 10));
        Element* element = document->GetElementById(id.View());
        if (element == nullptr)
            continue;
        switch (random.Next() % 4)
        {
        case 0:
            element->SetAttribute("class", classes[random.Next() % 7]);
            break;
        case 1:
            element->SetAttribute("data-x", "1");
            break;
        case 2:
            element->RemoveAttribute("data-x");
            break;
        default:
        {
            // Move the element under another one.
            Element* newParent = style_test::RandomNewParent(*document, element, random, 10);
            if (newParent == nullptr)
                break;
            Node* oldParent = element->parent;
            core::Ptr<Node> moved = oldParent->RemoveChild(element);
            newParent->AppendChild(std::move(moved));
            // The old siblings may match sibling selectors differently now.
            if (browser::dom::IsElement(oldParent))
                MarkForRestyle(static_cast<Element*>(oldParent));
            element->restyleFlags |= browser::style::kRestyleInserted;
            break;
        }
        }
        // Sibling and descendant selectors depend on the whole body: mark the element's parent subtree.
        if (element->parent != nullptr && browser::dom::IsElement(element->parent))
            MarkForRestyle(static_cast<Element*>(element->parent));
        MarkForRestyle(element);
        root = incremental.UpdateDocument(std::move(root), document.Get());
        mutations += id.Data();
        mutations += " ";

        StyleResolver full;
        full.AddSheet(nullptr, &sheet, "", nullptr);
        full.SetKeepFlags(true);
        core::Ptr<StyledNode> reference = full.RestyleDocument(document.Get());
        ASSERT_EQ(style_test::CompareTrees(root.Get(), reference.Get()), "") << "round " << round << " after " << mutations;
    }
}

TEST(DocumentRestyleTests, ContainersAndTheQuirksBodyRestyleTheirWholeSubtree)
{
    struct Case
    {
        const char* html;
        const char* changedId;
        const char* newStyle;
        uint64_t restyled;
    };
    const Case cases[] = {
        // A size container's change reaches every descendant, changed or not.
        {"<!DOCTYPE html><body><div id=c style='container-type: size'><p><i>x</i></p></div></body>", "c",
         "container-type: size; width: 5px", 3},
        // An ordinary element's non-inherited change stops at its children.
        {"<!DOCTYPE html><body><div id=c><p><i>x</i></p></div></body>", "c", "width: 5px", 2},
        // In quirks mode the body's change restyles everything below it.
        {"<body id=c><div><p><i>x</i></p></div></body>", "c", "width: 5px", 4},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Document> document = ParseHtml(c.html);
        StyleResolver resolver;
        core::Ptr<StyledNode> root = resolver.RestyleDocument(document.Get());
        Element* changed = document->GetElementById(c.changedId);
        changed->SetAttribute("style", c.newStyle);
        changed->restyleFlags |= browser::style::kRestyleSelf;
        for (Node* node = changed->parent; node != nullptr; node = node->parent)
            node->restyleFlags |= browser::style::kRestyleDescendant;
        root = resolver.UpdateDocument(std::move(root), document.Get());
        EXPECT_EQ(resolver.RestyledCount(), c.restyled) << c.html;
    }
}

// A :has() anchor that the selectors of many elements reach is answered once a pass: the rule
// "#main:has(> .note) a" made each link walk the whole of #main again (a page of 20,000 links
// took minutes). The elements its argument is tried on grow with the page, not with its square;
// the answers still follow a change of the argument's subject.
TEST(DocumentRestyleTests, AHasAnchorReachedByManyElementsIsAnsweredOncePerPass)
{
    const auto build = [](int sections) {
        std::string html = "<!DOCTYPE html><body><div id=main>";
        for (int i = 0; i < sections; ++i)
            html += std::string("<section><h2>t</h2><p") + (i + 1 == sections ? " id=last" : "") +
                    "><a href=#x>one</a> and <a href=#y>two</a></p><div><a" + (i + 1 == sections ? " id=link" : "") +
                    ">three</a></div></section>";
        // The argument's subject comes last: every walk for it goes through the whole of #main.
        return html + "<p id=note class=note>n</p></div><a id=outside>out</a></body>";
    };
    browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(
        "#main:has(> .note) a { color: rgb(0, 128, 0) } #main:has(.note) p { width: 10px }");
    uint64_t tries[2] = {0, 0};
    const int sizes[2] = {500, 2000};
    for (int i = 0; i < 2; ++i)
    {
        core::Ptr<Document> document = ParseHtml(build(sizes[i]).c_str());
        StyleResolver resolver;
        resolver.AddSheet(nullptr, &sheet, "", nullptr);
        const uint64_t before = browser::css::HasArgumentTries();
        core::Ptr<StyledNode> root = resolver.RestyleDocument(document.Get());
        tries[i] = browser::css::HasArgumentTries() - before;
        Element* main = document->GetElementById("main");
        const Element* link = document->GetElementById("link");
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(FindRecord(root.Get(), link)->style->color, (Rgba{0, 128, 0, 255}));
        EXPECT_EQ(FindRecord(root.Get(), document->GetElementById("outside"))->style->color, (Rgba{0, 0, 0, 255}));

        // Without the note neither rule applies.
        Element* note = document->GetElementById("note");
        EXPECT_EQ(FindRecord(root.Get(), document->GetElementById("last"))->style->width.value.value, 10);
        note->SetAttribute("class", "");
        MarkForRestyle(main);
        root = resolver.UpdateDocument(std::move(root), document.Get());
        EXPECT_EQ(FindRecord(root.Get(), link)->style->color, (Rgba{0, 0, 0, 255}));
        EXPECT_NE(FindRecord(root.Get(), document->GetElementById("last"))->style->width.value.value, 10);
    }
    // Four times the page: about four times the tries (the answer once per anchor and pass is one
    // walk of #main); a walk for each link would be sixteen times.
    EXPECT_GT(tries[0], 0u);
    EXPECT_LE(tries[1], tries[0] * 5) << tries[0] << " then " << tries[1];
}
}
