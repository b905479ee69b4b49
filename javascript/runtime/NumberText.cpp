/*
 * Converts between doubles and text in both directions, with a few numeric operations at the end.
 * Formatters first write special values and the sign, then get decimal digits plus a point
 * position k (the value is 0.digits x 10^k) and lay them out in a caller's buffer. Digits come
 * from the shortest-digit search or from exact integer arithmetic on the double's significand and
 * exponent. Parsers scan a prefix, report how many characters they used, and try cheap exact
 * conversions before a full one. Two pieces of state outlive a call: a table of scaled powers
 * built on first use, and a random state per thread.
 */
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

        // A positive finite double as the exact product f x 2^e, with f below 2^53. The exact
        // digit routines here start from this pair, so no rounding enters before their own.
        struct DecomposedDouble
        {
            uint64_t f;
            int32_t e;
        };

        // Ignores the sign bit and gives infinity and NaN no special treatment, so callers remove
        // those first. For 1.0 the biased exponent is 1023, which gives f = 2^52 and e = -52.
        DecomposedDouble Decompose(double x) noexcept
        {
            uint64_t bits;
            __builtin_memcpy(&bits, &x, sizeof bits);
            const uint32_t biased = static_cast<uint32_t>((bits >> 52) & 0x7FF);
            const uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
            if (biased != 0)
                return {mantissa | (uint64_t(1) << 52), static_cast<int32_t>(biased) - 1075};
            // Zero and subnormals have no hidden bit and share the exponent of the smallest normal
            // numbers: a biased exponent of 1 also gives 1 - 1075 = -1074.
            return {mantissa, -1074};
        }

        void AppendCharacter(core::String& out, char c) { out.AppendView(core::StringView::FromPointerAndLength(&c, 1)); }

        // Both letter cases count from 10. The 99 for other characters is above the largest radix,
        // 36, so a caller's single test "digit >= radix" ends the scan on letters beyond the radix
        // and on non-digits alike.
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

        // 10^22 is the last power of ten that a double holds exactly, because 5^22 still fits in
        // 53 bits and 5^23 does not. A longer table would break the single-rounding argument of
        // the quick parse.
        constexpr double ExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

        // A checked decimal literal (digits, optional point and digits,
        // optional exponent with digits) whose significand is at most 2^53 and
        // whose power of ten is an exact double: one multiplication or
        // division of two exact doubles rounds correctly. False when the
        // text needs the full conversion.
        bool ParseDecimalQuickly(const char16_t* text, uint64_t length, double& out) noexcept
        {
            // For "1.25e-3" the digits give significand 125 and exponent -2, the written exponent
            // brings that to -5, and the result is 125 / 10^5, rounded once.
            uint64_t significand = 0;
            uint32_t significantDigits = 0;
            int64_t exponent = 0;
            uint64_t i = 0;
            // Leading zeros, also those after the point, do not count as significant digits.
            // Nineteen digits stay below 10^19 and so fit in 64 bits; a twentieth could overflow
            // and sends the text to the full conversion.
            const auto take = [&](char16_t c) {
                if (significand == 0 && c == u'0')
                    return true;
                if (++significantDigits > 19)
                    return false;
                significand = significand * 10 + static_cast<uint64_t>(c - u'0');
                return true;
            };
            for (; i < length && IsAsciiDigit(text[i]); ++i)
                if (!take(text[i]))
                    return false;
            if (i < length && text[i] == u'.')
            {
                // A fraction digit lowers the exponent even when it is a leading zero, so "0.05"
                // becomes significand 5 with exponent -2.
                for (++i; i < length && IsAsciiDigit(text[i]); ++i, --exponent)
                    if (!take(text[i]))
                        return false;
            }
            if (i < length && (text[i] == u'e' || text[i] == u'E'))
            {
                ++i;
                const bool negative = i < length && text[i] == u'-';
                if (i < length && (text[i] == u'-' || text[i] == u'+'))
                    ++i;
                int64_t written = 0;
                for (; i < length && IsAsciiDigit(text[i]); ++i)
                {
                    // Tested before the multiplication, so written stays near a million at most
                    // and cannot overflow however many exponent digits follow.
                    if (written > 100000)
                        return false;
                    written = written * 10 + (text[i] - u'0');
                }
                exponent += negative ? -written : written;
            }
            // A zero significand gives zero whatever the exponent says, so "0e500" is settled here
            // before the range test below would turn it away.
            if (significand == 0)
            {
                out = 0;
                return true;
            }
            // These bounds also keep the index into ExactPowersOfTen within its 23 entries.
            if (significand > (uint64_t(1) << 53) || exponent < -22 || exponent > 22)
                return false;
            const double value = static_cast<double>(significand);
            out = exponent >= 0 ? value * ExactPowersOfTen[exponent] : value / ExactPowersOfTen[-exponent];
            return true;
        }

        // The text must already be checked as an unsigned ASCII decimal literal: the narrowing
        // casts below would turn other characters into different ones. The quick path is tried
        // first, and the full parse gets the same characters when it declines.
        double ParseAsciiDigitsExactly(const char16_t* text, uint64_t length)
        {
            double quick;
            if (ParseDecimalQuickly(text, length, quick))
                return quick;
            // Number texts are short: the usual one is narrowed on the stack.
            char small[64];
            if (length <= sizeof small)
            {
                for (uint64_t i = 0; i < length; ++i)
                    small[i] = static_cast<char>(text[i]);
                return core::ParseDouble(core::StringView::FromPointerAndLength(small, length));
            }
            // Longer texts go through a heap string, reserved once at the final length.
            core::String ascii;
            ascii.Reserve(length);
            for (uint64_t i = 0; i < length; ++i)
                AppendCharacter(ascii, static_cast<char>(text[i]));
            return core::ParseDouble(ascii.View());
        }

        // Exact unsigned integers on the stack for the fixed and precision
        // digits and the table of scaled powers. The largest value met,
        // f x 10^425 doubled (toPrecision of the smallest subnormal), stays
        // below 2^1480, well inside the capacity.
        struct DigitInteger
        {
            // 26 limbs are 1,664 bits. The helpers do not check this bound, so a new use with
            // larger values must first show that they fit.
            static constexpr uint32_t Capacity = 26;
            uint64_t limbs[Capacity];
            uint32_t count = 0;  // the top limb is never 0; zero has none
        };
        using UInt128 = unsigned __int128;

        // Limbs at or above count hold no defined value. The helpers write a limb before count
        // comes to include it, and new code must do the same.
        void SetWord(DigitInteger& a, uint64_t value) noexcept
        {
            a.limbs[0] = value;
            a.count = value != 0 ? 1 : 0;
        }

        // Relies on the top limb being nonzero, since __builtin_clzll has no defined result for 0.
        // For the value 5 it is 64 - 61 = 3.
        uint32_t BitLength(const DigitInteger& a) noexcept
        {
            return a.count == 0 ? 0 : a.count * 64 - static_cast<uint32_t>(__builtin_clzll(a.limbs[a.count - 1]));
        }

        // The factor must be nonzero, or zero limbs would remain under count. The 128-bit sum
        // cannot overflow: (2^64 - 1)^2 plus a 64-bit carry is below 2^128.
        void MultiplyWord(DigitInteger& a, uint64_t factor) noexcept
        {
            uint64_t carry = 0;
            for (uint32_t i = 0; i < a.count; ++i)
            {
                const UInt128 t = UInt128(a.limbs[i]) * factor + carry;
                a.limbs[i] = static_cast<uint64_t>(t);
                carry = static_cast<uint64_t>(t >> 64);
            }
            if (carry != 0)
                a.limbs[a.count++] = carry;
        }

        // product = a x b, both nonzero.
        void MultiplyInto(const DigitInteger& a, const DigitInteger& b, DigitInteger& product) noexcept
        {
            // The product must be a different object from both factors, because its limbs are
            // cleared before the factors are read.
            const uint32_t count = a.count + b.count;
            for (uint32_t i = 0; i < count; ++i)
                product.limbs[i] = 0;
            for (uint32_t i = 0; i < a.count; ++i)
            {
                uint64_t carry = 0;
                for (uint32_t j = 0; j < b.count; ++j)
                {
                    // Two full limbs multiplied, plus the limb already there and the carry, come
                    // to at most 2^128 - 1, so the step just fits.
                    const UInt128 t = UInt128(a.limbs[i]) * b.limbs[j] + product.limbs[i + j] + carry;
                    product.limbs[i + j] = static_cast<uint64_t>(t);
                    carry = static_cast<uint64_t>(t >> 64);
                }
                // Earlier rows ended one limb lower, so this limb is still 0 and can be assigned
                // instead of added to.
                product.limbs[i + b.count] = carry;
            }
            product.count = count;
            while (product.count != 0 && product.limbs[product.count - 1] == 0)
                --product.count;
        }

        // a = a x 2^n in place. The move runs from the top limb down so that a limb is read before
        // a shifted one overwrites it. For n = 70 the limbs move up by one word and 6 bits.
        void ShiftLeft(DigitInteger& a, uint32_t n) noexcept
        {
            if (a.count == 0)
                return;
            const uint32_t words = n / 64;
            const uint32_t bits = n % 64;
            uint32_t count = a.count + words;
            // Whole-word shifts take the other branch because the code here would shift a 64-bit
            // value by 64 - 0 = 64 bits, which is undefined.
            if (bits != 0)
            {
                // The bits pushed out of the top limb are taken before the loop, which overwrites
                // that limb when words is 0.
                const uint64_t top = a.limbs[a.count - 1] >> (64 - bits);
                for (uint32_t i = a.count; i-- > 1;)
                    a.limbs[i + words] = (a.limbs[i] << bits) | (a.limbs[i - 1] >> (64 - bits));
                a.limbs[words] = a.limbs[0] << bits;
                if (top != 0)
                    a.limbs[count++] = top;
            }
            else
            {
                for (uint32_t i = a.count; i-- > 0;)
                    a.limbs[i + words] = a.limbs[i];
            }
            for (uint32_t i = 0; i < words; ++i)
                a.limbs[i] = 0;
            a.count = count;
        }

        // a = floor(a / 2^n).
        void ShiftRight(DigitInteger& a, uint32_t n) noexcept
        {
            const uint32_t words = n / 64;
            const uint32_t bits = n % 64;
            // At least as many whole words are dropped as there are limbs, so the floor is 0. This
            // also keeps the subtraction below from wrapping.
            if (words >= a.count)
            {
                a.count = 0;
                return;
            }
            const uint32_t count = a.count - words;
            // Runs upwards, the opposite of ShiftLeft, because limbs move down and the source must
            // be read before it is overwritten.
            for (uint32_t i = 0; i < count; ++i)
            {
                uint64_t value = a.limbs[i + words] >> bits;
                if (bits != 0 && i + 1 < count)
                    value |= a.limbs[i + words + 1] << (64 - bits);
                a.limbs[i] = value;
            }
            a.count = count;
            while (a.count != 0 && a.limbs[a.count - 1] == 0)
                --a.count;
        }

        // a += 2^n.
        void AddPowerOfTwo(DigitInteger& a, uint32_t n) noexcept
        {
            // Missing limbs up to the target word are first added as zeros. The highest of them
            // then receives the bit, so the top limb ends up nonzero again.
            const uint32_t word = n / 64;
            while (a.count <= word)
                a.limbs[a.count++] = 0;
            uint64_t add = uint64_t(1) << (n % 64);
            for (uint32_t i = word; add != 0; ++i)
            {
                if (i == a.count)
                    a.limbs[a.count++] = 0;
                const uint64_t sum = a.limbs[i] + add;
                // An unsigned sum smaller than one of its addends has wrapped, so a 1 is carried
                // to the next limb. The loop ends as soon as no carry is left.
                add = sum < add ? 1 : 0;
                a.limbs[i] = sum;
            }
        }

        // a += b.
        void Add(DigitInteger& a, const DigitInteger& b) noexcept
        {
            // Padding a to the length of b lets the loop below index a alone. The loop stops early
            // once b is used up and no carry is left.
            while (a.count < b.count)
                a.limbs[a.count++] = 0;
            uint64_t carry = 0;
            for (uint32_t i = 0; i < a.count && (i < b.count || carry != 0); ++i)
            {
                const UInt128 t = UInt128(a.limbs[i]) + (i < b.count ? b.limbs[i] : 0) + carry;
                a.limbs[i] = static_cast<uint64_t>(t);
                carry = static_cast<uint64_t>(t >> 64);
            }
            if (carry != 0)
                a.limbs[a.count++] = carry;
        }

        // a = floor(a / divisor); returns the remainder.
        uint64_t DivideWord(DigitInteger& a, uint64_t divisor) noexcept
        {
            // Long division from the top limb down. The remainder stays below the divisor, so a
            // step's quotient fits in one limb. The divisor must be nonzero.
            uint64_t remainder = 0;
            for (uint32_t i = a.count; i-- > 0;)
            {
                const UInt128 t = (UInt128(remainder) << 64) | a.limbs[i];
                a.limbs[i] = static_cast<uint64_t>(t / divisor);
                remainder = static_cast<uint64_t>(t % divisor);
            }
            while (a.count != 0 && a.limbs[a.count - 1] == 0)
                --a.count;
            return remainder;
        }

        // 10^19 is the largest power of ten that fits in 64 bits, which is why the code below
        // works in groups of 19 digits.
        constexpr uint64_t WordPowersOfTen[20] = {1,
                                                   10,
                                                   100,
                                                   1000,
                                                   10000,
                                                   100000,
                                                   1000000,
                                                   10000000,
                                                   100000000,
                                                   1000000000,
                                                   10000000000,
                                                   100000000000,
                                                   1000000000000,
                                                   10000000000000,
                                                   100000000000000,
                                                   1000000000000000,
                                                   10000000000000000,
                                                   100000000000000000,
                                                   1000000000000000000,
                                                   10000000000000000000u};

        // Multiplies by groups of 19 powers and then by the rest: n = 45 takes 10^19 twice and
        // then 10^7. The capacity of a must hold the result.
        void MultiplyByPowerOfTen(DigitInteger& a, uint32_t n) noexcept
        {
            for (; n >= 19; n -= 19)
                MultiplyWord(a, WordPowersOfTen[19]);
            if (n != 0)
                MultiplyWord(a, WordPowersOfTen[n]);
        }

        // Exactly 19 digits of value (below 10^19), leading zeros included.
        void WriteNineteenDigits(uint64_t value, char* out) noexcept
        {
            for (uint32_t i = 19; i-- > 0;)
            {
                out[i] = static_cast<char>('0' + value % 10);
                value /= 10;
            }
        }

        // The decimal digits of an integer ("0" for zero); returns their count.
        uint32_t UInt128ToChars(UInt128 value, char* out) noexcept
        {
            if ((value >> 64) == 0)
                return core::UInt64ToChars(static_cast<uint64_t>(value), out);
            // The low 19 digits are split off and written with their leading zeros, otherwise
            // zeros inside the number would vanish. The upper part can still exceed 64 bits, so it
            // goes through this function again.
            const uint64_t low = static_cast<uint64_t>(value % WordPowersOfTen[19]);
            const uint32_t count = UInt128ToChars(value / WordPowersOfTen[19], out);
            WriteNineteenDigits(low, out + count);
            return count + 19;
        }

        // At most 1,664 bits: 501 digits.
        constexpr uint32_t DecimalCapacity = 520;

        // Takes its own copy because the divisions use the number up. Groups of 19 digits come off
        // least significant first and are written back in reverse; the leading group alone is
        // written without padding.
        uint32_t DecimalDigitsOf(DigitInteger a, char* out) noexcept
        {
            uint64_t chunks[DigitInteger::Capacity + 2];
            uint32_t chunkCount = 0;
            // Runs until what is left is a single limb below 10^19, which can then be printed as
            // an ordinary 64-bit integer.
            while (a.count > 1 || (a.count == 1 && a.limbs[0] >= WordPowersOfTen[19]))
                chunks[chunkCount++] = DivideWord(a, WordPowersOfTen[19]);
            uint32_t length = core::UInt64ToChars(a.count != 0 ? a.limbs[0] : 0, out);
            while (chunkCount > 0)
            {
                WriteNineteenDigits(chunks[--chunkCount], out + length);
                length += 19;
            }
            return length;
        }

        // The digits of the integer nearest x x 10^fractionDigits, a half
        // rounded up, from the exact value; x positive and finite.
        uint32_t FixedDigits(double x, int32_t fractionDigits, char* out) noexcept
        {
            // Half up applies to the value the double really holds. 2.5 with no fraction digits
            // gives 3, but 1.005 with two gives 100, because the nearest double lies slightly
            // below 1.005.
            const DecomposedDouble d = Decompose(x);
            // The common case in 128 bits: adding 2^-e to 2n adds one half at that scale, and the
            // shift by 1 - e takes the floor. For 2.5, f = 5 x 2^50 and e = -51, so (5 x 2^51 +
            // 2^51) >> 52 = 3.
            if (d.e < 0 && d.e >= -126 && fractionDigits <= 19)
            {
                // f x 10^19 is below 2^117: doubled and with 2^126 added it fits.
                UInt128 n = UInt128(d.f) * WordPowersOfTen[fractionDigits];
                n = ((n << 1) + (UInt128(1) << -d.e)) >> (1 - d.e);
                return UInt128ToChars(n, out);
            }
            DigitInteger n;
            SetWord(n, d.f);
            MultiplyByPowerOfTen(n, static_cast<uint32_t>(fractionDigits));
            if (d.e < 0)
            {
                // floor((2 n + 2^-e) / 2^(1 - e)).
                ShiftLeft(n, 1);
                AddPowerOfTwo(n, static_cast<uint32_t>(-d.e));
                ShiftRight(n, static_cast<uint32_t>(1 - d.e));
            }
            else if (d.e > 0)
            {
                // With e at or above 0 the scaled value is already an integer, so nothing is
                // rounded here.
                ShiftLeft(n, static_cast<uint32_t>(d.e));
            }
            return DecimalDigitsOf(n, out);
        }

        // Unequal limb counts settle the order at once, which holds because neither number has a
        // zero top limb. Otherwise the highest differing limb decides.
        int Compare(const DigitInteger& a, const DigitInteger& b) noexcept
        {
            if (a.count != b.count)
                return a.count < b.count ? -1 : 1;
            for (uint32_t i = a.count; i-- > 0;)
                if (a.limbs[i] != b.limbs[i])
                    return a.limbs[i] < b.limbs[i] ? -1 : 1;
            return 0;
        }

        // -1, 0 or 1 as f x 2^e is below, equal to or above 10^g.
        int CompareWithPowerOfTen(DecomposedDouble d, int32_t g) noexcept
        {
            DigitInteger value;
            SetWord(value, d.f);
            DigitInteger power;
            SetWord(power, 1);
            // A negative power is moved to the other side so that both sides stay integers, and a
            // negative e likewise. Comparing 1 x 2^-3 with 10^-2 becomes 1 x 100 against 1 x 2^3,
            // giving 1.
            MultiplyByPowerOfTen(g >= 0 ? power : value, static_cast<uint32_t>(g >= 0 ? g : -g));
            if (d.e >= 0)
                ShiftLeft(value, static_cast<uint32_t>(d.e));
            else
                ShiftLeft(power, static_cast<uint32_t>(-d.e));
            return Compare(value, power);
        }

        // floor(log10 x) exactly: the library's logarithm, checked against the powers of ten
        // where it comes near an integer (it is off by one just below one of them).
        int32_t FloorLog10(double x, DecomposedDouble d) noexcept
        {
            // The exact comparisons cost big multiplications, so they run just when the logarithm
            // lies within 1e-9 of an integer. The largest double below 1000 has a logarithm that
            // rounds to 3; the first loop then finds it below 10^3 and gives 2.
            const double estimate = std::log10(x);
            int32_t g = static_cast<int32_t>(std::floor(estimate));
            const double fraction = estimate - g;
            if (fraction > 1e-9 && fraction < 1 - 1e-9)
                return g;
            while (CompareWithPowerOfTen(d, g) < 0)
                --g;
            while (CompareWithPowerOfTen(d, g + 1) >= 0)
                ++g;
            return g;
        }

        // Exactly p digits of x rounded half up on its exact value, with k: the
        // integer nearest x / 10^(g - p + 1) for 10^g <= x < 10^(g + 1), which
        // has p digits unless it rounds up to 10^p.
        void PrecisionDigitsInto(double x, int32_t p, char* digits, int32_t& k) noexcept
        {
            // For 123.456 and p = 2, g is 2 and shift is 1: the digits are "12" and k is 3,
            // meaning 0.12 x 10^3. x must be positive and finite.
            const DecomposedDouble d = Decompose(x);
            const int32_t g = FloorLog10(x, d);
            const int32_t shift = g - p + 1;
            uint32_t count;
            if (shift <= 0)
            {
                // The last wanted digit is at the units or after the point, so this is a fixed
                // conversion. For 0.00123 and p = 2, g = -3 and shift = -4: four fraction digits
                // give "12", with k = -2.
                count = FixedDigits(x, -shift, digits);
            }
            else
            {
                // x / 10^shift = N / D with D = 2^a x 10^shift; q = floor((2N + D) / 2D),
                // the division by 2D taken as a shift and then by words of powers of ten
                // (a floor of a floor is the floor of the whole).
                const uint32_t a = d.e < 0 ? static_cast<uint32_t>(-d.e) : 0;
                // Worked for 1250 and p = 2: shift is 2, (2 x 1250 + 100) / 2 = 1300 after the
                // shift by a + 1, and 1300 / 100 = 13, the half having gone up.
                DigitInteger n;
                SetWord(n, d.f);
                if (d.e > 0)
                    ShiftLeft(n, static_cast<uint32_t>(d.e));
                ShiftLeft(n, 1);
                DigitInteger denominator;
                SetWord(denominator, 1);
                MultiplyByPowerOfTen(denominator, static_cast<uint32_t>(shift));
                ShiftLeft(denominator, a);
                Add(n, denominator);
                ShiftRight(n, a + 1);
                uint32_t remaining = static_cast<uint32_t>(shift);
                for (; remaining >= 19; remaining -= 19)
                    DivideWord(n, WordPowersOfTen[19]);
                if (remaining != 0)
                    DivideWord(n, WordPowersOfTen[remaining]);
                count = DecimalDigitsOf(n, digits);
            }
            // 10^p: "1" and zeros, a place further.
            k = count > static_cast<uint32_t>(p) ? g + 2 : g + 1;
        }

        // The shortest digits by the Schubfach method (Giulietti): x = c x
        // 2^q is scaled by a 126-bit approximation g of 10^-k rounded up, so
        // that the value and both ends of its rounding interval become
        // integers rounded to odd, exact enough to decide which decimal of
        // one or two fewer digits lies inside.
        struct ScaledPowerOfTen
        {
            uint64_t high;  // g = high x 2^63 + low
            uint64_t low;
        };
        // The index range follows from k = floor(q log10 2): the smallest exponent q = -1074 gives
        // -324 and the largest, 971, gives 292.
        constexpr int32_t SmallestScaledPower = -324;  // of k: the exponents a double's values need
        constexpr int32_t LargestScaledPower = 292;
        constexpr uint64_t Mask63 = (uint64_t(1) << 63) - 1;

        // floor(e log10 2), floor(e log10 2 + log10 3/4) and floor(e log2 10)
        // over the exponents met, by fixed-point products.
        int32_t FloorLog10Pow2(int32_t e) noexcept { return static_cast<int32_t>((int64_t(e) * 661971961083) >> 41); }
        // Used for a power of two, whose rounding interval is only three quarters as wide, so k
        // may have to be one lower. For e = 0 the result is -1, where FloorLog10Pow2 gives 0. The
        // right shift floors negative products too.
        int32_t FloorLog10ThreeQuartersPow2(int32_t e) noexcept
        {
            return static_cast<int32_t>((int64_t(e) * 661971961083 - 274743187321) >> 41);
        }
        // For e = -1 this is floor(-3.32) = -4, placing 10^-1 between 2^-4 and 2^-3. Truncating
        // towards zero would give the wrong binary exponent for negative e.
        int32_t FloorLog2Pow10(int32_t e) noexcept { return static_cast<int32_t>((int64_t(e) * 913124641741) >> 38); }

        // g(k) = floor(10^-k x 2^(125 - floor(log2 10^-k))) + 1, in [2^125, 2^126),
        // computed exactly once from powers of ten.
        class ScaledPowersOfTen
        {
        public:
            ScaledPowersOfTen() noexcept
            {
                // 10^e for e = 0 upwards: the top 126 bits, a shift either way.
                DigitInteger power;
                SetWord(power, 1);
                for (int32_t e = 0; e <= -SmallestScaledPower; ++e)
                {
                    if (e != 0)
                        MultiplyWord(power, 10);
                    // Scaling works on a copy, because power must remain the exact 10^e for the
                    // next round.
                    DigitInteger beta = power;
                    // 10^e has lengthBelow + 1 bits, so the shift makes it 126 bits long. 1000 has
                    // 10 bits: lengthBelow is 9 and it moves left by 116.
                    const int32_t lengthBelow = FloorLog2Pow10(e);
                    if (lengthBelow <= 125)
                        ShiftLeft(beta, static_cast<uint32_t>(125 - lengthBelow));
                    else
                        ShiftRight(beta, static_cast<uint32_t>(lengthBelow - 125));
                    // The entry for k holds 10^-k, so a positive power of ten is stored under the
                    // negative index.
                    Store(-e, beta);
                }
                // 10^-n = 2^m / 10^n scaled: each quotient estimated from the
                // last one (at most two below) and raised until the next would
                // pass 2^m, checked by exact products.
                SetWord(power, 1);
                DigitInteger quotient;
                SetWord(quotient, 1);
                // The starting quotient stands for 10^0 scaled by 2^125. In the loop m grows by 3
                // or 4 a round; for n = 1 it is 129, and 2^129 / 10 is the first quotient.
                ShiftLeft(quotient, 125);
                int32_t lastM = 125;
                for (int32_t n = 1; n <= LargestScaledPower; ++n)
                {
                    MultiplyWord(power, 10);
                    const int32_t m = 125 - FloorLog2Pow10(-n);
                    ShiftLeft(quotient, static_cast<uint32_t>(m - lastM));
                    DivideWord(quotient, 10);
                    lastM = m;
                    for (;;)
                    {
                        DigitInteger next = quotient;
                        DigitInteger one;
                        SetWord(one, 1);
                        Add(next, one);
                        DigitInteger product;
                        MultiplyInto(power, next, product);
                        // 2^m itself has m + 1 bits. The product contains a factor 5, so it can't
                        // equal 2^m, and a length above m bits means that it has passed it.
                        if (BitLength(product) > static_cast<uint32_t>(m))
                            break;
                        quotient = next;
                    }
                    Store(n, quotient);
                }
            }

            // Not range checked: k must lie from SmallestScaledPower to LargestScaledPower.
            const ScaledPowerOfTen& operator[](int32_t k) const noexcept { return m_entries[k - SmallestScaledPower]; }

        private:
            // The 1 added makes g an upper approximation, also where the power was exact. The 126
            // bits are then split into two halves of 63, which leaves RoundToOdd a spare bit for
            // its carry.
            void Store(int32_t k, DigitInteger beta) noexcept
            {
                DigitInteger one;
                SetWord(one, 1);
                Add(beta, one);
                const uint64_t low = beta.limbs[0];
                const uint64_t high = beta.count > 1 ? beta.limbs[1] : 0;
                m_entries[k - SmallestScaledPower] = {(high << 1) | (low >> 63), low & Mask63};
            }

            ScaledPowerOfTen m_entries[LargestScaledPower - SmallestScaledPower + 1];
        };

        const ScaledPowersOfTen& ScaledPowers() noexcept
        {
            // Built on the first call that needs shortest digits; the language makes concurrent
            // first calls wait for one construction. Afterwards the table is just read, so threads
            // share it without a lock.
            static const ScaledPowersOfTen powers;
            return powers;
        }

        // floor(g cp / 2^127) with its lowest bit set when the quotient is inexact.
        uint64_t RoundToOdd(const ScaledPowerOfTen& g, uint64_t cp) noexcept
        {
            // With g = high x 2^63 + low, the quotient is high x cp / 2^64 plus low x cp / 2^127.
            // z adds the parts of both below the integer, in units of 2^64. Its two terms are
            // below 2^63, so the sum does not wrap, and bit 63 is the carry into the quotient.
            const uint64_t x1 = static_cast<uint64_t>((UInt128(g.low) * cp) >> 64);
            const UInt128 y = UInt128(g.high) * cp;
            const uint64_t y0 = static_cast<uint64_t>(y);
            const uint64_t y1 = static_cast<uint64_t>(y >> 64);
            const uint64_t z = (y0 >> 1) + x1;
            const uint64_t quotient = y1 + (z >> 63);
            // Adding Mask63 to the low 63 bits of z reaches bit 63 exactly when they are not all
            // 0. That 1 marks the quotient as inexact, so that later comparisons do not take it
            // for an exact boundary.
            return quotient | (((z & Mask63) + Mask63) >> 63);
        }

        // The shortest decimal significand x 10^exponent that reads back as
        // c x 2^q.
        void ShortestDecimal(int32_t q, uint64_t c, uint64_t& significand, int32_t& exponent) noexcept
        {
            // A reader that rounds ties to even returns this double from the ends of its interval
            // when c is even, but not when c is odd. Adding out = 1 turns the comparisons below
            // from "at most" into "less than".
            const uint64_t out = c & 1;
            // Everything is counted in quarters of a unit of c, so that the half and quarter gaps
            // to the interval's ends are integers.
            const uint64_t cb = c << 2;
            const uint64_t cbr = cb + 2;
            uint64_t cbl;
            int32_t k;
            // The gap below a power of two is half the gap above, except at the smallest exponent.
            if (c != (uint64_t(1) << 52) || q == -1074)
            {
                cbl = cb - 2;
                k = FloorLog10Pow2(q);
            }
            else
            {
                cbl = cb - 1;
                k = FloorLog10ThreeQuartersPow2(q);
            }
            // Chosen so that the powers of two cancel and RoundToOdd returns four times the value
            // divided by 10^k. h comes out between 2 and 5, so the shifted operands stay well
            // below 2^64.
            const int32_t h = q + FloorLog2Pow10(-k) + 2;
            const ScaledPowerOfTen& g = ScaledPowers()[k];
            // For 0.3, q is -54 and k is -17. s is 29999999999999998 and the interval runs from
            // about 2.8 units below x to 2.8 above. The multiple of ten below s is outside and
            // 30000000000000000 is inside, so the latter is the answer.
            const uint64_t vb = RoundToOdd(g, cb << h);
            const uint64_t vbl = RoundToOdd(g, cbl << h);
            const uint64_t vbr = RoundToOdd(g, cbr << h);
            const uint64_t s = vb >> 2;
            {
                // s rounded down to a multiple of ten (the constant is 2^64 / 10 rounded up). The
                // interval is narrower than ten units, so it holds at most one multiple of ten,
                // and a significand of two digits fewer would be one of these too.
                const uint64_t sp10 = 10 * static_cast<uint64_t>((UInt128(s) * 1844674407370955168u) >> 64);
                const uint64_t tp10 = sp10 + 10;
                const bool lowerInside = vbl + out <= sp10 << 2;
                const bool upperInside = (tp10 << 2) + out <= vbr;
                if (lowerInside != upperInside)
                {
                    significand = lowerInside ? sp10 : tp10;
                    exponent = k;
                    return;
                }
            }
            // Without a multiple of ten, the candidates are the integers on both sides of x. k was
            // floored from the interval's width, so a step of 10^k is no wider than the interval
            // and at least one of them lies inside.
            const uint64_t t = s + 1;
            const bool lowerInside = vbl + out <= s << 2;
            const bool upperInside = (t << 2) + out <= vbr;
            exponent = k;
            if (lowerInside != upperInside)
            {
                significand = lowerInside ? s : t;
                return;
            }
            // Both inside: the nearer; exactly half way rounds up.
            const int64_t difference = static_cast<int64_t>(vb) - static_cast<int64_t>((s + t) << 1);
            significand = difference < 0 ? s : t;
        }

        // A double never needs more than 17 digits; the buffer has room to spare.
        constexpr uint32_t ShortestDigitsCapacity = 40;

        // x must be positive and finite: the loop that strips zeros stops at a nonzero digit,
        // which the digits of zero do not have.
        uint32_t ShortestDigitsInto(double x, char* buffer, int32_t& k) noexcept
        {
            const DecomposedDouble d = Decompose(x);
            uint64_t significand;
            int32_t exponent;
            ShortestDecimal(d.e, d.f, significand, exponent);
            uint32_t count = core::UInt64ToChars(significand, buffer);
            // Taken before the zeros are stripped, since dropping trailing zeros does not move the
            // point. 0.3 arrives as 30000000000000000 with exponent -17: k = -17 + 17 = 0, and "3"
            // remains.
            k = exponent + static_cast<int32_t>(count);
            while (buffer[count - 1] == '0')
                --count;
            return count;
        }

        struct MathRandomState
        {
            uint64_t s0 = 0;
            uint64_t s1 = 0;
            bool initialised = false;
        };
        // Every thread has its own state, so drawing numbers needs no lock. It is seeded on the
        // thread's first call of MathRandom.
        thread_local MathRandomState t_mathRandomState;
    }

    // For a positive finite x. 1500 gives "15" with k = 4, that is 0.15 x 10^4.
    void ShortestDigits(double x, core::String& digits, int32_t& k)
    {
        char buffer[ShortestDigitsCapacity];
        const uint32_t count = ShortestDigitsInto(x, buffer, k);
        digits = core::String(core::StringView::FromPointerAndLength(buffer, count));
    }

    // Copies p characters even when rounding up produced one more. 99.9 with p = 2 gives "100" in
    // the buffer; the dropped last character is a zero and k = 3 already accounts for it.
    void PrecisionDigits(double x, int32_t p, core::String& digits, int32_t& k)
    {
        char buffer[DecimalCapacity];
        PrecisionDigitsInto(x, p, buffer, k);
        digits = core::String(core::StringView::FromPointerAndLength(buffer, static_cast<uint64_t>(p)));
    }

    namespace
    {
        // Appends to a caller's buffer of NumberFormatCapacity characters.
        struct TextWriter
        {
            char* out;
            uint32_t length = 0;

            void Put(char c) noexcept { out[length++] = c; }
            void Put(const char* text, uint32_t count) noexcept
            {
                __builtin_memcpy(out + length, text, count);
                length += count;
            }
            void Put(const char* text) noexcept { Put(text, static_cast<uint32_t>(__builtin_strlen(text))); }
            void Zeros(int64_t count) noexcept
            {
                // Callers pass differences such as k - count without testing them, so zero and
                // negative counts write nothing.
                if (count <= 0)
                    return;
                __builtin_memset(out + length, '0', static_cast<size_t>(count));
                length += static_cast<uint32_t>(count);
            }
            // "d[.ddd]e+N" of n digits and their point position k.
            void PutExponential(const char* digits, uint32_t n, int32_t k) noexcept
            {
                Put(digits[0]);
                if (n > 1)
                {
                    Put('.');
                    Put(digits + 1, n - 1);
                }
                Put('e');
                // k places the point before the first digit, while this form has one digit in
                // front of it. "15" with k = 4 becomes "1.5e+3".
                const int32_t exponent = k - 1;
                Put(exponent >= 0 ? '+' : '-');
                length += core::UInt64ToChars(static_cast<uint64_t>(exponent >= 0 ? exponent : -exponent), out + length);
            }
        };

        // NaN and the infinities, shared by every formatter; false for others.
        bool WriteSpecialNumber(double x, TextWriter& text) noexcept
        {
            if (x != x)
                text.Put("NaN");
            else if (x == INFINITY)
                text.Put("Infinity");
            else if (x == -INFINITY)
                text.Put("-Infinity");
            else
                return false;
            return true;
        }

        // NaN and the infinities written whole (true); else the sign of a
        // negative x, which becomes its magnitude.
        bool WriteSpecialOrSign(double& x, TextWriter& text) noexcept
        {
            if (WriteSpecialNumber(x, text))
                return true;
            // Negative zero does not compare below 0, so it gets no sign and the formatters print
            // it like positive zero.
            if (x < 0)
            {
                text.Put('-');
                x = -x;
            }
            return false;
        }

        // A formatter's text as a string.
        core::String TextOf(uint32_t (*format)(double, int32_t, char*) noexcept, double x, int32_t argument)
        {
            // Formatting into a stack buffer first means that the string is created once, at its
            // final length.
            char text[NumberFormatCapacity];
            const uint32_t length = format(x, argument, text);
            return core::String(core::StringView::FromPointerAndLength(text, length));
        }
    }

    // Writes into out without a terminating null and returns the number of characters. Small
    // integers leave early; the rest choose their layout from the digit count and k.
    uint32_t FormatNumberInto(double x, char* out) noexcept
    {
        TextWriter text{out};
        if (WriteSpecialOrSign(x, text))
            return text.length;
        if (x == 0)
        {
            text.Put('0');
            return text.length;
        }
        // The longest text is a sign and 21 digits, "0." with 5 zeros and 17
        // digits, or a sign, 17 digits, a point and "e-324".
        // The conversion back and forth is exact for integers below 2^53 and
        // no library call, unlike floor.
        if (x < TwoTo53 && static_cast<double>(static_cast<uint64_t>(x)) == x)
            return text.length + core::UInt64ToChars(static_cast<uint64_t>(x), out + text.length);
        char digits[ShortestDigitsCapacity];
        int32_t k;
        const uint32_t n = ShortestDigitsInto(x, digits, k);
        const int32_t count = static_cast<int32_t>(n);
        // The four layouts: 1e20 has digit "1" and k = 21, so 20 zeros follow; 123.45 has k = 3
        // and the point goes inside; 0.000001 has k = -5 and gets five zeros after "0."; 1e21 (k =
        // 22) and 1e-7 (k = -6) fall through to the exponential form.
        if (count <= k && k <= 21)
        {
            text.Put(digits, n);
            text.Zeros(k - count);
        }
        else if (0 < k && k <= 21)
        {
            text.Put(digits, static_cast<uint32_t>(k));
            text.Put('.');
            text.Put(digits + k, n - static_cast<uint32_t>(k));
        }
        else if (-6 < k && k <= 0)
        {
            text.Put("0.", 2);
            text.Zeros(-k);
            text.Put(digits, n);
        }
        else
        {
            text.PutExponential(digits, n, k);
        }
        return text.length;
    }

    core::String FormatNumber(double x)
    {
        char out[NumberTextCapacity];
        const uint32_t length = FormatNumberInto(x, out);
        return core::String(core::StringView::FromPointerAndLength(out, length));
    }

    // The radix must be from 2 to 36, the length of the digit alphabet. Radix 10 uses the shortest
    // decimal digits; other radixes collect integer and fraction digits separately, because
    // rounding the fraction can still raise the integer part.
    uint32_t FormatNumberRadixInto(double x, int32_t radix, char* out) noexcept
    {
        if (radix == 10)
            return FormatNumberInto(x, out);
        TextWriter text{out};
        if (WriteSpecialOrSign(x, text))
            return text.length;
        if (x == 0)
        {
            text.Put('0');
            return text.length;
        }
        const uint64_t base = static_cast<uint64_t>(radix);
        // Digits of the integer part, least significant first: at most 1,024 (2^1024 in radix 2).
        char integerDigits[1030];
        uint32_t integerCount = 0;
        // The fraction's digits stop where the smallest subnormal's do (1,074 in radix 2).
        constexpr uint32_t FractionCapacity = 1080;
        char fractionDigits[FractionCapacity];
        uint32_t fractionCount = 0;
        double integer = std::floor(x);
        // Tests after the first digit, so that an integer part of 0 still gives "0", as in "0.1"
        // for one half in radix 2.
        const auto writeInteger = [&](uint64_t value) {
            do
            {
                integerDigits[integerCount++] = NumberDigitAlphabet[value % base];
                value /= base;
            } while (value != 0);
        };
        if (x < TwoTo53 && x == integer)
        {
            writeInteger(static_cast<uint64_t>(x));
        }
        else
        {
            // From 2^52 upwards a double has no fraction, so this is 0, the digit loop is skipped
            // and just the integer part is written.
            double fraction = x - integer;
            uint64_t bits;
            __builtin_memcpy(&bits, &x, sizeof bits);
            // The next larger double, as adjacent positive doubles have adjacent bit patterns.
            // After the largest finite one comes infinity, which makes delta infinite too; the
            // fraction is 0 there, so no digit is taken.
            ++bits;
            double next;
            __builtin_memcpy(&next, &bits, sizeof next);
            // Half the gap to the next double is the tolerance: once the rest of the fraction is
            // below it, further digits would not tell this double from its neighbours.
            double delta = 0.5 * (next - x);
            // Where the gap is the smallest subnormal, half of it rounds to 0. A tolerance of 0
            // would never end the loop on a used-up fraction, so it is raised to that subnormal.
            if (!(delta > 5e-324))
                delta = 5e-324;
            if (fraction >= delta)
            {
                for (;;)
                {
                    // Fraction and tolerance are scaled together, so they stay comparable at the
                    // current digit. One half in radix 2 gives digit 1, leaves 0, which is below
                    // the tolerance, and stops.
                    fraction *= radix;
                    delta *= radix;
                    const int digit = static_cast<int>(fraction);
                    fractionDigits[fractionCount++] = NumberDigitAlphabet[digit];
                    fraction -= digit;
                    // Rounds up when the rest is above one half, or equal to it after an odd
                    // digit, and the next higher digit is within the tolerance.
                    if ((fraction > 0.5 || (fraction == 0.5 && (digit & 1) != 0)) && fraction + delta > 1)
                    {
                        // Carry back through the digits written so far.
                        for (;;)
                        {
                            // A digit that would reach the radix is dropped and the carry moves
                            // on: in radix 3 the digits 0, 2, 2 become a single 1. If the digits
                            // run out, the integer part takes the carry and no point is written.
                            const uint32_t last = fractionCount - 1;
                            const int value = NumberRadixDigitValue(static_cast<char16_t>(fractionDigits[last]));
                            fractionCount = last;
                            if (value + 1 < radix)
                            {
                                fractionDigits[fractionCount++] = NumberDigitAlphabet[value + 1];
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
                    // The capacity test keeps fractionDigits from overflowing should the tolerance
                    // not have ended the loop by then.
                    if (!(fraction >= delta) || fractionCount == FractionCapacity)
                        break;
                }
            }
            if (integer < TwoTo53)
            {
                // Exact: the integer part is an integer below 2^53.
                writeInteger(static_cast<uint64_t>(integer));
            }
            else
            {
                // The exact digits of the integer part: dividing the double
                // again and again would round at every step.
                const DecomposedDouble d = Decompose(integer);
                DigitInteger value;
                SetWord(value, d.f);
                if (d.e > 0)
                    ShiftLeft(value, static_cast<uint32_t>(d.e));
                // The remainders are the digits, lowest first, in the same order as writeInteger
                // stores them.
                while (value.count != 0)
                    integerDigits[integerCount++] = NumberDigitAlphabet[DivideWord(value, base)];
            }
        }
        // The integer digits were stored from the lowest up, so they are written in reverse.
        while (integerCount > 0)
            text.Put(integerDigits[--integerCount]);
        if (fractionCount != 0)
        {
            text.Put('.');
            text.Put(fractionDigits, fractionCount);
        }
        return text.length;
    }

    uint32_t FormatFixedInto(double x, int32_t fractionDigits, char* out) noexcept
    {
        // The infinities too.
        if (x >= 1e21 || x <= -1e21)
            return FormatNumberInto(x, out);
        // NaN fails both comparisons above and is written here. A negative value keeps its sign
        // even if it rounds to zero: -0.4 with no fraction digits gives "-0".
        TextWriter text{out};
        if (WriteSpecialOrSign(x, text))
            return text.length;
        // Below 10^21 x 10^100: at most 121 digits.
        char digits[DecimalCapacity];
        uint32_t length = 1;
        if (x == 0)
            digits[0] = '0';
        else
            length = FixedDigits(x, fractionDigits, digits);
        const uint32_t fraction = static_cast<uint32_t>(fractionDigits);
        // The digits are those of x scaled by 10^fraction, so the last fraction of them belong
        // after the point: 1.5 with two digits is "150" and becomes "1.50".
        if (fraction < length)
        {
            text.Put(digits, length - fraction);
            if (fraction > 0)
            {
                text.Put('.');
                text.Put(digits + (length - fraction), fraction);
            }
        }
        else
        {
            text.Put('0');
            if (fraction > 0)
            {
                text.Put('.');
                // Fills the places between the point and the first digit: 0.05 with three fraction
                // digits is "50", needs 3 - 2 = 1 zero and becomes "0.050".
                text.Zeros(int64_t(fraction) - length);
                text.Put(digits, length);
            }
        }
        return text.length;
    }

    uint32_t FormatExponentialInto(double x, int32_t fractionDigits, char* out) noexcept
    {
        TextWriter text{out};
        if (WriteSpecialOrSign(x, text))
            return text.length;
        if (x == 0)
        {
            text.Put('0');
            if (fractionDigits > 0)
            {
                text.Put('.');
                text.Zeros(fractionDigits);
            }
            text.Put("e+0");
            return text.length;
        }
        char digits[DecimalCapacity];
        uint32_t count;
        int32_t k;
        // A negative count asks for as many digits as the shortest form needs.
        if (fractionDigits < 0)
        {
            count = ShortestDigitsInto(x, digits, k);
        }
        else
        {
            // One digit goes before the point. The count is set here and not taken from the
            // buffer, which holds one more zero after a round-up: 9.99 with one fraction digit
            // gives "100" and k = 2, printed as "1.0e+1".
            count = static_cast<uint32_t>(fractionDigits) + 1;
            PrecisionDigitsInto(x, fractionDigits + 1, digits, k);
        }
        text.PutExponential(digits, count, k);
        return text.length;
    }

    uint32_t FormatPrecisionInto(double x, int32_t precision, char* out) noexcept
    {
        TextWriter text{out};
        if (WriteSpecialOrSign(x, text))
            return text.length;
        if (x == 0)
        {
            text.Put('0');
            if (precision > 1)
            {
                text.Put('.');
                text.Zeros(precision - 1);
            }
            return text.length;
        }
        char digits[DecimalCapacity];
        int32_t k;
        PrecisionDigitsInto(x, precision, digits, k);
        const uint32_t p = static_cast<uint32_t>(precision);
        // The exponent is taken after rounding, so a round-up can change the layout: 99.9 with
        // precision 2 has k = 3 and e = 2, which is not below the precision, and prints as
        // "1.0e+2".
        const int32_t e = k - 1;
        if (e < -6 || e >= precision)
        {
            text.PutExponential(digits, p, k);
        }
        else if (e == precision - 1)
        {
            // The digits end exactly at the units, so no point is written: 1234.5 with precision 4
            // gives "1235".
            text.Put(digits, p);
        }
        else if (e < 0)
        {
            text.Put("0.");
            // For 0.00001 with precision 2 the digits are "10" and k is -4: four zeros after the
            // point give "0.000010".
            text.Zeros(-k);
            text.Put(digits, p);
        }
        else
        {
            text.Put(digits, static_cast<uint32_t>(k));
            text.Put('.');
            text.Put(digits + k, p - static_cast<uint32_t>(k));
        }
        return text.length;
    }

    core::String FormatNumberRadix(double x, int32_t radix) { return TextOf(FormatNumberRadixInto, x, radix); }

    core::String FormatFixed(double x, int32_t fractionDigits) { return TextOf(FormatFixedInto, x, fractionDigits); }

    core::String FormatExponential(double x, int32_t fractionDigits)
    {
        return TextOf(FormatExponentialInto, x, fractionDigits);
    }

    core::String FormatPrecision(double x, int32_t precision) { return TextOf(FormatPrecisionInto, x, precision); }

    // Returns how many characters form the longest decimal number at the start, sign included, or
    // 0 when there is none; out is not set then. "-1.5e+x" uses 4, because an exponent without
    // digits is left alone.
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
        // i is at most length, so the subtraction cannot wrap, and it keeps the comparison inside
        // the text. The word must match in letter case.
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
            // The point belongs to the number if a digit stands on at least one side of it: "5."
            // and ".5" are taken, a lone "." is not.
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
            // The "e" is used up only together with at least one exponent digit; otherwise i stays
            // before it.
            if (exponentDigits != 0)
            {
                i = j + exponentDigits;
                plainInteger = false;
            }
        }
        double value;
        // Up to 15 digits stay below 10^15 and so below 2^53: the sum is an exact double and needs
        // no rounding.
        if (plainInteger && i - start <= 15)
        {
            uint64_t sum = 0;
            for (uint64_t j = start; j < i; ++j)
                sum = sum * 10 + (text[j] - u'0');
            value = static_cast<double>(sum);
        }
        else
        {
            // The sign is left out because the conversion's grammar starts at a digit or a point.
            value = ParseAsciiDigitsExactly(text + start, i - start);
        }
        // The sign is applied to the finished value, so "-0" gives negative zero.
        out = negative ? -value : value;
        return i;
    }

    // Reads digits up to the first one outside the radix and returns their count. With none it
    // returns 0 and sets out to 0, so callers have to test the count.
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
                // small is below 2^53 and the radix at most 36, so this product cannot overflow 64
                // bits.
                const uint64_t next = small * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
                if (next < (uint64_t(1) << 53))
                {
                    small = next;
                    continue;
                }
                // The digit that would reach 2^53 is not in small yet. Falling through to the code
                // below adds this same digit to the big integer, so none is lost.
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

    // After trimming, the whole text must be a number, otherwise the result is NaN; empty or blank
    // text gives 0.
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
        // A prefix is recognised without a sign and with at least one character after it. "-0x10"
        // and "0x" therefore go to the decimal parse, which stops after the zero, and both give
        // NaN.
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
                // The count must match the rest of the text, so "0x1g", with one digit used out of
                // two, gives NaN.
                return ParseRadixDigits(s + 2, n - 2, radix, value) == n - 2 ? value : NAN;
            }
        }
        double value;
        return ParseDecimalPrefix(s, n, value) == n ? value : NAN;
    }

    // Unlike StringToNumber, text after the number is ignored: "3.14abc" gives 3.14 and "0x10"
    // gives 0. A count of 0 must be tested first, because value is unset then.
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
        // Radix 0 means 10, or 16 after a "0x" prefix. With an explicit 16 the prefix is skipped
        // as well; in another radix the "x" ends the digits, so "0x1f" in radix 8 gives 0.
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
        // More than 15 decimal digits may not be exact in a double, so the same digits go through
        // the decimal conversion, whose result replaces the first one.
        if (radix == 10 && digits > 15)
            value = ParseAsciiDigitsExactly(text + i, digits);
        return negative ? -value : value;
    }

    // fmod is exact and its result takes the sign of x: -5 and 3 give -2. A zero y gives NaN.
    double NumberRemainder(double x, double y) noexcept { return std::fmod(x, y); }

    double NumberPow(double base, double exponent) noexcept
    {
        // The C library's pow returns 1 for a base of 1 with a NaN exponent, and for a base of 1
        // or -1 with an infinite one. These two tests give NaN instead and must come before the
        // call.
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
            // For 10 to the -2 this is 100, and 1 / 100 rounds to the double nearest 0.01. A power
            // of 2^53 or more may itself be rounded, so it goes on to the plain call.
            const double power = std::pow(base, -exponent);
            if (std::fabs(power) < 0x1.0p53)
                return 1 / power;
        }
        return std::pow(base, exponent);
    }

    // Rounds halves towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
    double MathRound(double x) noexcept
    {
        if (x != x || x == INFINITY || x == -INFINITY || x == 0)
            return x;
        // Compares the distance to the floor instead of adding 0.5 first: for the largest double
        // below 0.5 that addition would itself round up to 1 and give the wrong integer.
        double a = std::floor(x);
        if (x - a >= 0.5)
            a += 1;
        // A negative x that rounds to zero must give negative zero: for -0.3 the floor is -1, the
        // distance 0.7, and a becomes 0, which has lost the sign.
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
            // Set after both words are filled, so a state marked as initialised has its whole
            // seed.
            state.initialised = true;
        }
        const uint64_t result = core::detail::Xoroshiro128PlusNext(state.s0, state.s1);
        // Keeps the top 53 bits, which a double holds exactly. The largest result is 1 - 2^-53, so
        // 1 itself is never returned.
        return static_cast<double>(result >> 11) * 0x1.0p-53;
    }
}
