#pragma once

// AbortController and AbortSignal, TaskController and TaskSignal: a signal aborts once, with a reason (an "AbortError"
// DOMException when none is given), runs the algorithms other bindings registered on it in order,
// then fires one "abort" event at itself. Signals made by any() follow their sources; timeout()
// signals abort from a timer task with a "TimeoutError". A TaskSignal is an AbortSignal with a
// priority that its TaskController changes ("prioritychange", never from inside its own change);
// TaskSignal.any() signals may follow another's priority.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, "Illegal
// constructor" for AbortSignal, the conversion messages of timeout() and any(). An algorithm that
// throws is reported and the abort goes on. Allocation raises core::OutOfMemory. The thread of the
// global's agent only.

#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Whether the value is an AbortSignal wrapper, and whether it is one that has aborted.
    bool IsAbortSignal(const javascript::Value& value) noexcept;
    bool IsAbortedSignal(const javascript::Value& value) noexcept;
    // Registers a function to run once when the signal aborts; nothing for a value that is no
    // signal or a signal that aborted already.
    void AbortSignalAddAlgorithm(const javascript::Value& signal, javascript::Object* algorithm);
    // Takes a registered algorithm off again (the work it guards has ended); nothing when absent.
    void AbortSignalRemoveAlgorithm(const javascript::Value& signal, javascript::Object* algorithm) noexcept;
    // How many algorithms wait on the signal (0 for a value that is no signal).
    uint64_t AbortSignalAlgorithmCount(const javascript::Value& signal) noexcept;
    // Task signals: the test, the current priority (0 user-blocking, 1 user-visible, 2 background;
    // 1 for anything else), and a count that grows with every priority change of any task signal.
    bool IsTaskSignal(const javascript::Value& value) noexcept;
    uint32_t TaskSignalPriority(const javascript::Value& value) noexcept;
    uint64_t TaskPriorityChangeCount() noexcept;
    // The TaskPriority index of a value (ToString, then an exact name), else TypeError
    // "{prefix} '{text}' is not a valid enum value of type TaskPriority.".
    uint32_t ConvertTaskPriority(javascript::Runtime* runtime, const javascript::Value& value, core::StringView prefix);
    core::StringView TaskPriorityName(uint32_t priority) noexcept;
    // ---- fetch: a new signal of the current global that aborts with the given signal's reason when
    // it does (at once when it already has); any other value gives a signal that follows nothing.
    javascript::Value AbortSignalCreateFollowing(javascript::Runtime* runtime, const javascript::Value& signal);
    // ---- end of fetch
    // The AbortController constructor (the interface object's behaviour).
    void ConstructAbortController(javascript::Value* out, javascript::CallContext* context);
    // The TaskController constructor (init with an optional priority).
    void ConstructTaskController(javascript::Value* out, javascript::CallContext* context);
    // The members of AbortSignal, AbortController, TaskSignal and TaskController on the window's prototypes and interface objects.
    void DefineAbortBindings(javascript::Runtime* runtime, ScriptWindow& window);
}
