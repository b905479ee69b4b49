#pragma once

// Helpers the PNG tests share: fixture files, decoding from bytes, the pixel
// formula of tools/make-png-fixtures, and chunk-level access to PNG bytes.

#include "core/tests/TestSupport.h"
#include "core/CRC.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/png/Decoder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace png_test
{
    using Bytes = std::vector<uint8_t>;

    // A file of vyr/tests/data/png (the tests run in vyr/tests); empty when missing.
    inline Bytes ReadFixture(const std::string& name) { return core::test::ReadDataFile("data/png/" + name); }

    // Sample c of pixel (x, y) at the depth: the fixtures' pixel formula.
    inline uint32_t Sample(uint32_t x, uint32_t y, uint32_t c, uint32_t depth)
    {
        const uint64_t h = uint64_t(x) * 1103 + uint64_t(y) * 2851 + uint64_t(c) * 4093 + uint64_t(x) * y * 17 + 7;
        return static_cast<uint32_t>((h * 40503) >> 3) & ((1u << depth) - 1);
    }

    // The fixtures' palette entry i (alpha 255).
    inline vyr::graphics::Rgba8 PaletteEntry(uint32_t i)
    {
        return vyr::graphics::Rgba8{static_cast<uint8_t>(i * 3 & 255), static_cast<uint8_t>(255 - (i & 255)),
                                    static_cast<uint8_t>((i * 7 + 11) & 255), 255};
    }

    // Sample c of pixel (x, y) of a decoded image with the given channel count
    // and bits per sample, read in the framework's layout: packed indices from
    // the least significant bits, 16-bit samples little-endian.
    inline uint32_t ImageSample(const vyr::graphics::LegacyImage& image, uint32_t channels, uint32_t depth, uint32_t x,
                                uint32_t y, uint32_t c)
    {
        const uint8_t* row = image.buffer + image.pitch * y;
        if (depth < 8)
        {
            const uint32_t bit = x * depth;
            return (row[bit / 8] >> (bit % 8)) & ((1u << depth) - 1);
        }
        if (depth == 8)
            return row[x * channels + c];
        const uint8_t* p = row + 2 * (x * channels + c);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    }

    struct Decoded
    {
        vyr::graphics::PixelFormat format;
        uint32_t gamma;
        bool linear;
    };

    // Decodes the bytes into the image; the decoder's exceptions pass through.
    inline Decoded Decode(const Bytes& bytes, vyr::graphics::LegacyImage& image)
    {
        core::MemoryStream stream(bytes.data(), bytes.size());
        vyr::graphics::png::Decoder decoder(stream);
        decoder.ToImage(image);
        return Decoded{decoder.OutputFormat(), decoder.gamma(), decoder.linear()};
    }

    inline uint32_t BigEndian32(const uint8_t* p)
    {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

    struct Chunk
    {
        std::string type;
        Bytes body;
        uint32_t crc;
        size_t offset; // of the length field
    };

    // The chunks after the signature (stops at anything that does not fit).
    inline std::vector<Chunk> Chunks(const Bytes& file)
    {
        std::vector<Chunk> chunks;
        size_t at = 8;
        while (at + 12 <= file.size())
        {
            const uint32_t length = BigEndian32(&file[at]);
            if (length > file.size() - at - 12)
                break;
            Chunk chunk;
            chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
            chunk.body.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
            chunk.crc = BigEndian32(&file[at + 8 + length]);
            chunk.offset = at;
            chunks.push_back(chunk);
            at += 12 + length;
        }
        return chunks;
    }

    // Recomputes every whole chunk's CRC, so that changes inside bodies reach
    // the reader's later checks.
    inline void FixCrcs(Bytes& file)
    {
        for (const Chunk& chunk : Chunks(file))
        {
            const size_t typeAt = chunk.offset + 4;
            const uint32_t crc = core::CRC::Compute(&file[typeAt], 4 + chunk.body.size());
            uint8_t* p = &file[typeAt + 4 + chunk.body.size()];
            p[0] = static_cast<uint8_t>(crc >> 24);
            p[1] = static_cast<uint8_t>(crc >> 16);
            p[2] = static_cast<uint8_t>(crc >> 8);
            p[3] = static_cast<uint8_t>(crc);
        }
    }

    // A stream over bytes that cannot tell its length: only reads.
    class LengthlessStream final : public core::Stream
    {
    public:
        explicit LengthlessStream(const Bytes& bytes) : m_bytes(&bytes) {}

        bool CanRead() const override { return true; }
        bool CanWrite() const override { return false; }
        bool CanSeek() const override { return false; }
        bool HasLength() const override { return false; }
        bool AtEnd() override { return m_position == m_bytes->size(); }
        uint64_t Position() override { return m_position; }
        uint64_t ReadSome(void* buffer, uint64_t size) override
        {
            // Short reads on purpose: at most 7 bytes at a time.
            uint64_t n = m_bytes->size() - m_position;
            n = n < size ? n : size;
            n = n < 7 ? n : 7;
            std::memcpy(buffer, m_bytes->data() + m_position, n);
            m_position += n;
            return n;
        }

    private:
        const Bytes* m_bytes;
        uint64_t m_position = 0;
    };
}
