#include "core/WorkerPool.h"

#include "core/Event.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace worker_pool_tests
{
namespace
{
    // Every test must leave no event behind.
    class WorkerPoolTests : public ::testing::Test
    {
    protected:
        void SetUp() override { m_events = core::detail::LiveEventRecords(); }
        void TearDown() override { EXPECT_EQ(m_events, core::detail::LiveEventRecords()); }

    private:
        int64_t m_events = 0;
    };

    using core::test::CaptureSink;
    using core::test::ScopedSink;

    // Counts down from the number of jobs expected and signals when all ran.
    class Countdown
    {
    public:
        explicit Countdown(int count) : m_left(count), m_done(core::Event::Create()) {}
        void Arrive()
        {
            if (m_left.fetch_sub(1) == 1)
                m_done.Signal();
        }
        void Wait() { m_done.Wait(); }

    private:
        std::atomic<int> m_left;
        core::Event m_done;
    };

    TEST_F(WorkerPoolTests, EveryJobRunsExactlyOnce)
    {
        constexpr int Jobs = 20000;
        std::vector<std::atomic<int>> runs(Jobs);
        Countdown countdown(Jobs);
        {
            core::WorkerPool pool(4, core::ThreadPriority::BelowNormal);
            EXPECT_EQ(4u, pool.WorkerCount());
            for (int i = 0; i < Jobs; ++i)
                pool.Post([&runs, &countdown, i] {
                    ++runs[static_cast<size_t>(i)];
                    countdown.Arrive();
                });
            countdown.Wait();
            EXPECT_EQ(0u, pool.PendingCount());
        }
        for (int i = 0; i < Jobs; ++i)
            ASSERT_EQ(1, runs[static_cast<size_t>(i)].load()) << i;
    }

    TEST_F(WorkerPoolTests, OneWorkerTakesJobsInTheOrderTheyWerePosted)
    {
        constexpr int Jobs = 5000;
        std::vector<int> order;
        Countdown countdown(Jobs);
        core::WorkerPool pool(1);
        for (int i = 0; i < Jobs; ++i)
            pool.Post([&order, &countdown, i] {
                order.push_back(i);
                countdown.Arrive();
            });
        countdown.Wait();
        ASSERT_EQ(static_cast<size_t>(Jobs), order.size());
        for (int i = 0; i < Jobs; ++i)
            ASSERT_EQ(i, order[static_cast<size_t>(i)]);
    }

    TEST_F(WorkerPoolTests, WorkersRunAtTheirPriorityAndCanBeNamed)
    {
        core::WorkerPool pool(2, core::ThreadPriority::BelowNormal);
        for (auto& worker : pool.Workers())
            worker->SetName("Veskarind Picture Decoding");
        std::atomic<int> priority{0};
        std::atomic<DWORD> thread{0};
        Countdown countdown(1);
        pool.Post([&] {
            priority = GetThreadPriority(GetCurrentThread());
            thread = GetCurrentThreadId();
            countdown.Arrive();
        });
        countdown.Wait();
        EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, priority.load());
        bool onAWorker = false;
        for (auto& worker : pool.Workers())
            onAWorker = onAWorker || worker->Id() == thread.load();
        EXPECT_TRUE(onAWorker);
    }

    TEST_F(WorkerPoolTests, AJobThatRaisesIsLoggedAndTheWorkerGoesOn)
    {
        CaptureSink sink;
        ScopedSink registration(sink);
        core::WorkerPool pool(1);
        const std::string address = [&pool] {
            core::TString<core::UTF8> text = core::FormatToString("{0}", static_cast<const void*>(&pool));
            return std::string(text.Data(), text.Length());
        }();

        std::atomic<DWORD> firstThread{0};
        std::atomic<DWORD> lastThread{0};
        Countdown countdown(1);
        pool.Post([&firstThread] {
            firstThread = GetCurrentThreadId();
            throw core::FileNotFound("texture.png");
        });
        pool.Post([] { throw std::runtime_error("not ours"); });
        pool.Post([] { throw 17; });
        pool.Post([&lastThread, &countdown] {
            lastThread = GetCurrentThreadId();
            countdown.Arrive();
        });
        countdown.Wait();

        EXPECT_EQ(firstThread.load(), lastThread.load());
        const std::vector<std::string> expected = {
            "1 Uncaught exception in worker thread of thread pool " + address + ": FileNotFound: texture.png",
            "1 Uncaught unknown exception in worker thread of thread pool " + address,
            "1 Uncaught unknown exception in worker thread of thread pool " + address,
        };
        EXPECT_EQ(expected, sink.Lines());
        EXPECT_EQ(18u, address.size());  // "0x" and 16 hexadecimal digits
    }

    // One worker is held by a running job while three more wait: destruction
    // lets the running one end and destroys the others without running them.
    TEST_F(WorkerPoolTests, DestructionEndsRunningJobsAndDropsPendingOnes)
    {
        auto* pool = new core::WorkerPool(1);
        core::Event gate = core::Event::Create();
        core::Event running = core::Event::Create();
        std::atomic<int> finished{0};
        std::atomic<int> ranPending{0};
        auto token = std::make_shared<int>(0);

        pool->Post([gate, running, &finished]() mutable {
            running.Signal();
            gate.Wait();
            ++finished;
        });
        running.Wait();
        for (int i = 0; i < 3; ++i)
            pool->Post([token, &ranPending] { ++ranPending; });
        EXPECT_EQ(3u, pool->PendingCount());
        EXPECT_EQ(4, token.use_count());

        std::thread destroyer([pool] { delete pool; });
        // The running job keeps the destructor from returning until the gate opens.
        while (!pool->IsStopping())
            std::this_thread::yield();
        gate.Signal();
        destroyer.join();

        EXPECT_EQ(1, finished.load());
        EXPECT_EQ(0, ranPending.load());
        EXPECT_EQ(1, token.use_count());
    }

    TEST_F(WorkerPoolTests, MoreJobsThanWorkersWaitUntilAWorkerIsFree)
    {
        core::WorkerPool pool(2);
        core::Event gate = core::Event::Create();
        core::Event started = core::Event::Create();
        std::atomic<int> ran{0};
        Countdown countdown(6);
        for (int i = 0; i < 6; ++i)
            pool.Post([gate, started, &ran, &countdown]() mutable {
                started.Signal();
                gate.Wait();
                ++ran;
                countdown.Arrive();
            });
        started.Wait();
        started.Wait();
        // Both workers are held: the other four stay pending.
        EXPECT_EQ(4u, pool.PendingCount());
        EXPECT_EQ(0, ran.load());
        for (int i = 0; i < 6; ++i)
            gate.Signal();
        countdown.Wait();
        EXPECT_EQ(6, ran.load());
        EXPECT_EQ(0u, pool.PendingCount());
    }

    TEST_F(WorkerPoolTests, APoolWithoutWorkersAcceptsJobsAndNeverRunsThem)
    {
        auto token = std::make_shared<int>(0);
        std::atomic<int> ran{0};
        {
            core::WorkerPool pool(0);
            EXPECT_EQ(0u, pool.WorkerCount());
            for (int i = 0; i < 4; ++i)
                pool.Post([token, &ran] { ++ran; });
            EXPECT_EQ(4u, pool.PendingCount());
            EXPECT_EQ(5, token.use_count());
            EXPECT_THROW(pool.Post(nullptr), core::InvalidArgument);
            EXPECT_EQ(4u, pool.PendingCount());
        }
        EXPECT_EQ(0, ran.load());
        EXPECT_EQ(1, token.use_count());
    }
}
}
