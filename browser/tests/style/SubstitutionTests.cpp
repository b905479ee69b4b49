// var() and env() substitution, and the pre-evaluation of math functions and
// relative units before the property parsers run.

#include "StyleTestSupport.h"

#include "browser/css/TokenSerialize.h"
#include "browser/style/CustomProperties.h"
#include "browser/style/Substitution.h"

#include <gtest/gtest.h>

#include <string>

namespace substitution_tests
{
using namespace browser::style;
using style_test::Value;

namespace
{
    // Variables for the tests, held in a plain list and searched from the front.
    class MapVariables final : public VariableSource
    {
    public:
        void Set(const char* name, browser::css::TokenVector value)
        {
            // Nothing is replaced: if a name is set twice, Lookup keeps finding the first value.
            entries.PushBack(CustomPropertyEntry(name, std::move(value)));
        }
        const browser::css::TokenVector* Lookup(core::StringView name) const override
        {
            // The pointer returned leads into entries, so it should not be kept across a later
            // Set, which may move them.
            for (const CustomPropertyEntry& entry : entries)
                if (entry.name.View() == name)
                    return &entry.value;
            // Null means that the variable is not defined, and a reference then needs its
            // fallback.
            return nullptr;
        }
        core::Array<CustomPropertyEntry> entries;
    };

    std::string Serialize(const browser::css::TokenVector& tokens)
    {
        core::String text = browser::css::SerializeComponentValues(tokens);
        return std::string(text.Data(), text.Length());
    }

    // The substituted value as text, or "FAIL".
    std::string Substitute(const char* text, const VariableSource& source)
    {
        browser::css::TokenVector value = Value(text);
        browser::css::TokenVector out;
        // "FAIL" keeps a failed substitution apart from one that succeeds with no tokens, as
        // "var(--missing,)" does with its empty fallback.
        if (!SubstituteReferences(value, 0, value.Count(), source, out))
            return "FAIL";
        return Serialize(out);
    }
}

TEST(VariableSubstitution, ReferencesFallbacksAndEnvironment)
{
    MapVariables source;
    source.Set("--a", Value("1px solid"));
    // A defined name wins over its fallback, and an environment name followed by an index, as in
    // "safe-area-inset-left 0", is not the plain one, so its fallback of 5px is taken. A reference
    // left open at the end of the value counts as closed: "1px var(--a" gives "1px 1px solid".
    const struct
    {
        const char* text;
        const char* result;
    } cases[] = {
        {"var(--a)", "1px solid"},
        {"VAR(--a) red", "1px solid red"},
        {"var(--missing, 2px)", "2px"},
        {"var(--missing)", "FAIL"},
        {"var(--missing,)", ""},
        {"var(a)", "FAIL"},
        {"var(-a)", "FAIL"},
        {"var(--a 1px)", "FAIL"},
        {"var(--a, var(--b, 3px))", "1px solid"},
        {"var(--x, var(--b, 3px))", "3px"},
        {"calc(var(--x, 1px) + 2px)", "calc(1px + 2px)"},
        {"env(safe-area-inset-left)", "0px"},
        {"env(safe-area-inset-left, 5px)", "0px"},
        {"env(unknown-name, 5px)", "5px"},
        {"env(unknown-name)", "FAIL"},
        {"env(safe-area-inset-left 0, 5px)", "5px"},
        {"env(5px)", "FAIL"},
        {"1px var(--a", "1px 1px solid"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Substitute(c.text, source), c.result) << c.text;
}

// The limit is on what comes out, not on what goes in. The second value has just six tokens but
// would expand to 120,000, while the 60,000 of a single reference still pass.
TEST(VariableSubstitution, OutputIsCappedAtTheTokenLimit)
{
    MapVariables source;
    browser::css::TokenVector big;
    for (int i = 0; i < 60000; ++i)
        big.PushBack(browser::css::Token(browser::css::TokenKind::Ident, "x"));
    source.Set("--big", std::move(big));
    browser::css::TokenVector out;
    auto once = Value("var(--big)");
    EXPECT_TRUE(SubstituteReferences(once, 0, once.Count(), source, out));
    // Emptied so that the second call does not start with the tokens of the first.
    out.Clear();
    auto twice = Value("var(--big) var(--big)");
    EXPECT_FALSE(SubstituteReferences(twice, 0, twice.Count(), source, out));
}

TEST(VariableSubstitution, DeeplyNestedFallbacksFailWithoutRecursion)
{
    // 100,000 nested fallbacks: refused beyond the fixed depth, never a deep recursion.
    browser::css::TokenVector value;
    // Four tokens per level and the innermost one make 400,001. They are pushed directly, so the
    // tokenizer plays no part in the result.
    const int levels = 100000;
    for (int i = 0; i < levels; ++i)
    {
        value.PushBack(browser::css::Token(browser::css::TokenKind::Function, "var"));
        value.PushBack(browser::css::Token(browser::css::TokenKind::Ident, "--m"));
        value.PushBack(browser::css::Token(browser::css::TokenKind::Comma));
    }
    value.PushBack(browser::css::Token(browser::css::TokenKind::Ident, "end"));
    for (int i = 0; i < levels; ++i)
        value.PushBack(browser::css::Token(browser::css::TokenKind::CloseParen));
    // No variable is set, so every level has to go on to its fallback.
    MapVariables source;
    browser::css::TokenVector out;
    EXPECT_FALSE(SubstituteReferences(value, 0, value.Count(), source, out));

    // Within the depth the innermost fallback is reached.
    std::string text;
    // Fifty levels are accepted, and "7px" shows that the innermost fallback was reached and the
    // closing brackets were matched.
    for (int i = 0; i < 50; ++i)
        text += "var(--m, ";
    text += "7px";
    for (int i = 0; i < 50; ++i)
        text += ")";
    EXPECT_EQ(Substitute(text.c_str(), source), "7px");
}

TEST(MathPreEvaluation, FunctionsAndRelativeUnitsBecomeSingleTokens)
{
    browser::css::UnitBases bases;
    // With these sizes 1vw is 10px, so 1.5vw becomes 15px and 2vw becomes 20px.
    bases.viewportWidth = 1000;
    bases.viewportHeight = 500;

    browser::css::TokenVector out;
    // The result says whether anything was replaced. Units that depend on a font are left alone
    // here, so this value gives false and out stays empty.
    EXPECT_FALSE(PreEvaluateValue(Value("1px 2em 3rem 4ex solid"), bases, out));
    EXPECT_TRUE(out.IsEmpty());

    ASSERT_TRUE(PreEvaluateValue(Value("1.5vw"), bases, out));
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0].number, 15);
    // A converted unit is an ordinary px token. Only the result of a math function is marked as
    // computed, which the clamping of negative values depends on.
    EXPECT_EQ(out[0].isComputed, 0);
    EXPECT_TRUE(out[0].value.View() == "px");

    out.Clear();
    ASSERT_TRUE(PreEvaluateValue(Value("a foo(2vw) calc(10px - 20px)"), bases, out));
    // The five are a, foo(, 20px, the closing bracket and -10px: the unit inside an unknown
    // function is converted in place, and the whole calc() shrinks to one token.
    ASSERT_EQ(out.Count(), 5u);
    EXPECT_EQ(out[0].kind, browser::css::TokenKind::Ident);
    EXPECT_EQ(out[1].kind, browser::css::TokenKind::Function);
    EXPECT_EQ(out[2].number, 20);
    EXPECT_EQ(out[3].kind, browser::css::TokenKind::CloseParen);
    EXPECT_EQ(out[4].number, -10);
    EXPECT_EQ(out[4].isComputed, 1);

    // A function that does not parse stays as it was.
    out.Clear();
    EXPECT_FALSE(PreEvaluateValue(Value("calc(1px +)"), bases, out));
}

TEST(MathPreEvaluation, NegativeComputedValuesClampForSomeProperties)
{
    // Longer names such as border-left-width refuse negatives like width does, but "radius" alone
    // does not count. Margins, offsets and text-indent may be negative.
    const struct
    {
        const char* name;
        bool refuses;
    } names[] = {
        {"width", true},         {"border-left-width", true}, {"padding-top", true}, {"padding", true},
        {"border-top-left-radius", true}, {"font-size", true}, {"margin-left", false}, {"top", false},
        {"-width", true},        {"border-spacing", true},    {"text-indent", false}, {"radius", false},
    };
    for (const auto& c : names)
        EXPECT_EQ(RefusesNegativeValues(c.name), c.refuses) << c.name;

    browser::css::UnitBases bases;
    browser::css::TokenVector out;
    // The viewport width is still 0 here, so -2vw comes to zero before any clamping.
    ASSERT_TRUE(PreEvaluateValue(Value("calc(10px - 20px) -2vw calc(50% - 10px) calc(-3)"), bases, out));
    ClampNegativeComputedTokens(out);
    ASSERT_EQ(out.Count(), 4u);
    EXPECT_EQ(out[0].number, 0);
    EXPECT_EQ(out[1].number, 0) << "a converted unit of a 0 viewport";
    // The sign of 50% - 10px is not known until the percentage has a base, so the token keeps its
    // -10px.
    EXPECT_EQ(out[2].LengthPart(), -10) << "a mixed result is left to the property";
    EXPECT_EQ(out[3].number, 0);

    // Now -2vw is -2px. The token is not marked as computed, so the clamp passes over it.
    bases.viewportWidth = 100;
    out.Clear();
    ASSERT_TRUE(PreEvaluateValue(Value("-2vw"), bases, out));
    ClampNegativeComputedTokens(out);
    EXPECT_EQ(out[0].number, -2) << "only math results are clamped";
}
}
