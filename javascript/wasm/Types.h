#pragma once

// WebAssembly types: the 8-byte value type, the 32-bit heap type in its three
// forms (module type index, canonical index, abstract code), function types,
// the type-section entries with supertypes and recursion groups, subtyping,
// the text of a type in messages, and the process-wide type registry that
// gives structurally equal recursion groups the same canonical indices, so
// that types compare across modules, instances and threads.
//
// The registry counts the users of every recursion group (modules now, and
// every object that keeps a canonical index without its module): a group no
// one uses any more is dropped and its indices are handed out again, so the
// registry stays as large as the live types, not as all types ever compiled.
// Nothing here throws except core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace javascript::wasm
{
    enum class ValueKind : uint8_t
    {
        I32 = 0,
        I64 = 1,
        F32 = 2,
        F64 = 3,
        V128 = 4,
        Ref = 5,
        Bottom = 6,
    };

    // A module type index (below CanonicalBase), CanonicalBase + a canonical
    // index, or AbstractBase + the binary byte of an abstract heap type.
    using HeapType = uint32_t;

    inline constexpr HeapType CanonicalBase = 0x80000000u;
    inline constexpr HeapType AbstractBase = 0xFFFFFF00u;

    namespace heap
    {
        inline constexpr HeapType Exn = AbstractBase + 0x69;
        inline constexpr HeapType Array = AbstractBase + 0x6A;
        inline constexpr HeapType Struct = AbstractBase + 0x6B;
        inline constexpr HeapType I31 = AbstractBase + 0x6C;
        inline constexpr HeapType Eq = AbstractBase + 0x6D;
        inline constexpr HeapType Any = AbstractBase + 0x6E;
        inline constexpr HeapType Extern = AbstractBase + 0x6F;
        inline constexpr HeapType Func = AbstractBase + 0x70;
        inline constexpr HeapType None = AbstractBase + 0x71;
        inline constexpr HeapType NoExtern = AbstractBase + 0x72;
        inline constexpr HeapType NoFunc = AbstractBase + 0x73;
        inline constexpr HeapType NoExn = AbstractBase + 0x74;
    }

    constexpr bool IsAbstractHeapType(HeapType type) noexcept { return type >= AbstractBase; }
    constexpr bool IsCanonicalHeapType(HeapType type) noexcept { return type >= CanonicalBase && type < AbstractBase; }
    constexpr bool IsModuleHeapType(HeapType type) noexcept { return type < CanonicalBase; }

    struct ValueType
    {
        ValueKind kind = ValueKind::I32;
        uint8_t nullable = 1;
        HeapType heapType = 0;

        static constexpr ValueType Of(ValueKind kind) noexcept { return ValueType{kind, 1, 0}; }
        static constexpr ValueType Reference(HeapType type, bool nullable) noexcept
        {
            return ValueType{ValueKind::Ref, static_cast<uint8_t>(nullable ? 1 : 0), type};
        }

        bool IsReference() const noexcept { return kind == ValueKind::Ref; }
        // 64-bit value slots the type takes: 2 for v128, else 1.
        uint32_t Slots() const noexcept { return kind == ValueKind::V128 ? 2 : 1; }
        friend bool operator==(const ValueType& a, const ValueType& b) noexcept
        {
            return a.kind == b.kind && a.nullable == b.nullable && a.heapType == b.heapType;
        }
    };

    inline constexpr ValueType I32Type = ValueType::Of(ValueKind::I32);
    inline constexpr ValueType I64Type = ValueType::Of(ValueKind::I64);
    inline constexpr ValueType F32Type = ValueType::Of(ValueKind::F32);
    inline constexpr ValueType F64Type = ValueType::Of(ValueKind::F64);
    inline constexpr ValueType V128Type = ValueType::Of(ValueKind::V128);
    inline constexpr ValueType BottomType = ValueType::Of(ValueKind::Bottom);

    struct FunctionType
    {
        core::Array<ValueType> params;
        core::Array<ValueType> results;

        uint32_t ParamSlots() const noexcept;
        uint32_t ResultSlots() const noexcept;
    };

    // One entry of a module's type list.
    struct SubType : FunctionType
    {
        int32_t supertype = -1;
        uint8_t final = 1;
        uint32_t groupStart = 0;
        uint32_t groupSize = 0;
        uint32_t canonical = 0;
    };

    // "exn", "func", "extern", ... for an abstract code; "?" for any other.
    const char* HeapTypeName(HeapType type) noexcept;

    // "i32", "funcref", "(ref func)", "(ref null 3)", "<bot>", ...
    core::String ValueTypeText(const ValueType& type);

    // Whether heap type a (module indices into aTypes) is a subtype of b
    // (module indices into bTypes). A list may be null when its heap type is
    // abstract or canonical.
    bool IsHeapSubtype(HeapType a, const core::Array<SubType>* aTypes, HeapType b, const core::Array<SubType>* bTypes);

    // Value-type subtyping: bottom on either side matches; kinds equal;
    // nullability never widened; heap types by IsHeapSubtype.
    bool IsValueSubtype(const ValueType& a, const core::Array<SubType>* aTypes, const ValueType& b,
                        const core::Array<SubType>* bTypes);

    // A value type in the canonical form that outlives its module: module
    // indices become CanonicalBase + their canonical index.
    ValueType CanonicalValueType(const ValueType& type, const core::Array<SubType>& types) noexcept;

    class TypeRegistry
    {
    public:
        // The registry of the process, made on first use.
        static TypeRegistry& Get();

        // Gives the types [start, start + count) of the list (one recursion
        // group, whose earlier groups are already canonical) their canonical
        // indices and takes one reference to the group for the caller; returns
        // the group's first canonical index. An empty group takes no reference.
        uint32_t Canonicalize(core::Array<SubType>& types, uint32_t start, uint32_t count);

        // One more or one fewer user of the group holding the canonical index.
        // The release of the last user frees the group's indices and its key.
        void Retain(uint32_t canonical);
        void Release(uint32_t canonical) noexcept;

        // sub equals super, or super is on sub's chain of declared supertypes.
        bool IsCanonicalSubtype(uint32_t sub, uint32_t super);

        // Canonical indices in use, and the extent of the index space (the
        // largest index handed out and not freed from the top, plus one).
        uint64_t LiveTypeCount();
        uint64_t IndexSpace();

        struct State;

    private:
        TypeRegistry();
        State* m_state;
    };
}
