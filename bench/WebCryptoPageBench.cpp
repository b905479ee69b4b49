// crypto.subtle at script level: one page (bench/pages/webcrypto.js after bench/pages/common.js)
// digests and seals 1 MiB with SHA-256 and AES-GCM, makes 10,000 HMACs of 64 bytes one after
// another, 1,000 ECDSA P-256 signatures and verifications, one PBKDF2 of 100,000 iterations and
// 1,000 JSON Web Key imports, timing each step itself; in a tab of ours (this process, frames one
// after another at once, and again at 60 a second as a window has them) and in Node 20's
// crypto.subtle (tools/bench-webcrypto-node.js). Bulk steps are held to 1.5 times Node's time,
// per-call steps to 1.0 times.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] subtle-page
#include "bench/Bench.h"
#include "bench/PageInTab.h"

#if defined(VESKARIND_HAVE_APP)
#include "bench/LoopbackServer.h"

#include "core/Windows.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
    using Figures = std::map<std::string, double>;

    std::string SourceText(const char* path)
    {
        const std::vector<uint8_t> bytes = bench::ReadSourceFile(path);
        return std::string(bytes.begin(), bytes.end());
    }

    // One run of the page in a tab (bench/PageInTab.h); its report line, or false with why. With
    // frameSeconds each frame starts at the next multiple of it after the navigation.
    bool RunOurPageOnce(const std::string& url, double frameSeconds, std::string& line, std::string& why)
    {
        bench::PageInTabOptions options;
        options.timeoutSeconds = 300;
        options.frameSeconds = frameSeconds;
        bench::PageInTabRun run = bench::RunPageInTab(url, options);
        line = std::move(run.line);
        why = std::move(run.why);
        return run.ok;
    }

    bool RunOurPage(const std::string& url, int runs, double frameSeconds, Figures& best, std::string& why)
    {
        for (int round = 0; round < runs; ++round)
        {
            std::string line;
            if (!RunOurPageOnce(url, frameSeconds, line, why))
                return false;
            bench::MergeBestFigures(best, line);
        }
        return true;
    }

    // Node's "page webcrypto LINE peak_kib K", or why there is none.
    bool RunNode(const std::string& script, int runs, Figures& best, std::string& why)
    {
        const std::string root = bench::SourceRootOnHost();
        if (root.empty())
        {
            why = "the source tree was not found from the build folder";
            return false;
        }
        const std::string file = bench::HostTempFolder() + "/webcrypto-node.js";
        if (!bench::WriteHostFile(file, script))
        {
            why = "the script could not be written to " + file;
            return false;
        }
        std::string output;
        const bool ran = bench::RunHostShell("if command -v node >/dev/null; then node '" + root +
                                                 "/tools/bench-webcrypto-node.js' " + std::to_string(runs) + " '" +
                                                 file + "'; else echo 'missing node'; fi",
                                             output, why);
        bench::DeleteHostFile(file);
        if (!ran)
            return false;
        const size_t at = output.find("page webcrypto ");
        if (at == std::string::npos || output.find("missing node") != std::string::npos)
        {
            why = output.find("missing node") != std::string::npos ? "node is not installed" : "node gave no figures";
            return false;
        }
        std::string line = output.substr(at + 15, output.find('\n', at) - at - 15);
        if (line.compare(0, 7, "failed ") == 0)
        {
            why = "node: " + line;
            return false;
        }
        bench::MergeBestFigures(best, line.substr(0, line.find(" peak_kib ")));
        return true;
    }

    void SubtlePageBench(bool quick)
    {
        const int runs = quick ? 1 : 3;
        const std::string script = std::string("var benchQuick = ") + (quick ? "true" : "false") + ";\n" +
                                   SourceText("bench/pages/common.js") + SourceText("bench/pages/webcrypto.js");
        bench::LoopbackServer server;
        server.Add("/webcrypto.html", "text/html; charset=utf-8",
                   "<!DOCTYPE html><html><head><meta charset=utf-8><title>webcrypto</title></head><body>\n<script>\n" +
                       script +
                       "addEventListener('load', function () { setTimeout(benchWebCrypto, 0); });\n</script>\n"
                       "</body></html>\n");
        // Loopback is a secure context: crypto.subtle is there.
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/webcrypto.html";
        std::printf("subtle-page: each figure the page's own, the best of %d runs; ratio = ours / Node (below 1 is "
                    "faster)%s\n",
                    runs, quick ? "; --quick: a tenth of the calls and iterations the lines name" : "");

        Figures ours, paced, node;
        std::string oursWhy, pacedWhy, nodeWhy;
        const bool oursRan = RunOurPage(url, runs, 0, ours, oursWhy);
        const bool pacedRan = RunOurPage(url, runs, 1.0 / 60.0, paced, pacedWhy);
        const bool nodeRan = RunNode(script + "benchWebCrypto();\n", runs, node, nodeWhy);
        if (!oursRan)
            std::printf("  ours: %s\n", oursWhy.c_str());
        if (!pacedRan)
            std::printf("  ours at 60 Hz: %s\n", pacedWhy.c_str());
        if (!nodeRan)
            std::printf("  Node: %s\n", nodeWhy.c_str());

        const Figures& names = oursRan ? ours : node;
        for (const auto& [name, unused] : names)
        {
            (void)unused;
            // Steps of many calls are held to 1.0 times Node's time, the bulk ones to 1.5 times.
            const bool perCall = name.find("-x") != std::string::npos;
            const auto mine = ours.find(name), mineAt60 = paced.find(name), theirs = node.find(name);
            std::printf("%-28s", name.c_str());
            if (mine != ours.end())
                std::printf("  ours %10.2f ms", mine->second);
            if (mineAt60 != paced.end())
                std::printf("  ours at 60 Hz %10.2f ms", mineAt60->second);
            if (theirs != node.end())
            {
                std::printf("  Node %10.2f ms", theirs->second);
                if (mine != ours.end() && theirs->second > 0)
                {
                    const double ratio = mine->second / theirs->second, target = perCall ? 1.0 : 1.5;
                    std::printf("  ratio %6.2f  target %.1f%s", ratio, target, ratio <= target ? "" : "  (over)");
                    if (mineAt60 != paced.end())
                        std::printf("  at 60 Hz %6.2f", mineAt60->second / theirs->second);
                }
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

    VESKARIND_BENCH("subtle-page", SubtlePageBench);
}
#endif
