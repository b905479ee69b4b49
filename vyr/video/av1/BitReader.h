#pragma once

// The bit-level reading of AV1 headers: BitReader over an OBU payload, most
// significant bit first, and ReadObuHeader, which cuts a packet into OBUs.
//
// A BitReader never fails on its own: bits at or past size x 8 read as 0 and
// still advance position, and each header parser checks once at its end that
// position is within the payload (its own "cut short" message). The one
// exception is ReadUvlc's run of leading zeros, which raises BadFormat "uvlc
// past the end of its OBU" as soon as it passes the end.
//
// ReadObuHeader raises BadFormat "an OBU of the forbidden bit", "an OBU
// header cut short" or "an OBU larger than what holds it"; it has written
// only the fields it reached when it fails.

#include <cstdint>

namespace vyr::video::av1
{
    struct BitReader
    {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        uint64_t position = 0;

        // f(n), n from 0 to 32.
        uint32_t ReadBits(uint32_t n) noexcept
        {
            uint32_t value = 0;
            for (uint32_t i = 0; i < n; ++i)
                value = (value << 1) | ReadBit();
            return value;
        }
        uint32_t ReadBit() noexcept
        {
            const uint64_t byte = position >> 3;
            const uint32_t bit = byte < size ? (data[byte] >> (7 - (position & 7))) & 1u : 0u;
            ++position;
            return bit;
        }
        // uvlc(): the value, 2^32 - 1 for 32 or more leading zeros.
        uint32_t ReadUvlc();
        // leb128(): up to 8 bytes, least significant group first.
        uint64_t ReadLeb128() noexcept;
        // su(n), n from 1 to 32: n bits sign-extended from the first.
        int32_t ReadSigned(uint32_t n) noexcept;
        // ns(n): a value below n in FloorLog2(n) + 1 bits at most; n = 1
        // (and 0) read nothing and give 0.
        uint32_t ReadUniform(uint32_t n) noexcept;
        // read_delta_q: a flag, then su(7) when set.
        int32_t ReadDeltaQ() noexcept;
        // decode_unsigned_subexp_with_ref (with decode_subexp, k = 3): a
        // value below mx coded around r (signed: a reference outside 0 to
        // mx - 1 gives what the arithmetic gives, never undefined).
        uint32_t ReadSubexpWithRef(uint32_t mx, int32_t r) noexcept;
        // True when no read has gone past the payload.
        bool WithinPayload() const noexcept { return position <= size * 8; }
    };

    struct ObuHeader
    {
        uint8_t obu_type = 0;
        uint8_t obu_extension_flag = 0;
        uint32_t temporal_id = 0;
        uint32_t spatial_id = 0;
        // Header, extension byte and size field.
        uint64_t headerSize = 0;
        uint64_t payloadSize = 0;
    };

    // OBU types.
    inline constexpr uint8_t ObuSequenceHeader = 1;
    inline constexpr uint8_t ObuTemporalDelimiter = 2;
    inline constexpr uint8_t ObuFrameHeader = 3;
    inline constexpr uint8_t ObuTileGroup = 4;
    inline constexpr uint8_t ObuMetadata = 5;
    inline constexpr uint8_t ObuFrame = 6;
    inline constexpr uint8_t ObuRedundantFrameHeader = 7;
    inline constexpr uint8_t ObuTileList = 8;
    inline constexpr uint8_t ObuPadding = 15;

    // Reads the OBU header at data into header and returns the whole OBU's
    // length (headerSize + payloadSize). available is how many bytes at data
    // may be looked at, limit how many the container still holds from data
    // on (available may be less, as when only an OBU's first bytes were
    // read). Without a size field the OBU runs to limit.
    uint64_t ReadObuHeader(const uint8_t* data, uint64_t available, uint64_t limit, ObuHeader& header);
}
