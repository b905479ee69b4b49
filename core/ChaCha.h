#pragma once

// The ChaCha keystream (the original layout: 64-bit block counter, 64-bit
// nonce), XORed into a buffer. Package data is enciphered and deciphered with
// 20 rounds, the standard ChaCha20 stream; the random bytes use 8 rounds.

#include <cstdint>

namespace core
{
    // Sixteen 32-bit words: 0-3 the constant "expand 32-byte k", 4-11 the
    // 256-bit key, 12-13 the block counter (64-bit, low word first), 14-15
    // the nonce. The caller fills in all sixteen.
    inline constexpr uint32_t ChaChaConstant[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

    // XORs the keystream into length bytes of data (no alignment needed), one
    // 64-byte block per counter value starting at the state's counter; a
    // final piece shorter than 64 bytes takes the first bytes of one more
    // block, whose rest is discarded. The counter is advanced by one per
    // block, the partial one included (wrapping modulo 2^64 without touching
    // the nonce), and written back, so the next call continues at the next
    // whole block; nothing else of the state is written. Applying the same
    // call twice restores the data. rounds is even and at least 2 (8 or 20):
    // rounds / 2 double rounds are applied. A length of 0 changes nothing.
    // The state must be 16-byte aligned.
    void ChaChaBlocks(uint32_t* state, void* data, uint64_t length, uint64_t rounds) noexcept;

    namespace detail
    {
        // The two forms ChaChaBlocks chooses between, once per process: byte
        // shuffles for the rotations by 16 and 8 when the processor has
        // SSSE3, shifts otherwise. Exposed so that tests compare them.
        void ChaChaBlocksSse2(uint32_t* state, void* data, uint64_t length, uint64_t rounds) noexcept;
        // Only on a processor with SSSE3.
        void ChaChaBlocksSsse3(uint32_t* state, void* data, uint64_t length, uint64_t rounds) noexcept;
        bool ProcessorHasSsse3() noexcept;
    }
}
