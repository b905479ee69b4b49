// The parse pool: ids, posting order, WaitFor running a queued job on the
// waiter's thread, Cancel of queued and running jobs, failing jobs and
// destruction with work left. A "gate" job holds the single worker busy so
// that the jobs behind it stay queued for as long as a test needs.

#include "browser/page/ParseThreads.h"
#include "core/Event.h"
#include "core/Exception.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace parse_threads_tests
{
using browser::ParseThreads;

namespace
{
    // Sets its flag when the last copy of the job holding it is destroyed.
    struct DestroyMark
    {
        std::atomic<int>* destroyed = nullptr;
        explicit DestroyMark(std::atomic<int>* d) : destroyed(d) {}
        DestroyMark(const DestroyMark&) = delete;
        DestroyMark(DestroyMark&& other) noexcept : destroyed(other.destroyed) { other.destroyed = nullptr; }
        ~DestroyMark()
        {
            if (destroyed != nullptr)
                destroyed->fetch_add(1);
        }
    };

    // A worker parked inside a job until Open.
    struct Gate
    {
        core::Event entered = core::Event::Create();
        core::Event release = core::Event::Create();

        uint64_t Park(ParseThreads& pool)
        {
            core::Event in = entered;
            core::Event out = release;
            const uint64_t id = pool.Post([in, out]() mutable {
                in.Signal();
                out.Wait();
            });
            entered.Wait();
            return id;
        }
        void Open() { release.Signal(); }
    };

    struct RunLog
    {
        std::mutex lock;
        std::vector<int> order;
        std::vector<uint32_t> threads;
        void Add(int n)
        {
            std::lock_guard<std::mutex> hold(lock);
            order.push_back(n);
            threads.push_back(core::Thread::CurrentId());
        }
    };
}

TEST(ParseThreads, ThreadCountAndIdsCountUpAcrossOwners)
{
    ParseThreads none(0);
    EXPECT_EQ(none.GetPool().Threads().Count(), 1u);
    ParseThreads three(3);
    EXPECT_EQ(three.GetPool().Threads().Count(), 3u);
    none.SetThreadNames("Veskarind Parsing");

    // Ids are the pool's, not the caller's: two owners share one sequence.
    std::atomic<int> runs{0};
    const uint64_t a = none.Post([&runs] { runs.fetch_add(1); });
    const uint64_t b = none.Post([&runs] { runs.fetch_add(1); });
    const uint64_t c = none.Post([&runs] { runs.fetch_add(1); });
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    none.WaitFor(a);
    none.WaitFor(c);
    none.Cancel(b);
    EXPECT_EQ(none.Post([] {}), 4u);
}

TEST(ParseThreads, WaitForQueuedJobRunsItOnTheWaitingThread)
{
    ParseThreads pool(1);
    Gate gate;
    const uint64_t parked = gate.Park(pool);
    RunLog log;
    core::Event firstRan = core::Event::Create();
    const uint64_t first = pool.Post([&log, firstRan]() mutable {
        log.Add(1);
        firstRan.Signal();
    });
    const uint64_t second = pool.Post([&log] { log.Add(2); });

    pool.WaitFor(second);
    ASSERT_EQ(log.order, std::vector<int>{2});
    EXPECT_EQ(log.threads[0], core::Thread::CurrentId());

    // Waiting on the job's own signal, not WaitFor, leaves the first job to the worker.
    gate.Open();
    firstRan.Wait();
    pool.WaitFor(parked);
    pool.WaitFor(first);
    ASSERT_EQ(log.order, (std::vector<int>{2, 1}));
    EXPECT_NE(log.threads[1], core::Thread::CurrentId());
    // The job the waiter ran was taken out of the queue: the worker never ran it again.
    pool.WaitFor(second);
    EXPECT_EQ(log.order.size(), 2u);
}

TEST(ParseThreads, FinishedCancelledAndUnknownIdsReturnAtOnce)
{
    ParseThreads pool(2);
    std::atomic<int> runs{0};
    const uint64_t done = pool.Post([&runs] { runs.fetch_add(1); });
    pool.WaitFor(done);
    EXPECT_EQ(runs.load(), 1);

    Gate gate;
    Gate gate2;
    const uint64_t parked = gate.Park(pool);
    const uint64_t parked2 = gate2.Park(pool);
    const uint64_t dropped = pool.Post([&runs] { runs.fetch_add(100); });
    pool.Cancel(dropped);

    // Each of these would hang if the pool waited for something that never comes.
    for (uint64_t id : {done, dropped, uint64_t(0), uint64_t(9999)})
    {
        pool.WaitFor(id);
        pool.Cancel(id);
    }
    gate.Open();
    gate2.Open();
    pool.WaitFor(parked);
    pool.WaitFor(parked2);
    EXPECT_EQ(runs.load(), 1);
}

TEST(ParseThreads, CancelQueuedJobDestroysItUnrunAndKeepsTheOrderBehind)
{
    ParseThreads pool(1);
    Gate gate;
    const uint64_t parked = gate.Park(pool);
    RunLog log;
    std::atomic<int> destroyed{0};
    const uint64_t a = pool.Post([&log] { log.Add(1); });
    const uint64_t b = pool.Post([&log, mark = DestroyMark(&destroyed)] { log.Add(2); });
    const uint64_t c = pool.Post([&log] { log.Add(3); });
    core::Event lastRan = core::Event::Create();
    const uint64_t d = pool.Post([&log, lastRan]() mutable {
        log.Add(4);
        lastRan.Signal();
    });

    pool.Cancel(b);
    EXPECT_EQ(destroyed.load(), 1);
    // The worker alone runs what is left: a waiter would take queued jobs out of turn.
    gate.Open();
    lastRan.Wait();
    for (uint64_t id : {parked, a, c, d})
        pool.WaitFor(id);
    // The workers took a, c and d in posting order.
    EXPECT_EQ(log.order, (std::vector<int>{1, 3, 4}));
}

TEST(ParseThreads, CancelRunningJobReturnsAfterItFinishedAndWasDestroyed)
{
    ParseThreads pool(1);
    Gate gate;
    std::atomic<int> finished{0};
    std::atomic<int> destroyed{0};
    core::Event in = gate.entered;
    core::Event out = gate.release;
    const uint64_t id = pool.Post([in, out, &finished, mark = DestroyMark(&destroyed)]() mutable {
        in.Signal();
        out.Wait();
        finished.store(1);
    });
    gate.entered.Wait();

    core::Thread opener([&gate] { gate.Open(); });
    pool.Cancel(id);
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(destroyed.load(), 1);
    opener.Join();
}

TEST(ParseThreads, FailingJobCountsAsFinishedAndTheWorkerGoesOn)
{
    ParseThreads pool(1);
    std::atomic<int> destroyed{0};
    const uint64_t failing =
        pool.Post([mark = DestroyMark(&destroyed)] { throw core::InvalidArgument("a broken sheet"); });
    std::atomic<int> runs{0};
    const uint64_t next = pool.Post([&runs] { runs.fetch_add(1); });
    pool.WaitFor(failing);
    pool.WaitFor(next);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(destroyed.load(), 1);

    // Run by a waiter, the failure is swallowed the same way.
    Gate gate;
    const uint64_t parked = gate.Park(pool);
    const uint64_t waited = pool.Post([] { throw core::Exception(); });
    pool.WaitFor(waited);
    gate.Open();
    pool.WaitFor(parked);
}

TEST(ParseThreads, DestructionDropsQueuedJobsAndFinishesRunningOnes)
{
    std::atomic<int> destroyed{0};
    std::atomic<int> runs{0};
    std::atomic<int> finished{0};
    Gate gate;
    core::Thread opener;
    {
        ParseThreads pool(1);
        core::Event in = gate.entered;
        core::Event out = gate.release;
        pool.Post([in, out, &finished]() mutable {
            in.Signal();
            out.Wait();
            finished.store(1);
        });
        gate.entered.Wait();
        for (int i = 0; i < 3; ++i)
            pool.Post([&runs, mark = DestroyMark(&destroyed)] { runs.fetch_add(1); });
        // The gate opens only once the destructor has dropped the queue:
        // opened earlier, the worker would rightly take the queued jobs before
        // the pool began stopping. A destructor that waited for the running
        // job first never drops them, so the wait is bounded and the checks
        // below then fail instead of the test hanging.
        opener = core::Thread([&gate, &destroyed] {
            for (int waited = 0; destroyed.load() < 3 && waited < 10000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gate.Open();
        });
    }
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(destroyed.load(), 3);
    opener.Join();
}
}
