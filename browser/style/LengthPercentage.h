#pragma once

// browser::style::LengthPercentage: a computed length in CSS px, or a
// percentage (with a px offset, or an unreduced math expression) that stays
// unresolved until layout supplies a base. TaggedLP adds a keyword byte,
// OptionalLP a presence flag.
//
// Resolve never fails. Only results of a math expression are clamped to
// +-33554431 px with NaN read as 0; the plain paths return whatever the float
// arithmetic gives. Copies share the expression holder (a plain count: one
// thread at a time). Nothing here throws.

#include "browser/style/SharedValue.h"

#include <cstdint>

namespace browser::style
{
    class LengthPercentage
    {
    public:
        float value = 0;
        // 0 length, 1 percentage.
        uint8_t unit = 0;
        // Percentages only: px added to the percentage's result.
        float offset = 0;
        // Percentages only: when present, value and offset are not used.
        SharedValueRef calc;

        LengthPercentage() noexcept = default;
        explicit LengthPercentage(float px) noexcept : value(px) {}
        LengthPercentage(const LengthPercentage&) noexcept = default;
        LengthPercentage(LengthPercentage&&) noexcept = default;
        LengthPercentage& operator=(LengthPercentage&&) noexcept = default;
        // Inline, and the holder touched only when it changes (nearly always null on both sides):
        // a style record's copy assigns some forty lengths, each a call before.
        [[gnu::always_inline]] LengthPercentage& operator=(const LengthPercentage& other) noexcept
        {
            value = other.value;
            unit = other.unit;
            offset = other.offset;
            if (calc.Get() != other.calc.Get())
                calc = other.calc;
            return *this;
        }
        static LengthPercentage Percentage(float percent, float offsetPx = 0) noexcept;
        static LengthPercentage Expression(SharedValueRef holder);

        bool IsPercentage() const noexcept { return unit == 1; }
        float Resolve(float base) const;

        // Floats by ordered equality (NaN never equal, +0 equals -0); holders
        // by identity or by the structure of their trees.
        friend bool operator==(const LengthPercentage& a, const LengthPercentage& b) noexcept;
    };

    struct TaggedLP
    {
        uint8_t kind = 0;
        LengthPercentage value;

        static TaggedLP Auto() noexcept;
        static TaggedLP Percent(float percent) noexcept;
        friend bool operator==(const TaggedLP& a, const TaggedLP& b) noexcept
        {
            return a.kind == b.kind && a.value == b.value;
        }
    };

    struct OptionalLP
    {
        uint8_t present = 0;
        LengthPercentage value;

        void Reset() noexcept
        {
            present = 0;
            value = LengthPercentage();
        }
        friend bool operator==(const OptionalLP& a, const OptionalLP& b) noexcept
        {
            if (a.present != b.present)
                return false;
            return !a.present || a.value == b.value;
        }
    };

    // Clamps a math result to the range a computed length may take; NaN gives 0.
    double ClampMathResultPx(double px) noexcept;
}
