#pragma once

// The program's heap as strings, arrays, new and delete use it: blocks of up
// to 1 KiB from size classes with a free list per thread (any thread may free
// a block another made), larger ones from the run-time library's heap. Kept
// apart from <malloc.h> so that the platform's allocation header stays out of
// every translation unit that merely holds a string.

#include <cstddef>
#include <cstdint>

namespace core
{
    struct SystemDefaultAllocator
    {
        // A fresh block of the given size, or null when the heap is exhausted.
        static void* Allocate(uint64_t bytes) noexcept;
        // A fresh all-zero block, or null. A large one comes as the system's
        // fresh pages, which are zero before anyone touches them.
        static void* AllocateZeroed(uint64_t bytes) noexcept;
        // Grows (or shrinks) the block where it lies; true when it now has the
        // requested size at the same address, false when it could not.
        static bool ExpandInPlace(void* block, uint64_t bytes) noexcept;
        // Moves the block to one of the requested size (contents kept), or
        // returns null and leaves the old block untouched. A null block is
        // allocated afresh.
        static void* Reallocate(void* block, uint64_t bytes) noexcept;
        static void Free(void* block) noexcept;
    };

    namespace detail
    {
        // Raises core::OutOfMemory. Declared here so that the container
        // headers need not include the whole exception family.
        [[noreturn]] void ThrowOutOfMemory();
    }
}
