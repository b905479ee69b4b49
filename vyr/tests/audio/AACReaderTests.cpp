#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/aac/AACReader.h"
#include "vyr/tests/audio/AACTestSupport.h"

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

namespace aac_reader_tests
{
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

    // Channel configuration 7 as ffmpeg's encoder writes 7.1 and its decoder reads it (front, side
    // and back pairs after the centre, played front, centre, LFE, back, side); faad keeps element
    // order.
    const uint8_t Ffmpeg71Faad[] = {1, 2, 0, 7, 5, 6, 3, 4};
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
        {"aac-lc-7.1-44k", 44100, 8, true, nullptr, Ffmpeg71Faad},
        // The encoder's program configuration lists front CPE, front SCE, side SCE, back CPE: front left
        // and right, centre, LFE, the back pair in the surround slots, as both references play it.
        {"aac-lc-pce-5.1-44k", 44100, 6, true},
        {"aac-main-stereo-44k", 44100, 2, true},
        {"aac-ltp-mono-16k", 16000, 1, false},
        // From the seeded writer: pulse data, and coupling channel elements coupled before TNS,
        // after it and onto the time signal (faad does not decode coupling).
        {"aac-written-pulses", 44100, 2, true},
        {"aac-written-coupling-0", 44100, 2, false},
        {"aac-written-coupling-1", 44100, 2, false},
        {"aac-written-coupling-2", 44100, 2, false},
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

    using vyr::test::AacWriter;
    using vyr::test::AdtsFrame;

    std::string Message(const core::Exception& e) { return std::string(e.Message().Begin(), e.Message().End()); }

    const std::vector<uint8_t> SilentMono = AacWriter().Sce(0).End().bytes;

    Bytes Join(const std::vector<Bytes>& parts)
    {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    struct Decoded
    {
        uint64_t frames = 0;
        uint32_t channels = 0;
        std::vector<float> samples;
        std::string error;
    };

    Decoded DecodeFile(const Bytes& file, uint64_t budget = vyr::audio::OutputBudgetBytes)
    {
        Decoded d;
        try
        {
            core::MemoryStream stream(file.data(), file.size());
            AACReader reader(stream, budget);
            PcmBuffer pcm;
            reader.DecodeAll(pcm);
            d.frames = pcm.Frames();
            d.channels = reader.Channels();
            d.samples.resize(pcm.Bytes().Count() / 4);
            std::memcpy(d.samples.data(), pcm.Data(), d.samples.size() * 4);
        }
        catch (const core::Exception& e)
        {
            d.error = Message(e);
        }
        return d;
    }

    TEST(AACReader, IndexesFramesByTheFramesAroundThem)
    {
        const Bytes frame = AdtsFrame(SilentMono, 4, 1);
        // One frame that ends the file needs no header after it.
        EXPECT_EQ(DecodeFile(frame).frames, 1024u);
        // A stray sync with a plausible header inside other bytes is not taken unless a header
        // follows the frame it announces.
        Bytes stray = {0x00, 0xFF, 0xF1, 0x50, 0x40, 0x02, 0x1F, 0xFC, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00};
        EXPECT_EQ(DecodeFile(Join({frame, frame, stray, frame})).frames, 3072u);
        // The first frame itself needs the next header after it.
        EXPECT_EQ(DecodeFile(Join({frame, stray, frame})).frames, 1024u);
        // A frame of another sampling frequency is skipped, and the bytes after it up to a match.
        EXPECT_EQ(DecodeFile(Join({frame, AdtsFrame(SilentMono, 3, 1), frame, frame})).frames, 3072u);
        // One ID3v2 tag (with a footer) in front is stepped over.
        Bytes id3 = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 2, 0xFF, 0xF1};
        id3.resize(id3.size() + 10);
        EXPECT_EQ(DecodeFile(Join({id3, frame, frame})).frames, 2048u);
        EXPECT_EQ(DecodeFile({1, 2, 3, 4, 5, 6, 7, 8}).error, "no frames of ADTS in the file");
        EXPECT_EQ(DecodeFile(Join({AdtsFrame({0xFF, 0xFF}, 4, 1), AdtsFrame({0x00}, 4, 1)})).error,
                  "no frame of the ADTS file decodes");
        EXPECT_EQ(DecodeFile(AdtsFrame(SilentMono, 4, 1, 1, 2)).error, "AAC SSR");
    }

    TEST(AACReader, ConcealsFramesThatDoNotDecode)
    {
        // The probe moves past the corrupt first frames; decoding conceals them in place.
        const Bytes bad = AdtsFrame({0xFF, 0xFF, 0xFF}, 4, 1);
        const Decoded d = DecodeFile(Join({bad, bad, AdtsFrame(SilentMono, 4, 1), bad}));
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.frames, 4096u);
        for (float v : d.samples)
            ASSERT_EQ(v, 0.0f);
    }

    TEST(AACReader, DecodesSeveralBlocksAFrame)
    {
        // Without CRC the blocks follow each other.
        const Bytes four = AdtsFrame(Join({SilentMono, SilentMono, SilentMono, SilentMono}), 4, 1, 4);
        EXPECT_EQ(DecodeFile(Join({four, four})).frames, 8 * 1024u);
        // With CRC the header's positions say where blocks 2 to 4 begin; the gaps between them hold
        // bytes that would not decode.
        Bytes payload;
        std::vector<uint16_t> positions;
        for (int i = 0; i < 4; ++i)
        {
            if (i > 0)
                positions.push_back(uint16_t(payload.size()));
            payload.insert(payload.end(), SilentMono.begin(), SilentMono.end());
            payload.insert(payload.end(), {0xFF, 0xFF});
        }
        const uint32_t length = uint32_t(payload.size()) + 15;
        Bytes crc = {0xFF, 0xF0, uint8_t((1 << 6) | (4 << 2)), uint8_t((1 << 6) | (length >> 11)), uint8_t(length >> 3),
                     uint8_t(((length & 7) << 5) | 0x1F), 0xFC | 3};
        for (uint16_t p : positions)
            crc.insert(crc.end(), {uint8_t(p >> 8), uint8_t(p)});
        crc.insert(crc.end(), {0x12, 0x34});
        crc.insert(crc.end(), payload.begin(), payload.end());
        const Decoded d = DecodeFile(Join({crc, crc}));
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.frames, 8 * 1024u);
    }

    TEST(AACReader, CountsOnlyBlocksThatFramesHaveBytesForWithinTheBudget)
    {
        // Frames announcing four blocks in two bytes give two (concealed) blocks each, not four.
        const Bytes good = AdtsFrame(SilentMono, 4, 1);
        const Bytes thin = AdtsFrame({0x00, 0x00}, 4, 1, 4);
        Bytes file = good;
        for (int i = 0; i < 100; ++i)
            file.insert(file.end(), thin.begin(), thin.end());
        EXPECT_EQ(DecodeFile(file).frames, (1 + 200) * 1024u);
        // The output size is checked before the buffer is sized.
        EXPECT_EQ(DecodeFile(file, 201 * 1024 * 4).frames, 201 * 1024u);
        EXPECT_EQ(DecodeFile(file, 201 * 1024 * 4 - 1).error, "an ADTS file that decodes past the output budget");
    }

    TEST(AACReader, TakesTheLargestProgramConfigurationThatCanDecode)
    {
        // Elements are told apart by type and tag, so 16 CPEs, 16 SCEs and 3 LFEs (51 channels)
        // are the most a frame can carry; the scratch holds the 93 a configuration may list.
        std::vector<std::pair<int, int>> front, side, back;
        for (int i = 0; i < 15; ++i)
            front.push_back({1, i});
        side.push_back({1, 15});
        for (int i = 0; i < 14; ++i)
            side.push_back({0, i});
        back = {{0, 14}, {0, 15}};
        AacWriter first;
        first.Pce(front, side, back, {0, 1, 2});
        AacWriter rest;
        for (int i = 0; i < 16; ++i)
            first.Cpe(i), rest.Cpe(i);
        for (int i = 0; i < 16; ++i)
            first.Sce(i), rest.Sce(i);
        for (int i = 0; i < 3; ++i)
            first.Lfe(i), rest.Lfe(i);
        first.End();
        rest.End();
        const Decoded d = DecodeFile(Join({AdtsFrame(first.bytes, 4, 0), AdtsFrame(rest.bytes, 4, 0), AdtsFrame(rest.bytes, 4, 0)}));
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.channels, 51u);
        EXPECT_EQ(d.frames, 3072u);
    }

    // Band energies over the whole signal: Hann-windowed DFTs of 1024-sample blocks summed over
    // the blocks and over bands of 32 bins. Two noises of one energy differ here by their chance
    // alone, about 0.3 dB with these counts.
    std::vector<double> BandEnergies(const std::vector<float>& x, uint32_t channels, uint64_t skip, uint64_t blocks)
    {
        std::vector<double> out(16), cosine(1024), sine(1024), window(1024);
        for (uint32_t n = 0; n < 1024; ++n)
        {
            cosine[n] = std::cos(2 * 3.141592653589793 * n / 1024);
            sine[n] = std::sin(2 * 3.141592653589793 * n / 1024);
            window[n] = 0.5 - 0.5 * cosine[n];
        }
        for (uint64_t b = 0; b < blocks; ++b)
            for (uint32_t band = 0; band < 16; ++band)
            {
                double e = 0;
                for (uint32_t k = band * 32; k < band * 32 + 32; ++k)
                {
                    double re = 0, im = 0;
                    for (uint32_t n = 0; n < 1024; ++n)
                    {
                        const double v = window[n] * x[((skip + b) * 1024 + n) * channels];
                        re += v * cosine[(k * n) % 1024];
                        im -= v * sine[(k * n) % 1024];
                    }
                    e += re * re + im * im;
                }
                out[band] += e;
            }
        return out;
    }

    TEST(AACReader, SubstitutedNoiseHasTheReferencesBandEnergies)
    {
        const Bytes file = core::test::ReadDataFile("data/audio/aac-lc-pns-mono-44k.aac");
        const Decoded ours = DecodeFile(file);
        ASSERT_EQ(ours.error, "");
        const std::vector<float> ffmpeg = Floats(core::test::ReadDataFile("data/audio/aac-lc-pns-mono-44k.ffmpeg.f32"));
        const std::vector<float> faad = Floats(core::test::ReadDataFile("data/audio/aac-lc-pns-mono-44k.faad.f32"));
        ASSERT_EQ(ffmpeg.size(), ours.samples.size());
        // faad plays mono as two equal channels and leaves out the first frame.
        ASSERT_EQ(faad.size(), 2 * (ours.samples.size() - 1024));
        const uint64_t blocks = ours.frames / 1024 - 2;
        const std::vector<double> a = BandEnergies(ours.samples, 1, 1, blocks);
        const std::vector<double> b = BandEnergies(ffmpeg, 1, 1, blocks);
        const std::vector<double> c = BandEnergies(faad, 2, 0, blocks);
        // Bands above the encoder's bandwidth hold only the analysis window's leakage, 40 dB and
        // more below the others; they are left out. The noise bands of this file (scalefactor
        // bands 24 to 29, lines 196 to 320) fall into bands 3 and 4 (bins 96 to 159).
        const double loudest = *std::max_element(b.begin(), b.end());
        uint32_t compared = 0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            if (b[i] < 1e-4 * loudest)
                continue;
            ++compared;
            EXPECT_LT(std::fabs(10 * std::log10(a[i] / b[i])), 1.0) << "band " << i;
            EXPECT_LT(std::fabs(10 * std::log10(a[i] / c[i])), 1.0) << "band " << i;
        }
        EXPECT_GE(compared, 5u);
        EXPECT_GT(b[3], 1e-4 * loudest);
        double differs = 0;
        for (size_t i = 0; i < ours.samples.size(); ++i)
            differs = std::max(differs, std::fabs(double(ours.samples[i]) - ffmpeg[i]));
        EXPECT_GT(differs, 1e-4) << "the noise is our own, not the reference's";
    }

    TEST(AACReader, AnswersEveryMutationOfTheFixtures)
    {
        // Seeded byte flips, runs of noise and cuts: each file gives samples or a clear refusal.
        std::mt19937 rng(20261228);
        uint32_t decoded = 0;
        for (const Fixture& f : Fixtures)
        {
            const Bytes original = core::test::ReadDataFile(std::string("data/audio/") + f.name + ".aac");
            for (int round = 0; round < 12; ++round)
            {
                Bytes m = original;
                switch (round % 3)
                {
                case 0:
                    for (int i = 0; i < 1 + int(rng() % 8); ++i)
                        m[rng() % m.size()] ^= uint8_t(1u << (rng() % 8));
                    break;
                case 1:
                {
                    const size_t at = rng() % m.size();
                    for (size_t i = at; i < std::min(m.size(), at + 1 + rng() % 64); ++i)
                        m[i] = uint8_t(rng());
                    break;
                }
                default:
                    m.resize(rng() % m.size());
                    break;
                }
                const Decoded d = DecodeFile(m);
                if (d.error.empty())
                {
                    ++decoded;
                    EXPECT_EQ(d.samples.size(), d.frames * d.channels);
                    for (float v : d.samples)
                        ASSERT_TRUE(std::isfinite(v));
                }
            }
        }
        EXPECT_GT(decoded, 0u);
    }
}
}
