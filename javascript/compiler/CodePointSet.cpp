/*
 * Works on sets of inclusive code point ranges: sorts and merges them, complements them, and
 * closes them over the case pairs used by regular expressions that ignore case. A normalized set
 * is ascending, with gaps between its ranges, and both the complement and the binary search depend
 * on that. CloseOverCase chooses by size between looking up each member, testing each missing
 * point and walking the whole table; it gathers additions apart and merges them last. The lookups
 * need tables sorted by first component, and reversed copies are built on first use and then
 * shared by all threads.
 */
#include "javascript/compiler/CodePointSet.h"

#include "javascript/runtime/CharacterTables.h"

#include <algorithm>
#include <mutex>

namespace javascript
{
    namespace
    {
        // Inclusive: 64 points still take the point-by-point path, 65 do not. The same limit
        // applies to the points missing from a nearly full set.
        constexpr uint64_t CaseClosureSmallSetLimit = 64;

        struct CasePair
        {
            uint32_t first;
            uint32_t second;
        };

        // Lower bound of c among the first components.
        uint64_t FindFirstCasePair(const uint32_t (*pairs)[2], uint64_t count, uint32_t c) noexcept
        {
            // Returns count when each first component is below c, so callers check the index
            // before reading. For firsts 5, 5, 9: c = 5 gives 0, the start of its run, c = 6 gives
            // 2 and c = 10 gives 3.
            uint64_t low = 0;
            uint64_t high = count;
            while (low < high)
            {
                const uint64_t middle = low + (high - low) / 2;
                if (pairs[middle][0] < c)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low;
        }

        // Moves the pair at root down until neither child is larger, which makes its subtree a
        // max-heap. Both child subtrees must be heaps already; pairs from count on are not
        // touched.
        void SiftCasePairs(core::Array<CasePair>& pairs, uint64_t root, uint64_t count) noexcept
        {
            for (;;)
            {
                uint64_t child = 2 * root + 1;
                if (child >= count)
                    return;
                // Takes the larger child, so that the one moved up also ranks at or above its
                // sibling. The first test covers a node with no right child.
                if (child + 1 < count && pairs[child].first < pairs[child + 1].first)
                    ++child;
                if (pairs[root].first >= pairs[child].first)
                    return;
                const CasePair swap = pairs[root];
                pairs[root] = pairs[child];
                pairs[child] = swap;
                root = child;
            }
        }

        // The table with its two components swapped, heap-sorted by the new first.
        struct ReverseCaseTable
        {
            core::Array<uint32_t> storage;  // pairs, flattened
            uint64_t count = 0;

            // Appends to storage, so it is meant for an empty object. Pairs with equal firsts end
            // up next to each other in no particular order.
            void Build(const CaseTable& table)
            {
                core::Array<CasePair> pairs;
                pairs.Reserve(table.count);
                for (uint64_t i = 0; i < table.count; ++i)
                    pairs.PushBack(CasePair{table.pairs[i][1], table.pairs[i][0]});
                const uint64_t n = pairs.Count();
                // Builds the heap from the last parent back to the root: n = 5 visits 1, then 0.
                // Testing before the decrement keeps the unsigned counter from wrapping when n is
                // 0.
                for (uint64_t start = n / 2; start-- > 0;)
                    SiftCasePairs(pairs, start, n);
                // The root is the largest pair left; it goes to the end and the heap shrinks by
                // one. For n = 5, end runs 4, 3, 2, 1.
                for (uint64_t end = n; end-- > 1;)
                {
                    const CasePair swap = pairs[0];
                    pairs[0] = pairs[end];
                    pairs[end] = swap;
                    SiftCasePairs(pairs, 0, end);
                }
                storage.Reserve(2 * n);
                for (const CasePair& pair : pairs)
                {
                    storage.PushBack(pair.first);
                    storage.PushBack(pair.second);
                }
                count = n;
            }
            // Views the flat numbers as rows of two, the shape FindFirstCasePair takes, so one
            // search serves both directions.
            const uint32_t (*Pairs() const noexcept)[2]
            {
                return reinterpret_cast<const uint32_t(*)[2]>(storage.Data());
            }
        };

        ReverseCaseTable g_reverseSimpleCaseTable;
        ReverseCaseTable g_reverseFoldingCaseTable;
        std::once_flag g_reverseSimpleCaseOnce;
        std::once_flag g_reverseFoldingCaseOnce;

        // Threads that arrive during a build wait for it. If Build throws, the flag stays unset
        // and the next call tries again. Each mode has its own flag, so using one does not build
        // the other.
        const ReverseCaseTable& ReverseTableOf(bool foldingMode)
        {
            if (foldingMode)
            {
                std::call_once(g_reverseFoldingCaseOnce, [] { g_reverseFoldingCaseTable.Build(FoldingCaseTable()); });
                return g_reverseFoldingCaseTable;
            }
            std::call_once(g_reverseSimpleCaseOnce, [] { g_reverseSimpleCaseTable.Build(SimpleCaseTable()); });
            return g_reverseSimpleCaseTable;
        }

        // Finds the first range that does not end before c, the only one that can hold it. With
        // 10-20 and 30-40, c = 25 lands on 30-40 and fails the check on its start.
        bool NormalizedSetContains(const CodePointSet& set, uint32_t c) noexcept
        {
            uint64_t low = 0;
            uint64_t high = set.Count();
            while (low < high)
            {
                const uint64_t middle = low + (high - low) / 2;
                if (set[middle].last < c)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low < set.Count() && set[low].first <= c;
        }
    }

    CaseTable SimpleCaseTable() noexcept { return CaseTable{RegExpSimpleCaseTable, RegExpSimpleCaseTableSize}; }
    CaseTable FoldingCaseTable() noexcept { return CaseTable{RegExpFoldingCaseTable, RegExpFoldingCaseTableSize}; }

    // Sorts and merges in place. Each range must have first no greater than last.
    void Normalize(CodePointSet& set)
    {
        const uint64_t count = set.Count();
        // Without this return an empty set would leave with a count of 1.
        if (count == 0)
            return;
        // A case closure appends thousands of single points after the sorted ranges: an
        // insertion sort made every /[^a]/i compile quadratic in them.
        std::sort(set.Data(), set.Data() + count,
                  [](const CodePointRange& a, const CodePointRange& b) { return a.first < b.first; });
        // Index of the last merged range. It stays below i, so writing never overtakes reading.
        uint64_t kept = 0;
        for (uint64_t i = 1; i < count; ++i)
        {
            CodePointRange& current = set[kept];
            const CodePointRange next = set[i];
            // The + 1 joins ranges that merely touch: 10-20 and 21-30 become 10-30, while 22-30
            // stays apart. It is done in 64 bits so that the largest last cannot wrap to 0. A
            // range inside the current one is dropped.
            if (uint64_t(current.last) + 1 < next.first)
                set[++kept] = next;
            else if (next.last > current.last)
                current.last = next.last;
        }
        set.SetCount(kept + 1);
    }

    // Needs a normalized set that does not pass maximum. The cursor is the lowest point not yet
    // dealt with: 5-9 with maximum 20 gives 0-4 and 10-20, and an empty set gives 0-20.
    CodePointSet Complement(const CodePointSet& set, uint32_t maximum)
    {
        CodePointSet result;
        uint64_t cursor = 0;
        for (const CodePointRange& range : set)
        {
            if (range.first > cursor)
                result.PushBack(CodePointRange{static_cast<uint32_t>(cursor), range.first - 1});
            cursor = uint64_t(range.last) + 1;
        }
        // A set that reaches maximum leaves the cursor one past it, and no tail is added.
        if (cursor <= maximum)
            result.PushBack(CodePointRange{static_cast<uint32_t>(cursor), maximum});
        return result;
    }

    // Appends c and its partners, or nothing at all, not even c, when c has no row. Rows (7,8) and
    // (7,9) with c = 7 append 7, 8 and 9. Duplicates are left for Normalize.
    void AddCaseEquivalents(const CaseTable& table, uint32_t c, CodePointSet& out)
    {
        uint64_t i = FindFirstCasePair(table.pairs, table.count, c);
        if (i >= table.count || table.pairs[i][0] != c)
            return;
        out.PushBack(CodePointRange{c, c});
        for (; i < table.count && table.pairs[i][0] == c; ++i)
            out.PushBack(CodePointRange{table.pairs[i][1], table.pairs[i][1]});
    }

    // Accepts a set in any order and leaves it normalized.
    void CloseOverCase(CodePointSet& set, bool foldingMode)
    {
        const CaseTable table = foldingMode ? FoldingCaseTable() : SimpleCaseTable();
        uint64_t members = 0;
        for (const CodePointRange& range : set)
        {
            members += uint64_t(range.last) - range.first + 1;
            // Past the limit the exact size no longer matters. Overlapping ranges are counted
            // twice, which only affects the choice of path.
            if (members > CaseClosureSmallSetLimit)
                break;
        }
        // Kept apart because set is being iterated: pushing into it could move its storage and
        // would feed new points back into the loop.
        CodePointSet added;
        if (members <= CaseClosureSmallSetLimit)
        {
            const ReverseCaseTable& reverse = ReverseTableOf(foldingMode);
            for (const CodePointRange& range : set)
                for (uint64_t c = range.first; c <= range.last; ++c)
                {
                    const uint32_t point = static_cast<uint32_t>(c);
                    AddCaseEquivalents(table, point, added);
                    // Covers a point that is a second component. With rows (7,8) and (7,9), 8
                    // leads back to 7, whose rows also bring in 9.
                    const uint64_t i = FindFirstCasePair(reverse.Pairs(), reverse.count, point);
                    if (i < reverse.count && reverse.Pairs()[i][0] == point && reverse.Pairs()[i][1] != point)
                        AddCaseEquivalents(table, reverse.Pairs()[i][1], added);
                }
        }
        else
        {
            // Complement and the searches below need sorted, merged ranges.
            Normalize(set);
            // A class that holds nearly every point (\W, \D, \S, [\s\S]): a point outside it joins the
            // closure when a case group holding it meets the set, which needs only the few points
            // outside rather than a walk of the whole table and a sort of thousands of additions.
            const uint32_t maximum = foldingMode ? 0x10FFFF : 0xFFFF;
            const CodePointSet outside = Complement(set, maximum);
            uint64_t outsideMembers = 0;
            for (const CodePointRange& range : outside)
            {
                outsideMembers += uint64_t(range.last) - range.first + 1;
                if (outsideMembers > CaseClosureSmallSetLimit)
                    break;
            }
            // The set must end exactly at maximum; one that ends below or beyond it goes to the
            // table walk.
            if (outsideMembers <= CaseClosureSmallSetLimit && set.Count() != 0 && set[set.Count() - 1].last == maximum)
            {
                const ReverseCaseTable& reverse = ReverseTableOf(foldingMode);
                // Tells whether key or one of its partners is in the set. It asks whether the
                // point is absent from `outside`, which has at most 64 points here. A key without
                // rows has no group and gives false.
                const auto groupMeetsSet = [&](uint32_t key) {
                    uint64_t i = FindFirstCasePair(table.pairs, table.count, key);
                    if (i >= table.count || table.pairs[i][0] != key)
                        return false;
                    if (!NormalizedSetContains(outside, key))
                        return true;
                    for (; i < table.count && table.pairs[i][0] == key; ++i)
                        if (!NormalizedSetContains(outside, table.pairs[i][1]))
                            return true;
                    return false;
                };
                for (const CodePointRange& range : outside)
                    for (uint64_t c = range.first; c <= range.last; ++c)
                    {
                        const uint32_t point = static_cast<uint32_t>(c);
                        // Take rows (7,8) and (7,9) and a set lacking only 8: 8 is no key, so this
                        // is false, but the reverse rows lead to 7, which is in the set, and 8
                        // joins.
                        bool joins = groupMeetsSet(point);
                        for (uint64_t i = FindFirstCasePair(reverse.Pairs(), reverse.count, point);
                             !joins && i < reverse.count && reverse.Pairs()[i][0] == point; ++i)
                            joins = groupMeetsSet(reverse.Pairs()[i][1]);
                        if (joins)
                            added.PushBack(CodePointRange{point, point});
                    }
                for (const CodePointRange& range : added)
                    set.PushBack(range);
                Normalize(set);
                return;
            }
            // Rows with the same first component form one group, and i moves from group to group.
            for (uint64_t i = 0; i < table.count;)
            {
                const uint32_t from = table.pairs[i][0];
                uint64_t end = i;
                bool member = NormalizedSetContains(set, from);
                // The loop goes on after a match because end must reach the end of the group; only
                // the search is skipped.
                for (; end < table.count && table.pairs[end][0] == from; ++end)
                    member = member || NormalizedSetContains(set, table.pairs[end][1]);
                if (member)
                {
                    // The whole group is added, members already present included, since Normalize
                    // merges duplicates.
                    added.PushBack(CodePointRange{from, from});
                    for (uint64_t j = i; j < end; ++j)
                        added.PushBack(CodePointRange{table.pairs[j][1], table.pairs[j][1]});
                }
                i = end;
            }
        }
        for (const CodePointRange& range : added)
            set.PushBack(range);
        // Restores the order after the appends; on the small-set path it is also the first time
        // the set is sorted.
        Normalize(set);
    }
}
