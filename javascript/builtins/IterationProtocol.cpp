/*
 * Carries out the iteration protocol for native code: it opens an iterator, steps it, and closes
 * it when the work on a value fails. An IteratorRecord holds the iterator, its next method and a
 * done flag, and is passed to every step. The flag is raised before a step and lowered only once
 * the step has fully succeeded, so it is also set after next or a result property has thrown. The
 * list and entry helpers at the end show the usual order: get the iterator, step until false, and
 * close only for an exception raised between steps.
 */
#include "javascript/builtins/IterationProtocol.h"

#include "core/Format.h"
#include "javascript/builtins/AsyncFromSyncIterator.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IteratorObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // The most result shapes the runtime keeps alive for inline caches.
        constexpr uint64_t MaxRetainedResultShapes = 16;

        // The pattern's {0} is replaced by a description of the value.
        [[noreturn]] void ThrowIterationError(Runtime* runtime, const char* pattern, const Value& value)
        {
            core::String message;
            core::Format(message, pattern, DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        // Checks nothing: the caller must already know that the value is an object.
        Object* IterationObject(const Value& value) noexcept { return static_cast<Object*>(value.AsCell()); }

        // Steps 1 and 2 of a step: the call and the object check; done is 1.
        Value CallNextMethod(Runtime* runtime, IteratorRecord& record)
        {
            // Raised before script runs, so an exception from next leaves the iterator marked as
            // finished. The step functions lower it again after their last read.
            record.done = true;
            Value result = Call(runtime, record.nextMethod, Value::FromCell(record.iterator.Get()), nullptr, 0);
            if (!result.IsObject())
                ThrowIterationError(runtime, "Iterator result {0} is not an object", result);
            return result;
        }
    }

    // True only if iterating the array would run the realm's own built-in code throughout. It
    // finds this out without calling script, and any doubt gives false.
    bool IsUntouchedArrayIteration(Runtime* runtime, const Value& value, const Value& method)
    {
        // The tests run from left to right: the value must be known to be an object before its
        // cell is examined, and an array before anything else matters.
        if (!value.IsObject() || value.AsCell()->GetCellKind() != CellKind::Object ||
            IterationObject(value)->Kind() != ObjectKind::Array || !method.IsObject())
            return false;
        // Compared by identity with the current realm's function, so an array using another
        // realm's values method does not qualify.
        Realm* realm = runtime->CurrentRealm();
        if (realm == nullptr || method.AsCell() != realm->Intrinsic(IntrinsicSlot::ArrayPrototypeValues))
            return false;
        // next is still the realm's own, as a plain data property (reading it runs nothing).
        Object* prototype = realm->Intrinsic(IntrinsicSlot::ArrayIteratorPrototype);
        Object* next = realm->Intrinsic(IntrinsicSlot::ArrayIteratorNext);
        if (prototype == nullptr || next == nullptr)
            return false;
        PropertyDescriptor descriptor;
        // An accessor, a deleted next or a replaced one fails here, since array iterators would
        // then no longer step in the built-in way.
        return prototype->GetOwnProperty(runtime->WellKnownName(WellKnown::Next), descriptor) && descriptor.IsData() &&
               descriptor.value.IsObject() && descriptor.value.AsCell() == next;
    }

    IteratorRecord GetIterator(Runtime* runtime, const Value& value)
    {
        if (value.IsNullish())
            ThrowIterationError(runtime, "{0} is not iterable", value);
        // Looked up once and handed on, so a getter for the method runs a single time.
        const Value method = GetMethod(runtime, value, runtime->WellKnownName(WellKnown::SymbolIterator));
        if (method.IsUndefined())
            ThrowIterationError(runtime, "{0} is not iterable", value);
        return GetIteratorFromMethod(runtime, value, method);
    }

    IteratorRecord GetAsyncIterator(Runtime* runtime, const Value& value)
    {
        // No nullish check of its own: reading the method off undefined or
        // null is the property-read TypeError.
        const Value method = GetMethod(runtime, value, runtime->WellKnownName(WellKnown::SymbolAsyncIterator));
        if (!method.IsUndefined())
            return GetIteratorFromMethod(runtime, value, method);
        // Without an async method the ordinary iterator is used, wrapped so that it can be stepped
        // as an async one.
        const Value syncMethod = GetMethod(runtime, value, runtime->WellKnownName(WellKnown::SymbolIterator));
        if (syncMethod.IsUndefined())
            ThrowIterationError(runtime, "{0} is not async iterable", value);
        const IteratorRecord syncRecord = GetIteratorFromMethod(runtime, value, syncMethod);
        return CreateAsyncFromSyncIterator(runtime, syncRecord);
    }

    IteratorRecord GetIteratorFromMethod(Runtime* runtime, const Value& value, const Value& method)
    {
        Value iterator = Call(runtime, method, value, nullptr, 0);
        if (!iterator.IsObject())
            ThrowIterationError(runtime, "Result of the Symbol.iterator method is not an object: {0}", iterator);
        IteratorRecord record;
        record.iterator = CellRef(iterator.AsCell());
        // next is read once and kept in the record; replacing the property during a loop does not
        // affect that loop. Whether it can be called is not tested here.
        IterationObject(iterator)->Get(record.nextMethod, runtime->WellKnownName(WellKnown::Next));
        return record;
    }

    // Advances without reading the result's value property, for callers that only skip an element.
    // On false, record.done stays true.
    bool IteratorStep(Runtime* runtime, IteratorRecord& record)
    {
        const Value result = CallNextMethod(runtime, record);
        Value done;
        IterationObject(result)->Get(done, runtime->WellKnownName(WellKnown::Done));
        if (ToBoolean(done))
            return false;
        record.done = false;
        return true;
    }

    // Advances and fetches the value. On false, or when a read throws, out keeps its old content
    // and record.done stays true.
    bool IteratorStepValue(Runtime* runtime, IteratorRecord& record, Value& out)
    {
        // The current realm's own next on an array iterator: its step without the result object,
        // whose "done" and "value" reads (its own data properties) could run nothing.
        Realm* realm = runtime->CurrentRealm();
        // Both the method and the kind of iterator are tested, because script can attach the
        // built-in next to some other object; the cast below needs a real array iterator.
        if (record.nextMethod.IsObject() && realm != nullptr &&
            record.nextMethod.AsCell() == realm->Intrinsic(IntrinsicSlot::ArrayIteratorNext) &&
            record.Iterator()->Kind() == ObjectKind::ArrayIterator)
        {
            record.done = true;
            Value value;
            if (!ArrayIteratorStep(runtime, static_cast<IteratorObject*>(record.Iterator()), value))
                return false;
            out = static_cast<Value&&>(value);
            record.done = false;
            return true;
        }
        const Value result = CallNextMethod(runtime, record);
        Value done;
        IterationObject(result)->Get(done, runtime->WellKnownName(WellKnown::Done));
        if (ToBoolean(done))
            return false;
        Value value;
        // Read only when the result is not done, so a final result's value property, possibly a
        // getter, is never touched here.
        IterationObject(result)->Get(value, runtime->WellKnownName(WellKnown::Value));
        out = static_cast<Value&&>(value);
        record.done = false;
        return true;
    }

    // Calls the iterator's return method if it has one. Exceptions from looking it up or calling
    // it reach the caller, as does the TypeError for a result that is not an object.
    void IteratorClose(Runtime* runtime, IteratorRecord& record)
    {
        const Value iterator = Value::FromCell(record.iterator.Get());
        const Value method = GetMethod(runtime, iterator, runtime->WellKnownName(WellKnown::Return));
        if (method.IsUndefined())
            return;
        const Value result = Call(runtime, method, iterator, nullptr, 0);
        if (!result.IsObject())
            ThrowIterationError(runtime, "Iterator result {0} is not an object", result);
    }

    void IteratorCloseAfterThrow(Runtime* runtime, IteratorRecord& record)
    {
        try
        {
            // Script exceptions alone are swallowed; a C++ exception of another type still passes
            // through.
            IteratorClose(runtime, record);
        }
        catch (const ThrownValue&)
        {
            // The exception that caused the close is the one that counts.
        }
    }

    void IteratorCloseAndThrow(Runtime* runtime, IteratorRecord& record, const Value& thrown)
    {
        // The iterator is closed first, and whatever its return method throws is dropped, so the
        // caller sees the exception that started the close.
        IteratorCloseAfterThrow(runtime, record);
        Throw(thrown);
    }

    CellRef CreateIterResultObject(Runtime* runtime, const Value& value, bool done)
    {
        CellRef made(runtime->GetHeap().NewPlainObject(runtime,
                                                       runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* result = made.As<Object>();
        // value is always added before done, so that results built from the same prototype can
        // share one shape.
        result->SetOwnProperty(runtime->WellKnownName(WellKnown::Value),
                               PropertyDescriptor::Data(value, PropertyAttribute::Default));
        result->SetOwnProperty(runtime->WellKnownName(WellKnown::Done),
                               PropertyDescriptor::Data(Value::Boolean(done), PropertyAttribute::Default));
        Shape* shape = result->GetShape();
        ShapeArray& retained = runtime->PlainResultShapes();
        // Unshared shapes are not kept, and once 16 are held no further ones are added.
        if (shape != nullptr && !shape->IsUnshared() && retained.Count() < MaxRetainedResultShapes)
        {
            // The search keeps a shape from being held twice and so using up the limit.
            bool held = false;
            for (const ShapeRef& kept : retained)
                held = held || kept.Get() == shape;
            if (!held)
                retained.PushBack(ShapeRef(shape));
        }
        return made;
    }

    void IterableToList(Runtime* runtime, const Value& iterable, ValueArray& out)
    {
        IteratorRecord record = GetIterator(runtime, iterable);
        Value value;
        // No close is needed: no script runs between steps, and a failing step has already
        // finished the iterator. An endless iterable keeps this loop running.
        while (IteratorStepValue(runtime, record, value))
            out.Append(static_cast<Value&&>(value));
    }

    // Passes each entry's elements 0 and 1 to adder as key and value, with target handed through
    // untouched. The entry ["a", 1] arrives as the key "a" and the value 1.
    void AddEntriesFromIterable(Runtime* runtime, const Value& iterable, EntryAdder adder, void* target)
    {
        IteratorRecord record = GetIterator(runtime, iterable);
        Value item;
        while (IteratorStepValue(runtime, record, item))
        {
            // Covers the entry check, both element reads and the adder; a failure in any of them
            // closes the iterator and ends the loop with that same exception.
            try
            {
                if (!item.IsObject())
                    ThrowIterationError(runtime, "Iterator value {0} is not an entry object", item);
                Value key;
                Value value;
                IterationObject(item)->GetIndex(key, 0);
                IterationObject(item)->GetIndex(value, 1);
                adder(runtime, target, key, value);
            }
            catch (const ThrownValue& thrown)
            {
                const Value exception = thrown.GetValue();
                IteratorCloseAndThrow(runtime, record, exception);
            }
        }
    }
}
