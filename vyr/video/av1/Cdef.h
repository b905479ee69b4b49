#pragma once

// The AV1 constrained directional enhancement filter: per 8x8 luma area,
// the direction search on the deblocked samples and the directional
// filter of luma and chroma, reading one frame and writing another, so
// every sample is filtered from unfiltered neighbours. The frame task
// runs CdefRange over bands of 4x4 rows, which may run in parallel: each
// writes only its own rows of the destination. Samples outside the
// frame's 4x4 area are unavailable and take no part; areas near its
// border are filtered from a small padded copy, others straight from the
// source. The kernels use AVX2 where the processor has it, else their
// scalar twins (vyr::video::SetVectorKernelsEnabled), with the same
// results. Nothing here throws or allocates.

#include "vyr/video/av1/BlockInfo.h"
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/SamplePlanes.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <cstdint>

namespace vyr::video::av1
{
    // The marker of an unavailable sample in a padded block: above every
    // sample of 8 or 10 bits.
    inline constexpr uint16_t CdefUnavailable = 30000;

    // What the filter reads of a frame, under the format's names.
    struct CdefFrame
    {
        int32_t BitDepth = 8;
        int32_t NumPlanes = 3;
        int32_t subsampling_x = 1;
        int32_t subsampling_y = 1;
        int32_t MiRows = 0;
        int32_t MiCols = 0;
        int32_t CdefDamping = 3;
        // The secondary strengths already mapped from 3 to 4.
        uint8_t cdef_y_pri_strength[8] = {};
        uint8_t cdef_y_sec_strength[8] = {};
        uint8_t cdef_uv_pri_strength[8] = {};
        uint8_t cdef_uv_sec_strength[8] = {};
        // Per 64x64 luma block, row-major: the index, 255 for none (-1).
        const uint8_t* cdefIndex = nullptr;
        int64_t cdefIndexStride = 0;
        // MiRows x MiCols block records, row-major.
        const BlockInfo* const* blocks = nullptr;
    };

    // The header values of a frame; the caller points the index and
    // block grids.
    CdefFrame MakeCdefFrame(const SequenceHeader& sequence, const FrameHeader& header) noexcept;

    struct CdefDirection
    {
        int32_t direction;
        int32_t variance;
    };

    // Copies the rows of 4x4 rows [first, end) of every plane and filters
    // their 8x8 areas. Source and destination have the same plane sizes.
    void CdefRange(const CdefFrame& frame, const SamplePlanes& source, const SamplePlanes& destination, int32_t first,
                   int32_t end) noexcept;
    // One 8x8 luma area at the 4x4 unit (row, col) and its chroma.
    void CdefBlock(const CdefFrame& frame, const SamplePlanes& source, const SamplePlanes& destination, int32_t row,
                   int32_t col, int32_t index) noexcept;
    // The direction (0 to 7) and variance of the 8x8 block at samples;
    // shift is BitDepth - 8.
    CdefDirection CdefFindDirection(const uint16_t* samples, int64_t stride, int32_t shift) noexcept;
    // One plane's part of the 8x8 area.
    void CdefFilterBlock(const CdefFrame& frame, const SamplePlanes& source, const SamplePlanes& destination,
                         uint32_t plane, int32_t row, int32_t col, int32_t primary, int32_t secondary, int32_t damping,
                         int32_t direction) noexcept;

    // The kernel's fixed inputs for one block: the six tap offsets in
    // samples (primary 1 and 2, secondary of direction - 2, of direction
    // + 2), the four weights (primary 1, 2, secondary 1, 2), the
    // strengths and damping shifts.
    struct CdefTaps
    {
        int64_t offsets[6];
        int32_t weights[4];
        int32_t primary;
        int32_t secondary;
        int32_t primaryShift;
        int32_t secondaryShift;
    };

    // width 4 or 8, height 4 or 8. The interior variant reads the source
    // in place (every tap available); the padded one leaves samples equal
    // to CdefUnavailable out of the maximum.
    void CdefKernelInterior(const uint16_t* source, int64_t sourceStride, uint16_t* destination,
                            int64_t destinationStride, int32_t width, int32_t height, const CdefTaps& taps) noexcept;
    void CdefKernelPadded(const uint16_t* source, int64_t sourceStride, uint16_t* destination,
                          int64_t destinationStride, int32_t width, int32_t height, const CdefTaps& taps) noexcept;
} // namespace vyr::video::av1
