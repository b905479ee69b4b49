#include "core/AsyncScheduler.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/WorkerThreads.h"

#include <atomic>

namespace core
{
    namespace
    {
        std::atomic<int64_t> g_liveTasks{0};

        // Drops the reference that a queue link held; the task is deleted
        // when it was the last.
        inline void ReleaseQueueReference(AsyncScheduler::BaseTask* task) noexcept
        {
            RCPtr<AsyncScheduler::BaseTask>::Adopt(task).Release();
        }
    }

    namespace detail
    {
        int64_t LiveAsyncTasks() noexcept { return g_liveTasks.load(std::memory_order_relaxed); }
    }

    AsyncScheduler::BaseTask::BaseTask() noexcept { g_liveTasks.fetch_add(1, std::memory_order_relaxed); }

    AsyncScheduler::BaseTask::~BaseTask()
    {
        // A task deleted before it finished (its scheduler dropped it) frees
        // its coroutine's stack without unwinding it.
        m_coroutine.Release();
        m_doneEvent.Release();
        g_liveTasks.fetch_sub(1, std::memory_order_relaxed);
    }

    void AsyncScheduler::BaseTask::Wait()
    {
        Event done;
        {
            SRWLockGuard guard(m_lock);
            if (m_finished)
                return;
            if (m_abandoned)
                throw EventDestroyed();
            if (m_doneEvent.IsNull())
                Event::Create(m_doneEvent);
            // One null entry per waiter: the finishing worker signals once
            // for each, and each waiter consumes one signal.
            m_dependants.PushBack(nullptr);
            // A reference of our own, so the wait never depends on the task's.
            done = m_doneEvent;
        }
        done.WaitOrThrow();
    }

    AsyncScheduler::AsyncScheduler(uint32_t workerCount, ThreadPriority priority)
    {
        Event::Create(m_wakeEvent);
        try
        {
            detail::StartWorkerThreads(m_workers, workerCount, priority, [this]() { WorkerLoop(); });
        }
        catch (...)
        {
            StopWorkers();
            m_workers.Clear();
            m_wakeEvent.Release();
            throw;
        }
    }

    AsyncScheduler::~AsyncScheduler()
    {
        StopWorkers();

        TaskList waiting;
        TaskList ready;
        {
            SRWLockGuard guard(m_lock);
            waiting = m_waiting;
            ready = m_ready;
            m_waiting = TaskList();
            m_ready = TaskList();
        }
        // The waiting list first, then the ready queue. These tasks never run
        // again: outside waiters are told so rather than left asleep for
        // good, and a task goes when its last handle does.
        for (TaskList* list : {&waiting, &ready})
        {
            BaseTask* task = list->first;
            while (task != nullptr)
            {
                BaseTask* next = task->m_next;
                task->m_previous = nullptr;
                task->m_next = nullptr;
                task->m_inWaitingList = false;
                {
                    SRWLockGuard guard(task->m_lock);
                    task->m_abandoned = true;
                    if (!task->m_doneEvent.IsNull())
                        task->m_doneEvent.Destroy();
                }
                ReleaseQueueReference(task);
                task = next;
            }
        }

        m_workers.Clear();
        m_wakeEvent.Release();
    }

    void AsyncScheduler::StopWorkers() noexcept
    {
        __atomic_store_n(&m_stopping, true, __ATOMIC_SEQ_CST);
        if (!m_wakeEvent.IsNull())
            m_wakeEvent.Destroy();
        // Every worker leaves its loop at the next check; one that is running
        // a task lets that step end first. Waiting for the threads themselves
        // sleeps where spinning on the active count would burn a processor
        // for as long as that step takes.
        for (Ptr<Thread>& worker : m_workers)
            worker->Join();
        while (__atomic_load_n(&m_activeWorkers, __ATOMIC_SEQ_CST) != 0)
            __builtin_ia32_pause();
    }

    void AsyncScheduler::SetName(TStringView<UTF8> name)
    {
        for (Ptr<Thread>& worker : m_workers)
            worker->SetName(name);
    }

    void AsyncScheduler::Schedule(RCPtr<BaseTask> task, Function<void(AsyncYielder&)> body, uint64_t stackSize)
    {
        if (task.IsNull())
            throw InvalidArgument("There is no task to schedule.");
        if (body.IsEmpty())
            throw InvalidArgument("A task cannot be scheduled without a body.");
        if (task->m_scheduler != nullptr)
            throw InvalidArgument("A task can be scheduled only once.");
        if (stackSize == 0)
            stackSize = m_defaultStackSize;

        BaseTask* raw = task.Get();
        // The coroutine's body refers to the task alone (so it stays inline);
        // the task keeps the caller's body until it finishes.
        Coroutine coroutine = Coroutine::Create(
            [raw](Yielder& yielder) {
                AsyncYielder asyncYielder(yielder, raw);
                raw->m_body(asyncYielder);
            },
            stackSize);
        raw->m_body = std::move(body);
        raw->m_coroutine = std::move(coroutine);
        raw->m_scheduler = this;
        {
            SRWLockGuard guard(m_lock);
            Append(m_ready, task.Detach());
        }
        m_wakeEvent.Signal();
    }

    void AsyncScheduler::Wait(AsyncYielder& current, BaseTask& awaited)
    {
        BaseTask* self = current.Task();
        if (self == nullptr || self->m_scheduler != this)
            throw InvalidArgument("A task can wait only on the scheduler that runs it.");
        if (&awaited == self)
            throw InvalidArgument("A task cannot wait for itself.");
        // The finishing task looks for its waiting dependants in its own
        // scheduler only, so a task of another scheduler would never wake
        // this one.
        if (awaited.m_scheduler != this)
            throw InvalidArgument("A task can wait only for a task of its own scheduler.");

        {
            SRWLockGuard awaitedGuard(awaited.m_lock);
            if (awaited.m_finished)
                return;
            SRWLockGuard selfGuard(self->m_lock);
            // Before the counter is set, so that a list that cannot grow
            // leaves everything as it was.
            awaited.m_dependants.PushBack(self);
            SRWLockGuard schedulerGuard(m_lock);
            __atomic_store_n(&self->m_waiting, 1, __ATOMIC_RELAXED);
        }
        // The worker sets the task aside (or queues it again at once when the
        // awaited task has finished meanwhile); it continues here when the
        // awaited task has finished.
        current.GetYielder().Yield();
    }

    void AsyncScheduler::WorkerLoop() noexcept
    {
        __atomic_add_fetch(&m_activeWorkers, 1, __ATOMIC_SEQ_CST);
        try
        {
            RunTasks();
        }
        catch (const Exception& exception)
        {
            try
            {
                CORE_LOG_ERROR(FormatToString("Uncaught exception in worker thread of async scheduler {0}: {1}",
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
                CORE_LOG_ERROR(FormatToString("Uncaught unknown exception in worker thread of async scheduler {0}",
                                              static_cast<const void*>(this)));
            }
            catch (...)
            {
            }
        }
        __atomic_sub_fetch(&m_activeWorkers, 1, __ATOMIC_SEQ_CST);
    }

    void AsyncScheduler::RunTasks()
    {
        while (!__atomic_load_n(&m_stopping, __ATOMIC_ACQUIRE))
        {
            if (!m_wakeEvent.Wait())
                break;

            BaseTask* task;
            {
                SRWLockGuard guard(m_lock);
                // Once stopping is set no task is taken, even by a worker that
                // consumed a signal just before.
                if (__atomic_load_n(&m_stopping, __ATOMIC_ACQUIRE))
                    break;
                task = TakeFirst(m_ready);
            }
            if (task == nullptr)
                continue;

            task->m_coroutine.Resume();

            if (task->m_coroutine.IsFinished())
            {
                FinishTask(task);
                continue;
            }

            // The task asked to wait, or gave way.
            bool ready;
            {
                SRWLockGuard guard(m_lock);
                ready = __atomic_load_n(&task->m_waiting, __ATOMIC_RELAXED) == 0;
                if (ready)
                {
                    Append(m_ready, task);
                }
                else
                {
                    task->m_inWaitingList = true;
                    Append(m_waiting, task);
                }
            }
            if (ready)
                m_wakeEvent.Signal();
        }
    }

    void AsyncScheduler::FinishTask(BaseTask* task) noexcept
    {
        // The stack and the body's captures go before anyone can see the
        // task finished; a finished task keeps only its result.
        task->m_coroutine.Release();
        task->m_body = nullptr;

        {
            SRWLockGuard taskGuard(task->m_lock);
            __atomic_store_n(&task->m_finished, true, __ATOMIC_RELEASE);
            for (BaseTask* dependant : task->m_dependants)
            {
                if (dependant == nullptr)
                {
                    task->m_doneEvent.Signal();
                    continue;
                }
                bool moved = false;
                {
                    SRWLockGuard guard(m_lock);
                    // A dependant whose worker has not yet set it aside is
                    // not in the list: its worker queues it instead, as it
                    // finds the counter at 0.
                    if (__atomic_sub_fetch(&dependant->m_waiting, 1, __ATOMIC_RELAXED) == 0 &&
                        dependant->m_inWaitingList)
                    {
                        Unlink(m_waiting, dependant);
                        dependant->m_inWaitingList = false;
                        Append(m_ready, dependant);
                        moved = true;
                    }
                }
                if (moved)
                    m_wakeEvent.Signal();
            }
            task->m_dependants.Clear();
            task->m_dependants.FreeStorage();
        }
        ReleaseQueueReference(task);
    }

    void AsyncScheduler::Append(TaskList& list, BaseTask* task) noexcept
    {
        task->m_next = nullptr;
        task->m_previous = list.last;
        if (list.last != nullptr)
            list.last->m_next = task;
        else
            list.first = task;
        list.last = task;
        ++list.count;
    }

    AsyncScheduler::BaseTask* AsyncScheduler::TakeFirst(TaskList& list) noexcept
    {
        BaseTask* task = list.first;
        if (task != nullptr)
            Unlink(list, task);
        return task;
    }

    void AsyncScheduler::Unlink(TaskList& list, BaseTask* task) noexcept
    {
        if (task->m_previous != nullptr)
            task->m_previous->m_next = task->m_next;
        else
            list.first = task->m_next;
        if (task->m_next != nullptr)
            task->m_next->m_previous = task->m_previous;
        else
            list.last = task->m_previous;
        task->m_previous = nullptr;
        task->m_next = nullptr;
        --list.count;
    }
}
