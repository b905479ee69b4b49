/*
 * Computes the inverse MDCT of N = 120, 240, 480 or 960 coefficients with a complex FFT of N / 2
 * points. InverseMdct packs the coefficients into complex values, rotates them, calls Fft, rotates
 * again and unfolds the result under a window with 120-sample overlaps. Fft splits its size
 * recursively by the factor Radix picks and joins the parts with butterflies, two groups at a time
 * in SSE registers where possible. Window and twiddles come from GetTables, which builds them
 * once.
 */
#include "vyr/audio/opus/CeltTransform.h"

#include <cmath>
#include <emmintrin.h>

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

        // Index size stands for N = 120 << size, with FFTs of 60, 120, 240 and 480 points. Angles
        // are computed in double and each rounded once to float.
        Tables BuildTables()
        {
            Tables t{};
            for (int i = 0; i < 120; ++i)
            {
                // The window satisfies w[i]^2 + w[119 - i]^2 = 1, because the squared sines of the
                // two positions add up to 1. Blocks windowed once before coding and once here
                // therefore reach full level across the overlap.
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

    // The first call builds the tables and later ones return the same object. Initialisation of a
    // local static is thread-safe, and the contents are const after it.
    const Tables& GetTables()
    {
        static const Tables tables = BuildTables();
        return tables;
    }

    namespace
    {
        // The butterflies are written once over a lane: one complex value (Complex), or the
        // values of two neighbouring groups side by side in a register (Pair), with the same
        // arithmetic operation for operation.
        inline Complex Add(Complex a, Complex b) noexcept { return {a.re + b.re, a.im + b.im}; }
        inline Complex Sub(Complex a, Complex b) noexcept { return {a.re - b.re, a.im - b.im}; }
        inline Complex Scale(Complex a, float s) noexcept { return {a.re * s, a.im * s}; }
        // a times -i.
        inline Complex TimesMinusI(Complex a) noexcept { return {a.im, -a.re}; }

        // Holds two complex values as re0, im0, re1, im1, the order in which two neighbouring
        // Complex entries lie in memory.
        struct Pair
        {
            __m128 v;
        };

        inline Pair Add(Pair a, Pair b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
        inline Pair Sub(Pair a, Pair b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
        inline Pair Scale(Pair a, float s) noexcept { return {_mm_mul_ps(a.v, _mm_set1_ps(s))}; }
        inline Pair TimesMinusI(Pair a) noexcept
        {
            // The shuffle swaps re and im within each value and the mask flips the sign of lanes 1
            // and 3, so (3, 4) becomes (4, -3).
            const __m128 negateIm = _mm_castsi128_ps(_mm_set_epi32(int32_t(0x80000000), 0, int32_t(0x80000000), 0));
            return {_mm_xor_ps(_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1)), negateIm)};
        }
        // re = a.re b.re + -(a.im b.im), im = a.im b.re + a.re b.im: Multiply's results exactly.
        inline Pair Multiply(Pair a, Pair b) noexcept
        {
            // Flipping lanes 0 and 2 makes the one addition subtract a.im b.im in the real parts.
            // For (1 + 2i)(3 + 4i), (3, 6) plus (-8, 4) gives (-5, 10).
            const __m128 negateRe = _mm_castsi128_ps(_mm_set_epi32(0, int32_t(0x80000000), 0, int32_t(0x80000000)));
            const __m128 bre = _mm_shuffle_ps(b.v, b.v, _MM_SHUFFLE(2, 2, 0, 0));
            const __m128 bim = _mm_shuffle_ps(b.v, b.v, _MM_SHUFFLE(3, 3, 1, 1));
            const __m128 swapped = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1));
            return {_mm_add_ps(_mm_mul_ps(a.v, bre), _mm_xor_ps(_mm_mul_ps(swapped, bim), negateRe))};
        }

        template <class Lane>
        struct Access;

        template <>
        struct Access<Complex>
        {
            static Complex Load(const Complex* x) noexcept { return *x; }
            static void Store(Complex* x, Complex v) noexcept { *x = v; }
            // The twiddle of group i at a step of `step` entries per group.
            static Complex Twiddle(const Complex* twiddles, uint32_t step, uint32_t i) noexcept
            {
                return twiddles[step * i];
            }
        };

        template <>
        struct Access<Pair>
        {
            static Pair Load(const Complex* x) noexcept { return {_mm_loadu_ps(&x->re)}; }
            static void Store(Complex* x, Pair v) noexcept { _mm_storeu_ps(&x->re, v.v); }
            static Pair Twiddle(const Complex* twiddles, uint32_t step, uint32_t i) noexcept
            {
                // Groups i and i + 1 use twiddles that lie step entries apart, so the halves are
                // loaded separately. The double load merely moves the 8 bytes of one Complex.
                const __m128 low = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(twiddles + step * i)));
                return {_mm_loadh_pi(low, reinterpret_cast<const __m64*>(twiddles + step * (i + 1)))};
            }
        };

        // The p-point DFT of group i (and i + 1 for a Pair) of one stage over the m-point
        // sub-transforms at x[r m], input r twiddled by exp(-2 pi i r i / (p m)), that is
        // twiddles[twiddleStride r i]; without Twiddled (m = 1) every twiddle is 1.
        template <class Lane, bool Twiddled>
        inline Lane Input(const Complex* x, uint32_t r, uint32_t m, const Complex* twiddles, uint32_t twiddleStride,
                          uint32_t i) noexcept
        {
            const Lane a = Access<Lane>::Load(x + i + r * m);
            if constexpr (Twiddled)
                return Multiply(a, Access<Lane>::Twiddle(twiddles, twiddleStride * r, i));
            else
                return a;
        }

        // Works in place, so the inputs are loaded before the first store, here and in the larger
        // butterflies. With Pair it touches groups i and i + 1, so m must be at least 2.
        template <class Lane, bool Twiddled>
        inline void Butterfly2(Complex* x, uint32_t m, const Complex* twiddles, uint32_t twiddleStride,
                               uint32_t i) noexcept
        {
            using A = Access<Lane>;
            const Lane a0 = A::Load(x + i);
            const Lane a1 = Input<Lane, Twiddled>(x, 1, m, twiddles, twiddleStride, i);
            A::Store(x + i, Add(a0, a1));
            A::Store(x + i + m, Sub(a0, a1));
        }

        template <class Lane, bool Twiddled>
        inline void Butterfly3(Complex* x, uint32_t m, const Complex* twiddles, uint32_t twiddleStride,
                               uint32_t i) noexcept
        {
            using A = Access<Lane>;
            constexpr float Sin60 = 0.866025403784438647f;
            const Lane a0 = A::Load(x + i);
            const Lane a1 = Input<Lane, Twiddled>(x, 1, m, twiddles, twiddleStride, i);
            const Lane a2 = Input<Lane, Twiddled>(x, 2, m, twiddles, twiddleStride, i);
            const Lane sum = Add(a1, a2);
            // Since cos 120 degrees is -1/2 and the sines differ only in sign, outputs 1 and 2
            // share base and rotated. Inputs 0, 1, 0 give 1, -0.5 - 0.866i and -0.5 + 0.866i.
            const Lane rotated = Scale(TimesMinusI(Sub(a1, a2)), Sin60);
            const Lane base = Sub(a0, Scale(sum, 0.5f));
            A::Store(x + i, Add(a0, sum));
            A::Store(x + i + m, Add(base, rotated));
            A::Store(x + i + 2 * m, Sub(base, rotated));
        }

        template <class Lane, bool Twiddled>
        inline void Butterfly4(Complex* x, uint32_t m, const Complex* twiddles, uint32_t twiddleStride,
                               uint32_t i) noexcept
        {
            using A = Access<Lane>;
            const Lane a0 = A::Load(x + i);
            const Lane a1 = Input<Lane, Twiddled>(x, 1, m, twiddles, twiddleStride, i);
            const Lane a2 = Input<Lane, Twiddled>(x, 2, m, twiddles, twiddleStride, i);
            const Lane a3 = Input<Lane, Twiddled>(x, 3, m, twiddles, twiddleStride, i);
            const Lane t0 = Add(a0, a2);
            const Lane t1 = Sub(a0, a2);
            const Lane t2 = Add(a1, a3);
            // The factors inside a 4-point DFT are 1, -1, i and -i, so past the input twiddles no
            // multiplication is needed.
            const Lane t3 = TimesMinusI(Sub(a1, a3));
            A::Store(x + i, Add(t0, t2));
            A::Store(x + i + m, Add(t1, t3));
            A::Store(x + i + 2 * m, Sub(t0, t2));
            A::Store(x + i + 3 * m, Sub(t1, t3));
        }

        template <class Lane, bool Twiddled>
        inline void Butterfly5(Complex* x, uint32_t m, const Complex* twiddles, uint32_t twiddleStride,
                               uint32_t i) noexcept
        {
            using A = Access<Lane>;
            // cos and sin of 2 pi / 5 and 4 pi / 5.
            constexpr float C1 = 0.309016994374947424f;
            constexpr float C2 = -0.809016994374947424f;
            constexpr float S1 = 0.951056516295153572f;
            constexpr float S2 = 0.587785252292473129f;
            const Lane a0 = A::Load(x + i);
            const Lane a1 = Input<Lane, Twiddled>(x, 1, m, twiddles, twiddleStride, i);
            const Lane a2 = Input<Lane, Twiddled>(x, 2, m, twiddles, twiddleStride, i);
            const Lane a3 = Input<Lane, Twiddled>(x, 3, m, twiddles, twiddleStride, i);
            const Lane a4 = Input<Lane, Twiddled>(x, 4, m, twiddles, twiddleStride, i);
            const Lane s14 = Add(a1, a4);
            const Lane d14 = Sub(a1, a4);
            const Lane s23 = Add(a2, a3);
            const Lane d23 = Sub(a2, a3);
            const Lane b1 = Add(a0, Add(Scale(s14, C1), Scale(s23, C2)));
            const Lane b2 = Add(a0, Add(Scale(s14, C2), Scale(s23, C1)));
            // Outputs 1 and 4 share the cosine part b1 and differ in the sign of e1; 2 and 3 do so
            // with b2 and e2. e2 subtracts because sin(8 pi / 5) = -sin(2 pi / 5).
            const Lane e1 = TimesMinusI(Add(Scale(d14, S1), Scale(d23, S2)));
            const Lane e2 = TimesMinusI(Sub(Scale(d14, S2), Scale(d23, S1)));
            A::Store(x + i, Add(a0, Add(s14, s23)));
            A::Store(x + i + m, Add(b1, e1));
            A::Store(x + i + 4 * m, Sub(b1, e1));
            A::Store(x + i + 2 * m, Add(b2, e2));
            A::Store(x + i + 3 * m, Sub(b2, e2));
        }

        // One stage: every group, two at a time while two remain.
        template <void (*PairButterfly)(Complex*, uint32_t, const Complex*, uint32_t, uint32_t),
                  void (*SingleButterfly)(Complex*, uint32_t, const Complex*, uint32_t, uint32_t)>
        void Stage(Complex* x, uint32_t m, const Complex* twiddles, uint32_t twiddleStride) noexcept
        {
            uint32_t i = 0;
            for (; i + 1 < m; i += 2)
                PairButterfly(x, m, twiddles, twiddleStride, i);
            if (i < m)
                SingleButterfly(x, m, twiddles, twiddleStride, i);
        }

        // The radix of the outermost stage. Odd factors go outside and fours inside, so that every
        // stage but the innermost (whose twiddles are all 1) has an even number of groups.
        uint32_t Radix(uint32_t n) noexcept
        {
            if (n % 5 == 0)
                return 5;
            if (n % 3 == 0)
                return 3;
            if (n % 2 != 0)
                return 5;
            uint32_t twos = 0;
            // An odd count of twos gives up its single 2 here, so that fours remain further in:
            // 480 splits as 5, 3, 2, 4, 4 and 240 as 5, 3, 4, 4.
            for (uint32_t k = n; k % 2 == 0; k /= 2)
                ++twos;
            return twos % 2 != 0 || n % 4 != 0 ? 2 : 4;
        }
    }

    // Sub-transform g takes every p-th input starting at g. n x twiddleStride stays equal to the
    // table length at each depth, so one table serves all stages. n must be a product of 2, 3 and
    // 5, and input and output must not overlap.
    void Fft(const Complex* input, Complex* output, uint32_t n, uint32_t inputStride, const Complex* twiddles,
             uint32_t twiddleStride)
    {
        if (n == 1)
        {
            output[0] = input[0];
            return;
        }
        const uint32_t p = Radix(n);
        const uint32_t m = n / p;
        // The innermost stage gathers the strided inputs into neighbouring outputs and needs no
        // twiddles, as they would all be 1. For the four sizes InverseMdct uses, this is a radix-4
        // step.
        if (m == 1)
        {
            for (uint32_t g = 0; g < p; ++g)
                output[g] = input[g * inputStride];
            switch (p)
            {
            case 2:
                Butterfly2<Complex, false>(output, 1, twiddles, twiddleStride, 0);
                break;
            case 3:
                Butterfly3<Complex, false>(output, 1, twiddles, twiddleStride, 0);
                break;
            case 4:
                Butterfly4<Complex, false>(output, 1, twiddles, twiddleStride, 0);
                break;
            default:
                Butterfly5<Complex, false>(output, 1, twiddles, twiddleStride, 0);
                break;
            }
            return;
        }
        for (uint32_t g = 0; g < p; ++g)
            Fft(input + g * inputStride, output + g * m, m, inputStride * p, twiddles, twiddleStride * p);

        // Each group of p outputs is a p-point DFT of the twiddled sub-transforms.
        switch (p)
        {
        case 2:
            Stage<Butterfly2<Pair, true>, Butterfly2<Complex, true>>(output, m, twiddles, twiddleStride);
            break;
        case 3:
            Stage<Butterfly3<Pair, true>, Butterfly3<Complex, true>>(output, m, twiddles, twiddleStride);
            break;
        case 4:
            Stage<Butterfly4<Pair, true>, Butterfly4<Complex, true>>(output, m, twiddles, twiddleStride);
            break;
        default:
            Stage<Butterfly5<Pair, true>, Butterfly5<Complex, true>>(output, m, twiddles, twiddleStride);
            break;
        }
    }

    // Adds to output[0] to output[119] and overwrites the N entries after them, so the caller must
    // put zeros or the previous block's tail in the first 120. input holds N coefficients, stride
    // entries apart.
    void InverseMdct(const Tables& tables, const float* input, uint32_t stride, uint32_t shift, float* output)
    {
        // Four sizes exist; the mask keeps a caller's slip inside the tables.
        shift &= 3;
        const uint32_t N = 120u << shift;
        const uint32_t n = N / 2;
        const Complex* pre = tables.preTwiddles[shift];
        const Complex* post = tables.postTwiddles[shift];

        // n is even: the twiddles go two at a time.
        Complex z[480];
        const float* in = input;
        const float* last = input + (N - 1) * stride;
        for (uint32_t j = 0; j < n; j += 2)
        {
            // Value j pairs coefficient 2j from the front with N - 1 - 2j from the back, so each
            // is used once. The signed cast matters: negating the unsigned offset would give a
            // huge positive index.
            const Pair a = {_mm_setr_ps(in[2 * j * stride], last[-int32_t(2 * j * stride)], in[(2 * j + 2) * stride],
                                        last[-int32_t((2 * j + 2) * stride)])};
            Access<Pair>::Store(z + j, Multiply(a, Access<Pair>::Load(pre + j)));
        }

        Complex spectrum[480];
        Fft(z, spectrum, n, 1, tables.fftTwiddles[shift], 1);

        float t[960];
        for (uint32_t j = 0; j < n; j += 2)
        {
            Complex y[2];
            Access<Pair>::Store(y, Multiply(Access<Pair>::Load(spectrum + j), Access<Pair>::Load(post + j)));
            // Real parts fill the even entries upwards and negated imaginary parts the odd entries
            // downwards; for N = 120, j = 0 writes t[0], t[119], t[2] and t[117].
            t[2 * j] = y[0].re;
            t[N - 1 - 2 * j] = -y[0].im;
            t[2 * j + 2] = y[1].re;
            t[N - 3 - 2 * j] = -y[1].im;
        }

        // The folded half-length signal unfolds into the N + 120 samples the
        // low-overlap window keeps: sample k is h(k + (N - 120) / 2) of the
        // inverse MDCT, h(e) = t[n + e] below n, -t[3n - 1 - e] below 3n and
        // -t[e - 3n] above.
        const uint32_t skipped = (N - 120) / 2;
        const float* w = tables.window;
        // An index, not a pointer: t + back lies past the array's end for the longest blocks,
        // though every sample read is inside it.
        const uint32_t back = 3 * n - 1 - skipped;
        // For N = 960, n is 480, skipped 420 and back 1019: k = 0 reads t[900], k = 60 reads
        // t[959] and k = 1019 reads t[0].
        for (uint32_t k = 0; k < 60; ++k)
            output[k] += t[n + skipped + k] * w[k];
        for (uint32_t k = 60; k < 120; ++k)
            output[k] += -t[back - k] * w[k];
        // Between the overlaps the window is 1, so nothing is multiplied. At N = 120 this loop is
        // empty.
        for (uint32_t k = 120; k < N; ++k)
            output[k] = -t[back - k];
        // The falling half runs the window backwards, from w[119] at k = N to w[0] at k = N + 119.
        // These samples are incomplete until the next block's rising half is added.
        for (uint32_t k = N; k < N + 60; ++k)
            output[k] = -t[back - k] * w[N + 119 - k];
        for (uint32_t k = N + 60; k < N + 120; ++k)
            output[k] = -t[k + skipped - 3 * n] * w[N + 119 - k];
    }
}
