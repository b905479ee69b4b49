#pragma once

// javascript::Heap: the owner of every cell of one runtime.
// - Cells are made by NewCell (an individual block) or NewPooledCell (a block
//   of c x 16 bytes from the free list of size class c, 1 to 64; each class
//   keeps at most 4 MiB of free blocks). The 16-byte step keeps the waste of a
//   small record below its allocator's own alignment.
// - A cell whose count reaches zero goes through FreeCell: its weak slots are
//   told, it leaves the cell list and is destroyed from a stack, so chains of
//   cells are freed without recursion.
// - javascript::WeakSlot: a registration told (TargetDied) when its target
//   cell dies, newest registration first.
// - CollectCycles reclaims reference cycles by trial deletion, through the
//   cells' Trace and Clear and javascript::Visitor.
// - DestroyAll clears every cell; cells still referenced outlive the heap as
//   heap-less cells.
// - A cell names its heap by a two-byte number, which the heap holds from its
//   construction to its destruction (at most 65,535 heaps at once).
// - The walks of the cell list in CollectCycles and DestroyAll count the cells
//   they pass: a list that holds more or fewer than the heap counts (a loop,
//   from a block freed while its cell was listed) ends the process with a
//   report on standard error instead of walking for ever.
// - A memory account (SetMemoryAccount) counts the bytes of the pooled cells
//   and blocks; past its limit an allocation first collects cycles, then
//   raises core::OutOfMemory.
//
// Everything runs on the runtime's thread; only the table of heap numbers,
// written when a heap is made or destroyed, is locked. Allocation
// failures raise core::OutOfMemory (the heap unchanged); a weak slot whose
// target is missing from the weak map raises core::ElementDoesNotExist.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/MemoryAccount.h"
#include "javascript/runtime/Cell.h"

#include <cstdint>
#include <new>
#include <utility>

namespace javascript
{
    class ArrayObject;
    class Object;
    class Runtime;
    class Value;

    // Reports the references a cell holds (see Cell::Trace).
    class Visitor
    {
    public:
        virtual ~Visitor() = default;
        // A value kept alive only while the key cell lives (a weak-map entry).
        // By default the value's cell is visited as a plain held cell.
        virtual void VisitKeyed(Cell* key, const Value& value);
        virtual void VisitCell(Cell* cell) = 0;
    };

    // A registration on a target cell; derived classes learn of its death.
    class WeakSlot
    {
    public:
        WeakSlot() noexcept = default;
        WeakSlot(const WeakSlot&) = delete;
        WeakSlot& operator=(const WeakSlot&) = delete;
        // A slot still registered unregisters itself, so the heap never
        // reaches a dead slot.
        virtual ~WeakSlot();

        // Called while the target is being destroyed; the slot is already
        // unregistered. The base does nothing.
        virtual void TargetDied() {}

        Cell* Target() const noexcept { return m_target; }

    private:
        friend class Heap;

        Cell* m_target = nullptr;
        WeakSlot* m_newer = nullptr;
        WeakSlot* m_older = nullptr;
    };

    class Heap
    {
    public:
        static constexpr uint64_t InitialThreshold = 20000;
        // The threshold after a collection: the live cells and as many again
        // (at least InitialThreshold more). A collection that reclaimed under
        // an eighth of what it walked met a live set that grows (cells made
        // and kept, as by a long chain of pending promises): the next one
        // waits for three times as many new cells, so that a heap that only
        // grows is walked at each fourfold rather than each twofold growth.
        // The price: dropped cycles may stand at up to three times the live
        // cells before they are freed (once the live cells at most); a
        // collection that frees an eighth or more of what it walked goes back
        // to the plain step.
        static constexpr uint64_t NextCollectionThreshold(uint64_t walked, uint64_t live) noexcept
        {
            const uint64_t reclaimed = walked > live ? walked - live : 0;
            const uint64_t step = reclaimed * 8 < walked ? live * 3 : live;
            return live + (step > InitialThreshold ? step : InitialThreshold);
        }
        // Bytes that cells own outside the heap (the contents of array buffers): a few cells may
        // hold much memory that the cell count never sees, so a collection is also due once these
        // reach a limit, the bytes the last collection left and as many again (at least
        // OutsideBytesStep more). Dropped cycles holding buffers are then freed before they pile up;
        // buffers freed by their counts lower the total at once and bring no collection.
        static constexpr uint64_t OutsideBytesStep = uint64_t(64) << 20;
        static constexpr uint64_t NextOutsideBytesLimit(uint64_t outside) noexcept
        {
            return outside + (outside > OutsideBytesStep ? outside : OutsideBytesStep);
        }
        void AddOutsideBytes(uint64_t bytes) noexcept { m_outsideBytes += bytes; }
        void RemoveOutsideBytes(uint64_t bytes) noexcept
        {
            if (bytes > m_outsideBytes) [[unlikely]]
                OutsideBytesMismatch(bytes);
            else
                m_outsideBytes -= bytes;
        }
        uint64_t OutsideBytes() const noexcept { return m_outsideBytes; }
        static constexpr uint8_t SizeClassCount = 64;
        static constexpr uint64_t SizeClassUnit = 16;
        // Bytes of free blocks each size class keeps for reuse.
        static constexpr uint64_t PoolLimitBytes = 0x400000;

        // Takes a free heap number; raises core::OutOfMemory when every
        // number is in use.
        explicit Heap(Runtime* runtime = nullptr);
        Heap(const Heap&) = delete;
        Heap& operator=(const Heap&) = delete;
        // Frees the pooled blocks; DestroyAll must have run when cells remain.
        ~Heap();

        // A new cell in a block of its own (size class 0), count 0.
        template <typename T, typename... Args>
        T* NewCell(Args&&... args)
        {
            BeforeAllocation();
            T* cell = new (std::nothrow) T(std::forward<Args>(args)...);
            if (cell == nullptr)
                ThrowOutOfMemoryFromHeap();
            Link(cell, 0);
            return cell;
        }

        // A new cell in a pooled block of the class that fits it, count 0.
        template <typename T, typename... Args>
        T* NewPooledCell(Args&&... args)
        {
            constexpr uint64_t sizeClass = (sizeof(T) + SizeClassUnit - 1) / SizeClassUnit;
            static_assert(sizeClass >= 1 && sizeClass <= SizeClassCount, "no pool holds cells of this size");
            static_assert(alignof(T) <= 16);
            BeforeAllocation();
            void* block = TakeBlock(static_cast<uint8_t>(sizeClass));
            T* cell;
            try
            {
                cell = ::new (block) T(std::forward<Args>(args)...);
            }
            catch (...)
            {
                ReturnBlock(block, static_cast<uint8_t>(sizeClass));
                throw;
            }
            Link(cell, static_cast<uint8_t>(sizeClass));
            return cell;
        }

        // A new cell in a block of the given bytes (at least sizeof(T), for
        // cells with trailing storage), count 0: from the pool of its class
        // while that is at most SizeClassCount, else from the general allocator (size
        // class 0; T's own operator delete must return such a block to
        // core::SystemDefaultAllocator).
        template <typename T, typename... Args>
        T* NewSizedCell(uint64_t bytes, Args&&... args)
        {
            static_assert(alignof(T) <= 16);
            if (bytes < sizeof(T))
                bytes = sizeof(T);
            const uint64_t units = (bytes + SizeClassUnit - 1) / SizeClassUnit;
            const uint8_t sizeClass = units <= SizeClassCount ? static_cast<uint8_t>(units) : 0;
            BeforeAllocation();
            void* block = sizeClass != 0 ? TakeBlock(sizeClass) : AllocateLargeCellBlock(bytes);
            T* cell;
            try
            {
                cell = ::new (block) T(std::forward<Args>(args)...);
            }
            catch (...)
            {
                if (sizeClass != 0)
                    ReturnBlock(block, sizeClass);
                else
                    core::SystemDefaultAllocator::Free(block);
                throw;
            }
            Link(cell, sizeClass);
            return cell;
        }

        // An ordinary object and an empty array with the given prototype,
        // from their pools, count 0; for the interpreter's literals and
        // results.
        Object* NewPlainObject(Runtime* runtime, Object* prototype);
        ArrayObject* NewPlainArray(Runtime* runtime, Object* prototype);
        // A block of at least bytes for cell-owned storage (property tables):
        // from the pool of its 16-byte class up to 1024 bytes (sizeClass set to
        // the class), else from the general heap (sizeClass 0).
        void* AllocateBlock(uint64_t bytes, uint8_t& sizeClass);
        void FreeBlock(void* block, uint8_t sizeClass) noexcept;

        // Destroys a cell whose count reached zero: weak slots first, then
        // off the list and onto the deferred stack.
        void FreeCell(Cell* cell) noexcept;

        // Registers the slot on the target (null only unregisters it).
        void SetWeakTarget(WeakSlot& slot, Cell* target);
        void ClearWeakSlot(WeakSlot& slot);
        // Tells every slot on the dying target, newest first, then drops the
        // pending releases.
        void NotifyWeakSlots(Cell* target) noexcept;
        // Drops one count of the cell (which the caller added) once the
        // current weak notification has ended.
        void AddPendingRelease(Cell* cell);

        // Trial deletion over all cells; returns the number of garbage cells.
        // Does nothing (0) while collecting or destroying.
        uint64_t CollectCycles();
        // Completed collections so far.
        uint64_t CollectionCount() const noexcept { return m_collections; }

        // Owners outside the heap that each hold one count on every cell of
        // their group and live only while some cell of the group is reached
        // from elsewhere (a detached node tree holding its wrappers). cells
        // lists each group's cells one after the other (no cell twice);
        // groupStarts[g] is where group g begins, its end the next start or
        // the list's end. Trial deletion with those counts taken as internal:
        // a group is live when a true root reaches one of its cells, and its
        // cells then reach what they hold. Sets live[g] for each group and
        // frees nothing. While collecting or destroying every group is live.
        // heldCells, when given, lists for each group (from heldStarts[g], one
        // start per group) cells its owner also holds counts on but through
        // which nothing reaches the group (a detached tree's event listeners:
        // reaching a listener does not reach the tree). A cell may be listed
        // there any number of times, in one group or several: each listing is
        // one count its owner holds. They are reached with their group.
        // heldStarts is empty or holds one start per group (core::InvalidArgument
        // otherwise). Raises core::OutOfMemory (live unset).
        void FindLiveGroups(const core::Array<Cell*>& cells, const core::Array<uint64_t>& groupStarts,
                            core::Array<bool>& live, const core::Array<Cell*>& heldCells = core::Array<Cell*>(),
                            const core::Array<uint64_t>& heldStarts = core::Array<uint64_t>());

        // FindLiveGroups over a region instead of the whole heap, which also finds the region's
        // garbage: the cells of this heap that the groups' cells, the held cells and the candidates
        // reach, without entering a stop cell (a cell the caller knows to be live, as a global of a
        // window still open). A reference from a cell outside the region (a stop included) counts
        // as a root's, so what cells outside hold stays; the work is what the region holds, not the
        // heap. Each listing of a candidate is one count the caller holds (and gives up after),
        // taken as internal. garbage gets the cells no root reaches, the dead groups' cells among
        // them, each given one count: the caller cuts what it owns of them (the dead groups' and
        // the candidates' counts), then frees them through ReleaseGarbage. While collecting or
        // destroying every group is live and nothing is garbage. Raises core::OutOfMemory (live
        // unset, nothing held).
        void TryRegion(const core::Array<Cell*>& cells, const core::Array<uint64_t>& groupStarts,
                       core::Array<bool>& live, const core::Array<Cell*>& heldCells,
                       const core::Array<uint64_t>& heldStarts, const core::Array<Cell*>& candidates,
                       const core::Array<Cell*>& stops, core::Array<Cell*>& garbage);
        // Clears every cell TryRegion found, then releases the count it gave each; empties the list.
        static void ReleaseGarbage(core::Array<Cell*>& garbage) noexcept;

        // Holds off the collections that allocation would start, for a native
        // step that only builds acyclic values its own stacks hold (JSON.parse):
        // tracing them on the way up finds nothing and costs as much again as
        // the step. The threshold comes back when the scope ends, so the next
        // allocation after it collects when one is due. Scopes nest.
        class CollectionPause
        {
        public:
            explicit CollectionPause(Heap& heap) noexcept
                : m_heap(heap), m_threshold(heap.m_collectionThreshold), m_outsideLimit(heap.m_outsideBytesLimit)
            {
                heap.m_collectionThreshold = UINT64_MAX;
                heap.m_outsideBytesLimit = UINT64_MAX;
            }
            ~CollectionPause()
            {
                m_heap.m_collectionThreshold = m_threshold;
                m_heap.m_outsideBytesLimit = m_outsideLimit;
            }
            CollectionPause(const CollectionPause&) = delete;
            CollectionPause& operator=(const CollectionPause&) = delete;

        private:
            Heap& m_heap;
            uint64_t m_threshold;
            uint64_t m_outsideLimit;
        };

        // Clears every cell and cuts them loose from the heap (runtime teardown).
        void DestroyAll() noexcept;

        Runtime* GetRuntime() const noexcept { return m_runtime; }
        // The account the heap counts its pooled cells and blocks to (their size classes' bytes),
        // and whose limit its allocations respect; null: none. Set before the first cell.
        void SetMemoryAccount(core::MemoryAccount* account) noexcept
        {
            if (m_account != nullptr)
                HandPendingToAccount();
            m_account = account;
        }
        core::MemoryAccount* MemoryAccount() const noexcept { return m_account; }
        // Before a large block (elements, string text, a table) the thread's current account
        // refused is refused for good: the heap of the work running now (OwnerScope) counting to
        // that account collects its dropped cycles, and the answer says whether it did, for the
        // block to be asked for once more. Other threads' and agents' garbage on a shared account
        // is theirs to collect. Nothing when that heap is collecting, freeing or going.
        static bool CollectForRefusedBlock() noexcept;
        // For its scope the thread runs the work of an owner other than itself: a scheduled agent,
        // whose coroutine any thread of its scheduler may resume. The heaps made meanwhile are the
        // owner's, and a block refused meanwhile collects only a heap of that owner: agents
        // sharing a thread and an account (a page's workers) never collect each other's heaps,
        // which may be in the middle of their work, suspended or running on another thread by now.
        class OwnerScope
        {
        public:
            explicit OwnerScope(const void* owner) noexcept;
            ~OwnerScope();
            OwnerScope(const OwnerScope&) = delete;
            OwnerScope& operator=(const OwnerScope&) = delete;

        private:
            const void* m_outer;
        };
        // Runs the growth (which leaves its object unchanged when refused) and, refused, once more
        // after CollectForRefusedBlock made room.
        template <typename Work>
        static void GrowWithCollection(Work&& work)
        {
            try
            {
                work();
            }
            catch (const std::bad_alloc&)
            {
                if (!CollectForRefusedBlock())
                    throw;
                work();
            }
        }
        // The number the heap's cells name it by (never 0).
        uint16_t Number() const noexcept { return m_number; }
        uint64_t CellCount() const noexcept { return m_cellCount; }
        uint64_t CollectionThreshold() const noexcept { return m_collectionThreshold; }
        bool IsCollecting() const noexcept { return m_collecting; }
        bool IsDestroying() const noexcept { return m_destroying; }
        uint64_t FreeListLength(uint8_t sizeClass) const noexcept { return m_freeListLengths[sizeClass - 1]; }
        uint64_t WeakTargetCount() const noexcept { return m_weakMap.Count(); }
        // The newest cell; each cell's next through NextCell.
        Cell* FirstCell() const noexcept { return m_cells; }
        static Cell* NextCell(const Cell* cell) noexcept { return cell->m_next; }

    private:
        friend class Cell;

        // A collection is due when the live cells reached the threshold; the
        // check also runs here so that loops calling only natives collect too.
        // More bytes given back than were counted: a buffer whose contents changed without a recount.
        // The checked heap stops there; otherwise the count becomes zero.
        void OutsideBytesMismatch(uint64_t bytes) noexcept;
        void CountToAccount(int64_t bytes) noexcept
        {
            m_accountPending += bytes;
            if (m_accountPending >= core::MemoryAccount::SmallBatchBytes ||
                m_accountPending <= -core::MemoryAccount::SmallBatchBytes) [[unlikely]]
                HandPendingToAccount();
        }
        void HandPendingToAccount() noexcept;
        void BeforeAllocation()
        {
            if (m_cellCount >= m_collectionThreshold || m_outsideBytes >= m_outsideBytesLimit)
                CollectCycles();
            if (m_account != nullptr && m_account->IsOver()) [[unlikely]]
                OverMemoryLimit();
        }
        // Past the memory account's limit: dropped cycles are collected, and when that is not
        // enough the allocation raises core::OutOfMemory (not while the heap frees or collects).
        void OverMemoryLimit();
        // The part of the limit a collection at the limit must free for the allocation to go on.
        static constexpr uint64_t LimitHeadroomShare = 32;
        void* TakeBlock(uint8_t sizeClass);
        void* AllocateLargeCellBlock(uint64_t bytes);
        void ReturnBlock(void* block, uint8_t sizeClass) noexcept;
        void Link(Cell* cell, uint8_t sizeClass) noexcept;
        void Unlink(Cell* cell) noexcept;
        void DestroyDeferred(Cell* cell) noexcept;
        [[noreturn]] static void ThrowOutOfMemoryFromHeap();
        // A walk of the cell list met more or fewer cells than the heap
        // counts: the list is corrupt (a loop would never end). Writes what
        // was found to standard error and ends the process.
        [[noreturn]] void ReportBrokenCellList(const char* walk, uint64_t walked) const noexcept;
        // The first steps of a trial deletion: each cell's scratch count set
        // to the counts held from outside the heap's cells, marks cleared.
        void CountOutsideReferences();
        // FindLiveGroups over the heap (no stops) or TryRegion over the region short of the stops.
        void FindGroups(const core::Array<Cell*>& cells, const core::Array<uint64_t>& groupStarts,
                        core::Array<bool>& live, const core::Array<Cell*>& heldCells,
                        const core::Array<uint64_t>& heldStarts, const core::Array<Cell*>* stops,
                        const core::Array<Cell*>* candidates, core::Array<Cell*>* garbage);
        // Clears and releases each garbage cell, every one held until all are cleared.
        static void FreeGarbage(const core::Array<Cell*>& garbage) noexcept;
        // Between collections every cell's mark is 0; a pass over the heap that was thrown out of
        // leaves marks behind (m_marksLeft), which the next trial over a region first clears.
        void ClearLeftMarks() noexcept;
        class RegionScope;

        Runtime* m_runtime;
        core::MemoryAccount* m_account = nullptr;
        // Cell bytes counted but not yet handed to the account: a shared account takes them in
        // batches, not with a locked add for every cell.
        int64_t m_accountPending = 0;
        uint16_t m_number = 0;
        Cell* m_cells = nullptr;
        uint64_t m_cellCount = 0;
        uint64_t m_collectionThreshold = InitialThreshold;
        uint64_t m_outsideBytes = 0;
        uint64_t m_outsideBytesLimit = OutsideBytesStep;
        // Cells awaiting destruction, chained through their (unlinked) list
        // links so that pushing never allocates inside a release.
        Cell* m_deferred = nullptr;
        bool m_destroying = false;
        // The work that made the heap, the one whose allocations it collects for: the scheduled
        // agent that ran then (OwnerScope), else the thread (a mark of its own).
        const void* m_owner = nullptr;
        bool m_collecting = false;
        bool m_marksLeft = false;
        uint64_t m_collections = 0;
        void* m_freeLists[SizeClassCount] = {};
        uint64_t m_freeListLengths[SizeClassCount] = {};
        core::HashMap<Cell*, WeakSlot*> m_weakMap;
        core::Array<Cell*> m_pendingReleases;
        bool m_releasing = false;
    };

    inline Cell::Cell(CellKind kind, Heap* heap) noexcept
        : m_heapNumber(heap != nullptr ? heap->Number() : 0), m_cellKind(static_cast<uint8_t>(kind))
    {
    }
}
