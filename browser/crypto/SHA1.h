#pragma once

// SHA-1 (FIPS 180-4). Kept for the protocols that still name it (the
// WebSocket handshake's accept value); it is no longer collision-resistant
// and must not be used where that matters.

#include <cstdint>

namespace browser::crypto
{
    class SHA1
    {
    public:
        static constexpr uint32_t DigestSize = 20;

        SHA1() noexcept;

        void Update(const void* bytes, uint64_t length) noexcept;
        // Pads, appends the bit length and writes the digest; the object is
        // then reset for a new message.
        void Finish(uint8_t (&digest)[DigestSize]) noexcept;

        void Reset() noexcept;

    private:
        void Block(const uint8_t* block) noexcept;

        uint32_t m_state[5];
        uint64_t m_length = 0;  // bytes so far
        uint8_t m_buffer[64];
        uint32_t m_buffered = 0;
    };
}
