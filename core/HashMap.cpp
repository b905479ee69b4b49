#include "core/HashMap.h"

#include "core/Allocator.h"
#include "core/Exception.h"


namespace core::detail
{
    void ThrowElementAlreadyExists()
    {
        throw ElementAlreadyExists();
    }

    void* AllocateBuckets(uint64_t n)
    {
        // A byte size beyond 64 bits counts as a failed allocation.
        if (n > UINT64_MAX / sizeof(void*))
            ThrowOutOfMemory();
        void* buckets = SystemDefaultAllocator::AllocateZeroed(n * sizeof(void*));
        if (buckets == nullptr)
            ThrowOutOfMemory();
        return buckets;
    }

    void FreeBuckets(void* buckets) noexcept
    {
        SystemDefaultAllocator::Free(buckets);
    }
}
