#pragma once

// browser::style::SVGStyleSnapshot: the flat record of an element's computed
// style that the SVG renderer reads: the SVG presentation group and the few
// general properties SVG drawing needs, plus two values the caller stores in
// it unchanged. Building it copies strings and arrays; only
// core::OutOfMemory is raised.

#include "browser/style/SVGStyle.h"

#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;

    struct SVGStyleSnapshot
    {
        SVGStyle svg;
        // What currentcolor resolves to (red in the low byte).
        uint32_t colour = 0xff000000u;
        uint8_t displayed = 1;
        uint8_t visible = 1;
        float opacity = 1;
        // Both axes visible or auto (an SVG element treats auto as visible).
        uint8_t overflowVisible = 1;
        // The URL of a filter that is exactly one url() reference, else empty.
        core::String filterReference;
        float fontSize = 16;
        float number = 0;
        int32_t pair[2] = {0, 0};

        static SVGStyleSnapshot From(const ComputedStyle& style, float number, int32_t first, int32_t second);
    };
}
