/*
 * Runs posted jobs on one thread and lets posters wait by job number. Post appends under the lock
 * and wakes Loop, which moves the front job out, runs it unlocked, then wakes the waiters. The
 * queue, the running number, the next number and the stop flag are shared under that one lock.
 */
#include "browser/graphics/PaintThread.h"

#include "core/Exception.h"
#include "core/Windows.h"

namespace browser::graphics
{
    struct PaintThread::Worker::Sync
    {
        CRITICAL_SECTION section;
        CONDITION_VARIABLE work;
        CONDITION_VARIABLE done;
    };

    namespace
    {
        class PaintThreadSection
        {
        public:
            explicit PaintThreadSection(CRITICAL_SECTION& section) noexcept : m_section(section)
            {
                EnterCriticalSection(&m_section);
            }
            ~PaintThreadSection() { LeaveCriticalSection(&m_section); }
            PaintThreadSection(const PaintThreadSection&) = delete;
            PaintThreadSection& operator=(const PaintThreadSection&) = delete;

        private:
            CRITICAL_SECTION& m_section;
        };
    }

    PaintThread::Worker::Worker()
    {
        m_sync = new Sync;
        InitializeCriticalSection(&m_sync->section);
        InitializeConditionVariable(&m_sync->work);
        InitializeConditionVariable(&m_sync->done);
        try
        {
            // The thread starts last because Loop uses the lock and conditions at once. If
            // starting throws, the destructor will not run, so the handler frees them.
            m_thread = core::Thread([this] { Loop(); }, core::ThreadPriority::Normal);
        }
        catch (...)
        {
            DeleteCriticalSection(&m_sync->section);
            delete m_sync;
            throw;
        }
    }

    PaintThread::Worker::~Worker()
    {
        {
            // The inner scope releases the lock before Join; holding it would deadlock, as Loop
            // needs it to drain the queue and see the stop flag.
            PaintThreadSection hold(m_sync->section);
            m_stop = 1;
            WakeAllConditionVariable(&m_sync->work);
        }
        m_thread.Join();
        m_queue.Clear();
        WakeAllConditionVariable(&m_sync->work);
        WakeAllConditionVariable(&m_sync->done);
        DeleteCriticalSection(&m_sync->section);
        delete m_sync;
    }

    uint64_t PaintThread::Worker::Post(core::Function<void()> job)
    {
        PaintThreadSection hold(m_sync->section);
        Job entry;
        entry.number = m_next;
        entry.run = std::move(job);
        m_queue.PushBack(std::move(entry));
        // The number advances only after PushBack succeeds, so a throwing append uses up no
        // number.
        ++m_next;
        WakeAllConditionVariable(&m_sync->work);
        return m_next - 1;
    }

    void PaintThread::Worker::Wait(uint64_t number)
    {
        PaintThreadSection hold(m_sync->section);
        // Numbers in the queue ascend, so anything from the front's number up is still waiting.
        // With 3 running and 4 and 5 queued, Wait(2) returns at once while 3 and 5 sleep. The loop
        // tests again after each wake, which may be for another job.
        while (number < m_next && (number == m_running || (!m_queue.IsEmpty() && number >= m_queue[0].number)))
            SleepConditionVariableCS(&m_sync->done, &m_sync->section, INFINITE);
    }

    bool PaintThread::Worker::IsFinished(uint64_t number)
    {
        PaintThreadSection hold(m_sync->section);
        return !(number < m_next && (number == m_running || (!m_queue.IsEmpty() && number >= m_queue[0].number)));
    }

    void PaintThread::Worker::Loop()
    {
        while (true)
        {
            Job job;
            {
                PaintThreadSection hold(m_sync->section);
                while (m_queue.IsEmpty())
                {
                    // Stop is checked only when the queue is empty, so jobs already queued still
                    // run.
                    if (m_stop)
                        return;
                    SleepConditionVariableCS(&m_sync->work, &m_sync->section, INFINITE);
                }
                job = std::move(m_queue[0]);
                m_queue.RemoveAt(0);
                // Set under the same hold that removes the job; otherwise a waiter could find it
                // neither queued nor running and return early.
                m_running = job.number;
            }
            try
            {
                job.run();
            }
            catch (const core::Exception&)
            {
                // A failed paint leaves its image as it was; the poster is released all the same.
            }
            // Drops the callable and what it captured before the job counts as finished, so a
            // released poster does not overlap with that destruction.
            job.run = core::Function<void()>();
            {
                PaintThreadSection hold(m_sync->section);
                m_running = 0;
                WakeAllConditionVariable(&m_sync->done);
            }
        }
    }
}
