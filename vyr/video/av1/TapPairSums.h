#pragma once

// The vector core the AV1 interpolation and warp filters share: eight-tap
// sums over sixteen 16-bit inputs at once (two rows of eight, one row in
// each half of the 256-bit lanes), made with the pairwise multiply-add.
// Only for callers that have checked the processor has AVX2. Nothing here
// throws, allocates or touches memory.

#include <cstdint>
#include <immintrin.h>

namespace vyr::video::av1
{
    // The inputs of TapPairSums for two rows of 16-bit samples, the first
    // row in the low halves: even[t] holds samples 2t to 2t + 7 of each row,
    // odd[t] samples 2t + 1 to 2t + 8, so that column c meets samples c to
    // c + 7. Reads 16 samples from each row.
    __attribute__((target("avx2"), always_inline)) inline void RowPairInputs(const uint16_t* first,
                                                                            const uint16_t* second, __m256i even[4],
                                                                            __m256i odd[4]) noexcept
    {
#pragma GCC unroll 4
        for (int32_t t = 0; t < 4; ++t)
        {
            even[t] = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 2 * t)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 2 * t)));
            odd[t] = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 2 * t + 1)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 2 * t + 1)));
        }
    }

    // even[t] and odd[t] hold the inputs that taps 2t and 2t + 1 meet;
    // lowTaps[t] and highTaps[t] hold those two taps as one 16-bit pair per
    // 32-bit lane, for the columns the low and the high unpacks give
    // (columns 0-3 and 4-7 of each half). Answers those columns' sums,
    // rounded and shifted right by round (at least 1), in 32-bit lanes.
    __attribute__((target("avx2"), always_inline)) inline void TapPairSums(const __m256i even[4], const __m256i odd[4],
                                                                          const __m256i lowTaps[4],
                                                                          const __m256i highTaps[4], int32_t round,
                                                                          __m256i& low, __m256i& high) noexcept
    {
        low = _mm256_setzero_si256();
        high = _mm256_setzero_si256();
        // Unrolled, so that the callers' arrays stay in registers.
#pragma GCC unroll 4
        for (int32_t t = 0; t < 4; ++t)
        {
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(even[t], odd[t]), lowTaps[t]));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(even[t], odd[t]), highTaps[t]));
        }
        const __m256i rounding = _mm256_set1_epi32(1 << (round - 1));
        const __m128i shift = _mm_cvtsi32_si128(round);
        low = _mm256_sra_epi32(_mm256_add_epi32(low, rounding), shift);
        high = _mm256_sra_epi32(_mm256_add_epi32(high, rounding), shift);
    }
} // namespace vyr::video::av1
