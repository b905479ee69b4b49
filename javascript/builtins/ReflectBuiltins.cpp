#include "javascript/builtins/ReflectBuiltins.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/PropertyDescriptors.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        Object* AsReflectObject(const Value& value) noexcept { return static_cast<Object*>(value.AsCell()); }

        [[noreturn]] void ThrowReflectDescribed(Runtime* runtime, const Value& value, const char* pattern)
        {
            core::String message;
            core::Format(message, pattern, DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        Object* RequireReflectTarget(CallContext* context, const char* name)
        {
            const Value* target = context->Argument(0);
            if (!target->IsObject())
            {
                core::String message;
                core::Format(message, "Reflect.{0} called on non-object", name);
                context->runtime->ThrowTypeError(message.View());
            }
            return AsReflectObject(*target);
        }

        void ReflectApply(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value* target = context->Argument(0);
            if (!target->IsObject() || !AsReflectObject(*target)->IsCallable())
                ThrowReflectDescribed(runtime, *target, "{0} is not a function");
            SmallValueArray list;
            CreateListFromArrayLike(runtime, *context->Argument(2), list);
            *out = Call(runtime, *target, *context->Argument(1), list.Data(), list.Count());
        }

        void ReflectConstruct(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value* target = context->Argument(0);
            if (!target->IsObject() || !AsReflectObject(*target)->IsConstructor())
                ThrowReflectDescribed(runtime, *target, "{0} is not a constructor");
            const Value* newTarget = context->count >= 3 ? context->Argument(2) : target;
            if (!newTarget->IsObject() || !AsReflectObject(*newTarget)->IsConstructor())
                ThrowReflectDescribed(runtime, *newTarget, "{0} is not a constructor");
            SmallValueArray list;
            CreateListFromArrayLike(runtime, *context->Argument(1), list);
            Value result;
            AsReflectObject(*target)->Construct(result, list.Data(), list.Count(), AsReflectObject(*newTarget));
            *out = static_cast<Value&&>(result);
        }

        void ReflectDefineProperty(Value* out, CallContext* context)
        {
            Object* target = RequireReflectTarget(context, "defineProperty");
            StringRef key = ToPropertyKey(context->runtime, *context->Argument(1));
            const PropertyDescriptor descriptor = ToPropertyDescriptor(context->runtime, *context->Argument(2));
            *out = Value::Boolean(target->DefineOwnProperty(key.Get(), descriptor));
        }

        void ReflectDeleteProperty(Value* out, CallContext* context)
        {
            Object* target = RequireReflectTarget(context, "deleteProperty");
            StringRef key = ToPropertyKey(context->runtime, *context->Argument(1));
            *out = Value::Boolean(target->Delete(key.Get()));
        }

        void ReflectGet(Value* out, CallContext* context)
        {
            Object* target = RequireReflectTarget(context, "get");
            StringRef key = ToPropertyKey(context->runtime, *context->Argument(1));
            const Value* receiver = context->count > 2 ? context->Argument(2) : context->Argument(0);
            Value result;
            target->Get(result, key.Get(), *receiver);
            *out = static_cast<Value&&>(result);
        }

        void ReflectGetOwnPropertyDescriptor(Value* out, CallContext* context)
        {
            Object* target = RequireReflectTarget(context, "getOwnPropertyDescriptor");
            StringRef key = ToPropertyKey(context->runtime, *context->Argument(1));
            PropertyDescriptor descriptor;
            if (!target->GetOwnProperty(key.Get(), descriptor))
            {
                *out = Value();
                return;
            }
            *out = FromPropertyDescriptor(context->runtime, descriptor);
        }

        void ReflectGetPrototypeOf(Value* out, CallContext* context)
        {
            CellRef prototype = RequireReflectTarget(context, "getPrototypeOf")->GetPrototypeOf();
            *out = prototype.Get() != nullptr ? Value(static_cast<CellRef&&>(prototype)) : Value::Null();
        }

        void ReflectHas(Value* out, CallContext* context)
        {
            Object* target = RequireReflectTarget(context, "has");
            StringRef key = ToPropertyKey(context->runtime, *context->Argument(1));
            *out = Value::Boolean(target->HasProperty(key.Get()));
        }

        void ReflectIsExtensible(Value* out, CallContext* context)
        {
            *out = Value::Boolean(RequireReflectTarget(context, "isExtensible")->IsExtensible());
        }

        void ReflectOwnKeys(Value* out, CallContext* context)
        {
            Object* target = RequireReflectTarget(context, "ownKeys");
            StringArray keys;
            target->OwnPropertyKeys(keys);
            CellRef array = context->runtime->NewArray();
            ArrayObject* list = array.As<ArrayObject>();
            for (const StringRef& key : keys)
                list->Push(Value::FromStringRef(key));
            *out = Value(static_cast<CellRef&&>(array));
        }

        void ReflectPreventExtensions(Value* out, CallContext* context)
        {
            *out = Value::Boolean(RequireReflectTarget(context, "preventExtensions")->PreventExtensions());
        }

        void ReflectSet(Value* out, CallContext* context)
        {
            Object* target = RequireReflectTarget(context, "set");
            StringRef key = ToPropertyKey(context->runtime, *context->Argument(1));
            const Value* receiver = context->count > 3 ? context->Argument(3) : context->Argument(0);
            *out = Value::Boolean(target->Set(key.Get(), *context->Argument(2), *receiver));
        }

        void ReflectSetPrototypeOf(Value* out, CallContext* context)
        {
            Object* target = RequireReflectTarget(context, "setPrototypeOf");
            const Value* prototype = context->Argument(1);
            if (!prototype->IsObject() && !prototype->IsNull())
                context->runtime->ThrowTypeError(core::StringView("Object prototype may only be an Object or null"));
            *out = Value::Boolean(target->SetPrototypeOf(prototype->IsObject() ? AsReflectObject(*prototype) : nullptr));
        }
    }

    void CreateListFromArrayLike(Runtime* runtime, const Value& value, SmallValueArray& out)
    {
        if (!value.IsObject())
            runtime->ThrowTypeError(core::StringView("CreateListFromArrayLike called on non-object"));
        Object* object = AsReflectObject(value);
        const double length = LengthOfArrayLike(runtime, object);
        // Refused before anything is allocated: a hostile length must not
        // reserve memory or run for ever.
        if (length > static_cast<double>(MaxArgumentListLength))
            runtime->ThrowRangeError(core::StringView("Too many arguments in function call"));
        const uint64_t count = static_cast<uint64_t>(length);
        if (count > SmallValueArray::InlineCapacity)
            out.SetCapacity(count);
        for (uint64_t index = 0; index < count; ++index)
        {
            runtime->CountInterruptCheck();
            Value element;
            object->GetIndex(element, static_cast<uint32_t>(index));
            out.AppendMoved(static_cast<Value&&>(element));
        }
    }

    void DefineReflectObject(Runtime* runtime)
    {
        Realm* realm = runtime->CurrentRealm();
        CellRef made(Object::New(runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* reflect = made.As<Object>();
        struct ReflectFunction
        {
            const char* name;
            NativeCallback callback;
            int32_t length;
        };
        static constexpr ReflectFunction Functions[] = {
            {"apply", ReflectApply, 3},
            {"construct", ReflectConstruct, 2},
            {"defineProperty", ReflectDefineProperty, 3},
            {"deleteProperty", ReflectDeleteProperty, 2},
            {"get", ReflectGet, 2},
            {"getOwnPropertyDescriptor", ReflectGetOwnPropertyDescriptor, 2},
            {"getPrototypeOf", ReflectGetPrototypeOf, 1},
            {"has", ReflectHas, 2},
            {"isExtensible", ReflectIsExtensible, 1},
            {"ownKeys", ReflectOwnKeys, 1},
            {"preventExtensions", ReflectPreventExtensions, 1},
            {"set", ReflectSet, 3},
            {"setPrototypeOf", ReflectSetPrototypeOf, 2},
        };
        for (const ReflectFunction& function : Functions)
            runtime->DefineNativeMethodOnDemand(reflect, core::StringView(function.name), function.callback, function.length,
                                                nullptr);
        reflect->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                                PropertyDescriptor::Data(Value(runtime->NewString(core::StringView("Reflect"))),
                                                         PropertyAttribute::Configurable));
        realm->GlobalObject()->DefineDataProperty(core::StringView("Reflect"), Value::FromCell(reflect),
                                                  PropertyAttribute::Writable | PropertyAttribute::Configurable);
    }
}
