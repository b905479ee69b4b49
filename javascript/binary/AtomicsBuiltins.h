#pragma once

// The script-visible Atomics namespace: the sequentially consistent
// read-modify-write operations (add, and, compareExchange, exchange, or,
// sub, xor), load, store, isLockFree and pause on integer typed arrays over
// shared or unshared buffers, and wait, waitAsync and notify over the waiter
// lists of shared blocks. wait blocks through the runtime's agent; waitAsync
// settles its promise on its own agent's thread (inside that runtime's own
// notify, or in a task posted to its agent).
//
// Failures are script exceptions (javascript::ThrownValue): TypeError for a
// value that is no integer typed array or one that is detached or out of
// bounds; RangeError "Invalid atomic access index" for an index outside the
// array, also when a value conversion shrank the buffer. Validation comes
// before any memory is touched. Set-up raises only core::OutOfMemory.

#include "core/String.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
    class TypedArrayObject;
    class Value;

    // The typed array when its kind suits: waitable asks for Int32Array or
    // BigInt64Array, otherwise any integer kind but Uint8ClampedArray.
    TypedArrayObject* ValidateIntegerTypedArray(Runtime* runtime, const Value& value, bool waitable);
    // The element's byte position in the buffer.
    uint64_t ValidateAtomicAccess(Runtime* runtime, TypedArrayObject* array, const Value& index);
    // After the value arguments ran script: the array still in bounds and
    // the whole element inside the buffer.
    void RevalidateAtomicAccess(Runtime* runtime, TypedArrayObject* array, uint64_t position);

    struct CallContext;
    class SharedBlock;
    // wait (isAsync false) and waitAsync.
    void DoWait(Value* out, CallContext* context, bool isAsync);
    // The result object { async, value } of waitAsync.
    Value MakeWaitResult(Runtime* runtime, bool isAsync, const Value& value);
    // Wakes up to count waiters on the position; this runtime's own
    // asynchronous waiters are settled with "ok" here. The number woken.
    uint64_t NotifyWaiters(Runtime* runtime, SharedBlock* block, uint64_t position, uint64_t count);

    // Defines the global Atomics in the current realm.
    void InstallAtomics(Runtime* runtime);
}
