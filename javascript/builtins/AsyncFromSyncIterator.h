#pragma once

// javascript::AsyncFromSyncIteratorObject: the wrapper that lets for-await,
// yield* in async generators and Array.fromAsync walk an iterable that has
// only a synchronous iterator. Its next, return and throw call the
// synchronous methods and answer promises that settle once the produced
// value has been awaited; an awaited rejection closes the synchronous
// iterator for next and throw.
//
// The methods throw TypeError "Not an async-from-sync iterator" for any
// other receiver; every other script error becomes a rejection of the
// returned promise. javascript::Termination and core::OutOfMemory pass.

#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/Object.h"

namespace javascript
{
    class AsyncFromSyncIteratorObject final : public Object
    {
    public:
        AsyncFromSyncIteratorObject(Runtime* runtime, Object* prototype, const IteratorRecord& syncRecord);
        ~AsyncFromSyncIteratorObject() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        IteratorRecord& SyncRecord() noexcept { return m_syncRecord; }

    private:
        IteratorRecord m_syncRecord;
    };

    // A record over a new wrapper of the synchronous record (its next method
    // read from the wrapper, done false).
    IteratorRecord CreateAsyncFromSyncIterator(Runtime* runtime, const IteratorRecord& syncRecord);
    // Puts next, return and throw on the realm's %AsyncFromSyncIteratorPrototype%.
    void DefineAsyncFromSyncIteratorMethods(Runtime* runtime, Object* prototype);
}
