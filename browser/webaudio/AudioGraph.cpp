/*
 * Keeps the connection records of an audio graph, works out which nodes run and in what order, and
 * renders them in quanta of QuantumFrames. An edit sets orderDirty; the next RenderQuantum then
 * calls UpdateOrder before it mixes the inputs and parameters of the ordered nodes and calls their
 * Process. Render turns the interleaved quantum into mixer frames, RenderOffline copies the
 * destination's input bus into a buffer, and CatchUp renders into a scratch buffer while the mixer
 * is not running. Connections are stored on both ends, so additions and removals must change both
 * records. Where the mixer's lock and the graph's are both needed, the mixer's comes first.
 */
#include "browser/webaudio/AudioGraph.h"

#include "browser/webaudio/AudioFileDecoding.h"

#include "core/Platform.h"

#include <cmath>
#include <cstring>

namespace browser::webaudio
{
    // A node has one output bus whatever its kind. It holds a counted reference to the graph, and
    // the graph's lists hold the node, so the two keep each other alive until the node leaves
    // those lists, at the latest in Close.
    AudioNode::AudioNode(AudioGraph* owner, uint32_t inputCount, uint32_t count, uint8_t countMode)
        : graph(owner), channelCount(count), channelCountMode(countMode)
    {
        inputs.Resize(inputCount);
        outputs.Resize(1);
    }

    AudioNode::~AudioNode() = default;

    AudioDestinationNode::AudioDestinationNode(AudioGraph* owner, uint32_t channels)
        : AudioNode(owner, 1, channels, Explicit), maxChannelCount(channels)
    {
    }

    // Copies the input to the output channel by channel without speaker mixing. RenderQuantum and
    // RenderOffline take the sound from the input bus, not from this copy.
    void AudioDestinationNode::Process(uint64_t)
    {
        const AudioBus& in = inputs[0].bus;
        AudioBus& out = outputs[0];
        out.SetChannelsSilent(in.channelCount);
        if (!in.silent)
            out.AddFrom(in, Discrete);
    }

    // The destination is also an ordinary entry of nodes, so ordering and rendering need no
    // special path for it.
    AudioGraph::AudioGraph(float rate, uint32_t destinationChannels) : sampleRate(rate)
    {
        destination = core::MakeRCPtr<AudioDestinationNode>(this, destinationChannels);
        nodes.PushBack(core::RCPtr<AudioNode>(destination.Get()));
    }

    AudioGraph::~AudioGraph()
    {
        // Close leaves mixer null, so after it there is nothing to unregister here.
        if (mixer)
            mixer->RemoveRenderer(this);
    }

    // The time of rendered frames, not of a clock: it moves in steps of one quantum. At 48000 Hz,
    // 375 quanta are 48000 frames and give 1.0.
    double AudioGraph::CurrentTime()
    {
        core::SRWLockGuard guard(lock);
        return static_cast<double>(framePosition) / sampleRate;
    }

    void AudioGraph::AddNode(core::RCPtr<AudioNode> node)
    {
        core::SRWLockGuard guard(lock);
        // A closed graph takes no reference, so the node lives on only through its other owners.
        if (closed)
            return;
        nodes.PushBack(std::move(node));
        orderDirty = true;
    }

    // The source's record points to the target without owning it, while the target's record owns
    // the source. A connected node thus keeps what feeds it alive, but not what it feeds. Both
    // indices must be in range, since they are used unchecked here and in rendering.
    void AudioGraph::Connect(AudioNode* source, uint32_t output, AudioNode* target, uint32_t input)
    {
        core::SRWLockGuard guard(lock);
        if (closed)
            return;
        // Connecting the same output to the same input twice leaves one connection; a second one
        // would add the signal twice.
        for (const AudioNode::OutgoingConnection& c : source->outgoing)
            if (c.parameter == nullptr && c.target == target && c.input == input && c.output == int32_t(output))
                return;
        source->outgoing.PushBack({int32_t(output), target, input, nullptr});
        target->inputs[input].connections.PushBack({core::RCPtr<AudioNode>(source), output});
        orderDirty = true;
    }

    void AudioGraph::ConnectParam(AudioNode* source, uint32_t output, AudioParam* parameter)
    {
        core::SRWLockGuard guard(lock);
        if (closed)
            return;
        for (const AudioNode::OutgoingConnection& c : source->outgoing)
            if (c.parameter == parameter && c.output == int32_t(output))
                return;
        // The parameter's owner stands as the target, so UpdateOrder treats this edge like one
        // between nodes: the source runs before the owner, and a loop through a parameter counts
        // as a cycle. The input index 0 has no meaning here.
        source->outgoing.PushBack({int32_t(output), parameter->owner, 0, parameter});
        parameter->connections.PushBack({core::RCPtr<AudioNode>(source), output});
        orderDirty = true;
    }

    // Removes the k-th outgoing record of source and its counterpart at the other end. The
    // counterpart holds a counted reference to source, so the caller must keep its own reference
    // if it goes on using the node.
    void AudioGraph::RemoveConnection(AudioNode* source, uint64_t k)
    {
        // A copy, because RemoveAt takes away the element that a reference would point to.
        const AudioNode::OutgoingConnection connection = source->outgoing[k];
        source->outgoing.RemoveAt(k);
        if (connection.parameter != nullptr)
        {
            auto& list = connection.parameter->connections;
            for (uint64_t i = 0; i < list.Count(); ++i)
                if (list[i].source.Get() == source && list[i].output == uint32_t(connection.output))
                {
                    list.RemoveAt(i);
                    break;
                }
        }
        else
        {
            auto& list = connection.target->inputs[connection.input].connections;
            for (uint64_t i = 0; i < list.Count(); ++i)
                if (list[i].source.Get() == source && list[i].output == uint32_t(connection.output))
                {
                    list.RemoveAt(i);
                    break;
                }
        }
        orderDirty = true;
    }

    void AudioGraph::ReleaseBuses(AudioNode& node) noexcept
    {
        for (AudioBus& bus : node.outputs)
            bus.Release();
        for (AudioNode::Input& input : node.inputs)
            input.bus.Release();
        for (AudioParam* parameter : node.parameters)
            parameter->inputBus.Release();
    }

    // Rebuilds order from the connections: ended nodes leave, cycles are found and silenced, nodes
    // without effect are pruned and the rest are sorted so that sources come before their targets.
    // The lock must be held, as the working fields live in the nodes themselves.
    void AudioGraph::UpdateOrder()
    {
        // 1. Ended nodes leave.
        for (uint64_t i = 0; i < nodes.Count();)
        {
            AudioNode& node = *nodes[i];
            if (node.HasEnded())
            {
                // The connections of an ended node stay in place, so both flags are needed:
                // consumers skip its output, and the later steps do not use its listIndex, which
                // is no longer renewed. finishedNodes keeps it alive because other nodes still
                // point to it.
                node.inactive = true;
                node.finished = true;
                ReleaseBuses(node);
                finishedNodes.PushBack(std::move(nodes[i]));
                nodes.RemoveAt(i);
            }
            else
                ++i;
        }
        // 2.
        for (uint64_t i = 0; i < nodes.Count(); ++i)
        {
            AudioNode& node = *nodes[i];
            node.listIndex = uint32_t(i);
            // Zero means not yet visited; the counter below hands out indices from 1.
            node.discoveryIndex = 0;
            node.lowLink = 0;
            node.onStack = false;
            node.inCycle = false;
        }
        // 3. Strongly connected components, iteratively.
        struct Frame
        {
            AudioNode* node;
            uint64_t next;
        };
        // This is Tarjan's algorithm with an explicit work stack, so a long chain of nodes cannot
        // exhaust the thread's stack. For A to B to A, A gets index 1 and B index 2; B finds A on
        // the stack and lowers its lowLink to 1. A then closes a component of two nodes, and both
        // are marked as a cycle.
        core::Array<Frame> work;
        core::Array<AudioNode*> stack;
        uint32_t counter = 0;
        for (uint64_t r = 0; r < nodes.Count(); ++r)
        {
            AudioNode* root = nodes[r].Get();
            if (root->discoveryIndex != 0)
                continue;
            root->discoveryIndex = root->lowLink = ++counter;
            root->onStack = true;
            stack.PushBack(root);
            work.PushBack({root, 0});
            while (!work.IsEmpty())
            {
                Frame& top = work[work.Count() - 1];
                AudioNode* node = top.node;
                if (top.next < node->outgoing.Count())
                {
                    // The edge index advances before the target is pushed: PushBack may move the
                    // array, and top must not be used afterwards.
                    AudioNode* target = node->outgoing[top.next++].target;
                    if (target->finished)
                        continue;
                    // A node connected to itself forms a component of one, which the size test
                    // below would not take for a cycle.
                    if (target == node)
                    {
                        node->inCycle = true;
                        continue;
                    }
                    if (target->discoveryIndex == 0)
                    {
                        target->discoveryIndex = target->lowLink = ++counter;
                        target->onStack = true;
                        stack.PushBack(target);
                        work.PushBack({target, 0});
                    }
                    else if (target->onStack && target->discoveryIndex < node->lowLink)
                        node->lowLink = target->discoveryIndex;
                    continue;
                }
                // All edges are done: the node returns its lowLink to the node it was reached
                // from, as a recursive call would on its way back.
                work.RemoveAt(work.Count() - 1);
                if (!work.IsEmpty())
                {
                    AudioNode* parent = work[work.Count() - 1].node;
                    if (node->lowLink < parent->lowLink)
                        parent->lowLink = node->lowLink;
                }
                // Nothing below this node on the stack is reachable from it, so it and what lies
                // above it form one complete component.
                if (node->lowLink == node->discoveryIndex)
                {
                    uint64_t begin = stack.Count();
                    while (begin > 0 && stack[begin - 1] != node)
                        --begin;
                    --begin;
                    const bool cycle = stack.Count() - begin >= 2;
                    for (uint64_t i = begin; i < stack.Count(); ++i)
                    {
                        stack[i]->onStack = false;
                        if (cycle)
                            stack[i]->inCycle = true;
                    }
                    stack.Resize(begin);
                }
            }
        }
        // 4.
        for (const core::RCPtr<AudioNode>& node : nodes)
            node->inactive = node->inCycle;
        // 5. Pruning until nothing changes.
        for (bool changed = true; changed;)
        {
            changed = false;
            for (const core::RCPtr<AudioNode>& pointer : nodes)
            {
                AudioNode& node = *pointer;
                // The destination and nodes that must keep running escape pruning, but not the
                // cycle rule above.
                if (node.inactive || &node == destination.Get() || node.KeepsRunning())
                    continue;
                bool reaches = false;
                for (const AudioNode::OutgoingConnection& c : node.outgoing)
                    reaches = reaches || (!c.target->finished && !c.target->inactive);
                bool fed = node.IsLiveSource() || node.HasTail();
                for (const AudioNode::Input& input : node.inputs)
                    for (const AudioNode::InputConnection& c : input.connections)
                        fed = fed || !c.source->inactive;
                // A node driven through a parameter alone also counts as fed.
                for (const AudioParam* parameter : node.parameters)
                    for (const AudioParam::Connection& c : parameter->connections)
                        fed = fed || !c.source->inactive;
                if (!reaches || !fed)
                {
                    node.inactive = true;
                    changed = true;
                }
            }
        }
        // 6.
        for (const core::RCPtr<AudioNode>& node : nodes)
            if (node->inactive)
                ReleaseBuses(*node);
        // 7. Topological order.
        core::Array<uint32_t> counts;
        // Counts, per node, the edges from active sources still to be placed. The increments rely
        // on the new elements being zero.
        counts.Resize(nodes.Count());
        for (const core::RCPtr<AudioNode>& node : nodes)
            if (!node->inactive)
                for (const AudioNode::OutgoingConnection& c : node->outgoing)
                    if (!c.target->finished && !c.target->inactive)
                        ++counts[c.target->listIndex];
        order.Clear();
        for (const core::RCPtr<AudioNode>& node : nodes)
            if (!node->inactive && counts[node->listIndex] == 0)
                order.PushBack(node.Get());
        // The array is its own queue: nodes are appended while it is walked. Two edges between the
        // same nodes were counted twice and are taken off twice, so the target is appended once,
        // after its last source. No active cycles remain, so every active node gets its place.
        for (uint64_t i = 0; i < order.Count(); ++i)
            for (const AudioNode::OutgoingConnection& c : order[i]->outgoing)
                if (!c.target->finished && !c.target->inactive && --counts[c.target->listIndex] == 0)
                    order.PushBack(c.target);
        orderDirty = false;
    }

    // The first call always computes, since the stored frame starts at the largest 64-bit value.
    // The rate is part of the key as well as the position.
    const double* AudioGraph::QuantumTimes(uint64_t position) noexcept
    {
        if (position != m_quantumTimesFrame || sampleRate != m_quantumTimesRate)
        {
            const double rate = sampleRate;
            // Dividing each frame number anew avoids the rounding error that repeated addition of
            // 1 / rate would build up.
            for (uint32_t j = 0; j < QuantumFrames; ++j)
                m_quantumTimes[j] = static_cast<double>(position + j) / rate;
            m_quantumTimesFrame = position;
            m_quantumTimesRate = sampleRate;
        }
        return m_quantumTimes;
    }

    // Renders one quantum through all active nodes. Because order puts sources first, the output
    // buses read here already hold this quantum's samples.
    void AudioGraph::RenderQuantum(bool interleave)
    {
        const uint64_t started = core::Clock::Now();
        if (orderDirty)
            UpdateOrder();
        for (AudioNode* node : order)
        {
            for (AudioNode::Input& input : node->inputs)
            {
                uint32_t count;
                // Explicit fixes the width of the mix. Max takes the widest active source, at
                // least one channel, and ClampedMax limits that to channelCount: sources of 1 and
                // 6 channels with a channelCount of 2 give 6 under Max and 2 under ClampedMax.
                if (node->channelCountMode == AudioNode::Explicit)
                    count = node->channelCount;
                else
                {
                    count = 1;
                    for (const AudioNode::InputConnection& c : input.connections)
                        if (!c.source->inactive && !c.source->finished)
                        {
                            const uint32_t channels = c.source->outputs[c.output].channelCount;
                            if (channels > count)
                                count = channels;
                        }
                    if (node->channelCountMode == AudioNode::ClampedMax && count > node->channelCount)
                        count = node->channelCount;
                }
                // AddFrom accumulates, so the bus must start silent. One that is already silent at
                // the right width is left alone.
                if (!(input.bus.channelCount == count && input.bus.silent))
                    input.bus.SetChannelsSilent(count);
                for (const AudioNode::InputConnection& c : input.connections)
                    if (!c.source->inactive && !c.source->finished)
                        input.bus.AddFrom(c.source->outputs[c.output], node->channelInterpretation);
            }
            for (AudioParam* parameter : node->parameters)
            {
                // Signals driving a parameter are mixed down to one channel.
                if (!(parameter->inputBus.channelCount == 1 && parameter->inputBus.silent))
                    parameter->inputBus.SetChannelsSilent(1);
                for (const AudioParam::Connection& c : parameter->connections)
                    if (!c.source->inactive && !c.source->finished)
                        parameter->inputBus.AddFrom(c.source->outputs[c.output], Speakers);
            }
            // Runs after the inputs and parameters are mixed; framePosition still names the first
            // frame of this quantum.
            node->Process(framePosition);
        }
        if (interleave)
        {
            const AudioBus& bus = destination->inputs[0].bus;
            // A bus without channels is delivered as one silent channel, so the quantum is never
            // zero channels wide.
            quantumChannels = bus.channelCount == 0 ? 1 : bus.channelCount;
            quantum.Resize(uint64_t(QuantumFrames) * quantumChannels);
            for (uint32_t f = 0; f < QuantumFrames; ++f)
                for (uint32_t c = 0; c < quantumChannels; ++c)
                    quantum[uint64_t(f) * quantumChannels + c] =
                        bus.silent || bus.channelCount == 0 ? 0.0f : bus.Channel(c)[f];
        }
        // Advances only after all nodes have run, so that they share the same start time.
        framePosition += QuantumFrames;
        renderSeconds += static_cast<double>(core::Clock::Now() - started) / static_cast<double>(core::Clock::Frequency);
    }

    // Adds one frame to out rather than overwriting it, and keeps the delivery counters. The peak
    // is taken over the graph's own channels, before they are fitted to the mixer's layout.
    void AudioGraph::DeliverFrame(const float* frame, float* out, uint32_t channels)
    {
        AddFrameInterleaved(frame, quantumChannels, out, channels);
        float peak = 0;
        for (uint32_t c = 0; c < quantumChannels; ++c)
            peak = std::fabs(frame[c]) > peak ? std::fabs(frame[c]) : peak;
        ++framesDelivered;
        if (peak > 0)
            ++framesWithSound;
        if (peak > peakSample)
            peakSample = peak;
    }

    // Adds frames to out at the mixer's rate; a graph that is not running or is closed leaves out
    // untouched. The unread part of a quantum is kept for the next call: 480 frames at equal
    // rates, starting fresh, use three quanta and 96 frames of a fourth.
    void AudioGraph::Render(float* out, uint32_t frames, uint32_t rate, uint32_t channels)
    {
        core::SRWLockGuard guard(lock);
        if (!running || closed || !destination)
            return;
        // Set before any quantum is rendered, because MediaElementAudioSourceNode reads both
        // during Process to know the format it pulls.
        outputRate = rate;
        outputChannels = channels;
        if (static_cast<double>(rate) == static_cast<double>(sampleRate))
        {
            for (uint32_t i = 0; i < frames; ++i)
            {
                if (readPosition >= QuantumFrames)
                {
                    RenderQuantum();
                    readPosition = 0;
                }
                DeliverFrame(quantum.Data() + uint64_t(readPosition) * quantumChannels, out + uint64_t(i) * channels,
                             channels);
                ++readPosition;
            }
            return;
        }
        // Graph frames per output frame: a 44100 Hz graph on a 48000 Hz mixer advances 0.91875
        // each time.
        const double step = static_cast<double>(sampleRate) / rate;
        core::Array<float> mixed;
        for (uint32_t i = 0; i < frames; ++i)
        {
            for (;;)
            {
                // On this path readPosition only tells whether a quantum is present; the place
                // within it is resamplePosition.
                while (readPosition >= QuantumFrames)
                {
                    RenderQuantum();
                    readPosition = 0;
                }
                // The channel count may change from one quantum to the next. The kept frame of the
                // old width cannot be blended with the new one, so it is replaced by an empty
                // frame of the new width.
                if (previousFrame.Count() != quantumChannels)
                {
                    previousFrame.Clear();
                    previousFrame.Resize(quantumChannels);
                }
                // Interpolation needs the frame after the position. When that lies in the next
                // quantum, the last frame is saved and the position moves back by one quantum:
                // 127.3 becomes -0.7, which blends the saved frame with new frame 0 at a weight of
                // 0.3.
                if (resamplePosition + 1 >= QuantumFrames)
                {
                    std::memcpy(previousFrame.Data(), quantum.Data() + uint64_t(QuantumFrames - 1) * quantumChannels,
                                sizeof(float) * quantumChannels);
                    resamplePosition -= QuantumFrames;
                    RenderQuantum();
                    readPosition = 0;
                    // Checks again, as the new quantum may have another channel count, or a large
                    // step may have skipped past it entirely.
                    continue;
                }
                break;
            }
            if (previousFrame.Count() != quantumChannels)
            {
                previousFrame.Clear();
                previousFrame.Resize(quantumChannels);
            }
            const double whole = std::floor(resamplePosition);
            const int64_t r = static_cast<int64_t>(whole);
            const float f = static_cast<float>(resamplePosition - whole);
            // Index -1 stands for the last frame of the previous quantum; b is then frame 0 of the
            // current one.
            const float* a = r < 0 ? previousFrame.Data() : quantum.Data() + uint64_t(r) * quantumChannels;
            const float* b = quantum.Data() + uint64_t(r + 1) * quantumChannels;
            mixed.Resize(quantumChannels);
            for (uint32_t c = 0; c < quantumChannels; ++c)
                mixed[c] = a[c] + (b[c] - a[c]) * f;
            DeliverFrame(mixed.Data(), out + uint64_t(i) * channels, channels);
            resamplePosition += step;
        }
    }

    bool AudioGraph::IsActive()
    {
        core::SRWLockGuard guard(lock);
        return running && !closed;
    }

    // Renders on the calling thread with the lock held throughout. offset + frames must fit within
    // buffer.length. A graph without a destination, as after Close, writes nothing.
    void AudioGraph::RenderOffline(AudioBufferData& buffer, uint64_t offset, uint64_t frames)
    {
        core::SRWLockGuard guard(lock);
        uint64_t done = 0;
        while (done < frames && destination)
        {
            // Offline output is copied from the destination's bus below.
            RenderQuantum(false);
            // The last quantum may be used in part: 300 frames take 128, 128 and 44, while
            // framePosition still advances by 384.
            const uint64_t n = frames - done < QuantumFrames ? frames - done : QuantumFrames;
            const AudioBus& bus = destination->inputs[0].bus;
            for (uint32_t c = 0; c < buffer.numberOfChannels; ++c)
            {
                float* to = buffer.samples.Data() + uint64_t(c) * buffer.length + offset + done;
                // Channels the mix does not have, and silent ones, are written as zeros, so the
                // range is filled completely.
                if (c >= bus.channelCount || bus.silent)
                    std::memset(to, 0, sizeof(float) * n);
                else
                    std::memcpy(to, bus.Channel(c), sizeof(float) * n);
            }
            done += n;
        }
    }

    // Keeps a running graph's time moving while its mixer is not running, by rendering the frames
    // due since the first such call. The samples in scratch are not passed on from here.
    void AudioGraph::CatchUp(uint64_t now)
    {
        core::RCPtr<media::AudioMixer> target;
        bool isRunning;
        {
            // The graph's lock is released before the mixer's is taken below; holding it would
            // reverse the lock order.
            core::SRWLockGuard guard(lock);
            target = mixer;
            isRunning = running;
        }
        if (!target)
            return;
        if (!isRunning || target->IsRunning(now))
        {
            // The count starts afresh the next time the mixer is found not running.
            catchUpStarted = false;
            return;
        }
        uint32_t rate;
        {
            core::SRWLockGuard guard(target->lock);
            rate = target->rate;
        }
        // The first call only notes the start; there is no elapsed time to render yet.
        if (!catchUpStarted)
        {
            catchUpStarted = true;
            catchUpStart = now;
            catchUpFrames = 0;
            return;
        }
        const uint64_t due = static_cast<uint64_t>(static_cast<double>(now - catchUpStart) /
                                                   static_cast<double>(core::Clock::Frequency) * rate);
        // At most one second is made up in one call. With a rate of 48000 and a call five seconds
        // after the start, 240000 frames are due; the count jumps to 192000 and 48000 are
        // rendered.
        if (catchUpFrames + rate < due)
            catchUpFrames = due - rate;
        const uint64_t n = due > catchUpFrames ? due - catchUpFrames : 0;
        if (due > catchUpFrames)
            catchUpFrames = due;
        if (n == 0)
            return;
        // Guards scratch, and is held while Render takes the graph's lock, in the required order.
        core::SRWLockGuard guard(target->lock);
        target->scratch.Resize(n * target->channels);
        // Render adds to what it finds, so the buffer is cleared first.
        std::memset(target->scratch.Data(), 0, sizeof(float) * n * target->channels);
        Render(target->scratch.Data(), static_cast<uint32_t>(n), target->rate, target->channels);
    }

    // Moves nodes that script no longer holds, and that have no source or no target left, from
    // list to out. Handing them over lets the caller release them when it chooses. Removing one
    // can strand a node already passed, so a true result means that another pass may find more.
    bool AudioGraph::CollectUnreachable(core::Array<core::RCPtr<AudioNode>>& list, core::Array<core::RCPtr<AudioNode>>& out)
    {
        bool moved = false;
        // Runs backwards so that RemoveAt does not shift entries still to be visited.
        for (uint64_t i = list.Count(); i-- > 0;)
        {
            AudioNode* node = list[i].Get();
            if (node == destination.Get() || node->heldByScript)
                continue;
            // Sources that have finished no longer count, though their connections may still
            // exist.
            bool fed = node->IsLiveSource();
            for (const AudioNode::Input& input : node->inputs)
                for (const AudioNode::InputConnection& c : input.connections)
                    fed = fed || !c.source->finished;
            for (const AudioParam* parameter : node->parameters)
                for (const AudioParam::Connection& c : parameter->connections)
                    fed = fed || !c.source->finished;
            // An unfed node loses its outgoing connections whatever they lead to. A fed one stays
            // while it has a target and is removed once it has none.
            if (!fed)
                for (uint64_t k = node->outgoing.Count(); k-- > 0;)
                    RemoveConnection(node, k);
            else if (!node->outgoing.IsEmpty())
                continue;
            // Every incoming connection goes, with the source's matching record.
            const auto dropIncoming = [&](AudioNode* source, uint32_t output, uint32_t input, AudioParam* parameter) {
                for (uint64_t k = source->outgoing.Count(); k-- > 0;)
                {
                    const AudioNode::OutgoingConnection& c = source->outgoing[k];
                    if (c.output == int32_t(output) && c.target == node && c.parameter == parameter &&
                        (parameter != nullptr || c.input == input))
                    {
                        RemoveConnection(source, k);
                        return true;
                    }
                }
                return false;
            };
            for (uint32_t in = 0; in < node->inputs.Count(); ++in)
            {
                auto& connections = node->inputs[in].connections;
                while (!connections.IsEmpty())
                {
                    const uint64_t last = connections.Count() - 1;
                    // A reference of its own, because removing the connection drops the one held
                    // by the list.
                    const core::RCPtr<AudioNode> source = connections[last].source;
                    // If the source has no matching record, the entry is removed directly. Either
                    // way the list shrinks, which the while loop needs to end.
                    if (!dropIncoming(source.Get(), connections[last].output, in, nullptr) &&
                        connections.Count() == last + 1)
                        connections.RemoveAt(last);
                    orderDirty = true;
                }
            }
            for (AudioParam* parameter : node->parameters)
            {
                auto& connections = parameter->connections;
                while (!connections.IsEmpty())
                {
                    const uint64_t last = connections.Count() - 1;
                    const core::RCPtr<AudioNode> source = connections[last].source;
                    if (!dropIncoming(source.Get(), connections[last].output, 0, parameter) &&
                        connections.Count() == last + 1)
                        connections.RemoveAt(last);
                    orderDirty = true;
                }
            }
            out.PushBack(std::move(list[i]));
            list.RemoveAt(i);
            orderDirty = true;
            moved = true;
        }
        return moved;
    }

    // Ends the graph for good: leaves the mixer, then breaks all connections and empties the
    // lists. The order matters, since once unregistered the graph is no longer driven by the
    // mixer.
    void AudioGraph::Close()
    {
        core::RCPtr<media::AudioMixer> target;
        {
            core::SRWLockGuard guard(lock);
            target = mixer;
        }
        if (target)
        {
            // Called without the graph's lock, because the mixer's lock must not be requested
            // while holding it.
            target->RemoveRenderer(this);
            core::SRWLockGuard guard(lock);
            mixer.Reset();
            outputRate = 0;
            outputChannels = 0;
        }
        core::Array<core::RCPtr<AudioNode>> dropped;
        {
            core::SRWLockGuard guard(lock);
            running = false;
            closed = true;
            for (core::RCPtr<AudioNode>& node : nodes)
                dropped.PushBack(std::move(node));
            for (core::RCPtr<AudioNode>& node : finishedNodes)
                dropped.PushBack(std::move(node));
            nodes.Clear();
            finishedNodes.Clear();
            // dropped keeps all nodes alive during this loop, so the unowned target pointers stay
            // valid while both ends of each connection are removed.
            for (const core::RCPtr<AudioNode>& node : dropped)
                while (!node->outgoing.IsEmpty())
                    RemoveConnection(node.Get(), node->outgoing.Count() - 1);
            order.Clear();
            // Render and RenderOffline test for this null and do nothing.
            destination = core::RCPtr<AudioDestinationNode>();
        }
        // The node references go here, after the lock is released.
    }
}
