#pragma once

// A counted reference to an SVG Picture, for holders that need no more of
// the render tree than the name (decoders, caches, display lists).

#include "core/Pointer.h"

namespace browser::svg
{
    class Picture;

    // Adds and drops references on a Picture's own atomic count.
    struct PictureCounter
    {
        static void AddRef(Picture* picture) noexcept;
        static void Release(Picture* picture) noexcept;
    };
    using PictureRef = core::RCPtr<Picture, PictureCounter>;
}
