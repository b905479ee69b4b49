// The style builder's shared parsers: lengths, radii, angles, line widths
// and styles, colours, URLs and layers.

#include "StyleTestSupport.h"

#include "browser/style/ValueParsers.h"

#include <gtest/gtest.h>

#include <string>

namespace value_parser_tests
{
using namespace browser::style;
using style_test::MathToken;
using style_test::Value;

namespace
{
    // The rows below show the three numbers at work: 2em is 40 from the 20, 2ex is 18 from the 9,
    // and 1rem is 16.
    const FontContext kFont{20, 9, 16};

    std::string Text(const core::String& s)
    {
        return std::string(s.Data(), s.Length());
    }
}

TEST(StyleBuilderLengths, LengthsResolveAndPercentagesStay)
{
    // Unit 0 means that value is in px, unit 1 that it is a percentage. A bare number is a length
    // only when it is 0. 1pt is expected as 1.328125, which is 85/64: 96/72 cut down to a whole
    // number of 64ths.
    const struct
    {
        const char* text;
        bool ok;
        uint8_t unit;
        float value;
    } cases[] = {
        {"0", true, 0, 0},          {"5", false, 0, 0},        {"1in", true, 0, 96},
        {"1pt", true, 0, 1.328125f}, {"2em", true, 0, 40},      {"1rem", true, 0, 16},
        {"2ex", true, 0, 18},        {"50%", true, 1, 50},      {"-3px", true, 0, -3},
        {"auto", false, 0, 0},       {"3deg", false, 0, 0},     {"\"1px\"", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        LengthPercentage out;
        // A marker that no row produces, so a parser that writes to the output before it fails is
        // noticed.
        out.value = 777;
        auto tokens = Value(c.text);
        // The parser takes one token, so a row that splits into more would test only its first
        // part.
        ASSERT_EQ(tokens.Count(), 1u) << c.text;
        EXPECT_EQ(ParseLengthPercentage(tokens[0], kFont, out), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(out.unit, c.unit) << c.text;
            EXPECT_EQ(out.value, c.value) << c.text;
        }
        else
            EXPECT_EQ(out.value, 777) << c.text << " touched the output";
    }

    // A math result that is the number 0 is not a length.
    LengthPercentage out;
    EXPECT_FALSE(ParseLengthPercentage(MathToken("calc(0)"), kFont, out));

    // A mixed result keeps its percentage, px part and expression.
    browser::css::Token mixed = MathToken("calc(50% + 10px)");
    ASSERT_TRUE(ParseLengthPercentage(mixed, kFont, out));
    EXPECT_EQ(out.unit, 1);
    EXPECT_EQ(out.value, 50);
    EXPECT_EQ(out.offset, 10);
    EXPECT_NE(out.calc.Get(), nullptr);
    // The same expression object is shared with the token, not a copy of it.
    EXPECT_EQ(out.calc.Get(), mixed.Expression().Get());

    TaggedLP tagged;
    ASSERT_TRUE(ParseLengthPercentageOrAuto(Value("AUTO")[0], kFont, tagged));
    // Kind 1 is auto and kind 0 a length or percentage. Only with kind 0 is the inner value looked
    // at.
    EXPECT_EQ(tagged.kind, 1);
    ASSERT_TRUE(ParseLengthPercentageOrAuto(Value("-4px")[0], kFont, tagged));
    EXPECT_EQ(tagged.kind, 0);
    EXPECT_EQ(tagged.value.value, -4);
}

// A plain negative makes the radius invalid, whereas a negative math result is valid and becomes
// 0.
TEST(StyleBuilderLengths, RadiiRefusePlainNegativesAndClampMathOnes)
{
    LengthPercentage out;
    EXPECT_FALSE(ParseRadius(Value("-5px")[0], kFont, out));
    EXPECT_FALSE(ParseRadius(Value("-5%")[0], kFont, out));
    EXPECT_TRUE(ParseRadius(Value("5%")[0], kFont, out));

    ASSERT_TRUE(ParseRadius(MathToken("calc(-5px)"), kFont, out));
    EXPECT_EQ(out.unit, 0);
    EXPECT_EQ(out.value, 0);
    ASSERT_TRUE(ParseRadius(MathToken("calc(-5% - 1px)"), kFont, out));
    EXPECT_EQ(out.unit, 1);
    // A result with a percentage cannot be clamped before the size of the box is known, so the -5
    // is kept.
    EXPECT_EQ(out.value, -5);
}

TEST(StyleBuilderKeywords, AnglesLineWidthsAndStyles)
{
    // The units are turned into degrees: 0.25 turn times 360 and 100 grad times 0.9 both give 90.
    // Without a unit only 0 is accepted.
    const struct
    {
        const char* text;
        bool ok;
        float degrees;
    } angles[] = {
        {"0.25turn", true, 90}, {"100grad", true, 90}, {"90deg", true, 90}, {"90", false, 0},
        {"0", true, 0},         {"3.14159265358979rad", true, 180}, {"90DEG", true, 90}, {"1px", false, 0},
    };
    for (const auto& c : angles)
    {
        float degrees = -1;
        EXPECT_EQ(ParseAngle(Value(c.text)[0], degrees), c.ok) << c.text;
        if (c.ok)
        {
            // The conversion from radians is not exact, so a small difference is allowed.
            EXPECT_NEAR(degrees, c.degrees, 1e-3) << c.text;
        }
    }

    // The keywords stand for 1, 3 and 5px in any letter case. Percentages are refused, as a line
    // width has no base for them.
    const struct
    {
        const char* text;
        bool ok;
        float px;
    } widths[] = {
        {"thin", true, 1}, {"THIN", true, 1}, {"Thin", true, 1}, {"medium", true, 3}, {"thick", true, 5},
        {"-1px", false, 0}, {"10%", false, 0}, {"2em", true, 40}, {"0", true, 0},
    };
    for (const auto& c : widths)
    {
        float px = -1;
        EXPECT_EQ(ParseLineWidth(Value(c.text)[0], kFont, px), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(px, c.px) << c.text;
        }
    }
    float px = 0;
    // Unlike ParseRadius, this parser refuses a negative math result and does not clamp it, so
    // clamping has to happen before it is called.
    EXPECT_FALSE(ParseLineWidth(MathToken("calc(-2px)"), kFont, px));

    uint8_t code = 99;
    EXPECT_TRUE(ParseLineStyle(Value("outset")[0], code));
    EXPECT_EQ(code, 9);
    EXPECT_TRUE(ParseLineStyle(Value("Hidden")[0], code));
    EXPECT_EQ(code, 1);
    // The quoted word is a string token and not a keyword, so it does not match.
    EXPECT_FALSE(ParseLineStyle(Value("\"solid\"")[0], code));
}

TEST(StyleBuilderColours, CurrentColorKeepsRgbaAndColoursReplaceIt)
{
    ComputedColour colour = ComputedColour::Of(Rgba{1, 2, 3, 4});
    // Set beforehand to show that parsing currentColor clears text left from an earlier value.
    colour.text = "old";
    EXPECT_TRUE(ParseWholeComputedColour(Value("currentColor"), colour));
    EXPECT_EQ(colour.isCurrentColor, 1);
    EXPECT_TRUE(colour.text.IsEmpty());
    // The keyword only sets the flag, and the old colour stays in rgba. The next step reuses the
    // same object to show that a real colour clears the flag again.
    EXPECT_TRUE(colour.rgba == (Rgba{1, 2, 3, 4}));

    EXPECT_TRUE(ParseWholeComputedColour(Value("#ff0000"), colour));
    EXPECT_EQ(colour.isCurrentColor, 0);
    EXPECT_TRUE(colour.rgba == (Rgba{255, 0, 0, 255}));

    // A colour that needs the current colour stays as text.
    ComputedColour mixed;
    // One branch is currentcolor, so the value has no fixed rgba yet. It is not the bare keyword
    // either, so the flag stays 0 and the text is kept to be resolved later.
    ASSERT_TRUE(ParseWholeComputedColour(Value("light-dark(currentcolor, red)"), mixed));
    EXPECT_EQ(mixed.isCurrentColor, 0);
    EXPECT_FALSE(mixed.text.IsEmpty());

    // The whole-value parser wants one colour and nothing after it, so both a second colour and an
    // empty value fail.
    EXPECT_FALSE(ParseWholeComputedColour(Value("red blue"), colour));
    EXPECT_FALSE(ParseWholeComputedColour(Value(""), colour));
    uint64_t cursor = 0;
    auto two = Value("red 3px");
    EXPECT_TRUE(ParseComputedColour(two, cursor, colour));
    // The cursor version stops behind the colour and leaves 3px to the caller.
    EXPECT_EQ(cursor, 1u);
}

TEST(StyleBuilderURLs, URLsResolveAndEmptyOnesAreInvalid)
{
    const struct
    {
        const char* text;
        bool ok;
        // An unquoted url() is a single token. The quoted form takes three: the function, the
        // string and the closing bracket. After a failure the cursor stays at 0, so the caller can
        // try something else from there.
        uint64_t cursor;
        const char* url;
    } cases[] = {
        {"url(a.png)", true, 1, "http://example.test/dir/a.png"},
        {"url(\"b.png\")", true, 3, "http://example.test/dir/b.png"},
        {"URL('c.png')", true, 3, "http://example.test/dir/c.png"},
        {"url()", true, 1, "about:invalid"},
        {"url(\"\")", true, 3, "about:invalid"},
        {"url(\"a\" \"b\")", false, 0, ""},
        {"\"a.png\"", false, 0, ""},
    };
    for (const auto& c : cases)
    {
        auto tokens = Value(c.text);
        uint64_t cursor = 0;
        core::String out;
        // The last part of the base, page.html, is replaced by the relative name. An empty URL
        // would resolve to the page itself, and about:invalid is given instead.
        EXPECT_EQ(ParseURL(tokens, cursor, "http://example.test/dir/page.html", out), c.ok) << c.text;
        EXPECT_EQ(cursor, c.cursor) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(Text(out), c.url) << c.text;
        }
    }
}

TEST(StyleBuilderLayers, SplitAtTopLevelCommasOnly)
{
    const struct
    {
        const char* text;
        // The number of layers, or -1 where the split must fail. An empty layer at the start, in
        // the middle or at the end fails the whole value.
        int layers;
    } cases[] = {
        {"a, b", 2},
        {"a", 1},
        {"rgb(1, 2, 3) x, y", 2},
        {"a,, b", -1},
        {", a", -1},
        {"a,", -1},
        {"", -1},
        {"a ) , b", 2},
        {"[a, b], c", 2},
    };
    // Commas inside round or square brackets do not split. A stray closing bracket, as in "a ) ,
    // b", does not stop the next comma from splitting.
    for (const auto& c : cases)
    {
        core::Array<browser::css::TokenVector> layers;
        bool ok = SplitLayers(Value(c.text), layers);
        EXPECT_EQ(ok, c.layers > 0) << c.text;
        if (ok)
        {
            EXPECT_EQ(layers.Count(), static_cast<uint64_t>(c.layers)) << c.text;
        }
    }
    core::Array<browser::css::TokenVector> layers;
    ASSERT_TRUE(SplitLayers(Value("rgb(1, 2, 3) x, y"), layers));
    // The eight are rgb(, three numbers, two commas, the closing bracket and x. The comma between
    // the layers belongs to neither.
    EXPECT_EQ(layers[0].Count(), 8u);
}
}
