/*
 * Writes a frame of fixed size from both ends: range-coded symbols from the front, raw bits from
 * the back. Symbols narrow the interval that starts at m_low and is m_range wide; Normalize then
 * shifts finished bytes out through CarryOut, which holds them until no carry can alter them. Raw
 * bits collect in m_endWindow, and both paths add to m_totalBits, so Tell covers them together.
 * Done flushes both ends and resets nothing, so it comes last and once.
 */
#pragma once

// A range encoder of RFC 6716 section 5.1, written from the RFC for the tests: what it writes, the
// range decoder must read back symbol for symbol, with the same bit counts. Test code only.

#include "vyr/audio/opus/RangeDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vyr::audio::opus::test
{
    // Between symbols m_range lies above 2^23 and at most at 2^31. Bit 31 of m_low is a carry
    // still to be passed on.
    class RangeEncoder
    {
    public:
        explicit RangeEncoder(uint32_t size) : m_bytes(size, 0) {}

        void Encode(uint32_t fl, uint32_t fh, uint32_t ft)
        {
            const uint32_t r = m_range / ft;
            Update(r, fl, fh, ft);
        }
        void EncodeBin(uint32_t fl, uint32_t fh, uint32_t bits) { Update(m_range >> bits, fl, fh, 1u << bits); }

        // The table holds plain frequencies, so the start is the sum of those before k. For {2, 2,
        // 5, ...} and k = 2 the symbol gets 4 to 9.
        void EncodeSymbol(uint32_t k, const uint8_t* f, uint32_t ftb)
        {
            uint32_t fl = 0;
            for (uint32_t i = 0; i < k; ++i)
                fl += f[i];
            EncodeBin(fl, fl + f[k], ftb);
        }

        void EncodeBit(uint32_t bit, uint32_t logp)
        {
            const uint32_t s = m_range >> logp;
            const uint32_t r = m_range - s;
            if (bit)
            {
                m_low += r;
                m_range = s;
            }
            else
                m_range = r;
            Normalize();
        }

        // Needs fl < ft. With ft = 1000 and fl = 777, the largest index 999 has 10 bits: 777 >> 2
        // = 194 is coded out of 250, and the low two bits, 1, go raw.
        void EncodeUniform(uint32_t fl, uint32_t ft)
        {
            --ft;
            int32_t ftb = RangeDecoder::SignificantBits(ft);
            if (ftb > 8)
            {
                ftb -= 8;
                const uint32_t ft1 = (ft >> ftb) + 1;
                Encode(fl >> ftb, (fl >> ftb) + 1, ft1);
                EncodeRawBits(fl & ((1u << ftb) - 1), uint32_t(ftb));
            }
            else
                Encode(fl, fl + 1, ft + 1);
        }

        // Takes at most 25 bits, with nothing set above them. A flush leaves up to 7 bits, so the
        // window then stays within 32, and the loop starts with a full byte to write.
        void EncodeRawBits(uint32_t bits, uint32_t n)
        {
            if (m_endBits + n > 32)
            {
                do
                {
                    WriteAtEnd(m_endWindow & 0xFF);
                    m_endWindow >>= 8;
                    m_endBits -= 8;
                } while (m_endBits >= 8);
            }
            m_endWindow |= uint64_t(bits) << m_endBits;
            m_endBits += n;
            m_totalBits += int32_t(n);
        }

        // CELT's Laplace encoder; the value may be clamped to what the PDF holds.
        int32_t EncodeLaplace(int32_t value, uint32_t fs, uint32_t decay)
        {
            uint32_t fl = 0;
            int32_t val = value;
            if (val != 0)
            {
                // s is -1 for negative values and 0 otherwise, so (val + s) ^ s is the magnitude:
                // -3 becomes -4, then 3.
                const int32_t s = -(val < 0);
                val = (val + s) ^ s;
                fl = fs;
                fs = (32736 - fs) * (16384 - decay) >> 15;
                int32_t i = 1;
                for (; fs > 0 && i < val; ++i)
                {
                    // Steps over both signs of magnitude i, each fs + 1 wide, then scales fs by
                    // decay / 16384.
                    fs *= 2;
                    fl += fs + 2;
                    fs = (fs * decay) >> 15;
                }
                if (fs == 0)
                {
                    // In the flat tail each value is 1 wide and the signs alternate, negative
                    // first. With 5 units left, negatives get offsets 0, 2 and 4 and positives 1
                    // and 3; larger magnitudes are clamped to the last one.
                    int32_t ndiMax = int32_t(32768 - fl + 1 - 1);
                    ndiMax = (ndiMax - s) >> 1;
                    const int32_t di = std::min(val - i, ndiMax - 1);
                    fl += uint32_t(2 * di + 1 + s);
                    fs = std::min<uint32_t>(1, 32768 - fl);
                    value = (i + di + s) ^ s;
                }
                else
                {
                    fs += 1;
                    // The negative value comes first, so a positive one skips its width.
                    fl += fs & ~uint32_t(s);
                }
            }
            EncodeBin(fl, fl + fs, 15);
            return value;
        }

        int32_t Tell() const { return m_totalBits - RangeDecoder::SignificantBits(m_range); }
        uint32_t Range() const { return m_range; }

        // Flushes and returns the frame of the given size.
        std::vector<uint8_t> Done()
        {
            // Looks for the end value needing the fewest bits, such that whatever bits follow it
            // still decode inside the interval. If l bits are too few, one more is taken.
            int32_t l = 32 - RangeDecoder::SignificantBits(m_range);
            uint32_t mask = (0x7FFFFFFFu) >> l;
            uint32_t end = (m_low + mask) & ~mask;
            if ((end | mask) >= m_low + m_range)
            {
                ++l;
                mask >>= 1;
                end = (m_low + mask) & ~mask;
            }
            while (l > 0)
            {
                CarryOut(end >> 23);
                end = (end << 8) & 0x7FFFFFFF;
                l -= 8;
            }
            // Pushes out the held byte and any waiting run of 0xFF; the 0 itself is only held.
            if (m_rem >= 0 || m_ext > 0)
                CarryOut(0);
            while (m_endBits >= 8)
            {
                WriteAtEnd(m_endWindow & 0xFF);
                m_endWindow >>= 8;
                m_endBits -= 8;
            }
            if (m_endBits > 0)
                m_bytes[m_bytes.size() - m_endOffset - 1] |= uint8_t(m_endWindow);
            // Writes outside the frame are dropped but still counted, which lets this check notice
            // them.
            EXPECT_LE(m_offset + m_endOffset + (m_endBits > 0), m_bytes.size()) << "the test frame is too small";
            return m_bytes;
        }

    private:
        // The first symbol also gets the remainder of the division: a range of 1000 with ft = 3
        // gives widths 334, 333 and 333.
        void Update(uint32_t r, uint32_t fl, uint32_t fh, uint32_t ft)
        {
            if (fl > 0)
            {
                m_low += m_range - r * (ft - fl);
                m_range = r * (fh - fl);
            }
            else
                m_range -= r * (ft - fh);
            Normalize();
        }

        void Normalize()
        {
            while (m_range <= (1u << 23))
            {
                CarryOut(int32_t(m_low >> 23));
                m_low = (m_low << 8) & 0x7FFFFFFF;
                m_range <<= 8;
                m_totalBits += 8;
            }
        }

        // A later carry would ripple through 0xFF bytes, so these are only counted. With 0x12 held
        // and one 0xFF waiting, 0x134 writes 0x13 and 0x00 and holds 0x34.
        void CarryOut(int32_t c)
        {
            if (c != 0xFF)
            {
                const int32_t carry = c >> 8;
                if (m_rem >= 0)
                    WriteFront(uint8_t(m_rem + carry));
                if (m_ext > 0)
                {
                    const uint8_t sym = uint8_t((0xFF + carry) & 0xFF);
                    do
                        WriteFront(sym);
                    while (--m_ext > 0);
                }
                m_rem = c & 0xFF;
            }
            else
                ++m_ext;
        }

        void WriteFront(uint8_t b)
        {
            if (m_offset < m_bytes.size())
                m_bytes[m_offset] = b;
            ++m_offset;
        }
        void WriteAtEnd(uint32_t b)
        {
            ++m_endOffset;
            if (m_endOffset <= m_bytes.size())
                m_bytes[m_bytes.size() - m_endOffset] = uint8_t(b);
        }

        std::vector<uint8_t> m_bytes;
        uint32_t m_offset = 0;
        uint32_t m_endOffset = 0;
        uint64_t m_endWindow = 0;
        uint32_t m_endBits = 0;
        // Starts at 33 so that Tell gives 33 - 32 = 1 before the first symbol.
        int32_t m_totalBits = 33;
        uint32_t m_range = 1u << 31;
        uint32_t m_low = 0;
        // Negative until a first byte is held, which keeps CarryOut from writing one too early.
        int32_t m_rem = -1;
        uint32_t m_ext = 0;
    };
}
