// Scripts as a page runs them: the input's UTF-8 is a classic script, run in a runtime of its own
// (its built-ins fresh, none of the last input's objects or caches left, Math.random() drawing from
// the fuzzing build's fixed seed again), then its jobs, then, when the completion's value is not an
// object, that value turned to a string as ToString does (an object's is left alone). Each run is
// bounded as a page's task is, but by a count of the runtime's interrupt checks rather than the
// clock, so that an input stops at the same place however loaded the machine is and a finding
// replays: past the count the interrupt hook throws javascript::Termination, as the slow-script
// check does; a far bound on the clock stays only for work that reaches no check for long (a
// regular expression's backtracking), where the count would outlast libFuzzer's timeout. With
// VESKARIND_FUZZ_PRINT set, the completion's text, or the check an input stopped at, goes to the
// standard error, so that two replays of a finding can be compared. An allocation budget makes a
// large input fail as the system refusing memory does (core::OutOfMemory), so neither ends as a
// libFuzzer timeout or out-of-memory. What the
// interpreter, the built-ins, the property caches and the objects' key tables do wrong then shows
// as a sanitizer's report.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "platform/AllocationBudget.h"
#include "platform/Random.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    // A page's task gets seconds; a fuzzed input about a quarter of one of the sanitized build's
    // built-in work (arrays, strings, JSON, sorting, maps and Intl reach 150 to 500 checks in that
    // time), counted as interrupt checks, each Runtime::InterruptBudget units of the interpreter's
    // and the built-ins' work apart.
    constexpr uint64_t InterruptChecksPerInput = 256;
    // The clock's bound, far past the count's usual quarter second and far below libFuzzer's
    // timeout (25 s in tools/fuzz).
    constexpr uint64_t BackstopMilliseconds = 2000;
    // What the allocator may hold for one input's runtime, its built-ins included (about 3 MB), far
    // below libFuzzer's 2 GB limit even with the sanitizer's quarantine of freed blocks.
    constexpr uint64_t AllocationBudgetBytes = 256ull << 20;
    // The script stack of a runtime on a worker's thread: the sanitizers' larger frames still leave
    // native code most of libFuzzer's 8 MB main stack below the limit.
    constexpr uint64_t ScriptStackBytes = 1ull << 20;

    // No deadline is set on the runtime, whose checks would then come at intervals of the clock:
    // without one every check is a full budget of work from the last.
    struct CheckCount
    {
        uint64_t checks = 0;
        uint64_t backstop = 0;
    };

    void CountCheck(javascript::Runtime*, void* context)
    {
        CheckCount* count = static_cast<CheckCount*>(context);
        if (++count->checks > InterruptChecksPerInput || core::Clock::Now() > count->backstop)
            throw javascript::Termination();
    }

    void Run(core::StringView source)
    {
        using namespace javascript;
        Runtime runtime;
        runtime.SetStackSize(ScriptStackBytes);
        RealmScope realm(&runtime, runtime.FirstRealm());
        CheckCount count;
        count.backstop = core::Clock::Now() + core::Clock::Frequency / 1000 * BackstopMilliseconds;
        runtime.SetInterruptHook(CountCheck, &count);
        try
        {
            Completion completion;
            runtime.Evaluate(completion, source, core::StringView("fuzz.js"));
            if (!completion.stopped)
                runtime.RunMicrotasks();
            if (!completion.stopped && !completion.value.IsObject())
            {
                EntryScope entry(&runtime);
                const StringRef text = ToString(&runtime, completion.value);
                if (std::getenv("VESKARIND_FUZZ_PRINT") != nullptr)
                {
                    const core::String utf8 = text->ToUtf8();
                    std::fprintf(stderr, "completion: %.*s\n", int(utf8.Length()), utf8.Data());
                }
            }
        }
        catch (const ThrownValue&)
        {
        }
        catch (const Termination&)
        {
        }
        catch (const core::OutOfMemory&)
        {
        }
        if (count.checks > InterruptChecksPerInput || core::Clock::Now() > count.backstop)
        {
            if (std::getenv("VESKARIND_FUZZ_PRINT") != nullptr)
                std::fprintf(stderr, "stopped at interrupt check %llu%s\n", static_cast<unsigned long long>(count.checks),
                             count.checks > InterruptChecksPerInput ? "" : ", by the clock");
        }
        runtime.SetInterruptHook(nullptr, nullptr);
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ResetRandom();
    fuzz::SetAllocationBudget(AllocationBudgetBytes);
    try
    {
        Run(fuzz::AsText(data, size));
    }
    catch (const core::OutOfMemory&)
    {
        // The runtime's own making may meet the budget too.
    }
    fuzz::SetAllocationBudget(0);
    return 0;
}
