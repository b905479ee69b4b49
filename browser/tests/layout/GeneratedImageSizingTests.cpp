// The size and place of an image that a pseudo-element's content generates: a replaced box sized by
// the rules for replaced elements from the image's own dimensions and ratio (an SVG with only a
// viewBox has a ratio and no size, so it fills the width its box gives it), inside the
// pseudo-element's box. The expected rectangles are those headless Chromium drew for the same
// documents (the image filled green, the pseudo-element outlined), read off its screenshots.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/StyledNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace generated_image_sizing_tests
{
namespace
{
    using browser::layout::LayoutBox;
    using browser::layout::LayoutRect;

    // Pseudo-element and generated-image kinds of styled nodes.
    constexpr uint8_t kPseudoElementNode = 1;
    // These numbers are compared directly with the kind stored in a styled node. If the values
    // there change, the searches below match the wrong boxes or none, and the checks on the number
    // of boxes are what reveals it.
    constexpr uint8_t kGeneratedImageNode = 3;
    // An edge that the case leaves unchecked (it depends on the font's line metrics).
    constexpr float kAny = -1;

    // The attributes are pasted in unchanged, so they must already be percent-encoded: %220 0 10
    // 10%22 decodes to "0 0 10 10" in quotes. A plain single quote would end the CSS string early.
    // The 20 x 10 rectangle inside does not set the image's size, as the 300 x 150 case shows.
    std::string SvgUrl(const char* attributes)
    {
        return std::string("url('data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 ") + attributes +
               "%3E%3Crect width=%2220%22 height=%2210%22/%3E%3C/svg%3E')";
    }

    // A 8 x 4 picture.
    constexpr const char* kPicture =
        "url(data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAECAIAAAA8r+mnAAAAEElEQVR4nGNgWMWAHVFPAgAnIBVBE9mh2QAAAABJRU5ErkJggg==)";

    struct GeneratedCase
    {
        const char* what;
        std::string url;
        const char* style;
        // The image's border box, then the pseudo-element's (width < 0: not compared, as for an
        // inline pseudo-element, which the web measures by its line).
        float imageBox[4];
        float pseudoBox[4];
    };

    // Appends to out the boxes of one kind that belong to the given element. The kind is needed as
    // well as the node, because a pseudo-element's box and the image inside it both report the
    // originating element as their node. The start box must not be null; null children are
    // skipped. Only children are followed, so list markers are not reached.
    void Collect(LayoutBox* box, const browser::dom::Node* node, uint8_t kind, std::vector<LayoutBox*>& out)
    {
        std::vector<LayoutBox*> pending{box};
        while (!pending.empty())
        {
            LayoutBox* walk = pending.back();
            pending.pop_back();
            if (walk->styledNode != nullptr && walk->styledNode->kind == kind && walk->Node() == node)
                out.push_back(walk);
            for (LayoutBox* child : walk->children)
                if (child != nullptr)
                    pending.push_back(child);
        }
    }

    void ExpectRect(const LayoutRect& r, const float (&expected)[4], const char* what, const char* which)
    {
        const float got[4] = {r.x, r.y, r.width, r.height};
        for (int edge = 0; edge < 4; ++edge)
        {
            // Each of the four fields is tested for the marker value by itself, so a case can
            // leave out just y or just the height. An expected value of exactly -1 could therefore
            // not be checked.
            if (expected[edge] != kAny)
            {
                // Half a pixel of tolerance allows for fractional layout results against
                // expectations that are whole pixels.
                EXPECT_NEAR(got[edge], expected[edge], 0.5f)
                    << what << ": " << which << " field " << edge << " (x, y, width, height)";
            }
        }
    }
}

TEST(GeneratedImageSizing, TheImageIsSizedAsAReplacedElementInsideItsPseudoElement)
{
    const std::string square = SvgUrl("viewBox=%220 0 10 10%22");
    const std::string wide = SvgUrl("viewBox=%220 0 20 10%22");
    // Expected positions are page coordinates, with the 200 x 40 container at (50, 50). The caret
    // thus lies at x = 50 + 200 - 15 = 235 and y = 50 + 7 = 57. An image with only a ratio takes
    // the available width and derives its height from it: 200 wide at 2:1 gives 100, and 30 wide
    // at 1:1 gives 30 even in a box 15 high. In the shrink-to-fit case it offers no width of its
    // own, so both its sides become 0.
    const GeneratedCase cases[] = {
        {"an absolutely placed 15 px caret with a viewBox only", square,
         "position:absolute;top:7px;right:0;width:15px;height:15px", {235, 57, 15, 15}, {235, 57, 15, 15}},
        {"an inline pseudo-element ignores its sizes: the image fills the line", square, "width:15px;height:15px",
         {50, 50, 200, 200}, {kAny, kAny, kAny, kAny}},
        {"a block: the image takes its width, the ratio its height", square, "display:block;width:30px;height:15px",
         {50, 50, 30, 30}, {50, 50, 30, 15}},
        {"a width and a 2:1 ratio", wide, "position:absolute;top:0;left:0;width:30px", {50, 50, 30, 15},
         {50, 50, 30, kAny}},
        {"shrink-to-fit around an image without a size", wide, "position:absolute;top:0;left:0;height:30px",
         {50, kAny, 0, 0}, {50, 50, 0, 30}},
        {"an inline image without a size fills the line", wide, "", {50, 50, 200, 100}, {kAny, kAny, kAny, kAny}},
        {"an inline-block", square, "display:inline-block;width:40px;height:20px", {50, 50, 40, 40},
         {50, 50, 40, 20}},
        {"an SVG's own width and height", SvgUrl("width=%2220%22 height=%2210%22"),
         "position:absolute;top:0;left:0;width:15px;height:15px", {50, kAny, 20, 10}, {50, 50, 15, 15}},
        {"an SVG's own width and its viewBox ratio", SvgUrl("width=%2220%22 viewBox=%220 0 20 10%22"),
         "position:absolute;top:0;left:0;width:15px;height:15px", {50, kAny, 20, 10}, {50, 50, 15, 15}},
        {"an SVG without sizes or viewBox is 300 x 150", SvgUrl(""),
         "position:absolute;top:0;left:0;width:15px;height:15px", {50, kAny, 300, 150}, {50, 50, 15, 15}},
        {"an SVG without sizes or viewBox in the line", SvgUrl(""), "", {50, kAny, 300, 150}, {kAny, kAny, kAny, kAny}},
        {"a picture keeps its pixel size", kPicture, "position:absolute;top:0;left:0;width:15px;height:15px",
         {50, kAny, 8, 4}, {50, 50, 15, 15}},
        {"a float", square, "float:left;width:15px;height:15px", {50, 50, 15, 15}, {50, 50, 15, 15}},
    };
    for (const GeneratedCase& c : cases)
    {
        // A new page for each case keeps styles and boxes of the previous one out of the
        // measurement.
        browser::Page page;
        // Without the body margin reset and the fixed offsets, the expected coordinates would
        // shift. The container is positioned, so it is also what an absolutely placed
        // pseudo-element's top, left and right refer to. The case's declarations come last in the
        // rule and need no closing semicolon.
        const std::string html =
            std::string("<!DOCTYPE html><style>body { margin: 0 } #x { position: absolute; left: 50px; top: 50px; "
                        "width: 200px; height: 40px } #x::after { content: ") +
            c.url + "; " + c.style + " }</style><div id=x></div>";
        page.LoadHTML(core::StringView(html.c_str()));
        // The box tree is read only after the update. The assertion that follows protects the
        // dereferences below, and a failure there ends the whole test, not just this case.
        page.Update();
        ASSERT_TRUE(page.boxTree) << c.what;
        const browser::dom::Element* element = page.document->GetElementById("x");
        std::vector<LayoutBox*> images;
        std::vector<LayoutBox*> pseudos;
        Collect(page.boxTree.Get(), element, kGeneratedImageNode, images);
        Collect(page.boxTree.Get(), element, kPseudoElementNode, pseudos);
        // Exactly one box of each kind must be found before the first entries are indexed; a
        // duplicate image would fail here too.
        ASSERT_EQ(images.size(), 1u) << c.what;
        ASSERT_EQ(pseudos.size(), 1u) << c.what;
        EXPECT_TRUE(images[0]->isReplaced) << c.what;
        ExpectRect(images[0]->BorderRect(), c.imageBox, c.what, "image");
        ExpectRect(pseudos[0]->BorderRect(), c.pseudoBox, c.what, "pseudo-element");
    }
}

// With a 20 px font the em square is 20 x 20. A 2:1 image fits it as 20 x 10 and a 1:2 image as 10
// x 20, while one with its own 30 x 10 keeps that size although it is wider than the square.
TEST(GeneratedImageSizing, AMarkerImageWithoutASizeIsAnEmSquareFittedToItsRatio)
{
    // A list-style image with only a viewBox: it filled the list item's width before.
    const struct
    {
        std::string url;
        float width;
        float height;
    } cases[] = {
        {SvgUrl("viewBox=%220 0 20 10%22"), 20, 10},
        {SvgUrl("viewBox=%220 0 10 20%22"), 10, 20},
        {SvgUrl("width=%2230%22 height=%2210%22"), 30, 10},
    };
    for (const auto& c : cases)
    {
        browser::Page page;
        // The list is 400 px wide, far more than any expected width, so an image stretched to the
        // line could not pass by chance.
        const std::string html = "<!DOCTYPE html><style>ul { font-size: 20px; width: 400px; list-style-image: " +
                                 c.url + " }</style><ul><li id=x>item</li></ul>";
        page.LoadHTML(core::StringView(html.c_str()));
        page.Update();
        ASSERT_TRUE(page.boxTree);
        std::vector<LayoutBox*> images;
        // Collect is not used here because it does not visit markers. No element needs to be
        // matched either: the document holds a single generated image.
        std::vector<LayoutBox*> pending{page.boxTree.Get()};
        while (!pending.empty())
        {
            LayoutBox* walk = pending.back();
            pending.pop_back();
            if (walk->styledNode != nullptr && walk->styledNode->kind == kGeneratedImageNode)
                images.push_back(walk);
            // The marker box hangs from its own pointer and not from the children, so it has to be
            // queued separately. Were it in both places, the image would be found twice and the
            // count below would fail.
            if (walk->marker != nullptr)
                pending.push_back(walk->marker);
            for (LayoutBox* child : walk->children)
                if (child != nullptr)
                    pending.push_back(child);
        }
        ASSERT_EQ(images.size(), 1u) << c.url;
        EXPECT_FLOAT_EQ(images[0]->BorderRect().width, c.width) << c.url;
        EXPECT_FLOAT_EQ(images[0]->BorderRect().height, c.height) << c.url;
    }
}
}
