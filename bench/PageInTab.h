#pragma once

// Runs one page in a tab of this process until the page reports: the tab is driven frame after
// frame (its page host at 1280 x 800, then the tab's own update) and the page's console is read
// for "bench-report LINE" (bench/pages/common.js), or the run ends at the page's first picture.
// Nothing is thrown: a failure is a false result
// with why in a whole sentence.
//
// Only in builds with the application (VESKARIND_HAVE_APP).

#include <cstdint>
#include <string>
#include <vector>

namespace javascript
{
    class AgentScheduler;
}

namespace bench
{
    struct PageInTabOptions
    {
        // How long the page may take to report before the run gives up.
        double timeoutSeconds = 120;
        // With frameSeconds > 0, each frame starts at the next multiple of it after the
        // navigation, as a window's frames come at the display's rate; with 0 they follow one
        // another at once.
        double frameSeconds = 0;
        // With a pool, the page's workers run in parallel on it; without, in the page's own engine.
        javascript::AgentScheduler* pool = nullptr;
        // Strict: a console line "bench-error TEXT" fails the run as a script error does, and so
        // does a script error in the same frame as the report. Otherwise only script errors of the
        // frames before the report fail it (pages whose own steps log errors on the way).
        bool strict = true;
        // The run ends at the page's first finished picture instead of at a report.
        bool untilFirstPicture = false;
        // The tab's page area is the view's 1280 x 800 before the navigation, as a window's tab has
        // it, so that the load job lays the page out at that size; otherwise the job lays it out at
        // 1 x 1 and the first frame lays it out again.
        bool sizedAsWindow = false;
        // When set, a second tab shows this address first, driven in the same frames after the
        // first tab as a window drives its tabs; the run starts the page once the second tab's
        // console has a line (or after 10 s), and keeps the second tab's console lines that start
        // with besidePrefix.
        std::string besideUrl;
        std::string besidePrefix;
    };

    struct PageInTabRun
    {
        // The page reported, and no script error failed the run first.
        bool ok = false;
        // The report's figures, "name=ms;name=ms".
        std::string line;
        // Why there is no report: "the page did not load", "the page's script failed: FIRST LINE",
        // or "no report within N s".
        std::string why;
        // From the navigation to the report (or to the giving up).
        double wallSeconds = 0;
        // Frames from the page's taking over (before it, the load job has the scripts) to the report.
        uint64_t frames = 0;
        // The second tab's console lines that start with besidePrefix, that prefix taken off.
        std::vector<std::string> besideLines;
    };

    PageInTabRun RunPageInTab(const std::string& url, const PageInTabOptions& options = {});
}
