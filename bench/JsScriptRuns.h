// Script runs for the JavaScript benchmarks: one script file run by our engine in this process and
// by the host's engines, each in a process of its own, reported side by side.
// - Ours: a fresh runtime per run with `print` (its first line is kept as the result), the script
//   compiled and run with its jobs; the runtime's own set-up is outside the clock. The peak is the
//   rise of this process's private bytes during one run, or, comparable with the host engines',
//   the peak working set of a process of this program running the script once less that of one
//   running an empty script (OurScriptProcessPeakMiB).
// - The host's engines (tools/bench-javascript-peers.py): Node 20 with --jitless, Debian's duk and
//   mujs, and QuickJS compiled to WebAssembly under Node (quickjs-emscripten: indicative only).
//   Each is timed as a whole process less the same process on an empty script (its start-up,
//   timed beside each script), and its peak resident memory less the empty script's.
// Bench scripts live in bench/javascript/ and print at most one line, the result, so that every
// engine can run them; under Node, print is console.log. tools/setup-bench-javascript installs the
// engines. Nothing here throws: a failure is a ScriptRun that did not run, with why.
#pragma once

#include "bench/Bench.h"

#include <string>
#include <vector>

namespace bench
{
    struct ScriptRun
    {
        bool ran = false;
        double seconds = 0;
        double peakMiB = 0;
        // The first line the script printed.
        std::string result;
        // Why there is no figure: the engine is missing, or the script failed and how.
        std::string why;
    };

    enum class ScriptEngine
    {
        Node,
        Duktape,
        MuJS,
        QuickJs,
        // Node as above on the stack it has by default (the others run with a 4 MB one), for rows
        // that give the depth its main thread reaches; in no list of all engines.
        NodeDefaultStack,
    };
    // The engine as the report names it ("node --jitless", "duk", "mujs", "quickjs (wasm)").
    const char* ScriptEngineName(ScriptEngine engine);

    // The host path of a file of bench/javascript; empty when the source tree is unknown.
    std::string BenchScriptHostPath(const char* fileName);
    // The text of a file of bench/javascript; empty when it cannot be read.
    std::string ReadBenchScript(const char* fileName);

    struct OurScriptOptions
    {
        int runs = 3;
        // Every unit refused by the bytecode compiler: the whole script on the tree-walking tier.
        bool treeWalkingOnly = false;
        // Also measure the peak (a sampling thread runs beside the first run).
        bool measurePeak = true;
    };
    // Runs the script text by our engine: the best time of the runs.
    ScriptRun RunOurScript(const std::string& source, const char* sourceName, const OurScriptOptions& options);

    // The peak working set of this program started on the script file (a host path) to run it once
    // by our engine, less that of a run of an empty script; negative when the process failed.
    double OurScriptProcessPeakMiB(const std::string& hostPath, bool treeWalkingOnly);

    // Runs the script file (a host path) by a host engine: the best time of the runs.
    ScriptRun RunHostScript(ScriptEngine engine, const std::string& hostPath, int runs);

    // Prints our row and one row per engine: time, peak and the ratios ours / theirs, or why the
    // engine has no figure; a result that differs from ours is named.
    struct EngineRun
    {
        const char* engine;
        ScriptRun run;
    };
    void ReportScriptRuns(const char* what, const char* ours, const ScriptRun& ourRun,
                          const std::vector<EngineRun>& theirs);

    // Runs one file of bench/javascript by our engine and the host engines (all unless given) and
    // reports it. The script sees `benchQuick` (true in quick runs) to size its work.
    struct ScriptComparison
    {
        ScriptRun ours;
        std::vector<EngineRun> theirs;
    };
    // Whether a row runs: all, unless VESKARIND_BENCH_ROWS lists parts of row names (separated by
    // commas), of which the row's name holds one. A row left out prints nothing, and its comparison
    // has no run of ours, with "not selected" as the reason.
    bool ScriptRowSelected(const char* what);
    ScriptComparison CompareBenchScript(const char* what, const char* fileName, bool quick,
                                        const std::vector<ScriptEngine>& engines = {ScriptEngine::Node,
                                                                                    ScriptEngine::Duktape,
                                                                                    ScriptEngine::MuJS,
                                                                                    ScriptEngine::QuickJs});

    // For a memory script, which prints how many items it holds: each engine's peak bytes per item.
    void PrintBytesPerItem(const ScriptComparison& comparison);

    // As CompareBenchScript, with script text run first that sets the script's variables (prelude,
    // such as "var benchCase = 'dna';"). With subtractSetup each engine also runs the script with
    // `benchSetupOnly` true, which makes it build its input and stop, and the figure is the
    // difference: the step alone (the peak stays the whole run's).
    ScriptComparison CompareBenchScriptWith(const char* what, const char* fileName, const std::string& prelude,
                                            bool quick, bool subtractSetup, const std::vector<ScriptEngine>& engines);

    // Runs a row's script text by ours and by a Node engine alternately, three rounds (one in quick
    // runs), and reports each side's best round, and both results when they differ. The text is
    // written to a host file of the file's name for Node; runOurs runs it by ours. With peak, also
    // each side's peak memory: ours a process of this program running the file once
    // (OurScriptProcessPeakMiB), Node's its highest of the rounds.
    void AlternateWithNode(const char* what, const char* fileName, const std::string& source, bool quick,
                           ScriptEngine node, ScriptRun (*runOurs)(const std::string& source, const char* fileName),
                           bool peak);

    // Runs a shell command line on the host that prints "result LINE" and "seconds S peak_kib K"
    // (or "missing WHAT" or "failed WHY"), as tools/bench-javascript-peers.py does.
    ScriptRun RunHostCommand(const std::string& commandLine);
}
