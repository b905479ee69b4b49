#pragma once

// The numeric core of math functions: the functions themselves with the CSS
// rules for zeros, infinities and NaN. No failure: invalid arithmetic gives
// NaN or follows IEEE rules; nothing limits the range of a result.

#include "core/String.h"

#include <cstdint>

namespace browser::css
{
    // NaN when either is NaN; of two equal values, the one with the sign bit set.
    double CalcMin(double a, double b) noexcept;
    // NaN when either is NaN; of two equal values, the one without the sign bit.
    double CalcMax(double a, double b) noexcept;
    // round(): strategy "up", "down", "to-zero" or empty for nearest (halves up).
    double RoundToStep(core::StringView strategy, double a, double b) noexcept;
    // One math function by its lower-case name over evaluated arguments; the
    // angle flag makes sin, cos and tan read degrees. Unknown names give NaN.
    double EvaluateMathFunction(core::StringView name, core::StringView strategy, const double* arguments,
                                uint64_t count, bool angle) noexcept;
}
