// Stack texts and the incumbent realm, read from the interpreter's frames.

#include "javascript/tests/interpreter/InterpreterTestMachine.h"

#include "javascript/runtime/HostApi.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace stack_trace_tests
    {
    namespace
    {
        using interpreter_tests::Machine;

        // trace(limit, skip): the stack text of the running frames.
        void StackTestTrace(Value* out, CallContext* context)
        {
            const Value& limit = *context->Argument(0);
            const Value& skip = *context->Argument(1);
            Utf16Builder text;
            context->runtime->GetScriptRunner()->AppendStackTrace(
                text, limit.IsNumber() ? static_cast<uint32_t>(limit.AsNumber()) : 16,
                skip.IsObject() ? static_cast<Object*>(skip.AsCell()) : nullptr);
            *out = Value(text.ToString());
        }

        // incumbent(): "home", "other" or "none" for the incumbent realm.
        Realm* stackTestOtherRealm = nullptr;

        void StackTestIncumbent(Value* out, CallContext* context)
        {
            Realm* realm = context->runtime->GetScriptRunner()->GetIncumbentRealm();
            const char* name = realm == nullptr ? "none" : realm == stackTestOtherRealm ? "other" : "home";
            *out = Value(context->runtime->NewString(core::StringView(name)));
        }

        struct StackMachine : Machine
        {
            StackMachine()
            {
                auto* global = globalThis.As<Object>();
                global->DefineDataProperty(core::StringView("trace"), Native(StackTestTrace), 7);
                global->DefineDataProperty(core::StringView("incumbent"), Native(StackTestIncumbent), 7);
            }
        };

        struct StackCase
        {
            const char* source;
            const char* expected;
        };
    }

    TEST(JavaScriptInterpreterStackTraces, FrameLines)
    {
        const StackCase cases[] = {
            {"trace()", "\n    at t.js:1:1"},
            {"function f() {\n  return trace();\n}\nf()", "\n    at f (t.js:2:10)\n    at t.js:4:1"},
            // Anonymous functions; the name the parser gives a function
            // assigned to a name is its own.
            {"var g = function () { return trace(); }; g()", "\n    at g (t.js:1:30)\n    at t.js:1:42"},
            {"(() => trace())()", "\n    at <anonymous> (t.js:1:8)\n    at t.js:1:2"},
            {"var h = function () { return trace(); }; h.name = 'later'; h()",
             "\n    at h (t.js:1:30)\n    at t.js:1:60"},
            // The limit, and the cap of 16 frames.
            {"function a() { return b(); } function b() { return trace(1); } a()", "\n    at b (t.js:1:52)"},
            {"function a() { return b(); } function b() { return trace(0); } a()", ""},
            // Walking out from a function: the frames after it.
            {"function a() { return b(); } function b() { return trace(16, b); } a()",
             "\n    at a (t.js:1:23)\n    at t.js:1:68"},
            {"function a() { return trace(16, b); } function b() {} a()", ""},
        };
        // The same lines from bytecode positions and from the tree-walking
        // tier's current nodes.
        for (int tree = 0; tree < 2; ++tree)
        {
            for (const StackCase& c : cases)
            {
                StackMachine machine;
                machine.interpreter.SetRefuseAllUnits(tree == 1);
                const EntryScope entry(&machine.runtime);
                EXPECT_EQ(c.expected, machine.Outcome(c.source)) << c.source << (tree == 1 ? " (tree)" : "");
            }
        }
    }

    // However deep the stack, at most 16 frames are written.
    TEST(JavaScriptInterpreterStackTraces, SixteenFramesAtMost)
    {
        StackMachine machine;
        const EntryScope entry(&machine.runtime);
        std::string expected = "\n    at r (t.js:1:39)";
        for (int i = 1; i < 16; ++i)
            expected += "\n    at r (t.js:1:28)";
        EXPECT_EQ(expected, machine.Outcome("function r(n) { return n ? r(n - 1) : trace(100); } r(30)"));
    }

    // Errors the engine raises carry the frames where they were raised.
    TEST(JavaScriptInterpreterStackTraces, EngineErrorsCarryTheStack)
    {
        for (int tree = 0; tree < 2; ++tree)
        {
            StackMachine machine;
            machine.interpreter.SetRefuseAllUnits(tree == 1);
            const EntryScope entry(&machine.runtime);
            EXPECT_EQ("TypeError: Cannot read properties of null (reading 'x')\n    at f (t.js:2:15)\n    at t.js:4:7",
                      machine.Outcome("function f(o) {\n  return 1 + o.x;\n}\ntry { f(null); } catch (e) { e.stack }"))
                << tree;
        }
    }

    // Frames of the built-ins script are passed over by both services.
    TEST(JavaScriptInterpreterStackTraces, BuiltinsFramesAreInvisible)
    {
        StackMachine machine;
        const EntryScope entry(&machine.runtime);
        machine.Run("function viaBuiltins(f) { return f(); } function builtinTrace() { return trace(); }"
                    "function builtinIncumbent() { return incumbent(); }",
                    true);
        EXPECT_EQ("\n    at inner (t.js:1:27)\n    at t.js:1:38",
                  machine.Outcome("function inner() { return trace(); } viaBuiltins(inner)"));
        EXPECT_EQ("\n    at t.js:1:1", machine.Outcome("builtinTrace()"));
        EXPECT_EQ("home", machine.Outcome("builtinIncumbent()"));
        // With only built-ins frames running there is no incumbent.
        EXPECT_EQ("none", machine.Outcome("incumbent()", true));
    }

    TEST(JavaScriptInterpreterStackTraces, IncumbentRealm)
    {
        StackMachine machine;
        const EntryScope entry(&machine.runtime);
        CellRef other = machine.runtime.NewRealm(nullptr, nullptr);
        stackTestOtherRealm = other.As<Realm>();
        Value foreign;
        {
            const RealmScope inOther(&machine.runtime, other.As<Realm>());
            foreign = machine.Run("(function (probe) { return probe(); })");
        }
        machine.globalThis.As<Object>()->DefineDataProperty(core::StringView("foreign"), foreign, 7);
        EXPECT_EQ("home", machine.Outcome("incumbent()"));
        EXPECT_EQ("other", machine.Outcome("foreign(incumbent)"));
        EXPECT_EQ(nullptr, machine.interpreter.GetIncumbentRealm());
        {
            // The host's realm holds while no frame has been entered since.
            const IncumbentRealmScope scope(&machine.runtime, other.As<Realm>());
            EXPECT_EQ(other.Get(), machine.interpreter.GetIncumbentRealm());
            EXPECT_EQ("home", machine.Outcome("incumbent()"));
        }
        stackTestOtherRealm = nullptr;
    }
    }
}
