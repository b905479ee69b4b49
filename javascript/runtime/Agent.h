#pragma once

// Agents: the thread-like contexts in which runtimes execute.
//
// javascript::Agent is the abstract interface: whether script may block, the
// blocking wait behind Atomics.wait, waking from any thread, posting timed
// tasks and the idle wait of the agent's loop. javascript::LoopAgent adds the
// timed task queue (first the earliest due time, then the order of posting).
// javascript::ScheduledAgent runs its body on a stackful coroutine; many of
// them share the worker threads ("Agents {0}") of a javascript::AgentScheduler.
//
// Times are performance-counter ticks (core::Clock). A closing scheduled agent
// leaves Block by throwing javascript::Termination; a coroutine resumed to
// unwind raises core::CoroutineAborted. Exceptions of a posted task leave
// RunDueTasks; the task record is already gone by then. Starting an agent
// raises core::OutOfMemory when its stack cannot be had.

#include "core/Array.h"
#include "core/Coroutine.h"
#include "core/Function.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/SpinLock.h"
#include "core/Thread.h"

#include <cstdint>

namespace javascript
{
    using AgentDeadline = core::Optional<uint64_t>;

    // The sleeping primitive: an SRW lock, a condition variable and a flag.
    struct WakeSignal
    {
        WakeSignal() noexcept;
        WakeSignal(const WakeSignal&) = delete;
        WakeSignal& operator=(const WakeSignal&) = delete;

        // Sets the flag and wakes the sleeper.
        void Signal() noexcept;

        void* lock = nullptr;      // SRWLOCK
        void* condition = nullptr; // CONDITION_VARIABLE
        uint8_t signalled = 0;
    };

    // Sleeps until the signal is set or the deadline passes; returns (and
    // clears) the flag.
    bool TimedWait(WakeSignal& signal, const AgentDeadline& deadline) noexcept;

    // The counter value delay milliseconds from now (a NaN or non-positive
    // delay is now).
    uint64_t DueAfterMilliseconds(double delay) noexcept;

    // The stack size of a worker's runtime on a thread (or coroutine) stack
    // of that many bytes: half of it up to 512 KiB, else all but 256 KiB.
    uint64_t WorkerRuntimeStackSize(uint64_t threadStackSize) noexcept;

    class Agent
    {
    public:
        virtual ~Agent() = default;
        virtual bool CanBlock() = 0;
        virtual void Block(const AgentDeadline& deadline) = 0;
        virtual void Wake() = 0;
        virtual void Post(core::Function<void()> task, double delayMilliseconds) = 0;
        virtual void WaitUntil(const AgentDeadline& deadline) = 0;
    };

    class LoopAgent : public Agent
    {
    public:
        LoopAgent() noexcept = default;
        ~LoopAgent() override;

        void Post(core::Function<void()> task, double delayMilliseconds) override;

        // Runs every due task, earliest first; whether any ran.
        bool RunDueTasks();
        // Idles until the earliest task or the deadline is due, or a wake.
        void WaitForWork(const AgentDeadline& deadline);
        // Drops every queued task without running it.
        void ClearTasks() noexcept;

        void SetClosing() noexcept { __atomic_store_n(&closing, uint8_t(1), __ATOMIC_RELEASE); }
        bool IsClosing() const noexcept { return __atomic_load_n(&closing, __ATOMIC_ACQUIRE) != 0; }

    protected:
        struct TaskRecord
        {
            uint64_t due = 0;
            uint64_t sequence = 0;
            core::Function<void()> task;
        };

        uint8_t closing = 0;
        core::SpinLock queueLock;
        core::Array<TaskRecord> tasks;
        uint64_t nextSequence = 0;
    };

    // An agent of one plain thread that blocks the thread itself (the shape of
    // a window's agent, and the simplest agent to run a runtime on).
    class ThreadAgent final : public LoopAgent
    {
    public:
        explicit ThreadAgent(bool canBlock = true) noexcept : m_canBlock(canBlock) {}
        bool CanBlock() override { return m_canBlock; }
        void Block(const AgentDeadline& deadline) override { TimedWait(m_signal, deadline); }
        void Wake() override { m_signal.Signal(); }
        void WaitUntil(const AgentDeadline& deadline) override { TimedWait(m_signal, deadline); }

    private:
        WakeSignal m_signal;
        bool m_canBlock;
    };

    class AgentScheduler;
    class Runtime;

    class ScheduledAgent final : public core::detail::AtomicRefCountBase<ScheduledAgent>, public LoopAgent
    {
    public:
        using Body = core::Function<void(ScheduledAgent&)>;

        ~ScheduledAgent() override;

        bool CanBlock() override { return true; }
        void Block(const AgentDeadline& deadline) override;
        void Wake() override;
        void WaitUntil(const AgentDeadline& deadline) override;

        // The interrupt check of a runtime on this agent: throws the
        // termination when closing, yields the worker after a time slice when
        // other agents are ready.
        void CheckTimeSlice();

        // Makes this the runtime's agent and CheckTimeSlice its interrupt
        // hook, and gives script the coroutine stack less what the agent's
        // own frames need (WorkerRuntimeStackSize); the runtime must run only
        // inside this agent's body.
        void AttachRuntime(Runtime* runtime) noexcept;

        bool IsFinished() const noexcept;
        // Waits on another thread until the body has returned.
        void WaitFinished() noexcept;

        enum State : uint8_t { Ready = 0, Running = 1, Waiting = 2, Finished = 3 };
        enum WaitKind : uint8_t { NoWait = 0, BlockWait = 1, IdleWait = 2, Yielded = 3 };

    private:
        friend class AgentScheduler;
        ScheduledAgent() noexcept = default;
        void SuspendOnScheduler(uint8_t kind, const AgentDeadline& deadline);

        AgentScheduler* scheduler = nullptr;
        Body body;
        core::Coroutine coroutine;
        core::Yielder* yielder = nullptr;
        uint8_t state = Ready;
        uint8_t waitKind = NoWait;
        int32_t boundWorker = -1;
        uint8_t wakePending = 0;
        uint8_t hasDeadline = 0;
        uint64_t deadline = 0;
        uint64_t resumedAt = 0;
        WakeSignal finishedSignal;
        uint8_t finishedFlag = 0;
    };

    class AgentScheduler
    {
    public:
        // threadCount 0 counts as 1; stackSize is each coroutine's stack. The threads start with
        // the first agent.
        AgentScheduler(uint32_t threadCount, uint64_t stackSize);
        // Closes every agent, waits for each to finish, then ends the threads.
        ~AgentScheduler();
        AgentScheduler(const AgentScheduler&) = delete;
        AgentScheduler& operator=(const AgentScheduler&) = delete;

        core::RCPtr<ScheduledAgent> Start(ScheduledAgent::Body body);

    private:
        friend class ScheduledAgent;
        struct Worker
        {
            core::Thread thread;
            WakeSignal wake;
            core::Array<ScheduledAgent*> localQueue;
            uint8_t sleeping = 0;
            uint8_t preferShared = 0;
        };

        void StartThreads();
        void MakeReady(ScheduledAgent* agent) noexcept;
        void WakeWorker(Worker* worker) noexcept;
        void WorkerLoop(uint32_t index);

        uint64_t stackSize;
        core::SpinLock lock;
        core::Array<Worker*> workers;
        core::Array<ScheduledAgent*> sharedQueue;
        core::Array<ScheduledAgent*> timedWaiters;
        core::Array<core::RCPtr<ScheduledAgent>> agents;
        uint32_t sleepingWorkers = 0;
        uint8_t stopping = 0;
        core::SRWLock startLock;
        uint8_t threadsStarted = 0;
    };
}
