// Inline boxes (links, spans) draw their shadows and outlines per line fragment: the box's
// rectangle on each line, sliced at the breaks or cloned, and outlines round their union; a hover
// that adds them takes the paint-only path, and a link focused with Tab shows the focus ring.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/input/InputController.h"
#include "browser/layout/LayoutBox.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace browser
{
    namespace inline_box_painting_tests
    {
    namespace
    {
        // The same two constants size the viewport and the image, so with no scrolling a CSS pixel
        // and an image pixel share coordinates, and the tables below can give sample points
        // straight from the layout.
        constexpr uint32_t kViewWidth = 200;
        constexpr uint32_t kViewHeight = 100;

        // The case's CSS goes after the base rules, so it wins over them at equal specificity. The
        // one Update leaves the page styled and laid out, ready to be painted. With 10px glyphs
        // and a 10px body margin, "aa" fills x 10 to 30, which is why a link following it starts
        // at 30.
        core::Ptr<Page> LaidOutPage(const std::string& css, const std::string& body)
        {
            core::Ptr<Page> page = core::MakePtr<Page>();
            page->SetURL("https://a.example/");
            page->SetViewportSize(float(kViewWidth), float(kViewHeight));
            // The fixed measurer's glyphs are half an em wide; the text itself is left undrawn.
            const std::string html = "<!DOCTYPE html><style>body{margin:10px} p{margin:0;font:20px/20px sans-serif;"
                                     "color:transparent} a{text-decoration:none}" +
                                     css + "</style><body>" + body;
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            page->Update();
            return page;
        }

        // A snapshot: the constructor paints the page once and later changes to the page don't
        // show in it. It does not call Update itself, so a caller that has changed hover or focus
        // must update the page first and then build a new View.
        struct View
        {
            vyr::graphics::Image image{vyr::graphics::PixelFormat::R8G8B8A8, kViewWidth, kViewHeight};

            explicit View(Page& page)
            {
                // Every byte becomes 0xff, opaque white, so a pixel that nothing is painted on
                // reads as kWhite. The checks that a decoration stays away from a place depend on
                // this.
                std::memset(image.Pixels(), 0xff, image.ByteCount());
                const paint::DisplayList list = page.Paint();
                graphics::ImagePainter painter(nullptr, nullptr);
                painter.Paint(list, image, page.scrollX, page.scrollY, nullptr);
            }

            // "rgb(r,g,b)" of the pixel.
            std::string At(int x, int y) const
            {
                // Four bytes a pixel with red first, so x = 29 starts at byte 116 of its row. The
                // coordinates must lie within the image, and alpha is left out of the result.
                const uint8_t* p = image.Row(uint32_t(y)) + uint32_t(x) * 4;
                char text[40];
                std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", p[0], p[1], p[2]);
                return text;
            }
        };
    }

    namespace
    {
        // These must match the format At() writes character for character, without spaces, as the
        // checks compare text.
        constexpr const char* kRed = "rgb(255,0,0)";
        constexpr const char* kWhite = "rgb(255,255,255)";
        constexpr const char* kYellow = "rgb(255,255,0)";

        // A point to sample and the text At() should return there. The focus test leaves the
        // colour null because it uses only the position.
        struct PixelCheck
        {
            int x;
            int y;
            const char* colour;
        };

        // One line: the link's border box is (30, 10) to (70, 30).
        constexpr const char* kOneLine = "<p>aa<a id=a href=#>bbbb</a>cc</p>";
        // Over a line break: (40, 10) to (80, 30), then (10, 30) to (50, 50).
        constexpr const char* kTwoLines = "<p style='width:100px'>aa <a href=#>bbbb cccc</a></p>";
        // Right to left: the link starts at the right, (70, 10) to (110, 30), then (70, 30) to (110, 50).
        constexpr const char* kTwoLinesRtl = "<p dir=rtl style='width:100px'>aa <a href=#>bbbb cccc</a></p>";

        struct InlineCase
        {
            const char* name;
            const char* css;
            const char* body;
            // This list refers to an array it does not own. Initialising the struct as a plain
            // aggregate keeps that array alive as long as the table; passing the list through a
            // constructor would not.
            std::initializer_list<PixelCheck> pixels;
        };

        // A pixel x covers x to x + 1, so the samples sit just either side of an edge. A 2px
        // outline round the one-line link fills 28 to 30 on its left: 29 is red and 27 white. An
        // offset of 3px moves it to 25 to 27, so 26 is red and 28 white. Sliced at the break, a
        // 3px spread leaves the first line's right edge at 80 open, so 82 is white, while clone
        // closes it and 82 turns red. Right to left the open side is the left: 112 is red and 68
        // white.
        const InlineCase kInlineCases[] = {
            {"a solid outline", "a{outline:2px solid rgb(255,0,0)}", kOneLine,
             {{29, 20, kRed}, {70, 20, kRed}, {50, 9, kRed}, {50, 30, kRed}, {50, 20, kWhite}, {27, 20, kWhite},
              {50, 7, kWhite}, {72, 20, kWhite}}},
            {"an auto outline", "a{outline:auto 2px rgb(255,0,0)}", kOneLine,
             {{29, 20, kRed}, {70, 20, kRed}, {50, 9, kRed}, {50, 30, kRed}, {50, 20, kWhite}, {27, 20, kWhite}}},
            {"an outline with an offset", "a{outline:2px solid rgb(255,0,0);outline-offset:3px}", kOneLine,
             {{26, 20, kRed}, {74, 20, kRed}, {50, 6, kRed}, {50, 34, kRed}, {28, 20, kWhite}, {50, 8, kWhite},
              {50, 32, kWhite}, {72, 20, kWhite}}},
            {"an outline inset by a negative offset", "a{outline:2px solid rgb(255,0,0);outline-offset:-5px}",
             kOneLine, {{34, 20, kRed}, {50, 14, kRed}, {31, 20, kWhite}, {50, 20, kWhite}}},
            {"an outer shadow's spread", "a{box-shadow:0 0 0 3px rgb(255,0,0)}", kOneLine,
             {{28, 20, kRed}, {71, 20, kRed}, {50, 8, kRed}, {50, 31, kRed}, {50, 20, kWhite}, {26, 20, kWhite}}},
            {"an offset shadow outside its box", "a{box-shadow:10px 20px rgb(255,0,0)}", kOneLine,
             {{75, 40, kRed}, {45, 35, kRed}, {45, 25, kWhite}, {25, 40, kWhite}}},
            {"an inset shadow over the background", "a{background:rgb(255,255,0);box-shadow:inset 0 -4px rgb(255,0,0)}",
             kOneLine, {{50, 20, kYellow}, {50, 28, kRed}, {50, 31, kWhite}}},
            {"an outline round the union of two lines", "a{outline:2px solid rgb(255,0,0)}", kTwoLines,
             {{39, 20, kRed}, {80, 20, kRed}, {20, 29, kRed}, {60, 30, kRed}, {9, 40, kRed}, {51, 40, kRed},
              {30, 50, kRed}, {45, 29, kWhite}, {45, 31, kWhite}, {30, 20, kWhite}}},
            {"a shadow sliced at a line break", "a{box-shadow:0 0 0 3px rgb(255,0,0)}", kTwoLines,
             {{38, 20, kRed}, {60, 8, kRed}, {60, 31, kRed}, {82, 20, kWhite}, {8, 40, kWhite}, {52, 40, kRed},
              {30, 28, kRed}, {30, 40, kWhite}}},
            {"a shadow cloned at a line break", "a{box-shadow:0 0 0 3px rgb(255,0,0);box-decoration-break:clone}",
             kTwoLines, {{38, 20, kRed}, {82, 20, kRed}, {8, 40, kRed}, {52, 40, kRed}, {30, 40, kWhite}}},
            {"an inset shadow sliced at a line break", "a{box-shadow:inset 4px 0 rgb(255,0,0)}", kTwoLines,
             {{41, 20, kRed}, {12, 40, kWhite}, {78, 20, kWhite}}},
            {"an outline round both lines in right-to-left text", "a{outline:2px solid rgb(255,0,0)}", kTwoLinesRtl,
             {{69, 20, kRed}, {69, 40, kRed}, {110, 30, kRed}, {90, 9, kRed}, {90, 50, kRed}, {90, 29, kWhite},
              {90, 31, kWhite}}},
            // The line's baseline is at 36: the raised span's text at 26, the outer span's box
            // from 20 to 40 throughout.
            {"an outer box behind a raised one", "#o{background:rgb(255,255,0)} #r{vertical-align:10px}",
             "<p><span id=o>aa<span id=r>bb</span>cc</span></p>",
             {{20, 30, kYellow}, {40, 30, kYellow}, {60, 30, kYellow}, {20, 12, kWhite}, {40, 12, kWhite},
              {40, 41, kWhite}}},
            {"a shadow sliced in right-to-left text", "a{box-shadow:0 0 0 3px rgb(255,0,0)}", kTwoLinesRtl,
             {{112, 20, kRed}, {68, 20, kWhite}, {68, 40, kRed}, {112, 40, kWhite}}},
        };
    }

    // Each case gets a page of its own, so no style carries over, and is painted once for all its
    // samples.
    TEST(InlineBoxPainting, InlineBoxesDrawTheirOutlinesAndShadowsPerLine)
    {
        for (const InlineCase& c : kInlineCases)
        {
            SCOPED_TRACE(c.name);
            core::Ptr<Page> page = LaidOutPage(c.css, c.body);
            const View view(*page);
            for (const PixelCheck& check : c.pixels)
                EXPECT_EQ(check.colour, view.At(check.x, check.y)) << "at (" << check.x << ", " << check.y << ")";
        }
    }

    // Each case paints three times, before, during and after the hover, and the same pixel must go
    // from white to red and back. The paint-only counter is checked for the hover's start alone.
    TEST(InlineBoxPainting, AHoverAddingAnOutlineOrAShadowRepaintsWithoutALayout)
    {
        const struct
        {
            const char* what;
            const char* css;
            // Must be a pixel the unhovered style leaves white. With the offset at -20px the
            // outline stays away from x = 26, and at 3px it covers 25 to 27. The inset shadow
            // fills the box's bottom 4px, y 26 to 30, so 28 is red.
            PixelCheck hovered;
        } cases[] = {
            {"an outline", "a:hover{outline:2px solid rgb(255,0,0)}", {29, 20, kRed}},
            {"an outline's offset", "a{outline:2px solid rgb(255,0,0);outline-offset:-20px} a:hover{outline-offset:3px}",
             {26, 20, kRed}},
            {"a shadow", "a:hover{box-shadow:0 0 0 3px rgb(255,0,0)}", {28, 20, kRed}},
            {"an inset shadow", "a:hover{box-shadow:inset 0 -4px rgb(255,0,0)}", {50, 28, kRed}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            core::Ptr<Page> page = LaidOutPage(c.css, kOneLine);
            dom::Element* link = page->document->GetElementById("a");
            ASSERT_NE(nullptr, link);
            EXPECT_EQ(kWhite, View(*page).At(c.hovered.x, c.hovered.y));
            // Read after the first layout, so that the difference counts only what the hover's
            // Update adds.
            const uint64_t kept = page->paintOnlyRestyles;
            SetHoverOrActive(page.Get(), link, 0);
            // The restyle is counted by this Update, so the counter is compared after it.
            page->Update();
            EXPECT_EQ(kept + 1, page->paintOnlyRestyles) << "the hover took the full path";
            EXPECT_EQ(c.hovered.colour, View(*page).At(c.hovered.x, c.hovered.y));
            // A null element ends the hover, and the decoration must go with it.
            SetHoverOrActive(page.Get(), nullptr, 0);
            page->Update();
            EXPECT_EQ(kWhite, View(*page).At(c.hovered.x, c.hovered.y));
        }
    }

    // No CSS is passed in, so the ring has to come from the engine's own styles. Its colour is not
    // fixed here: the samples need only differ from white.
    TEST(InlineBoxPainting, ALinkFocusedWithTabShowsTheFocusRing)
    {
        core::Ptr<Page> page = LaidOutPage("", kOneLine);
        // Kept as text, since the temporary View is gone after this line and the page looks
        // different once Tab is pressed.
        const std::string before = View(*page).At(29, 20);
        KeyInput tab;
        tab.key = "Tab";
        // The link is the only thing in this page that Tab can reach, so one press has to land on
        // it.
        page->GetInputController().KeyDown(tab);
        page->Update();
        ASSERT_EQ(page->document->GetElementById("a"), page->document->focusedElement);
        const View view(*page);
        // Round the link's border box, and not inside it.
        for (const PixelCheck& check : {PixelCheck{29, 20, nullptr}, PixelCheck{70, 20, nullptr},
                                        PixelCheck{50, 9, nullptr}, PixelCheck{50, 30, nullptr}})
            EXPECT_NE(kWhite, view.At(check.x, check.y)) << "at (" << check.x << ", " << check.y << ")";
        // White before the key press shows that the colour at (29, 20) came with the focus.
        EXPECT_EQ(kWhite, before);
        // The box's left edge is at 30, so the ring has to cover 29 but stop short of 27.
        EXPECT_EQ(kWhite, view.At(27, 20));
    }
    }
}
