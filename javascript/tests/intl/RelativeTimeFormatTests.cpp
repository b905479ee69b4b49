/*
 * Checks the phrases, parts, options and errors of Intl.RelativeTimeFormat by running script rows
 * through the shared table runner. The first table joins several format() results with "|" so that
 * one row covers a whole style, and serialises formatToParts() as JSON so that key order counts as
 * well. The second table holds the calls that have to throw, with the full message.
 */
#include "javascript/tests/intl/IntlScriptTable.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace relative_time_format_tests
    {
    namespace
    {
        using testing::IntlScriptCase;
        using testing::RunIntlScriptTable;

        TEST(IntlRelativeTimeFormat, PhrasesByStyle)
        {
            // The sign of zero picks the tense: 0 gives "in 0 days" and -0 gives "0 days ago". The
            // noun follows the rounded number, so 1.23456 becomes "1.235 hours". With numeric set
            // to auto a word replaces the number where English has one, as in yesterday, while -1
            // hour stays "1 hour ago". In the parts, number pieces carry the singular unit even
            // when "days" was passed, and literal pieces carry no unit.
            static const IntlScriptCase cases[] = {
                {"var f = new Intl.RelativeTimeFormat('en'); [f.format(3, 'day'), f.format(-3, 'days'), f.format(1, 'day'),"
                 " f.format(1.5, 'day'), f.format(0, 'day'), f.format(-0, 'day'), f.format(1234, 'day'),"
                 " f.format(1.23456, 'hour')].join('|')",
                 "in 3 days|3 days ago|in 1 day|in 1.5 days|in 0 days|0 days ago|in 1,234 days|in 1.235 hours"},
                {"var f = new Intl.RelativeTimeFormat('en', { style: 'short' });"
                 " [f.format(3, 'hour'), f.format(2, 'quarter'), f.format(-1, 'quarter')].join('|')",
                 "in 3 hr.|in 2 qtrs.|1 qtr. ago"},
                {"var f = new Intl.RelativeTimeFormat('en', { style: 'narrow' });"
                 " [f.format(3, 'hour'), f.format(-3, 'hour'), f.format(3, 'day'), f.format(3, 'month')].join('|')",
                 "in 3h|3h ago|in 3 d|in 3 mo"},
                {"var f = new Intl.RelativeTimeFormat('en', { numeric: 'auto' });"
                 " [f.format(-1, 'day'), f.format(0, 'second'), f.format(-1, 'hour'), f.format(-0, 'day'),"
                 " new Intl.RelativeTimeFormat('en', { numeric: 'auto', style: 'short' }).format(1, 'week')].join('|')",
                 "yesterday|now|1 hour ago|0 days ago|next wk."},
                {"JSON.stringify(new Intl.RelativeTimeFormat('en').formatToParts(-1234.5, 'days'))",
                 "[{\"type\":\"integer\",\"value\":\"1\",\"unit\":\"day\"},{\"type\":\"group\",\"value\":\",\",\"unit\":\"day\"},"
                 "{\"type\":\"integer\",\"value\":\"234\",\"unit\":\"day\"},{\"type\":\"decimal\",\"value\":\".\",\"unit\":\"day\"},"
                 "{\"type\":\"fraction\",\"value\":\"5\",\"unit\":\"day\"},{\"type\":\"literal\",\"value\":\" days ago\"}]"},
                {"JSON.stringify(new Intl.RelativeTimeFormat('en').formatToParts(10, 'second')[0])",
                 "{\"type\":\"literal\",\"value\":\"in \"}"},
                {"JSON.stringify(new Intl.RelativeTimeFormat('en', { numeric: 'auto' }).formatToParts(1, 'day'))",
                 "[{\"type\":\"literal\",\"value\":\"tomorrow\"}]"},
                {"var o = new Intl.RelativeTimeFormat().resolvedOptions(); Object.keys(o).map(function (k) {"
                 " return k + '=' + o[k]; }).join(' ')",
                 "locale=en-US style=long numeric=always numberingSystem=latn"},
            };
            RunIntlScriptTable(cases);
        }

        TEST(IntlRelativeTimeFormat, Errors)
        {
            // Unit names are matched exactly: "s" and "Day" are refused just like "fortnight". The
            // row with both NaN and "fortnight" fixes the order of the checks, since the value
            // error is the one expected although the unit is wrong too.
            static const IntlScriptCase cases[] = {
                {"new Intl.RelativeTimeFormat().format(1, 'fortnight')",
                 "throws RangeError: Invalid unit argument for format() 'fortnight'"},
                {"new Intl.RelativeTimeFormat().format(1, 's')", "throws RangeError: Invalid unit argument for format() 's'"},
                {"new Intl.RelativeTimeFormat().format(1, 'Day')", "throws RangeError: Invalid unit argument for format() 'Day'"},
                {"new Intl.RelativeTimeFormat().format(Infinity, 'day')", "throws RangeError: Invalid value for relative time"},
                {"new Intl.RelativeTimeFormat().format(NaN, 'fortnight')", "throws RangeError: Invalid value for relative time"},
                {"Intl.RelativeTimeFormat()", "throws TypeError: Constructor Intl.RelativeTimeFormat requires 'new'"},
                {"new Intl.RelativeTimeFormat('en', { numeric: 'never' })",
                 "throws RangeError: Value never out of range for Intl options property numeric"},
                {"Intl.RelativeTimeFormat.prototype.format.call(new Intl.PluralRules(), 1, 'day')",
                 "throws TypeError: Method Intl.RelativeTimeFormat.prototype.format called on incompatible receiver"},
            };
            RunIntlScriptTable(cases);
        }
    }
    }
}
