// Coroutine switches against Windows fibers, the system's own stackful
// coroutines. Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] coroutine
#include "bench/Bench.h"
#include "core/Coroutine.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef Yield

#include <cstdio>

namespace
{
    using bench::g_sink;
    using bench::Report;
    using bench::Seconds;

    // Both sides of each comparison get this size. The label in BenchCreateRunRelease spells it
    // out as 64 KB, so the two have to change together.
    constexpr uint64_t StackSize = 65536;

    // Shared by the thread's own fiber and the worker, which gets its address as the fiber
    // parameter. It therefore has to outlive the worker, and owner must be set before the first
    // switch.
    struct FiberPair
    {
        void* owner = nullptr;
        void* worker = nullptr;
        uint64_t switches = 0;
    };

    // Answers every switch into it with a switch back, forever.
    void WINAPI PingFiber(void* parameter)
    {
        auto* pair = static_cast<FiberPair*>(parameter);
        for (;;)
        {
            // Counted before switching back, so the total equals the round trips: 200000 switches
            // in leave 200000 here.
            ++pair->switches;
            SwitchToFiber(pair->owner);
        }
    }

    // Runs once and hands control back; a fiber must never return.
    void WINAPI OnceFiber(void* parameter)
    {
        auto* pair = static_cast<FiberPair*>(parameter);
        ++pair->switches;
        // DeleteFiber follows the first pass, so the loop is only a guard: returning from a fiber
        // function would end the whole thread.
        for (;;)
            SwitchToFiber(pair->owner);
    }

    void BenchRoundTrip(int count)
    {
        // Resume plus Yield: into the coroutine and back.
        uint64_t yields = 0;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&yields](core::Yielder& yielder) {
                // The body has no end, so one coroutine can serve the whole count, and yields
                // grows by one per Resume.
                for (;;)
                {
                    ++yields;
                    yielder.Yield();
                }
            },
            StackSize);
        const double ours = Seconds([&] {
            for (int i = 0; i < count; ++i)
                coroutine.Resume();
        });
        g_sink = yields;
        // Released while suspended: freed without unwinding.
        coroutine.Release();

        FiberPair pair;
        // Windows lets only a fiber call SwitchToFiber, so the thread becomes one first. The
        // address returned is where the worker switches back to.
        pair.owner = ConvertThreadToFiber(nullptr);
        pair.worker = CreateFiber(StackSize, PingFiber, &pair);
        if (pair.owner == nullptr || pair.worker == nullptr)
        {
            std::printf("fibers unavailable (error %lu)\n", GetLastError());
            return;
        }
        const double theirs = Seconds([&] {
            for (int i = 0; i < count; ++i)
                SwitchToFiber(pair.worker);
        });
        g_sink = pair.switches;
        // The worker is suspended here, not running. Deleting the running fiber would end the
        // thread.
        DeleteFiber(pair.worker);
        // Becoming a plain thread again lets BenchCreateRunRelease convert it anew.
        ConvertFiberToThread();

        char what[64];
        std::snprintf(what, sizeof what, "switch round trip (%d)", count);
        Report(what, "core::Coroutine", ours, "SwitchToFiber", theirs);
    }

    void BenchCreateRunRelease(int count)
    {
        uint64_t runs = 0;
        const double ours = Seconds([&] {
            for (int i = 0; i < count; ++i)
            {
                // The coroutine goes out of scope at the end of each pass, so its destruction is
                // timed, as DeleteFiber is below.
                core::Coroutine coroutine = core::Coroutine::Create([&runs](core::Yielder&) { ++runs; }, StackSize);
                coroutine.Resume();
            }
        });
        g_sink = runs;

        FiberPair pair;
        pair.owner = ConvertThreadToFiber(nullptr);
        if (pair.owner == nullptr)
            return;
        const double theirs = Seconds([&] {
            for (int i = 0; i < count; ++i)
            {
                pair.worker = CreateFiber(StackSize, OnceFiber, &pair);
                SwitchToFiber(pair.worker);
                DeleteFiber(pair.worker);
            }
        });
        g_sink = pair.switches;
        ConvertFiberToThread();

        char what[64];
        std::snprintf(what, sizeof what, "create, run once, free, 64 KB stack (%d)", count);
        Report(what, "core::Coroutine", ours, "CreateFiber", theirs);
    }

    void RunCoroutines(bool quick)
    {
        BenchRoundTrip(quick ? 200000 : 2000000);
        // A hundredth of the round trips, since a pass here also makes and frees a stack.
        BenchCreateRunRelease(quick ? 2000 : 20000);
    }
}

VESKARIND_BENCH("coroutine", RunCoroutines);
