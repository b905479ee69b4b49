#include "veskarind/wpt/WptPageRun.h"

#include "browser/Page.h"
#include "browser/page/ParseThreads.h"
#include "browser/cookies/CookieJar.h"
#include "browser/downloads/Download.h"
#include "browser/graphics/FontCache.h"
#include "browser/graphics/PictureDecoder.h"
#include "browser/net/Permissions.h"
#include "browser/net/RequestScheduler.h"
#include "browser/scripting/bindings/BindingSupport.h" // ---- web audio
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Exception.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "javascript/runtime/Agent.h"
#include "veskarind/Loader.h"
#include "veskarind/PageResources.h"
#include "veskarind/wpt/WptText.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace veskarind::wpt
{
    namespace
    {
        // The tab's frame: the page is brought up to date this often.
        constexpr uint32_t kFrameMilliseconds = 16;
        // A page has this long to load, whatever its test's limit: the limit is the harness's,
        // which counts from when its scripts run.
        constexpr uint32_t kLoadMilliseconds = 30000;

        uint64_t NowMilliseconds()
        {
            return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        }

        std::string StdText(const core::String& text)
        {
            return std::string(text.Data(), text.Length());
        }
    }

    // The process log of the current run, kept so that a page that gives no report can say what
    // it did last (its fetches, its console, the errors of the layers below): a stall seen once in
    // a loaded run is then read from that run's own result.
    class PageRunner::RunLog final : public core::LogSink
    {
    public:
        static constexpr size_t KeptLines = 40;
        static constexpr size_t LineLength = 240;

        void Start()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.clear();
            m_dropped = 0;
            m_start = NowMilliseconds();
        }

        void Write(const char*, int32_t, core::LogLevel level, const core::TString<core::UTF8>& text) override
        {
            std::string line = std::to_string(NowMilliseconds() - m_start) + " ms ";
            const char* word = core::LogLevelWord(level);
            if (*word != 0)
                line += std::string(word) + ": ";
            line.append(text.Data(), text.Length() < LineLength ? text.Length() : LineLength);
            for (char& c : line)
                if (c == '\n' || c == '\r')
                    c = ' ';
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(std::move(line));
            if (m_lines.size() > KeptLines)
            {
                m_lines.pop_front();
                ++m_dropped;
            }
        }

        // The kept lines, one a line, after a line saying how many went before them.
        std::string Text()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::string text;
            if (m_dropped != 0)
                text += "(" + std::to_string(m_dropped) + " earlier lines not kept)\n";
            for (const std::string& line : m_lines)
                text += line + "\n";
            if (m_lines.empty())
                text += "(the page logged nothing)\n";
            return text;
        }

    private:
        std::mutex m_mutex;
        std::deque<std::string> m_lines;
        uint64_t m_dropped = 0;
        std::atomic<uint64_t> m_start{0};
    };

    // What every run shares, as the application shares it between its tabs.
    struct PageRunner::Parts
    {
        explicit Parts(uint32_t pictureThreads) : pictureDecoder(pictureThreads) {}

        browser::RequestScheduler scheduler;
        browser::ParseThreads parseThreads{2};
        browser::graphics::PictureDecoder pictureDecoder;
        browser::GrantedPermissions permissions;
        // The pages' parallel workers, as the application's agents pool runs them.
        javascript::AgentScheduler agents{2, uint64_t{4} << 20};
    };

    PageRunner::PageRunner(uint32_t pictureThreads)
        : m_parts(std::make_unique<Parts>(pictureThreads)), m_log(std::make_unique<RunLog>())
    {
        core::AddLogSink(m_log.get());
    }

    PageRunner::~PageRunner()
    {
        // The shared parts end first: their threads may still log.
        m_parts.reset();
        core::RemoveLogSink(m_log.get());
    }

    FileResult PageRunner::Run(const std::string& url, const std::string& path, uint32_t timeoutMs)
    {
        try
        {
            return RunOnce(url, path, timeoutMs);
        }
        catch (const core::Exception& exception)
        {
            FileResult result;
            result.path = path;
            result.outcome = Outcome::Crash;
            result.note = StdText(exception.Text());
            return result;
        }
        catch (const std::exception& exception)
        {
            FileResult result;
            result.path = path;
            result.outcome = Outcome::Crash;
            result.note = exception.what();
            return result;
        }
    }

    std::string PageRunner::SchedulerState() const
    {
        const browser::RequestScheduler::Counts counts = m_parts->scheduler.GetCounts();
        return "Requests: " + std::to_string(counts.queued) + " queued, " + std::to_string(counts.running) + " running, " +
               std::to_string(counts.threads) + " threads, " + std::to_string(counts.waiting) + " waiting.\n";
    }

    FileResult PageRunner::RunOnce(const std::string& url, const std::string& path, uint32_t timeoutMs)
    {
        FileResult result;
        result.path = path;
        const uint64_t loadDeadline = NowMilliseconds() + (timeoutMs > kLoadMilliseconds ? timeoutMs : kLoadMilliseconds);
        m_channel.Arm();
        m_log->Start();

        // A fresh jar: no test sees another's cookies.
        browser::cookies::StandardCookieJar jar;
        Loader loader;
        loader.scheduler = &m_parts->scheduler;
        loader.cookieJar = &jar;
        loader.parsePool = &m_parts->parseThreads;
        loader.pictureDecoder = &m_parts->pictureDecoder;
        loader.permissions = &m_parts->permissions;
        loader.agentScheduler = &m_parts->agents;
        loader.fontCache = fontCache;
        loader.tabId = NextOwnerId();
        // Every page window the page's script engine makes gets the report function.
        // ---- web audio: as test runners do, audio contexts start without a user activation.
        loader.windowCreatedHook = [report = m_channel.Hook()](javascript::Runtime* runtime, javascript::Realm* realm) {
            browser::scripting::EngineOfRuntime(runtime).audioWithoutActivation = 1;
            report(runtime, realm);
        };
        loader.Start(CoreView(url), 800, 600, 0, nullptr, {}, 6);
        while (!loader.CurrentJob()->IsFinished())
        {
            if (NowMilliseconds() >= loadDeadline)
            {
                const std::string state = SchedulerState() + m_log->Text();
                if (onStall)
                    onStall(state);
                loader.JoinJobs();
                result.outcome = Outcome::Timeout;
                result.note = "The page did not finish loading in time.\n" + state;
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        core::Ptr<Loader::Job> job = loader.TakeCurrentJob();
        Loader::Job::Result loaded = job->TakeResult();
        if (!loaded.page)
        {
            result.outcome = Outcome::Fail;
            result.note = loaded.failureText.IsEmpty() ? std::string("The address gave no page") : StdText(loaded.failureText);
            if (loaded.download)
                loaded.download->Cancel();
            return result;
        }

        const uint64_t deadline = NowMilliseconds() + timeoutMs;
        std::string json;
        bool reported = m_channel.Wait(0, json);
        bool updated = false;
        while (!reported)
        {
            // The tab's frame: the page's fetches are delivered, its prefetches that the first
            // update left unclaimed go, the engine runs the frame's turns of the page's event loop
            // when it has work, and the page is brought up to date.
            if (loaded.pageResources)
            {
                loaded.pageResources->Pump();
                if (updated)
                    loaded.pageResources->DropUnclaimedPrefetches();
            }
            if (loaded.scriptEngine && loaded.scriptEngine->HasWork())
                loaded.scriptEngine->RunFrameTurns();
            // The page's media elements move on as a tab's frame moves them: without the tick a
            // player never reads its metadata and stays at HAVE_NOTHING. Audio contexts alone keep
            // the host's own pace.
            if (loaded.scriptEngine && !loaded.scriptEngine->mediaElements.IsEmpty())
                loaded.scriptEngine->TickMedia(nullptr);
            loaded.page->Update();
            updated = true;
            // A picture the pool has not taken is decoded here rather than waited for; the next
            // frame comes at once and hands it to the page.
            if (m_parts->pictureDecoder.DecodeNext())
            {
                reported = m_channel.Wait(0, json);
                if (NowMilliseconds() >= deadline)
                    break;
                continue;
            }
            const uint64_t now = NowMilliseconds();
            if (now >= deadline)
                break;
            uint64_t left = deadline - now;
            if (left > kFrameMilliseconds)
                left = kFrameMilliseconds;
            // A timer due within the frame wakes the loop when it is due, not at the frame's end.
            if (loaded.scriptEngine)
            {
                const uint64_t due = loaded.scriptEngine->NextDueTicks();
                const uint64_t ticks = core::Clock::Now();
                const uint64_t perMillisecond = core::Clock::Frequency / 1000;
                if (due != UINT64_MAX && perMillisecond != 0)
                {
                    const uint64_t until = due > ticks ? (due - ticks) / perMillisecond : 0;
                    if (until < left)
                        left = until;
                }
            }
            reported = m_channel.Wait(static_cast<uint32_t>(left), json);
        }
        std::string stalled;
        if (!reported)
        {
            stalled = SchedulerState();
            stalled += std::string("The page had ") + (loaded.pageResources && loaded.pageResources->HasPendingFetch() ? "a" : "no") +
                       " fetch on its way; its script engine had " +
                       (loaded.scriptEngine && loaded.scriptEngine->HasWork() ? "work" : "nothing to do") + ".\n";
            stalled += m_log->Text();
            if (onStall)
                onStall(stalled);
        }
        // The page goes first, then its script engine, which the page calls until it goes, then
        // the resources both fetch through.
        loaded.page.Reset();
        loaded.scriptEngine.Reset();
        loaded.pageResources.Reset();
        loader.JoinJobs();
        if (!reported)
        {
            result.outcome = Outcome::Timeout;
            result.note = "No report came in time.\n" + stalled;
            return result;
        }
        std::string error;
        if (!ParseHarnessReport(json, result.report, error))
        {
            result.outcome = Outcome::Fail;
            result.note = error;
            return result;
        }
        result.hasReport = true;
        result.outcome = OutcomeOf(result.report);
        return result;
    }
}
