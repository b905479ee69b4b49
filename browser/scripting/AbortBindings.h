#pragma once

// AbortController and AbortSignal: a signal aborts once, with a reason (an "AbortError"
// DOMException when none is given), runs the algorithms other bindings registered on it in order,
// then fires one "abort" event at itself. Signals made by any() follow their sources; timeout()
// signals abort from a timer task with a "TimeoutError".
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, "Illegal
// constructor" for AbortSignal, the conversion messages of timeout() and any(). An algorithm that
// throws is reported and the abort goes on. Allocation raises core::OutOfMemory. The thread of the
// global's agent only.

#include "javascript/runtime/Value.h"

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
    // ---- fetch: a new signal of the current global that aborts with the given signal's reason when
    // it does (at once when it already has); any other value gives a signal that follows nothing.
    javascript::Value AbortSignalCreateFollowing(javascript::Runtime* runtime, const javascript::Value& signal);
    // ---- end of fetch
    // The AbortController constructor (the interface object's behaviour).
    void ConstructAbortController(javascript::Value* out, javascript::CallContext* context);
    // The members of AbortSignal and AbortController on the window's prototypes and interface objects.
    void DefineAbortBindings(javascript::Runtime* runtime, ScriptWindow& window);
}
