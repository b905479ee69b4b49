#pragma once

// browser::ParseThreads: the one pool of threads on which text is parsed
// ahead of use (style sheets by the page, scripts by the script engine). The
// pool knows nothing of parsing: a job is any callable, named by an id that
// counts up from 1 and is never reused, so 0 never names a job.
//
// Jobs start in posting order. The one who posted a job calls exactly one of
// WaitFor and Cancel for it, once, before freeing anything the job writes
// to. WaitFor runs a job that has not started yet on the caller's own thread,
// so a waiter never waits behind queued work. A job's exceptions of the
// core::Exception family are dropped and the job counts as finished; a job
// must let no other exception out.
//
// The constructor raises core::Thread's errors when a thread cannot be
// started (the threads already started are stopped and joined first); Post
// raises core::OutOfMemory when the queue cannot grow (the job is then
// destroyed unrun). Destruction destroys the queued jobs unrun and waits for
// the running ones.

#include "core/Array.h"
#include "core/Function.h"
#include "core/Pointer.h"
#include "core/Thread.h"

#include <cstdint>

namespace browser
{
    class ParseThreads
    {
    public:
        class Pool
        {
        public:
            struct Job
            {
                uint64_t id = 0;
                core::Function<void()> body;
            };

            // Starts max(1, threadCount) workers at normal priority.
            explicit Pool(uint32_t threadCount);
            Pool(const Pool&) = delete;
            Pool& operator=(const Pool&) = delete;
            ~Pool();

            // Queues the job and returns its id; never runs it on this thread.
            uint64_t Post(core::Function<void()> job);
            // Returns once the job has finished or will never run; a job still
            // queued runs here first. At once for ids finished, cancelled or
            // never posted.
            void WaitFor(uint64_t id);
            // Returns once the job will never start or has finished: a queued
            // job is destroyed unrun, a running one is waited for.
            void Cancel(uint64_t id);

            // The workers in creation order, for naming them.
            core::Array<core::Thread>& Threads() noexcept { return m_threads; }

        private:
            struct Sync;

            void WorkerLoop();
            // Stops the workers and joins them; queued jobs are destroyed unrun.
            void StopAndJoin() noexcept;

            Sync* m_sync = nullptr; // the lock with the work and done conditions
            core::Array<Job> m_queue;
            core::Array<uint64_t> m_running;
            uint64_t m_nextId = 1;
            bool m_stopping = false;
            core::Array<core::Thread> m_threads;
        };

        explicit ParseThreads(uint32_t threadCount) : m_pool(core::MakePtr<Pool>(threadCount)) {}

        Pool& GetPool() noexcept { return *m_pool; }
        uint64_t Post(core::Function<void()> job) { return m_pool->Post(std::move(job)); }
        void WaitFor(uint64_t id) { m_pool->WaitFor(id); }
        void Cancel(uint64_t id) { m_pool->Cancel(id); }
        // Names every worker thread.
        void SetThreadNames(core::TStringView<core::UTF8> name);

    private:
        core::Ptr<Pool> m_pool;
    };
}
