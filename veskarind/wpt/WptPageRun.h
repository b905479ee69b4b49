#pragma once

// veskarind::wpt::PageRunner: runs one test page at a time in a fresh page of the application's
// own page-load job (veskarind::Loader), as a tab loads an address, and waits for the harness's
// report on its ReportChannel.
//
// Each run: a new cookie jar and load job for the address; the finished job's page is taken and
// run as the tab runs it, once per frame (its fetches delivered, one turn of its script engine's
// event loop, its update), until the report arrives or the time limit passes, which counts from
// the end of the load (the page has 30 s, or the limit when longer, to load). The page's script
// engine installs the channel's function in every page window through its window-created hook
// (the channel's Hook, given to the load job). A load that fails is a FAIL with the load's
// sentence; an exception thrown while the page runs ends that run as a CRASH with its text, and
// the next run starts afresh.
//
// Between frames the runner's thread decodes the page's pictures that no thread of the decoding
// pool has taken yet: the pool runs below normal priority, which a busy machine may leave
// unscheduled for seconds, and the page's load waits for its pictures.
//
// A run without a report (a TIMEOUT) gives in its note, below the first line, the request
// scheduler's counters, whether the page still waited for a fetch or had script work, and the
// last lines the process logged during the run.
//
// Failures: Run raises nothing but allocation.

#include "veskarind/wpt/WptReport.h"
#include "veskarind/wpt/WptResults.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace browser::graphics
{
    class FontCache;
}

namespace veskarind::wpt
{
    class PageRunner
    {
    public:
        // pictureThreads: the threads of the pictures' decoding pool (none: the runner's thread
        // decodes every picture).
        explicit PageRunner(uint32_t pictureThreads = 2);
        ~PageRunner();
        PageRunner(const PageRunner&) = delete;
        PageRunner& operator=(const PageRunner&) = delete;

        // Loads the URL and waits up to timeoutMs for the report; path names the result.
        FileResult Run(const std::string& url, const std::string& path, uint32_t timeoutMs);
        ReportChannel& Channel() noexcept { return m_channel; }

        // The fonts the pages measure and draw with (EngineFonts): each load copies them, as a tab's
        // load copies the application's, and adds the page's web fonts to its copy. Null leaves the
        // pages the fixed measurer (half an em a character). It must outlive the runs.
        browser::graphics::FontCache* fontCache = nullptr;

        // Called with the account of a run that passed its limit (the lines of its note after the
        // first) before the page is ended, which can itself hang.
        std::function<void(const std::string&)> onStall;

    private:
        struct Parts;
        class RunLog;
        FileResult RunOnce(const std::string& url, const std::string& path, uint32_t timeoutMs);
        // The request scheduler's counters, as a line.
        std::string SchedulerState() const;

        ReportChannel m_channel;
        std::unique_ptr<Parts> m_parts;
        std::unique_ptr<RunLog> m_log;
    };
}
