#pragma once

// Text painting of the 2D context. The canvas bindings lay the text out and
// have the font system draw it into an 8-bit coverage image at the device
// scale; SampleTextImage resamples that image through the inverse transform
// into a coverage mask over device pixels, and Context2D::DrawTextMask paints
// the mask with the fill or stroke style through Draw, so text obeys the
// transform, clip, alpha, operation and shadow. strokeText strokes the
// glyphs' outlines as a path instead; only where the measurer has no outlines
// does it paint the glyph coverage itself with the stroke style.
//
// Failure: nothing is reported and nothing allocates in the sampler; sample
// positions that are not finite, or far outside the image, give coverage 0.

#include "browser/canvas/Context2D.h"

namespace browser::canvas
{
    struct TextSampling
    {
        // One coverage byte per image pixel, row by row.
        const uint8_t* image = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        // Device pixels to user space.
        Matrix2D inverse;
        // The user-space point of the text's origin after alignment and baseline.
        double originX = 0;
        double originY = 0;
        // 1, or maxWidth over the text's width when the text is wider.
        double horizontalScale = 1;
        // Image pixels per user unit (at least 0.01).
        float imageScale = 1;
        // The image's top-left corner relative to the origin, in image pixels.
        int32_t imageOffsetX = 0;
        int32_t imageOffsetY = 0;
    };

    // columns x rows coverage bytes, row by row, of the device pixels from
    // (left, top): each centre mapped into the image and sampled bilinearly,
    // image pixels outside it counting as 0.
    void SampleTextImage(const TextSampling& record, int32_t left, int32_t top, int32_t columns, int32_t rows,
                         uint8_t* out) noexcept;
    // Whether SampleTextImage of the rectangle gives the image's own bytes, row by row: the
    // rectangle is the image's size and its pixels fall on the image's pixels one for one.
    bool TextImageIsTheSample(const TextSampling& record, int32_t left, int32_t top, int32_t columns,
                              int32_t rows) noexcept;
    // The same, every pixel through the bilinear sampling: the twin the copying shortcut for
    // untransformed text at whole coordinates is tested against.
    void SampleTextImageBilinear(const TextSampling& record, int32_t left, int32_t top, int32_t columns, int32_t rows,
                                 uint8_t* out) noexcept;
}
