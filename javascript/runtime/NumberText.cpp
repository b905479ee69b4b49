#include "javascript/runtime/NumberText.h"

#include "core/BigUnsigned.h"
#include "core/NumberText.h"
#include "core/Random.h"
#include "javascript/runtime/CharacterPredicates.h"
#include "javascript/runtime/PrimitiveBigInt.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        constexpr char NumberDigitAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        constexpr double TwoTo53 = 9007199254740992.0;

        struct DecomposedDouble
        {
            uint64_t f;
            int32_t e;
        };

        DecomposedDouble Decompose(double x) noexcept
        {
            uint64_t bits;
            __builtin_memcpy(&bits, &x, sizeof bits);
            const uint32_t biased = static_cast<uint32_t>((bits >> 52) & 0x7FF);
            const uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
            if (biased != 0)
                return {mantissa | (uint64_t(1) << 52), static_cast<int32_t>(biased) - 1075};
            return {mantissa, -1074};
        }

        core::BigUnsigned PowerOfTwo(uint64_t n)
        {
            core::BigUnsigned value(1);
            core::ShiftBigIntegerLeft(value, n);
            return value;
        }

        core::BigUnsigned PowerOfTen(uint32_t n) { return core::PowBigInteger(core::BigUnsigned(10), n); }

        void MultiplyBy(core::BigUnsigned& a, const core::BigUnsigned& b)
        {
            // The shortcuts: nothing to do for a zero product or a factor of one.
            if (a.IsZero())
                return;
            if (b.LimbCount() == 1 && b.Limbs()[0] == 1)
                return;
            core::MultiplyBigIntegerBy(a, b);
        }

        void MultiplyByTen(core::BigUnsigned& a) { MultiplyBy(a, core::BigUnsigned(10)); }

        void AppendUnsigned(core::String& out, uint64_t value)
        {
            char digits[20];
            int count = 0;
            do
            {
                digits[count++] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value != 0);
            while (count > 0)
                out.AppendView(core::StringView::FromPointerAndLength(&digits[--count], 1));
        }

        void AppendCharacter(core::String& out, char c) { out.AppendView(core::StringView::FromPointerAndLength(&c, 1)); }

        void AppendRepeated(core::String& out, char c, int64_t count)
        {
            for (int64_t i = 0; i < count; ++i)
                AppendCharacter(out, c);
        }

        // NaN, the infinities and zero, shared by every formatter; false for others.
        bool FormatSpecialNumber(double x, core::String& out)
        {
            if (x != x)
            {
                out = core::String("NaN");
                return true;
            }
            if (x == INFINITY)
            {
                out = core::String("Infinity");
                return true;
            }
            if (x == -INFINITY)
            {
                out = core::String("-Infinity");
                return true;
            }
            return false;
        }

        int32_t NumberRadixDigitValue(char16_t c) noexcept
        {
            if (c >= u'0' && c <= u'9')
                return c - u'0';
            if (c >= u'a' && c <= u'z')
                return c - u'a' + 10;
            if (c >= u'A' && c <= u'Z')
                return c - u'A' + 10;
            return 99;
        }

        bool IsAsciiDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

        double ParseAsciiDigitsExactly(const char16_t* text, uint64_t length)
        {
            core::String ascii;
            for (uint64_t i = 0; i < length; ++i)
                AppendCharacter(ascii, static_cast<char>(text[i]));
            return core::ParseDouble(ascii.View());
        }

        struct MathRandomState
        {
            uint64_t s0 = 0;
            uint64_t s1 = 0;
            bool initialised = false;
        };
        thread_local MathRandomState t_mathRandomState;
    }

    void ShortestDigits(double x, core::String& digits, int32_t& k)
    {
        const DecomposedDouble d = Decompose(x);
        const bool even = (d.f & 1) == 0;
        const bool unequalGaps = d.f == (uint64_t(1) << 52) && d.e >= -1073;
        core::BigUnsigned r(d.f);
        core::BigUnsigned s;
        core::BigUnsigned mPlus;
        core::BigUnsigned mMinus;
        if (d.e >= 0)
        {
            if (!unequalGaps)
            {
                core::ShiftBigIntegerLeft(r, static_cast<uint64_t>(d.e) + 1);
                s = core::BigUnsigned(2);
                mPlus = PowerOfTwo(static_cast<uint64_t>(d.e));
                mMinus = mPlus;
            }
            else
            {
                core::ShiftBigIntegerLeft(r, static_cast<uint64_t>(d.e) + 2);
                s = core::BigUnsigned(4);
                mPlus = PowerOfTwo(static_cast<uint64_t>(d.e) + 1);
                mMinus = PowerOfTwo(static_cast<uint64_t>(d.e));
            }
        }
        else if (!unequalGaps)
        {
            core::ShiftBigIntegerLeft(r, 1);
            s = PowerOfTwo(static_cast<uint64_t>(1 - d.e));
            mPlus = core::BigUnsigned(1);
            mMinus = core::BigUnsigned(1);
        }
        else
        {
            core::ShiftBigIntegerLeft(r, 2);
            s = PowerOfTwo(static_cast<uint64_t>(2 - d.e));
            mPlus = core::BigUnsigned(2);
            mMinus = core::BigUnsigned(1);
        }

        int32_t estimate = static_cast<int32_t>(std::ceil(std::log10(x) - 1e-10));
        if (estimate >= 0)
        {
            MultiplyBy(s, PowerOfTen(static_cast<uint32_t>(estimate)));
        }
        else
        {
            const core::BigUnsigned scale = PowerOfTen(static_cast<uint32_t>(-estimate));
            MultiplyBy(r, scale);
            MultiplyBy(mPlus, scale);
            MultiplyBy(mMinus, scale);
        }

        auto reachesHigh = [&](const core::BigUnsigned& remainder) {
            const int c = core::CompareBigIntegers(core::AddBigIntegers(remainder, mPlus), s);
            return even ? c >= 0 : c > 0;
        };
        if (reachesHigh(r))
        {
            ++estimate;
        }
        else
        {
            MultiplyByTen(r);
            MultiplyByTen(mPlus);
            MultiplyByTen(mMinus);
        }

        digits.Clear();
        core::BigUnsigned quotient;
        core::BigUnsigned remainder;
        for (;;)
        {
            core::DivideBigInteger(r, s, quotient, remainder);
            const uint32_t digit = quotient.IsZero() ? 0 : static_cast<uint32_t>(quotient.Limbs()[0]);
            r = static_cast<core::BigUnsigned&&>(remainder);
            const int lowCompare = core::CompareBigIntegers(r, mMinus);
            const bool low = even ? lowCompare <= 0 : lowCompare < 0;
            const bool high = reachesHigh(r);
            if (!low && !high)
            {
                AppendCharacter(digits, static_cast<char>('0' + digit));
                MultiplyByTen(r);
                MultiplyByTen(mPlus);
                MultiplyByTen(mMinus);
                continue;
            }
            uint32_t last = digit;
            if (high && !low)
            {
                last = digit + 1;
            }
            else if (high && low)
            {
                // Exactly half way rounds up.
                core::BigUnsigned twice = r;
                core::ShiftBigIntegerLeft(twice, 1);
                if (core::CompareBigIntegers(twice, s) >= 0)
                    last = digit + 1;
            }
            AppendCharacter(digits, static_cast<char>('0' + last));
            break;
        }
        k = estimate;
    }

    void PrecisionDigits(double x, int32_t p, core::String& digits, int32_t& k)
    {
        const DecomposedDouble d = Decompose(x);
        int32_t g = static_cast<int32_t>(std::floor(std::log10(x)));
        for (;;)
        {
            core::BigUnsigned n(d.f);
            core::BigUnsigned denominator(1);
            if (d.e > 0)
                core::ShiftBigIntegerLeft(n, static_cast<uint64_t>(d.e));
            else if (d.e < 0)
                denominator = PowerOfTwo(static_cast<uint64_t>(-d.e));
            const int32_t shift = g - p + 1;
            if (shift < 0)
                MultiplyBy(n, PowerOfTen(static_cast<uint32_t>(-shift)));
            else
                MultiplyBy(denominator, PowerOfTen(static_cast<uint32_t>(shift)));
            // q = floor((2N + D) / 2D): rounded half up on the exact value.
            core::ShiftBigIntegerLeft(n, 1);
            core::AddToBigInteger(n, denominator);
            core::ShiftBigIntegerLeft(denominator, 1);
            core::BigUnsigned q;
            core::BigUnsigned remainder;
            core::DivideBigInteger(n, denominator, q, remainder);
            core::String text = core::BigIntegerToDecimal(q);
            if (text.Length() > static_cast<uint64_t>(p))
            {
                ++g;
                continue;
            }
            if (text.Length() == static_cast<uint64_t>(p) && !q.IsZero())
            {
                digits = static_cast<core::String&&>(text);
                k = g + 1;
                return;
            }
            --g;
        }
    }

    void AppendExponential(core::StringView digits, int32_t k, core::String& out)
    {
        out.AppendView(core::StringView::FromPointerAndLength(digits.Begin(), 1));
        if (digits.Length() > 1)
        {
            AppendCharacter(out, '.');
            out.AppendView(core::StringView(digits.Begin() + 1, digits.End()));
        }
        AppendCharacter(out, 'e');
        const int64_t exponent = int64_t(k) - 1;
        AppendCharacter(out, exponent >= 0 ? '+' : '-');
        AppendUnsigned(out, static_cast<uint64_t>(exponent >= 0 ? exponent : -exponent));
    }

    core::String FormatNumber(double x)
    {
        core::String out;
        if (FormatSpecialNumber(x, out))
            return out;
        if (x == 0)
            return core::String("0");
        if (x < 0)
        {
            AppendCharacter(out, '-');
            x = -x;
        }
        if (x < TwoTo53 && x == std::floor(x))
        {
            AppendUnsigned(out, static_cast<uint64_t>(x));
            return out;
        }
        core::String digits;
        int32_t k;
        ShortestDigits(x, digits, k);
        const int32_t n = static_cast<int32_t>(digits.Length());
        if (n <= k && k <= 21)
        {
            out.AppendView(digits.View());
            AppendRepeated(out, '0', k - n);
        }
        else if (0 < k && k <= 21)
        {
            out.AppendView(core::StringView::FromPointerAndLength(digits.Data(), static_cast<uint64_t>(k)));
            AppendCharacter(out, '.');
            out.AppendView(core::StringView(digits.Data() + k, digits.Data() + n));
        }
        else if (-6 < k && k <= 0)
        {
            out.AppendView(core::StringView("0."));
            AppendRepeated(out, '0', -k);
            out.AppendView(digits.View());
        }
        else
        {
            AppendExponential(digits.View(), k, out);
        }
        return out;
    }

    core::String FormatNumberRadix(double x, int32_t radix)
    {
        if (radix == 10)
            return FormatNumber(x);
        core::String out;
        if (FormatSpecialNumber(x, out))
            return out;
        if (x == 0)
            return core::String("0");
        const bool negative = x < 0;
        if (negative)
            x = -x;

        char integerDigits[1100];
        int integerCount = 0;  // least significant first
        core::String fractionDigits;
        double integer = std::floor(x);
        if (x < TwoTo53 && x == integer)
        {
            uint64_t value = static_cast<uint64_t>(x);
            do
            {
                integerDigits[integerCount++] = NumberDigitAlphabet[value % static_cast<uint64_t>(radix)];
                value /= static_cast<uint64_t>(radix);
            } while (value != 0);
        }
        else
        {
            double fraction = x - integer;
            uint64_t bits;
            __builtin_memcpy(&bits, &x, sizeof bits);
            ++bits;
            double next;
            __builtin_memcpy(&next, &bits, sizeof next);
            double delta = 0.5 * (next - x);
            if (!(delta > 5e-324))
                delta = 5e-324;
            if (fraction >= delta)
            {
                for (;;)
                {
                    fraction *= radix;
                    delta *= radix;
                    const int digit = static_cast<int>(fraction);
                    AppendCharacter(fractionDigits, NumberDigitAlphabet[digit]);
                    fraction -= digit;
                    if ((fraction > 0.5 || (fraction == 0.5 && (digit & 1) != 0)) && fraction + delta > 1)
                    {
                        // Carry back through the digits written so far.
                        for (;;)
                        {
                            const uint64_t last = fractionDigits.Length() - 1;
                            const char c = fractionDigits.Data()[last];
                            const int value = NumberRadixDigitValue(static_cast<char16_t>(c));
                            fractionDigits = core::String(core::StringView::FromPointerAndLength(fractionDigits.Data(), last));
                            if (value + 1 < radix)
                            {
                                AppendCharacter(fractionDigits, NumberDigitAlphabet[value + 1]);
                                break;
                            }
                            if (last == 0)
                            {
                                integer += 1;
                                break;
                            }
                        }
                        break;
                    }
                    if (!(fraction >= delta))
                        break;
                }
            }
            if (integer < TwoTo53)
            {
                do
                {
                    const double remainder = std::fmod(integer, radix);
                    integerDigits[integerCount++] = NumberDigitAlphabet[static_cast<int>(remainder)];
                    integer = (integer - remainder) / radix;
                } while (integer > 0);
            }
            else
            {
                // The exact digits of the integer part: dividing the double
                // again and again would round at every step.
                const DecomposedDouble d = Decompose(integer);
                core::BigUnsigned value(d.f);
                if (d.e > 0)
                    core::ShiftBigIntegerLeft(value, static_cast<uint64_t>(d.e));
                const core::BigUnsigned divisor(static_cast<uint64_t>(radix));
                core::BigUnsigned quotient;
                core::BigUnsigned remainder;
                while (!value.IsZero())
                {
                    core::DivideBigInteger(value, divisor, quotient, remainder);
                    integerDigits[integerCount++] =
                        NumberDigitAlphabet[remainder.IsZero() ? 0 : remainder.Limbs()[0]];
                    value = static_cast<core::BigUnsigned&&>(quotient);
                }
            }
        }
        if (negative)
            AppendCharacter(out, '-');
        while (integerCount > 0)
            AppendCharacter(out, integerDigits[--integerCount]);
        if (!fractionDigits.IsEmpty())
        {
            AppendCharacter(out, '.');
            out.AppendView(fractionDigits.View());
        }
        return out;
    }

    core::String FormatFixed(double x, int32_t fractionDigits)
    {
        core::String out;
        if (FormatSpecialNumber(x, out))
            return out;
        if (x >= 1e21 || x <= -1e21)
            return FormatNumber(x);
        if (x < 0)
        {
            AppendCharacter(out, '-');
            x = -x;
        }
        core::String t;
        if (x == 0)
        {
            t = core::String("0");
        }
        else
        {
            const DecomposedDouble d = Decompose(x);
            core::BigUnsigned n(d.f);
            MultiplyBy(n, PowerOfTen(static_cast<uint32_t>(fractionDigits)));
            if (d.e < 0)
            {
                core::ShiftBigIntegerLeft(n, 1);
                core::AddToBigInteger(n, PowerOfTwo(static_cast<uint64_t>(-d.e)));
                core::ShiftBigIntegerRight(n, static_cast<uint64_t>(1 - d.e));
            }
            else if (d.e > 0)
            {
                core::ShiftBigIntegerLeft(n, static_cast<uint64_t>(d.e));
            }
            t = core::BigIntegerToDecimal(n);
        }
        const int64_t length = static_cast<int64_t>(t.Length());
        if (fractionDigits < length)
        {
            out.AppendView(core::StringView::FromPointerAndLength(t.Data(), static_cast<uint64_t>(length - fractionDigits)));
            if (fractionDigits > 0)
            {
                AppendCharacter(out, '.');
                out.AppendView(core::StringView(t.Data() + (length - fractionDigits), t.Data() + length));
            }
        }
        else
        {
            AppendCharacter(out, '0');
            if (fractionDigits > 0)
            {
                AppendCharacter(out, '.');
                AppendRepeated(out, '0', fractionDigits - length);
                out.AppendView(t.View());
            }
        }
        return out;
    }

    core::String FormatExponential(double x, int32_t fractionDigits)
    {
        core::String out;
        if (FormatSpecialNumber(x, out))
            return out;
        if (x < 0)
        {
            AppendCharacter(out, '-');
            x = -x;
        }
        if (x == 0)
        {
            AppendCharacter(out, '0');
            if (fractionDigits > 0)
            {
                AppendCharacter(out, '.');
                AppendRepeated(out, '0', fractionDigits);
            }
            out.AppendView(core::StringView("e+0"));
            return out;
        }
        core::String digits;
        int32_t k;
        if (fractionDigits < 0)
            ShortestDigits(x, digits, k);
        else
            PrecisionDigits(x, fractionDigits + 1, digits, k);
        AppendExponential(digits.View(), k, out);
        return out;
    }

    core::String FormatPrecision(double x, int32_t precision)
    {
        core::String out;
        if (FormatSpecialNumber(x, out))
            return out;
        if (x < 0)
        {
            AppendCharacter(out, '-');
            x = -x;
        }
        if (x == 0)
        {
            AppendCharacter(out, '0');
            if (precision > 1)
            {
                AppendCharacter(out, '.');
                AppendRepeated(out, '0', precision - 1);
            }
            return out;
        }
        core::String digits;
        int32_t k;
        PrecisionDigits(x, precision, digits, k);
        const int32_t e = k - 1;
        if (e < -6 || e >= precision)
        {
            AppendExponential(digits.View(), k, out);
        }
        else if (e == precision - 1)
        {
            out.AppendView(digits.View());
        }
        else if (e < 0)
        {
            out.AppendView(core::StringView("0."));
            AppendRepeated(out, '0', -k);
            out.AppendView(digits.View());
        }
        else
        {
            out.AppendView(core::StringView::FromPointerAndLength(digits.Data(), static_cast<uint64_t>(k)));
            AppendCharacter(out, '.');
            out.AppendView(core::StringView(digits.Data() + k, digits.Data() + digits.Length()));
        }
        return out;
    }

    uint64_t ParseDecimalPrefix(const char16_t* text, uint64_t length, double& out)
    {
        uint64_t i = 0;
        bool negative = false;
        if (i < length && (text[i] == u'+' || text[i] == u'-'))
        {
            negative = text[i] == u'-';
            ++i;
        }
        const uint64_t start = i;
        static constexpr char16_t infinity[] = u"Infinity";
        if (length - i >= 8 && __builtin_memcmp(text + i, infinity, 8 * sizeof(char16_t)) == 0)
        {
            out = negative ? -INFINITY : INFINITY;
            return i + 8;
        }
        uint64_t digitCount = 0;
        while (i < length && IsAsciiDigit(text[i]))
        {
            ++i;
            ++digitCount;
        }
        bool plainInteger = true;
        if (i < length && text[i] == u'.')
        {
            uint64_t fraction = 0;
            while (i + 1 + fraction < length && IsAsciiDigit(text[i + 1 + fraction]))
                ++fraction;
            if (digitCount != 0 || fraction != 0)
            {
                i += 1 + fraction;
                digitCount += fraction;
                plainInteger = false;
            }
        }
        if (digitCount == 0)
            return 0;
        if (i < length && (text[i] == u'e' || text[i] == u'E'))
        {
            uint64_t j = i + 1;
            if (j < length && (text[j] == u'+' || text[j] == u'-'))
                ++j;
            uint64_t exponentDigits = 0;
            while (j + exponentDigits < length && IsAsciiDigit(text[j + exponentDigits]))
                ++exponentDigits;
            if (exponentDigits != 0)
            {
                i = j + exponentDigits;
                plainInteger = false;
            }
        }
        double value;
        if (plainInteger && i - start <= 15)
        {
            uint64_t sum = 0;
            for (uint64_t j = start; j < i; ++j)
                sum = sum * 10 + (text[j] - u'0');
            value = static_cast<double>(sum);
        }
        else
        {
            value = ParseAsciiDigitsExactly(text + start, i - start);
        }
        out = negative ? -value : value;
        return i;
    }

    uint64_t ParseRadixDigits(const char16_t* text, uint64_t length, int32_t radix, double& out)
    {
        uint64_t i = 0;
        uint64_t small = 0;
        // Exact while below 2^53; beyond, the whole integer is kept and
        // rounded once at the end.
        core::BigUnsigned big;
        bool isBig = false;
        const core::BigUnsigned radixValue(static_cast<uint64_t>(radix));
        for (; i < length; ++i)
        {
            const int32_t digit = NumberRadixDigitValue(text[i]);
            if (digit >= radix)
                break;
            if (!isBig)
            {
                const uint64_t next = small * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
                if (next < (uint64_t(1) << 53))
                {
                    small = next;
                    continue;
                }
                big = core::BigUnsigned(small);
                isBig = true;
            }
            core::MultiplyBigIntegerBy(big, radixValue);
            if (digit != 0)
                core::AddToBigInteger(big, core::BigUnsigned(static_cast<uint64_t>(digit)));
        }
        out = isBig ? BigUnsignedToDouble(big, 0) : static_cast<double>(small);
        return i;
    }

    double StringToNumber(const char16_t* text, uint64_t length)
    {
        uint64_t begin = 0;
        uint64_t end = length;
        while (begin < end && IsStrWhiteSpace(text[begin]))
            ++begin;
        while (end > begin && IsStrWhiteSpace(text[end - 1]))
            --end;
        if (begin == end)
            return 0;
        const uint64_t n = end - begin;
        const char16_t* s = text + begin;
        if (n > 2 && s[0] == u'0')
        {
            int32_t radix = 0;
            if (s[1] == u'b' || s[1] == u'B')
                radix = 2;
            else if (s[1] == u'o' || s[1] == u'O')
                radix = 8;
            else if (s[1] == u'x' || s[1] == u'X')
                radix = 16;
            if (radix != 0)
            {
                double value;
                return ParseRadixDigits(s + 2, n - 2, radix, value) == n - 2 ? value : NAN;
            }
        }
        double value;
        return ParseDecimalPrefix(s, n, value) == n ? value : NAN;
    }

    double ParseFloat(const char16_t* text, uint64_t length)
    {
        uint64_t begin = 0;
        while (begin < length && IsStrWhiteSpace(text[begin]))
            ++begin;
        double value;
        return ParseDecimalPrefix(text + begin, length - begin, value) == 0 ? NAN : value;
    }

    double ParseInt(const char16_t* text, uint64_t length, int32_t radix)
    {
        uint64_t i = 0;
        while (i < length && IsStrWhiteSpace(text[i]))
            ++i;
        bool negative = false;
        if (i < length && (text[i] == u'+' || text[i] == u'-'))
        {
            negative = text[i] == u'-';
            ++i;
        }
        const bool hexPrefix = length - i >= 2 && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X');
        if (radix == 0)
        {
            radix = 10;
            if (hexPrefix)
            {
                radix = 16;
                i += 2;
            }
        }
        else
        {
            if (radix < 2 || radix > 36)
                return NAN;
            if (radix == 16 && hexPrefix)
                i += 2;
        }
        double value;
        const uint64_t digits = ParseRadixDigits(text + i, length - i, radix, value);
        if (digits == 0)
            return NAN;
        if (radix == 10 && digits > 15)
            value = ParseAsciiDigitsExactly(text + i, digits);
        return negative ? -value : value;
    }

    double NumberRemainder(double x, double y) noexcept { return std::fmod(x, y); }

    double NumberPow(double base, double exponent) noexcept
    {
        if (exponent != exponent)
            return NAN;
        if ((base == 1 || base == -1) && (exponent == INFINITY || exponent == -INFINITY))
            return NAN;
        // The C run-time's pow is some units in the last place off for negative exponents (its
        // pow(10, -2) is not 0.01); an integer's power that is itself exact (below 2^53) is divided
        // into 1 instead, which rounds once, as the exact quotient.
        if (exponent < 0 && exponent >= -1100 && exponent == std::floor(exponent) && base != 0 &&
            base == std::floor(base) && std::fabs(base) < 0x1.0p53)
        {
            const double power = std::pow(base, -exponent);
            if (std::fabs(power) < 0x1.0p53)
                return 1 / power;
        }
        return std::pow(base, exponent);
    }

    double MathRound(double x) noexcept
    {
        if (x != x || x == INFINITY || x == -INFINITY || x == 0)
            return x;
        double a = std::floor(x);
        if (x - a >= 0.5)
            a += 1;
        if (a == 0)
            return x < 0 ? -0.0 : 0.0;
        return a;
    }

    double MathRandom()
    {
        MathRandomState& state = t_mathRandomState;
        if (!state.initialised)
        {
            uint8_t seed[16];
            core::RandomSeed(seed);
            __builtin_memcpy(&state.s0, seed, 8);
            __builtin_memcpy(&state.s1, seed + 8, 8);
            state.initialised = true;
        }
        const uint64_t result = core::detail::Xoroshiro128PlusNext(state.s0, state.s1);
        return static_cast<double>(result >> 11) * 0x1.0p-53;
    }
}
