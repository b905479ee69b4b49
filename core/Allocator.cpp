#include "core/Allocator.h"

#include <malloc.h>
#include <stdlib.h>

namespace core
{
    void* SystemDefaultAllocator::Allocate(uint64_t bytes) noexcept
    {
        return malloc(bytes != 0 ? bytes : 1);
    }

    void* SystemDefaultAllocator::AllocateZeroed(uint64_t bytes) noexcept
    {
        return calloc(1, bytes != 0 ? bytes : 1);
    }

    bool SystemDefaultAllocator::ExpandInPlace(void* block, uint64_t bytes) noexcept
    {
        if (block == nullptr || bytes == 0)
            return false;
        return _expand(block, bytes) == block;
    }

    void* SystemDefaultAllocator::Reallocate(void* block, uint64_t bytes) noexcept
    {
        // realloc with size 0 would free the block; callers never shrink to nothing.
        return realloc(block, bytes != 0 ? bytes : 1);
    }

    void SystemDefaultAllocator::Free(void* block) noexcept
    {
        free(block);
    }
}
