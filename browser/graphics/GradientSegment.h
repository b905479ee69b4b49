#pragma once

// browser::graphics::GradientSegment: the colours of gradient positions that
// lie in one stop segment, interpolated linearly in premultiplied space and
// written as straight PackedColour values. The 8-position routine uses AVX2
// and may be called only when HasWidePixelPaths() is true; all three give
// identical colours. Nothing here allocates, reports or throws.

#include "browser/graphics/Blend.h"

#include <cstdint>

namespace browser::graphics
{
    struct GradientSegment
    {
        // The start colour: red, green, blue on 0-255 times the start alpha,
        // and that alpha on 0-1.
        float red = 0;
        float green = 0;
        float blue = 0;
        float alpha = 0;
        // The end colour in the same form minus the start colour.
        float redSlope = 0;
        float greenSlope = 0;
        float blueSlope = 0;
        float alphaSlope = 0;

        // Convert count rounded down to 8 (4) positions; return that number.
        uint64_t InterpolateRow8(float start, float length, const float* positions, uint64_t count, PackedColour* out) const noexcept;
        uint64_t InterpolateRow4(float start, float length, const float* positions, uint64_t count, PackedColour* out) const noexcept;
        // All count positions, 4 at a time while 4 remain, then one by one.
        void InterpolateRow(float start, float length, const float* positions, uint64_t count, PackedColour* out) const noexcept;
    };
}
