#pragma once

// javascript::DescribeValue: a short, side-effect-free display text of any
// value for engine messages, the console and uncaught-exception reports. No
// getter, toString or proxy trap runs. Objects show as a debugger preview:
// brace or bracket lists of key and value, nested strings quoted, three levels
// deep at most, 100 entries per collection, "[Circular]" for a cycle.
// Only core::OutOfMemory escapes.

#include "core/String.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    class Object;
    class Runtime;

    core::String DescribeValue(Runtime* runtime, const Value& value);
    // The same with an error as its name and message only, as an error event's message gives it
    // (the stack stays on the error).
    core::String DescribeValueWithoutStacks(Runtime* runtime, const Value& value);

    // Reads a data property along the prototype chain through GetOwnProperty
    // only; false at an accessor, a Proxy or the end of the chain.
    bool GetDataPropertyQuietly(Object* object, PrimitiveString* key, Value& out);
}
