#pragma once

// Weak references for script: javascript::WeakRefObject (WeakRef) and
// javascript::FinalizationRegistryObject (FinalizationRegistry) with its
// registration record TargetSlot. Both learn of a target's death through
// javascript::WeakSlot registrations; scripts see deaths only at the
// outermost microtask checkpoint: an object read through a WeakRef is kept
// alive until then, and cleanup callbacks run only from there
// (javascript::Runtime::RunPendingCleanups).
//
// Objects and symbols that are not registered (Symbol.for) can be held
// weakly; a symbol never dies, so it is simply held. The built-ins throw
// TypeErrors with the messages of the language's library; a cleanup callback
// may throw anything script throws. Growth raises core::OutOfMemory.
// Everything runs on the runtime's thread.

#include "core/Array.h"
#include "core/Pointer.h"
#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    class Realm;
    struct CallContext;

    // Objects, and symbols that Symbol.for did not register.
    bool CanBeHeldWeakly(Runtime* runtime, const Value& value) noexcept;

    class WeakRefObject final : public Object
    {
    public:
        WeakRefObject(Runtime* runtime, Object* prototype, const Value& target);
        ~WeakRefObject() override;

        void Clear() noexcept override;

        // The live target, the held symbol, or undefined once the target died.
        Value Target() const noexcept;

    private:
        WeakSlot m_slot;
        Value m_held;
    };

    class FinalizationRegistryObject final : public Object
    {
    public:
        // One registration; its WeakSlot part is registered on an object target.
        class TargetSlot final : public WeakSlot
        {
        public:
            explicit TargetSlot(FinalizationRegistryObject* owner) noexcept : registry(owner) {}
            ~TargetSlot() override;
            // Queues the registry's cleanup.
            void TargetDied() override;
            // Dead: no target left and not a symbol registration.
            bool IsDead() const noexcept { return Target() == nullptr && !targetValue.IsSymbol(); }

            FinalizationRegistryObject* registry;
            Value targetValue;
            Value heldValue;
            WeakSlot tokenSlot;
            Value tokenValue;
        };

        FinalizationRegistryObject(Runtime* runtime, Object* prototype, const Value& callback, Realm* realm,
                                   Realm* incumbentRealm);
        ~FinalizationRegistryObject() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        void Register(const Value& target, const Value& heldValue, const Value& token);
        // Takes the record out (its weak slots unregistered).
        core::Ptr<TargetSlot> RemoveAt(uint64_t index);
        // Removes every record registered with the token; true when any was.
        bool Unregister(const Value& token);
        // Queues the registry once on the runtime's pending-cleanup list.
        void ScheduleCleanup();
        // Calls the callback for each dead record, removing it first.
        void Cleanup();
        bool HasDeadRecords() const noexcept;

        uint64_t RegistrationCount() const noexcept { return m_registrations.Count(); }
        const TargetSlot& RegistrationAt(uint64_t index) const noexcept { return *m_registrations[index]; }
        uint64_t ChangeCounter() const noexcept { return m_changeCounter; }
        bool CleanupQueued() const noexcept { return m_cleanupQueued; }
        Realm* GetRegistryRealm() const noexcept { return m_realm.As<Realm>(); }

    private:
        void DestroyRegistrations() noexcept;

        Value m_callback;
        CellRef m_realm;
        CellRef m_incumbentRealm;
        core::Array<core::Ptr<TargetSlot>> m_registrations;
        uint64_t m_changeCounter = 0;
        bool m_cleanupQueued = false;
    };

    // The receiver check of the registry's methods.
    FinalizationRegistryObject* ThisFinalizationRegistry(CallContext* context, core::StringView methodName);

    // WeakRef and FinalizationRegistry with their prototypes (numbered slots
    // 29 and 30) in the current realm.
    void SetUpWeakReferences(Runtime* runtime);
}
