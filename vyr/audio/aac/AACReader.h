#pragma once

// vyr::audio::aac::AACReader: the whole-file reader for AAC in ADTS framing (.aac files,
// optionally behind one ID3v2 tag). The constructor reads the stream whole, indexes its frames
// (a candidate header counts only when the next header follows it, it ends the file, or the
// frame before it was accepted) and learns the output format by decoding the first frame that
// decodes; DecodeAll decodes every raw data block into interleaved 32-bit float PCM.
//
// Failures: the constructor raises BadFormat for a file without ADTS frames or without a frame
// that decodes, and the core::NotImplemented or BadFormat of decoder creation for a profile or
// layout the decoder does not take. Bad blocks never leave DecodeAll: they become concealed or
// silent blocks, so the output length follows from the frame headers. A block counts only when
// its frame has bytes for it, and DecodeAll raises BadFormat rather than size the output past
// the budget. Stream and core::OutOfMemory exceptions pass through.

#include "vyr/audio/IAudioFileReader.h"
#include "vyr/audio/aac/AACDecoder.h"

#include "core/Array.h"

#include <cstdint>

namespace core
{
    class Stream;
}

namespace vyr::audio::aac
{
    struct AdtsHeader
    {
        uint8_t id = 0;
        uint8_t crcPresent = 0;
        // Profile + 1: 1 Main, 2 LC, 3 SSR, 4 LTP.
        uint8_t objectType = 0;
        uint8_t samplingFrequencyIndex = 0;
        int32_t samplingFrequency = 0;
        uint8_t channelConfiguration = 0;
        // Header included.
        uint32_t frameLength = 0;
        uint32_t headerLength = 0;
        // 1 to 4.
        uint8_t blocks = 0;
    };

    // False when fewer than 7 bytes are available, the sync or layer is wrong, the sampling
    // frequency index is reserved or the frame is shorter than its header.
    bool ParseAdtsHeader(const uint8_t* bytes, uint64_t available, AdtsHeader& out) noexcept;

    struct AdtsFrame
    {
        uint64_t offset;
        uint32_t length;
    };

    class AACReader final : public IAudioFileReader
    {
    public:
        explicit AACReader(core::Stream& stream, uint64_t outputBudget = OutputBudgetBytes);

        uint16_t FormatTag() const override { return 3; }
        uint32_t Channels() const override { return m_channels; }
        uint32_t SampleRate() const override { return uint32_t(m_outputSampleRate); }
        uint8_t BitsPerSample() const override { return 32; }
        void DecodeAll(PcmBuffer& out) override;

        const core::Array<AdtsFrame>& Frames() const noexcept { return m_frames; }

    private:
        core::Array<uint8_t> m_fileBytes;
        core::Array<AdtsFrame> m_frames;
        AudioSpecificConfig m_config;
        ::vyr::audio::ChannelLayout m_layout;
        uint32_t m_channels = 0;
        int32_t m_outputSampleRate = 0;
        uint64_t m_outputBudget;
    };
}
