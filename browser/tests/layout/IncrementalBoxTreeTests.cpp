// The box tree kept between updates through the restyle tracker: after seeded random DOM edits
// (classes, attributes, style attributes, text, insertions and removals), the tree rebuilt over
// the previous one and laid out with the caches equals a tree built and laid out from nothing.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/layout/BlockFlow.h"
#include "browser/layout/BoxTree.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/LayoutEntry.h"
#include "browser/layout/LayoutThreadState.h"
#include "browser/layout/LayoutVerifier.h"
#include "browser/style/RestyleTracker.h"
#include "browser/style/StyleResolver.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace incremental_box_tree_tests
{
using browser::layout::LayoutBox;

namespace
{

    constexpr const char* kTrackedSheet =
        "head { display: none } html, body { margin: 0 } body { font-size: 16px } "
        ".none { display: none } .blk { display: block } .inl { display: inline } .cnt { display: contents } "
        ".fl { float: left; width: 70px } .fr { float: right; width: 50px } .ib { display: inline-block } "
        ".flex { display: flex } .tc { display: table-cell } .tr { display: table-row } "
        ".li { display: list-item } .p { padding: 3px 9px } .w { width: 150px } .m { margin: 4px 13px } "
        "[data-d=n] { display: none } [data-d=i] { display: inline } [data-d=b] { display: block } "
        "[data-d=c] { display: contents } [data-d=f] { float: right; width: 40px }";

    // A document kept as the page keeps it: the tracker marks what the DOM edits touch, the style
    // pass restyles that, and the box tree is built over the previous one.
    struct TrackedDocument
    {
        core::Ptr<browser::dom::Document> document;
        browser::css::StyleSheet sheet;
        browser::style::StyleResolver resolver;
        browser::style::RestyleTracker tracker;
        core::Ptr<browser::style::StyledNode> styled;
        core::Ptr<LayoutBox> root;
        uint32_t builtAt = 0;
        browser::layout::FixedTextMeasurer measurer;

        explicit TrackedDocument(const std::string& html, const std::string& css = kTrackedSheet)
            : document(browser::HtmlTreeBuilder::ParseDocument(("<!DOCTYPE html>" + html).c_str(), false)),
              sheet(browser::css::StyleSheet::Parse(css.c_str()))
        {
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            document->styleTracker = &tracker;
            Update();
        }
        ~TrackedDocument() { document->styleTracker = nullptr; }

        void Update()
        {
            if (tracker.fullRestyle != 0 || !styled)
                styled = resolver.RestyleDocument(document.Get());
            else if (tracker.changed != 0)
                styled = resolver.UpdateDocument(std::move(styled), document.Get(), tracker.MarkedNodes());
            core::Array<const browser::css::SheetIndex*> indexes;
            for (const browser::css::StyleSheet* inUse : resolver.SheetsInUse())
                indexes.PushBack(&inUse->index.dependencies);
            tracker.StylePassDone(document.Get(), indexes);
            const uint32_t generation = builtAt;
            builtAt = resolver.Generation();
            root = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, std::move(root), generation);
            browser::layout::LayOut(root.Get(), 800, 600, &measurer, 0, 0);
        }

        std::string CompareWithFresh()
        {
            core::Ptr<LayoutBox> fresh = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, nullptr, 0);
            {
                browser::layout::LayoutCachesScope off(true);
                browser::layout::LayOut(fresh.Get(), 800, 600, &measurer, 0, 0);
            }
            if (!fresh || !root)
                return fresh || root ? "one tree is empty" : "equal";
            core::String message;
            if (!browser::layout::CompareLayoutTrees(*fresh, *root, message))
                return std::string(message.View().Begin(), message.View().Length());
            // The verifier compares the collapsed borders' rectangles; their colours too.
            std::vector<const LayoutBox*> a{fresh.Get()};
            std::vector<const LayoutBox*> b{root.Get()};
            while (!a.empty() && !b.empty())
            {
                const LayoutBox* x = a.back();
                const LayoutBox* y = b.back();
                a.pop_back();
                b.pop_back();
                if (x->collapsedBorders.Count() != y->collapsedBorders.Count())
                    return "collapsed border counts differ";
                for (uint64_t i = 0; i < x->collapsedBorders.Count(); ++i)
                    if (x->collapsedBorders[i].colour != y->collapsedBorders[i].colour)
                        return "collapsed border colours differ";
                for (const LayoutBox* child : x->children)
                    if (child != nullptr)
                        a.push_back(child);
                for (const LayoutBox* child : y->children)
                    if (child != nullptr)
                        b.push_back(child);
            }
            return "equal";
        }

        browser::dom::Element* Body()
        {
            for (browser::dom::Node* node = document.Get(); node != nullptr; node = node->NextInTree(document.Get()))
                if (browser::dom::IsElement(node) && static_cast<browser::dom::Element*>(node)->IsHTML("body"))
                    return static_cast<browser::dom::Element*>(node);
            return nullptr;
        }

        // The body and what is in it, elements or text nodes, in tree order.
        std::vector<browser::dom::Node*> Nodes(bool text)
        {
            std::vector<browser::dom::Node*> found;
            browser::dom::Element* body = Body();
            for (browser::dom::Node* node = body; node != nullptr; node = node->NextInTree(body))
                if (text ? node->nodeType == browser::dom::TextNodeType : browser::dom::IsElement(node))
                    found.push_back(node);
            return found;
        }
    };

    const char* const kTrackedDocument =
        "<body><div id=a>Words before <span id=s1>a span <b>bold</b> text</span> and <span id=s2>an inline "
        "<div id=d1>block inside</div> after</span> tail.</div>"
        "<div id=f><div class=fl>left float with words</div><p>text beside <em>the</em> float that wraps "
        "around it</p><div class=fr>right</div><p>more</p></div>"
        "<ul id=l><li>one</li><li class=p>two <i>it</i></li><li>three</li></ul>"
        "<table id=t><tr><td>cell</td><td>other cell</td></tr><tr><td>x</td><td><div>in cell</div></td></tr></table>"
        "<div id=c class=cnt><p>in contents</p>loose text<span>span</span></div>"
        "<div id=deep><div><div><div><p id=keep>deep paragraph</p><p>another <span>one</span></p></div></div>"
        "</div></div><div class=flex><div>flex a</div><div>flex b</div></div></body>";
}

namespace
{
    // Seeded random DOM edits on the document, each followed by a tracked update: the tree built
    // over the previous one and laid out with the caches must equal a fresh one after every step.
    void CheckRandomTrackedEdits(const std::string& html, const std::vector<std::string>& moreStyles = {})
    {
    const std::vector<std::string> classes = {"none", "blk", "inl", "cnt", "fl", "fr", "ib", "flex",
                                              "tc",   "tr",  "li",  "p",   "w",  "m"};
    const std::vector<std::string> attributes = {"n", "i", "b", "c", "f"};
    std::vector<std::string> styles = {"display: contents", "float: right; width: 40px", "display: table-cell",
                                             "padding-left: 7px", "display: inline-block; width: 80px",
                                             "display: none", "display: block", "display: inline"};
    styles.insert(styles.end(), moreStyles.begin(), moreStyles.end());
    const std::vector<std::string> tags = {"span", "div", "p", "li", "td", "b"};
    uint64_t reused = 0;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
    {
        TrackedDocument doc(html);
        ASSERT_EQ(doc.CompareWithFresh(), "equal") << "seed " << seed << " before any change";
        std::mt19937 random(seed);
        for (int step = 0; step < 50; ++step)
        {
            const LayoutBox* keptBefore = doc.root->FindBoxForNode(doc.document->GetElementById("keep"));
            std::vector<browser::dom::Node*> elements = doc.Nodes(false);
            auto* element = static_cast<browser::dom::Element*>(elements[random() % elements.size()]);
            std::string what;
            // Held to the end of the step: the message names it.
            core::Ptr<browser::dom::Node> removed;
            switch (random() % 6)
            {
            case 0:
            {
                std::string value;
                for (uint32_t n = random() % 3; n > 0; --n)
                    value += classes[random() % classes.size()] + " ";
                element->SetAttribute("class", value.c_str());
                what = "class=\"" + value + "\"";
                break;
            }
            case 1:
                if (random() % 4 == 0)
                {
                    element->RemoveAttribute("data-d");
                    what = "data-d removed";
                }
                else
                {
                    const std::string value = attributes[random() % attributes.size()];
                    element->SetAttribute("data-d", value.c_str());
                    what = "data-d=" + value;
                }
                break;
            case 2:
            {
                const std::string value = random() % 5 == 0 ? "" : styles[random() % styles.size()];
                element->SetAttribute("style", value.c_str());
                what = "style=\"" + value + "\"";
                break;
            }
            case 3:
            {
                std::vector<browser::dom::Node*> texts = doc.Nodes(true);
                if (texts.empty())
                    continue;
                auto* text = static_cast<browser::dom::Text*>(texts[random() % texts.size()]);
                if (random() % 2 == 0)
                {
                    text->AppendData(" and some more words");
                    what = "text appended";
                }
                else
                {
                    text->data = random() % 3 == 0 ? core::String("") : core::String("replaced words here");
                    doc.document->styleTracker->TextChanged(text);
                    what = "text replaced";
                }
                break;
            }
            case 4:
            {
                const std::string tag = tags[random() % tags.size()];
                core::Ptr<browser::dom::Element> made = core::MakePtr<browser::dom::Element>(
                    core::StringView(tag.c_str()), browser::dom::HTMLNamespace);
                made->AppendChild(core::MakePtr<browser::dom::Text>("new words"));
                if (random() % 3 == 0)
                    made->SetAttribute("class", classes[random() % classes.size()].c_str());
                browser::dom::Node* before = element->children.IsEmpty() ? nullptr : element->children[0].Get();
                for (uint32_t n = random() % 3; n > 0 && before != nullptr; --n)
                    before = before->nextSibling;
                element->InsertBefore(std::move(made), before);
                what = "<" + tag + "> inserted";
                break;
            }
            default:
                if (element == doc.Body())
                    continue;
                removed = element->parent->RemoveChild(element);
                what = "removed";
                break;
            }
            doc.Update();
            const LayoutBox* keptAfter = doc.root->FindBoxForNode(doc.document->GetElementById("keep"));
            reused += keptBefore != nullptr && keptBefore == keptAfter ? 1 : 0;
            const core::StringView id = element->Id();
            ASSERT_EQ(doc.CompareWithFresh(), "equal")
                << "seed " << seed << " step " << step << ": <" << std::string(element->localName.View().Begin(),
                                                                                element->localName.View().Length())
                << " id=" << std::string(id.Begin(), id.Length()) << "> " << what;
        }
    }
    // The comparison only means something where boxes were kept.
    EXPECT_GT(reused, 0u);
    }
}

TEST(IncrementalBoxTree, TrackedEditsEqualAFreshBuild)
{
    CheckRandomTrackedEdits(kTrackedDocument);
}

TEST(IncrementalBoxTree, TrackedEditsAmongManySiblingsEqualAFreshBuild)
{
    // Containers with many children remember where each child started, and a later flow visits
    // only the changed children and those after them until a start is the remembered one again:
    // edits that change heights, margins that collapse, floats, positioned and relatively
    // offset children, among wide rows of siblings (the body's own children among them).
    std::string html = "<body>";
    for (int i = 0; i < 18; ++i)
        html += "<p id=b" + std::to_string(i) + (i % 5 == 2 ? " class=m" : "") + ">body child " +
                std::to_string(i) + (i % 4 == 1 ? " <span>with a span</span>" : "") + "</p>";
    html += "<div id=w>";
    for (int i = 0; i < 24; ++i)
        html += std::string("<div") + (i % 7 == 3 ? " class=m" : i % 7 == 5 ? " class=p" : "") + ">row " +
                std::to_string(i) + (i == 9 ? "<div id=keep>kept inside</div>" : "") +
                (i % 6 == 4 ? "<div></div>" : "") + "</div>";
    html += "</div><div id=e>";
    for (int i = 0; i < 20; ++i)
        html += i % 3 == 0 ? "<div></div>" : "<div class=m><div class=m>x</div></div>";
    html += "</div></body>";
    CheckRandomTrackedEdits(html, {"position: relative; top: 3px", "position: absolute; top: 5px", "margin-top: 12px",
                                   "margin-bottom: -6px", "height: 30px", "clear: both; margin-top: 4px",
                                   "float: left; width: 30px; height: 40px"});
}

TEST(IncrementalBoxTree, RemembersFlowsOnlyWhereTheChildrenStayed)
{
    // A container of many rows whose box is moved after its flow (a relative offset, a flex or
    // grid item placed at the origin and then moved, a middle-aligned cell, an offset ancestor)
    // holds its children where the move took them: a later flow must not skip them as if they
    // stood where the flow put them. Each edit keeps the row's height, so where the flow may be
    // resumed, it is.
    std::string rows;
    for (int i = 0; i < 20; ++i)
        rows += std::string("<div") + (i == 5 ? " id=r5" : "") + ">row</div>";
    struct Case
    {
        const char* name;
        std::string html;
        bool resumes;
    };
    const std::vector<Case> cases = {
        {"in place", "<body><div>" + rows + "</div></body>", true},
        {"relatively offset", "<body><div style=\"position: relative; top: 10px\">" + rows + "</div></body>", false},
        {"flex item", "<body style=\"display: flex\"><div style=\"width: 100px\">s</div><div style=\"width: 300px\">" + rows + "</div></body>",
         false},
        {"grid item",
         "<body style=\"display: grid; grid-template-columns: 100px 300px\"><div>s</div><div>" + rows + "</div></body>",
         false},
        {"in a middle-aligned cell",
         "<body><table style=\"table-layout: fixed; width: 600px\"><tr><td style=\"height: 900px; "
         "vertical-align: middle\"><div>" + rows + "</div></td><td>x</td></tr></table></body>",
         false},
        {"inside an offset ancestor",
         "<body><div style=\"position: relative; left: 7px; top: 10px\"><div class=p><div>" + rows +
             "</div></div></div></body>",
         false},
    };
    for (const Case& c : cases)
    {
        TrackedDocument doc(c.html);
        ASSERT_EQ(doc.CompareWithFresh(), "equal") << c.name << " before any change";
        for (const char* value : {"w", "", "w"})
        {
            const uint64_t resumedBefore = browser::layout::ResumedFlowCount();
            doc.document->GetElementById("r5")->SetAttribute("class", value);
            doc.Update();
            EXPECT_EQ(doc.CompareWithFresh(), "equal") << c.name << ", class=\"" << value << "\"";
            if (c.resumes)
            {
                EXPECT_GT(browser::layout::ResumedFlowCount(), resumedBefore)
                    << c.name << ", class=\"" << value << "\"";
            }
        }
    }
}

TEST(IncrementalBoxTree, NoFlowIsRememberedOrResumedWithTheCachesOff)
{
    // With the caches switched off, a flow neither resumes the record of the last one nor leaves
    // one for the next.
    std::string html = "<body><div>";
    for (int i = 0; i < 20; ++i)
        html += std::string("<div") + (i == 5 ? " id=r5" : "") + ">row</div>";
    html += "</div></body>";
    TrackedDocument doc(html);
    browser::dom::Element* row = doc.document->GetElementById("r5");
    uint64_t before = browser::layout::ResumedFlowCount();
    {
        browser::layout::LayoutCachesScope off(true);
        row->SetAttribute("class", "w");
        doc.Update();
    }
    EXPECT_EQ(browser::layout::ResumedFlowCount(), before);
    EXPECT_EQ(doc.CompareWithFresh(), "equal");
    row->SetAttribute("class", "");
    doc.Update();
    EXPECT_EQ(browser::layout::ResumedFlowCount(), before) << "a record was left by the flow with the caches off";
    EXPECT_EQ(doc.CompareWithFresh(), "equal");
    before = browser::layout::ResumedFlowCount();
    row->SetAttribute("class", "w");
    doc.Update();
    EXPECT_GT(browser::layout::ResumedFlowCount(), before);
    EXPECT_EQ(doc.CompareWithFresh(), "equal");
}

TEST(IncrementalBoxTree, KeptSubtreesAreNotRebuilt)
{
    // A class change on one paragraph keeps the boxes of its siblings and of the other subtrees as
    // the same objects; a change inside a kept subtree rebuilds only its way down.
    TrackedDocument doc("<body><div id=x><p id=p1>one <b id=b1>bold</b></p><p id=p2>two</p></div>"
                        "<div id=y><p id=p3>three <i id=i3>it</i></p></div></body>");
    const auto box = [&](const char* id) { return doc.root->FindBoxForNode(doc.document->GetElementById(id)); };
    const LayoutBox* p2 = box("p2");
    const LayoutBox* y = box("y");
    doc.document->GetElementById("p1")->SetAttribute("class", "p");
    doc.Update();
    EXPECT_EQ(box("p2"), p2);
    EXPECT_EQ(box("y"), y);
    const LayoutBox* p3 = box("p3");
    doc.document->GetElementById("i3")->SetAttribute("class", "blk");
    doc.Update();
    EXPECT_NE(box("p3"), p3) << "rebuilt on the way down to the change";
    EXPECT_EQ(box("p2"), p2);
    EXPECT_EQ(doc.CompareWithFresh(), "equal");
}

TEST(IncrementalBoxTree, AChangeBelowKeepsTheAncestorsBoxesWhereItsNewBoxTakesTheOldPlace)
{
    // One element's class changes. Where its new box is one block in the old box's place, every
    // ancestor keeps its box and only the changed one is new; where the place could change (a
    // block turning float among inline content, a box appearing or going, a display: contents
    // parent, a ::before beside it) the parent is built again. Either way the tree equals a fresh one.
    struct Case
    {
        const char* what;
        const char* html;
        const char* css;
        const char* className;
        bool parentKept;
    };
    const std::string sheet = kTrackedSheet;
    const Case cases[] = {
        {"a block deep inside", "<section id=k><div><p>a</p></div><div><p id=c>b <b>c</b></p></div></section><p>z</p>",
         "", "p", true},
        {"a flex item", "<div id=k class=flex><div id=c>a</div><div>b</div></div>", "", "w", true},
        {"a list item", "<ul id=k><li>a</li><li id=c>b</li><li>c</li></ul>", "", "m", true},
        {"a block turning float among inline content", "<div id=k>words <div id=c>c</div> more</div>", "", "fl",
         false},
        {"a float turning block", "<div id=k><div>a</div><div id=c class=fl>c</div><div>b</div></div>", "", "",
         false},
        {"a hidden block appearing", "<div id=k><p>a</p><p id=c class=none>b</p></div>", "", "blk", false},
        {"a block going", "<div id=k><p>a</p><p id=c>b</p><p>d</p></div>", "", "none", false},
        {"a block turning inline", "<div id=k><p>a</p><p id=c>b</p><p>d</p></div>", "", "inl", false},
        {"a block inside a display: contents child", "<div id=k><div class=cnt><p id=c>x</p></div><p>y</p></div>",
         "", "p", false},
        {"a block beside a ::before", "<div id=k><p id=c>x</p><p>y</p></div>", " #k::before { content: 'b' }", "p",
         false},
        // The kept parent's dependency flags take in the new box's: its percentage height is seen.
        {"a block gaining a percentage height", "<div id=k style='height: 200px'><div id=c>x</div><div>y</div></div>",
         " .half { height: 50% }", "half", true},
    };
    for (const Case& c : cases)
    {
        TrackedDocument doc(std::string("<body>") + c.html + "</body>", sheet + c.css);
        const auto box = [&](const char* id) { return doc.root->FindBoxForNode(doc.document->GetElementById(id)); };
        const LayoutBox* body = doc.root->FindBoxForNode(doc.Body());
        const LayoutBox* parent = box("k");
        const LayoutBox* changed = box("c");
        ASSERT_NE(parent, nullptr) << c.what;
        doc.document->GetElementById("c")->SetAttribute("class", c.className);
        doc.Update();
        EXPECT_EQ(doc.root->FindBoxForNode(doc.Body()), body) << c.what;
        EXPECT_EQ(box("k") == parent, c.parentKept) << c.what;
        if (c.parentKept)
        {
            EXPECT_NE(box("c"), changed) << c.what;
        }
        // What the changed element's new box's flags hold, the parent's and the root's hold too.
        if (LayoutBox* now = doc.root->FindBoxForNode(doc.document->GetElementById("c")))
        {
            const uint8_t flags = now->DependencyFlags();
            EXPECT_EQ(box("k")->DependencyFlags() & flags, flags) << c.what;
            EXPECT_EQ(doc.root->DependencyFlags() & flags, flags) << c.what;
        }
        EXPECT_EQ(doc.CompareWithFresh(), "equal") << c.what;
        // And back. The kept boxes' flags are those of a tree built anew: none stays for a
        // box that is gone.
        doc.document->GetElementById("c")->SetAttribute("class", "");
        doc.Update();
        EXPECT_EQ(doc.CompareWithFresh(), "equal") << c.what << ", undone";
        core::Ptr<LayoutBox> fresh = browser::layout::BuildBoxTree(doc.styled.Get(), nullptr, nullptr, nullptr, 0);
        for (browser::dom::Node* node : {static_cast<browser::dom::Node*>(doc.document->GetElementById("k")),
                                         static_cast<browser::dom::Node*>(doc.Body())})
            if (LayoutBox* kept = doc.root->FindBoxForNode(node))
            {
                EXPECT_EQ(kept->DependencyFlags(), fresh->FindBoxForNode(node)->DependencyFlags())
                    << c.what << ", undone";
            }
    }
}

TEST(IncrementalBoxTree, CollapsedTableBordersFollowEdits)
{
    // Borders of cells, rows, row groups, columns and the table changed, and rows and cells
    // inserted and removed, at random: the borders kept from the last layout and resolved again
    // only around what changed equal those of a fresh layout, widths, places and colours.
    const std::string css =
        "head { display: none } html, body { margin: 0 } body { font-size: 16px } "
        "table { border-collapse: collapse } td { border: 1px solid black; padding: 2px } "
        ".thick { border: 4px solid red } .dash { border: 3px dashed blue } .hide { border: 2px hidden } "
        ".wide { border-left: 6px double green } .none { border: none } .pad { padding-left: 5px } "
        ".gone { display: none } .rtl { direction: rtl }";
    std::string html = "<body><table id=t><colgroup id=g><col id=k0><col id=k1></colgroup><col id=k2>"
                       "<tbody id=b0>";
    for (int r = 0; r < 5; ++r)
    {
        html += "<tr id=r" + std::to_string(r) + ">";
        for (int c = 0; c < 3; ++c)
            html += "<td id=c" + std::to_string(r) + std::to_string(c) + (r == 1 && c == 0 ? " rowspan=2" : "") +
                    ">w" + std::to_string(c) + "</td>";
        html += "</tr>";
    }
    html += "</tbody><tbody id=b1><tr id=r5><td id=c50 colspan=2>span</td><td id=c52>x</td></tr></tbody></table>";
    const std::vector<std::string> classes = {"thick", "dash", "hide", "wide", "none", "pad", "gone", "rtl"};
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u})
    {
        TrackedDocument doc(html, css);
        ASSERT_EQ(doc.CompareWithFresh(), "equal") << "seed " << seed << " before any change";
        std::mt19937 random(seed);
        for (int step = 0; step < 40; ++step)
        {
            std::vector<browser::dom::Node*> elements = doc.Nodes(false);
            auto* element = static_cast<browser::dom::Element*>(elements[random() % elements.size()]);
            std::string what;
            core::Ptr<browser::dom::Node> removed;
            const uint32_t action = random() % 8;
            if (action < 6)
            {
                const std::string value = random() % 4 == 0 ? "" : classes[random() % classes.size()];
                element->SetAttribute("class", value.c_str());
                what = "class=\"" + value + "\"";
            }
            else if (action == 6 && (element->IsHTML("tr") || element->IsHTML("tbody")))
            {
                core::Ptr<browser::dom::Element> made = core::MakePtr<browser::dom::Element>(
                    core::StringView(element->IsHTML("tr") ? "td" : "tr"), browser::dom::HTMLNamespace);
                made->AppendChild(core::MakePtr<browser::dom::Text>("new"));
                if (random() % 2 == 0)
                    made->SetAttribute("class", classes[random() % classes.size()].c_str());
                element->InsertBefore(std::move(made), element->children.IsEmpty() ? nullptr : element->children[0].Get());
                what = "child inserted";
            }
            else if (action == 7 && (element->IsHTML("tr") || element->IsHTML("td")))
            {
                removed = element->parent->RemoveChild(element);
                what = "removed";
            }
            else
                continue;
            doc.Update();
            const core::StringView id = element->Id();
            ASSERT_EQ(doc.CompareWithFresh(), "equal")
                << "seed " << seed << " step " << step << ": #" << std::string(id.Begin(), id.Length()) << " " << what;
        }
    }
}
}
