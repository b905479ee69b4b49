#pragma once

// vyr::video::av1::BadFormat: the AV1 decoder's error for malformed input,
// "BadFormat: message" with a short lower-case message and no full stop.

#include "vyr/video/VideoException.h"

#include <cstdint>

namespace vyr::video::av1
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::video::VideoException, "BadFormat");

    // The largest frame taken (level 6.3): 16384 wide, 8704 high and
    // 35,651,584 samples. A larger one is refused before anything is sized
    // from it.
    inline constexpr uint32_t MaxFrameWidth = 16384;
    inline constexpr uint32_t MaxFrameHeight = 8704;
    inline constexpr uint64_t MaxFrameSamples = 35651584;

    inline bool IsFrameSizeTaken(uint32_t width, uint32_t height) noexcept
    {
        return width <= MaxFrameWidth && height <= MaxFrameHeight &&
               uint64_t(width) * uint64_t(height) <= MaxFrameSamples;
    }

    // BadFormat "a frame of {width} x {height} is larger than the decoder
    // takes".
    [[noreturn]] void ThrowFrameTooLarge(uint32_t width, uint32_t height);
}
