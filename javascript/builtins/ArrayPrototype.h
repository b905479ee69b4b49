#pragma once

// The methods of the current realm's Array.prototype that native code
// supplies, in their fixed order, with placeholders (undefined) where the
// built-ins script later writes the callback-taking methods, and
// [Symbol.unscopables]. Called by the Array set-up after the constructor
// side; raises only core::OutOfMemory.
//
// The methods follow the language's generic algorithms over the element
// operations; refused stores, deletions and length writes are TypeErrors
// naming the property, "The array would be too long" guards lengths past
// 2^53 - 1, joined strings past 2^28 units are the RangeError "Invalid
// string length", and errors of user code propagate.

namespace javascript
{
    class Runtime;

    void SetUpArrayPrototype(Runtime* runtime);
}
