/*
 * Feeds small scripts to a shared table runner and compares what Intl.PluralRules answers with a
 * literal string per row. One table exercises select() and the constructor, the other
 * selectRange(), resolvedOptions() and the receiver check. A row that has to fail spells out the
 * error's name and message, so a change of wording in the engine fails here too.
 */
#include "javascript/tests/intl/IntlScriptTable.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace plural_rules_tests
    {
    namespace
    {
        using testing::IntlScriptCase;
        using testing::RunIntlScriptTable;

        TEST(IntlPluralRules, CardinalAndOrdinalCategories)
        {
            // The category follows the formatted digits, not the bare number. With
            // minimumFractionDigits 1 the value 1 counts as 1.0 and is other; with
            // maximumFractionDigits 0 the value 1.4 rounds to 1 and is one; 0.9999 rounds to 1 at
            // the default three digits.
            static const IntlScriptCase cases[] = {
                {"var c = new Intl.PluralRules('en');"
                 " [1, -1, 1.0, 0, 2, 1.5, NaN, 0.9999, '1'].map(function (x) { return c.select(x); }).join()",
                 "one,one,one,other,other,other,other,one,one"},
                {"new Intl.PluralRules('en', { minimumFractionDigits: 1 }).select(1)", "other"},
                {"new Intl.PluralRules('en', { maximumFractionDigits: 0 }).select(1.4)", "one"},
                {"var o = new Intl.PluralRules('en', { type: 'ordinal' });"
                 " [1, 21, 101, 2, 22, 3, 23, 4, 11, 12, 13, 111, 0, 2.5].map(function (x) { return o.select(x); }).join()",
                 "one,one,one,two,two,few,few,other,other,other,other,other,other,other"},
                {"new Intl.PluralRules().select(1n)", "throws TypeError: Cannot convert a BigInt value to a number"},
                {"new Intl.PluralRules('en', { type: 'plural' })",
                 "throws RangeError: Value plural out of range for Intl options property type"},
                {"Intl.PluralRules()", "throws TypeError: Constructor Intl.PluralRules requires 'new'"},
            };
            RunIntlScriptTable(cases);
        }

        TEST(IntlPluralRules, RangesAndResolvedOptions)
        {
            // A range takes the category of its end here: 1 to 2 is other, 0 to 1 is one, and 5 to
            // 1 shows that a start above the end is accepted.
            static const IntlScriptCase cases[] = {
                {"var c = new Intl.PluralRules('en'); [c.selectRange(1, 2), c.selectRange(0, 1), c.selectRange(5, 1)].join()",
                 "other,one,one"},
                {"new Intl.PluralRules('en').selectRange(1, NaN)", "throws RangeError: start or end is NaN"},
                {"new Intl.PluralRules('en').selectRange(undefined, 1)", "throws TypeError: start or end is undefined"},
                {"var o = new Intl.PluralRules('en', { type: 'ordinal' }).resolvedOptions();"
                 " Object.keys(o).map(function (k) { return k + '=' + o[k]; }).join(' ')",
                 "locale=en type=ordinal minimumIntegerDigits=1 minimumFractionDigits=0 maximumFractionDigits=3"
                 " pluralCategories=few,one,two,other roundingIncrement=1 roundingMode=halfExpand roundingPriority=auto"
                 " trailingZeroDisplay=auto"},
                {"Intl.PluralRules.prototype.select.call(new Intl.NumberFormat(), 1)",
                 "throws TypeError: Method Intl.PluralRules.prototype.select called on incompatible receiver"},
            };
            RunIntlScriptTable(cases);
        }
    }
    }
}
