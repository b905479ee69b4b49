#pragma once

// core::FindRepeats: the keys of a list (held by the caller) equal to an
// earlier key of it, found in one pass over a flat open-addressed table of
// 64-bit slots (the key's 32-bit hash and its index), at most half full and
// sized once. A duplicate check over 10^6 names then costs one slot per key
// and a read of the key only when the hashes agree, where a chained set of
// copied strings misses on a node, a string and its text; and each slot is
// requested a few keys ahead of its look-up, so a table past the caches costs
// the memory's throughput rather than one full miss per key.
// Failures: core::OutOfMemory when the table cannot be had, before any call
// of repeated. Lists of up to 2^32 - 2 keys.

#include "core/Array.h"

#include <cstdint>

namespace core
{
    // For i from 0 to count - 1 in order, calls repeated(i, earlier) when the
    // key of index i equals that of an earlier index (same(earlier, i) is
    // asked only where hashes[earlier] == hashes[i]); earlier is the first
    // index of that key.
    template <typename Same, typename Repeated>
    void FindRepeats(const uint32_t* hashes, uint64_t count, Same&& same, Repeated&& repeated)
    {
        constexpr uint64_t Lag = 8;
        uint64_t size = 16;
        while (size < 2 * count)
            size *= 2;
        Array<uint64_t> table;
        table.Resize(size); // all empty
        uint64_t* const slots = table.Data();
        const uint64_t mask = size - 1;
        // The hash's high bits after a multiplicative mix, so that hashes
        // differing only in their high bits spread.
        const auto home = [mask](uint32_t hash) { return ((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 32) & mask; };
        for (uint64_t i = 0; i < count && i < Lag; ++i)
            __builtin_prefetch(slots + home(hashes[i]));
        for (uint64_t i = 0; i < count; ++i)
        {
            if (i + Lag < count)
                __builtin_prefetch(slots + home(hashes[i + Lag]));
            const uint32_t hash = hashes[i];
            for (uint64_t at = home(hash);; at = (at + 1) & mask)
            {
                const uint64_t slot = slots[at];
                if (slot == 0)
                {
                    slots[at] = (static_cast<uint64_t>(hash) << 32) | (i + 1);
                    break;
                }
                const uint32_t earlier = static_cast<uint32_t>(slot) - 1;
                if (static_cast<uint32_t>(slot >> 32) == hash && same(earlier, static_cast<uint32_t>(i)))
                {
                    repeated(static_cast<uint32_t>(i), earlier);
                    break;
                }
            }
        }
    }
}
