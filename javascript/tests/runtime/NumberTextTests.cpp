#include "javascript/runtime/NumberText.h"

#include "core/BigUnsigned.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace javascript
{
    namespace number_text_tests
    {
    namespace
    {
        std::string Text(const core::String& s) { return std::string(s.Data(), s.Length()); }

        double FromBits(uint64_t bits)
        {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }

        bool SameNumber(double a, double b)
        {
            if (std::isnan(a) || std::isnan(b))
                return std::isnan(a) && std::isnan(b);
            return a == b && std::signbit(a) == std::signbit(b);
        }

        std::u16string U(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }
    }

    TEST(JavaScriptNumberText, ShortestAndPrecisionDigits)
    {
        const struct
        {
            double x;
            const char* digits;
            int32_t k;
        } shortest[] = {
            {0.1, "1", 0},
            {123.456, "123456", 3},
            {5e-324, "5", -323},
            {9007199254740992.0, "9007199254740992", 16},
            {1259266790452956.25, "12592667904529563", 16},
            {1.7976931348623157e308, "17976931348623157", 309},
        };
        for (const auto& c : shortest)
        {
            core::String digits;
            int32_t k = 0;
            ShortestDigits(c.x, digits, k);
            EXPECT_EQ(Text(digits), c.digits) << c.x;
            EXPECT_EQ(k, c.k) << c.x;
        }
        core::String digits;
        int32_t k = 0;
        PrecisionDigits(0.125, 2, digits, k);
        EXPECT_EQ(Text(digits), "13");
        EXPECT_EQ(k, 0);
    }

    // The shortest digits against the standard library's shortest form, and
    // that form read back. Both pick the nearest of the shortest candidates;
    // on an exact tie ours rounds half up where the library may round to
    // even, so a difference must be exactly that tie.
    TEST(JavaScriptNumberText, ShortestDigitsMatchTheStandardLibrary)
    {
        const auto check = [](double x) {
            char buffer[64];
            const char* end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific).ptr;
            std::string theirs;
            const char* p = buffer;
            for (; *p != 'e'; ++p)
                if (*p != '.')
                    theirs += *p;
            const int32_t theirK = static_cast<int32_t>(std::strtol(std::string(p + 1, end).c_str(), nullptr, 10)) + 1;

            core::String digits;
            int32_t k = 0;
            ShortestDigits(x, digits, k);
            const std::string ours = Text(digits);
            if (ours == theirs && k == theirK)
                return;
            ASSERT_EQ(k, theirK) << x;
            ASSERT_EQ(ours.size(), theirs.size()) << x;
            char exact[1200];
            const char* exactEnd =
                std::to_chars(exact, exact + sizeof exact, x, std::chars_format::scientific, 1100).ptr;
            std::string exactDigits;
            for (const char* q = exact; q != exactEnd && *q != 'e'; ++q)
                if (*q != '.')
                    exactDigits += *q;
            const size_t n = theirs.size();
            std::string roundedUp = theirs;
            ++roundedUp.back();
            EXPECT_EQ(ours, roundedUp) << x;
            EXPECT_EQ(exactDigits.substr(0, n), theirs) << x;
            EXPECT_EQ(exactDigits[n], '5') << x;
            EXPECT_EQ(exactDigits.find_first_not_of('0', n + 1), std::string::npos) << x;
        };

        const uint64_t hard[] = {
            0x0000000000000001,  // the smallest subnormal
            0x000FFFFFFFFFFFFF,  // the largest subnormal
            0x0010000000000000,  // the smallest normal
            0x7FEFFFFFFFFFFFFF,  // the largest double
            0x44B52D02C7E14AF6,  // 1e23, just below the exact power
            0x3FB999999999999A,  // 0.1
            0x3FD3333333333334,  // 0.30000000000000004
            0x4340000000000001,  // 2^53 + 2
            0x0000000000000002,  0x000FFFFFFFFFFFFE, 0x0010000000000001, 0x7FEFFFFFFFFFFFFE,
        };
        for (uint64_t bits : hard)
            check(FromBits(bits));
        // Every power of two: the unequal gaps below each of them.
        for (int e = -1074; e <= 1023; ++e)
            check(std::ldexp(1.0, e));
        // The smallest subnormals, whose significands have one to a few digits, each of them, and
        // the largest ones below the smallest normal.
        for (uint64_t bits = 1; bits < 20000; ++bits)
        {
            check(FromBits(bits));
            check(FromBits(0x0010000000000000 - bits));
        }
        // The doubles nearest the powers of ten, and their neighbours.
        for (int e = -323; e <= 308; ++e)
        {
            const std::string text = "1e" + std::to_string(e);
            uint64_t bits;
            const double x = std::strtod(text.c_str(), nullptr);
            std::memcpy(&bits, &x, sizeof bits);
            check(x);
            check(FromBits(bits + 1));
            check(FromBits(bits - 1));
        }
        // Random bit patterns from a fixed seed.
        uint64_t state = 0x9E3779B97F4A7C15;
        for (int i = 0; i < 100000; ++i)
        {
            state += 0x9E3779B97F4A7C15;
            uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
            z ^= z >> 31;
            z &= 0x7FFFFFFFFFFFFFFF;
            // Every other one between 2^-64 and 2^64, where most numbers live.
            if ((i & 1) != 0)
                z = (z & 0x000FFFFFFFFFFFFF) | (uint64_t(1023 - 64 + (z >> 52) % 128) << 52);
            const double x = FromBits(z);
            if (x != 0 && std::isfinite(x))
            {
                check(x);
                // And the shortest text reads back as the same double.
                char buffer[64];
                const char* end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
                const std::u16string text(static_cast<const char*>(buffer), end);
                ASSERT_EQ(StringToNumber(text.data(), text.size()), x) << buffer;
            }
        }
        // Decimals of 1 to 17 significant digits across the powers of ten that a double holds
        // exactly and past them: up to 15 digits is the road without big integers, whose edges are
        // a 15th digit against a 16th, a significand of nines that carries into the next power,
        // and the powers of ten themselves. Each also as the neighbours of its double.
        uint64_t seed = 0x2545F4914F6CDD1D;
        for (int digits = 1; digits <= 17; ++digits)
            for (int exponent = -30; exponent <= 40; ++exponent)
                for (int kind = 0; kind < 4; ++kind)
                {
                    seed ^= seed << 13;
                    seed ^= seed >> 7;
                    seed ^= seed << 17;
                    std::string significand = kind == 0   ? std::string(digits, '9')
                                              : kind == 1 ? "1" + std::string(digits - 1, '0')
                                                          : std::to_string(seed % 9 + 1);
                    while (static_cast<int>(significand.size()) < digits)
                        significand += static_cast<char>('0' + (seed >> (significand.size() * 3)) % 10);
                    const std::string text = significand + "e" + std::to_string(exponent);
                    const double x = std::strtod(text.c_str(), nullptr);
                    uint64_t bits;
                    std::memcpy(&bits, &x, sizeof bits);
                    check(x);
                    check(FromBits(bits + 1));
                    check(FromBits(bits - 1));
                }
    }

    TEST(JavaScriptNumberText, Formatting)
    {
        const struct
        {
            core::String text;
            const char* expected;
        } cases[] = {
            {FormatNumber(1e21), "1e+21"},
            {FormatNumber(999999999999999868928.0), "999999999999999900000"},
            {FormatNumber(123e-20), "1.23e-18"},
            {FormatNumber(0.000001), "0.000001"},
            {FormatNumber(1e-7), "1e-7"},
            {FormatNumber(0.1 + 0.2), "0.30000000000000004"},
            {FormatNumber(5e-324), "5e-324"},
            {FormatNumber(1.7976931348623157e308), "1.7976931348623157e+308"},
            {FormatNumber(9007199254740992.0), "9007199254740992"},
            {FormatNumber(-0.0), "0"},
            {FormatNumber(-1.5), "-1.5"},
            {FormatNumber(NAN), "NaN"},
            {FormatNumber(-INFINITY), "-Infinity"},
            {FormatNumber(1259266790452956.25), "1259266790452956.3"},
            {FormatFixed(1.005, 2), "1.00"},
            {FormatFixed(2.5, 0), "3"},
            {FormatFixed(-2.5, 0), "-3"},
            {FormatFixed(-0.0001, 2), "-0.00"},
            {FormatFixed(1e21, 2), "1e+21"},
            {FormatFixed(0.5, 0), "1"},
            {FormatFixed(1.25, 1), "1.3"},
            {FormatFixed(0, 2), "0.00"},
            {FormatFixed(123.456, 10), "123.4560000000"},
            {FormatExponential(123.456, -1), "1.23456e+2"},
            {FormatExponential(0, 2), "0.00e+0"},
            {FormatExponential(1, 0), "1e+0"},
            {FormatExponential(-0.00015, 1), "-1.5e-4"},
            {FormatPrecision(123.456, 2), "1.2e+2"},
            {FormatPrecision(0.000001234, 2), "0.0000012"},
            {FormatPrecision(1e-7, 1), "1e-7"},
            {FormatPrecision(123, 3), "123"},
            {FormatPrecision(0, 3), "0.00"},
            {FormatPrecision(0.125, 2), "0.13"},
            {FormatPrecision(123.456, 5), "123.46"},
            // Just below a power of ten, where the logarithm rounds up to it: the digits at the
            // right scale, not the power rounded at the wrong one ("1000000000.000000").
            {FormatPrecision(999999999.99999988, 16), "999999999.9999999"},
            {FormatExponential(999999999.99999988, 15), "9.999999999999999e+8"},
            {FormatPrecision(0.09999999999999999, 16), "0.09999999999999999"},
            {FormatNumberRadix(255, 16), "ff"},
            {FormatNumberRadix(-255, 2), "-11111111"},
            {FormatNumberRadix(0.5, 2), "0.1"},
            {FormatNumberRadix(1152921504606847488.0, 2),
             "1000000000000000000000000000000000000000000000000001000000000"},
            {FormatNumberRadix(35.5, 36), "z.i"},
            {FormatNumberRadix(-0.0, 7), "0"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Text(c.text), c.expected);
        // A radix text of a value past 2^53 names the value exactly (1e21 is 10^21 exactly).
        EXPECT_EQ(Text(FormatNumberRadix(1e21, 3)), "100010202110111202020110202012022202010121001");
    }

    // The texts that come nearest the buffer's end, one of each form: written whole, and nothing past them.
    TEST(JavaScriptNumberText, TextIntoACallersBufferFitsItsLongestForms)
    {
        const struct
        {
            double x;
            const char* expected;
        } cases[] = {
            {-123456789012345680000.0, "-123456789012345680000"},
            {-0.0000022250738585072014, "-0.0000022250738585072016"},
            {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
            {-1.7976931348623157e308, "-1.7976931348623157e+308"},
            {-9007199254740991.0, "-9007199254740991"},
            {-INFINITY, "-Infinity"},
            {-0.0, "0"},
        };
        for (const auto& c : cases)
        {
            char buffer[NumberTextCapacity + 8];
            std::memset(buffer, '#', sizeof buffer);
            const uint32_t length = FormatNumberInto(c.x, buffer);
            EXPECT_EQ(std::string(buffer, length), c.expected);
            EXPECT_EQ(std::string(buffer + length, sizeof buffer - length), std::string(sizeof buffer - length, '#'))
                << c.expected;
        }
    }

    namespace
    {
        // The exact decimal expansion of x (positive, finite) as its digits and the power of ten of
        // the first: a double's fixed form with 1,100 places holds every digit it has.
        struct ExactDecimal
        {
            std::string digits;  // no leading zeros
            int exponent = 0;    // x = 0.d1d2... x 10^(exponent + 1)
        };

        ExactDecimal ExactDigits(double x)
        {
            static char buffer[2000];
            const char* end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 1100).ptr;
            const std::string text(static_cast<const char*>(buffer), end);
            const size_t point = text.find('.');
            std::string all = text.substr(0, point) + text.substr(point + 1);
            ExactDecimal exact;
            const size_t first = all.find_first_not_of('0');
            exact.digits = all.substr(first);
            exact.exponent = static_cast<int>(point) - static_cast<int>(first) - 1;
            return exact;
        }

        // The first n digits of an exact expansion (n may reach past its start: zeros), rounded half
        // up on the rest; true when the rounding carried into a new leading digit.
        bool RoundHalfUp(const std::string& digits, int n, std::string& out)
        {
            out = n > 0 ? (n <= static_cast<int>(digits.size()) ? digits.substr(0, n)
                                                               : digits + std::string(n - digits.size(), '0'))
                        : std::string();
            const bool up = n >= 0 && n < static_cast<int>(digits.size()) && digits[n] >= '5';
            if (!up)
                return false;
            int i = static_cast<int>(out.size());
            while (i > 0 && out[i - 1] == '9')
                out[--i] = '0';
            if (i == 0)
            {
                out.insert(out.begin(), '1');
                return true;
            }
            ++out[i - 1];
            return false;
        }

        std::string ExpectedFixed(double x, int f)
        {
            const bool negative = x < 0;
            x = std::fabs(x);
            std::string integer = "0";
            std::string fraction(f, '0');
            if (x != 0)
            {
                const ExactDecimal exact = ExactDigits(x);
                std::string rounded;
                // Digits up to 10^-f: exponent + 1 before the point.
                const int keep = exact.exponent + 1 + f;
                if (keep < 0)
                    rounded = "";
                else
                    RoundHalfUp(exact.digits, keep, rounded);
                rounded = std::string(f + 1 > static_cast<int>(rounded.size()) ? f + 1 - rounded.size() : 0, '0') + rounded;
                integer = rounded.substr(0, rounded.size() - f);
                fraction = rounded.substr(rounded.size() - f);
            }
            return (negative ? "-" : "") + integer + (f > 0 ? "." + fraction : "");
        }

        std::string Exponential(const std::string& digits, int e)
        {
            return digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + "e" + (e >= 0 ? "+" : "-") +
                   std::to_string(std::abs(e));
        }

        // p digits of x (nonzero) rounded half up, and the power of ten of the first.
        std::string PrecisionDigitsOf(double x, int p, int& e)
        {
            const ExactDecimal exact = ExactDigits(std::fabs(x));
            std::string digits;
            e = exact.exponent;
            if (RoundHalfUp(exact.digits, p, digits))
            {
                digits.pop_back();
                ++e;
            }
            return digits;
        }

        std::string ExpectedPrecision(double x, int p)
        {
            const std::string sign = x < 0 ? "-" : "";
            if (x == 0)
                return p > 1 ? "0." + std::string(p - 1, '0') : "0";
            int e;
            const std::string digits = PrecisionDigitsOf(x, p, e);
            if (e < -6 || e >= p)
                return sign + Exponential(digits, e);
            if (e == p - 1)
                return sign + digits;
            if (e < 0)
                return sign + "0." + std::string(-e - 1, '0') + digits;
            return sign + digits.substr(0, e + 1) + "." + digits.substr(e + 1);
        }

        std::string ExpectedExponential(double x, int f)
        {
            if (x == 0)
                return Exponential(std::string(f + 1, '0'), 0);
            int e;
            const std::string digits = PrecisionDigitsOf(x, f + 1, e);
            return (x < 0 ? "-" : "") + Exponential(digits, e);
        }

        // Whether the exact value of a radix text (digits, an optional point and digits) is nearer
        // x (positive, finite) than either neighbour, a tie going to the even one: the distance
        // against half of each gap, all scaled to integers.
        bool ReadsBackAs(const std::string& text, int radix, double x)
        {
            core::BigUnsigned n;
            const core::BigUnsigned base(static_cast<uint64_t>(radix));
            uint32_t places = 0;
            bool afterPoint = false;
            for (const char c : text)
            {
                if (c == '.')
                {
                    afterPoint = true;
                    continue;
                }
                const uint64_t digit = c <= '9' ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(c - 'a' + 10);
                core::MultiplyBigIntegerBy(n, base);
                core::AddToBigInteger(n, core::BigUnsigned(digit));
                if (afterPoint)
                    ++places;
            }
            uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            const uint64_t biased = bits >> 52;
            const uint64_t f = (bits & 0x000FFFFFFFFFFFFF) | (biased != 0 ? uint64_t(1) << 52 : 0);
            const int e = biased != 0 ? static_cast<int>(biased) - 1075 : -1074;
            // text = n / radix^places, x = f 2^e; times 4 radix^places 2^-e when e < 0.
            core::BigUnsigned scale = core::PowBigInteger(base, places);
            if (e > 0)
                core::ShiftBigIntegerLeft(scale, static_cast<uint64_t>(e));
            core::BigUnsigned a = n;
            core::ShiftBigIntegerLeft(a, 2 + static_cast<uint64_t>(e < 0 ? -e : 0));
            core::BigUnsigned b = scale;
            core::MultiplyBigIntegerBy(b, core::BigUnsigned(4 * f));
            const core::BigUnsigned upperHalfGap = core::ShiftedBigIntegerLeft(scale, 1);
            const core::BigUnsigned lowerHalfGap = f == (uint64_t(1) << 52) && biased > 1 ? scale : upperHalfGap;
            const bool even = (f & 1) == 0;
            const bool above = core::CompareBigIntegers(a, b) >= 0;
            const core::BigUnsigned distance = above ? core::SubtractBigIntegers(a, b) : core::SubtractBigIntegers(b, a);
            const int c = core::CompareBigIntegers(distance, above ? upperHalfGap : lowerHalfGap);
            return c < 0 || (c == 0 && even);
        }

        // Doubles of every class: random bit patterns across all exponents and where most numbers
        // live, subnormals, powers of ten and their neighbours, and dyadic fractions m / 2^j, whose
        // expansions end in a 5 and so meet the half-way cases of both roundings.
        std::vector<double> NumbersOfEveryClass()
        {
            std::vector<double> numbers = {0.5, 2.5, 1.005, 0.125, 1.45, 8.345, 999999.5, 0.000001, 1e-7, 5e-324,
                                           std::nextafter(1e21, 0.0), 1.7976931348623157e308, 2.2250738585072014e-308, 4.35};
            uint64_t state = 0x853C49E6748FEA9B;
            const auto next = [&state] {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                return state;
            };
            for (int i = 0; i < 3000; ++i)
            {
                uint64_t bits = next() & 0x7FFFFFFFFFFFFFFF;
                if (i % 3 == 1)
                    bits = (bits & 0x000FFFFFFFFFFFFF) | (uint64_t(1023 - 40 + next() % 110) << 52);
                else if (i % 3 == 2)
                    bits &= 0x000FFFFFFFFFFFFF >> (next() % 52);
                const double x = FromBits(bits);
                if (std::isfinite(x) && x != 0)
                    numbers.push_back((i & 4) != 0 ? -x : x);
                const int j = static_cast<int>(next() % 24) + 1;
                numbers.push_back(std::ldexp(static_cast<double>(next() % (uint64_t(1) << 30)), -j));
                const int e = static_cast<int>(next() % 600) - 300;
                numbers.push_back(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
                numbers.push_back(std::nextafter(numbers.back(), 0.0));
            }
            return numbers;
        }
    }

    // toFixed, toPrecision and toExponential against the exact decimal expansion, rounded half up
    // by hand, for every fraction digit count and precision.
    TEST(JavaScriptNumberText, FixedPrecisionAndExponentialRoundTheExactValueHalfUp)
    {
        const std::vector<double> numbers = NumbersOfEveryClass();
        for (size_t i = 0; i < numbers.size(); ++i)
        {
            const double x = numbers[i];
            char buffer[NumberFormatCapacity];
            const int f = static_cast<int>(i % 101);
            const int p = 1 + static_cast<int>(i * 7 % 100);
            if (std::fabs(x) < 1e21)
            {
                for (const int digits : {f, static_cast<int>(i % 21)})
                    ASSERT_EQ(std::string(buffer, FormatFixedInto(x, digits, buffer)), ExpectedFixed(x, digits))
                        << x << " toFixed " << digits;
            }
            for (const int precision : {p, 1 + static_cast<int>(i % 21)})
                ASSERT_EQ(std::string(buffer, FormatPrecisionInto(x, precision, buffer)), ExpectedPrecision(x, precision))
                    << x << " toPrecision " << precision;
            ASSERT_EQ(std::string(buffer, FormatExponentialInto(x, f, buffer)), ExpectedExponential(x, f))
                << x << " toExponential " << f;
        }
        // NaN, the infinities and both zeros in every form (the infinities through toFixed's
        // exponent road, -0 without its sign).
        char buffer[NumberFormatCapacity];
        const struct
        {
            double x;
            const char* fixed;
            const char* precision;
            const char* exponential;
            const char* radix;
        } specials[] = {
            {NAN, "NaN", "NaN", "NaN", "NaN"},
            {INFINITY, "Infinity", "Infinity", "Infinity", "Infinity"},
            {-INFINITY, "-Infinity", "-Infinity", "-Infinity", "-Infinity"},
            {-0.0, "0.00", "0.00", "0.00e+0", "0"},
            {-1e21, "-1e+21", "-1.00e+21", "-1.00e+21", "-3635c9adc5dea00000"},
        };
        for (const auto& c : specials)
        {
            EXPECT_EQ(std::string(buffer, FormatFixedInto(c.x, 2, buffer)), c.fixed) << c.x;
            EXPECT_EQ(std::string(buffer, FormatPrecisionInto(c.x, 3, buffer)), c.precision) << c.x;
            EXPECT_EQ(std::string(buffer, FormatExponentialInto(c.x, 2, buffer)), c.exponential) << c.x;
            EXPECT_EQ(std::string(buffer, FormatNumberRadixInto(c.x, 16, buffer)), c.radix) << c.x;
        }
        // The longest texts of each fit the buffer.
        const double belowTenToThe21 = -std::nextafter(1e21, 0.0);
        EXPECT_EQ(std::string(buffer, FormatFixedInto(belowTenToThe21, 100, buffer)), ExpectedFixed(belowTenToThe21, 100));
        EXPECT_EQ(std::string(buffer, FormatPrecisionInto(-5e-324, 100, buffer)), ExpectedPrecision(-5e-324, 100));
        EXPECT_EQ(std::string(buffer, FormatExponentialInto(-1.7976931348623157e308, 100, buffer)),
                  ExpectedExponential(-1.7976931348623157e308, 100));
    }

    // Radix texts of fractions. In a power of two every step of the digit loop is exact, and the
    // text reads back as the same double for every class of number, the longest (the smallest
    // subnormal in radix 2) included. In other radices the digits come from rounded products of
    // doubles, which drift by a few gaps over long texts: those are the texts another engine writes
    // with the same loop.
    TEST(JavaScriptNumberText, RadixFractionsReadBack)
    {
        const std::vector<double> numbers = NumbersOfEveryClass();
        char buffer[NumberFormatCapacity];
        for (size_t i = 0; i < numbers.size(); ++i)
            for (const int radix : {2, 4, 8, 16, 32})
            {
                const double x = numbers[i];
                const std::string text(buffer, FormatNumberRadixInto(x, radix, buffer));
                const bool negative = x < 0;
                ASSERT_EQ(text[0] == '-', negative) << text;
                ASSERT_TRUE(ReadsBackAs(text.substr(negative ? 1 : 0), radix, std::fabs(x)))
                    << x << " in radix " << radix << ": " << text;
            }
        EXPECT_EQ(std::string(buffer, FormatNumberRadixInto(-5e-324, 2, buffer)), "-0." + std::string(1073, '0') + "1");

        const struct
        {
            double x;
            int radix;
            const char* text;
        } others[] = {
            {0.1, 3, "0.0022002200220022002200220022002201"},
            {1.0 / 3, 3, "0.1"},
            {0.000001, 9, "0.00000047037047407588833"},
            {123.456, 7, "234.312256641535441"},
            {0.5, 3, "0.1111111111111111111111111111111112"},
            {3.14159, 36, "3.53i0tuycp"},
            {-2.75, 5, "-2.3333333333333333333334"},
            {1e-10, 11, "0.00000000026592a8a93928a82"},
            {98765.4321, 13, "35c54.5804292272"},
            {0.999, 6, "0.55544120214535523133"},
            {0.000015, 36, "0.000p6zqgm0y097"},
            {4503599627370495.5, 3, "210212120220220211102011121012020.2"},
        };
        for (const auto& c : others)
            EXPECT_EQ(std::string(buffer, FormatNumberRadixInto(c.x, c.radix, buffer)), c.text) << c.x << " " << c.radix;
    }

    TEST(JavaScriptNumberText, RadixTextRoundTripsBeyondTwoToThe53)
    {
        // Digits read back and write out again unchanged, rounded once.
        for (double x : {1e21, 12345678901234567890.0, 3.0e300, 9007199254740993.0 * 4})
            for (int radix : {3, 7, 16, 36})
            {
                const core::String text = FormatNumberRadix(x, radix);
                std::u16string units(text.Data(), text.Data() + text.Length());
                double back;
                EXPECT_EQ(ParseRadixDigits(units.data(), units.size(), radix, back), units.size());
                EXPECT_EQ(back, x) << radix << " " << Text(text);
            }
        // The digits of 2^53 + 1 in radix 3 round to 2^53 (half way, to even), not up through repeated rounding.
        double value;
        const std::u16string justAbove = U("1121202011211211122211100012101112");  // 2^53 + 1
        ParseRadixDigits(justAbove.data(), justAbove.size(), 3, value);
        EXPECT_EQ(value, 9007199254740992.0);
    }

    TEST(JavaScriptNumberText, StringToNumber)
    {
        const struct
        {
            const char* text;
            double value;
        } cases[] = {
            {"", 0},         {" \t\n ", 0},     {"0x1F", 31},       {"0X", NAN},       {"-0x1F", NAN},
            {".5", 0.5},     {"5.", 5},         {".", NAN},         {"1e", NAN},       {"+Infinity", INFINITY},
            {"infinity", NAN}, {"1_000", NAN},  {"-0", -0.0},       {"0b102", NAN},    {"0b101", 5},
            {"0o17", 15},    {" 12 ", 12},      {"1e3", 1000},      {"-1.5e-3", -0.0015},
            {"123456789012345678901", 123456789012345678901.0},     {"0.1", 0.1},
            // Either side of the single-operation path: a significand of 2^53
            // and powers of ten up to 10^22 take it, more needs the full conversion.
            {"9007199254740992e-22", 9007199254740992e-22},         {"9007199254740993", 9007199254740992.0},
            {"9007199254740995", 9007199254740996.0},               {"1e22", 1e22},
            {"1e23", 1e23},   {"0.000000000000000000000123", 1.23e-22},  {"00000.00e99999999999", 0},
            {"1.7976931348623157e308", 1.7976931348623157e308},     {"1e-400", 0},
            {"0.30000000000000004", 0.30000000000000004},           {"4.9e-324", 5e-324},
        };
        for (const auto& c : cases)
        {
            const std::u16string text = U(c.text);
            EXPECT_TRUE(SameNumber(StringToNumber(text.data(), text.size()), c.value)) << c.text;
        }
        const char16_t spaced[] = {0xFEFF, u'7', 0x2028};
        EXPECT_EQ(StringToNumber(spaced, 3), 7);
    }

    TEST(JavaScriptNumberText, ParseFloatAndParseInt)
    {
        const struct
        {
            const char* text;
            double value;
        } floats[] = {
            {"3.14abc", 3.14}, {"  -.5e-3x", -0.0005}, {"Infinityx", INFINITY}, {"e5", NAN}, {"0x10", 0},
            {"1e+", 1},        {"-", NAN},
        };
        for (const auto& c : floats)
        {
            const std::u16string text = U(c.text);
            EXPECT_TRUE(SameNumber(ParseFloat(text.data(), text.size()), c.value)) << c.text;
        }
        const struct
        {
            const char* text;
            int32_t radix;
            double value;
        } ints[] = {
            {"0x1f", 0, 31},  {"0x", 0, NAN},  {"12px", 0, 12},  {"12", 1, NAN},  {"12", 37, NAN},
            {"-0", 0, -0.0},  {"0x1f", 16, 31}, {"z", 36, 35},   {"  +7", 0, 7},  {"123456789012345678901", 0, 123456789012345678901.0},
            {"0x1f", 10, 0},
        };
        for (const auto& c : ints)
        {
            const std::u16string text = U(c.text);
            EXPECT_TRUE(SameNumber(ParseInt(text.data(), text.size(), c.radix), c.value)) << c.text;
        }
    }

    TEST(JavaScriptNumberText, NumericOperations)
    {
        EXPECT_TRUE(SameNumber(MathRound(-0.5), -0.0));
        EXPECT_EQ(MathRound(2.5), 3);
        EXPECT_EQ(MathRound(-2.5), -2);
        EXPECT_TRUE(SameNumber(MathRound(0.49999999999999994), 0.0));
        EXPECT_TRUE(SameNumber(MathRound(-0.0), -0.0));
        EXPECT_TRUE(std::isnan(NumberPow(1, INFINITY)));
        EXPECT_EQ(NumberPow(NAN, 0), 1);
        EXPECT_TRUE(std::isnan(NumberPow(-1, -INFINITY)));
        EXPECT_EQ(NumberPow(2, 10), 1024);
        // Negative powers of integers round once, as the literals do.
        const double tenths[] = {1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7, 1e-8,
                                 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
        for (int k = 1; k <= 15; ++k)
            EXPECT_EQ(NumberPow(10, -k), tenths[k - 1]) << "10 ** -" << k;
        EXPECT_EQ(NumberPow(-10, -3), -1e-3);
        EXPECT_EQ(NumberPow(3, -2), 1.0 / 9);
        EXPECT_EQ(NumberPow(2, -1074), 0x1.0p-1074);
        EXPECT_TRUE(SameNumber(NumberPow(-INFINITY, -1), -0.0));
        EXPECT_TRUE(SameNumber(NumberRemainder(-5, 3), -2.0));
        EXPECT_TRUE(SameNumber(NumberRemainder(-6, 3), -0.0));
        EXPECT_TRUE(std::isnan(NumberRemainder(INFINITY, 2)));
        EXPECT_EQ(NumberRemainder(5, INFINITY), 5);
        double previous = -1;
        bool varied = false;
        for (int i = 0; i < 100; ++i)
        {
            const double r = MathRandom();
            EXPECT_GE(r, 0);
            EXPECT_LT(r, 1);
            varied = varied || (previous >= 0 && r != previous);
            previous = r;
        }
        EXPECT_TRUE(varied);
        (void)FromBits;
    }
    }
}
