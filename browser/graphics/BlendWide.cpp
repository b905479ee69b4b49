// The 8-pixel (AVX2) and 4-pixel (SSE2) routines of span fills and row
// blends. They widen bytes to 16-bit lanes and divide by 255 as the high half
// of the product with 32897 shifted right by 7, which equals the integer
// division for every value up to 65535, so they match the one-pixel paths.

#include "browser/graphics/Blend.h"
#include "browser/graphics/BlendRow.h"

#include <immintrin.h>

namespace browser::graphics
{
    namespace
    {
        // Chosen at compile time, so each template instance holds the arithmetic of a single mode.
        // The mode functions end in a plain else that serves Lighten: a new enumerator without its
        // own branch would silently blend as lighten.
        enum class WideBlendKind
        {
            Normal,
            Multiply,
            Screen,
            Darken,
            Lighten,
        };

        // ---- 256-bit lanes

        __attribute__((target("avx2"), always_inline)) inline __m256i WideDivide255(__m256i v)
        {
            // The high half drops 16 bits and the shift 7 more, so the product is divided by 2^23,
            // and 255 × 32897 is just above that. For 254 the high half is 127, which shifts to 0;
            // for 255 it is 128, which shifts to 1. The constant does not fit a signed short, but
            // the unsigned multiply reads its bits as 32897.
            return _mm256_srli_epi16(_mm256_mulhi_epu16(v, _mm256_set1_epi16(short(32897))), 7);
        }

        // M of the mode with its alpha lane forced to 255, so that the blend
        // formula's alpha lane yields the source-over alpha.
        template <WideBlendKind Kind>
        __attribute__((target("avx2"), always_inline)) inline __m256i WideModeResult(__m256i s, __m256i d)
        {
            // A widened pixel fills four 16-bit lanes with alpha in the highest, which is where
            // this constant holds 255. Mode results do not exceed 255, so the OR turns the alpha
            // lane into exactly 255 and leaves the colour lanes alone.
            const __m256i alphaLanes = _mm256_set1_epi64x(int64_t(0x00FF000000000000ll));
            const __m256i full = _mm256_set1_epi16(255);
            // Both inputs must hold 0 to 255 in every lane. A product is then at most 65025 and
            // fits 16 unsigned bits, and the signed minimum and maximum order the values
            // correctly.
            if constexpr (Kind == WideBlendKind::Normal)
                return _mm256_or_si256(s, alphaLanes);
            else if constexpr (Kind == WideBlendKind::Multiply)
                return _mm256_or_si256(WideDivide255(_mm256_mullo_epi16(s, d)), alphaLanes);
            else if constexpr (Kind == WideBlendKind::Screen)
                return _mm256_or_si256(_mm256_sub_epi16(full, WideDivide255(_mm256_mullo_epi16(_mm256_sub_epi16(full, s),
                                                                                             _mm256_sub_epi16(full, d)))),
                                       alphaLanes);
            else if constexpr (Kind == WideBlendKind::Darken)
                return _mm256_or_si256(_mm256_min_epi16(s, d), alphaLanes);
            else
                return _mm256_or_si256(_mm256_max_epi16(s, d), alphaLanes);
        }

        // (a × M + (255 − a) × d + 127) ÷ 255 per lane.
        __attribute__((target("avx2"), always_inline)) inline __m256i WideMix(__m256i a, __m256i m, __m256i d)
        {
            const __m256i full = _mm256_set1_epi16(255);
            // The two weights add up to 255, so the sum is at most 65025 and still fits after 127
            // is added. With a = 128, M = 200 and d = 100 it is 25600 + 12700 = 38300, and the
            // result is 38427 ÷ 255 = 150. In the alpha lane M is 255, so a backdrop alpha of 64
            // becomes 40895 ÷ 255 = 160.
            __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, m), _mm256_mullo_epi16(_mm256_sub_epi16(full, a), d));
            return WideDivide255(_mm256_add_epi16(sum, _mm256_set1_epi16(127)));
        }

        // Blends one colour into whole groups of eight pixels and leaves the last count modulo 8
        // to the caller, who continues at the returned number. Loads and stores are unaligned, so
        // the run may start at any pixel.
        template <WideBlendKind Kind>
        __attribute__((target("avx2"))) uint64_t WideFillSpan8(void* pixels, uint64_t count, PackedColour colour) noexcept
        {
            // Clearing the low three bits rounds down: 21 gives 16, and a count below 8 gives 0,
            // so no pixel is read or written.
            const uint64_t n = count & ~uint64_t(7);
            uint8_t* p = static_cast<uint8_t*>(pixels);
            const uint32_t alpha = colour >> 24;
            const __m256i zero = _mm256_setzero_si256();
            // All eight pixels of the register are the same colour, so the low halves alone,
            // widened, serve for both halves of the backdrop below.
            const __m256i source16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(colour | 0xFF000000u)), zero);
            if (alpha == 255)
            {
                // At alpha 255 the straight and premultiplied forms of a colour are the same
                // bytes, so normal mode can store the colour without reading the backdrop.
                if constexpr (Kind == WideBlendKind::Normal)
                {
                    const __m256i opaque = _mm256_set1_epi32(int(colour));
                    for (uint64_t i = 0; i < n; i += 8)
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i * 4), opaque);
                }
                else
                {
                    // With a = 255 the mix would be (255 × M + 127) ÷ 255, which is M itself, so
                    // the mode result is stored directly.
                    for (uint64_t i = 0; i < n; i += 8)
                    {
                        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i * 4));
                        // Unpacking works inside each 128-bit half: low receives pixels 0, 1, 4
                        // and 5, high receives 2, 3, 6 and 7. The pack below works in the same
                        // halves and so restores the order; replacing only one of the two steps
                        // would scramble the pixels.
                        const __m256i low = WideModeResult<Kind>(source16, _mm256_unpacklo_epi8(d, zero));
                        const __m256i high = WideModeResult<Kind>(source16, _mm256_unpackhi_epi8(d, zero));
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i * 4), _mm256_packus_epi16(low, high));
                    }
                }
                return n;
            }
            // The real alpha goes into every lane as the weight, since the one in source16 was
            // replaced by 255.
            const __m256i a = _mm256_set1_epi16(short(alpha));
            for (uint64_t i = 0; i < n; i += 8)
            {
                const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i * 4));
                const __m256i dLow = _mm256_unpacklo_epi8(d, zero);
                const __m256i dHigh = _mm256_unpackhi_epi8(d, zero);
                // The widened backdrop is used twice: as input to the mode and as the part that
                // shows through with weight 255 − a. An alpha of 0 gives (255 × d + 127) ÷ 255 =
                // d, so the pixels keep their values.
                const __m256i low = WideMix(a, WideModeResult<Kind>(source16, dLow), dLow);
                const __m256i high = WideMix(a, WideModeResult<Kind>(source16, dHigh), dHigh);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i * 4), _mm256_packus_epi16(low, high));
            }
            return n;
        }

        // The row form of the fill: each source pixel brings its own alpha, so the shortcuts for
        // transparent and opaque colours are decided anew for each group of eight. They save work
        // and do not change the result, because the full mix gives the same bytes at alpha 0 and
        // at 255.
        template <WideBlendKind Kind>
        __attribute__((target("avx2"))) uint64_t WideBlendRow8(void* destination, const void* source, uint64_t count) noexcept
        {
            const uint64_t n = count & ~uint64_t(7);
            uint8_t* p = static_cast<uint8_t*>(destination);
            const uint8_t* q = static_cast<const uint8_t*>(source);
            const __m256i zero = _mm256_setzero_si256();
            const __m256i alphaBytes = _mm256_set1_epi32(int(0xFF000000u));
            // In each 128-bit half the two widened pixels have their alpha in bytes 6 and 14. The
            // pattern copies that byte into the low byte of all four lanes of its pixel, and -128
            // writes zero to the high byte. The shuffle cannot cross halves, so the pattern is
            // given twice.
            const __m256i broadcastAlpha = _mm256_setr_epi8(6, -128, 6, -128, 6, -128, 6, -128, 14, -128, 14, -128, 14, -128, 14, -128,
                                                            6, -128, 6, -128, 6, -128, 6, -128, 14, -128, 14, -128, 14, -128, 14, -128);
            for (uint64_t i = 0; i < n; i += 8)
            {
                const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i * 4));
                // True only when all eight alphas are 0; the group is then skipped without reading
                // or writing the destination.
                if (_mm256_testz_si256(s, alphaBytes))
                    continue;
                // The comparison fills a pixel with ones where its alpha is 255, and the mask has
                // one bit for each of the 32 bytes, so -1 means that all eight are opaque. A
                // single alpha of 254 sends the whole group through the mix.
                const bool opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alphaBytes), alphaBytes)) == -1;
                if (opaque && Kind == WideBlendKind::Normal)
                {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i * 4), s);
                    continue;
                }
                const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i * 4));
                const __m256i dLow = _mm256_unpacklo_epi8(d, zero);
                const __m256i dHigh = _mm256_unpackhi_epi8(d, zero);
                const __m256i sLow = _mm256_unpacklo_epi8(s, zero);
                const __m256i sHigh = _mm256_unpackhi_epi8(s, zero);
                __m256i low = WideModeResult<Kind>(sLow, dLow);
                __m256i high = WideModeResult<Kind>(sHigh, dHigh);
                // In a mixed group the transparent pixels are written back with the value they
                // had, and the opaque ones become M.
                if (!opaque)
                {
                    // The weight must come from the widened source: the alpha lane of low has
                    // already been forced to 255 and would make every pixel opaque.
                    low = WideMix(_mm256_shuffle_epi8(sLow, broadcastAlpha), low, dLow);
                    high = WideMix(_mm256_shuffle_epi8(sHigh, broadcastAlpha), high, dHigh);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i * 4), _mm256_packus_epi16(low, high));
            }
            return n;
        }

        // ---- 128-bit lanes (SSE2, present on every x86-64 processor)

        inline __m128i NarrowDivide255(__m128i v)
        {
            // The same division as in the 256-bit half, on eight lanes. The two must stay in step,
            // or a row would change shade where the 8-pixel stage hands over to the 4-pixel one.
            return _mm_srli_epi16(_mm_mulhi_epu16(v, _mm_set1_epi16(short(32897))), 7);
        }

        // Counterpart of WideModeResult, with the same 0 to 255 range for its inputs. That range
        // also matters for the instruction set: SSE2 has a signed 16-bit minimum and maximum,
        // while the unsigned ones came with SSE4.1.
        template <WideBlendKind Kind>
        inline __m128i NarrowModeResult(__m128i s, __m128i d)
        {
            const __m128i alphaLanes = _mm_set1_epi64x(int64_t(0x00FF000000000000ll));
            const __m128i full = _mm_set1_epi16(255);
            if constexpr (Kind == WideBlendKind::Normal)
                return _mm_or_si128(s, alphaLanes);
            else if constexpr (Kind == WideBlendKind::Multiply)
                return _mm_or_si128(NarrowDivide255(_mm_mullo_epi16(s, d)), alphaLanes);
            else if constexpr (Kind == WideBlendKind::Screen)
                return _mm_or_si128(_mm_sub_epi16(full, NarrowDivide255(_mm_mullo_epi16(_mm_sub_epi16(full, s), _mm_sub_epi16(full, d)))),
                                    alphaLanes);
            else if constexpr (Kind == WideBlendKind::Darken)
                return _mm_or_si128(_mm_min_epi16(s, d), alphaLanes);
            else
                return _mm_or_si128(_mm_max_epi16(s, d), alphaLanes);
        }

        // Gives (a × m + (255 − a) × d + 127) ÷ 255 per lane. The 127 rounds to the nearest value:
        // a sum of 127 gives 254 ÷ 255 = 0, and 128 gives 255 ÷ 255 = 1.
        inline __m128i NarrowMix(__m128i a, __m128i m, __m128i d)
        {
            const __m128i full = _mm_set1_epi16(255);
            __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, m), _mm_mullo_epi16(_mm_sub_epi16(full, a), d));
            return NarrowDivide255(_mm_add_epi16(sum, _mm_set1_epi16(127)));
        }

        // Takes two widened pixels and repeats lane 3, the alpha, over the four lanes of each; the
        // selector 0xFF picks lane 3 four times. The two shuffles treat one pixel each. The byte
        // shuffle used in the 256-bit path would need SSSE3 here.
        inline __m128i NarrowBroadcastAlpha(__m128i v16)
        {
            return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v16, 0xFF), 0xFF);
        }

        // The fill in groups of four, with the same three cases as the 8-pixel one: opaque normal,
        // opaque in another mode, and translucent. It returns count rounded down to a multiple of
        // 4, so 7 gives 4 and 3 gives 0.
        template <WideBlendKind Kind>
        uint64_t NarrowFillSpan4(void* pixels, uint64_t count, PackedColour colour) noexcept
        {
            const uint64_t n = count & ~uint64_t(3);
            uint8_t* p = static_cast<uint8_t*>(pixels);
            const uint32_t alpha = colour >> 24;
            const __m128i zero = _mm_setzero_si128();
            const __m128i source16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour | 0xFF000000u)), zero);
            if (alpha == 255)
            {
                if constexpr (Kind == WideBlendKind::Normal)
                {
                    const __m128i opaque = _mm_set1_epi32(int(colour));
                    for (uint64_t i = 0; i < n; i += 4)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), opaque);
                }
                else
                {
                    for (uint64_t i = 0; i < n; i += 4)
                    {
                        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
                        // There is a single 128-bit half here, so low holds pixels 0 and 1, high
                        // holds 2 and 3, and the pack puts them back in order.
                        const __m128i low = NarrowModeResult<Kind>(source16, _mm_unpacklo_epi8(d, zero));
                        const __m128i high = NarrowModeResult<Kind>(source16, _mm_unpackhi_epi8(d, zero));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), _mm_packus_epi16(low, high));
                    }
                }
                return n;
            }
            const __m128i a = _mm_set1_epi16(short(alpha));
            for (uint64_t i = 0; i < n; i += 4)
            {
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
                const __m128i dLow = _mm_unpacklo_epi8(d, zero);
                const __m128i dHigh = _mm_unpackhi_epi8(d, zero);
                // Every lane is at most 255 after the mix, so the saturating pack narrows to bytes
                // without clamping anything.
                const __m128i low = NarrowMix(a, NarrowModeResult<Kind>(source16, dLow), dLow);
                const __m128i high = NarrowMix(a, NarrowModeResult<Kind>(source16, dHigh), dHigh);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), _mm_packus_epi16(low, high));
            }
            return n;
        }

        // The row blend in groups of four. Its shortcuts test four alphas instead of eight, so a
        // group may be skipped or copied here that the 8-pixel routine would have mixed, with
        // equal bytes as the result.
        template <WideBlendKind Kind>
        uint64_t NarrowBlendRow4(void* destination, const void* source, uint64_t count) noexcept
        {
            const uint64_t n = count & ~uint64_t(3);
            uint8_t* p = static_cast<uint8_t*>(destination);
            const uint8_t* q = static_cast<const uint8_t*>(source);
            const __m128i zero = _mm_setzero_si128();
            const __m128i alphaBytes = _mm_set1_epi32(int(0xFF000000u));
            for (uint64_t i = 0; i < n; i += 4)
            {
                const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i * 4));
                const __m128i sAlpha = _mm_and_si128(s, alphaBytes);
                // SSE2 lacks the direct bit test used above, which is SSE4.1, so the alphas are
                // compared with zero; the mask has 16 bits, and 0xFFFF means that all four are 0.
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(sAlpha, zero)) == 0xFFFF)
                    continue;
                const bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(sAlpha, alphaBytes)) == 0xFFFF;
                // Opaque normal pixels replace the backdrop, so the source bytes are copied as
                // they are and the destination is not loaded.
                if (opaque && Kind == WideBlendKind::Normal)
                {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), s);
                    continue;
                }
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
                const __m128i dLow = _mm_unpacklo_epi8(d, zero);
                const __m128i dHigh = _mm_unpackhi_epi8(d, zero);
                const __m128i sLow = _mm_unpacklo_epi8(s, zero);
                const __m128i sHigh = _mm_unpackhi_epi8(s, zero);
                __m128i low = NarrowModeResult<Kind>(sLow, dLow);
                __m128i high = NarrowModeResult<Kind>(sHigh, dHigh);
                if (!opaque)
                {
                    // As in the wide path, the weights are read from the source lanes, since the
                    // mode result no longer carries the source alpha.
                    low = NarrowMix(NarrowBroadcastAlpha(sLow), low, dLow);
                    high = NarrowMix(NarrowBroadcastAlpha(sHigh), high, dHigh);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), _mm_packus_epi16(low, high));
            }
            return n;
        }

        // Copies indexed pixels in groups of eight and returns how many it did. Columns may repeat
        // or run backwards: 0, 0, 1, 1 doubles each source pixel. They are not checked against the
        // source width, so each one must name a readable pixel.
        __attribute__((target("avx2"))) uint64_t WideGather8(uint32_t* out, const uint32_t* in, const uint32_t* columns, uint64_t count) noexcept
        {
            const uint64_t n = count & ~uint64_t(7);
            for (uint64_t i = 0; i < n; i += 8)
            {
                const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + i));
                // The gather's indices are signed: columns from 2^31 on go one by one.
                if (_mm256_movemask_ps(_mm256_castsi256_ps(index)) != 0)
                {
                    for (uint64_t k = i; k < i + 8; ++k)
                        out[k] = in[columns[k]];
                    continue;
                }
                // The scale of 4 turns a column number into a byte offset, one pixel being four
                // bytes.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                    _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), index, 4));
            }
            return n;
        }
    }

    // These wrappers lack the AVX2 target attribute and do not test the processor themselves; they
    // only fix the mode of the template, and the 256-bit code stays inside the function they call.
    uint64_t FillNormal8(void* p, uint64_t n, PackedColour c) noexcept { return WideFillSpan8<WideBlendKind::Normal>(p, n, c); }
    uint64_t FillMultiply8(void* p, uint64_t n, PackedColour c) noexcept { return WideFillSpan8<WideBlendKind::Multiply>(p, n, c); }
    uint64_t FillScreen8(void* p, uint64_t n, PackedColour c) noexcept { return WideFillSpan8<WideBlendKind::Screen>(p, n, c); }
    uint64_t FillDarken8(void* p, uint64_t n, PackedColour c) noexcept { return WideFillSpan8<WideBlendKind::Darken>(p, n, c); }
    uint64_t FillLighten8(void* p, uint64_t n, PackedColour c) noexcept { return WideFillSpan8<WideBlendKind::Lighten>(p, n, c); }
    uint64_t FillNormal4(void* p, uint64_t n, PackedColour c) noexcept { return NarrowFillSpan4<WideBlendKind::Normal>(p, n, c); }
    uint64_t FillMultiply4(void* p, uint64_t n, PackedColour c) noexcept { return NarrowFillSpan4<WideBlendKind::Multiply>(p, n, c); }
    uint64_t FillScreen4(void* p, uint64_t n, PackedColour c) noexcept { return NarrowFillSpan4<WideBlendKind::Screen>(p, n, c); }
    uint64_t FillDarken4(void* p, uint64_t n, PackedColour c) noexcept { return NarrowFillSpan4<WideBlendKind::Darken>(p, n, c); }
    uint64_t FillLighten4(void* p, uint64_t n, PackedColour c) noexcept { return NarrowFillSpan4<WideBlendKind::Lighten>(p, n, c); }

    // For the row forms the wrapper is also what gives BlendRowComposed a function with external
    // linkage to name, as the templates are local to this source.
    uint64_t BlendRowNormal8(void* d, const void* s, uint64_t n) noexcept { return WideBlendRow8<WideBlendKind::Normal>(d, s, n); }
    uint64_t BlendRowMultiply8(void* d, const void* s, uint64_t n) noexcept { return WideBlendRow8<WideBlendKind::Multiply>(d, s, n); }
    uint64_t BlendRowScreen8(void* d, const void* s, uint64_t n) noexcept { return WideBlendRow8<WideBlendKind::Screen>(d, s, n); }
    uint64_t BlendRowDarken8(void* d, const void* s, uint64_t n) noexcept { return WideBlendRow8<WideBlendKind::Darken>(d, s, n); }
    uint64_t BlendRowLighten8(void* d, const void* s, uint64_t n) noexcept { return WideBlendRow8<WideBlendKind::Lighten>(d, s, n); }
    uint64_t BlendRowNormal4(void* d, const void* s, uint64_t n) noexcept { return NarrowBlendRow4<WideBlendKind::Normal>(d, s, n); }
    uint64_t BlendRowMultiply4(void* d, const void* s, uint64_t n) noexcept { return NarrowBlendRow4<WideBlendKind::Multiply>(d, s, n); }
    uint64_t BlendRowScreen4(void* d, const void* s, uint64_t n) noexcept { return NarrowBlendRow4<WideBlendKind::Screen>(d, s, n); }
    uint64_t BlendRowDarken4(void* d, const void* s, uint64_t n) noexcept { return NarrowBlendRow4<WideBlendKind::Darken>(d, s, n); }
    uint64_t BlendRowLighten4(void* d, const void* s, uint64_t n) noexcept { return NarrowBlendRow4<WideBlendKind::Lighten>(d, s, n); }

    // The wide part, if allowed, takes the full groups of eight, and the loop finishes the rest:
    // with count 20 it copies the last 4 pixels, or all 20 without AVX2. Pixels are copied whole,
    // alpha included, with no blending.
    void GatherPixels(void* destination, const void* source, const uint32_t* columns, uint64_t count) noexcept
    {
        uint32_t* out = static_cast<uint32_t*>(destination);
        const uint32_t* in = static_cast<const uint32_t*>(source);
        const uint64_t done = HasWidePixelPaths() ? WideGather8(out, in, columns, count) : 0;
        for (uint64_t i = done; i < count; ++i)
            out[i] = in[columns[i]];
    }
}
