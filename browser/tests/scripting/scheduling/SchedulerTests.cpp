// Task controllers, task signals and the scheduler: priorities and their changes, the order in which
// posted tasks and yield continuations run, aborts before and while tasks run, and the conversions.

#include "browser/scripting/dom/AbortBindings.h"
#include "browser/scripting/scheduling/SchedulerBindings.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace scheduler_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Tests with delays need real time to pass, which turning the event loop alone does not
    // provide. Awaited adds that: it runs a script, then alternates between due tasks and short
    // sleeps until the script reports a result.
    struct SchedulerTest : BindingFixture
    {
        // Turns the event loop, waiting for timers, until the script's "done" is set.
        std::string Awaited(const char* source)
        {
            // Cleared in a separate script first, so a value left by the previous case cannot be
            // taken for this one's result, and the source may still set done at once.
            Evaluate("var done = undefined;");
            Evaluate(source);
            // The limit keeps a script that never settles from hanging the run: 400 turns with at
            // least 5 ms of sleep come to two seconds or more.
            for (int turn = 0; turn < 400; ++turn)
            {
                // Tested before the tasks run, so a result set synchronously returns without a
                // turn. A script that sets done to undefined counts as not settled.
                if (Run("typeof done") != "undefined")
                    return Run("String(done)");
                engine.RunDueTasks();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Returned as a text and not raised as a failure, so the caller's comparison fails and
            // prints it beside the source.
            return "never settled";
        }
    };

    // The result is the script's value as a string, or for the error tables the text of the
    // exception, with its name before the message.
    struct Case
    {
        const char* source;
        const char* result;
    };

    TEST_F(SchedulerTest, TaskControllersCarryAPriority)
    {
        // The rows share c, s, a and f, so they have to stay in order. In the event row, setting
        // 'user-visible' changes nothing and fires no event; 'user-blocking' then fires one, whose
        // handler already sees the new priority and is refused when it tries to change it again.
        // The next row shows that this refusal does not outlast the event.
        const Case cases[] = {
            {"var c = new TaskController(); var s = c.signal;"
             "[s.priority, s instanceof TaskSignal, s instanceof AbortSignal, c instanceof AbortController].join()",
             "user-visible,true,true,true"},
            {"new TaskController({priority: 'background'}).signal.priority", "background"},
            {"new TaskController(null).signal.priority", "user-visible"},
            {"var log = []; s.onprioritychange = function (e) {"
             "  log.push(e.type, e.previousPriority, s.priority, e.isTrusted, e.bubbles);"
             "  try { c.setPriority('background'); } catch (x) { log.push(x.name); } };"
             "c.setPriority('user-visible'); c.setPriority('user-blocking'); log.join()",
             "prioritychange,user-visible,user-blocking,true,false,NotAllowedError"},
            {"c.setPriority('background'); s.priority", "background"},
            // An aborted task signal still changes priority and forwards the change.
            {"var a = new TaskController(); var f = TaskSignal.any([], {priority: a.signal}); var order = [];"
             "a.signal.onprioritychange = function () { order.push('source'); };"
             "f.onprioritychange = function () { order.push('follower:' + f.priority); };"
             "a.abort(); a.setPriority('background'); order.join()",
             "source,follower:background"},
            // Following a follower links to its source; a fixed priority is copied and stays.
            {"var g = TaskSignal.any([], {priority: f}); var fixed = TaskSignal.any([], {priority: 'user-blocking'});"
             "var h = TaskSignal.any([], {priority: fixed}); a.setPriority('user-blocking');"
             "[g.priority, h.priority, fixed.priority].join()",
             "user-blocking,user-blocking,user-blocking"},
            {"TaskSignal.any([], null).priority", "user-visible"},
            {"TaskSignal.any([AbortSignal.abort(4)]).reason", "4"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        // The error cases sit close to accepted ones. null is taken as empty options but 5 is not,
        // enum values are compared with their case, and a string is no sequence although it can be
        // iterated. An AbortController is the base of TaskController, yet its objects are refused
        // as receivers, since they have no priority.
        const Case errors[] = {
            {"new TaskController({priority: 'Background'})",
             "TypeError: Failed to construct 'TaskController': Failed to read the 'priority' property from "
             "'TaskControllerInit' 'Background' is not a valid enum value of type TaskPriority."},
            {"new TaskController(5)",
             "TypeError: Failed to construct 'TaskController': The provided value is not of type 'TaskControllerInit'."},
            {"TaskController()", "TypeError: Failed to construct 'TaskController': Please use the 'new' operator."},
            {"new TaskController().setPriority('high')",
             "TypeError: Failed to execute 'setPriority' on 'TaskController': The provided value 'high' is not a valid "
             "enum value of type TaskPriority."},
            {"new TaskController().setPriority()",
             "TypeError: Failed to execute 'setPriority' on 'TaskController': 1 argument required, but only 0 present."},
            {"TaskController.prototype.setPriority.call(new AbortController(), 'background')",
             "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(TaskSignal.prototype, 'priority').get.call(new AbortController().signal)",
             "TypeError: Illegal invocation"},
            {"TaskSignal.any([], 5)",
             "TypeError: Failed to execute 'any' on 'TaskSignal': The provided value is not of type 'TaskSignalAnyInit'."},
            {"TaskSignal.any('x')",
             "TypeError: Failed to execute 'any' on 'TaskSignal': The provided value cannot be converted to a sequence."},
            {"TaskSignal.any([], {priority: new AbortController().signal})",
             "TypeError: Failed to execute 'any' on 'TaskSignal': Failed to read the 'priority' property from "
             "'TaskSignalAnyInit' '[object AbortSignal]' is not a valid enum value of type TaskPriority."},
        };
        for (const Case& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
    }

    // The generator yields the one signal twice. The combined signal takes over the reason 'why'
    // unchanged and its handler is heard once, not once per mention.
    TEST_F(SchedulerTest, AnyTakesEveryIterable)
    {
        // A generator is a sequence as much as an array; the same signal twice is followed once.
        EXPECT_EQ(Run("var c = new AbortController();"
                      "function* both() { yield c.signal; yield c.signal; }"
                      "var d = AbortSignal.any(both()); var heard = 0; d.onabort = function () { heard++; };"
                      "c.abort('why'); [d.aborted, d.reason, heard].join()"),
                  "true,why,1");
    }

    TEST_F(SchedulerTest, TasksRunByPriorityThenReadiness)
    {
        // The first script posts from least to most urgent, so running in posting order would
        // fail. In the third, raising the controller's priority moves 'follows' ahead of the
        // earlier 'visible', while 'fixed' keeps the priority given to it. In the last, the delay
        // of 0.9 is cut to 0, so that task takes its turn in posting order, while its return value
        // of 0.5 arrives uncut.
        const Case cases[] = {
            {"var order = [];"
             "['background', 'user-visible', 'user-blocking'].forEach(function (p) {"
             "  scheduler.postTask(function () { order.push(p); }, {priority: p}); });"
             // The delayed task ends the case itself: a timer racing it could end it first under load.
             "scheduler.postTask(function () { order.push('late'); done = order.join(' '); }, {delay: 20});"
             "scheduler.postTask(function () { order.push('plain'); });",
             "user-blocking user-visible plain background late"},
            // A continuation runs ahead of ready posted tasks of its priority, after more urgent ones.
            {"var order = [];"
             "scheduler.postTask(function () {"
             "  scheduler.postTask(function () { order.push('visible'); });"
             "  scheduler.postTask(function () { order.push('blocking'); }, {priority: 'user-blocking'});"
             "  scheduler.yield().then(function () { order.push('continued'); });"
             "});"
             "setTimeout(function () { setTimeout(function () { done = order.join(' '); }, 0); }, 10);",
             "blocking continued visible"},
            // A priority change reaches the tasks that wait on the signal; a given priority stays.
            {"var order = []; var c = new TaskController();"
             "scheduler.postTask(function () { order.push('visible'); });"
             "scheduler.postTask(function () { order.push('follows'); }, {signal: c.signal});"
             "scheduler.postTask(function () { order.push('fixed'); }, {signal: c.signal, priority: 'background'});"
             "c.setPriority('user-blocking');"
             "setTimeout(function () { done = order.join(' '); }, 10);",
             "follows visible fixed"},
            {"var r = [];"
             "scheduler.postTask(function () { return 42; }).then(function (v) { r.push(v); });"
             "scheduler.postTask(function () { throw 'bad'; }).catch(function (e) { r.push(e); });"
             "scheduler.postTask(function () { return 0.5; }, {delay: 0.9}).then(function (v) { r.push(v); });"
             "scheduler.yield().then(function (v) { r.push(typeof v); });"
             "setTimeout(function () { done = r.join(); }, 10);",
             // The continuation runs ahead of the posted tasks of its priority.
             "undefined,42,bad,0.5"},
        };
        // Scripts use the same variable names again; each declares its order or result list
        // afresh, so nothing carries over from the case before.
        for (const Case& entry : cases)
            EXPECT_EQ(Awaited(entry.source), entry.result) << entry.source;
    }

    TEST_F(SchedulerTest, AbortedTasksRejectWithTheReason)
    {
        // The first two read ran from a timer set after the rejection, so a task that still ran
        // would be noticed: in the second case 30 ms pass against a delay of 10. In the third, the
        // promise is rejected during the callback, but its handlers run after the callback has
        // returned, which is why steps already holds 'after abort'. The later return of 1 cannot
        // change a promise that is settled.
        const Case cases[] = {
            {"var ran = false;"
             "scheduler.postTask(function () { ran = true; }, {signal: AbortSignal.abort('early')})"
             "  .catch(function (e) { setTimeout(function () { done = e + ':' + ran; }, 0); });",
             "early:false"},
            {"var ran = false; var c = new AbortController();"
             "scheduler.postTask(function () { ran = true; }, {signal: c.signal, delay: 10})"
             "  .catch(function (e) { setTimeout(function () { done = e + ':' + ran; }, 30); });"
             "c.abort('waiting');",
             "waiting:false"},
            // Aborting its own signal rejects at once; the callback finishes, its result is dropped.
            {"var c = new AbortController(); var steps = [];"
             "scheduler.postTask(function () { c.abort('self'); steps.push('after abort'); return 1; }, {signal: c.signal})"
             "  .then(function (v) { done = 'fulfilled ' + v; }, function (e) { done = e + ':' + steps.join(); });",
             "self:after abort"},
            // A continuation made inside a task follows the task's signal and aborts with it.
            {"var c = new TaskController();"
             "scheduler.postTask(function () { var p = scheduler.yield(); c.abort('gone'); return p; }, {signal: c.signal})"
             "  .catch(function (e) { done = 'task ' + e; });",
             "task gone"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Awaited(entry.source), entry.result) << entry.source;
    }

    TEST_F(SchedulerTest, ASignalKeepsNoAlgorithmOfFinishedTasks)
    {
        // All tasks share one signal that outlives them, as a page may do with one controller for
        // its whole lifetime. Posting runs none of them yet, so their abort algorithms pile up on
        // the signal.
        Evaluate("var shared = new AbortController(); var count = 0;"
                 "for (var i = 0; i < 2000; ++i) scheduler.postTask(function () { count++; }, {signal: shared.signal});");
        const javascript::Value signal = Evaluate("shared.signal");
        // One algorithm per waiting task. This count has to be taken before the event loop turns;
        // it also shows that the zero further down results from removal and not from algorithms
        // that were never added.
        EXPECT_EQ(browser::scripting::AbortSignalAlgorithmCount(signal), 2000u);
        // Reading 2000 shows that the tasks had all run by the time the timer fired, so the two
        // counts that follow are taken with no task left waiting.
        EXPECT_EQ(Awaited("setTimeout(function () { done = count; }, 0);"), "2000");
        // A finished task has to take its algorithm off the signal. Otherwise a long-lived signal
        // would grow with each task posted on it and hold on to work that is done.
        EXPECT_EQ(browser::scripting::AbortSignalAlgorithmCount(signal), 0u);
        // The scheduler's own list has to be empty as well, so neither side keeps finished tasks.
        EXPECT_EQ(browser::scripting::SchedulerTaskCount(Evaluate("scheduler")), 0u);
    }

    TEST_F(SchedulerTest, PostTaskChecksItsArguments)
    {
        // The delay is range-checked, so -1 and NaN are errors instead of being wrapped or read as
        // 0. A signal that is present but null is refused too, while leaving it out is allowed.
        // The message names the member that failed, after the method and the interface.
        const Case errors[] = {
            {"scheduler.postTask()",
             "TypeError: Failed to execute 'postTask' on 'Scheduler': 1 argument required, but only 0 present."},
            {"scheduler.postTask({})",
             "TypeError: Failed to execute 'postTask' on 'Scheduler': parameter 1 is not of type "
             "'SchedulerPostTaskCallback'."},
            {"scheduler.postTask(function () {}, 5)",
             "TypeError: Failed to execute 'postTask' on 'Scheduler': The provided value is not of type "
             "'SchedulerPostTaskOptions'."},
            {"scheduler.postTask(function () {}, {delay: -1})",
             "TypeError: Failed to execute 'postTask' on 'Scheduler': Failed to read the 'delay' property from "
             "'SchedulerPostTaskOptions': Value is outside the 'unsigned long long' value range."},
            {"scheduler.postTask(function () {}, {delay: NaN})",
             "TypeError: Failed to execute 'postTask' on 'Scheduler': Failed to read the 'delay' property from "
             "'SchedulerPostTaskOptions': Value is outside the 'unsigned long long' value range."},
            {"scheduler.postTask(function () {}, {signal: null})",
             "TypeError: Failed to execute 'postTask' on 'Scheduler': Failed to read the 'signal' property from "
             "'SchedulerPostTaskOptions': Failed to convert value to 'AbortSignal'."},
            {"scheduler.postTask(function () {}, {priority: 'high'})",
             "TypeError: Failed to execute 'postTask' on 'Scheduler': Failed to read the 'priority' property from "
             "'SchedulerPostTaskOptions': The provided value 'high' is not a valid enum value of type TaskPriority."},
            {"Scheduler.prototype.yield.call({})", "TypeError: Illegal invocation"},
            {"new Scheduler()", "TypeError: Illegal constructor"},
        };
        for (const Case& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
        // The scheduler is exposed through an enumerable getter on the window, not as a plain
        // value.
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(window, 'scheduler');"
                      "[typeof d.get, d.enumerable, scheduler instanceof Scheduler, String(scheduler)].join()"),
                  "function,true,true,[object Scheduler]");
        // Assigning replaces the global for the rest of the page, so this has to come last: a
        // later use of scheduler here would find the number 3.
        EXPECT_EQ(Run("scheduler = 3; scheduler"), "3");
    }
}
}
