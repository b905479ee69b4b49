// Counters and list markers: the list-style formats, counter scopes and barriers, markers and
// generated content of restyled documents, quotes, and the counter pass over kept subtrees.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/Counters.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using browser::dom::Document;
using browser::dom::Element;
using browser::style::StyledNode;
using browser::style::StyleResolver;

namespace
{
    std::string Text(const core::String& text)
    {
        return std::string(text.View().Begin(), text.View().End());
    }

    struct CountedPage
    {
        CountedPage(const char* html, const char* css)
            : document(browser::HtmlTreeBuilder::ParseDocument(html, false)), sheet(browser::css::StyleSheet::Parse(css))
        {
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            root = resolver.RestyleDocument(document.Get());
        }

        const StyledNode* Record(const char* id) const
        {
            const browser::dom::Node* node = document->GetElementById(id);
            std::vector<const StyledNode*> pending{root.Get()};
            while (!pending.empty())
            {
                const StyledNode* record = pending.back();
                pending.pop_back();
                if (record->kind == 0 && record->node == node)
                    return record;
                for (const core::Ptr<StyledNode>& child : record->children)
                    pending.push_back(child.Get());
            }
            return nullptr;
        }

        // The generated text of an element's marker, ::before or ::after (kind 4, or 1 with position).
        std::string Generated(const char* id, uint8_t kind, uint8_t position = 0) const
        {
            const StyledNode* record = Record(id);
            if (record == nullptr)
                return "<none>";
            for (const core::Ptr<StyledNode>& child : record->children)
            {
                if (child->kind != kind || (kind == 1 && child->position != position))
                    continue;
                std::string text;
                for (const core::Ptr<StyledNode>& part : child->children)
                    if (part->kind == 2)
                        text += Text(part->generatedText);
                return text;
            }
            return "<none>";
        }

        core::Ptr<Document> document;
        browser::css::StyleSheet sheet;
        StyleResolver resolver;
        core::Ptr<StyledNode> root;
    };
}

TEST(CounterTests, ListStyleFormats)
{
    struct Case
    {
        int32_t value;
        uint8_t type;
        const char* text;
    };
    const Case cases[] = {
        {7, 2, "07"},       {-7, 2, "-07"},          {10, 2, "10"},         {3999, 3, "mmmcmxcix"},
        {4000, 3, "4000"},  {14, 4, "XIV"},          {26, 5, "z"},          {27, 5, "aa"},
        {0, 5, "0"},        {28, 6, "AB"},           {1, 7, "\u2022"},      {1, 11, "\u0531"},
        {1, 12, "\u0561"},  {10000, 11, "10000"},    {10000, 13, "\u10F5"}, {24, 10, "\u03C9"},
        {25, 10, "\u03B1\u03B1"}, {-3, 1, "-3"},     {5, 0, ""},            {5, 15, "\u25B8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(browser::style::FormatCounter(c.value, c.type)), c.text) << c.value << " " << int(c.type);
    EXPECT_EQ(Text(browser::style::MarkerText(1, 7, {})), "\u2022 ");
    EXPECT_EQ(Text(browser::style::MarkerText(3, 1, {})), "3. ");
    EXPECT_EQ(Text(browser::style::MarkerText(3, 16, "-> ")), "-> ");
}

TEST(CounterTests, ScopesNestingAndBarriers)
{
    browser::style::CounterState state;
    state.Instantiate("c", 0, 1, false);
    state.Find("c", 2).value += 1;
    // A reset on a child of an element that already holds the counter nests and ends with the child.
    state.Instantiate("c", 10, 2, false);
    EXPECT_EQ(state.Values("c", 2).Count(), 2u);
    state.LeaveScope(2);
    EXPECT_EQ(state.Find("c", 1).value, 1);
    // A barrier keeps increments of an outer counter from leaking out.
    state.barriers.PushBack(2);
    state.FindForChange("c", 3).value += 5;
    EXPECT_EQ(state.Find("c", 3).value, 5);
    state.LeaveScope(2);
    state.barriers.SetCount(0);
    EXPECT_EQ(state.Find("c", 1).value, 1);
}

TEST(CounterTests, MarkersAndGeneratedContentInARestyledDocument)
{
    CountedPage page("<!DOCTYPE html><ol><li id=a>a</li><li id=b value=10>b</li><li id=c>c</li></ol>"
                     "<ol reversed start=5><li id=r1>x</li><li id=r2>y</li></ol>"
                     "<ul><li id=disc>d</li></ul><ul style='list-style-type: none'><li id=nomark>n</li></ul>"
                     "<div id=nested class=n><div class=n><p id=deep>z</p></div></div>"
                     "<q id=q1>a<q id=q2>b</q></q><img id=img class=gen>"
                     "<li id=suppressed style='display: list-item'>s</li>",
                     ".n { counter-reset: sec; counter-increment: sec 2; } #deep::before { content: counters(sec, '.'); }"
                     "q::before { content: open-quote; } q::after { content: close-quote; }"
                     ".gen::before { content: 'x'; } #suppressed::marker { content: none; }");
    EXPECT_EQ(page.Generated("a", 4), "1. ");
    EXPECT_EQ(page.Generated("b", 4), "10. ");
    EXPECT_EQ(page.Generated("c", 4), "11. ");
    EXPECT_EQ(page.Generated("r1", 4), "5. ");
    EXPECT_EQ(page.Generated("r2", 4), "4. ");
    EXPECT_EQ(page.Generated("disc", 4), "\u2022 ");
    EXPECT_EQ(page.Generated("nomark", 4), "<none>");
    EXPECT_EQ(page.Generated("suppressed", 4), "<none>");
    EXPECT_EQ(page.Generated("deep", 1), "2.2");
    EXPECT_EQ(page.Generated("q1", 1), "\u201C");
    EXPECT_EQ(page.Generated("q2", 1), "\u2018");
    EXPECT_EQ(page.Generated("q2", 1, 1), "\u2019");
    EXPECT_EQ(page.Generated("q1", 1, 1), "\u201D");
    EXPECT_EQ(page.Generated("img", 1), "<none>");
    // The marker is styled as a marker.
    const StyledNode* a = page.Record("a");
    ASSERT_EQ(a->children[0]->kind, 4);
    EXPECT_EQ(a->children[0]->style->display, 4);
    EXPECT_EQ(a->children[0]->style->whiteSpace, 2);
}

TEST(CounterTests, TheCounterPassKeepsLaterMarkersRight)
{
    CountedPage page("<!DOCTYPE html><ol><li id=a>a</li><li id=b>b</li><li id=c>c</li></ol>", "");
    EXPECT_EQ(page.Generated("c", 4), "3. ");
    // b gets a value; a and c keep their styles, and c's marker follows b's new number.
    Element* b = page.document->GetElementById("b");
    b->SetAttribute("value", "7");
    b->restyleFlags |= browser::style::kRestyleSelf;
    for (browser::dom::Node* node = b->parent; node != nullptr; node = node->parent)
        node->restyleFlags |= browser::style::kRestyleDescendant;
    page.root = page.resolver.UpdateDocument(std::move(page.root), page.document.Get());
    EXPECT_EQ(page.Generated("a", 4), "1. ");
    EXPECT_EQ(page.Generated("b", 4), "7. ");
    EXPECT_EQ(page.Generated("c", 4), "8. ");
}

TEST(CounterTests, ReversedListsCountTheirItemsAhead)
{
    CountedPage page("<!DOCTYPE html><ol reversed><li id=a>a</li><li id=b>b</li><li id=c>c</li><li id=d>d</li></ol>"
                     "<ol reversed><li id=e>e</li><li id=f value=10>f</li><li id=g>g</li></ol>",
                     "");
    EXPECT_EQ(page.Generated("a", 4), "4. ");
    EXPECT_EQ(page.Generated("b", 4), "3. ");
    EXPECT_EQ(page.Generated("c", 4), "2. ");
    EXPECT_EQ(page.Generated("d", 4), "1. ");
    EXPECT_EQ(page.Generated("f", 4), "10. ");
    EXPECT_EQ(page.Generated("g", 4), "9. ");
    EXPECT_TRUE(page.resolver.FullRestyleRequested());
}

TEST(CounterTests, AReversedCountOverADeepListStaysOffTheStack)
{
    // The count ahead walks nested lists with its own stack.
    std::string html = "<!DOCTYPE html><ol reversed id=top><li id=first>x</li>";
    for (int i = 0; i < 2000; ++i)
        html += "<div>";
    html += "<li>deep</li>";
    for (int i = 0; i < 2000; ++i)
        html += "</div>";
    html += "</ol>";
    CountedPage page(html.c_str(), "");
    EXPECT_EQ(page.Generated("first", 4), "2. ");
}
