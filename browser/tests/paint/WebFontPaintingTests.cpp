// Text in a web font is drawn in that face: a page whose measurer is a copy of the painter's base
// (as a load job's is) loads a web face and paints through the view painter, and its run must
// show the ink of the same run in the installed copy of the font. The web font is
// data/fonts/mono-ascii.ttf, Liberation Mono (fonts-liberation) cut down to ASCII; the installed
// copy is Debian's LiberationMono-Regular.ttf and the page's own font DejaVu Sans
// (fonts-dejavu-core), both read through Wine's Z: drive.

#include "browser/tests/paint/FontPagePainting.h"

#include "browser/graphics/FontCache.h"
#include "browser/page/ViewPainter.h"

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace browser::graphics
{
    namespace web_font_painting_tests
    {
    namespace
    {
        // Wine never frees a private font registration: the typefaces are kept for the program.
        vyr::graphics::Typeface* Installed(const char* path)
        {
            const core::Array<uint8_t> file = core::ReadWholeFile(core::PathName((std::string("Z:") + path).c_str()));
            core::MemoryStream stream(file.Data(), file.Count());
            return new vyr::graphics::GDITypeface(stream);
        }

        vyr::graphics::Typeface* DejaVuSans()
        {
            static vyr::graphics::Typeface* face = Installed("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
            return face;
        }

        vyr::graphics::Typeface* LiberationMono()
        {
            static vyr::graphics::Typeface* face =
                Installed("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf");
            return face;
        }

        struct Ink
        {
            int left = -1, right = -1, top = -1, bottom = -1;
            uint64_t pixels = 0;
            core::Array<uint8_t> mask; // 1 where a pixel is not white
        };

        Ink InkOf(const vyr::graphics::Image& image)
        {
            Ink ink;
            ink.mask.Resize(uint64_t(image.Width()) * image.Height());
            for (unsigned y = 0; y < image.Height(); ++y)
                for (unsigned x = 0; x < image.Width(); ++x)
                {
                    uint32_t pixel;
                    std::memcpy(&pixel, image.Row(y) + x * 4, 4);
                    if (pixel == 0xffffffffu)
                        continue;
                    ink.mask[uint64_t(y) * image.Width() + x] = 1;
                    ++ink.pixels;
                    ink.left = ink.left < 0 || int(x) < ink.left ? int(x) : ink.left;
                    ink.right = int(x) + 1 > ink.right ? int(x) + 1 : ink.right;
                    ink.top = ink.top < 0 ? int(y) : ink.top;
                    ink.bottom = int(y) + 1;
                }
            return ink;
        }

        uint64_t Overlap(const Ink& a, const Ink& b)
        {
            uint64_t same = 0;
            for (uint64_t i = 0; i < a.mask.Count() && i < b.mask.Count(); ++i)
                same += a.mask[i] != 0 && b.mask[i] != 0;
            return same;
        }

        // Paints the page through a view painter whose base is `base`, the page measuring with a copy:
        // body in a div of the family and style.
        Ink PaintPage(const std::string& family, const std::string& style, const std::string& body, bool namePageBase)
        {
            FontCache base(DejaVuSans(), nullptr, nullptr, nullptr);
            base.AddFamily("Liberation Mono", LiberationMono(), nullptr, nullptr, nullptr);
            core::Ptr<FontCache> copy = base.Clone();
            tests::SheetServer server;
            const core::Array<uint8_t> font = core::ReadWholeFile(core::PathName("data/fonts/mono-ascii.ttf"));
            server.ServeBytes("http://site.test/mono.ttf", font, "font/ttf");
            Ink ink;
            tests::PaintFontPage(base, *copy, namePageBase, server, 400, 60,
                                 "<style>@font-face { font-family: WebMono; src: url(mono.ttf) }"
                                 " body { margin: 0 } div { margin: 10px; font: 20px " + family + "; " + style +
                                     " }</style><div>" + body + "</div>",
                                 [&](const vyr::graphics::Image& image) { ink = InkOf(image); });
            return ink;
        }

        Ink PaintText(const std::string& style, bool webFace, bool namePageBase)
        {
            return PaintPage(webFace ? "WebMono" : "'Liberation Mono'", style, "Wide MW iiii .,;", namePageBase);
        }
    }

    TEST(WebFontPaintingTests, TextInAWebFontIsDrawnInItsOwnFace)
    {
        for (const char* style : {"", "font-weight: bold", "letter-spacing: 2px"})
        {
            SCOPED_TRACE(style);
            const Ink installed = PaintText(style, false, true);
            const Ink web = PaintText(style, true, true);
            ASSERT_GT(installed.pixels, 100u);
            // Liberation Mono advances 1229 of 2048 units: the 16 characters of the run span 192 px at
            // 20px, less the side bearings of the first and last glyph.
            EXPECT_NEAR(installed.right - installed.left, 16 * 1229 * 20 / 2048.0 + 15 * (style[0] == 'l' ? 2 : 0), 10);
            EXPECT_NEAR(web.left, installed.left, 1);
            EXPECT_NEAR(web.right, installed.right, 1);
            EXPECT_NEAR(web.top, installed.top, 1);
            EXPECT_NEAR(web.bottom, installed.bottom, 1);
            // The cut-down file's glyphs are hinted apart from the whole font's, a pixel here and there.
            EXPECT_GT(double(Overlap(web, installed)), 0.8 * double(installed.pixels));
        }
        // A page measuring with a copy the painter was not told of is drawn with the base's faces
        // (it may measure with anything); the run's ink then is DejaVu Sans's, far from the web face's.
        const Ink unnamed = PaintText("", true, false);
        const Ink installed = PaintText("", false, true);
        EXPECT_GT(std::abs(unnamed.right - installed.right), 10);
        EXPECT_LT(double(Overlap(unnamed, installed)), 0.6 * double(installed.pixels));
    }

    // A line broken at a soft hyphen shows a hyphen there, as the same text with the hyphen written
    // and the line broken shows it: U+2010 in a font that has it, "-" in one without it (the web
    // face is ASCII only), where fallback would draw U+2010 in another face.
    TEST(WebFontPaintingTests, ALineBrokenAtASoftHyphenShowsTheFontsHyphen)
    {
        struct Case
        {
            const char* family;
            const char* written;
        };
        const Case cases[] = {{"sans-serif", "Wa&#x2010;<br>bb"}, {"WebMono", "Wa-<br>bb"}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.family);
            const Ink broken = PaintPage(c.family, "width: 1px", "Wa&shy;bb", true);
            const Ink written = PaintPage(c.family, "", c.written, true);
            ASSERT_GT(written.pixels, 100u);
            EXPECT_EQ(broken.pixels, written.pixels);
            EXPECT_EQ(Overlap(broken, written), written.pixels);
        }
    }
    }
}
