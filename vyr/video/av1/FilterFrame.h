#pragma once

// What the in-loop filters' frame records share: the sample format of the
// sequence and the frame's size in 4x4 units, each held to the range the
// filters are written for.

#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <algorithm>
#include <cstdint>

namespace vyr::video::av1
{
    // Fills BitDepth, NumPlanes, subsampling_x, subsampling_y, MiRows and
    // MiCols of a filter's frame record.
    template <typename Frame>
    void SetFilterFrameFormat(Frame& frame, const SequenceHeader& sequence, const FrameHeader& header) noexcept
    {
        frame.BitDepth = int32_t(sequence.BitDepth);
        frame.NumPlanes = int32_t(std::min(sequence.NumPlanes, 3u));
        frame.subsampling_x = int32_t(sequence.subsampling_x & 1);
        frame.subsampling_y = int32_t(sequence.subsampling_y & 1);
        frame.MiRows = int32_t(std::min(header.MiRows, 65536u));
        frame.MiCols = int32_t(std::min(header.MiCols, 65536u));
    }
}
