#pragma once

// Small byte helpers the cipher files share: big-endian 64-bit words and
// wiping key-derived bytes in a way the optimiser keeps.

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace browser::crypto
{
    inline uint64_t LoadBig64(const uint8_t* p) noexcept
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return __builtin_bswap64(v);
    }

    inline void StoreBig64(uint8_t* p, uint64_t v) noexcept
    {
        v = __builtin_bswap64(v);
        std::memcpy(p, &v, 8);
    }

    // out = a XOR b for one 16-byte block; out may be a or b. One 16-byte store (SSE2, which
    // every x86-64 processor has), so that the cipher's 16-byte load of the block right after
    // is forwarded from it rather than stalling on two 8-byte halves.
    inline void Xor16(uint8_t* out, const uint8_t* a, const uint8_t* b) noexcept
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(x, y));
    }

    // Zeroes the bytes with an ordinary memset, which the empty assembly statement that may read
    // them keeps the optimiser from dropping (a byte-wise volatile loop costs a cycle a byte, as
    // much as a short operation itself).
    inline void Wipe(void* p, uint64_t n) noexcept
    {
        std::memset(p, 0, n);
        __asm__ __volatile__("" : : "r"(p) : "memory");
    }
}
