#pragma once

// The innermost pixel routines of the image painter: one straight colour
// blended into a run of premultiplied R8G8B8A8 pixels under one of twelve
// blend modes (the CSS mix-blend-mode keywords "normal" to "exclusion").
// Integer arithmetic divides by 255 rounding down after adding 127, and every
// path (8 pixels, 4 pixels, one pixel) gives bit-identical pixels.
//
// The 8-pixel routines use 256-bit integer vectors (AVX2): callers go through
// FillSpan, which takes them only when the processor offers AVX2
// (HasWidePixelPaths) and otherwise uses the 128-bit and one-pixel paths.
// Calling an 8-pixel routine directly on a processor without AVX2 is a fault.
// Nothing here allocates, reports or throws.

#include <cstdint>

namespace browser::graphics
{
    // A straight colour: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31
    // (the bytes of an R8G8B8A8 pixel in memory).
    using PackedColour = uint32_t;

    // 0 normal, 1 multiply, 2 screen, 3 darken, 4 lighten, 5 overlay,
    // 6 colour dodge, 7 colour burn, 8 hard light, 9 soft light,
    // 10 difference, 11 exclusion; every other value blends as normal.
    using BlendMode = uint8_t;

    constexpr PackedColour PackColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a) noexcept
    {
        return (r & 255) | (g & 255) << 8 | (b & 255) << 16 | (a & 255) << 24;
    }

    // Whether the 256-bit routines are used: the processor offers AVX2
    // (checked once) and they have not been turned off.
    bool HasWidePixelPaths() noexcept;
    // Turns the 256-bit routines off or back on for the whole process, so
    // that tests can run the paths a processor without AVX2 takes.
    void AllowWidePixelPaths(bool allowed) noexcept;

    // Blends the colour into count pixels; does nothing when its alpha is 0.
    void FillSpan(void* pixels, uint64_t count, PackedColour colour, BlendMode mode) noexcept;
    // The same one pixel at a time: modes 5 to 11 by their routines, all others as normal.
    void FillSpanScalar(void* pixels, uint64_t count, PackedColour colour, BlendMode mode) noexcept;

    // One-pixel routines of each mode, applied to every pixel of the run.
    void BlendNormal(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendMultiply(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendScreen(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendDarken(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendLighten(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendOverlay(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendColourDodge(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendColourBurn(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendHardLight(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendSoftLight(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendDifference(void* pixels, uint64_t count, PackedColour colour) noexcept;
    void BlendExclusion(void* pixels, uint64_t count, PackedColour colour) noexcept;

    // Wide routines of modes 0 to 4: they do count rounded down to a multiple
    // of 8 (AVX2) or 4 (SSE2) pixels and return that number.
    uint64_t FillNormal8(void* pixels, uint64_t count, PackedColour colour) noexcept;
    uint64_t FillMultiply8(void* pixels, uint64_t count, PackedColour colour) noexcept;
    uint64_t FillScreen8(void* pixels, uint64_t count, PackedColour colour) noexcept;
    uint64_t FillDarken8(void* pixels, uint64_t count, PackedColour colour) noexcept;
    uint64_t FillLighten8(void* pixels, uint64_t count, PackedColour colour) noexcept;
    uint64_t FillNormal4(void* pixels, uint64_t count, PackedColour colour) noexcept;
    uint64_t FillMultiply4(void* pixels, uint64_t count, PackedColour colour) noexcept;
    uint64_t FillScreen4(void* pixels, uint64_t count, PackedColour colour) noexcept;
    uint64_t FillDarken4(void* pixels, uint64_t count, PackedColour colour) noexcept;
    uint64_t FillLighten4(void* pixels, uint64_t count, PackedColour colour) noexcept;

    // Channel functions of modes 5 to 11 (single precision), each giving the
    // blended byte. These three take the source channel and the
    // un-premultiplied backdrop channel, both 0-255:
    uint8_t OverlayChannel(uint32_t source, uint32_t backdrop) noexcept;
    uint8_t HardLightChannel(uint32_t source, uint32_t backdrop) noexcept;
    uint8_t SoftLightChannel(uint32_t source, uint32_t backdrop) noexcept;
    // These take the source channel, the premultiplied backdrop channel and
    // the backdrop alpha, and un-premultiply and mix with the backdrop alpha
    // themselves; both shapes give the same bytes.
    uint8_t ColourDodgeChannel(uint32_t source, uint32_t backdrop, uint32_t backdropAlpha) noexcept;
    uint8_t ColourBurnChannel(uint32_t source, uint32_t backdrop, uint32_t backdropAlpha) noexcept;
    uint8_t DifferenceChannel(uint32_t source, uint32_t backdrop, uint32_t backdropAlpha) noexcept;
    uint8_t ExclusionChannel(uint32_t source, uint32_t backdrop, uint32_t backdropAlpha) noexcept;
}
