/*
 * Checks the CELT window, FFT and inverse MDCT against slow double-precision sums of their
 * definitions. The FFT is compared with a naive DFT on strided input, then with itself over two
 * twiddle tables. The inverse MDCT is compared sample by sample with the direct cosine sum under
 * the 120-sample window, then run over consecutive blocks whose overlaps must add back to the
 * original signal. The tests draw on the one table set that GetTables returns and on fixed random
 * seeds, so a failure repeats.
 */
#include "vyr/audio/opus/CeltTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace celt_transform_tests
{
namespace
{
    namespace celt = vyr::audio::opus::celt;
    using celt::Complex;

    constexpr double Pi = 3.14159265358979323846;

    TEST(CeltTransform, TheWindowIsPowerComplementary)
    {
        const celt::Tables& t = celt::GetTables();
        EXPECT_EQ(&t, &celt::GetTables()) << "built once";
        for (int i = 0; i < 120; ++i)
        {
            // Each index pairs with its mirror, 0 with 119 and 1 with 118. A sample in an overlap
            // is windowed twice, before the forward and after the inverse transform, so the two
            // squares must sum to 1 for the level to survive.
            EXPECT_NEAR(double(t.window[i]) * t.window[i] + double(t.window[119 - i]) * t.window[119 - i], 1.0, 1e-6) << i;
            if (i > 0)
            {
                EXPECT_GT(t.window[i], t.window[i - 1]) << "the rising half rises";
            }
        }
        // Window samples sit half a step in, so index 0 uses the inner angle pi * 0.5 / 240 and
        // not 0.
        EXPECT_NEAR(t.window[0], std::sin(Pi / 2 * std::pow(std::sin(Pi * 0.5 / 240), 2)), 1e-7);
    }

    std::vector<std::complex<double>> NaiveDft(const std::vector<Complex>& z)
    {
        const size_t n = z.size();
        std::vector<std::complex<double>> out(n);
        // The product j * k is reduced modulo n before the angle is formed, which drops whole
        // turns and keeps the angle small and exact. For n = 4, j = k = 3 gives 9 % 4 = 1, a
        // quarter turn.
        for (size_t k = 0; k < n; ++k)
            for (size_t j = 0; j < n; ++j)
                out[k] += std::complex<double>(z[j].re, z[j].im) * std::polar(1.0, -2 * Pi * double(j * k % n) / double(n));
        return out;
    }

    TEST(CeltTransform, FftIsTheForwardDftOfEveryMixedRadixSize)
    {
        std::mt19937 random(7);
        std::normal_distribution<float> gauss;
        for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 12u, 15u, 30u, 60u, 120u, 240u, 480u})
        {
            SCOPED_TRACE(n);
            std::vector<Complex> twiddles(n);
            for (uint32_t j = 0; j < n; ++j)
                twiddles[j] = {float(std::cos(-2 * Pi * j / n)), float(std::sin(-2 * Pi * j / n))};
            // Every second element of a longer array, as a caller with a stride passes it.
            std::vector<Complex> input(2 * n);
            std::vector<Complex> taken(n);
            // The skipped odd elements are random too, so an FFT that ignored the stride would
            // give another spectrum.
            for (uint32_t j = 0; j < 2 * n; ++j)
                input[j] = {gauss(random), gauss(random)};
            for (uint32_t j = 0; j < n; ++j)
                taken[j] = input[2 * j];
            std::vector<Complex> output(n);
            celt::Fft(input.data(), output.data(), n, 2, twiddles.data(), 1);
            const std::vector<std::complex<double>> expected = NaiveDft(taken);
            for (uint32_t k = 0; k < n; ++k)
            {
                ASSERT_NEAR(output[k].re, expected[k].real(), 2e-5 * n) << k;
                ASSERT_NEAR(output[k].im, expected[k].imag(), 2e-5 * n) << k;
            }
        }

        // The tables' twiddles of 480 serve 60 at a stride of 8.
        const celt::Tables& t = celt::GetTables();
        std::vector<Complex> z(60);
        for (Complex& c : z)
            c = {gauss(random), gauss(random)};
        std::vector<Complex> a(60), b(60);
        celt::Fft(z.data(), a.data(), 60, 1, t.fftTwiddles[0], 1);
        // Stepping by 8 through roots of 480 gives the angles of 60, since 8j / 480 = j / 60.
        celt::Fft(z.data(), b.data(), 60, 1, t.fftTwiddles[3], 8);
        for (int k = 0; k < 60; ++k)
            ASSERT_NEAR(a[k].re, b[k].re, 1e-4) << k;
    }

    // The inverse MDCT by its definition, y[m] = sum x[k] cos(pi/N (m + 1/2 + N/2)(k + 1/2)).
    double DirectImdct(const std::vector<float>& x, uint32_t m)
    {
        const size_t N = x.size();
        double sum = 0;
        for (size_t k = 0; k < N; ++k)
            sum += x[k] * std::cos(Pi / double(N) * (m + 0.5 + N / 2.0) * (k + 0.5));
        return sum;
    }

    TEST(CeltTransform, InverseMdctIsTheWindowedDefinition)
    {
        const celt::Tables& t = celt::GetTables();
        std::mt19937 random(11);
        std::normal_distribution<float> gauss;
        for (uint32_t shift = 0; shift < 4; ++shift)
        {
            for (uint32_t stride : {1u, 2u})
            {
                SCOPED_TRACE(testing::Message() << "shift " << shift << ", stride " << stride);
                const uint32_t N = 120u << shift;
                std::vector<float> coefficients(N);
                // The gaps hold 99 so that a read at the wrong stride shows as a large error.
                std::vector<float> strided(N * stride, 99.0f);
                for (uint32_t k = 0; k < N; ++k)
                    strided[k * stride] = coefficients[k] = gauss(random);
                // The first 120 samples hold the previous frame's tail; past N + 120 nothing is written.
                std::vector<float> output(N + 130, -5.0f);
                std::vector<float> previous(120);
                for (uint32_t k = 0; k < 120; ++k)
                    output[k] = previous[k] = gauss(random);

                celt::InverseMdct(t, strided.data(), stride, shift, output.data());

                // The window is zero for this many samples at both ends of the 2N-sample block,
                // and the output leaves them out: output[k] is y[k + skipped]. For N = 480 that is
                // 180 + 600 + 180 = 960.
                const uint32_t skipped = (N - 120) / 2;
                const double tolerance = 2e-5 * std::sqrt(double(N)) * 4;
                for (uint32_t k = 0; k < N + 120; ++k)
                {
                    const double y = DirectImdct(coefficients, k + skipped);
                    // The middle is flat and stays as it is. The falling half reads the window
                    // backwards, from window[119] at k = N to window[0] at k = N + 119. With N =
                    // 120 there is no flat part.
                    double expected = y;
                    if (k < 120)
                        expected = y * t.window[k] + previous[k];
                    else if (k >= N)
                        expected = y * t.window[N + 119 - k];
                    ASSERT_NEAR(output[k], expected, tolerance) << k;
                }
                for (uint32_t k = N + 120; k < N + 130; ++k)
                    ASSERT_EQ(output[k], -5.0f);
            }
        }
    }

    // Overlap-adding the falling half of one block and the rising half of the
    // next restores a signal whose spectra were taken with the same window
    // (time-domain aliasing cancels).
    TEST(CeltTransform, OverlapAddReconstructsTheSignal)
    {
        const celt::Tables& t = celt::GetTables();
        const uint32_t N = 240;
        const uint32_t skipped = (N - 120) / 2;
        std::mt19937 random(3);
        std::uniform_real_distribution<double> uniform(-1, 1);
        // The low-overlap window over the 2N-sample support of one block.
        auto window = [&](uint32_t m) -> double {
            if (m < skipped || m >= skipped + N + 120)
                return 0;
            const uint32_t k = m - skipped;
            return k < 120 ? t.window[k] : k < N ? 1.0 : t.window[N + 119 - k];
        };
        const uint32_t blocks = 4;
        std::vector<double> signal((blocks + 1) * N);
        for (double& s : signal)
            s = uniform(random);

        std::vector<float> output((blocks + 1) * N + 120, 0.0f);
        for (uint32_t b = 0; b < blocks; ++b)
        {
            // The forward MDCT of the windowed block, scaled so that the pair is an identity.
            std::vector<float> coefficients(N);
            for (uint32_t k = 0; k < N; ++k)
            {
                double sum = 0;
                for (uint32_t m = 0; m < 2 * N; ++m)
                    sum += signal[b * N + m] * window(m) * std::cos(Pi / N * (m + 0.5 + N / 2.0) * (k + 0.5));
                // Squared cosines summed over the N coefficients give N / 2, so 2 / N brings the
                // pair back to unit gain.
                coefficients[k] = float(sum * 2 / N);
            }
            // Blocks must run in order, because each call adds its rising half to the 120-sample
            // tail that the call before left at b * N. The first 120 samples have no earlier block
            // to cancel their aliasing, so the comparison starts after them.
            celt::InverseMdct(t, coefficients.data(), 1, 1, output.data() + b * N);
        }
        // Samples covered by two blocks' overlaps, or by one block's flat middle.
        for (uint32_t i = 120; i < blocks * N; ++i)
            ASSERT_NEAR(output[i], signal[i + skipped], 1e-4) << i;
    }
}
}
