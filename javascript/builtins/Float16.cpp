/*
 * Converts by splitting a double into sign, exponent and significand and rounding once with
 * nearbyint, which gives ties to even under the default rounding mode. The way back scales the
 * stored integer with ldexp.
 */
#include "javascript/builtins/Float16.h"

#include <cmath>
#include <cstring>

namespace javascript
{
    uint16_t DoubleToFloat16(double x) noexcept
    {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        const uint16_t sign = static_cast<uint16_t>((bits >> 48) & 0x8000);
        if (std::isnan(x))
            return static_cast<uint16_t>(sign | 0x7E00);
        const double magnitude = std::fabs(x);
        if (std::isinf(magnitude) || magnitude >= 65520.0)  // 65520 is the tie above 65504
            return static_cast<uint16_t>(sign | 0x7C00);
        if (magnitude < 0x1p-14)
        {
            // Subnormal: units of 2^-24, rounded to nearest even (exact in a double).
            const double units = std::nearbyint(magnitude * 0x1p24);
            // Rounding up to 1024 units needs no special case: 0x0400 is already the pattern of
            // the smallest normal number.
            return static_cast<uint16_t>(sign | static_cast<uint16_t>(units));
        }
        int exponent = 0;
        const double fraction = std::frexp(magnitude, &exponent);  // [0.5, 1)
        // 11 significant bits: scale so the integer part holds them, round to even.
        double significand = std::nearbyint(std::ldexp(fraction, 11));
        // Rounding can carry into a twelfth bit. For 1.9999, 0.99995 * 2048 rounds to 2048, so it
        // becomes 1024 with exponent 2, and biased 16 yields 0x4000, which is 2.0.
        if (significand == 2048)
        {
            significand = 1024;
            ++exponent;
        }
        const int biased = exponent - 1 + 15;
        if (biased >= 31)
            return static_cast<uint16_t>(sign | 0x7C00);
        // Subtracting 1024 drops the implicit leading bit.
        return static_cast<uint16_t>(sign | (biased << 10) | (static_cast<uint16_t>(significand) - 1024));
    }

    double Float16ToDouble(uint16_t bits) noexcept
    {
        const bool negative = (bits & 0x8000) != 0;
        const int exponent = (bits >> 10) & 0x1F;
        const int mantissa = bits & 0x3FF;
        double value;
        if (exponent == 0)
            value = std::ldexp(static_cast<double>(mantissa), -24);
        else if (exponent == 31)
            value = mantissa == 0 ? INFINITY : NAN;
        else
            value = std::ldexp(static_cast<double>(mantissa + 1024), exponent - 25);
        return negative ? -value : value;
    }
}
