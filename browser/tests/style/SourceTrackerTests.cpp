// The source tracker on parsed documents: which refresh kinds insertions, removals, attribute,
// text and data changes set, in documents, detached trees and shadow trees, and that every
// change still reaches the restyle tracker.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/RestyleTracker.h"
#include "browser/style/SourceTracker.h"

#include <gtest/gtest.h>

namespace source_tracker_tests
{
using browser::SourceTracker;
using browser::dom::Document;
using browser::dom::Element;
using browser::dom::Node;

namespace
{
    // A parsed document with both trackers in place and nothing pending.
    class SourcePage
    {
    public:
        // Members are built in declaration order, so restyle exists before sources takes its
        // address. The document is parsed before a tracker is attached to it, so the nodes the
        // parser inserts are not reported.
        explicit SourcePage(const char* html)
            : document(browser::HtmlTreeBuilder::ParseDocument(html, false)), sources(&restyle)
        {
            core::Array<const browser::css::SheetIndex*> none;
            restyle.StylePassDone(document.Get(), none);
            document->styleTracker = &sources;
            // Cleared last, so that a test reads only the kinds its own changes set.
            sources.pending = 0;
        }
        // The document holds a bare pointer to sources, and members are destroyed in reverse
        // order, the document last. Without the reset it would still point at a destroyed tracker
        // while its nodes are released.
        ~SourcePage() { document->styleTracker = nullptr; }

        Element* Get(const char* id) { return document->GetElementById(id); }

        core::Ptr<Document> document;
        browser::style::RestyleTracker restyle;
        SourceTracker sources;
    };

    // The new node has no parent and belongs to the returned pointer until that is moved into
    // AppendChild or InsertBefore.
    core::Ptr<Node> NewElement(const char* name, uint8_t ns = browser::dom::HTMLNamespace)
    {
        return core::Ptr<Node>(new Element(name, ns));
    }

    // The parser turns the template into the shadow root of h. There is no space between the tags,
    // so the first child of st is its text "p{}".
    const char* const kShadowPage = "<!DOCTYPE html><div id=h><template shadowrootmode=open><p id=in>x</p>"
                                    "<img id=pic src=a><style id=st>p{}</style></template></div><div id=d></div>";

    // A lookup by id in the document does not enter shadow trees, so this goes through the host.
    // The page must come from kShadowPage: a missing h or shadow root is not checked for.
    Element* InShadow(SourcePage& page, const char* id)
    {
        return page.Get("h")->shadowRoot->GetElementById(id);
    }
}

TEST(SourceTrackerTests, AttributeChangesSetTheirKinds)
{
    struct Case
    {
        const char* element;
        uint8_t ns;
        const char* attribute;
        // The whole expected value of pending, compared for equality, so an extra bit fails a row
        // as much as a missing one.
        uint8_t kinds;
    };
    const uint8_t html = browser::dom::HTMLNamespace;
    const uint8_t svg = browser::dom::SVGNamespace;
    // The same attribute counts or not by element and namespace: name sets 0x20 on a form but
    // nothing on a div, and data sets 0x02 on an HTML object but nothing on an SVG one.
    const Case cases[] = {
        {"div", html, "id", 0x20},          {"div", html, "name", 0},           {"form", html, "name", 0x20},
        {"img", html, "name", 0x20},        {"style", html, "media", 0x01},     {"style", svg, "type", 0x01},
        {"link", html, "href", 0x01},       {"input", html, "src", 0x08},       {"input", html, "value", 0},
        {"embed", html, "type", 0x08},      {"video", html, "poster", 0x08},    {"video", html, "src", 0},
        {"img", html, "srcset", 0x08},      {"source", html, "src", 0},         {"source", html, "media", 0x08},
        {"object", html, "data", 0x02},     {"object", svg, "data", 0},         {"base", html, "href", 0x10},
        {"base", html, "target", 0},        {"iframe", html, "src", 0},
        // Style, data- and aria- names count for style sources only, as any name does there.
        {"style", html, "style", 0x01},     {"link", html, "data-x", 0x01},     {"style", svg, "aria-label", 0x01},
        {"div", html, "style", 0},          {"img", html, "data-src", 0},       {"object", html, "aria-label", 0},
        {"input", html, "data-type", 0},    {"base", html, "data-href", 0},
    };
    for (const Case& c : cases)
    {
        SourcePage page("<!DOCTYPE html><body id=b></body>");
        Element* element = static_cast<Element*>(page.Get("b")->AppendChild(NewElement(c.element, c.ns)));
        // Putting the element into the document can set kinds by itself, as a style element does,
        // so they are dropped before the attribute is changed.
        page.sources.pending = 0;
        element->SetAttribute(c.attribute, "1");
        EXPECT_EQ(page.sources.pending, c.kinds) << c.element << " " << c.attribute;
        // The restyle tracker was told as well.
        EXPECT_EQ(page.restyle.changed, 1) << c.element << " " << c.attribute;
    }
}

TEST(SourceTrackerTests, InsertionsCountOnlyInsideADocument)
{
    // The tracker is reached through the document, so a change in a tree outside it has nobody to
    // report to.
    SourcePage page("<!DOCTYPE html><body id=b></body>");
    // A style element put into a detached tree sets nothing ...
    core::Ptr<Node> detached = NewElement("div");
    detached->AppendChild(NewElement("style"));
    EXPECT_EQ(page.sources.pending, 0);
    // ... until that tree enters the document.
    page.Get("b")->AppendChild(std::move(detached));
    // The style element is a child of the inserted div, so the whole subtree is searched and not
    // just its root.
    EXPECT_EQ(page.sources.pending, 0x01);

    struct Case
    {
        const char* html;
        // Kinds of several nodes in one subtree are combined: the div with an id gives 0x20 and
        // the base inside it 0x10, together 0x30.
        uint8_t kinds;
    };
    const Case cases[] = {
        {"<object></object>", 0x02},
        {"<iframe></iframe>", 0x04},
        {"<div><video></video></div>", 0x08},
        {"<input type=image>", 0x08},
        {"<input type=text>", 0},
        {"<div id=x><base></div>", 0x30},
        {"<form name=f></form>", 0x20},
        {"<p name=f></p>", 0},
    };
    for (const Case& c : cases)
    {
        SourcePage target("<!DOCTYPE html><body id=b></body>");
        // This second document gets no tracker, so parsing the snippet and taking the node out of
        // it leave the target's pending at 0.
        core::Ptr<Document> source = browser::HtmlTreeBuilder::ParseDocument(c.html, false);
        Element* body = source->Body();
        // The snippet's element has to land in the body. A bare base would be put into the head by
        // the parser, which is why its row wraps it in a div.
        Node* first = body->FirstChild();
        core::Ptr<Node> moved = body->RemoveChild(first);
        target.Get("b")->AppendChild(std::move(moved));
        EXPECT_EQ(target.sources.pending, c.kinds) << c.html;
        // Removing it again sets the same kinds.
        target.sources.pending = 0;
        // The body of the target was empty before, so its first child is the moved node. The
        // returned pointer is dropped here, which releases the subtree, so its kinds must be found
        // during the removal.
        target.Get("b")->RemoveChild(target.Get("b")->FirstChild());
        EXPECT_EQ(target.sources.pending, c.kinds) << c.html;
    }
}

// In the document an id on a div sets 0x20, while the id change in the shadow tree below sets
// nothing. Only the style element's change is counted there.
TEST(SourceTrackerTests, ShadowTreesCountOnlyForStyleSources)
{
    {
        SourcePage page(kShadowPage);
        InShadow(page, "pic")->SetAttribute("src", "b");
        EXPECT_EQ(page.sources.pending, 0);
        InShadow(page, "in")->SetAttribute("id", "other");
        EXPECT_EQ(page.sources.pending, 0);
        // Pending was still 0 after the two changes before, so the 0x01 comes from this one alone.
        InShadow(page, "st")->SetAttribute("media", "print");
        EXPECT_EQ(page.sources.pending, 0x01);
    }
    {
        // Text inside a style element of a shadow tree.
        SourcePage page(kShadowPage);
        // The cast relies on the parser having made a text node of the style element's content.
        static_cast<browser::dom::Text*>(InShadow(page, "st")->FirstChild())->AppendData(" ");
        EXPECT_EQ(page.sources.pending, 0x01);
    }
    {
        // Inserting a host whose shadow root has adopted sheets, and one whose shadow tree holds a
        // style element (found by the walk over remembered shadow roots).
        for (bool adopted : {true, false})
        {
            // A new page for both rounds, as the first would leave 0x01 set and hide a failure of
            // the second.
            SourcePage page("<!DOCTYPE html><body id=b></body>");
            core::Ptr<Node> host = NewElement("div");
            browser::dom::ShadowRoot* shadow = browser::dom::AttachShadowRoot(static_cast<Element*>(host.Get()), 0);
            // Asserted and not just expected, since the lines below write through the pointer.
            ASSERT_NE(shadow, nullptr);
            if (adopted)
                shadow->hasAdoptedStyleSheets = 1;
            else
            {
                // The style element sits below a span, so looking at the direct children of the
                // shadow root would not find it. In the other round the shadow tree stays empty
                // and only the flag can set the kind.
                Node* inner = shadow->AppendChild(NewElement("span"));
                inner->AppendChild(NewElement("style"));
            }
            page.Get("b")->AppendChild(std::move(host));
            EXPECT_EQ(page.sources.pending, 0x01) << adopted;
        }
    }
}

TEST(SourceTrackerTests, StyleTextProcessingInstructionsAndWholesaleChanges)
{
    SourcePage page("<!DOCTYPE html><style id=s>p{}</style><p id=p>x</p>");
    // The same kind of edit is made twice, and the parent of the text decides: nothing for the
    // paragraph, 0x01 for the style element.
    static_cast<browser::dom::Text*>(page.Get("p")->FirstChild())->AppendData("y");
    EXPECT_EQ(page.sources.pending, 0);
    static_cast<browser::dom::Text*>(page.Get("s")->FirstChild())->AppendData(" ");
    EXPECT_EQ(page.sources.pending, 0x01);

    page.sources.pending = 0;
    // The document owns the inserted node, so the bare pointer returned stays usable for the
    // DataChanged call below.
    Node* instruction =
        page.document->InsertBefore(core::Ptr<Node>(new browser::dom::ProcessingInstruction("xml-stylesheet", "href=a")),
                                    page.document->FirstChild());
    EXPECT_EQ(page.sources.pending, 0x01);
    page.sources.pending = 0;
    page.sources.DataChanged(instruction, 0, 0);
    EXPECT_EQ(page.sources.pending, 0x01);

    // Other changes only reach the restyle tracker.
    page.sources.pending = 0;
    // The earlier edits were passed on to the restyle tracker too, so its mark is cleared to show
    // that StateChanged sets it.
    page.restyle.changed = 0;
    page.sources.StateChanged(page.Get("p"));
    EXPECT_EQ(page.sources.pending, 0);
    EXPECT_EQ(page.restyle.changed, 1);

    page.sources.RestyleAll();
    // 0x3F is the six kinds together: 0x01, 0x02, 0x04, 0x08, 0x10 and 0x20.
    EXPECT_EQ(page.sources.pending, 0x3F);
    EXPECT_EQ(page.restyle.fullRestyle, 1);
}

// The names the attribute hooks leave alone: "style" and the "data-" and "aria-" families, with
// case, exactly; names that only look alike are not among them.
TEST(SourceTrackerTests, PlainAttributeNamesAreStyleAndTheDataAndAriaFamilies)
{
    // The hyphen belongs to the prefix: "data-" counts with nothing after it, "data" and "dataset"
    // do not. The prefix must also start the name, so "xdata-a" is refused.
    const std::pair<const char*, bool> cases[] = {
        {"style", true},  {"data-", true},   {"data-x", true}, {"aria-x", true},   {"aria-label", true},
        {"STYLE", false}, {"styles", false}, {"data", false},  {"datax", false},   {"aria", false},
        {"Data-x", false}, {"dataset", false}, {"", false},    {"xdata-a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::IsPlainAttributeName(core::StringView(c.first)), c.second) << c.first;
}
}
