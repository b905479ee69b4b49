// Table look-ups and shifts: CRC-32 (the reflected 0xEDB88320 polynomial) of 1 MiB, n times.
#include "Kernel.h"

#define SIZE (1 << 20)
static unsigned char data[SIZE];
static u32 table[256];

KERNEL_EXPORT(run) u32 run(u32 n)
{
    // Each entry is what eight shifts do to one byte, lowest bit first: 128 halves to 1 in seven
    // steps, and the eighth gives 0xEDB88320.
    for (u32 i = 0; i < 256; ++i)
    {
        u32 c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    u32 seed = 12345;
    for (u32 i = 0; i < SIZE; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        data[i] = (unsigned char)(seed >> 16);
    }
    u32 sum = 0;
    for (u32 round = 0; round < n; ++round)
    {
        // Round 0 starts from the usual all-ones register; later rounds flip bits of it, so each
        // pass starts differently.
        u32 crc = 0xFFFFFFFFu ^ round;
        for (u32 i = 0; i < SIZE; ++i)
            crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
        sum += crc ^ 0xFFFFFFFFu;
    }
    return sum;
}
