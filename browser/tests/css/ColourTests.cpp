// Colours: syntaxes, packing, conversion and serialisation.

#include "browser/css/Colour.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace colour_tests
{
using browser::css::ColourKind;
using browser::css::ColourValue;
using core::test::Std;

namespace
{
    // Demands exactly one component value before trying it as a colour, so empty text or a second
    // value yields an empty result.
    core::Optional<ColourValue> Parse(const char* text)
    {
        const auto parsed = browser::css::ParseComponentValue(text);
        if (parsed.status != 0)
            return {};
        return browser::css::ParseColourValue(parsed.value, nullptr);
    }

    // Gives the serialised colour, or "-" when parsing fails, so that rejected inputs can sit in
    // the same tables as accepted ones.
    std::string Text(const char* text)
    {
        const auto colour = Parse(text);
        return colour.HasValue() ? Std(colour.Value().Serialize()) : "-";
    }

    uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return browser::css::PackRgbaBytes(r, g, b, a); }

    // Passes an unusual colour as the current one, so a result of 1, 2, 3, 4 can only come from
    // the substitution of currentcolor.
    core::Optional<uint32_t> Packed(const char* text) { return browser::css::ParseColour(text, Rgba(1, 2, 3, 4)); }
}

TEST(CssColour, Syntaxes)
{
    struct Case
    {
        const char* text;
        const char* serialised;
    };
    // The comma syntax is stricter than the space syntax: it rejects none and a mix of percentages
    // with numbers. Channels clamp but are not rounded to bytes, so hsl(120 50 50) keeps 63.75 and
    // 191.25. Percentages scale to each channel's own range: 75% chroma in lch is 112.5, and 100%
    // on an oklab axis is 0.4. Hues wrap, so 400 becomes 40. Alpha 80 in hex is 128 / 255 =
    // 0.501961. Output rounds to six decimals, which separates 2.0000003 from 2.0000005.
    const Case cases[] = {
        {"#F0F", "rgb(255, 0, 255)"},
        {"#ff00ff", "rgb(255, 0, 255)"},
        {"#ff00ff80", "rgba(255, 0, 255, 0.501961)"},
        {"#12345", "-"},
        {"#ggg", "-"},
        {"RGB(255 0 0)", "rgb(255, 0, 0)"},
        {"rgb(255, 0, 0)", "rgb(255, 0, 0)"},
        {"rgb(100%, 0%, 0%)", "rgb(255, 0, 0)"},
        {"rgb(100%, 0, 0)", "-"},
        {"rgb(100% 0 0)", "rgb(255, 0, 0)"},
        {"rgb(none, 0, 0)", "-"},
        {"rgb(none 0 0)", "rgb(0, 0, 0)"},
        {"rgb(300 -5 0)", "rgb(255, 0, 0)"},
        {"rgb(0 0 0 / 50%)", "rgba(0, 0, 0, 0.5)"},
        {"rgb(0 0 0 / 2)", "rgb(0, 0, 0)"},
        {"rgb(0 0 0 / none)", "rgb(0, 0, 0)"},
        {"rgb(0 0 0 0.5)", "-"},
        {"rgb(0, 0, 0, 0.5)", "rgba(0, 0, 0, 0.5)"},
        {"hsl(120 50 50)", "rgb(63.75, 191.25, 63.75)"},
        {"hsl(120deg, 50%, 50%)", "rgb(63.75, 191.25, 63.75)"},
        {"hsl(120, 50, 50)", "-"},
        {"hwb(0 0% 0%)", "rgb(255, 0, 0)"},
        {"hwb(0, 0%, 0%)", "-"},
        {"lch(50% 75% 400)", "lch(50 112.5 40)"},
        {"oklab(50% 100% 0)", "oklab(0.5 0.4 0)"},
        {"lch(50 10 10%)", "-"},
        {"lab(50% 10 none / 0.25)", "lab(50 10 none / 0.25)"},
        {"color(display-p3 1 0 0)", "color(display-p3 1 0 0)"},
        {"color(xyz 0.5 50% 1)", "color(xyz-d65 0.5 0.5 1)"},
        {"color(--mine 1 2 3 4)", "color(--mine 1 2 3 4)"},
        {"color(srgb 1 0)", "-"},
        {"device-cmyk(0, 0, 0, 1)", "color(device-cmyk 0 0 0 1)"},
        {"device-cmyk(0%, 0, 0, 1)", "-"},
        {"device-cmyk(0 0 0 100% / 0.5)", "color(device-cmyk 0 0 0 1 / 0.5)"},
        {"rgb(calc(255 / 2) 0 0)", "rgb(127.5, 0, 0)"},
        {"rgb(calc(50% + 10) 0 0)", "-"},
        {"hsl(calc(1turn / 3) 100% 50%)", "rgb(0, 255, 0)"},
        {"rgb(calc(infinity) 0 0)", "rgb(255, 0, 0)"},
        {"rgb(min(1, 2) 0 0)", "-"},
        {"rgb(calc(0 / 0) 0 0)", "rgb(0, 0, 0)"},
        {"lab(calc(0 / 0) 0 0)", "lab(0 0 0)"},
        {"transparent", "rgba(0, 0, 0, 0)"},
        {"CanVas", "rgb(255, 255, 255)"},
        {"accentcolor", "rgb(0, 117, 255)"},
        {"currentcolor", "currentcolor"},
        {"light-dark(red, blue)", "light-dark(color(srgb 1 0 0), color(srgb 0 0 1))"},
        {"rgb(0.33333333 0 0)", "rgb(0.333333, 0, 0)"},
        {"color(srgb 2.0000003 0 0)", "color(srgb 2 0 0)"},
        {"color(srgb 2.0000005 0 0)", "color(srgb 2.000001 0 0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.text), c.serialised) << c.text;

    // Nesting without end must produce no colour instead of recursing once per level.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "light-dark(";
    EXPECT_FALSE(browser::css::ParseColour(core::test::View(deep), 0).HasValue());
    // The same demand for math nested inside a channel, which reaches the limit by another route
    // than nested colours.
    std::string calcs = "rgb(";
    for (int i = 0; i < 100000; ++i)
        calcs += "calc(";
    EXPECT_FALSE(browser::css::ParseColour(core::test::View(calcs), 0).HasValue());
}

TEST(CssColour, Packing)
{
    EXPECT_EQ(Packed("rgb(255 0 0)").Value(), Rgba(255, 0, 0));
    // Half alpha is 127.5 in bytes and rounds up to 128.
    EXPECT_EQ(Packed("rgb(0 0 0 / 0.5)").Value(), Rgba(0, 0, 0, 128));
    // Pure display-p3 red lies outside sRGB, so packing has to bring the channels back into range.
    EXPECT_EQ(Packed("color(display-p3 1 0 0)").Value(), Rgba(255, 0, 0));
    // Lightness above 100 packs as white, and a negative chroma packs as zero chroma.
    EXPECT_EQ(Packed("lab(150 0 0)").Value(), Rgba(255, 255, 255));
    EXPECT_EQ(Packed("oklch(0.7 -0.1 30)").Value(), Packed("oklch(0.7 0 30)").Value());
    // A missing alpha packs as opaque, whereas a missing colour channel counts as 0.
    EXPECT_EQ(Packed("rgb(1 2 3 / none)").Value(), Rgba(1, 2, 3, 255));
    EXPECT_EQ(Packed("device-cmyk(0 0 0 1)").Value(), Rgba(0, 0, 0));
    EXPECT_EQ(Packed("device-cmyk(1 0 0 0)").Value(), Rgba(0, 255, 255));
    EXPECT_EQ(Packed("currentcolor").Value(), Rgba(1, 2, 3, 4));
    // Packing takes the light side at both levels, so the nested pair ends at red.
    EXPECT_EQ(Packed("light-dark(light-dark(red, blue), green)").Value(), Rgba(255, 0, 0));
    // A custom colour space can be parsed and written back, as in the table above, but it has no
    // known conversion to bytes.
    EXPECT_FALSE(Packed("color(--mine 1 2 3)").HasValue());
    EXPECT_FALSE(Packed("red blue").HasValue());

    // The channel bias: 127.9999999995 reaches 128 for a colour channel, not for the alpha.
    const double c = (127.9999999995 - 0.5) / 255;
    // Undoing the scale and adding the rounding half gives 127.9999999995 again, which would
    // truncate to 127 without the bias.
    const double rgb[3] = {c, 0, 0};
    const uint32_t packed = browser::css::PackRGBA8(rgb, c);
    // The first channel sits in the lowest byte and alpha in the highest.
    EXPECT_EQ(packed & 0xFF, 128u);
    EXPECT_EQ(packed >> 24, 127u);

    // NaN from calc() counts as 0 before clamping and packing.
    EXPECT_EQ(Packed("rgb(calc(0 / 0) 0 0)").Value(), Rgba(0, 0, 0));
}

TEST(CssColour, Tokens)
{
    // Property values come without whitespace tokens.
    browser::css::TokenVector tokens;
    // The kept tokens are currentColor at 0, rgb( at 1, its three numbers at 2 to 4, the closer at
    // 5 and light-dark( at 6. The positions below rely on these indices.
    for (auto& t : browser::css::Tokenize("currentColor rgb(1 2 3) light-dark(currentcolor, red)"))
        if (t.kind != browser::css::TokenKind::Whitespace)
            tokens.PushBack(t);
    uint64_t position = 0;
    // A marker value: a colour that must wait for currentcolor is handed back as text in deferred,
    // and rgba has to stay 7.
    uint32_t rgba = 7;
    core::String deferred;
    ASSERT_TRUE(browser::css::ParseColourTokens(tokens, position, rgba, deferred, nullptr));
    EXPECT_EQ(Std(deferred), "currentColor");
    EXPECT_EQ(rgba, 7u);
    position = 1;
    ColourValue value;
    // The last argument is optional; when given, it also receives the parsed value. The position
    // ends on 6, just past the closer of rgb().
    ASSERT_TRUE(browser::css::ParseColourTokens(tokens, position, rgba, deferred, &value));
    EXPECT_EQ(rgba, Rgba(1, 2, 3));
    EXPECT_EQ(position, 6u);
    position = 6;
    ASSERT_TRUE(browser::css::ParseColourTokens(tokens, position, rgba, deferred, nullptr));
    EXPECT_EQ(Std(deferred), "light-dark(currentcolor, red)");
    // Index 2 is a bare number inside rgb(). A failed parse must leave the position where it was,
    // so the caller can try something else from there.
    position = 2;
    EXPECT_FALSE(browser::css::ParseColourTokens(tokens, position, rgba, deferred, nullptr));
    EXPECT_EQ(position, 2u);
}

TEST(CssColour, Conversion)
{
    // A grey has no meaningful hue, so converting it to lch must mark the hue as missing instead
    // of storing an arbitrary angle.
    const ColourValue grey = Parse("hsl(0 0% 50%)").Value();
    const ColourValue toLch = browser::css::ConvertColour(grey, ColourKind::Lch);
    EXPECT_TRUE(toLch.components[2].none);
    const ColourValue red = Parse("red").Value();
    const ColourValue oklab = browser::css::ConvertColour(red, ColourKind::Oklab);
    EXPECT_NEAR(oklab.components[0].value, 0.627955, 1e-5);
    EXPECT_NEAR(oklab.components[1].value, 0.224863, 1e-5);
    EXPECT_NEAR(oklab.components[2].value, 0.125846, 1e-5);
    // An hsl value is still written in rgb() form.
    const ColourValue hsl = browser::css::ConvertColour(red, ColourKind::Hsl);
    EXPECT_EQ(Std(hsl.Serialize()), "rgb(255, 0, 0)");
    // Round trips through every space come back to the same bytes.
    for (ColourKind kind : {ColourKind::SrgbLinear, ColourKind::DisplayP3, ColourKind::A98Rgb, ColourKind::ProphotoRgb,
                            ColourKind::Rec2020, ColourKind::XyzD50, ColourKind::Lab, ColourKind::Lch, ColourKind::Oklch,
                            ColourKind::Hwb})
    {
        const ColourValue colour = Parse("rgb(10 120 230)").Value();
        const ColourValue there = browser::css::ConvertColour(colour, kind);
        // Comparing packed bytes absorbs the small floating-point error that each conversion
        // leaves behind.
        EXPECT_EQ(there.ToRGBA8().Value(), Rgba(10, 120, 230)) << static_cast<int>(kind);
    }
    // A missing b in lab carries over to the matching b in oklab, and is not turned into a plain
    // 0.
    ColourValue lab = Parse("lab(50 10 none)").Value();
    const ColourValue lch = browser::css::ConvertColour(lab, ColourKind::Oklab);
    EXPECT_TRUE(lch.components[2].none);
}

TEST(CssColour, Mixing)
{
    struct Case
    {
        const char* text;
        const char* serialised;
    };
    // One percentage implies the other: red 20% leaves 80% for blue. A sum below 100% scales the
    // weights up and lowers alpha, so 20% + 20% gives an even mix at alpha 0.4; a sum above 100%
    // only scales down. A hue method is refused in a space without a hue. In the relative forms r,
    // g and b run from 0 to 255, so r / 2 is 127.5, and an alpha that is not given comes from the
    // source colour.
    const Case cases[] = {
        {"color-mix(in srgb, red, blue)", "color(srgb 0.5 0 0.5)"},
        {"color-mix(in srgb, red 20%, blue)", "color(srgb 0.2 0 0.8)"},
        {"color-mix(in srgb, blue, red 20%)", "color(srgb 0.2 0 0.8)"},
        {"color-mix(in srgb, red 20%, blue 20%)", "color(srgb 0.5 0 0.5 / 0.4)"},
        {"color-mix(in srgb, red 70%, blue 70%)", "color(srgb 0.5 0 0.5)"},
        {"color-mix(in srgb, red 0%, blue 0%)", "-"},
        {"color-mix(in srgb, red 120%, blue)", "-"},
        {"color-mix(in srgb longer hue, red, blue)", "-"},
        {"color-mix(in lch, red)", "-"},
        {"color-mix(in srgb, red calc(10% + 10%), blue)", "color(srgb 0.2 0 0.8)"},
        {"color-mix(in srgb, currentcolor, red)", ""},
        {"contrast-color(white)", "rgb(0, 0, 0)"},
        {"contrast-color(black)", "rgb(255, 255, 255)"},
        {"contrast-color(rgb(0 0 0 / 0))", "rgb(255, 255, 255)"},
        {"rgb(from red r g b)", "rgb(255, 0, 0)"},
        {"rgb(from red calc(r / 2) g b)", "rgb(127.5, 0, 0)"},
        {"hsl(from red h s l / 0.5)", "rgba(255, 0, 0, 0.5)"},
        {"rgb(from rgb(0 0 0 / 0.3) r g b)", "rgba(0, 0, 0, 0.3)"},
        {"color(from red xyz x y z)", "color(xyz-d65 0.412391 0.212639 0.019331)"},
        {"rgb(from red, r, g, b)", "-"},
        {"device-cmyk(from red c m y k)", "-"},
        {"light-dark(red)", "-"},
        {"light-dark(red, 12px)", "light-dark(color(srgb 1 0 0), )"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.text), c.serialised) << c.text;

    // An invalid side of light-dark() matters only when it is the one picked: the light side is
    // used here, so the bad dark side does no harm, while the reverse order fails.
    EXPECT_EQ(Packed("light-dark(red, 12px)").Value(), Rgba(255, 0, 0));
    EXPECT_FALSE(Packed("light-dark(12px, red)").HasValue());
    // The mix parses, but it cannot be computed before the current colour is known.
    EXPECT_EQ(Parse("color-mix(in srgb, currentcolor, red)").Value().kind, ColourKind::Deferred);

    // The long way round: hsl(0) to hsl(240) passes through the greens.
    const ColourValue longer = Parse("color-mix(in hsl longer hue, red, blue)").Value();
    EXPECT_NEAR(longer.components[0].value, 120, 1e-9);
    // Red is at 0 and blue at 240. The shorter arc runs back through 360, with its middle at 300;
    // the longer arc above has its middle at 120.
    const ColourValue shorter = Parse("color-mix(in hsl, red, blue)").Value();
    EXPECT_NEAR(shorter.components[0].value, 300, 1e-9);
    // White's hue is powerless in lch, so the mix keeps blue's hue.
    const ColourValue blue = browser::css::ConvertColour(Parse("blue").Value(), ColourKind::Lch);
    const ColourValue mix = Parse("color-mix(in lch, white, blue)").Value();
    EXPECT_NEAR(mix.components[2].value, blue.components[2].value, 1e-9);
    const ColourValue turned = Parse("lch(from red l c calc(h + 180))").Value();
    const ColourValue red = browser::css::ConvertColour(Parse("red").Value(), ColourKind::Lch);
    // Adding 180 may pass a full turn, so the expected hue is reduced to below 360 as the parser
    // does.
    EXPECT_NEAR(turned.components[2].value, std::fmod(red.components[2].value + 180, 360.0), 1e-9);
}
}
