#pragma once

// vyr::audio::mp3::BitReader: a most-significant-bit-first reader over one
// byte range. It loads whole bytes while at most 56 bits are cached; bytes
// past the end of the range load as zeros, so reads never fail and an
// overrun shows only in Position.

#include <cstdint>

namespace vyr::audio::mp3
{
    class BitReader
    {
    public:
        BitReader(const uint8_t* data, uint64_t length) noexcept : m_data(data), m_length(length) {}

        // n bits (0 to 32) as an unsigned value.
        uint32_t ReadBits(uint32_t n) noexcept
        {
            if (n == 0)
                return 0;
            Refill();
            const uint32_t value = uint32_t(m_cache >> (64 - n));
            m_cache <<= n;
            m_cachedBits -= n;
            return value;
        }

        bool ReadBit() noexcept { return ReadBits(1) != 0; }

        void SkipBits(uint32_t n) noexcept
        {
            while (n > 32)
            {
                ReadBits(32);
                n -= 32;
            }
            ReadBits(n);
        }

        // Bits read so far from the start of the range.
        uint64_t Position() const noexcept { return m_next * 8 - m_cachedBits; }

        // Moves to a bit offset from the start of the range.
        void SeekToBit(uint64_t bit) noexcept
        {
            m_next = bit / 8;
            m_cache = 0;
            m_cachedBits = 0;
            SkipBits(uint32_t(bit % 8));
        }

        // Loads bytes until more than 56 bits are cached; Peek, Take and
        // Consume then serve up to 57 bits without loading.
        void Refill() noexcept
        {
            if (m_cachedBits <= 56 && m_next + 8 <= m_length)
            {
                // Whole bytes of one big-endian load, as many as fit.
                uint64_t word;
                __builtin_memcpy(&word, m_data + m_next, 8);
                word = __builtin_bswap64(word);
                const uint32_t bytes = (64 - m_cachedBits) / 8;
                if (bytes < 8)
                    word &= ~(~uint64_t(0) >> (8 * bytes));
                m_cache |= word >> m_cachedBits;
                m_cachedBits += 8 * bytes;
                m_next += bytes;
                return;
            }
            while (m_cachedBits <= 56)
            {
                const uint64_t byte = m_next < m_length ? m_data[m_next] : 0;
                ++m_next;
                m_cache |= byte << (56 - m_cachedBits);
                m_cachedBits += 8;
            }
        }

        // Bits in the cache, which Peek, Take and Consume may use without a refill.
        uint32_t CachedBits() const noexcept { return m_cachedBits; }

        // The next n bits (1 to 32) without consuming them.
        uint32_t Peek(uint32_t n) const noexcept { return uint32_t(m_cache >> (64 - n)); }

        void Consume(uint32_t n) noexcept
        {
            m_cache <<= n;
            m_cachedBits -= n;
        }

        // n cached bits (1 to 32).
        uint32_t Take(uint32_t n) noexcept
        {
            const uint32_t value = Peek(n);
            Consume(n);
            return value;
        }

    private:
        const uint8_t* m_data;
        uint64_t m_length;
        uint64_t m_next = 0;
        uint64_t m_cache = 0;
        uint32_t m_cachedBits = 0;
    };
}
