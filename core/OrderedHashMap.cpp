#include "core/OrderedHashMap.h"

#include "core/Exception.h"

namespace core::detail
{
    void ThrowElementDoesNotExist()
    {
        throw ElementDoesNotExist();
    }

    namespace
    {
        // n rounded up to a multiple of 16; core::OutOfMemory past 64 bits.
        uint64_t RoundUpTo16(uint64_t n)
        {
            if (n > UINT64_MAX - 15)
                ThrowOutOfMemory();
            return (n + 15) & ~uint64_t(15);
        }
    }

    uint64_t OrderedHashMapSlotCount(uint64_t entryCapacity)
    {
        if (entryCapacity > UINT64_MAX / 100)
            ThrowOutOfMemory();
        const uint64_t slots = RoundUpTo16(entryCapacity * 100 / 70);
        return slots == 0 ? 16 : slots;
    }

    uint64_t OrderedHashMapGrownCapacity(uint64_t entryCapacity)
    {
        if (entryCapacity > UINT64_MAX / 100)
            ThrowOutOfMemory();
        const uint64_t capacity = RoundUpTo16(entryCapacity * 100 / 80);
        return capacity < 16 ? 16 : capacity;
    }
}
