#pragma once

// Scroll position arithmetic shared by the page and its views: snapping an offset to the device
// pixel grid inside [0, maximum], and the view start that brings a target span into a view with
// a given alignment. Pure functions; nothing fails or throws. NaN, infinite and negative offsets
// snap to 0.

#include <cstdint>

namespace browser::graphics
{
    // Alignments of a target inside its view.
    constexpr uint8_t kScrollAlignStart = 0;
    constexpr uint8_t kScrollAlignCenter = 1;
    constexpr uint8_t kScrollAlignEnd = 2;
    constexpr uint8_t kScrollAlignNearest = 3;
    // The view stays where it is while any of the target shows in it; a target wholly outside it
    // comes to its middle (a focus that moves out of sight).
    constexpr uint8_t kScrollAlignCenterIfHidden = 4;

    // The value on the grid of 1/scale pixels, limited to [0, maximum]; the maximum is never negative.
    float RoundToDevicePixels(float value, float maximum, float scale) noexcept;
    // The new view start that shows the target [targetStart, targetStart + targetSize) in a view
    // of viewSize starting at viewStart; an unknown alignment counts as nearest. A view without
    // size shows nothing: kScrollAlignCenterIfHidden keeps its start.
    float AlignScrollPosition(float targetStart, float targetSize, float viewStart, float viewSize,
                              uint8_t alignment) noexcept;
}
