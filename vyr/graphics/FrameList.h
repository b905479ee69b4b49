#pragma once

// The frame list of the animated picture readers (GIF, WebP): one
// full-canvas image per frame, in order. AppendFrame moves the image in,
// doubling the capacity when the list is full; appending an element of the
// list itself is valid. core::OutOfMemory when the list cannot grow, the list
// then unchanged.

#include "core/Array.h"
#include "vyr/graphics/Image.h"

namespace vyr::graphics
{
    using FrameList = core::Array<Image>;

    inline void AppendFrame(FrameList& frames, Image&& image) { frames.PushBack(std::move(image)); }
}
