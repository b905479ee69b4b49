#include "core/HashMap.h"

#include "core/Exception.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hash_map_tests
{
namespace
{
    // A key whose every value falls into one chain, to reach the chain cases.
    struct Collider
    {
        int id;
        friend bool operator==(Collider a, Collider b) { return a.id == b.id; }
    };
}
}

template <>
struct core::HashKey<hash_map_tests::Collider>
{
    using Lookup = hash_map_tests::Collider;
    static uint32_t Hash(hash_map_tests::Collider) noexcept { return 7; }
    static bool Equal(hash_map_tests::Collider a, hash_map_tests::Collider b) noexcept { return a == b; }
};

namespace hash_map_tests
{
namespace
{
    // A key whose hash is given outright: neighbours share chains.
    struct Grouped
    {
        int id;
        friend bool operator==(Grouped a, Grouped b) { return a.id == b.id; }
    };
}
}

template <>
struct core::HashKey<hash_map_tests::Grouped>
{
    using Lookup = hash_map_tests::Grouped;
    static uint32_t Hash(hash_map_tests::Grouped key) noexcept { return uint32_t(key.id / 3) * 5u; }
    static bool Equal(hash_map_tests::Grouped a, hash_map_tests::Grouped b) noexcept { return a == b; }
};

namespace hash_map_tests
{
namespace
{
    using StringMap = core::HashMap<core::String, int>;

    template <typename Table>
    std::vector<int> Order(const Table& table)
    {
        std::vector<int> ids;
        for (const auto& node : table)
            ids.push_back(node.key.id);
        return ids;
    }

    // FNV-1a over code points the plain way, to check the fast path against.
    uint32_t ReferenceHash(core::StringView text)
    {
        uint32_t hash = 2166136261u;
        const char* cursor = text.Begin();
        while (cursor != text.End())
            hash = (hash ^ core::Utf8::NextBounded(cursor, text.End())) * 16777619u;
        return hash;
    }

    TEST(HashMapTests, CapacityRule)
    {
        const struct
        {
            uint64_t elements;
            uint64_t buckets;
        } cases[] = {{0, 4},    {1, 4},     {3, 4},     {4, 8},     {7, 8},       {8, 16},     {13, 16},
                     {14, 32},  {26, 32},   {27, 64},   {51, 64},   {52, 128},    {103, 128},  {104, 256},
                     {205, 256}, {819, 1024}, {820, 2048}, {1000, 2048}, {1639, 2048}, {1640, 4096}};
        for (const auto& c : cases)
            EXPECT_EQ(core::HashTableCapacity(c.elements), c.buckets) << c.elements;
        // Counts no memory could hold ask for more than any allocation gives.
        EXPECT_EQ(core::HashTableCapacity(UINT64_MAX), uint64_t(1) << 63);
        EXPECT_EQ(core::HashTableCapacity(uint64_t(1) << 62), uint64_t(1) << 63);
    }

    TEST(HashMapTests, GrowsBeforeTheLoadPassesFourFifths)
    {
        core::HashMap<uint32_t, uint32_t> map;
        EXPECT_EQ(map.Count(), 0u);
        for (uint32_t n = 1; n <= 3000; ++n)
        {
            map.Insert(n * 7919u, n);
            ASSERT_EQ(map.BucketCount(), core::HashTableCapacity(n)) << n;
        }
        // The fourth, eighth and fourteenth inserts are the first growths.
        core::HashMap<uint32_t, uint32_t> small;
        const uint64_t expected[] = {4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 32};
        for (uint32_t i = 0; i < 14; ++i)
        {
            small.Insert(i, i);
            EXPECT_EQ(small.BucketCount(), expected[i]) << i;
        }
    }

    TEST(HashMapTests, StringHashIsFnv1aOverCodePoints)
    {
        EXPECT_EQ(core::HashString(""), 0x811C9DC5u);
        EXPECT_EQ(core::HashString("a"), 0xE40C292Cu);
        EXPECT_EQ(core::HashString("\xC3\xA9"), 0x6C0B6C44u);

        // Long ASCII runs, mixed text and malformed bytes agree with the
        // plain decoder, whichever path the hash takes.
        const char* texts[] = {
            "abcdefgh",
            "abcdefghi",
            "key000123456789",
            "0123456789abcdef0123456789abcdef",
            "caf\xC3\xA9 au lait, tr\xC3\xA8s bien",
            "\xF0\x9F\x98\x80 grinning face then ASCII",
            "abcdefg\xC3\xA9xyz",
            "trailing lead byte \xC3",
            "\xC0\x80 overlong then text",
            "\x80\x80\x80\x80\x80\x80\x80\x80 continuation bytes",
            "\xED\xA0\x80 a surrogate",
        };
        for (const char* text : texts)
            EXPECT_EQ(core::HashString(text), ReferenceHash(text)) << text;

        // A text cut in the middle of a sequence: the view ends the sequence.
        const char* cut = "abcdefgh\xE2\x82\xAC";
        EXPECT_EQ(core::HashString(core::StringView(cut, cut + 10)), ReferenceHash(core::StringView(cut, cut + 10)));
    }

    TEST(HashMapTests, IntegerHashes)
    {
        EXPECT_EQ(core::HashUInt32(0), 0xCAA3CAA3u);
        EXPECT_EQ(core::HashUInt32(1), 0x12D60BF6u);
        EXPECT_EQ(core::HashUInt32(2), 0x25AC1FE5u);
        EXPECT_EQ(core::HashUInt32(3), 0x3882835Cu);
        EXPECT_EQ(core::HashUInt64(1), 0x165F58CFu);
        EXPECT_EQ(core::HashUInt64(uint64_t(1) << 32), 0x165F58CFu);
        EXPECT_EQ(core::HashUInt64(0), 0u);
        EXPECT_EQ(core::HashUInt64(0x1234567812345678ull), 0u);
        // Signed and pointer keys use the same mixers.
        EXPECT_EQ(core::HashKey<int32_t>::Hash(-1), core::HashUInt32(0xFFFFFFFFu));
        EXPECT_EQ(core::HashKey<int64_t>::Hash(-1), core::HashUInt64(UINT64_MAX));
    }

    TEST(HashMapTests, IterationRunsByBucketThenChain)
    {
        // Keys 0 to 3 hash to buckets 3, 2, 1 and 0 of a new table.
        core::HashMap<uint32_t, char> map;
        map.Insert(0u, 'a');
        map.Insert(1u, 'b');
        map.Insert(2u, 'c');
        std::vector<uint32_t> keys;
        for (auto& node : map)
            keys.push_back(node.key);
        EXPECT_EQ(keys, (std::vector<uint32_t>{2, 1, 0}));

        // In one chain the most recent node comes first; a rehash walks the
        // old chain from its head and so reverses it.
        core::HashSet<Collider> set;
        set.Insert(Collider{1});
        set.Insert(Collider{2});
        set.Insert(Collider{3});
        EXPECT_EQ(Order(set), (std::vector<int>{3, 2, 1}));
        set.Insert(Collider{4});
        EXPECT_EQ(set.BucketCount(), 8u);
        EXPECT_EQ(Order(set), (std::vector<int>{4, 1, 2, 3}));

        core::HashMap<uint32_t, char> empty;
        EXPECT_TRUE(empty.begin() == empty.end());
    }

    // Over many growths the chains keep the order the rules give: linked at
    // the head on insert, and on each rehash the old buckets walked in order,
    // each chain from its head, every node linked at the head of its new chain.
    TEST(HashMapTests, GrowthKeepsTheChainOrderOfThePlainWalk)
    {
        core::HashSet<Grouped> set;
        std::vector<std::vector<int>> model(4);
        for (int id = 0; id < 3000; ++id)
        {
            const uint64_t n = set.Count() + 1;
            if (n + n / 4 > model.size())
            {
                std::vector<std::vector<int>> grown(core::HashTableCapacity(n));
                for (const auto& chain : model)
                    for (int member : chain)
                    {
                        auto& target = grown[core::HashKey<Grouped>::Hash(Grouped{member}) & (grown.size() - 1)];
                        target.insert(target.begin(), member);
                    }
                model = std::move(grown);
            }
            auto& chain = model[core::HashKey<Grouped>::Hash(Grouped{id}) & (model.size() - 1)];
            chain.insert(chain.begin(), id);
            set.Insert(Grouped{id});

            if ((id & (id - 1)) == 0 || id == 2999)
            {
                std::vector<int> expected;
                for (const auto& c : model)
                    expected.insert(expected.end(), c.begin(), c.end());
                std::vector<int> actual;
                for (const auto& node : set)
                    actual.push_back(node.key.id);
                ASSERT_EQ(set.BucketCount(), model.size());
                ASSERT_EQ(actual, expected) << "after " << id + 1 << " keys";
            }
        }
    }

    TEST(HashMapTests, RemovingHeadMiddleAndLastOfAChain)
    {
        core::HashSet<Collider> set;
        for (int id = 1; id <= 5; ++id)
            set.Insert(Collider{id});
        ASSERT_EQ(Order(set), (std::vector<int>{5, 4, 1, 2, 3}));
        EXPECT_TRUE(set.Remove(Collider{5}));
        EXPECT_TRUE(set.Remove(Collider{1}));
        EXPECT_TRUE(set.Remove(Collider{3}));
        EXPECT_FALSE(set.Remove(Collider{3}));
        EXPECT_EQ(set.Count(), 2u);
        EXPECT_TRUE(set.Contains(Collider{4}));
        EXPECT_TRUE(set.Contains(Collider{2}));
        EXPECT_FALSE(set.Contains(Collider{1}));
        EXPECT_EQ(Order(set), (std::vector<int>{4, 2}));
    }

    TEST(HashMapTests, RemovingWhileIterating)
    {
        core::HashMap<uint32_t, uint32_t> map;
        for (uint32_t k = 0; k < 500; ++k)
            map.Insert(k, k);
        for (auto it = map.begin(); it != map.end();)
        {
            if (it->key % 3 == 0)
                it = map.RemoveAt(it);
            else
                ++it;
        }
        EXPECT_EQ(map.Count(), 333u);
        for (uint32_t k = 0; k < 500; ++k)
            EXPECT_EQ(map.Find(k) != nullptr, k % 3 != 0) << k;

        // Removing everything through iterators leaves an empty table.
        for (auto it = map.begin(); it != map.end();)
            it = map.RemoveAt(it);
        EXPECT_EQ(map.Count(), 0u);
        EXPECT_TRUE(map.begin() == map.end());
    }

    TEST(HashMapTests, DuplicateInsertRaisesAndKeepsTheArguments)
    {
        StringMap map;
        map.Insert(core::String("first key"), 1);
        map.Insert(core::String("second key"), 2);
        map.Insert(core::String("third key"), 3);
        EXPECT_EQ(map.BucketCount(), 4u);

        core::String key("second key");
        EXPECT_THROW(map.Insert(std::move(key), 20), core::ElementAlreadyExists);
        EXPECT_TRUE(key.EqualsCString("second key"));
        EXPECT_EQ(map.Count(), 3u);
        EXPECT_EQ(*map.Find("second key"), 2);
        // The table grew before it found the key.
        EXPECT_EQ(map.BucketCount(), 8u);

        try
        {
            map.Insert("first key", 5);
            ADD_FAILURE() << "no exception";
        }
        catch (const core::InvalidIndex& e)
        {
            EXPECT_STREQ(e.Kind(), "ElementAlreadyExists");
            EXPECT_FALSE(e.HasMessage());
        }
    }

    TEST(HashMapTests, TryInsertLooksBeforeGrowing)
    {
        StringMap map;
        map.Insert("a", 1);
        map.Insert("b", 2);
        map.Insert("c", 3);
        auto present = map.TryInsert("b", 20);
        EXPECT_TRUE(present == map.end());
        EXPECT_EQ(map.BucketCount(), 4u);
        EXPECT_EQ(*map.Find("b"), 2);

        auto added = map.TryInsert("d", 4);
        ASSERT_FALSE(added == map.end());
        EXPECT_TRUE(added->key.EqualsCString("d"));
        EXPECT_EQ(added->value, 4);
        EXPECT_EQ(map.BucketCount(), 8u);
        EXPECT_EQ(added.Bucket(), core::HashString("d") & 7u);
        EXPECT_EQ(map.Count(), 4u);
    }

    TEST(HashMapTests, InsertOrAssignReplacesTheValue)
    {
        core::HashMap<core::String, core::String> map;
        auto first = map.InsertOrAssign(core::String("name"), core::String("old value"));
        core::String* address = &first->value;
        core::String key("name");
        auto second = map.InsertOrAssign(std::move(key), core::String("new value"));
        EXPECT_EQ(&second->value, address);
        EXPECT_TRUE(second->value.EqualsCString("new value"));
        EXPECT_TRUE(second->key.EqualsCString("name"));
        EXPECT_TRUE(key.IsEmpty());
        EXPECT_EQ(map.Count(), 1u);
    }

    TEST(HashMapTests, StringKeysCompareByBytes)
    {
        // An overlong form and U+FFFD itself decode alike and so share a
        // hash, but they are different keys.
        const char* overlong = "\xC0\x80";
        const char* replacement = "\xEF\xBF\xBD";
        EXPECT_EQ(core::HashString(overlong), core::HashString(replacement));
        StringMap map;
        map.Insert(overlong, 1);
        map.Insert(replacement, 2);
        EXPECT_EQ(*map.Find(overlong), 1);
        EXPECT_EQ(*map.Find(replacement), 2);

        // Case, length and embedded NUL bytes all matter.
        map.Insert("Key", 3);
        EXPECT_EQ(map.Find("key"), nullptr);
        EXPECT_EQ(map.Find("Key "), nullptr);
        const char withNul[] = {'K', 'e', 'y', '\0'};
        EXPECT_EQ(map.Find(core::StringView(withNul, withNul + 4)), nullptr);
        map.Insert("", 4);
        EXPECT_EQ(*map.Find(""), 4);
        EXPECT_EQ(*map.Find(core::StringView()), 4);

        // Lookups take views, literals and strings alike.
        map.Insert(core::String("a key longer than sixteen bytes"), 5);
        core::String owned("a key longer than sixteen bytes");
        EXPECT_EQ(*map.Find(owned), 5);
        EXPECT_EQ(*map.Find(owned.View()), 5);
        EXPECT_EQ(map.Find("a key longer than sixteen bytez"), nullptr);
    }

    TEST(HashMapTests, ValueAddressesSurviveGrowthAndOtherRemovals)
    {
        core::HashMap<uint64_t, uint64_t> map;
        map.Insert(uint64_t(42), uint64_t(4200));
        uint64_t* value = map.Find(42);
        for (uint64_t k = 100; k < 5000; ++k)
            map.Insert(k, k);
        for (uint64_t k = 100; k < 5000; k += 2)
            map.Remove(k);
        EXPECT_EQ(map.Find(42), value);
        EXPECT_EQ(*value, 4200u);
    }

    TEST(HashMapTests, ReserveGrowsOnceAndNeverShrinks)
    {
        core::HashMap<uint32_t, uint32_t> map;
        map.Reserve(1000);
        EXPECT_EQ(map.BucketCount(), 2048u);
        for (uint32_t k = 0; k < 1639; ++k)
            map.Insert(k, k);
        EXPECT_EQ(map.BucketCount(), 2048u);
        map.Insert(5000u, 0u);
        EXPECT_EQ(map.BucketCount(), 4096u);
        map.Reserve(10);
        EXPECT_EQ(map.BucketCount(), 4096u);
        for (uint32_t k = 0; k < 1639; ++k)
            ASSERT_EQ(*map.Find(k), k);

        // A size no memory holds: core::OutOfMemory, and the table unchanged.
        EXPECT_THROW(map.Reserve(UINT64_MAX), core::OutOfMemory);
        EXPECT_EQ(map.BucketCount(), 4096u);
        EXPECT_EQ(map.Count(), 1640u);
        EXPECT_EQ(*map.Find(5000u), 0u);
    }

    TEST(HashMapTests, ClearKeepsTheBucketsAndDestructionFreesAll)
    {
        int deleted = 0;
        struct Owned
        {
            int* log;
            ~Owned() { ++*log; }
        };
        {
            core::HashMap<uint32_t, core::Ptr<Owned>> map;
            for (uint32_t k = 0; k < 20; ++k)
            {
                core::Ptr<Owned> value(new Owned{&deleted});
                map.Insert(k, std::move(value));
                EXPECT_TRUE(value.IsNull());
            }
            EXPECT_TRUE(map.Remove(3u));
            EXPECT_EQ(deleted, 1);
            const uint64_t buckets = map.BucketCount();
            map.Clear();
            EXPECT_EQ(deleted, 20);
            EXPECT_EQ(map.Count(), 0u);
            EXPECT_EQ(map.BucketCount(), buckets);
            EXPECT_EQ(map.Find(5u), nullptr);
            EXPECT_TRUE(map.begin() == map.end());
            map.Insert(1u, core::Ptr<Owned>(new Owned{&deleted}));
        }
        EXPECT_EQ(deleted, 21);
    }

    TEST(HashMapTests, MovedFromAndDestroyedTablesAreEmptyAndUsable)
    {
        StringMap source;
        source.Insert("one", 1);
        source.Insert("two", 2);
        StringMap target(std::move(source));
        EXPECT_EQ(source.Count(), 0u);
        EXPECT_EQ(source.BucketCount(), 0u);
        EXPECT_EQ(source.Find("one"), nullptr);
        EXPECT_FALSE(source.Remove("one"));
        EXPECT_TRUE(source.begin() == source.end());
        EXPECT_TRUE(source.TryInsert("three", 3) != source.end());
        EXPECT_EQ(source.BucketCount(), 4u);
        EXPECT_EQ(*source.Find("three"), 3);
        EXPECT_EQ(*target.Find("two"), 2);

        StringMap assigned;
        assigned.Insert("old", 0);
        assigned = std::move(target);
        EXPECT_EQ(assigned.Find("old"), nullptr);
        EXPECT_EQ(*assigned.Find("one"), 1);
        EXPECT_EQ(target.Count(), 0u);

        assigned.Destroy();
        EXPECT_EQ(assigned.BucketCount(), 0u);
        assigned.Insert("again", 9);
        EXPECT_EQ(*assigned.Find("again"), 9);
    }

    TEST(HashMapTests, NewTablesHoldNoBucketsUntilTheFirstInsert)
    {
        // Every operation short of an insert works on the bucketless table.
        StringMap fresh;
        EXPECT_EQ(fresh.BucketCount(), 0u);
        EXPECT_EQ(fresh.Find("a"), nullptr);
        EXPECT_FALSE(fresh.Remove("a"));
        EXPECT_TRUE(fresh.begin() == fresh.end());
        fresh.Clear();
        StringMap copy(fresh);
        EXPECT_EQ(copy.BucketCount(), 0u);
        copy = fresh;
        EXPECT_EQ(copy.BucketCount(), 0u);
        EXPECT_TRUE(copy.TryInsert("b", 2) != copy.end());
        EXPECT_EQ(copy.BucketCount(), 4u);
        EXPECT_EQ(fresh.BucketCount(), 0u);

        fresh.Insert("a", 1);
        EXPECT_EQ(fresh.BucketCount(), 4u);
        EXPECT_EQ(*fresh.Find("a"), 1);

        StringMap reserved;
        reserved.Reserve(0);
        EXPECT_EQ(reserved.BucketCount(), 4u);
    }

    TEST(HashMapTests, CopiesKeepBucketsAndOrder)
    {
        core::HashSet<Collider> set;
        for (int id = 1; id <= 6; ++id)
            set.Insert(Collider{id});
        core::HashSet<Collider> copy(set);
        EXPECT_EQ(copy.BucketCount(), set.BucketCount());
        EXPECT_EQ(Order(copy), Order(set));

        StringMap map;
        map.Insert("alpha", 1);
        map.Insert("a key on the heap", 2);
        StringMap other;
        other = map;
        EXPECT_EQ(*other.Find("alpha"), 1);
        EXPECT_EQ(*other.Find("a key on the heap"), 2);
        *other.Find("alpha") = 10;
        EXPECT_EQ(*map.Find("alpha"), 1);
    }

    TEST(HashMapTests, StringSets)
    {
        core::HashSet<core::String> set;
        set.Insert("alpha");
        set.Insert(core::String("beta"));
        EXPECT_THROW(set.Insert("alpha"), core::ElementAlreadyExists);
        EXPECT_TRUE(set.TryInsert("beta") == set.end());
        EXPECT_FALSE(set.TryInsert("gamma") == set.end());
        EXPECT_TRUE(set.Contains("gamma"));
        EXPECT_FALSE(set.Contains("delta"));
        EXPECT_TRUE(set.Remove("alpha"));
        EXPECT_FALSE(set.Contains("alpha"));
        EXPECT_EQ(set.Count(), 2u);
    }

    // Many mixed operations against the standard library's map.
    TEST(HashMapTests, AgreesWithAReferenceMap)
    {
        core::HashMap<core::String, uint64_t> strings;
        core::HashMap<uint64_t, uint64_t> numbers;
        std::unordered_map<std::string, uint64_t> stringReference;
        std::unordered_map<uint64_t, uint64_t> numberReference;

        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&state]
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (int step = 0; step < 60000; ++step)
        {
            const uint64_t r = next();
            const uint64_t key = (r >> 8) % 4000;
            const uint64_t number = key * 0x9E3779B97F4A7C15ull;
            const std::string text = "k\xC3\xA9y-" + std::to_string(key * 2654435761u);
            const core::StringView view(text.data(), text.data() + text.size());
            switch (r % 4)
            {
            case 0:
            case 1:
            {
                const bool fresh = stringReference.emplace(text, step).second;
                EXPECT_EQ(strings.TryInsert(core::String(view), uint64_t(step)) != strings.end(), fresh);
                const bool freshNumber = numberReference.emplace(number, step).second;
                EXPECT_EQ(numbers.TryInsert(number, uint64_t(step)) != numbers.end(), freshNumber);
                break;
            }
            case 2:
                EXPECT_EQ(strings.Remove(view), stringReference.erase(text) == 1);
                EXPECT_EQ(numbers.Remove(number), numberReference.erase(number) == 1);
                break;
            default:
            {
                const uint64_t* found = strings.Find(view);
                auto expected = stringReference.find(text);
                ASSERT_EQ(found != nullptr, expected != stringReference.end());
                if (found != nullptr)
                {
                    EXPECT_EQ(*found, expected->second);
                }
                const uint64_t* value = numbers.Find(number);
                ASSERT_EQ(value != nullptr, numberReference.count(number) == 1);
                break;
            }
            }
            ASSERT_EQ(strings.Count(), stringReference.size());
            ASSERT_EQ(numbers.Count(), numberReference.size());
        }
        uint64_t visited = 0;
        for (const auto& node : strings)
        {
            ++visited;
            auto expected = stringReference.find(std::string(node.key.Data(), node.key.Length()));
            ASSERT_NE(expected, stringReference.end());
            EXPECT_EQ(node.value, expected->second);
        }
        EXPECT_EQ(visited, stringReference.size());
    }
}
}
