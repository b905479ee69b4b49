#pragma once

// browser::canvas Porter-Duff bytes: "source-atop", "destination-over",
// "destination-atop" and "xor" of one solid premultiplied colour over fully
// covered premultiplied R8G8B8A8 pixels, in 8-bit integers. Each of the four
// is, per channel c with S the colour's byte and d, da the pixel's bytes,
//
//     out = min((S * F + d * K + 127) / 255, 255),
//     F = da or 255 - da, K = 255 - Sa, 255 or Sa (a constant per fill),
//
// one division rounded to nearest, the sum saturating at 65535 as the 16-bit
// lanes do. Against the float span compositors a byte may differ by 1 (the
// colour is rounded to bytes first, as the 8-bit peers do).
//
// ApplyPorterDuffBytes takes eight pixels a step with AVX2 where
// graphics::HasWidePixelPaths() allows, four with SSE2 (every x86-64
// processor) otherwise and for the rest of the eight, and the last count mod
// 4 pixels one at a time; ApplyPorterDuffBytesScalar is its one-pixel twin
// and gives the same bytes. Nothing here allocates, reports or throws; no
// pointer needs any alignment.

#include "browser/canvas/CompositeOperation.h"

#include <cstdint>

namespace browser::canvas
{
    struct PorterDuffBytes
    {
        // The colour times the global alpha, R, G, B, A, rounded to bytes.
        uint8_t source[4] = {};
        // K of the formula above.
        uint8_t keep = 0;
        // F is 255 - da rather than da.
        uint8_t flipAlpha = 0;
        // Alpha 255 in every result (an opaque surface).
        uint8_t opaque = 0;
        // Every pixel keeps its bytes (a bounded operation of a source that
        // is transparent in floats).
        uint8_t nothing = 0;
    };

    // True for the four operations above.
    bool HasPorterDuffBytes(CompositeOperation op) noexcept;

    // The form of op for the premultiplied float colour (what the spans hold
    // at coverage 1) under the global alpha; false for any other operation.
    bool MakePorterDuffBytes(CompositeOperation op, const float* premultipliedColour, float globalAlpha, bool opaque,
                             PorterDuffBytes& form) noexcept;

    void ApplyPorterDuffBytes(uint8_t* pixels, int64_t count, const PorterDuffBytes& form) noexcept;
    void ApplyPorterDuffBytesScalar(uint8_t* pixels, int64_t count, const PorterDuffBytes& form) noexcept;

    // "lighter" of one colour's bytes (add: R, G, B, A from the low byte)
    // over fully covered pixels: min(d + add, 255) per byte. AddBytes takes
    // eight pixels a step with AVX2 where graphics::HasWidePixelPaths()
    // allows, four with SSE2 otherwise and for the rest of the eight, then
    // one at a time; AddBytesScalar is its twin.
    void AddBytes(uint8_t* pixels, int64_t count, uint32_t add) noexcept;
    void AddBytesScalar(uint8_t* pixels, int64_t count, uint32_t add) noexcept;

    // "lighter" of one colour's bytes (add: R, G, B, A from the low byte)
    // under clip weights: w = trunc(255 m + 0.5) clamped to 0..255 (NaN 0),
    // r = min(d + add, 255) and out = d + ((r - d) w + 127) / 255 per byte,
    // alpha 255 when opaque. For weights in (0, 1]: the caller keeps the
    // pixels of the others itself. AddWeightedBytes takes four pixels a step
    // (SSE2) and the rest one at a time; AddWeightedBytesScalar is its twin.
    void AddWeightedBytes(uint8_t* pixels, const float* weights, int64_t count, uint32_t add, bool opaque) noexcept;
    void AddWeightedBytesScalar(uint8_t* pixels, const float* weights, int64_t count, uint32_t add,
                                bool opaque) noexcept;

    // A pixel that does not depend on the destination ("copy" or "clear" of
    // one colour: target, R, G, B, A from the low byte) under clip weights:
    // w as above and out = (d (255 - w) + t w + 127) / 255 per byte, alpha
    // 255 when opaque. For weights in (0, 1): the caller keeps the pixels of
    // weight 0 and writes those of weight 1 itself. LerpWeightedBytes takes
    // four pixels a step (SSE2) and the rest one at a time in the same
    // lanes; LerpWeightedBytesScalar is its twin.
    void LerpWeightedBytes(uint8_t* pixels, const float* weights, int64_t count, uint32_t target, bool opaque) noexcept;
    void LerpWeightedBytesScalar(uint8_t* pixels, const float* weights, int64_t count, uint32_t target,
                                 bool opaque) noexcept;
}
