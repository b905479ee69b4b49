#pragma once

// The switch between the vector kernels of the video decoders (VP9 and
// AV1; VP8 keeps its own) and their scalar twins, and the 8x8 transpose
// they share. The 256-bit kernels run where the processor has AVX2, the
// narrower ones where it has their instruction set, unless turned off here
// for the whole process (tests and measurements compare both paths, which
// give the same results). Nothing here throws.

#include <cstdint>

namespace vyr::video
{
    void SetVectorKernelsEnabled(bool enabled) noexcept;
    // The processor has AVX2 and the kernels are not turned off.
    bool VectorKernelsEnabled() noexcept;
    // The kernels are not turned off, whatever the processor: for kernels
    // of narrower instruction sets, which check for theirs themselves.
    bool VectorKernelsAllowed() noexcept;

    // m: 8 rows of 8 values, row r at m + 8r, any alignment. On return
    // m[8r + c] holds the old m[8c + r].
    void Transpose8x8(int32_t* m) noexcept;
}
