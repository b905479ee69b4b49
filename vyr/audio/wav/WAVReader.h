#pragma once

// vyr::audio::wav::WAVReader: the whole-file reader for RIFF/WAVE files of
// uncompressed integer PCM (1 to 32 bits), IEEE floating point (16, 32 or
// 64 bits) and WAVE_FORMAT_EXTENSIBLE holding either.
//
// The constructor walks every chunk of the file to the end of the stream and
// checks the format; a reader that was constructed can always deliver its
// samples. DecodeAll copies the data chunk unchanged into a PcmBuffer: the
// file's sample widths (integers rounded up to whole bytes), its channel
// order, its rate; nothing is converted.
//
// Failures: a malformed file raises wav::BadFormat from the constructor,
// "premature end of file" when the stream ends inside the header, a chunk or
// a needed pad byte; a second data chunk raises core::NotImplemented. An
// unrecognised chunk is logged as a warning and skipped. DecodeAll catches
// nothing: the stream's exceptions (core::EndOfStream when it no longer
// holds the data) pass on with the buffer already sized.

#include "vyr/audio/AudioException.h"
#include "vyr/audio/ChannelLayout.h"
#include "vyr/audio/IAudioFileReader.h"

#include <cstdint>

namespace core
{
    class Stream;
}

namespace vyr::audio::wav
{
    CORE_EXCEPTION_WITH_MESSAGE(BadFormat, ::vyr::audio::AudioException, "BadFormat");

    class WAVReader final : public IAudioFileReader
    {
    public:
        // The stream stands at the start of the file and stays the caller's;
        // it must outlive the reader. Afterwards it stands at its end.
        explicit WAVReader(core::Stream& stream);
        ~WAVReader() override = default;

        WAVReader(const WAVReader&) = delete;
        WAVReader& operator=(const WAVReader&) = delete;

        uint16_t FormatTag() const override { return m_formatTag; }
        uint32_t Channels() const override { return m_channels; }
        uint32_t SampleRate() const override { return m_sampleRate; }
        uint8_t BitsPerSample() const override { return m_bitsPerSample; }
        // Frames in the data chunk.
        uint32_t FrameCount() const noexcept { return m_frameCount; }

        // Delivers every frame; seeks back to the data first when an earlier
        // call moved the stream past it.
        void DecodeAll(PcmBuffer& out) override;

    private:
        // What the chunk walk has seen so far.
        struct WalkState
        {
            bool formatSeen = false;
            bool dataSeen = false;
            uint16_t blockAlign = 0;
        };

        void ReadChunks();
        void ReadFormatChunk(uint32_t size, WalkState& walk);
        void ReadDataChunk(uint32_t size, WalkState& walk);

        core::Stream* m_stream;
        uint16_t m_formatTag = 0;
        uint32_t m_channels = 0;
        uint32_t m_sampleRate = 0;
        uint8_t m_bitsPerSample = 0;
        uint32_t m_frameCount = 0;
        uint32_t m_lastDecodedFrames = 0xFFFFFFFF;
        uint64_t m_dataOffset = 0;
        // From an extensible header's channel mask.
        ChannelLayout m_layout;
    };
}
