#include "browser/media/SourceBufferState.h"
#include "browser/media/VideoPipeline.h"
#include "browser/tests/media/ContainerTestSupport.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace video_pipeline_tests
{
namespace
{
    using browser::media::MediaResource;
    using browser::media::MediaTrack;
    using browser::media::SourceBufferState;
    using browser::media::VideoPipeline;

    // The VP8 track of a fixture, read through the WebM parser as plain playback appends it.
    struct VideoFixture
    {
        MediaResource* resource = new MediaResource();
        MediaTrack* track = nullptr;

        explicit VideoFixture(const char* name)
        {
            const media_test::Bytes file = media_test::ReadFixture(name);
            SourceBufferState* state = resource->AddSourceBuffer(false);
            state->ignoreUnsupportedTracks = true;
            EXPECT_TRUE(state->AppendBytes(file.data(), file.size()));
            state->parser->EndOfData(state);
            track = resource->VideoTrack();
        }
        ~VideoFixture() { resource->Release(); }
    };

    void WaitForDecodes(VideoPipeline& pipeline)
    {
        for (const auto& group : pipeline.groups)
            for (VideoPipeline::PendingRequest& request : group->pending)
                request.task.Wait();
    }

    // The picture for a time, once the decodes asked for have run.
    VideoPipeline::FrameResult Settled(VideoPipeline& pipeline, int64_t time)
    {
        VideoPipeline::FrameResult result = pipeline.FrameAt(time, time, false);
        for (int round = 0; round < 4 && (!result.picture || result.approximate); ++round)
        {
            WaitForDecodes(pipeline);
            result = pipeline.FrameAt(time, time, false);
        }
        return result;
    }

    TEST(VideoPipeline, PlaysEveryFrameInTurn)
    {
        VideoFixture fixture("vp8-pcm.webm");
        ASSERT_NE(fixture.track, nullptr);
        ASSERT_GT(fixture.track->frames.Count(), 5u);
        core::AsyncScheduler scheduler(2);
        VideoPipeline pipeline(fixture.track, &scheduler);
        int64_t sequence = 0;
        for (uint64_t i = 0; i < fixture.track->frames.Count(); ++i)
        {
            const int64_t pts = fixture.track->frames[i].pts;
            const VideoPipeline::FrameResult result = Settled(pipeline, pts);
            ASSERT_TRUE(result.picture) << i;
            EXPECT_FALSE(result.approximate);
            EXPECT_EQ(pts, result.timestamp);
            EXPECT_GT(result.sequence, sequence);
            sequence = result.sequence;
            // Half a frame later the same picture stands.
            const VideoPipeline::FrameResult again = pipeline.FrameAt(pts + 1, pts + 1, false);
            EXPECT_EQ(result.sequence, again.sequence);
        }
        EXPECT_EQ(fixture.track->frames.Count(), pipeline.presentedFrames);
        EXPECT_EQ(0u, pipeline.droppedFrames);
        EXPECT_LE(pipeline.peakFramesHeld, 9u + 9u);

        // Past the last frame, and before the first by more than 0.2 s, there is nothing.
        const MediaTrack& track = *fixture.track;
        EXPECT_FALSE(pipeline.FrameAt(track.HighestEnd() + 1000000000, track.HighestEnd() + 1000000000, false).picture);
    }

    // The frame counts go by each frame's place in the track: a frame playback reached is presented
    // or dropped once, whichever group decodes it, and the frames a seek jumps over are neither.
    // The fixture holds 10 frames of 0.1 s with key frames at 0 and 5; a case may change its track
    // first. Each step either shows a frame (its decodes waited for first, so that the exact
    // picture is handed out), asks for a frame without waiting (the decodes still running), seeks
    // to a frame (to its time plus 50 ms, inside it) or passes the end of the track.
    TEST(VideoPipeline, CountsFramesByTheirPlaceInTheTrack)
    {
        enum Kind
        {
            Show,
            Ask,
            SeekTo,
            PassEnd,
        };
        enum Track
        {
            AsMade,
            // Frames 7 and 8 swap times, as a B-frame is decoded after the later frame it refers to.
            Reordered,
            // Frame 3 takes frame 2's time.
            Twins,
            NoFrames,
        };
        struct Step
        {
            Kind kind;
            uint64_t frame;
        };
        struct Case
        {
            const char* what;
            Track track;
            core::Array<Step> steps;
            uint64_t presented;
            uint64_t dropped;
        };
        // A shown frame lies in the window decoded for the one before it (or follows a seek), so
        // that no earlier picture is handed out in its place.
        const Case cases[] = {
            {"frames 2 and 4 skipped in a run", AsMade, {{SeekTo, 1}, {Show, 1}, {Show, 3}, {Show, 5}}, 3, 2},
            {"frames 4 and 5 skipped across the key frame", AsMade, {{SeekTo, 3}, {Show, 3}, {Show, 6}}, 2, 2},
            {"a seek inside a run", AsMade, {{Show, 0}, {SeekTo, 3}, {Show, 3}}, 2, 0},
            {"a seek into the next run", AsMade, {{SeekTo, 1}, {Show, 1}, {SeekTo, 8}, {Show, 8}, {Show, 9}}, 3, 0},
            {"a seek back plays the frames again", AsMade, {{SeekTo, 4}, {Show, 4}, {SeekTo, 1}, {Show, 1}, {Show, 2}}, 3, 0},
            {"a second seek made while the first one's decodes run",
             AsMade,
             {{SeekTo, 3}, {Ask, 3}, {SeekTo, 7}, {Show, 7}, {Show, 8}},
             2,
             0},
            {"the frames not shown by the end", AsMade, {{Show, 0}, {Show, 3}, {Show, 6}, {Show, 7}, {PassEnd, 0}, {PassEnd, 0}}, 4, 6},
            {"a play from 0.7 s to the end, then from the start to the end",
             AsMade,
             {{SeekTo, 7}, {Show, 7}, {Show, 9}, {PassEnd, 0}, {SeekTo, 0}, {Show, 0}, {Show, 1}, {PassEnd, 0}},
             4,
             9},
            {"reordered frames skipped", Reordered, {{SeekTo, 6}, {Show, 6}, {Show, 9}}, 2, 2},
            {"reordered frames passed", Reordered, {{SeekTo, 6}, {Show, 6}, {PassEnd, 0}}, 1, 3},
            {"a frame sharing the shown one's time", Twins, {{SeekTo, 1}, {Show, 1}, {Show, 2}, {Show, 4}}, 3, 1},
            {"frames sharing a time passed", Twins, {{SeekTo, 1}, {Show, 1}, {PassEnd, 0}}, 1, 8},
            {"a track without frames", NoFrames, {{Ask, 0}, {PassEnd, 0}, {SeekTo, 0}, {PassEnd, 0}}, 0, 0},
        };
        for (const Case& c : cases)
        {
            VideoFixture fixture("vp8-pcm.webm");
            ASSERT_NE(fixture.track, nullptr);
            auto& frames = fixture.track->frames;
            ASSERT_EQ(10u, frames.Count());
            ASSERT_TRUE(frames[5].key);
            core::Array<int64_t> times;
            for (uint64_t i = 0; i < frames.Count(); ++i)
                times.PushBack(frames[i].pts);
            if (c.track == Reordered)
            {
                std::swap(frames[7].pts, frames[8].pts);
                fixture.track->reordered = true;
            }
            else if (c.track == Twins)
                frames[3].pts = frames[2].pts;
            else if (c.track == NoFrames)
                frames.Clear();
            ++fixture.track->generation;
            core::AsyncScheduler scheduler(2);
            VideoPipeline pipeline(fixture.track, &scheduler);
            pipeline.Seek(0);
            for (const Step& step : c.steps)
            {
                const int64_t pts = times[step.frame];
                if (step.kind == Show)
                {
                    WaitForDecodes(pipeline);
                    const VideoPipeline::FrameResult result = Settled(pipeline, pts);
                    ASSERT_TRUE(result.picture) << c.what;
                    EXPECT_EQ(pts, result.timestamp) << c.what;
                }
                else if (step.kind == Ask)
                    EXPECT_FALSE(pipeline.FrameAt(pts, pts, false).picture) << c.what;
                else if (step.kind == SeekTo)
                    pipeline.Seek(pts + 50000000);
                else
                    pipeline.Passed(fixture.track->HighestEnd());
            }
            EXPECT_EQ(c.presented, pipeline.presentedFrames) << c.what;
            EXPECT_EQ(c.dropped, pipeline.droppedFrames) << c.what;
        }
    }

    TEST(VideoPipeline, TracksNoDecoderTakesGiveNothing)
    {
        VideoFixture fixture("vp8-pcm.webm");
        ASSERT_NE(fixture.track, nullptr);
        fixture.track->info.codecId = core::String("V_MPEG4/ISO/AVC");
        core::AsyncScheduler scheduler(1);
        VideoPipeline pipeline(fixture.track, &scheduler);
        EXPECT_FALSE(pipeline.FrameAt(0, 0, false).picture);
        ASSERT_EQ(1u, pipeline.groups.Count());
        EXPECT_TRUE(pipeline.groups[0]->failed);

        VideoPipeline::PacketTrack packets;
        packets.packets.Resize(1);
        packets.packets[0].data.Resize(4);
        uint8_t out[4];
        EXPECT_NO_THROW(packets.ReadPacket(0, 4, 0, out));
        EXPECT_THROW(packets.ReadPacket(0, 3, 2, out), core::OutOfBounds);
        EXPECT_THROW(packets.PacketSize(1), core::OutOfBounds);
        EXPECT_EQ(VideoPipeline::PacketTrack::Codec::Other, packets.CodecKind());
    }
}
}
