#pragma once

// Error, the six native error constructors and AggregateError, with Error's
// isError, captureStackTrace and stackTraceLimit and Error.prototype.toString,
// installed once per realm by Runtime::InstallErrorBuiltins.
//
// Errors made here carry the same "stack" text as the engine's own errors:
// the constructor's name, ": " and the message when one is given, then one
// line per active script frame (Runtime::StackTraceLimit, at most 16).
// Script-visible failures are TypeErrors thrown as javascript::ThrownValue;
// what conversions, getters and iterators throw passes through unchanged.

#include "core/String.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    class Object;
    struct CallContext;

    // A new error object whose prototype is new.target's "prototype" (the
    // default prototype for a call without new). It gets "message" when the
    // message is not undefined, "cause" when options is an object that has
    // one, and "stack" starting with the name; all writable and
    // configurable, none enumerable.
    Value CreateErrorObject(const CallContext& context, Object* defaultPrototype, core::StringView name,
                            const Value& message, const Value& options);
}
