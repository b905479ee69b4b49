/*
 * Packs bits into bytes, each bit with its chance out of 256 of being zero. Put narrows an
 * interval and moves finished bytes to the output, and AddOne carries into them. Finish flushes
 * the remainder, so it is called once, after the last Put.
 */
#pragma once

// Test support of the VP8 tests: the boolean encoder of RFC 6386 section 7.3,
// which writes the decisions the decoder's readers take back.

#include <cstdint>
#include <vector>

namespace vyr::video::vp8::test
{
    using Bytes = std::vector<uint8_t>;

    struct BoolEncoder
    {
        Bytes out;
        uint32_t range = 255;
        uint32_t bottom = 0;
        // Shifts left until a byte is complete: 24 for the first, then 8 each.
        int bitCount = 24;

        void AddOne()
        {
            size_t i = out.size();
            // A carry turns 255 into 0 and moves on: 12, 255 becomes 13, 0.
            while (i > 0 && out[i - 1] == 255)
                out[--i] = 0;
            if (i > 0)
                ++out[i - 1];
        }
        void Put(uint32_t probability, uint32_t bit)
        {
            // With range 255 and probability 128 the split is 1 + 127 = 128.
            const uint32_t split = 1 + (((range - 1) * probability) >> 8);
            if (bit)
            {
                bottom += split;
                range -= split;
            }
            else
                range = split;
            while (range < 128)
            {
                range <<= 1;
                if (bottom & (1u << 31))
                    AddOne();
                bottom <<= 1;
                if (!--bitCount)
                {
                    out.push_back(uint8_t(bottom >> 24));
                    bottom &= (1u << 24) - 1;
                    bitCount = 8;
                }
            }
        }
        void PutLiteral(uint32_t value, uint32_t n)
        {
            for (uint32_t i = n; i-- > 0;)
                Put(128, (value >> i) & 1);
        }
        Bytes Finish()
        {
            int c = bitCount;
            uint32_t v = bottom;
            if (v & (1u << (32 - c)))
                AddOne();
            v <<= c & 7;
            c >>= 3;
            while (--c >= 0)
                v <<= 8;
            for (c = 0; c < 4; ++c)
            {
                out.push_back(uint8_t(v >> 24));
                v <<= 8;
            }
            return out;
        }
    };
}
