/*
 * Checks the white space and identifier predicates and the two case mappings against single code
 * points, most of them next to a rule's edge. The tests share no state, and the loops print the
 * failing code point in decimal.
 */
#include "javascript/runtime/CharacterPredicates.h"

#include <gtest/gtest.h>

#include <vector>

namespace javascript
{
    namespace character_tests
    {
    TEST(JavaScriptCharacters, WhiteSpaceAndIdentifierParts)
    {
        EXPECT_FALSE(IsWhiteSpace(0x180E));
        EXPECT_TRUE(IsWhiteSpace(0xFEFF));
        EXPECT_TRUE(IsWhiteSpace(0x2005));
        EXPECT_FALSE(IsWhiteSpace(0x0085));
        EXPECT_FALSE(IsStrWhiteSpace(0x0085));
        // A line feed is no white space to the first predicate but is to the second, which also
        // takes line terminators such as U+2029.
        EXPECT_FALSE(IsWhiteSpace(0x0A));
        EXPECT_TRUE(IsStrWhiteSpace(0x0A));
        EXPECT_TRUE(IsStrWhiteSpace(0x2029));
        for (uint32_t c : {0xB7u, 0x2118u, 0x200Cu, 0xA1u, uint32_t('$'), uint32_t('_'), uint32_t('9')})
            EXPECT_TRUE(IsIdentifierPart(c)) << c;
        for (uint32_t c : {0x2E2Fu, 0x2028u, 0xD800u, 0xDC00u, uint32_t('-'), 0x3000u})
            EXPECT_FALSE(IsIdentifierPart(c)) << c;
    }

    TEST(JavaScriptCharacters, FullUppercase)
    {
        const struct
        {
            uint32_t c;
            std::vector<uint32_t> upper;
        } cases[] = {
            {'a', {'A'}},   {'1', {'1'}},         {0xDF, {0x53, 0x53}}, {0x1F80, {0x1F08, 0x399}},
            {0x131, {0x49}}, {0xFF, {0x178}},     {0x1E922, {0x1E900}}, {0x390, {0x399, 0x308, 0x301}},
            {0x2C5F, {0x2C2F}}, {0x1C89, {0x1C89}},  // Unicode 14 data, nothing of Unicode 16
        };
        for (const auto& c : cases)
        {
            // No full uppercase mapping is longer than three code points, as U+0390 here, so three
            // slots are enough. The count says how many were written; the rest of the array stays
            // uninitialised and must not be read.
            uint32_t out[3];
            const uint32_t count = ToUpperCaseFull(c.c, out);
            EXPECT_EQ(std::vector<uint32_t>(out, out + count), c.upper) << c.c;
        }
    }

    TEST(JavaScriptCharacters, CanonicalCase)
    {
        const struct
        {
            // With the unicode flag the mapping folds ('Q' gives 'q'); without it the mapping
            // uppercases ('a' gives 'A'), but leaves a character alone if its uppercase has
            // several code points (U+00DF) or would go from non-ASCII to ASCII (U+017F, U+0131).
            uint32_t c;
            bool unicode;
            uint32_t canonical;
        } cases[] = {
            {0x1E9E, true, 0xDF}, {0x212A, true, 'k'},     {0x3C2, true, 0x3C3},   {0x130, true, 0x130},
            {'Q', true, 'q'},     {'a', false, 'A'},       {0xE5, false, 0xC5},    {0x17F, false, 0x17F},
            {0x1F80, false, 0x1F80}, {0xDF, false, 0xDF},  {0x131, false, 0x131},  {0xFB00, false, 0xFB00},
        };
        for (const auto& c : cases)
            EXPECT_EQ(CanonicalizeCase(c.c, c.unicode), c.canonical) << c.c << " " << c.unicode;
    }
    }
}
