#pragma once

// browser::style::SVGStyle: the SVG presentation group of a computed style
// (fill, stroke and the rest) with its initial values; the SVG value code
// parses declarations into it. SpecifiedColour is a colour as the colour
// parser leaves it: ARGB, or text kept for resolution against the current
// colour.

#include "browser/css/SvgValues.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    struct SpecifiedColour
    {
        // Alpha in the top byte.
        uint32_t argb = 0xff000000u;
        core::String text;
        friend bool operator==(const SpecifiedColour&, const SpecifiedColour&) = default;
    };
}

namespace browser::style
{
    // A fill or stroke as the style holds it (the render tree's resolved paint is svg::Paint).
    struct SVGPaint
    {
        // 0 none, 1 colour, 2 URL reference, 3 context-fill, 4 context-stroke.
        uint8_t kind = 1;
        style::SpecifiedColour colour;
        core::String url;
        bool hasFallback = false;
        friend bool operator==(const SVGPaint&, const SVGPaint&) = default;
    };
}

namespace browser::style
{
    struct SVGStyle
    {
        SVGPaint fill;
        float fillOpacity = 1;
        uint8_t fillRule = 0;
        SVGPaint stroke = [] {
            SVGPaint none;
            none.kind = 0;
            return none;
        }();
        float strokeOpacity = 1;
        svg::Length strokeWidth{1, svg::LengthUnit::None};
        uint8_t strokeLinecap = 0;
        uint8_t strokeLinejoin = 0;
        float strokeMiterlimit = 4;
        core::Array<svg::Length> strokeDasharray;
        svg::Length strokeDashoffset;
        uint8_t clipRule = 0;
        SpecifiedColour stopColor;
        float stopOpacity = 1;
        core::String clipPath;
        core::String mask;
        SpecifiedColour floodColor;
        float floodOpacity = 1;
        // 1 "linearrgb"; 0 "auto" and "srgb".
        uint8_t colorInterpolationFilters = 1;

        // Copies the field or fields of one property (by its index in the presentation table).
        static void CopyProperty(uint8_t property, SVGStyle& destination, const SVGStyle& source);
        friend bool operator==(const SVGStyle&, const SVGStyle&) = default;
    };
}
