#include "core/KeyedHash.h"

#include "core/FindRepeats.h"
#include "core/HashMap.h"
#include "core/tests/FnvCollisions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace keyed_hash_tests
{
namespace
{
    core::StringView ViewOf(const std::string& text) { return core::StringView(text.data(), text.data() + text.size()); }
}

// The published vectors of SipHash-2-4 (key 00 01 .. 0f, message 00 01 .. of each length): the
// rounds, the words read little-endian and the last word's length byte, for lengths about a word.
TEST(KeyedHash, SipHashGivesThePublishedVectors)
{
    core::detail::SipKey key{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    struct Case
    {
        uint64_t length;
        uint64_t hash;
    };
    const Case cases[] = {
        {0, 0x726FDB47DD0E0E31ull}, {1, 0x74F839C593DC67FDull}, {7, 0xAB0200F58B01D137ull},
        {8, 0x93F5F5799A932462ull}, {15, 0xA129CA6149BE45E5ull},
    };
    char message[16];
    for (int i = 0; i < 16; ++i)
        message[i] = static_cast<char>(i);
    for (const Case& c : cases)
        EXPECT_EQ(core::detail::SipHash(key, message, c.length, 2, 4), c.hash) << c.length;
}

TEST(KeyedHash, OneTextOneHashWhereverItLies)
{
    const std::string a = "data-attribute-name";
    const std::string b = "xx" + a + "yy";
    EXPECT_EQ(core::KeyedHashString(ViewOf(a)), core::KeyedHashString(core::StringView(b.data() + 2, b.data() + 2 + a.size())));
    EXPECT_EQ(core::KeyedHashString(""), core::KeyedHashString(core::StringView(b.data(), b.data())));
}

// Each bit of a word reaches the hash of one word: the word 0 and the 64 words of one bit set give
// 65 hashes, and another key gives each word another hash (two of 65 random 32-bit hashes agree
// with a chance of about 1 in 2 million).
TEST(KeyedHash, EveryBitOfAWordCounts)
{
    const core::detail::SipKey one{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    const core::detail::SipKey other{0x0706050403020100ull, 0x0F0E0D0C0B0A0909ull};
    std::set<uint32_t> hashes{core::detail::KeyedHashWordUnder(one, 0)};
    for (int bit = 0; bit < 64; ++bit)
    {
        const uint64_t word = uint64_t(1) << bit;
        hashes.insert(core::detail::KeyedHashWordUnder(one, word));
        EXPECT_NE(core::detail::KeyedHashWordUnder(one, word), core::detail::KeyedHashWordUnder(other, word)) << bit;
    }
    EXPECT_EQ(hashes.size(), 65u);
}

// 2^12 names of one FNV-1a hash, as a page could send them: under the keyed hash they spread, so
// that a table of them reads almost no name but the one looked up. Among 4096 random 32-bit hashes
// two agree with a chance of about 1 in 500; the bounds let through up to a handful.
TEST(KeyedHash, NamesOfOneUnkeyedHashSpread)
{
    const auto blocks = fnv_collisions::CollidingBlocks(12);
    ASSERT_EQ(blocks.size(), 12u);
    const std::vector<std::string> names = fnv_collisions::AllNames(blocks);
    std::set<uint32_t> keyed;
    for (const std::string& name : names)
    {
        ASSERT_EQ(core::HashString(ViewOf(name)), core::HashString(ViewOf(names[0]))) << name;
        keyed.insert(core::KeyedHashString(ViewOf(name)));
    }
    EXPECT_GE(keyed.size(), names.size() - 4);

    std::vector<uint32_t> hashes;
    for (const std::string& name : names)
        hashes.push_back(core::KeyedHashString(ViewOf(name)));
    uint64_t compared = 0;
    uint64_t repeats = 0;
    core::FindRepeats(
        hashes.data(), hashes.size(),
        [&names, &compared](uint32_t a, uint32_t b) {
            ++compared;
            return names[a] == names[b];
        },
        [&repeats](uint32_t, uint32_t) { ++repeats; });
    EXPECT_EQ(repeats, 0u);
    EXPECT_LE(compared, 10u);
}
}
