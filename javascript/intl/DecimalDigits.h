#pragma once

// javascript::DecimalDigits: the exact decimal form on which all Intl number
// text rounds, the significant digits d1..dn (no leading or trailing zero)
// and an exponent e such that the magnitude is 0.d1..dn times 10^e; zero is
// the empty digit text with exponent 0. Rounding is half away from zero on
// these digits (for a double, its shortest digits). The sign never enters
// the form. Also here: cutting an integer text into groups of three, and the
// plain English number text of FormatGroupedDecimal and RoundedIntegerPart.
// Nothing fails but allocation (core::OutOfMemory).

#include "core/Array.h"
#include "core/String.h"
#include "javascript/intl/IntlFoundation.h"

#include <cstdint>

namespace javascript
{
    class PrimitiveBigInt;

    struct DecimalDigits
    {
        core::String digits;
        int32_t exponent = 0;

        // x finite and not negative.
        static DecimalDigits FromDouble(double x);
        static DecimalDigits FromBigInt(const PrimitiveBigInt& value, bool& negative);
        void Normalize();
        // Keeps p significant digits.
        void RoundAt(int32_t p);
        void Split(const DigitOptions& options, core::String& integer, core::String& fraction) const;
    };

    core::Array<core::String> GroupIntegerDigits(core::StringView integer, bool grouping);

    // The magnitude of x rounded under the options, grouped with "," and with
    // "." before any fraction digits.
    core::String FormatGroupedDecimal(double x, const DigitOptions& options);
    // The rounded magnitude's integer part into out; true when no fraction
    // digit remains.
    bool RoundedIntegerPart(double x, const DigitOptions& options, double& out);
}
