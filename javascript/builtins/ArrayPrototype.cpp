// Array.prototype's native methods: the mutators (push and pop with direct
// entries, shift, unshift, splice, reverse, fill, copyWithin, sort), the
// reading methods (slice, concat, join, toString, toLocaleString, the
// searches, at), flattening and the copying methods; placeholders keep the
// places of the callback methods the built-ins script supplies, and the
// unscopables object closes the set-up. Every method is generic: it works
// on any object through the element operations.

#include "javascript/builtins/ArrayPrototype.h"

#include "core/Pointer.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/SortEntry.h"
#include "javascript/binary/SortComparator.h"
#include "javascript/builtins/ValueSort.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // 2^53 - 1, the largest length the language lets an array-like report. Lengths and indexes
        // are held as doubles here, which count exactly up to this value, so k + 1 still differs
        // from k inside the loops. Checks add first and compare after: a full length plus 1 gives
        // 2^53, which a double also holds and which is refused.
        constexpr double ArrayMaxSafeLength = 9007199254740991.0;
        // flat and flatMap take every index of a shorter source.
        constexpr double FlattenWalkEveryIndexBelow = 64;

        // O = ToObject(this) and len = LengthOfArrayLike(O), the start of every method.
        struct ArrayReceiver
        {
            // The members are initialised in the order they are declared: hold must exist before
            // object is taken from it, and object before its length is read. Reading the length
            // can run script (a getter or a valueOf on a generic object), so it comes after the
            // conversion, and methods convert their arguments after both.
            ArrayReceiver(CallContext* context)
                : runtime(context->runtime), hold(ToObject(context->runtime, *context->thisValue)),
                  object(hold.As<Object>()), length(LengthOfArrayLike(context->runtime, object))
            {
            }

            Runtime* runtime;
            // Owns the receiver for the whole call. For a primitive receiver this may be the one
            // reference to the wrapper object ToObject made, so object below is valid just as long
            // as hold is.
            CellRef hold;
            Object* object;
            // The length as it was at the start. Script run later in the method can change the
            // real one, but the loops keep to this value, as the language requires; a step that
            // relies on the real length must compare again, as ArraySpliceStaysDense does.
            double length;
        };

        [[noreturn]] void ThrowArrayTooLong(Runtime* runtime)
        {
            runtime->ThrowTypeError(core::StringView("The array would be too long"));
        }

        // Moves element from to index to, deleting the target of a missing source.
        void MoveArrayElement(Runtime* runtime, Object* object, double from, double to)
        {
            // Presence is asked separately from the value because a hole has to stay a hole:
            // copying it as undefined would create a property at the target. An inherited element
            // counts as present and becomes an own element of the target index.
            if (HasPropertyByIndex(runtime, object, from))
            {
                Value value;
                GetByIndex(runtime, value, object, from);
                SetByIndexOrThrow(runtime, object, to, value);
            }
            else
                DeletePropertyOrThrow(runtime, object, to);
        }

        // Returns a borrowed pointer, or null for a primitive or another kind of object, so a
        // caller must keep value alive while it uses the result. Only the kind is tested: the
        // array may still have holes, a read-only length or elements in the property table.
        ArrayObject* AsPlainArray(const Value& value)
        {
            if (!value.IsObject())
                return nullptr;
            auto* object = static_cast<Object*>(value.AsCell());
            return object->Kind() == ObjectKind::Array ? static_cast<ArrayObject*>(object) : nullptr;
        }

        Value NewResultArray(Runtime* runtime) { return Value(runtime->NewArray()); }
        // The cast is unchecked and meant for values made by NewResultArray. The Value in the
        // caller owns the array, so this is called again for each use and no pointer has to be
        // kept beside it.
        ArrayObject* ResultArray(const Value& value) { return static_cast<ArrayObject*>(value.AsCell()); }

        // ---- Mutators.

        bool ArrayPushDirect(Runtime*, const Value& thisValue, const Value* arguments, uint64_t count, Value& out)
        {
            // The direct entry for push. A receiver that is no array, or one TryAppend turns down,
            // gives false with nothing changed, so ArrayPush can still carry out the whole call
            // from its first step.
            ArrayObject* array = AsPlainArray(thisValue);
            if (array == nullptr || !array->TryAppend(arguments, count))
                return false;
            out = Value::Number(array->Length());
            return true;
        }

        void ArrayPush(Value* out, CallContext* context)
        {
            // Tries the one-step append first and falls back to the generic stores. The fallback
            // may start from the beginning because a refused TryAppend has stored nothing.
            Runtime* runtime = context->runtime;
            CellRef hold = ToObject(runtime, *context->thisValue);
            Object* object = hold.As<Object>();
            if (object->Kind() == ObjectKind::Array &&
                static_cast<ArrayObject*>(object)->TryAppend(context->arguments, context->count))
            {
                *out = Value::Number(static_cast<ArrayObject*>(object)->Length());
                return;
            }
            double length = LengthOfArrayLike(runtime, object);
            // Checked before the first store, so a push that would pass the limit leaves the
            // object untouched instead of half extended.
            if (length + static_cast<double>(context->count) > ArrayMaxSafeLength)
                ThrowArrayTooLong(runtime);
            // length doubles as the write index and ends as the new length. With length 3 and two
            // arguments the stores go to 3 and 4 and length leaves the loop as 5.
            for (uint64_t i = 0; i < context->count; ++i, length += 1)
                SetByIndexOrThrow(runtime, object, length, context->arguments[i]);
            // Runs for a push of no arguments too: a generic object without a length property then
            // gets length 0, which script can observe.
            SetLengthOrThrow(runtime, object, length);
            *out = Value::Number(length);
        }

        bool ArrayPopDirect(Runtime*, const Value& thisValue, const Value*, uint64_t, Value& out)
        {
            ArrayObject* array = AsPlainArray(thisValue);
            // The conditions leave just the case where the last index is a stored plain element.
            // With a vector shorter than the length, or a hole at the end, the value might come
            // from the property table or a prototype, so those go to ArrayPop. Length 0 is tested
            // first because Length() - 1 would wrap round in the later tests.
            if (array == nullptr || array->Length() == 0 || array->Elements().Count() != array->Length() ||
                !array->LengthWritable() || array->Elements()[array->Length() - 1].IsEmpty())
                return false;
            // Copied out before SetLength, which destroys the element.
            out = array->Elements()[array->Length() - 1];
            return array->SetLength(array->Length() - 1);
        }

        void ArrayPop(Value* out, CallContext* context)
        {
            // Three ways through: an empty array, an array with a writable length, whose shrink
            // also deletes the element, and the generic read, delete and length store for
            // everything else.
            Runtime* runtime = context->runtime;
            CellRef hold = ToObject(runtime, *context->thisValue);
            Object* object = hold.As<Object>();
            // A read-only length makes the last step throw after the element is gone: the general
            // steps below delete it first.
            if (object->Kind() == ObjectKind::Array && static_cast<ArrayObject*>(object)->LengthWritable())
            {
                auto* array = static_cast<ArrayObject*>(object);
                if (array->Length() == 0)
                {
                    // An empty array still has its length written, as the generic steps do for an
                    // empty object; the result is undefined.
                    SetLengthOrThrow(runtime, object, 0);
                    *out = Value();
                    return;
                }
                Value element;
                // The value is read before the shrink because the shrink deletes the element.
                // Where the last index is a hole this read can still find a value on a prototype.
                array->GetIndex(element, array->Length() - 1);
                // The length was found writable above, so a refusal here comes from a last element
                // that cannot be deleted; pop reports it as a TypeError.
                if (!array->SetLength(array->Length() - 1))
                    runtime->ThrowTypeError(core::StringView("Cannot assign to read only property 'length'"));
                *out = static_cast<Value&&>(element);
                return;
            }
            const double length = LengthOfArrayLike(runtime, object);
            if (length == 0)
            {
                SetLengthOrThrow(runtime, object, 0);
                *out = Value();
                return;
            }
            Value element;
            GetByIndex(runtime, element, object, length - 1);
            // Delete comes before the length store. If the element cannot be deleted this throws
            // and the length keeps its old value; if the length is read-only the element is
            // already gone when the next line throws.
            DeletePropertyOrThrow(runtime, object, length - 1);
            SetLengthOrThrow(runtime, object, length - 1);
            *out = static_cast<Value&&>(element);
        }

        // Defined with the splice code below and declared here because shift and unshift are
        // splices at index 0 and share its conditions.
        bool ArraySpliceStaysDense(ArrayObject* array, double length, double start, double newLength);
        void SpliceTrimHoles(ElementVector& elements);

        void ArrayShift(Value* out, CallContext* context)
        {
            // Uses the element vector when ArraySpliceStaysDense allows it, and otherwise moves
            // each element down one place through the property operations, passing over stretches
            // where neither end of a move exists.
            ArrayReceiver o(context);
            if (o.length == 0)
            {
                SetLengthOrThrow(o.runtime, o.object, 0);
                *out = Value();
                return;
            }
            // An array whose every step would be a plain move of its own elements: the same in
            // one step of its vector, which keeps room at its front for this.
            if (o.object->Kind() == ObjectKind::Array &&
                ArraySpliceStaysDense(static_cast<ArrayObject*>(o.object), o.length, 0, o.length - 1))
            {
                auto* array = static_cast<ArrayObject*>(o.object);
                ElementVector& elements = array->Elements();
                // A hole can be answered with undefined without a lookup: ArraySpliceStaysDense
                // admits holes only when no prototype can supply an indexed value.
                Value first = elements[0].IsEmpty() ? Value() : static_cast<Value&&>(elements[0]);
                elements.RemoveFront(1);
                // Removing the first element can leave nothing but holes at the end: from [a,
                // hole] the vector becomes [hole] and is trimmed to no entries, while the length
                // set next is 1. The vector may be shorter than the length; the indexes past its
                // end read as absent.
                SpliceTrimHoles(elements);
                array->SetLength(static_cast<uint32_t>(o.length - 1));
                *out = static_cast<Value&&>(first);
                return;
            }
            Value first;
            GetByIndex(o.runtime, first, o.object, 0);
            // Step k moves k to k - 1: a step where neither is there does nothing.
            ElementCursor cursor(o.object);
            for (double k = 1; k < o.length; k += 1)
            {
                // Asked from k - 1, since the step is also needed when only its target exists and
                // has to be deleted. Take length 1000 with elements at 0 and 500: step 1 deletes
                // 0, the next jump goes to 500 and moves it to 499, step 501 deletes 500, and the
                // search then reaches 1000 and ends the loop. That is three steps in place of 999.
                const double next = cursor.Next(k - 1, o.length);
                if (next > k)
                    k = next;
                if (k >= o.length)
                    break;
                // Both ends are asked before the move, since the move itself changes what is
                // there. Accept follows only when both were quiet; after any other move the cursor
                // is left to find out for itself what changed.
                const bool quiet = cursor.StepIsQuiet(k) && cursor.StepIsQuiet(k - 1);
                MoveArrayElement(o.runtime, o.object, k, k - 1);
                if (quiet)
                    cursor.Accept();
            }
            // The moves copy downwards and never clear the last index, so without this delete the
            // last element would be there twice until the length is set, and on a generic object
            // it would remain for good.
            DeletePropertyOrThrow(o.runtime, o.object, o.length - 1);
            SetLengthOrThrow(o.runtime, o.object, o.length - 1);
            *out = static_cast<Value&&>(first);
        }

        void ArrayUnshift(Value* out, CallContext* context)
        {
            // With arguments, makes room at the front and stores them there, by one vector
            // operation or by moving the elements up one at a time. Without any, it just writes
            // the length back.
            ArrayReceiver o(context);
            const double count = static_cast<double>(context->count);
            if (context->count > 0)
            {
                // Stands before both paths, so an unshift that is refused has moved nothing.
                if (o.length + count > ArrayMaxSafeLength)
                    ThrowArrayTooLong(o.runtime);
                if (o.object->Kind() == ObjectKind::Array &&
                    ArraySpliceStaysDense(static_cast<ArrayObject*>(o.object), o.length, 0, o.length + count))
                {
                    auto* array = static_cast<ArrayObject*>(o.object);
                    ElementVector& elements = array->Elements();
                    // The call that can run out of memory, and it comes first: if it throws, the
                    // array still has its old elements and length. The undefined values it puts in
                    // front are overwritten by the loop that follows.
                    elements.InsertFront(context->count);
                    for (uint64_t j = 0; j < context->count; ++j)
                        elements[j] = context->arguments[j];
                    array->SetLength(static_cast<uint32_t>(o.length + count));
                    *out = Value::Number(o.length + count);
                    return;
                }
                // Moves from the top, each element count places up, past the pairs with neither.
                ElementCursor cursor(o.object);
                // Goes from the top because the ranges overlap: with length 3 and count 2 the
                // moves are 2 to 4, 1 to 3 and 0 to 2. Starting at 0 would overwrite element 2
                // before it had been moved.
                for (double from = o.length - 1; from >= 0; from -= 1)
                {
                    const double source = cursor.Previous(from);
                    // The nearest existing target, expressed as the from that leads to it, so it
                    // can be compared with source. The larger of the two is the next pair that
                    // needs work: a present source to copy, or a present target whose source is
                    // missing and which must be deleted.
                    const double target = cursor.Previous(from + count) - count;
                    from = source > target ? source : target;
                    if (from < 0)
                        break;
                    const bool quiet = cursor.StepIsQuiet(from) && cursor.StepIsQuiet(from + count);
                    MoveArrayElement(o.runtime, o.object, from, from + count);
                    if (quiet)
                        cursor.Accept();
                }
                for (uint64_t j = 0; j < context->count; ++j)
                    SetByIndexOrThrow(o.runtime, o.object, static_cast<double>(j), context->arguments[j]);
            }
            // Reached with count 0 as well, where it stores the unchanged length; a read-only
            // length therefore throws even when nothing is inserted.
            SetLengthOrThrow(o.runtime, o.object, o.length + count);
            *out = Value::Number(o.length + count);
        }

        // True when every step of a splice of the array is a plain read, write
        // or delete of its own elements: the length is still the one read and
        // writable, the element vector reaches it and holds every indexed
        // property. Holes stay holes when the prototypes have no indexed
        // properties (the generic steps then delete where they read a hole);
        // otherwise no hole may lie in the part that moves. A splice that grows
        // the array writes indexes it does not have yet, whose stores would
        // consult the prototypes: that needs those same clean prototypes and an
        // extensible array.
        bool ArraySpliceStaysDense(ArrayObject* array, double length, double start, double newLength)
        {
            // length is what the caller read at its start. In a splice, argument conversions and
            // the species constructor have run since and may have resized the array. The last test
            // keeps the new length within 32 bits, so the callers can cast it to uint32_t without
            // loss.
            if (static_cast<double>(array->Length()) != length || !array->LengthWritable() || array->HasIndexKeys() ||
                array->Elements().Count() != array->Length() || newLength > 4294967295.0)
                return false;
            bool cleanPrototypes = true;
            // Walks the whole prototype chain, because one object with indexed properties, or one
            // of a delegating kind, could answer for a hole or take a store. The walk stops at the
            // first such object.
            for (Object* p = array->Prototype(); p != nullptr && cleanPrototypes; p = p->Prototype())
                cleanPrototypes = !IsDelegatingKind(p->Kind()) && !p->MayHaveIndexedProperties();
            // When the array grows, the hole scan below is not enough: even an array without holes
            // gets indexes it never had, and those stores would look at the prototypes.
            if (newLength > length)
                return cleanPrototypes && array->Extensible();
            // A hole that a moved element fills is a new property: an array that takes none must
            // have no hole in the part that moves.
            if (cleanPrototypes && array->Extensible())
                return true;
            const Value* elements = array->Elements().Data();
            // Starts at start because elements below it are neither read nor moved by the generic
            // steps. An array with a hole at 0 still qualifies for a splice that begins at 1.
            for (uint64_t i = static_cast<uint64_t>(start); i < array->Length(); ++i)
                if (elements[i].IsEmpty())
                    return false;
            return true;
        }

        // A fresh result that takes its elements as plain definitions: an
        // empty extensible array whose writable length already covers them.
        bool IsEmptySpliceResult(Object* object, double count)
        {
            // The species constructor can return any object, so nothing is assumed about target.
            // The length must equal count already, because SpliceDenseArray fills the vector and
            // leaves the length of this array alone.
            if (object->Kind() != ObjectKind::Array)
                return false;
            auto* array = static_cast<ArrayObject*>(object);
            return array->Elements().Count() == 0 && !array->HasIndexKeys() && array->Extensible() &&
                   array->LengthWritable() && static_cast<double>(array->Length()) == count;
        }

        // Drops the holes at the end of an element vector, as deleting them does.
        void SpliceTrimHoles(ElementVector& elements)
        {
            // Shortens only the vector; a caller that needs another array length sets it itself.
            // [a, hole, b, hole, hole] becomes [a, hole, b], and a vector of nothing but holes
            // becomes empty.
            uint64_t count = elements.Count();
            while (count > 0 && elements[count - 1].IsEmpty())
                --count;
            elements.Resize(count);
        }

        // The splice of an array whose steps only touch its own elements, as
        // block moves of its element vector (of the shorter side of the
        // change): the same values, holes and length the generic steps leave,
        // with nothing observable in between.
        void SpliceDenseArray(ArrayObject* array, ArrayObject* removed, uint32_t start, uint32_t deleteCount,
                              const Value* items, uint32_t itemCount)
        {
            // Expects what ArraySplice has checked: the vector reaches the array's length, start +
            // deleteCount lies within it, and removed is a different, empty array whose length is
            // already deleteCount.
            ElementVector& elements = array->Elements();
            // Taken before the vector changes size. deleteCount is no larger than Count(), so
            // subtracting first cannot wrap: 10 elements, 3 deleted and 1 inserted give 8.
            const uint64_t newLength = elements.Count() - deleteCount + itemCount;
            // Every allocation first, so that running out of memory leaves both arrays as they were.
            removed->Reserve(deleteCount);
            // The gap opens behind the deleted range, so the elements to be taken out keep their
            // indexes for the loop below. With start 2, one deletion and three items, two slots
            // open at 3, and the items later fill 2, 3 and 4.
            if (itemCount > deleteCount)
                elements.InsertRange(uint64_t(start) + deleteCount, itemCount - deleteCount);
            ElementVector& taken = removed->Elements();
            // The removed elements leave undefined behind, which needs no release.
            for (uint64_t k = 0; k < deleteCount; ++k)
                taken.Append(static_cast<Value&&>(elements[start + k]));
            // Holes move across as holes, so removed can end in some. Its length still counts
            // them, since only the vector is trimmed.
            SpliceTrimHoles(taken);
            // Closes only the part the items will not reuse. With start 2, three deletions and one
            // item, indexes 3 and 4 go and the item is stored over index 2.
            if (deleteCount > itemCount)
                elements.RemoveRange(uint64_t(start) + itemCount, deleteCount - itemCount);
            for (uint64_t j = 0; j < itemCount; ++j)
                elements[start + j] = items[j];
            SpliceTrimHoles(elements);
            // Comes after the trim and is needed in both directions: a splice that grows has to
            // raise the length, and one that shrinks has to lower it, whatever size the vector has
            // now.
            array->SetLength(static_cast<uint32_t>(newLength));
        }

        void ArraySplice(Value* out, CallContext* context)
        {
            // First settles start and the two counts, then creates the result array, then either
            // hands both arrays to SpliceDenseArray or copies the removed elements, closes or
            // opens the gap, and stores the items, each through the property operations.
            ArrayReceiver o(context);
            Runtime* runtime = o.runtime;
            // This conversion and that of the delete count can both run script, so their order is
            // observable: start first, then the count.
            const double start = ToRelativeIndex(runtime, *context->Argument(0), o.length, 0);
            const double itemCount = context->count > 2 ? static_cast<double>(context->count - 2) : 0;
            double deleteCount = 0;
            // The number of arguments decides, not their values: splice() removes nothing,
            // splice(undefined) removes from 0 to the end, and splice(0, undefined) removes
            // nothing, because undefined converts to 0.
            if (context->count == 1)
                deleteCount = o.length - start;
            else if (context->count > 1)
            {
                const double asked = ToIntegerOrInfinity(ToNumber(runtime, *context->Argument(1)));
                // Held between 0 and the number of elements from start on. With length 5 and start
                // 3, a request for 10 gives 2 and a request for -1 gives 0.
                deleteCount = asked < 0 ? 0 : (asked > o.length - start ? o.length - start : asked);
            }
            // Comes before the species constructor runs, so a result that would be too long throws
            // without creating an array or touching the receiver.
            if (o.length + itemCount - deleteCount > ArrayMaxSafeLength)
                ThrowArrayTooLong(runtime);
            Value removed;
            ArraySpeciesCreate(runtime, removed, o.object, deleteCount);
            auto* target = static_cast<Object*>(removed.AsCell());
            // target may even be the receiver, if a species constructor returns it; moving
            // elements from a vector into itself is ruled out here. The receiver is examined after
            // that constructor has run, so what it changed is seen.
            if (o.object->Kind() == ObjectKind::Array && target != o.object && IsEmptySpliceResult(target, deleteCount) &&
                ArraySpliceStaysDense(static_cast<ArrayObject*>(o.object), o.length, start,
                                      o.length - deleteCount + itemCount))
            {
                // The block move of the shorter side, some sixteen values to a unit of the budget.
                const double tail = o.length - start - deleteCount;
                // Charged before anything moves. For length 1000, start 320 and 10 deletions the
                // tail is 670, so the front is the shorter side and 320 / 16 = 20 units are
                // charged.
                runtime->ChargeInterruptBudget(static_cast<uint64_t>((start < tail ? start : tail) / 16));
                SpliceDenseArray(static_cast<ArrayObject*>(o.object), static_cast<ArrayObject*>(target),
                                 static_cast<uint32_t>(start), static_cast<uint32_t>(deleteCount),
                                 context->count > 2 ? context->arguments + 2 : nullptr,
                                 static_cast<uint32_t>(itemCount));
                *out = static_cast<Value&&>(removed);
                return;
            }
            ElementCursor cursor(o.object);
            for (double k = 0; k < deleteCount; k += 1)
            {
                // k counts from start, while the cursor works with indexes of the object, hence
                // the shift there and back. A jump also advances the result's index, so a hole
                // among the removed elements stays a hole at the same place in target.
                k = cursor.Next(start + k, start + deleteCount) - start;
                if (k >= deleteCount)
                    break;
                if (HasPropertyByIndex(runtime, o.object, start + k))
                {
                    Value element;
                    GetByIndex(runtime, element, o.object, start + k);
                    CreateDataPropertyOrThrow(runtime, target, k, element);
                }
            }
            // Holes at the end of the removed range define nothing in target, so the length has to
            // be stored explicitly to count them.
            SetLengthOrThrow(runtime, target, deleteCount);
            // Each move is a step only where its source or its target is there.
            const auto move = [&](double from, double to) {
                // Asked before the move for both ends, as in ArrayShift; every move of the two
                // loops below goes through this lambda.
                const bool quiet = cursor.StepIsQuiet(from) && cursor.StepIsQuiet(to);
                MoveArrayElement(runtime, o.object, from, to);
                if (quiet)
                    cursor.Accept();
            };
            if (itemCount < deleteCount)
            {
                // Closing the gap goes upwards, so each source is read before a later move
                // overwrites it. With length 10, start 2, three deletions and one item, end is 7:
                // the moves run from 5 to 3 up to 9 to 7, and the loop after them deletes 9 and 8.
                const double end = o.length - deleteCount;
                for (double k = start; k < end; k += 1)
                {
                    const double source = cursor.Next(k + deleteCount, o.length) - deleteCount;
                    const double target = cursor.Next(k + itemCount, o.length) - itemCount;
                    // Both values are expressed as k, so the smaller is the next move with
                    // something at either end. When nothing is left, source becomes end and the
                    // loop stops.
                    k = source < target ? source : target;
                    if (k >= end)
                        break;
                    move(k + deleteCount, k + itemCount);
                }
                const double newLength = o.length - deleteCount + itemCount;
                // Deletes from the top down. If one of these elements refuses deletion this throws
                // there, with the ones above it already gone and the length not yet stored.
                for (double k = o.length - 1; k >= newLength; k -= 1)
                {
                    k = cursor.Previous(k);
                    if (k < newLength)
                        break;
                    const bool quiet = cursor.StepIsQuiet(k);
                    DeletePropertyOrThrow(runtime, o.object, k);
                    if (quiet)
                        cursor.Accept();
                }
            }
            else if (itemCount > deleteCount)
            {
                // Opening the gap goes downwards, since the targets lie above the sources. With
                // length 5, start 1, one deletion and three items, k runs from 3 to 1 and moves 4
                // to 6, 3 to 5 and 2 to 4, which frees 1 to 3 for the items.
                for (double k = o.length - deleteCount - 1; k >= start; k -= 1)
                {
                    const double source = cursor.Previous(k + deleteCount) - deleteCount;
                    const double target = cursor.Previous(k + itemCount) - itemCount;
                    k = source > target ? source : target;
                    if (k < start)
                        break;
                    move(k + deleteCount, k + itemCount);
                }
            }
            // The first two arguments are start and the delete count, so item j belongs at start +
            // j - 2. The stores come after the moves; earlier they would overwrite elements that
            // still have to move.
            for (uint64_t j = 2; j < context->count; ++j)
                SetByIndexOrThrow(runtime, o.object, start + static_cast<double>(j - 2), context->arguments[j]);
            // Stored even when the length stays the same, so a read-only length throws here after
            // the elements have been changed.
            SetLengthOrThrow(runtime, o.object, o.length - deleteCount + itemCount);
            *out = static_cast<Value&&>(removed);
        }

        void ArrayReverse(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            Runtime* runtime = o.runtime;
            // The middle element of an odd length pairs with itself and is left out: length 5
            // gives middle 2 and the pairs 0 with 4 and 1 with 3.
            const double middle = std::floor(o.length / 2);
            ElementCursor cursor(o.object);
            for (double lower = 0; lower < middle; lower += 1)
            {
                // The next pair with either side there.
                const double fromBelow = cursor.Next(lower, middle);
                // The nearest existing element of the upper half, turned into the index of its
                // partner below. With length 10 and lower 0, an upper element at 7 gives 10 - 1 -
                // 7 = 2, so pair 2 with 7 is next unless the lower half has something sooner.
                const double fromAbove = o.length - 1 - cursor.Previous(o.length - lower - 1);
                lower = fromBelow < fromAbove ? fromBelow : fromAbove;
                if (lower >= middle)
                    break;
                const double upper = o.length - lower - 1;
                const bool quiet = cursor.StepIsQuiet(lower) && cursor.StepIsQuiet(upper);
                Value lowerValue;
                Value upperValue;
                // Lower is tested and read before upper, and both are read before either is
                // written. Getters and proxies can observe that order, and the second store needs
                // the value the first one replaces.
                const bool lowerExists = HasPropertyByIndex(runtime, o.object, lower);
                if (lowerExists)
                    GetByIndex(runtime, lowerValue, o.object, lower);
                const bool upperExists = HasPropertyByIndex(runtime, o.object, upper);
                if (upperExists)
                    GetByIndex(runtime, upperValue, o.object, upper);
                // A pair with neither side there is left alone.
                if (upperExists)
                    SetByIndexOrThrow(runtime, o.object, lower, upperValue);
                else if (lowerExists)
                    DeletePropertyOrThrow(runtime, o.object, lower);
                // Uses the two flags taken earlier and does not ask again: the steps just above
                // may have created or deleted lower. When only one side existed, its value ends up
                // on the other and its old place is deleted.
                if (lowerExists)
                    SetByIndexOrThrow(runtime, o.object, upper, lowerValue);
                else if (upperExists)
                    DeletePropertyOrThrow(runtime, o.object, upper);
                if (quiet)
                    cursor.Accept();
            }
            *out = Value(static_cast<CellRef&&>(o.hold));
        }

        void ArrayFill(Value* out, CallContext* context)
        {
            // Stores to each index in the range, holes included, so there is nothing for a cursor
            // to pass over. An end at or below start stores nothing.
            ArrayReceiver o(context);
            const double start = ToRelativeIndex(o.runtime, *context->Argument(1), o.length, 0);
            const double end = ToRelativeIndex(o.runtime, *context->Argument(2), o.length, o.length);
            for (double k = start; k < end; k += 1)
                SetByIndexOrThrow(o.runtime, o.object, k, *context->Argument(0));
            *out = Value(static_cast<CellRef&&>(o.hold));
        }

        void ArrayCopyWithin(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            double to = ToRelativeIndex(o.runtime, *context->Argument(0), o.length, 0);
            double from = ToRelativeIndex(o.runtime, *context->Argument(1), o.length, 0);
            const double end = ToRelativeIndex(o.runtime, *context->Argument(2), o.length, o.length);
            // The shorter of the source range and the room from to on. It is negative when end
            // lies below from, and then neither loop runs. With length 5, to 3, from 0 and end 5
            // it is 2, so the array never grows.
            const double count = end - from < o.length - to ? end - from : o.length - to;
            // Move i takes from + i to to + i, from the top when the target overlaps the source's
            // end; a move where neither is there does nothing.
            ElementCursor cursor(o.object);
            const auto move = [&](double i) {
                const bool quiet = cursor.StepIsQuiet(from + i) && cursor.StepIsQuiet(to + i);
                MoveArrayElement(o.runtime, o.object, from + i, to + i);
                if (quiet)
                    cursor.Accept();
            };
            // True when the target starts inside the source range. With from 0, to 2 and count 3,
            // an upward copy would overwrite element 2 before its turn as a source; going down
            // moves 2 to 4, 1 to 3 and 0 to 2.
            if (from < to && to < from + count)
            {
                for (double i = count - 1; i >= 0; i -= 1)
                {
                    // Previous can return an index below from or to, which makes that candidate
                    // negative. The loop ends only when both are, because the larger one is taken.
                    const double source = cursor.Previous(from + i) - from;
                    const double target = cursor.Previous(to + i) - to;
                    i = source > target ? source : target;
                    if (i < 0)
                        break;
                    move(i);
                }
            }
            else
            {
                for (double i = 0; i < count; i += 1)
                {
                    const double source = cursor.Next(from + i, o.length) - from;
                    const double target = cursor.Next(to + i, o.length) - to;
                    i = source < target ? source : target;
                    if (i >= count)
                        break;
                    move(i);
                }
            }
            *out = Value(static_cast<CellRef&&>(o.hold));
        }

        // The values of sort and toSorted (read(k, value) false skips k) in their final order, the
        // undefined ones last, each handed to write. Without a comparison function each value's
        // string key is made as it is read and kept with its prefix; with one the values alone are
        // sorted, which moves half the bytes.
        // next(k) gives the first index from k on that read may find.
        template <typename Next, typename Read, typename Write>
        void SortValuesOf(Runtime* runtime, const Value& compare, double length, const Next& next, const Read& read,
                          const Write& write)
        {
            // Undefined values are counted and never reach the comparison function. Everything is
            // read and sorted before the first write, so a comparison that throws leaves the
            // object's elements as the reads found them.
            double undefinedCount = 0;
            const auto gather = [&](auto& into, const auto& make) {
                for (double k = 0; k < length; k += 1)
                {
                    // k goes to the next index that may hold something. The test after it is
                    // needed because next returns length when nothing is left, and reading there
                    // would be outside the range.
                    k = next(k);
                    if (k >= length)
                        break;
                    Value value;
                    if (!read(k, value))
                        continue;
                    if (value.IsUndefined())
                        undefinedCount += 1;
                    else
                        into.PushBack(make(static_cast<Value&&>(value)));
                }
            };
            if (compare.IsUndefined())
            {
                SortEntryArray entries;
                gather(entries, [runtime](Value&& value) {
                    // The key is made once for each value, so a toString written in script runs
                    // once per element and not once per comparison. The value is moved into the
                    // entry only after its key exists.
                    StringRef key = ToString(runtime, value);
                    return SortEntry(static_cast<Value&&>(value), static_cast<StringRef&&>(key));
                });
                SortEntryKeyOrder order;
                StableSortValues(entries, order, runtime);
                for (SortEntry& entry : entries)
                    write(entry.value);
            }
            else
            {
                core::Array<Value> values;
                gather(values, [](Value&& value) { return static_cast<Value&&>(value); });
                SortComparator order(runtime, compare);
                StableSortValues(values, order, runtime);
                for (Value& value : values)
                    write(value);
            }
            // The undefined values follow the sorted ones through the same write, which continues
            // its own index or push. [3, undefined, 1] is handed over as 1, 3, undefined.
            for (double u = 0; u < undefinedCount; u += 1)
                write(Value());
        }

        void ArraySort(Value* out, CallContext* context)
        {
            const Value& compare = *context->Argument(0);
            // Checked before the receiver is converted or its length read, so a bad comparison
            // argument throws before any getter runs.
            if (!compare.IsUndefined())
                RequireCallable(context->runtime, compare);
            ArrayReceiver o(context);
            Runtime* runtime = o.runtime;
            // The write position, shared by the write lambda and the loop after it. When
            // SortValuesOf returns, it equals the number of elements found, undefined ones
            // included.
            double index = 0;
            ElementCursor cursor(o.object);
            SortValuesOf(
                runtime, compare, o.length, [&](double k) { return cursor.Next(k, o.length); },
                [&](double k, Value& value) { return TryGetIndex(runtime, o.object, k, value); },
                [&](const Value& value) { SetByIndexOrThrow(runtime, o.object, index++, value); });
            // The holes gather at the end: what is left above the written values is deleted. [3,
            // hole, undefined, 1] gets 1, 3 and undefined at 0 to 2, and then index 3 is deleted.
            for (; index < o.length; index += 1)
            {
                index = cursor.Next(index, o.length);
                if (index >= o.length)
                    break;
                const bool quiet = cursor.StepIsQuiet(index);
                DeletePropertyOrThrow(runtime, o.object, index);
                if (quiet)
                    cursor.Accept();
            }
            *out = Value(static_cast<CellRef&&>(o.hold));
        }

        void ArrayToSorted(Value* out, CallContext* context)
        {
            const Value& compare = *context->Argument(0);
            if (!compare.IsUndefined())
                RequireCallable(context->runtime, compare);
            ArrayReceiver o(context);
            Runtime* runtime = o.runtime;
            // Tested before any element is read, so an array-like too long for a real array fails
            // without running its getters.
            const double length = CheckArrayLength(runtime, o.length);
            Value result = NewResultArray(runtime);
            SortValuesOf(
                runtime, compare, length, [](double k) { return k; },
                [&](double k, Value& value) {
                    // Reads without asking for presence, so a hole arrives as undefined and is
                    // sorted last; sort skips holes and leaves them as holes.
                    GetByIndex(runtime, value, o.object, k);
                    return true;
                },
                [&](const Value& value) { ResultArray(result)->Push(value); });
            *out = static_cast<Value&&>(result);
        }

        // ---- Reading methods.

        void ArraySlice(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            Runtime* runtime = o.runtime;
            double k = ToRelativeIndex(runtime, *context->Argument(0), o.length, 0);
            const double end = ToRelativeIndex(runtime, *context->Argument(1), o.length, o.length);
            Value result;
            // end - k is negative when the range is empty the wrong way round, as in slice(3, 1),
            // and the result is then created with length 0.
            ArraySpeciesCreate(runtime, result, o.object, end - k > 0 ? end - k : 0);
            auto* target = static_cast<Object*>(result.AsCell());
            double n = 0;
            ElementCursor cursor(o.object);
            for (; k < end; k += 1, n += 1)
            {
                const double next = cursor.Next(k, end);
                // n follows k by the same distance, so holes keep their relative places. When the
                // cursor finds nothing more, next is end and n becomes the full length of the
                // range before the loop is left.
                n += next - k;
                k = next;
                if (k >= end)
                    break;
                if (HasPropertyByIndex(runtime, o.object, k))
                {
                    Value element;
                    GetByIndex(runtime, element, o.object, k);
                    CreateDataPropertyOrThrow(runtime, target, n, element);
                }
            }
            // Needed for holes at the end of the range, which define no property: slicing two
            // holes gives a result of length 2 with no elements.
            SetLengthOrThrow(runtime, target, n);
            *out = static_cast<Value&&>(result);
        }

        bool IsConcatSpreadable(Runtime* runtime, const Value& value)
        {
            if (!value.IsObject())
                return false;
            // The symbol is read first and, unless undefined, decides alone: false keeps a real
            // array in one piece and true spreads any array-like object. The read can run script
            // or throw.
            Value spreadable;
            static_cast<Object*>(value.AsCell())->Get(spreadable, runtime->WellKnownName(WellKnown::SymbolIsConcatSpreadable));
            if (!spreadable.IsUndefined())
                return ToBoolean(spreadable);
            return IsArrayValue(value);
        }

        void ArrayConcat(Value* out, CallContext* context)
        {
            // No length of the receiver first: only an item that is spread has its length read,
            // after the species constructor and its Symbol.isConcatSpreadable.
            Runtime* runtime = context->runtime;
            CellRef receiver = ToObject(runtime, *context->thisValue);
            Value result;
            ArraySpeciesCreate(runtime, result, receiver.As<Object>(), 0);
            auto* target = static_cast<Object*>(result.AsCell());
            double n = 0;
            for (uint64_t i = 0; i <= context->count; ++i)
            {
                // Item 0 is the receiver and argument i - 1 follows as item i. The local Value
                // keeps the item alive while getters run during the copy.
                const Value item = i == 0 ? Value::FromCell(receiver.Get()) : context->arguments[i - 1];
                if (IsConcatSpreadable(runtime, item))
                {
                    auto* source = static_cast<Object*>(item.AsCell());
                    const double length = LengthOfArrayLike(runtime, source);
                    // Tested with the whole length before the first element of this item is
                    // copied, though elements of earlier items are already in target.
                    if (n + length > ArrayMaxSafeLength)
                        ThrowArrayTooLong(runtime);
                    ElementCursor cursor(source);
                    for (double k = 0; k < length; k += 1, n += 1)
                    {
                        const double next = cursor.Next(k, length);
                        // n moves on by the gap too, so holes in a spread item remain holes in the
                        // result. At the end of the item n has grown by the item's full length,
                        // even if it ends in holes.
                        n += next - k;
                        k = next;
                        if (k >= length)
                            break;
                        if (HasPropertyByIndex(runtime, source, k))
                        {
                            Value element;
                            GetByIndex(runtime, element, source, k);
                            CreateDataPropertyOrThrow(runtime, target, n, element);
                        }
                    }
                    continue;
                }
                if (n >= ArrayMaxSafeLength)
                    ThrowArrayTooLong(runtime);
                CreateDataPropertyOrThrow(runtime, target, n, item);
                n += 1;
            }
            // Holes at the end of the last item define nothing in target, so this store is what
            // makes the length include them.
            SetLengthOrThrow(runtime, target, n);
            *out = static_cast<Value&&>(result);
        }

        // Keeps an object on the runtime's join stack while it is joined.
        class ArrayJoinScope
        {
        public:
            ArrayJoinScope(Runtime* runtime, Object* object) : m_runtime(runtime), m_object(object)
            {
                // An array that contains itself comes back here through ToString of its own
                // element. When the push is refused, the caller returns at once instead of
                // recursing without end.
                m_entered = runtime->PushJoinTarget(object);
            }
            // Not copyable, because a copy would take the same object off the join stack a second
            // time.
            ArrayJoinScope(const ArrayJoinScope&) = delete;
            ArrayJoinScope& operator=(const ArrayJoinScope&) = delete;
            ~ArrayJoinScope()
            {
                // Pops only what this scope pushed. A scope that was refused must leave the entry
                // of the outer join in place. The destructor also runs when an element's
                // conversion throws, so a failed join does not stay on the stack.
                if (m_entered)
                    m_runtime->PopJoinTarget(m_object);
            }
            bool Entered() const noexcept { return m_entered; }

        private:
            Runtime* m_runtime;
            Object* m_object;
            bool m_entered = false;
        };

        // Appends with the result's length checked first, counted in 64 bits.
        void AppendJoinPiece(Runtime* runtime, Utf16Builder& builder, const PrimitiveString& piece)
        {
            if (builder.Count() + piece.Length() > MaxStringLength)
                runtime->ThrowRangeError(core::StringView("Invalid string length"));
            builder.Append(piece.Data(), piece.Length());
        }

        // The separators of the count absent elements from k on (each index above 0 has one).
        void AppendJoinGap(Runtime* runtime, Utf16Builder& builder, const PrimitiveString& separator, double k,
                           double count)
        {
            // An element writes the separator in front of itself, and index 0 has none. Three
            // absent elements from 0 on give 2 separators, and the element found at 3 adds its
            // own, 3 in all. A gap of 0 at index 0 gives -1, which the next test catches.
            const double separators = k > 0 ? count : count - 1;
            if (separators <= 0 || separator.Length() == 0)
                return;
            // Computed for the whole gap before anything is appended, so a nearly empty array of
            // huge length throws at once instead of filling memory first.
            if (static_cast<double>(builder.Count()) + separators * static_cast<double>(separator.Length()) >
                static_cast<double>(MaxStringLength))
                runtime->ThrowRangeError(core::StringView("Invalid string length"));
            for (double i = 0; i < separators; i += 1)
                builder.Append(separator.Data(), separator.Length());
        }

        void ArrayJoin(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            Runtime* runtime = o.runtime;
            const Value& separatorArgument = *context->Argument(0);
            StringRef separator = separatorArgument.IsUndefined() ? runtime->Intern(core::StringView(","))
                                                                  : ToString(runtime, separatorArgument);
            // Entered after the separator has been converted, and left on every way out of the
            // function, the exceptions included.
            ArrayJoinScope join(runtime, o.object);
            if (!join.Entered())
            {
                *out = Value::FromString(runtime->WellKnownName(WellKnown::Empty));
                return;
            }
            Utf16Builder builder;
            ElementCursor cursor(o.object);
            for (double k = 0; k < o.length; k += 1)
            {
                const double next = cursor.Next(k, o.length);
                // Called even when next equals k, where it adds nothing. It also runs before the
                // end test, because a gap that reaches the end still needs its separators: five
                // holes give four.
                AppendJoinGap(runtime, builder, *separator, k, next - k);
                k = next;
                if (k >= o.length)
                    break;
                if (k > 0)
                    AppendJoinPiece(runtime, builder, *separator);
                Value element;
                GetByIndex(runtime, element, o.object, k);
                // Null and undefined contribute no text, only the separator already written. The
                // string ToString returns lives until the end of the statement, so it can be
                // passed on by reference.
                if (!element.IsNullish())
                    AppendJoinPiece(runtime, builder, *ToString(runtime, element));
            }
            *out = Value(builder.ToString());
        }

        void ArrayToString(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef hold = ToObject(runtime, *context->thisValue);
            Value function;
            hold.As<Object>()->Get(function, runtime->WellKnownName(WellKnown::Join));
            // join is looked up on the receiver, so script can replace it. Without a callable one
            // the call goes to Object.prototype.toString.
            if (!function.IsObject() || !static_cast<Object*>(function.AsCell())->IsCallable())
            {
                // Object.prototype.toString of this realm, as the Object family installed it.
                Object* objectPrototype = runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype);
                // Clears the value that was not callable before the raw read, which runs no
                // getter.
                function = Value();
                ReadOwnDataPropertyRaw(objectPrototype, runtime->WellKnownName(WellKnown::ToString), function);
            }
            *out = Call(runtime, function, Value::FromCell(hold.Get()), nullptr, 0);
        }

        void ArrayToLocaleString(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef hold = ToObject(runtime, *context->thisValue);
            Object* object = hold.As<Object>();
            ArrayJoinScope join(runtime, object);
            if (!join.Entered())
            {
                *out = Value::FromString(runtime->WellKnownName(WellKnown::Empty));
                return;
            }
            const double length = LengthOfArrayLike(runtime, object);
            StringRef comma = runtime->Intern(core::StringView(","));
            StringRef key = runtime->Intern(core::StringView("toLocaleString"));
            // Built once and passed to each element's method. Missing arguments are passed as
            // undefined, so that method sees two arguments in any case.
            const Value arguments[2] = {*context->Argument(0), *context->Argument(1)};
            Utf16Builder builder;
            ElementCursor cursor(object);
            for (double k = 0; k < length; k += 1)
            {
                const double next = cursor.Next(k, length);
                AppendJoinGap(runtime, builder, *comma, k, next - k);
                k = next;
                if (k >= length)
                    break;
                if (k > 0)
                    AppendJoinPiece(runtime, builder, *comma);
                Value element;
                GetByIndex(runtime, element, object, k);
                // The separator for this index is written above, so a null or undefined element
                // can simply be skipped.
                if (element.IsNullish())
                    continue;
                // The method is looked up on the element itself, primitives included, and called
                // with that element as its this value. The result goes through ToString because
                // script may return something that is no string.
                const Value method = GetV(runtime, element, key.Get());
                RequireCallable(runtime, method);
                const Value text = Call(runtime, method, element, arguments, 2);
                AppendJoinPiece(runtime, builder, *ToString(runtime, text));
            }
            *out = Value(builder.ToString());
        }

        // The start of indexOf and includes: 0 when undefined, from the end when negative.
        double ArraySearchStart(Runtime* runtime, const Value& fromIndex, double length)
        {
            const double n = ToIntegerOrInfinity(ToNumber(runtime, fromIndex));
            // Not limited to length: a start at or past the end, infinity included, makes the
            // callers' loops end before the first step. With length 5, -2 starts at 3, and -9 or
            // minus infinity starts at 0.
            if (n >= 0)
                return n;
            return length + n > 0 ? length + n : 0;
        }

        void ArrayIndexOf(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            *out = Value::Number(-1);
            // Returns before fromIndex is converted, so its valueOf does not run for an empty
            // receiver; lastIndexOf and includes do the same.
            if (o.length == 0)
                return;
            ElementCursor cursor(o.object);
            for (double k = ArraySearchStart(o.runtime, *context->Argument(1), o.length); k < o.length; k += 1)
            {
                k = cursor.Next(k, o.length);
                if (k >= o.length)
                    break;
                Value element;
                // Holes are skipped, so searching for undefined finds only an element that exists.
                // The comparison is strict, so NaN is never found.
                if (TryGetIndex(o.runtime, o.object, k, element) && IsStrictlyEqual(element, *context->Argument(0)))
                {
                    *out = Value::Number(k);
                    return;
                }
            }
        }

        void ArrayLastIndexOf(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            *out = Value::Number(-1);
            if (o.length == 0)
                return;
            // The argument count matters: lastIndexOf(x) starts at the last index, while
            // lastIndexOf(x, undefined) converts undefined to 0 and looks at index 0 alone.
            const double n =
                context->count < 2 ? o.length - 1 : ToIntegerOrInfinity(ToNumber(o.runtime, *context->Argument(1)));
            ElementCursor cursor(o.object);
            // With length 5, a start of 9 becomes 4 and -2 becomes 3. A start of -9 gives -4, and
            // minus infinity stays so; in both cases the loop does not run and the result remains
            // -1.
            for (double k = n >= 0 ? (n < o.length - 1 ? n : o.length - 1) : o.length + n; k >= 0; k -= 1)
            {
                k = cursor.Previous(k);
                if (k < 0)
                    break;
                Value element;
                if (TryGetIndex(o.runtime, o.object, k, element) && IsStrictlyEqual(element, *context->Argument(0)))
                {
                    *out = Value::Number(k);
                    return;
                }
            }
        }

        bool SameValueZero(const Value& x, const Value& y)
        {
            // Differs from strict equality for NaN alone, which matches itself here; 0 and -0 are
            // equal under both.
            if (x.IsNumber() && y.IsNumber())
                return (std::isnan(x.AsNumber()) && std::isnan(y.AsNumber())) || x.AsNumber() == y.AsNumber();
            return IsStrictlyEqual(x, y);
        }

        void ArrayIncludes(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            *out = Value::Boolean(false);
            if (o.length == 0)
                return;
            ElementCursor cursor(o.object);
            for (double k = ArraySearchStart(o.runtime, *context->Argument(1), o.length); k < o.length; k += 1)
            {
                // An absent element reads as undefined.
                const double next = cursor.Next(k, o.length);
                // A gap counts as a match for undefined, so the search can stop without reading
                // it. This covers a gap that reaches the end, where next is length.
                if (next > k && context->Argument(0)->IsUndefined())
                {
                    *out = Value::Boolean(true);
                    return;
                }
                k = next;
                if (k >= o.length)
                    break;
                Value element;
                GetByIndex(o.runtime, element, o.object, k);
                if (SameValueZero(element, *context->Argument(0)))
                {
                    *out = Value::Boolean(true);
                    return;
                }
            }
        }

        void ArrayAt(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            // The undefined result is stored before the range test, so an index outside it,
            // infinity included, needs no branch of its own. With length 3, -1 becomes 2, and -4
            // becomes -1 and is rejected.
            double k = ToIntegerOrInfinity(ToNumber(o.runtime, *context->Argument(0)));
            if (k < 0)
                k += o.length;
            *out = Value();
            if (k >= 0 && k < o.length)
                GetByIndex(o.runtime, *out, o.object, k);
        }

        // ---- Flattening.

        double FlattenIntoArray(Runtime* runtime, Object* target, Object* source, double sourceLength, double start,
                                double depth, const Value* mapper, const Value& thisArg)
        {
            // The recursion follows the nesting of the data, and an array may contain itself, so
            // depth Infinity can recurse without limit. This check at each level ends it with an
            // error.
            runtime->CheckStackAndBudget();
            double targetIndex = start;
            // Off the frame, and only for a source long enough to have holes worth passing over:
            // a deep nesting of short arrays recurses here once for each level.
            core::Ptr<ElementCursor> cursor;
            // A source of exactly 64 elements also goes without a cursor. The presence test in the
            // loop is needed either way, so the choice affects speed and stack use but not the
            // result.
            if (sourceLength > FlattenWalkEveryIndexBelow)
                cursor = core::MakePtr<ElementCursor>(source);
            for (double sourceIndex = 0; sourceIndex < sourceLength; sourceIndex += 1)
            {
                if (cursor)
                    sourceIndex = cursor->Next(sourceIndex, sourceLength);
                if (sourceIndex >= sourceLength)
                    break;
                if (!HasPropertyByIndex(runtime, source, sourceIndex))
                    continue;
                Value element;
                GetByIndex(runtime, element, source, sourceIndex);
                if (mapper != nullptr)
                {
                    // The callback receives the element, its index in the source and the source
                    // itself. Its result replaces the element, and whether to flatten is then
                    // decided on that result.
                    const Value arguments[3] = {element, Value::Number(sourceIndex), Value::FromCell(source)};
                    element = Call(runtime, *mapper, thisArg, arguments, 3);
                }
                // Infinity minus 1 is still Infinity, so flat(Infinity) never runs out of depth.
                // At depth 0 arrays are stored whole, though holes of the source are still
                // dropped.
                if (depth > 0 && IsArrayValue(element))
                {
                    auto* inner = static_cast<Object*>(element.AsCell());
                    const double innerLength = LengthOfArrayLike(runtime, inner);
                    // A nested level moves to another stack when this one runs short. The lambda
                    // works by reference on locals of this frame, which waits for it, and writes
                    // targetIndex back so the next element lands behind the inner ones.
                    if (runtime->NeedsDeepStack())
                    {
                        core::Function<void()> flatten = [&] {
                            // The inner call gets no mapper: flatMap maps only the elements of the
                            // receiver, not those of the arrays its callback returns.
                            targetIndex = FlattenIntoArray(runtime, target, inner, innerLength, targetIndex, depth - 1,
                                                           nullptr, thisArg);
                        };
                        runtime->RunOnDeepStack(flatten);
                    }
                    else
                        targetIndex = FlattenIntoArray(runtime, target, inner, innerLength, targetIndex, depth - 1,
                                                       nullptr, thisArg);
                    continue;
                }
                if (targetIndex >= ArrayMaxSafeLength)
                    ThrowArrayTooLong(runtime);
                CreateDataPropertyOrThrow(runtime, target, targetIndex, element);
                targetIndex += 1;
            }
            return targetIndex;
        }

        void ArrayFlat(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            double depth = 1;
            if (!context->Argument(0)->IsUndefined())
            {
                depth = ToIntegerOrInfinity(ToNumber(o.runtime, *context->Argument(0)));
                // A negative depth means 0, a copy without the holes; NaN has already become 0 in
                // the conversion.
                if (depth < 0)
                    depth = 0;
            }
            Value result;
            ArraySpeciesCreate(o.runtime, result, o.object, 0);
            // The returned index is not needed: each stored element extends the result, and since
            // holes are dropped there are none at the end for a length store to count.
            FlattenIntoArray(o.runtime, static_cast<Object*>(result.AsCell()), o.object, o.length, 0, depth, nullptr,
                             Value());
            *out = static_cast<Value&&>(result);
        }

        void ArrayFlatMap(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            // Comes after the length has been read and before the result is created, so a bad
            // callback throws before the species constructor runs.
            RequireCallable(o.runtime, *context->Argument(0));
            Value result;
            ArraySpeciesCreate(o.runtime, result, o.object, 0);
            FlattenIntoArray(o.runtime, static_cast<Object*>(result.AsCell()), o.object, o.length, 0, 1,
                             context->Argument(0), *context->Argument(1));
            *out = static_cast<Value&&>(result);
        }

        // ---- Copying methods.

        void ArrayToReversed(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            const double length = CheckArrayLength(o.runtime, o.length);
            Value result = NewResultArray(o.runtime);
            for (double k = 0; k < length; k += 1)
            {
                Value element;
                // Read from the end and pushed in that order, so the receiver is never written to.
                // A hole is read as undefined, which leaves the result without holes.
                GetByIndex(o.runtime, element, o.object, length - 1 - k);
                ResultArray(result)->Push(element);
            }
            *out = static_cast<Value&&>(result);
        }

        void ArrayToSpliced(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            Runtime* runtime = o.runtime;
            const double start = ToRelativeIndex(runtime, *context->Argument(0), o.length, 0);
            const double insertCount = context->count > 2 ? static_cast<double>(context->count - 2) : 0;
            double skipCount = 0;
            if (context->count == 1)
                skipCount = o.length - start;
            else if (context->count > 1)
            {
                const double asked = ToIntegerOrInfinity(ToNumber(runtime, *context->Argument(1)));
                skipCount = asked < 0 ? 0 : (asked > o.length - start ? o.length - start : asked);
            }
            // Here the limit is that of a real array, since the result is one whatever the
            // receiver is. It is tested before any element is read.
            const double newLength = CheckArrayLength(runtime, o.length + insertCount - skipCount);
            Value result = NewResultArray(runtime);
            for (double i = 0; i < start; i += 1)
            {
                Value element;
                GetByIndex(runtime, element, o.object, i);
                ResultArray(result)->Push(element);
            }
            for (uint64_t j = 2; j < context->count; ++j)
                ResultArray(result)->Push(context->arguments[j]);
            // Runs until the result is full, which needs no end index for the source. With length
            // 5, start 1, two skipped and one inserted, newLength is 4: element 0 and the item are
            // pushed, then elements 3 and 4.
            for (double r = start + skipCount; ResultArray(result)->Length() < newLength; r += 1)
            {
                Value element;
                GetByIndex(runtime, element, o.object, r);
                ResultArray(result)->Push(element);
            }
            *out = static_cast<Value&&>(result);
        }

        void ArrayWith(Value* out, CallContext* context)
        {
            ArrayReceiver o(context);
            const double relative = ToIntegerOrInfinity(ToNumber(o.runtime, *context->Argument(0)));
            const double actual = relative >= 0 ? relative : o.length + relative;
            // The comparison covers the infinities too. With length 3, -1 becomes 2 and is
            // accepted; 3 and -4 throw before any element is read.
            if (actual >= o.length || actual < 0)
                o.runtime->ThrowRangeError(core::StringView("Invalid index"));
            const double length = CheckArrayLength(o.runtime, o.length);
            Value result = NewResultArray(o.runtime);
            for (double k = 0; k < length; k += 1)
            {
                // The replaced element is not read at all, so a getter at that index does not run.
                if (k == actual)
                {
                    ResultArray(result)->Push(*context->Argument(1));
                    continue;
                }
                Value element;
                GetByIndex(o.runtime, element, o.object, k);
                ResultArray(result)->Push(element);
            }
            *out = static_cast<Value&&>(result);
        }

        struct ArrayMethodEntry
        {
            const char* name;
            NativeCallback callback;  // null: a placeholder for the built-ins script
            int32_t length;
        };

        // The order counts: SetUpArrayPrototype defines the properties in this sequence,
        // placeholders included. A method that moves from the script to native code changes its
        // null entry in place, and then needs its length filled in, since the length of a
        // placeholder is not used.
        constexpr ArrayMethodEntry ArrayPrototypeEntries[] = {
            {"push", ArrayPush, 1},
            {"pop", ArrayPop, 0},
            {"shift", ArrayShift, 0},
            {"unshift", ArrayUnshift, 1},
            {"slice", ArraySlice, 2},
            {"splice", ArraySplice, 2},
            {"concat", ArrayConcat, 1},
            {"join", ArrayJoin, 1},
            {"toString", ArrayToString, 0},
            {"toLocaleString", ArrayToLocaleString, 0},
            {"reverse", ArrayReverse, 0},
            {"indexOf", ArrayIndexOf, 1},
            {"lastIndexOf", ArrayLastIndexOf, 1},
            {"includes", ArrayIncludes, 1},
            {"forEach", nullptr, 0},
            {"map", nullptr, 0},
            {"filter", nullptr, 0},
            {"some", nullptr, 0},
            {"every", nullptr, 0},
            {"find", nullptr, 0},
            {"findIndex", nullptr, 0},
            {"findLast", nullptr, 0},
            {"findLastIndex", nullptr, 0},
            {"reduce", nullptr, 0},
            {"reduceRight", nullptr, 0},
            {"fill", ArrayFill, 1},
            {"at", ArrayAt, 1},
            {"sort", ArraySort, 1},
            {"copyWithin", ArrayCopyWithin, 2},
            {"toReversed", ArrayToReversed, 0},
            {"toSorted", ArrayToSorted, 1},
            {"toSpliced", ArrayToSpliced, 2},
            {"with", ArrayWith, 2},
            {"flat", ArrayFlat, 0},
            {"flatMap", ArrayFlatMap, 1},
        };

        constexpr const char* ArrayUnscopableNames[] = {
            "at",   "copyWithin", "entries",  "fill", "find",       "findIndex", "findLast", "findLastIndex",
            "flat", "flatMap",    "includes", "keys", "toReversed", "toSorted",  "toSpliced", "values",
        };
    }

    void SetUpArrayPrototype(Runtime* runtime)
    {
        Object* prototype = runtime->CurrentRealm()->Fixed(FixedIntrinsic::ArrayPrototype);
        for (const ArrayMethodEntry& entry : ArrayPrototypeEntries)
        {
            if (entry.callback == nullptr)
            {
                // Holds the name's place with undefined. Writable and configurable let the real
                // method be put there later, and without the enumerable flag it does not show up
                // in for-in loops.
                prototype->DefineDataProperty(core::StringView(entry.name), Value(),
                                              PropertyAttribute::Writable | PropertyAttribute::Configurable);
                continue;
            }
            // Only push and pop have a direct entry. One that returns false has changed nothing,
            // so it must be paired with the full callback of the same method.
            FastNativeCallback fast = entry.callback == ArrayPush ? ArrayPushDirect
                                      : entry.callback == ArrayPop ? ArrayPopDirect
                                                                   : nullptr;
            runtime->DefineNativeMethodOnDemand(prototype, core::StringView(entry.name), entry.callback, entry.length,
                                                nullptr, fast);
        }
        // Created without a prototype, so that a with statement looking a name up here finds just
        // the listed ones and nothing inherited from Object.prototype.
        CellRef unscopables(Object::New(runtime, nullptr));
        for (const char* name : ArrayUnscopableNames)
            unscopables.As<Object>()->DefineDataProperty(core::StringView(name), Value::Boolean(true),
                                                         PropertyAttribute::Default);
        // Configurable only: script can delete or redefine the property but not assign to it, and
        // it is not enumerable.
        prototype->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolUnscopables),
                                  PropertyDescriptor::Data(Value::FromCell(unscopables.Get()), PropertyAttribute::Configurable));
    }
}
