/*
 * Checks the Unicode property tables and the functions that read them: structure first, then name
 * lookup, then single code points. A table is a pointer to rows plus a count, and a row names a
 * slice of one range array shared by the four tables. The structural test proves the order and
 * bounds of that data, while the later tests go through Find and Contains as a caller would. The
 * last two tests cover the rows resolved ahead of time and the digit and case folding functions,
 * which take a code point directly.
 */
#include "javascript/unicode/UnicodeProperties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace javascript
{
    namespace unicode_properties_tests
    {
    namespace
    {
        // The lookup takes a pointer and a length, so the terminating zero is not part of the
        // name. A name without a row gives null, which callers here must check before reading a
        // field.
        const UnicodeProperty* Find(const UnicodeProperty* table, uint32_t count, const char* name)
        {
            return FindUnicodeProperty(table, count, name, std::strlen(name));
        }

        TEST(UnicodeProperties, TablesAreSortedWithSortedDisjointMaximalRows)
        {
            const struct
            {
                const UnicodeProperty* rows;
                uint32_t count;
            } tables[] = {{GeneralCategoryTable, GeneralCategoryTableSize},
                          {BinaryPropertyTable, BinaryPropertyTableSize},
                          {ScriptTable, ScriptTableSize},
                          {ScriptExtensionsTable, ScriptExtensionsTableSize}};
            // The row counts are pinned, so a regenerated table that gains or loses a property
            // fails here even if it is still well formed.
            EXPECT_EQ(GeneralCategoryTableSize, 38u);
            EXPECT_EQ(BinaryPropertyTableSize, 53u);
            // Unicode 12.1 has 154 scripts; Katakana_Or_Hiragana has no row.
            EXPECT_EQ(ScriptTableSize, 153u);
            EXPECT_EQ(ScriptExtensionsTableSize, 153u);
            for (const auto& table : tables)
            {
                for (uint32_t i = 0; i < table.count; ++i)
                {
                    const UnicodeProperty& row = table.rows[i];
                    // The comparison is strict, so a duplicate name fails as well as a misplaced
                    // one. strcmp orders by byte value, which puts capitals before small letters
                    // and the underscore between them.
                    if (i > 0)
                    {
                        EXPECT_LT(std::strcmp(table.rows[i - 1].name, row.name), 0) << row.name;
                    }
                    // These two checks are fatal because the loop below reads row.count ranges. An
                    // empty row is not allowed either.
                    ASSERT_GT(row.count, 0u) << row.name;
                    // The sum is made in 64 bits, so a huge first cannot wrap round to a small
                    // number and pass the bound.
                    ASSERT_LE(uint64_t(row.first) + row.count, UnicodeRangeArraySize) << row.name;
                    const UnicodeRange* ranges = row.Ranges();
                    for (uint32_t r = 0; r < row.count; ++r)
                    {
                        // Both ends belong to the range, so a single code point has first equal to
                        // last.
                        EXPECT_LE(ranges[r].first, ranges[r].last) << row.name;
                        EXPECT_LE(ranges[r].last, 0x10FFFFu) << row.name;
                        if (r > 0)
                        {
                            // Ranges must leave a gap, not just avoid overlap. After 0x41 to 0x5A
                            // the next may start at 0x5C; one starting at 0x5B would touch it and
                            // should have been merged into it.
                            EXPECT_GT(ranges[r].first, ranges[r - 1].last + 1) << row.name;
                        }
                    }
                }
            }
            // Row i must stand for the same script in both tables, so that one index serves
            // either.
            for (uint32_t i = 0; i < ScriptTableSize; ++i)
                EXPECT_STREQ(ScriptTable[i].name, ScriptExtensionsTable[i].name);
        }

        TEST(UnicodeProperties, LookupByEveryNameIsCaseSensitive)
        {
            // An alias leads to the row stored under the long name, so the row's name differs from
            // the name asked for.
            const UnicodeProperty* control = Find(GeneralCategoryTable, GeneralCategoryTableSize, "cntrl");
            ASSERT_NE(control, nullptr);
            EXPECT_STREQ(control->name, "Control");
            // Comparing pointers shows that two aliases share one row and not merely equal
            // contents.
            EXPECT_EQ(Find(GeneralCategoryTable, GeneralCategoryTableSize, "Combining_Mark"),
                      Find(GeneralCategoryTable, GeneralCategoryTableSize, "M"));
            // Neither case nor spaces are normalised: "lu" and "Lu " both miss, although "Lu" is a
            // valid name.
            EXPECT_EQ(Find(GeneralCategoryTable, GeneralCategoryTableSize, "lu"), nullptr);
            EXPECT_EQ(Find(GeneralCategoryTable, GeneralCategoryTableSize, "Lu "), nullptr);
            EXPECT_STREQ(Find(BinaryPropertyTable, BinaryPropertyTableSize, "space")->name, "White_Space");
            EXPECT_EQ(Find(BinaryPropertyTable, BinaryPropertyTableSize, "WSpace"), nullptr);
            // A script can have more than one short name, and Qaac has to reach the Coptic row
            // too.
            EXPECT_STREQ(Find(ScriptTable, ScriptTableSize, "Qaac")->name, "Coptic");
            EXPECT_STREQ(Find(ScriptTable, ScriptTableSize, "Zinh")->name, "Inherited");
            EXPECT_EQ(Find(ScriptTable, ScriptTableSize, "Katakana_Or_Hiragana"), nullptr);
        }

        TEST(UnicodeProperties, Membership)
        {
            // One question to a table: does the row found under name contain codePoint?
            struct Case
            {
                const UnicodeProperty* table;
                uint32_t count;
                const char* name;
                uint32_t codePoint;
                bool expected;
            };
            // Several code points are put to more than one table to show that the answers agree.
            // The unassigned 0x0378 is in Cn and C, is not Assigned, and has the script Zzzz. The
            // danda 0x0964 has the script Zyyy, but its extensions list real scripts such as Deva,
            // so the extensions table must not also count it under Zyyy.
            const Case cases[] = {
                // Categories and case data follow Unicode 14.0, scripts and other properties 12.1:
                // U+A7C7 came with 13.0, U+1E030 and U+1CCD6 after 14.0.
                {GeneralCategoryTable, GeneralCategoryTableSize, "Lu", 0xA7C7, true},
                {BinaryPropertyTable, BinaryPropertyTableSize, "Uppercase", 0xA7C7, true},
                {BinaryPropertyTable, BinaryPropertyTableSize, "Alphabetic", 0xA7C7, false},
                {ScriptTable, ScriptTableSize, "Latin", 0xA7C7, false},
                {ScriptTable, ScriptTableSize, "Unknown", 0xA7C7, true},
                {ScriptExtensionsTable, ScriptExtensionsTableSize, "Latin", 0xA7C7, false},
                {GeneralCategoryTable, GeneralCategoryTableSize, "Cn", 0x1E030, true},
                {GeneralCategoryTable, GeneralCategoryTableSize, "Cn", 0x1CCD6, true},
                {BinaryPropertyTable, BinaryPropertyTableSize, "Assigned", 0x1E030, false},
                {GeneralCategoryTable, GeneralCategoryTableSize, "LC", 0x01C5, true},  // Dz with caron: Lt
                {GeneralCategoryTable, GeneralCategoryTableSize, "L", 0x01C5, true},
                {GeneralCategoryTable, GeneralCategoryTableSize, "Cn", 0x0378, true},
                {GeneralCategoryTable, GeneralCategoryTableSize, "C", 0x0378, true},
                {GeneralCategoryTable, GeneralCategoryTableSize, "Cn", 0x10FFFF, true},
                {GeneralCategoryTable, GeneralCategoryTableSize, "Co", 0xE000, true},
                {GeneralCategoryTable, GeneralCategoryTableSize, "Lo", 0x4E00, true},  // inside a First/Last range
                {GeneralCategoryTable, GeneralCategoryTableSize, "Lo", 0x9FFF, true},
                {GeneralCategoryTable, GeneralCategoryTableSize, "Nd", 0x00B2, false},
                {BinaryPropertyTable, BinaryPropertyTableSize, "Any", 0x10FFFF, true},
                {BinaryPropertyTable, BinaryPropertyTableSize, "ASCII", 0x80, false},
                {BinaryPropertyTable, BinaryPropertyTableSize, "Assigned", 0x0378, false},
                {BinaryPropertyTable, BinaryPropertyTableSize, "Assigned", 'a', true},
                {BinaryPropertyTable, BinaryPropertyTableSize, "Emoji", 0x1F600, true},
                {BinaryPropertyTable, BinaryPropertyTableSize, "Extended_Pictographic", 0x1FFFD, true},
                {BinaryPropertyTable, BinaryPropertyTableSize, "CWKCF", 'A', true},
                {BinaryPropertyTable, BinaryPropertyTableSize, "Bidi_M", '(', true},
                {BinaryPropertyTable, BinaryPropertyTableSize, "White_Space", 0x3000, true},
                {ScriptTable, ScriptTableSize, "Latin", 'a', true},
                {ScriptTable, ScriptTableSize, "Greek", 0x3B1, true},
                {ScriptTable, ScriptTableSize, "Zzzz", 0x0378, true},
                {ScriptTable, ScriptTableSize, "Zyyy", 0x0964, true},
                {ScriptExtensionsTable, ScriptExtensionsTableSize, "Deva", 0x0964, true},
                {ScriptExtensionsTable, ScriptExtensionsTableSize, "Zyyy", 0x0964, false},
                {ScriptExtensionsTable, ScriptExtensionsTableSize, "Latin", 'a', true},
            };
            for (const Case& c : cases)
            {
                const UnicodeProperty* row = Find(c.table, c.count, c.name);
                // A missing row ends the whole test, since the next line dereferences it.
                ASSERT_NE(row, nullptr) << c.name;
                // The code point is printed in hexadecimal to match the table above: a7c7 and not
                // 42951.
                EXPECT_EQ(row->Contains(c.codePoint), c.expected) << c.name << " " << std::hex << c.codePoint;
            }
        }

        TEST(UnicodeProperties, ResolvedRowsAreTheNamedRows)
        {
            const ResolvedProperties& resolved = GetResolvedProperties();
            // The structure is walked as an array of row pointers starting at L. This needs L to
            // be its first member and all other members to be pointers of the same type; a member
            // of another kind would break both the count and the reads.
            const UnicodeProperty* const* rows = &resolved.L;
            for (uint64_t i = 0; i < sizeof(ResolvedProperties) / sizeof(rows[0]); ++i)
                EXPECT_NE(rows[i], nullptr) << i;
            // Not being null does not prove that a member got the right row, so a few are checked
            // by name or by content.
            EXPECT_STREQ(resolved.Pi->name, "Initial_Punctuation");
            EXPECT_STREQ(resolved.sentenceTerminal->name, "Sentence_Terminal");
            EXPECT_TRUE(resolved.hebrew->Contains(0x05D0));
            // A second call returns the same object, so references to it can be kept and compared.
            EXPECT_EQ(&GetResolvedProperties(), &resolved);
        }

        TEST(UnicodeProperties, DigitValueAndSimpleCaseFolding)
        {
            // Only decimal digits have a value: the letter 'a' gives -1 although it is a
            // hexadecimal digit, and so does superscript two (0x00B2), which is not in Nd. The
            // bold digits start at 0x1D7CE, so 0x1D7D7 is 9.
            const struct
            {
                uint32_t codePoint;
                int32_t digit;
            } digits[] = {{'7', 7}, {'a', -1}, {0x0663, 3}, {0x1D7D7, 9}, {0x00B2, -1}, {0xFF10, 0}};
            for (const auto& c : digits)
                EXPECT_EQ(DigitValue(c.codePoint), c.digit) << std::hex << c.codePoint;
            // Simple folding maps one code point to one. So 0x1E9E becomes 0xDF and not "ss", and
            // 0x0130, which has only full and Turkic foldings, stays as it is. Cherokee folds the
            // other way, from the small letter 0x13F8 to the capital 0x13F0.
            const uint32_t folds[][2] = {{'A', 'a'}, {'a', 'a'}, {0x1E9E, 0xDF}, {0x0130, 0x0130}, {0x13F8, 0x13F0},
                                         {0x212A, 'k'}, {0x10400, 0x10428}};
            for (const auto& c : folds)
                EXPECT_EQ(SimpleCaseFold(c[0]), c[1]) << std::hex << c[0];
        }
    }
    }
}
