/*
 * Exercises a reference-counted byte block through its whole life: zeroed creation, growth up to a
 * maximum fixed at creation, release of references, the list of waiters and element reads.
 * SharedBlock::Create hands back a SharedBlockRef that tests false when the request can't be met,
 * so tests that go on to use the block depend on creation having worked. Each test makes its own
 * block and shares no state with the others.
 */
#include "javascript/binary/SharedBlock.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace shared_block_tests
    {
    TEST(SharedBlock, FixedBlockIsZeroAndCannotGrow)
    {
        SharedBlockRef block = SharedBlock::Create(16, 4);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->Length(), 16u);
        EXPECT_EQ(block->MaxLength(), 16u); // the maximum is raised to the size
        EXPECT_EQ(block->reserved, 0);
        for (uint64_t i = 0; i < 16; ++i)
            EXPECT_EQ(block->Data()[i], 0);
        EXPECT_TRUE(block->Grow(16));
        EXPECT_FALSE(block->Grow(17));
        EXPECT_EQ(block->Length(), 16u);
    }

    TEST(SharedBlock, GrowableBlockGrowsInPlaceWithinItsRange)
    {
        SharedBlockRef block = SharedBlock::Create(0, 3 * 65536 + 5);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->reserved, 1);
        EXPECT_EQ(block->Length(), 0u);
        uint8_t* data = block->Data();

        EXPECT_TRUE(block->Grow(100));
        data[99] = 7;
        // Byte 65536 is the first one past the old 64 KiB boundary; the base address must stay
        // put, since views keep using it.
        EXPECT_TRUE(block->Grow(65536 + 1)); // crosses a page: new bytes are committed and zero
        EXPECT_EQ(block->Data(), data);
        EXPECT_EQ(data[99], 7);
        EXPECT_EQ(data[65536], 0);
        EXPECT_FALSE(block->Grow(50)); // never shrinks
        EXPECT_FALSE(block->Grow(3 * 65536 + 6));
        EXPECT_TRUE(block->Grow(3 * 65536 + 5)); // exactly the maximum
        data[3 * 65536 + 4] = 9;
        EXPECT_EQ(block->Length(), 3u * 65536 + 5);
    }

    TEST(SharedBlock, LastReferenceFreesAndCopiesCount)
    {
        SharedBlockRef block = SharedBlock::Create(8, 8);
        SharedBlockRef second = block;
        EXPECT_EQ(block->refCount, 2u);
        block.Reset();
        EXPECT_EQ(second->refCount, 1u);
        // Moving hands the reference over without counting it again: the count stays 1 and the
        // source becomes empty.
        SharedBlockRef moved = static_cast<SharedBlockRef&&>(second);
        EXPECT_FALSE(second);
        EXPECT_EQ(moved->refCount, 1u);
    }

    TEST(SharedBlock, HugeRequestsFailWithNull)
    {
        EXPECT_FALSE(SharedBlock::Create(uint64_t(1) << 62, uint64_t(1) << 62));
        // A size of zero doesn't excuse the maximum, which is checked on its own.
        EXPECT_FALSE(SharedBlock::Create(0, ~uint64_t(0)));
    }

    TEST(SharedBlock, WaiterListKeepsArrivalOrderAndRemoveRespectsNotified)
    {
        SharedBlockRef block = SharedBlock::Create(8, 8);
        // The list links these locals by address and copies nothing.
        Waiter a, b, c;
        block->Append(&a);
        block->Append(&b);
        block->Append(&c);
        EXPECT_TRUE(block->RemoveWaiter(&b));
        EXPECT_FALSE(block->RemoveWaiter(&b)); // no longer listed
        EXPECT_EQ(block->firstWaiter, &a);
        EXPECT_EQ(a.next, &c);
        EXPECT_EQ(block->lastWaiter, &c);
        c.notified = 1;
        EXPECT_FALSE(block->RemoveWaiter(&c)); // notified waiters belong to the notifier
        block->Unlink(&c);
        EXPECT_TRUE(block->RemoveWaiter(&a));
        EXPECT_EQ(block->firstWaiter, nullptr);
        EXPECT_EQ(block->lastWaiter, nullptr);
    }

    TEST(SharedBlock, ReadElementZeroExtends)
    {
        SharedBlockRef block = SharedBlock::Create(16, 16);
        // Every byte has its top bit set, so sign extension would show; bytes F2 F3 read as
        // 0xF3F2, low byte first.
        for (int i = 0; i < 16; ++i)
            block->Data()[i] = static_cast<uint8_t>(0xF0 + i);
        EXPECT_EQ(block->ReadElement(1, 1), 0xF1u);
        EXPECT_EQ(block->ReadElement(2, 2), 0xF3F2u);
        EXPECT_EQ(block->ReadElement(4, 4), 0xF7F6F5F4u);
        EXPECT_EQ(block->ReadElement(8, 8), 0xFFFEFDFCFBFAF9F8u);
    }
    }
}
