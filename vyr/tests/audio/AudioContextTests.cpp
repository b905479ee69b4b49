#include "vyr/audio/AudioContext.h"
#include "vyr/audio/AudioException.h"
#include "vyr/audio/xaudio2/AudioContext.h"

#include "core/Exception.h"
#include "core/Platform.h"
#include "core/tests/TestSupport.h"
#include "core/Windows.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace audio_context_tests
{
namespace
{
    using vyr::audio::CreateParams;
    using vyr::audio::ISource;
    using vyr::audio::OutputState;
    using vyr::audio::xaudio2::AudioContext;
    using vyr::audio::xaudio2::OutputDevice;
    namespace detail = vyr::audio::xaudio2::detail;

    constexpr CreateParams ApplicationParams{2, 2, 48000, 16};

    // Waits for the condition, polling, for at most 20 seconds.
    bool WaitUntil(const std::function<bool()>& condition)
    {
        const ULONGLONG deadline = GetTickCount64() + 20000;
        while (!condition())
        {
            if (GetTickCount64() > deadline)
                return false;
            Sleep(2);
        }
        return true;
    }

    // Adds a constant to every sample and notes how it was called.
    class ConstantSource : public ISource
    {
    public:
        explicit ConstantSource(float value = 0.0f) : m_value(value) {}

        void Pull(float* buffer, uint32_t frames, uint32_t channels) override
        {
            if (removed.load())
                pulledAfterRemoval = true;
            if (frames != 735 || channels != 2)
                wrongShape = true;
            for (uint64_t i = 0; i < uint64_t(frames) * channels; ++i)
                buffer[i] += m_value;
            ++pulls;
        }

        std::atomic<uint64_t> pulls{0};
        std::atomic<bool> removed{false};
        std::atomic<bool> pulledAfterRemoval{false};
        std::atomic<bool> wrongShape{false};

    private:
        float m_value;
    };

    // The order in which sources were pulled, one letter a pull.
    class PullLog
    {
    public:
        void Add(char letter)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_order += letter;
        }
        std::string Order()
        {
            std::lock_guard<std::mutex> guard(m_lock);
            return m_order;
        }

    private:
        std::mutex m_lock;
        std::string m_order;
    };

    // A silent source that writes its letter into the log at every pull.
    class LoggedSource : public ConstantSource
    {
    public:
        LoggedSource(char letter, PullLog& log) : m_letter(letter), m_log(log) {}

        void Pull(float* buffer, uint32_t frames, uint32_t channels) override
        {
            m_log.Add(m_letter);
            ConstantSource::Pull(buffer, frames, channels);
        }

    private:
        char m_letter;
        PullLog& m_log;
    };

    uint64_t Mixed(const AudioContext& context) { return context.GetStatistics().mixed; }

    int16_t Convert(float sample)
    {
        int16_t out = 0x5555;
        detail::ConvertToInt16(&sample, &out, 1);
        return out;
    }

    TEST(AudioConversion, ScalesTruncatesAndClamps)
    {
        const float inf = std::numeric_limits<float>::infinity();
        const struct
        {
            float sample;
            int16_t expected;
        } cases[] = {
            {1.0f, 32767},
            {-1.0f, -32767},
            {0.5f, 16383},
            {-0.5f, -16383},
            {0.0f, 0},
            {0.0001f, 3},
            {0.99999994f, 32766},
            // Past full scale the sample saturates; it used to wrap to the other sign.
            {1.5f, 32767},
            {-3.0f, -32767},
            {2.0f, 32767},
            {1e30f, 32767},
            {inf, 32767},
            {-inf, -32767},
            {std::numeric_limits<float>::quiet_NaN(), 0},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.expected, Convert(c.sample)) << c.sample;
    }

    TEST(AudioConversion, ConvertsEverySampleOfTheRun)
    {
        const float samples[6] = {0.25f, -0.25f, 1.0f, -1.0f, 0.0f, 4.0f};
        int16_t out[7] = {1, 1, 1, 1, 1, 1, 99};
        detail::ConvertToInt16(samples, out, 6);
        EXPECT_EQ((std::vector<int16_t>{8191, -8191, 32767, -32767, 0, 32767, 99}), std::vector<int16_t>(out, out + 7));
    }

    TEST(AudioSubmission, PrimesWithThreeBuffersAndQueuesAtMostSeven)
    {
        using Step = detail::SubmitStep;
        const struct
        {
            uint32_t filled, queued;
            Step expected;
        } cases[] = {
            {0, 0, Step::WakeMixerAndWait},
            {1, 0, Step::WakeMixerAndWait},
            {2, 0, Step::WakeMixerAndWait},
            {3, 0, Step::Submit},
            {8, 0, Step::Submit},
            // Once playing, every mixed buffer goes out at once.
            {1, 1, Step::Submit},
            {0, 4, Step::WakeMixerAndWait},
            {1, 6, Step::Submit},
            {1, 7, Step::Wait},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.expected, detail::NextSubmitStep(c.filled, c.queued)) << c.filled << " " << c.queued;
    }

    TEST(AudioContextTests, RefusesFormatsItCannotWrite)
    {
        const CreateParams cases[] = {
            {2, 2, 48000, 8}, {2, 2, 48000, 32}, {2, 0, 48000, 16}, {2, 65, 48000, 16}, {2, 2, 999, 16}, {2, 2, 200001, 16},
        };
        for (const CreateParams& params : cases)
            EXPECT_THROW(AudioContext context(&params, OutputDevice::None), core::InvalidArgument)
                << params.channels << " " << params.sampleRate << " " << int(params.bitsPerSample);
        EXPECT_THROW(AudioContext context(nullptr), core::InvalidArgument);
    }

    TEST(AudioContextTests, ExceptionKind)
    {
        const vyr::audio::AudioException exception("XAudio2: CoInitializeEx failed");
        EXPECT_STREQ("AudioException", exception.Kind());
        EXPECT_EQ("AudioException: XAudio2: CoInitializeEx failed", core::test::Std(exception.Text()));
    }

    class SilentContextTest : public ::testing::Test
    {
    protected:
        core::test::CaptureSink log;
        core::test::ScopedSink scope{log};
    };

    // Without a device the sources are still pulled, one buffer per 735
    // frames of the system clock after the ring of eight has been filled.
    TEST_F(SilentContextTest, PullsTheSourcesOnTheSystemClock)
    {
        AudioContext context(&ApplicationParams, OutputDevice::None);
        EXPECT_EQ(5880u, context.LatencyFrames());
        ConstantSource source(0.25f);
        const uint64_t start = core::Clock::Now();
        context.AddSource(&source);
        ASSERT_EQ(OutputState::Silent, context.WaitForOutputState(20000));
        EXPECT_EQ(OutputState::Silent, context.GetOutputState());
        ASSERT_TRUE(WaitUntil([&] { return source.pulls.load() >= 40; }));
        const double seconds = double(core::Clock::Now() - start) / double(core::Clock::Frequency);
        // 40 pulls need 32 buffers taken by the clock. It may be up to ten
        // behind when the source arrives and catch up at once, so the rest
        // take at least 22 buffers' time: 337 ms.
        EXPECT_GE(seconds, 22 * 735 / 48000.0 - 0.002);
        context.RemoveSource(&source);
        EXPECT_FALSE(source.wrongShape.load());

        const AudioContext::Statistics statistics = context.GetStatistics();
        EXPECT_EQ(0u, statistics.submitted);
        EXPECT_GE(statistics.discarded, 32u);
        const std::vector<std::string> lines = log.Lines();
        const std::string expected = "2 XAudio2: no audio output (no output device was asked for); the sources are "
                                     "pulled on the system clock and not heard";
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), expected));
    }

    TEST_F(SilentContextTest, RegistersEachSourceOnce)
    {
        AudioContext context(&ApplicationParams, OutputDevice::None);
        PullLog log;
        LoggedSource twice('T', log), once('O', log);
        context.AddSource(&twice);
        EXPECT_THROW(context.AddSource(&twice), core::ElementAlreadyExists);
        context.AddSource(&once);
        EXPECT_THROW(context.AddSource(nullptr), core::InvalidArgument);
        ASSERT_TRUE(WaitUntil([&] { return once.pulls.load() >= 10; }));
        context.RemoveSource(&twice);
        context.RemoveSource(&once);
        // The mixer may pass with the first source alone before the second arrives, and with the
        // second alone after the first goes. While both are registered each pass pulls each once,
        // in one order, so from the second's first pull to the first's last the two alternate: a
        // source registered twice would be pulled twice in a pass.
        const std::string order = log.Order();
        const size_t from = order.find('O'), to = order.rfind('T');
        ASSERT_NE(std::string::npos, from) << order;
        ASSERT_NE(std::string::npos, to) << order;
        ASSERT_LT(from, to) << order;
        for (size_t i = from + 1; i <= to; ++i)
            ASSERT_NE(order[i - 1], order[i]) << "pull " << i << " of " << order;
        EXPECT_GE(std::count(order.begin() + from, order.begin() + to + 1, 'O'), 9) << order;
    }

    TEST_F(SilentContextTest, ARemovedSourceIsNeverPulledAgain)
    {
        AudioContext context(&ApplicationParams, OutputDevice::None);
        ConstantSource source, stranger;
        context.RemoveSource(&stranger);
        context.AddSource(&source);
        ASSERT_TRUE(WaitUntil([&] { return source.pulls.load() >= 3; }));
        context.RemoveSource(&source);
        source.removed = true;
        context.RemoveSource(&source);
        const uint64_t mixed = Mixed(context);
        ASSERT_TRUE(WaitUntil([&] { return Mixed(context) >= mixed + 4; }));
        EXPECT_FALSE(source.pulledAfterRemoval.load());
        EXPECT_EQ(0u, stranger.pulls.load());
    }

    TEST_F(SilentContextTest, DestroysAtOnceInEveryState)
    {
        for (OutputDevice device : {OutputDevice::None, OutputDevice::Default})
            for (int i = 0; i < 3; ++i)
            {
                ConstantSource source;
                AudioContext context(&ApplicationParams, device);
                context.AddSource(&source);
            }
        for (const std::string& line : log.Lines())
            EXPECT_NE('1', line[0]) << line;
    }

    // The tests run with a sound device (tools/wine-run gives Wine a null ALSA
    // device when the machine has none); run without one, the context must
    // notice before XAudio2 would crash and run silently instead.
    TEST_F(SilentContextTest, DefaultDeviceFollowsTheEndpointCheck)
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        int32_t result = 0;
        const bool endpoint = detail::HasDefaultAudioEndpoint(&result);
        CoUninitialize();

        AudioContext context(&ApplicationParams);
        const OutputState state = context.WaitForOutputState(20000);
        const std::vector<std::string> lines = log.Lines();
        if (endpoint)
        {
            EXPECT_EQ(0, result);
            EXPECT_EQ(OutputState::Playing, state);
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        else
        {
            EXPECT_NE(0, result);
            EXPECT_EQ(OutputState::Silent, state);
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ(0u, lines[0].find("2 XAudio2: no audio output (no default audio endpoint: ")) << lines[0];
        }
    }

    class PlayingContextTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            context.emplace(&ApplicationParams);
            if (context->WaitForOutputState(20000) != OutputState::Playing)
                GTEST_SKIP() << "no audio device";
        }

        core::test::CaptureSink log;
        core::test::ScopedSink scope{log};
        std::optional<AudioContext> context;
    };

    TEST_F(PlayingContextTest, SubmitsMixedBuffersToTheVoice)
    {
        ConstantSource source(0.5f);
        context->AddSource(&source);
        ASSERT_TRUE(WaitUntil([&] { return context->GetStatistics().played >= 20; }));
        context->RemoveSource(&source);
        // Without sources the output goes on with silence.
        const uint64_t played = context->GetStatistics().played;
        ASSERT_TRUE(WaitUntil([&] { return context->GetStatistics().played >= played + 10; }));

        const AudioContext::Statistics statistics = context->GetStatistics();
        EXPECT_FALSE(source.wrongShape.load());
        EXPECT_GE(statistics.maxQueued, 1u);
        EXPECT_LE(statistics.maxQueued, 7u);
        EXPECT_LE(statistics.submitted, statistics.mixed);
        EXPECT_EQ(0u, statistics.discarded);
        context.reset();
        for (const std::string& line : log.Lines())
            EXPECT_NE('1', line[0]) << line;
    }

    // A source that fails ends the mixer: that is logged, the voice plays
    // what was queued and the underrun is reported.
    TEST_F(PlayingContextTest, ReportsTheUnderrunWhenTheMixerStops)
    {
        class FailingSource : public ISource
        {
        public:
            void Pull(float*, uint32_t, uint32_t) override
            {
                if (++pulls == 20)
                    throw core::Exception("the source broke");
            }
            std::atomic<int> pulls{0};
        } source;
        context->AddSource(&source);
        const auto underrunLogged = [&] {
            const std::vector<std::string> lines = log.Lines();
            return std::count(lines.begin(), lines.end(), "2 XAudio2: audio underrun") > 0;
        };
        ASSERT_TRUE(WaitUntil(underrunLogged));
        Sleep(100);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "1 Audio mixer stopped: Exception: the source broke"));
        EXPECT_EQ(20, source.pulls.load());
        // Nothing is left queued, and every time the queue ran dry was told.
        const AudioContext::Statistics statistics = context->GetStatistics();
        EXPECT_EQ(statistics.submitted, statistics.played);
        EXPECT_EQ(int64_t(statistics.underruns), std::count(lines.begin(), lines.end(), "2 XAudio2: audio underrun"));
        context.reset();
    }
}
}
