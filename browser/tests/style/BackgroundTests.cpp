// Gradients, images, the background longhands layer by layer and the
// background shorthand.

#include "StyleTestSupport.h"

#include "browser/style/BackgroundValues.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

#include <string>

namespace background_tests
{
using namespace browser::style;
using style_test::Value;

namespace
{
    const FontContext kFont{16, 8, 16};

    // Succeeds only if the parser accepts the text and also consumes every token, so trailing
    // tokens count as a failure. In that last case the parser has succeeded, and out may already
    // hold the new gradient.
    bool Gradient_(const char* text, Gradient& out)
    {
        auto tokens = Value(text);
        uint64_t cursor = 0;
        return ParseGradient(tokens, cursor, kFont, out) && cursor == tokens.Count();
    }
}

TEST(Gradients, LinearDirectionsAndStops)
{
    Gradient g;
    // Without a direction the gradient runs to the bottom: verticalSide is 1 for bottom and -1 for
    // top, horizontalSide is 1 for right, and 0 means that axis is not named.
    ASSERT_TRUE(Gradient_("linear-gradient(red, blue)", g));
    EXPECT_EQ(g.kind, 0);
    EXPECT_EQ(g.hasAngle, 0);
    EXPECT_EQ(g.horizontalSide, 0);
    EXPECT_EQ(g.verticalSide, 1);
    ASSERT_EQ(g.stops.Count(), 2u);
    EXPECT_EQ(g.stops[0].autoPosition, 1);
    EXPECT_EQ(g.colorSpace, 12);

    ASSERT_TRUE(Gradient_("linear-gradient(45deg, red 10%, blue)", g));
    EXPECT_EQ(g.hasAngle, 1);
    EXPECT_EQ(g.angle, 45);
    EXPECT_EQ(g.stops[0].position.value, 10);
    ASSERT_TRUE(Gradient_("linear-gradient(to top right, red, blue)", g));
    EXPECT_EQ(g.horizontalSide, 1);
    EXPECT_EQ(g.verticalSide, -1);
    ASSERT_TRUE(Gradient_("LINEAR-GRADIENT(red, blue)", g));
    // A bare percentage between two colours becomes an entry of its own marked as a hint, so two
    // colours and one hint count as three stops.
    ASSERT_TRUE(Gradient_("repeating-linear-gradient(red, 30%, blue)", g));
    EXPECT_EQ(g.repeating, 1);
    ASSERT_EQ(g.stops.Count(), 3u);
    EXPECT_EQ(g.stops[1].isHint, 1);
    // A colour with two positions expands into two stops of the same colour, here at 10 and 20,
    // and blue becomes the third.
    ASSERT_TRUE(Gradient_("linear-gradient(red 10% 20%, blue)", g));
    ASSERT_EQ(g.stops.Count(), 3u);
    EXPECT_EQ(g.stops[1].position.value, 20);
    EXPECT_TRUE(g.stops[0].rgba == g.stops[1].rgba);
    ASSERT_TRUE(Gradient_("linear-gradient(red)", g));

    // A hint needs a colour on both sides, so it can neither end the list nor follow another hint.
    // A stop takes at most two positions, and an angle must be followed by a comma.
    for (const char* invalid :
         {"linear-gradient(to left left, red)", "linear-gradient(to, red)", "linear-gradient(45deg red, blue)",
          "linear-gradient(30%, red, blue)", "linear-gradient(red, 30%)", "linear-gradient(red, 30%, 40%, blue)",
          "linear-gradient(red 10% 20% 30%)", "linear-gradient()", "linear-gradient(red,, blue)", "gradient(red)"})
    {
        // The angle of 7 is a marker: a failed parse must leave the caller's gradient as it was.
        Gradient untouched;
        untouched.angle = 7;
        EXPECT_FALSE(Gradient_(invalid, untouched)) << invalid;
        EXPECT_EQ(untouched.angle, 7) << invalid;
    }
}

TEST(Gradients, RadialConicAndInterpolation)
{
    Gradient g;
    // An explicit size is kind 4. A circle's single radius is also stored as radiusY, so both axes
    // can be read alike.
    ASSERT_TRUE(Gradient_("radial-gradient(circle 10px, red, blue)", g));
    EXPECT_EQ(g.isCircle, 1);
    EXPECT_EQ(g.sizeKind, 4);
    EXPECT_EQ(g.radiusY.value, 10);
    // A circle's radius must be a length, as a percentage has no single axis to refer to, and an
    // explicit ellipse needs two radii.
    EXPECT_FALSE(Gradient_("radial-gradient(circle 10%, red, blue)", g));
    EXPECT_FALSE(Gradient_("radial-gradient(ellipse 10px, red, blue)", g));
    // With no shape keyword the number of radii decides: two make an ellipse, one makes a circle.
    ASSERT_TRUE(Gradient_("radial-gradient(10px 20px, red, blue)", g));
    EXPECT_EQ(g.isCircle, 0);
    ASSERT_TRUE(Gradient_("radial-gradient(10px, red, blue)", g));
    EXPECT_EQ(g.isCircle, 1);
    ASSERT_TRUE(Gradient_("radial-gradient(farthest-side at 10px 20px, red, blue)", g));
    EXPECT_EQ(g.sizeKind, 2);
    EXPECT_EQ(g.centerX.value, 10);
    EXPECT_EQ(g.centerY.value, 20);

    ASSERT_TRUE(Gradient_("conic-gradient(from 90deg at 25% 75%, red, blue 180deg)", g));
    EXPECT_EQ(g.fromAngle, 90);
    EXPECT_EQ(g.centerX.value, 25);
    EXPECT_EQ(g.centerY.value, 75);
    // Angular stops are stored as a share of the full turn: 180 of 360 degrees is 50. The flag
    // records that the position was written as an angle.
    EXPECT_EQ(g.stops[1].position.value, 50);
    EXPECT_EQ(g.stops[1].positionIsAngle, 1);
    EXPECT_FALSE(Gradient_("conic-gradient(from 90deg 3px, red)", g));

    // A hue method is valid only in a colour space that has a hue, so hsl takes it and srgb
    // refuses it.
    ASSERT_TRUE(Gradient_("linear-gradient(in hsl longer hue, red, blue)", g));
    EXPECT_EQ(g.colorSpace, 14);
    EXPECT_EQ(g.hueMethod, 1);
    EXPECT_FALSE(Gradient_("linear-gradient(in srgb longer hue, red, blue)", g));
    ASSERT_TRUE(Gradient_("linear-gradient(to right in oklch, red, blue)", g));
    EXPECT_EQ(g.colorSpace, 13);
    EXPECT_EQ(g.horizontalSide, 1);
    EXPECT_FALSE(Gradient_("linear-gradient(in nowhere, red)", g));
}

TEST(Backgrounds, ImagesAndLonghands)
{
    ComputedStyle s;
    // "none" keeps its place in the list as an entry with an empty URL, so the later entries stay
    // aligned with the other longhands. The relative URL is resolved against the base passed in.
    ASSERT_TRUE(ApplyBackgroundLonghand("background-image", Value("none, url(a.png)"), kFont, "http://x.test/", s));
    ASSERT_EQ(s.backgroundImage.Count(), 2u);
    EXPECT_TRUE(s.backgroundImage[0].url.IsEmpty());
    EXPECT_TRUE(s.backgroundImage[1].url.View() == "http://x.test/a.png");
    const ComputedStyle before = s;

    // Among the reasons for refusal: repeat-x already covers both axes and takes no second
    // keyword, "text" is a box for clip but not for origin, and an offset must follow an edge, not
    // center.
    const struct
    {
        const char* name;
        const char* value;
    } invalid[] = {
        {"background-image", "url(a.png) b"}, {"background-image", "none,, none"}, {"background-size", "10px -5px"},
        {"background-size", "cover 10px"},    {"background-repeat", "repeat-x repeat"},
        {"background-origin", "text"},        {"background-position-x", "center 10px"},
        {"background-attachment", "scroll fixed"},
    };
    for (const auto& c : invalid)
    {
        EXPECT_FALSE(ApplyBackgroundLonghand(c.name, Value(c.value), kFont, "", s)) << c.name << ": " << c.value;
        EXPECT_TRUE(s == before) << c.name << ": " << c.value;
    }

    ASSERT_TRUE(ApplyBackgroundLonghand("background-size", Value("10px"), kFont, "", s));
    // One size value sets the width; the height becomes auto, which is kind 1, while kind 0 is a
    // length.
    EXPECT_EQ(s.backgroundSize[0].width.kind, 0);
    EXPECT_EQ(s.backgroundSize[0].height.kind, 1);
    // Each layer is split into one value per axis: repeat is 0, no-repeat 1, space 2 and round 3.
    // So repeat-x is stored as 0 and 1.
    ASSERT_TRUE(ApplyBackgroundLonghand("background-repeat", Value("repeat-x, space round"), kFont, "", s));
    EXPECT_EQ(s.backgroundRepeatX[0], 0);
    EXPECT_EQ(s.backgroundRepeatY[0], 1);
    EXPECT_EQ(s.backgroundRepeatX[1], 2);
    EXPECT_EQ(s.backgroundRepeatY[1], 3);
    ASSERT_TRUE(ApplyBackgroundLonghand("background-attachment", Value("local"), kFont, "", s));
    // "local" is stored as 0, the same value that a layer gets from an empty attachment list.
    EXPECT_EQ(s.backgroundAttachment[0], 0);
    ASSERT_TRUE(ApplyBackgroundLonghand("background-clip", Value("text"), kFont, "", s));
    EXPECT_EQ(s.backgroundClip[0], 4);
    ASSERT_TRUE(ApplyBackgroundLonghand("background-position", Value("right 10px bottom, center"), kFont, "", s));
    // The offset is measured inwards from the right edge, so 10px is stored as -10. In the second
    // layer the lone "center" also sets the vertical axis to 50.
    EXPECT_EQ(s.backgroundPositionX[0].offset, -10);
    EXPECT_EQ(s.backgroundPositionY[1].value, 50);
    EXPECT_EQ(s.backgroundImage.Count(), 2u) << "a longhand replaces only its own list";

    BackgroundImage image;
    EXPECT_TRUE(ParseImage(Value("linear-gradient(red, blue)"), kFont, "", image));
    EXPECT_EQ(image.hasGradient, 1);
}

TEST(Backgrounds, Shorthand)
{
    ComputedStyle s;
    ASSERT_TRUE(ApplyBackground(Value("red url(a.png)"), kFont, "http://x.test/", s));
    EXPECT_TRUE(s.backgroundColor == (Rgba{255, 0, 0, 255}));
    ASSERT_EQ(s.backgroundImage.Count(), 1u);
    EXPECT_TRUE(s.backgroundImage[0].url.View() == "http://x.test/a.png");

    const ComputedStyle before = s;
    // A colour may appear only in the last layer, a slash needs a position before it and a size
    // after it, and no component may occur twice in a layer; "none" counts as an image.
    for (const char* invalid : {"url(a.png) red, blue", "/ cover", "center /", "red red", "none none"})
    {
        EXPECT_FALSE(ApplyBackground(Value(invalid), kFont, "", s)) << invalid;
        EXPECT_TRUE(s == before) << invalid;
    }

    ASSERT_TRUE(ApplyBackground(Value("center / cover"), kFont, "", s));
    EXPECT_EQ(s.backgroundPositionX[0].value, 50);
    EXPECT_EQ(s.backgroundSize[0].kind, 1);
    // The shorthand resets what it does not mention, so the red set earlier is gone.
    EXPECT_TRUE(s.backgroundColor == Rgba::Transparent());

    // With two boxes the first is the origin and the second the clip; a single box sets both.
    // Border is 0, padding 1 and content 2.
    ASSERT_TRUE(ApplyBackground(Value("border-box content-box"), kFont, "", s));
    EXPECT_EQ(s.backgroundOrigin[0], 0);
    EXPECT_EQ(s.backgroundClip[0], 2);
    ASSERT_TRUE(ApplyBackground(Value("padding-box"), kFont, "", s));
    EXPECT_EQ(s.backgroundOrigin[0], 1);
    EXPECT_EQ(s.backgroundClip[0], 1);

    // The blend mode is not part of the shorthand, so this entry must survive the next call.
    s.backgroundBlendMode.PushBack(2);
    ASSERT_TRUE(ApplyBackground(Value("none"), kFont, "", s));
    // "none" still makes one layer, and the omitted parts take their initial values: origin
    // padding-box and position 0%, kept as a percentage and not as a zero length.
    ASSERT_EQ(s.backgroundImage.Count(), 1u);
    EXPECT_EQ(s.backgroundImage[0].hasGradient, 0);
    EXPECT_EQ(s.backgroundOrigin[0], 1);
    EXPECT_EQ(s.backgroundPositionX[0].value, 0);
    EXPECT_TRUE(s.backgroundPositionX[0].IsPercentage());
    EXPECT_EQ(s.backgroundBlendMode.Count(), 1u);

    ASSERT_TRUE(ApplyBackground(Value("url(a.png) no-repeat fixed, linear-gradient(red, blue) currentcolor"), kFont,
                                "", s));
    EXPECT_EQ(s.backgroundImage.Count(), 2u);
    EXPECT_EQ(s.backgroundRepeatX[0], 1);
    EXPECT_EQ(s.backgroundAttachment[0], 1);
    EXPECT_EQ(s.backgroundImage[1].hasGradient, 1);
    // currentcolor is recorded as a flag, so the colour can be resolved later against the
    // element's color.
    EXPECT_EQ(s.backgroundColorIsCurrentColor, 1);
}
}
