#include "vyr/video/vp9/VP9Decoder.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/String.h"
#include "vyr/video/VideoFileReader.h"

#include <algorithm>
#include <cstring>

using namespace core::literals;

namespace vyr::video::vp9
{
    namespace
    {
        // The longest superframe index: two marker bytes and eight sizes of
        // four bytes.
        constexpr uint64_t MaxIndexLength = 34;
        // Enough of a frame's start for every field the pre-scan reads.
        constexpr uint64_t PreScanHeaderBytes = 16;

        // Most significant bit first over a few bytes; running out is an
        // answer, not an error, since the pre-scan never refuses.
        struct ScanBits
        {
            const uint8_t* data;
            uint64_t size;
            uint64_t position = 0;
            bool exhausted = false;

            uint32_t Read(uint32_t count) noexcept
            {
                uint32_t value = 0;
                for (uint32_t i = 0; i < count; ++i)
                {
                    if ((position >> 3) >= size)
                    {
                        exhausted = true;
                        return 0;
                    }
                    value = (value << 1) | ((data[position >> 3] >> (7 - (position & 7))) & 1u);
                    ++position;
                }
                return value;
            }
        };

        // What the pre-scan knows of the track so far.
        struct ScanTrack
        {
            VideoFrameSize slots[8];
            bool colourTaken = false;
            uint32_t colour = 0;
        };

        // The size read from a header, or 0 x 0 when too large to decode.
        VideoFrameSize TakenSize(uint32_t widthMinusOne, uint32_t heightMinusOne) noexcept
        {
            const uint32_t width = widthMinusOne + 1;
            const uint32_t height = heightMinusOne + 1;
            if (!IsFrameSizeTaken(width, height))
                return {};
            return {width, height};
        }

        uint32_t ColourFromHeader(uint32_t colour, uint32_t colourSpace, uint32_t colourRange) noexcept
        {
            uint32_t matrix = colour & 0xFF;
            if (colourSpace == 1 || colourSpace == 3)
                matrix = 0;
            else if (colourSpace == 2 || colourSpace == 4)
                matrix = 1;
            else if (colourSpace == 5)
                matrix = 2;
            return (colour & 0xFFFF0000u) | (colourRange << 8) | matrix;
        }

        enum class ScanEnd
        {
            Next,
            // The packet's scan stops; what it showed so far stands.
            Stop,
            // The frame's bytes ran out: the packet counts as shown.
            OutOfBytes,
        };

        // One frame's uncompressed header as far as sizes and shown frames
        // go. k is the frame's place in its packet.
        ScanEnd ScanFrame(ScanTrack& track, const uint8_t* bytes, uint64_t size, uint32_t k, uint8_t& key,
                          bool& anyShown, VideoFrameSize& shownSize)
        {
            ScanBits bits{bytes, size};
            if (bits.Read(2) != 2)
                return bits.exhausted ? ScanEnd::OutOfBytes : ScanEnd::Stop;
            uint32_t profile = bits.Read(1);
            profile += 2 * bits.Read(1);
            if (profile == 3)
                profile += bits.Read(1);
            if (bits.Read(1))
            {
                const uint32_t slot = bits.Read(3);
                if (bits.exhausted)
                    return ScanEnd::OutOfBytes;
                anyShown = true;
                shownSize = track.slots[slot];
                return ScanEnd::Next;
            }
            const bool isKey = bits.Read(1) == 0;
            const bool showFrame = bits.Read(1) != 0;
            const bool errorResilient = bits.Read(1) != 0;
            if (bits.exhausted)
                return ScanEnd::OutOfBytes;
            anyShown |= showFrame;
            if (k == 0 && isKey)
            {
                if (profile != 0)
                    throw UnsupportedCodec("only VP9 profile 0 is supported"_sv);
                key = 1;
            }
            VideoFrameSize frameSize;
            if (profile == 0 && isKey)
            {
                bits.Read(24);
                const uint32_t colourSpace = bits.Read(3);
                const uint32_t colourRange = colourSpace == 7 ? 0 : bits.Read(1);
                const uint32_t widthMinusOne = bits.Read(16);
                const uint32_t heightMinusOne = bits.Read(16);
                if (bits.exhausted)
                    return ScanEnd::OutOfBytes;
                if (k == 0 && !track.colourTaken)
                {
                    track.colour = ColourFromHeader(track.colour, colourSpace, colourRange);
                    track.colourTaken = true;
                }
                frameSize = TakenSize(widthMinusOne, heightMinusOne);
                for (VideoFrameSize& slot : track.slots)
                    slot = frameSize;
            }
            else if (profile == 0)
            {
                const bool intraOnly = showFrame ? false : bits.Read(1) != 0;
                if (!errorResilient)
                    bits.Read(2);
                uint32_t refresh;
                if (intraOnly)
                {
                    bits.Read(24);
                    refresh = bits.Read(8);
                    const uint32_t widthMinusOne = bits.Read(16);
                    const uint32_t heightMinusOne = bits.Read(16);
                    frameSize = TakenSize(widthMinusOne, heightMinusOne);
                }
                else
                {
                    refresh = bits.Read(8);
                    uint32_t refIndex[3];
                    for (uint32_t& index : refIndex)
                    {
                        index = bits.Read(3);
                        bits.Read(1);
                    }
                    bool found = false;
                    for (uint32_t i = 0; i < 3 && !found; ++i)
                    {
                        if (bits.Read(1))
                        {
                            found = true;
                            frameSize = track.slots[refIndex[i]];
                        }
                    }
                    if (!found)
                    {
                        const uint32_t widthMinusOne = bits.Read(16);
                        const uint32_t heightMinusOne = bits.Read(16);
                        frameSize = TakenSize(widthMinusOne, heightMinusOne);
                    }
                }
                if (bits.exhausted)
                    return ScanEnd::OutOfBytes;
                for (uint32_t b = 0; b < 8; ++b)
                    if (refresh & (1u << b))
                        track.slots[b] = frameSize;
            }
            if (showFrame)
                shownSize = frameSize;
            return ScanEnd::Next;
        }
    }

    void ThrowFrameTooLarge(uint32_t width, uint32_t height)
    {
        core::String message;
        core::Format(message, "a frame of {0} x {1} is larger than the decoder takes"_sv, width, height);
        throw BadFormat(message);
    }

    uint32_t ReadSuperframeIndex(const uint8_t* tail, uint64_t tailLength, uint64_t packetSize, uint64_t offsets[8],
                                 uint64_t sizes[8])
    {
        if (tailLength == 0 || tailLength > packetSize)
            throw BadFormat("invalid superframe index"_sv);
        const uint8_t marker = tail[tailLength - 1];
        if ((marker & 0xE0) != 0xC0)
        {
            offsets[0] = 0;
            sizes[0] = packetSize;
            return 1;
        }
        const uint32_t bytesPerSize = ((marker >> 3) & 3) + 1;
        const uint32_t frames = (marker & 7) + 1;
        const uint64_t indexLength = 2 + uint64_t(bytesPerSize) * frames;
        if (packetSize < indexLength || tailLength < indexLength || tail[tailLength - indexLength] != marker)
            throw BadFormat("invalid superframe index"_sv);
        const uint8_t* entry = tail + (tailLength - indexLength) + 1;
        uint64_t offset = 0;
        for (uint32_t k = 0; k < frames; ++k)
        {
            uint64_t size = 0;
            for (uint32_t b = 0; b < bytesPerSize; ++b)
                size |= uint64_t(entry[b]) << (8 * b);
            entry += bytesPerSize;
            if (size == 0 || size > packetSize - offset)
                throw BadFormat("invalid frame size in superframe index"_sv);
            offsets[k] = offset;
            sizes[k] = size;
            offset += size;
        }
        return frames;
    }

    VP9Decoder::FrameState::FrameState() noexcept
        : savedContexts{}, segmentation{}, refDeltas{1, 0, -1, -1}, modeDeltas{0, 0}
    {
    }

    VP9Decoder::VP9Decoder(IVideoFileReader* reader, core::AsyncScheduler* scheduler)
        : ChainedDecoder(reader, scheduler)
    {
        const PacketTables tables = ScanPackets(*reader, ColourDescription());
        SetColourDescription(tables.colour);
        SetPacketTables(tables.keyFrames, tables.shows, tables.sizes, nullptr);
    }

    VP9Decoder::~VP9Decoder()
    {
        WaitForTasks();
    }

    VP9Decoder::PacketTables VP9Decoder::ScanPackets(const IVideoFileReader& reader, uint32_t colour)
    {
        const uint64_t count = reader.PacketCount();
        PacketTables tables;
        tables.keyFrames.Resize(count);
        tables.shows.Resize(count);
        tables.sizes.Resize(count);
        ScanTrack track;
        track.colour = colour;
        for (uint64_t i = 0; i < count; ++i)
        {
            tables.keyFrames[i] = 0;
            tables.shows[i] = 1;
            tables.sizes[i] = VideoFrameSize{};
            const uint64_t size = reader.PacketSize(i);
            if (size == 0)
                continue;
            uint8_t tail[MaxIndexLength];
            const uint64_t tailLength = std::min(size, MaxIndexLength);
            reader.ReadPacket(i, size - tailLength, tailLength, tail);
            uint64_t offsets[8];
            uint64_t frameSizes[8];
            uint32_t frames;
            try
            {
                frames = ReadSuperframeIndex(tail, tailLength, size, offsets, frameSizes);
            }
            catch (const BadFormat&)
            {
                continue;
            }
            bool anyShown = false;
            VideoFrameSize shownSize;
            ScanEnd end = ScanEnd::Next;
            for (uint32_t k = 0; k < frames && end == ScanEnd::Next; ++k)
            {
                uint8_t start[PreScanHeaderBytes];
                const uint64_t length = std::min(frameSizes[k], PreScanHeaderBytes);
                reader.ReadPacket(i, offsets[k], length, start);
                end = ScanFrame(track, start, length, k, tables.keyFrames[i], anyShown, shownSize);
            }
            tables.sizes[i] = shownSize;
            tables.shows[i] = (end == ScanEnd::OutOfBytes || anyShown) ? 1 : 0;
        }
        tables.colour = track.colour;
        return tables;
    }

    void VP9Decoder::ThrowBadFormat(const core::String& message)
    {
        throw BadFormat(message);
    }

    core::RCPtr<ChainedDecoder::State> VP9Decoder::DecodePacket(core::AsyncYielder&, const PacketTicket* ticket,
                                                                const State*, core::RCPtr<DecodedPicture>*)
    {
        core::Array<uint8_t> packet;
        ReadWholePacket(Reader(), ticket->packet, packet);
        if (packet.Count() == 0)
            throw BadFormat("empty packet"_sv);
        uint64_t offsets[8];
        uint64_t sizes[8];
        ReadSuperframeIndex(packet.Data(), packet.Count(), packet.Count(), offsets, sizes);
        throw core::NotImplemented("VP9 frames cannot be decoded yet"_sv);
    }
}
