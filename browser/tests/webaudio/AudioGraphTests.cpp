#include "browser/webaudio/AudioFileDecoding.h"
#include "browser/webaudio/AudioGraph.h"
#include "browser/webaudio/AudioNodes.h"
#include "browser/webaudio/DynamicsCompressorNode.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace audio_graph_tests
{
namespace
{
    using namespace browser::webaudio;

    // A live source of one constant per channel.
    class ConstantSource final : public AudioNode
    {
    public:
        ConstantSource(AudioGraph* graph, std::vector<float> levels)
            : AudioNode(graph, 0, uint32_t(levels.size()), Explicit), m_levels(std::move(levels))
        {
        }
        void Process(uint64_t) override
        {
            AudioBus& out = outputs[0];
            out.SetChannels(uint32_t(m_levels.size()));
            for (uint32_t c = 0; c < m_levels.size(); ++c)
                for (uint32_t f = 0; f < QuantumFrames; ++f)
                    out.Channel(c)[f] = m_levels[c];
        }
        bool IsLiveSource() override { return true; }

    private:
        std::vector<float> m_levels;
    };

    // A live source whose every frame is given: channel c of frame f is level(c, graph frame).
    class SequenceSource final : public AudioNode
    {
    public:
        SequenceSource(AudioGraph* graph, uint32_t channels, float (*level)(uint32_t, uint64_t))
            : AudioNode(graph, 0, channels, Explicit), m_level(level)
        {
        }
        void Process(uint64_t framePosition) override
        {
            AudioBus& out = outputs[0];
            out.SetChannels(channelCount);
            for (uint32_t c = 0; c < channelCount; ++c)
                for (uint32_t f = 0; f < QuantumFrames; ++f)
                    out.Channel(c)[f] = m_level(c, framePosition + f);
        }
        bool IsLiveSource() override { return true; }

    private:
        float (*m_level)(uint32_t, uint64_t);
    };

    // Multiplies its input by an a-rate parameter.
    class ScaleNode final : public AudioNode
    {
    public:
        explicit ScaleNode(AudioGraph* graph, float minimum = -3.4028235e38f, float maximum = 3.4028235e38f,
                           uint8_t rate = 0)
            : AudioNode(graph, 1, 2, Max), scale(this, 1, minimum, maximum, rate)
        {
            parameters.PushBack(&scale);
        }
        void Process(uint64_t framePosition) override
        {
            const AudioBus& in = inputs[0].bus;
            AudioBus& out = outputs[0];
            float values[QuantumFrames];
            scale.ComputeValues(framePosition, values);
            out.SetChannels(in.channelCount);
            for (uint32_t c = 0; c < in.channelCount; ++c)
                for (uint32_t f = 0; f < QuantumFrames; ++f)
                    out.Channel(c)[f] = in.silent ? 0 : in.Channel(c)[f] * values[f];
        }

        AudioParam scale;
    };

    struct Graph
    {
        core::RCPtr<AudioGraph> graph;
        explicit Graph(float rate = 44100, uint32_t channels = 2) : graph(core::MakeRCPtr<AudioGraph>(rate, channels)) {}
        ~Graph() { graph->Close(); }
        AudioGraph* operator->() { return graph.Get(); }

        template <typename T, typename... A>
        T* Add(A&&... arguments)
        {
            core::RCPtr<T> node = core::MakeRCPtr<T>(graph.Get(), std::forward<A>(arguments)...);
            graph->AddNode(core::RCPtr<AudioNode>(node.Get()));
            return node.Get();
        }

        // Renders offline and returns the buffer.
        core::RCPtr<AudioBufferData> Render(uint64_t frames, uint32_t channels = 2)
        {
            core::RCPtr<AudioBufferData> buffer = core::MakeRCPtr<AudioBufferData>();
            buffer->Allocate(channels, frames, graph->sampleRate);
            graph->RenderOffline(*buffer, 0, frames);
            return buffer;
        }
    };

    TEST(AudioGraph, SpeakerMixing)
    {
        const float s = 0.70710677f;
        EXPECT_EQ(1.0f, MixCoefficient(1, 2, 0, 1, Speakers));
        EXPECT_EQ(1.0f, MixCoefficient(1, 6, 0, 2, Speakers));
        EXPECT_EQ(0.0f, MixCoefficient(1, 6, 0, 0, Speakers));
        EXPECT_EQ(0.5f, MixCoefficient(2, 1, 1, 0, Speakers));
        EXPECT_EQ(0.5f, MixCoefficient(4, 2, 2, 0, Speakers));
        EXPECT_EQ(s, MixCoefficient(6, 2, 2, 1, Speakers));
        EXPECT_EQ(s, MixCoefficient(6, 2, 5, 1, Speakers));
        EXPECT_EQ(0.0f, MixCoefficient(6, 2, 3, 0, Speakers));
        EXPECT_EQ(0.5f, MixCoefficient(6, 1, 4, 0, Speakers));
        EXPECT_EQ(1.0f, MixCoefficient(4, 6, 2, 4, Speakers));
        // Three channels are no speaker layout: copies, the extra channel dropped.
        EXPECT_EQ(1.0f, MixCoefficient(3, 2, 1, 1, Speakers));
        EXPECT_EQ(0.0f, MixCoefficient(3, 2, 2, 0, Speakers));
        EXPECT_EQ(0.0f, MixCoefficient(1, 2, 0, 1, Discrete));

        // 5.1 into the stereo destination follows the 6 to 2 row.
        Graph g;
        ConstantSource* source = g.Add<ConstantSource>(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
        g->Connect(source, 0, g->destination.Get(), 0);
        const auto buffer = g.Render(256);
        EXPECT_NEAR(0.1 + s * 0.3 + s * 0.5, buffer->samples[10], 1e-6);
        EXPECT_NEAR(0.2 + s * 0.3 + s * 0.6, buffer->samples[256 + 10], 1e-6);
    }

    // Mono into the stereo destination plays on both channels; a cycle is silent, and so is what it
    // alone feeds; a node nothing feeds is not processed until a source is connected.
    TEST(AudioGraph, OrderCyclesAndPruning)
    {
        Graph g;
        ConstantSource* source = g.Add<ConstantSource>(std::vector<float>{0.5f});
        ScaleNode* scale = g.Add<ScaleNode>();
        g->Connect(scale, 0, g->destination.Get(), 0);
        auto buffer = g.Render(128);
        EXPECT_EQ(0.0f, buffer->samples[0]);
        EXPECT_TRUE(scale->inactive);
        g->Connect(source, 0, scale, 0);
        buffer = g.Render(128);
        EXPECT_EQ(0.5f, buffer->samples[5]);
        EXPECT_EQ(0.5f, buffer->samples[128 + 5]);
        EXPECT_FALSE(scale->inactive);

        Graph loop;
        ConstantSource* feed = loop.Add<ConstantSource>(std::vector<float>{1.0f});
        ScaleNode* a = loop.Add<ScaleNode>();
        ScaleNode* b = loop.Add<ScaleNode>();
        loop->Connect(feed, 0, a, 0);
        loop->Connect(a, 0, b, 0);
        loop->Connect(b, 0, a, 0);
        loop->Connect(b, 0, loop->destination.Get(), 0);
        buffer = loop.Render(128);
        EXPECT_TRUE(a->inCycle);
        EXPECT_TRUE(b->inCycle);
        EXPECT_EQ(0.0f, buffer->samples[3]);
        ScaleNode* self = loop.Add<ScaleNode>();
        loop->Connect(feed, 0, self, 0);
        loop->Connect(self, 0, self, 0);
        loop->Connect(self, 0, loop->destination.Get(), 0);
        buffer = loop.Render(128);
        EXPECT_TRUE(self->inCycle);
        EXPECT_EQ(0.0f, buffer->samples[3]);
    }

    // A parameter fed by audio adds it to its automation, and its value is clamped.
    TEST(AudioGraph, ParametersTakeAudio)
    {
        Graph g;
        ConstantSource* source = g.Add<ConstantSource>(std::vector<float>{0.25f});
        ConstantSource* modulator = g.Add<ConstantSource>(std::vector<float>{2.0f});
        ScaleNode* scale = g.Add<ScaleNode>(-1.0f, 2.5f);
        g->Connect(source, 0, scale, 0);
        g->ConnectParam(modulator, 0, &scale->scale);
        g->Connect(scale, 0, g->destination.Get(), 0);
        const auto buffer = g.Render(128);
        // 1 + 2 clamped to 2.5.
        EXPECT_FLOAT_EQ(0.25f * 2.5f, buffer->samples[7]);
    }

    float ValueAtFrame(AudioParam& param, uint64_t frame)
    {
        float values[QuantumFrames];
        param.ComputeValues(frame, values);
        return values[0];
    }

    TEST(AudioGraph, Automation)
    {
        Graph g;
        ScaleNode* node = g.Add<ScaleNode>(-1.0f, 1.0f);
        AudioParam& p = node->scale;
        p.intrinsicValue = p.currentValue = 0;
        // A ramp asked for at 0.5 s starts from the current value then.
        g->framePosition = 22050;
        {
            core::SRWLockGuard guard(g->lock);
            EXPECT_EQ(AudioParam::Done, p.InsertEvent(AudioParam::LinearRampEvent, 1, 1.0, 0));
        }
        EXPECT_NEAR(0.0, ValueAtFrame(p, 22050), 1e-6);
        EXPECT_NEAR(0.5, ValueAtFrame(p, 33075), 1e-6);
        EXPECT_NEAR(1.0, ValueAtFrame(p, 44100 + 128), 1e-6);
        // Cancel and hold in the middle of a ramp keeps the value reached there.
        {
            core::SRWLockGuard guard(g->lock);
            p.InsertEvent(AudioParam::LinearRampEvent, -1, 3.0, 0);
        }
        EXPECT_FALSE(p.CancelAndHold(2.0));
        EXPECT_NEAR(0.0, ValueAtFrame(p, 88200), 1e-5);
        EXPECT_NEAR(0.0, ValueAtFrame(p, 130000), 1e-5);
        EXPECT_TRUE(p.CancelAndHold(-1));

        // An exponential ramp towards the other sign holds, then jumps at its end; ramps past the
        // range are clamped.
        Graph e;
        ScaleNode* exponential = e.Add<ScaleNode>(-1.0f, 1.0f);
        AudioParam& q = exponential->scale;
        q.SetValue(0.5f);
        {
            core::SRWLockGuard guard(e->lock);
            q.InsertEvent(AudioParam::ExponentialRampEvent, -0.5f, 1.0, 0);
        }
        EXPECT_FLOAT_EQ(0.5f, ValueAtFrame(q, 22050));
        EXPECT_FLOAT_EQ(-0.5f, ValueAtFrame(q, 44100 + 128));
        {
            core::SRWLockGuard guard(e->lock);
            e->framePosition = 44100 * 2;
            q.InsertEvent(AudioParam::LinearRampEvent, 2.0f, 3.0, 0);
        }
        EXPECT_FLOAT_EQ(1.0f, ValueAtFrame(q, 44100 * 3));

        // Curves: too short, overlapping, a value set inside one; after it the last value holds.
        Graph c;
        ScaleNode* curved = c.Add<ScaleNode>();
        AudioParam& r = curved->scale;
        core::RCPtr<AudioParamCurve> one = core::MakeRCPtr<AudioParamCurve>();
        one->values.PushBack(1.0f);
        EXPECT_EQ(AudioParam::CurveTooShort, r.SetValueCurve(one, 0, 1));
        core::RCPtr<AudioParamCurve> curve = core::MakeRCPtr<AudioParamCurve>();
        for (float v : {0.0f, 2.0f, 4.0f})
            curve->values.PushBack(v);
        EXPECT_EQ(AudioParam::BadTime, r.SetValueCurve(curve, 0, 0));
        EXPECT_EQ(AudioParam::Done, r.SetValueCurve(curve, 0.1, 1.0));
        EXPECT_EQ(AudioParam::OverlapsCurve, r.SetValueCurve(curve, 0.5, 1.0));
        EXPECT_EQ(AudioParam::OverlapsCurve, r.SetValueCurve(curve, 0.0, 0.2));
        {
            core::SRWLockGuard guard(c->lock);
            c->framePosition = uint64_t(0.3 * 44100);
        }
        EXPECT_EQ(AudioParam::OverlapsCurve, r.SetValue(3));
        EXPECT_NEAR(1.0, ValueAtFrame(r, uint64_t(0.35 * 44100)), 1e-3);
        EXPECT_FLOAT_EQ(4.0f, ValueAtFrame(r, 2 * 44100));

        // A target of time constant 0 jumps at its start.
        Graph t;
        ScaleNode* targeted = t.Add<ScaleNode>();
        {
            core::SRWLockGuard guard(t->lock);
            targeted->scale.InsertEvent(AudioParam::SetTargetEvent, 0.25f, 0.1, 0);
        }
        EXPECT_EQ(1.0f, ValueAtFrame(targeted->scale, uint64_t(0.05 * 44100)));
        EXPECT_EQ(0.25f, ValueAtFrame(targeted->scale, uint64_t(0.2 * 44100)));

        // A k-rate parameter gives the quantum's first value to all 128 frames, even in a ramp.
        Graph kr;
        ScaleNode* krate = kr.Add<ScaleNode>(-3.4028235e38f, 3.4028235e38f, 1);
        AudioParam& k = krate->scale;
        k.SetValue(0);
        {
            core::SRWLockGuard guard(kr->lock);
            k.InsertEvent(AudioParam::LinearRampEvent, 1.0f, 1.0, 0);
        }
        float values[QuantumFrames];
        EXPECT_TRUE(k.ComputeValues(22050, values));
        EXPECT_NEAR(0.5, values[0], 1e-6);
        EXPECT_EQ(values[0], values[127]);

        // NaN from the automation becomes the default before clamping.
        Graph n;
        ScaleNode* nan = n.Add<ScaleNode>();
        nan->scale.SetValue(std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(1.0f, ValueAtFrame(nan->scale, 0));
    }

    void Schedule(AudioParam& p, uint8_t type, float value, double time, double timeConstant = 0)
    {
        core::SRWLockGuard guard(p.owner->graph->lock);
        EXPECT_EQ(AudioParam::Done, p.InsertEvent(type, value, time, timeConstant));
    }

    core::RCPtr<AudioParamCurve> CurveOf(std::initializer_list<float> list)
    {
        core::RCPtr<AudioParamCurve> curve = core::MakeRCPtr<AudioParamCurve>();
        for (float v : list)
            curve->values.PushBack(v);
        return curve;
    }

    // Quanta computed by segments against the same automation evaluated frame by frame (ValueAt at
    // each frame's time, clamped as ComputeValues clamps). Event times fall inside quanta, on frame
    // times and several to a quantum; linear ramps and curves must match exactly, exponential ramps
    // and targets (stepped by a factor per frame) within a float's last place or two.
    TEST(AudioGraph, AutomationByQuantumMatchesFrameByFrame)
    {
        struct Case
        {
            const char* name;
            void (*schedule)(AudioParam&);
            uint64_t quanta;
            float tolerance; // relative; 0 for bit-identical
        };
        const Case cases[] = {
            {"linear ramp from inside a quantum", [](AudioParam& p) {
                 Schedule(p, AudioParam::SetValueEvent, 0.25f, 100.0 / 44100);
                 Schedule(p, AudioParam::LinearRampEvent, -0.75f, 1000.0 / 44100);
             }, 12, 0},
            {"several events in one quantum, on frame times", [](AudioParam& p) {
                 Schedule(p, AudioParam::SetValueEvent, 0.5f, 10.0 / 44100);
                 Schedule(p, AudioParam::LinearRampEvent, 0.1f, 20.0 / 44100);
                 Schedule(p, AudioParam::SetValueEvent, 0.9f, 20.0 / 44100);
                 Schedule(p, AudioParam::LinearRampEvent, 0.3f, 60.5 / 44100);
                 Schedule(p, AudioParam::ExponentialRampEvent, 0.6f, 61.0 / 44100);
                 Schedule(p, AudioParam::SetValueEvent, -0.2f, 127.0 / 44100);
             }, 3, 2.5e-7f},
            {"long exponential ramp", [](AudioParam& p) {
                 Schedule(p, AudioParam::SetValueEvent, 0.9f, 0);
                 Schedule(p, AudioParam::ExponentialRampEvent, 0.001f, 2.0);
             }, 700, 2.5e-7f},
            {"exponential ramp across zero holds", [](AudioParam& p) {
                 Schedule(p, AudioParam::SetValueEvent, 0.5f, 0);
                 Schedule(p, AudioParam::ExponentialRampEvent, -0.5f, 300.0 / 44100);
             }, 4, 0},
            {"target, then a ramp from where it got", [](AudioParam& p) {
                 Schedule(p, AudioParam::SetTargetEvent, -0.5f, 50.0 / 44100, 0.01);
                 Schedule(p, AudioParam::LinearRampEvent, 0.8f, 3000.0 / 44100);
             }, 30, 2.5e-7f},
            {"target alone", [](AudioParam& p) { Schedule(p, AudioParam::SetTargetEvent, 0.125f, 0.001, 0.05); },
             200, 2.5e-7f},
            {"curve, then a ramp from its end", [](AudioParam& p) {
                 EXPECT_EQ(AudioParam::Done, p.SetValueCurve(CurveOf({0.0f, 0.7f, -0.3f, 0.2f}), 30.0 / 44100,
                                                             500.3 / 44100));
                 Schedule(p, AudioParam::ExponentialRampEvent, 0.9f, 900.0 / 44100);
             }, 10, 2.5e-7f},
            {"linear ramp ending at an odd frame inside a quantum", [](AudioParam& p) {
                 Schedule(p, AudioParam::SetValueEvent, -0.5f, 3.0 / 44100);
                 Schedule(p, AudioParam::LinearRampEvent, 0.75f, 200.5 / 44100);
                 Schedule(p, AudioParam::LinearRampEvent, 0.25f, 203.0 / 44100);
             }, 3, 0},
            {"curve shorter than a quantum, from an odd frame", [](AudioParam& p) {
                 EXPECT_EQ(AudioParam::Done, p.SetValueCurve(CurveOf({0.9f, -0.6f, 0.3f}), 131.0 / 44100,
                                                             37.0 / 44100));
             }, 3, 0},
            {"two-point curve across quanta", [](AudioParam& p) {
                 EXPECT_EQ(AudioParam::Done, p.SetValueCurve(CurveOf({-0.25f, 0.5f}), 0.5 / 44100, 300.0 / 44100));
             }, 4, 0},
            {"values past the range are clamped", [](AudioParam& p) {
                 Schedule(p, AudioParam::SetValueEvent, -4, 0);
                 Schedule(p, AudioParam::LinearRampEvent, 4, 600.0 / 44100);
             }, 6, 0},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            Graph g;
            ScaleNode* blocks = g.Add<ScaleNode>(-1.0f, 1.0f);
            ScaleNode* frames = g.Add<ScaleNode>(-1.0f, 1.0f);
            test.schedule(blocks->scale);
            test.schedule(frames->scale);
            float values[QuantumFrames];
            for (uint64_t q = 0; q < test.quanta; ++q)
            {
                blocks->scale.ComputeValues(q * QuantumFrames, values);
                for (uint32_t j = 0; j < QuantumFrames; ++j)
                {
                    const double t = static_cast<double>(q * QuantumFrames + j) / 44100;
                    AudioParam& reference = frames->scale;
                    float expected = reference.ValueAt(t, reference.Upper(t));
                    expected = expected < -1 ? -1 : expected > 1 ? 1 : expected;
                    if (test.tolerance == 0)
                        ASSERT_EQ(expected, values[j]) << "frame " << q * QuantumFrames + j;
                    else
                    {
                        const float error = std::fabs(values[j] - expected) / std::fmax(std::fabs(expected), 1e-3f);
                        ASSERT_LE(error, test.tolerance) << "frame " << q * QuantumFrames + j;
                    }
                }
            }
        }
    }

    uint32_t FloatBits(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    const float ParameterInputs[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     -0.0f, 0.0f, 1e-40f, -1e-40f, 0.5f, -0.5f, 2.0f, -2.0f, 3.4028235e38f,
                                     -3.4028235e38f, 1.0f, -1.0f, 0.49999997f};

    float ClampLikeAParameter(float v, float minimum, float maximum)
    {
        v = v == v ? v : 1.0f;
        v = v < minimum ? minimum : v;
        return v > maximum ? maximum : v;
    }

    // Every kind of float reaches the clamp, from automation and from audio into the parameter:
    // NaN of either sign becomes the default, then the range applies with the comparisons' own
    // rule for signed zeros (-0 is not below 0, so it stays) and denormals pass unflushed.
    TEST(AudioGraph, ParameterClampTakesEveryKindOfFloat)
    {
        struct Range
        {
            float minimum, maximum;
        };
        for (const Range range : {Range{0.0f, 1.0f}, Range{-1.0f, 0.5f}, Range{-0.0f, 0.0f},
                                  Range{-3.4028235e38f, 3.4028235e38f}})
        {
            SCOPED_TRACE(range.minimum);
            SCOPED_TRACE(range.maximum);
            Graph g;
            ConstantSource* one = g.Add<ConstantSource>(std::vector<float>{1.0f});
            SequenceSource* modulator = g.Add<SequenceSource>(1u, [](uint32_t, uint64_t frame) {
                return ParameterInputs[frame % (sizeof ParameterInputs / sizeof ParameterInputs[0])];
            });
            ScaleNode* scale = g.Add<ScaleNode>(range.minimum, range.maximum);
            // -0 plus the input is the input exactly, +0 included.
            scale->scale.intrinsicValue = -0.0f;
            g->Connect(one, 0, scale, 0);
            g->ConnectParam(modulator, 0, &scale->scale);
            g->Connect(scale, 0, g->destination.Get(), 0);
            for (uint64_t q = 0; q < 2; ++q)
            {
                g.Render(128);
                const float* out = scale->outputs[0].Channel(0);
                for (uint32_t f = 0; f < QuantumFrames; ++f)
                {
                    // The input bus starts at +0 and adds the audio.
                    const float in =
                        0.0f + ParameterInputs[(q * QuantumFrames + f) % (sizeof ParameterInputs / sizeof ParameterInputs[0])];
                    ASSERT_EQ(FloatBits(ClampLikeAParameter(in, range.minimum, range.maximum)), FloatBits(out[f]))
                        << "frame " << q * QuantumFrames + f;
                }
            }
            for (const float value : ParameterInputs)
            {
                ScaleNode* set = g.Add<ScaleNode>(range.minimum, range.maximum);
                set->scale.SetValue(value);
                float values[QuantumFrames];
                EXPECT_TRUE(set->scale.ComputeValues(g->framePosition, values));
                for (uint32_t f = 0; f < QuantumFrames; ++f)
                    ASSERT_EQ(FloatBits(ClampLikeAParameter(value, range.minimum, range.maximum)), FloatBits(values[f]))
                        << value << " at frame " << f;
            }
        }
    }

    // Changes made between quanta of a render take effect from the next quantum: automation events
    // inserted at the current time (values as frame-by-frame evaluation gives them, the quantum
    // times recomputed for the new position) and a source connected to a node already rendering.
    TEST(AudioGraph, ChangesBetweenQuantaTakeEffectAtTheNextQuantum)
    {
        Graph g;
        ScaleNode* node = g.Add<ScaleNode>(-1.0f, 1.0f);
        AudioParam& p = node->scale;
        AudioParam reference(node, 1, -1.0f, 1.0f, 0);
        for (AudioParam* param : {&p, &reference})
            Schedule(*param, AudioParam::SetValueEvent, 0.2f, 0);
        float values[QuantumFrames];
        for (uint64_t q = 0; q < 7; ++q)
        {
            if (q == 2)
            {
                g->framePosition = 2 * QuantumFrames;
                for (AudioParam* param : {&p, &reference})
                {
                    Schedule(*param, AudioParam::LinearRampEvent, 0.9f, (2 * QuantumFrames + 301.0) / 44100);
                    Schedule(*param, AudioParam::SetValueEvent, -0.4f, 701.0 / 44100);
                }
            }
            p.ComputeValues(q * QuantumFrames, values);
            for (uint32_t j = 0; j < QuantumFrames; ++j)
            {
                const double t = static_cast<double>(q * QuantumFrames + j) / 44100;
                ASSERT_EQ(reference.ValueAt(t, reference.Upper(t)), values[j]) << "frame " << q * QuantumFrames + j;
            }
        }

        Graph c;
        ConstantSource* first = c.Add<ConstantSource>(std::vector<float>{0.25f});
        ConstantSource* second = c.Add<ConstantSource>(std::vector<float>{0.5f});
        GainNode* sum = c.Add<GainNode>();
        c->Connect(first, 0, sum, 0);
        c->Connect(sum, 0, c->destination.Get(), 0);
        auto buffer = c.Render(256);
        EXPECT_EQ(0.25f, buffer->samples[255]);
        c->Connect(second, 0, sum, 0);
        buffer = c.Render(128);
        EXPECT_EQ(0.75f, buffer->samples[0]);
        EXPECT_EQ(0.75f, buffer->samples[127]);
    }

    // The block helpers round as their scalar forms do, also when writing over their input.
    TEST(AudioBus, QuantumHelpersMatchScalarArithmetic)
    {
        float a[QuantumFrames], b[QuantumFrames], gains[QuantumFrames];
        for (uint32_t f = 0; f < QuantumFrames; ++f)
        {
            a[f] = std::sin(f * 0.37f) * 0.9f;
            b[f] = std::cos(f * 0.11f) * 1.3f;
            gains[f] = 0.001f * f - 0.05f;
        }
        for (float gain : {1.0f, 0.70710677f, -2.5f, 0.0f})
        {
            float to[QuantumFrames];
            std::copy(b, b + QuantumFrames, to);
            AddScaledQuantum(to, a, gain);
            for (uint32_t f = 0; f < QuantumFrames; ++f)
                ASSERT_EQ(b[f] + a[f] * gain, to[f]);
            ScaleQuantum(to, a, gain);
            for (uint32_t f = 0; f < QuantumFrames; ++f)
                ASSERT_EQ(a[f] * gain, to[f]);
        }
        float self[QuantumFrames];
        std::copy(a, a + QuantumFrames, self);
        MultiplyQuantum(self, self, gains);
        for (uint32_t f = 0; f < QuantumFrames; ++f)
            ASSERT_EQ(a[f] * gains[f], self[f]);
        std::copy(a, a + QuantumFrames, self);
        AddScaledQuantum(self, self, 0.5f);
        for (uint32_t f = 0; f < QuantumFrames; ++f)
            ASSERT_EQ(a[f] + a[f] * 0.5f, self[f]);
    }

    // A 44100 Hz context rendered for a 48000 Hz mixer: 48000 frames consume 44100 context frames.
    TEST(AudioGraph, RenderResamplesAndCloses)
    {
        Graph g;
        ConstantSource* source = g.Add<ConstantSource>(std::vector<float>{0.5f, -0.5f});
        g->Connect(source, 0, g->destination.Get(), 0);
        std::vector<float> out(2 * 48000, 0.0f);
        g->Render(out.data(), 48000, 48000, 2);
        EXPECT_EQ(0.0f, out[0]);
        g->running = true;
        g->Render(out.data(), 48000, 48000, 2);
        EXPECT_NEAR(44100.0, double(g->framePosition), 256.0);
        EXPECT_NEAR(0.5f, out[2 * 1000], 1e-6);
        EXPECT_NEAR(-0.5f, out[2 * 1000 + 1], 1e-6);
        EXPECT_EQ(48000u, g->framesDelivered);

        // A closed graph leaves the buffer alone and holds no nodes.
        g->Close();
        EXPECT_TRUE(g->nodes.IsEmpty());
        std::vector<float> untouched(2 * 10, 7.0f);
        g->Render(untouched.data(), 10, 48000, 2);
        EXPECT_EQ(7.0f, untouched[3]);
    }

    // Nodes script no longer holds and nothing feeds are collected with their connections.
    TEST(AudioGraph, CollectsUnreachableNodes)
    {
        Graph g;
        ScaleNode* orphan = g.Add<ScaleNode>();
        ConstantSource* source = g.Add<ConstantSource>(std::vector<float>{1.0f});
        g->Connect(orphan, 0, g->destination.Get(), 0);
        orphan->heldByScript = false;
        source->heldByScript = false;
        core::Array<core::RCPtr<AudioNode>> collected;
        {
            core::SRWLockGuard guard(g->lock);
            EXPECT_TRUE(g->CollectUnreachable(g->nodes, collected));
        }
        // The source is fed but nothing hears it, the orphan is heard but nothing feeds it.
        ASSERT_EQ(2u, collected.Count());
        EXPECT_EQ(source, collected[0].Get());
        EXPECT_EQ(orphan, collected[1].Get());
        EXPECT_TRUE(g->destination->inputs[0].connections.IsEmpty());
        EXPECT_EQ(1u, g->nodes.Count());
    }

    core::RCPtr<AudioBufferData> Ramp(uint64_t frames, float rate, uint32_t channels = 1)
    {
        core::RCPtr<AudioBufferData> data = core::MakeRCPtr<AudioBufferData>();
        data->Allocate(channels, frames, rate);
        for (uint32_t c = 0; c < channels; ++c)
            for (uint64_t i = 0; i < frames; ++i)
                data->samples[c * frames + i] = float(i + 1) * (c == 0 ? 1.0f : -1.0f);
        return data;
    }

    TEST(AudioNodes, GainAndPanner)
    {
        Graph g;
        ConstantSource* source = g.Add<ConstantSource>(std::vector<float>{0.8f, 0.2f});
        GainNode* gain = g.Add<GainNode>();
        g->Connect(source, 0, gain, 0);
        g->Connect(gain, 0, g->destination.Get(), 0);
        gain->gain.SetValue(0.5f);
        auto buffer = g.Render(128);
        EXPECT_FLOAT_EQ(0.4f, buffer->samples[9]);
        EXPECT_FLOAT_EQ(0.1f, buffer->samples[128 + 9]);
        gain->gain.SetValue(0);
        g.Render(128);
        EXPECT_TRUE(gain->outputs[0].silent);

        // Pan -1 sends L + R left, 1 sends them right; a mono input at 0 gets cos(pi / 4) on both.
        Graph p;
        ConstantSource* stereo = p.Add<ConstantSource>(std::vector<float>{0.8f, 0.2f});
        StereoPannerNode* panner = p.Add<StereoPannerNode>();
        p->Connect(stereo, 0, panner, 0);
        p->Connect(panner, 0, p->destination.Get(), 0);
        panner->pan.SetValue(-1);
        buffer = p.Render(128);
        EXPECT_FLOAT_EQ(1.0f, buffer->samples[4]);
        EXPECT_NEAR(0.0, buffer->samples[128 + 4], 1e-6);
        panner->pan.SetValue(1);
        buffer = p.Render(128);
        EXPECT_NEAR(0.0, buffer->samples[4], 1e-6);
        EXPECT_FLOAT_EQ(1.0f, buffer->samples[128 + 4]);

        Graph m;
        ConstantSource* mono = m.Add<ConstantSource>(std::vector<float>{0.6f});
        StereoPannerNode* centre = m.Add<StereoPannerNode>();
        m->Connect(mono, 0, centre, 0);
        m->Connect(centre, 0, m->destination.Get(), 0);
        buffer = m.Render(128);
        EXPECT_NEAR(0.6 * std::cos(3.14159265358979 / 4), buffer->samples[1], 1e-6);
        EXPECT_NEAR(0.6 * std::cos(3.14159265358979 / 4), buffer->samples[128 + 1], 1e-6);
        // Off the centre the gains lie on the equal-power curve to within a float's last place.
        centre->pan.SetValue(0.3f);
        buffer = m.Render(128);
        const double angle = (0.3f + 1.0) / 2 * 3.141592653589793 / 2;
        EXPECT_NEAR(0.6 * std::cos(angle), buffer->samples[1], 6e-8);
        EXPECT_NEAR(0.6 * std::sin(angle), buffer->samples[128 + 1], 6e-8);
    }

    // A pan curve moves the gains every frame: each stays on the equal-power curve (as the double
    // angle gives it, within a float's last place), and a hard pan leaves the far side silent.
    TEST(AudioNodes, PannerGainsFollowACurveFrameByFrame)
    {
        for (uint32_t channels : {1u, 2u})
        {
            SCOPED_TRACE(channels);
            Graph g(128);
            ConstantSource* source = g.Add<ConstantSource>(std::vector<float>(channels, 1.0f));
            StereoPannerNode* panner = g.Add<StereoPannerNode>();
            g->Connect(source, 0, panner, 0);
            g->Connect(panner, 0, g->destination.Get(), 0);
            const core::RCPtr<AudioParamCurve> curve = CurveOf({-1.0f, 1.0f, -0.3f});
            EXPECT_EQ(AudioParam::Done, panner->pan.SetValueCurve(curve, 0, 2.0));
            // The values the panner sees: the curve's, evaluated on a twin at the same frames.
            AudioParam reference(panner, 0, -1, 1, 0);
            EXPECT_EQ(AudioParam::Done, reference.SetValueCurve(curve, 0, 2.0));
            float pans[3][QuantumFrames];
            for (uint64_t q = 0; q < 3; ++q)
                reference.ComputeValues(q * QuantumFrames, pans[q]);
            auto buffer = g.Render(384);
            for (uint64_t q = 0; q < 3; ++q)
            {
                for (uint32_t j = 0; j < QuantumFrames; ++j)
                {
                    const double p = pans[q][j];
                    const double x = channels == 1 ? (p + 1) / 2 : p <= 0 ? p + 1 : p;
                    const double gainL = std::cos(x * 1.5707963267948966);
                    const double gainR = std::sin(x * 1.5707963267948966);
                    const double left = channels == 1 ? gainL : p <= 0 ? 1 + gainL : gainL;
                    const double right = channels == 1 ? gainR : p <= 0 ? gainR : 1 + gainR;
                    const uint64_t frame = q * QuantumFrames + j;
                    ASSERT_NEAR(left, buffer->samples[frame], 1.2e-7) << "frame " << frame;
                    ASSERT_NEAR(right, buffer->samples[384 + frame], 1.2e-7) << "frame " << frame;
                }
            }
        }
        // Hard left on a mono input and hard right on a stereo one: the far side is exactly zero.
        for (float pan : {-1.0f, 1.0f})
        {
            Graph g;
            ConstantSource* source = g.Add<ConstantSource>(std::vector<float>(pan < 0 ? 1 : 2, 0.5f));
            StereoPannerNode* panner = g.Add<StereoPannerNode>();
            g->Connect(source, 0, panner, 0);
            g->Connect(panner, 0, g->destination.Get(), 0);
            panner->pan.SetValue(pan);
            auto buffer = g.Render(128);
            EXPECT_EQ(0.0f, buffer->samples[(pan < 0 ? 128 : 0) + 7]);
            EXPECT_EQ(pan < 0 ? 0.5f : 1.0f, buffer->samples[(pan < 0 ? 0 : 128) + 7]);
        }
    }

    // A constant pan takes whole-quantum products; the same pan held by a flat curve goes frame by
    // frame. Both give the same bits on each side of the centre, at the centre and at the ends.
    TEST(AudioNodes, ConstantPanEqualsThePanFrameByFrame)
    {
        for (uint32_t channels : {1u, 2u})
            for (float pan : {-1.0f, -0.37f, 0.0f, 0.3f, 1.0f})
            {
                SCOPED_TRACE(channels);
                SCOPED_TRACE(pan);
                core::RCPtr<AudioBufferData> out[2];
                for (int form = 0; form < 2; ++form)
                {
                    Graph g;
                    SequenceSource* source = g.Add<SequenceSource>(channels, [](uint32_t c, uint64_t frame) {
                        return std::sin(float(frame) * 0.173f + float(c)) * 0.8f;
                    });
                    StereoPannerNode* panner = g.Add<StereoPannerNode>();
                    g->Connect(source, 0, panner, 0);
                    g->Connect(panner, 0, g->destination.Get(), 0);
                    if (form == 0)
                        panner->pan.SetValue(pan);
                    else
                        EXPECT_EQ(AudioParam::Done, panner->pan.SetValueCurve(CurveOf({pan, pan}), 0, 1.0));
                    out[form] = g.Render(256);
                }
                for (uint64_t i = 0; i < 2 * 256; ++i)
                    ASSERT_EQ(FloatBits(out[1]->samples[i]), FloatBits(out[0]->samples[i])) << "sample " << i;
            }
    }

    // A stop at a quantum's first frame, inside one, at its last frame, or already past when the
    // quantum starts: the buffer plays up to the frame before it, then silence, and the source ends.
    TEST(AudioNodes, BufferSourceStopsInsideAQuantum)
    {
        struct Case
        {
            const char* name;
            uint64_t stopFrame;
            uint64_t setAfter; // frames rendered before the stop is set
        };
        const Case cases[] = {
            {"at a quantum's start", 128, 0},
            {"inside a quantum", 201, 0},
            {"at a quantum's last frame", 255, 0},
            {"already past", 50, 128},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            Graph g(1000);
            AudioBufferSourceNode* source = g.Add<AudioBufferSourceNode>();
            g->Connect(source, 0, g->destination.Get(), 0);
            source->buffer = Ramp(10, 1000);
            source->loop = true;
            source->started = true;
            if (test.setAfter != 0)
                g.Render(test.setAfter);
            source->stopScheduled = true;
            source->stopTime = double(test.stopFrame) / 1000;
            const uint64_t first = test.setAfter;
            auto buffer = g.Render(384 - first);
            for (uint64_t frame = first; frame < 384; ++frame)
            {
                const float expected = frame < test.stopFrame ? float(frame % 10 + 1) : 0.0f;
                ASSERT_EQ(expected, buffer->samples[frame - first]) << "frame " << frame;
            }
            EXPECT_TRUE(source->ended);
        }
    }

    // A looped source given a duration plays exactly that many frames at any rate: its played
    // time must not drift by a frame over a long run.
    TEST(AudioNodes, LoopedSourceWithADurationPlaysItsFramesExactly)
    {
        struct Case
        {
            float sampleRate;
            uint64_t frames;
        };
        const Case cases[] = {{44100, 4410}, {44100, 12345}, {44100, 44100}, {48000, 30001},
                              {22050, 7777}, {8000, 8000}, {96000, 100003}};
        for (const Case& test : cases)
        {
            SCOPED_TRACE(::testing::Message() << test.frames << " frames at " << test.sampleRate);
            Graph g(test.sampleRate);
            AudioBufferSourceNode* source = g.Add<AudioBufferSourceNode>();
            g->Connect(source, 0, g->destination.Get(), 0);
            source->buffer = Ramp(10, test.sampleRate);
            source->loop = true;
            source->durationGiven = true;
            source->duration = double(test.frames) / test.sampleRate;
            source->started = true;
            auto buffer = g.Render(test.frames + 300);
            uint64_t sounding = 0;
            while (sounding < test.frames + 300 && buffer->samples[sounding] != 0.0f)
                ++sounding;
            EXPECT_EQ(sounding, test.frames);
            EXPECT_TRUE(source->ended);
        }
    }

    TEST(AudioNodes, BufferSources)
    {
        // Started in the middle of a quantum: zeros before, then the buffer from its first frame;
        // past the buffer's end it ends once.
        Graph g(1000);
        AudioBufferSourceNode* source = g.Add<AudioBufferSourceNode>();
        g->Connect(source, 0, g->destination.Get(), 0);
        source->buffer = Ramp(100, 1000);
        source->started = true;
        source->startTime = 0.05;
        auto buffer = g.Render(256);
        EXPECT_EQ(0.0f, buffer->samples[49]);
        EXPECT_EQ(1.0f, buffer->samples[50]);
        EXPECT_EQ(100.0f, buffer->samples[149]);
        EXPECT_EQ(0.0f, buffer->samples[150]);
        EXPECT_TRUE(source->ended);
        EXPECT_TRUE(source->endedEventPending);

        // A loop whose start is not before its end loops the whole buffer.
        Graph l(1000);
        AudioBufferSourceNode* looped = l.Add<AudioBufferSourceNode>();
        l->Connect(looped, 0, l->destination.Get(), 0);
        looped->buffer = Ramp(10, 1000);
        looped->loop = true;
        looped->loopStart = 0.008;
        looped->loopEnd = 0.004;
        looped->started = true;
        buffer = l.Render(128);
        EXPECT_EQ(1.0f, buffer->samples[10]);
        EXPECT_EQ(10.0f, buffer->samples[29]);
        EXPECT_FALSE(looped->ended);

        // Backwards from an offset to the beginning, then the end.
        Graph b(1000);
        AudioBufferSourceNode* backwards = b.Add<AudioBufferSourceNode>();
        b->Connect(backwards, 0, b->destination.Get(), 0);
        backwards->buffer = Ramp(20, 1000);
        backwards->playbackRate.SetValue(-1);
        backwards->offset = 0.0095;
        backwards->started = true;
        buffer = b.Render(128);
        // The ramp holds i + 1 at frame i: position 9.5 reads 10.5.
        EXPECT_NEAR(10.5, buffer->samples[0], 1e-5);
        EXPECT_NEAR(2.5, buffer->samples[8], 1e-5);
        EXPECT_EQ(0.0f, buffer->samples[10]);
        EXPECT_EQ(0.0f, buffer->samples[20]);
        EXPECT_TRUE(backwards->ended);

        // Started without a buffer: it ends at its start time.
        Graph e(1000);
        AudioBufferSourceNode* empty = e.Add<AudioBufferSourceNode>();
        empty->started = true;
        e.Render(128);
        EXPECT_TRUE(empty->ended);
    }

    TEST(AudioNodes, ScriptProcessorAndMediaSource)
    {
        // Buffers of 256: a ready slot every second quantum; what script writes into buffer b's slot
        // plays three buffers later.
        Graph g(1000);
        ConstantSource* source = g.Add<ConstantSource>(std::vector<float>{0.25f});
        ScriptProcessorNode* processor = g.Add<ScriptProcessorNode>(256u, 1u, 1u);
        g->Connect(source, 0, processor, 0);
        g->Connect(processor, 0, g->destination.Get(), 0);
        uint64_t sequence = 0;
        core::RCPtr<AudioBufferData> input;
        double playbackTime = 0;
        g.Render(128);
        EXPECT_FALSE(processor->TakeReadySlot(sequence, input, playbackTime));
        g.Render(128);
        ASSERT_TRUE(processor->TakeReadySlot(sequence, input, playbackTime));
        EXPECT_EQ(1u, sequence);
        ASSERT_TRUE(input);
        EXPECT_EQ(0.25f, input->samples[200]);
        // The buffer completed in the quantum starting at frame 128.
        EXPECT_NEAR((128 + 2 * 256 + 128) / 1000.0, playbackTime, 1e-9);
        for (float& v : processor->slots[0].output)
            v = 0.5f;
        EXPECT_FALSE(processor->TakeReadySlot(sequence, input, playbackTime));
        auto buffer = g.Render(512);
        EXPECT_EQ(0.0f, buffer->samples[0]);
        buffer = g.Render(256);
        EXPECT_EQ(0.5f, buffer->samples[0]);

        // Before any mixer pull a media element source gives one silent channel.
        Graph m;
        core::RCPtr<browser::media::AudioSourceLink> link = core::MakeRCPtr<browser::media::AudioSourceLink>();
        MediaElementAudioSourceNode* element = m.Add<MediaElementAudioSourceNode>(link);
        m->Connect(element, 0, m->destination.Get(), 0);
        buffer = m.Render(128);
        EXPECT_TRUE(element->outputs[0].silent);
        EXPECT_EQ(1u, element->outputs[0].channelCount);
        EXPECT_FALSE(link->pulled);
    }

    // A media element source pulled by its mixer passes the element's sound; while the element's
    // media is not origin-clean it still consumes it (the element plays on) but gives silence.
    TEST(AudioNodes, MediaSourceSilentWhenNotOriginClean)
    {
        core::RCPtr<browser::media::AudioMixer> mixer = core::MakeRCPtr<browser::media::AudioMixer>();
        browser::media::AudioMixer::Input* input = mixer->AddInput();
        std::vector<float> samples(2 * 4800, 0.5f);
        input->Push(samples.data(), 4800, 2, 48000, 0);
        input->active = true;
        core::RCPtr<browser::media::AudioSourceLink> link = core::MakeRCPtr<browser::media::AudioSourceLink>();
        link->mixer = mixer;
        mixer->LinkInput(input, link.Get());
        Graph g(48000);
        MediaElementAudioSourceNode* element = g.Add<MediaElementAudioSourceNode>(link);
        g->Connect(element, 0, g->destination.Get(), 0);
        {
            core::SRWLockGuard guard(g->lock);
            g->mixer = mixer;
            g->running = true;
        }
        mixer->AddRenderer(g.graph.Get());
        std::vector<float> out(2 * 256);
        mixer->Pull(out.data(), 256, core::Clock::Now());
        EXPECT_EQ(0.5f, out[2 * 200]);
        EXPECT_EQ(0.5f, out[2 * 200 + 1]);
        const uint64_t consumed = input->queue[0].consumed;
        {
            core::SRWLockGuard guard(g->lock);
            element->originClean = false;
        }
        mixer->Pull(out.data(), 256, core::Clock::Now());
        for (float v : out)
            ASSERT_EQ(0.0f, v);
        EXPECT_GT(input->queue[0].consumed, consumed);
        g->Close();
        EXPECT_TRUE(mixer->renderers.IsEmpty());
    }

    // The 6 ms pre-delay (288 frames at 48 kHz), a quiet signal passing at one steady gain, a loud
    // one reduced, and the delayed tail played out after the input stops.
    TEST(AudioNodes, DynamicsCompressor)
    {
        Graph g(48000);
        ConstantSource* quiet = g.Add<ConstantSource>(std::vector<float>{0.01f});
        DynamicsCompressorNode* compressor = g.Add<DynamicsCompressorNode>();
        g->Connect(quiet, 0, compressor, 0);
        g->Connect(compressor, 0, g->destination.Get(), 0);
        auto buffer = g.Render(48000);
        EXPECT_EQ(0.0f, buffer->samples[287]);
        EXPECT_NE(0.0f, buffer->samples[288]);
        const float steady = buffer->samples[47000] / 0.01f;
        EXPECT_NEAR(steady, buffer->samples[40000] / 0.01f, 1e-3);
        EXPECT_GT(steady, 1.0f);
        // The meter recovers from the start's transient with a 0.325 s time constant.
        EXPECT_GT(compressor->reduction, -3.0f);

        Graph loud(48000);
        ConstantSource* strong = loud.Add<ConstantSource>(std::vector<float>{0.9f});
        DynamicsCompressorNode* squeezed = loud.Add<DynamicsCompressorNode>();
        loud->Connect(strong, 0, squeezed, 0);
        loud->Connect(squeezed, 0, loud->destination.Get(), 0);
        buffer = loud.Render(48000);
        EXPECT_LT(buffer->samples[47000] / 0.9f, steady);
        EXPECT_LT(squeezed->reduction, -1.0f);

        // Mono then stereo: the delayed mono signal continues in both channels.
        {
            core::SRWLockGuard guard(g->lock);
            g->RemoveConnection(quiet, 0);
        }
        ConstantSource* stereo = g.Add<ConstantSource>(std::vector<float>{0.0f, 0.0f});
        g->Connect(stereo, 0, compressor, 0);
        buffer = g.Render(128);
        EXPECT_NE(0.0f, buffer->samples[128 + 10]);
        EXPECT_EQ(buffer->samples[10], buffer->samples[128 + 10]);
        // Then silence: the last 6 ms play out, then the output is silent.
        buffer = g.Render(512);
        EXPECT_EQ(0.0f, buffer->samples[300]);
        EXPECT_TRUE(compressor->outputs[0].silent);
    }
}
}
