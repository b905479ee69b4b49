// The AV1 decoder end to end: IVF streams made by aomenc, SvtAv1EncApp and
// rav1e (tools/make-av1-fixtures) decode, every shown frame, to the planes two
// reference decoders agree on, with one worker or three and with the vector
// kernels or their scalar twins; each stream holds its case, down to the
// block records for the motion and compound tools; failures spread to the
// frames that depend on a damaged one and no further; damaged streams fail
// with the decoder's messages or decode, never more.

#include "vyr/tests/av1/Av1DecoderSupport.h"
#include "vyr/tests/support/VideoStreams.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/VideoException.h"
#include "vyr/video/av1/MotionField.h"
#include "vyr/video/av1/TileDecoder.h"

#include "core/AsyncScheduler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace av1_stream_decode_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;
    using vyr::test::FrameOutcome;
    using vyr::test::PacketList;

    // Each call returns a list of its own, so a test can cut or repeat packets without touching
    // another's.
    PacketList Stream(const std::string& name)
    {
        return vyr::test::ReadIvf("data/av1/" + name + ".ivf");
    }

    // The .frames file: per shown frame its width, height and the CRC-32 of
    // its planes as the reference decoders wrote them.
    std::vector<uint32_t> ReferenceCrcs(const std::string& name)
    {
        const std::vector<uint8_t> text = core::test::ReadDataFile("data/av1/" + name + ".frames");
        std::vector<uint32_t> crcs;
        std::string line;
        // Lines end at a newline only, so a last line without one would not be counted. The frame
        // count check in the decode test would then fail.
        for (uint8_t c : text)
        {
            if (c != '\n')
            {
                line += char(c);
                continue;
            }
            unsigned w = 0, h = 0, crc = 0;
            // All three fields must convert, which skips blank lines. The CRC is hexadecimal: a
            // line "64 48 ff" adds 255. Width and height are read only to get past them.
            if (std::sscanf(line.c_str(), "%u %u %x", &w, &h, &crc) == 3)
                crcs.push_back(crc);
            line.clear();
        }
        return crcs;
    }

    // The name finds both the .ivf and the .frames file; the description appears only in failure
    // messages.
    struct Fixture
    {
        const char* name;
        const char* what;
    };

    // A new entry needs both files under data/av1. If it stands for a particular tool, it also
    // belongs in the tables of the two tests further down that check what the streams contain.
    const Fixture Fixtures[] = {
        {"altref", "hidden alternate references shown from their slots"},
        {"odd-size", "37 x 21"},
        {"superres", "super-resolution"},
        {"resize", "frames of other sizes predicted from scaled references"},
        {"error-resilient", "error-resilient frames"},
        {"film-grain-10bit", "10 bits with film grain"},
        {"monochrome", "monochrome"},
        {"tiles-sb128", "128 x 128 superblocks, 2 x 2 tiles in two tile groups"},
        {"size-1x1", "1 x 1"},
        {"size-3x5", "3 x 5"},
        {"size-66x2", "66 x 2"},
        {"tiles-4x2", "4 x 2 tiles of 64 x 64 superblocks in three tile groups"},
        {"lossless", "lossless"},
        {"quant-matrix", "quantiser matrices"},
        {"delta-q-lf", "delta q and delta loop filter levels"},
        {"screen", "screen content tools"},
        {"restoration", "loop restoration and CDEF"},
        {"ten-bit", "10 bits"},
        {"film-grain-8bit", "8 bits with film grain"},
        {"monochrome-10bit", "10-bit monochrome"},
        {"sb128-filters", "128 x 128 superblocks with deblocking, CDEF, super-resolution and restoration"},
        {"altref-640x360", "640 x 360 in two tile columns with alt-refs and restoration"},
        {"superres-9", "super-resolution of denominator 9, 80 x 24"},
        {"superres-10", "super-resolution of denominator 10, 80 x 24"},
        {"superres-12", "super-resolution of denominator 12, 80 x 24"},
        {"superres-14", "super-resolution of denominator 14, 80 x 24"},
        {"superres-15", "super-resolution of denominator 15, 80 x 24"},
        {"superres-16", "super-resolution of denominator 16, 80 x 24"},
        {"film-grain-3", "film grain test vector 3, 10 bits"},
        {"film-grain-4", "film grain test vector 4, 8 bits"},
        {"film-grain-5", "film grain test vector 5, 10 bits"},
        {"film-grain-6", "film grain test vector 6, 8 bits"},
        {"film-grain-7", "film grain test vector 7, 10 bits"},
        {"film-grain-8", "film grain test vector 8, 8 bits"},
        {"film-grain-9", "film grain test vector 9, 10 bits"},
        {"film-grain-10", "film grain test vector 10, 8 bits"},
        {"film-grain-11", "film grain test vector 11, 10 bits"},
        {"film-grain-12", "film grain test vector 12, 8 bits"},
        {"film-grain-13", "film grain test vector 13, 10 bits"},
        {"film-grain-14", "film grain test vector 14, 8 bits"},
        {"film-grain-15", "film grain test vector 15, 10 bits"},
        {"film-grain-16", "film grain test vector 16, 8 bits"},
        {"resize-fixed", "inter frames at a fixed smaller size than their key frame"},
        {"svt-default", "SVT-AV1 at its default preset"},
        {"svt-fast", "SVT-AV1 at preset 12"},
        {"svt-tiles", "SVT-AV1 in 2 x 2 tiles"},
        {"svt-10bit", "SVT-AV1 at 10 bits"},
        {"rav1e-default", "rav1e at its default speed"},
        {"rav1e-fast", "rav1e at speed 10"},
        {"rav1e-tiles", "rav1e in 2 x 2 tiles"},
        {"rav1e-10bit", "rav1e at 10 bits"},
        {"global-motion", "global motion"},
        {"warped-motion", "local warped motion"},
        {"obmc", "overlapped block motion compensation"},
        {"compound-dist-wtd", "distance-weighted compound"},
        {"compound-diff-wtd", "difference-weighted compound"},
        {"compound-wedge", "wedge compound"},
        {"interintra", "inter-intra compound"},
        {"onesided-comp", "compound of two references on one side"},
    };

    // Runs the whole table three times. One worker against three shows results that depend on task
    // order; vector against scalar kernels shows twins that differ. The expected CRCs are the same
    // in each run, as decoding must be exact to the bit.
    TEST(Av1StreamDecode, StreamsDecodeToTheReferencePlanes)
    {
        struct Run
        {
            uint32_t workers;
            bool vector;
        };
        for (const Run run : {Run{1, true}, Run{3, true}, Run{3, false}})
        {
            // The switch is global, not part of a decoder, so it has to be set before any decoding
            // of this run starts.
            vyr::video::SetVectorKernelsEnabled(run.vector);
            // Declared before the decoder, as are the packets. The decoder takes both by pointer,
            // and being declared last it is destroyed first.
            core::AsyncScheduler scheduler(run.workers);
            for (const Fixture& fixture : Fixtures)
            {
                PacketList packets = Stream(fixture.name);
                const std::vector<uint32_t> expected = ReferenceCrcs(fixture.name);
                AV1Decoder decoder(&packets, &scheduler);
                // Stops here on a mismatch, since the loop below pairs outcomes and CRCs by index.
                ASSERT_EQ(decoder.FrameCount(), expected.size()) << fixture.name;
                const std::vector<FrameOutcome> outcomes = vyr::test::DecodeFrames(decoder, scheduler);
                for (size_t i = 0; i < expected.size(); ++i)
                {
                    // Reported apart from the CRC, so a frame that failed shows the decoder's
                    // message and not only a wrong checksum.
                    EXPECT_TRUE(outcomes[i].decoded) << fixture.name << " frame " << i << ": " << outcomes[i].message;
                    EXPECT_EQ(outcomes[i].crc, expected[i])
                        << fixture.name << " (" << fixture.what << ") frame " << i << ", " << run.workers
                        << " workers" << (run.vector ? "" : ", scalar kernels");
                }
            }
        }
        // The last run left the scalar kernels on, and the setting outlives this test.
        vyr::video::SetVectorKernelsEnabled(true);
    }

    // Decodes more frames than the pools may hold, looks at what is left in the pools, then takes
    // and returns entries by hand to pin down the order of reuse.
    TEST(Av1StreamDecode, TileSetsAndReconstructionContextsAreReusedFromTheDecodersPools)
    {
        core::AsyncScheduler scheduler(3);
        // The stream three times, each copy from its own key frame: more
        // frames than the pools hold.
        const PacketList original = Stream("svt-tiles");
        PacketList packets = original;
        // Inserts from `original`, as a vector cannot take a range of itself for an insert that
        // may reallocate it.
        for (uint32_t copy = 0; copy < 2; ++copy)
            packets.packets.insert(packets.packets.end(), original.packets.begin(), original.packets.end());
        // Counted references held outside the block below, so the pools live on after the decoder
        // and can be examined once its tasks are done.
        core::RCPtr<TileSetPool> tilePool;
        core::RCPtr<ReconstructorPool> contextPool;
        core::RCPtr<FrameGridPool> gridPool;
        uint64_t frames = 0;
        {
            AV1Decoder decoder(&packets, &scheduler);
            tilePool = decoder.TilePool();
            contextPool = decoder.ContextPool();
            gridPool = decoder.GridPool();
            // A new decoder prepares nothing in advance: entries are made when a frame first asks
            // for one.
            EXPECT_EQ(tilePool->IdleCount(), 0u);
            EXPECT_EQ(contextPool->IdleCount(), 0u);
            EXPECT_EQ(gridPool->IdleCount(), 0u);
            const std::vector<FrameOutcome> outcomes = vyr::test::DecodeFrames(decoder, scheduler);
            frames = outcomes.size();
            for (const FrameOutcome& outcome : outcomes)
                EXPECT_TRUE(outcome.decoded) << outcome.message;
        }
        // The decoder waited for every task, so every frame gave back what it
        // took: more frames than the pools hold, yet the pools are bounded.
        ASSERT_GT(frames, uint64_t(TileSetPoolLimit));
        // At least 1 shows that frames give their sets back; the upper bound shows that the pool
        // does not keep more than its limit. The same pair of checks follows for the contexts and
        // the grids.
        EXPECT_GE(tilePool->IdleCount(), 1u);
        EXPECT_LE(tilePool->IdleCount(), uint64_t(TileSetPoolLimit));
        EXPECT_GE(contextPool->IdleCount(), 1u);
        EXPECT_LE(contextPool->IdleCount(), uint64_t(ReconstructorPoolLimit));
        EXPECT_GE(gridPool->IdleCount(), 1u);
        EXPECT_LE(gridPool->IdleCount(), uint64_t(FrameGridPoolLimit));

        // The set given back last comes out first, with its tiles' memory; a
        // set or context is held by one taker until it is given back.
        const uint64_t idleSets = tilePool->IdleCount();
        // The last entry is the one Take hands out next. Its first tile's address is noted now to
        // recognise the set later.
        const TileData* lastTile = tilePool->entries[idleSets - 1][0].get();
        const uint64_t lastCapacity = lastTile->coefficients.Capacity();
        TileSet first = tilePool->Take();
        // One tile for each of the stream's 2 x 2 tiles. The checks below index into the set, so
        // the test stops here on any other count.
        ASSERT_EQ(first.Count(), 4u);
        EXPECT_EQ(first[0].get(), lastTile);
        EXPECT_GT(lastCapacity, 0u);
        // The same capacity as before Take: the coefficient memory came along and was not freed on
        // the way through the pool.
        EXPECT_EQ(first[0]->coefficients.Capacity(), lastCapacity);
        // `first` is still held, so this must be another set, whether one that was idle or one
        // made for the call.
        TileSet second = tilePool->Take();
        for (const std::unique_ptr<TileData>& tile : second)
            for (const std::unique_ptr<TileData>& held : first)
                EXPECT_NE(tile.get(), held.get());
        // Two were taken. The minimum covers a pool that held a single set: 1 - 1 = 0, where 1 - 2
        // would wrap around in unsigned arithmetic. With 5 idle sets it is 5 - 2 = 3.
        EXPECT_EQ(tilePool->IdleCount(), idleSets - std::min<uint64_t>(idleSets, 2));
        // Returned while `second` is still out, so the next Take must yield this very set.
        tilePool->GiveBack(std::move(first));
        EXPECT_EQ(tilePool->Take()[0].get(), lastTile);

        std::unique_ptr<TileReconstructor> a = contextPool->Take();
        ASSERT_NE(a, nullptr);
        // A plain address, kept because `a` is empty once it has been moved back into the pool.
        const TileReconstructor* taken = a.get();
        std::unique_ptr<TileReconstructor> b = contextPool->Take();
        EXPECT_NE(b.get(), taken);
        contextPool->GiveBack(std::move(a));
        EXPECT_EQ(contextPool->Take().get(), taken);
    }

    // The first frame header of a stream and the sequence header before it.
    void FirstFrameHeader(const PacketList& packets, SequenceHeader& sequence, FrameHeader& header)
    {
        // Slots as they are before anything is decoded, which is enough for a stream that opens
        // with a key frame.
        RefSlotInfo slots[8];
        const Bytes& packet = packets.packets[0];
        // Walks the OBUs of the first packet only. The length ReadObuHeader returns spans header
        // and payload, so adding it lands on the next OBU.
        for (uint64_t offset = 0; offset < packet.size();)
        {
            ObuHeader obu;
            const uint64_t rest = packet.size() - offset;
            const uint64_t length = ReadObuHeader(packet.data() + offset, rest, rest, obu);
            // The reader covers this OBU's payload alone, so a header cannot run on into the OBU
            // behind it.
            BitReader bits{packet.data() + offset + obu.headerSize, obu.payloadSize, 0};
            offset += length;
            if (obu.obu_type == ObuSequenceHeader)
                ParseSequenceHeader(bits, sequence);
            if (obu.obu_type == ObuFrameHeader || obu.obu_type == ObuFrame)
            {
                ParseFrameHeader(bits, sequence, slots, header, false);
                // The sequence header came earlier in the packet and has been stored by now; the
                // frame header could not be parsed without it.
                return;
            }
        }
        // Leaves this function only, which is why the results are out parameters and the caller
        // asks for fatal failures afterwards.
        FAIL() << "no frame header";
    }

    // First checks after a full decode that the pooled grids have the frame's size, then builds
    // frame jobs by hand to follow single sets from job to job.
    TEST(Av1StreamDecode, EachFrameJobHoldsItsOwnGridSetFromTheDecodersPool)
    {
        PacketList packets = Stream("svt-tiles");
        core::AsyncScheduler scheduler(3);
        core::RCPtr<FrameGridPool> gridPool;
        {
            AV1Decoder decoder(&packets, &scheduler);
            gridPool = decoder.GridPool();
            const std::vector<FrameOutcome> outcomes = vyr::test::DecodeFrames(decoder, scheduler);
            ASSERT_GT(outcomes.size(), 1u);
            for (const FrameOutcome& outcome : outcomes)
                EXPECT_TRUE(outcome.decoded) << outcome.message;
        }
        // More frames than sets: the sets were reused, each kept at its
        // frame's size.
        SequenceHeader sequence;
        FrameHeader header;
        FirstFrameHeader(packets, sequence, header);
        // A fatal failure in the helper does not end this test by itself, and without this check
        // an unfilled header would be used below.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // One cell per mode info unit of the frame. The product is widened to 64 bits before it is
        // formed.
        const uint64_t cells = uint64_t(header.MiRows) * header.MiCols;
        ASSERT_GE(gridPool->IdleCount(), 1u);
        ASSERT_LE(gridPool->IdleCount(), uint64_t(FrameGridPoolLimit));
        const FrameGridSet* lastSet = gridPool->entries[gridPool->IdleCount() - 1].get();
        // Capacity, not count: the set is idle, and what matters is that its memory was kept.
        EXPECT_GE(lastSet->blockGrid.Capacity(), cells);
        EXPECT_GE(lastSet->TxTypes.Capacity(), cells);

        // Jobs in flight at once hold distinct sets; a job that ends gives
        // its set back and the next job takes that one, memory and all.
        AV1Decoder decoder(&packets, &scheduler);
        // Empty data will do, as these jobs are set up but no tile of theirs is parsed.
        const core::RCPtr<vyr::video::CountedBytes> data{new vyr::video::CountedBytes};
        RefSlotInfo slots[8];
        core::RCPtr<RefFrame> frames[8];
        const vyr::video::ChainedDecoder::PacketTicket ticket{0, 0};
        // The job takes its grid set on construction; `third` below already holds one before its
        // SetUpFrame runs.
        core::RCPtr<AV1Decoder::FrameJob> first(new AV1Decoder::FrameJob(&decoder, ticket, data, sequence, header,
                                                                         slots, frames));
        core::RCPtr<AV1Decoder::FrameJob> second(new AV1Decoder::FrameJob(&decoder, ticket, data, sequence, header,
                                                                          slots, frames));
        first->SetUpFrame();
        second->SetUpFrame();
        // Fatal, since the rest of the test follows one set by its address and means nothing if
        // both jobs share it.
        ASSERT_NE(first->grids.get(), second->grids.get());
        EXPECT_NE(first->blockGrid.Data(), second->blockGrid.Data());
        EXPECT_NE(first->cdefIndex.Data(), second->cdefIndex.Data());
        EXPECT_EQ(first->blockGrid.Count(), cells);
        // The new decoder's pool started empty and both sets are in use, so nothing is idle.
        EXPECT_EQ(decoder.GridPool()->IdleCount(), 0u);
        // Both addresses are noted before the job is dropped, to compare with those of the job
        // that comes next.
        const FrameGridSet* firstSet = first->grids.get();
        const BlockInfo* const* firstCells = first->blockGrid.Data();
        // Drops the only reference this test holds. The job's end puts its set into the pool,
        // which the count of 1 confirms.
        first = core::RCPtr<AV1Decoder::FrameJob>();
        EXPECT_EQ(decoder.GridPool()->IdleCount(), 1u);
        core::RCPtr<AV1Decoder::FrameJob> third(new AV1Decoder::FrameJob(&decoder, ticket, data, sequence, header,
                                                                         slots, frames));
        EXPECT_EQ(third->grids.get(), firstSet);
        EXPECT_EQ(decoder.GridPool()->IdleCount(), 0u);
        third->SetUpFrame();
        // Same size: the memory stays, and what the parse reads first is
        // cleared again.
        EXPECT_EQ(third->blockGrid.Data(), firstCells);
        // Null is the mark of a cell no block covers yet. A pointer left from the first job would
        // lead to a block of a frame that is gone.
        for (uint64_t i = 0; i < cells; ++i)
            ASSERT_EQ(third->blockGrid[i], nullptr) << i;
        // The starting value is 255 and not 0, so clearing this grid with zeros would not do.
        for (uint64_t i = 0; i < third->cdefIndex.Count(); ++i)
            ASSERT_EQ(third->cdefIndex[i], 255) << i;
    }

    // Every frame asked for at once, on one worker: the packets are all read at the start, but a
    // frame is set up (its grids, tiles and coefficients taken) only once the frame FramesAhead
    // before it is reconstructed, so no more grid sets are ever made than that allows, and every
    // frame still decodes to the reference.
    TEST(Av1StreamDecode, FramesAreSetUpOnlyAFewAheadOfTheirReconstruction)
    {
        PacketList packets = Stream("altref-640x360");
        const std::vector<uint32_t> expected = ReferenceCrcs("altref-640x360");
        // One worker makes it likeliest that setup runs ahead of reconstruction, as both compete
        // for the same thread.
        core::AsyncScheduler scheduler(1);
        core::RCPtr<FrameGridPool> gridPool;
        core::RCPtr<TileSetPool> tilePool;
        std::vector<FrameOutcome> outcomes;
        {
            // The block ends the decoder, so the sets are back in their pools when they are
            // counted.
            AV1Decoder decoder(&packets, &scheduler);
            gridPool = decoder.GridPool();
            tilePool = decoder.TilePool();
            outcomes = vyr::test::DecodeFrames(decoder, scheduler);
        }
        ASSERT_EQ(outcomes.size(), expected.size());
        // With fewer frames than the pool's limit, the bound checked at the end could hold without
        // any throttling.
        ASSERT_GT(outcomes.size(), uint64_t(FrameGridPoolLimit));
        for (uint64_t f = 0; f < outcomes.size(); ++f)
        {
            ASSERT_TRUE(outcomes[f].decoded) << f << ": " << outcomes[f].message;
            EXPECT_EQ(outcomes[f].crc, expected[f]) << f;
        }
        // The frame being reconstructed, the ones set up after it, and one
        // whose job is still ending.
        EXPECT_LE(gridPool->IdleCount(), uint64_t(FramesAhead) + 1);
        EXPECT_LE(tilePool->IdleCount(), uint64_t(FramesAhead) + 1);
    }
}

namespace
{
    // The last OBU of the packet keeps only `keep` bytes of its payload; its
    // size field is rewritten in place (leb128 of the same length).
    void CutLastObu(Bytes& packet, uint64_t keep)
    {
        // Needs a packet whose last OBU has a size field, and a `keep` no larger than its payload:
        // the final resize would otherwise lengthen the packet with zeros.
        uint64_t offset = 0;
        for (;;)
        {
            ObuHeader obu;
            const uint64_t rest = packet.size() - offset;
            const uint64_t length = ReadObuHeader(packet.data() + offset, rest, rest, obu);
            // Another OBU follows, so this one is left as it is.
            if (offset + length < packet.size())
            {
                offset += length;
                continue;
            }
            // The size field starts behind the header byte and, if present, the extension byte.
            // What remains of the header size is the length of the field.
            const uint64_t field = offset + 1 + obu.obu_extension_flag;
            const uint64_t fieldLength = obu.headerSize - 1 - obu.obu_extension_flag;
            // Seven bits per byte, lowest first, with the top bit set on all but the last byte.
            // Keeping 30 in a two-byte field gives 0x9E, 0x00: a padded form that leaves the
            // header length unchanged.
            for (uint64_t k = 0; k < fieldLength; ++k)
                packet[field + k] = uint8_t(((keep >> (7 * k)) & 0x7F) | (k + 1 < fieldLength ? 0x80 : 0));
            packet.resize(offset + obu.headerSize + keep);
            return;
        }
    }

    // Damages the second frame of a stream that is played twice, then checks each side of the
    // failure: the frame before it, the frame itself, those predicted from it, and the second
    // copy.
    TEST(Av1StreamDecode, AFailedFrameFailsTheFramesThatDependOnItUntilTheNextKeyFrame)
    {
        const PacketList original = Stream("odd-size");
        const std::vector<uint32_t> crcs = ReferenceCrcs("odd-size");
        PacketList packets = original;
        // The stream twice: the second starts at a key frame of its own.
        packets.packets.insert(packets.packets.end(), original.packets.begin(), original.packets.end());
        // Taken after the insert above, which may move the packets and would leave an earlier
        // reference dangling.
        Bytes& damaged = packets.packets[1];
        // The frame header stays; its tile loses all but a few bytes.
        CutLastObu(damaged, 30);
        AV1Decoder decoder(&packets, &SharedAv1Scheduler());
        const std::vector<FrameOutcome> outcomes = vyr::test::DecodeFrames(decoder, SharedAv1Scheduler());
        // Two copies of four frames. The loops below rely on these positions.
        ASSERT_EQ(outcomes.size(), 8u);
        EXPECT_TRUE(outcomes[0].decoded);
        EXPECT_EQ(outcomes[0].crc, crcs[0]);
        // The damaged frame's own message, kept by its packet.
        EXPECT_EQ(outcomes[1].kind, "BadFormat");
        // The frame that is damaged reports its own cause; the general message about dependencies
        // is for the frames after it.
        EXPECT_EQ(outcomes[1].message, "a tile is cut short");
        for (size_t i = 2; i < 4; ++i)
        {
            EXPECT_EQ(outcomes[i].kind, "BadFormat") << i;
            EXPECT_EQ(outcomes[i].message, "a frame this one depends on could not be decoded") << i;
        }
        // The second copy opens with a key frame, which needs none of the failed ones, so frames 4
        // to 7 must match CRCs 0 to 3 exactly.
        for (size_t i = 4; i < 8; ++i)
        {
            EXPECT_TRUE(outcomes[i].decoded) << i << ": " << outcomes[i].message;
            EXPECT_EQ(outcomes[i].crc, crcs[i - 4]) << i;
        }
    }
}

namespace
{
    // Every frame decodes or fails with a BadFormat message of the decoder.
    void CheckDamagedStream(PacketList& packets, const std::string& what)
    {
        // Only UnsupportedCodec is expected to escape. Any other exception leaves this function
        // and fails the test that called it.
        try
        {
            AV1Decoder decoder(&packets, &SharedAv1Scheduler());
            const std::vector<FrameOutcome> outcomes = vyr::test::DecodeFrames(decoder, SharedAv1Scheduler());
            for (size_t i = 0; i < outcomes.size(); ++i)
            {
                // A damaged frame may still decode, and then its picture is not compared: changed
                // input has no reference.
                if (outcomes[i].decoded)
                    continue;
                // The kind tells a refusal of the stream from any other error, which would mean
                // that damage got past the decoder's own checks.
                EXPECT_EQ(outcomes[i].kind, "BadFormat") << what << " frame " << i << ": " << outcomes[i].message;
                EXPECT_FALSE(outcomes[i].message.empty()) << what << " frame " << i;
            }
        }
        catch (const vyr::video::UnsupportedCodec&)
        {
            // A changed profile in the first sequence header.
        }
    }

    // Two parts: every kind of truncation on a small stream, then random changes on six larger
    // ones.
    TEST(Av1StreamDecode, DamagedStreamsFailWithTheirMessagesOrDecode)
    {
        const PacketList small = Stream("odd-size");
        // The first packet, with the sequence header and the key frame, is cut at each length from
        // 0 to one byte short of whole; the second at every third length, to save time.
        for (size_t packet = 0; packet < 2; ++packet)
            for (size_t length = 0; length < small.packets[packet].size(); length += packet == 0 ? 1 : 3)
            {
                PacketList packets = small;
                packets.packets[packet].resize(length);
                CheckDamagedStream(packets, "packet " + std::to_string(packet) + " cut to " + std::to_string(length));
            }

        // A fixed seed, so the round named in a failure message makes the same damage on the next
        // run.
        core::test::SeededRandom random{0x2545F4914F6CDD1Dull};
        const char* const names[] = {"altref", "tiles-4x2", "film-grain-10bit", "resize", "superres", "screen"};
        // Read once and copied for each round, since the changes are made in place.
        std::vector<PacketList> originals;
        for (const char* name : names)
            originals.push_back(Stream(name));
        // Round n uses stream n modulo 6: round 8 damages "film-grain-10bit". 200 rounds give each
        // stream 33 or 34 turns.
        for (int round = 0; round < 200; ++round)
        {
            PacketList packets = originals[size_t(round) % originals.size()];
            std::string what = std::string(names[size_t(round) % originals.size()]) + " round " + std::to_string(round);
            // The changes add up, and two may hit the same packet, so a swapped packet can also be
            // cut or have bits flipped.
            for (int change = 0; change < 3; ++change)
            {
                Bytes& packet = packets.packets[random.Below(packets.packets.size())];
                // An earlier change may have emptied this packet, and the cases below pick a byte
                // at random, which needs at least one.
                if (packet.empty())
                    continue;
                switch (random.Below(6))
                {
                case 0:
                    // The + 1 lets the full length be drawn too, which leaves the packet whole.
                    packet.resize(random.Below(packet.size() + 1));
                    break;
                case 1:
                    // Four single-bit flips at independent places. Should two meet on the same
                    // bit, they cancel out.
                    for (int n = 0; n < 4; ++n)
                        packet[random.Below(packet.size())] ^= uint8_t(1u << random.Below(8));
                    break;
                case 2:
                {
                    // A forged OBU of any type at the start.
                    Bytes payload(random.Below(24));
                    for (uint8_t& b : payload)
                        b = uint8_t(random.Below(256));
                    // The type is drawn from the whole four-bit range, reserved values included.
                    // The forged OBU is well formed on the outside, so the decoder gets as far as
                    // its random payload.
                    const Bytes forged = Obu(uint32_t(random.Below(16)), payload, true, random.Below(4) == 0,
                                             uint32_t(random.Below(8)), uint32_t(random.Below(4)));
                    // The packet's own OBUs stay complete behind the forged one, so the decoder
                    // meets them in whatever state the forged one left.
                    packet.insert(packet.begin(), forged.begin(), forged.end());
                    break;
                }
                // The range shrinks with the packet: 20 bytes allow offsets 8 to 19, and 100 bytes
                // allow 8 to 39. A packet of 8 bytes or fewer is left alone.
                case 3:
                    // Tile group headers and tile size fields sit early in the
                    // tile data: bytes 8 to 40.
                    if (packet.size() > 8)
                        packet[8 + random.Below(std::min<size_t>(32, packet.size() - 8))] = uint8_t(random.Below(256));
                    break;
                case 4:
                    // Sequence and frame header fields, sizes among them.
                    packet[random.Below(std::min<size_t>(16, packet.size()))] = uint8_t(random.Below(256));
                    break;
                default:
                    // Puts two packets out of order, so headers refer to slots that hold another
                    // frame or none. A packet may also draw itself, which changes nothing.
                    std::swap(packet, packets.packets[random.Below(packets.packets.size())]);
                    break;
                }
            }
            CheckDamagedStream(packets, what);
        }
    }
}

namespace
{
    // The headers of a stream as the packet walk parses them.
    struct StreamHeaders
    {
        // The sequence header read last. The checks run after the walk and pair it with every
        // frame, which suits streams that keep one configuration.
        SequenceHeader sequence;
        std::vector<FrameHeader> frames;
    };

    StreamHeaders WalkHeaders(const PacketList& packets)
    {
        StreamHeaders walk;
        // Carried through the whole stream, because a frame header may take its size and other
        // state from a reference slot.
        RefSlotInfo slots[8];
        for (const Bytes& packet : packets.packets)
            for (uint64_t offset = 0; offset < packet.size();)
            {
                ObuHeader obu;
                const uint64_t rest = packet.size() - offset;
                const uint64_t length = ReadObuHeader(packet.data() + offset, rest, rest, obu);
                BitReader bits{packet.data() + offset + obu.headerSize, obu.payloadSize, 0};
                offset += length;
                if (obu.obu_type == ObuSequenceHeader)
                    ParseSequenceHeader(bits, walk.sequence);
                if (obu.obu_type != ObuFrameHeader && obu.obu_type != ObuFrame)
                    continue;
                FrameHeader header;
                ParseFrameHeader(bits, walk.sequence, slots, header, false);
                // Must follow each header before the next is parsed, as the next one may refer to
                // a slot this frame refreshes.
                UpdateRefSlots(header, slots);
                // Headers that only show an existing frame are kept too; the checks for shown
                // slots look for exactly those.
                walk.frames.push_back(header);
            }
        return walk;
    }

    // Guards the decode test against fixtures that pass without exercising their tool. It parses
    // headers only, and one matching frame in a stream is enough.
    TEST(Av1StreamDecode, EveryStreamHoldsTheCaseItIsNamedFor)
    {
        using Check = bool (*)(const SequenceHeader&, const FrameHeader&);
        // The check is a plain function pointer, so the lambdas in the table cannot capture
        // anything.
        struct Case
        {
            const char* name;
            const char* what;
            Check check;
        };
        // Widths are compared with the sequence maximum, which is stored minus 1. The "resize"
        // check also skips a width of 0, so a header that carries no size is not taken for a
        // smaller frame.
        const Case cases[] = {
            {"altref", "a frame shown from a slot", [](const SequenceHeader&, const FrameHeader& h) { return h.show_existing_frame != 0; }},
            {"superres", "super-resolution", [](const SequenceHeader&, const FrameHeader& h) { return h.use_superres != 0; }},
            {"resize", "a frame smaller than the first", [](const SequenceHeader& s, const FrameHeader& h) { return h.FrameWidth != 0 && h.FrameWidth < s.max_frame_width_minus_1 + 1; }},
            {"error-resilient", "error-resilient inter frames", [](const SequenceHeader&, const FrameHeader& h) { return h.error_resilient_mode && h.frame_type == InterFrame; }},
            {"film-grain-10bit", "10-bit film grain", [](const SequenceHeader& s, const FrameHeader& h) { return s.BitDepth == 10 && h.film_grain_params.apply_grain; }},
            {"film-grain-8bit", "8-bit film grain", [](const SequenceHeader& s, const FrameHeader& h) { return s.BitDepth == 8 && h.film_grain_params.apply_grain; }},
            {"monochrome", "monochrome", [](const SequenceHeader& s, const FrameHeader&) { return s.mono_chrome != 0; }},
            {"monochrome-10bit", "10-bit monochrome", [](const SequenceHeader& s, const FrameHeader&) { return s.mono_chrome && s.BitDepth == 10; }},
            {"tiles-sb128", "128 x 128 superblocks in 2 x 2 tiles", [](const SequenceHeader& s, const FrameHeader& h) { return s.use_128x128_superblock && h.TileCols == 2 && h.TileRows == 2; }},
            {"tiles-4x2", "4 x 2 tiles", [](const SequenceHeader& s, const FrameHeader& h) { return !s.use_128x128_superblock && h.TileCols == 4 && h.TileRows == 2; }},
            {"lossless", "lossless frames", [](const SequenceHeader&, const FrameHeader& h) { return h.CodedLossless != 0; }},
            {"quant-matrix", "quantiser matrices", [](const SequenceHeader&, const FrameHeader& h) { return h.using_qmatrix != 0; }},
            {"delta-q-lf", "delta q and delta loop filter levels", [](const SequenceHeader&, const FrameHeader& h) { return h.delta_q_present && h.delta_lf_present; }},
            {"screen", "screen content tools with intra block copy", [](const SequenceHeader&, const FrameHeader& h) { return h.allow_screen_content_tools && h.allow_intrabc; }},
            {"restoration", "loop restoration and CDEF", [](const SequenceHeader& s, const FrameHeader& h) { return s.enable_cdef && h.UsesLr; }},
            {"ten-bit", "10 bits", [](const SequenceHeader& s, const FrameHeader&) { return s.BitDepth == 10; }},
            {"resize-fixed", "an inter frame smaller than the key frame", [](const SequenceHeader& s, const FrameHeader& h) { return h.frame_type == InterFrame && h.FrameWidth < s.max_frame_width_minus_1 + 1; }},
            {"svt-default", "a hidden frame shown from its slot", [](const SequenceHeader&, const FrameHeader& h) { return h.show_existing_frame != 0; }},
            {"svt-fast", "a hidden frame shown from its slot", [](const SequenceHeader&, const FrameHeader& h) { return h.show_existing_frame != 0; }},
            {"svt-tiles", "2 x 2 tiles", [](const SequenceHeader&, const FrameHeader& h) { return h.TileCols == 2 && h.TileRows == 2; }},
            {"svt-10bit", "10-bit inter frames", [](const SequenceHeader& s, const FrameHeader& h) { return s.BitDepth == 10 && h.frame_type == InterFrame; }},
            {"rav1e-default", "a hidden frame shown from its slot", [](const SequenceHeader&, const FrameHeader& h) { return h.show_existing_frame != 0; }},
            {"rav1e-fast", "a hidden frame shown from its slot", [](const SequenceHeader&, const FrameHeader& h) { return h.show_existing_frame != 0; }},
            {"rav1e-tiles", "2 x 2 tiles", [](const SequenceHeader&, const FrameHeader& h) { return h.TileCols == 2 && h.TileRows == 2; }},
            {"rav1e-10bit", "10-bit inter frames", [](const SequenceHeader& s, const FrameHeader& h) { return s.BitDepth == 10 && h.frame_type == InterFrame; }},
            {"sb128-filters", "128 x 128 superblocks with super-resolution and restoration", [](const SequenceHeader& s, const FrameHeader& h) { return s.use_128x128_superblock && h.use_superres && h.UsesLr && (h.loop_filter_level[0] || h.loop_filter_level[1]); }},
        };
        // The coded width is the full width times 8 over the denominator, so 16 halves it. The
        // denominator must match the number in the stream's name.
        for (int d : {9, 10, 12, 14, 15, 16})
        {
            const StreamHeaders walk = WalkHeaders(Stream("superres-" + std::to_string(d)));
            bool found = false;
            for (const FrameHeader& header : walk.frames)
                found = found || (header.use_superres && header.SuperresDenom == uint32_t(d));
            EXPECT_TRUE(found) << "superres-" << d << " has no frame of that denominator";
        }
        // By the descriptions in the fixture table, odd vectors have 10 bits and even ones 8:
        // vector 5 must show grain at 10 bits, vector 6 at 8.
        for (int n = 3; n <= 16; ++n)
        {
            const StreamHeaders walk = WalkHeaders(Stream("film-grain-" + std::to_string(n)));
            bool found = false;
            for (const FrameHeader& header : walk.frames)
                found = found || (header.film_grain_params.apply_grain && walk.sequence.BitDepth == (n % 2 ? 10u : 8u));
            EXPECT_TRUE(found) << "film-grain-" << n << " has no frame with grain";
        }
        // Each stream is read and walked anew, so slots and sequence header of one case do not
        // reach the next.
        for (const Case& c : cases)
        {
            const StreamHeaders walk = WalkHeaders(Stream(c.name));
            bool found = false;
            for (const FrameHeader& header : walk.frames)
                found = found || c.check(walk.sequence, header);
            EXPECT_TRUE(found) << c.name << " has no frame of " << c.what;
        }
    }
}

namespace
{
    // No particular outcome is asked for. The test only holds the stream to the same terms as a
    // damaged one.
    TEST(Av1StreamDecode, ALargeScaleTileStreamFailsWithAMessageOrDecodes)
    {
        // Large-scale tile coding writes tiles that an ordinary decoder does
        // not read (aomdec refuses them outside its own mode of that name).
        // Nothing in the stream says so: each frame fails as a damaged one
        // would, or decodes.
        PacketList packets = Stream("large-scale-tile");
        CheckDamagedStream(packets, "large-scale-tile");
    }

    TEST(Av1StreamDecode, AnAnnexBStreamIsNoRunOfObusAndIsRefused)
    {
        // Its packets start with length fields, which read as OBU headers
        // with the forbidden bit: the scan lists no frame, and a packet
        // decoded anyway is refused.
        PacketWalker walker(Stream("annexb").packets);
        // The scan must come through without an exception and simply find nothing to list.
        EXPECT_EQ(walker.decoder->FrameCount(), 0u);
        // The walker hands each packet to the decoder directly, past the empty frame list, so the
        // refusal comes from decoding and not from the scan.
        for (uint64_t i = 0; i < walker.packets.packets.size(); ++i)
            EXPECT_EQ(walker.Decode(i, nullptr).refusal, "BadFormat: an OBU of the forbidden bit") << i;
    }
}

namespace
{
    // Every coded block of every frame of a stream, as the decoder's parse
    // stage records it (the parse alone, frame after frame, with the
    // reference slots the stream keeps): f(frame job, block).
    template <typename F>
    void ForEachBlock(const std::string& name, F f)
    {
        // Drives the decoder's frame jobs by hand through their parse stage, without
        // reconstruction, and repeats the bookkeeping later frames depend on: probabilities,
        // motion vectors and reference slots.
        PacketList packets = Stream(name);
        // Not asked for any frame. It is the owner the jobs need, with the pools they take their
        // sets from, so it has to outlive them.
        AV1Decoder decoder(&packets, &SharedAv1Scheduler());
        const core::RCPtr<vyr::video::CountedBytes> data{new vyr::video::CountedBytes};
        SequenceHeader sequence;
        // Two arrays that describe the same eight slots: `slots` holds what headers are parsed
        // with, `frames` what block parsing reads. Updating one without the other would pair a
        // header with the wrong reference.
        RefSlotInfo slots[8];
        core::RCPtr<RefFrame> frames[8];
        // The frame still waiting for tile groups, null between frames.
        core::RCPtr<AV1Decoder::FrameJob> job;
        // Runs once the last tile group of a frame has arrived: set up, parse, save what later
        // frames read, report the blocks, refresh the slots, drop the job.
        auto parse = [&] {
            // A new object per frame, since earlier ones may still sit in reference slots.
            core::RCPtr<RefFrame> frame(new RefFrame);
            frame->miCols = job->frameHeader.MiCols;
            frame->miRows = job->frameHeader.MiRows;
            frame->bitDepth = int32_t(sequence.BitDepth);
            frame->subsamplingX = int32_t(sequence.subsampling_x);
            frame->subsamplingY = int32_t(sequence.subsampling_y);
            frame->planeCount = int32_t(sequence.NumPlanes);
            // Attached before the job is set up and its tiles are parsed, so both can rely on the
            // frame being there.
            job->refFrame = frame;
            job->SetUpFrame();
            // One tile after another on this thread, so the callback needs no locking.
            for (const std::unique_ptr<TileData>& tile : job->tiles)
                TileDecoder(job->frameState, *tile).DecodeTile();
            const FrameHeader& header = job->frameHeader;
            // Later frames inherit the probabilities of the tile the header names, as they stood
            // after its last block. With the update switched off, or a tile number outside the
            // frame, they inherit those this frame started from.
            const uint16_t* cdfs = header.disable_frame_end_update_cdf || header.context_update_tile_id >= job->tiles.Count()
                                       ? job->cdfs.values
                                       : job->tiles[header.context_update_tile_id]->cdfs.values;
            std::memcpy(frame->SavedCdfs, cdfs, sizeof(frame->SavedCdfs));
            // Needs the finished block records, so it comes after the tile loop. Later frames
            // project their motion candidates from what it stores.
            SaveMotionVectors(job->frameState, *frame);
            // Marked as parsed only after the probabilities and motion vectors are stored, so
            // whoever relies on the mark finds both complete.
            frame->parsed.Finish();
            const uint64_t cols = header.MiCols;
            for (uint64_t i = 0; i < job->blockGrid.Count(); ++i)
            {
                const BlockInfo* block = job->blockGrid[i];
                // Every cell a block covers points to the same record, so a block is reported only
                // at its top left cell. With 20 columns, a block at row 2, column 3 counts at
                // index 43 and is passed over at 44.
                if (block != nullptr && block->MiRow * cols + block->MiCol == i)
                    f(*job, *block);
            }
            // Bit i of the flags refreshes slot i: flags of 5 store the frame in slots 0 and 2.
            // Several slots may share one frame.
            for (uint32_t i = 0; i < 8; ++i)
                if ((header.refresh_frame_flags >> i) & 1)
                    frames[i] = frame;
            UpdateRefSlots(header, slots);
            // Comes after the callbacks, because the blocks they receive live in the job's memory.
            // Dropping it also returns its pooled sets before the next frame asks for some.
            job = core::RCPtr<AV1Decoder::FrameJob>();
        };
        for (uint64_t p = 0; p < packets.packets.size(); ++p)
        {
            const Bytes& packet = packets.packets[p];
            for (uint64_t offset = 0; offset < packet.size();)
            {
                ObuHeader obu;
                const uint64_t rest = packet.size() - offset;
                const uint64_t length = ReadObuHeader(packet.data() + offset, rest, rest, obu);
                const uint8_t* payload = packet.data() + offset + obu.headerSize;
                BitReader bits{payload, obu.payloadSize, 0};
                offset += length;
                if (obu.obu_type == ObuSequenceHeader)
                    ParseSequenceHeader(bits, sequence);
                // AddTileGroup returns true when the frame has all its tiles. A tile group with no
                // frame header before it finds no job and is passed over.
                if (obu.obu_type == ObuTileGroup && !job.IsNull() && job->AddTileGroup(payload, obu.payloadSize))
                    parse();
                if (obu.obu_type != ObuFrameHeader && obu.obu_type != ObuFrame)
                    continue;
                FrameHeader header;
                ParseFrameHeader(bits, sequence, slots, header, false);
                // Codes no blocks of its own, so there is nothing to parse or report.
                if (header.show_existing_frame)
                {
                    // Showing a key frame again refreshes all eight slots with it, as if it had
                    // just been decoded. For other frame types the slots keep what they hold.
                    if (header.frame_type == KeyFrame)
                        for (core::RCPtr<RefFrame>& slot : frames)
                            slot = frames[header.frame_to_show_map_idx & 7];
                    UpdateRefSlots(header, slots);
                    continue;
                }
                // Gets the slots as they are before this frame refreshes any, since those are the
                // references it predicts from.
                job = core::RCPtr<AV1Decoder::FrameJob>(new AV1Decoder::FrameJob(
                    &decoder, vyr::video::ChainedDecoder::PacketTicket{p, 0}, data, sequence, header, slots, frames));
                // Tile data starts at the next whole byte after the header: a position of 83 bits
                // gives 11 bytes, and so does 88.
                const uint64_t headerBytes = (bits.position + 7) >> 3;
                // An ObuFrame carries its first tile group right behind the header. If that is not
                // the last group, the job waits for ObuTileGroup units.
                if (obu.obu_type == ObuFrame && job->AddTileGroup(payload + headerBytes, obu.payloadSize - headerBytes))
                    parse();
            }
        }
    }

    bool PredictsFromAScaledReference(const AV1Decoder::FrameJob& job, const BlockInfo& b)
    {
        // Intra block copy predicts from the current frame, and a reference of 0 or below is no
        // earlier frame. Past this point the index RefFrame[0] - 1 cannot be negative.
        if (!b.is_inter || b.use_intrabc || b.RefFrame[0] <= 0)
            return false;
        const FrameHeader& h = job.frameHeader;
        // From the block's reference name to the slot the frame header assigned to it. The mask
        // keeps the index within the eight slots.
        const RefSlotInfo& slot = job.refSlots[h.ref_frame_idx[b.RefFrame[0] - 1] & 7];
        // The upscaled width is compared, as super-resolution narrows only the coded frame and
        // references are kept at full width. Only the block's first reference is looked at.
        return slot.RefUpscaledWidth != h.UpscaledWidth || slot.RefFrameHeight != h.FrameHeight;
    }

    // The motion, compound and screen content tools and scaled prediction,
    // each seen in a block of its stream.
    TEST(Av1StreamDecode, EveryToolStreamHasABlockOfItsTool)
    {
        using Check = bool (*)(const AV1Decoder::FrameJob&, const BlockInfo&);
        // As in the header test, but the check sees one block and its job, for tools that a frame
        // header merely permits and a block has to choose.
        struct Case
        {
            const char* name;
            const char* what;
            Check check;
        };
        // A second reference above 0 marks a compound block and exactly 0 an inter-intra one, so
        // the compound type is looked at only for the former. For "onesided-comp" references 1 to
        // 4 count as one direction and 5 up as the other: 1 with 4 matches, 1 with 7 does not.
        const Case cases[] = {
            {"screen", "intra block copy", [](const AV1Decoder::FrameJob&, const BlockInfo& b) { return b.use_intrabc != 0; }},
            {"screen", "a luma palette", [](const AV1Decoder::FrameJob&, const BlockInfo& b) { return b.PaletteSizeY != 0; }},
            {"resize", "prediction from a reference of another size", PredictsFromAScaledReference},
            {"resize-fixed", "prediction from a reference of another size", PredictsFromAScaledReference},
            {"global-motion", "a global motion block of a non-identity model", [](const AV1Decoder::FrameJob& j, const BlockInfo& b) { return b.is_inter && !b.use_intrabc && (b.YMode == 16 || b.YMode == 24) && b.RefFrame[0] > 0 && j.frameHeader.GmType[b.RefFrame[0]] != GmIdentity; }},
            {"warped-motion", "local warp", [](const AV1Decoder::FrameJob&, const BlockInfo& b) { return b.is_inter && b.motion_mode == 2; }},
            {"obmc", "OBMC", [](const AV1Decoder::FrameJob&, const BlockInfo& b) { return b.is_inter && b.motion_mode == 1; }},
            {"compound-dist-wtd", "distance-weighted compound", [](const AV1Decoder::FrameJob&, const BlockInfo& b) { return b.RefFrame[1] > 0 && b.compound_type == 4; }},
            {"compound-diff-wtd", "difference-weighted compound", [](const AV1Decoder::FrameJob&, const BlockInfo& b) { return b.RefFrame[1] > 0 && b.compound_type == 1; }},
            {"compound-wedge", "wedge compound", [](const AV1Decoder::FrameJob&, const BlockInfo& b) { return b.RefFrame[1] > 0 && b.compound_type == 0; }},
            {"interintra", "inter-intra", [](const AV1Decoder::FrameJob&, const BlockInfo& b) { return b.RefFrame[1] == 0 && b.interintra; }},
            {"interintra", "wedge inter-intra", [](const AV1Decoder::FrameJob&, const BlockInfo& b) { return b.RefFrame[1] == 0 && b.interintra && b.wedge_interintra; }},
            {"onesided-comp", "compound of two references of one direction", [](const AV1Decoder::FrameJob&, const BlockInfo& b) { return b.RefFrame[1] > 0 && (b.RefFrame[0] < 5) == (b.RefFrame[1] < 5); }},
        };
        for (const Case& c : cases)
        {
            bool found = false;
            // Tells a stream whose parse reported nothing from one that was parsed but lacks the
            // tool.
            uint64_t blocks = 0;
            // Parses the whole stream for each case, so "screen" and "interintra" are walked
            // twice, once for each of their tools.
            ForEachBlock(c.name, [&](const AV1Decoder::FrameJob& job, const BlockInfo& block) {
                ++blocks;
                found = found || c.check(job, block);
            });
            EXPECT_NE(blocks, 0u) << c.name;
            EXPECT_TRUE(found) << c.name << " has no block of " << c.what;
        }
    }
}
}
