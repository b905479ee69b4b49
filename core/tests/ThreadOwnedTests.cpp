// core::ThreadOwned: one object per thread, the same one at every use on that thread, destroyed as
// the thread ends (where a thread_local object's destructor could run over freed storage).

#include "core/ThreadOwned.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
    std::atomic<int> g_made{0};
    std::atomic<int> g_destroyed{0};

    struct Counted
    {
        Counted() { ++g_made; }
        ~Counted()
        {
            // The members are still this object's: a destructor run over freed storage would
            // find the mark gone.
            EXPECT_EQ(mark, 0x5EEDu);
            ++g_destroyed;
        }
        uint32_t mark = 0x5EEDu;
        std::vector<int> payload = std::vector<int>(64, 7);
    };

    core::ThreadOwned<Counted> g_owned;
}

TEST(ThreadOwned, EachThreadHasItsOwnObjectUntilItEnds)
{
    Counted* mine = &g_owned.Get();
    EXPECT_EQ(mine, &g_owned.Get());
    const int madeBefore = g_made.load();
    const int destroyedBefore = g_destroyed.load();
    constexpr int Threads = 8;
    std::atomic<Counted*> seen[Threads] = {};
    for (int round = 0; round < 3; ++round)
    {
        std::vector<core::Thread> threads;
        for (int i = 0; i < Threads; ++i)
            threads.emplace_back([&seen, i, mine] {
                Counted& own = g_owned.Get();
                EXPECT_NE(&own, mine);
                EXPECT_EQ(&own, &g_owned.Get());
                own.payload[0] = i;
                seen[i] = &own;
            });
        for (core::Thread& thread : threads)
            thread.Join();
    }
    // Every thread made one and each was destroyed as its thread ended; this thread's stays.
    EXPECT_EQ(g_made.load() - madeBefore, 3 * Threads);
    EXPECT_EQ(g_destroyed.load() - destroyedBefore, 3 * Threads);
    EXPECT_EQ(mine, &g_owned.Get());
    EXPECT_EQ(mine->mark, 0x5EEDu);
}
