// Abort controllers and signals: the reason a signal aborts with, the order of what runs when it
// does, signals that follow others, timeouts, and listeners removed by their signal.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace abort_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using AbortTest = BindingFixture;

    struct Case
    {
        const char* source;
        const char* result;
    };

    TEST_F(AbortTest, ASignalAbortsOnceWithItsReason)
    {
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
        EXPECT_EQ(Run("var heard = []; var c = new AbortController();"
                      "document.addEventListener('x', function () { heard.push('x'); }, {signal: c.signal});"
                      "document.dispatchEvent(new Event('x')); c.abort(); document.dispatchEvent(new Event('x'));"
                      "document.addEventListener('x', function () { heard.push('late'); }, {signal: c.signal});"
                      "document.dispatchEvent(new Event('x')); heard.join()"),
                  "x");
    }

    TEST_F(AbortTest, DependentSignalsFollowTheirSources)
    {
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
        EXPECT_EQ(Thrown("AbortSignal.any('s')"),
                  "TypeError: Failed to execute 'any' on 'AbortSignal': The provided value cannot be converted to a "
                  "sequence.");
        EXPECT_EQ(Thrown("AbortSignal.any([AbortSignal.abort(), 1])"),
                  "TypeError: Failed to execute 'any' on 'AbortSignal': Failed to convert value to 'AbortSignal'.");
    }

    TEST_F(AbortTest, TimeoutsAndErrors)
    {
        Evaluate("var t = AbortSignal.timeout(0); var late = AbortSignal.timeout(-0.5); var seen = '';"
                 "t.addEventListener('abort', function () { seen = t.reason.name + ':' + t.reason.message; });");
        EXPECT_EQ(Run("t.aborted"), "false");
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
