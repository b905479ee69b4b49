// The open-addressing table under the caches (growth, tombstones, probing)
// and the font cache.

#include "vyr/tests/support/UiTestSupport.h"

#include "vyr/graphics/Font.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/ui/OpenTable.h"
#include "vyr/ui/TextCaches.h"

#include <memory>

namespace vyr::ui::test
{
    namespace text_cache_tests
    {
    namespace
    {
        // Holding a unique_ptr makes the type move-only, so growing or rehashing a table of these
        // compiles only if entries are moved.
        struct Entry
        {
            uint32_t key;
            std::unique_ptr<int> value; // moved, never copied
        };
        // The key is its own hash, so tests choose where entries land.
        struct Traits
        {
            // Find and Insert below pass the key itself as the hash, so this must return the same
            // number or an entry would be sought under a different hash from its own.
            static uint32_t Hash(const Entry& entry) noexcept { return entry.key; }
        };
        using Table = OpenTable<Entry, Traits>;

        Entry* Find(Table& table, uint32_t key)
        {
            // The hash only steers the search; the predicate decides the match, which keeps keys
            // that share a start slot apart. The result is null when the key is absent.
            return table.Find(key, [key](const Entry& e) { return e.key == key; });
        }
        void Insert(Table& table, uint32_t key)
        {
            // The value repeats the key, so a test can tell that each pointer stayed with its own
            // entry after a move.
            table.Insert(key, [key](const Entry& e) { return e.key == key; }, Entry{key, std::make_unique<int>(int(key))});
        }

        TEST(OpenTable, TheTwelfthEntryGrowsSixteenSlotsToThirtyTwo)
        {
            Table table;
            EXPECT_EQ(table.Slots(), 16u);
            for (uint32_t k = 0; k < 11; ++k)
                Insert(table, k * 1000);
            EXPECT_EQ(table.Slots(), 16u);
            Insert(table, 11000);
            EXPECT_EQ(table.Slots(), 32u);
            EXPECT_EQ(table.Live(), 12u);
            for (uint32_t k = 0; k < 12; ++k)
            {
                Entry* entry = Find(table, k * 1000);
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(*entry->value, int(k * 1000));
            }
            EXPECT_EQ(Find(table, 5), nullptr);
            // 3000 went in at k = 3; a duplicate throws instead of replacing the entry.
            EXPECT_THROW(Insert(table, 3000), core::ElementAlreadyExists);
        }

        TEST(OpenTable, CollidingKeysProbeOnAndSkipTombstones)
        {
            Table table;
            // Same start slot ((hash >> 7) mod 16), different tags.
            const uint32_t a = 5 << 7, b = (5 << 7) | 1, c = (21 << 7) | 2;
            // The keys are 640, 641 and 2690. Shifted right by 7 they give 5, 5 and 21, and 21 mod
            // 16 is 5 again; the low seven bits, 0, 1 and 2, differ.
            Insert(table, a);
            Insert(table, b);
            Insert(table, c);
            // The middle entry goes, so the search for c has to cross the slot it leaves.
            table.Erase(Find(table, b));
            EXPECT_EQ(table.Deleted(), 1u);
            EXPECT_NE(Find(table, c), nullptr); // found past the tombstone
            EXPECT_EQ(Find(table, b), nullptr);
            // An insert reuses the tombstone.
            Insert(table, b);
            EXPECT_EQ(table.Deleted(), 0u);
            EXPECT_EQ(table.Live(), 3u);
        }

        TEST(OpenTable, ChurnRehashesInPlaceInsteadOfGrowing)
        {
            Table table;
            for (uint32_t round = 0; round < 200; ++round)
            {
                const uint32_t key = round * 977;
                Insert(table, key);
                // Live first exceeds 8 in round 8, so round - 8 cannot wrap below zero. From then
                // on each round ends with 8 live entries.
                if (table.Live() > 8)
                {
                    uint32_t oldest = (round - 8) * 977;
                    table.Erase(Find(table, oldest));
                }
            }
            EXPECT_EQ(table.Slots(), 16u);
            // Tombstones count towards the limit of 11 too: 192 erasures would soon pass it if
            // none were reclaimed.
            EXPECT_LE(table.Live() + table.Deleted(), 11u);
            table.Clear();
            EXPECT_EQ(table.Live(), 0u);
            EXPECT_EQ(table.Deleted(), 0u);
            // This key was inserted in the last round and was still live before Clear.
            EXPECT_EQ(Find(table, 199 * 977), nullptr);
        }

        TEST(FontCache, SameParametersSameFontAndEviction)
        {
            FontCache cache;
            graphics::FontParameters parameters;
            parameters.dotsPerInch = 96;
            parameters.pointSize = 12;
            graphics::Font* a = cache.Get(&OpenSans(), parameters);
            EXPECT_EQ(cache.Get(&OpenSans(), parameters), a);
            parameters.pointSize = 13;
            graphics::Font* b = cache.Get(&OpenSans(), parameters);
            EXPECT_NE(a, b);
            EXPECT_EQ(cache.Count(), 2u);
            // 0.0 and -0.0 are the same size.
            parameters.pointSize = 0;
            graphics::Font* zero = cache.Get(&OpenSans(), parameters);
            parameters.pointSize = -0.0f;
            // The two zeros compare equal but differ in their sign bit, so a key hashed or
            // compared by raw bytes would make a second font.
            EXPECT_EQ(cache.Get(&OpenSans(), parameters), zero);

            // Used in the frame before the first: kept for two frames, then gone.
            cache.BeginFrame();
            cache.BeginFrame();
            // The three are sizes 12, 13 and zero; no Get follows, so all of them age together.
            EXPECT_EQ(cache.Count(), 3u);
            cache.BeginFrame();
            EXPECT_EQ(cache.Count(), 0u);
        }
    }
    }
}
