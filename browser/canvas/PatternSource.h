#pragma once

// browser::canvas::Context2D::PatternSource: the paint source of a fill or
// stroke whose style is a CanvasPattern. MakeSource fills it with the
// pattern picture's pixels (borrowed: the drawing state holds the pattern,
// whose picture is never written), the matrix from device pixels to picture
// pixels (the inverse transform, then the inverse pattern transform), the
// smoothing flag and the repetition. Each pixel centre is mapped into the
// picture, wrapped on a repeating axis or made transparent outside a bounded
// one, and sampled nearest or bilinearly; a bounded edge fades over half a
// pixel, a repeating one blends across the seam. A whole-pixel translation
// copies pixels directly with the same results.
//
// Failure: none; Fill allocates nothing. An empty picture paints
// transparent; any coordinate on a repeating axis, however large or NaN,
// lands inside the picture.

#include "browser/canvas/Context2D.h"

namespace browser::canvas
{
    class Context2D::PatternSource final : public Context2D::Source
    {
    public:
        void Fill(int32_t y, int32_t x, int32_t n, const float* coverage, const SpanPlanes& planes) override;

        // Chooses the translation path or the sampling routine of the flags.
        void SampleSpan(bool repeatAlongX, bool repeatAlongY, int32_t y, int32_t x, const float* coverage,
                        int32_t count, const SpanPlanes& planes) const noexcept;
        void SampleTranslated(bool repeatAlongX, bool repeatAlongY, int32_t y, int32_t x, const float* coverage,
                              int32_t count, const SpanPlanes& planes) const noexcept;

        const uint8_t* pixels = nullptr;
        uint64_t pitch = 0;
        int32_t width = 0;
        int32_t height = 0;
        Matrix2D matrix;
        uint8_t smoothing = 1;
        uint8_t repeatX = 1;
        uint8_t repeatY = 1;
    };

    // a = d = 1, b = c = 0, whole e and f below 2^22 in magnitude.
    bool IsIntegerTranslation(const Matrix2D& matrix) noexcept;
}
