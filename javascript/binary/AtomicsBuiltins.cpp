/*
 * Implements the script-visible Atomics object: reads, writes and read-modify-write operations on
 * typed array elements, plus wait, waitAsync and notify on shared buffers. An element operation
 * checks the array, turns the index into a byte position, converts its operands, checks again and
 * then hands raw element bits to an atomic primitive. The second check is needed because
 * converting an index or operand can run script that resizes or detaches the buffer. Waiting and
 * notifying meet in the buffer's SharedBlock, where a byte position names the place waited on.
 * InstallAtomics publishes it all on the current realm's global object.
 */
#include "javascript/binary/AtomicsBuiltins.h"

#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/AtomicPrimitives.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>
#include "core/Platform.h"

namespace javascript
{
    namespace
    {
        // 2^53 - 1, the largest index ValidateAtomicAccess lets through to its length check.
        constexpr double atomicsMaxSafeInteger = 9007199254740991.0;

        // The pattern's {0} receives a description of the offending value. Callers rely on this
        // not returning: ValidateIntegerTypedArray casts the value straight after the check that
        // calls it.
        [[noreturn]] void ThrowAtomicsKindError(Runtime* runtime, const char* pattern, const Value& value)
        {
            core::String message;
            core::Format(message, pattern, DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        // ToBigInt for the BigInt kinds, else ToIntegerOrInfinity(ToNumber).
        Value ToAtomicsOperand(Runtime* runtime, TypedArrayKind kind, const Value& value)
        {
            // The conversion can call script through valueOf or toString, and throws when a Number
            // is given for a BigInt kind. Callers therefore run it before RevalidateAtomicAccess
            // and before any memory is touched.
            if (IsBigIntKind(kind))
                return Value(ToBigInt(runtime, value));
            return Value::Number(ToIntegerOrInfinity(ToNumber(runtime, value)));
        }

        // Packs an operand into the low-level form the atomic primitives take. Conversion to the
        // element kind happens here, so 257 for a Uint8Array becomes the single byte 1.
        uint64_t ValueToElementBits(TypedArrayKind kind, const Value& operand) noexcept
        {
            // Zeroed so that the bytes beyond a narrow element are defined; DoWait compares the
            // whole 64-bit result with what ReadElement returns.
            uint8_t raw[8] = {};
            NumericToRawBytes(raw, kind, operand, true);
            uint64_t bits;
            memcpy(&bits, raw, 8);
            return bits;
        }

        // The reverse of ValueToElementBits. Both pass the same last argument, so that the bytes
        // are laid out and read back in the same way.
        Value ElementBitsToValue(TypedArrayKind kind, uint64_t bits)
        {
            uint8_t raw[8];
            memcpy(raw, &bits, 8);
            return RawBytesToNumeric(raw, kind, true);
        }

        // The position already includes the view's byteOffset, so it is added to the start of the
        // buffer, not of the view. Take the address only after RevalidateAtomicAccess and use it
        // at once, since script that runs later may resize or detach the buffer.
        uint8_t* AtomicsElementAddress(TypedArrayObject* array, uint64_t position) noexcept
        {
            return array->Buffer()->DataPointer() + position;
        }

        // The common body of add, and, exchange, or, sub and xor.
        void AtomicsReadModifyWrite(Value* out, CallContext* context, AtomicOperation operation)
        {
            Runtime* runtime = context->runtime;
            TypedArrayObject* array = ValidateIntegerTypedArray(runtime, *context->Argument(0), false);
            // Keeps the array alive while the conversions below run script, which could drop the
            // last other reference to it.
            CellRef hold(array);
            const uint64_t position = ValidateAtomicAccess(runtime, array, *context->Argument(1));
            const Value v = ToAtomicsOperand(runtime, array->kind, *context->Argument(2));
            // Must follow the last conversion and precede the address computation; with nothing
            // that runs script in between, the checked position still holds when memory is
            // accessed.
            RevalidateAtomicAccess(runtime, array, position);
            const uint32_t size = ElementSize(array->kind);
            // The result is the element before the operation: adding 1 to a Uint8Array element of
            // 255 returns 255 and leaves 0.
            const uint64_t previous =
                AtomicReadModifyWrite(AtomicsElementAddress(array, position), size, operation, ValueToElementBits(array->kind, v));
            *out = ElementBitsToValue(array->kind, previous);
        }

        void AtomicsAdd(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::Add); }
        void AtomicsAnd(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::And); }
        void AtomicsExchange(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::Exchange); }
        void AtomicsOr(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::Or); }
        void AtomicsSub(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::Subtract); }
        void AtomicsXor(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::Xor); }

        void AtomicsCompareExchange(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayObject* array = ValidateIntegerTypedArray(runtime, *context->Argument(0), false);
            CellRef hold(array);
            const uint64_t position = ValidateAtomicAccess(runtime, array, *context->Argument(1));
            // Both operands are converted, in argument order, before the array is checked again,
            // because either conversion can run script. The comparison is then made on element
            // bits, so on a Uint8Array an expected 257 matches a stored 1.
            const Value expected = ToAtomicsOperand(runtime, array->kind, *context->Argument(2));
            const Value replacement = ToAtomicsOperand(runtime, array->kind, *context->Argument(3));
            RevalidateAtomicAccess(runtime, array, position);
            const uint64_t previous = AtomicCompareExchange(AtomicsElementAddress(array, position), ElementSize(array->kind),
                                                            ValueToElementBits(array->kind, expected),
                                                            ValueToElementBits(array->kind, replacement));
            *out = ElementBitsToValue(array->kind, previous);
        }

        void AtomicsLoad(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayObject* array = ValidateIntegerTypedArray(runtime, *context->Argument(0), false);
            const uint64_t position = ValidateAtomicAccess(runtime, array, *context->Argument(1));
            // Even without an operand the check is repeated, as converting the index alone can run
            // script.
            RevalidateAtomicAccess(runtime, array, position);
            *out = ElementBitsToValue(array->kind,
                                      AtomicLoad(AtomicsElementAddress(array, position), ElementSize(array->kind)));
        }

        void AtomicsStore(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayObject* array = ValidateIntegerTypedArray(runtime, *context->Argument(0), false);
            CellRef hold(array);
            const uint64_t position = ValidateAtomicAccess(runtime, array, *context->Argument(1));
            const Value v = ToAtomicsOperand(runtime, array->kind, *context->Argument(2));
            RevalidateAtomicAccess(runtime, array, position);
            // An exchange whose old value is dropped. The caller gets the converted operand, not
            // what the element now holds: storing 257 in a Uint8Array writes 1 but returns 257.
            AtomicExchange(AtomicsElementAddress(array, position), ElementSize(array->kind), ValueToElementBits(array->kind, v));
            *out = v;
        }

        void AtomicsIsLockFree(Value* out, CallContext* context)
        {
            // Needs no array; the argument is an element size in bytes, truncated first, so 4.7
            // counts as 4 and NaN as 0.
            const double n = ToIntegerOrInfinity(ToNumber(context->runtime, *context->Argument(0)));
            *out = Value::Boolean(n == 1 || n == 2 || n == 4 || n == 8);
        }

        void AtomicsPause(Value* out, CallContext* context)
        {
            const Value& n = *context->Argument(0);
            uint32_t pauses = 1;
            if (!n.IsUndefined())
            {
                // No conversion is attempted: a string such as "3" is a TypeError, as are NaN, the
                // infinities and fractions.
                if (!n.IsNumber() || !std::isfinite(n.AsNumber()) || std::trunc(n.AsNumber()) != n.AsNumber())
                    context->runtime->ThrowTypeError(core::StringView("Atomics.pause takes an integer or nothing"));
                const double x = n.AsNumber();
                // The hint becomes a spin count from 1 to 64: 0 or less gives 1, 5 gives 6, and 63
                // and anything above give 64. The range is tested before the cast, so a huge hint
                // cannot overflow uint32_t.
                pauses = x <= 0 ? 1 : x >= 64 ? 64 : static_cast<uint32_t>(x) + 1;
            }
            for (uint32_t i = 0; i < pauses; ++i)
                __builtin_ia32_pause();
            *out = Value();
        }
    }

    // Builds the object waitAsync returns. With async false the value is the outcome string, known
    // at once; with async true it is a promise for the outcome.
    Value MakeWaitResult(Runtime* runtime, bool isAsync, const Value& value)
    {
        CellRef result(Object::New(runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* object = result.As<Object>();
        object->DefineDataProperty(core::StringView("async"), Value::Boolean(isAsync), PropertyAttribute::Default);
        object->DefineDataProperty(core::StringView("value"), value, PropertyAttribute::Default);
        return Value(std::move(result));
    }

    // The common body of wait and waitAsync. It does not call RevalidateAtomicAccess after the
    // conversions because the buffer is shared by then, and a shared buffer can grow but neither
    // shrink nor be detached.
    void DoWait(Value* out, CallContext* context, bool isAsync)
    {
        Runtime* runtime = context->runtime;
        const char* name = isAsync ? "waitAsync" : "wait";
        TypedArrayObject* array = ValidateIntegerTypedArray(runtime, *context->Argument(0), true);
        CellRef hold(array);
        ArrayBufferObject* buffer = array->Buffer();
        if (!buffer->IsShared())
        {
            core::String message;
            core::Format(message, "Atomics.{0} cannot be called on a non-shared buffer", name);
            runtime->ThrowTypeError(message.View());
        }
        const uint64_t position = ValidateAtomicAccess(runtime, array, *context->Argument(1));
        const uint64_t expected = ValueToElementBits(array->kind, ToAtomicsOperand(runtime, array->kind, *context->Argument(2)));
        // An omitted timeout converts to NaN and so means waiting without limit; positive infinity
        // does the same, while negative infinity is clamped to 0 below.
        double t = ToNumber(runtime, *context->Argument(3));
        // NaN or beyond about a thousand years: no time-out.
        const bool timed = !(std::isnan(t) || t > 3.2e13);
        if (timed && t < 0)
            t = 0;
        // Tested after all arguments are converted, so a bad argument is reported ahead of an
        // agent that may not block. waitAsync skips the test, since it does not block the thread.
        Agent* agent = runtime->GetAgent();
        if (!isAsync && (agent == nullptr || !agent->CanBlock()))
            runtime->ThrowTypeError(core::StringView("Atomics.wait cannot be called in this context"));
        SharedBlock* block = buffer->sharedBlock.Get();
        const uint32_t size = ElementSize(array->kind);
        if (!isAsync)
        {
            // The record can live on the stack because this call does not return until Wait has
            // finished with it; the asynchronous path below needs one on the heap.
            Waiter waiter;
            waiter.runtime = runtime;
            waiter.agent = agent;
            waiter.address = position;
            AgentDeadline deadline;
            if (timed)
                deadline = core::Clock::Now() +
                           static_cast<uint64_t>(static_cast<float>(t / 1000) * static_cast<float>(core::Clock::Frequency));
            // Indexed by the code Wait returns, so the order of these strings must match its
            // codes: 0, 1 and 2.
            static const char* const results[] = {"ok", "not-equal", "timed-out"};
            const uint32_t code = block->Wait(&waiter, size, expected, deadline);
            *out = Value(runtime->NewString(core::StringView(results[code])));
            return;
        }
        // A zero timeout can never be notified, so the answer is given directly without a promise
        // or a waiter: "timed-out" if the element still holds the expected value, else
        // "not-equal".
        if (timed && t == 0)
        {
            const bool equal = block->ReadElement(position, size) == expected;
            *out = MakeWaitResult(runtime, false, Value(runtime->NewString(core::StringView(equal ? "timed-out" : "not-equal"))));
            return;
        }
        // The promise and the waiter are made before the lock is taken, so a failed allocation
        // here cannot leave waiterLock held.
        CellRef promise = runtime->NewPromise();
        Waiter* waiter = new Waiter();
        waiter->runtime = runtime;
        waiter->agent = agent;
        waiter->address = position;
        waiter->onNotified = Waiter::OnNotified;
        waiter->block = buffer->sharedBlock;
        waiter->promise = promise;
        // The comparison and Append share one hold of the lock. Otherwise another thread could
        // change the element and notify between the two, and this waiter would sleep through its
        // wake-up.
        block->waiterLock.Lock();
        if (block->ReadElement(position, size) != expected)
        {
            // The waiter was not yet appended, so it can be deleted directly. The lock is released
            // first, as building the result allocates.
            block->waiterLock.Unlock();
            delete waiter;
            *out = MakeWaitResult(runtime, false, Value(runtime->NewString(core::StringView("not-equal"))));
            return;
        }
        block->Append(waiter);
        block->waiterLock.Unlock();
        runtime->AsynchronousWaiters().PushBack(waiter);
        if (timed && agent != nullptr)
        {
            // Set before Post, so the flag is already up when the time-out task runs.
            waiter->timeoutPending = 1;
            agent->Post(WaiterTask(waiter, WaiterTask::TimedOut), t);
        }
        *out = MakeWaitResult(runtime, true, Value(std::move(promise)));
    }

    // Wakes up to count waiters at a byte position and returns the number Notify reports. Waiters
    // that Notify hands back in own have their promises settled here, after it has returned.
    uint64_t NotifyWaiters(Runtime* runtime, SharedBlock* block, uint64_t position, uint64_t count)
    {
        core::Array<Waiter*> own;
        const uint64_t woken = block->Notify(position, count, runtime, own);
        for (uint64_t i = 0; i < own.Count(); ++i)
        {
            // Settle comes before Release, since the waiter may not outlive the reference given up
            // there.
            own[i]->Settle("ok");
            own[i]->Release();
        }
        return woken;
    }

    // Returns a bare pointer, so callers that go on to run script hold the array in a CellRef.
    // Bounds are checked before the element kind: a detached Float64Array is reported as detached,
    // not as the wrong kind.
    TypedArrayObject* ValidateIntegerTypedArray(Runtime* runtime, const Value& value, bool waitable)
    {
        if (!value.IsObject() || static_cast<Object*>(value.AsCell())->Kind() != ObjectKind::TypedArray)
            ThrowAtomicsKindError(runtime, "{0} is not a typed array", value);
        TypedArrayObject* array = static_cast<TypedArrayObject*>(value.AsCell());
        if (TypedArrayObject::IsOutOfBounds(array))
        {
            const ArrayBufferObject* buffer = array->Buffer();
            if (buffer == nullptr || buffer->IsDetached())
                runtime->ThrowTypeError(core::StringView("Cannot perform an atomic operation on a detached ArrayBuffer"));
            runtime->ThrowTypeError(core::StringView("Cannot perform an atomic operation on an out of bounds TypedArray"));
        }
        const TypedArrayKind kind = array->kind;
        if (waitable)
        {
            // Waiting and notifying accept just these two kinds; the other operations accept every
            // kind except the clamped and floating-point ones rejected below.
            if (kind != TypedArrayKind::Int32 && kind != TypedArrayKind::BigInt64)
                ThrowAtomicsKindError(runtime, "{0} is not an Int32Array or a BigInt64Array", value);
        }
        else if (kind == TypedArrayKind::Uint8Clamped || kind == TypedArrayKind::Float32 ||
                 kind == TypedArrayKind::Float64 || kind == TypedArrayKind::Float16)
            ThrowAtomicsKindError(runtime, "{0} is not a typed array of integers", value);
        return array;
    }

    // Returns a byte position in the buffer, not an element index: index 3 of an Int32Array at
    // byteOffset 8 gives 8 + 3 * 4 = 20.
    uint64_t ValidateAtomicAccess(Runtime* runtime, TypedArrayObject* array, const Value& index)
    {
        // The length is read before the index is converted, so it can be stale if that conversion
        // shrinks the buffer. RevalidateAtomicAccess catches this for the operations that touch
        // memory.
        const double length = static_cast<double>(TypedArrayObject::GetLength(array));
        const double i = ToIntegerOrInfinity(ToNumber(runtime, index));
        // NaN has already become 0 and passes for a non-empty array; an infinity fails here, so
        // the cast below sees only values in range.
        if (i < 0 || i > atomicsMaxSafeInteger || i >= length)
            runtime->ThrowRangeError(core::StringView("Invalid atomic access index"));
        return array->byteOffset + static_cast<uint64_t>(i) * ElementSize(array->kind);
    }

    // Repeats the bounds check against the buffer's present state. For an Int32Array position of
    // 20 the buffer must still have 24 bytes; shrunk to 22, it gives the RangeError.
    void RevalidateAtomicAccess(Runtime* runtime, TypedArrayObject* array, uint64_t position)
    {
        if (TypedArrayObject::IsOutOfBounds(array))
            runtime->ThrowTypeError(
                core::StringView("Cannot perform an atomic operation on a detached or out of bounds TypedArray"));
        // The whole element, not only its first byte, must still lie in the
        // buffer: a length-tracking view of a buffer shrunk to a length that
        // is no multiple of the element size would otherwise reach past it.
        if (position + ElementSize(array->kind) > array->Buffer()->ByteLength())
            runtime->ThrowRangeError(core::StringView("Invalid atomic access index"));
    }

    namespace
    {
        void AtomicsWait(Value* out, CallContext* context) { DoWait(out, context, false); }
        void AtomicsWaitAsync(Value* out, CallContext* context) { DoWait(out, context, true); }

        void AtomicsNotify(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayObject* array = ValidateIntegerTypedArray(runtime, *context->Argument(0), true);
            CellRef hold(array);
            // The same kind of byte position that DoWait stores in the waiter, so different views
            // can meet: index 0 of an Int32Array at byteOffset 8 and index 2 of one at byteOffset
            // 0 both give 8.
            const uint64_t position = ValidateAtomicAccess(runtime, array, *context->Argument(1));
            uint64_t count = UINT64_MAX;
            const Value& countArgument = *context->Argument(2);
            if (!countArgument.IsUndefined())
            {
                const double c = ToIntegerOrInfinity(ToNumber(runtime, countArgument));
                // An omitted count wakes every waiter, negative counts and NaN wake none. Counts
                // of 2^53 or more, infinity included, become UINT64_MAX before the cast, which
                // would be undefined for values too large for uint64_t.
                count = c <= 0 ? 0 : c >= 9007199254740992.0 ? UINT64_MAX : static_cast<uint64_t>(c);
            }
            ArrayBufferObject* buffer = array->Buffer();
            // An unshared buffer is not an error here, unlike in DoWait: nobody can wait on it, so
            // the answer is 0. The index and count have been converted by now, so their errors and
            // side effects still occur.
            if (!buffer->IsShared())
            {
                *out = Value::Number(0);
                return;
            }
            *out = Value::Number(static_cast<double>(NotifyWaiters(runtime, buffer->sharedBlock.Get(), position, count)));
        }
    }

    // The realm's Object prototype and global object must exist before this runs.
    void InstallAtomics(Runtime* runtime)
    {
        Realm* realm = runtime->CurrentRealm();
        CellRef atomics(Object::New(runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* object = atomics.As<Object>();
        // Configurable alone: script can redefine or delete the tag but not assign to it.
        object->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                               PropertyDescriptor::Data(Value(runtime->NewString(core::StringView("Atomics"))),
                                                        PropertyAttribute::Configurable));
        // The last column is the function's script-visible length property, not a limit on
        // arguments; pause has 0 although it reads an optional one.
        const struct
        {
            const char* name;
            NativeCallback callback;
            int32_t length;
        } methods[] = {
            {"add", AtomicsAdd, 3},
            {"and", AtomicsAnd, 3},
            {"compareExchange", AtomicsCompareExchange, 4},
            {"exchange", AtomicsExchange, 3},
            {"isLockFree", AtomicsIsLockFree, 1},
            {"load", AtomicsLoad, 2},
            {"notify", AtomicsNotify, 3},
            {"or", AtomicsOr, 3},
            {"pause", AtomicsPause, 0},
            {"store", AtomicsStore, 3},
            {"sub", AtomicsSub, 3},
            {"wait", AtomicsWait, 4},
            {"waitAsync", AtomicsWaitAsync, 4},
            {"xor", AtomicsXor, 3},
        };
        for (const auto& method : methods)
            runtime->DefineNativeMethodOnDemand(object, core::StringView(method.name), method.callback, method.length, nullptr);
        // From here the global object refers to Atomics; until then the local CellRef keeps it
        // alive while the methods are defined.
        realm->GlobalObject()->DefineDataProperty(core::StringView("Atomics"), Value::FromCell(object),
                                                  PropertyAttribute::Writable | PropertyAttribute::Configurable);
    }
}
