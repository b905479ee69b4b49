// The bit reader's primitive reads and the OBU header reader: sizes, the
// extension, the refusals, and reads past the end.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/BitReader.h"
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <gtest/gtest.h>

namespace av1_obu_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    TEST(Av1BitReader, PrimitivesReadWhatTheWriterWrote)
    {
        BitWriter w;
        w.Put(0xABCDE, 20).Put(0xFFFFFFFF, 32).PutSigned(-5, 7).PutSigned(63, 7).PutSigned(-64, 7).PutLeb128(300);
        w.PutLeb128(5, 3).PutDeltaQ(0).PutDeltaQ(-17).PutDeltaQ(63);
        for (uint32_t n : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 100u})
            for (uint32_t v : {0u, n / 2, n - 1})
                w.PutUniform(n, v);
        BitReader r{w.bytes.data(), w.bytes.size(), 0};
        EXPECT_EQ(r.ReadBits(20), 0xABCDEu);
        EXPECT_EQ(r.ReadBits(32), 0xFFFFFFFFu);
        EXPECT_EQ(r.ReadSigned(7), -5);
        EXPECT_EQ(r.ReadSigned(7), 63);
        EXPECT_EQ(r.ReadSigned(7), -64);
        EXPECT_EQ(r.ReadLeb128(), 300u);
        // A padded leb128 (continuation bits on leading zero groups).
        EXPECT_EQ(r.ReadLeb128(), 5u);
        EXPECT_EQ(r.ReadDeltaQ(), 0);
        EXPECT_EQ(r.ReadDeltaQ(), -17);
        EXPECT_EQ(r.ReadDeltaQ(), 63);
        for (uint32_t n : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 100u})
            for (uint32_t v : {0u, n / 2, n - 1})
                EXPECT_EQ(r.ReadUniform(n), v) << "ns(" << n << ")";
        EXPECT_EQ(r.position, w.bitCount);
        EXPECT_TRUE(r.WithinPayload());
    }

    TEST(Av1BitReader, UniformOfOneReadsNothing)
    {
        const uint8_t byte = 0xFF;
        BitReader r{&byte, 1, 0};
        EXPECT_EQ(r.ReadUniform(1), 0u);
        EXPECT_EQ(r.position, 0u);
        // ns(5): w = 3, m = 3; the two bits 11 are at least m, so one more bit.
        EXPECT_EQ(r.ReadUniform(5), 4u);
        EXPECT_EQ(r.position, 3u);
    }

    TEST(Av1BitReader, ReadsPastTheEndGiveZerosAndMoveOn)
    {
        const uint8_t bytes[] = {0xFF};
        BitReader r{bytes, 1, 0};
        EXPECT_EQ(r.ReadBits(4), 0xFu);
        EXPECT_EQ(r.ReadBits(8), 0xF0u);
        EXPECT_EQ(r.position, 12u);
        EXPECT_FALSE(r.WithinPayload());
        EXPECT_EQ(r.ReadLeb128(), 0u);
        EXPECT_EQ(r.position, 20u);
    }

    TEST(Av1BitReader, Leb128StopsAfterEightBytes)
    {
        // Nine bytes, all with the continuation bit: the ninth is not part of it.
        Bytes bytes(9, 0x81);
        BitReader r{bytes.data(), bytes.size(), 0};
        uint64_t expected = 0;
        for (uint32_t i = 0; i < 8; ++i)
            expected |= uint64_t(1) << (7 * i);
        EXPECT_EQ(r.ReadLeb128(), expected);
        EXPECT_EQ(r.position, 64u);
    }

    TEST(Av1BitReader, Uvlc)
    {
        struct Case
        {
            Bytes bytes;
            uint32_t value;
            uint64_t position;
        };
        // 1 -> 0; 010 -> 1; 00111 -> 6; 31 zeros, a one and 31 ones -> 2^32 - 2.
        const Case cases[] = {
            {{0x80}, 0, 1},
            {{0x40}, 1, 3},
            {{0x38}, 6, 5},
            {{0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFEu, 63},
            // 32 zeros: no value bits, the largest value.
            {{0x00, 0x00, 0x00, 0x00, 0x80}, 0xFFFFFFFFu, 33},
        };
        for (const Case& c : cases)
        {
            BitReader r{c.bytes.data(), c.bytes.size(), 0};
            EXPECT_EQ(r.ReadUvlc(), c.value);
            EXPECT_EQ(r.position, c.position);
        }
        const Bytes zeros = {0x00, 0x00};
        BitReader r{zeros.data(), zeros.size(), 0};
        EXPECT_EQ(Refusal([&] { r.ReadUvlc(); }), "BadFormat: uvlc past the end of its OBU");
        // Value bits past the end read as zeros without failing.
        const Bytes cut = {0x00, 0x01};
        BitReader s{cut.data(), cut.size(), 0};
        EXPECT_EQ(s.ReadUvlc(), (1u << 15) - 1);
        EXPECT_FALSE(s.WithinPayload());
    }

    TEST(Av1BitReader, SubexpWithReference)
    {
        // decode_subexp(mx) values written by the syntax: below 8 in 3 bits
        // after a 0; mx small enough gives ns(mx) at once.
        struct Case
        {
            uint32_t mx;
            int32_t r;
            std::function<void(BitWriter&)> write;
            uint32_t value;
        };
        const Case cases[] = {
            // v = 5 (0, then 101); r = 10 and 2r <= mx: inverse_recenter(10, 5) = 10 - 3.
            {100, 10, [](BitWriter& w) { w.Put(0, 1).Put(5, 3); }, 7},
            // v = 4: 10 + 2.
            {100, 10, [](BitWriter& w) { w.Put(0, 1).Put(4, 3); }, 12},
            // v = 30 > 2r: v itself; two "more" bits (mk = 16), a 0, then 14 in 4 bits.
            {100, 10, [](BitWriter& w) { w.Put(3, 2).Put(0, 1).Put(14, 4); }, 30},
            // r above mx / 2: mirrored, mx - 1 - inverse_recenter(mx - 1 - r, v).
            {100, 90, [](BitWriter& w) { w.Put(0, 1).Put(0, 3); }, 90},
            {100, 90, [](BitWriter& w) { w.Put(0, 1).Put(1, 3); }, 90 + 1},
            // mx at most 3 x 8: ns(mx) directly.
            {20, 0, [](BitWriter& w) { w.PutUniform(20, 17); }, 17},
            // The global motion range: 2^13 + 1 values.
            {8193, 4096, [](BitWriter& w) { w.Put(0, 1).Put(0, 3); }, 4096},
        };
        for (const Case& c : cases)
        {
            BitWriter w;
            c.write(w);
            BitReader r{w.bytes.data(), w.bytes.size(), 0};
            EXPECT_EQ(r.ReadSubexpWithRef(c.mx, c.r), c.value) << c.mx << " " << c.r;
            EXPECT_EQ(r.position, w.bitCount);
        }
        // Bits past the end (all zeros) end the code at once.
        BitReader empty{nullptr, 0, 0};
        EXPECT_EQ(empty.ReadSubexpWithRef(8193, 4096), 4096u);
    }

    TEST(Av1ObuHeader, SizesAndExtension)
    {
        const Bytes payload = {1, 2, 3, 4, 5};
        ObuHeader header;
        Bytes obu = Obu(ObuFrame, payload);
        EXPECT_EQ(ReadObuHeader(obu.data(), obu.size(), obu.size() + 10, header), 7u);
        EXPECT_EQ(header.obu_type, ObuFrame);
        EXPECT_EQ(header.obu_extension_flag, 0);
        EXPECT_EQ(header.headerSize, 2u);
        EXPECT_EQ(header.payloadSize, 5u);

        obu = Obu(ObuTileGroup, payload, true, true, 5, 2);
        EXPECT_EQ(ReadObuHeader(obu.data(), obu.size(), obu.size(), header), 8u);
        EXPECT_EQ(header.obu_type, ObuTileGroup);
        EXPECT_EQ(header.obu_extension_flag, 1);
        EXPECT_EQ(header.temporal_id, 5u);
        EXPECT_EQ(header.spatial_id, 2u);
        EXPECT_EQ(header.headerSize, 3u);

        // Without a size field the OBU runs to the end of its container,
        // also when only its first bytes may be looked at.
        obu = Obu(ObuTileGroup, payload, false);
        EXPECT_EQ(ReadObuHeader(obu.data(), 1, 1000, header), 1000u);
        EXPECT_EQ(header.headerSize, 1u);
        EXPECT_EQ(header.payloadSize, 999u);

        // An obu_size of exactly what is left is taken.
        obu = Obu(ObuPadding, payload);
        EXPECT_EQ(ReadObuHeader(obu.data(), 16, obu.size(), header), obu.size());
        // A size field of nine bytes, all with the continuation bit: eight are
        // read (obu_size 1), the ninth is the payload.
        Bytes long9 = {uint8_t(ObuPadding << 3 | 2), 0x81};
        for (uint32_t i = 0; i < 8; ++i)
            long9.push_back(0x80);
        EXPECT_EQ(ReadObuHeader(long9.data(), long9.size(), long9.size(), header), 10u);
        EXPECT_EQ(header.headerSize, 9u);
        EXPECT_EQ(header.payloadSize, 1u);
    }

    TEST(Av1ObuHeader, Refusals)
    {
        ObuHeader header;
        const Bytes payload = {1, 2, 3};
        Bytes tooLarge = Obu(ObuFrame, payload);
        tooLarge[1] = 4;
        Bytes forbidden = Obu(ObuFrame, payload);
        forbidden[0] |= 0x80;
        const Bytes extensionOnly = {uint8_t(ObuFrame << 3 | 4 | 2)};
        // The size field's continuation runs past the bytes that may be looked at.
        const Bytes sizeCut = {uint8_t(ObuFrame << 3 | 2), 0x80, 0x80};
        struct Case
        {
            const char* name;
            const Bytes* bytes;
            uint64_t available;
            uint64_t limit;
            const char* refusal;
        };
        const Bytes empty;
        const Case cases[] = {
            {"empty", &empty, 0, 0, "BadFormat: an OBU header cut short"},
            {"empty but for a limit of 0", &tooLarge, 16, 0, "BadFormat: an OBU header cut short"},
            {"extension byte missing", &extensionOnly, 1, 1, "BadFormat: an OBU header cut short"},
            {"size field cut", &sizeCut, 3, 100, "BadFormat: an OBU header cut short"},
            {"one byte more than the container", &tooLarge, tooLarge.size(), tooLarge.size(),
             "BadFormat: an OBU larger than what holds it"},
            {"forbidden bit", &forbidden, forbidden.size(), forbidden.size(), "BadFormat: an OBU of the forbidden bit"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Refusal([&] { ReadObuHeader(c.bytes->data(), c.available, c.limit, header); }), c.refusal)
                << c.name;
    }

    TEST(Av1ObuHeader, WalkOfATemporalUnit)
    {
        // A temporal delimiter, a sequence header whose trailing bits are not
        // checked, metadata, a frame header, a tile group, padding without a
        // size field: each OBU sized from the rest of the packet, the headers
        // parsed from their payloads.
        SequenceFields fields;
        Bytes sequencePayload = WriteSequenceHeader(fields);
        sequencePayload.back() ^= 0x01;
        sequencePayload.push_back(0x5A);
        const SequenceHeader sequence = ParseSequence(sequencePayload);
        FrameFields frame;
        frame.show = false;
        frame.showable = true;
        frame.refresh = 0x01;
        frame.frameType = IntraOnlyFrame;
        const Bytes framePayload = WriteFrameHeader(sequence, frame);
        const Bytes tiles = {0xAA, 0xBB, 0xCC};
        Bytes packet;
        for (const Bytes& obu : {Obu(ObuTemporalDelimiter, {}), Obu(ObuSequenceHeader, sequencePayload),
                                 Obu(ObuMetadata, {1, 2}, true, true, 1, 0), Obu(ObuFrameHeader, framePayload),
                                 Obu(ObuTileGroup, tiles), Obu(ObuPadding, {0, 0, 0, 0}, false)})
            packet.insert(packet.end(), obu.begin(), obu.end());

        std::vector<uint32_t> types;
        RefSlotInfo slots[8];
        uint64_t offset = 0;
        while (offset < packet.size())
        {
            ObuHeader header;
            const uint64_t length = ReadObuHeader(packet.data() + offset, packet.size() - offset,
                                                  packet.size() - offset, header);
            ASSERT_GT(length, 0u);
            types.push_back(header.obu_type);
            BitReader payload{packet.data() + offset + header.headerSize, header.payloadSize, 0};
            if (header.obu_type == ObuSequenceHeader)
            {
                SequenceHeader parsed;
                ParseSequenceHeader(payload, parsed);
                EXPECT_EQ(parsed.max_frame_width_minus_1, 63u);
            }
            else if (header.obu_type == ObuFrameHeader)
            {
                FrameHeader parsed;
                parsed.temporal_id = header.temporal_id;
                ParseFrameHeader(payload, sequence, slots, parsed, false);
                EXPECT_EQ(parsed.frame_type, IntraOnlyFrame);
                EXPECT_EQ(parsed.refresh_frame_flags, 1u);
                EXPECT_EQ((payload.position + 7) / 8, framePayload.size());
            }
            else if (header.obu_type == ObuTileGroup)
            {
                EXPECT_EQ(Bytes(payload.data, payload.data + payload.size), tiles);
            }
            else if (header.obu_type == ObuMetadata)
            {
                EXPECT_EQ(header.temporal_id, 1u);
            }
            offset += length;
        }
        EXPECT_EQ(offset, packet.size());
        const std::vector<uint32_t> expected = {ObuTemporalDelimiter, ObuSequenceHeader, ObuMetadata,
                                                ObuFrameHeader, ObuTileGroup, ObuPadding};
        EXPECT_EQ(types, expected);

        // A frame header that runs into its trailing bits is cut short.
        const Bytes cut(framePayload.begin(), framePayload.end() - 2);
        FrameHeader parsed;
        BitReader bits{cut.data(), cut.size(), 0};
        EXPECT_EQ(Refusal([&] { ParseFrameHeader(bits, sequence, slots, parsed, false); }),
                  "BadFormat: the frame header is cut short");
    }
}
}
