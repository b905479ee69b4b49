// Scripts at the engine's limits, by the scripts of bench/javascript against Node 20 (--jitless):
// dates far outside the range a date holds and large ones inside it, through the local setters
// (time), and chains of bound functions 10,000 to 1,000,000 deep whose last name is read (time and
// memory).
// Run on demand (tools/setup-bench-javascript installs Node):
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] javascript-limits
// Ours and Node run alternately, three rounds each (one in quick runs), each round's times printed
// with the load average; each side's figure is its best round. Ours is a fresh runtime per run in
// this process, its set-up outside the clock; Node's is its process less its run of an empty
// script, each the best of three runs in the round. Memory: the peak working set of a process of
// this program running the script once, and Node's peak resident size, each less that of the same
// process on an empty script.
#include "bench/Bench.h"
#include "bench/JsScriptRuns.h"

#include <cstdio>
#include <string>

namespace
{
    bench::ScriptRun RunOurs(const std::string& source, const char* fileName)
    {
        return bench::RunOurScript(source, fileName, bench::OurScriptOptions{1, false, false});
    }

    void CompareLimits(const char* what, const char* file, const std::string& prelude, bool quick, bool memory)
    {
        if (!bench::ScriptRowSelected(what))
            return;
        const std::string text = bench::ReadBenchScript(file);
        if (text.empty())
        {
            std::printf("%-44s cannot read bench/javascript/%s\n", what, file);
            return;
        }
        const std::string source = std::string("var benchQuick = ") + (quick ? "true" : "false") + ";\n" + prelude +
                                   "\n" + text;
        bench::AlternateWithNode(what, file, source, quick, bench::ScriptEngine::Node, RunOurs, memory);
    }

    void RunLimits(bool quick)
    {
        std::printf("Times: best of the alternated rounds; ours a fresh runtime's run, Node's process less its run\n"
                    "of an empty script. Ratios are ours / Node's.\n");
        CompareLimits("far-out dates, 5 calls x 2,000", "l-date-far.js", "", quick, false);
        CompareLimits("dates past the year 30827, x 20,000", "l-date-large.js", "", quick, false);
        for (const int depth : {10000, 100000, 1000000})
        {
            if (quick && depth > 10000)
                continue;
            const std::string counted = "var benchDepth = " + std::to_string(depth) + ";";
            std::string what = "bind chain " + std::to_string(depth) + " deep, its name";
            CompareLimits(what.c_str(), "l-bind-chain.js", counted + " var benchChains = 1, benchCall = false;", quick,
                          true);
        }
        CompareLimits("two bind chains 10000 deep called in a generator", "l-bind-chain.js",
                      "var benchDepth = 10000, benchChains = 2, benchCall = true;", quick, true);
    }
}

VESKARIND_BENCH("javascript-limits", RunLimits);
