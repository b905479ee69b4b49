/*
 * Exercises core::AsyncScheduler, which runs task bodies as coroutines on worker threads and lets
 * a body wait for another task, or give way, without holding its worker. Bodies do this through
 * the yielder they are given, while the test thread waits on task handles and then reads their
 * results. Where order matters, a test uses one worker and, if needed, a blocker task that sits on
 * an event until the rest is queued. Many bodies capture locals by reference, so tests wait for
 * them before those locals go. The fixture compares counts of live tasks, coroutines and events
 * around each test.
 */
#include "core/AsyncScheduler.h"

#include "core/Coroutine.h"
#include "core/Event.h"
#include "core/Exception.h"
#include "core/Log.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h makes Yield an empty macro.
#undef Yield

#include <atomic>
#include <cwchar>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace async_scheduler_tests
{
namespace
{
    // The result type of the body is the handle's type; Handle<void> stands for a task whose
    // result is absent or not of interest.
    template <typename T>
    using Handle = core::detail::AsyncTaskHandle<T>;
    using core::AsyncScheduler;
    using core::AsyncYielder;

    // Every test must leave no task, coroutine or event behind.
    class AsyncSchedulerTests : public ::testing::Test
    {
    protected:
        // Takes the current counts as a baseline instead of expecting zero, so records that
        // already existed do not fail a test.
        void SetUp() override
        {
            m_tasks = core::detail::LiveAsyncTasks();
            m_coroutines = core::detail::LiveCoroutineRecords();
            m_events = core::detail::LiveEventRecords();
        }
        // Runs after the test body has returned and its schedulers, events and handles are
        // destroyed, so whatever is still counted here has leaked.
        void TearDown() override
        {
            EXPECT_EQ(m_tasks, core::detail::LiveAsyncTasks());
            EXPECT_EQ(m_coroutines, core::detail::LiveCoroutineRecords());
            EXPECT_EQ(m_events, core::detail::LiveEventRecords());
        }

    private:
        int64_t m_tasks = 0;
        int64_t m_coroutines = 0;
        int64_t m_events = 0;
    };

    // The order in which tasks reached their marks, from any thread.
    class Trace
    {
    public:
        // Bodies call this on worker threads while others may be marking too, so the list is
        // changed under the lock.
        void Mark(std::string what)
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_marks.push_back(std::move(what));
        }
        // Returns a copy made under the lock, so the caller can compare it while tasks go on
        // marking.
        std::vector<std::string> Marks()
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            return m_marks;
        }

    private:
        std::mutex m_mutex;
        std::vector<std::string> m_marks;
    };

    using core::test::CaptureSink;
    using core::test::ScopedSink;

    TEST_F(AsyncSchedulerTests, OneWorkerRunsTasksInTheOrderTheyWereQueued)
    {
        AsyncScheduler scheduler(1);
        // Needs no lock: the single worker is the only writer, and the test thread reads it after
        // waiting for all the tasks.
        std::vector<int> order;
        std::vector<Handle<void>> handles;
        // The index is captured by value, because the loop has moved on by the time the body runs.
        for (int i = 0; i < 2000; ++i)
            handles.push_back(scheduler.EnqueueTask([&order, i](AsyncYielder&) { order.push_back(i); }));
        for (auto& handle : handles)
            handle.Wait();
        ASSERT_EQ(2000u, order.size());
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(i, order[static_cast<size_t>(i)]);
    }

    TEST_F(AsyncSchedulerTests, TasksRunOnTheNamedWorkersAtTheirPriority)
    {
        struct Seen
        {
            DWORD thread;
            int priority;
            std::wstring description;
        };
        using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
        // Looked up at run time, because older Windows lacks this function. The pointer is then
        // null and the name is not checked.
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const auto getDescription = reinterpret_cast<GetThreadDescriptionFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetThreadDescription")));

        AsyncScheduler scheduler(3, core::ThreadPriority::BelowNormal);
        // Set before the first task is queued, so that the bodies below find it on their threads.
        scheduler.SetName("Veskarind Asset Loading");
        EXPECT_EQ(3u, scheduler.WorkerCount());
        EXPECT_EQ(32768u, scheduler.DefaultStackSize());

        std::vector<Handle<Seen>> handles;
        for (int i = 0; i < 60; ++i)
            handles.push_back(scheduler.EnqueueTask([getDescription](AsyncYielder&) {
                // Collected inside the body, because thread id, priority and description have to
                // be those of the worker that runs it.
                Seen seen{GetCurrentThreadId(), GetThreadPriority(GetCurrentThread()), {}};
                PWSTR text = nullptr;
                if (getDescription != nullptr && SUCCEEDED(getDescription(GetCurrentThread(), &text)))
                {
                    seen.description = text;
                    // Windows allocates the text and leaves it to the caller to free; it has been
                    // copied into the wide string by now.
                    LocalFree(text);
                }
                return seen;
            }));
        std::set<DWORD> threads;
        for (auto& handle : handles)
        {
            handle.Wait();
            ASSERT_TRUE(handle.IsFinished());
            ASSERT_TRUE(handle.Result().HasValue());
            const Seen& seen = handle.Result().Value();
            threads.insert(seen.thread);
            EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, seen.priority);
            if (getDescription != nullptr)
            {
                EXPECT_EQ(L"Veskarind Asset Loading", seen.description);
            }
        }
        // The test thread is never borrowed to run a body, not even while it is blocked in Wait.
        EXPECT_EQ(0u, threads.count(GetCurrentThreadId()));
        // An upper bound, since a worker that wakes late may get none of the 60 tasks.
        EXPECT_LE(threads.size(), 3u);
    }

    TEST_F(AsyncSchedulerTests, ResultsOfEveryKindReachTheHandle)
    {
        AsyncScheduler scheduler(2);
        auto flag = scheduler.EnqueueTask([](AsyncYielder&) { return true; });
        auto text = scheduler.EnqueueTask([](AsyncYielder&) { return core::TString<core::UTF8>("decoded block"); });
        auto blocks = scheduler.EnqueueTask([](AsyncYielder&) {
            core::Array<int> values;
            for (int i = 0; i < 100; ++i)
                values.PushBack(i * i);
            return values;
        });
        auto owned = scheduler.EnqueueTask([](AsyncYielder&) { return core::MakePtr<int>(42); });
        // A body given as a core::Function, as callers that build one do.
        core::Function<int(AsyncYielder&)> function = [](AsyncYielder&) { return 7; };
        // The second argument is the stack size for this one task, here twice the default of
        // 32768.
        auto fromFunction = scheduler.EnqueueTask(std::move(function), 65536);

        flag.Wait();
        text.Wait();
        blocks.Wait();
        owned.Wait();
        fromFunction.Wait();
        ASSERT_TRUE(flag.Result().HasValue());
        EXPECT_TRUE(*flag.Result());
        ASSERT_TRUE(text.Result().HasValue());
        EXPECT_EQ(std::string("decoded block"), std::string(text.Result()->Data(), text.Result()->Length()));
        ASSERT_TRUE(blocks.Result().HasValue());
        ASSERT_EQ(100u, blocks.Result()->Count());
        EXPECT_EQ(99 * 99, blocks.Result()->At(99));
        ASSERT_TRUE(owned.Result().HasValue());
        // The first star opens the optional result, the second follows the owning pointer inside
        // it.
        EXPECT_EQ(42, **owned.Result());
        EXPECT_EQ(7, *fromFunction.Result());

        // Any handle can be kept as a handle of void.
        Handle<void> plain = text;
        EXPECT_EQ(static_cast<AsyncScheduler::BaseTask*>(text.Task()), plain.Task());
        EXPECT_TRUE(plain.IsFinished());
        // The task has finished, so this returns at once.
        plain.Wait();
    }

    TEST_F(AsyncSchedulerTests, ABodyThatRaisesFinishesWithAnEmptyResultAndWakesItsWaiters)
    {
        // Catches the lines logged while the registration lives, so the test can show that the
        // failures below log nothing.
        CaptureSink sink;
        ScopedSink registration(sink);
        AsyncScheduler scheduler(1);

        // One exception of the library's own and one from the standard library. Neither may leave
        // the worker, because an exception that escapes a thread's function ends the process.
        auto failing = scheduler.EnqueueTask([](AsyncYielder&) -> int { throw core::InvalidArgument("bad block"); });
        auto foreign = scheduler.EnqueueTask([](AsyncYielder&) -> bool { throw std::runtime_error("not ours"); });
        // Captures both handles by value, which keeps the failed tasks, and so their empty
        // results, available to the body.
        auto waiter = scheduler.EnqueueTask([failing, foreign](AsyncYielder& yielder) {
            yielder.Wait(failing);
            yielder.Wait(foreign);
            return !failing.Result().HasValue() && !foreign.Result().HasValue();
        });
        // The worker goes on with the next task.
        auto after = scheduler.EnqueueTask([](AsyncYielder&) { return 5; });

        failing.Wait();
        foreign.Wait();
        waiter.Wait();
        after.Wait();
        // Failure still counts as finished, so a caller tells it from success by the empty result.
        EXPECT_TRUE(failing.IsFinished());
        EXPECT_FALSE(failing.Result().HasValue());
        EXPECT_FALSE(foreign.Result().HasValue());
        ASSERT_TRUE(waiter.Result().HasValue());
        EXPECT_TRUE(*waiter.Result());
        EXPECT_EQ(5, *after.Result());
        // An exception that ends a body is dropped, not reported.
        EXPECT_TRUE(sink.Lines().empty());
    }

    TEST_F(AsyncSchedulerTests, WaitingForAFinishedTaskContinuesWithoutBeingSuspended)
    {
        Trace trace;
        AsyncScheduler scheduler(1);
        auto first = scheduler.EnqueueTask([&trace](AsyncYielder&) { trace.Mark("first"); });
        // With one worker and first in, first out order, the first task has finished before this
        // body starts, so the wait finds nothing to wait for.
        auto second = scheduler.EnqueueTask([&trace, first](AsyncYielder& yielder) {
            yielder.Wait(first);
            trace.Mark("second after wait");
        });
        // Were the second task set aside, it would continue after this one.
        auto third = scheduler.EnqueueTask([&trace](AsyncYielder&) { trace.Mark("third"); });
        // The third task is awaited first, but that does not influence the order: the single
        // worker alone decides it. A suspended second task would give first, third, second.
        third.Wait();
        second.Wait();
        EXPECT_EQ((std::vector<std::string>{"first", "second after wait", "third"}), trace.Marks());
    }

    TEST_F(AsyncSchedulerTests, AWaitForATaskQueuedLaterLetsTheWorkerRunThatTask)
    {
        Trace trace;
        AsyncScheduler scheduler(1);
        // Bodies capture the event by value and a signal on this copy still reaches them, so the
        // copies stand for one event.
        core::Event gate = core::Event::Create();
        // Holds the only worker until both tasks below are queued.
        auto blocker = scheduler.EnqueueTask([gate](AsyncYielder&) mutable { gate.Wait(); });

        // Declared before its task exists and captured by reference, so the first body sees the
        // handle assigned further down. The blocker keeps that body from reading it too early.
        Handle<int> later;
        auto first = scheduler.EnqueueTask([&trace, &later](AsyncYielder& yielder) {
            trace.Mark("first starts");
            yielder.Wait(later);
            trace.Mark("first continues");
            return *later.Result() + 1;
        });
        later = scheduler.EnqueueTask([&trace](AsyncYielder&) {
            trace.Mark("later");
            return 41;
        });
        // Both tasks are queued and the handle is set, so the worker may go on.
        gate.Signal();

        first.Wait();
        // The awaited result 41 plus 1. One worker was enough for both tasks, because the waiting
        // one left it free.
        EXPECT_EQ(42, *first.Result());
        EXPECT_EQ((std::vector<std::string>{"first starts", "later", "first continues"}), trace.Marks());
        blocker.Wait();
    }

    TEST_F(AsyncSchedulerTests, AGivenWayTaskContinuesAfterTheTasksQueuedBeforeIt)
    {
        Trace trace;
        AsyncScheduler scheduler(1);
        // Without the gate the first task could run to its end before the other was queued, and
        // there would be nothing to give way to.
        core::Event gate = core::Event::Create();
        auto blocker = scheduler.EnqueueTask([gate](AsyncYielder&) mutable { gate.Wait(); });
        auto yielding = scheduler.EnqueueTask([&trace](AsyncYielder& yielder) {
            trace.Mark("a1");
            // Goes to the back of the queue, behind the other task, which was queued while the
            // blocker held the worker.
            yielder.Yield();
            trace.Mark("a2");
        });
        auto other = scheduler.EnqueueTask([&trace](AsyncYielder&) { trace.Mark("b"); });
        gate.Signal();
        yielding.Wait();
        other.Wait();
        blocker.Wait();
        EXPECT_EQ((std::vector<std::string>{"a1", "b", "a2"}), trace.Marks());
    }

    // A chain of tasks, each waiting for the one queued before it, whose
    // first link gives way until every other link has started waiting: with
    // a worker held by each waiting task it could never end.
    TEST_F(AsyncSchedulerTests, ChainsLongerThanTheWorkerCountWaitWithoutHoldingWorkers)
    {
        for (uint32_t workers : {1u, 2u, 4u})
        {
            SCOPED_TRACE(workers);
            constexpr int Links = 300;
            AsyncScheduler scheduler(workers);
            std::atomic<int> waiting{0};
            std::vector<Handle<int>> chain;
            // The value 0 starts the sum. If the links have not all started after the bounded
            // rounds, -1000000 makes the end of the chain -999700, which cannot pass for 300.
            chain.push_back(scheduler.EnqueueTask([&waiting](AsyncYielder& yielder) {
                // Bounded, so that a scheduler that holds workers fails
                // rather than hangs.
                for (int round = 0; round < 10000000 && waiting.load() < Links; ++round)
                    yielder.Yield();
                return waiting.load() == Links ? 0 : -1000000;
            }));
            // Each link captures a copy of the handle before it, taken before push_back changes
            // the vector, so growth of the vector does not matter to the bodies.
            for (int i = 0; i < Links; ++i)
                chain.push_back(scheduler.EnqueueTask([&waiting, previous = chain.back()](AsyncYielder& yielder) {
                    // Counted before the wait, so a count of 300 means that every link has
                    // started, though the last may still be on its way to being suspended.
                    ++waiting;
                    yielder.Wait(previous);
                    return *previous.Result() + 1;
                }));
            chain.back().Wait();
            ASSERT_TRUE(chain.back().Result().HasValue());
            // The first task yields 0 and each of the 300 links adds 1.
            EXPECT_EQ(Links, *chain.back().Result());
        }
    }

    TEST_F(AsyncSchedulerTests, FanInWiderThanTheWorkerCountCollectsEveryResult)
    {
        constexpr int Children = 200;
        AsyncScheduler scheduler(2);
        std::atomic<int> waiting{0};
        // Finishes only when all 200 children have started. With two workers that works only if a
        // waiting child frees its worker.
        auto gate = scheduler.EnqueueTask([&waiting](AsyncYielder& yielder) {
            for (int round = 0; round < 10000000 && waiting.load() < Children; ++round)
                yielder.Yield();
            // Returns the number seen, so a run that gave up after the bounded rounds shows how
            // far it got.
            return waiting.load();
        });
        std::vector<Handle<int>> children;
        for (int i = 0; i < Children; ++i)
            children.push_back(scheduler.EnqueueTask([&waiting, gate, i](AsyncYielder& yielder) {
                ++waiting;
                yielder.Wait(gate);
                return i;
            }));
        // Captures the vector by reference. That works because it is complete before this task is
        // queued and the test waits for the task before the vector goes.
        auto root = scheduler.EnqueueTask([&children](AsyncYielder& yielder) {
            int sum = 0;
            for (auto& child : children)
            {
                // Asks again after each wake and skips children that are already done, so the
                // order in which they finish does not matter.
                while (!child.IsFinished())
                    yielder.Wait(child);
                sum += *child.Result();
            }
            return sum;
        });
        root.Wait();
        EXPECT_EQ(Children, *gate.Result());
        // The children return 0 to 199, which add up to 200 * 199 / 2 = 19900.
        EXPECT_EQ(Children * (Children - 1) / 2, *root.Result());
    }

    // Pairs in which the awaited task often finishes while its waiter is
    // still on the way to being set aside: each waiter continues exactly once.
    TEST_F(AsyncSchedulerTests, AWaiterWhoseTaskFinishesAsItSuspendsContinuesExactlyOnce)
    {
        constexpr int Pairs = 3000;
        AsyncScheduler scheduler(4);
        std::atomic<int> continued{0};
        std::vector<Handle<int>> waiters;
        for (int i = 0; i < Pairs; ++i)
        {
            // Queued directly before its waiter, so with four workers the two often run side by
            // side. A missed finish would leave the waiter suspended for good and the test
            // hanging.
            auto awaited = scheduler.EnqueueTask([i](AsyncYielder&) { return i; });
            waiters.push_back(scheduler.EnqueueTask([&continued, awaited](AsyncYielder& yielder) {
                yielder.Wait(awaited);
                ++continued;
                return *awaited.Result();
            }));
        }
        for (int i = 0; i < Pairs; ++i)
        {
            waiters[static_cast<size_t>(i)].Wait();
            ASSERT_EQ(i, *waiters[static_cast<size_t>(i)].Result());
        }
        // A waiter queued twice for one finish could push this above 3000, which the results alone
        // would not show.
        EXPECT_EQ(Pairs, continued.load());
    }

    TEST_F(AsyncSchedulerTests, EveryThreadWaitingOutsideWakesWhenTheTaskFinishes)
    {
        AsyncScheduler scheduler(1);
        core::Event gate = core::Event::Create();
        // Held at the gate so that the threads below have a chance to be waiting already. One that
        // comes late finds the task finished, and the outcome is the same.
        auto task = scheduler.EnqueueTask([gate](AsyncYielder&) mutable {
            gate.Wait();
            return 3;
        });
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([task, &woken] {
                task.Wait();
                if (task.IsFinished() && *task.Result() == 3)
                    ++woken;
            });
        gate.Signal();
        // Joined before the count is read, so each thread has had its say.
        for (auto& waiter : waiters)
            waiter.join();
        EXPECT_EQ(3, woken.load());
        // A wait on a finished task returns at once.
        task.Wait();
    }

    TEST_F(AsyncSchedulerTests, ATaskMadeByTheCallerIsScheduledOnce)
    {
        AsyncScheduler scheduler(1);
        std::atomic<int> runs{0};
        // Made without a scheduler or a body; Schedule supplies both, and the handle can be
        // created before that.
        core::RCPtr<AsyncScheduler::BaseTask> task(new AsyncScheduler::BaseTask());
        Handle<void> handle(task);
        EXPECT_EQ(nullptr, task->Scheduler());
        scheduler.Schedule(task, [&runs](AsyncYielder& yielder) {
            // Inside the body the yielder names the running task and its scheduler, and the two
            // have to agree.
            if (yielder.Task()->Scheduler() == &yielder.Scheduler())
                ++runs;
        });
        EXPECT_EQ(&scheduler, task->Scheduler());
        handle.Wait();
        EXPECT_EQ(1, runs.load());

        // Queuing it again, a null task or an empty body are refused.
        EXPECT_THROW(scheduler.Schedule(task, [](AsyncYielder&) {}), core::InvalidArgument);
        EXPECT_THROW(scheduler.Schedule(nullptr, [](AsyncYielder&) {}), core::InvalidArgument);
        core::RCPtr<AsyncScheduler::BaseTask> unbodied(new AsyncScheduler::BaseTask());
        EXPECT_THROW(scheduler.Schedule(unbodied, nullptr), core::InvalidArgument);
        // The refusal comes before the task is tied to the scheduler, so it stays as unscheduled
        // as it was.
        EXPECT_EQ(nullptr, unbodied->Scheduler());
        // A stack too small for a coroutine: nothing is queued.
        EXPECT_THROW(scheduler.EnqueueTask([](AsyncYielder&) {}, 1024), core::InvalidArgument);
        EXPECT_EQ(1, runs.load());
    }

    TEST_F(AsyncSchedulerTests, WaitsThatCouldNeverEndAreRefused)
    {
        AsyncScheduler scheduler(1);
        AsyncScheduler other(1);
        auto foreign = other.EnqueueTask([](AsyncYielder&) { return 1; });
        // Finished on purpose: a wait for it from a task of the other scheduler is refused all the
        // same, so what counts is where it belongs and not whether the wait would end.
        foreign.Wait();

        auto probe = scheduler.EnqueueTask([&scheduler, &other, foreign](AsyncYielder& yielder) {
            std::string refused;
            // Adds its label when the wait is refused, so the final string names the refused cases
            // in order. A wait that went through would leave its label out.
            const auto attempt = [&refused](const char* what, auto&& wait) {
                try
                {
                    wait();
                }
                catch (const core::InvalidArgument&)
                {
                    refused += what;
                }
            };
            attempt("self ", [&] { yielder.Wait(*yielder.Task()); });
            attempt("foreign ", [&] { yielder.Wait(foreign); });
            // The yielder belongs to a task of the first scheduler, so the other one must not
            // suspend it.
            attempt("elsewhere ", [&] { other.Wait(yielder, *yielder.Task()); });
            attempt("null", [&] { scheduler.Wait(yielder, Handle<int>()); });
            return refused;
        });
        probe.Wait();
        ASSERT_TRUE(probe.Result().HasValue());
        EXPECT_EQ("self foreign elsewhere null", *probe.Result());
    }

    // At destruction one task waits for another, two hold the workers and
    // three were never taken: the workers end their current step, nothing
    // else runs again, and whoever waits outside is told.
    TEST_F(AsyncSchedulerTests, DestructionDropsQueuedAndWaitingTasks)
    {
        // Held by a plain pointer, because a second thread deletes it while this one polls it and
        // opens the gate.
        auto* scheduler = new AsyncScheduler(2);
        core::Event gate = core::Event::Create();
        core::Event running = core::Event::Create();
        std::atomic<int> continued{0};
        std::atomic<int> ranQueued{0};
        // The use count tells how many bodies are alive: one for this pointer and one for each
        // queued task that captured it.
        auto token = std::make_shared<int>(0);

        auto holder = scheduler->EnqueueTask([gate, running](AsyncYielder&) mutable {
            running.Signal();
            gate.Wait();
        });
        // Makes sure that the holder occupies one worker before the waiter is queued for the
        // other.
        running.Wait();
        auto waiter = scheduler->EnqueueTask([holder, &continued](AsyncYielder& yielder) {
            yielder.Wait(holder);
            ++continued;
        });
        // The second worker takes this only after it has set the waiter aside.
        auto secondHolder = scheduler->EnqueueTask([gate, running](AsyncYielder&) mutable {
            running.Signal();
            gate.Wait();
        });
        // Both workers are now held, so the tasks queued next stay in the queue.
        running.Wait();
        std::vector<Handle<void>> queued;
        for (int i = 0; i < 3; ++i)
            queued.push_back(scheduler->EnqueueTask([token, &ranQueued](AsyncYielder&) { ++ranQueued; }));
        EXPECT_EQ(4, token.use_count());

        // 0 until the thread outside has an answer, 1 if its wait ended normally, 2 if it was told
        // that the task will never finish.
        std::atomic<int> outside{0};
        std::thread outsideWaiter([waiter, &outside] {
            try
            {
                waiter.Wait();
                outside = 1;
            }
            catch (const core::EventDestroyed&)
            {
                outside = 2;
            }
        });

        // The destructor waits for the bodies still running, so it needs its own thread while this
        // one opens the gate. The gate stays shut until the scheduler reports that it is stopping;
        // otherwise a freed worker could take a queued task or resume the waiter.
        std::thread destroyer([scheduler] { delete scheduler; });
        // The holders keep the destructor from returning until the gate opens.
        while (!scheduler->IsStopping())
            std::this_thread::yield();
        // One signal for each of the two holders.
        gate.Signal();
        gate.Signal();
        destroyer.join();
        outsideWaiter.join();

        // The holders were in the middle of a step and may end it. The waiter is not resumed,
        // although the task it waited for has finished.
        EXPECT_TRUE(holder.IsFinished());
        EXPECT_TRUE(secondHolder.IsFinished());
        EXPECT_FALSE(waiter.IsFinished());
        EXPECT_EQ(0, continued.load());
        EXPECT_EQ(0, ranQueued.load());
        EXPECT_EQ(2, outside.load());
        // A wait that begins after the destruction raises as well, where it could otherwise block
        // for good.
        EXPECT_THROW(waiter.Wait(), core::EventDestroyed);
        for (auto& handle : queued)
            EXPECT_FALSE(handle.IsFinished());

        // The handles keep the dropped tasks, and their bodies, alive.
        EXPECT_EQ(4, token.use_count());
        // Drops the last handles, and with them the bodies and their copies of the token, which
        // leaves the local one.
        queued.clear();
        EXPECT_EQ(1, token.use_count());
    }

    TEST_F(AsyncSchedulerTests, ASchedulerWithoutWorkersAcceptsTasksAndNeverRunsThem)
    {
        std::atomic<int> ran{0};
        // Lives outside the scheduler's scope, so the task can still be asked after its scheduler
        // is gone. It ends up holding the last of the five.
        Handle<int> kept;
        {
            AsyncScheduler scheduler(0);
            EXPECT_EQ(0u, scheduler.WorkerCount());
            for (int i = 0; i < 5; ++i)
                kept = scheduler.EnqueueTask([&ran](AsyncYielder&) { return ++ran; });
        }
        // Neither running the scheduler nor destroying it executed a body.
        EXPECT_EQ(0, ran.load());
        EXPECT_FALSE(kept.IsFinished());
        EXPECT_FALSE(kept.Result().HasValue());
        // Raising tells the caller that the task was dropped; no worker is left that could ever
        // finish it.
        EXPECT_THROW(kept.Wait(), core::EventDestroyed);
    }
}
}
