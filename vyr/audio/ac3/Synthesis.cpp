#include "vyr/audio/ac3/AC3Decoder.h"

#include <cmath>

namespace vyr::audio::ac3
{
    namespace
    {
        constexpr double Pi = 3.14159265358979323846;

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
                if (term < sum * 1e-20)
                    break;
            }
            return sum;
        }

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
                t.window[n] = float(std::sqrt(running / total));
            }
            for (int k = 0; k < 128; ++k)
            {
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
            for (int e = 0; e <= 24; ++e)
                t.negativePowers[e] = float(std::ldexp(1.0, -e));
            for (int k = 0; k < 3; ++k)
                t.bap1[k] = float((2.0 * k - 2.0) / 3.0);
            for (int k = 0; k < 5; ++k)
                t.bap2[k] = float((2.0 * k - 4.0) / 5.0);
            for (int k = 0; k < 7; ++k)
                t.bap3[k] = float((2.0 * k - 6.0) / 7.0);
            t.bap3[7] = 0.0f;
            for (int k = 0; k < 11; ++k)
                t.bap4[k] = float((2.0 * k - 10.0) / 11.0);
            for (int k = 0; k < 15; ++k)
                t.bap5[k] = float((2.0 * k - 14.0) / 15.0);
            t.bap5[15] = 0.0f;
            for (int code = 0; code < 256; ++code)
            {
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
            for (uint32_t size = 8; size <= n; size <<= 1)
            {
                const uint32_t half = size >> 1;
                const uint32_t stride = 128 / size;
                for (uint32_t s = 0; s < n; s += size)
                    for (uint32_t m = 0; m < half; ++m)
                    {
                        const float wr = t.fftCos[m * stride], wi = t.fftSin[m * stride];
                        const uint32_t a = s + m, b = a + half;
                        const float tr = re[b] * wr - im[b] * wi;
                        const float ti = re[b] * wi + im[b] * wr;
                        re[b] = re[a] - tr;
                        im[b] = im[a] - ti;
                        re[a] += tr;
                        im[a] += ti;
                    }
            }
        }
    }

    const Tables& InitTables()
    {
        static const Tables tables = MakeTables();
        return tables;
    }

    void InverseTransform(const Tables& t, const float* X, bool blksw, float* row, float* destination) noexcept
    {
        float x[512];
        const float* w = t.window;
        if (!blksw)
        {
            float zr[128], zi[128];
            for (uint32_t k = 0; k < 128; ++k)
            {
                const float a = X[255 - 2 * k], b = X[2 * k];
                const uint32_t r = t.reverse7[k];
                zr[r] = a * t.xcos1[k] - b * t.xsin1[k];
                zi[r] = b * t.xcos1[k] + a * t.xsin1[k];
            }
            InverseFFT(t, zr, zi, 128);
            float yr[128], yi[128];
            for (uint32_t n = 0; n < 128; ++n)
            {
                yr[n] = zr[n] * t.xcos1[n] - zi[n] * t.xsin1[n];
                yi[n] = zi[n] * t.xcos1[n] + zr[n] * t.xsin1[n];
            }
            for (uint32_t n = 0; n < 64; ++n)
            {
                x[2 * n] = -yi[64 + n] * w[2 * n];
                x[2 * n + 1] = yr[63 - n] * w[2 * n + 1];
                x[128 + 2 * n] = -yr[n] * w[128 + 2 * n];
                x[128 + 2 * n + 1] = yi[127 - n] * w[128 + 2 * n + 1];
                x[256 + 2 * n] = -yr[64 + n] * w[255 - 2 * n];
                x[256 + 2 * n + 1] = yi[63 - n] * w[254 - 2 * n];
                x[384 + 2 * n] = yi[n] * w[127 - 2 * n];
                x[384 + 2 * n + 1] = -yr[127 - n] * w[126 - 2 * n];
            }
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
            for (uint32_t n = 0; n < 64; ++n)
            {
                y1r[n] = z1r[n] * t.xcos2[n] - z1i[n] * t.xsin2[n];
                y1i[n] = z1i[n] * t.xcos2[n] + z1r[n] * t.xsin2[n];
                y2r[n] = z2r[n] * t.xcos2[n] - z2i[n] * t.xsin2[n];
                y2i[n] = z2i[n] * t.xcos2[n] + z2r[n] * t.xsin2[n];
            }
            for (uint32_t n = 0; n < 64; ++n)
            {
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
        for (uint32_t n = 0; n < 256; ++n)
        {
            destination[n] = 2.0f * (x[n] + row[n]);
            row[n] = x[256 + n];
        }
    }
}
