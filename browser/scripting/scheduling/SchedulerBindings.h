#pragma once

// The Scheduler of every window and worker global: postTask queues a callback with a priority
// (fixed, or followed from a TaskSignal), an optional delay and an abort signal, and gives a promise
// of its result; yield gives a promise that resolves in a later task, ahead of posted tasks of the
// same priority. The scheduler asks the event loop for one task per task that becomes ready; each
// runs the most urgent ready one (priority, then continuations, then the order they became ready).
//
// Failures: TypeError "Illegal invocation", the count, callback and option conversion messages,
// synchronously; an aborted signal rejects the promise with its reason instead. A global whose
// document is gone throws TypeError "The document of the window is gone" after queueing.
// Allocation raises core::OutOfMemory. The thread of the global's agent only.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // postTask and yield on the Scheduler prototype, the global's scheduler object (kept in the
    // window record) and the replaceable "scheduler" attribute of the global.
    void DefineSchedulerBindings(javascript::Runtime* runtime, ScriptWindow& window);
    // How many tasks the scheduler holds (waiting for their delay or ready); 0 for a value that
    // is no scheduler.
    uint64_t SchedulerTaskCount(const javascript::Value& scheduler) noexcept;
}
