// The WebAssembly namespace: its interfaces, their members, the error
// classes and JSTag.

#include "javascript/wasm/ScriptObjects.h"

#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/ErrorBuiltins.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/builtins/PropertyDescriptors.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>

namespace javascript
{
    // ---- WebAssembly
    wasm::WasmExecutor& Runtime::GetWasmExecutor()
    {
        if (m_wasmExecutor == nullptr)
            m_wasmExecutor = new wasm::WasmExecutor(this);
        return *m_wasmExecutor;
    }

    void Runtime::DestroyWasmExecutor(bool values) noexcept
    {
        if (m_wasmExecutor == nullptr)
            return;
        if (values)
        {
            m_wasmExecutor->ReleaseValues();
            return;
        }
        delete m_wasmExecutor;
        m_wasmExecutor = nullptr;
    }
    // ---- end of WebAssembly block
}

namespace javascript::wasm
{
    namespace
    {
        constexpr uint8_t WEC = PropertyAttribute::Default;
        constexpr uint8_t WC = PropertyAttribute::Writable | PropertyAttribute::Configurable;
        constexpr uint8_t EC = PropertyAttribute::Enumerable | PropertyAttribute::Configurable;

        struct ErrorClass
        {
            const char* name;
            uint32_t slot;
        };

        const ErrorClass kErrorClasses[3] = {
            {"CompileError", CompileErrorPrototypeSlot},
            {"LinkError", LinkErrorPrototypeSlot},
            {"RuntimeError", RuntimeErrorPrototypeSlot},
        };

        Object* Slot(Runtime* runtime, uint32_t slot) { return runtime->CurrentRealm()->Intrinsic(slot); }

        [[noreturn]] void TypeError(Runtime* runtime, const core::String& message)
        {
            runtime->ThrowTypeError(message.View());
        }

        Value GetName(Runtime* runtime, const Value& object, const char* name)
        {
            StringRef key = runtime->Intern(core::StringView(name));
            return GetV(runtime, object, key.Get());
        }

        void DefineMethod(Runtime* runtime, Object* holder, const char* name, NativeCallback callback, int32_t length)
        {
            runtime->DefineNativeMethodOnDemand(holder, runtime->Intern(core::StringView(name)).Get(), callback, length,
                                                WEC, nullptr);
        }

        void DefineData(Object* holder, const char* name, const Value& value, uint8_t attributes)
        {
            holder->DefineDataProperty(core::StringView(name), value, attributes);
        }

        void NeedNew(CallContext* context, const char* name)
        {
            if (context->newTarget != nullptr)
                return;
            core::String message;
            core::Format(message, "WebAssembly.{0} must be invoked with 'new'", name);
            TypeError(context->runtime, message);
        }

        RecordObject* ThisRecord(CallContext* context, ObjectKind kind, const char* operation)
        {
            RecordObject* object = AsRecordObject(*context->thisValue, kind);
            if (object != nullptr)
                return object;
            core::String message;
            core::Format(message, "{0} called on incompatible receiver {1}", operation,
                         DescribeValue(context->runtime, *context->thisValue));
            TypeError(context->runtime, message);
        }

        const ModuleRef& ModuleArgument(CallContext* context, const char* name)
        {
            const Value& value = *context->Argument(0);
            if (value.IsObject() && static_cast<Object*>(value.AsCell())->Kind() == ObjectKind::WasmModule)
                return static_cast<ModuleObject*>(value.AsCell())->GetModule();
            core::String message;
            core::Format(message, "{0}: Argument 0 must be a WebAssembly.Module", name);
            TypeError(context->runtime, message);
        }

        RecordObject* TagArgument(CallContext* context, const char* name)
        {
            RecordObject* tag = AsRecordObject(*context->Argument(0), ObjectKind::WasmTag);
            if (tag != nullptr)
                return tag;
            core::String message;
            core::Format(message, "{0}: Argument 0 must be a WebAssembly.Tag", name);
            TypeError(context->runtime, message);
        }

        // The bytes of an ArrayBuffer, typed array or DataView (a detached or
        // out-of-bounds one gives none); false for anything else.
        bool CopyBufferSource(const Value& value, core::Array<uint8_t>& out)
        {
            if (!value.IsObject())
                return false;
            Object* object = static_cast<Object*>(value.AsCell());
            const uint8_t* data = nullptr;
            uint64_t length = 0;
            switch (object->Kind())
            {
            case ObjectKind::ArrayBuffer:
            {
                auto* buffer = static_cast<ArrayBufferObject*>(object);
                if (!buffer->IsDetached())
                {
                    data = buffer->DataPointer();
                    length = buffer->ByteLength();
                }
                break;
            }
            case ObjectKind::TypedArray:
            {
                auto* array = static_cast<TypedArrayObject*>(object);
                ArrayBufferObject* buffer = array->Buffer();
                if (buffer != nullptr && !buffer->IsDetached() && !TypedArrayObject::IsOutOfBounds(array))
                {
                    data = buffer->DataPointer() + array->byteOffset;
                    length = TypedArrayObject::GetLength(array) * ElementSize(array->kind);
                }
                break;
            }
            case ObjectKind::DataView:
            {
                auto* view = static_cast<DataViewObject*>(object);
                ArrayBufferObject* buffer = view->Buffer();
                if (buffer != nullptr && !buffer->IsDetached() && !DataViewObject::IsOutOfBounds(view))
                {
                    data = buffer->DataPointer() + view->byteOffset;
                    length = DataViewObject::GetByteLength(view);
                }
                break;
            }
            default: return false;
            }
            out.Resize(length);
            if (length > 0)
                std::memcpy(out.Data(), data, length);
            return true;
        }

        bool ParseValueType(Runtime* runtime, const Value& value, ValueType& out)
        {
            StringRef text = ToString(runtime, value);
            const core::String name = text->ToUtf8();
            const core::StringView view = name.View();
            struct Row
            {
                const char* name;
                ValueType type;
            };
            static const Row rows[] = {
                {"i32", I32Type},
                {"i64", I64Type},
                {"f32", F32Type},
                {"f64", F64Type},
                {"v128", V128Type},
                {"funcref", ValueType::Reference(heap::Func, true)},
                {"anyfunc", ValueType::Reference(heap::Func, true)},
                {"externref", ValueType::Reference(heap::Extern, true)},
                {"exnref", ValueType::Reference(heap::Exn, true)},
            };
            for (const Row& row : rows)
                if (view == core::StringView(row.name))
                {
                    out = row.type;
                    return true;
                }
            return false;
        }

        uint64_t ToUnsignedLong(Runtime* runtime, const Value& value, const char* name)
        {
            double x = ToNumber(runtime, value);
            core::String message;
            if (!std::isfinite(x))
            {
                core::Format(message, "{0} must be a finite number", name);
                TypeError(runtime, message);
            }
            x = std::trunc(x);
            if (x < 0 || x > 4294967295.0)
            {
                core::Format(message, "{0} must be within the range of an unsigned long", name);
                TypeError(runtime, message);
            }
            return static_cast<uint64_t>(x);
        }

        // A size or index of a memory or table: a BigInt within u64 for the
        // 64-bit address type, else an unsigned long that is no BigInt.
        uint64_t ToAddress(Runtime* runtime, const Value& value, bool is64, const char* name)
        {
            core::String message;
            if (is64)
            {
                BigIntRef big = ToBigInt(runtime, value);
                const PrimitiveBigInt& x = *big.Get();
                if (x.IsZero())
                    return 0;
                if (x.IsNegative() || x.Magnitude().Limbs().Count() > 1)
                {
                    core::Format(message, "{0} must be within the range of a u64", name);
                    TypeError(runtime, message);
                }
                return x.Magnitude().Limbs()[0];
            }
            if (value.IsBigInt())
            {
                core::Format(message, "{0} must be a number for an address type of i32", name);
                TypeError(runtime, message);
            }
            return ToUnsignedLong(runtime, value, name);
        }

        Value AddressToValue(uint64_t n, bool is64)
        {
            if (is64)
                return Value(NewBigInt(core::BigUnsigned(n), false));
            return Value::Number(static_cast<double>(n));
        }

        // True for the 64-bit address type.
        bool ReadAddressType(Runtime* runtime, const Value& descriptor)
        {
            const Value address = GetName(runtime, descriptor, "address");
            if (address.IsUndefined())
                return false;
            StringRef text = ToString(runtime, address);
            const core::String name = text->ToUtf8();
            if (name.View() == core::StringView("i32"))
                return false;
            if (name.View() == core::StringView("i64"))
                return true;
            core::String message;
            core::Format(message, "'{0}' is not an address type", name);
            TypeError(runtime, message);
        }

        // initial or minimum (exactly one) and an optional maximum.
        void ReadLimits(Runtime* runtime, const Value& descriptor, bool is64, uint64_t& min, uint64_t& max,
                        uint8_t& hasMax)
        {
            const Value initial = GetName(runtime, descriptor, "initial");
            uint64_t initialValue = 0;
            if (!initial.IsUndefined())
                initialValue = ToAddress(runtime, initial, is64, "initial");
            const Value maximum = GetName(runtime, descriptor, "maximum");
            hasMax = 0;
            if (!maximum.IsUndefined())
            {
                max = ToAddress(runtime, maximum, is64, "maximum");
                hasMax = 1;
            }
            const Value minimum = GetName(runtime, descriptor, "minimum");
            uint64_t minimumValue = 0;
            if (!minimum.IsUndefined())
                minimumValue = ToAddress(runtime, minimum, is64, "minimum");
            if (!initial.IsUndefined() && !minimum.IsUndefined())
                runtime->ThrowTypeError(core::StringView("The descriptor cannot have both initial and minimum"));
            if (initial.IsUndefined() && minimum.IsUndefined())
                runtime->ThrowTypeError(core::StringView("The descriptor needs an initial size"));
            min = initial.IsUndefined() ? minimumValue : initialValue;
        }

        // A module for one function type [params] -> [], its type canonical.
        ModuleRef TypeModule(const core::Array<ValueType>& params)
        {
            ModuleRef module(new Module());
            SubType type;
            type.params = params;
            type.groupStart = 0;
            type.groupSize = 1;
            module->types.PushBack(static_cast<SubType&&>(type));
            TypeRegistry::Get().Canonicalize(module->types, 0, 1);
            return module;
        }

        RecordObject* MakeRecordObject(Runtime* runtime, uint32_t prototypeSlot, Object* prototype, ObjectKind kind,
                                       const std::shared_ptr<ScriptStore>& store, void* record)
        {
            if (prototype == nullptr)
                prototype = Slot(runtime, prototypeSlot);
            RecordObject* object = runtime->GetHeap().NewCell<RecordObject>(runtime, prototype, kind, store, record,
                                                                            &runtime->GetWasmExecutor());
            if (kind == ObjectKind::WasmMemory)
            {
                const bool shared = static_cast<MemoryInstance*>(record)->shared != 0;
                object->Held().PushBack(Value::FromCell(runtime->CurrentRealm()->Intrinsic(
                    shared ? BinarySlot::SharedArrayBufferPrototype : BinarySlot::ArrayBufferPrototype)));
            }
            return object;
        }

        // The one object of a record: found, or made over the store.
        Value RecordValue(Runtime* runtime, uint32_t prototypeSlot, ObjectKind kind,
                          const std::shared_ptr<ScriptStore>& store, void* record)
        {
            if (Object* found = runtime->GetWasmExecutor().FindObject(record))
                return Value::FromCell(found);
            return Value(CellRef(MakeRecordObject(runtime, prototypeSlot, nullptr, kind, store, record)));
        }

        RecordObject* MakeTag(Runtime* runtime, Object* prototype, const core::Array<ValueType>& params)
        {
            std::shared_ptr<ScriptStore> store = NewScriptStore(runtime);
            TagInstance* tag = store->NewTag();
            tag->module = TypeModule(params);
            tag->typeIndex = 0;
            tag->canonical = tag->module->types[0].canonical;
            return MakeRecordObject(runtime, TagPrototypeSlot, prototype, ObjectKind::WasmTag, store, tag);
        }

        Value NewPlainObject(Runtime* runtime)
        {
            return Value(CellRef(runtime->GetHeap().NewPlainObject(
                runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype))));
        }

        Value MakeModuleObject(Runtime* runtime, const uint8_t* bytes, uint64_t length, Object* prototype)
        {
            core::String error;
            ModuleRef module = Compile(bytes, length, error);
            if (!module)
            {
                core::String message;
                core::Format(message, "WebAssembly.Module(): {0}", error);
                ThrowWasmError(runtime, CompileErrorPrototypeSlot, message.View());
            }
            return Value(CellRef(runtime->GetHeap().NewCell<ModuleObject>(runtime, prototype, module)));
        }

        void CheckImportObject(Runtime* runtime, const Value& imports)
        {
            if (!imports.IsUndefined() && !imports.IsObject())
                runtime->ThrowTypeError(core::StringView("The import object must be an object"));
        }

        // A LinkError "Import {module}.{field}: {what}".
        [[noreturn]] void ThrowImportError(Runtime* runtime, const Import& import, core::StringView what)
        {
            core::String message;
            core::Format(message, "Import {0}.{1}: {2}", import.moduleName, import.fieldName, what);
            ThrowWasmError(runtime, LinkErrorPrototypeSlot, message.View());
        }

        // Why a value cannot serve as the import, or null when it can.
        const char* ImportValueProblem(const Module& module, const Import& import, const Value& value)
        {
            switch (import.kind)
            {
            case ExternalFunction:
                return value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable()
                           ? nullptr
                           : "function import requires a callable";
            case ExternalTable:
                return AsRecordObject(value, ObjectKind::WasmTable) != nullptr ? nullptr
                                                                                : "table import requires a WebAssembly.Table";
            case ExternalMemory:
                return AsRecordObject(value, ObjectKind::WasmMemory) != nullptr
                           ? nullptr
                           : "memory import requires a WebAssembly.Memory";
            case ExternalGlobal:
            {
                if (AsRecordObject(value, ObjectKind::WasmGlobal) != nullptr)
                    return nullptr;
                const ValueType type = CanonicalValueType(import.global.type, module.types);
                if (type.kind == ValueKind::I64 && !value.IsBigInt())
                    return "global import of type i64 requires a BigInt or a WebAssembly.Global";
                if (type.kind == ValueKind::V128)
                    return "global import of type v128 requires a WebAssembly.Global";
                if (!type.IsReference() && type.kind != ValueKind::I64 && !value.IsNumber())
                    return "global import requires a Number or a WebAssembly.Global";
                if (import.global.isMutable)
                    return "mutable global import requires a WebAssembly.Global";
                return nullptr;
            }
            default:
                return AsRecordObject(value, ObjectKind::WasmTag) != nullptr ? nullptr
                                                                              : "tag import requires a WebAssembly.Tag";
            }
        }

        // Every import's value from the import object, in import order, each checked against its
        // kind as it is read, so that a getter of a later import does not run after one fails.
        void ReadImports(Runtime* runtime, const Module& module, const Value& imports, ValueArray& out)
        {
            if (module.imports.Count() > 0 && !imports.IsObject())
                runtime->ThrowTypeError(core::StringView("The module has imports, but no object to read them from"));
            for (uint64_t i = 0; i < module.imports.Count(); ++i)
            {
                const Import& import = module.imports[i];
                StringRef moduleKey = runtime->StringFromUtf8(import.moduleName.View());
                moduleKey = runtime->AdoptString(*moduleKey.Get());
                const Value holder = GetV(runtime, imports, moduleKey.Get());
                if (!holder.IsObject())
                {
                    core::String message;
                    core::Format(message, "Import {0}: the module is not an object", import.moduleName);
                    runtime->ThrowTypeError(message.View());
                }
                StringRef fieldKey = runtime->StringFromUtf8(import.fieldName.View());
                fieldKey = runtime->AdoptString(*fieldKey.Get());
                const Value value = GetV(runtime, holder, fieldKey.Get());
                if (const char* problem = ImportValueProblem(module, import, value))
                    ThrowImportError(runtime, import, core::StringView(problem));
                out.PushBack(value);
            }
        }

        // Links and instantiates; the instance object keeps its store.
        Value Instantiate(Runtime* runtime, const ModuleRef& module, const ValueArray& values, Object* prototype)
        {
            WasmExecutor& executor = runtime->GetWasmExecutor();
            std::shared_ptr<ScriptStore> store = NewScriptStore(runtime);
            store->UseExecutor(executor.GetExecutor());
            ScriptRunner* runner = runtime->GetScriptRunner();
            Realm* incumbent = runner != nullptr ? runner->GetIncumbentRealm() : nullptr;
            if (incumbent == nullptr)
                incumbent = runtime->CurrentRealm();
            core::Array<ExternalValue> externals;
            // The stores of imported tables and reference globals: segments and code of this
            // instance may write its functions into them, so each must keep this store.
            core::Array<std::shared_ptr<ScriptStore>> writtenStores;
            for (uint64_t i = 0; i < module->imports.Count(); ++i)
            {
                const Import& import = module->imports[i];
                const Value& value = values[i];
                ExternalValue external;
                external.kind = import.kind;
                switch (import.kind)
                {
                case ExternalFunction:
                    if (WasmFunction* function = AsWasmFunction(value))
                    {
                        external.item = function->Function();
                        store->Keep(ScriptStore::Of(function->Function()->store));
                    }
                    else if (value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable())
                        external.item = MakeHostWrapper(runtime, *store, module, import.index, value, incumbent);
                    else
                        ThrowImportError(runtime, import, core::StringView("function import requires a callable"));
                    break;
                case ExternalGlobal:
                    if (RecordObject* globalObject = AsRecordObject(value, ObjectKind::WasmGlobal))
                    {
                        external.item = globalObject->Record<GlobalInstance>();
                        store->Keep(globalObject->GetStore());
                        const GlobalInstance* global = globalObject->Record<GlobalInstance>();
                        if (global->isMutable && global->type.IsReference())
                            writtenStores.PushBack(globalObject->GetStore());
                    }
                    else
                    {
                        if (const char* problem = ImportValueProblem(*module, import, value))
                            ThrowImportError(runtime, import, core::StringView(problem));
                        const ValueType type = CanonicalValueType(import.global.type, module->types);
                        GlobalInstance* global = store->NewGlobal();
                        global->type = type;
                        try
                        {
                            global->raw[0] = ToWebAssemblyValue(runtime, type, value);
                        }
                        catch (const ThrownValue&)
                        {
                            ThrowImportError(runtime, import, core::StringView("the value is not of the global's type"));
                        }
                        external.item = global;
                    }
                    break;
                case ExternalMemory:
                    if (RecordObject* memory = AsRecordObject(value, ObjectKind::WasmMemory))
                    {
                        external.item = memory->Record<MemoryInstance>();
                        store->Keep(memory->GetStore());
                    }
                    else
                        ThrowImportError(runtime, import, core::StringView("memory import requires a WebAssembly.Memory"));
                    break;
                case ExternalTable:
                    if (RecordObject* table = AsRecordObject(value, ObjectKind::WasmTable))
                    {
                        external.item = table->Record<TableInstance>();
                        store->Keep(table->GetStore());
                        writtenStores.PushBack(table->GetStore());
                    }
                    else
                        ThrowImportError(runtime, import, core::StringView("table import requires a WebAssembly.Table"));
                    break;
                default:
                    if (RecordObject* tag = AsRecordObject(value, ObjectKind::WasmTag))
                    {
                        external.item = tag->Record<TagInstance>();
                        store->Keep(tag->GetStore());
                    }
                    else
                        ThrowImportError(runtime, import, core::StringView("tag import requires a WebAssembly.Tag"));
                    break;
                }
                externals.PushBack(external);
            }
            core::String error;
            ErrorKind kind = ErrorKind::LinkError;
            uint64_t failedImport = Store::NoImport;
            Instance* instance = store->Instantiate(module, externals, error, kind, &failedImport);
            // Even a failed instantiation may have written functions into them before it failed.
            for (const std::shared_ptr<ScriptStore>& written : writtenStores)
                written->Keep(store);
            if (instance == nullptr)
            {
                if (ExceptionInstance* exception = store->TakeStartException())
                    Throw(ExceptionValue(runtime, exception));
                // The store's texts are whole: a link check's names its import here, allocation
                // failures carry their own prefix and segment failures and traps stand alone.
                if (kind == ErrorKind::LinkError && failedImport != Store::NoImport)
                    ThrowImportError(runtime, module->imports[failedImport], error.View());
                switch (kind)
                {
                case ErrorKind::CompileError: ThrowWasmError(runtime, CompileErrorPrototypeSlot, error.View());
                case ErrorKind::LinkError: ThrowWasmError(runtime, LinkErrorPrototypeSlot, error.View());
                case ErrorKind::RangeError:
                    if (error.View() == core::StringView(TrapMessage(TrapCallStackExhausted)))
                        runtime->ThrowRangeError(core::StringView("Maximum call stack size exceeded"));
                    runtime->ThrowRangeError(error.View());
                default: ThrowWasmError(runtime, RuntimeErrorPrototypeSlot, error.View());
                }
            }
            RecordObject* object =
                MakeRecordObject(runtime, InstancePrototypeSlot, prototype, ObjectKind::WasmInstance, store, instance);
            Value result = Value(CellRef(object));
            for (const Value& value : values)
                object->Held().PushBack(value);
            CellRef exports(runtime->GetHeap().NewPlainObject(runtime, nullptr));
            for (const Export& item : module->exports)
            {
                Value value;
                switch (item.kind)
                {
                case ExternalFunction: value = executor.FunctionObject(instance->functions[item.index]); break;
                case ExternalGlobal:
                    value = RecordValue(runtime, GlobalPrototypeSlot, ObjectKind::WasmGlobal, store,
                                        instance->globals[item.index]);
                    break;
                case ExternalMemory:
                    value = RecordValue(runtime, MemoryPrototypeSlot, ObjectKind::WasmMemory, store,
                                        instance->memories[item.index]);
                    break;
                case ExternalTable:
                    value = RecordValue(runtime, TablePrototypeSlot, ObjectKind::WasmTable, store,
                                        instance->tables[item.index]);
                    break;
                default:
                    value = RecordValue(runtime, TagPrototypeSlot, ObjectKind::WasmTag, store,
                                        instance->tags[item.index]);
                    break;
                }
                exports.As<Object>()->DefineDataProperty(item.name.View(), value, PropertyAttribute::Default);
            }
            SetIntegrityLevel(runtime, exports.As<Object>(), true);
            object->Extra() = Value(static_cast<CellRef&&>(exports));
            return result;
        }

        // ---- deferred instantiation

        void SettleWith(Runtime* runtime, PromiseObject* promise, const Value& resolution)
        {
            runtime->ResolvePromise(promise, resolution);
        }

        void InstantiateJob(Value* out, CallContext* context)
        {
            auto* closure = static_cast<ClosureFunction*>(context->callee);
            Runtime* runtime = context->runtime;
            PromiseObject* promise = static_cast<PromiseObject*>(closure->Captured(0)->AsCell());
            try
            {
                const Value& moduleObject = *closure->Captured(1);
                ValueArray values;
                Object* array = static_cast<Object*>(closure->Captured(2)->AsCell());
                const double count = LengthOfArrayLike(runtime, array);
                for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i)
                {
                    Value item;
                    array->GetIndex(item, i);
                    values.PushBack(static_cast<Value&&>(item));
                }
                const ModuleRef& module = static_cast<ModuleObject*>(moduleObject.AsCell())->GetModule();
                Value instance = Instantiate(runtime, module, values, nullptr);
                if (closure->Captured(3)->AsBoolean())
                {
                    Value pair = NewPlainObject(runtime);
                    DefineData(static_cast<Object*>(pair.AsCell()), "module", moduleObject, WEC);
                    DefineData(static_cast<Object*>(pair.AsCell()), "instance", instance, WEC);
                    SettleWith(runtime, promise, pair);
                }
                else
                    SettleWith(runtime, promise, instance);
            }
            catch (const ThrownValue& thrown)
            {
                runtime->RejectPromise(promise, thrown.GetValue());
            }
            *out = Value();
        }

        void InstantiateLater(Runtime* runtime, const Value& promise, const Value& moduleObject, const Value& imports,
                              bool pair)
        {
            const ModuleRef& module = static_cast<ModuleObject*>(moduleObject.AsCell())->GetModule();
            ValueArray values;
            ReadImports(runtime, *module, imports, values);
            CellRef array = runtime->NewArray();
            for (uint64_t i = 0; i < values.Count(); ++i)
                array.As<Object>()->SetIndex(static_cast<uint32_t>(i), values[i]);
            CellRef job = ClosureFunction::New(runtime, nullptr, runtime->WellKnownName(WellKnown::Empty), InstantiateJob, 4);
            ClosureFunction* closure = job.As<ClosureFunction>();
            *closure->Captured(0) = promise;
            *closure->Captured(1) = moduleObject;
            *closure->Captured(2) = Value(static_cast<CellRef&&>(array));
            *closure->Captured(3) = Value::Boolean(pair);
            runtime->QueueMicrotask(Value(static_cast<CellRef&&>(job)));
        }

        void ReadImportsJob(Value* out, CallContext* context)
        {
            auto* closure = static_cast<ClosureFunction*>(context->callee);
            Runtime* runtime = context->runtime;
            try
            {
                InstantiateLater(runtime, *closure->Captured(0), *closure->Captured(1), *closure->Captured(2), true);
            }
            catch (const ThrownValue& thrown)
            {
                runtime->RejectPromise(static_cast<PromiseObject*>(closure->Captured(0)->AsCell()), thrown.GetValue());
            }
            *out = Value();
        }

        // ---- namespace members

        void Validate(Value* out, CallContext* context)
        {
            core::Array<uint8_t> bytes;
            if (!CopyBufferSource(*context->Argument(0), bytes))
                context->runtime->ThrowTypeError(core::StringView("WebAssembly.validate(): Argument 0 must be a buffer source"));
            core::String error;
            ModuleRef module = Compile(bytes.Data(), bytes.Count(), error);
            *out = Value::Boolean(static_cast<bool>(module));
        }

        void CompileMember(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef promise = runtime->NewPromise();
            try
            {
                core::Array<uint8_t> bytes;
                if (!CopyBufferSource(*context->Argument(0), bytes))
                    runtime->ThrowTypeError(core::StringView("WebAssembly.compile(): Argument 0 must be a buffer source"));
                Value module = MakeModuleObject(runtime, bytes.Data(), bytes.Count(), Slot(runtime, ModulePrototypeSlot));
                runtime->ResolvePromise(promise.As<PromiseObject>(), module);
            }
            catch (const ThrownValue& thrown)
            {
                runtime->RejectPromise(promise.As<PromiseObject>(), thrown.GetValue());
            }
            *out = Value(static_cast<CellRef&&>(promise));
        }

        void InstantiateMember(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef promise = runtime->NewPromise();
            const Value& source = *context->Argument(0);
            const Value& imports = *context->Argument(1);
            try
            {
                CheckImportObject(runtime, imports);
                if (source.IsObject() && static_cast<Object*>(source.AsCell())->Kind() == ObjectKind::WasmModule)
                    InstantiateLater(runtime, Value::FromCell(promise.Get()), source, imports, false);
                else
                {
                    core::Array<uint8_t> bytes;
                    if (!CopyBufferSource(source, bytes))
                        runtime->ThrowTypeError(core::StringView("WebAssembly.instantiate(): Argument 0 must be a buffer "
                                                                 "source or a WebAssembly.Module object"));
                    *out = InstantiateToPromise(runtime, bytes.Data(), bytes.Count(), imports);
                    return;
                }
            }
            catch (const ThrownValue& thrown)
            {
                runtime->RejectPromise(promise.As<PromiseObject>(), thrown.GetValue());
            }
            *out = Value(static_cast<CellRef&&>(promise));
        }

        void ModuleConstruct(Value* out, CallContext* context)
        {
            NeedNew(context, "Module");
            Runtime* runtime = context->runtime;
            core::Array<uint8_t> bytes;
            if (!CopyBufferSource(*context->Argument(0), bytes))
                runtime->ThrowTypeError(core::StringView("WebAssembly.Module(): Argument 0 must be a buffer source"));
            CellRef prototype = runtime->GetPrototypeFromConstructor(*context, Slot(runtime, ModulePrototypeSlot));
            *out = MakeModuleObject(runtime, bytes.Data(), bytes.Count(), prototype.As<Object>());
        }

        const char* KindText(uint8_t kind)
        {
            static const char* const texts[] = {"function", "table", "memory", "global", "tag"};
            return kind < 5 ? texts[kind] : "tag";
        }

        Value UtfString(Runtime* runtime, const core::String& text)
        {
            return Value(runtime->StringFromUtf8(text.View()));
        }

        void ModuleExports(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const ModuleRef& module = ModuleArgument(context, "WebAssembly.Module.exports()");
            CellRef array = runtime->NewArray();
            for (uint64_t i = 0; i < module->exports.Count(); ++i)
            {
                Value entry = NewPlainObject(runtime);
                Object* object = static_cast<Object*>(entry.AsCell());
                DefineData(object, "name", UtfString(runtime, module->exports[i].name), WEC);
                DefineData(object, "kind", Value(runtime->NewString(core::StringView(KindText(module->exports[i].kind)))), WEC);
                array.As<Object>()->SetIndex(static_cast<uint32_t>(i), entry);
            }
            *out = Value(static_cast<CellRef&&>(array));
        }

        void ModuleImports(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const ModuleRef& module = ModuleArgument(context, "WebAssembly.Module.imports()");
            CellRef array = runtime->NewArray();
            for (uint64_t i = 0; i < module->imports.Count(); ++i)
            {
                Value entry = NewPlainObject(runtime);
                Object* object = static_cast<Object*>(entry.AsCell());
                DefineData(object, "module", UtfString(runtime, module->imports[i].moduleName), WEC);
                DefineData(object, "name", UtfString(runtime, module->imports[i].fieldName), WEC);
                DefineData(object, "kind", Value(runtime->NewString(core::StringView(KindText(module->imports[i].kind)))), WEC);
                array.As<Object>()->SetIndex(static_cast<uint32_t>(i), entry);
            }
            *out = Value(static_cast<CellRef&&>(array));
        }

        void ModuleCustomSections(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const ModuleRef& module = ModuleArgument(context, "WebAssembly.Module.customSections()");
            if (context->count < 2)
                runtime->ThrowTypeError(core::StringView("WebAssembly.Module.customSections(): Argument 1 is required"));
            StringRef name = ToString(runtime, *context->Argument(1));
            const core::String wanted = name->ToUtf8();
            CellRef array = runtime->NewArray();
            uint32_t next = 0;
            for (const CustomSection& section : module->customSections)
            {
                if (!(section.name.View() == wanted.View()))
                    continue;
                CellRef buffer = runtime->NewArrayBuffer(static_cast<double>(section.payloadLength));
                if (section.payloadLength > 0)
                    std::memcpy(buffer.As<ArrayBufferObject>()->DataPointer(),
                                module->bytes.Data() + section.payloadOffset, section.payloadLength);
                array.As<Object>()->SetIndex(next++, Value(static_cast<CellRef&&>(buffer)));
            }
            *out = Value(static_cast<CellRef&&>(array));
        }

        void InstanceConstruct(Value* out, CallContext* context)
        {
            NeedNew(context, "Instance");
            Runtime* runtime = context->runtime;
            const Value& moduleValue = *context->Argument(0);
            if (!moduleValue.IsObject() || static_cast<Object*>(moduleValue.AsCell())->Kind() != ObjectKind::WasmModule)
                runtime->ThrowTypeError(core::StringView("WebAssembly.Instance(): Argument 0 must be a WebAssembly.Module"));
            CheckImportObject(runtime, *context->Argument(1));
            const ModuleRef& module = static_cast<ModuleObject*>(moduleValue.AsCell())->GetModule();
            ValueArray values;
            ReadImports(runtime, *module, *context->Argument(1), values);
            CellRef prototype = runtime->GetPrototypeFromConstructor(*context, Slot(runtime, InstancePrototypeSlot));
            *out = Instantiate(runtime, module, values, prototype.As<Object>());
        }

        void InstanceExports(Value* out, CallContext* context)
        {
            *out = ThisRecord(context, ObjectKind::WasmInstance, "WebAssembly.Instance.exports")->Extra();
        }

        // ---- Memory

        constexpr uint64_t ScriptMaxPages = 65536;
        constexpr uint64_t ScriptMaxPages64 = uint64_t(1) << 48;

        void MemoryConstruct(Value* out, CallContext* context)
        {
            NeedNew(context, "Memory");
            Runtime* runtime = context->runtime;
            const Value& descriptor = *context->Argument(0);
            if (!descriptor.IsObject())
                runtime->ThrowTypeError(core::StringView("WebAssembly.Memory(): Argument 0 must be a memory descriptor"));
            const bool is64 = ReadAddressType(runtime, descriptor);
            uint64_t min = 0, max = 0;
            uint8_t hasMax = 0;
            ReadLimits(runtime, descriptor, is64, min, max, hasMax);
            const bool shared = ToBoolean(GetName(runtime, descriptor, "shared"));
            if (hasMax && max < min)
                runtime->ThrowRangeError(core::StringView("WebAssembly.Memory(): the maximum is below the initial size"));
            const uint64_t bound = is64 ? ScriptMaxPages64 : ScriptMaxPages;
            if (min > bound || (hasMax && max > bound))
                runtime->ThrowRangeError(
                    core::StringView("WebAssembly.Memory(): the size is above the most a memory can have"));
            if (shared && !hasMax)
                runtime->ThrowTypeError(core::StringView("WebAssembly.Memory(): a shared memory needs a maximum"));
            if (min > ScriptMaxPages)
                runtime->ThrowRangeError(core::StringView("WebAssembly.Memory(): could not allocate memory"));
            // A shared memory takes its prototype before its block, an unshared
            // one after its bytes.
            CellRef prototype;
            if (shared)
                prototype = runtime->GetPrototypeFromConstructor(*context, Slot(runtime, MemoryPrototypeSlot));
            std::shared_ptr<ScriptStore> store = NewScriptStore(runtime);
            MemoryInstance* memory = store->NewMemory();
            memory->max = max;
            memory->hasMax = hasMax;
            memory->is64 = is64 ? 1 : 0;
            memory->shared = shared ? 1 : 0;
            if (!memory->Allocate(min * MemoryInstance::PageBytes))
                runtime->ThrowRangeError(core::StringView("WebAssembly.Memory(): could not allocate memory"));
            if (!shared)
                prototype = runtime->GetPrototypeFromConstructor(*context, Slot(runtime, MemoryPrototypeSlot));
            RecordObject* object = MakeRecordObject(runtime, MemoryPrototypeSlot, prototype.As<Object>(),
                                                    ObjectKind::WasmMemory, store, memory);
            *out = Value(CellRef(object));
            if (shared)
                MemoryObject::AttachSharedBuffer(runtime, object, false);
            else
                MemoryObject::AttachBuffer(runtime, object, false);
        }

        void MemoryGrow(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            RecordObject* self = ThisRecord(context, ObjectKind::WasmMemory, "WebAssembly.Memory.grow");
            const bool is64 = self->Record<MemoryInstance>()->is64 != 0;
            const uint64_t delta = ToAddress(runtime, *context->Argument(0), is64, "WebAssembly.Memory.grow(): Argument 0");
            const int64_t old = MemoryObject::Grow(runtime, self, delta, true);
            if (old < 0)
                runtime->ThrowRangeError(core::StringView("WebAssembly.Memory.grow(): Maximum memory size exceeded"));
            *out = AddressToValue(static_cast<uint64_t>(old), is64);
        }

        ArrayBufferObject* CurrentBuffer(RecordObject* memory)
        {
            const Value& buffer = memory->Extra();
            return buffer.IsObject() ? static_cast<ArrayBufferObject*>(buffer.AsCell()) : nullptr;
        }

        void MemoryToFixedLengthBuffer(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            RecordObject* self = ThisRecord(context, ObjectKind::WasmMemory, "WebAssembly.Memory.toFixedLengthBuffer");
            MemoryObject::Buffer(runtime, self);
            if (CurrentBuffer(self)->resizable)
            {
                if (self->Record<MemoryInstance>()->shared)
                    MemoryObject::AttachSharedBuffer(runtime, self, false);
                else
                    MemoryObject::AttachBuffer(runtime, self, false);
            }
            *out = MemoryObject::Buffer(runtime, self);
        }

        void MemoryToResizableBuffer(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            RecordObject* self = ThisRecord(context, ObjectKind::WasmMemory, "WebAssembly.Memory.toResizableBuffer");
            MemoryObject::Buffer(runtime, self);
            if (!CurrentBuffer(self)->resizable)
            {
                if (self->Record<MemoryInstance>()->shared)
                    MemoryObject::AttachSharedBuffer(runtime, self, true);
                else
                    MemoryObject::AttachBuffer(runtime, self, true);
            }
            *out = self->Extra();
        }

        void MemoryBuffer(Value* out, CallContext* context)
        {
            RecordObject* self = ThisRecord(context, ObjectKind::WasmMemory, "WebAssembly.Memory.buffer");
            *out = MemoryObject::Buffer(context->runtime, self);
        }

        // A buffer going away hands the memory's bytes back to it.
        void ReleaseMemoryBytes(ArrayBufferObject* buffer) noexcept
        {
            MemoryInstance* memory = static_cast<MemoryInstance*>(buffer->wasmMemory);
            memory->own = static_cast<core::Array<uint8_t>&&>(buffer->bytes);
            buffer->bytes = core::Array<uint8_t>();
            buffer->RecountBytes();
            memory->bytes = &memory->own;
            memory->buffer = nullptr;
            buffer->wasmMemory = nullptr;
        }

        // ---- Table

        constexpr uint64_t ScriptMaxTableLength = 10000000;

        Value DefaultElement(const ValueType& type)
        {
            return type.heapType == heap::Extern ? Value() : Value::Null();
        }

        void TableConstruct(Value* out, CallContext* context)
        {
            NeedNew(context, "Table");
            Runtime* runtime = context->runtime;
            const Value& descriptor = *context->Argument(0);
            if (!descriptor.IsObject())
                runtime->ThrowTypeError(core::StringView("WebAssembly.Table(): Argument 0 must be a table descriptor"));
            const bool is64 = ReadAddressType(runtime, descriptor);
            const Value element = GetName(runtime, descriptor, "element");
            if (element.IsUndefined())
                runtime->ThrowTypeError(core::StringView("WebAssembly.Table(): the descriptor needs an element type"));
            ValueType type;
            if (!ParseValueType(runtime, element, type) || !type.IsReference())
                runtime->ThrowTypeError(core::StringView("WebAssembly.Table(): the element type must be a reference type"));
            uint64_t min = 0, max = 0;
            uint8_t hasMax = 0;
            ReadLimits(runtime, descriptor, is64, min, max, hasMax);
            if (hasMax && max < min)
                runtime->ThrowRangeError(core::StringView("WebAssembly.Table(): the maximum is below the initial size"));
            if (min > ScriptMaxTableLength)
                runtime->ThrowRangeError(
                    core::StringView("WebAssembly.Table(): the initial size is above the most a table can have"));
            // The initial word is ours until the table holds it.
            WasmExecutor::SweepGuard guard(runtime->GetWasmExecutor());
            const bool given = context->count > 1 && !context->Argument(1)->IsUndefined();
            const uint64_t init = given ? ToWebAssemblyValue(runtime, type, *context->Argument(1))
                                        : ToWebAssemblyValue(runtime, type, DefaultElement(type));
            std::shared_ptr<ScriptStore> store = NewScriptStore(runtime);
            if (WasmFunction* function = AsWasmFunction(*context->Argument(1)))
                store->Keep(ScriptStore::Of(function->Function()->store));
            TableInstance* table = store->NewTable();
            table->element = type;
            table->max = max;
            table->hasMax = hasMax;
            table->is64 = is64 ? 1 : 0;
            table->elements.Resize(min);
            for (uint64_t i = 0; i < min; ++i)
                table->elements[i] = init;
            CellRef prototype = runtime->GetPrototypeFromConstructor(*context, Slot(runtime, TablePrototypeSlot));
            *out = Value(CellRef(MakeRecordObject(runtime, TablePrototypeSlot, prototype.As<Object>(),
                                                  ObjectKind::WasmTable, store, table)));
        }

        void TableLength(Value* out, CallContext* context)
        {
            RecordObject* self = ThisRecord(context, ObjectKind::WasmTable, "WebAssembly.Table.length");
            const TableInstance& table = *self->Record<TableInstance>();
            *out = AddressToValue(table.elements.Count(), table.is64 != 0);
        }

        // A script value for a table slot, keeping its function's store alive.
        uint64_t ElementWord(Runtime* runtime, RecordObject* self, const ValueType& type, const Value& value)
        {
            const uint64_t word = ToWebAssemblyValue(runtime, type, value);
            if (WasmFunction* function = AsWasmFunction(value))
                self->GetStore()->Keep(ScriptStore::Of(function->Function()->store));
            return word;
        }

        void TableGrow(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            RecordObject* self = ThisRecord(context, ObjectKind::WasmTable, "WebAssembly.Table.grow");
            runtime->GetWasmExecutor().SweepExterns();
            TableInstance& table = *self->Record<TableInstance>();
            const uint64_t delta =
                ToAddress(runtime, *context->Argument(0), table.is64 != 0, "WebAssembly.Table.grow(): Argument 0");
            const bool given = context->count > 1 && !context->Argument(1)->IsUndefined();
            const uint64_t init =
                ElementWord(runtime, self, table.element, given ? *context->Argument(1) : DefaultElement(table.element));
            const uint64_t limit = table.hasMax && table.max < ScriptMaxTableLength ? table.max : ScriptMaxTableLength;
            const uint64_t old = table.elements.Count();
            if (delta > limit || limit - delta < old)
                runtime->ThrowRangeError(core::StringView("WebAssembly.Table.grow(): failed to grow the table"));
            for (uint64_t i = 0; i < delta; ++i)
                table.elements.PushBack(init);
            *out = AddressToValue(old, table.is64 != 0);
        }

        void TableGet(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            RecordObject* self = ThisRecord(context, ObjectKind::WasmTable, "WebAssembly.Table.get");
            TableInstance& table = *self->Record<TableInstance>();
            const uint64_t index = ToAddress(runtime, *context->Argument(0), table.is64 != 0,
                                             "WebAssembly.Table.get(): Argument 0");
            if (index >= table.elements.Count())
                runtime->ThrowRangeError(core::StringView("WebAssembly.Table.get(): the index is out of bounds"));
            *out = ToJSValue(runtime, table.element, table.elements[index]);
        }

        void TableSet(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            RecordObject* self = ThisRecord(context, ObjectKind::WasmTable, "WebAssembly.Table.set");
            runtime->GetWasmExecutor().SweepExterns();
            TableInstance& table = *self->Record<TableInstance>();
            if (context->count == 0)
                runtime->ThrowTypeError(core::StringView("WebAssembly.Table.set(): Argument 0 is required"));
            const uint64_t index = ToAddress(runtime, *context->Argument(0), table.is64 != 0,
                                             "WebAssembly.Table.set(): Argument 0");
            const uint64_t word = ElementWord(runtime, self, table.element,
                                              context->count > 1 ? *context->Argument(1) : DefaultElement(table.element));
            if (index >= table.elements.Count())
                runtime->ThrowRangeError(core::StringView("WebAssembly.Table.set(): the index is out of bounds"));
            table.elements[index] = word;
            *out = Value();
        }

        // ---- Global

        void GlobalConstruct(Value* out, CallContext* context)
        {
            NeedNew(context, "Global");
            Runtime* runtime = context->runtime;
            const Value& descriptor = *context->Argument(0);
            if (!descriptor.IsObject())
                runtime->ThrowTypeError(core::StringView("WebAssembly.Global(): Argument 0 must be a global descriptor"));
            const bool isMutable = ToBoolean(GetName(runtime, descriptor, "mutable"));
            const Value typeName = GetName(runtime, descriptor, "value");
            ValueType type;
            if (typeName.IsUndefined() || !ParseValueType(runtime, typeName, type))
                runtime->ThrowTypeError(core::StringView("WebAssembly.Global(): the descriptor needs a value type"));
            if (type.kind == ValueKind::V128)
                runtime->ThrowTypeError(
                    core::StringView("WebAssembly.Global(): a global of v128 cannot be made from JavaScript"));
            CellRef prototype = runtime->GetPrototypeFromConstructor(*context, Slot(runtime, GlobalPrototypeSlot));
            std::shared_ptr<ScriptStore> store = NewScriptStore(runtime);
            GlobalInstance* global = store->NewGlobal();
            global->type = type;
            global->isMutable = isMutable ? 1 : 0;
            const bool given = context->count > 1 && !context->Argument(1)->IsUndefined();
            if (given)
                global->raw[0] = ToWebAssemblyValue(runtime, type, *context->Argument(1));
            else if (type.IsReference())
                global->raw[0] = ToWebAssemblyValue(runtime, type, DefaultElement(type));
            if (WasmFunction* function = AsWasmFunction(*context->Argument(1)))
                store->Keep(ScriptStore::Of(function->Function()->store));
            *out = Value(CellRef(MakeRecordObject(runtime, GlobalPrototypeSlot, prototype.As<Object>(),
                                                  ObjectKind::WasmGlobal, store, global)));
        }

        void GlobalRead(Value* out, CallContext* context, const char* name)
        {
            RecordObject* self = ThisRecord(context, ObjectKind::WasmGlobal, name);
            const GlobalInstance& global = *self->Record<GlobalInstance>();
            *out = ToJSValue(context->runtime, global.type, global.raw[0]);
        }

        void GlobalValueGet(Value* out, CallContext* context) { GlobalRead(out, context, "WebAssembly.Global.value"); }
        void GlobalValueOf(Value* out, CallContext* context) { GlobalRead(out, context, "WebAssembly.Global.valueOf"); }

        void GlobalValueSet(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            RecordObject* self = ThisRecord(context, ObjectKind::WasmGlobal, "WebAssembly.Global.value");
            runtime->GetWasmExecutor().SweepExterns();
            GlobalInstance& global = *self->Record<GlobalInstance>();
            if (!global.isMutable)
                runtime->ThrowTypeError(
                    core::StringView("WebAssembly.Global.value: Can't set the value of an immutable global"));
            const uint64_t word = ToWebAssemblyValue(runtime, global.type, *context->Argument(0));
            if (WasmFunction* function = AsWasmFunction(*context->Argument(0)))
                self->GetStore()->Keep(ScriptStore::Of(function->Function()->store));
            global.raw[0] = word;
            *out = Value();
        }

        // ---- Tag and Exception

        void TagConstruct(Value* out, CallContext* context)
        {
            NeedNew(context, "Tag");
            Runtime* runtime = context->runtime;
            const Value& descriptor = *context->Argument(0);
            if (!descriptor.IsObject())
                runtime->ThrowTypeError(core::StringView("WebAssembly.Tag(): Argument 0 must be a tag descriptor"));
            const Value parameters = GetName(runtime, descriptor, "parameters");
            if (parameters.IsUndefined())
                runtime->ThrowTypeError(core::StringView("WebAssembly.Tag(): the descriptor needs parameters"));
            if (!parameters.IsObject())
                runtime->ThrowTypeError(core::StringView("WebAssembly.Tag(): the parameters must be a sequence"));
            ValueArray list;
            IterableToList(runtime, parameters, list);
            core::Array<ValueType> types;
            for (const Value& item : list)
            {
                ValueType type;
                if (!ParseValueType(runtime, item, type))
                    runtime->ThrowTypeError(core::StringView("WebAssembly.Tag(): a parameter is not a value type"));
                types.PushBack(type);
            }
            CellRef prototype = runtime->GetPrototypeFromConstructor(*context, Slot(runtime, TagPrototypeSlot));
            *out = Value(CellRef(MakeTag(runtime, prototype.As<Object>(), types)));
        }

        void ExceptionConstruct(Value* out, CallContext* context)
        {
            NeedNew(context, "Exception");
            Runtime* runtime = context->runtime;
            RecordObject* tagObject = TagArgument(context, "WebAssembly.Exception()");
            const TagInstance* tag = tagObject->Record<TagInstance>();
            const Value& payload = *context->Argument(1);
            if (!payload.IsObject())
                runtime->ThrowTypeError(core::StringView("WebAssembly.Exception(): Argument 1 must be a sequence"));
            ValueArray values;
            IterableToList(runtime, payload, values);
            const SubType& type = tag->Type();
            if (values.Count() != type.params.Count())
                runtime->ThrowTypeError(
                    core::StringView("WebAssembly.Exception(): the payload does not have the tag's number of values"));
            std::shared_ptr<ScriptStore> store = NewScriptStore(runtime);
            store->Keep(tagObject->GetStore());
            // The payload's words are ours until the exception holds them.
            WasmExecutor::SweepGuard guard(runtime->GetWasmExecutor());
            core::Array<uint64_t> raw;
            for (uint64_t i = 0; i < values.Count(); ++i)
            {
                const ValueType param = CanonicalValueType(type.params[i], tag->module->types);
                raw.PushBack(ToWebAssemblyValue(runtime, param, values[i]));
                if (WasmFunction* function = AsWasmFunction(values[i]))
                    store->Keep(ScriptStore::Of(function->Function()->store));
            }
            const Value& options = *context->Argument(2);
            bool traceStack = false;
            if (options.IsObject())
                traceStack = ToBoolean(GetName(runtime, options, "traceStack"));
            else if (!options.IsNullish())
                runtime->ThrowTypeError(core::StringView("WebAssembly.Exception(): Argument 2 must be an object"));
            CellRef prototype = runtime->GetPrototypeFromConstructor(*context, Slot(runtime, ExceptionPrototypeSlot));
            ExceptionInstance* exception = store->NewException();
            exception->tag = tag;
            exception->values = static_cast<core::Array<uint64_t>&&>(raw);
            RecordObject* object = MakeRecordObject(runtime, ExceptionPrototypeSlot, prototype.As<Object>(),
                                                    ObjectKind::WasmException, store, exception);
            Value result = Value(CellRef(object));
            if (traceStack)
            {
                CellRef error = runtime->NewError(static_cast<uint8_t>(javascript::ErrorKind::Error), core::StringView(""));
                error.As<Object>()->GetByName(object->Extra(), core::StringView("stack"));
            }
            *out = static_cast<Value&&>(result);
        }

        void ExceptionGetArg(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            RecordObject* self = ThisRecord(context, ObjectKind::WasmException, "WebAssembly.Exception.getArg");
            RecordObject* tagObject = TagArgument(context, "WebAssembly.Exception.getArg()");
            const uint64_t index =
                ToUnsignedLong(runtime, *context->Argument(1), "WebAssembly.Exception.getArg(): Argument 1");
            const ExceptionInstance& exception = *self->Record<ExceptionInstance>();
            if (tagObject->Record<TagInstance>() != exception.tag)
                runtime->ThrowTypeError(core::StringView("WebAssembly.Exception.getArg(): the exception is not of the tag"));
            const SubType& type = exception.tag->Type();
            if (index >= type.params.Count())
                runtime->ThrowRangeError(core::StringView("WebAssembly.Exception.getArg(): the index is out of range"));
            uint64_t slot = 0;
            for (uint64_t i = 0; i < index; ++i)
                slot += type.params[i].Slots();
            *out = ToJSValue(runtime, type.params[index], exception.values[slot]);
        }

        void ExceptionIs(Value* out, CallContext* context)
        {
            RecordObject* self = ThisRecord(context, ObjectKind::WasmException, "WebAssembly.Exception.is");
            RecordObject* tagObject = TagArgument(context, "WebAssembly.Exception.is()");
            *out = Value::Boolean(tagObject->Record<TagInstance>() == self->Record<ExceptionInstance>()->tag);
        }

        void ExceptionStack(Value* out, CallContext* context)
        {
            *out = ThisRecord(context, ObjectKind::WasmException, "WebAssembly.Exception.stack")->Extra();
        }

        void GetJSTag(Value* out, CallContext* context)
        {
            *out = Value::FromCell(Slot(context->runtime, JSTagSlot));
        }

        void WasmErrorConstructor(Value* out, CallContext* context)
        {
            const ErrorClass& row = *static_cast<const ErrorClass*>(context->data);
            *out = CreateErrorObject(*context, Slot(context->runtime, row.slot), core::StringView(row.name),
                                     *context->Argument(0), *context->Argument(1));
        }

        Object* DefineInterface(Runtime* runtime, Object* space, const char* name, NativeCallback callback,
                                int32_t length, uint32_t slot, const char* tag)
        {
            Object* objectPrototype = runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype);
            CellRef prototype(runtime->GetHeap().NewPlainObject(runtime, objectPrototype));
            prototype.As<Object>()->SetOwnProperty(
                runtime->WellKnownName(WellKnown::SymbolToStringTag),
                PropertyDescriptor::Data(Value(runtime->NewString(core::StringView(tag))), PropertyAttribute::Configurable));
            runtime->CurrentRealm()->SetIntrinsic(slot, prototype.As<Object>());
            CellRef constructor = runtime->NewNativeFunction(core::StringView(name), callback, length, nullptr);
            constructor.As<NativeFunction>()->SetConstructor();
            constructor.As<Object>()->SetOwnProperty(runtime->WellKnownName(WellKnown::Prototype),
                                                     PropertyDescriptor::Data(Value::FromCell(prototype.Get()), 0));
            prototype.As<Object>()->SetOwnProperty(runtime->WellKnownName(WellKnown::Constructor),
                                                   PropertyDescriptor::Data(Value::FromCell(constructor.Get()), WC));
            space->DefineDataProperty(core::StringView(name), Value::FromCell(constructor.Get()), WC);
            return constructor.As<Object>();
        }
    }

    void WasmExecutor::ReleaseValues() noexcept
    {
        m_externs.Clear();
        m_externUsed.Clear();
        m_freeExterns.Clear();
        m_liveExterns = 0;
        m_externIndex.clear();
    }

    Value MemoryObject::Buffer(Runtime* runtime, RecordObject* memory)
    {
        MemoryInstance& record = *memory->Record<MemoryInstance>();
        ArrayBufferObject* current = CurrentBuffer(memory);
        if (record.shared)
        {
            // Another agent (or the memory's code) may have grown the block.
            if (current == nullptr || (!current->resizable && current->sharedByteLength != record.Length()))
                AttachSharedBuffer(runtime, memory, false);
        }
        else if (current == nullptr || record.buffer != current)
        {
            // Growth from code detached the last buffer; a buffer that still
            // holds the bytes (the object was made anew) is kept.
            if (record.buffer != nullptr)
                memory->Extra() = Value::FromCell(record.buffer);
            else
                AttachBuffer(runtime, memory, false);
        }
        return memory->Extra();
    }

    void MemoryObject::AttachBuffer(Runtime* runtime, RecordObject* memory, bool resizable)
    {
        MemoryInstance& record = *memory->Record<MemoryInstance>();
        Object* prototype = static_cast<Object*>(memory->Held()[0].AsCell());
        const uint64_t maximum = record.PageLimit() * MemoryInstance::PageBytes;
        CellRef made(runtime->GetHeap().NewCell<ArrayBufferObject>(runtime, prototype, core::Array<uint8_t>(),
                                                                   resizable, maximum));
        ArrayBufferObject* buffer = made.As<ArrayBufferObject>();
        record.DetachBuffer();
        buffer->bytes = static_cast<core::Array<uint8_t>&&>(record.own);
        record.own = core::Array<uint8_t>();
        buffer->RecountBytes();
        buffer->detachable = 0;
        buffer->pageGranule = resizable ? MemoryInstance::PageBytes : 0;
        buffer->wasmMemory = &record;
        buffer->releaseWasmMemory = ReleaseMemoryBytes;
        record.buffer = buffer;
        record.bytes = &buffer->bytes;
        memory->Extra() = Value(static_cast<CellRef&&>(made));
    }

    void MemoryObject::AttachSharedBuffer(Runtime* runtime, RecordObject* memory, bool growable)
    {
        MemoryInstance& record = *memory->Record<MemoryInstance>();
        Object* prototype = static_cast<Object*>(memory->Held()[0].AsCell());
        CellRef made(runtime->GetHeap().NewCell<ArrayBufferObject>(runtime, prototype, record.block, growable));
        ArrayBufferObject* buffer = made.As<ArrayBufferObject>();
        buffer->pageGranule = growable ? MemoryInstance::PageBytes : 0;
        SetIntegrityLevel(runtime, buffer, true);
        memory->Extra() = Value(static_cast<CellRef&&>(made));
    }

    int64_t MemoryObject::Grow(Runtime* runtime, RecordObject* memory, uint64_t delta, bool refresh)
    {
        MemoryInstance& record = *memory->Record<MemoryInstance>();
        const int64_t old = record.Grow(delta);
        if (old < 0 || !refresh)
            return old;
        ArrayBufferObject* current = CurrentBuffer(memory);
        if (record.shared)
        {
            if (current == nullptr || !current->resizable)
                AttachSharedBuffer(runtime, memory, false);
        }
        else if (record.buffer == nullptr || !record.buffer->resizable)
            AttachBuffer(runtime, memory, false);
        return old;
    }

    bool ReadSharedMemory(const Value& value, SharedMemoryImage& image)
    {
        RecordObject* memory = AsRecordObject(value, ObjectKind::WasmMemory);
        if (memory == nullptr || !memory->Record<MemoryInstance>()->shared)
            return false;
        const MemoryInstance& record = *memory->Record<MemoryInstance>();
        image.block = record.block;
        image.max = record.max;
        image.hasMax = record.hasMax;
        image.is64 = record.is64;
        return true;
    }

    Value MakeSharedMemory(Runtime* runtime, const SharedMemoryImage& image)
    {
        std::shared_ptr<ScriptStore> store = NewScriptStore(runtime);
        MemoryInstance* memory = store->NewMemory();
        memory->block = image.block;
        memory->max = image.max;
        memory->hasMax = image.hasMax;
        memory->is64 = image.is64;
        memory->shared = 1;
        RecordObject* object =
            MakeRecordObject(runtime, MemoryPrototypeSlot, nullptr, ObjectKind::WasmMemory, store, memory);
        Value result = Value(CellRef(object));
        MemoryObject::AttachSharedBuffer(runtime, object, false);
        return result;
    }

    Value CompileToPromise(Runtime* runtime, const uint8_t* bytes, uint64_t length)
    {
        CellRef promise = runtime->NewPromise();
        try
        {
            Value module = MakeModuleObject(runtime, bytes, length, Slot(runtime, ModulePrototypeSlot));
            runtime->ResolvePromise(promise.As<PromiseObject>(), module);
        }
        catch (const ThrownValue& thrown)
        {
            runtime->RejectPromise(promise.As<PromiseObject>(), thrown.GetValue());
        }
        return Value(static_cast<CellRef&&>(promise));
    }

    Value InstantiateToPromise(Runtime* runtime, const uint8_t* bytes, uint64_t length, const Value& importObject)
    {
        CellRef promise = runtime->NewPromise();
        try
        {
            CheckImportObject(runtime, importObject);
            Value module = MakeModuleObject(runtime, bytes, length, Slot(runtime, ModulePrototypeSlot));
            CellRef job = ClosureFunction::New(runtime, nullptr, runtime->WellKnownName(WellKnown::Empty), ReadImportsJob, 3);
            ClosureFunction* closure = job.As<ClosureFunction>();
            *closure->Captured(0) = Value::FromCell(promise.Get());
            *closure->Captured(1) = module;
            *closure->Captured(2) = importObject;
            runtime->QueueMicrotask(Value(static_cast<CellRef&&>(job)));
        }
        catch (const ThrownValue& thrown)
        {
            runtime->RejectPromise(promise.As<PromiseObject>(), thrown.GetValue());
        }
        return Value(static_cast<CellRef&&>(promise));
    }

    void InstallWebAssembly(Runtime* runtime)
    {
        Realm* realm = runtime->CurrentRealm();
        CellRef space(runtime->GetHeap().NewPlainObject(runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* ns = space.As<Object>();
        ns->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                           PropertyDescriptor::Data(Value(runtime->NewString(core::StringView("WebAssembly"))),
                                                    PropertyAttribute::Configurable));
        DefineMethod(runtime, ns, "validate", Validate, 1);
        DefineMethod(runtime, ns, "compile", CompileMember, 1);
        DefineMethod(runtime, ns, "instantiate", InstantiateMember, 1);
        realm->GlobalObject()->DefineDataProperty(core::StringView("WebAssembly"), Value::FromCell(ns), WC);

        Object* module = DefineInterface(runtime, ns, "Module", ModuleConstruct, 1, ModulePrototypeSlot, "WebAssembly.Module");
        DefineMethod(runtime, module, "exports", ModuleExports, 1);
        DefineMethod(runtime, module, "imports", ModuleImports, 1);
        DefineMethod(runtime, module, "customSections", ModuleCustomSections, 2);

        DefineInterface(runtime, ns, "Instance", InstanceConstruct, 1, InstancePrototypeSlot, "WebAssembly.Instance");
        runtime->DefineNativeAccessor(Slot(runtime, InstancePrototypeSlot), core::StringView("exports"), InstanceExports,
                                      nullptr, EC, nullptr);

        DefineInterface(runtime, ns, "Memory", MemoryConstruct, 1, MemoryPrototypeSlot, "WebAssembly.Memory");
        Object* memory = Slot(runtime, MemoryPrototypeSlot);
        DefineMethod(runtime, memory, "grow", MemoryGrow, 1);
        DefineMethod(runtime, memory, "toFixedLengthBuffer", MemoryToFixedLengthBuffer, 0);
        DefineMethod(runtime, memory, "toResizableBuffer", MemoryToResizableBuffer, 0);
        runtime->DefineNativeAccessor(memory, core::StringView("buffer"), MemoryBuffer, nullptr, EC, nullptr);

        DefineInterface(runtime, ns, "Table", TableConstruct, 1, TablePrototypeSlot, "WebAssembly.Table");
        Object* table = Slot(runtime, TablePrototypeSlot);
        DefineMethod(runtime, table, "grow", TableGrow, 1);
        DefineMethod(runtime, table, "get", TableGet, 1);
        DefineMethod(runtime, table, "set", TableSet, 1);
        runtime->DefineNativeAccessor(table, core::StringView("length"), TableLength, nullptr, EC, nullptr);

        DefineInterface(runtime, ns, "Global", GlobalConstruct, 1, GlobalPrototypeSlot, "WebAssembly.Global");
        Object* global = Slot(runtime, GlobalPrototypeSlot);
        DefineMethod(runtime, global, "valueOf", GlobalValueOf, 0);
        runtime->DefineNativeAccessor(global, core::StringView("value"), GlobalValueGet, GlobalValueSet, EC, nullptr);

        DefineInterface(runtime, ns, "Tag", TagConstruct, 1, TagPrototypeSlot, "WebAssembly.Tag");
        DefineInterface(runtime, ns, "Exception", ExceptionConstruct, 2, ExceptionPrototypeSlot, "WebAssembly.Exception");
        Object* exception = Slot(runtime, ExceptionPrototypeSlot);
        DefineMethod(runtime, exception, "getArg", ExceptionGetArg, 2);
        DefineMethod(runtime, exception, "is", ExceptionIs, 1);
        runtime->DefineNativeAccessor(exception, core::StringView("stack"), ExceptionStack, nullptr, EC, nullptr);

        core::Array<ValueType> externParam;
        externParam.PushBack(ValueType::Reference(heap::Extern, true));
        RecordObject* jsTag = MakeTag(runtime, Slot(runtime, TagPrototypeSlot), externParam);
        CellRef jsTagHolder(jsTag);
        realm->SetIntrinsic(JSTagSlot, jsTag);
        runtime->GetWasmExecutor().AddJSTag(jsTag->Record<TagInstance>());
        runtime->DefineNativeAccessor(ns, core::StringView("JSTag"), GetJSTag, nullptr, EC, nullptr);

        Object* errorPrototype = realm->Fixed(FixedIntrinsic::ErrorPrototype);
        Value errorConstructor;
        errorPrototype->Get(errorConstructor, runtime->WellKnownName(WellKnown::Constructor));
        for (const ErrorClass& row : kErrorClasses)
        {
            CellRef prototype(runtime->GetHeap().NewPlainObject(runtime, errorPrototype));
            DefineData(prototype.As<Object>(), "name", Value(runtime->NewString(core::StringView(row.name))), WC);
            DefineData(prototype.As<Object>(), "message", Value(runtime->NewString(core::StringView(""))), WC);
            realm->SetIntrinsic(row.slot, prototype.As<Object>());
            CellRef constructor = runtime->NewNativeFunction(core::StringView(row.name), WasmErrorConstructor, 1,
                                                             const_cast<ErrorClass*>(&row));
            constructor.As<NativeFunction>()->SetConstructor();
            if (errorConstructor.IsObject())
                constructor.As<Object>()->SetPrototypeOf(static_cast<Object*>(errorConstructor.AsCell()));
            constructor.As<Object>()->SetOwnProperty(runtime->WellKnownName(WellKnown::Prototype),
                                                     PropertyDescriptor::Data(Value::FromCell(prototype.Get()), 0));
            prototype.As<Object>()->SetOwnProperty(runtime->WellKnownName(WellKnown::Constructor),
                                                   PropertyDescriptor::Data(Value::FromCell(constructor.Get()), WC));
            ns->DefineDataProperty(core::StringView(row.name), Value::FromCell(constructor.Get()), WC);
        }
    }
}
