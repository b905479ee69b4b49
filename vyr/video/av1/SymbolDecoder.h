#pragma once

// SymbolDecoder: the arithmetic decoder through which every syntax element of
// an AV1 tile is read (the symbol decoding process of the AV1 specification:
// initialisation, adaptive symbols with their CDF update, literal bits).
//
// It keeps a 64-bit window of inverted input bits instead of the standard's
// 15-bit value and refills it a byte at a time; every decoded value and every
// CDF after each symbol are the standard's. A CDF of N symbols is N + 1
// values: the cumulative values in increasing form (the last one 32768,
// never changed), then the adaptation counter, which stops at 32.
//
// The decoder never fails: past the end of its data it reads one-bits (the
// standard's zero bits, inverted) for ever. bitsLeft, the standard's
// SymbolMaxBits, tells the tile decoder afterwards whether the tile ran more
// than 14 bits past its data. One decoder and the CDFs it adapts belong to
// one tile decoder at a time.
//
// Four-symbol alphabets (the coefficient levels, the hottest symbols of a
// tile) take a path in 128-bit vectors with no branch on the symbol: the
// three split points compared at once, the symbol as the first of them not
// above the value, the CDF adapted in one step. The scalar path stays for
// decoders set up while the vector kernels are turned off; both give the
// same symbols and CDFs, for any CDF.

#include "vyr/video/VectorKernels.h"

#include <cstdint>
#include <emmintrin.h>

namespace vyr::video::av1
{
    struct SymbolDecoder
    {
        const uint8_t* position;
        const uint8_t* end;
        // Input bits, each byte XORed with 0xFF, most significant first; the
        // top 16 bits are the value compared against the split points.
        uint64_t window;
        // Leading window bits that hold data: 57 after Init, at least 16
        // before every comparison.
        int32_t count;
        // 0x8000 to 0xFFFF between symbols.
        uint32_t range;
        // 8 x size - 15 at the start, less every normalising shift.
        int64_t bitsLeft;
        // When set no CDF is changed.
        uint8_t disableUpdate;
        // When set four-symbol alphabets take the vector path.
        uint8_t vectorSymbols;

        // Sets the decoder on size bytes (size may be 0).
        void Init(const uint8_t* data, uint64_t size, bool noUpdate) noexcept
        {
            position = data;
            end = data + size;
            window = 0;
            count = 1;
            disableUpdate = noUpdate ? 1 : 0;
            vectorSymbols = VectorKernelsAllowed() ? 1 : 0;
            Refill();
            range = 0x8000;
            bitsLeft = int64_t(size) * 8 - 15;
        }

        // Tops the window up to at least 57 data bits.
        __attribute__((always_inline)) void Refill() noexcept
        {
            while (count <= 56)
            {
                uint64_t byte = 0xFF;
                if (position < end)
                    byte = uint64_t(*position++) ^ 0xFF;
                window |= byte << (56 - count);
                count += 8;
            }
        }

        // One symbol of an alphabet of n symbols (2 to 16), with the CDF
        // adapted unless disableUpdate.
        uint32_t DecodeSymbol(uint16_t* cdf, uint32_t n) noexcept
        {
            const uint32_t rateBase = n < 4 ? 4 : 5;
            return Decode(cdf, n, rateBase);
        }

        // The same for an alphabet size known where it is called: the
        // search and the adaptation unrolled, without branches in the
        // adaptation.
        template <uint32_t N>
        __attribute__((always_inline)) uint32_t DecodeSymbolOf(uint16_t* cdf) noexcept
        {
            static_assert(N >= 2 && N <= 16);
            if constexpr (N == 4)
                if (vectorSymbols)
                    return DecodeFourVector(cdf);
            constexpr uint32_t rateBase = N < 4 ? 4 : 5;
            const uint32_t v = uint32_t(window >> 48);
            const uint32_t r = range;
            uint32_t prev = r;
            uint32_t cur = 0;
            uint32_t symbol = 0;
            for (; symbol + 1 < N; ++symbol)
            {
                cur = ((((32768u - cdf[symbol]) >> 6) * (r >> 8)) >> 1) + 4 * (N - 1 - symbol);
                if (v >= cur)
                    break;
                prev = cur;
            }
            if (symbol + 1 == N)
                cur = 0;
            window -= uint64_t(cur) << 48;
            Normalise(prev - cur);
            if (!disableUpdate)
            {
                const uint32_t rate = rateBase + (cdf[N] > 15) + (cdf[N] > 31);
                for (uint32_t i = 0; i + 1 < N; ++i)
                {
                    const uint32_t c = cdf[i];
                    cdf[i] = uint16_t(i < symbol ? c - (c >> rate) : c + ((32768u - c) >> rate));
                }
                cdf[N] = uint16_t(cdf[N] + (cdf[N] < 32));
            }
            return symbol;
        }

        uint32_t DecodeSymbol2(uint16_t* cdf) noexcept
        {
            const uint32_t v = uint32_t(window >> 48);
            const uint32_t r = range;
            const uint32_t cur = ((((32768u - cdf[0]) >> 6) * (r >> 8)) >> 1) + 4;
            uint32_t symbol;
            uint32_t newRange;
            if (v < cur)
            {
                symbol = 1;
                newRange = cur;
            }
            else
            {
                symbol = 0;
                newRange = r - cur;
                window -= uint64_t(cur) << 48;
            }
            Normalise(newRange);
            if (!disableUpdate)
            {
                const uint32_t rate = 4 + (cdf[2] > 15) + (cdf[2] > 31);
                if (symbol)
                    cdf[0] = uint16_t(cdf[0] - (cdf[0] >> rate));
                else
                    cdf[0] = uint16_t(cdf[0] + ((32768u - cdf[0]) >> rate));
                cdf[2] = uint16_t(cdf[2] + (cdf[2] < 32));
            }
            return symbol;
        }
        uint32_t DecodeSymbol3(uint16_t* cdf) noexcept { return DecodeSymbolOf<3>(cdf); }
        uint32_t DecodeSymbol4(uint16_t* cdf) noexcept { return DecodeSymbolOf<4>(cdf); }
        uint32_t DecodeSymbol5(uint16_t* cdf) noexcept { return DecodeSymbolOf<5>(cdf); }
        uint32_t DecodeSymbol6(uint16_t* cdf) noexcept { return DecodeSymbolOf<6>(cdf); }
        uint32_t DecodeSymbol7(uint16_t* cdf) noexcept { return DecodeSymbolOf<7>(cdf); }
        uint32_t DecodeSymbol8(uint16_t* cdf) noexcept { return DecodeSymbolOf<8>(cdf); }
        uint32_t DecodeSymbol9(uint16_t* cdf) noexcept { return DecodeSymbolOf<9>(cdf); }
        uint32_t DecodeSymbol10(uint16_t* cdf) noexcept { return DecodeSymbolOf<10>(cdf); }
        uint32_t DecodeSymbol11(uint16_t* cdf) noexcept { return DecodeSymbolOf<11>(cdf); }
        uint32_t DecodeSymbol12(uint16_t* cdf) noexcept { return DecodeSymbolOf<12>(cdf); }
        uint32_t DecodeSymbol13(uint16_t* cdf) noexcept { return DecodeSymbolOf<13>(cdf); }
        uint32_t DecodeSymbol14(uint16_t* cdf) noexcept { return DecodeSymbolOf<14>(cdf); }
        uint32_t DecodeSymbol16(uint16_t* cdf) noexcept { return DecodeSymbolOf<16>(cdf); }

        // L(n): n equiprobable bits (0 to 32), first bit most significant.
        uint32_t ReadLiteral(uint32_t n) noexcept
        {
            uint32_t value = 0;
            for (uint32_t i = 0; i < n; ++i)
            {
                const uint32_t v = uint32_t(window >> 48);
                const uint32_t r = range;
                const uint32_t split = ((r >> 8) << 7) + 4;
                uint32_t bit;
                uint32_t newRange;
                if (v < split)
                {
                    bit = 1;
                    newRange = split;
                }
                else
                {
                    bit = 0;
                    newRange = r - split;
                    window -= uint64_t(split) << 48;
                }
                Normalise(newRange);
                value = (value << 1) | bit;
            }
            return value;
        }

    private:
        // DecodeSymbolOf<4> in vectors. Its vector load and store touch only
        // cdf[0..3] (cdf[3] is stored back as it was loaded); the counter
        // cdf[4] is read and written as a scalar.
        __attribute__((always_inline)) uint32_t DecodeFourVector(uint16_t* cdf) noexcept
        {
            const uint32_t v = uint32_t(window >> 48);
            const uint32_t r = range;
            const __m128i values = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cdf));
            const __m128i top = _mm_set1_epi16(int16_t(0x8000));
            // (32768 - c) >> 6 fits 16 bits unsigned; widened to 32-bit lanes
            // so that the multiply-add against (r >> 8, 0) is the product.
            const __m128i inverse = _mm_srli_epi16(_mm_sub_epi16(top, values), 6);
            const __m128i products =
                _mm_madd_epi16(_mm_unpacklo_epi16(inverse, _mm_setzero_si128()), _mm_set1_epi32(int32_t(r >> 8)));
            // The fourth lane, the last symbol's, is a split of 0.
            const __m128i splits = _mm_and_si128(_mm_add_epi32(_mm_srli_epi32(products, 1), _mm_setr_epi32(12, 8, 4, 0)),
                                                 _mm_setr_epi32(-1, -1, -1, 0));
            const __m128i above = _mm_cmpgt_epi32(splits, _mm_set1_epi32(int32_t(v)));
            // The symbol is the first k whose split is not above the value,
            // as in the scalar search; the fourth lane's bit is always clear.
            const uint32_t mask = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(above)));
            const uint32_t symbol = uint32_t(__builtin_ctz(~mask));
            // points[k]: the interval's upper end for symbol k, then its lower end.
            alignas(16) uint32_t points[8];
            points[0] = r;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(points + 1), splits);
            const uint32_t prev = points[symbol];
            const uint32_t cur = points[symbol + 1];
            window -= uint64_t(cur) << 48;
            Normalise(prev - cur);
            if (!disableUpdate)
            {
                const uint32_t counter = cdf[4];
                const __m128i rate = _mm_cvtsi32_si128(int32_t(5 + (counter > 15) + (counter > 31)));
                const __m128i down = _mm_sub_epi16(values, _mm_srl_epi16(values, rate));
                const __m128i up = _mm_add_epi16(values, _mm_srl_epi16(_mm_sub_epi16(top, values), rate));
                // Lanes before the symbol move down, the others up; the last
                // value is kept as it is.
                const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 3, 3, 3, 3);
                const __m128i lower = _mm_cmpgt_epi16(_mm_set1_epi16(int16_t(symbol)), lane);
                const __m128i keep = _mm_setr_epi16(0, 0, 0, -1, -1, -1, -1, -1);
                const __m128i moved = _mm_or_si128(_mm_and_si128(lower, down), _mm_andnot_si128(lower, up));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(cdf),
                                 _mm_or_si128(_mm_and_si128(keep, values), _mm_andnot_si128(keep, moved)));
                cdf[4] = uint16_t(counter + (counter < 32));
            }
            return symbol;
        }

        // The symbol whose interval holds the value, the range and window
        // moved onto that interval, and the CDF adapted.
        uint32_t Decode(uint16_t* cdf, uint32_t n, uint32_t rateBase) noexcept
        {
            const uint32_t v = uint32_t(window >> 48);
            const uint32_t r = range;
            uint32_t prev = r;
            uint32_t cur = 0;
            uint32_t symbol = 0;
            // The last symbol's split is 0 (its cumulative value is 32768),
            // so the loop stops there without reading it.
            for (; symbol + 1 < n; ++symbol)
            {
                cur = ((((32768u - cdf[symbol]) >> 6) * (r >> 8)) >> 1) + 4 * (n - 1 - symbol);
                if (v >= cur)
                    break;
                prev = cur;
            }
            if (symbol + 1 == n)
                cur = 0;
            window -= uint64_t(cur) << 48;
            Normalise(prev - cur);
            if (!disableUpdate)
            {
                const uint32_t rate = rateBase + (cdf[n] > 15) + (cdf[n] > 31);
                for (uint32_t i = 0; i < symbol; ++i)
                    cdf[i] = uint16_t(cdf[i] - (cdf[i] >> rate));
                for (uint32_t i = symbol; i + 1 < n; ++i)
                    cdf[i] = uint16_t(cdf[i] + ((32768u - cdf[i]) >> rate));
                cdf[n] = uint16_t(cdf[n] + (cdf[n] < 32));
            }
            return symbol;
        }

        // Shifts the range back into 0x8000..0xFFFF and as many new bits
        // into the value.
        __attribute__((always_inline)) void Normalise(uint32_t newRange) noexcept
        {
            const int32_t d = newRange ? __builtin_clz(newRange) - 16 : 15;
            range = newRange << d;
            if (count < d + 16)
                Refill();
            window <<= d;
            count -= d;
            bitsLeft -= d;
        }
    };
}
