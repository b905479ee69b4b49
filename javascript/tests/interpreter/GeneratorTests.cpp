// Generators in a realm with every built-in family: the protocol of next,
// throw and return, yield and yield*, finally blocks on early close, errors
// of the prologue and of inner iterators, closing by the collector, and the
// deep stacks that calls and host work move to when the stack runs low.

#include "javascript/interpreter/Interpreter.h"

#include "core/AllocatorStatistics.h"
#include "core/Coroutine.h"
#include "core/Windows.h"
#include "core/tests/TestSupport.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/Parser.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace generator_tests
    {
    namespace
    {
        struct GeneratorCase
        {
            const char* source;
            const char* expected;
        };

        struct GeneratorMachine
        {
            Runtime runtime;
            CellRef realm{runtime.NewRealm(nullptr, nullptr)};
            RealmScope inRealm{&runtime, realm.As<Realm>()};
            Interpreter& interpreter{*runtime.GetInterpreter()};

            // The completion value as text, or "throws: " and the message
            // (or the thrown primitive).
            std::string Outcome(const std::string& text)
            {
                Parser parser(runtime.Atoms());
                CompiledScriptRef script =
                    parser.ParseScript(core::StringView(text.data(), text.data() + text.size()), "g.js", false);
                if (!script)
                    return "parse failed";
                try
                {
                    Value out;
                    runtime.GetScriptRunner()->RunScript(out, *script);
                    return ToString(&runtime, out)->ToUtf8().Data();
                }
                catch (const ThrownValue& thrown)
                {
                    Value shown = thrown.GetValue();
                    if (shown.IsObject())
                        static_cast<Object*>(shown.AsCell())
                            ->Get(shown, runtime.Intern(core::StringView("message")).Get(), thrown.GetValue());
                    return std::string("throws: ") + ToString(&runtime, shown)->ToUtf8().Data();
                }
            }
        };

        // Each case runs with the surrounding code as bytecode and again on
        // the tree-walking tier.
        void ExpectGeneratorCases(const GeneratorCase* cases, uint64_t count, const std::string& fixture = "")
        {
            for (int tree = 0; tree < 2; ++tree)
                for (uint64_t i = 0; i < count; ++i)
                {
                    GeneratorMachine machine;
                    machine.interpreter.SetRefuseAllUnits(tree == 1);
                    const EntryScope entry(&machine.runtime);
                    EXPECT_EQ(cases[i].expected, machine.Outcome(fixture + cases[i].source))
                        << cases[i].source << (tree == 1 ? " (tree)" : "");
                    EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << cases[i].source;
                }
        }

        // steps(it, n, sends): the results of n steps of next (each sent its value) as JSON, a
        // throw as "!" and its message; chain(depth, inner): depth generators, each waiting in
        // yield* on the next, the innermost on inner, each adding "<" and its depth to what
        // returns through it.
        const char* const delegationFixture =
            "function steps(it, n, sends) { var out = []; for (var i = 0; i < n; i++) { var r;"
            " try { r = it.next(sends ? sends[i] : undefined); } catch (e) { out.push('!' + e.message); continue; }"
            " out.push(JSON.stringify(r)); if (r.done) break; } return out.join(' '); }"
            " function* chain(depth, inner) { if (depth) return (yield* chain(depth - 1, inner)) + '<' + depth;"
            " return yield* inner; } ";

        // j(it): the steps of an iterator as "value/done" joined by commas.
        const char* const generatorFixture =
            "function j(it, n) { var s = ''; for (var i = 0; i < (n || 10); i++) {"
            " var r = it.next(); s += (i ? ',' : '') + r.value + '/' + (r.done ? 'd' : '');"
            " if (r.done) break; } return s; } ";
    }

    TEST(JavaScriptGenerators, StepsAndResults)
    {
        const GeneratorCase cases[] = {
            {"function* g() { yield 1; yield 2; return 3; } j(g())", "1/,2/,3/d"},
            {"function* g() { yield 1; } j(g())", "1/,undefined/d"},
            {"function* g(a, b = a * 2) { yield a; yield b; } j(g(4))", "4/,8/,undefined/d"},
            // The argument of the first next is ignored; later ones are the
            // value of the yield.
            {"function* g() { var x = yield 'a'; var y = yield x; return y; }"
             " var it = g(); [it.next(1).value, it.next(2).value, it.next(3).value].join()",
             "a,2,3"},
            {"function* g() { for (let i = 0; i < 3; i++) yield i; } var s = 0; for (var v of g()) s += v; s", "3"},
            {"function* g() { yield* [1, 2]; yield* g2(); } function* g2() { yield 3; return 9; } j(g())",
             "1/,2/,3/,undefined/d"},
            {"function* g() { var r = yield* g2(); yield r; } function* g2() { yield 1; return 9; } j(g())",
             "1/,9/,undefined/d"},
            {"function* g() { yield this.v; } var o = { v: 5, g }; o.g().next().value", "5"},
            {"function* g() {} var it = g(); it[Symbol.iterator]() === it", "true"},
            {"function* g() {} Object.getPrototypeOf(g()) === g.prototype", "true"},
            {"function* g() {} g.prototype = 1; Object.getPrototypeOf(g()) === Object.getPrototypeOf(function*(){}).prototype",
             "true"},
            {"function* g() { yield 1; } var it = g(); it.next(); it.next(); j(it)", "undefined/d"},
            // Nested generators and recursion across their stacks.
            {"function* tree(n) { if (n > 0) { yield* tree(n - 1); yield n; yield* tree(n - 1); } }"
             " var s = ''; for (var v of tree(3)) s += v; s",
             "1213121"},
            {"function* g() { try { yield 1; } catch (e) { yield 'c' + e; } } var it = g(); it.next();"
             " it.throw(7).value + it.next().done",
             "c7true"},
            // Yields inside expressions keep the values computed before them.
            {"function* g() { var a = [yield 1, yield 2]; yield a.join('+'); } var it = g(); it.next();"
             " it.next('x'); it.next('y').value",
             "x+y"},
            {"function* g(b) { return b + (yield b) * 2 + `${yield 'm'}`; } var it = g(3); it.next();"
             " it.next(5); it.next('t').value",
             "13t"},
            {"function f(a, b) { return a + '-' + b; } function* g() { yield f(yield 'p', yield 'q'); }"
             " var it = g(); it.next(); it.next(1); it.next(2).value",
             "1-2"},
            // The arguments object and rest parameters of the call.
            {"function* g(a) { yield arguments.length; yield arguments[1]; } j(g(1, 'second'))",
             "2/,second/,undefined/d"},
            {"function* g(a, ...rest) { yield rest.length; yield rest[1]; } j(g(1, 2, 3))", "2/,3/,undefined/d"},
            // Generator methods, super and computed names.
            {"class A { m() { return 'sup'; } } class B extends A { *[Symbol.iterator]() { yield super.m(); } }"
             " [...new B()].join()",
             "sup"},
            {"var o = { *g() { yield* [this.v, this.v + 1]; }, v: 1 }; [...o.g()].join()", "1,2"},
            // Loops with their own scopes keep each iteration's binding.
            {"function* g() { for (let i = 0; i < 3; i++) yield () => i; } [...g()].map(f => f()).join()", "0,1,2"},
            {"function* g() { for (const [k, v] of Object.entries({ a: 1, b: 2 })) yield k + v; } [...g()].join()",
             "a1,b2"},
        };
        ExpectGeneratorCases(cases, sizeof(cases) / sizeof(cases[0]), generatorFixture);
    }

    // for-of steps a generator whose next is the intrinsic one without making result objects; each
    // case needs what the generic steps do: yield*'s inner results read through their getters, a
    // replaced or own next, closing on break and throw, errors from the body, a generator that
    // iterates itself, one already done, and return and throw called from the loop's body.
    // Plain functions called from bodies, bodies resumed from plain
    // functions, and exceptions crossing both, in a whole realm.
    TEST(JavaScriptGenerators, PlainCallsInsideAndAroundBodies)
    {
        const GeneratorCase cases[] = {
            {"function sq(x) { return x * x; } function* g() { for (let i = 0; i < 4; i++) yield sq(i); }"
             " [...g()].join()",
             "0,1,4,9"},
            {"function* g() { yield 1; yield 2; } function first(it) { return it.next().value; } var it = g();"
             " first(it) + first(it)",
             "3"},
            {"function* g(n) { yield n; if (n > 0) yield* g(n - 1); } function all(n) { return [...g(n)].join(''); }"
             " all(5)",
             "543210"},
            {"function boom(v) { throw new Error('b' + v); } function* g() { try { yield boom(1); } catch (e) {"
             " yield e.message; } } j(g())",
             "b1/,undefined/d"},
            {"function* g() { yield 1; throw new RangeError('in body'); } function drain(it) { var s = '';"
             " for (var v of it) s += v; return s; } function outer() { try { return drain(g()); } catch (e) {"
             " return e.name + ':' + e.message; } } outer()",
             "RangeError:in body"},
            {"function add(a, b = 10, ...r) { return a + b + r.length + arguments.length; }"
             " function* g() { yield add(1); yield add(1, 2, 3, 4); } j(g())",
             "12/,9/,undefined/d"},
            {"var log = []; function note(x) { log.push(x); return x; } async function a(v) { note(v);"
             " await null; return note(v + 1); } a(1); note(0); log.join()",
             "1,0"},
            {"function r(n) { return r(n + 1); } function* g() { try { r(0); } catch (e) { yield e.name; } } j(g())",
             "RangeError/,undefined/d"},
            {"function apply(f, x) { return f(x); } [1, 2, 3].map((x) => apply((y) => y * 10, x)).join()",
             "10,20,30"},
        };
        ExpectGeneratorCases(cases, sizeof(cases) / sizeof(cases[0]), generatorFixture);
    }

    TEST(JavaScriptGenerators, ForOfStepsMatchTheProtocol)
    {
        const GeneratorCase cases[] = {
            {"var log = []; var n = 0; var inner = { [Symbol.iterator]() { return this; }, next() { n++; "
             "return { get done() { log.push('d' + n); return n > 2; }, get value() { log.push('v' + n); "
             "return n; } }; } }; function* g() { yield 0; yield* inner; yield 9; } for (var v of g()) "
             "log.push(v); log.join()",
             "0,d1,d1,v1,1,d2,d2,v2,2,d3,v3,9"},
            {"var proto = Object.getPrototypeOf(function* () {}).prototype; var original = proto.next; "
             "proto.next = function () { var r = original.call(this); r.value *= 10; return r; }; function* "
             "g() { yield 1; yield 2; } var s = []; for (var v of g()) s.push(v); s.join()",
             "10,20"},
            {"function* g() { yield 1; } var it = g(); it.next = function () { return { done: true, value: 5 "
             "}; }; var count = 0; for (var v of it) count++; count",
             "0"},
            {"var log = []; function* g() { try { yield 1; yield 2; } finally { log.push('f'); } } for (var v "
             "of g()) { log.push(v); break; } log.join()",
             "1,f"},
            {"var log = []; function* g() { try { yield 1; throw new Error('x'); } finally { log.push('f'); } "
             "} try { for (var v of g()) log.push(v); } catch (e) { log.push(e.message); } log.join()",
             "1,f,x"},
            {"var log = []; function* g() { try { yield 1; yield 2; } finally { log.push('f'); } } try { for "
             "(var v of g()) { log.push(v); throw 'out'; } } catch (e) { log.push(e); } log.join()",
             "1,f,out"},
            {"function* g() { for (var v of it) {} yield 1; } var it = g(); try { it.next(); } catch (e) { "
             "e.constructor.name + ': ' + e.message }",
             "TypeError: Generator is already running"},
            {"function* g() { yield 1; return 2; } var it = g(); var first = [...it].join(); var count = 0; "
             "for (var v of it) count++; first + ':' + count",
             "1:0"},
            {"var log = []; function* g() { yield 1; yield 2; yield 3; } var it = g(); for (var v of it) { "
             "log.push(v); if (v === 2) log.push(JSON.stringify(it.return(5))); } log.join()",
             "1,2,{\"value\":5,\"done\":true}"},
            {"var log = []; function* g() { while (true) { try { yield 1; } catch (e) { yield 'c' + e; return "
             "'r'; } } } var it = g(); for (var v of it) { log.push(v); if (v === 1) "
             "log.push(it.throw(7).value); } log.join()",
             "1,c7"},
            {"function* g() { var x = yield 1; yield x; } var s = []; for (var v of g()) s.push(v); s.join()",
             "1,"},
            {"function* outer() { yield* inner(); yield 'o'; } function* inner() { yield 'i'; return 'ret'; } "
             "var s = []; for (var v of outer()) s.push(v); s.join()",
             "i,o"},
        };
        ExpectGeneratorCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptGenerators, ReturnAndThrowIntoTheBody)
    {
        const GeneratorCase cases[] = {
            // Never started: nothing of the body runs, finally included.
            {"var log = ''; function* g() { try { log += 'b'; yield 1; } finally { log += 'f'; } }"
             " var it = g(); var r = it.return(7); log + r.value + r.done + it.next().done",
             "7truetrue"},
            {"function* g() { yield 1; } var it = g(); try { it.throw(new Error('e1')); } catch (e) { e.message }",
             "e1"},
            // Suspended in try: finally runs; a yield inside it suspends
            // again and the return call gives that value.
            {"var log = ''; function* g() { try { yield 1; } finally { log += 'f'; } } var it = g(); it.next();"
             " var r = it.return(5); log + r.value + r.done",
             "f5true"},
            {"function* g() { try { yield 1; } finally { yield 'in finally'; } } var it = g(); it.next();"
             " var r = it.return(5); var s = r.value + r.done; r = it.next(); s + ',' + r.value + r.done",
             "in finallyfalse,5true"},
            // A catch clause does not see a return.
            {"var log = ''; function* g() { try { yield 1; } catch (e) { log += 'c'; } log += 'after'; }"
             " var it = g(); it.next(); it.return(2).value + log",
             "2"},
            {"var log = ''; function* g() { for (var x of inner()) yield x; } function* inner() {"
             " try { yield 1; yield 2; } finally { log += 'closed'; } }"
             " var it = g(); it.next(); it.return(0); log",
             "closed"},
            // After completion.
            {"function* g() {} var it = g(); it.next(); var r = it.return(4); r.value + '' + r.done", "4true"},
            {"function* g() {} var it = g(); it.next(); try { it.throw(3); } catch (e) { e }", "3"},
            {"function* g() { throw new TypeError('inside'); } var it = g(); var m; try { it.next(); }"
             " catch (e) { m = e.message; } m + it.next().done",
             "insidetrue"},
        };
        ExpectGeneratorCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptGenerators, DelegationForwardsThrowAndReturn)
    {
        const std::string fixture =
            "var log = ''; function plain(extra) { var it = { i: 0, next() { log += 'n'; return { value: this.i++,"
            " done: this.i > 3 }; }, [Symbol.iterator]() { return this; } }; for (var k in extra) it[k] = extra[k];"
            " return it; } ";
        const GeneratorCase cases[] = {
            {"function* g() { yield* plain({ return() { log += 'r'; return {}; } }); } var it = g(); it.next();"
             " try { it.throw(1); } catch (e) { log += ':' + e.message; } log",
             "nr:The iterator does not provide a 'throw' method"},
            {"function* g() { yield* plain({}); } var it = g(); it.next(); var r = it.return(8);"
             " r.value + '' + r.done",
             "8true"},
            {"function* g() { yield* plain({ throw(v) { return { value: 'caught' + v, done: false }; } }); }"
             " var it = g(); it.next(); it.throw(6).value",
             "caught6"},
            {"function* g() { yield* plain({ return(v) { return { value: 'inner' + v, done: true }; } }); }"
             " var it = g(); it.next(); it.return(6).value",
             "inner6"},
            {"function* g() { yield* { [Symbol.iterator]() { return { next() { return 1; } }; } }; } g().next()",
             "throws: Iterator result 1 is not an object"},
            // The inner result object goes out as it is.
            {"var inner = { value: 'v', done: false, extra: 'kept' }; function* g() { yield* {"
             " [Symbol.iterator]() { return { next() { return inner; } }; } }; } g().next() === inner",
             "true"},
        };
        ExpectGeneratorCases(cases, sizeof(cases) / sizeof(cases[0]), fixture);
    }

    TEST(JavaScriptGenerators, Errors)
    {
        const GeneratorCase cases[] = {
            // The call itself throws when the prologue does.
            {"function* g(a = (() => { throw new RangeError('default'); })()) { yield 1; }"
             " var made = 'none'; try { made = g(); } catch (e) { e.message + ' ' + made }",
             "default none"},
            {"var it; function* g() { it.next(); yield 1; } it = g(); try { it.next(); } catch (e) { e.message }",
             "Generator is already running"},
            {"var it; function* g() { try { it.next(); } catch (e) { yield e.message; } } it = g();"
             " it.next().value",
             "Generator is already running"},
            {"function* g() {} g.prototype.next.call({})",
             "throws: next method called on incompatible receiver {}"},
            {"function* g() { function f(n) { return n ? f(n - 1) + 1 : 0; } yield f(1e6); }"
             " try { g().next(); } catch (e) { e.message }",
             "Maximum call stack size exceeded"},
            {"function* g() { yield 1; } new g()", "throws: g is not a constructor"},
        };
        ExpectGeneratorCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptGenerators, GarbageGeneratorsAreClosedWithoutFinally)
    {
        const int64_t before = core::detail::LiveCoroutineRecords();
        {
            GeneratorMachine machine;
            const EntryScope entry(&machine.runtime);
            EXPECT_EQ("", machine.Outcome("var log = ''; function* g() { try { yield 1; } finally { log += 'f'; } }"
                                          " (function () { var it = g(); it.next(); })(); log"));
            machine.runtime.GetHeap().CollectCycles();
            EXPECT_EQ(0u, machine.interpreter.LiveGenerators());
            EXPECT_EQ("", machine.Outcome("log"));
            // A suspended generator in a cycle with itself.
            EXPECT_EQ("1", machine.Outcome("function* h() { var self = yield 1; yield self; }"
                                           " (function () { var it = h(); it.next(); it.next(it); it.self = it; })(); 1"));
            machine.runtime.GetHeap().CollectCycles();
            // Still suspended at teardown: closed with the interpreter.
            EXPECT_EQ("1", machine.Outcome("var kept = g(); kept.next().value"));
        }
        EXPECT_EQ(before, core::detail::LiveCoroutineRecords());
    }

    // An object that counts its destruction.
    class DestructionCounter final : public Object
    {
    public:
        DestructionCounter(Runtime* runtime, int* destroyed) : Object(runtime, nullptr), m_destroyed(destroyed) {}
        ~DestructionCounter() override { ++*m_destroyed; }

    private:
        int* m_destroyed;
    };

    // Suspended generators still alive when the runtime goes are closed with the interpreter, each
    // stack unwound and what it held released (the token), whatever frees them on the way:
    // - one that only another suspended one holds is freed by closing the holder; it used to stay
    //   on the interpreter's list once freed (the runtime no longer led to the interpreter being
    //   destroyed), so the interpreter wrote into it and its stack was never unwound;
    // - one that only its own frame holds (a cycle no collection reclaimed) is freed by its own
    //   unwinding; the close then wrote into it. The checked heap finds such writes when it
    //   releases its quarantine.
    TEST(JavaScriptGenerators, TeardownClosesGeneratorsFreedWhileTheyAreClosed)
    {
        struct Case
        {
            const char* source;
            uint64_t suspended;
        };
        const Case cases[] = {
            {"function* y(t) { yield 1; yield t; } function* x(h) { yield 2; }"
             " var g = y(token); g.next(); var k = x(g); k.next(); g = null;", 2},
            {"function* y(t) { yield 1; yield t; } function* x(h) { var inner = h; yield inner.next(); }"
             " var g = y(token); g.next(); var k = x(g); k.next(); g = null;", 2},
            {"function* h(t) { var self = yield 1; yield self; }"
             " (function () { var it = h(token); it.next(); it.next(it); })();", 1},
        };
        const int64_t before = core::detail::LiveCoroutineRecords();
        for (const Case& c : cases)
        {
            int destroyed = 0;
            {
                GeneratorMachine machine;
                const EntryScope entry(&machine.runtime);
                CellRef token(machine.runtime.GetHeap().NewCell<DestructionCounter>(&machine.runtime, &destroyed));
                Object* global = machine.realm.As<Realm>()->GlobalObject();
                global->DefineOwnProperty(machine.runtime.Intern(core::StringView("token")).Get(),
                                          PropertyDescriptor::Data(Value::FromCell(token.Get()), PropertyAttribute::Default));
                token.Reset();
                EXPECT_EQ("undefined", machine.Outcome(std::string(c.source) + " token = undefined;")) << c.source;
                EXPECT_EQ(c.suspended, machine.interpreter.LiveGenerators()) << c.source;
                EXPECT_EQ(0, destroyed) << c.source;
            }
            core::ReleaseQuarantinedBlocks();
            EXPECT_EQ(1, destroyed) << c.source << ": a generator's stack was not unwound";
        }
        EXPECT_EQ(before, core::detail::LiveCoroutineRecords());
    }

    // Coroutines whose bodies finished, returned or closed (by the collector
    // or a dropped reference), wait in a pool of 16 and are restarted for
    // the next bodies; nothing outlives the interpreter. (The first body
    // compiles on a deep stack, which the interpreter keeps: one more.)
    TEST(JavaScriptGenerators, FinishedCoroutinesArePooled)
    {
        const int64_t before = core::detail::LiveCoroutineRecords() + 1;
        {
            GeneratorMachine machine;
            const EntryScope entry(&machine.runtime);
            EXPECT_EQ("0", machine.Outcome("function* g() { try { yield 1; } finally { log += 'f'; } } var log = '';"
                                           " var all = []; for (var i = 0; i < 20; i++) { var it = g(); it.next();"
                                           " all.push(it); } 0"));
            EXPECT_EQ(before + 20, core::detail::LiveCoroutineRecords());
            EXPECT_EQ(0u, machine.interpreter.PooledCoroutines());
            EXPECT_EQ("20", machine.Outcome("for (var it of all) it.next(); log.length"));
            EXPECT_EQ(16u, machine.interpreter.PooledCoroutines());
            EXPECT_EQ(before + 16, core::detail::LiveCoroutineRecords());
            // Restarted bodies run as new ones.
            EXPECT_EQ("1,2,3", machine.Outcome("function* h(n) { for (var i = 1; i <= n; i++) yield i; }"
                                               " var kept = []; for (var i = 0; i < 5; i++) { var it = h(3); it.next();"
                                               " kept.push(it); } [...h(3)].join()"));
            EXPECT_EQ(11u, machine.interpreter.PooledCoroutines());
            // Dropped while suspended: closed, no finally block, pooled again.
            EXPECT_EQ("20", machine.Outcome("kept = it = null; log.length"));
            EXPECT_EQ(16u, machine.interpreter.PooledCoroutines());
            EXPECT_EQ(before + 16, core::detail::LiveCoroutineRecords());
        }
        EXPECT_EQ(before - 1, core::detail::LiveCoroutineRecords());
    }

    // A deadline stop inside a body, with a frame of the loop above the
    // body's, leaves the generator completed, runs no finally block and
    // leaves no frame behind, on both tiers.
    TEST(JavaScriptGenerators, DeadlineStopInsideABody)
    {
        // The body alone, and at the bottom of a chain of delegation stepped through it, where the
        // stop reaches every link waiting above it.
        for (const char* made : {"g()", "chain(30, g())"})
            for (int tree = 0; tree < 2; ++tree)
            {
                GeneratorMachine machine;
                machine.interpreter.SetRefuseAllUnits(tree == 1);
                const EntryScope entry(&machine.runtime);
                EXPECT_EQ("1", machine.Outcome(std::string(delegationFixture) +
                                               "var log = ''; function spin() { for (;;) {} }"
                                               " function* g() { try { yield 1; spin(); } finally { log += 'f'; } }"
                                               " var it = " + made + "; it.next().value"));
                machine.runtime.SetDeadline(0);
                EXPECT_THROW(machine.Outcome("it.next()"), Termination) << made << tree;
                machine.runtime.ClearDeadline();
                EXPECT_EQ("true", machine.Outcome("log + it.next().done")) << made << tree;
                EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << made << tree;
                EXPECT_EQ(nullptr, machine.interpreter.CurrentFrame()) << made << tree;
                EXPECT_EQ(0u, machine.interpreter.LiveGenerators()) << made << tree;
            }
    }

    // A suspended body whose frame (registers or environment) holds its own
    // generator, or the promise that holds its carrier, is a cycle the
    // collector reclaims: the frame is traced with the generator.
    TEST(JavaScriptGenerators, CyclesThroughASuspendedFrameAreCollected)
    {
        // A body with more registers than its coroutine stack keeps: its
        // window lives on the heap, traced the same way.
        std::string wide = "(function () { function* h() { var v0 = 0";
        for (int i = 1; i < 160; ++i)
            wide += ", v" + std::to_string(i) + " = " + std::to_string(i);
        wide += "; var self = yield 1; yield self; } var it = h(); it.next(); it.next(it); })()";
        const std::string cycles[] = {
            wide,
            // A register of the body holds the generator.
            "(function () { function* h() { var self = yield 1; yield self; } var it = h(); it.next();"
            " it.next(it); })()",
            // A closure's environment inside the body holds it.
            "(function () { var it; function* h() { const f = () => it; yield 1; yield f; } it = h();"
            " it.next(); })()",
            // An async function waits on a promise that only its own frame
            // holds; the promise's reaction holds the carrier.
            "(function () { async function a() { const p = new Promise(() => {}); await p; } a(); })()",
            // An async generator suspended at a yield inside a for-await loop
            // over itself.
            "(function () { async function* h() { yield 1; for await (const x of it) yield x; } var it = h();"
            " it.next(); it.next(); })()",
        };
        for (const std::string& cycle : cycles)
        {
            GeneratorMachine machine;
            const EntryScope entry(&machine.runtime);
            EXPECT_EQ("undefined", machine.Outcome(cycle)) << cycle;
            machine.runtime.DrainJobs();
            machine.runtime.GetHeap().CollectCycles();
            EXPECT_EQ(0u, machine.interpreter.LiveGenerators()) << cycle;
        }
    }

    // Collections that run while bodies execute and while many are
    // suspended (each holding cycles of its own) free what is garbage and
    // nothing else, on both tiers.
    TEST(JavaScriptGenerators, CollectionsAmongManyBodies)
    {
        for (int tree = 0; tree < 2; ++tree)
        {
            GeneratorMachine machine;
            machine.interpreter.SetRefuseAllUnits(tree == 1);
            const EntryScope entry(&machine.runtime);
            EXPECT_EQ("254800",
                      machine.Outcome("function* g(n) { var keep = []; for (var i = 0; i < n; i++) {"
                                      " keep.push({ i, all: keep }); yield keep.length; } }"
                                      " var total = 0; var gens = []; for (var k = 0; k < 200; k++) {"
                                      " var it = g(50); it.next(); it.self = it; gens.push(it); }"
                                      " for (var r = 0; r < 49; r++) for (var it of gens) total += it.next().value;"
                                      " var sum = 0; async function a(v) { var box = { v }; box.box = box;"
                                      " await null; sum += box.v; } for (var v = 1; v <= 100; v++) a(v);"
                                      " gens = it = null; total"))
                << tree;
            machine.runtime.DrainJobs();
            machine.runtime.GetHeap().CollectCycles();
            EXPECT_EQ(0u, machine.interpreter.LiveGenerators()) << tree;
            EXPECT_EQ("254800,5050", machine.Outcome("total + ',' + sum")) << tree;
        }
    }

    namespace
    {
        void GeneratorTestRecordCompile(void* data, core::StringView text, const FunctionCode&)
        {
            static_cast<std::string*>(data)->append(text.Data(), text.Length()).append(";");
        }
    }

    // Generator, async and async generator bodies compile to bytecode and
    // run there, for-await loops included.
    TEST(JavaScriptGenerators, BodiesRunAsBytecode)
    {
        GeneratorMachine machine;
        const EntryScope entry(&machine.runtime);
        std::string compiled;
        machine.runtime.SetCompileHook(GeneratorTestRecordCompile, &compiled);
        EXPECT_EQ("0", machine.Outcome("var log = []; function* gen() { yield 1; yield 2; }"
                                           " async function* agen() { for await (const v of gen()) yield v; yield 3; }"
                                           " async function run() { for await (const v of agen()) log.push(v); }"
                                           " run(); 0"));
        machine.runtime.DrainJobs();
        EXPECT_EQ("1,2,3", machine.Outcome("log.join()"));
        for (const char* name : {"gen (", "agen (", "run ("})
            EXPECT_NE(std::string::npos, compiled.find(name)) << compiled;
    }
    }
}

namespace javascript
{
    namespace generator_tests
    {
    namespace
    {
        // Runs the script, drains the job queue, then gives the value of
        // the global "log" (or what the script threw).
        std::string AsyncOutcome(GeneratorMachine& machine, const std::string& text)
        {
            const std::string first = machine.Outcome(text);
            if (first.rfind("throws: ", 0) == 0)
                return first;
            machine.runtime.DrainJobs();
            return machine.Outcome("log");
        }

        void ExpectAsyncCases(const GeneratorCase* cases, uint64_t count)
        {
            for (int tree = 0; tree < 2; ++tree)
                for (uint64_t i = 0; i < count; ++i)
                {
                    GeneratorMachine machine;
                    machine.interpreter.SetRefuseAllUnits(tree == 1);
                    const EntryScope entry(&machine.runtime);
                    EXPECT_EQ(cases[i].expected, AsyncOutcome(machine, std::string("var log = ''; ") + cases[i].source))
                        << cases[i].source << (tree == 1 ? " (tree)" : "");
                    EXPECT_EQ(0u, machine.interpreter.LiveGenerators()) << cases[i].source;
                }
        }
    }

    TEST(JavaScriptAsyncFunctions, AwaitOrderingWithTheJobQueue)
    {
        const GeneratorCase cases[] = {
            // Everything up to the first await runs in the call.
            {"async function f() { log += 'a'; await 0; log += 'c'; } f(); log += 'b';", "abc"},
            // A function that never awaits has settled its promise already.
            {"async function f() { log += 'a'; return 1; } var p = f(); log += 'b';"
             " p.then(v => { log += v; }); log += 'c';",
             "abc1"},
            // Awaiting a plain value resumes after the jobs already queued.
            {"async function f() { await 1; log += 'f'; } Promise.resolve().then(() => { log += 'p'; }); f();"
             " Promise.resolve().then(() => { log += 'q'; });",
             "pfq"},
            {"async function f(x) { var a = await x; var b = await Promise.resolve(a + 1); return a + b; }"
             " f(2).then(v => { log += v; });",
             "5"},
            {"async function f() { return { then(r) { r('thenable'); } }; } f().then(v => { log += v; });",
             "thenable"},
            {"var f = async (x) => (await x) * 2; f(21).then(v => { log += v; });", "42"},
            {"var o = { v: 3, async m() { return this.v + await 4; } }; o.m().then(v => { log += v; });", "7"},
            // Awaits inside expressions, switch and finally.
            {"async function f(x) { var a = [await x, await (x + 1)]; return a.join() + `${await 'z'}`; }"
             " f(1).then(v => { log += v; });",
             "1,2z"},
            {"async function f(k) { switch (await k) { case 1: log += 'one'; break; default: log += 'other'; }"
             " try { throw await 'e'; } catch (e) { log += await e; } finally { log += await '.'; } } f(1);",
             "onee."},
            {"async function f() { for await (const [a, b] of [[1, 2], Promise.resolve([3, 4])]) log += a + b; }"
             " f();",
             "37"},
            {"var o = { v: 2, m() { return (async () => this.v + arguments[0] + await 1)(); } };"
             " o.m(10).then(v => { log += v; });",
             "13"},
            {"async function inner() { await null; log += 'i'; return 'r'; }"
             " async function outer() { log += 'o'; var v = await inner(); log += v; } outer(); log += '.';",
             "o.ir"},
        };
        ExpectAsyncCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptAsyncFunctions, RejectionsAndErrors)
    {
        const GeneratorCase cases[] = {
            {"async function f() { try { await Promise.reject(new Error('no')); } catch (e) { log += e.message; } }"
             " f();",
             "no"},
            {"async function f() { throw new TypeError('thrown'); } var p = f(); log += 'called;';"
             " p.catch(e => { log += e.message; });",
             "called;thrown"},
            // A throwing parameter default rejects; the call does not throw.
            {"async function f(a = (() => { throw 'default'; })()) {} f().catch(e => { log += e; });", "default"},
            // A promise whose constructor getter throws: the throw is at the
            // await.
            {"var p = Promise.resolve(1); Object.defineProperty(p, 'constructor', { get() { throw 'getter'; } });"
             " async function f() { try { await p; } catch (e) { log += e; } } f();",
             "getter"},
            {"async function f() { await Promise.reject(1); log += 'not here'; } f().catch(e => { log += 'r' + e; });",
             "r1"},
        };
        ExpectAsyncCases(cases, sizeof(cases) / sizeof(cases[0]));
    }
    }
}

namespace javascript
{
    namespace generator_tests
    {
    TEST(JavaScriptAsyncGenerators, RequestsAndForAwait)
    {
        const GeneratorCase cases[] = {
            // Two next calls before the first settles settle in call order.
            {"async function* g() { yield 1; yield 2; } var it = g();"
             " it.next().then(r => { log += r.value; }); it.next().then(r => { log += r.value + '' + r.done; });"
             " it.next().then(r => { log += ',' + r.value + r.done; });",
             "12false,undefinedtrue"},
            {"async function* g() { yield 1; await null; yield 2; }"
             " (async function () { for await (var v of g()) log += v; log += 'end'; })();",
             "12end"},
            // Synchronous iterables go through the async-from-sync wrapper;
            // their promises are awaited.
            {"(async function () { for await (const v of [1, Promise.resolve(2), 3]) log += v; })();", "123"},
            {"async function* g() { yield* [1, 2]; yield* h(); } async function* h() { yield 3; return 4; }"
             " (async function () { for await (let v of g()) log += v; })();",
             "123"},
            // A yielded promise is awaited; its rejection is thrown at the
            // yield.
            {"async function* g() { try { yield Promise.reject('no'); } catch (e) { yield 'c' + e; } }"
             " var it = g(); it.next().then(r => { log += r.value; return it.next(); }).then(r => { log += r.done; });",
             "cnotrue"},
            {"async function* g() { log += 'body'; yield 1; } var it = g();"
             " it.return(Promise.resolve(7)).then(r => { log += r.value + '' + r.done; });",
             "7true"},
            {"async function* g() { yield 1; } g().return(Promise.reject('r')).catch(e => { log += 'rejected ' + e; });",
             "rejected r"},
            {"async function* g() {} var it = g(); it.next().then(() => it.throw('e')).catch(e => { log += e; })"
             ".then(() => it.next()).then(r => { log += r.done; });",
             "etrue"},
            {"async function* g() { try { yield 1; yield 2; } finally { log += 'f'; } } var it = g();"
             " it.next().then(() => it.return('x')).then(r => { log += r.value + r.done; });",
             "fxtrue"},
            {"async function* g() {} g.prototype.next.call({}).catch(e => { log += e.message; });",
             "AsyncGenerator method called on incompatible receiver {}"},
            // A return whose inner close throws: the outer loop's iterator
            // is closed (and awaited) on the way out with that error.
            {"function src(name, bad) { return { [Symbol.asyncIterator]() { return {"
             " next() { return Promise.resolve({ value: 1, done: false }); },"
             " return() { log += name; if (bad) throw new Error('bad ' + name); return Promise.resolve({}); } }; } }; }"
             " async function f() { for await (const x of src('o', false)) { for await (const y of src('i', true))"
             " { return 1; } } } f().then(v => { log += 'v' + v; }, e => { log += ':' + e.message; });",
             "io:bad i"},
            {"async function* g() { throw new Error('inside'); } var it = g(); it.next().catch(e => { log += e.message; });"
             " it.next().then(r => { log += r.done; });",
             "insidetrue"},
        };
        ExpectAsyncCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptAsyncGenerators, ForAwaitClosing)
    {
        const std::string fixture =
            "function source(extra) { var i = 0; var it = { next() { log += 'n'; return Promise.resolve({ value: i++,"
            " done: i > 3 }); }, return() { log += 'r'; return extra.bad ? 1 : { done: true }; },"
            " [Symbol.asyncIterator]() { return this; } }; if (extra.throws) it.return = () => { throw 'ignored'; };"
            " return it; } ";
        const GeneratorCase cases[] = {
            {"(async function () { for await (var v of source({})) { if (v == 1) break; } log += ':done'; })();",
             "nnr:done"},
            {"(async function () { try { for await (var v of source({ throws: true })) throw 'body'; }"
             " catch (e) { log += ':' + e; } })();",
             "n:body"},
            {"(async function () { try { for await (var v of source({ bad: true })) break; }"
             " catch (e) { log += ':' + e.message; } })();",
             "nr:Iterator result 1 is not an object"},
            {"(async function () { try { for await (var v of { [Symbol.asyncIterator]() { return { next() { return 5; },"
             " return() { log += 'closed'; } }; } }) {} } catch (e) { log += e.message; } })();",
             "Iterator result 5 is not an object"},
            {"(async function () { for await (var v of source({})) log += v; })();", "n0n1n2n"},
            {"async function* g() { for await (var v of source({})) { yield v; } } var it = g();"
             " it.next().then(() => it.return('out')).then(r => { log += ':' + r.value; });",
             "nr:out"},
        };
        std::vector<GeneratorCase> withFixture;
        std::vector<std::string> texts;
        for (const GeneratorCase& c : cases)
            texts.push_back(fixture + c.source);
        for (uint64_t i = 0; i < texts.size(); ++i)
            withFixture.push_back({texts[i].c_str(), cases[i].expected});
        ExpectAsyncCases(withFixture.data(), withFixture.size());
    }
    }
}

namespace javascript
{
    namespace generator_tests
    {
    // Recursion inside a generator body reaches as deep as it does outside
    // one: calls from native code move to a deep stack instead of running
    // out of the body's small stack.
    TEST(JavaScriptGenerators, DeepRecursionInsideABodyMovesToADeepStack)
    {
        const GeneratorCase cases[] = {
            {"function f(n) { return n ? f(n - 1) + 1 : 0; } var outside = f(400);"
             " function* g() { yield f(400); } g().next().value === outside",
             "true"},
            // Calls the loop makes itself: past the body's room they leave
            // the loop for a deep stack too.
            {"function f(n) { return n ? f(n - 1) + 1 : 0; } function* g() { yield f(1000); } var inAsync;"
             " async function a() { inAsync = f(1000); } a(); g().next().value + ',' + inAsync",
             "1000,1000"},
            {"function f(n) { return n ? [n].map(x => f(x - 1))[0] + 1 : 0; } var outside = f(100);"
             " function* g() { yield f(100); } g().next().value === outside",
             "true"},
            // Exceptions come back across the switch as they were.
            {"function f(n) { if (!n) throw new TypeError('bottom'); return f(n - 1); }"
             " function* g() { try { f(400); } catch (e) { yield e.message; } } g().next().value",
             "bottom"},
            {"function f(n) { return f(n + 1); } function* g() { try { f(0); } catch (e) { yield e.message; } }"
             " g().next().value",
             "Maximum call stack size exceeded"},
            // Native recursion reaches as deep in a body as outside one: a chain of 10,000 bound
            // functions called and constructed (a RangeError past 702 links before).
            {"function chain(f, n) { for (var i = 0; i < n; i++) f = f.bind(null); return f; }"
             " var f = chain(function () { return 1; }, 10000), C = chain(function () { this.x = 2; }, 10000);"
             " function* g() { yield f() + new C().x; } var inAsync; async function a() { inAsync = new C().x + f(); }"
             " a(); (f() + new C().x) + ',' + g().next().value + ',' + inAsync",
             "3,3,3"},
        };
        ExpectGeneratorCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Recursion through bodies of every kind of nesting, runaway: each ends in the stack-overflow
    // RangeError, catchable where the recursion was entered, at a bounded depth (it ran to the
    // memory limit once, through hundreds of thousands of bodies, each on a fresh stack limit), and
    // no shallower than Node 20's on its main thread (the peer column; a body took the room of
    // some 24 plain calls, 1,100 to 1,500 bodies here, 730 to 800 through a native callback).
    // Each leaves the limit as it found it: plain recursion after it reaches the depth it reached
    // before, and a body resumed from the top level afterwards recurses as deep as ever.
    TEST(JavaScriptGenerators, RecursionThroughBodiesMeetsTheStackLimit)
    {
        const struct
        {
            const char* label;
            const char* source;
            long peer;
            // Through a call of a script function: on the tree tier each such call in a body
            // walks its tree on a deep stack of its own, 16 at most.
            bool throughCalls = false;
        } recursions[] = {
            {"yield*", "function* inf(n) { depth = n; yield* inf(n + 1); }"
                       " try { inf(0).next(); out = 'returned'; } catch (e) { out = e; }",
             5023},
            {"next() in a body", "function* inf(n) { depth = n; yield inf(n + 1).next(); }"
                                 " try { inf(0).next(); out = 'returned'; } catch (e) { out = e; }",
             6279},
            {"for-of in a body", "function* inf(n) { depth = n; for (var v of inf(n + 1)) yield v; }"
                                 " try { for (var v of inf(0)); out = 'returned'; } catch (e) { out = e; }",
             4330},
            {"spread in a body", "function* inf(n) { depth = n; yield [...inf(n + 1)]; }"
                                 " try { inf(0).next(); out = 'returned'; } catch (e) { out = e; }",
             3220},
            {"a chain growing by a body at every step",
             "function* inf(n) { depth = n; yield n; yield* inf(n + 1); }"
             " try { for (var v of inf(0)); out = 'returned'; } catch (e) { out = e; }",
             5709},
            {"await", "async function inf(n) { depth = n; return 1 + await inf(n + 1); }"
                      " inf(0).then(function () { out = 'fulfilled'; }, function (e) { out = e; });",
             9660},
            {"async yield*", "async function* inf(n) { depth = n; yield* inf(n + 1); }"
                             " inf(0).next().then(function () { out = 'fulfilled'; }, function (e) { out = e; });",
             2730},
            {"await in an async generator",
             "async function* inf(n) { depth = n; yield await inf(n + 1).next(); }"
             " inf(0).next().then(function () { out = 'fulfilled'; }, function (e) { out = e; });",
             3488},
            {"for await", "async function* inf(n) { depth = n; for await (var v of inf(n + 1)) yield v; }"
                          " inf(0).next().then(function () { out = 'fulfilled'; }, function (e) { out = e; });",
             2730},
            {"bodies between plain calls",
             "function p(n, k) { return k ? p(n, k - 1) : inf(n).next(); } function* inf(n) { depth = n; yield p(n + 1, 3); }"
             " try { inf(0).next(); out = 'returned'; } catch (e) { out = e; }",
             1963, true},
            {"a bound generator", "var bound; function* inf(n) { depth = n; yield bound(n + 1).next(); }"
                                  " bound = inf.bind(null).bind(null).bind(null);"
                                  " try { bound(0).next(); out = 'returned'; } catch (e) { out = e; }",
             6279},
            {"a getter", "var o = { get x() { return inf(depth + 1).next(); } }; function* inf(n) { depth = n; yield o.x; }"
                         " try { inf(0).next(); out = 'returned'; } catch (e) { out = e; }",
             2093, true},
            {"a proxy trap", "var o = new Proxy({}, { get: function () { return inf(depth + 1).next(); } });"
                             " function* inf(n) { depth = n; yield o.x; }"
                             " try { inf(0).next(); out = 'returned'; } catch (e) { out = e; }",
             2059, true},
            {"toString", "var o = { toString: function () { return inf(depth + 1).next().value; } };"
                         " function* inf(n) { depth = n; yield String(o); }"
                         " try { inf(0).next(); out = 'returned'; } catch (e) { out = e; }",
             2326, true},
            {"valueOf", "var o = { valueOf: function () { return inf(depth + 1).next().value; } };"
                        " function* inf(n) { depth = n; yield +o; }"
                        " try { inf(0).next(); out = 'returned'; } catch (e) { out = e; }",
             2512, true},
            {"a sort comparator", "function* inf(n) { depth = n; yield [2, 1].sort(function (a, b) { inf(n + 1).next(); return a - b; }); }"
                                  " try { inf(0).next(); out = 'returned'; } catch (e) { out = e; }",
             1610, true},
            {"a JSON.parse reviver", "function* inf(n) { depth = n; yield JSON.parse('[1]', function (k, v) { inf(n + 1).next(); return v; }); }"
                                     " try { inf(0).next(); out = 'returned'; } catch (e) { out = e; }",
             546, true},
            {"an async function's comparator",
             "async function inf(n) { depth = n; [2, 1].sort(function () { inf(n + 1).catch(function (e) { out = e; }); return 0; });"
             " await 0; } inf(0);",
             1820, true},
        };
        const char* const plain = "function p(n) { try { return p(n + 1); } catch (e) { return n; } } p(0)";
        for (int tree = 0; tree < 2; ++tree)
            for (const auto& recursion : recursions)
            {
                const std::string label = std::string(recursion.label) + (tree == 1 ? " (tree)" : "");
                GeneratorMachine machine;
                // Ran to this limit before, with hundreds of thousands of bodies.
                machine.runtime.Memory().SetLimit(uint64_t(512) << 20);
                machine.interpreter.SetRefuseAllUnits(tree == 1);
                const EntryScope entry(&machine.runtime);
                const std::string plainBefore = machine.Outcome(plain);
                const char* const inBody = "function* g() { yield p(0); } g().next().value";
                const std::string inBodyBefore = machine.Outcome(inBody);
                EXPECT_EQ("ran", machine.Outcome(std::string("var depth = 0, out;") + recursion.source + " 'ran'"))
                    << label;
                machine.runtime.DrainJobs();
                EXPECT_EQ("true Maximum call stack size exceeded",
                          machine.Outcome("(out instanceof RangeError) + ' ' + (out && out.message)"))
                    << label;
                const long depth = std::stol(machine.Outcome("depth"));
                EXPECT_GE(depth, tree == 1 && recursion.throughCalls ? 16 : recursion.peer) << label;
                EXPECT_LT(depth, 30000) << label;
                EXPECT_EQ(plainBefore, machine.Outcome(plain)) << label;
                EXPECT_EQ(inBodyBefore, machine.Outcome(inBody)) << label;
                EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << label;
                machine.runtime.GetHeap().CollectCycles();
                EXPECT_EQ(0u, machine.interpreter.LiveGenerators()) << label;
            }
    }

    // Legitimate recursion through bodies goes as deep as Node 20 goes on its main thread: a
    // tree of delegating generators 3,000 levels deep gives its 3,001 values, and an async
    // function awaiting its own call 10,400 deep settles with its sum (the stack limit stopped
    // both after some 1,300 levels).
    TEST(JavaScriptGenerators, DeepRecursionThroughBodiesGivesEveryValue)
    {
        const GeneratorCase cases[] = {
            {"function* t(n) { if (n) yield* t(n - 1); yield n } var c = 0, last; for (var v of t(3000)) { c++; last = v; }"
             " result = c + ' ' + last",
             "3001 3000"},
            {"async function a(k) { return k ? 1 + await a(k - 1) : 0; }"
             " a(10400).then(function (v) { result = v; }, function (e) { result = e.message; })",
             "10400"},
        };
        for (int tree = 0; tree < 2; ++tree)
            for (const auto& c : cases)
            {
                GeneratorMachine machine;
                machine.interpreter.SetRefuseAllUnits(tree == 1);
                const EntryScope entry(&machine.runtime);
                machine.Outcome(std::string("var result = 'none'; ") + c.source);
                machine.runtime.DrainJobs();
                EXPECT_EQ(c.expected, machine.Outcome("result")) << c.source << (tree == 1 ? " (tree)" : "");
                EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << c.source;
            }
    }

    // A step of a generator waiting in yield* on generators that wait in theirs resumes only the
    // innermost and hands what ends to the one waiting on it. Every link behaves as when each
    // runs its own yield* (these outcomes are Node 20's, but for the stack text, whose lines are
    // the ones each link's yield* gives): values sent, values returned, errors thrown and
    // caught, a link stepped, returned or thrown by hand between steps, a link that calls one
    // above it (a TypeError while it runs), two generators waiting on one, return() and throw()
    // on the outer one, a replaced next, iterators that are not generators in the chain, a chain
    // growing below the innermost, for-of, spread, destructuring and Array.from.
    TEST(JavaScriptGenerators, StepsThroughChainsOfDelegationAreThoseOfEachLink)
    {
        const GeneratorCase cases[] = {
            // Values sent reach the innermost.
            {"(function () { function* z() { var a = yield 1; var b = yield a + 1; return 'r' + b; } "
             "return steps(chain(5, z()), 5, [undefined, 10, 20, 30]); })()",
             "{\"value\":1,\"done\":false} {\"value\":11,\"done\":false} {\"value\":\"r20<1<2<3<4<5\",\"done\":true}"},
            // Inner throws, an intermediate catches and goes on.
            {"(function () { var log = []; function* z() { yield 1; throw new Error('z'); } function* "
             "mid(inner) { try { yield* inner; } catch (e) { log.push('caught ' + e.message); yield "
             "'after'; } return 'mid done'; } function* top() { var r = yield* chain(3, mid(z())); "
             "log.push('top got ' + r); return r; } return steps(top(), 6) + ' | ' + log.join(','); "
             "})()",
             "{\"value\":1,\"done\":false} {\"value\":\"after\",\"done\":false} {\"value\":\"mid "
             "done<1<2<3\",\"done\":true} | caught z,top got mid done<1<2<3"},
            // Inner throws uncaught, everything ends.
            {"(function () { function* z() { yield 1; throw new TypeError('deep'); } var g = chain(4, "
             "z()); var s = steps(g, 3); return s + ' | then ' + JSON.stringify(g.next()); })()",
             "{\"value\":1,\"done\":false} !deep {\"done\":true} | then {\"done\":true}"},
            // Innermost calls the outer next.
            {"(function () { var outer; function* z() { try { outer.next(); } catch (e) { yield "
             "e.constructor.name + ' ' + e.message; } yield 'z2'; } outer = chain(3, z()); return "
             "steps(outer, 4); })()",
             "{\"value\":\"TypeError Generator is already running\",\"done\":false} "
             "{\"value\":\"z2\",\"done\":false} {\"value\":\"undefined<1<2<3\",\"done\":true}"},
            // Innermost calls an intermediate next.
            {"(function () { var mids = []; function* mid(inner) { yield* inner; return 'mid'; } "
             "function* z() { yield 1; try { mids[1].next(); } catch (e) { yield 'caught ' + "
             "e.message; } } mids.push(z()); for (var i = 0; i < 4; i++) "
             "mids.push(mid(mids[mids.length - 1])); var g = mids[mids.length - 1]; return steps(g, "
             "4); })()",
             "{\"value\":1,\"done\":false} {\"value\":\"caught Generator is already running\",\"done\":false} "
             "{\"value\":\"mid\",\"done\":true}"},
            // An intermediate calls the outer next after its inner ends.
            {"(function () { var outer; function* z() { yield 1; return 'z'; } function* mid(inner) { "
             "var r = yield* inner; try { outer.next(); } catch (e) { yield r + ' ' + e.message; } "
             "return 'mid'; } outer = chain(3, mid(z())); return steps(outer, 4); })()",
             "{\"value\":1,\"done\":false} {\"value\":\"z Generator is already running\",\"done\":false} "
             "{\"value\":\"mid<1<2<3\",\"done\":true}"},
            // Intermediate reached and stepped by hand between outer steps.
            {"(function () { function* z() { yield 1; yield 2; yield 3; yield 4; } var h = z(); "
             "function* g() { var r = yield* h; return 'g ' + r; } var it = g(); var a = "
             "JSON.stringify(it.next()); var b = JSON.stringify(h.next()); var c = "
             "JSON.stringify(it.next()); h.return('early'); var d = JSON.stringify(it.next()); return "
             "[a, b, c, d].join(' '); })()",
             "{\"value\":1,\"done\":false} {\"value\":2,\"done\":false} {\"value\":3,\"done\":false} {\"value\":\"g "
             "undefined\",\"done\":true}"},
            // Throw and return after steps run finally blocks in order.
            {"(function () { var log = []; function* z() { try { yield 1; yield 2; } finally { "
             "log.push('z'); } } function* mid(inner, name) { try { return yield* inner; } finally { "
             "log.push(name); } } var g = mid(mid(mid(z(), 'a'), 'b'), 'c'); g.next(); g.next(); var r "
             "= JSON.stringify(g.return(7)); var g2 = mid(mid(z(), 'd'), 'e'); g2.next(); var t; try { "
             "g2.throw(new Error('thrown')); } catch (e) { t = e.message; } return r + ' ' + t + ' ' + "
             "log.join(','); })()",
             "{\"value\":7,\"done\":true} thrown z,a,b,c,z,d,e"},
            // Replaced next is called each step.
            {"(function () { var calls = 0; function* z() { yield 1; yield 2; } var h = z(); var "
             "realNext = h.next; h.next = function (v) { calls++; return realNext.call(this, v); }; "
             "function* g() { yield* h; } var s = steps(chain(2, h), 4); return s + ' calls ' + calls; "
             "})()",
             "{\"value\":1,\"done\":false} {\"value\":2,\"done\":false} {\"value\":\"undefined<1<2\",\"done\":true} "
             "calls 3"},
            // Prototype next replaced after the delegation began.
            {"(function () { function* z() { yield 1; yield 2; yield 3; } var proto = "
             "Object.getPrototypeOf(Object.getPrototypeOf(z())); var saved = proto.next; var g = "
             "chain(3, z()); var first = JSON.stringify(g.next()); var calls = 0; proto.next = "
             "function (v) { calls++; return saved.call(this, v); }; var rest; try { rest = "
             "JSON.stringify(g.next()) + ' ' + JSON.stringify(g.next()); } finally { proto.next = "
             "saved; } return first + ' ' + rest + ' calls ' + calls; })()",
             "{\"value\":1,\"done\":false} {\"value\":2,\"done\":false} {\"value\":3,\"done\":false} calls 2"},
            // An array iterator in the chain.
            {"(function () { function* h() { yield* [1, 2]; yield* 'ab'; return 'h'; } return "
             "steps(chain(3, h()), 7); })()",
             "{\"value\":1,\"done\":false} {\"value\":2,\"done\":false} {\"value\":\"a\",\"done\":false} "
             "{\"value\":\"b\",\"done\":false} {\"value\":\"h<1<2<3\",\"done\":true}"},
            // The innermost starts a delegation of its own.
            {"(function () { function* leaf(n) { yield 'leaf' + n; return n; } function* z() { var a = "
             "yield* leaf(1); var b = yield* chain(2, leaf(2)); yield a + b; } return steps(chain(3, "
             "z()), 6); })()",
             "{\"value\":\"leaf1\",\"done\":false} {\"value\":\"leaf2\",\"done\":false} "
             "{\"value\":\"12<1<2\",\"done\":false} {\"value\":\"undefined<1<2<3\",\"done\":true}"},
            // Stack through the chain.
            {"(function () { function* z() { yield 0; yield new "
             "Error('here').stack.split('\\n').slice(1, 6).map(function (l) { return l.trim().split(' "
             "')[1]; }).join(','); } function* a(i) { yield* i; } function* b(i) { yield* i; } "
             "function* c(i) { yield* i; } var g = a(b(c(z()))); g.next(); return g.next().value; })()",
             "z,c,b,a,<anonymous>"},
            // For-of, spread, destructuring and Array.from.
            {"(function () { function* z() { yield 1; yield 2; yield 3; } var s = []; for (var v of "
             "chain(4, z())) s.push(v); var [p, q] = chain(4, z()); return s.join() + ' ' + "
             "[...chain(4, z())].join() + ' ' + p + q + ' ' + Array.from(chain(4, z())).join(); })()",
             "1,2,3 1,2,3 12 1,2,3"},
            // For-of break closes the chain.
            {"(function () { var log = []; function* z() { try { yield 1; yield 2; } finally { "
             "log.push('z'); } } function* mid(inner, n) { try { yield* inner; } finally { "
             "log.push(n); } } for (var v of mid(mid(z(), 1), 2)) { if (v === 1) break; } return "
             "log.join(); })()",
             "z,1,2"},
            // Return value through every level.
            {"(function () { function* z() { yield 0; return 'end'; } var g = chain(6, z()); g.next(); "
             "return JSON.stringify(g.next()); })()",
             "{\"value\":\"end<1<2<3<4<5<6\",\"done\":true}"},
            // A generator driving the chain inside another.
            {"(function () { function* z() { yield 1; yield 2; } function* driver() { var g = chain(3, "
             "z()); var r; while (!(r = g.next()).done) yield r.value * 10; } return [...chain(2, "
             "driver())].join(); })()",
             "10,20"},
            // Inner sends to itself through a closure and an intermediate throws on resume.
            {"(function () { var log = []; function* z() { var x = yield 1; log.push('z got ' + x); "
             "yield 2; } function* mid(i) { var r = yield* i; log.push('mid r ' + r); throw new "
             "RangeError('mid'); } var g = chain(2, mid(z())); var s = steps(g, 5, [undefined, 'A', "
             "'B']); return s + ' | ' + log.join(','); })()",
             "{\"value\":1,\"done\":false} {\"value\":2,\"done\":false} !mid {\"done\":true} | z got A,mid r "
             "undefined"},
            // Garbage in the middle of a step.
            {"(function () { function* z() { for (var i = 0; i < 3; i++) { var junk = []; for (var j = "
             "0; j < 1000; j++) junk.push({j: j}); yield i; } } return [...chain(50, z())].join(); "
             "})()",
             "0,1,2"},
            // Two outers wait on one inner.
            {"(function () { function* z() { for (var i = 0; i < 6; i++) yield i; return 'z'; } var h "
             "= z(); function* w(name) { var r = yield* h; return name + r; } var g1 = chain(2, "
             "w('a')), g2 = chain(2, w('b')); return [g1.next(), g2.next(), g1.next(), g2.next(), "
             "h.next(), g1.next(), g2.next(), g1.next(), g2.next(), "
             "g1.next()].map(JSON.stringify).join(' '); })()",
             "{\"value\":0,\"done\":false} {\"value\":1,\"done\":false} {\"value\":2,\"done\":false} "
             "{\"value\":3,\"done\":false} {\"value\":4,\"done\":false} {\"value\":5,\"done\":false} "
             "{\"value\":\"bz<1<2\",\"done\":true} {\"value\":\"aundefined<1<2\",\"done\":true} {\"done\":true} "
             "{\"done\":true}"},
            // A middle link stepped, returned and thrown by hand between the head steps.
            {"(function () { var log = []; function* z() { try { for (var i = 0; ; i++) yield i; } "
             "finally { log.push('z closed'); } } function* mid(i, n) { try { return yield* i; } catch "
             "(e) { log.push(n + ' caught ' + e); return 'mid' + n; } finally { log.push(n + ' done'); "
             "} } var links = [z()]; for (var k = 0; k < 5; k++) links.push(mid(links[links.length - "
             "1], k)); var head = links[links.length - 1]; var out = [head.next(), head.next(), "
             "links[2].next(), head.next(), links[3].throw('x'), head.next(), links[1].return('r'), "
             "head.next(), head.next()]; return out.map(JSON.stringify).join(' ') + ' | ' + "
             "log.join(','); })()",
             "{\"value\":0,\"done\":false} {\"value\":1,\"done\":false} {\"value\":2,\"done\":false} "
             "{\"value\":3,\"done\":false} {\"value\":\"mid0\",\"done\":true} {\"done\":true} "
             "{\"value\":\"r\",\"done\":true} {\"done\":true} {\"done\":true} | z closed,0 caught x,0 done,1 "
             "done,2 done,3 done,4 done"},
            // A link stepped by hand calls one above it.
            {"(function () { var links = []; function* z() { yield 1; try { links[1].next(); } catch "
             "(e) { yield 'inner saw ' + e.message; } try { links[3].next(); } catch (e) { yield "
             "'above saw ' + e.message; } } function* mid(i) { try { return yield* i; } catch (e) { "
             "return 'mid caught ' + e.message; } } links.push(z()); for (var k = 0; k < 4; k++) "
             "links.push(mid(links[links.length - 1])); var head = links[4]; var a = "
             "JSON.stringify(head.next()); var b = JSON.stringify(links[2].next()); var c = "
             "JSON.stringify(links[2].next()); var d = JSON.stringify(head.next()); return [a, b, c, "
             "d].join(' '); })()",
             "{\"value\":1,\"done\":false} {\"value\":\"inner saw Generator is already running\",\"done\":false} "
             "{\"done\":true} {\"done\":true}"},
            // A head steps while an inner of its chain is stepped from inside the innermost.
            {"(function () { var outerA, chainB; function* zb() { yield 'b1'; yield 'b2'; yield 'b3'; "
             "} function* za() { yield 'a1'; yield chainB.next().value + '+' + chainB.next().value; "
             "yield 'a3'; } chainB = chain(3, zb()); outerA = chain(3, za()); return "
             "[...outerA].join() + ' ' + JSON.stringify(chainB.next()); })()",
             "a1,b1+b2,a3 {\"value\":\"b3\",\"done\":false}"},
            // Deep chains stepped and closed.
            {"(function () { function* z(n) { for (var i = 0; i < n; i++) yield i; return 'end'; } var "
             "g = chain(2000, z(100)); var s = 0, r; while (!(r = g.next()).done) s += r.value; var g2 "
             "= chain(2000, z(100)); g2.next(); g2.next(); var closed = "
             "JSON.stringify(g2.return('closed')); return s + ' ' + r.value.length + ' ' + "
             "closed.length; })()",
             "4950 8896 30"},
        };
        ExpectGeneratorCases(cases, sizeof(cases) / sizeof(cases[0]), delegationFixture);
    }

    // Chains stepped through their innermost generator, some links stepped by hand, and dropped
    // midway are collected whole, round after round, and so are chains held to the end.
    TEST(JavaScriptGenerators, ChainsOfDelegationDroppedMidwayAreCollected)
    {
        const int64_t recordsBefore = core::detail::LiveCoroutineRecords();
        for (int tree = 0; tree < 2; ++tree)
        {
            for (int held = 0; held < 2; ++held)
            {
                GeneratorMachine machine;
                machine.interpreter.SetRefuseAllUnits(tree == 1);
                const EntryScope entry(&machine.runtime);
                Heap& heap = machine.runtime.GetHeap();
                EXPECT_EQ("undefined", machine.Outcome(std::string(delegationFixture) +
                                                       "var held = []; function* leaf(o) { var a = [o]; for (var i = 0; ; i++) yield a; }"
                                                       " function* link(i, o) { var b = {o: o}; return yield* i; }"
                                                       " function round() { for (var i = 0; i < 50; i++) { var links = [leaf({i: i})];"
                                                       " for (var k = 0; k < 20; k++) links.push(link(links[links.length - 1], {k: k}));"
                                                       " var head = links[20]; head.next(); head.next(); links[10].next(); head.next();"
                                                       " held.push(i % 2 ? head : links[5]); } }"));
                uint64_t cells[2] = {0, 0};
                for (uint64_t& after : cells)
                {
                    EXPECT_EQ("50", machine.Outcome("round(); held.length"));
                    // A head holds its 21 generators, a link five above the leaf six of them.
                    EXPECT_EQ(25u * 21 + 25u * 6, machine.interpreter.LiveGenerators());
                    if (held == 1)
                        break;
                    EXPECT_EQ("0", machine.Outcome("held = []; 0"));
                    heap.CollectCycles();
                    EXPECT_EQ(0u, machine.interpreter.LiveGenerators());
                    after = heap.CellCount();
                }
                EXPECT_TRUE(held == 1 || cells[0] == cells[1]) << cells[0] << " then " << cells[1];
            }
            EXPECT_EQ(recordsBefore, core::detail::LiveCoroutineRecords());
        }
    }
    }
}

// Work run with stack room (Interpreter::RunWithStackRoom): in place when the
// stack has the room, else on a deep stack, a large coroutine stack with a
// no-access guard page below; what the work throws reaches the caller.
namespace javascript
{
    namespace generator_tests
    {
    namespace
    {
        struct StackBounds
        {
            ULONG_PTR low = 0;
            ULONG_PTR high = 0;

            static StackBounds Current()
            {
                StackBounds bounds;
                GetCurrentThreadStackLimits(&bounds.low, &bounds.high);
                return bounds;
            }
            bool Holds(const void* address) const
            {
                const auto at = reinterpret_cast<ULONG_PTR>(address);
                return at >= low && at < high;
            }
        };

        // The page below the stack's lowest usable page can be neither read
        // nor written.
        bool GuardedBelow(ULONG_PTR low)
        {
            MEMORY_BASIC_INFORMATION info{};
            const ULONG_PTR below = (low & ~ULONG_PTR(4095)) - 1;
            if (VirtualQuery(reinterpret_cast<const void*>(below), &info, sizeof info) == 0)
                return false;
            return info.State != MEM_COMMIT || info.Protect == PAGE_NOACCESS;
        }

        // deep(f): calls f through RunWithStackRoom asking for room bytes;
        // more than any stack has by default, so that every call moves.
        struct DeepStackMachine : GeneratorMachine
        {
            uint64_t room = uint64_t(1) << 40;

            DeepStackMachine()
            {
                CellRef deep = runtime.NewNativeFunction(core::StringView("deep"), Deep, 1, this);
                realm.As<Realm>()->GlobalObject()->DefineDataProperty(core::StringView("deep"),
                                                                      Value::FromCell(deep.Get()), 7);
            }

            static void Deep(Value* out, CallContext* context)
            {
                auto* machine = static_cast<DeepStackMachine*>(context->data);
                const Value callee = *context->Argument(0);
                core::Function<void()> work = [&] { Call(context->runtime, callee, Value(), nullptr, 0); };
                machine->interpreter.RunWithStackRoom(work, machine->room);
                *out = Value();
            }
        };
    }

    TEST(JavaScriptDeepStacks, WorkWithRoomEnoughRunsInPlace)
    {
        DeepStackMachine machine;
        const StackBounds outside = StackBounds::Current();
        bool inPlace = false;
        core::Function<void()> work = [&] {
            const char local = 0;
            inPlace = outside.Holds(&local);
        };
        // Outside host entries there is no limit to keep room above.
        machine.interpreter.RunWithStackRoom(work, uint64_t(1) << 40);
        EXPECT_TRUE(inPlace);
        const EntryScope entry(&machine.runtime);
        inPlace = false;
        machine.interpreter.RunWithStackRoom(work, 65536);
        EXPECT_TRUE(inPlace);
    }

    TEST(JavaScriptDeepStacks, WorkShortOfRoomRunsOnAGuardedDeepStack)
    {
        DeepStackMachine machine;
        const EntryScope entry(&machine.runtime);
        const StackBounds outside = StackBounds::Current();
        const uint64_t limitBefore = machine.runtime.StackLimit();
        StackBounds inside;
        bool onOwnStack = false;
        bool limitOnIt = false;
        core::Function<void()> work = [&] {
            const char local = 0;
            inside = StackBounds::Current();
            onOwnStack = inside.Holds(&local) && !outside.Holds(&local);
            limitOnIt = inside.Holds(reinterpret_cast<const void*>(machine.runtime.StackLimit()));
        };
        machine.interpreter.RunWithStackRoom(work, uint64_t(1) << 40);
        EXPECT_TRUE(onOwnStack);
        EXPECT_TRUE(limitOnIt);
        EXPECT_EQ(8u << 20, inside.high - inside.low);
        EXPECT_TRUE(GuardedBelow(inside.low));
        EXPECT_EQ(limitBefore, machine.runtime.StackLimit());
    }

    // Whatever ends the work reaches the caller as it was thrown; the deep
    // stack serves the next call afterwards.
    TEST(JavaScriptDeepStacks, ExceptionsCrossBackToTheCaller)
    {
        DeepStackMachine machine;
        const EntryScope entry(&machine.runtime);
        core::Function<void()> invalid = [] { throw core::InvalidArgument(core::StringView("bad work")); };
        try
        {
            machine.interpreter.RunWithStackRoom(invalid, uint64_t(1) << 40);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const core::Exception& exception)
        {
            EXPECT_EQ("bad work", std::string(exception.Message().Data(), exception.Message().Length()));
        }
        core::Function<void()> stop = [] { throw Termination(); };
        EXPECT_THROW(machine.interpreter.RunWithStackRoom(stop, uint64_t(1) << 40), Termination);
        core::Function<void()> other = [] { throw 5; };
        try
        {
            machine.interpreter.RunWithStackRoom(other, uint64_t(1) << 40);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const core::Exception& exception)
        {
            EXPECT_EQ("An exception of an unknown kind was thrown on a deep stack",
                      std::string(exception.Message().Data(), exception.Message().Length()));
        }

        const struct
        {
            const char* source;
            const char* expected;
        } cases[] = {
            {"var r; deep(function () { r = 'ran'; }); r", "ran"},
            {"try { deep(function () { throw new TypeError('across'); }); } catch (e) { e.message }", "across"},
            // Script recursion on the deep stack stops at its limit, well
            // above the guard page, and the stack serves again afterwards.
            {"try { deep(function f() { f(); }); } catch (e) { (e instanceof RangeError) + ' ' + e.message }",
             "true Maximum call stack size exceeded"},
            {"function f(n) { return n ? f(n - 1) + 1 : 0; } var r; deep(function () { r = f(2000); }); r", "2000"},
            // Nested work takes the next deep stack; the seventeenth at once
            // is refused.
            {"var n = 0; function down(k) { if (k) deep(function () { n++; down(k - 1); }); } down(16); n", "16"},
            {"var n = 0; function down(k) { if (k) deep(function () { n++; down(k - 1); }); }"
             " try { down(17); } catch (e) { n + ' ' + e.message }",
             "16 Maximum call stack size exceeded"},
            {"var r; deep(function () { r = 'again'; }); r", "again"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(c.expected, machine.Outcome(c.source)) << c.source;
            EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << c.source;
            EXPECT_FALSE(machine.interpreter.ExceptionPending()) << c.source;
        }
    }
    
    namespace
    {
        using core::test::ResidentBytes;
    }

    // A suspended body's stack is charged to the runtime's account: a small limit ends a loop of
    // suspended generators (or pending async functions) in the memory limit's RangeError long
    // before the process grows past about twice the limit, and the runtime works on once they
    // are dropped. (Each stack held a heap block with a guard page of its own that no account
    // counted: some 32,000 of them at any limit, then the system's count of mappings ran out.)
    TEST(JavaScriptGenerators, SuspendedBodiesAreChargedToTheMemoryLimit)
    {
        constexpr uint64_t kMiB = uint64_t(1) << 20;
        const struct
        {
            const char* label;
            const char* source;
        } loops[] = {
            {"generators", "var held = [], made = 0; function* g(i) { yield i; }"
                           " try { for (;;) { var it = g(made); it.next(); held.push(it); made++; } }"
                           " catch (e) { (e instanceof RangeError) + ' ' + made }"},
            {"async functions", "var held = [], made = 0; async function f(i) { await new Promise(function (r) { held.push(r); }); }"
                                " try { for (;;) { f(made); made++; } }"
                                " catch (e) { (e instanceof RangeError) + ' ' + made }"},
        };
        for (const auto& loop : loops)
        {
            GeneratorMachine machine;
            core::MemoryAccount& memory = machine.runtime.Memory();
            ASSERT_LT(memory.Bytes(), 32 * kMiB);
            memory.SetLimit(64 * kMiB);
            const EntryScope entry(&machine.runtime);
            const uint64_t residentBefore = ResidentBytes();
            const std::string outcome = machine.Outcome(loop.source);
            const uint64_t grown = ResidentBytes() - residentBefore;
            ASSERT_EQ(0u, outcome.rfind("true ", 0)) << loop.label << ": " << outcome;
            const long made = std::stol(outcome.substr(5));
            EXPECT_GT(made, 1000) << loop.label;
            EXPECT_LT(grown, 2 * 64 * kMiB) << loop.label << ": " << made << " made";
            EXPECT_EQ("0", machine.Outcome("held = null; 0")) << loop.label;
            machine.runtime.DrainJobs();
            machine.runtime.GetHeap().CollectCycles();
            EXPECT_LT(memory.Bytes(), 32 * kMiB) << loop.label;
            EXPECT_EQ("1/,2/,3/d", machine.Outcome(std::string(generatorFixture) +
                                                   "function* h() { yield 1; yield 2; return 3; } j(h())"))
                << loop.label;
        }
    }

    // At a large limit far more suspended bodies than the system's count of mappings once
    // allowed are held at once, and each resumes where it stopped.
    TEST(JavaScriptGenerators, TwoHundredThousandSuspendedBodiesAreHeldAndResume)
    {
        GeneratorMachine machine;
        machine.runtime.Memory().SetLimit(uint64_t(16) << 30);
        const EntryScope entry(&machine.runtime);
        EXPECT_EQ("200000 20000100000",
                  machine.Outcome("function* g(i) { var got = yield i; return got + i; }"
                                  " var held = []; for (var i = 0; i < 200000; i++) { var it = g(i); it.next(); held.push(it); }"
                                  " var sum = 0, done = 0; for (var i = 0; i < held.length; i++) {"
                                  " var r = held[i].next(1); if (r.done) done++; sum += r.value; }"
                                  " held = null; done + ' ' + sum"));
        EXPECT_EQ("200000", machine.Outcome("var resolvers = [], results = 0, total = 0;"
                                            " async function f(i) { var got = await new Promise(function (r) { resolvers.push(r); });"
                                            " results++; total += got + i; }"
                                            " for (var i = 0; i < 200000; i++) f(i); resolvers.length"));
        EXPECT_EQ("0", machine.Outcome("for (var i = 0; i < resolvers.length; i++) resolvers[i](1); results"));
        machine.runtime.DrainJobs();
        EXPECT_EQ("200000 20000100000", machine.Outcome("resolvers = null; results + ' ' + total"));
    }
    
    // Async calls waiting on promises nothing settles, once dropped, are collected before the
    // next async call is refused at the memory limit: the second and third fills of the limit
    // reach the first's count (at 64 MiB the second reached 80 calls against some 4,900 in the
    // first, the third none, until something else collected). A limit full of live bodies still
    // refuses.
    TEST(JavaScriptGenerators, DroppedWaitingBodiesMakeRoomForTheNext)
    {
        const struct
        {
            const char* label;
            const char* body;
        } kinds[] = {
            {"async functions", "async function f() { await new Promise(function (r) { kept.push(r); }); }"},
            {"async generators", "async function* ag() { await new Promise(function (r) { kept.push(r); }); }"
                                 " function f() { ag().next(); }"},
        };
        for (const auto& kind : kinds)
        {
            GeneratorMachine machine;
            machine.runtime.Memory().SetLimit(uint64_t(64) << 20);
            const EntryScope entry(&machine.runtime);
            EXPECT_EQ("undefined", machine.Outcome(std::string("var kept; ") + kind.body +
                                                   " function fill() { kept = []; var n = 0;"
                                                   " try { for (;;) { f(); n++; } }"
                                                   " catch (e) { return e instanceof RangeError ? n : -1; } }"))
                << kind.label;
            const long first = std::stol(machine.Outcome("fill()"));
            EXPECT_GT(first, 1000) << kind.label;
            for (int refill = 0; refill < 2; ++refill)
            {
                const long again = std::stol(machine.Outcome("kept = null; fill()"));
                EXPECT_GE(again, first - first / 100) << kind.label << ", refill " << refill + 1;
                EXPECT_LE(again, first + first / 100) << kind.label << ", refill " << refill + 1;
            }
        }

        // A fill that ends with the limit full of live objects (each call's promise kept, its
        // body dropped: every collection frees the few bodies made since) ends in the RangeError.
        // One stopped just short of that, its objects then let go, leaves bodies dropped as they
        // are made finding room by collections still (the collections near the full limit, which
        // freed little, had stopped the next refusal's collection for good).
        GeneratorMachine machine;
        machine.runtime.Memory().SetLimit(uint64_t(32) << 20);
        const EntryScope entry(&machine.runtime);
        const long full = std::stol(machine.Outcome("async function g() { await new Promise(function () {}); } var kept = [];"
                                                    " try { for (;;) kept.push(g()); } catch (e) { e instanceof RangeError ? kept.length : -1 }"));
        EXPECT_GT(full, 10000);
        EXPECT_EQ("0", machine.Outcome("kept = null; 0"));
        EXPECT_EQ("50000", machine.Outcome("kept = []; try { for (var i = 0; i < " + std::to_string(full - 50) +
                                           "; i++) kept.push(g()); } catch (e) {}"
                                           " kept = null; var n = 0; for (; n < 50000; n++) g(); n"));
    }

    // A body dropped while it waits at an instruction of its own frame (a yield, an await, before
    // its first step) lets go of everything its frame and registers held: its stack is freed
    // without unwinding it, and no finally block runs. The second round of each kind ends with as
    // many cells as the first (what the bodies held was freed, not left counted), on both tiers.
    TEST(JavaScriptGenerators, BodiesDroppedWhileSuspendedLetGoOfWhatTheyHeld)
    {
        std::string wide = "function* w(o) { var v0 = [o]";
        for (int i = 1; i < 160; ++i)
            wide += ", v" + std::to_string(i) + " = [o, " + std::to_string(i) + "]";
        wide += "; try { yield v159; } finally { log += 'f'; } }";
        const struct
        {
            const char* label;
            std::string make;
        } kinds[] = {
            {"at a yield", "function* g(o) { var a = [o], b = { o: o }; var f = function () { return a; };"
                           " try { yield a; yield f; } finally { log += 'f'; } } function make(o) { var it = g(o); it.next(); return it; }"},
            {"before its first step", "function* g(o) { var a = [o]; try { yield a; } finally { log += 'f'; } }"
                                      " function make(o) { return g(o); }"},
            {"with a window on the heap", wide + " function make(o) { var it = w(o); it.next(); return it; }"},
            {"at an await", "async function a(o) { var x = [o]; try { await new Promise(function (r) { resolvers.push(r); }); }"
                            " finally { log += 'f'; } } function make(o) { return a(o); }"},
            {"an async generator at an await", "async function* ag(o) { var x = [o]; try { await new Promise(function () {}); }"
                                               " finally { log += 'f'; } } function make(o) { var it = ag(o); it.next(); return it; }"},
            {"an async generator at a yield", "async function* ag(o) { var x = [o]; try { yield x; } finally { log += 'f'; } }"
                                              " function make(o) { var it = ag(o); it.next(); return it; }"},
        };
        const int64_t recordsBefore = core::detail::LiveCoroutineRecords();
        for (int tree = 0; tree < 2; ++tree)
            for (const auto& kind : kinds)
            {
                const std::string label = std::string(kind.label) + (tree == 1 ? " (tree)" : "");
                {
                    GeneratorMachine machine;
                    machine.interpreter.SetRefuseAllUnits(tree == 1);
                    const EntryScope entry(&machine.runtime);
                    Heap& heap = machine.runtime.GetHeap();
                    EXPECT_EQ("undefined", machine.Outcome("var log = '', held = [], resolvers = [];" + kind.make +
                                                           " function round() { for (var i = 0; i < 300; i++)"
                                                           " held.push(make({ i: i })); }"))
                        << label;
                    uint64_t cells[2] = {0, 0};
                    for (uint64_t& after : cells)
                    {
                        EXPECT_EQ("300", machine.Outcome("round(); held.length")) << label;
                        machine.runtime.DrainJobs();
                        EXPECT_EQ(300u, machine.interpreter.LiveGenerators()) << label;
                        EXPECT_EQ("0", machine.Outcome("held = []; resolvers = []; 0")) << label;
                        machine.runtime.DrainJobs();
                        heap.CollectCycles();
                        EXPECT_EQ(0u, machine.interpreter.LiveGenerators()) << label;
                        after = heap.CellCount();
                    }
                    EXPECT_EQ(cells[0], cells[1]) << label;
                    EXPECT_EQ("", machine.Outcome("log")) << label;
                }
                EXPECT_EQ(recordsBefore, core::detail::LiveCoroutineRecords()) << label;
            }
    }

    // Stacks carved from one region have no guard page between them: a body that recurses to the
    // stack limit meets its RangeError well inside its own stack, and the suspended bodies on the
    // stacks around it resume whole.
    TEST(JavaScriptGenerators, ABodyRecursingToTheLimitLeavesItsNeighboursWhole)
    {
        GeneratorMachine machine;
        const EntryScope entry(&machine.runtime);
        EXPECT_EQ("true 3000 true",
                  machine.Outcome("function* g(i) { var pad = [i, i + 1, i + 2]; var got = yield i; return got + pad[2]; }"
                                  " var held = []; for (var i = 0; i < 300; i++) { var it = g(i); it.next(); held.push(it); }"
                                  " function f(n) { return n ? f(n - 1) + 1 : 0; }"
                                  " function* deep() { var stopped = false; try { f(1e7); } catch (e) { stopped = e instanceof RangeError; }"
                                  " yield stopped; yield f(3000); }"
                                  " var d = deep(); var r1 = d.next().value; var r2 = d.next().value;"
                                  " r1 + ' ' + r2 + ' ' + held.every(function (it, i) { return it.next(1).value === i + 3; })"));
    }
    }
}
