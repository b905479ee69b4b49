#pragma once

// vyr::video::DecodedPicture: one decoded Y'CbCr 4:2:0 video picture as the
// media decoders hand it on. Shared between the decoder and whoever shows it
// through counted references (core::RCPtr, atomic count); readers never
// change a picture.

#include "core/Array.h"
#include "core/Pointer.h"

#include <cstdint>

namespace vyr::video
{
    struct DecodedPicture : core::detail::AtomicCountedRecord
    {
        enum Plane : uint32_t
        {
            Y = 0,
            U = 1,
            V = 2,
        };

        // The shown area, in luma samples.
        int32_t width = 0;
        int32_t height = 0;
        // Above 8 each sample takes two bytes (little-endian, in the low bits).
        int32_t bitDepth = 8;
        // The shown area's first luma column and row within the planes.
        uint32_t firstColumn = 0;
        uint32_t firstRow = 0;
        // U and V hold (width + 1) / 2 by (height + 1) / 2 samples of the
        // shown area (4:2:0).
        core::Array<uint8_t> planes[3];
        // Row strides, in samples.
        uint64_t strides[3] = {};

        uint32_t BytesPerSample() const noexcept { return bitDepth > 8 ? 2 : 1; }
    };
}
