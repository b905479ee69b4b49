/*
 * Sums the sound of several page mixers into one audio context, which calls Pull for each block of
 * samples. While a context exists every registered mixer is held, and it is let go when the
 * context closes or the mixer is removed. The mixer list is shared with the pulling thread, so
 * m_lock guards each access to it.
 */
#include "veskarind/AudioOutput.h"

#include "browser/media/AudioMixer.h"
#include "core/Exception.h"
#include "core/Platform.h"
#include "veskarind/PageMixer.h"
#include "vyr/audio/xaudio2/AudioContext.h"

namespace veskarind
{
    namespace page_mixer
    {
        // The mixer functions are reached through these variables, so another implementation can
        // be assigned in their place.
        void (*Conform)(browser::media::AudioMixer&, uint32_t, uint32_t, uint32_t) = &browser::media::ConformAudioMixer;
        void (*Pull)(browser::media::AudioMixer&, float*, uint32_t, uint64_t) = &browser::media::PullAudioMixer;
        void (*Hold)(browser::media::AudioMixer&, bool) = &browser::media::HoldAudioMixer;
    }

    AudioOutput::~AudioOutput()
    {
        if (m_context)
        {
            // The source is taken out before the context goes, so that no Pull reaches an object
            // being destroyed.
            m_context->RemoveSource(this);
            m_context.Reset();
            HoldMixers(false);
        }
    }

    void AudioOutput::HoldMixers(bool held)
    {
        // Takes m_lock itself, and an SRW lock is not recursive: callers must not hold it already.
        core::SRWLockGuard guard(&m_lock);
        for (browser::media::AudioMixer* mixer : m_mixers)
            page_mixer::Hold(*mixer, held);
    }

    bool AudioOutput::Open()
    {
        if (m_context)
            return true;
        try
        {
            vyr::audio::CreateParams params;
            params.kind = 2;
            params.channels = Channels;
            params.sampleRate = SampleRate;
            params.bitsPerSample = 16;
            core::Ptr<vyr::audio::IAudioContext> context = core::MakePtr<vyr::audio::xaudio2::AudioContext>(&params);
            context->AddSource(this);
            // Stored only once the source was added, so a failure before this leaves m_context
            // empty and a later Open can try again.
            m_context = static_cast<core::Ptr<vyr::audio::IAudioContext>&&>(context);
            HoldMixers(true);
            return true;
        }
        catch (const core::Exception&)
        {
            return false;
        }
    }

    void AudioOutput::AddMixer(browser::media::AudioMixer* mixer)
    {
        core::SRWLockGuard guard(&m_lock);
        // A mixer listed twice would be pulled and summed twice per block.
        if (m_mixers.Contains(mixer))
            return;
        // A suspended output gives the latency it will have when it opens again.
        const uint32_t latency = m_context    ? m_context->LatencyFrames()
                                 : m_suspended ? vyr::audio::xaudio2::AudioContext::BufferCount *
                                                     vyr::audio::xaudio2::AudioContext::FramesPerBuffer
                                               : 0;
        // Done under the lock and before the mixer joins the list, so Pull never meets one that
        // has not been conformed.
        page_mixer::Conform(*mixer, SampleRate, Channels, latency);
        if (m_context)
            page_mixer::Hold(*mixer, true);
        m_mixers.PushBack(mixer);
    }

    void AudioOutput::RemoveMixer(browser::media::AudioMixer* mixer)
    {
        core::SRWLockGuard guard(&m_lock);
        for (uint64_t i = 0; i < m_mixers.Count(); ++i)
            if (m_mixers[i] == mixer)
            {
                // Pull holds the same lock for its whole run, so once this method returns the
                // output no longer uses the mixer.
                m_mixers.RemoveAt(i);
                page_mixer::Hold(*mixer, false);
                return;
            }
    }

    // Marks a closed output as suspended without opening anything; a later SetSuspended(false)
    // then opens it.
    void AudioOutput::OpenWhenNeeded() noexcept { m_suspended = !m_context; }

    void AudioOutput::SetSuspended(bool suspended)
    {
        // Suspending an output that has no context is ignored and does not set the flag.
        if (suspended == m_suspended || (suspended && !m_context))
            return;
        m_suspended = suspended;
        if (suspended)
        {
            m_context->RemoveSource(this);
            m_context.Reset();
            HoldMixers(false);
        }
        else
            Open();
    }

    uint64_t AudioOutput::MixerCount()
    {
        core::SRWLockGuard guard(&m_lock);
        return m_mixers.Count();
    }

    void AudioOutput::Pull(float* buffer, uint32_t frames, uint32_t channels)
    {
        core::SRWLockGuard guard(&m_lock);
        // Returning early leaves the buffer as it came.
        if (m_mixers.IsEmpty() || channels != Channels)
            return;
        // Samples, not frames; widened to 64 bits before multiplying so that the product cannot
        // wrap.
        const uint64_t count = uint64_t{Channels} * frames;
        try
        {
            m_scratch.Resize(count);
        }
        catch (const core::OutOfMemory&)
        {
            // One silent pull rather than a mixer thread stopped for good.
            return;
        }

        float* const scratch = m_scratch.Data();
        for (browser::media::AudioMixer* mixer : m_mixers)
        {
            page_mixer::Pull(*mixer, scratch, frames, core::Clock::Now());
            for (uint64_t i = 0; i < count; ++i)
                buffer[i] += scratch[i];
        }
        // Limited after the whole sum, so that mixers can offset each other: 0.8 + 0.6 - 0.5 gives
        // 0.9 untouched, where limiting at each step would give 0.5. A final 1.4 becomes 1.0.
        for (uint64_t i = 0; i < count; ++i)
        {
            if (buffer[i] > 1.0f)
                buffer[i] = 1.0f;
            else if (buffer[i] < -1.0f)
                buffer[i] = -1.0f;
        }
    }
}
