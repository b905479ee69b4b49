#include "core/ProcessorFeatures.h"

#include <gtest/gtest.h>

#include <cpuid.h>

namespace
{
    // Straight from the processor: AVX2 (leaf 7), AVX and OSXSAVE (leaf 1), and the system saving
    // the SSE and AVX registers (XCR0 bits 1 and 2).
    bool CpuidHasAvx2()
    {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || (c & (1u << 27)) == 0 || (c & (1u << 28)) == 0)
            return false;
        unsigned xcr0 = 0, xcr0High = 0;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
        if ((xcr0 & 6u) != 6u)
            return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 5)) != 0;
    }

    // Asked while the program's static objects are made, as the wide paths ask it, before the
    // compiler's own record of the processor may have been filled in.
    const bool g_avx2AtStartup = core::ProcessorHasAvx2();
}

TEST(ProcessorFeatures, Avx2AgreesWithTheProcessorFromStartOn)
{
    const bool expected = CpuidHasAvx2();
    RecordProperty("avx2", expected ? "yes" : "no");
    EXPECT_EQ(g_avx2AtStartup, expected);
    EXPECT_EQ(core::ProcessorHasAvx2(), expected);
}
