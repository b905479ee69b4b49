// The microsyntaxes of input values: dates, times, colours, newlines, numbers.

#include "browser/css/FormValues.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace form_value_tests
{
using core::test::Std;
namespace forms = browser::forms;

// A refused row's day of 0 is only filler, since the day is compared on success alone. Days count
// from 1970-01-01 as 0 and go negative before it: 2024-02-29 is 19723 for 1 January plus 31 + 28,
// giving 19782.
TEST(FormValues, Dates)
{
    struct Case
    {
        const char* text;
        bool ok;
        int64_t day;
    };
    const Case cases[] = {
        {"2024-02-29", true, 19782}, {"2023-02-29", false, 0}, {"0000-01-01", false, 0},
        {"275761-01-01", false, 0},  {"12345-06-07", true, 3789548}, {"2024-1-05", false, 0},
        {"2024-01-5", false, 0},     {"1970-01-01", true, 0},     {"1969-12-31", true, -1},
        {"0001-01-01", true, -719162},
    };
    for (const Case& c : cases)
    {
        uint64_t p = 0;
        int64_t day = 0;
        EXPECT_EQ(forms::ParseDateComponent(c.text, p, day), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(day, c.day) << c.text;
        }
    }
    // Both years divide by 100, but only 2000 divides by 400.
    EXPECT_TRUE(forms::IsLeapYear(2000));
    EXPECT_FALSE(forms::IsLeapYear(1900));
}

TEST(FormValues, Times)
{
    struct Case
    {
        const char* text;
        bool ok;
        double ms;
    };
    // Milliseconds since midnight: 23:59 is 23 * 3600000 + 59 * 60000 = 86340000. A fraction
    // scales by its place, so .5 adds 500, not 5.
    const Case cases[] = {
        {"23:59", true, 86340000},  {"23:59:59.999", true, 86399999}, {"24:00", false, 0},
        {"12:60", false, 0},        {"12:00:60", false, 0},           {"12:00:00.", false, 0},
        {"12:00:00.5", true, 43200500},
    };
    for (const Case& c : cases)
    {
        uint64_t p = 0;
        double ms = 0;
        EXPECT_EQ(forms::ParseTimeComponent(c.text, p, ms), c.ok) << c.text;
        if (c.ok)
        {
            // Compared exactly, so a fraction such as .999 must not leave a rounding error in the
            // double.
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

TEST(FormValues, ColoursNewlinesNumbers)
{
    // Alpha is dropped, so transparent gives the same black as text that is no colour.
    EXPECT_EQ(Std(forms::SanitiseColourValue("transparent")), "#000000");
    EXPECT_EQ(Std(forms::SanitiseColourValue("#ABCDEF")), "#abcdef");
    EXPECT_EQ(Std(forms::SanitiseColourValue("red")), "#ff0000");
    EXPECT_EQ(Std(forms::SanitiseColourValue("rgb(0 0 255 / 0.5)")), "#0000ff");
    EXPECT_EQ(Std(forms::SanitiseColourValue("no colour")), "#000000");
    EXPECT_EQ(Std(forms::SanitiseColourValue("currentcolor")), "#000000");
    // The pair \r\n goes whole, and no space takes its place.
    EXPECT_EQ(Std(forms::StripNewlines("a\r\nb\nc\rd")), "abcd");

    for (const char* valid : {"1e5", "-0.5", "0", "5E-3", ".5"})
        EXPECT_TRUE(forms::IsValidFloatingPointNumber(valid)) << valid;
    // 1e999 is well formed but too large for a double; a point needs digits after it, though none
    // before.
    for (const char* invalid : {"+1", "1.", ".", "1e", " 1", "1 ", "-", "1e999"})
        EXPECT_FALSE(forms::IsValidFloatingPointNumber(invalid)) << invalid;
}
}
