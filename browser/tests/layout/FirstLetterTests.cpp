// The extent of a first letter with its punctuation and combining marks.

#include "browser/text/FirstLetter.h"
#include "browser/text/Utf8Lenient.h"

#include <gtest/gtest.h>

namespace first_letter_tests
{
using browser::text::FirstLetterLength;

// Lengths are bytes counted from the offset. The two-byte quote plus H gives 3, and e with its
// two-byte accent also gives 3; the last case adds 1 + 1 + 2 + 2 + 1 + 1 = 8. Zero means no first
// letter, as for punctuation alone or a leading space.
TEST(FirstLetter, ExtentOfLetterPunctuationAndMarks)
{
    const struct
    {
        // Where a hex escape is followed by a to f, the literal must be split, or the escape would
        // swallow that letter.
        const char* text;
        uint64_t offset;
        uint64_t length;
    } cases[] = {
        {"Hello", 0, 1},
        {"\xC2\xAB" "Hello\xC2\xBB", 0, 3},
        {"(H)ello", 0, 3},
        {"e\xCC\x81tude", 0, 3},
        {"-abc", 0, 1},
        {"_abc", 0, 1},
        {"!?", 0, 0},
        {"\xC2\xAB ", 0, 0},
        {" a", 0, 0},
        {"\xC2\xA0" "a", 0, 0},
        {"\xFF" "abc", 0, 1},
        {"ab", 1, 1},
        {"", 0, 0},
        {"a.", 0, 2},
        {"\"a\xCC\x81\xCC\x82\".", 0, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstLetterLength(c.text, c.offset), c.length) << c.text;
}

TEST(FirstLetter, TableAndDecoder)
{
    EXPECT_EQ(browser::text::FirstLetterClass('('), 1u);
    EXPECT_EQ(browser::text::FirstLetterClass('-'), 0u);
    EXPECT_EQ(browser::text::FirstLetterClass('_'), 0u);
    EXPECT_EQ(browser::text::FirstLetterClass(0x301), 2u);
    EXPECT_EQ(browser::text::FirstLetterClass('A'), 0u);
    EXPECT_EQ(browser::text::FirstLetterClass(0x10FFFF), 0u);
    // The strict comparison keeps the ranges in ascending order with no shared end point.
    for (uint32_t i = 1; i < browser::text::kFirstLetterRangeCount; ++i)
        EXPECT_LT(browser::text::kFirstLetterClasses[i - 1].last, browser::text::kFirstLetterClasses[i].first);

    const struct
    {
        const char* bytes;
        uint64_t length;
        uint32_t codePoint;
        // A cut-off or malformed sequence consumes one byte and yields that byte as the code
        // point, so E2 82 without its third byte gives 0xE2 and 1.
        uint32_t used;
    } decodes[] = {
        {"a", 1, 'a', 1},         {"\xC3\xA9", 2, 0xE9, 2},      {"\xC3", 1, 0xC3, 1},
        {"\xE2\x82\xAC", 3, 0x20AC, 3}, {"\xE2\x82", 2, 0xE2, 1}, {"\xE2\x41\x41", 3, 0xE2, 1},
        // Overlong forms and surrogates are decoded as they stand, not checked.
        {"\xC0\x80", 2, 0, 2}, {"\xED\xA0\x80", 3, 0xD800, 3}, {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
        {"\x80", 1, 0x80, 1},
    };
    for (const auto& d : decodes)
    {
        uint32_t used = 0;
        EXPECT_EQ(browser::text::DecodeUtf8Lenient(d.bytes, d.length, used), d.codePoint);
        EXPECT_EQ(used, d.used);
    }
}
}
