/*
 * Runs posted callables on worker threads that share one lock, a queue and a list of running ids.
 * Post appends a job and wakes the workers; a worker moves the front job's id from the queue to
 * the running list, runs the body unlocked, then strikes the id off and signals done. WaitFor and
 * Cancel look in the queue first, where the job can still be taken back, and otherwise sleep until
 * the id has left the running list.
 */
#include "browser/page/ParseThreads.h"

#include "core/Exception.h"
#include "core/Windows.h"

namespace browser
{
    struct ParseThreads::Pool::Sync
    {
        // Guards m_queue, m_running, m_nextId and m_stopping.
        CRITICAL_SECTION lock;
        CONDITION_VARIABLE work;
        // Signalled after an id leaves m_running; work is signalled for a new job or a stop.
        CONDITION_VARIABLE done;
    };

    namespace
    {
        class ParsePoolHold
        {
        public:
            explicit ParsePoolHold(CRITICAL_SECTION& lock) noexcept : m_lock(&lock) { EnterCriticalSection(m_lock); }
            ~ParsePoolHold() { Leave(); }
            ParsePoolHold(const ParsePoolHold&) = delete;
            ParsePoolHold& operator=(const ParsePoolHold&) = delete;

            void Leave() noexcept
            {
                if (m_lock != nullptr)
                    LeaveCriticalSection(m_lock);
                m_lock = nullptr;
            }

        private:
            CRITICAL_SECTION* m_lock;
        };

        // Runs a job body on the calling thread; a failed parse is the job's own business.
        void RunParseJobBody(core::Function<void()>& body) noexcept
        {
            // Only core::Exception is caught: anything else would leave a noexcept function and
            // end the process.
            try
            {
                body();
            }
            catch (const core::Exception&)
            {
            }
        }

        int64_t FindParseJobInQueue(const core::Array<ParseThreads::Pool::Job>& queue, uint64_t id) noexcept
        {
            for (uint64_t i = 0; i < queue.Count(); ++i)
                if (queue[i].id == id)
                    return static_cast<int64_t>(i);
            return -1;
        }
    }

    ParseThreads::Pool::Pool(uint32_t threadCount)
    {
        m_sync = new Sync;
        InitializeCriticalSection(&m_sync->lock);
        InitializeConditionVariable(&m_sync->work);
        InitializeConditionVariable(&m_sync->done);
        const uint32_t count = threadCount == 0 ? 1 : threadCount;
        try
        {
            m_threads.Reserve(count);
            for (uint32_t i = 0; i < count; ++i)
                m_threads.PushBack(core::Thread([this] { WorkerLoop(); }, core::ThreadPriority::Normal));
        }
        catch (...)
        {
            // A constructor that throws gets no destructor call, so the threads already started
            // are joined and the lock freed here.
            StopAndJoin();
            DeleteCriticalSection(&m_sync->lock);
            delete m_sync;
            m_sync = nullptr;
            throw;
        }
    }

    ParseThreads::Pool::~Pool()
    {
        StopAndJoin();
        m_threads.Clear();
        m_running.Clear();
        m_queue.Clear();
        WakeAllConditionVariable(&m_sync->work);
        WakeAllConditionVariable(&m_sync->done);
        DeleteCriticalSection(&m_sync->lock);
        delete m_sync;
    }

    void ParseThreads::Pool::StopAndJoin() noexcept
    {
        core::Array<Job> unrun;
        {
            ParsePoolHold hold(m_sync->lock);
            m_stopping = true;
            unrun.Swap(m_queue);
            WakeAllConditionVariable(&m_sync->work);
        }
        // The bodies go outside the lock: their captures may be anything.
        unrun.Clear();
        // Joined without the lock, since a worker needs it to strike off its job and to see
        // m_stopping.
        for (core::Thread& thread : m_threads)
            thread.Join();
    }

    uint64_t ParseThreads::Pool::Post(core::Function<void()> job)
    {
        ParsePoolHold hold(m_sync->lock);
        const uint64_t id = m_nextId;
        Job entry;
        entry.id = id;
        entry.body = std::move(job);
        m_queue.PushBack(std::move(entry));
        // Advanced only once the job is queued: the first Post returns 1 and leaves 2 here, while
        // a PushBack that throws uses up no id.
        m_nextId = id + 1;
        WakeAllConditionVariable(&m_sync->work);
        return id;
    }

    void ParseThreads::Pool::WorkerLoop()
    {
        for (;;)
        {
            Job job;
            {
                ParsePoolHold hold(m_sync->lock);
                // Checked again after each wake: every sleeping worker is woken for one job, and
                // another may have taken it.
                for (;;)
                {
                    // Stop first: a stopping pool starts no further job.
                    if (m_stopping)
                        return;
                    if (!m_queue.IsEmpty())
                        break;
                    SleepConditionVariableCS(&m_sync->work, &m_sync->lock, INFINITE);
                }
                job = std::move(m_queue[0]);
                m_queue.RemoveAt(0);
                try
                {
                    // Recorded under the same lock hold that took the job off the queue, so no
                    // waiter can slip in between and take it for finished.
                    m_running.PushBack(job.id);
                }
                catch (const core::Exception&)
                {
                    // Without room to record it the job cannot be waited for
                    // safely: it is dropped unrun, as if cancelled.
                    hold.Leave();
                    job.body = core::Function<void()>();
                    continue;
                }
            }
            RunParseJobBody(job.body);
            // The captures are released before anyone learns that the job finished.
            job.body = core::Function<void()>();
            {
                ParsePoolHold hold(m_sync->lock);
                for (uint64_t i = 0; i < m_running.Count(); ++i)
                    if (m_running[i] == job.id)
                    {
                        m_running.RemoveAt(i);
                        break;
                    }
                // All waiters share this condition whatever id they wait for, so each must wake
                // and check its own.
                WakeAllConditionVariable(&m_sync->done);
            }
        }
    }

    void ParseThreads::Pool::WaitFor(uint64_t id)
    {
        ParsePoolHold hold(m_sync->lock);
        const int64_t queued = FindParseJobInQueue(m_queue, id);
        if (queued >= 0)
        {
            // While the body runs here its id is in neither list, so a second WaitFor for it would
            // return early; hence one waiter per job.
            core::Function<void()> body = std::move(m_queue[static_cast<uint64_t>(queued)].body);
            m_queue.RemoveAt(static_cast<uint64_t>(queued));
            hold.Leave();
            RunParseJobBody(body);
            return;
        }
        // Reached with the id running, finished or never posted; only the first sleeps. A job must
        // not wait for its own id, which stays listed until its body returns.
        while (m_running.Contains(id))
            SleepConditionVariableCS(&m_sync->done, &m_sync->lock, INFINITE);
    }

    void ParseThreads::Pool::Cancel(uint64_t id)
    {
        ParsePoolHold hold(m_sync->lock);
        const int64_t queued = FindParseJobInQueue(m_queue, id);
        if (queued >= 0)
        {
            core::Function<void()> body = std::move(m_queue[static_cast<uint64_t>(queued)].body);
            m_queue.RemoveAt(static_cast<uint64_t>(queued));
            hold.Leave();
            return; // the body is destroyed here, unrun and outside the lock
        }
        while (m_running.Contains(id))
            SleepConditionVariableCS(&m_sync->done, &m_sync->lock, INFINITE);
    }

    void ParseThreads::SetThreadNames(core::TStringView<core::UTF8> name)
    {
        // Needs no lock: the pool leaves m_threads alone between construction and destruction.
        for (core::Thread& thread : m_pool->Threads())
            thread.SetName(name);
    }
}
