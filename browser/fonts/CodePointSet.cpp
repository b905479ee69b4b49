/*
 * Brings unordered, overlapping ranges into the sorted, merged form with an ASCII bitmap on which
 * lookup and intersection depend. FromRanges and Intersect build their restricted results through
 * Normalise, and Contains trusts that form. Code that edits the ranges directly has to run
 * Normalise afterwards, or the bitmap and the binary search disagree with them.
 */
#include "browser/fonts/CodePointSet.h"

#include <algorithm>

namespace browser::fonts
{
    void CodePointSet::Normalise(CodePointSet& set, core::Array<CodePointRange>& ranges)
    {
        // A stable sort by first code point (compared as signed 32-bit). Ranges
        // read from a font can number millions: no insertion sort here.
        std::stable_sort(ranges.begin(), ranges.end(), [](const CodePointRange& a, const CodePointRange& b) {
            return int32_t(a.first) < int32_t(b.first);
        });
        // The set's own array is emptied before the input is read, so the input must be a
        // different array.
        set.ranges.Clear();
        for (const CodePointRange& range : ranges)
        {
            if (!set.ranges.IsEmpty())
            {
                CodePointRange& previous = set.ranges[set.ranges.Count() - 1];
                // Overlapping and touching ranges merge: {65, 70} and {71, 80} become {65, 80}.
                // The sum is 64-bit so that a last of 0xFFFFFFFF does not wrap to 0.
                if (uint64_t(range.first) <= uint64_t(previous.last) + 1)
                {
                    if (range.last > previous.last)
                        previous.last = range.last;
                    continue;
                }
            }
            set.ranges.PushBack(range);
        }
        set.ascii[0] = set.ascii[1] = 0;
        for (const CodePointRange& range : set.ranges)
        {
            if (range.first > 127)
                break;
            const uint32_t last = range.last < 127 ? range.last : 127;
            for (uint32_t c = range.first; c <= last; ++c)
                set.ascii[c / 64] |= uint64_t(1) << (c % 64);
        }
        set.restricted = 1;
    }

    CodePointSet CodePointSet::FromRanges(core::Array<CodePointRange>& ranges)
    {
        CodePointSet set;
        Normalise(set, ranges);
        return set;
    }

    CodePointSet CodePointSet::Intersect(const CodePointSet& a, const CodePointSet& b)
    {
        if (!b.restricted)
            return a;
        if (!a.restricted)
            return b;
        core::Array<CodePointRange> overlaps;
        uint64_t i = 0;
        uint64_t j = 0;
        while (i < a.ranges.Count() && j < b.ranges.Count())
        {
            const CodePointRange& x = a.ranges[i];
            const CodePointRange& y = b.ranges[j];
            const uint32_t first = x.first > y.first ? x.first : y.first;
            const uint32_t last = x.last < y.last ? x.last : y.last;
            if (first <= last)
                overlaps.PushBack({first, last});
            // The range that ends first can meet nothing further on the other side, so only its
            // cursor moves. {10, 20} against {5, 12} and {18, 30} gives {10, 12} and {18, 20}.
            if (x.last < y.last)
                ++i;
            else
                ++j;
        }
        return FromRanges(overlaps);
    }

    bool CodePointSet::Contains(uint32_t codePoint) const noexcept
    {
        if (!restricted)
            return true;
        if (codePoint < 128)
            return (ascii[codePoint / 64] >> (codePoint % 64)) & 1;
        // Finds the first range that ends at or after the code point; only that one can hold it.
        uint64_t low = 0;
        uint64_t high = ranges.Count();
        while (low < high)
        {
            const uint64_t middle = low + (high - low) / 2;
            if (ranges[middle].last < codePoint)
                low = middle + 1;
            else
                high = middle;
        }
        return low < ranges.Count() && ranges[low].first <= codePoint;
    }
}
