/*
 * Runs scripts against Intl.Locale and Intl.DisplayNames and compares the text of each outcome
 * with an exact string. Two tests cover locales: first how a tag and its options are parsed,
 * merged and written back, then how likely subtags are added and removed. The third covers looking
 * up names for codes. Rows reuse global names such as l, d and o, but each assigns what it needs
 * before reading it, so no row depends on the result of an earlier one. The two object kinds also
 * serve as wrong receivers for each other's methods.
 */
#include "javascript/tests/intl/IntlScriptTable.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace locale_and_display_names_tests
    {
    namespace
    {
        using testing::IntlScriptCase;
        using testing::RunIntlScriptTable;

        // Options win over what the tag says: 'en-u-kn' with numeric: false is written back as
        // "en-u-kn-false", whereas the tag alone means true. Keywords come out sorted by key, so
        // nu before ca in the input becomes ca before nu. Transform and private-use parts, the
        // attribute and unknown keys such as xx are dropped from the result. Text after "x" is
        // private use, so a "u-ca" found there must not set the calendar.
        TEST(IntlLocale, TagsOptionsAndKeywords)
        {
            // Letter case is handled in two ways. Subtags and free-form keyword values are
            // normalised, so 'cyrl' becomes Cyrl and 'BUDDHIST' becomes buddhist, but values from
            // a fixed set are matched exactly and caseFirst 'Upper' throws. An absent keyword
            // reads as undefined, which join() turns into an empty field, except numeric, which
            // reads as false; that gives ",,,false". Passing a Locale object as the tag carries
            // its keywords over. In a subclass the constructor returns an instance of that
            // subclass, yet maximize() returns a plain Intl.Locale.
            const IntlScriptCase cases[] = {
                {"var l = new Intl.Locale('EN-latn-us'); [l.language, l.script, l.region, l.baseName, l.toString()].join()",
                 "en,Latn,US,en-Latn-US,en-Latn-US"},
                {"var l = new Intl.Locale('en-u-kn', { numeric: false }); l.toString() + ' ' + l.numeric",
                 "en-u-kn-false false"},
                {"var l = new Intl.Locale('en-u-kn'); l.toString() + ' ' + l.numeric", "en-u-kn true"},
                {"new Intl.Locale('en-u-nu-thai-ca-buddhist').toString()", "en-u-ca-buddhist-nu-thai"},
                {"new Intl.Locale('en-t-ja-x-foo').toString()", "en"},
                {"String(new Intl.Locale('en-x-priv-u-ca-foo').calendar)", "undefined"},
                {"new Intl.Locale('ru', { script: 'cyrl' }).toString()", "ru-Cyrl"},
                {"new Intl.Locale('es', { region: '419' }).toString()", "es-419"},
                {"new Intl.Locale('es', { region: 'U1' })", "throws RangeError: Incorrect locale information provided"},
                {"new Intl.Locale('en', { language: 'abcd' })", "throws RangeError: Incorrect locale information provided"},
                {"new Intl.Locale('en', { script: 'lat' })", "throws RangeError: Incorrect locale information provided"},
                {"new Intl.Locale('en', { calendar: 'BUDDHIST' }).calendar", "buddhist"},
                {"new Intl.Locale('en', { caseFirst: 'Upper' })",
                 "throws RangeError: Value Upper out of range for Intl options property caseFirst"},
                {"new Intl.Locale('en', { hourCycle: 'h25' })",
                 "throws RangeError: Value h25 out of range for Intl options property hourCycle"},
                {"var l = new Intl.Locale('en', { hourCycle: 'h12', caseFirst: 'lower', collation: 'PHONEBK',"
                 " numberingSystem: 'LATN' }); [l.hourCycle, l.caseFirst, l.collation, l.numberingSystem, l].join()",
                 "h12,lower,phonebk,latn,en-u-co-phonebk-hc-h12-kf-lower-nu-latn"},
                {"var l = new Intl.Locale('de-DE-1996-u-attr-co-phonebk-xx-yyy'); [l.baseName, l.collation, l].join()",
                 "de-DE-1996,phonebk,de-DE-1996-u-co-phonebk"},
                {"var l = new Intl.Locale('en'); [l.script, l.region, l.calendar, l.numeric].join()", ",,,false"},
                {"new Intl.Locale(new Intl.Locale('en-US', { calendar: 'gregory' })).toString()", "en-US-u-ca-gregory"},
                {"new Intl.Locale('en-US', { language: 'FR' }).toString()", "fr-US"},
                {"Intl.Locale('en')", "throws TypeError: Constructor Intl.Locale requires 'new'"},
                {"new Intl.Locale()", "throws TypeError: First argument to Intl.Locale constructor can't be empty or missing"},
                {"new Intl.Locale(5)", "throws TypeError: First argument to Intl.Locale constructor can't be empty or missing"},
                {"new Intl.Locale('en_US')", "throws RangeError: Incorrect locale information provided"},
                {"new Intl.Locale('en', null)", "throws TypeError: Cannot convert null to object"},
                {"class L extends Intl.Locale {} new L('en') instanceof L", "true"},
                {"class M extends Intl.Locale {} var l = new M('en'); Object.getPrototypeOf(l.maximize()) ==="
                 " Intl.Locale.prototype",
                 "true"},
            };
            RunIntlScriptTable(cases);
        }

        // Maximizing fills in a missing script and region but keeps those given, so 'en-GB' gains
        // only Latn. It can also return the tag unchanged, as for 'fr'. Minimizing removes what
        // maximizing would restore: 'en-Latn-US' shrinks to "en", but 'en-Latn-GB' has to keep GB,
        // because plain "en" would expand to US. Unicode keywords survive the change, and every
        // call makes a new object even if the text is the same.
        TEST(IntlLocale, MaximizeMinimizeAndReceivers)
        {
            // The receiver rows pass an object of another Intl type, a plain object and
            // Intl.Locale.prototype itself. The last one shows that having the right methods is
            // not enough: the receiver must have been built by the constructor. For accessors the
            // error text includes the "get" prefix, matching the getter's own function name.
            const IntlScriptCase cases[] = {
                {"new Intl.Locale('en').maximize().toString()", "en-Latn-US"},
                {"new Intl.Locale('und').maximize().toString()", "en-Latn-US"},
                {"new Intl.Locale('en-GB').maximize().toString()", "en-Latn-GB"},
                {"new Intl.Locale('fr').maximize().toString()", "fr"},
                {"new Intl.Locale('en-u-ca-gregory').maximize().toString()", "en-Latn-US-u-ca-gregory"},
                {"new Intl.Locale('en-Latn-US').minimize().toString()", "en"},
                {"new Intl.Locale('en-Latn-GB').minimize().toString()", "en-GB"},
                {"new Intl.Locale('und').minimize().toString()", "und"},
                {"var l = new Intl.Locale('en'); l.maximize() !== l.maximize()", "true"},
                {"Intl.Locale.prototype.toString.call(new Intl.DisplayNames('en', { type: 'region' }))",
                 "throws TypeError: Method Intl.Locale.prototype.toString called on incompatible receiver"},
                {"Object.getOwnPropertyDescriptor(Intl.Locale.prototype, 'baseName').get.call({})",
                 "throws TypeError: Method get Intl.Locale.prototype.baseName called on incompatible receiver"},
                {"Object.getOwnPropertyDescriptor(Intl.Locale.prototype, 'numeric').get.name", "get numeric"},
                {"Intl.Locale.prototype.maximize.call(Intl.Locale.prototype)",
                 "throws TypeError: Method Intl.Locale.prototype.maximize called on incompatible receiver"},
            };
            RunIntlScriptTable(cases);
        }

        // A code is put in its usual letter case before the lookup, so 'us' finds United States
        // and 'HANT' finds Traditional Han. A well-formed code without a name returns the code
        // itself, or undefined with fallback 'none'; a malformed one, such as region 'USA' or
        // currency 'EU', throws whatever the fallback. Calendar codes get no such syntax check
        // here, so 'any text!' comes back as it was given. Language tags are looked up whole: 'de'
        // gives German, but 'de-DE' gives the code.
        TEST(IntlDisplayNames, NamesFallbacksAndErrors)
        {
            // The getters in the "mstfl" row record the order in which options are read:
            // localeMatcher, style, type, fallback, languageDisplay. Scripts can observe that
            // order, so moving a read changes the result. languageDisplay is read even though the
            // type is region, but resolvedOptions() lists it only for type language. The
            // Object.keys rows also fix the order in which the resolved properties are created.
            const IntlScriptCase cases[] = {
                {"var d = new Intl.DisplayNames('en', { type: 'region' });"
                 " [d.of('US'), d.of('us'), d.of('419'), d.of('XK')].join()",
                 "United States,United States,Latin America,XK"},
                {"String(new Intl.DisplayNames('en', { type: 'region', fallback: 'none' }).of('XK'))", "undefined"},
                {"new Intl.DisplayNames('en', { type: 'region' }).of('USA')", "throws RangeError: invalid_argument"},
                {"new Intl.DisplayNames('en', { type: 'region' }).of('U1')", "throws RangeError: invalid_argument"},
                {"var d = new Intl.DisplayNames('en', { type: 'language' });"
                 " [d.of('EN-gb'), d.of('en-Latn'), d.of('de-DE'), d.of('de')].join()",
                 "British English,en-Latn,de-DE,German"},
                {"new Intl.DisplayNames('en', { type: 'language' }).of('en_US')", "throws RangeError: invalid_argument"},
                {"var d = new Intl.DisplayNames('en', { type: 'script' }); [d.of('latn'), d.of('Zzzz'), d.of('HANT')].join()",
                 "Latin,Zzzz,Traditional Han"},
                {"new Intl.DisplayNames('en', { type: 'script' }).of('Lat1')", "throws RangeError: invalid_argument"},
                {"var d = new Intl.DisplayNames('en', { type: 'currency' }); [d.of('eur'), d.of('usd'), d.of('XYZ')].join()",
                 "Euro,US dollar,XYZ"},
                {"new Intl.DisplayNames('en', { type: 'currency' }).of('EU')", "throws RangeError: invalid_argument"},
                {"var d = new Intl.DisplayNames('en', { type: 'calendar' }); d.of('gregory') + ' ' + d.of('any text!')",
                 "gregory any text!"},
                {"var d = new Intl.DisplayNames('en', { type: 'dateTimeField', fallback: 'none' }); String(d.of('year'))",
                 "undefined"},
                {"new Intl.DisplayNames('en', { type: 'calendar' }).of()", "undefined"},
                {"new Intl.DisplayNames('en', { type: 'language', style: 'narrow', languageDisplay: 'standard' }).of('fr')",
                 "French"},
                {"var o = new Intl.DisplayNames('de', { type: 'language' }).resolvedOptions();"
                 " Object.keys(o).map(function (k) { return k + '=' + o[k]; }).join()",
                 "locale=en-US,style=long,type=language,fallback=code,languageDisplay=dialect"},
                {"Object.keys(new Intl.DisplayNames('en', { type: 'region', languageDisplay: 'standard' })"
                 ".resolvedOptions()).join()",
                 "locale,style,type,fallback"},
                {"new Intl.DisplayNames('en')", "throws TypeError: Required option 'type' is missing"},
                {"new Intl.DisplayNames('en', 5)", "throws TypeError: Options must be an object"},
                {"new Intl.DisplayNames('en', { type: 'month' })",
                 "throws RangeError: Value month out of range for Intl options property type"},
                {"new Intl.DisplayNames('en', { type: 'region', style: 'tiny' })",
                 "throws RangeError: Value tiny out of range for Intl options property style"},
                {"var order = []; new Intl.DisplayNames('en', { get localeMatcher() { order.push('m'); },"
                 " get style() { order.push('s'); }, get type() { order.push('t'); return 'region'; },"
                 " get fallback() { order.push('f'); }, get languageDisplay() { order.push('l'); } }); order.join('')",
                 "mstfl"},
                {"Intl.DisplayNames('en', { type: 'region' })",
                 "throws TypeError: Constructor Intl.DisplayNames requires 'new'"},
                {"Intl.DisplayNames.prototype.of.call(new Intl.Locale('en'), 'US')",
                 "throws TypeError: Method Intl.DisplayNames.prototype.of called on incompatible receiver"},
            };
            RunIntlScriptTable(cases);
        }
    }
    }
}
