// Text runs drawn from cached glyphs of a real font (DejaVu Sans from Debian's fonts-dejavu-core).
#include "browser/graphics/FontCache.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/style/ComputedStyle.h"

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace browser::graphics
{
    namespace text_run_painting_tests
    {
    namespace
    {
        vyr::graphics::Typeface* TextRunFace()
        {
            // Wine never releases a private font registration, so the typeface is kept for the program.
            static vyr::graphics::Typeface* face = [] {
                const core::Array<uint8_t> file =
                    core::ReadWholeFile(core::PathName("Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
                core::MemoryStream stream(file.Data(), file.Count());
                return static_cast<vyr::graphics::Typeface*>(new vyr::graphics::GDITypeface(stream));
            }();
            return face;
        }

        struct TextCanvas
        {
            TextCanvas(unsigned width, unsigned height)
                : cache(TextRunFace(), nullptr, nullptr, nullptr), painter(&cache, nullptr),
                  image(vyr::graphics::PixelFormat::R8G8B8A8, width, height)
            {
                std::memset(image.Pixels(), 0, image.ByteCount());
            }

            void Paint(const paint::DisplayList& list) { painter.Paint(list, image, 0, 0, nullptr); }

            uint32_t At(unsigned x, unsigned y) const
            {
                uint32_t pixel;
                std::memcpy(&pixel, image.Row(y) + x * 4, 4);
                return pixel;
            }

            // Columns with any ink, as first and one past the last.
            std::pair<int, int> InkColumns() const
            {
                int first = -1, last = -1;
                for (unsigned x = 0; x < image.Width(); ++x)
                    for (unsigned y = 0; y < image.Height(); ++y)
                        if (At(x, y) != 0)
                        {
                            if (first < 0)
                                first = int(x);
                            last = int(x) + 1;
                            break;
                        }
                return {first, last};
            }

            FontCache cache;
            ImagePainter painter;
            vyr::graphics::Image image;
        };

        paint::PaintItem TextItem(const char* text, float size, uint32_t colour = 0xff000000)
        {
            paint::PaintItem item;
            item.kind = paint::ItemKind::TextRun;
            item.text = core::String(text);
            item.textOriginX = 2;
            item.textOriginY = 30;
            item.rect = {2, 10, 200, 30};
            item.fontSize = size;
            item.colour = colour;
            return item;
        }

        bool SamePixels(const TextCanvas& a, const TextCanvas& b)
        {
            return std::memcmp(a.image.Pixels(), b.image.Pixels(), a.image.ByteCount()) == 0;
        }

        void PaintRun(TextCanvas& canvas, paint::PaintItem item)
        {
            paint::DisplayList list;
            list.AppendRaw(static_cast<paint::PaintItem&&>(item));
            canvas.Paint(list);
        }
    }

    TEST(TextRunPaintingTests, GlyphsIgnorablesControlsAndSpacing)
    {
        TextCanvas text(200, 40);
        PaintRun(text, TextItem("Hi", 20));
        const auto ink = text.InkColumns();
        EXPECT_GE(ink.first, 2);
        EXPECT_LT(ink.second, 40);
        EXPECT_EQ(text.At(ink.first, 39), 0u); // nothing below the baseline for these letters

        // A soft hyphen draws nothing and does not advance.
        TextCanvas hyphenated(200, 40);
        PaintRun(hyphenated, TextItem("H\xC2\xADi", 20));
        EXPECT_TRUE(SamePixels(text, hyphenated));

        // U+0001 and U+0085 are hollow boxes 0.6 x size wide; a tab is the font's glyph.
        for (const char* control : {"\x01", "\xC2\x85"})
        {
            TextCanvas box(200, 40);
            PaintRun(box, TextItem(control, 20));
            // Box at column floor(2 + 0.5 - 1/64) + 1 = 3, width 10, rows 16 to 29.
            EXPECT_EQ(box.At(3, 20), 0xff000000u) << "left side";
            EXPECT_EQ(box.At(12, 20), 0xff000000u) << "right side";
            EXPECT_EQ(box.At(7, 16), 0xff000000u) << "top";
            EXPECT_EQ(box.At(7, 20), 0u) << "hollow";
            EXPECT_EQ(box.At(13, 20), 0u);
        }

        // Letter and word spacing move what follows.
        TextCanvas plain(200, 40), spaced(200, 40);
        PaintRun(plain, TextItem("I I", 20));
        paint::PaintItem wide = TextItem("I I", 20);
        wide.wordSpacing = 10;
        PaintRun(spaced, static_cast<paint::PaintItem&&>(wide));
        EXPECT_EQ(spaced.InkColumns().second, plain.InkColumns().second + 10);
        TextCanvas lettered(200, 40);
        paint::PaintItem letters = TextItem("I I", 20);
        letters.letterSpacing = 4;
        PaintRun(lettered, static_cast<paint::PaintItem&&>(letters));
        EXPECT_EQ(lettered.InkColumns().second, plain.InkColumns().second + 8);
    }

    TEST(TextRunPaintingTests, GlyphsGoWhereTheMeasuredAdvancesAndKerningPutThem)
    {
        // DejaVu Sans at 15px: each I advances 604 of 2048 units (4.42 px) where GDI rounds to 4, so
        // the fortieth I starts 17 px further right than whole pixels put it; AVAVAVAVAV kerns its nine
        // pairs by -131 units each, 8.63 px in all, which font-kerning none gives back. The ink of a
        // run ends where the measured width says, less the last glyph's right bearing.
        style::ComputedStyle style;
        style.fontSize = 15;
        for (const char* text : {"IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII", "AVAVAVAVAV", "Hamburgefonstiv WAVE"})
            for (uint8_t kerning : {uint8_t(0), uint8_t(2)})
            {
                SCOPED_TRACE(std::string(text) + (kerning == 2 ? " unkerned" : ""));
                TextCanvas canvas(400, 40);
                paint::PaintItem item = TextItem(text, 15);
                item.fontKerning = kerning;
                PaintRun(canvas, static_cast<paint::PaintItem&&>(item));
                style.fontKerning = kerning;
                const float width = canvas.cache.TextWidth(text, style);
                const char last[2] = {text[std::strlen(text) - 1], 0};
                TextCanvas alone(400, 40);
                PaintRun(alone, TextItem(last, 15));
                // The last glyph alone, drawn at the origin: its ink ends this far before its advance.
                const float bearing = canvas.cache.TextWidth(last, style) - float(alone.InkColumns().second - 2);
                EXPECT_NEAR(float(canvas.InkColumns().second - 2), width - bearing, 1.0f);
            }
        TextCanvas kerned(400, 40), unkerned(400, 40);
        PaintRun(kerned, TextItem("AVAVAVAVAV", 15));
        paint::PaintItem none = TextItem("AVAVAVAVAV", 15);
        none.fontKerning = 2;
        PaintRun(unkerned, static_cast<paint::PaintItem&&>(none));
        EXPECT_NEAR(unkerned.InkColumns().second - kerned.InkColumns().second, 9 * 131 * 15 / 2048.0, 1.0);
    }

    TEST(TextRunPaintingTests, MasksClipsAndScaledRuns)
    {
        // Inside a mask the run is opaque white whatever its colour: the content keeps full alpha.
        paint::DisplayList masked;
        masked.PushClip({0, 0, 200, 40});
        paint::PaintItem content;
        content.kind = paint::ItemKind::PushClippedContent;
        masked.AppendRaw(static_cast<paint::PaintItem&&>(content));
        masked.FillRect({0, 0, 200, 40}, 0xff0000ff);
        paint::PaintItem mask;
        mask.kind = paint::ItemKind::PushMask;
        masked.AppendRaw(static_cast<paint::PaintItem&&>(mask));
        masked.AppendRaw(TextItem("I", 30, 0x40123456));
        paint::PaintItem pop;
        pop.kind = paint::ItemKind::PopMask;
        masked.AppendRaw(static_cast<paint::PaintItem&&>(pop));
        masked.PopClip();
        TextCanvas canvas(200, 40);
        canvas.Paint(masked);
        bool opaqueRed = false;
        for (unsigned x = 0; x < 40; ++x)
            opaqueRed = opaqueRed || canvas.At(x, 20) == 0xff0000ff;
        EXPECT_TRUE(opaqueRed);
        EXPECT_EQ(canvas.At(100, 20), 0u);

        // A baseline more than twice the size below the clip draws nothing.
        paint::DisplayList below;
        below.PushClip({0, 0, 200, 5});
        paint::PaintItem low = TextItem("I", 10);
        low.textOriginY = 26;
        below.AppendRaw(static_cast<paint::PaintItem&&>(low));
        below.PopClip();
        TextCanvas skipped(200, 40);
        skipped.Paint(below);
        EXPECT_EQ(skipped.InkColumns().first, -1);

        // A run scaled by 2 spans twice the unscaled run's advance.
        TextCanvas small(400, 80), large(400, 80);
        paint::PaintItem unscaled = TextItem("IIIIIIIIII", 11);
        PaintRun(small, unscaled);
        paint::PaintItem scaled = TextItem("IIIIIIIIII", 11);
        scaled.Scale(2);
        PaintRun(large, static_cast<paint::PaintItem&&>(scaled));
        const int smallWidth = small.InkColumns().second - small.InkColumns().first;
        const int largeWidth = large.InkColumns().second - large.InkColumns().first;
        EXPECT_NEAR(largeWidth, 2 * smallWidth, 3);
    }
    }
}
