#pragma once

// core::Thread: one operating-system thread running one core::Function. The
// thread is created suspended, given its priority and only then resumed, so
// its function never runs at another priority. Its owner joins it (the
// destructor and move assignment wait for it) or detaches it, after which the
// thread frees its own state when its function ends.
//
// There is no way to stop a running thread from outside: the function must
// return by itself, so owners tell their threads to stop through flags of
// their own before destroying them. An exception that escapes the function
// ends the thread with exit code 1 and is reported nowhere; owners that want
// reports catch inside the function.
//
// The counting event that threads wake each other with is core::Event
// (core/Event.h).

#include "core/Function.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    // Stored unchanged by owners that take a priority argument; every value
    // other than BelowNormal runs the thread at normal priority.
    enum class ThreadPriority : uint8_t
    {
        Normal = 0,
        BelowNormal = 1,
    };

    class Thread
    {
    public:
        using Body = Function<void()>;

        // A thread object that holds no thread (as one that was moved from).
        Thread() noexcept = default;

        // Starts a thread running the function. A failed creation raises
        // core::Exception without a message; a failed priority change or
        // resume raises core::Exception with "SetThreadPriority failed" or
        // "ResumeThread failed". In every failure the function never runs and
        // nothing is left behind.
        explicit Thread(Body function, ThreadPriority priority = ThreadPriority::Normal);
        // The same, naming the thread as SetName does while it is still
        // suspended, so that its function runs under its name from the start.
        Thread(Body function, TStringView<UTF8> name, ThreadPriority priority = ThreadPriority::Normal);

        Thread(const Thread&) = delete;
        Thread& operator=(const Thread&) = delete;

        // Takes the other's thread and leaves the other empty.
        Thread(Thread&& other) noexcept;
        // Disposes of the thread held before exactly as the destructor does
        // (so it waits for that thread to end), then takes the other's.
        Thread& operator=(Thread&& other) noexcept;

        // Nothing for an empty or detached thread; otherwise waits without
        // time limit until the thread has ended, then frees everything.
        ~Thread();

        // Names the thread for debuggers and the system's thread list
        // (SetThreadDescription where the system has it). Does nothing for an
        // empty thread object; raises core::ThreadDetached after Detach.
        void SetName(TStringView<UTF8> name);

        // Waits without time limit until the thread has ended; may be called
        // again. Raises core::ThreadDetached after Detach; returns at once for
        // an empty thread object.
        void Join();

        // Hands the thread its own state: it frees it when its function
        // returns. This object then holds no thread; Join and SetName raise
        // core::ThreadDetached. Detaching again does nothing.
        void Detach() noexcept;

        // True while the object holds a thread that was neither moved away
        // nor detached.
        bool IsJoinable() const noexcept { return m_state != nullptr; }
        bool IsDetached() const noexcept { return m_detached; }

        // The system's id of the thread; 0 for an empty or detached object.
        uint32_t Id() const noexcept;
        // The thread's handle (a HANDLE), valid while the object holds the
        // thread; null for an empty or detached object.
        void* NativeHandle() const noexcept;

        // The system's id of the calling thread.
        static uint32_t CurrentId() noexcept;

        struct State;

    private:
        // Both constructors: name is null for a thread left unnamed.
        void Start(Body&& function, ThreadPriority priority, const TStringView<UTF8>* name);
        void Dispose() noexcept;

        State* m_state = nullptr;
        bool m_detached = false;
    };

    namespace detail
    {
        // Raises the debuggers' thread-naming exception (code 0x406D1388) for
        // the thread id, guarded so that it is harmless when no debugger
        // catches it. SetName raises it only when a debugger is present;
        // exposed so that the guard itself can be checked.
        void RaiseThreadNameException(uint32_t threadId, const char* nulTerminatedName) noexcept;

        // Thread states created and not yet freed in the whole process, for
        // checks that every state is freed.
        int64_t LiveThreadStates() noexcept;
    }
}
