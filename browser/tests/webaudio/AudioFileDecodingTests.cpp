#include "browser/webaudio/AudioFileDecoding.h"
#include "browser/media/AudioMixer.h"
#include "browser/media/MediaPlayer.h"
#include "browser/media/SourceBufferState.h"
#include "browser/tests/media/ContainerTestSupport.h"
#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/mp3/FrameHeader.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace audio_file_decoding_tests
{
namespace
{
    using browser::webaudio::AudioBufferData;
    using Bytes = std::vector<uint8_t>;

    // The lines of a fixture's table of tab-separated fields, without blank lines and comments ('#').
    std::vector<std::string> TableLines(const std::string& path)
    {
        const Bytes table = core::test::ReadDataFile(path);
        std::istringstream lines(std::string(table.begin(), table.end()));
        std::vector<std::string> kept;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#')
                kept.push_back(line);
        return kept;
    }

    Bytes Wav(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples)
    {
        Bytes out;
        const auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
        const auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
        const uint32_t data = uint32_t(samples.size() * 2);
        out.insert(out.end(), {'R', 'I', 'F', 'F'});
        put32(36 + data);
        out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put32(16);
        put16(1);
        put16(channels);
        put32(rate);
        put32(rate * channels * 2);
        put16(uint16_t(channels * 2));
        put16(16);
        out.insert(out.end(), {'d', 'a', 't', 'a'});
        put32(data);
        for (int16_t s : samples)
            put16(uint16_t(s));
        return out;
    }

    TEST(AudioFileDecoding, PcmSamples)
    {
        struct Case
        {
            uint16_t tag;
            uint8_t bits;
            Bytes bytes;
            float value;
        };
        const float half = 0.5f;
        Bytes halfFloat(4);
        std::memcpy(halfFloat.data(), &half, 4);
        const double quarter = -0.25;
        Bytes quarterDouble(8);
        std::memcpy(quarterDouble.data(), &quarter, 8);
        const Case cases[] = {
            {1, 8, {0x80}, 0.0f},
            {1, 16, {0x00, 0x80}, -1.0f},
            {1, 24, {0xFF, 0xFF, 0x7F}, float(8388607.0 / 8388608.0)},
            {1, 32, {0x00, 0x00, 0x00, 0x40}, 0.5f},
            {3, 32, halfFloat, 0.5f},
            {3, 64, quarterDouble, -0.25f},
        };
        for (const Case& c : cases)
        {
            vyr::audio::PcmBuffer pcm;
            pcm.SetFormatTag(c.tag);
            pcm.SetChannels(1);
            pcm.SetSampleRate(8000);
            pcm.SetBitsPerSample(c.bits);
            pcm.Resize(1);
            std::memcpy(pcm.Data(), c.bytes.data(), c.bytes.size());
            const core::RCPtr<AudioBufferData> data = browser::webaudio::PcmToAudioBufferData(pcm);
            ASSERT_TRUE(data);
            EXPECT_EQ(c.value, data->samples[0]) << int(c.bits);
        }
        vyr::audio::PcmBuffer wide;
        wide.SetChannels(33);
        wide.SetSampleRate(8000);
        wide.Resize(1);
        EXPECT_FALSE(browser::webaudio::PcmToAudioBufferData(wide));
    }

    // A 44100 Hz file for a 48000 Hz context is resampled to length x 48000 / 44100 frames with the
    // windowed sinc: a 1 kHz tone stays a 1 kHz tone; at the context's rate nothing changes.
    TEST(AudioFileDecoding, WavAndResampling)
    {
        std::vector<int16_t> tone(4410 * 2);
        for (size_t i = 0; i < 4410; ++i)
            for (int c = 0; c < 2; ++c)
                tone[2 * i + c] = int16_t(std::lround(16000 * std::sin(2 * 3.14159265358979 * 1000 * double(i) / 44100 + c)));
        const Bytes file = Wav(44100, 2, tone);
        const core::RCPtr<AudioBufferData> same = browser::webaudio::DecodeAudioFile(file.data(), file.size(), 44100);
        ASSERT_TRUE(same);
        EXPECT_EQ(2u, same->NumberOfChannels());
        EXPECT_EQ(4410u, same->length);
        EXPECT_EQ(float(tone[3]) / 32768.0f, same->samples[4410 + 1]);

        const core::RCPtr<AudioBufferData> up = browser::webaudio::DecodeAudioFile(file.data(), file.size(), 48000);
        ASSERT_TRUE(up);
        EXPECT_EQ(uint64_t(4410.0 * 48000 / 44100), up->length);
        EXPECT_EQ(48000.0f, up->sampleRate);
        double worst = 0;
        for (uint64_t i = 200; i + 200 < up->length; ++i)
            for (uint32_t c = 0; c < 2; ++c)
            {
                const double expected = 16000.0 / 32768.0 * std::sin(2 * 3.14159265358979 * 1000 * double(i) / 48000 + c);
                worst = std::max(worst, std::fabs(expected - up->samples[c * up->length + i]));
            }
        EXPECT_LT(worst, 2e-3);
    }

    TEST(AudioFileDecoding, ContainersAndReaders)
    {
        // Ogg Vorbis through the Ogg reader, at its own rate.
        const Bytes ogg = core::test::ReadDataFile("../../vyr/tests/data/audio/vorbis-stereo-q6.ogg");
        ASSERT_FALSE(ogg.empty());
        const core::RCPtr<AudioBufferData> vorbis = browser::webaudio::DecodeAudioFile(ogg.data(), ogg.size(), 48000);
        ASSERT_TRUE(vorbis);
        EXPECT_EQ(2u, vorbis->NumberOfChannels());
        EXPECT_EQ(19200u, vorbis->length);

        // A FLAC file behind an ID3 tag.
        Bytes flac = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
        const Bytes plain = core::test::ReadDataFile("../../vyr/tests/data/audio/flac-16-stereo-0.flac");
        ASSERT_FALSE(plain.empty());
        flac.insert(flac.end(), plain.begin(), plain.end());
        const core::RCPtr<AudioBufferData> tagged = browser::webaudio::DecodeAudioFile(flac.data(), flac.size(), 44100);
        ASSERT_TRUE(tagged);
        EXPECT_EQ(2u, tagged->NumberOfChannels());

        // The PCM audio of a WebM file with video, through the media engine.
        const Bytes webm = core::test::ReadDataFile("data/media/vp8-pcm.webm");
        ASSERT_FALSE(webm.empty());
        const core::RCPtr<AudioBufferData> media = browser::webaudio::DecodeMediaContainer(webm.data(), webm.size());
        ASSERT_TRUE(media);
        EXPECT_GT(media->length, 0u);

        // Nothing for three bytes, unknown data, two bytes of AC-3 syncword without a syncframe, or
        // a damaged file.
        const uint8_t three[3] = {'R', 'I', 'F'};
        EXPECT_FALSE(browser::webaudio::DecodeAudioFile(three, 3, 48000));
        const uint8_t ac3[16] = {0x0B, 0x77};
        EXPECT_FALSE(browser::webaudio::DecodeAudioFile(ac3, sizeof ac3, 48000));
        Bytes damaged = ogg;
        damaged[60] ^= 0xFF;
        EXPECT_FALSE(browser::webaudio::DecodeAudioFile(damaged.data(), damaged.size(), 48000));
        const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
        EXPECT_FALSE(browser::webaudio::DecodeAudioFile(text.data(), text.size(), 48000));
        // A chunk that claims nearly 4 GiB past the end of a 20-byte file ends the walk there.
        const Bytes skipPastEnd = core::test::ReadDataFile("data/media/wav-chunk-past-end.wav");
        ASSERT_EQ(skipPastEnd.size(), 20u);
        EXPECT_FALSE(browser::webaudio::DecodeAudioFile(skipPastEnd.data(), skipPastEnd.size(), 48000));
    }

    // A container's audio track refused from its first frame is undecodable data, as the media
    // element says with its decode error, not a buffer of the concealed silence: each AC-3
    // syncframe keeps its header and loses the rest to zeros, each Opus packet says it holds no
    // frames, and each AAC frame is noise.
    TEST(AudioFileDecoding, ContainerTracksRefusedFromTheStartAreUndecodable)
    {
        enum class Damage
        {
            ZerosAfterTheHeader,
            NoOpusFrames,
            Noise,
        };
        const std::pair<const char*, Damage> cases[] = {
            {"data/media/ac3.mka", Damage::ZerosAfterTheHeader},
            {"data/media/live.webm", Damage::NoOpusFrames},
            {"../../vyr/tests/data/audio/aac-lc-stereo-44k-mka.mka", Damage::Noise},
        };
        std::mt19937 rng(5);
        for (const auto& [name, damage] : cases)
        {
            SCOPED_TRACE(name);
            Bytes file = core::test::ReadDataFile(name);
            ASSERT_FALSE(file.empty());
            ASSERT_TRUE(browser::webaudio::DecodeMediaContainer(file.data(), file.size()));
            bool mp4 = false;
            ASSERT_TRUE(browser::media::SniffMediaContainer(file.data(), file.size(), mp4));
            browser::media::MediaResource* resource = browser::media::LoadWholeFile(file.data(), file.size(), mp4);
            ASSERT_NE(nullptr, resource);
            const browser::media::MediaTrack* track = resource->AudioTrack();
            ASSERT_NE(nullptr, track);
            // Each frame's bytes in the file, found in order.
            uint8_t* from = file.data();
            int damaged = 0;
            for (const browser::media::CodedFrame& frame : track->frames)
            {
                const uint64_t size = frame.data.Count();
                uint8_t* end = file.data() + file.size();
                uint8_t* at = std::search(from, end, frame.data.Data(), frame.data.Data() + size);
                if (size < 9 || at == end)
                    continue;
                switch (damage)
                {
                case Damage::ZerosAfterTheHeader:
                    std::memset(at + 8, 0, size - 8);
                    break;
                case Damage::NoOpusFrames:
                    at[0] = uint8_t(at[0] | 3);
                    at[1] = 0;
                    break;
                case Damage::Noise:
                    for (uint64_t i = 0; i < size; ++i)
                        at[i] = uint8_t(rng());
                    break;
                }
                from = at + size;
                ++damaged;
            }
            resource->Release();
            ASSERT_GT(damaged, 0);
            EXPECT_FALSE(browser::webaudio::DecodeMediaContainer(file.data(), file.size()));
            EXPECT_FALSE(browser::webaudio::DecodeAudioFile(file.data(), file.size(), 48000));
        }
    }

    // Opus in Ogg, WebM and MP4 (the same CELT packets) decodes to opusdec's samples: the pre-skip
    // (the Ogg header's, or the container's codec delay) dropped at the front and the end trimmed.
    TEST(AudioFileDecoding, OpusInEveryContainer)
    {
        const Bytes bytes = core::test::ReadDataFile("../../vyr/tests/data/audio/opus-celt-stereo-lowdelay.ref");
        ASSERT_FALSE(bytes.empty());
        std::vector<float> reference(bytes.size() / 4);
        std::memcpy(reference.data(), bytes.data(), reference.size() * 4);
        const size_t frames = reference.size() / 2;
        for (const char* container : {"opus", "webm", "mp4"})
        {
            SCOPED_TRACE(container);
            const Bytes file = core::test::ReadDataFile(
                std::string("../../vyr/tests/data/audio/opus-celt-stereo-lowdelay.") + container);
            ASSERT_FALSE(file.empty());
            const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(file.data(), file.size(), 48000);
            ASSERT_TRUE(data);
            ASSERT_EQ(2u, data->NumberOfChannels());
            EXPECT_EQ(48000.0f, data->sampleRate);
            // MP4 keeps no end trimming of its own here: it may run on to the last packet's end.
            if (std::string(container) == "mp4")
                EXPECT_GE(data->length, frames);
            else
                EXPECT_EQ(frames, data->length);
            double signal = 0, noise = 0;
            for (size_t i = 0; i < std::min<size_t>(frames, data->length); ++i)
                for (uint32_t c = 0; c < 2; ++c)
                {
                    const double r = reference[2 * i + c];
                    const double d = r - data->samples[c * data->length + i];
                    signal += r * r;
                    noise += d * d;
                }
            EXPECT_GE(10 * std::log10(signal / std::max(noise, 1e-30)), 60.0);
        }
    }

    // Seeded byte flips, noise runs and cuts of the Opus files in Ogg, WebM and MP4: every one gives
    // a buffer or none, never a crash or a hang.
    TEST(AudioFileDecoding, DamagedOpusFilesGiveAnAnswer)
    {
        std::mt19937 rng(67);
        int decoded = 0;
        for (const char* name : {"opus-celt-stereo-lowdelay.opus", "opus-celt-stereo-lowdelay.webm",
                                 "opus-celt-stereo-lowdelay.mp4", "opus-hybrid-stereo-48k.opus"})
        {
            const Bytes original = core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/") + name);
            ASSERT_FALSE(original.empty());
            for (int round = 0; round < 24; ++round)
            {
                Bytes m = original;
                if (round % 3 == 0)
                    for (int i = 0; i < 1 + int(rng() % 8); ++i)
                        m[rng() % m.size()] ^= uint8_t(1u << (rng() % 8));
                else if (round % 3 == 1)
                {
                    const size_t at = rng() % m.size();
                    for (size_t i = at; i < std::min(m.size(), at + 1 + rng() % 64); ++i)
                        m[i] = uint8_t(rng());
                }
                else
                    m.resize(rng() % m.size());
                const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(m.data(), m.size(), 48000);
                if (!data)
                    continue;
                ++decoded;
                for (uint64_t i = 0; i < data->samples.Count(); ++i)
                    ASSERT_TRUE(std::isfinite(data->samples[i])) << name << " round " << round;
            }
        }
        EXPECT_GT(decoded, 0);
    }

    // ADTS through the AAC reader, MP4 and Matroska through the media engine: the samples ffmpeg
    // decodes from the same files, within the full-accuracy bound of 2^-14 a sample. The MP4 edit
    // list also trims the encoder's padding at the end, which ffmpeg's raw output keeps.
    TEST(AudioFileDecoding, AacFilesOfEveryContainer)
    {
        const std::pair<const char*, uint64_t> files[] = {
            {"aac-lc-stereo-44k.aac", 0}, {"aac-lc-stereo-44k-m4a.m4a", 4410}, {"aac-lc-stereo-44k-mka.mka", 0}};
        for (const auto& [name, frames] : files)
        {
            SCOPED_TRACE(name);
            const std::string base = std::string("../../vyr/tests/data/audio/") + name;
            const Bytes file = core::test::ReadDataFile(base);
            const Bytes ref = core::test::ReadDataFile(base.substr(0, base.rfind('.')) + ".ffmpeg.f32");
            ASSERT_FALSE(file.empty());
            std::vector<float> expected(ref.size() / 4);
            std::memcpy(expected.data(), ref.data(), ref.size());
            const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(file.data(), file.size(), 44100);
            ASSERT_TRUE(data);
            ASSERT_EQ(2u, data->NumberOfChannels());
            EXPECT_EQ(data->length, frames != 0 ? frames : expected.size() / 2);
            ASSERT_LE(data->length * 2, expected.size());
            double peak = 0;
            for (uint64_t i = 0; i < data->length; ++i)
                for (uint32_t c = 0; c < 2; ++c)
                    peak = std::max(peak, std::fabs(double(data->samples[c * data->length + i]) - expected[i * 2 + c]));
            EXPECT_LT(peak, std::ldexp(1.0, -14));
        }
    }

    // The power of one channel's samples at a frequency (a single DFT bin).
    double PowerAt(const AudioBufferData& data, uint32_t channel, double frequency)
    {
        double re = 0, im = 0;
        const float* plane = data.samples.Data() + channel * data.length;
        for (uint64_t i = 0; i < data.length; ++i)
        {
            const double w = 2 * 3.14159265358979323846 * frequency * double(i) / data.sampleRate;
            re += plane[i] * std::cos(w);
            im -= plane[i] * std::sin(w);
        }
        return re * re + im * im;
    }

    // 5.1 in MP4 described by a program configuration (channel configuration 0) as a common encoder
    // writes it: front pair, centre after it, the LFE as a lone side SCE, the back pair. Its source
    // holds a tone of 220 Hz times (c + 1) in channel c of left, right, centre, LFE, back left, back
    // right, which is Web Audio's 5.1 order and the order ffmpeg and faad decode: each tone must come
    // out in its own channel, and the samples match ffmpeg's within the full-accuracy bound.
    TEST(AudioFileDecoding, AacFiveOneOfAProgramConfigurationInWebAudioOrder)
    {
        const std::string base = "../../vyr/tests/data/audio/aac-lc-pce-5.1-44k-m4a";
        const Bytes file = core::test::ReadDataFile(base + ".m4a");
        const Bytes ref = core::test::ReadDataFile(base + ".ffmpeg.f32");
        ASSERT_FALSE(file.empty());
        std::vector<float> expected(ref.size() / 4);
        std::memcpy(expected.data(), ref.data(), ref.size());
        const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(file.data(), file.size(), 44100);
        ASSERT_TRUE(data);
        const uint32_t channels = 6;
        ASSERT_EQ(data->NumberOfChannels(), channels);
        EXPECT_EQ(data->length, 4410u);
        ASSERT_LE(data->length * channels, expected.size());
        for (uint32_t c = 0; c < channels; ++c)
        {
            double peak = 0;
            for (uint64_t i = 0; i < data->length; ++i)
                peak = std::max(peak, std::fabs(double(data->samples[c * data->length + i]) - expected[i * channels + c]));
            EXPECT_LT(peak, std::ldexp(1.0, -14)) << "channel " << c;
            const double own = PowerAt(*data, c, 220.0 * (c + 1));
            for (uint32_t other = 0; other < channels; ++other)
                if (other != c)
                {
                    EXPECT_GT(own, 100 * PowerAt(*data, c, 220.0 * (other + 1))) << "channel " << c << ", tone " << other;
                }
        }
    }

    // Vorbis and Opus of 3 to 8 channels from Debian's encoders (oggenc, opusenc, and ffmpeg's
    // libvorbis and libopus into WebM), made from WAV files whose channel mask names every slot, each
    // slot a tone of its own (tools/make-audio-fixtures, the order set). The streams hold them in the
    // Vorbis order (3.0 L C R, 5.1 L C R BL BR LFE, 7.1 L C R SL SR BL BR LFE); whether through the Ogg
    // reader or the media engine's track pipeline, which media elements play through, each channel
    // comes out in the WAV slot it was made from: FL FR FC LFE BL BR, 6.1 FL FR FC LFE BC SL SR, 7.1
    // FL FR FC LFE BL BR SL SR. The same holds for 6.1 and 7.1 AAC in MP4 from ffmpeg's own encoder:
    // a program configuration, and channel configuration 12 (centre, front, side and back pairs, LFE).
    TEST(AudioFileDecoding, MultichannelVorbisAndOpusInTheEngineOrder)
    {
        // The tone of each slot, in Hz.
        const double tones[8] = {300, 500, 700, 100, 900, 1100, 1300, 1500};
        const struct
        {
            const char* name;
            uint32_t channels;
        } cases[] = {{"vorbis-order-3.0.ogg", 3},  {"vorbis-order-quad.ogg", 4}, {"vorbis-order-5.0.ogg", 5},
                     {"vorbis-order-5.1.ogg", 6},  {"vorbis-order-6.1.ogg", 7},  {"vorbis-order-7.1.ogg", 8},
                     {"vorbis-order-5.1.webm", 6}, {"vorbis-order-7.1.webm", 8}, {"opus-order-6.1.opus", 7},
                     {"opus-order-7.1.opus", 8},   {"opus-order-7.1.webm", 8},   {"aac-order-6.1.m4a", 7},
                     {"aac-order-7.1.m4a", 8}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Bytes file = core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/") + c.name);
            ASSERT_FALSE(file.empty());
            const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(file.data(), file.size(), 48000);
            ASSERT_TRUE(data);
            ASSERT_EQ(c.channels, data->NumberOfChannels());
            EXPECT_GT(data->length, 4800u);
            // Each slot's strongest tone is its own, 20 dB above the next.
            for (uint32_t slot = 0; slot < c.channels; ++slot)
            {
                uint32_t strongest = 0;
                double powers[8] = {};
                for (uint32_t tone = 0; tone < c.channels; ++tone)
                {
                    powers[tone] = PowerAt(*data, slot, tones[tone]);
                    strongest = powers[tone] > powers[strongest] ? tone : strongest;
                }
                EXPECT_EQ(slot, strongest) << "the tone of slot " << strongest << " in slot " << slot;
                for (uint32_t tone = 0; tone < c.channels; ++tone)
                    if (tone != strongest)
                    {
                        EXPECT_GT(powers[strongest], 100 * powers[tone]) << "slot " << slot << ", tone of " << tone;
                    }
            }
        }
    }

    // AAC of channel configurations 3 to 7, 11 and 12 and of program configurations of 7 to 10
    // channels, spliced from the channel elements of ffmpeg's mono and stereo encodes, every channel
    // a tone of its own (tools/make-audio-fixtures, the layout set). aac-layouts.txt gives, for each
    // file, the tone that ffmpeg's own decode holds in each slot: each must come out in the same slot
    // here, 20 dB above every other tone of the file.
    TEST(AudioFileDecoding, AACLayoutsAsAnIndependentDecoderPlaysThem)
    {
        const std::string folder = "../../vyr/tests/data/audio/";
        const std::vector<std::string> lines = TableLines(folder + "aac-layouts.txt");
        ASSERT_FALSE(lines.empty());
        uint32_t files = 0;
        for (const std::string& line : lines)
        {
            const size_t nameEnd = line.find('\t'), layoutEnd = line.find('\t', nameEnd + 1);
            ASSERT_NE(layoutEnd, std::string::npos) << line;
            const std::string name = line.substr(0, nameEnd);
            SCOPED_TRACE(name + ", " + line.substr(nameEnd + 1, layoutEnd - nameEnd - 1));
            std::istringstream fields(line.substr(layoutEnd + 1));
            std::vector<double> expected;
            for (double tone; fields >> tone;)
                expected.push_back(tone);
            const Bytes file = core::test::ReadDataFile(folder + name);
            ASSERT_FALSE(file.empty());
            const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(file.data(), file.size(), 48000);
            ASSERT_TRUE(data);
            ASSERT_EQ(expected.size(), data->NumberOfChannels());
            for (uint32_t slot = 0; slot < expected.size(); ++slot)
            {
                const double own = PowerAt(*data, slot, expected[slot]);
                for (const double other : expected)
                {
                    if (other != expected[slot])
                    {
                        EXPECT_GT(own, 100 * PowerAt(*data, slot, other))
                            << "slot " << slot << " should hold " << expected[slot] << " Hz, not " << other << " Hz";
                    }
                }
            }
            ++files;
        }
        EXPECT_GT(files, 0u);
    }

    // MP4 files whose AudioSpecificConfig names a channel configuration that their elements do not
    // fill (5.1 named 6.1 or 7.1, 7.1 named 5.1, stereo named 7.1): no frame decodes, and the file is
    // refused, as an ADTS file of the same is, rather than decoded to silence.
    TEST(AudioFileDecoding, RefusesAnAACChannelConfigurationThatTheFramesDoNotFill)
    {
        for (const char* name : {"5.1-as-6.1", "5.1-as-7.1", "7.1-as-5.1", "stereo-as-7.1"})
        {
            SCOPED_TRACE(name);
            const Bytes file =
                core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/aac-false-configuration-") + name + ".m4a");
            ASSERT_FALSE(file.empty());
            EXPECT_FALSE(browser::webaudio::DecodeAudioFile(file.data(), file.size(), 48000));
        }
        // The same elements under the configuration they fill decode.
        const Bytes good = core::test::ReadDataFile("../../vyr/tests/data/audio/aac-layout-5.1.m4a");
        EXPECT_TRUE(browser::webaudio::DecodeAudioFile(good.data(), good.size(), 48000));
    }

    // AAC whose channel configuration says mono where the frames hold one channel pair, or stereo
    // where they hold one single channel element, in MP4 and in ADTS (the header set of the fixture
    // tool, made by patching only those bits): they play as their frames say, as ffmpeg decodes them,
    // in two channels, the stereo ones as the unpatched files and the mono ones in the left channel
    // with the right silent. Each is compared with ffmpeg's decode of the unpatched file, within the
    // full-accuracy bound.
    TEST(AudioFileDecoding, AnAACHeaderThatGetsMonoAndStereoWrongPlaysAsTheFramesSay)
    {
        const struct
        {
            const char* name;
            const char* reference;
            uint32_t rate;
            bool mono;
            // What the MP4 edit list presents, 0 for the whole reference.
            uint64_t frames;
        } cases[] = {
            {"aac-lc-stereo-44k-m4a-named-mono.m4a", "aac-lc-stereo-44k-m4a", 44100, false, 4410},
            {"aac-lc-stereo-44k-named-mono.aac", "aac-lc-stereo-44k", 44100, false, 0},
            {"aac-lc-mono-8k-m4a-named-stereo.m4a", "aac-lc-mono-8k", 8000, true, 0},
            {"aac-lc-mono-8k-named-stereo.aac", "aac-lc-mono-8k", 8000, true, 0},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::string folder = "../../vyr/tests/data/audio/";
            const Bytes file = core::test::ReadDataFile(folder + c.name);
            const Bytes ref = core::test::ReadDataFile(folder + c.reference + ".ffmpeg.f32");
            ASSERT_FALSE(file.empty());
            ASSERT_FALSE(ref.empty());
            std::vector<float> expected(ref.size() / 4);
            std::memcpy(expected.data(), ref.data(), ref.size());
            const uint32_t sourceChannels = c.mono ? 1 : 2;
            const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(file.data(), file.size(), c.rate);
            ASSERT_TRUE(data);
            ASSERT_EQ(2u, data->NumberOfChannels());
            EXPECT_EQ(data->length, c.frames != 0 ? c.frames : expected.size() / sourceChannels);
            ASSERT_LE(data->length * sourceChannels, expected.size());
            double peak = 0, silent = 0, heard = 0;
            for (uint64_t i = 0; i < data->length; ++i)
            {
                const float left = data->samples[i], right = data->samples[data->length + i];
                heard = std::max(heard, double(std::fabs(left)));
                if (c.mono)
                {
                    peak = std::max(peak, std::fabs(double(left) - expected[i]));
                    silent = std::max(silent, double(std::fabs(right)));
                }
                else
                    peak = std::max({peak, std::fabs(double(left) - expected[2 * i]),
                                     std::fabs(double(right) - expected[2 * i + 1])});
            }
            EXPECT_GT(heard, 0.05);
            EXPECT_LT(peak, std::ldexp(1.0, -14));
            EXPECT_EQ(0.0, silent);
        }
    }

    // The amplitude of a tone in one channel of interleaved samples (a single DFT bin).
    double AmplitudeAt(const float* samples, uint64_t frames, uint32_t channels, uint32_t channel, double frequency)
    {
        double re = 0, im = 0;
        for (uint64_t i = 0; i < frames; ++i)
        {
            const double w = 2 * 3.14159265358979323846 * frequency * double(i) / 48000;
            re += samples[i * channels + channel] * std::cos(w);
            im -= samples[i * channels + channel] * std::sin(w);
        }
        return 2 * std::sqrt(re * re + im * im) / double(frames);
    }

    // What a media element plays on stereo speakers, through the page's mixer, of the order set's
    // 3.0, 5.0, 5.1, 6.1 and 7.1 (every channel a tone of its own): each channel reaches each
    // speaker at ITU's down-mix weight, measured as the ratio of its tone's amplitude there to its
    // amplitude in its own channel. The centre and each surround channel go at 0.7071 into their
    // side, the back centre at 0.5 into both, the LFE nowhere.
    TEST(AudioFileDecoding, MultichannelSoundReachesStereoSpeakersWithEveryChannel)
    {
        const double tones[8] = {300, 500, 700, 100, 900, 1100, 1300, 1500};
        const double s = 0.70710678, h = 0.5;
        // Per channel, its weight in the left and in the right speaker.
        using Weights = std::vector<std::pair<double, double>>;
        const Weights left{{1, 0}}, right{{0, 1}}, centre{{s, s}}, lfe{{0, 0}}, leftSurround{{s, 0}},
            rightSurround{{0, s}}, backCentre{{h, h}};
        const auto layout = [](std::initializer_list<Weights> channels) {
            Weights all;
            for (const Weights& w : channels)
                all.push_back(w[0]);
            return all;
        };
        const struct
        {
            const char* name;
            Weights weights;
        } cases[] = {
            {"vorbis-order-3.0.ogg", layout({left, right, centre})},
            {"vorbis-order-5.0.ogg", layout({left, right, centre, leftSurround, rightSurround})},
            {"vorbis-order-5.1.ogg", layout({left, right, centre, lfe, leftSurround, rightSurround})},
            {"vorbis-order-6.1.ogg", layout({left, right, centre, lfe, backCentre, leftSurround, rightSurround})},
            {"vorbis-order-7.1.ogg",
             layout({left, right, centre, lfe, leftSurround, rightSurround, leftSurround, rightSurround})},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Bytes file = core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/") + c.name);
            const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(file.data(), file.size(), 48000);
            ASSERT_TRUE(data);
            const uint32_t channels = uint32_t(c.weights.size());
            ASSERT_EQ(channels, data->NumberOfChannels());
            std::vector<float> interleaved(data->length * channels);
            for (uint64_t i = 0; i < data->length; ++i)
                for (uint32_t ch = 0; ch < channels; ++ch)
                    interleaved[i * channels + ch] = data->samples[ch * data->length + i];
            browser::media::AudioMixer mixer;
            ASSERT_EQ(2u, mixer.channels);
            ASSERT_EQ(48000u, mixer.rate);
            browser::media::AudioMixer::Input* input = mixer.AddInput();
            input->Push(interleaved.data(), data->length, channels, 48000, 0);
            std::vector<float> stereo;
            for (const auto& entry : input->queue)
                stereo.insert(stereo.end(), entry.samples.Data(), entry.samples.Data() + entry.samples.Count());
            ASSERT_EQ(stereo.size(), data->length * 2);
            for (uint32_t ch = 0; ch < channels; ++ch)
            {
                const double own = AmplitudeAt(interleaved.data(), data->length, channels, ch, tones[ch]);
                ASSERT_GT(own, 0.05) << "channel " << ch;
                const double heard[2] = {AmplitudeAt(stereo.data(), data->length, 2, 0, tones[ch]) / own,
                                         AmplitudeAt(stereo.data(), data->length, 2, 1, tones[ch]) / own};
                EXPECT_NEAR(heard[0], c.weights[ch].first, 0.03) << "channel " << ch << " on the left";
                EXPECT_NEAR(heard[1], c.weights[ch].second, 0.03) << "channel " << ch << " on the right";
            }
        }
    }

    // What a media element plays on stereo speakers, through the page's mixer, of multichannel files
    // of one tone a slot in every layout their decoders name (AAC channel and program
    // configurations, Vorbis and Opus mappings, FLAC's channel assignments, AC-3's channel modes in
    // raw syncframes and in MP4): each tone reaches each speaker at the weight ffmpeg's default
    // down-mix gives it, which downmix-weights.txt holds as the fixture tool measured it from
    // ffmpeg's decode. The two program configurations of ffmpeg's encoder whose lists do not pair
    // up name no positions, there as here, and mix by channel count. By channel count alone, AAC
    // 6.1's right back channel went to the left (7 channels taken as FL FR FC LFE BC SL SR) and the
    // centre of 4.0 to the left only (4 channels taken as quad).
    TEST(AudioFileDecoding, MultichannelSoundDownMixesByTheStreamsPositions)
    {
        const std::string folder = "../../vyr/tests/data/audio/";
        const std::vector<std::string> lines = TableLines(folder + "downmix-weights.txt");
        ASSERT_FALSE(lines.empty());
        uint32_t files = 0;
        for (const std::string& line : lines)
        {
            std::istringstream fields(line);
            std::string name, named, entry;
            std::getline(fields, name, '\t');
            std::getline(fields, named, '\t');
            SCOPED_TRACE(name);
            struct Tone
            {
                double frequency, left, right;
            };
            std::vector<Tone> tones;
            while (std::getline(fields, entry, '\t'))
            {
                Tone t{};
                char colon1 = 0, colon2 = 0;
                std::istringstream(entry) >> t.frequency >> colon1 >> t.left >> colon2 >> t.right;
                ASSERT_EQ(':', colon2) << entry;
                tones.push_back(t);
            }
            const Bytes file = core::test::ReadDataFile(folder + name);
            ASSERT_FALSE(file.empty());
            const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(file.data(), file.size(), 48000);
            ASSERT_TRUE(data);
            const uint32_t channels = data->NumberOfChannels();
            ASSERT_EQ(tones.size(), channels);
            // Where ffmpeg names no layout, neither does the decoder, and both mix by channel count.
            EXPECT_EQ(named != "unknown", data->layout.IsNamed()) << named;
            std::vector<float> interleaved(data->length * channels);
            for (uint64_t i = 0; i < data->length; ++i)
                for (uint32_t c = 0; c < channels; ++c)
                    interleaved[i * channels + c] = data->samples[c * data->length + i];
            browser::media::AudioMixer mixer;
            ASSERT_EQ(2u, mixer.channels);
            ASSERT_EQ(48000u, mixer.rate);
            browser::media::AudioMixer::Input* input = mixer.AddInput();
            input->Push(interleaved.data(), data->length, channels, 48000, 0, data->layout);
            std::vector<float> stereo;
            for (const auto& queued : input->queue)
                stereo.insert(stereo.end(), queued.samples.Data(), queued.samples.Data() + queued.samples.Count());
            ASSERT_EQ(stereo.size(), data->length * 2);
            for (const Tone& t : tones)
            {
                // The tone's amplitude in the slot that holds it.
                double own = 0;
                for (uint32_t c = 0; c < channels; ++c)
                    own = std::max(own, AmplitudeAt(interleaved.data(), data->length, channels, c, t.frequency));
                ASSERT_GT(own, 0.01) << t.frequency << " Hz";
                EXPECT_NEAR(AmplitudeAt(stereo.data(), data->length, 2, 0, t.frequency) / own, t.left, 0.02)
                    << t.frequency << " Hz on the left";
                EXPECT_NEAR(AmplitudeAt(stereo.data(), data->length, 2, 1, t.frequency) / own, t.right, 0.02)
                    << t.frequency << " Hz on the right";
            }
            ++files;
        }
        EXPECT_GT(files, 30u);
    }

    // The frames of an MP3 file without ID3 tags, each as its header finds it.
    std::vector<Bytes> Mp3Frames(const Bytes& file)
    {
        std::vector<Bytes> frames;
        size_t at = 0;
        vyr::audio::mp3::FrameHeader h;
        while (at + 4 <= file.size() && vyr::audio::mp3::ParseFrameHeader(file.data() + at, h) && h.frameLength != 0 &&
               at + h.frameLength <= file.size())
        {
            frames.emplace_back(file.begin() + long(at), file.begin() + long(at + h.frameLength));
            at += h.frameLength;
        }
        return frames;
    }

    // Matroska of MP3 frames, one a block at the millisecond times a muxer gives them; the last block
    // in a group with its discard padding (a signed integer of four bytes) when there is one.
    Bytes Mp3Matroska(const std::string& docType, const std::vector<Bytes>& frames, uint64_t codecDelay,
                      int64_t discardPadding)
    {
        using namespace media_test;
        const Bytes audio = Cat({Element(0xB5, Big64(0x40E5888000000000)), Uint(0x9F, 2)});
        const Bytes track = Element(0xAE, Cat({Uint(0xD7, 1), Uint(0x73C5, 1), Uint(0x83, 2), Text(0x86, "A_MPEG/L3"),
                                               codecDelay != 0 ? Uint(0x56AA, codecDelay) : Bytes{}, Element(0xE1, audio)}));
        Bytes blocks = Uint(0xE7, 0);
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const int16_t ms = int16_t(std::llround(double(i) * 1152 * 1000 / 44100));
            const Bytes block = Cat({Size(1), Big16(uint16_t(ms)), Bytes{uint8_t(i + 1 == frames.size() && discardPadding ? 0 : 0x80)}, frames[i]});
            if (i + 1 == frames.size() && discardPadding != 0)
                blocks = Cat({blocks, Element(0xA0, Cat({Element(0xA1, block), Element(0x75A2, Big32(uint32_t(discardPadding)))}))});
            else
                blocks = Cat({blocks, Element(0xA3, block)});
        }
        return Cat({Element(0x1A45DFA3, Text(0x4282, docType)),
                    Element(0x18538067, Cat({Element(0x1549A966, Uint(0x2AD7B1, 1000000)), Element(0x1654AE6B, track),
                                             Element(0x1F43B675, blocks)}))});
    }

    // MP3 in Matroska and WebM starts and ends where the gapless decode of the MP3 file does
    // (mpg123's, the reference): past the encoder's delay and the decoder's 529 samples, short of
    // the padding. The delay comes from the container's codec delay when it has one (the end then
    // from the last block's discard padding), else from the LAME tag of the encoder's info frame,
    // the first packet, which holds no sound and is not played. The file's tag says: delay 576,
    // padding 1,170, 13 frames of sound.
    TEST(AudioFileDecoding, Mp3InMatroskaStartsAndEndsWhereTheGaplessDecodeDoes)
    {
        const std::string folder = "../../vyr/tests/data/audio/";
        const Bytes mp3 = core::test::ReadDataFile(folder + "mp3-cbr128-joint.mp3");
        const Bytes ref = core::test::ReadDataFile(folder + "mp3-cbr128-joint.ref");
        ASSERT_FALSE(mp3.empty());
        std::vector<float> expected(ref.size() / 4);
        std::memcpy(expected.data(), ref.data(), ref.size());
        const std::vector<Bytes> frames = Mp3Frames(mp3);
        ASSERT_EQ(frames.size(), 14u);
        const std::vector<Bytes> sound(frames.begin() + 1, frames.end());
        const auto ns = [](int64_t samples) { return int64_t(std::llround(double(samples) * 1e9 / 44100)); };
        const std::pair<const char*, Bytes> files[] = {
            {"mkvmerge's Matroska, which keeps the info frame", core::test::ReadDataFile(folder + "mp3-cbr128-joint.mka")},
            {"WebM with the info frame", Mp3Matroska("webm", frames, 0, 0)},
            {"Matroska with the codec delay and discard padding, no info frame",
             Mp3Matroska("matroska", sound, uint64_t(ns(576 + 529)), ns(1170 - 529))},
            {"the codec delay overrides the tag's", Mp3Matroska("matroska", frames, uint64_t(ns(576 + 529)), ns(1170 - 529))},
        };
        for (const auto& [what, file] : files)
        {
            SCOPED_TRACE(what);
            ASSERT_FALSE(file.empty());
            const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(file.data(), file.size(), 44100);
            ASSERT_TRUE(data);
            ASSERT_EQ(2u, data->NumberOfChannels());
            ASSERT_EQ(data->length, expected.size() / 2);
            double peak = 0;
            for (uint64_t i = 0; i < data->length; ++i)
                for (uint32_t c = 0; c < 2; ++c)
                    peak = std::max(peak, std::fabs(double(data->samples[c * data->length + i]) - expected[i * 2 + c]));
            EXPECT_LT(peak, std::ldexp(1.0, -14));
        }
        // Without a codec delay or a tag nothing says where the sound starts: every sample plays.
        const Bytes untagged = Mp3Matroska("matroska", sound, 0, 0);
        const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(untagged.data(), untagged.size(), 44100);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->length, 13u * 1152);
    }

    // Seeded byte flips, noise runs and cuts of the AAC files: every one gives a buffer or none,
    // never a crash or a hang.
    TEST(AudioFileDecoding, DamagedAacFilesGiveAnAnswer)
    {
        std::mt19937 rng(66);
        for (const char* name : {"aac-lc-stereo-44k.aac", "aac-lc-5.1-48k.aac", "aac-lc-stereo-44k-m4a.m4a", "aac-lc-stereo-44k-mka.mka"})
        {
            const Bytes original = core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/") + name);
            ASSERT_FALSE(original.empty());
            for (int round = 0; round < 24; ++round)
            {
                Bytes m = original;
                if (round % 3 == 0)
                    for (int i = 0; i < 1 + int(rng() % 8); ++i)
                        m[rng() % m.size()] ^= uint8_t(1u << (rng() % 8));
                else if (round % 3 == 1)
                {
                    const size_t at = rng() % m.size();
                    for (size_t i = at; i < std::min(m.size(), at + 1 + rng() % 64); ++i)
                        m[i] = uint8_t(rng());
                }
                else
                    m.resize(rng() % m.size());
                const core::RCPtr<AudioBufferData> data = browser::webaudio::DecodeAudioFile(m.data(), m.size(), 44100);
                if (data)
                {
                    for (uint64_t i = 0; i < data->samples.Count(); ++i)
                        ASSERT_TRUE(std::isfinite(data->samples[i])) << name << " round " << round;
                }
            }
        }
    }
}

namespace
{
    using browser::webaudio::AudioBufferData;
    using Bytes = std::vector<uint8_t>;

    std::vector<float> FloatFile(const std::string& path)
    {
        const Bytes raw = core::test::ReadDataFile(path);
        std::vector<float> out(raw.size() / 4);
        std::memcpy(out.data(), raw.data(), out.size() * 4);
        return out;
    }

    // MP3 files decode whole by their first bytes (an MPEG sync or an ID3 tag), with the gapless
    // length and the samples of the reference decoder (mpg123) within the full-accuracy bound.
    TEST(AudioFileDecoding, Mp3FilesDecodeWithTheirGaplessLength)
    {
        for (const char* name : {"mp3-cbr128-joint", "mp3-vbr-v2", "mp3-22k-mono"})
        {
            SCOPED_TRACE(name);
            const std::string base = std::string("../../vyr/tests/data/audio/") + name;
            const Bytes plain = core::test::ReadDataFile(base + ".mp3");
            ASSERT_FALSE(plain.empty());
            const std::vector<float> reference = FloatFile(base + ".ref");
            const Bytes tagged = [&] {
                Bytes t = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
                t.resize(30, 0);
                t.insert(t.end(), plain.begin(), plain.end());
                return t;
            }();
            for (const Bytes* file : {&plain, &tagged})
            {
                const core::RCPtr<AudioBufferData> decoded = browser::webaudio::DecodeAudioFile(
                    file->data(), file->size(), std::strstr(name, "22k") != nullptr ? 22050 : 44100);
                ASSERT_TRUE(decoded);
                const uint32_t channels = decoded->NumberOfChannels();
                ASSERT_EQ(reference.size(), decoded->length * channels);
                double largest = 0;
                for (uint64_t i = 0; i < decoded->length; ++i)
                    for (uint32_t c = 0; c < channels; ++c)
                        largest = std::max(largest, std::fabs(double(decoded->samples[c * decoded->length + i]) -
                                                              reference[i * channels + c]));
                EXPECT_LE(largest, std::ldexp(1.0, -14));
            }
        }
        // A Layer II file gets no answer, and neither does a damaged MPEG sync.
        Bytes layer2(834, 0);
        for (size_t at : {size_t(0), size_t(417)})
        {
            layer2[at] = 0xFF;
            layer2[at + 1] = 0xFD;
            layer2[at + 2] = 0x80;
        }
        EXPECT_FALSE(browser::webaudio::DecodeAudioFile(layer2.data(), layer2.size(), 44100));
        const uint8_t sync[8] = {0xFF, 0xFB, 0x90, 0x64};
        EXPECT_FALSE(browser::webaudio::DecodeAudioFile(sync, sizeof sync, 44100));
    }

    // The MP3 tracks of Matroska and MP4 files play through the media pipeline's MP3 decoder.
    TEST(AudioFileDecoding, Mp3TracksOfContainers)
    {
        const Bytes mka = core::test::ReadDataFile("data/media/mp3.mka");
        const Bytes mp4 = core::test::ReadDataFile("data/media/mp3.mp4");
        ASSERT_FALSE(mka.empty());
        ASSERT_FALSE(mp4.empty());
        const core::RCPtr<AudioBufferData> fromMka = browser::webaudio::DecodeMediaContainer(mka.data(), mka.size());
        const core::RCPtr<AudioBufferData> fromMp4 = browser::webaudio::DecodeMediaContainer(mp4.data(), mp4.size());
        ASSERT_TRUE(fromMka);
        ASSERT_TRUE(fromMp4);
        EXPECT_EQ(2u, fromMka->NumberOfChannels());
        EXPECT_EQ(44100.0f, fromMka->sampleRate);
        // 21 frames of 1152 samples; the MP4 file's edit list may cut the encoder delay.
        EXPECT_EQ(21u * 1152, fromMka->length);
        EXPECT_LE(fromMp4->length, fromMka->length);
        EXPECT_GE(fromMp4->length, 22050u);
        // A sine of amplitude 1/8 upmixed 3 dB down: ffmpeg's decode of the file measures an RMS of
        // 0.059345 over these samples.
        double sum = 0;
        for (uint64_t i = 4000; i < 20000; ++i)
            sum += double(fromMka->samples[i]) * fromMka->samples[i];
        EXPECT_NEAR(std::sqrt(sum / 16000), 0.059345, 1e-5);
        // The MP4 samples are the Matroska samples from some offset on.
        const uint64_t offset = fromMka->length - fromMp4->length;
        bool matched = false;
        for (uint64_t shift = 0; shift <= offset && !matched; ++shift)
        {
            matched = true;
            for (uint64_t i = 2000; i < 2100 && matched; ++i)
                matched = std::fabs(fromMp4->samples[i] - fromMka->samples[i + shift]) < 1e-6f;
        }
        EXPECT_TRUE(matched);
    }

    // Seeded mutations of MP3 files and of MP3 tracks in MP4 and Matroska: an answer each.
    TEST(AudioFileDecoding, HostileMp3InputGetsAnAnswer)
    {
        std::mt19937 random(268);
        const Bytes files[] = {core::test::ReadDataFile("../../vyr/tests/data/audio/mp3-vbr-v2.mp3"),
                               core::test::ReadDataFile("data/media/mp3.mp4"), core::test::ReadDataFile("data/media/mp3.mka")};
        for (size_t f = 0; f < 3; ++f)
        {
            ASSERT_FALSE(files[f].empty());
            for (int round = 0; round < 120; ++round)
            {
                Bytes mutated = files[f];
                const int flips = 1 + int(random() % 8);
                for (int i = 0; i < flips; ++i)
                    mutated[random() % mutated.size()] = uint8_t(random());
                if (round % 4 == 3)
                    mutated.resize(random() % mutated.size());
                const core::RCPtr<AudioBufferData> decoded =
                    f == 0 ? browser::webaudio::DecodeAudioFile(mutated.data(), mutated.size(), 44100)
                           : browser::webaudio::DecodeMediaContainer(mutated.data(), mutated.size());
                if (decoded)
                {
                    ASSERT_LE(decoded->length, (mutated.size() / 24 + 1) * 1152);
                }
            }
        }
    }

    // AC-3: a raw file through the AC-3 reader, and the same syncframes as tracks of MP4 and
    // Matroska through the media pipeline, all alike: 3/2 with LFE as six channels at 48 kHz.
    TEST(AudioFileDecoding, AC3FilesAndTracks)
    {
        const Bytes raw = core::test::ReadDataFile("../../vyr/tests/data/audio/ac3-5.1-48k-640.ac3");
        ASSERT_FALSE(raw.empty());
        const core::RCPtr<AudioBufferData> file = browser::webaudio::OpenAudioFileReader(raw.data(), raw.size());
        ASSERT_TRUE(file);
        EXPECT_EQ(6u, file->NumberOfChannels());
        EXPECT_EQ(48000.0f, file->sampleRate);
        EXPECT_EQ(raw.size() / 2560 * 1536, file->length);
        ASSERT_TRUE(browser::webaudio::DecodeAudioFile(raw.data(), raw.size(), 48000));
        for (const char* name : {"data/media/ac3.mp4", "data/media/ac3.mka"})
        {
            SCOPED_TRACE(name);
            const Bytes media = core::test::ReadDataFile(name);
            ASSERT_FALSE(media.empty());
            const core::RCPtr<AudioBufferData> track = browser::webaudio::DecodeMediaContainer(media.data(), media.size());
            ASSERT_TRUE(track);
            EXPECT_EQ(6u, track->NumberOfChannels());
            EXPECT_EQ(48000.0f, track->sampleRate);
            ASSERT_EQ(file->length, track->length);
            for (uint64_t i = 0; i < file->samples.Count(); ++i)
                ASSERT_EQ(file->samples[i], track->samples[i]) << i;
        }
    }

    // Seeded mutations of the AC-3 file and tracks: an answer each, no crash.
    TEST(AudioFileDecoding, MutatedAC3)
    {
        uint32_t seed = 68;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (const char* name : {"../../vyr/tests/data/audio/ac3-5.1-48k-640.ac3", "data/media/ac3.mp4",
                                 "data/media/ac3.mka"})
        {
            const Bytes original = core::test::ReadDataFile(name);
            ASSERT_FALSE(original.empty());
            for (int round = 0; round < 40; ++round)
            {
                Bytes bytes = original;
                for (uint32_t i = 0, n = 1 + next() % 6; i < n; ++i)
                    bytes[next() % bytes.size()] ^= uint8_t(1u << (next() % 8));
                if (round % 5 == 4)
                    bytes.resize(next() % bytes.size() + 1);
                const core::RCPtr<AudioBufferData> out = browser::webaudio::DecodeAudioFile(bytes.data(), bytes.size(), 48000);
                if (out)
                {
                    EXPECT_LE(out->NumberOfChannels(), 6u);
                }
            }
        }
    }
}
}
