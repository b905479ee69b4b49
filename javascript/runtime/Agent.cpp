/*
 * Implements the sleep and wake primitive, the timed task queue and a scheduler that runs many
 * coroutine agents on a few worker threads. An agent suspends by recording what it waits for under
 * the scheduler's lock and then yielding; the worker that resumed it reads that record and queues
 * the agent again, parks it or drops it. The scheduler's lock guards the agents' states, the ready
 * queues, the timed waiters and the count of sleepers, while each agent's tasks have a lock of
 * their own. Wakes are latched, in a signal's flag or an agent's wakePending, so one that arrives
 * just before a sleep ends that sleep at once. Agent bodies, tasks and destructors of agents run
 * with neither lock held, as they may take these locks themselves.
 */
#include "javascript/runtime/Agent.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <windows.h>

// windows.h makes Yield an empty macro.
#ifdef Yield
#undef Yield
#endif

namespace javascript
{
    namespace
    {
        PSRWLOCK AgentSrwLock(WakeSignal& signal) noexcept { return reinterpret_cast<PSRWLOCK>(&signal.lock); }
        PCONDITION_VARIABLE AgentCondition(WakeSignal& signal) noexcept
        {
            return reinterpret_cast<PCONDITION_VARIABLE>(&signal.condition);
        }

        static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
                      "the signal keeps the lock and the condition in one word each");

        // The agents' spin locks give the processor away after a short spin: a holder that was
        // preempted (a busy machine, or one processor for every thread) otherwise left its waiter
        // spinning for the rest of the waiter's time slice.
        void LockAgentSpinLock(core::SpinLock& lock) noexcept
        {
            // Tries 128 times with a pause between attempts, then offers the processor to another
            // thread after each failed attempt. The lock is not recursive: a thread that takes it
            // twice waits for itself for ever.
            for (uint32_t round = 0;; ++round)
            {
                if (lock.TryLock())
                    return;
                if (round < 128)
                    __builtin_ia32_pause();
                else
                    SwitchToThread();
            }
        }

        // Workers woken while this thread held the scheduler's lock, signalled once it lets go:
        // a worker signalled under the lock could run at once and spin on the lock its waker held.
        // A full list signals at once, as before.
        constexpr uint32_t kDeferredWakeRoom = 8;
        // The list belongs to the thread that holds the scheduler's lock, so the same thread must
        // take and release that lock. A coroutine must therefore not yield while holding it, as
        // another thread might resume it.
        thread_local WakeSignal* t_deferredWakes[kDeferredWakeRoom];
        thread_local uint32_t t_deferredWakeCount = 0;

        // Call with the scheduler's lock held; the matching UnlockAgentScheduler delivers the
        // signal. Without that release the worker would sleep on although it is already counted as
        // awake.
        void DeferWake(WakeSignal& signal) noexcept
        {
            if (t_deferredWakeCount < kDeferredWakeRoom)
                t_deferredWakes[t_deferredWakeCount++] = &signal;
            else
                signal.Signal();
        }

        void UnlockAgentScheduler(core::SpinLock& lock) noexcept
        {
            // The unlock comes before the signals, so a worker that starts at once finds the lock
            // free. The list is empty again when this returns.
            lock.Unlock();
            while (t_deferredWakeCount != 0)
                t_deferredWakes[--t_deferredWakeCount]->Signal();
        }

        void UnlockAgentQueue(core::SpinLock& lock) noexcept { lock.Unlock(); }

        // An agent lock held for a scope, taken with the yielding spin and let go by Release.
        template <void (*Release)(core::SpinLock&) noexcept>
        class AgentLockGuard
        {
        public:
            explicit AgentLockGuard(core::SpinLock& lock) noexcept : m_lock(lock) { LockAgentSpinLock(lock); }
            ~AgentLockGuard() { Release(m_lock); }
            AgentLockGuard(const AgentLockGuard&) = delete;
            AgentLockGuard& operator=(const AgentLockGuard&) = delete;

        private:
            core::SpinLock& m_lock;
        };

        // A task queue's lock: no wake is ever deferred under it.
        using QueueLockGuard = AgentLockGuard<UnlockAgentQueue>;
        // The scheduler's lock, whose release signals the wakes deferred under it.
        using SchedulerLockGuard = AgentLockGuard<UnlockAgentScheduler>;
    }

    WakeSignal::WakeSignal() noexcept
    {
        InitializeSRWLock(AgentSrwLock(*this));
        InitializeConditionVariable(AgentCondition(*this));
    }

    // The flag is set under the lock, so a sleeper cannot test it, miss the change and then sleep.
    // It stays set until a TimedWait clears it; several signals before that count as one.
    void WakeSignal::Signal() noexcept
    {
        AcquireSRWLockExclusive(AgentSrwLock(*this));
        signalled = 1;
        ReleaseSRWLockExclusive(AgentSrwLock(*this));
        WakeAllConditionVariable(AgentCondition(*this));
    }

    bool TimedWait(WakeSignal& signal, const AgentDeadline& deadline) noexcept
    {
        AcquireSRWLockExclusive(AgentSrwLock(signal));
        // Condition variables can wake without cause, so the flag and the clock are tested again
        // after each sleep. A flag already set wins even when the deadline has passed.
        while (signal.signalled == 0)
        {
            if (deadline.HasValue())
            {
                const uint64_t now = core::Clock::Now();
                if (now >= *deadline)
                    break;
                // Rounds up so that the sleep does not end just short of the deadline and spin
                // through zero timeouts. With 10,000,000 ticks a second, 15,000 remaining ticks
                // are 1.5 ms and become a timeout of 2.
                const double ms = std::ceil(static_cast<double>(*deadline - now) / static_cast<double>(core::Clock::Frequency) * 1000.0);
                // The cap stays one below INFINITE (0xFFFFFFFF); a very distant deadline just
                // sleeps in several rounds of the loop.
                const DWORD timeout = ms >= 4294967294.0 ? 0xFFFFFFFEu : static_cast<DWORD>(ms);
                SleepConditionVariableSRW(AgentCondition(signal), AgentSrwLock(signal), timeout, 0);
            }
            else
            {
                SleepConditionVariableSRW(AgentCondition(signal), AgentSrwLock(signal), INFINITE, 0);
            }
        }
        const bool result = signal.signalled != 0;
        signal.signalled = 0;
        ReleaseSRWLockExclusive(AgentSrwLock(signal));
        return result;
    }

    uint64_t DueAfterMilliseconds(double delay) noexcept
    {
        const uint64_t now = core::Clock::Now();
        // Written as a negation so that NaN, which fails every comparison, also means now.
        if (!(delay > 0))
            return now;
        // With 10,000,000 ticks a second, a delay of 2.5 ms gives 25,000 ticks.
        const double ticks = static_cast<double>(core::Clock::Frequency) * delay / 1000.0;
        // Far-off delays saturate instead of wrapping.
        if (ticks >= static_cast<double>(UINT64_MAX - now))
            return UINT64_MAX;
        return now + static_cast<uint64_t>(ticks);
    }

    // ---- LoopAgent

    LoopAgent::~LoopAgent() { ClearTasks(); }

    // May be called from any thread. The record is complete before the queue lock is released, and
    // Wake follows outside it, so the woken agent finds the task and need not spin on the lock.
    void LoopAgent::Post(core::Function<void()> task, double delayMilliseconds)
    {
        const uint64_t due = DueAfterMilliseconds(delayMilliseconds);
        {
            QueueLockGuard guard(queueLock);
            TaskRecord& record = tasks.PushBack(TaskRecord{});
            record.due = due;
            record.sequence = nextSequence++;
            record.task = std::move(task);
        }
        Wake();
    }

    // Looks at the queue and the clock afresh after each task, so a task posted with no delay by a
    // running task runs in the same call. The call returns only when nothing is due.
    bool LoopAgent::RunDueTasks()
    {
        bool ran = false;
        for (;;)
        {
            core::Function<void()> task;
            {
                QueueLockGuard guard(queueLock);
                const uint64_t now = core::Clock::Now();
                // UINT64_MAX as an index means that no due task has been found yet.
                uint64_t chosen = UINT64_MAX;
                for (uint64_t i = 0; i < tasks.Count(); ++i)
                {
                    const TaskRecord& r = tasks[i];
                    if (r.due > now)
                        continue;
                    // The sequence breaks ties. At time 95, with tasks (due 100, sequence 4), (90,
                    // 7) and (90, 5), the first is skipped, then 5 runs before 7.
                    if (chosen == UINT64_MAX || r.due < tasks[chosen].due ||
                        (r.due == tasks[chosen].due && r.sequence < tasks[chosen].sequence))
                        chosen = i;
                }
                if (chosen == UINT64_MAX)
                    return ran;
                task = std::move(tasks[chosen].task);
                tasks.RemoveAt(chosen);
            }
            ran = true;
            // Runs with the queue unlocked, so the task may post or clear tasks itself.
            task();
        }
    }

    void LoopAgent::WaitForWork(const AgentDeadline& deadline)
    {
        // Becomes the earlier of the first task's due time and the caller's deadline; it stays
        // empty when there is neither, and then only a wake ends the wait.
        AgentDeadline wakeAt;
        {
            QueueLockGuard guard(queueLock);
            for (uint64_t i = 0; i < tasks.Count(); ++i)
                if (!wakeAt.HasValue() || tasks[i].due < *wakeAt)
                    wakeAt = tasks[i].due;
        }
        if (deadline.HasValue() && (!wakeAt.HasValue() || *deadline < *wakeAt))
            wakeAt = *deadline;
        if (IsClosing())
            return;
        if (wakeAt.HasValue() && core::Clock::Now() >= *wakeAt)
            return;
        // A task posted since the queue was read has also called Wake, which is latched, so this
        // wait returns at once and the caller can look again. Callers need a loop, as a return
        // does not prove that work is due.
        WaitUntil(wakeAt);
    }

    void LoopAgent::ClearTasks() noexcept
    {
        // Destroying a task destroys what it captured, and that code might use this queue, so the
        // tasks are moved out first and end with this local.
        core::Array<TaskRecord> taken;
        {
            QueueLockGuard guard(queueLock);
            taken = std::move(tasks);
            tasks = core::Array<TaskRecord>();
        }
        // Destroyed here, outside the lock, without running.
    }

    // ---- ScheduledAgent

    ScheduledAgent::~ScheduledAgent()
    {
        // The coroutine goes before the body, because its entry function runs that body and its
        // frames may still refer to it.
        coroutine.Release();
        body = Body();
        ClearTasks();
    }

    bool ScheduledAgent::IsFinished() const noexcept
    {
        // The worker sets Finished and signals finishedSignal within one hold of this lock, so a
        // caller that sees true knows the signal has been given.
        SchedulerLockGuard guard(const_cast<core::SpinLock&>(scheduler->lock));
        return state == Finished;
    }

    void ScheduledAgent::WaitFinished() noexcept
    {
        // The state decides, not the signal. Do not call this from the agent's own body, which
        // could then never return.
        while (!IsFinished())
            TimedWait(finishedSignal, AgentDeadline());
    }

    // Must run on the agent's own coroutine. The state stays Running until the worker has the lock
    // again after the yield; a Wake in that gap sets wakePending, which the worker checks before
    // it parks the agent.
    void ScheduledAgent::SuspendOnScheduler(uint8_t kind, const AgentDeadline& until)
    {
        {
            SchedulerLockGuard guard(scheduler->lock);
            // A wake that came while the agent ran or was queued uses up this wait, and the agent
            // goes on without yielding. Block and WaitUntil can thus return early, and callers
            // must test their condition again.
            if (wakePending != 0)
            {
                wakePending = 0;
                return;
            }
            waitKind = kind;
            hasDeadline = until.HasValue() ? 1 : 0;
            deadline = until.HasValue() ? *until : 0;
        }
        // Raises core::CoroutineAborted when resumed to unwind.
        yielder->Yield();
    }

    // BlockWait keeps the agent bound to its worker, so it resumes on the same thread. Closing is
    // tested on both sides of the wait: before it to avoid sleeping at all, and after it because
    // closing wakes the agent.
    void ScheduledAgent::Block(const AgentDeadline& until)
    {
        if (IsClosing())
            throw Termination();
        SuspendOnScheduler(BlockWait, until);
        if (IsClosing())
            throw Termination();
    }

    // Unlike Block this does not throw on closing, and an idle agent loses its worker binding, so
    // whichever worker is free may resume it.
    void ScheduledAgent::WaitUntil(const AgentDeadline& until) { SuspendOnScheduler(IdleWait, until); }

    void ScheduledAgent::Wake()
    {
        SchedulerLockGuard guard(scheduler->lock);
        switch (state)
        {
        case Waiting:
            // Takes the agent off the timed list first; otherwise its deadline would queue it a
            // second time. An agent without a deadline is not in the list.
            for (uint64_t i = 0; i < scheduler->timedWaiters.Count(); ++i)
            {
                if (scheduler->timedWaiters[i] == this)
                {
                    scheduler->timedWaiters.RemoveAt(i);
                    break;
                }
            }
            scheduler->MakeReady(this);
            break;
        case Ready:
        case Running:
            // One flag holds any number of wakes, and the next suspension consumes it.
            wakePending = 1;
            break;
        default:
            break;
        }
    }

    uint64_t WorkerRuntimeStackSize(uint64_t threadStackSize) noexcept
    {
        // Small stacks lose half to the agent's own frames, larger ones a fixed 256 KiB.
        return threadStackSize <= 0x80000 ? threadStackSize / 2 : threadStackSize - 0x40000;
    }

    // The hook receives this agent as a plain pointer, so the agent must outlive the runtime's use
    // of it.
    void ScheduledAgent::AttachRuntime(Runtime* runtime) noexcept
    {
        runtime->SetAgent(this);
        runtime->SetStackSize(WorkerRuntimeStackSize(scheduler->stackSize));
        runtime->SetInterruptHook([](Runtime*, void* context) { static_cast<ScheduledAgent*>(context)->CheckTimeSlice(); },
                                  this);
    }

    void ScheduledAgent::CheckTimeSlice()
    {
        if (IsClosing())
            throw Termination();
        const uint64_t now = core::Clock::Now();
        // A slice is a hundredth of a second; until it is used up the check takes no lock.
        if (now - resumedAt < core::Clock::Frequency / 100)
            return;
        bool otherWork;
        {
            SchedulerLockGuard guard(scheduler->lock);
            // Yielding helps only if someone is held up: agents bound to this worker, which no
            // other worker may run, or shared ones while no worker sleeps. A sleeping worker would
            // have been woken for shared work.
            otherWork = (boundWorker >= 0 && !scheduler->workers[static_cast<uint64_t>(boundWorker)]->localQueue.IsEmpty()) ||
                        (!scheduler->sharedQueue.IsEmpty() && scheduler->sleepingWorkers == 0);
            if (otherWork)
            {
                waitKind = Yielded;
                hasDeadline = 0;
            }
        }
        if (!otherWork)
        {
            // Starts a new slice, so the lock is not taken again at each check of an agent that
            // runs alone.
            resumedAt = now;
            return;
        }
        // The lock is free by now, as it must be: the worker takes it as soon as the yield returns
        // control to it. The agent then joins the end of this worker's local queue.
        yielder->Yield();
        if (IsClosing())
            throw Termination();
    }

    // ---- AgentScheduler

    AgentScheduler::AgentScheduler(uint32_t threadCount, uint64_t stackSize_) : stackSize(stackSize_)
    {
        if (threadCount == 0)
            threadCount = 1;
        // All records exist before a thread starts, so the threads can index this array without
        // its ever growing under them.
        for (uint32_t i = 0; i < threadCount; ++i)
            workers.PushBack(new Worker());
    }

    void AgentScheduler::StartThreads()
    {
        // The threads start with the first agent: a page without workers never needs them, and
        // under Wine each idle thread held about a megabyte and slowed the browser's start-up.
        if (__atomic_load_n(&threadsStarted, __ATOMIC_ACQUIRE) != 0)
            return;
        // Two first calls may both pass the test above; the lock and the second test let one of
        // them create the threads.
        core::SRWLockGuard guard(startLock);
        if (threadsStarted != 0)
            return;
        for (uint64_t i = 0; i < workers.Count(); ++i)
        {
            if (workers[i]->thread.IsJoinable())
                continue;
            const uint32_t index = static_cast<uint32_t>(i);
            workers[i]->thread = core::Thread([this, index] { WorkerLoop(index); });
            workers[i]->thread.SetName(core::FormatToString("Agents {0}", index));
        }
        // Set last, so that a caller who skips the lock sees all the threads in place.
        __atomic_store_n(&threadsStarted, 1, __ATOMIC_RELEASE);
    }

    AgentScheduler::~AgentScheduler()
    {
        core::Array<core::RCPtr<ScheduledAgent>> taken;
        {
            SchedulerLockGuard guard(lock);
            // These references keep the agents alive until each has finished; the workers find the
            // list empty and drop nothing.
            taken = std::move(agents);
            agents = core::Array<core::RCPtr<ScheduledAgent>>();
        }
        for (uint64_t i = 0; i < taken.Count(); ++i)
        {
            // Closing is set before the wake, so an agent that resumes sees it. A body that
            // ignores closing and does not return holds up this destructor.
            taken[i]->SetClosing();
            taken[i]->Wake();
        }
        for (uint64_t i = 0; i < taken.Count(); ++i)
        {
            while (!taken[i]->IsFinished())
                Sleep(1);
        }
        taken.Clear();
        {
            SchedulerLockGuard guard(lock);
            // Set only after all agents have finished. Workers look at it when they have nothing
            // to run, and the latched signals below reach those just about to sleep.
            stopping = 1;
        }
        for (uint64_t i = 0; i < workers.Count(); ++i)
            workers[i]->wake.Signal();
        // Every thread ends before any worker record goes: a worker may still signal another's
        // wake, recorded under the lock, after it let the lock go.
        for (uint64_t i = 0; i < workers.Count(); ++i)
            workers[i]->thread.Join();
        for (uint64_t i = 0; i < workers.Count(); ++i)
            delete workers[i];
    }

    core::RCPtr<ScheduledAgent> AgentScheduler::Start(ScheduledAgent::Body body)
    {
        StartThreads();
        core::RCPtr<ScheduledAgent> agent(new ScheduledAgent());
        agent->scheduler = this;
        agent->body = std::move(body);
        ScheduledAgent* raw = agent.Get();
        // The stack is obtained before the agent is listed, so a failure here leaves the scheduler
        // unchanged. The entry captures a plain pointer, since a counted one would make the agent
        // and its coroutine keep each other alive.
        agent->coroutine = core::Coroutine::Create(
            [raw](core::Yielder& yielder) {
                raw->yielder = &yielder;
                raw->body(*raw);
            },
            stackSize);
        SchedulerLockGuard guard(lock);
        // This reference keeps the agent alive while the queues hold plain pointers to it, even if
        // the caller drops the returned one.
        agents.PushBack(agent);
        MakeReady(raw);
        return agent;
    }

    void AgentScheduler::WakeWorker(Worker* worker) noexcept
    {
        // A woken worker counts as awake at once: the next agent made ready
        // before it runs wakes another sleeper instead of this one again, and
        // running agents do not wait for a sleeper to take queued work.
        worker->sleeping = 0;
        --sleepingWorkers;
        DeferWake(worker->wake);
    }

    // Call with the scheduler's lock held, and for an agent that is in no queue or timed list.
    // Shared work wakes at most one sleeper; bound work can wake only its own worker.
    void AgentScheduler::MakeReady(ScheduledAgent* agent) noexcept
    {
        agent->state = ScheduledAgent::Ready;
        if (agent->boundWorker < 0)
        {
            sharedQueue.PushBack(agent);
            for (uint64_t i = 0; i < workers.Count(); ++i)
            {
                if (workers[i]->sleeping != 0)
                {
                    WakeWorker(workers[i]);
                    break;
                }
            }
        }
        else
        {
            Worker* worker = workers[static_cast<uint64_t>(agent->boundWorker)];
            worker->localQueue.PushBack(agent);
            if (worker->sleeping != 0)
                WakeWorker(worker);
        }
    }

    void AgentScheduler::WorkerLoop(uint32_t index)
    {
        Worker* self = workers[index];
        LockAgentSpinLock(lock);
        for (;;)
        {
            // Expire deadlines.
            if (!timedWaiters.IsEmpty())
            {
                const uint64_t now = core::Clock::Now();
                // Goes backwards, so removing an entry shifts only those already visited.
                for (uint64_t i = timedWaiters.Count(); i-- > 0;)
                {
                    ScheduledAgent* waiter = timedWaiters[i];
                    if (waiter->deadline <= now)
                    {
                        timedWaiters.RemoveAt(i);
                        MakeReady(waiter);
                    }
                }
            }
            // Choose an agent.
            ScheduledAgent* agent = nullptr;
            // After a local agent the shared queue gets a turn, so agents that keep yielding on
            // one worker cannot starve it. With A and B local and S shared, the order is A, S, B.
            if (self->preferShared != 0 && !sharedQueue.IsEmpty())
            {
                agent = sharedQueue[0];
                sharedQueue.RemoveAt(0);
                self->preferShared = 0;
            }
            else if (!self->localQueue.IsEmpty())
            {
                agent = self->localQueue[0];
                self->localQueue.RemoveAt(0);
                self->preferShared = 1;
            }
            else if (!sharedQueue.IsEmpty())
            {
                agent = sharedQueue[0];
                sharedQueue.RemoveAt(0);
                self->preferShared = 0;
            }
            if (agent == nullptr)
            {
                // Reached only with nothing to run, so queued agents still get their turn before
                // the thread ends.
                if (stopping != 0)
                {
                    UnlockAgentScheduler(lock);
                    return;
                }
                AgentDeadline earliest;
                for (uint64_t i = 0; i < timedWaiters.Count(); ++i)
                    if (!earliest.HasValue() || timedWaiters[i]->deadline < *earliest)
                        earliest = timedWaiters[i]->deadline;
                // Marked before the lock is released: from then on MakeReady can choose this
                // worker, and a signal given before TimedWait begins is kept by the flag.
                self->sleeping = 1;
                ++sleepingWorkers;
                UnlockAgentScheduler(lock);
                TimedWait(self->wake, earliest);
                LockAgentSpinLock(lock);
                // Still set when the deadline or the destructor ended the sleep. WakeWorker has
                // otherwise cleared it and lowered the count, which must not happen twice.
                if (self->sleeping != 0)
                {
                    self->sleeping = 0;
                    --sleepingWorkers;
                }
                continue;
            }
            // Run.
            agent->state = ScheduledAgent::Running;
            // Bound while it runs, so that CheckTimeSlice looks at this worker's local queue and a
            // yielded agent comes back here.
            agent->boundWorker = static_cast<int32_t>(index);
            agent->waitKind = ScheduledAgent::NoWait;
            UnlockAgentScheduler(lock);
            agent->resumedAt = core::Clock::Now();
            {
                // The agent's heaps are its own wherever it runs, never this thread's.
                const Heap::OwnerScope owner(agent);
                agent->coroutine.Resume();
            }
            LockAgentSpinLock(lock);
            if (agent->coroutine.IsFinished())
            {
                agent->state = ScheduledAgent::Finished;
                agent->finishedSignal.Signal();
                // Dropping the last reference destroys the agent, body and tasks included, and
                // that code may take the scheduler's lock. The reference is therefore moved out
                // here and released between unlock and relock; the agent must not be touched
                // afterwards.
                core::RCPtr<ScheduledAgent> dropped;
                for (uint64_t i = 0; i < agents.Count(); ++i)
                {
                    if (agents[i].Get() == agent)
                    {
                        dropped = std::move(agents[i]);
                        agents.RemoveAt(i);
                        break;
                    }
                }
                UnlockAgentScheduler(lock);
                dropped = nullptr;
                LockAgentSpinLock(lock);
                continue;
            }
            if (agent->waitKind == ScheduledAgent::Yielded)
            {
                MakeReady(agent);
                continue;
            }
            agent->boundWorker = agent->waitKind == ScheduledAgent::BlockWait ? static_cast<int32_t>(index) : -1;
            // Catches a wake that came after the agent decided to suspend but before this worker
            // had the lock again; parking it now would lose that wake.
            if (agent->wakePending != 0)
            {
                agent->wakePending = 0;
                MakeReady(agent);
            }
            else if (agent->hasDeadline != 0 && agent->deadline <= core::Clock::Now())
            {
                MakeReady(agent);
            }
            else
            {
                // Without a deadline the agent is now in no queue or timed list, and only Wake can
                // bring it back.
                agent->state = ScheduledAgent::Waiting;
                if (agent->hasDeadline != 0)
                    timedWaiters.PushBack(agent);
            }
        }
    }
}
