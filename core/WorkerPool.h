#pragma once

// core::WorkerPool: plain jobs (functions taking nothing and returning
// nothing) run on a fixed set of threads of one priority. No coroutines, no
// waiting between jobs and no results: a job runs to its end on the worker
// that took it. Workers take jobs in the order they were posted.
//
// A job that raises is logged ("Uncaught exception in worker thread of thread
// pool {0}: {1}") and the worker goes on; nothing reaches the poster.

#include "core/Array.h"
#include "core/Event.h"
#include "core/Function.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "core/Thread.h"

#include <cstdint>

namespace core
{
    class WorkerPool
    {
    public:
        using Job = Function<void()>;

        // Starts the workers; every value of the priority other than
        // BelowNormal runs them at normal priority. A pool with no workers
        // accepts jobs and never runs them. Raises what starting a thread
        // raises (core::Exception); nothing is left running then.
        explicit WorkerPool(uint32_t workerCount, ThreadPriority priority = ThreadPriority::Normal);

        WorkerPool(const WorkerPool&) = delete;
        WorkerPool& operator=(const WorkerPool&) = delete;

        // Stops the workers (a running job ends first) and destroys every
        // job that has not started, without running it. Must not be called
        // from a job of this pool.
        ~WorkerPool();

        // Queues the job and wakes one worker. Raises core::OutOfMemory and
        // core::InvalidArgument for an empty job; nothing is queued then.
        void Post(Job job);

        // The worker threads, for naming them.
        Array<Ptr<Thread>>& Workers() noexcept { return m_workers; }
        uint32_t WorkerCount() const noexcept { return static_cast<uint32_t>(m_workers.Count()); }

        // Destruction has begun: no worker takes another job.
        bool IsStopping() const noexcept { return __atomic_load_n(&m_stopping, __ATOMIC_ACQUIRE); }

        // Jobs posted and not yet taken by a worker.
        uint64_t PendingCount() const noexcept;

    private:
        struct PendingJob;

        void WorkerLoop() noexcept;
        void StopWorkers() noexcept;

        // Signalled once per posted job.
        Event m_wakeEvent;
        Array<Ptr<Thread>> m_workers;
        bool m_stopping = false;
        // Workers that have entered their loop and not yet left it.
        int32_t m_activeWorkers = 0;
        // Guards the pending jobs. A first-in, first-out chain: taking the
        // next job costs the same however many are pending.
        mutable SRWLock m_lock;
        PendingJob* m_first = nullptr;
        PendingJob* m_last = nullptr;
        uint64_t m_pending = 0;
    };
}
