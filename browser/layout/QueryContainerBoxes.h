#pragma once

// The snapshot of the size query containers after layout, read by the next style step: each
// container element's content size from the box tree. Nothing fails but allocation
// (core::OutOfMemory); runs on the page's thread.

#include "browser/style/CascadeLayers.h"

namespace browser::layout
{
    class LayoutBox;
}

namespace browser
{
    // Records the element of every box of a size query container (not
    // anonymous, an element's, container-type not normal, not inline, text or
    // table-related) with its content size; first record wins.
    void CollectQueryContainerBoxes(const layout::LayoutBox* box, QueryContainerSizeMap& sizes);
}
