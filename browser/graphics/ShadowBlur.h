#pragma once

// The two passes of a shadow's separable Gaussian blur over a coverage map of floats, one pass
// along rows and one down columns, both worked row by row so that every inner step reads
// consecutive values and four outputs a step. Output i of a line is the sum over k of kernel[k] x input[i + k], added in
// the order of k from a sum of 0; a window of taps equal inputs that are exactly 0 or exactly
// full gives 0 or full x weightSum without the sum (weightSum: the kernel's weights added in
// order, so a window of full 1 gives what the sum would).
//
// BlurShadowRows: rows x (width + taps - 1) inputs, row stride inputStride, to rows x width
// outputs, row stride width. BlurShadowColumns: (rows + taps - 1) x width inputs to rows x width
// outputs, both with row stride width. Raises core::OutOfMemory when the scratch cannot grow,
// before any output is written.

#include "core/Array.h"

#include <cstdint>

namespace browser::graphics
{
    void BlurShadowRows(const float* input, uint64_t inputStride, uint64_t rows, uint64_t width, const float* kernel,
                        uint64_t taps, float full, float weightSum, float* output, core::Array<uint32_t>& scratch);
    void BlurShadowColumns(const float* input, uint64_t rows, uint64_t width, const float* kernel, uint64_t taps,
                           float full, float weightSum, float* output, core::Array<uint32_t>& scratch);
}
