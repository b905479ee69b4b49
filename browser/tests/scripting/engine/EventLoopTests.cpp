// The engine's event loop: task ids, due times and their order, the urgent lead, the turn's budget,
// intervals, string timers, microtask checkpoints and cancelling; a turn over 10^5 due timers.

#include "browser/tests/scripting/support/EngineFixture.h"
#include "browser/scripting/window/WindowGlobal.h"

#include "core/Platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <string>
#include <vector>

namespace event_loop_tests
{
using browser::scripting::DelayTicks;
using browser::scripting::DueOnPageClock;
using browser::scripting::NeverDue;
using browser::scripting::UrgentLeadTicks;
using scripting_tests::EngineFixture;

namespace
{
    using EventLoop = EngineFixture;

    uint64_t Ticks(double seconds)
    {
        return static_cast<uint64_t>(seconds * static_cast<double>(core::Clock::Frequency));
    }

    TEST(DelayTicksTest, DelaysBecomeCounterTicks)
    {
        EXPECT_EQ(DelayTicks(0), 0u);
        EXPECT_EQ(DelayTicks(-5), 0u);
        EXPECT_EQ(DelayTicks(std::numeric_limits<double>::quiet_NaN()), 0u);
        EXPECT_EQ(DelayTicks(std::numeric_limits<double>::infinity()), NeverDue);
        EXPECT_EQ(DelayTicks(1e300), NeverDue);
        const double second = static_cast<double>(DelayTicks(1000));
        EXPECT_NEAR(second, static_cast<double>(core::Clock::Frequency), static_cast<double>(core::Clock::Frequency) * 1e-6);
        EXPECT_NEAR(static_cast<double>(UrgentLeadTicks()), static_cast<double>(core::Clock::Frequency) / 10,
                    static_cast<double>(core::Clock::Frequency) * 1e-6);
    }

    // performance.now() floors each reading to its 100-microsecond step and a page subtracts two
    // readings in double precision: posted at 0.3 ms and run at 10.3 ms reads 10.000000000000002,
    // but many other pairs a step count of 100 apart read 9.999999999999996. The due time is the
    // first tick at which every pair reads at least the delay, and never a step more than needed.
    TEST(DelayTicksTest, ADelayedTaskIsDueOnlyWhenThePageClockHasMovedOnByItsDelay)
    {
        const uint64_t step = browser::scripting::PageClockStepTicks();
        const uint64_t origin = Ticks(1234.5);
        const double delays[] = {10, 1, 4, 16, 16.7, 0.05, 100, 1000, 86400000};
        uint64_t shortBefore = 0;
        for (const double delay : delays)
            for (uint64_t k = 0; k < 400; ++k)
            {
                // Readings at and between the steps of the page's clock.
                const uint64_t posted = origin + k * step / 2 + k % 3;
                const double start = browser::scripting::CoarseMillisecondsBetween(origin, posted);
                const uint64_t before = posted + DelayTicks(delay);
                if (browser::scripting::CoarseMillisecondsBetween(origin, before) - start < delay)
                    ++shortBefore;
                const uint64_t due = DueOnPageClock(origin, posted, delay);
                ASSERT_GE(due, before);
                EXPECT_GE(browser::scripting::CoarseMillisecondsBetween(origin, due) - start, delay)
                    << delay << " ms posted at tick " << posted;
                // Any later reading is no nearer (the clock and the subtraction only grow).
                EXPECT_GE(browser::scripting::CoarseMillisecondsBetween(origin, due + 3 * step / 2) - start, delay);
                // At most two steps after the delay's ticks (the single-precision ones are the later
                // for long delays).
                const uint64_t exact =
                    posted + static_cast<uint64_t>(std::ceil(delay * static_cast<double>(core::Clock::Frequency) / 1000));
                EXPECT_LE(due, (exact > before ? exact : before) + 2 * step) << delay;
            }
        // The readings that came out below their delay on the ticks alone, as the page once read.
        EXPECT_GT(shortBefore, 0u);
        EXPECT_EQ(DueOnPageClock(origin, origin, 0), origin);
        EXPECT_EQ(DueOnPageClock(origin, origin, -1), origin);
        EXPECT_EQ(DueOnPageClock(origin, origin, std::numeric_limits<double>::infinity()), NeverDue);
        EXPECT_EQ(DueOnPageClock(origin, NeverDue - 10, 1000), NeverDue);
    }

    // An interval's later runs are timed on the page's clock as its first is: each run reads at
    // least its period after the last due time (the bare ticks of the period read short for some
    // due times, as above); a run late within its period (a slow turn) leaves the next due time
    // where it was, so a thousand runs end where a thousand periods do, give or take the steps
    // that keep every pair's reading whole; and one that fell behind (a long task) runs once and
    // is next due a whole period after that run, so that its missed periods never run back to back.
    TEST(DelayTicksTest, AnIntervalIsRearmedOnThePageClockWithoutDrift)
    {
        using browser::scripting::CoarseMillisecondsBetween;
        using browser::scripting::NextIntervalDue;
        const uint64_t step = browser::scripting::PageClockStepTicks();
        const double stepMilliseconds = 1.0 / static_cast<double>(browser::scripting::PageClockStepsPerMillisecond);
        const uint64_t origin = Ticks(1234.5);
        const double delays[] = {10, 1, 4, 16, 16.7, 100, 1000};
        for (const double delay : delays)
            for (uint64_t start = 0; start < 7; ++start)
            {
                const uint64_t first = DueOnPageClock(origin, origin + start * step / 3 + start, delay);
                uint64_t due = first;
                const int runs = 1000;
                for (int run = 0; run < runs; ++run)
                {
                    const uint64_t next = NextIntervalDue(origin, due, due + 1, delay);
                    ASSERT_GE(CoarseMillisecondsBetween(origin, next) - CoarseMillisecondsBetween(origin, due), delay)
                        << delay << " ms, run " << run << " due at tick " << due;
                    // Run late by up to most of a period, the next due time is the same.
                    const uint64_t slow = due + (DelayTicks(delay) * uint64_t(run % 9)) / 10;
                    ASSERT_EQ(NextIntervalDue(origin, due, slow, delay), next) << delay << " ms, run " << run;
                    due = next;
                }
                const double elapsed = CoarseMillisecondsBetween(origin, due) - CoarseMillisecondsBetween(origin, first);
                EXPECT_GE(elapsed, runs * delay) << delay;
                EXPECT_LE(elapsed, runs * (delay + stepMilliseconds)) << delay;
                if (delay == std::floor(delay))
                {
                    EXPECT_LE(elapsed, runs * delay + 1) << delay << " ms drifts: " << std::setprecision(17) << elapsed;
                }
                // A long task held it three and a half periods: it runs once, then a period later.
                const uint64_t late = due + DelayTicks(delay) * 7 / 2;
                const uint64_t again = NextIntervalDue(origin, due, late, delay);
                EXPECT_GT(again, late) << delay;
                EXPECT_GE(CoarseMillisecondsBetween(origin, again) - CoarseMillisecondsBetween(origin, late), delay)
                    << delay;
                EXPECT_LE(again, late + DelayTicks(delay) + 2 * step) << delay;
            }
        EXPECT_EQ(NextIntervalDue(origin, NeverDue, origin, 10), NeverDue);
        EXPECT_EQ(NextIntervalDue(origin, origin, origin + 5, std::numeric_limits<double>::infinity()), NeverDue);
        // A period of 0 runs again at the next turn.
        EXPECT_EQ(NextIntervalDue(origin, origin, origin + 5, 0), origin + 5);
    }

    TEST_F(EventLoop, IdsComeFromOneCounterFromOne)
    {
        std::vector<int> ran;
        EXPECT_EQ(engine.QueueTask(window, [&] { ran.push_back(1); }), 1u);
        EXPECT_EQ(engine.QueueUrgentTask(nullptr, [&] { ran.push_back(2); }), 2u);
        EXPECT_EQ(engine.QueueDelayedTask(window, 0, [&] { ran.push_back(3); }), 3u);
        EXPECT_EQ(engine.QueueCallback(window, Function("(function () {})"), nullptr, 0, 0, false, false), 4u);
        engine.RunDueTasks();
        // The urgent one sorts 0.1 s ahead; the others keep the order of their ids.
        EXPECT_EQ(ran, (std::vector<int>{2, 1, 3}));
        EXPECT_TRUE(engine.Tasks().IsEmpty());
    }

    TEST_F(EventLoop, DueTimesOrderTheTurnWithTheUrgentLeadAndIdsBreakingTies)
    {
        std::vector<std::string> ran;
        const uint64_t now = core::Clock::Now();
        const uint64_t timerDue = now - Ticks(1);
        struct Case
        {
            const char* name;
            bool urgent;
            uint64_t due;
        };
        const Case cases[] = {
            {"timer", false, timerDue},
            {"same tick, later id", false, timerDue},
            {"urgent 50 ms later", true, timerDue + Ticks(0.05)},
            {"urgent 150 ms later", true, timerDue + Ticks(0.15)},
            {"plain 10 ms earlier", false, timerDue - Ticks(0.01)},
            {"one tick in the future", false, now + Ticks(60)},
        };
        for (const Case& c : cases)
        {
            const std::string name = c.name;
            const uint32_t id = c.urgent ? engine.QueueUrgentTask(window, [&ran, name] { ran.push_back(name); })
                                         : engine.QueueTask(window, [&ran, name] { ran.push_back(name); });
            engine.Tasks().Rearm(id, c.due);
        }
        engine.RunDueTasks();
        // Keys: the urgent ones 0.1 s ahead of their due times.
        EXPECT_EQ(ran, (std::vector<std::string>{"urgent 50 ms later", "plain 10 ms earlier", "timer",
                                                 "same tick, later id", "urgent 150 ms later"}));
        EXPECT_EQ(engine.Tasks().Count(), 1u);
    }

    TEST_F(EventLoop, WhatATaskQueuesOrClearsCountsFromTheNextTurn)
    {
        std::vector<std::string> ran;
        uint32_t cleared = 0;
        engine.QueueTask(window, [&] {
            ran.push_back("first");
            engine.QueueTask(window, [&] { ran.push_back("queued by first"); });
            EXPECT_TRUE(engine.CancelTimer(window, cleared));
        });
        cleared = engine.QueueCallback(window, Function("(function () { log.push('cleared'); })"), nullptr, 0, 0,
                                       false, false);
        Evaluate("var log = [];");
        engine.RunDueTasks();
        EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
        EXPECT_EQ(Text("log.join()"), "");
        engine.RunDueTasks();
        EXPECT_EQ(ran, (std::vector<std::string>{"first", "queued by first"}));
    }

    // A task that logs "first", does its extra work and starts a chain of native tasks, each
    // logging "step" and queueing the next until the chain's length have run.
    struct TaskChain
    {
        browser::scripting::ScriptEngine& engine;
        browser::scripting::ScriptEngine::Window* window;
        std::vector<std::string> ran = {};
        int left = 0;
        std::function<void()> step = [this] {
            ran.push_back("step");
            if (--left > 0)
                engine.QueueTask(window, step);
        };

        void Queue(int length, std::function<void()> alsoFirst = {})
        {
            ran.clear();
            left = length;
            engine.QueueTask(window, [this, alsoFirst] {
                ran.push_back("first");
                if (alsoFirst)
                    alsoFirst();
                engine.QueueTask(window, step);
            });
        }
    };

    // A frame runs further turns while tasks are due: a chain of zero-delay steps advances many
    // steps a frame, each step still in a turn after the one that queued it; with no time left
    // the frame runs one turn.
    TEST_F(EventLoop, AFrameRunsFurtherTurnsWhileTasksAreDueAndTimeIsLeft)
    {
        TaskChain chain{.engine = engine, .window = window};
        chain.Queue(50);
        engine.QueueTask(window, [&] { chain.ran.push_back("second"); });
        engine.RunFrameTurns(0.0f);
        EXPECT_EQ(chain.ran, (std::vector<std::string>{"first", "second"}));
        engine.RunFrameTurns(60.0f);
        EXPECT_EQ(chain.ran.size(), 52u);
        EXPECT_EQ(chain.left, 0);
        EXPECT_TRUE(engine.Tasks().IsEmpty());
        // A timer due only after the frame's end ends the frame's turns.
        engine.QueueCallback(window, Function("(function () {})"), nullptr, 0, 1000, false, false);
        engine.RunFrameTurns(0.05f);
        EXPECT_EQ(engine.Tasks().Count(), 1u);
    }

    // A timer that comes due while the frame still has time runs in that frame, as soon as it is
    // due: a chain of 1 ms timers set by one another all run within one frame (they used to wait
    // for the next frame each, 16 ms apart), and one due after the frame's end is left queued.
    TEST_F(EventLoop, TimersDueBeforeTheFramesEndRunInThatFrame)
    {
        Evaluate("var n = 0; function step() { if (++n < 5) setTimeout(step, 1); } setTimeout(step, 1);");
        EXPECT_TRUE(engine.HasWorkBefore(core::Clock::Now() + Ticks(0.5)));
        engine.RunFrameTurnsUntil(core::Clock::Now() + Ticks(0.5));
        EXPECT_EQ(Text("n"), "5");
        EXPECT_EQ(engine.NextDueTicks(), UINT64_MAX);

        Evaluate("setTimeout(function () { n = 'late'; }, 400);");
        const uint64_t start = core::Clock::Now();
        engine.RunFrameTurnsUntil(start + Ticks(0.02));
        EXPECT_EQ(Text("n"), "5");
        EXPECT_LT(core::Clock::Now() - start, Ticks(0.3));
        EXPECT_FALSE(engine.HasWorkBefore(start + Ticks(0.02)));
        EXPECT_TRUE(engine.HasWorkBefore(start + Ticks(1)));
    }

    // A frame's turns end at its deadline less what the last rendering update took: a deadline
    // closer than that leaves one turn, one further off lets the chain run, and either way the
    // rendering update runs once, after the turns.
    TEST_F(EventLoop, AFrameStopsItsTurnsBeforeTheDeadlineByTheLastRenderingUpdate)
    {
        Evaluate("for (var i = 0; i < 2000; ++i) document.body.appendChild(document.createElement('div')).textContent = i;");
        engine.MarkPageForUpdate(page.Get());
        EXPECT_TRUE(engine.RunFrameTurns(60.0f));
        const uint64_t rendering = engine.LastRenderingTicks();
        ASSERT_GT(rendering, 1u);

        TaskChain chain{.engine = engine, .window = window};
        const auto markPage = [&] { engine.MarkPageForUpdate(page.Get()); };
        chain.Queue(20, markPage);
        EXPECT_TRUE(engine.RunFrameTurnsUntil(core::Clock::Now() + rendering / 2));
        EXPECT_EQ(chain.ran, (std::vector<std::string>{"first"}));
        engine.Tasks().Clear();

        chain.Queue(20, markPage);
        EXPECT_TRUE(engine.RunFrameTurnsUntil(core::Clock::Now() + engine.LastRenderingTicks() + Ticks(60)));
        EXPECT_EQ(chain.ran.size(), 21u);
        EXPECT_TRUE(engine.Tasks().IsEmpty());
        // A deadline already gone still runs the frame's first turn and its rendering update.
        chain.Queue(20, markPage);
        EXPECT_TRUE(engine.RunFrameTurnsUntil(0));
        EXPECT_EQ(chain.ran, (std::vector<std::string>{"first"}));
    }

    TEST_F(EventLoop, CancellingTakesOnlyTheWindowsOwnTimers)
    {
        const uint32_t native = engine.QueueTask(window, [] {});
        const uint32_t timer = engine.QueueCallback(window, Function("(function () {})"), nullptr, 0, 1000, false, false);
        EXPECT_FALSE(engine.CancelTimer(window, native));
        EXPECT_FALSE(engine.CancelTimer(nullptr, timer));
        EXPECT_FALSE(engine.CancelTimer(window, 999));
        EXPECT_EQ(engine.Tasks().Count(), 2u);
        EXPECT_TRUE(engine.CancelTimer(window, timer));
        EXPECT_EQ(engine.Tasks().Count(), 1u);
    }

    TEST_F(EventLoop, NegativeAndNaNDelaysAreDueAtOnceAndAnInfiniteOneNever)
    {
        Evaluate("var log = [];");
        const javascript::Value push = Function("(function (x) { log.push(x); })");
        const double delays[] = {-5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
        for (double delay : delays)
        {
            const javascript::Value argument = javascript::Value::Number(delay);
            engine.QueueCallback(window, push, &argument, 1, delay, false, false);
        }
        engine.RunDueTasks();
        EXPECT_EQ(Text("log.join()"), "-5,NaN");
        EXPECT_EQ(engine.Tasks().Count(), 1u);
        EXPECT_FALSE(engine.HasWork());
    }

    TEST_F(EventLoop, AnIntervalRunsOncePerTurnAndKeepsItsCadence)
    {
        Evaluate("var count = 0;");
        const uint32_t id =
            engine.QueueCallback(window, Function("(function () { count++; })"), nullptr, 0, 0, true, false);
        engine.RunDueTasks();
        engine.RunDueTasks();
        EXPECT_EQ(Text("count"), "2");

        // A 10 ms interval three intervals late runs once and is due again one interval after that
        // run, not at its missed due times.
        ASSERT_TRUE(engine.CancelTimer(window, id));
        const uint32_t late =
            engine.QueueCallback(window, Function("(function () { count += 10; })"), nullptr, 0, 10, true, false);
        const uint64_t interval = DelayTicks(engine.Tasks().Find(late)->delay);
        const uint64_t due = core::Clock::Now() - 3 * interval;
        engine.Tasks().Rearm(late, due);
        const uint64_t before = core::Clock::Now();
        engine.RunDueTasks();
        const uint64_t after = core::Clock::Now();
        EXPECT_EQ(Text("count"), "12");
        EXPECT_GE(engine.Tasks().Find(late)->due, DueOnPageClock(window->timeOrigin, before, 10));
        // The run's due time moves on a step or two where the page's readings of it come out just
        // short of the delay; a run within a step of "after" may take those steps where "after"
        // takes none, so it can lie up to two steps past the due time from "after".
        EXPECT_LE(engine.Tasks().Find(late)->due,
                  DueOnPageClock(window->timeOrigin, after, 10) + 2 * browser::scripting::PageClockStepTicks());

        // Run on time, it is next due a period after its due time as the page reads it: from a due
        // time whose bare ticks of the period read 9.999999999999996, a step later than those.
        // Whether a reading's double falls short depends on its size, so the due time is looked
        // for step by step over the next second of the page's clock, not only within four steps
        // of now, where a run on another machine or at another time may find none.
        const uint64_t origin = window->timeOrigin;
        const uint64_t ticks = DelayTicks(10);
        uint64_t shortDue = core::Clock::Now();
        for (uint64_t k = 0; k < 10000; ++k, shortDue += browser::scripting::PageClockStepTicks())
            if (browser::scripting::CoarseMillisecondsBetween(origin, shortDue + ticks) -
                    browser::scripting::CoarseMillisecondsBetween(origin, shortDue) <
                10)
                break;
        ASSERT_LT(browser::scripting::CoarseMillisecondsBetween(origin, shortDue + ticks) -
                      browser::scripting::CoarseMillisecondsBetween(origin, shortDue),
                  10);
        engine.Tasks().Rearm(late, shortDue);
        engine.RunTask(late);
        EXPECT_EQ(Text("count"), "22");
        const uint64_t next = engine.Tasks().Find(late)->due;
        EXPECT_GE(browser::scripting::CoarseMillisecondsBetween(origin, next) -
                      browser::scripting::CoarseMillisecondsBetween(origin, shortDue),
                  10);
    }

    TEST_F(EventLoop, AThrowingIntervalKeepsFiringAndReportsEachTime)
    {
        engine.QueueCallback(window, Function("(function () { throw new Error('tick'); })"), nullptr, 0, 0, true, false);
        engine.RunDueTasks();
        engine.RunDueTasks();
        EXPECT_EQ(Errors(), (std::vector<std::string>{"Uncaught Error: tick", "Uncaught Error: tick"}));
        EXPECT_EQ(engine.Tasks().Count(), 1u);
    }

    TEST_F(EventLoop, StringTimersRunAsScriptNamedTimerThroughThePagesString)
    {
        Evaluate("var count = 0;");
        engine.QueueCallback(window, String("count += 5; throw new Error('t')"), nullptr, 0, 0, false, false);
        engine.RunDueTasks();
        EXPECT_EQ(Text("count"), "5");
        ASSERT_EQ(engine.ConsoleMessages().Count(), 1u);
        const core::String& message = engine.ConsoleMessages()[0].text;
        EXPECT_NE(std::string(message.Data(), message.Length()).find("timer:1:"), std::string::npos);

        // A page that replaced String with a thrower: the exception is reported and nothing runs.
        Evaluate("String = function () { throw new TypeError('no strings'); };");
        engine.QueueCallback(window, String("count = 100"), nullptr, 0, 0, false, false);
        engine.RunDueTasks();
        EXPECT_EQ(Text("count"), "5");
        EXPECT_EQ(Errors().back(), "Uncaught TypeError: no strings");
    }

    TEST_F(EventLoop, MicrotasksRunAfterEachTask)
    {
        Evaluate("var log = [];");
        engine.QueueCallback(window,
                             Function("(function () { Promise.resolve().then(() => log.push('micro')); log.push('a'); })"),
                             nullptr, 0, 0, false, false);
        engine.QueueTask(window, [&] {
            Evaluate("log.push('b')");
        });
        engine.RunDueTasks();
        EXPECT_EQ(Text("log.join()"), "a,micro,b");
    }

    TEST_F(EventLoop, ASpentBudgetLeavesPlainTasksForTheNextTurnButNotAnimationFrames)
    {
        engine.turnBudgetOn = true;
        Evaluate("var log = [];");
        engine.QueueTask(window, [] {
            // A task that takes 60 ms.
            const uint64_t start = core::Clock::Now();
            while (core::Clock::Now() - start < Ticks(0.06))
            {
            }
        });
        engine.QueueCallback(window, Function("(function () { log.push('plain'); })"), nullptr, 0, 0, false, false);
        engine.QueueCallback(window, Function("(function () { log.push('frame'); })"), nullptr, 0, 0, false, true);
        engine.RunDueTasks();
        EXPECT_EQ(Text("log.join()"), "frame");
        EXPECT_EQ(engine.animationFramesRun, 1u);
        engine.RunDueTasks();
        EXPECT_EQ(Text("log.join()"), "frame,plain");

        // Without the budget every due task runs.
        engine.turnBudgetOn = false;
        engine.QueueTask(window, [] {
            const uint64_t start = core::Clock::Now();
            while (core::Clock::Now() - start < Ticks(0.06))
            {
            }
        });
        engine.QueueCallback(window, Function("(function () { log.push('plain'); })"), nullptr, 0, 0, false, false);
        engine.RunDueTasks();
        EXPECT_EQ(Text("log.join()"), "frame,plain,plain");
    }

    TEST_F(EventLoop, ClosedWorkersTasksAreDroppedUnrun)
    {
        bool ran = false;
        browser::scripting::ScriptEngine::Window worker;
        worker.workerState = core::MakePtr<browser::scripting::WorkerState>();
        worker.workerState->closed = true;
        engine.QueueTask(&worker, [&] { ran = true; });
        engine.RunDueTasks();
        EXPECT_FALSE(ran);
        EXPECT_TRUE(engine.Tasks().IsEmpty());
    }

    // A page that sets and clears far-off timers over and over leaves no growing heap behind.
    TEST_F(EventLoop, ClearedTimersLeaveABoundedQueue)
    {
        const javascript::Value callback = Function("(function () {})");
        const uint32_t kept = engine.QueueCallback(window, callback, nullptr, 0, 1e9, false, false);
        for (int i = 0; i < 20000; ++i)
        {
            const uint32_t id = engine.QueueCallback(window, callback, nullptr, 0, 1e9, false, false);
            ASSERT_TRUE(engine.CancelTimer(window, id));
            ASSERT_LE(engine.Tasks().HeapEntries(), 2 * engine.Tasks().Count() + 64);
        }
        EXPECT_EQ(engine.Tasks().Count(), 1u);
        EXPECT_NE(engine.Tasks().Find(kept), nullptr);
        EXPECT_FALSE(engine.HasWork());
    }

    // 10^5 timers due together: one turn runs them all, in id order, without a search of the
    // queue per task (a quadratic turn takes minutes here).
    TEST_F(EventLoop, ATurnOverAHundredThousandDueTimersRunsThemAllInOrder)
    {
        engine.turnBudgetOn = false;
        constexpr uint32_t count = 100000;
        std::vector<uint32_t> ran;
        ran.reserve(count);
        const uint64_t due = core::Clock::Now();
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t id = engine.QueueTask(window, [&ran, i] { ran.push_back(i); });
            // Every other one due a little earlier: the order is by due time first.
            engine.Tasks().Rearm(id, i % 2 == 0 ? due - 1 : due);
        }
        // Removed ones leave stale heap entries behind, which must not run or stay.
        for (uint32_t id = 3; id <= count; id += 1000)
            engine.Tasks().Remove(id);
        engine.RunDueTasks();
        ASSERT_EQ(ran.size(), count - 100);
        for (size_t i = 1; i < ran.size(); ++i)
        {
            const bool sameHalf = ran[i - 1] % 2 == ran[i] % 2;
            if (sameHalf)
                ASSERT_LT(ran[i - 1], ran[i]);
            else
                ASSERT_TRUE(ran[i - 1] % 2 == 0 && ran[i] % 2 == 1) << i;
        }
        EXPECT_TRUE(engine.Tasks().IsEmpty());
        EXPECT_FALSE(engine.HasWork());
    }
}
}
