// The system allocator on Linux: the C library's heap; no block grows in place. A budget
// (AllocationBudget.h) may bound the bytes it holds at once.
#include "core/Allocator.h"
#include "core/AllocatorStatistics.h"
#include "core/MemoryAccount.h"
#include "platform/AllocationBudget.h"

#include <atomic>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

namespace
{
    // The bytes held, counted only while a budget is set (the sanitizer's malloc_usable_size gives a
    // block's requested size), and the most they may reach.
    std::atomic<uint64_t> held{0};
    std::atomic<uint64_t> ceiling{0};

    bool Budgeted() noexcept { return ceiling.load(std::memory_order_relaxed) != 0; }

    // Counts bytes about to be taken: false, with nothing counted, when they do not fit the budget.
    bool Take(uint64_t bytes) noexcept
    {
        const uint64_t now = held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (now <= ceiling.load(std::memory_order_relaxed))
            return true;
        held.fetch_sub(bytes, std::memory_order_relaxed);
        return false;
    }

    void Give(void* block) noexcept
    {
        const uint64_t bytes = malloc_usable_size(block);
        // A block taken before the budget was set was never counted: the count stays at or above 0.
        uint64_t now = held.load(std::memory_order_relaxed);
        while (!held.compare_exchange_weak(now, now > bytes ? now - bytes : 0, std::memory_order_relaxed))
        {
        }
    }

    void* Counted(void* block, uint64_t asked) noexcept
    {
        if (block == nullptr)
        {
            held.fetch_sub(asked, std::memory_order_relaxed);
            return nullptr;
        }
        // The block may be larger than asked: count what a free gives back.
        const uint64_t usable = malloc_usable_size(block);
        if (usable > asked)
            held.fetch_add(usable - asked, std::memory_order_relaxed);
        return block;
    }
}

namespace fuzz
{
    void SetAllocationBudget(uint64_t bytes) noexcept
    {
        held.store(0, std::memory_order_relaxed);
        ceiling.store(bytes, std::memory_order_relaxed);
    }
}

namespace core
{
    namespace
    {
        // The product's small classes end here; larger blocks count to the thread's memory account.
        constexpr uint64_t kLargestSmall = 1024;

        void* Plain(uint64_t asked, bool zeroed) noexcept
        {
            if (!Budgeted())
                return zeroed ? calloc(1, asked) : malloc(asked);
            return Take(asked) ? Counted(zeroed ? calloc(1, asked) : malloc(asked), asked) : nullptr;
        }

        void* Accounted(uint64_t asked, bool zeroed) noexcept
        {
            if (asked <= kLargestSmall)
                return Plain(asked, zeroed);
            MemoryAccount* account = nullptr;
            if (!detail::MayTakeLargeBlock(asked, account))
                return nullptr;
            void* block = Plain(asked, zeroed);
            detail::RecordLargeBlock(block, asked, account);
            return block;
        }
    }

    // The system heap here marks no small blocks: they count to no account.
    namespace detail
    {
        void SetSmallBlockSlot(uint8_t) noexcept {}
        void HandOverSmallBlockCounts() noexcept {}
        void ClearSmallBlockMarks(uint8_t) noexcept {}
        void* AllocateUncounted(uint64_t bytes) noexcept
        {
            const MemoryAccountScope none(nullptr);
            return SystemDefaultAllocator::Allocate(bytes);
        }
    }

    uint64_t PhysicalMemoryBytes() noexcept
    {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    }

    void* SystemDefaultAllocator::Allocate(uint64_t bytes) noexcept { return Accounted(bytes != 0 ? bytes : 1, false); }

    void* SystemDefaultAllocator::AllocateZeroed(uint64_t bytes) noexcept
    {
        return Accounted(bytes != 0 ? bytes : 1, true);
    }

    bool SystemDefaultAllocator::ExpandInPlace(void*, uint64_t) noexcept { return false; }

    namespace
    {
        // realloc with the budget's count kept.
        void* Resized(void* block, uint64_t asked) noexcept
        {
            if (!Budgeted())
                return realloc(block, asked);
            const uint64_t before = block != nullptr ? malloc_usable_size(block) : 0;
            if (asked > before && !Take(asked - before))
                return nullptr;
            void* moved = realloc(block, asked);
            if (moved == nullptr)
            {
                if (asked > before)
                    held.fetch_sub(asked - before, std::memory_order_relaxed);
                return nullptr;
            }
            const uint64_t after = malloc_usable_size(moved);
            // Settle the count on the block's real size, whichever way it went.
            const uint64_t counted = asked > before ? asked : before;
            if (after > counted)
                held.fetch_add(after - counted, std::memory_order_relaxed);
            else if (counted > after)
            {
                uint64_t now = held.load(std::memory_order_relaxed);
                const uint64_t less = counted - after;
                while (!held.compare_exchange_weak(now, now > less ? now - less : 0, std::memory_order_relaxed))
                {
                }
            }
            return moved;
        }
    }

    void* SystemDefaultAllocator::Reallocate(void* block, uint64_t bytes) noexcept
    {
        // A recorded block stays with its memory account (which may refuse the growth); one that
        // grows past the small classes counts to the thread's.
        const uint64_t asked = bytes != 0 ? bytes : 1;
        uint64_t recorded = 0;
        MemoryAccount* const owner = detail::ForgetLargeBlock(block, &recorded);
        MemoryAccount* account = owner;
        if (owner != nullptr ? asked > recorded && !owner->Fits(asked - recorded)
                             : asked > kLargestSmall && !detail::MayTakeLargeBlock(asked, account))
        {
            detail::RecordLargeBlock(block, recorded, owner);
            return nullptr;
        }
        void* moved = Resized(block, asked);
        if (moved != nullptr)
            detail::RecordLargeBlock(moved, asked, account);
        else
            detail::RecordLargeBlock(block, recorded, owner);
        return moved;
    }

    // Nothing is kept for reuse here, so there is no limit to lift.
    void KeepAllFreedBlocks(bool) noexcept {}
    bool KeepingAllFreedBlocks() noexcept { return false; }

    // As the product's allocator does, a null block returns at once: the sanitizer's free() records a
    // stack even for null, and empty containers free their null blocks by the dozen in every parse.
    void SystemDefaultAllocator::Free(void* block) noexcept
    {
        if (block == nullptr)
            return;
        detail::ForgetLargeBlock(block);
        if (Budgeted())
            Give(block);
        free(block);
    }
}
