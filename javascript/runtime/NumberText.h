#pragma once

// Numbers to text and text to numbers as the language's Number methods, ToString
// of numbers, StringToNumber, parseFloat and parseInt require, and the numeric
// operations the interpreter and Math share (remainder, exponentiation,
// Math.round, Math.random).
//
// Every digit comes from the double's exact binary value through exact integer
// arithmetic on the stack; nothing depends on the C run-time library's
// formatting. Callers check argument ranges first (fraction digits 0 to 100,
// precision 1 to 100, radix 2 to 36). The parsers never fail: bad text gives
// NaN (or a count of 0). Only core::OutOfMemory is raised.

#include "core/String.h"

#include <cstdint>

namespace javascript
{
    // The shortest digits d1..dn (d1 not 0) that read back as x, with the
    // decimal point position k (x = 0.d1..dn x 10^k); x positive and finite.
    void ShortestDigits(double x, core::String& digits, int32_t& k);
    // Exactly p digits of x rounded half up on its exact value, with k.
    void PrecisionDigits(double x, int32_t p, core::String& digits, int32_t& k);

    // Number::toString in radix 10 and in any radix 2 to 36.
    core::String FormatNumber(double x);
    // FormatNumber's text written to out, which holds NumberTextCapacity
    // characters (no terminator); returns its length. Allocates nothing.
    constexpr uint32_t NumberTextCapacity = 32;
    uint32_t FormatNumberInto(double x, char* out) noexcept;
    core::String FormatNumberRadix(double x, int32_t radix);
    // toFixed, toExponential (fractionDigits -1: as many as needed), toPrecision.
    core::String FormatFixed(double x, int32_t fractionDigits);
    core::String FormatExponential(double x, int32_t fractionDigits);
    core::String FormatPrecision(double x, int32_t precision);
    // The same texts written to out, which holds NumberFormatCapacity
    // characters (no terminator); return their length. Allocate nothing.
    // The longest is radix 2's: a sign, "0." and 1,074 digits.
    constexpr uint32_t NumberFormatCapacity = 1100;
    uint32_t FormatNumberRadixInto(double x, int32_t radix, char* out) noexcept;
    uint32_t FormatFixedInto(double x, int32_t fractionDigits, char* out) noexcept;
    uint32_t FormatExponentialInto(double x, int32_t fractionDigits, char* out) noexcept;
    uint32_t FormatPrecisionInto(double x, int32_t precision, char* out) noexcept;

    // The longest StrDecimalLiteral at the start (sign and "Infinity"
    // included); returns the units consumed, 0 when none.
    uint64_t ParseDecimalPrefix(const char16_t* text, uint64_t length, double& out);
    // Digits of the radix from the start; returns how many. The value is the
    // exact integer rounded once to the nearest double (0 without digits).
    uint64_t ParseRadixDigits(const char16_t* text, uint64_t length, int32_t radix, double& out);
    double StringToNumber(const char16_t* text, uint64_t length);
    double ParseFloat(const char16_t* text, uint64_t length);
    // radix 0: none given.
    double ParseInt(const char16_t* text, uint64_t length, int32_t radix);

    double NumberRemainder(double x, double y) noexcept;
    double NumberPow(double base, double exponent) noexcept;
    double MathRound(double x) noexcept;
    // xoroshiro128+ of the calling thread, seeded once from the random source.
    double MathRandom();
}
