#pragma once

// The colours the borders of a style are drawn in, for painting, collapsed table borders and SVG:
// top, right, bottom, left, with the current colour and colour text that needs it resolved against
// the style's color (text that no longer parses gives transparent black). Nothing fails.

#include "browser/style/BackgroundLayers.h"

#include <array>

namespace browser::paint
{
    inline std::array<style::Rgba, 4> UsedBorderColours(const style::ComputedStyle& style)
    {
        return style::BorderColours(style);
    }
}
