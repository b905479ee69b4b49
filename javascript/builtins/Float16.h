#pragma once

// Conversions between doubles and IEEE binary16 bit patterns: to binary16
// rounds once to nearest, ties to even (overflow gives an infinity, NaN a
// quiet NaN); back to double is exact. Nothing throws.

#include <cstdint>

namespace javascript
{
    uint16_t DoubleToFloat16(double x) noexcept;
    double Float16ToDouble(uint16_t bits) noexcept;
}
