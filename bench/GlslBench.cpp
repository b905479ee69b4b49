// The GLSL front end alone (preprocessing, parsing, checks and folding, no HLSL) against
// glslangValidator (Debian's glslang-tools, installed by tools/setup-bench-glsl) compiling the same
// files without SPIR-V: every shader of the WebGL conformance suite's programs (read in place), and
// a generated shader of about 1 MB. The peer compiles all the suite's files in one process; its
// start-up (the same process on one empty shader) is taken off, in time and in memory. Peak memory:
// ours the rise of this process's private bytes during the work, the peer's its maximum resident set
// less that of the empty shader.
// Run on demand:
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] glsl
#include "bench/Bench.h"
#include "bench/GlslSuite.h"

#include "browser/webgl/glsl/Compile.h"
#include "core/Windows.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace
{
    namespace glsl = browser::webgl::glsl;

    // One shader to compile: its text, its stage (a vertex shader unless `fragment` is set) and
    // the WebGL version whose rules apply.
    struct GlslBenchShader
    {
        std::string source;
        bool fragment = false;
        bool webgl2 = false;
    };

    // Compiles one shader through the front end and tells whether it was accepted, that is,
    // whether a shader object came back. Every measurement of our side goes through here.
    bool GlslBenchCompile(const GlslBenchShader& shader)
    {
        glsl::CompileOptions options;
        options.fragment = shader.fragment ? 1 : 0;
        options.webgl2 = shader.webgl2 ? 1 : 0;
        glsl::ShaderLimits limits;
        // WebGL 1 shaders get a single draw buffer and WebGL 2 shaders eight, so the limit has to
        // follow the same flag as the options.
        limits.maxDrawBuffers = shader.webgl2 ? 8 : 1;
        core::String log;
        const core::Ptr<glsl::Shader> compiled =
            glsl::Compile(core::StringView(shader.source.data(), shader.source.data() + shader.source.size()), options,
                          limits, shader.webgl2, log);
        bench::g_sink = bench::g_sink + log.Length();
        return compiled != nullptr;
    }

    // A WebGL 1 fragment shader of about `bytes`: functions of arithmetic, swizzles, built-in calls,
    // a constant loop and branches, each calling the one before, and main calling the last.
    std::string GlslBenchGenerated(size_t bytes)
    {
        std::string text = "precision highp float;\nuniform vec4 u;\nuniform mat3 m;\nvarying vec2 uv;\n"
                           "float f0(float x) { return x * 0.5 + u.x; }\n";
        // `n` is the number of the next function to write; f0 above ends the chain of calls. The
        // size is checked before each function, so the text runs past `bytes` by at most one
        // function and main.
        int n = 1;
        while (text.size() < bytes)
        {
            // Function n calls n - 1, which already stands above it: f1 calls f0, f2 calls f1.
            // GLSL wants a function declared before its call and forbids recursion, and this order
            // meets both.
            const std::string i = std::to_string(n), previous = std::to_string(n - 1);
            text += "float f" + i + "(float x)\n{\n"
                    "    vec4 v = vec4(x, " + i + ".0, u.yz) * u + vec4(sin(x), cos(x), 0.25, 1.0);\n"
                    "    vec3 w = m * v.xyz + normalize(vec3(uv, 1.0 + x * x));\n"
                    "    for (int k = 0; k < 4; ++k)\n"
                    "    {\n"
                    "        v.x += dot(v, u.wzyx) * 0.125 + float(k);\n"
                    "        if (v.x > 100.0) break;\n"
                    "    }\n"
                    "    float s = clamp(w.z, -1.0, 1.0) + mix(v.y, v.w, 0.5) + length(w.xy) * (x < 0.0 ? -1.0 : 1.0);\n"
                    "    return f" + previous + "(s + v.x) + pow(abs(s), 1.5) / (1.0 + exp2(-x));\n"
                    "}\n";
            ++n;
        }
        // After the loop `n` is one past the last function written, hence n - 1. If the loop never
        // ran, n is still 1 and main calls f0.
        text += "void main()\n{\n    gl_FragColor = vec4(f" + std::to_string(n - 1) + "(uv.x), uv, 1.0);\n}\n";
        return text;
    }

    void GlslBenchRun(bool quick)
    {
        std::printf("\n-- glsl: the GLSL front end against glslangValidator --\n");
        const int runs = quick ? 1 : 3;
        std::vector<GlslBenchShader> suite;
        // An empty path means the suite was not found. `suite` then stays empty, and each later
        // step that depends on it is skipped.
        const std::filesystem::path root = bench::GlslSuiteRoot();
        if (root.empty())
            std::printf("glsl: the WebGL conformance suite is not there (shared/conformance/webgl): only the generated shader is timed.\n");
        else
        {
            // Many programs share a shader, and each text should be timed once per stage. The `f`
            // or `v` in front keeps a text used for both stages as two entries. When a text turns
            // up again, the WebGL version of its first program stands.
            std::set<std::string> seen;
            for (const bench::GlslSuiteProgram& program : bench::CollectGlslSuitePrograms(root))
                for (const bool fragment : {false, true})
                {
                    const std::string& source = fragment ? program.fragment : program.vertex;
                    if (seen.insert(std::string(fragment ? "f" : "v") + source).second)
                        suite.push_back({source, fragment, program.webgl2});
                }
        }
        // 1 << 20 is 1,048,576 bytes. The flags say fragment stage and WebGL 1, which the
        // generated text needs since it uses `varying` and `gl_FragColor`.
        const GlslBenchShader big{GlslBenchGenerated(1 << 20), true, false};

        // Ours, in this process.
        size_t accepted = 0;
        double suiteSeconds = 0, suitePeak = 0;
        if (!suite.empty())
        {
            suiteSeconds = bench::BestSeconds(runs, [&] {
                // The lambda is run once per repetition, so the count starts again each time;
                // without this, three runs over 400 valid shaders would report 1,200.
                accepted = 0;
                for (const GlslBenchShader& shader : suite)
                    accepted += GlslBenchCompile(shader) ? 1 : 0;
            });
            // Memory is measured in a pass of its own, which keeps the cost of watching it out of
            // the timings.
            suitePeak = bench::PeakPrivateMiB([&] {
                for (const GlslBenchShader& shader : suite)
                    GlslBenchCompile(shader);
            });
        }
        bool bigAccepted = false;
        const double bigSeconds = bench::BestSeconds(runs, [&] { bigAccepted = GlslBenchCompile(big); });
        const double bigPeak = bench::PeakPrivateMiB([&] { GlslBenchCompile(big); });
        std::printf("%zu suite shaders (%zu compile), generated shader of %.2f MB (%s)\n", suite.size(), accepted,
                    double(big.source.size()) / (1 << 20), bigAccepted ? "compiles" : "refused: the figure is not comparable");

        // The peer: the same texts as files of the host, one process over all of the suite's.
        const std::string folder = bench::HostTempFolder() + "/glsl";
        // CreateDirectoryA makes one level at a time, so the parent comes first. The results are
        // not checked because a folder left from an earlier run is fine, and a real failure shows
        // up as a failed write below.
        CreateDirectoryA(("Z:" + folder).c_str(), nullptr);
        CreateDirectoryA(("Z:" + folder + "/suite").c_str(), nullptr);
        bool written = bench::WriteHostFile(folder + "/big.frag", big.source) &&
                       bench::WriteHostFile(folder + "/empty.vert", "void main() {}\n");
        std::vector<std::string> names;
        for (size_t i = 0; i < suite.size() && written; ++i)
        {
            // The name is recorded before the write, so a file that was only partly written is
            // still deleted at the end. The extension tells glslangValidator the stage: s0.vert,
            // s1.frag and so on.
            names.push_back(folder + "/suite/s" + std::to_string(i) + (suite[i].fragment ? ".frag" : ".vert"));
            written = bench::WriteHostFile(names.back(), suite[i].source);
        }
        // `startPeer` is never reported as a row; it holds the run on the empty shader, which is
        // subtracted from the other two.
        bench::PeerResult suitePeer, bigPeer, startPeer;
        if (!written)
            suitePeer.why = bigPeer.why = "the shader files could not be written to " + folder;
        else
        {
            // Each command's best wall time over the runs and its peak resident set, from wait4.
            const std::string script =
                "command -v glslangValidator >/dev/null || { echo 'missing glslangValidator'; exit 0; }\n"
                "cd '" + folder + "' || exit 1\n"
                "/usr/bin/python3 - <<'PY'\n"
                "import glob, os, subprocess, time\n"
                "def run(args, runs):\n"
                "    best, peak = None, 0\n"
                "    for _ in range(runs):\n"
                "        start = time.perf_counter()\n"
                "        child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
                "        _, status, usage = os.wait4(child.pid, 0)\n"
                "        took = time.perf_counter() - start\n"
                "        best = took if best is None or took < best else best\n"
                "        peak = max(peak, usage.ru_maxrss)\n"
                "    return best, peak\n"
                "suite = sorted(glob.glob('suite/*'))\n"
                "for name, args, runs in (('start', ['glslangValidator', 'empty.vert'], 10),\n"
                "                         ('suite', ['glslangValidator'] + suite, " + std::to_string(runs) + "),\n"
                "                         ('big', ['glslangValidator', 'big.frag'], " + std::to_string(runs) + ")):\n"
                "    if name == 'suite' and not suite:\n"
                "        continue\n"
                "    seconds, kib = run(args, runs)\n"
                "    print('%s seconds %.6f peak_kib %d' % (name, seconds, kib))\n"
                "PY\n";
            // The script prints one line per measurement, such as `big seconds 0.250000 peak_kib
            // 65536`. The start-up run is repeated ten times because it is so short that a single
            // timing would be mostly noise. The quoted 'PY' stops the shell from expanding
            // anything in the Python text; the run counts are put in by the C++ side beforehand.
            std::string output, why;
            if (!bench::RunHostShell(script, output, why))
                suitePeer.why = bigPeer.why = why;
            else if (output.find("missing glslangValidator") != std::string::npos)
                suitePeer.why = bigPeer.why = "missing glslangValidator (tools/setup-bench-glsl installs it)";
            else
                for (auto [name, peer] : {std::pair<const char*, bench::PeerResult*>{"start", &startPeer},
                                          std::pair<const char*, bench::PeerResult*>{"suite", &suitePeer},
                                          std::pair<const char*, bench::PeerResult*>{"big", &bigPeer}})
                {
                    // Looks for the name together with ` seconds `, then scans from just behind
                    // the name, so the order of the lines doesn't matter. With an empty suite the
                    // script prints no suite line; `suitePeer` then gets a reason that is not
                    // shown, as its report is skipped too.
                    const size_t at = output.find(std::string(name) + " seconds ");
                    double seconds = 0, kib = 0;
                    if (at != std::string::npos &&
                        std::sscanf(output.c_str() + at + std::string(name).size(), " seconds %lf peak_kib %lf", &seconds, &kib) == 2)
                    {
                        peer->ran = true;
                        peer->seconds = seconds;
                        // On Linux ru_maxrss counts KiB, so 65536 becomes 64 MiB, the unit our own
                        // peak is in.
                        peer->peakMiB = kib / 1024;
                    }
                    else
                        peer->why = "glslangValidator failed: " + output.substr(0, 200);
                }
        }
        // This cleanup runs whether or not the peer did. RemoveDirectoryA removes only empty
        // folders, so the files go first, then `suite`, then its parent.
        for (const std::string& name : names)
            bench::DeleteHostFile(name);
        bench::DeleteHostFile(folder + "/big.frag");
        bench::DeleteHostFile(folder + "/empty.vert");
        RemoveDirectoryA(("Z:" + folder + "/suite").c_str());
        RemoveDirectoryA(("Z:" + folder).c_str());

        // Start-up off the peer's figures: its time and the resident set it has on an empty shader.
        for (bench::PeerResult* peer : {&suitePeer, &bigPeer})
            if (peer->ran && startPeer.ran)
            {
                // The start-up time is a best of several runs and can come out above a very short
                // measurement, so the difference stops at 0. A peak of 64 MiB with 20 at start-up
                // leaves 44. If the start-up run failed, the peer's figures stay whole.
                peer->seconds = peer->seconds > startPeer.seconds ? peer->seconds - startPeer.seconds : 0;
                peer->peakMiB = peer->peakMiB > startPeer.peakMiB ? peer->peakMiB - startPeer.peakMiB : 0;
            }
        if (startPeer.ran)
            std::printf("glslangValidator start-up (one empty shader): %.3f ms and %.1f MB resident, taken off its figures below\n",
                        startPeer.seconds * 1e3, startPeer.peakMiB);
        char what[120];
        if (!suite.empty())
        {
            std::snprintf(what, sizeof what, "front end, %zu suite shaders", suite.size());
            bench::ReportWithMemory(what, "ours", suiteSeconds, suitePeak, "glslangValidator", suitePeer);
        }
        // The same buffer is used for both labels; snprintf cuts a label that would not fit and
        // still terminates it.
        std::snprintf(what, sizeof what, "front end, generated %.2f MB shader", double(big.source.size()) / (1 << 20));
        bench::ReportWithMemory(what, "ours", bigSeconds, bigPeak, "glslangValidator", bigPeer);
    }

    VESKARIND_BENCH("glsl", GlslBenchRun);
}
