/*
 * Checks number formatting with locale and options left undefined, by calling the formatter
 * directly instead of going through Number.prototype.toLocaleString.
 */
#include "javascript/intl/NumberToLocaleString.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace javascript
{
    namespace number_to_locale_string_tests
    {
    namespace
    {
        class NumberToLocaleStringTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        };

        TEST_F(NumberToLocaleStringTest, DefaultEnglishDigits)
        {
            struct Case
            {
                double x;
                const char* text;
            };
            // At most three fraction digits are kept, so 0.0004 vanishes while 999.9996 carries
            // into a new group, 1,000. Large values never switch to an exponent. Negative zero
            // keeps its sign, unlike in toString, and the escaped bytes are the UTF-8 form of the
            // infinity sign.
            const Case cases[] = {
                {1234.5, "1,234.5"},
                {1234567.891, "1,234,567.891"},
                {0.0005, "0.001"},
                {0.0004, "0"},
                {999.9996, "1,000"},
                {2.5, "2.5"},
                {1.0005, "1.001"},  // rounded on the shortest digits, half away from zero
                {-3.5, "-3.5"},
                {0, "0"},
                {-0.0, "-0"},
                {123456789012345680000.0, "123,456,789,012,345,680,000"},
                {1e-7, "0"},
                {NAN, "NaN"},
                {INFINITY, "\xE2\x88\x9E"},
                {-INFINITY, "-\xE2\x88\x9E"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Text(FormatNumberToLocaleString(&runtime, Value::Number(c.x), Value(), Value())), c.text)
                    << c.x;
        }
    }
    }
}
