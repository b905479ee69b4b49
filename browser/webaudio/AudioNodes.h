#pragma once

// The Web Audio node kinds that process one quantum each: gain, stereo panner, buffer source,
// media element source and script processor. Every Process runs on the rendering thread under the
// graph's lock, reads its input bus (already mixed to the computed channel count) and its
// parameters' values, and fills its one output bus. The bindings write the script-visible fields
// under the graph's lock too.

#include "browser/media/AudioMixer.h"
#include "browser/webaudio/AudioFileDecoding.h"
#include "browser/webaudio/AudioGraph.h"

#include <cstdint>

namespace browser::webaudio
{
    constexpr float LowestFloat = -3.4028235e38f;
    constexpr float HighestFloat = 3.4028235e38f;

    class GainNode final : public AudioNode
    {
    public:
        explicit GainNode(AudioGraph* graph);
        void Process(uint64_t framePosition) override;

        AudioParam gain;
        float values[QuantumFrames] = {};
    };

    class StereoPannerNode final : public AudioNode
    {
    public:
        explicit StereoPannerNode(AudioGraph* graph);
        void Process(uint64_t framePosition) override;

        AudioParam pan;
        float values[QuantumFrames] = {};
    };

    class AudioScheduledSourceNode : public AudioNode
    {
    public:
        using AudioNode::AudioNode;

        bool started = false;
        double startTime = 0;
        double stopTime = 0;
        bool stopScheduled = false;
        bool ended = false;
        bool endedEventPending = false;
    };

    class AudioBufferSourceNode final : public AudioScheduledSourceNode
    {
    public:
        explicit AudioBufferSourceNode(AudioGraph* graph);
        void Process(uint64_t framePosition) override;
        bool IsLiveSource() override { return started && !ended; }
        bool KeepsRunning() override { return started && !ended; }
        bool HasEnded() override { return ended; }

        AudioParam playbackRate;
        AudioParam detune;
        float values[QuantumFrames] = {};
        core::RCPtr<AudioBufferData> buffer;
        bool loop = false;
        double loopStart = 0;
        double loopEnd = 0;
        double offset = 0;
        bool durationGiven = false;
        double duration = 0;
        bool playheadSet = false;
        double playhead = 0;
        // Buffer time played, in context frames (the sum of |playback rate| over the frames).
        double played = 0;
        bool inLoop = false;

    private:
        void End();
    };

    class MediaElementAudioSourceNode final : public AudioNode
    {
    public:
        MediaElementAudioSourceNode(AudioGraph* graph, core::RCPtr<media::AudioSourceLink> link);
        void Process(uint64_t framePosition) override;
        bool IsLiveSource() override { return true; }

        core::RCPtr<media::AudioSourceLink> link;
        // Clear while the element's media is not origin-clean: the output is silence.
        bool originClean = true;
        core::Array<float> pending;
        uint32_t pendingChannels = 0;
        double readPosition = 0;
    };

    class ScriptProcessorNode final : public AudioNode
    {
    public:
        struct Slot
        {
            core::Array<float> input;
            core::Array<float> output;
            bool ready = false;
            double playbackTime = 0;
        };

        ScriptProcessorNode(AudioGraph* graph, uint32_t bufferSize, uint32_t inputChannels, uint32_t outputChannels);
        void Process(uint64_t framePosition) override;
        bool IsLiveSource() override { return true; }
        // The script side's call, without the lock: the oldest ready buffer of the last three.
        bool TakeReadySlot(uint64_t& sequence, core::RCPtr<AudioBufferData>& inputData, double& playbackTime);

        uint32_t bufferSize;
        uint32_t numberOfInputChannels;
        uint32_t numberOfOutputChannels;
        Slot slots[3];
        uint32_t currentSlot = 0;
        uint32_t writeOffset = 0;
        uint64_t completedBuffers = 0;
    };
}
