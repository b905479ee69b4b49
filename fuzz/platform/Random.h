#pragma once

// The fuzzing build's random numbers (platform/Random.cpp) come from fixed seeds; a target that
// draws them per input starts each input from those seeds again, so that what an input gets (its
// Math.random() values) does not depend on the inputs run before it.

namespace fuzz
{
    // Puts the calling thread's generators back at their fixed seeds.
    void ResetRandom() noexcept;
}
