#include "vyr/audio/opus/CeltTransform.h"

#include <cmath>

namespace vyr::audio::opus::celt
{
    namespace
    {
        constexpr double Pi = 3.14159265358979323846;

        Complex Multiply(Complex a, Complex b) noexcept
        {
            return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
        }

        Complex FromPolar(double angle) noexcept { return {float(std::cos(angle)), float(std::sin(angle))}; }

        Tables BuildTables()
        {
            Tables t{};
            for (int i = 0; i < 120; ++i)
            {
                const double s = std::sin(Pi * (i + 0.5) / 240.0);
                t.window[i] = float(std::sin(Pi / 2.0 * s * s));
            }
            for (int size = 0; size < 4; ++size)
            {
                const int N = 120 << size;
                const int n = N / 2;
                for (int j = 0; j < n; ++j)
                {
                    t.fftTwiddles[size][j] = FromPolar(-2.0 * Pi * j / n);
                    t.preTwiddles[size][j] = FromPolar(-Pi * (4.0 * j + 1.0) / (4.0 * N));
                    t.postTwiddles[size][j] = FromPolar(-Pi * j / N);
                }
            }
            return t;
        }
    }

    const Tables& GetTables()
    {
        static const Tables tables = BuildTables();
        return tables;
    }

    void Fft(const Complex* input, Complex* output, uint32_t n, uint32_t inputStride, const Complex* twiddles,
             uint32_t twiddleStride)
    {
        if (n == 1)
        {
            output[0] = input[0];
            return;
        }
        const uint32_t p = n % 4 == 0 ? 4 : n % 2 == 0 ? 2 : n % 3 == 0 ? 3 : 5;
        const uint32_t m = n / p;
        for (uint32_t g = 0; g < p; ++g)
            Fft(input + g * inputStride, output + g * m, m, inputStride * p, twiddles, twiddleStride * p);

        // Each group of p outputs is a p-point DFT of the twiddled sub-transforms.
        for (uint32_t i = 0; i < m; ++i)
        {
            Complex a[5];
            for (uint32_t r = 0; r < p; ++r)
                a[r] = Multiply(output[i + r * m], twiddles[twiddleStride * ((i * r) % n)]);
            for (uint32_t t = 0; t < p; ++t)
            {
                Complex sum = a[0];
                for (uint32_t r = 1; r < p; ++r)
                {
                    const Complex term = Multiply(a[r], twiddles[twiddleStride * ((r * t * m) % n)]);
                    sum.re += term.re;
                    sum.im += term.im;
                }
                output[i + t * m] = sum;
            }
        }
    }

    void InverseMdct(const Tables& tables, const float* input, uint32_t stride, uint32_t shift, float* output)
    {
        // Four sizes exist; the mask keeps a caller's slip inside the tables.
        shift &= 3;
        const uint32_t N = 120u << shift;
        const uint32_t n = N / 2;
        const Complex* pre = tables.preTwiddles[shift];
        const Complex* post = tables.postTwiddles[shift];

        Complex z[480];
        for (uint32_t j = 0; j < n; ++j)
            z[j] = Multiply({input[2 * j * stride], input[(N - 1 - 2 * j) * stride]}, pre[j]);

        Complex spectrum[480];
        Fft(z, spectrum, n, 1, tables.fftTwiddles[shift], 1);

        float t[960];
        for (uint32_t j = 0; j < n; ++j)
        {
            const Complex y = Multiply(spectrum[j], post[j]);
            t[2 * j] = y.re;
            t[N - 1 - 2 * j] = -y.im;
        }

        // The folded half-length signal unfolds into the N + 120 samples the
        // low-overlap window keeps.
        const uint32_t skipped = (N - 120) / 2;
        for (uint32_t k = 0; k < N + 120; ++k)
        {
            const uint32_t e = k + skipped;
            const float h = e < n ? t[n + e] : e < 3 * n ? -t[3 * n - 1 - e] : -t[e - 3 * n];
            if (k < 120)
                output[k] += h * tables.window[k];
            else if (k < N)
                output[k] = h;
            else
                output[k] = h * tables.window[N + 119 - k];
        }
    }
}
