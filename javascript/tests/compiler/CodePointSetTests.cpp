#include "javascript/compiler/CodePointSet.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace
    {
        CodePointSet Set(std::initializer_list<CodePointRange> ranges) { return CodePointSet(ranges); }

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
        for (uint32_t c = 400000; c > 0; c -= 2)
            falling.PushBack(CodePointRange{c, c});
        falling.PushBack(CodePointRange{1, 1});
        Normalize(falling);
        ASSERT_EQ(falling.Count(), 200000u);
        EXPECT_EQ(falling[0], (CodePointRange{1, 2}));
        EXPECT_EQ(falling[199999], (CodePointRange{400000, 400000}));
        for (uint64_t i = 1; i < falling.Count(); ++i)
            ASSERT_LT(uint64_t(falling[i - 1].last) + 1, falling[i].first) << i;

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
            CodePointSet large = Set({{'A', 'Z'}, {0x3000, 0x3040}});
            CloseOverCase(large, folding);
            for (uint32_t c = 0; c < 0x3000; ++c)
                EXPECT_EQ(Contains(small, c), Contains(large, c)) << folding << " " << c;
            EXPECT_TRUE(Contains(small, 'q'));
            EXPECT_EQ(Contains(small, 0x212A), folding);
        }
    }
}
