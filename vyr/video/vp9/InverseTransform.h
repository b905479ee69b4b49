#pragma once

// The VP9 inverse transforms: a block of dequantised coefficients becomes
// a residual added, clipped to 0..255, to the predicted samples. DCT and
// ADST of 4, 8, 16 and 32 points, the lossless Walsh-Hadamard transform,
// and the kernels behind them. Where the processor has AVX2, 8x8 blocks
// work on eight transforms at once and 16x16 and 32x32 blocks on sixteen,
// in 16-bit lanes, and 4x4 blocks, lossless ones too, on four; else their
// scalar twins in 32 bits (vyr::video::SetVectorKernelsEnabled). Both give
// the same values for every coefficient the store holds.
// Values that would leave 16 bits (streams that break the format's limits)
// wrap. Nothing here throws or allocates.

#include <cstdint>

namespace vyr::video::vp9
{
    // Eight 32-bit lanes: position k of eight independent transforms.
    struct Lanes
    {
        int32_t v[8];
    };

    // sizeCode 0 to 3 (N = 4 << sizeCode), typeCode 0 DCT_DCT, 1 ADST_DCT
    // (ADST on columns), 2 DCT_ADST, 3 ADST_ADST (32x32 only DCT_DCT).
    // coefficients: N x N in raster order, eob at least 1; only the first
    // rowsReached rows and columnsReached columns may hold nonzero values
    // (the vector kernels then skip the rest). The N x N block at dst lies
    // inside the plane.
    void InverseTransformAdd(uint8_t sizeCode, uint8_t typeCode, const int16_t* coefficients, int32_t eob,
                             uint8_t* dst, int64_t stride, uint32_t rowsReached = 32,
                             uint32_t columnsReached = 32) noexcept;
    // A 4x4 block of a lossless frame.
    void InverseWalshHadamardAdd(const int16_t* coefficients, uint8_t* dst, int64_t stride) noexcept;

    // One 4-point transform.
    void InverseDCT4(const int64_t* input, int64_t* output) noexcept;
    void InverseADST4(const int64_t* input, int64_t* output) noexcept;
    // N vectors in, N out.
    void InverseDCT8(const Lanes* input, Lanes* output) noexcept;
    void InverseADST8(const Lanes* input, Lanes* output) noexcept;
    void InverseDCT16(const Lanes* input, Lanes* output) noexcept;
    void InverseADST16(const Lanes* input, Lanes* output) noexcept;
    void InverseDCT32(const Lanes* input, Lanes* output) noexcept;

    using ScalarKernel = void (*)(const int64_t*, int64_t*) noexcept;
    using LaneKernel = void (*)(const Lanes*, Lanes*) noexcept;

    // The two-pass drivers: N = 4, and N = 8, 16, 32; s the final shift.
    void InverseTransform2DScalar(ScalarKernel column, ScalarKernel row, uint32_t n, uint32_t s,
                                  const int16_t* coefficients, uint8_t* dst, int64_t stride) noexcept;
    void InverseTransform2DLanes(LaneKernel column, LaneKernel row, uint32_t n, uint32_t s,
                                 const int16_t* coefficients, uint8_t* dst, int64_t stride) noexcept;
}
