// A prototype chain that leads back to itself can be built only through an object that answers
// for its prototype itself (a proxy whose target has the proxy as its prototype): every walk of
// such a chain, one step after another or handed on from object to object, ends at once with the
// RangeError of a recursion too deep, as get and set did, instead of running until the deadline.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace prototype_cycle_tests
    {
    TEST(JavaScriptPrototypeCycles, EveryWalkOfACycleEndsWithTheRangeError)
    {
        const std::string cycle =
            "function cycle(traps) { var target = {}; var p = new Proxy(target, traps || {}); Object.setPrototypeOf(target, p); return p; }"
            " function outcome(f) { try { return 'no error: ' + String(f()); } catch (e) { return e.constructor.name; } } ";
        const std::string cases[] = {
            "cycle().x",
            "cycle().x = 1",
            "'x' in cycle()",
            "Reflect.has(cycle(), 'x')",
            "Reflect.get(cycle(), 'x')",
            "(function () { with (cycle()) { return typeof absent; } })()",
            "cycle() instanceof Array",
            "Function.prototype[Symbol.hasInstance].call(Object, cycle())",
            "Array.prototype.isPrototypeOf(cycle())",
            "(function () { for (var k in cycle()) {} })()",
            "cycle().__lookupGetter__('x')",
            "cycle().__lookupSetter__('x')",
            // A trap that answers the prototype itself: the proxy again.
            "(function () { var p = new Proxy({}, { getPrototypeOf() { return p; } }); return p instanceof Array; })()",
            "(function () { var p = new Proxy({}, { getPrototypeOf() { return p; } }); for (var k in p) {} })()",
            // Through an ordinary object between two rounds.
            "(function () { var middle = {}; var p = new Proxy(middle, {}); var start = Object.create(p);"
            " Object.setPrototypeOf(middle, start); return start instanceof Array; })()",
        };
        // A cycle ends after a few checks; running until the deadline takes as many as it is given.
        constexpr uint64_t Checks = 200;
        for (const std::string& c : cases)
            EXPECT_EQ("RangeError", testing::OutcomeWithinChecks(Checks, cycle + "outcome(function () { return " + c + "; })"))
                << c;
        // A long chain that ends is walked to its end.
        EXPECT_EQ("true:false", testing::OutcomeWithinChecks(
                                    Checks, "var o = {}; for (var i = 0; i < 2000; i++) o = new Proxy(Object.create(o), {});"
                                            " (o instanceof Object) + ':' + (o instanceof Array)"));
    }
    }
}
