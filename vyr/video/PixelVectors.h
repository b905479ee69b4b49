#pragma once

// Loads and stores of 4 and 8 pixel bytes in the low part of a 128-bit register, for the video
// decoders' vector kernels: exactly those bytes are read or written, so a kernel never touches a
// byte past the block's row. SSE2, which every x86-64 processor has; inlined into kernels of any
// wider instruction set. Nothing here throws.

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace vyr::video::pixel_vectors
{
    [[gnu::always_inline]] inline __m128i Load4(const uint8_t* p) noexcept
    {
        int32_t word;
        std::memcpy(&word, p, 4);
        return _mm_cvtsi32_si128(word);
    }

    [[gnu::always_inline]] inline void Store4(uint8_t* p, __m128i v) noexcept
    {
        const int32_t word = _mm_cvtsi128_si32(v);
        std::memcpy(p, &word, 4);
    }

    [[gnu::always_inline]] inline __m128i Load8(const uint8_t* p) noexcept
    {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }

    [[gnu::always_inline]] inline void Store8(uint8_t* p, __m128i v) noexcept
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    }
}
