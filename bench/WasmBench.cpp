// WebAssembly: the small C kernels of bench/wasm (built for wasm32 by tools/setup-bench-wasm with
// clang-14 and lld-14, no imports) run by our interpreter in this process, through the script
// engine's WebAssembly namespace as JSShell has it, against wabt's wasm-interp, Node 20 with
// Liftoff alone (--liftoff --no-wasm-tier-up) and as it is, and the kernel translated to C by
// wasm2c and built by gcc (the native ceiling); the compile time (decode, validate, translate) of a
// generated 20 MB module against wasm-interp loading it and Node's `new WebAssembly.Module`; and
// the peak memory of a memory grown page by page to 64 MiB.
// Each engine times itself (bench/wasm/driver.js under ours and Node, the driver of the native
// build, tools/bench-wasm-peers.py for wasm-interp, which has no clock of its own): the best call
// of run(n) of the repeats, compile time apart. Run on demand:
//   tools/setup-bench-wasm && tools/wine-run build/bench/veskarind_bench.exe [--quick] wasm
#include "bench/Bench.h"

#include "core/String.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // One row of the benchmark table. RunWasmBench picks one of the two round counts, passes it
    // through RunOurs and RunPeer as the n of run(n), and compares times taken with the same n, so
    // a row's ratio holds for either choice.
    struct Kernel
    {
        // Base name of the module: "fib" is read as fib.wasm in WasmFolder().
        const char* file;
        const char* what;
        uint32_t rounds;
        // Used instead of rounds with --quick. It also appears in the row's label as n, so quick
        // and full figures can be told apart.
        uint32_t quickRounds;
        // Scalar integer code: where the interpreter's own dispatch is the whole cost.
        bool fastPath;
    };

    // Rows print in this order. Setting the last field puts a kernel into the geometric mean at
    // the end as well, so changing it changes the summary figure and not just the row.
    constexpr Kernel Kernels[] = {
        {"fib", "fib, recursive calls", 32, 27, true},
        {"sieve", "sieve to 10^6", 2, 1, true},
        {"crc32", "CRC-32 of 1 MiB", 3, 1, true},
        {"sha256", "SHA-256 of 64 KiB", 10, 2, true},
        {"popcount", "popcount, 2^20 a round", 2, 1, true},
        {"callindirect", "call_indirect, 2^20 a round", 2, 1, true},
        {"matmul", "f64 matrix multiply 128^3", 2, 1, false},
        {"simd", "simd128 f32x4/i32x4 on 64 KiB", 400, 50, false},
        {"bulkmemory", "memory.copy and fill, 4 MiB", 100, 10, false},
    };

    // What one engine's run of the driver answered.
    struct WasmRun
    {
        // While this is false, why holds the reason and the figures must not be used. PrintRow and
        // the ratios test it first.
        bool ran = false;
        double seconds = 0;
        double compileSeconds = -1;
        // For our engine this is the rise of private bytes and stays 0 outside the "memory" mode.
        // For a peer it is the peak_kib its script reports, in MiB.
        double peakMiB = 0;
        // The driver's answer kept as text. PrintRow compares it with ours as a string, so both
        // sides must print the same value in the same form.
        std::string result;
        std::string why;
    };

    std::string WasmFolder() { return std::string(VESKARIND_BENCH_CACHE) + "/bench-wasm"; }

    // ---- our engine: the driver in a fresh runtime with print, benchRead and benchNow

    std::vector<std::string>* g_lines = nullptr;

    // The conversion is JavaScript's own ToString, which may call a script's toString method and
    // may throw. The length is passed along with the data, so a zero character inside the text
    // does not cut it short.
    std::string ValueText(javascript::Runtime* runtime, const javascript::Value& value)
    {
        const core::String utf8 = javascript::ToString(runtime, value)->ToUtf8();
        return std::string(utf8.Data(), utf8.Length());
    }

    // The script's print. It shows nothing on the console: it stores the text of the first
    // argument as one line, which RunOurs later searches with LineValue. Further arguments are
    // ignored, and the script gets undefined back.
    void WasmPrint(javascript::Value* out, javascript::CallContext* context)
    {
        if (g_lines != nullptr && context->count > 0)
            g_lines->push_back(ValueText(context->runtime, context->arguments[0]));
        *out = javascript::Value();
    }

    // Hands the script the bench's clock unchanged, so differences the driver takes are in the
    // unit of bench::Now.
    void WasmNow(javascript::Value* out, javascript::CallContext*) { *out = javascript::Value::Number(bench::Now()); }

    // A host file's bytes as a Uint8Array, as JSShell's read(path, "binary") answers.
    void WasmRead(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        const std::string path = ValueText(runtime, *context->Argument(0));
        const std::vector<uint8_t> bytes = bench::ReadHostFile(path);
        // An empty vector is the sign of failure here, so a file of zero bytes is reported as
        // unreadable too.
        if (bytes.empty())
        {
            const std::string message = "The file \"" + path + "\" could not be read.";
            runtime->ThrowTypeError(core::StringView(message.data(), message.data() + message.size()));
        }
        // The buffer is made with exactly the file's size, which the copy below relies on. The
        // typed array built afterwards is a view of this same buffer, so the bytes are copied into
        // the script's memory once.
        javascript::CellRef buffer = runtime->NewArrayBuffer(static_cast<double>(bytes.size()));
        std::memcpy(buffer.As<javascript::ArrayBufferObject>()->DataPointer(), bytes.data(), bytes.size());
        javascript::Value constructor;
        // The constructor is looked up by name on the global object of the current realm, as a
        // script's own `new Uint8Array(buffer)` would find it.
        runtime->CurrentRealm()->GlobalObject()->GetByName(constructor, core::StringView("Uint8Array"));
        const javascript::Value argument(static_cast<javascript::CellRef&&>(buffer));
        *out = javascript::Construct(runtime, constructor, &argument, 1);
    }

    // Finds the first line made of the name, a space and a value: for "seconds", the line "seconds
    // 0.25" gives "0.25", while "secondsTotal 3" does not match because a space must follow the
    // name. An empty answer means there was no such line.
    std::string LineValue(const std::vector<std::string>& lines, const char* name)
    {
        const size_t length = std::strlen(name);
        for (const std::string& line : lines)
            if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ' ')
                return line.substr(length + 1);
        return {};
    }

    // Sets the globals that tell the driver what to run. The path goes between single quotes
    // without escaping, so it must hold no quote or backslash. The text is a single line, so
    // positions reported for "driver.js" lie one line further down than in the file.
    std::string Prelude(const char* mode, const std::string& wasmPath, uint32_t rounds, int repeats)
    {
        return std::string("var wasmMode = '") + mode + "', wasmPath = '" + wasmPath +
               "', wasmRounds = " + std::to_string(rounds) + ", wasmRepeats = " + std::to_string(repeats) + ";\n";
    }

    // Runs the driver once in a runtime of its own and turns its printed lines into a WasmRun. The
    // time is the one the driver measured, so making the runtime and compiling the driver script
    // are not in it. Each failure returns with ran false and a reason.
    WasmRun RunOurs(const char* mode, const std::string& wasmPath, uint32_t rounds, int repeats)
    {
        WasmRun run;
        const std::vector<uint8_t> driver = bench::ReadSourceFile("bench/wasm/driver.js");
        if (driver.empty())
        {
            run.why = "cannot read bench/wasm/driver.js";
            return run;
        }
        const std::string source =
            Prelude(mode, wasmPath, rounds, repeats) + std::string(driver.begin(), driver.end());
        // These live outside the lambda because they are read after the runtime is gone. The
        // thrown value is therefore turned into text inside, while its runtime still exists.
        std::vector<std::string> lines;
        javascript::Completion completion;
        std::string thrown;
        const auto work = [&] {
            // A new runtime for each call keeps one kernel's heap and compiled modules out of the
            // next one's figures.
            javascript::Runtime runtime;
            javascript::RealmScope scope(&runtime, runtime.FirstRealm());
            javascript::Object* global = runtime.FirstRealm()->GlobalObject();
            runtime.DefineNativeMethod(global, core::StringView("print"), WasmPrint, 1, nullptr);
            runtime.DefineNativeMethod(global, core::StringView("benchRead"), WasmRead, 1, nullptr);
            runtime.DefineNativeMethod(global, core::StringView("benchNow"), WasmNow, 0, nullptr);
            // Must be set before the script runs, or WasmPrint drops its lines and the run ends as
            // "the driver printed no time". It is cleared at the end of the lambda because it
            // points to a local of RunOurs.
            g_lines = &lines;
            core::RCPtr<javascript::CompiledScript> script;
            runtime.CompileScript(script, core::StringView(source.data(), source.data() + source.size()),
                                  core::StringView("driver.js"), &completion);
            // There is no script when compiling failed. The completion was passed to CompileScript
            // too, so the check below covers errors of both steps.
            if (script)
                runtime.ExecuteScript(completion, *script);
            if (completion.threw)
            {
                // Getting the text can itself throw, for instance for a thrown Symbol or an object
                // whose toString throws. Catching that here keeps the first failure reportable and
                // lets the rest of the benchmark go on.
                try
                {
                    thrown = ValueText(&runtime, completion.value);
                }
                catch (...)
                {
                    thrown = "(a value without a text)";
                }
            }
            g_lines = nullptr;
        };
        // Private bytes, sampled while the run goes on, are the memory test's figure; the sampling
        // costs time, so the timed runs go without it.
        if (std::strcmp(mode, "memory") == 0)
            run.peakMiB = bench::PeakPrivateMiB(work);
        else
            work();
        if (completion.threw)
        {
            run.why = "Uncaught " + thrown;
            return run;
        }
        // The time is the one line that is required. Without "result" or "compile" the run still
        // counts.
        const std::string seconds = LineValue(lines, "seconds");
        if (seconds.empty())
        {
            run.why = "the driver printed no time";
            return run;
        }
        run.ran = true;
        run.seconds = std::atof(seconds.c_str());
        run.result = LineValue(lines, "result");
        const std::string compile = LineValue(lines, "compile");
        if (!compile.empty())
            run.compileSeconds = std::atof(compile.c_str());
        return run;
    }

    // ---- the host's engines (tools/bench-wasm-peers.py)

    WasmRun RunPeer(const char* engine, const char* mode, const std::string& wasmPath, uint32_t rounds, int repeats)
    {
        // Has the peer script run one engine and reads its answer from the text output, filling
        // the same WasmRun as RunOurs so that PrintRow can treat both alike.
        WasmRun run;
        if (bench::SourceRootOnHost().empty())
        {
            run.why = "the source tree was not found from the build folder";
            return run;
        }
        std::string output;
        if (!bench::RunHostShell("/usr/bin/python3 '" + bench::SourceRootOnHost() + "/tools/bench-wasm-peers.py' " +
                                     engine + " " + mode + " '" + wasmPath + "' " + std::to_string(rounds) + " " +
                                     std::to_string(repeats),
                                 output, run.why))
            return run;
        // The script reports an engine that is not installed or a run that broke with a line
        // starting with one of these words. Such a line is preferred as the reason over the
        // general message below. If neither is found, why ends up empty again.
        for (const char* word : {"missing ", "failed "})
        {
            run.why = bench::LastLineStartingWith(output, word);
            if (!run.why.empty())
                return run;
        }
        // The last such line counts, and 7 is the length of "result ". For "result 42\nseconds 0.5
        // ..." the newline is at 9, so 9 - 0 - 7 = 2 characters, "42", are taken. Without a
        // newline the length becomes huge and substr stops at the end of the text.
        const size_t result = output.rfind("result ");
        if (result != std::string::npos)
            run.result = output.substr(result + 7, output.find('\n', result) - result - 7);
        const size_t at = output.rfind("seconds ");
        double kib = 0;
        // Both numbers must be read for the run to count. A time without a memory figure is
        // treated as a failure, and the end of the output is shown instead.
        if (at == std::string::npos || std::sscanf(output.c_str() + at, "seconds %lf peak_kib %lf", &run.seconds, &kib) != 2)
        {
            run.why = "the peer failed: " + bench::OutputTail(output);
            return run;
        }
        run.ran = true;
        run.peakMiB = kib / 1024.0;
        return run;
    }

    // The engine word is passed to tools/bench-wasm-peers.py and must be one it knows. The name is
    // only the printed column.
    struct Peer
    {
        const char* engine;
        const char* name;
    };
    // Used for the kernels and the memory test. The compile test lists its peers itself, as it
    // leaves out the native build.
    constexpr Peer RunPeers[] = {
        {"wasm-interp", "wasm-interp (wabt)"},
        {"node-liftoff", "node --liftoff only"},
        {"node", "node (default tiers)"},
        {"native", "wasm2c + gcc -O2"},
    };

    // Prints one result, or the reason there is none. Our own row passes null for ours, which
    // leaves out the ratio.
    void PrintRow(const char* what, const char* engine, const WasmRun& run, const WasmRun* ours)
    {
        if (!run.ran)
        {
            std::printf("%-36s %-22s %s\n", what, engine, run.why.c_str());
            return;
        }
        std::printf("%-36s %-22s %10.3f ms", what, engine, run.seconds * 1e3);
        // The ratio needs both runs and a time above zero to divide by. Ours at 30 ms against 60
        // ms prints 0.50, twice as fast. Differing results are printed beside it, since times of
        // different answers do not compare.
        if (ours != nullptr && ours->ran && run.seconds > 0)
        {
            std::printf("   ours/theirs %8.2f", ours->seconds / run.seconds);
            // wasm-interp's load of a module answers no count of exports.
            if (run.result != ours->result && run.result != "loaded")
                std::printf("  (result \"%s\", ours \"%s\")", run.result.c_str(), ours->result.c_str());
        }
        std::printf("\n");
    }

    void RunWasmBench(bool quick)
    {
        std::printf("WebAssembly kernels (bench/wasm, built by tools/setup-bench-wasm): the best call of run(n) of %d; "
                    "ours/theirs below 1 is faster.\n",
                    quick ? 1 : 3);
        const int repeats = quick ? 1 : 3;
        const std::string folder = WasmFolder();
        std::vector<double> fastPathRatios;
        for (const Kernel& kernel : Kernels)
        {
            const std::string path = folder + "/" + kernel.file + ".wasm";
            const uint32_t rounds = quick ? kernel.quickRounds : kernel.rounds;
            // A missing module costs only its own rows: the other kernels and the later tests
            // still run.
            if (bench::ReadHostFile(path).empty())
            {
                std::printf("%-36s missing %s (tools/setup-bench-wasm builds it)\n", kernel.what, path.c_str());
                continue;
            }
            char what[80];
            std::snprintf(what, sizeof what, "%s, n=%u", kernel.what, rounds);
            // Ours goes first because each peer row below is printed with its ratio to this run.
            const WasmRun ours = RunOurs("run", path, rounds, repeats);
            PrintRow(what, "ours (interpreter)", ours, nullptr);
            for (const Peer& peer : RunPeers)
            {
                const WasmRun theirs = RunPeer(peer.engine, "run", path, rounds, repeats);
                PrintRow(what, peer.name, theirs, &ours);
                // Only wasm-interp enters the mean, being the other interpreter in the list. A
                // kernel where either side failed is left out, so the count printed with the mean
                // can be smaller than the number of marked kernels.
                if (kernel.fastPath && ours.ran && theirs.ran && std::strcmp(peer.engine, "wasm-interp") == 0)
                    fastPathRatios.push_back(ours.seconds / theirs.seconds);
            }
            // Shows the finished kernel's rows before the next one starts, which may take long.
            std::fflush(stdout);
        }
        if (!fastPathRatios.empty())
        {
            // The n-th root of the product weighs each kernel's ratio alike: 0.25 and 1.0 give
            // 0.5, where a plain average would give 0.625. With no ratios this part is skipped, as
            // the root would divide by zero.
            double product = 1;
            for (double ratio : fastPathRatios)
                product *= ratio;
            std::printf("%-36s geometric mean of ours/wasm-interp on the %zu scalar integer kernels: %.2f "
                        "(the aim: at most 0.5)\n",
                        "wasm: fast-path kernels", fastPathRatios.size(),
                        std::pow(product, 1.0 / double(fastPathRatios.size())));
        }

        // Compile time of the generated module.
        const std::string large = folder + "/large.wasm";
        // The content is kept for its size alone, which gives the label and the throughput. The
        // engines read the file by its path.
        const std::vector<uint8_t> largeBytes = bench::ReadHostFile(large);
        if (largeBytes.empty())
            std::printf("%-36s missing %s (tools/setup-bench-wasm makes it)\n", "compile", large.c_str());
        else
        {
            char what[64];
            std::snprintf(what, sizeof what, "compile %.1f MB module", double(largeBytes.size()) / 1e6);
            const WasmRun ours = RunOurs("compile", large, 0, repeats);
            PrintRow(what, "ours (new Module)", ours, nullptr);
            PrintRow(what, "wasm-interp (load)", RunPeer("wasm-interp", "compile", large, 0, repeats), &ours);
            PrintRow(what, "node --liftoff only", RunPeer("node-liftoff", "compile", large, 0, repeats), &ours);
            PrintRow(what, "node (default tiers)", RunPeer("node", "compile", large, 0, repeats), &ours);
            // Decimal megabytes, as in the label: 20,000,000 bytes in 0.5 s print as 40.0 MB/s.
            if (ours.ran)
                std::printf("%-36s %.1f MB/s\n", "compile: our throughput",
                            double(largeBytes.size()) / 1e6 / ours.seconds);
        }

        // A memory grown page by page to 64 MiB (bench/wasm/growmemory.c, each new page written): ours the
        // rise of this process's private bytes, the peers' their peak resident size (Node's less that
        // of an empty script).
        const std::string grow = folder + "/growmemory.wasm";
        // Quick runs stop at 16 MiB.
        const uint32_t pages = quick ? 256 : 1024;
        char memoryWhat[64];
        // A WebAssembly page is 64 KiB, so 16 pages make one MiB: 1024 pages are 64 MiB.
        std::snprintf(memoryWhat, sizeof memoryWhat, "memory grown by pages to %u MiB", pages / 16);
        if (bench::ReadHostFile(grow).empty())
            std::printf("%-36s missing %s (tools/setup-bench-wasm builds it)\n", memoryWhat, grow.c_str());
        else
        {
            // In this mode the page count travels in the rounds argument. "memory" also makes
            // RunOurs sample private bytes, so the time printed here includes the cost of the
            // sampling.
            const WasmRun ours = RunOurs("memory", grow, pages, 1);
            if (!ours.ran)
                std::printf("%-36s %-22s %s\n", memoryWhat, "ours (interpreter)", ours.why.c_str());
            else
                std::printf("%-36s %-22s %10.3f ms %8.1f MB private\n", memoryWhat, "ours (interpreter)",
                            ours.seconds * 1e3, ours.peakMiB);
            for (const Peer& peer : RunPeers)
            {
                const WasmRun theirs = RunPeer(peer.engine, "memory", grow, pages, repeats);
                // A failed peer gets its reason printed even if ours failed. A peer's figures are
                // printed only when ours ran as well, because the row ends with the ratios of time
                // and memory, where below 1 means ours used less.
                if (!theirs.ran)
                    std::printf("%-36s %-22s %s\n", memoryWhat, peer.name, theirs.why.c_str());
                else if (ours.ran)
                    std::printf("%-36s %-22s %10.3f ms %8.1f MB resident   time %.2f  memory %.2f\n", memoryWhat,
                                peer.name, theirs.seconds * 1e3, theirs.peakMiB, ours.seconds / theirs.seconds,
                                ours.peakMiB / theirs.peakMiB);
            }
        }
        std::fflush(stdout);
    }
}

VESKARIND_BENCH("wasm", RunWasmBench);
