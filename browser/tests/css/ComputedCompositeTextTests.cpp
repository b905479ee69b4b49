// Computed-value texts of transforms, origins, individual transforms, shadows, filters, counters,
// decoration and list values.

#include "browser/css/ComputedCompositeText.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <string>

namespace computed_composite_text_tests
{
using namespace browser::css;
using browser::style::ComputedStyle;
using browser::style::LengthPercentage;
using browser::style::Rgba;

namespace
{
    std::string Text(const core::String& text)
    {
        return std::string(text.Data(), text.Length());
    }

    // The value parsers are handed tokens without whitespace, so it is filtered out here. Tokens
    // are moved out of the local vector, which is not read again.
    TokenVector CompositeValue(const char* text)
    {
        TokenVector tokens = Tokenize(text);
        TokenVector value;
        for (Token& token : tokens)
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // EXPECT_TRUE is used because gtest's ASSERT macros need a void function. A text that fails to
    // parse is therefore reported, and the caller still gets a style back and goes on.
    ComputedStyle WithTransform(const char* text)
    {
        ComputedStyle style;
        EXPECT_TRUE(ParseTransformList(CompositeValue(text), LengthContext(), style.transform)) << text;
        return style;
    }
}

TEST(ComputedTransformText, MatrixForTheReferenceBox)
{
    EXPECT_EQ(Text(SerializeMatrix(browser::Matrix3D::Identity())), "matrix(1, 0, 0, 1, 0, 0)");
    // The z offset of 5 cannot be written as a six-number matrix(), so this must take the
    // matrix3d() form. Searching backwards from position 0 is a starts-with test.
    const std::string translated = Text(SerializeMatrix(browser::Matrix3D::Translation(10, 20, 5)));
    EXPECT_EQ(translated.rfind("matrix3d(", 0), 0u);
    // The expected tail is 15 characters long. It holds the last four of the sixteen numbers,
    // where the column-major order puts the translation.
    EXPECT_EQ(translated.substr(translated.size() - 15), ", 10, 20, 5, 1)");

    ComputedStyle none;
    EXPECT_EQ(Text(SerializeComputedTransform(none, nullptr)), "none");

    // Without a box the reference box has zero size, so a percentage moves nothing.
    ComputedStyle half = WithTransform("translateX(50%)");
    // A list that is present is written as a matrix even when it resolves to the identity; "none"
    // is left for a style without a transform.
    EXPECT_EQ(Text(SerializeComputedTransform(half, nullptr)), "matrix(1, 0, 0, 1, 0, 0)");

    // With a box: the border box by default (transform-box view-box), the content box for content-box.
    browser::layout::LayoutBox box(browser::layout::BoxKind::BlockContainer, &half, false);
    box.content = {0, 0, 100, 50};
    // Sides run top, right, bottom, left, so the border box is 100 + 10 + 10 = 120 wide and 50%
    // moves by 60. With transformBox 0 the base is the 100px content box and the move is 50.
    box.padding = {0, 10, 0, 10};
    EXPECT_EQ(Text(SerializeComputedTransform(half, &box)), "matrix(1, 0, 0, 1, 60, 0)");
    half.transformBox = 0;
    EXPECT_EQ(Text(SerializeComputedTransform(half, &box)), "matrix(1, 0, 0, 1, 50, 0)");

    ComputedStyle rotated = WithTransform("rotate(90deg)");
    // The cosine of 90 degrees is not exactly zero in floating point, yet the text has to show a
    // plain 0.
    EXPECT_EQ(Text(SerializeComputedTransform(rotated, nullptr)), "matrix(0, 1, -1, 0, 0, 0)");
}

TEST(ComputedTransformText, Origins)
{
    const LengthPercentage half = LengthPercentage::Percentage(50);
    // Half of an empty rectangle is 0px, and a zero z is left out. In the second case 50% of 200
    // is 100px, the 3px stays as given, and z 4 is added as a third length.
    EXPECT_EQ(Text(SerializeTransformOrigin(half, half, 0, browser::layout::LayoutRect{})), "0px 0px");
    EXPECT_EQ(Text(SerializeTransformOrigin(half, LengthPercentage(3), 4, browser::layout::LayoutRect{0, 0, 200, 80})),
              "100px 3px 4px");
}

TEST(ComputedTransformText, IndividualTransforms)
{
    TranslateValue translate;
    EXPECT_EQ(Text(SerializeTranslate(translate)), "none");
    translate.none = false;
    translate.x = LengthPercentage(10);
    EXPECT_EQ(Text(SerializeTranslate(translate)), "10px");
    // A y of 0% is kept where a y of 0px was dropped: the test for leaving y out looks at the unit
    // as well as the number.
    translate.y = LengthPercentage::Percentage(0);
    EXPECT_EQ(Text(SerializeTranslate(translate)), "10px 0%");
    translate.y = LengthPercentage(0);
    // A non-zero z brings the y value back, because the third length has meaning only after a
    // second.
    translate.z = 5;
    EXPECT_EQ(Text(SerializeTranslate(translate)), "10px 0px 5px");

    struct RotateCase
    {
        double x, y, z, angle;
        const char* text;
    };
    // A rotation about z is written as a bare angle, and one about x or y with the axis letter. A
    // negative axis flips the sign of the angle, so (0, 0, -1) at 30 is "-30deg". The axis length
    // does not matter, as (0, 2, 0) is plain y. Other axes, the zero vector included, are written
    // as three numbers.
    const RotateCase rotations[] = {
        {0, 0, 1, 45, "45deg"},   {0, 0, -1, 30, "-30deg"},     {-1, 0, 0, 30, "x -30deg"},
        {0, 2, 0, 30, "y 30deg"}, {1, 1, 0, 30, "1 1 0 30deg"}, {0, 0, 0, 30, "0 0 0 30deg"},
    };
    for (const RotateCase& c : rotations)
    {
        RotateValue rotate;
        rotate.none = false;
        rotate.axisX = c.x;
        rotate.axisY = c.y;
        rotate.axisZ = c.z;
        rotate.angle = c.angle;
        EXPECT_EQ(Text(SerializeRotate(rotate)), c.text);
    }
    EXPECT_EQ(Text(SerializeRotate(RotateValue())), "none");

    struct ScaleCase
    {
        double x, y, z;
        const char* text;
    };
    // Equal x and y shrink to one number while z is 1. Any other z needs the three numbers in
    // full, so 2, 2, 2 is not shortened.
    const ScaleCase scales[] = {{2, 2, 1, "2"}, {2, 3, 1, "2 3"}, {2, 2, 2, "2 2 2"}};
    for (const ScaleCase& c : scales)
    {
        ScaleValue scale;
        scale.none = false;
        scale.sx = c.x;
        scale.sy = c.y;
        scale.sz = c.z;
        EXPECT_EQ(Text(SerializeScale(scale)), c.text);
    }
    EXPECT_EQ(Text(SerializeScale(ScaleValue())), "none");
}

TEST(ComputedEffectText, ShadowsAndFilters)
{
    ComputedStyle style;
    // Red is what a shadow without a colour of its own resolves to; the second shadow and the
    // drop-shadow filter below rely on it.
    style.color = Rgba{255, 0, 0, 255};
    core::Array<browser::style::Shadow> shadows;
    EXPECT_EQ(Text(SerializeShadowList(shadows, style, true)), "none");

    browser::style::Shadow first;
    first.x = 1;
    first.y = 2;
    first.blur = 3;
    first.colour = browser::style::ComputedColour::Of(Rgba{0, 0, 0, 255});
    shadows.PushBack(first);
    browser::style::Shadow second;
    second.spread = 4;
    second.inset = 1;
    shadows.PushBack(second);
    // The last argument decides whether spread is written. With it the first shadow ends in "0px";
    // without it the spread of 4 vanishes from the second, while the inset keyword stays in both
    // forms. Colour comes first in each entry.
    EXPECT_EQ(Text(SerializeShadowList(shadows, style, true)),
              "rgb(0, 0, 0) 1px 2px 3px 0px, rgb(255, 0, 0) 0px 0px 0px 4px inset");
    EXPECT_EQ(Text(SerializeShadowList(shadows, style, false)),
              "rgb(0, 0, 0) 1px 2px 3px, rgb(255, 0, 0) 0px 0px 0px inset");

    core::Array<browser::style::FilterFunction> filters;
    EXPECT_EQ(Text(SerializeFilterList(filters, style)), "none");
    // The returned reference points into the array, and a later PushBack may move the elements.
    // Use it before the next call, as is done for the url and, with the last filter added, for the
    // drop shadow.
    auto add = [&](browser::style::FilterKind kind, float amount) -> browser::style::FilterFunction& {
        browser::style::FilterFunction& f = filters.PushBack(browser::style::FilterFunction());
        f.kind = static_cast<uint8_t>(kind);
        f.amount = amount;
        return f;
    };
    add(browser::style::FilterKind::Brightness, 1.5f);
    add(browser::style::FilterKind::HueRotate, 180);
    add(browser::style::FilterKind::Blur, 2);
    // The quote inside the url must come out escaped, or it would end the string early.
    add(browser::style::FilterKind::Url, 0).url = "a\"b.svg#f";
    browser::style::FilterFunction& drop = add(browser::style::FilterKind::DropShadow, 0);
    drop.shadow.x = 1;
    drop.shadow.blur = 2;
    EXPECT_EQ(
        Text(SerializeFilterList(filters, style)),
        "brightness(1.5) hue-rotate(180deg) blur(2px) url(\"a\\\"b.svg#f\") drop-shadow(rgb(255, 0, 0) 1px 0px 2px)");
}

TEST(ComputedListText, CountersDecorationsAndLists)
{
    core::Array<browser::style::CounterEntry> counters;
    EXPECT_EQ(Text(SerializeCounterList(counters)), "none");
    browser::style::CounterEntry waiting;
    waiting.name = "items";
    waiting.reversed = true;
    // While the start value is implicit the entry is skipped, and a list with nothing else to
    // write becomes "none" rather than an empty text.
    waiting.valueImplicit = true;
    counters.PushBack(waiting);
    EXPECT_EQ(Text(SerializeCounterList(counters)), "none") << "a reversed counter still without its start";
    counters[0].valueImplicit = false;
    counters[0].value = 3;
    browser::style::CounterEntry plain;
    plain.name = "c";
    // The smallest int is built by subtraction because 2147483648 does not fit in an int literal.
    // It checks that the number is written without first being negated into range.
    plain.value = -2147483647 - 1;
    counters.PushBack(plain);
    EXPECT_EQ(Text(SerializeCounterList(counters)), "reversed(items) 3 c -2147483648");

    EXPECT_EQ(Text(SerializeTextDecorationLine(0)), "none");
    // Bits 1, 2, 4 and 8 are underline, overline, line-through and blink, written in that order,
    // so 1 | 4 skips overline.
    EXPECT_EQ(Text(SerializeTextDecorationLine(1 | 4)), "underline line-through");
    EXPECT_EQ(Text(SerializeTextDecorationLine(15)), "underline overline line-through blink");

    browser::style::TaggedLP length;
    EXPECT_EQ(Text(SerializeDecorationLength(length)), "auto");
    // Here kind 0 is "auto", 1 "from-font" and 2 a length or percentage, unlike the insets, where
    // 1 is "auto". Vertical alignment below has its own numbering, with 8 for a length.
    length.kind = 1;
    EXPECT_EQ(Text(SerializeDecorationLength(length)), "from-font");
    length.kind = 2;
    length.value = LengthPercentage::Percentage(10);
    EXPECT_EQ(Text(SerializeDecorationLength(length)), "10%");

    browser::style::TaggedLP align;
    align.kind = 5;
    EXPECT_EQ(Text(SerializeVerticalAlign(align)), "text-bottom");
    align.kind = 8;
    align.value = LengthPercentage(-3);
    EXPECT_EQ(Text(SerializeVerticalAlign(align)), "-3px");

    ComputedStyle style;
    EXPECT_EQ(Text(SerializeListStyleType(style)), "disc");
    // Type 16 takes its text from the separate string field and writes it quoted, with the
    // trailing space kept.
    style.listStyleType = 16;
    style.listStyleTypeString = "-> ";
    EXPECT_EQ(Text(SerializeListStyleType(style)), "\"-> \"");
}
}
