#pragma once

// vyr::audio::mp3::Decoder: the streaming Layer III decoder. It decodes one
// frame at a time and keeps the bit reservoir (at most 511 bytes of earlier
// main data) and both channels' filter bank history between frames; the
// media pipeline uses one per track, the file reader one per DecodeAll.
//
// DecodeFrame writes samplesPerFrame samples per channel, interleaved by
// the frame's own channel count, into room for 2304 floats. It throws
// mp3::BadFormat for a bad frame (callers then conceal it with ConcealFrame,
// which never throws), core::NotImplemented "MPEG audio of Layer I or II"
// for another layer, and core::OutOfMemory when the reservoir cannot grow.
// A frame whose main data begins before the reservoir's first byte is
// refused, never read outside the reservoir.

#include "vyr/audio/mp3/Layer3.h"

#include "core/Array.h"

#include <cstdint>
#include <memory>

namespace vyr::audio::mp3
{
    struct Decoder
    {
        core::Array<uint8_t> reservoir;
        uint64_t reservoirBytes = 0;
        ChannelState channelStates[2] = {};
        int32_t spectrumValues[2][576] = {};
        uint32_t lineCount[2] = {};
        float spectrum[2][576] = {};
        float subbandSamples[18][32] = {};
    };

    std::unique_ptr<Decoder> CreateDecoder();

    uint32_t DecodeFrame(Decoder& decoder, const uint8_t* frame, uint64_t length, float* out);

    // The frame's length in samples made from the decoder's history alone:
    // the previous frame's tail, then the decaying filter history.
    uint32_t ConcealFrame(Decoder& decoder, const FrameHeader& header, float* out) noexcept;

    void DestroyDecoder(std::unique_ptr<Decoder>* owner) noexcept;
}
