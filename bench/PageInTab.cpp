/*
 * Drives a real browser tab from a plain loop on the calling thread and polls its console for the
 * outcome. RunPageInTab builds the tab, and a second one on request, around one request scheduler
 * and one paint worker that both tabs share. Each pass runs one frame, then checks for a load
 * error, a first picture and new console lines, in that order. Counters of lines already read
 * carry over between passes, so no line is handled twice.
 */
#include "bench/PageInTab.h"

#if defined(VESKARIND_HAVE_APP)
#include "bench/Bench.h"
#include "browser/graphics/PaintThread.h"
#include "browser/net/RequestScheduler.h"
#include "browser/scripting/window/ConsoleMessage.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Platform.h"
#include "veskarind/Loader.h"
#include "veskarind/PageHost.h"
#include "veskarind/Tab.h"

#include "core/Windows.h"

#include <memory>
#include <thread>

namespace bench
{
    namespace
    {
        // Stores plain pointers to the caller's scheduler and worker in the tab, so both must
        // outlive it. It runs before Navigate, so that the load already finds them and the page
        // area in place.
        void SetUpTab(veskarind::Tab& tab, browser::RequestScheduler& scheduler,
                      browser::graphics::PaintThread::Worker& worker, const PageInTabOptions& options)
        {
            tab.loader->scheduler = &scheduler;
            tab.loader->agentScheduler = options.pool;
            tab.paintWorker = &worker;
            tab.active = true;
            if (options.sizedAsWindow)
            {
                // These must stay equal to the size UpdateTab passes to the host, or the first
                // frame changes the layout size after all.
                tab.pageArea[2] = 1280;
                tab.pageArea[3] = 800;
            }
        }

        // The tab's frame: its page host at 1280 x 800, then the tab's own update.
        void UpdateTab(veskarind::Tab& tab, uint64_t deadline)
        {
            // There is no host until the page takes over from the load; the tab itself is updated
            // from the first frame on.
            if (tab.host)
                tab.host->Update(1280, 800, 1);
            tab.Update(nullptr, deadline);
        }

        // Keeps the tab's new console lines that start with the prefix; true when there was one.
        bool ReadBeside(veskarind::Tab& tab, const std::string& prefix, uint64_t& seen, std::vector<std::string>& out)
        {
            // Without an engine nothing is read and seen stays put, so the lines are picked up by
            // a later call.
            browser::scripting::ScriptEngine* engine = tab.host ? tab.host->ScriptEngine() : nullptr;
            if (engine == nullptr)
                return false;
            const auto& messages = engine->ConsoleMessages();
            bool any = false;
            for (; seen < messages.Count(); ++seen)
            {
                const std::string text(messages[seen].text.Data(), messages[seen].text.Length());
                if (text.compare(0, prefix.size(), prefix) == 0)
                {
                    out.push_back(text.substr(prefix.size()));
                    any = true;
                }
            }
            return any;
        }
    }

    PageInTabRun RunPageInTab(const std::string& url, const PageInTabOptions& options)
    {
        PageInTabRun run;
        // The scheduler and worker are declared before the tabs, so they are destroyed after the
        // tabs that point to them.
        browser::RequestScheduler scheduler;
        browser::graphics::PaintThread::Worker worker;
        veskarind::Tab tab;
        SetUpTab(tab, scheduler, worker, options);
        // Only made when asked for: the other runs keep a single tab.
        std::unique_ptr<veskarind::Tab> besideTab;
        uint64_t besideSeen = 0;
        const bool withBeside = !options.besideUrl.empty();
        if (withBeside)
        {
            besideTab = std::make_unique<veskarind::Tab>();
            veskarind::Tab& beside = *besideTab;
            SetUpTab(beside, scheduler, worker, options);
            beside.Navigate(core::StringView(options.besideUrl.data(), options.besideUrl.data() + options.besideUrl.size()),
                            core::StringView(""));
            const double besideStart = Now();
            // Running out of the 10 s or failing to load does not fail the run; the measured page
            // starts anyway.
            while (Now() - besideStart < 10 && !beside.loadError.HasValue() &&
                   !ReadBeside(beside, options.besidePrefix, besideSeen, run.besideLines))
            {
                UpdateTab(beside, 0);
                Sleep(1);
            }
        }
        const double start = Now();
        tab.Navigate(core::StringView(url.data(), url.data() + url.size()), core::StringView(""));
        uint64_t ticks = 0, seen = 0;
        bool done = false;
        while (!done && Now() - start < options.timeoutSeconds)
        {
            uint64_t deadline = 0;
            if (options.frameSeconds > 0)
            {
                // Due times count from the start, not from the previous frame, so delays do not
                // add up: at 1/60 s the third frame is due at 50 ms. After an overrun the
                // following frames start without waiting until they have caught up.
                const double next = start + options.frameSeconds * double(++ticks);
                // Sleep(1) can overshoot, so the last 2 ms are spent in Sleep(0), which only gives
                // up the time slice.
                while (Now() < next)
                    Sleep(next - Now() > 0.002 ? 1 : 0);
                // As a window's frame loop: scripts may run until the next frame is due (this
                // frame's picture came first; the engine leaves room for its rendering update).
                const double left = next + options.frameSeconds - Now();
                // A frame due at 50 ms that starts on time gets about 16.7 ms; one starting at 70
                // ms is past the next due time, so left is clamped to 0 before the unsigned
                // conversion.
                deadline = core::Clock::Now() + uint64_t((left > 0 ? left : 0) * double(core::Clock::Frequency)) + 1;
            }
            UpdateTab(tab, deadline);
            if (tab.host)
                ++run.frames;
            if (withBeside)
            {
                UpdateTab(*besideTab, deadline);
                ReadBeside(*besideTab, options.besidePrefix, besideSeen, run.besideLines);
            }
            if (tab.loadError.HasValue())
            {
                run.why = "the page did not load";
                break;
            }
            if (options.untilFirstPicture && tab.host && tab.host->HasImage())
            {
                // Success with an empty line; this frame's console is not read, so an error logged
                // in it goes unseen.
                done = true;
                break;
            }
            browser::scripting::ScriptEngine* engine = tab.host ? tab.host->ScriptEngine() : nullptr;
            if (engine == nullptr)
            {
                std::this_thread::yield();
                continue;
            }
            const auto& messages = engine->ConsoleMessages();
            // The scan goes on after a report, so an error in the same batch still sets why, and a
            // later report replaces an earlier one.
            for (; seen < messages.Count(); ++seen)
            {
                const std::string text(messages[seen].text.Data(), messages[seen].text.Length());
                if (text.compare(0, 13, "bench-report ") == 0)
                {
                    run.line = text.substr(13);
                    done = true;
                }
                else if ((messages[seen].kind == browser::scripting::ConsoleMessageKind::Error ||
                          (options.strict && text.compare(0, 12, "bench-error ") == 0)) &&
                         run.why.empty())
                    run.why = "the page's script failed: " + text.substr(0, text.find('\n'));
            }
            if (!run.why.empty())
                break;
            std::this_thread::yield();
        }
        // Taken before the waits below, so they do not count towards the page's time.
        run.wallSeconds = Now() - start;
        if (tab.host)
            tab.host->Wait();
        if (besideTab && besideTab->host)
            besideTab->host->Wait();
        // The limit is tested only between frames, so a report found in the frame that overruns it
        // still counts.
        if (!done && run.why.empty())
            run.why = "no report within " + std::to_string(int(options.timeoutSeconds)) + " s";
        // With a report and an error in one batch, strict gives false, otherwise true with why
        // still filled in. An error in an earlier batch ended the loop with done false, which
        // fails both.
        run.ok = done && (run.why.empty() || !options.strict);
        return run;
    }
}
#endif
