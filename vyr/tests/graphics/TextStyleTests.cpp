/*
 * Checks the hash and equality of TextStyle against fixed values and against each other. The tests
 * start from an all-zero or a black style, change chosen fields and compare the result with the
 * start. Together they show a hash in which equal contributions cancel, so unequal styles may
 * share a hash while operator== still tells them apart.
 */
#include "vyr/graphics/TextStyle.h"

#include <gtest/gtest.h>

#include <limits>

namespace text_style_tests
{
namespace
{
    using vyr::graphics::TextStyle;

    TextStyle Zero()
    {
        return TextStyle{};
    }

    TextStyle Black()
    {
        TextStyle s{};
        s.textColour = {0, 0, 0, 255};
        s.alignment = 3;
        return s;
    }

    TEST(TextStyleTests, KnownHashes)
    {
        EXPECT_EQ(0xCAA3CAA3u, TextStyle::Hash(Zero()));

        struct Case
        {
            bool spare;
            bool wrap;
            uint32_t hash;
        };
        // The hash depends on whether the two flags differ, not on which is set: either one alone
        // gives 0xE4A99D79, and both set give the same value as neither.
        for (const Case c : {Case{false, false, 0x1B566286u}, Case{false, true, 0xE4A99D79u},
                             Case{true, false, 0xE4A99D79u}, Case{true, true, 0x1B566286u}})
        {
            TextStyle s = Black();
            s.spareFlag = c.spare;
            s.wordWrap = c.wrap;
            EXPECT_EQ(c.hash, TextStyle::Hash(s)) << c.spare << c.wrap;
        }
    }

    TEST(TextStyleTests, OutlineAndOtherFlagBitsTakeNoPart)
    {
        const TextStyle base = Black();
        TextStyle s = base;
        // The outline fields and the six bits set below count in neither Hash nor operator==, so
        // styles that differ only here are treated as one.
        s.outlineColour = {1, 2, 3, 4};
        s.outlineWidth = 2.5f;
        s.otherFlags = 0x3F;
        EXPECT_EQ(TextStyle::Hash(base), TextStyle::Hash(s));
        EXPECT_TRUE(base == s);
    }

    TEST(TextStyleTests, EveryComparedFieldTellsStylesApart)
    {
        const TextStyle base = Black();
        using Change = void (*)(TextStyle&);
        // Each entry changes a single field, because two changes could cancel in the hash: setting
        // both flags, for example, would give the base hash again.
        const Change changes[] = {
            [](TextStyle& s) { s.textColour.red = 1; },
            [](TextStyle& s) { s.textColour.alpha = 254; },
            [](TextStyle& s) { s.backgroundColour.green = 7; },
            [](TextStyle& s) { s.shadowColour.blue = 9; },
            [](TextStyle& s) { s.shadowOffset.x = 1.0f; },
            [](TextStyle& s) { s.shadowOffset.y = -2.0f; },
            [](TextStyle& s) { s.alignment = 4; },
            [](TextStyle& s) { s.spareFlag = 1; },
            [](TextStyle& s) { s.wordWrap = 1; },
        };
        for (size_t i = 0; i < std::size(changes); ++i)
        {
            TextStyle s = base;
            changes[i](s);
            EXPECT_FALSE(base == s) << i;
            EXPECT_NE(TextStyle::Hash(base), TextStyle::Hash(s)) << i;
        }
    }

    TEST(TextStyleTests, ExchangedValuesHashAlikeButCompareUnequal)
    {
        TextStyle a{};
        a.textColour = {10, 20, 30, 255};
        a.shadowColour = {0, 0, 0, 128};
        a.shadowOffset = {1.5f, 2.0f};
        TextStyle b = a;
        b.textColour = a.shadowColour;
        b.shadowColour = a.textColour;
        EXPECT_EQ(TextStyle::Hash(a), TextStyle::Hash(b));
        EXPECT_FALSE(a == b);

        TextStyle c = a;
        c.shadowOffset = {2.0f, 1.5f};
        EXPECT_EQ(TextStyle::Hash(a), TextStyle::Hash(c));
        EXPECT_FALSE(a == c);
    }

    TEST(TextStyleTests, EqualPairsCancel)
    {
        TextStyle s{};
        s.shadowOffset = {1.5f, 1.5f};
        EXPECT_EQ(TextStyle::Hash(Zero()), TextStyle::Hash(s));
        TextStyle t{};
        // Red and green of 77 cancel each other, as the two offsets of 1.5 do above.
        t.backgroundColour = {77, 77, 0, 0};
        EXPECT_EQ(TextStyle::Hash(Zero()), TextStyle::Hash(t));
    }

    TEST(TextStyleTests, ShadowOffsetComparesAsFloats)
    {
        TextStyle a{};
        TextStyle b{};
        // -0.0f and 0.0f differ in their bits but are equal as floats. The NaN below is unequal
        // even to itself.
        b.shadowOffset.x = -0.0f;
        EXPECT_TRUE(a == b);

        TextStyle n{};
        n.shadowOffset.y = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE(n == n);
    }
}
}
