#pragma once

// browser::graphics::PaintThread::Worker: the one background thread on
// which page views are rasterised. Jobs are numbered as they are posted and
// run one at a time in posting order; a poster waits for exactly the job it
// posted. A job that throws a core::Exception is dropped and counts as
// finished. Destroying the worker runs every job still queued, then ends
// the thread.
//
// The constructor raises core::Thread's exceptions when the thread cannot be
// started; Post raises core::OutOfMemory (the queue is then unchanged).

#include "core/Array.h"
#include "core/Function.h"
#include "core/String.h"
#include "core/Thread.h"

#include <cstdint>

namespace browser::graphics
{
    class PaintThread
    {
    public:
        struct Job
        {
            uint64_t number = 0;
            core::Function<void()> run;
        };

        class Worker
        {
        public:
            Worker();
            Worker(const Worker&) = delete;
            Worker& operator=(const Worker&) = delete;
            ~Worker();

            // Queues the job and returns its number (1 for the first).
            uint64_t Post(core::Function<void()> job);
            // Returns once job number (a result of Post) has run to its end.
            void Wait(uint64_t number);
            // Whether job number has run to its end (neither running nor queued); never blocks.
            bool IsFinished(uint64_t number);
            // Names the thread ("Veskarind Painting" for the application's worker).
            void SetName(core::StringView name) { m_thread.SetName(name); }

        private:
            struct Sync;

            void Loop();

            Sync* m_sync = nullptr; // the critical section and the work and done conditions
            core::Array<Job> m_queue;
            uint64_t m_running = 0;
            uint64_t m_next = 1;
            uint8_t m_stop = 0;
            core::Thread m_thread;
        };
    };
}
