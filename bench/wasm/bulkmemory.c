// memory.copy and memory.fill (built with -mbulk-memory): 4 MiB buffers filled and copied in blocks of
// 64 KiB, 4 KiB and 256 bytes, overlapping copies included, n times.
#include "Kernel.h"

#define SIZE (4 << 20)
static unsigned char a[SIZE], b[SIZE];

KERNEL_EXPORT(run) u32 run(u32 n)
{
    u32 sum = 0;
    for (u32 round = 0; round < n; ++round)
    {
        __builtin_memset(a, (int)round, SIZE);
        for (u32 at = 0; at < SIZE; at += 65536)
            __builtin_memcpy(b + at, a + (SIZE - 65536 - at), 65536);
        for (u32 at = 0; at < SIZE; at += 4096)
            __builtin_memset(b + at, (int)(at >> 12), 4096 - (round & 255));
        for (u32 at = 0; at + 512 < SIZE; at += 8192)
            __builtin_memmove(b + at + 1, b + at, 511);
        for (u32 at = 0; at < SIZE; at += 256)
            __builtin_memcpy(a + at, b + (at ^ 4096), 256);
        sum += a[round * 4099 % SIZE] + b[round * 8191 % SIZE];
    }
    return sum;
}
