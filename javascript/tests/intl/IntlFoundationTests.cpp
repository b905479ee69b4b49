/*
 * Checks the base that the Intl constructors build on: language tags, locale lists, option
 * readers, part lists, and the Intl namespace object. Pure text functions are called straight from
 * C++ with tables, while behaviour visible to scripts goes through RunIntlScriptTable. The
 * IntlOptionsTest fixture joins the two: it evaluates an object literal in its realm, passes the
 * value to a native reader, and turns a C++ ThrownValue back into its message.
 */
#include "javascript/intl/IntlFoundation.h"
#include "javascript/intl/IntlNamespace.h"
#include "javascript/tests/intl/IntlScriptTable.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace intl_foundation_tests
    {
    namespace
    {
        using testing::IntlScriptCase;
        using testing::RunIntlScriptTable;

        TEST(IntlLanguageTag, CanonicalFormOrRejection)
        {
            struct Case
            {
                const char* tag;
                const char* canonical;  // null: invalid
            };
            // Case is set by position: language lower, script title, region upper, the rest lower.
            // Variants and repeated -u- keywords keep their order, and "true" isn't dropped. Among
            // the rejected tags, "en-a-b" has an extension letter with nothing after it,
            // "en-a-ca-a-nu" uses the same letter twice, "de-1996-1996" repeats a variant, and
            // "en-US-abcd" has a four-character variant that doesn't start with a digit. After x
            // anything goes, so "en-u-ca-x-u" is valid, but a tag can't consist of a private part
            // alone.
            const Case cases[] = {
                {"EN-latn-us", "en-Latn-US"},
                {"en-US-x-A", "en-US-x-a"},
                {"de-u-co-phonebk-ca-gregory", "de-u-co-phonebk-ca-gregory"},
                {"en-u-ca-gregory-ca-buddhist", "en-u-ca-gregory-ca-buddhist"},
                {"en-u-ca-x-u", "en-u-ca-x-u"},
                {"es-419", "es-419"},
                {"sl-rozaj-BISKE-1994", "sl-rozaj-biske-1994"},
                {"en-u-kn-true", "en-u-kn-true"},
                {"x-private", nullptr},
                {"en-a-b", nullptr},
                {"en-a-ca-a-nu", nullptr},
                {"abcd", nullptr},
                {"a", nullptr},
                {"", nullptr},
                {"en-", nullptr},
                {"-en", nullptr},
                {"en--US", nullptr},
                {"en_US", nullptr},
                {"en-toolongsubtag", nullptr},
                {"de-1996-1996", nullptr},
                {"en-US-abcd", nullptr},
                {"en-u", nullptr},
                {"en-x", nullptr},
                {"i-klingon", nullptr},
            };
            for (const Case& c : cases)
            {
                core::String out;
                const bool valid = CanonicalizeLanguageTag(core::StringView(c.tag), out);
                EXPECT_EQ(valid, c.canonical != nullptr) << c.tag;
                // Both conditions are needed: when validity differs from the expectation,
                // canonical may be null and there is no text to compare.
                if (valid && c.canonical != nullptr)
                {
                    EXPECT_STREQ(out.Data(), c.canonical) << c.tag;
                }
            }
        }

        TEST(IntlLanguageTag, ManyVariantsStayLinear)
        {
            // A set finds the repeat: comparing each variant with all earlier
            // ones would take ten billion steps here.
            core::String tag("en");
            for (int i = 0; i < 100000; ++i)
            {
                char variant[16];
                // Five padded digits make the names distinct from a00000 to a99999 and give a
                // legal variant length of six characters.
                __builtin_snprintf(variant, sizeof(variant), "-a%05d", i);
                tag.AppendView(core::StringView(variant));
            }
            core::String out;
            EXPECT_TRUE(CanonicalizeLanguageTag(tag.View(), out));
            // The tag is already in canonical case, so nothing may be added or lost: 2 + 100000 *
            // 7 = 700002 characters.
            EXPECT_EQ(out.Length(), tag.Length());
            // This repeats a00042 in upper case, so the duplicate shows only if variants are
            // compared without regard to case.
            tag.AppendView(core::StringView("-A00042"));
            EXPECT_FALSE(CanonicalizeLanguageTag(tag.View(), out));
        }

        TEST(IntlLanguageTag, BestAvailableLocaleFallsBackToEnglish)
        {
            struct Case
            {
                const char* tag;
                const char* available;
            };
            // Subtags are cut from the end until "en-US" or "en" matches: "en-Latn-US" goes
            // through "en-Latn" to "en". A single-letter subtag goes together with what follows
            // it, so "en-US-a-bc" gives "en-US". An empty result means that no part matched, and
            // choosing a default is left to the caller.
            const Case cases[] = {
                {"en-GB", "en"},          {"en-Latn-US", "en"}, {"en-US-u-nu-latn", "en-US"},
                {"fr-CA", ""},            {"en-US-a-bc", "en-US"}, {"en-x-foo", "en"},
                {"en-US-variant", "en-US"}, {"de", ""},
            };
            for (const Case& c : cases)
                EXPECT_STREQ(BestAvailableLocale(core::StringView(c.tag)).Data(), c.available) << c.tag;
        }

        TEST(IntlLocaleList, CanonicalisesResolvesAndFilters)
        {
            // Duplicates are removed after canonicalisation and the first position is kept. The
            // large row pushes 50000 tags twice each, so 50000 remain and the last is number
            // 49999. Missing indexes are skipped, and a negative length counts as zero. Resolution
            // takes the first request that matches, so ['fr', 'en-GB'] gives "en", and with no
            // match the default "en-US". The resolved locale loses its -u- part, while
            // supportedLocalesOf returns the tag as requested. The getters in the last row fix the
            // order of reads: length once, then each index once.
            const IntlScriptCase cases[] = {
                {"join(Intl.getCanonicalLocales(['EN-us', 'en-US']))", "en-US"},
                {"join(Intl.getCanonicalLocales(['en-US', 'EN-us']))", "en-US"},
                {"join(Intl.getCanonicalLocales('EN-latn-us'))", "en-Latn-US"},
                {"Intl.getCanonicalLocales().length", "0"},
                {"join(Intl.getCanonicalLocales({ length: 2, 1: 'en' }))", "en"},
                {"var tags = []; for (var i = 0; i < 100000; i++) tags.push('en-x-' + (i % 50000));"
                 " var list = Intl.getCanonicalLocales(tags); list.length + ' ' + list[49999]",
                 "50000 en-x-49999"},
                {"Intl.getCanonicalLocales({ length: -5, 0: 'en' }).length", "0"},
                {"join(Intl.getCanonicalLocales(new Intl.Locale('en-US', { calendar: 'gregory' })))",
                 "en-US-u-ca-gregory"},
                {"join(Intl.getCanonicalLocales(['de', new Intl.Locale('fr', { numeric: true })]))", "de,fr-u-kn"},
                {"Intl.getCanonicalLocales([1])", "throws TypeError: Language ID should be string or object."},
                {"Intl.getCanonicalLocales([''])", "throws RangeError: Incorrect locale information provided: "},
                {"Intl.getCanonicalLocales('en-a-ca-a-nu')",
                 "throws RangeError: Incorrect locale information provided: en-a-ca-a-nu"},
                {"Intl.getCanonicalLocales(null)", "throws TypeError: Cannot convert null to object"},
                {"new Intl.Collator('de').resolvedOptions().locale", "en-US"},
                {"new Intl.Collator(['fr', 'ja']).resolvedOptions().locale", "en-US"},
                {"new Intl.Collator(['fr', 'en-GB']).resolvedOptions().locale", "en"},
                {"new Intl.Segmenter('en-US-u-nu-thai').resolvedOptions().locale", "en-US"},
                {"join(Intl.Collator.supportedLocalesOf(['fr', 'en-GB-u-nu-latn', 'en']))", "en-GB-u-nu-latn,en"},
                {"Intl.Collator.supportedLocalesOf('en', { localeMatcher: 'fast' })",
                 "throws RangeError: Value fast out of range for Intl options property localeMatcher"},
                {"new Intl.Collator('en', { localeMatcher: 'fast' })",
                 "throws RangeError: Value fast out of range for Intl options property localeMatcher"},
                {"var seen = []; Intl.getCanonicalLocales({ get length() { seen.push('length'); return 2; },"
                 " get 0() { seen.push(0); return 'en'; }, get 1() { seen.push(1); return 'EN'; } }); join(seen)",
                 "length,0,1"},
            };
            RunIntlScriptTable(cases);
        }

        // Reads an options object made by script.
        class IntlOptionsTest : public ::testing::Test
        {
        public:
            // A script that throws marks the test as failed but doesn't stop it, because the fatal
            // gtest checks can't be used in a function that returns a value. The caller then goes
            // on with whatever value the completion holds.
            Value Evaluate(const char* source)
            {
                Completion completion;
                realm.runtime.Evaluate(completion, core::StringView(source), core::StringView("options.js"));
                EXPECT_FALSE(completion.threw) << source;
                return completion.value;
            }

            // The message of what the step threw, or "" when it did not throw.
            template <typename Step>
            std::string Thrown(Step step)
            {
                // Native readers raise script errors as a C++ ThrownValue, unlike Evaluate, which
                // reports them in the completion. Other exception types pass through to gtest.
                try
                {
                    step();
                }
                catch (const ThrownValue& thrown)
                {
                    return testing::ScriptRealm::Describe(thrown.GetValue());
                }
                return std::string();
            }

            // gtest creates a new fixture for each test, so globals set in one don't reach the
            // next.
            testing::ScriptRealm realm;
        };

        TEST_F(IntlOptionsTest, DigitOptionsFromFractionAndSignificantDigits)
        {
            struct Case
            {
                const char* options;
                // Expected values in the order the loop checks them: minimum integer, minimum and
                // maximum fraction, minimum and maximum significant digits.
                int32_t mnid, mnfd, mxfd, mnsd, mxsd;
                bool significant;
            };
            // The parentheses make the braces an object literal instead of a block. With the
            // defaults 0 and 3 passed below, a minimum of 5 pulls the maximum up to 5, and 1.9 and
            // 2.5 are cut to 1 and 2. Giving either significant option turns that mode on and
            // leaves the fraction fields at their defaults, even with minimumFractionDigits: 50
            // present. The rounding options are accepted without changing these fields.
            const Case cases[] = {
                {"({})", 1, 0, 3, 1, 21, false},
                {"({ maximumFractionDigits: 1 })", 1, 0, 1, 1, 21, false},
                {"({ minimumFractionDigits: 5 })", 1, 5, 5, 1, 21, false},
                {"({ minimumFractionDigits: 1.9, maximumFractionDigits: 2.5 })", 1, 1, 2, 1, 21, false},
                {"({ minimumIntegerDigits: 3 })", 3, 0, 3, 1, 21, false},
                {"({ maximumSignificantDigits: 2 })", 1, 0, 3, 1, 2, true},
                {"({ minimumSignificantDigits: 3, maximumSignificantDigits: 3 })", 1, 0, 3, 3, 3, true},
                {"({ minimumSignificantDigits: 2, minimumFractionDigits: 50 })", 1, 0, 3, 2, 21, true},
                {"({ roundingMode: 'halfEven', roundingIncrement: 5000 })", 1, 0, 3, 1, 21, false},
            };
            for (const Case& c : cases)
            {
                const Value options = Evaluate(c.options);
                const DigitOptions d = SetNumberFormatDigitOptions(&realm.runtime, options, 0, 3);
                EXPECT_EQ(d.minimumIntegerDigits, c.mnid) << c.options;
                EXPECT_EQ(d.minimumFractionDigits, c.mnfd) << c.options;
                EXPECT_EQ(d.maximumFractionDigits, c.mxfd) << c.options;
                EXPECT_EQ(d.minimumSignificantDigits, c.mnsd) << c.options;
                EXPECT_EQ(d.maximumSignificantDigits, c.mxsd) << c.options;
                EXPECT_EQ(d.useSignificantDigits, c.significant) << c.options;
            }
        }

        TEST_F(IntlOptionsTest, DigitOptionErrors)
        {
            struct Case
            {
                const char* options;
                const char* message;
            };
            // When a minimum exceeds its maximum, the error names the maximum, since that is read
            // against the minimum already found. The rows also mark the limits: significant digits
            // start at 1, integer digits end at 21 and fraction digits at 100. NaN counts as out
            // of range.
            const Case cases[] = {
                {"({ minimumFractionDigits: 3, maximumFractionDigits: 2 })", "maximumFractionDigits value is out of range."},
                {"({ minimumSignificantDigits: 0 })", "minimumSignificantDigits value is out of range."},
                {"({ minimumSignificantDigits: 5, maximumSignificantDigits: 4 })",
                 "maximumSignificantDigits value is out of range."},
                {"({ roundingIncrement: 0 })", "roundingIncrement value is out of range."},
                {"({ minimumIntegerDigits: 22 })", "minimumIntegerDigits value is out of range."},
                {"({ maximumFractionDigits: NaN })", "maximumFractionDigits value is out of range."},
                {"({ maximumFractionDigits: 101 })", "maximumFractionDigits value is out of range."},
                {"({ roundingMode: 'nearest' })", "Value nearest out of range for Intl options property roundingMode"},
                {"({ trailingZeroDisplay: 'never' })",
                 "Value never out of range for Intl options property trailingZeroDisplay"},
            };
            for (const Case& c : cases)
            {
                const Value options = Evaluate(c.options);
                EXPECT_EQ(Thrown([&] { SetNumberFormatDigitOptions(&realm.runtime, options, 0, 3); }), c.message)
                    << c.options;
            }
        }

        TEST_F(IntlOptionsTest, OptionReaders)
        {
            Runtime* runtime = &realm.runtime;
            const Value options = Evaluate("({ style: 'short', flag: 0, count: 4.7 })");
            const char* const styles[] = {"long", "short"};
            // A marker text, so that the calls below show when the output is written and when it
            // is left alone.
            core::String out("untouched");
            EXPECT_TRUE(GetStringOption(runtime, options, "style", styles, 2, core::StringView("long"), out));
            EXPECT_STREQ(out.Data(), "short");
            // With the option missing and an empty fallback, the reader returns false and keeps
            // the earlier "short". The null list with count 0 means that any string is accepted.
            EXPECT_FALSE(GetStringOption(runtime, options, "missing", nullptr, 0, core::StringView(), out));
            EXPECT_STREQ(out.Data(), "short");
            EXPECT_TRUE(GetStringOption(runtime, options, "missing", nullptr, 0, core::StringView("dflt"), out));
            EXPECT_STREQ(out.Data(), "dflt");
            // The result has three states: 0 for false, 1 for true and -1 for missing. Values are
            // converted by truthiness, so the text 'short' counts as true.
            EXPECT_EQ(GetBooleanOption(runtime, options, "flag"), 0);
            EXPECT_EQ(GetBooleanOption(runtime, options, "style"), 1);
            EXPECT_EQ(GetBooleanOption(runtime, options, "missing"), -1);
            // The last two arguments are the upper limit and the fallback. 4.7 lies within 10 and
            // is cut to 4; with the limit 3 below, it throws instead.
            EXPECT_EQ(GetNumberOption(runtime, options, "count", 10, 2), 4);
            EXPECT_EQ(GetNumberOption(runtime, options, "missing", 10, 2), 2);
            EXPECT_EQ(Thrown([&] { GetNumberOption(runtime, options, "count", 3, 1); }), "count value is out of range.");
            EXPECT_EQ(Thrown([&] { GetOptionsObject(runtime, Value::Number(5)); }), "Options must be an object");
            const Value made = GetOptionsObject(runtime, Value());
            // Fatal on failure, because the next check casts the cell to Object. The null
            // prototype keeps properties added to Object.prototype from being read as options.
            ASSERT_TRUE(made.IsObject());
            EXPECT_EQ(static_cast<Object*>(made.AsCell())->Prototype(), nullptr);
            EXPECT_TRUE(CoerceOptionsToObject(runtime, Value::Number(5)).IsObject());
        }

        TEST_F(IntlOptionsTest, PartsJoinAndBecomeObjects)
        {
            IntlPartList parts;
            parts.PushBack(IntlPart{"integer", core::String("12")});
            parts.PushBack(IntlPart{"literal", core::String(" ")});
            parts.PushBack(IntlPart{"unit", core::String("km")});
            EXPECT_STREQ(JoinParts(parts).Data(), "12 km");
            const Value array = CreatePartsArray(&realm.runtime, parts, "kilometer", nullptr);
            // Puts the native array on the global object so that the script below can read it by
            // name.
            realm.Global()->DefineDataProperty(core::StringView("parts"), array, PropertyAttribute::Writable);
            // The unit goes on number and unit parts but not on the literal. The two spaces after
            // the middle "value=" are the literal's own space and the one from join.
            EXPECT_EQ(realm.Outcome("parts.map(function (p) { return Object.keys(p).join('/') + '=' + p.value +"
                                    " (p.unit ? ':' + p.unit : ''); }).join(' ')"),
                      "type/value/unit=12:kilometer type/value=  type/value/unit=km:kilometer");
        }

        TEST(IntlNamespace, SupportedValuesSortStably)
        {
            core::Array<core::String> strings;
            // More than one insertion run, with repeats whose order must hold.
            for (int i = 0; i < 100; ++i)
            {
                // Letter and digit repeat together after 78 steps, so the last 22 strings of the
                // loop are duplicates of earlier ones. "a0" comes from 0 and again from 78.
                char text[8] = {static_cast<char>('a' + (i * 7) % 26), static_cast<char>('0' + i % 3), 0};
                strings.PushBack(core::String(text));
            }
            strings.PushBack(core::String("b"));
            StableSortStrings(strings);
            // Equal neighbours are allowed because of the repeats. The bare "b" added last must
            // end up ahead of "b0", as a prefix sorts first.
            for (uint64_t i = 1; i < strings.Count(); ++i)
                EXPECT_LE(core::StringView::Compare(strings[i - 1].View(), strings[i].View()), 0) << i;
            EXPECT_STREQ(strings[0].Data(), "a0");
        }

        TEST(IntlNamespace, ObjectsFunctionsAndValueLists)
        {
            // Keys are case-sensitive, and a missing argument is read as the text "undefined". The
            // value lists are sorted, and the unit row samples the first, the last and two
            // between. getOwnPropertyNames follows creation order, so the long row also fixes the
            // order in which the namespace is filled; adding a constructor means updating it.
            // Object.keys gives 0 because these properties aren't enumerable. The variables u and
            // d are declared with var, which lets later rows declare d again in the same realm.
            const IntlScriptCase cases[] = {
                {"join(Intl.supportedValuesOf('currency'))",
                 "AUD,BHD,BRL,CAD,CHF,CLP,CNY,DKK,EUR,GBP,HKD,ILS,INR,ISK,JPY,KRW,KWD,MXN,NOK,NZD,PLN,RUB,SEK,TWD,USD,VND"},
                {"Intl.supportedValuesOf('collation').length", "0"},
                {"join(Intl.supportedValuesOf('timeZone'))", "UTC"},
                {"join(Intl.supportedValuesOf('calendar'))", "gregory"},
                {"join(Intl.supportedValuesOf('numberingSystem'))", "latn"},
                {"var u = Intl.supportedValuesOf('unit'); u.length + ' ' + u[0] + ' ' + u[8] + ' ' + u[27] + ' ' + u[44]",
                 "45 acre fluid-ounce mile-scandinavian year"},
                {"Intl.supportedValuesOf('Calendar')", "throws RangeError: Invalid key : Calendar"},
                {"Intl.supportedValuesOf()", "throws RangeError: Invalid key : undefined"},
                {"Intl.supportedValuesOf(Symbol())", "throws TypeError: Cannot convert a Symbol value to a string"},
                {"Intl.Collator.supportedLocalesOf !== Intl.Locale.supportedLocalesOf", "true"},
                {"join(Intl.Segmenter.supportedLocalesOf(['en-US', 'fr']))", "en-US"},
                {"Intl.Locale.supportedLocalesOf.length + ' ' + Intl.Locale.supportedLocalesOf.name", "1 supportedLocalesOf"},
                {"Object.prototype.toString.call(Intl)", "[object Intl]"},
                {"var d = Object.getOwnPropertyDescriptor(Intl, Symbol.toStringTag); d.writable + ' ' + d.configurable",
                 "false true"},
                {"var d = Object.getOwnPropertyDescriptor(Intl.Locale.prototype, Symbol.toStringTag);"
                 " d.value + ' ' + d.writable + ' ' + d.enumerable",
                 "Intl.Locale false false"},
                {"var d = Object.getOwnPropertyDescriptor(globalThis, 'Intl'); d.writable + ' ' + d.enumerable + ' ' + "
                 "d.configurable",
                 "true false true"},
                {"Intl.Locale.length + ' ' + Intl.DisplayNames.length + ' ' + Intl.Collator.length + ' ' + "
                 "Intl.Segmenter.length",
                 "1 2 0 0"},
                {"var d = Object.getOwnPropertyDescriptor(Intl.Collator, 'prototype'); d.writable + ' ' + d.configurable",
                 "false false"},
                {"Intl.Collator.prototype.constructor === Intl.Collator", "true"},
                {"Object.keys(Intl).length", "0"},
                {"join(Object.getOwnPropertyNames(Intl))",
                 "getCanonicalLocales,supportedValuesOf,NumberFormat,PluralRules,RelativeTimeFormat,ListFormat,Locale,"
                 "DisplayNames,DateTimeFormat,Collator,Segmenter"},
                {"Intl.getCanonicalLocales.length + ' ' + Intl.supportedValuesOf.length", "1 1"},
            };
            RunIntlScriptTable(cases);
        }
    }
    }
}
