/*
 * Blurs a rectangle by running three sliding-window means along each row, then three down each
 * column. BoxBlur drives it: bytes become floats, the row passes bounce between two scratch rows
 * and end in a float image, and the column passes work on that image in strips of 32 floats before
 * rounding back to bytes. The row pass, the column pass and the final store each have a scalar and
 * an AVX2 form, chosen by HasWidePixelPaths(). All rows must be finished before the columns start,
 * since a column reads the full height.
 */
#include "browser/graphics/BoxBlur.h"

#include "browser/graphics/Blend.h"
#include "core/Exception.h"

#include <immintrin.h>

namespace browser::graphics
{
    namespace
    {
        // Resized to exactly count, capacity kept. The floats are left as they
        // are: every pass writes what a later one reads.
        void BoxBlurSize(core::Array<float>& array, uint64_t count)
        {
            array.Reserve(count);
            array.SetCount(count);
        }

        // Eight pixels of four channels. It is also the row spacing of a column pass's output,
        // even when the strip itself is narrower.
        constexpr uint64_t BoxBlurStripFloats = 32;

        // A full strip of 32 floats with the sums in eight vectors of four
        // doubles: the same additions, subtractions and roundings as the scalar pass.
        __attribute__((target("avx2"))) void BoxBlurColumnsWide(const float* input, uint64_t inputStride, float* output, int64_t n,
                                                                int64_t back, int64_t forward) noexcept
        {
            // Every row is loaded as 32 floats here, so a narrower strip has to take the scalar
            // path or the loads would run past the end of the row.
            const __m256d scale = _mm256_set1_pd(1.0 / double(back + forward + 1));
            __m256d sum[8];
            for (int v = 0; v < 8; ++v)
                sum[v] = _mm256_setzero_pd();
            for (int64_t k = 0; k <= forward && k < n; ++k)
                for (int v = 0; v < 8; ++v)
                    sum[v] = _mm256_add_pd(sum[v], _mm256_cvtps_pd(_mm_loadu_ps(input + uint64_t(k) * inputStride + uint64_t(v) * 4)));
            for (int64_t k = 0; k < n; ++k)
            {
                float* out = output + uint64_t(k) * BoxBlurStripFloats;
                for (int v = 0; v < 8; ++v)
                    _mm_storeu_ps(out + v * 4, _mm256_cvtpd_ps(_mm256_mul_pd(sum[v], scale)));
                // Output row k is stored, so the window now moves on to k + 1: row k − back drops
                // out and row k + forward + 1 comes in.
                const int64_t leaving = k - back;
                const int64_t entering = k + forward + 1;
                if (leaving >= 0)
                {
                    const float* in = input + uint64_t(leaving) * inputStride;
                    for (int v = 0; v < 8; ++v)
                        sum[v] = _mm256_sub_pd(sum[v], _mm256_cvtps_pd(_mm_loadu_ps(in + v * 4)));
                }
                if (entering < n)
                {
                    const float* in = input + uint64_t(entering) * inputStride;
                    for (int v = 0; v < 8; ++v)
                        sum[v] = _mm256_add_pd(sum[v], _mm256_cvtps_pd(_mm_loadu_ps(in + v * 4)));
                }
            }
        }
    }

    namespace
    {
        // One pixel's four sums in a vector of doubles; the scalar pass's operations per channel.
        __attribute__((target("avx2"))) void BoxBlurRowWide(const float* input, float* output, int64_t n, int64_t back, int64_t forward) noexcept
        {
            const __m256d scale = _mm256_set1_pd(1.0 / double(back + forward + 1));
            __m256d sum = _mm256_setzero_pd();
            // One 128-bit load is a whole pixel, widened to four doubles, so the channels never
            // mix.
            for (int64_t k = 0; k <= forward && k < n; ++k)
                sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm_loadu_ps(input + k * 4)));
            for (int64_t k = 0; k < n; ++k)
            {
                _mm_storeu_ps(output + k * 4, _mm256_cvtpd_ps(_mm256_mul_pd(sum, scale)));
                const int64_t leaving = k - back;
                const int64_t entering = k + forward + 1;
                if (leaving >= 0)
                    sum = _mm256_sub_pd(sum, _mm256_cvtps_pd(_mm_loadu_ps(input + leaving * 4)));
                if (entering < n)
                    sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm_loadu_ps(input + entering * 4)));
            }
        }

        // The integer part of min(255, v + 0.5) for 32 floats (v is never negative here).
        __attribute__((target("avx2"))) void BoxBlurStoreStripWide(const float* values, uint8_t* row) noexcept
        {
            __m256i words[4];
            for (int v = 0; v < 4; ++v)
            {
                // Adding 0.5 before truncating rounds to nearest: 99.6 becomes 100.1 and is stored
                // as 100, while 255 becomes 255.5 and is clamped back to 255.
                __m256 x = _mm256_add_ps(_mm256_loadu_ps(values + v * 8), _mm256_set1_ps(0.5f));
                x = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
                words[v] = _mm256_cvttps_epi32(x);
            }
            // packs work within 128-bit halves; the permute restores the order.
            const __m256i low = _mm256_packus_epi32(words[0], words[1]);
            const __m256i high = _mm256_packus_epi32(words[2], words[3]);
            const __m256i bytes = _mm256_packus_epi16(low, high);
            // Numbering the 4-byte groups in input order, the packs leave 0, 2, 4, 6 in the lower
            // half and 1, 3, 5, 7 in the upper one; taking positions 0, 4, 1, 5 and so on puts
            // them back in sequence.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
        }
    }

    // Keeps a running sum, so a step costs at most one subtraction and one addition per channel.
    // input and output must not overlap, because a sample is read again as it leaves the window,
    // after its place in the output was written. With a channel holding 3, 6, 9 and back = forward
    // = 1, the sums are 9, 18, 15 and the means 3, 6, 5.
    void BoxBlurRow(const float* input, float* output, int64_t n, int64_t back, int64_t forward) noexcept
    {
        // The wide versions contain AVX2 instructions whatever the rest of the program is built
        // for, so they may run only after this test.
        if (HasWidePixelPaths())
        {
            BoxBlurRowWide(input, output, n, back, forward);
            return;
        }
        // The divisor stays the full window size near the ends too, which is what makes samples
        // outside count as 0.
        const double scale = 1.0 / double(back + forward + 1);
        double sum[4] = {0, 0, 0, 0};
        for (int64_t k = 0; k <= forward && k < n; ++k)
            for (int c = 0; c < 4; ++c)
                sum[c] += input[k * 4 + c];
        for (int64_t k = 0; k < n; ++k)
        {
            for (int c = 0; c < 4; ++c)
                output[k * 4 + c] = float(sum[c] * scale);
            const int64_t leaving = k - back;
            const int64_t entering = k + forward + 1;
            for (int c = 0; c < 4; ++c)
            {
                // An index below 0 was never added to the sum, so it must not be subtracted
                // either.
                if (leaving >= 0)
                    sum[c] -= input[leaving * 4 + c];
                if (entering < n)
                    sum[c] += input[entering * 4 + c];
            }
        }
    }

    // inputStride counts floats, not bytes. Up to 32 columns advance together, so memory is walked
    // row by row rather than once per column.
    void BoxBlurColumns(const float* input, uint64_t inputStride, float* output, int32_t stripWidth, int64_t n, int64_t back,
                        int64_t forward) noexcept
    {
        if (stripWidth >= 32 && HasWidePixelPaths())
        {
            BoxBlurColumnsWide(input, inputStride, output, n, back, forward);
            return;
        }
        const double scale = 1.0 / double(back + forward + 1);
        double sum[BoxBlurStripFloats] = {};
        const int32_t w = stripWidth < 32 ? stripWidth : 32;
        for (int64_t k = 0; k <= forward && k < n; ++k)
            for (int32_t c = 0; c < w; ++c)
                sum[c] += input[uint64_t(k) * inputStride + uint64_t(c)];
        for (int64_t k = 0; k < n; ++k)
        {
            for (int32_t c = 0; c < w; ++c)
                output[uint64_t(k) * BoxBlurStripFloats + uint64_t(c)] = float(sum[c] * scale);
            const int64_t leaving = k - back;
            const int64_t entering = k + forward + 1;
            for (int32_t c = 0; c < w; ++c)
            {
                if (leaving >= 0)
                    sum[c] -= input[uint64_t(leaving) * inputStride + uint64_t(c)];
                if (entering < n)
                    sum[c] += input[uint64_t(entering) * inputStride + uint64_t(c)];
            }
        }
    }

    void BoxBlur(void* pixels, uint64_t stride, int32_t width, int32_t height, int32_t d, BoxBlurScratch& scratch)
    {
        const uint64_t w = width > 0 ? uint64_t(width) : 0;
        const uint64_t h = height > 0 ? uint64_t(height) : 0;
        // Box size 1 gives one-sample windows in every pass, so the pixels come back unchanged.
        if (d < 1)
            d = 1;
        // d = 5 gives g = 2 and hs = 2, three windows of 5. d = 4 gives g = 2 and hs = 1: the
        // windows reach from −2 to +1, −1 to +2 and −2 to +2, so the shifts of the first two
        // cancel.
        const int64_t g = d / 2;
        const int64_t hs = d % 2 == 1 ? g : g - 1;
        // A pixel takes 16 bytes as four floats, so this keeps h * w * 16 from wrapping. h is
        // tested first because it is a divisor.
        if (h != 0 && w > UINT64_MAX / 16 / h)
            throw core::OutOfMemory();
        BoxBlurSize(scratch.image, h * w * 4);
        BoxBlurSize(scratch.rowA, w * 4);
        BoxBlurSize(scratch.rowB, w * 4);
        BoxBlurSize(scratch.columns, h * 64);
        if (w == 0 || h == 0)
            return;
        uint8_t* base = static_cast<uint8_t*>(pixels);
        float* image = scratch.image.Data();
        float* a = scratch.rowA.Data();
        float* b = scratch.rowB.Data();
        for (uint64_t y = 0; y < h; ++y)
        {
            const uint8_t* row = base + y * stride;
            for (uint64_t i = 0; i < w * 4; ++i)
                a[i] = float(row[i]);
            // The buffers alternate because a pass cannot run in place; the third result goes
            // straight to this row's place in the image.
            BoxBlurRow(a, b, int64_t(w), g, hs);
            BoxBlurRow(b, a, int64_t(w), hs, g);
            BoxBlurRow(a, image + y * w * 4, int64_t(w), g, g);
        }
        float* strip1 = scratch.columns.Data();
        float* strip2 = strip1 + h * BoxBlurStripFloats;
        const uint64_t rowFloats = w * 4;
        for (uint64_t x = 0; x < rowFloats; x += BoxBlurStripFloats)
        {
            // The last strip may be narrower: a width of 10 is 40 floats, split into strips of 32
            // and 8.
            const int32_t stripWidth = int32_t(rowFloats - x < BoxBlurStripFloats ? rowFloats - x : BoxBlurStripFloats);
            BoxBlurColumns(image + x, rowFloats, strip1, stripWidth, int64_t(h), g, hs);
            BoxBlurColumns(strip1, BoxBlurStripFloats, strip2, stripWidth, int64_t(h), hs, g);
            // strip1 is free again once strip2 is filled, so the final values end up in strip1.
            BoxBlurColumns(strip2, BoxBlurStripFloats, strip1, stripWidth, int64_t(h), g, g);
            const bool wideStore = stripWidth == 32 && HasWidePixelPaths();
            for (uint64_t y = 0; y < h; ++y)
            {
                // A channel is one float in the image and one byte in the pixels, so x serves as
                // the offset in both.
                uint8_t* row = base + y * stride + x;
                const float* values = strip1 + y * BoxBlurStripFloats;
                if (wideStore)
                {
                    BoxBlurStoreStripWide(values, row);
                    continue;
                }
                for (int32_t c = 0; c < stripWidth; ++c)
                {
                    const float v = values[c] + 0.5f;
                    // Clamped before the cast, since 256 would wrap to 0 in a byte.
                    row[c] = v >= 255.0f ? uint8_t(255) : (v > 0 ? uint8_t(int(v)) : uint8_t(0));
                }
            }
        }
    }
}
