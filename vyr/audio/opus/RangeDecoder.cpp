/*
 * Turns the bytes of one frame into symbols by keeping an interval (`range`) and a position in it
 * (`value`), which decoding a symbol narrows and Normalize refills. Init must run before the
 * decoding calls, and symbols must be requested in coded order because each result depends on the
 * state left by the one before. Uniform values wider than 8 bits also draw on the raw bits at the
 * back.
 */
#include "vyr/audio/opus/RangeDecoder.h"

namespace vyr::audio::opus
{
    void RangeDecoder::Init(const uint8_t* bytes, uint32_t count) noexcept
    {
        buffer = bytes;
        storage = count;
        offset = 0;
        endOffset = 0;
        endWindow = 0;
        endBits = 0;
        totalBits = 9;
        range = 128;
        scale = 0;
        error = 0;
        uint32_t b0 = 0;
        if (count > 0)
            b0 = bytes[offset++];
        remainder = b0;
        // From range 128, Normalize runs three times and reaches 2^31 with totalBits 33, so Tell
        // starts at 1.
        value = 127 - (b0 >> 1);
        Normalize();
    }

    uint32_t RangeDecoder::DecodeUniform(uint32_t ft) noexcept
    {
        // A one-symbol alphabet costs nothing and leaves even the scratch alone.
        if (ft == 1)
            return 0;
        const uint32_t m = ft - 1;
        const int32_t bits = SignificantBits(m);
        // Up to 8 bits come from the range coder; the rest are raw bits.
        const int32_t shift = bits > 8 ? bits - 8 : 0;
        // For ft 1001, shift is 2 and total 251, so the joined index can reach 1003; results of
        // 1001 and above are clamped to 1000.
        const uint32_t total = shift > 0 ? (m >> shift) + 1 : ft;

        const uint32_t s = range / total;
        scale = s;
        const uint32_t quotient = value / s + 1;
        const uint32_t q = quotient < total ? quotient : total;
        const uint32_t fs = total - q;
        value -= s * (q - 1);
        range = fs > 0 ? s : range - s * (q - 1);
        Normalize();
        if (shift == 0)
            return fs;

        const uint32_t t = (fs << shift) | ReadRawBits(uint32_t(shift));
        if (t < ft)
            return t;
        error = 1;
        return ft - 1;
    }

    int32_t RangeDecoder::DecodeLaplace(uint32_t fs0, uint32_t decay) noexcept
    {
        const uint32_t s = range >> 15;
        scale = s;
        const uint32_t q = value / s;
        const uint32_t fm = 32767 - (q < 32767 ? q : 32767);
        int32_t val = 0;
        uint32_t fl = 0;
        uint32_t fs = fs0;
        if (fm >= fs)
        {
            val = 1;
            fl = fs;
            // Probability 1 at least, and 16 guaranteed entries on each side.
            fs = ((32736 - fs) * (16384 - decay) >> 15) + 1;
            while (fs > 1 && fm >= fl + 2 * fs)
            {
                fs *= 2;
                fl += fs;
                fs = ((fs - 2) * decay >> 15) + 1;
                ++val;
            }
            // In the flat tail each magnitude takes two code points.
            if (fs <= 1)
            {
                const uint32_t di = (fm - fl) >> 1;
                val += int32_t(di);
                fl += 2 * di;
            }
            // Each magnitude has two equal intervals, the negative one first, so the upper one
            // adds fs to fl.
            if (fm < fl + fs)
                val = -val;
            else
                fl += fs;
        }
        const uint32_t fh = fl + fs < 32768 ? fl + fs : 32768;
        value -= s * (32768 - fh);
        range = fl > 0 ? s * (fh - fl) : range - s * (32768 - fh);
        Normalize();
        return val;
    }

    int32_t RangeDecoder::TellFraction() const noexcept
    {
        int32_t l = SignificantBits(range);
        // Scales range to 16 bits; each squaring below then yields one more fractional bit of its
        // logarithm.
        uint32_t r = range >> (l - 16);
        for (int i = 0; i < 3; ++i)
        {
            r = r * r >> 15;
            const uint32_t b = r >> 16;
            l = 2 * l + int32_t(b);
            r >>= b;
        }
        return 8 * totalBits - l;
    }
}
