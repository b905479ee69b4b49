// Calls of Math functions on the global Math and of string methods, which the
// compiler emits as fused runs: their result must be the ordinary call's, and
// a replaced function or a shadowing global binding takes effect at once.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace fused_intrinsic_call_tests
    {
    namespace
    {
        struct FusedCase
        {
            const char* call;
            const char* expected;
        };

        // Runs the call three times inside a function (so that its
        // arguments sit in registers and the caches are warm) and gives the
        // last result as text, with -0 told apart from +0.
        std::string RunWarm(testing::ScriptRealm& realm, const char* call)
        {
            const std::string source = std::string("function site(a, b, c) { return ") + call +
                                       "; } function show(v) { return v === 0 && 1 / v < 0 ? '-0' : String(v); }"
                                       "var last; for (var i = 0; i < 3; i++) last = site(-0, 0, 0 / 0); show(last)";
            return realm.Outcome(source);
        }
    }

    TEST(JavaScriptFusedIntrinsicCalls, ResultsOfTheOrdinaryCall)
    {
        const FusedCase cases[] = {
            {"Math.max()", "-Infinity"},
            {"Math.min()", "Infinity"},
            {"Math.max(a, b)", "0"},
            {"Math.min(b, a)", "-0"},
            {"Math.hypot(1 / b, c)", "Infinity"},
            {"Math.hypot(1, c)", "NaN"},
            {"Math.floor('3.7')", "3"},
            {"Math.floor(a)", "-0"},
            {"Math.clz32(b)", "32"},
            {"Math.sign(a)", "-0"},
            {"Math.imul(4294967295, 5)", "-5"},
            {"Math.abs({ valueOf() { return -4; } })", "4"},
            {"Math.round(2.5)", "3"},
            {"'abc'.toUpperCase()", "ABC"},
            {"'abc'.charCodeAt(1)", "98"},
        };
        testing::ScriptRealm realm;
        for (const FusedCase& entry : cases)
            EXPECT_EQ(entry.expected, RunWarm(realm, entry.call)) << entry.call;
    }

    // The caches that prove the callee no longer validate after a change.
    TEST(JavaScriptFusedIntrinsicCalls, ReplacementsTakeEffectAtOnce)
    {
        testing::ScriptRealm realm;
        EXPECT_EQ("3", realm.Outcome("function fl(x) { return Math.floor(x); } fl(1.5); fl(2.5); fl(3.5)"));
        EXPECT_EQ("mine", realm.Outcome("var saved = Math.floor; Math.floor = function () { return 'mine'; }; fl(1.5)"));
        EXPECT_EQ("1", realm.Outcome("Math.floor = saved; fl(1.5)"));
        EXPECT_EQ("getter", realm.Outcome("Object.defineProperty(Math, 'floor', { get() { return function () { return 'getter'; }; }, configurable: true }); fl(1.5)"));
        EXPECT_EQ("proto", realm.Outcome("delete Math.floor; Object.prototype.floor = function () { return 'proto'; }; fl(1.5)"));
        EXPECT_EQ("2", realm.Outcome("function up(s) { return s.toUpperCase(); } up('a'); up('b'); String.prototype.toUpperCase = function () { return 2; }; up('c')"));
        EXPECT_EQ("5", realm.Outcome("function mx(a, b) { return Math.max(a, b); } mx(1, 2); mx(3, 4); mx(4, 5)"));
        EXPECT_EQ("shadow", realm.Outcome("let Math = { max() { return 'shadow'; } }; mx(1, 2)"));
    }
    }
}
