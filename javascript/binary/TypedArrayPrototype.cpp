/*
 * Implements the %TypedArray%.prototype methods and accessors and exposes them through two tables
 * and one getter pointer. Methods that build a TypedArrayProtoReceiver validate the receiver and
 * record its length first, then convert arguments, then touch elements. Conversions, callbacks and
 * species constructors can run script that shrinks or detaches the buffer, so the recorded length
 * may be stale by the time elements are used. Code that works on raw bytes after such script
 * checks the bounds again and fetches the data pointer late, while the other loops go through
 * element reads and writes by index. Paired methods such as every and some share one body chosen
 * by a flag.
 */
#include "javascript/binary/TypedArrayPrototype.h"

#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/TypedArrays.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IteratorObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>

namespace javascript
{
    namespace
    {

        // The receiver check, the array held for the call, and len read once.
        struct TypedArrayProtoReceiver
        {
            // Declared first because members are initialised in declaration order, and both hold
            // and len are built from it. Moving it below them would make them read an
            // uninitialised pointer.
            TypedArrayObject* array;
            CellRef hold;
            // A snapshot that does not follow later resizes, so loops bounded by it visit the same
            // number of indices whatever a callback does. It is a double because script indices
            // are Numbers, and relative arguments may be negative or infinite before they are
            // clamped.
            double len;

            TypedArrayProtoReceiver(CallContext* context, const char* name)
                : array(ValidateTypedArray(context->runtime, *context->thisValue, core::StringView(name))),
                  hold(array),
                  len(static_cast<double>(TypedArrayObject::GetLength(array)))
            {
            }
        };

        // A loop that reads elements as values checks the stack and the
        // interrupt budget for each.
        Value TypedArrayProtoReadElement(Runtime* runtime, TypedArrayObject* array, double k)
        {
            // Done before the read, so a long loop can be interrupted even when the work around
            // each element calls no script.
            runtime->CheckStackAndBudget();
            return TypedArrayObject::GetElement(array, k);
        }

        // The noreturn promise holds only as long as runtime->ThrowTypeError does not return;
        // toLocaleString relies on it, because it calls the method right after this check.
        [[noreturn]] void ThrowPrototypeNotCallable(Runtime* runtime, const Value& value)
        {
            core::String message;
            core::Format(message, "{0} is not a function", DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        // SameValueZero of two element-like values.
        bool TypedArrayProtoSameValueZero(const Value& a, const Value& b) noexcept
        {
            if (a.IsNumber() && b.IsNumber())
            {
                const double x = a.AsNumber();
                const double y = b.AsNumber();
                // The == already treats +0 and -0 as equal, and the second half adds that NaN
                // equals NaN. This is what lets includes find a NaN that indexOf, which uses
                // strict equality, does not find.
                return x == y || (std::isnan(x) && std::isnan(y));
            }
            // Reached when at least one side is not a Number, for example BigInt elements or a
            // string being searched for. Strict equality does not convert, so the string "1" does
            // not match the number 1.
            return IsStrictlyEqual(a, b);
        }

        void TypedArrayProtoBufferGetter(Value* out, CallContext* context)
        {
            TypedArrayObject* array = RequireTypedArrayReceiver(context, core::StringView("%TypedArray%.prototype.buffer"));
            // A view without a buffer reports undefined instead of passing a null cell to
            // Value::FromCell.
            ArrayBufferObject* buffer = array->Buffer();
            *out = buffer != nullptr ? Value::FromCell(buffer) : Value();
        }

        // Shared by the ordinary getter and the fast path so that both give the same answer. The
        // length is the current one: 6 elements of 4 bytes give 24.
        uint64_t TypedArrayProtoByteLengthOf(TypedArrayObject* array) noexcept
        {
            return TypedArrayObject::GetLength(array) * ElementSize(array->kind);
        }

        uint64_t TypedArrayProtoByteOffsetOf(TypedArrayObject* array) noexcept
        {
            // The stored byteOffset stays in the object when the view falls out of bounds, so it
            // has to be hidden here and reported as 0.
            return TypedArrayObject::IsOutOfBounds(array) ? 0 : array->byteOffset;
        }

        void TypedArrayProtoByteLengthGetter(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(
                TypedArrayProtoByteLengthOf(RequireTypedArrayReceiver(context, core::StringView("%TypedArray%.prototype.byteLength")))));
        }

        void TypedArrayProtoByteOffsetGetter(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(
                TypedArrayProtoByteOffsetOf(RequireTypedArrayReceiver(context, core::StringView("%TypedArray%.prototype.byteOffset")))));
        }

        void TypedArrayProtoLengthGetter(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(TypedArrayObject::GetLength(
                RequireTypedArrayReceiver(context, core::StringView("%TypedArray%.prototype.length")))));
        }

        // Returns null instead of throwing when the value is not a typed array. That suits the
        // fast accessors, which then decline, and the toStringTag getter, which then answers
        // undefined.
        TypedArrayObject* TypedArrayFastReceiver(const Value& thisValue) noexcept
        {
            if (!thisValue.IsObject())
                return nullptr;
            // This cast is valid only after the IsObject test above, and the second cast only
            // after the Kind test.
            Object* object = static_cast<Object*>(thisValue.AsCell());
            return object->Kind() == ObjectKind::TypedArray ? static_cast<TypedArrayObject*>(object) : nullptr;
        }

        // A fast accessor returns true when it has filled out, and false with out untouched when
        // the receiver is not a typed array. It raises no error itself, so the false result leaves
        // the error to the ordinary getter paired with it in the accessor table.
        bool TypedArrayFastByteLength(Runtime*, const Value& thisValue, const Value*, uint64_t, Value& out)
        {
            TypedArrayObject* array = TypedArrayFastReceiver(thisValue);
            if (array == nullptr)
                return false;
            out = Value::Number(static_cast<double>(TypedArrayProtoByteLengthOf(array)));
            return true;
        }

        bool TypedArrayFastByteOffset(Runtime*, const Value& thisValue, const Value*, uint64_t, Value& out)
        {
            TypedArrayObject* array = TypedArrayFastReceiver(thisValue);
            if (array == nullptr)
                return false;
            out = Value::Number(static_cast<double>(TypedArrayProtoByteOffsetOf(array)));
            return true;
        }

        bool TypedArrayFastLength(Runtime*, const Value& thisValue, const Value*, uint64_t, Value& out)
        {
            TypedArrayObject* array = TypedArrayFastReceiver(thisValue);
            if (array == nullptr)
                return false;
            out = Value::Number(static_cast<double>(TypedArrayObject::GetLength(array)));
            return true;
        }

        // Unlike the other getters here, this one does not throw on a foreign receiver. ECMAScript
        // defines it to return undefined for anything that is not a typed array, which lets script
        // use it as a type test.
        void TypedArrayProtoToStringTagGetter(Value* out, CallContext* context)
        {
            TypedArrayObject* array = TypedArrayFastReceiver(*context->thisValue);
            *out = array != nullptr ? Value(context->runtime->NewString(TypedArrayName(array->kind))) : Value();
        }

        void TypedArrayProtoAt(Value* out, CallContext* context)
        {
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.at");
            const Value& index = *context->Argument(0);
            // The conversion may run script, yet k is still resolved against the length recorded
            // before it. With a length of 5, an index of -1 becomes 4, while -6 becomes -1 and
            // fails the range test below.
            double k = index.IsUndefined() ? 0 : ToIntegerOrInfinity(ToNumber(context->runtime, index));
            if (k < 0)
                k += receiver.len;
            // Also catches both infinities, which ToIntegerOrInfinity lets through, so only a
            // finite index within the recorded length reaches GetElement.
            if (k < 0 || k >= receiver.len)
            {
                *out = Value();
                return;
            }
            *out = TypedArrayObject::GetElement(receiver.array, k);
        }

        // The revalidation of copyWithin, fill and slice after their
        // arguments ran script.
        void TypedArrayProtoRevalidate(Runtime* runtime, TypedArrayObject* array, const char* name)
        {
            // Throws only when the view as a whole is out of bounds. A view that merely became
            // shorter passes, so callers must read the length again and clamp their ranges
            // afterwards.
            if (TypedArrayObject::IsOutOfBounds(array))
                runtime->ThrowTypedArrayOutOfBounds(array, core::StringView(name));
        }

        void TypedArrayProtoCopyWithin(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const char* name = "%TypedArray%.prototype.copyWithin";
            TypedArrayProtoReceiver receiver(context, name);
            const double len = receiver.len;
            const double to = ToRelativeIndex(runtime, *context->Argument(0), len, 0);
            const double from = ToRelativeIndex(runtime, *context->Argument(1), len, 0);
            const double final = ToRelativeIndex(runtime, *context->Argument(2), len, len);
            // The smaller of the source range and the room after the target. With len 10, to 2,
            // from 5 and final 10 that is min(5, 8) = 5. It is zero or negative when final is not
            // past from, and then nothing is copied or revalidated.
            double count = final - from < len - to ? final - from : len - to;
            if (count > 0)
            {
                TypedArrayObject* array = receiver.array;
                TypedArrayProtoRevalidate(runtime, array, name);
                const double newLen = static_cast<double>(TypedArrayObject::GetLength(array));
                // Both ends are clamped because the three conversions above may have shrunk the
                // array. If the length fell from 10 to 7 in the example with from 5 and to 2, the
                // source has 2 elements left and the target room is 5, so count drops from 5 to 2.
                if (newLen - from < count)
                    count = newLen - from;
                if (newLen - to < count)
                    count = newLen - to;
                // Tested again because the clamps can push count below zero when from or to now
                // lies past the end; casting a negative double to uint64_t would be undefined.
                if (count > 0)
                {
                    // Held in 64 bits so that the byte offsets and the byte count below are
                    // computed in 64 bits.
                    const uint64_t size = ElementSize(array->kind);
                    uint8_t* base = array->Buffer()->DataPointer() + array->byteOffset;
                    // Source and target lie in the same buffer and may overlap, which memmove
                    // allows and memcpy does not. Copying bytes also keeps the exact bit patterns,
                    // such as those of NaN values.
                    memmove(base + static_cast<uint64_t>(to) * size, base + static_cast<uint64_t>(from) * size,
                            static_cast<uint64_t>(count) * size);
                }
            }
            *out = *context->thisValue;
        }

        void TypedArrayProtoIterator(Value* out, CallContext* context, const char* name, IterationKind kind)
        {
            // The returned array is not needed; the call is made for its check, so a bad receiver
            // fails when the iterator is requested and not at its first step.
            ValidateTypedArray(context->runtime, *context->thisValue, core::StringView(name));
            CreateArrayIterator(out, context, kind);
        }

        void TypedArrayProtoEntries(Value* out, CallContext* context)
        {
            TypedArrayProtoIterator(out, context, "%TypedArray%.prototype.entries", IterationKind::Entries);
        }

        void TypedArrayProtoKeys(Value* out, CallContext* context)
        {
            TypedArrayProtoIterator(out, context, "%TypedArray%.prototype.keys", IterationKind::Keys);
        }

        void TypedArrayProtoValues(Value* out, CallContext* context)
        {
            TypedArrayProtoIterator(out, context, "%TypedArray%.prototype.values", IterationKind::Values);
        }

        // The flag is both the answer for a full pass and the callback result that keeps the loop
        // going. every stops at the first false and gives false, some stops at the first true and
        // gives true. For an empty array, every gives true and some gives false.
        void TypedArrayEveryOrSome(Value* out, CallContext* context, bool every)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, every ? "%TypedArray%.prototype.every" : "%TypedArray%.prototype.some");
            const Value& callback = *context->Argument(0);
            RequireCallable(runtime, callback);
            for (double k = 0; k < receiver.len; ++k)
            {
                // Read afresh on each turn, so a callback that changes later elements affects what
                // later calls receive.
                const Value element = TypedArrayProtoReadElement(runtime, receiver.array, k);
                const bool result = ToBoolean(
                    CallTypedArrayCallback(runtime, callback, *context->Argument(1), element, k, receiver.array));
                if (result != every)
                {
                    *out = Value::Boolean(!every);
                    return;
                }
            }
            *out = Value::Boolean(every);
        }

        void TypedArrayProtoEvery(Value* out, CallContext* context) { TypedArrayEveryOrSome(out, context, true); }
        void TypedArrayProtoSome(Value* out, CallContext* context) { TypedArrayEveryOrSome(out, context, false); }

        void TypedArrayProtoFill(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const char* name = "%TypedArray%.prototype.fill";
            TypedArrayProtoReceiver receiver(context, name);
            TypedArrayObject* array = receiver.array;
            // Converted once, before the range arguments, as ECMAScript orders it. A value that
            // cannot become the array's numeric type throws here, before any element is written,
            // even if the range turns out empty.
            const Value value = ToNumericForKind(runtime, array->kind, *context->Argument(0));
            double k = ToRelativeIndex(runtime, *context->Argument(1), receiver.len, 0);
            double final = ToRelativeIndex(runtime, *context->Argument(2), receiver.len, receiver.len);
            // Comes after the last conversion and runs even for an empty range, unlike in
            // copyWithin, where it is reached only when there is something to copy.
            TypedArrayProtoRevalidate(runtime, array, name);
            const double newLen = static_cast<double>(TypedArrayObject::GetLength(array));
            // Only the end needs lowering: if the start now lies past it, the k < final test below
            // skips the fill. With a range of 2 to 8 and a new length of 5, elements 2 to 4 are
            // written.
            if (newLen < final)
                final = newLen;
            if (k < final)
            {
                const uint32_t size = ElementSize(array->kind);
                uint8_t raw[8];
                // The value is encoded once and the same bytes are stored for each element, so the
                // loop does no numeric conversion. The buffer of 8 bytes must hold the largest
                // element, and would have to grow with any wider kind.
                NumericToRawBytes(raw, array->kind, value, true);
                ArrayBufferObject* buffer = array->Buffer();
                const bool shared = buffer->IsShared();
                // Fetched after every conversion is done, because script run by one of them may
                // have resized the buffer and made an earlier pointer stale.
                uint8_t* base = buffer->DataPointer() + array->byteOffset;
                for (uint64_t i = static_cast<uint64_t>(k); i < static_cast<uint64_t>(final); ++i)
                    StoreElementBytes(base + i * size, raw, size, shared);
            }
            *out = *context->thisValue;
        }

        void TypedArrayProtoFilter(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.filter");
            const Value& callback = *context->Argument(0);
            RequireCallable(runtime, callback);
            // Elements are gathered first because the result's length is known only after the last
            // callback. The values kept are those read before each call, so a callback that
            // overwrites the element does not change what is kept.
            ValueArray kept;
            for (double k = 0; k < receiver.len; ++k)
            {
                Value element = TypedArrayProtoReadElement(runtime, receiver.array, k);
                if (ToBoolean(CallTypedArrayCallback(runtime, callback, *context->Argument(1), element, k, receiver.array)))
                    kept.Append(static_cast<Value&&>(element));
            }
            // The species constructor runs after all callbacks, the opposite of map. It runs even
            // when nothing was kept, with a length of 0.
            CellRef made = TypedArraySpeciesCreateWithLength(runtime, receiver.array, static_cast<double>(kept.Count()));
            for (uint64_t n = 0; n < kept.Count(); ++n)
                TypedArrayObject::SetElement(made.As<TypedArrayObject>(), static_cast<double>(n), kept[n]);
            *out = Value(static_cast<CellRef&&>(made));
        }

        // Serves the four find methods: fromEnd picks the direction and returnIndex picks what is
        // reported. With no match the result is -1 for the index forms and undefined for the
        // others.
        void TypedArrayFindViaPredicate(Value* out, CallContext* context, const char* name, bool fromEnd, bool returnIndex)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, name);
            const Value& predicate = *context->Argument(0);
            RequireCallable(runtime, predicate);
            for (double i = 0; i < receiver.len; ++i)
            {
                // i counts visits and k is the index visited. With len 4 and fromEnd set, i = 0,
                // 1, 2, 3 gives k = 3, 2, 1, 0, so one loop serves both directions.
                const double k = fromEnd ? receiver.len - 1 - i : i;
                Value element = TypedArrayProtoReadElement(runtime, receiver.array, k);
                if (ToBoolean(CallTypedArrayCallback(runtime, predicate, *context->Argument(1), element, k, receiver.array)))
                {
                    *out = returnIndex ? Value::Number(k) : static_cast<Value&&>(element);
                    return;
                }
            }
            *out = returnIndex ? Value::Number(-1) : Value();
        }

        void TypedArrayProtoFind(Value* out, CallContext* context)
        {
            TypedArrayFindViaPredicate(out, context, "%TypedArray%.prototype.find", false, false);
        }
        void TypedArrayProtoFindIndex(Value* out, CallContext* context)
        {
            TypedArrayFindViaPredicate(out, context, "%TypedArray%.prototype.findIndex", false, true);
        }
        void TypedArrayProtoFindLast(Value* out, CallContext* context)
        {
            TypedArrayFindViaPredicate(out, context, "%TypedArray%.prototype.findLast", true, false);
        }
        void TypedArrayProtoFindLastIndex(Value* out, CallContext* context)
        {
            TypedArrayFindViaPredicate(out, context, "%TypedArray%.prototype.findLastIndex", true, true);
        }

        // The callback's result is dropped, so the loop ends early only if something throws.
        void TypedArrayProtoForEach(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.forEach");
            const Value& callback = *context->Argument(0);
            RequireCallable(runtime, callback);
            for (double k = 0; k < receiver.len; ++k)
            {
                const Value element = TypedArrayProtoReadElement(runtime, receiver.array, k);
                CallTypedArrayCallback(runtime, callback, *context->Argument(1), element, k, receiver.array);
            }
            *out = Value();
        }

        // The fromIndex rule of includes and indexOf.
        double TypedArrayRelativeFromIndex(Runtime* runtime, const Value& fromIndex, double len)
        {
            if (fromIndex.IsUndefined())
                return 0;
            // The conversion can run script or throw. A NaN becomes 0, so an argument that is not
            // numeric searches from the start.
            const double n = ToIntegerOrInfinity(ToNumber(runtime, fromIndex));
            if (n >= 0)
                return n;
            // Counts a negative index back from the end and stops at 0. With len 5, -2 gives 3,
            // while -9 and -Infinity give 0. A positive index is not clamped, since the callers' k
            // < len test then ends the search at once.
            return len + n > 0 ? len + n : 0;
        }

        void TypedArrayProtoIncludes(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.includes");
            // Returning before fromIndex is converted is visible to script: on an empty array its
            // valueOf is not called.
            if (receiver.len == 0)
            {
                *out = Value::Boolean(false);
                return;
            }
            const Value& search = *context->Argument(0);
            for (double k = TypedArrayRelativeFromIndex(runtime, *context->Argument(1), receiver.len); k < receiver.len; ++k)
            {
                // Has no validity test, unlike indexOf. If converting fromIndex shrank the array,
                // indices past the new end are still visited, and a missing element read as
                // undefined matches a search for undefined, as ECMAScript requires.
                if (TypedArrayProtoSameValueZero(TypedArrayProtoReadElement(runtime, receiver.array, k), search))
                {
                    *out = Value::Boolean(true);
                    return;
                }
            }
            *out = Value::Boolean(false);
        }

        void TypedArrayProtoIndexOf(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.indexOf");
            *out = Value::Number(-1);
            if (receiver.len == 0)
                return;
            const Value& search = *context->Argument(0);
            for (double k = TypedArrayRelativeFromIndex(runtime, *context->Argument(1), receiver.len); k < receiver.len; ++k)
            {
                // Skips indices that went away when fromIndex was converted. Without it a search
                // for undefined could report an index that no longer exists.
                if (!TypedArrayObject::IsValidIntegerIndex(receiver.array, k))
                    continue;
                if (IsStrictlyEqual(TypedArrayProtoReadElement(runtime, receiver.array, k), search))
                {
                    *out = Value::Number(k);
                    return;
                }
            }
        }

        void TypedArrayProtoLastIndexOf(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.lastIndexOf");
            *out = Value::Number(-1);
            if (receiver.len == 0)
                return;
            double k = receiver.len - 1;
            // Tests the argument count and not for undefined, because the two differ here. Leaving
            // the argument out searches from the last element, while an explicit undefined
            // converts to 0 and searches only index 0.
            if (context->count >= 2)
            {
                const double n = ToIntegerOrInfinity(ToNumber(runtime, *context->Argument(1)));
                // With len 5, an n of 9 is capped to 4 and an n of -2 gives 3. An n of -7 gives
                // -2, so the loop below does not run and the answer stays -1.
                k = n >= 0 ? (n < receiver.len - 1 ? n : receiver.len - 1) : receiver.len + n;
            }
            const Value& search = *context->Argument(0);
            for (; k >= 0; --k)
            {
                // The loop goes down from an index based on the recorded length, so after a shrink
                // it passes over the missing indices until it reaches ones that still exist.
                if (!TypedArrayObject::IsValidIntegerIndex(receiver.array, k))
                    continue;
                if (IsStrictlyEqual(TypedArrayProtoReadElement(runtime, receiver.array, k), search))
                {
                    *out = Value::Number(k);
                    return;
                }
            }
        }

        // Appends text to the joined result, refusing a result longer than
        // a script string may be before it grows.
        void TypedArrayProtoAppendJoined(Runtime* runtime, Utf16Builder& text, const PrimitiveString* part)
        {
            // Checked for separators as well as elements, so a long separator cannot push the
            // result past the limit between two elements.
            if (text.Count() + part->Length() > MaxStringLength)
                runtime->ThrowRangeError(core::StringView("Invalid string length"));
            text.Append(part->Data(), part->Length());
        }

        void TypedArrayProtoJoin(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.join");
            const Value& separatorArgument = *context->Argument(0);
            // Converted once, even for an empty array, so an error from the separator's toString
            // appears whatever the length. The conversion comes after the length was recorded, so
            // it can shrink the array before the loop starts.
            StringRef separator = separatorArgument.IsUndefined() ? runtime->CharacterString(u',')
                                                                  : ToString(runtime, separatorArgument);
            Utf16Builder text;
            for (double k = 0; k < receiver.len; ++k)
            {
                if (k > 0)
                    TypedArrayProtoAppendJoined(runtime, text, separator.Get());
                const Value element = TypedArrayProtoReadElement(runtime, receiver.array, k);
                // An element that has gone adds no text but its separator was already added. If
                // the separator's conversion shrinks a length of 3 to 1, the first element is
                // followed by two separators.
                if (!element.IsUndefined())
                    TypedArrayProtoAppendJoined(runtime, text, ToString(runtime, element).Get());
            }
            *out = Value(text.ToString());
        }

        void TypedArrayProtoMap(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.map");
            const Value& callback = *context->Argument(0);
            RequireCallable(runtime, callback);
            // Created before the first callback because the length is already known, but after
            // RequireCallable, so a callback that is not callable fails before the species
            // constructor runs.
            CellRef made = TypedArraySpeciesCreateWithLength(runtime, receiver.array, receiver.len);
            for (double k = 0; k < receiver.len; ++k)
            {
                const Value element = TypedArrayProtoReadElement(runtime, receiver.array, k);
                const Value mapped =
                    CallTypedArrayCallback(runtime, callback, *context->Argument(1), element, k, receiver.array);
                // The callback may return any value, and the species constructor may have chosen
                // another element kind, so the value is stored through SetElement and not as raw
                // bytes.
                TypedArrayObject::SetElement(made.As<TypedArrayObject>(), k, mapped);
            }
            *out = Value(static_cast<CellRef&&>(made));
        }

        // Runs reduce and reduceRight with one counter. The accumulator starts as the second
        // argument or, without one, as the first element in the direction of travel.
        void TypedArrayReduce(Value* out, CallContext* context, bool fromEnd)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, fromEnd ? "%TypedArray%.prototype.reduceRight" : "%TypedArray%.prototype.reduce");
            const Value& callback = *context->Argument(0);
            RequireCallable(runtime, callback);
            const double len = receiver.len;
            double i = 0;
            Value accumulator;
            // Goes by the argument count so that an explicitly passed undefined still counts as an
            // initial value. Only a call without one can fail on an empty array.
            if (context->count < 2)
            {
                if (len == 0)
                    runtime->ThrowTypeError(core::StringView("Reduce of empty array with no initial value"));
                accumulator = TypedArrayProtoReadElement(runtime, receiver.array, fromEnd ? len - 1 : 0);
                // One element has been used as the starting value, so the loop begins at the
                // second in either direction. For reduceRight with len 4, the accumulator comes
                // from index 3 and the loop visits 2, 1, 0.
                i = 1;
            }
            else
                accumulator = *context->Argument(1);
            for (; i < len; ++i)
            {
                const double k = fromEnd ? len - 1 - i : i;
                // These calls take four arguments, with the accumulator first, so they are built
                // here and do not go through CallTypedArrayCallback. The array is rebuilt on each
                // turn because the accumulator changes.
                const Value arguments[4] = {accumulator, TypedArrayProtoReadElement(runtime, receiver.array, k), Value::Number(k),
                                            *context->thisValue};
                accumulator = Call(runtime, callback, Value(), arguments, 4);
            }
            *out = accumulator;
        }

        void TypedArrayProtoReduce(Value* out, CallContext* context) { TypedArrayReduce(out, context, false); }
        void TypedArrayProtoReduceRight(Value* out, CallContext* context) { TypedArrayReduce(out, context, true); }

        void TypedArrayProtoReverse(Value* out, CallContext* context)
        {
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.reverse");
            TypedArrayObject* array = receiver.array;
            // No argument is converted and no callback is called in this method, so the recorded
            // length is used without a second bounds check.
            const uint64_t len = static_cast<uint64_t>(receiver.len);
            const uint32_t size = ElementSize(array->kind);
            uint8_t* base = array->Buffer()->DataPointer() + array->byteOffset;
            // Each turn swaps one pair, so half the length is enough. With len 5 it swaps 0 with 4
            // and 1 with 3, and the middle element stays. For a length of 0 or 1 the loop does not
            // run.
            for (uint64_t i = 0; i < len / 2; ++i)
            {
                uint8_t* a = base + i * size;
                uint8_t* b = base + (len - 1 - i) * size;
                // Swapping byte j with byte j reverses the order of the elements but keeps the
                // bytes inside each one in order: the 2-byte elements 01 02 and 03 04 become 03 04
                // and 01 02.
                for (uint32_t j = 0; j < size; ++j)
                {
                    const uint8_t t = a[j];
                    a[j] = b[j];
                    b[j] = t;
                }
            }
            *out = *context->thisValue;
        }

        void TypedArrayProtoSlice(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const char* name = "%TypedArray%.prototype.slice";
            TypedArrayProtoReceiver receiver(context, name);
            TypedArrayObject* array = receiver.array;
            double k = ToRelativeIndex(runtime, *context->Argument(0), receiver.len, 0);
            double final = ToRelativeIndex(runtime, *context->Argument(1), receiver.len, receiver.len);
            // Worked out from the recorded length and handed to the constructor, so the result's
            // size does not shrink if the source does later. A reversed range gives 0.
            const double count = final - k > 0 ? final - k : 0;
            CellRef made = TypedArraySpeciesCreateWithLength(runtime, array, count);
            TypedArrayObject* result = made.As<TypedArrayObject>();
            if (count > 0)
            {
                // Needed after the species constructor, which may be script that shrank or
                // detached the source. An empty slice skips this, since it reads nothing.
                TypedArrayProtoRevalidate(runtime, array, name);
                const double newLen = static_cast<double>(TypedArrayObject::GetLength(array));
                // With a slice from 2 to 6 and a source cut to 5 elements by now, 3 elements are
                // copied into a result made for 4. The last one keeps whatever the constructor
                // left there.
                if (newLen < final)
                    final = newLen;
                // Equal kinds allow a plain byte copy, which keeps exact bit patterns. Different
                // kinds need each value converted, so they take the slower path.
                if (array->kind == result->kind)
                {
                    const uint32_t size = ElementSize(array->kind);
                    const uint8_t* from = array->Buffer()->DataPointer() + array->byteOffset + static_cast<uint64_t>(k) * size;
                    uint8_t* to = result->Buffer()->DataPointer() + result->byteOffset;
                    // The guard matters when the shrink moved final below k: the difference would
                    // be negative, and casting it to an unsigned type is undefined.
                    const uint64_t end = k < final ? static_cast<uint64_t>(final - k) * size : 0;
                    // The result's room is limited by its own current length.
                    const uint64_t room = TypedArrayObject::GetLength(result) * size;
                    // A custom species constructor decides which array comes back, so the copy
                    // stops at whichever ends first, the source range or the result.
                    const uint64_t limit = end < room ? end : room;
                    // Forward, one byte at a time: overlapping views read
                    // bytes already written, as the algorithm does.
                    for (uint64_t i = 0; i < limit; ++i)
                        to[i] = from[i];
                }
                else
                {
                    // k and n advance together: k walks the source range while n fills the result
                    // from 0.
                    for (double n = 0; k < final; ++k, ++n)
                        TypedArrayObject::SetElement(result, n, TypedArrayProtoReadElement(runtime, array, k));
                }
            }
            *out = Value(static_cast<CellRef&&>(made));
        }

        void TypedArrayProtoSubarray(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Uses a different receiver check from the methods that build a
            // TypedArrayProtoReceiver, because ECMAScript does not make subarray throw on an
            // out-of-bounds view. The array must therefore be held separately below.
            TypedArrayObject* array = RequireTypedArrayReceiver(context, core::StringView("%TypedArray%.prototype.subarray"));
            CellRef hold(array);
            ArrayBufferObject* buffer = array->Buffer();
            const double srcLength = static_cast<double>(TypedArrayObject::GetLength(array));
            const double begin = ToRelativeIndex(runtime, *context->Argument(0), srcLength, 0);
            const double size = ElementSize(array->kind);
            // The new view covers the same buffer, so its start is given in bytes from the
            // buffer's start. With byteOffset 8, 4-byte elements and begin 2, that is 8 + 2 * 4 =
            // 16.
            const double beginByteOffset = static_cast<double>(array->byteOffset) + begin * size;
            Value arguments[3] = {buffer != nullptr ? Value::FromCell(buffer) : Value(), Value::Number(beginByteOffset),
                                  Value()};
            uint64_t count = 2;
            // When a length-tracking array is given no end, the length argument is left out so
            // that the new view can track the buffer too. Passing a computed length would fix its
            // size.
            if (!(array->lengthTracking && context->Argument(1)->IsUndefined()))
            {
                const double end = ToRelativeIndex(runtime, *context->Argument(1), srcLength, srcLength);
                // A length in elements, unlike the byte offset before it. An end before begin
                // gives 0 and so an empty view, not an error.
                arguments[2] = Value::Number(end - begin > 0 ? end - begin : 0);
                count = 3;
            }
            *out = Value(TypedArraySpeciesCreate(runtime, array, arguments, count));
        }

        void TypedArrayProtoToLocaleString(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.toLocaleString");
            StringRef separator = runtime->CharacterString(u',');
            StringRef methodName = runtime->Intern(core::StringView("toLocaleString"));
            // Copied once and handed to each element's own toLocaleString, which in ECMAScript
            // receives the locales and options in these two places.
            const Value passed[2] = {*context->Argument(0), *context->Argument(1)};
            Utf16Builder text;
            for (double k = 0; k < receiver.len; ++k)
            {
                if (k > 0)
                    TypedArrayProtoAppendJoined(runtime, text, separator.Get());
                const Value element = TypedArrayProtoReadElement(runtime, receiver.array, k);
                // Looking up a method on undefined would throw, so an element lost to a shrink
                // during an earlier call is skipped. Its separator has already been added.
                if (element.IsNullish())
                    continue;
                // Looked up anew for each element, with the primitive itself as receiver, because
                // script can replace the method on the prototype between two calls.
                const Value method = GetV(runtime, element, methodName.Get());
                if (!method.IsObject() || !static_cast<Object*>(method.AsCell())->IsCallable())
                    ThrowPrototypeNotCallable(runtime, method);
                const Value result = Call(runtime, method, element, passed, 2);
                // The method may return anything, so its result is turned into a string, which can
                // run script once more.
                TypedArrayProtoAppendJoined(runtime, text, ToString(runtime, result).Get());
            }
            *out = Value(text.ToString());
        }

        void TypedArrayProtoToReversed(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.toReversed");
            // Uses the source's own type and does not consult a species constructor, as ECMAScript
            // asks of the copying methods. The source is only read.
            CellRef made = TypedArrayCreateSameType(runtime, receiver.array, receiver.len);
            for (double k = 0; k < receiver.len; ++k)
                TypedArrayObject::SetElement(made.As<TypedArrayObject>(), k,
                                             TypedArrayProtoReadElement(runtime, receiver.array, receiver.len - 1 - k));
            *out = Value(static_cast<CellRef&&>(made));
        }

        void TypedArrayProtoWith(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayProtoReceiver receiver(context, "%TypedArray%.prototype.with");
            TypedArrayObject* array = receiver.array;
            const Value& index = *context->Argument(0);
            const double relative = index.IsUndefined() ? 0 : ToIntegerOrInfinity(ToNumber(runtime, index));
            // Resolved against the recorded length: with len 5, -1 gives 4. An index of -6 gives
            // -1, which is left negative for the validity test to reject.
            const double actual = relative >= 0 ? relative : receiver.len + relative;
            // Converted before the index is checked, so when both are bad the value's error is the
            // one thrown. The conversion can also run script that shrinks the array, and for that
            // reason the check below looks at the array's current state.
            const Value numeric = ToNumericForKind(runtime, array->kind, *context->Argument(1));
            if (!TypedArrayObject::IsValidIntegerIndex(array, actual))
                runtime->ThrowRangeError(core::StringView("Invalid typed array index"));
            CellRef made = TypedArrayCreateSameType(runtime, array, receiver.len);
            for (double k = 0; k < receiver.len; ++k)
            {
                // The replaced element is not read from the source at all. The value used is the
                // one converted above, so its conversion runs once.
                const Value value = k == actual ? numeric : TypedArrayProtoReadElement(runtime, array, k);
                TypedArrayObject::SetElement(made.As<TypedArrayObject>(), k, value);
            }
            *out = Value(static_cast<CellRef&&>(made));
        }
    }

    // The functions above have internal linkage and are reached through these tables. Each entry
    // pairs the script name with its function and a number that agrees with the length ECMAScript
    // gives the method, so reduce has 1 although it takes an optional second argument. When adding
    // a method, change TypedArrayPrototypeMethodCount as well: too small a count does not compile,
    // and too large a count leaves zeroed entries at the end.
    const TypedArrayPrototypeEntry TypedArrayPrototypeMethods[TypedArrayPrototypeMethodCount] = {
        {"at", TypedArrayProtoAt, 1},
        {"copyWithin", TypedArrayProtoCopyWithin, 2},
        {"entries", TypedArrayProtoEntries, 0},
        {"every", TypedArrayProtoEvery, 1},
        {"fill", TypedArrayProtoFill, 1},
        {"filter", TypedArrayProtoFilter, 1},
        {"find", TypedArrayProtoFind, 1},
        {"findIndex", TypedArrayProtoFindIndex, 1},
        {"findLast", TypedArrayProtoFindLast, 1},
        {"findLastIndex", TypedArrayProtoFindLastIndex, 1},
        {"forEach", TypedArrayProtoForEach, 1},
        {"includes", TypedArrayProtoIncludes, 1},
        {"indexOf", TypedArrayProtoIndexOf, 1},
        {"join", TypedArrayProtoJoin, 1},
        {"keys", TypedArrayProtoKeys, 0},
        {"lastIndexOf", TypedArrayProtoLastIndexOf, 1},
        {"map", TypedArrayProtoMap, 1},
        {"reduce", TypedArrayProtoReduce, 1},
        {"reduceRight", TypedArrayProtoReduceRight, 1},
        {"reverse", TypedArrayProtoReverse, 0},
        {"set", TypedArrayPrototypeSet, 1},
        {"slice", TypedArrayProtoSlice, 2},
        {"some", TypedArrayProtoSome, 1},
        {"sort", TypedArrayPrototypeSort, 1},
        {"subarray", TypedArrayProtoSubarray, 2},
        {"toLocaleString", TypedArrayProtoToLocaleString, 0},
        {"toReversed", TypedArrayProtoToReversed, 0},
        {"toSorted", TypedArrayPrototypeToSorted, 1},
        {"with", TypedArrayProtoWith, 2},
        {"values", TypedArrayProtoValues, 0},
    };

    // The third column is the fast path, which must give the same result as the getter beside it
    // for a typed array. buffer has none, so whoever uses the table must test for null.
    const TypedArrayAccessorEntry TypedArrayPrototypeAccessors[4] = {
        {"buffer", TypedArrayProtoBufferGetter, nullptr},
        {"byteLength", TypedArrayProtoByteLengthGetter, TypedArrayFastByteLength},
        {"byteOffset", TypedArrayProtoByteOffsetGetter, TypedArrayFastByteOffset},
        {"length", TypedArrayProtoLengthGetter, TypedArrayFastLength},
    };

    // Kept apart from the accessor table, whose entries are found by plain string names, while
    // ECMAScript keys this getter by the symbol @@toStringTag.
    const NativeCallback TypedArrayToStringTagGetter = TypedArrayProtoToStringTagGetter;
}
