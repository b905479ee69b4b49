// The JavaScript engine's binary data (typed arrays, DataView, Atomics, base64) and Intl
// (NumberFormat, toLocaleString, DateTimeFormat, Collator, Segmenter, normalize), by the scripts of
// bench/javascript against Node 20: --jitless for binary data, and Node's own Intl (ICU) also
// --jitless, so that the script around the calls runs on both engines' interpreters.
// Run on demand (tools/setup-bench-javascript installs Node):
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] javascript-binary
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] javascript-intl
#include "bench/Bench.h"
#include "bench/JsScriptRuns.h"

#include <cstdio>

namespace
{
    struct BenchScript
    {
        const char* what;
        const char* file;
    };

    constexpr BenchScript BinaryScripts[] = {
        {"typed-array indexing", "v-typed-index.js"},
        {"fill, set, subarray, slice", "v-typed-fill-set.js"},
        {"sort 10^6 Float64", "v-typed-sort.js"},
        {"sort 10^6 Float64 (comparator)", "v-typed-sort-comparator.js"},
        {"DataView reads and writes", "v-dataview.js"},
        {"Atomics on a shared buffer", "v-atomics.js"},
        {"base64 of 1 MB (Node: Buffer)", "v-base64.js"},
    };

    constexpr BenchScript IntlScripts[] = {
        {"NumberFormat.format", "v-intl-number-format.js"},
        {"toLocaleString with options", "v-intl-to-locale-string.js"},
        {"DateTimeFormat.format", "v-intl-date-time-format.js"},
        {"Collator sort of 10^5", "v-intl-collator.js"},
        {"Segmenter (graphemes, words)", "v-intl-segmenter.js"},
        {"normalize (four forms)", "v-normalize.js"},
    };

    void PrintLegend()
    {
        std::printf("Times less Node's start-up; memory: our private bytes' rise, Node's peak resident size less\n"
                    "that on an empty script. Ratios are ours / theirs (below 1: we are faster or smaller).\n");
    }

    void RunBinary(bool quick)
    {
        PrintLegend();
        for (const BenchScript& script : BinaryScripts)
            bench::CompareBenchScript(script.what, script.file, quick, {bench::ScriptEngine::Node});
    }

    void RunIntl(bool quick)
    {
        PrintLegend();
        for (const BenchScript& script : IntlScripts)
            bench::CompareBenchScript(script.what, script.file, quick, {bench::ScriptEngine::Node});
    }
}

VESKARIND_BENCH("javascript-binary", RunBinary);
VESKARIND_BENCH("javascript-intl", RunIntl);
