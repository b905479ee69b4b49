/*
 * Implements the script-visible WeakRef and FinalizationRegistry objects, from their constructors
 * and methods down to the cleanup run. A weak reference to an object is a slot registered with the
 * heap, while a symbol is stored as an ordinary value. When a registered target dies, its slot
 * asks the owning registry to queue itself on the runtime's pending list, and no script runs at
 * that moment. Later RunPendingCleanups takes one registry off the list and its Cleanup calls the
 * script callback for dead records. Because that callback can re-enter the registry, records are
 * detached before script runs and a change counter tells the loop when its position is stale.
 */
#include "javascript/runtime/WeakReferences.h"

#include "core/Format.h"
#include "javascript/builtins/CollectionBuiltins.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // These indexes tie SetUpWeakReferences, which fills the slots, to the constructors, which
        // read them back as default prototypes; both sides must use the same number.
        constexpr uint32_t WeakRefPrototypeSlot = 29;
        constexpr uint32_t FinalizationRegistryPrototypeSlot = 30;

        // The pattern's {0} receives the described value. Callers place no return after this call,
        // so it must never come back: the code below their checks assumes the value was accepted.
        [[noreturn]] void ThrowWithWeakValue(Runtime* runtime, const char* pattern, const Value& value)
        {
            core::String message;
            core::Format(message, pattern, DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        [[noreturn]] void ThrowIncompatibleWeakReceiver(CallContext* context, core::StringView methodName)
        {
            core::String message;
            core::Format(message, "Method {0} called on incompatible receiver {1}", methodName,
                         DescribeValue(context->runtime, *context->thisValue));
            context->runtime->ThrowTypeError(message.View());
        }

        void WeakRefConstruct(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor WeakRef requires 'new'"));
            const Value& target = *context->Argument(0);
            // This check also covers a call without arguments, as undefined is neither an object
            // nor a symbol.
            if (!CanBeHeldWeakly(runtime, target))
                ThrowWithWeakValue(runtime, "Invalid value used as weak ref target: {0}", target);
            CellRef prototype =
                runtime->GetPrototypeFromConstructor(*context, runtime->CurrentRealm()->Intrinsic(WeakRefPrototypeSlot));
            CellRef object(runtime->GetHeap().NewCell<WeakRefObject>(runtime, prototype.As<Object>(), target));
            // A new WeakRef counts as a read of its target, so the object joins the kept-alive set
            // and cannot disappear before the current job is over. Symbols need no entry because
            // the WeakRef holds them itself.
            if (target.IsObject())
                runtime->KeptAlive().TryEmplace(target.AsCell());
            *out = Value(static_cast<CellRef&&>(object));
        }

        void WeakRefDeref(Value* out, CallContext* context)
        {
            const Value& receiver = *context->thisValue;
            // The kind test must come before the cast to WeakRefObject below, because script can
            // call this method on any receiver.
            if (!receiver.IsObject() || static_cast<Object*>(receiver.AsCell())->Kind() != ObjectKind::WeakRef)
                ThrowIncompatibleWeakReceiver(context, core::StringView("WeakRef.prototype.deref"));
            *out = static_cast<WeakRefObject*>(receiver.AsCell())->Target();
            // Each successful read renews the protection, so two deref calls in one job cannot see
            // the object first and undefined afterwards. A dead target gives undefined and adds
            // nothing.
            if (out->IsObject())
                context->runtime->KeptAlive().TryEmplace(out->AsCell());
        }

        void RegistryConstruct(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor FinalizationRegistry requires 'new'"));
            const Value& callback = *context->Argument(0);
            if (!callback.IsObject() || !static_cast<Object*>(callback.AsCell())->IsCallable())
                ThrowWithWeakValue(runtime, "FinalizationRegistry: cleanup must be callable, not {0}", callback);
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(FinalizationRegistryPrototypeSlot));
            ScriptRunner* runner = runtime->GetScriptRunner();
            // Without a script runner the incumbent realm stays null, which is why Trace tests it
            // before visiting.
            Realm* incumbent = runner != nullptr ? runner->GetIncumbentRealm() : nullptr;
            *out = Value(CellRef(runtime->GetHeap().NewCell<FinalizationRegistryObject>(
                runtime, prototype.As<Object>(), callback, runtime->CurrentRealm(), incumbent)));
        }

        // All three arguments are checked before the registry is touched, so a TypeError leaves
        // its records as they were.
        void RegistryRegister(Value* out, CallContext* context)
        {
            FinalizationRegistryObject* registry =
                ThisFinalizationRegistry(context, core::StringView("FinalizationRegistry.prototype.register"));
            Runtime* runtime = context->runtime;
            const Value& target = *context->Argument(0);
            const Value& heldValue = *context->Argument(1);
            const Value& token = *context->Argument(2);
            if (!CanBeHeldWeakly(runtime, target))
                ThrowWithWeakValue(runtime, "Invalid value used as finalization registry target: {0}", target);
            // A held value is kept strongly, so holding the target itself would keep it from ever
            // dying. Comparing tags first skips the full comparison for values of different types.
            if (heldValue.Tag() == target.Tag() && IsStrictlyEqual(heldValue, target))
                runtime->ThrowTypeError(
                    core::StringView("FinalizationRegistry.prototype.register: target and held value must not be the same"));
            // The token is optional: undefined passes and gives a record that no unregister call
            // can match.
            if (!token.IsUndefined() && !CanBeHeldWeakly(runtime, token))
                ThrowWithWeakValue(runtime, "Invalid value used as unregister token: {0}", token);
            registry->Register(target, heldValue, token);
            *out = Value();
        }

        void RegistryUnregister(Value* out, CallContext* context)
        {
            FinalizationRegistryObject* registry =
                ThisFinalizationRegistry(context, core::StringView("FinalizationRegistry.prototype.unregister"));
            const Value& token = *context->Argument(0);
            // Undefined is rejected here, unlike in register. The check also guarantees Unregister
            // an object or a symbol, which its comparison relies on.
            if (!CanBeHeldWeakly(context->runtime, token))
                ThrowWithWeakValue(context->runtime, "Invalid value used as unregister token: {0}", token);
            *out = Value::Boolean(registry->Unregister(token));
        }
    }

    // Symbols are compared by identity against the runtime's registered ones, not by description:
    // Symbol.for("a") gives false, while a separate Symbol("a") gives true. The scan is linear in
    // the number of registered symbols. Numbers, strings and other primitives give false.
    bool CanBeHeldWeakly(Runtime* runtime, const Value& value) noexcept
    {
        if (value.IsObject())
            return true;
        if (!value.IsSymbol())
            return false;
        for (const StringRef& registered : runtime->RegisteredSymbols())
            if (registered.Get() == value.AsString())
                return false;
        return true;
    }

    // Exactly one of the two members is filled. Since m_held never receives an object, the WeakRef
    // owns no strong reference to an object target.
    WeakRefObject::WeakRefObject(Runtime* runtime, Object* prototype, const Value& target) : Object(runtime, prototype)
    {
        SetKind(ObjectKind::WeakRef);
        if (target.IsObject())
            runtime->GetHeap().SetWeakTarget(m_slot, target.AsCell());
        else
            m_held = target;
    }

    WeakRefObject::~WeakRefObject()
    {
        // The heap must forget the slot before its memory goes, or a later death of the target
        // would reach a destroyed slot.
        if (Heap* heap = GetHeap())
            heap->ClearWeakSlot(m_slot);
        m_held.Release();
    }

    void WeakRefObject::Clear() noexcept
    {
        Object::Clear();
        if (Heap* heap = GetHeap())
            heap->ClearWeakSlot(m_slot);
        m_held.Release();
    }

    // For an object target m_held was never set, so once the slot is empty the same return yields
    // undefined; for a symbol the slot is empty from the start and m_held is the answer.
    Value WeakRefObject::Target() const noexcept
    {
        if (Cell* target = m_slot.Target())
            return Value::FromCell(target);
        return m_held;
    }

    FinalizationRegistryObject::TargetSlot::~TargetSlot()
    {
        tokenValue.Release();
        heldValue.Release();
        targetValue.Release();
    }

    // The raw registry pointer stays valid here because the registry owns its records and
    // unregisters their slots before letting them go.
    void FinalizationRegistryObject::TargetSlot::TargetDied() { registry->ScheduleCleanup(); }

    FinalizationRegistryObject::FinalizationRegistryObject(Runtime* runtime, Object* prototype, const Value& callback,
                                                           Realm* realm, Realm* incumbentRealm)
        : Object(runtime, prototype), m_callback(callback), m_realm(realm), m_incumbentRealm(incumbentRealm)
    {
        SetKind(ObjectKind::FinalizationRegistry);
    }

    FinalizationRegistryObject::~FinalizationRegistryObject()
    {
        DestroyRegistrations();
        m_incumbentRealm.Reset();
        m_realm.Reset();
        m_callback.Release();
    }

    void FinalizationRegistryObject::DestroyRegistrations() noexcept
    {
        // Moved out first, so nothing reached from a release sees a record
        // being destroyed; every slot is unregistered before any record goes.
        core::Array<core::Ptr<TargetSlot>> records = static_cast<core::Array<core::Ptr<TargetSlot>>&&>(m_registrations);
        for (core::Ptr<TargetSlot>& record : records)
        {
            if (Heap* heap = GetHeap())
            {
                heap->ClearWeakSlot(*record);
                heap->ClearWeakSlot(record->tokenSlot);
            }
        }
        records.Clear();
    }

    // Reports the strong references only. Targets and tokens that are objects sit in weak slots
    // and must not be visited, or the registry would appear to own them; targetValue and
    // tokenValue hold nothing but symbols.
    void FinalizationRegistryObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        if (m_callback.IsObject())
            visitor.VisitCell(m_callback.AsCell());
        if (m_realm)
            visitor.VisitCell(m_realm.Get());
        if (m_incumbentRealm)
            visitor.VisitCell(m_incumbentRealm.Get());
        for (const core::Ptr<TargetSlot>& record : m_registrations)
            if (record->heldValue.IsObject())
                visitor.VisitCell(record->heldValue.AsCell());
    }

    // The records are destroyed last, after the callback and realms are gone, so code reached from
    // releasing a held value finds an already emptied registry. The counter moves as for any other
    // change to the list.
    void FinalizationRegistryObject::Clear() noexcept
    {
        Object::Clear();
        core::Array<core::Ptr<TargetSlot>> records = static_cast<core::Array<core::Ptr<TargetSlot>>&&>(m_registrations);
        for (core::Ptr<TargetSlot>& record : records)
        {
            if (Heap* heap = GetHeap())
            {
                heap->ClearWeakSlot(*record);
                heap->ClearWeakSlot(record->tokenSlot);
            }
        }
        ++m_changeCounter;
        m_callback.Release();
        m_realm.Reset();
        m_incumbentRealm.Reset();
        records.Clear();
    }

    // Expects arguments already checked by RegistryRegister. The heap is given the addresses of
    // slots inside the record, so each record is allocated on its own and stays put when the array
    // grows or shifts.
    void FinalizationRegistryObject::Register(const Value& target, const Value& heldValue, const Value& token)
    {
        Heap& heap = GetRuntime()->GetHeap();
        core::Ptr<TargetSlot> record(new TargetSlot(this));
        // Growing the array can fail, so it happens before any slot is registered; a failure then
        // discards a record the heap knows nothing about, and the PushBack below has its room.
        m_registrations.ReserveMore(1);
        if (target.IsObject())
            heap.SetWeakTarget(*record, target.AsCell());
        else
            record->targetValue = target;
        record->heldValue = heldValue;
        if (token.IsObject())
            heap.SetWeakTarget(record->tokenSlot, token.AsCell());
        else if (token.IsSymbol())
            record->tokenValue = token;
        m_registrations.PushBack(static_cast<core::Ptr<TargetSlot>&&>(record));
        ++m_changeCounter;
    }

    // The caller receives ownership and so decides when the held value is released. With both
    // slots unregistered, a later death of the target or token no longer reaches the record.
    core::Ptr<FinalizationRegistryObject::TargetSlot> FinalizationRegistryObject::RemoveAt(uint64_t index)
    {
        core::Ptr<TargetSlot> record = static_cast<core::Ptr<TargetSlot>&&>(m_registrations[index]);
        m_registrations.RemoveAt(index);
        ++m_changeCounter;
        if (Heap* heap = GetHeap())
        {
            heap->ClearWeakSlot(*record);
            heap->ClearWeakSlot(record->tokenSlot);
        }
        return record;
    }

    // Compares object tokens through the weak slot and symbol tokens by identity. A token that has
    // died leaves a null slot, which matches no live object. With tokens T, T, U and a call for T,
    // index 0 is removed twice, then U is passed over, and the result is true.
    bool FinalizationRegistryObject::Unregister(const Value& token)
    {
        bool removed = false;
        for (uint64_t i = 0; i < m_registrations.Count();)
        {
            const TargetSlot& record = *m_registrations[i];
            const bool matches = token.IsObject() ? record.tokenSlot.Target() == token.AsCell()
                                                  : record.tokenValue.IsSymbol() && record.tokenValue.AsString() == token.AsString();
            if (matches)
            {
                // The returned record is destroyed at the end of this statement, so the record
                // reference above must not be used afterwards. The index stays, as it now names a
                // record not yet examined.
                RemoveAt(i);
                removed = true;
            }
            else
            {
                ++i;
            }
        }
        return removed;
    }

    bool FinalizationRegistryObject::HasDeadRecords() const noexcept
    {
        for (const core::Ptr<TargetSlot>& record : m_registrations)
            if (record->IsDead())
                return true;
        return false;
    }

    // The flag makes many deaths cost one queue entry: if three targets die before the next run,
    // the registry is queued once and Cleanup finds all three.
    void FinalizationRegistryObject::ScheduleCleanup()
    {
        if (m_cleanupQueued || Count() == 0)
            return;
        m_cleanupQueued = true;
        Runtime* runtime = GetRuntime();
        if (runtime == nullptr || runtime->IsShuttingDown())
            return;
        runtime->PendingCleanups().PushBack(CellRef(this));
    }

    void FinalizationRegistryObject::Cleanup()
    {
        // Cleared before any callback runs, so a target dying during the loop, or a callback that
        // throws, can queue the registry again.
        m_cleanupQueued = false;
        // The callback may drop script's last reference to the registry, and the loop still reads
        // members after the call.
        CellRef hold(this);
        Runtime* runtime = GetRuntime();
        uint64_t i = 0;
        while (i < m_registrations.Count())
        {
            if (!m_registrations[i]->IsDead())
            {
                ++i;
                continue;
            }
            Value heldValue;
            {
                // The record leaves the list before the call, so a callback that throws is not
                // given the same record again. The inner block destroys the record, and only the
                // local heldValue keeps the value alive for the callback.
                core::Ptr<TargetSlot> record = RemoveAt(i);
                heldValue = static_cast<Value&&>(record->heldValue);
            }
            // Read after RemoveAt, whose own increment must not count as a change made by the
            // callback.
            const uint64_t noted = m_changeCounter;
            {
                IncumbentRealmScope incumbent(runtime, m_incumbentRealm.As<Realm>());
                const Value thisValue;
                javascript::Call(runtime, m_callback, thisValue, &heldValue, 1);
            }
            // If the callback registered or unregistered something, i may point past unexamined
            // records, so the scan restarts. For a list of live, dead, dead with an idle callback,
            // i goes to 1 and stays there for both removals; had the first callback registered a
            // target, i would return to 0. Restarting repeats no callback, since handled records
            // are gone.
            if (m_changeCounter != noted)
                i = 0;
        }
    }

    // Never returns null: a wrong receiver ends in a TypeError carrying the given method name.
    FinalizationRegistryObject* ThisFinalizationRegistry(CallContext* context, core::StringView methodName)
    {
        const Value& receiver = *context->thisValue;
        if (!receiver.IsObject() || static_cast<Object*>(receiver.AsCell())->Kind() != ObjectKind::FinalizationRegistry)
            ThrowIncompatibleWeakReceiver(context, methodName);
        return static_cast<FinalizationRegistryObject*>(receiver.AsCell());
    }

    // The constructors take the prototype made here directly, while later instances look it up
    // through the numbered slot. The register method reports a length of 2 although it reads a
    // third argument, because the token is optional.
    void SetUpWeakReferences(Runtime* runtime)
    {
        Object* objectPrototype = runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype);
        const CellRef weakRef = NewTaggedPrototype(runtime, objectPrototype, WeakRefPrototypeSlot, "WeakRef");
        Object* weakRefPrototype = weakRef.As<Object>();
        runtime->NewConstructor(core::StringView("WeakRef"), WeakRefConstruct, 1, weakRefPrototype);
        runtime->DefineNativeMethodOnDemand(weakRefPrototype, core::StringView("deref"), WeakRefDeref, 0, nullptr);

        const CellRef registry =
            NewTaggedPrototype(runtime, objectPrototype, FinalizationRegistryPrototypeSlot, "FinalizationRegistry");
        Object* registryPrototype = registry.As<Object>();
        runtime->NewConstructor(core::StringView("FinalizationRegistry"), RegistryConstruct, 1, registryPrototype);
        runtime->DefineNativeMethodOnDemand(registryPrototype, core::StringView("register"), RegistryRegister, 2, nullptr);
        runtime->DefineNativeMethodOnDemand(registryPrototype, core::StringView("unregister"), RegistryUnregister, 1, nullptr);
    }

    // Handles one registry per call, oldest first, and needs a non-empty pending list. False means
    // execution was terminated; a callback's exception still gives true.
    bool Runtime::RunPendingCleanups()
    {
        // The reference is moved out and the entry removed before script runs, as callbacks can
        // cause new entries to be appended to this same list.
        CellRef registry = static_cast<CellRef&&>(m_pendingCleanups[0]);
        m_pendingCleanups.RemoveAt(0);
        FinalizationRegistryObject* object = registry.As<FinalizationRegistryObject>();
        RealmScope realm(this, object->GetRegistryRealm());
        EntryRealmScope entryRealm(this, object->GetRegistryRealm());
        try
        {
            object->Cleanup();
        }
        catch (const ThrownValue& thrown)
        {
            if (m_errorHook != nullptr)
                m_errorHook(this, &thrown.GetValue(), nullptr, m_errorHookContext);
            // The throw ended Cleanup early. With A, B and C dead and a throw on A, A is already
            // removed and B and C wait for the requeued run. If a death during the callback queued
            // the registry already, ScheduleCleanup adds no second entry.
            if (object->HasDeadRecords())
                object->ScheduleCleanup();
        }
        catch (const Termination&)
        {
            return false;
        }
        return true;
    }
}
