// SVG presentation properties into the SVG group of a computed style.

#include "browser/css/SvgPresentation.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace svg_presentation_tests
{
using browser::style::SVGStyle;
using core::test::Std;
namespace svg = browser::svg;

namespace
{
    // Looks up the property id by name, then parses the tokenized value into the style, with
    // fontSize as the base for em lengths. Returns false when the value is rejected. The lookup
    // uses EXPECT_TRUE because gtest's ASSERT macros need a function returning void, so after a
    // failed lookup the parse still runs.
    bool Apply(SVGStyle& style, const char* name, const char* value, float fontSize = 16)
    {
        uint8_t id = 0;
        EXPECT_TRUE(svg::FindPresentationProperty(name, id)) << name;
        svg::LengthBases bases;
        bases.fontSize = fontSize;
        return svg::ParsePresentationProperty(id, browser::css::Tokenize(value), bases, style);
    }
}

TEST(SvgPresentation, Paints)
{
    // One style is reused throughout, so each check also sees what earlier calls left behind. Fill
    // starts as a colour and stroke as none.
    SVGStyle style;
    EXPECT_EQ(style.fill.kind, 1);
    EXPECT_EQ(style.stroke.kind, 0);
    ASSERT_TRUE(Apply(style, "fill", "none"));
    EXPECT_EQ(style.fill.kind, 0);
    ASSERT_TRUE(Apply(style, "fill", "NONE"));
    EXPECT_FALSE(Apply(style, "fill", "none red"));
    ASSERT_TRUE(Apply(style, "fill", "url(#g) red"));
    EXPECT_EQ(style.fill.kind, 2);
    EXPECT_EQ(Std(style.fill.url), "#g");
    EXPECT_TRUE(style.fill.hasFallback);
    EXPECT_EQ(style.fill.colour.argb, 0xffff0000u);
    // The previous url set a red fallback, so this also proves that an explicit none clears the
    // flag.
    ASSERT_TRUE(Apply(style, "fill", "url('#g') none"));
    EXPECT_FALSE(style.fill.hasFallback);
    EXPECT_FALSE(Apply(style, "fill", "url(#g) red blue"));
    ASSERT_TRUE(Apply(style, "stroke", "context-stroke"));
    EXPECT_EQ(style.stroke.kind, 4);
    ASSERT_TRUE(Apply(style, "fill", "currentColor"));
    EXPECT_EQ(Std(style.fill.colour.text), "currentColor");
    // Alpha sits in the top byte: 50% of 255 is 127.5, which rounds to 128, or 0x80.
    ASSERT_TRUE(Apply(style, "fill", "rgb(0 0 255 / 50%)"));
    EXPECT_EQ(style.fill.colour.argb, 0x800000ffu);
    // Property names match case-sensitively, unlike the keyword NONE above.
    uint8_t id = 0;
    EXPECT_FALSE(svg::FindPresentationProperty("Fill", id));
}

TEST(SvgPresentation, Values)
{
    SVGStyle style;
    // Opacities out of range are clamped, so 150% becomes 1 and -2 becomes 0, but a value with a
    // unit is rejected.
    ASSERT_TRUE(Apply(style, "fill-opacity", "150%"));
    EXPECT_EQ(style.fillOpacity, 1.0f);
    ASSERT_TRUE(Apply(style, "fill-opacity", "-2"));
    EXPECT_EQ(style.fillOpacity, 0.0f);
    EXPECT_FALSE(Apply(style, "fill-opacity", "0.5px"));
    // A negative width is invalid, while a dash offset may be negative.
    EXPECT_FALSE(Apply(style, "stroke-width", "-1px"));
    ASSERT_TRUE(Apply(style, "stroke-dashoffset", "-1px"));
    EXPECT_EQ(style.strokeDashoffset.value, -1.0f);
    // Font-relative lengths are resolved during parsing: 2em at font size 10 is stored as 20 with
    // no unit. Percentages below keep their unit.
    ASSERT_TRUE(Apply(style, "stroke-width", "2em", 10));
    EXPECT_EQ(style.strokeWidth.value, 20.0f);
    EXPECT_EQ(style.strokeWidth.unit, svg::LengthUnit::None);
    ASSERT_TRUE(Apply(style, "stroke-width", "50%"));
    EXPECT_EQ(style.strokeWidth.unit, svg::LengthUnit::Percent);
    ASSERT_TRUE(Apply(style, "stroke-width", "3"));
    EXPECT_EQ(style.strokeWidth.value, 3.0f);
    EXPECT_FALSE(Apply(style, "stroke-miterlimit", "0.5"));
    ASSERT_TRUE(Apply(style, "stroke-miterlimit", "1"));
    ASSERT_TRUE(Apply(style, "stroke-dasharray", "5, 10 15"));
    EXPECT_EQ(style.strokeDasharray.Count(), 3u);
    // Commas may only separate two numbers, so leading, doubled and trailing ones fail, as does a
    // negative dash.
    for (const char* bad : {", 5", "5,,10", "5,", "5 -1"})
        EXPECT_FALSE(Apply(style, "stroke-dasharray", bad)) << bad;
    // The rejected lists must leave the three earlier dashes in place.
    EXPECT_EQ(style.strokeDasharray.Count(), 3u);
    ASSERT_TRUE(Apply(style, "stroke-dasharray", "none"));
    EXPECT_TRUE(style.strokeDasharray.IsEmpty());
    ASSERT_TRUE(Apply(style, "clip-path", "url(#c)"));
    EXPECT_EQ(Std(style.clipPath), "#c");
    ASSERT_TRUE(Apply(style, "mask", "none"));
    EXPECT_FALSE(Apply(style, "clip-path", "inset(1px)"));
    ASSERT_TRUE(Apply(style, "color-interpolation-filters", "linearRGB"));
    EXPECT_TRUE(style.colorInterpolationFilters);
    ASSERT_TRUE(Apply(style, "color-interpolation-filters", "sRGB"));
    EXPECT_FALSE(style.colorInterpolationFilters);
    ASSERT_TRUE(Apply(style, "stroke-linejoin", "bevel"));
    EXPECT_EQ(style.strokeLinejoin, 2);
}

TEST(SvgPresentation, Inheritance)
{
    SVGStyle parent;
    ASSERT_TRUE(Apply(parent, "fill", "blue"));
    ASSERT_TRUE(Apply(parent, "stop-color", "red"));
    ASSERT_TRUE(Apply(parent, "flood-opacity", "0.5"));
    ASSERT_TRUE(Apply(parent, "clip-path", "url(#c)"));
    // Fill passes to the child, while stop-color, flood-opacity and clip-path return to their
    // initial values: opaque black, 1 and empty.
    const SVGStyle child = svg::InheritPresentationStyle(parent);
    EXPECT_EQ(child.fill.colour.argb, 0xff0000ffu);
    EXPECT_EQ(child.stopColor.argb, 0xff000000u);
    EXPECT_EQ(child.floodOpacity, 1.0f);
    EXPECT_TRUE(child.clipPath.IsEmpty());

    SVGStyle other;
    // Id 12 is stop-color. An explicit copy carries it over even though inheritance resets it.
    svg::CopyPresentationProperty(12, parent, other);
    EXPECT_EQ(other.stopColor.argb, 0xffff0000u);
    // Source and target may be the same object, and the value must survive.
    svg::CopyPresentationProperty(12, other, other);
    EXPECT_EQ(other.stopColor.argb, 0xffff0000u);
}
}
