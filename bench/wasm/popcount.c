// A tight integer loop: the set bits of a pseudo-random 64-bit sequence of n * 2^20 numbers.
#include "Kernel.h"

KERNEL_EXPORT(run) u32 run(u32 n)
{
    u64 x = 0x9E3779B97F4A7C15ull;
    u32 bits = 0;
    for (u32 round = 0; round < n; ++round)
        for (u32 i = 0; i < (1u << 20); ++i)
        {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            bits += (u32)__builtin_popcountll(x) + (u32)__builtin_popcount((u32)x);
        }
    return bits;
}
