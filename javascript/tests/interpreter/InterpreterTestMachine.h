/*
 * Turns JavaScript source text into results that a test can compare, by two routes. Run executes a
 * whole script through the runtime's script runner, while Call has Compile pick one function and
 * hands its code straight to the interpreter. Outcome, RunThrown and Thrown wrap these routes and
 * turn a ThrownValue into text, so that errors compare like ordinary results. Both routes store
 * the script they parsed in one shared list, and all of them work in the realm that the
 * constructor enters.
 */
#pragma once

// The interpreter tests' machine: a runtime with one realm whose global
// object is its global this, Object.prototype, Array.prototype and a
// Function.prototype, and an interpreter; source texts are parsed and
// compiled with the engine's own generator and their first function is run.

#include "javascript/interpreter/Interpreter.h"

#include "javascript/compiler/BytecodeGenerator.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/Parser.h"
#include "javascript/compiler/ScopeAnalysis.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace javascript::interpreter_tests
{
    // A value that is not a string gives a fixed marker, so a wrong type shows up as a readable
    // mismatch in the test.
    inline std::string InterpreterTestText(const Value& value)
    {
        // The std::string is built from Data() before the temporary UTF-8 text is destroyed.
        if (value.IsString())
            return value.AsString()->ToUtf8().Data();
        return "<not a string>";
    }

    // Tests mostly build one per case, so globals and pooled frames of one source cannot affect
    // the next.
    struct Machine
    {
        // Must stay the first member: interpreter is initialised from it, and members are
        // destroyed in reverse order, so the scripts, the realm scope and the cell references are
        // gone before the runtime is.
        Runtime runtime;
        CellRef realm;
        CellRef globalThis;
        CellRef objectPrototype;
        CellRef arrayPrototype;
        CellRef functionPrototype;
        // Held by pointer because the scope needs the realm, which exists only once the
        // constructor body has made it.
        core::Ptr<RealmScope> inRealm;
        // The runtime's own interpreter.
        Interpreter& interpreter{*runtime.GetInterpreter()};
        // Holds a reference to each parsed script until the machine ends; Compile returns a
        // reference to code that belongs to one of them.
        std::vector<CompiledScriptRef> scripts;

        // Object.prototype comes first, with no prototype of its own, because the other objects
        // inherit from it. Only three intrinsics are set here; a test that needs another sets it
        // itself, as the one for a primitive `this` does with NumberPrototype.
        Machine()
        {
            realm = CellRef(runtime.GetHeap().NewCell<Realm>());
            objectPrototype = CellRef(Object::New(&runtime, nullptr));
            globalThis = CellRef(Object::New(&runtime, objectPrototype.As<Object>()));
            realm.As<Realm>()->SetGlobalThis(globalThis.As<Object>());
            realm.As<Realm>()->SetGlobalObject(globalThis.As<Object>());
            arrayPrototype = CellRef(Object::New(&runtime, objectPrototype.As<Object>()));
            functionPrototype = CellRef(Object::New(&runtime, objectPrototype.As<Object>()));
            realm.As<Realm>()->SetFixed(FixedIntrinsic::ObjectPrototype, objectPrototype.As<Object>());
            realm.As<Realm>()->SetFixed(FixedIntrinsic::ArrayPrototype, arrayPrototype.As<Object>());
            realm.As<Realm>()->SetFixed(FixedIntrinsic::FunctionPrototype, functionPrototype.As<Object>());
            CellRef global = Environment::Create(runtime.GetHeap(), nullptr, 0);
            // The global environment is backed by the same object as globalThis, so a script's
            // top-level var can be read back as a property of it.
            global.As<Environment>()->SetBindingObject(globalThis.As<Object>());
            realm.As<Realm>()->SetGlobalEnvironment(global.Get());
            inRealm = core::Ptr<RealmScope>(new RealmScope(&runtime, realm.As<Realm>()));
        }

        CompiledScriptRef Parse(const std::string& text)
        {
            Parser parser(runtime.Atoms());
            CompiledScriptRef script =
                parser.ParseScript(core::StringView(text.data(), text.data() + text.size()), "t.js", false);
            // A parse failure is a std::runtime_error, not a ThrownValue, so Outcome and RunThrown
            // let it through and it cannot pass for an error the script threw.
            if (!script)
                throw std::runtime_error("parse failed: " + text);
            scripts.push_back(script);
            return script;
        }

        // The completion value of a whole script run through the runtime's
        // script runner; builtins marks it as the engine's built-ins script.
        Value Run(const std::string& text, bool builtins = false)
        {
            Value out;
            CompiledScriptRef script = Parse(text);
            // Set between parsing and running, so that the runner already sees the flag.
            script->isBuiltinsScript = builtins;
            runtime.GetScriptRunner()->RunScript(out, *script);
            return out;
        }

        // A completion value as text: numbers in shortest form, strings as
        // they are, other primitives by name, objects as "object".
        std::string Show(const Value& value)
        {
            if (value.IsString())
                return InterpreterTestText(value);
            // Answered before ToString, which by the language's rules would run the object's own
            // conversion methods.
            if (value.IsObject())
                return "object";
            return ToString(&runtime, value)->ToUtf8().Data();
        }

        // The completion of a script as text, or "throws: " and the message.
        std::string Outcome(const std::string& text, bool builtins = false)
        {
            try
            {
                // Show is inside the try as well, so a conversion that throws is reported as the
                // script's outcome.
                return Show(Run(text, builtins));
            }
            catch (const ThrownValue& thrown)
            {
                return "throws: " + ThrownText(thrown.GetValue());
            }
        }

        // The message of what a whole script throws.
        std::string RunThrown(const std::string& text)
        {
            try
            {
                Run(text);
            }
            catch (const ThrownValue& thrown)
            {
                return ThrownText(thrown.GetValue());
            }
            return "<nothing thrown>";
        }

        // Strings come back as they are, and an object gives its message property. Other
        // primitives, and objects whose message is not a string, give "<not a string>".
        std::string ThrownText(const Value& value)
        {
            // The cast drops any fraction: 42 gives "number 42", and 1.5 would give "number 1".
            if (value.IsNumber())
                return "number " + std::to_string(static_cast<int64_t>(value.AsNumber()));
            if (!value.IsObject())
                return InterpreterTestText(value);
            Value message;
            static_cast<Object*>(value.AsCell())->Get(message, runtime.Intern(core::StringView("message")).Get());
            return InterpreterTestText(message);
        }

        // The code of the first function of the source text; builtins marks
        // the text as the engine's built-ins script.
        FunctionCode& Compile(const std::string& text, bool builtins = false)
        {
            Parser parser(runtime.Atoms());
            CompiledScriptRef script =
                parser.ParseScript(core::StringView(text.data(), text.data() + text.size()), "t.js", false);
            if (!script)
                throw std::runtime_error("parse failed: " + text);
            // Set before any code is generated, so that the generator can see it.
            script->isBuiltinsScript = builtins;
            scripts.push_back(script);
            const PrimitiveString* arguments = runtime.Intern(core::StringView("arguments")).Get();
            EnsureFunctionCode(*script, script->program, arguments);
            for (const core::Ptr<FunctionRecord>& record : script->analysis->functions)
            {
                // The program has a record of its own in this list and is passed over, as are
                // records of other node types. For "function f() { return 1; }" the code returned
                // is that of f.
                if (record->node->type != NodeType::FunctionNode || record->node == script->program)
                    continue;
                FunctionCode* code = EnsureFunctionCode(*script, record->node, arguments);
                if (code == nullptr)
                    throw std::runtime_error("not compiled: " + text);
                return *code;
            }
            throw std::runtime_error("no function: " + text);
        }

        // The script's top level is not run, so whatever the text declares outside the function is
        // not set up; sources that need it go through Run. Each call parses and compiles the text
        // again. The strict flag is passed on as given and not taken from a 'use strict' in the
        // text, so tests of strict code supply both.
        Value Call(const std::string& text, std::vector<Value> arguments = {}, Value thisValue = Value(),
                   bool strict = false, bool builtins = false)
        {
            // With no arguments, data() may be null, and the size of 0 goes with it.
            return interpreter.RunCode(Compile(text, builtins), thisValue, arguments.data(), arguments.size(),
                                       strict);
        }

        // The thrown value's message, or its number.
        std::string Thrown(const std::string& text, std::vector<Value> arguments = {}, bool strict = false)
        {
            try
            {
                // The result is dropped; a test that also wants the value calls Call afterwards,
                // which runs the function a second time.
                Call(text, arguments, Value(), strict);
            }
            catch (const ThrownValue& thrown)
            {
                // Stricter than RunThrown: a thrown string gives this marker here, where RunThrown
                // would return the string itself.
                if (!thrown.GetValue().IsObject() && !thrown.GetValue().IsNumber())
                    return "<not an object>";
                return ThrownText(thrown.GetValue());
            }
            return "<nothing thrown>";
        }

        Value String(const char* text) { return Value::FromStringRef(runtime.NewString(core::StringView(text))); }

        Value NewObject() { return Value::FromCell(Object::New(&runtime, objectPrototype.As<Object>())); }

        Value Native(NativeCallback callback, void* data = nullptr, int32_t length = 0)
        {
            // length and data change places here: this helper takes data first, NewNativeFunction
            // takes length first.
            return Value::FromCell(runtime.NewNativeFunction(core::StringView("native"), callback, length, data).Get());
        }

        // Reads a property of the global object, so it finds top-level var and function names; by
        // the language's rules, let and const bindings are not properties there.
        Value Global(const char* name)
        {
            Value out;
            globalThis.As<Object>()->GetByName(out, core::StringView(name));
            return out;
        }
    };
    // A script and the result it is expected to give.
    struct ScriptCase
    {
        const char* source;
        const char* expected;
    };
}
