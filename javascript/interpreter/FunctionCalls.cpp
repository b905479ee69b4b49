// Entering the interpreter: calls that stay in the running loop, compiled
// functions run for native callers, the function environment of a frame,
// compilation on first use, and the runtime's script-runner entries.

#include "javascript/interpreter/Interpreter.h"

#include "javascript/compiler/Parser.h"

#include "core/Format.h"
#include "javascript/compiler/LazyCompile.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/Parser.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/interpreter/FunctionFrameEntry.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/ScriptFunction.h"

namespace javascript
{
    namespace
    {
        // Kinds of script function whose calls need machinery this engine
        // does not have yet; they are refused by name.
        const char* FunctionCallUnsupportedKind(const FunctionNode* node) noexcept
        {
            if (node->isGenerator && node->isAsync)
                return "an async generator function";
            if (node->isGenerator)
                return "a generator function";
            if (node->isAsync)
                return "an async function";
            return nullptr;
        }

        // Frames of the engine's built-ins script never show in stack texts
        // nor count as the incumbent.
        Interpreter::Frame* StackTraceVisibleFrame(Interpreter::Frame* frame) noexcept
        {
            // A frame without a script ends the walk and counts as visible. The result is null
            // when nothing but built-ins frames remain.
            while (frame != nullptr && frame->script != nullptr && frame->script->isBuiltinsScript)
                frame = frame->caller;
            return frame;
        }

        void StackTraceAppendNumber(Utf16Builder& out, int32_t number)
        {
            char16_t digits[12];
            // Zero and negative numbers are written as 0. Digits are filled in from the end: 305
            // puts 5, 0 and 3 at places 11, 10 and 9, and the last 12 - 9 = 3 units are appended.
            // The do loop runs at least once, so 0 still gives one digit.
            uint32_t value = number > 0 ? static_cast<uint32_t>(number) : 0;
            uint32_t at = 12;
            do
            {
                digits[--at] = static_cast<char16_t>(u'0' + value % 10);
                value /= 10;
            } while (value != 0);
            out.Append(digits + at, 12 - at);
        }

        [[noreturn]] void FunctionCallCannotRun(Runtime* runtime, const char* what)
        {
            core::String message;
            core::Format(message, "The interpreter cannot run {0} yet.", what);
            runtime->ThrowTypeError(message);
        }
    }

    // Null means that the function has no compiled code to run, not that an error was thrown.
    // CallFunction and ConstructFunction answer it by evaluating the body on the syntax tree.
    FunctionCode* Interpreter::CompileFunction(CompiledScript& script, FunctionNode* node)
    {
        // Tested ahead of the cached code, so m_refuseAllUnits also turns away functions compiled
        // earlier. The built-ins script is exempt.
        if (m_refuseAllUnits && !script.isBuiltinsScript)
            return nullptr;
        // A node with code is served from here on each later call. One that was attempted and has
        // no code stays refused, so the compiler is not asked again at every call.
        if (node->code != nullptr)
            return node->code;
        // A script without its syntax tree has nothing to compile.
        if (node->compileAttempted || script.program == nullptr)
            return nullptr;
        return CompileWithRoom(script, node, false);
    }

    FunctionCode* Interpreter::CompileWithRoom(CompiledScript& script, Node* node, bool programCompilable)
    {
        // The first compile walks the script's tree (its scopes, then the
        // unit) as deep as the parse nested it: it is given the parse's room,
        // so that a unit compiled first in an async function's body or a
        // generator's is not cut short (nor past its small stack).
        FunctionCode* code = nullptr;
        // The work returns nothing, so the result comes back through the captured local, which is
        // read once RunWithStackRoom has returned.
        core::Function<void()> work = [&]
        {
            code = CompileOnFirstRun(script, node, programCompilable, m_runtime->WellKnownName(WellKnown::Arguments),
                                     m_runtime->GetCompileHook(), m_runtime->CompileHookData());
        };
        RunWithStackRoom(work, Parser::StackRoom);
        return code;
    }

    FunctionCode* Interpreter::CompileProgram(CompiledScript& script)
    {
        // The null test of program has to come first, since the lines after it read through that
        // pointer. RunScript tells the causes of a null result apart by testing program again.
        if (script.program == nullptr || (m_refuseAllUnits && !script.isBuiltinsScript))
            return nullptr;
        if (script.program->code != nullptr)
            return script.program->code;
        if (script.program->compileAttempted)
            return nullptr;
        return CompileWithRoom(script, script.program, true);
    }

    // Gives the frame one of four set-ups: the creator's this and function environment for an
    // arrow, a plain scope for captured bindings, a full function environment, or simply the
    // closure's environment. frame->thisValue must be set beforehand, with Empty standing for a
    // this that is not bound yet.
    void Interpreter::PrepareFunctionEnvironment(ScriptFunction* function, Object* newTarget, Frame* frame,
                                                 const FunctionCode& code)
    {
        // A negative environmentLayout means that no binding needs an environment object, and a
        // function that is not an arrow then runs directly in the closure's environment.
        const ScopeLayout* scope =
            code.environmentLayout >= 0 ? &code.scopeLayouts[static_cast<uint64_t>(code.environmentLayout)] : nullptr;
        Environment* closure = function->GetEnvironment();
        // An undefined new.target is how a plain call is told from a construction.
        frame->newTarget = newTarget != nullptr ? Value::FromCell(newTarget) : Value();
        if (function->Node()->isArrow)
        {
            // this, new.target and the function environment are the creator's.
            frame->thisEnvironment = function->CapturedFunctionEnvironment();
            frame->thisValue = function->CapturedThis();
            frame->environment = scope != nullptr ? NewScopeEnvironment(closure, *scope) : CellRef(closure);
        }
        else if (scope != nullptr && !code.needsThisEnvironment)
        {
            // Only captured bindings: nothing reads this, new.target or the
            // function through the environment, so the frame keeps this.
            frame->environment = NewScopeEnvironment(closure, *scope);
        }
        else if (scope != nullptr)
        {
            CellRef environment = FunctionEnvironment::Create(m_runtime->GetHeap(), closure, function, frame->newTarget,
                                                              static_cast<uint32_t>(scope->bindings.Count()));
            auto* functionEnvironment = environment.As<FunctionEnvironment>();
            InitializeScopeBindings(functionEnvironment, *scope);
            // this is Empty when ConstructFunction enters a derived constructor, because the
            // parent has yet to make the object. The environment's this is then left unset.
            if (!frame->thisValue.IsEmpty())
                functionEnvironment->SetThisValue(frame->thisValue);
            frame->thisEnvironment = functionEnvironment;
            frame->environment = static_cast<CellRef&&>(environment);
        }
        else
            frame->environment = CellRef(closure);
        // frame->environment changes while the body runs, as DefineClass shows when it opens its
        // scopes; this field keeps the one the body started in.
        frame->entryEnvironment = frame->environment;
    }

    // Null means that the callee cannot run as a frame of the present loop and has to be called in
    // another way. It does not say that the callee is not callable. copyArguments asks for the
    // frame to hold its own copies, which then count towards its size.
    Interpreter::Frame* Interpreter::TryPushCallFrame(Frame* frame, const Value& callee, const Value& thisValue,
                                                      const Value* arguments, uint64_t count, bool copyArguments)
    {
        if (!callee.IsObject())
            return nullptr;
        auto* object = static_cast<Object*>(callee.AsCell());
        if (object->GetFunctionClass() == FunctionClass::Script)
            return TryPushScriptFrame(frame, static_cast<ScriptFunction*>(object), thisValue, arguments, count,
                                      copyArguments);
        // Function.prototype.call and apply applied to a script function
        // run that function in the loop. A native function's class is its
        // cell's: no virtual call tells it.
        if (object->GetFunctionClass() != FunctionClass::Native)
            return nullptr;
        auto* native = static_cast<NativeFunction*>(object);
        // In f.call(o, 1) the callee is the native call function and thisValue is f, so the
        // function to run is found in thisValue. Natives with a code of 0 and targets that are not
        // script functions are left alone.
        if (native->BuiltinCode() == 0 || !thisValue.IsObject() ||
            static_cast<Object*>(thisValue.AsCell())->GetFunctionClass() != FunctionClass::Script)
            return nullptr;
        auto* target = static_cast<ScriptFunction*>(thisValue.AsCell());
        const Value targetThis = count >= 1 ? arguments[0] : Value();
        // f.call(o, 1, 2) arrives with the arguments o, 1, 2: o becomes this, and the frame
        // receives a pointer moved on by one and a count of 2. f.call() gives an undefined this
        // and no arguments.
        if (native->BuiltinCode() == NativeFunction::BuiltinCall)
            return TryPushScriptFrame(frame, target, targetThis, count >= 2 ? arguments + 1 : nullptr,
                                      count >= 2 ? count - 1 : 0, copyArguments);
        if (native->BuiltinCode() != NativeFunction::BuiltinApply)
            return nullptr;
        // f.apply(o), f.apply(o, null) and f.apply(o, undefined) all call f without arguments.
        if (count < 2 || arguments[1].IsNullish())
            return TryPushScriptFrame(frame, target, targetThis, nullptr, 0, false);
        // Just real arrays are unpacked here; other array-like objects are left to the native
        // function.
        if (!arguments[1].IsObject() || static_cast<Object*>(arguments[1].AsCell())->Kind() != ObjectKind::Array)
            return nullptr;
        // The array's elements as they are now; the frame keeps copies.
        core::Array<Value> list;
        CollectArrayArguments(static_cast<Object*>(arguments[1].AsCell()), list);
        // list ends with this method, so the frame is told to copy whatever the caller asked for
        // in copyArguments.
        return TryPushScriptFrame(frame, target, targetThis, list.Data(), list.Count(), true);
    }

    Interpreter::Frame* Interpreter::TryPushScriptFrame(Frame* frame, ScriptFunction* function, const Value& thisValue,
                                                        const Value* arguments, uint64_t count, bool copyArguments)
    {
        FunctionNode* node = function->Node();
        // Class constructors must be refused with an error, and generators and async functions are
        // started in their own ways. CallFunction handles all three, so none of them is pushed as
        // a plain frame.
        if (node->isClassConstructor || node->isGenerator || node->isAsync || function->Script() == nullptr)
            return nullptr;
        // A frame of the loop keeps the caller's realm; calls into another
        // realm go through the native entry, which switches it.
        if (function->GetRealm() != nullptr && function->GetRealm() != m_runtime->CurrentRealm())
            return nullptr;
        // Code that exists is taken without a further call. While m_refuseAllUnits is set the
        // question goes to CompileFunction, which still serves the built-ins script.
        FunctionCode* code =
            node->code != nullptr && !m_refuseAllUnits ? node->code : CompileFunction(*function->Script(), node);
        // The registers and any copied arguments must fit in one block together: 20 registers and
        // 5 copied arguments need room for 25.
        if (code == nullptr || code->registerCount + (copyArguments ? count : 0) > RegistersPerBlock)
            return nullptr;
        // Deep recursion in a generator body leaves the loop for the native
        // entry, which carries on on a deep stack.
        if (NeedsDeepStack(FrameStackCharge(code->registerCount + (copyArguments ? count : 0))))
            return nullptr;
        // The tests that can decline the call all come before this push, so no frame has to be
        // taken back when the answer is null.
        Frame* pushed = PushFrame(frame, *code, thisValue, arguments, count, copyArguments, node->strict);
        EnterFunctionFrame(pushed, function, nullptr, *code);
        return pushed;
    }

    // Handles new for ordinary functions, whose object can be made before the body starts. As with
    // the call variant, null leaves the construction to another path.
    Interpreter::Frame* Interpreter::TryPushConstructFrame(Frame* frame, const Value& constructor,
                                                           const Value* arguments, uint64_t count)
    {
        if (!constructor.IsObject())
            return nullptr;
        auto* object = static_cast<Object*>(constructor.AsCell());
        if (object->GetFunctionClass() != FunctionClass::Script)
            return nullptr;
        auto* function = static_cast<ScriptFunction*>(object);
        FunctionNode* node = function->Node();
        // Classes initialise their fields and derived ones wait for super:
        // they take the native entry.
        if (!function->IsConstructor() || node->isClassConstructor || node->isDerivedConstructor ||
            function->Script() == nullptr)
            return nullptr;
        if (function->GetRealm() != nullptr && function->GetRealm() != m_runtime->CurrentRealm())
            return nullptr;
        FunctionCode* code = CompileFunction(*function->Script(), node);
        if (code == nullptr || code->registerCount > RegistersPerBlock)
            return nullptr;
        if (NeedsDeepStack(FrameStackCharge(code->registerCount)))
            return nullptr;
        // Read after the last refusal, because Get may run script. Declining afterwards would make
        // the other path read the property a second time.
        Value prototype;
        if (!PrototypeInPlace(function, prototype))
            function->Get(prototype, m_runtime->WellKnownName(WellKnown::Prototype), constructor);
        const Value thisObject = NewInstance(function, prototype);
        Frame* pushed = PushFrame(frame, *code, thisObject, arguments, count, false, node->strict);
        // The function is passed twice, since in a plain new expression the constructor is also
        // its own new.target.
        EnterFunctionFrame(pushed, function, function, *code);
        // Marks the frame as belonging to a new expression, where the new object is the result
        // unless the body returns an object itself.
        pushed->constructing = 1;
        return pushed;
    }

    bool Interpreter::PrototypeInPlace(ScriptFunction* function, Value& out) const
    {
        // An ordinary function's "prototype" is a data property that cannot
        // be reconfigured once made: read in place when it is there.
        const int64_t position = function->FindProperty(m_runtime->WellKnownName(WellKnown::Prototype));
        // The property may not have been made yet; the caller's Get then deals with it.
        if (position < 0)
            return false;
        const PropertyEntry& entry = function->PropertyAt(static_cast<uint32_t>(position));
        // An accessor has to be called and not read, so it too is left to Get.
        if ((entry.attributes & PropertyAttribute::Accessor) != 0)
            return false;
        out = function->ValueAt(static_cast<uint32_t>(position));
        return true;
    }

    Value Interpreter::NewInstance(ScriptFunction* function, const Value& prototype)
    {
        // The new object's prototype: the function's "prototype" when it is
        // an object, else Object.prototype of the function's realm.
        Object* parent;
        if (prototype.IsObject())
            parent = static_cast<Object*>(prototype.AsCell());
        else
        {
            // A function from another realm gives its instances that realm's Object.prototype, not
            // the one of the running code.
            Realm* realm = m_runtime->GetObjectRealm(function);
            parent = realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype) : nullptr;
        }
        // The instances this constructor made so far tell how many properties to hold inline.
        const uint32_t hint = function->Node()->instanceSizeHint;
        const Value thisObject = Value::FromCell(Object::New(m_runtime, parent, hint));
        auto* created = static_cast<Object*>(thisObject.AsCell());
        // The new object may hold fewer places than the hint names. Reserving them now saves
        // growing the storage step by step while the constructor adds properties.
        if (hint > created->PropertyCapacity())
            created->ReserveProperties(hint);
        return thisObject;
    }

    void Interpreter::CollectArrayArguments(Object* array, core::Array<Value>& out)
    {
        // Kept as a double until the bound has been tested, so that an oversized length is neither
        // narrowed to 32 bits nor used to reserve storage.
        const double length = LengthOfArrayLike(m_runtime, array);
        // An argument list is bounded by what a frame can hold.
        if (length > static_cast<double>(RegistersPerBlock) * 64)
            m_runtime->ThrowRangeError("Maximum call stack size exceeded");
        const auto count = static_cast<uint32_t>(length);
        out.Reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            Value element;
            // GetIndex reads as script would: a hole is looked up on the prototype chain and a
            // getter runs. Should a getter shorten the array, the count stays as first read and
            // the missing elements normally come out undefined.
            array->GetIndex(element, i);
            out.PushBack(static_cast<Value&&>(element));
        }
    }

    // Completes the call before returning, unlike the TryPush methods, which just push a frame for
    // the loop to run. frame serves to describe the callee in the error text.
    void Interpreter::CallValue(Value& out, Frame* frame, const Value& callee, const Value& thisValue,
                                const Value* arguments, uint64_t count)
    {
        if (!callee.IsObject())
            ThrowNotCallableAt(frame, false);
        auto* object = static_cast<Object*>(callee.AsCell());
        // Native functions (every built-in method) are told by their cell's class, without the
        // virtual calls asking whether the callee is callable and native.
        if (object->GetFunctionClass() == FunctionClass::Native)
        {
            auto* native = static_cast<NativeFunction*>(object);
            if (native->FastCallback() != nullptr)
            {
                Value result;
                // False means that the fast callback has declined, and the ordinary Call below
                // then does the work. Its result goes to a local first, so a declined attempt does
                // not touch out.
                if (native->FastCallback()(m_runtime, thisValue, arguments, count, result))
                {
                    out = static_cast<Value&&>(result);
                    return;
                }
            }
        }
        else if (!object->IsCallable())
            ThrowNotCallableAt(frame, false);
        out = Call(m_runtime, callee, thisValue, arguments, count);
    }

    // Runs a frame that has already been pushed, on behalf of a native caller, and removes it on
    // each way out: a normal return, a C++ exception or a pending exception. Callers must not pop
    // or release the frame themselves.
    Value Interpreter::RunEntryFrame(Frame* frame, Value* thisOut)
    {
        // Tells the loop to return to this native call when the frame ends, instead of carrying on
        // in the frame below.
        frame->returnsToLoop = 0;
        Value result;
        try
        {
            result = Run(frame);
        }
        catch (...)
        {
            // Frames the loop pushed above the entry go first.
            while (m_currentFrame != frame)
            {
                // The innermost frame goes first and hands over to its caller, until the entry
                // frame is the current one again.
                Frame* top = m_currentFrame;
                PopFrame(top, top->caller);
                ReleaseFrame(top);
            }
            PopFrame(frame, frame->caller);
            ReleaseFrame(frame);
            throw;
        }
        // Must happen before the frame is released, because this is read through it.
        // ConstructFunction needs the value to learn which object super bound in a derived
        // constructor. An arrow's thisEnvironment belongs to its creator, so arrows report Empty,
        // as do frames without such an environment.
        if (thisOut != nullptr && !m_exceptionPending)
        {
            if (frame->thisEnvironment != nullptr && (frame->function == nullptr || !frame->function->Node()->isArrow))
                *thisOut = frame->thisEnvironment->ThisValue();
            else
                *thisOut = Value::Empty();
        }
        PopFrame(frame, frame->caller);
        ReleaseFrame(frame);
        // Run can also report a failure by leaving an exception pending. It is turned into a C++
        // throw here, after the frame has been removed.
        if (m_exceptionPending)
            Throw(TakePendingException());
        return result;
    }

    // Expects the function's realm and the script's memory account to be in force already;
    // CallFunction, CallPrepared and ConstructFunction set both up. A null newTarget means a plain
    // call, and a null thisOut means that nobody needs the final this.
    void Interpreter::CallCompiled(Value& out, ScriptFunction* function, const FunctionCode& code,
                                   const Value& thisValue, Object* newTarget, const Value* arguments, uint64_t count,
                                   Value* thisOut)
    {
        Frame* frame = PushFrame(m_currentFrame, code, thisValue, arguments, count, false, function->Node()->strict);
        frame->returnsToLoop = 0;
        EnterFunctionFrame(frame, function, newTarget, code);
        out = RunEntryFrame(frame, thisOut);
    }

    // The native entry for a plain call. It deals with stack room first, then with the kinds of
    // function that do not simply run a body, and last chooses between compiled code and the
    // syntax tree.
    void Interpreter::CallFunction(Value& out, ScriptFunction* function, const Value& thisValue,
                                   const Value* arguments, uint64_t count)
    {
        // Comes before all other steps, so that the repeated call on the deep stack does the whole
        // job itself, its account and realm scopes included. The lambda borrows thisValue and
        // arguments, which the waiting caller keeps alive.
        if (NeedsDeepStack())
        {
            core::Function<void(Value&)> call = [this, function, &thisValue, arguments, count](Value& result)
            { CallFunction(result, function, thisValue, arguments, count); };
            CallOnDeepStack(out, call);
            return;
        }
        // Native code may call script from outside the script's account (the engine's tree work
        // runs under none): the script's run is the script's work, whoever called it.
        const core::MemoryAccountScope scriptMemory(&m_runtime->Memory());
        FunctionNode* node = function->Node();
        if (node->isClassConstructor)
        {
            // The runtime name, which DefineClass sets on a class without a name of its own, is
            // preferred to the name in the source. With neither, or with an empty one, the text
            // says "anonymous".
            PrimitiveString* name = function->RuntimeName() != nullptr ? function->RuntimeName() : node->name.Get();
            core::String message;
            core::Format(message, "Class constructor {0} cannot be invoked without 'new'",
                         name != nullptr && name->Length() != 0 ? name->ToUtf8() : core::String("anonymous"));
            // The error comes from the constructor's own realm: the call has entered it.
            RealmScope inRealm(m_runtime, function->GetRealm());
            m_runtime->ThrowTypeError(message);
        }
        // Asked before isAsync, so async generators also go to StartGenerator.
        if (node->isGenerator)
        {
            RealmScope inRealm(m_runtime, function->GetRealm());
            StartGenerator(out, function, thisValue, arguments, count);
            return;
        }
        if (node->isAsync && !node->isGenerator)
        {
            RealmScope inRealm(m_runtime, function->GetRealm());
            CallAsyncFunction(out, function, thisValue, arguments, count);
            return;
        }
        if (const char* kind = FunctionCallUnsupportedKind(node))
            FunctionCallCannotRun(m_runtime, kind);
        RealmScope inRealm(m_runtime, function->GetRealm());
        // Null when the function has no script, when units are being refused, or when the compiler
        // has turned this one down.
        FunctionCode* code = function->Script() != nullptr ? CompileFunction(*function->Script(), node) : nullptr;
        if (code == nullptr)
        {
            // A refused unit walks its tree on the machine stack as deep as
            // it nests: not on a generator body's small stack, where it would
            // stop far short of where it stops elsewhere.
            if (m_deepStackLimit != 0)
            {
                core::Function<void(Value&)> call = [this, function, &thisValue, arguments, count](Value& result)
                {
                    bool explicitReturn = false;
                    EvaluateFunctionBody(result, function, thisValue, nullptr, arguments, count, nullptr,
                                         explicitReturn);
                };
                CallOnDeepStack(out, call);
                return;
            }
            // EvaluateFunctionBody reports whether a return statement gave the result. A plain
            // call has no use for that, so the flag is not read.
            bool explicitReturn = false;
            EvaluateFunctionBody(out, function, thisValue, nullptr, arguments, count, nullptr, explicitReturn);
            return;
        }
        CallCompiled(out, function, *code, thisValue, nullptr, arguments, count, nullptr);
    }

    // Together with CallPrepared this divides CallFunction in two: the kind of function is checked
    // and its code found here, and each CallPrepared can then go straight to running it. Null
    // means that the function must go through CallFunction.
    const FunctionCode* Interpreter::PlainCallCode(ScriptFunction* function)
    {
        FunctionNode* node = function->Node();
        if (node->isClassConstructor || node->isGenerator || node->isAsync || function->Script() == nullptr)
            return nullptr;
        RealmScope inRealm(m_runtime, function->GetRealm());
        return CompileFunction(*function->Script(), node);
    }

    // code must come from PlainCallCode for this same function, because the tests for class
    // constructors, generators and async functions are not repeated here.
    void Interpreter::CallPrepared(Value& out, ScriptFunction* function, const FunctionCode& code,
                                   const Value& thisValue, const Value* arguments, uint64_t count)
    {
        // CallFunction knows how to move to the deep stack, and it finds the code again on its
        // own.
        if (NeedsDeepStack())
        {
            CallFunction(out, function, thisValue, arguments, count);
            return;
        }
        const core::MemoryAccountScope scriptMemory(&m_runtime->Memory());
        RealmScope inRealm(m_runtime, function->GetRealm());
        CallCompiled(out, function, code, thisValue, nullptr, arguments, count, nullptr);
    }

    // A base constructor gets its object here, before the body runs. A derived one starts with an
    // Empty this, and the object comes from its parent through super.
    void Interpreter::ConstructFunction(Value& out, ScriptFunction* function, const Value* arguments, uint64_t count,
                                        Object* newTarget)
    {
        if (NeedsDeepStack())
        {
            core::Function<void(Value&)> call = [this, function, arguments, count, newTarget](Value& result)
            { ConstructFunction(result, function, arguments, count, newTarget); };
            CallOnDeepStack(out, call);
            return;
        }
        const core::MemoryAccountScope scriptMemory(&m_runtime->Memory());
        FunctionNode* node = function->Node();
        if (newTarget == nullptr)
            newTarget = function;
        // Noted before the realm changes, since a bad result from a derived constructor is
        // reported in the caller's realm.
        Realm* callerRealm = m_runtime->CurrentRealm();
        RealmScope inRealm(m_runtime, function->GetRealm());
        if (node->isDerivedConstructor && node->isDefaultConstructor)
        {
            // No body runs: the parent builds the object with our new.target.
            CellRef parent = function->GetPrototypeOf();
            // The parent is looked up at each construction, so a later Object.setPrototypeOf on
            // the class takes effect. It may then be null or something that cannot construct.
            auto* parentObject = parent.As<Object>();
            if (parentObject == nullptr || !parentObject->IsConstructor())
                m_runtime->ThrowTypeError("Super constructor of the class is not a constructor");
            Value result;
            // Handing on newTarget, and not the parent itself, gives the object the prototype of
            // the class named in the new expression.
            parentObject->Construct(result, arguments, count, newTarget);
            // Fields are added after the parent has delivered the object, as they are after an
            // explicit super call.
            InitializeInstanceElements(result, function);
            out = result;
            return;
        }
        Value thisObject = Value::Empty();
        if (!node->isDerivedConstructor)
        {
            // The new object's prototype: new.target's "prototype" when it is
            // an object, else Object.prototype of new.target's realm.
            Value prototype;
            // Read from newTarget and not from function: Reflect.construct(A, [], B) runs A but
            // gives the object B.prototype. A getter or proxy may run script here.
            newTarget->Get(prototype, m_runtime->WellKnownName(WellKnown::Prototype), Value::FromCell(newTarget));
            Object* parent;
            if (prototype.IsObject())
                parent = static_cast<Object*>(prototype.AsCell());
            else
            {
                Realm* realm = m_runtime->GetObjectRealm(newTarget);
                parent = realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype) : nullptr;
            }
            // The hint belongs to new.target. When new B reaches the base class A, the object will
            // receive B's properties as well, so B's experience counts and not A's.
            const uint32_t hint =
                newTarget->IsScriptFunction() ? static_cast<ScriptFunction*>(newTarget)->Node()->instanceSizeHint : 0;
            thisObject = Value::FromCell(Object::New(m_runtime, parent, hint));
            auto* object = static_cast<Object*>(thisObject.AsCell());
            if (newTarget->IsScriptFunction())
            {
                if (hint > object->PropertyCapacity())
                    object->ReserveProperties(hint);
            }
            // Base class fields exist before the constructor body runs, so the body can read and
            // overwrite them.
            if (node->isClassConstructor)
                InitializeInstanceElements(thisObject, function);
            if (node->isDefaultConstructor)
            {
                // A default base constructor has no body to run, so the object is complete at this
                // point.
                LearnInstanceSizeHint(newTarget, thisObject);
                out = thisObject;
                return;
            }
        }
        FunctionCode* code = function->Script() != nullptr ? CompileFunction(*function->Script(), node) : nullptr;
        Value result;
        // Receives the this binding as it stands when the body ends. It is used for derived
        // constructors; a base constructor already has its object in thisObject.
        Value finalThis = Value::Empty();
        if (code == nullptr)
        {
            bool explicitReturn = false;
            EvaluateFunctionBody(result, function, thisObject, newTarget, arguments, count, &finalThis,
                                 explicitReturn);
        }
        else
            CallCompiled(result, function, *code, thisObject, newTarget, arguments, count, &finalThis);
        // An object returned by the body replaces the one made here, for base and derived
        // constructors alike. No size hint is learnt from it.
        if (result.IsObject())
        {
            out = result;
            return;
        }
        if (node->isDerivedConstructor)
        {
            // The body has returned: a bad result is the caller's error, made in its realm.
            RealmScope backInCaller(m_runtime, callerRealm);
            // A base constructor that returns 5 simply yields its new object, while a derived one
            // may return nothing but an object or undefined.
            if (!result.IsUndefined())
                m_runtime->ThrowTypeError("Derived constructors may only return object or undefined");
            // Still Empty when the body ended without super having bound this, so there is no
            // object to hand out.
            if (finalThis.IsEmpty())
                m_runtime->ThrowReferenceError("Must call super constructor in derived class before accessing 'this' "
                                               "or returning from derived constructor");
            thisObject = finalThis;
        }
        LearnInstanceSizeHint(newTarget, thisObject);
        out = thisObject;
    }

    // Records the size on new.target's syntax node, where NewInstance and ConstructFunction read
    // it as instanceSizeHint for later objects. new.target need not be a script function; others
    // have no such node and are passed over.
    void Interpreter::LearnInstanceSizeHint(Object* newTarget, const Value& object) noexcept
    {
        if (!newTarget->IsScriptFunction() || !object.IsObject())
            return;
        LearnInstanceSize(static_cast<ScriptFunction*>(newTarget)->Node(), static_cast<Object*>(object.AsCell()));
    }

    // Runs a whole script in the current realm, as compiled code where possible and on the syntax
    // tree otherwise. Either way the declarations are made before the first statement runs.
    void Interpreter::RunScript(Value& out, CompiledScript& script)
    {
        Realm* realm = m_runtime->CurrentRealm();
        auto* global = realm != nullptr ? static_cast<Environment*>(realm->GlobalEnvironment()) : nullptr;
        if (global == nullptr)
            m_runtime->ThrowTypeError("The current realm has no global environment.");
        FunctionCode* code = CompileProgram(script);
        // The realm's global this, else its global object.
        Object* globalThis = realm->GlobalThis() != nullptr ? realm->GlobalThis() : realm->GlobalObject();
        const Value thisValue = globalThis != nullptr ? Value::FromCell(globalThis) : Value();
        if (code == nullptr)
        {
            // No code has two causes. Without a tree there is nothing left to run, which is an
            // error; a refused unit still has its tree and is evaluated on that.
            if (script.program == nullptr)
                FunctionCallCannotRun(m_runtime, "a script without its syntax tree");
            RunScriptOnTree(out, script, global, thisValue);
            return;
        }
        Frame* frame = PushFrame(m_currentFrame, *code, thisValue, nullptr, 0, false, script.program->strict);
        frame->returnsToLoop = 0;
        // A script has no function object, so the script, node and environments are filled in by
        // hand here, before GlobalDeclarationInstantiation reads the environment.
        frame->script = &script;
        frame->currentNode = script.program;
        frame->environment = CellRef(global);
        frame->entryEnvironment = frame->environment;
        // RunEntryFrame cleans up once it has been entered. A throw before that, such as a name
        // declared twice, would leave the frame on the stack without this handler.
        try
        {
            GlobalDeclarationInstantiation(*script.program, frame);
        }
        catch (...)
        {
            PopFrame(frame, frame->caller);
            ReleaseFrame(frame);
            throw;
        }
        out = RunEntryFrame(frame, nullptr);
    }

    void Interpreter::RunScriptOnTree(Value& out, CompiledScript& script, Environment* global, const Value& thisValue)
    {
        Frame* frame = PushTreeFrame(m_currentFrame);
        // Evaluating the tree can throw at almost any point, so the frame is popped by a
        // destructor and not at the end of the method.
        struct PopOnExit
        {
            Interpreter* interpreter;
            Frame* frame;
            ~PopOnExit() { interpreter->PopTreeFrame(frame); }
        } pop{this, frame};
        frame->script = &script;
        frame->strict = script.program->strict ? 1 : 0;
        frame->thisValue = thisValue;
        frame->currentNode = script.program;
        frame->environment = CellRef(global);
        frame->entryEnvironment = frame->environment;
        GlobalDeclarationInstantiation(*script.program, frame);
        EvaluateStatementList(script.program->body, frame);
        // Read while the frame is still in place, as pop removes it after this assignment.
        out = frame->completionValue;
    }

    // Walks outwards past frames of the built-ins script; a frame without a script counts as a
    // match. CallerSourceName and GetIncumbentRealm cast the result back to a Frame, and
    // GetIncumbentRealm also compares it as an identity. It refers to a frame on the stack, so it
    // must not be used once that frame is gone.
    const void* Interpreter::InnermostFrameMarker() const noexcept
    {
        for (Frame* frame = m_currentFrame; frame != nullptr; frame = frame->caller)
            if (frame->script == nullptr || !frame->script->isBuiltinsScript)
                return frame;
        return nullptr;
    }

    Realm* Interpreter::GetIncumbentRealm()
    {
        const void* marker = InnermostFrameMarker();
        // The host's realm counts as long as the innermost visible frame is the one noted with it.
        // Once script called by the host pushes a frame of its own, the markers differ and that
        // frame decides.
        if (hostIncumbentRealm != nullptr && hostIncumbentMarker == marker)
            return hostIncumbentRealm;
        const Frame* frame = static_cast<const Frame*>(marker);
        if (frame == nullptr)
            return nullptr;
        // A function answers with its own realm; a frame without a function, such as a script's
        // top level, uses the realm kept in the frame.
        if (frame->function != nullptr)
            return frame->function->GetRealm();
        return frame->realm;
    }

    // Appends one line for each visible frame, innermost first. Built-ins frames are passed over
    // at every step, so they do not use up the limit.
    void Interpreter::AppendStackTrace(Utf16Builder& out, uint32_t limit, Object* startFunction)
    {
        Frame* frame = StackTraceVisibleFrame(m_currentFrame);
        if (startFunction != nullptr)
        {
            // Drops the frames down to and including the innermost one of startFunction. With a, b
            // and c from the inside out and startFunction b, the trace begins at c. If the
            // function is not on the stack, nothing is written.
            while (frame != nullptr && static_cast<Object*>(frame->function) != startFunction)
                frame = StackTraceVisibleFrame(frame->caller);
            if (frame == nullptr)
                return;
            frame = StackTraceVisibleFrame(frame->caller);
        }
        // Sixteen lines at most: a limit of 10 stays 10, while 100 becomes 16.
        const uint32_t count = limit < 16 ? limit : 16;
        const StackPlaceHook hook = m_runtime->GetStackPlaceHook();
        for (uint32_t written = 0; written < count && frame != nullptr; ++written)
        {
            // The lengths given to Append here and below count the UTF-16 units of each literal,
            // so they must change together with the text.
            out.Append(u"\n    at ", 8);
            if (frame->function != nullptr)
            {
                const FunctionNode* node = frame->function->Node();
                if (node != nullptr && node->name && node->name->Length() != 0)
                    out.Append(node->name->Data(), node->name->Length());
                else
                    out.Append(u"<anonymous>", 11);
                out.Append(u" (", 2);
            }
            const Node* position = CurrentSourceNode(frame);
            if (hook != nullptr)
            {
                // The hook receives the place before it is printed and may rewrite it, which is
                // why the name, line and column are taken from place afterwards. Without a source
                // node, line and column start at 0.
                StackPlace place;
                if (frame->script != nullptr)
                {
                    place.name = frame->script->SourceName();
                    place.dynamicCode = frame->script->isDynamicCode;
                }
                place.line = position != nullptr ? static_cast<uint32_t>(position->line) : 0;
                place.column = position != nullptr ? static_cast<uint32_t>(position->column) : 0;
                hook(frame->function != nullptr ? frame->function->GetRealm() : frame->realm, place,
                     m_runtime->StackPlaceHookContext());
                out.AppendUtf8(place.name);
                out.Append(u':');
                StackTraceAppendNumber(out, static_cast<int32_t>(place.line));
                out.Append(u':');
                StackTraceAppendNumber(out, static_cast<int32_t>(place.column));
            }
            else
            {
                if (frame->script != nullptr)
                    out.AppendUtf8(frame->script->SourceName());
                out.Append(u':');
                StackTraceAppendNumber(out, position != nullptr ? position->line : 0);
                out.Append(u':');
                StackTraceAppendNumber(out, position != nullptr ? position->column : 0);
            }
            // Closes the bracket opened after the function name. A function f gives "at f
            // (name:3:7)", and a frame without a function gives "at name:3:7".
            if (frame->function != nullptr)
                out.Append(u')');
            frame = StackTraceVisibleFrame(frame->caller);
        }
    }
}
