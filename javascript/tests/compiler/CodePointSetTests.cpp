/*
 * Checks sets of code points kept as lists of inclusive ranges: merging them, taking their
 * complement and closing them over letter case. Normalize sorts ranges and joins those that
 * overlap or touch, which lets two sets be compared range by range. The closure can take different
 * routes depending on the size of the set, so the later tests compute one result in two ways and
 * compare. The folding flag selects between the two case rules, and most expectations about the
 * Kelvin sign and the long s turn on it.
 */
#include "javascript/compiler/CodePointSet.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace code_point_set_tests
    {
    namespace
    {
        CodePointSet Set(std::initializer_list<CodePointRange> ranges) { return CodePointSet(ranges); }

        // Scans the ranges one after another with both ends included, so it also works on a set
        // that is not sorted.
        bool Contains(const CodePointSet& set, uint32_t c)
        {
            for (const CodePointRange& r : set)
                if (r.first <= c && c <= r.last)
                    return true;
            return false;
        }
    }

    TEST(JavaScriptCodePointSet, NormalizeAndComplement)
    {
        // 4 and 5 are neighbours, so the ranges become 1-9 without overlapping. In the next set 3
        // is missing between 2 and 4, so two ranges stay, merely sorted.
        CodePointSet merged = Set({{5, 9}, {1, 4}});
        Normalize(merged);
        EXPECT_EQ(merged, Set({{1, 9}}));
        CodePointSet apart = Set({{4, 5}, {1, 2}});
        Normalize(apart);
        EXPECT_EQ(apart, Set({{1, 2}, {4, 5}}));
        CodePointSet overlapping = Set({{10, 20}, {0, 3}, {12, 30}, {2, 5}, {31, 31}});
        Normalize(overlapping);
        EXPECT_EQ(overlapping, Set({{0, 5}, {10, 31}}));
        // 200,000 single points in falling order, as a closure's additions come unsorted: sorted
        // by pairs this took minutes.
        CodePointSet falling;
        // Adds the even points from 400000 down to 2, which makes 200,000 ranges with a gap of one
        // between neighbours. The unsigned counter reaches exactly 0 and stops.
        for (uint32_t c = 400000; c > 0; c -= 2)
            falling.PushBack(CodePointRange{c, c});
        // Touches the point 2 and merges with it, so the count stays at 200,000 and the first
        // range becomes 1-2.
        falling.PushBack(CodePointRange{1, 1});
        Normalize(falling);
        ASSERT_EQ(falling.Count(), 200000u);
        EXPECT_EQ(falling[0], (CodePointRange{1, 2}));
        EXPECT_EQ(falling[199999], (CodePointRange{400000, 400000}));
        // Strictly less than last + 1 means a real gap: ranges that merely touch would fail. The
        // sum is done in 64 bits so that it can't wrap.
        for (uint64_t i = 1; i < falling.Count(); ++i)
            ASSERT_LT(uint64_t(falling[i - 1].last) + 1, falling[i].first) << i;

        // The second argument is the highest point, itself included: the complement of nothing
        // starts at 0 and ends at that point.
        EXPECT_EQ(Complement(CodePointSet(), 0x10FFFF), Set({{0, 0x10FFFF}}));
        EXPECT_TRUE(Complement(Set({{0, 0x10FFFF}}), 0x10FFFF).IsEmpty());
        EXPECT_EQ(Complement(Set({{0, 9}, {20, 29}}), 100), Set({{10, 19}, {30, 100}}));
    }

    TEST(JavaScriptCodePointSet, CaseClosureByMode)
    {
        const struct
        {
            uint32_t c;
            bool folding;
            // Points the closure must hold, the starting one among them; the next field lists
            // points it must leave out. Without folding, K does not reach the Kelvin sign 0x212A
            // and s does not reach the long s 0x17F.
            std::initializer_list<uint32_t> in;
            std::initializer_list<uint32_t> out;
        } cases[] = {
            {'K', true, {'K', 'k', 0x212A}, {}},
            {'K', false, {'K', 'k'}, {0x212A}},
            {'s', true, {'s', 'S', 0x17F}, {}},
            {'s', false, {'s', 'S'}, {0x17F}},
            {0x1E9E, true, {0x1E9E, 0xDF}, {}},
        };
        for (const auto& c : cases)
        {
            CodePointSet set = Set({{c.c, c.c}});
            CloseOverCase(set, c.folding);
            for (uint32_t member : c.in)
                EXPECT_TRUE(Contains(set, member)) << c.c << " " << member;
            for (uint32_t other : c.out)
                EXPECT_FALSE(Contains(set, other)) << c.c << " " << other;
        }
    }

    TEST(JavaScriptCodePointSet, LargeAndSmallClosuresAgree)
    {
        // A-Z takes the per-member path (26), A-Z plus 0-9 and more the table scan.
        for (bool folding : {false, true})
        {
            CodePointSet small = Set({{'A', 'Z'}});
            CloseOverCase(small, folding);
            // The added range brings 65 more points, 91 in all, to get past the small path. The
            // comparison below stops at 0x3000, where that range starts, because the two sets
            // differ from there on.
            CodePointSet large = Set({{'A', 'Z'}, {0x3000, 0x3040}});
            CloseOverCase(large, folding);
            for (uint32_t c = 0; c < 0x3000; ++c)
                EXPECT_EQ(Contains(small, c), Contains(large, c)) << folding << " " << c;
            EXPECT_TRUE(Contains(small, 'q'));
            EXPECT_EQ(Contains(small, 0x212A), folding);
        }
    }

    // A class that holds nearly every point (\W, \D, \S, everything) closes through the few points
    // outside it. Closure is a union over parts, so the two halves' closures, each taking the table
    // scan, must give the same set.
    TEST(JavaScriptCodePointSet, NearlyFullClassesCloseLikeTheirHalves)
    {
        const CodePointSet word = Set({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
        const CodePointSet digits = Set({{'0', '9'}});
        const CodePointSet spaces = Set({{9, 13}, {' ', ' '}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A},
                                         {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
                                         {0xFEFF, 0xFEFF}});
        // Its complement is the full range, the case with no outside points at all.
        const CodePointSet nothing;
        for (bool folding : {false, true})
        {
            // Without folding the test works on 16-bit units, with it on all code points.
            const uint32_t maximum = folding ? 0x10FFFF : 0xFFFF;
            for (const CodePointSet* outside : {&word, &digits, &spaces, &nothing})
            {
                CodePointSet whole = Complement(*outside, maximum);
                CodePointSet low, high;
                for (const CodePointRange& r : whole)
                {
                    // A range that crosses 0x8000 is cut and goes into both halves: 0x3001-0xFEFE,
                    // from the complement of the spaces, becomes 0x3001-0x7FFF and 0x8000-0xFEFE.
                    if (r.first < 0x8000)
                        low.PushBack(CodePointRange{r.first, r.last < 0x7FFF ? r.last : 0x7FFF});
                    if (r.last >= 0x8000)
                        high.PushBack(CodePointRange{r.first > 0x8000 ? r.first : 0x8000, r.last});
                }
                CloseOverCase(whole, folding);
                CloseOverCase(low, folding);
                CloseOverCase(high, folding);
                // Closing one half may add points that lie in the other, so the joined list can
                // overlap and has to be normalized before it is compared.
                for (const CodePointRange& r : high)
                    low.PushBack(r);
                Normalize(low);
                EXPECT_EQ(whole, low) << folding << " " << outside->Count();
            }
            // \W under full folding takes in s, S, k and K through the long s and the Kelvin sign.
            CodePointSet notWord = Complement(word, maximum);
            CloseOverCase(notWord, folding);
            for (uint32_t c : {'s', 'S', 'k', 'K'})
                EXPECT_EQ(Contains(notWord, c), folding) << c;
            EXPECT_FALSE(Contains(notWord, 'a'));
            EXPECT_FALSE(Contains(notWord, '_'));
        }
    }
    }
}
