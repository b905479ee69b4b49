/*
 * Checks measuring and line layout of GDI fonts made from the shared Open Sans typeface, and the
 * layout that the Font base class supplies by default. Most expected values are computed from the
 * font's own metrics or from the widths of shorter strings, so few pixel sizes are fixed here.
 * MeasureText is checked for extents and line counts, while LayOutText is also checked for the
 * byte range of each line, which the fixture's Lines helper turns back into strings. The last test
 * needs no typeface and uses a small font with constant measurements.
 */
#include "vyr/graphics/Font.h"

#include "FontTestSupport.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace font_tests
{
namespace
{
    using namespace vyr::graphics;
    using vyr::graphics::test::OpenSansTypeface;

    class FontTests : public ::testing::Test
    {
    protected:
        // Runs before each TEST_F, so every test gets its own font, while the typeface behind it
        // is shared by the whole program.
        void SetUp() override
        {
            FontParameters parameters;
            parameters.pointSize = 12;
            parameters.dotsPerInch = 96;
            font = OpenSansTypeface().CreateFont(parameters);
        }

        float Width(const char* text) { return font->MeasureText(text).Width(); }

        // Cuts the text by the reported byte offsets, so a wrong offset shows up as a wrong
        // string. The text must be the one that was laid out. Extents from MeasureText give an
        // empty result, because that call leaves lines empty.
        static std::vector<std::string> Lines(core::StringView text, const TextExtents& extents)
        {
            std::vector<std::string> lines;
            for (const TextLineRange& r : extents.lines)
                lines.emplace_back(text.Begin() + r.offset, text.Begin() + r.offset + r.length);
            return lines;
        }

        core::Ptr<Font> font;
    };

    TextStyle Wrapping()
    {
        TextStyle style{};
        style.wordWrap = 1;
        return style;
    }

    TEST_F(FontTests, Metrics)
    {
        // The cast is unchecked and relies on CreateFont returning a GDIFont. Internal leading is
        // subtracted because GDI's height is the cell height, which includes it, while the point
        // size sets the character height: 12 * 96 / 72 = 16.
        const GDIFont& gdi = static_cast<const GDIFont&>(*font);
        const GDIFont::Metrics& m = gdi.TextMetrics();
        // 12 points at 96 dots per inch: a character height of 16 pixels.
        EXPECT_EQ(16, m.height - m.internalLeading);
        EXPECT_EQ(static_cast<float>(m.ascent + m.descent), font->Height());
        EXPECT_EQ(static_cast<float>(m.height + m.externalLeading), font->LineSpacing());

        // Page sizes are pixels at 72 dots per inch; fractions truncate.
        FontParameters page;
        page.dotsPerInch = 72;
        page.pointSize = 20.9f;
        const core::Ptr<Font> pageFont = OpenSansTypeface().CreateFont(page);
        const GDIFont::Metrics& pm = static_cast<const GDIFont&>(*pageFont).TextMetrics();
        EXPECT_EQ(20, pm.height - pm.internalLeading);
    }

    // GDI's LOGFONTW holds a face name in 32 UTF-16 units including the terminating zero, which
    // leaves 31 for the name. The names need not exist, since GDI substitutes another face for an
    // unknown one.
    TEST_F(FontTests, FaceNamesAreLimitedTo31Units)
    {
        const std::string name31(31, 'x');
        const std::string name32(32, 'x');
        FontParameters parameters;
        EXPECT_NO_THROW(GDIFont(core::StringView(name31.c_str()), parameters));
        EXPECT_THROW(GDIFont(core::StringView(name32.c_str()), parameters), core::Exception);
        // Counted in UTF-16 units: 16 characters above U+FFFF are 32 units.
        std::string astral;
        for (int i = 0; i < 16; ++i)
            astral += "\xF0\x9F\x98\x80";
        EXPECT_THROW(GDIFont(core::StringView(astral.c_str()), parameters), core::Exception);
    }

    TEST_F(FontTests, MeasureCharacter)
    {
        const GDIFont::Metrics& m = static_cast<const GDIFont&>(*font).TextMetrics();
        const GlyphMetrics w = font->MeasureCharacter('W');
        // The box is relative to the baseline with y growing downwards, so top is minus the ascent
        // and bottom is what remains of the height below the baseline. Its vertical extent is the
        // whole cell, not the ink of the glyph.
        EXPECT_EQ(0.0f, w.left);
        EXPECT_EQ(-static_cast<float>(m.ascent), w.top);
        EXPECT_EQ(static_cast<float>(m.height - m.ascent), w.bottom);
        EXPECT_EQ(Width("W"), w.right);
        // A real advance, not the sixteenth that GetCharWidthFloatW gives under Wine.
        EXPECT_NEAR(w.right, w.advance, 1.5f);
        EXPECT_GT(w.advance, font->MeasureCharacter('i').advance);
        EXPECT_GT(font->MeasureCharacter(' ').advance, 0.0f);

        // Above the basic plane the character is measured as a surrogate pair
        // and advances by its extent.
        const GlyphMetrics astral = font->MeasureCharacter(0x1F600);
        EXPECT_EQ(astral.right, astral.advance);
        EXPECT_TRUE(std::isfinite(astral.bottom));
        // U+10FFFF is the last code point and must be accepted; the next value has no surrogate
        // pair and must throw.
        EXPECT_NO_THROW(font->MeasureCharacter(0x10FFFF));
        EXPECT_THROW(font->MeasureCharacter(0x110000), core::Exception);
    }

    TEST_F(FontTests, MeasureText)
    {
        const GDIFont::Metrics& m = static_cast<const GDIFont&>(*font).TextMetrics();
        const TextExtents empty = font->MeasureText("");
        EXPECT_EQ(0.0f, empty.Width());
        // Empty text still counts as one line and keeps the vertical extent of the font, so a
        // caller can place a caret or stack lines without a special case.
        EXPECT_EQ(1u, empty.lineCount);
        EXPECT_EQ(-static_cast<float>(m.ascent), empty.top);
        EXPECT_TRUE(empty.lines.IsEmpty());

        const TextExtents one = font->MeasureText("Hello");
        // A single line is as high as the cell, without external leading; with more lines the
        // height becomes the line count times the line spacing, truncated.
        EXPECT_EQ(static_cast<float>(m.height), one.Height());
        EXPECT_GT(one.Width(), 20.0f);

        const TextExtents trailing = font->MeasureText("A\n");
        EXPECT_EQ(2u, trailing.lineCount);
        EXPECT_EQ(std::trunc(2 * font->LineSpacing()), trailing.Height());
        EXPECT_EQ(Width("A"), trailing.Width());

        // The empty middle line counts towards the height, and the width is that of the widest
        // line, here the last.
        const TextExtents three = font->MeasureText("ab\n\nWWWW");
        EXPECT_EQ(3u, three.lineCount);
        EXPECT_EQ(Width("WWWW"), three.Width());
        EXPECT_EQ(std::trunc(3 * font->LineSpacing()) - static_cast<float>(m.ascent), three.bottom);
        EXPECT_TRUE(three.lines.IsEmpty());
    }

    // The first line takes 1 + 4 + 1 = 6 bytes and its line feed is byte 6, so the second starts
    // at 7. Its 5 bytes end at the line feed at 12, and the empty last line starts at 13. The
    // literals are split before "b" because b is a hex digit and would otherwise be read as part
    // of the escape.
    TEST_F(FontTests, LayOutWithoutBreaking)
    {
        // Byte ranges of the UTF-8 text, also after characters above U+FFFF.
        const core::StringView text = "a\xF0\x9F\x98\x80" "b\n\xC3\xA9t\xC3\xA9\n";
        for (float limit : {0.0f, 1000.0f})
        {
            const TextExtents extents = font->LayOutText(text, TextStyle{}, limit);
            ASSERT_EQ(3u, extents.lineCount);
            EXPECT_EQ((std::vector<std::string>{"a\xF0\x9F\x98\x80" "b", "\xC3\xA9t\xC3\xA9", ""}), Lines(text, extents));
            EXPECT_EQ((TextLineRange{7, 5}), extents.lines[1]);
            EXPECT_EQ((TextLineRange{13, 0}), extents.lines[2]);
            EXPECT_EQ(3 * font->LineSpacing() + extents.top, extents.bottom);
        }
        // The wrap bit with no limit does not break.
        const TextExtents unlimited = font->LayOutText("abc def ghi", Wrapping(), 0);
        EXPECT_EQ(1u, unlimited.lineCount);
    }

    TEST_F(FontTests, LayOutBreaksAtSpaces)
    {
        const float word = std::max(Width("abc"), Width("def"));
        const float limit = word + 1;
        // The limit admits either word alone but not the first word with even one letter of the
        // next. The cases below depend on this, so the test stops here if the font's widths do not
        // allow it.
        ASSERT_LT(limit, Width("abc d"));

        const TextExtents two = font->LayOutText("abc def", Wrapping(), limit);
        EXPECT_EQ((std::vector<std::string>{"abc", "def"}), Lines("abc def", two));
        // The space at the break belongs to neither line, so it adds nothing to the width.
        EXPECT_EQ(word, two.Width());
        EXPECT_EQ(2 * font->LineSpacing() + two.top, two.bottom);

        // A second space stays: the next line begins with it.
        const TextExtents spaced = font->LayOutText("abc  def", Wrapping(), limit);
        // Only the space at byte 3 is dropped, so the second line starts at byte 4. It is not
        // broken again at its leading space.
        ASSERT_EQ(2u, spaced.lineCount);
        EXPECT_EQ((std::vector<std::string>{"abc", " def"}), Lines("abc  def", spaced));

        // A word wider than the limit stays whole on its own line.
        const TextExtents longWord = font->LayOutText("abcdefghijkl xy", Wrapping(), limit);
        EXPECT_EQ((std::vector<std::string>{"abcdefghijkl", "xy"}), Lines("abcdefghijkl xy", longWord));
        EXPECT_GT(longWord.Width(), limit);

        // Hard lines break first; an empty one is kept.
        const core::StringView text = "abc def\n\nabc";
        const TextExtents hard = font->LayOutText(text, Wrapping(), limit);
        EXPECT_EQ((std::vector<std::string>{"abc", "def", "", "abc"}), Lines(text, hard));

        // Breaking counts UTF-16 units but reports UTF-8 bytes.
        const core::StringView astral = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 \xC3\xA9\xC3\xA9\xC3\xA9";
        // The two emoji are 4 UTF-16 units but 8 bytes, so the second line starts at byte 9, not
        // at 5. Mixing up the two counts would cut inside a character.
        const TextExtents mixed = font->LayOutText(astral, Wrapping(), 1);
        EXPECT_EQ((std::vector<std::string>{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xC3\xA9\xC3\xA9\xC3\xA9"}),
                  Lines(astral, mixed));

        // A limit too small for anything still makes progress.
        const TextExtents tiny = font->LayOutText("a b c", Wrapping(), 0.5f);
        EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Lines("a b c", tiny));
    }

    // FF never occurs in UTF-8, and C3 lacks its continuation byte. The range must cover the 3
    // bytes of the source: U+FFFD itself takes 3 bytes in UTF-8, so counting the replaced text
    // would give 1 + 3 + 3 = 7.
    TEST_F(FontTests, MalformedUtf8IsMeasuredAsReplacementCharacters)
    {
        const core::StringView text = "a\xFF\xC3";
        const TextExtents extents = font->LayOutText(text, TextStyle{}, 0);
        ASSERT_EQ(1u, extents.lineCount);
        EXPECT_EQ((TextLineRange{0, 3}), extents.lines[0]);
        EXPECT_GT(font->MeasureText(text).Width(), Width("a"));
    }

    // GDI's Unicode ranges of a font answer under Wine as on Windows: the characters Open Sans maps,
    // in order, and none of those it lacks.
    TEST_F(FontTests, UnicodeRangesAreTheCharactersTheFontHas)
    {
        core::Array<uint32_t> bounds;
        ASSERT_TRUE(static_cast<GDIFont&>(*font).UnicodeRanges(bounds));
        // The array is flat: each even index holds the first character of a range and the next
        // index its last, both inclusive.
        ASSERT_EQ(bounds.Count() % 2, 0u);
        const auto has = [&](uint32_t c) {
            for (uint64_t i = 0; i + 1 < bounds.Count(); i += 2)
                if (bounds[i] <= c && c <= bounds[i + 1])
                    return true;
            return false;
        };
        for (uint64_t i = 0; i + 1 < bounds.Count(); i += 2)
        {
            EXPECT_LE(bounds[i], bounds[i + 1]);
            if (i > 0)
            {
                // Each range must start after the previous one ends, so ranges neither overlap nor
                // run backwards, though they may touch.
                EXPECT_GT(bounds[i], bounds[i - 1]);
            }
        }
        for (uint32_t c : {0x41u, 0x7Au, 0xFCu, 0x1EAAu, 0x301u})
            EXPECT_TRUE(has(c)) << c;
        // U+0308 is close to U+0301, which the font does have, so a range stretched across a gap
        // would be noticed.
        for (uint32_t c : {0x308u, 0x2622u, 0x222Eu, 0xD80u})
            EXPECT_FALSE(has(c)) << c;
    }

    // The base class's layout, for fonts without their own: split at line
    // feeds, each line measured, nothing broken.
    TEST(FontBaseTests, DefaultLayOutSplitsAtLineFeeds)
    {
        class FixedFont : public Font
        {
        public:
            float Height() const override { return 10; }
            float LineSpacing() const override { return 12; }
            GlyphMetrics MeasureCharacter(uint32_t) override { return {0, 2, 5, -8, 5}; }
            // Reports one line whatever the text holds, at 5 units per unit of length, so the
            // splitting must come from the base class. Measuring all 16 bytes at once would give a
            // width of 80 instead of 45.
            TextExtents MeasureText(core::StringView text) override
            {
                TextExtents e;
                e.top = -8;
                e.right = 5.0f * static_cast<float>(text.Length());
                e.bottom = 2;
                e.lineCount = 1;
                return e;
            }
            void DrawCharacter(LegacyImage&, core::Vector2<float>, const TextStyle&, uint32_t) override {}
            void BlendText(uint8_t*, core::Vector2<unsigned>, PixelFormat, core::Vector2<float>, core::Vector2<float>,
                           const TextStyle&, core::StringView) override {}
            void BlendTextIntoImage(Image&, core::Vector2<float>, core::Vector2<float>, const TextStyle&,
                                    core::StringView) override {}
            void DrawText(LegacyImage&, core::Vector2<float>, const TextStyle&, core::StringView) override {}
            void RenderText(uint8_t*, core::Vector2<unsigned>, PixelFormat, core::Vector2<float>, core::Vector2<float>,
                            const TextStyle&, core::StringView) override {}
        };
        FixedFont font;
        // Every line is wider than the limit of 10 and two contain spaces or could wrap, yet the
        // default layout ignores both the wrap bit and the limit.
        const TextExtents e = font.LayOutText("ab cd\nwxyz long\n", Wrapping(), 10);
        ASSERT_EQ(3u, e.lineCount);
        EXPECT_EQ((TextLineRange{0, 5}), e.lines[0]);
        EXPECT_EQ((TextLineRange{6, 9}), e.lines[1]);
        EXPECT_EQ((TextLineRange{16, 0}), e.lines[2]);
        EXPECT_EQ(0.0f, e.left);
        EXPECT_EQ(45.0f, e.right);
        EXPECT_EQ(-8.0f, e.top);
        // The height is three line spacings of 12 counted from the top, not three heights of 10.
        EXPECT_EQ(-8.0f + 36.0f, e.bottom);
    }
}
}
