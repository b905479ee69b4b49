// Math functions: parsing with types, simplification, evaluation, the
// function edge rules, serialisation and numeric tokens.

#include "browser/css/CalcEvaluate.h"
#include "browser/css/CalcParse.h"
#include "browser/css/CalcSerialize.h"
#include "browser/css/TokenSerialize.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace calc_tests
{
using browser::css::CalcCategory;
using browser::css::CalcExpression;
using core::test::Std;

namespace
{
    // Wraps the tokenizer and ParseCalc for the helpers below. The read position stays local, so
    // callers learn only whether a math function parsed, not how many tokens it took;
    // NumericTokens checks consumption itself.
    bool Parse(const char* text, CalcExpression& out)
    {
        const auto tokens = browser::css::Tokenize(text);
        uint64_t position = 0;
        return browser::css::ParseCalc(tokens, position, out);
    }

    // The tree as written by the serialiser; "-" when it does not parse.
    std::string Tree(const char* text, bool simplify = false, const browser::css::RelativeLengthBases* bases = nullptr)
    {
        CalcExpression tree;
        if (!Parse(text, tree))
            return "-";
        // Simplification is opt-in, so the same helper can show the tree as parsed and the tree
        // after folding. Without bases, font-relative units stay symbolic.
        if (simplify)
            browser::css::SimplifyCalc(tree, bases);
        return Std(browser::css::SerializeCalc(tree));
    }

    // Parses, simplifies without relative bases, then resolves what is left, with percentages
    // taken against base. The parse check is non-fatal, so a bad text is reported and the test
    // goes on.
    double Evaluate(const char* text, double base)
    {
        CalcExpression tree;
        EXPECT_TRUE(Parse(text, tree)) << text;
        browser::css::SimplifyCalc(tree, nullptr);
        return CalcExpression::Evaluate(tree, base);
    }

    std::string Number(double value)
    {
        core::String out;
        browser::css::SerializeCalcNumber(out, value);
        return Std(out);
    }
}

TEST(CssCalc, ParsingAndTypes)
{
    struct Case
    {
        const char* text;
        const char* tree;
    };
    // Whitespace decides the operators: "+ 2px" leaves a separate plus, while "+2px" is one signed
    // token, so no operator remains between the operands. A none bound of clamp() drops out,
    // leaving max() for a lone minimum and min() for a lone maximum, while a none centre is
    // rejected. The rounding strategy "nearest" is the default and is not written back. These rows
    // run without simplification, which is why calc(2 * 3) keeps its product.
    const Case cases[] = {
        {"calc(1px + 2px)", "calc(1px + 2px)"},
        {"calc(1px+ 2px)", "calc(1px + 2px)"},
        {"calc(1px +2px)", "-"},
        {"calc(2*3)", "calc(2 * 3)"},
        {"calc(10px / 2)", "calc(10px / 2)"},
        {"calc(1px - 2px)", "calc(1px - 2px)"},
        {"calc(5px", "calc(5px)"},
        {"CALC(1PX)", "calc(1px)"},
        {"calc(calc(1px))", "calc(1px)"},
        {"calc(1em + 10px)", "calc(1em + 10px)"},
        {"calc(10% + 10px)", "calc(10% + 10px)"},
        {"calc(1px * 1px)", "-"},
        {"calc(1px + 1s)", "-"},
        {"clamp(none, 5px, none)", "calc(5px)"},
        {"clamp(1px, 5px, none)", "max(1px, 5px)"},
        {"clamp(none, 5px, 9px)", "min(5px, 9px)"},
        {"clamp(1px, none, 9px)", "-"},
        {"round(up, 5, 2)", "round(up, 5, 2)"},
        {"round(nearest, 5, 2)", "round(5, 2)"},
        {"round(up 5, 2)", "-"},
        {"round(7px)", "-"},
        {"round(7)", "round(7)"},
        {"sin(45deg)", "sin(45deg)"},
        {"sin(1)", "sin(1)"},
        {"sin(1px)", "-"},
        {"asin(1deg)", "-"},
        {"atan2(1px, 2px)", "atan2(1px, 2px)"},
        {"min(1px, 2px, 3px)", "min(1px, 2px, 3px)"},
        {"mod(1px)", "-"},
        {"sqrt(1, 2)", "-"},
        {"calc(pi)", "calc(3.14159)"},
        {"calc(E)", "calc(2.71828)"},
        {"calc(NaN)", "calc(NaN)"},
        {"calc(foo)", "-"},
        {"calc(1px + 1zz)", "-"},
        {"calc(1vmin)", "calc(1vmin)"},
        {"calc(2cqw)", "calc(2cqw)"},
        {"calc(1px + 2em - 3%)", "calc(2em + 1px - 3%)"},
        {"calc(infinity * 1px)", "calc(infinity * 1px)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tree(c.text), c.tree) << c.text;

    // The result type comes from the whole expression: a percentage joined to a length gives
    // LengthPercentage, and atan2() gives an angle although its arguments are lengths.
    CalcExpression tree;
    ASSERT_TRUE(Parse("calc(10% + 10px)", tree));
    EXPECT_EQ(tree.TypeCategory(), CalcCategory::LengthPercentage);
    ASSERT_TRUE(Parse("calc(1em + 10px)", tree));
    EXPECT_EQ(tree.TypeCategory(), CalcCategory::Length);
    ASSERT_TRUE(Parse("atan2(1px, 2px)", tree));
    EXPECT_EQ(tree.TypeCategory(), CalcCategory::Angle);
    ASSERT_TRUE(Parse("calc(50%)", tree));
    EXPECT_EQ(tree.TypeCategory(), CalcCategory::Percentage);
}

TEST(CssCalc, NestingLimit)
{
    // Parentheses count one level each; inside one calc() 99 still parse and 100 fail.
    auto nested = [](int depth) {
        return "calc(" + std::string(depth, '(') + "1px" + std::string(depth, ')') + ")";
    };
    CalcExpression tree;
    std::string ok = nested(99), deep = nested(100);
    EXPECT_TRUE(Parse(ok.c_str(), tree));
    EXPECT_FALSE(Parse(deep.c_str(), tree));
    // Far more openers than the limit, and never closed. Parsing has to give up at the limit,
    // because recursion that followed the input down 100,000 levels could exhaust the stack.
    std::string hostile = "calc(" + std::string(100000, '(');
    EXPECT_FALSE(Parse(hostile.c_str(), tree));
    // The bound also has to cover nested functions, not just bare parentheses.
    std::string functions;
    for (int i = 0; i < 100000; ++i)
        functions += "min(";
    EXPECT_FALSE(Parse(functions.c_str(), tree));
}

TEST(CssCalc, Simplification)
{
    // Only the one check that passes these bases can resolve em; the table runs with none, so
    // there 1em + 10px must stay a sum.
    browser::css::RelativeLengthBases bases;
    bases.font[0] = 16;
    struct Case
    {
        const char* text;
        const char* simplified;
    };
    // Terms fold only when their units can be compared now. 1in is 96px, so 1in + 10px gives
    // 106px, and min(10px, 1in, 5%) drops the inch but keeps the percentage. min(10%, 20%) is kept
    // whole, since which side is smaller depends on the sign of the base. Folding also turns a
    // subtracted 3% into -3%, and the sum is then written with the percentage first, followed by
    // em and px.
    const Case cases[] = {
        {"calc(1in + 10px)", "calc(106px)"},
        {"calc(2 * (10px + 5%))", "calc(10% + 20px)"},
        {"calc(10px / 2px)", "calc(5)"},
        {"calc(0px - (1px + 2px))", "calc(-3px)"},
        {"min(10px, 1in, 5%)", "min(10px, 5%)"},
        {"max(1px, 2px)", "calc(2px)"},
        {"min(10%, 20%)", "min(10%, 20%)"},
        {"hypot(3px, 4px)", "calc(5px)"},
        {"atan2(1px, 1px)", "calc(45deg)"},
        {"sign(-3px)", "calc(-1)"},
        {"sin(90deg)", "calc(1)"},
        {"log(8, 2)", "calc(3)"},
        {"clamp(10px, 50px, 20px)", "calc(20px)"},
        {"clamp(10px, 50%, 20px)", "clamp(10px, 50%, 20px)"},
        {"calc(1em + 10px)", "calc(1em + 10px)"},
        {"calc(1px + 2em - 3%)", "calc(-3% + 2em + 1px)"},
        {"calc(1turn)", "calc(360deg)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tree(c.text, true), c.simplified) << c.text;
    // With a 16px font, 1em + 10px becomes 16 + 10 = 26px.
    EXPECT_EQ(Tree("calc(1em + 10px)", true, &bases), "calc(26px)");
    // The clamp() that could not fold above resolves once a base is known: 50% of 100 is 50, which
    // the upper bound cuts to 20.
    EXPECT_EQ(Evaluate("clamp(10px, 50%, 20px)", 100), 20.0);
}

TEST(CssCalc, FunctionEdgeRules)
{
    using browser::css::RoundToStep;
    const double inf = std::numeric_limits<double>::infinity();
    // Ties go towards positive infinity, so 2.5 gives 3 while -2.5 gives -2, not -3.
    EXPECT_EQ(RoundToStep("", 2.5, 1), 3.0);
    EXPECT_EQ(RoundToStep("", -2.5, 1), -2.0);
    EXPECT_EQ(RoundToStep("down", 2.7, 1), 2.0);
    EXPECT_EQ(RoundToStep("to-zero", -2.7, 1), -2.0);
    // Rounding -0.5 up gives negative zero. The equality check cannot tell the two zeros apart, so
    // the sign bit is tested separately.
    const double upNegativeHalf = RoundToStep("up", -0.5, 1);
    EXPECT_EQ(upNegativeHalf, 0.0);
    EXPECT_TRUE(std::signbit(upNegativeHalf));
    // A zero step has no multiples to round to, so the result is NaN, while an infinite value with
    // a finite step stays infinite.
    EXPECT_TRUE(std::isnan(RoundToStep("", 5, 0)));
    EXPECT_EQ(RoundToStep("", inf, 1), inf);

    // mod() takes the sign of the step and rem() that of the dividend: -7 + 9 = 2, but -7 + 6 =
    // -1. With a negative step, 7 - 9 = -2.
    EXPECT_EQ(Evaluate("mod(-7, 3)", 0), 2.0);
    EXPECT_EQ(Evaluate("rem(-7, 3)", 0), -1.0);
    EXPECT_EQ(Evaluate("mod(7, -3)", 0), -2.0);
    // An infinite step returns the value unchanged when the signs agree and NaN when they differ.
    EXPECT_EQ(Evaluate("mod(1, infinity)", 0), 1.0);
    EXPECT_TRUE(std::isnan(Evaluate("mod(-1, infinity)", 0)));
    // Infinity wins over NaN in hypot(), as it does in std::hypot.
    EXPECT_EQ(Evaluate("hypot(infinity, nan)", 0), inf);
    // Negative zero orders below positive zero here, although == treats them as equal; a plain
    // comparison would let argument order pick the sign.
    EXPECT_TRUE(std::signbit(browser::css::CalcMin(0.0, -0.0)));
    EXPECT_FALSE(std::signbit(browser::css::CalcMax(-0.0, 0.0)));
    // NaN must carry through, unlike std::fmin, which returns the other operand.
    EXPECT_TRUE(std::isnan(browser::css::CalcMin(1, std::nan(""))));
    EXPECT_TRUE(std::isnan(Evaluate("sqrt(-1)", 0)));
}

TEST(CssCalc, NumberText)
{
    // Fractions keep six significant digits, yet whole digits are never dropped: 1234567.8 becomes
    // 1234568, and 1e18 is written without an exponent. Values that round to zero lose their minus
    // sign.
    EXPECT_EQ(Number(3.14159265), "3.14159");
    EXPECT_EQ(Number(0.5), "0.5");
    EXPECT_EQ(Number(123.456789), "123.457");
    EXPECT_EQ(Number(1234567.8), "1234568");
    EXPECT_EQ(Number(1e-7), "0");
    EXPECT_EQ(Number(-0.0000004), "0");
    EXPECT_EQ(Number(-2.5), "-2.5");
    EXPECT_EQ(Number(1e18), "1000000000000000000");
    EXPECT_EQ(Number(-0.0), "0");
}

TEST(CssCalc, NumericTokens)
{
    auto token = [](const char* text, const browser::css::RelativeLengthBases* bases, browser::css::Token& out) {
        const auto tokens = browser::css::Tokenize(text);
        uint64_t position = 0;
        const bool ok = browser::css::ParseCalcToken(tokens, position, bases, out);
        // On success the position must stand past the closing parenthesis, here the end of the
        // tokens.
        if (ok)
        {
            EXPECT_EQ(position, tokens.Count()) << text;
        }
        return ok;
    };
    browser::css::Token t;
    // A zero length part folds away, leaving a plain percentage with no expression attached.
    ASSERT_TRUE(token("calc(50% + 0px)", nullptr, t));
    EXPECT_EQ(t.kind, browser::css::TokenKind::Percentage);
    EXPECT_EQ(t.number, 50.0);
    EXPECT_FALSE(t.Expression());

    // A real mix keeps both parts on the token as well as the tree: against 200, 50% + 10px is 100
    // + 10 = 110.
    ASSERT_TRUE(token("calc(50% + 10px)", nullptr, t));
    EXPECT_EQ(t.kind, browser::css::TokenKind::Percentage);
    EXPECT_EQ(t.number, 50.0);
    EXPECT_EQ(t.LengthPart(), 10.0);
    ASSERT_TRUE(t.Expression());
    EXPECT_EQ(CalcExpression::Evaluate(t.Expression()->root, 200), 110.0);

    // Oversized results are clamped to a finite limit instead of being stored as given.
    ASSERT_TRUE(token("calc(1e10px)", nullptr, t));
    EXPECT_EQ(t.kind, browser::css::TokenKind::Dimension);
    EXPECT_EQ(t.number, 33554431.0);
    EXPECT_TRUE(t.isComputed);
    ASSERT_TRUE(token("calc(1s * 2)", nullptr, t));
    EXPECT_EQ(Std(t.value), "s");
    EXPECT_EQ(t.number, 2.0);
    ASSERT_TRUE(token("calc(6 / 4)", nullptr, t));
    EXPECT_EQ(t.kind, browser::css::TokenKind::Number);
    EXPECT_FALSE(t.isInteger);
    ASSERT_TRUE(token("calc(nan * 1px)", nullptr, t));
    EXPECT_EQ(t.number, 0.0);

    // em cannot become a number without bases, so the token parse fails. Default bases give 1em =
    // 16px, hence 17.
    EXPECT_FALSE(token("calc(1em + 1px)", nullptr, t));
    browser::css::RelativeLengthBases bases;
    ASSERT_TRUE(token("calc(1em + 1px)", &bases, t));
    EXPECT_EQ(t.number, 17.0);

    // Declaration values hold no whitespace tokens.
    auto simplified = [](const char* text) {
        browser::css::TokenVector tokens;
        for (auto& t : browser::css::Tokenize(text))
            if (t.kind != browser::css::TokenKind::Whitespace)
                tokens.PushBack(t);
        // Only math functions that parse are replaced; the px and s mixture has no valid type and
        // must come back unchanged.
        browser::css::SimplifyMathFunctions(tokens);
        return Std(browser::css::SerializeComponentValues(tokens));
    };
    EXPECT_EQ(simplified("calc(1px + 1px) auto"), "calc(2px) auto");
    EXPECT_EQ(simplified("calc(1px + 1s) auto"), "calc(1px + 1s) auto");
}

TEST(CssCalc, RelativeUnits)
{
    browser::css::RelativeLengthBases bases;
    bases.viewportWidth = 1000;
    bases.viewportHeight = 800;
    double px = 0;
    // The use counters carry over between calls, so the checks compare against a reading taken
    // just before.
    const int32_t before = browser::css::ViewportUnitUses();
    // Unit names match in any case; vmin takes the smaller side, 10% of 800 = 80.
    ASSERT_TRUE(browser::css::ConvertDimension(10, "VMIN", bases, px));
    EXPECT_EQ(px, 80.0);
    EXPECT_EQ(browser::css::ViewportUnitUses(), before + 1);
    const int32_t containerBefore = browser::css::ContainerUnitUses();
    // With no container size set, cqw falls back to the viewport width, giving 100, and still
    // counts as a container unit use.
    ASSERT_TRUE(browser::css::ConvertDimension(10, "cqw", bases, px));
    EXPECT_EQ(px, 100.0);
    EXPECT_EQ(browser::css::ContainerUnitUses(), containerBefore + 1);
    bases.containerWidth = 500;
    bases.containerHeight = 100;
    ASSERT_TRUE(browser::css::ConvertDimension(10, "cqmax", bases, px));
    EXPECT_EQ(px, 50.0);
    // One cap is taken as 0.8 of the default 16px font size, so 2cap is 25.6px.
    ASSERT_TRUE(browser::css::ConvertDimension(2, "cap", bases, px));
    EXPECT_EQ(px, 25.6);
    ASSERT_TRUE(browser::css::ConvertDimension(1, "in", bases, px));
    EXPECT_EQ(px, 96.0);
    // An angle and an unknown unit both fail, since neither converts to pixels.
    EXPECT_FALSE(browser::css::ConvertDimension(1, "deg", bases, px));
    EXPECT_FALSE(browser::css::ConvertDimension(1, "zz", bases, px));
    EXPECT_TRUE(browser::css::IsRelativeLengthUnit("DVMAX"));
    EXPECT_FALSE(browser::css::IsRelativeLengthUnit("px"));
    EXPECT_TRUE(browser::css::IsCalcFunction("-WebKit-Calc"));
    EXPECT_FALSE(browser::css::IsCalcFunction("var"));
}
}
