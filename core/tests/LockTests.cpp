/*
 * Checks a reader-writer spin lock and the scope guards over it, over slim reader-writer locks
 * (the wrapper and the Windows type) and over a critical section. The spin lock is judged by its
 * raw word, which shows who holds it; the system locks show their state only through try-acquire
 * calls. Tries made while a guard holds a lock are expected to fail, and those made after its
 * block to succeed. A try that succeeds takes the lock, so the tests give it back before they go
 * on.
 */
#include "core/Lock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/Windows.h"

namespace lock_tests
{
namespace
{
    // The word is the number of readers, or the top bit alone for a writer: two readers give 2, a
    // writer gives 0x80000000, a free lock gives 0.
    TEST(LockTests, SpinLockWordCountsReadersAndMarksTheWriter)
    {
        core::SpinRWLock lock;
        EXPECT_EQ(lock.Word(), 0u);
        {
            core::SpinReadGuard first(&lock);
            core::SpinReadGuard second(lock);
            EXPECT_EQ(lock.Word(), 2u);
            // A writer cannot take the lock while readers hold it.
            EXPECT_FALSE(lock.TryLockWrite());
            second.Release();
            EXPECT_EQ(lock.Word(), 1u);
            // A second Release on the same guard must not take away the hold of the first guard:
            // the word goes 2, 1 and then stays at 1.
            second.Release();
            EXPECT_EQ(lock.Word(), 1u);
        }
        // Only the first guard still had a hold at the end of the block, so its destructor brings
        // the word from 1 to 0, and the destructor of the released one must not count down again.
        EXPECT_EQ(lock.Word(), 0u);
        {
            core::SpinWriteGuard writer(&lock);
            EXPECT_EQ(lock.Word(), 0x80000000u);
            // Neither readers nor another writer get in.
            EXPECT_FALSE(lock.TryLockRead());
            EXPECT_FALSE(lock.TryLockWrite());
            // Refused tries leave no trace; a reader count left behind would show here as
            // 0x80000001.
            EXPECT_EQ(lock.Word(), 0x80000000u);
        }
        EXPECT_EQ(lock.Word(), 0u);
    }

    // A guard made from null has nothing to release, by hand or at scope exit. The test passes by
    // getting to its end.
    TEST(LockTests, NullGuardsDoNothing)
    {
        core::SpinReadGuard reader(nullptr);
        core::SpinWriteGuard writer(nullptr);
        reader.Release();
        writer.Release();
        // The cast says which kind of lock is meant, the wrapper here and the system's type below,
        // which a bare nullptr would leave open.
        core::SRWLockGuard srw(static_cast<core::SRWLock*>(nullptr));
        core::SRWLockGuard native(static_cast<SRWLOCK*>(nullptr));
        core::CriticalSectionGuard section(nullptr);
        SUCCEED();
    }

    TEST(LockTests, GuardsDropTheHoldWhenAnExceptionLeaves)
    {
        core::SpinRWLock lock;
        EXPECT_THROW(
            {
                core::SpinReadGuard guard(&lock);
                throw std::runtime_error("reader failed");
            },
            std::runtime_error);
        // The guard is destroyed while the exception unwinds the block, so the hold is gone before
        // the word is read here.
        EXPECT_EQ(lock.Word(), 0u);
        EXPECT_THROW(
            {
                core::SpinWriteGuard guard(&lock);
                throw std::runtime_error("writer failed");
            },
            std::runtime_error);
        EXPECT_EQ(lock.Word(), 0u);
    }

    TEST(LockTests, WritersExcludeReadersAndEachOther)
    {
        core::SpinRWLock lock;
        // Two fields that writers always change together; readers must never
        // see them differ.
        uint64_t a = 0;
        uint64_t b = 0;
        bool torn = false;
        constexpr int Rounds = 20000;

        std::vector<std::thread> threads;
        for (int w = 0; w < 2; ++w)
            threads.emplace_back(
                [&]
                {
                    for (int i = 0; i < Rounds; ++i)
                    {
                        core::SpinWriteGuard guard(&lock);
                        // A plain read and write: only the write hold keeps the two writers from
                        // losing each other's steps. One lost step would leave the sum below 2 *
                        // 20000 = 40000.
                        a = a + 1;
                        b = b + 1;
                    }
                });
        for (int r = 0; r < 2; ++r)
            threads.emplace_back(
                [&]
                {
                    for (int i = 0; i < Rounds; ++i)
                    {
                        core::SpinReadGuard guard(&lock);
                        // Relaxed loads put no order between the two fields, so their equality
                        // rests on the read hold alone.
                        if (__atomic_load_n(&a, __ATOMIC_RELAXED) != __atomic_load_n(&b, __ATOMIC_RELAXED))
                            __atomic_store_n(&torn, true, __ATOMIC_RELAXED);
                    }
                });
        // The threads use this test's locals by reference, so they must end before those go; the
        // joins also make the plain reads below see the final values.
        for (auto& thread : threads)
            thread.join();
        EXPECT_FALSE(torn);
        EXPECT_EQ(a, 2u * Rounds);
        EXPECT_EQ(b, 2u * Rounds);
        EXPECT_EQ(lock.Word(), 0u);
    }

    TEST(LockTests, SRWLockGuardHoldsTheLockExclusivelyForItsScope)
    {
        core::SRWLock lock;
        {
            core::SRWLockGuard guard(lock);
            EXPECT_FALSE(lock.TryAcquireShared());
            EXPECT_FALSE(lock.TryAcquireExclusive());
            guard.Release();
            // Shows that the early Release really freed the lock, while the guard object is still
            // alive.
            ASSERT_TRUE(lock.TryAcquireExclusive());
            lock.ReleaseExclusive();
            // The guard has nothing left to give back, so neither this call nor its destructor may
            // release the lock again.
            guard.Release();
        }
        ASSERT_TRUE(lock.TryAcquireExclusive());
        lock.ReleaseExclusive();

        {
            core::SRWLockSharedGuard first(lock);
            core::SRWLockSharedGuard second(&lock);
            // The two shared holds live side by side, and an exclusive try fails while they last.
            EXPECT_FALSE(lock.TryAcquireExclusive());
        }
        ASSERT_TRUE(lock.TryAcquireExclusive());
        lock.ReleaseExclusive();

        // The system's own lock type works the same way.
        SRWLOCK native = SRWLOCK_INIT;
        {
            core::SRWLockGuard guard(&native);
            EXPECT_FALSE(TryAcquireSRWLockShared(&native));
        }
        ASSERT_TRUE(TryAcquireSRWLockExclusive(&native));
        ReleaseSRWLockExclusive(&native);
    }

    TEST(LockTests, CriticalSectionGuardLeavesOnceAtScopeExit)
    {
        CRITICAL_SECTION section;
        InitializeCriticalSection(&section);
        // Starts as true, so that the check below passes only if the other thread ran its try and
        // was refused.
        bool enteredElsewhere = true;
        {
            core::CriticalSectionGuard guard(&section);
            // Critical sections are re-entrant for their owner; another
            // thread must not get in.
            std::thread other([&] { enteredElsewhere = TryEnterCriticalSection(&section) != 0; });
            // Joined inside the block, so that the try is made while the guard still holds the
            // section.
            other.join();
        }
        EXPECT_FALSE(enteredElsewhere);
        bool enteredAfter = false;
        // Again another thread: this one could enter even if the guard had kept its hold.
        std::thread after(
            [&]
            {
                enteredAfter = TryEnterCriticalSection(&section) != 0;
                // The thread that entered has to leave, and the section must be unowned when it is
                // deleted below.
                if (enteredAfter)
                    LeaveCriticalSection(&section);
            });
        after.join();
        EXPECT_TRUE(enteredAfter);
        DeleteCriticalSection(&section);
    }
}
}
