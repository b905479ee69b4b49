/*
 * Maps case and classifies single code points, working from sorted constant tables and from direct
 * comparisons for ASCII letters and small sets. Two private binary searches do most of the table
 * work: one looks for an exact key, the other for the one range that could hold a code point. The
 * matcher's canonical case outside Unicode mode is derived from the full uppercase mapping. No
 * state is kept, so calls need no order.
 */
#include "javascript/runtime/CharacterPredicates.h"

#include "javascript/runtime/CharacterTables.h"

namespace javascript
{
    namespace
    {
        // The second column of the pair whose first column is c, or c.
        uint32_t LookUpCasePair(const uint32_t (*table)[2], uint64_t size, uint32_t c) noexcept
        {
            // Narrows to the first row whose key is not below c. When every key is below c, low
            // ends at size, so the bound is tested before the row is read.
            uint64_t low = 0;
            uint64_t high = size;
            while (low < high)
            {
                const uint64_t middle = low + (high - low) / 2;
                if (table[middle][0] < c)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low < size && table[low][0] == c ? table[low][1] : c;
        }

        bool InCharacterRanges(const uint32_t (*ranges)[2], uint64_t size, uint32_t c) noexcept
        {
            // Searches by the last column for the first range that does not end before c. With {5,
            // 9} and {20, 30}, 12 lands on the second range and fails because 20 > 12.
            uint64_t low = 0;
            uint64_t high = size;
            while (low < high)
            {
                const uint64_t middle = low + (high - low) / 2;
                if (ranges[middle][1] < c)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low < size && ranges[low][0] <= c;
        }
    }

    uint32_t ToLowerCaseSimple(uint32_t c) noexcept
    {
        if (c < 128)
            return c >= 'A' && c <= 'Z' ? c + 32 : c;
        return LookUpCasePair(SimpleLowercaseTable, SimpleLowercaseTableSize, c);
    }

    bool IsCaseIgnorable(uint32_t c) noexcept { return InCharacterRanges(CaseIgnorableRanges, CaseIgnorableRangesSize, c); }

    bool IsCased(uint32_t c) noexcept { return InCharacterRanges(CasedRanges, CasedRangesSize, c); }

    bool IsWhiteSpace(uint32_t c) noexcept
    {
        switch (c)
        {
        case 0x09:
        case 0x0B:
        case 0x0C:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
        }
    }

    bool IsStrWhiteSpace(uint32_t c) noexcept
    {
        return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029 || IsWhiteSpace(c);
    }

    bool IsIdentifierPart(uint32_t c) noexcept
    {
        if (c < 128)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
        if (c == 0x2028 || c == 0x2029 || c == 0x2E2F || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        return !IsWhiteSpace(c);
    }

    uint32_t ToUpperCaseFull(uint32_t c, uint32_t out[3]) noexcept
    {
        if (c < 128)
        {
            out[0] = c >= 'a' && c <= 'z' ? c - 32 : c;
            return 1;
        }
        const uint32_t simple = LookUpCasePair(SimpleUppercaseTable, SimpleUppercaseTableSize, c);
        // An unchanged result means no simple mapping, and only then is the special table scanned.
        if (simple != c)
        {
            out[0] = simple;
            return 1;
        }
        for (uint64_t i = 0; i < SpecialUppercaseTableSize; ++i)
            if (SpecialUppercaseTable[i][0] == c)
            {
                uint32_t count = 0;
                // A zero ends the row early: {0xDF, 0x53, 0x53, 0} writes two code points and
                // returns 2.
                for (uint32_t j = 1; j < 4 && SpecialUppercaseTable[i][j] != 0; ++j)
                    out[count++] = SpecialUppercaseTable[i][j];
                return count;
            }
        out[0] = c;
        return 1;
    }

    uint32_t CanonicalizeCase(uint32_t c, bool unicodeMode) noexcept
    {
        if (unicodeMode)
        {
            // Unicode mode folds ASCII to lower case while the other mode goes to upper case, so
            // results of the two modes must not be compared with each other.
            if (c < 128)
                return c >= 'A' && c <= 'Z' ? c + 32 : c;
            return LookUpCasePair(CaseFoldingTable, CaseFoldingTableSize, c);
        }
        uint32_t upper[3];
        // Keeps c when its uppercase is several code points, lies above 0xFFFF, or would move from
        // outside ASCII into it. U+017F uppercases to "S" (0x53) and so stays U+017F.
        if (ToUpperCaseFull(c, upper) != 1 || upper[0] > 0xFFFF || (c >= 128 && upper[0] < 128))
            return c;
        return upper[0];
    }
}
