// Runs every registered benchmark, or those whose name contains NAME ("=NAME": the one of that exact
// name); a NAME that matches none is refused (exit code 2) with the list. --list prints the names
// that would run.
// Usage: veskarind_bench.exe [--quick | --list] [NAME | =NAME]
// (veskarind_bench.exe --probe NAME HOST-PATH RESULT-HOST-PATH runs one probe for a benchmark's memory figure.)
#include "bench/Bench.h"
#include "core/AllocatorStatistics.h"
#include "core/Windows.h"

#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace bench
{
    volatile uint64_t g_sink;

    namespace
    {
        struct Entry
        {
            const char* name;
            RunFunction run;
        };
        std::vector<Entry>& Entries()
        {
            static std::vector<Entry> entries;
            return entries;
        }
    }

    Registrar::Registrar(const char* name, RunFunction run) { Entries().push_back({name, run}); }

    double Now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void Report(const char* what, const char* ours, double oursSeconds, const char* theirs, double theirsSeconds)
    {
        std::printf("%-44s %-22s %10.3f ms   %-24s %10.3f ms   ratio %.2f\n", what, ours, oursSeconds * 1e3, theirs,
                    theirsSeconds * 1e3, oursSeconds / theirsSeconds);
        std::fflush(stdout);
    }

    // Under Wine the host's root is the Z: drive.
    std::vector<uint8_t> ReadHostFile(const std::string& path)
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            file = std::fopen(("Z:" + path).c_str(), "rb");
        std::vector<uint8_t> bytes;
        if (file == nullptr)
            return bytes;
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
        return bytes;
    }

    std::string LoadAverage()
    {
        const std::vector<uint8_t> bytes = ReadHostFile("/proc/loadavg");
        std::string text(bytes.begin(), bytes.end());
        // The three averages: the first three fields.
        size_t end = 0;
        for (int field = 0; field < 3 && end != std::string::npos; ++field)
            end = text.find(' ', end + (field == 0 ? 0 : 1));
        return end == std::string::npos ? text : text.substr(0, end);
    }

    std::vector<uint8_t> ReadSourceFile(const char* pathFromRoot)
    {
        // The repository's root as the build folder names it; else from this file's own path,
        // which is relative to the build folder when the compiler cache rewrote it. Under Wine
        // the host's root is the Z: drive.
        if (!SourceRootOnHost().empty())
            return ReadHostFile(SourceRootOnHost() + "/" + pathFromRoot);
        std::string path = __FILE__;
        path = path.substr(0, path.find_last_of("/\\")) + "/../" + pathFromRoot;
        return ReadHostFile(path);
    }

    std::vector<uint8_t> ReadConformanceFile(const char* pathInSuites)
    {
        return ReadHostFile(std::string(VESKARIND_CONFORMANCE_DIR) + "/" + pathInSuites);
    }

    double PeakPrivateMiB(const std::function<void()>& work)
    {
        const auto privateBytes = [] {
            PROCESS_MEMORY_COUNTERS counters{};
            GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
            return uint64_t(counters.PagefileUsage);
        };
        // Freed blocks the heap keeps for reuse would serve the work and hide its rise.
        core::ReleaseKeptBlocks();
        const uint64_t before = privateBytes();
        std::atomic<bool> running{true};
        std::atomic<uint64_t> peak{before};
        std::thread sampler([&] {
            while (running.load())
            {
                const uint64_t now = privateBytes();
                if (now > peak.load())
                    peak.store(now);
                Sleep(1);
            }
        });
        work();
        running.store(false);
        sampler.join();
        return double(peak.load() - before) / 1048576.0;
    }

    std::vector<uint8_t> ReadCacheFile(const std::string& pathInCache)
    {
        const std::string path = std::string(VESKARIND_BENCH_CACHE) + "/" + pathInCache;
        return ReadHostFile(path);
    }

    uint64_t Random64(uint64_t& state)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
}

int main(int argc, char** argv)
{
    int probeExitCode = 0;
    if (bench::RunProbeFromCommandLine(argc, argv, &probeExitCode))
        return probeExitCode;
    bool quick = false;
    bool list = false;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else if (only != nullptr)
        {
            std::fprintf(stderr, "veskarind_bench: one NAME at most, not '%s' and '%s'.\n", only, argv[i]);
            return 2;
        }
        else
            only = argv[i];
    }
    // "=NAME" runs the case of that exact name only (the page bench's name is in others' names).
    const bool exact = only != nullptr && only[0] == '=';
    const auto matches = [&](const char* name) {
        return only == nullptr || (exact ? std::strcmp(name, only + 1) == 0 : std::strstr(name, only) != nullptr);
    };
    bool any = false;
    for (const auto& entry : bench::Entries())
        any = any || matches(entry.name);
    if (!any)
    {
        std::fprintf(stderr,
                     "veskarind_bench: no benchmark's name %s '%s'. A NAME runs every benchmark whose name contains "
                     "it, =NAME the one of that name. The names:\n",
                     exact ? "is" : "contains", exact ? only + 1 : only);
        for (const auto& entry : bench::Entries())
            std::fprintf(stderr, "  %s\n", entry.name);
        return 2;
    }
    if (list)
    {
        for (const auto& entry : bench::Entries())
            if (matches(entry.name))
                std::printf("%s\n", entry.name);
        return 0;
    }
    // Rows that alternate ours and a peer say how their figure is taken (a best round or a median).
    std::printf("Each time is the best of 3 runs unless its row says otherwise; ratio = ours / theirs (below 1 is faster).\n");
    for (const auto& entry : bench::Entries())
        if (matches(entry.name))
        {
            entry.run(quick);
            // Each case's lines reach the reader at once, whatever happens to the process later.
            std::fflush(stdout);
        }
    return 0;
}
