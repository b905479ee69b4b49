#pragma once

// Private to the scheduler and the worker pool: starting their worker threads.

#include "core/Array.h"
#include "core/Allocator.h"
#include "core/Pointer.h"
#include "core/Thread.h"

#include <new>

namespace core::detail
{
    // Appends count threads that each run loop at the priority. Raises what a thread's start raises
    // (or core::OutOfMemory); the threads already started stay in the array for the caller to stop.
    template <typename Loop>
    void StartWorkerThreads(Array<Ptr<Thread>>& workers, uint32_t count, ThreadPriority priority, const Loop& loop)
    {
        workers.ReserveMore(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            Thread* thread = new (std::nothrow) Thread(loop, priority);
            if (thread == nullptr)
                ThrowOutOfMemory();
            workers.PushBack(Ptr<Thread>(thread));
        }
    }
}
