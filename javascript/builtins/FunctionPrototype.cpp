/*
 * Implements call, apply, bind, toString and the Symbol.hasInstance method of Function.prototype,
 * and installs them with the Function constructor. The callbacks take the function to work on from
 * context->thisValue and hand the real work to shared operations such as Call and
 * BoundFunction::Create. Runtime::SetUpFunction also makes the one function that throws for
 * "caller" and "arguments" and records it as an intrinsic of the realm. It expects
 * FunctionPrototype to exist in the realm already.
 */
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/ReflectBuiltins.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/builtins/DynamicFunction.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        bool IsCallableFunctionValue(const Value& value) noexcept
        {
            return value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable();
        }

        // Unlike apply and bind, this makes no check of its own that the receiver is callable; the
        // value goes to Call as it is.
        void FunctionPrototypeCall(Value* out, CallContext* context)
        {
            // The first argument is the this value, so f.call(o, 1, 2) has count 3 and forwards 2
            // values starting at arguments + 1. The test for zero keeps the unsigned subtraction
            // from wrapping when nothing was passed.
            const uint64_t count = context->count > 0 ? context->count - 1 : 0;
            *out = Call(context->runtime, *context->thisValue, *context->Argument(0),
                        context->count > 0 ? context->arguments + 1 : nullptr, count);
        }

        // The argument list of apply: empty for undefined and null; an
        // array-like's elements otherwise, its length capped before anything
        // is allocated.
        void ApplyArgumentList(Runtime* runtime, const Value& value, SmallValueArray& out)
        {
            if (value.IsNullish())
                return;
            if (!value.IsObject())
                runtime->ThrowTypeError(core::StringView("The arguments of apply must be an object like an array"));
            CreateListFromArrayLike(runtime, value, out);
        }

        void FunctionPrototypeApply(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Checked before the list is built, so a bad receiver throws without running getters
            // of the array-like.
            if (!IsCallableFunctionValue(*context->thisValue))
                runtime->ThrowTypeError(
                    core::StringView("Function.prototype.apply was called on something that is not a function"));
            // The list has to live until Call returns, because Call is given a pointer to its
            // storage.
            SmallValueArray list;
            ApplyArgumentList(runtime, *context->Argument(1), list);
            *out = Call(runtime, *context->thisValue, *context->Argument(0), list.Data(), list.Count());
        }

        void FunctionPrototypeBind(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (!IsCallableFunctionValue(*context->thisValue))
                runtime->ThrowTypeError(core::StringView("Bind must be called on a function"));
            // The same split as in call: argument 0 becomes the bound this value and the rest
            // become the leading bound arguments.
            const uint64_t count = context->count > 0 ? context->count - 1 : 0;
            *out = Value(BoundFunction::Create(runtime, static_cast<Object*>(context->thisValue->AsCell()),
                                               *context->Argument(0), context->count > 0 ? context->arguments + 1 : nullptr,
                                               count));
        }

        void FunctionPrototypeToString(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (!IsCallableFunctionValue(*context->thisValue))
                runtime->ThrowTypeError(core::StringView("Function.prototype.toString requires that 'this' be a Function"));
            core::String text;
            static_cast<Object*>(context->thisValue->AsCell())->SourceText(text);
            *out = Value(runtime->StringFromUtf8(text.View()));
        }

        void FunctionPrototypeHasInstance(Value* out, CallContext* context)
        {
            *out = Value::Boolean(OrdinaryHasInstance(context->runtime, *context->thisValue, *context->Argument(0)));
        }

        // Leaves out untouched, since it ends in a throw on every call.
        void ThrowTypeErrorFunction(Value*, CallContext* context)
        {
            context->runtime->ThrowTypeError(
                core::StringView("'caller', 'callee', and 'arguments' properties may not be accessed on strict mode "
                                 "functions or the arguments objects for calls to them"));
        }
    }

    void Runtime::SetUpFunction()
    {
        Realm* realm = CurrentRealm();
        Object* prototype = realm->Fixed(FixedIntrinsic::FunctionPrototype);
        NewConstructor(core::StringView("Function"), FunctionConstructor, 1, prototype, nullptr);

        // A single function object serves as getter and setter for both properties below, so
        // scripts comparing the accessors see the same identity.
        CellRef thrower = NewNativeFunction(WellKnownName(WellKnown::Empty), ThrowTypeErrorFunction, 0, nullptr);
        Object* throwTypeError = thrower.As<Object>();
        // Attributes of 0 make "length" and "name" read-only and permanent. With PreventExtensions
        // after them, script can neither change these two nor add properties, so the order
        // matters: the writes come while the object is still open.
        throwTypeError->SetOwnProperty(WellKnownName(WellKnown::Length), PropertyDescriptor::Data(Value::Number(0), 0));
        throwTypeError->SetOwnProperty(WellKnownName(WellKnown::Name),
                                       PropertyDescriptor::Data(Value::FromString(WellKnownName(WellKnown::Empty)), 0));
        throwTypeError->PreventExtensions();
        realm->SetIntrinsic(IntrinsicSlot::ThrowTypeError, throwTypeError);
        StringRef caller = Intern(core::StringView("caller"));
        // Configurable alone: the accessors are hidden from enumeration but can be deleted or
        // redefined.
        prototype->DefineAccessorProperty(caller.Get(), throwTypeError, throwTypeError, PropertyAttribute::Configurable);
        prototype->DefineAccessorProperty(WellKnownName(WellKnown::Arguments), throwTypeError, throwTypeError,
                                          PropertyAttribute::Configurable);

        // Defined at once rather than on demand, because the function object is needed here to
        // receive its builtin code. The code marks call and apply apart from other native
        // functions.
        CellRef call = DefineNativeMethod(prototype, core::StringView("call"), FunctionPrototypeCall, 1, nullptr);
        call.As<NativeFunction>()->SetBuiltinCode(NativeFunction::BuiltinCall);
        CellRef apply = DefineNativeMethod(prototype, core::StringView("apply"), FunctionPrototypeApply, 2, nullptr);
        apply.As<NativeFunction>()->SetBuiltinCode(NativeFunction::BuiltinApply);
        DefineNativeMethodOnDemand(prototype, core::StringView("bind"), FunctionPrototypeBind, 1, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("toString"), FunctionPrototypeToString, 0, nullptr);
        // Goes through the by-key form because the property name is a symbol, not text.
        DefineNativeMethodByKey(prototype, WellKnownName(WellKnown::SymbolHasInstance), FunctionPrototypeHasInstance, 1, 0);
    }
}
