/*
 * Builds the lazy iterator helper objects and the eager consuming methods, and installs both on
 * the realm's iterator prototype. A lazy method such as map checks its receiver, then its
 * argument, and only then reads the iterator's next method, storing the resulting record in a
 * helper cell. When script calls next on the helper, Next guards against re-entry through m_state
 * and Step does the work for the helper's kind; Return closes whatever is still open. The
 * consuming methods run the same kind of record to its end in one native loop. Throughout, a
 * script error from the source itself leaves the source unclosed, while one from a callback closes
 * it first and then goes on.
 */
#include "javascript/builtins/IteratorHelpers.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // Fills {0} of the pattern with the value's display text and throws it as a TypeError. It
        // never returns, so callers use the checked value right after the call without an else.
        [[noreturn]] void ThrowHelperDescribed(Runtime* runtime, const char* pattern, const Value& value)
        {
            core::String message;
            core::Format(message, pattern, DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        bool IsCallableHelperValue(const Value& value) noexcept
        {
            // IsObject has to come first: the cast to Object is valid only for an object's cell,
            // and a string or number stops here.
            return value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable();
        }

        // Reports the cells a record refers to. Both helper classes call it from Trace, so a new
        // reference in IteratorRecord has to be added here and in ReleaseIteratorRecord.
        void TraceIteratorRecord(Visitor& visitor, const IteratorRecord& record)
        {
            // The iterator is empty in a Concat helper's m_underlying, and in m_inner until the
            // first inner iterator is opened.
            if (record.iterator)
                visitor.VisitCell(record.iterator.Get());
            // The next method was read from script unchecked, so it can be any value; only an
            // object is visited as a cell.
            if (record.nextMethod.IsObject())
                visitor.VisitCell(record.nextMethod.AsCell());
        }

        // Drops both references but leaves done as it is, so the record must not be stepped
        // afterwards.
        void ReleaseIteratorRecord(IteratorRecord& record) noexcept
        {
            record.iterator.Reset();
            record.nextMethod.Release();
        }
    }

    // Makes a record from an object that already is an iterator, without asking for
    // Symbol.iterator. The next method is read exactly once here, and whether it can be called is
    // not checked, so a bad one does not fail at this point.
    IteratorRecord GetIteratorDirect(Runtime* runtime, Object* object)
    {
        IteratorRecord record;
        // The record takes its reference before the property read, since a getter for next may run
        // script.
        record.iterator = CellRef(object);
        object->Get(record.nextMethod, runtime->WellKnownName(WellKnown::Next));
        return record;
    }

    // Accepts an iterable or a bare iterator. With IterateStringPrimitives a string such as "ab"
    // is iterated through its Symbol.iterator method; with RejectPrimitives the same string is a
    // TypeError, so a flatMap callback returning "ab" fails and is not split into characters.
    IteratorRecord GetIteratorFlattenable(Runtime* runtime, const Value& value, PrimitiveHandling handling)
    {
        if (!value.IsObject() && !(handling == PrimitiveHandling::IterateStringPrimitives && value.IsString()))
            ThrowHelperDescribed(runtime, "{0} is not an object", value);
        const Value method = GetMethod(runtime, value, runtime->WellKnownName(WellKnown::SymbolIterator));
        // Without a Symbol.iterator method the value itself is taken as the iterator. A string can
        // get that far if its method was removed, and the object check below then turns it away.
        const Value iterator = method.IsUndefined() ? value : Call(runtime, method, value, nullptr, 0);
        if (!iterator.IsObject())
            ThrowHelperDescribed(runtime, "{0} is not an object", iterator);
        return GetIteratorDirect(runtime, static_cast<Object*>(iterator.AsCell()));
    }

    // Calls a script function with undefined as its this value. If it throws, the iterator is
    // closed and the function's own exception goes on, even when the return method throws too.
    Value CallAndCloseIteratorOnThrow(Runtime* runtime, IteratorRecord& record, const Value& function,
                                      const Value* arguments, uint64_t count)
    {
        // Only script errors are caught. Termination and OutOfMemory go through without running
        // the iterator's return method.
        try
        {
            return Call(runtime, function, Value(), arguments, count);
        }
        catch (const ThrownValue& thrown)
        {
            const Value exception = thrown.GetValue();
            IteratorCloseAndThrow(runtime, record, exception);
        }
    }

    // For a failure found before the next method has been read: makes an error of the given kind,
    // closes the iterator and throws the error. It does not return normally.
    void CloseIteratorWithError(Runtime* runtime, Object* iterator, uint8_t kind, core::StringView message)
    {
        // The next method stays undefined in this record; closing runs only the return method.
        IteratorRecord record;
        record.iterator = CellRef(iterator);
        const Value error(runtime->NewError(kind, message));
        IteratorCloseAndThrow(runtime, record, error);
    }

    CellRef CreateIterDoneResult(Runtime* runtime) { return CreateIterResultObject(runtime, Value(), true); }

    WrapForValidIteratorObject::WrapForValidIteratorObject(Runtime* runtime, Object* prototype, IteratorRecord record)
        : Object(runtime, prototype), m_iterated(static_cast<IteratorRecord&&>(record))
    {
        // ThisWrapForValidIterator tests this kind before it casts a receiver, so it must be set
        // on every object of this class and on no other.
        SetKind(ObjectKind::WrapForValidIterator);
    }

    // Has to report every cell the fields refer to, the base object's included; Clear must drop
    // the same set.
    void WrapForValidIteratorObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        TraceIteratorRecord(visitor, m_iterated);
    }

    void WrapForValidIteratorObject::Clear() noexcept
    {
        Object::Clear();
        ReleaseIteratorRecord(m_iterated);
    }

    // The counter's meaning depends on the kind. For Map, Filter and FlatMap it is the index
    // passed to the function, starting at 0; for Take and Drop it is how many values are left to
    // take or skip; Concat does not use it.
    IteratorHelperObject::IteratorHelperObject(Runtime* runtime, Object* prototype, HelperKind kind,
                                               IteratorRecord underlying, const Value& function, double counter)
        : Object(runtime, prototype), m_helperKind(kind), m_underlying(static_cast<IteratorRecord&&>(underlying)),
          m_function(function), m_counter(counter)
    {
        // ThisIteratorHelperObject relies on this kind before casting a receiver to the class.
        SetKind(ObjectKind::IteratorHelper);
    }

    // Visits both records, the function and all concat sources, those already opened included,
    // because m_sources keeps its entries until Clear.
    void IteratorHelperObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        TraceIteratorRecord(visitor, m_underlying);
        TraceIteratorRecord(visitor, m_inner);
        if (m_function.IsObject())
            visitor.VisitCell(m_function.AsCell());
        for (const ConcatSource& source : m_sources)
        {
            if (source.openMethod.IsObject())
                visitor.VisitCell(source.openMethod.AsCell());
            if (source.iterable.IsObject())
                visitor.VisitCell(source.iterable.AsCell());
        }
    }

    void IteratorHelperObject::Clear() noexcept
    {
        Object::Clear();
        ReleaseIteratorRecord(m_underlying);
        ReleaseIteratorRecord(m_inner);
        m_function.Release();
        m_sources.Clear();
    }

    // Appends one source for StepConcat to open later. IteratorConcat calls it before the helper
    // is handed to script, so the list does not grow while it is being stepped.
    void IteratorHelperObject::AddConcatSource(const Value& openMethod, const Value& iterable)
    {
        m_sources.PushBack(ConcatSource{openMethod, iterable});
    }

    // Runs one step and wraps its outcome as a { value, done } object. After the source ends or a
    // step throws, the state is Completed and further calls give { undefined, true } without
    // touching the source again.
    void IteratorHelperObject::Next(Value& out)
    {
        Runtime* runtime = GetRuntime();
        // Reached when a callback or the source's own methods call next on this same helper during
        // a step. The check throws before m_state changes, so the outer step keeps its Running
        // state.
        if (m_state == State::Running)
            runtime->ThrowTypeError(core::StringView("Generator is already running"));
        if (m_state == State::Completed)
        {
            out = Value(CreateIterDoneResult(runtime));
            return;
        }
        m_state = State::Running;
        Value value;
        bool produced;
        // Catches everything, Termination and OutOfMemory included, as a helper left in Running
        // would answer each later call with the TypeError above.
        try
        {
            produced = Step(value);
        }
        catch (...)
        {
            m_state = State::Completed;
            throw;
        }
        // The state is settled before the result object is allocated, so a failure there cannot
        // leave the helper in Running.
        m_state = produced ? State::SuspendedYield : State::Completed;
        out = Value(produced ? CreateIterResultObject(runtime, value, false) : CreateIterDoneResult(runtime));
    }

    // Ends the helper early and closes its open iterators. On a completed helper it only makes a
    // done result, so calling it twice does not close the source twice.
    void IteratorHelperObject::Return(Value& out)
    {
        Runtime* runtime = GetRuntime();
        if (m_state == State::Running)
            runtime->ThrowTypeError(core::StringView("Generator is already running"));
        if (m_state != State::Completed)
        {
            // Read before m_state is overwritten: CloseSources needs to know whether the helper
            // stopped at a yielded value or was never started.
            const bool wasAtYield = m_state == State::SuspendedYield;
            m_state = State::Running;
            try
            {
                CloseSources(wasAtYield);
            }
            catch (...)
            {
                // An exception from a return method still completes the helper, so the closing is
                // not tried again.
                m_state = State::Completed;
                throw;
            }
            m_state = State::Completed;
        }
        out = Value(CreateIterDoneResult(runtime));
    }

    // Produces the next value into out and returns true, or returns false once the helper is
    // finished. Next has set the state to Running before this and marks the helper Completed on
    // false or on an exception.
    bool IteratorHelperObject::Step(Value& out)
    {
        Runtime* runtime = GetRuntime();
        switch (m_helperKind)
        {
        case HelperKind::Map:
        {
            Value value;
            if (!IteratorStepValue(runtime, m_underlying, value))
                return false;
            const Value arguments[2] = {value, Value::Number(m_counter)};
            // Counted before the call, after the old value was put in arguments: the first value
            // gets index 0, the second index 1.
            m_counter += 1;
            out = CallAndCloseIteratorOnThrow(runtime, m_underlying, m_function, arguments, 2);
            return true;
        }
        case HelperKind::Filter:
            // Loops until a value passes or the source ends, so one Next may take many source
            // steps. The index counts rejected values too: for 5, 6, 7 with only 7 passing, the
            // function sees 0, 1 and 2 within a single call.
            for (;;)
            {
                Value value;
                if (!IteratorStepValue(runtime, m_underlying, value))
                    return false;
                const Value arguments[2] = {value, Value::Number(m_counter)};
                m_counter += 1;
                // ToBoolean stands outside the guarded call because it cannot throw; only the
                // function itself can.
                if (ToBoolean(CallAndCloseIteratorOnThrow(runtime, m_underlying, m_function, arguments, 2)))
                {
                    out = static_cast<Value&&>(value);
                    return true;
                }
            }
        case HelperKind::Take:
            // The source is closed on the call after the last value, not together with it. With a
            // limit of 2 the counter goes 2, 1, 0 over two values and the third call closes the
            // source; with a limit of 0 the first call closes it without reading anything.
            if (m_counter == 0)
            {
                IteratorClose(runtime, m_underlying);
                return false;
            }
            // An infinite limit is never counted down, so the source alone decides when the helper
            // ends.
            if (std::isfinite(m_counter))
                m_counter -= 1;
            return IteratorStepValue(runtime, m_underlying, out);
        case HelperKind::Drop:
            // Skipping happens on the first call only, as the counter stays at 0 afterwards.
            // Dropping 2 from 5, 6, 7 steps over 5 and 6 and yields 7. An infinite count skips
            // until the source ends.
            while (m_counter > 0)
            {
                if (std::isfinite(m_counter))
                    m_counter -= 1;
                // Steps without reading the value, so a getter on a skipped result's value
                // property does not run.
                if (!IteratorStep(runtime, m_underlying))
                    return false;
            }
            return IteratorStepValue(runtime, m_underlying, out);
        case HelperKind::FlatMap:
            return StepFlatMap(out);
        case HelperKind::Concat:
            return StepConcat(out);
        }
        // All the cases above return or loop, so only a kind without a case gets here, and it
        // counts as finished.
        return false;
    }

    // Drains the current inner iterator, then maps the next outer value to a new one. For outer
    // values 1 and 2 mapped to [x, x * 10] the results are 1, 10, 2, 20, while the function sees
    // the indexes 0 and 1, since m_counter counts outer values only.
    bool IteratorHelperObject::StepFlatMap(Value& out)
    {
        Runtime* runtime = GetRuntime();
        for (;;)
        {
            if (m_innerAlive)
            {
                // A failing inner iterator is not closed itself, but the outer one is still in
                // good order and must be closed before the error goes on.
                try
                {
                    if (IteratorStepValue(runtime, m_inner, out))
                        return true;
                }
                catch (const ThrownValue& thrown)
                {
                    const Value exception = thrown.GetValue();
                    IteratorCloseAndThrow(runtime, m_underlying, exception);
                }
                // The inner iterator is finished, so the loop moves on to the outer source. An
                // empty inner iterator thus yields nothing and costs one more turn of the loop.
                m_innerAlive = false;
            }
            Value value;
            if (!IteratorStepValue(runtime, m_underlying, value))
                return false;
            const Value arguments[2] = {value, Value::Number(m_counter)};
            m_counter += 1;
            const Value mapped = CallAndCloseIteratorOnThrow(runtime, m_underlying, m_function, arguments, 2);
            // The mapped value may be no object, or its Symbol.iterator method may throw; either
            // way the outer iterator is closed first.
            try
            {
                m_inner = GetIteratorFlattenable(runtime, mapped, PrimitiveHandling::RejectPrimitives);
            }
            catch (const ThrownValue& thrown)
            {
                const Value exception = thrown.GetValue();
                IteratorCloseAndThrow(runtime, m_underlying, exception);
            }
            // Set only after m_inner holds a complete record; a failed opening leaves it false.
            m_innerAlive = true;
        }
    }

    // Opens the sources one after another, each only when the one before is used up. There is no
    // outer iterator, so errors go straight out with nothing to close, and sources not yet reached
    // are never opened.
    bool IteratorHelperObject::StepConcat(Value& out)
    {
        Runtime* runtime = GetRuntime();
        for (;;)
        {
            if (m_innerAlive)
            {
                if (IteratorStepValue(runtime, m_inner, out))
                    return true;
                m_innerAlive = false;
            }
            // Also ends a concat of no sources at once, as 0 >= 0 holds.
            if (m_nextSource >= m_sources.Count())
                return false;
            // Copies: the call may run script that touches this helper.
            const Value method = m_sources[m_nextSource].openMethod;
            const Value iterable = m_sources[m_nextSource].iterable;
            // Advanced before the source is opened, so the index always names the next unopened
            // source.
            ++m_nextSource;
            const Value iterator = javascript::Call(runtime, method, iterable, nullptr, 0);
            if (!iterator.IsObject())
                ThrowHelperDescribed(runtime, "{0} is not an object", iterator);
            m_inner = GetIteratorDirect(runtime, static_cast<Object*>(iterator.AsCell()));
            m_innerAlive = true;
        }
    }

    // Closes the inner iterator first, then the underlying one. An inner iterator is closed only
    // if the helper stopped at a yield. Concat has no underlying record and must leave before the
    // last line.
    void IteratorHelperObject::CloseSources(bool wasAtYield)
    {
        Runtime* runtime = GetRuntime();
        const bool closeInner = wasAtYield && m_innerAlive;
        m_innerAlive = false;
        if (m_helperKind == HelperKind::Concat)
        {
            if (closeInner)
                IteratorClose(runtime, m_inner);
            return;
        }
        if (closeInner)
        {
            // When closing the inner iterator throws, the underlying one still has to be closed;
            // the inner exception is the one that goes on.
            try
            {
                IteratorClose(runtime, m_inner);
            }
            catch (const ThrownValue& thrown)
            {
                const Value exception = thrown.GetValue();
                IteratorCloseAndThrow(runtime, m_underlying, exception);
            }
        }
        IteratorClose(runtime, m_underlying);
    }

    namespace
    {
        // Checks only that the receiver is an object. Any object will do, as its next method is
        // read later by GetIteratorDirect.
        Object* ThisIteratorReceiver(CallContext* context, const char* name)
        {
            if (!context->thisValue->IsObject())
            {
                core::String message;
                core::Format(message, "Iterator.prototype.{0} called on non-object", name);
                context->runtime->ThrowTypeError(message.View());
            }
            return static_cast<Object*>(context->thisValue->AsCell());
        }

        // Returns only when argument 0 can be called. Otherwise the receiver is closed and a
        // TypeError thrown, which is why callers run this before GetIteratorDirect: a bad argument
        // must not cause a read of next.
        void RequireCallableArgument(CallContext* context, Object* iterator)
        {
            const Value* argument = context->Argument(0);
            if (IsCallableHelperValue(*argument))
                return;
            core::String message;
            core::Format(message, "{0} is not a function", DescribeValue(context->runtime, *argument));
            CloseIteratorWithError(context->runtime, iterator, static_cast<uint8_t>(ErrorKind::TypeError), message.View());
        }

        // Looks in the realm current at the time of the call, so a new helper gets that realm's
        // prototype.
        Object* HelperIntrinsic(Runtime* runtime, uint32_t slot) { return runtime->CurrentRealm()->Intrinsic(slot); }

        // Shared by map, filter and flatMap. Nothing is stepped here; the first value is read when
        // script calls next on the new helper.
        void CreateIteratorHelper(Value* out, CallContext* context, IteratorHelperObject::HelperKind kind,
                                  const char* name)
        {
            Runtime* runtime = context->runtime;
            Object* iterator = ThisIteratorReceiver(context, name);
            RequireCallableArgument(context, iterator);
            IteratorRecord record = GetIteratorDirect(runtime, iterator);
            CellRef helper(runtime->GetHeap().NewCell<IteratorHelperObject>(
                runtime, HelperIntrinsic(runtime, IntrinsicSlot::IteratorHelperPrototype), kind,
                static_cast<IteratorRecord&&>(record), *context->Argument(0), 0.0));
            *out = Value(static_cast<CellRef&&>(helper));
        }

        // Shared by take and drop, which need a count in place of a function. The count is
        // converted and checked before next is read, and a failure in either closes the receiver.
        void CreateCountingIteratorHelper(Value* out, CallContext* context, IteratorHelperObject::HelperKind kind,
                                          const char* name)
        {
            Runtime* runtime = context->runtime;
            Object* iterator = ThisIteratorReceiver(context, name);
            double limit;
            // ToNumber may run script, such as a valueOf method, and throws on values like
            // symbols. The iterator is closed before that exception goes on.
            try
            {
                limit = ToNumber(runtime, *context->Argument(0));
            }
            catch (const ThrownValue& thrown)
            {
                IteratorRecord record;
                record.iterator = CellRef(iterator);
                const Value exception = thrown.GetValue();
                IteratorCloseAndThrow(runtime, record, exception);
            }
            // The sign is tested after truncation: -0.5 becomes 0 and is accepted, while -1 and
            // NaN fail. Infinity passes, but a finite limit above 9007199254740991 does not; up to
            // there, counting down by 1 is exact in a double.
            if (std::isnan(limit) || (std::isfinite(limit) && limit > 9007199254740991.0) ||
                ToIntegerOrInfinity(limit) < 0)
            {
                core::String message;
                core::Format(message, "{0} must be a number that is not negative",
                             DescribeValue(runtime, *context->Argument(0)));
                CloseIteratorWithError(runtime, iterator, static_cast<uint8_t>(ErrorKind::RangeError), message.View());
            }
            IteratorRecord record = GetIteratorDirect(runtime, iterator);
            CellRef helper(runtime->GetHeap().NewCell<IteratorHelperObject>(
                runtime, HelperIntrinsic(runtime, IntrinsicSlot::IteratorHelperPrototype), kind,
                static_cast<IteratorRecord&&>(record), Value(), ToIntegerOrInfinity(limit)));
            *out = Value(static_cast<CellRef&&>(helper));
        }

        using HelperKindValue = IteratorHelperObject::HelperKind;
        void IteratorPrototypeMap(Value* out, CallContext* context)
        {
            CreateIteratorHelper(out, context, HelperKindValue::Map, "map");
        }
        void IteratorPrototypeFilter(Value* out, CallContext* context)
        {
            CreateIteratorHelper(out, context, HelperKindValue::Filter, "filter");
        }
        void IteratorPrototypeTake(Value* out, CallContext* context)
        {
            CreateCountingIteratorHelper(out, context, HelperKindValue::Take, "take");
        }
        void IteratorPrototypeDrop(Value* out, CallContext* context)
        {
            CreateCountingIteratorHelper(out, context, HelperKindValue::Drop, "drop");
        }
        void IteratorPrototypeFlatMap(Value* out, CallContext* context)
        {
            CreateIteratorHelper(out, context, HelperKindValue::FlatMap, "flatMap");
        }

        // The kind check makes the cast valid, since script can call these methods on any
        // receiver. Without a match it throws and does not return.
        IteratorHelperObject* ThisIteratorHelperObject(CallContext* context, const char* name)
        {
            const Value* self = context->thisValue;
            if (self->IsObject() && static_cast<Object*>(self->AsCell())->Kind() == ObjectKind::IteratorHelper)
                return static_cast<IteratorHelperObject*>(self->AsCell());
            core::String message;
            core::Format(message, "Method %IteratorHelperPrototype%.{0} called on incompatible receiver {1}", name,
                         DescribeValue(context->runtime, *self));
            context->runtime->ThrowTypeError(message.View());
        }
        void IteratorHelperPrototypeNext(Value* out, CallContext* context)
        {
            IteratorHelperObject* helper = ThisIteratorHelperObject(context, "next");
            // Keeps a reference to the helper for the whole call, because Next runs script and
            // still uses the helper's fields afterwards.
            const Value held = *context->thisValue;
            helper->Next(*out);
        }
        void IteratorHelperPrototypeReturn(Value* out, CallContext* context)
        {
            IteratorHelperObject* helper = ThisIteratorHelperObject(context, "return");
            const Value held = *context->thisValue;
            helper->Return(*out);
        }

        WrapForValidIteratorObject* ThisWrapForValidIterator(CallContext* context, const char* name)
        {
            const Value* self = context->thisValue;
            if (self->IsObject() && static_cast<Object*>(self->AsCell())->Kind() == ObjectKind::WrapForValidIterator)
                return static_cast<WrapForValidIteratorObject*>(self->AsCell());
            core::String message;
            core::Format(message, "Method %WrapForValidIteratorPrototype%.{0} called on incompatible receiver {1}",
                         name, DescribeValue(context->runtime, *self));
            context->runtime->ThrowTypeError(message.View());
        }
        // Forwards to the wrapped iterator and returns its result object as it is, with no check
        // of its shape. The record's stored next method is used, so replacing next on the iterator
        // later has no effect.
        void WrapForValidIteratorPrototypeNext(Value* out, CallContext* context)
        {
            IteratorRecord& record = ThisWrapForValidIterator(context, "next")->Iterated();
            // Copies of both values are taken before the call, so script run by it cannot take
            // them away through the record.
            const Value iterator = Value::FromCell(record.iterator.Get());
            const Value next = record.nextMethod;
            *out = Call(context->runtime, next, iterator, nullptr, 0);
        }
        void WrapForValidIteratorPrototypeReturn(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            IteratorRecord& record = ThisWrapForValidIterator(context, "return")->Iterated();
            const Value iterator = Value::FromCell(record.iterator.Get());
            // Unlike next, the return method is looked up at each call. An iterator without one
            // yields a plain done result.
            const Value method = GetMethod(runtime, iterator, runtime->WellKnownName(WellKnown::Return));
            if (method.IsUndefined())
                *out = Value(CreateIterDoneResult(runtime));
            else
                *out = Call(runtime, method, iterator, nullptr, 0);
        }

        void IteratorConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // A plain call has no newTarget, and new Iterator() has the constructor itself as
            // newTarget; both are refused. A subclass reaching this through super() passes its own
            // constructor and gets an object with that constructor's prototype.
            if (context->newTarget == nullptr || context->newTarget == context->callee)
                runtime->ThrowTypeError(core::StringView("Abstract class Iterator not directly constructable"));
            CellRef prototype =
                runtime->GetPrototypeFromConstructor(*context, HelperIntrinsic(runtime, IntrinsicSlot::IteratorPrototype));
            *out = Value(CellRef(runtime->GetHeap().NewPlainObject(runtime, prototype.As<Object>())));
        }

        void IteratorFrom(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            IteratorRecord record =
                GetIteratorFlattenable(runtime, *context->Argument(0), PrimitiveHandling::IterateStringPrimitives);
            const Value iterator = Value::FromCell(record.iterator.Get());
            // An iterator that already inherits from this realm's Iterator.prototype has the
            // helper methods and is returned itself, the record being dropped. Others are wrapped
            // so that they gain those methods.
            if (OrdinaryHasInstance(runtime, Value::FromCell(HelperIntrinsic(runtime, IntrinsicSlot::Iterator)), iterator))
            {
                *out = iterator;
                return;
            }
            CellRef wrapper(runtime->GetHeap().NewCell<WrapForValidIteratorObject>(
                runtime, HelperIntrinsic(runtime, IntrinsicSlot::WrapForValidIteratorPrototype),
                static_cast<IteratorRecord&&>(record)));
            *out = Value(static_cast<CellRef&&>(wrapper));
        }

        // Checks every argument and reads its Symbol.iterator method now, but opens none of them,
        // so a bad item throws with nothing to close. StepConcat makes the calls later, in
        // argument order.
        void IteratorConcat(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef helper(runtime->GetHeap().NewCell<IteratorHelperObject>(
                runtime, HelperIntrinsic(runtime, IntrinsicSlot::IteratorHelperPrototype), HelperKindValue::Concat,
                IteratorRecord(), Value(), 0.0));
            for (uint64_t i = 0; i < context->count; ++i)
            {
                const Value& item = context->arguments[i];
                // Strings are refused here even though they are iterable.
                if (!item.IsObject())
                    ThrowHelperDescribed(runtime, "{0} is not an object", item);
                const Value method = GetMethod(runtime, item, runtime->WellKnownName(WellKnown::SymbolIterator));
                if (method.IsUndefined())
                    ThrowHelperDescribed(runtime, "{0} is not iterable", item);
                helper.As<IteratorHelperObject>()->AddConcatSource(method, item);
            }
            *out = Value(static_cast<CellRef&&>(helper));
        }

        // The consuming methods.
        void IteratorPrototypeReduce(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            Object* iterator = ThisIteratorReceiver(context, "reduce");
            RequireCallableArgument(context, iterator);
            IteratorRecord record = GetIteratorDirect(runtime, iterator);
            Value accumulator;
            double counter = 0;
            // Tests the argument count, not the value, so an explicit undefined is a valid initial
            // value. Without one, the first value becomes the accumulator and calls start at index
            // 1: summing 1, 2, 3 calls with (1, 2, 1) and (3, 3, 2) and gives 6.
            if (context->count < 2)
            {
                if (!IteratorStepValue(runtime, record, accumulator))
                    runtime->ThrowTypeError(core::StringView("Reduce of empty iterator with no initial value"));
                counter = 1;
            }
            else
                accumulator = context->arguments[1];
            const Value reducer = *context->Argument(0);
            Value value;
            while (IteratorStepValue(runtime, record, value))
            {
                const Value arguments[3] = {accumulator, value, Value::Number(counter)};
                accumulator = CallAndCloseIteratorOnThrow(runtime, record, reducer, arguments, 3);
                counter += 1;
            }
            *out = static_cast<Value&&>(accumulator);
        }

        void IteratorPrototypeToArray(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Takes no function, so the receiver is the only thing to check. Script errors in the
            // loop come from the iterator itself, and therefore nothing closes it.
            IteratorRecord record = GetIteratorDirect(runtime, ThisIteratorReceiver(context, "toArray"));
            CellRef array = runtime->NewArray();
            Value value;
            while (IteratorStepValue(runtime, record, value))
                array.As<ArrayObject>()->Push(value);
            *out = Value(static_cast<CellRef&&>(array));
        }

        void IteratorPrototypeForEach(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            Object* iterator = ThisIteratorReceiver(context, "forEach");
            RequireCallableArgument(context, iterator);
            IteratorRecord record = GetIteratorDirect(runtime, iterator);
            const Value function = *context->Argument(0);
            double counter = 0;
            Value value;
            while (IteratorStepValue(runtime, record, value))
            {
                const Value arguments[2] = {value, Value::Number(counter)};
                // The function's result is dropped; it cannot stop the loop except by throwing,
                // which closes the iterator.
                CallAndCloseIteratorOnThrow(runtime, record, function, arguments, 2);
                counter += 1;
            }
            *out = Value();
        }

        enum class IteratorTestMode : uint8_t
        {
            Some = 0,
            Every = 1,
            Find = 2,
        };

        // One loop for some, every and find, which differ in the predicate result that stops them
        // and in what they return then or at the end.
        void TestEachIteratorValue(Value* out, CallContext* context, IteratorTestMode mode, const char* name)
        {
            Runtime* runtime = context->runtime;
            Object* iterator = ThisIteratorReceiver(context, name);
            RequireCallableArgument(context, iterator);
            IteratorRecord record = GetIteratorDirect(runtime, iterator);
            const Value predicate = *context->Argument(0);
            double counter = 0;
            Value value;
            while (IteratorStepValue(runtime, record, value))
            {
                const Value arguments[2] = {value, Value::Number(counter)};
                const bool passed = ToBoolean(CallAndCloseIteratorOnThrow(runtime, record, predicate, arguments, 2));
                counter += 1;
                // Every goes on while the predicate passes, Some and Find go on while it fails. A
                // true result under Some makes this true == false, so the loop stops; under Every
                // it is true == true and the loop continues.
                if (passed == (mode == IteratorTestMode::Every))
                    continue;
                // The source has more to give, so it is closed before the answer is stored. If its
                // return method throws, that error takes the place of the answer.
                IteratorClose(runtime, record);
                if (mode == IteratorTestMode::Find)
                    *out = static_cast<Value&&>(value);
                else
                    *out = Value::Boolean(mode == IteratorTestMode::Some);
                // Running off the end below gives the opposite answers: undefined for Find, false
                // for Some and true for Every, which are also the results for an empty iterator.
                return;
            }
            *out = mode == IteratorTestMode::Find ? Value() : Value::Boolean(mode == IteratorTestMode::Every);
        }
        void IteratorPrototypeSome(Value* out, CallContext* context)
        {
            TestEachIteratorValue(out, context, IteratorTestMode::Some, "some");
        }
        void IteratorPrototypeEvery(Value* out, CallContext* context)
        {
            TestEachIteratorValue(out, context, IteratorTestMode::Every, "every");
        }
        void IteratorPrototypeFind(Value* out, CallContext* context)
        {
            TestEachIteratorValue(out, context, IteratorTestMode::Find, "find");
        }

        // Makes assignment through the prototype's accessors act like assignment to an ordinary
        // property: the value lands on the receiver, and Iterator.prototype itself cannot be
        // changed this way.
        void SetterThatIgnoresPrototypeProperties(CallContext* context, PrimitiveString* key)
        {
            Runtime* runtime = context->runtime;
            const Value* self = context->thisValue;
            if (!self->IsObject())
                runtime->ThrowTypeError(core::StringView("Iterator.prototype's setters take an object"));
            Object* object = static_cast<Object*>(self->AsCell());
            if (object == HelperIntrinsic(runtime, IntrinsicSlot::IteratorPrototype))
                runtime->ThrowTypeError(core::StringView("Cannot assign to read only property of Iterator.prototype"));
            PropertyDescriptor existing;
            bool stored;
            // Without an own property it is defined directly. Calling Set instead would find the
            // inherited accessor and enter this setter again without end.
            if (!object->GetOwnProperty(key, existing))
                stored = object->DefineOwnProperty(key,
                                                   PropertyDescriptor::Data(*context->Argument(0), PropertyAttribute::Default));
            else
                stored = object->Set(key, *context->Argument(0), *self);
            // Either path reports false when the object refuses the change, for example when it is
            // not extensible.
            if (!stored)
                runtime->ThrowTypeError(core::StringView("Cannot assign to read only property"));
        }
        void IteratorPrototypeGetConstructor(Value* out, CallContext* context)
        {
            *out = Value::FromCell(HelperIntrinsic(context->runtime, IntrinsicSlot::Iterator));
        }
        void IteratorPrototypeSetConstructor(Value* out, CallContext* context)
        {
            SetterThatIgnoresPrototypeProperties(context, context->runtime->WellKnownName(WellKnown::Constructor));
            *out = Value();
        }
        void IteratorPrototypeGetToStringTag(Value* out, CallContext* context)
        {
            *out = Value(context->runtime->NewString(core::StringView("Iterator")));
        }
        void IteratorPrototypeSetToStringTag(Value* out, CallContext* context)
        {
            SetterThatIgnoresPrototypeProperties(context, context->runtime->WellKnownName(WellKnown::SymbolToStringTag));
            *out = Value();
        }
    }

    // Requires the IteratorPrototype intrinsic to exist in the current realm already. The three
    // intrinsics stored here are the ones HelperIntrinsic fetches later, so this must run before
    // script can reach any of the methods.
    void Runtime::SetUpIteratorHelpers()
    {
        Realm* realm = CurrentRealm();
        Object* iteratorPrototype = realm->Intrinsic(IntrinsicSlot::IteratorPrototype);
        CellRef iterator = NewConstructor(core::StringView("Iterator"), IteratorConstructor, 0, iteratorPrototype);
        realm->SetIntrinsic(IntrinsicSlot::Iterator, iterator.As<Object>());
        DefineNativeMethodOnDemand(iterator.As<Object>(), core::StringView("from"), IteratorFrom, 1, nullptr);
        DefineNativeMethodOnDemand(iterator.As<Object>(), core::StringView("concat"), IteratorConcat, 0, nullptr);

        // The accessor replaces the data property the constructor made.
        iteratorPrototype->RemovePropertyAt(static_cast<uint32_t>(
            iteratorPrototype->FindProperty(WellKnownName(WellKnown::Constructor))));
        // As an accessor, constructor can be assigned on objects that inherit from the prototype,
        // which then get their own property through the setter. toStringTag is set up the same way
        // below.
        DefineNativeAccessorNow(iteratorPrototype, core::StringView("constructor"), IteratorPrototypeGetConstructor,
                                IteratorPrototypeSetConstructor, PropertyAttribute::Configurable, nullptr);
        CellRef tagGetter = NewNativeFunction(core::StringView("get [Symbol.toStringTag]"),
                                              IteratorPrototypeGetToStringTag, 0, nullptr);
        CellRef tagSetter = NewNativeFunction(core::StringView("set [Symbol.toStringTag]"),
                                              IteratorPrototypeSetToStringTag, 1, nullptr);
        iteratorPrototype->DefineAccessorProperty(WellKnownName(WellKnown::SymbolToStringTag), tagGetter.As<Object>(),
                                                  tagSetter.As<Object>(), PropertyAttribute::Configurable);
        // Each length is the argument count the script function reports. For reduce it is 1, as
        // the initial value is optional, and toArray takes no argument.
        static constexpr struct
        {
            const char* name;
            NativeCallback callback;
            int32_t length;
        } Methods[] = {
            {"map", IteratorPrototypeMap, 1},         {"filter", IteratorPrototypeFilter, 1},
            {"take", IteratorPrototypeTake, 1},       {"drop", IteratorPrototypeDrop, 1},
            {"flatMap", IteratorPrototypeFlatMap, 1}, {"reduce", IteratorPrototypeReduce, 1},
            {"toArray", IteratorPrototypeToArray, 0}, {"forEach", IteratorPrototypeForEach, 1},
            {"some", IteratorPrototypeSome, 1},       {"every", IteratorPrototypeEvery, 1},
            {"find", IteratorPrototypeFind, 1},
        };
        for (const auto& method : Methods)
            DefineNativeMethodOnDemand(iteratorPrototype, core::StringView(method.name), method.callback,
                                       method.length, nullptr);

        // Inherits from the iterator prototype, so helpers can be chained: the result of map has
        // filter, take and the rest.
        CellRef helperPrototype(GetHeap().NewPlainObject(this, iteratorPrototype));
        DefineNativeMethodOnDemand(helperPrototype.As<Object>(), core::StringView("next"),
                                   IteratorHelperPrototypeNext, 0, nullptr);
        DefineNativeMethodOnDemand(helperPrototype.As<Object>(), core::StringView("return"), IteratorHelperPrototypeReturn, 0,
                                   nullptr);
        helperPrototype.As<Object>()->SetOwnProperty(
            WellKnownName(WellKnown::SymbolToStringTag),
            PropertyDescriptor::Data(Value(NewString(core::StringView("Iterator Helper"))), PropertyAttribute::Configurable));
        realm->SetIntrinsic(IntrinsicSlot::IteratorHelperPrototype, helperPrototype.As<Object>());

        // Also inherits from the iterator prototype, which is how an iterator wrapped by
        // Iterator.from gains the helper methods.
        CellRef wrapPrototype(GetHeap().NewPlainObject(this, iteratorPrototype));
        DefineNativeMethodOnDemand(wrapPrototype.As<Object>(), core::StringView("next"), WrapForValidIteratorPrototypeNext, 0,
                                   nullptr);
        DefineNativeMethodOnDemand(wrapPrototype.As<Object>(), core::StringView("return"),
                                   WrapForValidIteratorPrototypeReturn, 0,
                                   nullptr);
        realm->SetIntrinsic(IntrinsicSlot::WrapForValidIteratorPrototype, wrapPrototype.As<Object>());
    }
}
