#pragma once

// browser::graphics::BoxBlur: the three-box approximation of a Gaussian blur
// (three box passes horizontally, then three vertically) in place on a
// rectangle of premultiplied R8G8B8A8 pixels; everything outside the
// rectangle counts as transparent black. For a box size d: odd d gives three
// centred boxes of size d; even d two boxes of size d offset half a pixel to
// either side and a centred box of size d + 1. Running sums are kept in
// double, so the cost per pixel does not depend on d.
//
// Raises core::OutOfMemory when the scratch arrays cannot grow; no pixel has
// been written then.

#include "core/Array.h"

#include <cstdint>

namespace browser::graphics
{
    // Kept by the painter between calls; arrays grow, never shrink in capacity.
    struct BoxBlurScratch
    {
        core::Array<float> image;    // height × width × 4
        core::Array<float> rowA;     // width × 4
        core::Array<float> rowB;     // width × 4
        core::Array<float> columns;  // height × 64: two strips of 8 pixels
    };

    void BoxBlur(void* pixels, uint64_t stride, int32_t width, int32_t height, int32_t d, BoxBlurScratch& scratch);

    // One box pass along n pixels of four floats: output k is the mean over
    // [k − back, k + forward], samples outside [0, n) counting as 0.
    void BoxBlurRow(const float* input, float* output, int64_t n, int64_t back, int64_t forward) noexcept;
    // The same down a strip of stripWidth floats (a multiple of 4, at most
    // 32) over n rows; output rows are 32 floats apart.
    void BoxBlurColumns(const float* input, uint64_t inputStride, float* output, int32_t stripWidth, int64_t n, int64_t back,
                        int64_t forward) noexcept;
}
