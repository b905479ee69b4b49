// Computed-value texts of the background longhands and of gradients: values applied by the style
// builder's parsers, then written back.

#include "browser/css/ComputedBackgroundText.h"
#include "browser/style/BackgroundValues.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <string>

namespace computed_background_text_tests
{
using namespace browser::css;
using browser::style::ComputedStyle;

namespace
{
    // Copies by explicit length, so the text does not depend on a terminator.
    std::string Text(const core::String& text)
    {
        return std::string(text.Data(), text.Length());
    }

    // Drops whitespace tokens, the form in which the longhand parser is given values here. Tokens
    // are moved out of the local vector, which is not used again.
    TokenVector BackgroundValue(const char* text)
    {
        TokenVector tokens = Tokenize(text);
        TokenVector value;
        for (Token& token : tokens)
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // Parses one longhand into the given style and reports the name and value on failure without
    // stopping the test. Other values already in the style stay, which the layer test at the end
    // builds on.
    void ApplyBackgroundValue(ComputedStyle& style, const char* name, const char* value)
    {
        const browser::style::FontContext font{16, 8, 16};
        EXPECT_TRUE(browser::style::ApplyBackgroundLonghand(name, BackgroundValue(value), font, "", style))
            << name << ": " << value;
    }

    std::string ComputedBackground(const char* name, const char* value)
    {
        // A fresh style for each call keeps the table rows independent of each other.
        ComputedStyle style;
        ApplyBackgroundValue(style, name, value);
        return Text(SerializeBackgroundLonghand(style, name));
    }
}

TEST(ComputedGradientText, PreludesAndStops)
{
    struct Case
    {
        const char* value;
        const char* text;
    };
    // Whatever equals the default is left out: 180deg and "to bottom" both vanish, as do the
    // ellipse, farthest-corner and a centre at 50% 50%. "circle" goes as well once a single radius
    // implies it, but stays when no size is given. Named colours become rgb(), while currentcolor
    // stays a keyword. A position alone between two stops, such as 30%, is a hint and is kept as
    // its own item.
    const Case cases[] = {
        {"linear-gradient(red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(to right, red 10%, blue)", "linear-gradient(to right, rgb(255, 0, 0) 10%, rgb(0, 0, 255))"},
        {"linear-gradient(180deg, red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(to bottom, red, blue)", "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(to left top, red, blue)", "linear-gradient(to left top, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(45deg, red, blue)", "linear-gradient(45deg, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(circle, red, blue)", "radial-gradient(circle, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(circle 10px, red, blue)", "radial-gradient(10px, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(ellipse farthest-corner at 50% 50%, red, blue)",
         "radial-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"radial-gradient(closest-side at 10px 20px, red, blue)",
         "radial-gradient(closest-side at 10px 20px, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"conic-gradient(from 90deg, red 180deg, blue 50%)",
         "conic-gradient(from 90deg, rgb(255, 0, 0) 180deg, rgb(0, 0, 255) 50%)"},
        {"repeating-linear-gradient(red, blue 20px)", "repeating-linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255) 20px)"},
        {"linear-gradient(in oklch longer hue, red, blue)",
         "linear-gradient(in oklch longer hue, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(in oklab, red, blue)", "linear-gradient(in oklab, rgb(255, 0, 0), rgb(0, 0, 255))"},
        {"linear-gradient(currentcolor, red 10%, 30%, blue)",
         "linear-gradient(currentcolor, rgb(255, 0, 0) 10%, 30%, rgb(0, 0, 255))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputedBackground("background-image", c.value), c.text) << c.value;
}

TEST(ComputedGradientText, InterpolationClauseByCode)
{
    // The fields are set directly instead of through the parser, so the check pins the numeric
    // codes themselves. Renumbering them in the gradient code would break these texts.
    browser::style::Gradient gradient;
    gradient.colorSpace = 4;
    EXPECT_EQ(Text(SerializeGradientInterpolation(gradient)), "in display-p3-linear");
    gradient.colorSpace = 14;
    // The hue method is written only for a value other than 0, after the name of the colour space.
    gradient.hueMethod = 3;
    EXPECT_EQ(Text(SerializeGradientInterpolation(gradient)), "in hsl decreasing hue");
    gradient.hueMethod = 0;
    EXPECT_EQ(Text(SerializeGradientInterpolation(gradient)), "in hsl") << "shorter is never written";
}

TEST(ComputedBackgroundText, LayersOfEachLonghand)
{
    struct Case
    {
        const char* name;
        const char* value;
        const char* text;
    };
    // Pairs shrink to the shortest equal form: "repeat no-repeat" becomes repeat-x and "round
    // round" a single round, while "space round" needs both words. In background-size a trailing
    // auto is dropped, but a leading one must stay, or 10px would be read as the width. "local"
    // comes back as scroll. Each layer is written separately, and URLs gain quotes.
    const Case cases[] = {
        {"background-repeat", "repeat no-repeat", "repeat-x"},
        {"background-repeat", "no-repeat repeat", "repeat-y"},
        {"background-repeat", "round round", "round"},
        {"background-repeat", "space round", "space round"},
        {"background-repeat", "repeat-x, space", "repeat-x, space"},
        {"background-attachment", "local", "scroll"},
        {"background-attachment", "fixed, scroll", "fixed, scroll"},
        {"background-size", "50% auto", "50%"},
        {"background-size", "auto 10px", "auto 10px"},
        {"background-size", "cover, contain", "cover, contain"},
        {"background-clip", "content-box", "content-box"},
        {"background-origin", "border-box", "border-box"},
        {"background-image", "url(a.png), none", "url(\"a.png\"), none"},
        {"background-position-x", "10px, 20%", "10px, 20%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputedBackground(c.name, c.value), c.text) << c.name << ": " << c.value;
}

TEST(ComputedBackgroundText, InitialValuesAndLayerCounts)
{
    // Nothing has been applied yet, so these are the initial values. They have to be read before
    // the calls below change the same style.
    ComputedStyle style;
    EXPECT_EQ(Text(SerializeBackgroundLonghand(style, "background-image")), "none");
    EXPECT_EQ(Text(SerializeBackgroundLonghand(style, "background-position")), "0% 0%");
    EXPECT_EQ(Text(SerializeBackgroundLonghand(style, "background-size")), "auto");
    EXPECT_EQ(Text(SerializeBackgroundLonghand(style, "background-repeat")), "repeat");
    EXPECT_EQ(Text(SerializeBackgroundLonghand(style, "background-clip")), "border-box");
    EXPECT_EQ(Text(SerializeBackgroundLonghand(style, "background-origin")), "padding-box");
    EXPECT_EQ(Text(SerializeBackgroundLonghand(style, "background-attachment")), "scroll");

    // Each longhand writes its own count of layers; positions cycle.
    ApplyBackgroundValue(style, "background-image", "url(a.png), url(b.png)");
    ApplyBackgroundValue(style, "background-repeat", "no-repeat");
    ApplyBackgroundValue(style, "background-position-x", "1px, 2px, 3px");
    ApplyBackgroundValue(style, "background-position-y", "4px");
    // The count belongs to the longhand asked for: two images give 2, although three horizontal
    // positions are set.
    EXPECT_EQ(BackgroundLayerCount(style, "background-image"), 2u);
    // One repeat value is written once and is not repeated to match the two images.
    EXPECT_EQ(Text(SerializeBackgroundLonghand(style, "background-repeat")), "no-repeat");
    // The combined position takes the longer axis list and cycles the shorter one, so the single
    // 4px is paired with each of 1px, 2px and 3px.
    EXPECT_EQ(Text(SerializeBackgroundLonghand(style, "background-position")), "1px 4px, 2px 4px, 3px 4px");
}
}
