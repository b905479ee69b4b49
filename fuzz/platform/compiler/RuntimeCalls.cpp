// The script runtime's two calls that the compiler's BigInt helpers name, for the fuzzing build's
// script target, which parses and compiles with no runtime. Linked before the runtime's archive,
// they keep its objects out of the program: the runtime's interpreter and built-ins, pulled in by
// these two names alone and never run here, held 84,000 of the program's 98,000 coverage counters,
// every one of them scanned by libFuzzer after every input. Both calls belong to a live runtime,
// which the compiler never hands those helpers, so reaching either is a fault of its own and aborts.
#include "javascript/runtime/Runtime.h"

#include <cstdio>
#include <cstdlib>

namespace javascript
{
    namespace
    {
        [[noreturn]] void Unreached(const char* call)
        {
            std::fprintf(stderr, "fuzz: the compiler called Runtime::%s without a runtime\n", call);
            std::abort();
        }
    }

    void Runtime::CheckInterrupt() { Unreached("CheckInterrupt"); }

    void Runtime::ThrowRangeError(core::StringView) { Unreached("ThrowRangeError"); }
}
