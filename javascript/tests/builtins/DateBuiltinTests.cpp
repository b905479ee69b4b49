// Time values and calendar arithmetic, the Date texts and parsers, and the
// Date constructor and prototype. Local-time expectations are written
// against the machine's own offset, so the cases hold in any zone.

#include "javascript/builtins/DateBuiltins.h"
#include "javascript/intl/TimeZones.h"
#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace javascript
{
    namespace date_builtin_tests
    {
    namespace
    {
        // One row of a script table: a program and the text its run must end in. The local-time
        // rows either build the date from local fields and read local fields back, or compare two
        // results inside the script, so no zone offset appears in them as a literal.
        struct DateScriptCase
        {
            // The program's last expression is the result, so a row can declare variables and
            // functions first and finish with the value to check.
            const char* source;
            // The completion value as text, so a number 5 is written "5". A script that throws is
            // written as "throws ", the error's name and its message, as in "throws RangeError:
            // Invalid time value".
            const char* expected;
        };

        // All rows of one call share a realm and run in order. They declare with var and function,
        // which may be repeated, and leave the built-ins unchanged, so one row does not disturb
        // the next. A new row that uses let at top level or patches Date.prototype could break the
        // rows after it.
        void RunDateCases(std::initializer_list<DateScriptCase> cases)
        {
            testing::ScriptRealm realm;
            for (const DateScriptCase& c : cases)
                EXPECT_EQ(realm.Outcome(c.source), c.expected) << c.source;
        }

        // Tries the ISO grammar first and hands the text to the legacy parser when that gives NaN.
        // A row expecting NaN therefore demands that both parsers refuse the text, and a text that
        // is nearly ISO can still get a legacy reading, normally in local time.
        double ParseText(const char* text)
        {
            // Each char becomes one UTF-16 unit with no decoding, which is right for ASCII. A text
            // with other characters would need a real conversion here.
            std::u16string units;
            for (const char* p = text; *p != 0; ++p)
                units.push_back(static_cast<char16_t>(*p));
            // The length passed excludes the terminating zero, so the empty text reaches the
            // parsers with size 0.
            const double iso = ParseIsoDate(units.data(), units.size());
            // NaN is the one value unequal to itself, so iso == iso means the ISO parser
            // succeeded. A plain truth test would be wrong, because time 0 is a valid result.
            return iso == iso ? iso : ParseLegacyDate(units.data(), units.size());
        }

        // Builds expected time values from calendar fields, with the month counted from 0:
        // Utc(2020, 1, 1, 15) is 1 February 2020, 15:00 UTC. It uses the same MakeDay and MakeTime
        // that the arithmetic test checks, so a fault there shows up in the parsing rows too. The
        // result is not passed through TimeClip.
        double Utc(double year, double month, double day, double hour = 0, double minute = 0)
        {
            return MakeDate(MakeDay(year, month, day), MakeTime(hour, minute, 0, 0));
        }

        TEST(DateArithmetic, DaysTimesAndClipping)
        {
            // Day numbers count from 1 January 1970, and fields outside their range carry over.
            // Day 0 of March 2000 is 29 February, as 2000 is a leap year, while 29 February 1900
            // becomes 1 March, as 1900 is not.
            EXPECT_EQ(MakeDay(1970, 0, 1), 0);
            EXPECT_EQ(MakeDay(2000, 1, 29), MakeDay(2000, 2, 0));
            EXPECT_EQ(MakeDay(1900, 1, 29), MakeDay(1900, 2, 1));
            // Month 12 carries into January of the next year and month -1 borrows from the year
            // before, so the month must be reduced with floored division, not truncation.
            EXPECT_EQ(MakeDay(2020, 12, 1), MakeDay(2021, 0, 1));
            EXPECT_EQ(MakeDay(2020, -1, 1), MakeDay(2019, 11, 1));
            // MakeDay has a coarse limit on the year, and 1e9 is still inside it. Such a day is
            // finite but far beyond what a date may hold, so TimeClip has to make the final
            // refusal.
            EXPECT_TRUE(std::isnan(MakeDay(1e9 + 1, 0, 1)));
            EXPECT_TRUE(std::isfinite(MakeDay(1e9, 0, 1)));
            EXPECT_TRUE(std::isnan(TimeClip(MakeDate(MakeDay(1e9, 0, 1), 0))));
            // Fields are cut to whole numbers before they are multiplied: 1.9 hours counts as 1
            // hour, 3600000 ms, and not as 6840000.
            EXPECT_EQ(MakeTime(1.9, 0, 0, 0), 3600000);
            EXPECT_TRUE(std::isnan(MakeTime(INFINITY, 0, 0, 0)));
            // The limit of 8.64e15 ms, which is 1e8 days either side of 1970, is inclusive. One
            // more is still exactly representable, being below 2^53, so the next check really
            // tests the neighbouring value.
            EXPECT_EQ(TimeClip(8.64e15), 8.64e15);
            EXPECT_TRUE(std::isnan(TimeClip(8.64e15 + 1)));
            // Cutting -0.5 gives -0, which must come out as +0. The sign bit is checked because -0
            // == 0 would let an equality test pass.
            EXPECT_FALSE(std::signbit(TimeClip(-0.5)));
            EXPECT_EQ(TimeClip(123.9), 123);

            // Time -1 is the last millisecond of 1969. Each field must be taken with floored
            // division and a non-negative remainder; truncating towards zero would give 1970 here
            // and negative hours, minutes and seconds below.
            EXPECT_EQ(YearFromTime(-1), 1969);
            double month;
            double date;
            MonthAndDateFromTime(-1, month, date);
            EXPECT_EQ(month, 11);
            EXPECT_EQ(date, 31);
            EXPECT_EQ(HourFromTime(-1), 23);
            EXPECT_EQ(MinFromTime(-1), 59);
            EXPECT_EQ(SecFromTime(-1), 59);
            EXPECT_EQ(MsFromTime(-1), 999);
            // Weekdays count from Sunday as 0, and 1 January 1970 was a Thursday, so day 0 gives 4
            // and the millisecond before it gives 3.
            EXPECT_EQ(WeekDay(0), 4);
            EXPECT_EQ(WeekDay(-1), 3);
            // This is the first millisecond of year -1, 365 days before year 0 begins, so an error
            // of one in the year search below zero would show here.
            EXPECT_EQ(YearFromTime(-62198755200000.0), -1);
            EXPECT_TRUE(IsLeapYear(0));
            EXPECT_EQ(YearFromTime(8.64e15), 275760);
        }

        // The offset each direction gives back the instant it came from,
        // away from transitions.
        TEST(DateArithmetic, LocalAndUtcRoundTrip)
        {
            // The samples fall in 1970, 2017, 1938 and 2049. Exact equality is sound because the
            // values are whole milliseconds well below 2^53, where adding and subtracting an
            // offset loses nothing.
            for (double t : {0.0, 1.5e12, -1e12, 2.5e12})
                EXPECT_EQ(UtcFromLocal(LocalTime(t)), t) << t;
            EXPECT_TRUE(std::isnan(UtcFromLocal(NAN)));
            const double now = CurrentTime();
            // 1.6e12 ms is September 2020. The bound catches a clock read in seconds, which would
            // be about a thousand times smaller, but it also requires the machine's clock to be
            // set later than that.
            EXPECT_GT(now, 1.6e12);
            EXPECT_EQ(now, std::floor(now));
        }

        // The first instant in [low, high) whose offset differs from low's.
        double OffsetChangeAfter(double low, double high)
        {
            // The bisection keeps two facts: low still has this offset, and high has another one.
            // The caller must pass a range holding one change; if the offset were the same
            // throughout, the search would simply end at the original high.
            const double before = LocalTZA(low);
            while (high - low > 1000)
            {
                // The midpoint is rounded down to a whole second: 0 and 3000 give 1000. With both
                // ends on whole seconds and more than 1000 ms apart, it lies strictly between
                // them, so each step shrinks the range and the loop ends. Half a year takes about
                // 24 steps.
                const double middle = std::floor((low + high) / 2000) * 1000;
                if (LocalTZA(middle) == before)
                    low = middle;
                else
                    high = middle;
            }
            // The ends are now one second apart, so high is the first whole second with the new
            // offset and high - 1000 the last with the old. The callers rely on this when they
            // read the offset just before a change.
            return high;
        }

        // Meaningful only in a zone with daylight saving (the test programs
        // also run under such a TZ): a skipped wall-clock time takes the
        // offset of the day before, a repeated one the first instant.
        TEST(DateArithmetic, DaylightSavingTransitions)
        {
            const double january = Utc(2020, 0, 1);
            const double july = Utc(2020, 6, 1);
            // The names fit the northern hemisphere. South of the equator January has the larger
            // offset, so the code below compares the two values and does not assume which is
            // greater.
            const double winter = LocalTZA(january);
            const double summer = LocalTZA(july);
            // With equal offsets the searches below would have no change to find. The skip also
            // returns from the test body.
            if (winter == summer)
                GTEST_SKIP() << "the local zone has no daylight saving";
            // The size of the jump, 3600000 ms in most zones. The absolute value makes it work for
            // either hemisphere.
            const double gap = std::fabs(summer - winter);
            const double spring = OffsetChangeAfter(january, july);
            const double autumn = OffsetChangeAfter(july, Utc(2021, 0, 1));
            // Whichever hemisphere: the wall clock jumps forward at one change
            // and back at the other.
            const double forward = summer > winter ? spring : autumn;
            // The mirror of the choice above: where July has the larger offset, clocks go back in
            // the second half of the year, otherwise in the first.
            const double backward = summer > winter ? autumn : spring;
            const double before = LocalTZA(forward - 1000);
            const double after = LocalTZA(forward);
            // A wall-clock value in the middle of the skipped span. In Berlin in 2020 the change
            // comes at 01:00 UTC with an offset of one hour before it, so forward + before reads
            // 02:00 and half the gap makes 02:30, which no clock showed. Using the old offset
            // turns it into 01:30 UTC.
            const double skipped = forward + before + gap / 2;
            EXPECT_EQ(UtcFromLocal(skipped), skipped - before);
            const double first = LocalTZA(backward - 1000);
            // A wall-clock value in the middle of the repeated span. In Berlin in 2020 the change
            // at 01:00 UTC, read with the old offset of two hours, is 03:00, and half the gap less
            // is 02:30. That time occurs at 00:30 and again at 01:30 UTC; the expected answer is
            // 00:30.
            const double repeated = backward + first - gap / 2;
            EXPECT_EQ(UtcFromLocal(repeated), repeated - first);
            // Confirms that the search stopped at a real change, so the checks above were not made
            // on an ordinary hour.
            EXPECT_NE(before, after);
        }

        TEST(DateText, FormsOfOutput)
        {
            // Years are padded to four digits after any minus sign, and longer ones are left
            // whole. The ISO form differs: outside 0 to 9999 it takes a sign and six digits.
            // Wrapping Data() in a string makes these comparisons of text rather than of pointers,
            // and copies it while the temporary still exists.
            EXPECT_EQ(std::string(FormatDateYear(12345).Data()), "12345");
            EXPECT_EQ(std::string(FormatDateYear(-5).Data()), "-0005");
            EXPECT_EQ(std::string(FormatDateYear(7).Data()), "0007");
            EXPECT_EQ(std::string(FormatIsoDate(0).Data()), "1970-01-01T00:00:00.000Z");
            EXPECT_EQ(std::string(FormatIsoDate(8.64e15).Data()), "+275760-09-13T00:00:00.000Z");
            EXPECT_EQ(std::string(FormatIsoDate(Utc(-1, 0, 1)).Data()), "-000001-01-01T00:00:00.000Z");
            EXPECT_EQ(std::string(FormatUtcString(0).Data()), "Thu, 01 Jan 1970 00:00:00 GMT");
            EXPECT_EQ(std::string(FormatDateString(NAN).Data()), "Invalid Date");
        }

        TEST(DateText, IsoAndLegacyParsing)
        {
            // Offsets are positive east of Greenwich, so local midnight is UTC midnight minus the
            // offset: at +1 hour it is 23:00 UTC the day before. The offset is sampled at UTC
            // midnight, which is right as long as the zone has no change within those few hours.
            const double localOffset = LocalTZA(Utc(2020, 0, 2));
            const double localMidnight = Utc(2020, 0, 2) - localOffset;
            // An ISO date alone is UTC, but with a time and no zone it is local. Hour 24 is
            // accepted when the rest is zero and gives the next day. 30 February 2020 runs on to 1
            // March, while month 13 is refused. A four-digit year with a plus sign is not ISO, so
            // "+2020-01-01" falls to the legacy parser and becomes local. Fractions are cut, not
            // rounded: .1239 gives 123 ms.
            const struct
            {
                // In legacy texts a parenthesised part is ignored, even nested or unclosed. Of two
                // offsets the last one counts: GMT+0500 +0100 gives 23:00 UTC the day before. An
                // offset is judged by its digits, so +00000 is refused although its value is zero.
                // A sign counts as an offset after a time or a zone; elsewhere, as in "Jan + 1
                // 2020", it merely separates.
                const char* text;
                // NAN marks a text that must be refused. Two-digit years are placed in a century,
                // 49 in 2049 and 99 in 1999. With am and pm, 12:30 am is 00:30, and 13:00 pm is
                // refused. A zone is subtracted to reach UTC: 10:00 EST, five hours behind, is
                // 15:00.
                double expected;
            } cases[] = {
                {"2020-01-02", Utc(2020, 0, 2)},
                {"2020-01-02T00:00", localMidnight},
                {"2020-01-02T00:00Z", Utc(2020, 0, 2)},
                {"2020-01-02 00:00", localMidnight},
                {"2020T10:00Z", Utc(2020, 0, 1, 10)},
                {"2020-05T10:00Z", Utc(2020, 4, 1, 10)},
                {"+002020-01-01", Utc(2020, 0, 1)},
                {"+2020-01-01", Utc(2020, 0, 1) - LocalTZA(Utc(2020, 0, 1))},
                {"2020-01-01T24:00:00Z", Utc(2020, 0, 2)},
                {"2020-01-01T24:00:01Z", NAN},
                {"2020-02-30", Utc(2020, 2, 1)},
                {"2020-01-01T10:00+0100", NAN},
                {"2020-01-01T10:00+01:30", Utc(2020, 0, 1, 8, 30)},
                {"2020-01-01T10:00:00.1239Z", Utc(2020, 0, 1, 10) + 123},
                {"2020-13-01", NAN},
                {"Jan 5", Utc(2005, 0, 1) - LocalTZA(Utc(2005, 0, 1))},
                {"5 Jan 99", Utc(1999, 0, 5) - LocalTZA(Utc(1999, 0, 5))},
                {"Jan 5 49", Utc(2049, 0, 5) - LocalTZA(Utc(2049, 0, 5))},
                {"12:00 pm", NAN},
                {"1/2/2020 13:00 pm", NAN},
                {"1/2/2020 12:30 am GMT", Utc(2020, 0, 2, 0, 30)},
                {"Thu Jan 01 1970 00:00:00 GMT+0000 (Some (Zone) Name)", 0},
                {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
                {"1/2/2020 10:00 GMT+0100", Utc(2020, 0, 2, 9)},
                {"Sat Feb 01 2020 10:00 EST", Utc(2020, 1, 1, 15)},
                {"Feb 1, 2020 10:00 PM utc", Utc(2020, 1, 1, 22)},
                {"Abcdefghijklmnopq 1 2 3", NAN},
                {"1 2 3 4", NAN},
                {"", NAN},
                {"   ", NAN},
                {"Jan 1 2020 (unterminated", Utc(2020, 0, 1) - LocalTZA(Utc(2020, 0, 1))},
                // Offsets after a time or a zone, as Node reads them: hh, hmm, hhmm and hh:mm are
                // offsets, a sign without its number or a number longer than hhmm is no date.
                {"Jan 1 2020 00:00 GMT+5", Utc(2019, 11, 31, 19)},
                {"Jan 1 2020 00:00 GMT+530", Utc(2019, 11, 31, 18, 30)},
                {"Jan 1 2020 00:00 GMT+05:30", Utc(2019, 11, 31, 18, 30)},
                {"Jan 1 2020 00:00 GMT+0", Utc(2020, 0, 1)},
                {"Jan 1 2020 00:00 +5 (x)", Utc(2019, 11, 31, 19)},
                {"Jan 1 2020 00:00 GMT+0500 +0100", Utc(2019, 11, 31, 23)},
                {"Jan 1 2020 00:00 GMT+12345", NAN},
                {"Jan 1 2020 00:00 GMT+00000", NAN},
                {"Jan 1 2020 00:00 GMT+99999999999", NAN},
                {"2020-01-01 00:00 +12345", NAN},
                {"Jan 1 2020 00:00 GMT+", NAN},
                {"Jan 1 2020 00:00 GMT-", NAN},
                {"Jan 1 2020 GMT+", NAN},
                {"Jan 1 2020 10:00 -", NAN},
                {"Jan 1 2020 00:00 GMT++5", NAN},
                {"Jan 1 2020 00:00 GMT+-5", NAN},
                {"Jan + 1 2020", Utc(2020, 0, 1) - LocalTZA(Utc(2020, 0, 1))},
                {"+ Jan 1 2020", Utc(2020, 0, 1) - LocalTZA(Utc(2020, 0, 1))},
            };
            for (const auto& c : cases)
            {
                const double got = ParseText(c.text);
                // NaN never compares equal, even to itself, so refused texts need their own
                // branch; EXPECT_EQ would fail on a correct result.
                if (std::isnan(c.expected))
                    EXPECT_TRUE(std::isnan(got)) << c.text << " gave " << got;
                else
                    EXPECT_EQ(got, c.expected) << c.text;
            }
            // Year 0 through the free-form parser: the minus is a separator.
            EXPECT_EQ(ParseText("-000000-01-01"), Utc(0, 0, 1) - LocalTZA(Utc(0, 0, 1)));
        }

        TEST(DateBuiltins, ConstructorAndStatics)
        {
            // Date called without new ignores its arguments and returns a string. Years 0 to 99
            // mean 1900 onwards, so 99 is 1999 but 100 stays 100. Copying a Date reads its time
            // value directly, so the throwing valueOf is not called. Date.prototype is an ordinary
            // object, hence its "[object Object]" tag.
            RunDateCases({
                {"typeof Date(2020, 1) + ' ' + typeof new Date()", "string object"},
                {"var d = new Date(2020, 0); d.getFullYear() + ' ' + d.getMonth() + ' ' + d.getDate() + ' ' + d.getHours()",
                 "2020 0 1 0"},
                {"new Date(99, 0).getFullYear() + ' ' + new Date(100, 0).getFullYear()", "1999 100"},
                {"var d = new Date(5); d.valueOf = function () { throw 1; }; new Date(d).getTime()", "5"},
                {"new Date(8.64e15 + 1).getTime() + ' ' + Object.is(new Date(-0).getTime(), 0)", "NaN true"},
                {"new Date('2020-01-02').getTime()", "1577923200000"},
                {"new Date(new String('1970-01-01T00:00:01Z')).getTime()", "1000"},
                {"Date.UTC(2020) + ' ' + Date.UTC() + ' ' + Date.UTC(99, 1)", "1577836800000 NaN 917827200000"},
                {"Date.parse('x') + ' ' + Date.parse('1970-01-01T00:00:00.5Z')", "NaN 500"},
                {"var n = Date.now(); typeof n + (n === Math.floor(n))", "numbertrue"},
                {"function F() {} F.prototype = Object.create(Date.prototype);"
                 "var d = Reflect.construct(Date, [0], F); (d instanceof F) + ' ' + d.getTime()",
                 "true 0"},
                {"Object.prototype.toString.call(new Date(0)) + ' ' + Object.prototype.toString.call(Date.prototype)",
                 "[object Date] [object Object]"},
                {"Date.length + ' ' + Date.UTC.length + ' ' + Date.prototype.setHours.length", "7 7 4"},
            });
        }

        TEST(DateBuiltins, GettersAndSetters)
        {
            // A setter converts its arguments even when the date is already NaN, which the counter
            // shows. setFullYear is the exception that revives such a date, starting from 1
            // January. Left-out arguments keep the current fields, but an explicit undefined
            // becomes NaN, so setters must look at the number of arguments. Overflow carries:
            // setUTCMonth(13, 5) on 1970 gives 5 February 1971.
            RunDateCases({
                {"var d = new Date(Date.UTC(2020, 1, 29, 13, 14, 15, 16)); d.getUTCFullYear() + '-' + d.getUTCMonth() + "
                 "'-' + d.getUTCDate() + ' ' + d.getUTCDay() + ' ' + d.getUTCHours() + ':' + d.getUTCMinutes() + ':' + "
                 "d.getUTCSeconds() + '.' + d.getUTCMilliseconds()",
                 "2020-1-29 6 13:14:15.16"},
                {"var d = new Date(2020, 5, 15, 10, 20); d.getHours() + ':' + d.getMinutes() + ' ' + d.getDay()",
                 "10:20 1"},
                {"var d = new Date(0); (d.getTimezoneOffset() * 60000 === d.getTime() - "
                 "Date.UTC(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes()))",
                 "true"},
                {"var d = new Date(NaN), seen = 0; var r = d.setHours({valueOf() { seen++; return 1; }}); r + ' ' + seen",
                 "NaN 1"},
                {"var d = new Date(NaN); d.setFullYear(2020); d.getFullYear() + ' ' + d.getMonth() + ' ' + d.getDate()",
                 "2020 0 1"},
                {"var d = new Date(2020, 0, 1, 10, 20, 30, 40); d.setMinutes(5); d.getSeconds() + ' ' + d.getMilliseconds()",
                 "30 40"},
                {"var d = new Date(2020, 0, 1); d.setMinutes(5, undefined)", "NaN"},
                {"var d = new Date(0); d.setUTCHours(25); d.toISOString()", "1970-01-02T01:00:00.000Z"},
                {"var d = new Date(0); d.setUTCMonth(13, 5); d.toISOString()", "1971-02-05T00:00:00.000Z"},
                {"var d = new Date(0); d.setUTCDate(0); d.toISOString()", "1969-12-31T00:00:00.000Z"},
                {"var d = new Date(0); d.setTime('12') + ' ' + d.setTime()", "12 NaN"},
                {"var d = new Date(2000, 0, 1); d.setYear(99); d.getFullYear() + ' ' + d.getYear()", "1999 99"},
                {"Date.prototype.getTime.call({})", "throws TypeError: this is not a Date object."},
                {"Date.prototype.setHours.call(Date.prototype, 1)", "throws TypeError: this is not a Date object."},
            });
        }

        // Every constructor form and setter, local and UTC, with values far outside the range a
        // date holds (NaN, at once) and large ones inside it, whose local time converts through
        // the zone rules of a year the system cannot name. The expectations are Node's, the same
        // in every zone tried (UTC, Europe/Berlin, America/New_York, Pacific/Kiritimati); local(d)
        // and utc(d) list a date's fields.
        TEST(DateBuiltins, FarTimeValuesAreNaNAtOnceAndLargeOnesConvert)
        {
            // Nothing here measures time. An implementation that stepped through years or days
            // towards 1e300 would hang the test instead of failing a comparison.
            testing::ScriptRealm realm;
            // local() reports just "valid" or "NaN" for the time value, because the milliseconds
            // behind given local fields depend on the zone. utc() can print the number itself.
            // Months in both lists count from 0, so "-271821,3,20" is 20 April.
            const std::string fields =
                "function local(d) { return [d.getTime() === d.getTime() ? 'valid' : 'NaN', d.getFullYear(), "
                "d.getMonth(), d.getDate(), d.getHours(), d.getMinutes()].join(); }"
                "function utc(d) { return [d.getTime(), d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), "
                "d.getUTCHours(), d.getUTCMinutes()].join(); }";
            // The limit is 1e8 days from 1970, so the starting date matters: setUTCDate(1e8) on
            // time 0 lands one day inside it, while setDate(1e8) on a date in 2000 is outside.
            // 1e11 minutes, 6e12 seconds and 6e15 ms are the same span, so those rows share one
            // answer. The en-US text shows year -271821 as 271822 because it counts years before
            // the common era with no year 0.
            const DateScriptCase cases[] = {
                {"String(new Date(2020, 0, 1e20).getTime())", "NaN"},
                {"String(new Date(0).setDate(1e20))", "NaN"},
                {"String(new Date(8.64e15).setHours(0, 1e112))", "NaN"},
                {"String(new Date(0).setSeconds(1e300))", "NaN"},
                {"String(new Date(0).setMinutes(1e17))", "NaN"},
                {"String(new Date(1e300).getTime())", "NaN"},
                {"String(new Date(-1e300).getTime())", "NaN"},
                {"String(new Date(8.64e15 + 1).getTime())", "NaN"},
                {"String(new Date(Infinity).getTime())", "NaN"},
                {"String(new Date(1e20, 0).getTime())", "NaN"},
                {"String(new Date(-1e20, 0).getTime())", "NaN"},
                {"String(new Date(2020, 1e20).getTime())", "NaN"},
                {"String(new Date(2020, -1e20).getTime())", "NaN"},
                {"String(new Date(2020, 0, -1e20).getTime())", "NaN"},
                {"String(new Date(2020, 0, 1, 1e20).getTime())", "NaN"},
                {"String(new Date(2020, 0, 1, 0, 1e17).getTime())", "NaN"},
                {"String(new Date(2020, 0, 1, 0, 0, 1e300).getTime())", "NaN"},
                {"String(new Date(2020, 0, 1, 0, 0, 0, 1e300).getTime())", "NaN"},
                {"String(new Date(2020, 0, 1, 0, 0, 0, -1e300).getTime())", "NaN"},
                {"String(new Date(2020, 0, 1, 0, 0, 0, 1.7976931348623157e308).getTime())", "NaN"},
                {"String(new Date(2020, 0, 1e8).getTime())", "NaN"},
                {"String(new Date(0, 0, 1, 0, 0, 0, 8.64e15 * 3).getTime())", "NaN"},
                {"String(Date.UTC(2020, 0, 1e20))", "NaN"},
                {"String(Date.UTC(2020, 1e20))", "NaN"},
                {"String(Date.UTC(1e20))", "NaN"},
                {"String(Date.UTC(2020, 0, 1, 1e20))", "NaN"},
                {"String(Date.UTC(2020, 0, 1, 0, 1e17))", "NaN"},
                {"String(Date.UTC(2020, 0, 1, 0, 0, 1e300))", "NaN"},
                {"String(Date.UTC(2020, 0, 1, 0, 0, 0, -1e300))", "NaN"},
                {"String(Date.UTC(275760, 8, 13))", "8640000000000000"},
                {"String(Date.UTC(275760, 8, 13, 0, 0, 0, 1))", "NaN"},
                {"String(Date.UTC(-271821, 3, 20))", "-8640000000000000"},
                {"String(Date.UTC(-271821, 3, 19, 23, 59, 59, 999))", "NaN"},
                {"String(new Date(0).setMilliseconds(1e300))", "NaN"},
                {"String(new Date(0).setMilliseconds(-1e20))", "NaN"},
                {"String(new Date(0).setSeconds(0, 1e300))", "NaN"},
                {"String(new Date(0).setMinutes(0, 0, 1e20))", "NaN"},
                {"String(new Date(0).setHours(1e20))", "NaN"},
                {"String(new Date(0).setHours(0, 0, 0, 1e300))", "NaN"},
                {"String(new Date(0).setDate(-1e20))", "NaN"},
                {"String(new Date(0).setMonth(1e20))", "NaN"},
                {"String(new Date(0).setMonth(0, 1e20))", "NaN"},
                {"String(new Date(0).setFullYear(1e20))", "NaN"},
                {"String(new Date(0).setFullYear(2020, 1e20))", "NaN"},
                {"String(new Date(0).setFullYear(2020, 0, 1e20))", "NaN"},
                {"String(new Date(NaN).setFullYear(2020, 0, 1e20))", "NaN"},
                {"String(new Date(0).setYear(1e20))", "NaN"},
                {"String(new Date(0).setYear(-1e300))", "NaN"},
                {"String(new Date(0).setTime(1e300))", "NaN"},
                {"String(new Date(0).setUTCMilliseconds(1e300))", "NaN"},
                {"String(new Date(0).setUTCSeconds(1e300))", "NaN"},
                {"String(new Date(0).setUTCMinutes(1e17))", "NaN"},
                {"String(new Date(0).setUTCHours(0, 1e112))", "NaN"},
                {"String(new Date(0).setUTCDate(1e20))", "NaN"},
                {"String(new Date(0).setUTCMonth(1e20))", "NaN"},
                {"String(new Date(0).setUTCFullYear(1e20))", "NaN"},
                {"String(new Date(0).setUTCFullYear(2020, 0, 1e20))", "NaN"},
                {"String(new Date(8.64e15).setMilliseconds(1e300))", "NaN"},
                {"String(new Date(-8.64e15).setSeconds(-1e300))", "NaN"},
                {"String(new Date('+275760-09-13T00:00:00.001Z').getTime())", "NaN"},
                {"String(Date.parse('-271821-04-19T23:59:59.999Z'))", "NaN"},
                {"String(Date.parse('+275760-09-13T00:00:00.000Z'))", "8640000000000000"},
                {"var d = new Date(2000, 0, 1, 12); d.setMinutes(1e11); local(d)", "valid,192132,5,6,22,40"},
                {"var d = new Date(2000, 0, 1, 12); d.setMinutes(-1e11); local(d)", "valid,-188133,6,28,1,20"},
                {"var d = new Date(2000, 0, 1, 12); d.setDate(1e8); local(d)", "NaN,NaN,NaN,NaN,NaN,NaN"},
                {"var d = new Date(2000, 0, 1, 12); d.setDate(-9e7); local(d)", "valid,-244412,4,14,12,0"},
                {"var d = new Date(2000, 0, 1, 12); d.setMonth(3e6); local(d)", "valid,252000,0,1,12,0"},
                {"var d = new Date(2000, 0, 1, 12); d.setFullYear(250000); local(d)", "valid,250000,0,1,12,0"},
                {"var d = new Date(2000, 0, 1, 12); d.setFullYear(-250000); local(d)", "valid,-250000,0,1,12,0"},
                {"var d = new Date(2000, 0, 1, 12); d.setSeconds(6e12); local(d)", "valid,192132,5,6,22,40"},
                {"var d = new Date(2000, 0, 1, 12); d.setMilliseconds(6e15); local(d)", "valid,192132,5,6,22,40"},
                {"var d = new Date(2000, 0, 1, 12); d.setHours(1.5e9); local(d)", "valid,173119,2,11,0,0"},
                {"var d = new Date(2000, 0, 1, 12); d.setYear(200000); local(d)", "valid,200000,0,1,12,0"},
                {"var d = new Date(200000, 5, 15, 12, 30); local(d)", "valid,200000,5,15,12,30"},
                {"var d = new Date(-200000, 5, 15, 12, 30); local(d)", "valid,-200000,5,15,12,30"},
                {"var d = new Date(2020, 0, 7e7, 12); local(d)", "valid,193673,5,27,12,0"},
                {"var d = new Date(0); d.setUTCMinutes(1e11); utc(d)", "6000000000000000,192102,5,7,10,40"},
                {"var d = new Date(0); d.setUTCDate(1e8); utc(d)", "8639999913600000,275760,8,12,0,0"},
                {"var d = new Date(0); d.setUTCFullYear(-250000); utc(d)", "-7951405219200000,-250000,0,1,0,0"},
                {"var d = new Date(Date.UTC(275760, 8, 13)); utc(d)", "8640000000000000,275760,8,13,0,0"},
                {"var d = new Date(-8.64e15); utc(d)", "-8640000000000000,-271821,3,20,0,0"},
                {"new Date(8.64e15).toISOString()", "+275760-09-13T00:00:00.000Z"},
                {"new Date(-8.64e15).toISOString()", "-271821-04-20T00:00:00.000Z"},
                {"new Date(6e15).getUTCFullYear() + ' ' + new Date(6e15).getFullYear()", "192102 192102"},
                {"new Date(-6e15).getUTCFullYear() + ' ' + new Date(-6e15).getFullYear()", "-188163 -188163"},
                {"String(new Date(6e15).getTimezoneOffset() === new Date(6e15 + 86400000 * 3).getTimezoneOffset())",
                 "true"},
                {"new Date(8.64e15).toLocaleDateString('en-US', {timeZone: 'UTC'})", "9/13/275760"},
                {"new Date(-8.64e15).toLocaleString('en-US', {timeZone: 'UTC'})", "4/20/271822, 12:00:00 AM"},
                {"new Intl.DateTimeFormat('en-US', {timeZone: 'UTC', year: 'numeric'}).format(6e15)", "192102"},
                {"String(new Date(8.64e15).toString().indexOf('275760') > 0)", "true"},
                {"String(new Date(-8.64e15).toDateString().indexOf('-271821') > 0)", "true"},
            };
            // The helper functions go in front of each script, so the row's own last expression
            // still supplies the result. Failure messages print the row alone; the helpers must be
            // added to run it by hand.
            for (const DateScriptCase& c : cases)
                EXPECT_EQ(realm.Outcome(fields + c.source), c.expected) << c.source;
        }

        TEST(DateBuiltins, TextsAndConversions)
        {
            // The slices depend on fixed widths in toString: 24 characters of date and time, the
            // hour at 16 and "GMT" at 25. Parsing the texts back gives the same time because the
            // sample has no milliseconds, which neither form prints. toJSON gives null for an
            // invalid date where toISOString throws. The default hint means string for a Date, so
            // + joins text while - subtracts: 5 - 1 is 4.
            RunDateCases({
                {"new Date(0).toUTCString() + '|' + new Date(0).toISOString()",
                 "Thu, 01 Jan 1970 00:00:00 GMT|1970-01-01T00:00:00.000Z"},
                {"new Date(NaN).toString() + '|' + new Date(NaN).toDateString() + '|' + new Date(NaN).toUTCString()",
                 "Invalid Date|Invalid Date|Invalid Date"},
                {"new Date(NaN).toISOString()", "throws RangeError: Invalid time value"},
                {"Date.prototype.toGMTString === Date.prototype.toUTCString", "true"},
                {"var d = new Date(2020, 0, 2, 3, 4, 5); d.toDateString() + '|' + d.toString().slice(0, 24)",
                 "Thu Jan 02 2020|Thu Jan 02 2020 03:04:05"},
                {"var d = new Date(2020, 0, 2, 3, 4, 5); Date.parse(d.toString()) === d.getTime() && "
                 "Date.parse(d.toUTCString()) === d.getTime()",
                 "true"},
                {"var t = new Date(0).toTimeString(); t.slice(0, 3) === new Date(0).toString().slice(16, 19)", "true"},
                {"new Date(0).toString().slice(25, 28)", "GMT"},
                {"new Date(NaN).toJSON() + ' ' + new Date(0).toJSON()", "null 1970-01-01T00:00:00.000Z"},
                {"Date.prototype.toJSON.call({toISOString() { return 'iso'; }})", "iso"},
                {"Date.prototype.toJSON.call({})", "throws TypeError: toISOString is not a function"},
                {"var d = new Date(0); Date.prototype[Symbol.toPrimitive].call(d, 'number') + ' ' + "
                 "(Date.prototype[Symbol.toPrimitive].call(d, 'default') === d.toString())",
                 "0 true"},
                {"Date.prototype[Symbol.toPrimitive].call(new Date(0))", "throws TypeError: Invalid hint"},
                {"Date.prototype[Symbol.toPrimitive].call(1, 'number')",
                 "throws TypeError: Date.prototype[Symbol.toPrimitive] called on a value that is not an object"},
                {"var d = Object.getOwnPropertyDescriptor(Date.prototype, Symbol.toPrimitive);"
                 "d.writable + ' ' + d.configurable + ' ' + d.value.name",
                 "false true [Symbol.toPrimitive]"},
                {"typeof (new Date(0) + 1) + ' ' + (new Date(5) - 1)", "string 4"},
            });
        }
    }
    }
}
