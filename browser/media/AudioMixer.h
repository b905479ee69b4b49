#pragma once

// browser::media::AudioMixer: all the sound of one page for the application's audio output.
// Media elements push decoded audio into their Input, which converts it to the mixer's rate and
// channel count at once (channel mapping per frame, linear-interpolation resampling that runs on
// exactly across pushes), so that the audio thread's pull is only a gain multiply and an add.
// Web Audio graphs are Renderers that render into the pull's buffer on demand. An input captured
// by a MediaElementAudioSourceNode is linked to that node's AudioSourceLink and is then pulled by
// the node instead of being mixed directly.
//
// The mixer is counted: the top page keeps it, and players, audio source links and Web Audio
// graphs that use it take their own references, since elements and script objects can outlive
// the page. A mixer may also live on the stack while nothing takes a reference.
//
// One slim reader/writer lock per mixer guards the mixer and all its inputs; every operation
// takes it except Input::MixInto and the *Locked ones, whose callers hold it. Nothing reports
// errors: empty pushes are ignored, a pull that runs out of audio leaves the rest of its buffer as
// it was and marks the input's underrun. Growing a queue past what memory allows raises
// core::OutOfMemory from the container. Media times are int64 nanoseconds; pull times are
// core::Clock ticks.

#include "core/Array.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "vyr/audio/ChannelLayout.h"

#include <cstdint>
#include <memory>

namespace browser::media
{
    class AudioMixer;
    struct AudioSourceLink;

    // Channel conversion of one frame: equal counts copy; one source channel feeds every
    // destination channel; one destination channel takes the mean; 3 to 8 channels down-mix to
    // stereo by the positions of the count's order (CountStereoDownMixWeights: quad keeps its front
    // pair whole); between the other speaker layouts (2, 4 and 6 channels) the channels mix by
    // position as Web Audio's speaker rules say; otherwise channel i takes source channel i and the
    // rest is silence.
    void MixFrameChannels(const float* source, uint32_t sourceChannels, float* destination,
                          uint32_t destinationChannels) noexcept;

    class AudioMixer : public core::detail::AtomicRefCountBase<AudioMixer>
    {
    public:
        class Input;

        // A Web Audio graph. Render adds its next frames, interleaved, into out.
        class Renderer
        {
        public:
            virtual ~Renderer() = default;
            virtual void Render(float* out, uint32_t frames, uint32_t rate, uint32_t channels) = 0;
            virtual bool IsActive() = 0;
        };

        struct QueueEntry
        {
            int64_t timestamp = 0;
            // Interleaved, the mixer's channels per frame at its rate.
            core::Array<float> samples;
            uint64_t consumed = 0;
        };

        class Input
        {
        public:
            explicit Input(AudioMixer& owner) noexcept : mixer(&owner) {}

            // Converts and queues one decoded block; nothing for 0 frames, channels or rate. A block
            // whose layout names the positions of its channels, other than mono FC and stereo FL FR,
            // down-mixes to stereo speakers by position (StereoDownMixWeights); otherwise
            // MixFrameChannels mixes it by its channel count.
            void Push(const float* samples, uint64_t frames, uint32_t channels, uint32_t rate, int64_t timestamp,
                      const vyr::audio::ChannelLayout& layout = vyr::audio::ChannelLayout());
            void SetVolume(float volume);
            // Where the queued audio ends; with nothing queued the played position if played, else 0.
            int64_t EndTime();
            int64_t QueuedDuration();
            // Adds queued audio times the gain into out (frames x the mixer's channels); the
            // caller holds the mixer's lock.
            void MixInto(float* out, uint32_t frames) noexcept;
            // Drops the queue and the resampler's history (seeks, track changes, a new format).
            void Reset();
            void ResetLocked() noexcept;

            AudioMixer* mixer;
            AudioSourceLink* link = nullptr;
            core::Array<QueueEntry> queue;
            bool active = false;
            float gain = 1;
            bool played = false;
            bool received = false;
            int64_t firstTimestamp = 0;
            int64_t playedPosition = 0;
            bool underrun = false;
            // The last source frame of the previous push, for resampling across pushes.
            core::Array<float> carryOverFrame;
            // Source frames relative to the next push's first frame (-1 is the carry-over frame).
            double phase = 0;
            uint32_t sourceRate = 0;
            uint32_t sourceChannels = 0;

        private:
            core::Array<float> m_frame;
        };

        AudioMixer() = default;
        ~AudioMixer();
        AudioMixer(const AudioMixer&) = delete;
        AudioMixer& operator=(const AudioMixer&) = delete;

        // A new inactive input of gain 1, owned by the mixer (for a media element's player).
        Input* AddInput();
        // Removes and deletes the input, unlinking it first.
        void DeleteInput(Input* input);
        void AddRenderer(Renderer* renderer);
        // Removes the renderer's first occurrence, keeping the others' order.
        void RemoveRenderer(Renderer* renderer);
        // Links the input to the link (null unlinks): the old link forgets the input, and an input
        // the new link served before is unlinked.
        void LinkInput(Input* input, AudioSourceLink* link);
        // Pulled at least once, and less than ReleasedPullGapSeconds before now. A mixer an output
        // holds runs while its holder's last pull, or the hold itself before the first, is less
        // than HeldPullGapSeconds before now (a pull stamped after now, on the output's thread,
        // counts as running).
        bool IsRunning(uint64_t now);
        bool IsRunning();
        // IsRunning for a caller that holds the lock.
        bool IsRunningLocked(uint64_t now) const noexcept;
        // Whether the output's graph still pulls the link's node: within ReleasedPullGapSeconds of
        // now, or in the latest pull of a mixer that runs. The caller holds the lock.
        bool PullsLinkLocked(const AudioSourceLink& link, uint64_t now) const noexcept;
        // The audio output's side: whether an open output has the mixer registered (since now, on
        // the pulls' clock), so that its pulls are to be waited for rather than taken as stopped.
        void SetHeld(bool held, uint64_t now);
        // Whether the output takes samples faster than real time: no device, a null device, a
        // device that does not pace. Its pulls are measured against their times over windows of
        // PaceWindowSeconds: more than the window's time (plus PaceTolerance) and the frames the
        // output may buffer at once (twice its latency and PaceSlackSeconds) is running ahead. A
        // window may find it ahead as soon as it is; only a whole window that keeps time clears
        // it; a pause in the pulls starts the measure afresh. The caller holds the lock.
        bool RunsAheadLocked() const noexcept { return runsAhead; }

        // The audio output's side: sets the format (resetting every input when it changes) and
        // the output latency; and one pull into buffer at the performance-counter reading now.
        void Conform(uint32_t sampleRate, uint32_t channelCount, uint32_t latencyFrames);
        void Pull(float* buffer, uint32_t frames, uint64_t now);

        core::SRWLock lock;
        core::Array<std::unique_ptr<Input>> inputs;
        core::Array<Renderer*> renderers;
        uint32_t rate = 48000;
        uint32_t channels = 2;
        uint32_t outputLatency = 0;
        core::Array<float> scratch;
        bool running = false;
        uint64_t lastPull = 0;
        // Pulls so far; and when an output last took hold of the mixer, and the count then.
        uint64_t pulls = 0;
        uint64_t pullsAtHold = 0;
        uint64_t heldSince = 0;
        bool held = false;
        // The pace measure: the start of the window, the frames pulled in it, the verdict.
        uint64_t paceStart = 0;
        uint64_t paceFrames = 0;
        bool runsAhead = false;

        static constexpr double PaceWindowSeconds = 2.0;
        static constexpr double PaceTolerance = 0.02;
        static constexpr double PaceSlackSeconds = 0.1;
        // A mixer no output holds has stopped after a gap of ReleasedPullGapSeconds in its pulls.
        // A holding output's thread may stall that long on a loaded machine, or take that long
        // to start its device, and taking that for an output gone drops the sound queued for it
        // (the start of a sound, when the output has just opened); one silent for
        // HeldPullGapSeconds has stopped (a lost device), and the players go on by the system
        // clock.
        static constexpr double ReleasedPullGapSeconds = 0.5;
        static constexpr double HeldPullGapSeconds = 2.0;

    private:
        bool AheadOfRealTimeLocked(uint64_t frames, uint64_t ticks) const noexcept;
    };

    // Shared by a media element and the MediaElementAudioSourceNode that captured it. Its input
    // and pulled fields are read and written under the mixer's lock.
    struct AudioSourceLink : core::detail::AtomicRefCountBase<AudioSourceLink>
    {
        core::RCPtr<AudioMixer> mixer;
        AudioMixer::Input* input = nullptr;
        bool pulled = false;
        uint64_t lastPull = 0;
        // The mixer's pull count when the node last pulled the link.
        uint64_t mixerPulls = 0;
    };

    // The audio output's operations on a mixer, installed in the application's hooks.
    void ConformAudioMixer(AudioMixer& mixer, uint32_t sampleRate, uint32_t channels, uint32_t latencyFrames);
    void PullAudioMixer(AudioMixer& mixer, float* buffer, uint32_t frames, uint64_t now);
    void HoldAudioMixer(AudioMixer& mixer, bool held);
}
