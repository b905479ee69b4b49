// A page recorded only near its view (as the window records it) must draw the view exactly as a
// recording of the whole document does, wherever the view is and whatever paints far from its
// box: shadows, outlines, positioned, fixed, sticky and transformed boxes, filters, scrolled
// containers. The pages are long, and the margin small, so that most of each is left out.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/input/InputController.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace page_culling_tests
{
using browser::Page;

namespace
{
    // The viewport and the image that ViewPixels draws into both take this size, so a drawing
    // holds the view and nothing beyond it. Both values must stay whole numbers, as they are cast
    // to integers for the image and for the pixel arithmetic below.
    constexpr float kViewWidth = 400;
    constexpr float kViewHeight = 300;
    // Small, so that the cases reach across it: the window's is far larger.
    constexpr float kTestMargin = 100;

    // Returns a page that has been through one Update at scroll position zero. The viewport is set
    // before the load so that the first layout already uses the 400 by 300 view. Tests that scroll
    // or change the page afterwards call Update again before they compare drawings.
    core::Ptr<Page> LaidOutPage(const std::string& html)
    {
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->SetURL("https://a.example/");
        page->SetViewportSize(kViewWidth, kViewHeight);
        page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
        page->Update();
        return page;
    }

    // The view's pixels drawn from a list, at the page's scroll position.
    std::string ViewPixels(const Page& page, const browser::paint::DisplayList& list)
    {
        // Four bytes a pixel, in the order red, green, blue, alpha. The mismatch report and the
        // blue count in the drop shadow test both rely on this layout.
        vyr::graphics::Image target(vyr::graphics::PixelFormat::R8G8B8A8, uint32_t(kViewWidth), uint32_t(kViewHeight));
        // Sets the whole image to opaque white. Both recordings are then drawn over the same
        // background, so pixels that neither of them paints compare equal.
        std::memset(target.Pixels(), 0xff, target.ByteCount());
        browser::graphics::ImagePainter painter(nullptr, nullptr);
        // The scroll position is read here, when the list is drawn, so the page must not be
        // scrolled between recording a list and passing it to this function.
        painter.Paint(list, target, page.scrollX, page.scrollY, nullptr);
        // The string serves as a plain byte buffer. The explicit length matters because pixel data
        // holds zero bytes, which would otherwise end the string early.
        return std::string(reinterpret_cast<const char*>(target.Pixels()), target.ByteCount());
    }

    // The view drawn from a recording near it and from one of the whole document; the first
    // list's item count comes out in nearItems.
    ::testing::AssertionResult DrawsAsTheWholeDocument(Page& page, uint64_t* nearItems = nullptr,
                                                       uint64_t* wholeItems = nullptr)
    {
        // Records the page twice at the same scroll position, first with the small margin and then
        // with a margin of zero, which gives the whole document, and compares the pixels of the
        // view. Callers must have run Update since their last change.
        page.paintCullMargin = kTestMargin;
        const browser::paint::DisplayList near = page.Paint();
        // This has to come before the second Paint, since it asks about the near recording. A near
        // recording that turned out to be whole is a failure too: comparing two whole recordings
        // would pass without testing any culling.
        if (page.lastPaintedArea.whole || !page.PaintCoversView())
            return ::testing::AssertionFailure() << "the recording near the view does not cover it";
        page.paintCullMargin = 0;
        const browser::paint::DisplayList whole = page.Paint();
        // Leaves the page with the small margin for whatever the test does next. The latest
        // recording is still the whole one, so a test that needs a near recording in place has to
        // paint again.
        page.paintCullMargin = kTestMargin;
        // The counts are stored before the pixels are compared, so a caller gets them even when
        // the drawings differ. The early return above leaves them untouched.
        if (nearItems != nullptr)
            *nearItems = near.Items().Count();
        if (wholeItems != nullptr)
            *wholeItems = whole.Items().Count();
        const std::string a = ViewPixels(page, near);
        const std::string b = ViewPixels(page, whole);
        if (a == b)
            return ::testing::AssertionSuccess();
        // The loop needs no bounds check: both strings come from images of the same size and are
        // known to differ here, so it stops at a differing byte before the end.
        uint64_t first = 0;
        while (a[first] == b[first])
            ++first;
        // Turns a byte offset into a position, row by row from the top left. Byte 4810 is in pixel
        // 1202, which the message reports as column 1202 % 400 = 2 and row 1202 / 400 = 3.
        const uint64_t pixel = first / 4;
        return ::testing::AssertionFailure() << "the view differs first at (" << pixel % uint64_t(kViewWidth) << ", "
                                             << pixel / uint64_t(kViewWidth) << ")";
    }

    // Rows of coloured blocks, each a different colour, 40 pixels tall.
    std::string Rows(int count)
    {
        std::string html;
        // The steps 37 and 91 are odd, so either channel takes 256 different values before it
        // repeats, and a row drawn in a neighbour's place changes the pixels. Row 3, for instance,
        // is rgb(111,17,200). The height is not set here: the page's style sheet must give .row
        // its 40 pixels.
        for (int i = 0; i < count; ++i)
            html += "<div class=row style='background:rgb(" + std::to_string((i * 37) % 256) + "," +
                    std::to_string((i * 91) % 256) + ",200)'></div>";
        return html;
    }

    // One page layout to test: extra style rules, and markup placed around a long run of rows. A
    // wrapper opened in the markup before the rows is closed in the markup after them, so that the
    // rows become its content.
    struct CullCase
    {
        const char* name;
        // Goes after the shared body and .row rules in the same style element, so at equal
        // specificity a rule here wins over them.
        const char* css;
        // Before and after the rows.
        const char* before;
        // A box placed here comes after the rows, about 8,000 pixels down in a page of 200 rows.
        // The cases that paint upwards use it: a shadow cast 3,000 pixels up then lands near
        // 5,000, one of the scroll positions tested.
        const char* after;
    };

    // The distances are near 3,000 pixels so that the drawing and its box cannot both be within
    // one view and its margins. The first shadow has a 10 pixel box at the top, an offset of 3,000
    // and a spread of 40, so it covers 2,960 to 3,050, which the views at 2,800 and 2,990 show.
    // The first entry must stay the plain one, because another test takes it by index for its item
    // counts.
    const CullCase kCases[] = {
        {"plain rows", "", "", ""},
        {"a shadow cast far down", "#s{position:relative;z-index:1;height:10px;box-shadow:0 3000px 0 40px rgb(255,0,0)}",
         "<div id=s></div>", ""},
        {"a shadow cast far up", "#s{position:relative;z-index:1;height:10px;box-shadow:0 -3000px 0 40px rgb(255,0,0)}",
         "", "<div id=s></div>"},
        {"an outline far out", "#s{height:10px;outline:30px solid rgb(0,255,0);outline-offset:2900px}",
         "<div id=s></div>", ""},
        {"an absolute box placed far away", "#c{position:relative;height:10px} #s{position:absolute;top:3000px;"
                                            "width:50px;height:50px;background:red}",
         "<div id=c><div id=s></div></div>", ""},
        {"a fixed header", "#s{position:fixed;top:0;left:0;width:100px;height:30px;background:red}",
         "<div id=s><div style='height:10px;background:blue'></div></div>", ""},
        {"a sticky header over its section", "#s{position:sticky;top:0;height:30px;background:red}",
         "<section><div id=s><div style='height:10px;background:blue'></div></div>", "</section>"},
        {"a transform moving a block far down", "#s{height:30px;background:red;transform:translateY(3000px)}",
         "<div id=s><div style='height:10px;background:blue'></div></div>", ""},
        {"a rotated block", "#s{height:30px;background:red;transform:rotate(90deg);transform-origin:0 0}",
         "<div style='height:10px'></div><div id=s style='width:3100px'></div>", ""},
        {"a drop shadow filter cast far down",
         "#s{position:relative;z-index:1;height:30px;background:red;filter:drop-shadow(0 3000px 0 blue)}",
         "<div id=s></div>", ""},
        {"a relatively positioned block moved far", "#s{position:relative;top:3000px;height:30px;background:red}",
         "<div id=s></div>", ""},
        {"a float", "#s{float:right;width:60px;height:3200px;background:red}", "<div id=s></div>", ""},
        {"rows in a clipping wrapper", ".w{overflow:hidden}", "<div class=w>", "</div>"},
        {"rows in a flex column", ".w{display:flex;flex-direction:column}", "<div class=w>", "</div>"},
        {"rows in a grid", ".w{display:grid}", "<div class=w>", "</div>"},
        {"rows in table cells", "td{padding:0} td div{width:100px}",
         "<table cellspacing=0><tr><td><div style='height:3000px;background:red'></div></td></tr><tr><td>",
         "</td></tr></table>"},
        {"a negative margin pulling a block up", "#s{height:30px;background:red;margin-top:-3000px}", "",
         "<div id=s></div>"},
        {"a translucent wrapper", ".w{opacity:0.5}", "<div class=w>", "</div>"},
        {"a block with many lines of text", "p{font:16px sans-serif;margin:0}",
         "<p>text text text text text text text text text text text text text text text text text text text text "
         "text text text text text text text text text text text text text text text text text text text text</p>",
         ""},
        // What an inline box paints beyond its line.
        {"an inline's background over a large bottom padding",
         "p{margin:0;font:16px sans-serif} #s{background:rgb(255,0,0);padding-bottom:3000px}",
         "<p>a <span id=s>padded</span> b</p>", ""},
        {"an inline's large bottom border", "p{margin:0;font:16px sans-serif} #s{border-bottom:3000px solid rgb(0,255,0)}",
         "<p>a <span id=s>bordered</span> b</p>", ""},
        {"an inline's large top border", "p{margin:0;font:16px sans-serif} #s{border-top:3000px solid rgb(0,255,0)}", "",
         "<p>a <span id=s>bordered</span> b</p>"},
        {"an underline far below its text",
         "p{margin:0;font:16px sans-serif} #s{text-decoration:underline 20px rgb(255,0,0);text-underline-offset:3000px}",
         "<p>a <span id=s>underlined</span> b</p>", ""},
        {"a block's underline far below its text",
         "p{margin:0;font:16px sans-serif;text-decoration:underline 20px rgb(255,0,0);text-underline-offset:3000px}",
         "<p>underlined</p>", ""},
        {"an ancestor's underline far below a block's text",
         "div.u{text-decoration:underline 20px rgb(255,0,0);text-underline-offset:3000px} "
         "p{margin:0;font:16px sans-serif;text-underline-offset:0}",
         "<div class=u><p>underlined</p>", "</div>"},
        {"a thick wavy underline", "p{margin:0;font:16px sans-serif} #s{text-decoration:underline wavy 1000px red}",
         "<p>a <span id=s>wavy</span> b</p>", ""},
        {"a thick overline reaching far up",
         "p{margin:0;font:16px sans-serif} #s{text-decoration:overline 3000px rgb(0,0,255)}", "",
         "<p>a <span id=s>overlined</span> b</p>"},
        {"a text shadow cast far down", "p{margin:0;font:16px sans-serif} #s{text-shadow:0 3000px rgb(255,0,0)}",
         "<p>a <span id=s>shadowed</span> b</p>", ""},
        {"a text shadow cast far up", "p{margin:0;font:16px sans-serif} #s{text-shadow:0 -3000px 2px rgb(255,0,0)}",
         "", "<p>a <span id=s>shadowed</span> b</p>"},
        {"large letter spacing", "p{margin:0;font:16px sans-serif} #s{letter-spacing:300px}",
         "<p>a <span id=s>spaced out</span> b</p>", ""},
        {"a raised span's background and its parent's",
         "p{margin:0;font:16px sans-serif} #o{background:rgb(0,0,255);padding-bottom:2000px} "
         "#s{vertical-align:1000px;background:rgb(255,0,0);padding-bottom:3000px}",
         "<p>a <span id=o>outer <span id=s>raised</span> outer</span> b</p>", ""},
        {"an inline's outline far out",
         "p{margin:0;font:16px sans-serif} #s{outline:30px solid rgb(0,255,0);outline-offset:2900px}",
         "<p>a <span id=s>outlined</span> b</p>", ""},
        {"an inline's shadow cast far down",
         "p{margin:0;font:16px sans-serif} #s{box-shadow:0 3000px 0 40px rgb(255,0,0)}",
         "<p>a <span id=s>shadowed</span> b</p>", ""},
        {"an inline's shadow cast far up", "p{margin:0;font:16px sans-serif} #s{box-shadow:0 -3000px 0 40px rgb(255,0,0)}",
         "", "<p>a <span id=s>shadowed</span> b</p>"},
        {"an inline's outline and shadow over a line break",
         "p{margin:0;font:16px sans-serif;width:60px} #s{outline:20px solid rgb(0,255,0);outline-offset:2900px;"
         "box-shadow:0 2950px 0 10px rgb(255,0,0)}",
         "<p>a <span id=s>one two three four</span> b</p>", ""},
    };

    // With no body margin and nothing before the rows, row i starts at 40 * i pixels, which lets
    // the tests work out where things are from the row count.
    std::string CasePage(const CullCase& c, int rows)
    {
        return std::string("<!DOCTYPE html><style>body{margin:0} .row{height:40px}") + c.css + "</style><body>" +
               c.before + Rows(rows) + c.after;
    }
}

TEST(PageCulling, ARecordingNearTheViewDrawsItAsTheWholeDocumentDoes)
{
    for (const CullCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // The page is laid out once per case and then scrolled from view to view, so the later
        // views also check painting on a page that has been painted before.
        core::Ptr<Page> page = LaidOutPage(CasePage(c, 200));
        // The top, inside, where the far drawing lands (about 3,000 pixels from its box) and the
        // end of the 8,000 pixels of rows.
        for (const float y : {0.0f, 1500.0f, 2800.0f, 2990.0f, 3100.0f, 5000.0f, 6000.0f, 100000.0f})
        {
            SCOPED_TRACE(y);
            // The last position lies far past the end of the rows. The drawing reads the scroll
            // position back from the page, so the comparison is made wherever the page really
            // stands.
            page->ScrollTo(core::Vector2<float>{0, y});
            page->Update();
            EXPECT_TRUE(DrawsAsTheWholeDocument(*page));
        }
    }
}

namespace
{
    // A random long page of blocks, each with a few of the features that paint away from a box
    // (positions and insets, transforms, shadows, outlines, filters, floats, clips and scrolls,
    // negative margins, opacity, z-index), nested a few deep.
    struct RandomPage
    {
        // The whole state of the generator. A page depends on its starting value and on the
        // sequence of draws, so adding or moving a draw changes the rest of that page.
        uint64_t state;

        // Returns a number from 0 to bound - 1; the bound must not be zero.
        uint32_t Next(uint32_t bound)
        {
            // A linear congruential step. The unsigned arithmetic wraps at 64 bits, which serves
            // as the modulus.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // Takes the upper 31 bits, because the low bits of such a generator repeat after short
            // periods and a small bound would expose that.
            return uint32_t(state >> 33) % bound;
        }
        // Returns a number from -magnitude to magnitude, both included. Signed(2) draws 0 to 4 and
        // takes away 2, giving -2 to 2.
        int Signed(int magnitude) { return int(Next(uint32_t(2 * magnitude + 1))) - magnitude; }

        // A paragraph with a span that paints far beyond its line.
        template <typename Far>
        std::string Line(const Far& far)
        {
            std::string span = "background:rgb(" + std::to_string(Next(256)) + ",0,0)";
            // Starts with a space so that it can follow a length directly, as in "9px
            // rgb(0,12,255)".
            const std::string colour = " rgb(0," + std::to_string(Next(256)) + ",255)";
            // Ten equally likely features, the default being the tenth. Padding, border widths and
            // line thicknesses are drawn unsigned, since CSS rejects negative ones and the
            // declaration would be dropped; offsets that may point either way come from far.
            switch (Next(10))
            {
            case 0: span += ";padding-bottom:" + std::to_string(Next(3500)) + "px"; break;
            case 1: span += ";border-top:" + std::to_string(Next(3500)) + "px solid" + colour; break;
            case 2: span += ";text-decoration:underline 9px" + colour + ";text-underline-offset:" + far(); break;
            case 3: span += ";text-decoration:overline " + std::to_string(Next(3000)) + "px" + colour; break;
            case 4: span += ";text-shadow:0 " + far() + colour; break;
            case 5: span += ";box-shadow:0 " + far() + " 0 " + std::to_string(Next(40)) + "px" + colour; break;
            case 6: span += ";outline:9px solid" + colour + ";outline-offset:" + std::to_string(Next(3000)) + "px"; break;
            // Moves the span off its baseline and also extends its background downwards, so the
            // painted area depends on both the shift and the padding.
            case 7: span += ";vertical-align:" + far() + ";padding-bottom:" + std::to_string(Next(3000)) + "px"; break;
            case 8: span += ";filter:drop-shadow(0 " + far() + " 0" + colour + ")"; break;
            // With clone, the span's fragment on one line gets its own complete shadow instead of
            // a slice of a shared one.
            default: span += ";box-decoration-break:clone;box-shadow:0 " + far() + colour; break;
            }
            // The paragraph is 40 to 339 pixels wide. Narrow ones break the span over several
            // lines, so that it paints as several fragments.
            return "<p style='margin:0;font:16px sans-serif;width:" + std::to_string(40 + Next(300)) +
                   "px'>text <span style='" + span + "'>some words over lines</span> text</p>";
        }

        // Builds a block and, by recursion, its descendants. The counter is shared by the whole
        // page, so ids run b0, b1, b2 and so on without gaps, a parent before its children.
        std::string Block(int depth, int& ids)
        {
            std::string style = "height:" + std::to_string(10 + Next(400)) + "px;background:rgb(" +
                                std::to_string(Next(256)) + "," + std::to_string(Next(256)) + "," +
                                std::to_string(Next(256)) + ")";
            // Draws a new distance from -3500 to 3500 pixels at each call, so two uses within one
            // block differ.
            const auto far = [&]() { return std::to_string(Signed(3500)) + "px"; };
            // Fourteen of the sixteen values add a feature; the other two leave a plain block in
            // normal flow.
            switch (Next(16))
            {
            case 0: style += ";position:relative;top:" + far() + ";z-index:" + std::to_string(Signed(2)); break;
            case 1: style += ";position:absolute;width:80px;top:" + far(); break;
            case 2: style += ";position:fixed;width:60px;top:" + std::to_string(Next(300)) + "px"; break;
            case 3: style += ";position:sticky;top:" + std::to_string(Next(100)) + "px"; break;
            case 4: style += ";transform:translateY(" + far() + ")"; break;
            case 5: style += ";transform:rotate(" + std::to_string(Next(360)) + "deg)"; break;
            case 6: style += ";position:relative;box-shadow:0 " + far() + " 0 " + std::to_string(Next(60)) + "px red"; break;
            case 7: style += ";outline:" + std::to_string(1 + Next(20)) + "px solid blue;outline-offset:" +
                             std::to_string(Next(3000)) + "px"; break;
            case 8: style += ";float:left;width:" + std::to_string(20 + Next(200)) + "px"; break;
            case 9: style += ";overflow:hidden"; break;
            // This second height overrides the one set above, because the later declaration wins.
            // It keeps the scroll container between 50 and 249 pixels tall, so that its content is
            // more likely to overflow.
            case 10: style += ";overflow:auto;height:" + std::to_string(50 + Next(200)) + "px"; break;
            case 11: style += ";margin-top:" + far(); break;
            case 12: style += ";opacity:0.5"; break;
            case 13: style += ";filter:drop-shadow(0 " + std::to_string(Signed(300)) + "px 0 green)"; break;
            default: break;
            }
            std::string html = "<div id=b" + std::to_string(ids++) + " style='" + style + "'>";
            if (Next(3) == 0)
                html += Line(far);
            // Depths run from 0 to 3 and a block has at most three children, so the recursion ends
            // and one top-level block yields no more than 1 + 3 + 9 + 27 = 40 blocks. The child
            // count is drawn once, when the loop starts.
            if (depth < 3)
                for (uint32_t children = Next(4); children > 0; --children)
                    html += Block(depth + 1, ids);
            return html + "</div>";
        }
    };
}

TEST(PageCulling, RandomPagesDrawTheirViewAsTheWholeDocumentDoes)
{
    // 3,000 rounds of blocks alone, and 340 with the paragraphs, were run once with no difference;
    // the suite runs 100.
    for (uint64_t round = 0; round < 100; ++round)
    {
        SCOPED_TRACE(round);
        // The seed follows from the round number alone, so a failing round can be run again by its
        // number. The multiplier is odd, so different rounds start from different states even
        // though the product wraps.
        RandomPage random{round * 0x9E3779B97F4A7C15ull + 1};
        // Ends up as the number of blocks on the page, which lets the loop below reach b0, b7, b14
        // and so on by name without asking for an id that was not generated.
        int ids = 0;
        std::string html = "<!DOCTYPE html><body style='margin:0'>";
        for (uint32_t blocks = 20 + random.Next(60); blocks > 0; --blocks)
            html += random.Block(0, ids);
        core::Ptr<Page> page = LaidOutPage(html);
        // Some scroll containers scrolled too.
        for (int i = 0; i < ids; i += 7)
            page->SetBoxScrollOffset(page->document->GetElementById(("b" + std::to_string(i)).c_str()),
                                     core::Vector2<float>{0, float(random.Next(500))});
        for (int view = 0; view < 4; ++view)
        {
            page->ScrollTo(core::Vector2<float>{0, float(random.Next(40000))});
            page->Update();
            // Traces the position the page really took, which need not be the random one asked for
            // when the page is shorter than that.
            SCOPED_TRACE(page->scrollY);
            // Stops at the first difference and prints the page's markup. The offsets of the
            // scrolled boxes are not part of that markup; running the same round again reproduces
            // them.
            ASSERT_TRUE(DrawsAsTheWholeDocument(*page)) << html;
        }
    }
}

TEST(PageCulling, ALineMovedPastAFloatFarBelowItsBlocksTopIsLaidOutAndDrawn)
{
    // A page of the random generator that never finished its layout: the narrow paragraph's
    // lines, moved down past the float, came to just above its bottom by rounding and moved again.
    core::Ptr<Page> page = LaidOutPage(
        "<!DOCTYPE html><body><div><p>text <span>some words over lines</span> text</p></div>"
        "<div style='height:190px;float:left;width:52px'></div><div style='height:266px;margin-top:-3070px'></div>"
        "<div style='height:670px'></div><p style='margin:0;width:63px'>text <span style='vertical-align:1036px'>"
        "some words over lines</span> text</p>");
    // Getting this far already shows that the layout ended. The paragraph is 63 pixels wide and
    // the float 52, which leaves 11 beside it, too little for a word, so lines that meet the float
    // have to move down. The three views then check how the result is drawn.
    for (const float y : {0.0f, 200.0f, 1200.0f})
    {
        page->ScrollTo(core::Vector2<float>{0, y});
        page->Update();
        EXPECT_TRUE(DrawsAsTheWholeDocument(*page)) << y;
    }
}

TEST(PageCulling, ADropShadowCastFarFromItsBoxIsDrawnWhereItFalls)
{
    // The box sits at the top; its shadow falls the offset further down (and up, from the end),
    // into a view that the box itself has left.
    for (const float offset : {600.0f, 900.0f, 3000.0f, -900.0f, -3000.0f})
    {
        SCOPED_TRACE(offset);
        const std::string box = "<div style='position:relative;z-index:1;height:30px;background:rgb(255,0,0);"
                                "filter:drop-shadow(0 " + std::to_string(int(offset)) + "px 0 rgb(0,0,255))'></div>";
        // The 8,000 pixel spacer goes below the box when the shadow falls down and above it when
        // the shadow falls up, so there is room on the page for the shadow either way.
        core::Ptr<Page> page = LaidOutPage(std::string("<!DOCTYPE html><style>body{margin:0} .row{height:40px}</style>"
                                                       "<body>") +
                                           (offset > 0 ? box : "") + "<div style='height:8000px'></div>" +
                                           (offset < 0 ? box : ""));
        const float boxTop = offset > 0 ? 0 : 8000;
        // Puts the shadow's top 100 pixels below the top of the view. For an offset of 900 the
        // view starts at 800 and the shadow covers its rows 100 to 129, while the box at 0 to 30
        // is well outside the view and its margin. For -900 the view starts at 7,000 and the
        // shadow at 7,100.
        page->ScrollTo(core::Vector2<float>{0, boxTop + offset - 100});
        page->Update();
        ASSERT_TRUE(DrawsAsTheWholeDocument(*page));
        // Two recordings that both lacked the shadow would still match, so the shadow itself is
        // looked for as well. The margin is set again because the comparison above put the small
        // one back.
        page->paintCullMargin = 0;
        const std::string pixels = ViewPixels(*page, page->Paint());
        uint64_t blue = 0;
        // Counts pure blue pixels; neither the white background nor the red box qualifies. The
        // cast is needed because a plain char may be signed and would then hold 255 as -1. The
        // shadow has no blur, so its full 30 by 400 pixels, 12,000 in number, have exactly this
        // colour.
        for (uint64_t i = 0; i + 3 < pixels.size(); i += 4)
            blue += pixels[i] == 0 && pixels[i + 1] == 0 && uint8_t(pixels[i + 2]) == 255 ? 1 : 0;
        // The shadow's 30 rows across the view.
        EXPECT_EQ(blue, uint64_t(30 * kViewWidth));
    }
}

TEST(PageCulling, ALongPageRecordsOnlyWhatIsNearTheView)
{
    core::Ptr<Page> page = LaidOutPage(CasePage(kCases[0], 2000));
    uint64_t near = 0;
    uint64_t whole = 0;
    // Row 1,000 of 2,000, so rows are left out both above and below the view. With 100 pixels of
    // margin on either side the recording spans 39,900 to 40,400, which touches 13 rows; the limit
    // of 40 items below leaves room for others.
    page->ScrollTo(core::Vector2<float>{0, 40000});
    page->Update();
    ASSERT_TRUE(DrawsAsTheWholeDocument(*page, &near, &whole));
    // 2,000 rows against the view's 8 and the margins' 5.
    EXPECT_GE(whole, 2000u);
    EXPECT_LT(near, 40u);
}

TEST(PageCulling, AScrolledContainerIsCulledWhereItsContentIsPainted)
{
    // The box fills the view, and its content is 200 * 40 + 40 = 8,040 pixels tall. The last block
    // is positioned, so it is painted in a later step than the plain rows and has to be culled
    // correctly there too.
    core::Ptr<Page> page = LaidOutPage(std::string("<!DOCTYPE html><style>body{margin:0} .row{height:40px} "
                                                   "#box{height:300px;overflow:auto}</style><body><div id=box>") +
                                       Rows(200) +
                                       "<div style='position:relative;height:40px;background:red'></div></div>" +
                                       Rows(200));
    browser::dom::Element* box = page->document->GetElementById("box");
    // The last offset is the end of the scroll range, 8,040 - 300 = 7,740, where the red block
    // takes up the bottom 40 pixels of the view.
    for (const float offset : {0.0f, 3000.0f, 7740.0f})
    {
        SCOPED_TRACE(offset);
        page->SetBoxScrollOffset(box, core::Vector2<float>{0, offset});
        page->Update();
        EXPECT_TRUE(DrawsAsTheWholeDocument(*page));
    }
}

TEST(PageCulling, AFarBoxWhoseHoverReachesTheViewIsPaintedWithoutALayout)
{
    // The box sits 4,000 pixels down; hovered, its outline or shadow (a paint-only change)
    // reaches the top of the view: a block's, and a link's in a line of text.
    const struct
    {
        const char* what;
        const char* css;
        // Goes between two runs of 100 rows, so it starts 4,000 pixels down. The 3,990 pixel
        // outline then reaches up to 10, inside the view, while the box stays far outside the 400
        // pixels that the view and its margin cover.
        const char* box;
    } cases[] = {
        {"a block's outline", "#t{height:20px} #t:hover{outline:3990px solid rgb(255,0,0)}", "<div id=t></div>"},
        {"a link's outline", "p{margin:0;font:16px sans-serif} #t:hover{outline:20px solid rgb(255,0,0);"
                             "outline-offset:3970px}",
         "<p>a <a id=t href=#>link</a> b</p>"},
        {"a link's shadow", "p{margin:0;font:16px sans-serif} #t:hover{box-shadow:0 -3980px 0 30px rgb(255,0,0)}",
         "<p>a <a id=t href=#>link</a> b</p>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        core::Ptr<Page> page = LaidOutPage(std::string("<!DOCTYPE html><style>body{margin:0} .row{height:40px}") +
                                           c.css + "</style><body>" + Rows(100) + c.box + Rows(100));
        // Makes recordings before the hover, so that what follows tests a change to a page already
        // painted.
        ASSERT_TRUE(DrawsAsTheWholeDocument(*page));
        const uint64_t kept = page->paintOnlyRestyles;
        browser::SetHoverOrActive(page.Get(), page->document->GetElementById("t"), 0);
        page->Update();
        // Exactly one more paint-only restyle must have been counted. Had the hover led to a
        // layout, the comparison below would pass or fail for another reason than the one tested
        // here, so the test stops.
        ASSERT_EQ(page->paintOnlyRestyles, kept + 1) << "the hover took the full path";
        EXPECT_TRUE(DrawsAsTheWholeDocument(*page));
        // Takes the hover away again. The last comparison would show an outline or shadow that
        // stayed in one recording but not in the other.
        browser::SetHoverOrActive(page.Get(), nullptr, 0);
        page->Update();
        EXPECT_TRUE(DrawsAsTheWholeDocument(*page));
    }
}

TEST(PageCulling, ContentMovedIntoTheViewByALayoutIsPainted)
{
    core::Ptr<Page> page = LaidOutPage(std::string("<!DOCTYPE html><style>body{margin:0} .row{height:40px}</style>"
                                                   "<body><div id=tall style='height:5000px'></div>") +
                                       Rows(100));
    // At this point the rows start at 5,000, far outside the near recording. Setting the height to
    // 0 then brings them up to the top of the page, so painting has to use their new positions.
    ASSERT_TRUE(DrawsAsTheWholeDocument(*page));
    page->document->GetElementById("tall")->SetAttribute("style", "height:0");
    page->Update();
    EXPECT_TRUE(DrawsAsTheWholeDocument(*page));
}

TEST(PageCulling, HitTestingAfterAScrollPastTheRecordingFindsWhatIsThere)
{
    core::Ptr<Page> page = LaidOutPage(std::string("<!DOCTYPE html><style>body{margin:0} .row{height:40px}</style>"
                                                   "<body>") +
                                       Rows(500) + "<div id=far style='height:40px'></div>" + Rows(10));
    // Set by hand because this test does not go through the comparison helper. The recording made
    // at the top reaches down to 400 pixels, while the target sits at 500 * 40 = 20,000.
    page->paintCullMargin = kTestMargin;
    page->Paint();
    // No Update or Paint follows, so the page still holds the recording from the top, as the next
    // check confirms. The ten rows after the target make the page long enough to scroll this far.
    page->ScrollTo(core::Vector2<float>{0, 20000});
    EXPECT_FALSE(page->PaintCoversView());
    // The point is given relative to the view, so (10, 10) is 20,010 pixels down the page, inside
    // the target's 40 pixels.
    EXPECT_EQ(page->ElementAtPoint(core::Vector2<float>{10, 10}, core::Vector2<float>{page->scrollX, page->scrollY}),
              page->document->GetElementById("far"));
    // The test has not called Paint since the scroll, so the recording that now covers the view
    // was made during the hit test.
    EXPECT_TRUE(page->PaintCoversView());
}
}
