// Grid placement values: one line and the grid-row, grid-column and grid-area records.

#include "browser/css/GridPlacementValues.h"
#include "browser/css/ValueUtilities.h"

#include <gtest/gtest.h>

#include <string>

namespace grid_placement_value_tests
{
using namespace browser::css;
using browser::style::GridLine;

namespace
{
    // Whitespace tokens are dropped here, so the parsers under test see only significant tokens.
    // The temporary returned by Tokenize lives until the loop ends, which lets its tokens be moved
    // out.
    TokenVector PlacementValue(const char* text)
    {
        TokenVector value;
        for (Token& token : Tokenize(text))
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // An integer of 0 means that none was given, so it is left out: a span with the name foo
    // prints "span foo", while integer 3 with the name foo prints "3 foo" whichever came first in
    // the source.
    std::string DescribeLine(const GridLine& line)
    {
        if (line.IsAuto())
            return "auto";
        std::string text = line.isSpan ? "span " : "";
        if (line.integer != 0)
            text += std::to_string(line.integer);
        // The space is added only after an integer, because "span " already ends in one.
        if (!line.name.IsEmpty())
            text += (line.integer != 0 ? " " : "") + std::string(line.name.Data(), line.name.Length());
        return text;
    }

    std::string Line(const TokenVector& v)
    {
        GridLine line;
        return ParseGridLine(v, 0, v.Count(), line) ? DescribeLine(line) : "FAIL";
    }

    // Builds a number flagged as computed, which the parser treats more leniently than the same
    // number written out.
    Token ComputedNumber(double n)
    {
        Token token(TokenKind::Number);
        token.number = n;
        token.isComputed = 1;
        return token;
    }
}

TEST(GridPlacementValues, SingleLines)
{
    const struct
    {
        const char* text;
        const char* line;
    } cases[] = {
        {"auto", "auto"},      {"AUTO", "auto"},          {"auto 2", "FAIL"},        {"2", "2"},
        {"-1", "-1"},          {"0", "FAIL"},             {"3 foo", "3 foo"},        {"foo 3", "3 foo"},
        {"span 2", "span 2"},  {"2 span", "span 2"},      {"span foo", "span foo"},  {"span", "FAIL"},
        {"span 0", "FAIL"},    {"span -1", "FAIL"},       {"foo span 2", "FAIL"},    {"span span 2", "FAIL"},
        {"20000", "10000"},    {"-20000", "-10000"},      {"2.5", "FAIL"},           {"", "FAIL"},
        {"foo bar", "FAIL"},   {"inherit", "FAIL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Line(PlacementValue(c.text)), c.line) << c.text;

    // A literal 2.5 fails in the table above, but a computed 2.5 is rounded to 3.
    EXPECT_EQ(Line(MakeTokenVector(ComputedNumber(2.5))), "3");
    TokenVector spanZero = PlacementValue("span");
    spanZero.PushBack(ComputedNumber(0));
    // "span 0" fails as a literal, while a computed 0 is raised to the smallest span, 1.
    EXPECT_EQ(Line(spanZero), "span 1");
    // The clamp to 10000 has to come before the conversion to an integer, since converting a
    // double as large as 1e300 is undefined in C++.
    EXPECT_EQ(Line(MakeTokenVector(ComputedNumber(1e300))), "10000");
}

TEST(GridPlacementValues, Shorthands)
{
    // An omitted line copies its counterpart if that is a lone name and is auto otherwise. In "1 /
    // a" with four lines, the third faces 1 and becomes auto, while the fourth faces a and becomes
    // a.
    const struct
    {
        const char* text;
        uint32_t lines;
        const char* result;
    } cases[] = {
        {"1 / 3", 2, "1|3"},
        {"foo", 2, "foo|foo"},
        {"2", 2, "2|auto"},
        {"span 2", 2, "span 2|auto"},
        {"1 / 2 / 3", 2, "FAIL"},
        {"1 /", 2, "FAIL"},
        {"a", 4, "a|a|a|a"},
        {"1 / a", 4, "1|a|auto|a"},
        {"1 / 2 / 3 / 4", 4, "1|2|3|4"},
        {"1 / 2 / 3 / 4 / 5", 4, "FAIL"},
    };
    for (const auto& c : cases)
    {
        TokenVector v = PlacementValue(c.text);
        // Four slots cover the largest line count in the table; only the first c.lines are read
        // back.
        GridLine out[4];
        std::string text;
        if (!ParseGridPlacement(v, v.Count(), c.lines, out))
            text = "FAIL";
        else
            for (uint32_t i = 0; i < c.lines; ++i)
                text += (i ? "|" : "") + DescribeLine(out[i]);
        EXPECT_EQ(text, c.result) << c.text;
    }
}
}
