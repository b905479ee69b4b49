// Timers, animation frames and idle callbacks as scripts use them: ids, delays, order and nesting,
// string handlers, intervals, the clearing members (which take only the window's own timers),
// queueMicrotask, requestAnimationFrame in the frame step, requestIdleCallback and IdleDeadline.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "core/Platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace window_timers_tests
{
using browser::scripting::DelayTicks;
using scripting_tests::BindingFixture;

namespace
{
    // Checks the window's timer, frame and idle members by queueing work from script and then
    // stepping the engine's task queue by hand. A test evaluates script, which puts tasks into
    // engine.Tasks(), looks at a queued task or runs a turn with RunDueTasks, and reads what the
    // callbacks pushed into the page's global log array. Nothing sleeps until a delay is over:
    // tests use zero delays or move a task's due time with Rearm. SetUp declares log, so Log()
    // depends on it having run.
    class WindowTimersTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            // The base set-up comes first, because the next line already evaluates script in the
            // window.
            BindingFixture::SetUp();
            Evaluate("var log = [];");
        }

        // Every queued task comes due now, so a turn can run delayed ones without waiting.
        void MakeAllDue()
        {
            // The ids are copied out before the first Rearm, so the queue is not changed while it
            // is being walked.
            std::vector<uint32_t> ids;
            for (auto& entry : engine.Tasks())
                ids.push_back(entry.key);
            for (uint32_t id : ids)
                engine.Tasks().Rearm(id, core::Clock::Now());
        }

        // join() puts commas between the entries, so an empty log reads as "" and two entries as
        // "a,b".
        std::string Log() { return Run("log.join()"); }
    };

    TEST_F(WindowTimersTest, TimersRunInOrderOfDueTimeWithTheirArguments)
    {
        // The extra arguments reach the callback as numbers: 'second ' + 1 + 2 is "second 12". The
        // third timer gives no delay and counts as zero, so the two timeouts run in the order they
        // were queued.
        Evaluate("setTimeout((a, b) => log.push('second ' + a + b), 0, 1, 2); setTimeout(() => log.push('third'));"
                 "queueMicrotask(() => log.push('first'));");
        // No turn has run yet, so this also shows that microtasks are drained by the end of the
        // evaluation that queued them.
        EXPECT_EQ(Log(), "first");
        engine.RunDueTasks();
        EXPECT_EQ(Log(), "first,second 12,third");
        EXPECT_TRUE(engine.Tasks().IsEmpty());
    }

    TEST_F(WindowTimersTest, IdsComeFromTheEnginesOneTaskCounter)
    {
        const double first = Evaluate("setTimeout(() => {})").AsNumber();
        // This native task takes the id between the two timeouts, hence first + 2 below and not
        // first + 1.
        engine.QueueTask(window, [] {});
        const double second = Evaluate("setTimeout(() => {})").AsNumber();
        EXPECT_EQ(second, first + 2);
    }

    TEST_F(WindowTimersTest, DelaysAreNumbersWithoutClamping)
    {
        // The delay is the value in milliseconds that the queued task should hold once the
        // script's argument is converted.
        struct Case
        {
            const char* call;
            double delay;
        };
        const Case cases[] = {
            {"setTimeout(() => {}, '100')", 100}, {"setTimeout(() => {}, -5)", 0}, {"setTimeout(() => {}, NaN)", 0},
            {"setTimeout(() => {})", 0},          {"setTimeout(() => {}, 0.5)", 0.5},
            {"setInterval(() => {}, 30)", 30},
        };
        for (const Case& c : cases)
        {
            const uint32_t id = static_cast<uint32_t>(Evaluate(c.call).AsNumber());
            // No turn has run since the call, so even a task with zero delay is still in the queue
            // and can be inspected.
            const auto* task = engine.Tasks().Find(id);
            ASSERT_NE(task, nullptr) << c.call;
            // Both sides are compared in clock ticks. The 0.5 case would fail if the delay were
            // cut to whole milliseconds.
            EXPECT_EQ(DelayTicks(task->delay), DelayTicks(c.delay)) << c.call;
        }
        EXPECT_EQ(Thrown("setTimeout(() => {}, Symbol())"), "TypeError: Cannot convert a Symbol value to a number");
    }

    TEST_F(WindowTimersTest, NestedZeroDelayTimeoutsTakeOneTurnEach)
    {
        // A timeout queued during a turn waits for the next one. In the tenth turn depth goes from
        // 9 to 10, the test ++depth < 10 fails and nothing more is queued, so the queue ends
        // empty.
        Evaluate("var depth = 0; function nest() { log.push(depth); if (++depth < 10) setTimeout(nest, 0); }"
                 "setTimeout(nest, 0);");
        for (int turn = 1; turn <= 10; ++turn)
        {
            engine.RunDueTasks();
            EXPECT_EQ(Run("depth"), std::to_string(turn));
        }
        EXPECT_TRUE(engine.Tasks().IsEmpty());
    }

    TEST_F(WindowTimersTest, StringHandlersRunAsScriptWhenTheTimerFires)
    {
        // setTimeout(undefined) turns its handler into the text "undefined", which is a valid
        // script without effect, so no error is reported. The interval's text runs at global
        // level, where typeof this is "object".
        Evaluate("setTimeout(\"log.push('text')\"); setTimeout(undefined); setInterval('log.push(typeof this)', 0);");
        EXPECT_EQ(Log(), "");
        engine.RunDueTasks();
        EXPECT_EQ(Log(), "text,object");
        EXPECT_TRUE(Errors().empty());
    }

    TEST_F(WindowTimersTest, AnIntervalRunsEveryTurnUntilItClearsItself)
    {
        // The clearing happens inside the interval's own run, so the engine must not queue it
        // again afterwards. Five turns are given, but n stops at 3.
        Evaluate("var n = 0; var id = setInterval(() => { log.push(++n); if (n === 3) clearInterval(id); }, 0);");
        for (int turn = 0; turn < 5; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(Log(), "1,2,3");
        EXPECT_TRUE(engine.Tasks().IsEmpty());
        // A timeout that clears its own id while it runs still finishes its callback, so 'own' is
        // logged after the clearTimeout.
        Evaluate("var own = setTimeout(() => { clearTimeout(own); log.push('own'); });");
        engine.RunDueTasks();
        EXPECT_EQ(Log(), "1,2,3,own");
    }

    TEST_F(WindowTimersTest, AnIntervalThatFellBehindRunsOnceAndIsTimedFromThatRun)
    {
        const uint64_t period = DelayTicks(50);
        const uint32_t id = static_cast<uint32_t>(Evaluate("var n = 0; setInterval(() => ++n, 50)").AsNumber());
        // Due 2 s ago, as after a long task: forty periods were missed.
        const uint64_t stalled = core::Clock::Now() - DelayTicks(2000);
        engine.Tasks().Rearm(id, stalled);
        // Taken after the rearm and before the first turn, so the late run cannot have started
        // earlier than this; the checks on the next due time rest on that.
        const uint64_t before = core::Clock::Now();
        for (int turn = 0; turn < 5; ++turn)
            engine.RunDueTasks();
        const uint64_t after = core::Clock::Now();
        const auto* task = engine.Tasks().Find(id);
        ASSERT_NE(task, nullptr);
        // Once for the missed time, then a period after that run (unless the turns themselves took
        // a whole period, which the count then shows too).
        const int runs = std::stoi(Run("n"));
        EXPECT_GE(runs, 1);
        // With one run the left side is 0 and passes. A second run is accepted just when the turns
        // really took 50 ms or more.
        EXPECT_LE(static_cast<uint64_t>(runs - 1) * period, after - before);
        EXPECT_GE(task->due, before + period);

        // A run less than a period late keeps the interval's first cadence, so it does not drift
        // (a long period, so that no pause of the machine makes this run a whole period late).
        const uint64_t longPeriod = DelayTicks(10000);
        const uint32_t slow = static_cast<uint32_t>(Evaluate("var m = 0; setInterval(() => ++m, 10000)").AsNumber());
        const uint64_t late = core::Clock::Now() - DelayTicks(20);
        engine.Tasks().Rearm(slow, late);
        engine.RunDueTasks();
        EXPECT_EQ(Run("m"), "1");
        ASSERT_NE(engine.Tasks().Find(slow), nullptr);
        // The next due time counts from the missed one: 20 ms late with a period of 10000 ms
        // leaves about 9980 ms to wait, not a full period.
        EXPECT_EQ(engine.Tasks().Find(slow)->due, late + longPeriod);
    }

    TEST_F(WindowTimersTest, ClearingTakesOnlyScriptTimersOfTheWindow)
    {
        // The engine's own tasks (fetch completions, script arrivals, worker hops) are no timers:
        // clearing every id leaves them queued.
        bool nativeRan = false;
        bool urgentRan = false;
        const uint32_t native = engine.QueueTask(window, [&] { nativeRan = true; });
        const uint32_t urgent = engine.QueueUrgentTask(window, [&] { urgentRan = true; });
        // Ids start low and come from one counter, so counting up to the larger of the two ids
        // covers both native tasks with all four clearing members.
        Evaluate((std::string("for (var n = 1; n <= ") + std::to_string(native > urgent ? native : urgent) +
                  "; ++n) { clearTimeout(n); clearInterval(n); cancelAnimationFrame(n); cancelIdleCallback(n); }").c_str());
        // Ids out of range or not numbers do nothing.
        Evaluate("var kept = setTimeout(() => log.push('kept'));"
                 "[0, -1, 'x', undefined, 4294967296, kept - 0.5].forEach(v => clearTimeout(v)); clearTimeout();");
        // A fractional id is truncated.
        Evaluate("var gone = setTimeout(() => log.push('gone')); clearInterval(gone + 0.9);");
        // Each member clears only what its own kin queued: timers, animation frames, idle callbacks.
        Evaluate("var t = setTimeout(() => log.push('timeout')); cancelAnimationFrame(t); cancelIdleCallback(t);"
                 "var f = requestAnimationFrame(() => log.push('frame')); clearTimeout(f); cancelIdleCallback(f);"
                 "var i = requestIdleCallback(() => log.push('idle')); clearInterval(i); cancelAnimationFrame(i);"
                 "cancelAnimationFrame(requestAnimationFrame(() => log.push('cancelled frame')));"
                 "cancelIdleCallback(requestIdleCallback(() => log.push('cancelled idle')));"
                 "clearTimeout(setInterval(() => log.push('cancelled interval')));");
        // The frame and any other delayed task would otherwise not be due within the three turns
        // that follow.
        MakeAllDue();
        for (int turn = 0; turn < 3; ++turn)
            engine.RunDueTasks();
        // The log is sorted because this test is about which callbacks survive, not their order.
        // 'gone' and the three 'cancelled' entries must be missing.
        EXPECT_EQ(Run("log.sort().join()"), "frame,idle,kept,timeout");
        EXPECT_TRUE(nativeRan);
        EXPECT_TRUE(urgentRan);
        EXPECT_TRUE(engine.Tasks().IsEmpty());
    }

    TEST_F(WindowTimersTest, QueueMicrotaskTakesOnlyFunctions)
    {
        // A string is refused here, although setTimeout accepts one as script.
        const char* message =
            "TypeError: Failed to execute 'queueMicrotask' on 'Window': parameter 1 is not of type 'Function'.";
        EXPECT_EQ(Thrown("queueMicrotask()"), message);
        EXPECT_EQ(Thrown("queueMicrotask('log.push(1)')"), message);
        Evaluate("queueMicrotask(() => log.push('a')); log.push('b');");
        EXPECT_EQ(Log(), "b,a");
    }

    TEST_F(WindowTimersTest, AnimationFramesGetTheRequestTimePlusAFrame)
    {
        EXPECT_EQ(Thrown("requestAnimationFrame(null)"),
                  "TypeError: Failed to execute 'requestAnimationFrame' on 'Window': The callback provided as parameter "
                  "1 is not a function.");
        // The callback checks its own timestamp: a number, at least 16, and a whole multiple of
        // 0.1 within rounding.
        Evaluate("requestAnimationFrame(t => log.push(typeof t, t >= 16, "
                 "Math.abs(t * 10 - Math.round(t * 10)) < 1e-6));");
        // The frame request was the last thing queued, so its id is one below the next id to be
        // given out.
        const uint32_t id = engine.Tasks().PeekNextId() - 1;
        const auto* task = engine.Tasks().Find(id);
        ASSERT_NE(task, nullptr);
        EXPECT_TRUE(task->runWhenLate);
        EXPECT_EQ(DelayTicks(task->delay), DelayTicks(16));
        // The counter is compared with its value before the turn, so frames run earlier would not
        // disturb the check.
        const uint64_t framesBefore = engine.animationFramesRun;
        MakeAllDue();
        engine.RunDueTasks();
        EXPECT_EQ(Log(), "number,true,true");
        EXPECT_EQ(engine.animationFramesRun, framesBefore + 1);
    }

    TEST_F(WindowTimersTest, IdleCallbacksGetAnIdleDeadline)
    {
        EXPECT_EQ(Thrown("requestIdleCallback(5)"),
                  "TypeError: Failed to execute 'requestIdleCallback' on 'Window': parameter 1 is not of type 'Function'.");
        // The callback is strict, so a missing receiver shows as undefined and not as the window.
        // didTimeout stays false, since the callback runs in the next turn and not because its 10
        // ms ran out.
        Evaluate("var kept; requestIdleCallback(function (d) { 'use strict'; kept = d; "
                 "log.push(String(d), d.didTimeout, d.timeRemaining() > 0, d.timeRemaining() <= 50, this === undefined); "
                 "}, {timeout: 10});");
        engine.RunDueTasks();
        EXPECT_EQ(Log(), "[object IdleDeadline],false,true,true,true");
        // Both members check their receiver, so a plain object or the window is refused.
        EXPECT_EQ(Thrown("IdleDeadline.prototype.timeRemaining.call({})"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(IdleDeadline.prototype, 'didTimeout').get.call(window)"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(WindowTimersTest, ErrorsOfCallbacksAreReportedNotReturned)
    {
        Evaluate("setTimeout(() => { throw new Error('in timeout'); }); requestIdleCallback(() => { throw 'idle'; });"
                 "setTimeout(() => log.push('after'));");
        // One turn runs all three callbacks: a throw in one must not keep the later ones from
        // running.
        engine.RunDueTasks();
        EXPECT_EQ(Log(), "after");
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], "Uncaught Error: in timeout");
        // A thrown string is reported as it is, without the "Error:" that an Error object brings.
        EXPECT_EQ(errors[1], "Uncaught idle");
    }
}
}
