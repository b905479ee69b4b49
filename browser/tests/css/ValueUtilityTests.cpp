// The shared toolkit of property values: token makers, splitters, lower-casing
// copies, component tests and the side count.

#include "browser/css/TokenSerialize.h"
#include "browser/css/ValueUtilities.h"

#include <gtest/gtest.h>

#include <string>

namespace value_utility_tests
{
using namespace browser::css;

namespace
{
    // Whitespace tokens are dropped, so the positions the tests expect count the remaining tokens
    // alone: "1 / 2" is three tokens, 0 to 2.
    TokenVector UtilityValue(const char* text)
    {
        TokenVector value;
        for (Token& token : Tokenize(text))
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // Ranges are half open and run together without a separator, so one string comparison checks
    // their number, order and bounds.
    std::string Ranges(const core::Array<TokenRange>& ranges)
    {
        std::string text;
        for (const TokenRange& r : ranges)
            text += "[" + std::to_string(r.first) + "," + std::to_string(r.last) + ")";
        return text;
    }

    std::string UtilityText(const TokenVector& tokens)
    {
        core::String text = SerializeComponentValues(tokens);
        return std::string(text.Data(), text.Length());
    }
}

TEST(ValueUtilities, Splitters)
{
    TokenVector v = UtilityValue("rgb(1 2 3) 4px");
    // The function token carries its opening parenthesis: rgb( is 0, the numbers 1 to 3, the
    // closing parenthesis 4 and 4px 5.
    EXPECT_EQ(Ranges(SplitComponents(v, 0, v.Count())), "[0,5)[5,6)");
    v = UtilityValue("calc(1px");
    // A function left open runs to the end of the tokens instead of being dropped.
    EXPECT_EQ(Ranges(SplitComponents(v, 0, v.Count())), "[0,2)");

    // A slash splits only outside parentheses, and n such slashes give n + 1 ranges, empty ones
    // included. So "/" gives [0,0) and [1,1), and an empty value still gives one empty range.
    const struct
    {
        const char* text;
        const char* slashes;
    } cases[] = {
        {"1 / 2 / 3", "[0,1)[2,3)[4,5)"},
        {"/", "[0,0)[1,1)"},
        {"a(1/2) / b", "[0,5)[6,7)"},
        {"a(1 / 2", "[0,4)"},
        {"", "[0,0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ranges(SplitAtSlashes(UtilityValue(c.text))), c.slashes) << c.text;
    EXPECT_EQ(Ranges(SplitAtCommas(UtilityValue("a, f(b, c), d"))), "[0,1)[2,7)[8,9)");
}

TEST(ValueUtilities, LowercasingAndLengths)
{
    TokenVector v = UtilityValue("RED CALC(1PX + 2PX) Url(x)");
    TokenVector out;
    AppendLowercased(v, 0, v.Count(), out);
    // Identifiers and the url name are lowered, while a function keeps its case, arguments
    // included.
    EXPECT_EQ(UtilityText(out), "red CALC(1PX + 2PX) url(x)");

    v = UtilityValue("0 0.0 1PX -0");
    // The helpers append, so without this the tokens of the first half would lead the next result.
    out.Clear();
    AppendLengths(v, 0, v.Count(), out);
    // Zeros without a unit, even 0.0 and -0, become 0px; a length that has a unit only has it
    // lowered.
    EXPECT_EQ(UtilityText(out), "0px 0px 1px 0px");

    Token integer = MakeIntegerToken(-3);
    EXPECT_TRUE(integer.Representation() == "-3");
    EXPECT_EQ(integer.isInteger, 1);
    EXPECT_EQ(UtilityText(MakeTokenVector(MakeIntegerPercentageToken(50))), "50%");
    EXPECT_EQ(UtilityText(MakeTokenVector(MakeZeroPxToken())), "0px");
}

TEST(ValueUtilities, ComponentTests)
{
    const struct
    {
        const char* text;
        bool length;
        bool number;
        bool colour;
        bool image;
    } cases[] = {
        {"0", true, true, false, false},           {"1px", true, false, false, false},
        {"1", false, true, false, false},          {"50%", false, false, false, false},
        {"calc(50%)", true, false, false, false},  {"min(1px, 2px)", true, false, false, false},
        {"calc(2 * 3)", true, true, false, false}, {"calc(2px)", true, false, false, false},
        {"red", false, false, true, false},        {"rgb(1 2 3)", false, false, true, false},
        {"url(a.png)", false, false, false, true}, {"repeating-linear-gradient(red, blue)", false, false, false, true},
        {"Image-Set(\"a\" 1x)", false, false, false, true}, {"red blue", false, false, false, false},
    };
    for (const auto& c : cases)
    {
        TokenVector v = UtilityValue(c.text);
        // The range spans the whole value, so "red blue" holds two components and must fail all
        // four tests.
        TokenRange all{0, v.Count()};
        EXPECT_EQ(IsLengthComponent(v, all), c.length) << c.text;
        EXPECT_EQ(IsNumberComponent(v, all), c.number) << c.text;
        EXPECT_EQ(IsColourComponent(v, all), c.colour) << c.text;
        EXPECT_EQ(IsImageComponent(v, all), c.image) << c.text;
    }

    // A wide keyword matches in any case, but only as the sole token.
    EXPECT_TRUE(IsCssWideKeyword(UtilityValue("INHERIT")));
    EXPECT_FALSE(IsCssWideKeyword(UtilityValue("inherit foo")));
    EXPECT_FALSE(IsCssWideKeyword(UtilityValue("default")));
    const char* const keywords[] = {"auto", "none"};
    TokenVector v = UtilityValue("NONE");
    EXPECT_TRUE(IsKeyword(v, {0, 1}, keywords, 2));
    // The count bounds the search, not the array: with 0 nothing can match.
    EXPECT_FALSE(IsKeyword(v, {0, 1}, keywords, 0));
    EXPECT_TRUE(ContainsFunction(UtilityValue("a B(c)"), "b"));
    EXPECT_TRUE(ContainsIdent(UtilityValue("x Y"), "y"));

    // The sides come as top, right, bottom, left. Left is needed if it differs from right (1 1 1 2
    // gives 4), else bottom if it differs from top (1 2 3 2 gives 3).
    EXPECT_EQ(CountSideValues("1px", "2px", "1px", "2px"), 2u);
    EXPECT_EQ(CountSideValues("1px", "1px", "1px", "2px"), 4u);
    EXPECT_EQ(CountSideValues("1px", "1px", "1px", "1px"), 1u);
    EXPECT_EQ(CountSideValues("1px", "2px", "3px", "2px"), 3u);
}
}
