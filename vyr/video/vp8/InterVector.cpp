// The 256-bit vector pass of the VP8 sub-pixel filters: eight output pixels
// at a time, each pair of taps applied with one multiply-and-add of
// interleaved, widened source bytes.

#include "vyr/video/vp8/Inter.h"

#include <immintrin.h>

namespace vyr::video::vp8
{
    bool VectorInterFilterAvailable() noexcept
    {
        return __builtin_cpu_supports("avx2");
    }

    __attribute__((target("avx2"))) void FilterPassVector(const uint8_t* source, int64_t sourceStride, int64_t step,
                                                          uint8_t* destination, int64_t destinationStride,
                                                          uint32_t width, uint32_t height, const int32_t* taps,
                                                          uint32_t tapCount) noexcept
    {
        // Six taps read offsets -2 to 3, two taps 0 and 1.
        const int64_t firstOffset = tapCount == 6 ? -2 : 0;
        const uint32_t pairCount = tapCount / 2;
        __m256i pairTaps[3];
        for (uint32_t k = 0; k < pairCount; ++k)
            pairTaps[k] =
                _mm256_set1_epi32(int32_t((uint32_t(taps[2 * k + 1]) << 16) | (uint32_t(taps[2 * k]) & 0xFFFF)));
        const __m256i rounding = _mm256_set1_epi32(64);
        for (uint32_t i = 0; i < height; ++i)
        {
            const uint8_t* in = source + sourceStride * i;
            uint8_t* out = destination + destinationStride * i;
            for (uint32_t j = 0; j < width; j += 8)
            {
                __m256i sums = rounding;
                for (uint32_t k = 0; k < pairCount; ++k)
                {
                    const uint8_t* a = in + j + (firstOffset + 2 * int64_t(k)) * step;
                    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
                    const __m128i second = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + step));
                    const __m256i pairs = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(first, second));
                    sums = _mm256_add_epi32(sums, _mm256_madd_epi16(pairs, pairTaps[k]));
                }
                sums = _mm256_srai_epi32(sums, 7);
                const __m128i words =
                    _mm_packs_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
            }
        }
    }
}
