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

    namespace
    {
        inline Complex Add(Complex a, Complex b) noexcept { return {a.re + b.re, a.im + b.im}; }
        inline Complex Sub(Complex a, Complex b) noexcept { return {a.re - b.re, a.im - b.im}; }
        inline Complex Scale(Complex a, float s) noexcept { return {a.re * s, a.im * s}; }
        // a times -i.
        inline Complex TimesMinusI(Complex a) noexcept { return {a.im, -a.re}; }

        // The p-point DFTs of one stage over the m-point sub-transforms at x[r m], each input of
        // group i twiddled by exp(-2 pi i r i / (p m)) (twiddles[twiddleStride r i]).
        void Butterfly2(Complex* x, uint32_t m, const Complex* twiddles, uint32_t twiddleStride) noexcept
        {
            for (uint32_t i = 0; i < m; ++i)
            {
                const Complex a0 = x[i];
                const Complex a1 = Multiply(x[i + m], twiddles[twiddleStride * i]);
                x[i] = Add(a0, a1);
                x[i + m] = Sub(a0, a1);
            }
        }

        void Butterfly3(Complex* x, uint32_t m, const Complex* twiddles, uint32_t twiddleStride) noexcept
        {
            constexpr float Sin60 = 0.866025403784438647f;
            for (uint32_t i = 0; i < m; ++i)
            {
                const Complex a0 = x[i];
                const Complex a1 = Multiply(x[i + m], twiddles[twiddleStride * i]);
                const Complex a2 = Multiply(x[i + 2 * m], twiddles[twiddleStride * 2 * i]);
                const Complex sum = Add(a1, a2);
                const Complex rotated = Scale(TimesMinusI(Sub(a1, a2)), Sin60);
                const Complex base = Sub(a0, Scale(sum, 0.5f));
                x[i] = Add(a0, sum);
                x[i + m] = Add(base, rotated);
                x[i + 2 * m] = Sub(base, rotated);
            }
        }

        void Butterfly4(Complex* x, uint32_t m, const Complex* twiddles, uint32_t twiddleStride) noexcept
        {
            for (uint32_t i = 0; i < m; ++i)
            {
                const Complex a0 = x[i];
                const Complex a1 = Multiply(x[i + m], twiddles[twiddleStride * i]);
                const Complex a2 = Multiply(x[i + 2 * m], twiddles[twiddleStride * 2 * i]);
                const Complex a3 = Multiply(x[i + 3 * m], twiddles[twiddleStride * 3 * i]);
                const Complex t0 = Add(a0, a2);
                const Complex t1 = Sub(a0, a2);
                const Complex t2 = Add(a1, a3);
                const Complex t3 = TimesMinusI(Sub(a1, a3));
                x[i] = Add(t0, t2);
                x[i + m] = Add(t1, t3);
                x[i + 2 * m] = Sub(t0, t2);
                x[i + 3 * m] = Sub(t1, t3);
            }
        }

        void Butterfly5(Complex* x, uint32_t m, const Complex* twiddles, uint32_t twiddleStride) noexcept
        {
            // cos and sin of 2 pi / 5 and 4 pi / 5.
            constexpr float C1 = 0.309016994374947424f;
            constexpr float C2 = -0.809016994374947424f;
            constexpr float S1 = 0.951056516295153572f;
            constexpr float S2 = 0.587785252292473129f;
            for (uint32_t i = 0; i < m; ++i)
            {
                const Complex a0 = x[i];
                const Complex a1 = Multiply(x[i + m], twiddles[twiddleStride * i]);
                const Complex a2 = Multiply(x[i + 2 * m], twiddles[twiddleStride * 2 * i]);
                const Complex a3 = Multiply(x[i + 3 * m], twiddles[twiddleStride * 3 * i]);
                const Complex a4 = Multiply(x[i + 4 * m], twiddles[twiddleStride * 4 * i]);
                const Complex s14 = Add(a1, a4);
                const Complex d14 = Sub(a1, a4);
                const Complex s23 = Add(a2, a3);
                const Complex d23 = Sub(a2, a3);
                const Complex b1 = Add(a0, Add(Scale(s14, C1), Scale(s23, C2)));
                const Complex b2 = Add(a0, Add(Scale(s14, C2), Scale(s23, C1)));
                const Complex e1 = TimesMinusI(Add(Scale(d14, S1), Scale(d23, S2)));
                const Complex e2 = TimesMinusI(Sub(Scale(d14, S2), Scale(d23, S1)));
                x[i] = Add(a0, Add(s14, s23));
                x[i + m] = Add(b1, e1);
                x[i + 4 * m] = Sub(b1, e1);
                x[i + 2 * m] = Add(b2, e2);
                x[i + 3 * m] = Sub(b2, e2);
            }
        }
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
        if (m == 1)
            for (uint32_t g = 0; g < p; ++g)
                output[g] = input[g * inputStride];
        else
            for (uint32_t g = 0; g < p; ++g)
                Fft(input + g * inputStride, output + g * m, m, inputStride * p, twiddles, twiddleStride * p);

        // Each group of p outputs is a p-point DFT of the twiddled sub-transforms.
        switch (p)
        {
        case 2:
            Butterfly2(output, m, twiddles, twiddleStride);
            break;
        case 3:
            Butterfly3(output, m, twiddles, twiddleStride);
            break;
        case 4:
            Butterfly4(output, m, twiddles, twiddleStride);
            break;
        default:
            Butterfly5(output, m, twiddles, twiddleStride);
            break;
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
        // low-overlap window keeps: sample k is h(k + (N - 120) / 2) of the
        // inverse MDCT, h(e) = t[n + e] below n, -t[3n - 1 - e] below 3n and
        // -t[e - 3n] above.
        const uint32_t skipped = (N - 120) / 2;
        const float* w = tables.window;
        const float* back = t + 3 * n - 1 - skipped;
        for (uint32_t k = 0; k < 60; ++k)
            output[k] += t[n + skipped + k] * w[k];
        for (uint32_t k = 60; k < 120; ++k)
            output[k] += -back[-int32_t(k)] * w[k];
        for (uint32_t k = 120; k < N; ++k)
            output[k] = -back[-int32_t(k)];
        for (uint32_t k = N; k < N + 60; ++k)
            output[k] = -back[-int32_t(k)] * w[N + 119 - k];
        for (uint32_t k = N + 60; k < N + 120; ++k)
            output[k] = -t[k + skipped - 3 * n] * w[N + 119 - k];
    }
}
