/*
 * Resolves frame header settings into tables: dequantisation factors per segment, filter levels
 * per segment, reference and mode class, and filter parameters per level. FilterModeClass gives
 * the mode class index of filterLevels. Those levels stay within 0..63, so each can index
 * filterParams.
 */
#include "vyr/video/vp8/Segments.h"

#include "vyr/video/vp8/Macroblock.h"

#include <algorithm>

namespace vyr::video::vp8
{
    uint32_t FilterModeClass(uint8_t lumaMode) noexcept
    {
        if (lumaMode == SubblockPredictionMode)
            return 0;
        // Relies on whole-block intra modes being numbered below SubblockPredictionMode; they
        // share class 1 with zero motion.
        if (lumaMode < SubblockPredictionMode || lumaMode == ZeroMvMode)
            return 1;
        return lumaMode == SplitMvMode ? 3 : 2;
    }

    void ComputeSegmentTables(const Segmentation& segmentation, const LoopFilterHeader& loopFilter,
                              const QuantIndices& indices, bool keyFrame, SegmentTables& tables) noexcept
    {
        for (uint32_t s = 0; s < 4; ++s)
        {
            int32_t q = indices.base;
            int32_t level = loopFilter.level;
            if (segmentation.enabled)
            {
                q = segmentation.absolute ? segmentation.quantiser[s] : q + segmentation.quantiser[s];
                level = segmentation.absolute ? segmentation.filterLevel[s] : level + segmentation.filterLevel[s];
            }
            ComputeDequantFactors(std::clamp(q, 0, 127), indices, tables.dequant[s]);
            // Clamped before the deltas too: 70 with a delta of -10 gives 53, not 60.
            level = std::clamp(level, 0, 63);
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t c = 0; c < 4; ++c)
                {
                    int32_t value = level;
                    if (loopFilter.deltasEnabled)
                    {
                        value += loopFilter.referenceDeltas[r];
                        // Reference 0 takes a mode delta only in class 0, the others only in
                        // classes 1 to 3.
                        if (r == 0 ? c == 0 : c > 0)
                            value += loopFilter.modeDeltas[c];
                    }
                    tables.filterLevels[s][r][c] = std::clamp(value, 0, 63);
                }
        }
        // A frame level of 0 gives type 0 even when a segment's own level is above 0.
        tables.filterType = loopFilter.level == 0 ? 0 : loopFilter.type == 1 ? 1 : 2;
        for (int32_t level = 0; level < 64; ++level)
            ComputeFilterParams(level, loopFilter.sharpness, keyFrame, tables.filterParams[level]);
    }
}
