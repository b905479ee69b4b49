// The pointer swept over the links of Node's API documentation on one page (Debian's nodejs-doc:
// all.html, 8 MB, loaded from its folder with its style sheets, pictures and script) as a window's
// tab takes it: each move is delivered at the tab's frame (the hit test, the hover's restyle and
// swap, the link under the pointer), then the page host records near the view, compares with the
// held list and paints on its thread, waited for. The time per move and the worst move, of 160
// moves 6 pixels apart down the table of contents and back (what a frame of the window spends on
// the page before drawing its texture), and how many moves changed what the page shows.
//   tools/wine-run build/bench/veskarind_bench.exe window-docs-hover
#include "bench/Bench.h"

#if defined(VESKARIND_HAVE_APP)
#include "browser/Page.h"
#include "browser/graphics/PaintThread.h"
#include "browser/net/RequestScheduler.h"
#include "veskarind/Loader.h"
#include "veskarind/PageHost.h"
#include "veskarind/Tab.h"

#include "core/Windows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    constexpr uint32_t kViewWidth = 1280, kViewHeight = 800;
    // Over the table of contents at 1280 pixels: its links' column, from its first entries down.
    constexpr float kSweepX = 420, kSweepTop = 204, kSweepBottom = 704, kSweepStep = 6;

    void Frame(veskarind::Tab& tab)
    {
        if (tab.host)
            tab.host->Update(kViewWidth, kViewHeight, 1);
        tab.Update(nullptr, 0);
    }

    struct SweepFigures
    {
        double perMove = 0, worst = 0;
        int moves = 0, repainted = 0;
        std::string why;
    };

    SweepFigures Sweep(const std::string& url, int rounds)
    {
        SweepFigures figures;
        browser::RequestScheduler scheduler;
        browser::graphics::PaintThread::Worker worker;
        veskarind::Tab tab;
        tab.loader->scheduler = &scheduler;
        tab.paintWorker = &worker;
        tab.active = true;
        tab.pageArea[2] = float(kViewWidth);
        tab.pageArea[3] = float(kViewHeight);
        tab.Navigate(core::StringView(url.data(), url.data() + url.size()), core::StringView(""));
        // Loaded, its pictures and script done, and painted.
        const double start = bench::Now();
        while (bench::Now() - start < 120 &&
               !(tab.host && !tab.IsLoading() && tab.host->HasImage() && !tab.host->RecordPending() && !tab.host->GetPage().loadEventPending))
        {
            Frame(tab);
            Sleep(1);
        }
        if (!tab.host)
        {
            figures.why = tab.loadError.HasValue() ? "the page did not load" : "the page did not load within 120 s";
            return figures;
        }
        veskarind::PageHost& host = *tab.host;
        host.SetWaitForPaints(true);
        for (int i = 0; i < 20; ++i)
            Frame(tab);
        const uint8_t modifiers[4] = {0, 0, 0, 0};
        double total = 0;
        for (int round = 0; round < rounds; ++round)
            for (int pass = 0; pass < 2; ++pass)
                for (float step = 0; kSweepTop + step <= kSweepBottom; step += kSweepStep)
                {
                    const float y = pass == 0 ? kSweepTop + step : kSweepBottom - step;
                    const uint64_t painted = host.paintsPosted;
                    const double before = bench::Now();
                    host.PointerMove({kSweepX, y}, modifiers);
                    core::String cursor;
                    tab.UpdateHover(cursor);
                    host.Update(kViewWidth, kViewHeight, 1);
                    const double took = bench::Now() - before;
                    total += took;
                    figures.worst = took > figures.worst ? took : figures.worst;
                    ++figures.moves;
                    figures.repainted += host.paintsPosted != painted ? 1 : 0;
                }
        host.Wait();
        figures.perMove = figures.moves > 0 ? total / figures.moves : 0;
        return figures;
    }

    void PrintWindowDocsHover(bool quick)
    {
        const std::string page = "/usr/share/doc/nodejs/api/all.html";
        if (bench::ReadHostFile(page).empty())
        {
            std::printf("window-docs-hover: no %s (apt-get install nodejs-doc)\n", page.c_str());
            return;
        }
        // Wine shows the host's root as drive Z.
        const std::string url = "file:///Z:" + page;
        const SweepFigures figures = Sweep(url, quick ? 1 : 2);
        if (!figures.why.empty())
        {
            std::printf("window-docs-hover: %s\n", figures.why.c_str());
            return;
        }
        std::printf("%-44s %-22s %10.3f ms\n", "window: a move over Node's all.html's links", "Veskarind",
                    figures.perMove * 1e3);
        std::printf("%-44s %-22s %10.3f ms\n", "window: the slowest of those moves", "Veskarind", figures.worst * 1e3);
        std::printf("window-docs-hover: %d moves, %d of them repainted the view\n", figures.moves, figures.repainted);
        std::fflush(stdout);
    }

    VESKARIND_BENCH("window-docs-hover", PrintWindowDocsHover);
}
#endif
