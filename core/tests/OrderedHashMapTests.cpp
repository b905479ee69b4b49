#include "core/OrderedHashMap.h"

#include "core/Exception.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace ordered_hash_map_tests
{
namespace
{
    // A key whose hash is given outright, so tests can force long probe
    // walks and wrap-around.
    struct Forced
    {
        int id;
        uint32_t hash;
        friend bool operator==(Forced a, Forced b) { return a.id == b.id; }
    };
}
}

template <>
struct core::HashKey<ordered_hash_map_tests::Forced>
{
    using Lookup = ordered_hash_map_tests::Forced;
    static uint32_t Hash(ordered_hash_map_tests::Forced key) noexcept { return key.hash; }
    static bool Equal(ordered_hash_map_tests::Forced stored, ordered_hash_map_tests::Forced key) noexcept { return stored.id == key.id; }
};

namespace ordered_hash_map_tests
{
namespace
{
    using StringMap = core::OrderedHashMap<core::String, int>;

    std::string Text(core::StringView view)
    {
        return std::string(view.Begin(), view.End());
    }

    std::vector<std::pair<std::string, int>> Contents(const StringMap& map)
    {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& entry : map)
            out.emplace_back(Text(entry.key), entry.value);
        return out;
    }

    core::String Key(int i)
    {
        const std::string text = "key" + std::to_string(i);
        return core::String(text.data(), text.size());
    }

    TEST(OrderedHashMapTests, SlotCountFollowsTheEntryCapacity)
    {
        const struct
        {
            uint64_t entries;
            uint64_t slots;
        } cases[] = {{0, 16}, {1, 16}, {11, 16}, {12, 32}, {16, 32}, {22, 32}, {23, 32}, {32, 48},
                     {33, 48}, {34, 48}, {48, 80}, {64, 96}, {100, 144}, {1000, 1440}};
        for (const auto& c : cases)
        {
            StringMap map(c.entries);
            EXPECT_EQ(map.EntryCapacity(), c.entries) << c.entries;
            EXPECT_EQ(map.SlotCount(), c.slots) << c.entries;
            EXPECT_EQ(map.Count(), 0u);
        }
        // A default map holds nothing until its first insertion.
        StringMap empty;
        EXPECT_EQ(empty.EntryCapacity(), 0u);
        EXPECT_EQ(empty.SlotCount(), 0u);
        EXPECT_FALSE(empty.Find("x").HasValue());
        EXPECT_TRUE(empty.begin() == empty.end());
        EXPECT_THROW(StringMap(UINT64_MAX / 2), core::OutOfMemory);
    }

    TEST(OrderedHashMapTests, GrowsWhenTheEntriesRunOut)
    {
        // (inserted count, entry capacity, slot count) after each growth step.
        const struct
        {
            int count;
            uint64_t capacity;
            uint64_t slots;
        } steps[] = {{1, 16, 32}, {16, 16, 32}, {17, 32, 48}, {32, 32, 48}, {33, 48, 80},
                     {48, 48, 80}, {49, 64, 96}, {65, 80, 128}, {81, 112, 160}};
        StringMap map;
        int inserted = 0;
        for (const auto& step : steps)
        {
            while (inserted < step.count)
            {
                map.Insert(Key(inserted), inserted);
                ++inserted;
            }
            EXPECT_EQ(map.EntryCapacity(), step.capacity) << step.count;
            EXPECT_EQ(map.SlotCount(), step.slots) << step.count;
        }
        // Entry numbers are the insertion positions, through every growth.
        for (int i = 0; i < inserted; ++i)
        {
            const core::Optional<uint64_t> number = map.Find(Key(i));
            ASSERT_TRUE(number.HasValue());
            EXPECT_EQ(*number, uint64_t(i));
            EXPECT_EQ(map.At(Key(i)), i);
        }
        int expected = 0;
        for (const auto& entry : map)
            EXPECT_EQ(entry.value, expected++);
        EXPECT_EQ(expected, inserted);
    }

    TEST(OrderedHashMapTests, InsertRefusesAPresentKeyAndAtAMissingOne)
    {
        StringMap map;
        map.Insert(core::String("a"), 1);
        map.Insert(core::StringView("b"), 2);
        try
        {
            map.Insert(core::String("a"), 3);
            FAIL() << "a present key was inserted";
        }
        catch (const core::ElementAlreadyExists& e)
        {
            EXPECT_STREQ(e.Kind(), "ElementAlreadyExists");
            EXPECT_FALSE(e.HasMessage());
        }
        EXPECT_EQ(Contents(map), (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}}));
        try
        {
            map.At("c");
            FAIL() << "a missing key was found";
        }
        catch (const core::ElementDoesNotExist& e)
        {
            EXPECT_STREQ(e.Kind(), "ElementDoesNotExist");
            EXPECT_FALSE(e.HasMessage());
        }
        EXPECT_EQ(map.FindValue("c"), nullptr);
        // Keys compare byte for byte: case matters.
        map.Insert(core::String("A"), 4);
        EXPECT_EQ(map.At("A"), 4);
        EXPECT_EQ(map.At("a"), 1);
    }

    TEST(OrderedHashMapTests, InsertOrAssignKeepsThePlaceOfAPresentKey)
    {
        StringMap map;
        map.Insert(core::String("first"), 1);
        map.Insert(core::String("second"), 2);
        map.Insert(core::String("third"), 3);
        auto& entry = map.InsertOrAssign(core::String("second"), 20);
        EXPECT_EQ(entry.value, 20);
        map.InsertOrAssign(core::String("fourth"), 4);
        EXPECT_EQ(Contents(map),
                  (std::vector<std::pair<std::string, int>>{{"first", 1}, {"second", 20}, {"third", 3}, {"fourth", 4}}));
        EXPECT_EQ(*map.Find("second"), 1u);
    }

    TEST(OrderedHashMapTests, RemovalLeavesHolesThatARebuildCloses)
    {
        StringMap map;
        for (int i = 0; i < 16; ++i)
            map.Insert(Key(i), i);
        for (int i = 0; i < 16; i += 2)
            EXPECT_TRUE(map.Remove(Key(i)));
        EXPECT_FALSE(map.Remove(Key(0)));
        EXPECT_EQ(map.Count(), 8u);
        EXPECT_EQ(map.DeletedSlots(), 8u);
        EXPECT_EQ(map.UsedEntries(), 16u);
        EXPECT_FALSE(map.IsLive(0));
        EXPECT_TRUE(map.IsLive(1));
        EXPECT_FALSE(map.Contains(Key(4)));
        EXPECT_EQ(map.At(Key(5)), 5);

        // Every entry position is used: the next insertion rebuilds at the
        // same capacity (9 live entries are below 70 % of 16), moving the live
        // entries to the front in their order and dropping deleted slots.
        map.Insert(Key(100), 100);
        EXPECT_EQ(map.EntryCapacity(), 16u);
        EXPECT_EQ(map.SlotCount(), 32u);
        EXPECT_EQ(map.UsedEntries(), 9u);
        EXPECT_EQ(map.DeletedSlots(), 0u);
        std::vector<int> order;
        for (const auto& entry : map)
            order.push_back(entry.value);
        EXPECT_EQ(order, (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15, 100}));
        EXPECT_EQ(*map.Find(Key(1)), 0u);
        EXPECT_EQ(*map.Find(Key(100)), 8u);
    }

    TEST(OrderedHashMapTests, ProbingPassesDeletedSlotsAndWraps)
    {
        // Every key has home slot 31, the last of 32, so walks wrap at once.
        core::OrderedHashMap<Forced, int> map(16);
        const uint32_t hash = (31u << 7) | 0x55u;
        for (int i = 0; i < 10; ++i)
            map.Insert(Forced{i, hash}, i);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(map.At(Forced{i, hash}), i);
        // Removing keys early in the walk must not hide the later ones.
        for (int i = 0; i < 9; ++i)
            EXPECT_TRUE(map.Remove(Forced{i, hash}));
        EXPECT_EQ(map.At(Forced{9, hash}), 9);
        EXPECT_FALSE(map.Contains(Forced{3, hash}));
        // A new key takes the first free slot of its walk, a deleted one.
        map.Insert(Forced{20, hash}, 20);
        EXPECT_EQ(map.DeletedSlots(), 8u);
        EXPECT_EQ(map.At(Forced{20, hash}), 20);
        EXPECT_EQ(map.At(Forced{9, hash}), 9);
        // Keys with the same home and the same 7 hash bits but other ids.
        EXPECT_FALSE(map.Contains(Forced{21, hash}));
    }

    TEST(OrderedHashMapTests, DeletedSlotsCountTowardTheLoad)
    {
        // 16 entries, 32 slots: the load limit is 22 occupied or deleted
        // slots. Distinct homes, so no deleted slot is reused.
        core::OrderedHashMap<Forced, int> map(16);
        int id = 0;
        for (; id < 12; ++id)
            map.Insert(Forced{id, uint32_t(id) << 7}, id);
        for (int i = 0; i < 10; ++i)
            map.Remove(Forced{i, uint32_t(i) << 7});
        EXPECT_EQ(map.DeletedSlots(), 10u);
        // live 2 + deleted 10 + 1 = 13, then up to 22: no rebuild yet.
        for (; id < 16; ++id)
            map.Insert(Forced{id, uint32_t(id) << 7}, id);
        EXPECT_EQ(map.DeletedSlots(), 10u);
        EXPECT_EQ(map.UsedEntries(), 16u);
        // The entries are used up: rebuilt at the same capacity (7 live).
        map.Insert(Forced{id, uint32_t(id) << 7}, id);
        EXPECT_EQ(map.EntryCapacity(), 16u);
        EXPECT_EQ(map.DeletedSlots(), 0u);
        EXPECT_EQ(map.Count(), 7u);
        std::vector<int> order;
        for (const auto& entry : map)
            order.push_back(entry.value);
        EXPECT_EQ(order, (std::vector<int>{10, 11, 12, 13, 14, 15, 16}));

        // Slot pressure alone: 23 entries get 32 slots, whose 70 % (22.4)
        // is below the entry count, so the load rule can fire first.
        core::OrderedHashMap<Forced, int> odd(23);
        ASSERT_EQ(odd.SlotCount(), 32u);
        for (int i = 0; i < 22; ++i)
            odd.Insert(Forced{i, uint32_t(i) << 7}, i);
        for (int i = 0; i < 10; ++i)
            odd.Remove(Forced{i, uint32_t(i) << 7});
        EXPECT_EQ(odd.DeletedSlots(), 10u);
        // live 12 + deleted 10 + 1 = 23 > 22.4 with one entry position left.
        odd.Insert(Forced{22, uint32_t(22) << 7}, 22);
        EXPECT_EQ(odd.DeletedSlots(), 0u);
        EXPECT_EQ(odd.EntryCapacity(), 23u);
        EXPECT_EQ(odd.UsedEntries(), 13u);
        EXPECT_EQ(odd.At(Forced{21, uint32_t(21) << 7}), 21);
    }

    TEST(OrderedHashMapTests, KeysThatPointIntoTheMapSurviveARebuild)
    {
        // Short keys live inside the entries, which a rebuild moves.
        StringMap map;
        for (int i = 0; i < 16; ++i)
        {
            const std::string text = "k" + std::to_string(i) + "abc";
            map.Insert(core::String(text.data(), text.size()), i);
        }
        const core::String& stored = map.EntryAt(3).key;
        const core::StringView prefix(stored.Data(), stored.Data() + 2);
        map.Insert(prefix, 99);
        EXPECT_EQ(map.EntryCapacity(), 32u);
        EXPECT_EQ(map.At("k3"), 99);
        EXPECT_EQ(map.At("k3abc"), 3);
    }

    TEST(OrderedHashMapTests, CopiesAreIndependentAndMovesEmptyTheSource)
    {
        StringMap map;
        for (int i = 0; i < 20; ++i)
            map.Insert(Key(i), i);
        map.Remove(Key(5));
        StringMap copy(map);
        EXPECT_EQ(Contents(copy), Contents(map));
        EXPECT_EQ(copy.UsedEntries(), 19u);
        copy.InsertOrAssign(Key(0), -1);
        EXPECT_EQ(map.At(Key(0)), 0);

        StringMap moved(std::move(map));
        EXPECT_EQ(map.Count(), 0u);
        EXPECT_EQ(map.EntryCapacity(), 0u);
        EXPECT_EQ(moved.Count(), 19u);
        map.Insert(core::String("again"), 1);
        EXPECT_EQ(map.Count(), 1u);

        copy = moved;
        EXPECT_EQ(Contents(copy), Contents(moved));
        moved.Clear();
        EXPECT_EQ(moved.Count(), 0u);
        EXPECT_FALSE(moved.Contains(Key(1)));
        moved.Insert(Key(1), 1);
        EXPECT_EQ(*moved.Find(Key(1)), 0u);
    }

    // A seeded run of random operations checked against a plain model: the
    // contents, their order and the load rule hold after every step.
    TEST(OrderedHashMapTests, RandomOperationsMatchAModel)
    {
        std::mt19937 random(20240611);
        StringMap map;
        std::vector<std::pair<std::string, int>> model;
        auto modelFind = [&](const std::string& key) {
            return std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == key; });
        };
        for (int step = 0; step < 20000; ++step)
        {
            const std::string key = "k" + std::to_string(random() % 300);
            const core::String coreKey(key.data(), key.size());
            const int value = int(random() % 1000);
            switch (random() % 4)
            {
            case 0:
                if (modelFind(key) != model.end())
                {
                    EXPECT_THROW(map.Insert(coreKey, value), core::ElementAlreadyExists);
                }
                else
                {
                    map.Insert(coreKey, value);
                    model.emplace_back(key, value);
                }
                break;
            case 1:
                map.InsertOrAssign(coreKey, value);
                if (auto it = modelFind(key); it != model.end())
                    it->second = value;
                else
                    model.emplace_back(key, value);
                break;
            case 2:
            {
                const auto it = modelFind(key);
                EXPECT_EQ(map.Remove(coreKey), it != model.end());
                if (it != model.end())
                    model.erase(it);
                break;
            }
            default:
            {
                const auto it = modelFind(key);
                const int* found = map.FindValue(coreKey);
                ASSERT_EQ(found != nullptr, it != model.end()) << step;
                if (found != nullptr)
                {
                    EXPECT_EQ(*found, it->second);
                }
                break;
            }
            }
            ASSERT_EQ(map.Count(), model.size()) << step;
            ASSERT_LE((map.Count() + map.DeletedSlots()) * 10, map.SlotCount() * 7) << step;
            ASSERT_LE(map.UsedEntries(), map.EntryCapacity());
            if (step % 97 == 0)
            {
                ASSERT_EQ(Contents(map), model) << step;
            }
        }
        EXPECT_EQ(Contents(map), model);
    }
}
}
