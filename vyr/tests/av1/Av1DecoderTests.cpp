// The AV1 decoder's packet walk and track scan: the OBUs of a packet at
// operating point 0, the state one packet leaves for the next, the picture
// a packet shows, the reference slots, the refusals of other profiles and
// of malformed packets, and the per-packet tables the scan gives the base.

#include "vyr/tests/av1/Av1DecoderSupport.h"
#include "vyr/tests/support/VideoStreams.h"
#include "vyr/video/VideoException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace av1_decoder_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;
    using vyr::video::VideoFrameSize;

    // Coded sizes are one less than the real ones, so 63 and 47 give the 64 x 48 that the size
    // checks below expect. Tests that need another profile, bit depth or layering change a copy of
    // these fields and leave the rest alike.
    SequenceFields PlainSequence()
    {
        SequenceFields fields;
        fields.maxWidthMinus1 = 63;
        fields.maxHeightMinus1 = 47;
        return fields;
    }

    // Leaves refresh at its default: a shown key frame goes into all eight slots without coding a
    // mask. A hidden key frame does code one, so the scan test sets refresh itself when it clears
    // show.
    FrameFields ShownKey()
    {
        FrameFields frame;
        frame.frameType = KeyFrame;
        frame.show = true;
        return frame;
    }

    // Bit i of refresh stores the frame in slot i: 0x01 is slot 0, 0x02 is slot 1, and 0 stores it
    // nowhere.
    FrameFields Inter(uint32_t orderHint, uint32_t refresh, bool show = true)
    {
        FrameFields frame;
        frame.frameType = InterFrame;
        frame.show = show;
        frame.orderHint = orderHint;
        frame.refresh = refresh;
        // With no primary reference the header takes no saved state from a slot, so its refusals
        // come from the frames it predicts from.
        frame.primaryRef = PrimaryRefNone;
        return frame;
    }

    // Predicts from no other frame, so it can change chosen slots without depending on what they
    // hold. The mask works as in Inter: 0x04 replaces slot 2 alone.
    FrameFields IntraOnly(uint32_t orderHint, uint32_t refresh, bool show = true)
    {
        FrameFields frame;
        frame.frameType = IntraOnlyFrame;
        frame.show = show;
        frame.orderHint = orderHint;
        frame.refresh = refresh;
        return frame;
    }

    // Such a header is complete by itself. It is sent as a frame header OBU with no tile group
    // behind it, since tiles there would belong to no frame.
    FrameFields ShowExisting(uint32_t slot)
    {
        FrameFields frame;
        frame.showExisting = true;
        frame.showIdx = slot;
        return frame;
    }

    // A frame header OBU and its one tile.
    Bytes FrameObus(const SequenceHeader& sequence, const FrameFields& frame)
    {
        // The sequence passed here must match the sequence header in force at that packet, because
        // it decides which fields the frame header has and how wide they are.
        return Join({FrameHeaderObu(sequence, frame), TileGroupObu()});
    }

    // Refusal gives the exception's kind and message as text, and an empty string when nothing was
    // thrown. The same message is expected at two moments: while the decoder is constructed, and
    // from DecodePacket.
    TEST(Av1Decoder, OtherProfilesAreRefusedWhereTheirSequenceHeaderIsMet)
    {
        // The track's first sequence header decides whether the decoder is
        // made at all.
        vyr::test::PacketList profile1 = vyr::test::ReadIvf("data/av1/profile1.ivf");
        // The constructor itself must throw, as no packet is decoded here.
        EXPECT_EQ(Refusal([&] { AV1Decoder decoder(&profile1, &SharedAv1Scheduler()); }),
                  "UnsupportedCodec: only the AV1 Main profile is supported");
        SequenceFields profile2 = PlainSequence();
        profile2.profile = 2;
        vyr::test::PacketList packets;
        // The delimiter in front shows that the scan looks past other OBUs for the first sequence
        // header.
        packets.packets = {Join({TemporalDelimiter(), SequenceObu(profile2)})};
        EXPECT_EQ(Refusal([&] { AV1Decoder decoder(&packets, &SharedAv1Scheduler()); }),
                  "UnsupportedCodec: only the AV1 Main profile is supported");

        // A later header of another profile passes the scan and is refused
        // when its packet is decoded.
        const SequenceFields main = PlainSequence();
        const SequenceHeader sequence = ParseSequence(main);
        SequenceFields profile1Fields = main;
        profile1Fields.profile = 1;
        // Building the walker also constructs the decoder, which would throw here if the scan
        // refused packet 1. Packet 0 has to hold the Main profile header for the construction to
        // pass.
        PacketWalker walker({Join({SequenceObu(main), FrameObus(sequence, ShownKey())}),
                             Join({SequenceObu(profile1Fields)})});
        // DecodeAll does not stop at a refusal. Packet 1 starts from the state packet 0 left, so
        // it is the new header that is refused and not a lack of state.
        const std::vector<PacketOutcome> outcomes = walker.DecodeAll();
        EXPECT_EQ(outcomes[0].refusal, "");
        EXPECT_EQ(outcomes[1].refusal, "UnsupportedCodec: only the AV1 Main profile is supported");
    }

    // Each case is a single packet decoded from no state. Together they pin the order the walk
    // insists on: sequence header, frame header, tiles, and nothing between a frame header and the
    // end of its tiles.
    TEST(Av1Decoder, PacketsThatBreakTheWalkAreRefusedWithTheirMessages)
    {
        const SequenceFields fields = PlainSequence();
        const SequenceHeader sequence = ParseSequence(fields);
        const Bytes seq = SequenceObu(fields);
        const Bytes keyHeader = FrameHeaderObu(sequence, ShownKey());
        // Kept as a bare payload so that one case can wrap it in ObuFrame, a type that must carry
        // tiles and therefore cannot show an existing frame.
        const Bytes showExistingPayload = WriteFrameHeader(sequence, ShowExisting(0));
        struct Case
        {
            const char* what;
            Bytes packet;
            const char* refusal;
        };
        // Each packet but the one without a sequence header opens with a valid one, so the walk
        // gets as far as the fault named. In the last case the OBU announces 5 payload bytes while
        // 1 is left in the packet.
        const Case cases[] = {
            {"a frame header and no tiles", Join({seq, keyHeader}), "BadFormat: a frame cut short"},
            {"a temporal delimiter before the tiles", Join({seq, keyHeader, TemporalDelimiter(), TileGroupObu()}),
             "BadFormat: a frame cut short"},
            {"a second frame header before the tiles", Join({seq, keyHeader, keyHeader, TileGroupObu()}),
             "BadFormat: a frame header before the frame before it is done"},
            {"a frame before any sequence header", Join({keyHeader, TileGroupObu()}),
             "BadFormat: a frame of no sequence header"},
            {"tiles of no frame", Join({seq, TileGroupObu()}), "BadFormat: tiles of no frame"},
            {"tiles after the frame's last tile", Join({seq, keyHeader, TileGroupObu(), TileGroupObu()}),
             "BadFormat: tiles of no frame"},
            {"a frame OBU that shows an existing frame",
             Join({seq, keyHeader, TileGroupObu(), Obu(ObuFrame, showExistingPayload)}),
             "BadFormat: a frame OBU showing a frame decoded before"},
            {"an OBU longer than its packet", Join({seq, Bytes{0x22, 0x05, 0x00}}),
             "BadFormat: an OBU larger than what holds it"},
        };
        for (const Case& c : cases)
        {
            // A new walker for each case keeps one refusal from affecting the next. Its
            // construction also shows that the scan lets these packets pass, since an exception
            // there would not be caught by Decode.
            PacketWalker walker({c.packet});
            const PacketOutcome outcome = walker.Decode(0, nullptr);
            EXPECT_EQ(outcome.refusal, c.refusal) << c.what;
            // Decode fills in the state and the picture only after DecodePacket has returned, so a
            // refused packet hands nothing on to the next one.
            EXPECT_TRUE(outcome.picture.IsNull()) << c.what;
            EXPECT_TRUE(outcome.state.IsNull()) << c.what;
        }
    }

    // Six packets are decoded in a row, each from the state before it. The checks compare slot
    // pointers: an equal pointer means the slot was left alone, a different one that a frame was
    // stored there.
    TEST(Av1Decoder, ThePacketStateCarriesTheSlotsAndThePictureIsTheLastShown)
    {
        const SequenceFields fields = PlainSequence();
        const SequenceHeader sequence = ParseSequence(fields);
        // The mask 0x01 puts this frame in slot 0, while the frame before it in the same packet
        // goes to slot 1. Both slots can then be checked after the one packet.
        FrameFields small = IntraOnly(1, 0x01);
        small.sizeOverride = true;
        small.width = 32;
        small.height = 16;
        // Not shown when decoded but marked showable, which a later show-existing header needs. It
        // goes to slot 2, the slot that header names.
        FrameFields hidden = IntraOnly(2, 0x04, false);
        hidden.showable = true;
        PacketWalker walker({
            // 0: a key frame (all slots).
            Join({TemporalDelimiter(), SequenceObu(fields), FrameObus(sequence, ShownKey())}),
            // 1: a temporal delimiter only.
            TemporalDelimiter(),
            // 2: two shown frames; the second (32 x 16, slot 0) is the picture.
            Join({FrameObus(sequence, IntraOnly(1, 0x02)), FrameObus(sequence, small)}),
            // 3: a hidden frame into slot 2, then shown from the slot.
            Join({FrameObus(sequence, hidden), FrameHeaderObu(sequence, ShowExisting(2))}),
            // 4: shown and stored nowhere.
            FrameObus(sequence, IntraOnly(3, 0x00)),
            // 5: a slot that holds the key frame shown again: a key frame
            // shown from a slot goes into every slot.
            FrameHeaderObu(sequence, ShowExisting(7)),
        });
        const std::vector<PacketOutcome> outcomes = walker.DecodeAll();
        // Must stop the test on a failure: a refused packet has a null state, and State() below
        // dereferences it without a check.
        for (size_t i = 0; i < outcomes.size(); ++i)
            ASSERT_EQ(outcomes[i].refusal, "") << "packet " << i;

        const auto& key = outcomes[0].State();
        ASSERT_FALSE(key.refFrames[0].IsNull());
        // The slots share one frame object and do not hold eight copies, so comparing pointers is
        // enough.
        for (uint32_t i = 1; i < 8; ++i)
            EXPECT_EQ(key.refFrames[i].Get(), key.refFrames[0].Get());
        ASSERT_FALSE(outcomes[0].picture.IsNull());
        EXPECT_EQ(outcomes[0].picture->width, 64);
        EXPECT_EQ(outcomes[0].picture->height, 48);

        // A delimiter alone: the same slots, no picture.
        EXPECT_TRUE(outcomes[1].picture.IsNull());
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(outcomes[1].State().refFrames[i].Get(), key.refFrames[i].Get());
        // The slots are the same but the state object is a new one: a packet gets its own state
        // and does not hand back the previous one, which others may still hold.
        EXPECT_NE(outcomes[1].state.Get(), outcomes[0].state.Get());

        // The first frame went to slot 1 at 64 x 48 and the second to slot 0 at 32 x 16. Slot 2
        // was in neither mask, so it still holds the key frame.
        const auto& two = outcomes[2].State();
        ASSERT_FALSE(outcomes[2].picture.IsNull());
        EXPECT_EQ(outcomes[2].picture->width, 32);
        EXPECT_EQ(outcomes[2].picture->height, 16);
        EXPECT_EQ(two.refFrames[0]->picture->width, 32);
        EXPECT_NE(two.refFrames[1].Get(), key.refFrames[1].Get());
        EXPECT_NE(two.refFrames[1].Get(), two.refFrames[0].Get());
        EXPECT_EQ(two.refFrames[2].Get(), key.refFrames[2].Get());
        // refSlots holds the header's view of a slot and refFrames the decoded frame. They have to
        // change together, so the widths are checked in both.
        EXPECT_EQ(two.refSlots[0].RefUpscaledWidth, 32u);
        EXPECT_EQ(two.refSlots[1].RefUpscaledWidth, 64u);

        // Only slot 2 differs from the packet before. Showing a frame that is not a key frame
        // stores nothing, so the change comes from the hidden frame's own mask.
        const auto& shownFromSlot = outcomes[3].State();
        ASSERT_FALSE(outcomes[3].picture.IsNull());
        EXPECT_NE(shownFromSlot.refFrames[2].Get(), two.refFrames[2].Get());
        for (uint32_t i : {0u, 1u, 3u, 7u})
            EXPECT_EQ(shownFromSlot.refFrames[i].Get(), two.refFrames[i].Get());

        // A mask of 0 still gives a picture, but all eight slots stay as packet 3 left them.
        ASSERT_FALSE(outcomes[4].picture.IsNull());
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(outcomes[4].State().refFrames[i].Get(), shownFromSlot.refFrames[i].Get());

        // Slot 7 was never replaced and still holds packet 0's key frame. Showing it refreshes
        // every slot, so slots 0, 1 and 2 lose the frames stored since and the picture is 64 wide
        // again.
        const auto& again = outcomes[5].State();
        ASSERT_FALSE(outcomes[5].picture.IsNull());
        EXPECT_EQ(outcomes[5].picture->width, 64);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(again.refFrames[i].Get(), key.refFrames[7].Get()) << "slot " << i;
        // Each showing has a picture of its own.
        EXPECT_NE(outcomes[5].picture.Get(), outcomes[0].picture.Get());
    }

    // The slots outlive a change of sequence header, so a frame can meet references of another bit
    // depth or plane count. These are refused, as is a slot that holds nothing.
    TEST(Av1Decoder, ReferencesMustBeThereAndOfTheFramesFormat)
    {
        SequenceFields fields = PlainSequence();
        const SequenceHeader sequence = ParseSequence(fields);
        SequenceFields tenBitFields = fields;
        tenBitFields.highBitdepth = true;
        const SequenceHeader tenBit = ParseSequence(tenBitFields);
        // The shown key frame fills all eight slots, so whichever slots the inter frame names, it
        // meets an 8-bit reference. Only the bit depth differs between the two sequences.
        PacketWalker walker({
            Join({SequenceObu(fields), FrameObus(sequence, ShownKey())}),
            Join({SequenceObu(tenBitFields), FrameObus(tenBit, Inter(1, 0x01))}),
        });
        const std::vector<PacketOutcome> outcomes = walker.DecodeAll();
        EXPECT_EQ(outcomes[1].refusal, "BadFormat: refers to a frame of another format");

        // A monochrome reference has no chroma to predict a colour frame's
        // from: another format too.
        SequenceFields monoFields = fields;
        monoFields.monochrome = true;
        const SequenceHeader mono = ParseSequence(monoFields);
        PacketWalker planes({
            Join({SequenceObu(monoFields), FrameObus(mono, ShownKey())}),
            Join({SequenceObu(fields), FrameObus(sequence, Inter(1, 0x01))}),
        });
        EXPECT_EQ(planes.DecodeAll()[1].refusal, "BadFormat: refers to a frame of another format");

        // With no packet before it and no state passed in, the slots are empty, and an inter frame
        // has nothing to predict from.
        PacketWalker empty({Join({SequenceObu(fields), FrameObus(sequence, Inter(1, 0x01))})});
        EXPECT_EQ(empty.Decode(0, nullptr).refusal, "BadFormat: refers to a frame that is not there");
    }

    // The low byte of an operating point is a mask of temporal layers and the bits from 8 up a
    // mask of spatial layers. 0x101 is thus layer 0 of both kinds, and 0x303 adds layer 1 of both.
    // Choosing point 1 would bring the garbage OBUs into the walk.
    TEST(Av1Decoder, OnlyOperatingPointZerosLayersAreRead)
    {
        SequenceFields fields = PlainSequence();
        // Operating point 0: temporal layer 0 of spatial layer 0.
        fields.operatingPoints = {OperatingPoint{0x101}, OperatingPoint{0x303}};
        const SequenceHeader sequence = ParseSequence(fields);
        // Must not reach the parsers: by then the key frame has its last tile, so a tile group
        // that was read would be refused as tiles of no frame.
        const Bytes garbage(12, 0xFF);
        PacketWalker walker({Join({
            SequenceObu(fields),
            Obu(ObuFrameHeader, WriteFrameHeader(sequence, ShownKey()), true, true, 0, 0),
            Obu(ObuTileGroup, Bytes(8, 0), true, true, 0, 0),
            // Temporal layer 1 and spatial layer 1: passed over unread.
            Obu(ObuFrameHeader, garbage, true, true, 1, 0),
            Obu(ObuTileGroup, garbage, true, true, 0, 1),
            // A sequence header or delimiter of any layer is read.
            Obu(ObuTemporalDelimiter, {}, true, true, 1, 1),
        })});
        const PacketOutcome outcome = walker.Decode(0, nullptr);
        EXPECT_EQ(outcome.refusal, "");
        EXPECT_FALSE(outcome.picture.IsNull());
    }

    // Covers a start in the middle of a track, as after a seek: packet 1 carries no sequence
    // header and no state comes with it, so the header has to come from the scan's tables.
    TEST(Av1Decoder, ARunThatStartsLaterTakesTheSequenceHeaderTheScanFound)
    {
        const SequenceFields fields = PlainSequence();
        const SequenceHeader sequence = ParseSequence(fields);
        PacketWalker walker({
            Join({SequenceObu(fields), FrameObus(sequence, ShownKey())}),
            FrameObus(sequence, ShownKey()),
        });
        // The entry is an index into the list of sequence headers found, not a packet number. Here
        // 0 is the header met in packet 0.
        EXPECT_EQ(walker.decoder->SequenceHeaderIndex()[1], 0);
        const PacketOutcome outcome = walker.Decode(1, nullptr);
        EXPECT_EQ(outcome.refusal, "");
        EXPECT_TRUE(outcome.State().hasSequenceHeader);
        EXPECT_FALSE(outcome.picture.IsNull());
    }

    // Each of the eight packets is one row of the expected arrays below, so a packet added in the
    // middle shifts the rows after it in all five.
    TEST(Av1Decoder, TheScanListsRandomAccessShownFramesSizesAndBitDepths)
    {
        const SequenceFields fields = PlainSequence();
        const SequenceHeader sequence = ParseSequence(fields);
        SequenceFields tenBitFields = fields;
        tenBitFields.highBitdepth = true;
        const SequenceHeader tenBit = ParseSequence(tenBitFields);
        FrameFields hiddenKey = ShownKey();
        hiddenKey.show = false;
        hiddenKey.showable = true;
        hiddenKey.refresh = 0x01;
        // Goes to slot 1, so the hidden key frame stays in slot 0 for packet 5 to show.
        FrameFields smallInter = Inter(3, 0x02);
        smallInter.sizeOverride = true;
        smallInter.width = 40;
        smallInter.height = 24;
        vyr::test::PacketList packets;
        packets.packets = {
            // 0: a frame before any sequence header.
            FrameObus(sequence, ShownKey()),
            // 1: the first sequence header and a shown key frame.
            Join({TemporalDelimiter(), SequenceObu(fields), FrameObus(sequence, ShownKey())}),
            // 2: an inter frame.
            FrameObus(sequence, Inter(1, 0x01)),
            // 3: a key frame without a header of its own.
            FrameObus(sequence, ShownKey()),
            // 4: the same header again, then a hidden key frame and a
            // shown inter frame of another size.
            Join({SequenceObu(fields), FrameObus(sequence, hiddenKey), FrameObus(sequence, smallInter)}),
            // 5: the hidden key frame shown from its slot.
            FrameHeaderObu(sequence, ShowExisting(0)),
            // 6: a 10-bit sequence.
            Join({SequenceObu(tenBitFields), FrameObus(tenBit, ShownKey())}),
            // 7: a damaged OBU ends the packet's scan.
            Join({SequenceObu(tenBitFields), Bytes{0x1A, 0x05, 0x10}}),
        };
        // A static call that needs no decoder. Packet 0 has no usable sequence header and packet 7
        // is damaged, and the scan is expected to describe both without throwing.
        const TrackScan scan = AV1Decoder::ScanTrack(packets, 0x00000100);
        // Packet 3 counts although it has no sequence header of its own, since one was met
        // earlier. Packet 4 does not, as its key frame is hidden, and neither does packet 5, which
        // only shows that key frame from its slot.
        const uint8_t randomAccess[] = {0, 1, 0, 1, 0, 0, 1, 0};
        const uint8_t shows[] = {1, 1, 1, 1, 1, 1, 1, 0};
        // The size is that of the shown frame: packet 4 gives 40 x 24 and not its hidden key
        // frame's 64 x 48. For packet 5 the scan must remember what slot 0 holds. Packets 0 and 7
        // stay 0 x 0.
        const VideoFrameSize sizes[] = {{0, 0}, {64, 48}, {64, 48}, {64, 48}, {40, 24}, {64, 48}, {64, 48}, {0, 0}};
        // Packet 7 keeps 8 although its sequence header is a 10-bit one, because no frame of it
        // was read.
        const uint8_t depths[] = {8, 8, 8, 8, 8, 8, 10, 8};
        // Headers are numbered as met: 0 in packet 1, 1 in packet 4, 2 in packet 6, 3 in packet 7.
        // The random access packets 1 and 6 list their own, while packets 4 and 7 list the one in
        // force before them, 0 and 2.
        const int32_t indices[] = {-1, 0, 0, 0, 0, 1, 2, 2};
        ASSERT_EQ(scan.randomAccess.Count(), 8u);
        for (uint32_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ(scan.randomAccess[i], randomAccess[i]) << "packet " << i;
            EXPECT_EQ(scan.showsFrame[i], shows[i]) << "packet " << i;
            EXPECT_EQ(scan.frameSizes[i].width, sizes[i].width) << "packet " << i;
            EXPECT_EQ(scan.frameSizes[i].height, sizes[i].height) << "packet " << i;
            EXPECT_EQ(scan.bitDepths[i], depths[i]) << "packet " << i;
            EXPECT_EQ(scan.sequenceHeaderIndex[i], indices[i]) << "packet " << i;
        }
        // Every sequence header met, repeated ones too.
        EXPECT_EQ(scan.sequenceHeaders.Count(), 4u);
    }

    // The colour value packs four bytes: the matrix lowest, then the full-range flag, then two for
    // the chroma siting. What the first sequence header does not settle stays as the container
    // gave it.
    TEST(Av1Decoder, TheFirstSequenceHeaderGivesTheColourDescription)
    {
        struct Case
        {
            uint32_t matrix;
            bool fullRange;
            uint32_t position;
            uint32_t colour;
        };
        // The container's bytes: matrix 2, limited range, co-sited 1 and 1.
        const uint32_t container = 0x01010002;
        // In the second row matrix 6 gives the low byte 0, full range sets the next byte to 1, and
        // position 1 clears the top byte: 0x00010100. Positions 0 and 3 name no siting and leave
        // the container's two bytes; matrix 0 leaves its 2.
        const Case cases[] = {
            {1, false, 0, 0x01010001}, {6, true, 1, 0x00010100}, {10, false, 2, 0x01010002},
            {0, false, 0, 0x01010002}, {9, true, 3, 0x01010102},
        };
        for (const Case& c : cases)
        {
            SequenceFields fields = PlainSequence();
            fields.colorDescription = true;
            fields.primaries = 1;
            fields.transfer = 1;
            fields.matrix = c.matrix;
            fields.colorRange = c.fullRange;
            fields.chromaSamplePosition = c.position;
            // A second header with matrix 1 would turn the low byte into 1 if a later header could
            // override the first. The rows with other matrices would then fail.
            SequenceFields second = fields;
            second.matrix = 1;
            vyr::test::PacketList packets;
            packets.packets = {SequenceObu(fields), SequenceObu(second)};
            EXPECT_EQ(AV1Decoder::ScanTrack(packets, container).colour, c.colour) << "matrix " << c.matrix;
        }
    }

    // Each .frames file has one line of width and height for each shown frame, in output order.
    // The scan alone must give the same list, as no packet is decoded here.
    TEST(Av1Decoder, TheScanOfEncodedStreamsFindsTheShownFramesOfTheReference)
    {
        for (const char* name : {"altref", "odd-size", "superres", "resize", "error-resilient", "film-grain-10bit",
                                 "monochrome", "tiles-sb128"})
        {
            vyr::test::PacketList packets = vyr::test::ReadIvf(std::string("data/av1/") + name + ".ivf");
            AV1Decoder decoder(&packets, &SharedAv1Scheduler());
            const std::vector<uint8_t> text = core::test::ReadDataFile(std::string("data/av1/") + name + ".frames");
            std::vector<std::pair<uint32_t, uint32_t>> expected;
            std::string line;
            for (uint8_t c : text)
            {
                // A line is stored only when its newline is met, so the last line of the file
                // needs one too or its frame is not counted.
                if (c != '\n')
                {
                    line += char(c);
                    continue;
                }
                // The zeros remain if a line does not parse, so a damaged line shows up as a size
                // mismatch and not as a stray value.
                uint32_t w = 0, h = 0;
                std::sscanf(line.c_str(), "%u %u", &w, &h);
                expected.push_back({w, h});
                line.clear();
            }
            // Ends the whole test on a mismatch, because the loop below asks the decoder for
            // frames by the expected count.
            ASSERT_EQ(decoder.FrameCount(), expected.size()) << name;
            for (uint64_t f = 0; f < expected.size(); ++f)
            {
                EXPECT_EQ(decoder.FrameSize(f).width, expected[f].first) << name << " frame " << f;
                EXPECT_EQ(decoder.FrameSize(f).height, expected[f].second) << name << " frame " << f;
            }
        }
    }
}

namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // The limit is checked at two points: the scan leaves such a frame out of its list without
    // throwing, and DecodePacket refuses it with the size in the message.
    TEST(Av1Decoder, FramesLargerThanTheDecoderTakesAreRefusedBeforeAnythingIsSized)
    {
        struct Case
        {
            uint32_t width, height;
            const char* refusal;
        };
        // The first area is 2^32, which would wrap to 0 in 32 bits. The second is only 262160
        // samples, so it is refused for its width and not its area. The third has a width one less
        // and is too large with its height.
        const Case cases[] = {
            {65536, 65536, "BadFormat: a frame of 65536 x 65536 is larger than the decoder takes"},
            {16385, 16, "BadFormat: a frame of 16385 x 16 is larger than the decoder takes"},
            {16384, 8705, "BadFormat: a frame of 16384 x 8705 is larger than the decoder takes"},
        };
        for (const Case& c : cases)
        {
            SequenceFields fields;
            fields.maxWidthMinus1 = c.width - 1;
            fields.maxHeightMinus1 = c.height - 1;
            const SequenceHeader sequence = ParseSequence(fields);
            FrameFields key;
            // The constructor scans this packet and must not throw, or the refusal could not be
            // seen from Decode.
            PacketWalker walker({Join({SequenceObu(fields), FrameHeaderObu(sequence, key), TileGroupObu()})});
            // The scan lists no frame of that size.
            EXPECT_EQ(walker.decoder->FrameCount(), 0u) << c.width;
            EXPECT_EQ(walker.Decode(0, nullptr).refusal, c.refusal);
        }
    }
}
}
