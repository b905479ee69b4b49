// Copying one property by name between computed styles, the CSS-wide keywords,
// and the theme declarations that give way to a restyled form control.

#include "StyleTestSupport.h"

#include "browser/css/CssWideKeyword.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/NativeAppearance.h"

#include <gtest/gtest.h>

using browser::style::ComputedStyle;
using browser::style::Rgba;
using style_test::Value;

namespace
{
    // A style whose every group differs from the initial values.
    ComputedStyle Changed()
    {
        ComputedStyle s;
        s.display = 7;
        s.fontSize = 30;
        s.fontWeight = 700;
        s.lineHeight = 40;
        s.lineHeightNumber = 1.5f;
        s.backgroundColor = Rgba{1, 2, 3, 255};
        s.backgroundImage.PushBack({});
        s.backgroundBlendMode.PushBack(3);
        s.borderTopWidth = 9;
        s.borderImage.source = "http://example.test/b.png";
        s.borderImage.width[2].number = 4;
        s.outlineWidth = 7;
        s.outlineOffset = 5;
        s.gridTemplateColumns.isNone = 0;
        s.gridAutoFlow = 1;
        s.gridRowStart.integer = 2;
        s.overflowX = 1;
        s.overflowY = 2;
        s.contentKind = 0;
        s.contentNone = 1;
        s.svg.fillOpacity = 0.5f;
        s.svg.stopOpacity = 0.25f;
        s.webkitBoxFlex = 2;
        s.justifyContent = 2;
        s.justifyContentOverflow = 1;
        return s;
    }
}

TEST(CopyProperty, ShorthandsAndLonghandsCopyTheirOwnFields)
{
    const ComputedStyle initial;
    const ComputedStyle changed = Changed();

    ComputedStyle s = changed;
    s.CopyProperty(initial, "font-size");
    EXPECT_EQ(s.fontSize, 16);
    EXPECT_EQ(s.lineHeight, 40) << "font-size leaves line-height alone";
    s.CopyProperty(initial, "font");
    EXPECT_EQ(s.lineHeight, -1);
    EXPECT_EQ(s.lineHeightNumber, 0);
    EXPECT_EQ(s.fontWeight, 400);

    s = changed;
    s.CopyProperty(initial, "background");
    EXPECT_TRUE(s.backgroundImage.IsEmpty());
    EXPECT_TRUE(s.backgroundColor == Rgba::Transparent());
    EXPECT_EQ(s.backgroundBlendMode.Count(), 1u) << "background leaves background-blend-mode";

    s = changed;
    s.CopyProperty(initial, "border");
    EXPECT_EQ(s.borderTopWidth, 3);
    EXPECT_TRUE(s.borderImage.source.IsEmpty());
    EXPECT_EQ(s.borderImage.width[2].number, 1);

    s = changed;
    s.CopyProperty(initial, "outline");
    EXPECT_EQ(s.outlineWidth, 3);
    EXPECT_EQ(s.outlineOffset, 5) << "outline leaves outline-offset";

    s = changed;
    s.CopyProperty(initial, "grid");
    EXPECT_EQ(s.gridTemplateColumns.isNone, 1);
    EXPECT_EQ(s.gridAutoFlow, 0);
    EXPECT_EQ(s.gridRowStart.integer, 2) << "grid keeps the grid lines";

    s = changed;
    s.CopyProperty(initial, "overflow-x");
    EXPECT_EQ(s.overflowX, 0);
    EXPECT_EQ(s.overflowY, 2);

    s = changed;
    s.CopyProperty(initial, "stop-opacity");
    EXPECT_EQ(s.svg.stopOpacity, 1);
    EXPECT_EQ(s.svg.fillOpacity, 0.5f);

    s = changed;
    s.CopyProperty(initial, "-webkit-box-flex");
    EXPECT_EQ(s.webkitBoxFlex, 0);
    s.CopyProperty(initial, "justify-content");
    EXPECT_EQ(s.justifyContent, 7);
    EXPECT_EQ(s.justifyContentOverflow, 0);
}

TEST(CopyProperty, OptionalFieldsCopyWhole)
{
    ComputedStyle parent;
    ComputedStyle child;
    child.zIndexSet = 1;
    child.zIndex = 4;
    child.CopyProperty(parent, "z-index");
    EXPECT_EQ(child.zIndexSet, 0);

    ComputedStyle none;
    none.contentNone = 1;
    child.contentKind = 1;
    child.content.PushBack({});
    child.CopyProperty(none, "content");
    EXPECT_EQ(child.contentKind, 0);
    EXPECT_EQ(child.contentNone, 1);
    EXPECT_TRUE(child.content.IsEmpty());
}

TEST(CopyProperty, TransformNamesCopyTheirGroupFields)
{
    ComputedStyle changed;
    changed.transform.PushBack({});
    changed.transformOriginZ = 3;
    changed.rotate.none = false;
    changed.rotate.angle = 45;
    changed.perspectiveSet = 1;
    changed.perspective = 100;
    changed.backfaceVisibility = 1;
    const ComputedStyle initial;

    ComputedStyle s = changed;
    s.CopyProperty(initial, "transform");
    EXPECT_TRUE(s.transform.IsEmpty());
    EXPECT_EQ(s.transformOriginZ, 3) << "transform leaves transform-origin alone";
    s.CopyProperty(initial, "rotate");
    EXPECT_TRUE(s.rotate.none);
    s.CopyProperty(initial, "perspective");
    EXPECT_EQ(s.perspectiveSet, 0);
    EXPECT_EQ(s.backfaceVisibility, 1);
    s.CopyProperty(initial, "transform-origin");
    s.CopyProperty(initial, "backface-visibility");
    EXPECT_TRUE(s == initial);
}

TEST(CopyProperty, UnknownNamesAndSelfCopiesChangeNothing)
{
    const ComputedStyle initial;
    const ComputedStyle changed = Changed();
    for (const char* name : {"", "colour", "Display", "font-sizes", "--x", "transform-originx"})
    {
        ComputedStyle s = changed;
        s.CopyProperty(initial, name);
        EXPECT_TRUE(s == changed) << name;
    }
    ComputedStyle s = changed;
    for (const char* name : {"background", "border", "grid", "font", "content", "fill"})
        s.CopyProperty(s, name);
    EXPECT_TRUE(s == changed);
}

TEST(CssWideKeywords, IdentsInAnyCase)
{
    const struct
    {
        const char* text;
        bool wide;
    } cases[] = {
        {"initial", true}, {"INHERIT", true}, {"unset", true},     {"revert", true}, {"Revert-layer", true},
        {"\"inherit\"", false}, {"default", false}, {"inherit()", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::css::IsCssWideKeyword(Value(c.text)[0]), c.wide) << c.text;
}

TEST(NativeAppearance, ThemeDeclarationsThatGiveWay)
{
    const struct
    {
        const char* name;
        bool drops;
    } cases[] = {
        {"background-color", true}, {"background", true},   {"backgroun", false},     {"padding", true},
        {"padding-left", true},     {"box-shadow", true},   {"color", true},          {"border", true},
        {"border-top-color", true}, {"border-collapse", false}, {"border-spacing", false}, {"font", false},
        {"cursor", false},          {"colors", false},      {"text-shadow", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::style::DropsNativeAppearance(c.name), c.drops) << c.name;
}
