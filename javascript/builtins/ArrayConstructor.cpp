/*
 * Builds arrays for script: the Array constructor, its static functions, and helpers that choose
 * which constructor makes a result. ArrayCreate makes a plain array, ArraySpeciesCreate follows
 * the source array's constructor and species, and ConstructThisOrArray follows the this value of a
 * static call. Array.of, from and fromAsync then share one pattern: make the target, define
 * elements from index 0 upwards, and set length last, because a script constructor may return any
 * object. SetUpArray fills the realm slots that IsPlainSpecies compares against; while the Array
 * slot is empty that shortcut does not apply.
 */
#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/ArrayPrototype.h"
#include "javascript/builtins/AsyncFromSyncIterator.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/ProxyObject.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    CellRef ArrayCreate(Runtime* runtime, double length)
    {
        // The check must precede the cast, since converting a double outside the uint32_t range is
        // undefined in C++. Setting the length stores no elements: a length of 5 gives an empty
        // element vector and five holes.
        CheckArrayLength(runtime, length);
        CellRef array = runtime->NewArray();
        array.As<ArrayObject>()->SetLength(static_cast<uint32_t>(length));
        return array;
    }

    namespace
    {
        bool IsConstructorValue(const Value& value) noexcept
        {
            return value.IsObject() && static_cast<Object*>(value.AsCell())->IsConstructor();
        }

        // Ordinary arrays of this realm whose constructor and species are the
        // realm's own make plain arrays without reading anything.
        bool IsPlainSpecies(Runtime* runtime, Object* original)
        {
            // A false answer costs only time, as ArraySpeciesCreate then does the full lookup,
            // which script can observe through getters. A true answer must mean that the full
            // lookup would have ended at this realm's Array.
            Realm* realm = runtime->CurrentRealm();
            Object* arrayPrototype = realm->Fixed(FixedIntrinsic::ArrayPrototype);
            Object* arrayConstructor = realm->Intrinsic(IntrinsicSlot::Array);
            // An own property might be a constructor that shadows the one on the prototype, so an
            // array with own properties does not qualify.
            if (original->Kind() != ObjectKind::Array || original->PropertyCount() != 0 ||
                original->Prototype() != arrayPrototype || arrayConstructor == nullptr)
                return false;
            Value constructor;
            if (!ReadOwnDataPropertyRaw(arrayPrototype, runtime->WellKnownName(WellKnown::Constructor), constructor) ||
                constructor.AsCell() != arrayConstructor || !constructor.IsObject())
                return false;
            const int64_t position = arrayConstructor->FindProperty(runtime->WellKnownName(WellKnown::SymbolSpecies));
            if (position < 0)
                return false;
            const PropertyEntry& species = arrayConstructor->PropertyAt(static_cast<uint32_t>(position));
            // The getter is compared by identity with the one SetUpArray saved. That one returns
            // its receiver, so read from Array it gives Array itself and a plain array is the
            // right result. A getter that script put in its place fails the comparison.
            return (species.attributes & PropertyAttribute::Accessor) != 0 && species.value.IsObject() &&
                   species.value.AsCell() == realm->Intrinsic(IntrinsicSlot::ArraySpeciesGetter);
        }
    }

    // Chooses the constructor for a new array derived from originalArray. Undefined, as the
    // constructor or as its species, leads to a plain array of this realm; a constructor property
    // holding another primitive, or a species that cannot construct, ends in a TypeError. The
    // property reads and Construct can run script, so what a caller read from the original before
    // may be out of date afterwards.
    void ArraySpeciesCreate(Runtime* runtime, Value& out, Object* originalArray, double length)
    {
        if (length == 0)
            length = 0;  // -0 becomes +0
        if (IsPlainSpecies(runtime, originalArray))
        {
            out = Value(ArrayCreate(runtime, length));
            return;
        }
        if (!IsArrayValue(Value::FromCell(originalArray)))
        {
            out = Value(ArrayCreate(runtime, length));
            return;
        }
        Value constructor;
        originalArray->Get(constructor, runtime->WellKnownName(WellKnown::Constructor));
        if (IsConstructorValue(constructor))
        {
            // An array from another realm inherits that realm's Array. Turning it into undefined
            // makes the result belong to the running realm; a subclass from the other realm
            // differs from its Array slot and is kept.
            Realm* other = runtime->GetObjectRealm(static_cast<Object*>(constructor.AsCell()));
            if (other != runtime->CurrentRealm() && constructor.AsCell() == other->Intrinsic(IntrinsicSlot::Array))
                constructor = Value();
        }
        if (constructor.IsObject())
        {
            Value species;
            static_cast<Object*>(constructor.AsCell())->Get(species, runtime->WellKnownName(WellKnown::SymbolSpecies));
            // A null species asks for the default just as undefined does, so both reach the
            // ArrayCreate branch below.
            constructor = species.IsNull() ? Value() : static_cast<Value&&>(species);
        }
        if (constructor.IsUndefined())
        {
            out = Value(ArrayCreate(runtime, length));
            return;
        }
        if (!IsConstructorValue(constructor))
            runtime->ThrowTypeError(core::StringView("The array's [Symbol.species] is not a constructor"));
        const Value argument = Value::Number(length);
        out = Construct(runtime, constructor, &argument, 1);
    }

    // A negative length means the count is not known yet: ArrayFrom passes -1 for an iterable, and
    // the constructor then gets no argument. Zero is a real length and is passed as the argument
    // 0.
    void ConstructThisOrArray(Runtime* runtime, Value& out, const CallContext& context, double length)
    {
        if (IsConstructorValue(*context.thisValue))
        {
            const Value argument = Value::Number(length);
            out = Construct(runtime, *context.thisValue, &argument, length < 0 ? 0 : 1);
            return;
        }
        out = Value(length < 0 ? runtime->NewArray() : ArrayCreate(runtime, length));
    }

    namespace
    {
        void ArrayConstructorNative(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The prototype comes from the new target, so an instance of a subclass gets the
            // subclass prototype, with the realm's own array prototype as the fallback. The lookup
            // can run script, so it is done before the array exists.
            CellRef prototype =
                runtime->GetPrototypeFromConstructor(*context, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ArrayPrototype));
            CellRef array(runtime->GetHeap().NewPlainArray(runtime, prototype.As<Object>()));
            ArrayObject* made = array.As<ArrayObject>();
            // A single number is a length, not an element: Array(3) has length 3 and no elements,
            // while Array("3") and Array(3, 4) hold their arguments.
            if (context->count == 1 && context->arguments[0].IsNumber())
            {
                const double requested = context->arguments[0].AsNumber();
                // The round trip through uint32_t finds unfit lengths: 3.5 becomes 3, -1 becomes
                // 4294967295 and NaN becomes 0. None of these equals the request, so a RangeError
                // follows. 4294967295 itself passes.
                const uint32_t length = static_cast<uint32_t>(ToUint32(requested));
                if (static_cast<double>(length) != requested)
                    runtime->ThrowRangeError(core::StringView("Invalid array length"));
                made->SetLength(length);
            }
            else
            {
                for (uint64_t i = 0; i < context->count; ++i)
                    made->Push(context->arguments[i]);
            }
            *out = Value(static_cast<CellRef&&>(array));
        }

        void ArrayIsArray(Value* out, CallContext* context) { *out = Value::Boolean(IsArrayValue(*context->Argument(0))); }

        // Quick form of ArrayIsArray. Returning true means out holds the answer; returning false
        // leaves out untouched and passes the question on, which happens for every proxy, revoked
        // or not.
        bool ArrayIsArrayDirect(Runtime*, const Value&, const Value* arguments, uint64_t count, Value& out)
        {
            if (count == 0)
            {
                out = Value::Boolean(false);
                return true;
            }
            const Value& value = arguments[0];
            if (value.IsObject() && static_cast<Object*>(value.AsCell())->Kind() == ObjectKind::Proxy)
                return false;  // a revoked proxy throws: the ordinary call answers
            out = Value::Boolean(value.IsObject() && static_cast<Object*>(value.AsCell())->Kind() == ObjectKind::Array);
            return true;
        }

        // Asks for an object, not for an array, since a script constructor may return either. The
        // pointer is borrowed from made, so callers move made into the result only after their
        // last store and the length update.
        Object* RequireArrayTarget(Runtime* runtime, const Value& made)
        {
            if (!made.IsObject())
                runtime->ThrowTypeError(core::StringView("Cannot define property '0'"));
            return static_cast<Object*>(made.AsCell());
        }

        void ArrayOf(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const double count = static_cast<double>(context->count);
            Value made;
            // Passing the count is what sets this apart from calling Array directly: Array.of(7)
            // constructs with 1 and then stores 7 at index 0, where Array(7) makes seven holes.
            ConstructThisOrArray(runtime, made, *context, count);
            Object* array = RequireArrayTarget(runtime, made);
            for (uint64_t k = 0; k < context->count; ++k)
                CreateDataPropertyOrThrow(runtime, array, static_cast<double>(k), context->arguments[k]);
            SetLengthOrThrow(runtime, array, count);
            *out = static_cast<Value&&>(made);
        }

        void ArrayFrom(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The mapper is checked before items is touched, so a bad mapper throws with no
            // property of items read.
            const Value items = *context->Argument(0);
            const Value mapper = *context->Argument(1);
            const Value thisArgument = *context->Argument(2);
            const bool mapping = !mapper.IsUndefined();
            if (mapping)
                RequireCallable(runtime, mapper);
            const Value usingIterator = GetMethod(runtime, items, runtime->WellKnownName(WellKnown::SymbolIterator));
            if (!usingIterator.IsUndefined())
            {
                Value made;
                // The number of values is unknown here, hence -1. The target is made before the
                // iterator is opened, so a constructor that throws leaves no iterator to close.
                ConstructThisOrArray(runtime, made, *context, -1);
                Object* array = RequireArrayTarget(runtime, made);
                IteratorRecord record = GetIteratorFromMethod(runtime, items, usingIterator);
                double k = 0;
                Value next;
                // The step stands outside the try: an error from the iterator itself goes straight
                // out without closing it. Errors from the length guard, the mapper or the store do
                // close it.
                while (IteratorStepValue(runtime, record, next))
                {
                    try
                    {
                        // The limit is 2^53 - 1. The index is a double, and past 2^53 adding 1
                        // stops giving a new number, so the loop could not go on counting.
                        if (k >= 9007199254740991.0)
                            runtime->ThrowTypeError(core::StringView("The array would be too long"));
                        Value value = next;
                        if (mapping)
                        {
                            const Value arguments[2] = {next, Value::Number(k)};
                            value = Call(runtime, mapper, thisArgument, arguments, 2);
                        }
                        CreateDataPropertyOrThrow(runtime, array, k, value);
                    }
                    catch (const ThrownValue& thrown)
                    {
                        const Value exception = thrown.GetValue();
                        IteratorCloseAndThrow(runtime, record, exception);
                    }
                    k += 1;
                }
                SetLengthOrThrow(runtime, array, k);
                *out = static_cast<Value&&>(made);
                return;
            }
            CellRef arrayLike = ToObject(runtime, items);
            // Read once, before the target is made, so a mapper that grows or shrinks the source
            // does not change the number of rounds.
            const double length = LengthOfArrayLike(runtime, arrayLike.As<Object>());
            Value made;
            ConstructThisOrArray(runtime, made, *context, length);
            Object* array = RequireArrayTarget(runtime, made);
            for (double k = 0; k < length; ++k)
            {
                Value value;
                // A missing index reads as undefined and is then stored, so holes in the source
                // become real elements: {length: 2} gives two undefined elements.
                GetByIndex(runtime, value, arrayLike.As<Object>(), k);
                if (mapping)
                {
                    const Value arguments[2] = {value, Value::Number(k)};
                    value = Call(runtime, mapper, thisArgument, arguments, 2);
                }
                CreateDataPropertyOrThrow(runtime, array, k, value);
            }
            SetLengthOrThrow(runtime, array, length);
            *out = static_cast<Value&&>(made);
        }

        // Array.fromAsync's body, run as an async function on a coroutine of
        // its own: every await suspends it until the awaited value settles.
        void ArrayFromAsyncBody(Value& out, Runtime* runtime, GeneratorObject* carrier, const Value& thisValue,
                                const Value* arguments, uint64_t count)
        {
            Interpreter* interpreter = runtime->GetInterpreter();
            const Value items = count > 0 ? arguments[0] : Value();
            const Value mapper = count > 1 ? arguments[1] : Value();
            const Value thisArgument = count > 2 ? arguments[2] : Value();
            const bool mapping = !mapper.IsUndefined();
            if (mapping)
                RequireCallable(runtime, mapper);
            const Value usingAsyncIterator =
                GetMethod(runtime, items, runtime->WellKnownName(WellKnown::SymbolAsyncIterator));
            // The sync method is looked up only when there is no async one, which script with a
            // getter on it could notice.
            const Value usingSyncIterator =
                usingAsyncIterator.IsUndefined()
                    ? GetMethod(runtime, items, runtime->WellKnownName(WellKnown::SymbolIterator))
                    : Value();
            if (!usingAsyncIterator.IsUndefined() || !usingSyncIterator.IsUndefined())
            {
                IteratorRecord record =
                    !usingAsyncIterator.IsUndefined()
                        ? GetIteratorFromMethod(runtime, items, usingAsyncIterator)
                        : CreateAsyncFromSyncIterator(runtime, GetIteratorFromMethod(runtime, items, usingSyncIterator));
                // The result is made only once the iterator is there.
                Value made = IsConstructorValue(thisValue) ? Construct(runtime, thisValue, nullptr, 0)
                                                           : Value(runtime->NewArray());
                Object* array = RequireArrayTarget(runtime, made);
                const Value iterator = Value::FromCell(record.Iterator());
                // The loop ends by the return when done is true, or by a throw. Errors from next,
                // from awaiting its result, or from reading done and value leave at once without
                // closing the iterator; the failed flag marks those that need the close.
                for (double k = 0;; k += 1)
                {
                    bool failed = false;
                    Value error;
                    // Sets the flag instead of throwing, so that this error takes the same
                    // close-then-throw steps as one from the mapper.
                    if (k >= 9007199254740991.0)
                    {
                        failed = true;
                        error = Value(runtime->NewError(static_cast<uint8_t>(ErrorKind::TypeError),
                                                        core::StringView("The array would be too long")));
                    }
                    else
                    {
                        // The method was stored in the record and is not read again from the
                        // iterator. Testing it here means that an iterator without a usable next
                        // fails in the first round, after the target has been made.
                        const Value& next = record.nextMethod;
                        if (!next.IsObject() || !static_cast<Object*>(next.AsCell())->IsCallable())
                        {
                            core::String message;
                            core::Format(message, "{0} is not a function", DescribeValue(runtime, next));
                            runtime->ThrowTypeError(message.View());
                        }
                        Value result;
                        interpreter->AwaitFromNative(result, carrier, Call(runtime, next, iterator, nullptr, 0));
                        if (!result.IsObject())
                        {
                            core::String message;
                            core::Format(message, "Iterator result {0} is not an object", DescribeValue(runtime, result));
                            runtime->ThrowTypeError(message.View());
                        }
                        auto* resultObject = static_cast<Object*>(result.AsCell());
                        Value done;
                        resultObject->Get(done, runtime->WellKnownName(WellKnown::Done), result);
                        if (ToBoolean(done))
                        {
                            SetLengthOrThrow(runtime, array, k);
                            out = static_cast<Value&&>(made);
                            return;
                        }
                        Value nextValue;
                        resultObject->Get(nextValue, runtime->WellKnownName(WellKnown::Value), result);
                        // What the mapper or the store throws closes the
                        // iterator; the close awaits, so it runs after the
                        // handler (no suspension inside a catch handler).
                        try
                        {
                            Value value = nextValue;
                            // A value from the iterator is stored without an await here; what the
                            // mapper returns is awaited first.
                            if (mapping)
                            {
                                const Value mapArguments[2] = {nextValue, Value::Number(k)};
                                interpreter->AwaitFromNative(value, carrier,
                                                             Call(runtime, mapper, thisArgument, mapArguments, 2));
                            }
                            CreateDataPropertyOrThrow(runtime, array, k, value);
                        }
                        catch (const ThrownValue& thrown)
                        {
                            failed = true;
                            error = thrown.GetValue();
                        }
                    }
                    if (failed)
                    {
                        interpreter->AsyncIteratorCloseOnThrow(carrier, record);
                        Throw(error);
                    }
                }
            }
            // An array-like: each element (and each mapped value) awaited;
            // errors here close nothing.
            CellRef arrayLike = ToObject(runtime, items);
            const double length = LengthOfArrayLike(runtime, arrayLike.As<Object>());
            Value made;
            // The length is known on this path, so the constructor receives it; the iterator path
            // constructs with no arguments.
            if (IsConstructorValue(thisValue))
            {
                const Value lengthArgument = Value::Number(length);
                made = Construct(runtime, thisValue, &lengthArgument, 1);
            }
            else
                made = Value(ArrayCreate(runtime, length));
            Object* array = RequireArrayTarget(runtime, made);
            for (double k = 0; k < length; ++k)
            {
                Value element;
                GetByIndex(runtime, element, arrayLike.As<Object>(), k);
                Value value;
                // The mapper sees the settled value: with a promise fulfilled with 5 at index 0,
                // it is called with 5 and 0. The next element is not read until this round has
                // finished, so elements are handled one after another.
                interpreter->AwaitFromNative(value, carrier, element);
                if (mapping)
                {
                    const Value mapArguments[2] = {value, Value::Number(k)};
                    interpreter->AwaitFromNative(value, carrier, Call(runtime, mapper, thisArgument, mapArguments, 2));
                }
                CreateDataPropertyOrThrow(runtime, array, k, value);
            }
            SetLengthOrThrow(runtime, array, length);
            out = static_cast<Value&&>(made);
        }

        // Does no checks of its own, so a mapper that is not callable raises its error inside the
        // async run and not from this call.
        void ArrayFromAsync(Value* out, CallContext* context)
        {
            const Value arguments[3] = {*context->Argument(0), *context->Argument(1), *context->Argument(2)};
            context->runtime->GetInterpreter()->CallNativeAsync(*out, ArrayFromAsyncBody, *context->thisValue,
                                                                 arguments, 3);
        }

        // Returning the receiver makes a subclass its own species when it inherits this getter.
        void ArraySpeciesGetter(Value* out, CallContext* context) { *out = *context->thisValue; }
    }

    void Runtime::SetUpArray()
    {
        Realm* realm = CurrentRealm();
        CellRef array =
            NewConstructor(core::StringView("Array"), ArrayConstructorNative, 1, realm->Fixed(FixedIntrinsic::ArrayPrototype));
        realm->SetIntrinsic(IntrinsicSlot::Array, array.As<Object>());
        Object* constructor = array.As<Object>();
        CellRef isArray = DefineNativeMethod(constructor, core::StringView("isArray"), ArrayIsArray, 1, nullptr);
        // The direct callback may decline a call, so ArrayIsArray stays registered as the full
        // answer.
        isArray.As<NativeFunction>()->SetFastCallback(ArrayIsArrayDirect);
        DefineNativeMethodOnDemand(constructor, core::StringView("of"), ArrayOf, 0, nullptr);
        DefineNativeMethodOnDemand(constructor, core::StringView("from"), ArrayFrom, 1, nullptr);
        DefineNativeMethodOnDemand(constructor, core::StringView("fromAsync"), ArrayFromAsync, 1, nullptr);
        PrimitiveString* species = WellKnownName(WellKnown::SymbolSpecies);
        CellRef getter = NewNativeFunction(MakeFunctionName(this, core::StringView("get"), species).Get(),
                                           ArraySpeciesGetter, 0, nullptr);
        // There is no setter, but the accessor is configurable, so script can still redefine it.
        // The slot filled next keeps the original getter, which lets IsPlainSpecies tell it from a
        // replacement.
        constructor->DefineAccessorProperty(species, getter.As<Object>(), nullptr, PropertyAttribute::Configurable);
        realm->SetIntrinsic(IntrinsicSlot::ArraySpeciesGetter, getter.As<Object>());
        SetUpArrayPrototype(this);
    }
}
