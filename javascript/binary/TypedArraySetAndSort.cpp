/*
 * Implements the script-visible set, sort and toSorted of typed arrays, plus the copying and
 * sorting steps beneath them. set converts its offset first, then takes one of two routes: a
 * typed-array source is copied as raw or converted bytes, anything else is read element by element
 * as an array-like. sort and toSorted check the comparison function, then the receiver, and share
 * one routine that sorts a separate list of values. They differ in where that list goes: back into
 * the receiver or into a new array. Conversions, getters and comparison functions can run script,
 * so bounds are tested after such calls, or again for each element.
 */
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/SortComparator.h"
#include "javascript/binary/TypedArrayPrototype.h"
#include "javascript/binary/TypedArrays.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/ValueSort.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Runtime.h"

#include <cstring>

namespace javascript
{
    namespace
    {
        const core::StringView typedArraySetMethodName("%TypedArray%.prototype.set");

        [[noreturn]] void TypedArrayThrowSetOffset(Runtime* runtime)
        {
            runtime->ThrowRangeError(core::StringView("offset is out of bounds"));
        }

        // Whether two views reach the same memory.
        bool TypedArraySetViewsShareMemory(const TypedArrayObject* a, const TypedArrayObject* b) noexcept
        {
            // Two shared buffer objects can be distinct and still wrap one block, so for shared
            // buffers the blocks are compared as well as the objects.
            const ArrayBufferObject* x = a->Buffer();
            const ArrayBufferObject* y = b->Buffer();
            if (x == y)
                return true;
            return x->IsShared() && y->IsShared() && x->sharedBlock.Get() == y->sharedBlock.Get();
        }

        // The comparison check comes before anything about the receiver.
        void TypedArraySortCheckComparator(Runtime* runtime, const Value& comparefn)
        {
            // Undefined selects the default order; any other value that cannot be called, null
            // included, throws a TypeError.
            if (comparefn.IsUndefined())
                return;
            if (!comparefn.IsObject() || !static_cast<Object*>(comparefn.AsCell())->IsCallable())
                runtime->ThrowTypeError(core::StringView("The comparison function must be either a function or undefined"));
        }
    }

    // Expects targetOffset to be a whole number of at least 0; plus infinity is allowed and ends
    // in the RangeError. No script runs between the bounds checks and the copy, so the lengths
    // read here stay good.
    void SetTypedArrayFromTypedArray(Runtime* runtime, TypedArrayObject* target, double targetOffset,
                                     TypedArrayObject* source)
    {
        if (TypedArrayObject::IsOutOfBounds(target))
            runtime->ThrowTypedArrayOutOfBounds(target, typedArraySetMethodName);
        const double targetLength = static_cast<double>(TypedArrayObject::GetLength(target));
        if (TypedArrayObject::IsOutOfBounds(source))
            runtime->ThrowTypedArrayOutOfBounds(source, typedArraySetMethodName);
        const uint64_t srcLength = TypedArrayObject::GetLength(source);
        // Added as doubles so that an infinite offset fails here, before it is cast to an integer
        // below. With a target of 10 elements and a source of 4, offset 6 gives 10 and passes,
        // while offset 7 gives 11 and throws.
        if (static_cast<double>(srcLength) + targetOffset > targetLength)
            TypedArrayThrowSetOffset(runtime);
        // Tested before the empty case, so an empty source of the wrong content type still throws.
        if (TypedArrayContentTypesDiffer(target->kind, source->kind))
            ThrowBigIntMix(runtime);
        if (srcLength == 0)
            return;
        const uint32_t targetSize = ElementSize(target->kind);
        const uint32_t sourceSize = ElementSize(source->kind);
        uint8_t* to = target->Buffer()->DataPointer() + target->byteOffset + static_cast<uint64_t>(targetOffset) * targetSize;
        const uint8_t* from = source->Buffer()->DataPointer() + source->byteOffset;
        // Equal kinds need no conversion, so the bytes move unchanged; memmove copes with views
        // that overlap in one buffer.
        if (target->kind == source->kind)
        {
            memmove(to, from, srcLength * sourceSize);
            return;
        }
        // Different kinds over the same memory read from a copy, so every
        // target element gets what the source held before the call.
        core::Array<uint8_t> copy;
        // Take a Uint8 source and a Uint16 target at the start of one buffer: storing target
        // element 0 fills bytes 0 and 1, which would overwrite source element 1 before it is read.
        if (TypedArraySetViewsShareMemory(target, source))
        {
            copy = MakeByteArray(from, from + srcLength * sourceSize);
            from = copy.Data();
        }
        for (uint64_t i = 0; i < srcLength; ++i)
            NumericToRawBytes(to + i * targetSize, target->kind, RawBytesToNumeric(from + i * sourceSize, source->kind, true),
                              true);
    }

    void SetTypedArrayFromArrayLike(Runtime* runtime, TypedArrayObject* target, double targetOffset, const Value& source)
    {
        if (TypedArrayObject::IsOutOfBounds(target))
            runtime->ThrowTypedArrayOutOfBounds(target, typedArraySetMethodName);
        // Read once, before the source's length and elements are fetched, since fetching them can
        // run script that changes the target.
        const double targetLength = static_cast<double>(TypedArrayObject::GetLength(target));
        CellRef src = ToObject(runtime, source);
        const double srcLength = LengthOfArrayLike(runtime, src.As<Object>());
        if (targetOffset + srcLength > targetLength)
            TypedArrayThrowSetOffset(runtime);
        for (double k = 0; k < srcLength; ++k)
        {
            // Each element is read and stored before the next is read, so a getter that throws
            // leaves the earlier elements written.
            Value value;
            GetByIndex(runtime, value, src.As<Object>(), k);
            TypedArrayObject::SetElement(target, targetOffset + k, value);
        }
    }

    ValueArray SortTypedArrayValues(Runtime* runtime, TypedArrayObject* array, uint64_t len, const Value& comparefn)
    {
        // Sorting works on this list and not on the array's memory, so a comparison function that
        // writes to the array cannot disturb the sort. The caller must have checked that len
        // elements are in bounds.
        ValueArray list;
        list.SetCapacity(len);
        for (uint64_t i = 0; i < len; ++i)
        {
            runtime->CheckStackAndBudget();
            list.Append(TypedArrayObject::GetElement(array, static_cast<double>(i)));
        }
        if (!comparefn.IsUndefined())
        {
            SortComparator order(runtime, comparefn);
            StableSortValues(list, order, runtime);
        }
        else if (IsBigIntKind(array->kind))
        {
            // The elements of a BigInt kind are BigInt values, so they need a different default
            // order from Number elements.
            BigIntSortOrder order;
            StableSortValues(list, order, runtime);
        }
        else
        {
            NumericSortOrder order;
            StableSortValues(list, order, runtime);
        }
        return list;
    }

    void TypedArrayPrototypeSet(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        TypedArrayObject* target = RequireTypedArrayReceiver(context, typedArraySetMethodName);
        CellRef hold(target);
        const Value& offset = *context->Argument(1);
        // A missing offset counts as 0, and fractions are cut toward zero: 2.7 becomes 2 and -0.5
        // becomes 0, which passes the test below. The conversion can run script, so the bounds
        // check on the target is left to the two routines called after it.
        const double targetOffset = offset.IsUndefined() ? 0 : ToIntegerOrInfinity(ToNumber(runtime, offset));
        if (targetOffset < 0)
            TypedArrayThrowSetOffset(runtime);
        const Value& source = *context->Argument(0);
        if (source.IsObject() && static_cast<Object*>(source.AsCell())->Kind() == ObjectKind::TypedArray)
            SetTypedArrayFromTypedArray(runtime, target, targetOffset, static_cast<TypedArrayObject*>(source.AsCell()));
        else
            SetTypedArrayFromArrayLike(runtime, target, targetOffset, source);
        *out = Value();
    }

    void TypedArrayPrototypeSort(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const Value comparefn = *context->Argument(0);
        TypedArraySortCheckComparator(runtime, comparefn);
        TypedArrayObject* array =
            ValidateTypedArray(runtime, *context->thisValue, core::StringView("%TypedArray%.prototype.sort"));
        CellRef hold(array);
        // Fixed before sorting; elements the array gains while the comparison function runs are
        // neither sorted nor written.
        const uint64_t len = TypedArrayObject::GetLength(array);
        ValueArray list = SortTypedArrayValues(runtime, array, len, comparefn);
        // The comparison function may have shrunk or detached the buffer:
        // only indexes still valid are written.
        const uint32_t size = ElementSize(array->kind);
        for (uint64_t i = 0; i < len; ++i)
        {
            if (!TypedArrayObject::IsValidIntegerIndex(array, static_cast<double>(i)))
                continue;
            // The data pointer is fetched anew for each element, after all comparison calls are
            // over, so no pointer from before the sort is used.
            ArrayBufferObject* buffer = array->Buffer();
            // Eight bytes hold the widest element kinds, the 64-bit floats and BigInts.
            uint8_t raw[8];
            NumericToRawBytes(raw, array->kind, list[i], true);
            StoreElementBytes(buffer->DataPointer() + array->byteOffset + i * size, raw, size, buffer->IsShared());
        }
        *out = *context->thisValue;
    }

    void TypedArrayPrototypeToSorted(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const Value comparefn = *context->Argument(0);
        TypedArraySortCheckComparator(runtime, comparefn);
        TypedArrayObject* array =
            ValidateTypedArray(runtime, *context->thisValue, core::StringView("%TypedArray%.prototype.toSorted"));
        CellRef hold(array);
        const uint64_t len = TypedArrayObject::GetLength(array);
        // Created before sorting, so a failed allocation throws before the comparison function is
        // ever called. The results go to this new array, and the receiver is only read.
        CellRef made = TypedArrayCreateSameType(runtime, array, static_cast<double>(len));
        ValueArray list = SortTypedArrayValues(runtime, array, len, comparefn);
        for (uint64_t i = 0; i < len; ++i)
            TypedArrayObject::SetElement(made.As<TypedArrayObject>(), static_cast<double>(i), list[i]);
        *out = Value(static_cast<CellRef&&>(made));
    }
}
