#pragma once

// Small steps that the VP9 mode-info and motion-vector parsers share.
// Internal to the decoder; nothing here throws.

#include "vyr/video/PixelRows.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include <cstdint>
#include <cstring>

namespace vyr::video::vp9::parsing
{
    // Segment features as the header numbers them.
    inline constexpr uint32_t FeatureReferenceFrame = 2;
    inline constexpr uint32_t FeatureSkip = 3;

    // Block size codes and modes the parsers compare with.
    inline constexpr uint8_t Block4x8 = 1;
    inline constexpr uint8_t Block8x4 = 2;
    inline constexpr uint8_t Block8x8 = 3;
    inline constexpr uint8_t NearestMv = 10;
    inline constexpr uint8_t NearMv = 11;
    inline constexpr uint8_t ZeroMv = 12;
    inline constexpr uint8_t NewMv = 13;

    inline bool SegmentFeatureActive(const SegmentationParams& segmentation, uint32_t segment,
                                     uint32_t feature) noexcept
    {
        return segmentation.enabled && ((segmentation.featureMask[segment & 7] >> feature) & 1) != 0;
    }

    inline bool IsInter(const VP9Decoder::BlockInfo* info) noexcept
    {
        return info != nullptr && info->refFrame[0] > 0;
    }

    inline uint32_t Word(VP9Decoder::MotionVector v) noexcept
    {
        return uint32_t(uint16_t(v.row)) | uint32_t(uint16_t(v.col)) << 16;
    }

    inline bool Same(VP9Decoder::MotionVector a, VP9Decoder::MotionVector b) noexcept
    {
        return Word(a) == Word(b);
    }

    // Context bytes over a block: 1 to 16 of them. A fixed-size store
    // for each count a block can have, where a call into the run-time
    // library for every block and plane costs more than the fill.
    [[gnu::always_inline]] inline void FillContext(uint8_t* at, uint8_t value, uint32_t count) noexcept
    {
        if (count == 1)
            *at = value;
        else if (count == 2)
            std::memset(at, value, 2);
        else
            FillPixels(at, value, count);
    }

    // Whether any of the 1, 2, 4 or 8 context bytes over a transform block
    // of that size (0 to 3) is set: one load of a fixed size each, where a
    // loop over the bytes branched on the size for every byte.
    [[gnu::always_inline]] inline bool AnyContextSet(const uint8_t* at, uint32_t txSize) noexcept
    {
        switch (txSize)
        {
        case 0:
            return *at != 0;
        case 1:
        {
            uint16_t bytes;
            std::memcpy(&bytes, at, sizeof bytes);
            return bytes != 0;
        }
        case 2:
        {
            uint32_t bytes;
            std::memcpy(&bytes, at, sizeof bytes);
            return bytes != 0;
        }
        default:
        {
            uint64_t bytes;
            std::memcpy(&bytes, at, sizeof bytes);
            return bytes != 0;
        }
        }
    }
}
