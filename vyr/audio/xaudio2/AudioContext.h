#pragma once

// vyr::audio::xaudio2::AudioContext: the sound output over XAudio2 2.9.
//
// One engine with a mastering voice and one 16-bit PCM source voice, fed
// from a ring of eight buffers of 735 frames. Two threads:
// - "Audio Mixer Thread" fills every free buffer by pulling the sources and
//   converting their sum to 16 bits;
// - "Audio XAudio2 Thread" sets the engine up (under the multimedia class
//   scheduler's "Audio" task) and submits the mixed buffers: it starts only
//   once three are mixed, keeps at most seven queued, and after the queue
//   ran dry (one "XAudio2: audio underrun" warning) waits for three again.
// The voice's callback counts the buffers that have finished playing.
//
// Before any engine is made the thread asks the system for a default audio
// endpoint: without one (no sound device; XAudio2 under Wine would crash
// creating its mastering voice then) the context is Silent. Any failure to
// set the output up is logged and leaves the context Silent as well: the
// mixer keeps pulling the sources, one buffer per 735 frames of the system
// clock, and the buffers are discarded.
//
// The conversion to 16 bits clamps every sample to -1..1 first, so an
// overloud sum saturates instead of wrapping around.

#include "vyr/audio/AudioContext.h"

#include "core/Pointer.h"

#include <cstdint>

namespace vyr::audio::xaudio2
{
    // Which device the context plays on.
    enum class OutputDevice : uint8_t
    {
        // The system's default audio endpoint, when there is one.
        Default = 0,
        // None: the context runs Silent from the start, exactly as it does on
        // a machine without sound devices. For programs that must not make
        // sound (automated runs, tests that follow the audio clock).
        None = 1,
    };

    class AudioContext final : public IAudioContext
    {
    public:
        static constexpr uint32_t BufferCount = 8;
        static constexpr uint32_t FramesPerBuffer = 735;
        // Buffers mixed before play starts or resumes, and the most queued.
        static constexpr uint32_t PrimingBuffers = 3;
        static constexpr uint32_t MaxQueuedBuffers = BufferCount - 1;

        // Counters of the context's work since construction, for diagnostics.
        struct Statistics
        {
            // Buffers the mixer filled (each one Pull of every source).
            uint64_t mixed = 0;
            // Buffers handed to the voice, and those it reported finished.
            uint64_t submitted = 0;
            uint64_t played = 0;
            // Buffers thrown away by the silent clock.
            uint64_t discarded = 0;
            uint64_t underruns = 0;
            // The most buffers that were queued to the voice at once.
            uint32_t maxQueued = 0;
        };

        // Reads the parameters while it runs. The output is 16-bit PCM with
        // 1 to 64 channels at 1000 to 200000 frames per second; other values
        // raise core::InvalidArgument. Raises core::OutOfMemory, and passes on
        // a failure to start a thread; failures of the device set-up never
        // reach it (they happen later, on the XAudio2 thread).
        explicit AudioContext(const CreateParams* params, OutputDevice device = OutputDevice::Default);
        ~AudioContext() override;

        void AddSource(ISource* source) override;
        void RemoveSource(ISource* source) override;
        uint32_t LatencyFrames() const override;
        OutputState GetOutputState() const override;
        OutputState WaitForOutputState(uint32_t timeoutMilliseconds) const override;

        Statistics GetStatistics() const;

        class Impl;

    private:
        Impl* m_impl;
    };

    namespace detail
    {
        // Converts count float samples to 16-bit ones: each clamped to -1..1
        // (NaN as 0), times 32767, truncated toward zero.
        void ConvertToInt16(const float* samples, int16_t* out, uint64_t count) noexcept;

        // What the submitting thread does next with this many buffers mixed
        // and not submitted, and this many queued to the voice.
        enum class SubmitStep : uint8_t
        {
            // Too few mixed buffers: wake the mixer, then sleep.
            WakeMixerAndWait,
            // The voice holds all it may: sleep without waking the mixer.
            Wait,
            // Submit the next mixed buffer.
            Submit,
        };
        SubmitStep NextSubmitStep(uint32_t filled, uint32_t queued) noexcept;

        // Whether the system has a default audio endpoint for playback;
        // the result of asking for it goes to *result. COM must be initialised
        // on the calling thread.
        bool HasDefaultAudioEndpoint(int32_t* result) noexcept;
    }
}
