#pragma once

// The iteration protocol in native code: getting an iterator from a value,
// stepping and closing it, making iterator result objects, and the two
// consumers every iterable-taking built-in shares (IterableToList,
// AddEntriesFromIterable).
//
// Script errors leave as javascript::ThrownValue: the TypeErrors "{0} is not
// iterable", "{0} is not async iterable", "{0} is not a function", "Result of the Symbol.iterator method is
// not an object: {0}", "Iterator result {0} is not an object" and "Iterator
// value {0} is not an entry object" ({0} the value's display text), and
// whatever the iterator's methods throw. javascript::Termination and
// core::OutOfMemory pass through everything, IteratorCloseAfterThrow
// included.

#include "javascript/runtime/Value.h"

namespace javascript
{
    class Object;
    class Runtime;

    // One iterator in use: the iterator, its next method read once, and
    // whether a step found it finished or failed (its user then does not
    // close it).
    struct IteratorRecord
    {
        CellRef iterator;
        Value nextMethod;
        bool done = false;

        Object* Iterator() const noexcept { return iterator.As<Object>(); }
    };

    IteratorRecord GetIterator(Runtime* runtime, const Value& value);
    IteratorRecord GetIteratorFromMethod(Runtime* runtime, const Value& value, const Value& method);
    // The Symbol.asyncIterator method's iterator, else the synchronous one
    // wrapped in an async-from-sync iterator; TypeError "{0} is not async
    // iterable" when there is neither, the property-read TypeError on
    // undefined and null.
    IteratorRecord GetAsyncIterator(Runtime* runtime, const Value& value);
    // True when the iterator produced a value (not read).
    bool IteratorStep(Runtime* runtime, IteratorRecord& record);
    // True with the value in out; false when done (out untouched).
    bool IteratorStepValue(Runtime* runtime, IteratorRecord& record, Value& out);
    // Runs the iterator's return method; its errors propagate.
    void IteratorClose(Runtime* runtime, IteratorRecord& record);
    // As IteratorClose, every script error dropped.
    void IteratorCloseAfterThrow(Runtime* runtime, IteratorRecord& record);
    // Closes after a throw, then throws the value: the first exception wins.
    [[noreturn]] void IteratorCloseAndThrow(Runtime* runtime, IteratorRecord& record, const Value& thrown);

    // Whether iterating the value with the method (its Symbol.iterator, read by the caller) would
    // only read its elements by index: an Array, the current realm's own Array.prototype.values
    // and %ArrayIteratorPrototype%.next untouched. The caller may then read index by index,
    // taking the length afresh before each read, and skip the iterator and its results.
    bool IsUntouchedArrayIteration(Runtime* runtime, const Value& value, const Value& method);

    // { value, done } of the current realm, all results sharing one shape.
    CellRef CreateIterResultObject(Runtime* runtime, const Value& value, bool done);

    // Every value of the iterable appended to out; the iterator is not closed
    // on an error (every error comes from it).
    void IterableToList(Runtime* runtime, const Value& iterable, ValueArray& out);

    // Adds one entry to the target the caller gave.
    using EntryAdder = void (*)(Runtime* runtime, void* target, const Value& key, const Value& value);
    // Elements 0 and 1 of each item to the adder; a bad item or a failing
    // adder closes the iterator, then its exception propagates.
    void AddEntriesFromIterable(Runtime* runtime, const Value& iterable, EntryAdder adder, void* target);
}
