// Container query preludes: parsing into nodes, canonical texts, requirements.

#include "browser/css/ContainerQuery.h"
#include "browser/css/TokenSerialize.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace container_query_tests
{
using browser::css::ContainerQuery;
using browser::css::QueryNode;
using browser::css::QueryNodeKind;
using core::test::Std;

namespace
{
    // Runs the text through the tokenizer and the component value step before the query parser.
    // The result covers the list as a whole: one bad query makes it false.
    bool ParseList(const char* text, core::Array<ContainerQuery>& list)
    {
        const auto values = browser::css::ComponentValuesFromTokens(browser::css::Tokenize(text));
        return browser::css::ParseContainerQueryList(values, list);
    }

    // The serialisation of a one-query list, or "-" when the list fails.
    std::string Text(const char* text)
    {
        // The dash keeps a failed parse apart from any successful text. Several queries are joined
        // with ", ", so a list can be compared in one string.
        core::Array<ContainerQuery> list;
        if (!ParseList(text, list))
            return "-";
        std::string out;
        for (uint64_t i = 0; i < list.Count(); ++i)
            out += (i ? ", " : "") + Std(browser::css::SerializeContainerQuery(list[i]));
        return out;
    }

    // A feature in parentheses is the only child of a Parenthesized node. The result refers into
    // the query, so it must not be used after the list is parsed into again.
    const QueryNode& Inner(const ContainerQuery& query)
    {
        EXPECT_EQ(query.condition.kind, QueryNodeKind::Parenthesized);
        return query.condition.children[0];
    }
}

// Feature names are lowercased but values keep their spelling, so "WIDTH > 10PX" becomes "width >
// 10PX" and 1.50 keeps its zero. Runs of whitespace shrink to one space, and !important is dropped
// from a style value.
TEST(CssContainerQuery, Serialisation)
{
    struct Case
    {
        const char* text;
        const char* serialised;
    };
    // The dashes mark what fails the whole list: the reserved words none and and as names, a
    // trailing comma, an empty prelude, and mixing and, or and not at one level without
    // parentheses. An unknown feature such as "(foo: bar)" is no failure and is written back.
    const Case cases[] = {
        {"card (min-width: 400px)", "card (min-width: 400px)"},
        {"(WIDTH > 10PX)", "(width > 10PX)"},
        {"(10px < width <= 50px)", "(10px < width <= 50px)"},
        {"(10px < width > 5px)", "(10px < width > 5px)"},
        {"(orientation: portrait)", "(orientation: portrait)"},
        {"none (width > 0)", "-"},
        {"and (width > 0)", "-"},
        {"(width > 0),", "-"},
        {"(width > 0) and (height > 0) or (x)", "-"},
        {"not (width > 0) and (x)", "-"},
        {"not (width > 0)", "not (width > 0)"},
        {"(width > 0) and (height > 0) and (x)", "(width > 0) and (height > 0) and (x)"},
        {"style(--a)", "style(--a)"},
        {"style(--a: 1 !important)", "style(--a: 1)"},
        {"style(--a:   1.50   foo)", "style(--a: 1.50 foo)"},
        {"style(--a > 5)", "style(--a > 5)"},
        {"style((--a) or (--b: x))", "style((--a) or (--b: x))"},
        {"(foo: bar)", "(foo: bar)"},
        {"card", "card"},
        {"a (width), b (height)", "a (width), b (height)"},
        {"(width: calc(10px + 1em))", "(width: calc(10px + 1em))"},
        {"(width > var(--x))", "(width > var(--x))"},
        {"", "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.text), c.serialised) << c.text;
}

TEST(CssContainerQuery, Nodes)
{
    // One list serves every parse below, and list[0] is read after each, so the parser has to
    // replace old contents rather than append to them.
    core::Array<ContainerQuery> list;
    ASSERT_TRUE(ParseList("card (min-width: 400px)", list));
    EXPECT_EQ(Std(list[0].name), "card");
    const QueryNode& minWidth = Inner(list[0]);
    EXPECT_EQ(minWidth.kind, QueryNodeKind::SizeFeature);
    // The min- prefix is taken off the name and lives on in the comparison code.
    EXPECT_EQ(Std(minWidth.name), "width");
    ASSERT_EQ(minWidth.comparisons.Count(), 1u);
    EXPECT_EQ(minWidth.comparisons[0].code, 3);
    EXPECT_EQ(list[0].axes, 1);

    ASSERT_TRUE(ParseList("(10px < width <= 50px)", list));
    const QueryNode& range = Inner(list[0]);
    // A two-sided range gives one comparison per bound in source order: 10px first, then 50px.
    ASSERT_EQ(range.comparisons.Count(), 2u);
    EXPECT_EQ(range.comparisons[0].code, 4);
    EXPECT_EQ(range.comparisons[0].value[0].number, 10.0);
    EXPECT_EQ(range.comparisons[1].code, 1);

    // Bounds pointing in opposite directions do not make a range, yet the list still parses. The
    // condition is then itself the GeneralEnclosed node, with no Parenthesized node around it.
    ASSERT_TRUE(ParseList("(10px < width > 5px)", list));
    EXPECT_EQ(list[0].condition.kind, QueryNodeKind::GeneralEnclosed);
    EXPECT_TRUE(list[0].hasGeneralEnclosed);

    struct Shape
    {
        const char* text;
        QueryNodeKind inner;
    };
    // Falls back to GeneralEnclosed when the feature does not suit its form or value: a min-
    // prefix or a range on orientation, "< =" split by a space, an angle for a width, a negative
    // ratio. A bare 0 counts as a length, a bare 1 does not.
    const Shape shapes[] = {
        {"(orientation: portrait)", QueryNodeKind::SizeFeature},
        {"(min-orientation: portrait)", QueryNodeKind::GeneralEnclosed},
        {"(orientation > portrait)", QueryNodeKind::GeneralEnclosed},
        {"(width < = 10px)", QueryNodeKind::GeneralEnclosed},
        {"(width: 10deg)", QueryNodeKind::GeneralEnclosed},
        {"(aspect-ratio > 1/2)", QueryNodeKind::SizeFeature},
        {"(aspect-ratio: -1)", QueryNodeKind::GeneralEnclosed},
        {"(width: 0)", QueryNodeKind::SizeFeature},
        {"(width: 1)", QueryNodeKind::GeneralEnclosed},
    };
    for (const Shape& s : shapes)
    {
        ASSERT_TRUE(ParseList(s.text, list)) << s.text;
        const QueryNode& top = list[0].condition;
        // Looks through the parentheses only where that node exists, as the GeneralEnclosed form
        // stands on its own.
        const QueryNodeKind kind = top.kind == QueryNodeKind::Parenthesized ? top.children[0].kind : top.kind;
        EXPECT_EQ(kind, s.inner) << s.text;
    }

    ASSERT_TRUE(ParseList("style(--a: 1 !important)", list));
    const QueryNode& style = list[0].condition;
    EXPECT_EQ(style.kind, QueryNodeKind::StyleFunction);
    EXPECT_EQ(style.children[0].kind, QueryNodeKind::StyleFeature);
    EXPECT_TRUE(style.children[0].hasValue);
    // Only the 1 is left, because !important is not part of the stored value.
    EXPECT_EQ(style.children[0].value.Count(), 1u);
    ASSERT_TRUE(ParseList("style(--a > 5)", list));
    EXPECT_EQ(list[0].condition.children[0].kind, QueryNodeKind::StyleRange);

    // A name alone is a valid query with no condition, so it asks for no axes. The aspect-ratio
    // below gives 3, since it depends on both width and height.
    ASSERT_TRUE(ParseList("card", list));
    EXPECT_FALSE(list[0].hasCondition);
    EXPECT_EQ(list[0].axes, 0);
    ASSERT_TRUE(ParseList("(aspect-ratio > 1/2)", list));
    EXPECT_EQ(list[0].axes, 3);
}

// The brackets are left open on purpose: CSS closes open blocks at the end of input, so both texts
// still parse. Beyond the result, the test checks that the process survives, as unbounded
// recursion over 100000 levels could exhaust the stack. The second text does the same through
// nested functions.
TEST(CssContainerQuery, DeepNestingIsBounded)
{
    std::string text = std::string(100000, '(') + "width > 0";
    core::Array<ContainerQuery> list;
    EXPECT_TRUE(ParseList(text.c_str(), list));
    std::string styles;
    for (int i = 0; i < 20000; ++i)
        styles += "style(";
    EXPECT_TRUE(ParseList(styles.c_str(), list));
}
}
