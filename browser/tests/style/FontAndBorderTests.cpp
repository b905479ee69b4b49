// Font properties with the font shorthand, and the border and outline
// shorthands with the per-side longhands.

#include "StyleTestSupport.h"

#include "browser/style/BorderValues.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/FontValues.h"

#include <gtest/gtest.h>

#include <string>

namespace font_and_border_tests
{
using namespace browser::style;
using style_test::Value;

namespace
{
    // Builds the copy from pointer and length, so it does not rely on a terminating null.
    std::string Text(const core::String& s)
    {
        return std::string(s.Data(), s.Length());
    }

    // Shared by the border, outline and side tests. Their lengths are in px or are keywords, so
    // none of their results depends on these numbers.
    const FontContext kFont{16, 8, 16};
}

// Checks font-size, font-weight and font-style one component at a time, including values relative
// to a parent that is passed in directly.
TEST(FontValues, SizesWeightsAndStyles)
{
    // The words larger and smaller step through the keyword sizes when the parent is one of them:
    // 16 goes to 18 and 13 to 10. Off the scale, or at its end, the factor 1.2 is used, as for 15,
    // 9 and 48. Percentages and em use the parent, 150% of 20 being 30, and rem uses its own base,
    // 2 * 10.
    const struct
    {
        const char* text;
        float parent;
        float rem;
        bool ok;
        float px;
    } sizes[] = {
        {"larger", 16, 16, true, 18},        {"larger", 15, 16, true, 15 * 1.2f}, {"smaller", 9, 16, true, 9 / 1.2f},
        {"larger", 48, 16, true, 48 * 1.2f}, {"smaller", 13, 16, true, 10},       {"150%", 20, 16, true, 30},
        {"-1px", 16, 16, false, 0},          {"2rem", 16, 10, true, 20},          {"x-large", 10, 16, true, 24},
        {"2em", 12, 16, true, 24},           {"big", 16, 16, false, 0},           {"-10%", 16, 16, false, 0},
    };
    for (const auto& c : sizes)
    {
        // A value that no row expects, so a parser that reports success without writing the result
        // fails.
        float px = -5;
        EXPECT_EQ(ParseFontSize(Value(c.text)[0], c.parent, 8, c.rem, px), c.ok) << c.text << " from " << c.parent;
        if (c.ok)
        {
            EXPECT_EQ(px, c.px) << c.text << " from " << c.parent;
        }
    }

    // The relative weights depend on bands of the parent's weight: bolder gives 400 at 349 but 700
    // at 350, and 900 at 550. Numbers must lie between 1 and 1000, and fractions are cut off, so
    // 650.9 becomes 650.
    const struct
    {
        const char* text;
        int32_t parent;
        bool ok;
        int32_t weight;
    } weights[] = {
        {"bolder", 350, true, 700}, {"bolder", 349, true, 400}, {"bolder", 550, true, 900}, {"lighter", 549, true, 100},
        {"lighter", 750, true, 700}, {"0", 400, false, 0},      {"1001", 400, false, 0},    {"1000", 400, true, 1000},
        {"650.9", 400, true, 650},  {"BOLD", 400, true, 700},   {"1px", 400, false, 0},
    };
    for (const auto& c : weights)
    {
        int32_t weight = -1;
        EXPECT_EQ(ParseFontWeight(Value(c.text)[0], c.parent, weight), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(weight, c.weight) << c.text;
        }
    }

    uint8_t code;
    EXPECT_TRUE(ParseFontStyle(Value("oblique")[0], code));
    // Oblique shares its code with italic, which also gives 1 in the shorthand test.
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(ParseFontStyle(Value("slanted")[0], code));
}

// Checks the two outputs of line-height, and that a family list is either normalised or refused as
// a whole.
TEST(FontValues, LineHeightAndFamilies)
{
    float px = 0;
    float number = 0;
    ASSERT_TRUE(ParseLineHeight(Value("1.5")[0], 20, 8, 16, px, number));
    EXPECT_EQ(px, 30);
    // A plain number is kept beside the computed 1.5 * 20 = 30. A percentage computes to the same
    // 30 but leaves the number at 0, which is how the two can be told apart.
    EXPECT_EQ(number, 1.5f);
    ASSERT_TRUE(ParseLineHeight(Value("150%")[0], 20, 8, 16, px, number));
    EXPECT_EQ(px, 30);
    EXPECT_EQ(number, 0);
    EXPECT_FALSE(ParseLineHeight(Value("-1")[0], 20, 8, 16, px, number));
    ASSERT_TRUE(ParseLineHeight(Value("normal")[0], 20, 8, 16, px, number));
    // -1 stands for normal. It cannot be mistaken for a length, as negative line heights are
    // refused.
    EXPECT_EQ(px, -1);

    // Accepted lists lose their quotes and get a comma and one space between names. A null family
    // marks input that must be refused, such as a stray comma at either end or a length after a
    // name.
    const struct
    {
        const char* text;
        const char* family;
    } families[] = {
        {"\"Helvetica Neue\", Arial , sans-serif", "Helvetica Neue, Arial, sans-serif"},
        {"Times New Roman", "Times New Roman"},
        {"Arial,", nullptr},
        {", Arial", nullptr},
        {"", nullptr},
        {"Arial 3px", nullptr},
        {"A,B", "A, B"},
    };
    for (const auto& c : families)
    {
        core::String text;
        EXPECT_EQ(ParseFontFamily(Value(c.text), 0, text), c.family != nullptr) << c.text;
        if (c.family != nullptr)
        {
            EXPECT_EQ(Text(text), c.family) << c.text;
        }
    }
}

// The same style object goes through the whole test, so the order of the calls matters: each check
// sees what the earlier shorthands left behind.
TEST(FontValues, Shorthand)
{
    ComputedStyle parent;
    ComputedStyle s;
    s.fontFamily = "Kept";
    ApplyFontShorthand(s, &parent, Value("italic bold 12px/30px Georgia, serif"), 16, 8);
    EXPECT_EQ(s.fontStyle, 1);
    EXPECT_EQ(s.fontWeight, 700);
    EXPECT_EQ(s.fontSize, 12);
    EXPECT_EQ(s.lineHeight, 30);
    EXPECT_EQ(Text(s.fontFamily), "Georgia, serif");

    // Set by hand so that the next shorthand, which does not mention it, can be seen to reset it.
    s.fontVariant = 1;
    ApplyFontShorthand(s, &parent, Value("12px"), 16, 8);
    EXPECT_EQ(s.fontWeight, 400);
    EXPECT_EQ(s.fontStyle, 0);
    EXPECT_EQ(s.fontVariant, 0);
    EXPECT_EQ(s.lineHeight, -1);
    EXPECT_EQ(Text(s.fontFamily), "Georgia, serif") << "a missing family keeps the old one";

    // A refused shorthand must change nothing at all. The first text has no size; the second has a
    // valid weight and size before its negative line height, so applying parts while reading would
    // show up here.
    const ComputedStyle before = s;
    ApplyFontShorthand(s, &parent, Value("bold italic"), 16, 8);
    EXPECT_TRUE(s == before);
    ApplyFontShorthand(s, &parent, Value("bold 12px/-3px Arial"), 16, 8);
    EXPECT_TRUE(s == before);

    ApplyFontShorthand(s, &parent, Value("12px/normal Arial"), 16, 8);
    EXPECT_EQ(s.lineHeight, -1);
    EXPECT_EQ(Text(s.fontFamily), "Arial");
    // Zero needs no unit, and a font size of 0 is valid.
    ApplyFontShorthand(s, &parent, Value("0 Arial"), 16, 8);
    EXPECT_EQ(s.fontSize, 0);
    // Oblique takes an angle of at most 90 degrees either way.
    ApplyFontShorthand(s, &parent, Value("oblique 10deg 12px serif"), 16, 8);
    EXPECT_EQ(s.fontStyle, 1);
    EXPECT_EQ(s.fontSize, 12);
    EXPECT_EQ(Text(s.fontFamily), "serif");
    const ComputedStyle oblique = s;
    // The size of 14px differs from the current 12, so a partly applied value would be noticed. An
    // angle after italic is refused, however small.
    for (const char* refused : {"oblique 91deg 14px serif", "italic 10deg 14px serif", "oblique -91deg 14px serif"})
    {
        ApplyFontShorthand(s, &parent, Value(refused), 16, 8);
        EXPECT_TRUE(s == oblique) << refused;
    }
    // Without a parent style 2em still resolves, to 2 * 16 = 32, and the line height follows the
    // new size: 1.5 * 32 = 48.
    ApplyFontShorthand(s, nullptr, Value("small-caps 2em/1.5 x"), 16, 8);
    EXPECT_EQ(s.fontVariant, 1);
    EXPECT_EQ(s.fontSize, 32);
    EXPECT_EQ(s.lineHeight, 48);
    EXPECT_EQ(s.lineHeightNumber, 1.5f);
}

// Checks that a border shorthand sets width, style and colour together for the sides listed, with
// omitted parts going back to their initial values.
TEST(BorderValues, BorderShorthands)
{
    // Side indices run top, right, bottom, left.
    static const uint8_t kAll[4] = {0, 1, 2, 3};
    static const uint8_t kTop[1] = {0};
    ComputedStyle s;
    // Any source will do here; it only has to be cleared by the shorthand for all four sides.
    s.borderImage.source = "x";
    ApplyBorderShorthand(s, Value("2px red"), kAll, 4, kFont);
    EXPECT_EQ(s.borderLeftWidth, 2);
    EXPECT_EQ(s.borderLeftStyle, 0);
    EXPECT_EQ(s.borderLeftColor.isCurrentColor, 0);
    EXPECT_TRUE(s.borderLeftColor.rgba == (Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(s.borderImage.source.IsEmpty());

    // Each part may appear once, and one unknown word spoils the whole value. Every text is tried
    // on a copy that must stay equal to the original.
    for (const char* invalid : {"solid solid", "red blue", "1px 2px", "solid bogus"})
    {
        ComputedStyle t = s;
        ApplyBorderShorthand(t, Value(invalid), kAll, 4, kFont);
        EXPECT_TRUE(t == s) << invalid;
    }
    ApplyBorderShorthand(s, Value("thin dashed"), kAll, 4, kFont);
    EXPECT_EQ(s.borderTopWidth, 1);
    EXPECT_EQ(s.borderTopStyle, 3);
    ApplyBorderShorthand(s, Value("none"), kAll, 4, kFont);
    // The width goes back to medium, 3, and is not forced to 0 by the style none.
    EXPECT_EQ(s.borderTopWidth, 3);
    EXPECT_EQ(s.borderTopColor.isCurrentColor, 1);

    // Setting one side must leave the border image alone, and the right width keeps the 3 from the
    // call before.
    s.borderImage.source = "y";
    ApplyBorderShorthand(s, Value("1px solid"), kTop, 1, kFont);
    EXPECT_EQ(s.borderTopWidth, 1);
    EXPECT_EQ(s.borderRightWidth, 3);
    EXPECT_TRUE(s.borderImage.source.View() == "y");

    // Missing colours are filled from the opposite side: with two, top equals bottom and right
    // equals left; with three, only left is copied, from right. No colours or more than four are
    // refused.
    ComputedColour colours[4];
    ASSERT_TRUE(ParseBorderColors(Value("red green"), colours));
    EXPECT_TRUE(colours[0].rgba == colours[2].rgba);
    EXPECT_TRUE(colours[1].rgba == colours[3].rgba);
    EXPECT_FALSE(colours[0].rgba == colours[1].rgba);
    ASSERT_TRUE(ParseBorderColors(Value("red green blue"), colours));
    EXPECT_TRUE(colours[1].rgba == colours[3].rgba);
    EXPECT_FALSE(ParseBorderColors(Value("red red red red red"), colours));
    EXPECT_FALSE(ParseBorderColors(Value(""), colours));
    EXPECT_FALSE(ParseBorderColors(Value("red 1px"), colours));
}

// Checks the outline shorthand, then the helpers that pick a box side out of a property name and
// apply the value to it.
TEST(BorderValues, OutlineAndSideLonghands)
{
    ComputedStyle s;
    // The offset is not part of the outline shorthand, so this 4 must survive the calls below.
    s.outlineOffset = 4;
    ApplyOutlineShorthand(s, Value("auto 2px"), kFont);
    EXPECT_EQ(s.outlineStyle, browser::style::kOutlineStyleAuto);
    EXPECT_EQ(s.outlineWidth, 2);
    ApplyOutlineShorthand(s, Value("1px solid red"), kFont);
    EXPECT_EQ(s.outlineColor.isCurrentColor, 0);
    EXPECT_EQ(s.outlineOffset, 4);
    ApplyOutlineShorthand(s, Value("invert"), kFont);
    // The keyword invert is stored as the current colour.
    EXPECT_EQ(s.outlineColor.isCurrentColor, 1);

    ComputedColour colour;
    EXPECT_TRUE(ParseOutlineColor(Value("invert"), colour));
    EXPECT_EQ(colour.isCurrentColor, 1);
    EXPECT_FALSE(ParseOutlineColor(Value("invert red"), colour));

    // The text between prefix and suffix must be exactly one side name, so a missing or unknown
    // side fails. An expected side of -1 marks those rows.
    const struct
    {
        const char* name;
        const char* prefix;
        const char* suffix;
        int side;
    } names[] = {
        {"border-top-width", "border-", "-width", 0}, {"border-middle-width", "border-", "-width", -1},
        {"border--width", "border-", "-width", -1},   {"margin-left", "margin-", "", 3},
        {"border-bottom", "border-", "", 2},          {"border-", "border-", "", -1},
    };
    for (const auto& c : names)
    {
        // 9 lies outside the side indices 0 to 3, so a match that forgets to store its side is
        // caught.
        uint8_t side = 9;
        EXPECT_EQ(MatchSidePropertyName(c.name, c.prefix, c.suffix, side), c.side >= 0) << c.name;
        if (c.side >= 0)
        {
            EXPECT_EQ(side, c.side) << c.name;
        }
    }

    EXPECT_TRUE(ApplySideProperty(s, "border-top-width", Value("medium"), kFont));
    EXPECT_EQ(s.borderTopWidth, 3);
    // Padding cannot be negative, while a margin can, so the same value is refused here and
    // accepted on the next line.
    EXPECT_FALSE(ApplySideProperty(s, "padding-left", Value("-1px"), kFont));
    EXPECT_TRUE(ApplySideProperty(s, "margin-left", Value("-1px"), kFont));
    EXPECT_EQ(s.marginLeft.value.value, -1);
    EXPECT_TRUE(ApplySideProperty(s, "border-right-color", Value("currentcolor"), kFont));
    EXPECT_TRUE(ApplySideProperty(s, "border-left", Value("dotted 4px"), kFont));
    EXPECT_EQ(s.borderLeftStyle, 2);
    EXPECT_EQ(s.borderLeftWidth, 4);
    // The return value also reports names that belong to no side, not just bad values.
    EXPECT_FALSE(ApplySideProperty(s, "border-middle-width", Value("1px"), kFont));
}
}
