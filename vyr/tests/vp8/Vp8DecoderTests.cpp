// The VP8 video decoder end to end: IVF streams made by vpxenc (Debian's
// vpx-tools) decode to vpxdec's planes byte for byte, with one worker or
// several; packet tables, header refusals and how a failure runs down the
// chain of packets.

#include "Vp8TestSupport.h"
#include "vyr/tests/support/PacketList.h"
#include "vyr/tests/support/VideoStreams.h"
#include "vyr/video/VideoException.h"
#include "vyr/video/VideoFileReader.h"
#include "vyr/video/vp8/FrameTag.h"
#include "vyr/video/vp8/Inter.h"
#include "vyr/video/vp8/Reconstruction.h"
#include "vyr/video/vp8/Tables.h"
#include "vyr/video/vp8/VP8Decoder.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vp8_decoder_tests
{
namespace
{
    using Bytes = std::vector<uint8_t>;
    using vyr::video::DecodedPicture;
    using vyr::video::PictureResult;
    using vyr::video::vp8::VP8Decoder;

    using vyr::test::PacketList;

    using vyr::test::DecodeFrames;
    using vyr::test::FrameOutcome;

    PacketList ReadIvf(const std::string& name)
    {
        // The qualified name is needed: a bare ReadIvf here would find this function itself and
        // recurse without end.
        return vyr::test::ReadIvf("data/vp8/" + name);
    }

    std::vector<uint32_t> ReadCrcs(const std::string& name)
    {
        return vyr::test::ReadCrcs("data/vp8/" + name);
    }

    // Holds every stream to one list of checksums under three set-ups, so neither the worker count
    // nor the choice of kernels may change a single decoded byte.
    TEST(Vp8Decoder, StreamsDecodeToTheReferencePlanes)
    {
        // Fixtures from tools/make-vp8-fixtures: vpxenc --codec=vp8 --ivf with
        // the options named there; the CRCs are of vpxdec --i420's frames.
        struct Case
        {
            const char* name;
            const char* what;
        };
        const Case cases[] = {
            {"one-pixel", "1 x 1, one macroblock (--target-bitrate=50)"},
            {"odd-size", "37 x 77, golden references, one partition (--kf-max-dist=999 --target-bitrate=200)"},
            {"partitions", "48 x 144, eight token partitions, three row tasks (--token-parts=3)"},
            {"two-partitions", "40 x 40, two token partitions (--token-parts=1)"},
            {"four-partitions", "32 x 96, four token partitions over six rows (--token-parts=2)"},
            {"profile1", "bilinear prediction, simple loop filter (--profile=1 --min-q=40 --max-q=60)"},
            {"profile2", "bilinear prediction (--profile=2)"},
            {"profile3", "whole-pixel chroma vectors (--profile=3)"},
            {"altref", "a hidden alternate reference frame (--passes=2 --lag-in-frames=12 --auto-alt-ref=1)"},
            {"resilient", "segmentation, three key frames (--rt --error-resilient=1 --kf-max-dist=5)"},
        };
        // The scalar kernels give the vector kernels' bytes.
        struct Run
        {
            uint32_t workers;
            bool vector;
        };
        for (const Run run : {Run{1, true}, Run{3, true}, Run{2, false}})
        {
            const uint32_t workers = run.workers;
            // The kernel switch belongs to no decoder or scheduler, so it is set before the run
            // creates either of them.
            vyr::video::vp8::SetVectorKernelsEnabled(run.vector);
            core::AsyncScheduler scheduler(workers);
            for (const Case& c : cases)
            {
                // The decoder is given the address of this list, so the list is declared first and
                // is destroyed after the decoder. The scheduler outlives both for the same reason.
                PacketList packets = ReadIvf(std::string(c.name) + ".ivf");
                const std::vector<uint32_t> expected = ReadCrcs(std::string(c.name) + ".crc");
                VP8Decoder decoder(&packets, &scheduler);
                // Stops the test if the counts differ, because the loop below indexes by the
                // number of checksums. Hidden packets are not counted as frames, so altref is
                // compared on its shown frames only.
                ASSERT_EQ(decoder.FrameCount(), expected.size()) << c.name;
                const std::vector<FrameOutcome> outcomes = DecodeFrames(decoder, scheduler);
                for (size_t i = 0; i < expected.size(); ++i)
                {
                    ASSERT_TRUE(outcomes[i].decoded) << c.name << " frame " << i << ": " << outcomes[i].message;
                    EXPECT_EQ(outcomes[i].crc, expected[i]) << c.name << " (" << c.what << ") frame " << i << ", "
                                                            << workers << " workers"
                                                            << (run.vector ? "" : ", scalar kernels");
                }
            }
        }
        // The last run leaves the scalar kernels selected, and that setting outlasts the loop, so
        // it is put back for the tests that run after this one.
        vyr::video::vp8::SetVectorKernelsEnabled(true);
    }

    // Decodes the packets on a scheduler of two workers (threads cost a lot
    // to start under Wine: one scheduler serves every case).
    std::vector<FrameOutcome> DecodePackets(PacketList& packets)
    {
        // Built on the first call and kept until the program ends, while each call makes its own
        // decoder. No decoding state passes from one call to the next.
        static core::AsyncScheduler scheduler(2);
        VP8Decoder decoder(&packets, &scheduler);
        return DecodeFrames(decoder, scheduler);
    }

    TEST(Vp8Decoder, APictureHasWholeMacroblockPlanes)
    {
        PacketList packets = ReadIvf("one-pixel.ivf");
        core::AsyncScheduler scheduler(1);
        VP8Decoder decoder(&packets, &scheduler);
        PictureResult result;
        // GetPicture needs a yielder, which only a task has, so the call is wrapped in one. The
        // lambda writes to result by reference, and Wait must return before result is read.
        scheduler.EnqueueTask([&](core::AsyncYielder& yielder) { decoder.GetPicture(yielder, 0, result); }).Wait();
        ASSERT_FALSE(result.picture.IsNull());
        const DecodedPicture& picture = *result.picture;
        EXPECT_EQ(picture.width, 1);
        EXPECT_EQ(picture.height, 1);
        EXPECT_EQ(picture.rowCount, 1);
        // The picture keeps its true size of 1 x 1, but the planes are rounded up to a whole
        // macroblock: 16 x 16 for luma and 8 x 8 for chroma.
        EXPECT_EQ(picture.strides[DecodedPicture::Y], 16u);
        EXPECT_EQ(picture.planeRows[DecodedPicture::Y], 16u);
        EXPECT_EQ(picture.strides[DecodedPicture::V], 8u);
        EXPECT_EQ(picture.planeRows[DecodedPicture::V], 8u);
        EXPECT_EQ(picture.done, 1);
        EXPECT_EQ(result.colour, 0x00000100u);
    }

    // Checks what the decoder knows from the packets alone, before any picture is asked for. Six
    // packets give five frames: packets 0, 1, 2, 4 and 5 become frames 0 to 4, and the hidden
    // packet 3 gets no number.
    TEST(Vp8Decoder, PacketTablesFromTheFirstBytes)
    {
        PacketList packets = ReadIvf("odd-size.ivf");
        // Keeps one key frame and one inter frame, so the packets appended below have the fixed
        // indices 2 to 5.
        packets.packets.resize(2);
        packets.packets.push_back({0x01, 0x00});         // too short: a shown inter frame
        packets.packets.push_back(packets.packets[1]);   // hidden below
        // Bit 4 of the first byte marks a shown frame. The two-byte packet before this one has
        // that bit clear too, yet it counts as a frame because it is too short to hold a whole
        // tag.
        packets.packets.back()[0] &= uint8_t(~0x10);
        packets.packets.push_back(packets.packets[0]);   // a key frame without its start code
        // Byte 4 is the middle one of the three start code bytes 157, 1, 42, which follow the
        // three-byte tag.
        packets.packets.back()[4] = 0;
        packets.packets.push_back(packets.packets[1]);
        core::AsyncScheduler scheduler(1);
        VP8Decoder decoder(&packets, &scheduler);
        ASSERT_EQ(decoder.FrameCount(), 5u);
        // An inter frame carries no size and takes that of the key frame before it. Frames 1 and 2
        // therefore have 37 x 77, while the key frame with the broken start code has 0 x 0 and
        // passes that on to frame 4.
        const std::pair<uint32_t, uint32_t> sizes[] = {{37, 77}, {37, 77}, {37, 77}, {0, 0}, {0, 0}};
        for (uint64_t frame = 0; frame < 5; ++frame)
        {
            EXPECT_EQ(decoder.FrameSize(frame).width, sizes[frame].first) << "frame " << frame;
            EXPECT_EQ(decoder.FrameSize(frame).height, sizes[frame].second) << "frame " << frame;
        }
        // Time follows the packet index and not the frame index, so the hidden packet still takes
        // up its 40 units: 160 here, not 120.
        EXPECT_EQ(decoder.FrameTimestamp(3), 4 * 40) << "frame 3 is packet 4";
    }

    TEST(Vp8Decoder, HeaderRefusals)
    {
        const PacketList stream = ReadIvf("odd-size.ivf");
        const Bytes& key = stream.packets[0];
        // The tag is 24 bits, low byte first. The low five bits hold the frame type, version and
        // show flag, and the upper 19 bits hold the size of the first partition.
        const uint32_t firstPartition = (uint32_t(key[0]) | uint32_t(key[1]) << 8 | uint32_t(key[2]) << 16) >> 5;
        // The key frame with its first partition size replaced.
        auto withFirstPartition = [&](uint32_t size) {
            Bytes packet = key;
            // Keeps the five flag bits of the original, so the packet remains a shown key frame of
            // the same version and only the size differs.
            const uint32_t tag = (uint32_t(key[0]) & 0x1F) | size << 5;
            packet[0] = uint8_t(tag);
            packet[1] = uint8_t(tag >> 8);
            packet[2] = uint8_t(tag >> 16);
            return packet;
        };
        auto patched = [&](size_t at, uint8_t value) {
            Bytes packet = key;
            packet[at] = value;
            return packet;
        };
        struct Case
        {
            std::vector<Bytes> packets;
            uint64_t frame;
            const char* message;
        };
        // Key frames have a ten-byte header: tag, start code, then width and height in two bytes
        // each. 0x18 is a shown key frame of version 4; that packet has only nine bytes, like the
        // 0x10 one after it, so the version is refused before the length. Patching byte 8 turns
        // the height 77 into 0. A first partition of size - 9 ends one byte past the packet, while
        // size - 10 fits exactly but leaves nothing for the token partition.
        const Case cases[] = {
            {{key, {0x01, 0x00}}, 1, "frame too short"},
            {{{0x18, 0, 0, 157, 1, 42, 1, 0, 1}}, 0, "unknown version"},
            {{{0x10, 0, 0, 157, 1, 42, 1, 0, 1}}, 0, "key frame too short"},
            {{patched(5, 43)}, 0, "invalid key frame start code"},
            {{patched(8, 0)}, 0, "zero sized frame"},
            {{withFirstPartition(uint32_t(key.size()) - 9)}, 0, "first partition runs past the end of the frame"},
            {{withFirstPartition(uint32_t(key.size()) - 10)}, 0, "partitions run past the end of the frame"},
            {{stream.packets[1], key}, 0, "no key frame before the frame"},
        };
        // Makes sure that the fixture has data after its first partition, so that both replaced
        // sizes are larger than the real one.
        ASSERT_LT(firstPartition + 10, key.size());
        for (const Case& c : cases)
        {
            PacketList packets;
            packets.packets = c.packets;
            const std::vector<FrameOutcome> outcomes = DecodePackets(packets);
            // The frame index is checked before it is used, since a packet table shorter than
            // expected would make the accesses below run off the vector.
            ASSERT_GT(outcomes.size(), c.frame) << c.message;
            EXPECT_FALSE(outcomes[c.frame].decoded) << c.message;
            EXPECT_EQ(outcomes[c.frame].kind, "BadFormat") << c.message;
            EXPECT_EQ(outcomes[c.frame].message, c.message);
        }
    }

    TEST(Vp8Decoder, AFailedKeyFrameFailsItsRunUpToTheNextKeyFrame)
    {
        // resilient.ivf has key frames at packets 0, 5 and 10.
        PacketList packets = ReadIvf("resilient.ivf");
        const std::vector<uint32_t> expected = ReadCrcs("resilient.crc");
        // An even first byte means a key frame. This confirms that the fixture still has the key
        // frame on which the split at frame 5 rests.
        ASSERT_EQ(packets.packets[5][0] & 1, 0);
        // Byte 3 is the first start code byte, so packet 0 is refused while its header is read.
        packets.packets[0][3] = 0;
        const std::vector<FrameOutcome> outcomes = DecodePackets(packets);
        ASSERT_EQ(outcomes.size(), expected.size());
        for (size_t i = 0; i < outcomes.size(); ++i)
        {
            // Frames 1 to 4 are intact themselves, but they report the key frame's own message.
            // From frame 5 on, the new key frame replaces every reference, so the results must
            // equal those of the undamaged stream.
            if (i < 5)
            {
                EXPECT_EQ(outcomes[i].message, "invalid key frame start code") << "frame " << i;
                continue;
            }
            ASSERT_TRUE(outcomes[i].decoded) << "frame " << i;
            EXPECT_EQ(outcomes[i].crc, expected[i]) << "frame " << i;
        }
    }

    // Here the headers are all good and the failure is in a picture, so the dependent frames give
    // a message of their own instead of repeating that of the first failure.
    TEST(Vp8Decoder, AFrameThatPredictsFromAFailedPictureFails)
    {
        PacketList packets = ReadIvf("odd-size.ivf");
        packets.packets.resize(3);
        core::AsyncScheduler scheduler(2);
        VP8Decoder decoder(&packets, &scheduler);
        std::vector<FrameOutcome> outcomes(3);
        scheduler
            .EnqueueTask([&](core::AsyncYielder& yielder) {
                // This result shares its picture with the decoder, so a mark set through it is
                // seen when later frames look at their reference. Frame 1 is requested only after
                // the mark is set.
                PictureResult first;
                decoder.GetPicture(yielder, 0, first);
                // As a row task that could not finish would leave it.
                first.picture->failed = 1;
                for (uint64_t frame = 1; frame < 3; ++frame)
                {
                    // The try block is inside the loop, so the exception of frame 1 does not keep
                    // frame 2 from being requested.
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
        // The failure runs on through the frames that refer to the failed ones.
        for (uint64_t frame = 1; frame < 3; ++frame)
        {
            EXPECT_EQ(outcomes[frame].kind, "BadFormat") << "frame " << frame;
            EXPECT_EQ(outcomes[frame].message, "a frame this one depends on could not be decoded");
        }
    }

    TEST(Vp8Decoder, DamagedPacketsNeverCrash)
    {
        // Seeded damage to the packets of two streams: cuts, changed bytes,
        // swapped packets. Every frame decodes or fails with an exception.
        // Bytes 6 to 9 of key frames (the picture size) are left alone so the
        // cases stay small and fast.
        core::test::SeededRandom random{0x9E3779B97F4A7C15ull};
        const PacketList originals[] = {ReadIvf("odd-size.ivf"), ReadIvf("altref.ivf")};
        for (int round = 0; round < 60; ++round)
        {
            // A fresh copy for each round keeps damage from piling up. Even rounds use odd-size
            // and odd rounds use altref.
            PacketList packets = originals[round % 2];
            for (int change = 0; change < 3; ++change)
            {
                Bytes& packet = packets.packets[random.Below(packets.packets.size())];
                switch (random.Below(3))
                {
                case 0:
                    // The new length runs from 0 to the full length, so a packet may end up empty
                    // or unchanged. The + 1 also keeps the bound above zero when an earlier change
                    // has already emptied the packet.
                    packet.resize(random.Below(packet.size() + 1));
                    break;
                case 1:
                    // An empty packet has no position to choose and no first byte to test, so it
                    // is skipped.
                    for (int n = 0; n < 4 && !packet.empty(); ++n)
                    {
                        const size_t at = random.Below(packet.size());
                        // The frame type is read again each time because an earlier change may
                        // have hit byte 0. A skipped position still uses up one of the four tries.
                        if ((packet[0] & 1) == 0 && at >= 6 && at <= 9)
                            continue;
                        packet[at] = uint8_t(random.Below(256));
                    }
                    break;
                default:
                    // Both picks may be the same packet, which leaves the list as it was.
                    // Otherwise an inter frame may land before its key frame.
                    std::swap(packet, packets.packets[random.Below(packets.packets.size())]);
                    break;
                }
            }
            // A changed first byte may make a key frame of an inter frame:
            // keep every frame of the test small.
            for (Bytes& packet : packets.packets)
                if (packet.size() >= 10 && (packet[0] & 1) == 0)
                {
                    // Bytes 7 and 9 are the high bytes of width and height. Clearing them limits
                    // each side to 255, and leaves a real size such as 37 x 77 as it is.
                    packet[7] &= 0;
                    packet[9] &= 0;
                }
            const std::vector<FrameOutcome> outcomes = DecodePackets(packets);
            for (const FrameOutcome& outcome : outcomes)
                EXPECT_TRUE(outcome.decoded || !outcome.kind.empty()) << "round " << round;
        }
    }

    TEST(Vp8InterPrediction, ReferenceRowsNeededWithTheLoopFilterMargin)
    {
        struct Case
        {
            int32_t lastRow;
            int32_t planeHeight;
            bool luma;
            int32_t rowCount;
            uint32_t needed;
        };
        // The loop filter of the next macroblock row can still change the three rows above the
        // edge. Luma row 12 needs one row because 12 + 3 = 15 is still in rows 0 to 15, while 13 +
        // 3 = 16 needs two. Chroma rows are 8 high, so the step lies between 4 and 5. Rows outside
        // the plane count as its nearest edge: -50 needs one row, and 90 needs no more than all
        // three.
        const Case cases[] = {
            {12, 48, true, 3, 1},  {13, 48, true, 3, 2},  {44, 48, true, 3, 3},   {90, 48, true, 3, 3},
            {-50, 48, true, 3, 1}, {4, 24, false, 3, 1},  {5, 24, false, 3, 2},  {23, 24, false, 3, 3},
        };
        for (const Case& c : cases)
            EXPECT_EQ(vyr::video::vp8::ReferenceRowsNeeded(c.lastRow, c.planeHeight, c.luma, c.rowCount), c.needed)
                << "row " << c.lastRow << (c.luma ? " luma" : " chroma");
    }

    TEST(Vp8InterPrediction, BlocksWaitOnlyForTheReferenceRowsTheyRead)
    {
        using namespace vyr::video::vp8;
        // A reference of two macroblock rows: row 0 is final, row 1 is
        // still being decoded by a task that gives way a few times first.
        struct Case
        {
            int32_t y;
            MotionVector vector;
            uint32_t finalRows;
            bool waited;
        };
        // The second block ends at row 15, and 15 + 3 = 18 lies in macroblock row 1, so it has to
        // wait. The first ends at row 11, and 11 + 3 = 14 stays in row 0.
        const Case cases[] = {
            {8, MotionVector{0, 0}, 1, false},  // rows 8..11, and 12..14 that the filter may change
            {12, MotionVector{0, 0}, 2, true}, // rows 12..15 and the filter margin reach row 1
            {28, MotionVector{2, 2}, 2, true}, // the bottom-right block, fractional
        };
        for (const Case& c : cases)
        {
            // With one worker the two tasks can change places only where one yields or waits. This
            // makes the order repeatable and lets both append to the order vector without a lock.
            core::AsyncScheduler scheduler(1);
            core::RCPtr<DecodedPicture> reference(new DecodedPicture(16, 32, 16, 32, 2, 8, true));
            core::RCPtr<DecodedPicture> picture(new DecodedPicture(16, 32, 16, 32, 2, 8, true));
            std::vector<std::string> order;
            // A plain bool, so both tasks must reach it through the atomic builtins.
            bool predicting = false;
            auto first = scheduler.EnqueueTask([](core::AsyncYielder&) {});
            // Row 0 is final before the prediction is even queued.
            first.Wait();
            // One worker: this task ends only after the prediction began.
            auto second = scheduler.EnqueueTask([&](core::AsyncYielder& yielder) {
                while (!__atomic_load_n(&predicting, __ATOMIC_ACQUIRE))
                    yielder.Yield();
                // The extra turns give a prediction that needs no waiting time to finish first.
                // One that does wait cannot finish before this task ends, so the first entry in
                // the order tells the two cases apart.
                for (int i = 0; i < 10; ++i)
                    yielder.Yield();
                order.push_back("rows");
            });
            // The number is the count of macroblock rows that are final once the task has ended:
            // one after the first task, two after the second.
            reference->AddTask(first, 1);
            reference->AddTask(second, 2);
            // One entry per reference, with the same index as the references. It starts at zero,
            // so nothing is taken as final until the prediction has looked at the tasks.
            uint32_t finalRows[4] = {};
            scheduler
                .EnqueueTask([&](core::AsyncYielder& yielder) {
                    InterTarget target;
                    target.picture = picture.Get();
                    target.references[1] = reference.Get();
                    target.yielder = &yielder;
                    target.scheduler = &scheduler;
                    target.finalRows = finalRows;
                    uint8_t block[16];
                    __atomic_store_n(&predicting, true, __ATOMIC_RELEASE);
                    PredictInterBlock(target, 1, 0, 0, c.y, 4, 4, c.vector, block, 4);
                    order.push_back("predicted");
                })
                .Wait();
            // When the prediction did not wait, this task may still be running and would write to
            // the order vector while it is read or destroyed.
            second.Wait();
            EXPECT_EQ(finalRows[1], c.finalRows) << "block row " << c.y;
            EXPECT_EQ(order.front(), c.waited ? "rows" : "predicted") << "block row " << c.y;
        }
    }
}
}
