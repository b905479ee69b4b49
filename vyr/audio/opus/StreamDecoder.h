#pragma once

// vyr::audio::opus::StreamDecoder: the frames of one Opus elementary stream (mono or stereo) into
// interleaved 32-bit floats at 48 kHz (RFC 6716 section 4.5): the layers of each mode, the
// redundant CELT frames and cross-fades at transitions between SILK and CELT, and the concealment
// of frames that are lost or empty.
//
// The owner sets `mode`, `bandwidth`, `frameSize` and `streamChannels` from the TOC before each
// frame. DecodeFrame raises opus::BadFormat "Damaged Opus frame" when the CELT layer read past the
// frame's bits; by then the state has moved on as for a decoded frame. Nothing is allocated per
// frame (the work buffers are on the stack).

#include "vyr/audio/opus/CeltDecoder.h"
#include "vyr/audio/opus/SilkDecoder.h"

#include <cstdint>

namespace vyr::audio::opus
{
    struct StreamDecoder
    {
        // 1 or 2, fixed at construction.
        int32_t channels = 1;
        SilkDecoder silk;
        CeltDecoder celt;
        // Mode of the frame being decoded: 1 SILK-only, 2 hybrid, 3 CELT-only.
        int32_t mode = 0;
        // Mode of the last frame decoded; 0 before the first.
        int32_t prevMode = 0;
        // 0 narrowband to 4 fullband.
        int32_t bandwidth = 4;
        // Samples per channel at 48 kHz.
        int32_t frameSize = 120;
        // Channels coded in the current packet.
        int32_t streamChannels = 1;
        // The last frame ended with a SILK-to-CELT redundant frame.
        bool prevRedundancy = false;
        // The range decoder's final state after the last frame (XOR that of its redundant frame),
        // 0 after a concealed one: what an encoder reports, for conformance checks.
        uint32_t finalRange = 0;

        explicit StreamDecoder(int32_t channelCount);

        // Back to the state after construction.
        void Reset();

        // Decodes one frame of `frameSize` samples into frameSize x channels floats; a frame of at
        // most one byte is concealed.
        void DecodeFrame(const uint8_t* data, uint32_t length, float* out);

        // n (a multiple of 120) samples of concealment.
        void Conceal(uint32_t n, float* out);

        // out = (1 - w^2) in1 + w^2 in2 over 120 samples, interleaved by channel, with the
        // cross-fade window w; out may be either input.
        static void SmoothFade(const float* in1, const float* in2, float* out, int32_t channelCount) noexcept;

        // The 120-sample cross-fade window.
        static const float* FadeWindow() noexcept;

    private:
        void ConcealChunk(uint32_t n, float* out);
        uint32_t EndBand() const noexcept;
    };
}
