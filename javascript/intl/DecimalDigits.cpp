/*
 * Turns a double or BigInt into decimal digits plus an exponent, rounds on those digits, and lays
 * the result out as integer and fraction text. Both text functions at the end pass through
 * SplitRoundedMagnitude, which converts, rounds and splits in that order, so the text and the
 * numeric integer part agree for the same options. Rounding relies on normalized digits and
 * restores that form before it returns. The caller must add the sign, since doubles enter as
 * magnitudes and BigInts report theirs separately.
 */
#include "javascript/intl/DecimalDigits.h"

#include "core/NumberText.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/NumberText.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // A zero or negative count appends nothing, and Split relies on this when the fraction is
        // already long enough.
        void AppendDecimalZeros(core::String& out, int64_t count)
        {
            for (int64_t i = 0; i < count; ++i)
                out.AppendView(core::StringView("0"));
        }

        // Rounding and splitting, common to both text operations.
        void SplitRoundedMagnitude(double x, const DigitOptions& options, core::String& integer, core::String& fraction)
        {
            DecimalDigits d = DecimalDigits::FromDouble(std::fabs(x));
            // The exponent counts digits before the decimal point, so adding the fraction limit
            // gives the digits to keep. 1234.567 has exponent 4; with at most 2 fraction digits p
            // is 6, and the digits 1234567 round to 123457, giving 1234.57.
            const int64_t p = options.useSignificantDigits
                                  ? options.maximumSignificantDigits
                                  : static_cast<int64_t>(d.exponent) + options.maximumFractionDigits;
            // Far below the digits: zero; far above: unchanged.
            d.RoundAt(p < -1 ? -1 : p > 1000 ? 1000 : static_cast<int32_t>(p));
            d.Split(options, integer, fraction);
        }
    }

    DecimalDigits DecimalDigits::FromDouble(double x)
    {
        DecimalDigits d;
        // Zero, negative zero included, skips digit generation and keeps the empty form.
        if (x == 0)
            return d;
        int32_t k = 0;
        ShortestDigits(x, d.digits, k);
        d.exponent = k;
        d.Normalize();
        return d;
    }

    DecimalDigits DecimalDigits::FromBigInt(const PrimitiveBigInt& value, bool& negative)
    {
        DecimalDigits d;
        const core::String text = BigIntToString(value, 10);
        const char* p = text.Data();
        const char* end = p + text.Length();
        negative = p != end && *p == '-';
        if (negative)
            ++p;
        // For the value zero this consumes the whole text, leaving no digits and exponent 0.
        while (p != end && *p == '0')
            ++p;
        d.digits = core::String(p, static_cast<uint64_t>(end - p));
        // The exponent is taken before Normalize drops trailing zeros: 1200 gives exponent 4 and
        // digits 12.
        d.exponent = static_cast<int32_t>(end - p);
        d.Normalize();
        return d;
    }

    // Dropping trailing zeros leaves the exponent alone, because 0.1200 and 0.12 are the same
    // fraction. Only an empty result resets it, so zero has a single form.
    void DecimalDigits::Normalize()
    {
        uint64_t n = digits.Length();
        while (n > 0 && digits[n - 1] == '0')
            --n;
        if (n != digits.Length())
            digits = core::String(digits.Data(), n);
        if (n == 0)
            exponent = 0;
    }

    void DecimalDigits::RoundAt(int32_t p)
    {
        const int64_t n = static_cast<int64_t>(digits.Length());
        if (p >= n)
            return;
        // A negative p puts even the first digit below half a unit of the last kept place. At p
        // equal to 0 the first digit still decides: 0.006 at two fraction digits becomes 0.01.
        if (p < 0)
        {
            digits.Clear();
            exponent = 0;
            return;
        }
        const bool up = digits[static_cast<uint64_t>(p)] >= '5';
        core::String kept(digits.Data(), static_cast<uint64_t>(p));
        if (up)
        {
            // The carry passes over trailing nines, which become zeros and are simply cut off:
            // 1996 kept to three digits becomes 2 with the exponent unchanged.
            int64_t last = p - 1;
            while (last >= 0 && kept[static_cast<uint64_t>(last)] == '9')
                --last;
            // All kept digits were nines, or none were kept, so the value moves up to the next
            // power of ten: 9.99 at two digits becomes digit 1 with exponent 2, which is 10.
            if (last < 0)
            {
                kept = core::String("1");
                ++exponent;
            }
            else
            {
                kept = core::String(kept.Data(), static_cast<uint64_t>(last + 1));
                ++kept[static_cast<uint64_t>(last)];
            }
        }
        digits = static_cast<core::String&&>(kept);
        Normalize();
    }

    void DecimalDigits::Split(const DigitOptions& options, core::String& integer, core::String& fraction) const
    {
        integer.Clear();
        fraction.Clear();
        const int64_t n = static_cast<int64_t>(digits.Length());
        if (n == 0)
        {
        }
        else if (exponent < 1)
        {
            // Zeros between the point and the first digit: digit 5 with exponent -1 gives the
            // fraction 05.
            AppendDecimalZeros(fraction, -static_cast<int64_t>(exponent));
            fraction.Append(digits);
        }
        else
        {
            const int64_t whole = exponent < n ? exponent : n;
            integer.AppendView(core::StringView(digits.Data(), digits.Data() + whole));
            // An exponent beyond the stored digits restores stripped zeros: 12 with exponent 5
            // becomes 12000.
            AppendDecimalZeros(integer, exponent - whole);
            fraction.AppendView(core::StringView(digits.Data() + whole, digits.Data() + n));
        }
        if (static_cast<int64_t>(integer.Length()) < options.minimumIntegerDigits)
        {
            core::String padded;
            AppendDecimalZeros(padded, options.minimumIntegerDigits - static_cast<int64_t>(integer.Length()));
            padded.Append(integer);
            integer = static_cast<core::String&&>(padded);
        }
        int64_t target = 0;
        if (!options.useSignificantDigits)
            target = options.minimumFractionDigits;
        else
        {
            // Counts significant digits already visible. Zero counts as one, leading fraction
            // zeros count for nothing, and restored integer zeros do count. With a minimum of 4,
            // 1.5 shows 2 and is padded to 1.500.
            const int64_t shown = n == 0 ? 1 : exponent < 1 ? n : (n > exponent ? n : exponent);
            const int64_t missing = options.minimumSignificantDigits - shown;
            if (missing > 0)
                target = static_cast<int64_t>(fraction.Length()) + missing;
        }
        AppendDecimalZeros(fraction, target - static_cast<int64_t>(fraction.Length()));
    }

    core::Array<core::String> GroupIntegerDigits(core::StringView integer, bool grouping)
    {
        core::Array<core::String> groups;
        const uint64_t n = integer.Length();
        if (!grouping || n <= 3)
        {
            groups.PushBack(core::String(integer));
            return groups;
        }
        // The first group takes the remainder so that the others are full: seven digits split as
        // 1, 3, 3, and six as 3, 3.
        uint64_t first = n % 3 == 0 ? 3 : n % 3;
        groups.PushBack(core::String(integer.Data(), first));
        for (uint64_t i = first; i < n; i += 3)
            groups.PushBack(core::String(integer.Data() + i, 3));
        return groups;
    }

    core::String FormatGroupedDecimal(double x, const DigitOptions& options)
    {
        core::String integer;
        core::String fraction;
        SplitRoundedMagnitude(x, options, integer, fraction);
        core::String text;
        core::Array<core::String> groups = GroupIntegerDigits(integer.View(), true);
        for (uint64_t i = 0; i < groups.Count(); ++i)
        {
            if (i > 0)
                text.AppendView(core::StringView(","));
            text.Append(groups[i]);
        }
        if (!fraction.IsEmpty())
        {
            text.AppendView(core::StringView("."));
            text.Append(fraction);
        }
        return text;
    }

    // Padding zeros count as fraction digits: 1 with a minimum of two fraction digits stores 1 in
    // out but returns false.
    bool RoundedIntegerPart(double x, const DigitOptions& options, double& out)
    {
        core::String integer;
        core::String fraction;
        SplitRoundedMagnitude(x, options, integer, fraction);
        out = core::ParseDouble(integer.View());
        return fraction.IsEmpty();
    }
}
