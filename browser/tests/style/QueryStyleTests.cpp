// Styles on demand: the query cache and its key, flat-tree inheritance through slots and hosts,
// and styles seeded from a source of known styles.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/StyleResolver.h"

#include <gtest/gtest.h>

namespace query_style_tests
{
using browser::dom::Document;
using browser::dom::Element;
using browser::style::ComputedStyle;
using browser::style::Rgba;
using browser::style::StyleResolver;

namespace
{
    core::Ptr<Document> ParseHtml(const char* text)
    {
        return browser::HtmlTreeBuilder::ParseDocument(text, false);
    }

    class OneKnownStyle final : public browser::style::KnownStyles
    {
    public:
        const ComputedStyle* KnownStyleOf(const Element* element) override
        {
            return element == known ? &style : nullptr;
        }
        const Element* known = nullptr;
        ComputedStyle style;
    };
}

TEST(QueryStyleTests, TheCacheAnswersUntilItsKeyChanges)
{
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><body><p id=p style='color: red'>x</p></body>");
    StyleResolver resolver;
    browser::style::ContainerSizes sizes;
    resolver.SetContainerSizes(&sizes, 1);
    Element* p = document->GetElementById("p");
    EXPECT_EQ(resolver.ComputeStyle(document.Get(), p, nullptr).color, (Rgba{255, 0, 0, 255}));
    // Changed behind the document's back: the cached copy still answers.
    for (browser::dom::Attribute& attribute : p->attributes)
        if (attribute.name.View().Equals("style"))
            attribute.value = "color: blue";
    EXPECT_EQ(resolver.ComputeStyle(document.Get(), p, nullptr).color, (Rgba{255, 0, 0, 255}));
    // A new style generation of the page recomputes.
    resolver.SetContainerSizes(&sizes, 2);
    EXPECT_EQ(resolver.ComputeStyle(document.Get(), p, nullptr).color, (Rgba{0, 0, 255, 255}));
    // So does any counted change of the document.
    p->SetAttribute("style", "color: green");
    EXPECT_EQ(resolver.ComputeStyle(document.Get(), p, nullptr).color, (Rgba{0, 128, 0, 255}));
    // The caller's ancestor stack and filter are left as they were.
    EXPECT_TRUE(resolver.AncestorStack().IsEmpty());
    EXPECT_TRUE(resolver.Filter().IsEmpty());
}

TEST(QueryStyleTests, FlatTreeParentsThroughSlotsAndHosts)
{
    core::Ptr<Document> document = ParseHtml(
        "<!DOCTYPE html><div id=host style='color: red'><span id=slotted>a</span><i id=unassigned slot=none>b</i></div>");
    Element* host = document->GetElementById("host");
    browser::dom::ShadowRoot* shadow = browser::dom::AttachShadowRoot(host, 0);
    Element* slot = static_cast<Element*>(
        shadow->AppendChild(core::Ptr<browser::dom::Node>(new Element("slot", browser::dom::HTMLNamespace))));
    slot->SetAttribute("style", "color: blue");
    StyleResolver resolver;
    core::Array<Element*> chain = StyleResolver::FlatTreeAncestors(document->GetElementById("slotted"));
    ASSERT_GE(chain.Count(), 3u);
    EXPECT_EQ(chain[1], slot);
    EXPECT_EQ(chain[2], host);
    EXPECT_EQ(resolver.ComputeStyle(document.Get(), document->GetElementById("slotted"), nullptr).color,
              (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(resolver.ComputeStyle(document.Get(), document->GetElementById("unassigned"), nullptr).color,
              (Rgba{255, 0, 0, 255}));
}

// The tree root remembered for a parent does not outlive a change of the tree: a child of an
// element moved from a shadow tree into the document gets the document's rules.
TEST(QueryStyleTests, TreeRootsAreForgottenWhenTheTreeChanges)
{
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><div id=host></div><div id=outside></div>");
    browser::dom::ShadowRoot* shadow = browser::dom::AttachShadowRoot(document->GetElementById("host"), 0);
    Element* moved = static_cast<Element*>(
        shadow->AppendChild(core::Ptr<browser::dom::Node>(new Element("div", browser::dom::HTMLNamespace))));
    Element* child = static_cast<Element*>(
        moved->AppendChild(core::Ptr<browser::dom::Node>(new Element("span", browser::dom::HTMLNamespace))));
    browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse("span { color: rgb(0, 0, 255) }");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    EXPECT_EQ(resolver.ComputeStyle(document.Get(), child, nullptr).color, (Rgba{0, 0, 0, 255}));
    document->GetElementById("outside")->AppendChild(shadow->RemoveChild(moved));
    EXPECT_EQ(resolver.ComputeStyle(document.Get(), child, nullptr).color, (Rgba{0, 0, 255, 255}));
}

TEST(QueryStyleTests, KnownStylesSeedTheChain)
{
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><body><div id=d><p id=p>x</p></div></body>");
    StyleResolver resolver;
    OneKnownStyle known;
    Element* d = document->GetElementById("d");
    known.known = d;
    known.style.color = Rgba{1, 2, 3, 255};
    known.style.fontSize = 30;
    // Not every ancestor above the known one is known or cached: nothing is seeded.
    EXPECT_EQ(resolver.ComputeStyle(document.Get(), document->GetElementById("p"), &known).color,
              Rgba::OpaqueBlack());

    // With the ancestors above it cached, the known style is taken for the div.
    StyleResolver seeded;
    seeded.ComputeStyle(document.Get(), document->Body(), nullptr);
    ComputedStyle p = seeded.ComputeStyle(document.Get(), document->GetElementById("p"), &known);
    EXPECT_EQ(p.color, (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(p.fontSize, 30);
}
}
