/*
 * Moves the elements of the two small arrays between inline storage and a heap block. Both share a
 * union whose active member is told only by m_capacity, so storage and capacity have to change
 * together, and a pointer into one member must be saved before the other is written. Values are
 * move-constructed and their sources destroyed, which carries their counts over unchanged;
 * integers are copied as bytes.
 */
#include "javascript/runtime/Value.h"

#include <new>

namespace javascript
{
    Value* SmallValueArray::AllocateStorage(uint64_t n)
    {
        // Checked before the multiplication: the largest count takes 2^64 - 16 bytes, and one more
        // would wrap to 0.
        if (n > MaxCount)
            core::detail::ThrowOutOfMemory();
        void* block = core::SystemDefaultAllocator::Allocate(n * sizeof(Value));
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        return static_cast<Value*>(block);
    }

    // The target is raw memory, so values are constructed there; assigning would first release
    // whatever tag the bytes happened to show. Sources end undefined, so destroying them later
    // drops no count.
    uint64_t SmallValueArray::MoveValues(Value* from, Value* to, uint64_t n) noexcept
    {
        for (uint64_t i = 0; i < n; ++i)
            ::new (static_cast<void*>(to + i)) Value(static_cast<Value&&>(from[i]));
        return n;
    }

    // n must be at least m_count, because every element is moved whatever the new size. Requests
    // up to 8 settle on the inline capacity, so SetCapacity(3) gives 8.
    void SmallValueArray::SetCapacity(uint64_t n)
    {
        if (n > MaxCount)
            core::detail::ThrowOutOfMemory();
        if (n > InlineCapacity)
        {
            if (IsInline())
            {
                Value* fresh = AllocateStorage(n);
                Value* old = InlineValues();
                MoveValues(old, fresh, m_count);
                for (uint64_t i = 0; i < m_count; ++i)
                    old[i].~Value();
                // Written only now: the pointer overlays the first inline slot, which held a live
                // value until the loop above.
                m_storage.heap = fresh;
            }
            else if (!core::SystemDefaultAllocator::ExpandInPlace(m_storage.heap, n * sizeof(Value)))
            {
                Value* fresh = AllocateStorage(n);
                Value* old = m_storage.heap;
                MoveValues(old, fresh, m_count);
                for (uint64_t i = 0; i < m_count; ++i)
                    old[i].~Value();
                core::SystemDefaultAllocator::Free(old);
                m_storage.heap = fresh;
            }
            m_capacity = n;
        }
        else if (!IsInline())
        {
            // The caller guarantees that the elements fit inline.
            Value* old = m_storage.heap;
            // The heap pointer was saved in old because the first value moved inline overwrites
            // it.
            MoveValues(old, InlineValues(), m_count);
            for (uint64_t i = 0; i < m_count; ++i)
                old[i].~Value();
            core::SystemDefaultAllocator::Free(old);
            m_capacity = InlineCapacity;
        }
    }

    Value* SmallValueArray::AppendMoved(Value&& value)
    {
        if (m_count == m_capacity)
        {
            // The value may be an element of this array: take it out first.
            Value temporary(static_cast<Value&&>(value));
            // A full array of 8 grows to 16 here, and the ninth value lands in slot 8.
            SetCapacity(m_capacity * 2);
            Value* slot = Data() + m_count;
            ::new (static_cast<void*>(slot)) Value(static_cast<Value&&>(temporary));
            ++m_count;
            return slot;
        }
        Value* slot = Data() + m_count;
        ::new (static_cast<void*>(slot)) Value(static_cast<Value&&>(value));
        ++m_count;
        return slot;
    }

    Value* SmallValueArray::Append(const Value& value)
    {
        if (m_count == m_capacity)
        {
            // Copied before growing, since value may refer to an element whose storage SetCapacity
            // gives up.
            Value temporary(value);
            SetCapacity(m_capacity * 2);
            Value* slot = Data() + m_count;
            ::new (static_cast<void*>(slot)) Value(static_cast<Value&&>(temporary));
            ++m_count;
            return slot;
        }
        Value* slot = Data() + m_count;
        ::new (static_cast<void*>(slot)) Value(value);
        ++m_count;
        return slot;
    }

    void SmallValueArray::Clear() noexcept
    {
        Value* values = Data();
        for (uint64_t i = 0; i < m_count; ++i)
            values[i].~Value();
        m_count = 0;
        if (!IsInline())
        {
            // Freed while m_capacity still marks the heap block as active; the next line makes the
            // array inline and reusable.
            core::SystemDefaultAllocator::Free(m_storage.heap);
            m_capacity = InlineCapacity;
        }
    }

    void SmallIndexArray::SetCapacity(uint64_t n)
    {
        if (n > MaxCount)
            core::detail::ThrowOutOfMemory();
        if (n <= InlineCapacity)
        {
            if (!IsInline())
            {
                int32_t* old = m_storage.heap;
                __builtin_memcpy(m_storage.inlineValues, old, m_count * sizeof(int32_t));
                core::SystemDefaultAllocator::Free(old);
                m_capacity = InlineCapacity;
            }
            return;
        }
        if (IsInline())
        {
            void* block = core::SystemDefaultAllocator::Allocate(n * sizeof(int32_t));
            if (block == nullptr)
                core::detail::ThrowOutOfMemory();
            // Filled before the pointer is stored, which would overwrite the first two inline
            // integers.
            __builtin_memcpy(block, m_storage.inlineValues, m_count * sizeof(int32_t));
            m_storage.heap = static_cast<int32_t*>(block);
        }
        else
        {
            // Kept in a local until tested, so a failure leaves the stored pointer, count and
            // capacity as they were.
            void* block = core::SystemDefaultAllocator::Reallocate(m_storage.heap, n * sizeof(int32_t));
            if (block == nullptr)
                core::detail::ThrowOutOfMemory();
            m_storage.heap = static_cast<int32_t*>(block);
        }
        m_capacity = n;
    }

    void SmallIndexArray::Clear() noexcept
    {
        m_count = 0;
        if (!IsInline())
        {
            core::SystemDefaultAllocator::Free(m_storage.heap);
            m_capacity = InlineCapacity;
        }
    }

    void SmallIndexArray::Append(int32_t value)
    {
        if (m_count == m_capacity)
            SetCapacity(m_capacity * 2);
        Data()[m_count++] = value;
    }

    // Grows to exactly n, without doubling, and never shrinks the storage. From inline, Assign(30,
    // -1) makes a block of 30; a following Assign(4, 0) sets the count to 4 and keeps capacity 30.
    void SmallIndexArray::Assign(uint64_t n, int32_t fill)
    {
        if (n > m_capacity)
            SetCapacity(n);
        int32_t* values = Data();
        for (uint64_t i = 0; i < n; ++i)
            values[i] = fill;
        m_count = n;
    }
}
