// Block layout of styled documents: the layout entry, block flow with collapsing margins, floats
// and clearance, fieldset legends, list markers, positioned boxes and the box queries of a
// laid-out tree. Documents are parsed, styled, built into box trees and laid out for an 800 x 600
// viewport with the fixed text measurer (16px text: 8px per character).

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/layout/BlockFlow.h"
#include "browser/layout/BoxTransforms.h"
#include "browser/layout/BoxTree.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/FlexLayout.h"
#include "browser/layout/GridLayout.h"
#include "browser/layout/LayoutEntry.h"
#include "browser/layout/IntrinsicSizes.h"
#include "browser/layout/LayoutRecords.h"
#include "browser/layout/PositionedLayout.h"
#include "browser/layout/TableBorders.h"
#include "browser/layout/TableLayout.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace block_layout_tests
{
using browser::layout::BoxKind;
using browser::layout::LayoutBox;
using browser::layout::LayoutRect;

namespace
{
    // The expected rectangles are worked out for this size: a full-width block is 800 wide, and a
    // centred box 200 wide starts at (800 - 200) / 2 = 300. Changing either number changes
    // expected values throughout the tests.
    constexpr float kViewportWidth = 800;
    constexpr float kViewportHeight = 600;
    // Not checked.
    constexpr float kAny = NAN;

    // Stands in front of a test's own rules in one sheet, so a test can put a margin back: with
    // equal specificity the later rule wins, as the 10px body margin of the quirks test does. With
    // both margins at 0, the expected coordinates count from the viewport's corner.
    constexpr const char* kBlockSheet = "head { display: none } html, body { margin: 0 }";

    // A parsed, styled and laid-out document.
    struct LaidOut
    {
        // The members stand in the order in which they depend on each other: styled nodes come
        // from the document and the sheet, boxes from the styled nodes. Members are destroyed in
        // reverse, so the box tree goes before the styled tree and the document goes last. The
        // resolver is given the address of the sheet member, which is declared before it.
        core::Ptr<browser::dom::Document> document;
        browser::css::StyleSheet sheet;
        browser::style::StyleResolver resolver;
        core::Ptr<browser::style::StyledNode> styled;
        core::Ptr<LayoutBox> root;
        browser::layout::FixedTextMeasurer measurer;

        // Runs the stages in the order in which each needs the one before: parse, add the sheet,
        // restyle, build the boxes, lay out unscrolled. The doctype is put in front of the markup
        // unless standards is false, and a document without one is parsed in quirks mode. The html
        // argument therefore carries no doctype of its own.
        LaidOut(const std::string& html, const std::string& css, bool standards = true)
            : document(browser::HtmlTreeBuilder::ParseDocument(
                  ((standards ? "<!DOCTYPE html>" : "") + html).c_str(), false)),
              sheet(browser::css::StyleSheet::Parse((std::string(kBlockSheet) + css).c_str()))
        {
            // The sheet has to be with the resolver before RestyleDocument runs, because that call
            // produces the styled tree from which BuildBoxTree makes the boxes.
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            styled = resolver.RestyleDocument(document.Get());
            root = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, nullptr, 0);
            LayOut(0, 0);
        }

        // Can be called again on a tree that has been laid out already; the test of subgrid
        // records does so and expects the same edges. The constructor makes the first call, so a
        // test finds finished boxes without calling this itself.
        void LayOut(float scrollX, float scrollY)
        {
            browser::layout::LayOut(root.Get(), kViewportWidth, kViewportHeight, &measurer, scrollX, scrollY);
        }

        // Goes from the id to the element and from there to its box. An unknown id gives null.
        // Several tests use the result unchecked and so depend on their own markup having that id
        // and on the element producing a box.
        LayoutBox* Box(const char* id)
        {
            browser::dom::Element* element = document->GetElementById(id);
            return element == nullptr ? nullptr : root->FindBoxForNode(element);
        }
    };

    // The strings are held as plain pointers and must outlive the call to ExpectBorderBoxes.
    // Literals do; a test that composes its markup or css in std::string objects has to keep those
    // objects in variables for as long as the table is used.
    struct RectCase
    {
        const char* what;
        // Follows an opening body tag directly, so it starts with the body's content and needs no
        // closing tags for body or html.
        const char* body;
        const char* css;
        const char* id;
        LayoutRect border; // kAny leaves a field unchecked
    };

    // Lays out each case in a document of its own, so no case sees another's floats or margins.
    // ASSERT_NE returns from the function it stands in: a missing box ends this call and leaves
    // the later rows unchecked, while the calling test carries on after the call.
    void ExpectBorderBoxes(const RectCase* cases, size_t count, bool standards = true)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const RectCase& c = cases[i];
            LaidOut doc(std::string("<body>") + c.body, c.css, standards);
            LayoutBox* box = doc.Box(c.id);
            ASSERT_NE(box, nullptr) << c.what;
            // The border box takes in content, padding and border but not the margin: a box 100
            // wide with 10 of padding and a border of 5 on each side is expected as 130.
            const LayoutRect got = box->BorderRect();
            const float expected[4] = {c.border.x, c.border.y, c.border.width, c.border.height};
            const float actual[4] = {got.x, got.y, got.width, got.height};
            const char* names[4] = {"x", "y", "width", "height"};
            for (int k = 0; k < 4; ++k)
            {
                // NaN is unequal to everything, itself included, so kAny can be recognised with
                // isnan but not with ==. Without this test each unchecked field would fail,
                // because no value is near NaN.
                if (!std::isnan(expected[k]))
                {
                    // The tolerance leaves room for fractions such as 800 / 3 that a float can't
                    // hold exactly, and it is far smaller than a wrong margin or a lost pixel
                    // would be.
                    EXPECT_NEAR(actual[k], expected[k], 0.01) << c.what << ": " << names[k];
                }
            }
        }
    }
}

// Adjoining margins combine into the largest positive one plus the most negative one. They adjoin
// between siblings, between a parent and its first or last child, and through an empty block;
// padding, a border or a flow root between them keeps them apart. Most rows come as a pair or a
// variation, so that the thing which separates the margins is the difference between them.
TEST(BlockLayout, MarginsCollapseBetweenSiblingsParentsAndEmptyBlocks)
{
    // Siblings with 20 and 30 leave 30, so the second block starts at 50 + 30 = 80; with -10 and
    // 30 it starts at 50 + 20 = 70. One pixel of top padding changes a shared 30 into 30 + 1 + 20
    // = 51. The empty block joins 10, 20, 20 and 15 into one margin of 20, hence 10 + 20 = 30. A
    // bottom border holds the margin in, 10 + 20 + 1 = 31, and a flow root holds both, 20 + 10 +
    // 20 = 50.
    const RectCase cases[] = {
        {"blocks stack", "<div style='height:50px'></div><div id=x style='height:30px'></div>", "", "x",
         {0, 50, 800, 30}},
        {"sibling margins collapse to the larger",
         "<div style='height:50px;margin-bottom:20px'></div><div id=x style='height:30px;margin-top:30px'></div>", "",
         "x", {0, 80, 800, 30}},
        {"negative and positive margins add",
         "<div style='height:50px;margin-bottom:-10px'></div><div id=x style='height:30px;margin-top:30px'></div>",
         "", "x", {0, 70, 800, 30}},
        {"a child's margin leaves through its parent's top",
         "<div id=x style='margin-top:30px'><div style='margin-top:20px;height:10px'></div></div>", "", "x",
         {0, 30, 800, 10}},
        {"the child sits at the parent's top",
         "<div style='margin-top:30px'><div id=x style='margin-top:20px;height:10px'></div></div>", "", "x",
         {0, 30, 800, 10}},
        {"top padding keeps the margins apart",
         "<div style='margin-top:30px;padding-top:1px'><div id=x style='margin-top:20px;height:10px'></div></div>",
         "", "x", {0, 51, 800, 10}},
        {"an empty block's margins collapse through it",
         "<div style='height:10px;margin-bottom:10px'></div><div style='margin:20px 0'></div>"
         "<div id=x style='margin-top:15px;height:5px'></div>",
         "", "x", {0, 30, 800, 5}},
        {"a bottom border keeps the last child's margin inside",
         "<div id=x style='border-bottom:1px solid'><div style='height:10px;margin-bottom:20px'></div></div>", "",
         "x", {0, 0, 800, 31}},
        {"without it the margin leaves",
         "<div id=x><div style='height:10px;margin-bottom:20px'></div></div><div style='height:1px'></div>", "", "x",
         {0, 0, 800, 10}},
        {"a flow root keeps its children's margins",
         "<div id=x style='display:flow-root'><div style='height:10px;margin:20px 0'></div></div>", "", "x",
         {0, 0, 800, 50}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
}

// Covers how a specified size becomes a border box, what a percentage needs as its basis, and in
// which order limits apply. Relative offsets come last: they move the box from its place in the
// flow without changing its size, so a box at 20 with bottom: 10px ends at 10.
TEST(BlockLayout, WidthsHeightsAndRelativeOffsets)
{
    // Padding and border add up to 100 + 2 x 10 + 2 x 5 = 130 across and 30 down around empty
    // content, while border-box sizing keeps 100 x 50. A minimum of 40 is applied after a maximum
    // of 20 and so wins. At 8px per character, the max-content of abcdef is 48, and the
    // min-content of "ab cde" is its longest word, 3 x 8 = 24.
    const RectCase cases[] = {
        {"auto margins centre", "<div id=x style='width:200px;margin:0 auto;height:1px'></div>", "", "x",
         {300, 0, 200, 1}},
        {"padding and border grow the box", "<div id=x style='width:100px;padding:10px;border:5px solid'></div>", "",
         "x", {0, 0, 130, 30}},
        {"border-box sizing", "<div id=x style='box-sizing:border-box;width:100px;height:50px;padding:10px'></div>",
         "", "x", {0, 0, 100, 50}},
        {"percentage height of a definite parent",
         "<div style='height:200px'><div id=x style='height:50%'></div></div>", "", "x", {0, 0, 800, 100}},
        {"percentage height without a basis is auto", "<div><div id=x style='height:50%'></div></div>", "", "x",
         {0, 0, 800, 0}},
        {"min-height wins over max-height", "<div id=x style='min-height:40px;max-height:20px'></div>", "", "x",
         {0, 0, 800, 40}},
        {"relative offset", "<div id=x style='position:relative;top:10px;left:5px;height:10px'></div>", "", "x",
         {5, 10, 800, 10}},
        {"relative bottom moves up", "<div style='height:20px'></div><div id=x style='position:relative;bottom:10px;height:10px'></div>",
         "", "x", {0, 10, 800, 10}},
        {"aspect ratio gives the height", "<div id=x style='width:200px;aspect-ratio:2/1'></div>", "", "x",
         {0, 0, 200, 100}},
        {"a min-width keyword raises the width", "<div id=x style='width:10px;min-width:max-content'>abcdef</div>", "",
         "x", {0, 0, 48, kAny}},
        {"a max-width keyword limits it", "<div id=x style='width:500px;max-width:min-content'>ab cde</div>", "", "x",
         {0, 0, 24, kAny}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
}

// Three kinds of boxes meet the floats here: other floats, which look for a band with room;
// cleared blocks, which go below; and formatting-context roots, which must not overlap a float. An
// ordinary block keeps its full width and lies under the float, because its lines and not its box
// give way.
TEST(BlockLayout, FloatsClearanceAndFloatAvoidance)
{
    // In the first row two floats leave 250 - 200 = 50. At y 50 the shorter one ends, but the
    // other still stands up to x 200, so the third float waits until 80. In the last row the width
    // 650 doesn't fit into 800 - 200 = 600 at the top but fits into 700 once the right float ends
    // at 20. A cleared child at 50 with a height of 5 makes its parent 55 tall from y 0.
    const RectCase cases[] = {
        {"a third left float drops below the lower one",
         "<div style='width:250px'><div style='float:left;width:100px;height:50px'></div>"
         "<div style='float:left;width:100px;height:80px'></div><div id=x style='float:left;width:100px;height:10px'>"
         "</div><div></div></div>",
         "", "x", {0, 80, 100, 10}},
        {"a right float in an empty area",
         "<div style='width:250px'><div id=x style='float:right;width:100px;height:10px'></div><div></div></div>", "",
         "x", {150, 0, 100, 10}},
        {"a float of height 0 is placed like a 1px box",
         "<div style='width:150px'><div style='float:left;width:100px;height:0'></div>"
         "<div id=x style='float:left;width:100px;height:5px'></div><div></div></div>",
         "", "x", {0, 0, 100, 5}},
        {"a float wider than its container stays at the top",
         "<div style='width:100px'><div id=x style='float:left;width:300px;height:5px'></div><div></div></div>", "",
         "x", {0, 0, 300, 5}},
        {"clear: both goes below the float and absorbs its margin",
         "<div style='float:left;width:100px;height:50px'></div><div id=x style='clear:both;margin-top:10px;height:5px'></div>",
         "", "x", {0, 50, 800, 5}},
        {"clearance stops a child's margin from leaving through its parent",
         "<div style='float:left;width:100px;height:50px'></div><div id=x><div style='clear:both;margin-top:20px;"
         "height:5px'></div></div>",
         "", "x", {0, 0, 800, 55}},
        {"the cleared child sits below the float",
         "<div style='float:left;width:100px;height:50px'></div><div><div id=x style='clear:both;margin-top:20px;"
         "height:5px'></div></div>",
         "", "x", {0, 50, 800, 5}},
        {"clear: left ignores right floats",
         "<div style='float:right;width:100px;height:50px'></div><div id=x style='clear:left;height:5px'></div>", "",
         "x", {0, 0, 800, 5}},
        {"a formatting-context root is narrowed beside a float",
         "<div style='float:left;width:100px;height:50px'></div><div id=x style='overflow:hidden;height:5px'></div>",
         "", "x", {100, 0, 700, 5}},
        {"and moved below when its width does not fit",
         "<div style='float:left;width:100px;height:50px'></div>"
         "<div id=x style='overflow:hidden;width:750px;height:5px'></div>",
         "", "x", {0, 50, 750, 5}},
        {"an ordinary block overlaps the float",
         "<div style='float:left;width:100px;height:50px'></div><div id=x style='height:5px'></div>", "", "x",
         {0, 0, 800, 5}},
        {"a formatting-context root contains its floats",
         "<div id=x style='display:flow-root'><div style='float:left;width:10px;height:40px'></div></div>", "", "x",
         {0, 0, 800, 40}},
        {"floats follow the float before them",
         "<div style='float:left;width:100px;height:50px'></div><div style='float:right;width:100px;height:20px'></div>"
         "<div id=x style='float:left;width:650px;height:5px'></div><div></div>",
         "", "x", {100, 20, 650, 5}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
}

// Without a doctype, a root and body of automatic height stretch to the viewport; with one, the
// body is as tall as its content. The same markup is laid out in both modes, so the final argument
// of LaidOut is what makes the difference.
TEST(BlockLayout, QuirksRootAndBodyFillTheViewport)
{
    LaidOut doc("<body id=x><div style='height:10px'></div>", "body { margin: 10px }", false);
    const LayoutRect body = doc.Box("x")->BorderRect();
    EXPECT_FLOAT_EQ(body.y, 10);
    // The viewport's 600 less the body's own margins of 10 above and below.
    EXPECT_FLOAT_EQ(body.height, 580);
    LaidOut standards("<body id=x><div style='height:10px'></div>", "body { margin: 10px }", true);
    EXPECT_FLOAT_EQ(standards.Box("x")->BorderRect().height, 10);

    // Percentages inside the body resolve against its stretched height; the margin its last child
    // collapses through its bottom comes out of the stretch.
    LaidOut percent("<body><div id=x style='height:50%'></div>", "body { margin: 10px }", false);
    // Half of the stretched 580. In standards mode the body has no definite height to offer a
    // percentage, so this value also shows that the stretch is known before the child is laid out.
    EXPECT_FLOAT_EQ(percent.Box("x")->BorderRect().height, 290);
    LaidOut margin("<body id=x><div style='height:10px;margin-bottom:30px'></div>", "body { margin: 10px }", false);
    // The child's bottom margin of 30 and the body's of 10 collapse to 30, which leaves 600 - 10 -
    // 30 = 560. The root still fills the whole 600.
    EXPECT_FLOAT_EQ(margin.Box("x")->BorderRect().height, 560);
    EXPECT_FLOAT_EQ(margin.root->BorderRect().height, 600);
}

// The legend is 20 tall and the border 2 thick, which makes all positions below follow from these
// two numbers. The sheet also takes away the padding, margin and automatic minimum width of the
// fieldset and the legend's padding, so that nothing else enters the sums.
TEST(BlockLayout, FieldsetLegends)
{
    const char* sheet = "fieldset { margin: 0; padding: 0; border: 2px solid; min-inline-size: 0 } "
                        "legend { padding: 0; width: 100px; height: 20px }";
    {
        LaidOut doc("<body><fieldset id=f><legend id=l>t</legend><div id=c style='height:10px'></div></fieldset>",
                    sheet);
        // The border runs through the legend's middle; the content starts below it.
        EXPECT_FLOAT_EQ(doc.Box("l")->BorderRect().y, 0);
        // The legend reaches from 0 to 20, lower than the top border that crosses it, so its
        // bottom edge and not the border's is where the content begins.
        EXPECT_FLOAT_EQ(doc.Box("c")->BorderRect().y, 20);
        EXPECT_TRUE(doc.Box("f")->HasLegendGap());
        // The top border moves down to the legend's middle: 9 = (20 - 2) / 2.
        EXPECT_FLOAT_EQ(doc.Box("f")->BorderRect().y, 9);
        // The terms run from top to bottom: the top border, the part of the legend below that
        // border, the content, the bottom border. The box starts at 9 and is 23 tall, so it ends
        // at 32, just 2 below the content that ends at 30.
        EXPECT_FLOAT_EQ(doc.Box("f")->BorderRect().height, 2 + 9 + 10 + 2);
    }
    // The align attribute is compared without regard to case. With a 2px border the right position
    // is 800 - 2 - 100 = 698, and the centre is 2 + (796 - 100) / 2 = 350 for both spellings. A
    // value that names no position, such as middle, leaves the legend at the start edge, 2.
    const struct
    {
        const char* align;
        float x;
    } aligns[] = {{"RIGHT", 800 - 2 - 100}, {"centre", 350}, {"center", 350}, {" left ", 2}, {"middle", 2}};
    for (const auto& a : aligns)
    {
        LaidOut doc(std::string("<body><fieldset><legend id=l align='") + a.align + "'></legend></fieldset>", sheet);
        EXPECT_FLOAT_EQ(doc.Box("l")->BorderRect().x, a.x) << a.align;
    }
}

TEST(BlockLayout, MarkersStandBeforeTheLine)
{
    // A 16px disc: its ascent 12.8 rounds to 13, and 2 x 13 / 3 + 8 = 16 px before the content.
    LaidOut doc("<body><ul style='margin:0;padding:0 0 0 100px'><li id=l style='height:30px'></li></ul>", "");
    // The marker hangs off its item in a field of its own, so it is reached from the item's box
    // and not by an id. The list's left padding puts the item's content at 100, and the remainder
    // of 26 / 3 is dropped: 8 + 8 = 16 to the left of it.
    LayoutBox* item = doc.Box("l");
    ASSERT_NE(item->marker, nullptr);
    EXPECT_FLOAT_EQ(item->marker->MarginBox().x, 100 - 16);
    EXPECT_FLOAT_EQ(item->marker->MarginBox().y, 0);
}

// Each axis is solved from the insets, size and margins, and automatic values take up what is
// left. The rows differ in two ways: which box supplies the containing block, and which values are
// given, so that a different unknown has to be solved.
TEST(BlockLayout, PositionedBoxes)
{
    // The parent's padding box starts at its margin of 10, so left 10 and top 20 give 20, 30 and
    // its padding of 5 doesn't count. With insets of 10 and a minimum of 300, the automatic
    // margins share 800 - 20 - 300 = 480, and the box starts at 10 + 240 = 250. In rtl the right
    // inset decides: 800 - 20 - 100 = 680. In the last row the inner box ends at the outer one's
    // far corner, 100 + 200 - 10 = 290.
    const RectCase cases[] = {
        {"insets against a relative parent's padding box",
         "<div style='position:relative;margin:10px;padding:5px;height:100px'>"
         "<div id=x style='position:absolute;left:10px;top:20px;width:50px;height:30px'></div></div>",
         "", "x", {20, 30, 50, 30}},
        {"all auto: static position and shrink-to-fit width",
         "<div style='height:40px'></div><div style='padding-left:7px'><div id=x style='position:absolute'>abcd</div></div>",
         "", "x", {7, 40, 32, kAny}},
        {"min-width solved again with both insets",
         "<div id=x style='position:absolute;left:10px;right:10px;width:100px;min-width:300px;margin:0 auto;height:1px'></div>",
         "", "x", {250, 0, 300, 1}},
        {"border-box max-width with padding",
         "<div id=x style='position:absolute;box-sizing:border-box;width:500px;max-width:200px;padding:0 20px'></div>",
         "", "x", {0, 0, 200, 0}},
        {"over-constrained in rtl ignores left",
         "<div style='direction:rtl;position:relative;height:10px'>"
         "<div id=x style='position:absolute;left:10px;right:20px;width:100px;height:1px'></div></div>",
         "", "x", {680, 0, 100, 1}},
        {"bottom given, top auto",
         "<div id=x style='position:absolute;bottom:10px;height:50px;width:10px'></div>", "", "x", {0, 540, 10, 50}},
        {"top and bottom fill the height",
         "<div id=x style='position:absolute;top:10px;bottom:10px;width:10px'></div>", "", "x", {0, 10, 10, 580}},
        {"auto margins centre between insets",
         "<div id=x style='position:absolute;top:0;bottom:0;height:100px;margin:auto 0;width:10px'></div>", "", "x",
         {0, 250, 10, 100}},
        {"fixed ignores positioned ancestors",
         "<div style='position:relative;margin:50px'><div id=x style='position:fixed;left:0;top:0;width:10px;height:10px'></div></div>",
         "", "x", {0, 0, 10, 10}},
        {"fixed inside a transformed ancestor",
         "<div style='transform:translateX(0);margin:50px;height:20px'>"
         "<div id=x style='position:fixed;left:0;top:0;width:10px;height:10px'></div></div>",
         "", "x", {50, 50, 10, 10}},
        {"a positioned child of a positioned box",
         "<div style='position:absolute;left:100px;top:100px;width:200px;height:200px'>"
         "<div id=x style='position:absolute;right:0;bottom:0;width:10px;height:10px'></div></div>",
         "", "x", {290, 290, 10, 10}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
}

// The root element itself can float or be positioned. It has no parent box to be placed in, so the
// viewport takes that part: a right float or right: 0 puts a root 100 wide at 800 - 100 = 700.
TEST(BlockLayout, FloatingAndPositionedRoots)
{
    const struct
    {
        const char* css;
        float x;
    } cases[] = {
        {"html { float: right; width: 100px }", 700},
        {"html { float: left; width: 100px }", 0},
        {"html { position: absolute; width: 100px }", 0},
        {"html { position: absolute; right: 0; width: 100px }", 700},
    };
    for (const auto& c : cases)
    {
        // The markup starts with its own html tag, here to give the root element an id. That id
        // makes Box return the tree's topmost element box, so the checks below read the root's own
        // rectangle.
        LaidOut doc("<html id=r><body>", c.css);
        LayoutBox* root = doc.Box("r");
        ASSERT_NE(root, nullptr);
        EXPECT_FLOAT_EQ(root->BorderRect().x, c.x) << c.css;
        EXPECT_FLOAT_EQ(root->BorderRect().y, 0) << c.css;
        EXPECT_FLOAT_EQ(root->BorderRect().width, 100) << c.css;
    }
}

TEST(BlockLayout, StickyBoxesFollowTheScrollWithinTheirContainer)
{
    // The sticky box starts at 0 in a container 1000 tall. The second block makes the document
    // long enough to scroll past that container's end.
    LaidOut doc("<body><div style='height:1000px'><div id=s style='position:sticky;top:0;height:50px'></div></div>"
                "<div style='height:2000px'></div>",
                "");
    LayoutBox* sticky = doc.Box("s");
    EXPECT_TRUE(doc.root->HasStickyBox());
    const LayoutRect viewport{0, 0, kViewportWidth, kViewportHeight};
    // Reports every inner scroller as unscrolled, so the offset can come from the viewport
    // rectangle alone. The document has no scroll containers of its own.
    struct NoScrolls final : browser::layout::ScrollOffsets
    {
        core::Vector2<float> ScrollOffset(const LayoutBox&) override { return {0, 0}; }
        core::Vector2<float> ScrollRange(const LayoutBox&) override { return {0, 0}; }
    } noScrolls;
    // The steps share one box tree and depend on their order, because moved tells whether the
    // offset changed since the step before. At scroll 300 the box follows to 300, and a repeat
    // changes nothing. At 980 it stops at 1000 - 50 = 950, where its bottom meets the container's.
    // Back at 0 it returns to its place, which counts as a move.
    const struct
    {
        float scroll;
        float offset;
        bool moved;
    } steps[] = {{300, 300, true}, {300, 300, false}, {980, 950, true}, {0, 0, true}};
    for (const auto& step : steps)
    {
        EXPECT_EQ(doc.root->UpdateStickyPositions({0, step.scroll, kViewportWidth, kViewportHeight}, viewport, noScrolls,
                                                  false),
                  step.moved)
            << step.scroll;
        EXPECT_FLOAT_EQ(sticky->stickyOffset.y, step.offset) << step.scroll;
        // BorderRect includes the sticky offset. The box's place in the flow is 0, so both numbers
        // agree here; in another place they would differ by the flow position.
        EXPECT_FLOAT_EQ(sticky->BorderRect().y, step.offset) << step.scroll;
    }
    // A document without sticky boxes has to answer false, which lets a caller find out that there
    // are no offsets to update on a scroll.
    LaidOut plain("<body><div style='height:10px'></div>", "");
    EXPECT_FALSE(plain.root->HasStickyBox());
}

TEST(BlockLayout, ScrollContainersAndContainingBoxes)
{
    {
        LaidOut doc("<body><div id=c style='overflow:clip'><div id=x></div></div>"
                    "<div id=a style='overflow:auto'><div id=y></div></div>",
                    "");
        EXPECT_TRUE(doc.Box("c")->IsScrollContainer());
        // The search passes over the box with overflow: clip and finds no other above it, so the
        // answer is null. For the box inside overflow: auto the nearest one is its own parent.
        EXPECT_EQ(doc.Box("x")->EnclosingScrollContainer(), nullptr);
        EXPECT_EQ(doc.Box("y")->EnclosingScrollContainer(), doc.Box("a"));
    }
    // A body's overflow is handed to the viewport when the root element has none of its own, and
    // the body's box then doesn't scroll. Once the root sets overflow, the root's value goes to
    // the viewport and the body keeps its own.
    const struct
    {
        const char* css;
        bool bodyScrolls;
    } bodies[] = {{"body { overflow: auto }", false}, {"html { overflow: hidden } body { overflow: auto }", true}};
    for (const auto& b : bodies)
    {
        LaidOut doc("<body id=b>", b.css);
        EXPECT_EQ(doc.Box("b")->IsScrollContainer(), b.bodyScrolls) << b.css;
        EXPECT_EQ(doc.root->FindBodyBox(), doc.Box("b"));
    }
    {
        // An unpositioned div stands between the relative box and the three children, so parent
        // and containing box differ. The absolute child skips the div and finds the relative box.
        // The fixed one gets null, which stands for the viewport. The sticky one stays in the
        // flow, so its containing box is its parent.
        LaidOut doc("<body><div id=r style='position:relative'><div><div id=a style='position:absolute'></div>"
                    "<div id=f style='position:fixed'></div><div id=s style='position:sticky'></div></div></div>",
                    "");
        EXPECT_EQ(doc.Box("a")->ContainingBox(), doc.Box("r"));
        EXPECT_EQ(doc.Box("f")->ContainingBox(), nullptr);
        EXPECT_EQ(doc.Box("s")->ContainingBox(), doc.Box("s")->parent);
    }
}

TEST(BlockLayout, FindBodyBoxLooksInsideAnonymousBlocks)
{
    // The inline body sits in an anonymous block beside the root's generated block.
    LaidOut doc("<body id=b>text", "body { display: inline } html::after { content: 'x'; display: block }");
    LayoutBox* body = doc.Box("b");
    ASSERT_NE(body, nullptr);
    // Makes sure that the scene is the intended one: without an anonymous parent the search below
    // would succeed by looking at the root's direct children alone and prove nothing.
    ASSERT_TRUE(body->parent->anonymous);
    EXPECT_EQ(doc.root->FindBodyBox(), body);
}

// Finds out how far the document can be scrolled. A box adds to that extent unless it is fixed to
// the viewport or clipped by a scroll container that stands between it and its containing block.
TEST(BlockLayout, ScrollableOverflow)
{
    // In the escaping row the scroll container isn't positioned, so the absolute box belongs to a
    // block outside it and counts with its full 1500. A relative box inside the container takes
    // over as containing block, the container then clips, and the width stays at 800. The
    // transformed box counts where it is painted: 1000 + 100 = 1100. A fixed box under a
    // transformed ancestor moves with the document and counts too.
    const struct
    {
        const char* what;
        const char* body;
        float right;
        float bottom;
    } cases[] = {
        {"in-flow content", "<div style='width:900px;height:700px'></div>", 900, 700},
        {"a fixed box scrolls nothing", "<div style='position:fixed;left:0;top:0;width:2000px;height:10px'></div>", 800,
         600},
        {"unless an ancestor is transformed",
         "<div style='transform:translateX(0)'><div style='position:fixed;left:0;top:0;width:2000px;height:10px'></div></div>",
         2000, 600},
        {"an escaping grandchild of a scroll container",
         "<div style='overflow:hidden;height:100px'><div><div style='position:absolute;top:0;left:0;width:1500px;height:1px'>"
         "</div></div></div>",
         1500, 600},
        {"a grandchild held by a positioned box inside the scroll container",
         "<div style='overflow:hidden;height:100px'><div style='position:relative'><div "
         "style='position:absolute;top:0;left:0;width:1500px;height:1px'></div></div></div>",
         800, 600},
        {"a transformed box counts with its bounds",
         "<div style='width:100px;height:100px;transform:translate(1000px, 0)'></div>", 1100, 600},
    };
    for (const auto& c : cases)
    {
        LaidOut doc(std::string("<body>") + c.body, "");
        // The extent starts as the larger of the viewport and the root's margin box, so content
        // smaller than the viewport still gives 800 x 600. ExtendScrollableOverflow takes right
        // and bottom by reference and widens them, which is why they must hold this starting value
        // before the call.
        const LayoutRect rootBox = doc.root->MarginBox();
        float right = std::max(kViewportWidth, rootBox.x + rootBox.width);
        float bottom = std::max(kViewportHeight, rootBox.y + rootBox.height);
        doc.root->ExtendScrollableOverflow(0, 0, right, bottom);
        EXPECT_FLOAT_EQ(right, c.right) << c.what;
        EXPECT_FLOAT_EQ(bottom, c.bottom) << c.what;
    }
}

TEST(BlockLayout, TransformsAndContainingBlocks)
{
    // Sets up each box for one of the checks below. The two spans are inline, the divs are blocks,
    // and the root has a filter of its own, since the same property counts or not depending on the
    // kind of box that has it.
    LaidOut doc("<body><div id=p style='perspective:100px'><div id=b style='transform:rotateY(180deg);"
                "backface-visibility:hidden;height:10px'></div><div id=c style='transform:rotateX(180deg);"
                "backface-visibility:hidden;height:10px'></div><div id=d style='transform:rotate(180deg);"
                "backface-visibility:hidden;height:10px'></div></div><span id=s style='transform:scale(2)'>t</span>"
                "<span id=l style='contain:layout'>u</span><div id=f style='filter:blur(1px)'></div>",
                "html { filter: blur(1px) }");
    // A half turn about the vertical or the horizontal axis shows the back of the box. The plain
    // rotation below turns it within its own plane, so the front still faces the viewer and hiding
    // the back has no effect.
    EXPECT_TRUE(browser::layout::IsBackfaceHidden(*doc.Box("b")));
    EXPECT_TRUE(browser::layout::IsBackfaceHidden(*doc.Box("c")));
    EXPECT_FALSE(browser::layout::IsBackfaceHidden(*doc.Box("d")));
    // Transforms and layout containment don't apply to an inline box that isn't replaced. Both
    // spans therefore must not become containing blocks for fixed descendants, although their
    // styles name the properties.
    EXPECT_FALSE(browser::layout::IsTransformable(*doc.Box("s")));
    EXPECT_FALSE(doc.Box("s")->HasTransformOrContainment());
    EXPECT_FALSE(doc.Box("l")->HasTransformOrContainment());
    EXPECT_TRUE(doc.Box("f")->HasTransformOrContainment());
    // The filter that makes a containing block of the div doesn't do so on the root element. Fixed
    // boxes keep the viewport as their containing block even when the whole page is filtered.
    EXPECT_FALSE(doc.root->HasTransformOrContainment());
    // Perspective makes a containing block by itself, without a transform on the same box.
    EXPECT_TRUE(doc.Box("p")->HasTransformOrContainment());
}

TEST(BlockLayout, FloatPlacementInTheArea)
{
    // Works on the area directly, without a document, with the same two floats as the first row of
    // the float table. That row shows the result in a page; here the placement and the band can be
    // checked apart.
    browser::layout::FloatArea area;
    area.Add({0, 0, 100, 50, 1});
    area.Add({100, 0, 100, 80, 1});
    // Between the floats and the right edge there are 250 - 200 = 50, too few for a width of 100.
    // The next step down is 50, where the first float ends, but the second still reaches to x 200.
    // At 80 the whole width is free, so the float goes to x 0.
    const browser::layout::FloatArea::Position third = area.PlaceFloat(100, 10, 0, 0, 250, true);
    EXPECT_FLOAT_EQ(third.x, 0);
    EXPECT_FLOAT_EQ(third.y, 80);
    // Asks for the free span of a 1px band at y 60. The first float has ended at 50, but the
    // second covers 100 to 200 up to 80, so the left edge is 200 although nothing stands between 0
    // and 100. Nothing floats right, so the right edge is the container's 250.
    const browser::layout::FloatArea::Edges edges = area.BandEdges(60, 1, 0, 250);
    EXPECT_FLOAT_EQ(edges.left, 200);
    EXPECT_FLOAT_EQ(edges.right, 250);
    // A right float goes against the right edge whatever stands on the left, while it fits.
    const browser::layout::FloatArea::Position right = area.PlaceFloat(40, 10, 0, 0, 250, false);
    // Only 50 are free at the top, from 200 to 250, and a float 40 wide fits there: 250 - 40 =
    // 210.
    EXPECT_FLOAT_EQ(right.x, 210);
    EXPECT_FLOAT_EQ(right.y, 0);
}

TEST(BlockLayout, DeepDocumentsDoNotExhaustTheStack)
{
    // The divs are never closed, so the parser ends up with all of them nested in one chain.
    // Parsing, styling, box building, layout, the search for the body and the destruction of the
    // trees all meet this depth, and recursion in any of them would use stack for each of the
    // 100000 levels.
    std::string html = "<body>";
    for (int i = 0; i < 100000; ++i)
        html += "<div>";
    html += "x";
    LaidOut doc(html, "div { padding-left: 1px }");
    LayoutBox* body = doc.root->FindBodyBox();
    ASSERT_NE(body, nullptr);
    // With 1px of padding on each level the innermost boxes run out of width after about 800
    // levels. The body is outside that chain and must still have the viewport's width.
    EXPECT_FLOAT_EQ(body->BorderRect().width, kViewportWidth);
}

// Main-axis rules: the items are sorted by order, sized from their bases, grown or shrunk to fill
// the line, and then justify-content or automatic margins place what space is left. The shared
// rule makes each item 20 tall, so the y and height columns stay the same while x and width tell
// the rows apart.
TEST(FlexLayout, RowsFlexOrderAndJustify)
{
    const char* sheet = ".f { display: flex } .f > div { height: 20px }";
    // Growth by 1 and 3 shares 800 - 200 = 600 as 150 and 450, so the second item is 550 wide and
    // starts at 250. Shrinking is weighted by base size: of the missing 400, the item of 400 gives
    // up a third and the item of 800 two thirds, which leaves 266.7 and 533.3. Plain centring of
    // 1000 in 800 starts at -200 / 2 = -100. The automatic minimum of ten letters is 80.
    const RectCase cases[] = {
        {"items stand side by side", "<div class=f><div style='width:100px'></div><div id=x style='width:100px'></div></div>",
         sheet, "x", {100, 0, 100, 20}},
        {"grow factors share the free space",
         "<div class=f><div style='width:100px;flex-grow:1'></div><div id=x style='width:100px;flex-grow:3'></div></div>",
         sheet, "x", {250, 0, 550, 20}},
        {"a lone item with grow 0.5 takes all the free space",
         "<div class=f><div id=x style='width:100px;flex-grow:0.5'></div></div>", sheet, "x", {0, 0, 800, 20}},
        {"items shrink by their bases",
         "<div class=f><div style='width:400px'></div><div id=x style='width:800px'></div></div>", sheet, "x",
         {800.0f / 3, 0, 1600.0f / 3, 20}},
        {"negative order comes first",
         "<div class=f><div style='width:100px'></div><div id=x style='width:50px;order:-1'></div></div>", sheet, "x",
         {0, 0, 50, 20}},
        {"equal order keeps document order",
         "<div class=f><div style='width:100px;order:1'></div><div id=x style='width:50px;order:1'></div></div>", sheet,
         "x", {100, 0, 50, 20}},
        {"centred", "<div class=f style='justify-content:center'><div id=x style='width:100px'></div><div style='width:100px'></div></div>",
         sheet, "x", {300, 0, 100, 20}},
        {"space-between with one item starts",
         "<div class=f style='justify-content:space-between'><div id=x style='width:100px'></div></div>", sheet, "x",
         {0, 0, 100, 20}},
        {"space-evenly", "<div class=f style='justify-content:space-evenly'><div id=x style='width:100px'></div><div style='width:100px'></div></div>",
         sheet, "x", {200, 0, 100, 20}},
        {"space-around with negative free space starts",
         "<div class=f style='justify-content:space-around'><div id=x style='width:500px;flex-shrink:0'></div>"
         "<div style='width:500px;flex-shrink:0'></div></div>",
         sheet, "x", {0, 0, 500, 20}},
        {"unsafe centre overflows both sides",
         "<div class=f style='justify-content:center'><div id=x style='width:500px;flex-shrink:0'></div>"
         "<div style='width:500px;flex-shrink:0'></div></div>",
         sheet, "x", {-100, 0, 500, 20}},
        {"safe centre starts at the main start",
         "<div class=f style='justify-content:safe center'><div id=x style='width:500px;flex-shrink:0'></div>"
         "<div style='width:500px;flex-shrink:0'></div></div>",
         sheet, "x", {0, 0, 500, 20}},
        {"row-reverse starts at the right",
         "<div class=f style='flex-direction:row-reverse'><div id=x style='width:100px'></div></div>", sheet, "x",
         {700, 0, 100, 20}},
        {"rtl rows start at the right", "<div class=f style='direction:rtl'><div id=x style='width:100px'></div></div>",
         sheet, "x", {700, 0, 100, 20}},
        {"an auto margin takes the free space",
         "<div class=f><div style='width:100px'></div><div id=x style='width:100px;margin-left:auto'></div></div>", sheet,
         "x", {700, 0, 100, 20}},
        {"column gap", "<div class=f style='column-gap:10px'><div style='width:100px'></div><div id=x style='width:100px'></div></div>",
         sheet, "x", {110, 0, 100, 20}},
        {"an unbreakable word sets the automatic minimum",
         "<div class=f><div id=x style='flex-basis:10px'>abcdefghij</div></div>", sheet, "x", {0, 0, 80, 20}},
        {"a specified width caps the automatic minimum",
         "<div class=f><div id=x style='width:10px'>abcdefghij</div></div>", sheet, "x", {0, 0, 10, 20}},
        {"overflow hidden has no automatic minimum",
         "<div class=f><div id=x style='flex-basis:10px;overflow:hidden'>abcdefghij</div></div>", sheet, "x",
         {0, 0, 10, 20}},
        {"size containment has no automatic minimum",
         "<div class=f><div id=x style='flex-basis:10px;contain:size'>abcdefghij</div></div>", sheet, "x", {0, 0, 10, 20}},
        {"the container is as tall as its line", "<div class=f id=x><div style='width:10px'></div></div>", sheet, "x",
         {0, 0, 800, 20}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
}

// Cross-axis rules: how tall a line becomes, how items sit in it, and how several lines share a
// definite height. The column rows then turn the axes round, where the main size often isn't known
// before the content has been measured.
TEST(FlexLayout, CrossAxisLinesAndColumns)
{
    // The baseline row follows from a line of 1.2 and a baseline of 0.9 times the font size. The
    // 40px item has 36 above and 12 below; the 16px one has 30 + 14.4 = 44.4 above and 4.8 below.
    // The largest parts add up to 44.4 + 12 = 56.4, more than either item alone.
    const RectCase cases[] = {
        {"stretch fills the line less the margins",
         "<div style='display:flex;height:100px'><div id=x style='width:10px;margin:10px 0'></div></div>", "", "x",
         {0, 10, 10, 80}},
        {"centre", "<div style='display:flex;height:100px;align-items:center'><div id=x style='width:10px;height:20px'></div></div>",
         "", "x", {0, 40, 10, 20}},
        {"a row line holds baseline-aligned items' largest parts above and below the baseline",
         "<div id=x style='display:flex;align-items:baseline'><div style='font-size:40px'>B</div>"
         "<div style='padding-top:30px'>s</div></div>",
         "", "x", {0, 0, 800, 56.4f}},
        {"a flex item keeps its last child's bottom margin",
         "<div style='display:flex'><div id=x><div style='height:10px;margin-bottom:20px'></div></div></div>", "", "x",
         {0, 0, kAny, 30}},
        {"flex-end", "<div style='display:flex;height:100px;align-items:flex-end'><div id=x style='width:10px;height:20px'></div></div>",
         "", "x", {0, 80, 10, 20}},
        {"auto cross margins centre",
         "<div style='display:flex;height:100px'><div id=x style='width:10px;height:20px;margin:auto 0'></div></div>", "",
         "x", {0, 40, 10, 20}},
        {"wrapping starts a new line",
         "<div style='display:flex;flex-wrap:wrap'><div style='width:300px;height:50px'></div><div style='width:300px;height:50px'></div>"
         "<div id=x style='width:300px;height:50px'></div></div>",
         "", "x", {0, 50, 300, 50}},
        {"an item wider than the container stays alone",
         "<div style='display:flex;flex-wrap:wrap'><div id=x style='width:900px;height:50px;flex-shrink:0'></div>"
         "<div style='width:10px;height:50px'></div></div>",
         "", "x", {0, 0, 900, 50}},
        {"wrap-reverse puts the first line at the bottom",
         "<div style='display:flex;flex-wrap:wrap-reverse'><div id=x style='width:500px;height:50px'></div>"
         "<div style='width:500px;height:50px'></div></div>",
         "", "x", {0, 50, 500, 50}},
        {"align-content stretch shares the free cross space",
         "<div style='display:flex;flex-wrap:wrap;height:200px;align-content:stretch'><div style='width:500px;height:50px'></div>"
         "<div id=x style='width:500px'></div></div>",
         "", "x", {0, 125, 500, 75}},
        {"safe align-content with negative space starts",
         "<div style='display:flex;flex-wrap:wrap;height:50px;align-content:safe center'><div id=x style='width:500px;height:50px'></div>"
         "<div style='width:500px;height:50px'></div></div>",
         "", "x", {0, 0, 500, 50}},
        {"columns stack", "<div style='display:flex;flex-direction:column'><div style='height:50px'></div><div id=x style='height:50px'></div></div>",
         "", "x", {0, 50, 800, 50}},
        {"a column container is as tall as its items",
         "<div id=x style='display:flex;flex-direction:column'><div style='height:50px'></div><div style='height:50px'></div></div>",
         "", "x", {0, 0, 800, 100}},
        {"max-height shrinks the items of a column",
         "<div style='display:flex;flex-direction:column;max-height:60px'><div style='height:50px'></div>"
         "<div id=x style='height:50px'></div></div>",
         "", "x", {0, 30, 800, 30}},
        {"content between min and max does not flex",
         "<div style='display:flex;flex-direction:column;min-height:10px;max-height:600px'><div style='height:50px;flex-grow:1'></div>"
         "<div id=x style='height:50px'></div></div>",
         "", "x", {0, 50, 800, 50}},
        {"a percentage basis in an indefinite column uses the content",
         "<div style='display:flex;flex-direction:column'><div id=x style='flex-basis:50%'><div style='height:30px'></div></div></div>",
         "", "x", {0, 0, 800, 30}},
        {"column-reverse starts at the bottom",
         "<div style='display:flex;flex-direction:column-reverse;height:100px'><div id=x style='height:20px'></div></div>",
         "", "x", {0, 80, 800, 20}},
        {"a positioned child gets the centre under space-evenly",
         "<div style='display:flex;justify-content:space-evenly;height:40px'><div id=x style='position:absolute;width:100px;height:10px'>"
         "</div></div>",
         "", "x", {350, 0, 100, 10}},
        {"nested flex containers",
         "<div style='display:flex'><div style='display:flex;flex-direction:column;width:200px'><div style='height:30px'></div>"
         "<div id=x style='height:30px'></div></div></div>",
         "", "x", {0, 30, 200, 30}},
    };
    // In the stretch row two lines of 50 and 0 share 200 - 50 = 150, so they become 125 and 75
    // tall. With max-height 60, two items of 50 lose 20 each and the second starts at 30. Where
    // the content's 100 lies between min-height and max-height, the container takes 100 and there
    // is nothing to share. A positioned child is aligned as if it were the line's sole item: (800
    // - 100) / 2 = 350.
    ExpectBorderBoxes(cases, std::size(cases));
}

// Tests the shared arithmetic by itself: offset is the space before the first item, between the
// extra space after each one. Both are zero when there is nothing to place or the distribution
// falls back to the start.
TEST(FlexLayout, DistributionOfFreeSpace)
{
    using browser::layout::FlexLayout;
    // With 100 free and two items, value 4 puts 25 outside and 50 between, half a share at either
    // end. Value 5 makes equal shares, 90 / 3 = 30. Value 3 has no gap to fill with one item, so
    // all of it stays at the end. With -40 free, values 3 to 5 fall back to the start, while 1 and
    // 2 overflow by -40 and -20. A count of 0 has to give zeros and not divide by it.
    const struct
    {
        uint8_t value;
        float free;
        uint64_t count;
        float offset;
        float between;
    } cases[] = {
        {1, 100, 2, 100, 0},  {2, 100, 2, 50, 0},   {3, 100, 3, 0, 50},    {3, 100, 1, 0, 0},
        {4, 100, 2, 25, 50},  {5, 90, 2, 30, 30},   {1, -40, 2, -40, 0},   {2, -40, 2, -20, 0},
        {3, -40, 2, 0, 0},    {4, -40, 2, 0, 0},    {5, -40, 2, 0, 0},     {2, 100, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        const FlexLayout::Distribution d = FlexLayout::DistributeSpace(c.value, c.free, c.count);
        EXPECT_FLOAT_EQ(d.offset, c.offset) << int(c.value) << " " << c.free;
        EXPECT_FLOAT_EQ(d.between, c.between) << int(c.value) << " " << c.free;
    }
}

namespace
{
    // Takes away the default spacing and padding, so cells touch and column widths are their
    // contents' widths. Rows that need spacing put it back with an inline style, which outranks
    // this sheet.
    constexpr const char* kTableSheet = "table { border-spacing: 0 } td, th { padding: 0 } ";

    // The grid of the table with id t.
    struct BuiltGrid
    {
        // The grid points at boxes of the document's tree, such as the cell in each slot. The
        // document is declared first so that it is built before the grid is filled and destroyed
        // after the grid.
        LaidOut doc;
        browser::layout::TableGrid grid;

        BuiltGrid(const char* body, const char* css = "") : doc(std::string("<body>") + body, std::string(kTableSheet) + css)
        {
            // Dereferences the box without a check, so the markup given to this type must hold a
            // table with the id t.
            browser::layout::TableGrid::Build(*doc.Box("t"), grid);
        }

        // Looks a cell up by its box, and returns null for a cell that got no slot. The pointer
        // leads into the grid's own array, so it lasts as long as the grid is left unchanged.
        const browser::layout::TableCellSlot* Slot(const char* id)
        {
            LayoutBox* cell = doc.Box(id);
            for (const browser::layout::TableCellSlot& slot : grid.cells)
                if (slot.cell == cell)
                    return &slot;
            return nullptr;
        }
    };

    // Leaves fixedWidth and percentage unset, which makes an automatic column; a test that wants a
    // fixed one sets the width afterwards.
    browser::layout::TableColumnWidth Column(float minimum, float maximum)
    {
        browser::layout::TableColumnWidth column;
        column.minimum = minimum;
        column.maximum = maximum;
        return column;
    }
}

// Checks the step before any measuring: which row, column and span each cell gets. Spans have to
// be cut to the rows that exist, and columns have to be numbered round the cells that reach down
// from above.
TEST(TableLayout, GridRowsColumnsAndSpans)
{
    {
        // There are three rows. The cell x starts in the second and asks for 3, but two rows are
        // left, so its span becomes 2. It still covers column 0 in the third row, which pushes y
        // to column 1, and y itself has one row left.
        BuiltGrid g("<table id=t><tr><td>a<td>b<tr><td id=x rowspan=3>c<tr><td id=y rowspan=3>d</table>");
        EXPECT_EQ(g.Slot("x")->rowSpan, 2u);
        EXPECT_EQ(g.Slot("y")->rowSpan, 1u);
        EXPECT_EQ(g.Slot("y")->column, 1u);
    }
    {
        // The widest row decides the number of columns: 2 in the first row, 3 in the second. The
        // columns array has an entry for each, null where the markup has no col element.
        BuiltGrid g("<table id=t><tr><td colspan=2>a<tr><td colspan=3>b</table>");
        EXPECT_EQ(g.grid.columnCount, 3u);
        ASSERT_EQ(g.grid.columns.Count(), 3u);
        EXPECT_EQ(g.grid.columns[2], nullptr);
    }
    {
        // The markup has the groups in the order foot, body, head, and the grid sorts them into
        // head, body, foot. Later steps can then go through the rows from top to bottom without
        // looking at the group.
        BuiltGrid g("<table id=t><tfoot id=f><tr><td>f</tfoot><tbody id=b><tr><td>b</tbody><thead id=h><tr><td>h</thead></table>");
        ASSERT_EQ(g.grid.rows.Count(), 3u);
        EXPECT_EQ(g.grid.rows[0].group, g.doc.Box("h"));
        EXPECT_EQ(g.grid.rows[1].group, g.doc.Box("b"));
        EXPECT_EQ(g.grid.rows[2].group, g.doc.Box("f"));
    }
}

TEST(TableLayout, ColumnMetricsAndDistribution)
{
    using browser::layout::TableColumnWidth;
    {
        // The width is set on the group and not on the col inside it, which has none. The column
        // takes it from its group as a fixed width.
        BuiltGrid g("<table id=t><colgroup style='width:100px'><col></colgroup><tr><td>a</table>");
        browser::layout::IntrinsicSizer sizer(g.doc.measurer);
        core::Array<TableColumnWidth> columns;
        browser::layout::ComputeColumnMetrics(sizer, g.grid, false, nullptr, 0, columns);
        ASSERT_TRUE(columns[0].fixedWidth.HasValue());
        EXPECT_FLOAT_EQ(columns[0].fixedWidth.Value(), 100);
    }
    {
        // Percentages are added from left to right and cut off at 100 in all, so after 60 the
        // second column keeps 40 of its 70. Nothing is left for the third column, which still has
        // content to show.
        BuiltGrid g("<table id=t><tr><td style='width:60%'>a<td style='width:70%'>b<td>c</table>");
        browser::layout::IntrinsicSizer sizer(g.doc.measurer);
        core::Array<TableColumnWidth> columns;
        browser::layout::ComputeColumnMetrics(sizer, g.grid, false, nullptr, 0, columns);
        EXPECT_FLOAT_EQ(columns[0].percentage.Value(), 60);
        EXPECT_FLOAT_EQ(columns[1].percentage.Value(), 40);
        // Percentages of 100 in all beside a column with content need an unbounded width.
        EXPECT_FLOAT_EQ(browser::layout::PercentAdjustedMaxWidth(columns), 1000000000.0f);
    }
    // One array receives the result of each call below. The function has to replace what the call
    // before left there, or the later checks would read old widths.
    core::Array<float> widths;
    {
        // The columns want 150 + 250 = 400 at most, and 500 are offered. The extra 100 goes out in
        // proportion to those maximum widths: 37.5 and 62.5, for 187.5 and 312.5.
        core::Array<TableColumnWidth> columns;
        columns.PushBack(Column(50, 150));
        columns.PushBack(Column(100, 250));
        browser::layout::DistributeColumnWidths(columns, 500, true, widths);
        EXPECT_FLOAT_EQ(widths[0], 150 + 100 * 150 / 400.0f);
        EXPECT_FLOAT_EQ(widths[1], 250 + 100 * 250 / 400.0f);
        // Offered less than the sum of the minimums, 50 + 100 = 150, the columns stop at their
        // minimums and the table becomes wider than the 100 given.
        browser::layout::DistributeColumnWidths(columns, 100, true, widths);
        EXPECT_FLOAT_EQ(widths[0], 50);
        EXPECT_FLOAT_EQ(widths[1], 100);
    }
    {
        // The fixed algorithm doesn't look at content. Without any given width the columns share
        // 300 equally; once the first has 100, the second gets all of the other 200.
        core::Array<TableColumnWidth> columns;
        columns.PushBack(Column(0, 0));
        columns.PushBack(Column(0, 0));
        browser::layout::DistributeFixedColumnWidths(columns, 300, widths);
        EXPECT_FLOAT_EQ(widths[0], 150);
        EXPECT_FLOAT_EQ(widths[1], 150);
        columns[0].fixedWidth = 100.0f;
        browser::layout::DistributeFixedColumnWidths(columns, 300, widths);
        EXPECT_FLOAT_EQ(widths[0], 100);
        EXPECT_FLOAT_EQ(widths[1], 200);
    }
}

TEST(TableLayout, TablesLayOut)
{
    // The second row starts at 2 + 30 + 2 = 34, and the spanning cell's 80 needs 80 - 30 - 2 = 48
    // from it, more than its own 20. With the middle column collapsed, the third starts at 10 + 50
    // + 10 = 70 and the table is 10 + 50 + 10 + 70 + 10 = 150 wide, so one spacing goes with the
    // column. A cell of 50 with 5 of padding is 60 tall. The block after the bottom caption starts
    // at 5 + 20 = 25.
    const RectCase cases[] = {
        {"an auto table is limited to the available width",
         "<div style='width:500px'><table id=x><tr><td>ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab<td>"
         "ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab</table></div>",
         kTableSheet, "x", {0, 0, 500, kAny}},
        {"rows take their tallest cell",
         "<table><tr id=x><td><div style='height:20px'></div><td><div style='height:30px'></div></table>", kTableSheet,
         "x", {0, 0, kAny, 30}},
        {"a row span grows the last row",
         "<table style='border-spacing:2px'><tr><td><div style='height:30px'></div><td rowspan=2><div style='height:80px'>"
         "</div><tr id=x><td><div style='height:20px'></div></table>",
         kTableSheet, "x", {kAny, 34, kAny, 48}},
        {"a middle cell's content moves down",
         "<table><tr style='height:50px'><td style='vertical-align:middle'><div id=x style='height:20px;width:5px'></div></table>",
         kTableSheet, "x", {0, 15, 5, 20}},
        {"a bottom cell's content moves to the bottom",
         "<table><tr style='height:50px'><td style='vertical-align:bottom'><div id=x style='height:20px;width:5px'></div></table>",
         kTableSheet, "x", {0, 30, 5, 20}},
        {"a collapsed column gives its place to the next",
         "<table style='border-spacing:10px'><col><col style='visibility:collapse'><col><tr><td><div style='width:50px'></div>"
         "<td><div style='width:60px'></div><td id=x><div style='width:70px'></div></table>",
         kTableSheet, "x", {70, kAny, 70, kAny}},
        {"and the table shrinks by it and one spacing",
         "<table id=x style='border-spacing:10px'><col><col style='visibility:collapse'><col><tr><td><div style='width:50px'></div>"
         "<td><div style='width:60px'></div><td><div style='width:70px'></div></table>",
         kTableSheet, "x", {0, 0, 150, kAny}},
        {"rtl puts the first column on the right",
         "<table style='direction:rtl'><tr><td id=x><div style='width:50px'></div><td><div style='width:70px'></div></table>",
         kTableSheet, "x", {70, kAny, 50, kAny}},
        {"a standards cell adds its padding to its height",
         "<table><tr id=x><td style='height:50px;padding:5px'></table>", kTableSheet, "x", {kAny, kAny, kAny, 60}},
        {"a caption comes first", "<table><caption style='height:20px'>c</caption><tr><td id=x><div style='height:5px'></div></table>",
         kTableSheet, "x", {0, 20, kAny, 5}},
        {"a fixed-width table", "<table id=x style='width:300px;table-layout:fixed'><tr><td style='width:100px'><td></table>",
         kTableSheet, "x", {0, 0, 300, 0}},
        {"a block after a table with a bottom caption",
         "<table><caption style='caption-side:bottom;height:20px'></caption><tr><td><div style='height:5px'></div></table>"
         "<div id=x style='height:1px'></div>",
         kTableSheet, "x", {0, 25, 800, 1}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
    // Quirks mode leaves a cell's specified height as its border box.
    LaidOut quirks("<body><table><tr id=x><td style='height:50px;padding:5px'></table>", kTableSheet, false);
    // The same cell is 60 tall in the standards row of the table above; here the padding is inside
    // the 50.
    EXPECT_FLOAT_EQ(quirks.Box("x")->BorderRect().height, 50);
}

// Covers track sizing, the placing of items into cells, and their alignment within a cell. An item
// without a size stretches over its cell, so an empty div shows the cell's own rectangle, which is
// how most rows read off a track's size.
TEST(GridLayout, TracksPlacementAndAlignment)
{
    // Fractions of 1 and 3 cut 800 into 200 and 600. The implicit rows repeat 10, 20, 10, so the
    // third item is at 30. The positioned child's area starts after 5 of padding and the first
    // tracks: 105 and 35. With its end line left open, the area runs to the padding edge instead,
    // 800 - 105 = 695 wide, and without any row lines it covers the whole padding box, 5 + 30 + 5
    // = 40 tall.
    const RectCase cases[] = {
        {"fixed columns", "<div style='display:grid;grid-template-columns:100px 200px'><div></div><div id=x></div></div>",
         "", "x", {100, 0, 200, 0}},
        {"fractions share the width",
         "<div style='display:grid;grid-template-columns:1fr 3fr'><div></div><div id=x></div></div>", "", "x",
         {200, 0, 600, 0}},
        {"rows take their tallest item and items stretch",
         "<div style='display:grid;grid-template-columns:100px 100px'><div style='height:30px'></div><div id=x></div>"
         "<div style='height:50px'></div></div>",
         "", "x", {100, 0, 100, 30}},
        {"the next row starts below",
         "<div style='display:grid;grid-template-columns:100px 100px'><div style='height:30px'></div><div></div>"
         "<div id=x style='height:50px'></div></div>",
         "", "x", {0, 30, 100, 50}},
        {"gaps", "<div style='display:grid;grid-template-columns:100px 100px;gap:20px 10px'><div style='height:5px'></div>"
                 "<div></div><div id=x style='height:5px'></div></div>",
         "", "x", {0, 25, 100, 5}},
        {"negative order comes first",
         "<div style='display:grid;grid-template-columns:100px 100px'><div></div><div id=x style='order:-1'></div></div>",
         "", "x", {0, 0, 100, 0}},
        {"explicit lines", "<div style='display:grid;grid-template-columns:100px 100px;grid-template-rows:10px 10px'>"
                           "<div id=x style='grid-column:2;grid-row:2'></div></div>",
         "", "x", {100, 10, 100, 10}},
        {"justify-self centre",
         "<div style='display:grid;grid-template-columns:100px'><div id=x style='justify-self:center;width:20px;height:5px'></div></div>",
         "", "x", {40, 0, 20, 5}},
        {"align-self end",
         "<div style='display:grid;grid-template-columns:100px;grid-template-rows:100px'><div id=x style='align-self:end;height:20px'></div></div>",
         "", "x", {0, 80, 100, 20}},
        {"rtl puts the first column on the right",
         "<div style='display:grid;grid-template-columns:100px 100px;direction:rtl'><div id=x></div></div>", "", "x",
         {700, 0, 100, 0}},
        {"implicit rows repeat the auto-rows list",
         "<div style='display:grid;grid-auto-rows:10px 20px'><div></div><div></div><div id=x></div></div>", "", "x",
         {0, 30, 800, 10}},
        {"unused auto-fit tracks collapse",
         "<div style='display:grid;grid-template-columns:repeat(auto-fit, 100px);justify-content:center'><div id=x></div></div>",
         "", "x", {350, 0, 100, 0}},
        {"the container is as tall as its rows",
         "<div id=x style='display:grid;row-gap:5px'><div style='height:10px'></div><div style='height:10px'></div></div>",
         "", "x", {0, 0, 800, 25}},
        {"a positioned child's containing block is its grid area",
         "<div style='display:grid;grid-template-columns:100px 200px;grid-template-rows:30px 40px;position:relative;"
         "padding:5px'><div id=x style='position:absolute;grid-column:2 / 3;grid-row:2 / 3;top:0;left:0;right:0;bottom:0'></div></div>",
         "", "x", {105, 35, 200, 40}},
        {"unresolved lines fall back to the padding edges",
         "<div style='display:grid;grid-template-columns:100px 200px;grid-template-rows:30px;position:relative;"
         "padding:5px'><div id=x style='position:absolute;grid-column-start:2;top:0;left:0;right:0;bottom:0'></div></div>",
         "", "x", {105, 0, 695, 40}},
        {"a positioned child is no item",
         "<div style='display:grid;grid-template-columns:100px 100px;position:relative'><div style='position:absolute'></div>"
         "<div id=x></div></div>",
         "", "x", {0, 0, 100, 0}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
    LaidOut doc("<body><div id=g style='display:grid;grid-template-columns:40px 60px'><div></div></div>", "");
    // Layout leaves its track sizes on the container's box. The second column has no item in it
    // but is an explicit track, so it is listed with its 60 too.
    const browser::layout::GridResult* result = doc.Box("g")->gridResult.Get();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->columns.trackSizes.Count(), 2u);
    EXPECT_FLOAT_EQ(result->columns.trackSizes[1], 60);
}

// A subgrid has no track sizes of its own along the subgridded axis: its items stand between the
// lines of the parent. Its padding, border and a differing gap shorten the tracks at its edges
// without moving a line, so 10 of left padding turns a track from 100 to 300 into 110 to 300. In
// the other direction its items, with those edges added, help to size the parent's automatic
// tracks: 10 + 50 makes the parent's second column start at 60.
TEST(GridLayout, SubgridsTakeTheirParentsTracks)
{
    // Parent columns 100, 200 and 300 px wide have lines at 0, 100, 300 and 600.
    const RectCase cases[] = {
        {"a column subgrid's second column is its parent's third",
         "<div style='display:grid;grid-template-columns:100px 200px 300px'>"
         "<div style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid'><div></div>"
                  "<div id=x></div></div></div>",
         "", "x", {300, 0, 300, 0}},
        {"the subgrid's padding shortens its first track but moves no line",
         "<div style='display:grid;grid-template-columns:100px 200px 300px'>"
         "<div style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid;padding-left:10px'>"
                  "<div id=x></div><div></div></div></div>",
         "", "x", {110, 0, 190, 0}},
        {"and its second column still starts at the parent's line",
         "<div style='display:grid;grid-template-columns:100px 200px 300px'>"
         "<div style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid;padding-left:10px'>"
                  "<div></div><div id=x></div></div></div>",
         "", "x", {300, 0, 300, 0}},
        {"right to left, the padding on the right shortens the first track",
         "<div style='display:grid;grid-template-columns:100px 200px 300px;direction:rtl'>"
         "<div style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid;padding-right:10px'>"
         "<div id=x></div><div></div></div></div>",
         "", "x", {500, 0, 190, 0}},
        {"and the second column keeps the parent's lines",
         "<div style='display:grid;grid-template-columns:100px 200px 300px;direction:rtl'>"
         "<div style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid;padding-right:10px'>"
         "<div></div><div id=x></div></div></div>",
         "", "x", {200, 0, 300, 0}},
        {"right to left, the parent's auto column takes the subgrid's start padding",
         "<div style='display:grid;grid-template-columns:auto auto;justify-content:start;direction:rtl'>"
         "<div style='display:grid;grid-column:1 / 3;grid-template-columns:subgrid;padding-right:10px'>"
         "<div style='width:50px'></div><div style='width:70px'></div></div><div id=x style='grid-column:2'></div></div>",
         "", "x", {670, 0, 70, 0}},
        {"the parent's line names reach the subgrid's items",
         "<div style='display:grid;grid-template-columns:[a] 100px [b] 200px [c] 300px [d]'>"
         "<div style='display:grid;grid-column:b / d;grid-template-columns:subgrid'><div id=x style='grid-column:c'></div>"
         "</div></div>",
         "", "x", {300, 0, 300, 0}},
        {"and so do the subgrid's own names",
         "<div style='display:grid;grid-template-columns:100px 200px 300px'>"
         "<div style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid [p] [q] [r]'>"
                  "<div id=x style='grid-column:p / q'></div></div></div>",
         "", "x", {100, 0, 200, 0}},
        {"the subgrid's own areas name its lines",
         "<div style='display:grid;grid-template-columns:100px 200px 300px'>"
         "<div style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid;grid-template-areas:\"m n\"'>"
         "<div id=x style='grid-area:n'></div></div></div>",
         "", "x", {300, 0, 300, 0}},
        {"and so do the parent's",
         "<div style='display:grid;grid-template-columns:100px 200px 300px;grid-template-areas:\"a b c\"'>"
         "<div style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid'>"
         "<div id=x style='grid-column:b'></div></div></div>",
         "", "x", {100, 0, 200, 0}},
        {"a positioned child of a subgrid finds its parent's line names",
         "<div style='display:grid;grid-template-columns:[a] 100px [b] 200px [c] 300px [d]'>"
         "<div style='display:grid;grid-column:b / d;grid-template-columns:subgrid;position:relative;height:10px'>"
         "<div id=x style='position:absolute;grid-column:c / d;left:0;right:0;top:0;bottom:0'></div></div></div>",
         "", "x", {300, 0, 300, 10}},
        {"lines past the subgrid's own grid are clamped to it",
         "<div style='display:grid;grid-template-columns:100px 200px 300px'>"
         "<div style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid'>"
                  "<div id=x style='grid-column:2 / 6'></div></div></div>",
         "", "x", {300, 0, 300, 0}},
        {"a nested subgrid reaches through its parent subgrid",
         "<div style='display:grid;grid-template-columns:100px 200px 300px'>"
         "<div style='display:grid;grid-column:1 / 4;grid-template-columns:subgrid;padding-left:5px'>"
                  "<div style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid'><div></div><div id=x></div>"
                  "</div></div></div>",
         "", "x", {300, 0, 300, 0}},
        {"a wider column gap moves the subgrid's inner edges in by half the difference",
         "<div style='display:grid;grid-template-columns:100px 100px;column-gap:10px'>"
         "<div style='display:grid;grid-column:1 / 3;grid-template-columns:subgrid;column-gap:30px'><div></div>"
         "<div id=x></div></div></div>",
         "", "x", {120, 0, 90, 0}},
        {"auto columns of the parent are sized by the subgrid's items",
         "<div style='display:grid;grid-template-columns:auto auto;justify-content:start'>"
         "<div style='display:grid;grid-column:1 / 3;grid-template-columns:subgrid'><div style='width:50px'></div>"
         "<div style='width:70px'></div></div><div id=x style='grid-column:2'></div></div>",
         "", "x", {50, 0, 70, 0}},
        {"with the subgrid's padding added at its edge",
         "<div style='display:grid;grid-template-columns:auto auto;justify-content:start'>"
         "<div style='display:grid;grid-column:1 / 3;grid-template-columns:subgrid;padding-left:10px'>"
         "<div style='width:50px'></div><div style='width:70px'></div></div><div id=x style='grid-column:2'></div></div>",
         "", "x", {60, 0, 70, 0}},
        {"a shrink-to-fit parent is as wide as the subgrid's items and edges",
         "<div id=x style='display:inline-grid;grid-template-columns:auto auto'>"
         "<div style='display:grid;grid-column:1 / 3;grid-template-columns:subgrid;padding:0 5px'>"
         "<div style='width:50px'></div><div style='width:70px'></div></div></div>",
         "", "x", {0, kAny, 130, kAny}},
        {"a row subgrid's items size the parent's rows",
         "<div style='display:grid;grid-template-columns:100px 100px'>"
         "<div style='display:grid;grid-row:1 / 3;grid-template-rows:subgrid'><div style='height:30px'></div>"
         "<div style='height:40px'></div></div><div id=x style='grid-column:2;grid-row:2'></div></div>",
         "", "x", {100, 30, 100, 40}},
        {"and sit in those rows",
         "<div style='display:grid;grid-template-columns:100px 100px'>"
         "<div style='display:grid;grid-row:1 / 3;grid-template-rows:subgrid'><div style='height:30px'></div>"
         "<div id=x></div></div><div style='grid-column:2;grid-row:2;height:40px'></div></div>",
         "", "x", {0, 30, 100, 40}},
        {"an empty one-row subgrid makes its row as tall as its paddings",
         "<div style='display:grid;grid-template-columns:100px 100px'>"
         "<div style='display:grid;grid-template-rows:subgrid;padding:10px 0 5px'></div><div id=x></div></div>",
         "", "x", {100, 0, 100, 15}},
        {"a row gap 10px wider than the parent's",
         "<div style='display:grid;grid-template-rows:50px 50px'>"
         "<div style='display:grid;grid-row:1 / 3;grid-template-rows:subgrid;row-gap:10px'><div></div><div id=x></div>"
         "</div></div>",
         "", "x", {0, 55, 800, 45}},
        {"a normal row gap keeps the parent's",
         "<div style='display:grid;grid-template-rows:50px 50px;row-gap:20px'>"
         "<div style='display:grid;grid-row:1 / 3;grid-template-rows:subgrid'><div></div><div id=x></div></div></div>",
         "", "x", {0, 70, 800, 50}},
        {"a nested row subgrid's items size the outer rows",
         "<div style='display:grid;grid-template-columns:100px 100px'>"
         "<div style='display:grid;grid-row:1 / 3;grid-template-rows:subgrid'>"
         "<div style='display:grid;grid-row:1 / 3;grid-template-rows:subgrid;padding-top:5px'>"
         "<div style='height:30px'></div><div style='height:40px'></div></div></div>"
         "<div id=x style='grid-column:2;grid-row:2'></div></div>",
         "", "x", {100, 35, 100, 40}},
        {"both axes: auto-placement fills the subgrid's own grid",
         "<div style='display:grid;grid-template-columns:100px 200px;grid-template-rows:30px 40px'>"
         "<div style='display:grid;grid-column:1 / 3;grid-row:1 / 3;grid-template-columns:subgrid;"
         "grid-template-rows:subgrid'><div></div><div></div><div id=x></div></div></div>",
         "", "x", {0, 30, 100, 40}},
        {"and follows the subgrid's own flow",
         "<div style='display:grid;grid-template-columns:100px 200px;grid-template-rows:30px 40px'>"
         "<div style='display:grid;grid-column:1 / 3;grid-row:1 / 3;grid-template-columns:subgrid;"
         "grid-template-rows:subgrid;grid-auto-flow:column'><div></div><div></div><div id=x></div></div></div>",
         "", "x", {100, 0, 200, 30}},
        {"without a parent grid, subgrid counts as none",
         "<div style='display:grid;grid-template-columns:subgrid'><div style='height:10px'></div><div id=x></div></div>",
         "", "x", {0, 10, 800, 0}},
        {"an absolutely positioned subgrid has its own grid",
         "<div style='display:grid;grid-template-columns:100px 200px;position:relative'>"
         "<div style='display:grid;position:absolute;left:0;width:50px;grid-template-columns:subgrid'><div id=x></div>"
         "</div></div>",
         "", "x", {0, 0, 50, 0}},
    };
    // Right to left, the parent's columns run from 800 leftward, so tracks 2 and 3 lie at 500 to
    // 700 and 200 to 500; right padding of 10 leaves 190 of the first of them. With gaps of 30
    // inside 10, half the difference, 10, comes off each side of the gap: the second column goes
    // from 110 to 120 and is 90 wide. The same rule gives 50 + 5 = 55 and a height of 45 for the
    // row gap.
    ExpectBorderBoxes(cases, std::size(cases));
}

TEST(GridLayout, SubgridRecordsAndResults)
{
    // Thirds of 100px: the recorded edges sit on the 1/64 px grid.
    LaidOut doc("<body><div style='display:grid;width:100px;grid-template-columns:1fr 1fr 1fr'>"
                "<div id=s style='display:grid;grid-column:2 / 4;grid-template-columns:subgrid'><div></div></div>"
                "<div id=n style='display:grid'></div></div>",
                "");
    LayoutBox* subgrid = doc.Box("s");
    ASSERT_NE(subgrid, nullptr);
    ASSERT_TRUE(subgrid->subgridInfo);
    // Refers to the record made by the first layout. After the second layout below, the record is
    // read through the box again and not through this reference.
    const browser::layout::SubgridInfo& info = *subgrid->subgridInfo;
    EXPECT_TRUE(info.columnSubgrid);
    EXPECT_FALSE(info.rowSubgrid);
    EXPECT_EQ(info.columnStart, 1u);
    EXPECT_EQ(info.columnEnd, 3u);
    ASSERT_EQ(info.columnStarts.Count(), 2u);
    // The edges are measured from the subgrid's own start and not from the parent's, so the first
    // is 0 although the subgrid begins at the parent's second column.
    EXPECT_EQ(info.columnStarts[0], 0.0f);
    // A third of 100 is 33.333, or 2133.33 sixty-fourths, which goes to 2133; two thirds are
    // 4266.67, which goes to 4267. Multiples of 1/64 of this size are exact in a float, so the
    // comparison can use EXPECT_EQ.
    EXPECT_EQ(info.columnStarts[1], 2133.0f / 64.0f);
    EXPECT_EQ(info.columnEnds[1], 4267.0f / 64.0f);
    ASSERT_TRUE(subgrid->gridResult);
    EXPECT_TRUE(subgrid->gridResult->columns.isSubgrid);
    // Subgridding is decided for each axis by itself. Here the rows are laid out as an ordinary
    // grid while the columns come from the parent.
    EXPECT_FALSE(subgrid->gridResult->rows.isSubgrid);
    EXPECT_EQ(subgrid->gridResult->columns.trackSizes.Count(), 2u);
    EXPECT_FALSE(doc.Box("n")->subgridInfo) << "an ordinary grid item has no record";

    // Laying the same tree out again gives the same edges exactly.
    doc.LayOut(0, 0);
    // Fetches the record anew. If the rounded edges of one layout fed into the next, the values
    // would drift a little with each pass and fail the exact comparison.
    ASSERT_TRUE(subgrid->subgridInfo);
    EXPECT_EQ(subgrid->subgridInfo->columnStarts[1], 2133.0f / 64.0f);
}

TEST(TableLayout, CollapsedBorders)
{
    using browser::layout::BorderEdge;
    // Each row of markup puts two borders on the one edge between two cells and names the one that
    // has to survive. Hidden beats everything, even a border of 10. After that the greater width
    // decides, then the style, with double before solid, then the box, with a cell before its row,
    // and finally the position, with the cell of the earlier column winning.
    const struct
    {
        const char* what;
        const char* body;
        float width;
        uint8_t style;
        // In the rows below, 0 goes with a border that came from a cell. The row that sets borders
        // on both a cell and its tr expects 0 and the cell's red, so a mistake there shows in the
        // origin as well as the colour.
        uint32_t origin;
        // Tells which neighbour the border came from in column order: 0 for the cell before the
        // edge, 1 for the cell after it. In the rtl row the first cell stands on the right and
        // wins with its left border, and the side is still 0.
        uint8_t side;
        uint32_t colour = 0xff000000; // red in the low byte, as painting reads it
    } edges[] = {
        {"the wider border wins", "<table id=t><tr><td style='border-right:1px solid'><td style='border-left:3px dotted'></table>", 3,
         2, 0, 1},
        {"double beats solid at equal width",
         "<table id=t><tr><td style='border-right:2px solid'><td style='border-left:2px double'></table>", 2, 5, 0, 1},
        {"the cell beats its row", "<table id=t><tr style='border-right:2px solid blue'><td style='border-right:2px solid red'><td></table>",
         2, 4, 0, 0, 0xff0000ff},
        {"the winner's colour", "<table id=t><tr><td style='border-right:1px solid red'><td style='border-left:3px solid blue'></table>",
         3, 4, 0, 1, 0xffff0000},
        {"currentcolor is the box's own color",
         "<table id=t><tr><td style='color:rgb(0,128,0);border-right:2px solid currentcolor'><td></table>", 2, 4, 0, 0,
         0xff008000},
        {"the left cell wins a tie in ltr",
         "<table id=t><tr><td style='border-right:2px solid'><td style='border-left:2px solid'></table>", 2, 4, 0, 0},
        {"the right cell wins a tie in rtl",
         "<table id=t style='direction:rtl'><tr><td style='border-left:2px solid'><td style='border-right:2px solid'></table>", 2,
         4, 0, 0},
        {"hidden suppresses the edge",
         "<table id=t><tr><td style='border-right:hidden'><td style='border-left:10px solid'></table>", 0, 0, 0, 0},
    };
    for (const auto& e : edges)
    {
        BuiltGrid g(e.body, "table { border-collapse: collapse }");
        browser::layout::CollapsedBorders borders;
        browser::layout::ResolveCollapsedBorders(*g.doc.Box("t"), g.grid, borders);
        ASSERT_EQ(borders.columns, 2u) << e.what;
        // Two columns have three vertical edges, 0 to 2, and index 1 is the one between the cells
        // of the first row.
        const BorderEdge& edge = borders.vertical[1];
        EXPECT_FLOAT_EQ(edge.width, e.width) << e.what;
        EXPECT_EQ(edge.style, e.style) << e.what;
        EXPECT_EQ(edge.origin, e.origin) << e.what;
        EXPECT_EQ(edge.side, e.side) << e.what;
        // An edge without a style isn't drawn, so its colour has no meaning and stays unchecked.
        if (e.style != 0)
        {
            EXPECT_EQ(edge.colour, e.colour) << e.what;
        }
    }
    {
        // The edge inside a row-spanning cell stays empty.
        BuiltGrid g("<table id=t><tr><td rowspan=2 style='border:2px solid'><td><tr><td></table>",
                    "table { border-collapse: collapse }");
        browser::layout::CollapsedBorders borders;
        browser::layout::ResolveCollapsedBorders(*g.doc.Box("t"), g.grid, borders);
        EXPECT_FLOAT_EQ(borders.horizontal[1 * 2 + 0].width, 0);
        EXPECT_FLOAT_EQ(borders.horizontal[0].width, 2);
    }
    // A 4px outer border over 2px cell borders: 2px half-borders outside, 1px and 2px around the cells.
    LaidOut doc("<body><table id=t style='border:4px solid'><tr><td id=a style='border:2px solid'>"
                "<div style='width:10px;height:10px'></div><td id=b style='border:2px solid'></table>",
                std::string(kTableSheet) + "table { border-collapse: collapse }");
    LayoutBox* table = doc.Box("t");
    // Of each collapsed border one half belongs to the box on either side. The outer 4 wins over
    // the cell's 2, so the table and the cell get 2 each.
    EXPECT_FLOAT_EQ(table->border.top, 2);
    EXPECT_FLOAT_EQ(table->border.left, 2);
    EXPECT_FLOAT_EQ(doc.Box("a")->border.left, 2);
    // Between the two cells both borders are 2 wide, so the shared one stays 2 and each cell gets
    // 1.
    EXPECT_FLOAT_EQ(doc.Box("a")->border.right, 1);
    // The table's half of the outer border, 2, and the cell's own half, 2, stand before the
    // content; spacing and padding are 0.
    EXPECT_FLOAT_EQ(doc.Box("a")->content.x, 4);
    EXPECT_FALSE(table->collapsedBorders.IsEmpty());
}

TEST(TableLayout, ACollapsingTableHasItsHalfBordersInEveryFormattingContext)
{
    // Outer borders 2 4 6 8 halve to 1 2 3 4 around a 20 x 30 content box: 26 x 34, whichever
    // context sizes the table.
    constexpr const char* kTable = "<table id=t style='width:20px;height:30px;border-width:2px 4px 6px 8px;"
                                   "border-style:solid;box-sizing:content-box'><tr><td></table>";
    const std::string css = std::string(kTableSheet) + "table { border-collapse: collapse }";
    // The strings are kept in variables because the cases take their c_str() pointers. A temporary
    // in the table would be gone before ExpectBorderBoxes reads it.
    const std::string inBlock = kTable;
    const std::string inFlexRow = std::string("<div style='display:flex'>") + kTable + "</div>";
    const std::string inFlexColumn = std::string("<div style='display:flex;flex-direction:column'>") + kTable + "</div>";
    const std::string inGrid = std::string("<div style='display:grid'>") + kTable + "</div>";
    const std::string positioned = std::string("<div style='position:absolute'>") + kTable + "</div>";
    const RectCase cases[] = {
        {"in block flow", inBlock.c_str(), css.c_str(), "t", {kAny, kAny, 26, 34}},
        {"a flex row's item", inFlexRow.c_str(), css.c_str(), "t", {kAny, kAny, 26, 34}},
        {"a flex column's item", inFlexColumn.c_str(), css.c_str(), "t", {kAny, kAny, 26, 34}},
        {"a grid item", inGrid.c_str(), css.c_str(), "t", {kAny, kAny, 26, 34}},
        {"inside a positioned box", positioned.c_str(), css.c_str(), "t", {kAny, kAny, 26, 34}},
    };
    // Across, the halves 4 on the left and 2 on the right make 20 + 6 = 26; down, 1 and 3 make 30
    // + 4 = 34. The four widths all differ, so swapped sides or an unhalved border would change a
    // sum: with full borders the box would be 32 x 38.
    ExpectBorderBoxes(cases, std::size(cases));
}

TEST(TableLayout, TablesShrinkToFitByTheirColumns)
{
    // Shrinking to fit asks the table for its columns and adds the spacing: 4 + 30 + 4 + 50 + 4 =
    // 92. The positioned box has no size of its own and passes the question on to the table inside
    // it, 30 + 50 = 80 without spacing.
    const RectCase cases[] = {
        {"a floating table is as wide as its columns",
         "<table id=x style='float:left;border-spacing:4px'><tr><td><div style='width:30px'></div><td><div style='width:50px'>"
         "</div></table><div></div>",
         kTableSheet, "x", {0, 0, 92, kAny}},
        {"a positioned box around a table",
         "<div id=x style='position:absolute'><table><tr><td><div style='width:30px'></div><td><div style='width:50px'></div>"
         "</table></div>",
         kTableSheet, "x", {0, 0, 80, kAny}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
}

TEST(TableLayout, QuirksCellsAndTheBodyDropTheDefaultMarginsAtTheirEdges)
{
    // 10px text on 12px lines; a paragraph's default margins are 10px, a heading's 6.7px.
    const char* sheet = "table { border-spacing: 0 } td, th { padding: 0 } * { font-size: 10px; line-height: 12px }";
    struct Case
    {
        const char* what;
        // Stands after an opening table and tr tag, so it starts with a td or th. The table's
        // height is the cell's height, as spacing and padding are 0.
        const char* cell;
        float quirksHeight;
        float standardsHeight;
    };
    // A paragraph alone is 10 + 12 + 10 = 32, and quirks mode drops both margins for 12. Two
    // paragraphs keep the 10 between them: 34. The heading loses its top margin but not the bottom
    // one: 12 + 6.7 = 18.7. A margin set by the page stays on its side, so a top margin of 4 gives
    // 4 + 12 = 16 in quirks mode and 26 with the default bottom margin. Inside a div nothing is
    // dropped, because the rule looks at the cell's own children.
    const Case cases[] = {
        {"a paragraph alone in a cell", "<td><p>x</p>", 12, 32},
        {"a paragraph alone in a header cell", "<th><p>x</p>", 12, 32},
        {"whitespace and comments before and after count for nothing", "<td> <!-- c --> <p>x</p> <!-- d --> ", 12,
         32},
        {"the margins between two paragraphs stay", "<td><p>x</p><p>y</p>", 34, 54},
        {"text before the paragraph keeps its top margin", "<td>t<p>x</p>", 34, 44},
        {"text after the paragraph keeps its bottom margin", "<td><p>x</p>t", 34, 44},
        {"a heading keeps its bottom margin", "<td><h1>x</h1>", 18.7f, 25.4f},
        {"blank paragraphs at either end lose both margins", "<td><p></p>x<p></p>", 12, 32},
        {"margins the page sets stay", "<td><p style='margin:4px 0'>x</p>", 20, 20},
        {"a top margin the page sets stays, the default bottom one goes",
         "<td><p style='margin-top:4px'>x</p>", 16, 26},
        {"a paragraph inside a div is not the cell's child", "<td><div><p>x</p></div>", 32, 32},
    };
    // Runs each piece of markup in both modes. The standards height shows which margins there were
    // in the first place, so a quirk that reached standards documents would fail as well as one
    // that was missing.
    for (const Case& c : cases)
        for (bool standards : {false, true})
        {
            LaidOut doc(std::string("<body><table id=t><tr>") + c.cell + "</table>", sheet, standards);
            EXPECT_NEAR(doc.Box("t")->BorderRect().height, standards ? c.standardsHeight : c.quirksHeight, 0.01)
                << c.what << (standards ? " (standards)" : " (quirks)");
        }

    // The body drops the top margin of a block that opens it, but not the margin after text.
    const RectCase body[] = {
        {"a paragraph opening the body", "<p id=x>x</p>", sheet, "x", {0, 0, 800, 12}},
        {"a paragraph after text", "t<p id=x>x</p>", sheet, "x", {0, 22, 800, 12}},
    };
    // Laid out without a doctype. The opening paragraph starts at 0, but the one after a line of
    // text keeps its margin: 12 + 10 = 22.
    ExpectBorderBoxes(body, std::size(body), false);
    const RectCase standardsBody[] = {
        {"a paragraph opening the body in standards mode", "<p id=x>x</p>", sheet, "x", {0, 10, 800, 12}},
    };
    // With a doctype the same opening paragraph starts at its margin of 10, so the quirk is what
    // moves it to 0 above.
    ExpectBorderBoxes(standardsBody, std::size(standardsBody), true);
}

TEST(BlockLayout, ButtonsCentreAndFlexItemsKeepTheirFloats)
{
    // The button is taller than its content and centres it, (40 - 20) / 2 = 10. A flex item is a
    // formatting context of its own: the 50px float inside it makes the item 50 tall, and it
    // doesn't push or narrow the neighbouring item, which starts at 100 with its full width.
    const RectCase cases[] = {
        {"a taller button centres its content",
         "<button style='display:block;height:40px;padding:0;border:0'><div id=x style='height:20px'></div></button>", "",
         "x", {kAny, 10, kAny, 20}},
        {"floats inside a flex item stay inside it",
         "<div style='display:flex'><div style='width:100px'><div style='float:left;width:50px;height:50px'></div><div></div>"
         "</div><div id=x style='width:100px;overflow:hidden;height:5px'></div></div>",
         "", "x", {100, 0, 100, 5}},
        {"the item contains its floats", "<div style='display:flex'><div id=x style='width:100px'><div "
                                         "style='float:left;width:50px;height:50px'></div><div></div></div></div>",
         "", "x", {0, 0, 100, 50}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
}

TEST(BlockLayout, AButtonsGeneratedContentIsLaidOutAsAnOrdinaryBox)
{
    // Only the button's own box sizes to its contents and centres them; a block ::before or
    // ::after inside it fills the button's width as any block child does.
    LaidOut doc("<body><button id=b style='display:block;width:200px;height:60px;padding:0;border:0'>"
                "<div style='height:10px'></div></button>",
                "#b::before, #b::after { content: ''; display: block; height: 10px }");
    // The two generated boxes have no element of their own, so an id can't find them. The test
    // takes the button's box and searches everything below it.
    LayoutBox* button = doc.Box("b");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->htmlName, browser::layout::LayoutHtmlName::Button);
    // Counts the boxes that were checked. The checks stand inside a condition, so without this
    // count a tree that had lost both boxes would pass.
    int generated = 0;
    // A list of boxes still to visit, taken from its end, stands in for recursion. The order of
    // visits doesn't matter, as the same checks apply to each box that is found.
    core::Array<LayoutBox*> pending;
    pending.PushBack(button);
    while (!pending.IsEmpty())
    {
        LayoutBox* box = pending[pending.Count() - 1];
        pending.RemoveAt(pending.Count() - 1);
        for (LayoutBox* child : box->children)
            pending.PushBack(child);
        // Boxes without a styled node are skipped before kind is read, because the pointer may be
        // null. The remaining conditions pass over the button, its child and anonymous wrappers,
        // so the checks below meet the boxes of ::before and ::after.
        if (box->styledNode == nullptr || box->styledNode->kind != 1 || box->anonymous)
            continue;
        ++generated;
        EXPECT_EQ(box->htmlName, browser::layout::LayoutHtmlName::Other);
        // The full width of the button, and not the 0 that an empty box would have if it shrank to
        // its content.
        EXPECT_NEAR(box->BorderRect().width, 200, 0.01);
        EXPECT_NEAR(box->BorderRect().height, 10, 0.01);
    }
    // One box for ::before and one for ::after.
    EXPECT_EQ(generated, 2);
}

TEST(BlockLayout, PositionedInsideAnInlineUsesItsLines)
{
    LaidOut doc("<body><div id=b><span id=s style='position:relative;padding:3px 0'>first second"
                "<div id=a style='position:absolute'>"
                "</div></span></div>",
                "");
    LayoutBox* block = doc.Box("b");
    LayoutBox* span = doc.Box("s");
    LayoutBox* positioned = doc.Box("a");
    ASSERT_NE(span, nullptr);
    ASSERT_NE(positioned, nullptr);
    LayoutBox* text = nullptr;
    // Finds the span's text box, which the fragments made below have to name as their box. The
    // positioned div is a child of the span too, so the kind has to be checked.
    for (LayoutBox* child : span->children)
        if (child->kind == BoxKind::Text)
            text = child;
    ASSERT_NE(text, nullptr);
    // Two lines as the line builder would leave them in a narrower block: the span's text breaks
    // after "first". They replace the single line it made at the viewport's width.
    block->lines.Clear();
    // Adds a line with one fragment of the span's text, 20 tall. The fragment is completed before
    // it is moved into the line, and the line before it is moved into the block, since neither may
    // be used after its move.
    const auto addLine = [&](float x, float y, float width) {
        browser::layout::LineBox line;
        line.y = y;
        line.height = 20;
        browser::layout::LineFragment fragment;
        fragment.x = x;
        fragment.y = y;
        fragment.width = width;
        fragment.height = 20;
        // A content area from 2 to 18 inside the 20 px line.
        fragment.baseline = y + 14;
        fragment.ascent = 12;
        fragment.descent = 4;
        // Ties the fragment to the text it shows and to the span that holds the text. These two
        // pointers are what connects a hand-made line with the inline box under test.
        fragment.box = text;
        fragment.parent = span;
        line.fragments.PushBack(std::move(fragment));
        block->lines.PushBack(std::move(line));
    };
    addLine(300, 0, 40);
    addLine(0, 20, 400);
    // From the start of the first line's fragment to the end of the last line's; down, the padding
    // box: the content areas and the span's 3 px padding, not the lines' half-leading.
    LayoutRect area = browser::layout::PositionedContainingBlock(*positioned, kViewportWidth, kViewportHeight);
    // The first line's fragment starts at 300, although the second line starts further left at 0.
    // The area follows the order of the text and isn't the bounding box of the fragments.
    EXPECT_FLOAT_EQ(area.x, 300);
    // The content area starts at baseline less ascent, 14 - 12 = 2, and the span's top padding
    // reaches 3 above it, to -1.
    EXPECT_FLOAT_EQ(area.y, 2 - 3);
    // From the first fragment's start at 300 to the last one's end at 0 + 400.
    EXPECT_FLOAT_EQ(area.width, 100);
    // The second line's content area ends at 20 + 14 + 4 = 38, and the bottom padding takes it to
    // 41; from -1 that makes 42.
    EXPECT_FLOAT_EQ(area.height, 20 + 18 + 3 - (2 - 3));
    // A last line ending before the first one starts leaves no width.
    block->lines[1].fragments[0].width = 48;
    area = browser::layout::PositionedContainingBlock(*positioned, kViewportWidth, kViewportHeight);
    // The last line now ends at 48, left of the start at 300. The difference of -252 is cut off at
    // 0, so a negative width never reaches the layout of the positioned box.
    EXPECT_FLOAT_EQ(area.width, 0);
}

TEST(BlockLayout, TopLayerBoxesUseTheViewport)
{
    // Goes through the stages by hand instead of using LaidOut, whose constructor has styled and
    // laid out the document by the time a test gets hold of it. The element has to enter the top
    // layer between parsing and styling.
    core::Ptr<browser::dom::Document> document(browser::HtmlTreeBuilder::ParseDocument(
        "<!DOCTYPE html><body><div style='position:relative;margin:50px;height:10px'>"
        "<div id=x style='left:0;top:0;width:10px;height:10px'></div></div>",
        false));
    // Has to come before RestyleDocument. The element's own style names no position, so its insets
    // of 0 take effect because of the top layer.
    document->AddToTopLayer(document->GetElementById("x"));
    browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(kBlockSheet);
    browser::style::StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    core::Ptr<browser::style::StyledNode> styled = resolver.RestyleDocument(document.Get());
    core::Ptr<LayoutBox> root = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, nullptr, 0);
    browser::layout::FixedTextMeasurer measurer;
    browser::layout::LayOut(root.Get(), kViewportWidth, kViewportHeight, &measurer, 0, 0);
    LayoutBox* box = root->FindBoxForNode(document->GetElementById("x"));
    ASSERT_NE(box, nullptr);
    // Both parent and page would suggest other places: the relative parent has a margin of 50, and
    // the element is inside it. An x and y of 0 show that the viewport's corner is used instead.
    EXPECT_FLOAT_EQ(box->BorderRect().x, 0);
    EXPECT_FLOAT_EQ(box->BorderRect().y, 0);
    // Null stands for the viewport, as it does for a fixed box without a transformed ancestor.
    EXPECT_EQ(box->ContainingBox(), nullptr);
}

TEST(GridLayout, GridsShrinkToFitByTheirColumns)
{
    // A grid that shrinks to fit is as wide as its tracks and gaps: 30 + 10 + 50 = 90, with the
    // automatic column taking its item's 50. Text items count with their max-content widths, 4 x 8
    // + 2 x 8 = 48.
    const RectCase cases[] = {
        {"a floating grid is as wide as its columns",
         "<div id=x style='float:left;display:grid;grid-template-columns:30px auto;column-gap:10px'><div></div>"
         "<div style='width:50px'></div></div><div></div>",
         "", "x", {0, 0, 90, kAny}},
        {"auto columns take their items' widths",
         "<div id=x style='position:absolute;display:grid;grid-template-columns:auto auto'><div>abcd</div><div>ab</div></div>",
         "", "x", {0, 0, 48, kAny}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
}

TEST(BlockLayout, DeepNestingOfEveryKindLaysOutOnce)
{
    // Each kind nested 2000 deep; a layout that repeated inner work per level would not finish.
    for (const char* open : {"<div style='float:left'>", "<div style='display:flex'>",
                             "<div style='display:flex;flex-direction:column'>", "<div style='display:grid'>",
                             "<div style='position:absolute'>", "<div style='display:inline-block'>"})
    {
        // A layout that measured its child once and then laid it out again would double the work
        // on each level, about 2 to the power of 2000 calls at the bottom. The test therefore
        // fails by not ending, and the checks after it are few.
        std::string html = "<body>";
        for (int i = 0; i < 2000; ++i)
            html += open;
        html += "<div style='width:10px;height:10px'></div>";
        LaidOut doc(html, "");
        LayoutBox* body = doc.root->FindBodyBox();
        ASSERT_NE(body, nullptr) << open;
        // A height that was never worked out, or was derived from one, would show as NaN. The
        // value itself differs from kind to kind and isn't checked.
        EXPECT_FALSE(std::isnan(body->content.height)) << open;
    }
}

// The list of positioned boxes may name a box more than once, and each should be handled once, in
// the order of its first entry. The argument is the index from which entries are new: those before
// it are taken as unique already.
TEST(BlockLayout, PositionedListKeepsFirstOccurrences)
{
    // Free-standing boxes without a document, since the list compares pointers and needs nothing
    // from the boxes. They are declared before the context and so outlive the list that points at
    // them.
    LayoutBox a(BoxKind::BlockContainer, nullptr, true);
    LayoutBox b(BoxKind::BlockContainer, nullptr, true);
    LayoutBox c(BoxKind::BlockContainer, nullptr, true);
    LayoutBox d(BoxKind::BlockContainer, nullptr, true);
    browser::layout::LayoutContext context;
    for (LayoutBox* box : {&a, &b, &a, &c, &b})
        context.positioned.PushBack(box);
    // From index 0 the whole list is looked at: a, b, a, c, b becomes a, b, c, with the order of
    // the first entries kept.
    context.DeduplicatePositioned(0);
    ASSERT_EQ(context.positioned.Count(), 3u);
    EXPECT_EQ(context.positioned[2], &c);
    // Boxes added while one was laid out are checked against every earlier entry.
    for (LayoutBox* box : {&a, &d, &d})
        context.positioned.PushBack(box);
    // The list is a, b, c, a, d, d, and the new entries start at 3. The a is dropped because of an
    // entry before that index, the second d because of one after it, which leaves a, b, c, d.
    context.DeduplicatePositioned(3);
    ASSERT_EQ(context.positioned.Count(), 4u);
    EXPECT_EQ(context.positioned[3], &d);
}

// At font size 10 the fixed measurer gives 5px per character and 12px lines (strut ascent 9).
TEST(BlockLayout, TextGivesBlocksTheirHeights)
{
    // A width of 50 holds ten characters, so "aaaa bbbb" with nine fits and the third word starts
    // a second line: 2 x 12 = 24. Beside the 20px float six characters fit, one word a line; the
    // float's 30 isn't counted, as the block is no formatting-context root. The empty inline-block
    // stands on the baseline with its 40, and the strut adds 12 - 9 = 3 below: 43.
    const RectCase cases[] = {
        {"a paragraph wraps at its width", "<div id=x style='width:50px'>aaaa bbbb cccc</div>", "div { font-size: 10px }",
         "x", {0, 0, 50, 24}},
        {"text before a block sits in an anonymous block with its element's font",
         "<div id=x style='font-size:10px'>aa<div>bb</div></div>", "", "x", {0, 0, 800, 24}},
        {"the next block starts below the lines", "<div>aa</div><div id=x style='height:5px'></div>",
         "div { font-size: 10px }", "x", {0, 12, 800, 5}},
        {"a float narrows the lines beside it",
         "<div id=x style='width:50px'><div style='float:left;width:20px;height:30px'></div>aaaa bbbb</div>",
         "div { font-size: 10px }", "x", {0, 0, 50, 24}},
        {"lines below a float use the whole width",
         "<div id=x style='width:50px'><div style='float:left;width:20px;height:12px'></div>aaaa bbbb cccc</div>",
         "div { font-size: 10px }", "x", {0, 0, 50, 24}},
        {"an inline-block raises its line",
         "<div id=x>aa<span style='display:inline-block;width:30px;height:40px'></span>bb</div>",
         "div { font-size: 10px }", "x", {0, 0, 800, 43}},
        {"the inline-block sits after the text on the baseline",
         "<div>aa<span id=x style='display:inline-block;width:30px;height:40px'></span>bb</div>",
         "div { font-size: 10px }", "x", {10, 0, 30, 40}},
        {"line-clamp keeps the first lines",
         "<div id=x style='display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:2;width:50px'>"
         "aaaa bbbb cccc dddd eeee</div>",
         "div { font-size: 10px }", "x", {0, 0, 50, 24}},
    };
    ExpectBorderBoxes(cases, std::size(cases));
}

namespace
{
    // Each line of the block as its fragments' texts joined by "|", lines in brackets.
    std::string LineTexts(const LayoutBox& block)
    {
        std::string all;
        for (const browser::layout::LineBox& line : block.lines)
        {
            all += "[";
            // The separator goes in front of each fragment but the first, so a line with one
            // fragment shows as its text alone, and a split within a line can be seen in the
            // result.
            for (uint64_t i = 0; i < line.fragments.Count(); ++i)
            {
                if (i > 0)
                    all += "|";
                all += std::string(line.fragments[i].text.Data(), line.fragments[i].text.Length());
            }
            all += "]";
        }
        return all;
    }
}

TEST(BlockLayout, LinesBesideFloatsAndClampedLines)
{
    {
        // Lines beside a float start at its right edge; the float sits in the block's float area.
        LaidOut doc("<body><div id=b style='width:50px'><div id=f style='float:left;width:20px;height:30px'></div>"
                    "aaaa bbbb</div>",
                    "div { font-size: 10px }");
        LayoutBox* block = doc.Box("b");
        ASSERT_NE(block, nullptr);
        // Beside the float 50 - 20 = 30 are left, room for six characters, so the words can't
        // share a line.
        EXPECT_EQ(LineTexts(*block), "[aaaa][bbbb]");
        ASSERT_EQ(block->lines.Count(), 2u);
        EXPECT_FLOAT_EQ(block->lines[0].fragments[0].x, 20);
        // The second line runs from 12 to 24 and is still beside the float, which ends at 30.
        EXPECT_FLOAT_EQ(block->lines[1].fragments[0].x, 20);
        EXPECT_FLOAT_EQ(doc.Box("f")->BorderRect().x, 0);
    }
    {
        // A right float met after text on the first line goes to that line's top at the right.
        LaidOut doc("<body><div id=b style='width:50px'>aa<span id=f style='float:right;width:20px;height:10px'>"
                    "</span> bb</div>",
                    "div { font-size: 10px }");
        LayoutBox* block = doc.Box("b");
        ASSERT_NE(block, nullptr);
        // The float goes to 50 - 20 = 30 on the line that is being filled, because "aa" and " bb"
        // take 10 + 15 = 25 and leave room for it.
        EXPECT_EQ(doc.Box("f")->BorderRect().x, 30);
        EXPECT_EQ(doc.Box("f")->BorderRect().y, 0);
        // The float leaves the text on one line but stands between two pieces of it, so the line
        // has two fragments.
        EXPECT_EQ(LineTexts(*block), "[aa| bb]");
    }
    {
        // The last kept line of a clamped box ends with an ellipsis even though it fits.
        LaidOut doc("<body><div id=b style='display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:2;"
                    "width:50px'>aaaa bbbb cccc dddd eeee</div>",
                    "div { font-size: 10px }");
        LayoutBox* block = doc.Box("b");
        ASSERT_NE(block, nullptr);
        // The second line takes 45 of 50, so the ellipsis fits behind it as a fragment of its own,
        // and "eeee" isn't shown. It appears because lines were cut off and not because this line
        // was too long.
        EXPECT_EQ(LineTexts(*block), "[aaaa bbbb][cccc dddd|\xE2\x80\xA6]");
        ASSERT_EQ(block->lines.Count(), 2u);
        const core::Array<browser::layout::LineFragment>& fragments = block->lines[1].fragments;
        const browser::layout::LineFragment& marker = fragments[fragments.Count() - 1];
        // Nine characters of 5 px stand before it, and its own width of 5 fills the line to
        // exactly 50.
        EXPECT_FLOAT_EQ(marker.x, 45);
        EXPECT_FLOAT_EQ(marker.width, 5);
    }
    {
        // A line too long for the ellipsis loses its end to it.
        LaidOut doc("<body><div id=b style='display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:1;"
                    "width:50px'>aaaa bbbbb cccc</div>",
                    "div { font-size: 10px }");
        LayoutBox* block = doc.Box("b");
        ASSERT_NE(block, nullptr);
        // "aaaa bbbbb" is ten characters and fills the 50 completely. One character is taken off
        // to make room for the 5 px of the ellipsis.
        EXPECT_EQ(LineTexts(*block), "[aaaa bbbb|\xE2\x80\xA6]");
        EXPECT_FLOAT_EQ(block->BorderRect().height, 12);
    }
    {
        // In rtl the ellipsis goes to the left end of the last kept line.
        LaidOut doc("<body><div id=b dir=rtl style='display:-webkit-box;-webkit-box-orient:vertical;"
                    "-webkit-line-clamp:1;width:50px'>aaaa bbbb cccc</div>",
                    "div { font-size: 10px }");
        LayoutBox* block = doc.Box("b");
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block->lines.Count(), 1u);
        const core::Array<browser::layout::LineFragment>& fragments = block->lines[0].fragments;
        const browser::layout::LineFragment& first = fragments[0];
        const browser::layout::LineFragment& last = fragments[fragments.Count() - 1];
        // Takes whichever end of the array is further left on the page, so the check depends on
        // where the ellipsis is placed and not on whether fragments are stored in visual or
        // logical order.
        const browser::layout::LineFragment& marker = first.x < last.x ? first : last;
        EXPECT_EQ(std::string(marker.text.Data(), marker.text.Length()), "\xE2\x80\xA6");
    }
}

TEST(GridLayout, DeeplyNestedSubgridsStayWithinTheStack)
{
    // Each level is a subgrid of the one above in both axes; levels too deep for the thread's
    // stack are laid out as empty boxes instead of overflowing it.
    std::string html = "<body><div id=top style='display:grid;grid-template-columns:100px 100px;grid-template-rows:10px 10px'>";
    // Each level adds a subgrid with an empty item in front of the next level, so every subgrid
    // has something to place of its own besides the nested one.
    constexpr int kDepth = 3000;
    for (int i = 0; i < kDepth; ++i)
        html += "<div style='display:grid;grid-column:1 / 3;grid-row:1 / 3;grid-template-columns:subgrid;"
                "grid-template-rows:subgrid'><div></div>";
    for (int i = 0; i < kDepth; ++i)
        html += "</div>";
    html += "</div>";
    LaidOut doc(html, "");
    ASSERT_NE(doc.Box("top"), nullptr);
    // The outer grid has two explicit rows of 10, so its height is 20 whatever the deepest levels
    // come to. That holds too when those levels are laid out as empty boxes.
    EXPECT_FLOAT_EQ(doc.Box("top")->BorderRect().height, 20);
}

TEST(BlockLayout, ALineMovedBelowAFloatFarFromItsBlocksTopGetsPastIt)
{
    // A narrow paragraph far below its block's top, after negative margins, with a raised span
    // that makes its lines tall: every word that does not fit beside the float moves the line to
    // the float's bottom. Content top plus the line's offset can round to just above that bottom,
    // where the float still narrows the line and the move came round again for ever.
    struct Case
    {
        const char* what;
        // The float and the paragraph both start at the left. With a float of 52 and a paragraph
        // of 63, 11 px are left beside it, less than the 32 of the shortest word.
        int floatHeight;
        int floatWidth;
        int marginTop;
        // Used as the vertical-align length of the span: a positive value lifts its text above the
        // line's baseline, and the line grows by that much. A line of 19.2 raised by 1036 is
        // 1055.2 tall.
        int raise;
        int width;
        bool cleared = false; // a break after the first word clears the float
        bool atomic = false;  // an inline block stands for the fourth word
        // The line tops where they are checked: one word a line; the fourth line's top falls
        // beside the float, too narrow for its word or inline block, and goes to the float's bottom
        // (51.2 + 190). The inline block, its baseline at its bottom, raises its line 4.6 more
        // than the text's ascent does.
        std::vector<float> tops = {};
    };
    // The first line starts at 51.2 - 3070 + 266 + 670 = -2082.8. The unraised "text" takes 19.2
    // and the raised words 1055.2 each, so the fourth line would start at -1008.4 + 1055.2 = 46.8
    // and reach down over the float. It goes to 241.2 instead, and the next ones follow at 1296.4
    // and 2351.6. Rows without tops are checked for overlap and complete text.
    const Case cases[] = {
        {"the generated page", 190, 52, -3070, 1036, 63, false, false,
         {-2082.8f, -2063.6f, -1008.4f, 241.2f, 1296.4f, 2351.6f}},
        {"a deeper negative margin", 190, 52, -30700, 1036, 63},
        {"a taller raise", 190, 52, -3070, 10360, 63},
        {"a lowered span", 190, 52, -3070, -1036, 63},
        {"a wider float", 250, 60, -2000, 700, 63},
        {"no raise", 190, 52, -3070, 0, 63},
        {"a paragraph with room beside the float", 190, 52, -3070, 1036, 200},
        {"a raise that reaches the float from the second line", 190, 52, -3070, 2000, 63},
        {"a shallower margin", 190, 52, -1070, 300, 63},
        {"a float as wide as the paragraph", 400, 63, -1500, 500, 63},
        {"a tall float", 3000, 40, -3070, 1036, 63},
        {"short lines that reach the float", 190, 52, -1000, 0, 63},
        {"a cleared line", 190, 52, -3070, 1036, 63, true},
        {"a cleared line after a deeper margin", 190, 52, -30700, 0, 63, true},
        {"an inline block where the line moves", 190, 52, -3070, 1036, 63, false, true,
         {-2082.8f, -2063.6f, -1008.4f, 241.2f, 1301.0f, 2356.2f}},
        {"an inline block after short lines", 190, 52, -1000, 0, 63, false, true},
    };
    for (const Case& c : cases)
    {
        // The first paragraph is there for its height: a margin of 16, a line of 19.2 and a margin
        // of 16 put the float at 51.2, a value that a float can't hold exactly. The block with the
        // negative margin then pulls everything after it far above the page, and the paragraph
        // under test comes last.
        const std::string html =
            "<body><div><p>text <span>some words over lines</span> text</p></div>"
            "<div id=f style='height:" + std::to_string(c.floatHeight) + "px;float:left;width:" +
            std::to_string(c.floatWidth) + "px'></div><div style='height:266px;margin-top:" +
            std::to_string(c.marginTop) + "px'></div><div style='height:670px'></div>"
            "<p id=p style='margin:0;width:" + std::to_string(c.width) + "px'>text " +
            (c.cleared ? "<br style='clear:left'>" : "") + "<span style='vertical-align:" + std::to_string(c.raise) +
            "px'>some words " +
            (c.atomic ? "<span id=a style='display:inline-block;width:32px;height:19px'></span>" : "over") +
            " lines</span> text</p>";
        LaidOut doc(html, "");
        LayoutBox* paragraph = doc.Box("p");
        ASSERT_NE(paragraph, nullptr) << c.what;
        // Read from the layout and not computed from the case, so the comparisons below use the
        // same rounded edges that the lines were placed against.
        const LayoutRect floatBox = doc.Box("f")->BorderRect();
        std::string words; // each fragment's text and a space
        std::vector<float> tops;
        for (const browser::layout::LineBox& line : paragraph->lines)
        {
            tops.push_back(line.y);
            // A line whose top is beside the float starts right of it.
            if (line.y >= floatBox.y && line.y < floatBox.y + floatBox.height)
            {
                // The limit where the line's content may start. It is checked besides the
                // fragments because a line could have a wrong limit and still happen to hold
                // nothing that overlaps.
                EXPECT_GE(line.leftLimit, floatBox.x + floatBox.width) << c.what << ": the line at " << line.y;
            }
            for (const browser::layout::LineFragment& fragment : line.fragments)
            {
                words += std::string(fragment.text.Data(), fragment.text.Length()) + " ";
                // Two rectangles overlap when each starts before the other ends, on both axes. The
                // comparisons are strict, so a fragment that starts exactly at the float's right
                // or bottom edge passes. Fragments without width are left out, as they cover
                // nothing.
                const bool overlaps = fragment.width > 0 && fragment.x < floatBox.x + floatBox.width &&
                                      fragment.x + fragment.width > floatBox.x &&
                                      fragment.y < floatBox.y + floatBox.height &&
                                      fragment.y + fragment.height > floatBox.y;
                EXPECT_FALSE(overlaps) << c.what << ": a fragment at " << fragment.x << ", " << fragment.y;
            }
        }
        std::string spaced; // one space between words
        // Fragments may bring spaces of their own besides the one added after each. A space is
        // kept when there is text before it that doesn't end in a space, so leading spaces go,
        // runs become one, and the last one stays; the expected strings therefore end with a
        // space.
        for (char ch : words)
            if (ch != ' ' || (!spaced.empty() && spaced.back() != ' '))
                spaced += ch;
        // Moving a line means starting it again. A word that was lost or placed twice on the way
        // would show here, while the checks on positions would miss it. The inline block has no
        // text, so "over" is absent in those cases.
        EXPECT_EQ(spaced, c.atomic ? "text some words lines text " : "text some words over lines text ") << c.what;
        if (c.atomic)
        {
            // Tested apart from the fragments, on the box's own rectangle. The float stands at the
            // left edge, so it is enough to ask whether the block starts left of the float's right
            // edge while their heights overlap.
            const LayoutRect inlineBlock = doc.Box("a")->BorderRect();
            EXPECT_FALSE(inlineBlock.x < floatBox.x + floatBox.width && inlineBlock.y < floatBox.y + floatBox.height &&
                         inlineBlock.y + inlineBlock.height > floatBox.y)
                << c.what << ": the inline block at " << inlineBlock.x << ", " << inlineBlock.y;
        }
        if (c.cleared)
        {
            ASSERT_GE(tops.size(), 2u) << c.what;
            // The first word stands above the break, so the second line is the first one that has
            // to clear the float. It starts at the float's bottom or below.
            EXPECT_GE(tops[1], floatBox.y + floatBox.height) << c.what;
            // Below the float nothing narrows the line, so it starts at the paragraph's own left
            // edge.
            EXPECT_EQ(paragraph->lines[1].leftLimit, 0) << c.what;
        }
        if (!c.tops.empty())
        {
            ASSERT_EQ(tops.size(), c.tops.size()) << c.what;
            for (size_t k = 0; k < tops.size(); ++k)
                EXPECT_NEAR(tops[k], c.tops[k], 0.01) << c.what << ": line " << k;
            // Compared without a tolerance, unlike the tops above. A line that starts even
            // slightly above the float's bottom is still narrowed by it, which is the state that
            // made the move repeat.
            EXPECT_GE(tops[3], floatBox.y + floatBox.height) << c.what;
        }
    }
}
}
