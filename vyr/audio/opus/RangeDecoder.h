#pragma once

// vyr::audio::opus::RangeDecoder: the entropy decoder of one Opus frame
// (RFC 6716 section 4.1), shared by SILK and CELT, with the raw bits that
// CELT stores at the end of the frame read from the back.
//
// A small value record on the caller's stack: it owns nothing, allocates
// nothing, never throws and never reports failure. Reading past either end
// of the frame yields zero bytes while the counters stop at the frame's size,
// so Tell keeps growing and the caller judges the overrun against the frame.
// DecodeUniform clamps an index outside its alphabet and sets `error`.
//
// Symbol tables are lists of non-zero frequencies summing to 2^ftb (ftb at
// most 15), in symbol order, as RFC 6716 prints its PDFs.

#include <cstdint>

namespace vyr::audio::opus
{
    struct RangeDecoder
    {
        const uint8_t* buffer = nullptr;
        uint32_t storage = 0;
        // Next byte from the front.
        uint32_t offset = 0;
        // Bytes already taken from the back for raw bits.
        uint32_t endOffset = 0;
        // Raw bits fetched and not yet used; the next one is the lowest.
        uint32_t endWindow = 0;
        int32_t endBits = 0;
        // Bits counted so far; Tell derives from it.
        int32_t totalBits = 0;
        uint32_t range = 0;
        // Distance from the top of the interval to the code value, minus one.
        uint32_t value = 0;
        // The last quotient of the range by a symbol total.
        uint32_t scale = 0;
        // The last front byte; its low bit enters the next normalisation.
        uint32_t remainder = 0;
        // Set when DecodeUniform met an index outside its alphabet.
        uint8_t error = 0;

        static constexpr uint32_t BottomOfRange = uint32_t(1) << 23;
        static constexpr uint32_t ValueMask = (uint32_t(1) << 31) - 1;

        // Starts on the frame's count bytes (none is allowed).
        void Init(const uint8_t* bytes, uint32_t count) noexcept;

        // Renormalises after a symbol; users who updated `range` and `value`
        // themselves call it too.
        void Normalize() noexcept
        {
            while (range <= BottomOfRange)
            {
                totalBits += 8;
                range <<= 8;
                uint32_t b = 0;
                if (offset < storage)
                    b = buffer[offset++];
                value = ((value << 8) + (255 - (((remainder << 7) | (b >> 1)) & 255))) & ValueMask;
                remainder = b;
            }
        }

        // The index of the symbol (0 to count - 1) under the frequencies f,
        // whose total is 2^ftb.
        uint32_t DecodeSymbol(const uint8_t* f, uint32_t count, uint32_t ftb) noexcept
        {
            const uint32_t total = uint32_t(1) << ftb;
            const uint32_t s = range >> ftb;
            scale = s;
            const uint32_t q = value / s;
            const uint32_t fs = (total - 1) - (q < total - 1 ? q : total - 1);
            uint32_t k = 0;
            uint32_t fl = 0;
            // The last symbol is taken when the search reaches it.
            while (k < count - 1 && fs >= fl + f[k])
                fl += f[k++];
            const uint32_t fh = fl + f[k];
            value -= s * (total - fh);
            range = fl > 0 ? s * f[k] : range - s * (total - fh);
            Normalize();
            return k;
        }

        // 1 with probability 2^-logp (logp 1 to 15), else 0.
        uint32_t DecodeBit(uint32_t logp) noexcept
        {
            const uint32_t s = range >> logp;
            uint32_t bit;
            if (value < s)
            {
                range = s;
                bit = 1;
            }
            else
            {
                value -= s;
                range -= s;
                bit = 0;
            }
            Normalize();
            return bit;
        }

        // An integer in [0, ft) for ft from 1 to 2^32 - 1.
        uint32_t DecodeUniform(uint32_t ft) noexcept;

        // The next n raw bits (0 to 24) from the end of the frame.
        uint32_t ReadRawBits(uint32_t n) noexcept
        {
            while (endBits < int32_t(n))
            {
                uint32_t b = 0;
                if (endOffset < storage)
                    b = buffer[storage - 1 - endOffset++];
                endWindow |= b << endBits;
                endBits += 8;
            }
            const uint32_t bits = n == 0 ? 0 : endWindow & ((uint32_t(1) << n) - 1);
            endWindow = n >= 32 ? 0 : endWindow >> n;
            endBits -= int32_t(n);
            totalBits += int32_t(n);
            return bits;
        }

        // CELT's coarse-energy value: a Laplace-like distribution with the
        // zero frequency fs0 and the decay, both in 1/32768.
        int32_t DecodeLaplace(uint32_t fs0, uint32_t decay) noexcept;

        // Whole bits used so far.
        int32_t Tell() const noexcept { return totalBits - SignificantBits(range); }
        // Bits used so far in eighths.
        int32_t TellFraction() const noexcept;

        static int32_t SignificantBits(uint32_t x) noexcept { return x == 0 ? 0 : 32 - __builtin_clz(x); }
    };
}
