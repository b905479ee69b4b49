// The restyle tracker on real documents and sheets: the marks that attribute, class and id
// changes, insertions, text, state, focus and hover changes leave, and the changes that demand a
// full restyle.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/RestyleTracker.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include "StyledTreeComparison.h"

#include "core/Format.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace restyle_tracker_tests
{
using browser::dom::Document;
using browser::dom::Element;
using browser::dom::Node;
using browser::style::RestyleTracker;
using browser::style::StyleResolver;

namespace
{
    // A parsed document and sheet with the tracker attached as after a style pass.
    class TrackedPage
    {
    public:
        // With styled set, a real style pass runs first, so matching leaves its dependency flags.
        TrackedPage(const char* html, const char* css, bool styled = false)
            : document(browser::HtmlTreeBuilder::ParseDocument(html, false)), sheet(browser::css::StyleSheet::Parse(css))
        {
            if (styled)
            {
                browser::style::StyleResolver resolver;
                resolver.AddSheet(nullptr, &sheet, "", nullptr);
                styledRoot = resolver.RestyleDocument(document.Get());
            }
            core::Array<const browser::css::SheetIndex*> indexes;
            indexes.PushBack(&sheet.index.dependencies);
            tracker.StylePassDone(document.Get(), indexes);
            document->styleTracker = &tracker;
            ClearMarks();
        }
        ~TrackedPage() { document->styleTracker = nullptr; }

        void ClearMarks()
        {
            for (Node* node = document.Get(); node != nullptr; node = node->NextInTree(document.Get()))
                node->restyleFlags = 0;
        }

        Element* Get(const char* id) { return document->GetElementById(id); }
        uint8_t Marks(const char* id) { return Get(id)->restyleFlags; }

        // Ends the pass as the page does after a style pass.
        void PassDone()
        {
            core::Array<const browser::css::SheetIndex*> indexes;
            indexes.PushBack(&sheet.index.dependencies);
            tracker.StylePassDone(document.Get(), indexes);
            ClearMarks();
        }

        core::Ptr<Document> document;
        browser::css::StyleSheet sheet;
        core::Ptr<browser::style::StyledNode> styledRoot;
        RestyleTracker tracker;
    };

    // A document styled by an incremental resolver that the tracker keeps up to date, as after a
    // style pass: Update restyles what the tracker marked since, Full styles the document anew.
    class IncrementallyStyled
    {
    public:
        IncrementallyStyled(Document& document, const browser::css::StyleSheet& sheet) : m_document(document), m_sheet(sheet)
        {
            incremental.AddSheet(nullptr, &sheet, "", nullptr);
            document.styleTracker = &tracker;
            root = incremental.RestyleDocument(&document);
            PassDone();
        }
        ~IncrementallyStyled() { m_document.styleTracker = nullptr; }

        void Update()
        {
            root = incremental.UpdateDocument(std::move(root), &m_document, tracker.MarkedNodes());
            PassDone();
        }

        core::Ptr<browser::style::StyledNode> Full(bool keepFlags) const
        {
            StyleResolver full;
            full.AddSheet(nullptr, &m_sheet, "", nullptr);
            full.SetKeepFlags(keepFlags);
            return full.RestyleDocument(&m_document);
        }

        const browser::style::StyledNode* RecordOf(const char* id) const
        {
            return style_test::RecordOf(root.Get(), m_document.GetElementById(id));
        }

        StyleResolver incremental;
        RestyleTracker tracker;
        core::Ptr<browser::style::StyledNode> root;

    private:
        void PassDone()
        {
            core::Array<const browser::css::SheetIndex*> indexes;
            indexes.PushBack(&m_sheet.index.dependencies);
            tracker.StylePassDone(&m_document, indexes);
        }

        Document& m_document;
        const browser::css::StyleSheet& m_sheet;
    };

    void ToggleAttribute(Element* element, const char* name, const char* value, bool on)
    {
        if (on)
            element->SetAttribute(name, value);
        else
            element->RemoveAttribute(name);
    }

    core::Ptr<Node> NewElement(const char* name)
    {
        return core::Ptr<Node>(new Element(name, browser::dom::HTMLNamespace));
    }
}

TEST(RestyleTrackerTests, ClassIdAndAttributeChangesMarkWhatTheSheetNames)
{
    struct Case
    {
        const char* css;
        const char* attribute;
        const char* value;
        // Marks on #t, its parent #p, its span child #c and the unrelated sibling #o.
        uint8_t target;
        uint8_t parent;
        uint8_t child;
        uint8_t other;
    };
    const Case cases[] = {
        {".a { color: red }", "class", "x a", 0x01, 0x10, 0, 0},
        {".a span { color: red }", "class", "a", 0x11, 0x10, 0x01, 0},
        {".a * { color: red }", "class", "a", 0x02, 0x10, 0, 0},
        {".zzz { color: red }", "class", "a", 0x01, 0x10, 0, 0},  // the element itself always
        {"#n span { color: red }", "id", "n", 0x11, 0x10, 0x01, 0},
        {"[title] { color: red }", "title", "1", 0x01, 0x10, 0, 0},
        {"p { color: red }", "dir", "rtl", 0x02, 0x10, 0, 0},
        {"p { color: red }", "lang", "de", 0x02, 0x10, 0, 0},
        {"p { color: red }", "disabled", "", 0x02, 0x10, 0, 0},
        // Style, data- and aria- names mark through the selectors that name them, and are never
        // taken for the names they end in.
        {"[data-k] span { color: red }", "data-k", "1", 0x11, 0x10, 0x01, 0},
        {"[aria-busy] * { color: red }", "aria-busy", "true", 0x02, 0x10, 0, 0},
        {"[style] span { color: red }", "style", "color: blue", 0x11, 0x10, 0x01, 0},
        {"p { color: red }", "style", "direction: rtl", 0x01, 0x10, 0, 0},
        {"p { color: red }", "data-dir", "rtl", 0x01, 0x10, 0, 0},
        {"p { color: red }", "aria-disabled", "true", 0x01, 0x10, 0, 0},
        {"#n span { color: red }", "data-id", "n", 0x01, 0x10, 0, 0},
        {".a span { color: red }", "data-class", "a", 0x01, 0x10, 0, 0},
    };
    for (const Case& c : cases)
    {
        TrackedPage page("<!DOCTYPE html><div id=p><p id=t class=x><span id=c>s</span></p><p id=o><span>u</span></p></div>",
                         c.css);
        // Held before the change: a new id hides the element from its old one.
        Element* target = page.Get("t");
        target->SetAttribute(c.attribute, c.value);
        const std::string label = std::string(c.css) + " / " + c.attribute;
        EXPECT_EQ(target->restyleFlags, c.target) << label;
        EXPECT_EQ(page.Marks("p"), c.parent) << label;
        EXPECT_EQ(page.Marks("c"), c.child) << label;
        EXPECT_EQ(page.Marks("o"), c.other) << label;
        EXPECT_EQ(page.tracker.fullRestyle, 0) << label;
        EXPECT_EQ(page.tracker.changed, 1) << label;
    }
}

TEST(RestyleTrackerTests, ReorderedClassesLookNothingUp)
{
    TrackedPage page("<!DOCTYPE html><p id=t class='a b'><span id=c>s</span></p>", ".a span, .b span { color: red }");
    page.Get("t")->SetAttribute("class", "b  a");
    EXPECT_EQ(page.Marks("c"), 0);
    EXPECT_EQ(page.Marks("t"), 0x01);
}

TEST(RestyleTrackerTests, HintsReachOtherElements)
{
    TrackedPage page("<!DOCTYPE html><body id=b><a id=a href=x>l</a><table id=t><tr><td id=d>1</td></tr></table>"
                     "<span id=s>x</span></body>",
                     "");
    page.Get("b")->SetAttribute("link", "red");
    EXPECT_EQ(page.Marks("a"), 0x01);
    EXPECT_EQ(page.Marks("d"), 0);
    page.ClearMarks();
    page.Get("t")->SetAttribute("border", "1");
    EXPECT_EQ(page.Marks("d"), 0x01);
    EXPECT_EQ(page.Marks("a"), 0);
    EXPECT_EQ(page.Marks("s"), 0);
}

TEST(RestyleTrackerTests, MetaChangesAskForAFullRestyleAndCommentsOnlyForAPass)
{
    {
        TrackedPage page("<!DOCTYPE html><div id=d></div>", "");
        page.Get("d")->AppendChild(core::Ptr<Node>(new browser::dom::Comment("c")));
        EXPECT_EQ(page.tracker.fullRestyle, 0);
        EXPECT_EQ(page.tracker.changed, 1);
        EXPECT_EQ(page.Marks("d"), 0);
    }
    {
        TrackedPage page("<!DOCTYPE html><div id=d></div>", "");
        core::Ptr<Node> wrapper = NewElement("div");
        wrapper->AppendChild(NewElement("meta"));
        page.Get("d")->AppendChild(std::move(wrapper));
        EXPECT_EQ(page.tracker.fullRestyle, 1);
        // Once full, callbacks leave no marks.
        page.Get("d")->SetAttribute("class", "x");
        EXPECT_EQ(page.Marks("d"), 0);
    }
    {
        TrackedPage page("<!DOCTYPE html><meta id=m name=a>", "");
        page.Get("m")->SetAttribute("content", "x");
        EXPECT_EQ(page.tracker.fullRestyle, 1);
    }
}

TEST(RestyleTrackerTests, InsertionsFollowTheParentsDependencyFlags)
{
    struct Case
    {
        uint16_t parentFlags;
        uint8_t parent;
        uint8_t formerFirst;
        uint8_t last;
    };
    const Case cases[] = {
        {0, 0x18, 0, 0},
        {browser::style::kDependsEmpty, 0x19, 0, 0},
        {browser::style::kDependsFirstChild, 0x18, 0x01, 0},
        {browser::style::kDependsFirstChild | browser::style::kDependsAffectsDescendants, 0x18, 0x02, 0},
        {browser::style::kDependsNthChild, 0x18, 0x01, 0x01},
    };
    for (const Case& c : cases)
    {
        TrackedPage page("<!DOCTYPE html><div id=p><b id=f>1</b><i id=l>2</i></div>", "");
        Element* parent = page.Get("p");
        parent->selectorFlags = c.parentFlags;
        Node* inserted = parent->InsertBefore(NewElement("u"), page.Get("f"));
        EXPECT_EQ(inserted->restyleFlags, 0x04) << c.parentFlags;
        EXPECT_EQ(page.Marks("p"), c.parent) << c.parentFlags;
        EXPECT_EQ(page.Marks("f"), c.formerFirst) << c.parentFlags;
        EXPECT_EQ(page.Marks("l"), c.last) << c.parentFlags;
        EXPECT_EQ(page.document->DocumentElement()->restyleFlags & 0x10, 0x10) << c.parentFlags;
    }
}

TEST(RestyleTrackerTests, QuirksCellEdgesRestyleTheBlocksBesideAChange)
{
    const char* cell = "<table><tr><td id=c><p id=a>x</p><p id=b>y</p></td></tr></table>";
    for (bool quirks : {true, false})
    {
        TrackedPage page((std::string(quirks ? "" : "<!DOCTYPE html>") + cell).c_str(), "");
        const uint8_t expected = quirks ? 0x01 : 0;
        // Text put before the first paragraph ends its place at the cell's top.
        page.Get("c")->InsertBefore(core::Ptr<Node>(new browser::dom::Text("t")), page.Get("a"));
        EXPECT_EQ(page.Marks("a") & 0x01, expected) << quirks;
        EXPECT_EQ(page.Marks("b") & 0x01, 0) << quirks;
        // Taking the first paragraph out puts the second one at the top.
        page.ClearMarks();
        page.Get("c")->RemoveChild(page.Get("a"));
        EXPECT_EQ(page.Marks("b") & 0x01, expected) << quirks;
        // Text inside a block at the cell's edge decides whether the block is blank.
        page.ClearMarks();
        static_cast<browser::dom::Text*>(page.Get("b")->FirstChild())->AppendData("z");
        EXPECT_EQ(page.Marks("b") & 0x01, expected) << quirks;
    }
}

TEST(RestyleTrackerTests, SelectsAndFieldsetsRestyleWithTheirChildren)
{
    TrackedPage page("<!DOCTYPE html><select id=s><option>a</option></select><fieldset id=f></fieldset>", "");
    page.Get("s")->AppendChild(NewElement("option"));
    EXPECT_EQ(page.Marks("s") & 0x02, 0x02);
    page.Get("f")->AppendChild(NewElement("legend"));
    EXPECT_EQ(page.Marks("f") & 0x02, 0x02);
    // A removal marks the parent's child list.
    page.ClearMarks();
    page.Get("f")->RemoveChild(page.Get("f")->FirstChild());
    EXPECT_EQ(page.Marks("f") & 0x0A, 0x0A);
}

TEST(RestyleTrackerTests, FocusAndHoverChains)
{
    {
        // Focus moving to a child keeps both ends although the parent is shared.
        TrackedPage page("<!DOCTYPE html><div id=o><span id=n tabindex=0>x</span></div><p id=u>y</p>",
                         ":focus { color: red }");
        page.document->SetFocusedElement(page.Get("o"));
        page.ClearMarks();
        page.document->SetFocusedElement(page.Get("n"));
        EXPECT_EQ(page.Marks("o") & 0x01, 0x01);
        EXPECT_EQ(page.Marks("n") & 0x01, 0x01);
        EXPECT_EQ(page.Marks("u"), 0);
    }
    {
        // Without :hover or :active in any sheet, hover marks nothing.
        TrackedPage page("<!DOCTYPE html><div id=o><span id=n>x</span></div>", "div { color: red }");
        page.document->SetHoveredElement(page.Get("n"));
        EXPECT_EQ(page.Marks("o"), 0);
        EXPECT_EQ(page.Marks("n"), 0);
    }
}

// A move of the document's target restyles what depends on it, the element, its siblings, its
// descendants and the :has() anchors above it, as a full restyle would style them: each sheet
// names one of these beside the target's own rule.
TEST(RestyleTrackerTests, AMoveOfTheTargetRestylesItsDependents)
{
    for (const char* dependent : {":target + p { color: green }", ":target ~ i { margin-left: 1px }",
                                  ":target b { color: blue }", "section:has(:target) { padding-left: 2px }",
                                  "p:not(:target) { margin-top: 3px }"})
    {
        SCOPED_TRACE(dependent);
        core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument(
            "<!DOCTYPE html><body><section id=s1><p id=a>a <b>b</b></p><p id=n1>n</p><i>i</i></section>"
            "<section id=s2><p id=c>c <b>b</b></p><p id=n2>n</p><i>i</i></section></body>",
            false);
        browser::css::StyleSheet sheet =
            browser::css::StyleSheet::Parse((std::string(":target { color: rgb(255, 0, 0) }") + dependent).c_str());
        IncrementallyStyled styled(*document, sheet);
        core::Ptr<Node> taken;
        const struct
        {
            const char* what;
            std::function<void()> change;
            // The red element afterwards, or null for none.
            const char* red;
        } steps[] = {
            {"a first target", [&] { document->SetTargetElement(document->GetElementById("a")); }, "a"},
            {"another section's", [&] { document->SetTargetElement(document->GetElementById("c")); }, "c"},
            {"the target out of its section",
             [&] {
                 Element* c = document->GetElementById("c");
                 taken = c->parent->RemoveChild(c);
             },
             nullptr},
            {"and back", [&] { document->GetElementById("s2")->InsertBefore(std::move(taken), document->GetElementById("n2")); },
             "c"},
            {"no target", [&] { document->SetTargetElement(nullptr); }, nullptr},
        };
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.what);
            step.change();
            ASSERT_EQ(styled.tracker.fullRestyle, 0);
            styled.Update();
            ASSERT_EQ(style_test::CompareTrees(styled.root.Get(), styled.Full(false).Get()), "");
            for (const char* id : {"a", "c"})
            {
                // An element out of the tree has no record.
                const browser::style::StyledNode* record = styled.RecordOf(id);
                const bool red = step.red != nullptr && std::string(step.red) == id;
                EXPECT_EQ(record != nullptr && record->style->color == (browser::style::Rgba{255, 0, 0, 255}), red) << id;
            }
        }
    }
}

TEST(RestyleTrackerTests, DependentsOfViewportAndFontMetrics)
{
    TrackedPage page("<!DOCTYPE html><div id=v><p id=f>x</p><p id=n>y</p></div>", "");
    page.Get("v")->selectorFlags = 0x1000;
    page.Get("f")->selectorFlags = 0x0800;
    core::Ptr<browser::style::StyledNode> root = browser::style::StyledNode::Create(page.document.Get());
    core::Ptr<browser::style::StyledNode> html = browser::style::StyledNode::Create(page.document->DocumentElement());
    for (const char* id : {"v", "f", "n"})
        html->children.PushBack(browser::style::StyledNode::Create(page.Get(id)));
    root->children.PushBack(std::move(html));
    page.tracker.RestyleDependents(root.Get(), 0x1000);
    EXPECT_EQ(page.Marks("v"), 0x01);
    EXPECT_EQ(page.Marks("f"), 0);
    EXPECT_EQ(page.Marks("n"), 0);
    page.tracker.RestyleDependents(root.Get(), 0x0800);
    EXPECT_EQ(page.Marks("f"), 0x01);
    EXPECT_EQ(page.tracker.fullRestyle, 0);
    page.tracker.RestyleDependents(nullptr, 0x0800);
    EXPECT_EQ(page.tracker.fullRestyle, 1);
}

TEST(RestyleTrackerTests, SiblingsFollowOnlyChangesTheSheetsNameBeforeASiblingCombinator)
{
    struct Case
    {
        const char* css;
        const char* attribute;
        const char* value;
        // Marks on the following sibling #n and the preceding sibling #f of the changed #t.
        uint8_t next;
        uint8_t previous;
    };
    const Case cases[] = {
        {".a + p { color: red } .q + p { color: blue }", "class", "a", 0x01, 0},
        {"p.a ~ p { color: red } .q ~ p { color: blue }", "class", "a", 0x01, 0},
        {".a { color: red } .q + p { color: blue }", "class", "a", 0, 0},  // .a is not before a combinator
        {"#x + p { color: red } .q + p { color: blue }", "id", "x", 0x01, 0},
        {"[title] + p { color: red } .q + p { color: blue }", "title", "1", 0x01, 0},
        {"p:nth-child(2 of .a) { color: red }", "class", "a", 0x01, 0},
        {"p:nth-last-child(2 of .a) { color: red }", "class", "a", 0, 0x01},
        {":is(.a + p) { color: red } .q + p { color: blue }", "class", "a", 0x01, 0},
        {".a + p span { color: red } .q + p { color: blue }", "class", "a", 0x02, 0},
    };
    for (const Case& c : cases)
    {
        TrackedPage page("<!DOCTYPE html><div><p id=f class=q>0</p><p id=t>1</p><p id=n>2<span>s</span></p></div>", c.css,
                         true);
        Element* target = page.Get("t");
        target->SetAttribute(c.attribute, c.value);
        EXPECT_EQ(page.Marks("n") & 0x03, c.next) << c.css;
        EXPECT_EQ(page.Marks("f") & 0x03, c.previous) << c.css;
        EXPECT_NE(target->restyleFlags & 0x03, 0) << c.css;
    }
}

TEST(RestyleTrackerTests, StatesBeforeASiblingCombinatorReachTheSiblings)
{
    for (const char* css : {":checked + label { color: red }", "input:checked ~ * { color: red }"})
    {
        TrackedPage page("<!DOCTYPE html><div><input id=t type=checkbox><label id=n>x</label></div>", css, true);
        page.tracker.StateChanged(page.Get("t"));
        EXPECT_EQ(page.Marks("n") & 0x01, 0x01) << css;
    }
    // A state that no sibling rule names leaves the siblings alone.
    TrackedPage page("<!DOCTYPE html><div><input id=t type=checkbox><label id=n>x</label></div>",
                     ":checked { color: red } .z + label { color: blue }", true);
    page.tracker.StateChanged(page.Get("t"));
    EXPECT_EQ(page.Marks("n"), 0);
}

TEST(RestyleTrackerTests, AnOptionsStateRestylesAllItsSelectsOptionsOnlyWhenCheckedIsTested)
{
    // Another option's selectedness can follow from this one's, and only :checked can show it.
    const struct
    {
        const char* css;
        uint8_t selectMarks;
    } cases[] = {
        {"option:checked { color: red }", 0x02},
        {"select :is(:checked) { color: red }", 0x02},
        {"option { color: red } input:disabled { color: blue }", 0x01},
        {"", 0x01},
    };
    for (const auto& c : cases)
    {
        TrackedPage page("<!DOCTYPE html><select id=s><optgroup><option id=t>a</option></optgroup><option>b</option></select>",
                         c.css, true);
        page.tracker.StateChanged(page.Get("t"));
        EXPECT_EQ(page.Marks("s") & 0x03, c.selectMarks) << c.css;
    }
}

TEST(RestyleTrackerTests, HasArgumentsReachTheAnchoringAncestorOncePerPass)
{
    TrackedPage page("<!DOCTYPE html><div id=h><section id=s><p id=t>x</p></section></div><div id=o>y</div>",
                     "div:has(.a) { color: red }", true);
    EXPECT_NE(page.Get("h")->selectorFlags & browser::style::kDependsHas, 0);
    page.Get("t")->SetAttribute("class", "a");
    EXPECT_EQ(page.Marks("h") & 0x01, 0x01);
    EXPECT_EQ(page.Marks("s") & 0x03, 0);  // on the path only
    EXPECT_EQ(page.Marks("o"), 0);
    // Re-evaluated already in this pass: a second change does not mark it again.
    page.ClearMarks();
    page.Get("t")->SetAttribute("class", "");
    EXPECT_EQ(page.Marks("h") & 0x01, 0);
    // After the pass it is looked at again.
    page.PassDone();
    page.Get("t")->SetAttribute("class", "a");
    EXPECT_EQ(page.Marks("h") & 0x01, 0x01);
    // A class no :has() argument names does not reach it.
    page.PassDone();
    page.Get("t")->SetAttribute("class", "a b");
    EXPECT_EQ(page.Marks("h") & 0x01, 0);
}

TEST(RestyleTrackerTests, StyleDataAndAriaChangesReachHasAnchorsOnlyThroughTheirNames)
{
    struct Case
    {
        const char* css;
        const char* attribute;
        bool reaches;
    };
    const Case cases[] = {
        {"div:has([data-k]) { color: red }", "data-k", true},
        {"div:has([data-k]) { color: red }", "data-j", false},
        {"div:has([aria-k]) { color: red }", "aria-k", true},
        {"div:has([style]) { color: red }", "style", true},
        // State pseudo-classes in an argument follow attributes such as checked, never these.
        {"div:has(:checked) { color: red }", "style", false},
        {"div:has(:checked) { color: red }", "data-checked", false},
        {"div:has(:checked) { color: red }", "aria-checked", false},
        {"div:has(:checked) { color: red }", "checked", true},
    };
    for (const Case& c : cases)
    {
        TrackedPage page("<!DOCTYPE html><div id=h><section id=s><input id=t></section></div>", c.css, true);
        page.Get("t")->SetAttribute(c.attribute, "1");
        EXPECT_EQ((page.Marks("h") & 0x01) != 0, c.reaches) << c.css << " / " << c.attribute;
        EXPECT_EQ(page.Marks("t") & 0x01, 0x01) << c.css << " / " << c.attribute;
    }
}

TEST(RestyleTrackerTests, HasWithASiblingArgumentReachesThePrecedingSibling)
{
    TrackedPage page("<!DOCTYPE html><div><p id=h>x</p><p id=t>y</p></div>", "p:has(+ .a) { color: red }", true);
    page.Get("t")->SetAttribute("class", "a");
    EXPECT_EQ(page.Marks("h") & 0x01, 0x01);
    // An inserted or removed sibling too (the walk from the parent alone would miss it).
    page.PassDone();
    core::Ptr<Node> fresh = NewElement("p");
    static_cast<Element*>(fresh.Get())->SetAttribute("class", "a");
    Node* inserted = page.Get("t")->parent->InsertBefore(std::move(fresh), page.Get("t"));
    EXPECT_EQ(page.Marks("h") & 0x01, 0x01);
    page.PassDone();
    inserted->parent->RemoveChild(inserted);
    EXPECT_EQ(page.Marks("h") & 0x01, 0x01);
}

// Anchors are looked for only as many siblings back as the sheets' "+" chains reach; "~" reaches
// every earlier sibling. A change inside a sibling reaches through that sibling's place.
TEST(RestyleTrackerTests, SiblingHasAnchorsAreLookedForOnlyAsFarBackAsArgumentsReach)
{
    struct Case
    {
        const char* css;
        const char* changed;
        // The earlier siblings f, g, h the change marks.
        const char* marked;
    };
    const Case cases[] = {
        {"p:has(+ .a) { color: red }", "t", "h"},
        {"p:has(+ * + .a) { color: red }", "t", "gh"},
        {"p:has(~ .a) { color: red }", "t", "fgh"},
        {"p:has(+ p .a) { color: red }", "k", "h"},
        {"p:has(~ p .a) { color: red }", "k", "fgh"},
        {"p:has(+ .a) { color: red } p:has(+ * + * + .b) { color: blue }", "t", "fgh"},
    };
    for (const Case& c : cases)
    {
        TrackedPage page("<!DOCTYPE html><div><p id=f>1</p><p id=g>2</p><!-- c --><p id=h>3</p>x<p id=t><b id=k>4</b></p>"
                         "<p id=after>5</p></div>",
                         c.css, true);
        page.Get(c.changed)->SetAttribute("class", "a");
        std::string marked;
        for (const char* id : {"f", "g", "h"})
            if ((page.Marks(id) & 0x01) != 0)
                marked += id;
        EXPECT_EQ(marked, c.marked) << c.css;
        EXPECT_EQ(page.Marks("after") & 0x01, 0) << c.css;
    }
}

// A class left of "+" marks only the siblings the chain reaches; "~" marks every later one.
TEST(RestyleTrackerTests, SiblingCombinatorsMarkOnlyTheSiblingsTheyReach)
{
    struct Case
    {
        const char* css;
        // The later siblings 2 to 5 the change on the first marks.
        const char* marked;
    };
    const Case cases[] = {
        {".a + li { color: red }", "2"},
        {".a + li + li { color: red } li { margin: 0 }", "23"},
        {".a + li { color: red } .b + li + * + li { color: blue }", "234"},
        {".a ~ li { color: red }", "2345"},
        {".a + li span { color: red }", "2"},
    };
    for (const Case& c : cases)
    {
        TrackedPage page("<!DOCTYPE html><ul><li id=i1>1</li><li id=i2>2</li><!-- c --><li id=i3>3</li>x<li id=i4>4</li>"
                         "<li id=i5><span>5</span></li></ul>",
                         c.css, true);
        page.Get("i1")->SetAttribute("class", "a");
        std::string marked;
        for (const char* id : {"i2", "i3", "i4", "i5"})
            if ((page.Marks(id) & 0x03) != 0)
                marked += id + 1;
        EXPECT_EQ(marked, c.marked) << c.css;
    }
}

TEST(RestyleTrackerTests, DirectionFromContentRestylesTheAutoElement)
{
    const char* html = "<!DOCTYPE html><div id=a dir=auto><span id=s>abc</span></div><div id=o><p id=p>x</p></div>";
    const char* css = "span:dir(rtl) { color: red }";
    {
        // Text inside the auto element can turn its direction.
        TrackedPage page(html, css, true);
        EXPECT_NE(page.Get("a")->selectorFlags & browser::style::kDependsDirFromContent, 0);
        static_cast<browser::dom::Text*>(page.Get("s")->FirstChild())->AppendData("x");
        EXPECT_EQ(page.Marks("a") & 0x02, 0x02);
        EXPECT_EQ(page.Marks("o"), 0);
    }
    {
        // So can a child's "dir".
        TrackedPage page(html, css, true);
        page.Get("s")->SetAttribute("dir", "rtl");
        EXPECT_EQ(page.Marks("a") & 0x02, 0x02);
    }
    {
        // Without :dir() or :has() in the sheets, nothing is walked.
        TrackedPage page(html, "span { color: red }", true);
        static_cast<browser::dom::Text*>(page.Get("s")->FirstChild())->AppendData("x");
        EXPECT_EQ(page.Marks("a") & 0x03, 0);
    }
}

TEST(RestyleTrackerTests, FormStateChangesReachFormsFieldsetsAndRadioGroups)
{
    TrackedPage page("<!DOCTYPE html><form id=f><fieldset id=fs><input id=r1 type=radio name=g required>"
                     "<input id=r2 type=radio name=g><input id=r3 type=radio name=h></fieldset></form>"
                     "<input id=o type=radio name=g form=f><p id=u>x</p>",
                     ":invalid { color: red } :valid { color: green }", true);
    ASSERT_EQ(page.document->validityStyles, 1);
    page.tracker.StateChanged(page.Get("r1"));
    for (const char* id : {"f", "fs", "r1", "r2", "o"})
        EXPECT_EQ(page.Marks(id) & 0x01, 0x01) << id;
    EXPECT_EQ(page.Marks("r3") & 0x03, 0);
    EXPECT_EQ(page.Marks("u"), 0);
    // Inserting a control below the form reaches the form too; the same element twice is harmless.
    page.PassDone();
    page.Get("fs")->AppendChild(NewElement("input"));
    EXPECT_EQ(page.Marks("f") & 0x01, 0x01);
    EXPECT_EQ(page.Marks("fs") & 0x01, 0x01);
    // Without validity pseudo-classes in use, a state change reaches only the element.
    TrackedPage plain("<!DOCTYPE html><form id=f><input id=r1 type=radio name=g><input id=r2 type=radio name=g></form>",
                      "input { color: red }", true);
    EXPECT_EQ(plain.document->validityStyles, 0);
    plain.tracker.StateChanged(plain.Get("r1"));
    EXPECT_EQ(plain.Marks("r1") & 0x01, 0x01);
    EXPECT_EQ(plain.Marks("r2"), 0);
    EXPECT_EQ(plain.Marks("f") & 0x01, 0);
}

TEST(RestyleTrackerTests, SlotNamesAndPartsRestyleHostsAndParts)
{
    TrackedPage page("<!DOCTYPE html><div id=h><template shadowrootmode=open><slot id=sl name=a></slot>"
                     "<b id=in>x</b></template><span slot=a id=c>c</span></div>",
                     "");
    Element* host = page.Get("h");
    ASSERT_TRUE(host->shadowRoot);
    Element* slot = static_cast<Element*>(host->shadowRoot->FirstChild());
    slot->SetAttribute("name", "b");
    EXPECT_EQ(page.Marks("h") & 0x02, 0x02);
    page.ClearMarks();
    page.Get("c")->SetAttribute("slot", "b");
    EXPECT_EQ(page.Marks("h") & 0x02, 0x02);
    page.ClearMarks();
    page.Get("c")->SetAttribute("part", "p");
    EXPECT_EQ(page.Marks("c") & 0x02, 0x02);
}

namespace
{
    const char* const kSheetChangePage =
        "<!DOCTYPE html><section id=s><p id=sa class=a>1</p><p id=sb class=b>2</p></section>"
        "<div id=u class=u><span id=ua class=a>3</span><i id=ui>4</i></div><p id=a class=a>5</p><p id=n>6</p>"
        "<x-host id=h>7</x-host>";

    // The marks (self and subtree bits) on each element of the sheet-change page, in a fixed order.
    std::string SheetChangeMarks(TrackedPage& page)
    {
        std::string out;
        for (const char* id : {"s", "sa", "sb", "u", "ua", "ui", "a", "n", "h"})
        {
            out += id;
            out += "=" + std::to_string(page.Marks(id) & 0x03) + " ";
        }
        return out;
    }
}

TEST(RestyleTrackerTests, RuleEditsMarkWhatTheEditedRulesMayMatch)
{
    struct Case
    {
        const char* css;
        // The rule edited (position among the sheet's top-level rules).
        uint32_t edited;
        const char* marks;
    };
    const Case cases[] = {
        {".b { color: red } .a { color: red }", 1, "s=0 sa=1 sb=0 u=0 ua=1 ui=0 a=1 n=0 h=0 "},
        {".a { color: red } .b { color: red }", 1, "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=0 h=0 "},
        {"section .a { color: red }", 0, "s=0 sa=1 sb=0 u=0 ua=0 ui=0 a=0 n=0 h=0 "},
        {"#n { color: red }", 0, "s=0 sa=0 sb=0 u=0 ua=0 ui=0 a=0 n=1 h=0 "},
        // A universal subject below a class: the class's elements with their subtrees.
        {".u * { color: red }", 0, "s=0 sa=0 sb=0 u=2 ua=0 ui=0 a=0 n=0 h=0 "},
        // Parts are restyled through their host.
        {"x-host::part(label) { color: red }", 0, "s=0 sa=0 sb=0 u=0 ua=0 ui=0 a=0 n=0 h=2 "},
        // Nested rules count only with the nested flag (the next case).
        {"@media screen { .b { color: red } }", 0, "s=0 sa=0 sb=0 u=0 ua=0 ui=0 a=0 n=0 h=0 "},
    };
    for (const Case& c : cases)
    {
        // Alone, and as a few rules of a large sheet (whose changed entries are then read on their own).
        std::string large = c.css;
        for (int i = 0; i < 40; ++i)
            large += " .filler" + std::to_string(i) + " p.z { color: red }";
        for (const std::string& css : {std::string(c.css), large})
        {
            TrackedPage page(kSheetChangePage, css.c_str());
            core::Array<const browser::css::Rule*> changed;
            changed.PushBack(page.sheet.rules[c.edited].Get());
            page.tracker.RulesChanged(page.sheet, changed, false);
            EXPECT_EQ(SheetChangeMarks(page), c.marks) << css;
            EXPECT_EQ(page.tracker.fullRestyle, 0) << css;
            EXPECT_EQ(page.tracker.changed, 1) << css;
        }
    }
    // A universal subject in a large sheet still restyles everything.
    std::string universal = "* { color: red }";
    for (int i = 0; i < 40; ++i)
        universal += " .filler" + std::to_string(i) + " { color: red }";
    TrackedPage everything(kSheetChangePage, universal.c_str());
    core::Array<const browser::css::Rule*> first;
    first.PushBack(everything.sheet.rules[0].Get());
    everything.tracker.RulesChanged(everything.sheet, first, false);
    EXPECT_EQ(everything.tracker.fullRestyle, 1);
    TrackedPage page(kSheetChangePage, "@media screen { .b { color: red } }");
    core::Array<const browser::css::Rule*> changed;
    changed.PushBack(page.sheet.rules[0].Get());
    page.tracker.RulesChanged(page.sheet, changed, true);
    EXPECT_EQ(SheetChangeMarks(page), "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=0 h=0 ");
}

// Edited rules are looked for from both ends of a large sheet: at the front, at the back, in the middle
// of odd and even sheets, nested in group and style rules, and all of them at once.
TEST(RestyleTrackerTests, EditedRulesAreFoundAnywhereInALargeSheet)
{
    struct Case
    {
        const char* css;
        // Filler rules before and after css.
        int before;
        int after;
        // The rule edited: all top-level rules (-1), or the top-level rule at before + edited, or with child
        // set, its child rule of that position.
        int edited;
        int child;
        bool nested;
        const char* marks;
    };
    const Case cases[] = {
        {".b { color: red }", 0, 40, 0, -1, true, "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=0 h=0 "},
        {".b { color: red }", 40, 0, 0, -1, true, "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=0 h=0 "},
        {".b { color: red }", 20, 20, 0, -1, true, "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=0 h=0 "},
        {".b { color: red }", 20, 19, 0, -1, false, "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=0 h=0 "},
        {".b { color: red }", 19, 20, 0, -1, false, "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=0 h=0 "},
        {"@media all { .b { color: red } #n { color: blue } }", 0, 40, 0, -1, true,
         "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=1 h=0 "},
        {"@media all { .b { color: red } #n { color: blue } }", 40, 0, 0, -1, true,
         "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=1 h=0 "},
        {"@media all { .b { color: red } @supports (color: red) { #n { color: blue } } }", 21, 20, 0, -1, true,
         "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=1 h=0 "},
        // One rule of a group, alone.
        {"@media all { .b { color: red } #n { color: blue } }", 20, 20, 0, 1, false,
         "s=0 sa=0 sb=0 u=0 ua=0 ui=0 a=0 n=1 h=0 "},
        {".a { color: red; & i { color: blue } }", 30, 10, 0, -1, true, "s=0 sa=1 sb=0 u=0 ua=1 ui=0 a=1 n=0 h=0 "},
        // Declarations after a nested rule: edited alone, they restyle what their rule matches.
        {".b { color: red; .x { color: green } color: blue }", 10, 30, 0, 1, false,
         "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=0 h=0 "},
        {".b { color: red; .x { color: green } color: blue }", 40, 0, 0, 1, true,
         "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=0 h=0 "},
        // Attribute names and the classes of part hosts are read only when such features changed.
        {"[class] { color: red }", 20, 20, 0, -1, false, "s=0 sa=1 sb=1 u=1 ua=1 ui=0 a=1 n=0 h=0 "},
        {".u::part(x) { color: red }", 20, 20, 0, -1, false, "s=0 sa=0 sb=0 u=2 ua=0 ui=0 a=0 n=0 h=0 "},
        {"[class] i { color: red }", 20, 20, 0, -1, false, "s=0 sa=0 sb=0 u=0 ua=0 ui=1 a=0 n=0 h=0 "},
        // Every rule at once, as when a sheet's text is replaced: odd and even sheets.
        {".b { color: red } #n { color: blue }", 20, 20, -1, -1, true, "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=1 h=0 "},
        {".b { color: red } #n { color: blue }", 20, 21, -1, -1, true, "s=0 sa=0 sb=1 u=0 ua=0 ui=0 a=0 n=1 h=0 "},
    };
    const auto fillers = [](int count, int from) {
        std::string css;
        for (int i = 0; i < count; ++i)
            css += " .filler" + std::to_string(from + i) + " p.z { color: red }";
        return css;
    };
    // As parsed, and with the sheet's entry gap (from which the search also starts) opened in the middle
    // by a rule inserted there and deleted again.
    for (const Case& c : cases)
        for (const bool opened : {false, true})
        {
            const std::string css = fillers(c.before, 0) + " " + c.css + " " + fillers(c.after, 100);
            TrackedPage page(kSheetChangePage, css.c_str());
            if (opened)
            {
                const uint64_t middle = page.sheet.rules.Count() / 2;
                ASSERT_EQ(browser::css::InsertRuleText(page.sheet.rules, ".gap p.z { color: red }", middle, 0), 0);
                page.sheet.IndexInsertedRule(middle);
                ASSERT_EQ(browser::css::DeleteRuleAt(page.sheet.rules, middle), 0);
                page.sheet.IndexRemovedRule(middle);
                ASSERT_NE(page.sheet.styleRules.GapSize(), 0u) << css << (opened ? " (gap opened)" : "");
            }
            core::Array<const browser::css::Rule*> changed;
            if (c.edited < 0)
                for (const browser::css::RuleRef& rule : page.sheet.rules)
                    changed.PushBack(rule.Get());
            else
            {
                const browser::css::Rule* rule = page.sheet.rules[static_cast<uint64_t>(c.before + c.edited)].Get();
                changed.PushBack(c.child < 0 ? rule : rule->childRules[static_cast<uint64_t>(c.child)].Get());
            }
            page.tracker.RulesChanged(page.sheet, changed, c.nested);
            EXPECT_EQ(SheetChangeMarks(page), c.marks) << css << (opened ? " (gap opened)" : "");
            EXPECT_EQ(page.tracker.fullRestyle, 0) << css << (opened ? " (gap opened)" : "");
            if (c.edited >= 0)
                continue;
            // The sheet removed whole marks the same.
            page.PassDone();
            core::Array<const browser::css::StyleSheet*> removed;
            removed.PushBack(&page.sheet);
            page.tracker.SheetsChanged(removed);
            EXPECT_EQ(SheetChangeMarks(page), c.marks) << css << (opened ? " (gap opened)" : "");
        }
}

// deleteRule(0) over a large sheet, as the bindings run it (the tracker first, while the rule still
// matches, then the rule list and the index), and the sheet's only rule leaving and coming back: the
// incremental passes that follow equal full restyles, and none of them had to be a full one.
namespace
{
    // A style pass as the page runs one (full when the tracker or the last run asks for it or nothing
    // is styled yet, else an update of what the tracker marked), then the tree against a full restyle
    // of the same sheet: empty when they agree. Counts full passes in fullPasses when given.
    std::string PassAgainstFullRestyle(StyleResolver& incremental, RestyleTracker& tracker,
                                       browser::css::StyleSheet& sheet, Document* document,
                                       core::Ptr<browser::style::StyledNode>& root, int* fullPasses = nullptr)
    {
        incremental.ResetSheets();
        incremental.AddSheet(nullptr, &sheet, "", nullptr);
        if (tracker.fullRestyle != 0 || root.Get() == nullptr || incremental.FullRestyleRequested())
        {
            if (fullPasses != nullptr)
                ++*fullPasses;
            root = incremental.RestyleDocument(document);
        }
        else if (tracker.changed != 0)
            root = incremental.UpdateDocument(std::move(root), document, tracker.MarkedNodes());
        core::Array<const browser::css::SheetIndex*> indexes;
        indexes.PushBack(&sheet.index.dependencies);
        tracker.StylePassDone(document, indexes);
        StyleResolver full;
        full.AddSheet(nullptr, &sheet, "", nullptr);
        core::Ptr<browser::style::StyledNode> reference = full.RestyleDocument(document);
        return style_test::CompareTrees(root.Get(), reference.Get());
    }
}

// Pseudo-element records and the first letter's split live beside the styled record, made when
// first needed: each appears with its rule or attribute, goes with it, and leaves no side record
// behind, and the incremental passes equal full restyles on the way.
TEST(RestyleTrackerTests, PseudoElementRecordsComeAndGoWithWhatMakesThem)
{
    core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument(
        "<!DOCTYPE html><body><p id=fl>First line here</p><p id=lt>Letter</p><div id=ba>x</div>"
        "<div id=mk>item</div><input id=ph><textarea id=sel></textarea></body>",
        false);
    browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(
        ".line::first-line { color: red } .letter::first-letter { color: blue; float: left }"
        ".gen::before { content: 'b' } .gen::after { content: 'a' } .item { display: list-item }"
        ".item::marker { color: green } .hint::placeholder { color: orange } .pick::selection { color: teal }");
    StyleResolver incremental;
    RestyleTracker tracker;
    document->styleTracker = &tracker;
    core::Ptr<browser::style::StyledNode> root;
    const auto pass = [&]() { return PassAgainstFullRestyle(incremental, tracker, sheet, document.Get(), root); };
    ASSERT_EQ(pass(), "");
    const auto recordOf = [&](const char* id) { return style_test::RecordOf(root.Get(), document->GetElementById(id)); };
    // Whether the element's record or a DOM child's (a text's first-letter split) still holds a side
    // record; generated records keep theirs for their text.
    const auto anySideRecord = [](const browser::style::StyledNode& element) {
        if (element.rare)
            return true;
        for (const core::Ptr<browser::style::StyledNode>& child : element.children)
            if (child->rare && child->kind == 0)
                return true;
        return false;
    };
    struct Case
    {
        const char* what;
        const char* id;
        const char* attribute;
        const char* value;
        // What the record shows while the change is in place.
        bool (*shown)(const browser::style::StyledNode& element);
    };
    const Case cases[] = {
        {"::first-line", "fl", "class", "line", [](const browser::style::StyledNode& e) { return bool(e.Rare().firstLine); }},
        {"::first-letter", "lt", "class", "letter",
         [](const browser::style::StyledNode& e) {
             const browser::style::StyledNodeRare& text = e.children[0]->Rare();
             return text.firstLetterRecords.Count() == 1 && text.firstLetterStart == 0 && text.firstLetterLength == 1;
         }},
        {"::before and ::after", "ba", "class", "gen",
         [](const browser::style::StyledNode& e) {
             return e.children.Count() == 3 && e.children[0]->kind == 1 &&
                    e.children[0]->children[0]->Rare().generatedText.View() == core::StringView("b") &&
                    e.children[2]->children[0]->Rare().generatedText.View() == core::StringView("a");
         }},
        {"::marker", "mk", "class", "item",
         [](const browser::style::StyledNode& e) { return !e.children.IsEmpty() && e.children[0]->kind == 4; }},
        {"::placeholder", "ph", "placeholder", "hint",
         [](const browser::style::StyledNode& e) { return bool(e.Rare().placeholder); }},
        {"::selection", "sel", "class", "pick",
         [](const browser::style::StyledNode& e) { return bool(e.Rare().selection) && e.selectionColour == 1; }},
    };
    for (const Case& c : cases)
    {
        Element* element = document->GetElementById(c.id);
        ASSERT_FALSE(c.shown(*recordOf(c.id))) << c.what;
        element->SetAttribute(c.attribute, c.value);
        ASSERT_EQ(pass(), "") << c.what;
        EXPECT_TRUE(c.shown(*recordOf(c.id))) << c.what;
        element->RemoveAttribute(c.attribute);
        ASSERT_EQ(pass(), "") << c.what << ", undone";
        EXPECT_FALSE(c.shown(*recordOf(c.id))) << c.what << ", undone";
        EXPECT_FALSE(anySideRecord(*recordOf(c.id))) << c.what << ", undone";
    }
    document->styleTracker = nullptr;
}

// A ::before or ::after rule inserted by script under a key the elements had no rule under (a class,
// and a sheet with no such rule at all) reaches them at the next pass, and goes with its deletion.
TEST(RestyleTrackerTests, InsertedPseudoElementRulesReachElementsTheyHadNoneFor)
{
    struct Case
    {
        const char* what;
        const char* css;
        const char* inserted;
        const char* shown;
    };
    const Case cases[] = {
        {"a class beside another ::before rule", ".other::before { content: 'o' }", ".late::before { content: 'L' }", "L"},
        {"a sheet without ::after rules", "p { color: red }", ".late::after { content: 'A' }", "A"},
        {"a universal rule", ".other::before { content: 'o' }", ":not(html, body)::before { content: 'U' }", "U"},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Document> document =
            browser::HtmlTreeBuilder::ParseDocument("<!DOCTYPE html><body><p id=t class='x late'>t</p></body>", false);
        browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(c.css);
        StyleResolver incremental;
        RestyleTracker tracker;
        document->styleTracker = &tracker;
        core::Ptr<browser::style::StyledNode> root;
        const auto pass = [&]() {
            tracker.ApplyPendingRuleChanges();
            return PassAgainstFullRestyle(incremental, tracker, sheet, document.Get(), root);
        };
        // The generated text the paragraph's record holds, or empty.
        const auto generated = [&]() {
            const browser::style::StyledNode* record = style_test::RecordOf(root.Get(), document->GetElementById("t"));
            if (record == nullptr)
            {
                ADD_FAILURE() << "no record for the paragraph";
                return std::string();
            }
            for (const core::Ptr<browser::style::StyledNode>& child : record->children)
                if (child->kind == 1 && !child->children.IsEmpty())
                    return std::string(child->children[0]->Rare().generatedText.Data());
            return std::string();
        };
        ASSERT_EQ(pass(), "") << c.what;
        EXPECT_EQ(generated(), "") << c.what;
        core::Array<const browser::css::Rule*> rules;
        ASSERT_EQ(browser::css::InsertRuleText(sheet.rules, c.inserted, 1, 0), 0) << c.what;
        sheet.IndexInsertedRule(1);
        rules.PushBack(sheet.rules[1].Get());
        tracker.NoteRulesChanged(sheet, rules, true);
        ASSERT_EQ(pass(), "") << c.what;
        EXPECT_EQ(generated(), c.shown) << c.what;
        tracker.NoteRulesChanged(sheet, rules, true);
        ASSERT_EQ(browser::css::DeleteRuleAt(sheet.rules, 1), 0) << c.what;
        sheet.IndexRemovedRule(1);
        ASSERT_EQ(pass(), "") << c.what << ", deleted";
        EXPECT_EQ(generated(), "") << c.what << ", deleted";
        document->styleTracker = nullptr;
    }
}

TEST(RestyleTrackerTests, DeletingEveryRuleFromTheFrontOfALargeSheetRestylesWhatEachRuleMatched)
{
    std::string html = "<!DOCTYPE html><body>";
    for (int k = 0; k < 20; ++k)
        html += "<div class=c" + std::to_string((k + 1) % 20) + "><p id=e" + std::to_string(k) + " class=c" +
                std::to_string(k) + ">t<b>b</b></p></div>";
    html += "</body>";
    // Each rule sets a custom property of its own, so that every deletion changes what its elements compute.
    const int ruleCount = 5000;
    std::string css;
    for (int i = 0; i < ruleCount; ++i)
    {
        const std::string k = std::to_string(i % 20);
        const std::string declaration = "{ --p" + std::to_string(i) + ": 1 }";
        switch (i % 5)
        {
        case 0: css += ".c" + k + " " + declaration; break;
        case 1: css += "#e" + k + " " + declaration; break;
        case 2: css += "div .c" + k + " " + declaration; break;
        case 3: css += "@media all { .c" + k + " > b " + declaration + " }"; break;
        default: css += ".c" + k + " { & b " + declaration + " }"; break;
        }
        css += "\n";
    }
    core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument(html.c_str(), false);
    browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(css.c_str());
    ASSERT_EQ(sheet.rules.Count(), static_cast<uint64_t>(ruleCount));
    StyleResolver incremental;
    RestyleTracker tracker;
    document->styleTracker = &tracker;
    core::Ptr<browser::style::StyledNode> root;
    int fullPasses = 0;
    const auto check = [&]() {
        return PassAgainstFullRestyle(incremental, tracker, sheet, document.Get(), root, &fullPasses);
    };
    ASSERT_EQ(check(), "");
    for (int deleted = 1; deleted <= ruleCount; ++deleted)
    {
        core::Array<const browser::css::Rule*> leaving;
        leaving.PushBack(sheet.rules[0].Get());
        tracker.RulesChanged(sheet, leaving, true);
        ASSERT_EQ(browser::css::DeleteRuleAt(sheet.rules, 0), 0);
        sheet.IndexRemovedRule(0);
        if (deleted % 500 == 0 || deleted + 3 >= ruleCount)
        {
            ASSERT_EQ(check(), "") << deleted << " rules deleted";
        }
    }
    EXPECT_TRUE(sheet.styleRules.IsEmpty());
    // The only rule of a sheet leaves, and the same text comes back.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(browser::css::InsertRuleText(sheet.rules, "@media all { .c3 { --back: 1 } }", 0, 0), 0);
        sheet.IndexInsertedRule(0);
        core::Array<const browser::css::Rule*> arriving;
        arriving.PushBack(sheet.rules[0].Get());
        tracker.RulesChanged(sheet, arriving, true);
        ASSERT_EQ(check(), "") << "round " << round << ", the rule back";
        core::Array<const browser::css::Rule*> leaving;
        leaving.PushBack(sheet.rules[0].Get());
        tracker.RulesChanged(sheet, leaving, true);
        ASSERT_EQ(browser::css::DeleteRuleAt(sheet.rules, 0), 0);
        sheet.IndexRemovedRule(0);
        ASSERT_EQ(check(), "") << "round " << round << ", the rule gone";
    }
    document->styleTracker = nullptr;
    EXPECT_EQ(fullPasses, 1);
}

// Rule changes a page holds back until its next style pass: each sequence of edits and document
// changes, then a pass that applies what was held, must style the document as a full restyle does.
// An element is judged by what it was when a rule changed: a class taken away after its rule was
// deleted still restyles the element.
TEST(RestyleTrackerTests, HeldRuleChangesRestyleAtTheNextPassWhatTheyMatchedWhenTheyChanged)
{
    struct Step
    {
        // i insert text at index, d delete at index, e set the declarations of the rule at index to
        // text (in @media at index with child set), c set the class of element id to text, x remove
        // element id, p a style pass.
        char op;
        int index;
        const char* text;
        const char* id = nullptr;
        bool child = false;
    };
    struct Case
    {
        const char* name;
        const char* css;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"insert at the front, middle and end",
         ".a { color: red } .b { color: blue }",
         {{'i', 0, ".b { color: green }"}, {'i', 2, ".a { color: yellow }"}, {'i', 4, "p { margin-left: 3px }"},
          {'p', 0, ""}}},
        {"the later of two equal rules wins after deleting at the front",
         ".a { color: red } .a { color: blue } .a { color: green }",
         {{'d', 0, ""}, {'p', 0, ""}, {'d', 1, ""}, {'p', 0, ""}, {'d', 0, ""}, {'p', 0, ""}}},
        {"a class taken away after its rule left",
         ".b + p { color: red } .c { color: blue }",
         {{'d', 0, ""}, {'c', 0, "", "b1"}, {'p', 0, ""}}},
        {"a class given after its rule arrived",
         ".b { color: blue }",
         {{'i', 1, ".z { color: red }"}, {'c', 0, "z", "b1"}, {'p', 0, ""}}},
        {"an element removed after a delete",
         ".a { color: red } .b { color: blue }",
         {{'d', 1, ""}, {'x', 0, "", "b1"}, {'p', 0, ""}}},
        {"declarations edited many times between passes",
         ".a { color: red } .b { color: blue }",
         {{'e', 0, "color: green"}, {'e', 1, "padding-top: 4px"}, {'e', 0, "color: black; margin-top: 2px"},
          {'p', 0, ""}, {'e', 1, "color: olive"}, {'p', 0, ""}}},
        {"rules edited inside @media",
         "@media all { .a { color: red } } .b { color: blue }",
         {{'e', 0, "color: purple", nullptr, true}, {'p', 0, ""}, {'d', 0, ""}, {'p', 0, ""}}},
        {"@layer order kept",
         "@layer x, y; @layer y { .a { color: red } } @layer x { .a { color: blue } }",
         {{'d', 2, ""}, {'i', 2, "@layer x { .a { color: teal } }"}, {'p', 0, ""}}},
        {"a pass between edits and a change of a class in the middle",
         ".a { color: red }",
         {{'i', 1, ".b .c { color: blue }"}, {'p', 0, ""}, {'d', 1, ""}, {'c', 0, "a", "c1"}, {'p', 0, ""}}},
    };
    const char* html =
        "<!DOCTYPE html><body><p id=a1 class=a>1</p><div id=b1 class=b><span id=c1 class=c>2</span></div>"
        "<p id=a2 class=\"a b\">3</p></body>";
    for (const Case& c : cases)
    {
        core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument(html, false);
        browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(c.css);
        StyleResolver incremental;
        RestyleTracker tracker;
        document->styleTracker = &tracker;
        core::Ptr<browser::style::StyledNode> root;
        core::Ptr<Node> removed;
        const auto pass = [&]() {
            tracker.ApplyPendingRuleChanges();
            EXPECT_FALSE(tracker.HasPendingRuleChanges());
            return PassAgainstFullRestyle(incremental, tracker, sheet, document.Get(), root);
        };
        ASSERT_EQ(pass(), "") << c.name;
        int stepNumber = 0;
        for (const Step& step : c.steps)
        {
            ++stepNumber;
            core::Array<const browser::css::Rule*> rules;
            switch (step.op)
            {
            case 'i':
                ASSERT_EQ(browser::css::InsertRuleText(sheet.rules, step.text, step.index, 0), 0) << c.name;
                sheet.IndexInsertedRule(step.index);
                rules.PushBack(sheet.rules[step.index].Get());
                tracker.NoteRulesChanged(sheet, rules, true);
                break;
            case 'd':
                rules.PushBack(sheet.rules[step.index].Get());
                tracker.NoteRulesChanged(sheet, rules, true);
                ASSERT_EQ(browser::css::DeleteRuleAt(sheet.rules, step.index), 0) << c.name;
                sheet.IndexRemovedRule(step.index);
                break;
            case 'e':
            {
                browser::css::Rule* rule = sheet.rules[step.index].Get();
                if (step.child)
                    rule = rule->childRules[0].Get();
                const bool usedContainers = browser::css::DeclarationsUseContainers(rule->declarations);
                rule->declarations = browser::css::ParseDeclarationBlock(step.text);
                sheet.IndexChangedDeclarations(rule, usedContainers);
                rules.PushBack(rule);
                tracker.NoteRulesChanged(sheet, rules, true);
                break;
            }
            case 'c':
                document->GetElementById(step.id)->SetAttribute("class", step.text);
                break;
            case 'x':
            {
                Node* node = document->GetElementById(step.id);
                removed = node->parent->RemoveChild(node);
                break;
            }
            default:
                ASSERT_EQ(pass(), "") << c.name << ", step " << stepNumber;
                continue;
            }
            // Nothing is held once a document change has applied it.
            if (step.op == 'c' || step.op == 'x')
            {
                EXPECT_FALSE(tracker.HasPendingRuleChanges()) << c.name << ", step " << stepNumber;
            }
        }
        document->styleTracker = nullptr;
    }
}

// Held rule changes mark nothing until they are applied, then what the same changes mark at once
// in one call (the subtree mark of .u covers its children, which one walk then does not visit); a
// change that cannot be bounded asks for a full restyle when noted.
TEST(RestyleTrackerTests, HeldRuleChangesMarkWhenAppliedWhatImmediateOnesMark)
{
    TrackedPage held(kSheetChangePage, ".a { color: red } #n { color: red } .u * { color: red }");
    TrackedPage now(kSheetChangePage, ".a { color: red } #n { color: red } .u * { color: red }");
    core::Array<const browser::css::Rule*> all;
    for (int i = 0; i < 3; ++i)
    {
        core::Array<const browser::css::Rule*> rules;
        rules.PushBack(held.sheet.rules[i].Get());
        held.tracker.NoteRulesChanged(held.sheet, rules, false);
        EXPECT_EQ(SheetChangeMarks(held), "s=0 sa=0 sb=0 u=0 ua=0 ui=0 a=0 n=0 h=0 ") << i;
        all.PushBack(now.sheet.rules[i].Get());
    }
    now.tracker.RulesChanged(now.sheet, all, false);
    EXPECT_EQ(held.tracker.changed, 1);
    EXPECT_TRUE(held.tracker.HasPendingRuleChanges());
    // A pass that did not apply them leaves them for the next.
    held.tracker.StylePassDone(held.document.Get(), held.tracker.sheetIndexes);
    EXPECT_EQ(held.tracker.changed, 1);
    held.tracker.ApplyPendingRuleChanges();
    EXPECT_EQ(SheetChangeMarks(held), SheetChangeMarks(now));
    EXPECT_EQ(SheetChangeMarks(held), "s=0 sa=1 sb=0 u=2 ua=0 ui=0 a=1 n=1 h=0 ");

    TrackedPage universal(kSheetChangePage, ".a { color: red } * { color: red }");
    core::Array<const browser::css::Rule*> rules;
    rules.PushBack(universal.sheet.rules[1].Get());
    universal.tracker.NoteRulesChanged(universal.sheet, rules, false);
    EXPECT_EQ(universal.tracker.fullRestyle, 1);
    EXPECT_FALSE(universal.tracker.HasPendingRuleChanges());
}

// Many rules of one subject, each with its own ancestor: past the first few, the ancestors a subject
// requires are held in a set as well as the list, and an ancestor met again (after the set was made,
// or first in the list and again later) is held once. The deciding ancestor comes late, held either
// as each rule is noted one at a time or as the whole sheet's rules at once.
TEST(RestyleTrackerTests, ASubjectWithManyAncestorsMarksWhatTheLateOnesReach)
{
    std::string css;
    for (int i = 0; i < 2000; ++i)
        css += ".f" + std::to_string(i) + " > p { color: red } ";
    css += ".f3 > p { color: red } .u > i { color: red } section > p { color: red } .f1999 > p { color: red }";
    const char* const expected = "s=0 sa=1 sb=1 u=0 ua=0 ui=1 a=0 n=0 h=0 ";
    for (const bool oneAtATime : {true, false})
    {
        TrackedPage page(kSheetChangePage, css.c_str());
        core::Array<const browser::css::Rule*> all;
        for (const browser::css::RuleRef& rule : page.sheet.rules)
        {
            if (!oneAtATime)
            {
                all.PushBack(rule.Get());
                continue;
            }
            core::Array<const browser::css::Rule*> one;
            one.PushBack(rule.Get());
            page.tracker.NoteRulesChanged(page.sheet, one, false);
        }
        if (oneAtATime)
            page.tracker.ApplyPendingRuleChanges();
        else
            page.tracker.RulesChanged(page.sheet, all, false);
        EXPECT_EQ(SheetChangeMarks(page), expected) << oneAtATime;
        EXPECT_EQ(page.tracker.fullRestyle, 0) << oneAtATime;
    }
}

TEST(RestyleTrackerTests, SheetChangesThatCannotBeBoundedRestyleEverything)
{
    struct Case
    {
        const char* css;
        bool full;
    };
    const Case cases[] = {
        {"@property --x { syntax: '<length>'; inherits: false; initial-value: 0px }", true},
        {"@media screen { @property --x { syntax: '*'; inherits: true } }", true},
        {"* { color: red }", true},
        {"div, * { color: red }", true},
        {".u * { color: red }", false},
        {"p { color: red }", false},
    };
    for (const Case& c : cases)
    {
        TrackedPage page(kSheetChangePage, "");
        browser::css::StyleSheet added = browser::css::StyleSheet::Parse(c.css);
        core::Array<const browser::css::StyleSheet*> sheets;
        sheets.PushBack(&added);
        page.tracker.SheetsChanged(sheets);
        EXPECT_EQ(page.tracker.fullRestyle, c.full ? 1 : 0) << c.css;
        EXPECT_EQ(page.tracker.changed, 1) << c.css;
    }
    // Added sheets mark what their rules may match.
    TrackedPage page(kSheetChangePage, "");
    browser::css::StyleSheet added = browser::css::StyleSheet::Parse("p { color: red } .u * { color: blue }");
    core::Array<const browser::css::StyleSheet*> sheets;
    sheets.PushBack(&added);
    page.tracker.SheetsChanged(sheets);
    EXPECT_EQ(SheetChangeMarks(page), "s=0 sa=1 sb=1 u=2 ua=0 ui=0 a=1 n=1 h=0 ");
    // An edited registration too; and no document known yet.
    TrackedPage registering(kSheetChangePage, "@property --x { syntax: '*'; inherits: true } p { color: red }");
    core::Array<const browser::css::Rule*> changed;
    changed.PushBack(registering.sheet.rules[0].Get());
    registering.tracker.RulesChanged(registering.sheet, changed, false);
    EXPECT_EQ(registering.tracker.fullRestyle, 1);
    browser::style::RestyleTracker fresh;
    fresh.StylePassDone(nullptr, {});
    fresh.SheetsChanged(sheets);
    EXPECT_EQ(fresh.fullRestyle, 1);
}

TEST(RestyleTrackerTests, ShadowSheetChangesRestyleTheTreeItsSlottedElementsAndNestedParts)
{
    TrackedPage page("<!DOCTYPE html><div id=h><template shadowrootmode=open><slot></slot><b id=in>x</b>"
                     "<span id=inner-host><template shadowrootmode=open><i id=part part=p>p</i><u id=plain>q</u>"
                     "</template></span></template><em id=c>c</em></div><p id=o>o</p>",
                     "");
    Element* host = page.Get("h");
    browser::dom::ShadowRoot* shadow = host->shadowRoot.Get();
    ASSERT_NE(shadow, nullptr);
    Element* innerHost = shadow->GetElementById("inner-host");
    ASSERT_TRUE(innerHost->shadowRoot);
    // The page marks the host before it asks for the scope.
    RestyleTracker::MarkForRestyle(host, 0x01);
    page.tracker.RestyleTreeScope(shadow);
    EXPECT_EQ(page.Marks("h") & 0x01, 0x01);
    EXPECT_EQ(shadow->GetElementById("in")->restyleFlags & 0x01, 0x01);
    EXPECT_EQ(innerHost->restyleFlags & 0x01, 0x01);
    EXPECT_EQ(page.Marks("c") & 0x01, 0x01);  // assigned to the slot
    EXPECT_EQ(innerHost->shadowRoot->GetElementById("part")->restyleFlags & 0x01, 0x01);
    EXPECT_EQ(innerHost->shadowRoot->GetElementById("plain")->restyleFlags, 0);
    EXPECT_EQ(page.Marks("o"), 0);
}

// The strong check of the tracker: after each seeded random mutation, the incremental restyle
// that follows the tracker's marks equals a full restyle of the same document by a fresh resolver.
namespace
{
    void RunSeededMutations(const char* sheetText)
    {
        core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument(
            "<!DOCTYPE html><body><div id=d0 class=a><p id=d1>one<span id=d2>two</span></p><ul id=d3><li id=d4>x</li>"
            "<li id=d5 class=b>y</li><li id=d10></li><li id=d13>v</li><li id=d14 class=c>u</li></ul></div><section id=d6><div id=d7><em id=d8>z</em></div></section>"
            "<div id=d9 class=c><input id=d11 required><b id=d12 dir=auto>w</b></div></body>",
            false);
        browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(sheetText);
        const uint64_t baseRules = sheet.rules.Count();
        const char* const extraRules[] = {".d span { color: red }", "li.a { margin-left: 7px }", "#d8 { color: teal }",
                                          "ul > .c { padding-top: 9px }", "[data-x] em { font-size: 30px }"};

        StyleResolver incremental;
        incremental.AddSheet(nullptr, &sheet, "", nullptr);
        RestyleTracker tracker;
        document->styleTracker = &tracker;
        core::Ptr<browser::style::StyledNode> root;
        int fullPasses = 0;
        const auto stylePass = [&]() {
            if (tracker.fullRestyle != 0 || root.Get() == nullptr)
            {
                ++fullPasses;
                root = incremental.RestyleDocument(document.Get());
            }
            else if (tracker.changed != 0)
                root = incremental.UpdateDocument(std::move(root), document.Get(), tracker.MarkedNodes());
            core::Array<const browser::css::SheetIndex*> indexes;
            for (const browser::css::StyleSheet* inUse : incremental.SheetsInUse())
                indexes.PushBack(&inUse->index.dependencies);
            tracker.StylePassDone(document.Get(), indexes);
        };
        stylePass();

        style_test::SeededSequence random(0x5eed0017u);
        const char* const classes[] = {"a", "b", "c", "d", "", "a b", "c d"};
        core::Array<core::Ptr<Node>> detached;
        std::string mutations;
        for (int round = 0; round < 200; ++round)
        {
            core::String id;
            // Half the changes go to the list items, where the sibling rules are.
            const uint32_t listItems[] = {4, 5, 10, 13, 14};
            core::Format(id, "d{0}",
                         random.Next() % 2 == 0 ? listItems[random.Next() % 5] : static_cast<uint32_t>(random.Next() % 15));
            Element* element = document->GetElementById(id.View());
            const uint64_t what = random.Next() % 9;
            mutations += std::to_string(what) + ":" + id.Data() + " ";
            if (what == 8)
            {
                // A sheet edit: a rule inserted at the end, or the last one deleted (down to the
                // sheet's own rules but its last two).
                const bool insert = random.Next() % 2 == 0 || sheet.rules.Count() <= baseRules - 2;
                core::Array<const browser::css::Rule*> changed;
                browser::css::RuleRef edited;
                if (insert)
                {
                    ASSERT_EQ(browser::css::InsertRuleText(sheet.rules, extraRules[random.Next() % 5], sheet.rules.Count(), 0), 0);
                    edited = sheet.rules[sheet.rules.Count() - 1];
                }
                else
                {
                    edited = sheet.rules[sheet.rules.Count() - 1];
                    changed.PushBack(edited.Get());
                    // Deleted rules are marked while the sheet still holds them.
                    tracker.RulesChanged(sheet, changed, true);
                    ASSERT_EQ(browser::css::DeleteRuleAt(sheet.rules, sheet.rules.Count() - 1), 0);
                    changed.Clear();
                }
                sheet.Reindex();
                incremental.ResetSheets();
                incremental.AddSheet(nullptr, &sheet, "", nullptr);
                if (insert)
                {
                    changed.PushBack(edited.Get());
                    tracker.RulesChanged(sheet, changed, true);
                }
            }
            else if (element == nullptr)
            {
                // Bring a removed element back, or nothing.
                if (detached.IsEmpty())
                    continue;
                Element* parent = document->GetElementById(what % 2 == 0 ? "d3" : "d0");
                if (parent == nullptr)
                    continue;
                parent->InsertBefore(std::move(detached[detached.Count() - 1]), parent->FirstChild());
                detached.Resize(detached.Count() - 1);
            }
            else
            {
                switch (what)
                {
                case 0:
                case 1:
                    element->SetAttribute("class", classes[random.Next() % 7]);
                    break;
                case 2:
                    element->SetAttribute("data-x", "1");
                    break;
                case 3:
                    element->RemoveAttribute("data-x");
                    break;
                case 4:
                {
                    // Move under another element.
                    Element* newParent = style_test::RandomNewParent(*document, element, random, 15);
                    if (newParent == nullptr)
                        break;
                    core::Ptr<Node> moved = element->parent->RemoveChild(element);
                    newParent->InsertBefore(std::move(moved), random.Next() % 2 == 0 ? nullptr : newParent->FirstChild());
                    break;
                }
                case 5:
                    if (element->parent != nullptr && element->parent != document->DocumentElement())
                        detached.PushBack(element->parent->RemoveChild(element));
                    break;
                case 6:
                    element->AppendChild(core::Ptr<Node>(new browser::dom::Text("t")));
                    break;
                default:
                    element->SetAttribute("dir", random.Next() % 2 == 0 ? "rtl" : "auto");
                    break;
                }
            }
            stylePass();
            StyleResolver full;
            full.AddSheet(nullptr, &sheet, "", nullptr);
            full.SetKeepFlags(true);
            core::Ptr<browser::style::StyledNode> reference = full.RestyleDocument(document.Get());
            ASSERT_EQ(style_test::CompareTrees(root.Get(), reference.Get()), "") << "round " << round << " after " << mutations;
        }
        document->styleTracker = nullptr;
        // Only the first pass was a full one: every later change was bounded by the tracker.
        EXPECT_EQ(fullPasses, 1);
    }
}

TEST(RestyleTrackerTests, TrackedIncrementalRestylesEqualFullOnesAfterSeededRandomMutations)
{
    {
        SCOPED_TRACE("every kind of rule");
        RunSeededMutations(
        ".a { color: blue; font-size: 20px } .b { margin-left: 1em } .c p { display: none } .a > p { padding-top: 3px }"
        "[data-x] { width: 5em } li + li.b { color: green } .b ~ li { margin-top: 2px } li:first-child { color: red }"
        "li:nth-child(2n) { padding-left: 1px } li:last-child { padding-right: 2px } :empty { margin-bottom: 4px }"
        "section .a { line-height: 2 } .d { --v: 4px } em { margin-top: var(--v, 1px) } div:has(> .b) { color: gray }"
        "ul:has(.c) { border-top: 1px solid } .c * { text-indent: 3px } :invalid { outline-width: 2px }"
        "b:dir(rtl) { color: purple } p:not(.a) span { word-spacing: 1px } #d7 .c { letter-spacing: 1px }"
        ".a + li { border-left-width: 3px } .d ~ * { text-indent: 5px } [data-x] + * span { color: olive }"
        "li:has(+ .b) { outline-width: 1px } li:has(+ * + .a) { outline-offset: 2px } li:has(~ .c) { word-spacing: 3px }"
        "div:has(+ section .a) { padding-bottom: 1px } section:has(~ div .b) { margin-right: 2px }");
    }
    {
        // Only "+" chains and :has() arguments reaching through them: the marks stop where they reach.
        SCOPED_TRACE("sibling rules that reach a bounded way");
        RunSeededMutations(".a { color: blue } .b { margin-left: 1em } li + li.b { color: green } .c + * + li { margin-top: 2px }"
                           ".a + li { border-left-width: 3px } .b + * span { color: olive } .d + section em { color: red }"
                           "li:has(+ .b) { outline-width: 1px } li:has(+ * + .a) { outline-offset: 2px }"
                           "div:has(+ section .a) { padding-bottom: 1px } li:first-child { color: red }");
    }
}

// With the tracker's list of marked nodes, an update enters only the marked children of each
// marked ancestor and leaves every other record where it was; counters of the kept children
// still count, a child that stops counting is counted out, and a removal (after which the list
// is not trusted) falls back to looking at every child. Each pass equals a full restyle.
TEST(RestyleTrackerTests, UpdatesFromTheListOfMarkedNodesTouchOnlyWhatWasMarked)
{
    std::string html = "<!DOCTYPE html><body><ol id=list>";
    for (int i = 0; i < 40; ++i)
        html += "<li id=i" + std::to_string(i) + ">item <em id=e" + std::to_string(i) + ">e</em></li>";
    html += "</ol>";
    for (int i = 0; i < 40; ++i)
        html += "<section id=s" + std::to_string(i) + "><p>text <b id=b" + std::to_string(i) + ">b</b></p></section>";
    // Lists whose items count only through their markers: a restyle that leaves an item's counting
    // alone keeps the counter work of what follows held back.
    html += "<ol id=n>";
    for (int i = 0; i < 20; ++i)
        html += "<li id=n" + std::to_string(i) + ">n</li>";
    html += "</ol><ol id=r reversed>";
    for (int i = 0; i < 10; ++i)
        html += "<li id=r" + std::to_string(i) + ">r</li>";
    html += "</ol>";
    html += "</body>";
    core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument(html.c_str(), false);
    browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(
        ".on { color: red } .hide { display: none } #list > li::before { content: counter(list-item) ' ' }"
        "section::after { content: counter(s) } section { counter-increment: s } .count { counter-increment: s 5 }"
        "ol::after { content: 'end' } .three { counter-increment: list-item 3 } .roman { list-style-type: upper-roman }"
        ".cnt::after { content: counter(list-item) } .set { counter-set: list-item 9 }");
    IncrementallyStyled styled(*document, sheet);
    struct Case
    {
        const char* what;
        void (*change)(Document& document, bool on);
        bool listTrusted;
        // Elements the pass restyles (0: not checked).
        uint64_t restyled;
    };
    const Case cases[] = {
        {"a leaf's class", [](Document& d, bool on) { d.GetElementById("b20")->SetAttribute("class", on ? "on" : ""); },
         true, 1},
        {"two leaves under different parents",
         [](Document& d, bool on) {
             d.GetElementById("e3")->SetAttribute("class", on ? "on" : "");
             d.GetElementById("b37")->SetAttribute("class", on ? "on" : "");
         },
         true, 2},
        {"a list item that stops counting",
         [](Document& d, bool on) { d.GetElementById("i10")->SetAttribute("class", on ? "hide" : ""); }, true, 0},
        {"a section that counts more",
         [](Document& d, bool on) { d.GetElementById("s5")->SetAttribute("class", on ? "count" : ""); }, true, 0},
        {"a leaf's text", [](Document& d, bool on) {
             static_cast<browser::dom::Text*>(d.GetElementById("b8")->FirstChild())->AppendData(on ? "x" : "y");
         },
         true, 0},
        {"a numbered item's class",
         [](Document& d, bool on) { d.GetElementById("n10")->SetAttribute("class", on ? "on" : ""); }, true, 1},
        {"an item's class in a reversed list",
         [](Document& d, bool on) { d.GetElementById("r3")->SetAttribute("class", on ? "on" : ""); }, true, 1},
        {"numbered items' classes, one of them counting by three",
         [](Document& d, bool on) {
             d.GetElementById("n2")->SetAttribute("class", on ? "on" : "");
             d.GetElementById("n4")->SetAttribute("class", on ? "three" : "");
             d.GetElementById("n6")->SetAttribute("class", on ? "on" : "");
         },
         true, 0},
        {"a numbered item's value", [](Document& d, bool on) { ToggleAttribute(d.GetElementById("n5"), "value", "40", on); },
         true, 0},
        {"a numbered item's marker type",
         [](Document& d, bool on) { d.GetElementById("n7")->SetAttribute("class", on ? "roman" : ""); }, true, 0},
        {"a numbered item's counter-set and a later item's ::after",
         [](Document& d, bool on) {
             d.GetElementById("n1")->SetAttribute("class", on ? "set" : "");
             d.GetElementById("n12")->SetAttribute("class", on ? "cnt" : "");
         },
         true, 0},
        {"the numbered list reversed", [](Document& d, bool on) { ToggleAttribute(d.GetElementById("n"), "reversed", "", on); },
         true, 0},
        {"a removal, then a leaf's class",
         [](Document& d, bool on) {
             Element* section = d.GetElementById("s30");
             if (on)
                 section->AppendChild(core::Ptr<Node>(new Element("i", browser::dom::HTMLNamespace)));
             else
                 section->RemoveChild(section->LastChild());
             d.GetElementById("b2")->SetAttribute("class", on ? "on" : "");
         },
         false, 0},
    };
    for (const Case& c : cases)
        for (int on = 1; on >= 0; --on)
        {
            const browser::style::StyledNode* keptBefore = styled.RecordOf("s0");
            c.change(*document, on != 0);
            if (c.listTrusted || on != 0)
                ASSERT_NE(styled.tracker.MarkedNodes(), nullptr) << c.what;
            else
                ASSERT_EQ(styled.tracker.MarkedNodes(), nullptr) << c.what;
            ASSERT_EQ(styled.tracker.fullRestyle, 0) << c.what;
            styled.Update();
            if (c.restyled != 0)
            {
                EXPECT_EQ(styled.incremental.RestyledCount(), c.restyled) << c.what;
            }
            EXPECT_EQ(styled.RecordOf("s0"), keptBefore) << c.what;
            core::Ptr<browser::style::StyledNode> reference = styled.Full(true);
            ASSERT_EQ(style_test::CompareTrees(styled.root.Get(), reference.Get()), "") << c.what << (on ? ", done" : ", undone");
            EXPECT_EQ(style_test::CompareGeneratedContent(styled.root.Get(), reference.Get()), "") << c.what;
        }
}
}
