// Array.fromAsync in a full realm: async and sync iterables, array-likes and
// thenables, the mapping function, the this constructor, and errors that
// reject the promise, closing the iterator where the mapper or the store
// failed.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace array_from_async_tests
    {
    namespace
    {
        struct FromAsyncCase
        {
            const char* source;
            const char* log;
        };

        void ExpectFromAsyncCases(const FromAsyncCase* cases, size_t count, const std::string& fixture = "")
        {
            for (size_t i = 0; i < count; ++i)
            {
                testing::ScriptRealm realm;
                EXPECT_EQ(cases[i].log, realm.Run("var log = ''; " + fixture + cases[i].source)) << cases[i].source;
                EXPECT_TRUE(realm.reports.empty()) << cases[i].source << ": " << realm.reports.front();
            }
        }

        // show(p): the fulfilment as "[elements]" or the rejection as
        // "rejected " and the message (or the reason itself).
        const char* const fromAsyncFixture =
            "function show(p) { return p.then(a => { log += '[' + Array.prototype.join.call(a) + ']'; },"
            " e => { log += 'rejected ' + (e instanceof Error ? e.message : e); }); } ";
    }

    TEST(JavaScriptArrayFromAsync, SourcesAndMapping)
    {
        const FromAsyncCase cases[] = {
            {"async function* g() { yield 1; yield 2; } show(Array.fromAsync(g()))", "[1,2]"},
            // Each element of a sync iterable or array-like is awaited,
            // thenables included.
            {"show(Array.fromAsync([Promise.resolve(1), 2, { then(r) { r(3); } }]))", "[1,2,3]"},
            {"show(Array.fromAsync({ length: 2, 0: Promise.resolve('a'), 1: 'b' }))", "[a,b]"},
            {"show(Array.fromAsync(new Set(['x', 'y'])))", "[x,y]"},
            {"show(Array.fromAsync('hi'))", "[h,i]"},
            {"show(Array.fromAsync([]))", "[]"},
            // The mapper gets value and index, its this is thisArg, and what
            // it returns is awaited.
            {"show(Array.fromAsync([1, 2], async (v, k) => v * 10 + k))", "[10,21]"},
            {"show(Array.fromAsync([2], function (v) { return this.m * v; }, { m: 3 }))", "[6]"},
            {"show(Array.fromAsync({ length: 1, 0: Promise.resolve(4) }, v => v + 1))", "[5]"},
            // The promise comes back at once; the result follows later.
            {"var p = Array.fromAsync([1]); log += 'sync;'; show(p)", "sync;[1]"},
        };
        ExpectFromAsyncCases(cases, sizeof(cases) / sizeof(cases[0]), fromAsyncFixture);
    }

    TEST(JavaScriptArrayFromAsync, ThisConstructor)
    {
        const FromAsyncCase cases[] = {
            // The iterator is obtained before the result is constructed,
            // without arguments; an array-like's result gets the length.
            {"function C() { log += 'C'; } var it = { [Symbol.asyncIterator]() { log += 'I';"
             " return { next() { return Promise.resolve({ done: true }); } }; } };"
             " Array.fromAsync.call(C, it).then(a => { log += ':' + (a instanceof C) + a.length; })",
             "IC:true0"},
            {"function D(n) { this.n = n; } Array.fromAsync.call(D, { length: 1, 0: 'x' })"
             ".then(a => { log += a.n + a[0] + a.length + (a instanceof D); })",
             "1x1true"},
            {"Array.fromAsync.call(undefined, [7]).then(a => { log += Array.isArray(a) + ':' + a; })", "true:7"},
        };
        ExpectFromAsyncCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptArrayFromAsync, ErrorsRejectAndCloseTheIterator)
    {
        // counted(): an async iterable of 1, 2, 3 whose return() is logged.
        const std::string fixture = std::string(fromAsyncFixture) +
            "function counted(extra) { var i = 0; return { [Symbol.asyncIterator]() { return Object.assign({"
            " next() { i++; return Promise.resolve({ value: i, done: i > 3 }); },"
            " return() { log += 'closed;'; return Promise.resolve({}); } }, extra); } }; } ";
        const FromAsyncCase cases[] = {
            // Errors before the first await reject too; the call never throws.
            {"var p = Array.fromAsync([], 5); log += 'returned;'; show(p)", "returned;rejected 5 is not a function"},
            {"show(Array.fromAsync(null))", "rejected Cannot read properties of null (reading 'Symbol.asyncIterator')"},
            {"show(Array.fromAsync({ [Symbol.asyncIterator]() { return { next() { return 1; } }; } }))",
             "rejected Iterator result 1 is not an object"},
            {"show(Array.fromAsync({ [Symbol.asyncIterator]() { return { next: 3 }; } }))",
             "rejected 3 is not a function"},
            // A mapper that throws or rejects closes the iterator.
            {"show(Array.fromAsync(counted(), v => { if (v == 2) throw new Error('m'); return v; }))",
             "closed;rejected m"},
            {"show(Array.fromAsync(counted(), async v => { throw new Error('async m'); }))", "closed;rejected async m"},
            // A close that fails itself does not replace the error.
            {"show(Array.fromAsync(counted({ return() { throw new Error('from return'); } }),"
             " v => { throw new Error('first'); }))",
             "rejected first"},
            // The iterator's own failures close nothing.
            {"show(Array.fromAsync(counted({ next() { return Promise.reject(new Error('n')); } })))", "rejected n"},
            // A sync iterable's rejected element rejects the result.
            {"show(Array.fromAsync([1, Promise.reject(new Error('element'))]))", "rejected element"},
            // An array-like's rejected element rejects; nothing to close.
            {"show(Array.fromAsync({ length: 2, 0: 1, 1: Promise.reject(new Error('like')) }))", "rejected like"},
            // A store the result refuses rejects and closes.
            {"function F() { Object.defineProperty(this, 0, { value: 0 }); } show(Array.fromAsync.call(F, counted()))",
             "closed;rejected Cannot define property '0'"},
        };
        ExpectFromAsyncCases(cases, sizeof(cases) / sizeof(cases[0]), fixture);
    }
    }
}
