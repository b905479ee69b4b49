#pragma once

// The Math namespace object: eight constants and the functions, each with a
// general callback that converts its arguments (ToNumber's TypeErrors and
// whatever an object's conversion throws propagate as
// javascript::ThrownValue) and a fast entry for Number arguments that never
// converts or throws. Installed by javascript::Runtime::SetUpMath (declared on
// the runtime); the functions the interpreter may compute itself carry their
// javascript::MathIntrinsic id as the function's inline operation.

#include <cstdint>

namespace javascript
{
    class Value;
    struct CallContext;

    enum class MathIntrinsic : uint8_t
    {
        None = 0,
        Abs, Acos, Asin, Atan, Atan2, Cbrt, Ceil, Clz32, Cos, Exp, Floor, Fround, Hypot, Imul,
        Log, Log10, Log2, Max, Min, Pow, Random, Round, Sign, Sin, Sqrt, Tan, Trunc,
    };

    // Math.sumPrecise: the exact sum of an iterable's Numbers, rounded once.
    void MathSumPrecise(Value* out, CallContext* context);

    // Max and min over doubles; NaN when any is NaN; +0 beats -0 for max.
    double MathMinMax(const double* values, uint64_t count, bool max) noexcept;
    // The square root of the sum of squares, scaled by the largest magnitude
    // so that large and tiny arguments neither overflow nor underflow.
    double MathHypot(const double* values, uint64_t count) noexcept;
}
