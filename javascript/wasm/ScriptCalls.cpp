// Calls across the boundary: script calling WebAssembly functions, and
// WebAssembly calling script callables through host wrappers, with traps and
// exceptions crossing both ways.

#include "javascript/wasm/ScriptObjects.h"

#include "core/Format.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript::wasm
{
    namespace
    {
        // Writes a host callable's return value into the result slots.
        void StoreHostResults(Runtime* runtime, const SubType& type, const core::Array<SubType>& types,
                              const Value& returned, uint64_t* slots)
        {
            const uint64_t count = type.results.Count();
            if (count == 0)
                return;
            if (count == 1)
            {
                slots[0] = ToWebAssemblyValue(runtime, CanonicalValueType(type.results[0], types), returned);
                return;
            }
            if (!returned.IsObject())
                runtime->ThrowTypeError(
                    core::StringView("The results of a function of more than one result must be iterable"));
            ValueArray values;
            IterableToList(runtime, returned, values);
            if (values.Count() != count)
                runtime->ThrowTypeError(core::StringView("The function gave the wrong number of results"));
            // Converted in full before any slot is written: a conversion may
            // call back into WebAssembly.
            core::Array<uint64_t> converted;
            for (uint64_t i = 0; i < count; ++i)
                converted.PushBack(ToWebAssemblyValue(runtime, CanonicalValueType(type.results[i], types), values[i]));
            for (uint64_t i = 0; i < count; ++i)
                slots[i] = converted[i];
        }
    }

    [[noreturn]] void ThrowWasmError(Runtime* runtime, uint32_t slot, core::StringView message)
    {
        CellRef error = runtime->NewError(static_cast<uint8_t>(javascript::ErrorKind::Error), message);
        error.As<Object>()->SetPrototypeOf(runtime->CurrentRealm()->Intrinsic(slot));
        Throw(Value(static_cast<CellRef&&>(error)));
    }

    RecordObject* JSTagOf(Runtime* runtime)
    {
        return static_cast<RecordObject*>(runtime->CurrentRealm()->Intrinsic(JSTagSlot));
    }

    Value ExceptionValue(Runtime* runtime, ExceptionInstance* exception)
    {
        WasmExecutor& executor = runtime->GetWasmExecutor();
        if (executor.IsJSTag(exception->tag) && exception->values.Count() > 0)
            return executor.ExternValue(exception->values[0]);
        // An exception that came from script goes back as its own object.
        if (Object* known = executor.FindObject(exception))
            return Value::FromCell(known);
        return Value(CellRef(runtime->GetHeap().NewCell<RecordObject>(
            runtime, runtime->CurrentRealm()->Intrinsic(ExceptionPrototypeSlot), ObjectKind::WasmException,
            ScriptStore::Of(exception->store), exception, &executor)));
    }

    [[noreturn]] void ThrowTrap(Runtime* runtime, int code, ExceptionInstance* exception)
    {
        if (code == TrapException && exception != nullptr)
            Throw(ExceptionValue(runtime, exception));
        if (code == TrapCallStackExhausted)
            runtime->ThrowRangeError(core::StringView("Maximum call stack size exceeded"));
        ThrowWasmError(runtime, RuntimeErrorPrototypeSlot, core::StringView(TrapMessage(code)));
    }

    void CallWasmFunction(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        FunctionInstance& function = *static_cast<WasmFunction*>(context->callee)->Function();
        const SubType& type = function.Type();
        const core::Array<SubType>& types = function.module->types;
        // A v128 parameter fails its conversion before the call, a v128 result after the body ran.
        WasmExecutor& wasmExecutor = runtime->GetWasmExecutor();
        wasmExecutor.SweepExterns();
        core::Array<uint64_t> slots;
        {
            // Converted arguments are ours until the call takes them.
            WasmExecutor::SweepGuard guard(wasmExecutor);
            for (uint64_t i = 0; i < type.params.Count(); ++i)
                slots.PushBack(
                    ToWebAssemblyValue(runtime, CanonicalValueType(type.params[i], types), *context->Argument(i)));
        }
        Executor& executor = wasmExecutor.GetExecutor();
        const int code = executor.Invoke(function, slots);
        if (code != TrapNone)
            ThrowTrap(runtime, code, code == TrapException ? executor.TakePendingException() : nullptr);
        const uint64_t count = type.results.Count();
        if (count == 0)
        {
            *out = Value();
            return;
        }
        if (count == 1)
        {
            *out = ToJSValue(runtime, type.results[0], slots[0]);
            return;
        }
        CellRef array = runtime->NewArray();
        for (uint64_t i = 0; i < count; ++i)
            array.As<Object>()->SetIndex(static_cast<uint32_t>(i), ToJSValue(runtime, type.results[i], slots[i]));
        *out = Value(static_cast<CellRef&&>(array));
    }

    FunctionInstance* MakeHostWrapper(Runtime* runtime, ScriptStore& store, const ModuleRef& module, uint32_t typeIndex,
                                      const Value& callable, Realm* incumbent)
    {
        ScriptStore* owner = &store;
        // The callable and its incumbent realm live in the store's anchor,
        // where the cycle collector sees them.
        const uint32_t callableIndex = owner->AddValue(callable);
        const uint32_t realmIndex = owner->AddValue(incumbent != nullptr ? Value::FromCell(incumbent) : Value());
        auto call = [runtime, owner, module, typeIndex, callableIndex, realmIndex](uint64_t* slots) -> int {
            WasmExecutor& executor = runtime->GetWasmExecutor();
            const SubType& type = module->types[typeIndex];
            const Value callable = owner->ValueAt(callableIndex);
            const Value realmValue = owner->ValueAt(realmIndex);
            CellRef incumbentRealm(realmValue.IsUndefined() ? runtime->CurrentRealm() : realmValue.AsCell());
            try
            {
                // A v128 parameter fails its conversion before the callable runs, a v128 result
                // once it has returned.
                ValueArray arguments;
                for (uint64_t i = 0; i < type.params.Count(); ++i)
                    arguments.PushBack(ToJSValue(runtime, type.params[i], slots[i]));
                if (!callable.IsObject() || !static_cast<Object*>(callable.AsCell())->IsCallable())
                {
                    core::String message;
                    core::Format(message, "{0} is not a function", DescribeValue(runtime, callable));
                    runtime->ThrowTypeError(message.View());
                }
                RealmScope realm(runtime, runtime->GetFunctionRealm(callable));
                Value returned;
                runtime->CallWithRealms(returned, callable, incumbentRealm.As<Realm>(), Value(), arguments.Data(),
                                        arguments.Count());
                StoreHostResults(runtime, type, module->types, returned, slots);
                return TrapNone;
            }
            catch (const ThrownValue& thrown)
            {
                const Value& value = thrown.GetValue();
                if (RecordObject* object = AsRecordObject(value, ObjectKind::WasmException))
                {
                    owner->Keep(object->GetStore());
                    executor.GetExecutor().SetPendingException(object->Record<ExceptionInstance>());
                    return TrapException;
                }
                // Any other value travels wrapped under the realm's JavaScript tag.
                RecordObject* tag = JSTagOf(runtime);
                owner->Keep(tag->GetStore());
                ExceptionInstance* exception = owner->NewException();
                exception->tag = tag->Record<TagInstance>();
                exception->values.PushBack(executor.ExternWord(value));
                executor.GetExecutor().SetPendingException(exception);
                return TrapException;
            }
        };
        return store.NewHostFunction(module, typeIndex, static_cast<decltype(call)&&>(call));
    }
}
