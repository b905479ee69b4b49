// The async-from-sync iterator over scripted synchronous iterators: what
// next, return and throw settle with, when the synchronous iterator is
// closed, and the receiver check.

#include "javascript/builtins/AsyncFromSyncIterator.h"
#include "javascript/runtime/Functions.h"
#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace async_from_sync_iterator_tests
    {
    namespace
    {
        // wrap(iterable): the wrapper over the iterable's synchronous iterator.
        void AsyncFromSyncTestWrap(Value* out, CallContext* context)
        {
            // The iterable's Symbol.iterator method runs here, ahead of the wrapper's creation.
            // Only the wrapper object goes back to the script, so the cases reach the synchronous
            // iterator solely through the wrapper's next, return and throw.
            IteratorRecord sync = GetIterator(context->runtime, *context->Argument(0));
            IteratorRecord record = CreateAsyncFromSyncIterator(context->runtime, sync);
            *out = Value::FromCell(record.iterator.Get());
        }

        // asyncIter(value): the iterator of the value's async iterator record.
        void AsyncFromSyncTestGetAsyncIterator(Value* out, CallContext* context)
        {
            // The record's iterator is handed out unchanged, so a script can test with === whether
            // it got its own object or a wrapper.
            IteratorRecord record = GetAsyncIterator(context->runtime, *context->Argument(0));
            *out = Value::FromCell(record.iterator.Get());
        }

        // One script run: the text appended to the fixture, and what the global log must hold once
        // the promise reactions have run.
        struct AsyncFromSyncCase
        {
            const char* source;
            const char* log;
        };
    }

    // The fixture's syncOf builds an iterator that hands out the steps in order and then
    // undefined; extra adds return or throw, so a case without them shows what happens when the
    // method is missing. Its next logs how many arguments it received. The fixture's show logs how
    // a promise settles, using the message of an error and the bare value of any other reason.
    TEST(JavaScriptAsyncFromSyncIterator, MethodsSettleAfterTheValueIsAwaited)
    {
        // A scripted sync iterator over the given steps, logging its calls.
        const char* fixture =
            "var log = ''; function syncOf(steps, extra) { var i = 0; var it = {"
            " [Symbol.iterator]() { return this; },"
            " next(...a) { log += 'next' + a.length + ';'; return steps[i++]; } };"
            " for (var k in extra) it[k] = extra[k]; return it; }"
            " function show(p) { p.then(r => { log += 'value=' + r.value + ',done=' + r.done + ';'; },"
            " e => { log += 'rejected=' + (e && e.message !== undefined ? e.message : e) + ';'; }); } ";
        // A value that rejects while done is false closes the synchronous iterator first, so
        // 'return;' comes before 'rejected=r;'. With done true the iterator has already finished
        // and return is not called. A then getter that throws counts as a rejected value as well.
        // The logs next0 and next1 tell a call without arguments from one that passes undefined.
        // When throw is missing, return is called and its rejected promise is ignored, but an
        // error thrown by return itself replaces the missing-method message. The receiver check
        // throws at once instead of returning a rejected promise, hence the try block.
        const AsyncFromSyncCase cases[] = {
            {"var w = wrap([Promise.resolve(1), 2]); show(w.next()); show(w.next()); show(w.next());",
             "value=1,done=false;value=2,done=false;value=undefined,done=true;"},
            {"show(wrap([Promise.reject('r')]).next());", "rejected=r;"},
            {"var w = wrap(syncOf([{ value: Promise.reject('r'), done: false }], { return() { log += 'return;'; return {}; } }));"
             " show(w.next());",
             "next0;return;rejected=r;"},
            {"var w = wrap(syncOf([{ value: Promise.reject('r'), done: true }], { return() { log += 'return;'; return {}; } }));"
             " show(w.next(undefined));",
             "next1;rejected=r;"},
            {"show(wrap(syncOf([1])).next());", "next0;rejected=Iterator result 1 is not an object;"},
            {"var bad = { get then() { throw 'getter'; } };"
             " var w = wrap(syncOf([{ value: bad, done: false }], { return() { log += 'return;'; return {}; } }));"
             " show(w.next());",
             "next0;return;rejected=getter;"},
            {"var w = wrap(syncOf([])); show(w.return(5)); show(w.return());",
             "value=5,done=true;value=undefined,done=true;"},
            {"var w = wrap(syncOf([], { return(v) { log += 'return' + v + ';'; return { value: Promise.resolve(v), done: true }; } }));"
             " show(w.return(7));",
             "return7;value=7,done=true;"},
            {"var ignored = Promise.reject('ignored'); ignored.catch(() => {});"
             " var w = wrap(syncOf([], { return() { log += 'return;'; return ignored; } }));"
             " show(w.throw('e'));",
             "return;rejected=The iterator does not provide a 'throw' method;"},
            {"var w = wrap(syncOf([], { return() { throw 'from return'; } })); show(w.throw('e'));",
             "rejected=from return;"},
            {"var w = wrap(syncOf([], { throw(e) { return { value: e, done: true }; } })); show(w.throw('t'));",
             "value=t,done=true;"},
            {"try { wrap([]).next.call({}); } catch (e) { log += e.message; }", "Not an async-from-sync iterator"},
        };
        for (const AsyncFromSyncCase& item : cases)
        {
            // A new realm for each case keeps the global log and pending reactions of one script
            // away from the next.
            testing::ScriptRealm realm;
            CellRef wrap = realm.runtime.NewNativeFunction(core::StringView("wrap"), AsyncFromSyncTestWrap, 1, nullptr);
            realm.Global()->DefineDataProperty(core::StringView("wrap"), Value::FromCell(wrap.Get()), 7);
            EXPECT_EQ(item.log, realm.Run(std::string(fixture) + item.source)) << item.source;
            // The streamed message is evaluated only when the expectation fails, so front() is
            // never called on an empty list.
            EXPECT_TRUE(realm.reports.empty()) << item.source << ": " << realm.reports.front();
        }
    }

    TEST(JavaScriptAsyncFromSyncIterator, GetAsyncIteratorPrefersTheAsyncMethodAndWrapsTheSyncOne)
    {
        // The fixture's error turns a thrown error into its constructor's name and message, so
        // that failures can be compared as plain text.
        const char* fixture = "var log = ''; function error(f) { try { f(); return 'no error'; }"
                              " catch (e) { return e.constructor.name + ': ' + e.message; } } ";
        // The first case keeps 27 characters: 11 for 'TypeError: ' and 16 for 'Cannot read prop',
        // which leaves the rest of the message free to change. In the last case the second next is
        // called from the first reaction, so the log grows in a fixed order to 'true;12'.
        const AsyncFromSyncCase cases[] = {
            // No check of its own for undefined: the read of the method fails.
            {"log = error(() => asyncIter(undefined)).slice(0, 27);", "TypeError: Cannot read prop"},
            {"log = error(() => asyncIter({}));", "TypeError: {} is not async iterable"},
            {"log = error(() => asyncIter({ [Symbol.asyncIterator]() { return 1; } }));",
             "TypeError: Result of the Symbol.iterator method is not an object: 1"},
            {"log = error(() => asyncIter({ [Symbol.asyncIterator]: 2 }));", "TypeError: 2 is not a function"},
            {"var own = { next() {} }; log = String(asyncIter({ [Symbol.asyncIterator]() { return own; } }) === own);",
             "true"},
            // A null async method falls back to the synchronous iterator, wrapped.
            {"var it = asyncIter({ [Symbol.asyncIterator]: null, [Symbol.iterator]() { return [4][Symbol.iterator](); } });"
             " it.next().then(r => { log = r.value + ',' + r.done; });",
             "4,false"},
            {"var it = asyncIter([Promise.resolve(1), 2]);"
             " log = String(Object.getPrototypeOf(Object.getPrototypeOf(it))[Symbol.asyncIterator] !== undefined) + ';';"
             " it.next().then(r => { log += r.value; return it.next(); }).then(r => { log += r.value; });",
             "true;12"},
        };
        for (const AsyncFromSyncCase& item : cases)
        {
            testing::ScriptRealm realm;
            CellRef getter = realm.runtime.NewNativeFunction(core::StringView("asyncIter"),
                                                             AsyncFromSyncTestGetAsyncIterator, 1, nullptr);
            realm.Global()->DefineDataProperty(core::StringView("asyncIter"), Value::FromCell(getter.Get()), 7);
            // Two cases write to log only inside a then callback, so the comparison depends on Run
            // returning after those callbacks.
            EXPECT_EQ(item.log, realm.Run(std::string(fixture) + item.source)) << item.source;
            EXPECT_TRUE(realm.reports.empty()) << item.source << ": " << realm.reports.front();
        }
    }
    }
}
