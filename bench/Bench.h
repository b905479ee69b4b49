// Support for the side-by-side benchmarks: each bench file registers its runs with VESKARIND_BENCH.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench
{
    // Keeps the optimiser from dropping work whose result is otherwise unused.
    extern volatile uint64_t g_sink;

    using RunFunction = void (*)(bool quick);
    struct Registrar
    {
        Registrar(const char* name, RunFunction run);
    };

    // Best wall time of three runs of the work, in seconds.
    template <typename F>
    double Seconds(F&& work);
    double Now();

    // Prints one line: what was measured, both times and the ratio ours / theirs.
    void Report(const char* what, const char* ours, double oursSeconds, const char* theirs, double theirsSeconds);

    uint64_t Random64(uint64_t& state);

    // Runs the host's /usr/bin/curl (a Linux process started from Wine) with
    // the given config file text ("-K") and returns its wall time in seconds,
    // start-up included, or a negative value when it did not run or failed.
    double RunHostCurl(const std::string& config);

    // Runs the work while a thread samples the process's private bytes; returns their highest rise
    // over the bytes before, in MiB.
    double PeakPrivateMiB(const std::function<void()>& work);

    // A file of the benchmark cache (~/.cache/veskarind, where the tools/setup-bench* scripts put
    // what they make), by its path below it; empty when it cannot be read.
    std::vector<uint8_t> ReadCacheFile(const std::string& pathInCache);

    // A data file of the source tree, by its path from the repository's root
    // (for example "core/tests/data/brotli/x.br"); empty when it cannot be read.
    std::vector<uint8_t> ReadSourceFile(const char* pathFromRoot);

    template <typename F>
    double Seconds(F&& work)
    {
        double best = 1e30;
        for (int round = 0; round < 3; ++round)
        {
            const double start = Now();
            work();
            const double took = Now() - start;
            best = took < best ? took : best;
        }
        return best;
    }
}

#define VESKARIND_BENCH_CONCAT2(a, b) a##b
#define VESKARIND_BENCH_CONCAT(a, b) VESKARIND_BENCH_CONCAT2(a, b)
#define VESKARIND_BENCH(name, function) \
    static ::bench::Registrar VESKARIND_BENCH_CONCAT(g_benchRegistrar, __LINE__)(name, function)
