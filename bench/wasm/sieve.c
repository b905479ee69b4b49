// Loads, stores and branches: the primes below 1,000,000 by Eratosthenes' sieve, n times.
#include "Kernel.h"

#define LIMIT 1000000
static unsigned char composite[LIMIT];

KERNEL_EXPORT(run) u32 run(u32 n)
{
    u32 count = 0;
    for (u32 round = 0; round < n; ++round)
    {
        for (u32 i = 0; i < LIMIT; ++i)
            composite[i] = 0;
        count = 0;
        for (u32 i = 2; i < LIMIT; ++i)
        {
            if (composite[i])
                continue;
            ++count;
            for (u32 j = i * 2; j < LIMIT; j += i)
                composite[j] = 1;
        }
    }
    return count;
}
