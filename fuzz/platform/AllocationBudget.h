#pragma once

// A bound on the bytes the fuzzing build's system allocator (platform/Allocator.cpp) holds at once:
// past it an allocation fails as the product's does when the system refuses one, so the code under
// test raises its own core::OutOfMemory and a target whose input asks for too much ends cleanly,
// before libFuzzer's memory limits take it for a finding.

#include <cstdint>

namespace fuzz
{
    // Bytes the allocator may hold from now on, counted from what it holds now; 0 lifts the bound.
    void SetAllocationBudget(uint64_t bytes) noexcept;
}
