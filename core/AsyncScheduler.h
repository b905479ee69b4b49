#pragma once

// core::AsyncScheduler: a pool of worker threads that runs tasks, each on a
// coroutine of its own, in first-in, first-out order. A task may wait for
// another task of the same scheduler without holding its worker: it is
// suspended and set aside, the worker takes the next ready task, and when the
// awaited task finishes the waiting one goes to the end of the ready queue,
// where any worker continues it. A thread that is not running a task of the
// scheduler waits for a task through its handle, sleeping on an event.
//
//   core::AsyncScheduler scheduler(2, core::ThreadPriority::BelowNormal);
//   auto part = scheduler.EnqueueTask([](core::AsyncYielder&) { return 6; });
//   auto whole = scheduler.EnqueueTask([&part](core::AsyncYielder& y) {
//       y.Wait(part);                  // suspends this task, not the worker
//       return *part.Result() * 7;
//   });
//   whole.Wait();                      // from outside: sleeps until finished
//
// A body that raises ends its task normally as far as the scheduler is
// concerned: waiters continue and a result stays empty. Never wait or give
// way inside a catch handler (see core/Coroutine.h).
//
// Locks are taken in one order: a task that is awaited or finishing, then the
// waiting task, then the scheduler, and an event's lock last.

#include "core/Array.h"
#include "core/Coroutine.h"
#include "core/Event.h"
#include "core/Function.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Thread.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace core
{
    class AsyncYielder;

    namespace detail
    {
        template <typename T>
        class AsyncTaskHandle;
    }

    class AsyncScheduler
    {
    public:
        // One unit of work: counted (core::RCPtr<BaseTask> holds it), run as
        // a coroutine by the scheduler it was queued on.
        class BaseTask : public detail::AtomicRefCountBase<BaseTask>
        {
        public:
            // No coroutine, not waiting, no dependants, no done event, no
            // scheduler, not finished. The count starts at 0 as for every
            // counted object; the first core::RCPtr makes it 1.
            BaseTask() noexcept;
            BaseTask(const BaseTask&) = delete;
            BaseTask& operator=(const BaseTask&) = delete;
            ~BaseTask() override;

            // The body has ended (returned or raised). Once true, whatever
            // the body stored in the task may be read.
            bool IsFinished() const noexcept { return __atomic_load_n(&m_finished, __ATOMIC_ACQUIRE); }

            // The scheduler the task was queued on; null before.
            AsyncScheduler* Scheduler() const noexcept { return m_scheduler; }

            // Waits from a thread that is not running a task of this
            // scheduler: returns at once when the task has finished, otherwise
            // sleeps until it has. Raises core::EventDestroyed when the task
            // can never finish because its scheduler was destroyed first.
            void Wait();

        private:
            friend class AsyncScheduler;
            friend class AsyncYielder;

            Coroutine m_coroutine;
            // Guards finished, the dependants, the done event and abandoned.
            SRWLock m_lock;
            // 1 from the moment the task asks to wait for another task until
            // that task has finished; changed under the scheduler's lock.
            int32_t m_waiting = 0;
            // Tasks suspended until this one finishes (no reference held);
            // a null entry stands for one waiter outside the scheduler.
            Array<BaseTask*> m_dependants;
            // Made by the first waiter outside the scheduler.
            Event m_doneEvent;
            AsyncScheduler* m_scheduler = nullptr;
            bool m_finished = false;
            // Set when the scheduler was destroyed before the task finished:
            // it will never run again.
            bool m_abandoned = false;
            // Links of the one list (ready queue or waiting list) that holds
            // the task; guarded by the scheduler's lock. Linking the tasks
            // themselves makes every queue operation constant time and
            // means a queue can never fail to grow.
            bool m_inWaitingList = false;
            BaseTask* m_previous = nullptr;
            BaseTask* m_next = nullptr;
            // What the coroutine runs; dropped when the task finishes.
            Function<void(AsyncYielder&)> m_body;
        };

        // A task whose body returns a value of T, kept in the task until the
        // task is deleted. The result stays empty when the body raised.
        template <typename T>
        class TaskWithResult : public BaseTask
        {
        public:
            TaskWithResult() noexcept = default;

            // Read only after IsFinished answered true.
            Optional<T>& Result() noexcept { return m_result; }
            const Optional<T>& Result() const noexcept { return m_result; }

        private:
            Optional<T> m_result;
        };

        // The stack of a task queued with a stack size of 0.
        static constexpr uint64_t StandardStackSize = 32768;

        // Starts the workers; every value of the priority other than
        // BelowNormal runs them at normal priority. A scheduler with no
        // workers accepts tasks and never runs them. Raises what starting a
        // thread raises (core::Exception); nothing is left running then.
        explicit AsyncScheduler(uint32_t workerCount, ThreadPriority priority = ThreadPriority::Normal);

        AsyncScheduler(const AsyncScheduler&) = delete;
        AsyncScheduler& operator=(const AsyncScheduler&) = delete;

        // Stops the workers (a worker running a task lets that step end
        // first) and drops every task that is still queued or waiting: those
        // never run again, and each is deleted when its last handle goes.
        // Threads outside that wait on such a task receive
        // core::EventDestroyed. Must not be called from a task of this
        // scheduler.
        ~AsyncScheduler();

        // Names every worker thread with the same name.
        void SetName(TStringView<UTF8> name);

        uint32_t WorkerCount() const noexcept { return static_cast<uint32_t>(m_workers.Count()); }
        uint64_t DefaultStackSize() const noexcept { return m_defaultStackSize; }
        // Destruction has begun: no worker takes another task.
        bool IsStopping() const noexcept { return __atomic_load_n(&m_stopping, __ATOMIC_ACQUIRE); }

        // Queues a new task running the body, a callable taking the task's
        // core::AsyncYielder by reference and returning T (void or a value),
        // on a coroutine stack of the given size (0: the default). Returns
        // the handle of the queued task. Raises core::OutOfMemory (no stack)
        // or core::InvalidArgument (stack too small); nothing is queued then.
        template <typename F, typename T = std::invoke_result_t<std::decay_t<F>&, AsyncYielder&>>
        detail::AsyncTaskHandle<T> EnqueueTask(F&& body, uint64_t stackSize = 0);

        // Queues a task made by the caller with its body; the task pointer
        // is the queue's reference. A task can be queued only once: a null
        // task or one queued before raises core::InvalidArgument, an empty
        // body too. Errors as EnqueueTask; nothing is queued then.
        void Schedule(RCPtr<BaseTask> task, Function<void(AsyncYielder&)> body, uint64_t stackSize = 0);

        // Inside a task of this scheduler: returns when the awaited task has
        // finished, suspending the current task (not its worker) meanwhile.
        // Both tasks must belong to this scheduler, and a task cannot wait
        // for itself (core::InvalidArgument). Raises core::CoroutineAborted
        // when the current coroutine is being unwound.
        void Wait(AsyncYielder& current, BaseTask& awaited);
        template <typename T>
        void Wait(AsyncYielder& current, const detail::AsyncTaskHandle<T>& awaited);

    private:
        // The ready queue and the waiting list: tasks linked through their
        // own fields, each link holding one reference.
        struct TaskList
        {
            BaseTask* first = nullptr;
            BaseTask* last = nullptr;
            uint64_t count = 0;
        };

        void WorkerLoop() noexcept;
        void RunTasks();
        void FinishTask(BaseTask* task) noexcept;
        void StopWorkers() noexcept;

        // Under the scheduler's lock.
        static void Append(TaskList& list, BaseTask* task) noexcept;
        static BaseTask* TakeFirst(TaskList& list) noexcept;
        static void Unlink(TaskList& list, BaseTask* task) noexcept;

        // Signalled once for every task that enters the ready queue.
        Event m_wakeEvent;
        Array<Ptr<Thread>> m_workers;
        bool m_stopping = false;
        // Workers that have entered their loop and not yet left it.
        int32_t m_activeWorkers = 0;
        // Guards the two lists, the list links of their tasks and the
        // waiting counters.
        SRWLock m_lock;
        TaskList m_ready;
        TaskList m_waiting;
        uint64_t m_defaultStackSize = StandardStackSize;
    };

    // What a task's body receives: the running task and the way back to its
    // worker. It lives on the task's coroutine stack while the body runs.
    class AsyncYielder
    {
    public:
        AsyncYielder(Yielder& yielder, AsyncScheduler::BaseTask* task) noexcept : m_yielder(yielder), m_task(task) {}
        AsyncYielder(const AsyncYielder&) = delete;
        AsyncYielder& operator=(const AsyncYielder&) = delete;

        Yielder& GetYielder() const noexcept { return m_yielder; }
        AsyncScheduler::BaseTask* Task() const noexcept { return m_task; }
        AsyncScheduler& Scheduler() const noexcept { return *m_task->m_scheduler; }

        // Gives way: the task goes to the end of the ready queue and
        // continues when a worker takes it again.
        void Yield() { m_yielder.Yield(); }

        // AsyncScheduler::Wait on the scheduler that runs this task.
        void Wait(AsyncScheduler::BaseTask& awaited) { Scheduler().Wait(*this, awaited); }
        template <typename T>
        void Wait(const detail::AsyncTaskHandle<T>& awaited)
        {
            Scheduler().Wait(*this, awaited);
        }

    private:
        Yielder& m_yielder;
        AsyncScheduler::BaseTask* m_task;
    };

    namespace detail
    {
        // One counted reference to a task made by EnqueueTask: a
        // TaskWithResult of T, or a plain BaseTask when T is void. Copies
        // add a reference; the task is deleted when the last one goes.
        template <typename T>
        class AsyncTaskHandle
        {
        public:
            using TaskType = std::conditional_t<std::is_void_v<T>, AsyncScheduler::BaseTask,
                                                AsyncScheduler::TaskWithResult<T>>;

            AsyncTaskHandle() noexcept = default;
            explicit AsyncTaskHandle(RCPtr<TaskType> task) noexcept : m_task(std::move(task)) {}

            // Any handle can be seen as a handle of void (the asset batches
            // keep mixed tasks that way).
            template <typename U>
                requires(std::is_void_v<T> && !std::is_void_v<U>)
            AsyncTaskHandle(const AsyncTaskHandle<U>& other) noexcept : m_task(other.TaskPointer())
            {
            }
            template <typename U>
                requires(std::is_void_v<T> && !std::is_void_v<U>)
            AsyncTaskHandle(AsyncTaskHandle<U>&& other) noexcept : m_task(std::move(other.m_task))
            {
            }

            bool IsNull() const noexcept { return m_task.IsNull(); }
            explicit operator bool() const noexcept { return !m_task.IsNull(); }

            // The task's finished flag. The handle must not be null.
            bool IsFinished() const noexcept { return m_task->IsFinished(); }

            // From a thread that is not running a task of the scheduler: see
            // AsyncScheduler::BaseTask::Wait.
            void Wait() const { m_task->Wait(); }

            // The result: empty until the body has returned a value, and
            // for good when it raised. Read only after the task finished.
            template <typename U = T>
                requires(!std::is_void_v<U>)
            Optional<U>& Result() const noexcept
            {
                return m_task->Result();
            }

            TaskType* Task() const noexcept { return m_task.Get(); }
            const RCPtr<TaskType>& TaskPointer() const noexcept { return m_task; }

            // Drops the reference; the handle is null afterwards.
            void Release() noexcept { m_task.Release(); }

        private:
            template <typename U>
            friend class AsyncTaskHandle;

            RCPtr<TaskType> m_task;
        };

        // Tasks made and not yet deleted in the whole process, for checks
        // that every task is freed.
        int64_t LiveAsyncTasks() noexcept;
    }

    template <typename F, typename T>
    detail::AsyncTaskHandle<T> AsyncScheduler::EnqueueTask(F&& body, uint64_t stackSize)
    {
        using Handle = detail::AsyncTaskHandle<T>;
        using Task = typename Handle::TaskType;
        // One reference for the handle here; Schedule takes another for the
        // ready queue.
        Task* fresh = new (std::nothrow) Task();
        if (fresh == nullptr)
            detail::ThrowOutOfMemory();
        RCPtr<Task> task(fresh);
        if constexpr (std::is_void_v<T>)
        {
            Schedule(RCPtr<BaseTask>(task), Function<void(AsyncYielder&)>(std::forward<F>(body)), stackSize);
        }
        else
        {
            Schedule(RCPtr<BaseTask>(task),
                     Function<void(AsyncYielder&)>(
                         [callable = std::decay_t<F>(std::forward<F>(body))](AsyncYielder& yielder) mutable {
                             static_cast<Task*>(yielder.Task())->Result().Emplace(callable(yielder));
                         }),
                     stackSize);
        }
        return Handle(std::move(task));
    }

    template <typename T>
    void AsyncScheduler::Wait(AsyncYielder& current, const detail::AsyncTaskHandle<T>& awaited)
    {
        if (awaited.IsNull())
            ThrowInvalidArgument();
        Wait(current, *awaited.Task());
    }
}
