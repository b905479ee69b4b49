#include "vyr/video/av1/SuperResolution.h"

#include "vyr/video/av1/Tables.h"

#include <algorithm>

namespace vyr::video::av1
{
    void UpscaleRows(const SequenceHeader& sequence, const FrameHeader& header, const SamplePlanes& source,
                     const SamplePlanes& destination, uint32_t plane, int32_t firstRow, int32_t endRow) noexcept
    {
        if (plane >= 3 || plane >= sequence.NumPlanes || !source.samples[plane] || !destination.samples[plane])
            return;
        const int64_t subX = plane == 0 ? 0 : sequence.subsampling_x;
        const int64_t down = (int64_t(header.FrameWidth) + subX) >> subX;
        const int64_t up = (int64_t(header.UpscaledWidth) + subX) >> subX;
        if (down <= 0 || up <= 0)
            return;
        // Positions in 1/16384 samples; divisions truncate toward zero.
        const int64_t stepX = ((down << 14) + up / 2) / up;
        const int64_t err = up * stepX - (down << 14);
        const int64_t initialSubpelX = ((-((up - down) << 13) + up / 2) / up + 128 - err / 2) & 16383;
        const int64_t maxX = std::min<int64_t>(((int64_t(header.MiCols) >> subX) * 4) - 1, source.width[plane] - 1);
        const int64_t outWidth = std::min<int64_t>(up, destination.width[plane]);
        const int32_t maxValue = (1 << sequence.BitDepth) - 1;
        firstRow = std::max(firstRow, 0);
        endRow = std::min({endRow, source.height[plane], destination.height[plane]});
        if (maxX < 0)
            return;
        for (int32_t y = firstRow; y < endRow; ++y)
        {
            const uint16_t* in = source.samples[plane] + int64_t(y) * source.stride[plane];
            uint16_t* out = destination.samples[plane] + int64_t(y) * destination.stride[plane];
            for (int64_t x = 0; x < outWidth; ++x)
            {
                const int64_t srcX = -16384 + initialSubpelX + x * stepX;
                const int64_t position = srcX >> 14;
                const int16_t* filter = tables::Upscale_Filter[(srcX >> 8) & 63];
                int32_t sum = 0;
                for (int64_t k = 0; k < 8; ++k)
                    sum += int32_t(in[std::clamp<int64_t>(position + k - 3, 0, maxX)]) * filter[k];
                out[x] = uint16_t(std::clamp((sum + 64) >> 7, 0, maxValue));
            }
        }
    }
}
