// The JavaScript engine running programs: classic benchmark programs and micro-benchmarks of
// bench/javascript against Node 20 (--jitless), duk, mujs and QuickJS in WebAssembly; our bytecode
// tier against our tree-walking tier; the memory of a million small objects, closures and arrays.
// Run on demand (tools/setup-bench-javascript installs the other engines):
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] javascript-run|javascript-tiers|javascript-memory
// Each row runs ours and each other engine in turn, three rounds; VESKARIND_BENCH_ENGINES=node (commas
// between) runs only the engines named.
#include "bench/Bench.h"
#include "bench/JsScriptRuns.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    using bench::CompareBenchScript;
    using bench::OurScriptOptions;
    using bench::RunOurScript;
    using bench::ScriptRun;

    // A row's label and the script's name within bench/javascript.
    struct BenchScript
    {
        const char* what;
        const char* file;
    };

    // Read by both the engine comparison and the tier comparison, so a program added here
    // lengthens both.
    constexpr BenchScript ClassicPrograms[] = {
        {"Richards (task scheduler)", "richards.js"},
        {"DeltaBlue (constraint solver)", "deltablue.js"},
        {"ray tracer", "raytrace.js"},
        {"n-body", "nbody.js"},
        {"Havlak loop finder", "havlak.js"},
        {"fannkuch", "fannkuch.js"},
        {"spectral norm", "spectral-norm.js"},
        {"binary trees", "binary-trees.js"},
        {"string building", "string-building.js"},
        {"fib (recursive calls)", "fib.js"},
    };

    constexpr BenchScript MicroBenchmarks[] = {
        {"property: one shape", "micro-monomorphic.js"},
        {"property: 4 shapes", "micro-polymorphic.js"},
        {"property: 64 shapes", "micro-megamorphic.js"},
        {"calls", "micro-calls.js"},
        {"closures", "micro-closures.js"},
        {"try/catch", "micro-try-catch.js"},
        {"for-of over a generator", "micro-generator.js"},
        {"private fields", "micro-private-fields.js"},
    };

    // Each script makes 10^6 items, so that one byte per item adds about 0.95 MiB to the peak, and
    // small differences in object size stand out from the rest of the process. A script with
    // another count would not fit the per-item figure.
    constexpr BenchScript MemoryScripts[] = {
        {"10^6 small objects", "memory-objects.js"},
        {"10^6 closures", "memory-closures.js"},
        {"10^6 small arrays", "memory-arrays.js"},
        {"10^6 literals {a, b, c}", "memory-literals.js"},
        {"10^6 constructed {a, b, c}", "memory-constructed.js"},
        {"10^6 closures over one variable", "memory-shared-closures.js"},
        {"10^6 small-integer elements", "memory-int-elements.js"},
        {"10^6 double elements", "memory-double-elements.js"},
        {"10^6 object elements", "memory-object-elements.js"},
    };

    // The declaration goes in front because the script reads the flag as it runs. It also moves
    // the script's lines down by one, and a "use strict" at the top of the text would no longer
    // count as a directive.
    std::string WithQuickFlag(const std::string& text, bool quick)
    {
        return std::string("var benchQuick = ") + (quick ? "true" : "false") + ";\n" + text;
    }

    // The same script on both of our tiers: bytecode (as it runs) and every unit on the tree walker.
    void CompareTiers(const BenchScript& script, bool quick)
    {
        const std::string text = bench::ReadBenchScript(script.file);
        // An empty text is taken as a failed read: the row says so and the remaining scripts still
        // run.
        if (text.empty())
        {
            std::printf("%-34s cannot read bench/javascript/%s\n", script.what, script.file);
            return;
        }
        const std::string source = WithQuickFlag(text, quick);
        const int runs = quick ? 1 : 3;
        // The two calls differ only in the option that forces the tree walker; source and number
        // of runs must stay equal for the ratio to mean anything.
        ScriptRun bytecode = RunOurScript(source, script.file, OurScriptOptions{runs, false, false});
        ScriptRun tree = RunOurScript(source, script.file, OurScriptOptions{runs, true, false});
        // Peak memory is measured in a process of its own, which needs the script as a file on the
        // host. The file holds the source with the quick flag, so the work is the same as in the
        // timed runs.
        const std::string hostPath = bench::HostTempFolder() + "/" + script.file;
        if (bench::WriteHostFile(hostPath, source))
        {
            // Replaces the peak that RunOurScript reported; if the file could not be written, that
            // earlier figure stays. A tier that failed to run is not started again and gets 0.
            bytecode.peakMiB = bytecode.ran ? bench::OurScriptProcessPeakMiB(hostPath, false) : 0;
            tree.peakMiB = tree.ran ? bench::OurScriptProcessPeakMiB(hostPath, true) : 0;
            bench::DeleteHostFile(hostPath);
        }
        // The bytecode tier stands in the place of "ours", so a ratio below 1 means that it beats
        // the tree walker.
        bench::ReportScriptRuns(script.what, "bytecode tier", bytecode, {{"tree-walking tier", tree}});
    }

    // Called by each of the three benchmarks, as any of them can be run alone and its ratios need
    // the explanation.
    void PrintHeading()
    {
        std::printf("Times: best of the runs, less each engine's start-up. Memory: each process's peak resident\n"
                    "size less that on an empty script. Ratios are ours / theirs (below 1: we are faster or "
                    "smaller).\n");
    }

    void RunJavaScriptPrograms(bool quick)
    {
        PrintHeading();
        std::printf("-- classic programs --\n");
        for (const BenchScript& script : ClassicPrograms)
            CompareBenchScript(script.what, script.file, quick);
        std::printf("-- micro-benchmarks --\n");
        for (const BenchScript& script : MicroBenchmarks)
            CompareBenchScript(script.what, script.file, quick);
    }

    // Goes through the same two lists as RunJavaScriptPrograms but starts no other engine, so it
    // works without them installed.
    void RunJavaScriptTiers(bool quick)
    {
        PrintHeading();
        std::printf("-- our bytecode tier against our tree-walking tier --\n");
        for (const BenchScript& script : ClassicPrograms)
            CompareTiers(script, quick);
        for (const BenchScript& script : MicroBenchmarks)
            CompareTiers(script, quick);
    }

    void RunJavaScriptMemory(bool quick)
    {
        PrintHeading();
        std::printf("-- memory (the scripts hold what they make until they end) --\n");
        for (const BenchScript& script : MemoryScripts)
        {
            // The comparison is kept because the bytes per item are worked out from the peaks it
            // has just measured; the figure follows its row.
            const bench::ScriptComparison comparison = CompareBenchScript(script.what, script.file, quick);
            bench::PrintBytesPerItem(comparison);
        }
    }
}

// Three separate names, so that the slow comparison with other engines, the tiers and the memory
// scripts can each be run without the others.
VESKARIND_BENCH("javascript-run", RunJavaScriptPrograms);
VESKARIND_BENCH("javascript-tiers", RunJavaScriptTiers);
VESKARIND_BENCH("javascript-memory", RunJavaScriptMemory);
