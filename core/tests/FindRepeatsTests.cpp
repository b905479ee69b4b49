#include "core/FindRepeats.h"

#include "core/HashMap.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace find_repeats_tests
{
namespace
{
    // Each repeat as (index, first index of its key), in order, by the table and by a reference.
    using Repeats = std::vector<std::pair<uint32_t, uint32_t>>;

    Repeats Found(const std::vector<std::string>& keys, uint32_t (*hash)(const std::string&))
    {
        std::vector<uint32_t> hashes;
        for (const std::string& key : keys)
            hashes.push_back(hash(key));
        Repeats repeats;
        core::FindRepeats(
            hashes.data(), keys.size(), [&keys](uint32_t a, uint32_t b) { return keys[a] == keys[b]; },
            [&repeats](uint32_t index, uint32_t earlier) { repeats.emplace_back(index, earlier); });
        return repeats;
    }

    // The same, key by key through a table that starts empty and grows: looked up, then added
    // when new; and once more after the table is cleared, as a parser reuses it for the next tag.
    Repeats FoundOneByOne(const std::vector<std::string>& keys, uint32_t (*hash)(const std::string&))
    {
        core::RepeatTable table;
        Repeats repeats;
        for (int round = 0; round < 2; ++round)
        {
            table.Clear();
            repeats.clear();
            for (uint32_t i = 0; i < keys.size(); ++i)
            {
                const auto same = [&keys, i](uint32_t earlier) { return keys[earlier] == keys[i]; };
                const uint32_t earlier = i % 2 == 0 ? table.FindOrAdd(hash(keys[i]), i, same) : table.Find(hash(keys[i]), same);
                if (earlier != core::RepeatTable::NotFound)
                    repeats.emplace_back(i, earlier);
                else if (i % 2 != 0)
                    table.Add(hash(keys[i]), i);
            }
        }
        return repeats;
    }

    Repeats Expected(const std::vector<std::string>& keys)
    {
        std::unordered_map<std::string, uint32_t> first;
        Repeats repeats;
        for (uint32_t i = 0; i < keys.size(); ++i)
        {
            const auto placed = first.emplace(keys[i], i);
            if (!placed.second)
                repeats.emplace_back(i, placed.first->second);
        }
        return repeats;
    }

    uint32_t TextHash(const std::string& key) { return core::HashString(core::StringView(key.data(), key.data() + key.size())); }
    uint32_t OneHash(const std::string&) { return 7; }
    // Hashes that differ only in their top bits, as a plain mask of the low bits would collide.
    uint32_t HighHash(const std::string& key) { return TextHash(key) << 24; }
}

TEST(FindRepeats, FindsEachRepeatWithTheFirstOfItsKeyWhateverTheHashes)
{
    std::vector<std::string> wide;
    for (int i = 0; i < 1000; ++i)
        wide.push_back("k" + std::to_string(i % 300));
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"a"},
        {"a", "a", "a"},
        {"a", "b", "c", "b", "a", "d", "c"},
        {"", "x", "", "xx", "x"},
        wide,
    };
    for (uint32_t (*hash)(const std::string&) : {TextHash, OneHash, HighHash})
        for (const std::vector<std::string>& keys : lists)
        {
            EXPECT_EQ(Found(keys, hash), Expected(keys)) << keys.size() << " keys";
            EXPECT_EQ(FoundOneByOne(keys, hash), Expected(keys)) << keys.size() << " keys, one by one";
        }
}

TEST(FindRepeats, AMillionKeysFillTheTableAsSized)
{
    // 2^20 keys, a quarter of them repeats of the first quarter: the table is sized once for
    // them all and every probe sequence stays within it.
    std::vector<std::string> keys;
    const uint32_t count = uint32_t(1) << 20;
    for (uint32_t i = 0; i < count; ++i)
        keys.push_back("a" + std::to_string(i < 3 * count / 4 ? i : i - 3 * count / 4));
    const Repeats repeats = Found(keys, TextHash);
    ASSERT_EQ(repeats.size(), count / 4);
    for (uint32_t i = 0; i < repeats.size(); ++i)
        if (repeats[i] != std::make_pair(3 * count / 4 + i, i))
            FAIL() << "repeat " << i << " is " << repeats[i].first << " of " << repeats[i].second;
}
}
