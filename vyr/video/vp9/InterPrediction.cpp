#include "vyr/video/vp9/InterPrediction.h"

#include "vyr/video/PixelRows.h"
#include "vyr/video/PixelVectors.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/vp9/Tables.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

using namespace core::literals;

namespace vyr::video::vp9
{
    namespace
    {
        using Kernels = const int16_t (*)[8];

        // Rows of the 64-wide intermediate: (((h - 1) * step + phase) >> 4) + 8
        // for h up to 64 and steps up to 32.
        constexpr uint32_t IntermediateStride = 64;
        constexpr uint32_t IntermediateRows = 136;
        // Side of the border block: ((phases + (w - 1) * step) >> 4) + 9 for w
        // up to 64 and steps up to 32.
        constexpr uint32_t BorderSide = 144;
        // How far past a block, in samples, a vector into a scaled reference
        // may point before it is pulled back.
        constexpr int32_t InterpExtend = 4;

        // The scratch of one worker thread. Too large for a coroutine stack;
        // a task takes it only between two suspensions, so tasks that share a
        // thread never hold it at once.
        struct PredictionScratch
        {
            uint8_t intermediate[IntermediateStride * IntermediateRows];
            uint8_t border[BorderSide * BorderSide];
        };

        PredictionScratch& ThreadScratch() noexcept
        {
            thread_local PredictionScratch scratch;
            return scratch;
        }

        inline uint8_t ClampPixel(int32_t sum) noexcept
        {
            return uint8_t(std::clamp((sum + 64) >> 7, 0, 255));
        }

        inline uint8_t Average(uint8_t value, uint8_t existing) noexcept
        {
            return uint8_t((uint32_t(value) + existing + 1) >> 1);
        }

        inline int32_t Taps8(const uint8_t* s, int64_t step, const int16_t* k) noexcept
        {
            int32_t sum = 0;
            for (int t = 0; t < 8; ++t)
                sum += int32_t(k[t]) * s[(t - 3) * step];
            return sum;
        }

        // ---- Whole-sample steps: copies and the unscaled kernels.

        void ConvolveCopy(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, uint32_t w,
                          uint32_t h, bool average) noexcept
        {
            if (!average)
            {
                CopyPixelRows(src, srcStride, dst, dstStride, w, h);
                return;
            }
            // The byte mean rounded up is the processor's own (every x86-64
            // has SSE2): sixteen or eight at once, four-wide blocks a sample
            // at a time.
            for (uint32_t r = 0; r < h; ++r)
            {
                const uint8_t* in = src + r * srcStride;
                uint8_t* out = dst + r * dstStride;
                if (w % 16 == 0)
                {
                    for (uint32_t c = 0; c < w; c += 16)
                    {
                        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c));
                        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + c));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_avg_epu8(a, b));
                    }
                }
                else if (w == 8)
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                                     _mm_avg_epu8(pixel_vectors::Load8(in), pixel_vectors::Load8(out)));
                else
                    for (uint32_t c = 0; c < w; ++c)
                        out[c] = Average(in[c], out[c]);
            }
        }

        // step 1 filters along rows, srcStride along columns.
        void ConvolvePassScalar(const uint8_t* src, int64_t srcStride, int64_t step, uint8_t* dst, int64_t dstStride,
                                const int16_t* k, uint32_t w, uint32_t h, bool average) noexcept
        {
            for (uint32_t r = 0; r < h; ++r)
            {
                const uint8_t* in = src + r * srcStride;
                uint8_t* out = dst + r * dstStride;
                for (uint32_t c = 0; c < w; ++c)
                {
                    const uint8_t v = ClampPixel(Taps8(in + c, step, k));
                    out[c] = average ? Average(v, out[c]) : v;
                }
            }
        }

        // ---- The unscaled passes on 128-bit SSSE3 registers: each pair of
        // taps is one multiply-and-add of interleaved source bytes against
        // signed byte taps (pmaddubsw), eight outputs to a register.
        //
        // The pairs are (0, 1), (2, 3), (4, 5), (6, 7), so the two large
        // middle taps sit in different pairs. BytePairKernel below takes a
        // kernel only when, for sources of 0 to 255, no pair's sum leaves 16
        // bits, the outer pairs' sum and that plus the smaller middle pair
        // stay inside 16 bits, and the whole sum cannot fall below them.
        // Then only the last addition (the larger middle pair, with
        // saturation) can clip, and only a sum above 32767, whose result the
        // clamp makes 255 either way: the bytes are the scalar pass's. Every
        // kernel of the four filters but the copies (phase 0) passes.

        struct BytePairKernel
        {
            // Each 16-bit lane holds a pair's taps: the first in its low byte.
            int16_t pairs[4];
            bool taken;
        };

        BytePairKernel MakeBytePairKernel(const int16_t* k) noexcept
        {
            BytePairKernel kernel{};
            int32_t high[4], low[4];
            bool bytes = true;
            for (int p = 0; p < 4; ++p)
            {
                const int32_t a = k[2 * p], b = k[2 * p + 1];
                bytes = bytes && a >= -128 && a <= 127 && b >= -128 && b <= 127;
                high[p] = 255 * (std::max(a, 0) + std::max(b, 0));
                low[p] = 255 * (std::min(a, 0) + std::min(b, 0));
                kernel.pairs[p] = int16_t(uint16_t((uint32_t(b) << 8) | (uint32_t(a) & 0xFF)));
            }
            const auto fits = [](int32_t v) { return v >= -32768 && v <= 32767; };
            const int32_t outerHigh = high[0] + high[3], outerLow = low[0] + low[3];
            kernel.taken = bytes && fits(high[0]) && fits(high[1]) && fits(high[2]) && fits(high[3]) &&
                           fits(outerHigh) && fits(outerLow) && fits(outerHigh + std::min(high[1], high[2])) &&
                           fits(outerLow + std::min(low[1], low[2])) && fits(outerLow + low[1] + low[2]);
            return kernel;
        }

        // The kernels of the four filters' phases, made once.
        struct BytePairKernels
        {
            BytePairKernel kernels[4][16];
            BytePairKernels() noexcept
            {
                for (uint32_t filter = 0; filter < 4; ++filter)
                    for (uint32_t phase = 0; phase < 16; ++phase)
                        kernels[filter][phase] = MakeBytePairKernel(tables::SubpelFilters[filter][phase]);
            }
        };

        // The byte-pair form of k: kept for the filters' own kernels, made
        // for any other.
        BytePairKernel FindBytePairKernel(const int16_t* k) noexcept
        {
            static const BytePairKernels made;
            // Compared as addresses: a kernel from elsewhere is no element of the table, so
            // subtracting the pointers would be undefined.
            const uintptr_t first = reinterpret_cast<uintptr_t>(&tables::SubpelFilters[0][0][0]);
            const uintptr_t at = reinterpret_cast<uintptr_t>(k);
            if (at >= first && at - first < sizeof(tables::SubpelFilters) && (at - first) % sizeof(tables::SubpelFilters[0][0]) == 0)
            {
                const uintptr_t index = (at - first) / sizeof(tables::SubpelFilters[0][0]);
                return made.kernels[index / 16][index % 16];
            }
            return MakeBytePairKernel(k);
        }

#define VP9_SSSE3 __attribute__((target("ssse3"), always_inline)) inline

        struct BytePairTaps
        {
            __m128i pair[4];
        };

        VP9_SSSE3 BytePairTaps LoadTaps(const BytePairKernel& kernel) noexcept
        {
            BytePairTaps taps;
            for (int p = 0; p < 4; ++p)
                taps.pair[p] = _mm_set1_epi16(kernel.pairs[p]);
            return taps;
        }

        // The four pairs' products summed in the order the proof above
        // needs, rounded: (sum + 64) >> 7 in 16-bit lanes.
        VP9_SSSE3 __m128i SumPairs(__m128i p01, __m128i p23, __m128i p45, __m128i p67, const BytePairTaps& taps) noexcept
        {
            const __m128i outer =
                _mm_add_epi16(_mm_maddubs_epi16(p01, taps.pair[0]), _mm_maddubs_epi16(p67, taps.pair[3]));
            const __m128i second = _mm_maddubs_epi16(p23, taps.pair[1]);
            const __m128i third = _mm_maddubs_epi16(p45, taps.pair[2]);
            const __m128i sum =
                _mm_adds_epi16(_mm_adds_epi16(outer, _mm_min_epi16(second, third)), _mm_max_epi16(second, third));
            return _mm_mulhrs_epi16(sum, _mm_set1_epi16(256));
        }

        using pixel_vectors::Load4;
        using pixel_vectors::Load8;
        using pixel_vectors::Store4;
        using pixel_vectors::Store8;

        // For pair p of output i, the bytes at offsets i + 2p - 3 and
        // i + 2p - 2 as the row pass below holds them.
        struct GatherOrder
        {
            alignas(16) int8_t pairs[4][16];
        };

        constexpr GatherOrder MakeRowGatherOrder() noexcept
        {
            GatherOrder order{};
            for (int p = 0; p < 4; ++p)
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 2; ++j)
                    {
                        const int m = i + 2 * p + j;
                        order.pairs[p][2 * i + j] = int8_t(m < 8 ? m : m + 1);
                    }
            return order;
        }

        constexpr GatherOrder RowGatherOrder = MakeRowGatherOrder();

        // Along rows, eight outputs a step from the 15 bytes they read (3
        // before to 11 after), held as the 8 bytes at -3 and the 8 at +4: the
        // byte at offset m - 3 lies at m up to 7 and at m + 1 from 7 on. A
        // last four read 3 before to 7 after, the same way with 4 bytes at
        // +4. No byte is read that the scalar pass would not. One row from
        // column c on.
        VP9_SSSE3 void ConvolveRowBytePairs(const uint8_t* in, uint8_t* out, const BytePairTaps& taps,
                                            const __m128i* gather, uint32_t c, uint32_t w, bool average) noexcept
        {
            const auto filter = [&](__m128i bytes) __attribute__((target("ssse3"), always_inline)) {
                const __m128i sums = SumPairs(_mm_shuffle_epi8(bytes, gather[0]), _mm_shuffle_epi8(bytes, gather[1]),
                                              _mm_shuffle_epi8(bytes, gather[2]), _mm_shuffle_epi8(bytes, gather[3]),
                                              taps);
                return _mm_packus_epi16(sums, sums);
            };
            for (; c + 8 <= w; c += 8)
            {
                __m128i bytes = filter(_mm_unpacklo_epi64(Load8(in + c - 3), Load8(in + c + 4)));
                if (average)
                    bytes = _mm_avg_epu8(bytes, Load8(out + c));
                Store8(out + c, bytes);
            }
            if (c < w)
            {
                __m128i bytes = filter(_mm_unpacklo_epi64(Load8(in + c - 3), Load4(in + c + 4)));
                if (average)
                    bytes = _mm_avg_epu8(bytes, Load4(out + c));
                Store4(out + c, bytes);
            }
        }

        // A kernel's taps with the row pass's byte gathers.
        struct RowKernel
        {
            BytePairTaps taps;
            __m128i gather[4];
        };

        VP9_SSSE3 RowKernel MakeRowKernel(const BytePairKernel& kernel) noexcept
        {
            RowKernel row;
            row.taps = LoadTaps(kernel);
            for (int p = 0; p < 4; ++p)
                row.gather[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(RowGatherOrder.pairs[p]));
            return row;
        }

        __attribute__((target("ssse3"))) void ConvolveRowsBytePairs(const uint8_t* src, int64_t srcStride,
                                                                    uint8_t* dst, int64_t dstStride,
                                                                    const BytePairKernel& kernel, uint32_t w,
                                                                    uint32_t h, bool average) noexcept
        {
            const RowKernel row = MakeRowKernel(kernel);
            for (uint32_t r = 0; r < h; ++r)
                ConvolveRowBytePairs(src + r * srcStride, dst + r * dstStride, row.taps, row.gather, 0, w, average);
        }

        // Rows of 16 or more where the processor has AVX2: sixteen outputs
        // a step on 256-bit registers, each half as the 128-bit step above
        // (the second half's bytes from +5 and +12), the rest as above.
        __attribute__((target("avx2"))) void ConvolveRowsBytePairsWide(const uint8_t* src, int64_t srcStride,
                                                                       uint8_t* dst, int64_t dstStride,
                                                                       const BytePairKernel& kernel, uint32_t w,
                                                                       uint32_t h, bool average) noexcept
        {
            const RowKernel row = MakeRowKernel(kernel);
            __m256i order[4], pairs[4];
            for (int p = 0; p < 4; ++p)
            {
                order[p] = _mm256_broadcastsi128_si256(row.gather[p]);
                pairs[p] = _mm256_broadcastsi128_si256(row.taps.pair[p]);
            }
            const __m256i scale = _mm256_set1_epi16(256);
            for (uint32_t r = 0; r < h; ++r)
            {
                const uint8_t* in = src + r * srcStride;
                uint8_t* out = dst + r * dstStride;
                uint32_t c = 0;
                for (; c + 16 <= w; c += 16)
                {
                    const __m256i bytes = _mm256_inserti128_si256(
                        _mm256_castsi128_si256(_mm_unpacklo_epi64(Load8(in + c - 3), Load8(in + c + 4))),
                        _mm_unpacklo_epi64(Load8(in + c + 5), Load8(in + c + 12)), 1);
                    const __m256i outer =
                        _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, order[0]), pairs[0]),
                                         _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, order[3]), pairs[3]));
                    const __m256i second = _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, order[1]), pairs[1]);
                    const __m256i third = _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, order[2]), pairs[2]);
                    const __m256i sum = _mm256_adds_epi16(_mm256_adds_epi16(outer, _mm256_min_epi16(second, third)),
                                                          _mm256_max_epi16(second, third));
                    // Each half's eight bytes, then both halves' side by side.
                    const __m256i rounded = _mm256_mulhrs_epi16(sum, scale);
                    const __m256i packed = _mm256_packus_epi16(rounded, rounded);
                    __m128i result = _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
                    if (average)
                        result = _mm_avg_epu8(result, _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + c)));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), result);
                }
                ConvolveRowBytePairs(in, out, row.taps, row.gather, c, w, average);
            }
        }

        // Along columns, a strip of Width (16, 8 or 4) columns at a time,
        // down its rows with the eight source rows of an output in
        // registers, one new row loaded per output row.
        template <uint32_t Width>
        __attribute__((target("ssse3"))) void ConvolveColumnsBytePairs(const uint8_t* src, int64_t srcStride,
                                                                       uint8_t* dst, int64_t dstStride,
                                                                       const BytePairTaps& taps, uint32_t h,
                                                                       bool average) noexcept
        {
            const auto load = [](const uint8_t* p) __attribute__((target("ssse3"), always_inline)) {
                if constexpr (Width == 16)
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                else if constexpr (Width == 8)
                    return Load8(p);
                else
                    return Load4(p);
            };
            const uint8_t* in = src - 3 * srcStride;
            __m128i rows[8];
            for (int t = 0; t < 7; ++t)
                rows[t] = load(in + t * srcStride);
            in += 7 * srcStride;
            for (uint32_t r = 0; r < h; ++r)
            {
                rows[7] = load(in);
                in += srcStride;
                uint8_t* out = dst + r * dstStride;
                const __m128i low = SumPairs(_mm_unpacklo_epi8(rows[0], rows[1]), _mm_unpacklo_epi8(rows[2], rows[3]),
                                             _mm_unpacklo_epi8(rows[4], rows[5]), _mm_unpacklo_epi8(rows[6], rows[7]),
                                             taps);
                if constexpr (Width == 16)
                {
                    const __m128i high =
                        SumPairs(_mm_unpackhi_epi8(rows[0], rows[1]), _mm_unpackhi_epi8(rows[2], rows[3]),
                                 _mm_unpackhi_epi8(rows[4], rows[5]), _mm_unpackhi_epi8(rows[6], rows[7]), taps);
                    __m128i bytes = _mm_packus_epi16(low, high);
                    if (average)
                        bytes = _mm_avg_epu8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(out)));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
                }
                else
                {
                    __m128i bytes = _mm_packus_epi16(low, low);
                    if (average)
                        bytes = _mm_avg_epu8(bytes, load(out));
                    if constexpr (Width == 8)
                        Store8(out, bytes);
                    else
                        Store4(out, bytes);
                }
                for (int t = 0; t < 7; ++t)
                    rows[t] = rows[t + 1];
            }
        }

        __attribute__((target("ssse3"))) void ConvolveColumnsBytePairs(const uint8_t* src, int64_t srcStride,
                                                                       uint8_t* dst, int64_t dstStride,
                                                                       const BytePairKernel& kernel, uint32_t w,
                                                                       uint32_t h, bool average) noexcept
        {
            const BytePairTaps taps = LoadTaps(kernel);
            uint32_t c = 0;
            for (; c + 16 <= w; c += 16)
                ConvolveColumnsBytePairs<16>(src + c, srcStride, dst + c, dstStride, taps, h, average);
            if (c + 8 <= w)
            {
                ConvolveColumnsBytePairs<8>(src + c, srcStride, dst + c, dstStride, taps, h, average);
                c += 8;
            }
            if (c < w)
                ConvolveColumnsBytePairs<4>(src + c, srcStride, dst + c, dstStride, taps, h, average);
        }

#undef VP9_SSSE3

        bool BytePairKernelsOn() noexcept
        {
            static const bool processorHasSsse3 = __builtin_cpu_supports("ssse3");
            return processorHasSsse3 && VectorKernelsAllowed();
        }

        // w a multiple of 4.
        void ConvolveHorizontal(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, Kernels kernels,
                                uint32_t subX, uint32_t w, uint32_t h, bool average) noexcept
        {
            if (BytePairKernelsOn())
            {
                const BytePairKernel kernel = FindBytePairKernel(kernels[subX]);
                if (kernel.taken)
                {
                    if (w >= 16 && VectorKernelsEnabled())
                        return ConvolveRowsBytePairsWide(src, srcStride, dst, dstStride, kernel, w, h, average);
                    return ConvolveRowsBytePairs(src, srcStride, dst, dstStride, kernel, w, h, average);
                }
            }
            ConvolvePassScalar(src, srcStride, 1, dst, dstStride, kernels[subX], w, h, average);
        }

        void ConvolveVertical(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, Kernels kernels,
                              uint32_t subY, uint32_t w, uint32_t h, bool average) noexcept
        {
            if (BytePairKernelsOn())
            {
                const BytePairKernel kernel = FindBytePairKernel(kernels[subY]);
                if (kernel.taken)
                    return ConvolveColumnsBytePairs(src, srcStride, dst, dstStride, kernel, w, h, average);
            }
            ConvolvePassScalar(src, srcStride, srcStride, dst, dstStride, kernels[subY], w, h, average);
        }

        // ---- Any step, any width: each output's position computed.

        void ConvolveHorizontalStepped(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride,
                                       Kernels kernels, uint32_t subX, uint32_t stepX, uint32_t w, uint32_t h,
                                       bool average) noexcept
        {
            for (uint32_t r = 0; r < h; ++r)
            {
                const uint8_t* in = src + r * srcStride;
                uint8_t* out = dst + r * dstStride;
                for (uint32_t c = 0; c < w; ++c)
                {
                    const uint32_t p = subX + c * stepX;
                    const uint8_t v = ClampPixel(Taps8(in + (p >> 4), 1, kernels[p & 15]));
                    out[c] = average ? Average(v, out[c]) : v;
                }
            }
        }

        void ConvolveVerticalStepped(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride,
                                     Kernels kernels, uint32_t subY, uint32_t stepY, uint32_t w, uint32_t h,
                                     bool average) noexcept
        {
            for (uint32_t r = 0; r < h; ++r)
            {
                const uint32_t p = subY + r * stepY;
                const uint8_t* in = src + int64_t(p >> 4) * srcStride;
                const int16_t* k = kernels[p & 15];
                uint8_t* out = dst + r * dstStride;
                for (uint32_t c = 0; c < w; ++c)
                {
                    const uint8_t v = ClampPixel(Taps8(in + c, srcStride, k));
                    out[c] = average ? Average(v, out[c]) : v;
                }
            }
        }

        void Convolve2DStepped(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, Kernels kernels,
                               uint32_t subX, uint32_t stepX, uint32_t subY, uint32_t stepY, uint32_t w, uint32_t h,
                               bool average) noexcept
        {
            const uint32_t rows = (((h - 1) * stepY + subY) >> 4) + 8;
            if (rows > IntermediateRows || w > IntermediateStride)
                return;
            uint8_t* intermediate = ThreadScratch().intermediate;
            ConvolveHorizontalStepped(src - 3 * srcStride, srcStride, intermediate, IntermediateStride, kernels, subX,
                                      stepX, w, rows, false);
            ConvolveVerticalStepped(intermediate + 3 * IntermediateStride, IntermediateStride, dst, dstStride, kernels,
                                    subY, stepY, w, h, average);
        }
    }

    const int16_t (*SubpelKernels(uint32_t filter) noexcept)[8]
    {
        return tables::SubpelFilters[filter & 3];
    }

    void Convolve(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, const int16_t (*kernels)[8],
                  uint32_t subX, uint32_t stepX, uint32_t subY, uint32_t stepY, uint32_t w, uint32_t h,
                  bool average) noexcept
    {
        if (stepX == 16 && stepY == 16)
        {
            if (subX == 0 && subY == 0)
                ConvolveCopy(src, srcStride, dst, dstStride, w, h, average);
            else if (w % 4 != 0)
            {
                if (subY == 0)
                    ConvolveHorizontalStepped(src, srcStride, dst, dstStride, kernels, subX, 16, w, h, average);
                else if (subX == 0)
                    ConvolveVerticalStepped(src, srcStride, dst, dstStride, kernels, subY, 16, w, h, average);
                else
                    Convolve2DStepped(src, srcStride, dst, dstStride, kernels, subX, 16, subY, 16, w, h, average);
            }
            else if (subY == 0)
                ConvolveHorizontal(src, srcStride, dst, dstStride, kernels, subX, w, h, average);
            else if (subX == 0)
                ConvolveVertical(src, srcStride, dst, dstStride, kernels, subY, w, h, average);
            else if (w <= IntermediateStride && h + 7 <= IntermediateRows)
            {
                uint8_t* intermediate = ThreadScratch().intermediate;
                ConvolveHorizontal(src - 3 * srcStride, srcStride, intermediate, IntermediateStride, kernels, subX, w,
                                   h + 7, false);
                ConvolveVertical(intermediate + 3 * IntermediateStride, IntermediateStride, dst, dstStride, kernels,
                                 subY, w, h, average);
            }
            return;
        }
        if (stepY != 16)
        {
            if (stepX == 16 && subX == 0)
                ConvolveVerticalStepped(src, srcStride, dst, dstStride, kernels, subY, stepY, w, h, average);
            else
                Convolve2DStepped(src, srcStride, dst, dstStride, kernels, subX, stepX, subY, stepY, w, h, average);
            return;
        }
        if (subY != 0)
            Convolve2DStepped(src, srcStride, dst, dstStride, kernels, subX, stepX, subY, stepY, w, h, average);
        else
            ConvolveHorizontalStepped(src, srcStride, dst, dstStride, kernels, subX, stepX, w, h, average);
    }

    VP9Decoder::MotionVector AverageChromaVector(const VP9Decoder::BlockInfo& info, uint32_t ref) noexcept
    {
        int32_t rows = 0;
        int32_t cols = 0;
        for (uint32_t k = 0; k < 4; ++k)
        {
            rows += info.subMvs[k][ref].row;
            cols += info.subMvs[k][ref].col;
        }
        const auto mean = [](int32_t sum) { return int16_t(sum < 0 ? (sum - 2) / 4 : (sum + 2) / 4); };
        return {mean(rows), mean(cols)};
    }

    void VP9Decoder::FrameJob::PredictInterBlock(core::AsyncYielder& yielder, Tile& tile, const BlockInfo& info,
                                                 const BlockPosition& position)
    {
        // The rectangles in the order they are predicted: each reference's
        // luma, then its chroma planes; below 8x8 the four luma quarters
        // with their own vectors and the chroma with their mean.
        struct Rectangle
        {
            uint8_t slot, average, plane, x, y, w, h, block;
            MotionVector mv;
        };
        Rectangle rectangles[2 * 6];
        uint32_t count = 0;
        const uint32_t references = info.refFrame[1] > 0 ? 2 : 1;
        for (uint32_t i = 0; i < references; ++i)
        {
            const uint8_t slot = uint8_t(info.refFrame[i] - 1);
            const uint8_t average = i == 1 ? 1 : 0;
            if (info.blockSize >= 3)
            {
                const uint8_t bw = uint8_t(position.widthMi * 8);
                const uint8_t bh = uint8_t(position.heightMi * 8);
                rectangles[count++] = {slot, average, 0, 0, 0, bw, bh, 0, info.mv[i]};
                for (uint8_t plane = 1; plane < 3; ++plane)
                    rectangles[count++] = {slot, average, plane, 0, 0, uint8_t(bw / 2), uint8_t(bh / 2), 0, info.mv[i]};
                continue;
            }
            for (uint32_t k = 0; k < 4; ++k)
                rectangles[count++] = {slot, average, 0, uint8_t(4 * (k & 1)), uint8_t(4 * (k >> 1)), 4, 4, 8,
                                       info.subMvs[k][i]};
            const MotionVector chroma = AverageChromaVector(info, i);
            for (uint8_t plane = 1; plane < 3; ++plane)
                rectangles[count++] = {slot, average, plane, 0, 0, 4, 4, 4, chroma};
        }
        const uint32_t filter = info.interpFilter & 3;
        for (uint32_t r = 0; r < count; ++r)
        {
            const Rectangle& a = rectangles[r];
            // Blocks of 8x8 and more predict whole planes: the rectangle is the block.
            const uint32_t bw = a.block != 0 ? a.block : a.w;
            const uint32_t bh = a.block != 0 ? a.block : a.h;
            PredictInterPlaneSteps(yielder, tile, position, a.slot, a.average != 0, a.plane, filter, bw, bh, a.x, a.y,
                                   a.w, a.h, a.mv);
        }
    }

    void VP9Decoder::FrameJob::PredictInterPlane(core::AsyncYielder& yielder, Tile& tile, const BlockPosition& position,
                                                 uint32_t slot, bool average, uint32_t plane, uint32_t filter,
                                                 uint32_t bw, uint32_t bh, uint32_t x, uint32_t y, uint32_t w,
                                                 uint32_t h, MotionVector mv)
    {
        PredictInterPlaneSteps(yielder, tile, position, slot, average, plane, filter, bw, bh, x, y, w, h, mv);
    }

    void VP9Decoder::FrameJob::PredictInterPlaneSteps(core::AsyncYielder& yielder, Tile& tile,
                                                      const BlockPosition& position, uint32_t slot, bool average,
                                                      uint32_t plane, uint32_t filter, uint32_t bw, uint32_t bh,
                                                      uint32_t x, uint32_t y, uint32_t w, uint32_t h, MotionVector mv)
    {
        // Parsing refuses blocks of missing references; a broken job still
        // must not read through a null picture.
        if (slot >= 3 || refs[slot].IsNull() || refs[slot]->planes[plane].Count() == 0)
            throw BadFormat("a frame this one depends on could not be decoded"_sv);
        DecodedPicture& reference = *refs[slot];
        const ReferenceScale& scale = refScales[slot];
        const uint32_t ss = plane == 0 ? 0 : 1;
        const int64_t planeWidth = (int64_t(reference.width) + ss) >> ss;
        const int64_t planeHeight = (int64_t(reference.height) + ss) >> ss;
        const int64_t xs0 = int64_t(position.miCol * 8) >> ss;
        const int64_t ys0 = int64_t(position.miRow * 8) >> ss;

        // 1. Where the rectangle starts in the reference, in samples and in
        // sixteenths, and the vector in sixteenths of the plane.
        int64_t x0, y0, x0_16, y0_16, mvCol, mvRow;
        uint32_t stepX = 16;
        uint32_t stepY = 16;
        if (!scale.scaled)
        {
            x0 = xs0 + x;
            y0 = ys0 + y;
            x0_16 = x0 * 16;
            y0_16 = y0 * 16;
            mvRow = plane == 0 ? int32_t(mv.row) * 2 : mv.row;
            mvCol = plane == 0 ? int32_t(mv.col) * 2 : mv.col;
        }
        else
        {
            // Vectors that reach far past the frame are pulled back to where
            // every tap reads the frame's edge before they are scaled.
            const int32_t factor = 2 >> ss;
            const int32_t row16 = int16_t(uint16_t(uint32_t(int32_t(mv.row) * factor)));
            const int32_t col16 = int16_t(uint16_t(uint32_t(int32_t(mv.col) * factor)));
            const int32_t extendX = (InterpExtend + int32_t(bw)) * 16;
            const int32_t extendY = (InterpExtend + int32_t(bh)) * 16;
            const int64_t clampedCol = std::clamp<int64_t>(col16, int64_t(position.toLeftEdge) * factor - extendX,
                                                           int64_t(position.toRightEdge) * factor + extendX - 16);
            const int64_t clampedRow = std::clamp<int64_t>(row16, int64_t(position.toTopEdge) * factor - extendY,
                                                           int64_t(position.toBottomEdge) * factor + extendY - 16);
            const auto sx = [&](int64_t v) { return (v * int64_t(scale.xScale)) >> 14; };
            const auto sy = [&](int64_t v) { return (v * int64_t(scale.yScale)) >> 14; };
            x0_16 = sx((xs0 + x) * 16);
            y0_16 = sy((ys0 + y) * 16);
            x0 = sx(xs0 + x);
            y0 = sy(ys0 + y);
            // The phase of the luma position, also in chroma planes.
            mvCol = sx(clampedCol) + (sx((int64_t(position.miCol) * 8 + x) * 16) & 15);
            mvRow = sy(clampedRow) + (sy((int64_t(position.miRow) * 8 + y) * 16) & 15);
            stepX = scale.xStep;
            stepY = scale.yStep;
        }
        const uint32_t subX = uint32_t(mvCol & 15);
        const uint32_t subY = uint32_t(mvRow & 15);
        x0 += mvCol >> 4;
        y0 += mvRow >> 4;
        x0_16 += mvCol;
        y0_16 += mvRow;
        const bool filterX = subX != 0 || stepX != 16;
        const bool filterY = subY != 0 || stepY != 16;
        const int64_t padL = filterX ? 3 : 0;
        const int64_t padR = filterX ? 4 : 0;
        const int64_t padT = filterY ? 3 : 0;
        const int64_t padB = filterY ? 4 : 0;

        // 2. The reference rows read must be final: those rows and 8 more,
        // which the loop filter of the next superblock row still changes.
        const int64_t yLast = ((y0_16 + int64_t(h - 1) * stepY) >> 4) + 1 + padB;
        const int64_t need = std::clamp<int64_t>(yLast, 0, planeHeight - 1) + 8;
        const uint32_t rowsNeeded =
            uint32_t(std::min<int64_t>(reference.rowCount, (need >> (6 - ss)) + 1));
        if (tile.refRowsReady[slot] < rowsNeeded)
            tile.refRowsReady[slot] = reference.WaitForFrame(yielder, yielder.Scheduler(), rowsNeeded);

        // 3. Read from a copy with the edges repeated when the area leaves
        // the reference.
        const int64_t refStride = int64_t(reference.strides[plane]);
        const uint8_t* src = nullptr;
        int64_t srcStride = refStride;
        // A zero vector into a reference of the same, 8-aligned size reads
        // the block's own place, inside the reference's planes.
        const bool direct = !scale.scaled && mvRow == 0 && mvCol == 0 && planeWidth % 8 == 0 &&
                            planeHeight % 8 == 0 && x0 + w <= refStride && y0 + h <= reference.planeRows[plane];
        if (!direct)
        {
            const int64_t xLeft = x0 - padL;
            const int64_t xRight = ((x0_16 + int64_t(w - 1) * stepX) >> 4) + 1 + padR;
            const int64_t yTop = y0 - padT;
            if (xLeft >= 0 && xRight <= planeWidth - 1 && yTop >= 0 && yLast <= planeHeight - 1)
                src = reference.planes[plane].Data() + y0 * refStride + x0;
            else
            {
                const int64_t width = xRight - xLeft + 1;
                const int64_t height = yLast - yTop + 1;
                // Steps above 32 are refused with the frame header.
                if (width > BorderSide || height > BorderSide)
                    return;
                uint8_t* border = ThreadScratch().border;
                const uint8_t* base = reference.planes[plane].Data();
                // The columns of the area that lie inside the reference.
                const int64_t inFirst = std::clamp<int64_t>(xLeft, 0, planeWidth - 1);
                const int64_t inLast = std::clamp<int64_t>(xRight, 0, planeWidth - 1);
                const int64_t leftCount = std::clamp<int64_t>(-xLeft, 0, width);
                const int64_t rightStart = std::clamp<int64_t>(planeWidth - xLeft, 0, width);
                for (int64_t r = 0; r < height; ++r)
                {
                    const uint8_t* row = base + std::clamp<int64_t>(yTop + r, 0, planeHeight - 1) * refStride;
                    uint8_t* out = border + r * width;
                    std::memset(out, row[inFirst], size_t(leftCount));
                    if (rightStart > leftCount)
                        std::memcpy(out + leftCount, row + xLeft + leftCount, size_t(rightStart - leftCount));
                    std::memset(out + rightStart, row[inLast], size_t(width - rightStart));
                }
                src = border + padT * width + padL;
                srcStride = width;
            }
        }
        else
            src = reference.planes[plane].Data() + y0 * refStride + x0;

        DecodedPicture& current = *picture;
        const int64_t dstStride = int64_t(current.strides[plane]);
        uint8_t* dst = current.planes[plane].Data() + (ys0 + y) * dstStride + xs0 + x;
        Convolve(src, srcStride, dst, dstStride, SubpelKernels(filter), subX, stepX, subY, stepY, w, h, average);
    }
}
