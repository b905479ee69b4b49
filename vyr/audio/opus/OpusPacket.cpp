/*
 * Turns Opus header and packet bytes into interleaved float samples. A parsed identification
 * header fixes the stream layout, channel mapping and gain of a decoder; each packet is then
 * split, one elementary stream after another, into frames that go to that stream's own decoder.
 * All streams decode into one shared scratch buffer, so each stream's samples are mapped to the
 * output before the next stream runs. Malformed input raises an exception, and stream state
 * advanced up to that point is not rolled back.
 */
#include "vyr/audio/opus/OpusPacket.h"
#include "vyr/audio/vorbis/VorbisChannelOrder.h"

#include "core/Exception.h"

#include <cmath>
#include <cstring>

using namespace core::literals;

namespace vyr::audio::opus
{
    namespace
    {
        // 120 ms at 48 kHz (48 x 120), the limit on the summed duration of a packet's frames; the
        // decoder's scratch buffer is sized to match.
        constexpr uint32_t OpusLongestPacket = 5760;

        [[noreturn]] void ThrowMalformedPacket()
        {
            throw BadFormat("Malformed Opus packet"_sv);
        }

        // A frame length of one or two bytes at data[at], within end.
        uint32_t ReadOpusFrameLength(const uint8_t* data, int64_t& at, int64_t end)
        {
            if (at >= end)
                ThrowMalformedPacket();
            const uint32_t first = data[at++];
            if (first < 252)
                return first;
            if (at >= end)
                ThrowMalformedPacket();
            // A first byte of 252 to 255 needs a second one: 253 then 10 gives 253 + 40 = 293. The
            // largest result is 255 + 4 x 255 = 1275, so a length read here fits the 16-bit
            // frameSizes.
            return first + 4 * uint32_t(data[at++]);
        }

        // Largest root with root x root <= value, found by counting up; with a channel count of at
        // most 255 that is 15 steps at most.
        uint32_t OpusIntegerSquareRoot(uint32_t value) noexcept
        {
            uint32_t root = 0;
            while ((root + 1) * (root + 1) <= value)
                ++root;
            return root;
        }
    }

    IdentificationHeader ParseIdentificationHeader(const uint8_t* packet, uint64_t length)
    {
        // The length test comes first so that memcmp and the fixed fields up to packet[18] stay
        // within the bytes given.
        if (length < 19 || std::memcmp(packet, "OpusHead", 8) != 0)
            throw BadFormat("Not an Opus identification header"_sv);
        if (packet[8] > 15)
            throw BadFormat("Opus header of an unknown version"_sv);
        IdentificationHeader header;
        header.channels = packet[9];
        // Multi-byte fields are little-endian: bytes 0x38 0x01 give 0x0138 = 312 samples.
        header.preSkip = uint32_t(packet[10]) | uint32_t(packet[11]) << 8;
        // The cast to int16_t restores the sign: bytes 0x00 0xFF give 0xFF00, which is -256, or -1
        // dB in Q7.8.
        header.outputGain = int16_t(uint16_t(packet[16]) | uint16_t(packet[17]) << 8);
        header.mappingFamily = packet[18];
        if (header.channels == 0)
            throw BadFormat("Opus header of no channels"_sv);
        const uint32_t family = header.mappingFamily;
        // Family 0 carries no mapping table, so the layout is implied: one stream, uncoupled for
        // mono (coupledCount 0) and coupled for stereo (coupledCount 1).
        if (family == 0)
        {
            if (header.channels > 2)
                throw BadFormat("Opus header of more than two channels without a mapping"_sv);
            header.streamCount = 1;
            header.coupledCount = header.channels - 1;
            header.channelMapping[0] = 0;
            if (header.channels == 2)
                header.channelMapping[1] = 1;
            return header;
        }
        // Tested ahead of the unknown families so that a caller can tell an unsupported header
        // from a malformed one.
        if (family == 3)
            throw core::NotImplemented("Opus channel mapping family 3 (a demixing matrix)"_sv);
        if (family != 1 && family != 2 && family != 255)
            throw BadFormat("Opus header of an unknown channel mapping family"_sv);
        // The table is a stream count, a coupled count and one byte per channel, starting at byte
        // 19; this check covers every read below.
        if (length < 21 + uint64_t(header.channels))
            throw BadFormat("Opus header cut short"_sv);
        if (family == 1 && header.channels > 8)
            throw BadFormat("Opus header of more than eight channels in Vorbis order"_sv);
        if (family == 2)
        {
            // Accepts a square number of channels, optionally with two more: 4 gives d = 2 and
            // rest 0, 6 gives d = 2 and rest 2, while 5 leaves rest 1 and is refused.
            const uint32_t d = OpusIntegerSquareRoot(header.channels);
            const uint32_t rest = header.channels - d * d;
            if (d > 15 || (rest != 0 && rest != 2))
                throw BadFormat("Opus header of a channel count that is not ambisonics"_sv);
        }
        header.streamCount = packet[19];
        header.coupledCount = packet[20];
        // A coupled stream yields two decoded channels, so the sum is the number of decoded
        // channels. Keeping it to 255 leaves indices 0 to 254, and entry 255 stays free to mean
        // silence.
        if (header.streamCount < 1 || header.coupledCount > header.streamCount ||
            header.streamCount + header.coupledCount > 255)
            throw BadFormat("Opus header of a bad stream count"_sv);
        for (uint32_t i = 0; i < header.channels; ++i)
        {
            const uint8_t entry = packet[21 + i];
            if (entry != 255 && entry >= header.streamCount + header.coupledCount)
                throw BadFormat("Opus header that maps a channel to no stream"_sv);
            header.channelMapping[i] = entry;
        }
        return header;
    }

    TocInfo DecodeToc(uint8_t toc) noexcept
    {
        TocInfo info;
        // The top five bits select mode, bandwidth and frame size together. For 0xFC, c is 31 and
        // the stereo bit is set: mode 3, bandwidth entry 3 (fullband), 120 << 3 = 960 samples.
        const uint32_t c = toc >> 3;
        info.stereo = (toc & 4) != 0;
        if (c < 12)
        {
            static constexpr uint32_t SilkSizes[4] = {480, 960, 1920, 2880};
            info.mode = 1;
            info.bandwidth = c / 4;
            info.frameSize = SilkSizes[c & 3];
        }
        else if (c < 16)
        {
            info.mode = 2;
            info.bandwidth = c < 14 ? 3 : 4;
            info.frameSize = (c & 1) == 0 ? 480 : 960;
        }
        else
        {
            // CELT has no medium-band, so the table steps from 0 straight to 2.
            static constexpr uint32_t CeltBandwidths[4] = {0, 2, 3, 4};
            info.mode = 3;
            info.bandwidth = CeltBandwidths[(c - 16) / 4];
            info.frameSize = 120u << (c & 3);
        }
        return info;
    }

    // Works with two cursors: at moves forward over the length fields, and end moves back over the
    // padding, so the frame data lies between them. Sizes are collected first, and the frame
    // pointers are set only once the sizes are settled. Those pointers refer into packet, which
    // must outlive the use of frames.
    void ParsePacket(const uint8_t* packet, int64_t length, bool selfDelimited, PacketFrames& frames)
    {
        if (length < 1)
            ThrowMalformedPacket();
        frames.toc = packet[0];
        const uint32_t frameSize = DecodeToc(frames.toc).frameSize;
        const uint32_t code = frames.toc & 3;
        int64_t at = 1;
        int64_t end = length;
        uint32_t count = 1;
        bool constantSizes = true;
        // 48 entries suffice: the shortest frame is 120 samples, and 5760 / 120 = 48.
        uint32_t sizes[48] = {};
        uint32_t padding = 0;
        if (code == 1)
            count = 2;
        else if (code == 2)
        {
            count = 2;
            constantSizes = false;
            sizes[0] = ReadOpusFrameLength(packet, at, end);
        }
        else if (code == 3)
        {
            if (at >= end)
                ThrowMalformedPacket();
            const uint8_t countByte = packet[at++];
            count = countByte & 63;
            // Must precede the loops that fill sizes, since the count field alone could reach 63.
            if (count == 0 || uint64_t(count) * frameSize > OpusLongestPacket)
                ThrowMalformedPacket();
            if ((countByte & 64) != 0)
            {
                for (;;)
                {
                    if (at >= end)
                        ThrowMalformedPacket();
                    const uint8_t value = packet[at++];
                    // A byte of 255 stands for 254 padding bytes and says another length byte
                    // follows: 255 then 10 gives 264.
                    padding += value == 255 ? 254 : value;
                    if (value != 255)
                        break;
                }
                if (int64_t(padding) > end - at)
                    ThrowMalformedPacket();
                // Padding sits at the packet's tail; cutting it off here keeps it out of the size
                // computed for the last frame.
                end -= padding;
            }
            constantSizes = (countByte & 128) == 0;
            // Only count - 1 lengths are stored; the last frame's size comes from the
            // self-delimiting length or from the bytes left.
            if (!constantSizes)
                for (uint32_t i = 0; i + 1 < count; ++i)
                    sizes[i] = ReadOpusFrameLength(packet, at, end);
        }

        if (selfDelimited)
        {
            // Self-delimited framing adds one length after the others: the size of every frame
            // when sizes are constant, otherwise that of the last frame. Bytes past the frames may
            // belong to the next stream, so the sum need only fit, not fill the rest.
            const uint32_t last = ReadOpusFrameLength(packet, at, end);
            if (constantSizes)
            {
                if (uint64_t(last) * count > uint64_t(end - at))
                    ThrowMalformedPacket();
                for (uint32_t i = 0; i < count; ++i)
                    sizes[i] = last;
            }
            else
            {
                sizes[count - 1] = last;
                uint64_t total = 0;
                for (uint32_t i = 0; i < count; ++i)
                    total += sizes[i];
                if (total > uint64_t(end - at))
                    ThrowMalformedPacket();
            }
        }
        else
        {
            const uint64_t remaining = uint64_t(end - at);
            if (constantSizes)
            {
                // The frames must share the remaining bytes evenly: 300 bytes in 3 frames give 100
                // each, 301 are refused. With one frame it takes everything, up to 1275 bytes;
                // zero bytes pass as empty frames.
                if (remaining % count != 0 || remaining / count > 1275)
                    ThrowMalformedPacket();
                for (uint32_t i = 0; i < count; ++i)
                    sizes[i] = uint32_t(remaining / count);
            }
            else
            {
                uint64_t used = 0;
                for (uint32_t i = 0; i + 1 < count; ++i)
                    used += sizes[i];
                // The first comparison guards the second, whose unsigned subtraction would
                // otherwise wrap.
                if (used > remaining || remaining - used > 1275)
                    ThrowMalformedPacket();
                sizes[count - 1] = uint32_t(remaining - used);
            }
        }

        frames.frameCount = count;
        int64_t position = at;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (int64_t(sizes[i]) > end - position)
                ThrowMalformedPacket();
            frames.frames[i] = packet + position;
            frames.frameSizes[i] = uint16_t(sizes[i]);
            position += sizes[i];
        }
        // The padding is added back because position stops at the last frame's end, while a
        // following stream begins after the padding.
        frames.packetLength = uint64_t(position) + padding;
    }

    // Applies ParsePacket's duration limit but does not look at the frame lengths, so a packet can
    // have a count here and still be refused when decoded. Three frames of 960 samples give 2880.
    uint32_t PacketSampleCount(const uint8_t* packet, uint64_t length)
    {
        if (length == 0)
            ThrowMalformedPacket();
        const uint32_t frameSize = DecodeToc(packet[0]).frameSize;
        uint32_t count;
        switch (packet[0] & 3)
        {
        case 0:
            count = 1;
            break;
        case 1:
        case 2:
            count = 2;
            break;
        default:
            if (length < 2)
                ThrowMalformedPacket();
            count = packet[1] & 63;
            break;
        }
        if (count == 0 || uint64_t(count) * frameSize > OpusLongestPacket)
            ThrowMalformedPacket();
        return count * frameSize;
    }

    MultistreamDecoder::MultistreamDecoder(const IdentificationHeader& header)
    {
        channels = header.channels;
        streamCount = header.streamCount;
        coupledCount = header.coupledCount;
        // Repeats the parser's limits because the header is a plain struct that a caller can fill
        // in by other means.
        if (channels < 1 || channels > 255 || streamCount < 1 || coupledCount > streamCount ||
            streamCount + coupledCount > 255)
            throw BadFormat("Bad Opus stream layout"_sv);
        // Web Audio takes no more, and no stream should cost memory before that is known.
        if (channels > OpusMaximumOutputChannels)
            throw BadFormat("Opus stream of more than 32 output channels"_sv);
        // Family 1 lists the channels in Vorbis order, which the engine's order takes them from as
        // the Vorbis decoder's output does; other families name no positions and keep the header's
        // order.
        const bool vorbisOrder = header.mappingFamily == VorbisMappingFamily;
        for (uint32_t i = 0; i < channels; ++i)
        {
            const uint8_t entry = header.channelMapping[vorbisOrder ? vorbis::VorbisChannelOfOutput(channels, i) : i];
            if (entry != 255 && entry >= streamCount + coupledCount)
                throw BadFormat("Bad Opus channel mapping"_sv);
            channelMapping[i] = entry;
        }
        // Converts Q7.8 decibels to an amplitude factor: 5120 is 20 x 256, so 1536 (6 dB) gives
        // 10^0.3, about 1.995.
        gain = std::pow(10.0f, float(header.outputGain) / 5120.0f);
        for (uint32_t s = 0; s < streamCount; ++s)
            streams.PushBack(core::MakePtr<StreamDecoder>(s < coupledCount ? 2 : 1));
        // The longest packet, 5760 samples, times the two channels of a coupled stream.
        scratch.Resize(11520);
    }

    uint32_t MultistreamDecoder::Decode(const uint8_t* packet, uint64_t length, float* out)
    {
        uint64_t offset = 0;
        uint32_t firstTotal = 0;
        for (uint32_t s = 0; s < streamCount; ++s)
        {
            PacketFrames frames;
            const bool last = s + 1 == streamCount;
            // All streams but the last use self-delimited framing, which is how the next one's
            // start is known; the last takes whatever bytes remain. A packet that runs out of
            // bytes early is refused, as ParsePacket needs at least one.
            ParsePacket(packet + offset, int64_t(length - offset), !last, frames);
            const TocInfo toc = DecodeToc(frames.toc);
            StreamDecoder& stream = *streams[s];
            // The stream's settings follow each packet's TOC and are set before its frames are
            // decoded. streamChannels is what the packet codes; the scratch layout goes by
            // stream.channels instead.
            stream.mode = int32_t(toc.mode);
            stream.bandwidth = int32_t(toc.bandwidth);
            stream.frameSize = int32_t(toc.frameSize);
            stream.streamChannels = toc.stereo ? 2 : 1;
            uint32_t total = 0;
            for (uint32_t f = 0; f < frames.frameCount; ++f)
            {
                stream.DecodeFrame(frames.frames[f], frames.frameSizes[f],
                                   scratch.Data() + uint64_t(total) * uint32_t(stream.channels));
                total += toc.frameSize;
            }
            // Output channels are interleaved in one buffer, so every stream must cover the same
            // number of samples as the first.
            if (s == 0)
                firstTotal = total;
            else if (total != firstTotal)
                throw BadFormat("Opus streams of different durations"_sv);
            offset += frames.packetLength;
            CopyStreamOutput(s, total, out);
        }
        return firstTotal;
    }

    void MultistreamDecoder::Conceal(uint32_t n, float* out)
    {
        // The upper bound also keeps n samples of two channels within scratch.
        if (n < 120 || n > OpusLongestPacket || n % 120 != 0)
            throw core::InvalidArgument("Opus concealment of a length that is not a multiple of 2.5 ms up to 120 ms"_sv);
        for (uint32_t s = 0; s < streamCount; ++s)
        {
            streams[s]->Conceal(n, scratch.Data());
            CopyStreamOutput(s, n, out);
        }
    }

    void MultistreamDecoder::Reset()
    {
        for (auto& stream : streams)
            stream->Reset();
    }

    // Walks the output channels and fills those fed by this stream, so a decoded channel named by
    // several mapping entries is copied to each of them. Expects scratch to hold n samples of this
    // stream, interleaved by its own channel count k.
    void MultistreamDecoder::CopyStreamOutput(uint32_t stream, uint32_t n, float* out) const noexcept
    {
        const uint32_t k = uint32_t(streams[stream]->channels);
        const float* in = scratch.Data();
        for (uint32_t i = 0; i < channels; ++i)
        {
            const uint32_t m = channelMapping[i];
            if (m == 255)
            {
                // No stream feeds a silent channel, so it is zeroed once, during the first
                // stream's pass.
                if (stream == 0)
                    for (uint32_t j = 0; j < n; ++j)
                        out[i + j * channels] = 0;
                continue;
            }
            uint32_t source;
            uint32_t channel;
            // Coupled streams own the first 2 x coupledCount indices, in pairs; mono streams
            // follow with one each. With coupledCount 2, index 3 is the second channel of stream
            // 1, and index 4 is stream 4 - 2 = 2.
            if (m < 2 * coupledCount)
            {
                source = m / 2;
                channel = m & 1;
            }
            else
            {
                source = m - coupledCount;
                channel = 0;
            }
            if (source != stream)
                continue;
            for (uint32_t j = 0; j < n; ++j)
                out[i + j * channels] = in[channel + j * k] * gain;
        }
    }
}

