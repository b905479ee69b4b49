// The computed style record: initial values, equality, copy and move with
// shared calc() holders, and the nested records' own equality rules.

#include "browser/css/CalcParse.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace computed_style_tests
{
using browser::style::ComputedStyle;
using browser::style::LengthPercentage;
using browser::style::Rgba;

namespace
{
    // A percentage length holding the expression of the text (a calc() function).
    LengthPercentage CalcLength(const char* text)
    {
        // The whole text is parsed from position 0 and the result is moved into a new shared
        // holder, so two calls with the same text give equal lengths with different holders.
        const auto tokens = browser::css::Tokenize(text);
        uint64_t position = 0;
        browser::css::CalcExpression expression;
        // A failed parse is reported with its text but does not stop the helper, which still
        // returns a length around whatever expression was left.
        EXPECT_TRUE(browser::css::ParseCalc(tokens, position, expression)) << text;
        return LengthPercentage::Expression(browser::style::SharedValue::Make(std::move(expression)));
    }

    // NaN compares unequal to everything, itself included, which is what the equality tests need.
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
}

// Pins the default constructor field by field, mostly as raw coded numbers. The CopyProperty tests
// copy from a new record and expect some of the same numbers back, such as 16 for fontSize and 7
// for justifyContent, so a changed default has to be changed in both places.
TEST(ComputedStyleRecord, NewRecordHoldsTheInitialValues)
{
    ComputedStyle s;
    EXPECT_EQ(s.display, 2);
    EXPECT_EQ(s.cascadedDisplay, 2);
    EXPECT_TRUE(s.color == Rgba::OpaqueBlack());
    EXPECT_EQ(s.fontSize, 16);
    EXPECT_EQ(s.fontWeight, 400);
    EXPECT_EQ(s.lineHeight, -1);
    EXPECT_TRUE(s.cursor.View() == "auto");
    EXPECT_EQ(s.webkitBoxOrdinalGroup, 1);
    EXPECT_EQ(s.webkitBoxAlign, 1);
    EXPECT_EQ(s.flexShrink, 1);
    EXPECT_EQ(s.opacity, 1);
    EXPECT_EQ(s.justifyItems, 14);
    EXPECT_EQ(s.justifyContent, 7);
    EXPECT_EQ(s.alignContent, 7);
    EXPECT_EQ(s.alignItems, 6);
    EXPECT_EQ(s.listStyleType, 7);
    EXPECT_EQ(s.touchAction, 63);
    EXPECT_EQ(s.transformBox, 4);
    EXPECT_EQ(s.tabSize, 8);
    for (float width : {s.borderTopWidth, s.borderRightWidth, s.borderBottomWidth, s.borderLeftWidth, s.outlineWidth})
        EXPECT_EQ(width, 3);
    EXPECT_EQ(s.textDecorationSkipSpaces, 3u);
    // The list holds pointers because a list of values would copy the lengths, and with them their
    // calc() references.
    for (const LengthPercentage* origin :
         {&s.objectPositionX, &s.objectPositionY, &s.transformOriginX, &s.transformOriginY})
    {
        EXPECT_TRUE(origin->IsPercentage());
        EXPECT_EQ(origin->value, 50);
    }
    for (const LengthPercentage& slice : s.borderImage.slice)
    {
        EXPECT_TRUE(slice.IsPercentage());
        EXPECT_EQ(slice.value, 100);
    }
    EXPECT_EQ(s.borderImage.width[0].kind, 1);
    EXPECT_EQ(s.borderImage.width[0].number, 1);
    EXPECT_EQ(s.borderImage.outset[3].number, 0);
    EXPECT_EQ(s.svg.strokeMiterlimit, 4);
    EXPECT_EQ(s.svg.colorInterpolationFilters, 1);
    EXPECT_EQ(s.svg.fill.kind, 1);
    EXPECT_EQ(s.svg.stroke.kind, 0);
    EXPECT_EQ(s.width.kind, 1);
    EXPECT_EQ(s.marginTop.kind, 0);
    EXPECT_EQ(s.verticalAlign.kind, 0);
    EXPECT_EQ(s.gridTemplateColumns.isNone, 1);
    EXPECT_TRUE(s.gridRowStart.IsAuto());
    EXPECT_TRUE(s.translate.none);
    EXPECT_TRUE(s.rotate.none);
    EXPECT_EQ(s.rotate.axisZ, 1);
    EXPECT_TRUE(s.scale.none);
    EXPECT_EQ(s.scale.sx, 1);
    EXPECT_EQ(s.minWidthAuto, 1);
    EXPECT_FALSE(s.maxWidth.present);
}

TEST(ComputedStyleRecord, OnlyBackgroundColorStartsWithoutCurrentColor)
{
    ComputedStyle s;
    EXPECT_TRUE(s.backgroundColor == Rgba::Transparent());
    EXPECT_EQ(s.backgroundColorIsCurrentColor, 0);
    // These ten colours start as currentcolor with no text, unlike backgroundColor, which starts
    // as a plain transparent colour.
    for (const browser::style::ComputedColour* colour :
         {&s.borderTopColor, &s.borderRightColor, &s.borderBottomColor, &s.borderLeftColor, &s.outlineColor,
          &s.textDecorationColor, &s.scrollbarThumbColor, &s.scrollbarTrackColor, &s.accentColor, &s.caretColor})
    {
        EXPECT_EQ(colour->isCurrentColor, 1);
        EXPECT_TRUE(colour->text.IsEmpty());
    }
    EXPECT_EQ(s.accentColorAuto, 1);
    EXPECT_EQ(s.caretColorAuto, 1);
    EXPECT_EQ(s.scrollbarColorAuto, 1);

    // A currentcolor member follows color; a plain one keeps its own.
    s.color = Rgba{10, 20, 30, 255};
    // Nothing was written to outlineColor yet, so its flag is still 1 and the result is the new
    // value of color.
    EXPECT_TRUE(s.ResolveColour(s.outlineColor) == (Rgba{10, 20, 30, 255}));
    s.outlineColor = browser::style::ComputedColour::Of(Rgba{1, 2, 3, 4});
    EXPECT_TRUE(s.ResolveColour(s.outlineColor) == (Rgba{1, 2, 3, 4}));
    // The background stays transparent after color changes, because its currentcolor flag starts
    // at 0.
    EXPECT_TRUE(s.ResolvedBackgroundColor() == Rgba::Transparent());
}

TEST(ComputedStyleEquality, CopiesAndDifferences)
{
    ComputedStyle a;
    ComputedStyle b;
    EXPECT_TRUE(a == b);

    a.backgroundImage.PushBack({});
    a.backgroundImage[0].url = "http://example.test/a.png";
    a.gridTemplateAreas.PushBack("a b");
    // The copy must match through the array items and strings as well as the plain fields.
    // Comparing it with the untouched b shows that these members take part in equality at all.
    ComputedStyle copy = ComputedStyle::CopyFrom(a);
    EXPECT_TRUE(copy == a);
    EXPECT_FALSE(copy == b);

    // Members the resolver alone writes take part too.
    ComputedStyle lang;
    lang.lang = "en";
    EXPECT_FALSE(lang == b);
    ComputedStyle quirks;
    quirks.quirksMode = 2;
    EXPECT_FALSE(quirks == b);
    ComputedStyle cascaded;
    cascaded.cascadedDisplay = 1;
    EXPECT_FALSE(cascaded == b);
}

TEST(ComputedStyleEquality, FloatsCompareByOrderedEquality)
{
    ComputedStyle nan;
    nan.opacity = kNaN;
    // The copy carries the same NaN, yet compares unequal. The next check compares a record with
    // itself, so equality must not take a shortcut when both sides are one object.
    ComputedStyle copy(nan);
    EXPECT_FALSE(nan == copy);
    EXPECT_FALSE(nan == nan);

    ComputedStyle negativeZero;
    ComputedStyle positiveZero;
    // The two zeros differ in their sign bit but are equal as floats, so comparing the records
    // byte by byte would give the wrong answer here.
    negativeZero.letterSpacing = -0.0f;
    EXPECT_TRUE(negativeZero == positiveZero);

    // A NaN deep inside a transform matrix makes the record unequal to itself.
    ComputedStyle matrix;
    matrix.transform.PushBack({});
    matrix.transform[0].numbers[5] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(matrix == matrix);
}

TEST(ComputedStyleEquality, GuardedValuesCountOnlyWhenBothAreSet)
{
    struct Case
    {
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*set)(ComputedStyle&, int);
        const char* name;
    };
    // Each setter writes the value and leaves its flag alone, for example zIndex without
    // zIndexSet, so the flags of both records stay clear.
    const Case cases[] = {
        {[](ComputedStyle& s, int v) { s.zIndex = v; }, "z-index"},
        {[](ComputedStyle& s, int v) { s.textAlignLast = static_cast<uint8_t>(v); }, "text-align-last"},
        {[](ComputedStyle& s, int v) { s.perspective = static_cast<float>(v); }, "perspective"},
        {[](ComputedStyle& s, int v) { s.clip.top = browser::style::TaggedLP{0, LengthPercentage(float(v))}; }, "clip"},
    };
    for (const Case& c : cases)
    {
        ComputedStyle a;
        ComputedStyle b;
        c.set(a, 5);
        c.set(b, 6);
        EXPECT_TRUE(a == b) << c.name << " differs while its flag is clear";
    }
    ComputedStyle a;
    ComputedStyle b;
    // With both flags set the values decide: 5 against 6 is unequal, 5 against 5 is equal.
    // Clearing one flag then makes the records differ again although both still hold 5.
    a.zIndexSet = b.zIndexSet = 1;
    a.zIndex = 5;
    b.zIndex = 6;
    EXPECT_FALSE(a == b);
    b.zIndex = 5;
    EXPECT_TRUE(a == b);
    b.zIndexSet = 0;
    EXPECT_FALSE(a == b);
}

TEST(ComputedStyleEquality, CalcHoldersCompareByStructure)
{
    ComputedStyle a;
    ComputedStyle b;
    a.width.kind = b.width.kind = 0;
    a.width.value = CalcLength("calc(50% + 10px)");
    b.width.value = CalcLength("calc(50% + 10px)");
    // The holders must be two objects, otherwise the equality below could come from comparing
    // pointers and would say nothing about the expressions.
    EXPECT_NE(a.width.value.calc.Get(), b.width.value.calc.Get());
    EXPECT_TRUE(a == b);
    b.width.value = CalcLength("calc(50% + 11px)");
    EXPECT_FALSE(a == b);
}

TEST(ComputedStyleCopy, SharesCalcHoldersAndReleasesThem)
{
    ComputedStyle a;
    a.transform.PushBack({});
    a.transform[0].lengths[0] = CalcLength("calc(20% - 3px)");
    a.paddingLeft = CalcLength("calc(10% + 1px)");
    // These raw pointers add no reference, as the count of 1 below shows. They stay valid because
    // a keeps both holders until the test ends.
    browser::style::SharedValue* translate = a.transform[0].lengths[0].calc.Get();
    browser::style::SharedValue* padding = a.paddingLeft.calc.Get();
    // The later counts build on this one, so a different start ends the test here.
    ASSERT_EQ(translate->RefCount(), 1u);
    {
        // Copying adds one reference per holder, in an array item as well as in a plain member.
        // The copy makes 2 and the assigned record makes 3; leaving the block destroys both and
        // brings the count back to 1.
        ComputedStyle copy(a);
        EXPECT_EQ(copy.transform[0].lengths[0].calc.Get(), translate);
        EXPECT_EQ(translate->RefCount(), 2u);
        EXPECT_EQ(padding->RefCount(), 2u);
        ComputedStyle assigned;
        assigned = copy;
        EXPECT_EQ(translate->RefCount(), 3u);
    }
    EXPECT_EQ(translate->RefCount(), 1u);
    EXPECT_EQ(padding->RefCount(), 1u);
}

TEST(ComputedStyleCopy, MoveEmptiesTheSourceAndSelfAssignmentChangesNothing)
{
    ComputedStyle a;
    a.fontFamily = "serif, a very long family name that does not fit inline";
    a.counterReset.PushBack({});
    a.counterReset[0].name = "item";
    a.paddingTop = CalcLength("calc(1% + 2px)");
    // A separate copy made up front, so the checks still have the original values after a has been
    // assigned to itself and moved from.
    const ComputedStyle before(a);

    // The reference names the same object, so source and target share one address in the next two
    // assignments. An operator that released or emptied its target before reading the source would
    // lose the name, the counter and the calc() length.
    ComputedStyle& alias = a;
    a = alias;
    EXPECT_TRUE(a == before);
    a = std::move(alias);
    EXPECT_TRUE(a == before);

    ComputedStyle target;
    // A real move hands everything to the target. The source is left with an empty string, an
    // empty array and a null calc() pointer, so it no longer owns a reference to the holder.
    target = std::move(a);
    EXPECT_TRUE(target == before);
    EXPECT_TRUE(a.fontFamily.IsEmpty());
    EXPECT_TRUE(a.counterReset.IsEmpty());
    EXPECT_EQ(a.paddingTop.calc.Get(), nullptr);
}

TEST(ComputedValueRecords, EqualityFollowsEachRecordsRules)
{
    using namespace browser::style;
    // Only the colour's text differs here, and that alone makes the two shadows unequal.
    Shadow s1;
    Shadow s2;
    s2.colour.text = "color-mix(in srgb, currentcolor, red)";
    EXPECT_FALSE(s1 == s2);

    // A background image's gradient counts only when present.
    BackgroundImage i1;
    BackgroundImage i2;
    i2.gradient.angle = 90;
    EXPECT_TRUE(i1 == i2);
    i1.hasGradient = i2.hasGradient = 1;
    EXPECT_FALSE(i1 == i2);

    // Colour stops compare their parsed colours too.
    ColorStop c1;
    ColorStop c2;
    EXPECT_TRUE(c1 == c2);
    c2.colour.components.PushBack({0.5, false});
    EXPECT_FALSE(c1 == c2);

    browser::style::SVGPaint p1;
    browser::style::SVGPaint p2;
    p2.hasFallback = true;
    EXPECT_FALSE(p1 == p2);

    GridTemplate t1;
    GridTemplate t2;
    t2.lineNames.PushBack({});
    EXPECT_FALSE(t1 == t2);

    // A line with an integer is definite until it is marked as a span: integer 2 counts as
    // definite, and the same 2 with isSpan set does not.
    GridLine line;
    line.integer = 2;
    EXPECT_TRUE(line.IsDefinite());
    line.isSpan = 1;
    EXPECT_FALSE(line.IsDefinite());
}
}
