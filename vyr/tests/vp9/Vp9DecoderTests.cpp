// The VP9 video decoder end to end: IVF streams made by vpxenc and ffmpeg
// (tools/make-vp9-fixtures) decode to vpxdec's planes byte for byte with
// one worker or three and on the scalar kernels; the frame jobs' refusals,
// show-existing frames, how many frames are in progress at once, how a
// failed picture spreads to the frames that predict from it, the tile
// runner, and damaged streams.

#include "vyr/tests/support/VideoStreams.h"
#include "vyr/tests/vp9/Vp9TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/VideoException.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace vyr::video
{
    // Fills a decoder's picture pool before it decodes, as pictures of
    // another stream of the same size would have.
    struct ChainedDecoderTestAccess
    {
        // More plane sets than the pool keeps, for 8-bit pictures of width x
        // height in whole 64-sample superblocks, their planes and sideBytes
        // side bytes all of `marker`.
        static void FillPicturePool(ChainedDecoder& decoder, int32_t width, int32_t height, uint8_t marker,
                                    uint64_t sideBytes)
        {
            const uint32_t columns = (uint32_t(width) + 63) / 64;
            const uint32_t rows = (uint32_t(height) + 63) / 64;
            std::vector<core::RCPtr<ChainedDecoder::PooledPicture>> pictures;
            for (uint32_t i = 0; i < 8; ++i)
            {
                core::RCPtr<ChainedDecoder::PooledPicture> picture(new ChainedDecoder::PooledPicture(
                    width, height, columns * 64, rows * 64, int32_t(rows), 8, false));
                decoder.TakePooledPlanes(*picture);
                for (uint32_t plane = 0; plane < 3; ++plane)
                    std::memset(picture->planes[plane].Data(), marker, picture->planes[plane].Count());
                picture->side.Resize(sideBytes);
                std::memset(picture->side.Data(), marker, sideBytes);
                pictures.push_back(std::move(picture));
            }
        }
    };
}

namespace vp9_decoder_tests
{
namespace
{
    using namespace vyr::video::vp9::test;
    using vyr::test::FrameOutcome;
    using vyr::video::DecodedPicture;
    using vyr::video::PictureResult;
    using vyr::video::vp9::VP9Decoder;

    PacketList Stream(const std::string& name)
    {
        return vyr::test::ReadIvf("data/vp9/" + name + ".ivf");
    }

    std::vector<uint32_t> Crcs(const std::string& name)
    {
        return vyr::test::ReadCrcs("data/vp9/" + name + ".crc");
    }

    // Threads cost a lot to start under Wine: one scheduler serves the
    // cases that do not choose their workers.
    core::AsyncScheduler& SharedScheduler()
    {
        static core::AsyncScheduler scheduler(2);
        return scheduler;
    }

    std::vector<FrameOutcome> DecodePackets(PacketList& packets)
    {
        VP9Decoder decoder(&packets, &SharedScheduler());
        return vyr::test::DecodeFrames(decoder, SharedScheduler());
    }

    Bytes ShowExisting(uint32_t slot)
    {
        BitWriter bits;
        bits.Put(2, 2).Put(0, 2).Put(1, 1).Put(slot, 3);
        return bits.bytes;
    }

    // Where a frame's parts start: the compressed header after the
    // uncompressed one, the tiles after both.
    struct FrameLayout
    {
        uint64_t compressedHeader = 0;
        uint64_t tiles = 0;
        uint32_t tileColsLog2 = 0;
    };

    FrameLayout LayoutOf(const Bytes& frame)
    {
        VP9Decoder::FrameJob job(nullptr);
        VP9Decoder::FrameState state;
        vyr::video::vp9::BitReader bits{frame.data(), frame.size()};
        job.ReadUncompressedHeader(bits, state);
        FrameLayout layout;
        layout.compressedHeader = (bits.position + 7) >> 3;
        layout.tiles = layout.compressedHeader + job.header.headerSizeInBytes;
        layout.tileColsLog2 = job.header.tileColsLog2;
        return layout;
    }

    struct Fixture
    {
        const char* name;
        const char* what;
    };

    // Every stream of tools/make-vp9-fixtures that the decoder takes.
    const Fixture Fixtures[] = {
        {"size-1x1", "1 x 1"},
        {"size-2x3", "2 x 3"},
        {"size-1x66", "1 x 66, two superblock rows one pixel wide"},
        {"size-66x1", "66 x 1, one superblock row"},
        {"size-7x9", "7 x 9"},
        {"size-8x8", "8 x 8"},
        {"size-16x33", "16 x 33"},
        {"size-31x32", "31 x 32"},
        {"size-47x63", "47 x 63"},
        {"size-64x64", "64 x 64, one superblock"},
        {"size-65x65", "65 x 65, one pixel into the next superblocks"},
        {"size-66x66", "66 x 66"},
        {"size-196x197", "196 x 197"},
        {"size-203x211", "203 x 211"},
        {"size-216x200", "216 x 200"},
        {"size-226x226", "226 x 226"},
        {"size-200x226", "200 x 226"},
        {"size-225x199", "225 x 199"},
        {"tile-columns-2", "two tile columns (--tile-columns=1)"},
        {"tile-columns-4", "four tile columns (--tile-columns=2)"},
        {"tile-columns-64", "16384 x 8 in 64 tile columns, the most a frame has (--tile-columns=6)"},
        {"tile-rows-4", "four tile rows (--tile-rows=2)"},
        {"tiles-2x2", "two tile columns and two tile rows"},
        {"frame-parallel", "no backward adaptation (--frame-parallel=1)"},
        {"error-resilient", "past independence at every frame (--error-resilient=1)"},
        {"lossless", "Walsh-Hadamard transforms (--lossless=1)"},
        {"altref", "hidden alternate references in superframes (--auto-alt-ref=1 --lag-in-frames=16)"},
        {"aq-variance", "segmentation (--aq-mode=1)"},
        {"aq-complexity", "segmentation (--aq-mode=2)"},
        {"aq-cyclic", "segmentation with temporal map updates (--aq-mode=3)"},
        {"resize", "scaled references (--resize-allowed=1, 640 x 360 to 320 x 180)"},
        {"long-golden", "90 frames after one key frame, golden and altref runs"},
        {"intra-only", "a key frame rewritten as a hidden intra-only frame and a show-existing frame"},
        {"intra-only-reset-2", "the same with reset_frame_context 2: only the frame's context reset"},
        {"bilinear", "inter frames rewritten to the bilinear filter"},
        {"show-existing", "frames shown again between inter frames, rewritten in"},
        {"refresh-none", "inter frames rewritten to refresh no slot"},
        {"ffmpeg-altref", "ffmpeg's libvpx-vp9, two passes, alternate references"},
        {"ffmpeg-tiles", "ffmpeg's libvpx-vp9, two tile columns, frame parallel"},
        {"ffmpeg-realtime", "ffmpeg's libvpx-vp9 with row multithreading"},
        {"sharpness-2", "loop-filter sharpness 2, rewritten into every header"},
        {"sharpness-5", "loop-filter sharpness 5, rewritten into every header"},
        {"sharpness-7", "loop-filter sharpness 7, rewritten into every header"},
        {"quantiser-1-9", "--min-q=1 --max-q=9"},
        {"quantiser-12-20", "--min-q=12 --max-q=20"},
        {"quantiser-32-40", "--min-q=32 --max-q=40"},
        {"quantiser-52-60", "--min-q=52 --max-q=60"},
        {"quantiser-55-63", "--min-q=55 --max-q=63"},
    };

    TEST(Vp9Decoder, StreamsDecodeToTheReferencePlanes)
    {
        struct Run
        {
            uint32_t workers;
            bool vector;
        };
        for (const Run run : {Run{1, true}, Run{1, false}, Run{3, true}, Run{3, false}})
        {
            vyr::video::SetVectorKernelsEnabled(run.vector);
            core::AsyncScheduler scheduler(run.workers);
            for (const Fixture& fixture : Fixtures)
            {
                PacketList packets = Stream(fixture.name);
                const std::vector<uint32_t> expected = Crcs(fixture.name);
                VP9Decoder decoder(&packets, &scheduler);
                ASSERT_EQ(decoder.FrameCount(), expected.size()) << fixture.name;
                const std::vector<FrameOutcome> outcomes = vyr::test::DecodeFrames(decoder, scheduler);
                for (size_t i = 0; i < expected.size(); ++i)
                {
                    EXPECT_TRUE(outcomes[i].decoded) << fixture.name << " frame " << i << ": " << outcomes[i].message;
                    EXPECT_EQ(outcomes[i].crc, expected[i])
                        << fixture.name << " (" << fixture.what << ") frame " << i << ", " << run.workers
                        << " workers" << (run.vector ? "" : ", scalar kernels");
                }
            }
        }
        vyr::video::SetVectorKernelsEnabled(true);
    }

    // Pooled planes and motion records keep what the pictures before held:
    // a decoder whose pool is filled with a marker before each frame it is
    // asked for decodes the streams to the reference planes all the same,
    // so no path leaves a record or a sample it reads unwritten. The
    // marker's records read as references to the last frame with vectors
    // of 257 eighths, which the search for candidate vectors takes up
    // wherever a stale record is read.
    TEST(Vp9Decoder, StreamsDecodeAlikeOverPooledBuffersOfOtherContents)
    {
        // Odd sizes, tiles, intra blocks in inter frames, segmentation maps.
        const char* const names[] = {
            "size-2x3", "size-7x9", "size-1x66", "size-16x33", "size-47x63", "size-65x65", "size-225x199",
            "tile-columns-4", "tile-rows-4", "tiles-2x2", "aq-cyclic", "lossless", "show-existing",
            "long-golden", "ffmpeg-realtime", "error-resilient",
        };
        for (const char* name : names)
        {
            PacketList packets = Stream(name);
            const std::vector<uint32_t> expected = Crcs(name);
            VP9Decoder::FrameJob job(nullptr);
            VP9Decoder::FrameState state;
            vyr::video::vp9::BitReader bits{packets.packets[0].data(), packets.packets[0].size()};
            job.ReadUncompressedHeader(bits, state);
            const int32_t width = int32_t(job.header.width), height = int32_t(job.header.height);
            const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
            VP9Decoder decoder(&packets, &SharedScheduler());
            ASSERT_EQ(decoder.FrameCount(), expected.size()) << name;
            // One frame at a time, so that each takes marked buffers.
            for (uint64_t frame = 0; frame < expected.size(); ++frame)
            {
                vyr::video::ChainedDecoderTestAccess::FillPicturePool(decoder, width, height, 0x01,
                                                                      blocks * sizeof(VP9Decoder::FrameMv));
                FrameOutcome outcome;
                SharedScheduler()
                    .EnqueueTask([&](core::AsyncYielder& yielder) {
                        try
                        {
                            PictureResult result;
                            decoder.GetPicture(yielder, frame, result);
                            outcome.decoded = true;
                            outcome.crc = vyr::test::PictureCrc(*result.picture);
                        }
                        catch (const core::Exception& exception)
                        {
                            outcome.message = core::test::Std(exception.Message());
                        }
                    })
                    .Wait();
                EXPECT_TRUE(outcome.decoded) << name << " frame " << frame << ": " << outcome.message;
                EXPECT_EQ(outcome.crc, expected[frame]) << name << " frame " << frame;
            }
        }
    }

    TEST(Vp9Decoder, APictureCoversWholeSuperblocksAndEndsDone)
    {
        struct Case
        {
            const char* name;
            int32_t width;
            int32_t height;
            int32_t rows;
        };
        // A picture one superblock row high has a single row task.
        const Case cases[] = {{"size-66x1", 66, 1, 1}, {"size-200x226", 200, 226, 4}, {"size-1x1", 1, 1, 1}};
        for (const Case& test : cases)
        {
            PacketList packets = Stream(test.name);
            VP9Decoder decoder(&packets, &SharedScheduler());
            PictureResult result;
            SharedScheduler()
                .EnqueueTask([&](core::AsyncYielder& yielder) {
                    decoder.GetPicture(yielder, decoder.FrameCount() - 1, result);
                })
                .Wait();
            ASSERT_FALSE(result.picture.IsNull()) << test.name;
            const DecodedPicture& picture = *result.picture;
            EXPECT_EQ(picture.width, test.width) << test.name;
            EXPECT_EQ(picture.height, test.height) << test.name;
            EXPECT_EQ(picture.rowCount, test.rows) << test.name;
            const uint32_t sb64Cols = (uint32_t(test.width) + 63) / 64;
            EXPECT_EQ(picture.strides[DecodedPicture::Y], sb64Cols * 64) << test.name;
            EXPECT_EQ(picture.strides[DecodedPicture::U], sb64Cols * 32) << test.name;
            EXPECT_EQ(picture.planeRows[DecodedPicture::Y], uint32_t(test.rows) * 64) << test.name;
            EXPECT_EQ(picture.planeRows[DecodedPicture::V], uint32_t(test.rows) * 32) << test.name;
            EXPECT_EQ(picture.done, 1) << test.name;
            EXPECT_EQ(picture.failed, 0) << test.name;
            EXPECT_TRUE(picture.tasks.IsEmpty()) << test.name << ": the last row task empties the list";
        }
    }

    // The last row task can finish its picture before the decoder lists it; the late entry must
    // not stay behind in the emptied list.
    TEST(Vp9Decoder, ATaskListedAfterItsPictureIsDoneIsLeftOut)
    {
        DecodedPicture picture(64, 64, 64, 64, 1, 8, false);
        core::detail::AsyncTaskHandle<void> finished = SharedScheduler().EnqueueTask([](core::AsyncYielder&) {});
        finished.Wait();
        picture.AddTask(finished, 0);
        EXPECT_EQ(picture.tasks.Count(), 1u);
        {
            core::SRWLockGuard guard(picture.lock);
            picture.done = 1;
            ReleaseDecodeTasks(picture.tasks);
            picture.tasks.Clear();
        }
        picture.AddTask(finished, 1);
        EXPECT_TRUE(picture.tasks.IsEmpty());
    }

    // DecodePacket called directly, as the base's packet task calls it.
    struct DirectDecoder : VP9Decoder
    {
        using VP9Decoder::DecodePacket;
        using VP9Decoder::VP9Decoder;
    };

    TEST(Vp9Decoder, RowTasksDeclareTheRowsTheyLeaveFinal)
    {
        // On one worker no row task runs before the packet task yields, so
        // the picture's list is seen whole: rows 0, 1 and 2 for the first
        // three row tasks (each leaves the rows above it final), the whole
        // picture for the last.
        PacketList packets = Stream("size-200x226");
        core::AsyncScheduler scheduler(1);
        DirectDecoder decoder(&packets, &scheduler);
        std::vector<uint32_t> listed;
        uint8_t doneBefore = 1;
        uint32_t rowsAfterOne = 0;
        uint32_t rowsAfterAll = 0;
        core::RCPtr<DecodedPicture> picture;
        scheduler
            .EnqueueTask([&](core::AsyncYielder& yielder) {
                const VP9Decoder::PacketTicket ticket{0, 0};
                core::RCPtr<DecodedPicture> shown[1];
                core::RCPtr<VP9Decoder::State> state = decoder.DecodePacket(yielder, &ticket, nullptr, shown);
                picture = shown[0];
                {
                    core::SRWLockGuard guard(picture->lock);
                    for (const vyr::video::DecodeTask& task : picture->tasks)
                        listed.push_back(task.rows);
                    doneBefore = picture->done;
                }
                rowsAfterOne = picture->WaitForFrame(yielder, scheduler, 1);
                rowsAfterAll = picture->WaitForFrame(yielder, scheduler, 4);
            })
            .Wait();
        ASSERT_FALSE(picture.IsNull());
        EXPECT_EQ(listed, (std::vector<uint32_t>{0, 1, 2, 4}));
        EXPECT_EQ(doneBefore, 0);
        EXPECT_GE(rowsAfterOne, 1u);
        EXPECT_EQ(rowsAfterAll, 4u);
        EXPECT_EQ(picture->done, 1);
        EXPECT_TRUE(picture->tasks.IsEmpty());
        EXPECT_EQ(vyr::test::PictureCrc(*picture), Crcs("size-200x226")[0]);
    }

    TEST(Vp9Decoder, OnOneWorkerEachFrameOfASuperframeStartsOnceTheFrameBeforeItIsDone)
    {
        // The packets in order, as the packet task decodes them. One worker
        // reconstructs one frame at a time: when a packet returns, only its
        // last frame may still be in progress. A superframe's hidden frame
        // must be done before the frame after it is parsed, or it would
        // stand in progress beside it with its own per-frame arrays. The
        // fixture is 96 pixels wide, one tile column, so a parse never yields
        // the worker to the frame before it, which would hide a missing wait.
        PacketList packets = Stream("altref");
        core::AsyncScheduler scheduler(1);
        DirectDecoder decoder(&packets, &scheduler);
        uint32_t superframes = 0;
        std::vector<uint64_t> unfinished;
        std::vector<core::RCPtr<DecodedPicture>> shownPictures;
        std::vector<uint32_t> crcs;
        scheduler
            .EnqueueTask([&](core::AsyncYielder& yielder) {
                core::RCPtr<VP9Decoder::State> state;
                for (uint64_t i = 0; i < packets.packets.size(); ++i)
                {
                    const std::vector<uint8_t>& bytes = packets.packets[i];
                    uint64_t offsets[8];
                    uint64_t sizes[8];
                    if (vyr::video::vp9::ReadSuperframeIndex(bytes.data(), bytes.size(), bytes.size(), offsets,
                                                             sizes) > 1)
                        ++superframes;
                    const VP9Decoder::PacketTicket ticket{i, 0};
                    core::RCPtr<DecodedPicture> shown[1];
                    state = decoder.DecodePacket(yielder, &ticket, state.Get(), shown);
                    const auto& frameState = static_cast<const VP9Decoder::FrameState&>(*state);
                    for (const core::RCPtr<DecodedPicture>& slot : frameState.referenceSlots)
                        if (!slot.IsNull() && slot.Get() != frameState.previousFrame.Get() &&
                            __atomic_load_n(&slot->done, __ATOMIC_ACQUIRE) == 0)
                            unfinished.push_back(i);
                    // Waited for only after the last packet, so that the
                    // decoder's own waits, between packets as within them, are
                    // what keeps the frames in progress few.
                    if (!shown[0].IsNull())
                        shownPictures.push_back(shown[0]);
                }
                for (const core::RCPtr<DecodedPicture>& picture : shownPictures)
                {
                    picture->WaitForFrame(yielder, scheduler, uint32_t(picture->rowCount));
                    crcs.push_back(vyr::test::PictureCrc(*picture));
                }
            })
            .Wait();
        EXPECT_GT(superframes, 0u) << "the fixture has no superframe to try";
        EXPECT_TRUE(unfinished.empty()) << "a frame before the last was still in progress after packet "
                                        << unfinished.front();
        EXPECT_EQ(crcs, Crcs("altref"));
    }

    TEST(Vp9Decoder, OtherProfilesAreRefused)
    {
        for (const char* name : {"profile1", "profile2", "profile3"})
        {
            PacketList packets = Stream(name);
            try
            {
                VP9Decoder decoder(&packets, &SharedScheduler());
                ADD_FAILURE() << name << " taken";
            }
            catch (const vyr::video::UnsupportedCodec& error)
            {
                EXPECT_EQ(core::test::Std(error.Message()), "only VP9 profile 0 is supported") << name;
            }
        }
    }

    TEST(Vp9Decoder, AShowExistingFrameShowsTheSlotsPictureAndLeavesTheState)
    {
        // The key frame fills every slot; showing one of them in between
        // changes nothing for the inter frames that follow.
        const PacketList stream = Stream("size-64x64");
        const std::vector<uint32_t> expected = Crcs("size-64x64");
        PacketList packets;
        packets.packets = {stream.packets[0], ShowExisting(5), stream.packets[1], stream.packets[2]};
        VP9Decoder decoder(&packets, &SharedScheduler());
        ASSERT_EQ(decoder.FrameCount(), 4u);
        PictureResult key;
        PictureResult shown;
        SharedScheduler()
            .EnqueueTask([&](core::AsyncYielder& yielder) {
                decoder.GetPicture(yielder, 0, key);
                decoder.GetPicture(yielder, 1, shown);
            })
            .Wait();
        EXPECT_EQ(key.picture.Get(), shown.picture.Get()) << "the same picture, no copy";
        const std::vector<FrameOutcome> outcomes = vyr::test::DecodeFrames(decoder, SharedScheduler());
        const uint32_t wanted[] = {expected[0], expected[0], expected[1], expected[2]};
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_TRUE(outcomes[i].decoded) << "frame " << i << ": " << outcomes[i].message;
            EXPECT_EQ(outcomes[i].crc, wanted[i]) << "frame " << i;
        }
    }

    TEST(Vp9Decoder, PacketAndFrameRefusalsRunDownTheChain)
    {
        const PacketList stream = Stream("tile-columns-2");
        const Bytes& key = stream.packets[0];
        const FrameLayout layout = LayoutOf(key);
        ASSERT_EQ(layout.tileColsLog2, 1u);
        const uint64_t firstTile = uint64_t(key[layout.tiles]) << 24 | uint64_t(key[layout.tiles + 1]) << 16 |
                                   uint64_t(key[layout.tiles + 2]) << 8 | key[layout.tiles + 3];
        Bytes runsPast = key;
        const uint64_t tooLong = key.size() - layout.tiles - 4 + 1;
        for (uint32_t b = 0; b < 4; ++b)
            runsPast[layout.tiles + b] = uint8_t(tooLong >> (24 - 8 * b));
        Bytes zeroFirst = key;
        for (uint32_t b = 0; b < 4; ++b)
            zeroFirst[layout.tiles + b] = 0;
        Bytes markedTile = key;
        markedTile[layout.tiles + 4] |= 0x80;
        Bytes markedHeader = key;
        markedHeader[layout.compressedHeader] |= 0x80;
        // A cut whose last byte does not look like a superframe marker.
        uint64_t headerCut = layout.tiles - 1;
        while ((key[headerCut - 1] & 0xE0) == 0xC0)
            --headerCut;
        ASSERT_GT(headerCut, layout.compressedHeader);
        // Profile 1 in a frame after the key frame: the pre-scan lets it
        // by, its decoding refuses it.
        Bytes otherProfile = stream.packets[1];
        otherProfile[0] |= 0x20;
        Bytes zeroSize = Superframe({Bytes(4, 0x90), Bytes(3, 0x90)}, 1);
        zeroSize[zeroSize.size() - 2] = 0;
        struct Case
        {
            const char* name;
            Bytes packet;
            const char* message;
            // The packet takes the key frame's place; otherwise it follows it.
            bool replacesKey;
        };
        const Case cases[] = {
            {"an empty packet", Bytes{}, "empty packet", false},
            {"an inconsistent superframe index", Bytes{0x90, 0x00, 0xC1}, "invalid superframe index", false},
            {"a superframe size of 0", zeroSize, "invalid frame size in superframe index", false},
            {"an inter frame of profile 1", otherProfile, "only VP9 profile 0 is supported", false},
            {"the compressed header cut short", Bytes(key.begin(), key.begin() + long(headerCut)),
             "the compressed header is cut short", true},
            {"the compressed header's marker bit", markedHeader, "invalid compressed header", true},
            {"a tile size field cut short", Bytes(key.begin(), key.begin() + long(layout.tiles + 3)),
             "tile size cut short", true},
            {"a tile size past the frame", runsPast, "tile size runs past the end of the frame", true},
            {"a first tile of 0 bytes", zeroFirst, "empty tile", true},
            {"a last tile of 0 bytes", Bytes(key.begin(), key.begin() + long(layout.tiles + 4 + firstTile)),
             "empty tile", true},
            {"a tile's marker bit", markedTile, "invalid tile data", true},
        };
        for (const Case& test : cases)
        {
            PacketList packets;
            if (test.replacesKey)
                packets.packets = {test.packet, stream.packets[1]};
            else
                packets.packets = {key, test.packet, stream.packets[1]};
            const std::vector<FrameOutcome> outcomes = DecodePackets(packets);
            const size_t failed = test.replacesKey ? 0 : 1;
            if (!test.replacesKey)
            {
                EXPECT_TRUE(outcomes[0].decoded) << test.name;
            }
            ASSERT_EQ(outcomes.size(), failed + 2) << test.name;
            // The later frames fail with the same message, down the chain.
            for (size_t i = failed; i < outcomes.size(); ++i)
            {
                EXPECT_EQ(outcomes[i].kind, "BadFormat") << test.name << " frame " << i;
                EXPECT_EQ(outcomes[i].message, test.message) << test.name << " frame " << i;
            }
        }
    }

    TEST(Vp9Decoder, AFrameThatPredictsFromAFailedPictureFails)
    {
        // One worker reconstructs each block as the parse reads it, more
        // leave it to the row tasks: a failed reference fails the picture
        // either way, and the frames after it in turn.
        for (const uint32_t workers : {1u, 2u})
        {
            core::AsyncScheduler scheduler(workers);
            PacketList packets = Stream("size-64x64");
            VP9Decoder decoder(&packets, &scheduler);
            const uint64_t count = decoder.FrameCount();
            std::vector<FrameOutcome> outcomes(count);
            scheduler
                .EnqueueTask([&](core::AsyncYielder& yielder) {
                    PictureResult first;
                    decoder.GetPicture(yielder, 0, first);
                    // As a row task that could not finish would leave it.
                    first.picture->failed = 1;
                    for (uint64_t frame = 1; frame < count; ++frame)
                    {
                        try
                        {
                            PictureResult result;
                            decoder.GetPicture(yielder, frame, result);
                            outcomes[frame].decoded = true;
                        }
                        catch (const core::Exception& exception)
                        {
                            outcomes[frame].kind = exception.Kind();
                            outcomes[frame].message = core::test::Std(exception.Message());
                        }
                    }
                })
                .Wait();
            for (uint64_t frame = 1; frame < count; ++frame)
            {
                EXPECT_EQ(outcomes[frame].kind, "BadFormat") << "frame " << frame << ", " << workers << " workers";
                EXPECT_EQ(outcomes[frame].message, "a frame this one depends on could not be decoded")
                    << "frame " << frame << ", " << workers << " workers";
            }
        }
    }

    // On one worker the parse builds each block: a block predicted from a failed picture fails its
    // own picture, and the packet is still read to its end (its contexts and records serve the
    // frames after it), as a row task's failure leaves it on more workers.
    TEST(Vp9Decoder, OnOneWorkerABlockFromAFailedPictureFailsThePictureNotThePacket)
    {
        PacketList packets = Stream("size-64x64");
        core::AsyncScheduler scheduler(1);
        DirectDecoder decoder(&packets, &scheduler);
        std::string thrown = "not run";
        uint8_t failed = 0;
        scheduler
            .EnqueueTask([&](core::AsyncYielder& yielder) {
                try
                {
                    const VP9Decoder::PacketTicket first{0, 0};
                    core::RCPtr<DecodedPicture> firstShown[1];
                    core::RCPtr<VP9Decoder::State> state = decoder.DecodePacket(yielder, &first, nullptr, firstShown);
                    firstShown[0]->WaitForFrame(yielder, scheduler, 1);
                    // As a row task that could not finish would leave it.
                    firstShown[0]->failed = 1;
                    const VP9Decoder::PacketTicket second{1, 0};
                    core::RCPtr<DecodedPicture> secondShown[1];
                    decoder.DecodePacket(yielder, &second, state.Get(), secondShown);
                    thrown.clear();
                    failed = secondShown[0]->failed;
                }
                catch (const core::Exception& exception)
                {
                    thrown = core::test::Std(exception.Message());
                }
            })
            .Wait();
        EXPECT_EQ(thrown, "");
        EXPECT_EQ(failed, 1);
    }

    TEST(Vp9Decoder, TilesRunTogetherAndTheFirstFailureInOrderIsReported)
    {
        PacketList packets = Stream("size-8x8");
        VP9Decoder decoder(&packets, &SharedScheduler());
        struct Case
        {
            const char* name;
            uint32_t count;
            std::vector<int> failing;
            const char* message;
        };
        // Tile 2 throwing something outside the exception family is "unknown exception".
        const Case cases[] = {
            {"tiles 3 and 1 fail", 4, {3, 1}, "tile 1"},
            {"a foreign exception", 4, {2}, "unknown exception"},
            {"no failure", 64, {}, nullptr},
            {"one tile", 1, {0}, "tile 0"},
        };
        for (const Case& test : cases)
        {
            core::RCPtr<VP9Decoder::FrameJob> job(new VP9Decoder::FrameJob(&decoder));
            job->tiles.Resize(test.count);
            std::vector<int> ran(test.count, 0);
            std::string message;
            bool threw = false;
            SharedScheduler()
                .EnqueueTask([&](core::AsyncYielder& yielder) {
                    const VP9Decoder::FrameJob::PerTile perTile = [&](core::AsyncYielder&,
                                                                      VP9Decoder::FrameJob::Tile* tile) {
                        const int index = int(tile - job->tiles.Data());
                        ran[size_t(index)] = 1;
                        for (int failing : test.failing)
                            if (failing == index)
                            {
                                if (index == 2)
                                    throw 2;
                                throw vyr::video::vp9::BadFormat(core::String(("tile " + std::to_string(index)).c_str()));
                            }
                    };
                    try
                    {
                        job->RunTiles(yielder, 0, test.count, perTile);
                    }
                    catch (const vyr::video::vp9::BadFormat& error)
                    {
                        threw = true;
                        message = core::test::Std(error.Message());
                    }
                })
                .Wait();
            for (uint32_t i = 0; i < test.count; ++i)
                EXPECT_EQ(ran[i], 1) << test.name << ": tile " << i << " ran";
            EXPECT_EQ(threw, test.message != nullptr) << test.name;
            if (test.message != nullptr)
            {
                EXPECT_EQ(message, test.message) << test.name;
            }
        }
    }

    TEST(Vp9Decoder, DamagedStreamsFailWithTheirMessagesOrDecode)
    {
        // Seeded damage: every cut of one packet, and rounds of changed
        // bytes, forged superframe indexes, tile sizes and packet swaps. Every
        // frame decodes or fails with one of the decoder's own messages.
        const std::set<std::string> messages = {
            "empty packet", "invalid superframe index", "invalid frame size in superframe index",
            "invalid frame marker", "the frame shown has not been decoded", "invalid frame sync code",
            "4:4:4 is not supported in profile 0", "invalid reference frame index",
            "the references are of sizes the frame cannot predict from", "invalid number of tile columns",
            "invalid header size", "the frame header is cut short", "only VP9 profile 0 is supported",
            "the compressed header is cut short", "invalid compressed header", "tile size cut short",
            "tile size runs past the end of the frame", "empty tile", "invalid tile data",
            "blocks smaller than 8x8 cannot be in segments that skip", "invalid motion vector",
            "reference frame has invalid dimensions", "no key frame before the frame",
            "the frame before was not decoded", "the frame is not of the size its headers say",
            "the packet of the frame has no picture to show", "a frame this one depends on could not be decoded",
        };
        auto check = [&](PacketList& packets, const std::string& what) {
            std::vector<FrameOutcome> outcomes;
            try
            {
                outcomes = DecodePackets(packets);
            }
            catch (const vyr::video::UnsupportedCodec&)
            {
                // A changed profile bit of the first key frame.
                return;
            }
            for (const FrameOutcome& outcome : outcomes)
            {
                if (outcome.decoded)
                    continue;
                const bool known = messages.count(outcome.message) != 0 ||
                                   outcome.message.find("is larger than the decoder takes") != std::string::npos;
                EXPECT_TRUE(known) << what << ": " << outcome.kind << " \"" << outcome.message << "\"";
            }
        };

        const PacketList small = Stream("size-16x33");
        for (size_t length = 0; length < small.packets[1].size(); ++length)
        {
            PacketList packets = small;
            packets.packets[1].resize(length);
            check(packets, "packet 1 cut to " + std::to_string(length));
        }

        core::test::SeededRandom random{0x9E3779B97F4A7C15ull};
        const PacketList originals[] = {Stream("altref"), Stream("tile-columns-2"), Stream("aq-cyclic"),
                                        Stream("intra-only")};
        for (int round = 0; round < 80; ++round)
        {
            PacketList packets = originals[round % 4];
            for (int change = 0; change < 3; ++change)
            {
                Bytes& packet = packets.packets[random.Below(packets.packets.size())];
                if (packet.empty())
                    continue;
                switch (random.Below(5))
                {
                case 0:
                    packet.resize(random.Below(packet.size() + 1));
                    break;
                case 1:
                    // Bytes 4 to 8 of a key frame hold its size: left alone, so
                    // the cases stay small and fast.
                    for (int n = 0; n < 4; ++n)
                    {
                        const size_t at = random.Below(packet.size());
                        if (at >= 4 && at <= 8)
                            continue;
                        packet[at] ^= uint8_t(1u << random.Below(8));
                    }
                    break;
                case 2:
                {
                    // A superframe index over frames that are not there.
                    const uint32_t frames = uint32_t(random.Below(8)) + 1;
                    const uint8_t marker = uint8_t(0xC0 | (random.Below(4) << 3) | (frames - 1));
                    const size_t sizeBytes = ((marker >> 3) & 3) + 1;
                    packet.push_back(marker);
                    for (size_t n = 0; n < frames * sizeBytes; ++n)
                        packet.push_back(uint8_t(random.Below(256) >> random.Below(8)));
                    packet.push_back(marker);
                    break;
                }
                case 3:
                {
                    // A forged tile size in a frame with more than one tile.
                    try
                    {
                        const FrameLayout layout = LayoutOf(packet);
                        if (layout.tileColsLog2 == 0 || layout.tiles + 4 > packet.size())
                            break;
                        packet[layout.tiles + random.Below(4)] = uint8_t(random.Below(256));
                    }
                    catch (const core::Exception&)
                    {
                        // Not a key frame whose header reads alone.
                    }
                    break;
                }
                default:
                    std::swap(packet, packets.packets[random.Below(packets.packets.size())]);
                    break;
                }
            }
            check(packets, "round " + std::to_string(round));
        }
    }
}
}
