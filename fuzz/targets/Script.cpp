// Scripts as a page runs them: the input's UTF-8 is a classic script, run in a runtime of its own
// (its built-ins fresh, none of the last input's objects or caches left), then its jobs, then the
// completion's value turned to text as a console shows it. Each run is bounded as a page's task
// is: the runtime's deadline stops a slow input (javascript::Termination, the slow-script check) and
// an allocation budget makes a large one fail as the system refusing memory does (core::OutOfMemory),
// so neither ends as a libFuzzer timeout or out-of-memory. What the interpreter, the built-ins, the
// property caches and the objects' key tables do wrong then shows as a sanitizer's report.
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

namespace
{
    // A page's task gets seconds; a fuzzed input a quarter of one, which the sanitized build's
    // slowest loops reach in well under libFuzzer's timeout.
    constexpr uint64_t DeadlineMilliseconds = 250;
    // What the allocator may hold for one input's runtime, its built-ins included (about 3 MB), far
    // below libFuzzer's 2 GB limit even with the sanitizer's quarantine of freed blocks.
    constexpr uint64_t AllocationBudgetBytes = 256ull << 20;
    // The script stack of a runtime on a worker's thread: the sanitizers' larger frames still leave
    // native code most of libFuzzer's 8 MB main stack below the limit.
    constexpr uint64_t ScriptStackBytes = 1ull << 20;

    void Run(core::StringView source)
    {
        using namespace javascript;
        Runtime runtime;
        runtime.SetStackSize(ScriptStackBytes);
        RealmScope realm(&runtime, runtime.FirstRealm());
        runtime.SetDeadline(core::Clock::Now() + core::Clock::Frequency / 1000 * DeadlineMilliseconds);
        try
        {
            Completion completion;
            runtime.Evaluate(completion, source, core::StringView("fuzz.js"));
            if (!completion.stopped)
                runtime.RunMicrotasks();
            if (!completion.stopped && !completion.value.IsObject())
            {
                EntryScope entry(&runtime);
                ToString(&runtime, completion.value);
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
        runtime.ClearDeadline();
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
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
