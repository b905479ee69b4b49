// Promises in a full realm: settlement and the order of jobs, the
// constructor, then, catch, finally and the statics, the combinators, and
// unhandled rejections as the checkpoint reports them.

#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/Jobs.h"
#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace promise_tests
    {
    namespace
    {
        struct PromiseCase
        {
            const char* source;
            const char* log;
        };

        void ExpectPromiseCases(const PromiseCase* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
            {
                testing::ScriptRealm realm;
                EXPECT_EQ(cases[i].log, realm.Run(std::string("var log = ''; ") + cases[i].source)) << cases[i].source;
                EXPECT_TRUE(realm.reports.empty()) << cases[i].source << ": " << realm.reports.front();
            }
        }
    }

    // Settlement: reactions run as jobs in order, after everything queued
    // earlier; a promise resolved with a promise takes a thenable job first.
    TEST(JavaScriptPromises, SettlementAndJobOrder)
    {
        const PromiseCase cases[] = {
            {"var p = Promise.resolve(1); p.then(v => { log += 'a' + v; }); log += 'sync;';", "sync;a1"},
            {"var p = Promise.resolve(); p.then(() => { log += 1; }); p.then(() => { log += 2; });"
             " Promise.resolve().then(() => { log += 3; });",
             "123"},
            // Jobs queued by running jobs run later in the same drain.
            {"Promise.resolve().then(() => { log += 'a'; Promise.resolve().then(() => { log += 'c'; }); });"
             " Promise.resolve().then(() => { log += 'b'; });",
             "abc"},
            {"var r; var p = new Promise(f => { r = f; }); r(p); p.catch(e => { log += e.message; });",
             "Chaining cycle detected for promise"},
            // A native promise as resolution: its then is read (and called
            // when replaced), so settling takes two more jobs.
            {"var inner = Promise.resolve(7); var outer = new Promise(r => r(inner));"
             " outer.then(v => { log += 'outer' + v + ';'; });"
             " Promise.resolve().then(() => { log += 'x;'; }).then(() => { log += 'y;'; }).then(() => { log += 'z;'; });",
             "x;y;outer7;z;"},
            {"var saved = Promise.prototype.then; var calls = 0;"
             " Promise.prototype.then = function (a, b) { calls++; return saved.call(this, a, b); };"
             " new Promise(r => r(Promise.resolve(1))); Promise.prototype.then = saved;"
             " Promise.resolve().then(() => { log += calls; });",
             "1"},
            // Whichever resolving function runs first disables both.
            {"var res, rej; var p = new Promise((a, b) => { res = a; rej = b; });"
             " res(new Promise(() => {})); rej({ message: 'late' }); res(3);"
             " p.then(() => { log += 'settled'; }, () => { log += 'rejected'; }); log += 'pending';",
             "pending"},
            {"var p = new Promise((a, b) => { b(1); a(2); b(3); }); p.catch(e => { log += e; });", "1"},
            {"var thenable = { then(f) { f('t'); } }; Promise.resolve(thenable).then(v => { log += v; });", "t"},
            {"var bad = { get then() { throw { message: 'getter' }; } };"
             " Promise.resolve(bad).catch(e => { log += e.message; });",
             "getter"},
            {"new Promise(() => { throw { message: 'executor' }; }).catch(e => { log += e.message; });", "executor"},
            {"new Promise(r => { r(1); throw { message: 'ignored' }; }).then(v => { log += v; });", "1"},
            // A reaction with no handler passes the value or reason on.
            {"Promise.reject(4).then(undefined).then(undefined, e => { log += e; });", "4"},
            {"Promise.resolve(4).then(5, 6).then(v => { log += v; });", "4"},
            {"Promise.resolve(1).then(() => { throw 9; }).catch(e => { log += e; });", "9"},
            // Thens and awaits waiting on one pending promise run in the order they came, each with
            // the handler of the outcome, or passing it on when it has none.
            {"var res; var p = new Promise(a => { res = a; });"
             " p.then(v => { log += 'f' + v; }, e => { log += 'no'; });"
             " p.catch(e => { log += 'no'; }).then(v => { log += 'u' + v; });"
             " (async () => { const v = await p; log += 'a' + v; })(); res(2);",
             "f2a2u2"},
            {"var rej; var p = new Promise((a, b) => { rej = b; });"
             " p.then(undefined, e => { log += 'r' + e; }); p.catch(e => { log += 'c' + e; });"
             " (async () => { try { await p; } catch (e) { log += 'a' + e; } })();"
             " p.then(v => 0).catch(e => { log += 'pass' + e; }); rej(5);",
             "r5c5a5pass5"},
        };
        ExpectPromiseCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptPromises, ConstructorAndPrototype)
    {
        const PromiseCase cases[] = {
            {"try { Promise(() => {}); } catch (e) { log += e.message; }",
             "Promise constructor cannot be invoked without 'new'"},
            {"try { new Promise(1); } catch (e) { log += e.message; }", "Promise resolver 1 is not a function"},
            {"try { Promise.prototype.then.call({ then() {} }); } catch (e) { log += e.message; }",
             "Method Promise.prototype.then called on incompatible receiver { then: [Function: then] }"},
            // catch has no receiver check of its own: it calls then.
            {"var o = { then(a, b) { log += typeof a + ',' + typeof b; } }; Promise.prototype.catch.call(o, () => {});",
             "undefined,function"},
            {"try { Promise.prototype.finally.call(1); } catch (e) { log += e.message; }",
             "Method Promise.prototype.finally called on incompatible receiver 1"},
            {"Promise.resolve(1).finally(2).then(v => { log += v; });", "1"},
            {"Promise.reject(1).finally(2).catch(e => { log += e; });", "1"},
            {"Promise.resolve(1).finally(() => 5).then(v => { log += v; });", "1"},
            {"Promise.resolve(1).finally(() => Promise.reject(8)).catch(e => { log += e; });", "8"},
            {"Promise.reject(2).finally(() => {}).catch(e => { log += e; });", "2"},
            {"var d = Reflect.getOwnPropertyDescriptor(Promise.prototype, Symbol.toStringTag);"
             " log += d.value + d.writable + d.enumerable + d.configurable;",
             "Promisefalsefalsetrue"},
            {"log += Promise[Symbol.species] === Promise;", "true"},
            {"class Sub extends Promise {} var s = new Sub(r => r(1));"
             " log += (Reflect.getPrototypeOf(s) === Sub.prototype) + ',' + (s.then(() => {}) instanceof Sub);",
             "true,true"},
            {"log += Promise.length + ',' + Promise.prototype.then.length + ',' + Promise.try.length;", "1,2,1"},
            // Resolving functions and other built-ins read at one site, before and
            // after one of them loses "name" and another's "length" is redefined.
            {"var fs = []; new Promise((res, rej) => { fs.push(res, rej); }); fs.push(Math.max, Promise.all, function () {});"
             " function read() { for (var i = 0; i < fs.length; i++) log += fs[i].length + ':' + fs[i].name + ','; log += ';'; }"
             " read(); delete fs[2].name; Object.defineProperty(fs[1], 'length', { value: 9 }); read(); read();"
             " log += Object.getOwnPropertyNames(fs[2]) + '|' + Object.getOwnPropertyNames(fs[1]);",
             "1:,1:,2:max,1:all,0:,;1:,9:,2:,1:all,0:,;1:,9:,2:,1:all,0:,;length|length,name"},
        };
        ExpectPromiseCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptPromises, Statics)
    {
        const PromiseCase cases[] = {
            {"var p = Promise.resolve(1); log += (Promise.resolve(p) === p);", "true"},
            // Only a "constructor" that is exactly C returns x itself.
            {"var p = Promise.resolve(1); p.constructor = function F() {}; log += (Promise.resolve(p) === p);", "false"},
            {"try { Promise.resolve.call(1, 2); } catch (e) { log += e.message; }", "Promise.resolve called on non-object"},
            {"try { Promise.reject.call({}, 2); } catch (e) { log += e.message; }", "{} is not a constructor"},
            {"try { Promise.withResolvers.call(1); } catch (e) { log += e.message; }", "1 is not a constructor"},
            {"var r = Promise.withResolvers(); for (var k in r) log += k + ',';"
             " r.promise.then(v => { log += v; }); r.resolve('w');",
             "promise,resolve,reject,w"},
            {"var p = Promise.resolve(1); log += (Promise.try(() => p) === p);", "true"},
            {"Promise.try(() => { throw 3; }).catch(e => { log += e; });", "3"},
            {"Promise.try(1).catch(e => { log += e.message; });", "1 is not a function"},
            {"Promise.try((a, b) => a + b, 2, 3).then(v => { log += v; });", "5"},
            {"var ran = false; try { Promise.try.call(1, () => { ran = true; }); } catch (e) { log += e.message + ran; }",
             "Promise.try called on non-objectfalse"},
            // The executor may be called twice only while it has not stored a function.
            {"function C(ex) { ex(undefined, undefined); ex(() => {}, () => {});"
             " try { ex(1, 2); } catch (e) { log += e.message; } }"
             " Promise.resolve.call(C, 1);",
             "Promise executor has already been invoked with non-undefined arguments"},
            {"function D(ex) { ex(1, () => {}); } try { Promise.reject.call(D, 0); } catch (e) { log += e.message; }",
             "Promise resolve function is not callable"},
            {"function E(ex) { ex(() => {}, 2); } try { Promise.reject.call(E, 0); } catch (e) { log += e.message; }",
             "Promise reject function is not callable"},
        };
        ExpectPromiseCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // then and Promise.resolve on the realm's own promises skip the lookups of "constructor" and
    // Symbol.species and the species getter's call; whatever script could see in them (a getter,
    // a replaced constructor or species, an own property, another receiver) takes every step.
    TEST(JavaScriptPromises, ThenAndResolveSkipOnlyStepsNothingCanSee)
    {
        const PromiseCase cases[] = {
            {"Object.defineProperty(Promise.prototype, 'constructor',"
             " { get() { log += 'ctor;'; return Promise; }, configurable: true });"
             " var p = Promise.resolve(1); log += 'made;'; p.then(v => { log += v; }); var same = Promise.resolve(p) === p;"
             " log += same + ';';",
             "made;ctor;ctor;true;1"},
            {"Object.defineProperty(Promise, Symbol.species, { get() { log += 'species;'; return Promise; } });"
             " Promise.resolve(2).then(v => { log += v; });",
             "species;2"},
            {"class Sub extends Promise {} Promise.prototype.constructor = Sub;"
             " log += (Promise.resolve(3).then() instanceof Sub) + ';'; Promise.prototype.constructor = Promise;"
             " log += (Promise.resolve(3).then() instanceof Sub);",
             "true;false"},
            {"class Sub extends Promise {} var p = Promise.resolve(4); p.constructor = Sub;"
             " log += (p.then() instanceof Sub) + ';' + (Promise.resolve(p) === p) + ';';"
             " log += (Promise.resolve.call(Sub, 4) instanceof Sub);",
             "true;false;true"},
            {"class Sub extends Promise { static get [Symbol.species]() { log += 'sub;'; return Promise; } }"
             " var s = Sub.resolve(5); var made = s.then(); log += (made instanceof Sub) + ';';",
             "sub;false;"},
            {"Promise.resolve({ get then() { log += 'then;'; return undefined; } }).then(v => { log += typeof v; });"
             " log += 'sync;';",
             "then;sync;object"},
            {"var t = { then(r) { log += 'called;'; r(6); } }; Promise.resolve(t).then(v => { log += v; }); log += 'sync;';",
             "sync;called;6"},
            {"try { Promise.prototype.then.call({}, () => {}); } catch (e) { log += e instanceof TypeError; }", "true"},
            {"var made = Promise.resolve.call(function (ex) { log += 'ctor;'; ex(() => {}, () => {}); }, 7);"
             " log += made === undefined;",
             "ctor;false"},
            {"Promise.resolve().then(v => { log += typeof v; }); Promise.resolve(8, 9).then(v => { log += v; });",
             "undefined8"},
            {"delete Promise.prototype.constructor; log += (Promise.resolve(1).then() instanceof Promise);", "true"},
            // Script handlers are called as their own call would call them.
            {"class C {} Promise.resolve().then(C).catch(e => { log += e.message; });",
             "Class constructor C cannot be invoked without 'new'"},
            {"Promise.resolve(1).then(function* (v) { yield v; }).then(g => { log += g.next().value; });", "1"},
        };
        ExpectPromiseCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Across realms the species is the receiver's constructor's, whichever realm's then runs.
    TEST(JavaScriptPromises, ThenOfAnotherRealmMakesThePromiseOfTheReceiversSpecies)
    {
        testing::ScriptRealm home;
        CellRef frame(home.runtime.NewRealm(nullptr, nullptr));
        home.runtime.FirstRealm()->GlobalObject()->DefineDataProperty(
            core::StringView("framePromise"), Value::FromCell(frame.As<Realm>()->Intrinsic(IntrinsicSlot::Promise)), 7);
        EXPECT_EQ("true;true;true;true;",
                  home.Run("var log = ''; var F = framePromise;"
                           " log += (F.prototype.then.call(Promise.resolve(1)) instanceof Promise) + ';';"
                           " log += (Promise.prototype.then.call(F.resolve(1)) instanceof F) + ';';"
                           " log += (F.resolve.call(Promise, 1) instanceof Promise) + ';';"
                           " log += (Promise.resolve.call(F, 1) instanceof F) + ';';"));
        EXPECT_TRUE(home.reports.empty());
    }

    TEST(JavaScriptPromises, Combinators)
    {
        const PromiseCase cases[] = {
            {"Promise.all([]).then(v => { log += Array.isArray(v) + ':' + v.length; });", "true:0"},
            {"Promise.allSettled([]).then(v => { log += v.length; });", "0"},
            {"Promise.any([]).catch(e => { log += e.errors.length + ':' + Array.isArray(e.errors); });", "0:true"},
            {"Promise.any([Promise.reject(1)]).catch(e => { log += (e instanceof AggregateError) + ':' + e.name; });",
             "true:AggregateError"},
            {"Promise.race([]).then(() => { log += 'settled'; }); Promise.resolve().then(() => { log += 'pending'; });",
             "pending"},
            // Values land at their index whatever the settlement order.
            {"var r1, r2; var p1 = new Promise(r => { r1 = r; }); var p2 = new Promise(r => { r2 = r; });"
             " Promise.all([p1, p2, 3]).then(v => { log += v[0] + '' + v[1] + v[2]; }); r2('b'); r1('a');",
             "ab3"},
            {"Promise.all([1, Promise.reject(2), 3]).catch(e => { log += e; });", "2"},
            {"Promise.allSettled([1, Promise.reject(2)]).then(v => {"
             " log += v[0].status + v[0].value + ',' + v[1].status + v[1].reason + ','; for (var k in v[1]) log += k; });",
             "fulfilled1,rejected2,statusreason"},
            {"Promise.any([Promise.reject(1), Promise.reject(2)]).catch(e => { log += e.errors[0] + '' + e.errors[1]; });",
             "12"},
            {"Promise.any([Promise.reject(1), 5]).then(v => { log += v; });", "5"},
            {"Promise.race([new Promise(() => {}), Promise.resolve(4)]).then(v => { log += v; });", "4"},
            // Calling an element function again changes nothing; in
            // allSettled the fulfil element disables its reject element.
            {"var fs = []; function C(ex) { ex(v => { log += 'done:' + v[0].status + ';'; }, () => {}); }"
             " C.resolve = v => ({ then(f, r) { fs[fs.length] = [f, r]; } });"
             " Promise.allSettled.call(C, [1]); fs[0][0](1); fs[0][1](2); fs[0][0](3);",
             "done:fulfilled;"},
            {"var fs = []; function C(ex) { ex(v => { log += 'done:' + v[0] + ',' + v[1] + ';'; }, () => {}); }"
             " C.resolve = v => ({ then(f) { fs[fs.length] = f; } });"
             " Promise.all.call(C, [1, 2]); fs[0]('a'); fs[0]('x'); fs[1]('b');",
             "done:a,b;"},
            // A resolve that is not callable rejects without touching the iterable.
            {"var touched = false; var it = { [Symbol.iterator]() { touched = true; return [][Symbol.iterator](); } };"
             " function C(ex) { ex(() => {}, e => { log += e.message + touched; }); } C.resolve = 1;"
             " Promise.all.call(C, it);",
             "Promise resolve or reject function is not callable" "false"},
            {"Promise.all(5).catch(e => { log += e.message; });", "5 is not iterable"},
            // A throwing then closes the iterator; its own error is ignored.
            {"var p = Promise.resolve(); p.then = function () { throw 'then'; };"
             " var it = { [Symbol.iterator]() { return this; }, next() { return { value: p, done: false }; },"
             " return() { log += 'closed;'; throw 'ignored'; } };"
             " Promise.all(it).catch(e => { log += e; });",
             "closed;then"},
            // A throwing next() is not followed by a close.
            {"var it = { [Symbol.iterator]() { return this; }, next() { throw 'next'; }, return() { log += 'closed'; } };"
             " Promise.race(it).catch(e => { log += e; });",
             "next"},
            {"try { Promise.all.call(1, []); } catch (e) { log += e.message; }", "1 is not a constructor"},
            {"Promise.any([Promise.reject(1)]).catch(e => { var a = e.errors; a[1] = 2;"
             " log += a.length + ',' + Reflect.getOwnPropertyDescriptor(e, 'errors').enumerable; });",
             "2,false"},
        };
        ExpectPromiseCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Over the realm's own Promise the combinators and awaits skip calls
    // but not what script can see: the "constructor", species and "then"
    // reads of each element, a replaced then, subclasses, iterators that
    // throw, and the number of jobs before each outcome.
    TEST(JavaScriptPromises, CombinatorsAndAwaitsKeepTheirObservableSteps)
    {
        const PromiseCase cases[] = {
            {"var p = Promise.resolve(1);"
             " Object.defineProperty(p, 'constructor', { get() { log += 'ctor;'; return Promise; } });"
             " Promise.all([p, 2]).then(v => { log += v; });",
             "ctor;ctor;1,2"},
            {"class Sub extends Promise { static get [Symbol.species]() { log += 'species;'; return Promise; } }"
             " Promise.all([Sub.resolve(1)]).then(v => { log += v; });",
             "species;1"},
            {"class Sub extends Promise { constructor(ex) { log += 'sub;'; super(ex); } }"
             " var s = Sub.resolve(3); log += '|'; Promise.all([s]).then(v => { log += v; });",
             "sub;|sub;3"},
            {"var saved = Promise.prototype.then;"
             " Promise.prototype.then = function (a, b) { log += 'then;'; return saved.call(this, a, b); };"
             " Promise.all([1, 2]).then(v => { log += v; }); Promise.prototype.then = saved;",
             "then;then;then;1,2"},
            {"var p = Promise.resolve(5); p.then = function (f, r) { log += 'own;'; f(6); };"
             " Promise.all([p]).then(v => { log += v; });",
             "own;6"},
            {"var i = 0; var it = { [Symbol.iterator]() { return this; },"
             " next() { if (++i > 2) throw 'midway'; return { value: i, done: false }; }, return() { log += 'closed'; } };"
             " Promise.all(it).then(v => { log += 'ok' + v; }, e => { log += e; });",
             "midway"},
            {"var bad = Promise.resolve(1); Object.defineProperty(bad, 'then', { get() { throw 'getter'; } });"
             " var it = [0, bad, 2].values(); it.return = function () { log += 'closed;'; return {}; };"
             " Promise.all(it).catch(e => { log += e; });",
             "closed;getter"},
            {"Promise.all([Promise.resolve(1)]).then(() => { log += 'all;'; });"
             " Promise.resolve().then(() => { log += 'a;'; }).then(() => { log += 'b;'; }).then(() => { log += 'c;'; });",
             "a;all;b;c;"},
            {"Promise.allSettled([Promise.resolve(1), Promise.reject(2)]).then(v => {"
             " log += 'all:' + v[0].status + v[1].status + ';'; });"
             " Promise.resolve().then(() => { log += 'a;'; }).then(() => { log += 'b;'; }).then(() => { log += 'c;'; });",
             "a;all:fulfilledrejected;b;c;"},
            {"Promise.any([Promise.reject(1), Promise.reject(2)]).catch(e => { log += 'any:' + e.errors + ';'; });"
             " Promise.resolve().then(() => { log += 'a;'; }).then(() => { log += 'b;'; }).then(() => { log += 'c;'; });",
             "a;any:1,2;b;c;"},
            {"Promise.race([Promise.resolve(1), 2]).then(v => { log += 'race' + v + ';'; });"
             " Promise.resolve().then(() => { log += 'a;'; }).then(() => { log += 'b;'; });",
             "a;race1;b;"},
            {"class P extends Promise {} var r = P.all([1, P.resolve(2)]); log += (r instanceof P) + ';';"
             " r.then(v => { log += v; });",
             "true;1,2"},
            {"var res; var p = new Promise(r => { res = r; }); var all = Promise.all([p, p]); res(7);"
             " all.then(v => { log += v; });",
             "7,7"},
            {"var f = []; var thenable = { then(a) { f.push(a); } }; var C = function (ex) { return new Promise(ex); };"
             " C.resolve = function (v) { return v; }; Promise.all.call(C, [thenable, thenable]).then(v => { log += v; });"
             " f[0]('x'); f[0]('y'); f[1]('z');",
             "x,z"},
            // An awaited primitive resumes after one job, a native promise
            // after one, a thenable after two.
            {"async function g() { log += 'g1;'; await 1; log += 'g2;'; await null; log += 'g3;';"
             " await Promise.resolve(); log += 'g4;'; await { then(r) { r(); } }; log += 'g5;'; } g();"
             " Promise.resolve().then(() => { log += 'a;'; }).then(() => { log += 'b;'; }).then(() => { log += 'c;'; })"
             ".then(() => { log += 'd;'; }).then(() => { log += 'e;'; });",
             "g1;g2;a;g3;b;g4;c;d;g5;e;"},
            {"async function h() { try { await Symbol.iterator; log += typeof (await undefined) + ';'; throw 1; }"
             " catch (e) { log += 'caught' + e; } } h().then(() => { log += ';done'; });",
             "undefined;caught1;done"},
            {"async function* ag() { yield await 1; yield 2; } var it = ag();"
             " it.next().then(v => { log += v.value; }); it.next().then(v => { log += v.value; });"
             " Promise.resolve().then(() => { log += 'x'; });",
             "x12"},
        };
        ExpectPromiseCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Over native promises with the intrinsic then, the combinators settle their elements without
    // element functions. Each case runs twice: as it is, and with Promise.prototype.then replaced
    // by a wrapper that calls the intrinsic one at once, which hands the element functions to a
    // then that script supplies. Both runs must give the same log, job for job.
    TEST(JavaScriptPromises, CombinatorElementStepsSettleAsElementFunctionsWould)
    {
        const char* const ticks = " Promise.resolve().then(() => { log += 'a;'; }).then(() => { log += 'b;'; })"
                                  ".then(() => { log += 'c;'; }).then(() => { log += 'd;'; });";
        const char* const wrapThen = "var intrinsicThen = Promise.prototype.then; Promise.prototype.then ="
                                     " function (f, r) { return intrinsicThen.call(this, f, r); };";
        const PromiseCase cases[] = {
            // Native promises settled before and after, a thenable, a plain value and a subclass's
            // instance (wrapped in a new promise, as its constructor is not Promise).
            {"var r; var pending = new Promise(f => { r = f; }); class Sub extends Promise {}"
             " var thenable = { then(f) { log += 'thenable;'; f('t'); } };"
             " Promise.all([Promise.resolve(1), pending, thenable, 4, Sub.resolve(5)])"
             ".then(v => { log += 'all:' + v + ';'; }); r(2);",
             "thenable;a;b;c;all:1,2,t,4,5;d;"},
            // The first rejection settles the result; what settles later changes nothing.
            {"var r, j; var late = new Promise((f, g) => { r = f; j = g; });"
             " Promise.all([late, Promise.reject('x'), Promise.reject('y')])"
             ".then(v => { log += 'all:' + v + ';'; }, e => { log += 'rejected:' + e + ';'; }); r(1); j(2);",
             "a;rejected:x;b;c;d;"},
            {"var j; var late = new Promise((f, g) => { j = g; });"
             " var thenable = { then(f, g) { log += 'thenable;'; g('t'); } };"
             " Promise.allSettled([late, Promise.reject('x'), 3, thenable, Promise.resolve(4)]).then(v => {"
             " log += 'settled:' + v.map(s => s.status[0] + (s.status === 'fulfilled' ? s.value : s.reason)) + ';'; });"
             " j('late');",
             "thenable;a;b;settled:rlate,rx,f3,rt,f4;c;d;"},
            // Errors land at their index whatever the order of the rejections.
            {"var j; var late = new Promise((f, g) => { j = g; });"
             " Promise.any([late, Promise.reject('x'), Promise.reject('y')])"
             ".catch(e => { log += 'any:' + e.errors + ';'; }); j('first');",
             "a;any:first,x,y;b;c;d;"},
            {"var r; var late = new Promise(f => { r = f; });"
             " Promise.any([Promise.reject('x'), late, Promise.reject('y')]).then(v => { log += 'any:' + v + ';'; });"
             " Promise.resolve().then(() => r('won'));",
             "a;b;any:won;c;d;"},
            {"Promise.race([new Promise(() => {}), Promise.reject('r'), 1])"
             ".then(v => { log += 'race:' + v + ';'; }, e => { log += 'race rejected:' + e + ';'; });",
             "a;race rejected:r;b;c;d;"},
            // A thenable's functions called twice (and the other after): only the first counts,
            // beside native elements that settle once each.
            {"var twice = { then(f, g) { f('once'); f('twice'); g('after'); } };"
             " Promise.all([Promise.resolve(1), twice]).then(v => { log += 'all:' + v + ';'; });"
             " Promise.allSettled([twice, Promise.reject(2)]).then(v => {"
             " log += 'settled:' + v.map(s => s.status + (s.value || s.reason)) + ';'; });"
             " var rejectsTwice = { then(f, g) { g('no'); g('again'); f('yes'); } };"
             " Promise.any([rejectsTwice, Promise.reject(3)]).catch(e => { log += 'any:' + e.errors + ';'; });",
             "a;b;all:1,once;settled:fulfilledonce,rejected2;any:no,3;c;d;"},
            // A replaced Promise.resolve is called for each element, so element functions are made.
            {"var savedResolve = Promise.resolve;"
             " Promise.resolve = function (v) { log += 'resolve;'; return savedResolve.call(this, v); };"
             " Promise.all([Promise.resolve(1), 2]).then(v => { log += 'all:' + v + ';'; });"
             " Promise.resolve = savedResolve;",
             "resolve;resolve;resolve;a;all:1,2;b;c;d;"},
            // A species other than Promise takes the path through its capability.
            {"class Sub extends Promise { constructor(ex) { log += 'sub;'; super(ex); } }"
             " Object.defineProperty(Promise, Symbol.species, { value: Sub, configurable: true });"
             " Promise.allSettled([Promise.resolve(1), Promise.reject(2)])"
             ".then(v => { log += 'settled:' + v.length + ';'; });"
             " delete Promise[Symbol.species];",
             "sub;sub;sub;a;settled:2;b;c;d;"},
            // Each element's then is read once and then its species once, in that order, whether
            // the intrinsic then runs here or through the wrapper.
            {"var species = Object.getOwnPropertyDescriptor(Promise, Symbol.species);"
             " Object.defineProperty(Promise, Symbol.species,"
             " { get() { log += 'species;'; return Promise; }, configurable: true });"
             " var first = Promise.resolve(1);"
             " Object.defineProperty(first, 'then', { get() { log += 'then;'; return Promise.prototype.then; } });"
             " var all = Promise.all([first, Promise.resolve(2)]);"
             " Object.defineProperty(Promise, Symbol.species, species);"
             " all.then(v => { log += 'all:' + v + ';'; });",
             "then;species;species;a;all:1,2;b;c;d;"},
            // A species read that replaces Promise.prototype.then: the elements after it go
            // through the replacement, which is called once each.
            {"var species = Object.getOwnPropertyDescriptor(Promise, Symbol.species);"
             " var savedThen = Promise.prototype.then;"
             " Object.defineProperty(Promise, Symbol.species, { get() {"
             " log += 'species;';"
             " if (Promise.prototype.then === savedThen) Promise.prototype.then = function (f, r) {"
             " log += 'replaced then;'; return savedThen.call(this, f, r); };"
             " return Promise; }, configurable: true });"
             " var all = Promise.all([Promise.resolve(1), Promise.resolve(2), Promise.resolve(3)]);"
             " Object.defineProperty(Promise, Symbol.species, species); Promise.prototype.then = savedThen;"
             " all.then(v => { log += 'all:' + v + ';'; });",
             "species;replaced then;species;replaced then;species;a;all:1,2,3;b;c;d;"},
            // The same native promise twice, and one settled by a job of the drain.
            {"var p = Promise.resolve().then(() => 'j');"
             " Promise.all([p, p, Promise.resolve(p)]).then(v => { log += 'all:' + v + ';'; });",
             "a;b;all:j,j,j;c;d;"},
        };
        for (const PromiseCase& combinatorCase : cases)
        {
            const auto logs = testing::RunPlainAndWrapped(wrapThen, combinatorCase.source + std::string(ticks));
            EXPECT_EQ(combinatorCase.log, logs.plain) << combinatorCase.source;
            EXPECT_EQ(combinatorCase.log, logs.wrapped) << "wrapped then: " << combinatorCase.source;
            EXPECT_TRUE(logs.reports.empty()) << combinatorCase.source << ": " << logs.reports.front();
        }
    }

    // An element step runs in the realm of the combinator that made it, as its element function
    // would, even when another realm settles the element (a host settling a frame's promise from
    // its parent's task): the values array, allSettled's records and any's AggregateError are the
    // combinator's realm's.
    TEST(JavaScriptPromises, CombinatorElementStepsRunInTheCombinatorsRealm)
    {
        testing::ScriptRealm home;
        CellRef frame(home.runtime.NewRealm(nullptr, nullptr));
        Value elements;
        {
            const RealmScope inFrame(&home.runtime, frame.As<Realm>());
            Completion made;
            home.runtime.Evaluate(
                made,
                core::StringView(
                    "var log = ''; var ps = [0, 1, 2].map(() => new Promise(() => {}));"
                    " Promise.all([ps[0]]).then(v => { log += 'all:' + (v instanceof Array) + ';'; });"
                    " Promise.allSettled([ps[1]]).then(v => { log += 'settled:' + (v[0] instanceof Object) + ';'; });"
                    " Promise.any([ps[2]]).catch(e => { log += 'any:' + (e instanceof AggregateError) + ';'; }); ps"),
                core::StringView("frame.js"));
            ASSERT_FALSE(made.threw);
            elements = made.value;
        }
        ASSERT_EQ(home.runtime.FirstRealm(), home.runtime.CurrentRealm());
        auto element = [&](uint32_t i) {
            Value promise;
            static_cast<Object*>(elements.AsCell())->GetByName(promise, core::StringView(std::to_string(i).c_str()));
            return static_cast<PromiseObject*>(promise.AsCell());
        };
        home.runtime.ResolvePromise(element(0), Value::Number(1));
        home.runtime.RejectPromise(element(1), Value::Number(2));
        home.runtime.RejectPromise(element(2), Value::Number(3));
        home.runtime.RunMicrotasks();
        Value log;
        frame.As<Realm>()->GlobalObject()->GetByName(log, core::StringView("log"));
        EXPECT_EQ("all:true;settled:true;any:true;", testing::ScriptRealm::Text(log));
        EXPECT_TRUE(home.reports.empty());
    }

    // A rejection is reported once, at the end of the drain after it, only
    // when no handler was added by then.
    TEST(JavaScriptPromises, UnhandledRejectionsAreReportedOnceAfterTheDrain)
    {
        testing::ScriptRealm realm;
        realm.Run("var log = ''; Promise.reject({ message: 'lost' }); var p = Promise.reject(2);"
                  " Promise.resolve().then(() => { p.catch(() => {}); });"
                  " var rej; var handled = new Promise((a, b) => { rej = b; }); handled.catch(() => {}); rej(3);");
        // The list is emptied at the end of every drain.
        EXPECT_EQ(0u, realm.runtime.Jobs().RejectedPromises().Count());
        ASSERT_EQ(1u, realm.reports.size());
        EXPECT_EQ("unhandled: lost", realm.reports[0]);
        realm.reports.clear();
        realm.Run("late = Promise.reject('4'); Promise.resolve().then(() => {}); ");
        realm.Run("late.catch(() => {});");
        ASSERT_EQ(1u, realm.reports.size());
        EXPECT_EQ("unhandled: 4", realm.reports[0]);
        EXPECT_TRUE(realm.runtime.Jobs().RejectedPromises().IsEmpty());
        // A then without a reject handler passes the rejection to its own
        // promise, which nobody handles.
        realm.reports.clear();
        realm.Run("Promise.reject('5').then(() => {});");
        ASSERT_EQ(1u, realm.reports.size());
        EXPECT_EQ("unhandled: 5", realm.reports[0]);
    }

    // Only exceptions from a capability's functions or a callback job leave
    // a job; a throwing handler without a capability is dropped.
    TEST(JavaScriptPromises, ExceptionsEscapingJobsReachTheErrorHook)
    {
        testing::ScriptRealm realm;
        realm.Run("var log = ''; function C(ex) { ex(() => { throw { message: 'resolve threw' }; }, () => {}); }"
                  " C[Symbol.species] = C; var p = Promise.resolve(1); p.constructor = C; p.then(v => v);");
        ASSERT_EQ(1u, realm.reports.size());
        EXPECT_EQ("job: resolve threw", realm.reports[0]);
    }

    // Native settlement as bindings use it, and the handled flag that then sets.
    TEST(JavaScriptPromises, NativeSettlement)
    {
        testing::ScriptRealm realm;
        CellRef promise = realm.runtime.NewPromise();
        auto* object = promise.As<PromiseObject>();
        realm.Global()->DefineDataProperty(core::StringView("native"), Value::FromCell(object), 7);
        EXPECT_EQ("", realm.Run("var log = ''; native.then(v => { log += v; });"));
        EXPECT_TRUE(object->IsHandled());
        realm.runtime.ResolvePromise(object, Value::Number(6));
        EXPECT_EQ(PromiseObject::Fulfilled, object->State());
        EXPECT_EQ("6", realm.Run(""));
        EXPECT_TRUE(realm.reports.empty());
    }

    // Pending promises kept by the thousand (collections that find nothing),
    // then cycles through promises, their reactions and closures made and
    // dropped by the hundred thousand: the collections that allocation starts
    // still reclaim them, so the heap never holds more than a few times what
    // is live.
    TEST(JavaScriptPromises, CyclesThroughPendingPromisesAreCollectedAfterALiveSetGrows)
    {
        testing::ScriptRealm realm;
        Heap& heap = realm.runtime.GetHeap();
        EXPECT_EQ("kept", realm.Run("var log = ''; var kept = [];"
                                    " for (var i = 0; i < 60000; i++) kept.push(new Promise(() => {})); log = 'kept';"));
        heap.CollectCycles();
        const uint64_t live = heap.CellCount();
        const uint64_t collections = heap.CollectionCount();
        EXPECT_EQ("made", realm.Run("log = ''; for (var i = 0; i < 300000; i++) {"
                                    " let p = new Promise(() => {}); p.then(() => p); } log = 'made';"));
        EXPECT_GT(heap.CollectionCount(), collections + 1);
        EXPECT_LE(heap.CellCount(), 4 * live + Heap::InitialThreshold);
        // The burst's collections freed cycles, so the long step is gone again.
        EXPECT_LE(heap.CollectionThreshold(), 2 * live + 2 * Heap::InitialThreshold);
        heap.CollectCycles();
        EXPECT_LE(heap.CellCount(), live + 16);
        EXPECT_EQ("60000", realm.Run("log = String(kept.length);"));
    }

    // A pending promise's first reaction sits in the promise and the others
    // in a block of their own: a cycle through either, or through an await,
    // is reclaimed whole, and a settled promise keeps only its result.
    TEST(JavaScriptPromises, CyclesThroughEveryReactionOfAPromiseAreCollected)
    {
        const char* cycles[] = {
            "{ let p = new Promise(() => {}); p.then(() => p); }",
            "{ let p = new Promise(() => {}); p.then(() => 1); p.then(() => 2, () => 3); p.catch(() => p); }",
            "{ let p = new Promise(() => {}); p.then(() => 1); (async () => { await p; return p; })(); }",
            "{ let r; let p = new Promise(f => { r = f; }); p.then(() => 1); p.then(() => 2); r(p); p.self = p; }",
            "{ let p = Promise.resolve(); p.self = p; p.then(() => p); p.then(() => p); }",
        };
        for (const char* cycle : cycles)
        {
            testing::ScriptRealm realm;
            Heap& heap = realm.runtime.GetHeap();
            // Once first, so that the built-in functions the cycle reads, made on their first read,
            // are there before counting.
            EXPECT_EQ("", realm.Run(std::string("var log = ''; ") + cycle)) << cycle;
            heap.CollectCycles();
            const uint64_t before = heap.CellCount();
            EXPECT_EQ("", realm.Run(std::string("for (var i = 0; i < 100; i++) ") + cycle)) << cycle;
            heap.CollectCycles();
            EXPECT_EQ(heap.CellCount(), before) << cycle;
        }
    }

    // Compaction while a long drain keeps queueing loses no job and keeps the order.
    TEST(JavaScriptPromises, LongDrainsKeepTheirOrderThroughCompaction)
    {
        testing::ScriptRealm realm;
        EXPECT_EQ("ok", realm.Run("var log = ''; var order = []; var n = 0;"
                                  " for (var i = 0; i < 600; i++) { (function (k) { Promise.resolve().then(() => {"
                                  " order[order.length] = k; if (k === 299) Promise.resolve().then(() => {"
                                  " order[order.length] = 600; log = order.length === 601 && order[300] === 300"
                                  " && order[599] === 599 ? 'ok' : 'bad'; }); }); })(i); }"));
        EXPECT_EQ(0u, realm.runtime.Jobs().Count());
    }
    }
}

namespace javascript
{
    namespace promise_tests
    {
    namespace
    {
        struct AwaitResumption
        {
            Object* suspended;
            std::string value;
            bool thrown;
        };
        std::vector<AwaitResumption> promiseTestResumptions;

        void PromiseTestResume(Runtime*, Object* suspended, const Value& value, bool thrown)
        {
            promiseTestResumptions.push_back({suspended, testing::ScriptRealm::Text(value), thrown});
        }
    }

    // await's reactions resume the suspended function through the
    // interpreter's entry: with the value, or with the reason as thrown, and
    // they mark the promise handled so that no rejection is reported.
    TEST(JavaScriptPromises, AwaitResumesTheSuspendedFunction)
    {
        testing::ScriptRealm realm;
        SetAwaitResumeEntry(PromiseTestResume);
        promiseTestResumptions.clear();
        CellRef suspended = realm.runtime.NewNativeFunction(core::StringView("suspended"), nullptr, 0, nullptr);
        CellRef fulfilled = realm.runtime.NewPromise();
        CellRef rejected = realm.runtime.NewPromise();
        realm.runtime.PerformAwaitThen(fulfilled.As<PromiseObject>(), suspended.As<Object>());
        realm.runtime.PerformAwaitThen(rejected.As<PromiseObject>(), suspended.As<Object>());
        realm.runtime.RejectPromise(rejected.As<PromiseObject>(), Value(realm.runtime.NewString(core::StringView("no"))));
        realm.runtime.ResolvePromise(fulfilled.As<PromiseObject>(), Value(realm.runtime.NewString(core::StringView("yes"))));
        EXPECT_TRUE(promiseTestResumptions.empty());
        realm.runtime.RunMicrotasks();
        SetAwaitResumeEntry(nullptr);
        ASSERT_EQ(2u, promiseTestResumptions.size());
        EXPECT_EQ("no", promiseTestResumptions[0].value);
        EXPECT_TRUE(promiseTestResumptions[0].thrown);
        EXPECT_EQ("yes", promiseTestResumptions[1].value);
        EXPECT_FALSE(promiseTestResumptions[1].thrown);
        EXPECT_EQ(suspended.As<Object>(), promiseTestResumptions[1].suspended);
        EXPECT_TRUE(realm.reports.empty());
    }

    std::vector<Realm*> promiseTestEntryRealms;

    void PromiseTestNoteEntry(Value* out, CallContext* context)
    {
        promiseTestEntryRealms.push_back(context->runtime->EntryRealm());
        *out = Value();
    }

    // An await's resumption is a job of the awaiting function's realm even when the promise is
    // settled while another realm is current (a host settling a frame's promise from its parent's
    // task): that realm is the entry realm when the body goes on, as it is after an await of a
    // value already settled.
    TEST(JavaScriptPromises, AnAwaitResumesAsAJobOfTheAwaitingFunctionsRealm)
    {
        testing::ScriptRealm home;
        CellRef frame(home.runtime.NewRealm(nullptr, nullptr));
        Value awaited;
        promiseTestEntryRealms.clear();
        {
            const RealmScope inFrame(&home.runtime, frame.As<Realm>());
            CellRef note = home.runtime.NewNativeFunction(core::StringView("noteEntry"), PromiseTestNoteEntry, 0, nullptr);
            frame.As<Realm>()->GlobalObject()->DefineDataProperty(core::StringView("noteEntry"),
                                                                 Value::FromCell(note.Get()), 7);
            Completion made;
            home.runtime.Evaluate(made,
                                  core::StringView("var p = new Promise(function () {});"
                                                   "(async function () { await p; noteEntry(); await 0; noteEntry(); })(); p"),
                                  core::StringView("frame.js"));
            ASSERT_FALSE(made.threw);
            ASSERT_TRUE(IsPromiseValue(made.value));
            awaited = made.value;
        }
        ASSERT_EQ(home.runtime.FirstRealm(), home.runtime.CurrentRealm());
        home.runtime.ResolvePromise(static_cast<PromiseObject*>(awaited.AsCell()), Value::Number(1));
        home.runtime.RunMicrotasks();
        const std::vector<Realm*> expected = {frame.As<Realm>(), frame.As<Realm>()};
        EXPECT_EQ(expected, promiseTestEntryRealms);
        EXPECT_TRUE(home.reports.empty());
    }
    }
}
