// Characters a face lacks and marks on their bases, as page text runs (the image painter) and
// canvas masks draw them and text widths measure them, over Debian's fonts: Open Sans
// (fonts-open-sans) as the default face, Liberation Sans (fonts-liberation) as Arial, DejaVu Sans
// (fonts-dejavu-core) as a system family and as the web face "DV", DejaVu Sans Mono as monospace.
// Liberation Sans has no ☢ ∮ Ẫ ẞ ệ nor any combining mark; Open Sans has Ẫ and ệ but no U+0308;
// DejaVu Sans has them all; DejaVu Sans Mono's U+0301 advances a whole cell.

#include "FontTestSupport.h"

#include "browser/fonts/CodePointSet.h"
#include "browser/fonts/FontCoverage.h"
#include "browser/fonts/MeasurerFace.h"
#include "browser/graphics/FontCache.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/layout/BoxSizing.h"
#include "browser/paint/DisplayList.h"
#include "browser/style/ComputedStyle.h"

#include "core/MemoryStream.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace font_fallback_tests
{
using browser::graphics::FontCache;
using vyr::graphics::Typeface;

namespace
{
    constexpr float FontSize = 40;
    constexpr int32_t PenX = 40;
    constexpr int32_t Baseline = 100;

    Typeface* Register(const char* path) { return browser::fonts::test::RegisterSystemFont(path); }

    Typeface* OpenSans()
    {
        static Typeface* face = Register("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf");
        return face;
    }
    Typeface* Liberation()
    {
        static Typeface* face = Register("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
        return face;
    }
    Typeface* DejaVu()
    {
        static Typeface* face = Register(browser::fonts::test::DejaVuSansPath);
        return face;
    }
    Typeface* DejaVuMono()
    {
        static Typeface* face = Register("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
        return face;
    }
    // The web face: its own registration of DejaVu Sans, its glyphs read from the file.
    Typeface* WebDejaVu()
    {
        static Typeface* face = Register(browser::fonts::test::DejaVuSansPath);
        return face;
    }

    struct Fonts
    {
        FontCache base{OpenSans(), nullptr, nullptr, nullptr};
        core::Ptr<browser::layout::TextMeasurer> page;
        FontCache* cache = nullptr;

        explicit Fonts(bool systemDejaVu = true)
        {
            base.AddFamily("arial", Liberation(), nullptr, nullptr, nullptr);
            base.AddFamily("sans-serif", Liberation(), nullptr, nullptr, nullptr);
            if (systemDejaVu)
                base.AddFamily("dejavu sans", DejaVu(), nullptr, nullptr, nullptr);
            base.AddFamily("monospace", DejaVuMono(), nullptr, nullptr, nullptr);
            core::Array<browser::fonts::MeasurerFace> faces;
            browser::fonts::MeasurerFace face;
            face.family = core::String("DV");
            face.typeface = WebDejaVu();
            const core::Array<uint8_t> file = browser::fonts::test::ReadSystemFont(browser::fonts::test::DejaVuSansPath);
            EXPECT_TRUE(browser::fonts::ReadCharacterCoverage(file.Data(), file.Count(), face.glyphs));
            faces.PushBack(static_cast<browser::fonts::MeasurerFace&&>(face));
            page = base.FontHandle(faces);
            cache = dynamic_cast<FontCache*>(page.Get());
        }
    };

    browser::style::ComputedStyle Style(const char* family, float letterSpacing = 0)
    {
        browser::style::ComputedStyle style;
        style.fontFamily = core::String(family);
        style.fontSize = FontSize;
        style.fontWeight = 400;
        style.letterSpacing = letterSpacing;
        return style;
    }

    // The coverage a page's text run drew, pen at (PenX, Baseline) of a transparent image.
    struct Picture
    {
        std::shared_ptr<vyr::graphics::Image> image;

        uint32_t At(int32_t x, int32_t y) const
        {
            if (x < 0 || y < 0 || x >= int32_t(image->Width()) || y >= int32_t(image->Height()))
                return 0;
            return image->Row(uint32_t(y))[uint32_t(x) * 4 + 3];
        }

        bool operator==(const Picture& other) const
        {
            for (int32_t y = 0; y < int32_t(image->Height()); ++y)
                for (int32_t x = 0; x < int32_t(image->Width()); ++x)
                    if (At(x, y) != other.At(x, y))
                        return false;
            return true;
        }

        // The box of the pixels inked here and not in other (all of them without other).
        bool InkBox(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom, const Picture* other = nullptr) const
        {
            left = top = INT32_MAX;
            right = bottom = INT32_MIN;
            for (int32_t y = 0; y < int32_t(image->Height()); ++y)
                for (int32_t x = 0; x < int32_t(image->Width()); ++x)
                    if (At(x, y) > 64 && (other == nullptr || other->At(x, y) == 0))
                    {
                        left = std::min(left, x);
                        right = std::max(right, x + 1);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y + 1);
                    }
            return right > left;
        }
    };

    Picture Painted(Fonts& fonts, const std::string& text, const char* family, float letterSpacing = 0)
    {
        Picture picture{std::make_shared<vyr::graphics::Image>(vyr::graphics::PixelFormat::R8G8B8A8, 400, 160)};
        std::memset(picture.image->Pixels(), 0, picture.image->ByteCount());
        browser::graphics::ImagePainter painter(fonts.cache, nullptr);
        browser::paint::PaintItem item;
        item.kind = browser::paint::ItemKind::TextRun;
        item.text = core::String(text.c_str());
        item.fontFamily = core::String(family);
        item.textOriginX = PenX;
        item.textOriginY = Baseline;
        item.rect = {PenX, Baseline - 40, 300, 50};
        item.fontSize = FontSize;
        item.letterSpacing = letterSpacing;
        item.colour = 0xff000000;
        browser::paint::DisplayList list;
        list.AppendRaw(static_cast<browser::paint::PaintItem&&>(item));
        painter.Paint(list, *picture.image, 0, 0, nullptr);
        return picture;
    }
}

// Each character goes to the first family of its list whose face has it, a system family's as
// well as a web face's, then to the engine's and the system's families past the list's end; a
// character no face has is the primary face's missing glyph.
TEST(FontFallback, EachCharacterTakesTheFirstFaceThatHasIt)
{
    struct Row
    {
        const char* list;
        uint32_t codePoint;
        Typeface* (*face)();
        const char* alone; // a list that draws it from that face
    };
    const Row rows[] = {
        {"Arial, DV", 0x2622, &WebDejaVu, "DV"},        {"Arial, DV", 0x222E, &WebDejaVu, "DV"},
        {"Arial, DV", 0x1EAA, &WebDejaVu, "DV"},        {"Arial, DV", 0xFC, &Liberation, "arial"},
        {"Arial, DV", 0x1E9E, &WebDejaVu, "DV"},        {"Arial", 0x2622, &DejaVu, "dejavu sans"},
        {"Arial", 0x1EAA, &OpenSans, ""},               {"sans-serif", 0x1EC7, &OpenSans, ""},
        {"sans-serif", 0x1E9E, &DejaVu, "dejavu sans"}, {"DV, Arial", 0xFC, &WebDejaVu, "DV"},
        {"monospace", 0x222E, &DejaVu, "dejavu sans"},  {"Arial", 0x0D80, &Liberation, "arial"},
    };
    Fonts fonts;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.list) + " U+" + std::to_string(row.codePoint));
        FontCache::SizedFont* sized = fonts.cache->SizedFontForCodePoint(row.codePoint, FontSize, 400, false, row.list);
        ASSERT_NE(sized, nullptr);
        EXPECT_EQ(sized->typeface, row.face());
        const std::string text = core::String::FromCodePoint(row.codePoint).View().Begin();
        const Picture listed = Painted(fonts, text, row.list);
        int32_t l, t, r, b;
        EXPECT_TRUE(listed.InkBox(l, t, r, b));
        EXPECT_TRUE(listed == Painted(fonts, text, row.alone));
        EXPECT_FLOAT_EQ(fonts.cache->TextWidth(text.c_str(), Style(row.list)),
                        fonts.cache->TextWidth(text.c_str(), Style(row.alone)));
    }
    // Without DejaVu Sans among the system's families, nothing has U+222E: the list's own box.
    Fonts bare(false);
    FontCache::SizedFont* sized = bare.cache->SizedFontForCodePoint(0x222E, FontSize, 400, false, "Arial");
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->typeface, Liberation());
}

// A letter written as its base and a mark the face lacks draws as the face's own precomposed
// letter, and measures as it; in every face that has the letters.
TEST(FontFallback, ADecomposedLetterDrawsAsItsFacesLetter)
{
    Fonts fonts;
    const std::string decomposed = "Mu\xCC\x88nchen Ko\xCC\x88ln A\xCC\x88rger";
    const std::string composed = "M\xC3\xBCnchen K\xC3\xB6ln \xC3\x84rger";
    for (const char* family : {"", "arial", "monospace", "dejavu sans"})
    {
        SCOPED_TRACE(family);
        EXPECT_TRUE(Painted(fonts, decomposed, family) == Painted(fonts, composed, family));
        EXPECT_FLOAT_EQ(fonts.cache->TextWidth(decomposed.c_str(), Style(family)),
                        fonts.cache->TextWidth(composed.c_str(), Style(family)));
        browser::layout::TextMask a, b;
        ASSERT_TRUE(fonts.cache->RasteriseText(decomposed.c_str(), Style(family), 1, a));
        ASSERT_TRUE(fonts.cache->RasteriseText(composed.c_str(), Style(family), 1, b));
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.left, b.left);
        EXPECT_TRUE(a.coverage == b.coverage);
        EXPECT_FLOAT_EQ(a.advance, b.advance);
    }
}

// A mark without a precomposed letter (x with acute) stays on its base: letter spacing follows the
// cluster, a monospace face's mark takes no cell, two marks stack and a mark on a capital sits
// above it.
TEST(FontFallback, MarksStayOnTheirBase)
{
    Fonts fonts;
    const std::string acute = "x\xCC\x81";
    for (const char* family : {"dejavu sans", "monospace"})
    {
        SCOPED_TRACE(family);
        const float x = fonts.cache->TextWidth("x", Style(family));
        EXPECT_FLOAT_EQ(fonts.cache->TextWidth(acute.c_str(), Style(family)), x);
        // Spacing after each cluster, not between the x and its mark.
        browser::layout::TextMask spaced;
        ASSERT_TRUE(fonts.cache->RasteriseText((acute + "x").c_str(), Style(family, 10), 1, spaced));
        EXPECT_NEAR(spaced.advance, 2 * x + 20, 1);
        EXPECT_NEAR(browser::layout::RunWidth(*fonts.cache, (acute + "x").c_str(), Style(family, 10)), 2 * x + 20, 1);
        for (const float spacing : {0.0f, 10.0f})
        {
            const Picture base = Painted(fonts, "x", family, spacing);
            const Picture marked = Painted(fonts, acute, family, spacing);
            int32_t bl, bt, br, bb, ml, mt, mr, mb;
            ASSERT_TRUE(base.InkBox(bl, bt, br, bb));
            ASSERT_TRUE(marked.InkBox(ml, mt, mr, mb, &base));
            EXPECT_LE(mb, bt) << "the acute lies above the x";
            EXPECT_NEAR((ml + mr) / 2.0, (bl + br) / 2.0, 2.0) << "centred on it";
        }
    }
    // Two marks: the acute goes above the circumflex, not onto it.
    const Picture circumflex = Painted(fonts, "x\xCC\x82", "dejavu sans");
    const Picture both = Painted(fonts, "x\xCC\x82\xCC\x81", "dejavu sans");
    int32_t cl, ct, cr, cb, al, at, ar, ab;
    ASSERT_TRUE(circumflex.InkBox(cl, ct, cr, cb));
    ASSERT_TRUE(both.InkBox(al, at, ar, ab, &circumflex));
    EXPECT_LE(ab, ct);
    // On a capital: the circumflex above the X's top.
    const Picture capital = Painted(fonts, "X", "dejavu sans");
    const Picture hatted = Painted(fonts, "X\xCC\x82", "dejavu sans");
    int32_t xl, xt, xr, xb, hl, ht, hr, hb;
    ASSERT_TRUE(capital.InkBox(xl, xt, xr, xb));
    ASSERT_TRUE(hatted.InkBox(hl, ht, hr, hb, &capital));
    EXPECT_LE(hb, xt);
}
}
