// The vector pass of the VP8 sub-pixel filters on 128-bit SSSE3 registers:
// each pair of taps is one multiply-and-add of interleaved source bytes
// against signed byte taps (pmaddubsw), sixteen, eight or four pixels of a
// row at a time, and two rows at a time for four-pixel blocks.
//
// The pairs are chosen so that no pair's products leave 16 bits: the two
// large middle taps sit in different pairs, each beside a negative tap, and
// the two small outer taps share the third pair. The pair sums are added
// with saturation, the outer (never negative) pair last, so a saturated sum
// only stands for a value above 255 and the clamp gives the scalar bytes.

#include "vyr/video/vp8/Inter.h"

#include <cstring>
#include <type_traits>
#include <immintrin.h>

namespace vyr::video::vp8
{
    bool VectorInterFilterAvailable() noexcept
    {
        return __builtin_cpu_supports("ssse3");
    }

    namespace
    {
        struct PairTaps
        {
            __m128i first, second, outer; // six taps: (-1, 0), (1, 2), (-2, 3); two taps: (0, 1) in first
        };

        __attribute__((target("ssse3"), always_inline)) inline __m128i PackPair(int32_t a, int32_t b) noexcept
        {
            return _mm_set1_epi16(int16_t((uint32_t(b) << 8) | (uint32_t(a) & 0xFF)));
        }

        // Whether one pair's products of bytes 0 to 255 stay inside 16 bits.
        bool PairFits(int32_t a, int32_t b) noexcept
        {
            if (a < -128 || a > 127 || b < -128 || b > 127)
                return false;
            const int32_t positive = (a > 0 ? a : 0) + (b > 0 ? b : 0);
            const int32_t negative = (a < 0 ? a : 0) + (b < 0 ? b : 0);
            return positive * 255 + 64 <= 32767 && negative * 255 >= -32768;
        }

        // Taps the saturating sums reproduce exactly; any others take the scalar passes.
        bool TapsFit(const int32_t* taps, uint32_t tapCount) noexcept
        {
            if (tapCount == 2)
                return PairFits(taps[0], taps[1]);
            auto negativePart = [](int32_t a, int32_t b) { return (a < 0 ? a : 0) + (b < 0 ? b : 0); };
            return PairFits(taps[1], taps[2]) && PairFits(taps[3], taps[4]) && PairFits(taps[0], taps[5]) &&
                   taps[0] >= 0 && taps[5] >= 0 &&
                   (negativePart(taps[1], taps[2]) + negativePart(taps[3], taps[4])) * 255 >= -32768;
        }

        __attribute__((target("ssse3"), always_inline)) inline __m128i Load4(const uint8_t* p) noexcept
        {
            int32_t value;
            std::memcpy(&value, p, 4);
            return _mm_cvtsi32_si128(value);
        }

        // Bytes 0 to 7 (or 8 to 15 with Upper) of two vectors, interleaved.
        template <bool Upper>
        __attribute__((target("ssse3"), always_inline)) inline __m128i Interleave(__m128i a, __m128i b) noexcept
        {
            return Upper ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b);
        }

        // Eight sums of a six-tap filter from eight bytes of the six source
        // vectors, shifted and still 16 bits wide.
        template <bool Upper>
        __attribute__((target("ssse3"), always_inline)) inline __m128i SixTapSums(__m128i m2, __m128i m1, __m128i p0, __m128i p1,
                                                                 __m128i p2, __m128i p3, const PairTaps& taps,
                                                                 __m128i rounding) noexcept
        {
            const __m128i middle = _mm_adds_epi16(_mm_maddubs_epi16(Interleave<Upper>(m1, p0), taps.first),
                                                  _mm_maddubs_epi16(Interleave<Upper>(p1, p2), taps.second));
            const __m128i outer = _mm_add_epi16(_mm_maddubs_epi16(Interleave<Upper>(m2, p3), taps.outer), rounding);
            return _mm_srai_epi16(_mm_adds_epi16(middle, outer), 7);
        }

        template <bool Upper>
        __attribute__((target("ssse3"), always_inline)) inline __m128i TwoTapSums(__m128i p0, __m128i p1, const PairTaps& taps,
                                                                 __m128i rounding) noexcept
        {
            return _mm_srai_epi16(_mm_add_epi16(_mm_maddubs_epi16(Interleave<Upper>(p0, p1), taps.first), rounding), 7);
        }

        template <uint32_t TapCount, bool Upper>
        __attribute__((target("ssse3"), always_inline)) inline __m128i Sums(const __m128i* v, const PairTaps& taps,
                                                                          __m128i rounding) noexcept
        {
            if constexpr (TapCount == 6)
                return SixTapSums<Upper>(v[0], v[1], v[2], v[3], v[4], v[5], taps, rounding);
            else
                return TwoTapSums<Upper>(v[0], v[1], taps, rounding);
        }

        template <uint32_t TapCount>
        __attribute__((target("ssse3"))) void FilterRows(const uint8_t* source, int64_t sourceStride, int64_t step,
                                                         uint8_t* destination, int64_t destinationStride,
                                                         uint32_t width, uint32_t height, const PairTaps& taps) noexcept
        {
            const __m128i rounding = _mm_set1_epi16(64);
            // Offsets of the loads: -2 to 3 for six taps, 0 and 1 for two.
            constexpr int64_t first = TapCount == 6 ? -2 : 0;
            constexpr int64_t count = TapCount;
            auto sums = [&](const __m128i* v, auto upper) __attribute__((target("ssse3"))) {
                return Sums<TapCount, decltype(upper)::value>(v, taps, rounding);
            };
            const std::false_type lower;
            const std::true_type upper;
            uint32_t i = 0;
            if (width == 4)
            {
                // Two rows in one register.
                for (; i + 2 <= height; i += 2)
                {
                    const uint8_t* in = source + sourceStride * i;
                    __m128i v[6];
                    for (int64_t k = 0; k < count; ++k)
                        v[k] = _mm_unpacklo_epi32(Load4(in + (first + k) * step),
                                                  Load4(in + sourceStride + (first + k) * step));
                    const __m128i words = sums(v, lower);
                    const __m128i bytes = _mm_packus_epi16(words, words);
                    uint8_t* out = destination + destinationStride * i;
                    const int32_t low = _mm_cvtsi128_si32(bytes);
                    const int32_t high = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
                    std::memcpy(out, &low, 4);
                    std::memcpy(out + destinationStride, &high, 4);
                }
            }
            for (; i < height; ++i)
            {
                const uint8_t* in = source + sourceStride * i;
                uint8_t* out = destination + destinationStride * i;
                uint32_t j = 0;
                for (; j + 16 <= width; j += 16)
                {
                    __m128i v[6];
                    for (int64_t k = 0; k < count; ++k)
                        v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j + (first + k) * step));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                                     _mm_packus_epi16(sums(v, lower), sums(v, upper)));
                }
                for (; j + 8 <= width; j += 8)
                {
                    __m128i v[6];
                    for (int64_t k = 0; k < count; ++k)
                        v[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + j + (first + k) * step));
                    const __m128i words = sums(v, lower);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
                }
                for (; j + 4 <= width; j += 4)
                {
                    __m128i v[6];
                    for (int64_t k = 0; k < count; ++k)
                        v[k] = Load4(in + j + (first + k) * step);
                    const __m128i words = sums(v, lower);
                    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
                    std::memcpy(out + j, &bytes, 4);
                }
            }
        }
    }

    __attribute__((target("ssse3"))) void FilterPassVector(const uint8_t* source, int64_t sourceStride, int64_t step,
                                                           uint8_t* destination, int64_t destinationStride,
                                                           uint32_t width, uint32_t height, const int32_t* taps,
                                                           uint32_t tapCount) noexcept
    {
        if (!TapsFit(taps, tapCount))
        {
            if (tapCount == 6)
                SixTapPass(source, sourceStride, step, destination, destinationStride, width, height, taps);
            else
                BilinearPass(source, sourceStride, step, destination, destinationStride, width, height, taps);
            return;
        }
        PairTaps pairs;
        if (tapCount == 6)
        {
            pairs.first = PackPair(taps[1], taps[2]);
            pairs.second = PackPair(taps[3], taps[4]);
            pairs.outer = PackPair(taps[0], taps[5]);
            FilterRows<6>(source, sourceStride, step, destination, destinationStride, width, height, pairs);
        }
        else
        {
            pairs.first = PackPair(taps[0], taps[1]);
            FilterRows<2>(source, sourceStride, step, destination, destinationStride, width, height, pairs);
        }
    }
}
