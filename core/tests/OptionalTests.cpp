#include "core/Optional.h"

#include "core/String.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace optional_tests
{
namespace
{
    using core::test::Tally;
    using core::test::Tracked;

    TEST(OptionalTests, LayoutIsFlagThenValue)
    {
        EXPECT_EQ(sizeof(core::Optional<uint32_t>), 8u);
        EXPECT_EQ(sizeof(core::Optional<uint64_t>), 16u);
        EXPECT_EQ(sizeof(core::Optional<core::String>), 32u);
        core::Optional<uint32_t> value(5u);
        EXPECT_EQ(*reinterpret_cast<const uint8_t*>(&value), 1);
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(&value)[1], 5u);
    }

    TEST(OptionalTests, EmptyAndFull)
    {
        core::Optional<int> empty;
        EXPECT_FALSE(empty.HasValue());
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty.ValueOr(3), 3);

        core::Optional<int> full = 4;
        EXPECT_TRUE(full.HasValue());
        EXPECT_EQ(*full, 4);
        EXPECT_EQ(full.ValueOr(3), 4);
        EXPECT_TRUE(full == 4);
        EXPECT_FALSE(empty == 4);
        EXPECT_TRUE(empty == core::Optional<int>());

        full.Reset();
        EXPECT_FALSE(full.HasValue());
    }

    TEST(OptionalTests, MovingLeavesTheSourceEmpty)
    {
        core::Optional<core::String> source(core::String("a string on the heap"));
        core::Optional<core::String> constructed(std::move(source));
        EXPECT_FALSE(source.HasValue());
        ASSERT_TRUE(constructed.HasValue());
        EXPECT_TRUE(constructed->EqualsCString("a string on the heap"));

        core::Optional<core::String> assigned(core::String("old"));
        assigned = std::move(constructed);
        EXPECT_FALSE(constructed.HasValue());
        ASSERT_TRUE(assigned.HasValue());
        EXPECT_TRUE(assigned->EqualsCString("a string on the heap"));

        // Moving an empty optional over a full one empties both.
        core::Optional<core::String> none;
        assigned = std::move(none);
        EXPECT_FALSE(assigned.HasValue());

        // Even plain values leave the source empty.
        core::Optional<int> number = 3;
        core::Optional<int> taken(std::move(number));
        EXPECT_FALSE(number.HasValue());
        EXPECT_EQ(*taken, 3);
    }

    TEST(OptionalTests, SelfAssignmentKeepsTheValue)
    {
        core::Optional<core::String> value(core::String("kept across self-assignment"));
        auto& alias = value;
        value = std::move(alias);
        ASSERT_TRUE(value.HasValue());
        EXPECT_TRUE(value->EqualsCString("kept across self-assignment"));
        value = alias;
        ASSERT_TRUE(value.HasValue());
        EXPECT_TRUE(value->EqualsCString("kept across self-assignment"));

        // Assigning the optional's own value to it.
        value.Assign(*value);
        EXPECT_TRUE(value->EqualsCString("kept across self-assignment"));
    }

    TEST(OptionalTests, AssignEmplaceAndTake)
    {
        core::Optional<core::String> text;
        text = "assigned from a literal";
        EXPECT_TRUE(text->EqualsCString("assigned from a literal"));
        text.Emplace("built", 3);
        EXPECT_TRUE(text->EqualsCString("bui"));
        core::String taken = text.Take();
        EXPECT_TRUE(taken.EqualsCString("bui"));
        EXPECT_FALSE(text.HasValue());

        core::Optional<core::String> copy(text);
        EXPECT_FALSE(copy.HasValue());
        text = core::String("again");
        copy = text;
        EXPECT_TRUE(copy->EqualsCString("again"));
        EXPECT_TRUE(text->EqualsCString("again"));
    }

    TEST(OptionalTests, DestroysItsValueOnce)
    {
        Tally tally;
        {
            core::Optional<Tracked> a;
            a.Emplace(&tally);
            core::Optional<Tracked> b(std::move(a));
            EXPECT_EQ(tally.Alive(), 1);
            core::Optional<Tracked> c(b);
            EXPECT_EQ(tally.Alive(), 2);
            c.Reset();
            EXPECT_EQ(tally.Alive(), 1);
        }
        EXPECT_EQ(tally.Alive(), 0);
    }
}
}
