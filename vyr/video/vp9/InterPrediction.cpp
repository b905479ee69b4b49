#include "vyr/video/vp9/InterPrediction.h"

#include "vyr/video/PixelRows.h"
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
            for (uint32_t r = 0; r < h; ++r)
            {
                const uint8_t* in = src + r * srcStride;
                uint8_t* out = dst + r * dstStride;
                uint32_t c = 0;
                if (w % 8 == 0)
                {
                    // Eight rounded-up byte means at once: (a | b) - ((a ^ b) >> 1)
                    // with the shift kept inside each byte.
                    for (; c < w; c += 8)
                    {
                        uint64_t a, b;
                        std::memcpy(&a, in + c, 8);
                        std::memcpy(&b, out + c, 8);
                        const uint64_t mean = (a | b) - (((a ^ b) & 0xFEFEFEFEFEFEFEFEull) >> 1);
                        std::memcpy(out + c, &mean, 8);
                    }
                }
                for (; c < w; ++c)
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

        // Eight outputs per step: each pair of taps applied with one
        // multiply-and-add of interleaved, widened source bytes. A last four
        // (w a multiple of 4) take the same steps at half width, reading no
        // byte the scalar pass would not.
        __attribute__((target("avx2"))) void ConvolvePassVector(const uint8_t* src, int64_t srcStride, int64_t step,
                                                                uint8_t* dst, int64_t dstStride, const int16_t* k,
                                                                uint32_t w, uint32_t h, bool average) noexcept
        {
            __m256i pairTaps[4];
            for (int p = 0; p < 4; ++p)
                pairTaps[p] = _mm256_set1_epi32(
                    int32_t((uint32_t(uint16_t(k[2 * p + 1])) << 16) | uint32_t(uint16_t(k[2 * p]))));
            const __m256i rounding = _mm256_set1_epi32(64);
            for (uint32_t r = 0; r < h; ++r)
            {
                const uint8_t* in = src + r * srcStride;
                uint8_t* out = dst + r * dstStride;
                uint32_t c = 0;
                for (; c + 8 <= w; c += 8)
                {
                    __m256i sums = rounding;
                    for (int p = 0; p < 4; ++p)
                    {
                        const uint8_t* a = in + c + (2 * p - 3) * step;
                        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
                        const __m128i second = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + step));
                        const __m256i pairs = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(first, second));
                        sums = _mm256_add_epi32(sums, _mm256_madd_epi16(pairs, pairTaps[p]));
                    }
                    sums = _mm256_srai_epi32(sums, 7);
                    const __m128i words =
                        _mm_packs_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
                    __m128i bytes = _mm_packus_epi16(words, words);
                    if (average)
                        bytes = _mm_avg_epu8(bytes, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + c)));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), bytes);
                }
                if (c + 4 <= w)
                {
                    const auto load4 = [](const uint8_t* at) {
                        int32_t word;
                        std::memcpy(&word, at, 4);
                        return _mm_cvtsi32_si128(word);
                    };
                    __m128i sums = _mm256_castsi256_si128(rounding);
                    for (int p = 0; p < 4; ++p)
                    {
                        const uint8_t* a = in + c + (2 * p - 3) * step;
                        const __m128i pairs = _mm_cvtepu8_epi16(_mm_unpacklo_epi8(load4(a), load4(a + step)));
                        sums = _mm_add_epi32(sums, _mm_madd_epi16(pairs, _mm256_castsi256_si128(pairTaps[p])));
                    }
                    sums = _mm_srai_epi32(sums, 7);
                    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sums, sums), _mm_setzero_si128());
                    if (average)
                        bytes = _mm_avg_epu8(bytes, load4(out + c));
                    const int32_t word = _mm_cvtsi128_si32(bytes);
                    std::memcpy(out + c, &word, 4);
                }
            }
        }

        void ConvolvePass(const uint8_t* src, int64_t srcStride, int64_t step, uint8_t* dst, int64_t dstStride,
                          const int16_t* k, uint32_t w, uint32_t h, bool average) noexcept
        {
            if (VectorKernelsEnabled())
                ConvolvePassVector(src, srcStride, step, dst, dstStride, k, w, h, average);
            else
                ConvolvePassScalar(src, srcStride, step, dst, dstStride, k, w, h, average);
        }

        // w a multiple of 4.
        void ConvolveHorizontal(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, Kernels kernels,
                                uint32_t subX, uint32_t w, uint32_t h, bool average) noexcept
        {
            ConvolvePass(src, srcStride, 1, dst, dstStride, kernels[subX], w, h, average);
        }

        void ConvolveVertical(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, Kernels kernels,
                              uint32_t subY, uint32_t w, uint32_t h, bool average) noexcept
        {
            ConvolvePass(src, srcStride, srcStride, dst, dstStride, kernels[subY], w, h, average);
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
        const uint32_t references = info.refFrame[1] > 0 ? 2 : 1;
        const uint32_t filter = info.interpFilter & 3;
        for (uint32_t i = 0; i < references; ++i)
        {
            const uint32_t slot = uint32_t(info.refFrame[i] - 1);
            const bool average = i == 1;
            if (info.blockSize >= 3)
            {
                const uint32_t bw = position.widthMi * 8;
                const uint32_t bh = position.heightMi * 8;
                PredictInterPlane(yielder, tile, position, slot, average, 0, filter, bw, bh, 0, 0, bw, bh, info.mv[i]);
                for (uint32_t plane = 1; plane < 3; ++plane)
                    PredictInterPlane(yielder, tile, position, slot, average, plane, filter, bw / 2, bh / 2, 0, 0,
                                      bw / 2, bh / 2, info.mv[i]);
                continue;
            }
            for (uint32_t k = 0; k < 4; ++k)
                PredictInterPlane(yielder, tile, position, slot, average, 0, filter, 8, 8, 4 * (k & 1), 4 * (k >> 1),
                                  4, 4, info.subMvs[k][i]);
            const MotionVector chroma = AverageChromaVector(info, i);
            for (uint32_t plane = 1; plane < 3; ++plane)
                PredictInterPlane(yielder, tile, position, slot, average, plane, filter, 4, 4, 0, 0, 4, 4, chroma);
        }
    }

    void VP9Decoder::FrameJob::PredictInterPlane(core::AsyncYielder& yielder, Tile& tile, const BlockPosition& position,
                                                 uint32_t slot, bool average, uint32_t plane, uint32_t filter,
                                                 uint32_t bw, uint32_t bh, uint32_t x, uint32_t y, uint32_t w,
                                                 uint32_t h, MotionVector mv)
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
