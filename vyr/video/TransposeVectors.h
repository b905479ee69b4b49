#pragma once

// The 8x8 transpose of 32-bit values held in eight 256-bit registers, for the video decoders'
// AVX2 kernels: inlined into a kernel, it keeps a block in registers between the passes of a
// transform. Callers run it only where the processor has AVX2. Nothing here throws.

#include <immintrin.h>

namespace vyr::video::transpose_vectors
{
    // r[i] lane j becomes r[j] lane i.
    [[gnu::always_inline]] __attribute__((target("avx2"))) inline void Transpose8x8(__m256i* r) noexcept
    {
        // Pairs of rows, then pairs of pairs, then the 128-bit halves.
        __m256i a[8];
        for (int i = 0; i < 4; ++i)
        {
            a[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
            a[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
        }
        __m256i b[8];
        for (int i = 0; i < 2; ++i)
        {
            b[4 * i + 0] = _mm256_unpacklo_epi64(a[4 * i + 0], a[4 * i + 2]);
            b[4 * i + 1] = _mm256_unpackhi_epi64(a[4 * i + 0], a[4 * i + 2]);
            b[4 * i + 2] = _mm256_unpacklo_epi64(a[4 * i + 1], a[4 * i + 3]);
            b[4 * i + 3] = _mm256_unpackhi_epi64(a[4 * i + 1], a[4 * i + 3]);
        }
        for (int i = 0; i < 4; ++i)
        {
            r[i] = _mm256_permute2x128_si256(b[i], b[4 + i], 0x20);
            r[i + 4] = _mm256_permute2x128_si256(b[i], b[4 + i], 0x31);
        }
    }
}
