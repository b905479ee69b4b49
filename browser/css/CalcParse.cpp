/*
 * Turns the tokens of a CSS math function into a CalcExpression tree and works out the type of
 * such a tree. ParseCalc starts a recursive descent: ParseFunction reads arguments through
 * ParseSum, which calls ParseProduct, which calls ParseValue, and that goes back to ParseFunction
 * or ParseSum for nested calls and parentheses. The four share one token index, which moves only
 * forward. Once the syntax fits, ComputeType combines unit exponents from the leaves up, and a
 * tree without a usable type is rejected. The tables at the top supply the argument limits and the
 * unit categories.
 */
#include "browser/css/CalcParse.h"

#include "browser/css/CalcUnits.h"
#include "browser/css/CssText.h"

#include <cmath>
#include <limits>

namespace browser::css
{
    // Name, fewest and most arguments; a maximum of 0 means no upper limit. The strategy keyword
    // of round() is not counted, so its range is 1 to 2.
    const MathFunctionRow kMathFunctions[20] = {
        {"min", 1, 0},  {"max", 1, 0},  {"clamp", 3, 3}, {"round", 1, 2}, {"mod", 2, 2},  {"rem", 2, 2},   {"sin", 1, 1},
        {"cos", 1, 1},  {"tan", 1, 1},  {"asin", 1, 1},  {"acos", 1, 1},  {"atan", 1, 1}, {"atan2", 2, 2}, {"pow", 2, 2},
        {"sqrt", 1, 1}, {"hypot", 1, 0}, {"log", 1, 2},  {"exp", 1, 1},   {"abs", 1, 1},  {"sign", 1, 1},
    };

    // Unit name, category, and how many canonical units one of it makes: 1in is 96px and 1cm is 96
    // / 2.54px. The category is used as an index into CalcType::exponents, so the two numberings
    // must stay in step.
    const CalcUnitRow kCalcUnits[20] = {
        {"px", 0, 1},
        {"cm", 0, 37.79527559055118},
        {"mm", 0, 3.7795275590551185},
        {"q", 0, 0.9448818897637796},
        {"in", 0, 96},
        {"pt", 0, 1.3333333333333333},
        {"pc", 0, 16},
        {"deg", 1, 1},
        {"grad", 1, 0.9},
        {"rad", 1, 57.29577951308232},
        {"turn", 1, 360},
        {"s", 2, 1},
        {"ms", 2, 0.001},
        {"hz", 3, 1},
        {"khz", 3, 1000},
        {"dppx", 4, 1},
        {"x", 4, 1},
        {"dpi", 4, 0.010416666666666666},
        {"dpcm", 4, 0.026458333333333334},
        {"fr", 5, 1},
    };

    // Indexed like CalcType::exponents, with the percentage last.
    const char* const kCanonicalCalcUnits[7] = {"px", "deg", "s", "hz", "dppx", "fr", "%"};

    // The result points into the static table, so the caller has nothing to free; null means the
    // name has no row.
    const MathFunctionRow* FindMathFunction(core::StringView name) noexcept
    {
        for (const MathFunctionRow& row : kMathFunctions)
            if (EqualsIgnoringAsciiCase(name, row.name))
                return &row;
        return nullptr;
    }

    const CalcUnitRow* FindCalcUnit(core::StringView unit) noexcept
    {
        for (const CalcUnitRow& row : kCalcUnits)
            if (EqualsIgnoringAsciiCase(unit, row.name))
                return &row;
        return nullptr;
    }

    // calc and its prefixed form have no row in the table, because they group and compute nothing
    // themselves.
    bool IsCalcFunction(core::StringView name) noexcept
    {
        return EqualsIgnoringAsciiCase(name, "calc") || EqualsIgnoringAsciiCase(name, "-webkit-calc") ||
               FindMathFunction(name) != nullptr;
    }

    // The size of these units depends on a font or the viewport, so they have no fixed factor in
    // kCalcUnits. ComputeType counts them as lengths.
    bool IsRelativeLengthUnit(core::StringView unit) noexcept
    {
        for (const char* name : kFontRelativeUnits)
            if (EqualsIgnoringAsciiCase(unit, name))
                return true;
        for (const ViewportUnitRow& row : kViewportUnits)
            if (EqualsIgnoringAsciiCase(unit, row.name))
                return true;
        return false;
    }

    // ---- building nodes ------------------------------------------------------------------------

    CalcExpression CalcExpression::MakeValue(double value, core::StringView unit)
    {
        CalcExpression node;
        node.kind = Kind::Value;
        node.value = value;
        node.unit = unit;
        return node;
    }

    // Takes over firstChild, leaving the caller's object moved from. Further operands of a Sum or
    // Product are added with PushBack.
    CalcExpression CalcExpression::MakeOperation(Kind kind, CalcExpression&& firstChild)
    {
        CalcExpression node;
        node.kind = kind;
        node.children.PushBack(static_cast<CalcExpression&&>(firstChild));
        return node;
    }

    void CalcExpression::ReplaceWithChild(uint64_t index)
    {
        // The child lives inside this node's children, which the assignment to *this replaces, so
        // it is moved out to a local first.
        CalcExpression child = static_cast<CalcExpression&&>(children[index]);
        *this = static_cast<CalcExpression&&>(child);
    }

    // ---- types ---------------------------------------------------------------------------------

    CalcCategory CalcType::Category() const noexcept
    {
        // A simple category needs exactly one nonzero exponent, and that exponent must be 1. 10px
        // * 2px has length exponent 2 and gives Other; 10px / 2px has none left and gives Number.
        int nonZero = 0;
        int which = -1;
        for (int i = 0; i < 7; ++i)
        {
            if (exponents[i] != 0)
            {
                ++nonZero;
                which = i;
            }
        }
        if (nonZero == 0)
            return CalcCategory::Number;
        if (nonZero > 1 || exponents[which] != 1)
            return CalcCategory::Other;
        switch (which)
        {
        case 0:
            // Length is the one category that reports percentages mixed in; a hint for another
            // base, such as angle, still gives the plain category.
            return percentHint == 0 ? CalcCategory::LengthPercentage : CalcCategory::Length;
        case 1:
            return CalcCategory::Angle;
        case 2:
            return CalcCategory::Time;
        case 3:
            return CalcCategory::Frequency;
        case 4:
            return CalcCategory::Resolution;
        case 5:
            return CalcCategory::Flex;
        default:
            return CalcCategory::Percentage;
        }
    }

    namespace
    {
        constexpr int kCalcPercentIndex = 6;

        // Moves a type's percent exponent onto its base and gives it that hint.
        void CalcApplyHint(CalcType& type, int32_t hint) noexcept
        {
            // With hint 0, 50% changes from percent 1 to length 1 and then matches a px type. The
            // hint must be below the percent slot, or the next statement would erase the sum.
            type.exponents[hint] += type.exponents[kCalcPercentIndex];
            type.exponents[kCalcPercentIndex] = 0;
            type.percentHint = hint;
        }

        bool CalcSameExponents(const CalcType& a, const CalcType& b) noexcept
        {
            for (int i = 0; i < 7; ++i)
                if (a.exponents[i] != b.exponents[i])
                    return false;
            return true;
        }

        bool CalcHasNonPercent(const CalcType& t) noexcept
        {
            for (int i = 0; i < kCalcPercentIndex; ++i)
                if (t.exponents[i] != 0)
                    return true;
            return false;
        }

        // Multiplying adds exponents. A hint on either side moves the other side's percent
        // exponent first, so (1px + 10%) / 10% cancels: length 1 with hint 0, times percent -1
        // read as length -1, gives a plain number.
        bool CalcMultiplyTypes(const CalcType& accumulated, const CalcType& child, CalcType& out) noexcept
        {
            // ComputeType passes the same object as accumulated and out, so the work is done on
            // copies.
            CalcType a = accumulated;
            CalcType b = child;
            if (a.percentHint >= 0 && b.percentHint >= 0 && a.percentHint != b.percentHint)
                return false;
            if (a.percentHint >= 0)
            {
                b.exponents[a.percentHint] += b.exponents[kCalcPercentIndex];
                b.exponents[kCalcPercentIndex] = 0;
            }
            else if (b.percentHint >= 0)
            {
                a.exponents[b.percentHint] += a.exponents[kCalcPercentIndex];
                // The final loop leaves out the percent slot, so b's percent exponent is carried
                // over before it is cleared.
                a.exponents[kCalcPercentIndex] = b.exponents[kCalcPercentIndex];
                a.percentHint = b.percentHint;
                b.exponents[kCalcPercentIndex] = 0;
            }
            else
            {
                // With no hint on either side, percent stays a unit of its own: 10% * 2 remains a
                // percentage.
                a.exponents[kCalcPercentIndex] += b.exponents[kCalcPercentIndex];
                b.exponents[kCalcPercentIndex] = 0;
            }
            for (int i = 0; i < kCalcPercentIndex; ++i)
                a.exponents[i] += b.exponents[i];
            out = a;
            return true;
        }

        // Adds up the argument types first, so arguments that cannot be added, such as 1px and 1s,
        // make the call invalid whatever the function. The name then decides whether the common
        // type is kept or replaced by a number or an angle.
        bool CalcFunctionType(const CalcExpression& node, CalcType& out)
        {
            CalcType combined;
            for (uint64_t i = 0; i < node.children.Count(); ++i)
            {
                CalcType t;
                if (!node.children[i].ComputeType(t))
                    return false;
                if (i == 0)
                    combined = t;
                else if (!AddCalcTypes(combined, t, combined))
                    return false;
            }
            const CalcCategory c = combined.Category();
            const core::StringView name = node.name;
            if (name.Equals("round"))
            {
                // One argument means an implied step of 1, a plain number, so the value must be
                // one too: round(2.5px) is refused, while round(2.5px, 1px) is a length.
                if (node.children.Count() == 1 && c != CalcCategory::Number)
                    return false;
                out = combined;
                return true;
            }
            if (name.Equals("sin") || name.Equals("cos") || name.Equals("tan"))
            {
                if (c != CalcCategory::Number && c != CalcCategory::Angle)
                    return false;
                // A default CalcType has zero exponents and no hint, the type of a plain number.
                out = CalcType();
                return true;
            }
            if (name.Equals("sign"))
            {
                out = CalcType();
                return true;
            }
            if (name.Equals("asin") || name.Equals("acos") || name.Equals("atan"))
            {
                if (c != CalcCategory::Number)
                    return false;
                out = CalcType();
                // Slot 1 is the angle, matching EvaluateMathFunction, which returns degrees for
                // these functions.
                out.exponents[1] = 1;
                return true;
            }
            if (name.Equals("atan2"))
            {
                out = CalcType();
                out.exponents[1] = 1;
                return true;
            }
            if (name.Equals("pow") || name.Equals("sqrt") || name.Equals("log") || name.Equals("exp"))
            {
                if (c != CalcCategory::Number)
                    return false;
            }
            // min, max, clamp, mod, rem, hypot and abs also end here and keep the unit of their
            // arguments.
            out = combined;
            return true;
        }
    }

    // Finds the type two operands share when added. A known hint is applied to the other side,
    // then the exponents must match; failing that, the bases are tried as the meaning of the
    // percentage. For 10px + 50%, base 0 gives length 1 on both sides, and out gets hint 0. On
    // failure out is untouched.
    bool AddCalcTypes(const CalcType& first, const CalcType& second, CalcType& out) noexcept
    {
        // Callers pass the same object as first and out, so both inputs are copied.
        CalcType a = first;
        CalcType b = second;
        if (a.percentHint >= 0 && b.percentHint >= 0 && a.percentHint != b.percentHint)
            return false;
        if (a.percentHint >= 0)
            CalcApplyHint(b, a.percentHint);
        else if (b.percentHint >= 0)
            CalcApplyHint(a, b.percentHint);
        if (CalcSameExponents(a, b))
        {
            out = a;
            return true;
        }
        // A percentage can take a base only from a real unit on the other side; 1 + 50% has none
        // and is refused.
        const bool mixed = (a.exponents[kCalcPercentIndex] != 0 && CalcHasNonPercent(b)) ||
                           (b.exponents[kCalcPercentIndex] != 0 && CalcHasNonPercent(a));
        if (!mixed)
            return false;
        // The first base that fits wins. For 1deg + 10%, base 0 leaves angle 1 against length 1;
        // base 1 gives angle 1 on both sides.
        for (int32_t base = 0; base < kCalcPercentIndex; ++base)
        {
            CalcType x = a;
            CalcType y = b;
            CalcApplyHint(x, base);
            CalcApplyHint(y, base);
            if (CalcSameExponents(x, y))
            {
                out = x;
                return true;
            }
        }
        return false;
    }

    // Works from the leaves up and writes type only on success, so the caller's value survives a
    // failed call.
    bool CalcExpression::ComputeType(CalcType& type) const
    {
        CalcType result;
        switch (kind)
        {
        case Kind::Value:
            if (unit.IsEmpty())
                break;
            if (unit.View().Equals("%"))
                result.exponents[kCalcPercentIndex] = 1;
            else if (const CalcUnitRow* row = FindCalcUnit(unit))
                result.exponents[row->category] = 1;
            else if (IsRelativeLengthUnit(unit))
                result.exponents[0] = 1;
            else
                return false;
            break;
        case Kind::Negate:
        case Kind::Invert:
            if (children.Count() != 1 || !children[0].ComputeType(result))
                return false;
            // Flipping the exponents lets a Product treat division as multiplication: 1 / 2s has
            // time exponent -1.
            if (kind == Kind::Invert)
                for (int32_t& e : result.exponents)
                    e = -e;
            break;
        case Kind::Sum:
        case Kind::Product:
            for (uint64_t i = 0; i < children.Count(); ++i)
            {
                CalcType t;
                if (!children[i].ComputeType(t))
                    return false;
                // The first child sets the type outright. Adding 1px to the default, a plain
                // number, would fail.
                if (i == 0)
                    result = t;
                else if (kind == Kind::Sum ? !AddCalcTypes(result, t, result) : !CalcMultiplyTypes(result, t, result))
                    return false;
            }
            break;
        case Kind::Function:
            if (!CalcFunctionType(*this, result))
                return false;
            break;
        default:
            return false;
        }
        type = result;
        return true;
    }

    bool CalcExpression::IsAngle() const
    {
        CalcType t;
        return ComputeType(t) && t.Category() == CalcCategory::Angle;
    }

    // Other covers two cases: a tree with no valid type, and a valid type such as 1px * 1px that
    // fits no single category.
    CalcCategory CalcExpression::TypeCategory() const
    {
        CalcType t;
        return ComputeType(t) ? t.Category() : CalcCategory::Other;
    }

    // ---- the parser ----------------------------------------------------------------------------

    namespace
    {
        // Bounds the recursion, as nesting in the input would otherwise use up the stack. A
        // parenthesis adds 1 and a nested function adds 2, so calc() can be nested 50 deep, with
        // the innermost value read at depth 99.
        constexpr uint32_t kCalcMaxDepth = 100;

        // A cursor over a token list it does not own; the list must outlive the parser.
        struct CalcParser
        {
            const TokenVector& tokens;
            uint64_t index;

            // Skips whitespace by moving index, so afterwards index stands on the returned token
            // and ++index consumes it. Null means the end of the tokens.
            const Token* Peek() noexcept
            {
                while (index < tokens.Count() && tokens[index].kind == TokenKind::Whitespace)
                    ++index;
                return index < tokens.Count() ? &tokens[index] : nullptr;
            }

            // The end of the tokens counts as a closing parenthesis, as CSS closes open blocks at
            // the end of input.
            bool ExpectClose() noexcept
            {
                const Token* t = Peek();
                if (t == nullptr)
                    return true;
                if (t->kind != TokenKind::CloseParen)
                    return false;
                ++index;
                return true;
            }

            bool ParseFunction(uint32_t depth, CalcExpression& out);
            bool ParseSum(uint32_t depth, CalcExpression& out);
            bool ParseProduct(uint32_t depth, CalcExpression& out);
            bool ParseValue(uint32_t depth, CalcExpression& out);
        };

        bool CalcParser::ParseFunction(uint32_t depth, CalcExpression& out)
        {
            const Token* t = Peek();
            if (t == nullptr || t->kind != TokenKind::Function || depth > kCalcMaxDepth)
                return false;
            // Type checking and evaluation compare names exactly, so the lower-case form is
            // stored.
            const core::String name = AsciiLowercase(t->value);
            ++index;
            // calc() adds no node of its own: the inner tree is returned directly, so calc(1px)
            // becomes a single leaf.
            if (name.View().Equals("calc") || name.View().Equals("-webkit-calc"))
                return ParseSum(depth + 1, out) && ExpectClose();
            const MathFunctionRow* row = FindMathFunction(name);
            if (row == nullptr)
                return false;
            CalcExpression node;
            node.kind = CalcExpression::Kind::Function;
            node.name = name;
            const bool isRound = name.View().Equals("round");
            const bool isClamp = name.View().Equals("clamp");
            if (isRound)
            {
                // The keyword is optional. Another identifier, such as pi, matches no strategy and
                // is read as the first argument below.
                const Token* k = Peek();
                static const char* const strategies[] = {"nearest", "up", "down", "to-zero"};
                for (const char* strategy : strategies)
                {
                    if (k != nullptr && k->MatchesIdent(strategy))
                    {
                        ++index;
                        const Token* comma = Peek();
                        if (comma == nullptr || comma->kind != TokenKind::Comma)
                            return false;
                        ++index;
                        // An explicit nearest is stored as the empty string, so both spellings
                        // compare equal in StructurallyEqual.
                        if (!core::StringView(strategy).Equals("nearest"))
                            node.roundingStrategy = strategy;
                        break;
                    }
                }
            }
            bool noneMinimum = false;
            bool noneMaximum = false;
            // An argument is read before a comma or the end is looked for, so min() and min(1px,)
            // fail in ParseSum, which finds no value.
            for (;;)
            {
                const Token* a = Peek();
                const uint64_t argument = node.children.Count();
                // none can replace either bound of clamp(). In the middle it goes to ParseSum and
                // is refused as an unknown identifier.
                if (isClamp && a != nullptr && a->MatchesIdent("none") && (argument == 0 || argument == 2))
                {
                    (argument == 0 ? noneMinimum : noneMaximum) = true;
                    // The placeholder keeps the positions and the count of three right. It is
                    // dropped below, before types are computed, where a plain 0 beside lengths
                    // would be refused.
                    node.children.PushBack(CalcExpression::MakeValue(0, ""));
                    ++index;
                }
                else
                {
                    CalcExpression child;
                    if (!ParseSum(depth + 1, child))
                        return false;
                    node.children.PushBack(static_cast<CalcExpression&&>(child));
                }
                const Token* next = Peek();
                if (next == nullptr)
                    break;
                if (next->kind == TokenKind::CloseParen)
                {
                    ++index;
                    break;
                }
                if (next->kind != TokenKind::Comma)
                    return false;
                ++index;
            }
            const uint64_t count = node.children.Count();
            // This has to come before the clamp() rewriting, which relies on children 0 to 2 being
            // present.
            if (count < row->minimum || (row->maximum != 0 && count > row->maximum))
                return false;
            // An absent bound leaves a simpler function: clamp(1px, 5px, none) becomes max(1px,
            // 5px), clamp(none, 5px, 9px) becomes min(5px, 9px), and with both bounds none the
            // middle value stands alone.
            if (isClamp && (noneMinimum || noneMaximum))
            {
                if (noneMinimum && noneMaximum)
                {
                    node.ReplaceWithChild(1);
                    out = static_cast<CalcExpression&&>(node);
                    return true;
                }
                CalcExpression reduced;
                reduced.kind = CalcExpression::Kind::Function;
                reduced.name = noneMaximum ? "max" : "min";
                if (noneMaximum)
                {
                    reduced.children.PushBack(static_cast<CalcExpression&&>(node.children[0]));
                    reduced.children.PushBack(static_cast<CalcExpression&&>(node.children[1]));
                }
                else
                {
                    reduced.children.PushBack(static_cast<CalcExpression&&>(node.children[1]));
                    reduced.children.PushBack(static_cast<CalcExpression&&>(node.children[2]));
                }
                out = static_cast<CalcExpression&&>(reduced);
                return true;
            }
            out = static_cast<CalcExpression&&>(node);
            return true;
        }

        // Collects the terms of one level in a flat list: 1px + 2px - 3px becomes one Sum of 1px,
        // 2px and Negate(3px). depth is passed on unchanged, because a longer chain loops here and
        // does not nest.
        bool CalcParser::ParseSum(uint32_t depth, CalcExpression& out)
        {
            CalcExpression first;
            if (!ParseProduct(depth, first))
                return false;
            CalcExpression sum;
            bool isSum = false;
            for (;;)
            {
                const Token* t = Peek();
                if (t == nullptr || !(t->IsDelim('+') || t->IsDelim('-')))
                    break;
                const bool minus = t->IsDelim('-');
                ++index;
                CalcExpression operand;
                if (!ParseProduct(depth, operand))
                    return false;
                if (minus)
                    operand = CalcExpression::MakeOperation(CalcExpression::Kind::Negate,
                                                            static_cast<CalcExpression&&>(operand));
                // The Sum node is made at the first operator, so a lone term is returned without a
                // wrapper.
                if (!isSum)
                {
                    sum = CalcExpression::MakeOperation(CalcExpression::Kind::Sum, static_cast<CalcExpression&&>(first));
                    isSum = true;
                }
                sum.children.PushBack(static_cast<CalcExpression&&>(operand));
            }
            // The conditional names one of two existing objects, so nothing is copied and the cast
            // moves from the chosen one. Once isSum is set, first has already been moved from.
            out = static_cast<CalcExpression&&>(isSum ? sum : first);
            return true;
        }

        // ParseSum calls this for its terms, which makes * and / bind tighter than + and -: 1 + 2
        // * 3 becomes Sum(1, Product(2, 3)).
        bool CalcParser::ParseProduct(uint32_t depth, CalcExpression& out)
        {
            CalcExpression first;
            if (!ParseValue(depth, first))
                return false;
            CalcExpression product;
            bool isProduct = false;
            for (;;)
            {
                const Token* t = Peek();
                if (t == nullptr || !(t->IsDelim('*') || t->IsDelim('/')))
                    break;
                const bool divide = t->IsDelim('/');
                ++index;
                CalcExpression operand;
                if (!ParseValue(depth, operand))
                    return false;
                // 6 / 2 is stored as 6 * Invert(2) and evaluates to 6 * 0.5 = 3. A zero divisor
                // parses; on evaluation 5 / 0 gives infinity and 0 / 0 gives NaN.
                if (divide)
                    operand = CalcExpression::MakeOperation(CalcExpression::Kind::Invert,
                                                            static_cast<CalcExpression&&>(operand));
                if (!isProduct)
                {
                    product = CalcExpression::MakeOperation(CalcExpression::Kind::Product,
                                                            static_cast<CalcExpression&&>(first));
                    isProduct = true;
                }
                product.children.PushBack(static_cast<CalcExpression&&>(operand));
            }
            out = static_cast<CalcExpression&&>(isProduct ? product : first);
            return true;
        }

        bool CalcParser::ParseValue(uint32_t depth, CalcExpression& out)
        {
            const Token* t = Peek();
            if (t == nullptr || depth > kCalcMaxDepth)
                return false;
            switch (t->kind)
            {
            case TokenKind::Ident:
            {
                double value;
                // -infinity has its own test because CSS reads the leading hyphen as part of the
                // identifier, so ParseSum sees no minus operator.
                if (t->MatchesIdent("e"))
                    value = 2.718281828459045;
                else if (t->MatchesIdent("pi"))
                    value = 3.141592653589793;
                else if (t->MatchesIdent("infinity"))
                    value = std::numeric_limits<double>::infinity();
                else if (t->MatchesIdent("-infinity"))
                    value = -std::numeric_limits<double>::infinity();
                else if (t->MatchesIdent("nan"))
                    value = std::numeric_limits<double>::quiet_NaN();
                else
                    return false;
                ++index;
                out = CalcExpression::MakeValue(value, "");
                return true;
            }
            case TokenKind::Function:
                // The index stays where it is, because ParseFunction reads the name from this same
                // token. Functions outside the math set, such as var(), are refused.
                if (!IsCalcFunction(t->value))
                    return false;
                return ParseFunction(depth + 1, out);
            case TokenKind::Number:
                out = CalcExpression::MakeValue(t->number, "");
                ++index;
                return true;
            case TokenKind::Percentage:
                out = CalcExpression::MakeValue(t->number, "%");
                ++index;
                return true;
            case TokenKind::Dimension:
                if (FindCalcUnit(t->value) == nullptr && !IsRelativeLengthUnit(t->value))
                    return false;
                // The number is stored as written and the unit is just lower-cased: 1in stays 1
                // with unit "in", and no factor from kCalcUnits is applied at this stage.
                out = CalcExpression::MakeValue(t->number, AsciiLowercase(t->value));
                ++index;
                return true;
            case TokenKind::OpenParen:
                ++index;
                // Parentheses leave no node; the grouping shows in the shape of the tree.
                return ParseSum(depth + 1, out) && ExpectClose();
            default:
                return false;
            }
        }
    }

    // position must stand at the function token or at whitespace before it. On success it ends
    // just past the closing parenthesis, and what follows is left to the caller.
    bool ParseCalc(const TokenVector& tokens, uint64_t& position, CalcExpression& out)
    {
        // The parser gets a copy of position and fills a local tree, so a failure leaves both
        // position and out as they were.
        CalcParser parser{tokens, position};
        CalcExpression tree;
        if (!parser.ParseFunction(0, tree))
            return false;
        CalcType type;
        // Syntax alone would let 1px + 1s and 1px * 1px through: the first has no type and the
        // second is Other. Whether a length or a number suits the place is not checked here.
        if (!tree.ComputeType(type) || type.Category() == CalcCategory::Other)
            return false;
        out = static_cast<CalcExpression&&>(tree);
        position = parser.index;
        return true;
    }
}
