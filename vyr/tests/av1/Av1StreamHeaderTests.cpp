// Headers of streams made by another encoder (tools/make-av1-fixtures): every
// packet's OBUs walked, every sequence and frame header parsed with the
// reference slots kept, and the shown frames and their sizes compared with
// what the reference decoder wrote. Damaged copies are refused with messages
// or parsed, never more.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/tests/support/VideoStreams.h"
#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/BitReader.h"
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace av1_stream_header_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // Size of one frame the stream puts out. The defaulted equality lets two whole lists be
    // compared at once, so a missing, extra or reordered frame fails just as a wrong size does.
    struct ShownFrame
    {
        // Taken from UpscaledWidth, the width after super-resolution, not from the coded
        // FrameWidth.
        uint32_t width;
        uint32_t height;
        bool operator==(const ShownFrame&) const = default;
    };

    // What a walk over a whole stream saw.
    struct StreamWalk
    {
        // Each sequence header is parsed into this same object, so after the walk it holds the
        // values of the last one.
        SequenceHeader sequence;
        std::vector<ShownFrame> shown;
        // Every parsed header in stream order, including those that only show an existing frame,
        // so the size of this list is not the number of coded frames.
        std::vector<FrameHeader> frames;
        // Counts tile group OBUs and also frame OBUs, which carry a tile group behind their
        // header.
        uint32_t tileGroups = 0;
    };

    // Walks every OBU of every packet and parses the headers, as the packet
    // loop does without decoding tiles. Raises what the parsers raise.
    StreamWalk Walk(const std::vector<std::vector<uint8_t>>& packets)
    {
        StreamWalk walk;
        bool hasSequence = false;
        // Declared outside the packet loop because an inter frame may take its size and order
        // hints from frames of earlier packets.
        RefSlotInfo slots[8];
        for (const std::vector<uint8_t>& packet : packets)
        {
            uint64_t offset = 0;
            while (offset < packet.size())
            {
                ObuHeader obu;
                const uint64_t rest = packet.size() - offset;
                // The returned length moves offset to the next OBU at the end of the loop, so it
                // has to be above zero for the walk to finish.
                const uint64_t length = ReadObuHeader(packet.data() + offset, rest, rest, obu);
                // The reader starts at bit 0 of the payload and is given the payload's size, not
                // the packet's, so the bytes of the next OBU don't count as part of this header.
                BitReader bits{packet.data() + offset + obu.headerSize, obu.payloadSize, 0};
                if (obu.obu_type == ObuSequenceHeader)
                {
                    ParseSequenceHeader(bits, walk.sequence);
                    hasSequence = true;
                }
                else if ((obu.obu_type == ObuFrameHeader || obu.obu_type == ObuFrame) && hasSequence)
                {
                    // Frame headers ahead of the first sequence header never get here, as they
                    // can't be parsed without it. The layer ids come from the OBU header and are
                    // set before the parse, because the payload doesn't hold them.
                    FrameHeader header;
                    header.temporal_id = obu.temporal_id;
                    header.spatial_id = obu.spatial_id;
                    ParseFrameHeader(bits, walk.sequence, slots, header, false);
                    // The position is in bits and is rounded up to whole bytes, since tile data
                    // starts on a byte boundary. With a payload of 2 bytes, 16 bits give 2 and
                    // pass, while 17 bits give 3 and are refused.
                    if (obu.obu_type == ObuFrame && (bits.position + 7) / 8 > obu.payloadSize)
                        throw BadFormat(core::test::View("a frame header cut short"));
                    if (obu.obu_type == ObuFrame)
                        ++walk.tileGroups;
                    if (header.show_existing_frame || header.show_frame)
                        walk.shown.push_back({header.UpscaledWidth, header.FrameHeight});
                    // Done after the parse, so that a header is read against the slots as earlier
                    // frames left them and the next header sees this frame.
                    UpdateRefSlots(header, slots);
                    walk.frames.push_back(header);
                }
                else if (obu.obu_type == ObuTileGroup)
                {
                    ++walk.tileGroups;
                }
                // OBUs of other types are stepped over unread.
                offset += length;
            }
        }
        return walk;
    }

    // Reads the reference list, one "width height" pair a line, in output order.
    std::vector<ShownFrame> ReadShownFrames(const std::string& name)
    {
        const std::vector<uint8_t> text = core::test::ReadDataFile("data/av1/" + name + ".frames");
        std::vector<ShownFrame> frames;
        std::string all(text.begin(), text.end());
        size_t at = 0;
        while (at < all.size())
        {
            const size_t end = all.find('\n', at);
            // A last line without a newline still counts. In "96 64\n48 32" the first newline is
            // at 5, so the next line starts at 6; no other is found, the rest is taken and at
            // becomes 11, the size, which ends the loop.
            const std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? all.size() : end + 1;
            if (line.empty())
                continue;
            // A malformed line fails the expectation but is still added, with zero for what wasn't
            // read, so the later lines keep their places.
            uint32_t width = 0, height = 0;
            EXPECT_EQ(std::sscanf(line.c_str(), "%u %u", &width, &height), 2) << line;
            frames.push_back({width, height});
        }
        return frames;
    }

    // False for a walk without frames, so expecting it to be true also demands that something was
    // parsed.
    template <typename Predicate>
    bool Any(const StreamWalk& walk, Predicate predicate)
    {
        for (const FrameHeader& h : walk.frames)
            if (predicate(h))
                return true;
        return false;
    }

    TEST(Av1StreamHeaders, EncodedStreams)
    {
        struct Case
        {
            // Names both the .ivf stream and the .frames list, and labels the failures of the
            // case.
            const char* name;
            std::function<void(const StreamWalk&)> check;
        };
        const Case cases[] = {
            {"altref",
             [](const StreamWalk& w) {
                 EXPECT_TRUE(Any(w, [](const FrameHeader& h) { return h.show_existing_frame == 1; }));
                 EXPECT_TRUE(Any(w, [](const FrameHeader& h) { return !h.show_existing_frame && !h.show_frame; }));
                 EXPECT_TRUE(Any(w, [](const FrameHeader& h) { return h.frame_type == InterFrame; }));
             }},
            {"odd-size",
             [](const StreamWalk& w) {
                 EXPECT_EQ(w.frames[0].FrameWidth, 37u);
                 // MiCols counts units of 4 samples, rounded up to an even number: 2 * ((37 + 7)
                 // >> 3) = 10.
                 EXPECT_EQ(w.frames[0].MiCols, 10u);
             }},
            {"superres",
             [](const StreamWalk& w) {
                 EXPECT_EQ(w.sequence.enable_superres, 1);
                 EXPECT_EQ(w.frames[0].SuperresDenom, 16u);
                 // The coded width is the upscaled width times 8 over the denominator, rounded: 96
                 // * 8 / 16 = 48.
                 EXPECT_EQ(w.frames[0].FrameWidth, 48u);
                 EXPECT_TRUE(Any(w, [](const FrameHeader& h) { return h.SuperresDenom == 13; }));
             }},
            {"resize",
             [](const StreamWalk& w) {
                 EXPECT_TRUE(Any(w, [](const FrameHeader& h) {
                     return h.frame_type == InterFrame && h.FrameWidth != 96 && h.frame_size_override_flag;
                 }));
             }},
            {"error-resilient",
             [](const StreamWalk& w) {
                 EXPECT_TRUE(Any(w, [](const FrameHeader& h) {
                     // Without a primary reference frame no coding state is carried over from an
                     // earlier frame.
                     return h.error_resilient_mode && h.frame_type == InterFrame && h.primary_ref_frame == PrimaryRefNone;
                 }));
             }},
            {"film-grain-10bit",
             [](const StreamWalk& w) {
                 EXPECT_EQ(w.sequence.BitDepth, 10u);
                 EXPECT_EQ(w.sequence.film_grain_params_present, 1);
                 EXPECT_TRUE(Any(w, [](const FrameHeader& h) {
                     return h.film_grain_params.apply_grain && h.film_grain_params.num_y_points > 0;
                 }));
             }},
            {"monochrome",
             [](const StreamWalk& w) {
                 EXPECT_EQ(w.sequence.mono_chrome, 1);
                 EXPECT_EQ(w.sequence.NumPlanes, 1u);
             }},
            {"tiles-sb128",
             [](const StreamWalk& w) {
                 EXPECT_EQ(w.sequence.use_128x128_superblock, 1);
                 EXPECT_EQ(w.frames[0].TileCols, 2u);
                 EXPECT_EQ(w.frames[0].TileRows, 2u);
                 // In units of 4 samples, 32 is 128 samples, so the second tile column starts
                 // after exactly one 128x128 superblock.
                 EXPECT_EQ(w.frames[0].MiColStarts[1], 32u);
                 // More tile groups than headers means that at least one frame has its tiles
                 // spread over several groups.
                 EXPECT_GT(w.tileGroups, uint32_t(w.frames.size()));
             }},
            // The parser takes profile 1; the decoder refuses it.
            {"profile1",
             [](const StreamWalk& w) {
                 EXPECT_EQ(w.sequence.seq_profile, 1u);
                 EXPECT_EQ(w.sequence.subsampling_x, 0u);
             }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const vyr::test::PacketList packets = vyr::test::ReadIvf(std::string("data/av1/") + c.name + ".ivf");
            ASSERT_FALSE(packets.packets.empty());
            StreamWalk walk;
            // An assertion, because walk is assigned only when Walk returns; after a refusal the
            // checks below would look at an empty result.
            ASSERT_EQ(Refusal([&] { walk = Walk(packets.packets); }), "");
            EXPECT_EQ(walk.shown, ReadShownFrames(c.name));
            c.check(walk);
        }
    }

    TEST(Av1StreamHeaders, DamagedStreamsAreRefusedWithAMessageOrParsed)
    {
        // Seeded byte flips and cuts of every fixture: each walk ends in a
        // parse or in a BadFormat with a message, never in anything else.
        const char* names[] = {"altref", "superres", "resize", "error-resilient", "film-grain-10bit", "tiles-sb128"};
        // The fixed seed gives the same damage on every run, so a failure can be repeated.
        core::test::SeededRandom random{0xA1};
        uint32_t refused = 0;
        for (const char* name : names)
        {
            const vyr::test::PacketList original = vyr::test::ReadIvf(std::string("data/av1/") + name + ".ivf");
            ASSERT_FALSE(original.packets.empty()) << name;
            for (uint32_t round = 0; round < 60; ++round)
            {
                // A fresh copy each round keeps the damage of earlier rounds from adding up.
                std::vector<std::vector<uint8_t>> packets = original.packets;
                std::vector<uint8_t>& packet = packets[random.Next() % packets.size()];
                // The remainders below would divide by zero on an empty packet.
                if (packet.empty())
                    continue;
                // Every third round cuts the packet to a shorter length, possibly zero. The others
                // change one to three bytes among the first 64, near the headers; XOR with 1 to
                // 255 makes each change a real one.
                if (round % 3 == 0)
                    packet.resize(random.Next() % packet.size());
                else
                    for (uint32_t flips = 1 + random.Next() % 3; flips-- > 0;)
                        packet[random.Next() % std::min<size_t>(packet.size(), 64)] ^= uint8_t(1 + random.Next() % 255);
                try
                {
                    // The result is dropped, as a damaged stream may still parse. An exception of
                    // another type isn't caught here and fails the test.
                    Walk(packets);
                }
                catch (const BadFormat& error)
                {
                    EXPECT_FALSE(core::test::Std(error.Message()).empty());
                    ++refused;
                }
            }
        }
        // Shows that the damage does reach the parsers' checks, so the test can't pass on parses
        // alone.
        EXPECT_GT(refused, 0u);
    }

    TEST(Av1StreamHeaders, RandomPayloadsAreParsedOrRefused)
    {
        // Random bytes as sequence headers, then as frame headers over slots
        // of random sizes and hints: a parse or a BadFormat, nothing else.
        core::test::SeededRandom random{0x5EED};
        uint32_t sequences = 0;
        uint32_t frames = 0;
        for (uint32_t round = 0; round < 4000; ++round)
        {
            // One to 48 bytes, never none, so the first byte can be masked below.
            Bytes payload(1 + random.Next() % 48);
            for (uint8_t& b : payload)
                b = uint8_t(random.Next());
            // Profile 0 and no reduced header in most rounds, so that more gets parsed.
            if (round % 4)
                payload[0] &= 0x1B;
            SequenceHeader sequence;
            try
            {
                BitReader bits{payload.data(), payload.size(), 0};
                ParseSequenceHeader(bits, sequence);
                ++sequences;
            }
            catch (const BadFormat&)
            {
                // Without a parsed sequence header there is nothing to read frame headers against.
                continue;
            }
            RefSlotInfo slots[8];
            for (RefSlotInfo& slot : slots)
            {
                // About one slot in four is marked invalid, so that headers also refer to slots
                // that hold no frame.
                slot.RefValid = uint8_t(random.Next() % 4 != 0);
                slot.RefUpscaledWidth = slot.RefFrameWidth = 1 + uint32_t(random.Next() % 300);
                slot.RefFrameHeight = 1 + uint32_t(random.Next() % 300);
                slot.RefFrameType = uint8_t(random.Next() % 4);
                slot.RefOrderHint = uint32_t(random.Next() % 256);
                slot.RefFrameId = uint32_t(random.Next() % 65536);
            }
            // The four headers share the slots: one that parses updates them for the next, while a
            // refused one skips the update and the loop goes on.
            for (uint32_t f = 0; f < 4; ++f)
            {
                Bytes header(1 + random.Next() % 64);
                for (uint8_t& b : header)
                    b = uint8_t(random.Next());
                FrameHeader h;
                try
                {
                    BitReader bits{header.data(), header.size(), 0};
                    // The last argument is false for headers 0 and 2 and true for 1 and 3, so both
                    // settings are tried; Walk only passes false.
                    ParseFrameHeader(bits, sequence, slots, h, f % 2 == 1);
                    // AV1 allows at most 64 tile columns and 64 tile rows.
                    EXPECT_LE(h.TileCols, 64u);
                    EXPECT_LE(h.TileRows, 64u);
                    // A header that shows an existing frame is exempt, since it codes no size of
                    // its own.
                    EXPECT_TRUE(IsFrameSizeTaken(h.UpscaledWidth, h.FrameHeight) || h.show_existing_frame);
                    UpdateRefSlots(h, slots);
                    ++frames;
                }
                catch (const BadFormat&)
                {
                }
            }
        }
        // These floors keep the test from passing when nearly every random payload is refused at
        // once.
        EXPECT_GT(sequences, 100u);
        EXPECT_GT(frames, 10u);
    }
}
}
