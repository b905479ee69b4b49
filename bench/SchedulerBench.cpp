// Throughput of the task scheduler and the worker pool on empty work, beside the Windows thread pool
// and a plain std::thread queue under one mutex and condition variable.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] scheduler
#include "bench/Bench.h"
#include "core/AsyncScheduler.h"
#include "core/Event.h"
#include "core/WorkerPool.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using bench::Report;
    using bench::Seconds;

    // Counts the finished work down and wakes the timing thread at zero.
    struct Countdown
    {
        // The event is manual-reset and starts unset, so once set it stays set: a Wait that begins
        // after the last Arrive returns at once. The count must be above zero, since with zero no
        // Arrive would ever see the last step and Wait would block forever.
        explicit Countdown(int64_t count) : left(count), done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
        ~Countdown() { CloseHandle(done); }
        void Arrive()
        {
            // fetch_sub returns the value before the subtraction, so exactly one caller sees 1 and
            // sets the event. With a count of 3 the callers see 3, 2 and 1 in some order of
            // threads.
            if (left.fetch_sub(1, std::memory_order_acq_rel) == 1)
                SetEvent(done);
        }
        void Wait() { WaitForSingleObject(done, INFINITE); }

        std::atomic<int64_t> left;
        HANDLE done;
    };

    // The simple mechanism: threads taking std::function jobs from a deque under one mutex.
    class StdThreadQueue
    {
    public:
        explicit StdThreadQueue(int threads)
        {
            for (int i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { Run(); });
        }
        // Jobs still in the deque are dropped, because Run checks the stop flag before it takes
        // work. A caller that needs its jobs done must wait for them first, as TimeStdQueue does
        // with its countdown.
        ~StdThreadQueue()
        {
            {
                // Setting the flag under the mutex keeps it from changing between a worker's check
                // of the wait condition and its sleep, which would lose the wake-up and hang the
                // join.
                std::lock_guard<std::mutex> hold(m_mutex);
                m_stopping = true;
            }
            m_wake.notify_all();
            for (auto& thread : m_threads)
                thread.join();
        }
        void Post(std::function<void()> job)
        {
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_jobs.push_back(std::move(job));
            }
            // Notifying after the lock is released spares the woken worker from running straight
            // into a held mutex.
            m_wake.notify_one();
        }

    private:
        void Run()
        {
            for (;;)
            {
                // Declared outside the locked block, so the job's captures are also destroyed
                // without the mutex held.
                std::function<void()> job;
                {
                    std::unique_lock<std::mutex> hold(m_mutex);
                    m_wake.wait(hold, [this] { return m_stopping || !m_jobs.empty(); });
                    if (m_stopping)
                        return;
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                }
                // Running the job unlocked lets the other workers take jobs and Post add them
                // meanwhile.
                job();
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::deque<std::function<void()>> m_jobs;
        bool m_stopping = false;
        std::vector<std::thread> m_threads;
    };

    // A Windows thread pool held at exactly the given number of threads.
    class WindowsPool
    {
    public:
        explicit WindowsPool(int threads) : m_pool(CreateThreadpool(nullptr))
        {
            SetThreadpoolThreadMaximum(m_pool, static_cast<DWORD>(threads));
            SetThreadpoolThreadMinimum(m_pool, static_cast<DWORD>(threads));
            InitializeThreadpoolEnvironment(&m_environment);
            // Without this the callbacks would go to the process's default pool, not the one whose
            // thread count was set above.
            SetThreadpoolCallbackPool(&m_environment, m_pool);
        }
        ~WindowsPool()
        {
            DestroyThreadpoolEnvironment(&m_environment);
            CloseThreadpool(m_pool);
        }
        // Returns false when the callback could not be queued; it will then never run, so the
        // caller has to account for it.
        bool Submit(PTP_SIMPLE_CALLBACK callback, void* context)
        {
            return TrySubmitThreadpoolCallback(callback, context, &m_environment) != FALSE;
        }

    private:
        PTP_POOL m_pool;
        TP_CALLBACK_ENVIRON m_environment;
    };

    void CALLBACK EmptyCallback(PTP_CALLBACK_INSTANCE, void* context)
    {
        static_cast<Countdown*>(context)->Arrive();
    }

    // The scheduler is built before Seconds is called and destroyed after it returns, so starting
    // and stopping workers stays out of the figure, while queueing and running the tasks are in
    // it. The other Time functions do the same.
    double TimeScheduler(int threads, int64_t tasks, bool queueFirst)
    {
        core::AsyncScheduler scheduler(static_cast<uint32_t>(threads));
        return Seconds([&] {
            Countdown countdown(tasks);
            core::Event gate = core::Event::Create();
            std::vector<core::detail::AsyncTaskHandle<void>> blockers;
            // One gate task per worker goes in ahead of the counted tasks. These do not touch the
            // countdown, which covers only the empty tasks.
            if (queueFirst)
                for (int i = 0; i < threads; ++i)
                    blockers.push_back(scheduler.EnqueueTask([gate](core::AsyncYielder&) mutable { gate.Wait(); }));
            for (int64_t i = 0; i < tasks; ++i)
                scheduler.EnqueueTask([&countdown](core::AsyncYielder&) { countdown.Arrive(); });
            // One signal for each gate task, sent only after the whole batch is queued; without
            // queueFirst the loop does nothing.
            for (int i = 0; queueFirst && i < threads; ++i)
                gate.Signal();
            // The tasks hold the countdown by reference to this frame, so the lambda must not
            // return before the last one has arrived.
            countdown.Wait();
        });
    }

    double TimeWorkerPool(int threads, int64_t jobs)
    {
        core::WorkerPool pool(static_cast<uint32_t>(threads));
        return Seconds([&] {
            Countdown countdown(jobs);
            for (int64_t i = 0; i < jobs; ++i)
                pool.Post([&countdown] { countdown.Arrive(); });
            countdown.Wait();
        });
    }

    double TimeWindowsPool(int threads, int64_t jobs)
    {
        WindowsPool pool(threads);
        return Seconds([&] {
            Countdown countdown(jobs);
            for (int64_t i = 0; i < jobs; ++i)
                if (!pool.Submit(&EmptyCallback, &countdown))
                    countdown.Arrive();
            countdown.Wait();
        });
    }

    double TimeStdQueue(int threads, int64_t jobs, bool queueFirst)
    {
        StdThreadQueue queue(threads);
        return Seconds([&] {
            Countdown countdown(jobs);
            // Manual-reset, so the single SetEvent below releases every blocked worker, where the
            // scheduler's gate is signalled once per thread.
            HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (queueFirst)
                for (int i = 0; i < threads; ++i)
                    queue.Post([gate] { WaitForSingleObject(gate, INFINITE); });
            for (int64_t i = 0; i < jobs; ++i)
                queue.Post([&countdown] { countdown.Arrive(); });
            // Set in both modes; without queueFirst no job waits on it.
            SetEvent(gate);
            countdown.Wait();
            CloseHandle(gate);
        });
    }

    void RunScheduler(bool quick)
    {
        const int64_t count = quick ? 100000 : 1000000;
        char what[96];
        for (int threads : {2, 8})
        {
            const double scheduler = TimeScheduler(threads, count, false);
            const double pool = TimeWorkerPool(threads, count);
            // The Windows pool and the plain queue are timed once per thread count, and each
            // figure serves as the baseline for both the scheduler and the worker pool.
            const double windows = TimeWindowsPool(threads, count);
            const double queue = TimeStdQueue(threads, count, false);
            std::snprintf(what, sizeof what, "%lld empty tasks, %d workers", static_cast<long long>(count), threads);
            Report(what, "core::AsyncScheduler", scheduler, "Windows thread pool", windows);
            Report(what, "core::AsyncScheduler", scheduler, "std::thread + cv queue", queue);
            Report(what, "core::WorkerPool", pool, "Windows thread pool", windows);
            Report(what, "core::WorkerPool", pool, "std::thread + cv queue", queue);

            // Everything queued before a worker takes anything, so the queue is at its longest. Fewer
            // tasks here: each queued task already holds its coroutine stack (32 KB of address space).
            const int64_t queued = count / 10;
            // A full run queues 1000000 / 10 = 100000 tasks, about 3 GB of address space at 32 KB
            // each; a quick run queues 10000. Only the scheduler and the plain queue are compared
            // here, as the other two Time functions have no gate.
            const double schedulerQueued = TimeScheduler(threads, queued, true);
            const double queueQueued = TimeStdQueue(threads, queued, true);
            std::snprintf(what, sizeof what, "%lld tasks queued first, %d workers", static_cast<long long>(queued),
                          threads);
            Report(what, "core::AsyncScheduler", schedulerQueued, "std::thread + cv queue", queueQueued);
        }
    }
}

VESKARIND_BENCH("scheduler", RunScheduler);
