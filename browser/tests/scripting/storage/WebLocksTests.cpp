// navigator.locks in a secure page: the checks of request (each a rejection), the grant order of
// shared and exclusive requests, ifAvailable, steal, abort signals, query snapshots, a frame whose
// document goes while it holds a lock, and engines that never share locks.

#include "browser/dom/Document.h"
#include "browser/dom/Node.h"
#include "browser/tests/scripting/support/SecurePageFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace web_locks_tests
{
namespace
{
    // The scripts report through one page global, done: a test's script sets it when its promises
    // have finished, and Settled polls for it between turns of the engine. Outcome builds such a
    // script around a single call, so tables of calls can be compared with plain strings.
    class WebLocksTest : public scripting_tests::SecurePageFixture
    {
    protected:
        // As the fixture's, with turns that let short timers come due.
        std::string Settled(const char* source)
        {
            // Clears what an earlier call in the same test left behind. IfAvailableStealAndSignals
            // calls Settled three times, and a stale done would end the second wait on its first
            // turn with the first script's log.
            Evaluate("var done = undefined;");
            Evaluate(source);
            // The bound makes a promise that never settles a failed comparison instead of a hang.
            // With a sleep of a millisecond in each turn, the wait lasts at least two seconds
            // before it gives up.
            for (int turn = 0; turn < 2000; ++turn)
            {
                // Checked before tasks are run, so a script that sets done while it is evaluated
                // needs no turn at all. The test is on the type, so a script must not report the
                // value undefined: it would look as if nothing had been set.
                if (Run("typeof done") != "undefined")
                    return Run("String(done)");
                engine.RunDueTasks();
                // Real time has to pass for the 5 ms timers that some scripts set. Without the
                // sleep, the turns could be used up before the first of them is due.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Returned as an ordinary result, so the caller's EXPECT_EQ prints it beside the log
            // it expected.
            return "never settled";
        }

        // The promise's outcome: "ok <value>" or "<name>: <message>".
        std::string Outcome(const std::string& expression)
        {
            // The call is made inside a then callback, so a rejected promise and an exception
            // thrown by the call both reach the second handler. Errors are written as name and
            // message. A reason that is not an object, such as the 'why' given to
            // AbortSignal.abort, has neither and comes out as "rejected why".
            const std::string source = "Promise.resolve().then(function () { return " + expression +
                                       "; }).then(function (v) { done = 'ok ' + v; },"
                                       " function (e) { done = e instanceof Object ? e.name + ': ' + e.message : 'rejected ' + e; });";
            return Settled(source.c_str());
        }
    };

    // Each failing row breaks one rule and is otherwise well formed, so its message shows which
    // check answered. The last two rows that reach a callback show what a granted lock carries: an
    // empty name is allowed, and the mode is exclusive when none is given.
    TEST_F(WebLocksTest, RequestChecksRejectInOrder)
    {
        struct Case
        {
            // An expression, not a statement, since Outcome puts it after a return.
            const char* call;
            // The whole string that Outcome gives, compared exactly, so a change in the wording of
            // a message shows up here.
            const char* outcome;
        };
        // The argument count decides which argument is the callback: request('n', 5) complains of
        // parameter 2, while with a third argument the same 5 is taken as the options. A null mode
        // or signal is a bad value, not a missing one. The row with signal and steal leaves the
        // mode at its default, exclusive, so the rule that steal needs an exclusive lock cannot be
        // what rejects it.
        const Case cases[] = {
            {"navigator.locks.request('n')",
             "TypeError: Failed to execute 'request' on 'LockManager': 2 arguments required, but only 1 present."},
            {"navigator.locks.request('n', {}, 5)",
             "TypeError: Failed to execute 'request' on 'LockManager': parameter 3 is not of type 'LockGrantedCallback'."},
            {"navigator.locks.request('n', 5)",
             "TypeError: Failed to execute 'request' on 'LockManager': parameter 2 is not of type 'LockGrantedCallback'."},
            {"navigator.locks.request('n', 5, function () {})",
             "TypeError: Failed to execute 'request' on 'LockManager': The provided value is not of type 'LockOptions'."},
            {"navigator.locks.request('n', {mode: null}, function () {})",
             "TypeError: Failed to execute 'request' on 'LockManager': The provided value 'null' is not a valid enum "
             "value of type LockMode."},
            {"navigator.locks.request('n', {signal: null}, function () {})",
             "TypeError: Failed to execute 'request' on 'LockManager': Failed to read the 'signal' property from "
             "'LockOptions': Failed to convert value to 'AbortSignal'."},
            {"navigator.locks.request('-n', function () {})",
             "NotSupportedError: Failed to execute 'request' on 'LockManager': Names cannot start with '-'."},
            {"navigator.locks.request('n', {steal: true, ifAvailable: true}, function () {})",
             "NotSupportedError: Failed to execute 'request' on 'LockManager': The 'steal' and 'ifAvailable' options "
             "cannot be used together."},
            {"navigator.locks.request('n', {steal: true, mode: 'shared'}, function () {})",
             "NotSupportedError: Failed to execute 'request' on 'LockManager': The 'steal' option may only be used "
             "with 'exclusive' locks."},
            {"navigator.locks.request('n', {signal: new AbortController().signal, steal: true}, function () {})",
             "NotSupportedError: Failed to execute 'request' on 'LockManager': The 'signal' option may not be used "
             "with the 'steal' or 'ifAvailable' options."},
            {"navigator.locks.request('n', {signal: AbortSignal.abort('why')}, function () {})", "rejected why"},
            {"navigator.locks.request.call({}, 'n', function () {})", "TypeError: Illegal invocation"},
            {"navigator.locks.query.call(5)", "TypeError: Illegal invocation"},
            {"navigator.locks.request('', function (lock) { return lock.name + lock.mode; })", "ok exclusive"},
            {"navigator.locks.request('a-b', {mode: 'shared'}, function (lock) { return lock.name + ' ' + lock.mode; })",
             "ok a-b shared"},
        };
        for (const Case& test : cases)
            EXPECT_EQ(Outcome(test.call), test.outcome) << test.call;
        // A getter throws instead of returning a rejected promise, so this check runs
        // synchronously, outside Outcome. If the getter accepted a plain object, the function
        // would return undefined and the comparison would fail.
        EXPECT_EQ(Run("(function () { try { Object.getOwnPropertyDescriptor(Lock.prototype, 'name').get.call({}); }"
                      " catch (e) { return e.message; } })()"),
                  "Illegal invocation");
    }

    // Two shared holders run together, while the exclusive request waits for both. The later
    // shared request s3 must not slip past x, although it could share with s1 and s2, because
    // requests for a name are granted in the order made.
    TEST_F(WebLocksTest, SharedRequestsRunTogetherAndExclusiveOnesWaitInOrder)
    {
        // A lock is held until the promise returned by its callback settles, so each callback
        // stores its resolver under its tag. The timers are nested because release.x and
        // release.s3 exist only once those callbacks have run. Each '|' in the log divides the
        // steps: after s1 goes, nothing is granted, since s2 still holds; after s2 goes, "+x"
        // follows; after x goes, "+s3" does. The value given to the resolver becomes the request's
        // result, as in "-s1=1".
        EXPECT_EQ(Settled("var log = [], release = {};"
                          "function hold(tag, mode) { return navigator.locks.request('r', {mode: mode}, function (lock) {"
                          "  log.push('+' + tag); return new Promise(function (r) { release[tag] = r; }); })"
                          "  .then(function (v) { log.push('-' + tag + '=' + v); }); }"
                          "hold('s1', 'shared'); hold('s2', 'shared'); hold('x', 'exclusive'); hold('s3', 'shared');"
                          "setTimeout(function () { log.push('|'); release.s1(1); setTimeout(function () {"
                          "  log.push('|'); release.s2(2); setTimeout(function () {"
                          "    log.push('|'); release.x(3); setTimeout(function () { release.s3(4);"
                          "      setTimeout(function () { done = log.join(' '); }, 5); }, 5); }, 5); }, 5); }, 5);"),
                  "+s1 +s2 | -s1=1 | -s2=2 +x | -x=3 +s3 -s3=4");
    }

    // Each script uses a lock name of its own, k, s or t, so a lock still held from one cannot
    // delay the next. In the first, the holder's promise never settles, and only the steal ends
    // its hold: the holder is rejected with AbortError, the thief runs ahead of the request
    // already waiting, and that one is still granted afterwards. In the last, abort is called in
    // the same script as the request, before any turn of the engine.
    TEST_F(WebLocksTest, IfAvailableStealAndSignals)
    {
        // With the lock held, ifAvailable hands the callback null and resolves with its result.
        EXPECT_EQ(Settled("var log = [], release;"
                          "var first = navigator.locks.request('k', function () { return new Promise(function (r) { release = r; }); });"
                          "first.catch(function (e) { log.push('first ' + e.name + ' ' + e.message); });"
                          "navigator.locks.request('k', {ifAvailable: true}, function (lock) { return String(lock); })"
                          ".then(function (v) { log.push('maybe ' + v);"
                          "  var waiting = navigator.locks.request('k', function () { log.push('waiting ran'); });"
                          "  var stealing = navigator.locks.request('k', {steal: true}, function (lock) { log.push('stole'); });"
                          "  return Promise.all([waiting, stealing]); })"
                          ".then(function () { done = log.join('|'); });"),
                  "maybe null|first AbortError The lock was stolen by another request.|stole|waiting ran");
        // Aborting a pending request rejects it with the reason and lets the next one in.
        EXPECT_EQ(Settled("var log = [], controller = new AbortController();"
                          "navigator.locks.request('s', function () { controller.abort('stop'); log.push('first ran'); });"
                          "navigator.locks.request('s', {signal: controller.signal}, function () { log.push('aborted ran'); })"
                          ".catch(function (e) { log.push('rejected ' + e); });"
                          "var last = navigator.locks.request('s', function () { log.push('last ran'); });"
                          "last.then(function () { done = log.join('|'); });"),
                  "first ran|rejected stop|last ran");
        // Aborted after the grant but before its task ran: rejected, the callback never called.
        EXPECT_EQ(Settled("var log = [], c = new AbortController();"
                          "navigator.locks.request('t', {signal: c.signal}, function () { log.push('ran'); })"
                          ".catch(function (e) { log.push('rejected ' + e); done = log.join('|'); });"
                          "c.abort('late');"),
                  "rejected late");
    }

    // Both requests and the query are made in one script, without waiting for a grant. The result
    // still shows one held and one pending lock, so the snapshot reflects the requests made before
    // it. The shared request stays pending because the holder is exclusive.
    TEST_F(WebLocksTest, QuerySeesHeldThenPendingWhenItsTaskRuns)
    {
        // Joining the keys fixes their order as well as their names. The client id is not
        // predictable, so it is checked by its version 4 UUID form and by being the same for both
        // requests, which come from one page.
        EXPECT_EQ(Settled("var release;"
                          "navigator.locks.request('q', function () { return new Promise(function (r) { release = r; }); });"
                          "navigator.locks.request('q', {mode: 'shared'}, function () {});"
                          "navigator.locks.query().then(function (state) {"
                          "  var held = state.held[0], pending = state.pending[0];"
                          "  done = [Object.keys(state).join(), state.held.length, state.pending.length, Object.keys(held).join(),"
                          "    held.name, held.mode, pending.mode, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(held.clientId),"
                          "    held.clientId === pending.clientId].join('|'); release(); });"),
                  "held,pending|1|1|clientId,mode,name|q|exclusive|shared|true|true");
    }

    TEST_F(WebLocksTest, TwoEnginesNeverShareLocks)
    {
        browser::scripting::ScriptEngine otherEngine;
        otherEngine.turnBudgetOn = false;
        core::Ptr<browser::Page> otherPage = core::MakePtr<browser::Page>();
        // The page needs a secure address: AnInsecurePageHasNoLocks shows that under http there is
        // no navigator.locks to call.
        otherPage->SetURL("https://example.com/");
        otherPage->SetScriptRunner(&otherEngine);
        otherPage->LoadHTML("<p>other tab</p>");
        browser::scripting::ScriptEngine::Window* otherWindow = otherEngine.FindWindowOfPage(otherPage.Get());
        ASSERT_NE(otherWindow, nullptr);
        // The callback's promise never settles, so the first engine keeps the name to the end of
        // the test. The trailing 0 makes the script's value a plain number instead of the
        // request's promise.
        Run("navigator.locks.request('shared name', function () { return new Promise(function () {}); }); 0");
        // Gives the first engine a turn to grant the lock before the other engine asks for the
        // same name.
        engine.RunDueTasks();
        javascript::Completion completion;
        otherEngine.EvaluateInWindow(completion, *otherWindow,
                                     "var got = 'no'; navigator.locks.request('shared name', function () { got = 'yes'; }); 0",
                                     "test");
        // Only the second engine is turned, so its grant cannot depend on anything the first one
        // does.
        for (int turn = 0; turn < 5; ++turn)
            otherEngine.RunDueTasks();
        // A var at the top of a script is a property of the window, so a second evaluation can
        // read what the callback wrote.
        otherEngine.EvaluateInWindow(completion, *otherWindow, "got", "test");
        ASSERT_TRUE(completion.value.IsString());
        EXPECT_EQ(completion.value.AsString()->ToUtf8(), core::StringView("yes"));
        // The page was given the address of a local engine, so the link is cut before the two are
        // destroyed.
        otherPage->SetScriptRunner(nullptr);
    }

    TEST(WebLocksFrameTest, AFrameWhoseDocumentGoesGivesUpItsLocks)
    {
        // Declared before the page, so it is destroyed after it: the page refers to the engine
        // until the runner is cleared at the end.
        browser::scripting::ScriptEngine engine;
        engine.turnBudgetOn = false;
        browser::Page top;
        top.url = core::String("https://a.test/top.html");
        top.SetScriptRunner(&engine);
        top.LoadHTML("<p>top</p><iframe></iframe>");
        browser::dom::Element* owner = browser::dom::FirstDescendantElementNamed(top.document.Get(), "iframe");
        ASSERT_NE(owner, nullptr);
        browser::Page* frame = &top.AddChildFrame(owner);
        // The frame has the same origin as the top page. Locks are shared by the pages of one
        // origin, which is what makes the two requests below compete.
        frame->url = core::String("https://a.test/frame.html");
        frame->LoadHTML("<p>frame</p>");
        // Looks the window up anew at each call, and hands back the value of the script's last
        // expression, which the checks below read as a boolean.
        auto run = [&engine](browser::Page* page, const char* source) {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *engine.FindWindowOfPage(page), core::StringView(source), "test");
            return completion.value;
        };
        run(frame, "navigator.locks.request('f', function () { return new Promise(function () {}); }); 0");
        engine.RunDueTasks();
        run(&top, "var granted = false; navigator.locks.request('f', function () { granted = true; }); 0");
        engine.RunDueTasks();
        // Shows that the frame really holds the lock against the top page. Without this check, the
        // grant at the end would prove nothing about the unload.
        EXPECT_FALSE(run(&top, "granted").AsBoolean());
        // Tells the engine directly that the frame's document has gone. The callback's promise
        // never settles, so this is the only thing in the test that can free the lock.
        engine.DocumentUnloaded(*frame);
        for (int turn = 0; turn < 5; ++turn)
            engine.RunDueTasks();
        EXPECT_TRUE(run(&top, "granted").AsBoolean());
        top.SetScriptRunner(nullptr);
    }

    // The interfaces must be missing altogether, not present and empty: a locks property that held
    // undefined would still make the in test true. The typeof operator can be used on a name that
    // was never declared, where reading it would throw.
    TEST(WebLocksInsecureTest, AnInsecurePageHasNoLocks)
    {
        browser::scripting::ScriptEngine engine;
        engine.turnBudgetOn = false;
        core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
        page->SetURL("http://example.com/");
        page->SetScriptRunner(&engine);
        page->LoadHTML("<p>page</p>");
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, *engine.FindWindowOfPage(page.Get()),
                                "['locks' in navigator, typeof LockManager, typeof Lock].join()", "test");
        ASSERT_TRUE(completion.value.IsString());
        EXPECT_EQ(completion.value.AsString()->ToUtf8(), core::StringView("false,undefined,undefined"));
        page->SetScriptRunner(nullptr);
    }
}
}
