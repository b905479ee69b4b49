#pragma once

// The ChaCha keystream (the original layout: 64-bit block counter, 64-bit
// nonce), XORed into a buffer. The random bytes use it with 8 rounds; 20
// rounds give the standard ChaCha20 stream.

#include <cstdint>

namespace core
{
    // Sixteen 32-bit words: 0-3 the constant "expand 32-byte k", 4-11 the
    // 256-bit key, 12-13 the block counter (64-bit, low word first), 14-15
    // the nonce. Keep it 16-byte aligned.
    inline constexpr uint32_t ChaChaConstant[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

    // XORs the keystream into length bytes of buffer, one 64-byte block per
    // counter value starting at the state's counter; a final piece shorter
    // than 64 bytes takes the first bytes of one more block. The counter is
    // advanced by one per block, the partial one included (wrapping modulo
    // 2^64 without touching the nonce), and written back, so the next call
    // continues at the next whole block. rounds is even (8, 12 or 20). A
    // length of 0 changes nothing.
    void ChaChaBlocks(uint32_t* state, void* buffer, uint64_t length, uint32_t rounds) noexcept;
}
