// Pseudo-element styles: the ::first-line and ::first-letter filters, the first-letter search
// and split over restyled documents, placeholders, and ::before blockification.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/PseudoStyle.h"
#include "browser/style/StyledNode.h"
#include "StyledTreeComparison.h"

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
    // The resolver is handed the address of the sheet member, and members are destroyed in reverse
    // order, so the root and the resolver go before the sheet and the document they were built
    // from. Keep that declaration order when adding fields.
    struct StyledPage
    {
        StyledPage(const char* html, const char* css)
            : document(browser::HtmlTreeBuilder::ParseDocument(html, false)), sheet(browser::css::StyleSheet::Parse(css))
        {
            // A null first argument makes this a sheet of the document itself; the shadow-tree
            // rows further down pass a shadow root there instead.
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            root = resolver.RestyleDocument(document.Get());
        }

        // Looks the record up from the current root on each call. A record pointer taken earlier
        // belongs to the tree of that moment, so ask again after the root is replaced.
        const StyledNode* Record(const char* id) const { return style_test::RecordOf(root.Get(), document->GetElementById(id)); }

        // The first-letter texts wrapped below a record, in tree order.
        std::string Letters(const char* id) const
        {
            std::string out;
            // An explicit stack gives a depth-first walk. The id must name an element that has a
            // record, since the first entry is dereferenced without a test.
            std::vector<const StyledNode*> pending{Record(id)};
            while (!pending.empty())
            {
                const StyledNode* record = pending.back();
                pending.pop_back();
                // The letter boxes hang off the side data of a text's record and not among its
                // children, so the child walk below would not meet them. Each box keeps its letter
                // in its first child.
                for (const core::Ptr<StyledNode>& box : record->Rare().firstLetterRecords)
                    if (!box->children.IsEmpty())
                        out += "[" + std::string(box->children[0]->Rare().generatedText.Data()) + "]";
                // Children are pushed last to first so that the first is popped next: with three
                // children the pushes are 2, 1, 0 and child 0 is visited first. The test precedes
                // the decrement, so a count of zero ends the loop at once.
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
        // The pseudo-element's number: 4 is ::first-line, 5 is ::first-letter and 1 is ::before,
        // to which the filter does not apply.
        uint8_t kind;
        bool allowed;
    };
    // Display is refused for kind 5 but allowed for kind 1, so the filter depends on the kind as
    // well as the name. Custom properties pass for both filtered kinds.
    const Case cases[] = {
        {"margin-left", 4, false}, {"color", 4, true},    {"--x", 4, true},       {"font-size", 4, true},
        {"float", 5, true},        {"padding-top", 5, true}, {"border", 5, true}, {"display", 5, false},
        {"--x", 5, true},          {"display", 1, true},  {"text-decoration-line", 4, true},
    };
    // The kind is cast to int in the message because a uint8_t would be streamed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(browser::style::AllowedOnFirstLineOrLetter(c.name, c.kind), c.allowed) << c.name << " " << int(c.kind);

    // The paragraph's rule mixes a refused property with an allowed one, to show that the filter
    // drops single declarations and not the whole rule. The span's rule matches an inline element,
    // which has no first line of its own.
    StyledPage page("<!DOCTYPE html><p id=p>Hello</p><span id=s>inline</span>",
                    "p::first-line { margin-left: 9px; color: red; } span::first-line { color: blue; }");
    const StyledNode* p = page.Record("p");
    ASSERT_TRUE(p->Rare().firstLine);
    EXPECT_EQ(p->firstLineDeclaresColour, 1);
    EXPECT_EQ(p->Rare().firstLine->style->color, (Rgba{255, 0, 0, 255}));
    // The rule's 9px was filtered out, so the margin keeps its initial 0.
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
    // Leading white space is skipped and punctuation joins the letter, giving "Q as one piece.
    // When the quote and the letter lie in different texts, each text gets its own box. An image
    // or an inline-block ends the search with nothing, while a float is passed over and the T
    // after it is taken. Nested inlines are entered.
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
        // The request is expected in every row, also in those where no letter is found, so it
        // cannot be derived from the letter boxes. The page without any rule at the end of this
        // test is the counterpart.
        EXPECT_TRUE(page.resolver.FullRestyleRequested()) << c.html;
    }
    StyledPage page("<!DOCTYPE html><p id=x>Word</p>", "p::first-letter { float: left; display: block; }");
    // This pointer, and the letter style taken from it below, reach into page.root. They must not
    // be used after the update further down, which takes that tree over.
    const StyledNode* text = page.Record("x")->children[0].Get();
    ASSERT_EQ(text->Rare().firstLetterRecords.Count(), 1u);
    // The split is a start and a length within the text: for "Word" it covers position 0 with
    // length 1, the W.
    EXPECT_EQ(text->Rare().firstLetterStart, 0u);
    EXPECT_EQ(text->Rare().firstLetterLength, 1u);
    const ComputedStyle& letter = text->Rare().firstLetterRecords[0]->style;
    // The float is kept while display stays 2, inline: neither the rule's block nor the float
    // alters it.
    EXPECT_EQ(letter.cssFloat, 1);
    EXPECT_EQ(letter.display, 2);  // display is filtered out

    // Restyling the block again (its text kept) replaces the letter's box instead of adding one.
    Element* block = page.document->GetElementById("x");
    // No restyle tracker is attached to this document, so setting the attribute alone leaves no
    // marks, and the test sets them by hand.
    block->SetAttribute("title", "changed");
    block->restyleFlags |= browser::style::kRestyleSelf;
    // Each ancestor needs the descendant mark, since the update starts at the document and follows
    // these marks down to the block.
    for (browser::dom::Node* node = block->parent; node != nullptr; node = node->parent)
        node->restyleFlags |= browser::style::kRestyleDescendant;
    // Called directly although a full restyle is requested, because the point is how the
    // incremental path treats an existing letter box. The old tree is moved in and the returned
    // one takes its place.
    page.root = page.resolver.UpdateDocument(std::move(page.root), page.document.Get());
    EXPECT_EQ(page.Record("x")->children[0]->Rare().firstLetterRecords.Count(), 1u);

    StyledPage none("<!DOCTYPE html><p id=x>Word</p>", "");
    EXPECT_FALSE(none.resolver.FullRestyleRequested());
}

TEST(PseudoStyleTests, PlaceholdersBeforeAndQueries)
{
    // The textarea's placeholder attribute is present but empty, the input has none: the
    // attribute's presence decides whether there is a record, not its text.
    StyledPage page("<!DOCTYPE html><input id=plain><textarea id=empty placeholder></textarea>"
                    "<div id=flex style='display: flex'></div><video id=v></video>",
                    "::placeholder { color: gray; } #flex::before { display: inline-block; content: 'x'; }");
    EXPECT_FALSE(page.Record("plain")->Rare().placeholder);
    ASSERT_TRUE(page.Record("empty")->Rare().placeholder);
    EXPECT_EQ(page.Record("empty")->Rare().placeholder->style->color, (Rgba{128, 128, 128, 255}));
    // No rule of the page names ::cue, yet the video has the record, with white as its colour.
    ASSERT_TRUE(page.Record("v")->Rare().cue);
    EXPECT_EQ(page.Record("v")->Rare().cue->style->color, (Rgba{255, 255, 255, 255}));

    Element* flex = page.document->GetElementById("flex");
    ComputedStyle before = page.resolver.ComputePseudoStyle(page.document.Get(), flex, 1);
    // The used display is 1, block, because the box is a flex item; cascadedDisplay keeps the
    // inline-block that the rule declared, 4.
    EXPECT_EQ(before.display, 1);
    EXPECT_EQ(before.cascadedDisplay, 4);
    // Without rules it still has a style: blockified inside the flex container, inline elsewhere.
    EXPECT_EQ(page.resolver.ComputePseudoStyle(page.document.Get(), flex, 2).display, 1);
    EXPECT_EQ(page.resolver.ComputePseudoStyle(page.document.Get(), page.document->GetElementById("v"), 2).display, 2);
}

namespace
{
    // The generated records an element's record holds, in order: "b:" or "a:" for ::before and
    // ::after, "m:" for a marker, each with its first generated text; "" when there are none.
    std::string GeneratedRecords(const StyledNode& record)
    {
        std::string out;
        for (const core::Ptr<StyledNode>& child : record.children)
        {
            // These are kinds of records, numbered apart from the pseudo-element kinds used above:
            // here 1 is a ::before or ::after box, told apart by position, and 4 is a marker.
            if (child->kind != 1 && child->kind != 4)
                continue;
            out += out.empty() ? "" : " ";
            out += child->kind == 4 ? "m:" : child->position == 0 ? "b:" : "a:";
            // Searches the box in tree order for its first text record, kind 2. The break leaves
            // only this inner loop, and a box without text contributes its bare prefix.
            std::vector<const StyledNode*> pending{child.Get()};
            while (!pending.empty())
            {
                const StyledNode* text = pending.back();
                pending.pop_back();
                if (text->kind == 2)
                {
                    out += text->Rare().generatedText.Data();
                    break;
                }
                for (uint64_t i = text->children.Count(); i-- > 0;)
                    pending.push_back(text->children[i].Get());
            }
        }
        return out;
    }
}

// Every way a rule reaches a pseudo-element finds it, and a class no such rule is listed under finds
// none: selectors keyed by id, tag, attribute or a later class, keyless ones (universal, :is(),
// :not(), :where()), markers, and the rules of shadow trees for their hosts and their own elements.
TEST(PseudoStyleTests, PseudoElementRulesAreFoundThroughEveryKindOfKey)
{
    struct Case
    {
        const char* what;
        const char* css;
        // The host's shadow tree's sheet, for pages with a host.
        const char* shadowCss;
        const char* html;
        const char* id;
        bool inShadowTree;
        const char* generated;
    };
    // The template becomes the host's shadow tree while parsing. The span stays a child of the
    // host in the document and is shown through the slot.
    const char* const hostPage = "<!DOCTYPE html><div id=host><template shadowrootmode=open><b id=in>i</b><slot></slot>"
                                 "</template><span id=s class=k>s</span></div>";
    // Rows with universal rules switch the content off on html, body or head through more specific
    // selectors, so those ancestors generate nothing. In the row where none is beaten, p.k::before
    // outranks .k::before by its tag. The row for the element inside the shadow tree expects only
    // "a:tree", as the document's b rule does not cross into that tree.
    const Case cases[] = {
        {"class", ".k::before { content: 'c' }", nullptr, "<!DOCTYPE html><p id=t class=k>x</p>", "t", false, "b:c"},
        {"a later class", ".q::after { content: 'q' }", nullptr, "<!DOCTYPE html><p id=t class='a z q'>x</p>", "t", false,
         "a:q"},
        {"no listed class", ".q::before { content: 'q' } .k { color: red }", nullptr,
         "<!DOCTYPE html><p id=t class='a k'>x</p>", "t", false, ""},
        {"id", "#t::before { content: 'i' }", nullptr, "<!DOCTYPE html><p id=t class=k>x</p>", "t", false, "b:i"},
        {"tag after a missed class", ".q::before { content: 'q' } p::before { content: 'p' }", nullptr,
         "<!DOCTYPE html><p id=t class=k>x</p>", "t", false, "b:p"},
        {"attribute", "[data-x]::after { content: 'd' }", nullptr, "<!DOCTYPE html><p id=t data-x>x</p>", "t", false, "a:d"},
        {"universal", "*::before { content: 'u' } html::before, body::before, head::before { content: none }", nullptr,
         "<!DOCTYPE html><p id=t>x</p>", "t", false, "b:u"},
        {"bare pseudo-element", "::after { content: 'e' } html::after, body::after { content: none }", nullptr,
         "<!DOCTYPE html><p id=t>x</p>", "t", false, "a:e"},
        {":is()", ":is(.z, .k)::before { content: 's' }", nullptr, "<!DOCTYPE html><p id=t class=k>x</p>", "t", false, "b:s"},
        {":not()", ":not(.z, html, body)::before { content: 'n' }", nullptr, "<!DOCTYPE html><p id=t>x</p>", "t", false,
         "b:n"},
        {":where()", ":where(#t)::after { content: 'w' }", nullptr, "<!DOCTYPE html><p id=t>x</p>", "t", false, "a:w"},
        {"content: none", ".k::before { content: none }", nullptr, "<!DOCTYPE html><p id=t class=k>x</p>", "t", false, ""},
        {"content: none beaten by a string", ".k::before { content: none } p.k::before { content: 'w' }", nullptr,
         "<!DOCTYPE html><p id=t class=k>x</p>", "t", false, "b:w"},
        {"::marker", ".k::marker { content: 'M' }", nullptr, "<!DOCTYPE html><ul><li id=t class=k>x</li></ul>", "t", false,
         "m:M"},
        {":host::before on the host", "", ":host::before { content: 'h' }", hostPage, "host", false, "b:h"},
        {"a shadow tree's rule on its element", "b::before { content: 'doc' }", "b::after { content: 'tree' }", hostPage,
         "in", true, "a:tree"},
        {"a slotted element's document rule", ".k::before { content: 'slot' }", "::slotted(span) { color: red }", hostPage,
         "s", false, "b:slot"},
    };
    for (const Case& c : cases)
    {
        core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument(c.html, false);
        // Both sheets are declared before the resolver, which receives their addresses, and so
        // outlive it.
        browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(c.css);
        browser::css::StyleSheet shadowSheet = browser::css::StyleSheet::Parse(c.shadowCss != nullptr ? c.shadowCss : "");
        StyleResolver resolver;
        resolver.AddSheet(nullptr, &sheet, "", nullptr);
        browser::dom::ShadowRoot* shadow = nullptr;
        // A null shadowCss marks a page without a host. An empty string would still look for one,
        // and rows with inShadowTree set need a shadow sheet, because the lookup below goes
        // through this pointer.
        if (c.shadowCss != nullptr)
        {
            shadow = document->GetElementById("host")->shadowRoot.Get();
            ASSERT_NE(shadow, nullptr) << c.what;
            resolver.AddSheet(shadow, &shadowSheet, "", nullptr);
        }
        core::Ptr<StyledNode> root = resolver.RestyleDocument(document.Get());
        // Ids are scoped to their tree, so an element inside the shadow tree is looked up from the
        // shadow root.
        const browser::dom::Node* node = c.inShadowTree ? shadow->GetElementById(c.id) : document->GetElementById(c.id);
        const StyledNode* record = style_test::RecordOf(root.Get(), node);
        ASSERT_NE(record, nullptr) << c.what;
        EXPECT_EQ(GeneratedRecords(*record), c.generated) << c.what;
    }
}
}
