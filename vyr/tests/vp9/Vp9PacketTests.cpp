// The VP9 decoder's view of packets before any frame is decoded: the
// superframe index, the pre-scan into the base's packet tables (key
// packets, shown frames and their sizes, the colour fields), the profile
// refusal and the frame-size limit.

#include "vyr/tests/vp9/Vp9TestSupport.h"
#include "vyr/video/CountedBytes.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vp9_packet_tests
{
namespace
{
    using namespace vyr::video::vp9::test;
    using vyr::video::vp9::VP9Decoder;

    // Builds VP9 uncompressed headers bit by bit and checks what the packet reader, the pre-scan
    // and the decoder's constructor make of them. KeyFrame and InterFrame carry header fields with
    // usable defaults, so a test sets just the fields it is about before Key or Inter turns them
    // into bytes. Those bytes go straight into a PacketList or are first joined by Superframe, and
    // the tests compare the resulting tables with rows written out by hand. The headers have no
    // compressed frame data behind them. Packet order matters within a list, because a frame may
    // take its size from a reference slot that an earlier packet filled.
    struct KeyFrame
    {
        uint32_t width = 64;
        uint32_t height = 48;
        uint32_t profile = 0;
        bool show = true;
        uint32_t colourSpace = 1;
        uint32_t colourRange = 0;
    };

    // Writes the two-bit frame marker and the profile, the start shared by the four header
    // builders.
    void PutProfile(BitWriter& bits, uint32_t profile)
    {
        // Profile 4 is profile 3 with its reserved bit set.
        const uint32_t coded = std::min(profile, 3u);
        // The profile's low bit goes out before its high bit: profile 1 is written as 1, 0 and
        // profile 2 as 0, 1.
        bits.Put(2, 2).Put(coded & 1, 1).Put(coded >> 1, 1);
        // The reserved bit exists just when both profile bits are set, so writing it for a lower
        // profile would shift the fields after it. It is 0 for profile 3 and 1 for profile 4.
        if (coded == 3)
            bits.Put(profile - 3, 1);
    }

    // Headers are padded to 24 bytes so that only the fields decide.
    Bytes Padded(BitWriter& bits)
    {
        // Taking the larger of the two lengths means a longer header is not truncated. The zero
        // fill also keeps the last byte from looking like a superframe marker, whose top three
        // bits are 110.
        bits.bytes.resize(std::max<size_t>(bits.bytes.size(), 24), 0);
        return bits.bytes;
    }

    // The fields after the profile follow the profile 0 layout whatever profile is asked for, so
    // tests with another profile rest on the profile bits alone.
    Bytes Key(const KeyFrame& frame)
    {
        BitWriter bits;
        PutProfile(bits, frame.profile);
        // In order: not a repeat of an existing frame, key frame type, the show flag, and error
        // resilience off.
        bits.Put(0, 1).Put(0, 1).Put(frame.show ? 1 : 0, 1).Put(0, 1);
        // The three bytes are the VP9 sync code, which must come before the colour fields.
        bits.Put(0x49, 8).Put(0x83, 8).Put(0x42, 8).Put(frame.colourSpace, 3);
        // Colour space 7 is RGB, which has no range bit in the header; writing one would push the
        // sizes a bit along.
        if (frame.colourSpace != 7)
            bits.Put(frame.colourRange, 1);
        // Sizes are stored minus one in 16 bits, so 1 to 65536 can be expressed and a width of 0
        // cannot.
        bits.Put(frame.width - 1, 16).Put(frame.height - 1, 16);
        return Padded(bits);
    }

    struct InterFrame
    {
        // A bit mask over the eight reference slots: 0x01 replaces slot 0, 0x10 slot 4.
        uint32_t refresh = 0x01;
        // Slot numbers, one for each of the three references; foundRef is an index into this
        // array, not a slot number.
        uint32_t refIndex[3] = {0, 1, 2};
        // The reference whose size the frame takes; -1 for an explicit size.
        int32_t foundRef = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        bool show = true;
        bool errorResilient = false;
        uint32_t profile = 0;
    };

    // Writes a non-key header in which optional bits depend on the flags before them, so the order
    // of the conditions has to match the order in which a reader takes the fields.
    Bytes Inter(const InterFrame& frame)
    {
        BitWriter bits;
        PutProfile(bits, frame.profile);
        bits.Put(0, 1).Put(1, 1).Put(frame.show ? 1 : 0, 1).Put(frame.errorResilient ? 1 : 0, 1);
        // The intra-only bit is present just for hidden frames; 0 here keeps this an ordinary
        // inter frame.
        if (!frame.show)
            bits.Put(0, 1);
        // The two bits for resetting contexts are left out of an error resilient header.
        if (!frame.errorResilient)
            bits.Put(0, 2);
        bits.Put(frame.refresh, 8);
        for (uint32_t index : frame.refIndex)
            bits.Put(index, 3).Put(0, 1);
        // One flag for each reference until the first 1. A foundRef of 2 writes 0, 0, 1; a
        // foundRef of -1 matches nothing and writes 0, 0, 0, after which the explicit size
        // follows.
        for (int32_t i = 0; i < 3; ++i)
        {
            bits.Put(i == frame.foundRef ? 1 : 0, 1);
            if (i == frame.foundRef)
                break;
        }
        if (frame.foundRef < 0)
            bits.Put(frame.width - 1, 16).Put(frame.height - 1, 16);
        return Padded(bits);
    }

    // The frame is hidden because the intra-only bit is carried by hidden frames alone. A test
    // that wants its size listed has to show one of the refreshed slots afterwards.
    Bytes IntraOnly(uint32_t refresh, uint32_t width, uint32_t height)
    {
        BitWriter bits;
        PutProfile(bits, 0);
        bits.Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(1, 1).Put(0, 2);
        bits.Put(0x49, 8).Put(0x83, 8).Put(0x42, 8).Put(refresh, 8);
        bits.Put(width - 1, 16).Put(height - 1, 16);
        return Padded(bits);
    }

    // The fields add up to eight bits, so the packet is a single byte and is left unpadded.
    Bytes ShowExisting(uint32_t slot)
    {
        BitWriter bits;
        PutProfile(bits, 0);
        bits.Put(1, 1).Put(slot, 3);
        return bits.bytes;
    }

    // Shortens a built header to end in the middle of its fields; length is meant to be below the
    // current size, since resize would otherwise append zeros.
    Bytes Cut(Bytes bytes, size_t length)
    {
        bytes.resize(length);
        return bytes;
    }

    // One expected row of the packet tables. Width and height are 0 when the packet shows nothing
    // or its shown size could not be established.
    struct Listed
    {
        uint8_t key;
        uint8_t shows;
        uint32_t width;
        uint32_t height;
    };

    // Each case expects either a list of offset and size pairs or an error text. A null error
    // means that the call must return normally.
    TEST(Vp9Packets, SuperframeIndex)
    {
        const Bytes a(5, 0x11), b(300, 0x22), c(1, 0x33);
        struct Case
        {
            const char* name;
            Bytes packet;
            std::vector<std::pair<uint64_t, uint64_t>> frames;
            const char* error;
        };
        // With two one-byte sizes the index takes 4 bytes: marker, 5, 1, marker. Erasing the
        // fourth byte from the end removes the opening marker, so the closing one no longer finds
        // its match.
        Bytes shortened = Superframe({a, c}, 1);
        shortened.erase(shortened.end() - 4);
        Bytes firstByteDiffers = Superframe({a, c}, 2);
        // Two two-byte sizes make an index of 2 + 2 * 2 = 6 bytes, so this position is the opening
        // marker.
        firstByteDiffers[firstByteDiffers.size() - 6] ^= 1;
        Bytes zeroSize = Superframe({a, c}, 1);
        // The byte before the closing marker is the size of the last frame.
        zeroSize[zeroSize.size() - 2] = 0;
        Bytes tooLarge = Superframe({a, c}, 1);
        // The packet holds 5 + 1 + 4 = 10 bytes, so a second frame of 60 bytes starting at offset
        // 5 runs far past it.
        tooLarge[tooLarge.size() - 2] = 60;
        std::vector<Bytes> eight(8, Bytes(3, 0x44));
        const std::vector<Case> cases = {
            {"one frame without an index", a, {{0, 5}}, nullptr},
            {"a marker-like byte inside an ordinary frame", Bytes{0x10, 0xC1}, {}, "invalid superframe index"},
            {"two frames, one-byte sizes", Superframe({a, c}, 1), {{0, 5}, {5, 1}}, nullptr},
            {"two-byte sizes", Superframe({b, a}, 2), {{0, 300}, {300, 5}}, nullptr},
            {"three-byte sizes", Superframe({a, b}, 3), {{0, 5}, {5, 300}}, nullptr},
            {"four-byte sizes", Superframe({c, b, a}, 4), {{0, 1}, {1, 300}, {301, 5}}, nullptr},
            {"eight frames", Superframe(eight, 1),
             {{0, 3}, {3, 3}, {6, 3}, {9, 3}, {12, 3}, {15, 3}, {18, 3}, {21, 3}}, nullptr},
            {"packet shorter than its index", Bytes{0xC9, 0xC9}, {}, "invalid superframe index"},
            {"first index byte cut away", shortened, {}, "invalid superframe index"},
            {"index bytes differ", firstByteDiffers, {}, "invalid superframe index"},
            {"a frame of size 0", zeroSize, {}, "invalid frame size in superframe index"},
            {"sizes past the packet", tooLarge, {}, "invalid frame size in superframe index"},
        };
        for (const Case& test : cases)
        {
            // An index can name at most eight frames, so eight entries are enough for whatever it
            // returns.
            uint64_t offsets[8] = {}, sizes[8] = {};
            try
            {
                const uint32_t count = vyr::video::vp9::ReadSuperframeIndex(test.packet.data(), test.packet.size(),
                                                                            test.packet.size(), offsets, sizes);
                EXPECT_EQ(test.error, nullptr) << test.name;
                // The count is asserted before the loop, since a larger one would index past the
                // expected frames.
                ASSERT_EQ(count, test.frames.size()) << test.name;
                for (uint32_t k = 0; k < count; ++k)
                {
                    EXPECT_EQ(offsets[k], test.frames[k].first) << test.name << " frame " << k;
                    EXPECT_EQ(sizes[k], test.frames[k].second) << test.name << " frame " << k;
                }
            }
            catch (const vyr::video::vp9::BadFormat& error)
            {
                // An unexpected exception has to stop here: the comparison below would otherwise
                // build on a null error text.
                ASSERT_NE(test.error, nullptr) << test.name << ": " << core::test::Std(error.Message());
                EXPECT_EQ(core::test::Std(error.Message()), test.error) << test.name;
            }
        }
    }

    // Data pointer and length describe the tail, while the third argument is the length of the
    // whole packet. Offsets must still count from the start of the packet, hence 1000 for the
    // second frame.
    TEST(Vp9Packets, IndexReadFromATailOnly)
    {
        // The pre-scan hands over no more than the last 34 bytes.
        const Bytes big(1000, 0x55), small(7, 0x66);
        const Bytes packet = Superframe({big, small}, 4);
        uint64_t offsets[8] = {}, sizes[8] = {};
        // The largest possible index: two markers and eight sizes of four bytes, 2 + 8 * 4 = 34.
        const uint64_t tail = 34;
        ASSERT_EQ(vyr::video::vp9::ReadSuperframeIndex(packet.data() + packet.size() - tail, tail, packet.size(),
                                                       offsets, sizes),
                  2u);
        EXPECT_EQ(offsets[1], 1000u);
        EXPECT_EQ(sizes[1], 7u);
        // This index takes 2 + 2 * 4 = 10 bytes, so a 9-byte tail misses exactly its opening
        // marker.
        EXPECT_THROW(vyr::video::vp9::ReadSuperframeIndex(packet.data() + packet.size() - 9, 9, packet.size(),
                                                          offsets, sizes),
                     vyr::video::vp9::BadFormat)
            << "a tail shorter than the index";
    }

    // Runs short packet lists through ScanPackets and compares a row for each packet. Most lists
    // open with a 64 x 48 key frame, which fills all eight slots, so a later 64 x 48 comes from a
    // slot that nothing has replaced since.
    TEST(Vp9Packets, PreScanListsKeysShownFramesAndSizes)
    {
        InterFrame takesSlot2;
        // Slot 3 goes into the first reference so that the three slot numbers differ from the
        // default; the size comes from the third reference, slot 2.
        takesSlot2.refIndex[0] = 3;
        takesSlot2.refIndex[2] = 2;
        takesSlot2.foundRef = 2;
        InterFrame explicitSize;
        explicitSize.foundRef = -1;
        explicitSize.width = 30;
        explicitSize.height = 20;
        // Refreshes slot 4 alone, so showing slot 4 later gives 30 x 20 while slot 3 still gives
        // 64 x 48.
        explicitSize.refresh = 0x10;
        InterFrame hidden;
        hidden.show = false;
        // Refreshes slot 2, which makes the hidden 17 x 9 frame visible through ShowExisting(2).
        hidden.refresh = 0x04;
        hidden.foundRef = -1;
        hidden.width = 17;
        hidden.height = 9;
        InterFrame profileOne;
        profileOne.profile = 1;
        KeyFrame second;
        second.width = 200;
        second.height = 100;
        // Shares the 200 x 100 size with the shown key frame, so the inter frame that follows both
        // must list 200 x 100.
        KeyFrame hiddenKey = second;
        hiddenKey.show = false;
        KeyFrame otherProfile;
        otherProfile.profile = 2;
        struct Case
        {
            const char* name;
            std::vector<Bytes> packets;
            std::vector<Listed> listed;
        };
        // In the last case, 7 bytes (56 bits) of a key header reach past the width, which ends at
        // bit 52, but not to the end of the height at bit 68: key and shown are known, the size
        // stays 0 x 0. Three bytes of the hidden inter header end among its references, after its
        // show bit, so the row keeps the 30 x 20 of the frame before it.
        const std::vector<Case> cases = {
            {"a key frame then inter frames",
             {Key({}), Inter({}), Inter(takesSlot2)},
             {{1, 1, 64, 48}, {0, 1, 64, 48}, {0, 1, 64, 48}}},
            {"an explicit size recorded in the refreshed slot and shown again",
             {Key({}), Inter(explicitSize), ShowExisting(4), ShowExisting(3)},
             {{1, 1, 64, 48}, {0, 1, 30, 20}, {0, 1, 30, 20}, {0, 1, 64, 48}}},
            {"a hidden frame and a shown one in a superframe",
             {Key({}), Superframe({Inter(hidden), ShowExisting(2)}, 1)},
             {{1, 1, 64, 48}, {0, 1, 17, 9}}},
            {"a superframe of a shown frame and a hidden one",
             {Key({}), Superframe({Inter({}), Inter(hidden)}, 2)},
             {{1, 1, 64, 48}, {0, 1, 64, 48}}},
            {"a hidden frame alone shows nothing", {Key({}), Inter(hidden)}, {{1, 1, 64, 48}, {0, 0, 0, 0}}},
            {"an intra-only frame refreshes its slots",
             {Key({}), Superframe({IntraOnly(0x80, 40, 30), ShowExisting(7)}, 1), ShowExisting(6)},
             {{1, 1, 64, 48}, {0, 1, 40, 30}, {0, 1, 64, 48}}},
            {"an empty packet shows a frame of 0 x 0", {Key({}), Bytes{}}, {{1, 1, 64, 48}, {0, 1, 0, 0}}},
            {"an inconsistent index shows a frame of 0 x 0",
             {Key({}), Bytes{0x90, 0x00, 0xC1}},
             {{1, 1, 64, 48}, {0, 1, 0, 0}}},
            {"a bad frame marker first shows no frame",
             {Key({}), Bytes(20, 0x00)},
             {{1, 1, 64, 48}, {0, 0, 0, 0}}},
            {"a key frame that is not first does not make a key packet",
             {Key({}), Superframe({Inter(hidden), Key(second)}, 1), Superframe({Inter(hidden), Key(hiddenKey)}, 1),
              Inter({})},
             {{1, 1, 64, 48}, {0, 1, 200, 100}, {0, 0, 0, 0}, {0, 1, 200, 100}}},
            {"another profile after the first frame adds nothing",
             {Key({}), Superframe({Inter(hidden), Key(otherProfile)}, 1), Inter(profileOne)},
             {{1, 1, 64, 48}, {0, 1, 0, 0}, {0, 1, 0, 0}}},
            {"a header cut short shows what was read so far",
             {Key({}), Cut(Key(second), 7), Superframe({Inter(explicitSize), Cut(Inter(hidden), 3)}, 1)},
             {{1, 1, 64, 48}, {1, 1, 0, 0}, {0, 1, 30, 20}}},
        };
        for (const Case& test : cases)
        {
            PacketList track;
            track.packets = test.packets;
            const VP9Decoder::PacketTables tables = VP9Decoder::ScanPackets(track, 0);
            // Stops the test on a wrong row count, because the loop below indexes the tables by
            // the expected rows.
            ASSERT_EQ(tables.keyFrames.Count(), test.listed.size()) << test.name;
            for (size_t i = 0; i < test.listed.size(); ++i)
            {
                EXPECT_EQ(tables.keyFrames[i], test.listed[i].key) << test.name << " packet " << i;
                EXPECT_EQ(tables.shows[i], test.listed[i].shows) << test.name << " packet " << i;
                EXPECT_EQ(tables.sizes[i].width, test.listed[i].width) << test.name << " packet " << i;
                EXPECT_EQ(tables.sizes[i].height, test.listed[i].height) << test.name << " packet " << i;
            }
            // Holds the third value recorded for each read to 34, the size of the largest index,
            // so scanning must not grow into reading whole packets.
            for (const std::vector<uint64_t>& read : track.reads)
                EXPECT_LE(read[2], 34u) << test.name;
        }
    }

    // Two limits are probed, one on each side and one on the area. 16384 x 2176 is taken in either
    // orientation and one more row is refused, while 16385 x 16 has a small area and fails on its
    // side alone. The product of 65536 x 65536 is 2^32, which wraps to 0 in 32 bits.
    TEST(Vp9Packets, FramesLargerThanTakenAreListedEmpty)
    {
        struct Case
        {
            uint32_t width;
            uint32_t height;
            bool taken;
        };
        const Case cases[] = {
            {16384, 2176, true}, {16384, 2177, false}, {2176, 16384, true}, {16385, 16, false},
            {16, 16385, false},  {65536, 65536, false}, {1, 1, true},
        };
        for (const Case& test : cases)
        {
            KeyFrame key;
            key.width = test.width;
            key.height = test.height;
            // Takes its size from slot 0, which the key frame refreshed, so a refused size must
            // list this packet as 0 x 0 too.
            InterFrame sameSize;
            PacketList track;
            track.packets = {Key(key), Inter(sameSize)};
            const VP9Decoder::PacketTables tables = VP9Decoder::ScanPackets(track, 0);
            for (size_t i = 0; i < 2; ++i)
            {
                EXPECT_EQ(tables.sizes[i].width, test.taken ? test.width : 0u) << test.width << " x " << test.height;
                EXPECT_EQ(tables.sizes[i].height, test.taken ? test.height : 0u) << test.width << " x " << test.height;
            }
            EXPECT_EQ(vyr::video::vp9::IsFrameSizeTaken(test.width, test.height), test.taken);
        }
        try
        {
            vyr::video::vp9::ThrowFrameTooLarge(20000, 10);
            FAIL() << "no exception";
        }
        catch (const vyr::video::vp9::BadFormat& error)
        {
            EXPECT_EQ(core::test::Std(error.Message()), "a frame of 20000 x 10 is larger than the decoder takes");
        }
    }

    // The lowest byte of the result follows the colour space and the next one the range bit; the
    // upper two stay as given. Colour space 5 with range 0 turns 0x01020001 into 0x01020002, and
    // colour space 4 with range 1 turns it into 0x01020101.
    TEST(Vp9Packets, ColourFromTheFirstKeyFrame)
    {
        struct Case
        {
            uint32_t colourSpace;
            uint32_t colourRange;
            uint32_t colour;
        };
        // The track's bytes: BT.709, limited range, siting 2 and 1.
        const uint32_t given = 0x01020001;
        const Case cases[] = {
            {0, 0, 0x01020001}, {1, 1, 0x01020100}, {2, 0, 0x01020001}, {3, 0, 0x01020000},
            {4, 1, 0x01020101}, {5, 0, 0x01020002}, {6, 1, 0x01020101}, {7, 0, 0x01020001},
        };
        for (const Case& test : cases)
        {
            KeyFrame first;
            first.colourSpace = test.colourSpace;
            first.colourRange = test.colourRange;
            KeyFrame later;
            // Would give 0x01020102, a value no case expects, so taking the colour from the later
            // key frame cannot pass unnoticed.
            later.colourSpace = 5;
            later.colourRange = 1;
            PacketList track;
            // The leading inter frame checks that the search goes on past packets without a key
            // frame.
            track.packets = {Inter({}), Key(first), Key(later)};
            EXPECT_EQ(VP9Decoder::ScanPackets(track, given).colour, test.colour) << "colour space " << test.colourSpace;
        }
        // With no key frame to read, the track's own value must come back unchanged.
        PacketList noKey;
        noKey.packets = {Inter({})};
        EXPECT_EQ(VP9Decoder::ScanPackets(noKey, given).colour, given);
    }

    TEST(Vp9Packets, OtherProfilesAreRefused)
    {
        for (uint32_t profile : {1u, 2u, 3u, 4u})
        {
            KeyFrame key;
            key.profile = profile;
            PacketList track;
            // The first packet is profile 0, so the refusal has to come from looking beyond it.
            track.packets = {Key({}), Key(key)};
            core::AsyncScheduler scheduler(1);
            try
            {
                VP9Decoder decoder(&track, &scheduler);
                // Records the failure without leaving the test, so the remaining profiles are
                // still tried.
                ADD_FAILURE() << "profile " << profile << " taken";
            }
            catch (const vyr::video::UnsupportedCodec& error)
            {
                EXPECT_EQ(core::test::Std(error.Message()), "only VP9 profile 0 is supported");
            }
        }
        PacketList track;
        track.packets = {Key({}), Inter({}), ShowExisting(0)};
        // Track and scheduler are declared before the decoder that receives their addresses, so
        // they are destroyed after it.
        core::AsyncScheduler scheduler(1);
        VP9Decoder decoder(&track, &scheduler);
        EXPECT_EQ(decoder.FrameCount(), 3u);
        // The third packet just repeats slot 0, so its width is that of the key frame, carried on
        // by the inter frame.
        EXPECT_EQ(decoder.FrameSize(2).width, 64u);
    }

    // Release takes the address of the holder but leaves the pointer in it unchanged, so a caller
    // must not take a non-null holder as proof that the record still exists.
    TEST(Vp9Packets, CountedBytesRelease)
    {
        auto* record = new vyr::video::CountedBytes;
        record->bytes.Resize(100);
        // Two references are set by hand, so the first Release must leave the record and its 100
        // bytes intact.
        record->refCount = 2;
        vyr::video::CountedBytes* holder = record;
        vyr::video::CountedBytes::Release(&holder);
        EXPECT_EQ(holder, record) << "the holder keeps its value";
        EXPECT_EQ(record->RefCount(), 1u);
        EXPECT_EQ(record->bytes.Count(), 100u);
        // Drops the last reference; record and holder must not be dereferenced from here on.
        vyr::video::CountedBytes::Release(&holder);
        vyr::video::CountedBytes* none = nullptr;
        // A holder containing null must be accepted and do nothing harmful.
        vyr::video::CountedBytes::Release(&none);
    }

    // Checks a default-constructed state before any frame has touched it. The deltas 1, 0, -1, -1
    // are VP9's loop filter defaults for the intra, last, golden and altref references, so plain
    // zeroing of the whole state would not do.
    TEST(Vp9Packets, AFreshStateHoldsTheDefaults)
    {
        const VP9Decoder::FrameState state;
        EXPECT_EQ(state.refDeltas[0], 1);
        EXPECT_EQ(state.refDeltas[1], 0);
        EXPECT_EQ(state.refDeltas[2], -1);
        EXPECT_EQ(state.refDeltas[3], -1);
        EXPECT_EQ(state.modeDeltas[0], 0);
        EXPECT_EQ(state.modeDeltas[1], 0);
        // Samples one field deep inside the last of the four saved contexts to see that they start
        // out zeroed.
        EXPECT_EQ(state.savedContexts[3].mvComponents[1].hp, 0);
        EXPECT_EQ(state.segmentation.enabled, 0);
        EXPECT_TRUE(state.segmentIds.IsNull());
        EXPECT_FALSE(state.lastShowFrame || state.lastKeyFrame || state.lastIntraOnly);
    }
}
}
