#pragma once

// browser::layout::LayOut: lays a whole box tree out for a viewport. It sets up the initial
// containing block (the viewport) and a layout context per pass, lays out the root box in flow
// (or as a float, or as a positioned box), then the absolutely and fixed positioned boxes, and
// repeats the pass while a formatting context asks for another one, at most eight times in all;
// finally it applies sticky offsets for the scroll position. The box queries the page asks of the
// finished tree (scrollable overflow, body box, containing box, scroll containers, sticky
// offsets) are members of browser::layout::LayoutBox.
//
// LayOut changes the tree in place and keeps nothing beyond the call. It raises
// core::OutOfMemory and passes on the measurer's failures; the thread's layout run and pass
// numbers are restored on every way out. A null root lays out nothing.

#include "browser/layout/LayoutBox.h"

namespace browser::layout
{
    class TextMeasurer;

    // The most passes one LayOut runs.
    inline constexpr uint32_t kMaxLayoutPasses = 8;

    void LayOut(LayoutBox* root, float viewportWidth, float viewportHeight, TextMeasurer* measurer, float scrollX,
                float scrollY);
}
