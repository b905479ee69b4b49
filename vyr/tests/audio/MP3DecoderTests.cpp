#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/mp3/BadFormat.h"
#include "vyr/audio/mp3/Decoder.h"
#include "vyr/audio/mp3/MP3Reader.h"
#include "vyr/audio/mp3/Mp3Tables.h"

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
    using namespace vyr::audio::mp3;
    using vyr::audio::PcmBuffer;
    using Bytes = std::vector<uint8_t>;

    std::string Text(const core::Exception& e)
    {
        const core::String text = e.Text();
        return std::string(text.Data(), text.Data() + text.Length());
    }

    Bytes Fixture(const std::string& name) { return core::test::ReadDataFile("data/audio/" + name + ".mp3"); }

    std::vector<float> Reference(const std::string& name)
    {
        const Bytes raw = core::test::ReadDataFile("data/audio/" + name + ".ref");
        std::vector<float> out(raw.size() / 4);
        std::memcpy(out.data(), raw.data(), out.size() * 4);
        return out;
    }

    std::vector<float> Samples(const PcmBuffer& pcm)
    {
        std::vector<float> out(pcm.Bytes().Count() / 4);
        std::memcpy(out.data(), pcm.Data(), out.size() * 4);
        return out;
    }

    PcmBuffer Decode(const Bytes& file)
    {
        core::MemoryStream stream(file.data(), file.size());
        MP3Reader reader(stream);
        PcmBuffer out;
        reader.DecodeAll(out);
        return out;
    }

    // Offsets of the frames from the first header on (fixed-length frames only).
    std::vector<size_t> FrameOffsets(const Bytes& file, size_t from = 0)
    {
        std::vector<size_t> offsets;
        size_t at = from;
        while (at + 4 <= file.size() && file[at] != 0xFF)
            ++at;
        FrameHeader h;
        while (at + 4 <= file.size() && ParseFrameHeader(file.data() + at, h) && h.frameLength != 0 &&
               at + h.frameLength <= file.size())
        {
            offsets.push_back(at);
            at += h.frameLength;
        }
        return offsets;
    }

    // The full-accuracy bound of ISO/IEC 11172-4: RMS difference below 2^-15/sqrt(12) of full
    // scale and no sample more than 2^-14 off.
    void ExpectWithinFullAccuracy(const std::vector<float>& ours, const std::vector<float>& reference, size_t from = 0)
    {
        ASSERT_EQ(ours.size(), reference.size());
        double sum = 0, largest = 0;
        size_t at = 0;
        for (size_t i = from; i < ours.size(); ++i)
        {
            const double d = std::fabs(double(ours[i]) - reference[i]);
            sum += d * d;
            if (d > largest)
            {
                largest = d;
                at = i;
            }
        }
        const size_t n = ours.size() > from ? ours.size() - from : 1;
        EXPECT_LT(std::sqrt(sum / double(n)), std::ldexp(1.0, -15) / std::sqrt(12.0));
        EXPECT_LE(largest, std::ldexp(1.0, -14)) << "at sample " << at;
    }

    struct FixtureCase
    {
        const char* name;
        uint32_t channels;
        uint32_t rate;
    };

    // Files of lame against mpg123's float decode with its gapless trimming.
    TEST(MP3Reader, FixturesMatchTheReferenceDecoder)
    {
        const FixtureCase cases[] = {
            {"mp3-cbr128-joint", 2, 44100},  {"mp3-vbr-v2", 2, 44100},      {"mp3-crc-mono-32k", 1, 32000},
            {"mp3-plain-stereo-48k", 2, 48000}, {"mp3-clicks", 2, 44100},   {"mp3-freeformat", 2, 44100},
            {"mp3-22k-mono", 1, 22050},      {"mp3-24k-stereo", 2, 24000},  {"mp3-16k-joint", 2, 16000},
            {"mp3-12k-stereo", 2, 12000},    {"mp3-11k-mono", 1, 11025},    {"mp3-8k-mono", 1, 8000},
            {"mp3-no-tag", 2, 22050},
        };
        for (const FixtureCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Bytes file = Fixture(c.name);
            core::MemoryStream stream(file.data(), file.size());
            MP3Reader reader(stream);
            EXPECT_EQ(reader.Channels(), c.channels);
            EXPECT_EQ(reader.SampleRate(), c.rate);
            EXPECT_EQ(reader.FormatTag(), 3);
            EXPECT_EQ(reader.BitsPerSample(), 32);
            PcmBuffer out;
            reader.DecodeAll(out);
            EXPECT_EQ(out.Channels(), c.channels);
            EXPECT_EQ(out.SampleRate(), c.rate);
            ExpectWithinFullAccuracy(Samples(out), Reference(c.name));
            // A second call delivers the same samples.
            PcmBuffer again;
            reader.DecodeAll(again);
            EXPECT_EQ(Samples(again), Samples(out));
        }
    }
}
