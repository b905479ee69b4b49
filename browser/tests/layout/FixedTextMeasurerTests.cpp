// The fixed-metrics text measurer: widths, metrics and its box rendering.

#include "browser/fonts/MeasurerFace.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

namespace fixed_text_measurer_tests
{
using browser::layout::FixedTextMeasurer;
using browser::layout::TextMask;

namespace
{
    browser::style::ComputedStyle StyleOfSize(float size)
    {
        browser::style::ComputedStyle style;
        style.fontSize = size;
        return style;
    }
}

TEST(FixedTextMeasurer, WidthsAndMetrics)
{
    FixedTextMeasurer measurer;
    const browser::style::ComputedStyle style = StyleOfSize(20);
    const struct
    {
        // Each counted code point is half the font size wide, here 10, whatever its script: the
        // ideograph and the accented letter together give 20, not 30.
        const char* text;
        float width;
    } cases[] = {
        {"abcd", 40},
        {"ab\xC2\xAD" "cd", 40}, // the soft hyphen is ignorable
        {"", 0},
        {"a b", 30},
        {"\xE6\xB0\xB4\xC3\xA9", 20},
        {"e\xCC\x81", 20}, // a combining mark is a code point of its own
        {"\xFF\xFE", 20},  // stray bytes each count
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(measurer.TextWidth(c.text, style), c.width) << c.text;

    // The metrics are fixed fractions of the size: 0.8 ascent, 0.2 descent, 0.5 x-height and 1.2
    // line spacing. Ascent and descent add up to the full 20.
    const browser::layout::FontMetrics metrics = measurer.FontMetrics(style);
    EXPECT_FLOAT_EQ(metrics.ascent, 16);
    EXPECT_FLOAT_EQ(metrics.descent, 4);
    EXPECT_FLOAT_EQ(metrics.xHeight, 10);
    EXPECT_FLOAT_EQ(metrics.capHeight, 16);
    EXPECT_FLOAT_EQ(metrics.zeroAdvance, 10);
    EXPECT_FLOAT_EQ(metrics.lineSpacing, 24);
    EXPECT_FLOAT_EQ(metrics.underlineThickness, 0);
    EXPECT_FLOAT_EQ(measurer.IdeographAdvance(style), 10);
    EXPECT_EQ(measurer.FontHandle({}), nullptr);
}

TEST(FixedTextMeasurer, RasterisesBoxesForVisibleCodePoints)
{
    FixedTextMeasurer measurer;
    browser::style::ComputedStyle style = StyleOfSize(10);
    TextMask mask;
    ASSERT_TRUE(measurer.RasteriseText("a b", style, 1, mask));
    EXPECT_EQ(mask.left, 0);
    // The top is measured from the baseline with y growing downwards, so a box as tall as the
    // ascent of 8 starts at -8.
    EXPECT_EQ(mask.top, -8);
    EXPECT_EQ(mask.width, 15u);
    EXPECT_EQ(mask.height, 8u);
    EXPECT_FLOAT_EQ(mask.advance, 15);
    ASSERT_EQ(mask.coverage.Count(), 15u * 8u);
    // Coverage is stored row by row without padding. Columns 5 to 9 belong to the space, which
    // advances the pen but paints nothing.
    for (uint32_t row = 0; row < 8; ++row)
        for (uint32_t column = 0; column < 15; ++column)
            EXPECT_EQ(mask.coverage[row * 15 + column], column < 5 || column >= 10 ? 255 : 0) << row << "," << column;

    // Spacing moves the pen; word spacing only after a space.
    style.letterSpacing = 1;
    style.wordSpacing = 3;
    // The scale of 2 applies to the spacings as well: each code point advances 10 + 2, and the
    // space adds another 6, so b starts at 12 + 12 + 6 = 30. The mask ends with the last box at
    // 40, while the advance of 42 includes the trailing letter spacing.
    ASSERT_TRUE(measurer.RasteriseText("a b", style, 2, mask));
    EXPECT_FLOAT_EQ(mask.advance, 3 * 12 + 6);
    EXPECT_EQ(mask.width, 40u); // boxes 0-10 and 30-40
    EXPECT_EQ(mask.coverage[11], 0);
    EXPECT_EQ(mask.coverage[29], 0);
    EXPECT_EQ(mask.coverage[30], 255);

    // Nothing visible: width 0, height still from the size.
    ASSERT_TRUE(measurer.RasteriseText("", StyleOfSize(10), 1.5f, mask));
    // The scaled size is 15, so the height is 0.8 * 15 = 12 even though there are no columns to
    // store.
    EXPECT_EQ(mask.width, 0u);
    EXPECT_EQ(mask.height, 12u);
    EXPECT_EQ(mask.top, -12);
    EXPECT_FLOAT_EQ(mask.advance, 0);
    EXPECT_TRUE(mask.coverage.IsEmpty());
    ASSERT_TRUE(measurer.RasteriseText(" \xC2\xAD", StyleOfSize(10), 1, mask));
    // The space contributes its advance of 5 and the soft hyphen contributes nothing; neither
    // widens the mask.
    EXPECT_EQ(mask.width, 0u);
    EXPECT_FLOAT_EQ(mask.advance, 5);
}
}
