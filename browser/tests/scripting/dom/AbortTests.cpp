// Abort controllers and signals: the reason a signal aborts with, the order of what runs when it
// does, signals that follow others, timeouts, and listeners removed by their signal.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace abort_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using AbortTest = BindingFixture;

    // Runs page script against AbortController and AbortSignal and compares the outcome as text.
    // Table rows run in order in one global scope, and later rows read variables that earlier ones
    // made, so moving a row can break those after it. GoogleTest builds a new fixture for each
    // test, so no state passes between tests. Many results are joined arrays, in which null and
    // undefined both become empty text; listeners note what they saw, which shows who aborted and
    // in what order.
    struct Case
    {
        // A script whose last expression is the answer or, in the errors table, one that must
        // throw.
        const char* source;
        const char* result;
    };

    TEST_F(AbortTest, ASignalAbortsOnceWithItsReason)
    {
        // The third row shows that a second abort neither replaces the reason nor fires again. A
        // null reason counts as given and joins as 'true,', while abort() without an argument
        // makes an AbortError. An onabort of 5 becomes null, but {} is kept although it cannot be
        // called.
        const Case cases[] = {
            {"var c = new AbortController(); var s = c.signal; [s.aborted, s.reason, s instanceof AbortSignal, "
             "s instanceof EventTarget, c.signal === s, String(c)].join()",
             "false,,true,true,true,[object AbortController]"},
            {"var fired = 0; s.addEventListener('abort', function (e) { fired++; e.isTrusted; }); c.abort();"
             "[s.aborted, s.reason.name, s.reason.message, s.reason instanceof DOMException, fired].join()",
             "true,AbortError,signal is aborted without reason,true,1"},
            {"var first = s.reason; c.abort('again'); [s.reason === first, fired].join()", "true,1"},
            {"var n = new AbortController(); n.abort(null); [n.signal.aborted, n.signal.reason].join()", "true,"},
            {"var a = AbortSignal.abort(); try { a.throwIfAborted(); 'no' } catch (e) { e === a.reason && e.name }",
             "AbortError"},
            {"AbortSignal.abort(7).reason", "7"},
            {"var h = new AbortController().signal; h.onabort = 5; var before = h.onabort; h.onabort = {};"
             "[before, typeof h.onabort].join()",
             ",object"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    TEST_F(AbortTest, ListenersGoWithTheirSignal)
    {
        // One of three dispatches is heard: the abort removes the listener before the second, and
        // adding a listener with an already aborted signal registers nothing, so 'late' is missing
        // from the third.
        EXPECT_EQ(Run("var heard = []; var c = new AbortController();"
                      "document.addEventListener('x', function () { heard.push('x'); }, {signal: c.signal});"
                      "document.dispatchEvent(new Event('x')); c.abort(); document.dispatchEvent(new Event('x'));"
                      "document.addEventListener('x', function () { heard.push('late'); }, {signal: c.signal});"
                      "document.dispatchEvent(new Event('x')); heard.join()"),
                  "x");
    }

    TEST_F(AbortTest, DependentSignalsFollowTheirSources)
    {
        // The source's own listeners run before its dependents', hence 'b both', and the reason is
        // handed on as the same object. In the second row a aborts too late to change it. A
        // follower of no signals has nothing to abort it.
        const Case cases[] = {
            {"var a = new AbortController(); var b = new AbortController(); var both = AbortSignal.any([a.signal, b.signal]);"
             "var order = []; b.signal.addEventListener('abort', function () { order.push('b'); });"
             "both.addEventListener('abort', function () { order.push('both'); });"
             "var x = {}; b.abort(x); [both.aborted, both.reason === x, order.join(' ')].join()",
             "true,true,b both"},
            {"a.abort(); both.reason === x", "true"},
            {"var d = AbortSignal.any([AbortSignal.any([new AbortController().signal]), AbortSignal.abort(3)]);"
             "[d.aborted, d.reason].join()",
             "true,3"},
            {"AbortSignal.any([]).aborted", "false"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // A string can be iterated but is not an object, so it is refused as a sequence.
        EXPECT_EQ(Thrown("AbortSignal.any('s')"),
                  "TypeError: Failed to execute 'any' on 'AbortSignal': The provided value cannot be converted to a "
                  "sequence.");
        // The aborted first entry does not end the reading early: the whole list is converted
        // before any signal is looked at, so the 1 still throws.
        EXPECT_EQ(Thrown("AbortSignal.any([AbortSignal.abort(), 1])"),
                  "TypeError: Failed to execute 'any' on 'AbortSignal': Failed to convert value to 'AbortSignal'.");
    }

    TEST_F(AbortTest, RepeatedAndAbortedSourcesAreFollowedOnce)
    {
        // In the first row a.abort('r') settles both ab and d, so b.abort() finds no follower left
        // to change and heard stays 1. The third row reuses that a, already aborted with 'r'.
        const Case cases[] = {
            // A source named twice, directly and through a dependent, still aborts the follower once.
            {"var a = new AbortController(); var b = new AbortController(); var ab = AbortSignal.any([a.signal, b.signal]);"
             "var d = AbortSignal.any([a.signal, ab, a.signal, ab, b.signal]); var heard = 0;"
             "d.onabort = function () { heard++; }; a.abort('r'); b.abort();"
             "[d.aborted, d.reason, heard, ab.reason].join()",
             "true,r,1,r"},
            // Born aborted with the first aborted source's reason, and linked to none of the others.
            {"var live = new AbortController(); var late = 0;"
             "var born = AbortSignal.any([live.signal, AbortSignal.abort('x'), AbortSignal.abort('y')]);"
             "born.onabort = function () { late++; }; live.abort('z'); [born.aborted, born.reason, late].join()",
             "true,x,0"},
            {"var gone = AbortSignal.any([a.signal]); [gone.aborted, gone.reason].join()", "true,r"},
            {"var iterated = AbortSignal.any(new Set([AbortSignal.abort(1)])); iterated.reason", "1"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // The argument is read as its iterator gives it: a plain array by index (seeing elements a getter
    // adds on the way), an array whose iteration was changed through the change.
    TEST_F(AbortTest, AnyReadsItsArgumentThroughItsIterator)
    {
        // In the first row grown has two elements until reading index 1 pushes a third, which is
        // seen because the length is read again at each step. In the third, two signals take three
        // calls of next, the last one reporting the end. The patched next and Array iterator are
        // put back within their rows, since later scripts in the page would otherwise use them.
        const Case cases[] = {
            {"var x = new AbortController(), y = new AbortController(); var grown = [x.signal];"
             "Object.defineProperty(grown, 1, {get: function () { grown.push(AbortSignal.abort('pushed')); return y.signal; },"
             "  configurable: true, enumerable: true});"
             "AbortSignal.any(grown).reason",
             "pushed"},
            {"var own = [x.signal]; own[Symbol.iterator] = function* () { yield AbortSignal.abort('own'); };"
             "AbortSignal.any(own).reason",
             "own"},
            {"var next = Object.getPrototypeOf([][Symbol.iterator]()).next; var calls = 0;"
             "Object.getPrototypeOf([][Symbol.iterator]()).next = function () { calls++; return next.call(this); };"
             "var followed = AbortSignal.any([x.signal, y.signal]);"
             "Object.getPrototypeOf([][Symbol.iterator]()).next = next; y.abort('y'); [calls, followed.reason].join()",
             "3,y"},
            {"var values = Array.prototype[Symbol.iterator];"
             "Array.prototype[Symbol.iterator] = function* () { yield AbortSignal.abort('patched'); };"
             "var patched = AbortSignal.any([x.signal]); Array.prototype[Symbol.iterator] = values; patched.reason",
             "patched"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // A hole reads as undefined and is converted like any other element, not skipped.
        EXPECT_EQ(Thrown("AbortSignal.any([AbortSignal.abort(), , AbortSignal.abort()])"),
                  "TypeError: Failed to execute 'any' on 'AbortSignal': Failed to convert value to 'AbortSignal'.");
    }

    // Dependents of dependents follow the original sources: all of them abort with the first
    // source's abort, in the order they were made, and the rest of their sources let them go.
    TEST_F(AbortTest, DependentsOfDependentsFollowTheFirstSources)
    {
        // Flattened, ab follows a and b; abc and outer follow a, b and c; side follows c alone.
        Evaluate("var a = new AbortController(); var b = new AbortController(); var c = new AbortController();"
                 "var order = []; var ab = AbortSignal.any([a.signal, b.signal]); var abc = AbortSignal.any([ab, c.signal]);"
                 "var outer = AbortSignal.any([abc, ab]); var side = AbortSignal.any([c.signal]);"
                 "[['b', b.signal], ['ab', ab], ['abc', abc], ['outer', outer], ['side', side]].forEach(function (p) {"
                 "  p[1].addEventListener('abort', function () { order.push(p[0] + ':' + p[1].reason); }); });");
        EXPECT_EQ(Run("b.abort('why'); order.join(' ')"), "b:why ab:why abc:why outer:why");
        // Only side is still waiting on c, and nothing is left waiting on a, so one entry is
        // added.
        EXPECT_EQ(Run("c.abort('later'); a.abort(); order.join(' ')"),
                  "b:why ab:why abc:why outer:why side:later");
    }

    // Many dependents of one source, some aborted early by sources of their own (leaving gaps in
    // the source's list before and after it is compacted, and dependents added between): the rest
    // abort in the order they were made.
    TEST_F(AbortTest, ManyDependentsAbortInTheOrderTheyWereMade)
    {
        // Each of the first 60 names its own controller twice, around s. Aborting every third
        // leaves 40, ten more join to make 50, and the second round takes 20 away, so s.abort
        // reaches 30: numbers 2, 5, up to 59, then 60 to 69.
        Evaluate("var s = new AbortController(); var own = []; var deps = []; var order = [];"
                 "function follow(i, list) { var d = AbortSignal.any(list); deps.push(d);"
                 "  d.onabort = function () { order.push(i + ':' + d.reason); }; }"
                 "for (var i = 0; i < 60; ++i) { own.push(new AbortController());"
                 "  follow(i, [own[i].signal, s.signal, own[i].signal]); }"
                 "for (var i = 0; i < 60; i += 3) own[i].abort('own');"
                 "for (var i = 60; i < 70; ++i) follow(i, [s.signal]);"
                 "for (var i = 1; i < 60; i += 3) own[i].abort('own');"
                 "s.abort('s');");
        std::string expected;
        const auto add = [&](int i, const char* reason) {
            expected += (expected.empty() ? "" : ",") + std::to_string(i) + ":" + reason;
        };
        for (int i = 0; i < 60; i += 3)
            add(i, "own");
        for (int i = 1; i < 60; i += 3)
            add(i, "own");
        // From here on the reason is 's': those left of the first 60 come before the ten added
        // later, although gaps were made in between.
        for (int i = 2; i < 60; i += 3)
            add(i, "s");
        for (int i = 60; i < 70; ++i)
            add(i, "s");
        EXPECT_EQ(Run("order.join()"), expected);
        // Twenty of these controllers abort for the first time here, but their followers already
        // went with s, so the count stays at 60 + 10.
        EXPECT_EQ(Run("own.forEach(function (c) { c.abort(); }); order.length"), "70");
    }

    // A follower of 1,000 signals aborts with the one that aborted, stays unmoved by the others,
    // and a follower of the same signals but that one is not disturbed when it goes.
    TEST_F(AbortTest, ASignalWithManySourcesAborts)
    {
        Evaluate("var cs = []; for (var i = 0; i < 1000; ++i) cs.push(new AbortController());"
                 "var all = AbortSignal.any(cs.map(function (c) { return c.signal; }));"
                 "var most = AbortSignal.any(cs.filter(function (c, i) { return i != 500; }).map(function (c) {"
                 "  return c.signal; }));"
                 "var heard = []; all.onabort = function () { heard.push('all:' + all.reason); };"
                 "most.onabort = function () { heard.push('most:' + most.reason); };");
        EXPECT_EQ(Run("cs[500].abort(500); [heard.join(), most.aborted].join()"), "all:500,false");
        // Signal 999 aborts before signal 0, so most takes 999, and the abort of 0 adds nothing
        // for either follower.
        EXPECT_EQ(Run("cs[999].abort(999); cs[0].abort(0); heard.join()"), "all:500,most:999");
        // A new follower takes the reason of the first aborted signal in list order, not in time:
        // index 0 aborted last of the three and still wins over 500 and 999.
        EXPECT_EQ(Run("AbortSignal.any(cs.map(function (c) { return c.signal; })).reason"), "0");
    }

    // Once a follower aborted, it and the sources it followed hold each other no more: a follower
    // nothing else holds goes although a source of it lives on, and a source only it held goes.
    TEST_F(AbortTest, AnAbortedFollowerAndItsSourcesLetEachOtherGo)
    {
        // Script holds follower and source only through WeakRefs. The controllers of live and c
        // stay reachable, while setting only to null leaves kept as the one thing that can hold
        // source.
        Evaluate("var c = new AbortController(); var other = new AbortController(); var live = new AbortController();"
                 "var follower = new WeakRef(AbortSignal.any([live.signal, c.signal]));"
                 "var only = new AbortController(); var source = new WeakRef(only.signal);"
                 "var kept = AbortSignal.any([only.signal, other.signal]); only = null;");
        EXPECT_EQ(Run("[follower.deref() !== undefined, source.deref() !== undefined].join()"), "true,true");
        // The aborts run in a script of their own because a WeakRef target that was read stays
        // alive until the running job ends; checking in the same script could find it still there.
        Evaluate("c.abort(); other.abort();");
        EXPECT_EQ(Run("[follower.deref() === undefined, source.deref() === undefined, kept.aborted].join()"),
                  "true,true,true");
    }

    TEST_F(AbortTest, TimeoutsAndErrors)
    {
        // The delay is truncated toward zero before the range check, so -0.5 counts as 0, while -1
        // in the table below is out of range.
        Evaluate("var t = AbortSignal.timeout(0); var late = AbortSignal.timeout(-0.5); var seen = '';"
                 "t.addEventListener('abort', function () { seen = t.reason.name + ':' + t.reason.message; });");
        EXPECT_EQ(Run("t.aborted"), "false");
        // Even a delay of 0 aborts from a task, never inside the call, so the signal changes only
        // once due tasks run.
        engine.RunDueTasks();
        EXPECT_EQ(Run("[t.aborted, seen, late.aborted].join()"), "true,TimeoutError:signal timed out,true");
        const Case errors[] = {
            {"AbortSignal.timeout(NaN)",
             "TypeError: Failed to execute 'timeout' on 'AbortSignal': Value is not of type 'unsigned long long'."},
            {"AbortSignal.timeout(-1)",
             "TypeError: Failed to execute 'timeout' on 'AbortSignal': Value is outside the 'unsigned long long' value "
             "range."},
            {"AbortSignal.timeout()",
             "TypeError: Failed to execute 'timeout' on 'AbortSignal': 1 argument required, but only 0 present."},
            {"AbortController()", "TypeError: Failed to construct 'AbortController': Please use the 'new' operator."},
            {"new AbortSignal()", "TypeError: Illegal constructor"},
            {"AbortSignal.prototype.throwIfAborted.call({})", "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(AbortController.prototype, 'signal').get.call({})",
             "TypeError: Illegal invocation"},
        };
        for (const Case& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
    }
}
}
