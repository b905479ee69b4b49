// The system allocator on Linux: the C library's heap; no block grows in place.
#include "core/Allocator.h"
#include "core/AllocatorStatistics.h"

#include <stdlib.h>

namespace core
{
    void* SystemDefaultAllocator::Allocate(uint64_t bytes) noexcept { return malloc(bytes != 0 ? bytes : 1); }

    void* SystemDefaultAllocator::AllocateZeroed(uint64_t bytes) noexcept
    {
        return calloc(1, bytes != 0 ? bytes : 1);
    }

    bool SystemDefaultAllocator::ExpandInPlace(void*, uint64_t) noexcept { return false; }

    void* SystemDefaultAllocator::Reallocate(void* block, uint64_t bytes) noexcept
    {
        return realloc(block, bytes != 0 ? bytes : 1);
    }

    // Nothing is kept for reuse here, so there is no limit to lift.
    void KeepAllFreedBlocks(bool) noexcept {}
    bool KeepingAllFreedBlocks() noexcept { return false; }

    // As the product's allocator does, a null block returns at once: the sanitizer's free() records a
    // stack even for null, and empty containers free their null blocks by the dozen in every parse.
    void SystemDefaultAllocator::Free(void* block) noexcept
    {
        if (block != nullptr)
            free(block);
    }
}
