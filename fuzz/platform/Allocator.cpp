// The system allocator on Linux: the C library's heap; no block grows in place.
#include "core/Allocator.h"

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

    void SystemDefaultAllocator::Free(void* block) noexcept { free(block); }
}
