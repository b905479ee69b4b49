#pragma once

// The language's abstract operations on values. Operations that may run
// script take the runtime first and report script errors only by throwing
// javascript::ThrownValue; results are new counted references.

#include "core/String.h"
#include "javascript/runtime/PrimitiveString.h"

namespace javascript
{
    class Runtime;

    // The name of a function defined under a property key: the prefix and a
    // space when the prefix is not empty, then the key's text, or a symbol's
    // description in brackets (nothing for a symbol without one). Not interned.
    StringRef MakeFunctionName(Runtime* runtime, core::StringView prefix, PrimitiveString* key);
}
