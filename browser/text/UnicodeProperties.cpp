/*
 * Answers per-code-point property questions by binary search over constant tables, keeping no
 * state between calls. A search narrows a half-open interval from low up to but excluding high, so
 * an empty table or an absent code point ends the loop and yields a default: class L, the code
 * point itself, false or 0. The results hold only while the tables stay sorted and their ranges
 * disjoint, because the searches do not check it. Several lookups return early for low code
 * points, which keeps ASCII text away from the tables.
 */
#include "browser/text/UnicodeProperties.h"

#include "browser/text/UnicodeTables.h"

namespace browser::text
{
    namespace
    {
        // Whether the code point lies in one of the sorted, disjoint ranges.
        bool InRanges(const tables::CodePointRange* ranges, uint32_t count, uint32_t codePoint) noexcept
        {
            uint32_t low = 0;
            uint32_t high = count;
            while (low < high)
            {
                // Written this way the sum cannot wrap, and middle stays below high, so the index
                // is valid. With low 3 and high 8 it is 5.
                const uint32_t middle = low + (high - low) / 2;
                // Both outcomes drop middle itself from the interval, so every round shrinks it
                // and the loop must end.
                if (codePoint < ranges[middle].first)
                    high = middle;
                else if (codePoint > ranges[middle].last)
                    low = middle + 1;
                else
                    return true;
            }
            return false;
        }
    }

    // The byte in the table is cast straight to the enum, so the enumerator values and the table's
    // numbers have to change together.
    BidiClass GetBidiClass(uint32_t codePoint) noexcept
    {
        uint32_t low = 0;
        uint32_t high = tables::BidiRangeCount;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            const tables::BidiRange& range = tables::BidiRanges[middle];
            if (codePoint < range.first)
                high = middle;
            else if (codePoint > range.last)
                low = middle + 1;
            else
                return static_cast<BidiClass>(range.bidiClass);
        }
        return BidiClass::L;
    }

    uint32_t SimpleLowerCase(uint32_t codePoint) noexcept
    {
        // ASCII is settled by arithmetic: 'A' (0x41) becomes 0x61, and '[' (0x5B) comes back
        // unchanged.
        if (codePoint < 0x80)
            return codePoint >= 'A' && codePoint <= 'Z' ? codePoint + 0x20 : codePoint;
        uint32_t low = 0;
        uint32_t high = tables::LowerCasePairCount;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            const tables::LowerCasePair& pair = tables::LowerCasePairs[middle];
            if (codePoint < pair.codePoint)
                high = middle;
            else if (codePoint > pair.codePoint)
                low = middle + 1;
            else
                return pair.lower;
        }
        return codePoint;
    }

    bool IsDefaultIgnorableInTable(uint32_t codePoint) noexcept
    {
        return InRanges(tables::DefaultIgnorableRanges, tables::DefaultIgnorableRangeCount, codePoint);
    }

    bool IsCombiningMark(uint32_t codePoint) noexcept
    {
        // This must not exceed the start of the table's first range, or the marks below it would
        // be reported as ordinary characters.
        constexpr uint32_t FirstCombiningMark = 0x300;
        if (codePoint < FirstCombiningMark)
            return false;
        return InRanges(tables::CombiningMarkRanges, tables::CombiningMarkRangeCount, codePoint);
    }

    bool IsSpacingMark(uint32_t codePoint) noexcept
    {
        constexpr uint32_t FirstSpacingMark = 0x900;
        if (codePoint < FirstSpacingMark)
            return false;
        return InRanges(tables::SpacingMarkRanges, tables::SpacingMarkRangeCount, codePoint);
    }

    uint8_t CanonicalCombiningClass(uint32_t codePoint) noexcept
    {
        // The early answer equals the default at the end, so it only saves the search.
        constexpr uint32_t FirstNonStarter = 0x300;
        if (codePoint < FirstNonStarter)
            return 0;
        uint32_t low = 0;
        uint32_t high = tables::CombiningClassRangeCount;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            const tables::CombiningClassRange& range = tables::CombiningClassRanges[middle];
            if (codePoint < range.first)
                high = middle;
            else if (codePoint > range.last)
                low = middle + 1;
            else
                return range.combiningClass;
        }
        return 0;
    }

    uint32_t CanonicalComposition(uint32_t first, uint32_t second) noexcept
    {
        uint32_t low = 0;
        uint32_t high = tables::CanonicalCompositionCount;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            const tables::CanonicalComposition& entry = tables::CanonicalCompositions[middle];
            // Entries are ordered by first and then second, so second counts only when the first
            // code points are equal. The next test relies on this one having failed: first is then
            // at least entry.first. U+0041 with U+0300 finds U+00C0.
            if (first < entry.first || (first == entry.first && second < entry.second))
                high = middle;
            else if (first > entry.first || second > entry.second)
                low = middle + 1;
            else
                return entry.composite;
        }
        return 0;
    }

    uint32_t CanonicalDecomposition(uint32_t codePoint, uint32_t (&parts)[MaxCanonicalDecomposition]) noexcept
    {
        // A-grave, the first code point with a canonical decomposition.
        constexpr uint32_t FirstDecomposable = 0xC0;
        if (codePoint < FirstDecomposable)
            return 0;
        uint32_t low = 0;
        uint32_t high = tables::CanonicalDecompositionCount;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            const tables::CanonicalDecomposition& entry = tables::CanonicalDecompositions[middle];
            if (codePoint < entry.codePoint)
                high = middle;
            else if (codePoint > entry.codePoint)
                low = middle + 1;
            else
            {
                // Only entry.length elements are written and the rest of parts keeps its old
                // contents, so callers must go by the returned length. U+1EA4 gives U+0041,
                // U+0302, U+0301 and returns 3.
                for (uint32_t i = 0; i < entry.length; ++i)
                    parts[i] = entry.parts[i];
                return entry.length;
            }
        }
        return 0;
    }

    const char* UnicodeVersion() noexcept { return tables::UnicodeVersion; }
}
