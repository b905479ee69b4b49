/*
 * Decodes the variable-length integer codes of AV1 headers and splits a packet into OBUs. Each
 * reader builds on ReadBit and ReadBits and starts where the last one stopped, so calls must
 * follow the order of the fields in the stream. ReadObuHeader runs a reader of its own and derives
 * the sizes from where it ends.
 */
#include "vyr/video/av1/BitReader.h"
#include "vyr/video/av1/BadFormat.h"

#include "core/Format.h"
#include "core/String.h"

using namespace core::literals;

namespace vyr::video::av1
{
    void ThrowFrameTooLarge(uint32_t width, uint32_t height)
    {
        core::String message;
        core::Format(message, "a frame of {0} x {1} is larger than the decoder takes"_sv, width, height);
        throw BadFormat(message);
    }

    uint32_t BitReader::ReadUvlc()
    {
        uint32_t leadingZeros = 0;
        for (;;)
        {
            // Bits past the end read as 0 and a 0 never ends the run, so without this test the
            // loop would not stop on a cut payload.
            if (position >= size * 8)
                throw BadFormat("uvlc past the end of its OBU"_sv);
            if (ReadBit())
                break;
            // Counting on past 32 changes nothing but must not wrap.
            if (leadingZeros < 32)
                ++leadingZeros;
        }
        if (leadingZeros >= 32)
            return 0xFFFFFFFFu;
        if (leadingZeros == 0)
            return 0;
        // The bits 00101 give two zeros, the 1, then 01: 1 + 3 = 4.
        return ReadBits(leadingZeros) + ((1u << leadingZeros) - 1);
    }

    uint64_t BitReader::ReadLeb128() noexcept
    {
        uint64_t value = 0;
        // Eight groups of 7 bits fill at most 56 bits, so nothing overflows. Bytes past the end
        // read as 0 and end the loop.
        for (uint32_t i = 0; i < 8; ++i)
        {
            const uint32_t byte = ReadBits(8);
            value |= uint64_t(byte & 0x7F) << (i * 7);
            if (!(byte & 0x80))
                break;
        }
        return value;
    }

    int32_t BitReader::ReadSigned(uint32_t n) noexcept
    {
        const int64_t value = ReadBits(n);
        const int64_t signMask = int64_t(1) << (n - 1);
        // For n = 7, seven set bits are 127 and become 127 - 128 = -1.
        return int32_t((value & signMask) ? value - 2 * signMask : value);
    }

    uint32_t BitReader::ReadUniform(uint32_t n) noexcept
    {
        if (n <= 1)
            return 0;
        uint32_t w = 0;
        for (uint32_t x = n; x != 0; x >>= 1)
            ++w;
        // w = FloorLog2(n) + 1, at most 32; m fits because n > 2^(w - 1).
        const uint32_t m = uint32_t((uint64_t(1) << w) - n);
        const uint32_t v = ReadBits(w - 1);
        // For n = 5, w and m are 3: two bits giving 0 to 2 are final, while 3 takes another bit
        // and becomes 3 * 2 - 3 = 3, or 4.
        if (v < m)
            return v;
        const uint32_t extraBit = ReadBit();
        return uint32_t((uint64_t(v) << 1) - m + extraBit);
    }

    int32_t BitReader::ReadDeltaQ() noexcept
    {
        return ReadBit() ? ReadSigned(7) : 0;
    }

    uint32_t BitReader::ReadSubexpWithRef(uint32_t mx, int32_t r) noexcept
    {
        // decode_subexp( mx ): each "more" bit doubles the step, so the loop
        // ends within 32 rounds even on bits past the end (read as 0).
        uint32_t v = 0;
        {
            const uint32_t k = 3;
            uint32_t i = 0;
            uint64_t mk = 0;
            for (;;)
            {
                const uint32_t b2 = i ? k + i - 1 : k;
                const uint64_t a = uint64_t(1) << b2;
                // Once at most three steps remain, the rest is coded uniformly: mx = 20 does so at
                // once, since 20 <= 3 * 8.
                if (mx <= mk + 3 * a)
                {
                    v = ReadUniform(uint32_t(mx - mk)) + uint32_t(mk);
                    break;
                }
                if (ReadBit())
                {
                    ++i;
                    mk += a;
                }
                else
                {
                    v = ReadBits(b2) + uint32_t(mk);
                    break;
                }
            }
        }
        // inverse_recenter, on signed values: r may lie outside 0..mx - 1
        // when an earlier frame's parameters were coded at another precision.
        auto inverseRecenter = [](int64_t center, int64_t value) -> int64_t {
            // Values alternate around the centre: for centre 5, 0 to 4 give 5, 4, 6, 3, 7, and 11
            // upwards stand for themselves.
            if (value > 2 * center)
                return value;
            if (value & 1)
                return center - ((value + 1) >> 1);
            return center + (value >> 1);
        };
        int64_t result;
        // In the upper half the range is mirrored: for mx = 20 and r = 18 the centre is 1, and v =
        // 1 gives 19 - 0 = 19.
        if (2 * int64_t(r) <= int64_t(mx))
            result = inverseRecenter(r, v);
        else
            result = int64_t(mx) - 1 - inverseRecenter(int64_t(mx) - 1 - int64_t(r), v);
        return uint32_t(result);
    }

    uint64_t ReadObuHeader(const uint8_t* data, uint64_t available, uint64_t limit, ObuHeader& header)
    {
        const uint64_t c = available < limit ? available : limit;
        BitReader bits{data, c, 0};
        if (c > 0 && (data[0] & 0x80))
            throw BadFormat("an OBU of the forbidden bit"_sv);
        bits.ReadBit();
        header.obu_type = uint8_t(bits.ReadBits(4));
        header.obu_extension_flag = uint8_t(bits.ReadBit());
        const uint32_t hasSizeField = bits.ReadBit();
        bits.ReadBit();
        header.temporal_id = 0;
        header.spatial_id = 0;
        if (header.obu_extension_flag)
        {
            header.temporal_id = bits.ReadBits(3);
            header.spatial_id = bits.ReadBits(2);
            bits.ReadBits(3);
        }
        uint64_t obuSize = 0;
        if (hasSizeField)
            obuSize = bits.ReadLeb128();
        // Tested after all reads and before the subtraction below: it puts headerSize within
        // limit, so rest cannot wrap.
        if (c * 8 < bits.position)
            throw BadFormat("an OBU header cut short"_sv);
        header.headerSize = (bits.position + 7) / 8;
        const uint64_t rest = limit - header.headerSize;
        if (!hasSizeField)
        {
            header.payloadSize = rest;
            return limit;
        }
        if (obuSize > rest)
            throw BadFormat("an OBU larger than what holds it"_sv);
        header.payloadSize = obuSize;
        return header.headerSize + obuSize;
    }
}
