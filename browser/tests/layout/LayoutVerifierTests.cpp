// The layout verifier over two box trees built from one styled document: tolerances, which
// rectangles count, the path of box descriptions in messages, and line and fragment differences.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/layout/BoxTree.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/LayoutVerifier.h"
#include "browser/layout/LineBuilder.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include <gtest/gtest.h>

#include <string>

namespace layout_verifier_tests
{
using browser::layout::LayoutBox;

namespace
{
    // One styled document with two independently built box trees.
    struct TwoTrees
    {
        // Members are destroyed in reverse order of declaration, so both box trees go first, then
        // the styled tree, the resolver and the sheet, and the document last. Keep this order,
        // since each later member is built from earlier ones.
        core::Ptr<browser::dom::Document> document;
        browser::css::StyleSheet sheet;
        browser::style::StyleResolver resolver;
        core::Ptr<browser::style::StyledNode> styled;
        core::Ptr<LayoutBox> fresh;
        core::Ptr<LayoutBox> other;

        explicit TwoTrees(const char* body)
            : document(browser::HtmlTreeBuilder::ParseDocument(
                  (std::string("<!DOCTYPE html><body>") + body).c_str(), false)),
              sheet(browser::css::StyleSheet::Parse("body { font-size: 10px }"))
        {
            // The sheet has to be added before the restyle, because its 10px font size decides the
            // fragment widths that the line tests expect.
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            styled = resolver.RestyleDocument(document.Get());
            // Both trees come from the same styled tree and no layout pass follows, so they start
            // out equal with content rectangles of 0,0 0x0. Any difference found later is one that
            // a test put there.
            fresh = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, nullptr, 0);
            other = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, nullptr, 0);
        }

        // The lookup goes by document node, which both trees share, so one id finds matching boxes
        // in either. Callers dereference the result unchecked, so the id must belong to an element
        // that has a box.
        LayoutBox* In(core::Ptr<LayoutBox>& tree, const char* id)
        {
            return tree->FindBoxForNode(document->GetElementById(id));
        }

        // Lays the inline content of one block out in both trees alike.
        void LayLines(const char* id)
        {
            browser::layout::FixedTextMeasurer measurer;
            for (LayoutBox* block : {In(fresh, id), In(other, id)})
            {
                // A width of 100 leaves room for the 25 px of "ab cd", so the text stays on one
                // line.
                block->content = {0, 0, 100, 0};
                core::Array<LayoutBox*> outOfFlow;
                browser::layout::OptionalSize height;
                browser::layout::LineBuilder builder(*block, measurer, true, nullptr, outOfFlow, nullptr, height);
                for (LayoutBox* child : block->children)
                    builder.AddBox(*child);
                // The comparison reads its lines from the block, so they must be finished into it
                // before Compare runs.
                builder.Finish(block->lines);
            }
        }

        std::string Compare()
        {
            // The message is handed back only when the comparison fails. One string thus checks
            // both the verdict and the wording.
            core::String message;
            if (browser::layout::CompareLayoutTrees(*fresh, *other, message))
                return "equal";
            return std::string(message.Data(), message.Length());
        }
    };

    std::string Text(const core::String& text)
    {
        return std::string(text.Data(), text.Length());
    }
}

TEST(LayoutVerifier, BoxDifferencesReadAsPaths)
{
    const char* body = "<p id=a></p><p id=b></p><p id=c class=x></p>";
    struct Case
    {
        const char* what;
        float delta;
        const char* message;
    };
    // The third paragraph's step in the path still starts with 0, so that number is not its place
    // among its siblings.
    const Case cases[] = {
        {"within the tolerance", 0.005f, "equal"},
        {"beyond it", 0.02f, "0 <html>/0 <body>/0 <p id=c class=\"x\">/content 0,0 0x0 against 0,0 0.02x0"},
    };
    for (const Case& c : cases)
    {
        // Each case builds its own trees, so one case's delta is not added to the next.
        TwoTrees trees(body);
        EXPECT_EQ(trees.Compare(), "equal") << c.what;
        trees.In(trees.other, "c")->content.width += c.delta;
        EXPECT_EQ(trees.Compare(), c.message) << c.what;
    }
    {
        TwoTrees trees(body);
        // Nothing is laid out again after the edit, so the margin changes while both content
        // rectangles stay 0,0 0x0 in the message.
        trees.In(trees.other, "a")->margin.left = 3;
        EXPECT_EQ(trees.Compare(), "0 <html>/0 <body>/0 <p id=a>/content 0,0 0x0 against 0,0 0x0")
            << "an edge difference still names the content rectangles";
    }
    {
        TwoTrees trees("<p id=\"\" class=\"\"></p>");
        EXPECT_EQ(Text(browser::layout::DescribeBox(*trees.fresh->children[0]->children[0])), "0 <p class=\"\">")
            << "an empty id shows nothing, an empty class shows";
    }
    {
        TwoTrees trees("<p id=m></p>");
        LayoutBox* p = trees.In(trees.other, "m");
        // Only the other tree gets the marker. It is reported through the children message
        // although both counts read 0, so a marker is not counted as a child.
        p->SetMarker(core::Ptr<LayoutBox>(new LayoutBox(browser::layout::BoxKind::Inline, nullptr, true)));
        EXPECT_EQ(trees.Compare(), "0 <html>/0 <body>/0 <p id=m>/0 children against 0");
    }
    {
        TwoTrees trees("<p id=s style='position:absolute'></p>");
        trees.In(trees.other, "s")->staticPosition.y = 4;
        EXPECT_EQ(trees.Compare(), "0 <html>/0 <body>/0 <p id=s>/static position 0,0 against 0,4");
    }
}

TEST(LayoutVerifier, LinesAndFragments)
{
    {
        // A text box's own rectangle is not compared; its fragments are.
        TwoTrees trees("<p id=t>ab cd</p>");
        trees.LayLines("t");
        EXPECT_EQ(trees.Compare(), "equal");
        LayoutBox* text = trees.In(trees.other, "t")->children[0];
        text->content.width += 7;
        EXPECT_EQ(trees.Compare(), "equal");
        // The five characters take 5 px each at the 10px font, 25 in all. Widening only the
        // fragment to 26 leaves the line's own rectangle alone, so the message names the fragment.
        trees.In(trees.other, "t")->lines[0].fragments[0].width += 1;
        EXPECT_EQ(trees.Compare(),
                  "0 <html>/0 <body>/0 <p id=t>/line 0: fragment 0 \"ab cd\" at 0,0 25x12 against \"ab cd\" at 0,0 26x12");
    }
    {
        TwoTrees trees("<p id=t>ab cd</p>");
        trees.LayLines("t");
        // Only the overflow record differs here, so the message shows the same line rectangle on
        // both sides.
        trees.In(trees.other, "t")->lines[0].rightOverflow = {true, 120};
        EXPECT_EQ(trees.Compare(), "0 <html>/0 <body>/0 <p id=t>/line 0: line at 0,0 25x12 against 0,0 25x12");
        trees.In(trees.fresh, "t")->lines.Resize(2);
        EXPECT_EQ(trees.Compare(), "0 <html>/0 <body>/0 <p id=t>/2 lines against 1");
    }
}
}
