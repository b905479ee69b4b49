/*
 * Turns a block of 256 frequency coefficients into 256 time samples: a twiddle, an inverse complex
 * FFT, a second twiddle, then windowing and overlap-add. MakeTables computes the window, twiddles
 * and dequantiser values, and InitTables hands out one shared read-only copy for the caller to
 * pass to InverseTransform. The only state between transforms is the caller's row, which carries
 * the second half of one block into the next. Blocks of a channel must therefore come in order,
 * with a row of their own.
 */
#include "vyr/audio/ac3/AC3Decoder.h"

#include <cmath>

#include <xmmintrin.h>

namespace vyr::audio::ac3
{
    namespace
    {
        constexpr double Pi = 3.14159265358979323846;

        // Modified Bessel function of the first kind and order zero, which shapes the Kaiser
        // window. Term k is the previous one times (x * x / 4) / (k * k), so no factorial has to
        // be formed.
        double BesselI0(double x) noexcept
        {
            // The power series, summed until a term no longer counts.
            double sum = 1.0;
            double term = 1.0;
            const double quarter = x * x / 4.0;
            for (int k = 1; k < 500; ++k)
            {
                term *= quarter / (double(k) * double(k));
                sum += term;
                // A term this small lies far below the precision of a double and cannot change the
                // sum. The largest argument used here, 5 pi, gets there long before k reaches 500.
                if (term < sum * 1e-20)
                    break;
            }
            return sum;
        }

        // Mirrors the low bits of value: with 6 bits, 1 (000001) becomes 32 (100000). The result
        // is a byte, so bits may be at most 8.
        uint8_t ReverseBits(uint32_t value, uint32_t bits) noexcept
        {
            uint32_t out = 0;
            for (uint32_t i = 0; i < bits; ++i)
                out |= ((value >> i) & 1u) << (bits - 1 - i);
            return uint8_t(out);
        }

        Tables MakeTables() noexcept
        {
            Tables t{};
            // One point more than the window has, which makes the shape symmetric around n = 128.
            double kaiser[257];
            double total = 0.0;
            for (int n = 0; n <= 256; ++n)
            {
                const double r = double(n) / 128.0 - 1.0;
                kaiser[n] = BesselI0(5.0 * Pi * std::sqrt(1.0 - r * r));
                total += kaiser[n];
            }
            double running = 0.0;
            for (int n = 0; n < 256; ++n)
            {
                running += kaiser[n];
                // By that symmetry the running sums up to n and up to 255 - n add up to total. So
                // window[n] squared plus window[255 - n] squared is 1, which the overlap-add needs
                // to restore the level across blocks.
                t.window[n] = float(std::sqrt(running / total));
            }
            for (int n = 0; n < 256; ++n)
                t.reversedWindow[n] = t.window[255 - n];
            for (int k = 0; k < 128; ++k)
            {
                // The angle is (8k + 1) / (8N) of a turn, with N = 512 here and N = 256 for xcos2
                // and xsin2. The same factors serve before and after the FFT.
                t.xcos1[k] = float(-std::cos(2.0 * Pi * (8 * k + 1) / 4096.0));
                t.xsin1[k] = float(-std::sin(2.0 * Pi * (8 * k + 1) / 4096.0));
                t.reverse7[k] = ReverseBits(uint32_t(k), 7);
            }
            for (int k = 0; k < 64; ++k)
            {
                t.xcos2[k] = float(-std::cos(2.0 * Pi * (8 * k + 1) / 2048.0));
                t.xsin2[k] = float(-std::sin(2.0 * Pi * (8 * k + 1) / 2048.0));
                t.fftCos[k] = float(std::cos(2.0 * Pi * k / 128.0));
                t.fftSin[k] = float(std::sin(2.0 * Pi * k / 128.0));
                t.reverse6[k] = ReverseBits(uint32_t(k), 6);
            }
            // Twiddles of the FFT passes laid end to end: 4 for size 8, then 8, 16, 32 and 64, 124
            // in total. Size 8 takes entries 0, 16, 32 and 48 of the 128-point circle. InverseFFT
            // walks the table in this same order.
            int at = 0;
            for (int size = 8; size <= 128; size <<= 1)
                for (int m = 0; m < size / 2; ++m, ++at)
                {
                    t.stageCos[at] = t.fftCos[m * (128 / size)];
                    t.stageSin[at] = t.fftSin[m * (128 / size)];
                }
            for (int e = 0; e <= 24; ++e)
                t.negativePowers[e] = float(std::ldexp(1.0, -e));
            // Evenly spaced quantiser levels, symmetric around zero: three levels give -2/3, 0 and
            // 2/3. The tables below do the same with 5, 7, 11 and 15 levels.
            for (int k = 0; k < 3; ++k)
                t.bap1[k] = float((2.0 * k - 2.0) / 3.0);
            for (int k = 0; k < 5; ++k)
                t.bap2[k] = float((2.0 * k - 4.0) / 5.0);
            for (int k = 0; k < 7; ++k)
                t.bap3[k] = float((2.0 * k - 6.0) / 7.0);
            // Seven levels leave one of the eight 3-bit codes over, which reads as zero; bap5[15]
            // is the same case for 4 bits.
            t.bap3[7] = 0.0f;
            for (int k = 0; k < 11; ++k)
                t.bap4[k] = float((2.0 * k - 10.0) / 11.0);
            for (int k = 0; k < 15; ++k)
                t.bap5[k] = float((2.0 * k - 14.0) / 15.0);
            t.bap5[15] = 0.0f;
            for (int code = 0; code < 256; ++code)
            {
                // The top three bits are a signed exponent from -4 to 3, the low five a fraction
                // below an implied leading one. Code 0 gives 2 * 32/64 = 1, code 127 gives 16 *
                // 63/64 = 15.75 and code 128 gives 1/8 * 32/64 = 1/16.
                const int x = (code >> 5) >= 4 ? (code >> 5) - 8 : (code >> 5);
                const int y = code & 31;
                t.dynamicRange[code] = float(std::ldexp(1.0, x + 1) * (32 + y) / 64.0);
            }
            return t;
        }

        // In-place complex inverse FFT of n points (64 or 128) over input in bit-reversed order.
        void InverseFFT(const Tables& t, float* re, float* im, uint32_t n) noexcept
        {
            // Sizes 2 and 4 at once: butterflies of four without multiplications.
            for (uint32_t s = 0; s < n; s += 4)
            {
                const float a0r = re[s] + re[s + 1], a0i = im[s] + im[s + 1];
                const float a1r = re[s] - re[s + 1], a1i = im[s] - im[s + 1];
                const float a2r = re[s + 2] + re[s + 3], a2i = im[s + 2] + im[s + 3];
                const float a3r = re[s + 2] - re[s + 3], a3i = im[s + 2] - im[s + 3];
                re[s] = a0r + a2r;
                im[s] = a0i + a2i;
                re[s + 2] = a0r - a2r;
                im[s + 2] = a0i - a2i;
                // The odd pair turns by +j.
                re[s + 1] = a1r - a3i;
                im[s + 1] = a1i + a3r;
                re[s + 3] = a1r + a3i;
                im[s + 3] = a1i - a3r;
            }
            // Then radix-2 passes four butterflies at a time (SSE is part of every x86-64).
            const float* wc = t.stageCos;
            const float* ws = t.stageSin;
            // With n = 64 the passes end at size 64 and use the first 60 twiddles. The result is
            // not divided by n.
            for (uint32_t size = 8; size <= n; size <<= 1)
            {
                const uint32_t half = size >> 1;
                for (uint32_t s = 0; s < n; s += size)
                    for (uint32_t m = 0; m < half; m += 4)
                    {
                        // half is at least 4, so a full vector fits in every group. The loads are
                        // unaligned because the callers pass plain float arrays.
                        const __m128 wr = _mm_loadu_ps(wc + m), wi = _mm_loadu_ps(ws + m);
                        float* ar = re + s + m;
                        float* ai = im + s + m;
                        float* br = ar + half;
                        float* bi = ai + half;
                        const __m128 xr = _mm_loadu_ps(br), xi = _mm_loadu_ps(bi);
                        const __m128 tr = _mm_sub_ps(_mm_mul_ps(xr, wr), _mm_mul_ps(xi, wi));
                        const __m128 ti = _mm_add_ps(_mm_mul_ps(xr, wi), _mm_mul_ps(xi, wr));
                        const __m128 yr = _mm_loadu_ps(ar), yi = _mm_loadu_ps(ai);
                        _mm_storeu_ps(br, _mm_sub_ps(yr, tr));
                        _mm_storeu_ps(bi, _mm_sub_ps(yi, ti));
                        _mm_storeu_ps(ar, _mm_add_ps(yr, tr));
                        _mm_storeu_ps(ai, _mm_add_ps(yi, ti));
                    }
                wc += half;
                ws += half;
            }
        }
    }

    namespace
    {
        // out[2n] = sa a[n] w[2n] and out[2n + 1] = sb b[-n] w[2n + 1] for n = 0 to 63 (b points at
        // the last element it reads backwards from).
        void Interleave(float* out, const float* a, float sa, const float* b, float sb, const float* w) noexcept
        {
            const __m128 signA = _mm_set1_ps(sa), signB = _mm_set1_ps(sb);
            for (uint32_t n = 0; n < 64; n += 4)
            {
                const __m128 forwards = _mm_mul_ps(_mm_loadu_ps(a + n), signA);
                // Loads b[-n - 3] to b[-n] and reverses the lanes, so that b[-n] comes first. The
                // last round reads down to b[-63].
                const __m128 backwards =
                    _mm_mul_ps(_mm_shuffle_ps(_mm_loadu_ps(b - n - 3), _mm_loadu_ps(b - n - 3), _MM_SHUFFLE(0, 1, 2, 3)),
                               signB);
                _mm_storeu_ps(out + 2 * n, _mm_mul_ps(_mm_unpacklo_ps(forwards, backwards), _mm_loadu_ps(w + 2 * n)));
                _mm_storeu_ps(out + 2 * n + 4, _mm_mul_ps(_mm_unpackhi_ps(forwards, backwards), _mm_loadu_ps(w + 2 * n + 4)));
            }
        }

        // y = z x (xcos + j xsin), four at a time.
        void PostTwiddle(const float* zr, const float* zi, const float* c, const float* s, float* yr, float* yi,
                         uint32_t n) noexcept
        {
            // n must be a multiple of four; the callers pass 64 and 128.
            for (uint32_t k = 0; k < n; k += 4)
            {
                const __m128 r = _mm_loadu_ps(zr + k), i = _mm_loadu_ps(zi + k);
                const __m128 cc = _mm_loadu_ps(c + k), ss = _mm_loadu_ps(s + k);
                _mm_storeu_ps(yr + k, _mm_sub_ps(_mm_mul_ps(r, cc), _mm_mul_ps(i, ss)));
                _mm_storeu_ps(yi + k, _mm_add_ps(_mm_mul_ps(i, cc), _mm_mul_ps(r, ss)));
            }
        }
    }

    const Tables& InitTables()
    {
        // Built during the first call. The language makes concurrent first calls wait for that one
        // construction.
        static const Tables tables = MakeTables();
        return tables;
    }

    void InverseTransform(const Tables& t, const float* X, bool blksw, float* row, float* destination) noexcept
    {
        // Holds the windowed 512 samples: the first half is output now, the second half waits in
        // row.
        float x[512];
        const float* w = t.window;
        if (!blksw)
        {
            float zr[128], zi[128];
            for (uint32_t k = 0; k < 128; ++k)
            {
                // Pairs a coefficient from the top with one from the bottom: k = 0 takes X[255]
                // and X[0], k = 1 takes X[253] and X[2] and lands in slot 64. Storing at the
                // bit-reversed slot gives InverseFFT the order it expects without a separate pass.
                const float a = X[255 - 2 * k], b = X[2 * k];
                const uint32_t r = t.reverse7[k];
                zr[r] = a * t.xcos1[k] - b * t.xsin1[k];
                zi[r] = b * t.xcos1[k] + a * t.xsin1[k];
            }
            InverseFFT(t, zr, zi, 128);
            float yr[128], yi[128];
            PostTwiddle(zr, zi, t.xcos1, t.xsin1, yr, yi, 128);
            // x[2n] = -yi[64 + n] w[2n], x[2n + 1] = yr[63 - n] w[2n + 1], and so on: each quarter
            // interleaves one sequence forwards with one backwards.
            const float* v = t.reversedWindow;
            Interleave(x, yi + 64, -1.0f, yr + 63, 1.0f, w);
            Interleave(x + 128, yr, -1.0f, yi + 127, 1.0f, w + 128);
            Interleave(x + 256, yr + 64, -1.0f, yi + 63, 1.0f, v);
            Interleave(x + 384, yi, 1.0f, yr + 127, -1.0f, v + 128);
        }
        else
        {
            float z1r[64], z1i[64], z2r[64], z2i[64];
            for (uint32_t k = 0; k < 64; ++k)
            {
                // X1[k] = X[2k], X2[k] = X[2k + 1]; the pairs X1[127 - 2k], X1[2k].
                const float a1 = X[2 * (127 - 2 * k)], b1 = X[2 * (2 * k)];
                const float a2 = X[2 * (127 - 2 * k) + 1], b2 = X[2 * (2 * k) + 1];
                const uint32_t r = t.reverse6[k];
                z1r[r] = a1 * t.xcos2[k] - b1 * t.xsin2[k];
                z1i[r] = b1 * t.xcos2[k] + a1 * t.xsin2[k];
                z2r[r] = a2 * t.xcos2[k] - b2 * t.xsin2[k];
                z2i[r] = b2 * t.xcos2[k] + a2 * t.xsin2[k];
            }
            InverseFFT(t, z1r, z1i, 64);
            InverseFFT(t, z2r, z2i, 64);
            float y1r[64], y1i[64], y2r[64], y2i[64];
            PostTwiddle(z1r, z1i, t.xcos2, t.xsin2, y1r, y1i, 64);
            PostTwiddle(z2r, z2i, t.xcos2, t.xsin2, y2r, y2i, 64);
            for (uint32_t n = 0; n < 64; ++n)
            {
                // The first short transform fills x[0] to x[255] under the rising window, the
                // second x[256] to x[511] under the same window read backwards from w[255] to
                // w[0]. The halves thus have the layout of a long block, so either kind can follow
                // the other.
                x[2 * n] = -y1i[n] * w[2 * n];
                x[2 * n + 1] = y1r[63 - n] * w[2 * n + 1];
                x[128 + 2 * n] = -y1r[n] * w[128 + 2 * n];
                x[128 + 2 * n + 1] = y1i[63 - n] * w[128 + 2 * n + 1];
                x[256 + 2 * n] = -y2r[n] * w[255 - 2 * n];
                x[256 + 2 * n + 1] = y2i[63 - n] * w[254 - 2 * n];
                x[384 + 2 * n] = y2i[n] * w[127 - 2 * n];
                x[384 + 2 * n + 1] = -y2r[63 - n] * w[126 - 2 * n];
            }
        }
        const __m128 two = _mm_set1_ps(2.0f);
        for (uint32_t n = 0; n < 256; n += 4)
        {
            // row stays unscaled, so both halves are doubled just once, here. destination is
            // written before row is replaced, so the two must be separate buffers.
            _mm_storeu_ps(destination + n, _mm_mul_ps(two, _mm_add_ps(_mm_loadu_ps(x + n), _mm_loadu_ps(row + n))));
            _mm_storeu_ps(row + n, _mm_loadu_ps(x + 256 + n));
        }
    }
}
