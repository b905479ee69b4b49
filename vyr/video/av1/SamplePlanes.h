#pragma once

// vyr::video::av1::SamplePlanes: where the in-loop filters find the
// samples of a frame: up to three planes of 16-bit samples (8-bit and
// 10-bit streams alike), each with its own size and row stride in
// samples. A view only: it owns nothing, and the filters never read or
// write outside the sizes it gives. A frame's sample buffer hands out one
// for its planes; planes at or above the plane count are null with size 0.

#include <cstdint>

namespace vyr::video::av1
{
    struct SamplePlanes
    {
        uint16_t* samples[3] = {};
        int64_t stride[3] = {};
        int32_t width[3] = {};
        int32_t height[3] = {};
    };
} // namespace vyr::video::av1
