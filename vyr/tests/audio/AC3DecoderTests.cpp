#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/ac3/AC3Decoder.h"
#include "vyr/audio/ac3/AC3Reader.h"
#include "vyr/audio/ac3/Ac3Tables.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
    namespace ac3 = vyr::audio::ac3;
    using Bytes = std::vector<uint8_t>;

    std::vector<float> Floats(const Bytes& bytes)
    {
        std::vector<float> out(bytes.size() / 4);
        if (!out.empty())
            std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }

    struct Decoded
    {
        uint32_t channels = 0;
        uint32_t rate = 0;
        std::vector<float> samples;
    };

    Decoded DecodeFile(const Bytes& file)
    {
        core::MemoryStream stream(file.data(), file.size());
        ac3::AC3Reader reader(stream);
        vyr::audio::PcmBuffer buffer;
        reader.DecodeAll(buffer);
        Decoded out;
        out.channels = buffer.Channels();
        out.rate = buffer.SampleRate();
        out.samples.resize(buffer.Bytes().Count() / 4);
        if (!out.samples.empty())
            std::memcpy(out.samples.data(), buffer.Data(), out.samples.size() * 4);
        return out;
    }

    struct Difference
    {
        double snr = 0;
        double rms = 0;
        double peak = 0;
    };

    Difference Compare(const std::vector<float>& ours, const std::vector<float>& reference)
    {
        double error = 0, energy = 0, peak = 0;
        for (size_t i = 0; i < ours.size() && i < reference.size(); ++i)
        {
            const double d = double(ours[i]) - reference[i];
            error += d * d;
            energy += double(reference[i]) * reference[i];
            peak = std::fmax(peak, std::fabs(d));
        }
        Difference out;
        out.snr = error == 0 ? 999.0 : 10.0 * std::log10(energy / error);
        out.rms = std::sqrt(error / double(ours.size() > 0 ? ours.size() : 1));
        out.peak = peak;
        return out;
    }

    struct Fixture
    {
        const char* name;
        uint32_t channels;
        uint32_t rate;
    };

    // Every stream of ffmpeg's encoder sets dithflag, and each decoder fills the zero-bit bins with a
    // dither generator of its own, so no two decodes agree beyond that noise. Tonal signals leave
    // few such bins and the decoders agree to 40 dB and more; in noise most high bins carry dither
    // and the two references themselves agree only to 13 to 30 dB. So each decode must come within
    // 40 dB of each reference, or, where the references disagree more than that, be no further from
    // either than they are from each other (with 3 dB to spare for the dither's own spread).
    const Fixture Fixtures[] = {
        {"ac3-mono-48k-96", 1, 48000},          {"ac3-mono-32k-32", 1, 32000},
        {"ac3-stereo-44k-192", 2, 44100},       {"ac3-stereo-48k-coupling", 2, 48000},
        {"ac3-stereo-32k-no-rematrix", 2, 32000}, {"ac3-3.0-48k", 3, 48000},
        {"ac3-2.1-back-44k", 3, 44100},         {"ac3-4.0-48k", 4, 48000},
        {"ac3-quad-32k", 4, 32000},             {"ac3-2.1-lfe-48k", 3, 48000},
        {"ac3-5.1-48k-640", 6, 48000},          {"ac3-5.1-44k-coupling", 6, 44100},
        {"ac3-5.0-32k-448", 5, 32000},          {"ac3-stereo-44k-dynrng", 2, 44100},
        {"ac3-2.1-lfe-48k-dynrng", 3, 48000},
    };

    TEST(AC3Decoder, FixturesMatchBothReferences)
    {
        for (const Fixture& fixture : Fixtures)
        {
            SCOPED_TRACE(fixture.name);
            const std::string base = std::string("data/audio/") + fixture.name;
            const Bytes file = core::test::ReadDataFile(base + ".ac3");
            ASSERT_FALSE(file.empty());
            const Decoded ours = DecodeFile(file);
            EXPECT_EQ(ours.channels, fixture.channels);
            EXPECT_EQ(ours.rate, fixture.rate);
            const std::vector<float> ffmpeg = Floats(core::test::ReadDataFile(base + ".ffmpeg.f32"));
            const std::vector<float> a52 = Floats(core::test::ReadDataFile(base + ".a52.f32"));
            ASSERT_FALSE(ffmpeg.empty());
            ASSERT_EQ(ffmpeg.size(), a52.size());
            const double mutual = Compare(a52, ffmpeg).snr;
            const double bound = mutual - 3.0 < 40.0 ? mutual - 3.0 : 40.0;
            for (const std::vector<float>* expected : {&ffmpeg, &a52})
            {
                EXPECT_EQ(ours.samples.size(), expected->size());
                const Difference d = Compare(ours.samples, *expected);
                EXPECT_GE(d.snr, bound) << (expected == &ffmpeg ? "ffmpeg" : "liba52") << ": rms " << d.rms
                                        << " peak " << d.peak << ", references agree to " << mutual << " dB";
            }
        }
    }
}
