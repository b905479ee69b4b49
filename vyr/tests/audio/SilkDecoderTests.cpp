#include "vyr/audio/opus/OpusPacket.h"
#include "vyr/audio/opus/RangeDecoder.h"
#include "vyr/audio/opus/SilkDecoder.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
    using namespace vyr::audio::opus;

    using Bytes = std::vector<uint8_t>;

    uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

    // One packet of a test vector with the encoder's final range.
    struct VectorPacket
    {
        Bytes bytes;
        uint32_t finalRange;
    };

    std::vector<VectorPacket> ReadVector(const std::string& path)
    {
        const Bytes file = core::test::ReadDataFile(path);
        std::vector<VectorPacket> packets;
        size_t at = 0;
        while (at + 8 <= file.size())
        {
            const uint32_t length = BigEndian32(&file[at]);
            const uint32_t range = BigEndian32(&file[at + 4]);
            at += 8;
            if (length > file.size() - at)
                break;
            packets.push_back({Bytes(file.begin() + at, file.begin() + at + length), range});
            at += length;
        }
        return packets;
    }

    // The SILK layer of every SILK-only packet of a stream, decoded at its internal rate; what the
    // stream's range decoder holds after each packet's last frame is what the encoder ended with,
    // unless the frame leaves room for a redundant CELT frame, whose own range enters the final one.
    struct RangeCheck
    {
        uint32_t checked = 0;
        uint32_t matched = 0;
        uint32_t withRedundancy = 0;
        std::string firstMismatch;
    };

    RangeCheck CheckSilkRanges(const std::vector<VectorPacket>& packets)
    {
        RangeCheck result;
        SilkDecoder silk;
        silk.Reset();
        uint32_t previousMode = 0;
        std::vector<float> out(2880 * 2);
        for (size_t n = 0; n < packets.size(); ++n)
        {
            const Bytes& packet = packets[n].bytes;
            PacketFrames frames;
            ParsePacket(packet.data(), int64_t(packet.size()), false, frames);
            const TocInfo toc = DecodeToc(frames.toc);
            if (toc.mode != 1)
            {
                previousMode = toc.mode;
                continue;
            }
            if (previousMode == 3)
                silk.Reset();
            previousMode = toc.mode;
            const int32_t rate = toc.bandwidth == 0 ? 8 : toc.bandwidth == 1 ? 12 : 16;
            RangeDecoder range;
            bool redundancy = false;
            bool decoded = false;
            for (uint32_t f = 0; f < frames.frameCount; ++f)
            {
                const uint32_t length = frames.frameSizes[f];
                if (length <= 1)
                {
                    decoded = false;
                    continue;
                }
                range.Init(frames.frames[f], length);
                silk.DecodeFrame(range, rate, int32_t(toc.frameSize / 48), toc.stereo, 2, out.data(), true);
                redundancy = 8 * int32_t(length) >= range.Tell() + 17;
                decoded = true;
            }
            if (!decoded)
                continue;
            if (redundancy)
            {
                ++result.withRedundancy;
                continue;
            }
            ++result.checked;
            if (range.range == packets[n].finalRange)
                ++result.matched;
            else if (result.firstMismatch.empty())
                result.firstMismatch = "packet " + std::to_string(n) + " (TOC " + std::to_string(frames.toc) + ")";
        }
        return result;
    }

    TEST(SilkDecoder, SilkPacketsOfTheTestVectorsEndInTheEncodersRange)
    {
        SKIP_WITHOUT_CONFORMANCE_SUITES();
        const char* names[] = {"testvector01", "testvector03", "testvector04", "testvector05", "testvector06",
                               "testvector07", "testvector08", "testvector09", "testvector10", "testvector12"};
        uint32_t total = 0;
        for (const char* name : names)
        {
            SCOPED_TRACE(name);
            const std::vector<VectorPacket> packets =
                ReadVector(core::test::ConformancePath(std::string("opus/") + name + ".bit"));
            ASSERT_FALSE(packets.empty());
            const RangeCheck check = CheckSilkRanges(packets);
            EXPECT_EQ(check.matched, check.checked) << "first mismatch at " << check.firstMismatch;
            std::printf("%s: %u SILK-only packets match their final range of %u checked (%u with redundancy)\n", name,
                        check.matched, check.checked, check.withRedundancy);
            total += check.checked;
        }
        EXPECT_GT(total, 1000u);
    }

    std::vector<float> ReferenceSamples(const std::string& path)
    {
        const Bytes bytes = core::test::ReadDataFile(path);
        std::vector<float> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8))) / 32768.0f;
        return samples;
    }

    // Signal to noise in dB of ours against the reference, ours shifted by lag samples per channel.
    double Snr(const std::vector<float>& ours, const std::vector<float>& reference, int32_t channels, int32_t lag)
    {
        double signal = 0;
        double noise = 0;
        const int64_t frames = int64_t(std::min(ours.size(), reference.size()) / size_t(channels));
        for (int64_t i = 64; i + 64 < frames; ++i)
            for (int32_t c = 0; c < channels; ++c)
            {
                const double r = reference[size_t(i * channels + c)];
                const double o = ours[size_t((i + lag) * channels + c)];
                signal += r * r;
                noise += (o - r) * (o - r);
            }
        return 10 * std::log10(signal / std::max(noise, 1e-30));
    }

    // Every packet of a SILK-only stream through one decoder, at the internal rate or at 48 kHz.
    std::vector<float> DecodeSilkStream(const std::vector<VectorPacket>& packets, int32_t channels, bool internalRate,
                                        uint32_t* rangeMismatches = nullptr)
    {
        SilkDecoder silk;
        silk.Reset();
        std::vector<float> all;
        std::vector<float> out(2880 * 2);
        for (const VectorPacket& packet : packets)
        {
            PacketFrames frames;
            ParsePacket(packet.bytes.data(), int64_t(packet.bytes.size()), false, frames);
            const TocInfo toc = DecodeToc(frames.toc);
            const int32_t rate = toc.bandwidth == 0 ? 8 : toc.bandwidth == 1 ? 12 : 16;
            const int32_t duration = int32_t(toc.frameSize / 48);
            RangeDecoder range;
            for (uint32_t f = 0; f < frames.frameCount; ++f)
            {
                range.Init(frames.frames[f], frames.frameSizes[f]);
                silk.DecodeFrame(range, rate, duration, toc.stereo, channels, out.data(), internalRate);
                const size_t count = size_t(duration * (internalRate ? rate : 48) * channels);
                all.insert(all.end(), out.begin(), out.begin() + ptrdiff_t(count));
            }
            if (rangeMismatches && range.range != packet.finalRange)
                ++*rangeMismatches;
        }
        return all;
    }

    struct SilkStream
    {
        const char* name;
        int32_t channels;
        bool fullRate;
    };
    constexpr SilkStream SilkStreams[] = {
        {"silk-nb-20ms-mono", 1, false},   {"silk-nb-10ms-mono", 1, false},   {"silk-mb-10ms-mono", 1, false},
        {"silk-mb-40ms-mono", 1, false},   {"silk-wb-20ms-mono", 1, true},    {"silk-wb-60ms-mono", 1, false},
        {"silk-nb-60ms-stereo", 2, false}, {"silk-wb-20ms-stereo", 2, false}, {"silk-wb-20ms-switch", 2, true},
    };

    // Streams of the encoder in every frame size, bandwidth and channel coding, some with
    // redundancy frames, and one switching between mono and stereo coding: at the internal rate
    // the decode is within 40 dB of the reference decoder's fixed-point one. That decoder passes
    // even its output at the internal rate through its resampler's delay line, 4, 9 and 12 samples
    // at 8, 12 and 16 kHz, which the comparison takes off.
    TEST(SilkDecoder, EncodedStreamsMatchTheReferenceDecoderAtTheInternalRate)
    {
        for (const SilkStream& stream : SilkStreams)
        {
            SCOPED_TRACE(stream.name);
            const std::string base = std::string("data/audio/") + stream.name;
            const std::vector<VectorPacket> packets = ReadVector(base + ".bit");
            ASSERT_FALSE(packets.empty());
            const std::vector<float> reference = ReferenceSamples(base + ".ref");
            uint32_t mismatches = 0;
            const std::vector<float> ours = DecodeSilkStream(packets, stream.channels, true, &mismatches);
            EXPECT_EQ(mismatches, 0u) << "packets whose final range differs";
            ASSERT_EQ(ours.size(), reference.size());
            const TocInfo toc = DecodeToc(packets[0].bytes[0]);
            const int32_t delay = toc.bandwidth == 0 ? 4 : toc.bandwidth == 1 ? 9 : 12;
            const double snr = Snr(ours, reference, stream.channels, -delay);
            std::printf("%s: %.1f dB at the internal rate\n", stream.name, snr);
            EXPECT_GT(snr, 40.0);
        }
    }

    // At 48 kHz our own upsampler stands in for the reference's resampler: the shapes agree within
    // 15 dB, and the delays within one sample.
    TEST(SilkDecoder, EncodedStreamsMatchTheReferenceDecoderAt48kHz)
    {
        for (const SilkStream& stream : SilkStreams)
        {
            if (!stream.fullRate)
                continue;
            SCOPED_TRACE(stream.name);
            const std::string base = std::string("data/audio/") + stream.name;
            const std::vector<float> reference = ReferenceSamples(base + ".48k.ref");
            const std::vector<float> ours = DecodeSilkStream(ReadVector(base + ".bit"), stream.channels, false);
            ASSERT_EQ(ours.size(), reference.size());
            int32_t bestLag = 0;
            double best = -1e9;
            for (int32_t lag = -8; lag <= 8; ++lag)
            {
                const double snr = Snr(ours, reference, stream.channels, lag);
                if (snr > best)
                {
                    best = snr;
                    bestLag = lag;
                }
            }
            const double aligned = Snr(ours, reference, stream.channels, 0);
            std::printf("%s: %.1f dB at 48 kHz, best %.1f dB with ours %d samples later\n", stream.name, aligned, best,
                        bestLag);
            EXPECT_GT(aligned, 15.0);
            EXPECT_LE(std::abs(bestLag), 1);
        }
    }
}
