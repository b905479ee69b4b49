#include "core/HashMap.h"

#include "core/Exception.h"

#include <stdlib.h>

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
        void* buckets = calloc(n, sizeof(void*));
        if (buckets == nullptr)
            ThrowOutOfMemory();
        return buckets;
    }

    void FreeBuckets(void* buckets) noexcept
    {
        free(buckets);
    }
}
