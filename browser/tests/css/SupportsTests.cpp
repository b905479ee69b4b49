// @supports conditions.

#include "browser/css/Supports.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace supports_tests
{
using browser::css::SupportsCondition;
using core::test::Std;

namespace
{
    // Tokenizes the text, groups the tokens into component values and parses the whole range from
    // 0 to Count(). A valid start is not enough: "(a: b) and(c: d)" fails because "and(" becomes a
    // function token, not the keyword.
    bool Parse(const char* text, SupportsCondition& out)
    {
        const auto values = browser::css::ComponentValuesFromTokens(browser::css::Tokenize(text));
        return browser::css::ParseSupportsCondition(values, 0, values.Count(), out);
    }

    // Kind of the parse, or -1 when it fails.
    int KindOf(const char* text)
    {
        SupportsCondition c;
        return Parse(text, c) ? c.kind : -1;
    }
}

TEST(CssSupports, Shapes)
{
    struct Case
    {
        const char* text;
        int kind;
    };
    // Kinds seen here are 0 for a declaration, 1 for not, 2 for and, 3 for or, and 4 for functions
    // and other enclosed content. Without its space, "not(" is a function and gives 4. Outer
    // parentheses add no level, so "((a: b) or (c: d))" is 3.
    const Case cases[] = {
        {"(display: grid)", 0},
        {"(a: b; c: d)", 4},
        {"not (display: grid)", 1},
        {"not(display: grid)", 4},
        {"not  (a: b)", 1},
        {"(a: b) and (c: d) and (e: f)", 2},
        {"(a: b) or (c: d)", 3},
        {"(a: b) and (c: d) or (e: f)", -1},
        {"(a: b) and not (c: d)", -1},
        {"(a: b) and(c: d)", -1},
        {"foo(bar)", 4},
        {"[a: b]", -1},
        {"a", -1},
        {"", -1},
        {"  ", -1},
        {"((a: b) or (c: d))", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KindOf(c.text), c.kind) << c.text;
}

TEST(CssSupports, Terms)
{
    SupportsCondition c;
    ASSERT_TRUE(Parse("(display: grid !important)", c));
    EXPECT_EQ(c.kind, 0);
    EXPECT_EQ(Std(c.declaration.name), "display");
    EXPECT_EQ(c.declaration.important, 1);
    ASSERT_TRUE(Parse("(display: grid ! important)", c));
    EXPECT_EQ(c.declaration.important, 1);
    // The "! important" part goes into the flag and is stripped from the value, leaving just grid.
    EXPECT_EQ(c.declaration.value.Count(), 1u);

    struct Case
    {
        const char* text;
        uint8_t result;
    };
    // An unsupported or malformed argument still parses; it only sets result to 0.
    const Case cases[] = {
        {"selector(a > b)", 1},
        {"selector(a, b)", 0},
        {"selector(a >> b)", 0},
        {"at-rule(@container)", 1},
        {"at-rule( @MEDIA )", 1},
        {"at-rule(@layer)", 0},
        {"at-rule(@media screen)", 0},
        {"foo(bar)", 0},
    };
    for (const Case& t : cases)
    {
        ASSERT_TRUE(Parse(t.text, c)) << t.text;
        EXPECT_EQ(c.kind, 4) << t.text;
        EXPECT_EQ(c.result, t.result) << t.text;
    }
}
}
