// Frames, pictures and sample buffers of the AV1 decoder: the bounded pools
// and their exact-size reuse, frame buffers' plane sizes, stage completions
// and their failure, and output pictures that outlive the decoder.

#include "vyr/tests/av1/Av1DecoderSupport.h"
#include "vyr/video/VideoException.h"
#include "vyr/video/av1/Frames.h"

#include "core/AsyncScheduler.h"

#include <gtest/gtest.h>

#include <string>

namespace av1_frames_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    core::Array<uint16_t> Samples(uint64_t count, uint16_t mark)
    {
        core::Array<uint16_t> array;
        array.Resize(count);
        array[0] = mark;
        return array;
    }

    TEST(Av1Frames, APoolKeepsItsNewestArraysAndHandsOutTheLastOfTheRightSize)
    {
        core::RCPtr<BufferPool> pool(new BufferPool(FramePoolLimit));
        for (uint16_t i = 0; i < 25; ++i)
            pool->GiveBack(Samples(100, i));
        EXPECT_EQ(pool->IdleCount(), 24u);
        // The oldest (mark 0) went; the newest is handed out first.
        EXPECT_EQ(pool->TakeSamples(100)[0], 24);
        for (uint16_t expected = 23; expected >= 1; --expected)
            EXPECT_EQ(pool->TakeSamples(100)[0], expected);
        EXPECT_EQ(pool->TakeSamples(100).Count(), 0u);

        // Only an exact count matches; an empty array is not kept.
        pool->GiveBack(Samples(10, 1));
        pool->GiveBack(Samples(20, 2));
        pool->GiveBack(Samples(10, 3));
        pool->GiveBack(core::Array<uint16_t>());
        EXPECT_EQ(pool->TakeSamples(15).Count(), 0u);
        EXPECT_EQ(pool->TakeSamples(10)[0], 3);
        EXPECT_EQ(pool->TakeSamples(10)[0], 1);
        EXPECT_EQ(pool->TakeSamples(20)[0], 2);
        EXPECT_EQ(pool->IdleCount(), 0u);
    }

    TEST(Av1Frames, FrameBuffersSizeTheirPlanesFromThePool)
    {
        core::RCPtr<BufferPool> pool(new BufferPool(FramePoolLimit));
        FrameBuffer buffer;
        buffer.Allocate(1921, 1081, 10, 1, 1, 3, pool);
        EXPECT_EQ(buffer.width[1], 961);
        EXPECT_EQ(buffer.height[1], 541);
        EXPECT_EQ(buffer.stride[2], 961);
        EXPECT_EQ(buffer.planes[0].Count(), 1921u * 1081u);
        EXPECT_EQ(buffer.planes[2].Count(), 961u * 541u);
        const uint16_t* luma = buffer.planes[0].Data();

        // Reallocating gives the planes back first: the same arrays return.
        buffer.Allocate(1921, 1081, 10, 1, 1, 3, pool);
        EXPECT_EQ(buffer.planes[0].Data(), luma);

        // Monochrome: no chroma storage and sizes 0.
        FrameBuffer mono;
        mono.Allocate(64, 48, 8, 1, 1, 1, pool);
        EXPECT_EQ(mono.planes[1].Count(), 0u);
        EXPECT_EQ(mono.width[1], 0);
        EXPECT_EQ(mono.height[2], 0);
        EXPECT_EQ(mono.stride[1], 0);
        EXPECT_EQ(mono.Planes().samples[1], nullptr);

        // Moving releases the target's planes to its pool and empties the
        // source.
        const uint64_t idle = pool->IdleCount();
        mono = std::move(buffer);
        EXPECT_EQ(pool->IdleCount(), idle + 1);
        EXPECT_EQ(mono.planes[0].Data(), luma);
        EXPECT_EQ(buffer.planes[0].Count(), 0u);
        EXPECT_EQ(buffer.width[0], 0);
        mono.Release();
        EXPECT_EQ(pool->IdleCount(), idle + 4);
        EXPECT_TRUE(mono.pool.IsNull());
    }

    TEST(Av1Frames, StagesTellWaitersWhetherTheyFailed)
    {
        core::AsyncScheduler& scheduler = SharedAv1Scheduler();
        auto waitOn = [&](StageCompletion& stage) {
            std::string refusal;
            scheduler
                .EnqueueTask([&](core::AsyncYielder& yielder) { refusal = Refusal([&] { stage.Wait(yielder, scheduler); }); })
                .Wait();
            return refusal;
        };
        const std::string failure = "VideoException: a frame this one depends on could not be decoded";

        StageCompletion noProducer;
        EXPECT_EQ(waitOn(noProducer), "");
        StageCompletion doneAndFailed;
        doneAndFailed.MarkFailed();
        doneAndFailed.Finish();
        EXPECT_EQ(waitOn(doneAndFailed), failure);
        StageCompletion done;
        done.Finish();
        EXPECT_EQ(waitOn(done), "");

        // A producer that fails while the waiter waits; one recorded after
        // its stage is done is not kept.
        StageCompletion running;
        core::detail::AsyncTaskHandle<void> producer = scheduler.EnqueueTask([&](core::AsyncYielder&) {
            running.MarkFailed();
            running.Finish();
        });
        running.Record(producer);
        EXPECT_EQ(waitOn(running), failure);
        producer.Wait();
        done.Record(producer);
        EXPECT_TRUE(done.task.IsNull());

        // A producer that ended without finishing its stage left nothing.
        StageCompletion abandoned;
        core::detail::AsyncTaskHandle<void> idle = scheduler.EnqueueTask([](core::AsyncYielder&) {});
        abandoned.Record(idle);
        EXPECT_EQ(waitOn(abandoned), failure);
    }

    TEST(Av1Frames, PooledPicturesReturnTheirPlanesEvenAfterTheDecoderIsGone)
    {
        vyr::test::PacketList packets;
        core::RCPtr<BufferPool> pool;
        core::RCPtr<vyr::video::DecodedPicture> picture;
        {
            AV1Decoder decoder(&packets, &SharedAv1Scheduler());
            pool = decoder.PicturePool();
            picture = core::RCPtr<vyr::video::DecodedPicture>(new PooledPicture(1919, 1079, 10, pool));
        }
        EXPECT_EQ(picture->planes[0].Count(), 1919u * 1079u * 2u);
        EXPECT_EQ(picture->planes[1].Count(), 960u * 540u * 2u);
        EXPECT_EQ(picture->strides[2], 960u);
        EXPECT_EQ(picture->planeRows[2], 540u);
        EXPECT_EQ(pool->IdleCount(), 0u);
        const uint8_t* luma = picture->planes[0].Data();
        picture.Release();
        EXPECT_EQ(pool->IdleCount(), 3u);
        // Taken again by exact byte count.
        core::RCPtr<PooledPicture> again(new PooledPicture(1919, 1079, 10, pool));
        EXPECT_EQ(again->planes[0].Data(), luma);
        core::RCPtr<PooledPicture> eightBit(new PooledPicture(1919, 1079, 8, pool));
        EXPECT_EQ(eightBit->planes[0].Count(), 1919u * 1079u);
    }

    // Output pictures are made when their packets are read, frames before they are filled: until
    // then they hold no sample memory, and filling takes the planes a gone picture left.
    TEST(Av1Frames, PicturesMadeWithoutPlanesTakeThemWhenFilled)
    {
        const core::RCPtr<BufferPool> pool(new BufferPool(PicturePoolLimit));
        const uint8_t* luma = nullptr;
        {
            PooledPicture first(640, 360, 8, pool);
            luma = first.planes[0].Data();
        }
        ASSERT_EQ(pool->IdleCount(), 3u);
        PooledPicture waiting(640, 360, 8, pool, PooledPicture::WithoutPlanes{});
        for (const core::Array<uint8_t>& plane : waiting.planes)
            EXPECT_EQ(plane.Count(), 0u);
        EXPECT_EQ(waiting.strides[1], 320u);
        EXPECT_EQ(pool->IdleCount(), 3u);
        waiting.TakePlanes();
        EXPECT_EQ(waiting.planes[0].Data(), luma);
        EXPECT_EQ(waiting.planes[2].Count(), 320u * 180u);
        EXPECT_EQ(pool->IdleCount(), 0u);
        // Taking again keeps the planes it has.
        waiting.TakePlanes();
        EXPECT_EQ(waiting.planes[0].Data(), luma);
    }
}
}
