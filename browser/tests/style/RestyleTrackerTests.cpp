// The restyle tracker on real documents and sheets: the marks that attribute, class and id
// changes, insertions, text, state, focus and hover changes leave, and the changes that demand a
// full restyle.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/RestyleTracker.h"
#include "browser/style/StyledNode.h"

#include <gtest/gtest.h>

#include <string>

using browser::dom::Document;
using browser::dom::Element;
using browser::dom::Node;
using browser::style::RestyleTracker;

namespace
{
    // A parsed document and sheet with the tracker attached as after a style pass.
    class TrackedPage
    {
    public:
        TrackedPage(const char* html, const char* css)
            : document(browser::HtmlTreeBuilder::ParseDocument(html, false)), sheet(browser::css::StyleSheet::Parse(css))
        {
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

        core::Ptr<Document> document;
        browser::css::StyleSheet sheet;
        RestyleTracker tracker;
    };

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
