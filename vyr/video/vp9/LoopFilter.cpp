#include "vyr/video/vp9/LoopFilter.h"

namespace vyr::video::vp9
{
    void BuildLoopFilterThresholds(int32_t sharpness, LoopFilterThresholds& table) noexcept
    {
        const int32_t shift = (sharpness > 0 ? 1 : 0) + (sharpness > 4 ? 1 : 0);
        for (int32_t level = 0; level < 64; ++level)
        {
            int32_t limit = level >> shift;
            if (sharpness > 0 && limit > 9 - sharpness)
                limit = 9 - sharpness;
            if (limit < 1)
                limit = 1;
            table.limit[level] = uint8_t(limit);
            table.blimit[level] = uint8_t(2 * (level + 2) + limit);
            table.hevThreshold[level] = uint8_t(level >> 4);
        }
    }
}
