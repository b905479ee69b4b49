// Whole scripts through the runtime's script runner: declarations, names
// and environments, closures, calls that stay in the loop and calls that
// cross native code, construction, properties, for-in, rest parameters,
// for-of, array destructuring and spread, the built-ins script's operations
// and the Math functions computed in place.

#include "javascript/regexp/RegExpBuiltins.h"
#include "javascript/tests/interpreter/InterpreterTestMachine.h"

#include "javascript/builtins/ArrayObject.h"
#include "javascript/compiler/Bytecode.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/ScriptFunction.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace javascript
{
    namespace script_tests
    {
    namespace
    {
        using interpreter_tests::Machine;
        using interpreter_tests::ScriptCase;

        // callWith(f, x): calls f with x from native code.
        void ScriptTestCallWith(Value* out, CallContext* context)
        {
            *out = Call(context->runtime, *context->Argument(0), Value(), context->Argument(1), 1);
        }

        // Function.prototype.call and apply as the Function built-ins will
        // mark them; the callbacks count how often the general call ran.
        int scriptTestForwarderCalls = 0;

        void ScriptTestCall(Value* out, CallContext* context)
        {
            scriptTestForwarderCalls += 1;
            const uint64_t count = context->count >= 2 ? context->count - 1 : 0;
            *out = Call(context->runtime, *context->thisValue, *context->Argument(0),
                        count > 0 ? context->arguments + 1 : nullptr, count);
        }

        void ScriptTestApply(Value* out, CallContext* context)
        {
            scriptTestForwarderCalls += 1;
            std::vector<Value> list;
            const Value& source = *context->Argument(1);
            if (source.IsObject())
            {
                auto* object = static_cast<Object*>(source.AsCell());
                const double length = LengthOfArrayLike(context->runtime, object);
                for (uint32_t i = 0; i < length; ++i)
                {
                    Value element;
                    object->GetIndex(element, i);
                    list.push_back(element);
                }
            }
            *out = Call(context->runtime, *context->thisValue, *context->Argument(0), list.data(), list.size());
        }

        // runScript(text): a host running a whole script from inside a
        // native function, as a page runs an inserted script element.
        void ScriptTestRunScript(Value* out, CallContext* context)
        {
            auto* machine = static_cast<Machine*>(context->data);
            const core::String text = ToString(context->runtime, *context->Argument(0))->ToUtf8();
            context->runtime->GetScriptRunner()->RunScript(*out, *machine->Parse(text.Data()));
        }

        // collect(): a cycle collection in the middle of a script.
        void ScriptTestCollect(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(context->runtime->GetHeap().CollectCycles()));
        }

        // countOf(f, environment): the object's reference count, or with a
        // true second argument that of script function f's environment.
        void ScriptTestCountOf(Value* out, CallContext* context)
        {
            const Value& value = *context->Argument(0);
            if (!value.IsObject())
            {
                *out = Value::Number(-1);
                return;
            }
            auto* object = static_cast<Object*>(value.AsCell());
            const Cell* cell = object;
            if (ToBoolean(*context->Argument(1)))
                cell = object->IsScriptFunction() ? static_cast<ScriptFunction*>(object)->GetEnvironment() : nullptr;
            *out = Value::Number(cell != nullptr ? cell->Count() : -1);
        }

        // A machine with the test globals: callWith, runScript, collect, countOf, NaN,
        // fixed (an object whose "x" is neither writable nor configurable)
        // and Math.
        struct ScriptMachine : Machine
        {
            ScriptMachine()
            {
                auto* global = globalThis.As<Object>();
                global->DefineDataProperty(core::StringView("callWith"), Native(ScriptTestCallWith), 7);
                global->DefineDataProperty(core::StringView("runScript"), Native(ScriptTestRunScript, this), 7);
                global->DefineDataProperty(core::StringView("collect"), Native(ScriptTestCollect), 7);
                global->DefineDataProperty(core::StringView("countOf"), Native(ScriptTestCountOf), 7);
                // As on a real global object: neither writable nor configurable.
                global->DefineDataProperty(core::StringView("NaN"), Value::Number(std::numeric_limits<double>::quiet_NaN()), 0);
                Value fixed = NewObject();
                static_cast<Object*>(fixed.AsCell())->DefineDataProperty(core::StringView("x"), Value::Number(1), 0);
                global->DefineDataProperty(core::StringView("fixed"), fixed, 7);
                runtime.SetUpMath();
                auto* functions = functionPrototype.As<Object>();
                functions->DefineDataProperty(core::StringView("call"), Native(ScriptTestCall), 5);
                functions->DefineDataProperty(core::StringView("apply"), Native(ScriptTestApply), 5);
                Value call;
                functions->GetByName(call, core::StringView("call"));
                static_cast<Object*>(call.AsCell())->AsNativeFunction()->SetBuiltinCode(NativeFunction::BuiltinCall);
                Value apply;
                functions->GetByName(apply, core::StringView("apply"));
                static_cast<Object*>(apply.AsCell())->AsNativeFunction()->SetBuiltinCode(NativeFunction::BuiltinApply);
                // A small stack budget for host entries: deep recursion meets
                // the stack limit after a few hundred frames.
                runtime.SetStackSize(256 * 1024);
            }
        };

        // Each case runs twice: as bytecode, then with every unit refused so
        // that the tree-walking tier runs it, with the same outcome.
        void ExpectScriptCases(const ScriptCase* cases, uint64_t count, bool builtins = false)
        {
            for (int tree = 0; tree < 2; ++tree)
            {
                for (uint64_t i = 0; i < count; ++i)
                {
                    ScriptMachine machine;
                    machine.interpreter.SetRefuseAllUnits(tree == 1);
                    const EntryScope entry(&machine.runtime);
                    const char* tier = tree == 1 ? " (tree)" : "";
                    EXPECT_EQ(cases[i].expected, machine.Outcome(cases[i].source, builtins)) << cases[i].source << tier;
                    EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << cases[i].source << tier;
                    EXPECT_FALSE(machine.interpreter.ExceptionPending()) << cases[i].source << tier;
                }
            }
        }
    }

    TEST(JavaScriptInterpreterScripts, FunctionsAndClosures)
    {
        const ScriptCase cases[] = {
            {"function add(a, b) { return a + b; } add(2, 3)", "5"},
            {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(15)", "610"},
            {"function counter() { var n = 0; return function () { return ++n; }; } var c = counter(); c(); c(); c()",
             "3"},
            {"function mk(a) { return () => a; } mk(9)()", "9"},
            {"var o = { v: 7, f() { return (() => this.v)(); } }; o.f()", "7"},
            {"var fs = []; for (let i = 0; i < 3; i++) fs[i] = () => i; fs[0]() + fs[1]() * 10 + fs[2]() * 100",
             "210"},
            {"var fs = []; for (var i = 0; i < 3; i++) fs[i] = () => i; fs[0]() + fs[2]()", "6"},
            {"function f() { let r = 0; for (let i = 0; i < 3; i++) { try { let j = i; if (j == 1) throw j; r += j; }"
             " catch (e) { r += 10; } } return r; } f()",
             "12"},
            {"function outer() { let a = 1; { let b = 2; var g = () => a + b; } return g(); } outer()", "3"},
            {"function f(a, b) { return b; } f(1)", "undefined"},
            {"function f(a) { return a; } f(1, 2, 3)", "1"},
            // Argument registers that are not consecutive are copied.
            {"function f(a, b, c) { return a + b * 10 + c * 100; } var x = 1, y = 2; f(y, x, y)", "212"},
            {"function t() { return this; } t() === this", "true"},
            {"'use strict'; function t() { return this; } t()", "undefined"},
            {"function t() { return typeof this; } var o = { t }; o.t()", "object"},
            {"var g = function h() { h = 1; return typeof h; }; g()", "function"},
            {"var g = function h() { 'use strict'; h = 1; }; g()", "throws: Assignment to constant variable."},
            {"var f = function () {}; f.name", "f"},
            {"var k = 'key'; var o = { [k]: function () {} }; o.key.name", "key"},
            // Script functions called back from native code run in a nested loop.
            {"function sq(x) { return x * x; } callWith(sq, 7)", "49"},
            {"function bad(x) { throw x + 1; } try { callWith(bad, 5); } catch (e) { e * 2 }", "12"},
            {"function deep(n) { return n == 0 ? 'bottom' : callWith(deep, n - 1); } deep(50)", "bottom"},
            {"function r() { return r(); } r()", "throws: Maximum call stack size exceeded"},
            {"function r() { return r(); } try { r(); } catch (e) { 'caught' }", "caught"},
            {"var x = 1; x()", "throws: x is not a function"},
            {"var o = {}; o.missing()", "throws: o.missing is not a function"},
            {"var o = { a: {} }; o.a['b' + 1]()", "throws: o.a[...] is not a function"},
            {"function f() { return {}; } f().g()", "throws: f(...).g is not a function"},
            {"var o = { m() { return this.n(); } }; o.m()", "throws: this.n is not a function"},
            {"var o = {}; o?.p.q()", "throws: Cannot read properties of undefined (reading 'q')"},
            {"var o = { p: {} }; o?.p.q()", "throws: o.p.q is not a function"},
            {"(1 + 2)()", "throws: The expression is not a function"},
            {"var o = { f: 5 }; o.f(1, 2, 3)", "throws: o.f is not a function"},
        };
        ExpectScriptCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Closures read new.target and this through their call's environment
    // (this only once bound), in calls, constructions and a derived class's
    // super call, and over many such environments made and collected.
    TEST(JavaScriptInterpreterScripts, ClosuresReadNewTargetAndThisThroughTheirEnvironment)
    {
        const ScriptCase cases[] = {
            {"function F() { var x = 1; this.g = () => new.target === F ? x : -1; } new F().g()", "1"},
            {"function F() { var x; return () => new.target; } F()() === void 0", "true"},
            {"function F() { var x; return () => typeof new.target; } var o = { F }; o.F()()", "undefined"},
            {"class A { constructor() { let x = 1; this.t = () => new.target; } } new A().t() === A", "true"},
            {"class A { constructor() { let x = 1; this.t = () => new.target; } } class B extends A {} "
             "var b = new B(); b.t() === B && b instanceof A",
             "true"},
            {"class A { constructor() { let x = 1; this.t = () => new.target; } } class B extends A { "
             "constructor() { let y = 2; super(); this.u = () => new.target; } } var b = new B(); "
             "b.t() === B && b.u() === B",
             "true"},
            {"function F() { var v = 3; return () => this; } var o = { F }; o.F()() === o", "true"},
            {"'use strict'; function F() { var v = 3; return () => this; } F()()", "undefined"},
            {"class A {} class B extends A { constructor() { let f = () => this; try { f(); } catch (e) { "
             "super(); return { early: typeof e, late: f() === this }; } } } "
             "var r = new B(); r.early + ',' + r.late",
             "object,true"},
            {"var o = { a: 1 }; with (o) { a = 2; } o.a", "2"},
            {"function f() { var o = { k: 5 }; with (o) { return () => k; } } f()()", "5"},
            {"function F() { var self = this; this.f = () => self; } var last; "
             "for (var i = 0; i < 30000; i++) { last = new F(); last.peer = last; } last.f() === last",
             "true"},
            {"class A { constructor() { let s = this; this.f = () => [s, new.target]; } } class B extends A {} "
             "var last; for (var i = 0; i < 30000; i++) { last = new B(); last.self = last; } "
             "last.f()[0] === last && last.f()[1] === B",
             "true"},
        };
        ExpectScriptCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Calls of plain functions take the loop's short road; whatever their
    // frames hold (arguments, parameters of every form, scopes, this) and
    // however they end, they give what the general road gives.
    TEST(JavaScriptInterpreterScripts, PlainCallFrames)
    {
        const ScriptCase cases[] = {
            // Arguments objects, mapped and unmapped, with too few and too many.
            {"function f(a) { return arguments[0] + arguments[2] + ':' + arguments.length; } f(1, 2, 3)", "4:3"},
            {"function f(a, b) { 'use strict'; arguments[0] = 5; return a + ':' + arguments.length; } f(1)", "1:1"},
            {"function f(a, b) { return arguments.length + ':' + b; } f() + ',' + f(1, 2, 3, 4)",
             "0:undefined,4:2"},
            // Arguments gathered from registers that are not consecutive.
            {"function f(a, b, c) { return arguments.length + ':' + (a + b + c); } var x = 1, y = 2;"
             " f(y, x, y) + ',' + f(x, x)",
             "3:5,2:NaN"},
            {"function r(a, b) { return r(b, a); } r(1, 2)", "throws: Maximum call stack size exceeded"},
            // Default and rest parameters, with too few and too many.
            {"function f(a, b = a + 1, ...r) { return a + b + r.length; } f(1) + ',' + f(1, 2, 3, 4)", "3,5"},
            {"function f(a = g()) { return a; } function g() { return 'g'; } f() + f(void 0) + f(0)", "gg0"},
            {"function f(...r) { return r.length; } f() + f(1) + f(1, 2, 3)", "4"},
            {"function f({ x }, { y } = { y: 2 }) { return x + y; } f({ x: 1 })", "3"},
            // Parameters captured by closures, and functions with scopes calling each other.
            {"function f(a) { return () => a++; } var g = f(1); g(); g() + g()", "5"},
            {"function f(n) { let v = n; return n == 0 ? (() => v)() : f(n - 1) + v; } f(4)", "10"},
            // this of sloppy and strict callees, primitives and absent ones.
            {"function t() { return typeof this; } t.call(5) + ',' + t.call(void 0)", "object,object"},
            {"function t() { 'use strict'; return typeof this; } t.call(5) + ',' + t()", "number,undefined"},
            {"var o = { v: 2, m() { return this.v; } }; var m = o.m; o.m() + ',' + typeof m.call(null)",
             "2,undefined"},
            // Calls from native code, into callees that call on.
            {"function sq(x) { return x * x; } function sum(x) { return sq(x) + sq(x + 1); } callWith(sum, 2)", "13"},
            {"function add(a, b) { return a + b; } callWith(function (x) { return add(x, 1) + add(x, 2); }, 3)",
             "9"},
            {"function d(n) { return n == 0 ? 0 : 1 + callWith(e, n - 1); } function e(n) { return d(n); } d(20)",
             "20"},
            // Async functions calling plain functions.
            {"var log = ''; function note(x) { log += x; return x; } async function a() { note(1); await null;"
             " note(2); } a(); note(3); log",
             "13"},
            // Exceptions thrown below plain frames unwind through them to the handler.
            {"function a() { return b() + 1; } function b() { throw { message: 'deep' }; }"
             " try { a(); } catch (e) { e.message }",
             "deep"},
            {"var log = ''; function a() { try { return b(); } finally { log += 'f'; } } function b() { throw 7; }"
             " try { a(); } catch (e) { log += e; } log",
             "f7"},
            {"function a(n) { if (n == 0) throw n; try { return a(n - 1); } catch (e) { throw e + 1; } }"
             " try { a(5); } catch (e) { e }",
             "5"},
            {"function a() { return b(); } function b() { return nope; } a()", "throws: nope is not defined"},
            // Deep recursion meets the stack limit, however many arguments it passes;
            // the frames are released and calls run again afterwards.
            {"function r(a, b, c) { return r(a, b, c, a); } r(1, 2, 3)", "throws: Maximum call stack size exceeded"},
            {"function r(n) { return r(n + 1) + 1; } var m; try { r(0); } catch (e) { m = e.message; }"
             " function f(x) { return x < 2 ? x : f(x - 1) + f(x - 2); } m + ':' + f(10)",
             "Maximum call stack size exceeded:55"},
            {"var r = (n) => r(n + 1); try { r(0); } catch (e) { e.message }", "Maximum call stack size exceeded"},
            // A class constructor called like a function refuses, from the short road as from the long.
            {"class C {} function f() { return C(); } f()",
             "throws: Class constructor C cannot be invoked without 'new'"},
        };
        ExpectScriptCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // A plain call's frame leans on its caller's registers for the callee
    // and on the callee for its environment: they outlive every other
    // holder for as long as the call runs, a collection inside it included,
    // and the value returned keeps its count.
    TEST(JavaScriptInterpreterScripts, PlainCallsOutliveTheirCalleesOtherHolders)
    {
        const ScriptCase cases[] = {
            {"var o = { v: 3, m() { o = null; collect(); return this.v + typeof this; } }; o.m()", "3object"},
            {"var f = function () { f = null; collect(); return 1; }; f() + ':' + f", "1:null"},
            {"function mk() { var k = 4; return function () { g = null; collect(); return k; }; } var g = mk(); g()",
             "4"},
            {"var o = {}; o.self = o; o.f = function () { o = null; collect(); return this.self === this; }; o.f()",
             "true"},
            {"var G = this; function t() { collect(); return this === G; } t() + ',' + t()", "true,true"},
            {"function t() { 'use strict'; collect(); return typeof this; } var s = 'a' + 'b'; t.call(s) + t()",
             "stringundefined"},
            {"function C() { C = null; collect(); this.v = 2; } new C().v", "2"},
            {"var o = { v: 'x', m() { o = null; collect(); throw this.v; } }; try { o.m(); } catch (e) { e }", "x"},
            // Returned values move to the caller with their counts.
            {"var o = { m() { return this; } }; var p = o.m(); o = null; collect(); p.m() === p", "true"},
            {"function id(x) { return x; } var a = { n: 1 }; var b = id(a); a = null; collect(); b.n + id(b).n", "2"},
            {"function s(x) { return x + 'z'; } var t = s('y'); collect(); t + s(t)", "yzyzz"},
            {"function w() { return; } function u() {} typeof w() + typeof u()", "undefinedundefined"},
            // A return routed through a finally block takes the same move.
            {"function h(x) { try { return x; } finally { collect(); } } var a = { n: 5 }; var b = h(a); a = null;"
             " collect(); b.n + h(b).n",
             "10"},
        };
        ExpectScriptCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // A call gives back exactly what it took: the callee's count and its
    // environment's, read at one place, are the same after one call and
    // after a hundred and one of every kind (returning, throwing,
    // constructing, through call and apply, nested), in both tiers. A frame that released what it never
    // counted shows as a count that falls (or a crash), one that kept a
    // count as one that grows.
    TEST(JavaScriptInterpreterScripts, CallsGiveBackTheCountsTheyTook)
    {
        const char* const calls[] = {
            "f(1)",
            "f(2)",
            "try { f(0); } catch (e) {}",
            "new f(1)",
            "f.call(null, 1)",
            "f.apply(null, [1])",
            "o.m(1)",
            "g(1)",
            "h(1)",
        };
        for (int tree = 0; tree < 2; ++tree)
            for (const char* call : calls)
            {
                ScriptMachine machine;
                machine.interpreter.SetRefuseAllUnits(tree == 1);
                const EntryScope entry(&machine.runtime);
                const std::string text =
                    std::string("function mk() { var k = 1; return function (n) { if (n === 0) throw k;"
                                " if (n === 2) return f(1) + k; return k; }; }"
                                " var f = mk(); var o = { m: f }; function g(n) { return f(n) + f(n); }"
                                " function h(n) { try { return f(n); } finally {} }"
                                // Counts read at the same place after 1 and after 101 calls.
                                " function run(times) { for (var i = 0; i < times; i++) ") +
                    call + "; return countOf(f) + ':' + countOf(f, true); }"
                           " var once = run(1), more = run(101); once === more ? 'same' : once + ' then ' + more";
                EXPECT_EQ("same", machine.Outcome(text)) << call << (tree == 1 ? " (tree)" : "");
            }
    }

    // Frames that lean on their caller count nothing they do not release:
    // objects made, called through and dropped leave nothing behind.
    TEST(JavaScriptInterpreterScripts, PlainCallsLeaveNoCountsBehind)
    {
        const char* const loops[] = {
            "for (var i = 0; i < N; i++) { var o = { m() { return this; } }; o.m().m(); }",
            "for (var i = 0; i < N; i++) { var f = (function (k) { return function () { return k; }; })(i); f(); }",
            "function K() { this.v = 1; } for (var i = 0; i < N; i++) new K();",
            "function t() { return this; } for (var i = 0; i < N; i++) t();",
            "function id(x) { return x; } for (var i = 0; i < N; i++) id({ n: i }).n;",
            "function h(x) { try { return x; } finally {} } for (var i = 0; i < N; i++) h({ n: i }).n;",
        };
        for (int tree = 0; tree < 2; ++tree)
            for (const char* loop : loops)
            {
                ScriptMachine machine;
                machine.interpreter.SetRefuseAllUnits(tree == 1);
                const EntryScope entry(&machine.runtime);
                uint64_t cells[2] = {};
                for (int round = 0; round < 2; ++round)
                {
                    const std::string text =
                        std::string("var N = ") + (round == 0 ? "10; " : "1000; ") + loop + " 'done'";
                    EXPECT_EQ("done", machine.Outcome(text)) << loop;
                    machine.runtime.GetHeap().CollectCycles();
                    cells[round] = machine.runtime.GetHeap().CellCount();
                }
                // The second round made a hundred times as many: none stay.
                EXPECT_EQ(cells[0], cells[1]) << loop << (tree == 1 ? " (tree)" : "");
            }
    }

    // Calls without loops count the interrupt check too: recursion that never
    // jumps back stops at the deadline, whichever road its calls take.
    TEST(JavaScriptInterpreterScripts, DeadlineStopsLoopFreeRecursion)
    {
        const char* const scripts[] = {
            "function g(n) { return n == 0 ? 0 : g(n - 1) + g(n - 1); } g(40)",
            "var g = (n) => n == 0 ? 0 : g(n - 1) + g(n - 1); g(40)",
            "function g(n) { var k = n; return n == 0 ? () => k : (g(n - 1), g(n - 1)); } g(40)",
        };
        for (const char* script : scripts)
        {
            ScriptMachine machine;
            const EntryScope entry(&machine.runtime);
            machine.runtime.SetDeadline(0);
            EXPECT_THROW(machine.Outcome(script), Termination) << script;
            EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << script;
            machine.runtime.ClearDeadline();
        }
    }

    TEST(JavaScriptInterpreterScripts, NamesAndBindings)
    {
        const ScriptCase cases[] = {
            {"var x = 1; let y = 2; function g() { return x + y; } g()", "3"},
            {"let x = x + 1;", "throws: Cannot access 'x' before initialization"},
            {"function f() { x = 1; let x; } f()", "throws: Cannot access 'x' before initialization"},
            {"function f() { let v = 1; const g = () => v; { let v = 2; } return g(); } f()", "1"},
            {"function f() { const c = 1; return () => { c = 2; }; } f()()", "throws: Assignment to constant variable."},
            {"const c = 1; c = 2;", "throws: Assignment to constant variable."},
            {"function f() { undeclared = 4; } f(); undeclared", "4"},
            {"'use strict'; function f() { undeclared = 4; } f();", "throws: undeclared is not defined"},
            {"nope", "throws: nope is not defined"},
            {"nope()", "throws: nope is not defined"},
            {"typeof nope", "undefined"},
            {"function f() { return typeof nope; } f()", "undefined"},
            {"var v = 1; function g() { v = v + 1; return v; } g(); g()", "3"},
            {"var s = 0; function inc() { s++; } inc(); inc(); s", "2"},
        };
        ExpectScriptCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Declarations of one script meet those of an earlier one in the same
    // global environment; a site that found a global object property finds a
    // later script-level let first.
    TEST(JavaScriptInterpreterScripts, GlobalDeclarationsAcrossScripts)
    {
        ScriptMachine machine;
        EXPECT_EQ("object", machine.Outcome("this.v = 'object'; function r() { return v; } r()"));
        EXPECT_EQ("lexical", machine.Outcome("let v = 'lexical'; r()"));
        EXPECT_EQ("throws: Identifier 'v' has already been declared", machine.Outcome("var v;"));
        EXPECT_EQ("throws: Identifier 'v' has already been declared", machine.Outcome("let v;"));
        machine.globalThis.As<Object>()->DefineDataProperty(core::StringView("locked"), Value::Number(1), 0);
        EXPECT_EQ("throws: Identifier 'locked' has already been declared",
                  machine.Outcome("var k = 1; let locked; function f() {}"));
        // Nothing of the refused script was declared.
        EXPECT_EQ("undefined", machine.Outcome("typeof f"));
        EXPECT_EQ("undefined", machine.Outcome("typeof k"));
        EXPECT_EQ("throws: Cannot redeclare 'locked' as a function", machine.Outcome("function locked() {}"));
        EXPECT_EQ("2", machine.Outcome("function twice(x) { return 2 * x; } twice(1)"));
        EXPECT_EQ("6", machine.Outcome("twice(3)"));
    }

    // A script run from native code inside running script that fails while
    // declaring its globals hands its caller back intact: the caller's next
    // calls return to it, its finally blocks run and it ends normally.
    TEST(JavaScriptInterpreterScripts, NestedScriptFailingItsDeclarationsLeavesTheCallerRunning)
    {
        // The failed script's frame was taken from the same place in the
        // frame pool as the next call made where runScript was called.
        const char* fixture = "var log = '', count = 0; function g() { return 'g'; }";
        const ScriptCase cases[] = {
            {"runScript('var v;'); try { runScript('let v;'); } catch (e) { log += e.message + ';'; }"
             " try { log += g(); } finally { log += ';finally'; } log",
             "Identifier 'v' has already been declared;g;finally"},
            {"try { runScript('function NaN() {}'); } catch (e) { log += e.message + ';'; } var r = g(); log + r",
             "Cannot redeclare 'NaN' as a function;g"},
            // In a function called in a loop.
            {"runScript('var w;');"
             " function inner() { try { runScript('let w;'); } catch (e) { count++; } return g() + 'i'; }"
             " function outer() { var s = ''; for (var i = 0; i < 3; i++) s += inner(); return s + ':' + count; }"
             " outer()",
             "gigigi:3"},
            // A failed nested script inside a finally block, then a return.
            {"function f() { try { return 1; } finally { try { runScript('let NaN;'); } catch (e) { count++; } g(); } }"
             " f() + ':' + count",
             "1:1"},
        };
        std::vector<std::string> texts;
        for (const ScriptCase& c : cases)
            texts.push_back(std::string(fixture) + c.source);
        std::vector<ScriptCase> withFixture;
        for (uint64_t i = 0; i < texts.size(); ++i)
            withFixture.push_back({texts[i].c_str(), cases[i].expected});
        ExpectScriptCases(withFixture.data(), withFixture.size());
    }

    TEST(JavaScriptInterpreterScripts, Construction)
    {
        const ScriptCase cases[] = {
            {"function P(x) { this.x = x; } var p = new P(5); p.x", "5"},
            {"function P() {} P.prototype.k = 3; new P().k", "3"},
            {"function Q() { this.a = 1; return { a: 2 }; } new Q().a", "2"},
            {"function Q() { this.a = 1; return 5; } new Q().a", "1"},
            {"var seen; function N() { seen = new.target; } new N(); seen === N", "true"},
            {"var seen = 1; function N() { seen = new.target; } N(); seen", "undefined"},
            {"var o = { m() {} }; new o.m()", "throws: o.m is not a constructor"},
            {"var a = () => 1; new a()", "throws: a is not a constructor"},
            {"var n = 5; new n(1)", "throws: n is not a constructor"},
        };
        ExpectScriptCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptInterpreterScripts, PropertiesAndElements)
    {
        const ScriptCase cases[] = {
            {"var o = { a: 1 }; o.b = 2; o.a + o.b", "3"},
            {"'abc'.length", "3"},
            {"[1, 2, 3].length", "3"},
            {"var a = [1, , 3]; a[1]", "undefined"},
            {"var a = [1, 2]; a[5] = 6; a.length + ':' + a[5]", "6:6"},
            {"var s = 'xyz'; s[1] + s[7]", "yundefined"},
            {"var o = {}; o[1] = 'one'; o['1']", "one"},
            {"var n = null; n.x", "throws: Cannot read properties of null (reading 'x')"},
            {"var u; u.x = 1", "throws: Cannot set properties of undefined (setting 'x')"},
            {"var u; u[0]", "throws: Cannot read properties of undefined (reading '0')"},
            {"delete fixed.x", "false"},
            {"'use strict'; delete fixed.x", "throws: Cannot delete property 'x'"},
            {"var o = { a: 1 }; delete o.a; 'a' in o", "false"},
            {"var o = { a: 1 }; var k = 'a'; delete o[k]", "true"},
            {"var n = null; delete n[0]", "throws: Cannot convert null to object"},
            {"fixed.x = 2; fixed.x", "1"},
            {"'use strict'; fixed.x = 2", "throws: Cannot assign to read only property 'x' of {}"},
            {"'use strict'; var k = 'x'; fixed[k] = 2", "throws: Cannot assign to read only property 'x' of {}"},
            {"var { a } = null;", "throws: Cannot destructure 'null' as it is null."},
            {"function f({ a }) { return a; } f()", "throws: Cannot destructure 'undefined' as it is undefined."},
            {"var o = null; var k = {}; o[k] += 1", "throws: Cannot read properties of null"},
            {"var o = { a: 1 }; var k = 'a'; o[k] += 5; o.a", "6"},
            {"var a = [1]; a[0]++; a[0]", "2"},
            {"var o = { get g() { return 42; } }; o.g", "42"},
            {"var o = { get g() { throw 7; } }; try { o.g; } catch (e) { e }", "7"},
            {"var log = 0; var o = { set s(v) { log = v; } }; o.s = 9; log", "9"},
            {"var o = { v: 2, get g() { return this.v; } }; o.g", "2"},
        };
        ExpectScriptCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptInterpreterScripts, ForInAndRest)
    {
        const ScriptCase cases[] = {
            {"var o = { b: 1, a: 2, 2: 0, 1: 0 }; var s = ''; for (var k in o) s += k; s", "12ba"},
            {"var p = { x: 1, y: 2 }; var o = { __proto__: p, z: 3, x: 4 }; var s = ''; for (var k in o) s += k; s",
             "zxy"},
            {"var o = { a: 1, b: 2, c: 3 }; var s = ''; for (var k in o) { s += k; delete o.c; o.d = 4; } s", "ab"},
            {"var n = 0; for (var k in null) n++; for (var k in void 0) n++; n", "0"},
            {"var s = ''; for (var k in 'ab') s += k; s", "01"},
            {"var s = ''; for (var k in [7, , 9]) s += k; s", "02"},
            {"function f(a, ...r) { return r.length + ':' + r[0] + r[1]; } f(1, 2, 3)", "2:23"},
            {"function f(a, ...r) { return r.length; } f()", "0"},
        };
        ExpectScriptCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // for-of, array destructuring and spread through the iteration protocol
    // (the realm here has iterators, Symbol, Map and Set but no Array
    // methods). logged(values) is an iterable whose next and return calls
    // are appended to log, so closing is seen; j(a) joins with commas.
    TEST(JavaScriptInterpreterScripts, IterationAndSpread)
    {
        const std::string fixture =
            "var log = ''; function logged(values) { var i = 0; return { [Symbol.iterator]() { return this; },"
            " next() { log += 'n'; return i < values.length ? { value: values[i++], done: false }"
            " : { value: 'end', done: true }; },"
            " return() { log += 'r'; return {}; } }; }"
            " function j(a) { var s = ''; for (var i = 0; i < a.length; i++) s += (i ? ',' : '') + a[i]; return s; } ";
        const std::string cases[][2] = {
            // Arrays with a hole (undefined), strings by code point.
            {"var s = ''; for (var x of [1, , 3]) s += x; s", "1undefined3"},
            {"var s = ''; for (var c of 'a\\u{1F600}b') s += c.length; s", "121"},
            {"var a = [1, 2]; var s = ''; for (var x of a) { s += x; if (a.length < 4) a[a.length] = x * 10; } s",
             "121020"},
            {"var a = [1, 2, 3]; var s = ''; for (var x of a) { s += x; a.length = 1; } s", "1"},
            {"var m = new Map([[1, 'a'], [2, 'b']]); var s = ''; for (var [k, v] of m) s += k + v; s", "1a2b"},
            {"var t = new Set([3, 4, 3]); var s = 0; for (let x of t) s += x; s", "7"},
            {"var m = new Map([[1, 'a']]); var s = ''; for (var k of m.keys()) { s += k; m.set(k + 1, 'b'); if (k > 2) m.clear(); } s",
             "123"},
            {"function f(a, b, c) { return a + b + c; } f(...[1, 2], ...'x')", "3x"},
            {"function P(a, b) { this.s = a + b; } new P(...new Set([1, 2])).s", "3"},
            // Closing: break, return and throw close; a normal end does not.
            {"for (var x of logged([1, 2, 3])) if (x == 2) break; log", "nnr"},
            {"for (var x of logged([1])) ; log", "nn"},
            {"function f() { for (var x of logged([1, 2])) return x; } f() + log", "1nr"},
            {"try { for (var x of logged([1, 2])) throw 'boom'; } catch (e) { log += e; } log", "nrboom"},
            {"outer: for (var y of [1, 2]) for (var x of logged([1, 2])) continue outer; log", "nrnr"},
            {"for (var x of logged([1, 2])) { try { break; } finally { log += 'f'; } } log", "nfr"},
            // A next() that throws is not closed; a throw in the body wins over
            // a return() that throws, while after break that error is seen.
            {"var it = { [Symbol.iterator]() { return this; }, next() { throw 'n'; }, return() { throw 'r'; } };"
             " try { for (var x of it) ; } catch (e) { e }",
             "n"},
            {"var it = { [Symbol.iterator]() { return this; }, next() { return { value: 1, done: false }; },"
             " return() { throw 'r'; } }; var e1, e2; try { for (var x of it) throw 'body'; } catch (e) { e1 = e; }"
             " try { for (var x of it) break; } catch (e) { e2 = e; } e1 + e2",
             "bodyr"},
            {"var it = { [Symbol.iterator]() { return this; }, next() { return 1; } }; for (var x of it) ;",
             "throws: Iterator result 1 is not an object"},
            {"for (var x of 5) ;", "throws: 5 is not iterable"},
            // Array destructuring: holes, defaults, rest, and closing only an unfinished iterator.
            {"var [a, , b = 7, ...r] = [1, 2, void 0, 4, 5]; a + ':' + b + ':' + j(r)", "1:7:4,5"},
            {"var [a, b, c] = [1]; a + ':' + b + ':' + c", "1:undefined:undefined"},
            {"var [a] = logged([1, 2]); a + log", "1nr"},
            {"var [a, b, c] = logged([1]); log", "nn"},
            {"var [...r] = logged([1, 2]); j(r) + log", "1,2nnn"},
            {"var x, y; [x, y] = 'hi'; y + x", "ih"},
            {"var [x] = {};", "throws: {} is not iterable"},
            // Spread in array literals, over any iterable; holes become undefined.
            {"var a = [1, 2], b = [3]; j([...a, ...b, 0])", "1,2,3,0"},
            {"j([...'ab', ...new Set([1, 1, 2])])", "a,b,1,2"},
            {"var h = [...[1, , 3]]; (1 in h) + ':' + h.length", "true:3"},
            {"j([0, ...logged([1, 2])]) + log", "0,1,2nnn"},
            {"[...null]", "throws: null is not iterable"},
            {"var a = [1, 2]; a[Symbol.iterator] = function () { return logged([9]); }; j([...a]) + log", "9nn"},
            {"var a = [1, 2]; a[Symbol.iterator] = null; [...a]",
             "throws: [ 1, 2, [Symbol(Symbol.iterator)]: null ] is not iterable"},
        };
        for (const auto& item : cases)
        {
            ScriptMachine machine;
            const EntryScope entry(&machine.runtime);
            // The prototypes the iterators and Symbol hang on, as a realm makes them.
            Realm* realm = machine.realm.As<Realm>();
            Object* objectPrototype = realm->Fixed(FixedIntrinsic::ObjectPrototype);
            CellRef stringPrototype(machine.runtime.GetHeap().NewCell<PrimitiveObject>(
                &machine.runtime, objectPrototype, Value::FromString(machine.runtime.WellKnownName(WellKnown::Empty))));
            realm->SetFixed(FixedIntrinsic::StringPrototype, stringPrototype.As<Object>());
            CellRef symbolPrototype(Object::New(&machine.runtime, objectPrototype));
            realm->SetFixed(FixedIntrinsic::SymbolPrototype, symbolPrototype.As<Object>());
            machine.runtime.SetUpSymbol();
            machine.runtime.SetUpIterators();
            machine.runtime.SetUpCollections();
            EXPECT_EQ(item[1], machine.Outcome(fixture + item[0])) << item[0];
            EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << item[0];
            EXPECT_FALSE(machine.interpreter.ExceptionPending()) << item[0];
        }
    }

    // The built-ins script's operations, by its own free names.
    TEST(JavaScriptInterpreterScripts, BuiltinOperations)
    {
        const ScriptCase cases[] = {
            {"function m() { return ArgumentCount() + ':' + Argument(1) + ':' + Argument(5); } m(1, 'b', 3)",
             "3:b:undefined"},
            {"function m() { return Argument(-1) + ':' + Argument(0 / 0); } m(1)", "undefined:undefined"},
            {"function m(a) { return LengthOfArrayLike(a); } m([1, 2, 3]) + m({ length: 3.5 }) + m('ab')", "8"},
            {"function m(f) { RequireCallable(f); return 'ok'; } m(m)", "ok"},
            {"function m(f) { RequireCallable(f); } m(1)", "throws: 1 is not a function"},
            {"function m(o) { return typeof ToObject(o); } m(1) + m({})", "objectobject"},
            {"function m(o) { return ToObject(o); } m(null)", "throws: Cannot convert null to object"},
            {"function m(o) { CreateDataPropertyOrThrow(o, 0, 'v'); CreateDataPropertyOrThrow(o, 'k', 'w');"
             " return o[0] + o.k; } m([]) + m({})",
             "vwvw"},
            {"function m(o) { CreateDataPropertyOrThrow(o, 'x', 2); } m(fixed)", "throws: Cannot define property 'x'"},
            {"function m() { ThrowTypeError('from the script'); } m()", "throws: from the script"},
        };
        ExpectScriptCases(cases, sizeof(cases) / sizeof(cases[0]), true);
    }

    // Math functions on Numbers computed in place, and the general call for
    // everything else.
    TEST(JavaScriptInterpreterScripts, MathIntrinsics)
    {
        const ScriptCase cases[] = {
            {"Math.max(1, 5, 3)", "5"},
            {"Math.max()", "-Infinity"},
            {"Math.min()", "Infinity"},
            {"Math.max(1, 0 / 0, 'x')", "NaN"},
            {"1 / Math.max(-0, 0)", "Infinity"},
            {"1 / Math.min(0, -0)", "-Infinity"},
            {"Math.hypot(3, 4)", "5"},
            {"Math.hypot(0 / 0, 1 / 0)", "Infinity"},
            {"Math.hypot(1e200, 1e200)", "1.414213562373095e+200"},
            {"Math.hypot(3e-300, 4e-300)", "5e-300"},
            {"Math.abs('5')", "5"},
            {"Math.abs(-2.5)", "2.5"},
            {"Math.clz32(0)", "32"},
            {"Math.imul(0xffffffff, 5)", "-5"},
            {"1 / Math.sign(-0)", "-Infinity"},
            {"Math.pow(2, 10)", "1024"},
            {"Math.pow(1, 1 / 0)", "NaN"},
            {"Math.atan2(0, -0) === Math.PI", "true"},
            {"Math.trunc(-4.7)", "-4"},
            {"Math.round(-2.5)", "-2"},
            {"Math.fround(5.05) === 5.050000190734863", "true"},
            {"Math.sinh(0)", "0"},
            {"var r = Math.random(); r >= 0 && r < 1", "true"},
            {"var m = Math.max; m(2, 9)", "9"},
            {"var o = { max(a, b) { return 'own'; } }; o.max(1, 2)", "own"},
        };
        ExpectScriptCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // call and apply of a script function run it in the loop without the
    // native call; apply with an array-like that is no Array, or a native
    // target, takes the general call.
    TEST(JavaScriptInterpreterScripts, CallAndApplyForwarding)
    {
        struct Case
        {
            const char* source;
            const char* expected;
            int generalCalls;
        };
        const Case cases[] = {
            {"function f(a, b) { return this.v + a + b; } f.call({ v: 1 }, 2, 3)", "6", 0},
            {"function f(a, b) { return this.v + a + b; } f.apply({ v: 1 }, [2, 3])", "6", 0},
            {"function g(...r) { return r.length; } g.apply(null) + g.apply(null, null) + g.call()", "0", 0},
            {"function g(...r) { return r.length + ':' + r[0]; } g.apply(null, { length: 1, 0: 5 })", "1:5", 1},
            {"function t() { return this; } t.call() === this", "true", 0},
            {"function t() { 'use strict'; return this; } t.call(5)", "5", 0},
            {"function t() { return typeof this; } t.call(5)", "object", 0},
            {"Math.max.call(null, 1, 2)", "2", 1},
            {"function f(a, b, c) { return a + b + c; } var x = 'x', y = 'y'; f.call(null, y, x, y)", "yxy", 0},
            {"function f() { throw 3; } try { f.call(); } catch (e) { e }", "3", 0},
        };
        for (const Case& c : cases)
        {
            ScriptMachine machine;
            scriptTestForwarderCalls = 0;
            EXPECT_EQ(c.expected, machine.Outcome(c.source)) << c.source;
            EXPECT_EQ(c.generalCalls, scriptTestForwarderCalls) << c.source;
            EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << c.source;
        }
    }

    // CALL_ARRAY and NEW_ARRAY_ARGUMENTS take their arguments from the
    // elements of an Array; holes read through the prototype chain.
    TEST(JavaScriptInterpreterScripts, ArrayArgumentCalls)
    {
        ScriptMachine machine;
        const Value add = machine.Run("(function (a, b) { return a * 10 + b; })");
        const Value make = machine.Run("(function (a, b) { this.v = '' + a + b; })");
        CellRef array = machine.runtime.NewArray();
        array.As<ArrayObject>()->Push(Value::Number(4));
        array.As<ArrayObject>()->Push(Value::Number(2));
        CellRef holes = machine.runtime.NewArray();
        holes.As<ArrayObject>()->SetLength(2);
        machine.arrayPrototype.As<Object>()->DefineDataProperty(core::StringView("1"), Value::Number(7), 7);
        for (const Opcode opcode : {Opcode::CALL_ARRAY, Opcode::NEW_ARRAY_ARGUMENTS})
        {
            FunctionCode code;
            code.registerCount = 3;
            code.parameterCount = 2;
            const auto op = static_cast<uint32_t>(opcode);
            if (opcode == Opcode::CALL_ARRAY)
                code.words = {op, 2, 0, 0xFFFFFFFFu, 1, static_cast<uint32_t>(Opcode::RETURN), 2};
            else
            {
                code.words = {op, 2, 0, 1, static_cast<uint32_t>(Opcode::GET_PROPERTY), 2, 2, 0, 0,
                              static_cast<uint32_t>(Opcode::RETURN), 2};
                code.names.PushBack(machine.runtime.Intern(core::StringView("v")));
                code.AddPropertyCache();
            }
            const Value callee = opcode == Opcode::CALL_ARRAY ? add : make;
            const Value full[2] = {callee, Value::FromCell(array.Get())};
            const Value sparse[2] = {callee, Value::FromCell(holes.Get())};
            EXPECT_EQ("42",
                      machine.Show(machine.interpreter.RunCode(code, Value(), full, 2, false)));
            EXPECT_EQ(opcode == Opcode::CALL_ARRAY ? "NaN" : "undefined7",
                      machine.Show(machine.interpreter.RunCode(code, Value(), sparse, 2, false)));
        }
        EXPECT_EQ(0u, machine.interpreter.FramesInUse());
    }

    // A function closed over a with scope (the bytecode never makes one, the
    // syntax-tree evaluator will): names resolve through the with object
    // unless its Symbol.unscopables hides them, calls through such a name get
    // the object as this, and assignments land on it.
    TEST(JavaScriptInterpreterScripts, NamesThroughWithScope)
    {
        ScriptMachine machine;
        const Value closed = machine.Run(
            "var b = 'global'; var o = { a: 1, b: 2, c: function () { return this.a; } };"
            "(function () { var r = a + ':' + typeof b + ':' + c() + ':'; a = 5; return r + o.a; })");
        Value o = machine.Global("o");
        auto* object = static_cast<Object*>(o.AsCell());
        Value hidden = machine.NewObject();
        static_cast<Object*>(hidden.AsCell())->DefineDataProperty(core::StringView("b"), Value::Boolean(true), 7);
        object->DefineOwnProperty(machine.runtime.WellKnownName(WellKnown::SymbolUnscopables),
                                  PropertyDescriptor::Data(hidden, 7));
        CellRef with = Environment::Create(machine.runtime.GetHeap(),
                                           static_cast<Environment*>(machine.realm.As<Realm>()->GlobalEnvironment()), 0);
        with.As<Environment>()->SetBindingObject(object);
        with.As<Environment>()->SetWith();
        auto* function = static_cast<ScriptFunction*>(closed.AsCell());
        CellRef inside = ScriptFunction::New(&machine.runtime, machine.functionPrototype.As<Object>(), function->Script(),
                                             function->Node(), with.As<Environment>());
        for (int run = 0; run < 2; ++run)
        {
            Value result;
            inside.As<Object>()->Call(result, Value(), nullptr, 0);
            EXPECT_EQ(run == 0 ? "1:string:1:5" : "5:string:5:5", machine.Show(result));
        }
        // Without the property the name falls through to the global object.
        EXPECT_TRUE(object->Delete(machine.runtime.Intern(core::StringView("a")).Get()));
        Value result;
        EXPECT_THROW(inside.As<Object>()->Call(result, Value(), nullptr, 0), ThrownValue);
    }

    // Code with more registers than a register block holds runs in a window
    // of its own, beside the pooled windows of the frames around it.
    TEST(JavaScriptInterpreterScripts, FrameLargerThanARegisterBlock)
    {
        ScriptMachine machine;
        const Value inner = machine.Run("(function (x) { return x + 1; })");
        FunctionCode code;
        code.registerCount = Interpreter::RegistersPerBlock + 100;
        code.parameterCount = 1;
        const uint32_t last = code.registerCount - 1;
        // r[last] = 41; r[last] = inner(r[last]); return r[last]
        code.words = {static_cast<uint32_t>(Opcode::LOAD_INTEGER), last, 41,
                      static_cast<uint32_t>(Opcode::CALL), last, 0, 0xFFFFFFFFu, last, 1,
                      static_cast<uint32_t>(Opcode::RETURN), last};
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ("42", machine.Show(machine.interpreter.RunCode(code, Value(), &inner, 1, false)));
        EXPECT_EQ(0u, machine.interpreter.FramesInUse());
        EXPECT_EQ(1u, machine.interpreter.BlocksInUse());
    }

    // A callee named through a long member chain is described without deep
    // recursion.
    TEST(JavaScriptInterpreterScripts, LongCalleeChainDescribed)
    {
        std::string chain = "a";
        for (int i = 0; i < 20000; ++i)
            chain += ".b";
        ScriptMachine machine;
        const EntryScope entry(&machine.runtime);
        EXPECT_EQ("throws: " + chain + ".c is not a function",
                  machine.Outcome("var a = {}; a.b = a; " + chain + ".c()"));
    }

    // A function of another realm is not run in the caller's loop frame: it
    // runs in its own realm, where an absent this is that realm's global.
    TEST(JavaScriptInterpreterScripts, CallsIntoAnotherRealm)
    {
        ScriptMachine machine;
        CellRef other = machine.runtime.NewRealm(nullptr, nullptr);
        Value foreign;
        {
            const RealmScope inOther(&machine.runtime, other.As<Realm>());
            foreign = machine.Run("var mark = 'other'; (function () { return this.mark + ':' + typeof Math; })");
        }
        machine.globalThis.As<Object>()->DefineDataProperty(core::StringView("foreign"), foreign, 7);
        machine.globalThis.As<Object>()->DefineDataProperty(core::StringView("mark"), machine.String("home"), 7);
        EXPECT_EQ("other:object", machine.Outcome("foreign()"));
        EXPECT_EQ("other:object|home", machine.Outcome("function f() { return foreign() + '|' + this.mark; } f()"));
        EXPECT_EQ(machine.realm.Get(), machine.runtime.CurrentRealm());
        EXPECT_EQ(0u, machine.interpreter.FramesInUse());
    }

    // Calling a class constructor of another realm fails in that realm (the
    // call has entered it); a derived constructor's bad result or missing
    // super() fails in the caller's realm (its body has returned).
    TEST(JavaScriptInterpreterScripts, ConstructorErrorsAcrossRealms)
    {
        ScriptMachine machine;
        CellRef other = machine.runtime.NewRealm(nullptr, nullptr);
        Value classes;
        {
            const RealmScope inOther(&machine.runtime, other.As<Realm>());
            classes = machine.Run("({ plain: class {}, returnsNull: class extends Object { constructor() { return null; } },"
                                  " noSuper: class extends Object { constructor() {} } })");
        }
        machine.globalThis.As<Object>()->DefineDataProperty(core::StringView("classes"), classes, 7);
        const struct
        {
            const char* source;
            FixedIntrinsic prototype;
            bool callee;
        } cases[] = {
            {"try { classes.plain(); } catch (e) { e }", FixedIntrinsic::TypeErrorPrototype, true},
            {"try { new classes.returnsNull(); } catch (e) { e }", FixedIntrinsic::TypeErrorPrototype, false},
            {"try { new classes.noSuper(); } catch (e) { e }", FixedIntrinsic::ReferenceErrorPrototype, false},
        };
        for (const auto& c : cases)
        {
            const Value error = machine.Run(c.source);
            ASSERT_TRUE(error.IsObject()) << c.source;
            Realm* realm = c.callee ? other.As<Realm>() : machine.realm.As<Realm>();
            EXPECT_EQ(realm->Fixed(c.prototype), static_cast<Object*>(error.AsCell())->GetPrototypeOf().Get()) << c.source;
            EXPECT_EQ(machine.realm.Get(), machine.runtime.CurrentRealm()) << c.source;
        }
    }

    // A computed key of a compound assignment or update is converted once,
    // and not at all when the object is undefined or null.
    TEST(JavaScriptInterpreterScripts, CompoundAssignmentConvertsTheKeyOnce)
    {
        static int conversions;
        struct Counter
        {
            static void ToStringOnce(Value* out, CallContext* context)
            {
                conversions += 1;
                *out = Value::FromStringRef(context->runtime->Intern(core::StringView("a")));
            }
        };
        const ScriptCase cases[] = {
            {"var o = { a: 1 }; o[key] += 2; o.a", "3"},
            {"var o = { a: 1 }; o[key]++; o.a", "2"},
            {"var o = { a: 'x' }; o[key] ?" "?= 5; o.a", "x"},
            {"var o = null; o[key] += 1", "throws: Cannot read properties of null"},
        };
        const int expected[] = {1, 1, 1, 0};
        for (uint64_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        {
            ScriptMachine machine;
            Value key = machine.NewObject();
            static_cast<Object*>(key.AsCell())
                ->DefineDataProperty(core::StringView("toString"), machine.Native(Counter::ToStringOnce), 7);
            machine.globalThis.As<Object>()->DefineDataProperty(core::StringView("key"), key, 7);
            conversions = 0;
            EXPECT_EQ(cases[i].expected, machine.Outcome(cases[i].source)) << cases[i].source;
            EXPECT_EQ(expected[i], conversions) << cases[i].source;
        }
    }
    }
}

namespace javascript
{
    namespace script_tests
    {
    TEST(JavaScriptInterpreterScripts, RegularExpressionLiterals)
    {
        const ScriptCase cases[] = {
            {"typeof /a/g", "object"},
            {"/a/g.lastIndex", "0"},
            // Each evaluation makes a new object; the compiled program is shared.
            {"var f = () => /x/g; f() !== f()", "true"},
            {"var r = /x/g; r.lastIndex = 3; var f = () => /x/g; f().lastIndex", "0"},
        };
        ExpectScriptCases(cases, sizeof cases / sizeof cases[0]);
        // With the RegExp family set up, literals reach its methods.
        ScriptMachine machine;
        CellRef prototype(Object::New(&machine.runtime, machine.objectPrototype.As<Object>()));
        machine.realm.As<Realm>()->SetFixed(FixedIntrinsic::RegExpPrototype, prototype.As<Object>());
        InstallRegExp(&machine.runtime);
        const EntryScope entry(&machine.runtime);
        EXPECT_EQ("b", machine.Outcome("/a(b)c/.exec('xabc')[1]", false));
        EXPECT_EQ("true", machine.Outcome("/^\\d+$/.test('123') && !/^\\d+$/.test('12a')", false));
    }
    }
}
