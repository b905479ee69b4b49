/*
 * Creates typed arrays for scripts: through the concrete constructors, through the static from and
 * of, and through the helpers that make a result array modelled on an existing one. A constructor
 * call enters by a per-kind callback into ConstructTypedArray, which allocates an array without a
 * buffer and then fills it from a typed array, a buffer, an iterable, an array-like object or a
 * length. from, of and the helpers instead call a constructor value and check what it returned.
 * Conversions, iterators and constructors can run script that detaches or resizes a buffer, so
 * bounds are tested after such calls, not before.
 */
#include "javascript/binary/TypedArrays.h"

#include "core/Format.h"
#include "javascript/binary/ArrayBufferBuiltins.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cstring>

namespace javascript
{
    namespace
    {
        // This is 2^53 - 1. Integers up to it are exact as doubles, so an offset or length that
        // passed the check converts to uint64_t without loss.
        constexpr double creationMaxSafeInteger = 9007199254740991.0;

        // Null for primitives and for objects of other kinds. A typed array whose buffer is
        // detached or too short still passes, so bounds are a separate question for the caller.
        TypedArrayObject* CreationAsTypedArray(const Value& value) noexcept
        {
            if (!value.IsObject())
                return nullptr;
            Object* object = static_cast<Object*>(value.AsCell());
            return object->Kind() == ObjectKind::TypedArray ? static_cast<TypedArrayObject*>(object) : nullptr;
        }

        [[noreturn]] void CreationThrowNotATypedArray(Runtime* runtime, const Value& value)
        {
            core::String message;
            core::Format(message, "{0} is not a typed array", DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        // The pattern receives the type's name as {0} and its element size as {1}: an Int32Array
        // with a bad offset yields "start offset of Int32Array should be a multiple of 4".
        [[noreturn]] void ThrowCreationKindMessage(Runtime* runtime, const char* pattern, TypedArrayKind kind)
        {
            core::String message;
            core::Format(message, pattern, TypedArrayName(kind), ElementSize(kind));
            runtime->ThrowRangeError(message.View());
        }

        [[noreturn]] void ThrowCreationNumberMessage(Runtime* runtime, const char* pattern, double x)
        {
            core::String message;
            core::Format(message, pattern, FormatNumber(x));
            runtime->ThrowRangeError(message.View());
        }

        // Looks in the current realm, which need not be the realm an exemplar array came from.
        Object* CurrentTypedArrayConstructor(Runtime* runtime, TypedArrayKind kind)
        {
            return runtime->CurrentRealm()->Intrinsic(BinarySlot::FirstTypedArrayConstructor + static_cast<uint32_t>(kind));
        }

        // Every value of the iterator the method gives, in order.
        void CreationCollectIteratedValues(Runtime* runtime, const Value& source, const Value& method, SmallValueArray& out)
        {
            // The iterator is drained completely before the caller creates any element storage,
            // because a typed array needs its length up front.
            IteratorRecord record = GetIteratorFromMethod(runtime, source, method);
            Value next;
            while (IteratorStepValue(runtime, record, next))
                out.AppendMoved(static_cast<Value&&>(next));
        }

        bool CreationIsConstructorValue(const Value& value)
        {
            return value.IsObject() && static_cast<Object*>(value.AsCell())->IsConstructor();
        }

        [[noreturn]] void CreationThrowNotAConstructor(Runtime* runtime, const Value& value)
        {
            core::String message;
            core::Format(message, "{0} is not a constructor", DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        // One function per kind, so each constructor's callback knows its kind without having to
        // find it in the call.
        template <uint8_t Kind>
        void TypedArrayKindEntry(Value* out, CallContext* context)
        {
            ConstructTypedArray(out, context, static_cast<TypedArrayKind>(Kind));
        }
    }

    // Indexed by kind: the native callback of each of the twelve constructors.
    extern const NativeCallback TypedArrayConstructorEntries[TypedArrayKindCount];
    // The extern declaration above gives the table external linkage, which a const at namespace
    // scope would otherwise lack; the installer refers to it by name. Position k must hold the
    // entry for kind k.
    const NativeCallback TypedArrayConstructorEntries[TypedArrayKindCount] = {
        TypedArrayKindEntry<0>, TypedArrayKindEntry<1>, TypedArrayKindEntry<2>,  TypedArrayKindEntry<3>,
        TypedArrayKindEntry<4>, TypedArrayKindEntry<5>, TypedArrayKindEntry<6>,  TypedArrayKindEntry<7>,
        TypedArrayKindEntry<8>, TypedArrayKindEntry<9>, TypedArrayKindEntry<10>, TypedArrayKindEntry<11>,
    };

    void Runtime::ThrowTypedArrayOutOfBounds(TypedArrayObject* array, core::StringView name)
    {
        // An array that has no buffer at all is reported in the same way as one whose buffer is
        // detached; the message below is left for a live buffer that no longer covers the view.
        const ArrayBufferObject* buffer = array->Buffer();
        if (buffer == nullptr || buffer->IsDetached())
            ThrowDetachedBuffer(name);
        core::String message;
        core::Format(message, "Cannot perform {0} on an out of bounds TypedArray", name);
        ThrowTypeError(message.View());
    }

    // Checks only the type of the receiver. Unlike ValidateTypedArray it lets a detached or out of
    // bounds array through, so callers that touch elements must deal with that themselves.
    TypedArrayObject* RequireTypedArrayReceiver(CallContext* context, core::StringView methodName)
    {
        TypedArrayObject* array = CreationAsTypedArray(*context->thisValue);
        if (array == nullptr)
        {
            core::String message;
            core::Format(message, "Method {0} called on incompatible receiver {1}", methodName,
                         DescribeValue(context->runtime, *context->thisValue));
            context->runtime->ThrowTypeError(message.View());
        }
        return array;
    }

    // The answer holds only until script runs again: a callback or a conversion can detach or
    // shrink the buffer, after which the bounds have to be tested anew.
    TypedArrayObject* ValidateTypedArray(Runtime* runtime, const Value& value, core::StringView methodName)
    {
        TypedArrayObject* array = CreationAsTypedArray(value);
        if (array == nullptr)
            CreationThrowNotATypedArray(runtime, value);
        if (TypedArrayObject::IsOutOfBounds(array))
            runtime->ThrowTypedArrayOutOfBounds(array, methodName);
        return array;
    }

    // True when exactly one of the two kinds holds BigInts: BigInt64Array against Int32Array
    // differs, Int8Array against Float64Array does not.
    bool TypedArrayContentTypesDiffer(TypedArrayKind a, TypedArrayKind b) noexcept
    {
        return IsBigIntKind(a) != IsBigIntKind(b);
    }

    // The constructor may be any script function and return any object, so the result is tested
    // for type and bounds as if it came from outside.
    CellRef TypedArrayCreateFromConstructor(Runtime* runtime, const Value& constructor, const Value* arguments,
                                            uint64_t count)
    {
        const Value made = Construct(runtime, constructor, arguments, count);
        TypedArrayObject* array = CreationAsTypedArray(made);
        if (array == nullptr)
            CreationThrowNotATypedArray(runtime, made);
        if (TypedArrayObject::IsOutOfBounds(array))
            runtime->ThrowTypedArrayOutOfBounds(array, core::StringView("Construct"));
        // Applies only when the sole argument is a number, that is, a requested length. With 4
        // requested, an array of 3 throws, while one of 6 is accepted, so callers must not take
        // the result's length to be the one they asked for.
        if (count == 1 && arguments[0].IsNumber() &&
            arguments[0].AsNumber() > static_cast<double>(TypedArrayObject::GetLength(array)))
            runtime->ThrowTypeError(core::StringView("Derived TypedArray constructor created an array which was too small"));
        return CellRef(array);
    }

    // The exemplar's kind supplies only the default; its species may choose a constructor of
    // another kind. An Int8Array may thus yield a Float64Array, but a BigInt64Array is refused,
    // since its elements could not take Numbers.
    CellRef TypedArraySpeciesCreate(Runtime* runtime, TypedArrayObject* exemplar, const Value* arguments, uint64_t count)
    {
        const Value defaultConstructor = Value::FromCell(CurrentTypedArrayConstructor(runtime, exemplar->kind));
        const Value constructor = SpeciesConstructor(runtime, exemplar, defaultConstructor);
        CellRef result = TypedArrayCreateFromConstructor(runtime, constructor, arguments, count);
        if (TypedArrayContentTypesDiffer(result.As<TypedArrayObject>()->kind, exemplar->kind))
            ThrowBigIntMix(runtime);
        return result;
    }

    // Passes the length as a single Number, which is what makes the too-small check in
    // TypedArrayCreateFromConstructor apply.
    CellRef TypedArraySpeciesCreateWithLength(Runtime* runtime, TypedArrayObject* exemplar, double length)
    {
        const Value argument = Value::Number(length);
        return TypedArraySpeciesCreate(runtime, exemplar, &argument, 1);
    }

    // Goes straight to the realm's constructor for the exemplar's kind, without consulting the
    // species.
    CellRef TypedArrayCreateSameType(Runtime* runtime, TypedArrayObject* exemplar, double length)
    {
        const Value argument = Value::Number(length);
        return TypedArrayCreateFromConstructor(runtime, Value::FromCell(CurrentTypedArrayConstructor(runtime, exemplar->kind)),
                                               &argument, 1);
    }

    // The prototype comes from the call's new target, with the realm's prototype for the kind as
    // the fallback. Reading it can run script. The array returned has no buffer yet: the caller
    // has to set one before handing it out.
    CellRef AllocateTypedArray(CallContext* context, TypedArrayKind kind)
    {
        Runtime* runtime = context->runtime;
        CellRef prototype = runtime->GetPrototypeFromConstructor(
            *context,
            runtime->CurrentRealm()->Intrinsic(BinarySlot::FirstTypedArrayPrototype + static_cast<uint32_t>(kind)));
        return CellRef(runtime->GetHeap().NewCell<TypedArrayObject>(runtime, prototype.As<Object>(), kind));
    }

    void AllocateTypedArrayBuffer(Runtime* runtime, TypedArrayObject* array, double length)
    {
        // In doubles, so a huge length reaches the allocation's own limit.
        CellRef buffer = runtime->NewArrayBuffer(static_cast<double>(ElementSize(array->kind)) * length);
        // The cast comes after the allocation has accepted the size. The final false makes this a
        // fixed length rather than one that follows the buffer.
        array->SetBuffer(buffer.As<ArrayBufferObject>(), 0, static_cast<uint64_t>(length), false);
    }

    // Gives the array a buffer of its own with a copy of the source's elements. Source bounds are
    // tested here because fetching the new array's prototype may have run script since the call
    // began.
    void InitializeTypedArrayFromTypedArray(Runtime* runtime, TypedArrayObject* array, TypedArrayObject* source)
    {
        if (TypedArrayObject::IsOutOfBounds(source))
            runtime->ThrowTypedArrayOutOfBounds(source, core::StringView("Construct"));
        const uint64_t count = TypedArrayObject::GetLength(source);
        const uint32_t size = ElementSize(array->kind);
        CellRef buffer = runtime->NewArrayBuffer(static_cast<double>(size) * static_cast<double>(count));
        ArrayBufferObject* sourceBuffer = source->Buffer();
        const uint8_t* from = sourceBuffer->DataPointer() + source->byteOffset;
        uint8_t* to = buffer.As<ArrayBufferObject>()->DataPointer();
        // Equal kinds copy the bytes as they stand, so even NaN bit patterns survive. Different
        // kinds go element by element through a numeric value: from Float64Array to Uint8Array,
        // element 2 is read at byte 16 and written at byte 2, and 300.7 becomes 44. Mixing BigInt
        // and Number kinds throws even for an empty source, as the test precedes the loop.
        if (array->kind != source->kind)
        {
            if (TypedArrayContentTypesDiffer(array->kind, source->kind))
                ThrowBigIntMix(runtime);
            const uint32_t sourceSize = ElementSize(source->kind);
            const bool shared = sourceBuffer->IsShared();
            for (uint64_t i = 0; i < count; ++i)
            {
                uint8_t raw[8];
                // Eight bytes hold the largest element. The loader is told whether the memory is
                // shared, since another agent may be storing to it meanwhile.
                LoadElementBytes(raw, from + i * sourceSize, sourceSize, shared);
                NumericToRawBytes(to + i * size, array->kind, RawBytesToNumeric(raw, source->kind, true), true);
            }
        }
        else if (count > 0)
            memcpy(to, from, count * size);
        array->SetBuffer(buffer.As<ArrayBufferObject>(), 0, count, false);
    }

    // Makes the array a view on an existing buffer, copying nothing. Converting the offset and the
    // length can run script, so both are finished before the buffer is tested for detachment and
    // its byte length is read; a length read earlier could be stale.
    void InitializeTypedArrayFromArrayBuffer(Runtime* runtime, TypedArrayObject* array, ArrayBufferObject* buffer,
                                             const Value& byteOffset, const Value& length)
    {
        const uint32_t elementSize = ElementSize(array->kind);
        const double offset = ToIntegerOrInfinity(ToNumber(runtime, byteOffset));
        // Rejects infinities and negative offsets while the value is still a double, which makes
        // the integer cast in the next test well defined.
        if (offset < 0 || offset > creationMaxSafeInteger)
            runtime->ThrowRangeError(core::StringView("Start offset is outside the bounds of the buffer"));
        // For an Int32Array an offset of 6 leaves 2 and throws. This comes before the length
        // argument is converted, so script in that conversion does not run for a misaligned
        // offset.
        if (static_cast<uint64_t>(offset) % elementSize != 0)
            ThrowCreationKindMessage(runtime, "start offset of {0} should be a multiple of {1}", array->kind);
        double newLength = 0;
        if (!length.IsUndefined())
        {
            newLength = ToIntegerOrInfinity(ToNumber(runtime, length));
            if (newLength < 0 || newLength > creationMaxSafeInteger)
                runtime->ThrowRangeError(core::StringView("Invalid typed array length"));
        }
        if (buffer->IsDetached())
            runtime->ThrowDetachedBuffer(core::StringView("Construct"));
        const double bufferByteLength = static_cast<double>(buffer->ByteLength());
        // Without an explicit length, a view on a resizable buffer follows the buffer's size: the
        // 0 passed below is only a placeholder and true marks the tracking. An offset equal to the
        // byte length is allowed and gives an empty view, and the byte length need not be a
        // multiple of the element size.
        if (length.IsUndefined() && buffer->resizable)
        {
            if (offset > bufferByteLength)
                ThrowCreationNumberMessage(runtime, "Start offset {0} is outside the bounds of the buffer", offset);
            array->SetBuffer(buffer, static_cast<uint64_t>(offset), 0, true);
            return;
        }
        double newByteLength;
        if (length.IsUndefined())
        {
            // For an Int32Array, 16 bytes with offset 4 leave 12 bytes, so 3 elements; a buffer of
            // 10 bytes throws.
            if (buffer->ByteLength() % elementSize != 0)
                ThrowCreationKindMessage(runtime, "byte length of {0} should be a multiple of {1}", array->kind);
            // Subtracted as doubles, so an offset past the end shows up as a negative number
            // instead of wrapping round.
            newByteLength = bufferByteLength - offset;
            if (newByteLength < 0)
                ThrowCreationNumberMessage(runtime, "Start offset {0} is outside the bounds of the buffer", offset);
        }
        else
        {
            // Also in doubles, where the largest accepted length times the element size cannot
            // overflow. An Int16Array at offset 4 of a 16-byte buffer may have 6 elements (4 + 12
            // = 16), but 7 would need 18 bytes and throw.
            newByteLength = newLength * elementSize;
            if (offset + newByteLength > bufferByteLength)
                ThrowCreationNumberMessage(runtime, "Invalid typed array length: {0}", newLength);
        }
        array->SetBuffer(buffer, static_cast<uint64_t>(offset), static_cast<uint64_t>(newByteLength) / elementSize, false);
    }

    // Calls back with the element, its index and the array. The callback can run any script, so a
    // caller in a loop cannot rely on the array's bounds after it returns.
    Value CallTypedArrayCallback(Runtime* runtime, const Value& callback, const Value& thisArgument, const Value& element,
                                 double index, TypedArrayObject* array)
    {
        const Value arguments[3] = {element, Value::Number(index), Value::FromCell(array)};
        return Call(runtime, callback, thisArgument, arguments, 3);
    }

    // Chooses the way of filling by the first argument: objects by their kind, everything else as
    // a length. A call without new has no new target and is refused first.
    void ConstructTypedArray(Value* out, CallContext* context, TypedArrayKind kind)
    {
        Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
        {
            core::String message;
            core::Format(message, "Constructor {0} requires 'new'", TypedArrayName(kind));
            runtime->ThrowTypeError(message.View());
        }
        const Value first = *context->Argument(0);
        if (first.IsObject())
        {
            // With an object argument the array is allocated first, so the new target's prototype
            // is read before the source's iterator or length.
            CellRef made = AllocateTypedArray(context, kind);
            TypedArrayObject* array = made.As<TypedArrayObject>();
            Object* object = static_cast<Object*>(first.AsCell());
            if (object->Kind() == ObjectKind::TypedArray)
                InitializeTypedArrayFromTypedArray(runtime, array, static_cast<TypedArrayObject*>(object));
            else if (object->Kind() == ObjectKind::ArrayBuffer)
                InitializeTypedArrayFromArrayBuffer(runtime, array, static_cast<ArrayBufferObject*>(object),
                                                    *context->Argument(1), *context->Argument(2));
            else
            {
                // An iterator method takes precedence over the length property, so a plain array
                // is read through its iterator.
                const Value usingIterator = GetMethod(runtime, first, runtime->WellKnownName(WellKnown::SymbolIterator));
                if (!usingIterator.IsUndefined())
                {
                    SmallValueArray values;
                    CreationCollectIteratedValues(runtime, first, usingIterator, values);
                    const uint64_t n = values.Count();
                    AllocateTypedArrayBuffer(runtime, array, static_cast<double>(n));
                    for (uint64_t k = 0; k < n; ++k)
                        TypedArrayObject::SetElement(array, static_cast<double>(k), values[k]);
                }
                else
                {
                    const double len = LengthOfArrayLike(runtime, object);
                    AllocateTypedArrayBuffer(runtime, array, len);
                    // Each element is read just before it is stored, so getters and conversions
                    // alternate. A missing element reads as undefined: {length: 2, 0: 5} gives a
                    // Uint8Array of 5 and 0.
                    for (double k = 0; k < len; ++k)
                    {
                        Value value;
                        GetByIndex(runtime, value, object, k);
                        TypedArrayObject::SetElement(array, k, value);
                    }
                }
            }
            *out = Value(static_cast<CellRef&&>(made));
            return;
        }
        // Strings arrive here as well: "12" makes 12 elements, while "abc" and undefined become
        // NaN, then 0, and give an empty array.
        const double elementLength = ToIntegerOrInfinity(ToNumber(runtime, first));
        if (elementLength < 0 || elementLength > creationMaxSafeInteger)
            runtime->ThrowRangeError(core::StringView("Invalid typed array length"));
        // Allocated only now, so a bad length throws before the new target's prototype is read.
        CellRef made = AllocateTypedArray(context, kind);
        AllocateTypedArrayBuffer(runtime, made.As<TypedArrayObject>(), elementLength);
        *out = Value(static_cast<CellRef&&>(made));
    }

    // Throws with or without new, and so never writes a result.
    void AbstractTypedArrayConstructor(Value*, CallContext* context)
    {
        context->runtime->ThrowTypeError(core::StringView("Abstract class TypedArray not directly constructable"));
    }

    // Works with whatever constructor it is called on, so subclasses get instances of their own.
    // The values come from the source's iterator if it has one, otherwise from its indexed
    // properties.
    void TypedArrayFrom(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const Value constructor = *context->thisValue;
        if (!CreationIsConstructorValue(constructor))
            CreationThrowNotAConstructor(runtime, constructor);
        const Value source = *context->Argument(0);
        const Value mapfn = *context->Argument(1);
        const Value thisArgument = *context->Argument(2);
        const bool mapping = !mapfn.IsUndefined();
        // Tested before the source is touched, so a bad mapping function throws without running
        // the iterator.
        if (mapping)
            RequireCallable(runtime, mapfn);
        const Value usingIterator = GetMethod(runtime, source, runtime->WellKnownName(WellKnown::SymbolIterator));
        SmallValueArray values;
        CellRef arrayLike;
        double len;
        if (!usingIterator.IsUndefined())
        {
            CreationCollectIteratedValues(runtime, source, usingIterator, values);
            len = static_cast<double>(values.Count());
        }
        else
        {
            arrayLike = ToObject(runtime, source);
            len = LengthOfArrayLike(runtime, arrayLike.As<Object>());
        }
        const Value lengthArgument = Value::Number(len);
        CellRef target = TypedArrayCreateFromConstructor(runtime, constructor, &lengthArgument, 1);
        for (double k = 0; k < len; ++k)
        {
            Value value;
            // arrayLike is set only on the path without an iterator; otherwise the collected
            // values are used.
            if (arrayLike)
                GetByIndex(runtime, value, arrayLike.As<Object>(), k);
            else
                value = values[static_cast<uint64_t>(k)];
            // Mapping happens inside the storing loop, so the call for index k runs after element
            // k - 1 is stored. Uint8Array.from([1, 2, 3], x => x * 100) stores 100, 200 and 44,
            // the last being 300 modulo 256.
            if (mapping)
            {
                const Value arguments[2] = {value, Value::Number(k)};
                value = Call(runtime, mapfn, thisArgument, arguments, 2);
            }
            TypedArrayObject::SetElement(target.As<TypedArrayObject>(), k, value);
        }
        *out = Value(static_cast<CellRef&&>(target));
    }

    void TypedArrayOf(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const Value constructor = *context->thisValue;
        if (!CreationIsConstructorValue(constructor))
            CreationThrowNotAConstructor(runtime, constructor);
        // The number of arguments is the length, so Int8Array.of(7) holds one element of value 7,
        // where new Int8Array(7) makes seven zeros.
        const Value lengthArgument = Value::Number(static_cast<double>(context->count));
        CellRef made = TypedArrayCreateFromConstructor(runtime, constructor, &lengthArgument, 1);
        for (uint64_t k = 0; k < context->count; ++k)
            TypedArrayObject::SetElement(made.As<TypedArrayObject>(), static_cast<double>(k), context->arguments[k]);
        *out = Value(static_cast<CellRef&&>(made));
    }
}
