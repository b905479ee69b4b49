// The collation order of localeCompare and Intl.Collator: classes, accents,
// case, expansions, ignored code points, numeric runs and each option.

#include "javascript/intl/Collation.h"
#include "javascript/runtime/PrimitiveString.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace collation_tests
    {
    namespace
    {
        // One comparison and the exact result it must give. Rows are filled by position, so the
        // order of the members is part of every table below: the two bools stand side by side, and
        // swapping them would still compile while testing the other option.
        struct CollationCase
        {
            std::u16string x;
            std::u16string y;
            // The two option names are held as plain pointers, so they must outlive the row;
            // string literals do.
            const char* sensitivity;
            const char* caseFirst;
            bool numeric;
            bool ignorePunctuation;
            // Exactly -1, 0 or 1 for x against y, not just a sign, because it is compared with
            // EXPECT_EQ.
            int32_t expected;
        };

        // Starts from the defaults and overrides the four options a row carries; usage keeps what
        // InitCollatorOptions gave it. The defaults themselves are checked by the first test
        // below.
        int32_t CompareUnder(const CollationCase& c)
        {
            CollatorOptions options;
            InitCollatorOptions(options);
            options.sensitivity = core::TString<core::UTF8>(c.sensitivity);
            options.caseFirst = core::TString<core::UTF8>(c.caseFirst);
            options.numeric = c.numeric;
            options.ignorePunctuation = c.ignorePunctuation;
            // The length is passed along with the data, so a text holding U+0000 keeps its full
            // length: the row with a, NUL, b arrives as three units, not one.
            StringRef x = PrimitiveString::New(c.x.data(), c.x.size());
            StringRef y = PrimitiveString::New(c.y.data(), c.y.size());
            return CompareStrings(*x, *y, options);
        }

        // Runs each row in both directions, so a table lists a pair once. A row expecting -1 must
        // give 1 with x and y exchanged, and a row expecting 0 must give 0 both ways.
        void ExpectCollationCases(std::initializer_list<CollationCase> cases)
        {
            for (const CollationCase& c : cases)
            {
                // Each unit is cut to one byte, which serves the failure message alone: U+0391 is
                // shown as byte 0x91. The comparison uses the full units.
                const std::string shownX(c.x.begin(), c.x.end());
                const std::string shownY(c.y.begin(), c.y.end());
                EXPECT_EQ(CompareUnder(c), c.expected)
                    << "units of x: " << c.x.size() << ", y: " << c.y.size() << ", " << c.sensitivity << " "
                    << c.caseFirst << " numeric " << c.numeric << " ignorePunctuation " << c.ignorePunctuation
                    << " (low bytes: '" << shownX << "' '" << shownY << "')";
                // The order is antisymmetric.
                CollationCase swapped = c;
                // Only the texts change places; the options stay those of the row.
                swapped.x = c.y;
                swapped.y = c.x;
                EXPECT_EQ(CompareUnder(swapped), -c.expected) << "swapped: '" << shownX << "' '" << shownY << "'";
            }
        }

        // Pins the starting point of CompareUnder. A changed default for usage would reach every
        // table here unseen, since no row sets it.
        TEST(Collation, DefaultsAreSortVariantCaseFirstFalse)
        {
            CollatorOptions options;
            InitCollatorOptions(options);
            EXPECT_TRUE(options.usage.EqualsCString("sort"));
            EXPECT_TRUE(options.sensitivity.EqualsCString("variant"));
            EXPECT_TRUE(options.caseFirst.EqualsCString("false"));
            EXPECT_FALSE(options.numeric);
            EXPECT_FALSE(options.ignorePunctuation);
        }

        TEST(Collation, CaseAndAccentsAtEachSensitivity)
        {
            ExpectCollationCases({
                {u"a", u"b", "variant", "false", false, false, -1},
                {u"a", u"A", "variant", "false", false, false, -1},
                {u"a", u"A", "variant", "upper", false, false, 1},
                {u"a", u"A", "variant", "lower", false, false, -1},
                {u"a", u"A", "base", "false", false, false, 0},
                {u"a", u"A", "accent", "false", false, false, 0},
                {u"a", u"A", "case", "false", false, false, -1},
                {u"a", u"\u00E1", "variant", "false", false, false, -1},
                {u"a", u"\u00E1", "base", "false", false, false, 0},
                {u"a", u"\u00E1", "case", "false", false, false, 0},
                {u"a", u"\u00E1", "accent", "false", false, false, -1},
                // An accent weighs less than the letters after it.
                {u"\u00E1b", u"ac", "variant", "false", false, false, -1},
                {u"r\u00E9sum\u00E9", u"resume", "variant", "false", false, false, 1},
                {u"r\u00E9sum\u00E9", u"resume", "base", "false", false, false, 0},
                {u"e\u0301", u"\u00E9", "variant", "false", false, false, 0},
                // U+01D5: only the diaeresis is weighed, not the macron after it.
                {u"\u01D5", u"\u00DC", "variant", "false", false, false, 0},
                // So the decomposed form, which weighs the macron too, sorts after it.
                {u"\u01D5", u"U\u0308\u0304", "variant", "false", false, false, -1},
                {u"\u01D5", u"U\u0308\u0304", "base", "false", false, false, 0},
                // A mark after an accented letter is an element of its own.
                {u"\u00E9\u0301", u"\u00E9", "variant", "false", false, false, 1},
                {u"\u00E9\u0301", u"\u00E9", "base", "false", false, false, 0},
            });
        }

        TEST(Collation, LatinExpansionsAndStrokes)
        {
            // These pairs must be equal even under variant, the strictest setting, so an expansion
            // may leave no accent or case difference behind. Running all four settings shows that
            // none of them treats the single letter apart from its two.
            for (const char* sensitivity : {"base", "accent", "case", "variant"})
            {
                ExpectCollationCases({
                    {u"\u00DF", u"ss", sensitivity, "false", false, false, 0},
                    {u"\u00C6", u"AE", sensitivity, "false", false, false, 0},
                    {u"\u00E6", u"ae", sensitivity, "false", false, false, 0},
                    {u"\u0153uvre", u"oeuvre", sensitivity, "false", false, false, 0},
                });
            }
            ExpectCollationCases({
                {u"o", u"\u00F8", "variant", "false", false, false, -1},
                {u"o", u"\u00F8", "base", "false", false, false, 0},
                // The stroke is the long solidus overlay's weight.
                {u"\u00F8", u"o\u0338", "variant", "false", false, false, 0},
                {u"\u00FE", u"th", "variant", "false", false, false, 0},
                {u"\u00D0", u"d\u0338", "variant", "false", false, false, 1},
                {u"\u00D0", u"D\u0338", "variant", "false", false, false, 0},
            });
        }

        TEST(Collation, ClassesSortInTheirOrder)
        {
            // Space, punctuation, ASCII symbol, currency, digit, Latin, other
            // letters, other numbers.
            const std::u16string ordered[] = {u" ", u"_", u"$", u"\u20AC", u"0", u"a", u"\u03B1", u"\u00B2"};
            // Compares neighbours only: eight texts give seven pairs, the last at i = 6. The bound
            // is written as i + 1 so that ordered[i + 1] stays inside the array. A class added to
            // the list is picked up without touching the loop.
            for (size_t i = 0; i + 1 < sizeof(ordered) / sizeof(ordered[0]); ++i)
                ExpectCollationCases({{ordered[i], ordered[i + 1], "variant", "false", false, false, -1}});
            ExpectCollationCases({
                // ASCII punctuation in its listed order, then the symbols.
                {u"_", u"-", "variant", "false", false, false, -1},
                {u"%", u"`", "variant", "false", false, false, -1},
                {u"~", u"$", "variant", "false", false, false, -1},
                {u"a", u"\u0391", "variant", "false", false, false, -1},
                {u"z", u"\u0391", "variant", "false", false, false, -1},
                // Unpaired surrogates are code points of class 8; a pair is one code point.
                {u"\u00B2", std::u16string(1, char16_t(0xD800)), "variant", "false", false, false, -1},
                {std::u16string(1, char16_t(0xDC00)), u"\U00010107", "variant", "false", false, false, -1},
            });
        }

        // U+00B5 and U+03BC share the upper-case letter U+039C, so they are equal under base and
        // differ as a matter of case; that is why upper turns 1 into -1. U+0661 has the digit
        // value 1: it equals 1 under base and accent, follows it under case and variant whatever
        // caseFirst says, and still comes before 2, because the value is weighed first.
        TEST(Collation, OtherLettersFoldCaseAndDigitsOfOtherScripts)
        {
            ExpectCollationCases({
                {u"\u00B5", u"\u03BC", "base", "false", false, false, 0},
                {u"\u00B5", u"\u03BC", "variant", "false", false, false, 1},
                {u"\u00B5", u"\u03BC", "variant", "upper", false, false, -1},
                {u"1", u"\u0661", "base", "false", false, false, 0},
                {u"1", u"\u0661", "accent", "false", false, false, 0},
                {u"1", u"\u0661", "case", "false", false, false, -1},
                {u"1", u"\u0661", "variant", "false", false, false, -1},
                // The upper-case mapping leaves a non-ASCII digit after both cases.
                {u"1", u"\u0661", "variant", "upper", false, false, -1},
                {u"\u0661", u"2", "variant", "false", false, false, -1},
            });
        }

        TEST(Collation, IgnoredCodePointsAndPunctuation)
        {
            // The explicit lengths matter: without the 3, the literal would end at its NUL and the
            // row would compare ab with a. A text made of ignored code points alone equals the
            // empty text. In a-b against ab the hyphen meets the letter b and its class sorts
            // first, giving -1; with ignorePunctuation it drops out and the rest is equal. The
            // plus sign stays in either way.
            ExpectCollationCases({
                {u"ab", std::u16string(u"a\0b", 3), "variant", "false", false, false, 0},
                {u"ab", u"a\u200Bb", "variant", "false", false, false, 0},  // Cf
                {u"ab", u"a\u0085b", "variant", "false", false, false, 0},  // Cc above ASCII
                {u"", std::u16string(u"\x01\x7F", 2), "variant", "false", false, false, 0},
                {u"a-b", u"ab", "variant", "false", false, false, -1},
                {u"a-b", u"ab", "variant", "false", false, true, 0},
                {u"a b", u"ab", "variant", "false", false, true, 0},
                {u"a\u00A0b", u"ab", "variant", "false", false, true, 0},
                {u"a\u2014b", u"ab", "variant", "false", false, true, 0},
                // Symbols are not variable.
                {u"a+b", u"ab", "variant", "false", false, true, -1},
                {u"", u"a", "variant", "false", false, false, -1},
            });
        }

        TEST(Collation, NumericRuns)
        {
            // Without numeric, a2 against a10 is settled by the digits 2 and 1, giving 1; with it,
            // by the values 2 and 10, giving -1. Leading zeros do not count, even under variant,
            // so 1000 against 0999 is four digits against three. A run of zeros is still an
            // element: x0 follows x, while x00 equals x0.
            ExpectCollationCases({
                {u"a2", u"a10", "variant", "false", false, false, 1},
                {u"a2", u"a10", "variant", "false", true, false, -1},
                {u"a01", u"a1", "variant", "false", true, false, 0},
                {u"x0", u"x", "variant", "false", true, false, 1},
                {u"x00", u"x0", "variant", "false", true, false, 0},
                {u"9", u"10", "variant", "false", true, false, -1},
                {u"100", u"101", "variant", "false", true, false, -1},
                {u"1000", u"0999", "variant", "false", true, false, 1},
                // Mixed scripts make one run: ARABIC-INDIC ONE then ASCII 0 is ten.
                {u"\u06610", u"9", "variant", "false", true, false, 1},
                {u"\u06610", u"10", "variant", "false", true, false, 0},
                {u"12a", u"12b", "variant", "false", true, false, -1},
                {u"0", u"a", "variant", "false", true, false, -1},
                // Surrogate-pair digits (MATHEMATICAL BOLD DIGIT ONE) join the run.
                {u"\U0001D7CF2", u"13", "variant", "false", true, false, -1},
                // A mark after a run does not change the run: it becomes an accent element.
                {u"1\u0301", u"1", "variant", "false", true, false, 1},
                {u"1\u0301", u"1", "base", "false", true, false, 0},
            });
        }

        TEST(Collation, LatinTablesFollowTheDecompositions)
        {
            // A row with letter 0 and accent 0 expects the lookup to report no base letter. Such
            // rows include U+00D7, a sign lying among the accented letters, and U+00BF, the code
            // point just below U+00C0, which does have one.
            const struct
            {
                uint32_t codePoint;
                char letter;
                uint8_t accent;
            } rows[] = {
                {0x00E9, 'e', 2},  {0x00C0, 'A', 1}, {0x01D5, 'U', 9}, {0x00D7, 0, 0},
                {0x1E9E, 0, 0},    {0x1EA0, 'A', 36}, {0x0250, 0, 0},  {0x00BF, 0, 0},
                {0x1E9B, 0, 0},    {0x1EFF, 0, 0},
            };
            for (const auto& row : rows)
            {
                const LatinBaseLetter entry = LatinBaseLetters(row.codePoint);
                EXPECT_EQ(entry.letter, row.letter) << std::hex << row.codePoint;
                EXPECT_EQ(entry.accent, row.accent) << std::hex << row.codePoint;
            }
            // Strictly rising, so a duplicate code point fails as well as a misplaced one. The
            // index starts at 1 because i - 1 would wrap round for an unsigned 0.
            for (uint32_t i = 1; i < LatinExpansionTableSize; ++i)
                EXPECT_LT(LatinExpansionTable[i - 1].codePoint, LatinExpansionTable[i].codePoint);
        }

        TEST(Collation, KeysOfLongTextsCompareWithoutRecursion)
        {
            // The texts agree for 19,999 units and differ in the last, so the whole length must be
            // walked. Work that took one stack frame per unit would go 20,000 deep here.
            std::u16string x(20000, u'a');
            std::u16string y = x;
            y.back() = u'b';
            ExpectCollationCases({{x, y, "variant", "false", false, false, -1}});
            // Here the length lies in the accents: one letter carries 20,000 marks against 20,001.
            // The letters are equal, so the shorter list of accents, a prefix of the other, must
            // sort first.
            std::u16string marks(20000, u'\u0301');
            ExpectCollationCases({{u"a" + marks, u"a" + marks + u"\u0301", "variant", "false", false, false, -1}});
        }
    }
    }
}
