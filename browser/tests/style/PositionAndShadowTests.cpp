// Positions, border radii, shadow lists and filter lists of the style builder.

#include "StyleTestSupport.h"

#include "browser/style/PositionValues.h"

#include <gtest/gtest.h>

#include <string>

namespace position_and_shadow_tests
{
using namespace browser::style;
using style_test::MathToken;
using style_test::Value;

namespace
{
    // Needed by the parsers' signatures; the lengths below are all in px, so the numbers do not
    // affect any result.
    const FontContext kFont{16, 8, 16};

    // "50%", "10px" or "100%-10px" (a percentage with an offset).
    std::string Describe(const LengthPercentage& v)
    {
        // std::to_string writes six decimals, so 10 becomes "10.000000". Removing the zeros leaves
        // "10.", then the point goes. The point also stops the trimming, so the zero in 10 itself
        // survives.
        auto number = [](float f) {
            std::string s = std::to_string(f);
            s.erase(s.find_last_not_of('0') + 1);
            if (!s.empty() && s.back() == '.')
                s.pop_back();
            return s;
        };
        if (!v.IsPercentage())
            return number(v.value) + "px";
        std::string text = number(v.value) + "%";
        // A negative number brings its own sign, so only a positive offset needs a plus. The value
        // 100 with offset -10 reads "100%-10".
        if (v.offset != 0)
            text += (v.offset > 0 ? "+" : "") + number(v.offset);
        return text;
    }

    // Without cursorOut the text must be used up, and leftover tokens give "PARTIAL". A caller
    // that passes cursorOut takes over that check and gets the stopping point instead.
    std::string Position(const char* text, uint64_t* cursorOut = nullptr)
    {
        auto tokens = Value(text);
        uint64_t cursor = 0;
        LengthPercentage x;
        LengthPercentage y;
        if (!ParsePosition(tokens, cursor, kFont, x, y))
            return "FAIL";
        if (cursorOut != nullptr)
            *cursorOut = cursor;
        else if (cursor != tokens.Count())
            return "PARTIAL";
        return Describe(x) + " " + Describe(y);
    }
}

TEST(Positions, KeywordsComponentsAndEdgeOffsets)
{
    // Two keywords may come in either order, but a length in first place is always x, so "10px
    // left" fails. An offset from the right or bottom edge becomes 100% minus the length. "right
    // 30%" has only two parts, so 30% is the y position, not an offset from the right.
    const struct
    {
        const char* text;
        const char* result;
    } cases[] = {
        {"center", "50% 50%"},
        {"top", "50% 0%"},
        {"left", "0% 50%"},
        {"10px", "10px 50%"},
        {"top left", "0% 0%"},
        {"left top", "0% 0%"},
        {"center left", "0% 50%"},
        {"left left", "FAIL"},
        {"top bottom", "FAIL"},
        {"10px left", "FAIL"},
        {"right 10px bottom 20px", "100%-10 100%-20"},
        {"left 10px top", "10px 0%"},
        {"center top 5px", "50% 5px"},
        {"left right 10px", "FAIL"},
        {"10px 20%", "10px 20%"},
        {"right 30%", "100% 30%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Position(c.text), c.result) << c.text;

    uint64_t cursor = 0;
    // Parsing stops in front of red, after three tokens, so that the caller can go on with the
    // rest of a longer value.
    EXPECT_EQ(Position("left 10px top red", &cursor), "10px 0%");
    EXPECT_EQ(cursor, 3u);
}

TEST(Positions, AxesAndComplements)
{
    // An offset from the far edge is turned around: "right 25%" is 100 - 25 = 75%, and "bottom
    // 4px" keeps 100% with an offset of -4. A keyword of the other axis fails, and center takes no
    // offset.
    const struct
    {
        const char* text;
        bool horizontal;
        const char* result;
    } cases[] = {
        {"right 25%", true, "75%"},   {"center 10px", true, "FAIL"}, {"y-end", false, "100%"},
        {"x-start", true, "0%"},      {"top", true, "FAIL"},        {"bottom 4px", false, "100%-4"},
        {"12px", false, "12px"},      {"left 1px 2px", true, "FAIL"},
    };
    for (const auto& c : cases)
    {
        LengthPercentage out;
        bool ok = ParseBackgroundPositionAxis(Value(c.text), c.horizontal, kFont, out);
        EXPECT_EQ(ok ? Describe(out) : "FAIL", c.result) << c.text;
    }

    LengthPercentage offset;
    ASSERT_TRUE(ParseLengthPercentage(MathToken("calc(20% + 5px)"), kFont, offset));
    LengthPercentage complement;
    // The complement is 100% minus the position, so 20% + 5px becomes 80% - 5px. Both parts
    // change, and the calc expression has to agree with them.
    ComplementPosition(offset, complement);
    EXPECT_EQ(complement.value, 80);
    EXPECT_EQ(complement.offset, -5);
    ASSERT_NE(complement.calc.Get(), nullptr);
    // For a base of 200 the position is 45 and the complement 155. A base of 0 leaves just the
    // offset, -5.
    for (float base : {0.0f, 200.0f, 333.0f})
        EXPECT_NEAR(complement.Resolve(base), base - (base * 0.2f + 5), 1e-3) << base;
}

TEST(BorderRadii, ShorthandAndCorners)
{
    // Corners run clockwise from the top left. Missing values are copied from the opposite corner,
    // so with three values the fourth equals the second. Values after the slash are vertical radii
    // and are filled up on their own; without a slash they equal the horizontal ones.
    const struct
    {
        const char* text;
        const char* corners;
    } cases[] = {
        {"10px", "10px/10px 10px/10px 10px/10px 10px/10px"},
        {"10px 20px", "10px/10px 20px/20px 10px/10px 20px/20px"},
        {"1px 2px 3px", "1px/1px 2px/2px 3px/3px 2px/2px"},
        {"10px / 20px", "10px/20px 10px/20px 10px/20px 10px/20px"},
        {"1px 2px 3px 4px / 5px", "1px/5px 2px/5px 3px/5px 4px/5px"},
        {"/ 10px", "FAIL"},
        {"10px /", "FAIL"},
        {"10px / 20px / 30px", "FAIL"},
        {"1px 2px 3px 4px 5px", "FAIL"},
        {"-1px", "FAIL"},
        {"", "FAIL"},
    };
    for (const auto& c : cases)
    {
        BorderRadii radii;
        std::string text;
        if (!ParseBorderRadius(Value(c.text), kFont, radii))
            text = "FAIL";
        else
            for (const CornerRadius& corner : radii.corners)
                text += (text.empty() ? "" : " ") + Describe(corner.horizontal) + "/" + Describe(corner.vertical);
        EXPECT_EQ(text, c.corners) << c.text;
    }
    browser::css::TokenVector computed;
    // A literal -1px is a parse error, as the table shows, but a calc() result below zero is
    // accepted and clamped to 0.
    computed.PushBack(MathToken("calc(-1px)"));
    BorderRadii radii;
    ASSERT_TRUE(ParseBorderRadius(computed, kFont, radii));
    EXPECT_EQ(radii.corners[2].horizontal.value, 0);

    CornerRadius corners[4];
    CornerRadius corner;
    // For one corner the two values are horizontal and vertical, not two corners as in the
    // shorthand.
    ASSERT_TRUE(ParseCornerRadius(Value("10px 20%"), kFont, corner));
    EXPECT_EQ(Describe(corner.horizontal), "10px");
    EXPECT_EQ(Describe(corner.vertical), "20%");
    EXPECT_FALSE(ParseCornerRadius(Value("1px 2px 3px"), kFont, corner));
    // Comparing addresses shows that the function returns a reference into the caller's array, so
    // writing through it changes that corner.
    EXPECT_EQ(&CornerRadiusByName(corners, "border-top-right-radius"), &corners[1]);
    EXPECT_EQ(&CornerRadiusByName(corners, "border-bottom-left-radius"), &corners[3]);
}

TEST(ShadowLists, BoxAndTextShadows)
{
    core::Array<Shadow> shadows;
    ASSERT_TRUE(ParseShadowList(Value("2px 3px"), false, kFont, shadows));
    ASSERT_EQ(shadows.Count(), 1u);
    EXPECT_EQ(shadows[0].x, 2);
    EXPECT_EQ(shadows[0].y, 3);
    EXPECT_EQ(shadows[0].blur, 0);
    EXPECT_EQ(shadows[0].colour.isCurrentColor, 1);
    EXPECT_EQ(shadows[0].inset, 0);

    // A count of -1 means rejection, because none is valid and gives 0. Lengths must stand side by
    // side, so "1px red 2px" fails. Text shadows accept neither a fourth length nor inset.
    const struct
    {
        const char* text;
        bool textShadow;
        int count;
    } cases[] = {
        {"inset 1px 1px red", false, 1},  {"red 1px 1px inset", false, 1}, {"1px", false, -1},
        {"1px 1px -2px", false, -1},      {"1px 1px 2px 3px 4px", false, -1}, {"1px 1px 2px 3px", true, -1},
        {"inset 1px 1px", true, -1},      {"1px 1px red, 2px 2px blue", false, 2}, {"10% 10%", false, -1},
        {"1px red 2px", false, -1},       {"none", false, 0},                {"1px 1px,", false, -1},
        {"1px 1px 2px 3px", false, 1},    {"red red 1px 1px", false, -1},
    };
    for (const auto& c : cases)
    {
        core::Array<Shadow> out;
        // The leftover entry checks that an accepted list replaces the old contents: none must end
        // at 0, not 1.
        out.PushBack({});
        bool ok = ParseShadowList(Value(c.text), c.textShadow, kFont, out);
        EXPECT_EQ(ok, c.count >= 0) << c.text;
        if (ok)
        {
            EXPECT_EQ(out.Count(), static_cast<uint64_t>(c.count)) << c.text;
        }
    }
    ASSERT_TRUE(ParseShadowList(Value("inset 1px 1px red"), false, kFont, shadows));
    EXPECT_EQ(shadows[0].inset, 1);
    EXPECT_EQ(shadows[0].colour.isCurrentColor, 0);
}

TEST(FilterLists, AmountsAndFunctions)
{
    // Percentages become fractions. grayscale stops at 1, so 150% gives 1, while brightness keeps
    // 1.5. Empty parentheses mean a default, 1 for opacity and 0 for blur. Angles are stored in
    // degrees, so half a turn is 180.
    const struct
    {
        const char* text;
        int count;
        float firstAmount;
    } cases[] = {
        {"grayscale(150%)", 1, 1.0f},    {"brightness(150%)", 1, 1.5f},   {"opacity()", 1, 1.0f},
        {"blur()", 1, 0},                {"blur(10%)", -1, 0},             {"contrast(-1)", -1, 0},
        {"url(#f) blur(2px)", 2, 0},     {"drop-shadow(1px 1px red, 2px 2px blue)", -1, 0},
        {"drop-shadow(1px 1px)", 1, 0},  {"hue-rotate(0.5turn)", 1, 180}, {"hue-rotate(1px)", -1, 0},
        {"sepia(0.3) saturate(2)", 2, 0.3f}, {"blur(2px", -1, 0},         {"bogus(1)", -1, 0},
        {"url(\"#g\")", 1, 0},           {"invert(1, 2)", -1, 0},          {"3px", -1, 0},
    };
    for (const auto& c : cases)
    {
        core::Array<FilterFunction> out;
        bool ok = ParseFilterList(Value(c.text), kFont, out);
        EXPECT_EQ(ok, c.count >= 0) << c.text;
        if (ok)
        {
            EXPECT_EQ(out.Count(), static_cast<uint64_t>(c.count)) << c.text;
            // Every accepted row expects at least one function, so reading the first one is
            // meaningful. The empty list from none is checked separately below.
            EXPECT_NEAR(out[0].amount, c.firstAmount, 1e-5) << c.text;
        }
    }
    core::Array<FilterFunction> out;
    ASSERT_TRUE(ParseFilterList(Value("url(#f) blur(2px)"), kFont, out));
    EXPECT_EQ(out[0].kind, 10);
    // The fragment is kept as written, since the parser is given no base address to resolve it
    // against.
    EXPECT_TRUE(out[0].url.View() == "#f");
    EXPECT_EQ(out[1].amount, 2);
    ASSERT_TRUE(ParseFilterList(Value("drop-shadow(1px 1px)"), kFont, out));
    EXPECT_EQ(out[0].shadow.colour.isCurrentColor, 1);
    // The array still holds the drop-shadow from the previous call, so none has to empty it.
    ASSERT_TRUE(ParseFilterList(Value("none"), kFont, out));
    EXPECT_TRUE(out.IsEmpty());
    browser::css::TokenVector whitespace = browser::css::Tokenize("  ");
    // Whitespace alone is not an empty filter list; that has to be spelled none.
    EXPECT_FALSE(ParseFilterList(whitespace, kFont, out));
}
}
