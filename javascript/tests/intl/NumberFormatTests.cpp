/*
 * Runs scripts against Intl.NumberFormat and Number and BigInt toLocaleString, comparing the text
 * of each outcome with an exact string. The tests go from resolving options, through plain
 * numbers, percent, currency, units and exponents, to the bound format function, ranges and the
 * locale methods. NUMBER_FORMAT_PARTS_HELPER expands to a complete table row that defines P in the
 * realm. As each table gets a new realm, a table whose rows call P has to include that row itself,
 * ahead of them. The macro is undefined again at the end.
 */
#include "javascript/tests/intl/IntlScriptTable.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace number_format_tests
    {
    namespace
    {
        using testing::IntlScriptCase;
        using testing::RunIntlScriptTable;

        // P(nf, x): the type:value pairs of formatToParts, joined with "|".
#define NUMBER_FORMAT_PARTS_HELPER \
    {"function P(nf, x) { return nf.formatToParts(x).map(function (p) { return p.type + ':' + p.value; }).join('|'); }" \
     " 'P'", "P"}

        // Options are checked when the formatter is built, before any number is formatted. A
        // currency or unit is validated even if the style does not use it, so currency 'US' throws
        // with the default decimal style. Leaving out the currency or unit that a style needs is a
        // TypeError, while a malformed or unknown value is a RangeError. Calling Intl.NumberFormat
        // without new also gives an instance, unlike the Locale, ListFormat and DisplayNames
        // constructors; "trueen" is that instanceof result followed by the locale.
        TEST(IntlNumberFormat, OptionsAndResolvedOptions)
        {
            // D prints the currency, then the minimum and maximum fraction digits: JPY00, USD22
            // and BHD33 follow the currency, XYZ falls back to two, and compact notation uses 0
            // and 3 instead. G shows how useGrouping resolves: true means always, falsy values
            // mean false, and the string 'true' means the default, which is auto, or min2 in
            // compact notation. The number 1 is turned into text and rejected like 'yes'. Setting
            // maximumSignificantDigits alone gives a minimum of 1 and removes the fraction digit
            // properties from the resolved object.
            static const IntlScriptCase cases[] = {
                {"Object.keys(new Intl.NumberFormat().resolvedOptions()).join()",
                 "locale,numberingSystem,style,minimumIntegerDigits,minimumFractionDigits,maximumFractionDigits,"
                 "useGrouping,notation,signDisplay,roundingIncrement,roundingMode,roundingPriority,trailingZeroDisplay"},
                {"var o = new Intl.NumberFormat().resolvedOptions(); [o.locale, o.numberingSystem, o.style,"
                 " o.minimumIntegerDigits, o.minimumFractionDigits, o.maximumFractionDigits, o.useGrouping, o.notation,"
                 " o.signDisplay, o.roundingIncrement, o.roundingMode, o.roundingPriority, o.trailingZeroDisplay].join()",
                 "en-US,latn,decimal,1,0,3,auto,standard,auto,1,halfExpand,auto,auto"},
                {"var nf = Intl.NumberFormat('en-GB'); (nf instanceof Intl.NumberFormat) + nf.resolvedOptions().locale",
                 "trueen"},
                {"function D(c, n) { var o = new Intl.NumberFormat('en', { style: 'currency', currency: c, notation: n })"
                 ".resolvedOptions(); return o.currency + o.minimumFractionDigits + o.maximumFractionDigits; }"
                 " [D('jpy'), D('usd'), D('XYZ'), D('BHD'), D('usd', 'compact')].join()",
                 "JPY00,USD22,XYZ22,BHD33,USD03"},
                {"new Intl.NumberFormat('en', { currency: 'US' })", "throws RangeError: Invalid currency code : US"},
                {"new Intl.NumberFormat('en', { style: 'currency', currency: 'USDX' })",
                 "throws RangeError: Invalid currency code : USDX"},
                {"new Intl.NumberFormat('en', { currency: 'U$D' })", "throws RangeError: Invalid currency code : U$D"},
                {"new Intl.NumberFormat('en', { style: 'currency' })",
                 "throws TypeError: Currency code is required with currency style."},
                {"new Intl.NumberFormat('en', { style: 'unit' })", "throws TypeError: Unit is required with unit style."},
                {"new Intl.NumberFormat('en', { style: 'unit', unit: 'kilometer-per-hour' }).resolvedOptions().unit",
                 "kilometer-per-hour"},
                {"new Intl.NumberFormat('en', { unit: 'kilometer-per-' })",
                 "throws RangeError: Invalid unit argument for Intl.NumberFormat() 'kilometer-per-'"},
                {"new Intl.NumberFormat('en', { style: 'unit', unit: 'furlong' })",
                 "throws RangeError: Invalid unit argument for Intl.NumberFormat() 'furlong'"},
                {"var o = new Intl.NumberFormat('en', { style: 'percent' }).resolvedOptions();"
                 " o.minimumFractionDigits + ',' + o.maximumFractionDigits",
                 "0,0"},
                {"var o = new Intl.NumberFormat('en', { style: 'percent', maximumFractionDigits: 2 }).resolvedOptions();"
                 " o.minimumFractionDigits + ',' + o.maximumFractionDigits",
                 "0,2"},
                {"var o = new Intl.NumberFormat('en', { notation: 'compact' }).resolvedOptions();"
                 " [o.compactDisplay, o.useGrouping, o.minimumFractionDigits, o.maximumFractionDigits].join()",
                 "short,min2,0,3"},
                {"function G(v, n) { return String(new Intl.NumberFormat('en', { useGrouping: v, notation: n })"
                 ".resolvedOptions().useGrouping); }"
                 " [G(true), G(false), G('true'), G('true', 'compact'), G(0), G(''), G('always')].join()",
                 "always,false,auto,min2,false,false,always"},
                {"new Intl.NumberFormat('en', { useGrouping: 'yes' })",
                 "throws RangeError: Value yes out of range for Intl.NumberFormat options property useGrouping"},
                {"new Intl.NumberFormat('en', { useGrouping: 1 })",
                 "throws RangeError: Value 1 out of range for Intl.NumberFormat options property useGrouping"},
                {"var o = new Intl.NumberFormat('en', { numberingSystem: 'arab', roundingMode: 'floor' })"
                 ".resolvedOptions(); o.numberingSystem + ',' + o.roundingMode",
                 "latn,halfExpand"},
                {"var n = 0; new Intl.NumberFormat('en', { get minimumFractionDigits() { ++n; return 1; } }); n", "2"},
                {"var o = new Intl.NumberFormat('en', { maximumSignificantDigits: 3 }).resolvedOptions();"
                 " [o.minimumSignificantDigits, o.maximumSignificantDigits, 'minimumFractionDigits' in o].join()",
                 "1,3,false"},
                {"new Intl.NumberFormat('en', { style: 'bogus' })",
                 "throws RangeError: Value bogus out of range for Intl options property style"},
                {"Intl.NumberFormat.prototype.resolvedOptions.call({})",
                 "throws TypeError: Method Intl.NumberFormat.prototype.resolvedOptions called on incompatible receiver"},
            };
            RunIntlScriptTable(cases);
        }

        // The sign is decided after rounding. With three fraction digits -0.0001 rounds to zero:
        // exceptZero then prints "0", while the default keeps the sign and prints "-0". The
        // 'negative' setting also drops the sign of negative zero but keeps that of -5.
        TEST(IntlNumberFormat, DecimalSignsAndGrouping)
        {
            // Grouping 'min2' needs two digits before the first separator, so 1000 stays whole and
            // 10000 becomes "10,000". The value 1e21 must be written out in full, although its
            // ordinary string form uses an exponent. The BigInt of 1500 sevens is far beyond the
            // range of a double, so it passes only if the digits never go through a Number;
            // comparing inside the script keeps the expected text down to "true". Calling format()
            // with no argument formats undefined, which gives NaN.
            static const IntlScriptCase cases[] = {
                NUMBER_FORMAT_PARTS_HELPER,
                {"var nf = new Intl.NumberFormat(); P(nf, 1234.5678)",
                 "integer:1|group:,|integer:234|decimal:.|fraction:568"},
                {"var nf = new Intl.NumberFormat(); [nf.format(0), nf.format(-0), nf.format(NaN), nf.format(-Infinity),"
                 " nf.format(1e21), nf.format(123456789n), nf.format('1234.5'), nf.format()].join(' ')",
                 "0 -0 NaN -∞ 1,000,000,000,000,000,000,000 123,456,789 1,234.5 NaN"},
                {"P(new Intl.NumberFormat(), -0) + ' ' + P(new Intl.NumberFormat(), NaN)", "minusSign:-|integer:0 nan:NaN"},
                {"var nf = new Intl.NumberFormat('en', { signDisplay: 'exceptZero' });"
                 " [nf.format(0), nf.format(-0), nf.format(-0.0001), nf.format(5)].join()",
                 "0,0,0,+5"},
                {"var nf = new Intl.NumberFormat('en', { signDisplay: 'negative' }); nf.format(-0) + ',' + nf.format(-5)",
                 "0,-5"},
                {"new Intl.NumberFormat('en', { signDisplay: 'never' }).format(-5)", "5"},
                {"new Intl.NumberFormat('en', { signDisplay: 'always' }).format(0)", "+0"},
                {"new Intl.NumberFormat().format(-0.0001)", "-0"},
                {"var nf = new Intl.NumberFormat('en', { useGrouping: 'min2' }); nf.format(1000) + ' ' + nf.format(10000)",
                 "1000 10,000"},
                {"new Intl.NumberFormat('en', { useGrouping: false }).format(1234567)", "1234567"},
                {"new Intl.NumberFormat('en', { minimumIntegerDigits: 3 }).format(5.1)", "005.1"},
                {"new Intl.NumberFormat('en', { maximumSignificantDigits: 2 }).format(0.012345)", "0.012"},
                {"var big = BigInt('7'.repeat(1500)); new Intl.NumberFormat('en', { useGrouping: false }).format(big) ==="
                 " big.toString()",
                 "true"},
                {"new Intl.NumberFormat().format(Symbol())", "throws TypeError: Cannot convert a Symbol value to a number"},
            };
            RunIntlScriptTable(cases);
        }

        // Percent style multiplies by 100 before rounding to no fraction digits, so 0.256 becomes
        // 25.6 and then "26%". Currencies round to their own digits: 1234.5 yen prints as ¥1,235.
        // Accounting style shows a negative amount in parentheses, which formatToParts reports as
        // two literal parts with no minusSign part.
        TEST(IntlNumberFormat, PercentCurrencyAndUnits)
        {
            // The bytes C2 A0 are the UTF-8 form of a no-break space, placed between a currency
            // code and the number. The literal is split right after them because a hex escape
            // takes in every hex digit that follows, so a digit of the amount would become part of
            // the escape. C fills in a missing options object because most calls pass only a
            // currency and a value. In the unit row the results stand in call order: 1 takes the
            // singular "hr" while 1.5 takes "hrs", and narrow style closes the gap in "5km" but
            // not in "5 B".
            static const IntlScriptCase cases[] = {
                NUMBER_FORMAT_PARTS_HELPER,
                {"var nf = new Intl.NumberFormat('en', { style: 'percent' }); nf.format(0.256) + ' ' + nf.format(0)",
                 "26% 0%"},
                {"function C(c, x, o) { o = o || {}; o.style = 'currency'; o.currency = c;"
                 " return new Intl.NumberFormat('en', o).format(x); }"
                 " [C('USD', 1234.5), C('USD', 1234.5, { currencyDisplay: 'code' }),"
                 " C('USD', 1234.5, { currencyDisplay: 'name' }), C('USD', 1, { currencyDisplay: 'name' }),"
                 " C('USD', 1, { currencyDisplay: 'name', maximumFractionDigits: 0 }),"
                 " C('USD', -5, { currencySign: 'accounting' }), C('USD', 5, { signDisplay: 'always' }),"
                 " C('JPY', 1234.5), C('CHF', 5), C('XYZ', 5), C('EUR', 5, { currencyDisplay: 'narrowSymbol' })].join('|')",
                 "$1,234.50|USD\xC2\xA0" "1,234.50|1,234.50 US dollars|1.00 US dollar|1 US dollars|($5.00)|+$5.00|¥1,235|"
                 "CHF\xC2\xA0" "5.00|XYZ\xC2\xA0" "5.00|€5.00"},
                {"P(new Intl.NumberFormat('en', { style: 'currency', currency: 'USD', currencySign: 'accounting' }), -5)",
                 "literal:(|currency:$|integer:5|decimal:.|fraction:00|literal:)"},
                {"function U(u, d, x) { return new Intl.NumberFormat('en', { style: 'unit', unit: u, unitDisplay: d })"
                 ".format(x); }"
                 " [U('hour', 'short', 1), U('hour', 'short', 5), U('hour', 'short', 1.5), U('hour', 'narrow', 5),"
                 " U('hour', 'long', 5), U('month', 'short', 5), U('byte', 'short', 5), U('byte', 'narrow', 5),"
                 " U('percent', 'short', 5), U('fahrenheit', 'narrow', 5), U('kilometer', 'short', NaN),"
                 " U('kilometer', 'narrow', 5), U('kilometer', 'long', 5), U('celsius', 'short', 5),"
                 " U('day', 'short', 5), U('day', 'narrow', 5), U('kilometer-per-hour', 'short', 50),"
                 " U('kilometer-per-hour', 'narrow', 50), U('kilometer-per-hour', 'long', 50)].join('|')",
                 "1 hr|5 hrs|1.5 hrs|5h|5 hours|5 mths|5 bytes|5 B|5%|5°|NaN km|5km|5 kilometers|5°C|5 days|5 d|"
                 "50 km/hr|50 km/h|50 kilometers per hour"},
            };
            RunIntlScriptTable(cases);
        }

        // Compact notation keeps two significant digits while the scaled value has one integer
        // digit and otherwise rounds to an integer: 1234 gives 1.2K, 12345 gives 12K, and 123
        // stays 123. Trillions are the largest step, so 1e15 prints as 1000T.
        TEST(IntlNumberFormat, CompactAndExponentNotation)
        {
            // Rounding can carry a value into the next step, and the suffix or exponent has to
            // follow. 999999 would round to 1000K and prints as 1M; 9.9996 rounds to 10.000 and
            // prints as 1E1; in engineering notation 999.999E3 with no fraction digits becomes
            // 1E6. Engineering exponents are multiples of three, so 0.00012 is 120E-6 there but
            // 1.2E-4 in scientific notation. The parts rows check that the exponent's minus sign
            // has its own type and that the space before "thousand" is a separate literal.
            static const IntlScriptCase cases[] = {
                NUMBER_FORMAT_PARTS_HELPER,
                {"var nf = new Intl.NumberFormat('en', { notation: 'compact' });"
                 " [1234, 12345, 999999, 1e15, 0.5, 123, -1234, 0].map(function (x) { return nf.format(x); }).join()",
                 "1.2K,12K,1M,1000T,0.5,123,-1.2K,0"},
                {"P(new Intl.NumberFormat('en', { notation: 'compact', compactDisplay: 'long' }), 1234)",
                 "integer:1|decimal:.|fraction:2|literal: |compact:thousand"},
                {"new Intl.NumberFormat('en', { notation: 'compact', maximumFractionDigits: 0 }).format(1500)", "2K"},
                {"var nf = new Intl.NumberFormat('en', { notation: 'scientific' });"
                 " [123456, 0.00012, 9.9996, 0].map(function (x) { return nf.format(x); }).join()",
                 "1.235E5,1.2E-4,1E1,0E0"},
                {"P(new Intl.NumberFormat('en', { notation: 'scientific' }), 0.00012)",
                 "integer:1|decimal:.|fraction:2|exponentSeparator:E|exponentMinusSign:-|exponentInteger:4"},
                {"var nf = new Intl.NumberFormat('en', { notation: 'engineering' }); nf.format(123456) + ',' +"
                 " nf.format(0.00012) + ',' + new Intl.NumberFormat('en', { notation: 'engineering',"
                 " maximumFractionDigits: 0 }).format(999999)",
                 "123.456E3,120E-6,1E6"},
            };
            RunIntlScriptTable(cases);
        }

        // The format property is a getter that returns the same function each time for one
        // formatter. That function is bound, so f(1234) works without a receiver; it has an empty
        // name and a length of 1.
        TEST(IntlNumberFormat, BoundFormatAndRanges)
        {
            // The commas in the first expected string do not all separate values: the last value
            // is "1,234". A range collapses to one number with "~" when both ends format to the
            // same text, not just when they are equal, so 1.0001 and 1 give "~1". NaN is accepted
            // as an end, but undefined throws, whereas format() prints NaN for it.
            static const IntlScriptCase cases[] = {
                {"var nf = new Intl.NumberFormat(); var f = nf.format;"
                 " [nf.format === nf.format, f.length, f.name === '', f(1234)].join()",
                 "true,1,true,1,234"},
                {"var nf = new Intl.NumberFormat(); [nf.formatRange(1, 5), nf.formatRange(5, 5), nf.formatRange(1.0001, 1),"
                 " nf.formatRange(NaN, 5)].join()",
                 "1–5,~5,~1,NaN–5"},
                {"new Intl.NumberFormat().formatRange(undefined, 5)", "throws TypeError: start or end is undefined"},
                {"Object.getOwnPropertyDescriptor(Intl.NumberFormat.prototype, 'format').get.call({})",
                 "throws TypeError: Method get Intl.NumberFormat.prototype.format called on incompatible receiver"},
                {"Intl.NumberFormat.prototype.formatToParts.call(1, 2)",
                 "throws TypeError: Method Intl.NumberFormat.prototype.formatToParts called on incompatible receiver"},
            };
            RunIntlScriptTable(cases);
        }

        // Number and BigInt values must give through toLocaleString the same text as an
        // Intl.NumberFormat. The first row compares the two directly, so it holds even if the
        // format itself changes; the others compare with fixed text.
        TEST(IntlNumberFormat, ToLocaleStringUsesTheEngine)
        {
            static const IntlScriptCase cases[] = {
                {"(1234.5).toLocaleString() === new Intl.NumberFormat('en-US').format(1234.5)", "true"},
                {"1234n.toLocaleString()", "1,234"},
                {"(0.256).toLocaleString('en', { style: 'percent' })", "26%"},
                {"(5).toLocaleString('en', { minimumFractionDigits: 2 })", "5.00"},
                {"(-3.5).toLocaleString()", "-3.5"},
                {"(5).toLocaleString('en', { style: 'invalid' })",
                 "throws RangeError: Value invalid out of range for Intl options property style"},
            };
            RunIntlScriptTable(cases);
        }
    }
    }
}

#undef NUMBER_FORMAT_PARTS_HELPER
