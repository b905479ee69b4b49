#include "browser/webaudio/AudioBus.h"

#include <cstring>

#include <emmintrin.h>

namespace browser::webaudio
{
    namespace
    {
        constexpr float HalfPower = 0.70710677f;

        bool IsSpeakerLayout(uint32_t channels) noexcept
        {
            return channels == 1 || channels == 2 || channels == 4 || channels == 6;
        }

        uint32_t ClampBusChannels(uint32_t count) noexcept
        {
            return count == 0 ? 1 : count > MaxBusChannels ? MaxBusChannels : count;
        }

        // Speaker weights: rows of output channels, columns of input channels (L R C LFE SL SR).
        float SpeakerWeight(uint32_t in, uint32_t out, uint32_t j, uint32_t i) noexcept
        {
            if (in == 1)
            {
                if (out == 6)
                    return i == 2 ? 1.0f : 0.0f;
                return i < 2 ? 1.0f : 0.0f;
            }
            if (in == 2)
            {
                if (out == 1)
                    return 0.5f;
                return i == j ? 1.0f : 0.0f;
            }
            if (in == 4)
            {
                if (out == 1)
                    return 0.25f;
                if (out == 2)
                    return (j == i || j == i + 2) ? 0.5f : 0.0f;
                // 4 -> 6: L R to L R, SL SR to SL SR.
                static const int target[4] = {0, 1, 4, 5};
                return uint32_t(target[j]) == i ? 1.0f : 0.0f;
            }
            // in == 6
            if (out == 1)
            {
                static const float weights[6] = {HalfPower, HalfPower, 1.0f, 0.0f, 0.5f, 0.5f};
                return weights[j];
            }
            if (out == 2)
            {
                if (j == 3)
                    return 0.0f;
                if (j == i)
                    return 1.0f;
                if (j == 2)
                    return HalfPower;
                return j == 4 + i ? HalfPower : 0.0f;
            }
            // 6 -> 4
            if (j == 3)
                return 0.0f;
            if (i < 2)
                return j == i ? 1.0f : j == 2 ? HalfPower : 0.0f;
            return j == i + 2 ? 1.0f : 0.0f;
        }
    }

    float MixCoefficient(uint32_t inputChannels, uint32_t outputChannels, uint32_t inputIndex, uint32_t outputIndex,
                         uint8_t interpretation) noexcept
    {
        if (interpretation == Speakers && inputChannels != outputChannels && IsSpeakerLayout(inputChannels) &&
            IsSpeakerLayout(outputChannels))
            return SpeakerWeight(inputChannels, outputChannels, inputIndex, outputIndex);
        return inputIndex == outputIndex ? 1.0f : 0.0f;
    }

    void AddFrameInterleaved(const float* frame, uint32_t inputChannels, float* outFrame, uint32_t outputChannels) noexcept
    {
        for (uint32_t i = 0; i < outputChannels; ++i)
            for (uint32_t j = 0; j < inputChannels; ++j)
            {
                const float c = MixCoefficient(inputChannels, outputChannels, j, i, Speakers);
                if (c != 0)
                    outFrame[i] += c * frame[j];
            }
    }

    void AddScaledQuantum(float* to, const float* from, float gain) noexcept
    {
        // Four frames at a time; a multiply and an add apiece, as the scalar form rounds them.
        if (gain == 1.0f)
            for (uint32_t f = 0; f < QuantumFrames; f += 4)
                _mm_storeu_ps(to + f, _mm_add_ps(_mm_loadu_ps(to + f), _mm_loadu_ps(from + f)));
        else
        {
            const __m128 g = _mm_set1_ps(gain);
            for (uint32_t f = 0; f < QuantumFrames; f += 4)
                _mm_storeu_ps(to + f, _mm_add_ps(_mm_loadu_ps(to + f), _mm_mul_ps(_mm_loadu_ps(from + f), g)));
        }
    }

    void ScaleQuantum(float* to, const float* from, float gain) noexcept
    {
        const __m128 g = _mm_set1_ps(gain);
        for (uint32_t f = 0; f < QuantumFrames; f += 4)
            _mm_storeu_ps(to + f, _mm_mul_ps(_mm_loadu_ps(from + f), g));
    }

    void MultiplyQuantum(float* to, const float* from, const float* gains) noexcept
    {
        for (uint32_t f = 0; f < QuantumFrames; f += 4)
            _mm_storeu_ps(to + f, _mm_mul_ps(_mm_loadu_ps(from + f), _mm_loadu_ps(gains + f)));
    }

    AudioBus::AudioBus()
    {
        samples.Resize(QuantumFrames);
    }

    void AudioBus::SetChannelsSilent(uint32_t count)
    {
        channelCount = ClampBusChannels(count);
        const uint64_t needed = uint64_t(channelCount) * QuantumFrames;
        if (samples.Count() < needed)
            samples.Resize(needed);
        std::memset(samples.Data(), 0, sizeof(float) * needed);
        silent = true;
    }

    void AudioBus::SetChannels(uint32_t count)
    {
        channelCount = ClampBusChannels(count);
        const uint64_t needed = uint64_t(channelCount) * QuantumFrames;
        if (samples.Count() < needed)
            samples.Resize(needed);
        silent = false;
    }

    void AudioBus::AddFrom(const AudioBus& source, uint8_t interpretation) noexcept
    {
        if (source.silent)
            return;
        for (uint32_t i = 0; i < channelCount; ++i)
            for (uint32_t j = 0; j < source.channelCount; ++j)
            {
                const float c = MixCoefficient(source.channelCount, channelCount, j, i, interpretation);
                if (c == 0)
                    continue;
                AddScaledQuantum(Channel(i), source.Channel(j), c);
            }
        silent = false;
    }

    void AudioBus::Release() noexcept
    {
        core::Array<float> none;
        samples.Swap(none);
        channelCount = 0;
        silent = true;
    }
}
