// Sizing, aspect-ratio, vertical-align, text decoration, list-style and the
// box keyword properties (display, overflow, flex, object-fit, blending).

#include "StyleTestSupport.h"

#include "browser/style/BoxKeywords.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/SizingValues.h"

#include <gtest/gtest.h>

#include <string>

namespace keyword_value_tests
{
using namespace browser::style;
using style_test::Value;

namespace
{
    // Passed to each parser here that takes a font. The inputs use only px, percentages and
    // keywords, so no expected value below depends on these three numbers.
    const FontContext kFont{16, 8, 16};
}

TEST(SizingValues, KeywordsAndFitContent)
{
    uint8_t keyword = 0;
    OptionalLP fit;
    // The argument comes back through fit and the form itself through keyword. The percentage is
    // stored as 50, not as the fraction 0.5.
    ASSERT_TRUE(ParseSizingValue(Value("fit-content(50%)"), kFont, keyword, fit));
    EXPECT_EQ(keyword, 3);
    EXPECT_TRUE(fit.present);
    EXPECT_EQ(fit.value.value, 50);
    EXPECT_TRUE(fit.value.IsPercentage());
    // For rejected input only the return value is checked, so callers get no promise here about
    // what keyword and fit hold afterwards.
    EXPECT_FALSE(ParseSizingValue(Value("fit-content(-1px)"), kFont, keyword, fit));
    EXPECT_FALSE(ParseSizingValue(Value("fit-content(1px, 2px)"), kFont, keyword, fit));
    // Bare fit-content yields the same keyword 3 as the function form. Only fit.present tells the
    // two apart, so a caller has to read both.
    ASSERT_TRUE(ParseSizingValue(Value("fit-content"), kFont, keyword, fit));
    EXPECT_EQ(keyword, 3);
    EXPECT_FALSE(fit.present);
    ASSERT_TRUE(ParseSizingValue(Value("-webkit-fill-available"), kFont, keyword, fit));
    EXPECT_EQ(keyword, 4);
    // A vendor prefix maps to the code of the plain keyword: 2 is also what max-content gives for
    // flex-basis further down.
    ASSERT_TRUE(ParseSizingValue(Value("-moz-max-content"), kFont, keyword, fit));
    EXPECT_EQ(keyword, 2);
}

TEST(SizingValues, PropertyRulesForSizes)
{
    ComputedStyle s;
    // One style runs through all the steps, so each accepted value must also undo what the
    // previous one left behind.
    ASSERT_TRUE(ApplySizingProperty("width", Value("min-content"), kFont, s));
    EXPECT_EQ(s.width.kind, 1);
    EXPECT_EQ(s.widthKeyword, 1);
    // A length has to reset both kind and widthKeyword. If only the value were written, the 1 from
    // min-content would still select the keyword.
    ASSERT_TRUE(ApplySizingProperty("width", Value("10px"), kFont, s));
    EXPECT_EQ(s.width.kind, 0);
    EXPECT_EQ(s.widthKeyword, 0);
    // A negative width is refused before anything is written, which is why the 10 from the
    // previous step is still there.
    EXPECT_FALSE(ApplySizingProperty("width", Value("-10px"), kFont, s));
    EXPECT_EQ(s.width.value.value, 10);

    // Three fields describe min-height: the auto flag, the keyword and the fit-content argument.
    // They have to change together, so this step fills the last two for the auto step to clear.
    ASSERT_TRUE(ApplySizingProperty("min-height", Value("fit-content(2px)"), kFont, s));
    EXPECT_EQ(s.minHeightAuto, 0);
    EXPECT_EQ(s.minHeightKeyword, 3);
    EXPECT_TRUE(s.minHeightFitContent.present);
    ASSERT_TRUE(ApplySizingProperty("min-height", Value("auto"), kFont, s));
    EXPECT_EQ(s.minHeightAuto, 1);
    EXPECT_EQ(s.minHeightKeyword, 0);
    EXPECT_FALSE(s.minHeightFitContent.present);

    // For max-width, none is stored as an absent value. Setting 5% first gives none something to
    // remove.
    ASSERT_TRUE(ApplySizingProperty("max-width", Value("5%"), kFont, s));
    EXPECT_TRUE(s.maxWidth.present);
    ASSERT_TRUE(ApplySizingProperty("max-width", Value("none"), kFont, s));
    EXPECT_FALSE(s.maxWidth.present);
    // The initial keywords are not interchangeable: a maximum has no auto and a minimum has no
    // none.
    EXPECT_FALSE(ApplySizingProperty("max-width", Value("auto"), kFont, s));
    EXPECT_FALSE(ApplySizingProperty("min-width", Value("none"), kFont, s));
}

TEST(SizingValues, AspectRatio)
{
    // A single number gets a height of 1, so "2" means 2 / 1. The word auto may stand before or
    // after the ratio, but only once. Rows with ok false carry zeros that are never compared.
    const struct
    {
        const char* text;
        bool ok;
        uint8_t isAuto;
        uint8_t hasRatio;
        float width;
        float height;
    } cases[] = {
        {"16 / 9", true, 0, 1, 16, 9}, {"2", true, 0, 1, 2, 1},         {"auto 4/3", true, 1, 1, 4, 3},
        {"4/3 auto", true, 1, 1, 4, 3}, {"auto", true, 1, 0, 0, 0},     {"auto auto", false, 0, 0, 0, 0},
        {"16 /", false, 0, 0, 0, 0},    {"-1", false, 0, 0, 0, 0},      {"1 / -2", false, 0, 0, 0, 0},
        {"1 2", false, 0, 0, 0, 0},     {"", false, 0, 0, 0, 0},        {"1px", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        // A new object for each row keeps the 4 and 3 of the previous row from showing up in the
        // bare auto row, which expects 0 and 0.
        AspectRatio ratio;
        EXPECT_EQ(ParseAspectRatio(Value(c.text), ratio), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(ratio.isAuto, c.isAuto) << c.text;
        EXPECT_EQ(ratio.hasRatio, c.hasRatio) << c.text;
        EXPECT_EQ(ratio.width, c.width) << c.text;
        EXPECT_EQ(ratio.height, c.height) << c.text;
    }
}

TEST(SizingValues, VerticalAlignAndDecoration)
{
    TaggedLP align;
    // These parsers take one token, hence the [0]. Unlike a width, a vertical-align length may be
    // negative, and keywords match in any case.
    ASSERT_TRUE(ParseVerticalAlign(Value("-3px")[0], kFont, align));
    EXPECT_EQ(align.kind, 8);
    EXPECT_EQ(align.value.value, -3);
    ASSERT_TRUE(ParseVerticalAlign(Value("Super")[0], kFont, align));
    EXPECT_EQ(align.kind, 7);

    // The result is a set of bits: 3 and 12 share none, so the two pairs of lines can be combined.
    // Since 0 is a valid result for none and spelling-error, rejection is written as -1. Both of
    // those keywords, like grammar-error, must stand alone.
    const struct
    {
        const char* text;
        int lines;
    } lines[] = {
        {"underline overline", 3}, {"underline underline", -1}, {"none underline", -1},
        {"spelling-error", 0},     {"none", 0},                  {"blink line-through", 12},
        {"", -1},                  {"grammar-error underline", -1},
    };
    for (const auto& c : lines)
    {
        // No row expects 99, so a row that expects 0 proves that the parser wrote the value.
        uint32_t bits = 99;
        EXPECT_EQ(ParseTextDecorationLine(Value(c.text), bits), c.lines >= 0) << c.text;
        // The guard keeps -1 from being cast to a huge unsigned number and compared with bits.
        if (c.lines >= 0)
        {
            EXPECT_EQ(bits, static_cast<uint32_t>(c.lines)) << c.text;
        }
    }

    TaggedLP length;
    // The flag decides whether from-font is allowed; the same token fails without it and gives
    // kind 1 with it. Lengths are kind 2, may be negative and do not need the flag.
    EXPECT_FALSE(ParseDecorationLength(Value("from-font")[0], false, kFont, length));
    ASSERT_TRUE(ParseDecorationLength(Value("from-font")[0], true, kFont, length));
    EXPECT_EQ(length.kind, 1);
    ASSERT_TRUE(ParseDecorationLength(Value("-2px")[0], false, kFont, length));
    EXPECT_EQ(length.kind, 2);
    uint8_t style;
    // style has no initial value, so this must be an ASSERT: on failure the test returns before
    // reading it.
    ASSERT_TRUE(ParseDecorationStyle(Value("wavy")[0], style));
    EXPECT_EQ(style, 4);
}

TEST(SizingValues, ListStyleShorthand)
{
    // Each none fills a free slot, type or image. "none none" fills both, "none url(a.png)" leaves
    // it the type, and "square url(a.png) none" fails because no slot is left. An omitted type
    // becomes 7, as the "inside" row shows, while a string is type 16.
    const struct
    {
        const char* text;
        bool ok;
        uint8_t type;
        const char* image;
        uint8_t position;
    } cases[] = {
        {"none", true, 0, "", 0},
        {"none none", true, 0, "", 0},
        {"square none", true, 9, "", 0},
        {"none url(a.png)", true, 0, "http://example.test/a.png", 0},
        {"none none square", false, 0, "", 0},
        {"inside inside", false, 0, "", 0},
        {"inside", true, 7, "", 1},
        {"lower-latin", true, 5, "", 0},
        {"\"-\" outside", true, 16, "", 0},
        {"square url(a.png) none", false, 0, "", 0},
        {"none none none", false, 0, "", 0},
        {"square circle", false, 0, "", 0},
    };
    for (const auto& c : cases)
    {
        ComputedStyle s;
        // Starts at 1 so that both outcomes are visible: an accepted shorthand without a position
        // must reset it to 0, and a rejected one must leave it alone.
        s.listStylePosition = 1;
        EXPECT_EQ(ApplyListStyle(Value(c.text), "http://example.test/", s), c.ok) << c.text;
        if (!c.ok)
        {
            EXPECT_EQ(s.listStylePosition, 1) << c.text << " changed the style";
            continue;
        }
        EXPECT_EQ(s.listStyleType, c.type) << c.text;
        EXPECT_EQ(std::string(s.listStyleImage.Data(), s.listStyleImage.Length()), c.image) << c.text;
        EXPECT_EQ(s.listStylePosition, c.position) << c.text;
    }
    ComputedStyle s;
    // Code 16 says only that the marker is a string. The text itself is kept in its own field,
    // without the quotes.
    ASSERT_TRUE(ApplyListStyle(Value("\"-\""), "", s));
    EXPECT_TRUE(s.listStyleTypeString.View() == "-");
}

TEST(BoxKeywords, Display)
{
    // Legacy boxes share their display code with flex: -webkit-inline-box and INLINE-FLEX are both
    // 6, and only legacyBox separates them. Two-word values are order-sensitive, so "block math"
    // passes and "math block" does not.
    const struct
    {
        const char* text;
        bool ok;
        uint8_t display;
        uint8_t flowRoot;
        uint8_t listItem;
        uint8_t legacyBox;
    } cases[] = {
        {"list-item", true, 1, 0, 1, 0},         {"flow", true, 1, 0, 0, 0},
        {"flow-root", true, 1, 1, 0, 0},         {"-webkit-inline-box", true, 6, 0, 0, 1},
        {"-webkit-box", true, 5, 0, 0, 1},       {"INLINE-FLEX", true, 6, 0, 0, 0},
        {"\"block\"", false, 0, 0, 0, 0},        {"block math", true, 1, 0, 0, 0},
        {"inline math", true, 2, 0, 0, 0},       {"math", true, 2, 0, 0, 0},
        {"math block", false, 0, 0, 0, 0},       {"block flow", false, 0, 0, 0, 0},
        {"inline flex", false, 0, 0, 0, 0},      {"none", true, 0, 0, 0, 0},
        {"table-caption", true, 18, 0, 0, 0},    {"", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        ComputedStyle s;
        // No row expects 99, so it reveals a write by a rejected value. The preset list-item flag
        // must be cleared by every accepted value but list-item.
        s.display = 99;
        s.displayListItem = 1;
        EXPECT_EQ(ApplyDisplay(Value(c.text), s), c.ok) << c.text;
        if (!c.ok)
        {
            EXPECT_EQ(s.display, 99) << c.text;
            continue;
        }
        EXPECT_EQ(s.display, c.display) << c.text;
        EXPECT_EQ(s.displayFlowRoot, c.flowRoot) << c.text;
        EXPECT_EQ(s.displayListItem, c.listItem) << c.text;
        EXPECT_EQ(s.displayLegacyBox, c.legacyBox) << c.text;
    }
}

TEST(BoxKeywords, OverflowFlexAndBlending)
{
    // Two values mean x, then y; one value sets both. The longhands take one value and leave the
    // other axis at 0. The overlay keyword gets the same code 3 as auto.
    const struct
    {
        const char* name;
        const char* text;
        bool ok;
        uint8_t x;
        uint8_t y;
    } overflow[] = {
        {"overflow", "hidden scroll", true, 1, 2}, {"overflow", "hidden", true, 1, 1},
        {"overflow", "hidden scroll auto", false, 0, 0}, {"overflow-x", "hidden scroll", false, 0, 0},
        {"overflow", "overlay", true, 3, 3},       {"overflow-y", "clip", true, 0, 4},
        {"overflow", "", false, 0, 0},             {"overflow-x", "auto", true, 3, 0},
    };
    for (const auto& c : overflow)
    {
        ComputedStyle s;
        EXPECT_EQ(ApplyOverflow(c.name, Value(c.text), s), c.ok) << c.name << ": " << c.text;
        EXPECT_EQ(s.overflowX, c.ok ? c.x : 0) << c.text;
        EXPECT_EQ(s.overflowY, c.ok ? c.y : 0) << c.text;
    }

    // Direction and wrap may come in either order, each at most once. The one left out goes back
    // to 0.
    const struct
    {
        const char* text;
        bool ok;
        uint8_t direction;
        uint8_t wrap;
    } flow[] = {
        {"wrap column", true, 2, 1}, {"wrap wrap", false, 0, 0}, {"column", true, 2, 0},
        {"wrap-reverse", true, 0, 2}, {"row row", false, 0, 0},  {"column wrap x", false, 0, 0},
    };
    for (const auto& c : flow)
    {
        ComputedStyle s;
        // The preset 3 shows the reset: "wrap-reverse" names no direction, yet must turn 3 into 0,
        // while a rejected value keeps the 3.
        s.flexDirection = 3;
        EXPECT_EQ(ApplyFlexFlow(Value(c.text), s), c.ok) << c.text;
        EXPECT_EQ(s.flexDirection, c.ok ? c.direction : 3) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(s.flexWrap, c.wrap) << c.text;
        }
    }

    ComputedStyle s;
    // A new style already has basis kind 1, and the refused negative length must not change that.
    EXPECT_FALSE(ApplyFlexBasis(Value("-10px"), kFont, s));
    EXPECT_EQ(s.flexBasis.kind, 1);
    // Both content and auto-like states have kind 1, so the separate flag has to be read too. The
    // next two steps check that a sizing keyword clears the flag and that a percentage clears the
    // keyword.
    ASSERT_TRUE(ApplyFlexBasis(Value("content"), kFont, s));
    EXPECT_EQ(s.flexBasisContent, 1);
    EXPECT_EQ(s.flexBasis.kind, 1);
    ASSERT_TRUE(ApplyFlexBasis(Value("max-content"), kFont, s));
    EXPECT_EQ(s.flexBasisContent, 0);
    EXPECT_EQ(s.flexBasisKeyword, 2);
    ASSERT_TRUE(ApplyFlexBasis(Value("25%"), kFont, s));
    EXPECT_EQ(s.flexBasis.kind, 0);
    EXPECT_EQ(s.flexBasisKeyword, 0);

    // Some accepted modes, such as luminosity and plus-lighter, are stored as 0. They still
    // replace the earlier value, so the preset 5 must go, whereas a rejected value keeps it.
    const struct
    {
        const char* text;
        bool ok;
        uint8_t code;
    } blend[] = {
        {"luminosity", true, 0}, {"exclusion", true, 11}, {"plus-lighter", true, 0},
        {"Multiply", true, 1},   {"normal normal", false, 0}, {"none", false, 0},
    };
    for (const auto& c : blend)
    {
        ComputedStyle b;
        b.mixBlendMode = 5;
        EXPECT_EQ(ApplyMixBlendMode(Value(c.text), b), c.ok) << c.text;
        EXPECT_EQ(b.mixBlendMode, c.ok ? c.code : 5) << c.text;
    }
    ComputedStyle fit;
    ASSERT_TRUE(ApplyObjectFit(Value("scale-down"), fit));
    EXPECT_EQ(fit.objectFit, 4);
    ASSERT_TRUE(ApplyFlexDirection(Value("row-reverse"), fit));
    EXPECT_EQ(fit.flexDirection, 1);
    ASSERT_TRUE(ApplyFlexWrap(Value("wrap"), fit));
    EXPECT_EQ(fit.flexWrap, 1);
    // Unlike flex-flow, this longhand takes exactly one keyword.
    EXPECT_FALSE(ApplyFlexWrap(Value("wrap nowrap"), fit));
}
}
