#pragma once

// What the processor offers beyond the x86-64 baseline, for code that picks a wider form at run time.

namespace core
{
    // True where the processor has AVX2 and the system saves the 256-bit registers. Safe to call from
    // static initialisers: it readies the compiler's record of the processor itself, which may not
    // have been filled in yet when they run.
    bool ProcessorHasAvx2() noexcept;
}
