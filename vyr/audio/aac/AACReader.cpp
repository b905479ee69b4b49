/*
 * Finds the frames in a stream of ADTS bytes and decodes them to float samples. The constructor
 * scans the bytes into a list of offsets and lengths, then runs a decoder until one frame's first
 * block succeeds, which fixes channels, layout and rate. DecodeAll relies on those values and on
 * the kept bytes: it counts blocks from the headers, sizes the output once, then fills one equal
 * slot per block. Headers are parsed again from the bytes wherever they are needed, so the bytes
 * must stay unchanged while the list is in use.
 */
#include "vyr/audio/aac/AACReader.h"
#include "vyr/audio/FileBytes.h"

#include "vyr/audio/PcmBuffer.h"

#include "core/Stream.h"
#include "core/String.h"

#include <cstring>

namespace vyr::audio::aac
{
    using namespace core::literals;

    bool ParseAdtsHeader(const uint8_t* b, uint64_t available, AdtsHeader& h) noexcept
    {
        // The mask 0xF6 tests the last four sync bits and the two layer bits, leaving the id and
        // CRC bits free, so second bytes F0, F1, F8 and F9 pass.
        if (available < 7 || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0)
            return false;
        h.id = uint8_t((b[1] >> 3) & 1);
        h.crcPresent = uint8_t((b[1] & 1) ^ 1);
        h.objectType = uint8_t((b[2] >> 6) + 1);
        h.samplingFrequencyIndex = uint8_t((b[2] >> 2) & 15);
        h.samplingFrequency = SamplingFrequencyOfIndex(h.samplingFrequencyIndex);
        h.channelConfiguration = uint8_t(((b[2] & 1) << 2) | (b[3] >> 6));
        // Thirteen bits spread over three bytes: low bits 1 of b[3], b[4] = 0x20 and b[5] = 0x5F
        // give 2048 + 256 + 2 = 2306.
        h.frameLength = (uint32_t(b[3] & 3) << 11) | (uint32_t(b[4]) << 3) | (b[5] >> 5);
        h.blocks = uint8_t((b[6] & 3) + 1);
        // With CRC the header also holds a 16-bit position for each block after the first, then
        // the checksum: four blocks make 9 + 6 = 15 bytes.
        h.headerLength = h.crcPresent ? 9 + 2 * (h.blocks - 1u) : 7;
        // A frame at least as long as its header keeps the later frameLength - headerLength from
        // wrapping and the position table inside the frame.
        return h.samplingFrequency != 0 && h.frameLength >= h.headerLength;
    }

    namespace
    {
        bool StartsHeader(const uint8_t* p, uint64_t available) noexcept
        {
            return available >= 2 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
        }

        // Where block i of a frame starts, from the frame's start; 0 when the frame cannot say
        // (a later block without CRC starts where the one before it ended).
        uint64_t BlockPosition(const uint8_t* frame, const AdtsHeader& h, uint32_t i) noexcept
        {
            if (i == 0)
                return h.headerLength;
            if (!h.crcPresent)
                return 0;
            // Stored positions count from the end of the header; block 1 reads bytes 7 and 8,
            // block 3 bytes 11 and 12.
            return h.headerLength + ((uint32_t(frame[7 + 2 * (i - 1)]) << 8) | frame[8 + 2 * (i - 1)]);
        }

        // The blocks of a frame that it has bytes for: each takes at least one byte, and with
        // CRC each must start inside the frame.
        uint32_t CountedBlocks(const uint8_t* frame, const AdtsHeader& h) noexcept
        {
            const uint64_t payload = h.frameLength - h.headerLength;
            uint32_t counted = 0;
            for (uint32_t i = 0; i < h.blocks; ++i)
            {
                // Without CRC, a payload of 2 bytes under a header claiming 4 blocks counts 2.
                // With CRC, counting stops at the first block that starts outside, even if a later
                // one would not.
                if (h.crcPresent ? BlockPosition(frame, h, i) >= h.frameLength : i >= payload)
                    break;
                ++counted;
            }
            return counted;
        }

        // Room for the largest layout a stream can still adopt while none is known.
        constexpr uint64_t ScratchFloats = uint64_t(MaxChannels) * 2048;
    }

    AACReader::AACReader(core::Stream& stream, uint64_t outputBudget) : m_outputBudget(outputBudget)
    {
        // The stream whole.
        m_fileBytes = ReadRemainingBytes(stream);

        const uint8_t* data = m_fileBytes.Data();
        const uint64_t size = m_fileBytes.Count();
        // One ID3v2 tag in front is stepped over.
        uint64_t p = LeadingID3v2Length(data, size);
        AdtsHeader first;
        bool previousAccepted = false;
        while (size - p >= 7)
        {
            AdtsHeader h;
            bool accepted = ParseAdtsHeader(data + p, size - p, h) && h.frameLength <= size - p;
            // The first accepted frame sets the format; a header that differs in rate, profile or
            // channels is treated as stray bytes, because one decoder configuration serves the
            // whole list.
            if (accepted && !m_frames.IsEmpty())
                accepted = h.samplingFrequencyIndex == first.samplingFrequencyIndex && h.objectType == first.objectType &&
                           h.channelConfiguration == first.channelConfiguration;
            // Sync bytes can occur by chance inside other data, so a frame found after a gap needs
            // confirmation. One that directly follows an accepted frame does not, which keeps the
            // last good frame before damage.
            if (accepted && !previousAccepted)
            {
                const uint64_t end = p + h.frameLength;
                accepted = end == size || StartsHeader(data + end, size - end);
            }
            if (accepted)
            {
                if (m_frames.IsEmpty())
                    first = h;
                m_frames.PushBack(AdtsFrame{p, h.frameLength});
                p += h.frameLength;
                previousAccepted = true;
            }
            else
            {
                // Moves on a single byte, since a real header may start inside the rejected
                // candidate.
                ++p;
                previousAccepted = false;
            }
        }
        if (m_frames.IsEmpty())
            throw BadFormat("no frames of ADTS in the file"_sv);

        m_config = AudioSpecificConfig{};
        m_config.objectType = first.objectType;
        m_config.samplingFrequency = first.samplingFrequency;
        m_config.channelConfiguration = first.channelConfiguration;
        DecoderHolder decoder = CreateDecoder(m_config);
        core::Array<float> scratch;
        scratch.Resize(ScratchFloats);
        bool decoded = false;
        for (const AdtsFrame& frame : m_frames)
        {
            AdtsHeader h;
            ParseAdtsHeader(data + frame.offset, frame.length, h);
            try
            {
                // Only the first block of each frame is tried. BadFormat moves on to the next
                // frame, while other exceptions leave the constructor.
                DecodeFrame(decoder, data + frame.offset + h.headerLength, frame.length - h.headerLength, scratch.Data(),
                            nullptr);
                decoded = true;
                break;
            }
            catch (const BadFormat&)
            {
            }
        }
        if (!decoded)
            throw BadFormat("no frame of the ADTS file decodes"_sv);
        // Read after a successful decode because the block can change the layout: a mono
        // configuration holding a channel pair plays as stereo.
        m_channels = ChannelCount(*decoder);
        m_layout = NamedLayout(decoder->layout);
        m_outputSampleRate = decoder->outputSampleRate;
        // Hands the finding to the decoder that DecodeAll creates: 24000 Hz in and 48000 Hz out is
        // marked present (2), equal rates absent (1).
        m_config.sbrSignalling = m_outputSampleRate == m_config.samplingFrequency ? 1 : 2;
    }

    void AACReader::DecodeAll(PcmBuffer& out)
    {
        // A new decoder, so no overlap or prediction state from the constructor's trial or an
        // earlier call reaches the output.
        DecoderHolder decoder = CreateDecoder(m_config);
        const uint32_t c = m_channels;
        const uint32_t s = m_outputSampleRate == m_config.samplingFrequency ? 1024 : 2048;
        const uint8_t* data = m_fileBytes.Data();
        uint64_t blocks = 0;
        for (const AdtsFrame& frame : m_frames)
        {
            AdtsHeader h;
            ParseAdtsHeader(data + frame.offset, frame.length, h);
            blocks += CountedBlocks(data + frame.offset, h);
        }
        // At most 4 blocks a frame of at least 7 bytes, 2048 samples of 93 channels: no overflow.
        const uint64_t bytes = blocks * s * c * sizeof(float);
        // Checked before the output is touched, so a refusal leaves the caller's buffer as it was.
        if (bytes > m_outputBudget)
            throw BadFormat("an ADTS file that decodes past the output budget"_sv);
        out.Resize(0);
        out.SetFormatTag(3);
        out.SetChannels(c);
        out.SetLayout(m_layout);
        out.SetSampleRate(uint32_t(m_outputSampleRate));
        out.SetBitsPerSample(32);
        // The count is in samples per channel, so channels and sample width are set first.
        out.Resize(blocks * s);

        core::Array<float> scratch;
        scratch.Resize(ScratchFloats);
        uint8_t* target = out.Data();
        uint8_t* const end = target + out.Bytes().Count();
        const uint64_t blockBytes = uint64_t(c) * s * sizeof(float);
        for (const AdtsFrame& frame : m_frames)
        {
            const uint8_t* f = data + frame.offset;
            AdtsHeader h;
            ParseAdtsHeader(f, frame.length, h);
            const uint32_t counted = CountedBlocks(f, h);
            uint64_t start = h.headerLength;
            for (uint32_t i = 0; i < counted; ++i)
            {
                if (i > 0 && h.crcPresent)
                    start = BlockPosition(f, h, i);
                uint32_t result = 0;
                uint64_t consumed = 0;
                // Straight into the buffer while it has room for the most a block can write (what
                // a block that does not match writes past its place, later blocks overwrite);
                // through the scratch near the end.
                const bool direct = uint64_t(end - target) >= ScratchFloats * sizeof(float);
                float* into = direct ? reinterpret_cast<float*>(target) : scratch.Data();
                // Without CRC, earlier blocks may have used up the frame; the counted block then
                // has nothing to decode and is concealed below.
                if (start < frame.length)
                {
                    try
                    {
                        const uint32_t n = DecodeFrame(decoder, f + start, frame.length - start, into, &consumed);
                        if (ChannelCount(*decoder) == c)
                            result = n;
                    }
                    catch (const BadFormat&)
                    {
                        // A refused block has no known end, so without CRC the next block is tried
                        // from the same start.
                        consumed = 0;
                    }
                }
                // Covers a refused or absent block, a changed channel count and a changed frame
                // size alike; result stays 0 in the first three cases.
                if (result != s)
                {
                    const uint32_t concealed = ConcealFrame(decoder, into);
                    // Concealment follows the decoder's current layout, so when that no longer
                    // fits the output the slot is silenced instead.
                    if (ChannelCount(*decoder) != c || concealed != s)
                        std::memset(into, 0, blockBytes);
                }
                if (!direct)
                    std::memcpy(target, into, blockBytes);
                // Advances by one full slot whatever happened, which keeps later blocks in time
                // and ends exactly at the counted size.
                target += blockBytes;
                start += consumed;
            }
        }
    }
}
