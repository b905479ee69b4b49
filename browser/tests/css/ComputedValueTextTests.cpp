// The small writers of computed values: numbers, lengths, colours, shortening and keyword tables.

#include "browser/css/ComputedValueText.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace computed_value_text_tests
{
using namespace browser::css;
using browser::style::ComputedColour;
using browser::style::ComputedStyle;
using browser::style::LengthPercentage;
using browser::style::Rgba;

namespace
{
    // The two overloads let the tests wrap an owned string or a view in the same way. Both copy by
    // length, so they need no terminating zero and the result does not depend on the source
    // staying alive.
    std::string Text(const core::String& text)
    {
        return std::string(text.Data(), text.Length());
    }
    std::string Text(core::StringView text)
    {
        return std::string(text.Data(), text.Length());
    }
}

// The six digits limit the fraction, not the whole part: 123.456789 has three digits before the
// point and keeps three after it, while 1234567.5 keeps all seven and rounds to 1234568. Decimals
// stop at six places, so 0.0000015 becomes 0.000002 and 1e-7 becomes 0.
TEST(ComputedNumberText, SixSignificantDigitsWithoutExponent)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Trailing zeros are dropped after rounding, so 99.99995 gives 100. A negative value that
    // rounds to zero loses its sign, and the float 0.1f, slightly off once widened to double,
    // still reads 0.1.
    const Case cases[] = {
        {0.5, "0.5"},
        {1.0 / 3.0, "0.333333"},
        {2.0 / 3.0, "0.666667"},
        {123.456789, "123.457"},
        {1234567.5, "1234568"},
        {99.99995, "100"},
        {3.14159265, "3.14159"},
        {-2.5, "-2.5"},
        {-0.0, "0"},
        {-1e-7, "0"},
        {1e-7, "0"},
        {static_cast<double>(0.1f), "0.1"},
        {100, "100"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {1e18, "1000000000000000000"},
        {-2.5e18, "-2500000000000000000"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {0.0000015, "0.000002"},
        {999999.9, "1000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(SerializeNumber(c.value)), c.text) << c.text;
}

TEST(ComputedNumberText, PixelsDegreesAndLengthPercentages)
{
    EXPECT_EQ(Text(SerializePixels(0)), "0px");
    EXPECT_EQ(Text(SerializePixels(-1.5f)), "-1.5px");
    EXPECT_EQ(Text(SerializeDegrees(45)), "45deg");

    // Zero keeps its unit. A percentage without an offset stays plain; with one it becomes a
    // calc() whose operator carries the sign, so an offset of -10 is written as "- 10px" and not
    // "+ -10px".
    EXPECT_EQ(Text(SerializeLengthPercentage(LengthPercentage(0))), "0px");
    EXPECT_EQ(Text(SerializeLengthPercentage(LengthPercentage::Percentage(50))), "50%");
    EXPECT_EQ(Text(SerializeLengthPercentage(LengthPercentage::Percentage(50, -10))), "calc(50% - 10px)");
    EXPECT_EQ(Text(SerializeLengthPercentage(LengthPercentage::Percentage(50, 10))), "calc(50% + 10px)");

    // A calc holder is read only for percentages: a length keeps its px text.
    LengthPercentage withHolder = LengthPercentage::Percentage(50);
    withHolder.calc = browser::style::SharedValue::Make(browser::css::CalcExpression());
    LengthPercentage length(12);
    length.calc = withHolder.calc;
    EXPECT_EQ(Text(SerializeLengthPercentage(length)), "12px");
}

// Alpha is the byte divided by 255, rounded to three decimals: 51 gives 0.2, 1 gives 0.0039 and so
// 0.004, 128 gives 0.50196 and so 0.502. Only 255 uses the rgb() form.
TEST(ComputedColourText, RgbAndAlphaToThreeDecimals)
{
    struct Case
    {
        Rgba colour;
        const char* text;
    };
    const Case cases[] = {
        {Rgba{0, 0, 0, 255}, "rgb(0, 0, 0)"},
        {Rgba{0, 0, 0, 0}, "rgba(0, 0, 0, 0)"},
        {Rgba{255, 128, 7, 51}, "rgba(255, 128, 7, 0.2)"},
        {Rgba{1, 2, 3, 1}, "rgba(1, 2, 3, 0.004)"},
        {Rgba{1, 2, 3, 254}, "rgba(1, 2, 3, 0.996)"},
        {Rgba{1, 2, 3, 128}, "rgba(1, 2, 3, 0.502)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(SerializeRgba(c.colour)), c.text) << c.text;
}

TEST(ComputedColourText, ResolvesCurrentColorAndKeptText)
{
    ComputedStyle style;
    style.color = Rgba{255, 0, 0, 255};

    // A default-constructed colour stands for currentcolor, so the style's red is written and the
    // text is not consulted.
    ComputedColour current;
    current.text = "nonsense";
    EXPECT_EQ(Text(SerializeComputedColour(current, style)), "rgb(255, 0, 0)") << "currentcolor wins over text";

    // Kept text takes precedence over the stored blue. Half red and half blue is 127.5 in each of
    // the two channels, which rounds to 128.
    ComputedColour kept = ComputedColour::Of(Rgba{0, 0, 255, 255});
    kept.text = "color-mix(in srgb, currentcolor 50%, blue)";
    EXPECT_EQ(Text(SerializeComputedColour(kept, style)), "rgb(128, 0, 128)") << "the text is parsed against color";

    // Text that does not parse gives transparent black; it does not fall back to the stored blue.
    kept.text = "not a colour";
    EXPECT_EQ(Text(SerializeComputedColour(kept, style)), "rgba(0, 0, 0, 0)");

    EXPECT_EQ(Text(SerializeComputedColour(ComputedColour::Of(Rgba{1, 2, 3, 255}), style)), "rgb(1, 2, 3)");
}

// Sides come in the CSS order top, right, bottom, left. The left is dropped if it equals the
// right, then the bottom if it equals the top, then the right if it equals the top. In "1px 1px
// 1px 2px" the left differs, so nothing before it can go.
TEST(ComputedValueShortening, FourSidesAndPairs)
{
    struct Case
    {
        const char* sides[4];
        const char* text;
    };
    const Case cases[] = {
        {{"1px", "2px", "1px", "2px"}, "1px 2px"},     {{"1px", "2px", "3px", "2px"}, "1px 2px 3px"},
        {{"1px", "1px", "1px", "1px"}, "1px"},         {{"1px", "1px", "1px", "2px"}, "1px 1px 1px 2px"},
        {{"1px", "2px", "2px", "2px"}, "1px 2px 2px"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(CompactFourValues(c.sides[0], c.sides[1], c.sides[2], c.sides[3])), c.text) << c.text;

    EXPECT_EQ(Text(CompactValuePair("center", "center")), "center");
    EXPECT_EQ(Text(CompactValuePair("center", "start")), "center start");
}

// Pins codes to keywords, so inserting a keyword in the middle of a table shows up as a failure
// here.
TEST(ComputedKeywordTables, CodesAndOverflowPositions)
{
    EXPECT_EQ(Text(BorderStyleName(0)), "none");
    EXPECT_EQ(Text(BorderStyleName(9)), "outset");
    EXPECT_EQ(Text(ContentDistributionName(7)), "normal");
    EXPECT_EQ(Text(ContentDistributionName(13)), "last baseline");
    EXPECT_EQ(Text(SelfAlignmentName(17)), "legacy center");
    EXPECT_EQ(Text(ListStyleTypeName(2)), "decimal-leading-zero");
    EXPECT_EQ(Text(ListStyleTypeName(16)), "string");
    // Code 16 is the last entry, so 17 must give an empty name instead of reading beyond the
    // table.
    EXPECT_EQ(Text(ListStyleTypeName(17)), "") << "past the end of the table";

    EXPECT_EQ(Text(SerializeAlignment("center", 1)), "safe center");
    EXPECT_EQ(Text(SerializeAlignment("end", 2)), "unsafe end");
    EXPECT_EQ(Text(SerializeAlignment("end", 0)), "end");
    // With no keyword the overflow prefix is dropped too, so no stray "safe " is written.
    EXPECT_EQ(Text(SerializeAlignment("", 1)), "");
}
}
