/*
 * Adapts a synchronous iterator to the promise-returning protocol. The wrapper object holds the
 * synchronous record; next, return and throw recover it from the receiver, create a promise
 * capability and call the matching synchronous method inside a try block, so a thrown script value
 * becomes a rejection. A result object then goes through AsyncFromSyncIteratorContinuation, which
 * reads done and value, resolves the value to a promise and attaches closures that rebuild the
 * iterator result or close the synchronous iterator. The capability has to exist before the
 * synchronous method is called, since later failures are reported through it.
 */
#include "javascript/builtins/AsyncFromSyncIterator.h"

#include "core/Format.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    AsyncFromSyncIteratorObject::AsyncFromSyncIteratorObject(Runtime* runtime, Object* prototype,
                                                             const IteratorRecord& syncRecord)
        : Object(runtime, prototype), m_syncRecord(syncRecord)
    {
        // ThisAsyncFromSyncIterator relies on this kind before it downcasts a receiver, so no
        // other class may set it.
        SetKind(ObjectKind::AsyncFromSyncIterator);
    }

    AsyncFromSyncIteratorObject::~AsyncFromSyncIteratorObject()
    {
        m_syncRecord.iterator.Reset();
        m_syncRecord.nextMethod = Value();
    }

    // Reports the two references that Clear drops; a field that holds a cell must appear in both.
    // The iterator is null once Clear has run, and nextMethod is visited only when it holds an
    // object.
    void AsyncFromSyncIteratorObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        if (m_syncRecord.iterator)
            visitor.VisitCell(m_syncRecord.iterator.Get());
        if (m_syncRecord.nextMethod.IsObject())
            visitor.VisitCell(m_syncRecord.nextMethod.AsCell());
    }

    void AsyncFromSyncIteratorObject::Clear() noexcept
    {
        Object::Clear();
        m_syncRecord.iterator.Reset();
        m_syncRecord.nextMethod = Value();
    }

    IteratorRecord CreateAsyncFromSyncIterator(Runtime* runtime, const IteratorRecord& syncRecord)
    {
        Object* prototype = runtime->GetIntrinsic(IntrinsicSlot::AsyncFromSyncIteratorPrototype);
        // The CellRef keeps the new wrapper alive while its next property is read below.
        CellRef wrapper(runtime->GetHeap().NewCell<AsyncFromSyncIteratorObject>(runtime, prototype, syncRecord));
        IteratorRecord record;
        wrapper.As<Object>()->Get(record.nextMethod, runtime->WellKnownName(WellKnown::Next));
        // The move empties wrapper, so the property read has to come first.
        record.iterator = static_cast<CellRef&&>(wrapper);
        return record;
    }

    namespace
    {
        AsyncFromSyncIteratorObject* ThisAsyncFromSyncIterator(CallContext* context)
        {
            const Value& receiver = *context->thisValue;
            // IsObject must be tested before AsCell is used as an Object, and the kind before the
            // downcast below. The pointer returned is borrowed from the receiver and adds no
            // reference.
            if (!receiver.IsObject() ||
                static_cast<Object*>(receiver.AsCell())->Kind() != ObjectKind::AsyncFromSyncIterator)
                context->runtime->ThrowTypeError(core::StringView("Not an async-from-sync iterator"));
            return static_cast<AsyncFromSyncIteratorObject*>(receiver.AsCell());
        }

        // Calls a sync method with the call's first argument only when one was passed.
        Value CallWithOptionalValue(CallContext* context, const Value& method, Object* iterator)
        {
            Runtime* runtime = context->runtime;
            // The count matters to a method that looks at its arguments: next() forwards none,
            // while next(5, 6) forwards just 5.
            const Value result = Call(runtime, method, Value::FromCell(iterator), context->arguments,
                                      context->count > 0 ? 1 : 0);
            // The continuation casts the result to Object without a check, so a primitive has to
            // be refused here. Callers run this inside their try block, which turns the TypeError
            // into a rejection.
            if (!result.IsObject())
            {
                core::String message;
                core::Format(message, "Iterator result {0} is not an object", DescribeValue(runtime, result));
                runtime->ThrowTypeError(message.View());
            }
            return result;
        }

        // Calls a capability's resolve or reject function with undefined as this and ignores what
        // it returns.
        void SettleCapability(Runtime* runtime, const Value& function, const Value& argument)
        {
            RequireCallable(runtime, function);
            const Value thisValue;
            Call(runtime, function, thisValue, &argument, 1);
        }

        // Fulfilment handler: pairs the awaited value with the done flag captured when the
        // synchronous result was read. A result of {value: promise of 7, done: false} ends up as
        // {value: 7, done: false}.
        void AsyncFromSyncUnwrap(Value* out, CallContext* context)
        {
            const bool done = static_cast<ClosureFunction*>(context->callee)->Captured(0)->AsBoolean();
            *out = Value(CreateIterResultObject(context->runtime, *context->Argument(0), done));
        }

        // Rejection handler: rebuilds the synchronous record from the captured iterator and next
        // method, closes the iterator, then throws the reason again so that the derived promise
        // still rejects with it. Without the final throw the rejection would count as handled and
        // the promise would be fulfilled.
        void AsyncFromSyncCloseIterator(Value*, CallContext* context)
        {
            auto* self = static_cast<ClosureFunction*>(context->callee);
            IteratorRecord record;
            record.iterator = CellRef(self->Captured(0)->AsCell());
            record.nextMethod = *self->Captured(1);
            // Copied out of the arguments before closing, which can run script.
            const Value error = *context->Argument(0);
            IteratorCloseAfterThrow(context->runtime, record);
            Throw(error);
        }

        // Turns a synchronous result object into the capability's promise. The result must already
        // be known to be an object. closeOnRejection is true for next and throw and false for
        // return, which has already asked the iterator to finish.
        Value AsyncFromSyncIteratorContinuation(Runtime* runtime, const Value& result, PromiseCapability& capability,
                                                IteratorRecord& syncRecord, bool closeOnRejection)
        {
            bool done = false;
            // Tells apart the two kinds of failure in the try block: false while done and value
            // are being read, true once the value itself is being resolved.
            bool resolving = false;
            Value valueWrapper;
            Value error;
            bool threw = false;
            try
            {
                auto* object = static_cast<Object*>(result.AsCell());
                Value doneValue;
                object->Get(doneValue, runtime->WellKnownName(WellKnown::Done));
                done = ToBoolean(doneValue);
                Value value;
                object->Get(value, runtime->WellKnownName(WellKnown::Value));
                resolving = true;
                // Can throw as well, for instance when the value is a promise whose constructor
                // getter throws.
                valueWrapper = PromiseResolve(runtime, runtime->GetIntrinsic(IntrinsicSlot::Promise), value);
            }
            catch (const ThrownValue& thrown)
            {
                error = thrown.GetValue();
                threw = true;
            }
            if (threw)
            {
                // A getter that throws on the result object is the iterator's own failure, so the
                // iterator is not closed. A value that cannot be resolved closes it, unless done
                // was true and it has already finished.
                if (resolving && !done && closeOnRejection)
                    IteratorCloseAfterThrow(runtime, syncRecord);
                SettleCapability(runtime, capability.reject, error);
                return capability.promise;
            }
            CellRef unwrap = ClosureFunction::New(runtime, nullptr, nullptr, AsyncFromSyncUnwrap, 1);
            *unwrap.As<ClosureFunction>()->Captured(0) = Value::Boolean(done);
            // Left undefined when there is nothing to close; a rejection then passes straight
            // through to the capability.
            Value onRejected;
            if (!done && closeOnRejection)
            {
                // The closure captures the iterator and the next method separately, in the order
                // AsyncFromSyncCloseIterator reads them, because the handler runs later, after
                // this call has returned.
                CellRef close = ClosureFunction::New(runtime, nullptr, nullptr, AsyncFromSyncCloseIterator, 2);
                *close.As<ClosureFunction>()->Captured(0) = Value::FromCell(syncRecord.iterator.Get());
                *close.As<ClosureFunction>()->Captured(1) = syncRecord.nextMethod;
                onRejected = Value(static_cast<CellRef&&>(close));
            }
            // PromiseResolve was given the intrinsic Promise constructor, so its result is a
            // PromiseObject and the cast holds. Passing the capability makes its promise settle
            // with the outcome of whichever handler runs.
            PerformPromiseThen(runtime, static_cast<PromiseObject*>(valueWrapper.AsCell()),
                               Value(static_cast<CellRef&&>(unwrap)), onRejected, &capability);
            return capability.promise;
        }

        void AsyncFromSyncNext(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Stays outside the try block, so a wrong receiver throws directly instead of
            // producing a rejected promise.
            AsyncFromSyncIteratorObject* wrapper = ThisAsyncFromSyncIterator(context);
            PromiseCapability capability(runtime);
            // A reference into the wrapper, not a copy.
            IteratorRecord& record = wrapper->SyncRecord();
            Value result;
            Value error;
            bool threw = false;
            try
            {
                result = CallWithOptionalValue(context, record.nextMethod, record.Iterator());
            }
            catch (const ThrownValue& thrown)
            {
                error = thrown.GetValue();
                threw = true;
            }
            // The result was never set on this path, so it must not reach the continuation.
            if (threw)
            {
                SettleCapability(runtime, capability.reject, error);
                *out = capability.promise;
                return;
            }
            *out = AsyncFromSyncIteratorContinuation(runtime, result, capability, record, true);
        }

        // return (closing false) and throw (closing true) share their start.
        void AsyncFromSyncReturnOrThrow(Value* out, CallContext* context, bool isThrow)
        {
            Runtime* runtime = context->runtime;
            AsyncFromSyncIteratorObject* wrapper = ThisAsyncFromSyncIterator(context);
            PromiseCapability capability(runtime);
            IteratorRecord& record = wrapper->SyncRecord();
            const Value iterator = Value::FromCell(record.Iterator());
            Value method;
            Value result;
            Value error;
            bool threw = false;
            try
            {
                // Looking the method up can run a getter or find something that is not callable,
                // so it belongs inside the try block. A property that is undefined or null gives
                // undefined, which is not an error.
                method = GetMethod(runtime, iterator,
                                   runtime->WellKnownName(isThrow ? WellKnown::Throw : WellKnown::Return));
                if (!method.IsUndefined())
                    result = CallWithOptionalValue(context, method, record.Iterator());
            }
            catch (const ThrownValue& thrown)
            {
                error = thrown.GetValue();
                threw = true;
            }
            // With no method there is no result object, so both cases below have to leave before
            // the continuation.
            if (!threw && method.IsUndefined())
            {
                if (!isThrow)
                {
                    // return(5) on an iterator without a return method resolves to {value: 5,
                    // done: true}. The argument goes in as it is, without passing through the
                    // unwrap step.
                    SettleCapability(runtime, capability.resolve,
                                     Value(CreateIterResultObject(runtime, *context->Argument(0), true)));
                    *out = capability.promise;
                    return;
                }
                // No throw method: close, then reject with the close's error or the TypeError.
                try
                {
                    IteratorClose(runtime, record);
                }
                catch (const ThrownValue& thrown)
                {
                    error = thrown.GetValue();
                    threw = true;
                }
                // An error from closing takes precedence; the TypeError is made only when closing
                // succeeded.
                if (!threw)
                    error = Value(runtime->NewError(static_cast<uint8_t>(ErrorKind::TypeError),
                                                    core::StringView("The iterator does not provide a 'throw' method")));
                // Set in either case, so control falls into the rejection below.
                threw = true;
            }
            if (threw)
            {
                SettleCapability(runtime, capability.reject, error);
                *out = capability.promise;
                return;
            }
            *out = AsyncFromSyncIteratorContinuation(runtime, result, capability, record, isThrow);
        }

        // Native functions receive only out and context, so these two entry points supply the
        // flag.
        void AsyncFromSyncReturn(Value* out, CallContext* context) { AsyncFromSyncReturnOrThrow(out, context, false); }
        void AsyncFromSyncThrow(Value* out, CallContext* context) { AsyncFromSyncReturnOrThrow(out, context, true); }
    }

    void DefineAsyncFromSyncIteratorMethods(Runtime* runtime, Object* prototype)
    {
        // Each method reports a length of 1.
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("next"), AsyncFromSyncNext, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("return"), AsyncFromSyncReturn, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("throw"), AsyncFromSyncThrow, 1, nullptr);
    }
}
