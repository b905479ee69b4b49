// Pages measured with a real font keep the fractions of a pixel of its advances and its kerning
// through inline layout, shrink-to-fit widths, table columns and tab stops. The font is DejaVu
// Sans (fonts-dejavu-core) read through Wine's Z: drive; its advances, in 2048ths of the em, are
// those fontTools reads from the file: i 569, A and V 1401 (kerned by -131 as a pair), the space
// 651, x 1212. Headless Chromium's figures for the same pages are noted where the issue that
// asked for this gave them.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/StandardTheme.h"
#include "browser/graphics/FontCache.h"
#include "browser/layout/LayoutBox.h"

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <string>

namespace page_text_measure_tests
{
using browser::Page;

namespace
{
    // Wine never frees a private font registration: the typeface is kept for the program.
    vyr::graphics::Typeface* DejaVuSans()
    {
        static vyr::graphics::Typeface* typeface = [] {
            const core::Array<uint8_t> file =
                core::ReadWholeFile(core::PathName("Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
            core::MemoryStream stream(file.Data(), file.Count());
            return static_cast<vyr::graphics::Typeface*>(new vyr::graphics::GDITypeface(stream));
        }();
        return typeface;
    }

    constexpr double Em = 2048;

    struct TextPage
    {
        browser::graphics::FontCache fonts{DejaVuSans(), nullptr, nullptr, nullptr};
        browser::forms::StandardTheme theme{browser::forms::StandardTheme::Options()};
        core::Ptr<Page> page;

        void Load(const std::string& body)
        {
            page = core::MakePtr<Page>();
            page->SetTextMeasurer(&fonts);
            page->SetControlTheme(&theme);
            page->SetViewportSize(800, 600);
            page->LoadHTML(("<style>body { margin: 0; font-family: sans-serif }</style>" + body).c_str());
            page->Update();
        }

        const browser::layout::LayoutBox* Box(const char* id)
        {
            browser::dom::Element* element = page->document->GetElementById(id);
            EXPECT_NE(nullptr, element) << id;
            if (element == nullptr || !page->boxTree)
                return nullptr;
            const browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(element);
            EXPECT_NE(nullptr, box) << id;
            return box;
        }

        float X(const char* id)
        {
            const browser::layout::LayoutBox* box = Box(id);
            return box != nullptr ? box->content.x : -1;
        }

        float Width(const char* id)
        {
            const browser::layout::LayoutBox* box = Box(id);
            return box != nullptr ? box->content.width : -1;
        }
    };
}

TEST(PageTextMeasureTests, ShrinkToFitBoxesAndTableColumnsKeepFractionalAdvancesAndKerning)
{
    struct Case
    {
        const char* markup; // the measured element is #m
        double expected;
        double chromium; // 0: not given
    };
    const Case cases[] = {
        {"<div id=m style='float: left; font-size: 15px'>iiiiiiiiiiiiiiiiiiii</div>", 20 * 569 * 15 / Em, 83.36},
        {"<div id=m style='float: left; font-size: 15px'>AVAVAVAVAV</div>", (10 * 1401 - 9 * 131) * 15 / Em, 93.98},
        {"<div id=m style='float: left; font-size: 15px; font-kerning: none'>AVAVAVAVAV</div>",
         10 * 1401 * 15 / Em, 102.63},
        {"<div style='font-kerning: none'><div id=m style='float: left; font-size: 15px'>AVAVAVAVAV</div></div>",
         10 * 1401 * 15 / Em, 0}, // inherited
        {"<div id=m style='float: left; font-kerning: none; font: 15px sans-serif'>AV</div>", (2 * 1401 - 131) * 15 / Em,
         0}, // the font shorthand after it resets it
        {"<div id=m style='display: inline-block; font-size: 15px'><span>AV</span><span>AV</span></div>",
         (4 * 1401 - 2 * 131) * 15 / Em, 0}, // no kerning across the runs of two elements
        {"<table style='border-spacing: 0'><tr><td id=m style='padding: 0; font-size: 15px'>iiii iiii</td></tr></table>",
         (8 * 569 + 651) * 15 / Em, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.markup);
        TextPage p;
        p.Load(c.markup);
        const float width = p.Width("m");
        EXPECT_NEAR(width, c.expected, 0.01);
        if (c.chromium > 0)
        {
            EXPECT_NEAR(width, c.chromium, 0.05);
        }
    }
}

TEST(PageTextMeasureTests, TabStopsAreMultiplesOfTheUnroundedSpaceAdvance)
{
    // tab-size as a number counts spaces of the space's advance with letter and word spacing; as a
    // length it is that length. Headless Chromium puts the element after a tab at the start of a
    // 14px pre at 35.61.
    const double space = 651 * 14 / Em;
    struct Case
    {
        const char* style;
        const char* before;
        double expected;
    };
    const Case cases[] = {
        {"", "", 8 * space},
        {"tab-size: 4", "", 4 * space},
        {"tab-size: 30px", "", 30},
        {"tab-size: 30px", "iiiiiiiiiiii", 60}, // twelve i are 46.68 px: the next stop is the second
        {"", "ii", 8 * space},
        {"letter-spacing: 1px", "", 8 * (space + 1)},
        {"word-spacing: 2px", "", 8 * (space + 2)},
        {"tab-size: 0", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.style) + " after '" + c.before + "'");
        TextPage p;
        p.Load(std::string("<pre style='margin: 0; font: 14px sans-serif; ") + c.style + "'>" + c.before +
               "\t<span id=m style='display: inline-block'>x</span></pre>");
        EXPECT_NEAR(p.X("m"), c.expected, 0.01);
    }
    TextPage p;
    p.Load("<pre style='margin: 0; font: 14px sans-serif'>\t<span id=m style='display: inline-block'>x</span></pre>");
    EXPECT_NEAR(p.X("m"), 35.61, 0.05);
}

TEST(PageTextMeasureTests, CheckBoxesAndRadioButtonsSitOnTheLineByTheBottomOfTheirBorderBox)
{
    // The line's baseline is at the bottom of the control's border box, so its bottom margin (3px
    // for a check box) hangs into the descent and the line is as tall as without it: in Chromium a
    // check box line of 16px text is 20 px tall with the default margins or none, where a baseline
    // at the bottom of the margin box made it 24.
    for (const char* control : {"checkbox", "radio"})
    {
        SCOPED_TRACE(control);
        TextPage plain, bare, tall;
        plain.Load(std::string("<div id=m><input type=") + control + "> checked</div>");
        bare.Load(std::string("<div id=m><input type=") + control + " style='margin-bottom: 0'> checked</div>");
        tall.Load(std::string("<div id=m><input type=") + control + " style='margin: 0 0 30px'> checked</div>");
        const browser::layout::LayoutBox* line = plain.Box("m");
        ASSERT_NE(line, nullptr);
        EXPECT_FLOAT_EQ(plain.page->boxTree ? line->content.height : -1, bare.Box("m")->content.height);
        // A bottom margin taller than the descent still makes the line taller.
        EXPECT_GT(tall.Box("m")->content.height, bare.Box("m")->content.height + 20);
    }
}
TEST(PageTextMeasureTests, AShrinkToFitBoxHoldsTheLineItWasMeasuredFor)
{
    // Headless Chromium lays this inline-block out on one line of 26 px; it is as wide as its
    // max-content width, so at no letter or word spacing may its content wrap. Sums of DejaVu's
    // fractional advances in another order than the measurement's wrapped it at some values.
    const char* const contents[] = {
        "Edit <img style='width:33px;height:10px'>",
        "Edit src/App.jsx and save to test HMR",
        "ab <span style='font-size:11px'>cd ef</span> <img style='width:7.3px;height:3px'> <b>g</b>",
        "ab <span style='padding-left:1.3px;border-right:.45px solid'>cd</span> <img style='width:5.1px;height:3px'>",
    };
    for (const char* size : {"18px", "15px", "13px", "16.5px"})
        for (const char* content : contents)
        {
            SCOPED_TRACE(std::string(size) + " " + content);
            std::string body;
            int count = 0;
            for (const char* wordSpacing : {"0", "0.5px", "1.7px"})
                for (int step = 0; step <= 100; ++step, ++count)
                    body += "<div><div style='display:inline-block'><p id=p" + std::to_string(count) +
                            " style='margin:0;font:" + size + "/26px sans-serif;word-spacing:" + wordSpacing +
                            ";letter-spacing:" + std::to_string(step / 100.0) + "px'>" + content + "</p></div></div>";
            TextPage p;
            p.Load(body);
            int wrapped = 0;
            for (int i = 0; i < count; ++i)
            {
                const browser::layout::LayoutBox* box = p.Box(("p" + std::to_string(i)).c_str());
                if (box != nullptr && box->lines.Count() != 1)
                    ++wrapped;
            }
            EXPECT_EQ(wrapped, 0);
        }
    TextPage p;
    p.Load("<div style='display:inline-block'><p id=m style='margin:0;font:18px/26px sans-serif;letter-spacing:.18px'>"
           "Edit <img style='width:33px;height:10px'></p></div>");
    EXPECT_FLOAT_EQ(p.Box("m") != nullptr ? p.Box("m")->content.height : -1, 26);
}
TEST(PageTextMeasureTests, AnAbsoluteBoxAndAnEmptySpanInALineComeAfterTheSpaceBeforeThem)
{
    // In headless Chromium, with a web font at 15px, the box's left is the end of "Text before the
    // box "; here it was the width of the space short of it. An inline-block after the same space
    // marks the place, and the text after them starts there too (one space, not two).
    const char* const style = "<style>div { font: 15px sans-serif }</style>";
    TextPage reference;
    reference.Load(std::string(style) +
                   "<div>Text before the box <span id=i style='display:inline-block'></span>and text after it.</div>");
    const float expected = reference.X("i");
    TextPage words;
    words.Load(std::string(style) + "<div id=w style='float: left'>Text before the box</div>");
    EXPECT_NEAR(expected, words.Width("w") + 651 * 15 / Em, 0.01); // the words and the space (4.77 px)
    TextPage positioned;
    positioned.Load(std::string(style) + "<div id=d>Text before the box <span id=a style='position:absolute;width:50px;"
                                         "height:20px'></span> and text after it.</div>");
    EXPECT_FLOAT_EQ(positioned.X("a"), expected);
    TextPage empty;
    empty.Load(std::string(style) + "<div id=d>Text before the box <span id=e></span> and text after it.</div>");
    for (TextPage* page : {&positioned, &empty})
    {
        const browser::layout::LayoutBox* block = page->Box("d");
        ASSERT_TRUE(block != nullptr && block->lines.Count() == 1);
        const browser::layout::LineBox& line = block->lines[0];
        ASSERT_FALSE(line.fragments.IsEmpty());
        const browser::layout::LineFragment& after = line.fragments[line.fragments.Count() - 1];
        EXPECT_EQ(std::string(after.text.Data(), after.text.Length()), "and text after it.");
        EXPECT_FLOAT_EQ(after.x, expected);
    }
    const browser::layout::LayoutBox* span = empty.Box("e");
    const browser::layout::LineBox& line = empty.Box("d")->lines[0];
    const browser::layout::LineFragment* fragment = nullptr;
    for (const browser::layout::LineFragment& f : line.fragments)
        if (f.box == span)
            fragment = &f;
    ASSERT_NE(fragment, nullptr);
    EXPECT_FLOAT_EQ(fragment->x, expected);
}
}

