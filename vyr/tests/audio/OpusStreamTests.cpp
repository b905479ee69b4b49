// The Opus stream and multistream decoders: concealment, transitions' cross-fade, channel mapping,
// output gain and the refusals of packets and layouts.

#include "vyr/audio/opus/OpusPacket.h"
#include "vyr/audio/opus/StreamDecoder.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace opus_stream_tests
{
namespace
{
    using namespace vyr::audio::opus;
    using Bytes = std::vector<uint8_t>;

    // CELT-only fullband 20 ms, stereo, code 0.
    constexpr uint8_t Celt20Stereo = 31 << 3 | 4;
    // The same configuration with the stereo bit (4) clear, 0xF8 against 0xFC. The low two bits
    // are zero in both, so a test can or in another frame count code, as | 1 and | 3 do further
    // down.
    constexpr uint8_t Celt20Mono = 31 << 3;

    // The seed fixes the bytes, since the standard defines mt19937's sequence. The tests need only
    // a repeatable payload, not a meaningful sound: they compare decoders with each other or look
    // at counters.
    Bytes RandomFrame(size_t n, uint32_t seed)
    {
        std::mt19937 random(seed);
        Bytes bytes(n);
        for (auto& b : bytes)
            b = uint8_t(random());
        return bytes;
    }

    // With code 0 everything after the TOC is the one frame, so no length is stored.
    Bytes Packet(uint8_t toc, const Bytes& frame)
    {
        Bytes packet = {toc};
        packet.insert(packet.end(), frame.begin(), frame.end());
        return packet;
    }

    // The mapping needs one entry per output channel; entries beyond those given keep the header's
    // defaults.
    IdentificationHeader Header(uint32_t channels, uint32_t streams, uint32_t coupled, std::vector<uint8_t> mapping,
                                int16_t gain = 0)
    {
        IdentificationHeader header;
        header.channels = channels;
        header.streamCount = streams;
        header.coupledCount = coupled;
        header.outputGain = gain;
        // Family 255 gives the channels no speaker meaning, so the tests may choose counts and
        // mappings freely.
        header.mappingFamily = 255;
        for (size_t i = 0; i < mapping.size(); ++i)
            header.channelMapping[i] = mapping[i];
        return header;
    }

    // Only the constructor runs, so a refusal comes from the layout alone, without a packet. Any
    // exception other than core::Exception escapes and fails the test.
    std::string Refusal(const IdentificationHeader& header)
    {
        try
        {
            MultistreamDecoder decoder(header);
            return "accepted";
        }
        catch (const core::Exception& e)
        {
            const auto m = e.Message();
            return std::string(m.Data(), m.Data() + m.Length());
        }
    }

    // Counts floats, not frames, so stereo callers pass twice the duration. The squares are summed
    // in double, where even the smallest float's square is not lost: a result of zero means that
    // each sample is zero.
    double Energy(const float* v, size_t n)
    {
        double sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += double(v[i]) * v[i];
        return sum;
    }

    TEST(OpusStream, ConcealmentFollowsWhatWasDecoded)
    {
        auto stream = std::make_unique<StreamDecoder>(2);
        // Room for 120 ms in stereo, the longest packet. The ones make sure that the silence
        // checked below was written and not merely left there.
        std::vector<float> out(5760 * 2, 1.0f);
        stream->Conceal(2880, out.data());
        EXPECT_EQ(0.0, Energy(out.data(), 2880 * 2)) << "silence before any frame";
        // Concealing does not count as decoding: the mode stays 0, the state before any frame.
        EXPECT_EQ(0, stream->prevMode);

        const Bytes frame = RandomFrame(160, 1);
        // DecodeFrame is called without a packet here, so the test sets by hand what the TOC would
        // otherwise supply.
        stream->mode = 3;
        stream->frameSize = 960;
        stream->streamChannels = 2;
        stream->DecodeFrame(frame.data(), uint32_t(frame.size()), out.data());
        EXPECT_EQ(3, stream->prevMode);
        std::fill(out.begin(), out.end(), 1.0f);
        // 600 samples run as 480 and 120: all of them written, nothing after.
        stream->Conceal(600, out.data());
        EXPECT_GT(Energy(out.data(), 600 * 2), 0.0) << "CELT noise after a CELT frame";
        // The first float after 600 stereo frames, index 1200, still holds its fill.
        EXPECT_EQ(1.0f, out[600 * 2]);
        // Losses are counted per concealed run and not per call, so 480 and 120 add two.
        EXPECT_EQ(2, stream->celt.lossCount);
        stream->Conceal(2880, out.data());
        EXPECT_EQ(5, stream->celt.lossCount) << "960, 960, 960";
        // A frame of at most one byte is concealed for the frame's duration.
        stream->DecodeFrame(frame.data(), 1, out.data());
        EXPECT_EQ(6, stream->celt.lossCount);
        // A concealed frame reads no range coded data and reports a final range of zero.
        EXPECT_EQ(0u, stream->finalRange);
    }

    // Constant inputs of 1 and 3 expose the weights: (1 - g) * 1 + g * 3 is 1 + 2g, with g the
    // squared window value.
    TEST(OpusStream, SmoothFadeCrossesOverWithTheSquaredWindow)
    {
        // 120 frames of two channels, which is 2.5 ms at 48 kHz.
        std::vector<float> a(240, 1.0f), b(240, 3.0f), out(240);
        StreamDecoder::SmoothFade(a.data(), b.data(), out.data(), 2);
        const float* w = StreamDecoder::FadeWindow();
        for (int i = 0; i < 120; ++i)
        {
            const float g = w[i] * w[i];
            EXPECT_FLOAT_EQ(1.0f + 2.0f * g, out[2 * size_t(i)]);
            EXPECT_FLOAT_EQ(out[2 * size_t(i)], out[2 * size_t(i) + 1]);
        }
        // The fade must begin at the first input and end at the second; 238 is the left sample of
        // the last frame.
        EXPECT_LT(out[0], 1.001f);
        EXPECT_GT(out[238], 2.999f);
        // In place on the second input.
        StreamDecoder::SmoothFade(a.data(), b.data(), b.data(), 2);
        // The first result came from an untouched b, so exact equality shows that writing over b
        // does not disturb samples still to be read.
        EXPECT_EQ(out, std::vector<float>(b.begin(), b.end()));
    }

    TEST(OpusMultistream, LayoutsAndTheirRefusals)
    {
        EXPECT_EQ("accepted", Refusal(Header(2, 1, 1, {0, 1})));
        // The largest accepted output: 32 mono streams, each mapped to its own channel.
        EXPECT_EQ("accepted", Refusal(Header(32, 32, 0, [] { std::vector<uint8_t> m(32); for (int i = 0; i < 32; ++i) m[size_t(i)] = uint8_t(i); return m; }())));
        // More output channels than Web Audio takes are refused before anything is decoded.
        EXPECT_EQ("Opus stream of more than 32 output channels", Refusal(Header(33, 33, 0, std::vector<uint8_t>(33, 0))));
        EXPECT_EQ("Opus stream of more than 32 output channels", Refusal(Header(227, 114, 113, std::vector<uint8_t>(227, 0))));
        EXPECT_EQ("Bad Opus stream layout", Refusal(Header(0, 1, 0, {})));
        EXPECT_EQ("Bad Opus stream layout", Refusal(Header(2, 0, 0, {0, 0})));
        EXPECT_EQ("Bad Opus stream layout", Refusal(Header(2, 1, 2, {0, 0})));
        // 200 streams with 100 coupled make 300 decoded channels, more than a one-byte mapping
        // entry can address.
        EXPECT_EQ("Bad Opus stream layout", Refusal(Header(2, 200, 100, {0, 0})));
        // One coupled stream yields decoded channels 0 and 1, so an entry of 2 points at nothing.
        // The entry 255 in the next check is the exception: it stands for silence.
        EXPECT_EQ("Bad Opus channel mapping", Refusal(Header(2, 1, 1, {0, 2})));
        EXPECT_EQ("accepted", Refusal(Header(2, 1, 1, {0, 255})));
    }

    TEST(OpusMultistream, ChannelsAreMappedWithTheOutputGain)
    {
        // Two streams, the first coupled: decoded channels 0, 1 (stream 0) and 2 (stream 1). Output:
        // right of stream 0, silence, the mono stream, left of stream 0 again.
        const IdentificationHeader header = Header(4, 2, 1, {1, 255, 2, 0});
        MultistreamDecoder mapped(header);
        IdentificationHeader quieter = header;
        // The gain is in 1/256 dB: -5120 / 256 is -20 dB, a factor of 0.1.
        quieter.outputGain = -5120;
        MultistreamDecoder quiet(quieter);

        // Fresh single-stream decoders serve as the reference: given the same frames from the same
        // starting state, they must produce what the multistream decoder maps.
        auto stereo = std::make_unique<StreamDecoder>(2);
        auto mono = std::make_unique<StreamDecoder>(1);
        // A self-delimited length below 252 takes one byte, so the frame's 120 can be written
        // directly.
        const Bytes a = RandomFrame(120, 2);
        const Bytes b = RandomFrame(90, 3);
        // Stream 0 self-delimited: TOC, its frame length, the frame; stream 1 plain.
        Bytes packet = {Celt20Stereo, uint8_t(a.size())};
        packet.insert(packet.end(), a.begin(), a.end());
        packet.push_back(Celt20Mono);
        packet.insert(packet.end(), b.begin(), b.end());

        // The fill of 9 shows that the channel mapped to 255 is really written with zeros.
        std::vector<float> out(5760 * 4, 9.0f), loud(5760 * 4);
        ASSERT_EQ(960u, mapped.Decode(packet.data(), packet.size(), out.data()));
        ASSERT_EQ(960u, quiet.Decode(packet.data(), packet.size(), loud.data()));
        std::vector<float> s0(960 * 2), s1(960);
        stereo->mode = mono->mode = 3;
        stereo->frameSize = mono->frameSize = 960;
        stereo->streamChannels = 2;
        mono->streamChannels = 1;
        stereo->DecodeFrame(a.data(), uint32_t(a.size()), s0.data());
        mono->DecodeFrame(b.data(), uint32_t(b.size()), s1.data());
        for (size_t j = 0; j < 960; ++j)
        {
            // Compared exactly: without gain, mapping must not alter a sample.
            ASSERT_EQ(s0[2 * j + 1], out[4 * j + 0]) << j;
            ASSERT_EQ(0.0f, out[4 * j + 1]) << j;
            ASSERT_EQ(s1[j], out[4 * j + 2]) << j;
            ASSERT_EQ(s0[2 * j], out[4 * j + 3]) << j;
            ASSERT_FLOAT_EQ(0.1f * out[4 * j + 2], loud[4 * j + 2]) << j;
        }
        // Guards against a match made up of silence alone.
        EXPECT_GT(Energy(out.data(), 960 * 4), 0.0);
    }

    TEST(OpusMultistream, PacketsOfTheWrongShapeAreRefused)
    {
        MultistreamDecoder single(Header(2, 1, 1, {0, 1}));
        std::vector<float> out(5760 * 2);
        // Turns either outcome into text, the samples per channel or the refusal's message, so one
        // kind of check covers both. The decoder is passed by reference and keeps its state
        // between calls.
        auto message = [&](MultistreamDecoder& decoder, const Bytes& packet) -> std::string {
            try
            {
                return std::to_string(decoder.Decode(packet.data(), packet.size(), out.data()));
            }
            catch (const core::Exception& e)
            {
                const auto m = e.Message();
                return std::string(m.Data(), m.Data() + m.Length());
            }
        };
        // A one-byte packet is a lost frame of the TOC's duration.
        EXPECT_EQ("960", message(single, {Celt20Stereo}));
        // Six frames of 20 ms make 120 ms; seven are too many, and so are 49 of 2.5 ms.
        Bytes six = {uint8_t(Celt20Stereo | 3), 6};
        // The count byte 6 leaves the flags for variable sizes and padding clear, so the 120 bytes
        // are split evenly into six frames of 20.
        for (int i = 0; i < 6; ++i)
        {
            const Bytes f = RandomFrame(20, uint32_t(10 + i));
            six.insert(six.end(), f.begin(), f.end());
        }
        EXPECT_EQ("5760", message(single, six));
        Bytes seven = six;
        seven[1] = 7;
        // Twenty more bytes keep the split even, 140 / 7, which leaves the duration of 7 * 960 =
        // 6720 samples as the reason for refusal.
        seven.insert(seven.end(), 20, 0x55);
        EXPECT_EQ("Malformed Opus packet", message(single, seven));
        // 49 frames of 120 samples are 5880, one frame above the limit of 5760.
        EXPECT_EQ("Malformed Opus packet", message(single, {uint8_t(16 << 3 | 3), 49}));
        // Code 1 with an odd number of frame bytes.
        EXPECT_EQ("Malformed Opus packet", message(single, {uint8_t(Celt20Stereo | 1), 1, 2, 3}));
        EXPECT_EQ("Malformed Opus packet", message(single, {}));

        // Two streams of 20 and 40 ms.
        MultistreamDecoder pair(Header(2, 2, 0, {0, 1}));
        const Bytes f = RandomFrame(40, 30);
        Bytes packet = {Celt20Mono, uint8_t(f.size())};
        packet.insert(packet.end(), f.begin(), f.end());
        // Code 1 holds two equal frames, so this stream lasts 1920 samples against the first one's
        // 960.
        packet.push_back(uint8_t(Celt20Mono | 1));
        packet.insert(packet.end(), f.begin(), f.end());
        packet.insert(packet.end(), f.begin(), f.end());
        EXPECT_EQ("Opus streams of different durations", message(pair, packet));
    }

    TEST(OpusMultistream, ConcealmentLengths)
    {
        MultistreamDecoder decoder(Header(1, 1, 0, {0}));
        std::vector<float> out(5760);
        // Lengths must be multiples of 120 samples from 120 to 5760: 100 and 121 break the step, 0
        // and 5880 the range.
        for (uint32_t n : {0u, 100u, 5880u, 121u})
            EXPECT_THROW(decoder.Conceal(n, out.data()), core::InvalidArgument) << n;
        EXPECT_NO_THROW(decoder.Conceal(120, out.data()));
        EXPECT_NO_THROW(decoder.Conceal(5760, out.data()));
    }

    TEST(OpusMultistream, ResetStartsAgain)
    {
        MultistreamDecoder decoder(Header(2, 1, 1, {0, 1}));
        const Bytes packet = Packet(Celt20Stereo, RandomFrame(150, 40));
        std::vector<float> first(5760 * 2), second(5760 * 2), again(5760 * 2);
        decoder.Decode(packet.data(), packet.size(), first.data());
        decoder.Decode(packet.data(), packet.size(), second.data());
        // Shows that state is carried from packet to packet; without this the comparison after
        // Reset would prove nothing.
        EXPECT_NE(first, second) << "the second frame overlaps the first";
        decoder.Reset();
        decoder.Decode(packet.data(), packet.size(), again.data());
        EXPECT_EQ(first, again);
    }
}
}
