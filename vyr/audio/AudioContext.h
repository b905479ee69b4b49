#pragma once

// The sound output's interface. Audio is pulled, never pushed: a context owns
// a mixer thread that asks every registered source for samples whenever an
// output buffer is free, and plays what they added up.
//
// Sources add interleaved float samples in -1..1 at the context's rate and
// channel count. The application registers one source, which resamples and
// sums everything the pages play.

#include <cstdint>

namespace vyr::audio
{
    // What the application asks for: {2, 2, 48000, 16}.
    struct CreateParams
    {
        // Not read by the output; the application sets 2.
        uint8_t kind = 2;
        uint32_t channels = 2;
        uint32_t sampleRate = 48000;
        uint8_t bitsPerSample = 16;
    };

    // How far the context got in opening its output device. Setting the
    // device up happens on the context's own thread after the constructor
    // has returned, so a new context is Starting for a short while.
    enum class OutputState : uint8_t
    {
        // The output is still being set up.
        Starting = 0,
        // A device is open and the mixed buffers are played.
        Playing = 1,
        // No device could be opened (none present, or a failure that was
        // logged): nothing is heard, and the sources are still pulled at
        // the context's rate on the system clock, so media clocks that
        // follow the pulls keep running.
        Silent = 2,
    };

    class ISource
    {
    public:
        virtual ~ISource();

        // Adds frames × channels interleaved samples to the buffer, which
        // the mixer has zeroed (several sources add into one buffer). Runs
        // on the mixer thread with the context's lock held: it must not add
        // or remove sources. Samples outside -1..1 are clamped by the
        // context, but a source should not rely on that to mix correctly.
        virtual void Pull(float* buffer, uint32_t frames, uint32_t channels) = 0;
    };

    class IAudioContext
    {
    public:
        // Stops and joins the context's threads and frees everything.
        virtual ~IAudioContext();

        // Registers the source (not owned). A source registered already
        // raises core::ElementAlreadyExists and stays registered once;
        // growing the registry can raise core::OutOfMemory.
        virtual void AddSource(ISource* source) = 0;

        // Unregisters the source; an unknown one is ignored. Once this
        // returns the mixer never calls the source again.
        virtual void RemoveSource(ISource* source) = 0;

        // Frames between a source's samples being pulled and heard: the
        // number of output buffers times their frames (5880).
        virtual uint32_t LatencyFrames() const = 0;

        // Whether the context has an output device (see OutputState).
        virtual OutputState GetOutputState() const = 0;

        // Waits until the set-up has ended, at most the given milliseconds,
        // and returns the state then (Starting when the time ran out).
        virtual OutputState WaitForOutputState(uint32_t timeoutMilliseconds) const = 0;

    protected:
        IAudioContext() noexcept = default;
        IAudioContext(const IAudioContext&) = delete;
        IAudioContext& operator=(const IAudioContext&) = delete;
    };
}
