#include "browser/media/AudioPipeline.h"
#include "browser/media/SourceBufferState.h"
#include "vyr/audio/aac/AACReader.h"
#include "vyr/audio/ac3/AC3Reader.h"
#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/mp3/Decoder.h"
#include "vyr/audio/vorbis/VorbisDecoder.h"

#include "core/MemoryStream.h"
#include "core/AsyncScheduler.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace audio_pipeline_tests
{
namespace
{
    using browser::media::AudioPipeline;
    using browser::media::CodedFrame;
    using browser::media::MediaTrack;
    using Bytes = std::vector<uint8_t>;

    std::vector<Bytes> OggStreamPackets(const Bytes& file)
    {
        std::vector<Bytes> packets;
        Bytes current;
        size_t at = 0;
        while (at + 27 <= file.size())
        {
            const uint32_t segments = file[at + 26];
            size_t body = at + 27 + segments;
            for (uint32_t s = 0; s < segments; ++s)
            {
                const uint8_t lace = file[at + 27 + s];
                current.insert(current.end(), file.begin() + long(body), file.begin() + long(body + lace));
                body += lace;
                if (lace < 255)
                {
                    packets.push_back(current);
                    current.clear();
                }
            }
            at = body;
        }
        return packets;
    }

    void AddFrame(MediaTrack& track, int64_t pts, const uint8_t* bytes, size_t size, int64_t discardPadding = 0)
    {
        CodedFrame frame;
        frame.trackId = 1;
        frame.pts = frame.dts = pts;
        frame.key = true;
        frame.discardPadding = discardPadding;
        frame.data.InsertRange(frame.data.Data(), bytes, bytes + size);
        track.frames.PushBack(std::move(frame));
    }

    // A Vorbis track built from an Ogg file's packets: codec private data in Xiph lacing, one
    // frame per audio packet stamped with the time its output starts.
    struct VorbisTrack
    {
        MediaTrack track;
        std::vector<float> expected;
        uint32_t rate = 0;
        uint32_t channels = 0;

        explicit VorbisTrack(const char* name)
        {
            const std::vector<Bytes> packets =
                OggStreamPackets(core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/") + name));
            EXPECT_GT(packets.size(), 5u);
            Bytes lacing = {2};
            for (int i = 0; i < 2; ++i)
            {
                size_t n = packets[i].size();
                for (; n >= 255; n -= 255)
                    lacing.push_back(255);
                lacing.push_back(uint8_t(n));
            }
            for (int i = 0; i < 3; ++i)
                lacing.insert(lacing.end(), packets[i].begin(), packets[i].end());
            track.info.id = 1;
            track.info.kind = 1;
            track.info.codecId = core::String("A_VORBIS");
            track.info.codecPrivate.InsertRange(track.info.codecPrivate.Data(), lacing.data(), lacing.data() + lacing.size());

            vyr::audio::vorbis::VorbisDecoder decoder;
            vyr::audio::vorbis::ParseVorbisHeaders(decoder,
                                                   vyr::audio::vorbis::SplitXiphLacedHeaders(lacing.data(), lacing.size()));
            rate = decoder.setup->info.sampleRate;
            channels = decoder.setup->info.channels;
            std::vector<float> out(size_t(decoder.setup->info.longBlockSize / 2) * channels);
            uint64_t total = 0;
            for (size_t i = 3; i < packets.size(); ++i)
            {
                // The first packet only starts the overlap; it sorts before the second.
                const int64_t pts = i == 3 ? -1 : int64_t(std::llround(double(total) * 1e9 / rate));
                AddFrame(track, pts, packets[i].data(), packets[i].size());
                const uint32_t frames =
                    vyr::audio::vorbis::DecodeVorbisPacket(decoder, packets[i].data(), packets[i].size(), out.data());
                expected.insert(expected.end(), out.begin(), out.begin() + long(frames) * channels);
                total += frames;
            }
        }
    };

    std::vector<float> DecodeAll(AudioPipeline& pipeline, MediaTrack& track, std::vector<int64_t>* stamps = nullptr)
    {
        std::vector<float> samples;
        for (const CodedFrame& frame : track.frames)
        {
            const AudioPipeline::Decoded decoded = pipeline.DecodeFrame(frame);
            if (stamps != nullptr && !decoded.samples.IsEmpty())
                stamps->push_back(decoded.timestamp);
            samples.insert(samples.end(), decoded.samples.Data(), decoded.samples.Data() + decoded.samples.Count());
        }
        return samples;
    }

    // An AAC track made of an ADTS file's raw data blocks, with the AudioSpecificConfig its headers
    // describe, one frame per block stamped with the time of its output.
    struct AacTrack
    {
        MediaTrack track;
        std::vector<float> expected;

        AacTrack(const char* name, const Bytes& config)
        {
            const Bytes file = core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/") + name + ".aac");
            const Bytes ref = core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/") + name + ".ffmpeg.f32");
            expected.resize(ref.size() / 4);
            std::memcpy(expected.data(), ref.data(), ref.size());
            track.info.id = 1;
            track.info.kind = 1;
            track.info.codecId = core::String("A_AAC");
            track.info.codecPrivate.InsertRange(track.info.codecPrivate.Data(), config.data(), config.data() + config.size());
            size_t at = 0;
            int64_t index = 0;
            vyr::audio::aac::AdtsHeader h;
            while (vyr::audio::aac::ParseAdtsHeader(file.data() + at, file.size() - at, h) && at + h.frameLength <= file.size())
            {
                AddFrame(track, std::llround(double(index++) * 1024 * 1e9 / h.samplingFrequency), file.data() + at + h.headerLength,
                         h.frameLength - h.headerLength);
                at += h.frameLength;
            }
        }
    };

    TEST(AudioPipeline, AacTracksDecodeWithinFullAccuracyAndConcealDamage)
    {
        AacTrack source("aac-lc-stereo-44k", {0x12, 0x10});
        AudioPipeline pipeline(&source.track, nullptr);
        ASSERT_TRUE(pipeline.ready);
        EXPECT_EQ(pipeline.rate, 44100u);
        EXPECT_EQ(pipeline.channels, 2u);
        std::vector<float> out = DecodeAll(pipeline, source.track);
        ASSERT_EQ(out.size(), source.expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], source.expected[i], std::ldexp(1.0, -14)) << i;

        // A damaged frame is concealed in place: every frame still gives 1024 samples.
        source.track.frames[5].data[3] ^= 0xFF;
        source.track.frames[5].data.Resize(2);
        pipeline.Seek(0);
        out = DecodeAll(pipeline, source.track);
        EXPECT_EQ(out.size(), source.expected.size());
        // The last frame's padding trims its end.
        source.track.frames[source.track.frames.Count() - 1].discardPadding = 16417234;
        pipeline.Seek(0);
        EXPECT_EQ(DecodeAll(pipeline, source.track).size(), source.expected.size() - 724 * 2);

        // A configuration the decoder refuses (SSR), and none at all, make no pipeline.
        AacTrack ssr("aac-lc-stereo-44k", {0x1A, 0x10});
        EXPECT_FALSE(AudioPipeline(&ssr.track, nullptr).ready);
        AacTrack empty("aac-lc-stereo-44k", {});
        EXPECT_FALSE(AudioPipeline(&empty.track, nullptr).ready);
        EXPECT_TRUE(browser::media::IsSupportedAudioTrack(source.track.info));
        EXPECT_FALSE(browser::media::IsSupportedAudioTrack(ssr.track.info));
    }

    TEST(AudioPipeline, VorbisTracksDecodeAsTheirDecoderDoes)
    {
        VorbisTrack source("vorbis-stereo-q6.ogg");
        AudioPipeline pipeline(&source.track, nullptr);
        ASSERT_TRUE(pipeline.ready);
        EXPECT_EQ(source.rate, pipeline.rate);
        EXPECT_EQ(source.channels, pipeline.channels);
        EXPECT_EQ(source.expected, DecodeAll(pipeline, source.track));
        EXPECT_FALSE(pipeline.DecodeAhead(1000000000));
    }

    // A configuration its decoder cannot play is refused at set-up, as one it throws on is, so
    // that the element ends in a decode error rather than playing silence: Vorbis headers of no
    // channels or rate 0, AAC of object type 0 and AAC whose frames fill no layout of the
    // configuration, MP3 of more than two channels or rate 0.
    TEST(AudioPipeline, ConfigurationsItCannotPlayAreRefused)
    {
        const auto Adopt = [](MediaTrack& to, const MediaTrack& from) {
            to.info = from.info;
            to.frames = from.frames;
        };
        struct Case
        {
            const char* name;
            std::function<void(MediaTrack&)> make;
        };
        // The Vorbis identification header's channel count and rate, after its type, name and
        // version.
        const auto vorbis = [Adopt](uint64_t offset, uint64_t size) {
            return [Adopt, offset, size](MediaTrack& track) {
                Adopt(track, VorbisTrack("vorbis-stereo-q6.ogg").track);
                core::Array<uint8_t>& data = track.info.codecPrivate;
                for (uint64_t i = 0; i + 7 <= data.Count(); ++i)
                    if (data[i] == 1 && std::memcmp(data.Data() + i + 1, "vorbis", 6) == 0)
                    {
                        std::memset(data.Data() + i + offset, 0, size);
                        return;
                    }
                ADD_FAILURE() << "no identification header";
            };
        };
        const auto mp3 = [](uint32_t channels, double rate) {
            return [channels, rate](MediaTrack& track) {
                track.info.codecId = core::String("A_MPEG/L3");
                track.info.channels = channels;
                track.info.samplingFrequency = rate;
            };
        };
        const Case cases[] = {
            {"Vorbis of no channels", vorbis(11, 1)},
            {"Vorbis at rate 0", vorbis(12, 4)},
            // Object type 0 at 44.1 kHz in stereo.
            {"AAC of object type 0", [Adopt](MediaTrack& track) { Adopt(track, AacTrack("aac-lc-stereo-44k", {0x02, 0x10}).track); }},
            // Stereo frames under a 7.1 configuration.
            {"AAC frames filling no layout", [Adopt](MediaTrack& track) { Adopt(track, AacTrack("aac-lc-stereo-44k", {0x12, 0x38}).track); }},
            {"MP3 of six channels", mp3(6, 48000)},
            {"MP3 at rate 0", mp3(2, 0)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            MediaTrack track;
            track.info.id = 1;
            track.info.kind = 1;
            c.make(track);
            AudioPipeline pipeline(&track, nullptr);
            EXPECT_FALSE(pipeline.ready);
            EXPECT_TRUE(pipeline.refused);
            EXPECT_FALSE(pipeline.refusal.IsEmpty());
        }
    }

    // A seek decodes from a pre-roll before the position and keeps output from the position on;
    // discard padding trims a block's end.
    TEST(AudioPipeline, SeekPreRollAndTrimming)
    {
        VorbisTrack source("vorbis-mono-q3.ogg");
        AudioPipeline pipeline(&source.track, nullptr);
        ASSERT_TRUE(pipeline.ready);
        const int64_t position = 250000000;
        pipeline.Seek(position);
        ASSERT_TRUE(pipeline.haveLast);
        EXPECT_LE(pipeline.lastTimestamp + 1, position - pipeline.vorbisPreRoll);
        std::vector<float> samples;
        std::vector<int64_t> stamps;
        bool first = true;
        for (uint64_t i = source.track.FrameAtOrAfter(pipeline.lastTimestamp + 1); i < source.track.frames.Count(); ++i)
        {
            const AudioPipeline::Decoded decoded = pipeline.DecodeFrame(source.track.frames[i]);
            if (decoded.samples.IsEmpty())
                continue;
            if (first)
            {
                EXPECT_NEAR(double(position), double(decoded.timestamp), 1e9 / source.rate);
            }
            first = false;
            samples.insert(samples.end(), decoded.samples.Data(), decoded.samples.Data() + decoded.samples.Count());
        }
        const size_t skipped = size_t(std::llround(double(position) * source.rate / 1e9));
        ASSERT_EQ(source.expected.size() - skipped, samples.size());
        // The pre-roll settled the decoder: the kept samples are the whole decode's.
        for (size_t i = 0; i < samples.size(); i += 101)
            EXPECT_NEAR(source.expected[skipped + i], samples[i], 1e-6) << i;

        // 2 ms of discard padding at 48 kHz removes the last 96 samples of a PCM block.
        MediaTrack pcm;
        pcm.info.codecId = core::String("A_PCM/INT/LIT");
        pcm.info.channels = 1;
        pcm.info.samplingFrequency = 48000;
        std::vector<uint8_t> bytes(2 * 480, 0);
        AddFrame(pcm, 0, bytes.data(), bytes.size(), 2000000);
        AudioPipeline pcmPipeline(&pcm, nullptr);
        ASSERT_TRUE(pcmPipeline.ready);
        EXPECT_EQ(480u - 96u, pcmPipeline.DecodeFrame(pcm.frames[0]).samples.Count());
    }

    TEST(AudioPipeline, PcmFormats)
    {
        struct Case
        {
            const char* codec;
            uint32_t bits;
            bool bigEndianFloat;
            Bytes bytes;
            bool ready;
            float first;
        };
        const Case cases[] = {
            {"A_PCM/INT/BIG", 24, false, {0x80, 0x00, 0x00}, true, -1.0f},
            {"A_PCM/INT/LIT", 24, false, {0xFF, 0xFF, 0x7F}, true, float(8388607.0 / 8388608.0)},
            {"A_PCM/INT/LIT", 8, false, {0x80}, true, 0.0f},
            {"A_PCM/INT/LIT", 0, false, {0x00, 0x80}, true, -1.0f},
            {"A_PCM/FLOAT/IEEE", 0, false, {0x00, 0x00, 0x00, 0x3F}, true, 0.5f},
            {"A_PCM/FLOAT/IEEE", 32, true, {0x3F, 0x00, 0x00, 0x00}, true, 0.5f},
            {"A_PCM/FLOAT/IEEE", 64, false, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}, true, -0.5f},
            {"A_PCM/INT/LIT", 12, false, {0, 0}, false, 0},
            {"A_PCM/FLOAT/IEEE", 16, false, {0, 0}, false, 0},
            {"A_OPUS", 0, false, {0}, false, 0},
            {"A_FLAC", 0, false, {0}, false, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.codec);
            MediaTrack track;
            track.info.codecId = core::String(c.codec);
            track.info.channels = 1;
            track.info.samplingFrequency = 44100;
            track.info.bitDepth = c.bits;
            track.info.bigEndianFloat = c.bigEndianFloat;
            AddFrame(track, 0, c.bytes.data(), c.bytes.size());
            AudioPipeline pipeline(&track, nullptr);
            EXPECT_EQ(c.ready, pipeline.ready);
            if (!c.ready)
                continue;
            const AudioPipeline::Decoded decoded = pipeline.DecodeFrame(track.frames[0]);
            ASSERT_EQ(1u, decoded.samples.Count());
            EXPECT_EQ(c.first, decoded.samples[0]);
        }
    }

    // Decoding ahead on the scheduler gives the same blocks as decoding on the caller's thread, in
    // batches of at most 256 frames, and a cancelled task stops between frames.
    TEST(AudioPipeline, DecodeAheadRunsOnTheScheduler)
    {
        VorbisTrack source("vorbis-stereo-clicks.ogg");
        core::AsyncScheduler scheduler(2);
        AudioPipeline pipeline(&source.track, &scheduler);
        ASSERT_TRUE(pipeline.ready);
        std::vector<float> samples;
        int batches = 0;
        while (pipeline.DecodeAhead(INT64_MAX))
        {
            ++batches;
            pipeline.task.Wait();
            ASSERT_TRUE(pipeline.task.Result().HasValue());
            for (const AudioPipeline::Decoded& block : *pipeline.task.Result())
                samples.insert(samples.end(), block.samples.Data(), block.samples.Data() + block.samples.Count());
            pipeline.task = {};
        }
        EXPECT_GE(batches, 1);
        EXPECT_EQ(source.expected, samples);

        pipeline.Seek(0);
        EXPECT_TRUE(pipeline.DecodeAhead(INT64_MAX));
        pipeline.CancelDecodeAhead();
        EXPECT_TRUE(pipeline.task.IsNull());
    }

    // A refusal made by a decode-ahead task that a seek cancels goes with the task's frames: the
    // decode from the seek's position on good packets has nothing to report.
    TEST(AudioPipeline, ACancelledDecodeAheadLeavesNoRefusal)
    {
        VorbisTrack source("vorbis-stereo-clicks.ogg");
        ASSERT_GT(source.track.frames.Count(), 40u);
        // The first ten packets say they are no audio packets.
        for (uint64_t i = 0; i < 10; ++i)
            source.track.frames[i].data[0] = 1;
        core::AsyncScheduler scheduler(2);
        AudioPipeline pipeline(&source.track, &scheduler);
        ASSERT_TRUE(pipeline.ready);
        ASSERT_TRUE(pipeline.DecodeAhead(source.track.frames[5].pts));
        pipeline.task.Wait();
        pipeline.Seek(source.track.frames[30].pts);
        EXPECT_TRUE(pipeline.task.IsNull());
        EXPECT_FALSE(pipeline.refused);
        ASSERT_TRUE(pipeline.DecodeAhead(INT64_MAX));
        pipeline.task.Wait();
        ASSERT_TRUE(pipeline.task.Result().HasValue());
        EXPECT_FALSE(pipeline.task.Result()->IsEmpty());
        EXPECT_FALSE(pipeline.refused);
        pipeline.task = {};

        // Refused by a task that was let finish, the track stays refused across a seek.
        AudioPipeline refusing(&source.track, &scheduler);
        ASSERT_TRUE(refusing.DecodeAhead(source.track.frames[5].pts));
        refusing.task.Wait();
        refusing.task = {};
        EXPECT_TRUE(refusing.refused);
        refusing.Seek(source.track.frames[30].pts);
        EXPECT_TRUE(refusing.refused);
    }

    // The frames of an MP3 file without tags, each as found by its header.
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

    // Packets of one or several MP3 frames decode as the streaming decoder decodes the frames; a
    // packet whose first frame is no frame becomes one concealed frame, and a frame of another
    // rate ends its packet.
    TEST(AudioPipeline, Mp3PacketsDecodeFrameByFrame)
    {
        const std::vector<Bytes> frames = Mp3Frames(core::test::ReadDataFile("../../vyr/tests/data/audio/mp3-no-tag.mp3"));
        ASSERT_GT(frames.size(), 10u);
        std::vector<float> expected;
        {
            std::unique_ptr<vyr::audio::mp3::Decoder> decoder = vyr::audio::mp3::CreateDecoder();
            std::vector<float> out(2304);
            for (const Bytes& f : frames)
            {
                const uint32_t n = vyr::audio::mp3::DecodeFrame(*decoder, f.data(), f.size(), out.data());
                expected.insert(expected.end(), out.begin(), out.begin() + long(n) * 2);
            }
        }
        for (size_t perPacket : {size_t(1), size_t(3)})
        {
            MediaTrack track;
            track.info.id = 1;
            track.info.kind = 1;
            track.info.codecId = core::String("A_MPEG/L3");
            track.info.channels = 2;
            track.info.samplingFrequency = 22050;
            for (size_t i = 0; i < frames.size(); i += perPacket)
            {
                Bytes packet;
                for (size_t j = i; j < i + perPacket && j < frames.size(); ++j)
                    packet.insert(packet.end(), frames[j].begin(), frames[j].end());
                AddFrame(track, int64_t(i) * 576 * 1000000000 / 22050, packet.data(), packet.size());
            }
            AudioPipeline pipeline(&track, nullptr);
            ASSERT_TRUE(pipeline.ready);
            EXPECT_EQ(22050u, pipeline.rate);
            EXPECT_EQ(2u, pipeline.channels);
            EXPECT_EQ(expected, DecodeAll(pipeline, track)) << perPacket << " frames a packet";
        }

        MediaTrack track;
        track.info.id = 1;
        track.info.kind = 1;
        track.info.codecId = core::String("A_MPEG/L3");
        AddFrame(track, 0, frames[0].data(), frames[0].size());
        const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        AddFrame(track, 26000000, junk, sizeof junk);
        Bytes mixed = frames[2];
        // A 44.1 kHz MPEG-1 header after it: the packet ends there.
        const uint8_t other[4] = {0xFF, 0xFB, 0x90, 0x64};
        mixed.insert(mixed.end(), other, other + 4);
        mixed.resize(mixed.size() + 413, 0);
        AddFrame(track, 52000000, mixed.data(), mixed.size());
        AudioPipeline pipeline(&track, nullptr);
        ASSERT_TRUE(pipeline.ready) << "the first frame gives the channels and rate";
        EXPECT_EQ(22050u, pipeline.rate);
        EXPECT_EQ(576u * 2, pipeline.DecodeFrame(track.frames[0]).samples.Count());
        EXPECT_EQ(576u * 2, pipeline.DecodeFrame(track.frames[1]).samples.Count()) << "concealed";
        EXPECT_EQ(576u * 2, pipeline.DecodeFrame(track.frames[2]).samples.Count());
    }

    // AC-3 packets: each syncframe gives 1536 frames in the packet's first layout; a damaged
    // syncframe and a packet without one are concealed; E-AC-3 is stepped over; a seek starts
    // the decoder afresh.
    TEST(AudioPipeline, AC3Packets)
    {
        const Bytes stereo = core::test::ReadDataFile("../../vyr/tests/data/audio/ac3-stereo-48k-coupling.ac3");
        const Bytes surround = core::test::ReadDataFile("../../vyr/tests/data/audio/ac3-5.1-48k-640.ac3");
        ASSERT_EQ(stereo.size(), 768u);
        ASSERT_EQ(surround.size(), 5120u);
        auto readerDecode = [](const Bytes& file) {
            core::MemoryStream stream(file.data(), file.size());
            vyr::audio::ac3::AC3Reader reader(stream);
            vyr::audio::PcmBuffer pcm;
            reader.DecodeAll(pcm);
            const float* f = reinterpret_cast<const float*>(pcm.Data());
            return std::vector<float>(f, f + pcm.Bytes().Count() / 4);
        };
        const std::vector<float> stereoPcm = readerDecode(stereo);

        MediaTrack track;
        track.info.id = 1;
        track.info.kind = 1;
        track.info.codecId = core::String("A_AC3");
        AddFrame(track, 0, stereo.data(), 384);
        AddFrame(track, 32000000, stereo.data() + 384, 384);
        AudioPipeline pipeline(&track, nullptr);
        ASSERT_TRUE(pipeline.ready);
        EXPECT_EQ(stereoPcm, DecodeAll(pipeline, track));

        // After a seek to the start the same packets decode the same again.
        pipeline.Seek(0);
        EXPECT_EQ(stereoPcm, DecodeAll(pipeline, track));

        // Two syncframes in one packet with an E-AC-3 syncframe between them.
        Bytes eac3(64, 0);
        eac3[0] = 0x0B, eac3[1] = 0x77, eac3[3] = 31, eac3[5] = 16 << 3;
        Bytes joined(stereo.begin(), stereo.begin() + 384);
        joined.insert(joined.end(), eac3.begin(), eac3.end());
        joined.insert(joined.end(), stereo.begin() + 384, stereo.end());
        pipeline.Seek(0);
        CodedFrame packet;
        packet.data.InsertRange(packet.data.Data(), joined.data(), joined.data() + joined.size());
        AudioPipeline::Decoded both = pipeline.DecodeFrame(packet);
        EXPECT_EQ(both.channels, 2u);
        EXPECT_EQ(both.rate, 48000u);
        EXPECT_EQ(std::vector<float>(both.samples.Data(), both.samples.Data() + both.samples.Count()), stereoPcm);

        // A damaged syncframe: the tail of the one before, then silence.
        Bytes damaged(stereo.begin() + 384, stereo.end());
        damaged[100] ^= 0x40;
        CodedFrame bad;
        bad.data.InsertRange(bad.data.Data(), damaged.data(), damaged.data() + damaged.size());
        pipeline.Seek(0);
        pipeline.DecodeFrame(track.frames[0]);
        AudioPipeline::Decoded concealed = pipeline.DecodeFrame(bad);
        ASSERT_EQ(concealed.samples.Count(), 1536u * 2);
        for (uint64_t i = 256 * 2; i < concealed.samples.Count(); ++i)
            ASSERT_EQ(concealed.samples[i], 0.0f);
        // A packet without a syncframe: one concealed syncframe in the layout last seen.
        CodedFrame junk;
        const uint8_t noise[20] = {1, 2, 3};
        junk.data.InsertRange(junk.data.Data(), noise, noise + sizeof noise);
        AudioPipeline::Decoded filled = pipeline.DecodeFrame(junk);
        EXPECT_EQ(filled.samples.Count(), 1536u * 2);
        EXPECT_EQ(filled.channels, 2u);

        // The layout follows the packets: six channels for 3/2 with LFE.
        CodedFrame wide;
        wide.data.InsertRange(wide.data.Data(), surround.data(), surround.data() + 2560);
        AudioPipeline::Decoded six = pipeline.DecodeFrame(wide);
        EXPECT_EQ(six.channels, 6u);
        EXPECT_EQ(six.samples.Count(), 1536u * 6);
    }

    TEST(AudioPipeline, HostileMp3PacketsGetAnAnswer)
    {
        const std::vector<Bytes> frames = Mp3Frames(core::test::ReadDataFile("../../vyr/tests/data/audio/mp3-no-tag.mp3"));
        ASSERT_GT(frames.size(), 4u);
        std::mt19937 random(68);
        MediaTrack track;
        track.info.id = 1;
        track.info.kind = 1;
        track.info.codecId = core::String("A_MPEG/L3");
        track.info.channels = 2;
        track.info.samplingFrequency = 22050;
        for (int round = 0; round < 400; ++round)
        {
            Bytes packet = frames[size_t(round) % frames.size()];
            const int flips = 1 + int(random() % 6);
            for (int i = 0; i < flips; ++i)
                packet[random() % packet.size()] = uint8_t(random());
            packet.resize(random() % (packet.size() + 1));
            AddFrame(track, int64_t(round) * 26000000, packet.data(), packet.size());
        }
        AudioPipeline pipeline(&track, nullptr);
        ASSERT_TRUE(pipeline.ready);
        for (const CodedFrame& frame : track.frames)
        {
            const AudioPipeline::Decoded decoded = pipeline.DecodeFrame(frame);
            ASSERT_LE(decoded.samples.Count(), uint64_t(frame.data.Count() / 24 + 1) * 1152 * 2);
        }
    }

    // An Opus track from an Ogg Opus file's packets (the identification header as codec private
    // data, no codec delay of the container): the header's pre-skip is trimmed, the samples are
    // opusdec's, a damaged packet is concealed for its duration and a seek starts the decoder again.
    TEST(AudioPipeline, OpusTracks)
    {
        const std::string folder = "../../vyr/tests/data/audio/";
        const std::vector<Bytes> packets = OggStreamPackets(core::test::ReadDataFile(folder + "opus-celt-stereo-lowdelay.opus"));
        ASSERT_GT(packets.size(), 5u);
        const Bytes bytes = core::test::ReadDataFile(folder + "opus-celt-stereo-lowdelay.ref");
        std::vector<float> reference(bytes.size() / 4);
        std::memcpy(reference.data(), bytes.data(), reference.size() * 4);
        const Bytes& head = packets[0];
        const uint32_t preSkip = uint32_t(head[10]) | uint32_t(head[11]) << 8;

        MediaTrack track;
        track.info.codecId = core::String("A_OPUS");
        track.info.codecPrivate.InsertRange(track.info.codecPrivate.Data(), head.data(), head.data() + head.size());
        int64_t samples = 0;
        for (size_t i = 2; i < packets.size(); ++i)
        {
            AddFrame(track, samples * 1000000000 / 48000, packets[i].data(), packets[i].size());
            track.frames[track.frames.Count() - 1].duration = 20000000;
            samples += 960;
        }
        AudioPipeline pipeline(&track, nullptr);
        ASSERT_TRUE(pipeline.ready);
        EXPECT_EQ(2u, pipeline.channels);
        EXPECT_EQ(48000u, pipeline.rate);
        std::vector<float> decoded;
        for (const CodedFrame& frame : track.frames)
        {
            const AudioPipeline::Decoded block = pipeline.DecodeFrame(frame);
            decoded.insert(decoded.end(), block.samples.Data(), block.samples.Data() + block.samples.Count());
        }
        ASSERT_EQ(size_t(samples - preSkip) * 2, decoded.size());
        ASSERT_LE(reference.size(), decoded.size());
        double signal = 0, noise = 0;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            signal += double(reference[i]) * reference[i];
            noise += (double(reference[i]) - decoded[i]) * (double(reference[i]) - decoded[i]);
        }
        EXPECT_GE(10 * std::log10(signal / noise), 60.0);

        // A packet that cannot be split (code 3 with no frames) is 20 ms of concealment.
        CodedFrame damaged = track.frames[5];
        damaged.data.Clear();
        const uint8_t bad[2] = {uint8_t(packets[5][0] | 3), 0};
        damaged.data.InsertRange(damaged.data.Data(), bad, bad + 2);
        EXPECT_EQ(960u * 2, pipeline.DecodeFrame(damaged).samples.Count());

        // After a seek to the start the decoder begins again: the same first block.
        pipeline.Seek(0);
        const AudioPipeline::Decoded again = pipeline.DecodeFrame(track.frames[1]);
        AudioPipeline fresh(&track, nullptr);
        fresh.Seek(0);
        const AudioPipeline::Decoded expected = fresh.DecodeFrame(track.frames[1]);
        ASSERT_EQ(expected.samples.Count(), again.samples.Count());
        EXPECT_EQ(0, std::memcmp(expected.samples.Data(), again.samples.Data(), 4 * again.samples.Count()));
    }
}
}
