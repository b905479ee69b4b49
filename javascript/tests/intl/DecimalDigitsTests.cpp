/*
 * Checks decimal number formatting from the digit string up to the script-visible toLocaleString.
 * A DecimalDigits value stands for 0.digits times ten to the exponent, and the tests follow it
 * through its stages: made from a double, rounded, split into integer and fraction text, then
 * grouped. Later tests run the whole chain through FormatGroupedDecimal and RoundedIntegerPart,
 * and the last one through scripts. Small builders create the digit forms and option sets that the
 * tables use.
 */
#include "javascript/intl/DecimalDigits.h"
#include "javascript/tests/intl/IntlScriptTable.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace decimal_digits_tests
    {
    namespace
    {
        using testing::IntlScriptCase;
        using testing::RunIntlScriptTable;

        // Builds a form directly, without FromDouble, so rounding and splitting can be tested on
        // exact decimal digits. Form("12345", 4) is 1234.5.
        DecimalDigits Form(const char* digits, int32_t exponent)
        {
            DecimalDigits d;
            d.digits = core::String(digits);
            d.exponent = exponent;
            return d;
        }

        // Leaves the other options at their defaults; the tables rely on these for at least one
        // integer digit and for rounding by fraction digits.
        DigitOptions FractionDigits(int32_t minimum, int32_t maximum)
        {
            DigitOptions options;
            options.minimumFractionDigits = minimum;
            options.maximumFractionDigits = maximum;
            return options;
        }

        // Sets the fraction limits as well, to show that they give way to significant digits: 0.05
        // with at least three of these splits into "0" and "0500", four fraction digits despite
        // the maximum of 3.
        DigitOptions SignificantDigits(int32_t minimum, int32_t maximum)
        {
            DigitOptions options;
            options.minimumFractionDigits = 0;
            options.maximumFractionDigits = 3;
            options.minimumSignificantDigits = minimum;
            options.maximumSignificantDigits = maximum;
            options.useSignificantDigits = true;
            return options;
        }

        TEST(DecimalDigitsForm, FromDoubleAndBigInt)
        {
            struct Case
            {
                double x;
                const char* digits;
                int32_t exponent;
            };
            // Digits carry no leading or trailing zeros, so 1200 is "12" with exponent 4 and 0.1
            // is "1" with exponent 0. Zero is the empty string with exponent 0. The digits are the
            // shortest that identify the double, which leaves a single 5 for 5e-324.
            const Case cases[] = {
                {0, "", 0},         {1e21, "1", 22},          {123.456, "123456", 3}, {0.000123, "123", -3},
                {1234.5, "12345", 4}, {0.1, "1", 0},          {5e-324, "5", -323},   {1200, "12", 4},
            };
            for (const Case& c : cases)
            {
                const DecimalDigits d = DecimalDigits::FromDouble(c.x);
                EXPECT_STREQ(d.digits.Data(), c.digits) << c.x;
                EXPECT_EQ(d.exponent, c.exponent) << c.x;
            }
        }

        TEST(DecimalDigitsForm, RoundAtHalfAwayFromZero)
        {
            struct Case
            {
                const char* digits;
                int32_t exponent;
                int32_t p;
                const char* roundedDigits;
                int32_t roundedExponent;
            };
            // The third column is how many leading digits to keep. A carry can lengthen the
            // number: 999 kept to two digits becomes 1000, stored as "1" with exponent 4. Keeping
            // none still rounds, so 0.5 becomes 1 while 0.04 becomes zero; a negative count gives
            // zero. Zeros left at the end are dropped, so 1204 kept to three digits is "12".
            const Case cases[] = {
                {"15", 1, 1, "2", 1},    {"25", 1, 1, "3", 1},   {"995", 0, 2, "1", 1},  {"4", -1, 0, "", 0},
                {"5", 0, 0, "1", 1},     {"999", 3, 2, "1", 4},  {"1005", 1, 3, "101", 1}, {"1234", 4, 9, "1234", 4},
                {"1234", 4, -2, "", 0},  {"1204", 4, 3, "12", 4},
            };
            for (const Case& c : cases)
            {
                DecimalDigits d = Form(c.digits, c.exponent);
                d.RoundAt(c.p);
                EXPECT_STREQ(d.digits.Data(), c.roundedDigits) << c.digits << " at " << c.p;
                EXPECT_EQ(d.exponent, c.roundedExponent) << c.digits << " at " << c.p;
            }
        }

        TEST(DecimalDigitsForm, SplitAndGroup)
        {
            struct Case
            {
                const char* digits;
                int32_t exponent;
                DigitOptions options;
                const char* integer;
                const char* fraction;
            };
            DigitOptions threeIntegerDigits = FractionDigits(0, 3);
            threeIntegerDigits.minimumIntegerDigits = 3;
            // Split writes the zeros that the digit form leaves out: "12" with exponent 4 becomes
            // "1200", and zero with two fraction digits becomes "0" and "00". Integer padding goes
            // in front, as in "001".
            const Case cases[] = {
                {"12345", 4, FractionDigits(0, 3), "1234", "5"},
                {"", 0, FractionDigits(2, 2), "0", "00"},
                {"5", -1, SignificantDigits(3, 21), "0", "0500"},
                {"1", 3, SignificantDigits(3, 21), "100", ""},
                {"1", 1, threeIntegerDigits, "001", ""},
                {"12", 4, FractionDigits(0, 3), "1200", ""},
            };
            for (const Case& c : cases)
            {
                core::String integer;
                core::String fraction;
                Form(c.digits, c.exponent).Split(c.options, integer, fraction);
                EXPECT_STREQ(integer.Data(), c.integer) << c.digits;
                EXPECT_STREQ(fraction.Data(), c.fraction) << c.digits;
            }
            struct GroupCase
            {
                const char* text;
                bool grouping;
                const char* groups;
            };
            const GroupCase groupCases[] = {
                {"1234567", true, "1|234|567"}, {"1000", true, "1|000"},    {"100000", true, "100|000"},
                {"123", true, "123"},           {"12345", false, "12345"},
            };
            for (const GroupCase& c : groupCases)
            {
                core::String joined;
                // Groups of three are counted from the right, so only the first can be shorter.
                // With grouping off, the whole text comes back as one group.
                for (const core::String& group : GroupIntegerDigits(core::StringView(c.text), c.grouping))
                {
                    if (!joined.IsEmpty())
                        joined.AppendView(core::StringView("|"));
                    joined.Append(group);
                }
                EXPECT_STREQ(joined.Data(), c.groups) << c.text;
            }
        }

        TEST(EnglishNumberText, GroupedDecimalAndRoundedIntegerPart)
        {
            struct Case
            {
                double x;
                DigitOptions options;
                const char* text;
            };
            DigitOptions threeIntegerDigits = FractionDigits(0, 3);
            threeIntegerDigits.minimumIntegerDigits = 3;
            // Rounding comes before grouping: 999.9996 carries to 1000 and then gains its comma.
            // Ties go away from zero, so 2.5 gives 3, not the even 2. The sign isn't part of the
            // result: -3.5 gives "3.5".
            const Case cases[] = {
                {1234567.891, FractionDigits(0, 3), "1,234,567.891"},
                {0.0005, FractionDigits(0, 3), "0.001"},
                {0.0004, FractionDigits(0, 3), "0"},
                {999.9996, FractionDigits(0, 3), "1,000"},
                {0.5, FractionDigits(0, 0), "1"},
                {2.5, FractionDigits(0, 0), "3"},
                {5, threeIntegerDigits, "005"},
                {5, FractionDigits(2, 2), "5.00"},
                {1234, SignificantDigits(1, 2), "1,200"},
                {0.012345, SignificantDigits(1, 2), "0.012"},
                {1, SignificantDigits(3, 3), "1.00"},
                {-3.5, FractionDigits(0, 3), "3.5"},
            };
            for (const Case& c : cases)
            {
                EXPECT_STREQ(FormatGroupedDecimal(c.x, c.options).Data(), c.text) << c.x;
            }
            // A large double shows its shortest digits, then zeros.
            const core::String large = FormatGroupedDecimal(1e21, FractionDigits(0, 100));
            EXPECT_STREQ(large.Data(), "1,000,000,000,000,000,000,000");

            struct IntegerCase
            {
                double x;
                DigitOptions options;
                double integer;
                bool whole;
            };
            // The result is true only when no fraction digits would be shown. 0.9996 rounds to 1
            // at three digits and counts as whole, but 1 with a minimum of one fraction digit is
            // shown as 1.0 and doesn't.
            const IntegerCase integerCases[] = {
                {1, FractionDigits(0, 3), 1, true},
                {1.5, FractionDigits(0, 3), 1, false},
                {0.9996, FractionDigits(0, 3), 1, true},
                {1, FractionDigits(1, 3), 1, false},
            };
            for (const IntegerCase& c : integerCases)
            {
                // No row expects -1, so a call that fails to write the integer is caught, also
                // where it returns false.
                double integer = -1;
                EXPECT_EQ(RoundedIntegerPart(c.x, c.options, integer), c.whole) << c.x;
                EXPECT_EQ(integer, c.integer) << c.x;
            }
        }

        TEST(EnglishNumberText, ToLocaleStringReadsLocaleList)
        {
            // Number and BigInt share the English output, even for 'de'. The locale list and the
            // options are still checked: an underscore makes a tag malformed, and null options
            // throw.
            const IntlScriptCase cases[] = {
                {"(1234.5).toLocaleString()", "1,234.5"},
                {"(1234.5).toLocaleString('en-US')", "1,234.5"},
                {"1234n.toLocaleString()", "1,234"},
                {"(-1234567n).toLocaleString('de')", "-1,234,567"},
                {"(1).toLocaleString('en_US')", "throws RangeError: Incorrect locale information provided: en_US"},
                {"1n.toLocaleString([5])", "throws TypeError: Language ID should be string or object."},
                {"(1).toLocaleString('en', null)", "throws TypeError: Cannot convert null to object"},
                {"(1).toLocaleString('en', { localeMatcher: 'fast' })",
                 "throws RangeError: Value fast out of range for Intl options property localeMatcher"},
            };
            RunIntlScriptTable(cases);
        }
    }
    }
}
