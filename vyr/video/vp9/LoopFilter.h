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

    // Filters one segment of an edge in place: width 4, 8 or 16; q0 the
    // first sample after the edge on the first line; across the step over
    // the edge (1 for a vertical edge, the stride for a horizontal one),
    // along the step to the next line (1 whenever across is not, as every
    // caller's edges are: the lanes are gathered on that layout); 8 or 16
    // lines; each threshold
    // triple (limit, blimit, high edge variance) for 8 lines.
    void FilterEdge(int width, uint8_t* q0, int64_t across, int64_t along, int lines, const uint8_t* first,
                    const uint8_t* second) noexcept;
    // The vertical edges of two rows of 8x8 blocks (planeKind 0 luma, 1
    // chroma): bit c of a mask is column c of the upper row, bit c + 8
    // (chroma c + 4) of the lower row; levels likewise.
    void FilterVerticalEdgesRowPair(int planeKind, uint8_t* s0, int64_t stride, uint32_t mask16, uint32_t mask8,
                                    uint32_t mask4, uint32_t maskInner, const LoopFilterThresholds& thresholds,
                                    const uint8_t* levels) noexcept;
    // The top and inner horizontal edges of one row of 8x8 blocks, bit c of
    // a mask and entry c of the levels for column c.
    void FilterHorizontalEdgesRow(uint8_t* s, int64_t stride, uint32_t mask16, uint32_t mask8, uint32_t mask4,
                                  uint32_t maskInner, const LoopFilterThresholds& thresholds,
                                  const uint8_t* levels) noexcept;
    void FilterChromaPlane(uint8_t* plane, int64_t stride, const LoopFilterMask& mask,
                           const LoopFilterThresholds& thresholds, uint32_t miRow, uint32_t miRows) noexcept;
    // Adjusts the superblock's record and filters its three planes: each
    // first across its vertical edges, then across its horizontal ones.
    void FilterSuperblock(uint8_t* y, uint8_t* u, uint8_t* v, int64_t lumaStride, int64_t chromaStride,
                          LoopFilterMask& mask, const LoopFilterThresholds& thresholds, uint32_t miRow, uint32_t miCol,
                          uint32_t miRows, uint32_t miCols) noexcept;
}
