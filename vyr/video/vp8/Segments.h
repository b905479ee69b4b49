#pragma once

// The per-segment tables of a VP8 frame (RFC 6386 sections 9.3, 9.6 and
// 15.1): dequantisation factors, loop-filter levels by segment, reference
// frame and mode class, the filter parameters of every level and the frame's
// filter type. Nothing here fails.

#include "vyr/video/vp8/Header.h"
#include "vyr/video/vp8/Reconstruction.h"

#include <cstdint>

namespace vyr::video::vp8
{
    struct SegmentTables
    {
        DequantFactors dequant[4];
        // [segment][reference frame][mode class], 0..63.
        int32_t filterLevels[4][4][4] = {};
        FilterParams filterParams[64];
        // 0 none, 1 simple, 2 normal.
        uint32_t filterType = 0;
    };

    // The filter-level table's mode class of a luma mode: 0 B_PRED, 1 the
    // other intra modes and ZEROMV, 2 NEARESTMV, NEARMV and NEWMV, 3 SPLITMV.
    uint32_t FilterModeClass(uint8_t lumaMode) noexcept;

    // The frame's filter type follows the frame level alone: a frame level of
    // 0 filters nothing, whatever the segments' levels.
    void ComputeSegmentTables(const Segmentation& segmentation, const LoopFilterHeader& loopFilter,
                              const QuantIndices& indices, bool keyFrame, SegmentTables& tables) noexcept;
}
