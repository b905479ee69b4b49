#pragma once

// browser::style::ComputedStyle: the computed values of one element. This
// first form holds the transform group, which the transform code writes and
// reads, and the SVG presentation group, with their initial values; the rest
// of the record follows with the style resolver. Plain value type; copying
// shares math expressions.

#include "browser/css/Transform.h"
#include "browser/style/LengthPercentage.h"
#include "browser/style/SVGStyle.h"

#include <cstdint>

namespace browser::style
{
    struct ComputedStyle
    {
        css::TransformList transform;
        LengthPercentage transformOriginX = LengthPercentage::Percentage(50);
        LengthPercentage transformOriginY = LengthPercentage::Percentage(50);
        float transformOriginZ = 0;
        // 0 content-box, 1 border-box, 2 fill-box, 3 stroke-box, 4 view-box.
        uint8_t transformBox = 4;
        css::TranslateValue translate;
        css::RotateValue rotate;
        css::ScaleValue scale;
        uint8_t perspectiveSet = 0;
        float perspective = 0;
        LengthPercentage perspectiveOriginX = LengthPercentage::Percentage(50);
        LengthPercentage perspectiveOriginY = LengthPercentage::Percentage(50);
        // 1 preserve-3d.
        uint8_t transformStyle = 0;
        // 1 hidden.
        uint8_t backfaceVisibility = 0;

        SVGStyle svg;

        // Copies one transform property's fields; false for any other name.
        static bool CopyTransformProperty(ComputedStyle& destination, const ComputedStyle& source,
                                          core::StringView name)
        {
            return css::CopyTransformProperty(destination, source, name);
        }
    };
}
