#pragma once

// AV1 super-resolution: rows of a plane decoded at the reduced width
// FrameWidth stretched to UpscaledWidth by the format's 8-tap upscaling
// filter. The frame task runs one call per plane and band of rows, on the
// CDEF output and, when loop restoration is used, on the deblocked frame
// too; calls write disjoint rows and may run in parallel. Taps left of the
// plane repeat column 0; taps right of it read the decoded samples up to
// the end of the last 4x4 unit and repeat the last of those. Away from
// the edges eight outputs are made at a time (AVX2 where the processor has
// it, else the scalar steps, vyr::video::SetVectorKernelsEnabled; the same
// samples for samples within the bit depth). Rows and columns outside
// either buffer are never touched. Nothing here throws or allocates.

#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/SamplePlanes.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <cstdint>

namespace vyr::video::av1
{
    // Rows [firstRow, endRow) of one plane, from the downscaled source
    // into the destination, whose planes are at least the upscaled width.
    void UpscaleRows(const SequenceHeader& sequence, const FrameHeader& header, const SamplePlanes& source,
                     const SamplePlanes& destination, uint32_t plane, int32_t firstRow, int32_t endRow) noexcept;
} // namespace vyr::video::av1
