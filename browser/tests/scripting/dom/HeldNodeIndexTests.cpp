// The index of held nodes: every entry stays found through growth and through removals inside
// runs of colliding entries, including runs that wrap past the table's end.

#include "browser/scripting/dom/HeldNodeIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace held_node_index_tests
{
namespace
{
    const browser::dom::Node* NodeAt(uint64_t address)
    {
        return reinterpret_cast<const browser::dom::Node*>(static_cast<uintptr_t>(address));
    }

    // Compares the index with a plain map after each step of a fixed pseudo-random sequence of
    // sets, replacements and removals over a small key range, so that runs form, merge and wrap.
    TEST(HeldNodeIndex, AgreesWithAMapThroughSetsReplacementsAndRemovals)
    {
        struct Case
        {
            const char* what;
            uint64_t keys;
            uint64_t stride;
        };
        const Case cases[] = {
            {"a few keys, table of 64", 40, 16},
            {"keys past several growths", 3000, 48},
            {"keys one node size apart", 500, 208},
        };
        for (const Case& entry : cases)
        {
            SCOPED_TRACE(entry.what);
            browser::scripting::HeldNodeIndex index;
            std::map<uint64_t, uint64_t> expected;
            uint64_t state = 12345;
            for (uint64_t step = 0; step < 20 * entry.keys; ++step)
            {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                const uint64_t key = 0x10000 + ((state >> 33) % entry.keys) * entry.stride;
                if ((state >> 20) % 3 == 0)
                {
                    index.Remove(NodeAt(key));
                    expected.erase(key);
                }
                else
                {
                    index.Set(NodeAt(key), step);
                    expected[key] = step;
                }
                ASSERT_EQ(index.Count(), expected.size());
            }
            for (uint64_t k = 0; k < entry.keys; ++k)
            {
                const uint64_t key = 0x10000 + k * entry.stride;
                const uint64_t* found = index.Find(NodeAt(key));
                const auto wanted = expected.find(key);
                ASSERT_EQ(found != nullptr, wanted != expected.end()) << key;
                if (found != nullptr)
                {
                    EXPECT_EQ(*found, wanted->second);
                }
            }
            index.Clear();
            EXPECT_EQ(index.Count(), 0u);
            EXPECT_EQ(index.Find(NodeAt(0x10000)), nullptr);
            index.Remove(NodeAt(0x10000));
        }
    }
}
}
