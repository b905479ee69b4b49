#pragma once

// What the VP9 loop filter decides while a frame is parsed: the per-frame
// thresholds by filter level, and for every 64x64 superblock the masks of
// the 8x8-block edges to filter with the 4-, 8- and 16-wide filters and the
// level of each 8x8 block. Positions are in 8x8 luma blocks (mi units);
// bit 8r + c of a luma mask is block (r, c) of the superblock, bit 4r + c
// of a chroma mask chroma 8x8 block (r, c). Nothing here throws.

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

    struct LoopFilterMask
    {
        // By transform size (4x4 to 32x32): the left and top edges filtered
        // with that size's filter; 32x32 is folded into 16x16 before use.
        uint64_t leftY[4];
        uint64_t aboveY[4];
        // Blocks whose inner 4x4 edges are filtered.
        uint64_t internal4x4Y;
        uint16_t leftUV[4];
        uint16_t aboveUV[4];
        uint16_t internal4x4UV;
        uint8_t levelY[64];
    };

    // Enters one parsed block into its superblock's record: block size 0
    // to 12, luma transform size 0 to 3, skipInter for an inter block
    // without residual, level 0 to 63, its position and its size in 8x8
    // blocks (not clipped to the picture).
    void AddBlockToLoopFilterMask(uint8_t blockSize, uint8_t txSize, uint8_t skipInter, uint8_t level,
                                  uint32_t miRow, uint32_t miCol, uint32_t w8, uint32_t h8,
                                  LoopFilterMask& mask) noexcept;
    // Readies the record of the superblock at (miRow, miCol) for filtering
    // a picture of miRows x miCols: one filter width per edge, none past
    // the picture or on its left edge.
    void AdjustLoopFilterMask(LoopFilterMask& mask, uint32_t miRow, uint32_t miCol, uint32_t miRows,
                              uint32_t miCols) noexcept;
}
