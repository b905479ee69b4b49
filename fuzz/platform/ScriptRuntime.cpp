// The two calls of the script runtime that the compiler's number and BigInt helpers name. The
// fuzzing build has no runtime, and the compiler calls these helpers without one, so reaching
// either is a fault of its own.
#include "javascript/runtime/Runtime.h"

#include <cstdlib>

namespace javascript
{
    void Runtime::ThrowRangeError(core::StringView) { std::abort(); }

    void Runtime::CheckInterrupt() { std::abort(); }
}
