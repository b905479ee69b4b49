/*
 * Checks the number, date and time conversions behind form controls, mostly with literal inputs
 * and expected outputs. The parsers return a bool and write through an out parameter, so a parsed
 * value is compared only after success. Dates, weeks and months are counted from 1970 and go
 * negative before it. The last two tests build a small page from markup, because there the
 * element's type and attributes decide the conversion or the clamping.
 */
#include "FormTestDocument.h"

#include "browser/css/HtmlMicrosyntax.h"
#include "browser/forms/FormNumbers.h"

#include <cmath>

namespace form_numbers_tests
{
using formtest::Page;
using formtest::S;
namespace forms = browser::forms;

TEST(FormNumbersTest, ParseHtmlFloat)
{
    // The parser takes the longest numeric prefix after leading whitespace, so an unfinished
    // exponent is dropped and "1e+" gives 1. At least one digit is needed before any exponent, and
    // a number too large for a double fails instead of becoming infinity.
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"  1.5e3abc", true, 1500}, {"+7", true, 7},  {"-.5", true, -0.5}, {"1.", true, 1},  {"1e", true, 1},
        {"1e+", true, 1},           {"2E-1", true, 0.2}, {".", false, 0},   {"-", false, 0}, {"+-1", false, 0},
        {"e5", false, 0},           {"", false, 0},   {"   ", false, 0},   {"1e400", false, 0},
    };
    for (const Case& c : cases)
    {
        double value = -123;
        EXPECT_EQ(browser::ParseHtmlFloat(c.text, value), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(FormNumbersTest, ValidFloatingPointNumbers)
{
    // Unlike the prefix parser above, this check must match the whole string: "1.", "+1" and "1e"
    // are refused here though they parse there.
    for (const char* good : {"1", "-1.25", ".5", "1e5", "1E-5", "0.0"})
        EXPECT_TRUE(browser::IsValidFloatingPointNumber(good)) << good;
    for (const char* bad : {"+1", " 1", "1.", "1e", "1x", "", "-", "1e400"})
        EXPECT_FALSE(browser::IsValidFloatingPointNumber(bad)) << bad;
}

TEST(FormNumbersTest, SerializeNumberIsShortestExact)
{
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"}, {2.5, "2.5"}, {100, "100"}, {-0.0, "0"}, {-3.75, "-3.75"}, {0.1 + 0.2, "0.300000"},
        {1e20, "100000000000000000000.000000"}, {NAN, "0"}, {INFINITY, "0"},
    };
    // Negative zero loses its sign, and NaN and infinity come out as "0".
    for (const Case& c : cases)
        EXPECT_EQ(S(forms::SerializeNumber(c.value)), c.text) << c.text;
}

TEST(FormNumbersTest, CivilDaysRoundTripAcrossEras)
{
    EXPECT_EQ(forms::DaysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(forms::DaysFromCivil(1969, 12, 31), -1);
    // 30 years of 365 days plus 7 leap days is 10957 for 2000-01-01, and January and February of
    // that leap year add 60.
    EXPECT_EQ(forms::DaysFromCivil(2000, 3, 1), 11017);
    // Day -719468 is 0000-03-01 and -800000 lies before it, so the division into 400-year eras
    // must round down for negative days too.
    for (int64_t day : {int64_t(-719468), int64_t(-800000), int64_t(0), int64_t(59), int64_t(1000000)})
    {
        int64_t y = 0;
        int m = 0, d = 0;
        forms::CivilFromDays(day, y, m, d);
        EXPECT_EQ(forms::DaysFromCivil(y, m, d), day);
    }
}

TEST(FormNumbersTest, DateMonthWeekAndTimeStrings)
{
    int64_t day = 0;
    EXPECT_TRUE(forms::ParseDateString("2024-02-29", day));
    for (const char* bad : {"2023-02-29", "0000-01-01", "275761-01-01", "2024-1-01", "2024-01-01T", "24-01-01"})
        EXPECT_FALSE(forms::ParseDateString(bad, day)) << bad;

    int64_t monday = 0;
    // A year has a week 53 when it starts on a Thursday, as 2026 does, or is a leap year starting
    // on a Wednesday, as 2020 is.
    EXPECT_TRUE(forms::ParseWeekString("2020-W53", monday));
    EXPECT_FALSE(forms::ParseWeekString("2021-W53", monday));
    EXPECT_TRUE(forms::ParseWeekString("2026-W53", monday));
    EXPECT_FALSE(forms::ParseWeekString("2026-w01", monday));
    // The week belongs to the year that holds its Thursday, so both of these dates take a
    // different week year from their calendar year.
    EXPECT_EQ(S(forms::SerializeWeek(forms::DaysFromCivil(2021, 1, 1))), "2020-W53");
    EXPECT_EQ(S(forms::SerializeWeek(forms::DaysFromCivil(2024, 12, 30))), "2025-W01");
    ASSERT_TRUE(forms::ParseWeekString("1970-W01", monday));
    EXPECT_EQ(monday, -3); // Monday 1969-12-29

    double months = 0;
    ASSERT_TRUE(forms::ParseMonthString("1970-01", months));
    EXPECT_EQ(months, 0);
    // Month -1 has to borrow from the year; truncating division would leave it in 1970.
    EXPECT_EQ(S(forms::SerializeMonth(-1)), "1969-12");
    EXPECT_FALSE(forms::ParseMonthString("1970-13", months));

    double ms = 0;
    for (const char* bad : {"12:00:00.0000", "24:00", "12:60", "12:00:60", "1:00"})
        EXPECT_FALSE(forms::ParseTimeString(bad, ms)) << bad;
    // Fraction digits are tenths, hundredths and thousandths: ".05" is 50 ms, not 5.
    ASSERT_TRUE(forms::ParseTimeString("00:00:00.05", ms));
    EXPECT_EQ(ms, 50);
    EXPECT_EQ(S(forms::SerializeTime(12 * 3600000.0 + 500)), "12:00:00.5");
    // Negative times wrap around midnight: 86400000 - 60000 is 23:59.
    EXPECT_EQ(S(forms::SerializeTime(-60000)), "23:59");

    ASSERT_TRUE(forms::ParseDateTimeLocalString("2024-03-05 10:30:00", ms));
    EXPECT_EQ(S(forms::SerializeDateTimeLocal(ms)), "2024-03-05T10:30");
    EXPECT_EQ(S(forms::SerializeDate(forms::DaysFromCivil(12, 5, 6))), "0012-05-06");
}

TEST(FormNumbersTest, ValueToNumberAndBackByType)
{
    Page page("<input id=date type=date><input id=week type=week><input id=num type=number><input id=text>");
    double n = 0;
    ASSERT_TRUE(forms::ValueToNumber(page["date"], "1970-01-02", n));
    EXPECT_EQ(n, 86400000);
    EXPECT_EQ(S(forms::NumberToValue(page["date"], n)), "1970-01-02");
    // A week converts to the milliseconds of its Monday, three days before 1970-01-01.
    ASSERT_TRUE(forms::ValueToNumber(page["week"], "1970-W01", n));
    EXPECT_EQ(n, -3 * 86400000.0);
    ASSERT_TRUE(forms::ValueToNumber(page["num"], "2.5xyz", n));
    EXPECT_EQ(n, 2.5);
    EXPECT_FALSE(forms::ValueToNumber(page["text"], "1", n));
}

TEST(FormNumbersTest, RangeProgressAndMeterState)
{
    Page page("<input id=r4 type=range min=0 max=10 step=4><input id=r3 type=range min=0 max=10 step=3>"
              "<input id=inv type=range min=5 max=1><input id=any type=range step=ANY>"
              "<progress id=p max=-5 value=3></progress><progress id=pi></progress>"
              "<meter id=m min=0 max=10 low=8 high=3></meter>");
    // 10 lies between steps 8 and 12, and 12 is above max, so 8 is taken.
    EXPECT_EQ(forms::ComputeRangeState(page["r4"], "10").value, 8);
    // Unparsable text falls back to the midpoint 5, which is nearer to step 6 than to 3.
    EXPECT_EQ(forms::ComputeRangeState(page["r3"], "abc").value, 6);
    // A max below min is raised to min, leaving 5 as the one possible value.
    EXPECT_EQ(forms::ComputeRangeState(page["inv"], "3").value, 5);
    EXPECT_EQ(forms::ComputeRangeState(page["inv"], "3").max, 5);
    EXPECT_EQ(forms::ComputeRangeState(page["any"], "33.3").value, 33.3);
    // A max that is not positive counts as 1, and the value 3 is clamped to it. Without a value
    // attribute the position is -1.
    EXPECT_EQ(forms::ProgressPosition(page["p"]), 1);
    EXPECT_EQ(forms::ProgressPosition(page["pi"]), -1);
    forms::MeterState meter = forms::ComputeMeterState(page["m"]);
    EXPECT_EQ(meter.low, 8);
    // High may not lie below low, so 3 is raised to 8; the missing optimum becomes the midpoint of
    // 0 and 10.
    EXPECT_EQ(meter.high, 8);
    EXPECT_EQ(meter.optimum, 5);
}
}
