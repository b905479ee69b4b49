#pragma once

// The WebP lossless (VP8L) bitstream decoder: transforms, colour cache,
// meta prefix codes and LZ77 backward references, into 32-bit ARGB pixels
// (alpha in bits 24-31, then red, green, blue). The container decodes "VP8L"
// chunks with it (ReadLosslessHeader, then DecodeImageStream from byte 5);
// the alpha chunk decoder decodes compressed alpha planes, header-less.
//
// Failures: vyr::graphics::webp::BadFormat with a message, the first fault
// ending the decode ("premature end of lossless bitstream" when bits past
// the end are consumed); core::OutOfMemory passes through.

#include "core/Array.h"

#include <cstdint>

namespace vyr::graphics::webp
{
    struct LosslessHeader
    {
        uint32_t width = 0;
        uint32_t height = 0;
        bool alphaHint = false;
    };

    // Reads the 5-byte header of a "VP8L" payload.
    LosslessHeader ReadLosslessHeader(const uint8_t* data, uint64_t size);

    struct PrefixCode;
    struct PrefixCodeGroup;

    class LosslessDecoder
    {
    public:
        // The bit reader starts at byte `position` of the data.
        LosslessDecoder(const uint8_t* data, uint64_t size, uint64_t position = 0) noexcept;

        // Decodes one image stream of width x height into `output` (ARGB,
        // raster order). Only a main image reads transforms and meta codes.
        void DecodeImageStream(uint32_t width, uint32_t height, bool mainImage, core::Array<uint32_t>& output);

    private:
        struct Transform;

        uint32_t ReadBits(uint32_t count);
        void Refill();
        void CheckNotPastEnd() const;
        uint32_t ReadSymbol(const PrefixCode& code);
        void ReadPrefixCode(uint32_t alphabetSize, PrefixCode& code);
        void ReadTransform(uint32_t& width, uint32_t height, Transform& transform);
        void DecodePixels(uint32_t width, uint32_t height, uint32_t cacheBits, const PrefixCodeGroup* groups,
                          const core::Array<uint32_t>* entropyImage, uint32_t prefixBits, uint32_t entropyWidth,
                          core::Array<uint32_t>& output);

        const uint8_t* m_data;
        uint64_t m_size;
        uint64_t m_position;
        uint64_t m_bits = 0;
        uint32_t m_bitCount = 0;
        uint32_t m_phantomBits = 0;
        uint32_t m_transformsSeen = 0;
    };
}
