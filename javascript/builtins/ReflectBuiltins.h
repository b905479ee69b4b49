#pragma once

// The Reflect namespace object: thirteen functions, each running one internal
// method of its target object (so a proxy sees exactly one trap per call),
// and javascript::CreateListFromArrayLike, the argument list of
// Reflect.apply and Reflect.construct. Failures are javascript::ThrownValue:
// TypeErrors for non-object targets, non-callable or non-constructor targets
// and bad prototypes, the RangeError "Too many arguments in function call"
// for a list longer than MaxArgumentListLength (checked before anything is
// allocated), and whatever the internal methods and traps throw.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Runtime;

    // The longest argument list made from an array-like.
    constexpr uint64_t MaxArgumentListLength = uint64_t(1) << 20;

    void CreateListFromArrayLike(Runtime* runtime, const Value& value, SmallValueArray& out);
    // Defines "Reflect" on the current realm's global object.
    void DefineReflectObject(Runtime* runtime);
}
