/*
 * Replaces 256-entry byte tables by small linear formulas that vector instructions can work out,
 * and applies them to pixels of four bytes in place. Fitting accepts a formula only when it gives
 * every entry of the table exactly; otherwise the caller still has the plain table lookup. The
 * vector functions handle whole groups of pixels and return how many they did, which leaves the
 * rest to the caller. The alpha functions feed all four channels from the pixel's alpha, and their
 * vector form needs maps that AlphaByteMapsFit accepts.
 */
#include "browser/canvas/ByteMaps.h"

#include "browser/graphics/Blend.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace browser::canvas
{
    // The scalar rule that the vector loops must match. With multiplier 16384, offset 0 and flip
    // 0, input 200 gives 3276800 >> 15 = 100; with flip 255, input 55 gives the same, as it turns
    // into 200 first. A constant form has multiplier and offset 0, so the constant is the whole
    // result.
    uint8_t ApplyByteMap(const ByteMapForm& form, uint32_t input) noexcept
    {
        const int32_t x = int32_t((input ^ form.flip) & 255u);
        // The SSE2 packs saturate what the shift leaves into 0..255.
        const int32_t value = std::clamp((x * form.multiplier + form.offset) >> 15, 0, 255);
        return uint8_t(uint32_t(value) | form.constant);
    }

    namespace
    {
        // round(x * scale / 255) as the SSE2 loop computes it.
        inline uint32_t ScaledByte(uint32_t x, uint32_t scale) noexcept { return ((x * scale + 128) * 257) >> 16; }

        // The scale next to slope x 255 that gives every entry, or -1.
        int16_t FitScale(const uint8_t table[256], double slope, uint8_t flip) noexcept
        {
            // The slope is approximate, so both neighbours are tried as well: slope 0.5 gives
            // 127.5, which rounds to 128, and then 127 and 129 follow.
            const int64_t nearest = int64_t(std::lround(std::fabs(slope) * 255.0));
            for (const int64_t step : {0, -1, 1})
            {
                const int64_t scale = nearest + step;
                // Up to 255 the largest sum is 255 * 255 + 128 = 65153, which still fits an
                // unsigned 16-bit lane.
                if (scale < 0 || scale > 255)
                    continue;
                // A scale has no offset, so ScaledByte gives 0 for a flipped input of 0. A table
                // that starts at 10 there fails for every scale and gets -1.
                bool exact = true;
                for (uint32_t v = 0; v < 256 && exact; ++v)
                    exact = ScaledByte(v ^ flip, uint32_t(scale)) == table[v];
                if (exact)
                    return int16_t(scale);
            }
            return -1;
        }
    }

    // Writes form only when it returns true. The slope is a hint for where to search, while the
    // table decides. A NaN slope is refused by the negated comparison below, before it could reach
    // lround.
    bool FitByteMap(const uint8_t table[256], double slope, ByteMapForm& form) noexcept
    {
        if (std::all_of(table + 1, table + 256, [table](uint8_t v) { return v == table[0]; }))
        {
            // Scale 0 rather than -1 lets a constant channel take part in the faster loop: its
            // product is 0, and the constant is put in afterwards.
            form = ByteMapForm{0, 0, 0, table[0], 0};
            return true;
        }
        // Float slopes may pass 1 by a rounding; the multipliers stop at 32767.
        if (!(std::fabs(slope) <= 1.001))
            return false;
        // A falling table rises in 255 - input.
        const uint8_t flip = table[255] < table[0] ? 255 : 0;
        const int64_t nearest = int64_t(std::lround(std::fabs(slope) * 32768.0));
        for (const int64_t step : {0, -1, 1, -2, 2})
        {
            // For the identity table, slope 1 gives 32768, which is too large for the 16-bit
            // multiplier. The next step gives 32767, where the offsets 255 to 32767 all work: with
            // 255, input 255 becomes 255 * 32767 + 255 = 255 << 15, which is byte 255.
            const int64_t m = nearest + step;
            if (m < 0 || m > 32767)
                continue;
            // The offsets that put every x * m + offset inside its entry's
            // band [t << 15, (t + 1) << 15).
            int64_t low = -32768, high = 32767;
            // Each entry narrows the range of offsets, which starts as wide as a signed 16-bit
            // field. When the range is empty, no single offset serves all 256 entries with this
            // multiplier.
            for (int64_t x = 0; x < 256; ++x)
            {
                const int64_t t = table[x ^ flip];
                low = std::max(low, (t << 15) - x * m);
                high = std::min(high, ((t + 1) << 15) - 1 - x * m);
            }
            if (low > high)
                continue;
            const ByteMapForm candidate{int16_t(m), int16_t(low), flip, 0};
            // Confirms the candidate through the same function that defines the result, the flip
            // and the clamp included.
            bool exact = true;
            for (uint32_t v = 0; v < 256 && exact; ++v)
                exact = ApplyByteMap(candidate, v) == table[v];
            if (exact)
            {
                form = candidate;
                // This may be -1, in which case the form still works through its multiplier.
                form.scale = FitScale(table, slope, flip);
                return true;
            }
        }
        return false;
    }

    // Returns a multiple of four: for a count of 10 it maps 8 pixels and leaves 2. The pixels need
    // no alignment, because loads and stores are the unaligned kind.
    int64_t ApplyByteMaps4(uint8_t* pixels, int64_t count, const PixelByteMaps& maps) noexcept
    {
        const ByteMapForm* f = maps.channel;
        // Channel 0 goes into the lowest byte, which is the first byte of a pixel in memory, so
        // one XOR flips all channels at once.
        const __m128i flips = _mm_set1_epi32(int32_t(uint32_t(f[0].flip) | uint32_t(f[1].flip) << 8 |
                                                     uint32_t(f[2].flip) << 16 | uint32_t(f[3].flip) << 24));
        const __m128i constants = _mm_set1_epi32(int32_t(uint32_t(f[0].constant) | uint32_t(f[1].constant) << 8 |
                                                         uint32_t(f[2].constant) << 16 | uint32_t(f[3].constant) << 24));
        const __m128i zero = _mm_setzero_si128();
        int64_t i = 0;
        // One channel without a scale sends all four to the multiplier loop, since a lane cannot
        // choose its own formula.
        if (f[0].scale >= 0 && f[1].scale >= 0 && f[2].scale >= 0 && f[3].scale >= 0)
        {
            // Eight bytes a multiply: x * scale + 128 fits 16 bits, and
            // times 257 over 2^16 divides by 255.
            const __m128i scales = _mm_setr_epi16(f[0].scale, f[1].scale, f[2].scale, f[3].scale, f[0].scale, f[1].scale,
                                                  f[2].scale, f[3].scale);
            const __m128i half = _mm_set1_epi16(128);
            const __m128i divide = _mm_set1_epi16(257);
            for (; i + 4 <= count; i += 4)
            {
                __m128i* word = reinterpret_cast<__m128i*>(pixels + 4 * i);
                const __m128i v = _mm_xor_si128(_mm_loadu_si128(word), flips);
                // Widening against zero puts pixels 0 and 1 in low, 2 and 3 in high; the pack at
                // the end restores their order.
                __m128i low = _mm_unpacklo_epi8(v, zero);
                __m128i high = _mm_unpackhi_epi8(v, zero);
                // The high half must be the unsigned one: sums above 32767 would count as negative
                // in a signed multiply.
                low = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(low, scales), half), divide);
                high = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(high, scales), half), divide);
                _mm_storeu_si128(word, _mm_or_si128(_mm_packus_epi16(low, high), constants));
            }
            return i;
        }
        // Each 32-bit lane pairs an input with 1, so that one multiply-add
        // gives x * multiplier + offset for the channel of that lane.
        const __m128i coefficients = _mm_setr_epi16(f[0].multiplier, f[0].offset, f[1].multiplier, f[1].offset,
                                                    f[2].multiplier, f[2].offset, f[3].multiplier, f[3].offset);
        const __m128i ones = _mm_set1_epi16(1);
        for (; i + 4 <= count; i += 4)
        {
            __m128i* word = reinterpret_cast<__m128i*>(pixels + 4 * i);
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(word), flips);
            const __m128i low = _mm_unpacklo_epi8(v, zero);
            const __m128i high = _mm_unpackhi_epi8(v, zero);
            // The largest sum is 255 * 32767 + 32767 = 8388352, well inside 32 bits. The shift
            // keeps the sign, so a sum below zero is still negative when it reaches the packs.
            const __m128i p0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(low, ones), coefficients), 15);
            const __m128i p1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(low, ones), coefficients), 15);
            const __m128i p2 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(high, ones), coefficients), 15);
            const __m128i p3 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(high, ones), coefficients), 15);
            // The first pack narrows to signed 16 bits and the second to unsigned bytes, which
            // turns negative values into 0 as the scalar clamp does.
            const __m128i out = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
            _mm_storeu_si128(word, _mm_or_si128(out, constants));
        }
        return i;
    }

    // Takes any table and any count. The low two bits of the byte index pick the channel's table.
    void ApplyByteTables(uint8_t* pixels, int64_t count, const uint8_t (&tables)[4][256]) noexcept
    {
        for (int64_t k = 0; k < 4 * count; ++k)
            pixels[k] = tables[k & 3][pixels[k]];
    }

    // Tells whether one flip can serve all channels, since they share a single alpha input. A
    // channel with flip 0 beside one with flip 255 is refused. Constant channels are passed over,
    // as their result does not depend on the input.
    bool AlphaByteMapsFit(const PixelByteMaps& maps) noexcept
    {
        int flip = -1;
        for (const ByteMapForm& form : maps.channel)
        {
            if (form.multiplier == 0 && form.offset == 0)
                continue;
            // A multiplier form's values are its bytes, with nothing to or in.
            if (form.constant != 0 || (flip >= 0 && form.flip != flip))
                return false;
            flip = form.flip;
        }
        return true;
    }

    namespace
    {
        // Each 32-bit lane holds one pixel's alpha (flipped) and 1, so that a
        // multiply-add with a channel's (multiplier, offset) gives x *
        // multiplier + offset. A fitted form puts that inside [t << 15, (t +
        // 1) << 15) for its byte t, so the byte is bits 15 to 22 and nothing
        // needs clamping; the shifts put them in their channel's place. The
        // AVX2 loop below is the same, eight lanes wide.
        inline __m128i AlphaMapped4(__m128i pixels, __m128i flipAndOne, const __m128i (&coefficients)[4],
                                    __m128i constants) noexcept
        {
            // The shift leaves alpha in the low half of the lane and zeros above it, so the XOR
            // both flips alpha and sets the upper half to 1.
            const __m128i input = _mm_xor_si128(_mm_srli_epi32(pixels, 24), flipAndOne);
            // The sum is below 1 << 23, so channel 0 needs no mask after the shift.
            __m128i out = _mm_srli_epi32(_mm_madd_epi16(input, coefficients[0]), 15);
            // Shifting by 7 moves bits 15 to 22 down to 8 to 15. Lower bits of the sum land in
            // channel 0's byte, and the mask removes them. The two left shifts below need their
            // masks for the same reason.
            out = _mm_or_si128(out, _mm_and_si128(_mm_srli_epi32(_mm_madd_epi16(input, coefficients[1]), 7),
                                                  _mm_set1_epi32(0xff00)));
            out = _mm_or_si128(out, _mm_and_si128(_mm_slli_epi32(_mm_madd_epi16(input, coefficients[2]), 1),
                                                  _mm_set1_epi32(0xff0000)));
            out = _mm_or_si128(out, _mm_and_si128(_mm_slli_epi32(_mm_madd_epi16(input, coefficients[3]), 9),
                                                  _mm_set1_epi32(int32_t(0xff000000u))));
            return _mm_or_si128(out, constants);
        }

        // The lanes' constants of the maps: the pair (multiplier, offset) of
        // each channel, the flip with the 1 above it, the constant bytes.
        struct AlphaLaneConstants
        {
            uint32_t coefficients[4];
            uint32_t flipAndOne;
            uint32_t constants;
        };

        AlphaLaneConstants AlphaConstantsOf(const PixelByteMaps& maps) noexcept
        {
            AlphaLaneConstants k{};
            uint32_t flip = 0;
            for (int c = 0; c < 4; ++c)
            {
                const ByteMapForm& f = maps.channel[c];
                // The multiplier sits in the low half to meet alpha, the offset in the high half
                // to meet the 1. The casts to uint16_t keep a negative value inside its own half:
                // 16384 with offset -1 packs to 0xffff4000.
                k.coefficients[c] = uint32_t(uint16_t(f.multiplier)) | uint32_t(uint16_t(f.offset)) << 16;
                k.constants |= uint32_t(f.constant) << (8 * c);
                // Constant channels are skipped so that their flip cannot replace the one the
                // other channels need. Those agree on it when AlphaByteMapsFit has accepted the
                // maps.
                if (f.multiplier != 0 || f.offset != 0)
                    flip = f.flip;
            }
            k.flipAndOne = flip | 0x10000u;
            return k;
        }

        // Compiled for AVX2 whatever the rest of the build targets, so it may be called only where
        // the processor supports it; ApplyAlphaByteMaps asks before it calls.
        __attribute__((target("avx2"))) int64_t ApplyAlphaByteMapsWide(uint8_t* pixels, int64_t count,
                                                                       const AlphaLaneConstants& k) noexcept
        {
            const __m256i coefficients[4] = {
                _mm256_set1_epi32(int32_t(k.coefficients[0])), _mm256_set1_epi32(int32_t(k.coefficients[1])),
                _mm256_set1_epi32(int32_t(k.coefficients[2])), _mm256_set1_epi32(int32_t(k.coefficients[3]))};
            const __m256i flipAndOne = _mm256_set1_epi32(int32_t(k.flipAndOne));
            const __m256i constants = _mm256_set1_epi32(int32_t(k.constants));
            int64_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                __m256i* word = reinterpret_cast<__m256i*>(pixels + 4 * i);
                const __m256i input = _mm256_xor_si256(_mm256_srli_epi32(_mm256_loadu_si256(word), 24), flipAndOne);
                __m256i out = _mm256_srli_epi32(_mm256_madd_epi16(input, coefficients[0]), 15);
                out = _mm256_or_si256(out, _mm256_and_si256(_mm256_srli_epi32(_mm256_madd_epi16(input, coefficients[1]), 7),
                                                            _mm256_set1_epi32(0xff00)));
                out = _mm256_or_si256(out, _mm256_and_si256(_mm256_slli_epi32(_mm256_madd_epi16(input, coefficients[2]), 1),
                                                            _mm256_set1_epi32(0xff0000)));
                out = _mm256_or_si256(out, _mm256_and_si256(_mm256_slli_epi32(_mm256_madd_epi16(input, coefficients[3]), 9),
                                                            _mm256_set1_epi32(int32_t(0xff000000u))));
                _mm256_storeu_si256(word, _mm256_or_si256(out, constants));
            }
            return i;
        }
    }

    // The maps must have passed AlphaByteMapsFit. The wide loop goes first and the four-pixel loop
    // continues where it stopped: a count of 15 is done as 8 and 4, and the returned 12 leaves
    // three pixels for ApplyAlphaByteMapsScalar.
    int64_t ApplyAlphaByteMaps(uint8_t* pixels, int64_t count, const PixelByteMaps& maps) noexcept
    {
        const AlphaLaneConstants k = AlphaConstantsOf(maps);
        int64_t i = graphics::HasWidePixelPaths() ? ApplyAlphaByteMapsWide(pixels, count, k) : 0;
        const __m128i coefficients[4] = {_mm_set1_epi32(int32_t(k.coefficients[0])), _mm_set1_epi32(int32_t(k.coefficients[1])),
                                         _mm_set1_epi32(int32_t(k.coefficients[2])), _mm_set1_epi32(int32_t(k.coefficients[3]))};
        const __m128i flipAndOne = _mm_set1_epi32(int32_t(k.flipAndOne));
        const __m128i constants = _mm_set1_epi32(int32_t(k.constants));
        for (; i + 4 <= count; i += 4)
        {
            __m128i* word = reinterpret_cast<__m128i*>(pixels + 4 * i);
            _mm_storeu_si128(word, AlphaMapped4(_mm_loadu_si128(word), flipAndOne, coefficients, constants));
        }
        return i;
    }

    void ApplyAlphaByteMapsScalar(uint8_t* pixels, int64_t count, const PixelByteMaps& maps) noexcept
    {
        for (int64_t i = 0; i < count; ++i)
        {
            uint8_t* p = pixels + 4 * i;
            // Alpha is read before the channels are written, because channel 3 replaces it.
            const uint32_t alpha = p[3];
            for (int c = 0; c < 4; ++c)
                p[c] = ApplyByteMap(maps.channel[c], alpha);
        }
    }
}
