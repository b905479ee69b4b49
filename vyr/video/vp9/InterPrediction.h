#pragma once

// VP9 inter prediction's sub-sample filter: a rectangle of a reference
// plane filtered with the 8-tap kernels at sixteenth-sample positions,
// horizontally and then vertically, each pass rounding and clamping to
// 0..255, optionally averaged (rounding up) with what the destination
// holds. References of another size step through the source by other
// than 16 sixteenths a sample. The unscaled kernels of widths that are
// multiples of 4 run on SSSE3 vectors where the processor has them (byte
// multiplies of pairs of taps, eight outputs a register, sixteen on AVX2
// for rows of 16 or more;
// vyr::video::SetVectorKernelsEnabled turns them off); their scalar twins
// give the same bytes. The frame job's PredictInterBlock (VP9Decoder.h)
// forms blocks with it through PredictInterPlaneSteps, one loop over a
// block's rectangles; PredictInterPlane predicts one rectangle the same way
// for the tests. Nothing here throws or allocates.

#include "vyr/video/vp9/VP9Decoder.h"

#include <cstdint>

namespace vyr::video::vp9
{
    // The 16 phases of 8 taps of filter 0 (regular), 1 (smooth), 2 (sharp)
    // or 3 (bilinear).
    const int16_t (*SubpelKernels(uint32_t filter) noexcept)[8];

    // Filters the w x h rectangle (w 4 to 64 in steps of 4, h 1 to 64)
    // whose first sample lies at src, at horizontal phase subX (0 to 15)
    // advancing stepX sixteenths per output column, likewise vertically,
    // into dst; steps 1 to 32 (a reference at most twice the frame's size).
    // Reads src from 3 samples before to 4 after the positions it filters
    // at, in each direction that has a phase or a step other than 16.
    // average: each result v becomes (v + d + 1) >> 1 with the d in dst.
    void Convolve(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, const int16_t (*kernels)[8],
                  uint32_t subX, uint32_t stepX, uint32_t subY, uint32_t stepY, uint32_t w, uint32_t h,
                  bool average) noexcept;

    // The chroma vector of a block under 8x8 for reference index ref: each
    // component the mean of the four sub-block vectors, rounded to nearest
    // with halves away from zero.
    VP9Decoder::MotionVector AverageChromaVector(const VP9Decoder::BlockInfo& info, uint32_t ref) noexcept;
}
