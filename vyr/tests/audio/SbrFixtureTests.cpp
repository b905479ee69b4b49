#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/aac/AACDecoder.h"
#include "vyr/audio/aac/AACReader.h"
#include "vyr/audio/aac/SbrData.h"
#include "vyr/tests/audio/AACTestSupport.h"

#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sbr_fixture_tests
{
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

    // ---- the decoder's use of SBR

    using vyr::test::AacWriter;

    AudioSpecificConfig Lc(int32_t frequency, uint8_t channels, uint8_t sbrSignalling = 0)
    {
        AudioSpecificConfig c;
        c.samplingFrequency = frequency;
        c.channelConfiguration = channels;
        c.sbrSignalling = sbrSignalling;
        return c;
    }

    // A fill element with an SBR payload: a header (start 5, stop 9, the rest default), FIXFIX
    // with one envelope, every level at its start value.
    void AppendSbrFill(AacWriter& w, uint32_t outputRate)
    {
        SbrHeader h;
        h.ampRes = 1;
        h.startFreq = 5;
        h.stopFreq = 9;
        SbrFrequencyTables t;
        EXPECT_TRUE(DeriveSbrFrequencyTables(h, outputRate, t));
        AacWriter payload;
        payload.Put(1, 1).Put(1, 1).Put(5, 4).Put(9, 4).Put(0, 3).Put(0, 2).Put(0, 1).Put(0, 1);
        payload.Put(0, 1).Put(0, 2).Put(0, 2).Put(1, 1).Put(0, 1).Put(0, 1);
        for (int i = 0; i < t.noiseCount; ++i)
            payload.Put(2, 2);
        // One envelope of FIXFIX: 1.5 dB steps, a 7-bit start, then zero differences.
        const SbrHuffmanCode& envelope = SbrHuffmanCodes[1];
        payload.Put(40, 7);
        for (int k = 1; k < t.highCount; ++k)
            payload.Put(envelope.words[envelope.lav], envelope.lengths[envelope.lav]);
        const SbrHuffmanCode& noise = SbrHuffmanCodes[5];
        payload.Put(6, 5);
        for (int k = 1; k < t.noiseCount; ++k)
            payload.Put(noise.words[noise.lav], noise.lengths[noise.lav]);
        payload.Put(0, 1).Put(0, 1);
        const uint32_t count = uint32_t((4 + payload.bitCount + 7) / 8);
        w.Put(6, 3).Put(count, 4).Put(13, 4);
        for (uint64_t i = 0; i < payload.bitCount; ++i)
            w.Put((payload.bytes[i / 8] >> (7 - i % 8)) & 1, 1);
        w.Put(0, uint32_t(count * 8 - 4 - payload.bitCount));
    }

    // A silent SCE with an SBR payload.
    std::vector<uint8_t> SceWithSbr(uint32_t outputRate)
    {
        AacWriter w;
        w.Sce(0);
        AppendSbrFill(w, outputRate);
        return w.End().bytes;
    }

    TEST(SbrDecoding, TheFirstFrameDecidesImplicitSbr)
    {
        std::vector<float> out(2 * 2048);
        const std::vector<uint8_t> withSbr = SceWithSbr(44100);
        const std::vector<uint8_t> plain = AacWriter().Sce(0).End().bytes;

        DecoderHolder on = CreateDecoder(Lc(22050, 1));
        EXPECT_EQ(DecodeFrame(on, withSbr.data(), withSbr.size(), out.data(), nullptr), 2048u);
        EXPECT_EQ(on->outputSampleRate, 44100);
        EXPECT_EQ(on->sbrElements[0].valid, 1);
        EXPECT_EQ(on->sbrElements[0].header.startFreq, 5);
        // Later frames without SBR data still come at twice the rate; concealment too.
        EXPECT_EQ(DecodeFrame(on, plain.data(), plain.size(), out.data(), nullptr), 2048u);
        EXPECT_EQ(ConcealFrame(on, out.data()), 2048u);

        // A first frame without SBR data settles the matter: later payloads are stepped over.
        DecoderHolder off = CreateDecoder(Lc(22050, 1));
        EXPECT_EQ(DecodeFrame(off, plain.data(), plain.size(), out.data(), nullptr), 1024u);
        EXPECT_EQ(DecodeFrame(off, withSbr.data(), withSbr.size(), out.data(), nullptr), 1024u);
        EXPECT_EQ(off->sbrElements[0].valid, 0);
        EXPECT_EQ(off->outputSampleRate, 22050);

        // Twice 64 kHz is above 96 kHz; a configuration that says SBR is absent is believed.
        DecoderHolder high = CreateDecoder(Lc(64000, 1));
        EXPECT_EQ(DecodeFrame(high, withSbr.data(), withSbr.size(), out.data(), nullptr), 1024u);
        DecoderHolder absent = CreateDecoder(Lc(22050, 1, 1));
        EXPECT_EQ(DecodeFrame(absent, withSbr.data(), withSbr.size(), out.data(), nullptr), 1024u);
        EXPECT_EQ(absent->sbrElements[0].valid, 0);
    }

    TEST(SbrDecoding, ParametricStereoPlaysAsItsMonoChannel)
    {
        // AudioSpecificConfig of object type 29 (SBR and parametric stereo) at 22.05 kHz, mono,
        // 44.1 kHz extension, over AAC LC.
        const std::vector<uint8_t> bytes = {0xEB, 0x8A, 0x08, 0x00};
        AudioSpecificConfig c;
        ParseAudioSpecificConfig(bytes.data(), bytes.size(), c);
        ASSERT_EQ(c.parametricStereo, 1);
        ASSERT_EQ(c.sbrSignalling, 2);
        DecoderHolder d = CreateDecoder(c);
        EXPECT_EQ(ChannelCount(*d), 1u);
        EXPECT_EQ(d->outputSampleRate, 44100);
        std::vector<float> out(2048);
        const std::vector<uint8_t> block = SceWithSbr(44100);
        EXPECT_EQ(DecodeFrame(d, block.data(), block.size(), out.data(), nullptr), 2048u);
    }

    TEST(SbrDecoding, ALowFrequencyElementIsOnlyResampled)
    {
        // 5.1 at 22.05 kHz: the centre's SBR data rebuilds its high band; the LFE, even with a
        // payload after it, passes the banks without one.
        DecoderHolder d = CreateDecoder(Lc(22050, 6));
        AacWriter w;
        w.Sce(0);
        AppendSbrFill(w, 44100);
        w.Cpe(0).Cpe(1).Lfe(0);
        AppendSbrFill(w, 44100);
        w.End();
        std::vector<float> out(6 * 2048);
        ASSERT_EQ(DecodeFrame(d, w.bytes.data(), w.bytes.size(), out.data(), nullptr), 2048u);
        for (uint32_t i = 0; i < d->layout.elementCount; ++i)
        {
            const LayoutElement& e = d->layout.elements[i];
            const SbrChannelState& sbr = d->channels[uint32_t(e.firstChannel)]->sbr;
            if (e.type == ElementSce)
                EXPECT_GT(sbr.previousM, 0);
            else
                EXPECT_EQ(sbr.previousM, 0) << "element type " << e.type;
        }
    }
}
}
