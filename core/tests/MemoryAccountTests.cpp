#include "core/Allocator.h"
#include "core/MemoryAccount.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace memory_account_tests
{
    using core::MemoryAccount;
    using core::MemoryAccountScope;
    using core::SystemDefaultAllocator;

    constexpr uint64_t kMiB = uint64_t(1) << 20;

    // Large blocks count while the account is current, up to its limit; small ones never do; a
    // freed block gives its bytes back whichever thread frees it and whether or not the account is
    // current then.
    TEST(MemoryAccountTests, LargeBlocksCountUpToTheLimitAndGiveTheirBytesBack)
    {
        MemoryAccount account(4 * kMiB);
        void* small = nullptr;
        std::vector<void*> blocks;
        {
            const MemoryAccountScope scope(&account);
            small = SystemDefaultAllocator::Allocate(512);
            EXPECT_EQ(account.Bytes(), 0u);
            for (int i = 0; i < 3; ++i)
                blocks.push_back(SystemDefaultAllocator::Allocate(kMiB));
            EXPECT_EQ(account.Bytes(), 3 * kMiB);
            // The fourth fits exactly, a fifth does not; nothing is counted for the refusal.
            blocks.push_back(SystemDefaultAllocator::Allocate(kMiB));
            EXPECT_NE(blocks.back(), nullptr);
            EXPECT_EQ(SystemDefaultAllocator::Allocate(kMiB), nullptr);
            EXPECT_EQ(SystemDefaultAllocator::AllocateZeroed(kMiB), nullptr);
            EXPECT_EQ(account.Refusals(), 2u);
            EXPECT_EQ(account.Bytes(), 4 * kMiB);
            {
                const MemoryAccount::Grace grace(&account);
                void* past = SystemDefaultAllocator::Allocate(kMiB);
                EXPECT_NE(past, nullptr);
                EXPECT_EQ(account.Bytes(), 5 * kMiB);
                SystemDefaultAllocator::Free(past);
            }
            // Owner-counted bytes share the limit.
            account.AddOwnBytes(kMiB);
            EXPECT_TRUE(account.IsOver());
            account.RemoveOwnBytes(kMiB);
            EXPECT_FALSE(account.IsOver());
        }
        EXPECT_EQ(core::CurrentMemoryAccount(), nullptr);
        // Outside the scope nothing is refused or counted.
        void* outside = SystemDefaultAllocator::Allocate(kMiB);
        EXPECT_NE(outside, nullptr);
        EXPECT_EQ(account.Bytes(), 4 * kMiB);
        SystemDefaultAllocator::Free(outside);
        std::thread([&] { SystemDefaultAllocator::Free(blocks[0]); }).join();
        EXPECT_EQ(account.Bytes(), 3 * kMiB);
        for (size_t i = 1; i < blocks.size(); ++i)
            SystemDefaultAllocator::Free(blocks[i]);
        SystemDefaultAllocator::Free(small);
        EXPECT_EQ(account.Bytes(), 0u);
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
