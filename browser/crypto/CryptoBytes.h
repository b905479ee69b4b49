#pragma once

// Small byte helpers the cipher files share: big-endian 64-bit words and
// wiping key-derived bytes in a way the optimiser keeps.

#include <cstdint>
#include <cstring>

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

    // out = a XOR b for one 16-byte block; out may be a or b.
    inline void Xor16(uint8_t* out, const uint8_t* a, const uint8_t* b) noexcept
    {
        uint64_t x[2], y[2];
        std::memcpy(x, a, 16);
        std::memcpy(y, b, 16);
        x[0] ^= y[0];
        x[1] ^= y[1];
        std::memcpy(out, x, 16);
    }

    inline void Wipe(void* p, uint64_t n) noexcept
    {
        volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
        for (uint64_t i = 0; i < n; ++i)
            v[i] = 0;
    }
}
