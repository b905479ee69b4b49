// The widths that replaced elements with an aspect ratio give the boxes sized around them: an svg
// with only a viewBox, and a picture with a natural size, whose height is definite and whose width
// is auto, is as wide as its ratio makes that height, in every sizing path (flex items, inline
// blocks, grid auto columns, floats). Laid out by a page with the fixed text measurer (16px text:
// 8px per character).

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"

#include <gtest/gtest.h>

#include <string>

namespace replaced_ratio_sizing_tests
{
namespace
{
    // A 4 x 2 picture.
    constexpr const char* kWidePicture =
        "data:image/png;base64,"
        "iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAIAAADwyuo0AAAAC0lEQVR4nGNgwAUAABoAAbw84EEAAAAASUVORK5CYII=";

    struct SizeCase
    {
        const char* what;
        // The body's markup; the element measured has the id "m".
        std::string markup;
        float width;
        float height;
    };

    std::string Svg(const char* viewBox, const char* style)
    {
        return std::string("<svg viewBox='") + viewBox + "' style='" + style + "'></svg>";
    }
}

TEST(ReplacedRatioSizing, ADefiniteHeightGivesTheWidthThroughTheRatio)
{
    const std::string blockSvg = Svg("0 0 24 24", "display:block;height:24px;width:auto");
    const std::string wideSvg = Svg("0 0 24 12", "display:block;height:24px;width:auto");
    const SizeCase cases[] = {
        {"a flex item around an svg", "<div style='display:flex;width:600px'><a id=m style='display:block;padding:8px'>" +
                                          blockSvg + "</a><div style='flex-grow:1'>Title</div></div>",
         40, 40},
        {"the flex item beside it",
         "<div style='display:flex;width:600px'><a style='display:block;padding:8px'>" + blockSvg +
             "</a><div id=m style='flex-grow:1'>Title</div></div>",
         560, 40},
        {"an svg that is the flex item", "<div style='display:flex;width:600px'>" +
                                             Svg("0 0 24 12", "height:24px;width:auto").insert(4, " id=m") +
                                             "<div style='flex-grow:1'>Title</div></div>",
         48, 24},
        {"an inline-block", "<span id=m style='display:inline-block'>" + wideSvg + "</span>", 48, 24},
        {"an inline svg in an inline-block",
         "<span id=m style='display:inline-block;line-height:0'>" + Svg("0 0 24 12", "height:24px") + "</span>", 48,
         24},
        {"a grid auto column", "<div style='display:grid;grid-template-columns:auto 1fr;width:600px'><div id=m>" +
                                   blockSvg + "</div><div>x</div></div>",
         24, 24},
        {"an svg that is the grid item", "<div style='display:grid;grid-template-columns:auto 1fr;width:600px'>" +
                                             Svg("0 0 24 12", "height:24px").insert(4, " id=m") +
                                             "<div>x</div></div>",
         48, 24},
        {"a float", "<div id=m style='float:left'>" + blockSvg + "</div>", 24, 24},
        {"max-width limits the width",
         "<span id=m style='display:inline-block'>" + Svg("0 0 24 12", "display:block;height:24px;max-width:30px") +
             "</span>",
         30, 24},
        {"a percentage of a definite height",
         "<div style='height:50px'><span id=m style='display:inline-block;height:100%'>" +
             Svg("0 0 2 1", "display:block;height:100%") + "</span></div>",
         100, 50},
        {"a definite width gives the height", "<div style='display:flex;flex-direction:column;align-items:flex-start'>"
                                              "<span id=m style='display:block'>" +
                                                  Svg("0 0 24 12", "display:block;width:48px") + "</span></div>",
         48, 24},
        {"a picture with a natural size",
         std::string("<div style='display:flex;width:600px'><div id=m><img src='") + kWidePicture +
             "' style='display:block;height:30px'></div><div style='flex-grow:1'>T</div></div>",
         60, 30},
    };
    for (const SizeCase& c : cases)
    {
        browser::Page page;
        const std::string html = "<!DOCTYPE html><style>body { margin: 0 }</style><body>" + c.markup;
        page.LoadHTML(core::StringView(html.c_str()));
        page.Update();
        ASSERT_TRUE(page.boxTree) << c.what;
        browser::layout::LayoutBox* box = page.boxTree->FindBoxForNode(page.document->GetElementById("m"));
        ASSERT_NE(box, nullptr) << c.what;
        const browser::layout::LayoutRect r = box->BorderRect();
        EXPECT_FLOAT_EQ(r.width, c.width) << c.what;
        EXPECT_FLOAT_EQ(r.height, c.height) << c.what;
    }
}
TEST(ReplacedRatioSizing, WithoutANaturalSizeOrAGivenHeightItGivesTheBoxesAroundItNoWidth)
{
    // As the web lays them out: the image fills whatever width it is given, and a box sized to its
    // contents gives it none (it was the whole available width, and a million pixels at max-content).
    const std::string svg = "<svg viewBox='0 0 20 10'></svg>";
    const std::string img =
        "<img src=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 10'/%3E\">";
    const SizeCase cases[] = {
        {"a float around an svg", "<div id=m style=float:left>" + svg + "</div>", 0, -1},
        {"a float around an img", "<div id=m style=float:left>" + img + "</div>", 0, -1},
        {"an inline-block", "<div id=m style=display:inline-block>" + svg + "</div>", 0, -1},
        {"an absolutely placed box", "<div id=m style=position:absolute>" + svg + "</div>", 0, -1},
        {"a flex item around it", "<div style=display:flex><div id=m>" + svg + "</div><div>x</div></div>", 0, -1},
        {"a grid auto column", "<div style='display:grid;grid-template-columns:auto 1fr'><div id=m>" + svg +
                                   "</div><div>x</div></div>",
         0, -1},
        {"width max-content", "<div style=width:max-content id=m>" + svg + "</div>", 0, -1},
        {"an auto table: the spacing and the padding", "<table id=m><tr><td>" + svg + "</td></tr></table>", 6, -1},
        {"the image itself fills its block's width", "<div>" + std::string(img).insert(4, " id=m") + "</div>", 200, -1},
    };
    for (const SizeCase& c : cases)
    {
        browser::Page page;
        const std::string html =
            "<!DOCTYPE html><style>body { margin: 0 }</style><body><div style='width:200px'>" + c.markup;
        page.LoadHTML(core::StringView(html.c_str()));
        page.Update();
        ASSERT_TRUE(page.boxTree) << c.what;
        browser::layout::LayoutBox* box = page.boxTree->FindBoxForNode(page.document->GetElementById("m"));
        ASSERT_NE(box, nullptr) << c.what;
        EXPECT_FLOAT_EQ(box->BorderRect().width, c.width) << c.what;
    }
}
}
