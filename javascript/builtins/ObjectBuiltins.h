#pragma once

// The Object constructor, its static functions and the members of
// Object.prototype, installed once per realm by
// Runtime::InstallObjectBuiltins. Every function passes on what the
// operations it calls throw (ToObject, ToPropertyKey, getters, setters and
// proxy traps); its own failures are TypeErrors thrown as
// javascript::ThrownValue. Nothing is rolled back after a failure.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Runtime;

    // The fast entry of Object.prototype.hasOwnProperty: answers from the
    // property table when this is an object whose table holds every property
    // of the key, and declines (false) whenever the ordinary path could
    // answer otherwise.
    bool HasOwnPropertyFast(Runtime* runtime, const Value& thisValue, const Value* arguments, uint64_t count,
                            Value& out);
}
