// Container queries over restyle rounds: unknown before the first layout, answered from the sizes
// the page records afterwards, with the consulted containers remembered; names, axes, negation,
// "or", style queries and container units.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include "StyledTreeComparison.h"

#include <gtest/gtest.h>

#include <vector>

namespace container_query_tests
{
using browser::dom::Document;
using browser::dom::Element;
using browser::style::Rgba;
using browser::style::StyledNode;
using browser::style::StyleResolver;

namespace
{
    constexpr Rgba kRed{255, 0, 0, 255};

    // A page's style rounds: restyle, then record the laid-out sizes the test gives and restyle
    // the queried containers whose size changed, at most 16 more times.
    struct ContainerPage
    {
        ContainerPage(const char* html, const char* css)
            : document(browser::HtmlTreeBuilder::ParseDocument(html, false)), sheet(browser::css::StyleSheet::Parse(css))
        {
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            resolver.SetContainerSizes(&sizes, generation);
            root = resolver.RestyleDocument(document.Get());
        }

        void Layout(std::initializer_list<std::pair<const char*, browser::style::ContainerSize>> laidOut)
        {
            for (int round = 0; round < 16; ++round)
            {
                bool changed = false;
                for (const auto& [id, size] : laidOut)
                {
                    const Element* element = document->GetElementById(id);
                    const browser::style::ContainerSize* old = sizes.sizes.Find(element);
                    if (old != nullptr && *old == size)
                        continue;
                    sizes.sizes.InsertOrAssign(element, size);
                    if (!sizes.queried.Contains(element))
                        continue;
                    Element* mutableElement = const_cast<Element*>(element);
                    mutableElement->restyleFlags |= browser::style::kRestyleSubtree;
                    for (browser::dom::Node* node = mutableElement->parent; node != nullptr; node = node->parent)
                        node->restyleFlags |= browser::style::kRestyleDescendant;
                    changed = true;
                }
                if (!changed)
                    return;
                resolver.SetContainerSizes(&sizes, ++generation);
                root = resolver.UpdateDocument(std::move(root), document.Get());
            }
        }

        const StyledNode* Record(const char* id) const
        {
            return style_test::RecordOf(root.Get(), document->GetElementById(id));
        }

        core::Ptr<Document> document;
        browser::css::StyleSheet sheet;
        browser::style::ContainerSizes sizes;
        uint64_t generation = 1;
        StyleResolver resolver;
        core::Ptr<StyledNode> root;
    };

    browser::style::ContainerSize Size(float inlineSize, float blockSize)
    {
        browser::style::ContainerSize size;
        size.valid = 1;
        size.inlineSize = inlineSize;
        size.blockSize = blockSize;
        return size;
    }
}

TEST(ContainerQueryTests, SizeQueriesFollowTheLaidOutSizes)
{
    ContainerPage page("<!DOCTYPE html><div id=c style='container-type: inline-size'><p id=p>x</p><i id=n>y</i></div>",
                       "@container (width > 400px) { p { color: red; } }"
                       "@container not (width > 400px) { i { color: red; } }");
    // Before the first layout both answers are unknown: neither rule applies.
    EXPECT_NE(page.Record("p")->style->color, kRed);
    EXPECT_NE(page.Record("n")->style->color, kRed);
    EXPECT_TRUE(page.sizes.queried.Contains(page.document->GetElementById("c")));
    page.Layout({{"c", Size(500, 100)}});
    EXPECT_EQ(page.Record("p")->style->color, kRed);
    EXPECT_NE(page.Record("n")->style->color, kRed);
    page.Layout({{"c", Size(300, 100)}});
    EXPECT_NE(page.Record("p")->style->color, kRed);
    EXPECT_EQ(page.Record("n")->style->color, kRed);
}

TEST(ContainerQueryTests, AxesNamesOrAndUnits)
{
    ContainerPage page(
        "<!DOCTYPE html><div id=outer style='container: box / size'><div id=inner style='container-type: inline-size'>"
        "<p id=h>h</p><p id=named>n</p><p id=either>e</p><p id=pct>p</p><p id=units>u</p></div></div>",
        "@container (height > 100px) { #h { color: red; } }"
        "@container box (width < 400px) { #named { color: red; } }"
        "@container (width > 400px) or (orientation: portrait) { #either { color: red; } }"
        "@container (width > 10%) { #pct { color: red; } }"
        "#units { margin-left: 10cqw; }");
    page.Layout({{"outer", Size(300, 500)}, {"inner", Size(600, 50)}});
    // height skips the inline-size container and reads the size container's 500px.
    EXPECT_EQ(page.Record("h")->style->color, kRed);
    // The name skips the nearer unnamed container: 300px is below 400px.
    EXPECT_EQ(page.Record("named")->style->color, kRed);
    // The nearest container is 600 x 50: wide enough, so "or" holds.
    EXPECT_EQ(page.Record("either")->style->color, kRed);
    // A percentage is not a pixel length: unknown.
    EXPECT_NE(page.Record("pct")->style->color, kRed);
    EXPECT_EQ(page.Record("units")->style->marginLeft.value.value, 60);
}

// Container lengths pass over the ancestors that are no containers, and cqh over a container of
// the inline axis only, to the nearest container of each axis.
TEST(ContainerQueryTests, UnitsSkipAncestorsThatAreNoContainersOfTheirAxis)
{
    ContainerPage page("<!DOCTYPE html><div id=outer style='container-type: size'><div><div id=inner "
                       "style='container-type: inline-size'><section><div><p id=u>u</p></div></section></div></div>"
                       "</div>",
                       "#u { margin-left: 10cqw; margin-top: 10cqh }");
    page.Layout({{"outer", Size(300, 500)}, {"inner", Size(600, 50)}});
    EXPECT_EQ(page.Record("u")->style->marginLeft.value.value, 60);
    EXPECT_EQ(page.Record("u")->style->marginTop.value.value, 50);
}

TEST(ContainerQueryTests, StyleQueries)
{
    ContainerPage page("<!DOCTYPE html><div style='--theme: dark'><p id=dark>x</p></div><div><p id=plain>y</p></div>",
                       "@container style(--theme: dark) { p { color: red; } }"
                       "@container style(--theme) { p { margin-top: 3px; } }");
    EXPECT_EQ(page.Record("dark")->style->color, kRed);
    EXPECT_EQ(page.Record("dark")->style->marginTop.value.value, 3);
    EXPECT_NE(page.Record("plain")->style->color, kRed);
    EXPECT_EQ(page.Record("plain")->style->marginTop.value.value, 16);  // the user-agent margin stays
}

TEST(ContainerQueryTests, PartsSearchFromTheirParentAndTheirPseudoElementsFromThePartItself)
{
    // The part element is itself a 300px container inside a 500px one outside the shadow tree.
    ContainerPage page("<!DOCTYPE html><div id=outer style='container-type: inline-size'><x-h id=h>"
                       "<template shadowrootmode=open><span id=p part=label style='container-type: inline-size'>x"
                       "</span></template></x-h></div>",
                       "@container (width > 400px) { x-h::part(label) { color: red; } }"
                       "@container (width > 400px) { x-h::part(label)::before { content: 'a'; color: red; } }"
                       "@container (width < 400px) { x-h::part(label)::after { content: 'b'; color: red; } }");
    const Element* part = page.document->GetElementById("h")->shadowRoot->GetElementById("p");
    ASSERT_NE(part, nullptr);
    page.sizes.sizes.InsertOrAssign(part, Size(300, 20));
    page.Layout({{"outer", Size(500, 100)}});
    const StyledNode* record = style_test::RecordOf(page.root.Get(), part);
    ASSERT_NE(record, nullptr);
    // The part itself: its own container does not count, the outer one (500px) does.
    EXPECT_EQ(record->style->color, kRed);
    // Its ::before starts at the part: 300px, so the wide rule does not apply and ::before has no
    // content; its ::after does (the narrow rule).
    bool before = false;
    bool after = false;
    for (const core::Ptr<StyledNode>& child : record->children)
        if (child->kind == 1)
        {
            (child->position == 0 ? before : after) = true;
            EXPECT_EQ(child->style->color, kRed) << int(child->position);
        }
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
}
}
