/*
 * Produces the samples of the gain, stereo panner, buffer source, media element and script
 * processor nodes. The graph calls Process once per quantum under its lock, after mixing the input
 * buses; a node computes its parameters, then fills its output bus or marks it silent so that
 * later nodes can skip work. Sources and the script processor carry playheads, leftover frames or
 * slots from one quantum to the next, so their Process calls must follow each other in time.
 * TakeReadySlot is called from outside rendering and takes the graph's lock itself.
 */
#include "browser/webaudio/AudioNodes.h"

#include "core/Platform.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace browser::webaudio
{
    namespace
    {
        // Leaves a bus alone that is already silent at this width, which saves the reset in a long
        // silence.
        void SilenceOutput(AudioBus& bus, uint32_t channels)
        {
            if (!(bus.silent && bus.channelCount == channels))
                bus.SetChannelsSilent(channels);
        }

        // sin(x * pi / 2) for x in [0, 1] by its Taylor series to the 21st power (the first term left
        // out is below 1e-18), in double: within a few units of the last place of the library's
        // sine, without its call, and exactly 0 at x = 0 (cos(pi / 2) is sin(0), so a hard-panned
        // side is silent). A pan curve changes the gains every frame, so both sides are summed at
        // once in the two lanes of one register, each lane with the scalar series' operations.
        __m128d PannerQuarterSines(double left, double right) noexcept
        {
            // _mm_set_pd takes the high lane first, so left ends up in the low lane and right in
            // the high one.
            const __m128d y = _mm_mul_pd(_mm_set_pd(right, left), _mm_set1_pd(1.5707963267948966));
            const __m128d y2 = _mm_mul_pd(y, y);
            __m128d series = _mm_set1_pd(1.0 / 51090942171709440000.0);
            // Horner's scheme from the highest term down. Subtracting at each step yields the
            // alternating signs of the sine series, so the constants are all positive.
            const auto term = [&](double c) { series = _mm_sub_pd(_mm_set1_pd(c), _mm_mul_pd(y2, series)); };
            term(1.0 / 121645100408832000.0);
            term(1.0 / 355687428096000.0);
            term(1.0 / 1307674368000.0);
            term(1.0 / 6227020800.0);
            term(1.0 / 39916800.0);
            term(1.0 / 362880.0);
            term(1.0 / 5040.0);
            term(1.0 / 120.0);
            term(1.0 / 6.0);
            term(1.0);
            return _mm_mul_pd(y, series);
        }

        // The equal-power gains of one pan value; x is the position on the quarter circle.
        void PannerGains(float p, bool mono, float& gainL, float& gainR) noexcept
        {
            // Mono spreads the pan range over the whole quarter circle: p = 0 gives x = 0.5 and
            // both gains about 0.7071. Stereo uses one quarter circle per side: p = -0.5 gives 0.5
            // as well, while p = 0 gives x = 1, hence gains of 0 and 1.
            const double x = mono ? (double(p) + 1) / 2 : (p <= 0 ? double(p) + 1 : double(p));
            // The left gain is the cosine of the angle, computed as the sine of the complement 1 -
            // x.
            const __m128 gains = _mm_cvtpd_ps(PannerQuarterSines(1.0 - x, x));
            gainL = _mm_cvtss_f32(gains);
            gainR = _mm_cvtss_f32(_mm_shuffle_ps(gains, gains, 1));
        }
    }

    GainNode::GainNode(AudioGraph* graph) : AudioNode(graph, 1, 2, Max), gain(this, 1, LowestFloat, HighestFloat, 0)
    {
        // Registration lets the graph mix the signals connected to the parameter and count them
        // when it orders and prunes nodes.
        parameters.PushBack(&gain);
    }

    void GainNode::Process(uint64_t framePosition)
    {
        // A true result means one value holds for the whole quantum, and just values[0] is read.
        // It is computed before the silence test, so the parameter is also evaluated while the
        // input is silent.
        const bool constant = gain.ComputeValues(framePosition, values);
        const AudioBus& in = inputs[0].bus;
        AudioBus& out = outputs[0];
        // A constant gain of zero is passed on as a silent bus, with the channel count unchanged,
        // rather than as multiplied zeros.
        if (in.silent || (constant && values[0] == 0))
        {
            SilenceOutput(out, in.channelCount);
            return;
        }
        out.SetChannels(in.channelCount);
        for (uint32_t c = 0; c < in.channelCount; ++c)
        {
            if (constant)
                ScaleQuantum(out.Channel(c), in.Channel(c), values[0]);
            else
                MultiplyQuantum(out.Channel(c), in.Channel(c), values);
        }
    }

    StereoPannerNode::StereoPannerNode(AudioGraph* graph)
        : AudioNode(graph, 1, 2, ClampedMax), pan(this, 0, -1, 1, 0)
    {
        parameters.PushBack(&pan);
    }

    void StereoPannerNode::Process(uint64_t framePosition)
    {
        const bool constant = pan.ComputeValues(framePosition, values);
        const AudioBus& in = inputs[0].bus;
        AudioBus& out = outputs[0];
        if (in.silent)
        {
            // The output is stereo even in silence, so its width does not depend on whether the
            // input sounds.
            SilenceOutput(out, 2);
            return;
        }
        out.SetChannels(2);
        const bool mono = in.channelCount == 1;
        // For mono, both pointers name the single channel.
        const float* inL = in.Channel(0);
        const float* inR = mono ? inL : in.Channel(1);
        float* outL = out.Channel(0);
        float* outR = out.Channel(1);
        float gainL = 0;
        float gainR = 0;
        // The angle in double precision: in float, pi/2 and the product each round, which puts
        // the gains a few units in the last place off the equal-power curve. 1 - x rounds only
        // where x is small, where the cosine is flat.
        if (constant)
        {
            // One pair of gains for the quantum: whole-quantum products and sums, rounded as below.
            const float p = values[0];
            PannerGains(p, mono, gainL, gainR);
            if (mono)
            {
                ScaleQuantum(outL, inL, gainL);
                ScaleQuantum(outR, inL, gainR);
            }
            else if (p <= 0)
            {
                std::memcpy(outL, inL, sizeof(float) * QuantumFrames);
                AddScaledQuantum(outL, inR, gainL);
                ScaleQuantum(outR, inR, gainR);
            }
            else
            {
                ScaleQuantum(outL, inL, gainL);
                std::memcpy(outR, inR, sizeof(float) * QuantumFrames);
                AddScaledQuantum(outR, inL, gainR);
            }
            return;
        }
        // Gains for every frame first, two frames (four sines) at a time so that the two series
        // overlap, then the products four frames at a time; each side of the centre gets its own
        // sums (a mask picks between both forms, so every lane rounds as the frame's own form).
        alignas(16) float gainsL[QuantumFrames];
        alignas(16) float gainsR[QuantumFrames];
        for (uint32_t k = 0; k < QuantumFrames; k += 2)
        {
            // Must pick x as PannerGains does, so that a changing pan and a constant one give the
            // same gains for the same value.
            const float p0 = values[k];
            const float p1 = values[k + 1];
            const double x0 = mono ? (double(p0) + 1) / 2 : (p0 <= 0 ? double(p0) + 1 : double(p0));
            const double x1 = mono ? (double(p1) + 1) / 2 : (p1 <= 0 ? double(p1) + 1 : double(p1));
            const __m128 first = _mm_cvtpd_ps(PannerQuarterSines(1.0 - x0, x0));
            const __m128 second = _mm_cvtpd_ps(PannerQuarterSines(1.0 - x1, x1));
            // L0 R0 L1 R1 -> L0 L1 and R0 R1.
            const __m128 both = _mm_movelh_ps(first, second);
            const __m128 sides = _mm_shuffle_ps(both, both, _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storel_pi(reinterpret_cast<__m64*>(gainsL + k), sides);
            _mm_storeh_pi(reinterpret_cast<__m64*>(gainsR + k), sides);
        }
        if (mono)
        {
            MultiplyQuantum(outL, inL, gainsL);
            MultiplyQuantum(outR, inL, gainsR);
            return;
        }
        const __m128 zero = _mm_setzero_ps();
        for (uint32_t k = 0; k < QuantumFrames; k += 4)
        {
            const __m128 l = _mm_loadu_ps(inL + k);
            const __m128 r = _mm_loadu_ps(inR + k);
            const __m128 gl = _mm_load_ps(gainsL + k);
            const __m128 gr = _mm_load_ps(gainsR + k);
            // Zero belongs to the left form, as in the constant case. With gains of 0 and 1, the
            // centre passes both channels unchanged.
            const __m128 leftward = _mm_cmple_ps(_mm_loadu_ps(values + k), zero);
            const __m128 leftL = _mm_add_ps(l, _mm_mul_ps(r, gl));
            const __m128 rightL = _mm_mul_ps(l, gl);
            const __m128 leftR = _mm_mul_ps(r, gr);
            const __m128 rightR = _mm_add_ps(r, _mm_mul_ps(l, gr));
            _mm_storeu_ps(outL + k, _mm_or_ps(_mm_and_ps(leftward, leftL), _mm_andnot_ps(leftward, rightL)));
            _mm_storeu_ps(outR + k, _mm_or_ps(_mm_and_ps(leftward, leftR), _mm_andnot_ps(leftward, rightR)));
        }
    }

    // Has no inputs, as its sound comes from the buffer; both parameters can still be driven by
    // other nodes.
    AudioBufferSourceNode::AudioBufferSourceNode(AudioGraph* graph)
        : AudioScheduledSourceNode(graph, 0, 2, Max), playbackRate(this, 1, LowestFloat, HighestFloat, 1),
          detune(this, 0, LowestFloat, HighestFloat, 1)
    {
        parameters.PushBack(&playbackRate);
        parameters.PushBack(&detune);
    }

    // Takes effect once, so repeated calls raise a single event. The caller must hold the graph's
    // lock, as Process does. The order is not rebuilt until the next quantum, so the walk over the
    // nodes in progress is not disturbed.
    void AudioBufferSourceNode::End()
    {
        if (ended)
            return;
        ended = true;
        endedEventPending = true;
        graph->orderDirty = true;
    }

    void AudioBufferSourceNode::Process(uint64_t a)
    {
        playbackRate.ComputeValues(a, values);
        // Saved at once because detune is computed into the same array. Both parameters are read
        // once, so the rate is fixed for the quantum.
        const double rateValue = values[0];
        detune.ComputeValues(a, values);
        // Detune is in cents, 1200 to the octave: a playbackRate of 2 with a detune of -1200 gives
        // 1.
        const double rate = rateValue * std::pow(2.0, static_cast<double>(values[0]) / 1200.0);
        const double sr = graph->sampleRate;
        AudioBus& out = outputs[0];
        // If even the last frame lies before the start time, the whole quantum is silent and the
        // playhead stays put.
        if (!started || ended || static_cast<double>(a + 127) / sr < startTime)
        {
            SilenceOutput(out, 1);
            return;
        }
        // A started source without a buffer ends as soon as its start time comes within reach.
        if (!buffer)
        {
            End();
            SilenceOutput(out, 1);
            return;
        }
        const AudioBufferData& data = *buffer;
        const double bufferRate = data.sampleRate;
        const double bufferDuration = static_cast<double>(data.length) / bufferRate;
        double loopStartActual = 0;
        double loopEndActual = bufferDuration;
        // Loop points apply only if they form a valid range; otherwise, as with both at 0, the
        // whole buffer loops. An end past the buffer is cut to its duration.
        if (loop && 0 <= loopStart && 0 < loopEnd && loopStart < loopEnd)
        {
            loopStartActual = loopStart;
            loopEndActual = loopEnd < bufferDuration ? loopEnd : bufferDuration;
        }
        if (!loop)
            inLoop = false;
        const uint32_t channels = data.numberOfChannels;
        out.SetChannels(channels);
        // The loop's frame bounds do not change within the quantum.
        uint64_t loopEndLimit = data.length;
        {
            // Rounded up so that a frame partly inside the loop still belongs to it: an end at
            // frame 1.5 gives a limit of 2, and frame 1 is the last one used.
            const double loopEndFrame = std::ceil(loopEndActual * bufferRate);
            if (loopEndFrame < static_cast<double>(loopEndLimit))
                loopEndLimit = static_cast<uint64_t>(loopEndFrame);
        }
        uint64_t loopWrapFrame = 0;
        // An empty buffer is left out because length - 1 would wrap around to a huge number.
        if (data.length != 0)
        {
            const uint64_t loopStartFrame = static_cast<uint64_t>(loopStartActual * bufferRate);
            loopWrapFrame = loopStartFrame < data.length - 1 ? loopStartFrame : data.length - 1;
        }
        // A frame's time is needed only when the start or the stop falls inside the quantum
        // (frame times grow with the frame, so the first and last frames decide).
        const bool startInside = static_cast<double>(a) / sr < startTime;
        const bool stopInside = stopScheduled && static_cast<double>(a + QuantumFrames - 1) / sr >= stopTime;
        // Buffer seconds per context frame. The buffer's own rate comes in later through position,
        // so at rate 1 a 44100 Hz buffer in a 48000 Hz context moves 0.91875 buffer frames at a
        // time.
        const double step = rate / sr;
        // The buffer time played counts in context frames (|rate| each), against the duration in
        // frames: a sum of |rate| / sr drifts, and a source of a given duration played a frame too
        // many or too few.
        const double advance = std::fabs(rate);
        // For example, 0.5 s at 48000 Hz is 24000; at a rate of 2, each frame counts 2 and the
        // source ends after 12000 context frames.
        const double durationFrames = duration * sr;
        // The playhead and the channels' pointers live in locals through the loop: the output's
        // stores would otherwise make every frame store and reload the node's fields.
        const uint32_t outChannels = out.channelCount < channels ? out.channelCount : channels;
        float* to[MaxBusChannels];
        const float* from[MaxBusChannels];
        for (uint32_t c = 0; c < outChannels; ++c)
        {
            to[c] = out.Channel(c);
            from[c] = data.samples.Data() + uint64_t(c) * data.length;
        }
        const bool looped = loop;
        const double frameCount = static_cast<double>(data.length);
        double head = playhead;
        double sofar = played;
        bool within = inLoop;
        bool sound = false;
        uint32_t i = 0;
        bool finishing = false;
        for (; i < QuantumFrames; ++i)
        {
            if (startInside || stopInside)
            {
                const double t = static_cast<double>(a + i) / sr;
                // Frames before the start are zeros, and neither the playhead nor the played time
                // moves, so playback begins exactly on the first frame at or after startTime.
                if (t < startTime)
                {
                    for (uint32_t c = 0; c < outChannels; ++c)
                        to[c][i] = 0;
                    continue;
                }
                if (stopScheduled && t >= stopTime)
                {
                    finishing = true;
                    break;
                }
            }
            // Done on the first frame that plays, not at the start of the quantum. The corrected
            // offset is stored, as the loop entry test below goes on using it.
            if (!playheadSet)
            {
                if (looped && rate >= 0 && offset >= loopEndActual)
                    offset = loopEndActual;
                if (rate < 0 && offset < loopStartActual)
                    offset = loopStartActual;
                head = offset;
                playheadSet = true;
            }
            if (durationGiven && sofar >= durationFrames)
            {
                finishing = true;
                break;
            }
            if (!looped)
            {
                // Without a loop, playback ends at whichever end of the buffer the direction leads
                // to.
                if ((rate >= 0 && head >= bufferDuration) || (rate < 0 && head < 0))
                {
                    finishing = true;
                    break;
                }
            }
            else
            {
                // Wrapping begins only once the playhead has been inside the loop. With an offset
                // of 0 and a loop from 1 to 2, the first second plays once, and after that just
                // the loop repeats.
                if (!within && ((offset < loopEndActual && head >= loopStartActual) ||
                                (offset >= loopEndActual && head < loopEndActual)))
                    within = true;
                if (within && loopStartActual < loopEndActual && (head >= loopEndActual || head < loopStartActual))
                {
                    const double length = loopEndActual - loopStartActual;
                    // fmod copes with steps longer than the loop but keeps the sign of its first
                    // argument, hence the correction. In a loop from 1 to 2, a head of 0.75 gives
                    // -0.25, then 0.75, and lands at 1.75.
                    double wrapped = std::fmod(head - loopStartActual, length);
                    if (wrapped < 0)
                        wrapped += length;
                    head = loopStartActual + wrapped;
                }
            }
            const double position = head * bufferRate;
            const double whole = std::floor(position);
            // A playhead outside the buffer gives silence but moves on, since it may still come
            // back into range.
            if (whole < 0 || whole >= frameCount)
            {
                for (uint32_t c = 0; c < outChannels; ++c)
                    to[c][i] = 0;
            }
            else
            {
                const uint64_t k = static_cast<uint64_t>(whole);
                const float f = static_cast<float>(position - whole);
                const bool looping = looped && within;
                const uint64_t endFrame = looping ? loopEndLimit : data.length;
                uint64_t next = k + 1;
                // The frame after the last one is the loop's first frame, so the seam is
                // interpolated too. Outside a loop the last sample is blended with itself and
                // nothing past the data is read.
                if (next >= endFrame)
                    next = looping ? loopWrapFrame : k;
                for (uint32_t c = 0; c < outChannels; ++c)
                {
                    const float* samples = from[c];
                    to[c][i] = samples[k] + (samples[next] - samples[k]) * f;
                }
                sound = true;
            }
            head += step;
            sofar += advance;
        }
        // The locals go back to the node, so the next quantum continues at the exact position.
        playhead = head;
        played = sofar;
        inLoop = within;
        if (finishing)
        {
            End();
            // The bus was not cleared beforehand, so the frames after the end must be zeroed
            // explicitly.
            for (; i < QuantumFrames; ++i)
                for (uint32_t c = 0; c < outChannels; ++c)
                    to[c][i] = 0;
        }
        // No frame came from the buffer, so the bus is marked silent. After the end it is narrowed
        // to one channel and no longer widens a mix.
        if (!sound)
            out.SetChannelsSilent(ended ? 1 : channels);
    }

    MediaElementAudioSourceNode::MediaElementAudioSourceNode(AudioGraph* graph, core::RCPtr<media::AudioSourceLink> source)
        : AudioNode(graph, 0, 2, Max), link(std::move(source))
    {
    }

    // Pulls the element's sound in the mixer's format and converts it to the graph's rate by
    // linear interpolation. Surplus frames wait in pending, interleaved, and readPosition is the
    // fractional place in them.
    void MediaElementAudioSourceNode::Process(uint64_t)
    {
        AudioBus& out = outputs[0];
        const uint32_t rate = graph->outputRate;
        const uint32_t channels = graph->outputChannels;
        // Both are zero until Render has run for a mixer, and again after Close, so there is no
        // format to pull in.
        if (rate == 0 || channels == 0)
        {
            SilenceOutput(out, 1);
            return;
        }
        // Leftover frames of another channel count cannot be read with the new stride, so they are
        // discarded.
        if (channels != pendingChannels)
        {
            pending.Clear();
            readPosition = 0;
            pendingChannels = channels;
        }
        const double ratio = static_cast<double>(rate) / graph->sampleRate;
        // The last output frame needs the frame at its position and the one after it. From 48000
        // to 44100 Hz with readPosition 0, 127 times the ratio is 138.23, so 138 + 2 = 140 frames
        // are needed.
        const uint64_t needed = ratio == 1 ? QuantumFrames : static_cast<uint64_t>(std::floor(127 * ratio + readPosition)) + 2;
        const uint64_t have = pending.Count() / channels;
        if (have < needed)
        {
            pending.Resize(needed * channels);
            // Recorded even if no input is active, so the link shows that the graph is drawing on
            // it.
            link->pulled = true;
            link->lastPull = core::Clock::Now();
            if (link->mixer)
                link->mixerPulls = link->mixer->pulls;
            if (link->input != nullptr && link->input->active)
                link->input->MixInto(pending.Data() + have * channels, static_cast<uint32_t>(needed - have));
        }
        const uint32_t outChannels = channels < MaxBusChannels ? channels : MaxBusChannels;
        out.SetChannels(outChannels);
        bool allZero = true;
        for (uint32_t i = 0; i < QuantumFrames; ++i)
        {
            const double x = ratio == 1 ? i : i * ratio + readPosition;
            const double whole = std::floor(x);
            const uint64_t m = static_cast<uint64_t>(whole);
            const float f = static_cast<float>(x - whole);
            for (uint32_t j = 0; j < outChannels; ++j)
            {
                const float a = pending[m * channels + j];
                // At a whole position the following frame is not read. With equal rates pending
                // ends at frame 127, so reading one further would run past it.
                const float v = f == 0 ? a : a + (pending[(m + 1) * channels + j] - a) * f;
                out.Channel(j)[i] = v;
                allZero = allZero && v == 0;
            }
        }
        if (ratio == 1)
            pending.Clear();
        else
        {
            // Continuing the example, 128 frames use 139.32: 139 are dropped, one of the 140
            // stays, and readPosition becomes 0.32.
            readPosition += QuantumFrames * ratio;
            const uint64_t frames = pending.Count() / channels;
            uint64_t u = static_cast<uint64_t>(std::floor(readPosition));
            // With a high ratio the position may lie beyond the frames held: at 4 it is 512 with
            // 510 present. The remaining 2 stay in readPosition and are skipped in the next
            // quantum.
            if (u > frames)
                u = frames;
            const uint64_t left = (frames - u) * channels;
            // memmove, because the two ranges may overlap.
            if (left != 0)
                std::memmove(pending.Data(), pending.Data() + u * channels, sizeof(float) * left);
            pending.Resize(left);
            readPosition -= static_cast<double>(u);
        }
        // A cross-origin resource is still consumed, so the element plays on, but its samples
        // never reach the graph.
        if (allZero || !originClean)
            out.SetChannelsSilent(outChannels);
    }

    ScriptProcessorNode::ScriptProcessorNode(AudioGraph* graph, uint32_t size, uint32_t inputChannels,
                                             uint32_t outputChannels)
        : AudioNode(graph, 1, inputChannels == 0 ? 1 : inputChannels, Explicit), bufferSize(size),
          numberOfInputChannels(inputChannels), numberOfOutputChannels(outputChannels)
    {
        for (Slot& slot : slots)
        {
            slot.input.Resize(uint64_t(size) * inputChannels);
            slot.output.Resize(uint64_t(size) * outputChannels);
        }
    }

    // Records the input into the current slot and at the same time plays the output left there on
    // its last turn. With three slots in rotation, there are two buffers' time between a slot
    // being filled and its output being played.
    void ScriptProcessorNode::Process(uint64_t a)
    {
        Slot& slot = slots[currentSlot];
        // Input not collected by now is about to be overwritten, so it is no longer offered.
        if (writeOffset == 0)
            slot.ready = false;
        const AudioBus& in = inputs[0].bus;
        for (uint32_t i = 0; i < numberOfInputChannels; ++i)
        {
            float* to = slot.input.Data() + uint64_t(i) * bufferSize + writeOffset;
            if (in.silent || i >= in.channelCount)
                std::memset(to, 0, sizeof(float) * QuantumFrames);
            else
                std::memcpy(to, in.Channel(i), sizeof(float) * QuantumFrames);
        }
        AudioBus& out = outputs[0];
        if (numberOfOutputChannels > 0)
            out.SetChannels(numberOfOutputChannels);
        else
            SilenceOutput(out, 1);
        for (uint32_t i = 0; i < numberOfOutputChannels; ++i)
        {
            float* from = slot.output.Data() + uint64_t(i) * bufferSize + writeOffset;
            std::memcpy(out.Channel(i), from, sizeof(float) * QuantumFrames);
            // Cleared once played, so a slot that script does not fill in time gives silence
            // instead of repeating old sound.
            std::memset(from, 0, sizeof(float) * QuantumFrames);
        }
        writeOffset += QuantumFrames;
        if (writeOffset >= bufferSize)
        {
            ++completedBuffers;
            writeOffset = 0;
            slot.ready = true;
            // The frame at which this slot comes round again. With a size of 256, the first buffer
            // completes in the quantum at a = 128, and 128 + 512 + 128 = 768 is where the slot is
            // next played.
            slot.playbackTime = static_cast<double>(a + 2 * uint64_t(bufferSize) + QuantumFrames) / graph->sampleRate;
            currentSlot = (currentSlot + 1) % 3;
        }
    }

    // Hands out the oldest completed buffer not yet taken, or returns false. sequence counts from
    // 1, and its slot is (sequence - 1) % 3. The caller must not hold the graph's lock, as it is
    // taken here.
    bool ScriptProcessorNode::TakeReadySlot(uint64_t& sequence, core::RCPtr<AudioBufferData>& inputData,
                                            double& playbackTime)
    {
        core::SRWLockGuard guard(graph->lock);
        const uint64_t n = completedBuffers;
        // Only the last three buffers can still be in the slots: after five these are 3, 4 and 5,
        // in slots 2, 0 and 1. With none completed the loop does not run.
        const uint64_t from = n <= 3 ? 1 : n - 2;
        for (uint64_t b = from; b <= n; ++b)
        {
            Slot& slot = slots[(b - 1) % 3];
            // Already taken, or being filled again by Process.
            if (!slot.ready)
                continue;
            slot.ready = false;
            sequence = b;
            playbackTime = slot.playbackTime;
            if (numberOfInputChannels > 0)
            {
                // The caller's previous buffer is let go before the new one is allocated, so both
                // need not exist at once because of this reference.
                inputData = core::RCPtr<AudioBufferData>();
                core::RCPtr<AudioBufferData> copy = core::MakeRCPtr<AudioBufferData>();
                copy->Allocate(numberOfInputChannels, bufferSize, graph->sampleRate);
                // One copy is enough, as both sides are planar with bufferSize frames per channel.
                // The caller gets its own data, which Process cannot overwrite later.
                std::memcpy(copy->samples.Data(), slot.input.Data(), sizeof(float) * slot.input.Count());
                inputData = std::move(copy);
            }
            return true;
        }
        return false;
    }
}
