#pragma once

// The outer layer of the Opus decoder: the identification header of Ogg and
// container codec data, the TOC byte, and the split of a packet into frames
// (both framings, including the self-delimited one of multistream packets).
//
// Failures raise opus::BadFormat with a whole-sentence message, or
// core::NotImplemented for channel mapping family 3 (a demixing matrix).
// Only the bytes given are read; every length is checked before use.
//
// MultistreamDecoder decodes the packets of one Opus track or file: each elementary stream's frames
// go to its StreamDecoder, the decoded channels are mapped to the output channels (those of mapping
// family 1 from Vorbis order into the engine's, as vorbis/VorbisChannelOrder.h gives it) and the
// output gain is applied. Output: 32-bit floats at 48 kHz, interleaved by output channel, not
// clamped.

#include "vyr/audio/AudioException.h"
#include "vyr/audio/ChannelLayout.h"
#include "vyr/audio/opus/StreamDecoder.h"

#include "core/Array.h"
#include "core/Pointer.h"

#include <cstdint>

namespace vyr::audio::opus
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::audio::AudioException, "BadFormat");

    // The mapping family whose channels stand in Vorbis order, up to 8 of them.
    constexpr uint8_t VorbisMappingFamily = 1;

    struct IdentificationHeader
    {
        uint32_t channels = 0;
        // Samples at 48 kHz to drop at the start.
        uint32_t preSkip = 0;
        // Q7.8 dB.
        int16_t outputGain = 0;
        uint8_t mappingFamily = 0;
        uint32_t streamCount = 0;
        // The first coupledCount streams are stereo.
        uint32_t coupledCount = 0;
        // Entry i names the decoded channel of output channel i (255 silence);
        // entries beyond channels are 0.
        uint8_t channelMapping[255] = {};
    };

    // The positions of the decoder's output channels: those of mono and stereo (family 0) and of
    // the Vorbis order (family 1), which the output stands in the engine's order for; nothing for
    // the other families, whose channels have no speaker positions.
    inline ChannelLayout NamedLayout(const IdentificationHeader& header) noexcept
    {
        return header.mappingFamily <= VorbisMappingFamily ? ChannelLayout::EngineOrder(header.channels)
                                                           : ChannelLayout();
    }

    struct TocInfo
    {
        // 1 SILK only, 2 hybrid, 3 CELT only.
        uint32_t mode = 0;
        // 0 narrowband, 1 medium-band, 2 wideband, 3 super-wideband, 4 fullband.
        uint32_t bandwidth = 0;
        // Samples per channel at 48 kHz.
        uint32_t frameSize = 0;
        bool stereo = false;
    };

    struct PacketFrames
    {
        uint8_t toc = 0;
        uint32_t frameCount = 0;
        const uint8_t* frames[48] = {};
        uint16_t frameSizes[48] = {};
        // Bytes of the packet with its padding: where a following
        // self-delimited packet starts.
        uint64_t packetLength = 0;
    };

    IdentificationHeader ParseIdentificationHeader(const uint8_t* packet, uint64_t length);
    TocInfo DecodeToc(uint8_t toc) noexcept;
    // length: the bytes available. Raises BadFormat "Malformed Opus packet".
    void ParsePacket(const uint8_t* packet, int64_t length, bool selfDelimited, PacketFrames& frames);
    // The packet's duration at 48 kHz from its TOC and count byte only.
    uint32_t PacketSampleCount(const uint8_t* packet, uint64_t length);

    // The most output channels a stream may have: what Web Audio takes.
    constexpr uint32_t OpusMaximumOutputChannels = 32;

    class MultistreamDecoder
    {
    public:
        // Raises BadFormat for a layout or mapping outside the header's limits, or for more than
        // OpusMaximumOutputChannels output channels.
        explicit MultistreamDecoder(const IdentificationHeader& header);

        // Decodes one packet into out (room for 5760 x channels floats); returns the samples per
        // channel written. Raises BadFormat "Malformed Opus packet", "Damaged Opus frame" or
        // "Opus streams of different durations"; the output then holds partial data and the
        // streams the state of the frames decoded so far, so the caller conceals instead.
        uint32_t Decode(const uint8_t* packet, uint64_t length, float* out);

        // n samples per channel of concealment; n must be a multiple of 120 from 120 to 5760, else
        // core::InvalidArgument.
        void Conceal(uint32_t n, float* out);

        // Every stream back to its state after construction (at a seek).
        void Reset();

        uint32_t Channels() const noexcept { return channels; }
        uint32_t StreamCount() const noexcept { return streamCount; }
        // The final range state of a stream's last frame (for conformance checks).
        uint32_t FinalRange(uint32_t stream) const noexcept { return streams[stream]->finalRange; }

    private:
        void CopyStreamOutput(uint32_t stream, uint32_t n, float* out) const noexcept;

        uint32_t channels = 0;
        uint32_t streamCount = 0;
        uint32_t coupledCount = 0;
        uint8_t channelMapping[255] = {};
        float gain = 1;
        core::Array<core::Ptr<StreamDecoder>> streams;
        core::Array<float> scratch;
    };
}
