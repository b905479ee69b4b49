// Frames removed while another tab runs (bench/pages/frames.js): a page makes 10, 200 or 1,000
// about:blank iframes, or 200 iframes of a small file of its own origin, in one holder; once every
// one has loaded it removes the holder and runs an interval of 50 ms for three seconds. A tab of
// another site (127.0.0.2 for ours, localhost for Chromium) beside it runs an interval of 50 ms all along (bench/pages/beside.js).
// Figures: the removal to the first task after it, the removal with the work it left behind (to the
// end of the page's last gap between ticks longer than 100 ms), the longest gap between the page's
// ticks and the longest gap between the tab beside's ticks within the page's three seconds. A page
// whose removed frames are collected by pauses that grow with the frames shows it in both gaps.
// Ours runs the two tabs in this process as a window runs its tabs (bench/PageInTab.h), with frames
// at 60 a second; headless Chromium through tools/bench-page-scripts-chromium.py --beside, its tab
// beside opened first. The two run alternately, each page RUNS times each (3, 1 with --quick), one
// Chromium per run; every run's figure is printed with the median of each side, their ratio and
// the load average before each round.
// Run on demand (tools/setup-bench-page-scripts installs Chromium):
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] removed-frames
// VESKARIND_BENCH_NO_PEERS=1 runs ours alone; VESKARIND_BENCH_PAGES=removed-frames-200 (page names,
// commas between) runs only those.
#include "bench/Bench.h"
#include "bench/PageInTab.h"
#include "bench/PeerPages.h"

#if defined(VESKARIND_HAVE_APP)
#include "bench/LoopbackServer.h"

#include "core/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
    struct FramesPage
    {
        const char* page;
        const char* what;
        int frames;
        // The frames' address, or null for none (about:blank).
        const char* source;
        // Each frame removed by itself rather than their holder.
        bool each;
    };

    constexpr FramesPage Pages[] = {
        {"removed-frames-10", "10 about:blank frames removed", 10, nullptr, false},
        {"removed-frames-200", "200 about:blank frames removed", 200, nullptr, false},
        {"removed-frames-1000", "1,000 about:blank frames removed", 1000, nullptr, false},
        {"removed-frames-each-200", "200 about:blank frames removed one by one", 200, nullptr, true},
        {"removed-frame-files-200", "200 frames of a small file removed", 200, "/framed.html", false},
    };

    constexpr const char* FramedFile = "<!DOCTYPE html><title>framed</title><p>A small framed document.</p>"
                                       "<script>var framedBody = document.body;</script>";

    struct Key
    {
        const char* name;
        const char* what;
    };

    constexpr Key Keys[] = {
        {"removal", "removal to the next task"},
        {"busy", "removal and the work it left"},
        {"longest-gap", "longest gap between the page's ticks"},
        {"beside-longest-gap", "longest gap between the tab beside's ticks"},
    };

    std::string Document(const char* title, const std::string& script)
    {
        return std::string("<!DOCTYPE html>\n<html><head><meta charset=utf-8><title>") + title +
               "</title></head><body>\n<script>\n" + script + "</script>\n</body></html>\n";
    }

    // The longest gap between the ticks (wall-clock milliseconds) that overlaps the window: a tick
    // after its start that follows one before its end; as the Chromium script computes it.
    double LongestGap(std::vector<double> ticks, double start, double end)
    {
        std::sort(ticks.begin(), ticks.end());
        double longest = 0;
        for (size_t i = 1; i < ticks.size(); ++i)
            if (ticks[i] > start && ticks[i - 1] < end)
                longest = std::max(longest, ticks[i] - ticks[i - 1]);
        return longest;
    }

    void RemovedFramesBench(bool quick)
    {
        const int runs = quick ? 1 : 3;
        const std::string common = bench::ReadPageScript("common.js"), frames = bench::ReadPageScript("frames.js");
        bench::LoopbackServer server, otherSite(2);
        const std::string folder = bench::HostTempFolder() + "/removed-frames";
        CreateDirectoryA(("Z:" + folder).c_str(), nullptr);
        bool written = true;
        for (const FramesPage& page : Pages)
        {
            std::string script = common + "var frameCount = " + std::to_string(page.frames) + ";\n";
            if (page.source != nullptr)
                script += std::string("var frameSource = '") + page.source + "';\n";
            if (page.each)
                script += "var removeEach = true;\n";
            const std::string document = Document(page.page, script + frames);
            server.Add(std::string("/") + page.page + ".html", "text/html; charset=utf-8", document);
            written = bench::WriteHostFile(folder + "/" + page.page + ".html", document) && written;
        }
        const std::string beside = Document("beside", bench::ReadPageScript("beside.js"));
        otherSite.Add("/beside.html", "text/html; charset=utf-8", beside);
        server.Add("/framed.html", "text/html; charset=utf-8", FramedFile);
        written = bench::WriteHostFile(folder + "/beside.html", beside) && written;
        written = bench::WriteHostFile(folder + "/framed.html", FramedFile) && written;
        const std::string port = std::to_string(server.Port());
        const std::string root = bench::SourceRootOnHost();
        const std::string peerWhy = bench::PeerPagesWhyNot(written, folder);
        const std::string besideUrl = "http://127.0.0.2:" + std::to_string(otherSite.Port()) + "/beside.html";
        std::printf("removed-frames: pages at http://127.0.0.1:%s, our tab beside at %s (Chromium's at "
                    "localhost); %d runs each, ours and Chromium alternately; ours/theirs below 1 is faster.\n",
                    port.c_str(), besideUrl.c_str(), runs);

        std::map<std::string, std::map<std::string, bench::PageSeries>> ours, chromium;
        for (int round = 0; round < runs; ++round)
        {
            std::printf("removed-frames: round %d of %d, load average %s\n", round + 1, runs,
                        bench::LoadAverage().c_str());
            std::fflush(stdout);
            for (const FramesPage& page : Pages)
            {
                if (!bench::PageWanted(page.page))
                    continue;
                bench::PageInTabOptions options;
                options.timeoutSeconds = 240;
                options.frameSeconds = 1.0 / 60.0;
                options.besideUrl = besideUrl;
                options.besidePrefix = "bench-tick ";
                const bench::PageInTabRun run = bench::RunPageInTab("http://127.0.0.1:" + port + "/" + page.page + ".html",
                                                                    options);
                std::map<std::string, double> figures;
                if (run.ok)
                {
                    bench::MergeBestFigures(figures, run.line);
                    std::vector<double> ticks;
                    for (const std::string& line : run.besideLines)
                        ticks.push_back(std::atof(line.c_str()));
                    if (figures.count("window-start") != 0 && figures.count("window-end") != 0)
                        figures["beside-longest-gap"] = LongestGap(ticks, figures["window-start"], figures["window-end"]);
                }
                for (const Key& key : Keys)
                    bench::RecordFigure(ours[page.page][key.name], run.ok, figures, key.name, run.why);

                const std::map<std::string, bench::PeerFigures> peer =
                    bench::RunChromiumPage(root, "--unsampled --beside beside", folder, page.page, peerWhy);
                const bench::PeerFigures& theirs = bench::PeerPage(peer, page.page);
                for (const Key& key : Keys)
                    bench::RecordFigure(chromium[page.page][key.name], theirs.ran, theirs.ms, key.name, theirs.why);
            }
        }
        for (const FramesPage& page : Pages)
        {
            if (!bench::PageWanted(page.page))
                continue;
            for (const Key& key : Keys)
            {
                const std::string what = std::string(page.what) + ": " + key.what;
                const bench::PageSeries& theirs = chromium[page.page][key.name];
                bench::PrintPageSeries(what, 80, "ours", 18, ours[page.page][key.name], &theirs);
                bench::PrintPageSeries(what, 80, "headless Chromium", 18, theirs, nullptr);
            }
        }
        std::printf("removed-frames: load average at the end %s\n", bench::LoadAverage().c_str());
        std::fflush(stdout);
        for (const FramesPage& page : Pages)
            bench::DeleteHostFile(folder + "/" + page.page + ".html");
        bench::DeleteHostFile(folder + "/beside.html");
        bench::DeleteHostFile(folder + "/framed.html");
        RemoveDirectoryA(("Z:" + folder).c_str());
    }

    VESKARIND_BENCH("removed-frames", RemovedFramesBench);
}
#endif
