#include "javascript/runtime/PackedStringRef.h"

#include "core/Platform.h"

#include <cstdio>

namespace javascript
{
    // In a file of its own: the script compiler stores keys and names too, and the fuzzing build
    // links the compiler without the runtime's objects.
    void PackedStringRef::AddressDoesNotFit() noexcept
    {
        std::fputs("A string lies at an address above 2^48, which a property key or a binding's name cannot hold; "
                   "the process ends rather than lose the string.\n",
                   stderr);
        std::fflush(stderr);
        core::Abort();
    }
}
