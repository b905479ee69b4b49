#pragma once

// The AV1 deblocking loop filter, in place on a frame's samples: the
// format's edge loop filter with its filter sizes, adaptive strengths,
// masks and the narrow, flat and wide filters. The frame task runs pass 0
// (vertical edges) as bands of 4x4 rows, waits, then pass 1 (horizontal
// edges) as bands of 4x4 columns; bands of one pass touch disjoint samples
// and may run in parallel. The sample kernel works on the four lines of
// an edge segment at once (SSE4.1 where the processor has it, else its
// scalar twin, vyr::video::SetVectorKernelsEnabled); both give the same
// samples. Missing block records, sizes outside the format's tables and
// edges whose taps would leave a plane are skipped, never read out of
// bounds. Nothing here throws or allocates.

#include "vyr/video/av1/BlockInfo.h"
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/SamplePlanes.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <cstdint>

namespace vyr::video::av1
{
    // What the filter reads of a frame, under the format's names.
    struct DeblockFrame
    {
        int32_t BitDepth = 8;
        int32_t NumPlanes = 3;
        int32_t subsampling_x = 1;
        int32_t subsampling_y = 1;
        // Before super-resolution.
        int32_t FrameWidth = 0;
        int32_t FrameHeight = 0;
        int32_t MiRows = 0;
        int32_t MiCols = 0;
        uint8_t segmentation_enabled = 0;
        // [segment][feature]: feature 1 + i is the loop filter level i.
        uint8_t FeatureEnabled[8][8] = {};
        int16_t FeatureData[8][8] = {};
        uint8_t delta_lf_multi = 0;
        uint8_t loop_filter_level[4] = {};
        uint8_t loop_filter_sharpness = 0;
        uint8_t loop_filter_delta_enabled = 0;
        int8_t loop_filter_ref_deltas[8] = {};
        int8_t loop_filter_mode_deltas[2] = {};
        // MiRows x MiCols block records, row-major.
        const BlockInfo* const* blocks = nullptr;
        // Per plane: the transform size of every 4x4 unit of the plane.
        const uint8_t* txSizes[3] = {};
        int64_t txSizeStride[3] = {};
    };

    // The header values of a frame (sizes before super-resolution); the
    // caller points the block and transform-size grids.
    DeblockFrame MakeDeblockFrame(const SequenceHeader& sequence, const FrameHeader& header) noexcept;

    // The strength of the edges of one block.
    struct EdgeStrength
    {
        int32_t lvl;
        int32_t limit;
        int32_t blimit;
        int32_t thresh;
    };

    // Every edge of one pass in a band: pass 0 vertical edges of the 4x4
    // rows [first, end), pass 1 horizontal edges of the 4x4 columns
    // [first, end). Nothing is filtered when both luma levels are 0;
    // planes 1 and 2 are skipped when their own levels are 0.
    void DeblockRange(const DeblockFrame& frame, const SamplePlanes& planes, uint32_t pass, int32_t first,
                      int32_t end) noexcept;
    // One 4-sample edge segment of one plane at the 4x4 unit (row, col),
    // in luma units.
    void DeblockEdge(const DeblockFrame& frame, const SamplePlanes& planes, uint32_t plane, uint32_t pass, int32_t row,
                     int32_t col) noexcept;
    // The adaptive strength of the block at the 4x4 unit (row, col).
    EdgeStrength EdgeFilterStrength(const DeblockFrame& frame, int32_t row, int32_t col, uint32_t plane,
                                    uint32_t pass) noexcept;
    // samples: q0 of the first of the four lines that cross the edge.
    // filterSize 4, 8 or 16. Reads 4 samples on each side (8 for 16).
    void FilterEdgeSamples(uint16_t* samples, int64_t stride, uint32_t pass, uint32_t plane,
                           const EdgeStrength& strength, uint32_t filterSize, int32_t bitDepth) noexcept;
    // The sample kernel on four lines: taps[k][line] is the sample at
    // offset k - 8 from the edge (p0 at 7, q0 at 8).
    void FilterFourLines(int32_t (*taps)[4], uint32_t plane, const EdgeStrength& strength, uint32_t filterSize,
                         int32_t bitDepth) noexcept;
} // namespace vyr::video::av1
