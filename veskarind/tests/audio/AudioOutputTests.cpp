// The pages' audio output. The page mixers of the media engine are not part
// of this program: a small stand-in with the same lock, format, latency and
// pull record takes their place, and the two operations the output asks of a
// mixer are defined over it here.

#include "core/Lock.h"
#include "core/Platform.h"
#include "core/tests/TestSupport.h"
#include "veskarind/AudioOutput.h"
#include "veskarind/PageMixer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace browser::media
{
    // Stand-in for a page's mixer: plays one constant sample on both channels.
    class AudioMixer
    {
    public:
        core::SRWLock lock;
        uint32_t sampleRate = 48000;
        uint32_t channels = 2;
        uint32_t latencyFrames = 0;
        bool pulled = false;
        uint64_t lastPull = 0;
        // Whether an open output holds it.
        bool held = false;
        // The queued audio: dropped when the format changes.
        std::vector<float> queued;
        float level = 0.0f;
        int resets = 0;
        int pulls = 0;
    };
}

namespace veskarind::test
{
    void ConformMixer(browser::media::AudioMixer& mixer, uint32_t sampleRate, uint32_t channels, uint32_t latencyFrames)
    {
        {
            core::SRWLockGuard guard(&mixer.lock);
            if (mixer.sampleRate != sampleRate || mixer.channels != channels)
            {
                mixer.sampleRate = sampleRate;
                mixer.channels = channels;
                mixer.queued.clear();
                ++mixer.resets;
            }
        }
        core::SRWLockGuard guard(&mixer.lock);
        mixer.latencyFrames = latencyFrames;
    }

    void PullMixer(browser::media::AudioMixer& mixer, float* buffer, uint32_t frames, uint64_t now)
    {
        core::SRWLockGuard guard(&mixer.lock);
        mixer.pulled = true;
        mixer.lastPull = now;
        ++mixer.pulls;
        for (uint64_t i = 0; i < uint64_t{mixer.channels} * frames; ++i)
            buffer[i] = 0.0f;
        for (uint64_t i = 0; i < uint64_t{mixer.channels} * frames; ++i)
            buffer[i] += mixer.level;
    }

    void HoldMixer(browser::media::AudioMixer& mixer, bool held)
    {
        core::SRWLockGuard guard(&mixer.lock);
        mixer.held = held;
    }

    // The media engine installs its operations; these stand in for them here.
    const bool MixerOperationsInstalled =
        (page_mixer::Conform = &ConformMixer, page_mixer::Pull = &PullMixer, page_mixer::Hold = &HoldMixer, true);
}

namespace veskarind::test
{
    namespace
    {
        using browser::media::AudioMixer;

        // An output buffer as the context hands it: already holding samples.
        std::vector<float> Buffer(uint32_t frames, float value) { return std::vector<float>(frames * 2, value); }
    }

    TEST(AudioOutputTest, APullWithoutPagesLeavesTheBufferAlone)
    {
        AudioOutput output;
        std::vector<float> buffer = Buffer(735, 0.25f);
        output.Pull(buffer.data(), 735, 2);
        EXPECT_EQ(Buffer(735, 0.25f), buffer);

        // With a page, but for a mono buffer.
        AudioMixer page;
        page.level = 0.5f;
        output.AddMixer(&page);
        std::vector<float> mono(735, 0.25f);
        output.Pull(mono.data(), 735, 1);
        EXPECT_EQ(std::vector<float>(735, 0.25f), mono);
        EXPECT_EQ(0, page.pulls);
    }

    TEST(AudioOutputTest, PagesAreAddedToTheBufferAndTheSumIsLimited)
    {
        AudioOutput output;
        AudioMixer first;
        AudioMixer second;
        first.level = 0.25f;
        second.level = -0.5f;
        output.AddMixer(&first);
        output.AddMixer(&second);

        std::vector<float> buffer = Buffer(100, 0.125f);
        const uint64_t before = core::Clock::Now();
        output.Pull(buffer.data(), 100, 2);
        EXPECT_EQ(Buffer(100, 0.125f + 0.25f - 0.5f), buffer);
        for (const AudioMixer* page : {&first, &second})
        {
            EXPECT_TRUE(page->pulled);
            EXPECT_GE(page->lastPull, before);
            EXPECT_LE(page->lastPull, core::Clock::Now());
        }

        // Two full-scale tones: 1, not 2; and -1, not -2.
        first.level = 1.0f;
        second.level = 1.0f;
        buffer = Buffer(100, 0.0f);
        output.Pull(buffer.data(), 100, 2);
        EXPECT_EQ(Buffer(100, 1.0f), buffer);
        first.level = -1.0f;
        second.level = -1.0f;
        buffer = Buffer(100, -0.5f);
        output.Pull(buffer.data(), 100, 2);
        EXPECT_EQ(Buffer(100, -1.0f), buffer);
    }

    TEST(AudioOutputTest, APageIsSwitchedToTheOutputFormatWhenItIsAdded)
    {
        AudioOutput output;
        AudioMixer page;
        page.sampleRate = 44100;
        page.channels = 1;
        page.queued = {0.1f, 0.2f, 0.3f};
        output.AddMixer(&page);
        EXPECT_EQ(48000u, page.sampleRate);
        EXPECT_EQ(2u, page.channels);
        EXPECT_TRUE(page.queued.empty());
        EXPECT_EQ(1, page.resets);
        // Without a sound output there is no latency.
        EXPECT_EQ(0u, page.latencyFrames);

        // A page in the output's format keeps its audio.
        AudioMixer ready;
        ready.queued = {0.1f};
        output.AddMixer(&ready);
        EXPECT_EQ(0, ready.resets);
        EXPECT_EQ(1u, ready.queued.size());
    }

    TEST(AudioOutputTest, PagesAreHeldOnceAndRemovedInOrder)
    {
        AudioOutput output;
        AudioMixer pages[3];
        for (AudioMixer& page : pages)
            output.AddMixer(&page);
        output.AddMixer(&pages[1]);
        EXPECT_EQ(3u, output.MixerCount());
        EXPECT_EQ(0, pages[1].resets);

        pages[0].level = 0.125f;
        pages[1].level = 0.25f;
        pages[2].level = 0.5f;
        output.RemoveMixer(&pages[1]);
        AudioMixer stranger;
        output.RemoveMixer(&stranger);
        EXPECT_EQ(2u, output.MixerCount());

        std::vector<float> buffer = Buffer(10, 0.0f);
        output.Pull(buffer.data(), 10, 2);
        EXPECT_EQ(Buffer(10, 0.625f), buffer);
        EXPECT_EQ(1, pages[0].pulls);
        EXPECT_EQ(0, pages[1].pulls);
        EXPECT_EQ(1, pages[2].pulls);

        output.RemoveMixer(&pages[0]);
        output.RemoveMixer(&pages[2]);
        buffer = Buffer(10, 0.0f);
        output.Pull(buffer.data(), 10, 2);
        EXPECT_EQ(Buffer(10, 0.0f), buffer);
    }

    // The output opens when a page first has sound and closes while none has; the pages' mixers stay
    // registered, with the latency they will hear, and are pulled again once it opens.
    TEST(AudioOutputTest, AnOutputOpensWhenNeededAndClosesWhileNothingPlays)
    {
        AudioOutput output;
        output.OpenWhenNeeded();
        EXPECT_FALSE(output.IsOpen());
        EXPECT_TRUE(output.IsSuspended());
        AudioMixer page;
        page.level = 0.5f;
        output.AddMixer(&page);
        EXPECT_EQ(5880u, page.latencyFrames);
        // A closed output pulls nothing, and its pages' late pulls are not waited for.
        EXPECT_FALSE(page.held);

        const auto pulledAgain = [&]() {
            int before;
            {
                core::SRWLockGuard guard(&page.lock);
                before = page.pulls;
            }
            for (int i = 0; i < 400; ++i)
            {
                {
                    core::SRWLockGuard guard(&page.lock);
                    if (page.pulls > before)
                        return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        };
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            output.SetSuspended(false);
            EXPECT_TRUE(output.IsOpen());
            EXPECT_FALSE(output.IsSuspended());
            EXPECT_TRUE(pulledAgain());
            EXPECT_TRUE(page.held);
            output.SetSuspended(true);
            EXPECT_FALSE(output.IsOpen());
            EXPECT_EQ(1u, output.MixerCount());
            EXPECT_FALSE(page.held);
        }
        // An output that never opened is not opened by a suspension's end it never had.
        AudioOutput closed;
        closed.SetSuspended(true);
        closed.SetSuspended(false);
        EXPECT_FALSE(closed.IsOpen());
        output.RemoveMixer(&page);
    }

    TEST(AudioOutputTest, TheSoundOutputPullsThePagesAndGivesThemItsLatency)
    {
        AudioOutput output;
        ASSERT_TRUE(output.Open());
        EXPECT_TRUE(output.IsOpen());
        EXPECT_TRUE(output.Open());

        AudioMixer page;
        page.level = 0.5f;
        output.AddMixer(&page);
        EXPECT_EQ(5880u, page.latencyFrames);
        EXPECT_TRUE(page.held);

        // The context's mixer thread pulls while the page is registered,
        // whether or not a device plays the sound.
        for (int i = 0; i < 400; ++i)
        {
            {
                core::SRWLockGuard guard(&page.lock);
                if (page.pulls > 0)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        {
            core::SRWLockGuard guard(&page.lock);
            EXPECT_GT(page.pulls, 0);
        }

        // Once removed, the page is let go and never pulled again.
        output.RemoveMixer(&page);
        EXPECT_FALSE(page.held);
        int pulls = 0;
        {
            core::SRWLockGuard guard(&page.lock);
            pulls = page.pulls;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        core::SRWLockGuard guard(&page.lock);
        EXPECT_EQ(pulls, page.pulls);
    }

    // The pages an output holds while it is open: those registered before it opened, and those
    // registered since; an output that goes lets go of them all.
    TEST(AudioOutputTest, AnOpenOutputHoldsItsPagesAndLetsGoWhenItCloses)
    {
        AudioMixer before;
        AudioMixer after;
        {
            AudioOutput output;
            output.AddMixer(&before);
            EXPECT_FALSE(before.held);
            ASSERT_TRUE(output.Open());
            EXPECT_TRUE(before.held);
            output.AddMixer(&after);
            EXPECT_TRUE(after.held);
            // A page registered twice stays held by its one registration.
            output.AddMixer(&after);
            EXPECT_TRUE(after.held);
        }
        EXPECT_FALSE(before.held);
        EXPECT_FALSE(after.held);
    }
}
