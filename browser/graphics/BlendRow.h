#pragma once

// Row routines of the image painter: a row of straight source colours (one
// PackedColour per destination pixel) blended into a row of premultiplied
// R8G8B8A8 pixels under a blend mode, and the gather that builds a row of
// picture pixels from a table of source columns. Every routine gives exactly
// the pixels of the one-pixel routine of its mode (Blend.h) applied to each
// destination pixel with that pixel's source colour, except that a source
// pixel whose alpha is 0 leaves its destination untouched.
//
// The 8-pixel members use AVX2 and may be called only when
// HasWidePixelPaths() is true; the composed routines check it themselves.
// Nothing here allocates, reports or throws.

#include "browser/graphics/Blend.h"

#include <cstdint>

namespace browser::graphics
{
    // The painter keeps one per drawing operation.
    using BlendRowFunction = void (*)(void* destination, const void* source, uint64_t count) noexcept;

    // Composed routines of modes 0 to 4 (8 pixels, then 4, then one by one).
    void BlendRowNormal(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowMultiply(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowScreen(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowDarken(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowLighten(void* destination, const void* source, uint64_t count) noexcept;

    // Their members: the wide ones do count rounded down to 8 (AVX2) or 4
    // (SSE2) pixels and return that number.
    uint64_t BlendRowNormal8(void* destination, const void* source, uint64_t count) noexcept;
    uint64_t BlendRowMultiply8(void* destination, const void* source, uint64_t count) noexcept;
    uint64_t BlendRowScreen8(void* destination, const void* source, uint64_t count) noexcept;
    uint64_t BlendRowDarken8(void* destination, const void* source, uint64_t count) noexcept;
    uint64_t BlendRowLighten8(void* destination, const void* source, uint64_t count) noexcept;
    uint64_t BlendRowNormal4(void* destination, const void* source, uint64_t count) noexcept;
    uint64_t BlendRowMultiply4(void* destination, const void* source, uint64_t count) noexcept;
    uint64_t BlendRowScreen4(void* destination, const void* source, uint64_t count) noexcept;
    uint64_t BlendRowDarken4(void* destination, const void* source, uint64_t count) noexcept;
    uint64_t BlendRowLighten4(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowNormal1(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowMultiply1(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowScreen1(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowDarken1(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowLighten1(void* destination, const void* source, uint64_t count) noexcept;

    // Modes 5 to 11, pixel by pixel.
    void BlendRowOverlay(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowColourDodge(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowColourBurn(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowHardLight(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowSoftLight(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowDifference(void* destination, const void* source, uint64_t count) noexcept;
    void BlendRowExclusion(void* destination, const void* source, uint64_t count) noexcept;

    // The routine of modes 5 to 11, and BlendRowNormal1 for every other value
    // (the painter takes the routines of modes 0 to 4 itself).
    BlendRowFunction SelectBlendRow(BlendMode mode) noexcept;

    // Destination pixel i becomes source pixel columns[i]; only the indexed
    // source pixels are read.
    void GatherPixels(void* destination, const void* source, const uint32_t* columns, uint64_t count) noexcept;
}
