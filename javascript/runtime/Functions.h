#pragma once

// Function objects that are not compiled script code:
// - javascript::NativeFunction wraps a native callback with a data pointer,
//   the realm it was made in (current while it runs) and the own properties
//   "length" and "name". The callback writes its result into out and throws
//   javascript::ThrownValue to raise.
// - javascript::ClosureFunction adds up to a few captured values (two inline).
// - javascript::BoundFunction is the result of Function.prototype.bind.
// - javascript::CallContext is the record a callback receives.
// - javascript::OnDemandFunction is what a native function is made of when a
//   property holds it before it is made (Object::ValueAt makes it on the first
//   read); the runtime's OnDemandFunctionTable keeps one for each definition.
// Calls check the stack limit (RangeError "Maximum call stack size exceeded")
// and the interrupt budget (javascript::Termination once the host's deadline
// passed); Construct of a function that is not a constructor throws a
// TypeError. Exceptions of callbacks pass through unchanged.

#include "core/HashMap.h"
#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    class CollectionObject;
    class IteratorObject;
    class NativeFunction;

    struct CallContext
    {
        Runtime* runtime;
        Object* callee;
        const Value* thisValue;
        const Value* arguments;
        uint64_t count;
        Object* newTarget;  // null for a call
        void* data;
        Value spare;

        // Argument i, or undefined past the count.
        const Value* Argument(uint64_t i) const noexcept { return i < count ? arguments + i : &spare; }
        // The receiver as a Number or boolean (a primitive or a wrapper of
        // any realm); otherwise the TypeError "Number.prototype.{0} requires
        // that 'this' be a Number" (or Boolean) naming the method.
        double ThisNumberValue(core::StringView methodName) const;
        bool ThisBooleanValue(core::StringView methodName) const;
        // The receiver when it is an object of the iterator kind; otherwise
        // the TypeError "%{0}%.next called on incompatible receiver {1}"
        // naming the intrinsic (without percent signs) and the receiver.
        IteratorObject* ThisIteratorObject(ObjectKind kind, core::StringView intrinsicName) const;
        // The receiver when it is a collection of the kind; otherwise the
        // TypeError "Method {0} called on incompatible receiver {1}".
        CollectionObject* ThisCollection(ObjectKind kind, core::StringView methodName) const;
    };

    using NativeCallback = void (*)(Value* out, CallContext* context);
    using FastNativeCallback = bool (*)(Runtime* runtime, const Value& thisValue, const Value* arguments,
                                        uint64_t count, Value& out);

    class NativeFunction : public Object
    {
    public:
        // Built-in codes the interpreter turns into direct calls.
        static constexpr uint8_t BuiltinCall = 1;
        static constexpr uint8_t BuiltinApply = 2;

        NativeFunction(Runtime* runtime, Object* prototype, PrimitiveString* name, NativeCallback callback,
                       uint32_t length, void* data);
        // Of the given realm rather than the current one.
        NativeFunction(Runtime* runtime, Object* prototype, PrimitiveString* name, NativeCallback callback,
                       uint32_t length, void* data, Realm* realm);
        ~NativeFunction() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;
        bool IsCallable() override { return true; }
        bool IsConstructor() override { return ClassFlagA(); }
        void Call(Value& out, const Value& thisValue, const Value* arguments, uint64_t count) override;
        void Construct(Value& out, const Value* arguments, uint64_t count, Object* newTarget) override;
        NativeFunction* AsNativeFunction() override { return this; }
        Realm* GetRealm() override;

        NativeCallback Callback() const noexcept { return m_callback; }
        FastNativeCallback FastCallback() const noexcept { return m_fastCallback; }
        void SetFastCallback(FastNativeCallback callback) noexcept { m_fastCallback = callback; }
        uint8_t BuiltinCode() const noexcept { return ClassCode(); }
        void SetBuiltinCode(uint8_t code) noexcept { SetClassCode(code); }
        void* Data() const noexcept { return m_data; }
        void SetConstructor() noexcept { SetClassFlagA(); }
        using Object::SetInlineOperation;

    private:
        // The stack guard, interrupt check and realm switch around a callback.
        void Invoke(Value& out, const Value& thisValue, const Value* arguments, uint64_t count, Object* newTarget);

        // The builtin code and the constructor flag live in the object's class code and first
        // class flag, so that the record takes 112 bytes, not 128: a window's bindings make
        // thousands of these.
        NativeCallback m_callback;
        FastNativeCallback m_fastCallback = nullptr;
        void* m_data;
        CellRef m_realm;
        static_assert(BuiltinApply < ClassCodeLimit, "the builtin codes fit the class code");
    };

    // A native function a property stands for until it is first read: the same for every realm
    // that defines it, so a window's bindings, which define thousands of members most pages never
    // touch, make a function only for what a script reaches. Its data word, if any, points into
    // the program's image (core::InProgramImage), so the record may outlive any realm; no builtin
    // code.
    struct OnDemandFunction
    {
        StringRef name;
        NativeCallback callback = nullptr;
        FastNativeCallback fast = nullptr;
        void* data = nullptr;
        uint32_t length = 0;
        // The operation the interpreter may do in the call's place (NativeFunction::InlineOperation).
        uint8_t inlineOperation = 0;
        // The next record of the same key.
        OnDemandFunction* next = nullptr;
        // An accessor's pair instead (no callback): both records ride in the entry until one is
        // read, so that the setter takes no slot of its own before.
        const OnDemandFunction* getter = nullptr;
        const OnDemandFunction* setter = nullptr;

        bool IsPair() const noexcept { return callback == nullptr; }
        // The record a stand-in value holds.
        static const OnDemandFunction* Of(const Value& standIn) noexcept
        {
            return reinterpret_cast<const OnDemandFunction*>(static_cast<uintptr_t>(standIn.PayloadBits()));
        }
    };

    // The runtime's records, by callback (pairs by their getter's record); they live as long as
    // the runtime.
    class OnDemandFunctionTable
    {
    public:
        OnDemandFunctionTable() noexcept = default;
        OnDemandFunctionTable(const OnDemandFunctionTable&) = delete;
        OnDemandFunctionTable& operator=(const OnDemandFunctionTable&) = delete;
        ~OnDemandFunctionTable() { Clear(); }

        // The one record of these fields (core::OutOfMemory).
        const OnDemandFunction* Intern(PrimitiveString* name, NativeCallback callback, FastNativeCallback fast,
                                       void* data, uint32_t length, uint8_t inlineOperation = 0);
        // The one pair record of the two.
        const OnDemandFunction* InternPair(const OnDemandFunction* getter, const OnDemandFunction* setter);
        void Clear() noexcept;

    private:
        // A new empty record at the head of the key's chain (head: the chain's, null for a new key).
        OnDemandFunction* Add(uint64_t key, OnDemandFunction** head);

        core::HashMap<uint64_t, OnDemandFunction*> m_byCallback;
    };

    // Captured values with two inline slots (capacity 2 means inline).
    class PairValueArray
    {
    public:
        static constexpr uint64_t InlineCapacity = 2;

        PairValueArray() noexcept {}
        PairValueArray(const PairValueArray&) = delete;
        PairValueArray& operator=(const PairValueArray&) = delete;
        ~PairValueArray() { Clear(); }

        // count undefined values, replacing what was there.
        void Assign(uint64_t count);
        void Clear() noexcept;
        uint64_t Count() const noexcept { return m_count; }
        Value* Data() noexcept { return m_capacity == InlineCapacity ? m_inline : m_heap; }
        const Value* Data() const noexcept { return const_cast<PairValueArray*>(this)->Data(); }

    private:
        uint64_t m_capacity = InlineCapacity;
        uint64_t m_count = 0;
        union
        {
            Value* m_heap;
            Value m_inline[InlineCapacity];
        };
    };

    class ClosureFunction final : public NativeFunction
    {
    public:
        // A counted closure of the current realm's Function.prototype (or the given
        // prototype), length 1, no data, with captureCount undefined captures.
        static CellRef New(Runtime* runtime, Object* prototype, PrimitiveString* name, NativeCallback callback,
                                    uint64_t captureCount);

        ClosureFunction(Runtime* runtime, Object* prototype, PrimitiveString* name, NativeCallback callback)
            : NativeFunction(runtime, prototype, name, callback, 1, nullptr)
        {
        }

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        Value* Captured(uint64_t i) noexcept { return m_captures.Data() + i; }
        uint64_t CaptureCount() const noexcept { return m_captures.Count(); }

    private:
        PairValueArray m_captures;
    };

    class BoundFunction final : public Object
    {
    public:
        // Function.prototype.bind's object (counted): prototype from the target, the
        // bound this and arguments, then "length" and "name" (configurable only).
        // A target that is not callable throws TypeError "Bind must be called on a function".
        // The name ("bound " and the target's name, read at bind time) is made when first
        // asked for: until then it is the target's text and a count of the prefixes, so a
        // chain of binds holds one text, not a longer one for each link.
        static CellRef Create(Runtime* runtime, Object* target, const Value& boundThis, const Value* arguments,
                                     uint64_t count);

        BoundFunction(Runtime* runtime, Object* prototype, Object* target, const Value& boundThis);
        ~BoundFunction() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;
        bool GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out) override;
        bool DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor) override;
        bool Delete(PrimitiveString* key) override;
        void OwnPropertyKeys(StringArray& out) override;
        bool IsExoticKey(PrimitiveString* key) override;
        bool IsCallable() override { return true; }
        bool IsConstructor() override;
        void Call(Value& out, const Value& thisValue, const Value* arguments, uint64_t count) override;
        void Construct(Value& out, const Value* arguments, uint64_t count, Object* newTarget) override;
        Object* GetBoundTarget() override { return m_target.As<Object>(); }
        // A native function's text without a name: its own "name" ("bound g") is no property name.
        void SourceText(core::String& out) override;

        const Value& BoundThis() const noexcept { return m_boundThis; }
        ValueArray& BoundArguments() noexcept { return m_boundArguments; }

    private:
        void CollectArguments(SmallValueArray& list, const Value* arguments, uint64_t count) const;
        // Makes "name" right after "length" when it is still to be made.
        void MakeName();

        CellRef m_target;
        Value m_boundThis;
        ValueArray m_boundArguments;
        // The name still to be made: m_nameBounds times "bound ", then m_nameBase (0 once made).
        StringRef m_nameBase;
        uint64_t m_nameBounds = 0;
    };
}
