#pragma once

// vyr::audio::mp3::MP3Reader: the whole-file reader for MPEG audio Layer
// III. The constructor reads the stream whole, strips leading ID3v2 tags
// and trailing ID3v1, APEv2, Lyrics3 v2 and ID3v2-footer tags, finds the
// first frame (learning the frame length of free-format files) and reads a
// Xing, Info or VBRI frame with the encoder delay and padding of a LAME-style
// extension. DecodeAll decodes every frame, replacing bad ones by the
// decoder's concealment, trims the encoder delay and padding (plus the 529
// samples of the decoder's own delay) and delivers 32-bit float PCM. It
// decodes straight into the buffer (sized from the info frame's count or the
// audio's length, grown geometrically past that) and cuts it to the trimmed
// samples, so a decode holds one copy of its output.
//
// Failures: the constructor raises mp3::BadFormat "no MPEG audio frames in
// the file" or core::NotImplemented "MPEG audio of Layer I or II". DecodeAll
// raises mp3::BadFormat rather than produce more than the output budget;
// core::OutOfMemory passes through. Garbage between frames is skipped by a
// search that needs the next frame's header to confirm a sync; the search
// for a free-format frame's length looks no further than the largest legal
// frame, and the work all such searches of one file may spend is bounded.

#include "vyr/audio/IAudioFileReader.h"
#include "vyr/audio/mp3/FrameHeader.h"

#include "core/Array.h"

#include <cstdint>

namespace core
{
    class Stream;
}

namespace vyr::audio::mp3
{
    class MP3Reader final : public IAudioFileReader
    {
    public:
        // Reads the stream whole from its position. A smaller output budget
        // than the default serves tests.
        explicit MP3Reader(core::Stream& stream, uint64_t outputBudget = OutputBudgetBytes);
        ~MP3Reader() override = default;

        MP3Reader(const MP3Reader&) = delete;
        MP3Reader& operator=(const MP3Reader&) = delete;

        uint16_t FormatTag() const override { return 3; }
        uint32_t Channels() const override { return m_header.channels; }
        uint32_t SampleRate() const override { return m_header.sampleRate; }
        uint8_t BitsPerSample() const override { return 32; }

        void DecodeAll(PcmBuffer& out) override;

        uint64_t AudioStart() const noexcept { return m_audioStart; }
        uint64_t AudioEnd() const noexcept { return m_audioEnd; }
        bool HasEncoderTag() const noexcept { return m_hasEncoderTag; }
        uint32_t EncoderDelay() const noexcept { return m_encoderDelay; }
        uint32_t EncoderPadding() const noexcept { return m_encoderPadding; }
        uint32_t InfoFrameCount() const noexcept { return m_infoFrameCount; }
        uint32_t FreeFormatLength() const noexcept { return m_freeFormatLength; }
        // Header positions tried by free-format length searches so far.
        uint64_t FreeFormatSearchWork() const noexcept { return m_searchWork; }

        // The most header positions one file's free-format searches may try.
        static constexpr uint64_t FreeFormatSearchBudget = uint64_t(1) << 21;

    private:
        bool FindFrame(uint64_t& position, FrameHeader& found);
        bool ReadInfoTag(uint64_t position, const FrameHeader& header);
        // The frame's length at a header, 0 when unknown (free format not yet learned).
        uint32_t LengthOf(const FrameHeader& header) const noexcept;
        // A complete ID3v2 tag's length at position before the audio's end, else 0.
        uint64_t TagAt(uint64_t position) const noexcept;
        bool Matches(const FrameHeader& a, const FrameHeader& b) const noexcept
        {
            return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
        }
        bool HeaderAt(uint64_t position, FrameHeader& out) const noexcept;

        core::Array<uint8_t> m_fileBytes;
        uint64_t m_audioStart = 0;
        uint64_t m_audioEnd = 0;
        FrameHeader m_header;
        uint32_t m_freeFormatLength = 0;
        bool m_hasEncoderTag = false;
        uint32_t m_encoderDelay = 0;
        uint32_t m_encoderPadding = 0;
        uint32_t m_infoFrameCount = 0;
        uint64_t m_outputBudget;
        uint64_t m_searchWork = 0;
    };
}
