// The script-visible promise family: the Promise constructor, then, catch
// and finally, the statics resolve, reject, withResolvers and try, and the
// combinators all, allSettled, any and race over one driver.

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/regexp/RegExpBuiltins.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        Object* PromiseIntrinsic(Runtime* runtime) { return runtime->GetIntrinsic(IntrinsicSlot::Promise); }

        bool PromiseValueIsCallable(const Value& value)
        {
            return value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable();
        }

        void PromiseCallWith(Runtime* runtime, const Value& function, const Value& argument)
        {
            RequireCallable(runtime, function);
            const Value thisValue;
            Call(runtime, function, thisValue, &argument, 1);
        }

        // The this value as an object, for the statics that need one.
        Object* ThisPromiseConstructor(const CallContext& context, core::StringView method)
        {
            if (!context.thisValue->IsObject())
            {
                core::String message;
                core::Format(message, "Promise.{0} called on non-object", method);
                context.runtime->ThrowTypeError(message.View());
            }
            return static_cast<Object*>(context.thisValue->AsCell());
        }

        // ---- The constructor and prototype.

        void PromiseConstructorNative(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Promise constructor cannot be invoked without 'new'"));
            const Value& executor = *context->Argument(0);
            if (!PromiseValueIsCallable(executor))
            {
                core::String message;
                core::Format(message, "Promise resolver {0} is not a function", DescribeValue(runtime, executor));
                runtime->ThrowTypeError(message.View());
            }
            CellRef prototype =
                runtime->GetPrototypeFromConstructor(*context, runtime->GetIntrinsic(IntrinsicSlot::PromisePrototype));
            CellRef promise(runtime->GetHeap().NewPooledCell<PromiseObject>(runtime, prototype.As<Object>()));
            Value functions[2];
            runtime->CreateResolvingFunctions(promise.As<PromiseObject>(), functions[0], functions[1]);
            // Script runs again only once the exception is left behind.
            Value error;
            bool threw = false;
            try
            {
                const Value thisValue;
                Call(runtime, executor, thisValue, functions, 2);
            }
            catch (const ThrownValue& thrown)
            {
                error = thrown.GetValue();
                threw = true;
            }
            if (threw)
                PromiseCallWith(runtime, functions[1], error);
            *out = Value(static_cast<CellRef&&>(promise));
        }

        void PromiseThen(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (!IsPromiseValue(*context->thisValue))
            {
                core::String message;
                core::Format(message, "Method Promise.prototype.{0} called on incompatible receiver {1}", "then",
                             DescribeValue(runtime, *context->thisValue));
                runtime->ThrowTypeError(message.View());
            }
            auto* promise = static_cast<PromiseObject*>(context->thisValue->AsCell());
            Object* intrinsic = PromiseIntrinsic(runtime);
            const Value species = SpeciesConstructor(runtime, promise, Value::FromCell(intrinsic));
            PromiseCapability capability;
            if (species.IsObject() && species.AsCell() == intrinsic)
                capability.promise = Value(runtime->NewPromise());
            else
                capability = NewPromiseCapability(runtime, species);
            *out = PerformPromiseThen(runtime, promise, *context->Argument(0), *context->Argument(1), &capability);
        }

        void PromiseCatch(Value* out, CallContext* context)
        {
            const Value arguments[2] = {Value(), *context->Argument(0)};
            *out = Invoke(context->runtime, *context->thisValue, context->runtime->WellKnownName(WellKnown::Then),
                          arguments, 2);
        }

        void ReturnCapturedValue(Value* out, CallContext* context)
        {
            *out = *static_cast<ClosureFunction*>(context->callee)->Captured(0);
        }

        void ThrowCapturedValue(Value*, CallContext* context)
        {
            Throw(*static_cast<ClosureFunction*>(context->callee)->Captured(0));
        }

        // The shared body of the then-finally and catch-finally functions.
        void RunFinallyReaction(Value* out, CallContext* context, NativeCallback body)
        {
            Runtime* runtime = context->runtime;
            auto* self = static_cast<ClosureFunction*>(context->callee);
            const Value onFinally = *self->Captured(0);
            const Value constructor = *self->Captured(1);
            const Value thisValue;
            const Value result = Call(runtime, onFinally, thisValue, nullptr, 0);
            const Value promise = PromiseResolve(runtime, static_cast<Object*>(constructor.AsCell()), result);
            CellRef closure = ClosureFunction::New(runtime, nullptr, nullptr, body, 1);
            closure.As<Object>()->SetOwnProperty(runtime->WellKnownName(WellKnown::Length),
                                                 PropertyDescriptor::Data(Value::Number(0), PropertyAttribute::Configurable));
            *closure.As<ClosureFunction>()->Captured(0) = *context->Argument(0);
            const Value argument(static_cast<CellRef&&>(closure));
            *out = Invoke(runtime, promise, runtime->WellKnownName(WellKnown::Then), &argument, 1);
        }

        void ThenFinallyFunction(Value* out, CallContext* context) { RunFinallyReaction(out, context, ReturnCapturedValue); }
        void CatchFinallyFunction(Value* out, CallContext* context) { RunFinallyReaction(out, context, ThrowCapturedValue); }

        void PromiseFinally(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (!context->thisValue->IsObject())
            {
                core::String message;
                core::Format(message, "Method Promise.prototype.finally called on incompatible receiver {0}",
                             DescribeValue(runtime, *context->thisValue));
                runtime->ThrowTypeError(message.View());
            }
            const Value constructor = SpeciesConstructor(runtime, static_cast<Object*>(context->thisValue->AsCell()),
                                                         Value::FromCell(PromiseIntrinsic(runtime)));
            const Value& onFinally = *context->Argument(0);
            Value arguments[2] = {onFinally, onFinally};
            if (PromiseValueIsCallable(onFinally))
            {
                const NativeCallback bodies[2] = {ThenFinallyFunction, CatchFinallyFunction};
                for (int i = 0; i < 2; ++i)
                {
                    CellRef function = ClosureFunction::New(runtime, nullptr, nullptr, bodies[i], 2);
                    *function.As<ClosureFunction>()->Captured(0) = onFinally;
                    *function.As<ClosureFunction>()->Captured(1) = constructor;
                    arguments[i] = Value(static_cast<CellRef&&>(function));
                }
            }
            *out = Invoke(runtime, *context->thisValue, runtime->WellKnownName(WellKnown::Then), arguments, 2);
        }

        // ---- The statics.

        void PromiseResolveStatic(Value* out, CallContext* context)
        {
            Object* constructor = ThisPromiseConstructor(*context, core::StringView("resolve"));
            *out = PromiseResolve(context->runtime, constructor, *context->Argument(0));
        }

        void PromiseRejectStatic(Value* out, CallContext* context)
        {
            PromiseCapability capability = NewPromiseCapability(context->runtime, *context->thisValue);
            PromiseCallWith(context->runtime, capability.reject, *context->Argument(0));
            *out = capability.promise;
        }

        void PromiseWithResolvers(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            PromiseCapability capability = NewPromiseCapability(runtime, *context->thisValue);
            CellRef result(Object::New(runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
            Object* object = result.As<Object>();
            object->DefineDataProperty(core::StringView("promise"), capability.promise, PropertyAttribute::Default);
            object->DefineDataProperty(core::StringView("resolve"), capability.resolve, PropertyAttribute::Default);
            object->DefineDataProperty(core::StringView("reject"), capability.reject, PropertyAttribute::Default);
            *out = Value(static_cast<CellRef&&>(result));
        }

        // The callback runs before the receiver is used as a constructor,
        // which is asked for a capability only when the callback throws.
        void PromiseTry(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            Object* constructor = ThisPromiseConstructor(*context, core::StringView("try"));
            Value result;
            bool threw = false;
            try
            {
                const Value thisValue;
                const uint64_t count = context->count > 1 ? context->count - 1 : 0;
                result = Call(runtime, *context->Argument(0), thisValue, count > 0 ? context->arguments + 1 : nullptr,
                              count);
            }
            catch (const ThrownValue& thrown)
            {
                result = thrown.GetValue();
                threw = true;
            }
            if (!threw)
            {
                *out = PromiseResolve(runtime, constructor, result);
                return;
            }
            PromiseCapability capability = NewPromiseCapability(runtime, Value::FromCell(constructor));
            PromiseCallWith(runtime, capability.reject, result);
            *out = capability.promise;
        }

        // ---- The combinators. Their shared state lives in engine arrays the
        // element functions capture: [0] already-called flag (or the shared
        // allSettled flag array), [1] index, [2] values, [3] the capability
        // function to call at zero, [4] the remaining count.

        constexpr uint64_t CombinatorCaptureCount = 5;

        double ReadCounter(Object* counter)
        {
            Value value;
            counter->GetIndex(value, 0);
            return value.IsNumber() ? value.AsNumber() : 0;
        }

        void IncrementRemaining(Object* remaining) { remaining->DefineIndex(0, Value::Number(ReadCounter(remaining) + 1)); }

        bool DecrementRemaining(Object* remaining)
        {
            const double next = ReadCounter(remaining) - 1;
            remaining->DefineIndex(0, Value::Number(next));
            return next == 0;
        }

        bool TestAndSetAlreadyCalled(ClosureFunction* function)
        {
            Value* flag = function->Captured(0);
            if (flag->IsObject())
            {
                auto* shared = static_cast<Object*>(flag->AsCell());
                Value called;
                shared->GetIndex(called, 0);
                if (ToBoolean(called))
                    return false;
                shared->DefineIndex(0, Value::Boolean(true));
                return true;
            }
            if (ToBoolean(*flag))
                return false;
            *flag = Value::Boolean(true);
            return true;
        }

        Value CreateArrayFromValues(Runtime* runtime, Object* list)
        {
            CellRef array = runtime->NewArray();
            const uint32_t length = static_cast<ArrayObject*>(list)->Length();
            for (uint32_t i = 0; i < length; ++i)
            {
                Value element;
                list->GetIndex(element, i);
                array.As<ArrayObject>()->Push(element);
            }
            return Value(static_cast<CellRef&&>(array));
        }

        // The AggregateError of Promise.any: "errors" only, no message.
        Value NewAggregateError(Runtime* runtime, Object* list)
        {
            Object* prototype = runtime->GetIntrinsic(IntrinsicSlot::AggregateErrorPrototype);
            CellRef error(runtime->GetHeap().NewCell<ErrorObject>(runtime, prototype));
            error.As<Object>()->DefineDataProperty(core::StringView("errors"), CreateArrayFromValues(runtime, list),
                                                   PropertyAttribute::Writable | PropertyAttribute::Configurable);
            return Value(static_cast<CellRef&&>(error));
        }

        Value SettleElement(CallContext* context, const Value& value, bool rejectsWithAggregate)
        {
            Runtime* runtime = context->runtime;
            auto* self = static_cast<ClosureFunction*>(context->callee);
            if (!TestAndSetAlreadyCalled(self))
                return Value();
            auto* values = static_cast<Object*>(self->Captured(2)->AsCell());
            values->DefineIndex(static_cast<uint32_t>(self->Captured(1)->AsNumber()), value);
            if (!DecrementRemaining(static_cast<Object*>(self->Captured(4)->AsCell())))
                return Value();
            const Value final =
                rejectsWithAggregate ? NewAggregateError(runtime, values) : CreateArrayFromValues(runtime, values);
            const Value thisValue;
            return Call(runtime, *self->Captured(3), thisValue, &final, 1);
        }

        Value SettledRecord(Runtime* runtime, const char* status, const char* key, const Value& value)
        {
            CellRef record(Object::New(runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
            record.As<Object>()->DefineDataProperty(core::StringView("status"),
                                                    Value(runtime->NewString(core::StringView(status))),
                                                    PropertyAttribute::Default);
            record.As<Object>()->DefineDataProperty(core::StringView(key), value, PropertyAttribute::Default);
            return Value(static_cast<CellRef&&>(record));
        }

        void PromiseAllResolveElement(Value* out, CallContext* context)
        {
            *out = SettleElement(context, *context->Argument(0), false);
        }

        void PromiseAllSettledResolveElement(Value* out, CallContext* context)
        {
            const Value record = SettledRecord(context->runtime, "fulfilled", "value", *context->Argument(0));
            *out = SettleElement(context, record, false);
        }

        void PromiseAllSettledRejectElement(Value* out, CallContext* context)
        {
            const Value record = SettledRecord(context->runtime, "rejected", "reason", *context->Argument(0));
            *out = SettleElement(context, record, false);
        }

        void PromiseAnyRejectElement(Value* out, CallContext* context)
        {
            *out = SettleElement(context, *context->Argument(0), true);
        }

        Value MakeElementFunction(Runtime* runtime, NativeCallback body, const Value& alreadyCalled, double index,
                                  Object* values, const Value& capabilityFunction, Object* remaining)
        {
            CellRef function = ClosureFunction::New(runtime, nullptr, nullptr, body, CombinatorCaptureCount);
            auto* closure = function.As<ClosureFunction>();
            *closure->Captured(0) = alreadyCalled;
            *closure->Captured(1) = Value::Number(index);
            *closure->Captured(2) = Value::FromCell(values);
            *closure->Captured(3) = capabilityFunction;
            *closure->Captured(4) = Value::FromCell(remaining);
            return Value(static_cast<CellRef&&>(function));
        }

        CellRef NewCounterArray(Runtime* runtime, const Value& first)
        {
            CellRef array = runtime->NewArray();
            array.As<ArrayObject>()->Push(first);
            return array;
        }

        Value PerformPromiseCombinator(Runtime* runtime, CombinatorKind kind, IteratorRecord& record,
                                       const Value& constructor, const PromiseCapability& capability,
                                       const Value& promiseResolve)
        {
            CellRef list = runtime->NewArray();
            CellRef remaining = NewCounterArray(runtime, Value::Number(1));
            Object* values = list.As<Object>();
            Object* counter = remaining.As<Object>();
            double index = 0;
            Value next;
            while (IteratorStepValue(runtime, record, next))
            {
                RequireCallable(runtime, promiseResolve);
                const Value nextPromise = Call(runtime, promiseResolve, constructor, &next, 1);
                Value onFulfilled;
                Value onRejected;
                switch (kind)
                {
                case CombinatorKind::All:
                    list.As<ArrayObject>()->Push(Value());
                    onFulfilled = MakeElementFunction(runtime, PromiseAllResolveElement, Value::Boolean(false), index,
                                                      values, capability.resolve, counter);
                    onRejected = capability.reject;
                    break;
                case CombinatorKind::AllSettled:
                {
                    list.As<ArrayObject>()->Push(Value());
                    const Value shared(NewCounterArray(runtime, Value::Boolean(false)));
                    onFulfilled = MakeElementFunction(runtime, PromiseAllSettledResolveElement, shared, index, values,
                                                      capability.resolve, counter);
                    onRejected = MakeElementFunction(runtime, PromiseAllSettledRejectElement, shared, index, values,
                                                     capability.resolve, counter);
                    break;
                }
                case CombinatorKind::Any:
                    list.As<ArrayObject>()->Push(Value());
                    onFulfilled = capability.resolve;
                    onRejected = MakeElementFunction(runtime, PromiseAnyRejectElement, Value::Boolean(false), index,
                                                     values, capability.reject, counter);
                    break;
                case CombinatorKind::Race:
                    onFulfilled = capability.resolve;
                    onRejected = capability.reject;
                    break;
                }
                if (kind != CombinatorKind::Race)
                    IncrementRemaining(counter);
                const Value then = GetV(runtime, nextPromise, runtime->WellKnownName(WellKnown::Then));
                const Value arguments[2] = {onFulfilled, onRejected};
                Call(runtime, then, nextPromise, arguments, 2);
                index += 1;
            }
            if (kind != CombinatorKind::Race && DecrementRemaining(counter))
            {
                if (kind == CombinatorKind::Any)
                    Throw(NewAggregateError(runtime, values));
                PromiseCallWith(runtime, capability.resolve, CreateArrayFromValues(runtime, values));
            }
            return capability.promise;
        }

        void PromiseAll(Value* out, CallContext* context) { *out = PromiseCombinator(context, CombinatorKind::All); }
        void PromiseAllSettled(Value* out, CallContext* context)
        {
            *out = PromiseCombinator(context, CombinatorKind::AllSettled);
        }
        void PromiseAny(Value* out, CallContext* context) { *out = PromiseCombinator(context, CombinatorKind::Any); }
        void PromiseRace(Value* out, CallContext* context) { *out = PromiseCombinator(context, CombinatorKind::Race); }
    }

    Value PromiseCombinator(CallContext* context, CombinatorKind kind)
    {
        Runtime* runtime = context->runtime;
        const Value constructor = *context->thisValue;
        PromiseCapability capability = NewPromiseCapability(runtime, constructor);
        IteratorRecord record;
        bool haveRecord = false;
        Value error;
        try
        {
            const Value promiseResolve = GetV(runtime, constructor, runtime->WellKnownName(WellKnown::Resolve));
            if (!PromiseValueIsCallable(promiseResolve))
                runtime->ThrowTypeError(core::StringView("Promise resolve or reject function is not callable"));
            record = GetIterator(runtime, *context->Argument(0));
            haveRecord = true;
            return PerformPromiseCombinator(runtime, kind, record, constructor, capability, promiseResolve);
        }
        catch (const ThrownValue& thrown)
        {
            error = thrown.GetValue();
        }
        // Outside the handler: closing and rejecting run script.
        if (haveRecord && !record.done)
            IteratorCloseAfterThrow(runtime, record);
        PromiseCallWith(runtime, capability.reject, error);
        return capability.promise;
    }

    void Runtime::SetUpPromise()
    {
        Realm* realm = CurrentRealm();
        CellRef prototype(Object::New(this, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* proto = prototype.As<Object>();
        DefineNativeMethod(proto, core::StringView("then"), PromiseThen, 2, nullptr);
        DefineNativeMethod(proto, core::StringView("catch"), PromiseCatch, 1, nullptr);
        DefineNativeMethod(proto, core::StringView("finally"), PromiseFinally, 1, nullptr);
        proto->SetOwnProperty(WellKnownName(WellKnown::SymbolToStringTag),
                              PropertyDescriptor::Data(Value(Intern(core::StringView("Promise"))),
                                                       PropertyAttribute::Configurable));
        realm->SetIntrinsic(IntrinsicSlot::PromisePrototype, proto);

        CellRef constructor = NewConstructor(core::StringView("Promise"), PromiseConstructorNative, 1, proto);
        Object* promise = constructor.As<Object>();
        const struct
        {
            const char* name;
            NativeCallback callback;
            int32_t length;
        } statics[] = {
            {"resolve", PromiseResolveStatic, 1}, {"reject", PromiseRejectStatic, 1},
            {"withResolvers", PromiseWithResolvers, 0}, {"try", PromiseTry, 1},
            {"all", PromiseAll, 1}, {"allSettled", PromiseAllSettled, 1},
            {"any", PromiseAny, 1}, {"race", PromiseRace, 1},
        };
        for (const auto& entry : statics)
            DefineNativeMethod(promise, core::StringView(entry.name), entry.callback, entry.length, nullptr);
        DefineNativeAccessorByKey(promise, WellKnownName(WellKnown::SymbolSpecies), ReturnThis, nullptr);
        realm->SetIntrinsic(IntrinsicSlot::Promise, promise);
        InstallPromiseJobs(this);
    }
}
