#include "javascript/runtime/Agent.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Runtime.h"

#include "core/Platform.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

namespace javascript
{
    namespace agent_tests
    {
    TEST(JavaScriptAgents, TasksRunByDueTimeThenPostingOrder)
    {
        ThreadAgent agent;
        std::string order;
        agent.Post([&] { order += 'a'; }, 0);
        agent.Post([&] { order += 'b'; }, -5);                // non-positive counts as 0
        agent.Post([&] { order += 'n'; }, std::nan(""));       // NaN counts as 0
        agent.Post([&] { order += 'l'; }, 3600 * 1000.0);      // not due in this test
        agent.Post([&] {
            order += 'c';
            // A task posted by a running task runs in the same call once due.
            agent.Post([&] { order += 'd'; }, 0);
        }, 0);
        EXPECT_TRUE(agent.RunDueTasks());
        EXPECT_EQ(order, "abncd");
        EXPECT_FALSE(agent.RunDueTasks());
        agent.ClearTasks();
        EXPECT_FALSE(agent.RunDueTasks());
        EXPECT_EQ(order, "abncd");
    }

    TEST(JavaScriptAgents, ThrowingTaskLeavesTheQueueConsistent)
    {
        ThreadAgent agent;
        int ran = 0;
        agent.Post([] { throw Termination(); }, 0);
        agent.Post([&] { ++ran; }, 0);
        EXPECT_THROW(agent.RunDueTasks(), Termination);
        EXPECT_TRUE(agent.RunDueTasks());
        EXPECT_EQ(ran, 1);
    }

    TEST(JavaScriptAgents, TimedWaitEndsAtDeadlineOrSignal)
    {
        WakeSignal signal;
        // A deadline already reached returns at once, unsignalled.
        EXPECT_FALSE(TimedWait(signal, AgentDeadline(core::Clock::Now())));
        signal.Signal();
        EXPECT_TRUE(TimedWait(signal, AgentDeadline()));
        // The flag was cleared by the wait.
        EXPECT_FALSE(TimedWait(signal, AgentDeadline(DueAfterMilliseconds(1))));

        // Woken from another thread.
        core::Thread waker([&] { signal.Signal(); });
        EXPECT_TRUE(TimedWait(signal, AgentDeadline()));
        waker.Join();
    }

    TEST(JavaScriptAgents, WaitForWorkReturnsForDueTasksAndWakes)
    {
        ThreadAgent agent;
        agent.Post([] {}, 0);
        agent.WaitForWork(AgentDeadline()); // a due task: no wait
        EXPECT_TRUE(agent.RunDueTasks());
        // A task posted from another thread wakes the idle loop.
        std::atomic<int> ran{0};
        core::Thread poster([&] { agent.Post([&] { ran = 1; }, 0); });
        while (ran.load() == 0)
        {
            agent.WaitForWork(AgentDeadline());
            agent.RunDueTasks();
        }
        poster.Join();
        agent.SetClosing();
        agent.WaitForWork(AgentDeadline()); // closing: returns at once
    }

    TEST(JavaScriptAgents, ScheduledAgentsBlockAndWakeEachOther)
    {
        AgentScheduler scheduler(2, 0x40000);
        std::atomic<int> stage{0};
        std::atomic<ScheduledAgent*> sleeper{nullptr};
        core::RCPtr<ScheduledAgent> first = scheduler.Start([&](ScheduledAgent& self) {
            sleeper = &self;
            stage = 1;
            while (stage.load() != 2)
                self.Block(AgentDeadline());
            stage = 3;
        });
        core::RCPtr<ScheduledAgent> second = scheduler.Start([&](ScheduledAgent& self) {
            while (sleeper.load() == nullptr)
                self.CheckTimeSlice();
            stage = 2;
            sleeper.load()->Wake();
        });
        first->WaitFinished();
        second->WaitFinished();
        EXPECT_EQ(stage.load(), 3);
    }

    TEST(JavaScriptAgents, BlockTimesOutAndIdleWaitRunsPostedTasks)
    {
        AgentScheduler scheduler(1, 0x40000);
        std::atomic<int> tasks{0};
        bool timedOut = false;
        core::RCPtr<ScheduledAgent> agent = scheduler.Start([&](ScheduledAgent& self) {
            const uint64_t before = core::Clock::Now();
            self.Block(AgentDeadline(DueAfterMilliseconds(2)));
            timedOut = core::Clock::Now() >= before;
            // The loop of a worker agent: idle until its tasks are due.
            self.Post([&] { ++tasks; }, 1);
            self.Post([&] { ++tasks; }, 0);
            while (tasks.load() < 2)
            {
                self.WaitForWork(AgentDeadline());
                self.RunDueTasks();
            }
        });
        agent->WaitFinished();
        EXPECT_TRUE(timedOut);
        EXPECT_EQ(tasks.load(), 2);
    }

    TEST(JavaScriptAgents, ShutdownTerminatesABlockedAgent)
    {
        std::atomic<int> outcome{0};
        core::RCPtr<ScheduledAgent> agent;
        {
            AgentScheduler scheduler(2, 0x40000);
            agent = scheduler.Start([&](ScheduledAgent& self) {
                try
                {
                    for (;;)
                        self.Block(AgentDeadline());
                }
                catch (const Termination&)
                {
                    outcome = 1;
                }
            });
            // Blocked or not yet started, closing ends it with the termination.
        }
        EXPECT_EQ(outcome.load(), 1);
        EXPECT_TRUE(agent->IsClosing());
    }

    TEST(JavaScriptAgents, AttachedRuntimeGetsTheWorkerStackSize)
    {
        EXPECT_EQ(WorkerRuntimeStackSize(0x40000), 0x20000u);
        EXPECT_EQ(WorkerRuntimeStackSize(0x80000), 0x40000u);
        EXPECT_EQ(WorkerRuntimeStackSize(0x400000), 0x3C0000u);
        std::atomic<uint64_t> size{0};
        {
            AgentScheduler scheduler(1, 0x400000);
            core::RCPtr<ScheduledAgent> agent = scheduler.Start([&](ScheduledAgent& self) {
                Runtime runtime;
                self.AttachRuntime(&runtime);
                size = runtime.StackSize();
            });
            agent->WaitFinished();
        }
        EXPECT_EQ(size.load(), 0x3C0000u);
    }

    TEST(JavaScriptAgents, EndlessScriptYieldsItsWorkerAndEndsWhenClosed)
    {
        std::atomic<int> otherRan{0};
        std::atomic<int> stopped{0};
        {
            AgentScheduler scheduler(1, 0x400000);
            core::RCPtr<ScheduledAgent> looping = scheduler.Start([&](ScheduledAgent& self) {
                Runtime runtime;
                self.AttachRuntime(&runtime);
                Completion completion;
                runtime.Evaluate(completion, core::StringView("for (;;) {}"), core::StringView("loop.js"));
                stopped = completion.stopped ? 1 : 2;
            });
            // One worker: the second agent runs only when the script's time
            // slice hands the worker over.
            core::RCPtr<ScheduledAgent> other = scheduler.Start([&](ScheduledAgent&) { otherRan = 1; });
            other->WaitFinished();
            EXPECT_EQ(otherRan.load(), 1);
        }
        EXPECT_EQ(stopped.load(), 1);
    }

    namespace
    {
        void SleepFor(double milliseconds)
        {
            WakeSignal never;
            TimedWait(never, AgentDeadline(DueAfterMilliseconds(milliseconds)));
        }
    }

    TEST(JavaScriptAgents, AgentsMadeReadyTogetherWakeDifferentWorkers)
    {
        // Two agents made ready back to back while both workers sleep: the
        // second wake must reach the other worker, or the first agent, which
        // spins without a reason to yield, would starve it.
        std::atomic<int> flag{0};
        std::atomic<int> gaveUp{0};
        AgentScheduler scheduler(2, 0x40000);
        SleepFor(20);
        core::RCPtr<ScheduledAgent> spinner = scheduler.Start([&](ScheduledAgent& self) {
            const uint64_t giveUp = DueAfterMilliseconds(3000);
            while (flag.load() == 0 && core::Clock::Now() < giveUp)
                self.CheckTimeSlice();
            gaveUp = flag.load() == 0 ? 1 : 0;
        });
        core::RCPtr<ScheduledAgent> setter = scheduler.Start([&](ScheduledAgent&) { flag = 1; });
        spinner->WaitFinished();
        setter->WaitFinished();
        EXPECT_EQ(gaveUp.load(), 0);
    }

    TEST(JavaScriptAgents, EveryWorkerWokenInOneHoldRuns)
    {
        // Wakes made while the scheduler's lock is held are signalled when it is let go. First one
        // worker ending many agents' deadlines together wakes more sleepers than that list keeps
        // (the rest are signalled at once); sleepers also wake at the deadline themselves, so this
        // half shows only that every agent still runs. Then, with no deadline left anywhere, every
        // sleeping worker waits without a timeout, and agents woken from outside one by one run
        // only if each wake recorded under the lock is signalled.
        constexpr int workers = 12, agents = 24;
        AgentScheduler scheduler(workers, 0x40000);
        SleepFor(20);
        // Fails the case, rather than hanging the program, when an agent never runs.
        const auto finishes = [](ScheduledAgent& agent) {
            const uint64_t limit = DueAfterMilliseconds(30000);
            while (!agent.IsFinished() && core::Clock::Now() < limit)
                SleepFor(1);
            return agent.IsFinished();
        };
        std::atomic<int> blocked{0}, done{0};
        const uint64_t due = DueAfterMilliseconds(50);
        core::Array<core::RCPtr<ScheduledAgent>> started;
        for (int i = 0; i < agents; ++i)
            started.PushBack(scheduler.Start([&](ScheduledAgent& self) {
                while (core::Clock::Now() < due)
                    self.Block(AgentDeadline(due));
                ++done;
            }));
        for (core::RCPtr<ScheduledAgent>& agent : started)
            ASSERT_TRUE(finishes(*agent)) << "an agent whose deadline passed never ran";
        EXPECT_EQ(done.load(), agents);

        core::Array<core::RCPtr<ScheduledAgent>> woken;
        for (int i = 0; i < agents; ++i)
            woken.PushBack(scheduler.Start([&](ScheduledAgent& self) {
                ++blocked;
                self.Block(AgentDeadline());
                ++done;
            }));
        const uint64_t allBlocked = DueAfterMilliseconds(30000);
        while (blocked.load() < agents && core::Clock::Now() < allBlocked)
            SleepFor(1);
        ASSERT_EQ(blocked.load(), agents);
        SleepFor(10);
        for (core::RCPtr<ScheduledAgent>& agent : woken)
            agent->Wake();
        for (core::RCPtr<ScheduledAgent>& agent : woken)
            ASSERT_TRUE(finishes(*agent)) << "a wake from outside was lost";
        EXPECT_EQ(done.load(), 2 * agents);
    }

    namespace
    {
        // Evaluates the script in the runtime; its number, or NaN when it threw or stopped.
        double NumberOf(Runtime& runtime, const char* script)
        {
            Completion completion;
            runtime.Evaluate(completion, core::StringView(script), core::StringView("budget.js"));
            return completion.threw || completion.stopped || !completion.value.IsNumber() ? std::nan("")
                                                                                          : completion.value.AsNumber();
        }
    }

    // Two agents on one scheduler thread whose runtimes share a memory budget, as a page's workers
    // do. A large block the budget refuses one of them makes room from that agent's own dropped
    // cycles, whichever of the two made its heap first: the collection takes the heap of the agent
    // running, never that of the other, which waits in the middle of its work (and could as well
    // be running on another thread by then). The collection took the first heap made on the
    // thread, so with the waiting agent's made first the block was refused.
    TEST(JavaScriptAgents, ABlockRefusedOnASharedBudgetCollectsTheRunningAgentsHeap)
    {
        constexpr uint64_t MiB = uint64_t(1) << 20;
        constexpr uint64_t Limit = 64 * MiB;
        for (const bool allocatorFirst : {true, false})
        {
            SCOPED_TRACE(allocatorFirst ? "the allocating agent made its heap first"
                                        : "the waiting agent made its heap first");
            const core::RCPtr<core::MemoryAccount> budget(new core::MemoryAccount(Limit));
            std::atomic<ScheduledAgent*> waiting{nullptr};
            std::atomic<ScheduledAgent*> allocating{nullptr};
            std::atomic<int> made{0};
            std::atomic<bool> done{false};
            uint64_t filled = 0;
            double bufferLength = 0;
            {
                AgentScheduler scheduler(1, 0x400000);
                const auto waiter = [&](ScheduledAgent& self) {
                    Runtime runtime(budget);
                    self.AttachRuntime(&runtime);
                    waiting = &self;
                    ++made;
                    if (ScheduledAgent* other = allocating.load())
                        other->Wake();
                    while (!done.load())
                        self.Block(AgentDeadline());
                };
                const auto allocator = [&](ScheduledAgent& self) {
                    Runtime runtime(budget);
                    self.AttachRuntime(&runtime);
                    allocating = &self;
                    ++made;
                    while (made.load() != 2)
                        self.Block(AgentDeadline());
                    // About 44 MiB of class instances in cycles, then dropped: nothing collected them yet.
                    NumberOf(runtime, "class Pair { constructor() { this.other = {back: this}; } }"
                                      "var keep = [];"
                                      "function fill(n) { for (var i = 0; i < n; i++) keep.push(new Pair()); } 0");
                    while (budget->Bytes() < Limit * 11 / 16 && NumberOf(runtime, "fill(10000); 0") == 0)
                    {
                    }
                    NumberOf(runtime, "keep = null; 0");
                    filled = budget->Bytes();
                    bufferLength = NumberOf(runtime, "try { new ArrayBuffer(24 << 20).byteLength } catch (e) { -1 }");
                    done = true;
                    if (ScheduledAgent* other = waiting.load())
                        other->Wake();
                };
                core::RCPtr<ScheduledAgent> first =
                    scheduler.Start(allocatorFirst ? ScheduledAgent::Body(allocator) : ScheduledAgent::Body(waiter));
                core::RCPtr<ScheduledAgent> second =
                    scheduler.Start(allocatorFirst ? ScheduledAgent::Body(waiter) : ScheduledAgent::Body(allocator));
                first->WaitFinished();
                second->WaitFinished();
            }
            EXPECT_GE(filled, Limit * 5 / 8);
            EXPECT_EQ(bufferLength, double(24 * MiB));
        }
    }

    // Four agents on two scheduler threads share a budget of 64 MiB, as a page's workers do, and
    // wait a little between their rounds, so that each goes on on whichever thread is free: a round
    // drops 20,000 cycles and keeps a buffer of 8 MiB, all of them given up when the budget refuses
    // one. Every refusal collects the heap of the agent running on that thread; collecting the heap
    // of another agent made on the same thread, which by then ran on the other one, corrupted it:
    // the test program ended with an access violation in every run.
    TEST(JavaScriptAgents, AgentsMovingBetweenThreadsOnASharedBudgetCollectOnlyTheirOwnHeaps)
    {
        constexpr uint64_t MiB = uint64_t(1) << 20;
        constexpr int AgentCount = 4;
        constexpr int Rounds = 60;
        const core::RCPtr<core::MemoryAccount> budget(new core::MemoryAccount(64 * MiB));
        std::atomic<int> finished{0};
        std::atomic<int> refusals{0};
        {
            AgentScheduler scheduler(2, 0x400000);
            core::Array<core::RCPtr<ScheduledAgent>> agents;
            for (int a = 0; a < AgentCount; ++a)
                agents.PushBack(scheduler.Start([&](ScheduledAgent& self) {
                    Runtime runtime(budget);
                    self.AttachRuntime(&runtime);
                    NumberOf(runtime, "class Pair { constructor() { this.other = {back: this}; } }"
                                      "var kept = []; function round() {"
                                      "  var dropped = []; for (var i = 0; i < 20000; i++) dropped.push(new Pair());"
                                      "  try { kept.push(new ArrayBuffer(8 << 20)); return 0; }"
                                      "  catch (e) { kept = []; return 1; } } 0");
                    for (int i = 0; i < Rounds; ++i)
                    {
                        refusals += NumberOf(runtime, "round()") == 1 ? 1 : 0;
                        self.WaitUntil(AgentDeadline(DueAfterMilliseconds(1)));
                    }
                    ++finished;
                }));
            for (const core::RCPtr<ScheduledAgent>& agent : agents)
                agent->WaitFinished();
        }
        EXPECT_EQ(finished.load(), AgentCount);
        // The budget refused buffers again and again.
        EXPECT_GE(refusals.load(), AgentCount);
    }

    namespace
    {
        // A pattern that backtracks for far longer than any test runs.
        const char* const HostileMatch = "/(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab')";
    }

    TEST(JavaScriptAgents, HostilePatternStopsAtTheDeadline)
    {
        Runtime runtime;
        runtime.SetDeadline(core::Clock::Now() + core::Clock::Frequency / 5);
        Completion completion;
        runtime.Evaluate(completion, core::StringView(HostileMatch), core::StringView("pattern.js"));
        EXPECT_TRUE(completion.stopped);
        EXPECT_GE(core::Clock::Now(), runtime.Deadline());
    }

    TEST(JavaScriptAgents, ClosedAgentStopsInTheMiddleOfAMatch)
    {
        std::atomic<int> started{0};
        std::atomic<int> stopped{0};
        {
            AgentScheduler scheduler(1, 0x400000);
            core::RCPtr<ScheduledAgent> agent = scheduler.Start([&](ScheduledAgent& self) {
                Runtime runtime;
                self.AttachRuntime(&runtime);
                started = 1;
                Completion completion;
                runtime.Evaluate(completion, core::StringView(HostileMatch), core::StringView("pattern.js"));
                stopped = completion.stopped ? 1 : 2;
            });
            while (started.load() == 0)
                SleepFor(1);
            SleepFor(50);
            // The scheduler's shutdown closes the agent while it matches.
        }
        EXPECT_EQ(stopped.load(), 1);
    }
    }
}
