// Generator and async bodies at their limits, by the scripts of bench/javascript against Node 20
// (--jitless, on its default stack): recursion through bodies of five kinds to the stack limit (each row's result gives
// the depth reached), a chain of delegation growing to it, deep delegation and awaiting to their
// end, and many suspended generators dropped and collected, or held until the program ends.
// Run on demand (tools/setup-bench-javascript installs Node):
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] javascript-bodies
// Ours and Node run alternately, three rounds each (one in quick runs), each round's times printed
// with the load average. Ours is timed from the script's compile to the end of its runtime's
// teardown in this process (its `gc` collects the heap); Node as its whole process less its run
// of an empty script, its exit included, each the best of three runs in the round: Node's start-up
// varies by tens of milliseconds from one run to the next, more than some rows take, so one run of
// each gave rounds of 0 ms.
#include "bench/Bench.h"
#include "bench/JsScriptRuns.h"

#include "core/String.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cstdio>
#include <memory>
#include <string>

namespace
{
    std::string* g_printed = nullptr;

    void BodiesPrint(javascript::Value* out, javascript::CallContext* context)
    {
        if (g_printed != nullptr && g_printed->empty() && context->count > 0)
        {
            const core::String text = javascript::ToString(context->runtime, context->arguments[0])->ToUtf8();
            g_printed->assign(text.Data(), text.Length());
        }
        *out = javascript::Value();
    }

    void BodiesCollect(javascript::Value* out, javascript::CallContext* context)
    {
        context->runtime->GetHeap().CollectCycles();
        *out = javascript::Value();
    }

    // One run by our engine: compile, run, its jobs and the runtime's teardown on the clock; not run,
    // with why, when the script threw.
    bench::ScriptRun RunOurs(const std::string& source, const char*)
    {
        bench::ScriptRun run;
        g_printed = &run.result;
        auto runtime = std::make_unique<javascript::Runtime>();
        bool threw = false;
        double start = 0;
        {
            javascript::RealmScope scope(runtime.get(), runtime->FirstRealm());
            javascript::Object* global = runtime->FirstRealm()->GlobalObject();
            runtime->DefineNativeMethod(global, core::StringView("print"), BodiesPrint, 1, nullptr);
            runtime->DefineNativeMethod(global, core::StringView("gc"), BodiesCollect, 0, nullptr);
            start = bench::Now();
            javascript::Completion completion;
            core::RCPtr<javascript::CompiledScript> script;
            runtime->CompileScript(script, core::StringView(source.data(), source.data() + source.size()),
                                   core::StringView("bodies.js"), &completion);
            if (script)
                runtime->ExecuteScript(completion, *script);
            if (!completion.threw)
                runtime->RunMicrotasks();
            threw = completion.threw;
            if (threw)
                run.why = "the script threw";
        }
        runtime.reset();
        run.seconds = bench::Now() - start;
        run.ran = !threw;
        g_printed = nullptr;
        return run;
    }

    void CompareBodies(const char* what, const char* file, const std::string& prelude, bool quick)
    {
        if (!bench::ScriptRowSelected(what))
            return;
        const std::string text = bench::ReadBenchScript(file);
        if (text.empty())
        {
            std::printf("%-44s cannot read bench/javascript/%s\n", what, file);
            return;
        }
        // Node's own stack, as a script started by node has it: the depths compared are its main
        // thread's (its 4 MB bench stack reaches two to four times as deep).
        bench::AlternateWithNode(what, file, prelude + "\n" + text, quick, bench::ScriptEngine::NodeDefaultStack,
                                 RunOurs, false);
    }

    void RunBodies(bool quick)
    {
        std::printf("Times: best of the alternated rounds; ours from compile to the runtime's teardown, Node's\n"
                    "process less its run of an empty script. Ratios are ours / Node's.\n");
        // Each recursion's result gives the depth it reached, each side's beside the other's.
        CompareBodies("yield* recursion to the stack limit", "b-recursion-yield-star.js", "", quick);
        CompareBodies("next() recursion to the stack limit", "b-recursion-next.js", "", quick);
        CompareBodies("for-of recursion to the stack limit", "b-recursion-next.js", "var benchForOf = true;", quick);
        CompareBodies("await recursion to the stack limit", "b-recursion-await.js", "", quick);
        CompareBodies("async yield* recursion to the stack limit", "b-recursion-async-yield-star.js", "", quick);
        CompareBodies("a chain growing by a generator a value, to the limit", "b-growing-chain.js", "", quick);
        // Deep legitimate delegation to its end (a list Node --jitless walks; 5,000 is past its limit).
        CompareBodies("a tree of generators delegating 3,000 deep", "b-delegation-walks.js", "var benchTree = 3000;",
                      quick);
        CompareBodies("a list 4,000 long walked by yield*", "b-delegation-walks.js", "var benchList = 4000;", quick);
        CompareBodies("an async function awaiting its own call 5,000 deep", "b-delegation-walks.js",
                      "var benchAwait = 5000;", quick);
        for (const int count : {6250, 100000, 200000})
        {
            if (quick && count > 6250)
                continue;
            const std::string counted = "var benchCount = " + std::to_string(count) + ";";
            std::string what = std::to_string(count) + " suspended generators dropped";
            CompareBodies(what.c_str(), "b-suspended-generators.js", counted, quick);
            what = std::to_string(count) + " suspended generators held to the end";
            CompareBodies(what.c_str(), "b-suspended-generators.js", counted + " var benchHeld = true;", quick);
        }
    }
}

VESKARIND_BENCH("javascript-bodies", RunBodies);
