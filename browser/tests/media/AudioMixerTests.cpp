#include "browser/media/AudioMixer.h"
#include "vyr/audio/ChannelLayout.h"

#include "core/Platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace audio_mixer_tests
{
namespace
{
    using browser::media::AudioMixer;
    using browser::media::AudioSourceLink;

    std::vector<float> Pulled(AudioMixer& mixer, uint32_t frames, float fill = 0)
    {
        std::vector<float> out(size_t(frames) * mixer.channels, fill);
        core::SRWLockGuard guard(mixer.lock);
        for (const auto& input : mixer.inputs)
            input->MixInto(out.data(), frames);
        return out;
    }

    TEST(AudioMixer, ChannelConversion)
    {
        struct Case
        {
            std::vector<float> source;
            uint32_t targetChannels;
            std::vector<float> expected;
        };
        const Case cases[] = {
            {{0.5f}, 2, {0.5f, 0.5f}},
            // 5.1 on stereo keeps its centre and surround (L + 0.707 C + 0.707 SL), the LFE left out.
            {{0.2f, 0.4f, 0.6f, 0.8f, 0.1f, 0.3f}, 2, {0.2f + 0.70710677f * 0.6f + 0.70710677f * 0.1f,
                                                      0.4f + 0.70710677f * 0.6f + 0.70710677f * 0.3f}},
            // Four channels are quad: the front pair whole, the back pair at 0.707 (not both halved).
            {{0.2f, 0.4f, 0.6f, 0.8f}, 2, {0.2f + 0.70710677f * 0.6f, 0.4f + 0.70710677f * 0.8f}},
            {{0.2f, 0.4f, 0.6f, 0.8f, 0.1f, 0.3f}, 4, {0.2f + 0.70710677f * 0.6f, 0.4f + 0.70710677f * 0.6f, 0.1f, 0.3f}},
            {{0.2f, 0.4f}, 6, {0.2f, 0.4f, 0, 0, 0, 0}},
            // 3.0 and 7.1 on stereo keep the centre and every surround (7.1: L + 0.707 (C + BL + SL)).
            {{0.2f, 0.4f, 0.6f}, 2, {0.2f + 0.70710677f * 0.6f, 0.4f + 0.70710677f * 0.6f}},
            {{0.2f, 0.4f, 0.6f, 0.8f, 0.1f, 0.3f, 0.5f, 0.7f}, 2,
             {0.2f + 0.70710677f * (0.6f + 0.1f + 0.5f), 0.4f + 0.70710677f * (0.6f + 0.3f + 0.7f)}},
            // Other counts that are no speaker layout copy channel by channel.
            {{0.2f, 0.4f, 0.6f, 0.8f, 0.1f, 0.3f, 0.5f, 0.7f}, 6, {0.2f, 0.4f, 0.6f, 0.8f, 0.1f, 0.3f}},
            {{0.2f, 0.4f}, 1, {0.3f}},
            {{0.1f, -0.1f}, 2, {0.1f, -0.1f}},
        };
        for (const Case& c : cases)
        {
            std::vector<float> out(c.targetChannels, 9);
            browser::media::MixFrameChannels(c.source.data(), uint32_t(c.source.size()), out.data(), c.targetChannels);
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_FLOAT_EQ(c.expected[i], out[i]) << i;
        }
    }

    // A block whose layout names its channels' positions mixes to stereo by them, at the mixer's
    // rate and resampled alike: 4.0 (FL FR FC BC) keeps its centre in both speakers and its back
    // centre at half in each, where four channels by count are quad; two channels that are not
    // left and right mix by position too. Without positions (PCM in Matroska, Opus mapping 255)
    // and with positions of another count, the count's order stands: four channels keep their
    // front pair at full level. Mono and stereo keep the count's rules.
    TEST(AudioMixer, NamedPositionsDownMixToStereo)
    {
        using vyr::audio::ChannelLayout;
        using P = vyr::audio::SpeakerPosition;
        const P fourZero[] = {P::FrontLeft, P::FrontRight, P::FrontCentre, P::BackCentre};
        const P centre[] = {P::FrontCentre};
        const P centreAndLFE[] = {P::FrontCentre, P::LowFrequency};
        const P backPair[] = {P::BackLeft, P::BackRight};
        const P sidePair[] = {P::SideLeft, P::SideRight};
        const float frame[4] = {0.2f, 0.4f, 0.6f, 0.8f};
        const float s = 0.70710677f;
        const struct
        {
            const char* name;
            uint32_t channels;
            ChannelLayout layout;
            float left, right;
        } cases[] = {
            {"4.0", 4, ChannelLayout::FromPositions(fourZero, 4), 0.2f + s * 0.6f + 0.5f * 0.8f, 0.4f + s * 0.6f + 0.5f * 0.8f},
            {"four unnamed channels", 4, ChannelLayout(), 0.2f + s * 0.6f, 0.4f + s * 0.8f},
            {"a layout of another count", 4, ChannelLayout::EngineOrder(3), 0.2f + s * 0.6f, 0.4f + s * 0.8f},
            {"quad", 4, ChannelLayout::EngineOrder(4), 0.2f + s * 0.6f, 0.4f + s * 0.8f},
            {"mono", 1, ChannelLayout::FromPositions(centre, 1), 0.2f, 0.2f},
            // Two channels other than left and right: AC-3's centre and LFE, WAVE's back or side pair.
            {"FC LFE", 2, ChannelLayout::FromPositions(centreAndLFE, 2), s * 0.2f, s * 0.2f},
            {"BL BR", 2, ChannelLayout::FromPositions(backPair, 2), s * 0.2f, s * 0.4f},
            {"SL SR", 2, ChannelLayout::FromPositions(sidePair, 2), s * 0.2f, s * 0.4f},
            {"stereo", 2, ChannelLayout::EngineOrder(2), 0.2f, 0.4f},
        };
        for (const auto& c : cases)
            for (const uint32_t rate : {48000u, 44100u})
            {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
                AudioMixer mixer;
                AudioMixer::Input* input = mixer.AddInput();
                std::vector<float> block;
                for (uint32_t i = 0; i < 64; ++i)
                    block.insert(block.end(), frame, frame + c.channels);
                input->Push(block.data(), 64, c.channels, rate, 0, c.layout);
                ASSERT_FALSE(input->queue.IsEmpty());
                const core::Array<float>& out = input->queue[0].samples;
                ASSERT_GE(out.Count(), 4u);
                for (uint64_t i = 0; i < out.Count(); i += 2)
                {
                    ASSERT_NEAR(c.left, out[i], 1e-6) << i;
                    ASSERT_NEAR(c.right, out[i + 1], 1e-6) << i;
                }
            }
    }

    // Mono at the mixer's rate: both channels carry it, one frame per frame, timestamp unchanged;
    // a short queue fills what it has, leaves the rest and marks the underrun, which a push clears.
    TEST(AudioMixer, SameRatePushesAndUnderruns)
    {
        AudioMixer mixer;
        AudioMixer::Input* input = mixer.AddInput();
        std::vector<float> mono(300);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = float(i) / 1000;
        input->Push(mono.data(), 300, 1, 48000, 5000);
        ASSERT_EQ(1u, input->queue.Count());
        EXPECT_EQ(5000, input->queue[0].timestamp);
        EXPECT_EQ(600u, input->queue[0].samples.Count());
        EXPECT_EQ(5000 + 6250000, input->EndTime());
        EXPECT_EQ(6250000, input->QueuedDuration());
        input->SetVolume(1.5f);
        EXPECT_EQ(1.0f, input->gain);
        const std::vector<float> out = Pulled(mixer, 480, 0.25f);
        EXPECT_FLOAT_EQ(0.25f + 0.299f, out[2 * 299]);
        EXPECT_FLOAT_EQ(0.25f + 0.299f, out[2 * 299 + 1]);
        EXPECT_EQ(0.25f, out[2 * 300]);
        EXPECT_EQ(0.25f, out[2 * 479 + 1]);
        EXPECT_TRUE(input->underrun);
        EXPECT_TRUE(input->played);
        EXPECT_EQ(5000 + 6250000, input->playedPosition);
        EXPECT_EQ(5000 + 6250000, input->EndTime());
        input->Push(mono.data(), 10, 1, 48000, 7000000);
        EXPECT_FALSE(input->underrun);
        input->SetVolume(-0.1f);
        EXPECT_EQ(0.0f, input->gain);

        AudioMixer::Input* fresh = mixer.AddInput();
        EXPECT_EQ(0, fresh->EndTime());
        fresh->Push(mono.data(), 0, 1, 48000, 0);
        EXPECT_TRUE(fresh->queue.IsEmpty());
        EXPECT_FALSE(fresh->received);
    }

    // 44100 Hz stereo in blocks of 1024: 1114 then 1115 output frames, the resampling running on
    // across the pushes (phase -0.5125, the second block 11,621 ns before its own timestamp).
    TEST(AudioMixer, ResamplingContinuesAcrossPushes)
    {
        AudioMixer mixer;
        AudioMixer::Input* input = mixer.AddInput();
        const auto source = [](uint64_t frame, uint32_t channel) {
            return float(std::sin(0.01 * double(frame) + channel));
        };
        std::vector<float> block(2048);
        const int64_t t0 = 1000000000;
        const int64_t t1 = t0 + int64_t(1024.0 / 44100 * 1e9);
        for (int b = 0; b < 2; ++b)
        {
            for (uint64_t i = 0; i < 1024; ++i)
                for (uint32_t c = 0; c < 2; ++c)
                    block[2 * i + c] = source(1024 * uint64_t(b) + i, c);
            input->Push(block.data(), 1024, 2, 44100, b == 0 ? t0 : t1);
        }
        ASSERT_EQ(2u, input->queue.Count());
        EXPECT_EQ(1114u * 2, input->queue[0].samples.Count());
        EXPECT_EQ(1115u * 2, input->queue[1].samples.Count());
        EXPECT_NEAR(-0.10625, input->phase, 1e-9);
        EXPECT_EQ(t0, input->queue[0].timestamp);
        EXPECT_EQ(t1 - 11621, input->queue[1].timestamp);
        // Every output frame k lies at source position k x 0.91875 on one continuous signal.
        for (uint64_t k = 0; k < 2229; k += 37)
        {
            const uint64_t entry = k < 1114 ? 0 : 1;
            const uint64_t index = k < 1114 ? k : k - 1114;
            const double position = double(k) * 44100.0 / 48000.0;
            const uint64_t i = uint64_t(position);
            const double w = position - double(i);
            for (uint32_t c = 0; c < 2; ++c)
            {
                const double expected = source(i, c) + (source(i + 1, c) - source(i, c)) * w;
                EXPECT_NEAR(expected, input->queue[entry].samples[2 * index + c], 1e-5) << k;
            }
        }

        // A new rate discards the carry-over: resampling starts from the new block's first frame.
        std::vector<float> other(2 * 100, 0.5f);
        input->Push(other.data(), 100, 2, 32000, 0);
        EXPECT_EQ(2u, input->carryOverFrame.Count());
        EXPECT_EQ(0.5f, input->queue[2].samples[0]);
        EXPECT_EQ(0, input->queue[2].timestamp);
    }

    TEST(AudioMixer, LinksPullsAndFormats)
    {
        // The link keeps a counted reference to the mixer.
        core::RCPtr<AudioMixer> owner = core::MakeRCPtr<AudioMixer>();
        AudioMixer& mixer = *owner;
        AudioMixer::Input* a = mixer.AddInput();
        AudioMixer::Input* b = mixer.AddInput();
        core::RCPtr<AudioSourceLink> link = core::MakeRCPtr<AudioSourceLink>();
        link->mixer = owner;
        mixer.LinkInput(a, link.Get());
        EXPECT_EQ(a, link->input);
        mixer.LinkInput(b, link.Get());
        EXPECT_EQ(nullptr, a->link);
        EXPECT_EQ(b, link->input);
        EXPECT_EQ(link.Get(), b->link);

        // The pull mixes active unlinked inputs only, and renderers add their part.
        struct Constant : AudioMixer::Renderer
        {
            void Render(float* out, uint32_t frames, uint32_t, uint32_t channels) override
            {
                for (uint32_t i = 0; i < frames * channels; ++i)
                    out[i] += 0.125f;
                ++calls;
            }
            bool IsActive() override { return true; }
            int calls = 0;
        } renderer;
        mixer.AddRenderer(&renderer);
        const std::vector<float> ones(2 * 64, 1.0f);
        a->Push(ones.data(), 64, 2, 48000, 0);
        b->Push(ones.data(), 64, 2, 48000, 0);
        a->active = true;
        b->active = true;
        const uint64_t base = uint64_t(1000) * core::Clock::Frequency;
        EXPECT_FALSE(mixer.IsRunning(base));
        std::vector<float> buffer(2 * 32, 7.0f);
        mixer.Pull(buffer.data(), 32, base);
        // Running for half a second after a pull, on the caller's clock; a pull stamped after
        // the caller's reading (the output's thread being ahead) counts too.
        EXPECT_TRUE(mixer.IsRunning(base + core::Clock::Frequency / 4));
        EXPECT_TRUE(mixer.IsRunning(base - core::Clock::Frequency / 4));
        EXPECT_FALSE(mixer.IsRunning(base + core::Clock::Frequency / 2));
        EXPECT_EQ(1.125f, buffer[0]);
        EXPECT_EQ(1, renderer.calls);
        EXPECT_EQ(64u, b->queue[0].samples.Count() / 2 - b->queue[0].consumed);
        mixer.Pull(buffer.data(), 32, base);
        EXPECT_FALSE(mixer.IsRunning(base + core::Clock::Frequency));
        mixer.RemoveRenderer(&renderer);
        EXPECT_TRUE(mixer.renderers.IsEmpty());

        // A new format resets every input; deleting an input unlinks it.
        mixer.Conform(44100, 2, 512);
        EXPECT_EQ(512u, mixer.outputLatency);
        EXPECT_TRUE(a->queue.IsEmpty());
        EXPECT_FALSE(a->played);
        mixer.DeleteInput(b);
        EXPECT_EQ(nullptr, link->input);
        EXPECT_EQ(1u, mixer.inputs.Count());
    }

    // A mixer an open output holds runs through a gap of up to two seconds after its holder's
    // last pull (a stalled output thread), or after the hold before the holder's first pull (a
    // device starting); any other mixer through half a second after a pull, as before. Links
    // follow their mixer while its latest pull pulled them.
    TEST(AudioMixer, AHoldingOutputsLatePullsAreWaitedFor)
    {
        const uint64_t second = core::Clock::Frequency;
        const uint64_t base = uint64_t(1000) * second;
        enum class Pulled : uint8_t
        {
            Never,
            BeforeTheHold,
            SinceTheHold,
        };
        struct Case
        {
            const char* name;
            bool held;
            Pulled pulled;
            // The time since the pull and the hold (both at base), in tenths of a second.
            int gap;
            bool running;
        };
        const Case cases[] = {
            {"released, a quarter of a second", false, Pulled::SinceTheHold, 2, true},
            {"released, half a second", false, Pulled::SinceTheHold, 5, false},
            {"released, 0.8 s", false, Pulled::SinceTheHold, 8, false},
            {"released, never pulled", false, Pulled::Never, 2, false},
            {"held, 0.8 s", true, Pulled::SinceTheHold, 8, true},
            {"held, 1.9 s", true, Pulled::SinceTheHold, 19, true},
            {"held, two seconds: a lost device", true, Pulled::SinceTheHold, 20, false},
            {"held, a device starting, 1.9 s", true, Pulled::Never, 19, true},
            {"held, a device that never started, two seconds", true, Pulled::Never, 20, false},
            {"held again, the old output's pull, 1.9 s", true, Pulled::BeforeTheHold, 19, true},
            {"held again, the old output's pull, two seconds", true, Pulled::BeforeTheHold, 20, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            AudioMixer mixer;
            std::vector<float> buffer(2 * 32);
            if (c.pulled == Pulled::BeforeTheHold)
                mixer.Pull(buffer.data(), 32, base);
            mixer.SetHeld(c.held, base);
            if (c.pulled == Pulled::SinceTheHold)
                mixer.Pull(buffer.data(), 32, base);
            const uint64_t now = base + uint64_t(c.gap) * second / 10;
            EXPECT_EQ(c.running, mixer.IsRunning(now));

            // A link the latest pull pulled is pulled while the mixer runs.
            if (c.pulled == Pulled::Never)
                continue;
            AudioSourceLink link;
            link.pulled = true;
            link.lastPull = base;
            link.mixerPulls = mixer.pulls;
            core::SRWLockGuard guard(mixer.lock);
            EXPECT_EQ(c.running, mixer.PullsLinkLocked(link, now));
        }

        // Let go, the mixer is back to half a second after its last pull; held again, it is waited
        // for from the new hold.
        AudioMixer mixer;
        std::vector<float> buffer(2 * 32);
        mixer.SetHeld(true, base);
        mixer.Pull(buffer.data(), 32, base);
        EXPECT_TRUE(mixer.IsRunning(base + second));
        mixer.SetHeld(false, base + second);
        EXPECT_FALSE(mixer.IsRunning(base + second));
        mixer.SetHeld(true, base + second);
        EXPECT_TRUE(mixer.IsRunning(base + 2 * second + second / 2));
        EXPECT_FALSE(mixer.IsRunning(base + 3 * second));
        // A hold taken again while held keeps its start.
        mixer.SetHeld(true, base + 2 * second);
        EXPECT_FALSE(mixer.IsRunning(base + 3 * second));

        // A link its graph stopped pulling (a suspended context) is not pulled once half a second
        // passed, however the held mixer runs; one never pulled never is.
        mixer.Pull(buffer.data(), 32, base + 3 * second);
        AudioSourceLink behind;
        behind.pulled = true;
        behind.lastPull = base + 2 * second;
        behind.mixerPulls = mixer.pulls - 1;
        AudioSourceLink never;
        core::SRWLockGuard guard(mixer.lock);
        const uint64_t later = base + 4 * second;
        EXPECT_TRUE(mixer.IsRunningLocked(later));
        EXPECT_TRUE(mixer.PullsLinkLocked(behind, base + 2 * second + second / 4));
        // Pulled since the caller read the clock.
        EXPECT_TRUE(mixer.PullsLinkLocked(behind, base + 2 * second - second / 100));
        EXPECT_FALSE(mixer.PullsLinkLocked(behind, later));
        EXPECT_FALSE(mixer.PullsLinkLocked(never, later));
    }
}
}
