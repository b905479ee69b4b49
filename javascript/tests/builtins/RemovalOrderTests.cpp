// Removals from large tables: an object's keys deleted from either end or the middle, and Map and
// Set used as queues. The orders that script sees stay exact (own keys, for-in, JSON, accessors
// after the removals), and the common idioms finish well within a deadline that a cost growing
// with the square of the size would pass by far.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace removal_order_tests
    {
    namespace
    {
        using RemovalCase = testing::BodyCase;

        // An object of 40 string keys k0..k39, a few index keys and a symbol, for the order cases.
        constexpr const char* FortyKeys =
            "var s = Symbol('s'); var o = {}; for (var i = 0; i < 40; i++) o['k' + i] = i;"
            " o[s] = 's'; o[7] = 'seven'; o[2] = 'two';";
    }

    TEST(JavaScriptRemovalOrder, KeyOrdersAfterDeletionsFromEitherEndAndTheMiddle)
    {
        const std::string keys = FortyKeys;
        const std::string c1 = keys + "for (var i = 0; i < 35; i++) delete o['k' + i]; return Object.keys(o).join();";
        const std::string c2 = keys + "for (var i = 39; i >= 5; i--) delete o['k' + i]; return Object.keys(o).join();";
        const std::string c3 = keys + "for (var i = 10; i < 35; i++) delete o['k' + i];"
                                      " delete o.k38; delete o.k1; var r = []; for (var k in o) r.push(k); return r.join();";
        // Deleted keys added again go to the end; the others keep their places.
        const std::string c4 = keys + "for (var i = 0; i < 30; i++) delete o['k' + i]; o.k3 = 'again'; o.k0 = 0;"
                                      " delete o.k31; o.k31 = 31; return JSON.stringify(o);";
        const std::string c5 = keys + "for (var i = 0; i < 38; i++) delete o['k' + i];"
                                      " return Reflect.ownKeys(o).map(String).join();";
        // Each surviving key still finds its own value, and lookups of deleted ones miss.
        const std::string c6 = keys + "for (var i = 0; i < 40; i += 3) delete o['k' + i]; var r = '';"
                                      " for (var i = 0; i < 40; i++) r += ('k' + i in o) ? o['k' + i] % 10 : '-'; return r;";
        const RemovalCase cases[] = {
            {c1.c_str(), "2,7,k35,k36,k37,k38,k39"},
            {c2.c_str(), "2,7,k0,k1,k2,k3,k4"},
            {c3.c_str(), "2,7,k0,k2,k3,k4,k5,k6,k7,k8,k9,k35,k36,k37,k39"},
            {c4.c_str(), "{\"2\":\"two\",\"7\":\"seven\",\"k30\":30,\"k32\":32,\"k33\":33,\"k34\":34,\"k35\":35,"
                         "\"k36\":36,\"k37\":37,\"k38\":38,\"k39\":39,\"k3\":\"again\",\"k0\":0,\"k31\":31}"},
            {c5.c_str(), "2,7,k38,k39,Symbol(s)"},
            {c6.c_str(), "-12-45-78-01-34-67-90-23-56-89-12-45-78-"},
        };
        testing::ExpectBodyCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Accessors keep their getters and setters when keys before and after them go, and a
    // non-configurable key stays.
    TEST(JavaScriptRemovalOrder, AccessorsAndFixedKeysSurviveDeletionsAroundThem)
    {
        const RemovalCase cases[] = {
            {"var o = {}, seen = ''; for (var i = 0; i < 30; i++) o['k' + i] = i;"
             " Object.defineProperty(o, 'k20', {get: function () { return 'g'; }, set: function (v) { seen += v; },"
             " enumerable: true, configurable: true});"
             " Object.defineProperty(o, 'k25', {value: 'fixed', enumerable: true, configurable: false});"
             " for (var i = 0; i < 30; i++) if (i !== 20) delete o['k' + i];"
             " o.k20 = 'x'; o.k20 = 'y'; return Object.keys(o).join() + ':' + o.k20 + ':' + seen + ':' + o.k25;",
             "k20,k25:g:xy:fixed"},
            {"'use strict'; var o = {}; for (var i = 0; i < 20; i++) o['k' + i] = i; Object.freeze(o);"
             " try { delete o.k0; return 'deleted'; } catch (e) { return e.constructor.name + ':' + Object.keys(o).length; }",
             "TypeError:20"},
        };
        testing::ExpectBodyCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptRemovalOrder, QueuesOfMapSetAndObjectKeysKeepTheirOrder)
    {
        const RemovalCase cases[] = {
            // An iterator made before the deletions goes on from its place.
            {"var m = new Map(); for (var i = 0; i < 100; i++) m.set(i, i); var it = m.keys(); it.next();"
             " var r = []; for (var i = 0; i < 60; i++) { var k = m.keys().next().value; r.push(k); m.delete(k); }"
             " m.set('late', 1); return r.slice(0, 3).join() + '|' + it.next().value + '|' + m.keys().next().value"
             " + '|' + m.size + '|' + [...m.keys()].slice(-2).join();",
             "0,1,2|60|60|41|99,late"},
            {"var s = new Set(); for (var i = 0; i < 50; i++) s.add(i); var r = 0;"
             " while (s.size) { var v = s.values().next().value; r += v; s.delete(v); if (v % 10 === 0 && v < 40) s.add('x' + v); }"
             " return r + ':' + s.size;",
             "1225x0x10x20x30:0"},
            {"var o = {}; for (var i = 0; i < 50; i++) o['k' + i] = i; var r = [];"
             " for (var i = 0; i < 50; i++) { delete o['k' + i]; o['n' + i] = i; } for (var k in o) r.push(k);"
             " return r.length + ':' + r[0] + ':' + r[49];",
             "50:n0:n49"},
        };
        testing::ExpectBodyCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Sizes at which the quadratic forms took minutes; linear ones take well under a second.
    TEST(JavaScriptRemovalOrder, QueueIdiomsFinishWithinTheirBound)
    {
        const char* const scripts[] = {
            "var o = {}; for (var i = 0; i < 200000; i++) o['k' + i] = i;"
            " for (var i = 0; i < 200000; i++) delete o['k' + i]; Object.keys(o).length",
            "var o = {}; for (var i = 0; i < 100000; i++) o['k' + i] = i;"
            " for (var i = 0; i < 100000; i++) { delete o['k' + i]; o['n' + i] = i; } Object.keys(o)[0]",
            "var m = new Map(); for (var i = 0; i < 1000000; i++) m.set(i, i);"
            " while (m.size > 1) m.delete(m.keys().next().value); m.keys().next().value",
            "var s = new Set(); for (var i = 0; i < 1000000; i++) s.add(i);"
            " while (s.size > 1) s.delete(s.values().next().value); s.values().next().value",
        };
        const char* const expected[] = {"0", "n0", "999999", "999999"};
        // The linear forms take 200 to 7000 interrupt checks; the quadratic ones, millions.
        constexpr uint64_t Checks = 30000;
        for (size_t i = 0; i < sizeof(scripts) / sizeof(scripts[0]); ++i)
            EXPECT_EQ(expected[i], testing::OutcomeWithinChecks(Checks, scripts[i])) << scripts[i];
    }
    // Deletions from the middle of a large table move half of it each; a loop of them after a
    // quick loop (whose budget between checks has grown to its most) still meets its deadline
    // after a few of them, as the moves count against the budget. Counted in deletions.
    TEST(JavaScriptRemovalOrder, SlowDeletionsMeetTheDeadlineSoon)
    {
        testing::ScriptRealm realm;
        EXPECT_EQ("ready", realm.Outcome("var o = {}, n = 0; for (var i = 0; i < 400000; i++) o['k' + i] = i; 'ready'"));
        realm.runtime.SetDeadline(core::Clock::Now() + core::Clock::Frequency / 5);
        EXPECT_EQ("stopped", realm.Outcome("for (var q = 0; q < 100000; q++) {}"
                                           " for (n = 0; n < 100000; n++) delete o['k' + (200000 + n)]; 'done'"));
        realm.runtime.ClearDeadline();
        // Each deletion moves some 2x10^5 entries: a few dozen fit in the 0.2 s; when only the
        // turns counted, the first check came after as many of them as quick turns fill a
        // millisecond (some hundreds).
        const std::string deleted = realm.Outcome("n");
        EXPECT_GT(std::stoi(deleted), 0) << deleted;
        EXPECT_LT(std::stoi(deleted), 200) << deleted;
    }
    }
}
