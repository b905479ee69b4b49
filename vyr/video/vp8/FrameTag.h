#pragma once

// The uncompressed start of a VP8 frame (RFC 6386 section 9.1): the 3-byte
// frame tag and, on key frames, the start code and picture size. Throws
// vyr::video::vp8::BadFormat with the reason when the packet cannot start a
// frame; nothing else fails.

#include "vyr/video/VideoException.h"

#include <cstdint>

namespace vyr::video::vp8
{
    // The decoder's error: "BadFormat: reason".
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::video::VideoException, "BadFormat");

    struct FrameTag
    {
        bool keyFrame = false;
        uint32_t version = 0;
        bool showFrame = false;
        uint32_t firstPartitionSize = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t macroblockColumns = 0;
        uint32_t macroblockRows = 0;
        // Bytes before the first partition: 10 on key frames, else 3.
        uint32_t headerSize = 0;
    };

    // Inter frames take the size of the previous frame; hasPrevious false
    // means no key frame came before.
    void ParseFrameTag(const uint8_t* data, uint64_t size, bool hasPrevious, uint32_t previousWidth,
                       uint32_t previousHeight, FrameTag& tag);
}
