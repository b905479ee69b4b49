#pragma once

// The VP9 loop filter's per-frame thresholds by filter level. Nothing here
// throws.

#include <cstdint>

namespace vyr::video::vp9
{
    struct LoopFilterThresholds
    {
        // By level 0 to 63: the interior limit, the edge limit and the
        // high-edge-variance threshold.
        uint8_t limit[64];
        uint8_t blimit[64];
        uint8_t hevThreshold[64];
    };

    // sharpness 0 to 7.
    void BuildLoopFilterThresholds(int32_t sharpness, LoopFilterThresholds& table) noexcept;
}
