#include "browser/canvas/PorterDuffBytes.h"

#include "browser/graphics/Blend.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace browser::canvas
{
    namespace
    {
        // round(255 v) clamped to a byte, NaN as 0: the spans' own rounding.
        uint8_t UnitToByte(float v) noexcept
        {
            const float scaled = v * 255.0f + 0.5f;
            if (!(scaled > 0.0f))
                return 0;
            return scaled >= 255.0f ? 255 : uint8_t(scaled);
        }

        // Two pixels in 16-bit lanes (four in each half of the wide form):
        // every lane's result, the pixel's alpha spread to its four lanes.
        // Added: K is 255, so (d 255 + x + 127) / 255 is d + (x + 127) / 255
        // and the caller adds d (saturating) after the pack instead.
        template <bool Added>
        inline __m128i PorterDuffTwo(__m128i d, __m128i source, __m128i keep, __m128i flip, __m128i bias,
                                     __m128i divide) noexcept
        {
            __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(d, 0xff), 0xff);
            a = _mm_xor_si128(a, flip);
            __m128i sum = _mm_mullo_epi16(source, a);
            if constexpr (!Added)
                sum = _mm_adds_epu16(sum, _mm_mullo_epi16(d, keep));
            sum = _mm_adds_epu16(sum, bias);
            return _mm_srli_epi16(_mm_mulhi_epu16(sum, divide), 7);
        }

        template <bool Added>
        __attribute__((target("avx2"), always_inline)) inline __m256i PorterDuffTwo8(__m256i d, __m256i source,
                                                                                    __m256i keep, __m256i flip,
                                                                                    __m256i bias, __m256i divide)
        {
            __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(d, 0xff), 0xff);
            a = _mm256_xor_si256(a, flip);
            __m256i sum = _mm256_mullo_epi16(source, a);
            if constexpr (!Added)
                sum = _mm256_adds_epu16(sum, _mm256_mullo_epi16(d, keep));
            sum = _mm256_adds_epu16(sum, bias);
            return _mm256_srli_epi16(_mm256_mulhi_epu16(sum, divide), 7);
        }

        // Four pixels a step; returns how many it did.
        template <bool Added>
        int64_t ApplyPorterDuffBytes4(uint8_t* pixels, int64_t count, const PorterDuffBytes& form) noexcept
        {
            const uint8_t* s = form.source;
            const __m128i source = _mm_setr_epi16(s[0], s[1], s[2], s[3], s[0], s[1], s[2], s[3]);
            const __m128i keep = _mm_set1_epi16(form.keep);
            const __m128i flip = _mm_set1_epi16(form.flipAlpha ? 255 : 0);
            const __m128i bias = _mm_set1_epi16(127);
            // y * 0x8081 >> 23 is y / 255 for every 16-bit y.
            const __m128i divide = _mm_set1_epi16(int16_t(0x8081));
            const __m128i alphaBits = _mm_set1_epi32(form.opaque ? int32_t(0xff000000u) : 0);
            const __m128i zero = _mm_setzero_si128();
            int64_t i = 0;
            for (; i + 4 <= count; i += 4)
            {
                __m128i* word = reinterpret_cast<__m128i*>(pixels + 4 * i);
                const __m128i v = _mm_loadu_si128(word);
                const __m128i low = PorterDuffTwo<Added>(_mm_unpacklo_epi8(v, zero), source, keep, flip, bias, divide);
                const __m128i high = PorterDuffTwo<Added>(_mm_unpackhi_epi8(v, zero), source, keep, flip, bias, divide);
                __m128i out = _mm_packus_epi16(low, high);
                if constexpr (Added)
                    out = _mm_adds_epu8(out, v);
                _mm_storeu_si128(word, _mm_or_si128(out, alphaBits));
            }
            return i;
        }

        // Eight pixels a step (the unpacks and the pack stay within each
        // 128-bit half, so the order comes out as it went in).
        template <bool Added>
        __attribute__((target("avx2"))) int64_t ApplyPorterDuffBytes8(uint8_t* pixels, int64_t count,
                                                                       const PorterDuffBytes& form) noexcept
        {
            const uint8_t* s = form.source;
            const __m256i source = _mm256_setr_epi16(s[0], s[1], s[2], s[3], s[0], s[1], s[2], s[3], s[0], s[1], s[2],
                                                     s[3], s[0], s[1], s[2], s[3]);
            const __m256i keep = _mm256_set1_epi16(form.keep);
            const __m256i flip = _mm256_set1_epi16(form.flipAlpha ? 255 : 0);
            const __m256i bias = _mm256_set1_epi16(127);
            const __m256i divide = _mm256_set1_epi16(int16_t(0x8081));
            const __m256i alphaBits = _mm256_set1_epi32(form.opaque ? int32_t(0xff000000u) : 0);
            const __m256i zero = _mm256_setzero_si256();
            int64_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                __m256i* word = reinterpret_cast<__m256i*>(pixels + 4 * i);
                const __m256i v = _mm256_loadu_si256(word);
                const __m256i low = PorterDuffTwo8<Added>(_mm256_unpacklo_epi8(v, zero), source, keep, flip, bias, divide);
                const __m256i high = PorterDuffTwo8<Added>(_mm256_unpackhi_epi8(v, zero), source, keep, flip, bias, divide);
                __m256i out = _mm256_packus_epi16(low, high);
                if constexpr (Added)
                    out = _mm256_adds_epu8(out, v);
                _mm256_storeu_si256(word, _mm256_or_si256(out, alphaBits));
            }
            return i;
        }
    }

    bool HasPorterDuffBytes(CompositeOperation op) noexcept { return op == 3 || op == 4 || op == 7 || op == 10; }

    bool MakePorterDuffBytes(CompositeOperation op, const float* premultipliedColour, float globalAlpha, bool opaque,
                             PorterDuffBytes& form) noexcept
    {
        if (!HasPorterDuffBytes(op))
            return false;
        form = PorterDuffBytes{};
        for (int c = 0; c < 4; ++c)
            form.source[c] = UnitToByte(premultipliedColour[c] * globalAlpha);
        const uint8_t sa = form.source[3];
        // "source-atop": S da + d (1 - Sa); "destination-over": d + S (1 - da);
        // "destination-atop": d Sa + S (1 - da); "xor": S (1 - da) + d (1 - Sa).
        form.keep = op == 3 || op == 10 ? uint8_t(255 - sa) : op == 4 ? 255 : sa;
        form.flipAlpha = op != 3;
        form.opaque = opaque;
        // The spans leave every pixel alone under a bounded operation whose
        // source alpha is not above 0 (destination-atop is not bounded).
        form.nothing = IsBoundedOperation(op) && !(premultipliedColour[3] * globalAlpha > 0.0f);
        return true;
    }

    void ApplyPorterDuffBytesScalar(uint8_t* pixels, int64_t count, const PorterDuffBytes& form) noexcept
    {
        if (form.nothing)
            return;
        for (int64_t i = 0; i < count; ++i)
        {
            uint8_t* p = pixels + 4 * i;
            const uint32_t f = form.flipAlpha ? 255u - p[3] : p[3];
            for (int c = 0; c < 4; ++c)
            {
                const uint32_t sum = std::min<uint32_t>(form.source[c] * f + p[c] * uint32_t(form.keep) + 127u, 65535u);
                p[c] = uint8_t(std::min<uint32_t>(sum / 255u, 255u));
            }
            if (form.opaque)
                p[3] = 255;
        }
    }

    void ApplyPorterDuffBytes(uint8_t* pixels, int64_t count, const PorterDuffBytes& form) noexcept
    {
        if (form.nothing || count <= 0)
            return;
        // "destination-over" keeps all of d: one multiply a lane fewer.
        const bool added = form.keep == 255 && form.flipAlpha;
        int64_t done = 0;
        if (graphics::HasWidePixelPaths())
            done = added ? ApplyPorterDuffBytes8<true>(pixels, count, form) : ApplyPorterDuffBytes8<false>(pixels, count, form);
        done += added ? ApplyPorterDuffBytes4<true>(pixels + 4 * done, count - done, form)
                      : ApplyPorterDuffBytes4<false>(pixels + 4 * done, count - done, form);
        ApplyPorterDuffBytesScalar(pixels + 4 * done, count - done, form);
    }

    namespace
    {
        __attribute__((target("avx2"))) int64_t AddBytes8(uint8_t* pixels, int64_t count, uint32_t add) noexcept
        {
            const __m256i addBytes = _mm256_set1_epi32(int32_t(add));
            int64_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                __m256i* word = reinterpret_cast<__m256i*>(pixels + 4 * i);
                _mm256_storeu_si256(word, _mm256_adds_epu8(_mm256_loadu_si256(word), addBytes));
            }
            return i;
        }
    }

    void AddBytesScalar(uint8_t* pixels, int64_t count, uint32_t add) noexcept
    {
        for (int64_t k = 0; k < 4 * count; ++k)
            pixels[k] = uint8_t(std::min<uint32_t>(pixels[k] + ((add >> (8 * (k & 3))) & 255u), 255u));
    }

    void AddBytes(uint8_t* pixels, int64_t count, uint32_t add) noexcept
    {
        // 256-bit steps: over a canvas held in the second-level cache they
        // take about half the time of twice as many 128-bit ones.
        int64_t i = graphics::HasWidePixelPaths() ? AddBytes8(pixels, count, add) : 0;
        const __m128i addBytes = _mm_set1_epi32(int32_t(add));
        for (; i + 4 <= count; i += 4)
        {
            __m128i* word = reinterpret_cast<__m128i*>(pixels + 4 * i);
            _mm_storeu_si128(word, _mm_adds_epu8(_mm_loadu_si128(word), addBytes));
        }
        AddBytesScalar(pixels + 4 * i, count - i, add);
    }

    void AddWeightedBytesScalar(uint8_t* pixels, const float* weights, int64_t count, uint32_t add, bool opaque) noexcept
    {
        for (int64_t i = 0; i < count; ++i)
        {
            uint8_t* p = pixels + 4 * i;
            const uint32_t w = UnitToByte(weights[i]);
            for (int c = 0; c < 4; ++c)
            {
                const uint32_t d = p[c];
                const uint32_t r = std::min<uint32_t>(d + ((add >> (8 * c)) & 255u), 255u);
                p[c] = uint8_t(d + ((r - d) * w + 127u) / 255u);
            }
            if (opaque)
                p[3] = 255;
        }
    }

    namespace
    {
        // Four weights rounded to bytes (as UnitToByte), each in the four
        // 16-bit lanes of its pixel: pixels 0 and 1 in low, 2 and 3 in high.
        inline void WeightLanes(const float* weights, __m128i& low, __m128i& high) noexcept
        {
            __m128 scaled = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(weights), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
            // max first: it gives 0 for NaN, as the twin does.
            scaled = _mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(255.0f));
            const __m128i w32 = _mm_cvttps_epi32(scaled);
            const __m128i w16 = _mm_packs_epi32(w32, w32);
            const __m128i pairs = _mm_unpacklo_epi16(w16, w16);
            low = _mm_unpacklo_epi32(pairs, pairs);
            high = _mm_unpackhi_epi32(pairs, pairs);
        }

        // x / 255 rounded down for every 16-bit x, as the integer paths divide.
        inline __m128i DivideBy255(__m128i x) noexcept
        {
            return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(int16_t(0x8081))), 7);
        }
    }

    void LerpWeightedBytesScalar(uint8_t* pixels, const float* weights, int64_t count, uint32_t target,
                                 bool opaque) noexcept
    {
        for (int64_t i = 0; i < count; ++i)
        {
            uint8_t* p = pixels + 4 * i;
            const uint32_t w = UnitToByte(weights[i]);
            for (int c = 0; c < 4; ++c)
                p[c] = uint8_t((p[c] * (255u - w) + ((target >> (8 * c)) & 255u) * w + 127u) / 255u);
            if (opaque)
                p[3] = 255;
        }
    }

    namespace
    {
        // The four-pixel steps of the weighted forms: step(v, wLow, wHigh)
        // gives four pixels' bytes from their bytes and weights (lanes as
        // WeightLanes); alpha 255 is put in when opaque. Returns how many
        // pixels it did.
        template <class Step>
        int64_t WeightedSteps(uint8_t* pixels, const float* weights, int64_t count, bool opaque, const Step& step) noexcept
        {
            const __m128i alphaBits = _mm_set1_epi32(opaque ? int32_t(0xff000000u) : 0);
            int64_t i = 0;
            for (; i + 4 <= count; i += 4)
            {
                __m128i wLow, wHigh;
                WeightLanes(weights + i, wLow, wHigh);
                __m128i* word = reinterpret_cast<__m128i*>(pixels + 4 * i);
                _mm_storeu_si128(word, _mm_or_si128(step(_mm_loadu_si128(word), wLow, wHigh), alphaBits));
            }
            return i;
        }
    }

    void LerpWeightedBytes(uint8_t* pixels, const float* weights, int64_t count, uint32_t target, bool opaque) noexcept
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i targetLanes = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(target)), zero);
        const __m128i bias = _mm_set1_epi16(127);
        const __m128i full = _mm_set1_epi16(255);
        // d (255 - w) + t w + 127 is at most 65,152: it fits the lanes.
        const auto lerp = [&](__m128i d, __m128i w) {
            const __m128i kept = _mm_mullo_epi16(d, _mm_sub_epi16(full, w));
            return DivideBy255(_mm_add_epi16(_mm_add_epi16(kept, _mm_mullo_epi16(targetLanes, w)), bias));
        };
        int64_t i = WeightedSteps(pixels, weights, count, opaque, [&](__m128i v, __m128i wLow, __m128i wHigh) {
            return _mm_packus_epi16(lerp(_mm_unpacklo_epi8(v, zero), wLow), lerp(_mm_unpackhi_epi8(v, zero), wHigh));
        });
        // The rest one pixel a step in the same lanes: the clip's partial
        // band is mostly runs of a few pixels.
        const __m128i alphaBits = _mm_set1_epi32(opaque ? int32_t(0xff000000u) : 0);
        for (; i < count; ++i)
        {
            uint8_t* p = pixels + 4 * i;
            int32_t bits;
            std::memcpy(&bits, p, 4);
            const __m128i x = lerp(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero),
                                   _mm_set1_epi16(int16_t(UnitToByte(weights[i]))));
            bits = _mm_cvtsi128_si32(_mm_or_si128(_mm_packus_epi16(x, x), alphaBits));
            std::memcpy(p, &bits, 4);
        }
    }

    void AddWeightedBytes(uint8_t* pixels, const float* weights, int64_t count, uint32_t add, bool opaque) noexcept
    {
        const __m128i addBytes = _mm_set1_epi32(int32_t(add));
        const __m128i bias = _mm_set1_epi16(127);
        const __m128i zero = _mm_setzero_si128();
        const auto scale = [&](__m128i r, __m128i w) { return DivideBy255(_mm_add_epi16(_mm_mullo_epi16(r, w), bias)); };
        const int64_t i = WeightedSteps(pixels, weights, count, opaque, [&](__m128i v, __m128i wLow, __m128i wHigh) {
            const __m128i rise = _mm_subs_epu8(_mm_adds_epu8(v, addBytes), v);
            return _mm_add_epi8(v, _mm_packus_epi16(scale(_mm_unpacklo_epi8(rise, zero), wLow),
                                                    scale(_mm_unpackhi_epi8(rise, zero), wHigh)));
        });
        AddWeightedBytesScalar(pixels + 4 * i, weights + i, count - i, add, opaque);
    }
}
