// Script runs of our engine and of the host's engines (see JsScriptRuns.h).
#include "bench/JsScriptRuns.h"

#include "core/String.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench
{
    namespace
    {
        // Where print puts its first line during one of our runs.
        std::string* g_printTarget = nullptr;
        // Kept apart from the target string's content, so a first line that is itself empty still
        // counts as printed and a later line can't take its place.
        bool g_printed = false;

        // Uses the script language's own ToString, so an object's toString runs script code here
        // and may throw. BenchPrint lets that pass up to its caller, while DescribeThrown catches
        // it.
        std::string ScriptText(javascript::Runtime* runtime, const javascript::Value& value)
        {
            const core::String utf8 = javascript::ToString(runtime, value)->ToUtf8();
            return std::string(utf8.Data(), utf8.Length());
        }

        // The native function behind the script's print. Arguments are joined by one space, so
        // print(1, 2) stores "1 2". Once a line is stored, later calls don't even convert their
        // arguments, which keeps their toString methods from running.
        void BenchPrint(javascript::Value* out, javascript::CallContext* context)
        {
            if (!g_printed && g_printTarget != nullptr)
            {
                // Built in a local first: if converting an argument throws, neither the target nor
                // g_printed has changed, and a later print can still supply the result.
                std::string line;
                for (uint64_t i = 0; i < context->count; ++i)
                    line += (i > 0 ? " " : "") + ScriptText(context->runtime, context->arguments[i]);
                *g_printTarget = line;
                g_printed = true;
            }
            *out = javascript::Value();
        }

        // What an uncaught value shows, without letting a throwing toString escape.
        std::string DescribeThrown(javascript::Runtime* runtime, const javascript::Value& value)
        {
            try
            {
                return ScriptText(runtime, value);
            }
            catch (const javascript::ThrownValue&)
            {
                return "(a value without a text)";
            }
            catch (const javascript::Termination&)
            {
                return "(stopped)";
            }
        }

        // One run in a fresh runtime; false with why when the script failed.
        bool RunOnce(const std::string& source, const char* sourceName, bool treeWalkingOnly, bool measurePeak,
                     double& seconds, double& peakMiB, std::string& result, std::string& why)
        {
            // The runtime must outlive both the realm scope and the completion's value. Declared
            // first, it is destroyed last, and the text of a thrown value is taken before this
            // function returns.
            javascript::Runtime runtime;
            javascript::RealmScope scope(&runtime, runtime.FirstRealm());
            runtime.DefineNativeMethod(runtime.FirstRealm()->GlobalObject(), core::StringView("print"), BenchPrint, 1,
                                       nullptr);
            if (treeWalkingOnly)
                runtime.GetInterpreter()->SetRefuseAllUnits(true);
            javascript::Completion completion;
            // The print state is global, so it is set again for each run. With g_printed left true
            // from the run before, this run's print would be ignored and its result would stay
            // empty.
            result.clear();
            g_printTarget = &result;
            g_printed = false;
            // The same steps serve the plain run and the measured one. The clock is read inside
            // them, so what PeakPrivateMiB does before and after calling them is not in the time.
            const auto work = [&] {
                const double start = Now();
                core::RCPtr<javascript::CompiledScript> script;
                // Compiling is part of the measured time. When it leaves no script, execution is
                // skipped and the completion is what tells the caller why.
                runtime.CompileScript(script, core::StringView(source.data(), source.data() + source.size()),
                                      core::StringView(sourceName), &completion);
                if (script)
                    runtime.ExecuteScript(completion, *script);
                // Jobs that the script queued, such as promise reactions, count towards its time.
                // After an uncaught throw they are not run.
                if (!completion.threw)
                    runtime.RunMicrotasks();
                seconds = Now() - start;
            };
            if (measurePeak)
                peakMiB = PeakPrivateMiB(work);
            else
                work();
            // Cleared before the thrown value is described: its toString may call print, which
            // must not write into the result. It also keeps the pointer from outliving the
            // caller's string.
            g_printTarget = nullptr;
            if (completion.threw)
            {
                why = "Uncaught " + DescribeThrown(&runtime, completion.value);
                return false;
            }
            return true;
        }

        // Our engine in a process of its own, for its peak memory: one run of the file's script.
        void ProbeScript(const std::string& bytes)
        {
            // The figures and texts are dropped, since what counts is the memory of the process
            // around this call. For the same reason measurePeak is false: no sampling should add
            // to that memory.
            double seconds = 0, peak = 0;
            std::string result, why;
            RunOnce(bytes, "probe.js", false, false, seconds, peak, result, why);
        }
        void ProbeScriptOnTree(const std::string& bytes)
        {
            double seconds = 0, peak = 0;
            std::string result, why;
            RunOnce(bytes, "probe.js", true, false, seconds, peak, result, why);
        }
        // OurScriptProcessPeakMiB picks a probe by these exact names, so the two places must
        // change together. A probe receives just the file's bytes, hence one probe for each tier
        // instead of an option.
        VESKARIND_BENCH_PROBE("javascript-script", ProbeScript);
        VESKARIND_BENCH_PROBE("javascript-script-tree", ProbeScriptOnTree);

        // Turns the text of a host run into a ScriptRun. For example "result 42", then "seconds
        // 0.5 peak_kib 2048", gives the result "42", 0.5 seconds and 2 MiB. Until both numbers are
        // read, ran stays false, and a result found earlier is kept even when the run failed.
        ScriptRun ParseHostLines(const std::string& output)
        {
            ScriptRun run;
            const size_t result = output.rfind("result ");
            if (result != std::string::npos)
            {
                const size_t end = output.find('\n', result);
                // 7 is the length of "result ". Without a newline after it, the rest of the output
                // is the result.
                run.result = output.substr(result + 7, end == std::string::npos ? std::string::npos : end - result - 7);
            }
            // Looked for before the figures, so a stated reason wins even if a line of seconds was
            // printed too.
            for (const char* word : {"missing ", "failed "})
            {
                run.why = bench::LastLineStartingWith(output, word);
                if (!run.why.empty())
                {
                    if (std::strcmp(word, "missing ") == 0)
                        run.why += " (tools/setup-bench-javascript installs it)";
                    return run;
                }
            }
            const size_t at = output.rfind("seconds ");
            double seconds = 0, kib = 0;
            // Both numbers have to be read. A line with the time but no peak counts as a failure,
            // not as a peak of zero.
            if (at == std::string::npos || std::sscanf(output.c_str() + at, "seconds %lf peak_kib %lf", &seconds, &kib) != 2)
            {
                // Neither figures nor a stated reason, as when the process died early: the end of
                // its output is the best explanation there is.
                run.why = "the engine failed: " + bench::OutputTail(output);
                return run;
            }
            run.ran = true;
            run.seconds = seconds;
            run.peakMiB = kib / 1024.0;
            return run;
        }

        // The engine's key on the command line of the host tool, and also the word that
        // VESKARIND_BENCH_ENGINES is matched against. Changing one changes both uses; the names
        // shown in reports come from ScriptEngineName.
        const char* EngineKey(ScriptEngine engine)
        {
            switch (engine)
            {
            case ScriptEngine::Node:
                return "node";
            case ScriptEngine::NodeDefaultStack:
                return "node-default-stack";
            case ScriptEngine::Duktape:
                return "duk";
            case ScriptEngine::MuJS:
                return "mujs";
            case ScriptEngine::QuickJs:
                break;
            }
            return "quickjs";
        }

        // With ours null, as for our own row, no ratios are printed. The ratios are ours divided
        // by theirs, so 20 ms against 10 ms prints 2.00, and a figure above 1 means that ours took
        // more.
        void PrintRow(const char* what, const char* engine, const ScriptRun& run, const ScriptRun* ours)
        {
            if (!run.ran)
            {
                std::printf("%-34s %-16s %s\n", what, engine, run.why.c_str());
                return;
            }
            std::printf("%-34s %-16s %10.2f ms %8.1f MB", what, engine, run.seconds * 1e3, run.peakMiB);
            if (ours != nullptr && ours->ran)
            {
                // Below a millisecond the figure is lost in the start-up's noise.
                if (run.seconds >= 1e-3)
                    std::printf("   time %6.2f", ours->seconds / run.seconds);
                else
                    std::printf("   time    -  ");
                // A peak less its start-up can come out as zero or nearly so, and dividing by it
                // would give infinity or a meaningless ratio.
                if (run.peakMiB > 0.05)
                    std::printf("  memory %6.2f", ours->peakMiB / run.peakMiB);
                else
                    std::printf("  memory    -  ");
                if (run.result != ours->result)
                    std::printf("  (result \"%s\", ours \"%s\")", run.result.c_str(), ours->result.c_str());
            }
            std::printf("\n");
        }
    }

    const char* ScriptEngineName(ScriptEngine engine)
    {
        switch (engine)
        {
        case ScriptEngine::Node:
            return "node --jitless";
        case ScriptEngine::NodeDefaultStack:
            return "node --jitless, default stack";
        case ScriptEngine::Duktape:
            return "duk";
        case ScriptEngine::MuJS:
            return "mujs";
        case ScriptEngine::QuickJs:
            break;
        }
        return "quickjs (wasm)";
    }

    std::string BenchScriptHostPath(const char* fileName)
    {
        // Without this check an unknown root would give "/bench/javascript/...", which looks like
        // a real path; callers can test for an empty string instead.
        if (SourceRootOnHost().empty())
            return std::string();
        return SourceRootOnHost() + "/bench/javascript/" + fileName;
    }

    std::string ReadBenchScript(const char* fileName)
    {
        const std::string path = std::string("bench/javascript/") + fileName;
        // An empty file and an unreadable one look the same to the callers, and both comparisons
        // report either as a script that cannot be read.
        const std::vector<uint8_t> bytes = ReadSourceFile(path.c_str());
        return std::string(bytes.begin(), bytes.end());
    }

    ScriptRun RunOurScript(const std::string& source, const char* sourceName, const OurScriptOptions& options)
    {
        ScriptRun run;
        // Larger than any real run, so the first round always replaces it. The loop makes at least
        // one round even when runs is 0 or negative, so this value is never returned as a time.
        run.seconds = 1e30;
        for (int round = 0; round < (options.runs < 1 ? 1 : options.runs); ++round)
        {
            double seconds = 0, peak = 0;
            std::string result;
            // The peak is sampled in the first round alone, which leaves the later rounds' times
            // free of the sampling. A failure in any round fails the whole run, whatever the
            // earlier rounds gave.
            if (!RunOnce(source, sourceName, options.treeWalkingOnly, options.measurePeak && round == 0, seconds, peak,
                         result, run.why))
                return ScriptRun{false, 0, 0, result, run.why};
            if (round == 0)
            {
                run.peakMiB = peak;
                run.result = result;
            }
            run.seconds = seconds < run.seconds ? seconds : run.seconds;
        }
        run.ran = true;
        return run;
    }

    double OurScriptProcessPeakMiB(const std::string& hostPath, bool treeWalkingOnly)
    {
        const char* probe = treeWalkingOnly ? "javascript-script-tree" : "javascript-script";
        // The empty script's peak for each tier, kept for the rest of the program; -1 means not
        // measured yet. As base refers to the array's element, a failed measurement leaves it
        // negative and the next call tries again.
        static double emptyPeak[2] = {-1, -1};
        double& base = emptyPeak[treeWalkingOnly ? 1 : 0];
        if (base < 0)
        {
            const std::string path = HostTempFolder() + "/empty.js";
            WriteHostFile(path, "");
            base = OurPeakMiB(probe, path);
        }
        const double peak = OurPeakMiB(probe, hostPath);
        if (base < 0 || peak < 0)
            return -1;
        // Two runs vary a little: 30.0 MiB less an empty run's 30.2 must give 0, because a
        // negative value tells the caller that a process failed.
        return std::max(peak - base, 0.0);
    }

    namespace
    {
        // One engine's runs of the script; with an empty emptyPath, the whole process's figures.
        ScriptRun RunHostScriptLess(ScriptEngine engine, const std::string& hostPath, int runs,
                                    const std::string& emptyPath)
        {
            if (SourceRootOnHost().empty())
                return ScriptRun{false, 0, 0, "", "the source tree was not found from the build folder"};
            // The tool gets four arguments: engine key, number of runs, script and empty script,
            // as in duk 3 '/tmp/a.js' '/tmp/empty.js'. A "-" holds the last place when nothing is
            // to be subtracted. The quotes keep a path with spaces in one piece.
            std::string output, why;
            if (!RunHostShell("/usr/bin/python3 '" + SourceRootOnHost() + "/tools/bench-javascript-peers.py' " +
                                  EngineKey(engine) + " " + std::to_string(runs) + " '" + hostPath + "' " +
                                  (emptyPath.empty() ? std::string("-") : "'" + emptyPath + "'"),
                              output, why))
                return ScriptRun{false, 0, 0, "", why};
            return ParseHostLines(output);
        }

        std::string EmptyScriptPath()
        {
            // OurScriptProcessPeakMiB writes the same path with the same empty text, so it doesn't
            // matter which of them wrote it last.
            const std::string emptyPath = HostTempFolder() + "/empty.js";
            WriteHostFile(emptyPath, "");
            return emptyPath;
        }
    }

    ScriptRun RunHostScript(ScriptEngine engine, const std::string& hostPath, int runs)
    {
        // Less the engine's runs on an empty script (its start-up), timed beside the script's runs:
        // the machine's load changes over a program run.
        return RunHostScriptLess(engine, hostPath, runs, EmptyScriptPath());
    }

    void ReportScriptRuns(const char* what, const char* ours, const ScriptRun& ourRun, const std::vector<EngineRun>& theirs)
    {
        PrintRow(what, ours, ourRun, nullptr);
        for (const EngineRun& engine : theirs)
            PrintRow("", engine.engine, engine.run, &ourRun);
        std::fflush(stdout);
    }

    bool ScriptRowSelected(const char* what)
    {
        const char* rows = std::getenv("VESKARIND_BENCH_ROWS");
        if (rows == nullptr || *rows == 0)
            return true;
        const std::string list(rows);
        const std::string row(what);
        // For "sort,,json" the parts are "sort", "" and "json". The last part ends at the list's
        // size, which puts start one past it and ends the loop.
        for (size_t start = 0; start <= list.size();)
        {
            size_t end = list.find(',', start);
            if (end == std::string::npos)
                end = list.size();
            const std::string part = list.substr(start, end - start);
            // A part matches anywhere in the row's name. Empty parts have to be skipped, since an
            // empty string is found in every name and a stray comma would select all rows.
            if (!part.empty() && row.find(part) != std::string::npos)
                return true;
            start = end + 1;
        }
        return false;
    }

    ScriptComparison CompareBenchScript(const char* what, const char* fileName, bool quick,
                                        const std::vector<ScriptEngine>& allEngines)
    {
        // VESKARIND_BENCH_ENGINES=node,duk (commas between) runs only those other engines.
        std::vector<ScriptEngine> engines;
        // The list and the key are both wrapped in commas so that whole keys are compared:
        // ",node," is not found in ",node-default-stack,". An unset or empty variable keeps all
        // engines, and their order is that of allEngines, not of the variable.
        const char* chosen = std::getenv("VESKARIND_BENCH_ENGINES");
        for (ScriptEngine engine : allEngines)
            if (chosen == nullptr || *chosen == 0 ||
                ("," + std::string(chosen) + ",").find("," + std::string(EngineKey(engine)) + ",") != std::string::npos)
                engines.push_back(engine);
        ScriptComparison comparison;
        if (!ScriptRowSelected(what))
        {
            comparison.ours.why = "not selected";
            return comparison;
        }
        const std::string text = ReadBenchScript(fileName);
        if (text.empty())
        {
            std::printf("%-34s cannot read bench/javascript/%s\n", what, fileName);
            comparison.ours.why = "cannot read the script";
            return comparison;
        }
        // The scripts size their work by benchQuick; every engine runs the same text.
        const std::string source = std::string("var benchQuick = ") + (quick ? "true" : "false") + ";\n" + text;
        const std::string hostPath = HostTempFolder() + "/" + fileName;
        const int runs = quick ? 1 : 3;
        if (!WriteHostFile(hostPath, source))
        {
            // Ours needs no host file and still runs, with all its rounds in one call. Its process
            // peak is not taken, because that probe would have to read the file that could not be
            // written.
            comparison.ours = RunOurScript(source, fileName, OurScriptOptions{runs, false, false});
            comparison.theirs.push_back({"host engines", ScriptRun{false, 0, 0, "", "could not write " + hostPath}});
        }
        else
        {
            // A round of ours, then one of each other engine (the script, then the empty script for
            // its start-up), so that a change of the machine's load falls on every engine alike. Each
            // keeps its best round; an engine's start-up, its best on the empty script, is taken
            // from its best on the script once all rounds ran.
            const std::string emptyPath = EmptyScriptPath();
            // startUps[i], engines[i] and theirs[i] belong together. The rows are added before the
            // first round so that the loops below can index them.
            std::vector<ScriptRun> startUps(engines.size());
            for (ScriptEngine engine : engines)
                comparison.theirs.push_back({ScriptEngineName(engine), ScriptRun()});
            // Rounds of 12, 10 and 11 ms leave 10 ms, with the peak and result of the first round,
            // since only the time is lowered. A failure in a later round replaces a good best, and
            // after a failure no later success is taken.
            const auto keepBest = [](ScriptRun& best, const ScriptRun& run, int round) {
                if (round == 0 || (best.ran && !run.ran))
                    best = run;
                else if (best.ran && run.seconds < best.seconds)
                    best.seconds = run.seconds;
            };
            for (int round = 0; round < runs; ++round)
            {
                keepBest(comparison.ours, RunOurScript(source, fileName, OurScriptOptions{1, false, false}), round);
                for (size_t i = 0; i < engines.size(); ++i)
                {
                    // The empty path asks for the figures of the whole process. Subtracting here
                    // as well would take the start-up off twice.
                    keepBest(comparison.theirs[i].run, RunHostScriptLess(engines[i], hostPath, 1, std::string()), round);
                    keepBest(startUps[i], RunHostScriptLess(engines[i], emptyPath, 1, std::string()), round);
                }
            }
            for (size_t i = 0; i < engines.size(); ++i)
            {
                ScriptRun& run = comparison.theirs[i].run;
                if (!run.ran)
                    continue;
                if (!startUps[i].ran)
                {
                    // The new value is built in full before it is assigned, so run.result is still
                    // the old result when it is read.
                    run = ScriptRun{false, 0, 0, run.result, "the run on an empty script failed: " + startUps[i].why};
                    continue;
                }
                // A best of 50 ms less a start-up of 40 ms leaves 10 ms. If the start-up was the
                // slower one, the figure is 0 rather than negative, and PrintRow then shows a dash
                // in place of the time ratio.
                run.seconds = run.seconds > startUps[i].seconds ? run.seconds - startUps[i].seconds : 0;
                run.peakMiB = run.peakMiB > startUps[i].peakMiB ? run.peakMiB - startUps[i].peakMiB : 0;
            }
            // Starts processes of its own, so it waits until the timed rounds are over. It reads
            // hostPath, which therefore may be deleted only afterwards.
            if (comparison.ours.ran)
                comparison.ours.peakMiB = OurScriptProcessPeakMiB(hostPath, false);
        }
        ReportScriptRuns(what, "veskarind", comparison.ours, comparison.theirs);
        DeleteHostFile(hostPath);
        return comparison;
    }

    namespace
    {
        // The step alone: the whole run less the run that only builds the input.
        ScriptRun LessSetUp(ScriptRun whole, const ScriptRun& setUp)
        {
            // A failure of the whole run is passed on before the set-up is looked at. Only the
            // time is reduced: 9 ms less 4 ms gives 5 ms, never below 0, while peak and result
            // stay those of the whole run.
            if (!whole.ran)
                return whole;
            if (!setUp.ran)
                return ScriptRun{false, 0, 0, whole.result, "the run that only builds the input failed: " + setUp.why};
            whole.seconds = whole.seconds > setUp.seconds ? whole.seconds - setUp.seconds : 0;
            return whole;
        }
    }

    ScriptComparison CompareBenchScriptWith(const char* what, const char* fileName, const std::string& prelude,
                                            bool quick, bool subtractSetup, const std::vector<ScriptEngine>& engines)
    {
        ScriptComparison comparison;
        if (!ScriptRowSelected(what))
        {
            comparison.ours.why = "not selected";
            return comparison;
        }
        const std::string text = ReadBenchScript(fileName);
        if (text.empty())
        {
            std::printf("%-34s cannot read bench/javascript/%s\n", what, fileName);
            comparison.ours.why = "cannot read the script";
            return comparison;
        }
        // The prelude comes after benchQuick, so it can use that variable, and before the script's
        // text, which relies on what it sets.
        const std::string head = std::string("var benchQuick = ") + (quick ? "true" : "false") + ";\n" + prelude + "\n";
        const std::string source = head + text;
        // This head does not declare benchSetupOnly for the whole run, so a script must allow for
        // the name being undeclared, for instance by testing it with typeof.
        const std::string setUpSource = head + "var benchSetupOnly = true;\n" + text;
        const std::string hostPath = HostTempFolder() + "/" + fileName;
        const std::string setUpHostPath = HostTempFolder() + "/setup-" + fileName;
        const int runs = quick ? 1 : 3;
        // Here the peak is the rise inside this process, unlike CompareBenchScript, which starts a
        // separate one. The set-up run below goes without it, as LessSetUp would ignore its peak.
        comparison.ours = RunOurScript(source, fileName, OurScriptOptions{runs, false, true});
        if (subtractSetup)
            comparison.ours =
                LessSetUp(comparison.ours, RunOurScript(setUpSource, fileName, OurScriptOptions{runs, false, false}));
        // The set-up file is written, and later deleted, only when it is needed. If either write
        // fails, no host engine runs and one row gives the reason.
        if (!WriteHostFile(hostPath, source) || (subtractSetup && !WriteHostFile(setUpHostPath, setUpSource)))
            comparison.theirs.push_back({"host engines", ScriptRun{false, 0, 0, "", "could not write " + hostPath}});
        else
            for (ScriptEngine engine : engines)
            {
                // RunHostScript has already taken off the start-up from both runs. With 130 ms for
                // the script, 70 ms for its set-up and 40 ms for an empty script, the step is 90 -
                // 30 = 60 ms.
                ScriptRun run = RunHostScript(engine, hostPath, runs);
                if (subtractSetup && run.ran)
                    run = LessSetUp(run, RunHostScript(engine, setUpHostPath, runs));
                comparison.theirs.push_back({ScriptEngineName(engine), run});
            }
        ReportScriptRuns(what, "veskarind", comparison.ours, comparison.theirs);
        DeleteHostFile(hostPath);
        if (subtractSetup)
            DeleteHostFile(setUpHostPath);
        return comparison;
    }

    void AlternateWithNode(const char* what, const char* fileName, const std::string& source, bool quick,
                           ScriptEngine node, ScriptRun (*runOurs)(const std::string& source, const char* fileName),
                           bool peak)
    {
        // Node's runs of the script, and of the empty script, in one round.
        constexpr int NodeRunsARound = 3;
        const std::string hostPath = HostTempFolder() + "/" + fileName;
        // Remembered instead of returning early: ours is still timed when the file could not be
        // written, and Node's side records the reason.
        const bool written = WriteHostFile(hostPath, source);
        // Index 0 is ours and index 1 is Node in every call on rounds below, following the order
        // of these names.
        AlternatingRounds rounds(what, {"veskarind", ScriptEngineName(node)}, RoundFigure::Best);
        std::string ours, theirs;
        double theirPeak = 0;
        for (int round = 0; round < (quick ? 1 : 3); ++round)
        {
            const ScriptRun run = runOurs(source, fileName);
            if (run.ran)
            {
                rounds.Add(0, run.seconds);
                ours = run.result;
            }
            else
                rounds.Fail(0, run.why);
            if (!written)
                rounds.Fail(1, "could not write " + hostPath);
            else if (rounds.Wanted(1))
            {
                // Three rounds of three runs give Node nine tries at the script. How often ours
                // runs within a round is up to runOurs.
                const ScriptRun theirRun = RunHostScript(node, hostPath, NodeRunsARound);
                if (theirRun.ran)
                {
                    rounds.Add(1, theirRun.seconds);
                    theirs = theirRun.result;
                    theirPeak = std::max(theirPeak, theirRun.peakMiB);
                }
                else
                    rounds.Fail(1, theirRun.why);
            }
            rounds.EndRound();
        }
        rounds.Report();
        // Each text is from that side's last successful round, so they are compared only when both
        // sides ran.
        if (rounds.Ran(0) && rounds.Ran(1) && ours != theirs)
            std::printf("%-44s (result \"%s\", ours \"%s\")\n", "", theirs.c_str(), ours.c_str());
        if (peak && written && rounds.Ran(0) && rounds.Ran(1))
        {
            // The probe runs the text in the host file on the default tier, whatever runOurs does
            // with it. The file must still exist here, so it is deleted at the end.
            const double ourPeak = OurScriptProcessPeakMiB(hostPath, false);
            if (ourPeak < 0)
                std::printf("%-44s peak: ours could not be measured\n", "");
            else
                std::printf("%-44s peak: veskarind %.1f MiB, %s %.1f MiB, ratio %.2f\n", "", ourPeak,
                            ScriptEngineName(node), theirPeak, theirPeak > 0 ? ourPeak / theirPeak : 0.0);
        }
        std::fflush(stdout);
        if (written)
            DeleteHostFile(hostPath);
    }

    ScriptRun RunHostCommand(const std::string& commandLine)
    {
        // Nothing is subtracted here: the figures are those the command printed, so it has to take
        // off any start-up itself.
        std::string output, why;
        if (!RunHostShell(commandLine, output, why))
            return ScriptRun{false, 0, 0, "", why};
        return ParseHostLines(output);
    }

    void PrintBytesPerItem(const ScriptComparison& comparison)
    {
        // The count is the number at the start of our result: "1000 items" gives 1000, and a text
        // without a number gives 0, which prints nothing.
        const double items = std::atof(comparison.ours.result.c_str());
        if (!comparison.ours.ran || items <= 0)
            return;
        // Our count divides the other engines' peaks too, so the script must hold the same number
        // of items in each. With 100000 items, a peak of 8 MiB prints as 84 bytes per item.
        std::printf("%-34s bytes per item: veskarind %.0f", "", comparison.ours.peakMiB * 1048576.0 / items);
        for (const EngineRun& engine : comparison.theirs)
            if (engine.run.ran)
                std::printf(", %s %.0f", engine.engine, engine.run.peakMiB * 1048576.0 / items);
        std::printf("\n");
    }
}
