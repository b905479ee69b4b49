#pragma once

// The still-picture side of WebP: the decoded form of one bitstream
// (DecodedImage), the lossy "VP8 " key-frame decoder built on the VP8 core,
// and the "ALPH" alpha plane decoder.
//
// Failures: vyr::graphics::webp::BadFormat with a message; a compressed
// alpha plane fails as the lossless decoder does. core::OutOfMemory passes.

#include "core/Array.h"

#include <cstdint>

namespace vyr::graphics::webp
{
    // One decoded bitstream: RGBA bytes, rows packed without gaps.
    struct DecodedImage
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint8_t hasAlpha = 0;
        core::Array<uint8_t> pixels;
    };

    // Decodes a "VP8 " payload, with the "ALPH" payload when one is given
    // (alpha null: opaque).
    void DecodeLossyImage(const uint8_t* data, uint64_t size, const uint8_t* alpha, uint64_t alphaSize,
                          DecodedImage& output);

    // RGB of one Y, U, V sample (14-bit fixed point, as the format's
    // reference conversion).
    void YuvToRgb(int32_t y, int32_t u, int32_t v, uint8_t* rgb);

    // Decodes an "ALPH" payload into width x height bytes at `plane`.
    void DecodeAlpha(const uint8_t* data, uint64_t size, uint32_t width, uint32_t height, uint8_t* plane);
}
