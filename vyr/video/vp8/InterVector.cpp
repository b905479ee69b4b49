// The vector pass of the VP8 sub-pixel filters on 128-bit SSSE3 registers:
// each pair of taps is one multiply-and-add of interleaved source bytes
// against signed byte taps (pmaddubsw). A register holds sixteen pixels:
// one row of a 16-wide block, two of an 8-wide one, four of a 4-wide one.
// Six-tap filters whose outer taps are zero (the odd fractions) skip that
// pair. The horizontal pass of 8- and 16-wide blocks gathers its pairs
// from one or two loads with byte shuffles.
//
// The pairs are chosen so that no pair's products leave 16 bits: the two
// large middle taps sit in different pairs, each beside a negative tap, and
// the two small outer taps share the third pair. The pair sums are added
// with saturation, the outer (never negative) pair last, so a saturated sum
// only stands for a value above 255 and the clamp gives the scalar bytes.

#include "vyr/video/PixelVectors.h"
#include "vyr/video/vp8/Inter.h"

#include <algorithm>
#include <cstring>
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

        __attribute__((target("ssse3"))) inline __m128i PackPair(int32_t a, int32_t b) noexcept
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

        using Vector = __m128i;
#define VP8_SSSE3 __attribute__((target("ssse3"), always_inline)) inline

        using pixel_vectors::Load4;
        using pixel_vectors::Store4;

        // Sixteen bytes from Rows rows of 16 / Rows pixels each, row r at p + r * stride.
        template <uint32_t Rows>
        VP8_SSSE3 Vector LoadRows(const uint8_t* p, int64_t stride) noexcept
        {
            if constexpr (Rows == 1)
                return _mm_loadu_si128(reinterpret_cast<const Vector*>(p));
            else if constexpr (Rows == 2)
                return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const Vector*>(p)),
                                          _mm_loadl_epi64(reinterpret_cast<const Vector*>(p + stride)));
            else
                return _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(p), Load4(p + stride)),
                                          _mm_unpacklo_epi32(Load4(p + 2 * stride), Load4(p + 3 * stride)));
        }

        template <uint32_t Rows>
        VP8_SSSE3 void StoreRows(uint8_t* p, int64_t stride, Vector v) noexcept
        {
            if constexpr (Rows == 1)
                _mm_storeu_si128(reinterpret_cast<Vector*>(p), v);
            else if constexpr (Rows == 2)
            {
                _mm_storel_epi64(reinterpret_cast<Vector*>(p), v);
                _mm_storel_epi64(reinterpret_cast<Vector*>(p + stride), _mm_srli_si128(v, 8));
            }
            else
            {
                Store4(p, v);
                Store4(p + stride, _mm_srli_si128(v, 4));
                Store4(p + 2 * stride, _mm_srli_si128(v, 8));
                Store4(p + 3 * stride, _mm_srli_si128(v, 12));
            }
        }

        // Eight filtered pixels from bytes 0 to 7 (or 8 to 15 with Upper) of
        // the loads at offsets -2 to 3 (six taps; 0 and 1 for two taps),
        // shifted and still 16 bits wide.
        template <uint32_t Taps, bool Upper>
        VP8_SSSE3 Vector Sums(const Vector* v, const PairTaps& taps, Vector rounding) noexcept
        {
            auto pair = [](Vector a, Vector b, Vector weights) __attribute__((target("ssse3"), always_inline)) {
                return _mm_maddubs_epi16(Upper ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b), weights);
            };
            if constexpr (Taps == 2)
                return _mm_srai_epi16(_mm_add_epi16(pair(v[0], v[1], taps.first), rounding), 7);
            else
            {
                const Vector middle = _mm_adds_epi16(pair(v[1], v[2], taps.first), pair(v[3], v[4], taps.second));
                if constexpr (Taps == 4)
                    return _mm_srai_epi16(_mm_adds_epi16(middle, rounding), 7);
                else
                    return _mm_srai_epi16(
                        _mm_adds_epi16(middle, _mm_add_epi16(pair(v[0], v[5], taps.outer), rounding)), 7);
            }
        }

        // Taps 6 (offsets -2 to 3), 4 (the six-tap form with zero outer
        // taps: offsets -1 to 2) or 2 (offsets 0 and 1); Width 4, 8 or 16.
        template <uint32_t Taps, uint32_t Width>
        __attribute__((target("ssse3"))) void FilterRows(const uint8_t* source, int64_t sourceStride, int64_t step,
                                                         uint8_t* destination, int64_t destinationStride,
                                                         uint32_t height, const PairTaps& taps) noexcept
        {
            constexpr uint32_t Rows = 16 / Width;
            // v[k] holds the pixels at offset k - 2 (six and four taps) or k (two taps).
            constexpr int64_t firstLoad = Taps == 6 ? 0 : Taps == 4 ? 1 : 0;
            constexpr int64_t lastLoad = Taps == 6 ? 5 : Taps == 4 ? 4 : 1;
            constexpr int64_t offset = Taps == 2 ? 0 : -2;
            const Vector rounding = _mm_set1_epi16(64);
            uint32_t i = 0;
            for (; i + Rows <= height; i += Rows)
            {
                const uint8_t* in = source + sourceStride * i;
                Vector v[6];
                for (int64_t k = firstLoad; k <= lastLoad; ++k)
                    v[k] = LoadRows<Rows>(in + (offset + k) * step, sourceStride);
                StoreRows<Rows>(destination + destinationStride * i, destinationStride,
                                _mm_packus_epi16(Sums<Taps, false>(v, taps, rounding), Sums<Taps, true>(v, taps, rounding)));
            }
            // The rows left over, one at a time in the low half.
            for (; i < height; ++i)
            {
                const uint8_t* in = source + sourceStride * i;
                Vector v[6];
                for (int64_t k = firstLoad; k <= lastLoad; ++k)
                    v[k] = Width == 8 ? _mm_loadl_epi64(reinterpret_cast<const Vector*>(in + (offset + k) * step))
                                      : Load4(in + (offset + k) * step);
                const Vector words = Sums<Taps, false>(v, taps, rounding);
                const Vector bytes = _mm_packus_epi16(words, words);
                uint8_t* out = destination + destinationStride * i;
                if constexpr (Width == 8)
                    _mm_storel_epi64(reinterpret_cast<Vector*>(out), bytes);
                else
                    Store4(out, bytes);
            }
        }

        // The vertical six- or four-tap pass of 16-wide blocks. Output row i
        // weighs the interleaved row pairs (i - 1, i) and (i + 1, i + 2), the
        // second of which is the first pair of row i + 2: pairs of adjacent
        // rows are interleaved once and carried, and each row is loaded once.
        // No row outside the scalar pass's reach is read.
        template <uint32_t Taps>
        __attribute__((target("ssse3"))) void FilterDown16(const uint8_t* source, int64_t stride, uint8_t* destination,
                                                           int64_t destinationStride, uint32_t height,
                                                           const PairTaps& taps) noexcept
        {
            static_assert(Taps == 6 || Taps == 4);
            const Vector rounding = _mm_set1_epi16(64);
            auto row = [source, stride](int64_t k) __attribute__((target("ssse3"), always_inline)) {
                return _mm_loadu_si128(reinterpret_cast<const Vector*>(source + k * stride));
            };
            // Rows i - 2 and i + 3 (outer taps), i + 2 (the last one paired).
            Vector top = Taps == 6 ? row(-2) : _mm_setzero_si128();
            Vector bottom = Taps == 6 ? row(3) : _mm_setzero_si128();
            Vector pairedLast = row(2);
            // Pairs (i - 1, i), (i, i + 1), (i + 1, i + 2), low and high halves.
            Vector aLow, aHigh, bLow, bHigh, cLow, cHigh;
            {
                const Vector r1 = row(-1), r2 = row(0), r3 = row(1);
                aLow = _mm_unpacklo_epi8(r1, r2);
                aHigh = _mm_unpackhi_epi8(r1, r2);
                bLow = _mm_unpacklo_epi8(r2, r3);
                bHigh = _mm_unpackhi_epi8(r2, r3);
                cLow = _mm_unpacklo_epi8(r3, pairedLast);
                cHigh = _mm_unpackhi_epi8(r3, pairedLast);
            }
            // Rows i - 1, i and i + 1, each row i - 2 in turn (outer taps).
            Vector upper1 = Taps == 6 ? row(-1) : _mm_setzero_si128();
            Vector upper2 = Taps == 6 ? row(0) : _mm_setzero_si128();
            Vector upper3 = Taps == 6 ? row(1) : _mm_setzero_si128();
            for (uint32_t i = 0;;)
            {
                Vector low = _mm_adds_epi16(_mm_maddubs_epi16(aLow, taps.first), _mm_maddubs_epi16(cLow, taps.second));
                Vector high =
                    _mm_adds_epi16(_mm_maddubs_epi16(aHigh, taps.first), _mm_maddubs_epi16(cHigh, taps.second));
                if constexpr (Taps == 6)
                {
                    low = _mm_adds_epi16(
                        low, _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(top, bottom), taps.outer), rounding));
                    high = _mm_adds_epi16(
                        high, _mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(top, bottom), taps.outer), rounding));
                }
                else
                {
                    low = _mm_adds_epi16(low, rounding);
                    high = _mm_adds_epi16(high, rounding);
                }
                _mm_storeu_si128(reinterpret_cast<Vector*>(destination + destinationStride * i),
                                 _mm_packus_epi16(_mm_srai_epi16(low, 7), _mm_srai_epi16(high, 7)));
                if (++i == height)
                    return;
                // Now row i: its last paired row i + 2 was row i + 3 before.
                const Vector next = Taps == 6 ? bottom : row(int64_t(i) + 2);
                aLow = bLow;
                aHigh = bHigh;
                bLow = cLow;
                bHigh = cHigh;
                cLow = _mm_unpacklo_epi8(pairedLast, next);
                cHigh = _mm_unpackhi_epi8(pairedLast, next);
                if constexpr (Taps == 6)
                {
                    top = upper1;
                    upper1 = upper2;
                    upper2 = upper3;
                    upper3 = pairedLast;
                    bottom = row(int64_t(i) + 3);
                }
                pairedLast = next;
            }
        }

        // Shuffle masks of the horizontal pass: for each of eight outputs x
        // the two bytes of one tap pair at offsets first and second from x.
        // A 16-wide row is filtered from loads at -2 (outputs 0 to 7) and +3
        // (outputs 8 to 15); an 8-wide row from eight bytes at -2 beside
        // eight at +3. No byte outside the scalar pass's reach is read.
        struct AcrossMasks
        {
            alignas(16) int8_t bytes[3][3][16]; // [layout][pair: (-1, 0), (1, 2), (-2, 3)]
        };

        constexpr AcrossMasks MakeAcrossMasks() noexcept
        {
            AcrossMasks masks{};
            const int offsets[3][2] = {{-1, 0}, {1, 2}, {-2, 3}};
            for (int layout = 0; layout < 3; ++layout)
                for (int pair = 0; pair < 3; ++pair)
                    for (int x = 0; x < 8; ++x)
                        for (int half = 0; half < 2; ++half)
                        {
                            const int k = x + offsets[pair][half]; // relative to output 0 (8 for layout 1)
                            int index = 0;
                            if (layout == 0) // sixteen bytes from -2
                                index = k + 2;
                            else if (layout == 1) // sixteen bytes from +3, outputs 8 to 15
                                index = k + 8 - 3;
                            else // eight bytes from -2, eight from +3
                                index = k <= 5 ? k + 2 : k - 3 + 8;
                            masks.bytes[layout][pair][2 * x + half] = int8_t(index);
                        }
            return masks;
        }

        constexpr AcrossMasks Across = MakeAcrossMasks();

        template <uint32_t Taps>
        VP8_SSSE3 Vector AcrossSums(Vector row, const int8_t (*masks)[16], const PairTaps& taps,
                                    Vector rounding) noexcept
        {
            auto pair = [&](int index, Vector weights) __attribute__((target("ssse3"), always_inline)) {
                return _mm_maddubs_epi16(
                    _mm_shuffle_epi8(row, _mm_load_si128(reinterpret_cast<const Vector*>(masks[index]))), weights);
            };
            const Vector middle = _mm_adds_epi16(pair(0, taps.first), pair(1, taps.second));
            if constexpr (Taps == 4)
                return _mm_srai_epi16(_mm_adds_epi16(middle, rounding), 7);
            else
                return _mm_srai_epi16(_mm_adds_epi16(middle, _mm_add_epi16(pair(2, taps.outer), rounding)), 7);
        }

        // The horizontal six- or four-tap pass of 8- and 16-wide blocks.
        template <uint32_t Taps, uint32_t Width>
        __attribute__((target("ssse3"))) void FilterRowsAcross(const uint8_t* source, int64_t sourceStride,
                                                               uint8_t* destination, int64_t destinationStride,
                                                               uint32_t height, const PairTaps& taps) noexcept
        {
            const Vector rounding = _mm_set1_epi16(64);
            for (uint32_t i = 0; i < height; ++i)
            {
                const uint8_t* in = source + sourceStride * i;
                uint8_t* out = destination + destinationStride * i;
                if constexpr (Width == 16)
                {
                    const Vector low = _mm_loadu_si128(reinterpret_cast<const Vector*>(in - 2));
                    const Vector high = _mm_loadu_si128(reinterpret_cast<const Vector*>(in + 3));
                    _mm_storeu_si128(reinterpret_cast<Vector*>(out),
                                     _mm_packus_epi16(AcrossSums<Taps>(low, Across.bytes[0], taps, rounding),
                                                      AcrossSums<Taps>(high, Across.bytes[1], taps, rounding)));
                }
                else
                {
                    const Vector row = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const Vector*>(in - 2)),
                                                          _mm_loadl_epi64(reinterpret_cast<const Vector*>(in + 3)));
                    const Vector words = AcrossSums<Taps>(row, Across.bytes[2], taps, rounding);
                    _mm_storel_epi64(reinterpret_cast<Vector*>(out), _mm_packus_epi16(words, words));
                }
            }
        }

        // Widths of other multiples of 4 in columns of 4.
        template <uint32_t Taps>
        __attribute__((target("ssse3"))) inline void FilterPassWidths(const uint8_t* source, int64_t sourceStride,
                                                               int64_t step, uint8_t* destination,
                                                               int64_t destinationStride, uint32_t width,
                                                               uint32_t height, const PairTaps& taps) noexcept
        {
            if (Taps != 2 && step == 1 && (width == 16 || width == 8))
            {
                if (width == 16)
                    FilterRowsAcross<Taps, 16>(source, sourceStride, destination, destinationStride, height, taps);
                else
                    FilterRowsAcross<Taps, 8>(source, sourceStride, destination, destinationStride, height, taps);
                return;
            }
            switch (width)
            {
            case 16:
                if constexpr (Taps != 2)
                    if (step == sourceStride)
                    {
                        FilterDown16<Taps>(source, sourceStride, destination, destinationStride, height, taps);
                        return;
                    }
                FilterRows<Taps, 16>(source, sourceStride, step, destination, destinationStride, height, taps);
                return;
            case 8:
                FilterRows<Taps, 8>(source, sourceStride, step, destination, destinationStride, height, taps);
                return;
            default:
                for (uint32_t j = 0; j + 4 <= width; j += 4)
                    FilterRows<Taps, 4>(source + j, sourceStride, step, destination + j, destinationStride, height,
                                        taps);
                return;
            }
        }

        // Each fraction's filter as the passes take it, made once from the
        // tables: (-1, 0), (1, 2), (-2, 3) six-tap pairs, (0, 1) bilinear.
        struct FractionPairs
        {
            alignas(16) int16_t sixTap[8][3][8];
            alignas(16) int16_t bilinear[8][8];
        };

        int16_t PairWord(int32_t a, int32_t b) noexcept
        {
            return int16_t((uint32_t(b) << 8) | (uint32_t(a) & 0xFF));
        }

        FractionPairs MakeFractionPairs() noexcept
        {
            FractionPairs made{};
            for (uint32_t f = 0; f < 8; ++f)
                for (uint32_t lane = 0; lane < 8; ++lane)
                {
                    const int32_t* t = SixTapFilters[f];
                    made.sixTap[f][0][lane] = PairWord(t[1], t[2]);
                    made.sixTap[f][1][lane] = PairWord(t[3], t[4]);
                    made.sixTap[f][2][lane] = PairWord(t[0], t[5]);
                    made.bilinear[f][lane] = PairWord(BilinearFilters[f][0], BilinearFilters[f][1]);
                }
            return made;
        }

        // Made at start-up (the filter tables are constants by then), so
        // that a block's prediction pays no guard of a function's static.
        const FractionPairs fractionPairs = MakeFractionPairs();

        __attribute__((target("ssse3"), always_inline)) inline PairTaps SixTapPairs(const FractionPairs& all,
                                                                                    uint32_t fraction) noexcept
        {
            PairTaps taps;
            taps.first = _mm_load_si128(reinterpret_cast<const __m128i*>(all.sixTap[fraction][0]));
            taps.second = _mm_load_si128(reinterpret_cast<const __m128i*>(all.sixTap[fraction][1]));
            taps.outer = _mm_load_si128(reinterpret_cast<const __m128i*>(all.sixTap[fraction][2]));
            return taps;
        }

        // The odd fractions' six-tap filters have zero outer taps.
        constexpr bool HasOuterTaps(uint32_t fraction) noexcept
        {
            return fraction % 2 == 0;
        }

        // One six-tap pass of a Width-wide block, across the rows or down
        // the columns, with Taps (6, or 4 for zero outer taps).
        template <uint32_t Taps, uint32_t Width, bool Across>
        __attribute__((target("ssse3"))) void SixTapPassWith(const uint8_t* source, int64_t sourceStride,
                                                             uint8_t* destination, int64_t destinationStride,
                                                             uint32_t height, const PairTaps& taps) noexcept
        {
            FilterPassWidths<Taps>(source, sourceStride, Across ? 1 : sourceStride, destination, destinationStride, Width,
                                   height, taps);
        }

        template <uint32_t Width, bool Across>
        __attribute__((target("ssse3"))) void SixTapPassOf(const uint8_t* source, int64_t sourceStride,
                                                           uint8_t* destination, int64_t destinationStride,
                                                           uint32_t height, uint32_t fraction,
                                                           const PairTaps& taps) noexcept
        {
            if (HasOuterTaps(fraction))
                SixTapPassWith<6, Width, Across>(source, sourceStride, destination, destinationStride, height, taps);
            else
                SixTapPassWith<4, Width, Across>(source, sourceStride, destination, destinationStride, height, taps);
        }

        template <uint32_t Width>
        __attribute__((target("ssse3"))) void PredictWidth(const uint8_t* source, int64_t sourceStride,
                                                           uint8_t* destination, int64_t destinationStride,
                                                           uint32_t height, uint32_t fractionX, uint32_t fractionY,
                                                           bool sixTap) noexcept
        {
            const FractionPairs& all = fractionPairs;
            alignas(16) uint8_t temporary[16 * 21];
            if (!sixTap)
            {
                PairTaps across, down;
                across.first = _mm_load_si128(reinterpret_cast<const __m128i*>(all.bilinear[fractionX]));
                down.first = _mm_load_si128(reinterpret_cast<const __m128i*>(all.bilinear[fractionY]));
                if (fractionX && fractionY)
                {
                    FilterRows<2, Width>(source, sourceStride, 1, temporary, Width, height + 1, across);
                    FilterRows<2, Width>(temporary, Width, Width, destination, destinationStride, height, down);
                }
                else if (fractionX)
                    FilterRows<2, Width>(source, sourceStride, 1, destination, destinationStride, height, across);
                else
                    FilterRows<2, Width>(source, sourceStride, sourceStride, destination, destinationStride, height,
                                         down);
                return;
            }
            if (fractionX && fractionY)
            {
                // The second pass of a filter with zero outer taps reads
                // one row above and two below, not two and three.
                const int64_t above = HasOuterTaps(fractionY) ? 2 : 1;
                SixTapPassOf<Width, true>(source - above * sourceStride, sourceStride,
                                          temporary + (2 - above) * Width, Width, height + uint32_t(2 * above + 1),
                                          fractionX, SixTapPairs(all, fractionX));
                SixTapPassOf<Width, false>(temporary + 2 * Width, Width, destination, destinationStride, height,
                                           fractionY, SixTapPairs(all, fractionY));
            }
            else if (fractionX)
                SixTapPassOf<Width, true>(source, sourceStride, destination, destinationStride, height, fractionX,
                                          SixTapPairs(all, fractionX));
            else
                SixTapPassOf<Width, false>(source, sourceStride, destination, destinationStride, height, fractionY,
                                           SixTapPairs(all, fractionY));
        }
#undef VP8_SSSE3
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
            if (taps[0] == 0 && taps[5] == 0)
                FilterPassWidths<4>(source, sourceStride, step, destination, destinationStride, width, height, pairs);
            else
                FilterPassWidths<6>(source, sourceStride, step, destination, destinationStride, width, height, pairs);
        }
        else
        {
            pairs.first = PackPair(taps[0], taps[1]);
            FilterPassWidths<2>(source, sourceStride, step, destination, destinationStride, width, height, pairs);
        }
    }

    __attribute__((target("ssse3"))) void PredictFractionVector(const uint8_t* source, int64_t sourceStride,
                                                                uint8_t* destination, int64_t destinationStride,
                                                                uint32_t width, uint32_t height, uint32_t fractionX,
                                                                uint32_t fractionY, bool sixTap) noexcept
    {
        switch (width)
        {
        case 16:
            PredictWidth<16>(source, sourceStride, destination, destinationStride, height, fractionX, fractionY,
                             sixTap);
            return;
        case 8:
            PredictWidth<8>(source, sourceStride, destination, destinationStride, height, fractionX, fractionY,
                            sixTap);
            return;
        default:
            PredictWidth<4>(source, sourceStride, destination, destinationStride, height, fractionX, fractionY,
                            sixTap);
            return;
        }
    }

    __attribute__((target("ssse3"))) void GatherRegionVector(const uint8_t* plane, int64_t stride, int32_t planeWidth,
                                                             int32_t planeHeight, int32_t left, int32_t top,
                                                             int32_t regionWidth, int32_t regionHeight,
                                                             uint8_t* region) noexcept
    {
        // The clamped columns span at most 21 bytes: 32 bytes of each row
        // from base, inside the row, hold them all.
        const int32_t first = std::clamp(left, 0, planeWidth - 1);
        const int32_t base = std::min(first, planeWidth - 32);
        alignas(16) int8_t indices[32];
        for (int32_t j = 0; j < 32; ++j)
            indices[j] = int8_t(std::clamp(left + std::min(j, regionWidth - 1), 0, planeWidth - 1) - base);
        const Vector lowIndices = _mm_load_si128(reinterpret_cast<const Vector*>(indices));
        const Vector highIndices = _mm_load_si128(reinterpret_cast<const Vector*>(indices + 16));
        const Vector fifteen = _mm_set1_epi8(15);
        const Vector lowFromUpper = _mm_cmpgt_epi8(lowIndices, fifteen);
        const Vector highFromUpper = _mm_cmpgt_epi8(highIndices, fifteen);
        auto pick = [](Vector lower, Vector upper, Vector index, Vector fromUpper)
                        __attribute__((target("ssse3"), always_inline)) {
                            return _mm_or_si128(_mm_and_si128(fromUpper, _mm_shuffle_epi8(upper, index)),
                                                _mm_andnot_si128(fromUpper, _mm_shuffle_epi8(lower, index)));
                        };
        for (int32_t i = 0; i < regionHeight; ++i)
        {
            const uint8_t* row = plane + stride * std::clamp(top + i, 0, planeHeight - 1) + base;
            const Vector lower = _mm_loadu_si128(reinterpret_cast<const Vector*>(row));
            const Vector upper = _mm_loadu_si128(reinterpret_cast<const Vector*>(row + 16));
            uint8_t* out = region + int64_t(i) * regionWidth;
            _mm_storeu_si128(reinterpret_cast<Vector*>(out), pick(lower, upper, lowIndices, lowFromUpper));
            _mm_storeu_si128(reinterpret_cast<Vector*>(out + 16), pick(lower, upper, highIndices, highFromUpper));
        }
    }
}
