#pragma once

// javascript::ArrayObject: the Array exotic object. Elements live in a dense
// vector of values beside the object (a hole is a value with the empty tag)
// while they are plain data properties (writable, enumerable, configurable)
// within 1024 entries of the vector's end; any other element lives in the
// ordinary property table and stays there. "length" is a field, never a
// table entry.
//
// Refusals are false results (validation, a store at or beyond a read-only
// length, a non-configurable element that stops a shrink); the callers turn
// them into their own errors. Defining "length" with a value whose ToUint32
// differs from its ToNumber throws the RangeError "Invalid array length" as
// javascript::ThrownValue, after whatever the conversions throw. Growth
// raises core::OutOfMemory with the array unchanged but for its capacity.
// Nothing here is thread-safe.

#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    // The dense elements of an array: values in one block, with room kept before the first as
    // well as after the last, so that taking elements off the front or putting them there moves
    // none of the others (shift, unshift and splice near the front of a long array). Count and
    // capacity fit 32 bits, as an array's length does. Growth raises core::OutOfMemory with the
    // elements unchanged.
    class ElementVector
    {
    public:
        static constexpr uint64_t MaxCount = 0xFFFFFFFFu;

        ElementVector() noexcept = default;
        ElementVector(const ElementVector&) = delete;
        ElementVector& operator=(const ElementVector&) = delete;
        ~ElementVector();

        uint64_t Count() const noexcept { return m_count; }
        // The room from Data() on.
        uint64_t Capacity() const noexcept { return m_capacity; }
        bool IsEmpty() const noexcept { return m_count == 0; }
        Value* Data() noexcept { return m_data; }
        const Value* Data() const noexcept { return m_data; }
        Value& operator[](uint64_t index) noexcept { return m_data[index]; }
        const Value& operator[](uint64_t index) const noexcept { return m_data[index]; }
        Value* begin() noexcept { return m_data; }
        Value* end() noexcept { return m_data + m_count; }
        const Value* begin() const noexcept { return m_data; }
        const Value* end() const noexcept { return m_data + m_count; }

        // Works for an element of this vector even when the block must move.
        Value& PushBack(const Value& value);
        Value* Append(Value&& value);
        // Room for n elements from Data() on.
        void Reserve(uint64_t n);
        // Shrinks, or grows with undefined values.
        void Resize(uint64_t n);
        // Destroys the elements; the block stays.
        void Clear() noexcept;
        // Destroys the first n elements; the rest keep their places in the block.
        void RemoveFront(uint64_t n) noexcept;
        // Puts n undefined values before the first element.
        void InsertFront(uint64_t n);
        // Removes n elements at index, moving whichever side of them is shorter.
        void RemoveRange(uint64_t index, uint64_t n) noexcept;
        // Opens n undefined values at index, moving whichever side of it is shorter.
        void InsertRange(uint64_t index, uint64_t n);

    private:
        // Moves the elements into a new block with front free slots before them and room for
        // capacity from the first on.
        void Relocate(uint64_t front, uint64_t capacity);
        void MakeRoomAtEnd(uint64_t n);

        Value* m_data = nullptr;
        uint32_t m_count = 0;
        uint32_t m_capacity = 0;
        // Free slots before m_data in its block.
        uint32_t m_front = 0;
    };

    class ArrayObject final : public Object
    {
    public:
        // Indexes up to this far beyond the vector's end are stored densely.
        static constexpr uint64_t DenseWindow = 1024;

        // A new empty array (length 0, writable) with the given prototype,
        // normally the current realm's Array.prototype; count 0.
        ArrayObject(Runtime* runtime, Object* prototype);
        ~ArrayObject() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        bool GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out) override;
        bool DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor) override;
        bool Delete(PrimitiveString* key) override;
        void OwnPropertyKeys(StringArray& out) override;
        // The own keys in OwnPropertyKeys order, ending before the dense element that would be
        // the (elementLimit + 1)th, so that a reader of the first few entries of a huge array
        // does not name every index.
        void LeadingOwnPropertyKeys(StringArray& out, uint64_t elementLimit);
        bool MayHaveIndexedProperties() override;
        void GetIndex(Value& out, uint32_t index) override;
        bool SetIndex(uint32_t index, const Value& value) override;
        bool HasIndex(uint32_t index) override;
        bool DefineIndex(uint32_t index, const Value& value) override;
        bool IsExoticKey(PrimitiveString* key) override;

        // Appends at index length with CreateDataProperty meaning (no
        // prototype setter runs on the fast path).
        void Push(const Value& value);
        // Appends n values at once when the fast path applies; false with
        // nothing done otherwise.
        bool TryAppend(const Value* values, uint64_t n);
        // Sets length, deleting the elements at and above it; false when
        // length is read-only or a non-configurable element stops the shrink
        // (length then lies just above that element).
        bool SetLength(uint32_t newLength);
        // Raises the dense vector's capacity to exactly n when smaller.
        void Reserve(uint64_t n);
        // Extends the dense vector to n entries of holes.
        void GrowDense(uint64_t n);

        uint32_t Length() const noexcept { return m_length; }
        bool LengthWritable() const noexcept { return m_lengthWritable; }
        ElementVector& Elements() noexcept { return m_elements; }
        const ElementVector& Elements() const noexcept { return m_elements; }

    private:
        bool IsDenseElement(uint64_t index) const noexcept
        {
            return index < m_elements.Count() && !m_elements[index].IsEmpty();
        }
        bool DefineOwnIndex(PrimitiveString* key, uint32_t index, const PropertyDescriptor& descriptor);
        bool ArraySetLength(const PropertyDescriptor& descriptor);
        PropertyDescriptor LengthDescriptor() const noexcept;
        // Stores a plain element densely, growing with holes as needed.
        void StoreDense(uint32_t index, const Value& value);
        // The SetIndex and DefineIndex fast path: stored densely (true) when
        // the array allows it; false sends the caller to the general path.
        bool TryStoreDense(uint32_t index, const Value& value, bool askPrototypes);

        // The length and its flag fill the vector's tail padding.
        [[no_unique_address]] ElementVector m_elements;
        uint32_t m_length = 0;
        bool m_lengthWritable = true;
    };
}
