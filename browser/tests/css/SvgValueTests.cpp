// SVG numbers, lengths, number lists, transforms, preserveAspectRatio and viewBox.

#include "browser/css/SvgValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace svg_value_tests
{
namespace svg = browser::svg;

namespace
{
    // The number read and where reading stopped; position -1 when it failed.
    struct NumberRead
    {
        float value;
        int64_t position;
    };

    // The cursor starts at 0 for each call, so the returned position is also the count of
    // characters the parser consumed.
    NumberRead Number(const char* text)
    {
        uint64_t p = 0;
        float value = 0;
        if (!svg::ParseNumber(text, p, value))
            return {0, -1};
        return {value, static_cast<int64_t>(p)};
    }
}

TEST(SvgValues, Numbers)
{
    struct Case
    {
        const char* text;
        float value;
        int64_t position;
    };
    // A part that cannot be completed is given back rather than failing the number: "1e+" reads 1
    // and stops at position 1, before the e, and "5." stops before the dot. Values are floats, so
    // "1e39" fails for exceeding the float range of about 3.4e38, just as "1e999" does.
    const Case cases[] = {
        {"-.5", -0.5f, 3}, {"5.", 5, 1},      {".", 0, -1},    {"1e3", 1000, 3}, {"1e+", 1, 1},
        {"+-1", 0, -1},    {"1em", 1, 1},     {"1e999", 0, -1}, {"1e39", 0, -1}, {"-1e-2", -0.01f, 5},
    };
    for (const Case& c : cases)
    {
        const NumberRead read = Number(c.text);
        EXPECT_EQ(read.position, c.position) << c.text;
        // On failure the helper returns a placeholder 0, so the value is compared only where a
        // number was expected.
        if (c.position >= 0)
        {
            EXPECT_FLOAT_EQ(read.value, c.value) << c.text;
        }
    }
}

TEST(SvgValues, Lengths)
{
    uint64_t p = 0;
    svg::Length length;
    ASSERT_TRUE(svg::ParseLength("10", p, length));
    EXPECT_EQ(length.unit, svg::LengthUnit::None);
    // ParseLength reads from p and moves it past what it consumed, so p must go back to 0 before
    // the next text.
    p = 0;
    ASSERT_TRUE(svg::ParseLength("10PX", p, length));
    EXPECT_EQ(length.unit, svg::LengthUnit::Px);
    p = 0;
    ASSERT_TRUE(svg::ParseLength("1.5em", p, length));
    EXPECT_EQ(length.unit, svg::LengthUnit::Em);
    EXPECT_EQ(length.value, 1.5f);
    p = 0;
    ASSERT_TRUE(svg::ParseLength("10%", p, length));
    EXPECT_EQ(length.unit, svg::LengthUnit::Percent);
    p = 0;
    // A unit must touch its number. Here the parse succeeds with 10 and no unit, and p stays at 2,
    // in front of the space.
    ASSERT_TRUE(svg::ParseLength("10 px", p, length));
    EXPECT_EQ(length.unit, svg::LengthUnit::None);
    EXPECT_EQ(p, 2u);
    p = 0;
    // Letters directly after the number that form no known unit fail the whole length, unlike the
    // space case above.
    EXPECT_FALSE(svg::ParseLength("10foo", p, length));
    // The attribute form must account for the whole text: it allows whitespace around the length
    // but refuses anything else after it.
    EXPECT_TRUE(svg::ParseLengthAttribute(" 10px\n", length));
    EXPECT_FALSE(svg::ParseLengthAttribute("10px x", length));

    svg::LengthBases bases;
    bases.referenceWidth = 300;
    bases.referenceHeight = 400;
    // The second argument picks what a percentage refers to: 0 takes the width, 2 the diagonal
    // sqrt((300² + 400²) / 2) = 353.553, half of which is 176.7767.
    EXPECT_NEAR(svg::ResolveLength({50, svg::LengthUnit::Percent}, 2, bases), 176.7767f, 1e-3f);
    EXPECT_EQ(svg::ResolveLength({50, svg::LengthUnit::Percent}, 0, bases), 150.0f);
    EXPECT_EQ(svg::ResolveLength({1, svg::LengthUnit::In}, 0, bases), 96.0f);
    // The test sets no font size, so 2em gives 32 through the default of 16 in LengthBases.
    EXPECT_EQ(svg::ResolveLength({2, svg::LengthUnit::Em}, 0, bases), 32.0f);
}

TEST(SvgValues, NumberLists)
{
    struct Case
    {
        const char* text;
        bool ok;
        uint64_t count;
    };
    // The count matters on failure too, because numbers read before the error stay in the array:
    // "1,2," fails with 2 and "1,,2" with 1. No separator is needed where a sign or a second dot
    // starts a new number, so "1.5.5" reads as 1.5 and .5.
    const Case cases[] = {
        {"", true, 0}, {"  ", true, 0}, {"0,0 10,10", true, 4}, {"1,2,", false, 2},
        {"1,,2", false, 1}, {"1-2", true, 2}, {"1.5.5", true, 2},
    };
    for (const Case& c : cases)
    {
        core::Array<float> numbers;
        EXPECT_EQ(svg::ParseNumberList(c.text, numbers), c.ok) << c.text;
        EXPECT_EQ(numbers.Count(), c.count) << c.text;
    }
}

TEST(SvgValues, Transforms)
{
    svg::AffineMatrix m;
    ASSERT_TRUE(svg::ParseTransform("translate(10) scale(2)", m));
    double x, y;
    // The rightmost function acts first: scale takes (1, 1) to (2, 2), then translate adds 10 to x
    // alone, giving (12, 2).
    m.Map(1, 1, x, y);
    EXPECT_EQ(x, 12.0);
    EXPECT_EQ(y, 2.0);
    ASSERT_TRUE(svg::ParseTransform("rotate(90)", m));
    // The comparison is exact, so the cosine of 90 degrees has to come out as 0, not as the tiny
    // remainder std::cos leaves for a rounded pi/2.
    EXPECT_EQ(m, (svg::AffineMatrix{0, 1, -1, 0, 0, 0}));
    ASSERT_TRUE(svg::ParseTransform("rotate(90 10 10)", m));
    // The centre of a rotation about (10, 10) must map to itself.
    m.Map(10, 10, x, y);
    EXPECT_EQ(x, 10.0);
    EXPECT_EQ(y, 10.0);
    EXPECT_FALSE(svg::ParseTransform("matrix(1 0 0 1 5)", m));
    // A failed parse resets the output to the identity; the rotation from the previous call does
    // not survive.
    EXPECT_EQ(m, svg::AffineMatrix());
    EXPECT_FALSE(svg::ParseTransform("Translate(10)", m));
    // One trailing comma is tolerated, after the list as well as inside the parentheses, while a
    // leading or doubled comma is refused.
    EXPECT_TRUE(svg::ParseTransform("translate(10),scale(2),", m));
    EXPECT_TRUE(svg::ParseTransform("translate(1,)", m));
    EXPECT_FALSE(svg::ParseTransform("translate(,1)", m));
    EXPECT_FALSE(svg::ParseTransform("translate(1,,2)", m));
    EXPECT_FALSE(svg::ParseTransform("translate(1e999)", m));
    EXPECT_TRUE(svg::ParseTransform("skewX(45)", m));
    EXPECT_NEAR(m.c, 1.0, 1e-12);
    EXPECT_TRUE(svg::ParseTransform("", m));
}

TEST(SvgValues, AspectAndViewBox)
{
    svg::PreserveAspectRatio aspect;
    ASSERT_TRUE(svg::ParsePreserveAspectRatio("xMinYMax slice", aspect));
    // The expected numbers fit none as 0 followed by 1 + x + 3y with min, mid and max as 0, 1 and
    // 2: xMinYMax is 1 + 0 + 6 = 7 and xMidYMid is 1 + 1 + 3 = 5.
    EXPECT_EQ(aspect.align, 7);
    EXPECT_TRUE(aspect.slice);
    ASSERT_TRUE(svg::ParsePreserveAspectRatio("defer none", aspect));
    EXPECT_EQ(aspect.align, 0);
    EXPECT_FALSE(svg::ParsePreserveAspectRatio("xminymin", aspect));
    // Keywords are case-sensitive, and a failed parse leaves the default alignment 5 instead of
    // the 0 read before it.
    EXPECT_EQ(aspect.align, 5);
    EXPECT_FALSE(svg::ParsePreserveAspectRatio("xMidYMid meet extra", aspect));
    EXPECT_FALSE(svg::ParsePreserveAspectRatio("", aspect));

    const svg::Rect viewBox{0, 0, 100, 50};
    const svg::Rect viewport{0, 0, 200, 200};
    // The axes allow scales of 200 / 100 = 2 and 200 / 50 = 4. The default keeps the smaller one,
    // so the content is 100 high and half of the 100 left over becomes the y offset of 50.
    EXPECT_EQ(svg::ViewBoxTransform(viewBox, svg::PreserveAspectRatio(), viewport),
              (svg::AffineMatrix{2, 0, 0, 2, 0, 50}));
    svg::PreserveAspectRatio none;
    none.align = 0;
    EXPECT_EQ(svg::ViewBoxTransform(viewBox, none, viewport), (svg::AffineMatrix{2, 0, 0, 4, 0, 0}));
    // A viewBox without width has no usable scale, so the result is just a move to the viewport's
    // origin (5, 6).
    EXPECT_EQ(svg::ViewBoxTransform({0, 0, 0, 50}, none, {5, 6, 200, 200}), (svg::AffineMatrix{1, 0, 0, 1, 5, 6}));
}
}
