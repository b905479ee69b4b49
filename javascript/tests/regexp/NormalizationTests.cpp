// NormalizationTest.txt of Debian's unicode-data: the build keeps its lines made of code points
// assigned by Unicode 14.0 (tools/generate-javascript-normalization-tables).

#include "javascript/runtime/PrimitiveString.h"
#include "javascript/unicode/Normalization.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace javascript
{
    namespace normalization_tests
    {
    namespace
    {
        // Encodes code points as UTF-16, so one above U+FFFF becomes two units. Rows with a lone
        // U+D800 or U+DC00 rely on such a value passing through as one unit. The text is copied
        // out before the builder goes away.
        std::u16string Units(const std::vector<uint32_t>& codePoints)
        {
            Utf16Builder builder;
            for (uint32_t c : codePoints)
                builder.AppendCodePoint(c);
            return std::u16string(builder.Data(), builder.Data() + builder.Count());
        }

        // Each call has its own builder, so the result holds this text alone.
        std::u16string Normal(const std::u16string& text, NormalizationForm form)
        {
            Utf16Builder builder;
            Normalize(text.data(), text.size(), form, builder);
            return std::u16string(builder.Data(), builder.Data() + builder.Count());
        }

        // A change detector for the generated tables: building them from other Unicode data
        // changes these counts, and the change then has to be made here on purpose.
        TEST(Normalization, TableSizesAreThoseOfUnicode14)
        {
            EXPECT_EQ(DecompositionTableSize, 5795u);
            EXPECT_EQ(DecompositionCodePointsSize, 9079u);
            EXPECT_EQ(CombiningClassTableSize, 382u);
            EXPECT_EQ(CompositionTableSize, 941u);
            EXPECT_EQ(CombiningClassTable[0].first, 0x300u);
            EXPECT_EQ(CombiningClassTable[CombiningClassTableSize - 1].last, 0x1E94Au);
        }

        TEST(Normalization, EdgeCases)
        {
            using F = NormalizationForm;
            struct Case
            {
                std::vector<uint32_t> input;
                F form;
                std::vector<uint32_t> expected;
            };
            // U+1E9B U+0323 in NFC decomposes to 17F 307 323, is reordered to 17F 323 307 and
            // composes back to 1E9B 323. The compatibility forms first turn 17F into s, so NFKC
            // reaches 1E69. The Hangul rows are arithmetic: AC00 plus the first trailing
            // consonant, 11A8, is AC01. U+0958 is excluded from composition and stays in two
            // parts. U+1E030 and U+1CCD6 were assigned after Unicode 14.0, so they come out
            // unchanged.
            const Case cases[] = {
                {{0x1E9B, 0x323}, F::NFC, {0x1E9B, 0x323}},
                {{0x1E9B, 0x323}, F::NFD, {0x17F, 0x323, 0x307}},
                {{0x1E9B, 0x323}, F::NFKC, {0x1E69}},
                {{0x1E9B, 0x323}, F::NFKD, {0x73, 0x323, 0x307}},
                {{0xAC00, 0x11A8}, F::NFC, {0xAC01}},
                {{0xAC00, 0x11A8}, F::NFKC, {0xAC01}},
                {{0xAC01}, F::NFD, {0x1100, 0x1161, 0x11A8}},
                {{0x1100, 0x1161}, F::NFC, {0xAC00}},
                {{0x212B}, F::NFC, {0xC5}},
                {{0x212B}, F::NFD, {0x41, 0x30A}},
                {{0x958}, F::NFC, {0x915, 0x93C}},
                {{0x958}, F::NFKC, {0x915, 0x93C}},
                {{0x61, 0x323, 0x302}, F::NFC, {0x1EAD}},
                {{0x61, 0x302, 0x323}, F::NFC, {0x1EAD}},
                {{0x65, 0x301, 0x301}, F::NFC, {0xE9, 0x301}},
                {{0xD800, 0x78}, F::NFC, {0xD800, 0x78}},
                {{0xD800, 0x78}, F::NFKD, {0xD800, 0x78}},
                {{0xDC00}, F::NFD, {0xDC00}},
                {{0x1E030}, F::NFKC, {0x1E030}},
                {{0x1CCD6}, F::NFKD, {0x1CCD6}},
                {{}, F::NFC, {}},
            };
            // The message names a row by its first code point; the empty row prints 0 because it
            // has no element to read.
            for (const Case& c : cases)
                EXPECT_EQ(Normal(Units(c.input), c.form), Units(c.expected))
                    << std::hex << (c.input.empty() ? 0 : c.input[0]) << " form " << int(c.form);
        }

        // Every line: c2 == NFC(c1..c3), c4 == NFC(c4, c5); c3 == NFD(c1..c3), c5 == NFD(c4, c5);
        // c4 == NFKC(c1..c5); c5 == NFKD(c1..c5).
        TEST(Normalization, ConformanceLines)
        {
            // The path is a macro supplied by the build. Without the file the test stops at once,
            // instead of passing over nothing.
            std::ifstream file(JAVASCRIPT_NORMALIZATION_TEST_LINES);
            ASSERT_TRUE(file) << JAVASCRIPT_NORMALIZATION_TEST_LINES;
            std::string line;
            uint64_t lines = 0;
            uint64_t failures = 0;
            while (std::getline(file, line))
            {
                if (line.empty())
                    continue;
                std::u16string column[5];
                std::istringstream fields(line);
                std::string field;
                // The test of i comes first, so whatever follows the fifth field is not read.
                for (int i = 0; i < 5 && std::getline(fields, field, ';'); ++i)
                {
                    std::istringstream points(field);
                    std::vector<uint32_t> codePoints;
                    std::string hex;
                    // A field is hexadecimal numbers set apart by spaces: 0044 0307 becomes two
                    // code points.
                    while (points >> hex)
                        codePoints.push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
                    column[i] = Units(codePoints);
                }
                ++lines;
                const auto check = [&](const std::u16string& input, NormalizationForm form, const std::u16string& expected) {
                    // Every mismatch is counted, but only the first ten are printed. The eleventh
                    // raises the count to 11 without a message and still fails the final check.
                    if (Normal(input, form) != expected && ++failures <= 10)
                        ADD_FAILURE() << "line " << line << " form " << int(form);
                };
                // Indexes are one below the column numbers above: column[1] is c2.
                for (int i = 0; i < 3; ++i)
                {
                    check(column[i], NormalizationForm::NFC, column[1]);
                    check(column[i], NormalizationForm::NFD, column[2]);
                }
                for (int i = 3; i < 5; ++i)
                {
                    check(column[i], NormalizationForm::NFC, column[3]);
                    check(column[i], NormalizationForm::NFD, column[4]);
                }
                // The compatibility forms erase the difference between the two groups of columns,
                // so all five inputs must arrive at the same pair of results.
                for (int i = 0; i < 5; ++i)
                {
                    check(column[i], NormalizationForm::NFKC, column[3]);
                    check(column[i], NormalizationForm::NFKD, column[4]);
                }
            }
            // Guards against a cut or empty file, which would have no failures simply because
            // little was checked.
            EXPECT_GT(lines, 18000u);
            EXPECT_EQ(failures, 0u);
        }
    }
    }
}
