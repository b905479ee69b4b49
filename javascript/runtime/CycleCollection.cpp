#include "javascript/runtime/Heap.h"

#include "core/Exception.h"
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
        static uint8_t Mark(const Cell* cell) noexcept { return cell->m_mark; }
        static void SetMark(Cell* cell, uint8_t mark) noexcept { cell->m_mark = mark & 3; }
        static bool InHeap(const Cell* cell, const Heap* heap) noexcept
        {
            return cell->m_heapNumber == heap->Number();
        }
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
        // through a marked key (pending until then). With groups, a cell
        // listed in one (marked ListedMark until reached) brings in the rest
        // of its group when it is reached. Between collections every mark is
        // 0; a trial over a region marks its cells RegionMark (or ListedMark),
        // and a cell left at 0 is outside it, taken as live and not entered.
        constexpr uint8_t ReachedMark = 1;
        constexpr uint8_t ListedMark = 2;
        constexpr uint8_t RegionMark = 3;

        class CycleMarkingVisitor final : public Visitor
        {
        public:
            explicit CycleMarkingVisitor(Heap* heap, bool inRegion = false) noexcept : m_heap(heap), m_inRegion(inRegion)
            {
            }

            void VisitCell(Cell* cell) override
            {
                if (cell != nullptr && CycleCollection::InHeap(cell, m_heap))
                    Reach(cell);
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
                return key == nullptr || !CycleCollection::InHeap(key, m_heap) ||
                       CycleCollection::Mark(key) == ReachedMark || (m_inRegion && CycleCollection::Mark(key) == 0);
            }

            void Reach(Cell* cell)
            {
                const uint8_t mark = CycleCollection::Mark(cell);
                if (mark == ReachedMark || (m_inRegion && mark == 0))
                    return;
                const bool listed = mark == ListedMark;
                CycleCollection::SetMark(cell, ReachedMark);
                work.PushBack(cell);
                if (listed)
                    ReachGroupOf(cell);
            }

            // Traces the reached cells until none is left, then the weak-map
            // values whose keys were reached, until neither adds a cell.
            void Drain()
            {
                for (;;)
                {
                    while (!work.IsEmpty())
                    {
                        Cell* cell = work[work.Count() - 1];
                        work.SetCount(work.Count() - 1);
                        cell->Trace(*this);
                    }
                    uint64_t i = 0;
                    while (i < pending.Count())
                    {
                        if (IsLiveKey(pending[i].key))
                        {
                            Cell* value = pending[i].value;
                            pending[i] = pending[pending.Count() - 1];
                            pending.SetCount(pending.Count() - 1);
                            VisitCell(value);
                        }
                        else
                        {
                            ++i;
                        }
                    }
                    if (work.IsEmpty())
                        break;
                }
            }

            core::Array<Cell*> work;
            core::Array<CyclePendingEntry> pending;
            // The groups, when there are any: the listed cells' groups, and the
            // lists FindLiveGroups was given.
            core::HashMap<Cell*, uint64_t> groupOf;
            const core::Array<Cell*>* groupCells = nullptr;
            const core::Array<uint64_t>* groupStarts = nullptr;
            // The cells each group holds without being reached through them (none when empty).
            const core::Array<Cell*>* heldCells = nullptr;
            const core::Array<uint64_t>* heldStarts = nullptr;
            core::Array<bool>* live = nullptr;

            void ReachGroup(uint64_t group)
            {
                if ((*live)[group])
                    return;
                (*live)[group] = true;
                ReachRange(*groupCells, *groupStarts, group);
                if (!heldStarts->IsEmpty())
                    ReachRange(*heldCells, *heldStarts, group);
            }

        private:
            void ReachRange(const core::Array<Cell*>& cells, const core::Array<uint64_t>& starts, uint64_t group)
            {
                const uint64_t end = group + 1 < starts.Count() ? starts[group + 1] : cells.Count();
                for (uint64_t i = starts[group]; i < end; ++i)
                    if (CycleCollection::InHeap(cells[i], m_heap))
                        Reach(cells[i]);
            }

            void ReachGroupOf(Cell* cell)
            {
                if (const uint64_t* found = groupOf.Find(cell))
                    ReachGroup(*found);
            }

            Heap* m_heap;
            bool m_inRegion;
        };

        // Gathers a trial's region: each cell of the heap reached is marked RegionMark, its scratch
        // count set to its count and lowered by each reference from a region cell; a marked cell
        // (a region cell, or a stop marked ReachedMark) is not entered again.
        class RegionVisitor final : public Visitor
        {
        public:
            RegionVisitor(Heap* heap, core::Array<Cell*>& region) noexcept : m_heap(heap), m_region(region) {}

            void Enter(Cell* cell)
            {
                if (cell == nullptr || !CycleCollection::InHeap(cell, m_heap) || CycleCollection::Mark(cell) != 0)
                    return;
                m_region.PushBack(cell);
                CycleCollection::SetMark(cell, RegionMark);
                CycleCollection::Scratch(cell) = static_cast<uint32_t>(cell->Count());
            }

            void VisitCell(Cell* cell) override
            {
                if (cell == nullptr || !CycleCollection::InHeap(cell, m_heap))
                    return;
                Enter(cell);
                if (CycleCollection::Mark(cell) == ReachedMark)
                    return;
                uint32_t& scratch = CycleCollection::Scratch(cell);
                if (scratch != 0)
                    --scratch;
            }

        private:
            Heap* m_heap;
            core::Array<Cell*>& m_region;
        };

        // The region of the candidates (each traced once, in the order met), with the stops marked
        // so that the walk stops at them.
        void GatherRegion(Heap* heap, const core::Array<Cell*>& candidates, const core::Array<Cell*>& stops,
                          core::Array<Cell*>& region)
        {
            for (Cell* stop : stops)
                if (stop != nullptr && CycleCollection::InHeap(stop, heap))
                    CycleCollection::SetMark(stop, ReachedMark);
            RegionVisitor gathering(heap, region);
            for (Cell* candidate : candidates)
                gathering.Enter(candidate);
            for (uint64_t i = 0; i < region.Count(); ++i)
                region[i]->Trace(gathering);
        }

        // Every mark the trial set back to 0.
        void EndRegion(Heap* heap, const core::Array<Cell*>& region, const core::Array<Cell*>& stops) noexcept
        {
            for (Cell* cell : region)
                CycleCollection::SetMark(cell, 0);
            for (Cell* stop : stops)
                if (stop != nullptr && CycleCollection::InHeap(stop, heap))
                    CycleCollection::SetMark(stop, 0);
        }

        // Marks the region's roots (cells held from outside it, or not yet held) and what they reach in it.
        void MarkRegionRoots(CycleMarkingVisitor& marking, const core::Array<Cell*>& region)
        {
            for (Cell* cell : region)
                if (CycleCollection::Scratch(cell) != 0 || cell->Count() == 0)
                    marking.Reach(cell);
            marking.Drain();
        }

        class CollectingFlagGuard
        {
        public:
            explicit CollectingFlagGuard(bool& flag) noexcept : m_flag(flag) { m_flag = true; }
            ~CollectingFlagGuard() { m_flag = false; }

        private:
            bool& m_flag;
        };
    }

    void Heap::CountOutsideReferences()
    {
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
    }

    uint64_t Heap::CollectCycles()
    {
        if (m_collecting || m_destroying)
            return 0;
        // The collection's own lists are short-lived and it is what gives memory back: the
        // limit must not refuse them, or a heap at its limit could never collect.
        const core::MemoryAccount::Grace grace(m_account);
        core::Array<Cell*> garbage;
        const uint64_t walked = m_cellCount;
        {
            CollectingFlagGuard guard(m_collecting);
            m_marksLeft = true;
            CountOutsideReferences();
            // Roots: held from outside the heap's cells, or not yet held at all.
            CycleMarkingVisitor marking(this);
            for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
                if (cell->m_scratchCount != 0 || cell->m_count == 0)
                    marking.Reach(cell);
            marking.Drain();

            // The live cells' marks go back to 0, as a trial over a region expects them.
            for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
                if (cell->m_mark == 0)
                    garbage.PushBack(cell);
                else
                    cell->m_mark = 0;
            m_marksLeft = false;
            FreeGarbage(garbage);
        }
        ++m_collections;
        m_collectionThreshold = NextCollectionThreshold(walked, m_cellCount);
        m_outsideBytesLimit = NextOutsideBytesLimit(m_outsideBytes);
        return garbage.Count();
    }

    void Heap::FreeGarbage(const core::Array<Cell*>& garbage) noexcept
    {
        // Each garbage cell keeps an extra count while the cycle is cut,
        // so none is freed halfway through.
        for (Cell* cell : garbage)
            cell->AddRef();
        for (Cell* cell : garbage)
            cell->Clear();
        for (Cell* cell : garbage)
            cell->Release();
    }

    void Heap::ClearLeftMarks() noexcept
    {
        if (!m_marksLeft)
            return;
        for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
            cell->m_mark = 0;
        m_marksLeft = false;
    }

    // The marks a trial over a region set go back to 0 when it ends, thrown out of or not.
    class Heap::RegionScope
    {
    public:
        RegionScope(Heap* heap, const core::Array<Cell*>& region, const core::Array<Cell*>& stops) noexcept
            : m_heap(heap), m_region(region), m_stops(stops)
        {
            heap->ClearLeftMarks();
        }
        ~RegionScope() { EndRegion(m_heap, m_region, m_stops); }
        RegionScope(const RegionScope&) = delete;
        RegionScope& operator=(const RegionScope&) = delete;

    private:
        Heap* m_heap;
        const core::Array<Cell*>& m_region;
        const core::Array<Cell*>& m_stops;
    };

    void Heap::ReleaseGarbage(core::Array<Cell*>& garbage) noexcept
    {
        // Held once each by the trial that found them: cleared first, then let go.
        for (Cell* cell : garbage)
            cell->Clear();
        for (Cell* cell : garbage)
            cell->Release();
        garbage.Clear();
    }

    void Heap::FindLiveGroups(const core::Array<Cell*>& cells, const core::Array<uint64_t>& groupStarts,
                              core::Array<bool>& live, const core::Array<Cell*>& heldCells,
                              const core::Array<uint64_t>& heldStarts)
    {
        FindGroups(cells, groupStarts, live, heldCells, heldStarts, nullptr, nullptr, nullptr);
    }

    void Heap::TryRegion(const core::Array<Cell*>& cells, const core::Array<uint64_t>& groupStarts,
                         core::Array<bool>& live, const core::Array<Cell*>& heldCells,
                         const core::Array<uint64_t>& heldStarts, const core::Array<Cell*>& candidates,
                         const core::Array<Cell*>& stops, core::Array<Cell*>& garbage)
    {
        garbage.Clear();
        FindGroups(cells, groupStarts, live, heldCells, heldStarts, &stops, &candidates, &garbage);
    }

    void Heap::FindGroups(const core::Array<Cell*>& cells, const core::Array<uint64_t>& groupStarts,
                          core::Array<bool>& live, const core::Array<Cell*>& heldCells,
                          const core::Array<uint64_t>& heldStarts, const core::Array<Cell*>* stops,
                          const core::Array<Cell*>* candidates, core::Array<Cell*>* garbage)
    {
        if (!heldStarts.IsEmpty() && heldStarts.Count() != groupStarts.Count())
            throw core::InvalidArgument();
        core::Array<bool> found;
        found.Reserve(groupStarts.Count());
        for (uint64_t i = 0; i < groupStarts.Count(); ++i)
            found.PushBack(m_collecting || m_destroying);
        if (m_collecting || m_destroying || (groupStarts.IsEmpty() && (candidates == nullptr || candidates->IsEmpty())))
        {
            live = static_cast<core::Array<bool>&&>(found);
            return;
        }
        {
            CollectingFlagGuard guard(m_collecting);
            CycleMarkingVisitor marking(this, stops != nullptr);
            marking.groupCells = &cells;
            marking.groupStarts = &groupStarts;
            marking.live = &found;
            marking.heldCells = &heldCells;
            marking.heldStarts = &heldStarts;
            // Groups holding a cell of another heap are beyond this trial: they stay.
            core::Array<uint64_t> beyond;
            for (uint64_t group = 0; group < groupStarts.Count(); ++group)
            {
                const uint64_t end = group + 1 < groupStarts.Count() ? groupStarts[group + 1] : cells.Count();
                for (uint64_t i = groupStarts[group]; i < end; ++i)
                    if (CycleCollection::InHeap(cells[i], this))
                        marking.groupOf.InsertOrAssign(cells[i], group);
                    else
                        beyond.PushBack(group);
                if (heldStarts.IsEmpty())
                    continue;
                const uint64_t heldEnd = group + 1 < heldStarts.Count() ? heldStarts[group + 1] : heldCells.Count();
                for (uint64_t i = heldStarts[group]; i < heldEnd; ++i)
                    if (!CycleCollection::InHeap(heldCells[i], this))
                        beyond.PushBack(group);
            }
            // Over a region: the cells the groups' cells and held cells reach, short of the stops.
            const core::Array<Cell*> none;
            core::Array<Cell*> region;
            RegionScope scope(this, region, stops != nullptr ? *stops : none);
            if (stops != nullptr)
            {
                core::Array<Cell*> starts;
                starts.Reserve(cells.Count() + heldCells.Count() + candidates->Count());
                for (Cell* cell : cells)
                    starts.PushBack(cell);
                for (Cell* cell : heldCells)
                    starts.PushBack(cell);
                for (Cell* cell : *candidates)
                    starts.PushBack(cell);
                GatherRegion(this, starts, *stops, region);
                // Each listing of a candidate is a count the caller holds.
                for (Cell* cell : *candidates)
                    if (cell != nullptr && CycleCollection::InHeap(cell, this) && cell->m_scratchCount != 0)
                        --cell->m_scratchCount;
            }
            else
            {
                m_marksLeft = true;
                CountOutsideReferences();
            }
            // The groups' counts are the owners' own: taken as internal, and
            // the listed cells wait to bring in their groups.
            // A cell listed twice is discounted once: its second listing holds no count of its own.
            for (Cell* cell : cells)
                if (CycleCollection::InHeap(cell, this) && cell->m_mark != ListedMark)
                {
                    if (cell->m_scratchCount != 0)
                        --cell->m_scratchCount;
                    cell->m_mark = ListedMark;
                }
            for (Cell* cell : heldCells)
                if (CycleCollection::InHeap(cell, this) && cell->m_scratchCount != 0)
                    --cell->m_scratchCount;
            for (uint64_t group : beyond)
                marking.ReachGroup(group);
            if (stops != nullptr)
            {
                MarkRegionRoots(marking, region);
                garbage->Reserve(region.Count());
                for (Cell* cell : region)
                    if (cell->m_mark != ReachedMark)
                        garbage->PushBack(cell);
                // Held until the caller has cut what it owns of them (ReleaseGarbage).
                for (Cell* cell : *garbage)
                    cell->AddRef();
            }
            else
            {
                for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
                    if (cell->m_scratchCount != 0 || cell->m_count == 0)
                        marking.Reach(cell);
                marking.Drain();
                for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
                    cell->m_mark = 0;
                m_marksLeft = false;
            }
        }
        live = static_cast<core::Array<bool>&&>(found);
    }
}
