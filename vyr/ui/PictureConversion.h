#pragma once

// vyr::graphics::ConvertPictureToRGBA: the shown area of a decoded Y'CbCr
// 4:2:0 video picture as rows of R8G8B8A8 pixels. The video decoders use it
// for frames asked for as images, the painter for video frames it paints and
// the media player for still frames. The sample conversion (matrix, range,
// chroma siting) is the framework's converter; this picks the planes, the
// shown area and the sample width.

#include <cstdint>

namespace vyr::g2d
{
    struct VideoFrameRef;
}

namespace vyr::graphics
{
    // Writes the picture's height rows of width pixels to the destination
    // (pitch bytes apart), converted with the reference's colour
    // description. Nothing happens for a null picture or an empty one.
    void ConvertPictureToRGBA(const g2d::VideoFrameRef& picture, uint8_t* destination, uint64_t pitch);
}
