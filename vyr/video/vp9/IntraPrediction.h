#pragma once

// VP9 intra prediction: one transform block of an intra block predicted
// from the reconstructed (not yet loop-filtered) samples above and to the
// left of it in the current picture, by one of the ten intra modes. Edges
// that are missing stand in as 127 (above) and 129 (left); rows and columns
// are read only up to the 8x8-aligned frame size and then repeat their last
// sample. Nothing here throws or allocates.

#include "vyr/video/vp9/VP9Decoder.h"

#include <cstdint>

namespace vyr::video::vp9
{
    // The intra modes in the order blocks number them.
    enum IntraMode : uint8_t
    {
        DcPred = 0,
        VPred = 1,
        HPred = 2,
        D45Pred = 3,
        D135Pred = 4,
        D117Pred = 5,
        D153Pred = 6,
        D207Pred = 7,
        D63Pred = 8,
        TmPred = 9,
    };

    // Predicts the transform block of size txSize (0 to 3) at (x, y), in
    // 4x4 units of the plane inside the block at position, with mode (0 to
    // 9), into dst, its top-left sample in plane 0 (Y), 1 or 2 of the job's
    // picture. The edges come from that picture: above unless the block is
    // on the frame's top row, left unless it starts the row of its tile,
    // above-right only for 4x4 transforms inside their own block.
    void PredictIntra(const VP9Decoder::FrameJob& job, const VP9Decoder::BlockInfo& info,
                      const VP9Decoder::BlockPosition& position, uint32_t plane, uint32_t mode, uint32_t txSize,
                      uint32_t x, uint32_t y, uint8_t* dst) noexcept;

    // Writes the prediction of mode from prepared edges: above points at
    // the row above (2 x size samples for D45 and D63, size for the others;
    // the above-left sample at above[-1]), left at the column (size
    // samples). haveAbove and haveLeft choose DC's average.
    void PredictIntraBlock(uint32_t mode, uint32_t txSize, const uint8_t* above, const uint8_t* left,
                           bool haveAbove, bool haveLeft, uint8_t* dst, int64_t stride) noexcept;
}
