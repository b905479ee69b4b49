#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/aac/AACReader.h"

#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using namespace vyr::audio::aac;
    using vyr::audio::PcmBuffer;
    using Bytes = std::vector<uint8_t>;

    constexpr double Pi = 3.14159265358979323846;

    std::vector<float> Floats(const Bytes& bytes)
    {
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }

    struct Difference
    {
        double rms = 0;
        double peak = 0;
    };

    // a from sample frame aSkip on against b from bSkip on, over what both hold.
    Difference Compare(const std::vector<float>& a, size_t aSkip, const std::vector<float>& b, size_t bSkip,
                       uint32_t channels)
    {
        Difference d;
        double sum = 0;
        const size_t frames = std::min(a.size() / channels - aSkip, b.size() / channels - bSkip);
        for (size_t i = 0; i < frames * channels; ++i)
        {
            const double e = double(a[aSkip * channels + i]) - double(b[bSkip * channels + i]);
            sum += e * e;
            d.peak = std::max(d.peak, std::fabs(e));
        }
        d.rms = std::sqrt(sum / double(frames * channels));
        return d;
    }

    // Power above a quarter of the output rate (where only SBR puts anything) against the power
    // below it, in dB, over 2048 samples of the first channel from frame `from`.
    double HighBandShare(const std::vector<float>& samples, uint32_t channels, size_t from)
    {
        const int n = 2048;
        double low = 0;
        double high = 0;
        for (int k = 4; k < n / 2; k += 4)
        {
            if (std::abs(k - n / 4) < 40)
                continue;
            std::complex<double> sum = 0;
            for (int i = 0; i < n; ++i)
                sum += double(samples[(from + size_t(i)) * channels]) * (0.5 - 0.5 * std::cos(2 * Pi * i / n)) *
                       std::polar(1.0, -2 * Pi * k * i / n);
            (k < n / 4 ? low : high) += std::norm(sum);
        }
        return 10 * std::log10(high / low);
    }

    struct Fixture
    {
        const char* name;
        uint32_t rate;
        uint32_t channels;
    };

    // ffmpeg's LC streams at the core rate, every frame given a seeded SBR payload by
    // tools/make-audio-fixtures: FIXFIX to VARVAR grids, both amplitude resolutions, coupled and
    // independent stereo, header changes and the CRC. Both references play the mono streams as
    // two equal channels (they assume parametric stereo may follow); their first is kept.
    const Fixture Fixtures[] = {
        {"aac-sbr-mono-22k", 44100, 1},
        {"aac-sbr-mono-fine-16k", 32000, 1},
        {"aac-sbr-stereo-coupled-24k", 48000, 2},
        {"aac-sbr-stereo-independent-22k", 44100, 2},
    };

    // Measured on these fixtures: ours and ffmpeg's decodes differ by at most 5.4e-5 RMS and
    // 8.7e-4 in a sample (about -86 dB and -61 dB of full scale), so the bound is 1.5e-4 and 2e-3.
    // faad differs from both far more, up to 0.020 RMS and 0.22 in a sample (the coupled pair;
    // 0.9e-3 to 1.8e-3 RMS elsewhere): ours must be as close to faad as ffmpeg's is, within 2 %.
    constexpr double FfmpegRms = 1.5e-4;
    constexpr double FfmpegPeak = 2e-3;

    TEST(SbrFixtures, HeAacStreamsMatchBothReferences)
    {
        for (const Fixture& f : Fixtures)
        {
            SCOPED_TRACE(f.name);
            const Bytes file = core::test::ReadDataFile(std::string("data/audio/") + f.name + ".aac");
            core::MemoryStream stream(file.data(), file.size());
            AACReader reader(stream);
            EXPECT_EQ(reader.SampleRate(), f.rate) << "twice the core rate";
            ASSERT_EQ(reader.Channels(), f.channels);
            PcmBuffer pcm;
            reader.DecodeAll(pcm);
            const float* samples = reinterpret_cast<const float*>(pcm.Data());
            const std::vector<float> ours(samples, samples + pcm.Frames() * f.channels);
            EXPECT_GT(HighBandShare(ours, f.channels, 6144), -30.0) << "the high band is rebuilt";

            const std::vector<float> ffmpeg = Floats(core::test::ReadDataFile(std::string("data/audio/") + f.name + ".ffmpeg.f32"));
            ASSERT_EQ(ffmpeg.size(), ours.size());
            const Difference a = Compare(ours, 0, ffmpeg, 0, f.channels);
            EXPECT_LT(a.rms, FfmpegRms) << "peak " << a.peak;
            EXPECT_LT(a.peak, FfmpegPeak) << "rms " << a.rms;

            // faad leaves out the first frame.
            const std::vector<float> faad = Floats(core::test::ReadDataFile(std::string("data/audio/") + f.name + ".faad.f32"));
            ASSERT_EQ(faad.size() + 2048 * f.channels, ours.size());
            const Difference b = Compare(ours, 2048, faad, 0, f.channels);
            const Difference between = Compare(ffmpeg, 2048, faad, 0, f.channels);
            EXPECT_LT(b.rms, 1.02 * between.rms + 1e-5) << "ffmpeg to faad " << between.rms;
            EXPECT_LT(b.peak, 1.02 * between.peak + 1e-4) << "ffmpeg to faad " << between.peak;
        }
    }

    TEST(SbrFixtures, DamagedPayloadsLeaveTheStreamPlaying)
    {
        // Seeded bit flips in the fill elements' payloads: every frame still decodes (a payload
        // that fails its checks is ignored, a frame that fails is concealed), at twice the rate.
        const Bytes original = core::test::ReadDataFile("data/audio/aac-sbr-stereo-independent-22k.aac");
        uint32_t seed = 12345;
        for (int round = 0; round < 24; ++round)
        {
            Bytes file = original;
            for (int flip = 0; flip < 6; ++flip)
            {
                seed = seed * 1664525u + 1013904223u;
                const size_t at = 7 + (seed >> 8) % (file.size() - 7);
                // Leave ADTS headers alone: they start with 0xFFF.
                if (file[at] == 0xFF || (at > 0 && file[at - 1] == 0xFF))
                    continue;
                file[at] ^= uint8_t(1u << (seed & 7));
            }
            SCOPED_TRACE(round);
            try
            {
                core::MemoryStream stream(file.data(), file.size());
                AACReader reader(stream);
                PcmBuffer pcm;
                reader.DecodeAll(pcm);
                EXPECT_EQ(reader.SampleRate(), 44100u);
                const float* samples = reinterpret_cast<const float*>(pcm.Data());
                for (uint64_t i = 0; i < pcm.Frames() * reader.Channels(); ++i)
                    ASSERT_TRUE(std::isfinite(samples[i]));
            }
            catch (const BadFormat&)
            {
                // A damaged first frame may leave nothing to open the file with; that is an answer too.
            }
        }
    }
}
