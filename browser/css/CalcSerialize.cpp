/*
 * Turns calc trees back into CSS text and turns math functions in token arrays into numeric tokens
 * or shorter functions. The text side is mutually recursive: nodes write their own parentheses,
 * function arguments strip the outermost pair again, and non-finite values become keywords before
 * any digit is written. The token side parses, simplifies, then either builds one token from the
 * tree or serializes the tree and tokenizes that text. Work is done on local copies, so a failed
 * parse leaves the caller's position and output as they were.
 */
#include "browser/css/CalcSerialize.h"

#include "browser/css/CalcParse.h"
#include "browser/style/LengthPercentage.h"

#include "core/Format.h"

#include <cmath>

namespace browser::css
{
    namespace
    {
        // The largest finite float held as a double, so a value limited to it can be narrowed to
        // float without becoming infinite.
        constexpr double kCalcFloatMax = 3.4028234663852886e38;

        // Sum and product operands: numbers, percentages, other values by unit, then the rest.
        core::Array<const CalcExpression*> CalcOperandOrder(const CalcExpression& node)
        {
            // The result points into node.children, so it is valid only while the node is alive
            // and its children are unchanged.
            core::Array<const CalcExpression*> order;
            for (const CalcExpression& c : node.children)
                if (c.kind == CalcExpression::Kind::Value && c.unit.IsEmpty())
                    order.PushBack(&c);
            for (const CalcExpression& c : node.children)
                if (c.kind == CalcExpression::Kind::Value && c.unit.View().Equals("%"))
                    order.PushBack(&c);
            // Marks where the unit-sorted run begins. The insertion below never moves before it,
            // so numbers and percentages stay in front: 2px, 1em, 10% comes out as 10%, 1em, 2px.
            const uint64_t sortedFrom = order.Count();
            for (const CalcExpression& c : node.children)
            {
                if (c.kind != CalcExpression::Kind::Value || c.unit.IsEmpty() || c.unit.View().Equals("%"))
                    continue;
                // Stable insertion by unit text.
                uint64_t at = order.Count();
                // The strict comparison stops at an equal unit, so operands with the same unit
                // keep their order in the tree.
                while (at > sortedFrom && core::StringView::Compare(order[at - 1]->unit, c.unit) > 0)
                    --at;
                order.Insert(at, &c);
            }
            for (const CalcExpression& c : node.children)
                if (c.kind != CalcExpression::Kind::Value)
                    order.PushBack(&c);
            return order;
        }

        // NaN has to be caught first, because both comparisons are false for it and it would pass
        // through unchanged. Infinities end at the matching float limit.
        double CalcLimitToFloat(double v) noexcept
        {
            if (std::isnan(v))
                return 0;
            return v < -kCalcFloatMax ? -kCalcFloatMax : (v > kCalcFloatMax ? kCalcFloatMax : v);
        }
    }

    // Works in scaled integers: the integer digits are counted, and the rest of the six goes to
    // the fraction. 12.5 has two integer digits, so the scale is 10000, n is 125000, and 12 with
    // remainder 5000 prints as 12.5. Integer digits are never cut: 1234567.8 prints as 1234568.
    // NaN must be handled before the call, since it can't be converted to an integer.
    void SerializeCalcNumber(core::String& out, double x)
    {
        if (x == 0)
        {
            out.AppendView("0");
            return;
        }
        const char* sign = x < 0 ? "-" : "";
        const double m = std::fabs(x);
        int digits = 0;
        for (double p = m; p >= 1 && digits < 400; p /= 10)
            ++digits;
        // Below this bound the value is under 10^18 and the scale is 1 from six digits up, so the
        // conversion to uint64_t further down can't overflow. Larger values, infinity included, go
        // to the formatter; the cap of 400 ends the counting loop for infinity.
        if (digits >= 19)
        {
            core::Format(out, "{0}{1.0}", sign, m);
            return;
        }
        const int fraction = digits >= 6 ? 0 : 6 - digits;
        uint64_t scale = 1;
        for (int i = 0; i < fraction; ++i)
            scale *= 10;
        // Rounding happens before the split, so a carry reaches the integer part: 9.999999 gives n
        // = 1000000 at scale 100000 and prints as 10.
        const uint64_t n = static_cast<uint64_t>(m * static_cast<double>(scale) + 0.5);
        // A magnitude that rounds away, such as -0.0000001, prints as a plain 0 because the sign
        // has not been written yet.
        if (n == 0)
        {
            out.AppendView("0");
            return;
        }
        core::Format(out, "{0}{1}", sign, n / scale);
        uint64_t remainder = n % scale;
        if (remainder == 0)
            return;
        char buffer[8];
        // Filling from the right over the full width keeps leading zeros: 1.05 has remainder 5000
        // and five places, giving 05000, which is trimmed to 05. The remainder is not zero here,
        // so at least one digit survives the trim.
        for (int i = fraction - 1; i >= 0; --i)
        {
            buffer[i] = static_cast<char>('0' + remainder % 10);
            remainder /= 10;
        }
        int length = fraction;
        while (length > 0 && buffer[length - 1] == '0')
            --length;
        out.AppendView(".");
        out.AppendView(core::StringView(buffer, buffer + length));
    }

    // Non-finite values have no numeric spelling, so the unit is attached by a multiplication, as
    // in "infinity * 1px". No parentheses are added here.
    void SerializeCalcValue(core::String& out, double value, core::StringView unit)
    {
        if (std::isnan(value) || std::isinf(value))
        {
            out.AppendView(std::isnan(value) ? "NaN" : (value > 0 ? "infinity" : "-infinity"));
            if (!unit.IsEmpty())
            {
                out.AppendView(" * 1");
                out.AppendView(unit);
            }
            return;
        }
        SerializeCalcNumber(out, value);
        out.AppendView(unit);
    }

    // Every operator node wraps itself in exactly one pair of parentheses, while values and
    // functions add none. SerializeCalcArgument depends on this when it strips the outer pair.
    void SerializeCalcNode(core::String& out, const CalcExpression& node)
    {
        switch (node.kind)
        {
        case CalcExpression::Kind::Value:
            SerializeCalcValue(out, node.value, node.unit);
            return;
        case CalcExpression::Kind::Negate:
            out.AppendView("(-1 * ");
            if (!node.children.IsEmpty())
                SerializeCalcNode(out, node.children[0]);
            out.AppendView(")");
            return;
        case CalcExpression::Kind::Invert:
            out.AppendView("(1 / ");
            if (!node.children.IsEmpty())
                SerializeCalcNode(out, node.children[0]);
            out.AppendView(")");
            return;
        case CalcExpression::Kind::Function:
            SerializeMathFunction(out, node);
            return;
        case CalcExpression::Kind::Sum:
        case CalcExpression::Kind::Product:
        {
            const bool sum = node.kind == CalcExpression::Kind::Sum;
            const auto order = CalcOperandOrder(node);
            out.AppendView("(");
            for (uint64_t i = 0; i < order.Count(); ++i)
            {
                const CalcExpression& operand = *order[i];
                // The first operand has no operator in front, so it keeps its own form: a leading
                // Negate is written as (-1 * x) and a leading negative value keeps its minus sign.
                // Later ones fold into the operator, so 10% and -5px give (10% - 5px).
                if (i == 0)
                    SerializeCalcNode(out, operand);
                else if (sum && operand.kind == CalcExpression::Kind::Negate && operand.children.Count() == 1)
                {
                    out.AppendView(" - ");
                    SerializeCalcNode(out, operand.children[0]);
                }
                else if (sum && operand.kind == CalcExpression::Kind::Value && operand.value < 0)
                {
                    out.AppendView(" - ");
                    SerializeCalcValue(out, -operand.value, operand.unit);
                }
                else if (!sum && operand.kind == CalcExpression::Kind::Invert && operand.children.Count() == 1)
                {
                    out.AppendView(" / ");
                    SerializeCalcNode(out, operand.children[0]);
                }
                else
                {
                    out.AppendView(sum ? " + " : " * ");
                    SerializeCalcNode(out, operand);
                }
            }
            out.AppendView(")");
            return;
        }
        }
    }

    void SerializeCalcArgument(core::String& out, const CalcExpression& node)
    {
        core::String text;
        SerializeCalcNode(text, node);
        // Text that starts with "(" comes from one operator node, whose opening parenthesis is
        // closed by the last character. Cutting both ends therefore can't split two separate
        // groups.
        if (text.Length() > 1 && text[0] == '(' && text[text.Length() - 1] == ')')
            out.AppendView(core::StringView(text.Data() + 1, text.Data() + text.Length() - 1));
        else
            out.Append(text);
    }

    // A root that is not a function needs the calc() wrapper to be valid CSS. Nested operator
    // nodes don't come through here; SerializeCalcNode writes them as bare parentheses and calls
    // this only for functions.
    void SerializeMathFunction(core::String& out, const CalcExpression& node)
    {
        if (node.kind != CalcExpression::Kind::Function)
        {
            out.AppendView("calc(");
            SerializeCalcArgument(out, node);
            out.AppendView(")");
            return;
        }
        out.Append(node.name);
        out.AppendView("(");
        if (!node.roundingStrategy.IsEmpty())
        {
            out.Append(node.roundingStrategy);
            out.AppendView(", ");
        }
        for (uint64_t i = 0; i < node.children.Count(); ++i)
        {
            if (i > 0)
                out.AppendView(", ");
            SerializeCalcArgument(out, node.children[i]);
        }
        out.AppendView(")");
    }

    core::String SerializeCalc(const CalcExpression& root)
    {
        core::String out;
        SerializeMathFunction(out, root);
        return out;
    }

    Token MakeNumericToken(double value, core::StringView unit)
    {
        Token token;
        if (unit.IsEmpty())
        {
            token.kind = TokenKind::Number;
            // Integer status follows the value, not the way it was written, so 8 / 2 counts as an
            // integer. The limit is 2^53, above which a double can't hold every integer.
            token.isInteger = value == std::floor(value) && std::fabs(value) < 9007199254740992.0 ? 1 : 0;
        }
        else if (unit.Equals("%"))
            token.kind = TokenKind::Percentage;
        else
        {
            token.kind = TokenKind::Dimension;
            token.value = unit;
        }
        // The number keeps full precision while the representation holds the rounded text without
        // the unit: one third is stored as is but represented as 0.333333.
        token.number = value;
        core::String representation;
        SerializeCalcNumber(representation, value);
        token.SetRepresentation(representation.View());
        token.isComputed = 1;
        return token;
    }

    bool ParseCalcToken(const TokenVector& tokens, uint64_t& position, const RelativeLengthBases* bases, Token& out)
    {
        uint64_t cursor = position;
        CalcExpression tree;
        if (!ParseCalc(tokens, cursor, tree))
            return false;
        SimplifyCalc(tree, bases);
        Token result;
        const bool value = tree.kind == CalcExpression::Kind::Value;
        // A NaN or infinite percentage must not take the plain route, where it would be flattened
        // to 0 or the float limit. It goes on to the last branch, which keeps the expression.
        const bool percentOverflow =
            value && tree.unit.View().Equals("%") && (std::isnan(tree.value) || std::isinf(tree.value));
        if (value && !percentOverflow)
        {
            double v = tree.value;
            if (tree.unit.View().Equals("px"))
                v = style::ClampMathResultPx(v);
            else
                v = CalcLimitToFloat(v);
            result = MakeNumericToken(v, tree.unit);
        }
        else if (!value && tree.kind == CalcExpression::Kind::Sum && tree.children.Count() == 2 &&
                 [&] {
                     // Recognizes a finite percentage plus zero px in either order. 50% + 0px then
                     // becomes an ordinary 50% token with no length part or expression.
                     for (uint64_t i = 0; i < 2; ++i)
                     {
                         const CalcExpression& p = tree.children[i];
                         const CalcExpression& z = tree.children[1 - i];
                         if (p.kind == CalcExpression::Kind::Value && p.unit.View().Equals("%") &&
                             std::isfinite(p.value) && z.kind == CalcExpression::Kind::Value &&
                             z.unit.View().Equals("px") && z.value == 0)
                             return true;
                     }
                     return false;
                 }())
        {
            const CalcExpression& p = tree.children[0].unit.View().Equals("%") ? tree.children[0] : tree.children[1];
            result = MakeNumericToken(p.value, "%");
        }
        else
        {
            const CalcCategory category = tree.TypeCategory();
            if (category != CalcCategory::Percentage && category != CalcCategory::LengthPercentage)
                return false;
            // Sampling at bases 0 and 100 gives the offset and the slope: 10px + 50% yields 10 and
            // 60, so the token is 50% with a 10px length part. For min(50%, 20px) the samples are
            // 0 and 20, giving 20%, which is wrong between them (2 instead of 5 at base 10), so
            // the expression is needed for exact results.
            const double atZero = CalcExpression::Evaluate(tree, 0);
            const double atHundred = CalcExpression::Evaluate(tree, 100);
            result = MakeNumericToken(CalcLimitToFloat(atHundred - atZero), "%");
            result.SetLengthPart(static_cast<float>(style::ClampMathResultPx(atZero)));
            // Must come last, since the tree is moved from here and both the category and the
            // samples are read from it.
            result.SetExpression(style::SharedValue::Make(static_cast<CalcExpression&&>(tree)));
        }
        out = static_cast<Token&&>(result);
        position = cursor;
        return true;
    }

    bool EvaluateMathFunction(const TokenVector& tokens, uint64_t& position, const UnitBases& bases, Token& out)
    {
        return ParseCalcToken(tokens, position, &bases, out);
    }

    // Results stay functions: calc(1px + 2px) becomes the tokens of calc(3px). No bases are passed
    // to the simplifier, and because the result goes through text, its numbers are rounded as in
    // SerializeCalcNumber.
    void SimplifyMathFunctions(TokenVector& tokens)
    {
        TokenVector rebuilt;
        bool replaced = false;
        uint64_t i = 0;
        while (i < tokens.Count())
        {
            const Token& token = tokens[i];
            if (token.kind == TokenKind::Function && IsCalcFunction(token.value))
            {
                uint64_t cursor = i;
                CalcExpression tree;
                if (ParseCalc(tokens, cursor, tree))
                {
                    SimplifyCalc(tree, nullptr);
                    core::String text;
                    if (tree.kind == CalcExpression::Kind::Value && !std::isfinite(tree.value))
                    {
                        text.AppendView("calc(");
                        SerializeCalcValue(text, tree.value, tree.unit);
                        text.AppendView(")");
                    }
                    else
                        SerializeMathFunction(text, tree);
                    // Whitespace is dropped only after tokenizing, when the spaces have already
                    // kept a minus operator apart from the number behind it.
                    for (Token& t : Tokenize(text))
                        if (t.kind != TokenKind::Whitespace)
                            rebuilt.PushBack(static_cast<Token&&>(t));
                    replaced = true;
                    i = cursor;
                    continue;
                }
            }
            // A function that fails to parse is copied as a single token and the scan continues
            // inside it, so a valid math function nested there can still be simplified.
            rebuilt.PushBack(token);
            ++i;
        }
        if (replaced)
            tokens = static_cast<TokenVector&&>(rebuilt);
    }
}
