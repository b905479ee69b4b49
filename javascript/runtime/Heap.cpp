/*
 * Allocates and frees the cells of a script runtime, and finds a cell's heap again from a small
 * number. A new cell passes through BeforeAllocation, a block source and Link; a dying one goes
 * from Cell::Free to FreeCell, Unlink and DestroyDeferred, whose pooled blocks return to the free
 * lists. Byte counts gather in m_accountPending, so code that judges the account's limit must
 * first call HandPendingToAccount. The flags m_collecting, m_destroying and m_releasing keep
 * nested frees and refused allocations from starting work that is already under way on the same
 * heap. Teardown detaches weak slots, clears the cells and cuts them loose before the heap gives
 * up its number.
 */
#include "javascript/runtime/Heap.h"

#include "core/Exception.h"
#include "core/Platform.h"
#include "core/SpinLock.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Value.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace javascript
{
    namespace detail
    {
        // Entry 0 stays null: the constructor hands out numbers from 1 up, so a cell whose number
        // is 0 belongs to no heap.
        Heap* HeapsByNumber[HeapNumberCount] = {};
    }

    namespace
    {
        // Guards the handing out and return of heap numbers; reading a live
        // heap's entry needs no lock, as only its own destruction changes it.
        core::SpinLock HeapNumberLock;
        // Its address tells the threads apart.
        thread_local char ThreadMark;
        // The owner of the work the thread runs now when that is not the thread itself (OwnerScope).
        thread_local const void* RunningOwner = nullptr;

        const void* CurrentOwner() noexcept
        {
            return RunningOwner != nullptr ? RunningOwner : &ThreadMark;
        }
        // Where the search for a free number starts: numbers come back in any
        // order, so the search goes round from the last one handed out.
        uint32_t NextHeapNumber = 1;
    }

    // Each scope remembers the owner it replaced, so scopes nest and must end in reverse order.
    // RunningOwner is thread-local, so a scope has to end on the thread that began it. A null
    // owner makes CurrentOwner fall back to the thread's mark.
    Heap::OwnerScope::OwnerScope(const void* owner) noexcept : m_outer(RunningOwner) { RunningOwner = owner; }

    Heap::OwnerScope::~OwnerScope() { RunningOwner = m_outer; }

    Heap::Heap(Runtime* runtime) : m_runtime(runtime), m_owner(CurrentOwner())
    {
        // Every heap stores the same function address, so repeated or simultaneous stores leave
        // the same value and need no ordering.
        __atomic_store_n(&detail::CollectForRefusedStringBlock, &Heap::CollectForRefusedBlock, __ATOMIC_RELAXED);
        core::SpinLockGuard guard(&HeapNumberLock);
        // One try for each number except 0. Since the search goes round, it meets every entry
        // once, wherever it starts.
        for (uint32_t tried = 1; tried < detail::HeapNumberCount; ++tried)
        {
            const uint32_t number = NextHeapNumber;
            // After the highest number the search goes back to 1, not 0, which is kept for cells
            // without a heap.
            NextHeapNumber = number + 1 < detail::HeapNumberCount ? number + 1 : 1;
            if (detail::HeapsByNumber[number] == nullptr)
            {
                detail::HeapsByNumber[number] = this;
                m_number = static_cast<uint16_t>(number);
                return;
            }
        }
        // Nothing was entered in the table, so there is no number to give back; the guard releases
        // the lock as the exception leaves.
        core::detail::ThrowOutOfMemory();
    }

    // Chooses the way of freeing by where the block came from. m_sizeClass outlives the heap:
    // DestroyAll sets only the heap number to 0, so a pooled cell that survived it still gets here
    // with its class. Its block is no product of plain new, so the destructor runs by hand and the
    // block goes straight to the allocator.
    void Cell::Free(Cell* cell) noexcept
    {
        if (Heap* heap = cell->GetHeap())
        {
            heap->FreeCell(cell);
        }
        else if (cell->m_sizeClass != 0)
        {
            cell->~Cell();
            core::SystemDefaultAllocator::Free(cell);
        }
        else
        {
            delete cell;
        }
    }

    void Visitor::VisitKeyed(Cell*, const Value& value)
    {
        // The key is ignored, so the value counts as held even if the key is garbage; a visitor
        // that needs the link between them overrides this.
        if (value.IsObject() && value.AsCell() != nullptr)
            VisitCell(value.AsCell());
    }

    WeakSlot::~WeakSlot()
    {
        if (m_target != nullptr && m_target->GetHeap() != nullptr)
        {
            // ClearWeakSlot throws when the map has no entry for the target, and an exception
            // leaving a destructor would end the process.
            try
            {
                m_target->GetHeap()->ClearWeakSlot(*this);
            }
            catch (...)
            {
                // An inconsistent chain: nothing better to do while dying.
            }
        }
    }

    Heap::~Heap()
    {
        if (m_cells != nullptr || !m_weakMap.IsEmpty())
            DestroyAll();
        // The account may outlive the heap, and bytes still waiting in the batch would otherwise
        // never reach it.
        if (m_account != nullptr)
            HandPendingToAccount();
        for (uint8_t c = 0; c < SizeClassCount; ++c)
        {
            void* block = m_freeLists[c];
            while (block != nullptr)
            {
                // The link to the next free block lies in the block's own first bytes, so it must
                // be read before the block is freed.
                void* next = *static_cast<void**>(block);
                core::SystemDefaultAllocator::Free(block);
                block = next;
            }
            m_freeLists[c] = nullptr;
            m_freeListLengths[c] = 0;
        }
        m_weakMap.Destroy();
        // The number goes last: once the entry is null, a heap made on another thread may take it.
        core::SpinLockGuard guard(&HeapNumberLock);
        detail::HeapsByNumber[m_number] = nullptr;
    }

    void Heap::ThrowOutOfMemoryFromHeap() { core::detail::ThrowOutOfMemory(); }

    // Returns true when a collection ran to its end, whether or not it freed anything; the caller
    // learns that by asking for its block again. False means that asking again has no better
    // chance.
    bool Heap::CollectForRefusedBlock() noexcept
    {
        core::MemoryAccount* account = core::CurrentMemoryAccount();
        if (account == nullptr)
            return false;
        const void* const owner = CurrentOwner();
        Heap* found = nullptr;
        {
            // Only the running work's heaps match, and only that work destroys them.
            core::SpinLockGuard guard(&HeapNumberLock);
            for (uint32_t number = 1; number < detail::HeapNumberCount && found == nullptr; ++number)
            {
                Heap* heap = detail::HeapsByNumber[number];
                // The owner is compared first. It is set before a heap enters the table, while
                // m_account may be changed later by the thread that uses the heap, so the account
                // is read only for heaps of the running owner.
                if (heap != nullptr && heap->m_owner == owner && heap->m_account == account)
                    found = heap;
            }
        }
        if (found == nullptr || found->m_collecting || found->m_destroying || found->m_releasing)
            return false;
        try
        {
            // The lock is released by now: a collection runs destructors and may take long, and
            // other threads making or destroying heaps would spin all that time.
            found->CollectCycles();
        }
        catch (...)
        {
            return false;
        }
        // The second try is judged by the account's total, so the bytes just freed must arrive
        // there first, both the heap's own batch and the small-block counts.
        found->HandPendingToAccount();
        core::detail::HandOverSmallBlockCounts();
        return true;
    }

    void Heap::ReportBrokenCellList(const char* walk, uint64_t walked) const noexcept
    {
        // The text is built on the stack, since the heap's structures can't be relied on at this
        // point.
        char text[1024];
        int length;
        // With 10 cells counted, 7 walked means the list ended early. DestroyAll stops at 11,
        // which means extra cells or a loop; m_cells is then not null, so the search below can
        // start from it.
        if (walked <= m_cellCount)
        {
            length = snprintf(text, sizeof text,
                              "The script heap at %p (runtime %p) found its cell list broken in its %s walk: the list "
                              "ends after %llu cells where the heap counts %llu (a cell left the list twice, or "
                              "a freed cell's links were written over).\n",
                              static_cast<const void*>(this), static_cast<void*>(m_runtime), walk,
                              static_cast<unsigned long long>(walked), static_cast<unsigned long long>(m_cellCount));
        }
        else
        {
            // Brent's search from the head: the length of the loop, then the
            // first cell on it, which the loop's last cell leads back to.
            uint64_t loopLength = 1;
            // When loopLength reaches power, slow jumps to fast and power doubles, until slow
            // stands on the loop with enough steps to go round it. For A, B, C, D with D leading
            // back to B: slow moves to B, then to D with power 4; fast then passes B and C and
            // meets D after 3 steps, the loop's length.
            uint64_t power = 1;
            const Cell* slow = m_cells;
            const Cell* fast = m_cells->m_next;
            while (fast != nullptr && fast != slow)
            {
                if (loopLength == power)
                {
                    slow = fast;
                    power *= 2;
                    loopLength = 0;
                }
                fast = fast->m_next;
                ++loopLength;
            }
            if (fast == nullptr)
            {
                length = snprintf(text, sizeof text,
                                  "The script heap at %p (runtime %p) found its cell list broken in its %s walk: the "
                                  "list holds more cells than the %llu the heap counts, with no loop (the links or "
                                  "the count were written over).\n",
                                  static_cast<const void*>(this), static_cast<void*>(m_runtime), walk,
                                  static_cast<unsigned long long>(m_cellCount));
            }
            else
            {
                // Two pointers one loop length apart, moved together, meet at the loop's first
                // cell. In the example ahead starts at D; one step brings both to B, so before is
                // 1.
                const Cell* first = m_cells;
                const Cell* ahead = m_cells;
                for (uint64_t i = 0; i < loopLength; ++i)
                    ahead = ahead->m_next;
                uint64_t before = 0;
                while (first != ahead)
                {
                    first = first->m_next;
                    ahead = ahead->m_next;
                    ++before;
                }
                // Goes round once to the cell that leads back to first (D in the example). A cell
                // linked to itself is both first and last.
                const Cell* last = first;
                while (last->m_next != first)
                    last = last->m_next;
                // The classes say which cells shared a block: the first cell
                // of the loop was linked again (its block handed out twice,
                // or freed while on the list and reused), and the loop's last
                // cell still leads to it.
                length = snprintf(text, sizeof text,
                                  "The script heap at %p (runtime %p) found its cell list running in a loop in its %s "
                                  "walk: after %llu cells the list comes back to a %s at %p (size class %u) "
                                  "from a %s at %p, a loop of %llu cells where the heap counts %llu in all. A cell "
                                  "was freed without leaving the list and its block reused, or a cell joined the "
                                  "list twice.\n",
                                  static_cast<const void*>(this), static_cast<void*>(m_runtime), walk,
                                  static_cast<unsigned long long>(before), typeid(*first).name(),
                                  static_cast<const void*>(first), unsigned(first->m_sizeClass),
                                  typeid(*last).name(), static_cast<const void*>(last),
                                  static_cast<unsigned long long>(loopLength),
                                  static_cast<unsigned long long>(m_cellCount));
            }
        }
        // snprintf returns the length the whole text would have had, which long type names can
        // push past the buffer: for 1500, the 1023 characters that fit are written. A negative
        // result, a formatting failure, writes nothing.
        if (length > 0)
            fwrite(text, 1, static_cast<uint64_t>(length) < sizeof text ? length : sizeof text - 1, stderr);
        fflush(stderr);
        core::Abort();
    }

    // Doesn't count to the account: Link does that for cells and AllocateBlock for storage, so a
    // constructor that throws can give its block back through ReturnBlock with no count to undo.
    void* Heap::TakeBlock(uint8_t sizeClass)
    {
        // Size classes start at 1 and the arrays at 0: class 3, blocks of 48 bytes, uses entry 2.
        // Class 0 must not come here, as the index would fall outside the array.
        void*& head = m_freeLists[sizeClass - 1];
        if (head != nullptr)
        {
            void* block = head;
            head = *static_cast<void**>(block);
            --m_freeListLengths[sizeClass - 1];
            return block;
        }
        // The heap counts its pooled cells itself, live ones only: the block counts to no account.
        void* block = core::detail::AllocateUncounted(uint64_t(sizeClass) * SizeClassUnit);
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        return block;
    }

    void* Heap::AllocateLargeCellBlock(uint64_t bytes)
    {
        void* block = core::SystemDefaultAllocator::Allocate(bytes);
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        return block;
    }

    void Heap::OutsideBytesMismatch(uint64_t bytes) noexcept
    {
#ifdef VESKARIND_CHECKED_HEAP
        fprintf(stderr,
                "The checked heap was given back %llu bytes outside it while it counted only %llu: a buffer's "
                "contents changed without a recount.\n",
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(m_outsideBytes));
        fflush(stderr);
        abort();
#else
        static_cast<void>(bytes);
        // Subtracting would wrap: 100 counted less 150 given back becomes a number near the top of
        // 64 bits, and BeforeAllocation would then find a collection due at each allocation.
        m_outsideBytes = 0;
#endif
    }

    void Heap::ReturnBlock(void* block, uint8_t sizeClass) noexcept
    {
#ifdef VESKARIND_CHECKED_HEAP
        // The checking form of the program's heap must see every freed cell: none waits here.
        static_cast<void>(sizeClass);
        core::SystemDefaultAllocator::Free(block);
        return;
#endif
        uint64_t& length = m_freeListLengths[sizeClass - 1];
        // The limit is in bytes, so small classes keep more blocks: class 1 up to 262,144 of 16
        // bytes, class 64 up to 4,096 of 1,024 bytes. The push below writes its link over the
        // block's first bytes, so whatever lived there must already be destroyed.
        if (uint64_t(sizeClass) * length * SizeClassUnit < PoolLimitBytes)
        {
            *static_cast<void**>(block) = m_freeLists[sizeClass - 1];
            m_freeLists[sizeClass - 1] = block;
            ++length;
        }
        else
        {
            core::SystemDefaultAllocator::Free(block);
        }
    }

    void* Heap::AllocateBlock(uint64_t bytes, uint8_t& sizeClass)
    {
        // Rounds up to whole 16-byte units: 100 bytes make 7 units, a block of 112; 1,024 make 64,
        // the last class; 1,025 make 65 and go to the general allocator, as do 0 bytes.
        const uint64_t units = (bytes + SizeClassUnit - 1) / SizeClassUnit;
        if (units >= 1 && units <= SizeClassCount)
        {
            sizeClass = static_cast<uint8_t>(units);
            // The block is taken before it is counted, so a refusal leaves the account as it was.
            // BeforeAllocation isn't run here; the limit is checked when the next cell is made.
            void* block = TakeBlock(sizeClass);
            if (m_account != nullptr)
                CountToAccount(static_cast<int64_t>(units * SizeClassUnit));
            return block;
        }
        sizeClass = 0;
        void* block = core::SystemDefaultAllocator::Allocate(bytes);
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        return block;
    }

    // Null is accepted. sizeClass must be the value AllocateBlock set for this block: it chooses
    // the allocator or the free list, and the number of bytes taken off the account.
    void Heap::FreeBlock(void* block, uint8_t sizeClass) noexcept
    {
        if (block == nullptr)
            return;
        if (sizeClass == 0)
            core::SystemDefaultAllocator::Free(block);
        else
        {
            if (m_account != nullptr)
                CountToAccount(-static_cast<int64_t>(uint64_t(sizeClass) * SizeClassUnit));
            ReturnBlock(block, sizeClass);
        }
    }

    // The batch may be of either sign, as frees can outweigh allocations: -300 pending becomes a
    // removal of 300. Unless the batch is zero the account must be set, which the callers check
    // beforehand.
    void Heap::HandPendingToAccount() noexcept
    {
        if (m_accountPending > 0)
            m_account->AddOwnBytes(static_cast<uint64_t>(m_accountPending));
        else if (m_accountPending < 0)
            m_account->RemoveOwnBytes(static_cast<uint64_t>(-m_accountPending));
        m_accountPending = 0;
    }

    // Returning normally lets the allocation go on. After a collection, one 32nd of the limit must
    // still fit: with a limit of 256 MiB, 8 MiB.
    void Heap::OverMemoryLimit()
    {
        // Freeing and collecting must be able to finish, so an allocation made during them goes
        // past the limit instead of failing.
        if (m_collecting || m_destroying || m_releasing)
            return;
        CollectCycles();
        HandPendingToAccount();
        // What this thread counted of small blocks, too: the limit is judged on the whole.
        core::detail::HandOverSmallBlockCounts();
        // A collection that frees only a sliver would run again a few allocations later, each time
        // over the whole heap: a script at its limit would crawl to its deadline instead of meeting
        // its error. The allocation is refused unless the collection made room.
        if (m_account->IsOver() || !m_account->Fits(m_account->Limit() / LimitHeadroomShare))
            ThrowOutOfMemoryFromHeap();
    }

    // Runs only after the cell's constructor has finished, so one that throws has nothing to take
    // off the list. Size class 0 adds 0 bytes to the account.
    void Heap::Link(Cell* cell, uint8_t sizeClass) noexcept
    {
        if (m_account != nullptr)
            CountToAccount(static_cast<int64_t>(uint64_t(sizeClass) * SizeClassUnit));
        cell->m_heapNumber = m_number;
        cell->m_sizeClass = sizeClass;
        cell->m_previous = nullptr;
        cell->m_next = m_cells;
        if (m_cells != nullptr)
            m_cells->m_previous = cell;
        m_cells = cell;
        ++m_cellCount;
    }

    // Must run exactly once for each linked cell, before its destructor, as it reads the size
    // class and links. A second call would find both links null and set m_cells to null, losing
    // the whole list.
    void Heap::Unlink(Cell* cell) noexcept
    {
        if (m_account != nullptr)
            CountToAccount(-static_cast<int64_t>(uint64_t(cell->m_sizeClass) * SizeClassUnit));
        if (cell->m_previous != nullptr)
            cell->m_previous->m_next = cell->m_next;
        else
            m_cells = cell->m_next;
        if (cell->m_next != nullptr)
            cell->m_next->m_previous = cell->m_previous;
        cell->m_previous = nullptr;
        cell->m_next = nullptr;
        --m_cellCount;
    }

    void Heap::DestroyDeferred(Cell* cell) noexcept
    {
        // Read first: after the destructor the cell's fields are gone, yet the block still has to
        // find its free list.
        const uint8_t sizeClass = cell->m_sizeClass;
        if (sizeClass == 0)
        {
            delete cell;
            return;
        }
        cell->~Cell();
        ReturnBlock(cell, sizeClass);
    }

    void Heap::FreeCell(Cell* cell) noexcept
    {
        // The slots are told while the cell is still whole and on the list.
        if (cell->m_hasWeakSlots)
            NotifyWeakSlots(cell);
        Unlink(cell);
        cell->m_next = m_deferred;
        m_deferred = cell;
        // A cell's destructor may release others and so come back here. Such a nested call only
        // pushes its cell and returns; the outer loop destroys it. If A holds B and B holds C,
        // destroying A pushes B, and destroying B pushes C, at the same stack depth.
        if (m_destroying)
            return;
        m_destroying = true;
        while (m_deferred != nullptr)
        {
            Cell* next = m_deferred;
            // The cell leaves the stack before it is destroyed, because its destructor may push
            // new cells onto m_deferred.
            m_deferred = next->m_next;
            next->m_next = nullptr;
            DestroyDeferred(next);
        }
        m_destroying = false;
    }

    void Heap::SetWeakTarget(WeakSlot& slot, Cell* target)
    {
        // Leaves the old chain even when the target is the same, so registering again makes the
        // slot the newest. Both its links are null from here on.
        ClearWeakSlot(slot);
        if (target == nullptr)
            return;
        if (WeakSlot** newest = m_weakMap.Find(target))
        {
            slot.m_older = *newest;
            (*newest)->m_newer = &slot;
            *newest = &slot;
        }
        else
        {
            // Insert may fail for want of memory; the flag and m_target are set after it, so the
            // slot is then simply unregistered. Its former registration is gone by that time.
            m_weakMap.Insert(target, &slot);
            target->m_hasWeakSlots = 1;
        }
        slot.m_target = target;
    }

    void Heap::ClearWeakSlot(WeakSlot& slot)
    {
        Cell* target = slot.m_target;
        if (target == nullptr)
            return;
        if (slot.m_newer == nullptr)
        {
            // The newest slot: the map node points at it.
            WeakSlot** newest = m_weakMap.Find(target);
            // Thrown before anything is changed, so the slot and its chain stay as they were
            // found.
            if (newest == nullptr)
                throw core::ElementDoesNotExist();
            if (slot.m_older != nullptr)
            {
                *newest = slot.m_older;
                slot.m_older->m_newer = nullptr;
            }
            else
            {
                // The last slot is gone, so entry and flag go together: FreeCell looks in the map
                // only when the flag is set, and an entry left behind would keep the address of a
                // dead cell as its key.
                m_weakMap.Remove(target);
                target->m_hasWeakSlots = 0;
            }
        }
        else
        {
            slot.m_newer->m_older = slot.m_older;
            if (slot.m_older != nullptr)
                slot.m_older->m_newer = slot.m_newer;
        }
        slot.m_target = nullptr;
        slot.m_newer = nullptr;
        slot.m_older = nullptr;
    }

    void Heap::NotifyWeakSlots(Cell* target) noexcept
    {
        target->m_hasWeakSlots = 0;
        WeakSlot* slot = nullptr;
        if (WeakSlot** newest = m_weakMap.Find(target))
        {
            slot = *newest;
            // The entry goes before any slot is told, so the callbacks don't find the dying cell
            // in the map.
            m_weakMap.Remove(target);
        }
        while (slot != nullptr)
        {
            // The older slot is noted and the links are cleared before the callback. TargetDied
            // may therefore register the slot on another cell or destroy it; the loop doesn't
            // touch it afterwards.
            WeakSlot* older = slot->m_older;
            slot->m_target = nullptr;
            slot->m_newer = nullptr;
            slot->m_older = nullptr;
            try
            {
                slot->TargetDied();
            }
            catch (...)
            {
                // A slot that cannot finish its bookkeeping keeps what it
                // holds; the other slots must still be told.
            }
            slot = older;
        }
        // A release below may free another cell with weak slots and come back here. The nested
        // call leaves its pending cells to the outer loop, which goes on until the list is empty.
        if (m_releasing)
            return;
        m_releasing = true;
        while (!m_pendingReleases.IsEmpty())
        {
            Cell* cell = m_pendingReleases[m_pendingReleases.Count() - 1];
            // Shortened before the release, which may add cells to the same list; the count is
            // read afresh on each pass.
            m_pendingReleases.SetCount(m_pendingReleases.Count() - 1);
            cell->Release();
        }
        m_releasing = false;
    }

    void Heap::AddPendingRelease(Cell* cell) { m_pendingReleases.PushBack(cell); }

    void Heap::DestroyAll() noexcept
    {
        // The slots are only detached here; TargetDied isn't called for them. With m_target null,
        // their destructors later leave the heap alone.
        for (auto& node : m_weakMap)
        {
            node.key->m_hasWeakSlots = 0;
            WeakSlot* slot = node.value;
            while (slot != nullptr)
            {
                WeakSlot* older = slot->m_older;
                slot->m_target = nullptr;
                slot->m_newer = nullptr;
                slot->m_older = nullptr;
                slot = older;
            }
        }
        m_weakMap.Clear();

        // Every cell takes an extra count, so that clearing frees none of
        // them; the list stays as it is until all are cleared. The walk is
        // checked against the count: a broken list is reported, not looped.
        uint64_t walked = 0;
        const uint64_t counted = m_cellCount;
        for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
        {
            // Checked inside the loop, so a list that runs in a circle is stopped one cell past
            // the count.
            if (++walked > counted)
                ReportBrokenCellList("teardown", walked);
            cell->AddRef();
        }
        if (walked != counted)
            ReportBrokenCellList("teardown", walked);
        // Drops the references between cells. Two cells that hold only each other go from 2 counts
        // to 1 here, and the release at the end frees both.
        for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
            cell->Clear();
        // With number 0, Cell::Free no longer leads to FreeCell, so the releases below leave the
        // heap's list and deferred stack alone.
        for (Cell* cell = m_cells; cell != nullptr; cell = cell->m_next)
            cell->m_heapNumber = 0;
        Cell* cell = m_cells;
        m_cells = nullptr;
        m_cellCount = 0;
        // Cut loose, the cells free themselves directly when their last
        // count goes; the others live on without a heap.
        while (cell != nullptr)
        {
            // Read before the release, which may free this cell. The next one stays valid, as it
            // still has its own extra count.
            Cell* next = cell->m_next;
            cell->m_previous = nullptr;
            cell->m_next = nullptr;
            cell->Release();
            cell = next;
        }
    }
}
