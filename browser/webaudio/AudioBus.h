#pragma once

// browser::webaudio::AudioBus: one 128-frame block of planar audio, and the channel mixing rules
// of Web Audio (the speaker layouts mono, stereo, quad and 5.1, or discrete channel copies).
// Buses keep their storage when their channel count shrinks; a silent bus is never read.

#include "core/Array.h"

#include <cstdint>

namespace browser::webaudio
{
    constexpr uint32_t QuantumFrames = 128;
    constexpr uint32_t MaxBusChannels = 32;

    enum ChannelInterpretation : uint8_t
    {
        Speakers = 0,
        Discrete = 1,
    };

    // The weight of input channel inputIndex in output channel outputIndex.
    float MixCoefficient(uint32_t inputChannels, uint32_t outputChannels, uint32_t inputIndex, uint32_t outputIndex,
                         uint8_t interpretation) noexcept;
    // Adds one interleaved frame into another with the speaker rules.
    void AddFrameInterleaved(const float* frame, uint32_t inputChannels, float* outFrame, uint32_t outputChannels) noexcept;

    // One quantum's frames, four at a time (the same roundings as one at a time; to may be from):
    // to += from * gain; to = from * gain; to = from * gains.
    void AddScaledQuantum(float* to, const float* from, float gain) noexcept;
    void ScaleQuantum(float* to, const float* from, float gain) noexcept;
    void MultiplyQuantum(float* to, const float* from, const float* gains) noexcept;

    struct AudioBus
    {
        // 0 once released.
        uint32_t channelCount = 1;
        bool silent = true;
        core::Array<float> samples;

        AudioBus();
        // Count clamped to 1..32, storage grown (never shrunk), the channels zeroed, silent.
        void SetChannelsSilent(uint32_t count);
        // The same without zeroing; not silent (the caller writes every sample).
        void SetChannels(uint32_t count);
        // Mixes the source in with the interpretation; nothing for a silent source.
        void AddFrom(const AudioBus& source, uint8_t interpretation) noexcept;
        void Release() noexcept;
        float* Channel(uint32_t c) noexcept { return samples.Data() + uint64_t(c) * QuantumFrames; }
        const float* Channel(uint32_t c) const noexcept { return samples.Data() + uint64_t(c) * QuantumFrames; }
    };
}
