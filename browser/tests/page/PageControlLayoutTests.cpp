// Form controls as grid and flex items: with "normal" or "stretch" self-alignment and an auto size
// they fill their area (or their flex line's cross size) like any other box, as the web's grids
// and Chromium lay them out; "start" and "center" leave them at their own size.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"

#include <gtest/gtest.h>

#include <string>

namespace page_control_layout_tests
{
using browser::Page;

namespace
{
    core::Ptr<Page> LaidOutPage(const std::string& html)
    {
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->SetURL("https://a.example/");
        page->LoadHTML(html.c_str());
        page->Update();
        return page;
    }

    // The border box of #c.
    browser::layout::LayoutRect ControlRect(Page& page)
    {
        const browser::layout::LayoutBox* box = page.boxTree->FindBoxForNode(page.document->GetElementById("c"));
        EXPECT_NE(nullptr, box);
        return box != nullptr ? box->BorderRect() : browser::layout::LayoutRect{};
    }

    constexpr float kNatural = -1;
}

// Chromium's widths and heights for each control in a 500 x 100 grid area, a 500 px wide column
// flex container and a 100 px high row flex container (the figures of headless Chromium: the
// filled sizes are the area less the control's margins, which this engine's controls share).
// An image is not a control: "normal" leaves it at its natural size in a grid, while a flex line
// stretches it and its ratio carries that to the other axis. A colour well, a meter and a progress
// bar take their sizes from the style sheet, so nothing stretches them.
// kNatural: the control keeps the size it has at "start", whatever this engine's fonts make it.
TEST(PageControlLayoutTests, ControlsStretchInGridAreasAndFlexLines)
{
    struct Control
    {
        const char* name;
        const char* markup;
    };
    const Control controls[] = {
        {"text", "<input id=c>"},
        {"select", "<select id=c><option>a</select>"},
        {"textarea", "<textarea id=c></textarea>"},
        {"button", "<button id=c>b</button>"},
        {"submit", "<input id=c type=submit>"},
        {"checkbox", "<input id=c type=checkbox>"},
        {"radio", "<input id=c type=radio>"},
        {"range", "<input id=c type=range>"},
        {"file", "<input id=c type=file>"},
        {"list box", "<select id=c size=3><option>a</select>"},
        {"number", "<input id=c type=number>"},
        {"image", "<img id=c src='data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=='>"},
        {"color", "<input id=c type=color>"},
        {"meter", "<meter id=c></meter>"},
        {"progress", "<progress id=c></progress>"},
    };
    struct Context
    {
        const char* name;
        const char* style;
    };
    const Context contexts[] = {
        {"grid", "display:grid;grid-template-columns:500px;grid-template-rows:100px"},
        {"column flex", "display:flex;flex-direction:column;width:500px;height:300px"},
        {"row flex", "display:flex;width:500px;height:100px"},
    };
    const char* alignments[] = {"", "justify-self:normal;align-self:normal", "justify-self:stretch;align-self:stretch",
                                "justify-self:start;align-self:start", "align-self:center"};
    // [context][alignment][control]: width, height.
    struct Size
    {
        float width, height;
    };
    constexpr float N = kNatural;
    const Size chromium[3][5][15] = {
        // grid: normal and stretch fill both axes; start neither; center only the inline one.
        {
            {{500, 100}, {500, 100}, {500, 100}, {500, 100}, {500, 100}, {493, 94}, {492, 97}, {496, 96}, {500, 100}, {500, 100}, {500, 100}, {N, N}, {N, N}, {N, N}, {N, N}},
            {{500, 100}, {500, 100}, {500, 100}, {500, 100}, {500, 100}, {493, 94}, {492, 97}, {496, 96}, {500, 100}, {500, 100}, {500, 100}, {N, N}, {N, N}, {N, N}, {N, N}},
            {{500, 100}, {500, 100}, {500, 100}, {500, 100}, {500, 100}, {493, 94}, {492, 97}, {496, 96}, {500, 100}, {500, 100}, {500, 100}, {500, 100}, {N, N}, {N, N}, {N, N}},
            {{N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}},
            {{500, N}, {500, N}, {500, N}, {500, N}, {500, N}, {493, N}, {492, N}, {496, N}, {500, N}, {500, N}, {500, N}, {N, N}, {N, N}, {N, N}, {N, N}},
        },
        // column flex: the cross axis is the width.
        {
            {{500, N}, {500, N}, {500, N}, {500, N}, {500, N}, {493, N}, {492, N}, {496, N}, {500, N}, {500, N}, {500, N}, {500, 500}, {N, N}, {N, N}, {N, N}},
            {{500, N}, {500, N}, {500, N}, {500, N}, {500, N}, {493, N}, {492, N}, {496, N}, {500, N}, {500, N}, {500, N}, {500, 500}, {N, N}, {N, N}, {N, N}},
            {{500, N}, {500, N}, {500, N}, {500, N}, {500, N}, {493, N}, {492, N}, {496, N}, {500, N}, {500, N}, {500, N}, {500, 500}, {N, N}, {N, N}, {N, N}},
            {{N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}},
            {{N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}},
        },
        // row flex: the cross axis is the height.
        {
            {{N, 100}, {N, 100}, {N, 100}, {N, 100}, {N, 100}, {N, 94}, {N, 97}, {N, 96}, {N, 100}, {N, 100}, {N, 100}, {100, 100}, {N, N}, {N, N}, {N, N}},
            {{N, 100}, {N, 100}, {N, 100}, {N, 100}, {N, 100}, {N, 94}, {N, 97}, {N, 96}, {N, 100}, {N, 100}, {N, 100}, {100, 100}, {N, N}, {N, N}, {N, N}},
            {{N, 100}, {N, 100}, {N, 100}, {N, 100}, {N, 100}, {N, 94}, {N, 97}, {N, 96}, {N, 100}, {N, 100}, {N, 100}, {100, 100}, {N, N}, {N, N}, {N, N}},
            {{N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}},
            {{N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}},
        },
    };
    for (size_t c = 0; c < std::size(contexts); ++c)
        for (size_t a = 0; a < std::size(alignments); ++a)
            for (size_t k = 0; k < std::size(controls); ++k)
            {
                const std::string what = std::string(contexts[c].name) + ", " +
                                         (alignments[a][0] != 0 ? alignments[a] : "no alignment") + ", " +
                                         controls[k].name;
                // The control's own size: alone at the start of a plain block.
                std::string natural = std::string("<body style='margin:0;font:16px sans-serif'><div style='width:500px'>") +
                                      controls[k].markup + "</div>";
                const std::string::size_type id = natural.find("id=c");
                natural.insert(id + 4, " style='display:block;width:fit-content'");
                core::Ptr<Page> alone = LaidOutPage(natural);
                const browser::layout::LayoutRect own = ControlRect(*alone);

                std::string html = std::string("<body style='margin:0;font:16px sans-serif'><div style='") +
                                   contexts[c].style + "'>" + controls[k].markup + "</div>";
                html.insert(html.find("id=c") + 4, std::string(" style='") + alignments[a] + "'");
                core::Ptr<Page> page = LaidOutPage(html);
                const browser::layout::LayoutRect got = ControlRect(*page);
                const Size expected = chromium[c][a][k];
                EXPECT_FLOAT_EQ(expected.width == kNatural ? own.width : expected.width, got.width) << what;
                EXPECT_FLOAT_EQ(expected.height == kNatural ? own.height : expected.height, got.height) << what;
            }
}
}

namespace page_control_layout_tests
{
// A stretched control keeps its limits and margins: max-width and min-width bound its border box
// under box-sizing border-box (a select's own sizing), and its margins come off the area
// (headless Chromium's widths in a 500 px grid column and a 500 px wide column flex container).
TEST(PageControlLayoutTests, StretchedControlsKeepTheirLimitsAndMargins)
{
    struct Case
    {
        const char* markup;
        float width;
    } cases[] = {
        {"<select id=c style='max-width:300px'><option>a</select>", 300},
        {"<input id=c style='max-width:300px;box-sizing:border-box;padding:0 10px'>", 300},
        {"<input id=c style='min-width:600px;box-sizing:border-box;padding:0 10px'>", 600},
        {"<textarea id=c style='max-width:300px;box-sizing:border-box;padding:0 10px'></textarea>", 300},
        {"<input id=c style='margin:0 20px;font-size:16px'>", 460},
    };
    for (const char* container : {"display:grid;grid-template-columns:500px", "display:flex;flex-direction:column;width:500px"})
        for (const Case& c : cases)
        {
            core::Ptr<Page> page = LaidOutPage(std::string("<body style='margin:0;font:16px sans-serif'><div style='") +
                                               container + "'>" + c.markup + "</div>");
            EXPECT_FLOAT_EQ(c.width, ControlRect(*page).width) << container << ": " << c.markup;
        }
}
}
