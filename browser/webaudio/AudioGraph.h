#pragma once

// browser::webaudio::AudioGraph: the engine behind one AudioContext or OfflineAudioContext. It
// owns the context's nodes and the connections between node outputs, node inputs and parameters,
// orders the nodes (cycles are silent, nodes nothing can hear are not processed) and renders in
// quanta of 128 frames at the context's rate: for a realtime context as a renderer of the page's
// mixer, converted to the mixer's rate (linear interpolation) and layout (speaker rules), for an
// offline context straight into a buffer. The script thread edits the graph and the mixer thread
// renders it; every edit and every rendering step runs under the graph's one lock, taken after
// the mixer's lock. Nothing reports errors; a closed graph renders nothing and holds no nodes.

#include "browser/media/AudioMixer.h"
#include "browser/webaudio/AudioBus.h"
#include "browser/webaudio/AudioParam.h"

#include "core/Array.h"
#include "core/Lock.h"
#include "core/Pointer.h"

#include <cstdint>

namespace browser::webaudio
{
    class AudioGraph;
    struct AudioBufferData;

    class AudioNode : public core::detail::AtomicRefCountBase<AudioNode>
    {
    public:
        enum ChannelCountMode : uint8_t
        {
            Max = 0,
            ClampedMax = 1,
            Explicit = 2,
        };

        struct InputConnection
        {
            core::RCPtr<AudioNode> source;
            uint32_t output = 0;
        };

        struct Input
        {
            core::Array<InputConnection> connections;
            AudioBus bus;
        };

        struct OutgoingConnection
        {
            int32_t output = 0;
            AudioNode* target = nullptr;
            uint32_t input = 0;
            AudioParam* parameter = nullptr;
        };

        AudioNode(AudioGraph* graph, uint32_t inputCount, uint32_t channelCount, uint8_t channelCountMode);
        ~AudioNode() override;

        // One quantum into the output bus; framePosition is the graph's at the quantum's start.
        virtual void Process(uint64_t framePosition) = 0;
        // Produces sound by itself.
        virtual bool IsLiveSource() { return false; }
        // Must be processed every quantum even when nothing hears it.
        virtual bool KeepsRunning() { return false; }
        // Finished for good: leaves the graph at the next order rebuild.
        virtual bool HasEnded() { return false; }
        // Keeps producing output without input.
        virtual bool HasTail() { return false; }

        core::Array<Input> inputs;
        core::Array<AudioBus> outputs;
        core::RCPtr<AudioGraph> graph;
        core::Array<AudioParam*> parameters;
        core::Array<OutgoingConnection> outgoing;
        uint32_t channelCount;
        uint8_t channelCountMode;
        uint8_t channelInterpretation = Speakers;
        bool heldByScript = true;
        bool inCycle = false;
        bool inactive = false;
        bool finished = false;
        uint32_t listIndex = 0;
        uint32_t discoveryIndex = 0;
        uint32_t lowLink = 0;
        bool onStack = false;
    };

    class AudioDestinationNode final : public AudioNode
    {
    public:
        AudioDestinationNode(AudioGraph* graph, uint32_t channels);
        void Process(uint64_t framePosition) override;

        uint32_t maxChannelCount;
    };

    class AudioGraph final : public core::detail::AtomicRefCountBase<AudioGraph>, public media::AudioMixer::Renderer
    {
    public:
        AudioGraph(float sampleRate, uint32_t destinationChannels);
        ~AudioGraph() override;

        double CurrentTime();
        void AddNode(core::RCPtr<AudioNode> node);
        void Connect(AudioNode* source, uint32_t output, AudioNode* target, uint32_t input);
        void ConnectParam(AudioNode* source, uint32_t output, AudioParam* parameter);
        // The caller holds the lock.
        void RemoveConnection(AudioNode* source, uint64_t k);
        void Render(float* out, uint32_t frames, uint32_t rate, uint32_t channels) override;
        bool IsActive() override;
        void RenderOffline(AudioBufferData& buffer, uint64_t offset, uint64_t frames);
        void CatchUp(uint64_t now);
        // The caller holds the lock.
        bool CollectUnreachable(core::Array<core::RCPtr<AudioNode>>& list, core::Array<core::RCPtr<AudioNode>>& out);
        void Close();

        // The times in seconds of the 128 frames from framePosition, computed once for all the
        // parameters of a quantum. The caller holds the lock.
        const double* QuantumTimes(uint64_t framePosition) noexcept;
        // The caller holds the lock. Interleave: also into quantum, for Render.
        void RenderQuantum(bool interleave = true);
        void UpdateOrder();

        core::SRWLock lock;
        float sampleRate;
        core::RCPtr<AudioDestinationNode> destination;
        core::Array<core::RCPtr<AudioNode>> nodes;
        core::Array<core::RCPtr<AudioNode>> finishedNodes;
        core::Array<AudioNode*> order;
        bool orderDirty = true;
        uint64_t framePosition = 0;
        bool running = false;
        bool closed = false;
        core::RCPtr<media::AudioMixer> mixer;
        uint32_t outputRate = 0;
        uint32_t outputChannels = 0;
        core::Array<float> quantum;
        uint32_t quantumChannels = 0;
        uint32_t readPosition = QuantumFrames;
        core::Array<float> previousFrame;
        double resamplePosition = 0;
        bool catchUpStarted = false;
        uint64_t catchUpStart = 0;
        uint64_t catchUpFrames = 0;
        uint64_t framesDelivered = 0;
        uint64_t framesWithSound = 0;
        float peakSample = 0;
        double renderSeconds = 0;

    private:
        double m_quantumTimes[QuantumFrames] = {};
        uint64_t m_quantumTimesFrame = ~uint64_t(0);
        float m_quantumTimesRate = 0;

        void DeliverFrame(const float* frame, float* out, uint32_t channels);
        void ReleaseBuses(AudioNode& node) noexcept;
    };
}
