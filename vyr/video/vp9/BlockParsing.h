#pragma once

// Small steps that the VP9 mode-info and motion-vector parsers share.
// Internal to the decoder; nothing here throws.

#include "vyr/video/vp9/VP9Decoder.h"

#include <cstdint>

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
}
