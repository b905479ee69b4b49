/*
 * Checks the SILK upsampler at its three input rates by running synthetic signals through it and
 * by reading its filter coefficients directly. Nearly every test walks one shared rate table and
 * starts from newly configured objects, so no filter history passes from one rate to the next. The
 * signal tests cover gain, delay, block splitting and agreement of the two arithmetic paths. The
 * last test rebuilds the frequency response from the coefficients alone, without processing
 * samples.
 */
#include "vyr/audio/opus/SilkUpsampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace silk_upsampler_tests
{
namespace
{
    using vyr::audio::opus::SilkUpsampler;

    constexpr double Pi = 3.14159265358979323846;

    // One input rate with the values expected for it. The factor is output samples per input
    // sample, and hz times factor is 48000 in every row, for example 12000 * 4.
    struct Rate
    {
        uint32_t hz;
        uint32_t factor;
        // Coefficients per phase, so the whole prototype has taps * factor of them: 64 * 6 = 384
        // at 8000 Hz.
        uint32_t taps;
        // Delay from an impulse to its largest output, counted in output samples rather than input
        // samples.
        uint32_t peak;
    };
    constexpr Rate Rates[] = {{8000, 6, 64, 29}, {12000, 4, 60, 35}, {16000, 3, 64, 35}};

    SilkUpsampler Configured(uint32_t hz)
    {
        SilkUpsampler u;
        u.Configure(hz);
        return u;
    }

    TEST(SilkUpsampler, ConfigurationTakesTheRatesBank)
    {
        for (const Rate& rate : Rates)
        {
            SilkUpsampler u;
            // Dirty the history first, so that finding zeros afterwards proves Configure cleared
            // it.
            std::fill(std::begin(u.upsamplerHistory), std::end(u.upsamplerHistory), 3.0f);
            u.Configure(rate.hz);
            EXPECT_EQ(u.factor, rate.factor) << rate.hz;
            EXPECT_EQ(u.taps, rate.taps) << rate.hz;
            EXPECT_TRUE(std::all_of(std::begin(u.upsamplerHistory), std::end(u.upsamplerHistory),
                                    [](float v) { return v == 0.0f; }));
        }
        EXPECT_EQ(&SilkUpsampler::BuildFilterTables(), &SilkUpsampler::BuildFilterTables()) << "built once";
    }

    TEST(SilkUpsampler, AConstantPassesUnchanged)
    {
        for (const Rate& rate : Rates)
        {
            SilkUpsampler u = Configured(rate.hz);
            std::vector<float> input(200, 1.0f);
            // The check below skips the first taps * factor outputs, 384 of 1200 at 8000 Hz,
            // because until then the filter still sees the zeros it started with.
            std::vector<float> output(200 * rate.factor);
            u.Process(input.data(), 200, output.data(), 1);
            // Every phase sums to 32768 / 32767 of unity: 3.1e-5 too much, and float rounding.
            for (size_t i = rate.taps * rate.factor; i < output.size(); ++i)
                ASSERT_NEAR(output[i], 1.0f + 1.0f / 32767, 1e-5) << rate.hz << " at " << i;
        }
    }

    TEST(SilkUpsampler, AnImpulsePeaksAfterTheFilterDelay)
    {
        for (const Rate& rate : Rates)
        {
            SilkUpsampler u = Configured(rate.hz);
            std::vector<float> input(100, 0.0f);
            input[10] = 1.0f;
            std::vector<float> output(100 * rate.factor);
            u.Process(input.data(), 100, output.data(), 1);
            // Compare magnitudes, so a negative lobe larger than the main one would be found too.
            // At 8000 Hz the peak must land at 10 * 6 + 29 = 89.
            const size_t peak = size_t(std::max_element(output.begin(), output.end(),
                                                        [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                                       output.begin());
            EXPECT_EQ(peak, 10 * rate.factor + rate.peak) << rate.hz;
        }
    }

    TEST(SilkUpsampler, BlocksOfAnySizeContinueOneSignal)
    {
        // The fixed seed makes a failure repeatable. The generator is shared by the rates, so each
        // gets its own signal and cuts.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> uniform(-1, 1);
        for (const Rate& rate : Rates)
        {
            SCOPED_TRACE(rate.hz);
            std::vector<float> input(1500);
            for (float& v : input)
                v = uniform(random);
            SilkUpsampler whole = Configured(rate.hz);
            std::vector<float> expected(input.size() * rate.factor);
            whole.Process(input.data(), uint32_t(input.size()), expected.data(), 1);

            // Into one channel of an interleaved pair, in pieces of 0 to 700 samples.
            SilkUpsampler pieces = Configured(rate.hz);
            // The filler -7 lies far outside the input range of -1 to 1, so a stray write to the
            // other channel shows up.
            std::vector<float> interleaved(2 * expected.size(), -7.0f);
            size_t done = 0;
            while (done < input.size())
            {
                const size_t n = std::min<size_t>(random() % 701, input.size() - done);
                const SilkUpsampler before = pieces;
                // Each input sample yields factor frames of two floats, and the 1 selects the
                // second channel. With 100 samples done at factor 6, writing resumes at index
                // 1201.
                pieces.Process(input.data() + done, uint32_t(n), interleaved.data() + 1 + 2 * done * rate.factor, 2);
                if (n == 0)
                {
                    // An empty block must leave the history as it was, or the next piece would not
                    // continue the signal.
                    ASSERT_TRUE(std::equal(std::begin(before.upsamplerHistory), std::end(before.upsamplerHistory),
                                           std::begin(pieces.upsamplerHistory)));
                }
                done += n;
            }
            for (size_t i = 0; i < expected.size(); ++i)
            {
                // Equality is exact, so block boundaries may not change even the rounding of a
                // sum.
                ASSERT_EQ(interleaved[2 * i + 1], expected[i]) << i;
                ASSERT_EQ(interleaved[2 * i], -7.0f) << "the other channel is untouched";
            }
        }
    }

    TEST(SilkUpsampler, TheWideAndNarrowPathsAgreeExactly)
    {
        // Where the processor has AVX the sums run eight lanes wide; the output must not depend on it.
        if (!SilkUpsampler::BuildFilterTables().wide)
            GTEST_SKIP() << "the processor has no AVX";
        std::mt19937 random(9);
        std::uniform_real_distribution<float> uniform(-1, 1);
        for (const Rate& rate : Rates)
        {
            SCOPED_TRACE(rate.hz);
            std::vector<float> input(777);
            for (float& v : input)
                v = uniform(random);
            SilkUpsampler wide = Configured(rate.hz);
            SilkUpsampler narrow = Configured(rate.hz);
            // Only this flag differs between the two objects. Float addition depends on order, so
            // exact agreement requires both paths to round alike.
            narrow.wide = false;
            std::vector<float> a(input.size() * rate.factor);
            std::vector<float> b(a.size());
            wide.Process(input.data(), uint32_t(input.size()), a.data(), 1);
            narrow.Process(input.data(), uint32_t(input.size()), b.data(), 1);
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(a[i], b[i]) << i;
        }
    }

    // The prototype of a bank, read back from its phases: coefficient k of
    // phase j is prototype[j + factor k].
    double Response(const SilkUpsampler& u, double cyclesPerOutputSample)
    {
        std::complex<double> sum = 0;
        for (uint32_t j = 0; j < u.factor; ++j)
            for (uint32_t k = 0; k < u.taps; ++k)
                sum += double(u.coefficients[j * u.taps + k]) *
                       std::polar(1.0, -2 * Pi * cyclesPerOutputSample * double(j + u.factor * k));
        // Unit gain per phase makes the prototype's gain at 0 Hz the factor.
        return 20 * std::log10(std::abs(sum) / u.factor);
    }

    TEST(SilkUpsampler, TheFiltersMeetTheirResponse)
    {
        for (const Rate& rate : Rates)
        {
            SCOPED_TRACE(rate.hz);
            const SilkUpsampler u = Configured(rate.hz);
            // Frequencies as fractions of the internal rate, at 48 kHz.
            auto at = [&](double fraction) { return Response(u, fraction / u.factor); };
            for (int i = 0; i <= 90; ++i)
                ASSERT_NEAR(at(0.45 * i / 90), 0.0, 0.1) << "passband at " << 0.45 * i / 90;
            EXPECT_NEAR(at(0.5), -3.0, 0.5) << "half power at half the internal rate";
            EXPECT_LT(at(0.55), -27.0);
            for (int i = 0; i <= 2000; ++i)
            {
                // The sweep runs from 0.6 up to factor / 2, which is half the output rate, so it
                // covers all the spectral images above the transition band. The limit is looser
                // below 0.65, where the response is still falling.
                const double fraction = 0.6 + (u.factor / 2.0 - 0.6) * i / 2000;
                ASSERT_LT(at(fraction), fraction < 0.65 ? -57.0 : -73.0) << "stopband at " << fraction;
            }
        }
    }
}
}
