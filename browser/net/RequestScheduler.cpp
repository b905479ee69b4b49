/*
 * Runs queued request jobs on detached worker threads, within limits on the total, per tab and per
 * origin. Enqueue adds a job under the lock and starts workers if too few are idle; each worker
 * loops in RunWorker, taking the job PickNext chooses, counting it, running it unlocked and
 * uncounting it. A running job can be held, which frees its tab and total places while its worker
 * stays occupied. Cancelling drops queued jobs but only sets a flag for running ones. Everything
 * shared lives in one State under one lock, and job functions are called with that lock released.
 */
#include "browser/net/RequestScheduler.h"

#include "browser/net/URL.h"
#include "core/Array.h"
#include "core/Exception.h"
#include "core/HashMap.h"
#include "core/Thread.h"
#include "core/Windows.h"

using namespace core::literals;

namespace browser
{
    // Moved from the queue to the stack of the worker that runs it. The function receives true
    // when a worker runs it and false when the job is dropped before running.
    struct RequestScheduler::Job
    {
        uint64_t id = 0;
        uint64_t tab = 0;
        uint64_t owner = 0;
        core::String origin;
        core::Function<void(bool)> function;
        bool urgent = false;
    };

    // Reference-counted because workers are detached: each worker and each JobHandle holds a
    // reference, so the state can outlive the scheduler. The limits never change after
    // construction; the other fields are read and written under the lock.
    struct RequestScheduler::State : core::detail::AtomicCountedRecord
    {
        // What the counts need of a job that is running.
        struct Running
        {
            uint64_t tab = 0;
            uint64_t owner = 0;
            bool held = false;
            // On the worker's stack while the job runs.
            std::atomic<bool>* cancelled = nullptr;
        };

        CRITICAL_SECTION lock;
        CONDITION_VARIABLE wakeUp;
        uint32_t totalLimit;
        uint32_t tabLimit;
        uint32_t originLimit;
        core::Array<Job> queue;
        uint32_t running = 0;
        core::HashMap<uint64_t, int32_t> runningPerTab;
        // Held jobs count here, not in running or runningPerTab; runningPerOrigin counts them.
        core::HashMap<core::String, int32_t> runningPerOrigin;
        // Keyed by job id and holding just the jobs now inside a worker, held ones included.
        // Queued and ended jobs are not found here, which is how the handle methods recognise
        // them.
        core::HashMap<uint64_t, Running> runningJobs;
        uint32_t held = 0;
        // Raised when a start is decided, before the thread exists, and lowered when the worker
        // leaves or its creation fails.
        int32_t threads = 0;
        int32_t waiting = 0;
        uint64_t nextId = 1;
        bool stopping = false;

        State(uint32_t total, uint32_t tab, uint32_t origin) : totalLimit(total), tabLimit(tab), originLimit(origin)
        {
            InitializeCriticalSection(&lock);
            InitializeConditionVariable(&wakeUp);
        }
        ~State() { DeleteCriticalSection(&lock); }

        // Whether the job fits within the three limits now.
        bool MayRun(const Job& job) const noexcept
        {
            // The comparisons use >= because Release can push a count above its limit. A tab or
            // origin without an entry has nothing running.
            if (running >= totalLimit)
                return false;
            if (const int32_t* count = runningPerTab.Find(job.tab); count != nullptr && uint32_t(*count) >= tabLimit)
                return false;
            if (const int32_t* count = runningPerOrigin.Find(job.origin.View());
                count != nullptr && uint32_t(*count) >= originLimit)
                return false;
            return true;
        }

        // Under the lock: the workers to start for the queue, up to one for every job that may
        // run (the total limit) or is held (each of those keeps its worker).
        unsigned ThreadsToStart() const noexcept
        {
            // Example: total limit 4, held 1, threads 3, running 2, five jobs queued. At most 5
            // threads may exist, so 2 are missing; none is idle, so 5 jobs are uncovered; the
            // result is 2. Signed 64-bit values keep the differences from wrapping.
            const int64_t most = int64_t(totalLimit) + int64_t(held);
            const int64_t missing = threads < most ? most - threads : 0;
            const int64_t idle = int64_t(threads) - int64_t(running) - int64_t(held);
            const int64_t queued = int64_t(queue.Count());
            const int64_t uncovered = idle < queued ? queued - idle : 0;
            return static_cast<unsigned>(missing < uncovered ? missing : uncovered);
        }

        void CountInTab(uint64_t tab)
        {
            if (int32_t* count = runningPerTab.Find(tab))
                ++*count;
            else
                runningPerTab.Insert(tab, 1);
        }
    };

    namespace
    {
        // Tracks whether it holds the lock, so a worker can release it around a job and the
        // destructor leaves it exactly when it is still held.
        class LockHolder
        {
        public:
            explicit LockHolder(CRITICAL_SECTION* lock) noexcept : m_lock(lock) { EnterCriticalSection(m_lock); }
            ~LockHolder() { Unlock(); }
            LockHolder(const LockHolder&) = delete;
            LockHolder& operator=(const LockHolder&) = delete;
            void Lock() noexcept
            {
                if (!m_held)
                {
                    EnterCriticalSection(m_lock);
                    m_held = true;
                }
            }
            void Unlock() noexcept
            {
                if (m_held)
                {
                    LeaveCriticalSection(m_lock);
                    m_held = false;
                }
            }

        private:
            CRITICAL_SECTION* m_lock;
            bool m_held = true;
        };

        // Removing a key at zero keeps the maps to tabs and origins with counted jobs, instead of
        // growing with every one ever seen.
        template <typename Key, typename Map>
        void Decrement(Map& map, const Key& key) noexcept
        {
            if (int32_t* count = map.Find(key); count != nullptr && --*count <= 0)
                map.Remove(key);
        }

        // Each dropped job hears of it exactly once, even when an earlier
        // one throws.
        void DropAll(core::Array<RequestScheduler::Job>& jobs) noexcept
        {
            // Call this without the lock: the functions are foreign code and may take long or call
            // the scheduler again.
            for (RequestScheduler::Job& job : jobs)
            {
                if (!job.function)
                    continue;
                try
                {
                    job.function(false);
                }
                catch (...)
                {
                }
            }
        }

        // With a limit of 0 MayRun would refuse every job and the queue would never drain.
        uint32_t AtLeastOne(uint32_t limit) noexcept { return limit == 0 ? 1 : limit; }

        // The job a worker thread runs, for CurrentJob: set around the job's function.
        thread_local RequestScheduler::State* t_currentState = nullptr;
        thread_local uint64_t t_currentJob = 0;
        // Points at a flag on the worker's own stack, so it is valid only while the job's function
        // runs.
        thread_local const std::atomic<bool>* t_currentCancel = nullptr;
    }

    RequestScheduler::RequestScheduler(uint32_t totalLimit, uint32_t tabLimit, uint32_t originLimit)
        : m_totalLimit(AtLeastOne(totalLimit)), m_tabLimit(AtLeastOne(tabLimit)), m_originLimit(AtLeastOne(originLimit))
    {
        m_state = core::RCPtr<State>(new State(m_totalLimit, m_tabLimit, m_originLimit));
    }

    // Does not wait for running jobs; their workers finish them on their own reference to the
    // state.
    RequestScheduler::~RequestScheduler() { Stop(); }

    // Text that does not parse is its own key, so it shares a limit only with identical text. URLs
    // with an opaque origin all share the key "null".
    core::String RequestScheduler::OriginKey(core::StringView url)
    {
        URL parsed;
        if (!URL::Parse(url, nullptr, &parsed))
            return core::String(url);
        return parsed.SerializeOrigin();
    }

    uint32_t RequestScheduler::TotalLimit() const noexcept { return m_totalLimit; }
    uint32_t RequestScheduler::TabLimit() const noexcept { return m_tabLimit; }
    uint32_t RequestScheduler::OriginLimit() const noexcept { return m_originLimit; }

    // Returns the oldest urgent job that fits, else the oldest job that fits, else the queue's
    // count. With a normal job that fits, an urgent one whose origin is full and an urgent one
    // that fits, the result is index 2: urgency overtakes but never breaks a limit.
    uint64_t RequestScheduler::PickNext(const State& state) noexcept
    {
        const uint64_t count = state.queue.Count();
        uint64_t first = count;
        for (uint64_t i = 0; i < count; ++i)
        {
            const Job& job = state.queue[i];
            if (!state.MayRun(job))
                continue;
            if (job.urgent)
                return i;
            if (first == count)
                first = i;
        }
        return first;
    }

    uint64_t RequestScheduler::Enqueue(const RequestKey& key, core::Function<void(bool)> function, bool urgent)
    {
        State& state = *m_state;
        uint64_t id;
        unsigned start;
        {
            LockHolder guard(&state.lock);
            if (state.stopping)
            {
                // Nothing runs after Stop: the job is dropped like a queued
                // one. Checked under the lock, so that a job queued while
                // another thread stops is never left in a queue no worker
                // will take from.
                guard.Unlock();
                // Runs on the caller's thread. The 0 returned next is never a real id, as ids
                // start at 1.
                if (function)
                    function(false);
                return 0;
            }
            Job job;
            job.id = state.nextId;
            job.tab = key.tab;
            job.owner = key.owner;
            job.origin = key.origin;
            job.function = std::move(function);
            job.urgent = urgent;
            state.queue.PushBack(std::move(job));
            id = state.nextId++;
            WakeAllConditionVariable(&state.wakeUp);
            start = state.ThreadsToStart();
            // Added under the same lock as the calculation; otherwise two callers at once would
            // both see the same shortage and start too many threads.
            state.threads += static_cast<int32_t>(start);
        }
        // Outside the lock, since creating threads is slow and would hold up the workers.
        StartThreads(m_state, start);
        return id;
    }

    // The caller has already added count to threads; each thread that cannot be created is taken
    // off again here.
    void RequestScheduler::StartThreads(core::RCPtr<State> state, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            core::Thread thread;
            try
            {
                // Named before it runs, so that its first job already runs under its name.
                thread = core::Thread(
                    [reference = state]() mutable {
                        // The reference is dropped only after RunWorker has returned and its guard
                        // has left the lock, because the last reference deletes the state together
                        // with the critical section.
                        RunWorker(*reference);
                        reference = core::RCPtr<State>();
                    },
                    "Requests"_sv);
            }
            catch (const core::Exception&)
            {
                // The thread is not counted; the queued jobs wait for the
                // threads there are.
                LockHolder guard(&state->lock);
                --state->threads;
                continue;
            }
            thread.Detach();
        }
    }

    void RequestScheduler::RunWorker(State& state)
    {
        // The lock is held through the whole loop except while sleeping and while a job's function
        // runs.
        LockHolder guard(&state.lock);
        while (!state.stopping)
        {
            const uint64_t index = PickNext(state);
            if (index == state.queue.Count())
            {
                ++state.waiting;
                // Releases the lock while asleep and takes it again before returning. A wake-up
                // may be spurious or come too late for the job, so the loop checks stopping and
                // the queue afresh.
                SleepConditionVariableCS(&state.wakeUp, &state.lock, INFINITE);
                --state.waiting;
                continue;
            }
            // The index holds only until the lock is released or the queue changes, so the job is
            // moved out at once. All counts are raised before unlocking, so that other workers see
            // its places as taken.
            Job job = std::move(state.queue[index]);
            state.queue.RemoveAt(index);
            ++state.running;
            state.CountInTab(job.tab);
            // Other threads reach this flag through runningJobs under the lock. The entry is
            // removed under the same lock before the flag goes out of scope, so no one writes to a
            // dead stack slot.
            std::atomic<bool> cancelled{false};
            state.runningJobs.Insert(job.id, State::Running{job.tab, job.owner, false, &cancelled});
            if (int32_t* count = state.runningPerOrigin.Find(job.origin.View()))
                ++*count;
            else
                state.runningPerOrigin.Insert(job.origin, 1);
            // A worker that ends a job wakes nobody and takes the next one itself. This passes the
            // word on to sleeping workers when further jobs fit as well.
            if (state.waiting > 0 && PickNext(state) != state.queue.Count())
                WakeAllConditionVariable(&state.wakeUp);
            guard.Unlock();

            t_currentState = &state;
            t_currentJob = job.id;
            t_currentCancel = &cancelled;
            try
            {
                job.function(true);
            }
            catch (...)
            {
                // A failing request does not end its worker.
            }
            t_currentState = nullptr;
            t_currentJob = 0;
            t_currentCancel = nullptr;
            // Destroys what the function captured while the lock is still released, as those
            // destructors may run code of their own.
            job.function = core::Function<void(bool)>();

            guard.Lock();
            const State::Running* ended = state.runningJobs.Find(job.id);
            // A job may end while held. Hold already gave back its total and tab places, so
            // lowering those again would make the counts too small; the origin place is kept
            // during a hold and is given back below in both cases.
            if (ended != nullptr && ended->held)
                --state.held;
            else
            {
                --state.running;
                Decrement(state.runningPerTab, job.tab);
            }
            state.runningJobs.Remove(job.id);
            Decrement(state.runningPerOrigin, job.origin.View());
        }
        --state.threads;
    }

    // Queued jobs of the owner are taken out and told false after the lock is released; the others
    // keep their order. Running jobs go on until their function looks at the flag.
    void RequestScheduler::CancelOwner(uint64_t owner)
    {
        State& state = *m_state;
        core::Array<Job> dropped;
        {
            LockHolder guard(&state.lock);
            core::Array<Job> kept;
            kept.Reserve(state.queue.Count());
            for (Job& job : state.queue)
            {
                if (job.owner == owner)
                    dropped.PushBack(std::move(job));
                else
                    kept.PushBack(std::move(job));
            }
            state.queue = std::move(kept);
            for (const auto& entry : state.runningJobs)
                if (entry.value.owner == owner && entry.value.cancelled != nullptr)
                    entry.value.cancelled->store(true, std::memory_order_relaxed);
        }
        DropAll(dropped);
    }

    const std::atomic<bool>* RequestScheduler::CurrentCancelFlag() noexcept
    {
        return t_currentCancel;
    }

    // Reaches a running job only: for one that is still queued or has ended, nothing happens.
    void RequestScheduler::JobHandle::Cancel() const
    {
        if (!m_state)
            return;
        State& state = *m_state;
        LockHolder guard(&state.lock);
        if (const State::Running* job = state.runningJobs.Find(m_id); job != nullptr && job->cancelled != nullptr)
            job->cancelled->store(true, std::memory_order_relaxed);
    }

    RequestScheduler::JobHandle::JobHandle() noexcept = default;
    RequestScheduler::JobHandle::JobHandle(const JobHandle& other) = default;
    RequestScheduler::JobHandle& RequestScheduler::JobHandle::operator=(const JobHandle& other) = default;
    RequestScheduler::JobHandle::~JobHandle() = default;

    // The id is not checked. A handle for an unknown id is valid to use, but its methods find no
    // job and do nothing.
    RequestScheduler::JobHandle RequestScheduler::HandleOf(uint64_t id) const
    {
        JobHandle handle;
        handle.m_state = m_state;
        handle.m_id = id;
        return handle;
    }

    // Gives an empty handle outside a job's function. Otherwise the handle shares the state and
    // may be kept after the job ends.
    RequestScheduler::JobHandle RequestScheduler::CurrentJob()
    {
        JobHandle handle;
        if (t_currentState != nullptr)
        {
            handle.m_state = core::RCPtr<State>(t_currentState);
            handle.m_id = t_currentJob;
        }
        return handle;
    }

    // Lets another job run while this one waits, although its thread stays blocked. Example: total
    // limit 2, two threads busy, one job queued; holding one leaves running 1 and held 1, so a
    // third thread is allowed and started. False when the job is not running, is already held or
    // MostHeld is reached.
    bool RequestScheduler::JobHandle::Hold() const
    {
        if (!m_state)
            return false;
        State& state = *m_state;
        unsigned start;
        {
            LockHolder guard(&state.lock);
            State::Running* job = state.runningJobs.Find(m_id);
            if (job == nullptr || job->held || state.held >= MostHeld)
                return false;
            job->held = true;
            ++state.held;
            --state.running;
            Decrement(state.runningPerTab, job->tab);
            // Its place in the tab and in the total is free for the queue.
            if (state.stopping)
                return true;
            WakeAllConditionVariable(&state.wakeUp);
            start = state.ThreadsToStart();
            state.threads += static_cast<int32_t>(start);
        }
        StartThreads(m_state, start);
        return true;
    }

    // Takes the places back without waiting for room, so running can pass the total limit: with
    // limit 4 and 4 running it becomes 5, and no new job starts until two have ended.
    void RequestScheduler::JobHandle::Release() const
    {
        if (!m_state)
            return;
        State& state = *m_state;
        LockHolder guard(&state.lock);
        State::Running* job = state.runningJobs.Find(m_id);
        if (job == nullptr || !job->held)
            return;
        job->held = false;
        --state.held;
        ++state.running;
        state.CountInTab(job->tab);
    }

    // Sets the flag without moving the job, as PickNext looks for it. No worker is woken, since
    // urgency does not change which jobs fit. False once the job has left the queue.
    bool RequestScheduler::MarkUrgent(uint64_t id)
    {
        State& state = *m_state;
        LockHolder guard(&state.lock);
        for (Job& job : state.queue)
        {
            if (job.id == id)
            {
                job.urgent = true;
                return true;
            }
        }
        return false;
    }

    // The first call does the work and later ones return at once. Sleeping workers wake, see
    // stopping and leave; busy ones leave after their current job, and this method does not wait
    // for them.
    void RequestScheduler::Stop()
    {
        core::Array<Job> dropped;
        {
            State& state = *m_state;
            LockHolder guard(&state.lock);
            if (state.stopping)
                return;
            state.stopping = true;
            for (const auto& entry : state.runningJobs)
                if (entry.value.cancelled != nullptr)
                    entry.value.cancelled->store(true, std::memory_order_relaxed);
            dropped = std::move(state.queue);
            state.queue = core::Array<Job>();
            WakeAllConditionVariable(&state.wakeUp);
        }
        DropAll(dropped);
    }

    // All numbers are read under one lock and so belong to the same moment. Threads can exceed
    // running, held and waiting together, because it includes workers that are still starting.
    RequestScheduler::Counts RequestScheduler::GetCounts() const
    {
        Counts counts;
        State& state = *m_state;
        LockHolder guard(&state.lock);
        counts.queued = static_cast<uint32_t>(state.queue.Count());
        counts.running = state.running;
        counts.threads = state.threads;
        counts.waiting = state.waiting;
        counts.held = state.held;
        return counts;
    }
}
