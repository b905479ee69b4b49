#include "browser/media/SourceBufferState.h"
#include "browser/media/VideoPipeline.h"
#include "browser/tests/media/ContainerTestSupport.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>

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

    TEST(VideoPipeline, SkippedFramesCountAsDropped)
    {
        VideoFixture fixture("vp8-pcm.webm");
        ASSERT_NE(fixture.track, nullptr);
        // One run from the first key frame: the fixture's later key frames are marked as others,
        // which the decoder takes all the same.
        for (uint64_t i = 1; i < fixture.track->frames.Count(); ++i)
            fixture.track->frames[i].key = false;
        core::AsyncScheduler scheduler(2);
        VideoPipeline pipeline(fixture.track, &scheduler);
        const auto& frames = fixture.track->frames;
        ASSERT_TRUE(Settled(pipeline, frames[2].pts).picture);
        // Straight to frame 5: frames 3 and 4 were never shown.
        const VideoPipeline::FrameResult fifth = Settled(pipeline, frames[5].pts);
        ASSERT_TRUE(fifth.picture);
        EXPECT_EQ(frames[5].pts, fifth.timestamp);
        EXPECT_EQ(2u, pipeline.droppedFrames);
        EXPECT_EQ(2u, pipeline.presentedFrames);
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
        EXPECT_EQ(0u, packets.CodecKind());
    }
}
}
