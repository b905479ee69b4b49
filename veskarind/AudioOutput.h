#pragma once

// veskarind::AudioOutput: the pages' sound on its way to the speakers. The
// application owns one; it is the single source of the framework's XAudio2
// context (fixed at 48000 frames per second, stereo), and on every pull of
// the context's mixer thread it pulls every registered page mixer in
// registration order, adds their samples up and limits the sum to -1..1.
// The tabs' page hosts register a page's mixer while the page is shown and
// remove it when the page goes.

#include "core/Array.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "vyr/audio/AudioContext.h"

#include <cstdint>

namespace browser::media
{
    class AudioMixer;
}

namespace veskarind
{
    class AudioOutput final : public vyr::audio::ISource
    {
    public:
        static constexpr uint32_t SampleRate = 48000;
        static constexpr uint32_t Channels = 2;

        // Closed: no context, no mixers.
        AudioOutput() = default;
        AudioOutput(const AudioOutput&) = delete;
        AudioOutput& operator=(const AudioOutput&) = delete;
        // Leaves the context (which then never pulls again) and destroys it.
        ~AudioOutput() override;

        // Opens the sound output once: makes the XAudio2 context for 16-bit
        // stereo at 48000 frames per second and registers as its source.
        // False, and the browser runs without sound, when that raises a
        // core::Exception; true otherwise (also when open already).
        bool Open();

        // Registers a page's mixer (not owned); a mixer registered already
        // stays registered once. The mixer is switched to 48000 Hz stereo
        // first when it is set up otherwise (its queued audio is dropped)
        // and given the context's latency (0 without a context). While the
        // output is open it holds its registered mixers, so that they wait
        // for a late pull.
        void AddMixer(browser::media::AudioMixer* mixer);
        // Unregisters the first registration of the mixer, keeping the order
        // of the others, and lets go of it; an unknown mixer is ignored.
        // Takes effect at the next pull.
        void RemoveMixer(browser::media::AudioMixer* mixer);

        // The context's pull, on its mixer thread: adds the mixers' sum to
        // the buffer and clamps every sample to -1..1. Without mixers, or for
        // another channel count than 2, the buffer is left as it is.
        void Pull(float* buffer, uint32_t frames, uint32_t channels) override;

        bool IsOpen() const noexcept { return m_context != nullptr; }
        // While no page plays sound the context is closed, and opened again when one does: its
        // device threads cost an idle program most of its time even when they play silence.
        // Nothing happens for an output that never opened.
        void SetSuspended(bool suspended);
        bool IsSuspended() const noexcept { return m_suspended; }
        // Opens nothing yet: the first SetSuspended(false) opens the output (nothing when open already).
        void OpenWhenNeeded() noexcept;
        uint64_t MixerCount();

    private:
        // Tells the registered mixers whether an open output pulls them.
        void HoldMixers(bool held);

        core::Ptr<vyr::audio::IAudioContext> m_context;
        bool m_suspended = false;
        core::SRWLock m_lock;
        core::Array<browser::media::AudioMixer*> m_mixers;
        core::Array<float> m_scratch;
    };
}
