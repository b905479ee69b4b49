#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/aac/AACReader.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using namespace vyr::audio::aac;
    using vyr::audio::PcmBuffer;
    using Bytes = std::vector<uint8_t>;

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

    // Our samples from frame `skip` on against a reference of the same channel count; map, when
    // given, names the reference's slot of each of our output slots.
    Difference Compare(const float* ours, const std::vector<float>& reference, uint32_t channels, uint64_t skip,
                       const uint8_t* map)
    {
        Difference d;
        double sum = 0;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            const size_t frame = i / channels, slot = i % channels;
            const size_t from = frame * channels + (map ? map[slot] : slot);
            const double e = double(ours[(skip + frame) * channels + slot]) - double(reference[from]);
            sum += e * e;
            d.peak = std::max(d.peak, std::fabs(e));
        }
        d.rms = reference.empty() ? 0 : std::sqrt(sum / double(reference.size()));
        return d;
    }

    // The full-accuracy bound: RMS below 2^-15 / sqrt(12) of full scale, no sample off by more
    // than 2^-14.
    const double RmsBound = std::ldexp(1.0, -15) / std::sqrt(12.0);
    const double PeakBound = std::ldexp(1.0, -14);

    struct Fixture
    {
        const char* name;
        uint32_t rate;
        uint32_t channels;
        bool faad;
        // The references' slot of each of our slots where their channel order differs.
        const uint8_t* ffmpegMap = nullptr;
        const uint8_t* faadMap = nullptr;
    };

    // Channel configuration 7 in our order (front left, right, centre, LFE, the wide pair, the side
    // pair): ffmpeg puts the wide pair first and the front pair last, faad keeps element order.
    const uint8_t Wide71Ffmpeg[] = {6, 7, 2, 3, 0, 1, 4, 5};
    const uint8_t Wide71Faad[] = {3, 4, 0, 7, 1, 2, 5, 6};
    // The encoder's program configuration lists front CPE, front SCE, side SCE, back CPE: the SCEs
    // after a pair take no position and come last in our order; both references keep them third and
    // fourth.
    const uint8_t Pce51[] = {0, 1, 4, 5, 2, 3};

    // ffmpeg decodes every frame of an ADTS file; faad leaves out the first.
    const Fixture Fixtures[] = {
        {"aac-lc-stereo-44k", 44100, 2, true},
        {"aac-lc-mono-8k", 8000, 1, false},
        {"aac-lc-stereo-clicks-48k", 48000, 2, true},
        {"aac-lc-stereo-noise-22k", 22050, 2, false},
        // faad's decode of this one differs from ffmpeg's by 0.42 RMS, and ours agrees with ffmpeg's.
        {"aac-lc-stereo-ms-32k", 32000, 2, false},
        {"aac-lc-stereo-is-44k", 44100, 2, true},
        {"aac-lc-stereo-96k", 96000, 2, true},
        {"aac-lc-5.1-48k", 48000, 6, true},
        {"aac-lc-7.1-44k", 44100, 8, true, Wide71Ffmpeg, Wide71Faad},
        {"aac-lc-pce-5.1-44k", 44100, 6, true, Pce51, Pce51},
        {"aac-main-stereo-44k", 44100, 2, true},
        {"aac-ltp-mono-16k", 16000, 1, false},
    };

    TEST(AACReader, DecodesTheEncoderFixturesWithinFullAccuracyOfBothReferences)
    {
        for (const Fixture& f : Fixtures)
        {
            SCOPED_TRACE(f.name);
            const Bytes file = core::test::ReadDataFile(std::string("data/audio/") + f.name + ".aac");
            core::MemoryStream stream(file.data(), file.size());
            AACReader reader(stream);
            EXPECT_EQ(reader.SampleRate(), f.rate);
            ASSERT_EQ(reader.Channels(), f.channels);
            PcmBuffer pcm;
            reader.DecodeAll(pcm);
            EXPECT_EQ(pcm.FormatTag(), 3);
            EXPECT_EQ(pcm.BitsPerSample(), 32);
            const float* ours = reinterpret_cast<const float*>(pcm.Data());
            const uint64_t count = pcm.Frames() * f.channels;

            const std::vector<float> ffmpeg = Floats(core::test::ReadDataFile(std::string("data/audio/") + f.name + ".ffmpeg.f32"));
            ASSERT_EQ(ffmpeg.size(), count);
            const Difference a = Compare(ours, ffmpeg, f.channels, 0, f.ffmpegMap);
            EXPECT_LT(a.rms, RmsBound) << "peak " << a.peak;
            EXPECT_LT(a.peak, PeakBound) << "rms " << a.rms;
            if (f.faad)
            {
                const std::vector<float> faad = Floats(core::test::ReadDataFile(std::string("data/audio/") + f.name + ".faad.f32"));
                ASSERT_EQ(faad.size() + 1024 * f.channels, count);
                const Difference b = Compare(ours, faad, f.channels, 1024, f.faadMap);
                EXPECT_LT(b.rms, RmsBound) << "peak " << b.peak;
                EXPECT_LT(b.peak, PeakBound) << "rms " << b.rms;
            }
        }
    }
}
