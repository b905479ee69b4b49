#pragma once

// javascript::Cell: the base of every engine object that can take part in a
// reference cycle (objects, environments, realms). A cell is counted; the
// release that brings its count to zero hands it to Cell::Free, which goes
// through the owning heap's deferred stack (javascript/runtime/Heap.h), so no
// destructor ever recurses into a chain of cells. Cells never move.
//
// Each class reports the cells it holds a count on through Trace and drops
// them all in Clear; the cycle collector relies on Trace reporting exactly
// what the counts hold. Clear must not throw. Nothing here throws.

#include <cstdint>

namespace javascript
{
    class Heap;
    class Value;
    class Visitor;

    namespace detail
    {
        // Each live heap under its number; number 0 stays null. A heap takes
        // a free number when it is made and gives it back when destroyed, by
        // which time no cell names it.
        constexpr uint32_t HeapNumberCount = 65536;
        extern Heap* HeapsByNumber[HeapNumberCount];
    }

    enum class CellKind : uint8_t
    {
        Object = 0,
        Environment = 1,
        Realm = 2,
    };
    // Kept in two bits of each cell.
    static_assert(static_cast<uint8_t>(CellKind::Realm) < 4);

    class Cell
    {
    public:
        Cell(const Cell&) = delete;
        Cell& operator=(const Cell&) = delete;
        virtual ~Cell() = default;

        // Reports every cell this one holds a count on.
        virtual void Trace(Visitor& visitor) = 0;
        // Drops every reference this cell holds; never throws.
        virtual void Clear() noexcept = 0;

        // The last release: through the heap when there is one; a heap-less
        // pooled cell is destroyed in place and its block returned to the
        // general allocator; any other is deleted.
        static void Free(Cell* cell) noexcept;

        void AddRef() noexcept { ++m_count; }
        void Release() noexcept
        {
            if (--m_count == 0)
                Free(this);
        }

        Heap* GetHeap() const noexcept { return detail::HeapsByNumber[m_heapNumber]; }
        int32_t Count() const noexcept { return m_count; }
        CellKind GetCellKind() const noexcept { return static_cast<CellKind>(m_cellKind); }
        uint8_t SizeClass() const noexcept { return m_sizeClass; }
        bool HasWeakSlots() const noexcept { return m_hasWeakSlots != 0; }

    protected:
        // The heap is known while the constructor runs (so that it can reach
        // its runtime); the cell joins the heap's list once it is complete.
        // Cells with a heap are made only by Heap::NewCell and NewPooledCell.
        // Defined in javascript/runtime/Heap.h, which knows the heap's number.
        inline explicit Cell(CellKind kind, Heap* heap = nullptr) noexcept;

    private:
        friend class Heap;
        friend class CycleCollection;

        Cell* m_previous = nullptr;
        Cell* m_next = nullptr;
        int32_t m_count = 0;
        uint32_t m_scratchCount = 0;
        // The owning heap by its number (detail::HeapsByNumber; 0 for none):
        // two bytes where a pointer took eight, and with the small fields
        // packed the header ends at 36 bytes, so that a derived record's first
        // fields share its last word.
        uint16_t m_heapNumber = 0;
        // The collector's mark (three states).
        uint8_t m_mark : 2 = 0;
        // A CellKind.
        uint8_t m_cellKind : 2 = 0;
        uint8_t m_hasWeakSlots : 1 = 0;
        // 0 to Heap::SizeClassCount.
        uint8_t m_sizeClass = 0;
    };
}
