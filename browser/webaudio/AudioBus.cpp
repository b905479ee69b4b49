/*
 * Mixes, scales and stores 128-frame blocks of planar float audio. Mixing asks MixCoefficient for
 * the weight of each pair of input and output channels, skips zero weights and adds the rest to
 * what the output already holds, so the output needs valid samples beforehand. SetChannelsSilent
 * provides such a zeroed start for a series of AddFrom calls, while the silent flag lets a source
 * be passed over without reading its samples.
 */
#include "browser/webaudio/AudioBus.h"

#include "browser/media/SpeakerMixing.h"

#include <cstring>

#include <emmintrin.h>

namespace browser::webaudio
{
    namespace
    {
        uint32_t ClampBusChannels(uint32_t count) noexcept
        {
            return count == 0 ? 1 : count > MaxBusChannels ? MaxBusChannels : count;
        }
    }

    float MixCoefficient(uint32_t inputChannels, uint32_t outputChannels, uint32_t inputIndex, uint32_t outputIndex,
                         uint8_t interpretation) noexcept
    {
        // Without speaker rules, channels go index to index: six discrete inputs into two outputs
        // keep channels 0 and 1 and drop the rest, and surplus outputs receive nothing.
        if (interpretation == Speakers && inputChannels != outputChannels && media::IsSpeakerLayout(inputChannels) &&
            media::IsSpeakerLayout(outputChannels))
            return media::SpeakerWeight(inputChannels, outputChannels, inputIndex, outputIndex);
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

    // Loads and stores are unaligned, so the pointers need no 16-byte alignment, and 128 is a
    // multiple of four, so no frames are left over.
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
        // One quantum matches the default channelCount of 1.
        samples.Resize(QuantumFrames);
    }

    void AudioBus::SetChannelsSilent(uint32_t count)
    {
        // A count of 0 becomes 1 and 40 becomes 32, which bounds the storage needed at 32 * 128 =
        // 4096 samples.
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
        // The samples still hold old or new storage contents here, and AddFrom on another bus
        // would already read them.
        silent = false;
    }

    void AudioBus::AddFrom(const AudioBus& source, uint8_t interpretation) noexcept
    {
        // The destination's own silent flag stays as it was.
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
        // The old storage moves into the local and goes away with it. The bus then has no
        // channels, so it must be given channels again before Channel is used.
        core::Array<float> none;
        samples.Swap(none);
        channelCount = 0;
        silent = true;
    }
}
