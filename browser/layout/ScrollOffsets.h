#pragma once

// browser::layout::ScrollOffsets: where scroll containers are scrolled to and how far they can
// be, as the page keeps them. Sticky positioning follows them; painting reads them through
// paint::ScrollSource, which adds whether scrollbars are painted.

#include "core/Vector.h"

namespace browser::layout
{
    class LayoutBox;

    class ScrollOffsets
    {
    public:
        virtual ~ScrollOffsets() = default;
        // The box's effective scroll offset, (0, 0) for a box that does not scroll.
        virtual core::Vector2<float> ScrollOffset(const LayoutBox& box) = 0;
        // The box's largest scroll offset per axis.
        virtual core::Vector2<float> ScrollRange(const LayoutBox& box) = 0;
    };
}
