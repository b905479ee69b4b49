#pragma once

// The AV1 two-dimensional inverse transform: dequantised coefficients of
// one transform block become its residual, for the 19 transform sizes and
// 16 transform types, and the Walsh-Hadamard transform of lossless blocks.
// Flips of the FLIPADST types are not applied here; the caller mirrors
// while adding. Row and column passes over the DCT and the 8- and 16-point
// ADST run eight rows or columns at a time (AVX2 where the processor has
// it, else scalar twins); every
// path gives the values of the plain one-at-a-time definition, also for
// coefficients outside the format's range. Nothing here throws or
// allocates.

#include "vyr/video/av1/DctProgram.h"

#include <cstdint>

namespace vyr::video::av1
{
    // The format's transform types.
    enum TransformType : uint8_t
    {
        DCT_DCT = 0,
        ADST_DCT = 1,
        DCT_ADST = 2,
        ADST_ADST = 3,
        FLIPADST_DCT = 4,
        DCT_FLIPADST = 5,
        FLIPADST_FLIPADST = 6,
        ADST_FLIPADST = 7,
        FLIPADST_ADST = 8,
        IDTX = 9,
        V_DCT = 10,
        H_DCT = 11,
        V_ADST = 12,
        H_ADST = 13,
        V_FLIPADST = 14,
        H_FLIPADST = 15,
    };

    // Kinds of a 1-D kernel.
    enum : uint32_t
    {
        TransformKindDct = 0,
        TransformKindAdst = 1,
        TransformKindIdentity = 2,
    };

    // The kernel of the horizontal (row) and vertical (column) pass of a
    // transform type; FLIPADST counts as ADST.
    uint32_t RowTransformKind(uint32_t txType) noexcept;
    uint32_t ColumnTransformKind(uint32_t txType) noexcept;

    // coefficients: the top-left min(w, 32) x min(h, 32) of the w x h
    // block, row-major with rows of min(w, 32); nothing else is read.
    // residual: w x h values, row-major with rows of w. txSize 0 to 18 and
    // txType 0 to 15 (others do nothing); lossless blocks are 4x4.
    void InverseTransform2D(const int32_t* coefficients, uint32_t txSize, uint32_t txType, bool lossless,
                            int32_t bitDepth, int32_t* residual) noexcept;

    // T: 2^n values followed by the clamping range r in T[2^n]; kind as
    // above. DCT for n 2 to 6, ADST 2 to 4, identity 2 to 5.
    void InverseTransform1D(int32_t* T, uint32_t kind, uint32_t n) noexcept;

    // The format's 1-D processes that InverseTransform1D is made of.
    void InverseAdst4(int32_t* T) noexcept;
    void InverseAdst8(int32_t* T, uint32_t r) noexcept;
    void InverseAdst16(int32_t* T, uint32_t r) noexcept;
    void InverseWalshHadamard(int32_t* T, uint32_t shift) noexcept;
    // The rotation B(a, b, angle, 1): rotate, then exchange.
    void RotateAndSwap(int32_t* T, uint32_t a, uint32_t b, int32_t angle) noexcept;
    // The ADST output permutation of 2^n values, odd outputs negated.
    void AdstOutputPermutation(int32_t* T, uint32_t n) noexcept;

    // The 8- and 16-point ADST (n 3 or 4) as a step program between the
    // input and output permutations: its permutation is the input one, and
    // the output permutation with its negations follows the steps.
    const DctProgram& GetAdstProgram(uint32_t n) noexcept;

    // The row pass of a DCT row type, eight rows at a time, into the
    // w x h intermediate array (rounded by rowShift and clamped to the
    // column range): w and h at least 8, bit depth at most 10.
    void InverseTransformRows8(const int32_t* coefficients, uint32_t log2W, uint32_t log2H, uint32_t rowShift,
                               int32_t bitDepth, int32_t* intermediate) noexcept;
} // namespace vyr::video::av1
