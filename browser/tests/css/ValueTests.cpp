// Lengths and their resolution, length-percentages, An+B, and the layout text routines.

#include "browser/css/AnPlusB.h"
#include "browser/css/Length.h"
#include "browser/text/BidiClassTable.h"
#include "browser/style/LengthPercentage.h"
#include "browser/text/Utf8Lenient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace value_tests
{
using browser::css::Length;
using browser::css::LengthUnit;
using browser::style::LengthPercentage;
using browser::style::SharedValue;

namespace
{
    // Looks at the first token alone, so the text must not be empty and anything after that token
    // is ignored.
    core::Optional<Length> LengthOf(const char* text)
    {
        const auto tokens = browser::css::Tokenize(text);
        return browser::css::ParseLength(tokens[0]);
    }

    // The defaults fix the numbers in the table below: font size 20, root font size 16, percentage
    // base 200, a character advance of half the font size, and a 1000 by 800 viewport. The text
    // must be a valid length, because Value() is taken without a check.
    float Px(const char* text, float fontSize = 20, float root = 16, float base = 200)
    {
        return browser::css::ResolveLengthToPixels(LengthOf(text).Value(), fontSize, root, base, fontSize / 2,
                                                   {1000, 800});
    }

    // Builds a shared expression that consists of one leaf. Separate calls give separate objects
    // even for equal contents, which the equality tests rely on.
    browser::style::SharedValueRef Holder(double number, const char* unit)
    {
        browser::css::CalcExpression leaf;
        leaf.value = number;
        leaf.unit = unit;
        return SharedValue::Make(static_cast<browser::css::CalcExpression&&>(leaf));
    }
}

TEST(CssLength, Parsing)
{
    // Zero is the one number here that may omit its unit; "1" is refused.
    EXPECT_TRUE(LengthOf("0").HasValue());
    EXPECT_TRUE(LengthOf("0.0").HasValue());
    EXPECT_FALSE(LengthOf("1").HasValue());
    EXPECT_EQ(LengthOf("10PX").Value().unit, LengthUnit::Px);
    EXPECT_EQ(LengthOf("10Px").Value().value, 10.0f);
    EXPECT_EQ(LengthOf("2Q").Value().unit, LengthUnit::Q);
    EXPECT_EQ(LengthOf("1vmin").Value().unit, LengthUnit::Vmin);
    // Unknown units give an empty result and no fallback to pixels.
    EXPECT_FALSE(LengthOf("1dvh").HasValue());
    EXPECT_FALSE(LengthOf("1cap").HasValue());
    EXPECT_FALSE(LengthOf("1rex").HasValue());
    EXPECT_FALSE(LengthOf("red").HasValue());
    browser::css::Token computedZero(browser::css::TokenKind::Number);
    // The same plain zero is refused once it is marked as computed, so ParseLength looks at this
    // flag and not just at the value.
    computedZero.isComputed = 1;
    EXPECT_FALSE(browser::css::ParseLength(computedZero).HasValue());
}

TEST(CssLength, Resolution)
{
    struct Case
    {
        const char* text;
        float px;
    };
    // The inexact absolute units fit rounding to the nearest 1/64 pixel: 1pt is 96 / 72 = 1.3333,
    // or 85.33 / 64, which becomes 85 / 64 = 1.328125. Line-height units use 1.2 times the font
    // size, 20 × 1.2 = 24 and 16 × 1.2 = 19.2, and the latter is not rounded that way.
    const Case cases[] = {
        {"1in", 96},         {"1pt", 1.328125f}, {"1cm", 37.796875f}, {"1mm", 3.78125f}, {"1q", 0.9375f},
        {"1pc", 16},         {"2em", 40},        {"2ch", 20},         {"1lh", 24},       {"1rlh", 19.2f},
        {"50vw", 500},       {"50vh", 400},      {"50vmin", 400},     {"50vmax", 500},   {"50%", 100},
        {"12px", 12},        {"2ex", 20},        {"3ic", 60},         {"2rem", 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Px(c.text), c.px) << c.text;

    Length mixed = LengthOf("50%").Value();
    // The fixed part is added after the percentage: 50% of 200 plus 10 is 110.
    mixed.lengthPart = 10;
    EXPECT_EQ(browser::css::ResolveLengthToPixels(mixed, 16, 16, 200, 8, {}), 110.0f);
    // Once an expression is attached its result replaces the percentage and the fixed part, and a
    // NaN result becomes 0.
    mixed.expression = Holder(std::numeric_limits<double>::quiet_NaN(), "");
    EXPECT_EQ(browser::css::ResolveLengthToPixels(mixed, 16, 16, 200, 8, {}), 0.0f);
    mixed.expression = Holder(1e9, "px");
    // Huge results are clamped to 2^25 - 1. A float has 24 significant bits, so this literal is
    // itself rounded to 33554432.
    EXPECT_EQ(browser::css::ResolveLengthToPixels(mixed, 16, 16, 200, 8, {}), 33554431.0f);
}

TEST(StyleLengthPercentage, Resolve)
{
    EXPECT_EQ(LengthPercentage(12).Resolve(500), 12.0f);
    EXPECT_EQ(LengthPercentage::Percentage(50).Resolve(200), 100.0f);
    // A percentage can carry a pixel offset: 100% of 300 minus 10 is 290.
    EXPECT_EQ(LengthPercentage::Percentage(100, -10).Resolve(300), 290.0f);
    // A NaN base passes through a simple percentage, whereas an expression that yields NaN
    // resolves to 0.
    EXPECT_TRUE(std::isnan(LengthPercentage::Percentage(50).Resolve(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(LengthPercentage::Expression(Holder(std::nan(""), "px")).Resolve(10), 0.0f);
    EXPECT_EQ(LengthPercentage::Expression(Holder(1e9, "px")).Resolve(10), 33554431.0f);
    // The clamp is symmetric, so large negative results stop at the same magnitude.
    EXPECT_EQ(LengthPercentage::Expression(Holder(-1e9, "px")).Resolve(10), -33554431.0f);
    EXPECT_EQ(LengthPercentage::Expression(Holder(25, "%")).Resolve(400), 100.0f);
}

TEST(StyleLengthPercentage, EqualityAndSharing)
{
    const LengthPercentage a = LengthPercentage::Expression(Holder(25, "%"));
    const LengthPercentage b = LengthPercentage::Expression(Holder(25, "%"));
    // The two values hold different expression objects, so equality has to compare the contents
    // and not the pointers.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == LengthPercentage::Percentage(0));
    EXPECT_FALSE(LengthPercentage::Expression(Holder(25, "%")) == LengthPercentage::Expression(Holder(25, "px")));
    // Two NaN leaves are structurally equal; two NaN values are not.
    EXPECT_TRUE(LengthPercentage::Expression(Holder(std::nan(""), "")) ==
                LengthPercentage::Expression(Holder(std::nan(""), "")));
    // Plain values follow float comparison, under which NaN differs from itself and the two zeros
    // are equal.
    EXPECT_FALSE(LengthPercentage(std::nanf("")) == LengthPercentage(std::nanf("")));
    EXPECT_TRUE(LengthPercentage(0.0f) == LengthPercentage(-0.0f));

    LengthPercentage copy = a;
    // Copying shares the expression, so its count rises to 2 for a and copy; b has its own object
    // and does not count here.
    EXPECT_EQ(a.calc->RefCount(), 2u);
    // Self-assignment must neither drop the shared expression nor count it twice.
    copy = copy;
    EXPECT_EQ(a.calc->RefCount(), 2u);
    LengthPercentage moved = static_cast<LengthPercentage&&>(copy);
    // A move hands the reference over: the count stays at 2, and the source is left without an
    // expression.
    EXPECT_EQ(a.calc->RefCount(), 2u);
    EXPECT_FALSE(copy.calc);

    EXPECT_TRUE(browser::style::TaggedLP::Auto() == browser::style::TaggedLP::Auto());
    EXPECT_FALSE(browser::style::TaggedLP::Auto() == browser::style::TaggedLP());
    browser::style::OptionalLP absent, other;
    other.value = LengthPercentage(5);
    // The values differ, but neither is marked present, so they count as equal. Setting the flag
    // on one side is enough to make them differ.
    EXPECT_TRUE(absent == other);
    other.present = 1;
    EXPECT_FALSE(absent == other);
}

TEST(CssAnPlusB, Cases)
{
    struct Case
    {
        const char* text;
        bool ok;
        int32_t a, b;
    };
    // Both numbers must be integers in notation, so "5.0" fails. Spaces may surround the sign
    // between the parts, but "3n + +1" has one sign too many and "+ n" separates the sign from its
    // n. A missing factor counts as 1, or -1 after a minus. Values beyond 32 bits clamp to
    // INT32_MAX or INT32_MIN instead of failing.
    const Case cases[] = {
        {"odd", true, 2, 1},      {"EVEN", true, 2, 0},   {"5", true, 0, 5},        {"+5", true, 0, 5},
        {"5.0", false, 0, 0},     {"3n", true, 3, 0},     {"3n+1", true, 3, 1},     {"3n-1", true, 3, -1},
        {"3n - 1", true, 3, -1},  {"3n- 1", true, 3, -1}, {"3n+ 1", true, 3, 1},    {"3n -1", true, 3, -1},
        {"3n + +1", false, 0, 0}, {"n", true, 1, 0},      {"+n", true, 1, 0},       {"+ n", false, 0, 0},
        {"-n+3", true, -1, 3},    {"-N-5", true, -1, -5}, {"2n+1 x", false, 0, 0},  {"n-", false, 0, 0},
        {"", false, 0, 0},        {"  -n  ", true, -1, 0}, {"n-1a", false, 0, 0},
        {"99999999999n+99999999999", true, INT32_MAX, INT32_MAX},
        {"-99999999999n-99999999999", true, INT32_MIN, INT32_MIN},
        {"n-99999999999", true, 1, INT32_MIN},
    };
    for (const Case& c : cases)
    {
        int32_t a = 0, b = 0;
        ASSERT_EQ(browser::css::ParseAnPlusB(c.text, a, b), c.ok) << c.text;
        // The outputs are compared only after a successful parse; for refused texts the zeros in
        // the table are fillers.
        if (c.ok)
        {
            EXPECT_EQ(a, c.a) << c.text;
            EXPECT_EQ(b, c.b) << c.text;
        }
    }
}

// The layout text routines the :dir() pseudo-class reads.

TEST(LayoutText, BidiClassTable)
{
    // Generated from UCD 14.0.0: 761 ranges, sorted and disjoint.
    EXPECT_EQ(browser::text::BidiClassTableCount, 761u);
    // Comparing the end of one range with the start of the next proves order and disjointness
    // together. The comparison is strict, so ranges may touch but not share a code point.
    for (uint32_t i = 1; i < browser::text::BidiClassTableCount; ++i)
        EXPECT_LT(browser::text::BidiClassTable[i - 1].last, browser::text::BidiClassTable[i].first);
    // Class 0 is the answer for left-to-right letters and also for code points the table does not
    // cover, so it cannot tell the two apart.
    EXPECT_EQ(browser::text::LookupBidiClass('a'), 0);
    EXPECT_EQ(browser::text::LookupBidiClass(0x05D0), 1);  // Hebrew alef: R
    EXPECT_EQ(browser::text::LookupBidiClass(0x0627), 2);  // Arabic alef: AL
    EXPECT_EQ(browser::text::LookupBidiClass('1'), 3);     // EN
    EXPECT_EQ(browser::text::LookupBidiClass(0xE0001), 9);   // language tag: BN
    EXPECT_EQ(browser::text::LookupBidiClass(0x10FFFF), 0);  // unassigned: no default class
    // A value above the last Unicode code point is accepted as input and gets class 0 too.
    EXPECT_EQ(browser::text::LookupBidiClass(0x110000), 0);
}

TEST(LayoutText, DecodeUtf8Lenient)
{
    struct Case
    {
        const char* bytes;
        uint64_t available;
        uint32_t codePoint;
        uint32_t length;
    };
    // When a sequence is cut short or its next byte is no continuation byte, the lead byte itself
    // is returned as the code point with length 1: E2 82 gives 0xE2. A decoding loop therefore
    // still advances. The overlong pair C0 80 is decoded as 0 with length 2 and not rejected.
    const Case cases[] = {
        {"a", 1, 'a', 1},
        {"\xC3\xA9", 2, 0xE9, 2},
        {"\xE2\x82\xAC", 3, 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
        {"\xE2\x82", 2, 0xE2, 1},
        {"\xC3\x41", 2, 0xC3, 1},
        {"\x80", 1, 0x80, 1},
        {"\xC0\x80", 2, 0, 2},
    };
    for (const Case& c : cases)
    {
        // The length is an output, the number of bytes used, and must be checked beside the code
        // point because a fallback consumes one byte even when more are available.
        uint32_t length = 0;
        EXPECT_EQ(browser::text::DecodeUtf8Lenient(c.bytes, c.available, length), c.codePoint);
        EXPECT_EQ(length, c.length);
    }
}
}
