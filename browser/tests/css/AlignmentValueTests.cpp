// Box alignment values: content distribution, self alignment and the split of place-* values.

#include "browser/css/AlignmentValues.h"

#include <gtest/gtest.h>

#include <string>

namespace alignment_value_tests
{
using namespace browser::css;

namespace
{
    // Whitespace tokens are dropped so that the parsers see keywords only, and token positions
    // equal word positions. The split indexes expected in PlaceSplits rely on this.
    TokenVector AlignmentValue(const char* text)
    {
        TokenVector value;
        for (Token& token : Tokenize(text))
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // "code/overflow" or "FAIL".
    std::string Content(const char* text, bool isJustify)
    {
        TokenVector tokens = AlignmentValue(text);
        // 99 appears in no expected result, so a parser that reports success without setting a
        // value shows up in the string. std::to_string prints the uint8_t as a number, not as a
        // character.
        uint8_t code = 99;
        uint8_t overflow = 99;
        if (!ParseContentAlignment(tokens, 0, tokens.Count(), isJustify, code, overflow))
            return "FAIL";
        return std::to_string(code) + "/" + std::to_string(overflow);
    }

    std::string Self(const char* text, bool isJustify, bool isSelf)
    {
        TokenVector tokens = AlignmentValue(text);
        uint8_t code = 99;
        uint8_t overflow = 99;
        if (!ParseSelfAlignment(tokens, 0, tokens.Count(), isJustify, isSelf, code, overflow))
            return "FAIL";
        return std::to_string(code) + "/" + std::to_string(overflow);
    }
}

TEST(AlignmentValues, ContentDistribution)
{
    // The second number is 0 without an overflow keyword, 1 for safe and 2 for unsafe. Some words
    // depend on the axis: left parses only for justify, baseline only for align.
    const struct
    {
        const char* text;
        bool justify;
        const char* result;
    } cases[] = {
        {"left", true, "10/0"},          {"left", false, "FAIL"},          {"baseline", false, "12/0"},
        {"baseline", true, "FAIL"},      {"last baseline", false, "13/0"}, {"first baseline", true, "FAIL"},
        {"safe center", true, "2/1"},    {"unsafe flex-end", false, "1/2"}, {"safe space-between", true, "FAIL"},
        {"safe", true, "FAIL"},          {"safe center end", true, "FAIL"}, {"CENTER", false, "2/0"},
        {"normal", false, "7/0"},        {"space-evenly", true, "5/0"},    {"", true, "FAIL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Content(c.text, c.justify), c.result) << c.text << (c.justify ? " (justify)" : " (align)");
}

TEST(AlignmentValues, SelfAlignment)
{
    // Codes are not shared with the content table: baseline is 12 there but 5 here. The rows also
    // pin that auto needs the self flag, and that legacy parses only for justify without it, in
    // either word order.
    const struct
    {
        const char* text;
        bool justify;
        bool self;
        const char* result;
    } cases[] = {
        {"auto", false, true, "0/0"},           {"auto", false, false, "FAIL"},       {"legacy", true, false, "14/0"},
        {"legacy left", true, false, "15/0"},   {"left legacy", true, false, "15/0"}, {"legacy start", true, false, "FAIL"},
        {"legacy", true, true, "FAIL"},         {"first baseline", false, false, "5/0"},
        {"last baseline", false, false, "13/0"}, {"safe self-end", false, false, "10/1"},
        {"right", true, true, "12/0"},          {"right", false, true, "FAIL"},       {"legacy center", true, false, "17/0"},
        {"legacy left", false, false, "FAIL"},  {"Stretch", false, true, "1/0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Self(c.text, c.justify, c.self), c.result) << c.text;
}

TEST(AlignmentValues, PlaceSplits)
{
    const struct
    {
        const char* text;
        bool content;
        bool self;
        // Number of tokens taken by the first value, or -1 where no split may be found. "safe
        // center unsafe end" gives 2. An index equal to the token count, as for "baseline", means
        // there is no second value.
        int index;
    } cases[] = {
        {"center space-between", true, false, 1},
        {"baseline", false, false, 1},
        {"safe center unsafe end", false, true, 2},
        {"left center", true, false, -1},
        {"last baseline left", false, false, 2},
        {"first baseline", true, false, 2},
    };
    for (const auto& c : cases)
    {
        TokenVector tokens = AlignmentValue(c.text);
        uint64_t index = 99;
        bool ok = FindAlignmentSplit(tokens, tokens.Count(), c.content, c.self, index);
        EXPECT_EQ(ok, c.index >= 0) << c.text;
        // The index is compared only on success; on failure nothing is expected of it.
        if (ok)
        {
            EXPECT_EQ(index, static_cast<uint64_t>(c.index)) << c.text;
        }
    }
}
}
