#pragma once

// javascript::Value: every script value the engine stores, passes or returns,
// a tag byte and a 64-bit payload held by value. Tags 0 to 4 (undefined,
// null, boolean, number, empty) own nothing; tags 5 to 8 (string, symbol,
// BigInt, object) hold one count of their payload: copying adds one, moving
// leaves the source undefined, releasing drops one, and a count reaching zero
// frees the payload (a cell through its heap, never recursively).
//
// Also here: javascript::CellRef (one counted cell), the value arrays
// (ValueArray, SmallValueArray with 8 inline values, SmallIndexArray with 20
// inline integers) and the reference arrays CellArray and StringArray.
// Growth raises core::OutOfMemory, leaving the array as it was; nothing else
// throws. None of these types is thread-safe.

#include "core/Array.h"
#include "javascript/runtime/Cell.h"
#include "javascript/runtime/PrimitiveBigInt.h"
#include "javascript/runtime/PrimitiveString.h"

#include <cstdint>

namespace javascript
{
    enum class ValueTag : uint8_t
    {
        Undefined = 0,
        Null = 1,
        Boolean = 2,
        Number = 3,
        Empty = 4,  // not a language value: an uninitialised binding, a deleted slot
        String = 5,
        Symbol = 6,
        BigInt = 7,
        Object = 8,
    };

    // One counted reference to a cell, or null.
    class CellRef
    {
    public:
        constexpr CellRef() noexcept = default;
        constexpr CellRef(decltype(nullptr)) noexcept {}
        // Adds one count unless null.
        explicit CellRef(Cell* cell) noexcept : m_cell(cell)
        {
            if (cell != nullptr)
                cell->AddRef();
        }
        // Frames and environments copy and drop these on every call: always inlined.
        [[gnu::always_inline]] CellRef(const CellRef& other) noexcept : CellRef(other.m_cell) {}
        [[gnu::always_inline]] CellRef(CellRef&& other) noexcept : m_cell(other.m_cell) { other.m_cell = nullptr; }
        [[gnu::always_inline]] ~CellRef() { Release(); }

        // Both assignments take the new cell before letting go of the old
        // one: the source may live inside the old cell (ref = ref->member).
        [[gnu::always_inline]] CellRef& operator=(const CellRef& other) noexcept
        {
            if (this != &other)
            {
                Cell* cell = other.m_cell;
                if (cell != nullptr)
                    cell->AddRef();
                Release();
                m_cell = cell;
            }
            return *this;
        }
        [[gnu::always_inline]] CellRef& operator=(CellRef&& other) noexcept
        {
            if (this != &other)
            {
                Cell* cell = other.m_cell;
                other.m_cell = nullptr;
                Release();
                m_cell = cell;
            }
            return *this;
        }

        // Takes over a count the caller already holds.
        static CellRef Adopt(Cell* cell) noexcept
        {
            CellRef result;
            result.m_cell = cell;
            return result;
        }
        Cell* Detach() noexcept
        {
            Cell* cell = m_cell;
            m_cell = nullptr;
            return cell;
        }
        [[gnu::always_inline]] void Release() noexcept
        {
            if (m_cell != nullptr)
            {
                Cell* cell = m_cell;
                m_cell = nullptr;
                cell->Release();
            }
        }
        void Reset() noexcept { Release(); }

        Cell* Get() const noexcept { return m_cell; }
        template <typename T>
        T* As() const noexcept
        {
            return static_cast<T*>(m_cell);
        }
        Cell* operator->() const noexcept { return m_cell; }
        explicit operator bool() const noexcept { return m_cell != nullptr; }

    private:
        Cell* m_cell = nullptr;
    };

    class Value
    {
    public:
        constexpr Value() noexcept : m_bits(0), m_tag(ValueTag::Undefined) {}
        // The copies, moves and releases below run on every register write of the
        // interpreter: they are always inlined (the compiler leaves them out of large loops).
        [[gnu::always_inline]] Value(const Value& other) noexcept : m_bits(other.m_bits), m_tag(other.m_tag) { AddCount(); }
        [[gnu::always_inline]] Value(Value&& other) noexcept : m_bits(other.m_bits), m_tag(other.m_tag)
        {
            other.m_tag = ValueTag::Undefined;
        }
        [[gnu::always_inline]] ~Value() { Release(); }

        [[gnu::always_inline]] Value& operator=(const Value& other) noexcept
        {
            // Count the new payload before letting go of the old one, so a
            // value assigned to itself survives.
            const ValueTag tag = other.m_tag;
            const uint64_t bits = other.m_bits;
            other.AddCount();
            Release();
            m_tag = tag;
            m_bits = bits;
            return *this;
        }
        [[gnu::always_inline]] Value& operator=(Value&& other) noexcept
        {
            if (this != &other)
            {
                const ValueTag tag = other.m_tag;
                const uint64_t bits = other.m_bits;
                other.m_tag = ValueTag::Undefined;
                Release();
                m_tag = tag;
                m_bits = bits;
            }
            return *this;
        }

        static Value Null() noexcept { return Value(ValueTag::Null, 0); }
        static Value Empty() noexcept { return Value(ValueTag::Empty, 0); }
        static Value Boolean(bool b) noexcept { return Value(ValueTag::Boolean, b ? 1 : 0); }
        static Value Number(double d) noexcept
        {
            uint64_t bits;
            __builtin_memcpy(&bits, &d, sizeof bits);
            return Value(ValueTag::Number, bits);
        }
        // String or symbol by the string's flag; takes the reference's count.
        explicit Value(StringRef&& string) noexcept
            : m_bits(reinterpret_cast<uintptr_t>(string.Get())),
              m_tag(string->IsSymbol() ? ValueTag::Symbol : ValueTag::String)
        {
            static_cast<void>(string.Detach());
        }
        explicit Value(BigIntRef&& payload) noexcept
            : m_bits(reinterpret_cast<uintptr_t>(payload.Detach())), m_tag(ValueTag::BigInt)
        {
        }
        explicit Value(CellRef&& cell) noexcept
            : m_bits(reinterpret_cast<uintptr_t>(cell.Detach())), m_tag(ValueTag::Object)
        {
        }
        static Value FromNumber(double d) noexcept { return Number(d); }
        // These add one count.
        static Value FromString(PrimitiveString* string) noexcept { return Value(StringRef(string)); }
        static Value FromStringRef(const StringRef& string) noexcept { return Value(StringRef(string)); }
        static Value FromBigInt(PrimitiveBigInt* payload) noexcept { return Value(BigIntRef(payload)); }
        static Value FromCell(Cell* cell) noexcept { return Value(CellRef(cell)); }

        ValueTag Tag() const noexcept { return m_tag; }
        bool IsCounted() const noexcept { return static_cast<uint8_t>(m_tag) > 4; }
        bool IsUndefined() const noexcept { return m_tag == ValueTag::Undefined; }
        bool IsNull() const noexcept { return m_tag == ValueTag::Null; }
        bool IsNullish() const noexcept { return static_cast<uint8_t>(m_tag) <= 1; }
        bool IsBoolean() const noexcept { return m_tag == ValueTag::Boolean; }
        bool IsNumber() const noexcept { return m_tag == ValueTag::Number; }
        bool IsEmpty() const noexcept { return m_tag == ValueTag::Empty; }
        // A property entry's stand-in for a native function not made yet: an empty value whose
        // payload is the runtime's record of what to make (Object::ValueAt makes it on the first
        // read). It never leaves the entry that holds it.
        static Value OnDemandFunction(const void* record) noexcept
        {
            return Value(ValueTag::Empty, reinterpret_cast<uintptr_t>(record));
        }
        bool IsOnDemandFunction() const noexcept { return m_tag == ValueTag::Empty && m_bits != 0; }
        bool IsString() const noexcept { return m_tag == ValueTag::String; }
        bool IsSymbol() const noexcept { return m_tag == ValueTag::Symbol; }
        bool IsBigInt() const noexcept { return m_tag == ValueTag::BigInt; }
        bool IsObject() const noexcept { return m_tag == ValueTag::Object; }

        bool AsBoolean() const noexcept { return (m_bits & 0xFF) != 0; }
        double AsNumber() const noexcept
        {
            double d;
            __builtin_memcpy(&d, &m_bits, sizeof d);
            return d;
        }
        // For strings and symbols.
        PrimitiveString* AsString() const noexcept { return reinterpret_cast<PrimitiveString*>(m_bits); }
        PrimitiveBigInt* AsBigInt() const noexcept { return reinterpret_cast<PrimitiveBigInt*>(m_bits); }
        Cell* AsCell() const noexcept { return reinterpret_cast<Cell*>(m_bits); }
        uint64_t PayloadBits() const noexcept { return m_bits; }

        // Drops the payload's count and leaves the value undefined.
        [[gnu::always_inline]] void Release() noexcept
        {
            if (IsCounted())
                ReleaseCounted();
            m_tag = ValueTag::Undefined;
        }

        // A value of any tag with raw payload bits, owning nothing new: for
        // records that rebuild a value whose count they already hold.
        static Value FromRaw(ValueTag tag, uint64_t bits) noexcept { return Value(tag, bits); }

    private:
        constexpr Value(ValueTag tag, uint64_t bits) noexcept : m_bits(bits), m_tag(tag) {}

        [[gnu::always_inline]] void AddCount() const noexcept
        {
            switch (m_tag)
            {
            case ValueTag::String:
            case ValueTag::Symbol:
                AsString()->AddRef();
                break;
            case ValueTag::BigInt:
                AsBigInt()->AddRef();
                break;
            case ValueTag::Object:
                AsCell()->AddRef();
                break;
            default:
                break;
            }
        }
        void ReleaseCounted() noexcept
        {
            switch (m_tag)
            {
            case ValueTag::Object:
                AsCell()->Release();
                break;
            case ValueTag::BigInt:
                AsBigInt()->Release();
                break;
            default:
                AsString()->Release();
                break;
            }
        }

        // The tag last: the seven bytes after it are tail padding that a
        // record holding the value as [[no_unique_address]] may use (a
        // property entry keeps its attribute byte and its key's six bytes
        // there, so a value inside such a record is only ever written through
        // these members, never as sixteen bytes).
        uint64_t m_bits;
        ValueTag m_tag;
    };

    static_assert(sizeof(Value) == 16);

    // The one release routine of a value (also what the destructor does).
    inline void ReleaseValue(Value& value) noexcept { value.Release(); }

    // A plain 64-bit key or id with its value; only the value is released.
    struct KeyedValue
    {
        uint64_t key = 0;
        Value value;
    };

    // A plain 64-bit word with a counted cell; only the cell is released.
    struct KeyedCell
    {
        uint64_t key = 0;
        CellRef cell;
    };

    // Values in one block: doubling growth from 1, in place first when the
    // heap allows. The array owns one count of each counted element.
    class ValueArray : public core::Array<Value>
    {
    public:
        using core::Array<Value>::Array;

        // Works for an element of this array even when the block must move.
        Value* Append(Value&& value) { return &PushBack(static_cast<Value&&>(value)); }
        Value* AppendCopy(const Value& value) { return &PushBack(value); }
        // Raises core::OutOfMemory above 2^60 - 1 values, the array unchanged.
        void SetCapacity(uint64_t n) { Reserve(n); }
    };

    // Up to 8 values inline (argument lists, short temporaries); beyond that a
    // heap block that doubles.
    class SmallValueArray
    {
    public:
        static constexpr uint64_t InlineCapacity = 8;
        static constexpr uint64_t MaxCount = (uint64_t(1) << 60) - 1;

        SmallValueArray() noexcept {}
        SmallValueArray(const SmallValueArray&) = delete;
        SmallValueArray& operator=(const SmallValueArray&) = delete;
        ~SmallValueArray() { Clear(); }

        Value* AppendMoved(Value&& value);
        Value* Append(const Value& value);
        void SetCapacity(uint64_t n);
        // Releases every element and returns to the inline storage.
        void Clear() noexcept;

        uint64_t Count() const noexcept { return m_count; }
        uint64_t Capacity() const noexcept { return m_capacity; }
        bool IsInline() const noexcept { return m_capacity == InlineCapacity; }
        Value* Data() noexcept { return IsInline() ? InlineValues() : m_storage.heap; }
        const Value* Data() const noexcept { return const_cast<SmallValueArray*>(this)->Data(); }
        Value& operator[](uint64_t index) noexcept { return Data()[index]; }
        const Value& operator[](uint64_t index) const noexcept { return Data()[index]; }
        Value* begin() noexcept { return Data(); }
        Value* end() noexcept { return Data() + m_count; }

        // Raw storage for n values; raises core::OutOfMemory above the limit.
        static Value* AllocateStorage(uint64_t n);
        // Moves n values (sources become undefined) into raw slots; returns n.
        static uint64_t MoveValues(Value* from, Value* to, uint64_t n) noexcept;

    private:
        Value* InlineValues() noexcept { return reinterpret_cast<Value*>(m_storage.inlineBytes); }

        uint64_t m_capacity = InlineCapacity;
        uint64_t m_count = 0;
        union Storage
        {
            Value* heap;
            alignas(Value) unsigned char inlineBytes[InlineCapacity * sizeof(Value)];
        } m_storage;
    };

    // Up to 20 plain integers inline (regular-expression match positions).
    class SmallIndexArray
    {
    public:
        static constexpr uint64_t InlineCapacity = 20;
        static constexpr uint64_t MaxCount = (uint64_t(1) << 62) - 1;

        SmallIndexArray() noexcept {}
        SmallIndexArray(const SmallIndexArray&) = delete;
        SmallIndexArray& operator=(const SmallIndexArray&) = delete;
        ~SmallIndexArray() { Clear(); }

        void SetCapacity(uint64_t n);
        void Clear() noexcept;
        void Append(int32_t value);
        // Count n, every element set to fill.
        void Assign(uint64_t n, int32_t fill);

        uint64_t Count() const noexcept { return m_count; }
        uint64_t Capacity() const noexcept { return m_capacity; }
        bool IsInline() const noexcept { return m_capacity == InlineCapacity; }
        int32_t* Data() noexcept { return IsInline() ? m_storage.inlineValues : m_storage.heap; }
        const int32_t* Data() const noexcept { return IsInline() ? m_storage.inlineValues : m_storage.heap; }
        int32_t& operator[](uint64_t index) noexcept { return Data()[index]; }
        int32_t operator[](uint64_t index) const noexcept { return Data()[index]; }

    private:
        uint64_t m_capacity = InlineCapacity;
        uint64_t m_count = 0;
        union Storage
        {
            int32_t* heap;
            int32_t inlineValues[InlineCapacity];
        } m_storage;
    };

    // Counted cells; null elements are allowed. Growth as core::Array.
    using CellArray = core::Array<CellRef>;
    // Counted strings (the result of key enumeration); null elements allowed.
    using StringArray = core::Array<StringRef>;
}
