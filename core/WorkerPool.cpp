/*
 * Runs posted jobs on a fixed set of threads fed from one linked queue. Post appends a node under
 * m_lock and signals m_wakeEvent; each thread sits in WorkerLoop, waits for the event, unlinks the
 * first node and runs it with the lock released. Stopping goes in a fixed order: m_stopping is
 * set, the event is destroyed, the threads are joined, and only then does the destructor free what
 * is still queued. Nodes come from SystemDefaultAllocator, so each is built by placement new and
 * ended by an explicit destructor call plus Free.
 */
#include "core/WorkerPool.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/WorkerThreads.h"

#include <new>
#include <utility>

namespace core
{
    struct WorkerPool::PendingJob
    {
        explicit PendingJob(Job&& function) noexcept : job(std::move(function)) {}

        PendingJob* next = nullptr;
        Job job;
    };

    WorkerPool::WorkerPool(uint32_t workerCount, ThreadPriority priority)
    {
        Event::Create(m_wakeEvent);
        try
        {
            detail::StartWorkerThreads(m_workers, workerCount, priority, [this]() { WorkerLoop(); });
        }
        catch (...)
        {
            // No destructor runs for a pool whose constructor raises, so the threads already
            // started have to be stopped and joined here before the members go away.
            StopWorkers();
            m_workers.Clear();
            m_wakeEvent.Release();
            throw;
        }
    }

    WorkerPool::~WorkerPool()
    {
        StopWorkers();

        PendingJob* job;
        {
            SRWLockGuard guard(m_lock);
            job = m_first;
            m_first = nullptr;
            m_last = nullptr;
            m_pending = 0;
        }
        while (job != nullptr)
        {
            PendingJob* next = job->next;
            job->~PendingJob();
            SystemDefaultAllocator::Free(job);
            job = next;
        }

        m_workers.Clear();
        m_wakeEvent.Release();
    }

    void WorkerPool::StopWorkers() noexcept
    {
        // The flag has to be set before the event is destroyed: a worker released from its wait,
        // or one that has just finished a job, must find it set and leave.
        __atomic_store_n(&m_stopping, true, __ATOMIC_SEQ_CST);
        if (!m_wakeEvent.IsNull())
            m_wakeEvent.Destroy();
        // A worker running a job ends it first; waiting for the threads
        // sleeps where spinning on the active count would burn a processor
        // for as long as that job takes.
        for (Ptr<Thread>& worker : m_workers)
            worker->Join();
        while (__atomic_load_n(&m_activeWorkers, __ATOMIC_SEQ_CST) != 0)
            __builtin_ia32_pause();
    }

    void WorkerPool::Post(Job job)
    {
        if (job.IsEmpty())
            throw InvalidArgument("A worker pool cannot run an empty job.");
        // Allocated before the lock is taken, so a failure raises with the queue untouched.
        void* block = SystemDefaultAllocator::Allocate(sizeof(PendingJob));
        if (block == nullptr)
            detail::ThrowOutOfMemory();
        PendingJob* pending = ::new (block) PendingJob(std::move(job));

        SRWLockGuard guard(m_lock);
        if (m_last != nullptr)
            m_last->next = pending;
        else
            m_first = pending;
        m_last = pending;
        ++m_pending;
        m_wakeEvent.Signal();
    }

    uint64_t WorkerPool::PendingCount() const noexcept
    {
        SRWLockSharedGuard guard(m_lock);
        return m_pending;
    }

    void WorkerPool::WorkerLoop() noexcept
    {
        __atomic_add_fetch(&m_activeWorkers, 1, __ATOMIC_SEQ_CST);
        while (!__atomic_load_n(&m_stopping, __ATOMIC_ACQUIRE))
        {
            if (!m_wakeEvent.Wait())
                break;

            PendingJob* pending;
            {
                SRWLockGuard guard(m_lock);
                // Once stopping is set no job is taken, even by a worker that
                // consumed a signal just before.
                if (__atomic_load_n(&m_stopping, __ATOMIC_ACQUIRE))
                    break;
                pending = m_first;
                if (pending != nullptr)
                {
                    m_first = pending->next;
                    if (m_first == nullptr)
                        m_last = nullptr;
                    --m_pending;
                }
            }
            // A wake-up that finds the queue empty is no error; the worker goes back to waiting.
            if (pending == nullptr)
                continue;

            try
            {
                pending->job();
            }
            catch (const Exception& exception)
            {
                // Building or writing the log line may itself raise; since WorkerLoop is noexcept,
                // an exception that got out would end the program.
                try
                {
                    CORE_LOG_ERROR(FormatToString("Uncaught exception in worker thread of thread pool {0}: {1}",
                                                  static_cast<const void*>(this), exception.Text()));
                }
                catch (...)
                {
                }
            }
            catch (...)
            {
                try
                {
                    CORE_LOG_ERROR(FormatToString("Uncaught unknown exception in worker thread of thread pool {0}",
                                                  static_cast<const void*>(this)));
                }
                catch (...)
                {
                }
            }
            // Destroyed outside the lock, so the destructors of whatever the job captured do not
            // hold up Post or the other workers.
            pending->~PendingJob();
            SystemDefaultAllocator::Free(pending);
        }
        __atomic_sub_fetch(&m_activeWorkers, 1, __ATOMIC_SEQ_CST);
    }
}
