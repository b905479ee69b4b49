// The Unicode tables generated from the Unicode Character Database at build time.

#include "browser/net/URLHost.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/UnicodeTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace unicode_properties_tests
{
using browser::text::BidiClass;

TEST(UnicodeProperties, BidiClasses)
{
    struct Case
    {
        uint32_t codePoint;
        BidiClass bidiClass;
    };
    // The rows use all 23 classes of the Unicode Bidirectional Algorithm. A code point that no
    // range covers falls back to L, so even 0xFFFFFFFF, far past the last code point 0x10FFFF,
    // gets an answer.
    const Case cases[] = {
        {'a', BidiClass::L},          {'1', BidiClass::EN},          {'+', BidiClass::ES},
        {'#', BidiClass::ET},         {',', BidiClass::CS},          {' ', BidiClass::WS},
        {'\t', BidiClass::S},         {'\n', BidiClass::B},          {0x00, BidiClass::BN},
        {'!', BidiClass::ON},         {0x05D0, BidiClass::R},        {0x0627, BidiClass::AL},
        {0x0661, BidiClass::AN},      {0x0300, BidiClass::NSM},      {0x202A, BidiClass::LRE},
        {0x202D, BidiClass::LRO},     {0x202B, BidiClass::RLE},      {0x202E, BidiClass::RLO},
        {0x202C, BidiClass::PDF},     {0x2066, BidiClass::LRI},      {0x2067, BidiClass::RLI},
        {0x2068, BidiClass::FSI},     {0x2069, BidiClass::PDI},      {0x4E00, BidiClass::L},
        {0x9FFF, BidiClass::L},       {0x10FFFF, BidiClass::L},      {0xFFFFFFFF, BidiClass::L},
        {0x1E900, BidiClass::R},      // Adlam, a range far from the start
        {0x0378, BidiClass::L},       // unassigned: no range
    };
    for (const Case& test : cases)
        EXPECT_EQ(browser::text::GetBidiClass(test.codePoint), test.bidiClass) << std::hex << test.codePoint;
}

TEST(UnicodeProperties, SimpleLowerCase)
{
    struct Case
    {
        uint32_t codePoint;
        uint32_t lower;
    };
    // The mapping gives one code point for one: 0x130 becomes a bare i, where full lower casing
    // would add a combining dot. It cannot be undone, since 0x1E9E goes to 0xDF and 0xDF stays. A
    // non-ASCII input can turn into ASCII, as 0x212A does, and values without a mapping, 0x110000
    // among them, come back unchanged.
    const Case cases[] = {
        {'A', 'a'},        {'z', 'z'},        {0xC0, 0xE0},      {0xDF, 0xDF},     {0x130, 'i'},
        {0x1E9E, 0xDF},    {0x391, 0x3B1},    {0x3A3, 0x3C3},    {0x410, 0x430},   {0x2C00, 0x2C30},
        {0xFF21, 0xFF41},  {0x10400, 0x10428}, {0x1E900, 0x1E922}, {0x212A, 'k'},  {0x4E00, 0x4E00},
        {0x110000, 0x110000},
    };
    for (const Case& test : cases)
        EXPECT_EQ(browser::text::SimpleLowerCase(test.codePoint), test.lower) << std::hex << test.codePoint;
}

TEST(UnicodeProperties, DefaultIgnorable)
{
    // Most entries are the two ends of a range, such as 0x200B and 0x200F, to catch a bound that
    // is off by one.
    const uint32_t ignorable[] = {0xAD,   0x34F,  0x61C,   0x115F,  0x1160,  0x17B4,  0x17B5,  0x180B, 0x180F,
                                  0x200B, 0x200F, 0x202A,  0x202E,  0x2060,  0x206F,  0x3164,  0xFE00, 0xFE0F,
                                  0xFEFF, 0xFFA0, 0xFFF0,  0xFFF8,  0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A, 0xE0000,
                                  0xE0FFF};
    for (uint32_t c : ignorable)
        EXPECT_TRUE(browser::text::IsDefaultIgnorable(c)) << std::hex << c;
    // These are mostly the nearest neighbours outside those ranges: 0x200A and 0x2010 enclose the
    // range from 0x200B to 0x200F.
    const uint32_t kept[] = {0, 'a', 0xAC, 0xAE, 0x180A, 0x1810, 0x200A, 0x2010, 0x205F, 0x2070, 0xFFF9, 0xE1000, 0x10FFFF};
    for (uint32_t c : kept)
        EXPECT_FALSE(browser::text::IsDefaultIgnorable(c)) << std::hex << c;
}

TEST(UnicodeProperties, ViramaCodePoints)
{
    const uint32_t viramas[] = {0x094D, 0x09CD, 0x0D3B, 0x0E3A, 0x1039, 0x103A, 0x2D7F, 0xA806,
                                0xABED, 0x10A3F, 0x11046, 0x1193D, 0x11D97};
    for (uint32_t c : viramas)
        EXPECT_TRUE(browser::IsViramaCodePoint(c)) << std::hex << c;
    // The u suffixes are needed because a braced list in a range-for must deduce a single element
    // type.
    for (uint32_t c : {0x0915u, 0x094Cu, 0x094Eu, 0x200Cu, 0u})
        EXPECT_FALSE(browser::IsViramaCodePoint(c)) << std::hex << c;
    // The table is sorted (the lookup relies on it) and holds the code points above.
    for (uint32_t i = 1; i < browser::ViramaCodePointCount; ++i)
        EXPECT_LT(browser::ViramaCodePoints[i - 1], browser::ViramaCodePoints[i]);
    // This is a floor, not an exact count: a newer character database may add viramas, but a table
    // cut short fails.
    EXPECT_GE(browser::ViramaCodePointCount, 63u);
}

TEST(UnicodeProperties, TablesAreSortedAndDisjoint)
{
    using namespace browser::text::tables;
    for (uint32_t i = 1; i < BidiRangeCount; ++i)
        EXPECT_LT(BidiRanges[i - 1].last, BidiRanges[i].first) << i;
    // Together with the check above, this puts the whole table in order; comparing neighbours
    // alone would let a reversed range through.
    for (uint32_t i = 0; i < BidiRangeCount; ++i)
        EXPECT_LE(BidiRanges[i].first, BidiRanges[i].last) << i;
    // The strict comparison also rules out two mappings for one code point.
    for (uint32_t i = 1; i < LowerCasePairCount; ++i)
        EXPECT_LT(LowerCasePairs[i - 1].codePoint, LowerCasePairs[i].codePoint) << i;
    // The added 1 demands a gap, so touching ranges must be merged: one ending at 0x17B4 and the
    // next starting at 0x17B5 would fail.
    for (uint32_t i = 1; i < DefaultIgnorableRangeCount; ++i)
        EXPECT_LT(DefaultIgnorableRanges[i - 1].last + 1, DefaultIgnorableRanges[i].first) << i;
    // The quick answer below the table's first code point holds only while that is where it starts.
    ASSERT_GT(DefaultIgnorableRangeCount, 0u);
    // The assertion before this stops the test on an empty table, which has no first element to
    // read.
    EXPECT_EQ(DefaultIgnorableRanges[0].first, browser::text::LowestDefaultIgnorable);
    EXPECT_GT(std::strlen(browser::text::UnicodeVersion()), 0u);
}
}
