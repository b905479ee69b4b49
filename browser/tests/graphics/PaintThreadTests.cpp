// The paint thread: numbered jobs, run in order, waited for one by one.

#include "browser/graphics/PaintThread.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace paint_thread_tests
{
using browser::graphics::PaintThread;

TEST(PaintThread, JobsRunInPostingOrderAndAreWaitedForOneByOne)
{
    std::vector<int> order;
    PaintThread::Worker worker;
    worker.SetName("Veskarind Painting");
    const uint64_t first = worker.Post([&] { order.push_back(1); });
    const uint64_t second = worker.Post([&] { order.push_back(2); });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    worker.Wait(second);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Already finished: returns at once.
    worker.Wait(first);
    worker.Wait(second);
}

TEST(PaintThread, AThrowingJobIsDroppedAndTheNextRuns)
{
    PaintThread::Worker worker;
    std::atomic<int> ran{0};
    const uint64_t failing = worker.Post([] { throw core::Exception(core::StringView("no paint")); });
    const uint64_t next = worker.Post([&] { ++ran; });
    worker.Wait(failing);
    worker.Wait(next);
    EXPECT_EQ(ran.load(), 1);
}

TEST(PaintThread, DestroyingTheWorkerRunsTheQueuedJobs)
{
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    {
        PaintThread::Worker worker;
        // The first job holds the thread until both others are queued.
        worker.Post([&] {
            while (!release.load())
                ;
            ++ran;
        });
        worker.Post([&] { ++ran; });
        worker.Post([&] { ++ran; });
        release = true;
    }
    EXPECT_EQ(ran.load(), 3);
}
}
