#pragma once

// vyr::audio::ogg::OggReader: the whole-file reader for Ogg files carrying
// one Vorbis or one Opus stream, for decodeAudioData. The constructor reads
// pages until the chosen stream's header packets are complete and checks
// them; DecodeAll decodes every audio packet of that stream into one buffer
// of 32-bit float samples, trimmed by the granule positions at both ends.
// Pages of other logical streams are passed over by serial number; every
// page's CRC is checked, theirs included.
//
// Failures: ogg::BadFormat (or ogg::UnsupportedCodec when the file holds no
// Opus or Vorbis stream) with a whole-sentence message; the decoders'
// BadFormat passes out of DecodeAll unchanged, and `out` is written only when
// the whole stream decoded. Opus streams drop their pre-skip at the front and
// end at their last granule position. DecodeAll raises
// BadFormat rather than produce more than the output budget (by default
// OutputBudgetBytes). The stream is the
// caller's and must outlive the reader; one thread uses a reader at a time.

#include "vyr/audio/AudioException.h"
#include "vyr/audio/IAudioFileReader.h"
#include "vyr/audio/opus/OpusPacket.h"

#include "core/Array.h"

#include <cstdint>
#include <memory>

namespace core
{
    class Stream;
}

namespace vyr::audio::vorbis
{
    class VorbisDecoder;
}

namespace vyr::audio::ogg
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::audio::AudioException, "BadFormat");
    CORE_EXCEPTION_ALWAYS_MESSAGE(UnsupportedCodec, ::vyr::audio::AudioException, "UnsupportedCodec");

    // One page as read; its arrays are reused from page to page.
    struct Page
    {
        // 1 continues a packet, 2 first page of its stream, 4 last page.
        uint8_t flags = 0;
        // -1: no packet ends on the page.
        int64_t granulePosition = -1;
        uint32_t serialNumber = 0;
        core::Array<uint8_t> segmentTable;
        core::Array<uint8_t> body;
    };

    class OggReader final : public IAudioFileReader
    {
    public:
        explicit OggReader(core::Stream& stream, uint64_t outputBudget = OutputBudgetBytes);
        ~OggReader() override;

        OggReader(const OggReader&) = delete;
        OggReader& operator=(const OggReader&) = delete;

        uint16_t FormatTag() const override { return 3; }
        uint32_t Channels() const override;
        uint32_t SampleRate() const override;
        uint8_t BitsPerSample() const override { return 32; }
        void DecodeAll(PcmBuffer& out) override;

        bool IsVorbis() const noexcept { return m_isVorbis; }

    private:
        bool ReadPage(Page& page);

        core::Stream* m_stream;
        uint32_t m_serialNumber = 0;
        bool m_isVorbis = false;
        opus::IdentificationHeader m_identification;
        std::unique_ptr<vorbis::VorbisDecoder> m_vorbisDecoder;
        uint64_t m_audioStart = 0;
        bool m_decodedOnce = false;
        uint64_t m_outputBudget;
    };
}
