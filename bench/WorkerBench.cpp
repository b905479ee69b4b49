// Dedicated workers of a page, in both modes (same-thread in the page's engine, parallel on an
// agents pool of two threads): 1,000 message round trips page -> worker -> page, the start-up of
// a worker (construction to its first message), and the peak private memory of 50 live workers.
// Workers run data: scripts, so no server is involved; the page turns its event loop as the
// application's frame loop would, waiting on its agent between turns when it has nothing queued.
#include "bench/Bench.h"

#include "browser/Page.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/workers/Workers.h"
#include "core/Platform.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Runtime.h"

#include <cstdio>
#include <memory>

namespace
{
    using browser::scripting::ScriptEngine;

    // Holds what one benchmark run needs: a page, the script engine that runs it and, for the
    // parallel mode only, a scheduler with its pool threads. The benchmarks start workers through
    // Run and then turn the loop with RunUntil until a script variable shows that the expected
    // messages have arrived.
    class WorkerPage
    {
    public:
        explicit WorkerPage(uint32_t poolThreads)
        {
            // With 0 threads no scheduler is made, so the engine is handed a null pointer below;
            // that is what selects the same-thread mode.
            if (poolThreads != 0)
                m_scheduler = std::make_unique<javascript::AgentScheduler>(poolThreads, uint64_t(4) << 20);
            m_engine = std::make_unique<ScriptEngine>();
            m_engine->turnBudgetOn = false;
            m_engine->agentScheduler = m_scheduler.get();
            m_page = core::MakePtr<browser::Page>();
            m_page->SetScriptRunner(m_engine.get());
            m_page->SetURL("http://127.0.0.1/bench.html");
            m_page->LoadHTML("<p>bench</p>");
            // The window is looked up after the page has its script runner, URL and content. A
            // null result is kept and shows through Ready.
            m_window = m_engine->FindWindowOfPage(m_page.Get());
        }

        ~WorkerPage()
        {
            // Order matters here: parallel workers run on the pool's threads, so they are told to
            // stop and then waited for before the page and the engine go. The engine holds only a
            // raw pointer to the scheduler, so the scheduler is released last.
            m_engine->TerminateParallelWorkers(nullptr);
            if (browser::scripting::ParallelAgentList* agents = m_engine->ParallelAgents())
                agents->WaitAll();
            m_page.Reset();
            m_engine.reset();
            m_scheduler.reset();
        }

        // Must be checked before Run, Flag or RunUntil, which dereference the window without a
        // test.
        bool Ready() const { return m_window != nullptr; }

        // The completion is dropped, so a script that throws is not reported here; it shows up
        // later as a condition that RunUntil never sees come true.
        void Run(const char* source)
        {
            javascript::Completion completion;
            m_engine->EvaluateInWindow(completion, *m_window, core::StringView(source), core::StringView("bench"));
        }

        // A throwing expression counts as false, so a condition may name something that is not yet
        // usable without ending the wait.
        bool Flag(const char* source)
        {
            javascript::Completion completion;
            m_engine->EvaluateInWindow(completion, *m_window, core::StringView(source), core::StringView("bench"));
            return !completion.threw && javascript::ToBoolean(completion.value);
        }

        // Turns until the script expression is true; false after 60 s.
        bool RunUntil(const char* condition)
        {
            const uint64_t end = core::Clock::Now() + core::Clock::Frequency * 60;
            for (;;)
            {
                // Tasks run first, then the condition, then the clock: the condition is evaluated
                // at least once, and one that comes true in the last turn still counts as success.
                m_engine->RunDueTasks();
                if (Flag(condition))
                    return true;
                if (core::Clock::Now() >= end)
                    return false;
                // Work of a same-thread worker is queued on this engine: the next turn takes it at
                // once, as the frame loop's next turn would, without sleeping first.
                if (!m_engine->Tasks().IsEmpty())
                    continue;
                // The wait is capped at a thousandth of the clock's frequency, 1 ms, so the
                // condition and the 60 s limit are looked at again even if no work arrives.
                m_engine->GetAgent()->WaitForWork(javascript::AgentDeadline(core::Clock::Now() + core::Clock::Frequency / 1000));
            }
        }

    private:
        std::unique_ptr<javascript::AgentScheduler> m_scheduler;
        std::unique_ptr<ScriptEngine> m_engine;
        core::Ptr<browser::Page> m_page;
        // Not owned: found through the engine, and used only while the engine lives.
        ScriptEngine::Window* m_window = nullptr;
    };

    const char* ModeName(uint32_t threads) { return threads == 0 ? "same-thread" : "parallel (2 pool threads)"; }

    void RoundTrips(uint32_t threads, int count)
    {
        WorkerPage page(threads);
        if (!page.Ready())
            return;
        // The worker echoes, and the page's handler counts echoes and sends the next message. With
        // total = 3 the page posts 0, 1 and 2; the third echo makes n 3, which is not below total,
        // so finished is set after exactly 3 trips.
        page.Run("var w = new Worker('data:text/javascript,onmessage=function(e){postMessage(e.data)}');"
                 "var n = 0; var finished = false;"
                 "w.onmessage = function (e) { if (++n < total) w.postMessage(n); else finished = true; };");
        char setup[64];
        std::snprintf(setup, sizeof setup, "var total = %d;", count);
        page.Run(setup);
        // One trip first, so that the worker's start-up is not counted.
        page.Run("w.postMessage(-1); var warm = false; var first = w.onmessage;"
                 "w.onmessage = function () { warm = true; w.onmessage = first; };");
        if (!page.RunUntil("warm"))
        {
            std::printf("workers: %s round trips did not finish\n", ModeName(threads));
            return;
        }
        const double start = bench::Now();
        page.Run("w.postMessage(0);");
        const bool ok = page.RunUntil("finished");
        const double seconds = bench::Now() - start;
        std::printf("workers: %d round trips, %-26s %10.3f ms (%.1f us each)%s\n", count, ModeName(threads),
                    seconds * 1e3, seconds * 1e6 / count, ok ? "" : " (did not finish)");
        std::fflush(stdout);
    }

    void StartUp(uint32_t threads, int count)
    {
        WorkerPage page(threads);
        if (!page.Ready())
            return;
        // Each call of start has its own w, so the handler ends the worker that just reported, and
        // the next one is timed without earlier ones still live.
        page.Run("var up = 0; function start() { var w = new Worker('data:text/javascript,postMessage(1)');"
                 " w.onmessage = function () { ++up; w.terminate(); }; }");
        double total = 0;
        for (int i = 0; i < count; ++i)
        {
            char wait[48];
            // Workers start one at a time: on the third pass, i = 2, the loop waits for up to
            // reach 3 before it starts another.
            std::snprintf(wait, sizeof wait, "up === %d", i + 1);
            const double start = bench::Now();
            page.Run("start();");
            if (!page.RunUntil(wait))
                break;
            total += bench::Now() - start;
        }
        std::printf("workers: start-up to first message, %-26s %8.3f ms each (mean of %d)\n", ModeName(threads),
                    total * 1e3 / count, count);
        std::fflush(stdout);
    }

    void PeakMemory(uint32_t threads, int count)
    {
        double mib = 0;
        bool ok = false;
        {
            WorkerPage page(threads);
            if (!page.Ready())
                return;
            // The array keeps a reference to each worker and nothing terminates them, so all are
            // alive together when live reaches count.
            char script[256];
            std::snprintf(script, sizeof script,
                          "var live = 0; var workers = []; for (var i = 0; i < %d; ++i) {"
                          " var w = new Worker('data:text/javascript,postMessage(1)');"
                          " w.onmessage = function () { ++live; }; workers.push(w); }",
                          count);
            char wait[48];
            std::snprintf(wait, sizeof wait, "live === %d", count);
            // Only starting the workers and waiting for their first messages runs inside the
            // measurement; the page and engine are built before it. The enclosing block then tears
            // them down before the result is printed.
            mib = bench::PeakPrivateMiB([&] {
                page.Run(script);
                ok = page.RunUntil(wait);
            });
        }
        std::printf("workers: peak private memory of %d workers, %-26s %8.1f MiB%s\n", count, ModeName(threads), mib,
                    ok ? "" : " (not all started)");
        std::fflush(stdout);
    }

    void WorkerBench(bool quick)
    {
        // Quick mode shortens the trips and start-ups, but the memory figure keeps its 50 workers
        // so that it stays comparable.
        const int trips = quick ? 100 : 1000;
        for (uint32_t threads : {0u, 2u})
            RoundTrips(threads, trips);
        for (uint32_t threads : {0u, 2u})
            StartUp(threads, quick ? 5 : 20);
        for (uint32_t threads : {0u, 2u})
            PeakMemory(threads, 50);
    }

    VESKARIND_BENCH("workers", WorkerBench);
}
