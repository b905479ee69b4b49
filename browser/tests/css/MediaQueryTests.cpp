// Media query lists: parsing and three-valued evaluation.

#include "browser/css/MediaQuery.h"

#include <gtest/gtest.h>

namespace media_query_tests
{
using browser::css::MediaEnvironment;
using browser::css::MediaQueryList;

namespace
{
    // Parses and evaluates in one step, always with an environment; the case without one is tested
    // separately below.
    bool Matches(const char* text, MediaEnvironment environment = {1000, 800, 1})
    {
        return MediaQueryList::Parse(text).Matches(&environment);
    }
}

TEST(CssMediaQuery, Matching)
{
    struct Case
    {
        const char* text;
        // Bounds given by min- and max- are inclusive: 600 satisfies min-width: 600px and 599.5
        // does not. Ratios are compared exactly: 1600 by 900 equals 16/9 because 1600 * 9 and 900
        // * 16 are both 14400, while a height of 901 does not match.
        float width, height, ratio;
        // An unknown feature is neither true nor false. Combined by "or" with a true one it gives
        // true, but "not (foo)" stays unknown, and an unknown final result counts as no match.
        bool matches;
    };
    // In a two-sided range both signs must point the same way and "=" is not allowed. An em is
    // 16px here, so 10em starts to match at 160. Mixing "and" with "or" at one level without
    // parentheses makes the query invalid, and an invalid query does not match.
    const Case cases[] = {
        {"", 1000, 800, 1, true},
        {"   ", 1000, 800, 1, true},
        {"screen, print", 1000, 800, 1, true},
        {"print", 1000, 800, 1, false},
        {"not print", 1000, 800, 1, true},
        {"only screen", 1000, 800, 1, true},
        {"only", 1000, 800, 1, false},
        {"only (color)", 1000, 800, 1, false},
        {"not (color)", 1000, 800, 1, false},
        {"(min-width: 600px)", 600, 800, 1, true},
        {"(min-width: 600px)", 599.5f, 800, 1, false},
        {"(max-width: 600px)", 600, 800, 1, true},
        {"(600px < width)", 601, 800, 1, true},
        {"(600px < width)", 600, 800, 1, false},
        {"(400px <= width < 800px)", 400, 800, 1, true},
        {"(400px <= width < 800px)", 799, 800, 1, true},
        {"(400px <= width < 800px)", 800, 800, 1, false},
        {"(400px < width > 800px)", 1000, 800, 1, false},
        {"(400px = width < 800px)", 400, 800, 1, false},
        {"(min-width: 10em)", 160, 800, 1, true},
        {"(min-width: 10em)", 159, 800, 1, false},
        {"(width > 50vw)", 1000, 800, 1, true},
        {"(width: 0)", 0, 800, 1, true},
        {"(width: 10)", 10, 800, 1, false},
        {"(min-aspect-ratio: 16/9)", 1600, 900, 1, true},
        {"(aspect-ratio: 16 / 9)", 1600, 900, 1, true},
        {"(aspect-ratio: 16/9)", 1600, 901, 1, false},
        {"(resolution: 2dppx)", 1, 1, 2, true},
        {"(resolution: 2x)", 1, 1, 2, true},
        {"(resolution: 192dpi)", 1, 1, 2, true},
        {"(-webkit-min-device-pixel-ratio: 2)", 1, 1, 3, true},
        {"(-webkit-min-device-pixel-ratio: 2)", 1, 1, 1, false},
        {"(min-orientation: portrait)", 100, 100, 1, false},
        {"(orientation: PORTRAIT)", 100, 100, 1, true},
        {"(orientation: landscape)", 200, 100, 1, true},
        {"(hover)", 1, 1, 1, true},
        {"(pointer)", 1, 1, 1, true},
        {"(prefers-reduced-motion)", 1, 1, 1, false},
        {"(forced-colors)", 1, 1, 1, false},
        {"(scripting)", 1, 1, 1, false},
        {"(scripting: enabled)", 1, 1, 1, false},
        {"(prefers-color-scheme: dark)", 1, 1, 1, false},
        {"(prefers-color-scheme: light)", 1, 1, 1, true},
        {"(foo) or (color)", 1, 1, 1, true},
        {"(foo) and (color)", 1, 1, 1, false},
        {"not (foo)", 1, 1, 1, false},
        {"foo(bar) or (color)", 1, 1, 1, true},
        {"(color) and (grid) or (hover)", 1, 1, 1, false},
        {"screen and (color) or (hover)", 1, 1, 1, false},
        {"layer", 1, 1, 1, false},
        {"and", 1, 1, 1, false},
        {"screen and (color), print", 1, 1, 1, true},
        {",screen", 1, 1, 1, true},
        {"((color) and (hover))", 1, 1, 1, true},
        {"not (grid)", 1, 1, 1, true},
    };
    // The text and width are printed on failure because several rows share the same query and
    // differ only in their environment.
    for (const Case& c : cases)
        EXPECT_EQ(Matches(c.text, {c.width, c.height, c.ratio}), c.matches) << c.text << " at " << c.width;
}

TEST(CssMediaQuery, Structure)
{
    const MediaQueryList list = MediaQueryList::Parse(",a,,b,");
    // Four commas separate five queries. The empty ones at 0, 2 and 4 are kept as invalid entries
    // and do not spoil their neighbours, whereas a wholly empty text matches, as the first row of
    // the table above shows.
    ASSERT_EQ(list.queries.Count(), 5u);
    EXPECT_TRUE(list.queries[0].invalid);
    // An unknown media type such as a is still valid syntax, so the query is not marked invalid.
    EXPECT_FALSE(list.queries[1].invalid);
    EXPECT_TRUE(list.queries[2].invalid);
    EXPECT_TRUE(list.queries[4].invalid);

    // The list is kept in a named variable because feature refers into it.
    const MediaQueryList range = MediaQueryList::Parse("(400px <= width < 800px)");
    const auto& feature = range.queries[0].condition.feature;
    // A two-sided range is split into one comparison for each bound, in the order written.
    ASSERT_EQ(feature.comparisons.Count(), 2u);
    EXPECT_EQ(feature.comparisons[0].op, 3);
    EXPECT_EQ(feature.comparisons[1].op, 0);

    // "not" before a parenthesis belongs to the condition, so the query has no media type and the
    // negation is found in the condition's kind.
    const MediaQueryList negated = MediaQueryList::Parse("not (color)");
    EXPECT_TRUE(negated.queries[0].mediaType.IsEmpty());
    EXPECT_EQ(negated.queries[0].condition.kind, 1);
}

TEST(CssMediaQuery, WithoutEnvironment)
{
    // Without an environment a width condition cannot be decided and is taken to match. That holds
    // for its negation too, which is why this line and the next are both true.
    EXPECT_TRUE(MediaQueryList::Parse("(min-width: 10000px)").Matches(nullptr));
    EXPECT_TRUE(MediaQueryList::Parse("not (min-width: 10000px)").Matches(nullptr));
    // The media type needs no environment, so print is still ruled out.
    EXPECT_FALSE(MediaQueryList::Parse("print and (min-width: 1px)").Matches(nullptr));
}
}
