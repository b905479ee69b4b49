#include "core/Allocator.h"
#include "core/Exception.h"
#include "core/MemoryAccount.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace memory_account_tests
{
    using core::MemoryAccount;
    using core::MemoryAccountScope;
    using core::SystemDefaultAllocator;

    constexpr uint64_t kMiB = uint64_t(1) << 20;

    // Large blocks count while the account is current, up to its limit; a freed block gives its
    // bytes back whichever thread frees it and whether or not the account is current then.
    TEST(MemoryAccountTests, LargeBlocksCountUpToTheLimitAndGiveTheirBytesBack)
    {
        MemoryAccount account(4 * kMiB + 512);
        void* small = nullptr;
        std::vector<void*> blocks;
        // Taken outside the account: only the blocks below count to it.
        blocks.reserve(8);
        {
            const MemoryAccountScope scope(&account);
            small = SystemDefaultAllocator::Allocate(512);
            core::detail::HandOverSmallBlockCounts();
            EXPECT_EQ(account.Bytes(), 512u);
            SystemDefaultAllocator::Free(small);
            core::detail::HandOverSmallBlockCounts();
            EXPECT_EQ(account.Bytes(), 0u);
            small = SystemDefaultAllocator::Allocate(512);
            for (int i = 0; i < 3; ++i)
                blocks.push_back(SystemDefaultAllocator::Allocate(kMiB));
            EXPECT_EQ(account.Bytes(), 3 * kMiB);
            // The fourth fits exactly beside the small block, a fifth does not; nothing is counted
            // for the refusal.
            blocks.push_back(SystemDefaultAllocator::Allocate(kMiB));
            EXPECT_NE(blocks.back(), nullptr);
            EXPECT_EQ(SystemDefaultAllocator::Allocate(kMiB), nullptr);
            EXPECT_EQ(SystemDefaultAllocator::AllocateZeroed(kMiB), nullptr);
            EXPECT_EQ(account.Refusals(), 2u);
            core::detail::HandOverSmallBlockCounts();
            EXPECT_EQ(account.Bytes(), 4 * kMiB + 512);
            // A count whose sum with the bytes held would wrap past 2^64 does not fit either.
            EXPECT_TRUE(account.Fits(0));
            EXPECT_FALSE(account.Fits(1));
            EXPECT_FALSE(account.Fits(UINT64_MAX));
            EXPECT_FALSE(account.Fits(UINT64_MAX - 4 * kMiB));
            {
                const MemoryAccount::Grace grace(&account);
                void* past = SystemDefaultAllocator::Allocate(kMiB);
                EXPECT_NE(past, nullptr);
                EXPECT_EQ(account.Bytes(), 5 * kMiB + 512);
                SystemDefaultAllocator::Free(past);
            }
            // Owner-counted bytes share the limit.
            account.AddOwnBytes(kMiB);
            EXPECT_TRUE(account.IsOver());
            account.RemoveOwnBytes(kMiB);
            EXPECT_FALSE(account.IsOver());
        }
        EXPECT_EQ(core::CurrentMemoryAccount(), nullptr);
        // operator new fails as the allocator's callers do: a core::OutOfMemory, caught as a member
        // of the family and as a std::bad_alloc.
        {
            const MemoryAccountScope scope(&account);
            // Kept where the compiler cannot see it unused, so that the new is not left out.
            char* volatile kept = nullptr;
            const auto allocate = [&kept] { kept = new char[kMiB]; };
            EXPECT_THROW(allocate(), core::OutOfMemory);
            bool caughtAsException = false;
            try
            {
                allocate();
            }
            catch (const core::Exception& exception)
            {
                caughtAsException = exception.Text() == core::StringView("Exception: OutOfMemory");
            }
            EXPECT_TRUE(caughtAsException);
            EXPECT_THROW(allocate(), std::bad_alloc);
            EXPECT_EQ(kept, nullptr);
        }
        // Outside the scope nothing is refused or counted.
        void* outside = SystemDefaultAllocator::Allocate(kMiB);
        void* smallOutside = SystemDefaultAllocator::Allocate(64);
        EXPECT_NE(outside, nullptr);
        EXPECT_EQ(account.Bytes(), 4 * kMiB + 512);
        SystemDefaultAllocator::Free(outside);
        SystemDefaultAllocator::Free(smallOutside);
        std::thread([&] { SystemDefaultAllocator::Free(blocks[0]); }).join();
        EXPECT_EQ(account.Bytes(), 3 * kMiB + 512);
        for (size_t i = 1; i < blocks.size(); ++i)
            SystemDefaultAllocator::Free(blocks[i]);
        // The small block goes back from another thread, outside any scope; the thread's batch
        // reaches the account when it is handed over.
        std::thread([&] {
            SystemDefaultAllocator::Free(small);
            core::detail::HandOverSmallBlockCounts();
        }).join();
        EXPECT_EQ(account.Bytes(), 0u);
    }

    // A grace lifts the limit for the thread that holds it only: another thread drawing on the same
    // account meanwhile (a page's worker while the page collects or reports its failure) is held
    // to the limit; a grace nested in one on another account keeps both lifted.
    TEST(MemoryAccountTests, AGraceLiftsTheLimitOnlyOnItsOwnThread)
    {
        core::RCPtr<MemoryAccount> shared(new MemoryAccount(2 * kMiB));
        MemoryAccount other(2 * kMiB);
        std::promise<void> held;
        std::promise<void> done;
        std::thread graced([&] {
            const MemoryAccountScope scope(shared.Get());
            const MemoryAccount::Grace grace(shared.Get());
            void* past = SystemDefaultAllocator::Allocate(4 * kMiB);
            EXPECT_NE(past, nullptr);
            EXPECT_TRUE(shared->InGrace());
            EXPECT_FALSE(shared->IsOver());
            held.set_value();
            done.get_future().wait();
            SystemDefaultAllocator::Free(past);
        });
        held.get_future().wait();
        EXPECT_FALSE(shared->InGrace());
        EXPECT_TRUE(shared->IsOver());
        EXPECT_FALSE(shared->Fits(1));
        {
            const MemoryAccountScope scope(shared.Get());
            EXPECT_EQ(SystemDefaultAllocator::Allocate(4 * kMiB), nullptr);
            EXPECT_EQ(shared->Refusals(), 1u);
        }
        done.set_value();
        graced.join();
        EXPECT_EQ(shared->Bytes(), 0u);
        {
            const MemoryAccount::Grace outer(shared.Get());
            {
                const MemoryAccount::Grace inner(&other);
                EXPECT_TRUE(shared->InGrace());
                EXPECT_TRUE(other.InGrace());
            }
            EXPECT_TRUE(shared->InGrace());
            EXPECT_FALSE(other.InGrace());
            const MemoryAccount::Grace none(nullptr);
            EXPECT_TRUE(shared->InGrace());
        }
        EXPECT_FALSE(shared->InGrace());
    }

    // A grace with an allowance lets its thread go that far past the limit and no further; other
    // threads stay held to the limit, and a grace without bound inside it lifts the limit whole.
    TEST(MemoryAccountTests, AGraceWithAnAllowanceLetsItsThreadGoThatFarPastTheLimit)
    {
        core::RCPtr<MemoryAccount> shared(new MemoryAccount(2 * kMiB));
        const MemoryAccountScope scope(shared.Get());
        void* within = SystemDefaultAllocator::Allocate(kMiB);
        ASSERT_NE(within, nullptr);
        {
            const MemoryAccount::Grace grace(shared.Get(), 3 * kMiB);
            EXPECT_EQ(shared->GraceAllowance(), 3 * kMiB);
            void* past = SystemDefaultAllocator::Allocate(3 * kMiB);
            EXPECT_NE(past, nullptr);
            EXPECT_FALSE(shared->IsOver());
            EXPECT_TRUE(shared->Fits(kMiB));
            EXPECT_FALSE(shared->Fits(kMiB + 1));
            // Past limit and allowance together: refused.
            EXPECT_EQ(SystemDefaultAllocator::Allocate(2 * kMiB), nullptr);
            std::thread([&] {
                EXPECT_TRUE(shared->IsOver());
                EXPECT_FALSE(shared->Fits(1));
            }).join();
            {
                const MemoryAccount::Grace whole(shared.Get());
                EXPECT_EQ(shared->GraceAllowance(), UINT64_MAX);
                EXPECT_TRUE(shared->Fits(uint64_t(1) << 40));
            }
            SystemDefaultAllocator::Free(past);
        }
        EXPECT_EQ(shared->GraceAllowance(), 0u);
        EXPECT_FALSE(shared->Fits(kMiB + 1));
        SystemDefaultAllocator::Free(within);
    }

    // Small blocks count in batches per thread, each to the account current when it was taken,
    // whoever frees it; accounts may be shared by threads; an account that goes takes its blocks'
    // marks along, so the next account of its slot is not charged for them.
    TEST(MemoryAccountTests, SmallBlocksCountToTheAccountTheyWereTakenUnder)
    {
        constexpr uint64_t kBlocks = 20000;
        constexpr uint64_t kBlockBytes = 48;
        core::RCPtr<MemoryAccount> shared(new MemoryAccount(64 * kMiB));
        std::vector<void*> blocks(2 * kBlocks);
        auto take = [&](uint64_t from) {
            const MemoryAccountScope scope(shared.Get());
            for (uint64_t i = from; i < from + kBlocks; ++i)
                blocks[i] = SystemDefaultAllocator::Allocate(kBlockBytes);
            core::detail::HandOverSmallBlockCounts();
        };
        std::thread first(take, 0);
        std::thread second(take, kBlocks);
        first.join();
        second.join();
        EXPECT_EQ(shared->Bytes(), 2 * kBlocks * kBlockBytes);
        // Another account current while they are freed changes nothing of its own.
        MemoryAccount other(64 * kMiB);
        {
            const MemoryAccountScope scope(&other);
            for (uint64_t i = 0; i < kBlocks; ++i)
                SystemDefaultAllocator::Free(blocks[i]);
            core::detail::HandOverSmallBlockCounts();
        }
        EXPECT_EQ(other.Bytes(), 0u);
        EXPECT_EQ(shared->Bytes(), kBlocks * kBlockBytes);
        // Past the batch the count arrives without a hand-over.
        {
            const MemoryAccountScope scope(&other);
            std::vector<void*> batch;
            for (int64_t bytes = 0; bytes < MemoryAccount::SmallBatchBytes; bytes += int64_t(kBlockBytes))
                batch.push_back(SystemDefaultAllocator::Allocate(kBlockBytes));
            EXPECT_GE(other.Bytes(), uint64_t(MemoryAccount::SmallBatchBytes));
            for (void* block : batch)
                SystemDefaultAllocator::Free(block);
        }
        shared.Reset();
        // The blocks outlive their account, counted nowhere.
        MemoryAccount next(64 * kMiB);
        {
            const MemoryAccountScope scope(&next);
            for (uint64_t i = kBlocks; i < 2 * kBlocks; ++i)
                SystemDefaultAllocator::Free(blocks[i]);
            core::detail::HandOverSmallBlockCounts();
        }
        EXPECT_EQ(next.Bytes(), 0u);
    }

    // An account that goes takes its blocks' marks along: the account that gets its slot next is
    // charged only for its own blocks, also when the gone account's blocks are freed under it.
    TEST(MemoryAccountTests, AnAccountTakingAGoneAccountsSlotCountsOnlyItsOwnBlocks)
    {
        constexpr uint64_t kGoneBlocks = 2000;
        constexpr uint64_t kOwnBlocks = 3000;
        constexpr uint64_t kBlockBytes = 64;
        auto gone = std::make_unique<MemoryAccount>(64 * kMiB);
        const uint8_t slot = gone->SmallSlot();
        ASSERT_NE(slot, 0);
        std::vector<void*> goneBlocks(kGoneBlocks);
        {
            const MemoryAccountScope scope(gone.get());
            for (void*& block : goneBlocks)
                block = SystemDefaultAllocator::Allocate(kBlockBytes);
            core::detail::HandOverSmallBlockCounts();
        }
        EXPECT_EQ(gone->SmallBytes(), kGoneBlocks * kBlockBytes);
        gone.reset();
        // The slots go round: at most one turn of them brings the gone account's slot back.
        std::unique_ptr<MemoryAccount> next;
        for (uint32_t tries = 1; tries < core::detail::kSmallBlockSlots && (next == nullptr || next->SmallSlot() != slot);
             ++tries)
        {
            next.reset();
            next = std::make_unique<MemoryAccount>(64 * kMiB);
        }
        ASSERT_NE(next, nullptr);
        ASSERT_EQ(next->SmallSlot(), slot);
        std::vector<void*> ownBlocks(kOwnBlocks);
        {
            const MemoryAccountScope scope(next.get());
            for (void*& block : ownBlocks)
                block = SystemDefaultAllocator::Allocate(kBlockBytes);
            for (void* block : goneBlocks)
                SystemDefaultAllocator::Free(block);
            core::detail::HandOverSmallBlockCounts();
        }
        EXPECT_EQ(next->SmallBytes(), kOwnBlocks * kBlockBytes);
        for (void* block : ownBlocks)
            SystemDefaultAllocator::Free(block);
        core::detail::HandOverSmallBlockCounts();
        EXPECT_EQ(next->SmallBytes(), 0u);
    }

    // The count follows each block, not the account current when it is freed or taken again: blocks
    // freed outside the account and reused from the thread's lists there, blocks taken uncounted
    // and freed under the account, and a small block moved by Reallocate to a larger class leave
    // the account exactly at what it holds (a page's tree of tens of thousands of wrappers, taken,
    // freed and taken again, must come back to nothing).
    TEST(MemoryAccountTests, SmallBlocksFreedAndReusedAnywhereKeepTheCountExact)
    {
        constexpr uint64_t kBlocks = 30000;
        constexpr uint64_t kBlockBytes = 128;
        MemoryAccount account(64 * kMiB);
        const auto counted = [&account] {
            core::detail::HandOverSmallBlockCounts();
            return account.SmallBytes();
        };
        std::vector<void*> blocks(kBlocks);
        for (int round = 0; round < 3; ++round)
        {
            {
                const MemoryAccountScope scope(&account);
                for (void*& block : blocks)
                    block = SystemDefaultAllocator::Allocate(kBlockBytes);
            }
            EXPECT_EQ(counted(), kBlocks * kBlockBytes) << "round " << round;
            {
                const MemoryAccountScope none(nullptr);
                for (void* block : blocks)
                    SystemDefaultAllocator::Free(block);
                // The same blocks again, from the thread's lists, outside the account.
                for (void*& block : blocks)
                    block = SystemDefaultAllocator::Allocate(kBlockBytes);
            }
            EXPECT_EQ(counted(), 0u) << "round " << round;
            {
                const MemoryAccountScope scope(&account);
                for (void* block : blocks)
                    SystemDefaultAllocator::Free(block);
                for (void*& block : blocks)
                    block = core::detail::AllocateUncounted(kBlockBytes);
                for (void* block : blocks)
                    SystemDefaultAllocator::Free(block);
            }
            EXPECT_EQ(counted(), 0u) << "round " << round;
        }
        void* moved = nullptr;
        {
            const MemoryAccountScope scope(&account);
            moved = SystemDefaultAllocator::Allocate(48);
            moved = SystemDefaultAllocator::Reallocate(moved, 200);
        }
        EXPECT_EQ(counted(), 208u);
        SystemDefaultAllocator::Free(moved);
        EXPECT_EQ(counted(), 0u);
    }

    // A block growing is held to the limit of the account it counts to, moved or in place; one that
    // shrinks gives back the difference; a block whose account went is counted nowhere.
    TEST(MemoryAccountTests, ReallocatedBlocksStayWithTheirAccount)
    {
        auto account = std::make_unique<MemoryAccount>(3 * kMiB);
        void* block = nullptr;
        {
            const MemoryAccountScope scope(account.get());
            block = SystemDefaultAllocator::Allocate(kMiB);
            block = SystemDefaultAllocator::Reallocate(block, 2 * kMiB);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(account->Bytes(), 2 * kMiB);
            EXPECT_FALSE(SystemDefaultAllocator::ExpandInPlace(block, 4 * kMiB));
            EXPECT_EQ(SystemDefaultAllocator::Reallocate(block, 4 * kMiB), nullptr);
            EXPECT_EQ(account->Bytes(), 2 * kMiB);
            block = SystemDefaultAllocator::Reallocate(block, kMiB + 4096);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(account->Bytes(), kMiB + 4096);
        }
        account.reset();
        SystemDefaultAllocator::Free(block);
        EXPECT_GT(core::PhysicalMemoryBytes(), 0u);
    }
}
