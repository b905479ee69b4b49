// Pseudo-element styles: the ::first-line and ::first-letter filters, the first-letter search
// and split over restyled documents, placeholders, and ::before blockification.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/PseudoStyle.h"
#include "browser/style/StyledNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pseudo_style_tests
{
using browser::dom::Document;
using browser::dom::Element;
using browser::style::ComputedStyle;
using browser::style::Rgba;
using browser::style::StyledNode;
using browser::style::StyleResolver;

namespace
{
    struct StyledPage
    {
        StyledPage(const char* html, const char* css)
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

        // The first-letter texts wrapped below a record, in tree order.
        std::string Letters(const char* id) const
        {
            std::string out;
            std::vector<const StyledNode*> pending{Record(id)};
            while (!pending.empty())
            {
                const StyledNode* record = pending.back();
                pending.pop_back();
                for (const core::Ptr<StyledNode>& box : record->Rare().firstLetterRecords)
                    if (!box->children.IsEmpty())
                        out += "[" + std::string(box->children[0]->Rare().generatedText.Data()) + "]";
                for (uint64_t i = record->children.Count(); i-- > 0;)
                    pending.push_back(record->children[i].Get());
            }
            return out;
        }

        core::Ptr<Document> document;
        browser::css::StyleSheet sheet;
        StyleResolver resolver;
        core::Ptr<StyledNode> root;
    };
}

TEST(PseudoStyleTests, FirstLineAndFirstLetterFilters)
{
    struct Case
    {
        const char* name;
        uint8_t kind;
        bool allowed;
    };
    const Case cases[] = {
        {"margin-left", 4, false}, {"color", 4, true},    {"--x", 4, true},       {"font-size", 4, true},
        {"float", 5, true},        {"padding-top", 5, true}, {"border", 5, true}, {"display", 5, false},
        {"--x", 5, true},          {"display", 1, true},  {"text-decoration-line", 4, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::style::AllowedOnFirstLineOrLetter(c.name, c.kind), c.allowed) << c.name << " " << int(c.kind);

    StyledPage page("<!DOCTYPE html><p id=p>Hello</p><span id=s>inline</span>",
                    "p::first-line { margin-left: 9px; color: red; } span::first-line { color: blue; }");
    const StyledNode* p = page.Record("p");
    ASSERT_TRUE(p->Rare().firstLine);
    EXPECT_EQ(p->firstLineDeclaresColour, 1);
    EXPECT_EQ(p->Rare().firstLine->style->color, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(p->Rare().firstLine->style->marginLeft.value.value, 0);
    EXPECT_FALSE(page.Record("s")->Rare().firstLine);
}

TEST(PseudoStyleTests, FirstLetterSearchAndSplit)
{
    struct Case
    {
        const char* html;
        const char* letters;
    };
    const Case cases[] = {
        {"<p id=x>  \"Quoted</p>", "[\"Q]"},
        {"<p id=x>\"<b>Bold</b></p>", "[\"][B]"},
        {"<p id=x><img src=a>Text</p>", ""},
        {"<p id=x><span style='float: left'>F</span>Text</p>", "[T]"},
        {"<p id=x><span style='display: inline-block'>I</span>Text</p>", ""},
        {"<p id=x><em><i>deep</i></em> text</p>", "[d]"},
    };
    for (const Case& c : cases)
    {
        std::string html = std::string("<!DOCTYPE html>") + c.html;
        StyledPage page(html.c_str(), "p::first-letter { float: left; padding: 2px; display: block; color: green; }");
        EXPECT_EQ(page.Letters("x"), c.letters) << c.html;
        EXPECT_TRUE(page.resolver.FullRestyleRequested()) << c.html;
    }
    StyledPage page("<!DOCTYPE html><p id=x>Word</p>", "p::first-letter { float: left; display: block; }");
    const StyledNode* text = page.Record("x")->children[0].Get();
    ASSERT_EQ(text->Rare().firstLetterRecords.Count(), 1u);
    EXPECT_EQ(text->Rare().firstLetterStart, 0u);
    EXPECT_EQ(text->Rare().firstLetterLength, 1u);
    const ComputedStyle& letter = text->Rare().firstLetterRecords[0]->style;
    EXPECT_EQ(letter.cssFloat, 1);
    EXPECT_EQ(letter.display, 2);  // display is filtered out

    // Restyling the block again (its text kept) replaces the letter's box instead of adding one.
    Element* block = page.document->GetElementById("x");
    block->SetAttribute("title", "changed");
    block->restyleFlags |= browser::style::kRestyleSelf;
    for (browser::dom::Node* node = block->parent; node != nullptr; node = node->parent)
        node->restyleFlags |= browser::style::kRestyleDescendant;
    page.root = page.resolver.UpdateDocument(std::move(page.root), page.document.Get());
    EXPECT_EQ(page.Record("x")->children[0]->Rare().firstLetterRecords.Count(), 1u);

    StyledPage none("<!DOCTYPE html><p id=x>Word</p>", "");
    EXPECT_FALSE(none.resolver.FullRestyleRequested());
}

TEST(PseudoStyleTests, PlaceholdersBeforeAndQueries)
{
    StyledPage page("<!DOCTYPE html><input id=plain><textarea id=empty placeholder></textarea>"
                    "<div id=flex style='display: flex'></div><video id=v></video>",
                    "::placeholder { color: gray; } #flex::before { display: inline-block; content: 'x'; }");
    EXPECT_FALSE(page.Record("plain")->Rare().placeholder);
    ASSERT_TRUE(page.Record("empty")->Rare().placeholder);
    EXPECT_EQ(page.Record("empty")->Rare().placeholder->style->color, (Rgba{128, 128, 128, 255}));
    ASSERT_TRUE(page.Record("v")->Rare().cue);
    EXPECT_EQ(page.Record("v")->Rare().cue->style->color, (Rgba{255, 255, 255, 255}));

    Element* flex = page.document->GetElementById("flex");
    ComputedStyle before = page.resolver.ComputePseudoStyle(page.document.Get(), flex, 1);
    EXPECT_EQ(before.display, 1);
    EXPECT_EQ(before.cascadedDisplay, 4);
    // Without rules it still has a style: blockified inside the flex container, inline elsewhere.
    EXPECT_EQ(page.resolver.ComputePseudoStyle(page.document.Get(), flex, 2).display, 1);
    EXPECT_EQ(page.resolver.ComputePseudoStyle(page.document.Get(), page.document->GetElementById("v"), 2).display, 2);
}
}
