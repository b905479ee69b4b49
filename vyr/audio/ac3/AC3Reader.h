#pragma once

// vyr::audio::ac3::AC3Reader: the whole-file reader for AC-3 files (syncframes back to back,
// first bytes 0x0B 0x77). The constructor reads the stream whole and finds the syncframes: a
// syncframe is taken where it follows another or is followed by a syncword (or ends the file),
// garbage between them is stepped over byte by byte, E-AC-3 syncframes are stepped over by their
// size, and syncframes at another sample rate than the first are left out. DecodeAll decodes
// every syncframe into 32-bit floats; the channels are every output position present in any
// syncframe, ascending (front left, front right, centre, LFE, left surround, right surround),
// with zeros where a syncframe lacks one.
//
// Failures: the constructor raises ac3::BadFormat "no AC-3 syncframes in the file" when none is
// found, core::NotImplemented "E-AC-3" for a file of E-AC-3 only, and ac3::BadFormat when the
// output would pass the output budget. A damaged syncframe never ends DecodeAll: it is concealed
// (the tail of the one before, then silence). core::OutOfMemory passes through.

#include "vyr/audio/IAudioFileReader.h"
#include "vyr/audio/ac3/AC3Decoder.h"

#include "core/Array.h"

namespace core
{
    class Stream;
}

namespace vyr::audio::ac3
{
    class AC3Reader final : public IAudioFileReader
    {
    public:
        struct Syncframe
        {
            uint64_t offset;
            uint32_t size;
        };

        // Reads the stream whole from its position. A smaller output budget serves tests.
        explicit AC3Reader(core::Stream& stream, uint64_t outputBudget = OutputBudgetBytes);
        ~AC3Reader() override = default;
        AC3Reader(const AC3Reader&) = delete;
        AC3Reader& operator=(const AC3Reader&) = delete;

        uint16_t FormatTag() const override { return 3; }
        uint32_t Channels() const override { return m_channelCount; }
        uint32_t SampleRate() const override { return m_header.sampleRate; }
        uint8_t BitsPerSample() const override { return 32; }
        const core::Array<Syncframe>& Syncframes() const noexcept { return m_syncframes; }
        const uint8_t* ChannelMap() const noexcept { return m_channelMap; }

        void DecodeAll(PcmBuffer& out) override;

    private:
        core::Array<uint8_t> m_data;
        core::Array<Syncframe> m_syncframes;
        SyncframeHeader m_header;
        uint8_t m_channelMap[7] = {};
        uint32_t m_channelCount = 0;
        float m_drcScale = 1.0f;
    };
}
