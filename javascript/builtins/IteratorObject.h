#pragma once

// javascript::IteratorObject: the one class behind the built-in iterators
// (Array, String, RegExp String, Map and Set Iterators, told apart by the
// object kind). The interpreter reads its fields for its iteration fast
// paths: the target (undefined once exhausted, for good), the next index (a
// double: element, code unit or entry index) and the iteration kind (0 keys,
// 1 values, 2 entries).
//
// A Map or Set iterator is registered with its collection from its creation
// until it detaches (on exhaustion, destruction or the cycle collector's
// Clear), so that compaction can move its cursor with the entries.
//
// Also here: the Array and String iterator natives and the set-up that makes
// %Iterator.prototype% and the iterator prototypes
// (javascript::Runtime::SetUpIterators, declared on the runtime). Natives
// throw javascript::ThrownValue: "%{0}%.next called on incompatible receiver
// {1}", "String.prototype[Symbol.iterator] called on null or undefined", and
// what ToObject, ToString, LengthOfArrayLike and getters throw.

#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;

    enum class IterationKind : uint8_t
    {
        Keys = 0,
        Values = 1,
        Entries = 2,
    };

    class IteratorObject final : public Object
    {
    public:
        // Kind 12, 13, 14, 21 or 22; a counted copy of the target; index 0,
        // iteration kind values. A Map or Set iterator's creator registers it
        // with the collection (CollectionObject::AttachIterator).
        IteratorObject(Runtime* runtime, Object* prototype, ObjectKind kind, const Value& target);
        ~IteratorObject() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        Value* Target() noexcept { return &m_target; }
        double NextIndex() const noexcept { return m_nextIndex; }
        void SetNextIndex(double index) noexcept { m_nextIndex = index; }
        IterationKind GetIterationKind() const noexcept { return m_iterationKind; }
        void SetIterationKind(IterationKind kind) noexcept { m_iterationKind = kind; }
        PrimitiveString* MatchedString() const noexcept { return m_matchedString.Get(); }
        void SetMatchedString(PrimitiveString* string) noexcept { m_matchedString = StringRef(string); }
        bool GlobalFlag() const noexcept { return m_global; }
        bool FullUnicodeFlag() const noexcept { return m_fullUnicode; }
        void SetRegExpFlags(bool global, bool fullUnicode) noexcept
        {
            m_global = global;
            m_fullUnicode = fullUnicode;
        }

        // Exhausts the iterator: detaches from a collection, drops the target
        // and the matched string.
        void Finish() noexcept;
        // For Map and Set iterators over a collection: unregisters, lets the
        // collection compact, and drops the target.
        void DetachFromCollection() noexcept;

    private:
        friend class CollectionObject;

        Value m_target;
        StringRef m_matchedString;
        double m_nextIndex = 0;
        IterationKind m_iterationKind = IterationKind::Values;
        bool m_global = false;
        bool m_fullUnicode = false;
        // The position in the collection's list of registered iterators.
        uint64_t m_collectionSlot = 0;
    };

    // ECMA-262 CreateArrayIterator over the this value (ToObject first).
    void CreateArrayIterator(Value* out, CallContext* context, IterationKind kind);
    // One step of %ArrayIteratorPrototype%.next without its result object: true with the
    // step's value, false once the iterator is done. Runs script (the length and element reads).
    bool ArrayIteratorStep(Runtime* runtime, IteratorObject* iterator, Value& value);
}
