#include "core/SpinLock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace spin_lock_tests
{
namespace
{
    TEST(SpinLockTests, WordIsOneWhileHeldAndZeroWhenFree)
    {
        core::SpinLock lock;
        EXPECT_EQ(lock.Word(), 0u);
        {
            core::SpinLockGuard guard(lock);
            EXPECT_EQ(lock.Word(), 1u);
            // Not recursive and not shared: a second taker is refused.
            EXPECT_FALSE(lock.TryLock());
            EXPECT_EQ(lock.Word(), 1u);
            guard.Release();
            EXPECT_EQ(lock.Word(), 0u);
            // A second release of the same guard does not free someone else's hold.
            ASSERT_TRUE(lock.TryLock());
            guard.Release();
            EXPECT_EQ(lock.Word(), 1u);
            lock.Unlock();
        }
        EXPECT_EQ(lock.Word(), 0u);
        core::SpinLockGuard none(nullptr);
        none.Release();
    }

    TEST(SpinLockTests, GuardReleasesWhenAnExceptionLeavesItsScope)
    {
        core::SpinLock lock;
        EXPECT_THROW(
            {
                core::SpinLockGuard guard(&lock);
                throw std::runtime_error("holder failed");
            },
            std::runtime_error);
        EXPECT_EQ(lock.Word(), 0u);
        EXPECT_TRUE(lock.TryLock());
        lock.Unlock();
    }

    // Unsynchronised read-modify-write under the lock: any lost update shows
    // that two threads were inside at once.
    TEST(SpinLockTests, KeepsThreadsOutOfEachOthersCriticalSection)
    {
        constexpr int Threads = 4;
        constexpr int Rounds = 20000;
        core::SpinLock lock;
        volatile uint64_t counter = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < Threads; ++t)
            workers.emplace_back([&] {
                for (int i = 0; i < Rounds; ++i)
                {
                    core::SpinLockGuard guard(lock);
                    const uint64_t seen = counter;
                    counter = seen + 1;
                }
            });
        for (std::thread& worker : workers)
            worker.join();
        EXPECT_EQ(counter, uint64_t(Threads) * Rounds);
        EXPECT_EQ(lock.Word(), 0u);
    }
}
}
