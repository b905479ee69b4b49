#pragma once

// The AV1 inverse DCT of 4 to 64 points as step programs: the butterfly
// steps of each size are listed once, on first use, and a small
// interpreter runs them, on one vector or on eight vectors side by side.
// The eight-lane interpreter uses AVX2 where the processor has it, else
// its scalar twin (vyr::video::SetVectorKernelsEnabled); both give the
// same values. Rotations use the 12-bit cosines of the format; nothing is
// floating point. Nothing here throws or allocates.

#include <cstdint>

namespace vyr::video::av1
{
    // kind 1: rotation of (a, b) by the factors; 0: add/subtract, clamped.
    struct DctStep
    {
        uint8_t kind;
        uint8_t flip;
        uint8_t a;
        uint8_t b;
        int32_t cosine;
        int32_t sine;
    };

    struct DctProgram
    {
        // Entry i: the input index that goes to position i (bit reversal).
        uint8_t permutation[64];
        DctStep steps[512];
        uint32_t stepCount;
        // The number of points.
        uint32_t length;
    };

    // The program of 2^n points, n from 2 to 6. The first call builds all
    // five; concurrent first calls wait for the one building. The same
    // records and interpreters also carry other butterfly transforms (the
    // 8- and 16-point ADSTs).
    const DctProgram& GetDctProgram(uint32_t n) noexcept;

    // T: 2^n values, transformed in place; r the clamping range in bits
    // of the add/subtract steps (products and sums in 64 bits, results
    // kept in 32 bits).
    void RunDctProgram(const DctProgram& program, int32_t* T, uint32_t r) noexcept;
    // V: 2^n vectors of eight lanes (V[8k + lane]), already in permuted
    // order; every lane is an independent transform. Lane arithmetic is
    // 32-bit, which is exact for values within r <= 18 bits.
    void RunDctProgram8(const DctProgram& program, int32_t* V, uint32_t r) noexcept;

    // The lowest `bits` bits of value in reverse order.
    uint32_t BitReverse(uint32_t bits, uint32_t value) noexcept;
    // 4096 cos(angle pi / 128) and 4096 sin(angle pi / 128) from the
    // format's table, for any integer angle.
    int32_t Cos128(int32_t angle) noexcept;
    int32_t Sin128(int32_t angle) noexcept;

    // Used while building.
    void BuildDctProgram(DctProgram& program, uint32_t n) noexcept;
    void AddRotation(DctProgram& program, uint32_t a, uint32_t b, int32_t angle, uint32_t flip) noexcept;
    void AddAddSubtract(DctProgram& program, uint32_t a, uint32_t b, uint32_t flip) noexcept;
} // namespace vyr::video::av1
