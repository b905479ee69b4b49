// The WebGL shader compiler over the programs of the WebGL conformance suite (read in place): the
// ogles cases' vertex and fragment shader files and the vertex and fragment script blocks that the
// glsl pages name together. Our side compiles both shaders, links them and writes both stages'
// HLSL in the full and the subset form; the peer is glslangValidator -V (Debian's glslang-tools,
// installed by tools/setup-bench-hlsl) on the same two files, one process per program, with its
// start-up (a process on an empty pair) also taken off. Then the subset text of every linked
// program goes through D3DCompile as the device calls it, for Wine's compile time per program.
// Run on demand:
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] hlsl
#include "bench/Bench.h"
#include "bench/GlslSuite.h"

#include "browser/webgl/glsl/Compile.h"
#include "browser/webgl/glsl/Hlsl.h"
#include "browser/webgl/glsl/Link.h"
#include "core/Windows.h"

#include <d3dcompiler.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    namespace glsl = browser::webgl::glsl;

    core::Ptr<glsl::Shader> HlslBenchCompile(const std::string& source, bool fragment, bool webgl2)
    {
        glsl::CompileOptions options;
        options.fragment = fragment ? 1 : 0;
        options.webgl2 = webgl2 ? 1 : 0;
        glsl::ShaderLimits limits;
        limits.maxDrawBuffers = webgl2 ? 8 : 1;
        core::String log;
        return glsl::Compile(core::StringView(source.data(), source.data() + source.size()), options, limits, webgl2, log);
    }

    // The writer's answer for a shader it cannot translate.
    bool HlslBenchIsError(const core::String& text)
    {
        return text.Length() >= 6 && std::string(text.Data(), 6) == "#error";
    }

    // What one pass over the programs made, kept so that the timed work is not dropped.
    struct HlslBenchPass
    {
        uint64_t compiled = 0;
        uint64_t linked = 0;
        uint64_t written = 0;
        uint64_t hlslBytes = 0;
    };

    struct HlslBenchUnit
    {
        core::Ptr<glsl::Shader> vertex;
        core::Ptr<glsl::Shader> fragment;
        glsl::ProgramInfo info;
        bool linked = false;
    };

    // Compiles one stage's text as the device does; true when it gave bytecode.
    bool HlslBenchD3DCompileStage(const core::String& text, bool vertex)
    {
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const HRESULT result = D3DCompile(text.Data(), text.Length(), vertex ? "webgl vertex" : "webgl pixel", nullptr,
                                          nullptr, "Main", vertex ? "vs_5_0" : "ps_5_0", D3DCOMPILE_DEBUG, 0, &code, &errors);
        const bool compiled = result == S_OK && code != nullptr;
        if (code != nullptr)
            code->Release();
        if (errors != nullptr)
            errors->Release();
        return compiled;
    }

    // The system's compiler (Wine's, under Wine) on the subset text of every linked program, once each:
    // its time per program, both stages.
    void HlslBenchD3DCompile(const std::vector<HlslBenchUnit>& units)
    {
        const uint8_t plain = 0;
        std::vector<double> times;
        uint64_t failed = 0;
        for (const auto& unit : units)
        {
            if (!unit.linked)
                continue;
            const core::String vertex = glsl::WriteProgramHlsl(*unit.vertex, unit.info, &plain, glsl::HlslForm::Subset);
            const core::String pixel = glsl::WriteProgramHlsl(*unit.fragment, unit.info, &plain, glsl::HlslForm::Subset);
            if (HlslBenchIsError(vertex) || HlslBenchIsError(pixel))
                continue;
            const double start = bench::Now();
            const bool compiled = HlslBenchD3DCompileStage(vertex, true) & HlslBenchD3DCompileStage(pixel, false);
            times.push_back(bench::Now() - start);
            failed += compiled ? 0 : 1;
        }
        if (times.empty())
        {
            std::printf("hlsl: D3DCompile has no figure: no program gave subset text.\n");
            return;
        }
        double total = 0, slowest = 0;
        for (const double t : times)
        {
            total += t;
            slowest = std::max(slowest, t);
        }
        std::printf("D3DCompile (vs_5_0 and ps_5_0) of %zu subset programs: %.3f ms in all, per program mean %.3f ms, "
                    "median %.3f ms, slowest %.3f ms; %llu programs refused\n",
                    times.size(), total * 1e3, total / double(times.size()) * 1e3, bench::Median(times) * 1e3, slowest * 1e3,
                    (unsigned long long)failed);
        std::fflush(stdout);
    }

    void HlslBenchRun(bool quick)
    {
        std::printf("\n-- hlsl: the WebGL shader compiler over the conformance suite's programs --\n");
        const std::filesystem::path root = bench::GlslSuiteRoot();
        if (root.empty())
        {
            std::printf("hlsl: skipped, the WebGL conformance suite is not there (shared/conformance/webgl).\n");
            return;
        }
        const std::vector<bench::GlslSuiteProgram> programs = bench::CollectGlslSuitePrograms(root);
        if (programs.empty())
        {
            std::printf("hlsl: skipped, no vertex and fragment shader pairs were found in the suite.\n");
            return;
        }
        const int runs = quick ? 1 : 3;
        const uint8_t plain = 0;

        // Each step timed on its own over all programs; the chain the context runs is their sum.
        HlslBenchPass pass;
        std::vector<HlslBenchUnit> units(programs.size());
        const double frontEnd = bench::BestSeconds(runs, [&] {
            pass.compiled = 0;
            for (size_t i = 0; i < programs.size(); ++i)
            {
                units[i].vertex = HlslBenchCompile(programs[i].vertex, false, programs[i].webgl2);
                units[i].fragment = HlslBenchCompile(programs[i].fragment, true, programs[i].webgl2);
                pass.compiled += (units[i].vertex ? 1 : 0) + (units[i].fragment ? 1 : 0);
            }
        });
        const double link = bench::BestSeconds(runs, [&] {
            pass.linked = 0;
            for (HlslBenchUnit& unit : units)
            {
                unit.linked = false;
                if (!unit.vertex || !unit.fragment)
                    continue;
                unit.info = glsl::ProgramInfo();
                core::String message;
                unit.linked = glsl::Link(*unit.vertex, *unit.fragment, glsl::LinkLimits(), unit.info, message);
                pass.linked += unit.linked ? 1 : 0;
            }
        });
        const auto writeAll = [&](glsl::HlslForm form) {
            pass.written = pass.hlslBytes = 0;
            for (const HlslBenchUnit& unit : units)
                if (unit.linked)
                {
                    const core::String vertex = glsl::WriteProgramHlsl(*unit.vertex, unit.info, &plain, form);
                    const core::String pixel = glsl::WriteProgramHlsl(*unit.fragment, unit.info, &plain, form);
                    pass.hlslBytes += vertex.Length() + pixel.Length();
                    pass.written += (HlslBenchIsError(vertex) ? 0 : 1) & (HlslBenchIsError(pixel) ? 0 : 1);
                }
        };
        const double full = bench::BestSeconds(runs, [&] { writeAll(glsl::HlslForm::Full); });
        const uint64_t fullWritten = pass.written, fullBytes = pass.hlslBytes;
        const double subset = bench::BestSeconds(runs, [&] { writeAll(glsl::HlslForm::Subset); });
        const uint64_t subsetWritten = pass.written, subsetBytes = pass.hlslBytes;
        bench::g_sink = bench::g_sink + pass.compiled + fullBytes + subsetBytes;

        std::printf("%zu programs (%zu shaders): %llu shaders compile, %llu programs link, %llu full and %llu subset "
                    "texts written (%.1f and %.1f KB)\n",
                    programs.size(), programs.size() * 2, (unsigned long long)pass.compiled,
                    (unsigned long long)pass.linked, (unsigned long long)fullWritten, (unsigned long long)subsetWritten,
                    double(fullBytes) / 1024, double(subsetBytes) / 1024);
        std::printf("%-44s %10.3f ms\n", "front end (Compile), both shaders", frontEnd * 1e3);
        std::printf("%-44s %10.3f ms\n", "Link", link * 1e3);
        std::printf("%-44s %10.3f ms\n", "WriteProgramHlsl full, both stages", full * 1e3);
        std::printf("%-44s %10.3f ms\n", "WriteProgramHlsl subset, both stages", subset * 1e3);
        std::fflush(stdout);

        // The peer: the pairs as files of the host, then one glslangValidator -V per pair.
        const std::string folder = bench::HostTempFolder() + "/hlsl";
        CreateDirectoryA(("Z:" + folder).c_str(), nullptr);
        bool written = true;
        for (size_t i = 0; i < programs.size() && written; ++i)
            written = bench::WriteHostFile(folder + "/p" + std::to_string(i) + ".vert", programs[i].vertex) &&
                      bench::WriteHostFile(folder + "/p" + std::to_string(i) + ".frag", programs[i].fragment);
        written = written && bench::WriteHostFile(folder + "/empty.vert", "#version 310 es\nvoid main() {}\n") &&
                  bench::WriteHostFile(folder + "/empty.frag", "#version 310 es\nvoid main() {}\n");
        // The peer prints "pairs P accepted A empty E": the best wall times in nanoseconds of the runs
        // over all pairs and of a hundred processes on the empty pair scaled to as many, and the pairs it took to SPIR-V.
        bench::PeerResult peer;
        double emptySeconds = 0;
        unsigned long long accepted = 0;
        if (!written)
            peer.why = "the shader files could not be written to " + folder;
        else
        {
            const std::string n = std::to_string(programs.size());
            // Start-up is steady: a hundred processes on the empty pair give it, scaled to the pairs.
            const std::string sample = std::to_string(std::min<size_t>(programs.size(), 100));
            const std::string script =
                "command -v glslangValidator >/dev/null || { echo 'missing glslangValidator'; exit 0; }\n"
                "cd '" + folder + "' || exit 1\n"
                "best=; empty=; accepted=0\n"
                "for run in $(seq " + std::to_string(runs) + "); do\n"
                "  start=$(date +%s%N); accepted=0; i=0\n"
                "  while [ $i -lt " + n + " ]; do\n"
                "    glslangValidator -V -o /dev/null p$i.vert p$i.frag >/dev/null 2>&1 && accepted=$((accepted + 1))\n"
                "    i=$((i + 1))\n"
                "  done\n"
                "  took=$(( $(date +%s%N) - start )); if [ -z \"$best\" ] || [ $took -lt $best ]; then best=$took; fi\n"
                "  start=$(date +%s%N); i=0\n"
                "  while [ $i -lt " + sample + " ]; do glslangValidator -V -o /dev/null empty.vert empty.frag >/dev/null 2>&1; i=$((i + 1)); done\n"
                "  took=$(( ($(date +%s%N) - start) * " + n + " / " + sample + " )); if [ -z \"$empty\" ] || [ $took -lt $empty ]; then empty=$took; fi\n"
                "done\n"
                "echo \"pairs $best accepted $accepted empty $empty\"\n";
            std::string output;
            if (bench::RunHostShell(script, output, peer.why))
            {
                const size_t at = output.rfind("pairs ");
                double pairs = 0, empty = 0;
                if (output.find("missing glslangValidator") != std::string::npos)
                    peer.why = "missing glslangValidator (tools/setup-bench-hlsl installs it)";
                else if (at != std::string::npos &&
                         std::sscanf(output.c_str() + at, "pairs %lf accepted %llu empty %lf", &pairs, &accepted, &empty) == 3)
                {
                    peer.ran = true;
                    peer.seconds = pairs / 1e9;
                    emptySeconds = empty / 1e9;
                }
                else
                    peer.why = "glslangValidator failed: " + output.substr(0, 200);
            }
        }
        for (size_t i = 0; i < programs.size(); ++i)
        {
            bench::DeleteHostFile(folder + "/p" + std::to_string(i) + ".vert");
            bench::DeleteHostFile(folder + "/p" + std::to_string(i) + ".frag");
        }
        bench::DeleteHostFile(folder + "/empty.vert");
        bench::DeleteHostFile(folder + "/empty.frag");
        RemoveDirectoryA(("Z:" + folder).c_str());

        char what[120];
        if (!peer.ran)
            std::printf("hlsl: glslangValidator -V has no figure: %s.\n", peer.why.c_str());
        else
        {
            // Below the ES 310 its SPIR-V needs, glslang parses and checks a shader, then refuses it.
            std::printf("glslangValidator -V took %llu of %zu pairs to SPIR-V; as many processes on an empty pair take %.3f ms\n",
                        accepted, programs.size(), emptySeconds * 1e3);
            const double work = peer.seconds - emptySeconds;
            for (const auto& [form, ours] : {std::pair<const char*, double>{"full", full}, std::pair<const char*, double>{"subset", subset}})
            {
                std::snprintf(what, sizeof what, "compile, link, %s HLSL (%zu programs)", form, programs.size());
                bench::Report(what, "ours", frontEnd + link + ours, "glslangValidator -V", peer.seconds);
                std::snprintf(what, sizeof what, "  the same, start-up taken off the peer");
                if (work > 0)
                    bench::Report(what, "ours", frontEnd + link + ours, "glslangValidator -V", work);
            }
        }

        HlslBenchD3DCompile(units);
    }

    VESKARIND_BENCH("hlsl", HlslBenchRun);
}
