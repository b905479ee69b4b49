#pragma once

// The script-visible surface of generators, async functions and async
// generators: the methods of %GeneratorPrototype% and
// %AsyncGeneratorPrototype%, which check their receiver and hand a
// resumption request to the interpreter, and the constructors
// GeneratorFunction, AsyncFunction and AsyncGeneratorFunction with their
// prototype objects (set up by javascript::Runtime::SetUpGenerators; none is
// a global).
//
// Generator methods on anything but a generator throw TypeError "{0} method
// called on incompatible receiver {1}"; async generator methods never throw
// for their receiver: their promise rejects with TypeError "AsyncGenerator
// method called on incompatible receiver {0}". The interpreter's entries are
// installed once per process; until they are, resuming is a TypeError that
// says so. The constructors make functions from source text
// (javascript::CreateDynamicFunction).

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Object;
    class Runtime;

    // The interpreter's resumption modes.
    enum class ResumeMode : uint8_t
    {
        Next = 0,
        Throw = 1,
        Return = 2,
    };

    // Resumes a generator (object kind Generator); out is the iterator result.
    using GeneratorResumeEntry = void (*)(Runtime* runtime, Object* generator, ResumeMode mode, const Value& value,
                                          Value& out);
    // Queues a request on an async generator (object kind AsyncGenerator); out
    // is the request's promise.
    using AsyncGeneratorEnqueueEntry = void (*)(Runtime* runtime, Object* generator, ResumeMode mode,
                                                const Value& value, Value& out);
    void SetGeneratorEntries(GeneratorResumeEntry resume, AsyncGeneratorEnqueueEntry enqueue) noexcept;
    // Whether the value is a generator's built-in next method (of any realm).
    bool IsGeneratorNextMethod(const Value& method) noexcept;
}
