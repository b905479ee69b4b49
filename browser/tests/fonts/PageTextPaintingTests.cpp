// Page text as a page lays it out and the view painter draws it, over Debian's fonts: Open Sans
// (fonts-open-sans) as the default face, Liberation Sans and Serif (fonts-liberation) as
// "sans-serif" and "serif", DejaVu Sans (fonts-dejavu-core) as the web face "DV" (loaded upright and
// at 400 only) and as the system family "upright" (no italic or bold face), Fira Code
// (fonts-firacode) as "mono" and Cardo (fonts-cardo) as "cardo"; Liberation Sans is also the web
// face "LS". The expected figures are headless Chromium's for the same files loaded as web fonts,
// at the same sizes.

#include "FontTestSupport.h"

#include "browser/graphics/FontCache.h"
#include "browser/tests/paint/FontPagePainting.h"

#include "vyr/graphics/Image.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace browser::graphics
{
    namespace page_text_painting_tests
    {
    namespace
    {
        using fonts::test::DejaVuSansPath;

        vyr::graphics::Typeface* Register(const char* path) { return fonts::test::RegisterSystemFont(path); }

        vyr::graphics::Typeface* OpenSans()
        {
            static vyr::graphics::Typeface* face = Register("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf");
            return face;
        }
        constexpr const char* LiberationSansPath = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

        vyr::graphics::Typeface* LiberationSans()
        {
            static vyr::graphics::Typeface* face = Register(LiberationSansPath);
            return face;
        }
        vyr::graphics::Typeface* LiberationSerif()
        {
            static vyr::graphics::Typeface* face =
                Register("/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf");
            return face;
        }
        vyr::graphics::Typeface* FiraCode()
        {
            static vyr::graphics::Typeface* face = Register("/usr/share/fonts/truetype/firacode/FiraCode-Regular.ttf");
            return face;
        }
        vyr::graphics::Typeface* Cardo()
        {
            static vyr::graphics::Typeface* face = Register("/usr/share/fonts/truetype/cardo/Cardo104s.ttf");
            return face;
        }
        vyr::graphics::Typeface* DejaVuSans()
        {
            static vyr::graphics::Typeface* face = Register(DejaVuSansPath);
            return face;
        }
        vyr::graphics::Typeface* DejaVuSansOblique()
        {
            static vyr::graphics::Typeface* face = Register("/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf");
            return face;
        }

        // How dark each pixel of the painted page is (0 white, 255 black).
        struct Picture
        {
            int width = 0, height = 0;
            std::vector<uint8_t> ink;

            int At(int x, int y) const
            {
                return x < 0 || y < 0 || x >= width || y >= height ? 0 : ink[size_t(y) * size_t(width) + size_t(x)];
            }

            // The box of the pixels darker than half in [x0, x1) x [y0, y1); false when there are none.
            bool Box(int x0, int y0, int x1, int y1, int& left, int& top, int& right, int& bottom) const
            {
                left = top = 1 << 20;
                right = bottom = -1;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        if (At(x, y) >= 128)
                        {
                            left = std::min(left, x);
                            right = std::max(right, x + 1);
                            top = std::min(top, y);
                            bottom = std::max(bottom, y + 1);
                        }
                return right > left;
            }

            // The runs of ink of a row in [x0, x1): each one's left edge, to a fraction of a pixel
            // (its first pixel's column plus what that lacks of full coverage), and its ink summed,
            // about its width.
            struct Run
            {
                double left = 0, ink = 0;
            };
            std::vector<Run> Runs(int y, int x0, int x1) const
            {
                std::vector<Run> runs;
                bool inRun = false;
                for (int x = x0; x < x1; ++x)
                {
                    const int c = At(x, y);
                    if (c == 0)
                    {
                        inRun = false;
                        continue;
                    }
                    if (!inRun)
                        runs.push_back(Run{x + 1 - c / 255.0, 0});
                    inRun = true;
                    runs.back().ink += c / 255.0;
                }
                return runs;
            }
        };

        struct BaseFonts
        {
            FontCache cache{OpenSans(), nullptr, nullptr, nullptr};

            BaseFonts()
            {
                cache.AddFamily("sans-serif", LiberationSans(), nullptr, nullptr, nullptr);
                cache.AddFamily("serif", LiberationSerif(), nullptr, nullptr, nullptr);
                cache.AddFamily("upright", DejaVuSans(), nullptr, nullptr, nullptr);
                // DejaVu Sans with its own oblique face, and that face alone as a family's regular.
                cache.AddFamily("sloped", DejaVuSans(), nullptr, DejaVuSansOblique(), nullptr);
                cache.AddFamily("oblique", DejaVuSansOblique(), nullptr, nullptr, nullptr);
                // Last, so that they draw only what a list names them for.
                cache.AddFamily("mono", FiraCode(), nullptr, nullptr, nullptr);
                cache.AddFamily("cardo", Cardo(), nullptr, nullptr, nullptr);
            }
        };

        // Whether a canvas mask is more than half covered at a row (from the baseline) and column.
        bool MaskInked(const layout::TextMask& mask, int32_t y, uint32_t x)
        {
            return mask.coverage[uint64_t(y - mask.top) * mask.width + x] >= 128;
        }

        bool MaskRowInked(const layout::TextMask& mask, int32_t y)
        {
            for (uint32_t x = 0; x < mask.width; ++x)
                if (MaskInked(mask, y, x))
                    return true;
            return false;
        }

        // The page's body drawn by a view painter whose measurer is the page's.
        Picture PaintBody(const std::string& style, const std::string& body, int width, int height)
        {
            BaseFonts families;
            FontCache& base = families.cache;
            core::Ptr<FontCache> copy = base.Clone();
            tests::SheetServer server;
            server.ServeBytes("http://site.test/dv.ttf", fonts::test::ReadSystemFont(DejaVuSansPath), "font/ttf");
            server.ServeBytes("http://site.test/ls.ttf", fonts::test::ReadSystemFont(LiberationSansPath), "font/ttf");
            Picture picture;
            tests::PaintFontPage(
                base, *copy, true, server, uint32_t(width), uint32_t(height),
                "<style>@font-face { font-family: DV; src: url(dv.ttf); font-style: normal; font-weight: 400 }"
                " @font-face { font-family: LS; src: url(ls.ttf) }"
                // The upright file declared italic as well, and declared for a range of weights.
                " @font-face { font-family: Kept; src: url(dv.ttf) }"
                " @font-face { font-family: Kept; src: url(dv.ttf); font-style: italic }"
                " @font-face { font-family: Range; src: url(dv.ttf); font-weight: 100 900 }"
                " body { margin: 0 } div { position: absolute; left: 10px; white-space: pre } " +
                    style + "</style>" + body,
                [&](const vyr::graphics::Image& image) {
                    picture.width = int(image.Width());
                    picture.height = int(image.Height());
                    picture.ink.resize(size_t(picture.width) * size_t(picture.height));
                    for (int y = 0; y < picture.height; ++y)
                        for (int x = 0; x < picture.width; ++x)
                            picture.ink[size_t(y) * size_t(picture.width) + size_t(x)] =
                                uint8_t(255 - image.Row(uint32_t(y))[x * 4 + 1]);
                });
            return picture;
        }
    }

    // A mark after a space, a no-break space or two spaces (which collapse to one) is drawn over
    // that space, not on the letter before the space: where the face puts it after the space's
    // advance when that is over the space (DejaVu's acute, as Chromium draws it), else centred on
    // the space. The default face's acute lies 0.18 to 0.37 em left of its pen, on the a's end after
    // its 0.26 em space (18-25 px, where Chromium leaves it with that face). Liberation has no
    // U+0301: its space stays Liberation's and the mark is the default face's, centred on it
    // (Chromium takes DejaVu Sans for both there: 22-31 and 18-27 px); the serif row's "a" is
    // 4.48 px narrower than the default face's.
    TEST(PageTextPainting, AMarkAfterASpaceIsDrawnOverTheSpace)
    {
        struct Row
        {
            const char* family; // "" for the default face
            double left, right; // the mark's ink, in pixels from the text's start
        };
        const Row rows[] = {{"", 24, 31}, {"sans-serif", 24, 31}, {"serif", 20, 27}, {"DV", 25, 33}};
        const char* const spaces[] = {" ", "&nbsp;", "  "};
        constexpr int RowHeight = 60;
        std::string body;
        int top = 0;
        for (const Row& row : rows)
        {
            const std::string family = *row.family ? std::string("; font-family: ") + row.family : "";
            // The row without a mark first: its top is the x-height the mark lies above.
            body += "<div style='top: " + std::to_string(top) + "px" + family + "'>a x</div>";
            top += RowHeight;
            for (const char* space : spaces)
            {
                body += "<div style='top: " + std::to_string(top) + "px" + family + "'>a" + space + "&#x301;x</div>";
                top += RowHeight;
            }
        }
        const Picture page = PaintBody("div { font-size: 40px; line-height: 60px; white-space: normal }", body, 200, top);
        top = 0;
        for (const Row& row : rows)
        {
            int l, t, r, b;
            ASSERT_TRUE(page.Box(0, top, 200, top + RowHeight, l, t, r, b)) << row.family;
            // The rows above the letters' x-height hold the mark alone.
            const int markRows = t - top - 1;
            top += RowHeight;
            for (const char* space : spaces)
            {
                SCOPED_TRACE(std::string(row.family) + " after '" + space + "'");
                ASSERT_TRUE(page.Box(0, top, 200, top + markRows, l, t, r, b));
                EXPECT_NEAR(l - 10, row.left, 1.5);
                EXPECT_NEAR(r - 10, row.right, 1.5);
                top += RowHeight;
            }
        }
    }

    // The masks canvas text is drawn from put the mark where the page does: over the space.
    TEST(PageTextPainting, ACanvasMaskPutsAMarkAfterASpaceOverTheSpace)
    {
        struct Row
        {
            const char* family;
            double left, right; // the mark's ink, in pixels from the pen
        };
        const Row rows[] = {{"", 24, 31}, {"sans-serif", 24, 31}, {"serif", 20, 27}, {"upright", 25, 33}};
        BaseFonts fonts;
        for (const Row& row : rows)
            for (const char* space : {" ", "\xC2\xA0"})
            {
                SCOPED_TRACE(std::string(row.family) + (space[0] == ' ' ? " after a space" : " after a no-break space"));
                style::ComputedStyle style;
                style.fontFamily = core::String(row.family);
                style.fontSize = 40;
                style.fontWeight = 400;
                layout::TextMask plain, marked;
                ASSERT_TRUE(fonts.cache.RasteriseText((std::string("a") + space + "x").c_str(), style, 1, plain));
                ASSERT_TRUE(fonts.cache.RasteriseText((std::string("a") + space + "\xCC\x81x").c_str(), style, 1, marked));
                // The rows above the letters hold the mark alone.
                int32_t letters = plain.top;
                while (letters < plain.top + int32_t(plain.height) && !MaskRowInked(plain, letters))
                    ++letters;
                int left = 1 << 20, right = -1;
                for (int32_t y = marked.top; y < letters - 1; ++y)
                    for (uint32_t x = 0; x < marked.width; ++x)
                        if (MaskInked(marked, y, x))
                        {
                            left = std::min(left, marked.left + int(x));
                            right = std::max(right, marked.left + int(x) + 1);
                        }
                EXPECT_NEAR(left, row.left, 1.5);
                EXPECT_NEAR(right, row.right, 1.5);
            }
        // A second mark after the space stacks above the first, over the same place.
        style::ComputedStyle style;
        style.fontFamily = core::String("upright");
        style.fontSize = 40;
        style.fontWeight = 400;
        layout::TextMask one, two;
        ASSERT_TRUE(fonts.cache.RasteriseText("a \xCC\x82x", style, 1, one));
        ASSERT_TRUE(fonts.cache.RasteriseText("a \xCC\x82\xCC\x81x", style, 1, two));
        int32_t oneTop = one.top, twoTop = two.top;
        while (oneTop < one.top + int32_t(one.height) && !MaskRowInked(one, oneTop))
            ++oneTop;
        while (twoTop < two.top + int32_t(two.height) && !MaskRowInked(two, twoTop))
            ++twoTop;
        EXPECT_LE(twoTop, oneTop - 5) << "the acute rises above the circumflex";
    }

    // The faces of the text tests and the marks a space may carry: Open Sans has U+0300, U+0301
    // and U+0303 only, drawn 0.18 to 0.49 em left of its pen (for a base about a letter wide, not a
    // 0.26 em space); the Liberation faces have none, and DejaVu Sans has all six, the cedilla and
    // the grave drawn reaching before the space. Fira Code (the program's monospace face, and the
    // first face it falls back to) has all six, drawn 0.15 to 0.47 em right of its pen, and a space
    // of 0.62 em; Cardo (its serif face) has all six, its grave and diaeresis reaching onto the a.
    constexpr const char* MarkFamilies[] = {"",     "sans-serif", "serif", "upright", "sans-serif, mono",
                                            "mono", "cardo"};
    constexpr uint32_t SpaceMarks[] = {0x300, 0x301, 0x302, 0x303, 0x308, 0x327};

    std::string Hex(uint32_t codePoint)
    {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04X", unsigned(codePoint));
        return digits;
    }

    std::string Utf8(uint32_t codePoint)
    {
        char bytes[4];
        const uint32_t length = core::Utf8::Encode(codePoint, bytes);
        return std::string(bytes, bytes + length);
    }

    // Whether a mark's ink [left, right) lies over a space's advance [from, to): within it, give or
    // take the pixel its edge is smoothed over, or centred on it when the mark is the wider.
    ::testing::AssertionResult OverTheSpace(double left, double right, double from, double to)
    {
        // The pens stand at whole pixels.
        from = std::floor(from + 0.5);
        to = std::floor(to + 0.5);
        const bool fits = right - left <= to - from + 1;
        const bool over = fits ? left >= from - 1 && right <= to + 1
                               : std::abs((left + right) / 2 - (from + to) / 2) <= 1;
        if (over)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the mark's ink " << left << " to " << right << " is not over the space "
                                             << from << " to " << to;
    }

    // A mark after a space lies over the space whatever face draws it, and takes no room: the text
    // is as wide as without it, the space drawn by the face the text draws its spaces with. A face
    // without the mark draws the space all the same and leaves the mark to the next face that has
    // it, which a face's own offset would lay on the letter before the space or after it; a face's
    // own mark stays where the face puts it when that is over the space (DejaVu's acute), else is
    // centred on the space. Measured as canvas text is laid out and drawn into its masks.
    TEST(PageTextPainting, AMarkAfterASpaceLiesOverTheSpaceInEveryFace)
    {
        BaseFonts fonts;
        for (const char* family : MarkFamilies)
            for (const uint32_t mark : SpaceMarks)
            {
                SCOPED_TRACE(std::string("'") + family + "' with U+" + Hex(mark));
                style::ComputedStyle style;
                style.fontFamily = core::String(family);
                style.fontSize = 40;
                style.fontWeight = 400;
                const std::string marked = "a " + Utf8(mark) + "b";
                const float from = fonts.cache.TextWidth("a", style);
                const float to = fonts.cache.TextWidth("a ", style);
                EXPECT_FLOAT_EQ(fonts.cache.TextWidth("a b", style), fonts.cache.TextWidth(marked.c_str(), style));
                layout::TextMask plain, drawn;
                ASSERT_TRUE(fonts.cache.RasteriseText("a b", style, 1, plain));
                ASSERT_TRUE(fonts.cache.RasteriseText(marked.c_str(), style, 1, drawn));
                // The mark's ink is what the plain text does not ink.
                int left = 1 << 20, right = -1;
                bool lettersKept = true;
                for (int32_t y = std::min(plain.top, drawn.top); y < std::max(plain.top + int32_t(plain.height),
                                                                             drawn.top + int32_t(drawn.height));
                     ++y)
                    for (int32_t x = std::min(plain.left, drawn.left);
                         x < std::max(plain.left + int32_t(plain.width), drawn.left + int32_t(drawn.width)); ++x)
                    {
                        const auto inked = [&](const layout::TextMask& mask) {
                            return y >= mask.top && y < mask.top + int32_t(mask.height) && x >= mask.left &&
                                   x < mask.left + int32_t(mask.width) &&
                                   MaskInked(mask, y, uint32_t(x - mask.left));
                        };
                        const bool before = inked(plain), after = inked(drawn);
                        lettersKept = lettersKept && (!before || after);
                        if (after && !before)
                        {
                            left = std::min(left, x);
                            right = std::max(right, x + 1);
                        }
                    }
                EXPECT_TRUE(lettersKept) << "the letters stand where they stand without the mark";
                ASSERT_GT(right, left) << "the mark is drawn";
                EXPECT_TRUE(OverTheSpace(left, right, from, to));
            }
    }

    // The page draws a mark after a space over the space in every face, as its masks do, and the
    // letters where they stand without it. The space's advance is where a background behind it is
    // painted (its letters white). Liberation Sans also comes as a web face, which lacks every mark.
    TEST(PageTextPainting, APageDrawsAMarkAfterASpaceOverTheSpaceInEveryFace)
    {
        std::vector<std::string> families(std::begin(MarkFamilies), std::end(MarkFamilies));
        families.push_back("LS");
        families.push_back("DV");
        families.push_back("LS, mono");
        constexpr int RowHeight = 60;
        std::string body;
        int top = 0;
        const auto row = [&](const std::string& family, const std::string& text, const char* colour = "#000") {
            const std::string font = family.empty() ? "" : "; font-family: " + family;
            body += "<div style='top: " + std::to_string(top) + "px; color: " + colour + font + "'>" + text + "</div>";
            top += RowHeight;
        };
        for (const std::string& family : families)
            for (const uint32_t mark : SpaceMarks)
            {
                row(family, "a b");
                row(family, "a &#x" + Hex(mark) + ";b");
                row(family, "a<span style='background: #000'> </span>b", "#fff");
            }
        const Picture page = PaintBody("div { font-size: 40px; line-height: 60px }", body, 200, top);
        top = 0;
        for (const std::string& family : families)
            for (const uint32_t mark : SpaceMarks)
            {
                SCOPED_TRACE("'" + family + "' with U+" + Hex(mark));
                const int plainTop = top, markedTop = top + RowHeight, spaceTop = top + 2 * RowHeight;
                top += 3 * RowHeight;
                // The background is all that is dark in that row: its letters are white.
                int from = -1, to = -1;
                for (int x = 0; x < page.width; ++x)
                    if (page.At(x, spaceTop + RowHeight / 2) >= 128)
                    {
                        from = from < 0 ? x : from;
                        to = x + 1;
                    }
                ASSERT_GE(from, 0) << "the space's background is painted";
                int left = 1 << 20, right = -1;
                bool lettersKept = true;
                for (int y = 0; y < RowHeight; ++y)
                    for (int x = 0; x < page.width; ++x)
                    {
                        const bool before = page.At(x, plainTop + y) >= 128, after = page.At(x, markedTop + y) >= 128;
                        lettersKept = lettersKept && (!before || after);
                        if (after && !before)
                        {
                            left = std::min(left, x);
                            right = std::max(right, x + 1);
                        }
                    }
                EXPECT_TRUE(lettersKept) << "the letters stand where they stand without the mark";
                ASSERT_GT(right, left) << "the mark is drawn";
                EXPECT_TRUE(OverTheSpace(left, right, from, to));
            }
    }

    // Where a line breaks at the space, the mark after it begins the next line, as in Chromium (a
    // mark after a space counts as a letter for line breaking); after a no-break space it stays.
    TEST(PageTextPainting, AMarkAfterABreakingSpaceBeginsTheNextLine)
    {
        struct Case
        {
            const char* space;
            int lines;
        };
        for (const Case c : {Case{" ", 2}, Case{"  ", 2}, Case{"&nbsp;", 1}})
        {
            SCOPED_TRACE(std::string("after '") + c.space + "'");
            const Picture page = PaintBody("div { font: 40px DV; line-height: 60px; white-space: normal; width: 1px }",
                                           std::string("<div>a") + c.space + "&#x301;x</div>", 200, 180);
            int l, t, r, b;
            ASSERT_TRUE(page.Box(0, 0, 200, 60, l, t, r, b));
            EXPECT_EQ(page.Box(0, 60, 200, 120, l, t, r, b), c.lines == 2);
            if (c.lines == 2)
            {
                // The first line holds the a alone (DejaVu's advances 24.5 px); the second starts with
                // the mark, whose ink lies left of the line's start as it lies left of its pen.
                int l0, t0, r0, b0;
                ASSERT_TRUE(page.Box(0, 0, 200, 60, l0, t0, r0, b0));
                EXPECT_LE(r0 - 10, 25);
                EXPECT_LT(l - 10, 0);
                EXPECT_LT(t - 60, t0) << "the mark rises above the a's x-height";
            }
            EXPECT_FALSE(page.Box(0, 120, 200, 180, l, t, r, b));
        }
    }

    // Italic and bold asked of a face loaded only upright and at 400 (a web face of one @font-face
    // rule, a system family without those faces) are synthesised as Chromium synthesises them: the
    // glyphs slant by a quarter of their height, bold grows their outline by 1/32 of the size on
    // 200 px text (half on each side, 6.25 px in all), 600 is bold and 500 not, and the advances stay
    // the face's own. Chromium's figures for DejaVu Sans's "l" at 200 px: a stem of 17.95 px, 24.20
    // bold, 24.42 bold and slanted, an advance of 569 units of 2048 (55.57 px).
    TEST(PageTextPainting, ItalicAndBoldWithoutTheirFacesAreSynthesised)
    {
        struct Case
        {
            const char* style;
            double stem;  // the stem's width, less the upright's
            double slope; // how far its left edge moves right for each pixel up
        };
        const Case cases[] = {
            {"", 0, 0},
            {"font-style: italic", 0, 0.25},
            {"font-weight: bold", 24.20 - 17.95, 0},
            {"font-style: italic; font-weight: bold", 24.42 - 17.95, 0.25},
            {"font-weight: 600", 24.20 - 17.95, 0},
            {"font-weight: 500", 0, 0},
        };
        const char* const families[] = {"DV", "upright"};
        constexpr int Width = 160, Height = 240;
        std::string body;
        for (int f = 0; f < 2; ++f)
            for (int c = 0; c < 6; ++c)
                body += "<div style='left: " + std::to_string(10 + c * Width) + "px; top: " + std::to_string(f * Height) +
                        "px; font-family: " + families[f] + "; " + cases[c].style + "'>ll</div>";
        // A page that declares the upright file italic, or for weights up to 900, has it drawn as it
        // is (Chromium too): no face is missing.
        const Case declared[] = {{"font-family: Kept; font-style: italic", 0, 0}, {"font-family: Range; font-weight: bold", 0, 0}};
        for (int c = 0; c < 2; ++c)
            body += "<div style='left: " + std::to_string(10 + c * Width) + "px; top: " + std::to_string(2 * Height) +
                    "px; " + declared[c].style + "'>ll</div>";
        const Picture page = PaintBody("div { font-size: 200px; line-height: 240px }", body, 6 * Width + 20, 3 * Height);
        double uprightStem = 0;
        for (int f = 0; f < 3; ++f)
            for (int c = 0; c < (f < 2 ? 6 : 2); ++c)
            {
                const Case& row = f < 2 ? cases[c] : declared[c];
                SCOPED_TRACE(std::string(f < 2 ? families[f] : "") + " '" + row.style + "'");
                const int x0 = 10 + c * Width, y0 = f * Height;
                int l, t, r, b;
                ASSERT_TRUE(page.Box(x0, y0, x0 + Width, y0 + Height, l, t, r, b));
                const int high = t + 10, low = b - 10, middle = (t + b) / 2;
                const auto runs = page.Runs(middle, x0, x0 + Width);
                ASSERT_EQ(runs.size(), 2u);
                if (c == 0)
                {
                    uprightStem = runs[0].ink;
                    EXPECT_NEAR(uprightStem, 17.95, 0.6);
                }
                EXPECT_NEAR(runs[0].ink - uprightStem, row.stem, 0.5);
                EXPECT_NEAR(runs[1].ink, runs[0].ink, 0.5);
                // The advance, whatever the synthesis.
                EXPECT_NEAR(runs[1].left - runs[0].left, 55.57, 1);
                const auto top = page.Runs(high, x0, x0 + Width), bottom = page.Runs(low, x0, x0 + Width);
                ASSERT_FALSE(top.empty());
                ASSERT_FALSE(bottom.empty());
                EXPECT_NEAR((top[0].left - bottom[0].left) / (low - high), row.slope, 0.02);
                // Bold grows the glyph up and down by half its growth too.
                if (row.stem > 0)
                {
                    int ul, ut, ur, ub;
                    ASSERT_TRUE(page.Box(10, y0, 10 + Width, y0 + Height, ul, ut, ur, ub));
                    EXPECT_NEAR((b - t) - (ub - ut), 6.25, 1.5);
                }
            }
    }

    // The same synthesis in a canvas's text: the mask fillText draws and the outlines strokeText
    // strokes and measureText measures slant and grow alike, and the width stays the upright's; a
    // family with an italic face draws that face, slanted once.
    TEST(PageTextPainting, CanvasTextIsSynthesisedAsPageText)
    {
        BaseFonts fonts;
        const auto styled = [](const char* family, bool italic, int weight) {
            style::ComputedStyle style;
            style.fontFamily = core::String(family);
            style.fontSize = 200;
            style.fontWeight = weight;
            style.fontStyle = italic ? 1 : 0;
            return style;
        };
        // The first stem's left edge at a row of the mask, from the pen.
        const auto edge = [](const layout::TextMask& mask, int32_t y) {
            for (uint32_t x = 0; x < mask.width; ++x)
                if (const uint8_t c = mask.coverage[uint64_t(y - mask.top) * mask.width + x]; c != 0)
                    return mask.left + int32_t(x) + 1 - c / 255.0;
            return -1e9;
        };
        layout::TextMask upright, italic, bold;
        ASSERT_TRUE(fonts.cache.RasteriseText("l", styled("upright", false, 400), 1, upright));
        ASSERT_TRUE(fonts.cache.RasteriseText("l", styled("upright", true, 400), 1, italic));
        ASSERT_TRUE(fonts.cache.RasteriseText("l", styled("upright", false, 700), 1, bold));
        // DejaVu's l rises 1556 units of 2048: 152 px at 200 px.
        EXPECT_NEAR(edge(italic, -140) - edge(italic, -10), 0.25 * 130, 1.5);
        EXPECT_NEAR(edge(upright, -140) - edge(upright, -10), 0, 0.5);
        EXPECT_NEAR(edge(upright, -70) - edge(bold, -70), 6.25 / 2, 0.6);
        EXPECT_FLOAT_EQ(italic.advance, upright.advance);
        EXPECT_FLOAT_EQ(bold.advance, upright.advance);
        for (const char* family : {"DV", "upright"})
            for (const bool slanted : {false, true})
                EXPECT_FLOAT_EQ(fonts.cache.TextWidth("Hello world llll", styled(family, slanted, slanted ? 700 : 400)),
                                fonts.cache.TextWidth("Hello world llll", styled(family, false, 400)));

        // The ink a text may paint, as layout learns it, reaches as far as the slant and growth.
        layout::TextInkReach uprightReach, italicReach, boldReach;
        ASSERT_TRUE(fonts.cache.TextInk("l", styled("upright", false, 400), uprightReach));
        ASSERT_TRUE(fonts.cache.TextInk("l", styled("upright", true, 400), italicReach));
        ASSERT_TRUE(fonts.cache.TextInk("l", styled("upright", false, 700), boldReach));
        EXPECT_GE(italicReach.right - uprightReach.right, 0.25f * uprightReach.above - 0.5f);
        EXPECT_GE(boldReach.above - uprightReach.above, 3.0f);

        layout::TextOutline plain, leaning, heavy;
        ASSERT_TRUE(fonts.cache.OutlineText("l", styled("upright", false, 400), 1, plain));
        ASSERT_TRUE(fonts.cache.OutlineText("l", styled("upright", true, 400), 1, leaning));
        ASSERT_TRUE(fonts.cache.OutlineText("l", styled("upright", false, 700), 1, heavy));
        ASSERT_TRUE(plain.hasInk && leaning.hasInk && heavy.hasInk);
        EXPECT_NEAR(leaning.inkRight - plain.inkRight, std::ceil(0.25 * -plain.inkTop), 2);
        EXPECT_NEAR(plain.inkLeft - heavy.inkLeft, 3, 1);
        EXPECT_NEAR(heavy.inkRight - plain.inkRight, 3, 1);
        EXPECT_NEAR(plain.inkTop - heavy.inkTop, 3, 1);

        // A family's own italic face is drawn as it is, not slanted again.
        layout::TextMask own, face;
        ASSERT_TRUE(fonts.cache.RasteriseText("lH", styled("sloped", true, 400), 1, own));
        ASSERT_TRUE(fonts.cache.RasteriseText("lH", styled("oblique", false, 400), 1, face));
        EXPECT_EQ(own.left, face.left);
        EXPECT_EQ(own.width, face.width);
        EXPECT_TRUE(own.coverage == face.coverage);
    }
    }
}
