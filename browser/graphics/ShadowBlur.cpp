#include "browser/graphics/ShadowBlur.h"

#include <emmintrin.h>

namespace browser::graphics
{
    namespace
    {
        // out[x] = sum over k of kernel[k] x rows[k][x] for x in [first, last), where rows[k]
        // starts step x k floats after input. Each output adds its products in the one-output
        // rule's order (a multiply, then an add: no fused step), so the four-lane blocks give its
        // values bit for bit; sixteen outputs stay in registers across the kernel.
        void AddWeighted(const float* input, uint64_t step, const float* kernel, uint64_t taps, uint64_t first,
                         uint64_t last, float* out) noexcept
        {
            uint64_t x = first;
            for (; x + 16 <= last; x += 16)
            {
                __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
                const float* row = input + x;
                for (uint64_t k = 0; k < taps; ++k, row += step)
                {
                    const __m128 weight = _mm_set1_ps(kernel[k]);
                    a0 = _mm_add_ps(a0, _mm_mul_ps(weight, _mm_loadu_ps(row)));
                    a1 = _mm_add_ps(a1, _mm_mul_ps(weight, _mm_loadu_ps(row + 4)));
                    a2 = _mm_add_ps(a2, _mm_mul_ps(weight, _mm_loadu_ps(row + 8)));
                    a3 = _mm_add_ps(a3, _mm_mul_ps(weight, _mm_loadu_ps(row + 12)));
                }
                _mm_storeu_ps(out + x, a0);
                _mm_storeu_ps(out + x + 4, a1);
                _mm_storeu_ps(out + x + 8, a2);
                _mm_storeu_ps(out + x + 12, a3);
            }
            for (; x + 4 <= last; x += 4)
            {
                __m128 a = _mm_setzero_ps();
                const float* row = input + x;
                for (uint64_t k = 0; k < taps; ++k, row += step)
                    a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(kernel[k]), _mm_loadu_ps(row)));
                _mm_storeu_ps(out + x, a);
            }
            for (; x < last; ++x)
            {
                float sum = 0;
                const float* row = input + x;
                for (uint64_t k = 0; k < taps; ++k, row += step)
                    sum += kernel[k] * *row;
                out[x] = sum;
            }
        }

        bool IsFlatValue(float value, float full) noexcept { return value == 0 || value == full; }
    }

    void BlurShadowRows(const float* input, uint64_t inputStride, uint64_t rows, uint64_t width, const float* kernel,
                        uint64_t taps, float full, float weightSum, float* output, core::Array<uint32_t>& scratch)
    {
        if (width == 0 || taps == 0)
            return;
        const uint64_t inputCount = width + taps - 1;
        scratch.Resize(inputCount);
        uint32_t* runEnds = scratch.Data();
        for (uint64_t y = 0; y < rows; ++y)
        {
            const float* in = input + y * inputStride;
            float* out = output + y * width;
            // runEnds[i]: one past the last of the equal inputs from i on.
            runEnds[inputCount - 1] = uint32_t(inputCount);
            for (uint64_t i = inputCount - 1; i-- > 0;)
                runEnds[i] = in[i] == in[i + 1] ? runEnds[i + 1] : uint32_t(i + 1);
            uint64_t i = 0;
            while (i < width)
            {
                if (runEnds[i] >= i + taps && IsFlatValue(in[i], full))
                {
                    out[i] = in[i] == 0 ? 0 : full * weightSum;
                    ++i;
                    continue;
                }
                uint64_t end = i + 1;
                while (end < width && !(runEnds[end] >= end + taps && IsFlatValue(in[end], full)))
                    ++end;
                // Output x of the run reads in[x + k]: row k of the sum starts k floats on.
                AddWeighted(in, 1, kernel, taps, i, end, out);
                i = end;
            }
        }
    }

    void BlurShadowColumns(const float* input, uint64_t rows, uint64_t width, const float* kernel, uint64_t taps,
                           float full, float weightSum, float* output, core::Array<uint32_t>& scratch)
    {
        if (width == 0 || taps == 0 || rows == 0)
            return;
        scratch.Resize(width);
        // same[x]: how many inputs down to the current row, in a row, equal the current one.
        uint32_t* same = scratch.Data();
        const uint64_t inputRows = rows + taps - 1;
        for (uint64_t r = 0; r < inputRows; ++r)
        {
            const float* row = input + r * width;
            if (r == 0)
                for (uint64_t x = 0; x < width; ++x)
                    same[x] = 1;
            else
            {
                const float* above = row - width;
                for (uint64_t x = 0; x < width; ++x)
                    same[x] = row[x] == above[x] ? same[x] + 1 : 1;
            }
            if (r + 1 < taps)
                continue;
            // Output row i reads input rows i to r, all equal in a column where same[x] >= taps.
            const uint64_t i = r + 1 - taps;
            const float* window = input + i * width;
            float* out = output + i * width;
            uint64_t x = 0;
            while (x < width)
            {
                if (same[x] >= taps && IsFlatValue(row[x], full))
                {
                    out[x] = row[x] == 0 ? 0 : full * weightSum;
                    ++x;
                    continue;
                }
                uint64_t end = x + 1;
                while (end < width && !(same[end] >= taps && IsFlatValue(row[end], full)))
                    ++end;
                AddWeighted(window, width, kernel, taps, x, end, out);
                x = end;
            }
        }
    }
}
