// Calls through a table: a loop of n * 2^20 calls to one of 8 small functions by index.
#include "Kernel.h"

typedef u32 (*Step)(u32);
__attribute__((noinline)) static u32 s0(u32 x) { return x + 1; }
__attribute__((noinline)) static u32 s1(u32 x) { return x ^ 0x5bd1e995u; }
__attribute__((noinline)) static u32 s2(u32 x) { return x * 3; }
__attribute__((noinline)) static u32 s3(u32 x) { return x >> 1 | x << 31; }
__attribute__((noinline)) static u32 s4(u32 x) { return x - 7; }
__attribute__((noinline)) static u32 s5(u32 x) { return ~x; }
__attribute__((noinline)) static u32 s6(u32 x) { return x + (x >> 3); }
__attribute__((noinline)) static u32 s7(u32 x) { return x * 0x9E3779B1u; }
static Step volatile steps[8] = {s0, s1, s2, s3, s4, s5, s6, s7};

KERNEL_EXPORT(run) u32 run(u32 n)
{
    u32 x = 1;
    for (u32 i = 0; i < (n << 20); ++i)
        x = steps[(x ^ i) & 7](x);
    return x;
}
