// Atomics.wait, waitAsync and notify: their checks and results in one
// runtime, and agents on real threads sharing one block (wake-ups in arrival
// order, time-outs, waitAsync settled through the waiting agent's queue, an
// agent terminated while blocked, a runtime destroyed with its waiters'
// tasks still queued).

#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/binary/SharedBlock.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace javascript
{
    namespace atomics_wait_tests
    {
    namespace
    {
        // The completion as text, or "throws " and the first stack line.
        std::string RunWaitScript(Runtime& runtime, const std::string& source)
        {
            // The source runs as given, with no block around it, so its var globals outlive the
            // call. The tests rely on this to set up `a`, `log` or `out` in one call and read them
            // in a later one.
            Completion completion;
            runtime.Evaluate(completion, core::StringView(source.c_str()), core::StringView("t.js"));
            if (completion.threw)
            {
                // When the thrown value is not an object, this stays as constructed and fails the
                // string test below.
                Value stack;
                if (completion.value.IsObject())
                    static_cast<Object*>(completion.value.AsCell())->GetByName(stack, core::StringView("stack"));
                if (!stack.IsString())
                    return "throws a non-error";
                const std::string trace = stack.AsString()->ToUtf8().Data();
                return "throws " + trace.substr(0, trace.find('\n'));
            }
            if (completion.value.IsObject())
                return "object";
            return ToString(&runtime, completion.value)->ToUtf8().Data();
        }

        // Makes global `name` a SharedArrayBuffer of this runtime on the block.
        void ShareBlockAs(Runtime& runtime, const SharedBlockRef& block, const char* name, bool growable = false)
        {
            // The realm is dereferenced below without a check, so a script is run first; the tests
            // that read a global from the main runtime keep the same order.
            RunWaitScript(runtime, "0");
            Realm* realm = runtime.CurrentRealm();
            // The buffer is given its own reference to the block, leaving the caller's intact, so
            // several runtimes can each have a buffer object over the same memory. The CellRef
            // holds the new cell while the property is being defined.
            CellRef buffer(runtime.GetHeap().NewCell<ArrayBufferObject>(
                &runtime, realm->Intrinsic(BinarySlot::SharedArrayBufferPrototype), SharedBlockRef(block), growable));
            realm->GlobalObject()->DefineDataProperty(core::StringView(name), Value::FromCell(buffer.Get()),
                                                      PropertyAttribute::Default);
        }

        // Counts waiters on the whole block, whatever element they wait on. The list is linked and
        // unlinked by other threads, so the next pointers may be followed only under waiterLock,
        // and the result can be out of date once the lock is released.
        uint64_t CountWaiters(SharedBlock* block)
        {
            core::SpinLockGuard guard(block->waiterLock);
            uint64_t n = 0;
            for (Waiter* w = block->firstWaiter; w != nullptr; w = w->next)
                ++n;
            return n;
        }

        // Spins until at least `count` waiters are listed. Tests call it before notifying or
        // shutting down, because a notify that comes before the waiter is listed would wake
        // nobody. It has no time limit, and the lock is free between counts so that a waiter can
        // get in.
        void AwaitWaiters(SharedBlock* block, uint64_t count)
        {
            while (CountWaiters(block) < count)
                __builtin_ia32_pause();
        }

        // Runs the agent's loop until the script condition holds.
        void RunLoopUntil(Runtime& runtime, ThreadAgent& agent, const std::string& condition)
        {
            // The condition is tested before sleeping, so nothing blocks if it already holds. A
            // condition that throws yields text other than "true" and keeps the loop going. Tasks
            // run on the calling thread, which must be the one that uses this runtime.
            while (RunWaitScript(runtime, condition) != "true")
            {
                agent.WaitForWork(AgentDeadline());
                agent.RunDueTasks();
            }
        }

        struct WaitCase
        {
            const char* source;
            const char* expected;
        };
    }

    TEST(JavaScriptAtomicsWait, ChecksAndResultsWithoutAnAgent)
    {
        // No agent is set, so Atomics.wait must refuse to block, while waitAsync and notify still
        // work.
        Runtime runtime;
        // The second case expects 1 where the element is 0: comparing first would give
        // "not-equal", so the TypeError shows that the agent check precedes it. For waitAsync the
        // comparison comes before the timeout, so a mismatch with timeout -5 is still "not-equal",
        // while a match with timeout 0 gives "timed-out" at once with async false. In the last
        // case 4294967295 converts to the Int32 value -1 and equals the element.
        const WaitCase cases[] = {
            // The agent check comes after the value conversion but before the comparison.
            {"Atomics.wait(new Int32Array(new SharedArrayBuffer(8)), 0, 0)",
             "throws TypeError: Atomics.wait cannot be called in this context"},
            {"Atomics.wait(new Int32Array(new SharedArrayBuffer(8)), 0, 1)",
             "throws TypeError: Atomics.wait cannot be called in this context"},
            {"Atomics.wait(new Int16Array(new SharedArrayBuffer(8)), 0, 0)",
             "throws TypeError: Int16Array(4) [ 0, 0, 0, 0 ] is not an Int32Array or a BigInt64Array"},
            {"Atomics.wait(new Int32Array(8), 0, 0)",
             "throws TypeError: Atomics.wait cannot be called on a non-shared buffer"},
            {"Atomics.waitAsync(new Int32Array(8), 0, 0)",
             "throws TypeError: Atomics.waitAsync cannot be called on a non-shared buffer"},
            {"Atomics.waitAsync(new Int32Array(new SharedArrayBuffer(8)), 2, 0)",
             "throws RangeError: Invalid atomic access index"},
            {"Atomics.notify(new Int32Array(8), 0)", "0"},
            {"Atomics.notify(new Int32Array(new SharedArrayBuffer(8)), 0)", "0"},
            {"var r = Atomics.waitAsync(new Int32Array(new SharedArrayBuffer(8)), 0, 0, 0);"
             "Object.keys(r) + ' ' + r.async + ' ' + r.value",
             "async,value false timed-out"},
            {"var r = Atomics.waitAsync(new Int32Array(new SharedArrayBuffer(8)), 0, 1, -5); r.async + ' ' + r.value",
             "false not-equal"},
            {"var r = Atomics.waitAsync(new Int32Array(new SharedArrayBuffer(8)), 0, 1); r.async + ' ' + r.value",
             "false not-equal"},
            {"var r = Atomics.waitAsync(new BigInt64Array(new SharedArrayBuffer(16)), 1, -1n); r.async + ' ' + r.value",
             "false not-equal"},
            {"var a = new Int32Array(new SharedArrayBuffer(8)); a[0] = -1;"
             "Atomics.waitAsync(a, 0, 4294967295, 0).value",
             "timed-out"},
        };
        for (const WaitCase& c : cases)
            EXPECT_EQ(RunWaitScript(runtime, c.source), c.expected) << c.source;
    }

    TEST(JavaScriptAtomicsWait, OwnNotifySettlesInArrivalOrder)
    {
        Runtime runtime;
        // A count of 0 wakes nobody and returns 0; a count of 1 takes p, the earlier of the two
        // waiters on element 0. The log is still empty inside the script because promise reactions
        // are microtasks.
        EXPECT_EQ(RunWaitScript(runtime,
                                "var a = new Int32Array(new SharedArrayBuffer(16)); var log = [];"
                                "var p = Atomics.waitAsync(a, 0, 0); var q = Atomics.waitAsync(a, 0, 0);"
                                "var other = Atomics.waitAsync(a, 1, 0);"
                                "p.value.then(v => log.push('p ' + v)); q.value.then(v => log.push('q ' + v));"
                                "[p.async, Atomics.notify(a, 0, 0), Atomics.notify(a, 0, 1), log.length].join()"),
                  "true,0,1,0");
        // Settled inside notify; the reactions wait for the next checkpoint.
        // The waiter on another element kept its place.
        runtime.RunMicrotasks();
        EXPECT_EQ(RunWaitScript(runtime, "log.join()"), "p ok");
        // Without a count, notify wakes whoever is left on the element, here only q. The waiter on
        // element 1 then accounts for the second 1, and the last call finds element 0 empty.
        EXPECT_EQ(RunWaitScript(runtime, "[Atomics.notify(a, 0), Atomics.notify(a, 1, Infinity), Atomics.notify(a, 0)].join()"),
                  "1,1,0");
        runtime.RunMicrotasks();
        EXPECT_EQ(RunWaitScript(runtime, "log.join()"), "p ok,q ok");
        // The runtime's own list must drain too, including the entry for `other`, whose promise
        // has no reaction to show that it settled.
        EXPECT_TRUE(runtime.AsynchronousWaiters().IsEmpty());
    }

    TEST(JavaScriptAtomicsWait, BlockingAgentTimesOutOrSeesAnotherValue)
    {
        Runtime runtime;
        // The agent is declared after the runtime and so is destroyed before it, which is why the
        // test ends by setting the runtime's agent to null.
        ThreadAgent agent;
        runtime.SetAgent(&agent);
        // Order matters in this table: the first case creates the global `a` that the others use.
        // Element 0 stays 0, so expecting 1 returns at once, while a matching value runs into its
        // timeout. A negative timeout behaves like 0.
        const WaitCase cases[] = {
            {"var a = new Int32Array(new SharedArrayBuffer(8)); Atomics.wait(a, 0, 1)", "not-equal"},
            {"Atomics.wait(a, 0, 0, 0)", "timed-out"},
            {"Atomics.wait(a, 0, 0, -1)", "timed-out"},
            {"Atomics.wait(a, 0, 0, 1)", "timed-out"},
            {"Atomics.wait(new BigInt64Array(a.buffer), 0, 0n, 1)", "timed-out"},
        };
        for (const WaitCase& c : cases)
            EXPECT_EQ(RunWaitScript(runtime, c.source), c.expected) << c.source;
        // An asynchronous time-out is a task on the agent's queue.
        EXPECT_EQ(RunWaitScript(runtime, "var out; Atomics.waitAsync(a, 0, 0, 1).value.then(v => out = v); out"), "undefined");
        // The promise can settle only once the time-out task has run, so the agent's loop is
        // turned until the reaction has set `out`.
        RunLoopUntil(runtime, agent, "out !== undefined");
        EXPECT_EQ(RunWaitScript(runtime, "out"), "timed-out");
        EXPECT_TRUE(runtime.AsynchronousWaiters().IsEmpty());
        // Detaches the agent before it goes out of scope, so the runtime's destructor, which runs
        // later, doesn't meet a pointer to a destroyed agent.
        runtime.SetAgent(nullptr);
    }

    TEST(JavaScriptAtomicsWait, AgentsOnTwoThreadsWakeInArrivalOrder)
    {
        // This runtime has no agent; it only notifies and never blocks.
        Runtime main;
        EXPECT_EQ(RunWaitScript(main, "var a = new Int32Array(new SharedArrayBuffer(8)); 0"), "0");
        Value buffer;
        // Despite its name, the variable receives the typed array `a`; the shared block is reached
        // through that array's buffer. The reference taken from it is what the worker threads
        // build their own buffers on.
        main.CurrentRealm()->GlobalObject()->GetByName(buffer, core::StringView("a"));
        SharedBlockRef block = static_cast<TypedArrayObject*>(buffer.AsCell())->Buffer()->sharedBlock;

        std::string results[2];
        // The flags are atomic because one is read while its thread may still be running. The
        // result strings are plain, so each may be read only after its thread has been joined.
        std::atomic<int> finished[2] = {{0}, {0}};
        auto worker = [&](int i) {
            // The index is captured by value, since the outer lambda's parameter is gone by the
            // time the thread uses it. The rest is captured by reference and lives in the test's
            // frame, which the joins keep alive long enough.
            return core::Thread([&, i] {
                Runtime runtime;
                ThreadAgent agent;
                runtime.SetAgent(&agent);
                ShareBlockAs(runtime, block, "sab");
                results[i] = RunWaitScript(runtime, "Atomics.wait(new Int32Array(sab), 0, 0)");
                runtime.SetAgent(nullptr);
                finished[i] = 1;
            });
        };
        // The second thread starts only once the first is in the list. This fixes the arrival
        // order; starting both together would leave it to the scheduler.
        core::Thread first = worker(0);
        AwaitWaiters(block.Get(), 1);
        core::Thread second = worker(1);
        AwaitWaiters(block.Get(), 2);
        EXPECT_EQ(RunWaitScript(main, "Atomics.notify(a, 0, 1)"), "1");
        first.Join();
        EXPECT_EQ(results[0], "ok");
        // The second agent has had no notify and its wait has no timeout, so it must still be
        // blocked and be the one waiter left.
        EXPECT_EQ(finished[1].load(), 0);
        EXPECT_EQ(CountWaiters(block.Get()), 1u);
        EXPECT_EQ(RunWaitScript(main, "Atomics.notify(a, 0)"), "1");
        second.Join();
        EXPECT_EQ(results[1], "ok");
    }

    TEST(JavaScriptAtomicsWait, WaitAsyncOfAnotherAgentSettlesThroughItsQueue)
    {
        Runtime main;
        EXPECT_EQ(RunWaitScript(main, "var a = new Int32Array(new SharedArrayBuffer(8)); 0"), "0");
        Value buffer;
        main.CurrentRealm()->GlobalObject()->GetByName(buffer, core::StringView("a"));
        SharedBlockRef block = static_cast<TypedArrayObject*>(buffer.AsCell())->Buffer()->sharedBlock;

        // Written by the worker and read here only after the join.
        std::string result;
        core::Thread worker([&] {
            Runtime runtime;
            ThreadAgent agent;
            runtime.SetAgent(&agent);
            ShareBlockAs(runtime, block, "sab");
            // The timeout of 1e9 milliseconds is more than eleven days, so "ok" within the test
            // can come only from the notify.
            RunWaitScript(runtime, "var out; Atomics.waitAsync(new Int32Array(sab), 0, 0, 1e9).value.then(v => out = v)");
            RunLoopUntil(runtime, agent, "out !== undefined");
            result = RunWaitScript(runtime, "out");
            // The notify task ran; the time-out task is still queued and
            // holds the waiter until the runtime goes.
            runtime.SetAgent(nullptr);
        });
        // The waiter must be listed before the notify, or the call would return 0 and the worker
        // would wait on.
        AwaitWaiters(block.Get(), 1);
        EXPECT_EQ(RunWaitScript(main, "Atomics.notify(a, 0)"), "1");
        worker.Join();
        EXPECT_EQ(result, "ok");
    }

    TEST(JavaScriptAtomicsWait, NotifyRacesTheWaitingAgentsBusyQueue)
    {
        // The waiting agent runs its queue without pause, so the task that
        // another agent's notify posts may run (and free the waiter) before
        // the notify has returned.
        Runtime main;
        EXPECT_EQ(RunWaitScript(main, "var a = new Int32Array(new SharedArrayBuffer(8)); 0"), "0");
        Value buffer;
        main.CurrentRealm()->GlobalObject()->GetByName(buffer, core::StringView("a"));
        SharedBlockRef block = static_cast<TypedArrayObject*>(buffer.AsCell())->Buffer()->sharedBlock;

        constexpr int Rounds = 300;
        // The worker publishes the round in `armed` once its waiter is registered, and the main
        // thread doesn't notify for a round before seeing it. `settled` records how far the worker
        // got and is checked after the join.
        std::atomic<int> armed{0};
        std::atomic<int> settled{0};
        core::Thread worker([&] {
            Runtime runtime;
            ThreadAgent agent;
            runtime.SetAgent(&agent);
            ShareBlockAs(runtime, block, "sab");
            RunWaitScript(runtime, "var t = new Int32Array(sab); 0");
            for (int round = 1; round <= Rounds; ++round)
            {
                // There is no timeout, so only the main thread's notify can empty the list that
                // the loop below watches.
                RunWaitScript(runtime, "Atomics.waitAsync(t, 0, 0).async");
                armed = round;
                // RunDueTasks is called over and over without WaitForWork, which keeps the window
                // between posting the task and returning from notify under constant pressure. The
                // next round can't start before this waiter is gone, so there is at most one at a
                // time.
                while (!runtime.AsynchronousWaiters().IsEmpty())
                    agent.RunDueTasks();
                settled = round;
            }
            runtime.SetAgent(nullptr);
        });
        for (int round = 1; round <= Rounds; ++round)
        {
            while (armed.load() < round)
                __builtin_ia32_pause();
            // Retries until exactly one waiter has been woken, which pairs each round here with
            // one round of the worker.
            while (RunWaitScript(main, "Atomics.notify(a, 0)") != "1")
                __builtin_ia32_pause();
        }
        worker.Join();
        EXPECT_EQ(settled.load(), Rounds);
        EXPECT_EQ(CountWaiters(block.Get()), 0u);
    }

    TEST(JavaScriptAtomicsWait, RuntimeDestroyedWithQueuedWaiterTasks)
    {
        SharedBlockRef block = SharedBlock::Create(8, 8);
        // Declared outside the inner scope so that the agent and its queue outlive the runtime.
        // The runtime goes first here, so its agent needs no reset to null.
        ThreadAgent agent;
        {
            Runtime runtime;
            runtime.SetAgent(&agent);
            ShareBlockAs(runtime, block, "sab");
            // One waiter has a timeout, and with it a queued task, and the other has none, so the
            // runtime's destruction meets both kinds.
            EXPECT_EQ(RunWaitScript(runtime, "var a = new Int32Array(sab);"
                                             "Atomics.waitAsync(a, 0, 0, 1).async + ' ' + Atomics.waitAsync(a, 0, 0).async"),
                      "true true");
        }
        // The waiters left the block; the queued time-out task frees its
        // waiter without touching the runtime.
        EXPECT_EQ(CountWaiters(block.Get()), 0u);
        // The one millisecond may not have passed yet, in which case RunDueTasks reports false and
        // the agent sleeps until there is work. The loop ends at the first call that ran
        // something.
        while (agent.RunDueTasks() == false)
            agent.WaitForWork(AgentDeadline());
        // Only the test's own reference remains; a higher count would mean that a waiter or a
        // buffer still holds the block.
        EXPECT_EQ(block->refCount, 1u);
    }

    TEST(JavaScriptAtomicsWait, DroppedTaskOfAGoneRuntimeFreesItsWaiter)
    {
        // The agent's queue is cleared unrun after the runtime went: the
        // time-out task alone still held the waiter (and its block reference).
        SharedBlockRef block = SharedBlock::Create(8, 8);
        ThreadAgent agent;
        {
            Runtime runtime;
            runtime.SetAgent(&agent);
            ShareBlockAs(runtime, block, "sab");
            // The long timeout makes sure that the task is still undue, and so still queued, when
            // the runtime is destroyed.
            EXPECT_EQ(RunWaitScript(runtime, "Atomics.waitAsync(new Int32Array(sab), 0, 0, 1e9).async"), "true");
        }
        // One reference is the test's and the other belongs to the waiter that the queued task
        // keeps alive. Clearing the queue must release the second, bringing the count to 1.
        EXPECT_EQ(block->refCount, 2u);
        agent.ClearTasks();
        EXPECT_EQ(block->refCount, 1u);
    }

    TEST(JavaScriptAtomicsWait, AgentSeesTheBufferAnotherAgentGrows)
    {
        Runtime main;
        // Eight bytes hold two Int32 elements. The view is made without a length, so it follows
        // the buffer as it grows.
        EXPECT_EQ(RunWaitScript(main, "var sab = new SharedArrayBuffer(8, {maxByteLength: 4096});"
                                      "var a = new Int32Array(sab); 0"),
                  "0");
        Value buffer;
        main.CurrentRealm()->GlobalObject()->GetByName(buffer, core::StringView("sab"));
        // Here the global is the SharedArrayBuffer itself, so the block is read from it directly,
        // without going through a view.
        SharedBlockRef block = static_cast<ArrayBufferObject*>(buffer.AsCell())->sharedBlock;

        std::string result;
        core::Thread worker([&] {
            Runtime runtime;
            ThreadAgent agent;
            runtime.SetAgent(&agent);
            // Passing true makes this runtime's buffer growable as well, as its view has to follow
            // a growth made elsewhere.
            ShareBlockAs(runtime, block, "shared", true);
            // `before` is read ahead of the blocking wait and the rest after it, so one script
            // sees both sizes: 2 elements, then 4096 / 4 = 1024. Index 1023 is the last element.
            // The second wait has timeout 0 and finds element 1 still 0, so it returns "timed-out"
            // without blocking.
            result = RunWaitScript(runtime, "var t = new Int32Array(shared); var before = t.length;"
                                            "Atomics.wait(t, 0, 0);"
                                            "[before, Atomics.wait(t, 1, 0, 0), shared.byteLength, t.length, t[1000],"
                                            " Atomics.load(t, 1023)].join()");
            runtime.SetAgent(nullptr);
        });
        // Growing only once the worker is blocked guarantees that it has already read the old
        // length.
        AwaitWaiters(block.Get(), 1);
        // The elements are written before the notify, so the woken agent finds them. The result 1
        // also shows that a waiter registered before the growth can still be found after it.
        EXPECT_EQ(RunWaitScript(main, "sab.grow(4096); var b = new Int32Array(sab); b[1000] = 7; b[1023] = 9;"
                                      "Atomics.notify(a, 0)"),
                  "1");
        worker.Join();
        EXPECT_EQ(result, "2,timed-out,4096,1024,7,9");
    }

    TEST(JavaScriptAtomicsWait, ClosedAgentLeavesAScriptWait)
    {
        SharedBlockRef block = SharedBlock::Create(8, 8);
        // Stays 0 if the agent never gets past Evaluate, becomes 1 if the script was stopped and 2
        // if it ended in another way. Like the block, it is declared outside the scheduler's scope
        // because the agent's function uses it by reference.
        std::atomic<int> stopped{0};
        {
            AgentScheduler scheduler(1, 0x400000);
            core::RCPtr<ScheduledAgent> agent = scheduler.Start([&](ScheduledAgent& self) {
                Runtime runtime;
                self.AttachRuntime(&runtime);
                ShareBlockAs(runtime, block, "sab");
                Completion completion;
                // Evaluate is called directly because the test needs the completion's stopped
                // flag, which RunWaitScript doesn't report.
                runtime.Evaluate(completion, core::StringView("Atomics.wait(new Int32Array(sab), 1, 0)"),
                                 core::StringView("t.js"));
                stopped = completion.stopped ? 1 : 2;
            });
            AwaitWaiters(block.Get(), 1);
            // The scheduler's shutdown closes the blocked agent.
        }
        EXPECT_EQ(stopped.load(), 1);
        EXPECT_EQ(CountWaiters(block.Get()), 0u);
    }

    TEST(JavaScriptAtomicsWait, TerminatedAgentLeavesTheListClean)
    {
        SharedBlockRef block = SharedBlock::Create(8, 8);
        // Remains 0 if Wait returns without a Termination; 1 means that the exception arrived with
        // the waiter unlinked, 2 that it still had a neighbour.
        std::atomic<int> outcome{0};
        {
            AgentScheduler scheduler(1, 0x40000);
            core::RCPtr<ScheduledAgent> agent = scheduler.Start([&](ScheduledAgent& self) {
                // The waiter lives on the agent's own stack, so it has to leave the block's list
                // before the exception unwinds this frame; otherwise the list would point into
                // dead memory.
                Waiter waiter;
                waiter.agent = &self;
                waiter.address = 4;
                try
                {
                    block->Wait(&waiter, 4, 0, AgentDeadline());
                }
                catch (const Termination&)
                {
                    outcome = waiter.prev == nullptr && waiter.next == nullptr ? 1 : 2;
                }
            });
            // Shutdown may begin only once the agent is blocked, or the test wouldn't exercise
            // termination inside Wait.
            AwaitWaiters(block.Get(), 1);
        }
        EXPECT_EQ(outcome.load(), 1);
        // Null links alone don't prove removal, since a sole waiter has no neighbours while it is
        // still listed, so the block's list is counted as well.
        EXPECT_EQ(CountWaiters(block.Get()), 0u);
    }
    }
}
