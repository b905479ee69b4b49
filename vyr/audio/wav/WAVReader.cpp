#include "vyr/audio/wav/WAVReader.h"

#include "vyr/audio/PcmBuffer.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Stream.h"

#include <cstring>

using namespace core::literals;

namespace vyr::audio::wav
{
    namespace
    {
        constexpr uint16_t TagPcm = 1;
        constexpr uint16_t TagFloat = 3;
        constexpr uint16_t TagExtensible = 0xFFFE;

        // The KSDATAFORMAT_SUBTYPE GUIDs as stored; only the first byte differs.
        constexpr uint8_t SubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        constexpr uint8_t SubFormatFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

        // Chunks that other tools write and the reader steps over quietly.
        constexpr char KnownChunks[][5] = {"PAD ", "JUNK", "junk", "bext", "ID3 ", "id3 ", "iXML",
                                           "cue ", "LIST", "fact", "_PMX", "SMED", "smpl", "inst"};

        uint16_t U16(const uint8_t* p) noexcept { return uint16_t(p[0] | p[1] << 8); }
        uint32_t U32(const uint8_t* p) noexcept
        {
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }

        bool IdIs(const uint8_t* id, const char* name) noexcept { return std::memcmp(id, name, 4) == 0; }

        bool IsKnownChunk(const uint8_t* id) noexcept
        {
            for (const char* name : KnownChunks)
                if (IdIs(id, name))
                    return true;
            return false;
        }
    }

    WAVReader::WAVReader(core::Stream& stream) : m_stream(&stream)
    {
        try
        {
            ReadChunks();
        }
        catch (const core::EndOfStream&)
        {
            throw BadFormat("premature end of file"_sv);
        }
    }

    void WAVReader::ReadChunks()
    {
        uint8_t header[12];
        m_stream->ReadExact(header, sizeof header);
        // The RIFF size is not consulted: many writers get it wrong, so the
        // walk runs to the end of the stream.
        if (!IdIs(header, "RIFF") || !IdIs(header + 8, "WAVE"))
            throw BadFormat();

        WalkState walk;
        for (;;)
        {
            uint8_t chunk[8];
            m_stream->ReadExact(chunk, sizeof chunk);
            const uint32_t size = U32(chunk + 4);
            if (IdIs(chunk, "fmt "))
                ReadFormatChunk(size, walk);
            else if (IdIs(chunk, "data"))
                ReadDataChunk(size, walk);
            else
            {
                if (!IsKnownChunk(chunk))
                {
                    const core::StringView id(reinterpret_cast<const char*>(chunk),
                                              reinterpret_cast<const char*>(chunk) + 4);
                    CORE_LOG_WARNING(core::FormatToString("Unrecognised RIFF chunk: '{0}', skipping"_sv, id));
                }
                m_stream->Skip(size);
            }

            // Chunks start at even positions; an odd body is followed by a pad byte.
            if ((m_stream->Position() & 1) != 0)
                m_stream->Skip(1);

            if (m_stream->AtEnd())
            {
                if (!walk.formatSeen)
                    throw BadFormat("no format chunk in file"_sv);
                if (!walk.dataSeen)
                    throw BadFormat("no data chunk in file"_sv);
                return;
            }
        }
    }

    void WAVReader::ReadFormatChunk(uint32_t size, WalkState& walk)
    {
        if (walk.formatSeen)
            throw BadFormat("fmt chunk appeared twice"_sv);
        walk.formatSeen = true;

        if (size != 16 && size < 18)
            throw BadFormat();
        uint8_t body[18] = {};
        const uint32_t basicSize = size < 18 ? size : 18;
        m_stream->ReadExact(body, basicSize);

        const uint16_t tag = U16(body);
        const uint16_t channels = U16(body + 2);
        const uint32_t sampleRate = U32(body + 4);
        const uint32_t avgBytesPerSec = U32(body + 8);
        const uint16_t blockAlign = U16(body + 12);
        const uint16_t bitsPerSample = U16(body + 14);
        const uint16_t cbSize = U16(body + 16);
        uint32_t bytesRead = basicSize;
        // Only an extensible header names positions; a plain one's channels have none.
        uint32_t channelMask = 0;

        if (tag == TagPcm || tag == TagFloat)
            m_formatTag = tag;
        else if (tag == TagExtensible)
        {
            if (size < 40 || cbSize < 22)
                throw BadFormat();
            uint8_t extension[22];
            m_stream->ReadExact(extension, sizeof extension);
            bytesRead += sizeof extension;
            const uint16_t validBits = U16(extension);
            channelMask = U32(extension + 2);
            const uint8_t* subFormat = extension + 6;
            if (std::memcmp(subFormat, SubFormatPcm, 16) == 0)
                m_formatTag = TagPcm;
            else if (std::memcmp(subFormat, SubFormatFloat, 16) == 0)
                m_formatTag = TagFloat;
            else
                throw BadFormat();
            if (bitsPerSample % 8 != 0 || validBits > bitsPerSample)
                throw BadFormat();
            if (m_formatTag == TagFloat && validBits != 0 && validBits != bitsPerSample)
                throw BadFormat();
        }
        else
            throw BadFormat();

        if (channels == 0 || sampleRate == 0)
            throw BadFormat();
        m_channels = channels;
        m_sampleRate = sampleRate;
        // The samples keep the file's order; the mask names the position of each.
        m_layout = ChannelLayout::FromMask(channelMask, channels);

        if (m_formatTag == TagPcm)
        {
            if (bitsPerSample < 1 || bitsPerSample > 32)
                throw BadFormat();
            m_bitsPerSample = uint8_t((bitsPerSample + 7) / 8 * 8);
        }
        else
        {
            if (bitsPerSample != 16 && bitsPerSample != 32 && bitsPerSample != 64)
                throw BadFormat();
            m_bitsPerSample = uint8_t(bitsPerSample);
        }

        if (blockAlign != uint32_t(m_bitsPerSample / 8) * m_channels ||
            avgBytesPerSec != uint64_t(blockAlign) * m_sampleRate)
            throw BadFormat();

        if (size >= 18)
        {
            if (size > 18u + cbSize)
                throw BadFormat();
            m_stream->Skip(size - bytesRead);
        }
        walk.blockAlign = blockAlign;
    }

    void WAVReader::ReadDataChunk(uint32_t size, WalkState& walk)
    {
        if (!walk.formatSeen)
            throw BadFormat("data chunk with no preceding format chunk"_sv);
        if (walk.dataSeen)
            throw core::NotImplemented();
        // The format chunk checked that the block is one whole frame, never 0.
        if (size % walk.blockAlign != 0)
            throw BadFormat();
        walk.dataSeen = true;
        m_frameCount = size / walk.blockAlign;
        m_dataOffset = m_stream->Position();
        // Skipping checks that the whole body is there, so DecodeAll sizes
        // its buffer only for bytes the file holds.
        m_stream->Skip(size);
    }

    void WAVReader::DecodeAll(PcmBuffer& out)
    {
        if (m_lastDecodedFrames != 0)
            m_stream->Seek(m_dataOffset);
        out.SetFormatTag(m_formatTag);
        out.SetChannels(m_channels);
        out.SetSampleRate(m_sampleRate);
        out.SetBitsPerSample(m_bitsPerSample);
        out.SetLayout(m_layout);
        out.Resize(m_frameCount);
        m_stream->ReadExact(out.Data(), uint64_t(m_bitsPerSample / 8) * m_frameCount * m_channels);
        m_lastDecodedFrames = m_frameCount;
    }
}
