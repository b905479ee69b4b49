#pragma once

// Test support of the VP9 prediction tests: the position of a block as the
// tile parser gives it.

#include "vyr/video/vp9/VP9Decoder.h"

#include <algorithm>
#include <cstdint>

namespace vyr::video::vp9::test
{
    // Position of a block in the frame; the neighbour stands above it when it
    // is not on the top row, and left of it only inside the tile.
    inline VP9Decoder::BlockPosition Locate(const VP9Decoder::FrameJob& job, uint32_t miRow, uint32_t miCol,
                                            uint32_t widthMi, uint32_t heightMi, uint32_t tileColStart = 0,
                                            const VP9Decoder::BlockInfo* neighbour = nullptr)
    {
        VP9Decoder::BlockPosition p = {};
        p.miRow = miRow;
        p.miCol = miCol;
        p.widthMi = widthMi;
        p.heightMi = heightMi;
        p.visibleWidth = std::min(widthMi, job.miCols - miCol);
        p.visibleHeight = std::min(heightMi, job.miRows - miRow);
        p.toLeftEdge = -int32_t(miCol) * 64;
        p.toRightEdge = (int32_t(job.miCols) - int32_t(miCol) - int32_t(widthMi)) * 64;
        p.toTopEdge = -int32_t(miRow) * 64;
        p.toBottomEdge = (int32_t(job.miRows) - int32_t(miRow) - int32_t(heightMi)) * 64;
        p.tileColStart = tileColStart;
        p.tileColEnd = job.miCols;
        p.above = miRow > 0 ? neighbour : nullptr;
        p.left = miCol > tileColStart ? neighbour : nullptr;
        return p;
    }
}
