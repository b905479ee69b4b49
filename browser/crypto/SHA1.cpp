/*
 * Hashes a message as a stream of 64-byte blocks. Update tops up a partly filled buffer, then
 * compresses whole blocks straight from the caller's bytes and keeps the tail; Finish pads that
 * tail into one or two last blocks and writes the state out big-endian. Between calls m_buffered
 * equals m_length mod 64, so it stays below 64.
 */
#include "browser/crypto/SHA1.h"

#include <cstring>

namespace browser::crypto
{
    namespace
    {
        // n must be 1 to 31, because a shift by 32 is undefined; the calls here use 1, 5 and 30.
        inline uint32_t Rotate(uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }
    }

    SHA1::SHA1() noexcept { Reset(); }

    void SHA1::Reset() noexcept
    {
        m_state[0] = 0x67452301u;
        m_state[1] = 0xEFCDAB89u;
        m_state[2] = 0x98BADCFEu;
        m_state[3] = 0x10325476u;
        m_state[4] = 0xC3D2E1F0u;
        // The old buffer bytes may stay, since only the first m_buffered of them are ever read.
        m_length = 0;
        m_buffered = 0;
    }

    void SHA1::Block(const uint8_t* block) noexcept
    {
        uint32_t w[80];
        // Words are big-endian: bytes 61 62 63 80 in hex become 0x61626380.
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
                   (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
        for (int i = 16; i < 80; ++i)
            w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
        for (int i = 0; i < 80; ++i)
        {
            uint32_t f;
            uint32_t k;
            if (i < 20)
            {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            }
            else if (i < 40)
            {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            }
            else if (i < 60)
            {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            }
            else
            {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            // t needs the old values of all five variables, so it comes before the shift down from
            // e to a.
            const uint32_t t = Rotate(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rotate(b, 30);
            b = a;
            a = t;
        }
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
        m_state[4] += e;
    }

    void SHA1::Update(const void* bytes, uint64_t length) noexcept
    {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        m_length += length;
        if (m_buffered != 0)
        {
            // With 50 bytes buffered and 20 given, take is 14; the block is compressed and the
            // other 6 bytes start the next one.
            const uint64_t take = length < 64 - m_buffered ? length : 64 - m_buffered;
            std::memcpy(m_buffer + m_buffered, p, take);
            m_buffered += static_cast<uint32_t>(take);
            p += take;
            length -= take;
            if (m_buffered < 64)
                return;
            Block(m_buffer);
            m_buffered = 0;
        }
        while (length >= 64)
        {
            Block(p);
            p += 64;
            length -= 64;
        }
        if (length != 0)
        {
            std::memcpy(m_buffer, p, length);
            m_buffered = static_cast<uint32_t>(length);
        }
    }

    void SHA1::Finish(uint8_t (&digest)[DigestSize]) noexcept
    {
        const uint64_t bits = m_length * 8;
        m_buffer[m_buffered++] = 0x80;
        // The length needs bytes 56 to 63. A 55-byte tail plus the 0x80 byte fills exactly 56 and
        // fits in one block; a 56-byte tail makes 57, so this block is zero-filled and compressed
        // and the length goes into a second.
        if (m_buffered > 56)
        {
            std::memset(m_buffer + m_buffered, 0, 64 - m_buffered);
            Block(m_buffer);
            m_buffered = 0;
        }
        std::memset(m_buffer + m_buffered, 0, 56 - m_buffered);
        for (int i = 0; i < 8; ++i)
            m_buffer[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        Block(m_buffer);
        for (int i = 0; i < 5; ++i)
        {
            digest[4 * i] = static_cast<uint8_t>(m_state[i] >> 24);
            digest[4 * i + 1] = static_cast<uint8_t>(m_state[i] >> 16);
            digest[4 * i + 2] = static_cast<uint8_t>(m_state[i] >> 8);
            digest[4 * i + 3] = static_cast<uint8_t>(m_state[i]);
        }
        Reset();
    }
}
