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

#include <initializer_list>

namespace javascript
{
    namespace
    {
        // Promise steps run in a realm: the intrinsic straight from it.
        Object* PromiseIntrinsic(Runtime* runtime) { return runtime->CurrentRealm()->Intrinsic(IntrinsicSlot::Promise); }

        // The object test comes first because the cast is valid only for object cells; a number or
        // undefined answers false before any cell is read.
        bool PromiseValueIsCallable(const Value& value)
        {
            return value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable();
        }

        // Calls function with undefined as this and one argument and drops the result. It is used
        // for executor failures and the capability's resolve and reject; whatever the call throws
        // passes on to the caller.
        void PromiseCallWith(Runtime* runtime, const Value& function, const Value& argument)
        {
            RequireCallable(runtime, function);
            const Value thisValue;
            Call(runtime, function, thisValue, &argument, 1);
        }

        // The this value as an object, for the statics that need one.
        Object* ThisPromiseConstructor(const CallContext& context, core::StringView method)
        {
            // Being an object is the one thing tested here. An object that is no constructor gets
            // through, and it is left to the operation the caller runs next to deal with it.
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
            // newTarget is null for a plain call such as Promise(f). This check and the executor
            // check come before the prototype is looked up, because that lookup can run a script
            // getter on newTarget.
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Promise constructor cannot be invoked without 'new'"));
            const Value& executor = *context->Argument(0);
            if (!PromiseValueIsCallable(executor))
            {
                core::String message;
                core::Format(message, "Promise resolver {0} is not a function", DescribeValue(runtime, executor));
                runtime->ThrowTypeError(message.View());
            }
            // The prototype comes from newTarget, so an instance of a subclass gets the subclass's
            // prototype; the intrinsic one is the fallback.
            CellRef prototype =
                runtime->GetPrototypeFromConstructor(*context, runtime->GetIntrinsic(IntrinsicSlot::PromisePrototype));
            CellRef promise(runtime->GetHeap().NewPooledCell<PromiseObject>(runtime, prototype.As<Object>()));
            Value functions[2];
            // functions[0] resolves and functions[1] rejects. The order matters twice: the
            // executor receives the array as its two arguments, and a throw is reported through
            // functions[1] below.
            runtime->CreateResolvingFunctions(promise.As<PromiseObject>(), functions[0], functions[1]);
            // Script runs again only once the exception is left behind.
            Value error;
            // A flag of its own is needed because script can throw undefined, which the default
            // value of error could not be told apart from.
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
            // An executor that resolves and then throws keeps its first outcome, as the two
            // functions act only once between them: new Promise(r => { r(1); throw 2; }) is
            // fulfilled with 1 and this call changes nothing.
            if (threw)
                PromiseCallWith(runtime, functions[1], error);
            *out = Value(static_cast<CellRef&&>(promise));
        }

        // PromiseThenOn's steps once the species constructor is known.
        Value PromiseThenWithSpecies(Runtime* runtime, PromiseObject* promise, const Value& species,
                                     const Value& onFulfilled, const Value& onRejected, bool resultUnused)
        {
            // The species is compared with the current realm's Promise. The Promise of another
            // realm is a different object and takes the general route through
            // NewPromiseCapability.
            Object* intrinsic = PromiseIntrinsic(runtime);
            PromiseCapability capability;
            if (species.IsObject() && species.AsCell() == intrinsic)
            {
                // A null capability tells PerformPromiseThen that there is no result promise to
                // settle; the caller must be ready to ignore the returned value.
                if (resultUnused)
                    return PerformPromiseThen(runtime, promise, onFulfilled, onRejected, nullptr);
                // Only the promise field is filled. No resolving functions are made for it, so
                // resolve and reject keep their default values, unlike in a capability from
                // NewPromiseCapability.
                capability.promise = Value(runtime->NewPromise());
            }
            else
                capability = NewPromiseCapability(runtime, species);
            // The capability is a local, so its address is good only for the duration of this
            // call.
            return PerformPromiseThen(runtime, promise, onFulfilled, onRejected, &capability);
        }

        // The steps of then on a promise. A caller that drops the result and
        // whose handlers never throw passes resultUnused: with the realm's own
        // Promise as the species the result promise is then not made.
        Value PromiseThenOn(Runtime* runtime, PromiseObject* promise, const Value& onFulfilled, const Value& onRejected,
                            bool resultUnused)
        {
            // The check lets the usual promise skip the species lookup. Otherwise
            // SpeciesConstructor reads "constructor" and Symbol.species, which can run getters and
            // throw before any reaction is registered.
            if (HasIntrinsicSpecies(runtime, promise))
                return PromiseThenWithSpecies(runtime, promise, Value::FromCell(PromiseIntrinsic(runtime)), onFulfilled,
                                              onRejected, resultUnused);
            const Value species = SpeciesConstructor(runtime, promise, Value::FromCell(PromiseIntrinsic(runtime)));
            return PromiseThenWithSpecies(runtime, promise, species, onFulfilled, onRejected, resultUnused);
        }

        // Insists on a real promise as the receiver, unlike catch and finally, which go through
        // the receiver's "then" property. The address of this function also serves as an identity:
        // PerformPromiseCombinator compares it with a value's then to decide whether the call can
        // be skipped.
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
            *out = PromiseThenOn(runtime, static_cast<PromiseObject*>(context->thisValue->AsCell()),
                                 *context->Argument(0), *context->Argument(1), false);
        }

        // The interpreter's direct calls of then and Promise.resolve: the common cases, where
        // nothing the steps read can run script, without a call's set-up; false leaves the call
        // to the function itself.
        bool PromiseThenDirect(Runtime* runtime, const Value& thisValue, const Value* arguments, uint64_t count,
                               Value& out)
        {
            // Both refusals come before anything is changed, so after false the ordinary call can
            // run all the steps from the start, including the error for a wrong receiver.
            if (!IsPromiseValue(thisValue))
                return false;
            auto* promise = static_cast<PromiseObject*>(thisValue.AsCell());
            if (!HasIntrinsicSpecies(runtime, promise))
                return false;
            // Stands in for arguments that were not passed: p.then(f) arrives with count 1, so
            // onRejected is undefined, and arguments[1] must not be read.
            const Value undefined;
            out = PromiseThenWithSpecies(runtime, promise, Value::FromCell(PromiseIntrinsic(runtime)),
                                         count > 0 ? arguments[0] : undefined, count > 1 ? arguments[1] : undefined,
                                         false);
            return true;
        }

        // p.catch(f) becomes p.then(undefined, f), looked up by name on the receiver. An
        // overridden then is therefore honoured, and the receiver need not be a promise.
        void PromiseCatch(Value* out, CallContext* context)
        {
            const Value arguments[2] = {Value(), *context->Argument(0)};
            *out = Invoke(context->runtime, *context->thisValue, context->runtime->WellKnownName(WellKnown::Then),
                          arguments, 2);
        }

        // Ignores its argument and gives back the value the promise had before finally, so
        // Promise.resolve(1).finally(() => 2) is still fulfilled with 1.
        void ReturnCapturedValue(Value* out, CallContext* context)
        {
            *out = *static_cast<ClosureFunction*>(context->callee)->Captured(0);
        }

        // The counterpart for rejections: throwing the captured reason again makes the promise
        // derived from this handler reject with the original reason.
        void ThrowCapturedValue(Value*, CallContext* context)
        {
            Throw(*static_cast<ClosureFunction*>(context->callee)->Captured(0));
        }

        // The shared body of the then-finally and catch-finally functions.
        void RunFinallyReaction(Value* out, CallContext* context, NativeCallback body)
        {
            Runtime* runtime = context->runtime;
            auto* self = static_cast<ClosureFunction*>(context->callee);
            // Both captures are copied to locals before script runs, so the later steps do not
            // depend on the function object still being there.
            const Value onFinally = *self->Captured(0);
            const Value constructor = *self->Captured(1);
            const Value thisValue;
            // onFinally gets no arguments and so cannot see the outcome. If it throws, the
            // exception leaves here and replaces the original value or reason.
            const Value result = Call(runtime, onFinally, thisValue, nullptr, 0);
            // Wrapping the result makes the chain wait when onFinally returns a promise; should
            // that promise reject, its reason takes the place of the original outcome. The cast
            // relies on PromiseFinally having captured what SpeciesConstructor returned.
            const Value promise = PromiseResolve(runtime, static_cast<Object*>(constructor.AsCell()), result);
            // body is the only difference between the two paths: ReturnCapturedValue passes the
            // settled value on and ThrowCapturedValue throws the reason. The single capture slot
            // holds that value or reason.
            CellRef closure = ClosureFunction::New(runtime, nullptr, nullptr, body, 1);
            // The function takes no parameters, so its script-visible length is set to 0, neither
            // writable nor enumerable.
            closure.As<Object>()->SetOwnProperty(runtime->WellKnownName(WellKnown::Length),
                                                 PropertyDescriptor::Data(Value::Number(0), PropertyAttribute::Configurable));
            *closure.As<ClosureFunction>()->Captured(0) = *context->Argument(0);
            // Moves the reference out of closure, so the capture has to be filled before this line
            // and closure must not be used after it.
            const Value argument(static_cast<CellRef&&>(closure));
            *out = Invoke(runtime, promise, runtime->WellKnownName(WellKnown::Then), &argument, 1);
        }

        // These two functions are what a callable onFinally turns into. Each expects exactly the
        // captures PromiseFinally writes: [0] onFinally and [1] the species constructor.
        void ThenFinallyFunction(Value* out, CallContext* context) { RunFinallyReaction(out, context, ReturnCapturedValue); }
        void CatchFinallyFunction(Value* out, CallContext* context) { RunFinallyReaction(out, context, ThrowCapturedValue); }

        // Any object is accepted, since all the work is done by invoking the receiver's own
        // "then".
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
            // The species is looked up even if onFinally turns out not to be callable. The lookup
            // can run getters, so moving it below the callable test would be visible to script.
            const Value constructor = SpeciesConstructor(runtime, static_cast<Object*>(context->thisValue->AsCell()),
                                                         Value::FromCell(PromiseIntrinsic(runtime)));
            const Value& onFinally = *context->Argument(0);
            // A value that is not callable is handed to then unchanged in both positions; a
            // standard then treats that as no handler, and the outcome passes through.
            Value arguments[2] = {onFinally, onFinally};
            if (PromiseValueIsCallable(onFinally))
            {
                const NativeCallback bodies[2] = {ThenFinallyFunction, CatchFinallyFunction};
                // Index 0 builds the fulfilment handler and index 1 the rejection handler,
                // matching the argument order of then.
                for (int i = 0; i < 2; ++i)
                {
                    // The last argument is the number of capture slots, and both are filled before
                    // the function can be called.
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

        // The direct form of Promise.resolve. Like PromiseThenDirect it declines before it has
        // changed anything, so the full call can take over.
        bool PromiseResolveDirect(Runtime* runtime, const Value& thisValue, const Value* arguments, uint64_t count,
                                  Value& out)
        {
            Object* intrinsic = PromiseIntrinsic(runtime);
            // A subclass, or the Promise of another realm, is declined here, because its
            // constructor would have to be called.
            if (!thisValue.IsObject() || thisValue.AsCell() != intrinsic)
                return false;
            const Value undefined;
            const Value& x = count > 0 ? arguments[0] : undefined;
            // An object other than a promise of the realm's own may have a then getter to run.
            if (x.IsObject() &&
                !(IsPromiseValue(x) && HasIntrinsicConstructor(runtime, static_cast<PromiseObject*>(x.AsCell()))))
                return false;
            // Here x is either not an object or a promise with the realm's own constructor.
            // Promise.resolve(5) makes a new promise, while Promise.resolve(p) gives back p
            // itself.
            out = PromiseResolve(runtime, intrinsic, x);
            return true;
        }

        void PromiseRejectStatic(Value* out, CallContext* context)
        {
            // A new promise is made whatever the argument is. Unlike with resolve, a promise
            // passed in is not returned or waited for; it becomes the rejection reason itself. The
            // receiver goes in unchecked, so NewPromiseCapability is what turns down a bad one.
            PromiseCapability capability = NewPromiseCapability(context->runtime, *context->thisValue);
            PromiseCallWith(context->runtime, capability.reject, *context->Argument(0));
            *out = capability.promise;
        }

        void PromiseWithResolvers(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            PromiseCapability capability = NewPromiseCapability(runtime, *context->thisValue);
            // The capability comes first, so a receiver that cannot be used as a constructor fails
            // before the result object is allocated.
            CellRef result(Object::New(runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
            Object* object = result.As<Object>();
            // The order of the three definitions is the order in which script sees the keys:
            // promise, resolve, reject.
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
            // Checked before the callback runs, so a receiver that is not an object throws at once
            // with no effects from the callback.
            Object* constructor = ThisPromiseConstructor(*context, core::StringView("try"));
            // Holds the callback's return value or the value it threw; threw says which.
            Value result;
            bool threw = false;
            try
            {
                const Value thisValue;
                // Arguments after the callback are forwarded: Promise.try(f, 1, 2) has count 3 and
                // calls f with 2 arguments starting at arguments + 1. The test for more than 1
                // also keeps the unsigned subtraction from wrapping when count is 0.
                const uint64_t count = context->count > 1 ? context->count - 1 : 0;
                result = Call(runtime, *context->Argument(0), thisValue, count > 0 ? context->arguments + 1 : nullptr,
                              count);
            }
            catch (const ThrownValue& thrown)
            {
                result = thrown.GetValue();
                threw = true;
            }
            // Resolving happens outside the try block, so an exception from PromiseResolve reaches
            // the caller and is not turned into a rejection.
            if (!threw)
            {
                *out = PromiseResolve(runtime, constructor, result);
                return;
            }
            PromiseCapability capability = NewPromiseCapability(runtime, Value::FromCell(constructor));
            PromiseCallWith(runtime, capability.reject, result);
            *out = capability.promise;
        }

        // ---- The combinators. An element function captures two values: [0]
        // its index while it has not been called (undefined after), or for
        // allSettled a one-element engine array holding that index, shared by
        // the element's two functions; [1] the combinator's state, an engine
        // array of the values list, the capability function to call at zero
        // and the remaining count. Neither array ever reaches script, so their
        // elements are read and written in place.

        constexpr uint64_t CombinatorCaptureCount = 2;

        // Slot numbers of the state array. They must match the order in which
        // PerformPromiseCombinator lists the elements when it builds the array.
        enum : uint64_t
        {
            // The engine array with one entry per input element, each undefined until that element
            // settles.
            StateValues = 0,
            // The capability's reject for any, its resolve for the other kinds.
            StateFunction = 1,
            // The number of elements not yet settled, plus one for the loop while it is still
            // running.
            StateRemaining = 2,
        };

        // Returns a reference into the array's own storage, so writes through it change the state.
        // The state array keeps the three elements it was built with, so later pushes to the
        // values list do not disturb it.
        Value& StateSlot(Object* state, uint64_t slot) { return static_cast<ArrayObject*>(state)->Elements()[slot]; }

        void IncrementRemaining(Object* state)
        {
            Value& remaining = StateSlot(state, StateRemaining);
            remaining = Value::Number(remaining.AsNumber() + 1);
        }

        // Answers true for the one call that reaches zero; that caller, whether the loop or an
        // element, must deliver the final result.
        bool DecrementRemaining(Object* state)
        {
            Value& remaining = StateSlot(state, StateRemaining);
            const double next = remaining.AsNumber() - 1;
            remaining = Value::Number(next);
            return next == 0;
        }

        // The element's index, marking the element called; -1 when it (or its
        // other function) already was.
        double TakeElementIndex(ClosureFunction* function)
        {
            // For all and any the capture is the index itself. For allSettled it is the shared
            // one-element array, and the slot is moved to the entry inside it, so taking the index
            // through one function also uses up the other.
            Value* slot = function->Captured(0);
            if (slot->IsObject())
                slot = &static_cast<ArrayObject*>(slot->AsCell())->Elements()[0];
            // Undefined here means the index was taken earlier. If element 2 was fulfilled, its
            // fulfilment function took 2 and left undefined, so a later call of its rejection
            // function returns -1. Real indexes start at 0, so -1 cannot be mistaken for one.
            if (!slot->IsNumber())
                return -1;
            const double index = slot->AsNumber();
            *slot = Value();
            return index;
        }

        // Copies the engine's list into a fresh array for script. Handing out the list itself
        // would let script change elements that the combinator reads and writes without checks.
        Value CreateArrayFromValues(Runtime* runtime, Object* list)
        {
            CellRef array = runtime->NewArray();
            const ElementVector& values = static_cast<ArrayObject*>(list)->Elements();
            array.As<ArrayObject>()->Reserve(values.Count());
            for (const Value& element : values)
                array.As<ArrayObject>()->Push(element);
            return Value(static_cast<CellRef&&>(array));
        }

        // The AggregateError of Promise.any: "errors" only, no message.
        Value NewAggregateError(Runtime* runtime, Object* list)
        {
            Object* prototype = runtime->GetIntrinsic(IntrinsicSlot::AggregateErrorPrototype);
            CellRef error(runtime->GetHeap().NewCell<ErrorObject>(runtime, prototype));
            // The property is writable and configurable but not enumerable.
            error.As<Object>()->DefineDataProperty(core::StringView("errors"), CreateArrayFromValues(runtime, list),
                                                   PropertyAttribute::Writable | PropertyAttribute::Configurable);
            return Value(static_cast<CellRef&&>(error));
        }

        // An element function's call: the first of the element's functions to
        // be called settles it.
        Value SettleElement(CallContext* context, CombinatorKind kind, bool rejected)
        {
            auto* self = static_cast<ClosureFunction*>(context->callee);
            const double index = TakeElementIndex(self);
            // A repeated call returns undefined and leaves the state alone; otherwise one element
            // could lower the count twice and finish the combinator while others are still
            // pending.
            if (index < 0)
                return Value();
            // Held: the settling may run script that drops the function.
            CellRef state(self->Captured(1)->AsCell());
            return SettleCombinatorElement(context->runtime, kind, rejected, state.As<Object>(),
                                           static_cast<uint64_t>(index), *context->Argument(0));
        }

        // Builds one allSettled entry, for example {status: "fulfilled", value: 1} or {status:
        // "rejected", reason: e}, with status defined first.
        Value SettledRecord(Runtime* runtime, const char* status, const char* key, const Value& value)
        {
            CellRef record(Object::New(runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
            record.As<Object>()->DefineDataProperty(core::StringView("status"),
                                                    Value(runtime->NewString(core::StringView(status))),
                                                    PropertyAttribute::Default);
            record.As<Object>()->DefineDataProperty(core::StringView(key), value, PropertyAttribute::Default);
            return Value(static_cast<CellRef&&>(record));
        }

        // The kind and the outcome are fixed by which native body is chosen, so the closures need
        // not capture them. The other element functions work the same way.
        void PromiseAllResolveElement(Value* out, CallContext* context)
        {
            *out = SettleElement(context, CombinatorKind::All, false);
        }

        void PromiseAllSettledResolveElement(Value* out, CallContext* context)
        {
            *out = SettleElement(context, CombinatorKind::AllSettled, false);
        }

        void PromiseAllSettledRejectElement(Value* out, CallContext* context)
        {
            *out = SettleElement(context, CombinatorKind::AllSettled, true);
        }

        void PromiseAnyRejectElement(Value* out, CallContext* context)
        {
            *out = SettleElement(context, CombinatorKind::Any, true);
        }

        // index is a plain number or, for allSettled, the shared array around it; TakeElementIndex
        // tells them apart. The captured state is what links the function to the combinator after
        // the loop has returned.
        Value MakeElementFunction(Runtime* runtime, NativeCallback body, const Value& index, Object* state)
        {
            CellRef function = ClosureFunction::New(runtime, nullptr, nullptr, body, CombinatorCaptureCount);
            auto* closure = function.As<ClosureFunction>();
            *closure->Captured(0) = index;
            *closure->Captured(1) = Value::FromCell(state);
            return Value(static_cast<CellRef&&>(function));
        }

        CellRef NewEngineArray(Runtime* runtime, std::initializer_list<Value> elements);

        // The two handlers one element passes to then: its element functions,
        // and the capability's own functions for the outcomes the combinator
        // does not collect.
        void MakeElementHandlers(Runtime* runtime, CombinatorKind kind, double index, Object* state,
                                 const PromiseCapability& capability, Value& onFulfilled, Value& onRejected)
        {
            switch (kind)
            {
            case CombinatorKind::All:
                // Only fulfilments are collected. The first rejection goes straight to the
                // capability and settles the result without waiting for the rest.
                onFulfilled = MakeElementFunction(runtime, PromiseAllResolveElement, Value::Number(index), state);
                onRejected = capability.reject;
                break;
            case CombinatorKind::AllSettled:
            {
                // Both functions capture the same array, so whichever is called first disables the
                // other. With a number in each, a thenable that calls both handlers would be
                // counted twice.
                const Value shared(NewEngineArray(runtime, {Value::Number(index)}));
                onFulfilled = MakeElementFunction(runtime, PromiseAllSettledResolveElement, shared, state);
                onRejected = MakeElementFunction(runtime, PromiseAllSettledRejectElement, shared, state);
                break;
            }
            case CombinatorKind::Any:
                // The reverse of all: the first fulfilment settles the result, and rejection
                // reasons are collected for the AggregateError.
                onFulfilled = capability.resolve;
                onRejected = MakeElementFunction(runtime, PromiseAnyRejectElement, Value::Number(index), state);
                break;
            case CombinatorKind::Race:
                // Nothing is collected, so index and state go unused and the first outcome of
                // either sort settles the result.
                onFulfilled = capability.resolve;
                onRejected = capability.reject;
                break;
            }
        }

        // Pushes the elements in the order given, so a list of values, function and count lands in
        // slots 0, 1 and 2. The returned reference holds the array for the caller.
        CellRef NewEngineArray(Runtime* runtime, std::initializer_list<Value> elements)
        {
            CellRef array = runtime->NewArray();
            array.As<ArrayObject>()->Reserve(elements.size());
            for (const Value& element : elements)
                array.As<ArrayObject>()->Push(element);
            return array;
        }

        // The current realm's own function with this body: a call of it is a
        // call of the body, with nothing to enter.
        bool IsOwnNative(Runtime* runtime, const Value& function, NativeCallback body)
        {
            if (!function.IsObject())
                return false;
            // Null for an object that is not a native function, such as a script closure or a
            // proxy.
            NativeFunction* native = static_cast<Object*>(function.AsCell())->AsNativeFunction();
            // The realm must match as well as the body: the same native belonging to another realm
            // would work with that realm's intrinsics.
            return native != nullptr && native->Callback() == body && native->GetRealm() == runtime->CurrentRealm();
        }

        // Runs the loop over the iterator and may throw at many points. It neither closes the
        // iterator nor rejects the result itself; PromiseCombinator does both after catching.
        Value PerformPromiseCombinator(Runtime* runtime, CombinatorKind kind, IteratorRecord& record,
                                       const Value& constructor, const PromiseCapability& capability,
                                       const Value& promiseResolve)
        {
            CellRef list = runtime->NewArray();
            Object* values = list.As<Object>();
            // The function to call once every element has been collected: for any that means all
            // were rejected, so it is reject.
            const Value& capabilityFunction = kind == CombinatorKind::Any ? capability.reject : capability.resolve;
            // The count starts at 1, not 0, so that thenables calling back at once cannot finish
            // the combinator early. With two such elements it goes 1, 2, 1, 2, 1, and only the
            // decrement after the loop reaches 0.
            CellRef stateCell =
                NewEngineArray(runtime, {Value::FromCell(values), capabilityFunction, Value::Number(1)});
            Object* state = stateCell.As<Object>();
            // With the realm's own Promise, resolve and then, the steps run
            // here without their calls; what they read of the values
            // ("constructor", Symbol.species, "then") is still read, in order.
            Object* intrinsic = runtime->GetIntrinsic(IntrinsicSlot::Promise);
            // Decided once, before the loop, from the resolve function the caller already read.
            // Script that replaces Promise.resolve during the iteration does not affect this run.
            const bool ownResolve = constructor.IsObject() && constructor.AsCell() == intrinsic &&
                                    IsOwnNative(runtime, promiseResolve, PromiseResolveStatic);
            // A double because it is stored as a script number in the element's capture; it grows
            // by one per element, in step with the values list.
            double index = 0;
            Value next;
            while (IteratorStepValue(runtime, record, next))
            {
                Value nextPromise;
                if (ownResolve)
                    nextPromise = PromiseResolve(runtime, intrinsic, next);
                else
                {
                    RequireCallable(runtime, promiseResolve);
                    nextPromise = Call(runtime, promiseResolve, constructor, &next, 1);
                }
                if (kind != CombinatorKind::Race)
                {
                    // Reserves the element's slot and counts it before then is called. A foreign
                    // then may call its handler at once, and SettleCombinatorElement writes to
                    // this index without growing the list.
                    list.As<ArrayObject>()->Push(Value());
                    IncrementRemaining(state);
                }
                // Read for every element, even when the call is skipped afterwards, since it may
                // be a getter and may throw.
                const Value then = GetV(runtime, nextPromise, runtime->WellKnownName(WellKnown::Then));
                if (ownResolve && IsPromiseValue(nextPromise) && IsOwnNative(runtime, then, PromiseThen))
                {
                    auto* promise = static_cast<PromiseObject*>(nextPromise.AsCell());
                    const Value species = SpeciesConstructor(runtime, promise, Value::FromCell(intrinsic));
                    // Here kind, state and index are passed on directly and no element functions
                    // are made. Race has no collected state to pass, so it goes through the
                    // handlers instead.
                    if (kind != CombinatorKind::Race && species.IsObject() && species.AsCell() == intrinsic)
                        PerformCombinatorElementThen(runtime, promise, kind, state, index, capability);
                    else
                    {
                        Value onFulfilled;
                        Value onRejected;
                        MakeElementHandlers(runtime, kind, index, state, capability, onFulfilled, onRejected);
                        // The handlers never throw, so the promise then would make
                        // could only ever be fulfilled with undefined, unseen.
                        PromiseThenWithSpecies(runtime, promise, species, onFulfilled, onRejected, true);
                    }
                }
                else
                {
                    // Some other then, or a value that is not a promise: the handlers must be real
                    // functions because script may keep them and call them at any time, or more
                    // than once.
                    Value arguments[2];
                    MakeElementHandlers(runtime, kind, index, state, capability, arguments[0], arguments[1]);
                    Call(runtime, then, nextPromise, arguments, 2);
                }
                index += 1;
            }
            // Removes the loop's own count. It reaches zero here if every element has settled
            // already or there were none: Promise.all([]) goes from 1 to 0 and resolves with an
            // empty array, while Promise.race([]) skips this and stays pending.
            if (kind != CombinatorKind::Race && DecrementRemaining(state))
            {
                // Thrown, not passed to reject, so that the handler in PromiseCombinator turns it
                // into the rejection. Promise.any([]) ends here with an empty errors array.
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

    // Records one element's outcome and finishes the combinator if it was the last. It does not
    // detect repeats: the caller must call it at most once per element, as SettleElement does by
    // taking the index first.
    Value SettleCombinatorElement(Runtime* runtime, CombinatorKind kind, bool rejected, Object* state, uint64_t index,
                                  const Value& value)
    {
        Value stored = value;
        if (kind == CombinatorKind::AllSettled)
            stored = rejected ? SettledRecord(runtime, "rejected", "reason", value)
                              : SettledRecord(runtime, "fulfilled", "value", value);
        Object* values = static_cast<Object*>(StateSlot(state, StateValues).AsCell());
        // Writing by index keeps results in input order: if the second of two elements settles
        // first, it fills slot 1 and slot 0 stays undefined until later. The write must precede
        // the decrement, because reaching zero copies the list.
        static_cast<ArrayObject*>(values)->Elements()[index] = stored;
        if (!DecrementRemaining(state))
            return Value();
        const Value final =
            kind == CombinatorKind::Any ? NewAggregateError(runtime, values) : CreateArrayFromValues(runtime, values);
        const Value thisValue;
        // Copied out of the state array, so the call does not use a reference into that array
        // while script runs.
        const Value function = StateSlot(state, StateFunction);
        return Call(runtime, function, thisValue, &final, 1);
    }

    Value PromiseCombinator(CallContext* context, CombinatorKind kind)
    {
        Runtime* runtime = context->runtime;
        const Value constructor = *context->thisValue;
        // Made outside the try block, as without it there is no promise to reject.
        // Promise.all.call(1, []) therefore throws, while Promise.all(5) returns a promise
        // rejected with a TypeError.
        PromiseCapability capability = NewPromiseCapability(runtime, constructor);
        IteratorRecord record;
        bool haveRecord = false;
        Value error;
        try
        {
            // Read once, before the iterator is opened, and so even for an empty iterable. Failing
            // the callable test at this point means no iterator has to be closed.
            const Value promiseResolve = GetV(runtime, constructor, runtime->WellKnownName(WellKnown::Resolve));
            if (!PromiseValueIsCallable(promiseResolve))
                runtime->ThrowTypeError(core::StringView("Promise resolve or reject function is not callable"));
            record = GetIterator(runtime, *context->Argument(0));
            // Set only after GetIterator has returned; if it throws, record describes no iterator
            // and must not be closed.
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
        // If an element has settled the promise already, a standard reject function ignores this
        // call and the earlier outcome stands.
        PromiseCallWith(runtime, capability.reject, error);
        return capability.promise;
    }

    void Runtime::SetUpPromise()
    {
        Realm* realm = CurrentRealm();
        CellRef prototype(Object::New(this, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* proto = prototype.As<Object>();
        // Created at once, unlike catch and finally, because the function object itself is needed
        // to attach its fast entry on the next line.
        CellRef then = DefineNativeMethod(proto, core::StringView("then"), PromiseThen, 2, nullptr);
        then.As<NativeFunction>()->SetFastCallback(PromiseThenDirect);
        DefineNativeMethodOnDemand(proto, core::StringView("catch"), PromiseCatch, 1, nullptr);
        DefineNativeMethodOnDemand(proto, core::StringView("finally"), PromiseFinally, 1, nullptr);
        proto->SetOwnProperty(WellKnownName(WellKnown::SymbolToStringTag),
                              PropertyDescriptor::Data(Value(Intern(core::StringView("Promise"))),
                                                       PropertyAttribute::Configurable));
        realm->SetIntrinsic(IntrinsicSlot::PromisePrototype, proto);

        CellRef constructor = NewConstructor(core::StringView("Promise"), PromiseConstructorNative, 1, proto);
        Object* promise = constructor.As<Object>();
        // Each row gives the name, the native body and the script-visible length; withResolvers
        // takes no arguments, hence 0.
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
        {
            // Only resolve gets a fast entry, recognised by its callback; the other statics pass
            // null and always take the full call.
            DefineNativeMethodOnDemand(promise, core::StringView(entry.name), entry.callback, entry.length, nullptr,
                                       entry.callback == PromiseResolveStatic ? PromiseResolveDirect : nullptr);
        }
        // The getter returns its receiver, so a subclass is its own species unless it overrides
        // this. There is no setter.
        DefineNativeAccessorByKey(promise, WellKnownName(WellKnown::SymbolSpecies), ReturnThis, nullptr);
        // PromiseIntrinsic and the comparisons with the realm's own Promise read this slot, so it
        // has to be filled before promise operations run in the realm.
        realm->SetIntrinsic(IntrinsicSlot::Promise, promise);
        InstallPromiseJobs(this);
    }
}
