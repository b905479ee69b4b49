#pragma once

// browser::canvas::CompositeOperation: the 27 composite operations of the 2D
// canvas (0 "source-over" to 26 "luminosity") with their names, and the span
// compositors that blend a run of premultiplied float colour into
// premultiplied R8G8B8A8 pixels under one operation, the global alpha and,
// in the masked family, a per-pixel clip coverage.
//
// Every compositor gives the bytes of its one-pixel scalar rule: the wide
// routines (eight pixels a step, AVX2 with FMA, chosen at run time and off
// while graphics::AllowWidePixelPaths(false) is in force) hand the last
// count mod 8 pixels to the scalar routine of the same operation. A NaN
// coverage leaves its pixel untouched, a NaN source alpha leaves it untouched
// under a bounded operation, and any other NaN gives a 0 byte. Nothing here
// allocates, reports or throws; no pointer needs any alignment.

#include "core/String.h"

#include <cstdint>

namespace browser::canvas
{
    using CompositeOperation = uint8_t;

    inline constexpr CompositeOperation CompositeOperationCount = 27;
    inline constexpr CompositeOperation SourceOverOperation = 0;
    inline constexpr CompositeOperation CopyOperation = 9;
    inline constexpr CompositeOperation ClearOperation = 11;

    // Four arrays of count floats, premultiplied R, G, B and A with the
    // shape's coverage already multiplied in (not the global alpha).
    struct SpanPlanes
    {
        float* r = nullptr;
        float* g = nullptr;
        float* b = nullptr;
        float* a = nullptr;

        // Elements from .. to - 1 of all four planes become 0.
        void ZeroRange(int64_t from, int64_t to) const noexcept;
        // The planes moved on by count elements.
        SpanPlanes Advanced(int64_t count) const noexcept { return {r + count, g + count, b + count, a + count}; }
    };

    // One row run: pixels points at byte 0 of the first destination pixel;
    // coverage (count floats) is read only by the masked family. A count of 0
    // or less does nothing; only count pixels are touched.
    using SpanCompositor = void (*)(uint8_t* pixels, const SpanPlanes& source, const float* coverage, int32_t count,
                                    float globalAlpha, bool opaque) noexcept;

    // The name of the operation (27 or more: "source-over").
    core::StringView CompositeOperationName(CompositeOperation op) noexcept;
    // The id of a name, compared byte for byte (case-sensitive); false when no
    // name matches.
    bool FindCompositeOperation(core::StringView name, CompositeOperation& out) noexcept;
    // False for the six operations that change pixels where the source is
    // transparent: "source-in", "source-out", "destination-in",
    // "destination-atop", "copy" and "clear".
    bool IsBoundedOperation(CompositeOperation op) noexcept;
    // False for "hue", "saturation", "color" and "luminosity".
    bool IsSeparableOperation(CompositeOperation op) noexcept;

    // The compositor of the operation in the masked (coverage array) or the
    // unmasked family; an id of 27 or more selects source-over. The wide
    // routine when the processor has AVX2 and FMA and wide paths are allowed.
    SpanCompositor SelectSpanCompositor(CompositeOperation op, bool masked) noexcept;
    // The one-pixel-at-a-time routine, whatever the processor (tests).
    SpanCompositor SelectScalarSpanCompositor(CompositeOperation op, bool masked) noexcept;
    // True when the eight-pixel float paths of the canvas may run now.
    bool HasWideSpanPaths() noexcept;

    namespace detail
    {
        // The eight-lane routine (null without a wide build); call only when
        // HasWideSpanPaths() is true.
        SpanCompositor WideSpanCompositor(CompositeOperation op, bool masked) noexcept;
    }
}
