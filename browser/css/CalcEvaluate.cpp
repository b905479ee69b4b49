/*
 * Computes the number a parsed math-expression tree stands for and compares two such trees.
 * Evaluate walks a tree from the root, works out the children of a function node into an array and
 * hands it with the lower-case name to EvaluateMathFunction, which picks the formula. CalcMin,
 * CalcMax, RoundToStep and the local helpers hold the rules for signed zeros, infinities and NaN,
 * where plain C++ operators would give other answers. Leaf numbers must already be in canonical
 * units, since the percentage is the one unit resolved here.
 */
#include "browser/css/CalcEvaluate.h"

#include "browser/css/CalcExpression.h"

#include <cmath>
#include <limits>

namespace browser::css
{
    namespace
    {
        constexpr double kCalcEvaluateNaN = std::numeric_limits<double>::quiet_NaN();
        constexpr double kCalcEvaluatePi = 3.14159265358979323846;

        bool CalcNameIs(core::StringView name, const char* literal) noexcept { return name.Equals(literal); }

        // sin, cos and tan take degrees when their argument is an angle (angles
        // are canonical in degrees).
        bool CalcFirstChildIsAngle(const CalcExpression& node)
        {
            if (node.children.IsEmpty())
                return false;
            // This types the whole first subtree, so sin(2 * 15deg) counts as an angle although
            // its root is a product.
            return node.children[0].IsAngle();
        }

        // Both results come from the fmod remainder, which has the sign of a; mod then moves it to
        // the sign of b. With a = -5 and b = 3, fmod gives -2: rem returns -2 and mod returns -2 +
        // 3 = 1.
        double CalcModOrRem(bool isMod, double a, double b) noexcept
        {
            if (std::isnan(a) || std::isnan(b) || b == 0 || std::isinf(a))
                return kCalcEvaluateNaN;
            if (std::isinf(b))
            {
                if (!isMod)
                    return a;
                return std::signbit(a) == std::signbit(b) ? a : kCalcEvaluateNaN;
            }
            const double r = std::fmod(a, b);
            if (!isMod)
                return r;
            // Without this case mod(-6, 3) would go wrong: fmod gives -0, the sign test below
            // would see it differ from b, and the result would be 3 instead of 0.
            if (r == 0)
                return std::copysign(0.0, b);
            if (std::signbit(r) != std::signbit(b))
                return r + b;
            return r;
        }

        // Dividing by the largest magnitude before squaring keeps the squares from overflowing:
        // 3e200 and 4e200 become 0.75 and 1, the sum is 1.5625, and its root 1.25 gives 5e200.
        double CalcHypot(const double* arguments, uint64_t count) noexcept
        {
            if (count == 0)
                return 0;
            bool anyNaN = false;
            double largest = 0;
            for (uint64_t i = 0; i < count; ++i)
            {
                // An infinity decides the result even after a NaN, so a NaN is just noted and the
                // loop goes on.
                if (std::isinf(arguments[i]))
                    return std::numeric_limits<double>::infinity();
                if (std::isnan(arguments[i]))
                    anyNaN = true;
                else if (std::fabs(arguments[i]) > largest)
                    largest = std::fabs(arguments[i]);
            }
            if (anyNaN)
                return kCalcEvaluateNaN;
            // Without this exit, input of zeros alone would divide 0 by 0 below and give NaN.
            if (largest == 0)
                return 0;
            double sum = 0;
            for (uint64_t i = 0; i < count; ++i)
            {
                const double scaled = arguments[i] / largest;
                sum += scaled * scaled;
            }
            return largest * std::sqrt(sum);
        }
    }

    double CalcMin(double a, double b) noexcept
    {
        if (std::isnan(a) || std::isnan(b))
            return kCalcEvaluateNaN;
        if (a < b)
            return a;
        if (b < a)
            return b;
        // 0 and -0 compare equal and so get here; the sign bit makes -0 the smaller.
        return std::signbit(a) ? a : b;
    }

    double CalcMax(double a, double b) noexcept
    {
        if (std::isnan(a) || std::isnan(b))
            return kCalcEvaluateNaN;
        if (a > b)
            return a;
        if (b > a)
            return b;
        return std::signbit(a) ? b : a;
    }

    // Finds the multiples of the step on both sides of a, then lets the strategy choose. For a = 7
    // and b = 5 the quotient is 1.4, so lower is 5 and upper is 10: "down" and "to-zero" give 5,
    // "up" gives 10, and nearest gives 5 because 2 is less than 3.
    double RoundToStep(core::StringView strategy, double a, double b) noexcept
    {
        if (std::isnan(a) || std::isnan(b) || b == 0)
            return kCalcEvaluateNaN;
        const bool up = strategy.Equals("up");
        const bool down = strategy.Equals("down");
        if (std::isinf(a))
            return std::isinf(b) ? kCalcEvaluateNaN : a;
        if (std::isinf(b))
        {
            if (up)
                return a > 0 ? std::numeric_limits<double>::infinity() : (a == 0 ? a : -0.0);
            if (down)
                return a < 0 ? -std::numeric_limits<double>::infinity() : 0.0;
            return std::copysign(0.0, a);
        }
        b = std::fabs(b);
        const double quotient = a / b;
        // An exact multiple is returned unchanged, which also keeps the sign of a zero.
        if (quotient == std::floor(quotient))
            return a;
        double lower = std::floor(quotient) * b;
        // A zero below a is written as +0 and a zero above it as -0, so rounding -0.3 up with step
        // 1 gives -0.
        if (lower == 0)
            lower = 0.0;
        double upper = std::ceil(quotient) * b;
        if (upper == 0)
            upper = -0.0;
        if (down)
            return lower;
        if (up)
            return upper;
        if (strategy.Equals("to-zero"))
            return std::fabs(lower) < std::fabs(upper) ? lower : upper;
        // A tie fails the strict comparison and goes to upper: -2.5 with step 1 gives -2.
        return a - lower < upper - a ? lower : upper;
    }

    double EvaluateMathFunction(core::StringView name, core::StringView strategy, const double* arguments,
                                uint64_t count, bool angle) noexcept
    {
        // An absent argument reads as NaN, so a short list is not read past its end.
        const double a = count > 0 ? arguments[0] : kCalcEvaluateNaN;
        const double b = count > 1 ? arguments[1] : kCalcEvaluateNaN;
        const double toRadians = angle ? kCalcEvaluatePi / 180 : 1;
        const double toDegrees = 180 / kCalcEvaluatePi;
        if (CalcNameIs(name, "min") || CalcNameIs(name, "max"))
        {
            if (count == 0)
                return kCalcEvaluateNaN;
            const bool isMin = CalcNameIs(name, "min");
            double result = arguments[0];
            for (uint64_t i = 1; i < count; ++i)
                result = isMin ? CalcMin(result, arguments[i]) : CalcMax(result, arguments[i]);
            return result;
        }
        // The lower bound is applied last and wins when the bounds cross: clamp(10, 5, 2) is
        // max(10, min(5, 2)) = 10.
        if (CalcNameIs(name, "clamp"))
            return CalcMax(a, CalcMin(b, count > 2 ? arguments[2] : kCalcEvaluateNaN));
        if (CalcNameIs(name, "round"))
            return RoundToStep(strategy, a, count > 1 ? b : 1);
        if (CalcNameIs(name, "mod"))
            return CalcModOrRem(true, a, b);
        if (CalcNameIs(name, "rem"))
            return CalcModOrRem(false, a, b);
        if (CalcNameIs(name, "sin"))
            return std::sin(a * toRadians);
        if (CalcNameIs(name, "cos"))
            return std::cos(a * toRadians);
        if (CalcNameIs(name, "tan"))
            return std::tan(a * toRadians);
        if (CalcNameIs(name, "asin"))
            return std::asin(a) * toDegrees;
        if (CalcNameIs(name, "acos"))
            return std::acos(a) * toDegrees;
        if (CalcNameIs(name, "atan"))
            return std::atan(a) * toDegrees;
        if (CalcNameIs(name, "atan2"))
            return std::atan2(a, b) * toDegrees;
        if (CalcNameIs(name, "pow"))
            return std::pow(a, b);
        if (CalcNameIs(name, "sqrt"))
            return a < 0 ? kCalcEvaluateNaN : std::sqrt(a);
        if (CalcNameIs(name, "exp"))
            return std::exp(a);
        if (CalcNameIs(name, "abs"))
            return std::fabs(a);
        if (CalcNameIs(name, "log"))
            return count > 1 ? std::log(a) / std::log(b) : std::log(a);
        if (CalcNameIs(name, "hypot"))
            return CalcHypot(arguments, count);
        // Neither comparison holds for zero or NaN, so a itself is returned and keeps -0 and NaN.
        if (CalcNameIs(name, "sign"))
            return a > 0 ? 1 : (a < 0 ? -1 : a);
        return kCalcEvaluateNaN;
    }

    double CalcExpression::Evaluate(const CalcExpression& node, double percentageBase)
    {
        switch (node.kind)
        {
        case Kind::Value:
            // With a base of 200, 25% gives 50. Other units are not looked at, so a leaf of 2em
            // would count as 2; relative units have to be turned into px beforehand.
            return node.unit.View().Equals("%") ? percentageBase * node.value / 100 : node.value;
        case Kind::Sum:
        case Kind::Product:
        {
            const bool sum = node.kind == Kind::Sum;
            double result = sum ? 0 : 1;
            for (uint64_t i = 0; i < node.children.Count(); ++i)
            {
                const double v = Evaluate(node.children[i], percentageBase);
                // The first child replaces the starting value, because 0 + -0 is +0 and would lose
                // the sign. The starting value is the result for a node without children.
                result = i == 0 ? v : (sum ? result + v : result * v);
            }
            return result;
        }
        case Kind::Negate:
            return node.children.IsEmpty() ? kCalcEvaluateNaN : -Evaluate(node.children[0], percentageBase);
        case Kind::Invert:
            // A zero operand follows IEEE rules: 0 gives infinity and -0 gives -infinity.
            return node.children.IsEmpty() ? kCalcEvaluateNaN : 1 / Evaluate(node.children[0], percentageBase);
        case Kind::Function:
        {
            // Math functions take few arguments; a long min() or hypot() goes to the heap.
            double local[8];
            core::Array<double> heap;
            double* values = local;
            const uint64_t n = node.children.Count();
            if (n > 8)
            {
                heap.Resize(n);
                values = heap.Data();
            }
            for (uint64_t i = 0; i < n; ++i)
                values[i] = Evaluate(node.children[i], percentageBase);
            // The name is tested first because the angle check walks the subtree again. sin(30deg)
            // sets the flag; sin(0.5) is taken in radians.
            const bool angle = (node.name.View().Equals("sin") || node.name.View().Equals("cos") ||
                                node.name.View().Equals("tan")) &&
                               CalcFirstChildIsAngle(node);
            return EvaluateMathFunction(node.name, node.roundingStrategy, values, n, angle);
        }
        }
        return kCalcEvaluateNaN;
    }

    bool CalcExpression::StructurallyEqual(const CalcExpression& a, const CalcExpression& b) noexcept
    {
        if (a.kind != b.kind)
            return false;
        // NaN differs from itself under ==, so without the second test a tree holding NaN would
        // not equal its own copy. 0 and -0 count as equal.
        if (!(a.value == b.value || (std::isnan(a.value) && std::isnan(b.value))))
            return false;
        if (!a.unit.Equals(b.unit) || !a.name.Equals(b.name) || !a.roundingStrategy.Equals(b.roundingStrategy))
            return false;
        if (a.children.Count() != b.children.Count())
            return false;
        // Order counts: 1px + 2px and 2px + 1px are different trees.
        for (uint64_t i = 0; i < a.children.Count(); ++i)
            if (!StructurallyEqual(a.children[i], b.children[i]))
                return false;
        return true;
    }
}
