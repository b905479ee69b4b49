#pragma once

// javascript::EnumerateObjectProperties: the key list of a for-in loop. The
// object's own enumerable string keys (integer indexes ascending, then the
// other strings in creation order), then those of each prototype in turn; a
// key met on a nearer object, enumerable or not, hides the same key further
// up. Symbols never appear.
//
// Failures: whatever the objects' internal methods throw (proxy traps) as
// javascript::ThrownValue; the stack-overflow RangeError or
// javascript::Termination from the budget check of each prototype step, so
// an endless proxy chain ends; core::OutOfMemory. Keys already appended stay.

#include "javascript/runtime/Value.h"

namespace javascript
{
    class Object;

    void EnumerateObjectProperties(Object* object, StringArray& out);
}
