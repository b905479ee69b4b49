/*
 * Converts pushed audio to the output's rate and channel count, queues it per input with
 * timestamps, and adds the queues together whenever the output pulls. Push does the resampling and
 * channel mixing, so a queue holds samples in the output's format and MixInto only scales and adds
 * them. Pull also records its own times, from which the mixer judges whether the output is running
 * and whether it takes audio faster than real time. One lock guards inputs, links, renderers and
 * pull state; MixInto and the Locked methods don't take it themselves, and count on a caller that
 * has.
 */
#include "browser/media/AudioMixer.h"

#include "browser/media/SpeakerMixing.h"
#include "core/Platform.h"

#include <cmath>
#include <cstring>

namespace browser::media
{
    namespace
    {
        constexpr double NanosecondsPerSecond = 1000000000.0;

        // Goes through double, so frames times a billion cannot overflow an integer. For example,
        // 24000 frames at a rate of 48000 give 500000000.
        int64_t MixerFramesToNanoseconds(uint64_t frames, uint32_t rate) noexcept
        {
            return static_cast<int64_t>(static_cast<double>(frames) / rate * NanosecondsPerSecond);
        }
    }

    // Mixes a single frame, trying the cases in order. Equal counts are copied unchanged and mono
    // goes to every destination channel. When no positional rule applies, the channels both sides
    // have are copied by index, surplus source channels are dropped and surplus destination
    // channels are silent.
    void MixFrameChannels(const float* source, uint32_t sourceChannels, float* destination,
                          uint32_t destinationChannels) noexcept
    {
        if (sourceChannels == destinationChannels)
            std::memcpy(destination, source, sizeof(float) * sourceChannels);
        else if (sourceChannels == 1)
            for (uint32_t i = 0; i < destinationChannels; ++i)
                destination[i] = source[0];
        else if (destinationChannels == 1)
        {
            // An average instead of a sum keeps the result within the range of the source
            // channels: 1.0 and 0.5 give 0.75.
            float sum = 0;
            for (uint32_t i = 0; i < sourceChannels; ++i)
                sum += source[i];
            destination[0] = sum / static_cast<float>(sourceChannels);
        }
        else if (float weights[2 * vyr::audio::EngineOrderMaximumChannels];
                 destinationChannels == 2 && CountStereoDownMixWeights(sourceChannels, weights))
            // Stereo speakers take every channel by its position in the count's order: the first
            // two channels alone would drop the centre (a film's dialogue) and every surround.
            for (uint32_t i = 0; i < 2; ++i)
            {
                // The weights come in left and right pairs per source channel, so channel 2
                // reaches the left through weights[4] and the right through weights[5].
                float sum = 0;
                for (uint32_t j = 0; j < sourceChannels; ++j)
                    sum += weights[2 * j + i] * source[j];
                destination[i] = sum;
            }
        else if (IsSpeakerLayout(sourceChannels) && IsSpeakerLayout(destinationChannels))
            // Between the other speaker layouts the channels mix by their positions as Web Audio's
            // rules say.
            for (uint32_t i = 0; i < destinationChannels; ++i)
            {
                float sum = 0;
                for (uint32_t j = 0; j < sourceChannels; ++j)
                    sum += SpeakerWeight(sourceChannels, destinationChannels, j, i) * source[j];
                destination[i] = sum;
            }
        else
            for (uint32_t i = 0; i < destinationChannels; ++i)
                destination[i] = i < sourceChannels ? source[i] : 0.0f;
    }

    void AudioMixer::Input::Push(const float* samples, uint64_t frames, uint32_t channelCount, uint32_t sampleRate,
                                 int64_t timestamp, const vyr::audio::ChannelLayout& layout)
    {
        // The resampling below relies on this: it takes frames - 1 as the last index and divides
        // by the source rate.
        if (frames == 0 || channelCount == 0 || sampleRate == 0)
            return;
        core::SRWLockGuard guard(mixer->lock);
        const uint32_t outputRate = mixer->rate;
        const uint32_t outputChannels = mixer->channels;
        // The carried frame has the old channel count and the phase counts old source frames, so
        // neither can be continued in a new format. Entries already queued stay valid, being in
        // the output's format.
        if (sampleRate != sourceRate || channelCount != sourceChannels)
        {
            sourceRate = sampleRate;
            sourceChannels = channelCount;
            carryOverFrame.Clear();
            phase = 0;
        }
        if (!received)
        {
            received = true;
            firstTimestamp = timestamp;
        }

        // By position where the stream names its channels' positions: by count, 7 channels are
        // 6.1 and 4 quad, which puts AAC 6.1's right back channel on the left and the centre of 4.0
        // on the left only, and two are left and right, which puts AC-3's LFE in the right speaker.
        // Unnamed channels take the positions of the count's order (four are quad), here once a
        // push rather than once a frame.
        float weights[2 * vyr::audio::SpeakerPositionCount];
        // A layout naming a different number of channels than channelCount is passed over, and the
        // weights are then chosen by count.
        const bool byPosition =
            outputChannels == 2 && ((layout.Channels() == channelCount && StereoDownMixWeights(layout, weights)) ||
                                    CountStereoDownMixWeights(channelCount, weights));
        const auto mixFrame = [&](const float* source, float* destination) {
            if (!byPosition)
            {
                MixFrameChannels(source, channelCount, destination, outputChannels);
                return;
            }
            float left = 0, right = 0;
            for (uint32_t j = 0; j < channelCount; ++j)
            {
                left += weights[2 * j] * source[j];
                right += weights[2 * j + 1] * source[j];
            }
            destination[0] = left;
            destination[1] = right;
        };

        QueueEntry entry;
        if (sampleRate == outputRate)
        {
            entry.timestamp = timestamp;
            entry.samples.Resize(frames * outputChannels);
            for (uint64_t i = 0; i < frames; ++i)
                mixFrame(samples + i * channelCount, entry.samples.Data() + i * outputChannels);
        }
        else
        {
            if (carryOverFrame.IsEmpty())
            {
                // The start of a stream, or of a new format: phase 0 puts the first output frame
                // exactly on samples[0].
                carryOverFrame.InsertRange(carryOverFrame.Data(), samples, samples + channelCount);
                phase = 0;
            }
            // Source frames to advance per output frame: 44100 into 48000 gives 0.91875, 96000
            // into 48000 gives 2.
            const double step = static_cast<double>(sampleRate) / outputRate;
            double f = phase;
            // The phase may be negative, which dates the entry slightly before this push: -0.5 at
            // 48000 is about 10 microseconds earlier, between the carried frame and samples[0].
            entry.timestamp = timestamp + static_cast<int64_t>(f / sampleRate * NanosecondsPerSecond);
            m_frame.Resize(channelCount);
            const double last = static_cast<double>(frames - 1);
            // The phase is at most step - 1 once a push has been resampled, so the quotient stays
            // above -1 and the converted count cannot be negative.
            entry.samples.Reserve(static_cast<uint64_t>((last - f) / step + 2) * outputChannels);
            while (f <= last)
            {
                const double whole = std::floor(f);
                const int64_t i = static_cast<int64_t>(whole);
                const float w = static_cast<float>(f - whole);
                // Index -1 is the last frame of the previous push, which makes the interpolation
                // continuous across pushes.
                const float* a = i < 0 ? carryOverFrame.Data() : samples + uint64_t(i) * channelCount;
                // With f at most last, i is the final frame only when f equals last; w is then 0,
                // and reusing a changes nothing.
                const float* b = uint64_t(i + 1) < frames ? samples + uint64_t(i + 1) * channelCount : a;
                for (uint32_t c = 0; c < channelCount; ++c)
                    m_frame[c] = a[c] + (b[c] - a[c]) * w;
                const uint64_t at = entry.samples.Count();
                entry.samples.Resize(at + outputChannels);
                mixFrame(m_frame.Data(), entry.samples.Data() + at);
                f += step;
            }
            // Rebases the position onto the next push; it is above -1 because the loop ended past
            // last. With step 2 and pushes of one frame, the first push emits a frame and leaves
            // phase 1, the second emits none and leaves 0, and the third emits again.
            phase = f - static_cast<double>(frames);
            carryOverFrame.Clear();
            const float* lastFrame = samples + (frames - 1) * channelCount;
            carryOverFrame.InsertRange(carryOverFrame.Data(), lastFrame, lastFrame + channelCount);
        }
        // A short push can fall wholly between two output positions and yield no frame, so no
        // empty entry is queued for it.
        if (!entry.samples.IsEmpty())
            queue.PushBack(std::move(entry));
        underrun = false;
    }

    // The gain is applied in MixInto, so a change also affects samples already queued.
    void AudioMixer::Input::SetVolume(float volume)
    {
        core::SRWLockGuard guard(mixer->lock);
        gain = volume < 0 ? 0.0f : volume > 1 ? 1.0f : volume;
    }

    // The stream time at which the queued audio ends. The last entry counts in full even if partly
    // consumed, since its timestamp marks its start. With nothing queued it is the position
    // playback reached, or 0 if nothing has played since the last reset.
    int64_t AudioMixer::Input::EndTime()
    {
        core::SRWLockGuard guard(mixer->lock);
        if (queue.IsEmpty())
            return played ? playedPosition : 0;
        const QueueEntry& lastEntry = queue[queue.Count() - 1];
        return lastEntry.timestamp +
               MixerFramesToNanoseconds(lastEntry.samples.Count() / mixer->channels, mixer->rate);
    }

    // Counts only what is still to be played: an entry of 480 frames with 180 consumed contributes
    // 300.
    int64_t AudioMixer::Input::QueuedDuration()
    {
        core::SRWLockGuard guard(mixer->lock);
        uint64_t frames = 0;
        for (const QueueEntry& entry : queue)
            frames += entry.samples.Count() / mixer->channels - entry.consumed;
        return MixerFramesToNanoseconds(frames, mixer->rate);
    }

    // Adds to what out already holds, so the caller must clear the buffer first. One call may span
    // entries: with two of 300 frames and 480 wanted, it takes 300 and drops that entry, then
    // takes 180 and leaves the second with 120.
    void AudioMixer::Input::MixInto(float* out, uint32_t frames) noexcept
    {
        const uint32_t outputChannels = mixer->channels;
        uint64_t written = 0;
        while (!queue.IsEmpty() && written < frames)
        {
            QueueEntry& entry = queue[0];
            const uint64_t entryFrames = entry.samples.Count() / outputChannels;
            const uint64_t available = entryFrames - entry.consumed;
            const uint64_t take = available < frames - written ? available : frames - written;
            const float* from = entry.samples.Data() + entry.consumed * outputChannels;
            float* to = out + written * outputChannels;
            const uint64_t values = take * outputChannels;
            for (uint64_t k = 0; k < values; ++k)
                to[k] += from[k] * gain;
            entry.consumed += take;
            played = true;
            // Computed before the removal below, after which entry no longer refers to this
            // element.
            playedPosition = entry.timestamp + MixerFramesToNanoseconds(entry.consumed, mixer->rate);
            if (entry.consumed >= entryFrames)
                queue.RemoveAt(0);
            written += take;
        }
        // The rest of the buffer gets nothing from this input. The flag stays set until the next
        // accepted Push or a reset.
        if (written < frames)
            underrun = true;
    }

    // Keeps the gain, the link and the source format. Clearing received makes the next Push record
    // a new firstTimestamp, and the empty carry-over frame makes resampling start afresh.
    void AudioMixer::Input::ResetLocked() noexcept
    {
        queue.Clear();
        played = false;
        received = false;
        underrun = false;
        carryOverFrame.Clear();
        phase = 0;
    }

    void AudioMixer::Input::Reset()
    {
        core::SRWLockGuard guard(mixer->lock);
        ResetLocked();
    }

    AudioMixer::~AudioMixer()
    {
        // Links hold a plain pointer back to their input, so it is cleared before the inputs are
        // freed.
        for (const std::unique_ptr<Input>& input : inputs)
            if (input->link != nullptr)
                input->link->input = nullptr;
    }

    // The mixer owns the input. Each is allocated separately, so the returned pointer stays valid
    // while the array grows, until DeleteInput or the mixer's destruction.
    AudioMixer::Input* AudioMixer::AddInput()
    {
        core::SRWLockGuard guard(lock);
        inputs.PushBack(std::make_unique<Input>(*this));
        return inputs[inputs.Count() - 1].get();
    }

    // Pull holds the same lock while mixing, so an input is not freed in the middle of a mix. A
    // pointer that isn't in the list is ignored.
    void AudioMixer::DeleteInput(Input* input)
    {
        core::SRWLockGuard guard(lock);
        for (uint64_t i = 0; i < inputs.Count(); ++i)
            if (inputs[i].get() == input)
            {
                if (input->link != nullptr)
                    input->link->input = nullptr;
                inputs.RemoveAt(i);
                return;
            }
    }

    // The renderer is not owned and must be removed before it is destroyed. Adding it twice makes
    // it render twice per pull, and each removal takes out one entry.
    void AudioMixer::AddRenderer(Renderer* renderer)
    {
        core::SRWLockGuard guard(lock);
        renderers.PushBack(renderer);
    }

    // Waits for a Pull in progress, because Render runs under the lock.
    void AudioMixer::RemoveRenderer(Renderer* renderer)
    {
        core::SRWLockGuard guard(lock);
        for (uint64_t i = 0; i < renderers.Count(); ++i)
            if (renderers[i] == renderer)
            {
                renderers.RemoveAt(i);
                return;
            }
    }

    // Keeps links one to one by detaching both former partners first. If A has link 1 and B has
    // link 2, giving link 2 to A leaves link 1 and B unlinked. A null link only detaches.
    void AudioMixer::LinkInput(Input* input, AudioSourceLink* link)
    {
        core::SRWLockGuard guard(lock);
        if (input->link == link)
            return;
        if (input->link != nullptr)
            input->link->input = nullptr;
        if (link != nullptr && link->input != nullptr && link->input != input)
            link->input->link = nullptr;
        input->link = link;
        if (link != nullptr)
            link->input = input;
    }

    namespace
    {
        bool WithinSeconds(uint64_t since, uint64_t now, double seconds) noexcept
        {
            // The first test also keeps the unsigned subtraction from wrapping when since is later
            // than now.
            return since >= now ||
                   static_cast<double>(now - since) < seconds * static_cast<double>(core::Clock::Frequency);
        }
    }

    // A held mixer counts as running even before its first pull, for HeldPullGapSeconds from the
    // hold. Without a hold there must have been a pull within ReleasedPullGapSeconds.
    bool AudioMixer::IsRunningLocked(uint64_t now) const noexcept
    {
        // Only pulls made since the hold are the holder's: a pull of the output that closed before
        // it opened again says nothing of the new one, which is waited for from its hold.
        if (held)
            return WithinSeconds(pulls > pullsAtHold ? lastPull : heldSince, now, HeldPullGapSeconds);
        return running && WithinSeconds(lastPull, now, ReleasedPullGapSeconds);
    }

    bool AudioMixer::PullsLinkLocked(const AudioSourceLink& link, uint64_t now) const noexcept
    {
        if (!link.pulled)
            return false;
        // A pull stamped after now (the output's thread rendering since the caller read the
        // clock) is recent too.
        if (WithinSeconds(link.lastPull, now, ReleasedPullGapSeconds))
            return true;
        // Pulled in the latest pull: the graph still pulls it, and a late output is waited for as
        // the mixer is. A suspended graph leaves the link behind the mixer's pulls.
        return link.mixerPulls == pulls && pulls != 0 && IsRunningLocked(now);
    }

    void AudioMixer::SetHeld(bool hold, uint64_t now)
    {
        core::SRWLockGuard guard(lock);
        // Holding again while held changes nothing, so repeated calls cannot extend the wait for
        // the first pull.
        if (hold && !held)
        {
            pullsAtHold = pulls;
            heldSince = now;
        }
        held = hold;
    }

    bool AudioMixer::IsRunning(uint64_t now)
    {
        core::SRWLockGuard guard(lock);
        return IsRunningLocked(now);
    }

    bool AudioMixer::IsRunning()
    {
        return IsRunning(core::Clock::Now());
    }

    // Compares the seconds of audio taken with the seconds elapsed. The buffered term allows for
    // an output filling its buffers ahead: a latency of 480 frames at 48000 adds 0.02 seconds to
    // PaceSlackSeconds.
    bool AudioMixer::AheadOfRealTimeLocked(uint64_t frames, uint64_t ticks) const noexcept
    {
        const double taken = static_cast<double>(frames) / rate;
        const double elapsed = static_cast<double>(ticks) / static_cast<double>(core::Clock::Frequency);
        const double buffered = PaceSlackSeconds + 2.0 * static_cast<double>(outputLatency) / rate;
        return taken > elapsed * (1.0 + PaceTolerance) + buffered;
    }

    void AudioMixer::Conform(uint32_t sampleRate, uint32_t channelCount, uint32_t latencyFrames)
    {
        core::SRWLockGuard guard(lock);
        // Queued samples are in the old output format and would be misread in the new one, so
        // every input is reset. A change of latency alone keeps the queues.
        if (sampleRate != rate || channelCount != channels)
        {
            rate = sampleRate;
            channels = channelCount;
            for (const std::unique_ptr<Input>& input : inputs)
                input->ResetLocked();
        }
        outputLatency = latencyFrames;
        // The pace is measured afresh in the new format and latency; the verdict stands until then.
        paceStart = lastPull;
        paceFrames = 0;
    }

    void AudioMixer::Pull(float* buffer, uint32_t frames, uint64_t now)
    {
        core::SRWLockGuard guard(lock);
        // The output's pace, measured on the times of its pulls: a pull after a pause (or one
        // stamped before the last) starts the measure afresh.
        if (!running || now < lastPull || !WithinSeconds(lastPull, now, ReleasedPullGapSeconds))
        {
            paceStart = now;
            paceFrames = 0;
            runsAhead = false;
        }
        else if (static_cast<double>(now - paceStart) >=
                 PaceWindowSeconds * static_cast<double>(core::Clock::Frequency))
        {
            // Judges the finished window without this pull's frames, which open the next one. Only
            // here, or after a pause, can the verdict return to false.
            runsAhead = AheadOfRealTimeLocked(paceFrames, now - paceStart);
            paceStart = now;
            paceFrames = 0;
        }
        paceFrames += frames;
        // An output that runs ahead is noticed at once, without waiting for the window to end. On
        // a window's first pull no time has elapsed, so the buffered allowance alone must cover
        // its frames.
        if (!runsAhead && AheadOfRealTimeLocked(paceFrames, now - paceStart))
            runsAhead = true;
        running = true;
        // Must follow the tests above, which need the time of the previous pull.
        lastPull = now;
        ++pulls;
        // Inputs add to the buffer, so it starts as silence, which is also what remains if nothing
        // plays.
        std::memset(buffer, 0, sizeof(float) * uint64_t(frames) * channels);
        // Linked inputs are left out of this direct mix.
        for (const std::unique_ptr<Input>& input : inputs)
            if (input->active && input->link == nullptr)
                input->MixInto(buffer, frames);
        // Renderers come after the inputs and receive the buffer with those already mixed in. The
        // lock is still held and is not recursive, so Render must not call a mixer method that
        // takes it.
        for (Renderer* renderer : renderers)
            renderer->Render(buffer, frames, rate, channels);
    }

    void ConformAudioMixer(AudioMixer& mixer, uint32_t sampleRate, uint32_t channels, uint32_t latencyFrames)
    {
        mixer.Conform(sampleRate, channels, latencyFrames);
    }

    void PullAudioMixer(AudioMixer& mixer, float* buffer, uint32_t frames, uint64_t now)
    {
        mixer.Pull(buffer, frames, now);
    }

    // Stamps the hold with the current time; the wait for the first pull is measured from there.
    void HoldAudioMixer(AudioMixer& mixer, bool held)
    {
        mixer.SetHeld(held, core::Clock::Now());
    }
}
