#include "javascript/interpreter/Interpreter.h"
#include "javascript/tests/interpreter/InterpreterTestMachine.h"
#include "javascript/tests/builtins/ScriptRealm.h"

#include "javascript/builtins/ArrayObject.h"
#include "javascript/compiler/BytecodeGenerator.h"
#include "javascript/compiler/Bytecode.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/Parser.h"
#include "javascript/compiler/ScopeAnalysis.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace javascript
{
    namespace interpreter_tests
    {
    namespace
    {
        using interpreter_tests::InterpreterTestText;
        using interpreter_tests::Machine;

        // A script and the outcome it must end with.
        struct OutcomeCase
        {
            const char* source;
            const char* expected;
        };

        // Each script runs in a machine of its own and leaves no frame in use.
        template <size_t Count> void ExpectOutcomesLeavingNoFrame(const OutcomeCase (&cases)[Count])
        {
            for (const OutcomeCase& c : cases)
            {
                Machine machine;
                EXPECT_EQ(c.expected, machine.Outcome(c.source)) << c.source;
                EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << c.source;
            }
        }

        // The same in a realm with the built-ins, each script's outcome its
        // global "log" (or what it threw) after the microtasks ran.
        template <size_t Count> void ExpectRealmOutcomesLeavingNoFrame(const OutcomeCase (&cases)[Count])
        {
            for (const OutcomeCase& c : cases)
            {
                testing::ScriptRealm realm;
                EXPECT_EQ(c.expected, realm.Run(c.source)) << c.source;
                EXPECT_EQ(0u, realm.runtime.GetInterpreter()->FramesInUse()) << c.source;
            }
        }

        bool InterpreterSameNumber(double expected, double actual)
        {
            if (std::isnan(expected))
                return std::isnan(actual);
            return expected == actual && std::signbit(expected) == std::signbit(actual);
        }
    }

    // Numeric results of operator, conversion and loop code, compared by
    // bits so that -0 and NaN count.
    TEST(JavaScriptInterpreter, NumberResults)
    {
        struct Case
        {
            const char* source;
            double expected;
        };
        const Case cases[] = {
            {"function f() { return 1 + 2 * 3 - 8 / 4; }", 5},
            {"function f() { var a = 7, b = -2; return a % b; }", 1},
            {"function f() { var a = -7, b = 2; return a % b; }", -1},
            {"function f() { var a = 0; return a % 5; }", 0},
            {"function f() { var a = -0; return a % 5; }", -0.0},
            {"function f() { var a = 5; return a % 0; }", NAN},
            {"function f(x) { return x % 3; }", NAN},  // undefined takes the generic path
            {"function f() { var a = 1; return a << 32; }", 1},
            {"function f() { var a = -1; return a >>> 0; }", 4294967295.0},
            {"function f() { var a = 2; return a ** 32 | 0; }", 0},
            {"function f() { var a = 2; return a ** 64 | 0; }", 0},
            {"function f() { var a = 1; return a ** (1 / 0); }", NAN},
            {"function f() { return -1; }", -1},
            {"function f() { var a = 0; return -a; }", -0.0},
            {"function f() { var a = 5; return ~a; }", -6},
            {"function f() { var a = '12'; return +a; }", 12},
            {"function f() { var a = '3'; return a * '4'; }", 12},
            {"function f() { var s = 0; for (var i = 0; i < 100; i++) s += i; return s; }", 4950},
            {"function f() { var n = 0; while (n < 10) { n += 3; } return n; }", 12},
            {"function f() { var n = 10; do { n--; } while (n > 3); return n; }", 3},
            {"function f() { var a = 6; a &= 3; a |= 8; a ^= 1; return a; }", 11},
            {"function f() { var a = -16; return (a >> 2) + (a >>> 28); }", 11},
        };
        for (const Case& c : cases)
        {
            Machine machine;
            ASSERT_EQ("<nothing thrown>", machine.Thrown(c.source)) << c.source;
            const Value result = machine.Call(c.source);
            ASSERT_TRUE(result.IsNumber()) << c.source;
            EXPECT_TRUE(InterpreterSameNumber(c.expected, result.AsNumber()))
                << c.source << " gave " << result.AsNumber();
            EXPECT_EQ(0u, machine.interpreter.FramesInUse());
        }
    }

    // Boolean results of comparisons, equality and the in and switch paths;
    // each source returns true when the behaviour holds.
    TEST(JavaScriptInterpreter, TruthResults)
    {
        const char* const cases[] = {
            "function f() { var n = 0 / 0; return !(n < 1) && !(n >= 1); }",
            "function f() { var n = 0 / 0; if (n < 1) return false; if (n >= 1) return false; return true; }",
            "function f() { var s = '1'; return s == 1 && !(s === 1) && s !== 1; }",
            "function f() { return null == void 0 && !(null === void 0); }",
            "function f() { var a = 0, b = -0; return a === b; }",
            "function f() { var s = '0'; var z = false; return !(s === 0) && !(z === 0); }",
            "function f() { var s = '0'; if (s === 0) return false; return true; }",
            "function f() { var x = -0; switch (x) { case 0: return true; } return false; }",
            "function f() { var x = '1'; switch (x) { case 1: return false; default: return true; } }",
            "function f() { var x = 'b'; switch (x) { case 'a': return false; case 'b': return true; } return false; }",
            "function f() { var x = '5'; var y = x++; return y === 5 && x === 6; }",
            "function f() { var x = 'a', y = 'b'; return x < y && 'ab' + 'c' === 'abc'; }",
            "function f() { return typeof 1 === 'number' && typeof 'x' === 'string' && typeof void 0 === 'undefined'; }",
            "function f(a, b) { return a === 1 && b === void 0; }",
        };
        for (const char* source : cases)
        {
            Machine machine;
            ASSERT_EQ("<nothing thrown>", machine.Thrown(source, {Value::Number(1)})) << source;
            const Value result = machine.Call(source, {Value::Number(1)});
            ASSERT_TRUE(result.IsBoolean()) << source;
            EXPECT_TRUE(result.AsBoolean()) << source;
        }
    }

    // Returns, throws and jumps through catch and finally blocks.
    TEST(JavaScriptInterpreter, CompletionsThroughHandlers)
    {
        struct Case
        {
            const char* source;
            double expected;
        };
        const Case cases[] = {
            {"function f() { try { throw 1; } catch (e) { return e + 1; } }", 2},
            {"function f() { try { return 1; } finally { } }", 1},
            {"function f() { try { return 1; } finally { return 2; } }", 2},
            {"function f() { var r = 0; try { try { throw 1; } finally { r = 5; } } catch (e) { return r + e; } }", 6},
            {"function f() { var n = 0; for (;;) { try { break; } finally { n = 3; } } return n; }", 3},
            {"function f() { var n = 0; for (var i = 0; i < 3; i++) { try { continue; } finally { n++; } } return n; }",
             3},
            {"function f() { var n = 0; try { n = 1; } finally { n = n * 10; } return n; }", 10},
            {"function f() { var a = 1; try { var b = a + 'x'; throw b; } catch (e) { return e === '1x' ? 7 : 0; } }", 7},
        };
        for (const Case& c : cases)
        {
            Machine machine;
            const Value result = machine.Call(c.source);
            ASSERT_TRUE(result.IsNumber()) << c.source;
            EXPECT_EQ(c.expected, result.AsNumber()) << c.source;
            EXPECT_EQ(0u, machine.interpreter.FramesInUse());
        }
    }

    // Errors that leave the code: the message, or the thrown number.
    TEST(JavaScriptInterpreter, ThrownErrors)
    {
        struct Case
        {
            const char* source;
            const char* expected;
        };
        const Case cases[] = {
            {"function f() { throw 42; }", "number 42"},
            {"function f() { try { throw 1; } finally { } }", "number 1"},
            {"function f() { try { throw 1; } catch (e) { throw e + 1; } }", "number 2"},
            {"function f() { switch (1) { case 0: let x = 1; case 1: return x; } }",
             "Cannot access 'x' before initialization"},
            {"function f() { const c = 1; c = 2; }", "Assignment to constant variable."},
            {"function f() { var o = 1; return 'a' in o; }", "Cannot use 'in' operator to search for a property in 1"},
        };
        for (const Case& c : cases)
        {
            Machine machine;
            EXPECT_EQ(c.expected, machine.Thrown(c.source)) << c.source;
            EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << c.source;
            EXPECT_FALSE(machine.interpreter.ExceptionPending());
        }
    }

    // `this` at frame start: sloppy code turns undefined into the realm's
    // global this; strict code keeps it.
    TEST(JavaScriptInterpreter, ThisOfTheFrame)
    {
        Machine machine;
        const Value sloppy = machine.Call("function f() { return this; }");
        ASSERT_TRUE(sloppy.IsObject());
        EXPECT_EQ(machine.globalThis.Get(), sloppy.AsCell());
        const Value strict = machine.Call("function f() { 'use strict'; return this; }", {}, Value(), true);
        EXPECT_TRUE(strict.IsUndefined());
    }

    // A sloppy callee's frame holds no global this or wrapper when its code
    // never reads `this`; each way of reading it still sees the global this
    // for an absent receiver and the wrapper for a primitive one, through
    // the loop's calls (plain, scattered arguments, method on a primitive)
    // and native ones.
    TEST(JavaScriptInterpreter, SloppyThisReadEveryWay)
    {
        const OutcomeCase cases[] = {
            {"function f() { return (() => this)(); } var p = f.call(5);"
             " Number.prototype.f = f; var q = (6).f();"
             " log = (f() === globalThis) + ':' + typeof p + ':' + (q instanceof Number) + ':' + q.valueOf()",
             "true:object:true:6"},
            {"function f(a, b) { return (() => (() => this)())(); } var x = 1, y = 2;"
             " log = (f(x, y) === globalThis) + ':' + typeof f.call('s', x, y)",
             "true:object"},
            {"function f() { return (() => eval('this'))(); } log = (f() === globalThis) + ':' + typeof f.call(true)",
             "true:object"},
            {"function f() { return eval('this'); } log = (f() === globalThis) + ':' + typeof f.call(1)",
             "true:object"},
            {"var p = { get x() { return this; } }; var o = { __proto__: p, m() { return super.x; } };"
             " var m = o.m; log = (m() === globalThis) + ':' + typeof m.call(2) + ':' + (o.m() === o)",
             "true:object:true"},
            {"function f() { var k; class C { [(k = this, 'm')]() {} } return k; }"
             " log = (f() === globalThis) + ':' + typeof f.call(3)",
             "true:object"},
            {"function f() { return new.target === undefined && (() => this)(); }"
             " log = (f() === globalThis) + ':' + typeof f.call('t')",
             "true:object"},
            // Callees that never read it, on every receiver.
            {"Number.prototype.twice = function (n) { return n * 2; }; function g(a) { return a; }"
             " String.prototype.g = g; log = (5).twice(4) + ':' + 'x'.g(7) + ':' + g.call(null, 8) + ':' + g(9)",
             "8:7:8:9"},
        };
        ExpectRealmOutcomesLeavingNoFrame(cases);
    }

    // One call site, and one new site, meeting every kind of callee in turn:
    // each call runs on the road its callee needs, whatever came before.
    TEST(JavaScriptInterpreter, OneSiteManyCallees)
    {
        const OutcomeCase cases[] = {
            {"class K {} function s(x) { return 's' + x; }"
             " var fs = [s, s.bind(null, 'b'), Math.max, new Proxy(s, {}), K, function* (x) { yield 'g' + x; },"
             " async function (x) { return x; }, (x) => 'a' + x];"
             " function call(f, x) { return f(x); } var out = [];"
             " for (var round = 0; round < 3; round++) for (var i = 0; i < fs.length; i++) {"
             " try { var v = call(fs[i], i); out.push(v instanceof Promise ? 'p' : typeof v === 'object' ? v.next().value"
             " : String(v)); } catch (e) { out.push(e.constructor.name); } }"
             " log = out.slice(0, 8).join() + '|' + (out.slice(0, 8).join() === out.slice(16).join())",
             "s0,sb,2,s3,TypeError,g5,p,a7|true"},
            {"function mk(f) { return new f(); } var o = { m() {} }; var r = [];"
             " for (var round = 0; round < 2; round++) for (const f of [function () { this.a = 1; }, () => 1, o.m,"
             " function* () {}, async function () {}, Math.max, class { constructor() { this.c = 2; } }]) {"
             " try { var v = mk(f); r.push(v.a || v.c); } catch (e) { r.push(e.constructor.name); } }"
             " log = r.join()",
             "1,TypeError,TypeError,TypeError,TypeError,TypeError,2,1,TypeError,TypeError,TypeError,TypeError,"
             "TypeError,2"},
            {"class K { constructor() { this.v = 1; } } function mk(f) { return new f(); }"
             " function cl(f) { return f(); } var r = mk(K).v; try { cl(K); } catch (e) { r += e.message; }"
             " log = String(r)",
             "1Class constructor K cannot be invoked without 'new'"},
            // A callee replaced while the loop runs, and callees compiled on
            // their first call after the site ran others.
            {"function f() { return 1; } var t = 0; for (var i = 0; i < 10; i++) { t += f();"
             " if (i == 4) f = function () { return 10; }; } log = String(t)",
             "55"},
            {"function a() { return 1; } function b() { return 2; } function c(f) { return f(); }"
             " log = '' + c(a) + c(a) + c(b) + c(b) + c(function () { return 3; })",
             "11223"},
            // Exceptions unwinding through frames the site pushed, and deep
            // recursion meeting the stack limit, leave the site working.
            {"function t(n) { if (n == 0) throw new RangeError('r' + n); return t(n - 1); } var m = [];"
             " for (var i = 0; i < 3; i++) try { t(5); } catch (e) { m.push(e.message); }"
             " function r(n) { return r(n + 1); } try { r(0); } catch (e) { m.push(e.message); }"
             " m.push(t.length, r.length); log = m.join()",
             "r0,r0,r0,Maximum call stack size exceeded,1,1"},
            // Generators and async functions calling through one site.
            {"function id(x) { return x; } function* g() { for (var i = 0; i < 3; i++) yield id(i) + id(10); }"
             " async function h() { var s = 0; for (var i = 0; i < 3; i++) s += id(await i); return s; }"
             " log = [...g()].join(); h().then(v => log += ':' + v)",
             "10,11,12:3"},
        };
        ExpectRealmOutcomesLeavingNoFrame(cases);
    }

    namespace
    {
        // A native function with a direct entry: "throw" throws a RangeError from the entry,
        // "decline" leaves the call to the function's own callback, anything else is doubled by
        // the entry. The callback returns its argument's text with "slow:" before it.
        bool DirectEntry(Runtime* runtime, const Value&, const Value* arguments, uint64_t count, Value& out)
        {
            const Value argument = count > 0 ? arguments[0] : Value();
            if (argument.IsString() && InterpreterTestText(argument) == "throw")
                runtime->ThrowRangeError("thrown by the direct entry");
            if (argument.IsString())
                return false;
            out = Value::Number(2 * (argument.IsNumber() ? argument.AsNumber() : 0));
            return true;
        }

        void DirectEntryCallback(Value* out, CallContext* context)
        {
            *out = Value::FromStringRef(context->runtime->NewString(
                core::StringView(("slow:" + InterpreterTestText(*context->Argument(0))).c_str())));
        }
    }

    // A built-in's direct entry runs from the loop's fast section: its result lands in the call's
    // register, a call it declines runs the function's own callback once, and what it throws is
    // caught by the calling frame's handler, by a caller's, or leaves the script, with the
    // frames above the handler released and the registers around the call intact.
    TEST(JavaScriptInterpreter, DirectEntriesOfBuiltinsReturnDeclineAndThrow)
    {
        const OutcomeCase cases[] = {
            {"var a = 1, b = 'kept'; log = [d(21), d(a), b].join()", "42,2,kept"},
            {"log = d('x') + '|' + d('y')", "slow:x|slow:y"},
            {"var r = []; for (var i = 0; i < 3; i++) { var k = 'k' + i;"
             " try { r.push(d(i)); d('throw'); r.push('not here'); } catch (e) { r.push(e.message, k); } }"
             " log = r.join()",
             "0,thrown by the direct entry,k0,2,thrown by the direct entry,k1,4,thrown by the direct entry,k2"},
            {"function inner(x) { var t = x + 1; return d(x) + t; } function mid(x) { return inner(x) * 10; }"
             " var r = [mid(3)]; try { mid('throw'); } catch (e) { r.push(e.message); } r.push(mid(1));"
             " log = r.join()",
             "100,thrown by the direct entry,40"},
            {"function f() { try { return d('throw'); } finally { log = 'finally ran'; } } try { f(); } catch (e)"
             " { log += ', caught ' + (e instanceof RangeError) }",
             "finally ran, caught true"},
            {"log = 'before'; d('throw'); log = 'after'", "throws: thrown by the direct entry"},
        };
        for (const OutcomeCase& c : cases)
        {
            testing::ScriptRealm realm;
            CellRef direct = realm.runtime.DefineNativeMethod(realm.Global(), core::StringView("d"),
                                                               DirectEntryCallback, 1, nullptr);
            direct.As<NativeFunction>()->SetFastCallback(DirectEntry);
            EXPECT_EQ(c.expected, realm.Run(c.source)) << c.source;
            EXPECT_EQ(0u, realm.runtime.GetInterpreter()->FramesInUse()) << c.source;
        }
    }

    // Windows that do not fit the rest of a block start a new block; when
    // released, the previous block is current again with its saved top.
    TEST(JavaScriptInterpreter, RegisterBlocks)
    {
        Machine machine;
        Interpreter& interpreter = machine.interpreter;
        FunctionCode large;
        large.registerCount = 10000;
        FunctionCode small;
        small.registerCount = 3;
        const Value argument = Value::Number(9);
        Interpreter::Frame* first = interpreter.PushFrame(nullptr, small, Value(), &argument, 1, true, false);
        EXPECT_EQ(9, first->arguments[0].AsNumber());
        Interpreter::Frame* second = interpreter.PushFrame(first, large, Value(), nullptr, 0, false, false);
        Interpreter::Frame* third = interpreter.PushFrame(second, large, Value(), nullptr, 0, false, false);
        EXPECT_EQ(2u, interpreter.BlocksInUse());
        Value* thirdWindow = third->registers;
        interpreter.PopFrame(third, second);
        interpreter.ReleaseFrame(third);
        EXPECT_EQ(1u, interpreter.BlocksInUse());
        interpreter.PopFrame(second, first);
        interpreter.ReleaseFrame(second);
        Interpreter::Frame* again = interpreter.PushFrame(first, small, Value(), nullptr, 0, false, false);
        EXPECT_EQ(first->registers + 4, again->registers);
        interpreter.PopFrame(again, first);
        interpreter.ReleaseFrame(again);
        Interpreter::Frame* big = interpreter.PushFrame(first, large, Value(), nullptr, 0, false, false);
        Interpreter::Frame* big2 = interpreter.PushFrame(big, large, Value(), nullptr, 0, false, false);
        EXPECT_EQ(thirdWindow, big2->registers);  // the pooled block comes back
        EXPECT_EQ(2u, interpreter.BlockPoolSize());
        interpreter.PopFrame(big2, big);
        interpreter.ReleaseFrame(big2);
        interpreter.PopFrame(big, first);
        interpreter.ReleaseFrame(big);
        interpreter.PopFrame(first, nullptr);
        interpreter.ReleaseFrame(first);
        EXPECT_EQ(0u, interpreter.FramesInUse());
    }

    // A released frame comes back from the pool with nothing of its last
    // use, whichever of the seldom-set fields that use set: each alone, with
    // a counted value where the field holds one, which the release lets go.
    TEST(JavaScriptInterpreter, ReleasedFrameComesBackClean)
    {
        Machine machine;
        Interpreter& interpreter = machine.interpreter;
        FunctionCode code;
        code.registerCount = 4;
        const Value held = machine.NewObject();
        Cell* cell = held.AsCell();
        const PrimitiveString* label = machine.String("label").AsString();
        using Set = void (*)(Interpreter::Frame*, const Value&, const PrimitiveString*);
        const struct
        {
            const char* field;
            Set set;
        } cases[] = {
            {"registers", [](Interpreter::Frame* f, const Value& v, const PrimitiveString*) { f->registers[3] = v; }},
            {"this", [](Interpreter::Frame* f, const Value& v, const PrimitiveString*) { f->thisValue = v; }},
            {"new.target", [](Interpreter::Frame* f, const Value& v, const PrimitiveString*) { f->newTarget = v; }},
            {"return value", [](Interpreter::Frame* f, const Value& v, const PrimitiveString*) { f->returnValue = v; }},
            {"completion value",
             [](Interpreter::Frame* f, const Value& v, const PrimitiveString*) { f->completionValue = v; }},
            {"callee", [](Interpreter::Frame* f, const Value& v, const PrimitiveString*) { f->callee = CellRef(v.AsCell()); }},
            // Uncounted: the release only forgets it, so any address shows whether it does.
            {"this scope",
             [](Interpreter::Frame* f, const Value& v, const PrimitiveString*) {
                 f->thisEnvironment = reinterpret_cast<FunctionEnvironment*>(v.AsCell());
             }},
            {"label", [](Interpreter::Frame* f, const Value&, const PrimitiveString* l) { f->pendingLabel = l; }},
            {"cycle check", [](Interpreter::Frame* f, const Value&, const PrimitiveString*) { f->needsCycleCheck = 1; }},
            {"constructing", [](Interpreter::Frame* f, const Value&, const PrimitiveString*) { f->constructing = 1; }},
            {"resume index", [](Interpreter::Frame* f, const Value&, const PrimitiveString*) { f->resumeIndex = 5; }},
        };
        for (const auto& c : cases)
        {
            const int32_t before = cell->Count();
            Interpreter::Frame* frame = interpreter.PushFrame(nullptr, code, Value(), nullptr, 0, false, true);
            c.set(frame, held, label);
            interpreter.PopFrame(frame, nullptr);
            interpreter.ReleaseFrame(frame);
            EXPECT_EQ(before, cell->Count()) << c.field;
            Interpreter::Frame* again = interpreter.PushFrame(nullptr, code, Value(), nullptr, 0, false, true);
            EXPECT_EQ(frame, again) << c.field;
            for (uint32_t i = 0; i < code.registerCount; ++i)
                EXPECT_TRUE(again->registers[i].IsUndefined()) << c.field << " " << i;
            EXPECT_TRUE(again->newTarget.IsUndefined()) << c.field;
            EXPECT_TRUE(again->returnValue.IsUndefined()) << c.field;
            EXPECT_TRUE(again->completionValue.IsUndefined()) << c.field;
            EXPECT_EQ(nullptr, again->callee.Get()) << c.field;
            EXPECT_EQ(nullptr, again->pendingLabel) << c.field;
            EXPECT_EQ(nullptr, again->thisEnvironment) << c.field;
            EXPECT_EQ(0, again->needsCycleCheck) << c.field;
            EXPECT_EQ(0, again->constructing) << c.field;
            EXPECT_EQ(0u, again->resumeIndex) << c.field;
            EXPECT_EQ(1, again->returnsToLoop) << c.field;
            interpreter.PopFrame(again, nullptr);
            interpreter.ReleaseFrame(again);
        }
        EXPECT_EQ(0u, interpreter.FramesInUse());
    }

    // A release frees what only the frame held (objects in registers and its
    // this, the last count of each) and drops one count of what others hold
    // too, strings among them; numbers hold none.
    TEST(JavaScriptInterpreter, ReleaseFreesWhatOnlyTheFrameHeld)
    {
        Machine machine;
        Interpreter& interpreter = machine.interpreter;
        Heap& heap = machine.runtime.GetHeap();
        FunctionCode code;
        code.registerCount = 5;
        const Value shared = machine.NewObject();
        const Value text = machine.String("kept");
        const int32_t sharedBefore = shared.AsCell()->Count();
        const int32_t textBefore = text.AsString()->Count();
        const uint64_t cellsBefore = heap.CellCount();
        Interpreter::Frame* frame = interpreter.PushFrame(nullptr, code, Value(), nullptr, 0, false, true);
        frame->registers[0] = machine.NewObject();
        frame->registers[1] = shared;
        frame->registers[2] = text;
        frame->registers[3] = Value::Number(7);
        frame->registers[4] = machine.NewObject();
        frame->thisValue = machine.NewObject();
        EXPECT_EQ(cellsBefore + 3, heap.CellCount());
        interpreter.PopFrame(frame, nullptr);
        interpreter.ReleaseFrame(frame);
        EXPECT_EQ(cellsBefore, heap.CellCount());
        EXPECT_EQ(sharedBefore, shared.AsCell()->Count());
        EXPECT_EQ(textBefore, text.AsString()->Count());
        for (uint32_t i = 0; i < code.registerCount; ++i)
            EXPECT_TRUE(frame->registers[i].IsUndefined()) << i;
        EXPECT_TRUE(frame->thisValue.IsUndefined());
        EXPECT_EQ(0u, interpreter.FramesInUse());
    }

    // A call whose arguments stand in scattered registers (CALL_REGISTERS)
    // gives the callee counted copies and takes no count of its own: what
    // the callee keeps is held once, by its keeper, once the frames are gone.
    TEST(JavaScriptInterpreter, ScatteredArgumentsKeepTheirCounts)
    {
        const std::string source =
            "function run() { var x = {v: 1}, n = 2, y = {v: 3}; var z = keep(y, n, x); x = null; y = null;"
            " return z; }";
        {
            Machine probe;
            const std::string code = Disassemble(probe.Compile(source)).Data();
            EXPECT_NE(code.find("CALL_REGISTERS"), std::string::npos) << code;
        }
        Machine machine;
        const Value result = machine.Run("var keptA, keptB; function keep(a, b, c) { keptA = c; keptB = a;"
                                         " return b + arguments.length; } " +
                                         source + " run() + run()");
        EXPECT_EQ("10", machine.Show(result));
        EXPECT_EQ(0u, machine.interpreter.FramesInUse());
        Object* global = machine.globalThis.As<Object>();
        for (const char* name : {"keptA", "keptB"})
        {
            Value kept;
            global->Get(kept, machine.runtime.Intern(core::StringView(name)).Get());
            ASSERT_TRUE(kept.IsObject()) << name;
            // The global property's count and this copy's.
            EXPECT_EQ(2, kept.AsCell()->Count()) << name;
        }
        const uint64_t cells = machine.runtime.GetHeap().CellCount();
        machine.Run("keptA = null; keptB = null;");
        EXPECT_EQ(cells - 2, machine.runtime.GetHeap().CellCount());
    }

    // Plain calls in the loop reuse the pooled frames of calls that used
    // them otherwise (constructors, own scopes with arrows over this,
    // methods, throws unwinding, arguments objects): they see undefined
    // locals, no new.target and their own this.
    TEST(JavaScriptInterpreter, PlainCallsAfterOtherUsesOfTheirFrame)
    {
        const OutcomeCase cases[] = {
            {"function F() { this.t = new.target; } function g() { return new.target === void 0; }"
             " new F(); g()",
             "true"},
            {"function t() { var o = {a: 1}; throw o; } function u() { var x, y; return typeof x + typeof y; }"
             " try { t(); } catch (e) {} u()",
             "undefinedundefined"},
            {"function deep(n) { var o = {n: n}; if (n == 0) throw o; deep(n - 1); }"
             " function u(a) { var x; return a + ':' + typeof x; } var r; try { deep(5); } catch (e) { r = e.n; }"
             " r + '/' + u(1) + '/' + u(2)",
             "0/1:undefined/2:undefined"},
            {"function outer() { var self = this; return (() => this === self)(); }"
             " function plain() { 'use strict'; return this; } var holder = {outer: outer};"
             " holder.outer() + ':' + (plain() === void 0)",
             "true:true"},
            {"var o = { m() { return typeof super.absent; } };"
             " function p() { var x; return typeof x; } o.m() + ':' + p()",
             "undefined:undefined"},
            {"function a() { return arguments.length; } function b(x) { var y; return typeof y + x; }"
             " a(1, 2, 3) + ':' + b(4)",
             "3:undefined4"},
            {"function C() { this.v = 1; return {w: 2}; } function d() { return new.target; }"
             " new C().w + ':' + typeof d()",
             "2:undefined"},
        };
        ExpectOutcomesLeavingNoFrame(cases);
    }

    // A branch of `c ? a : b` that returns does so where it stands, except
    // where the return routes through a handler, may throw (a derived
    // constructor's) or resumes a caller later (generators, async functions);
    // a scope's declarations and captured parameters start in their bindings.
    TEST(JavaScriptInterpreter, ConditionalReturnsAndScopedDeclarations)
    {
        const OutcomeCase cases[] = {
            {"function f(a) { return a ? 1 : 2; } log = f(0) + ':' + f(1)", "2:1"},
            {"function P(a) { this.v = 1; return a ? 3 : {w: 4}; } log = new P(1).v + ':' + new P(0).w", "1:4"},
            {"class A {} class B extends A { constructor(a) { super(); return a ? 1 : undefined; } }"
             " try { new B(1); log = 'no'; } catch (e) { log = e.constructor.name; } log += ':' + (new B(0) instanceof B)",
             "TypeError:true"},
            {"log = ''; function f(a) { try { return a ? 'x' : 'y'; } finally { log += 'f'; } } log = f(1) + f(0) + log",
             "xyff"},
            // A continue in a finally jumps back to a return inside the try: moved there, the
            // return would leave the handler's range and skip the later finally blocks.
            {"log = ''; function f() { var n = 2, r = 'x'; for (;;) { try { return r; } finally { log += 'f';"
             " if (n-- > 0) continue; } } } log = f() + log",
             "xfff"},
            {"function* g(a) { yield 1; return a ? 2 : 3; } var it = g(0); it.next(); log = String(it.next().value)", "3"},
            {"async function h(a) { await null; return a ? 'p' : 'q'; } log = ''; h(1).then(v => log += v);"
             " h(0).then(v => log += v)",
             "pq"},
            {"var fs = []; for (let i = 0; i < 3; i++) fs.push(() => i); log = fs.map(f => f()).join()", "0,1,2"},
            {"function mk(b) { var c = 0; return function (x) { c++; return b + x + c; }; }"
             " var a = mk(1), b2 = mk(10); log = a(1) + ':' + a(1) + ':' + b2(1)",
             "3:4:12"},
            {"function f() { let g = () => x; var r; try { g(); } catch (e) { r = e.constructor.name; }"
             " let x = 2; return r + ':' + g(); } log = f()",
             "ReferenceError:2"},
            {"function f(a) { eval('var z = 5'); return (() => a + z)(); } log = String(f(1))", "6"},
            {"function f(a, b) { var h = () => a + b; return arguments[0] + ':' + arguments[1] + ':' + h(); }"
             " log = f(4, 5)",
             "4:5:9"},
            {"function f(a = 1, b) { return () => a + b; } log = String(f(undefined, 2)())", "3"},
        };
        ExpectRealmOutcomesLeavingNoFrame(cases);
    }

    // A function whose captured bindings need an environment, but whose body
    // (and every arrow in it) never reads new.target, super or a direct
    // eval's view of its this, keeps this in its frame; the others keep a
    // function environment. Either way closures, eval code, arrows,
    // arguments, generators, parameter scopes, with and class fields see
    // the same this, new.target and bindings.
    TEST(JavaScriptInterpreter, CapturedScopesWithAndWithoutAFunctionEnvironment)
    {
        const OutcomeCase cases[] = {
            // Direct eval adds a var to the function's environment and reads this and new.target.
            {"function F() { var a = 1; var g = () => a; eval('var b = 2'); return g() + ':' + b + ':' +"
             " (eval('this') === o) + ':' + (eval('new.target') === undefined); } var o = { F: F }; log = o.F()",
             "1:2:true:true"},
            {"function F() { var a = 1; this.g = () => a; this.t = eval('new.target') === F && eval('this') === this; }"
             " var f = new F(); log = f.t + ':' + f.g()",
             "true:1"},
            // A direct eval in an arrow of a compiled function reads the function's new.target and this.
            {"function F() { var a = 1; var s = this; this.g = () => eval('(new.target === F) + \":\" + (this === s) + \":\" + a'); }"
             " log = new F().g()",
             "true:true:1"},
            // Arrows nested in a function that never names this read its this.
            {"function f() { var a = 2; return () => () => this.k + a; } var o = { f: f, k: 40 }; log = String(o.f()()())",
             "42"},
            {"function f() { var a = 1; return () => this === globalThis && a; } log = String(f()())", "1"},
            {"function f() { 'use strict'; var a = 1; return () => this; } log = String(f()() === undefined)", "true"},
            {"function f() { var a = 1; return () => typeof this + a; } log = f.call(5)()", "object1"},
            {"function P() { var a = 1; this.g = () => this.v + a; this.v = 5; } log = String(new P().g())", "6"},
            // The arguments object beside captured parameters (never mapped to them here).
            {"function f(a, b) { var g = () => a + b; b = 9; return g() + ':' + arguments[0] + ':' + arguments.length; }"
             " log = f(1, 2, 3)",
             "10:1:3"},
            // Per-iteration let closures in a loop.
            {"function f() { var fs = []; for (let i = 0; i < 3; i++) fs.push(() => i); var k = 5; fs.push(() => k);"
             " return fs.map(g => g()).join(); } log = f()",
             "0,1,2,5"},
            // A closure made in a generator, resumed.
            {"function* g(a) { var n = a; var inc = () => ++n; yield inc(); yield inc(); return this === o && n; }"
             " var o = { g: g }; var it = o.g(5); log = it.next().value + ':' + it.next().value + ':' + it.next().value",
             "6:7:7"},
            // Default parameter scopes.
            {"function f(a, b = () => a, c = () => this.v) { var a = 10; return b() + ':' + a + ':' + c(); }"
             " log = f.call({ v: 3 }, 1)",
             "1:10:3"},
            // With blocks.
            {"function f(o) { var k = 1; with (o) { var g = () => k + v; } return g(); } log = String(f({ v: 2 }))", "3"},
            {"function f(o) { var k = 1; with (o) { return (() => this.z + k)(); } } log = String(f.call({ z: 4 }, {}))",
             "5"},
            // Class field initialisers and constructors, base and derived.
            {"class A { x = 1; y = () => this.x + this.z; z = 2; constructor() { var c = 3; this.w = () => c + this.x; } }"
             " var a = new A(); log = a.y() + ':' + a.w()",
             "3:4"},
            {"class A { x = 1; } class B extends A { q = () => this; constructor() { let d = 4; super();"
             " this.e = () => d + this.x; } } var b = new B(); log = (b.q() === b) + ':' + b.e()",
             "true:5"},
            // super and new.target in arrows of a function with captured bindings.
            {"var base = { h() { return 'H'; } }; var o = { __proto__: base, m() { var s = 1; return () => super.h() + s; } };"
             " log = o.m()()",
             "H1"},
            {"function F() { var s = 1; return () => (new.target === F) + ':' + s; } log = new F()() + ',' + F()()",
             "true:1,false:1"},
            // Many such scopes made and collected.
            {"function mk(i) { var j = i; return () => j + (this === globalThis ? 1 : 0); } var s = 0;"
             " for (var i = 0; i < 20000; i++) s += mk(i)(); log = String(s)",
             "200010000"},
        };
        ExpectRealmOutcomesLeavingNoFrame(cases);
    }

    // A return stores its value where the call asked: into a register that
    // was also an argument, through nested and recursive calls, after `new`,
    // and on frames a setter, a getter or a throw used before (whose returns
    // take no register, or another one).
    TEST(JavaScriptInterpreter, ReturnsStoreIntoTheirCallsResult)
    {
        const OutcomeCase cases[] = {
            {"function id(v) { return v; } var a = 1; a = id(a); a = id(a) + id(a + 1); a", "3"},
            {"function f(n) { return n ? f(n - 1) + 1 : 0; } f(50)", "50"},
            {"function add3(a, b, c) { return a * 100 + b * 10 + c; } var x = 1, y = 2; x = add3(y, x, y); x",
             "212"},
            // Locals of a function: the result register is also one of the call's arguments.
            {"function add3(a, b, c) { return a * 100 + b * 10 + c; }"
             " function t() { var x = 1, y = 2; x = add3(y, x, y); y = add3(x, y, x); return x + ':' + y; } t()",
             "212:21432"},
            {"function P() { this.x = 1; return 5; } function t() { var p = new P(); return p.x + ':' + (p instanceof P); } t()",
             "1:true"},
            {"var o = { set p(v) { this.q = v; } }; function g() { return 7; }"
             " o.p = 1; var r = g(); o.p = 2; r + g() + ':' + o.q",
             "14:2"},
            {"var o = { get v() { return 3; } }; function h() { return 4; } h() + o.v * 10 + h() * 100", "434"},
            {"function P(x) { this.x = x; } function Q() { return {x: 9}; } var p = new P(1);"
             " var q = new P(p.x + 1); var w = new Q(); p.x + ':' + q.x + ':' + w.x",
             "1:2:9"},
            {"function t() { throw 1; } function k() { return 5; } var s = 0;"
             " for (var i = 0; i < 3; i++) { try { t(); } catch (e) { s += k(); } } s",
             "15"},
            // After a throw, the frame taken again by a setter's call, which finds its result the
            // general way.
            {"function t() { throw 1; } var o = { set p(v) { this.q = v * 2; } }; var s = '';"
             " for (var i = 0; i < 3; i++) { try { t(); } catch (e) {} o.p = i; s += o.q; } s",
             "024"},
            {"function inner() { throw new Error('x'); } function mid() { var v = inner(); return v; }"
             " function two() { return 2; } var out; try { out = mid(); } catch (e) { out = two(); } out",
             "2"},
        };
        ExpectOutcomesLeavingNoFrame(cases);
    }

    // The frame pool's cap turns endless depth into the RangeError; the
    // pushes before it still release cleanly.
    TEST(JavaScriptInterpreter, FramePoolCap)
    {
        Machine machine;
        Interpreter& interpreter = machine.interpreter;
        FunctionCode empty;
        std::string message;
        uint64_t pushed = 0;
        try
        {
            for (;;)
            {
                interpreter.PushFrame(interpreter.CurrentFrame(), empty, Value(), nullptr, 0, false, true);
                ++pushed;
            }
        }
        catch (const ThrownValue& thrown)
        {
            Value text;
            static_cast<Object*>(thrown.GetValue().AsCell())
                ->Get(text, machine.runtime.Intern(core::StringView("message")).Get());
            message = InterpreterTestText(text);
        }
        EXPECT_EQ("Maximum call stack size exceeded", message);
        EXPECT_EQ(299593u, pushed);
        while (interpreter.CurrentFrame() != nullptr)
        {
            Interpreter::Frame* top = interpreter.CurrentFrame();
            interpreter.PopFrame(top, top->caller);
            interpreter.ReleaseFrame(top);
        }
        EXPECT_EQ(0u, interpreter.FramesInUse());
    }
    }
}

namespace javascript
{
    namespace interpreter_tests
    {
    namespace
    {
        double InterpreterTestNumberProperty(Machine& machine, const Value& object, const char* name)
        {
            Value out;
            static_cast<Object*>(object.AsCell())->Get(out, machine.runtime.Intern(core::StringView(name)).Get());
            return out.IsNumber() ? out.AsNumber() : -1000;
        }
    }

    // Object and array literals, spread and the __proto__ entry.
    TEST(JavaScriptInterpreter, Literals)
    {
        Machine machine;
        const Value object = machine.Call("function f() { var k = 'b'; var o = { a: 1, [k]: 2 }; return { ...o, c: 3 }; }");
        ASSERT_TRUE(object.IsObject());
        EXPECT_EQ(1, InterpreterTestNumberProperty(machine, object, "a"));
        EXPECT_EQ(2, InterpreterTestNumberProperty(machine, object, "b"));
        EXPECT_EQ(3, InterpreterTestNumberProperty(machine, object, "c"));
        EXPECT_EQ(machine.objectPrototype.Get(), static_cast<Object*>(object.AsCell())->Prototype());

        // A __proto__ entry that is not an object or null is ignored.
        const Value five = machine.Call("function f() { return { __proto__: 5 }; }");
        EXPECT_EQ(machine.objectPrototype.Get(), static_cast<Object*>(five.AsCell())->Prototype());
        const Value none = machine.Call("function f() { return { __proto__: null }; }");
        EXPECT_EQ(nullptr, static_cast<Object*>(none.AsCell())->Prototype());

        const Value array = machine.Call("function f() { return [1, , 3]; }");
        ASSERT_TRUE(array.IsObject());
        auto* elements = static_cast<ArrayObject*>(array.AsCell());
        EXPECT_EQ(machine.arrayPrototype.Get(), elements->Prototype());
        EXPECT_EQ(3u, elements->Length());
        EXPECT_TRUE(elements->HasIndex(0));
        EXPECT_FALSE(elements->HasIndex(1));
        Value third;
        elements->GetIndex(third, 2);
        EXPECT_EQ(3, third.AsNumber());

        const Value text = machine.Call("function f(x) { return `a${x}b${x + 1}`; }", {Value::Number(7)});
        EXPECT_EQ("a7b8", InterpreterTestText(text));
        EXPECT_EQ(0u, machine.interpreter.FramesInUse());
    }

    // A host deadline stops an endless loop through the backward-jump check;
    // script handlers cannot catch it and the entry frame is released.
    TEST(JavaScriptInterpreter, DeadlineStopsEndlessLoop)
    {
        Machine machine;
        EntryScope entry(&machine.runtime);
        machine.runtime.SetDeadline(0);
        EXPECT_THROW(machine.Call("function f() { try { for (;;) {} } catch (e) { return 1; } }"), Termination);
        EXPECT_EQ(0u, machine.interpreter.FramesInUse());
        EXPECT_EQ(nullptr, machine.interpreter.CurrentFrame());
        machine.runtime.ClearDeadline();
    }

    // Every form of backward jump counts the check, whichever way the loop's
    // condition compiles: plain jumps, truth tests, number comparisons with
    // registers and with immediates, and strict equality.
    TEST(JavaScriptInterpreter, DeadlineStopsEveryLoopForm)
    {
        const char* const loops[] = {
            "function f() { for (;;) {} }",
            "function f() { var t = true; while (t) {} }",
            "function f() { var t = 1; do {} while (t); }",
            "function f() { var z = 0; do {} while (!z); }",
            "function f() { var x = 0; while (x < 1) {} }",
            "function f() { var x = 0, y = 1; while (x <= y) { x = x * 1; } }",
            "function f() { var x = 5; do { x = x | 0; } while (x > 2); }",
            "function f() { var x = 0; do {} while (x === 0); }",
            "function f() { var x = 'a', y = 'a'; do {} while (x === y); }",
            "function f() { var x = 0; do {} while (x !== 1); }",
        };
        for (const char* loop : loops)
        {
            Machine machine;
            EntryScope entry(&machine.runtime);
            machine.runtime.SetDeadline(0);
            EXPECT_THROW(machine.Call(loop), Termination) << loop;
            EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << loop;
            machine.runtime.ClearDeadline();
        }
    }
    }
}

namespace javascript
{
    namespace interpreter_tests
    {
    // Frames count against the native stack: each push raises the limit by
    // 224 bytes plus 16 per register, so depth alone reaches the RangeError,
    // and the pops give the room back.
    TEST(JavaScriptInterpreter, FramesChargeTheStackLimit)
    {
        Machine machine;
        machine.runtime.SetStackSize(256 * 1024);
        EntryScope entry(&machine.runtime);
        const uint64_t limit = machine.runtime.StackLimit();
        ASSERT_NE(0u, limit);
        Interpreter& interpreter = machine.interpreter;
        FunctionCode code;
        code.registerCount = 1000;
        uint64_t pushed = 0;
        bool overflowed = false;
        try
        {
            for (; pushed < 1000; ++pushed)
                interpreter.PushFrame(interpreter.CurrentFrame(), code, Value(), nullptr, 0, false, true);
        }
        catch (const ThrownValue&)
        {
            overflowed = true;
        }
        EXPECT_TRUE(overflowed);
        EXPECT_GT(pushed, 2u);
        EXPECT_LT(pushed, 17u);
        EXPECT_EQ(limit + pushed * (16 * 1000 + 224), machine.runtime.StackLimit());
        while (interpreter.CurrentFrame() != nullptr)
        {
            Interpreter::Frame* top = interpreter.CurrentFrame();
            interpreter.PopFrame(top, top->caller);
            interpreter.ReleaseFrame(top);
        }
        EXPECT_EQ(limit, machine.runtime.StackLimit());
    }
    }
}

namespace javascript
{
    namespace interpreter_tests
    {
    namespace
    {
        // Hand-assembled: the jump under test on r0 and r1 (or r0 and an
        // immediate), then 0 when it falls through and 1 when it jumps.
        bool InterpreterTestJumpTaken(Machine& machine, Opcode opcode, const Value& left, const Value& right,
                                      int32_t immediate)
        {
            FunctionCode code;
            code.registerCount = 3;
            code.parameterCount = 2;
            const uint32_t op = static_cast<uint32_t>(opcode);
            const bool binary = OpcodeTable[op].operandCount == 3;
            const uint32_t target = binary ? 9 : 8;
            code.words.PushBack(op);
            code.words.PushBack(0);
            if (binary)
                code.words.PushBack(OpcodeTable[op].operands[1] == 'i' ? static_cast<uint32_t>(immediate) : 1u);
            code.words.PushBack(target);
            const uint32_t tail[] = {static_cast<uint32_t>(Opcode::LOAD_INTEGER), 2, 0,
                                     static_cast<uint32_t>(Opcode::RETURN), 2,
                                     static_cast<uint32_t>(Opcode::LOAD_INTEGER), 2, 1,
                                     static_cast<uint32_t>(Opcode::RETURN), 2};
            for (uint32_t word : tail)
                code.words.PushBack(word);
            const Value arguments[] = {left, right};
            return machine.interpreter.RunCode(code, Value(), arguments, 2, true).AsNumber() == 1;
        }
    }

    // Every conditional jump, hand-assembled, on the cases where its fast
    // path and its generic path differ from a naive test.
    TEST(JavaScriptInterpreter, ConditionalJumps)
    {
        Machine machine;
        const Value nan = Value::Number(NAN);
        const Value one = Value::Number(1);
        const Value zero = Value::Number(0);
        const Value stringOne = Value::FromStringRef(machine.runtime.Intern(core::StringView("1")));
        const Value stringZero = Value::FromStringRef(machine.runtime.Intern(core::StringView("0")));
        const Value empty = Value::FromStringRef(machine.runtime.Intern(core::StringView("")));
        struct Case
        {
            Opcode opcode;
            Value left;
            Value right;
            int32_t immediate;
            bool taken;
        };
        const Case cases[] = {
            {Opcode::JUMP_IF_TRUE, stringOne, Value(), 0, true},
            {Opcode::JUMP_IF_TRUE, empty, Value(), 0, false},
            {Opcode::JUMP_IF_FALSE, nan, Value(), 0, true},
            {Opcode::JUMP_IF_FALSE, Value::Number(-0.0), Value(), 0, true},
            {Opcode::JUMP_IF_NULLISH, Value::Null(), Value(), 0, true},
            {Opcode::JUMP_IF_NULLISH, zero, Value(), 0, false},
            {Opcode::JUMP_IF_NOT_NULLISH, Value::Boolean(false), Value(), 0, true},
            {Opcode::JUMP_IF_UNDEFINED, Value::Null(), Value(), 0, false},
            {Opcode::JUMP_IF_NOT_UNDEFINED, Value::Null(), Value(), 0, true},
            // NaN fails every comparison, so each negated form jumps.
            {Opcode::JUMP_IF_LESS, nan, one, 0, false},
            {Opcode::JUMP_IF_NOT_LESS, nan, one, 0, true},
            {Opcode::JUMP_IF_NOT_GREATER_EQUAL, nan, one, 0, true},
            {Opcode::JUMP_IF_LESS_EQUAL, one, one, 0, true},
            {Opcode::JUMP_IF_NOT_LESS_EQUAL, one, zero, 0, true},
            {Opcode::JUMP_IF_GREATER, stringOne, zero, 0, true},
            {Opcode::JUMP_IF_NOT_GREATER, one, stringOne, 0, true},
            {Opcode::JUMP_IF_GREATER_EQUAL, zero, stringOne, 0, false},
            {Opcode::JUMP_IF_EQUAL, stringOne, one, 0, true},
            {Opcode::JUMP_IF_NOT_EQUAL, Value::Null(), Value(), 0, false},
            {Opcode::JUMP_IF_STRICT_EQUAL, stringOne, one, 0, false},
            {Opcode::JUMP_IF_STRICT_EQUAL, zero, Value::Number(-0.0), 0, true},
            {Opcode::JUMP_IF_STRICT_NOT_EQUAL, nan, nan, 0, true},
            {Opcode::JUMP_IF_LESS_INTEGER, Value::Number(-2), Value(), -1, true},
            {Opcode::JUMP_IF_NOT_LESS_INTEGER, nan, Value(), 5, true},
            {Opcode::JUMP_IF_LESS_EQUAL_INTEGER, stringZero, Value(), 0, true},
            {Opcode::JUMP_IF_NOT_LESS_EQUAL_INTEGER, one, Value(), 0, true},
            {Opcode::JUMP_IF_GREATER_INTEGER, Value::Number(4294967295.0), Value(), -1, true},
            {Opcode::JUMP_IF_NOT_GREATER_INTEGER, zero, Value(), 0, true},
            {Opcode::JUMP_IF_GREATER_EQUAL_INTEGER, Value(), Value(), 0, false},
            {Opcode::JUMP_IF_NOT_GREATER_EQUAL_INTEGER, Value::Number(-1), Value(), 0, true},
            // No generic path: strings and booleans never equal an integer.
            {Opcode::JUMP_IF_STRICT_EQUAL_INTEGER, stringZero, Value(), 0, false},
            {Opcode::JUMP_IF_STRICT_EQUAL_INTEGER, Value::Boolean(false), Value(), 0, false},
            {Opcode::JUMP_IF_STRICT_EQUAL_INTEGER, Value::Number(-0.0), Value(), 0, true},
            {Opcode::JUMP_IF_STRICT_NOT_EQUAL_INTEGER, stringZero, Value(), 0, true},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.taken, InterpreterTestJumpTaken(machine, c.opcode, c.left, c.right, c.immediate))
                << OpcodeTable[static_cast<uint32_t>(c.opcode)].name;
        EXPECT_EQ(0u, machine.interpreter.FramesInUse());
    }
    }
}

namespace javascript
{
    namespace interpreter_tests
    {
    // `in` on arrays: present dense elements take the fast path, holes and
    // out-of-range keys the general one; both give the language's answer.
    TEST(JavaScriptInterpreter, InOperator)
    {
        const char* const cases[] = {
            "function f() { var a = [1, , 3]; return (0 in a) && !(1 in a) && (2 in a) && !(3 in a); }",
            "function f() { var a = [1]; return ('0' in a) && !(-1 in a) && !(0.5 in a) && ('length' in a); }",
            "function f() { var a = [1]; if (0 in a) return true; return false; }",
            "function f() { var o = { x: 1 }; return ('x' in o) && !('y' in o); }",
        };
        for (const char* source : cases)
        {
            Machine machine;
            ASSERT_EQ("<nothing thrown>", machine.Thrown(source)) << source;
            const Value result = machine.Call(source);
            ASSERT_TRUE(result.IsBoolean()) << source;
            EXPECT_TRUE(result.AsBoolean()) << source;
        }
    }

    // Sloppy code wraps a primitive `this`; strict code keeps it.
    TEST(JavaScriptInterpreter, PrimitiveThis)
    {
        Machine machine;
        machine.realm.As<Realm>()->SetFixed(FixedIntrinsic::NumberPrototype, machine.objectPrototype.As<Object>());
        EXPECT_TRUE(machine.Call("function f() { return this; }", {}, Value::Number(3)).IsObject());
        const Value strict = machine.Call("function f() { 'use strict'; return this; }", {}, Value::Number(3), true);
        ASSERT_TRUE(strict.IsNumber());
        EXPECT_EQ(3, strict.AsNumber());
    }
    }
}

namespace javascript
{
    namespace interpreter_tests
    {
    namespace
    {
        void InterpreterTestNativeNothing(Value* out, CallContext*) { *out = Value(); }
    }

    // Hand-assembled accessor definitions: a getter and then a setter for
    // one key make one accessor property with both halves.
    TEST(JavaScriptInterpreter, AccessorDefinitions)
    {
        Machine machine;
        CellRef getter = machine.runtime.NewNativeFunction(core::StringView("g"), InterpreterTestNativeNothing, 0, nullptr);
        CellRef setter = machine.runtime.NewNativeFunction(core::StringView("s"), InterpreterTestNativeNothing, 1, nullptr);
        StringRef key = machine.runtime.Intern(core::StringView("x"));
        FunctionCode code;
        code.registerCount = 4;
        code.parameterCount = 2;
        const uint32_t keyConstant = code.AddStringConstant(key.Get());
        const uint32_t words[] = {
            static_cast<uint32_t>(Opcode::NEW_OBJECT), 2, 0,
            static_cast<uint32_t>(Opcode::LOAD_CONSTANT), 3, keyConstant,
            static_cast<uint32_t>(Opcode::DEFINE_GETTER), 2, 3, 0,
            static_cast<uint32_t>(Opcode::DEFINE_SETTER), 2, 3, 1,
            static_cast<uint32_t>(Opcode::RETURN), 2,
        };
        for (uint32_t word : words)
            code.words.PushBack(word);
        const Value arguments[] = {Value::FromCell(getter.Get()), Value::FromCell(setter.Get())};
        const Value object = machine.interpreter.RunCode(code, Value(), arguments, 2, true);
        ASSERT_TRUE(object.IsObject());
        PropertyDescriptor descriptor;
        ASSERT_TRUE(static_cast<Object*>(object.AsCell())->GetOwnProperty(key.Get(), descriptor));
        ASSERT_TRUE(descriptor.IsAccessor());
        EXPECT_EQ(getter.Get(), descriptor.getter.AsCell());
        EXPECT_EQ(setter.Get(), descriptor.setter.AsCell());
        EXPECT_TRUE(descriptor.enumerable);
        EXPECT_TRUE(descriptor.configurable);
    }
    }
}

namespace javascript
{
    namespace interpreter_tests
    {
    // BigInt operands through the generic operations and the unary forms.
    TEST(JavaScriptInterpreter, BigIntOperators)
    {
        const char* const truths[] = {
            "function f() { var a = 7n, b = -2n; return a / b === -3n && a % b === 1n && -a % 2n === -1n; }",
            "function f() { var a = 7n; return -a === -7n && ~a === -8n && a ** 2n === 49n && a << 2n === 28n && a >> 1n === 3n; }",
            "function f() { var a = 7n, b = 2n; return a - b === 5n && a * b === 14n && (a & b) === 2n && (a | b) === 7n && (a ^ b) === 5n && a + b === 9n; }",
            "function f() { var a = 1n; a++; var c = a--; return c === 2n && a === 1n && a < 2n && 2 > a; }",
        };
        for (const char* source : truths)
        {
            Machine machine;
            ASSERT_EQ("<nothing thrown>", machine.Thrown(source)) << source;
            const Value result = machine.Call(source);
            ASSERT_TRUE(result.IsBoolean()) << source;
            EXPECT_TRUE(result.AsBoolean()) << source;
        }
        struct Case
        {
            const char* source;
            const char* expected;
        };
        const Case errors[] = {
            {"function f() { var a = 1n; return a / 0n; }", "Division by zero"},
            {"function f() { var a = 1n; return a % 0n; }", "Division by zero"},
            {"function f() { var a = 1n; return a * 2; }", "Cannot mix BigInt and other types, use explicit conversions"},
            {"function f() { var a = 1n; return a >>> 1n; }", "BigInts have no unsigned right shift, use >> instead"},
        };
        for (const Case& c : errors)
        {
            Machine machine;
            EXPECT_EQ(c.expected, machine.Thrown(c.source)) << c.source;
        }
    }
    }
}
