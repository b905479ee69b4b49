#pragma once

// What the view painter reads of a browser::Page beside its display list: the live pictures that
// stand for playing videos, each with its current decoded frame. Canvas pictures are plain image
// pointers and need no record.
//
// The records hold counted frames; copying one takes another reference. Nothing here fails but
// allocation (core::OutOfMemory).

#include "vyr/video/VideoCompositor.h"

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace browser
{
    struct PageLiveImage
    {
        // The picture that image items name for the video.
        const vyr::graphics::Image* key = nullptr;
        vyr::g2d::VideoFrameRef frame;
        // Moves whenever the frame's pixels change.
        uint64_t generation = 0;
    };
}
