/*
 * Builds, resolves and compares lengths that may have to wait for a base. A percentage takes one
 * of two forms, a plain number with a px offset or a shared expression tree, and the presence of
 * calc decides which one Resolve and the comparison use.
 */
#include "browser/style/LengthPercentage.h"

#include <cmath>

namespace browser::style
{
    core::RCPtr<SharedValue> SharedValue::Make(css::CalcExpression&& expression)
    {
        SharedValue* holder = new SharedValue();
        holder->root = static_cast<css::CalcExpression&&>(expression);
        return core::RCPtr<SharedValue>(holder);
    }

    void SharedValue::Release(SharedValue* holder) noexcept
    {
        if (holder != nullptr && --holder->refCount == 0)
            delete holder;
    }

    LengthPercentage LengthPercentage::Percentage(float percent, float offsetPx) noexcept
    {
        LengthPercentage result;
        result.value = percent;
        result.unit = 1;
        result.offset = offsetPx;
        return result;
    }

    LengthPercentage LengthPercentage::Expression(SharedValueRef holder)
    {
        LengthPercentage result;
        // Marked as a percentage even if the tree has none, because Resolve returns value for any
        // other unit and would never reach calc.
        result.unit = 1;
        result.calc = static_cast<SharedValueRef&&>(holder);
        return result;
    }

    double ClampMathResultPx(double px) noexcept
    {
        // Tested first, since NaN fails both comparisons below and would be returned unchanged.
        if (std::isnan(px))
            return 0;
        if (px < -33554431.0)
            return -33554431.0;
        if (px > 33554431.0)
            return 33554431.0;
        return px;
    }

    float LengthPercentage::Resolve(float base) const
    {
        if (unit != 1)
            return value;
        if (!calc)
        {
            // For 50% of 200 with an offset of 10: 10000, then 100, then 110.
            const float product = base * value;
            const float scaled = product / 100.0f;
            return scaled + offset;
        }
        const double px = css::CalcExpression::Evaluate(calc->root, static_cast<double>(base));
        return static_cast<float>(ClampMathResultPx(px));
    }

    bool operator==(const LengthPercentage& a, const LengthPercentage& b) noexcept
    {
        if (!(a.value == b.value) || a.unit != b.unit || !(a.offset == b.offset))
            return false;
        // A plain percentage never equals an expression, even if both would resolve alike.
        if (!a.calc || !b.calc)
            return !a.calc && !b.calc;
        if (a.calc.Get() == b.calc.Get())
            return true;
        return css::CalcExpression::StructurallyEqual(a.calc->root, b.calc->root);
    }

    TaggedLP TaggedLP::Auto() noexcept
    {
        TaggedLP result;
        result.kind = 1;
        return result;
    }

    TaggedLP TaggedLP::Percent(float percent) noexcept
    {
        TaggedLP result;
        result.value = LengthPercentage::Percentage(percent);
        return result;
    }
}
