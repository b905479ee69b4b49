#include "javascript/runtime/Heap.h"

#include "javascript/runtime/Value.h"

#ifdef VESKARIND_CHECKED_HEAP
#include <cstdio>
#include <typeinfo>
#endif

namespace javascript
{
    // The collector's view of the per-cell fields it alone uses.
    class CycleCollection
    {
    public:
        static uint32_t& Scratch(Cell* cell) noexcept { return cell->m_scratchCount; }
        static uint8_t& Mark(Cell* cell) noexcept { return cell->m_mark; }
        static bool InHeap(const Cell* cell, const Heap* heap) noexcept { return cell->m_heap == heap; }
    };

    namespace
    {
        // Subtracts each reference between cells of the heap from the
        // target's scratch count.
        class CycleCountingVisitor final : public Visitor
        {
        public:
            explicit CycleCountingVisitor(Heap* heap) noexcept : m_heap(heap) {}
            void VisitCell(Cell* cell) override
            {
                if (cell != nullptr && CycleCollection::InHeap(cell, m_heap))
                {
                    uint32_t& scratch = CycleCollection::Scratch(cell);
                    if (scratch != 0)
                        --scratch;
#ifdef VESKARIND_CHECKED_HEAP
                    else if (cell->Count() > 0)
                        ReportOverCount(cell);
#endif
                }
            }

#ifdef VESKARIND_CHECKED_HEAP
            // The cell whose Trace runs.
            Cell* tracing = nullptr;

            // A Trace that reports a reference it holds no count for makes a held cell look
            // unreachable, and the collection then clears and frees it while it is in use.
            void ReportOverCount(Cell* cell)
            {
                if (m_reported >= 8)
                    return;
                ++m_reported;
                fprintf(stderr,
                        "The checked heap found a cell reported by Trace more often than it is counted: a %s at %p "
                        "(count %d), reported by a %s at %p.\n",
                        typeid(*cell).name(), static_cast<void*>(cell), cell->Count(),
                        tracing != nullptr ? typeid(*tracing).name() : "(none)", static_cast<void*>(tracing));
                fflush(stderr);
            }
#endif

        private:
            Heap* m_heap;
#ifdef VESKARIND_CHECKED_HEAP
            uint32_t m_reported = 0;
#endif
        };

        struct CyclePendingEntry
        {
            Cell* key;
            Cell* value;
        };

        // Marks what the roots reach; a weak-map value is reached only
        // through a marked key (pending until then).
        class CycleMarkingVisitor final : public Visitor
        {
        public:
            explicit CycleMarkingVisitor(Heap* heap) noexcept : m_heap(heap) {}

            void VisitCell(Cell* cell) override
            {
                if (cell == nullptr || !CycleCollection::InHeap(cell, m_heap))
                    return;
                uint8_t& mark = CycleCollection::Mark(cell);
                if (mark != 0)
                    return;
                mark = 1;
                work.PushBack(cell);
            }

            void VisitKeyed(Cell* key, const Value& value) override
            {
                if (!value.IsObject() || value.AsCell() == nullptr)
                    return;
                if (IsLiveKey(key))
                    VisitCell(value.AsCell());
                else
                    pending.PushBack(CyclePendingEntry{key, value.AsCell()});
            }

            bool IsLiveKey(Cell* key) const noexcept
            {
                return key == nullptr || !CycleCollection::InHeap(key, m_heap) || CycleCollection::Mark(key) != 0;
            }

            core::Array<Cell*> work;
            core::Array<CyclePendingEntry> pending;

        private:
            Heap* m_heap;
        };

        class CollectingFlagGuard
        {
        public:
            explicit CollectingFlagGuard(bool& flag) noexcept : m_flag(flag) { m_flag = true; }
            ~CollectingFlagGuard() { m_flag = false; }

        private:
            bool& m_flag;
        };
    }

    uint64_t Heap::CollectCycles()
    {
        if (m_collecting || m_destroying)
            return 0;
        core::Array<Cell*> garbage;
        {
            CollectingFlagGuard guard(m_collecting);
            // Counted, so that a corrupt list is reported instead of looped;
            // the later walks meet the same cells.
            uint64_t walked = 0;
            const uint64_t counted = m_cellCount;
            for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
            {
                if (++walked > counted)
                    ReportBrokenCellList("collection", walked);
                cell->m_scratchCount = static_cast<uint32_t>(cell->m_count);
                cell->m_mark = 0;
            }
            if (walked != counted)
                ReportBrokenCellList("collection", walked);
            CycleCountingVisitor counting(this);
            for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
            {
#ifdef VESKARIND_CHECKED_HEAP
                counting.tracing = cell;
#endif
                cell->Trace(counting);
            }

            // Roots: held from outside the heap's cells, or not yet held at all.
            CycleMarkingVisitor marking(this);
            for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
                if (cell->m_scratchCount != 0 || cell->m_count == 0)
                {
                    cell->m_mark = 1;
                    marking.work.PushBack(cell);
                }
            for (;;)
            {
                while (!marking.work.IsEmpty())
                {
                    Cell* cell = marking.work[marking.work.Count() - 1];
                    marking.work.SetCount(marking.work.Count() - 1);
                    cell->Trace(marking);
                }
                uint64_t i = 0;
                while (i < marking.pending.Count())
                {
                    if (marking.IsLiveKey(marking.pending[i].key))
                    {
                        Cell* value = marking.pending[i].value;
                        marking.pending[i] = marking.pending[marking.pending.Count() - 1];
                        marking.pending.SetCount(marking.pending.Count() - 1);
                        marking.VisitCell(value);
                    }
                    else
                    {
                        ++i;
                    }
                }
                if (marking.work.IsEmpty())
                    break;
            }

            for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
                if (cell->m_mark == 0)
                    garbage.PushBack(cell);
            // Each garbage cell keeps an extra count while the cycle is cut,
            // so none is freed halfway through.
            for (Cell* cell : garbage)
                cell->AddRef();
            for (Cell* cell : garbage)
                cell->Clear();
            for (Cell* cell : garbage)
                cell->Release();
        }
        const uint64_t live = m_cellCount;
        m_collectionThreshold = live + (live > InitialThreshold ? live : InitialThreshold);
        return garbage.Count();
    }
}
