/*
 * Formats lists through Intl.ListFormat in scripts and compares the text of each result, or of the
 * error thrown, with an exact string. The first test fixes the joining words and punctuation, the
 * second which inputs are accepted and how the rest fail. Rows of a table run in order in one
 * realm, so a helper function has to be defined ahead of the rows that call it.
 */
#include "javascript/tests/intl/IntlScriptTable.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace list_format_tests
    {
    namespace
    {
        using testing::IntlScriptCase;
        using testing::RunIntlScriptTable;

        // L formats five lists, from no items up to four, and joins the results with "|". The
        // empty list gives an empty first field, which is why the expected strings start with a
        // bar. A "#" separates styles checked in the same row.
        TEST(IntlListFormat, SeparatorsByTypeAndStyle)
        {
            // The helper row ends in the bare string 'L' to give it a known completion value, as a
            // function declaration has none. L() leaves both options undefined and so tests the
            // defaults, conjunction and long.
            static const IntlScriptCase cases[] = {
                {"function L(type, style) { var f = new Intl.ListFormat('en', { type: type, style: style });"
                 " return [[], ['a'], ['a', 'b'], ['a', 'b', 'c'], ['a', 'b', 'c', 'd']].map(function (l) {"
                 " return f.format(l); }).join('|'); } 'L'",
                 "L"},
                {"L()", "|a|a and b|a, b, and c|a, b, c, and d"},
                {"L('conjunction', 'short')", "|a|a & b|a, b, & c|a, b, c, & d"},
                {"L('conjunction', 'narrow')", "|a|a, b|a, b, c|a, b, c, d"},
                {"[L('disjunction', 'long'), L('disjunction', 'short'), L('disjunction', 'narrow')].join('#')",
                 "|a|a or b|a, b, or c|a, b, c, or d#|a|a or b|a, b, or c|a, b, c, or d#|a|a or b|a, b, or c|a, b, c, or d"},
                {"L('unit', 'long') + '#' + L('unit', 'short')", "|a|a, b|a, b, c|a, b, c, d#|a|a, b|a, b, c|a, b, c, d"},
                {"L('unit', 'narrow')", "|a|a b|a b c|a b c d"},
                {"JSON.stringify(new Intl.ListFormat().formatToParts(['a', 'b']))",
                 "[{\"type\":\"element\",\"value\":\"a\"},{\"type\":\"literal\",\"value\":\" and \"},"
                 "{\"type\":\"element\",\"value\":\"b\"}]"},
                {"var o = new Intl.ListFormat().resolvedOptions(); [o.locale, o.type, o.style].join()",
                 "en-US,conjunction,long"},
            };
            RunIntlScriptTable(cases);
        }

        // A string counts as an iterable of its characters, so 'abc' becomes "a, b, and c". An
        // omitted list formats as empty text, while null is an error.
        TEST(IntlListFormat, IterablesAndErrors)
        {
            // The hand-written iterator yields 'a', then the number 2, and never reports done.
            // Formatting must stop at the 2 and call the iterator's return(), which sets closed
            // before the catch block reads it; hence the trailing "true".
            static const IntlScriptCase cases[] = {
                {"new Intl.ListFormat().format('abc') + '|' + new Intl.ListFormat().format()", "a, b, and c|"},
                {"new Intl.ListFormat().format(null)", "throws TypeError: The list is not iterable"},
                {"new Intl.ListFormat().format(5)", "throws TypeError: The list is not iterable"},
                {"new Intl.ListFormat().format(['a', 1])", "throws TypeError: Iterable yielded a value that is not a string"},
                {"var closed = false; var it = { [Symbol.iterator]() { var n = 0; return { next() {"
                 " return { value: n++ === 0 ? 'a' : 2, done: false }; }, return() { closed = true; return {}; } }; } };"
                 " try { new Intl.ListFormat().format(it); } catch (e) { String(e) + ' ' + closed; }",
                 "TypeError: Iterable yielded a value that is not a string true"},
                {"new Intl.ListFormat('en', 5)", "throws TypeError: Options must be an object"},
                {"Intl.ListFormat()", "throws TypeError: Constructor Intl.ListFormat requires 'new'"},
                {"new Intl.ListFormat('en', { type: 'both' })",
                 "throws RangeError: Value both out of range for Intl options property type"},
                {"Intl.ListFormat.prototype.format.call({}, [])",
                 "throws TypeError: Method Intl.ListFormat.prototype.format called on incompatible receiver"},
            };
            RunIntlScriptTable(cases);
        }
    }
    }
}
