#pragma once

// What the program's heap holds, for tests and diagnostics.

#include <cstdint>

namespace core
{
    // Free blocks of the size's class held for every thread (those a thread's own cache keeps
    // excepted; 0 for sizes beyond the small classes and where the platform's heap serves every
    // block): a thread's cached blocks join them when the thread ends.
    uint64_t SharedSmallBlocks(uint64_t bytes) noexcept;
}
