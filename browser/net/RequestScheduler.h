#pragma once

// browser::RequestScheduler caps how many HTTP requests run at once (in all,
// per tab and per origin) and runs them on a pool of "Requests" threads. A
// request is handed in as a job: a key that names its tab, its owner (one
// page load or download) and its origin, and a function that performs the
// whole request, called exactly once: with true on a worker thread to run it,
// or with false when it is dropped unrun (cancelled or stopped).
//
// Among the queued jobs that may run within the limits, the oldest urgent one
// goes first, then the oldest of all; a tab or origin at its limit never holds
// back the jobs of others. A running job whose response has its head and is
// still bringing its body, or whose response nobody reads for now, is held
// (JobHandle::Hold): it then counts against its origin alone, so that the tab
// and total limits bound the connections being opened and the requests still
// waiting for a head, and open responses of one tab never keep another tab's
// requests, or the same tab's next ones, waiting.
// Threads are started only when queued jobs outnumber idle workers, never
// more than the total limit and the held jobs, and they stay until Stop. Every operation may be called from any thread; job functions
// are always called outside the scheduler's lock, so a job may itself
// enqueue or cancel. A running job is called off through its cancel flag
// (CurrentCancelFlag), which its request watches while it waits on the
// network, so that a stopped load lets go of its thread and connection at
// once rather than when the server answers or times out.

#include "core/Function.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <atomic>
#include <cstdint>

namespace browser
{
    struct RequestKey
    {
        // The per-tab limit counts against it.
        uint64_t tab = 0;
        // CancelOwner matches it: one number per page load or download.
        uint64_t owner = 0;
        // The origin of the request's URL (OriginKey: scheme, host and port),
        // compared byte for byte; the per-origin limit counts against it, so
        // that responses nobody reads hold only the connections of their own
        // origin, never those of another port or host of the same site.
        core::String origin;
    };

    class RequestScheduler
    {
    public:
        static constexpr uint32_t DefaultTotalLimit = 24;
        static constexpr uint32_t DefaultTabLimit = 12;
        static constexpr uint32_t DefaultOriginLimit = 6;
        // How many jobs may be held at once. A held job still has its socket and its worker thread
        // (the pool grows by one for each), so without a bound a page that leaves bodies unread on
        // ever new origins (another port each) would grow both without end; past it, a job that
        // stops being read counts as running, as every job did before holding existed.
        static constexpr uint32_t MostHeld = 64;

        // The origin key of a URL for RequestKey::origin: its serialised origin
        // ("http://127.0.0.1:8080"), or the whole text when it does not parse.
        static core::String OriginKey(core::StringView url);

        // A limit of 0 becomes 1. No thread is started yet.
        explicit RequestScheduler(uint32_t totalLimit = DefaultTotalLimit, uint32_t tabLimit = DefaultTabLimit,
                                  uint32_t originLimit = DefaultOriginLimit);
        // Stops the scheduler when Stop has not been called.
        ~RequestScheduler();
        RequestScheduler(const RequestScheduler&) = delete;
        RequestScheduler& operator=(const RequestScheduler&) = delete;

        // Queues the job and starts worker threads as needed; returns its id
        // (1 for the first). After Stop the function is called with false at
        // once and 0 is returned.
        uint64_t Enqueue(const RequestKey& key, core::Function<void(bool)> function, bool urgent);

        // Drops every queued job of the owner, calling each with false in
        // queue order, and sets the cancel flag of each of its running jobs.
        void CancelOwner(uint64_t owner);

        struct State;
        struct Job;

        // A job's way to tell the scheduler that its response is not being read. It shares the
        // scheduler's state, so that a job may keep it until it ends, also after the scheduler
        // itself is gone. An empty handle (the default) does nothing.
        class JobHandle
        {
        public:
            JobHandle() noexcept;
            JobHandle(const JobHandle& other);
            JobHandle& operator=(const JobHandle& other);
            ~JobHandle();

            // The running job's response has its head and its body is still to come, or is left
            // unread (its reader stopped taking it): until Release it counts against its origin's
            // limit only, not against its tab's or the total, so that open bodies hold the
            // connections of their own origin and never keep other requests waiting. False, and
            // nothing changes, when the job is not running, is held already, or MostHeld jobs
            // are held.
            bool Hold() const;
            // The job is read again: it counts against every limit at once, past them if need
            // be, as it already has its connection. A job that ends while held is released.
            void Release() const;
            // Sets the running job's cancel flag; nothing for a job that is not running.
            void Cancel() const;

        private:
            friend class RequestScheduler;
            core::RCPtr<State> m_state;
            uint64_t m_id = 0;
        };

        // The handle of the job with that id, as Enqueue returned it (it may not have started).
        JobHandle HandleOf(uint64_t id) const;
        // The handle of the job whose function runs on the calling thread; an empty one on any
        // other thread.
        static JobHandle CurrentJob();
        // The cancel flag of the job whose function runs on the calling thread, set once the job
        // is called off (CancelOwner, JobHandle::Cancel, Stop); valid while the function runs.
        // Null on any other thread.
        static const std::atomic<bool>* CurrentCancelFlag() noexcept;

        // Makes the queued job with that id urgent; false when it has already
        // left the queue.
        bool MarkUrgent(uint64_t id);

        // Drops every queued job (each called with false, in queue order),
        // sets the cancel flag of every running one and lets every worker end
        // after its current job. Does not wait for them. Later calls do nothing.
        void Stop();

        uint32_t TotalLimit() const noexcept;
        uint32_t TabLimit() const noexcept;
        uint32_t OriginLimit() const noexcept;

        // A consistent view of the counters, for tests and diagnostics.
        struct Counts
        {
            uint32_t queued = 0;
            uint32_t running = 0;
            int32_t threads = 0;
            int32_t waiting = 0;
            // Running jobs that are held; running counts the others.
            uint32_t held = 0;
        };
        Counts GetCounts() const;

    private:
        static void StartThreads(core::RCPtr<State> state, unsigned count);
        static void RunWorker(State& state);
        // Called under the lock: the index of the job to run next, or the
        // queue's length when none may run.
        static uint64_t PickNext(const State& state) noexcept;

        core::RCPtr<State> m_state;
        // The state's limits, kept here so that they can be read after Stop.
        uint32_t m_totalLimit;
        uint32_t m_tabLimit;
        uint32_t m_originLimit;
    };
}
