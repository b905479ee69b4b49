#pragma once

// The centres of eight pixels of a row mapped through a Matrix2D in
// doubles, as the sources' one-pixel rules map them: (x + i + 0.5, y + 0.5)
// with the column converted to float and the half added in float, then
// a px + c py + e and b px + d py + f in that order. AVX2 only: callers check
// graphics::HasWidePixelPaths() and keep x + 8 below 2^24 in magnitude.

#include "browser/graphics/Matrix2D.h"

#include <immintrin.h>

#include <cstdint>

namespace browser::canvas
{
    // out[0] and out[1]: the x values of pixels 0-3 and 4-7; out[2], out[3]: the y values.
    __attribute__((target("avx2"), always_inline)) inline void MapPixelCentresWide(const Matrix2D& m, int32_t y,
                                                                                  int32_t x, __m256d out[4]) noexcept
    {
        const __m256 columns = _mm256_add_ps(
            _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
            _mm256_set1_ps(0.5f));
        const __m256d py = _mm256_set1_pd(double(float(y) + 0.5f));
        const __m256d rowX = _mm256_mul_pd(_mm256_set1_pd(m.c), py);
        const __m256d rowY = _mm256_mul_pd(_mm256_set1_pd(m.d), py);
        for (int half = 0; half < 2; ++half)
        {
            const __m256d px = _mm256_cvtps_pd(half == 0 ? _mm256_castps256_ps128(columns) : _mm256_extractf128_ps(columns, 1));
            out[half] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(m.a), px), rowX), _mm256_set1_pd(m.e));
            out[2 + half] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(m.b), px), rowY), _mm256_set1_pd(m.f));
        }
    }

    // The eight mapped centres rounded to floats: x into gx, y into gy.
    __attribute__((target("avx2"), always_inline)) inline void MapPixelCentresWideFloat(const Matrix2D& m, int32_t y,
                                                                                       int32_t x, __m256& gx,
                                                                                       __m256& gy) noexcept
    {
        __m256d points[4];
        MapPixelCentresWide(m, y, x, points);
        gx = _mm256_set_m128(_mm256_cvtpd_ps(points[1]), _mm256_cvtpd_ps(points[0]));
        gy = _mm256_set_m128(_mm256_cvtpd_ps(points[3]), _mm256_cvtpd_ps(points[2]));
    }
}
