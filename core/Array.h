#pragma once

// core::Array<T>: the one growable array of the system. Three words (count,
// capacity, data) over a block from the C run-time heap. Elements that are
// bit-copyable and need no destructor ("plain") are copied and grown with
// memory operations and realloc; all others ("owning") are relocated, copied
// and destroyed one at a time through their own move, copy and destructor.

#include "core/Allocator.h"

#include <cstdint>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace core
{
    namespace detail
    {
        template <typename T>
        inline constexpr bool IsPlainElement =
            std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;
    }

    // Whether an object of the type may change address by a copy of its bytes, the old bytes then
    // forgotten (nothing points into it, nothing knows it by address). An array grows such
    // elements through the heap's reallocation, in place where the heap can, rather than moving
    // each and destroying the old one, which reads and writes the old block once more. Owning
    // types say so by a specialisation next to their definition.
    template <typename T>
    inline constexpr bool IsRelocatable = detail::IsPlainElement<T>;

    template <typename T>
    class Array
    {
        static_assert(alignof(T) <= 16, "the C run-time heap aligns blocks to 16 bytes only");
        static_assert(!std::is_reference_v<T> && !std::is_const_v<T>, "arrays hold objects");

        static constexpr bool IsPlain = detail::IsPlainElement<T>;
        // Numbers and pointers: value-initialised elements are all-zero bytes.
        static constexpr bool ZeroBytesAreValueInitialised =
            std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>;

    public:
        using ValueType = T;

        // The largest count whose size in bytes is an object's size the
        // compiler allows (below 2^63 bytes; no heap gives more anyway).
        static constexpr uint64_t MaxCount = INT64_MAX / sizeof(T);
        // From this many bytes on, Resize of an empty array of numbers takes
        // a zeroed block instead of writing zeros.
        static constexpr uint64_t ZeroedAllocationThreshold = 64 * 1024;

        constexpr Array() noexcept = default;

        // Copyable only when the elements are, so type traits see arrays of owning pointers as move-only.
        Array(const Array& other) requires std::is_copy_constructible_v<T> { CopyConstructFrom(other.m_data, other.m_count); }

        Array(Array&& other) noexcept
            : m_count(other.m_count), m_capacity(other.m_capacity), m_data(other.m_data)
        {
            other.m_count = 0;
            other.m_capacity = 0;
            other.m_data = nullptr;
        }

        // Copies of a contiguous run of elements, block sized to the run.
        Array(std::initializer_list<T> items) { CopyConstructFrom(items.begin(), items.size()); }
        Array(const T* items, uint64_t count) { CopyConstructFrom(items, count); }

        ~Array()
        {
            DestroyRange(0, m_count);
            SystemDefaultAllocator::Free(m_data);
        }

        Array& operator=(const Array& other) requires std::is_copy_constructible_v<T>
        {
            CopyAssign(other);
            return *this;
        }

        Array& operator=(Array&& other) noexcept
        {
            MoveAssign(std::move(other));
            return *this;
        }

        // Builds the copy first and only then swaps it in, so a failed copy
        // leaves this array as it was.
        void CopyAssign(const Array& other) requires std::is_copy_constructible_v<T>
        {
            if (this == &other)
                return;
            Array copy(other);
            Swap(copy);
        }

        void MoveAssign(Array&& other) noexcept
        {
            if (this == &other)
                return;
            DestroyRange(0, m_count);
            SystemDefaultAllocator::Free(m_data);
            m_count = other.m_count;
            m_capacity = other.m_capacity;
            m_data = other.m_data;
            other.m_count = 0;
            other.m_capacity = 0;
            other.m_data = nullptr;
        }

        void Swap(Array& other) noexcept
        {
            std::swap(m_count, other.m_count);
            std::swap(m_capacity, other.m_capacity);
            std::swap(m_data, other.m_data);
        }

        uint64_t Count() const noexcept { return m_count; }
        uint64_t Capacity() const noexcept { return m_capacity; }
        bool IsEmpty() const noexcept { return m_count == 0; }

        T* Data() noexcept { return m_data; }
        const T* Data() const noexcept { return m_data; }

        // No bound check: callers compare with Count first.
        T& At(uint64_t index) noexcept { return m_data[index]; }
        const T& At(uint64_t index) const noexcept { return m_data[index]; }
        T& operator[](uint64_t index) noexcept { return m_data[index]; }
        const T& operator[](uint64_t index) const noexcept { return m_data[index]; }

        T* begin() noexcept { return m_data; }
        T* end() noexcept { return m_data + m_count; }
        const T* begin() const noexcept { return m_data; }
        const T* end() const noexcept { return m_data + m_count; }

        // Gives back the room past the count, for a block kept long after it was filled by
        // appends (which leave up to as much room again). Relocatable elements only: the block is
        // reallocated, in place where the heap can. Never throws: the block stays as it is when
        // the heap cannot make the smaller one.
        void ShrinkToFit() noexcept
        {
            static_assert(IsRelocatable<T>, "ShrinkToFit moves the block's bytes");
            if (m_capacity == m_count || m_data == nullptr)
                return;
            if (m_count == 0)
            {
                SystemDefaultAllocator::Free(m_data);
                m_data = nullptr;
                m_capacity = 0;
                return;
            }
            if (void* block = SystemDefaultAllocator::Reallocate(m_data, m_count * sizeof(T)))
            {
                m_data = static_cast<T*>(block);
                m_capacity = m_count;
            }
        }

        // Makes room for extra more elements with the growth appends use (the
        // capacity at least doubles), so a loop that reserves before each
        // append stays linear. Raises core::OutOfMemory (array unchanged).
        void ReserveMore(uint64_t extra)
        {
            if (extra <= m_capacity - m_count)
                return;
            if (extra > MaxCount - m_count)
                detail::ThrowOutOfMemory();
            const uint64_t needed = m_count + extra;
            Reserve(m_capacity > MaxCount / 2 || needed > m_capacity * 2 ? needed : NextCapacity());
        }

        // Makes the block hold exactly n elements. Never shrinks: n at or below
        // the capacity does nothing. Raises core::OutOfMemory (array unchanged)
        // when n elements cannot be addressed in 64 bits or the heap refuses.
        void Reserve(uint64_t n)
        {
            if (n <= m_capacity)
                return;
            if (n > MaxCount)
                detail::ThrowOutOfMemory();
            const uint64_t bytes = n * sizeof(T);
            if constexpr (IsRelocatable<T>)
            {
                // Reallocate grows the block where it lies when it can, and only moves it otherwise.
                void* block = SystemDefaultAllocator::Reallocate(m_data, bytes);
                if (block == nullptr)
                    detail::ThrowOutOfMemory();
                m_data = static_cast<T*>(block);
            }
            else
            {
                if (m_data != nullptr && SystemDefaultAllocator::ExpandInPlace(m_data, bytes))
                {
                    m_capacity = n;
                    return;
                }
                T* fresh = static_cast<T*>(SystemDefaultAllocator::Allocate(bytes));
                if (fresh == nullptr)
                    detail::ThrowOutOfMemory();
                uint64_t placed = 0;
                try
                {
                    // Elements whose move may fail but that can be copied are
                    // copied, so a failure leaves the old block intact.
                    for (; placed < m_count; ++placed)
                        ::new (static_cast<void*>(fresh + placed)) T(std::move_if_noexcept(m_data[placed]));
                }
                catch (...)
                {
                    for (uint64_t i = 0; i < placed; ++i)
                        fresh[i].~T();
                    SystemDefaultAllocator::Free(fresh);
                    throw;
                }
                for (uint64_t i = 0; i < m_count; ++i)
                    m_data[i].~T();
                SystemDefaultAllocator::Free(m_data);
                m_data = fresh;
            }
            m_capacity = n;
        }

        // Appends a copy (or the moved value); returns the new element. The
        // value may be an element of this array even when the block must move.
        T& PushBack(const T& value) { return Append(value); }
        T& PushBack(T&& value) { return Append(std::move(value)); }

        // Inserts before index (index == Count appends); returns the element at index.
        T& Insert(uint64_t index, const T& value) { return InsertAt(index, value); }
        T& Insert(uint64_t index, T&& value) { return InsertAt(index, std::move(value)); }

        // Inserts the run [first, last) before position (an address in the
        // block, or Data() + Count()); returns the address just past the run.
        // The run must not lie inside this array.
        T* InsertRange(T* position, const T* first, const T* last)
            requires detail::IsPlainElement<T>
        {
            const uint64_t k = static_cast<uint64_t>(last - first);
            const uint64_t i = m_data == nullptr ? 0 : static_cast<uint64_t>(position - m_data);
            if (k == 0)
                return position;
            if (k > MaxCount - m_count)
                detail::ThrowOutOfMemory();
            const uint64_t needed = m_count + k;
            if (needed > m_capacity)
            {
                uint64_t capacity = m_capacity;
                if (capacity == 0)
                    capacity = k;
                else
                    while (capacity < needed)
                    {
                        if (capacity > MaxCount / 2)
                            detail::ThrowOutOfMemory();
                        capacity *= 2;
                    }
                if (m_count != 0)
                {
                    // One pass into a separate block: every old element is
                    // copied once instead of reallocating and then shifting.
                    T* fresh = static_cast<T*>(SystemDefaultAllocator::Allocate(capacity * sizeof(T)));
                    if (fresh == nullptr)
                        detail::ThrowOutOfMemory();
                    __builtin_memcpy(fresh, m_data, i * sizeof(T));
                    __builtin_memcpy(fresh + i, first, k * sizeof(T));
                    __builtin_memcpy(fresh + i + k, m_data + i, (m_count - i) * sizeof(T));
                    SystemDefaultAllocator::Free(m_data);
                    m_data = fresh;
                    m_capacity = capacity;
                    m_count = needed;
                    return m_data + i + k;
                }
                Reserve(capacity);
            }
            if (i != m_count)
                __builtin_memmove(m_data + i + k, m_data + i, (m_count - i) * sizeof(T));
            __builtin_memcpy(m_data + i, first, k * sizeof(T));
            m_count = needed;
            return m_data + i + k;
        }

        // Removes the element at index (below Count; not checked), closing the gap.
        void RemoveAt(uint64_t index)
        {
            if constexpr (IsPlain)
            {
                __builtin_memmove(m_data + index, m_data + index + 1, (m_count - index - 1) * sizeof(T));
            }
            else
            {
                for (uint64_t j = index; j + 1 < m_count; ++j)
                    m_data[j] = std::move(m_data[j + 1]);
                m_data[m_count - 1].~T();
            }
            --m_count;
        }

        // Moves n elements from index `from` to index `to` inside the block,
        // overlap-safe. A destination at or past Count is constructed, one
        // inside Count is assigned; sources are left moved-from (empty). Count
        // does not change: the caller sets it with SetCount.
        void MoveRange(uint64_t from, uint64_t to, uint64_t n)
        {
            if (n == 0)
                return;
            if constexpr (IsPlain)
            {
                __builtin_memmove(m_data + to, m_data + from, n * sizeof(T));
            }
            else if (to < from)
            {
                for (uint64_t m = 0; m < n; ++m)
                    MoveOne(from + m, to + m);
            }
            else
            {
                for (uint64_t m = n; m-- > 0;)
                    MoveOne(from + m, to + m);
            }
        }

        // Grows with value-initialised (all-zero, empty) elements or shrinks,
        // destroying the cut elements in index order. Growth reserves exactly n.
        void Resize(uint64_t n)
        {
            if (n > m_count)
            {
                // Checked first, so that every fill below is known to be of
                // an object's size.
                if (n > MaxCount)
                    detail::ThrowOutOfMemory();
                // A fresh block from the heap's zeroing allocation saves
                // writing (and, for large blocks, touching) every page.
                if constexpr (ZeroBytesAreValueInitialised)
                {
                    if (m_capacity == 0 && n >= ZeroedAllocationThreshold / sizeof(T))
                    {
                        void* block = SystemDefaultAllocator::AllocateZeroed(n * sizeof(T));
                        if (block == nullptr)
                            detail::ThrowOutOfMemory();
                        SystemDefaultAllocator::Free(m_data);
                        m_data = static_cast<T*>(block);
                        m_capacity = n;
                        m_count = n;
                        return;
                    }
                }
                // The count before the growth: the fill's length is not read
                // again from the member after Reserve stored to the others.
                const uint64_t grownFrom = m_count;
                Reserve(n);
                if constexpr (ZeroBytesAreValueInitialised)
                {
                    // One fill: a loop of byte stores may alias the count and
                    // stay a loop.
                    __builtin_memset(static_cast<void*>(m_data + grownFrom), 0, (n - grownFrom) * sizeof(T));
                    m_count = n;
                }
                else
                {
                    for (; m_count < n; ++m_count)
                        ::new (static_cast<void*>(m_data + m_count)) T();
                }
            }
            else if (n < m_count)
            {
                DestroyRange(n, m_count);
                m_count = n;
            }
        }

        // Destroys all elements in index order; the block stays.
        void Clear() noexcept
        {
            DestroyRange(0, m_count);
            m_count = 0;
        }

        // Destroys the elements with index in [first, last) without changing
        // Count; for callers that then set Count themselves.
        void DestroyRange(uint64_t first, uint64_t last) noexcept
        {
            if constexpr (!IsPlain)
                for (uint64_t i = first; i < last; ++i)
                    m_data[i].~T();
        }

        // Frees the block without destroying elements and leaves the array
        // empty; for arrays of plain elements or after DestroyRange.
        void FreeStorage() noexcept
        {
            SystemDefaultAllocator::Free(m_data);
            m_data = nullptr;
            m_capacity = 0;
            m_count = 0;
        }

        // Sets Count after the caller constructed or destroyed slots itself
        // (MoveRange, DestroyRange). n must not exceed the capacity.
        void SetCount(uint64_t n) noexcept { m_count = n; }

        // True when an element equals the value by the elements' == (strings:
        // the same length and the same bytes).
        template <typename U>
        bool Contains(const U& value) const
            requires requires(const T& x, const U& v) { x == v; }
        {
            for (uint64_t i = 0; i < m_count; ++i)
                if (m_data[i] == value)
                    return true;
            return false;
        }

        friend bool operator==(const Array& a, const Array& b)
            requires requires(const T& x) { x == x; }
        {
            if (a.m_count != b.m_count)
                return false;
            for (uint64_t i = 0; i < a.m_count; ++i)
                if (!(a.m_data[i] == b.m_data[i]))
                    return false;
            return true;
        }

    private:
        uint64_t NextCapacity() const
        {
            if (m_capacity == 0)
                return 1;
            if (m_capacity > MaxCount / 2)
                detail::ThrowOutOfMemory();
            return m_capacity * 2;
        }

        template <typename U>
        T& Append(U&& value)
        {
            if (m_count < m_capacity)
            {
                T* slot = m_data + m_count;
                ::new (static_cast<void*>(slot)) T(std::forward<U>(value));
                ++m_count;
                return *slot;
            }
            // The argument may live in the block that is about to move; take
            // it first. If growing fails, the temporary (and whatever it owns)
            // is destroyed and the array is unchanged.
            T temporary(std::forward<U>(value));
            Reserve(NextCapacity());
            T* slot = m_data + m_count;
            ::new (static_cast<void*>(slot)) T(std::move(temporary));
            ++m_count;
            return *slot;
        }

        template <typename U>
        T& InsertAt(uint64_t index, U&& value)
        {
            if (index == m_count)
                return Append(std::forward<U>(value));
            T temporary(std::forward<U>(value));
            if (m_count == m_capacity)
                Reserve(NextCapacity());
            if constexpr (IsPlain)
            {
                __builtin_memmove(m_data + index + 1, m_data + index, (m_count - index) * sizeof(T));
                ::new (static_cast<void*>(m_data + index)) T(std::move(temporary));
                ++m_count;
            }
            else
            {
                ::new (static_cast<void*>(m_data + m_count)) T(std::move(m_data[m_count - 1]));
                ++m_count;
                for (uint64_t j = m_count - 2; j > index; --j)
                    m_data[j] = std::move(m_data[j - 1]);
                m_data[index] = std::move(temporary);
            }
            return m_data[index];
        }

        void MoveOne(uint64_t source, uint64_t destination)
        {
            if (destination >= m_count)
                ::new (static_cast<void*>(m_data + destination)) T(std::move(m_data[source]));
            else
                m_data[destination] = std::move(m_data[source]);
        }

        void CopyConstructFrom(const T* items, uint64_t n)
        {
            if (n == 0)
                return;
            Reserve(n);
            if constexpr (IsPlain)
            {
                __builtin_memcpy(m_data, items, n * sizeof(T));
                m_count = n;
            }
            else
            {
                try
                {
                    for (; m_count < n; ++m_count)
                        ::new (static_cast<void*>(m_data + m_count)) T(items[m_count]);
                }
                catch (...)
                {
                    DestroyRange(0, m_count);
                    FreeStorage();
                    throw;
                }
            }
        }

        uint64_t m_count = 0;
        uint64_t m_capacity = 0;
        T* m_data = nullptr;
    };

    // Heap sort in place, ascending by `less`; not stable.
    template <typename T, typename Less>
    void SiftDown(Array<T>& array, int64_t start, int64_t last, Less&& less)
    {
        int64_t i = start;
        while (2 * i + 1 <= last)
        {
            int64_t m = i;
            if (less(array[static_cast<uint64_t>(m)], array[static_cast<uint64_t>(2 * i + 1)]))
                m = 2 * i + 1;
            if (2 * i + 2 <= last && less(array[static_cast<uint64_t>(m)], array[static_cast<uint64_t>(2 * i + 2)]))
                m = 2 * i + 2;
            if (m == i)
                return;
            using std::swap;
            swap(array[static_cast<uint64_t>(i)], array[static_cast<uint64_t>(m)]);
            i = m;
        }
    }

    template <typename T, typename Less>
    void HeapSort(Array<T>& array, Less&& less)
    {
        int64_t last = static_cast<int64_t>(array.Count()) - 1;
        for (int64_t start = last / 2; start >= 0; --start)
            SiftDown(array, start, last, less);
        while (last > 0)
        {
            using std::swap;
            swap(array[0], array[static_cast<uint64_t>(last)]);
            --last;
            SiftDown(array, 0, last, less);
        }
    }

    template <typename T>
    void HeapSort(Array<T>& array)
    {
        HeapSort(array, [](const T& a, const T& b) { return a < b; });
    }

    // Two strings in a row (defined in core/String.h); the name/value lists of
    // networking, fetching and scripting.
    struct StringPair;
    using StringPairArray = Array<StringPair>;
}
