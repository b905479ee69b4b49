/*
 * Runs short scripts that create Intl.DateTimeFormat objects and compares what they yield with
 * exact English text. Each test hands RunIntlScriptTable a table of scripts and expected results,
 * where a text starting with "throws" stands for an exception, given as error name and message.
 * Rows of one table share their globals: helpers and objects declared by an early row are used by
 * later ones, so the order of rows matters. The tables go from output patterns, through date
 * boundaries and hour cycles, to rejected options and the behaviour of the built-in functions.
 */
#include "javascript/tests/intl/IntlScriptTable.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace date_time_format_tests
    {
    namespace
    {
        using testing::IntlScriptCase;
        using testing::RunIntlScriptTable;

        // 2024-01-15 10:05:09.678 UTC, formatted in UTC or at a fixed offset
        // so the results do not depend on the machine's zone.
        TEST(IntlDateTimeFormat, PatternsFromOptions)
        {
            // The first row declares T and F for the rows below and ends in 'F' so that it has a
            // known result of its own. F fills in UTC only when no zone is given, which lets the
            // last row shift the same instant: 10:05 UTC is 15:35 at +05:30, shown as "3 PM" with
            // the hour alone, and 02:05 at -08. Fraction digits are cut, not rounded: 9.678
            // seconds with two digits gives "9.67". A day period takes the place of AM in a
            // 12-hour pattern and is dropped under h23.
            static const IntlScriptCase cases[] = {
                {"var T = Date.UTC(2024, 0, 15, 10, 5, 9, 678); function F(o) { o = o || {};"
                 " if (o.timeZone === undefined) o.timeZone = 'UTC'; return new Intl.DateTimeFormat('en-US', o).format(T); } 'F'",
                 "F"},
                {"F()", "1/15/2024"},
                {"F({ dateStyle: 'full', timeStyle: 'full' })",
                 "Monday, January 15, 2024 at 10:05:09 AM Coordinated Universal Time"},
                {"F({ dateStyle: 'medium', timeStyle: 'short' })", "Jan 15, 2024, 10:05 AM"},
                {"F({ dateStyle: 'short', timeStyle: 'long' })", "1/15/24, 10:05:09 AM UTC"},
                {"F({ timeStyle: 'short' })", "10:05 AM"},
                {"F({ month: 'long', day: 'numeric' })", "January 15"},
                {"F({ weekday: 'short', day: 'numeric' })", "15 Mon"},
                {"F({ weekday: 'narrow' }) + '|' + F({ month: 'narrow', year: 'numeric' })", "M|J 2024"},
                {"F({ hour: 'numeric', hour12: false })", "10"},
                {"F({ minute: 'numeric' }) + '|' + F({ hour: 'numeric', minute: 'numeric' })", "5|10:05 AM"},
                {"F({ era: 'short' }) + '|' + F({ year: 'numeric', era: 'long' })", "1/15/2024 AD|2024 Anno Domini"},
                {"F({ dayPeriod: 'long', hour: 'numeric', hourCycle: 'h23' })", "10"},
                {"F({ dayPeriod: 'long', hour: 'numeric' }) + '|' + F({ dayPeriod: 'short' })",
                 "10 in the morning|in the morning"},
                {"F({ timeZoneName: 'short' })", "1/15/2024, UTC"},
                {"F({ second: 'numeric', fractionalSecondDigits: 2 })", "9.67"},
                {"F({ month: '2-digit', day: '2-digit', year: '2-digit' })", "01/15/24"},
                {"F({ hour: 'numeric', timeZone: '+05:30' }) + '|' + F({ hour: '2-digit', minute: '2-digit', timeZone: '-08' })",
                 "3 PM|02:05 AM"},
            };
            RunIntlScriptTable(cases);
        }

        // Holds the cases where a field changes at a boundary: a zone that moves the date, years
        // before year 1, midnight in the four hour cycles, exact noon, and zone names for an
        // offset as against UTC.
        TEST(IntlDateTimeFormat, FieldsAndHourCycles)
        {
            // Etc/GMT+8 lies eight hours behind UTC despite its plus sign, so time 0 falls on
            // Wednesday 12/31/1969. Date.UTC maps years 0 to 99 onto 1900 and later, hence
            // setUTCFullYear(0) to reach the real year 0, which is 1 BC; year -1 is 2 BC. At 00:30
            // the hour reads 12, 0, 24 or 00 depending on the cycle. "n" appears at noon exactly,
            // and one second later the text is already "in the afternoon". For the zone names,
            // 22:00 UTC plus 5:30 is 03:30 the next day, so the hour is "3 AM".
            static const IntlScriptCase cases[] = {
                {"function G(t, o) { o.timeZone = o.timeZone || 'UTC'; return new Intl.DateTimeFormat('en', o).format(t); } 'G'",
                 "G"},
                {"G(0, {}) + '|' + G(0, { timeZone: 'Etc/GMT+8' }) + '|' + G(0, { timeZone: 'Etc/GMT+8', weekday: 'long' })",
                 "1/1/1970|12/31/1969|Wednesday"},
                {"var y0 = Date.UTC(0, 0, 1); y0 = new Date(y0).setUTCFullYear(0);"
                 " G(y0, { year: 'numeric', era: 'short' }) + '|' + G(new Date(0).setUTCFullYear(-1), { year: 'numeric', era: 'short' })",
                 "1 BC|2 BC"},
                {"G(Date.UTC(2005, 5, 1), { year: '2-digit' })", "05"},
                {"var H = Date.UTC(2024, 0, 1, 0, 30); ['h12', 'h11', 'h24', 'h23'].map(function (c) {"
                 " return G(H, { hour: 'numeric', hourCycle: c }); }).join('|')",
                 "12 AM|0 AM|24|00"},
                {"[Date.UTC(2024, 0, 1, 12), Date.UTC(2024, 0, 1, 12, 0, 1), Date.UTC(2024, 0, 1, 18)].map(function (t) {"
                 " return G(t, { hour: 'numeric', dayPeriod: 'narrow' }); }).join('|')",
                 "12 n|12 in the afternoon|6 in the evening"},
                {"var D = Date.UTC(2024, 0, 15, 22); ['long', 'short', 'shortOffset', 'longOffset', 'shortGeneric', 'longGeneric'].map(function (s) {"
                 " return G(D, { hour: 'numeric', timeZone: '+05:30', timeZoneName: s }); }).join('|')",
                 "3 AM GMT+05:30|3 AM GMT+5:30|3 AM GMT+5:30|3 AM GMT+05:30|3 AM GMT+5:30|3 AM GMT+05:30"},
                {"['long', 'short', 'shortOffset', 'longGeneric'].map(function (s) {"
                 " return G(0, { timeZoneName: s }); }).join('|')",
                 "1/1/1970, Coordinated Universal Time|1/1/1970, UTC|1/1/1970, GMT|1/1/1970, Coordinated Universal Time"},
            };
            RunIntlScriptTable(cases);
        }

        // Separates values that are well formed but unsupported, which fall back, from malformed
        // or conflicting ones, which throw. The messages are compared in full, so rewording one in
        // the engine fails a row here.
        TEST(IntlDateTimeFormat, OptionErrors)
        {
            // 'hebrew' has a valid shape and resolves to gregory, while 'he' is too short and
            // 'gregory-' ends in an empty subtag. Offsets come back as sign, two-digit hours and
            // minutes, so '+05' becomes "+05:00"; '+5:30' lacks a digit and '+24:00' is past the
            // last hour. Named zones match without regard to case, and aliases of UTC collapse to
            // "UTC". The length 97 shows that a long name is quoted whole: 29 characters of
            // message text, 8 for 'America/' and 60 for the x's. The default zone depends on the
            // machine, so that row checks only its type and that it isn't empty.
            static const IntlScriptCase cases[] = {
                {"new Intl.DateTimeFormat('en', { calendar: 'hebrew' }).resolvedOptions().calendar", "gregory"},
                {"new Intl.DateTimeFormat('en', { calendar: 'he' })", "throws RangeError: Invalid calendar : he"},
                {"new Intl.DateTimeFormat('en', { calendar: 'gregory-' })", "throws RangeError: Invalid calendar : gregory-"},
                {"new Intl.DateTimeFormat('en', { numberingSystem: 'x' })", "throws RangeError: Invalid numberingSystem : x"},
                {"new Intl.DateTimeFormat('en', { month: 'tiny' })",
                 "throws RangeError: Value tiny out of range for Intl options property month"},
                {"new Intl.DateTimeFormat('en', { fractionalSecondDigits: 4 })",
                 "throws RangeError: fractionalSecondDigits value is out of range."},
                {"new Intl.DateTimeFormat('en', { dateStyle: 'short', weekday: 'long' })",
                 "throws TypeError: Can't set option weekday when dateStyle is used"},
                {"new Intl.DateTimeFormat('en', { timeStyle: 'short', year: 'numeric' })",
                 "throws TypeError: Can't set option year when timeStyle is used"},
                {"['+05:30', '+0530', '+05', 'utc', 'Etc/Zulu', 'GMT-0', 'etc/gmt-14', 'Etc/GMT+12'].map(function (z) {"
                 " return new Intl.DateTimeFormat('en', { timeZone: z }).resolvedOptions().timeZone; }).join()",
                 "+05:30,+05:30,+05:00,UTC,UTC,UTC,Etc/GMT-14,Etc/GMT+12"},
                {"new Intl.DateTimeFormat('en', { timeZone: '+24:00' })",
                 "throws RangeError: Invalid time zone specified: +24:00"},
                {"new Intl.DateTimeFormat('en', { timeZone: '+5:30' })",
                 "throws RangeError: Invalid time zone specified: +5:30"},
                {"new Intl.DateTimeFormat('en', { timeZone: 'Nowhere/Atlantis' })",
                 "throws RangeError: Invalid time zone specified: Nowhere/Atlantis"},
                {"try { new Intl.DateTimeFormat('en', { timeZone: 'America/' + 'x'.repeat(60) }); } catch (e) {"
                 " e.message.length + ' ' + e.name; }",
                 "97 RangeError"},
                {"var z = new Intl.DateTimeFormat().resolvedOptions().timeZone; typeof z + ' ' + (z.length > 0)",
                 "string true"},
                {"new Intl.DateTimeFormat('en', { timeZone: Symbol() })",
                 "throws TypeError: Cannot convert a Symbol value to a string"},
                {"new Date(0).toLocaleDateString('en', { timeStyle: 'short' })", "throws TypeError: Invalid option : timeStyle"},
                {"new Date(0).toLocaleTimeString('en', { dateStyle: 'short' })", "throws TypeError: Invalid option : dateStyle"},
            };
            RunIntlScriptTable(cases);
        }

        TEST(IntlDateTimeFormat, BuiltIns)
        {
            // The f made in the first row serves the range and error rows. A time of 8.64e15 ms is
            // the largest a Date can hold, so one more is invalid. A range within one day prints a
            // single date; 86400000 ms later gives two dates of five parts each, with one shared
            // separator between them. The throwing valueOf shows that a bad start is rejected
            // before the end is converted, and the throwing timeZone getter that an invalid date
            // returns before its options are read. slice(4) skips locale, calendar,
            // numberingSystem and timeZone. hour12: false overrides hourCycle, giving h23, and
            // hourCycle is left out when no hour is shown.
            static const IntlScriptCase cases[] = {
                {"var f = new Intl.DateTimeFormat('en', { timeZone: 'UTC' }); var g = f.format;"
                 " [g === f.format, JSON.stringify(g.name), g.length, g(0)].join()",
                 "true,\"\",1,1/1/1970"},
                {"Intl.DateTimeFormat.prototype.format",
                 "throws TypeError: Method get Intl.DateTimeFormat.prototype.format called on incompatible receiver"},
                {"Intl.DateTimeFormat.prototype.formatToParts.call({}, 0)",
                 "throws TypeError: Method Intl.DateTimeFormat.prototype.formatToParts called on incompatible receiver"},
                {"f.format(NaN)", "throws RangeError: Invalid time value"},
                {"f.format(8.64e15 + 1)", "throws RangeError: Invalid time value"},
                {"typeof f.format() + ' ' + typeof f.formatToParts()", "string object"},
                {"JSON.stringify(new Intl.DateTimeFormat('en', { timeZone: 'UTC', hour: 'numeric' }).formatToParts(0))",
                 "[{\"type\":\"hour\",\"value\":\"12\"},{\"type\":\"literal\",\"value\":\" \"},"
                 "{\"type\":\"dayPeriod\",\"value\":\"AM\"}]"},
                {"f.formatRange(0, 1000)", "1/1/1970"},
                {"f.formatRange(0, 86400000) === '1/1/1970\\u2009\\u2013\\u20091/2/1970'", "true"},
                {"JSON.stringify(f.formatRangeToParts(0, 86400000).map(function (p) { return p.source; }))",
                 "[\"startRange\",\"startRange\",\"startRange\",\"startRange\",\"startRange\",\"shared\","
                 "\"endRange\",\"endRange\",\"endRange\",\"endRange\",\"endRange\"]"},
                {"f.formatRange(0)", "throws TypeError: startDate and endDate are required"},
                {"f.formatRange(NaN, { valueOf: function () { throw 1; } })", "throws RangeError: Invalid time value"},
                {"Object.keys(new Intl.DateTimeFormat('en-US', { timeZone: 'UTC' }).resolvedOptions()).join()",
                 "locale,calendar,numberingSystem,timeZone,year,month,day"},
                {"var o = new Intl.DateTimeFormat('en', { timeStyle: 'short' }).resolvedOptions();"
                 " Object.keys(o).slice(4).join() + ' ' + o.hourCycle + ' ' + o.hour12",
                 "hourCycle,hour12,timeStyle h12 true"},
                {"var r = new Intl.DateTimeFormat('en', { hour: 'numeric', minute: 'numeric', second: 'numeric' }).resolvedOptions();"
                 " [r.hour, r.minute, r.second].join()",
                 "numeric,2-digit,2-digit"},
                {"var r = new Intl.DateTimeFormat('en', { minute: 'numeric', second: 'numeric' }).resolvedOptions();"
                 " [r.minute, r.second, r.hourCycle].join()",
                 "numeric,2-digit,"},
                {"var r = new Intl.DateTimeFormat('en', { hour: 'numeric', hour12: false, hourCycle: 'h11' }).resolvedOptions();"
                 " [r.hourCycle, r.hour12, r.hour].join() + ' ' + ('hourCycle' in new Intl.DateTimeFormat('en', { hourCycle: 'h11' }).resolvedOptions())",
                 "h23,false,2-digit false"},
                {"new Date(NaN).toLocaleString('en', { get timeZone() { throw 1; } })", "Invalid Date"},
                {"new Date(Date.UTC(2024, 0, 15, 10, 5, 9)).toLocaleString('en', { timeZone: 'UTC' }) + '|' +"
                 " new Date(Date.UTC(2024, 0, 15, 10, 5, 9)).toLocaleDateString('en', { timeZone: 'UTC' }) + '|' +"
                 " new Date(Date.UTC(2024, 0, 15, 10, 5, 9)).toLocaleTimeString('en', { timeZone: 'UTC' })",
                 "1/15/2024, 10:05:09 AM|1/15/2024|10:05:09 AM"},
                {"Date.prototype.toLocaleString.call({})", "throws TypeError: this is not a Date object."},
            };
            RunIntlScriptTable(cases);
        }
    }
    }
}
