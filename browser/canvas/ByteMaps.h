#pragma once

// browser::canvas byte maps: what a compositing routine makes of one input
// byte, held as a 256-entry table, and the closed forms of such a table that
// SSE2 applies sixteen bytes at a time:
//
//     out = ((x * multiplier + offset) >> 15) | constant, or, where it fits,
//     out = round(x * scale / 255) | constant (the cheaper of the two),
//     x = input, or 255 - input when flip is set.
//
// FitByteMap returns a form only when it gives all 256 entries of the table
// exactly, so the form and the table are interchangeable byte for byte; a
// table without such a form stays a table. The SSE2 routines assume only
// SSE2 (part of every x86-64 processor); ApplyByteTables is their one-pixel
// twin. Nothing here allocates, reports or throws; no pointer needs any
// alignment.

#include <cstdint>

namespace browser::canvas
{
    struct ByteMapForm
    {
        int16_t multiplier = 0;
        int16_t offset = 0;
        uint8_t flip = 0;
        uint8_t constant = 0;
        // The scale of the second form, -1 when it does not fit.
        int16_t scale = -1;
    };

    // One form per byte of a pixel (R, G, B, A in memory).
    struct PixelByteMaps
    {
        ByteMapForm channel[4];
    };

    // The form of the table, if it has one. slope: the table's expected rise
    // per input step (0 to 1, either way round; a table whose steps round
    // exact halves by float noise has no form); only multipliers next to
    // slope x 2^15 are tried, so a wrong slope makes the fit fail, never
    // succeed wrongly.
    bool FitByteMap(const uint8_t table[256], double slope, ByteMapForm& form) noexcept;

    // The form's value for one input byte.
    uint8_t ApplyByteMap(const ByteMapForm& form, uint32_t input) noexcept;

    // Every byte of count pixels through its channel's form (the scaled form
    // when all four channels have one). The SSE2 loop takes four pixels a
    // step and returns how many it did (count rounded down to a multiple of
    // 4); the rest is the caller's.
    int64_t ApplyByteMaps4(uint8_t* pixels, int64_t count, const PixelByteMaps& maps) noexcept;

    // The same through the tables, one pixel at a time (any count).
    void ApplyByteTables(uint8_t* pixels, int64_t count, const uint8_t (&tables)[4][256]) noexcept;

    // Pixels made from their alpha byte alone: byte c of each pixel becomes
    // maps.channel[c] applied to the pixel's alpha (byte 3).
    // AlphaByteMapsFit: whether the vector loop serves the maps (every form
    // a multiplier form or a constant, the multiplier forms of one flip).
    // ApplyAlphaByteMaps takes eight pixels a step with AVX2 where
    // graphics::HasWidePixelPaths() allows, four with SSE2 otherwise and for
    // the rest of the eight, and returns how many it did (count rounded down
    // to a multiple of 4); ApplyAlphaByteMapsScalar is its one-pixel twin
    // (any count) and gives the same bytes.
    bool AlphaByteMapsFit(const PixelByteMaps& maps) noexcept;
    int64_t ApplyAlphaByteMaps(uint8_t* pixels, int64_t count, const PixelByteMaps& maps) noexcept;
    void ApplyAlphaByteMapsScalar(uint8_t* pixels, int64_t count, const PixelByteMaps& maps) noexcept;
}
