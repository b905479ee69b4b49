#pragma once

// Transposes of blocks held in registers, for the video decoders' vector kernels: inlined into a
// kernel, they keep a block in registers between the passes of a transform. 8x8 of 32-bit values
// in 256-bit registers, and 8x8 and 16x16 of 16-bit values in 128- and 256-bit ones. Callers run
// the AVX2 ones only where the processor has AVX2; the 128-bit one is SSE2, which every x86-64
// has. Nothing here throws.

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
    // r[i] word j becomes r[j] word i: pairs of rows, pairs of pairs, then halves.
    [[gnu::always_inline]] inline void TransposeWords8x8(__m128i* r) noexcept
    {
        __m128i a[8], b[8];
        for (int i = 0; i < 4; ++i)
        {
            a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
            a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
        }
        for (int i = 0; i < 2; ++i)
        {
            b[4 * i + 0] = _mm_unpacklo_epi32(a[4 * i + 0], a[4 * i + 2]);
            b[4 * i + 1] = _mm_unpackhi_epi32(a[4 * i + 0], a[4 * i + 2]);
            b[4 * i + 2] = _mm_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
            b[4 * i + 3] = _mm_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
        }
        for (int i = 0; i < 4; ++i)
        {
            r[2 * i] = _mm_unpacklo_epi64(b[i], b[4 + i]);
            r[2 * i + 1] = _mm_unpackhi_epi64(b[i], b[4 + i]);
        }
    }

    // r[i] word j becomes r[j] word i for 16 rows of 16 words: the 8x8 steps within each 128-bit
    // half of two sets of eight rows, then the halves exchanged.
    [[gnu::always_inline]] __attribute__((target("avx2"))) inline void TransposeWords16x16(__m256i* r) noexcept
    {
        for (int set = 0; set < 2; ++set)
        {
            __m256i* q = r + 8 * set;
            __m256i a[8], b[8];
            for (int i = 0; i < 4; ++i)
            {
                a[2 * i] = _mm256_unpacklo_epi16(q[2 * i], q[2 * i + 1]);
                a[2 * i + 1] = _mm256_unpackhi_epi16(q[2 * i], q[2 * i + 1]);
            }
            for (int i = 0; i < 2; ++i)
            {
                b[4 * i + 0] = _mm256_unpacklo_epi32(a[4 * i + 0], a[4 * i + 2]);
                b[4 * i + 1] = _mm256_unpackhi_epi32(a[4 * i + 0], a[4 * i + 2]);
                b[4 * i + 2] = _mm256_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
                b[4 * i + 3] = _mm256_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
            }
            for (int i = 0; i < 4; ++i)
            {
                q[2 * i] = _mm256_unpacklo_epi64(b[i], b[4 + i]);
                q[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[4 + i]);
            }
        }
        for (int k = 0; k < 8; ++k)
        {
            const __m256i x = r[k], y = r[8 + k];
            r[k] = _mm256_permute2x128_si256(x, y, 0x20);
            r[8 + k] = _mm256_permute2x128_si256(x, y, 0x31);
        }
    }
}
