#include "browser/media/AudioPipeline.h"
#include "core/tests/TestSupport.h"
#include "browser/media/MediaPlayer.h"
#include "browser/media/VideoPipeline.h"
#include "browser/tests/media/ContainerTestSupport.h"
#include "vyr/audio/aac/AACDecoder.h"

#include "core/AsyncScheduler.h"
#include "core/Platform.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <string>
#include <vector>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace media_player_tests
{
namespace
{
    using browser::media::AudioMixer;
    using browser::media::AudioSourceLink;
    using browser::media::MediaExtension;
    using browser::media::MediaPlayer;

    // Ticks of the clock for a time in seconds from a base.
    uint64_t At(double seconds)
    {
        return uint64_t(1000) * core::Clock::Frequency + uint64_t(seconds * double(core::Clock::Frequency));
    }

    void WaitForVideo(MediaPlayer& player)
    {
        if (!player.videoPipeline)
            return;
        for (const auto& group : player.videoPipeline->groups)
            for (auto& request : group->pending)
                request.task.Wait();
    }

    // Ticks until the player's exact picture for its position is up (a few rounds of decodes).
    void TickSettled(MediaPlayer& player, uint64_t now)
    {
        for (int round = 0; round < 5; ++round)
        {
            player.Tick(now);
            WaitForVideo(player);
        }
    }

    class MediaPlayerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            file = media_test::ReadFixture("vp8-pcm.webm");
            ASSERT_FALSE(file.empty());
        }

        // Pulls the output leaves out: none, or count pulls' time from the pull at index (from 0: a
        // device starting, which leaves out the pull before play too).
        struct Pause
        {
            int at = -1;
            int count = 0;
        };

        // Plays the player's file into the mixer, pulled 10 ms at a time as the clock moves (with
        // the pause's pulls left out while the ticks go on), waiting for each decode-ahead task so
        // that what is heard is the samples and their order, not the machine's speed. What is heard
        // is one run equal to the reference, with no silence inside, nothing cut at either end, and
        // the end reached only after the last sample was pulled.
        void ExpectWholeSound(MediaPlayer& player, AudioMixer& output, uint32_t rate, const std::vector<float>& reference,
                              uint64_t presented, double bound, Pause pause)
        {
            const uint64_t frames = reference.size() / 2;
            const uint32_t pullFrames = rate / 100;
            std::vector<float> block(2 * pullFrames);
            if (pause.at != 0)
                output.Pull(block.data(), pullFrames, At(0));
            player.Play();
            std::vector<float> heard;
            bool started = false;
            int pull = 0;
            for (; pull < 400; ++pull)
            {
                // The clock moves 10 ms a pull, as the pulls do.
                const uint64_t now = At(0.01 * pull);
                player.Tick(now);
                ASSERT_TRUE(player.audioPipeline);
                if (!player.audioPipeline->task.IsNull())
                {
                    player.audioPipeline->task.Wait();
                    player.Tick(now);
                }
                ASSERT_TRUE(player.audioClock) << "at pull " << pull;
                const bool queued = !player.input->queue.IsEmpty();
                if (started && !queued && player.audioExhausted)
                    break;
                ASSERT_FALSE(player.ended) << "the end came with sound still to play";
                started = started || queued;
                if (pull >= pause.at && pull < pause.at + pause.count)
                    continue;
                output.Pull(block.data(), pullFrames, now);
                if (started)
                    heard.insert(heard.end(), block.begin(), block.end());
            }
            // What the clock still has to run after the sound (the container's own trimming).
            player.Tick(At(0.01 * pull + 1.0));
            EXPECT_TRUE(player.ended);
            ASSERT_GE(heard.size(), presented * 2) << "the end came before the sound did";
            // Within the last pull of the sound, and silent after it.
            EXPECT_LT(heard.size(), (presented + pullFrames) * 2);
            for (uint64_t i = presented * 2; i < heard.size(); ++i)
                ASSERT_EQ(0.0f, heard[i]) << "at frame " << i / 2;
            double largest = 0;
            uint64_t at = 0;
            for (uint64_t i = 0; i < std::min(presented, frames) * 2; ++i)
                if (std::fabs(double(heard[i]) - reference[i]) > largest)
                {
                    largest = std::fabs(double(heard[i]) - reference[i]);
                    at = i / 2;
                }
            EXPECT_LE(largest, bound) << "at frame " << at;
        }

        media_test::Bytes file;
        core::AsyncScheduler scheduler{2};
        // Players keep a counted reference to their mixer.
        core::RCPtr<AudioMixer> mixerRef = core::MakeRCPtr<AudioMixer>();
        AudioMixer& mixer = *mixerRef;
    };

    // A file's duration is its presented sound: an MP4 edit list's start (the encoder's priming)
    // and its end, as the decode trims them, to the millisecond ffprobe gives (the AAC files gave
    // their priming on top: 0.523 s for 0.5); Matroska without a codec delay presents every frame.
    TEST_F(MediaPlayerTest, DurationsFollowTheEditList)
    {
        const std::pair<const char*, double> cases[] = {
            {"aac-lc-tones-44k-m4a.m4a", 0.5},
            {"aac-lc-stereo-44k-m4a.m4a", 0.1},
            {"aac-lc-pce-5.1-44k-m4a.m4a", 0.1},
            {"mp3-cbr128-joint.mp4", 0.315},
            {"aac-sbr-stereo-coupled-24k-m4a.m4a", 0.299},
            {"opus-celt-stereo-lowdelay.mp4", 0.3},
            {"wav-s24-stereo.mka", 0.1},
        };
        for (const auto& [name, seconds] : cases)
        {
            SCOPED_TRACE(name);
            const media_test::Bytes bytes = core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/") + name);
            ASSERT_FALSE(bytes.empty());
            MediaPlayer player(&scheduler, &mixer);
            ASSERT_TRUE(player.LoadResource(bytes.data(), bytes.size()));
            EXPECT_NEAR(player.resource->duration, seconds, 0.0005);
        }
    }

    TEST_F(MediaPlayerTest, LoadsOnlyWhatItRecognises)
    {
        MediaPlayer player(&scheduler, &mixer);
        const uint8_t junk[7] = {1, 2, 3, 4, 5, 6, 7};
        EXPECT_FALSE(player.LoadResource(junk, sizeof junk));
        EXPECT_EQ(nullptr, player.resource);
        const uint8_t magic[4] = {0x1A, 0x45, 0xDF, 0xA3};
        EXPECT_FALSE(player.LoadResource(magic, sizeof magic));
        // AAC whose channel configuration the frames do not fill: no frame decodes, so nothing
        // plays, where it played as silence (the element reports a format error).
        for (const char* name : {"5.1-as-6.1", "5.1-as-7.1", "7.1-as-5.1", "stereo-as-7.1"})
        {
            const media_test::Bytes bytes =
                core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/aac-false-configuration-") + name + ".m4a");
            ASSERT_FALSE(bytes.empty());
            EXPECT_FALSE(player.LoadResource(bytes.data(), bytes.size())) << name;
        }
        // A mono configuration over stereo frames and the reverse play as the frames say.
        for (const char* name : {"aac-lc-stereo-44k-m4a-named-mono.m4a", "aac-lc-mono-8k-m4a-named-stereo.m4a"})
        {
            MediaPlayer other(&scheduler, &mixer);
            const media_test::Bytes bytes = core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/") + name);
            ASSERT_FALSE(bytes.empty());
            ASSERT_TRUE(other.LoadResource(bytes.data(), bytes.size())) << name;
            other.Tick(At(0));
            ASSERT_NE(nullptr, other.audioPipeline) << name;
            EXPECT_EQ(2u, other.audioPipeline->channels) << name;
        }

        ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
        ASSERT_NE(nullptr, player.resource);
        EXPECT_NEAR(1.0, player.resource->duration, 0.05);
        EXPECT_EQ(MediaPlayer::HaveNothing, player.readyState);
        player.Tick(At(0));
        ASSERT_NE(nullptr, player.videoTrack);
        // The track's size until a picture is up, then the picture's.
        EXPECT_EQ(player.videoTrack->info.width, player.VideoSize().width);
        TickSettled(player, At(0));
        ASSERT_TRUE(player.hasFrame);
        EXPECT_EQ(0, player.frameTimestamp);
        EXPECT_EQ(player.frame->image.Width(), player.VideoSize().width);
        EXPECT_EQ(MediaPlayer::HaveEnoughData, player.readyState);
        const vyr::graphics::Image* image = player.CurrentFrameImage();
        ASSERT_NE(nullptr, image);
        EXPECT_TRUE(player.frame->converted);
        EXPECT_EQ(255, image->Pixels()[3]);
        // The audio track got its input in the page's mixer, inactive while paused.
        ASSERT_NE(nullptr, player.input);
        EXPECT_FALSE(player.input->active);
    }

    // Without a running output the system clock drives the position, at the playback rate; the
    // audio input plays only at rate 1. At the end the position lands on the duration once.
    TEST_F(MediaPlayerTest, SystemClockRatesAndTheEnd)
    {
        MediaPlayer player(&scheduler, &mixer);
        ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
        TickSettled(player, At(0));
        player.Play();
        player.Tick(At(0));
        EXPECT_TRUE(player.input->active);
        player.Tick(At(0.25));
        EXPECT_NEAR(250000000.0, double(player.position), 1e6);
        player.SetPlaybackRate(2.0);
        EXPECT_FALSE(player.input->active);
        player.Tick(At(0.25));
        player.Tick(At(0.35));
        EXPECT_NEAR(450000000.0, double(player.position), 2e6);
        player.SetPlaybackRate(1.0);
        player.Tick(At(0.35));
        TickSettled(player, At(0.5));
        EXPECT_NEAR(double(player.position) / 1e9, double(player.frameTimestamp) / 1e9, 0.1);
        player.Tick(At(3.0));
        EXPECT_TRUE(player.ended);
        EXPECT_EQ(int64_t(std::llround(player.resource->duration * 1e9)), player.position);
        EXPECT_FALSE(player.input->active);
        EXPECT_EQ(MediaPlayer::HaveEnoughData, player.readyState);
    }

    // Plays on at a frame every 17 ms from tick `from`, the decodes of each tick finished before the
    // next, until the player reports the end; gives the times of the tick that completed a seek
    // (the first when none was pending) and of the tick that reached the end, and leaves `from` at
    // the next tick. A seek to `seekTo` is made once the position reaches `seekAt`.
    struct PlayTimes
    {
        double seekDone = -1;
        double ended = -1;
    };
    PlayTimes PlayToTheEnd(MediaPlayer& player, int& from, double seekAt = -1, double seekTo = 0)
    {
        PlayTimes times;
        for (int guard = 0; guard < 200 && !player.ended; ++guard, ++from)
        {
            const double now = from * 0.017;
            const bool wasSeeking = player.seeking;
            player.Tick(At(now));
            WaitForVideo(player);
            if ((wasSeeking || times.seekDone < 0) && !player.seeking)
                times.seekDone = now;
            if (player.ended)
                times.ended = now;
            else if (seekAt >= 0 && double(player.position) / 1e9 >= seekAt)
            {
                player.Seek(seekTo);
                seekAt = -1;
            }
        }
        ++from;
        return times;
    }

    // Playback with every decode on time: each frame the position reaches is presented, those a seek
    // skips are not counted, and the end comes at the first tick at or after the media's end,
    // counted from the tick that finished the seek (the clock starts with the seek's picture up).
    TEST_F(MediaPlayerTest, PlaysEveryFrameDueAndEndsOnTime)
    {
        MediaPlayer player(&scheduler, &mixer);
        ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
        TickSettled(player, At(0));
        ASSERT_EQ(10u, player.videoTrack->frames.Count());
        ASSERT_TRUE(player.videoTrack->frames[5].key);
        const double duration = player.resource->duration;
        ASSERT_NEAR(1.0, duration, 1e-9);
        player.Play();
        int tick = 1;
        // Frames 0 and 1, a seek over 2 and 3, then 4 to 9 across the key frame at 5.
        const PlayTimes first = PlayToTheEnd(player, tick, 0.15, 0.4);
        ASSERT_TRUE(player.ended);
        EXPECT_EQ(8u, player.videoPipeline->presentedFrames);
        EXPECT_EQ(0u, player.videoPipeline->droppedFrames);
        const double late = first.ended - first.seekDone - (duration - 0.4);
        EXPECT_GE(late, 0.0);
        EXPECT_LT(late, 0.017);

        // Again from the start, as a page replays on 'ended'.
        player.Seek(0);
        const PlayTimes second = PlayToTheEnd(player, tick);
        ASSERT_TRUE(player.ended);
        EXPECT_EQ(18u, player.videoPipeline->presentedFrames);
        EXPECT_EQ(0u, player.videoPipeline->droppedFrames);
        EXPECT_GE(second.ended - second.seekDone - duration, 0.0);
        EXPECT_LT(second.ended - second.seekDone - duration, 0.017);
    }

    // Workers kept busy until released, on scope exit at the latest: the player's decodes wait
    // behind them, and the player waits for its decodes when it goes.
    struct BusyWorkers
    {
        std::atomic<bool> release{false};
        core::AsyncScheduler& scheduler;
        core::detail::AsyncTaskHandle<bool> first;
        core::detail::AsyncTaskHandle<bool> second;

        explicit BusyWorkers(core::AsyncScheduler& s) : scheduler(s)
        {
            auto busy = [this](core::AsyncYielder&) {
                while (!release.load())
                    std::this_thread::yield();
                return true;
            };
            first = scheduler.EnqueueTask(busy);
            second = scheduler.EnqueueTask(busy);
        }
        void Release()
        {
            release.store(true);
            first.Wait();
            second.Wait();
        }
        ~BusyWorkers() { Release(); }
    };

    // A decode of the video window that has not answered: a task kept busy until released (on
    // scope exit at the latest) stands in for the decode of frame `index` of the group at the start.
    // It fails when released, the frame's own picture being collected already or still to come.
    struct SlowDecode
    {
        std::atomic<bool> release{false};
        core::detail::AsyncTaskHandle<bool> task;

        SlowDecode(MediaPlayer& player, core::AsyncScheduler& scheduler, uint64_t index)
        {
            browser::media::VideoPipeline::Group* first = nullptr;
            for (const auto& group : player.videoPipeline->groups)
                if (group->keyTimestamp == 0)
                    first = group.get();
            EXPECT_NE(nullptr, first);
            browser::media::VideoPipeline::PendingRequest slow;
            slow.index = index;
            slow.holder = std::make_unique<browser::media::VideoPipeline::ResultHolder>();
            slow.task = scheduler.EnqueueTask([this](core::AsyncYielder&) {
                while (!release.load())
                    std::this_thread::yield();
                return false;
            });
            task = slow.task;
            if (first != nullptr)
                first->pending.PushBack(std::move(slow));
        }
        void Release()
        {
            release.store(true);
            task.Wait();
        }
        ~SlowDecode() { Release(); }
    };

    // Plays, ticking at each of the times.
    void PlayAt(MediaPlayer& player, std::initializer_list<double> times)
    {
        player.Play();
        for (const double t : times)
            player.Tick(At(t));
    }

    // Playing starts before the first picture is decoded: the position holds until it is up, so
    // that no frame is passed over while the decoder starts. The scheduler's two workers are kept
    // busy meanwhile, so the decodes wait behind them for as long as the test wants.
    TEST_F(MediaPlayerTest, TheClockWaitsForTheFirstPicture)
    {
        MediaPlayer player(&scheduler, &mixer);
        ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
        BusyWorkers workers(scheduler);
        PlayAt(player, {0, 0.25, 0.5});
        EXPECT_FALSE(player.hasFrame);
        EXPECT_EQ(0, player.position);
        workers.Release();
        WaitForVideo(player);
        player.Tick(At(0.6));
        ASSERT_TRUE(player.hasFrame);
        EXPECT_EQ(0, player.position);
        player.Tick(At(0.7));
        EXPECT_NEAR(100000000.0, double(player.position), 1e6);
        EXPECT_EQ(0u, player.videoPipeline->droppedFrames);
    }

    // The position waits a second at most for the first picture: a decode that never finishes
    // must not freeze it.
    TEST_F(MediaPlayerTest, TheClockWaitsASecondAtMostForTheFirstPicture)
    {
        MediaPlayer player(&scheduler, &mixer);
        ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
        BusyWorkers workers(scheduler);
        // The first tick asks for the decodes; the wait starts at the next.
        PlayAt(player, {0, 0.25, 0.75, 1.2});
        EXPECT_EQ(0, player.position);
        player.Tick(At(1.3));
        EXPECT_FALSE(player.hasFrame);
        EXPECT_NEAR(100000000.0, double(player.position), 1e6);
        player.Tick(At(1.5));
        EXPECT_NEAR(300000000.0, double(player.position), 1e6);
    }

    // The clock starts once the window of frames after the first has answered, not with the first
    // picture alone: at the start and after a seek (as a page replays from 0 on 'ended'), a decode
    // of the window still running holds the position, and the element has only current data,
    // until it answers; then every frame plays. A task kept busy stands in for a slow decode of
    // frame 2 (it fails when released, the frame's own picture being in already).
    TEST_F(MediaPlayerTest, TheClockWaitsForTheFramesAfterTheFirst)
    {
        MediaPlayer player(&scheduler, &mixer);
        ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
        int tick = 0;
        for (const bool afterSeek : {false, true})
        {
            SCOPED_TRACE(afterSeek ? "after a seek to the start" : "at the start");
            if (afterSeek)
            {
                ASSERT_TRUE(player.ended);
                player.Seek(0);
                for (int guard = 0; guard < 50 && player.seeking; ++guard, ++tick)
                {
                    player.Tick(At(tick * 0.017));
                    WaitForVideo(player);
                }
                ASSERT_FALSE(player.seeking);
            }
            else
            {
                player.Tick(At(0));
                WaitForVideo(player);
                player.Play();
            }
            SlowDecode slow(player, scheduler, 2);
            const uint64_t dropped = player.videoPipeline->droppedFrames;
            for (int i = 0; i < 6; ++i, ++tick)
                player.Tick(At(tick * 0.017));
            EXPECT_TRUE(player.hasFrame);
            EXPECT_EQ(0, player.position);
            EXPECT_EQ(MediaPlayer::HaveCurrentData, player.readyState);
            slow.Release();
            WaitForVideo(player);
            player.Tick(At(tick * 0.017));
            EXPECT_NEAR(17000000.0, double(player.position), 1e6);
            EXPECT_EQ(MediaPlayer::HaveEnoughData, player.readyState);
            ++tick;
            PlayToTheEnd(player, tick);
            ASSERT_TRUE(player.ended);
            EXPECT_EQ(dropped, player.videoPipeline->droppedFrames);
        }
        EXPECT_EQ(20u, player.videoPipeline->presentedFrames);
    }

    // Frames that fail to decode after the first picture give no picture to wait for: the clock
    // runs on from the first picture, which stays up, and the play ends on time without an error.
    TEST_F(MediaPlayerTest, UndecodableFramesDoNotHoldTheClock)
    {
        MediaPlayer player(&scheduler, &mixer);
        ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
        browser::media::MediaTrack* track = player.resource->VideoTrack();
        ASSERT_NE(nullptr, track);
        ASSERT_EQ(10u, track->frames.Count());
        // Each frame after the first keeps its header, which gives the picture's size, and loses
        // the rest.
        for (uint64_t i = 1; i < track->frames.Count(); ++i)
            track->frames[i].data.Resize(16);
        TickSettled(player, At(0));
        ASSERT_TRUE(player.hasFrame);
        player.Play();
        int tick = 1;
        const PlayTimes times = PlayToTheEnd(player, tick);
        ASSERT_TRUE(player.ended);
        EXPECT_FALSE(player.decodeError);
        EXPECT_TRUE(player.hasFrame);
        EXPECT_EQ(0, player.frameTimestamp);
        const double late = times.ended - times.seekDone - player.resource->duration;
        EXPECT_GE(late, 0.0);
        EXPECT_LT(late, 0.017);
    }

    // One pass of playback with the mixer pulled: 10 ms of sound pulled at now, a tick at now, and
    // the video and audio decodes the tick started waited for.
    void PlayPass(MediaPlayer& player, AudioMixer& mixer, std::vector<float>& buffer, uint64_t now)
    {
        mixer.Pull(buffer.data(), 480, now);
        player.Tick(now);
        WaitForVideo(player);
        if (player.audioPipeline && !player.audioPipeline->task.IsNull())
            player.audioPipeline->task.Wait();
    }

    // How a test damages a loaded stream's frames in place.
    enum class Damage
    {
        None,
        // A video frame keeps its first 16 bytes (a VP8 frame's header, which gives its size).
        CutVideo,
        // A VP8 key frame loses its start code: no decoder can be made for its run.
        BreakStartCodes,
        // A Vorbis packet says it is no audio packet.
        BreakVorbisPackets,
        // An Opus packet says it holds two frames and then ends.
        BreakOpusPackets,
        // An audio packet keeps its first 8 bytes (an MP3 frame's or an AC-3 syncframe's header).
        CutAudio,
    };

    // Damages each track's frames from the from-th on (in decode order); the earliest time of a
    // damaged video frame, or INT64_MAX.
    int64_t DamageFrames(browser::media::MediaResource& resource, Damage damage, uint64_t from)
    {
        int64_t earliest = INT64_MAX;
        browser::media::MediaTrack* video = resource.VideoTrack();
        browser::media::MediaTrack* audio = resource.AudioTrack();
        if (video != nullptr)
            for (uint64_t i = from; i < video->frames.Count(); ++i)
            {
                browser::media::CodedFrame& frame = video->frames[i];
                bool damaged = false;
                if (damage == Damage::CutVideo && frame.data.Count() > 16)
                {
                    frame.data.Resize(16);
                    damaged = true;
                }
                if (damage == Damage::BreakStartCodes && frame.key && frame.data.Count() > 6)
                {
                    frame.data[3] = 0;
                    damaged = true;
                }
                if (damaged)
                    earliest = std::min(earliest, frame.pts);
            }
        if (audio != nullptr)
            for (uint64_t i = from; i < audio->frames.Count(); ++i)
            {
                browser::media::CodedFrame& frame = audio->frames[i];
                if (damage == Damage::BreakVorbisPackets && !frame.data.IsEmpty())
                    frame.data[0] = 1;
                if (damage == Damage::CutAudio && frame.data.Count() > 8)
                    frame.data.Resize(8);
                if (damage == Damage::BreakOpusPackets && !frame.data.IsEmpty())
                {
                    frame.data.Resize(1);
                    frame.data[0] = 2;
                }
            }
        return earliest;
    }

    // A stream a decoder refuses before it has given anything ends in the player's decode error,
    // never a stall: VP9 whose key frames say RGB in profile 0 (with Opus sound) and VP8 key frames
    // without their start code (frames of no size, decoded all the same to be refused); VP8 and
    // AV1 frames cut short; Vorbis and Opus packets their decoders throw on, and MP3, AC-3 and AAC
    // packets cut short (all but Vorbis conceal them, the stream still being refused). The player
    // stops with the decoder's words: its sound goes quiet and its position holds. The same damage
    // from the third frame on, once the first have decoded, is a damaged stream that plays to its
    // end without an error: the sound is concealed and the last good picture stays up. The same
    // streams whole play on without an error.
    TEST_F(MediaPlayerTest, RefusedStreamsEndInADecodeError)
    {
        struct Case
        {
            const char* file;
            Damage damage;
            // Damaged from the first frame on (or refused as it is): the player's decode error.
            bool fromTheStartErrs;
            // Damaged from the third frame on: played to the end without an error.
            bool midStreamPlaysOn;
        };
        const Case cases[] = {
            {"vp9-rgb.webm", Damage::None, true, false},
            {"vp8-pcm.webm", Damage::CutVideo, true, true},
            {"colours.webm", Damage::BreakStartCodes, true, true},
            {"av1.webm", Damage::CutVideo, true, true},
            {"vorbis.webm", Damage::BreakVorbisPackets, true, true},
            {"live.webm", Damage::BreakOpusPackets, true, true},
            {"mp3.mka", Damage::CutAudio, true, true},
            {"ac3.mka", Damage::CutAudio, true, true},
            {"aac-lc-stereo-44k-mka.mka", Damage::CutAudio, true, true},
        };
        enum class Run
        {
            FromTheStart,
            MidStream,
            Whole,
        };
        std::vector<float> buffer(2 * 480);
        for (const Case& test : cases)
            for (const Run run : {Run::FromTheStart, Run::MidStream, Run::Whole})
            {
                if ((run == Run::MidStream && !test.midStreamPlaysOn) ||
                    (run == Run::Whole && test.damage == Damage::None))
                    continue;
                SCOPED_TRACE(std::string(test.file) + (run == Run::FromTheStart ? " damaged from the start"
                                                       : run == Run::MidStream  ? " damaged mid-stream"
                                                                                : " whole"));
                const std::string name(test.file);
                const media_test::Bytes bytes = name.rfind("aac-", 0) == 0
                                                    ? core::test::ReadDataFile("../../vyr/tests/data/audio/" + name)
                                                    : media_test::ReadFixture(name);
                ASSERT_FALSE(bytes.empty());
                MediaPlayer player(&scheduler, &mixer);
                ASSERT_TRUE(player.LoadResource(bytes.data(), bytes.size()));
                const int64_t damagedFrom =
                    DamageFrames(*player.resource, run == Run::Whole ? Damage::None : test.damage,
                                 run == Run::MidStream ? 2 : 0);
                player.Play();
                // The mixer runs, so that the sound is decoded and heard on the audio clock: each
                // pass pulls 10 ms and the clock moves on as much, every decode of the pass done
                // before the next. A stream damaged mid-stream plays to its end.
                const double limit = run == Run::MidStream ? player.resource->duration + 2.0 : 0.3;
                int pass = 0;
                for (; pass < int(limit / 0.010) && !player.decodeError && !player.ended; ++pass)
                    PlayPass(player, mixer, buffer, At(pass * 0.010));
                EXPECT_EQ(run == Run::FromTheStart, player.decodeError)
                    << std::string(player.decodeErrorWords.Data(), player.decodeErrorWords.Length());
                if (run == Run::MidStream)
                {
                    EXPECT_TRUE(player.ended);
                    if (player.videoTrack != nullptr)
                    {
                        EXPECT_TRUE(player.hasFrame);
                        EXPECT_LT(player.frameTimestamp, damagedFrom);
                    }
                }
                if (run != Run::FromTheStart)
                    continue;
                EXPECT_FALSE(player.decodeErrorWords.IsEmpty());
                const int64_t stopped = player.position;
                for (int i = 0; i < 5; ++i)
                {
                    mixer.Pull(buffer.data(), 480, At(pass * 0.010));
                    player.Tick(At(pass * 0.010 + (i + 1) * 0.1));
                }
                EXPECT_EQ(stopped, player.position);
                EXPECT_FALSE(player.ended);
                if (player.input != nullptr)
                {
                    EXPECT_FALSE(player.input->active);
                }
            }
    }

    // A seek holds seeking until the exact picture is decoded; past the duration it lands there.
    TEST_F(MediaPlayerTest, Seeks)
    {
        MediaPlayer player(&scheduler, &mixer);
        ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
        TickSettled(player, At(0));
        const int64_t target = player.videoTrack->frames[5].pts;
        player.Seek(double(target) / 1e9);
        EXPECT_TRUE(player.seeking);
        player.Tick(At(0));
        if (player.seeking)
        {
            EXPECT_EQ(MediaPlayer::HaveMetadata, player.readyState);
        }
        TickSettled(player, At(0));
        EXPECT_FALSE(player.seeking);
        EXPECT_EQ(target, player.frameTimestamp);
        player.Seek(50.0);
        EXPECT_EQ(int64_t(std::llround(player.resource->duration * 1e9)), player.position);
    }

    // A first run whose frames are all refused ends in the decode error though the run after it,
    // decoded ahead with it, gives pictures: the pictures of the run after count only once shown.
    TEST_F(MediaPlayerTest, ARefusedFirstRunErrsWhateverRunsAhead)
    {
        MediaPlayer player(&scheduler, &mixer);
        ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
        browser::media::MediaTrack* track = player.resource->VideoTrack();
        ASSERT_NE(nullptr, track);
        ASSERT_TRUE(track->frames[5].key);
        for (uint64_t i = 0; i < 5; ++i)
            track->frames[i].data.Resize(16);
        // Every decode of a tick is over before the next, the run after's among them.
        TickSettled(player, At(0));
        EXPECT_TRUE(player.decodeError);
        EXPECT_FALSE(player.hasFrame);
    }

    // A seek onto a frame that gives no picture, once the first picture is up, ends on it: seeking
    // ends at the target without an error and the last good picture stays up. The frames from the
    // third on are cut short, or the key frames from there lose their start code, or the AV1
    // frames are cut (their run refused whole).
    TEST_F(MediaPlayerTest, SeeksOntoRefusedFramesEnd)
    {
        const std::pair<const char*, Damage> cases[] = {
            {"vp8-pcm.webm", Damage::CutVideo},
            {"colours.webm", Damage::BreakStartCodes},
            {"av1.webm", Damage::CutVideo},
        };
        for (const auto& [name, damage] : cases)
        {
            SCOPED_TRACE(name);
            const media_test::Bytes bytes = media_test::ReadFixture(name);
            ASSERT_FALSE(bytes.empty());
            MediaPlayer player(&scheduler, &mixer);
            ASSERT_TRUE(player.LoadResource(bytes.data(), bytes.size()));
            const int64_t damagedFrom = DamageFrames(*player.resource, damage, 2);
            ASSERT_NE(INT64_MAX, damagedFrom);
            TickSettled(player, At(0));
            ASSERT_TRUE(player.hasFrame);
            // Into the first damaged frame, and again a little past it.
            for (const int64_t target : {damagedFrom, damagedFrom + 1000000})
            {
                player.Seek(double(target) / 1e9);
                for (int pass = 0; pass < 10 && player.seeking; ++pass)
                {
                    player.Tick(At(0));
                    WaitForVideo(player);
                }
                EXPECT_FALSE(player.seeking) << target;
                EXPECT_FALSE(player.decodeError);
                EXPECT_EQ(target, player.position);
                EXPECT_TRUE(player.hasFrame);
                EXPECT_LT(player.frameTimestamp, damagedFrom);
            }
        }
    }

    // With the output pulling the mixer, the clock follows the audio heard: decoded blocks reach
    // the input ahead of the position.
    // The sound starts with the video's first frames: while a decode of the window still runs the
    // input has its blocks but is not played, and the position holds at the start.
    TEST_F(MediaPlayerTest, AudioClockFeedsTheMixer)
    {
        MediaPlayer player(&scheduler, &mixer);
        ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
        std::vector<float> buffer(2 * 480);
        mixer.Pull(buffer.data(), 480, At(0));
        player.Play();
        // The workers wait until the slow decode stands among the window's: the first tick's
        // decodes could otherwise all be in before it (as on a loaded machine), and the sound
        // rightly start.
        BusyWorkers workers(scheduler);
        const uint64_t now = At(0);
        player.Tick(now);
        EXPECT_TRUE(player.audioClock);
        ASSERT_TRUE(player.audioPipeline);
        ASSERT_TRUE(player.videoPipeline);
        SlowDecode slow(player, scheduler, 2);
        workers.Release();
        if (!player.audioPipeline->task.IsNull())
            player.audioPipeline->task.Wait();
        player.Tick(now);
        EXPECT_GT(player.input->QueuedDuration(), 0);
        mixer.Pull(buffer.data(), 480, At(0.01));
        EXPECT_FALSE(player.input->active);
        EXPECT_FALSE(player.input->played);
        player.Tick(now + core::Clock::Frequency / 10);
        EXPECT_EQ(0, player.position);
        slow.Release();
        WaitForVideo(player);
        player.Tick(At(0.11));
        EXPECT_TRUE(player.input->active);
        mixer.Pull(buffer.data(), 480, At(0.12));
        EXPECT_TRUE(player.input->played);
        player.Tick(At(0.13));
        EXPECT_GE(player.position, 0);
    }

    // The clock follows the audio only where the output keeps real time. A fake output pulls the
    // page's mixer on an injected clock, with the application's latency: at its pace (480 frames
    // each 10 ms) the position follows the audio heard, also after it filled its buffers at once;
    // on one that takes 1.5 times as much (a null device) the position follows the system clock,
    // at real time, and the sound still reaches it, no further ahead of the position than half a
    // second; an absent one leaves the position on the system clock; one that ran fast and then
    // keeps pace is followed again once a whole measure has kept time.
    TEST_F(MediaPlayerTest, TheClockFollowsTheAudioOnlyWhereTheOutputKeepsRealTime)
    {
        const media_test::Bytes file = media_test::PcmMatroska(8);
        struct Case
        {
            const char* name;
            // Frames pulled each 10 ms before and after the switch at switchAt seconds.
            uint32_t framesBefore, framesAfter;
            double switchAt;
            // Whether the position follows the audio at the end, and the least sound pulled.
            bool followsAudio;
            double leastSound;
            // Frames pulled at once before the first pull: a device filling its buffers, twice
            // over when it is set up.
            uint32_t framesAtStart = 0;
        };
        const Case cases[] = {
            {"paces", 480, 480, 0, true, 4.5},
            {"paces after filling its buffers at once", 480, 480, 0, true, 4.5, 2 * 5880},
            {"consumes fast", 720, 720, 0, false, 4.5},
            {"absent", 0, 0, 0, false, 0},
            {"consumes fast, then paces", 720, 480, 1.5, true, 4.0},
        };
        const double playFor = 5.0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            core::RCPtr<AudioMixer> ownMixer = core::MakeRCPtr<AudioMixer>();
            browser::media::ConformAudioMixer(*ownMixer, 48000, 2, 5880);
            MediaPlayer player(&scheduler, ownMixer.Get());
            ASSERT_TRUE(player.LoadResource(file.data(), file.size()));
            ASSERT_NEAR(8.0, player.resource->duration, 0.001);
            std::vector<float> buffer(2 * std::max<uint32_t>(720, c.framesAtStart));
            if (c.framesAtStart != 0)
                ownMixer->Pull(buffer.data(), c.framesAtStart, At(0));
            player.Play();
            bool followedAudio = false;
            uint64_t soundFrames = 0;
            for (int step = 0; step * 0.01 <= playFor; ++step)
            {
                const double t = step * 0.01;
                const uint32_t frames = t < c.switchAt ? c.framesBefore : c.framesAfter;
                if (frames != 0)
                {
                    ownMixer->Pull(buffer.data(), frames, At(t));
                    for (uint32_t i = 0; i < frames; ++i)
                        soundFrames += buffer[2 * i] != 0.0f ? 1 : 0;
                }
                player.Tick(At(t));
                if (player.audioPipeline && !player.audioPipeline->task.IsNull())
                    player.audioPipeline->task.Wait();
                followedAudio = followedAudio || (player.audioClock && !player.outputRunsAhead && player.input->played);
            }
            EXPECT_EQ(c.followsAudio, player.audioClock && !player.outputRunsAhead);
            EXPECT_FALSE(player.ended);
            // Real time, less what the audio clock holds back for the output's latency (0.1225 s)
            // and the start.
            const double position = double(player.position) / 1e9;
            EXPECT_GT(position, playFor - 0.3);
            EXPECT_LT(position, playFor + 0.4);
            const double sound = double(soundFrames) / 48000;
            EXPECT_GE(sound, c.leastSound);
            EXPECT_LT(sound, position + 0.5);
            if (c.followsAudio)
            {
                EXPECT_TRUE(followedAudio);
            }
        }
    }

    // An Opus track (CELT packets in WebM) plays: its decoded sound reaches the mixer's output.
    TEST_F(MediaPlayerTest, OpusSoundReachesTheMixer)
    {
        const media_test::Bytes opus =
            core::test::ReadDataFile("../../vyr/tests/data/audio/opus-celt-stereo-lowdelay.webm");
        ASSERT_FALSE(opus.empty());
        MediaPlayer player(&scheduler, &mixer);
        ASSERT_TRUE(player.LoadResource(opus.data(), opus.size()));
        std::vector<float> buffer(2 * 480);
        mixer.Pull(buffer.data(), 480, At(0));
        player.Play();
        const uint64_t now = At(0);
        player.Tick(now);
        ASSERT_TRUE(player.audioPipeline);
        EXPECT_TRUE(player.audioPipeline->ready);
        EXPECT_EQ(48000u, player.audioPipeline->rate);
        if (!player.audioPipeline->task.IsNull())
            player.audioPipeline->task.Wait();
        player.Tick(now);
        EXPECT_GT(player.input->QueuedDuration(), 0);
        // The first 10 ms pulled hold the track's first samples.
        mixer.Pull(buffer.data(), 480, At(0.01));
        EXPECT_TRUE(player.input->played);
        double energy = 0;
        for (float v : buffer)
            energy += double(v) * v;
        EXPECT_GT(energy, 0.0);
    }

    // AAC tracks of MP4 and Matroska files reach the mixer's output, HE-AAC at twice the core rate
    // that its MP4 configuration gives.
    TEST_F(MediaPlayerTest, AacTracksPlayIntoTheMixer)
    {
        for (const char* name : {"aac-lc-stereo-44k-m4a.m4a", "aac-lc-stereo-44k-mka.mka", "aac-sbr-stereo-coupled-24k-m4a.m4a"})
        {
            SCOPED_TRACE(name);
            const media_test::Bytes aac = core::test::ReadDataFile(std::string("../../vyr/tests/data/audio/") + name);
            ASSERT_FALSE(aac.empty());
            MediaPlayer player(&scheduler, &mixer);
            ASSERT_TRUE(player.LoadResource(aac.data(), aac.size()));
            std::vector<float> buffer(2 * 480);
            mixer.Pull(buffer.data(), 480, At(0));
            player.Play();
            const uint64_t now = At(0);
            player.Tick(now);
            ASSERT_TRUE(player.audioPipeline);
            EXPECT_TRUE(player.audioPipeline->ready);
            if (!player.audioPipeline->task.IsNull())
                player.audioPipeline->task.Wait();
            player.Tick(now);
            ASSERT_NE(nullptr, player.input);
            EXPECT_GT(player.input->QueuedDuration(), 0);
            if (std::string(name).find("sbr") != std::string::npos)
            {
                ASSERT_TRUE(player.audioPipeline->aac);
                EXPECT_EQ(player.audioPipeline->aac->outputSampleRate, 48000) << "SBR found in the first frame";
            }
            float peak = 0;
            for (int pull = 0; pull < 4; ++pull)
            {
                mixer.Pull(buffer.data(), 480, At(0.01 * (pull + 1)));
                for (float v : buffer)
                    peak = std::max(peak, std::fabs(v));
            }
            EXPECT_TRUE(player.input->played);
            EXPECT_GT(peak, 0.01f);
        }
    }

    // A media element's whole sound reaches the output: the files of the sound test that hears
    // the program's device, played by a player on the decoding scheduler into a mixer at their
    // output rate (so nothing is resampled; twice the core rate for HE-AAC), come out as one run equal to the reference decode, with no
    // silence inside, nothing cut at either end, and the end reached only after the last sample
    // was pulled. MP4 trims by its edit list and last sample duration: the encoder's priming, and
    // for AAC the last frame's padding; for MP3 the edit list starts where the gapless reference
    // does and ends with the padding that reference cut. Matroska trims nothing for AAC, and the
    // reference keeps the AAC priming too; MP3 in Matroska is trimmed by its LAME tag. Each decode-ahead task is waited for, so that the test
    // hears the samples and their order, not the machine's speed (the bench measures that).
    TEST_F(MediaPlayerTest, ElementSoundReachesTheOutputWhole)
    {
        struct Case
        {
            const char* file;
            const char* reference;
            // The frames the container presents; 0 when that is the reference's length.
            uint64_t presented;
            // The largest difference a sample may have from the reference decoder's.
            double bound;
            uint32_t rate = 44100;
        };
        const Case cases[] = {
            {"aac-lc-tones-44k-m4a.m4a", "aac-lc-tones-44k-m4a.ffmpeg.f32", 0, std::ldexp(1.0, -14)},
            {"aac-lc-tones-44k-mka.mka", "aac-lc-tones-44k-mka.ffmpeg.f32", 0, std::ldexp(1.0, -14)},
            // The edit list's 314 ms at the movie's millisecond scale.
            {"mp3-cbr128-joint.mp4", "mp3-cbr128-joint.ref", 13847, std::ldexp(1.0, -14)},
            // Matroska without a codec delay, whose first packet is the encoder's info frame: its
            // LAME tag trims the delay and the padding, as the reference does.
            {"mp3-cbr128-joint.mka", "mp3-cbr128-joint.ref", 0, std::ldexp(1.0, -14)},
            // HE-AAC found in the first frame, at twice the core rate; ffmpeg's SBR and ours differ
            // by up to 8.7e-4 in a sample on this file.
            {"aac-sbr-stereo-coupled-24k-m4a.m4a", "aac-sbr-stereo-coupled-24k.ffmpeg.f32", 0, 2e-3, 48000},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.file);
            core::RCPtr<AudioMixer> ownMixer = core::MakeRCPtr<AudioMixer>();
            browser::media::ConformAudioMixer(*ownMixer, c.rate, 2, 0);
            const std::string folder = "../../vyr/tests/data/audio/";
            const media_test::Bytes bytes = core::test::ReadDataFile(folder + c.file);
            const media_test::Bytes raw = core::test::ReadDataFile(folder + c.reference);
            ASSERT_FALSE(bytes.empty());
            ASSERT_FALSE(raw.empty());
            std::vector<float> reference(raw.size() / 4);
            std::memcpy(reference.data(), raw.data(), reference.size() * 4);
            const uint64_t frames = reference.size() / 2;
            const uint64_t presented = c.presented != 0 ? c.presented : frames;

            MediaPlayer player(&scheduler, ownMixer.Get());
            ASSERT_TRUE(player.LoadResource(bytes.data(), bytes.size()));
            ExpectWholeSound(player, *ownMixer, c.rate, reference, presented, c.bound, Pause());
        }
    }

    // An output that holds the mixer is waited for, the ticks going on, when it stalls for 0.8 s
    // mid-sound and when its device starts 0.8 s late: the sound comes out whole, the position
    // held with it. One that goes silent has stopped after two seconds, and the player goes on by
    // the system clock.
    TEST_F(MediaPlayerTest, AHeldOutputThatStallsLosesNoSound)
    {
        constexpr uint32_t Rate = 44100;
        constexpr uint32_t PullFrames = Rate / 100;
        constexpr int64_t Millisecond = 1000000;
        const std::string folder = "../../vyr/tests/data/audio/";
        const media_test::Bytes bytes = core::test::ReadDataFile(folder + "aac-lc-tones-44k-m4a.m4a");
        const media_test::Bytes raw = core::test::ReadDataFile(folder + "aac-lc-tones-44k-m4a.ffmpeg.f32");
        ASSERT_FALSE(bytes.empty());
        ASSERT_FALSE(raw.empty());
        std::vector<float> reference(raw.size() / 4);
        std::memcpy(reference.data(), raw.data(), reference.size() * 4);
        const auto heldOutput = [] {
            core::RCPtr<AudioMixer> held = core::MakeRCPtr<AudioMixer>();
            browser::media::ConformAudioMixer(*held, Rate, 2, 0);
            held->SetHeld(true, At(0));
            return held;
        };
        for (const Pause pause : {Pause{20, 80}, Pause{0, 80}})
        {
            SCOPED_TRACE(pause.at == 0 ? "a device that starts after 0.8 s" : "a stall of 0.8 s");
            const core::RCPtr<AudioMixer> held = heldOutput();
            MediaPlayer player(&scheduler, held.Get());
            ASSERT_TRUE(player.LoadResource(bytes.data(), bytes.size()));
            ExpectWholeSound(player, *held, Rate, reference, reference.size() / 2, std::ldexp(1.0, -14), pause);
        }
        {
            SCOPED_TRACE("an output that stopped");
            const core::RCPtr<AudioMixer> held = heldOutput();
            MediaPlayer player(&scheduler, held.Get());
            ASSERT_TRUE(player.LoadResource(bytes.data(), bytes.size()));
            std::vector<float> block(2 * PullFrames);
            held->Pull(block.data(), PullFrames, At(0));
            player.Play();
            for (int tick = 0; tick < 10; ++tick)
            {
                player.Tick(At(0.01 * tick));
                if (!player.audioPipeline->task.IsNull())
                    player.audioPipeline->task.Wait();
                held->Pull(block.data(), PullFrames, At(0.01 * tick));
            }
            const int64_t before = player.position;
            int tick = 10;
            for (; tick < 300 && player.audioClock; ++tick)
                player.Tick(At(0.01 * tick));
            // The last pull was at 0.09 s.
            EXPECT_FALSE(player.audioClock);
            EXPECT_EQ(210, tick);
            // The clock held while it waited, and runs on once it stopped waiting.
            EXPECT_LT(player.position - before, 50 * Millisecond);
            player.Tick(At(0.01 * tick + 0.1));
            player.Tick(At(0.01 * tick + 0.2));
            EXPECT_GT(player.position - before, 150 * Millisecond);
        }
    }

    TEST_F(MediaPlayerTest, ExtensionsAndLinks)
    {
        auto video = core::MakePtr<browser::dom::Element>("video", browser::dom::HTMLNamespace);
        auto div = core::MakePtr<browser::dom::Element>("div", browser::dom::HTMLNamespace);
        MediaExtension::AttachPlayer(*div, std::make_unique<MediaPlayer>(&scheduler, &mixer));
        EXPECT_EQ(nullptr, MediaExtension::Of(*div));
        EXPECT_FALSE(MediaExtension::AudioSourceLinkFor(*div, &mixer));

        const core::RCPtr<AudioSourceLink> link = MediaExtension::AudioSourceLinkFor(*video, &mixer);
        ASSERT_TRUE(link);
        EXPECT_EQ(link.Get(), MediaExtension::AudioSourceLinkFor(*video, &mixer).Get());
        MediaExtension::AttachPlayer(*video, std::make_unique<MediaPlayer>(&scheduler, &mixer));
        MediaPlayer* player = MediaExtension::Of(*video)->player.get();
        EXPECT_EQ(link.Get(), player->audioSourceLink.Get());
        ASSERT_TRUE(player->LoadResource(file.data(), file.size()));
        player->Tick(At(0));
        ASSERT_NE(nullptr, player->input);
        EXPECT_EQ(link.Get(), player->input->link);

        // A link for another context's mixer is not kept.
        core::RCPtr<AudioSourceLink> foreign = core::MakeRCPtr<AudioSourceLink>();
        foreign->mixer = core::MakeRCPtr<AudioMixer>();
        player->LinkAudioSource(foreign.Get());
        EXPECT_FALSE(player->audioSourceLink);
        EXPECT_EQ(nullptr, player->input->link);
    }

    // ---- Damaged WebM files, damaged as tools/record-webm-damage damages them (byte for byte).

    constexpr uint32_t DamageCluster = 0x1F43B675;
    constexpr uint32_t DamageSimpleBlock = 0xA3;
    constexpr uint32_t DamageSegment = 0x18538067;
    constexpr uint32_t DamageCues = 0x1C53BB6B;
    constexpr uint32_t DamageSeekHead = 0x114D9B74;
    constexpr size_t DamageLength = 256;

    struct WebMElement
    {
        uint32_t id;
        size_t start;
        size_t sizeOffset;
        int sizeLength;
        uint64_t size;
    };

    // The Segment, its children and the children of its Clusters, in file order.
    std::vector<WebMElement> WebMElements(const media_test::Bytes& data)
    {
        std::vector<WebMElement> found;
        auto walk = [&](auto& self, size_t at, size_t end, int depth) -> void {
            while (at < end && at < data.size())
            {
                const uint8_t first = data[at];
                const int idLength = first >= 0x80 ? 1 : first >= 0x40 ? 2 : first >= 0x20 ? 3 : 4;
                uint32_t id = 0;
                for (int i = 0; i < idLength; ++i)
                    id = (id << 8) | data[at + i];
                const size_t sizeAt = at + idLength;
                int sizeLength = 1;
                while (!(data[sizeAt] & (0x80 >> (sizeLength - 1))))
                    ++sizeLength;
                uint64_t size = data[sizeAt] & ((0x80u >> (sizeLength - 1)) - 1);
                for (int i = 1; i < sizeLength; ++i)
                    size = (size << 8) | data[sizeAt + i];
                found.push_back({id, at, sizeAt, sizeLength, size});
                const size_t payload = sizeAt + sizeLength;
                if (id == DamageSegment || (id == DamageCluster && depth == 1))
                    self(self, payload, std::min<size_t>(end, payload + size), depth + 1);
                at = payload + size;
            }
        };
        walk(walk, 0, data.size(), 0);
        return found;
    }

    const WebMElement& FirstAtOrAfter(const std::vector<WebMElement>& elements, uint32_t id, size_t at)
    {
        for (const WebMElement& element : elements)
            if (element.id == id && element.start >= at)
                return element;
        ADD_FAILURE() << "no element " << id << " after " << at;
        return elements.front();
    }

    void WriteSize(media_test::Bytes& data, const WebMElement& element, uint64_t value)
    {
        for (int i = element.sizeLength; i-- > 0; value >>= 8)
            data[element.sizeOffset + i] = uint8_t(value);
        const uint8_t marker = uint8_t(0x80 >> (element.sizeLength - 1));
        data[element.sizeOffset] = uint8_t((data[element.sizeOffset] & (marker - 1)) | marker);
    }

    media_test::Bytes DamageWebM(const media_test::Bytes& original, const std::string& kind, double place)
    {
        media_test::Bytes data = original;
        const size_t at = size_t(double(data.size()) * place);
        const std::vector<WebMElement> elements = WebMElements(data);
        if (kind == "zeros")
            std::fill(data.begin() + at, data.begin() + at + DamageLength, uint8_t(0));
        else if (kind == "random")
        {
            uint32_t state = 1;
            for (size_t i = 0; i < DamageLength; ++i)
            {
                state = state * 1103515245u + 12345u;
                data[at + i] = uint8_t(state >> 16);
            }
        }
        else if (kind == "truncation")
            data.resize(at);
        else if (kind == "cluster-size")
        {
            const WebMElement& cluster = FirstAtOrAfter(elements, DamageCluster, at);
            WriteSize(data, cluster, cluster.size / 2);
        }
        else if (kind == "lying-size")
        {
            const WebMElement& block = FirstAtOrAfter(elements, DamageSimpleBlock, at);
            WriteSize(data, block, (uint64_t(1) << (7 * block.sizeLength)) - 2);
        }
        else if (kind == "block-header")
        {
            const WebMElement& block = FirstAtOrAfter(elements, DamageSimpleBlock, at);
            std::fill_n(data.begin() + block.sizeOffset + block.sizeLength, 4, uint8_t(0));
        }
        else if (kind == "cues" || kind == "seek-head")
        {
            const WebMElement& element = FirstAtOrAfter(elements, kind == "cues" ? DamageCues : DamageSeekHead, 0);
            std::fill_n(data.begin() + element.start, 16, uint8_t(0));
        }
        else if (kind == "segment-size")
        {
            const WebMElement& segment = FirstAtOrAfter(elements, DamageSegment, 0);
            std::fill_n(data.begin() + segment.sizeOffset, segment.sizeLength, uint8_t(0));
        }
        else
            ADD_FAILURE() << "unknown damage " << kind;
        return data;
    }

    struct DamagedWebM
    {
        const char* kind;
        double place;
        // What ffmpeg decodes of the damaged file (tools/record-webm-damage), in seconds.
        double ffmpegSeconds;
    };

    // clusters.webm (eight seconds of Opus in Clusters of a second) damaged in each way at each
    // place. ffmpeg passes over the rest of a damaged Cluster and decodes on from the next one.
    const DamagedWebM DamagedWebMCases[] = {
        {"zeros", 0.1, 7.64},        {"zeros", 0.3, 7.40},        {"zeros", 0.5, 7.04},
        {"zeros", 0.9, 7.32},        {"random", 0.1, 7.64},       {"random", 0.3, 7.40},
        {"random", 0.5, 7.04},       {"random", 0.9, 7.32},       {"truncation", 0.1, 0.59},
        {"truncation", 0.3, 2.35},   {"truncation", 0.5, 4.01},   {"truncation", 0.9, 7.27},
        {"cluster-size", 0.1, 7.50}, {"cluster-size", 0.3, 7.48}, {"cluster-size", 0.5, 7.48},
        {"cluster-size", 0.9, 7.99}, {"lying-size", 0.1, 7.66},   {"lying-size", 0.3, 7.42},
        {"lying-size", 0.5, 7.06},   {"lying-size", 0.9, 7.34},   {"block-header", 0.1, 7.64},
        {"block-header", 0.3, 7.40}, {"block-header", 0.5, 7.04}, {"block-header", 0.9, 7.32},
        {"cues", 0.0, 8.00},         {"seek-head", 0.0, 8.00},    {"segment-size", 0.0, 8.00},
    };

    // What a loaded player's audio track decodes, frame by frame, in seconds.
    double DecodedSeconds(MediaPlayer& player)
    {
        browser::media::MediaTrack* track = player.resource->AudioTrack();
        if (track == nullptr)
            return 0;
        browser::media::AudioPipeline pipeline(track, nullptr);
        double seconds = 0;
        for (const browser::media::CodedFrame& frame : track->frames)
        {
            const browser::media::AudioPipeline::Decoded block = pipeline.DecodeFrame(frame);
            if (block.channels > 0 && block.rate > 0)
                seconds += double(block.samples.Count() / block.channels) / block.rate;
        }
        return seconds;
    }

    // A damaged file plays its good part: it loads (its damage is passed over to the next Cluster),
    // whole or fetched in pieces, and its sound decodes to what ffmpeg decodes, within a Cluster
    // (it was refused whole).
    TEST_F(MediaPlayerTest, DamagedWebMDecodesWhatFfmpegDecodes)
    {
        const media_test::Bytes original = media_test::ReadFixture("clusters.webm");
        ASSERT_FALSE(original.empty());
        for (const DamagedWebM& damaged : DamagedWebMCases)
        {
            SCOPED_TRACE(std::string(damaged.kind) + " at " + std::to_string(damaged.place));
            const media_test::Bytes bytes = DamageWebM(original, damaged.kind, damaged.place);
            ASSERT_NE(original, bytes);
            MediaPlayer player(&scheduler, &mixer);
            ASSERT_TRUE(player.LoadResource(bytes.data(), bytes.size()));
            EXPECT_NEAR(damaged.ffmpegSeconds, DecodedSeconds(player), 0.1);
            // Fetched in pieces, its length unknown till the end: damage running past what has
            // arrived is passed over once the fetch has ended.
            MediaPlayer fetched(&scheduler, &mixer);
            fetched.BeginFetchedFile();
            for (size_t at = 0; at < bytes.size(); at += 512)
                ASSERT_EQ(MediaPlayer::FetchedFile::Loading,
                          fetched.AppendFetchedPiece(bytes.data() + at, std::min<size_t>(512, bytes.size() - at)));
            ASSERT_TRUE(fetched.EndFetchedFile());
            EXPECT_NEAR(damaged.ffmpegSeconds, DecodedSeconds(fetched), 0.1) << "fetched in pieces";
        }
    }

    // Played on the player's own clock, each damaged file has its metadata at once, its position
    // runs through what the damage lost (never stalled, never short of data) to the end of what it
    // holds, and it ends there without an error.
    TEST_F(MediaPlayerTest, DamagedWebMPlaysToItsEnd)
    {
        const media_test::Bytes original = media_test::ReadFixture("clusters.webm");
        ASSERT_FALSE(original.empty());
        for (const DamagedWebM& damaged : DamagedWebMCases)
        {
            SCOPED_TRACE(std::string(damaged.kind) + " at " + std::to_string(damaged.place));
            const media_test::Bytes bytes = DamageWebM(original, damaged.kind, damaged.place);
            MediaPlayer player(&scheduler, &mixer);
            ASSERT_TRUE(player.LoadResource(bytes.data(), bytes.size()));
            player.Tick(At(0));
            EXPECT_GE(player.readyState, MediaPlayer::HaveMetadata);
            player.Play();
            const double end = player.resource->HighestEndTime();
            double stalledFor = 0;
            uint8_t lowest = MediaPlayer::HaveEnoughData;
            int tick = 0;
            // Twice the file's length in ticks of 50 ms is a backstop against a hang only.
            for (; tick < 320 && !player.ended && !player.decodeError; ++tick)
            {
                player.Tick(At(tick * 0.05));
                lowest = std::min(lowest, player.readyState);
                stalledFor = player.stalled ? stalledFor + 0.05 : 0;
                ASSERT_LT(stalledFor, 1.0) << "stalled at " << double(player.position) / 1e9;
            }
            // Never "waiting": the data is all in.
            EXPECT_EQ(MediaPlayer::HaveEnoughData, lowest);
            EXPECT_TRUE(player.ended) << "at " << double(player.position) / 1e9 << " of " << end;
            EXPECT_FALSE(player.decodeError);
            EXPECT_GE(double(player.position) / 1e9, end);
            EXPECT_EQ(MediaPlayer::HaveEnoughData, player.readyState);
        }
    }

    // A file whose data stops short of what it says (a Cluster cut out of its middle, the sound
    // running on from the next; its last Clusters cut away) ends at what it has, the position
    // passing the gap, instead of waiting at it for ever; a seek into the gap completes.
    TEST_F(MediaPlayerTest, AWholeFileWithGapsEnds)
    {
        const media_test::Bytes original = media_test::ReadFixture("clusters.webm");
        ASSERT_FALSE(original.empty());
        const std::vector<WebMElement> elements = WebMElements(original);
        std::vector<const WebMElement*> clusters;
        for (const WebMElement& element : elements)
            if (element.id == DamageCluster)
                clusters.push_back(&element);
        ASSERT_GE(clusters.size(), 6u);
        auto without = [&](size_t from, size_t to) {
            media_test::Bytes bytes = original;
            bytes.erase(bytes.begin() + from, bytes.begin() + to);
            return bytes;
        };
        const std::pair<const char*, media_test::Bytes> cases[] = {
            {"middle cluster cut out", without(clusters[3]->start, clusters[4]->start)},
            {"last clusters cut away", without(clusters[5]->start, original.size())},
        };
        for (const auto& [name, bytes] : cases)
        {
            SCOPED_TRACE(name);
            MediaPlayer player(&scheduler, &mixer);
            ASSERT_TRUE(player.LoadResource(bytes.data(), bytes.size()));
            const double end = player.resource->HighestEndTime();
            player.Play();
            int tick = 0;
            for (; tick < 320 && !player.ended; ++tick)
                player.Tick(At(tick * 0.05));
            EXPECT_TRUE(player.ended) << "at " << double(player.position) / 1e9 << " of " << end;
            EXPECT_GE(double(player.position) / 1e9, end);
            EXPECT_LE(tick * 0.05, end + 0.5);
            if (name == cases[0].first)
            {
                const browser::media::TimeRanges ranges = player.Buffered();
                ASSERT_GE(ranges.Count(), 2u);
                const double gap = (ranges[0].end + ranges[1].start) / 2;
                player.Seek(gap);
                for (int pass = 0; pass < 10 && player.seeking; ++pass)
                    player.Tick(At(tick * 0.05));
                EXPECT_FALSE(player.seeking);
                EXPECT_NEAR(gap, double(player.position) / 1e9, 1e-6);
            }
        }
    }

    // ---- Fetched files played as their pieces arrive.

    // Feeds the file to the player as a fetch delivers it, in pieces of the size given, the player
    // ticking (and playing, once shown) on a clock that moves 10 ms a tick; the rest of it ticks to
    // the end. Whether it was shown before its last piece comes back.
    struct FetchedRun
    {
        bool loaded = false;
        bool shownBeforeEnd = false;
        // Where a piece was refused or ended the file (or the length, when none was).
        size_t stoppedAt = 0;
    };

    FetchedRun FetchInPieces(MediaPlayer& player, const media_test::Bytes& bytes, size_t piece, double& clock)
    {
        FetchedRun run;
        player.BeginFetchedFile();
        player.Play();
        for (size_t at = 0; at < bytes.size(); at += piece)
        {
            const size_t count = std::min(piece, bytes.size() - at);
            run.stoppedAt = at;
            if (player.AppendFetchedPiece(bytes.data() + at, count) != MediaPlayer::FetchedFile::Loading)
                return run;
            if (player.resource != nullptr && at + count < bytes.size())
                run.shownBeforeEnd = true;
            // A tick each 700 bytes or so: one-byte pieces need not tick every byte.
            if ((at / piece) % std::max<size_t>(1, 700 / piece) == 0)
            {
                clock += 0.01;
                TickSettled(player, At(clock));
            }
        }
        run.stoppedAt = bytes.size();
        run.loaded = player.EndFetchedFile();
        return run;
    }

    // Every container the player takes (WebM, Matroska, progressive and fragmented MP4) loads the
    // same fetched in small pieces as whole, and plays to its end: the same tracks, frames, duration and buffered ranges. A WebM or Matroska file,
    // and an MP4 whose movie box comes first, are shown before their last piece; an MP4 whose
    // movie box comes last shows nothing until it is in, and then loads as before.
    TEST_F(MediaPlayerTest, FetchedFilesLoadInPiecesAsWhole)
    {
        const std::pair<const char*, bool> cases[] = {
            {"prog.mp4", false},       {"mp3.mp4", false},     {"ac3.mp4", false},      {"frag.mp4", true},
            {"opus-frag.mp4", true},   {"clusters.webm", true}, {"vp8-pcm.webm", true}, {"vp8-pcm.mkv", true},
            {"vorbis.webm", true},     {"av1.webm", true},     {"live.webm", true},     {"colours.webm", true},
            {"blockgroups.mkv", true}, {"ac3.mka", true},      {"mp3.mka", true},
        };
        for (const auto& [name, shownEarly] : cases)
            for (const size_t piece : {size_t(1), size_t(700)})
            {
                SCOPED_TRACE(std::string(name) + " in pieces of " + std::to_string(piece));
                const media_test::Bytes bytes = media_test::ReadFixture(name);
                ASSERT_FALSE(bytes.empty());
                MediaPlayer whole(&scheduler, &mixer);
                ASSERT_TRUE(whole.LoadResource(bytes.data(), bytes.size()));
                MediaPlayer player(&scheduler, &mixer);
                double clock = 0;
                const FetchedRun run = FetchInPieces(player, bytes, piece, clock);
                ASSERT_TRUE(run.loaded) << "stopped at " << run.stoppedAt << " of " << bytes.size();
                // One-byte pieces show a file as soon as it can be.
                if (piece == 1)
                {
                    EXPECT_EQ(shownEarly, run.shownBeforeEnd);
                }
                EXPECT_EQ(browser::media::MediaResource::Ended, player.resource->state);
                EXPECT_DOUBLE_EQ(whole.resource->duration, player.resource->duration);
                for (const bool video : {true, false})
                {
                    browser::media::MediaTrack* expected =
                        video ? whole.resource->VideoTrack() : whole.resource->AudioTrack();
                    browser::media::MediaTrack* got = video ? player.resource->VideoTrack() : player.resource->AudioTrack();
                    ASSERT_EQ(expected == nullptr, got == nullptr) << (video ? "video" : "audio");
                    if (expected != nullptr)
                    {
                        EXPECT_EQ(expected->frames.Count(), got->frames.Count()) << (video ? "video" : "audio");
                    }
                }
                const browser::media::TimeRanges expectedRanges = whole.Buffered(), ranges = player.Buffered();
                ASSERT_EQ(expectedRanges.Count(), ranges.Count());
                for (uint64_t i = 0; i < ranges.Count(); ++i)
                {
                    EXPECT_DOUBLE_EQ(expectedRanges[i].start, ranges[i].start);
                    EXPECT_DOUBLE_EQ(expectedRanges[i].end, ranges[i].end);
                }
                // Twice the file's length in ticks of 50 ms is a backstop against a hang only.
                const double end = player.resource->HighestEndTime();
                for (int tick = 0; tick < 40 + int(end * 40) && !player.ended && !player.decodeError; ++tick)
                {
                    clock += 0.05;
                    TickSettled(player, At(clock));
                }
                EXPECT_TRUE(player.ended) << "at " << double(player.position) / 1e9 << " of " << end;
                EXPECT_FALSE(player.decodeError) << std::string(player.decodeErrorWords.Data(), player.decodeErrorWords.Length());
            }
    }

    // While the rest of a file has not arrived, the player plays what has and waits at its end, and
    // a seek past it waits too; what arrives later plays on, and the fetch's end ends it.
    TEST_F(MediaPlayerTest, AFetchedFileWaitsForWhatHasNotArrived)
    {
        const media_test::Bytes bytes = media_test::ReadFixture("clusters.webm");
        ASSERT_FALSE(bytes.empty());
        const std::vector<WebMElement> elements = WebMElements(bytes);
        // The first three one-second Clusters.
        const size_t held = FirstAtOrAfter(elements, DamageCluster, FirstAtOrAfter(elements, DamageCluster,
            FirstAtOrAfter(elements, DamageCluster, FirstAtOrAfter(elements, DamageCluster, 0).start + 1).start + 1).start + 1).start;
        MediaPlayer player(&scheduler, &mixer);
        player.BeginFetchedFile();
        ASSERT_EQ(MediaPlayer::FetchedFile::Loading, player.AppendFetchedPiece(bytes.data(), held));
        ASSERT_NE(nullptr, player.resource);
        player.Tick(At(0));
        EXPECT_GE(player.readyState, MediaPlayer::HaveCurrentData);
        EXPECT_NEAR(8.0, player.resource->duration, 0.01);
        const double arrived = player.resource->HighestEndTime();
        EXPECT_LT(arrived, 3.1);
        player.Play();
        double clock = 0;
        for (int tick = 0; tick < 100; ++tick)
            player.Tick(At(clock += 0.05));
        EXPECT_FALSE(player.ended);
        EXPECT_TRUE(player.stalled);
        EXPECT_NEAR(arrived, double(player.position) / 1e9, 0.05);
        player.Seek(6.0);
        for (int tick = 0; tick < 20; ++tick)
            player.Tick(At(clock += 0.05));
        EXPECT_TRUE(player.seeking);
        EXPECT_EQ(MediaPlayer::HaveMetadata, player.readyState);
        ASSERT_EQ(MediaPlayer::FetchedFile::Loading, player.AppendFetchedPiece(bytes.data() + held, bytes.size() - held));
        for (int tick = 0; tick < 10 && player.seeking; ++tick)
            player.Tick(At(clock += 0.05));
        EXPECT_FALSE(player.seeking);
        EXPECT_FALSE(player.ended);
        ASSERT_TRUE(player.EndFetchedFile());
        for (int tick = 0; tick < 100 && !player.ended; ++tick)
            player.Tick(At(clock += 0.05));
        EXPECT_TRUE(player.ended);
        EXPECT_NEAR(8.0, double(player.position) / 1e9, 0.05);
    }

    // Refusals as a fetch delivers them: bytes that are no media file are refused from their
    // first piece, a file whose data fails before it could be shown is refused, one whose data
    // fails after that ends with what it has, and a body too short to tell is refused at its end.
    TEST_F(MediaPlayerTest, FetchedFilesThatFail)
    {
        const media_test::Bytes good = media_test::ReadFixture("clusters.webm");
        ASSERT_FALSE(good.empty());
        const std::vector<WebMElement> elements = WebMElements(good);
        const size_t secondCluster =
            FirstAtOrAfter(elements, DamageCluster, FirstAtOrAfter(elements, DamageCluster, 0).start + 1).start;
        {
            MediaPlayer player(&scheduler, &mixer);
            player.BeginFetchedFile();
            const char junk[] = "these bytes are no media file at all";
            EXPECT_EQ(MediaPlayer::FetchedFile::Refused,
                      player.AppendFetchedPiece(reinterpret_cast<const uint8_t*>(junk), sizeof junk - 1));
            EXPECT_EQ(nullptr, player.resource);
        }
        {
            // An EBML header over a document type no player reads fails before anything shows.
            media_test::Bytes bad = good;
            const size_t docType = std::search(bad.begin(), bad.end(), std::begin("webm"), std::end("webm") - 1) - bad.begin();
            ASSERT_LT(docType, 64u);
            bad[docType] = 'x';
            MediaPlayer player(&scheduler, &mixer);
            player.BeginFetchedFile();
            EXPECT_EQ(MediaPlayer::FetchedFile::Refused, player.AppendFetchedPiece(bad.data(), bad.size()));
        }
        {
            // Shown after its first Cluster, the file then cut by data no Cluster follows
            // (concealing passes damage over, so the failure is one of the source buffer's rules:
            // a second Tracks of other tracks).
            MediaPlayer player(&scheduler, &mixer);
            player.BeginFetchedFile();
            ASSERT_EQ(MediaPlayer::FetchedFile::Loading, player.AppendFetchedPiece(good.data(), secondCluster));
            ASSERT_NE(nullptr, player.resource);
            const media_test::Bytes video = media_test::ReadFixture("vp8-pcm.webm");
            const std::vector<WebMElement> videoElements = WebMElements(video);
            const WebMElement& tracks = FirstAtOrAfter(videoElements, 0x1654AE6B, 0);
            const size_t tracksEnd = tracks.sizeOffset + tracks.sizeLength + tracks.size;
            EXPECT_EQ(MediaPlayer::FetchedFile::Ended,
                      player.AppendFetchedPiece(video.data() + tracks.start, tracksEnd - tracks.start));
            EXPECT_EQ(MediaPlayer::FetchedFile::Ended, player.AppendFetchedPiece(good.data() + secondCluster, 10));
            EXPECT_EQ(browser::media::MediaResource::Ended, player.resource->state);
            EXPECT_NEAR(1.0, player.resource->HighestEndTime(), 0.05);
            EXPECT_TRUE(player.EndFetchedFile());
        }
        {
            MediaPlayer player(&scheduler, &mixer);
            player.BeginFetchedFile();
            EXPECT_EQ(MediaPlayer::FetchedFile::Loading, player.AppendFetchedPiece(good.data(), 5));
            EXPECT_FALSE(player.EndFetchedFile());
            EXPECT_EQ(nullptr, player.resource);
        }
    }
}
}
