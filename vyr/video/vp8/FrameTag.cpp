/*
 * Reads the little-endian frame tag and, on key frames, the start code and size, checking each
 * length before the bytes it covers are read.
 */
#include "vyr/video/vp8/FrameTag.h"

namespace vyr::video::vp8
{
    void ParseFrameTag(const uint8_t* data, uint64_t size, bool hasPrevious, uint32_t previousWidth,
                       uint32_t previousHeight, FrameTag& tag)
    {
        if (size < 3)
            throw BadFormat("frame too short");
        // The bytes 16, 2, 0 give 528: bit 0 clear means a key frame, version 0, shown, and a
        // first partition of 528 >> 5 = 16 bytes.
        const uint32_t bits = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
        tag.keyFrame = (bits & 1) == 0;
        tag.version = (bits >> 1) & 7;
        tag.showFrame = ((bits >> 4) & 1) != 0;
        tag.firstPartitionSize = bits >> 5;
        if (tag.version > 3)
            throw BadFormat("unknown version");
        if (!tag.keyFrame)
        {
            if (!hasPrevious)
                throw BadFormat("inter frame without a key frame before it");
            tag.width = previousWidth;
            tag.height = previousHeight;
            tag.headerSize = 3;
        }
        else
        {
            if (size < 10)
                throw BadFormat("key frame too short");
            if (data[3] != 157 || data[4] != 1 || data[5] != 42)
                throw BadFormat("invalid key frame start code");
            // The two scaling bits above the 14 size bits are ignored.
            tag.width = (uint32_t(data[6]) | uint32_t(data[7]) << 8) & 0x3FFF;
            tag.height = (uint32_t(data[8]) | uint32_t(data[9]) << 8) & 0x3FFF;
            if (tag.width == 0 || tag.height == 0)
                throw BadFormat("zero sized frame");
            tag.headerSize = 10;
        }
        // Rounds up to whole macroblocks: a width of 16 gives 1 column, 17 gives 2.
        tag.macroblockColumns = (tag.width + 15) >> 4;
        tag.macroblockRows = (tag.height + 15) >> 4;
        // size is at least headerSize by the checks above, so the unsigned difference cannot wrap.
        if (tag.firstPartitionSize > size - tag.headerSize)
            throw BadFormat("first partition runs past the end of the frame");
    }
}
