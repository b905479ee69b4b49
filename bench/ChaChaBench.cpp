// The ChaCha keystream with byte shuffles for the 16- and 8-bit rotations
// against the same routine with shifts, as processors without SSSE3 run it.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] chacha
#include "bench/Bench.h"
#include "core/ChaCha.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Report;
    using bench::Seconds;

    // Both forms run over one buffer from one state array, so their times differ by the rotations.
    // The byte count must exceed 7, because data[7] is read after each run to keep the output in
    // use.
    void BenchRounds(uint64_t rounds, size_t bytes)
    {
        std::vector<uint8_t> data(bytes, 0);
        alignas(16) uint32_t state[16];
        std::memcpy(state, core::ChaChaConstant, 16);
        // Words 0 to 3 hold the constant; the other twelve get fixed values by unsigned
        // multiplication that wraps at 32 bits: i = 4 gives 0x78DDE6E4.
        for (int i = 4; i < 16; ++i)
            state[i] = static_cast<uint32_t>(i * 0x9E3779B9u);
        const double shuffles = Seconds([&] {
            core::detail::ChaChaBlocksSsse3(state, data.data(), data.size(), rounds);
            g_sink = data[7];
        });
        const double shifts = Seconds([&] {
            core::detail::ChaChaBlocksSse2(state, data.data(), data.size(), rounds);
            g_sink = data[7];
        });
        char what[64];
        std::snprintf(what, sizeof what, "%zu MB keystream, %llu rounds", bytes >> 20,
                      static_cast<unsigned long long>(rounds));
        Report(what, "pshufb rotations", shuffles, "shift rotations", shifts);
    }

    void RunChaCha(bool quick)
    {
        // This test has to come before BenchRounds, whose first timed call executes SSSE3
        // instructions and would fault on a processor without them.
        if (!core::detail::ProcessorHasSsse3())
        {
            std::printf("chacha: the processor has no SSSE3; only the shift form runs here\n");
            return;
        }
        const size_t bytes = quick ? (size_t(8) << 20) : (size_t(64) << 20);
        BenchRounds(20, bytes);
        BenchRounds(8, bytes);
    }
}

VESKARIND_BENCH("chacha", RunChaCha);
