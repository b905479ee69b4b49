/*
 * Checks the MP3 syntax layer bit by bit: frame headers, the CRC and band tables, side
 * information, and the bit reader underneath. Header tests feed four literal bytes to
 * ParseFrameHeader and compare the decoded fields. Side information tests run the other way round:
 * a Granule describes the fields, BitWriter packs them in stream order, and ReadSideInfo must give
 * them back or throw BadFormat. The parsed FrameHeader links the two halves, since its version and
 * channel count decide the field widths, the number of granules and the byte length. The side
 * information record is passed through ClearSideInfo before each read.
 */
#include "vyr/audio/mp3/BadFormat.h"
#include "vyr/audio/mp3/BitReader.h"
#include "vyr/audio/mp3/FrameHeader.h"
#include "vyr/audio/mp3/SideInfo.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mp3_syntax_tests
{
namespace
{
    using namespace vyr::audio::mp3;

    // A failed parse is recorded with EXPECT_TRUE but does not stop the test, so the caller then
    // goes on with whatever the header record holds.
    FrameHeader Parsed(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
    {
        const uint8_t bytes[4] = {b0, b1, b2, b3};
        FrameHeader h;
        EXPECT_TRUE(ParseFrameHeader(bytes, h));
        return h;
    }

    TEST(MP3FrameHeader, ACommonHeaderParsesWhole)
    {
        // 0xFB is 111 11 01 1: the last sync bits, MPEG-1, Layer III, no CRC. 0x90 is 1001 00 0 0:
        // bitrate index 9, rate index 0, no padding, private bit clear. 0x64 is 01 10 0 1 00:
        // joint stereo, extension 2, then the two flags and the emphasis.
        const FrameHeader h = Parsed(0xFF, 0xFB, 0x90, 0x64);
        EXPECT_EQ(h.version, 0);
        EXPECT_EQ(h.layer, 3u);
        EXPECT_FALSE(h.hasCRC);
        EXPECT_EQ(h.bitrate, 128000u);
        EXPECT_EQ(h.sampleRate, 44100u);
        EXPECT_EQ(h.padding, 0);
        EXPECT_EQ(h.channelMode, 1);
        EXPECT_EQ(h.modeExtension, 2) << "middle/side on";
        EXPECT_EQ(h.rightsBit, 0);
        EXPECT_EQ(h.masterBit, 1);
        EXPECT_EQ(h.emphasis, 0);
        EXPECT_EQ(h.channels, 2u);
        EXPECT_EQ(h.samplesPerFrame, 1152u);
        // 144 * 128000 / 44100 is 417.96 and is cut, not rounded. The next check sets the padding
        // bit (0x92), which adds one byte.
        EXPECT_EQ(h.frameLength, 417u);
        EXPECT_EQ(Parsed(0xFF, 0xFB, 0x92, 0x64).frameLength, 418u);
        // The protection bit is inverted: 0xFA clears it, and that means a CRC is present. 0x93
        // sets both the padding and the private bit, and the top two bits of 0xC0 give mode 3,
        // single channel.
        EXPECT_EQ(Parsed(0xFF, 0xFA, 0x93, 0xC0).hasCRC, true);
        EXPECT_EQ(Parsed(0xFF, 0xFA, 0x93, 0xC0).privateBit, 1);
        EXPECT_EQ(Parsed(0xFF, 0xFA, 0x93, 0xC0).channels, 1u);
    }

    TEST(MP3FrameHeader, VersionsLayersAndLengths)
    {
        struct Case
        {
            const char* name;
            uint8_t b1, b2;
            uint8_t version;
            uint32_t layer, bitrate, rate, samples, length;
        };
        const Case cases[] = {
            {"MPEG-2.5 Layer III, 32 kbit/s at 8 kHz", 0xE3, 0x48, 2, 3, 32000, 8000, 576, 288},
            {"MPEG-2 Layer III, 64 kbit/s at 22.05 kHz", 0xF3, 0x80, 1, 3, 64000, 22050, 576, 208},
            {"MPEG-2 Layer III, 160 kbit/s at 24 kHz, padded", 0xF3, 0xE6, 1, 3, 160000, 24000, 576, 481},
            {"MPEG-1 Layer I, 384 kbit/s at 44.1 kHz", 0xFF, 0xC0, 0, 1, 384000, 44100, 384, 416},
            {"MPEG-1 Layer I, padded", 0xFF, 0xC2, 0, 1, 384000, 44100, 384, 420},
            {"MPEG-1 Layer II, 192 kbit/s at 48 kHz", 0xFD, 0xA4, 0, 2, 192000, 48000, 1152, 576},
            {"MPEG-2 Layer I, 256 kbit/s at 16 kHz", 0xF7, 0xE8, 1, 1, 256000, 16000, 384, 768},
            {"MPEG-2 Layer II, 8 kbit/s at 22.05 kHz", 0xF5, 0x10, 1, 2, 8000, 22050, 1152, 52},
            {"MPEG-1 Layer III, 320 kbit/s at 32 kHz", 0xFB, 0xE8, 0, 3, 320000, 32000, 1152, 1440},
            {"free format", 0xFB, 0x00, 0, 3, 0, 44100, 1152, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const FrameHeader h = Parsed(0xFF, c.b1, c.b2, 0xC0);
            EXPECT_EQ(h.version, c.version);
            EXPECT_EQ(h.layer, c.layer);
            EXPECT_EQ(h.bitrate, c.bitrate);
            EXPECT_EQ(h.sampleRate, c.rate);
            EXPECT_EQ(h.samplesPerFrame, c.samples);
            // Free format (bitrate index 0) is accepted, but its length cannot be worked out from
            // the header, so bitrate and length are both reported as 0.
            EXPECT_EQ(h.frameLength, c.length);
        }
    }

    TEST(MP3FrameHeader, RefusalsLeaveTheRecordAlone)
    {
        const uint8_t refused[][4] = {
            {0xFE, 0xFB, 0x90, 0x64},  // no sync
            {0xFF, 0xDB, 0x90, 0x64},  // 11th sync bit clear
            {0xFF, 0xEB, 0x90, 0x64},  // version bits 01
            {0xFF, 0xF9, 0x90, 0x64},  // layer bits 00
            {0xFF, 0xFB, 0xF0, 0x64},  // bitrate index 15
            {0xFF, 0xFB, 0x9C, 0x64},  // sample rate index 3
            {0xFF, 0xFB, 0x90, 0x66},  // emphasis 2
        };
        for (const auto& bytes : refused)
        {
            FrameHeader h;
            // A marker value that no header yields: if it survives, the refused header did not
            // overwrite the bitrate.
            h.bitrate = 12345;
            // The casts make a failure print the bytes as numbers, as uint8_t would be streamed as
            // a character.
            EXPECT_FALSE(ParseFrameHeader(bytes, h)) << int(bytes[1]) << " " << int(bytes[2]) << " " << int(bytes[3]);
            EXPECT_EQ(h.bitrate, 12345u);
        }
    }

    TEST(MP3FrameHeader, CrcAndRateIndex)
    {
        const uint8_t abc[] = {'a', 'b', 'c'};
        EXPECT_EQ(ComputeCRC16(0xFFFF, abc, 3), 0x44D8);
        // Continuing over pieces is the same as one run.
        EXPECT_EQ(ComputeCRC16(ComputeCRC16(0xFFFF, abc, 1), abc + 1, 2), 0x44D8);

        // The order matters: each rate's place in this list is the index expected for it, with the
        // MPEG-1 rates first, then MPEG-2, then MPEG-2.5.
        const uint32_t rates[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
        for (uint32_t i = 0; i < 9; ++i)
            EXPECT_EQ(SampleRateIndex(rates[i]), i);
        // A rate outside the list yields the last index, 8, rather than an error.
        EXPECT_EQ(SampleRateIndex(96000), 8u);
    }

    // 22 long bands need 23 boundaries and 13 short bands need 14. Long bands span the 576 lines
    // of a granule, short bands the 192 lines of one of its three windows. Strictly rising
    // boundaries mean that no band is empty.
    TEST(MP3FrameHeader, BandTablesRiseToTheirEnds)
    {
        for (int row = 0; row < 9; ++row)
        {
            EXPECT_EQ(LongBandBoundaries[row][0], 0);
            EXPECT_EQ(LongBandBoundaries[row][22], 576);
            EXPECT_EQ(ShortBandBoundaries[row][0], 0);
            EXPECT_EQ(ShortBandBoundaries[row][13], 192);
            for (int b = 1; b < 23; ++b)
                EXPECT_LT(LongBandBoundaries[row][b - 1], LongBandBoundaries[row][b]) << row << " " << b;
            for (int b = 1; b < 14; ++b)
                EXPECT_LT(ShortBandBoundaries[row][b - 1], ShortBandBoundaries[row][b]) << row << " " << b;
        }
        EXPECT_EQ(std::memcmp(LongBandBoundaries[6], LongBandBoundaries[5], sizeof LongBandBoundaries[5]), 0);
        EXPECT_EQ(std::memcmp(ShortBandBoundaries[7], ShortBandBoundaries[5], sizeof ShortBandBoundaries[5]), 0);
    }

    // Writes fields most significant bit first.
    class BitWriter
    {
    public:
        // Counts down from bit bits - 1 to bit 0, so Put(5, 3) appends 1, 0, 1. Higher bits of
        // value are dropped without notice, and a width of 0 appends nothing. The width may not
        // pass 32, the size of the value being shifted.
        BitWriter& Put(uint32_t value, uint32_t bits)
        {
            for (uint32_t i = bits; i-- > 0;)
                m_bits.push_back(((value >> i) & 1) != 0);
            return *this;
        }
        size_t Count() const { return m_bits.size(); }
        // Bit i lands in byte i / 8 under the mask 0x80 >> (i % 8), so bit 9 is 0x40 of byte 1.
        // The length must cover all the bits written, as the index is not checked; bytes beyond
        // them stay zero.
        std::vector<uint8_t> Bytes(size_t length) const
        {
            std::vector<uint8_t> out(length, 0);
            for (size_t i = 0; i < m_bits.size(); ++i)
                if (m_bits[i])
                    out[i / 8] |= uint8_t(0x80 >> (i % 8));
            return out;
        }

    private:
        std::vector<bool> m_bits;
    };

    // The values to be written for one channel of one granule. The defaults form a granule that
    // ReadSideInfo accepts, so a test changes just the fields it is about. Some fields reach the
    // stream in one layout only: blockType, mixed and gains with switching on, tables[2], region0
    // and region1 with it off, preflag in MPEG-1.
    struct Granule
    {
        uint32_t part23 = 100, bigValues = 100, gain = 150, compress = 5;
        bool switching = false;
        uint32_t blockType = 0;
        bool mixed = false;
        uint32_t tables[3] = {1, 2, 3};
        uint32_t gains[3] = {1, 2, 3};
        uint32_t region0 = 7, region1 = 5;
        bool preflag = true, scale = true;
        uint32_t count1 = 1;
    };

    // Both branches on switching write 22 bits, so a granule's size depends on the version alone:
    // 59 bits in MPEG-1 and 63 otherwise, where compress is 5 bits wider and preflag is absent.
    void PutGranule(BitWriter& w, const Granule& g, bool mpeg1)
    {
        w.Put(g.part23, 12).Put(g.bigValues, 9).Put(g.gain, 8).Put(g.compress, mpeg1 ? 4 : 9).Put(g.switching, 1);
        if (g.switching)
        {
            w.Put(g.blockType, 2).Put(g.mixed, 1).Put(g.tables[0], 5).Put(g.tables[1], 5);
            for (uint32_t s : g.gains)
                w.Put(s, 3);
        }
        else
            w.Put(g.tables[0], 5).Put(g.tables[1], 5).Put(g.tables[2], 5).Put(g.region0, 4).Put(g.region1, 3);
        if (mpeg1)
            w.Put(g.preflag, 1);
        w.Put(g.scale, 1).Put(g.count1, 1);
    }

    // The side information of a frame with the header's version and mode.
    std::vector<uint8_t> SideInfoBytes(const FrameHeader& h, const std::vector<Granule>& granules, uint32_t mainDataBegin = 300)
    {
        const bool mpeg1 = h.version == 0;
        BitWriter w;
        w.Put(mainDataBegin, mpeg1 ? 9 : 8);
        w.Put(0, mpeg1 ? (h.channels == 1 ? 5 : 3) : (h.channels == 1 ? 1 : 2));
        if (mpeg1)
            for (uint32_t ch = 0; ch < h.channels; ++ch)
                w.Put(ch == 0 ? 0xA : 0x5, 4);
        for (const Granule& g : granules)
            PutGranule(w, g, mpeg1);
        EXPECT_EQ(w.Count(), SideInfoLength(h) * 8) << "the layout fills the side information exactly";
        return w.Bytes(SideInfoLength(h));
    }

    // Returns the message of the refusal, or an empty string when the granules are accepted. Only
    // BadFormat is caught, so another exception type fails the test that called this.
    std::string SideInfoRefusal(const FrameHeader& h, const std::vector<Granule>& granules)
    {
        const std::vector<uint8_t> bytes = SideInfoBytes(h, granules);
        SideInfo info;
        ClearSideInfo(info);
        try
        {
            ReadSideInfo(bytes.data(), h, info);
        }
        catch (const BadFormat& e)
        {
            const core::String text = e.Text();
            return std::string(text.Data(), text.Data() + text.Length());
        }
        return "";
    }

    TEST(MP3SideInfo, TwoGranulesOfTwoChannels)
    {
        const FrameHeader h = Parsed(0xFF, 0xFB, 0x90, 0x64);
        Granule a;
        Granule b;
        b.switching = true;
        b.blockType = 2;
        b.mixed = true;
        b.tables[0] = 15;
        b.tables[1] = 24;
        b.preflag = false;
        Granule c = a;
        c.region0 = 15;
        c.region1 = 7;
        c.bigValues = 288;
        Granule d = b;
        d.blockType = 3;
        // 10 big values are pairs covering 20 lines, fewer than region 0 alone would span, so both
        // region starts are expected to drop to 20.
        d.bigValues = 10;
        const std::vector<uint8_t> bytes = SideInfoBytes(h, {a, b, c, d});
        SideInfo info;
        ClearSideInfo(info);
        ReadSideInfo(bytes.data(), h, info);

        EXPECT_EQ(info.main_data_begin, 300u);
        EXPECT_EQ(info.scfsi[0], 0xA);
        EXPECT_EQ(info.scfsi[1], 0x5);
        const GranuleInfo& ga = info.granule[0][0];
        EXPECT_EQ(ga.part2_3_length, 100u);
        EXPECT_EQ(ga.big_values, 100u);
        EXPECT_EQ(ga.global_gain, 150u);
        EXPECT_EQ(ga.scalefac_compress, 5u);
        EXPECT_FALSE(ga.window_switching_flag);
        EXPECT_EQ(ga.table_select[2], 3u);
        EXPECT_TRUE(ga.preflag);
        EXPECT_TRUE(ga.scalefac_scale);
        EXPECT_EQ(ga.count1table_select, 1u);
        // 44.1 kHz long bands: region 1 from band 8, region 2 from band 14.
        EXPECT_EQ(ga.region1Start, 36u);
        EXPECT_EQ(ga.region2Start, 110u);
        EXPECT_EQ(ga.bigValueLines, 200u);

        const GranuleInfo& gb = info.granule[0][1];
        EXPECT_TRUE(gb.window_switching_flag);
        EXPECT_EQ(gb.block_type, 2u);
        EXPECT_TRUE(gb.mixed_block_flag);
        EXPECT_EQ(gb.table_select[1], 24u);
        // The stream carries only two table numbers when windows switch, so the 3 held in
        // b.tables[2] is never written and the third reads as 0.
        EXPECT_EQ(gb.table_select[2], 0u);
        EXPECT_EQ(gb.subblock_gain[2], 3u);
        EXPECT_EQ(gb.region1Start, 36u) << "three short windows of the first three bands";
        EXPECT_EQ(gb.region2Start, 200u) << "lowered to the big values";

        const GranuleInfo& gc = info.granule[1][0];
        EXPECT_EQ(gc.bigValueLines, 576u);
        EXPECT_EQ(gc.region1Start, 162u) << "band 16 at 44.1 kHz";
        EXPECT_EQ(gc.region2Start, 576u);

        const GranuleInfo& gd = info.granule[1][1];
        EXPECT_EQ(gd.block_type, 3u);
        EXPECT_FALSE(gd.mixed_block_flag) << "only short blocks may be mixed";
        EXPECT_EQ(gd.region1Start, 20u);
        EXPECT_EQ(gd.region2Start, 20u);
    }

    TEST(MP3SideInfo, LowerSamplingFrequencies)
    {
        // MPEG-2 single channel at 22.05 kHz: 9 bytes, one granule, 8-bit main_data_begin.
        const FrameHeader mono = Parsed(0xFF, 0xF3, 0x80, 0xC0);
        EXPECT_EQ(SideInfoLength(mono), 9u);
        Granule g;
        // 300 needs the 9-bit field of the lower sampling frequencies; the 4 bits of MPEG-1 could
        // not hold it.
        g.compress = 300;
        const std::vector<uint8_t> bytes = SideInfoBytes(mono, {g}, 200);
        SideInfo info;
        ClearSideInfo(info);
        ReadSideInfo(bytes.data(), mono, info);
        EXPECT_EQ(info.main_data_begin, 200u);
        EXPECT_EQ(info.granule[0][0].scalefac_compress, 300u);
        EXPECT_FALSE(info.granule[0][0].preflag) << "set later from the scale factors";
        EXPECT_EQ(info.granule[0][0].region1Start, 54u) << "22.05 kHz band 8";
        // This frame carries a single granule, so nothing from the stream may land in the second.
        EXPECT_EQ(info.granule[1][0].part2_3_length, 0u);

        const FrameHeader stereo = Parsed(0xFF, 0xF3, 0x80, 0x00);
        EXPECT_EQ(SideInfoLength(stereo), 17u);
        EXPECT_EQ(SideInfoRefusal(stereo, {g, g}), "");
        const FrameHeader mpeg1Mono = Parsed(0xFF, 0xFB, 0x90, 0xC0);
        EXPECT_EQ(SideInfoLength(mpeg1Mono), 17u);
        // Here compress has 4 bits, so Put keeps the low ones of 300 and writes 12. The case is
        // about the layout being accepted, not about that value.
        EXPECT_EQ(SideInfoRefusal(mpeg1Mono, {g, g}), "");
    }

    // Cases come in pairs around each limit, one refused and its nearest accepted neighbour. Each
    // case stores its own copy of g, so g can be changed further or reset between them.
    TEST(MP3SideInfo, RefusedGranules)
    {
        const FrameHeader h = Parsed(0xFF, 0xF3, 0x80, 0xC0);
        struct Case
        {
            const char* name;
            Granule g;
            std::string text;
        };
        std::vector<Case> cases;
        Granule g;
        g.switching = true;
        g.blockType = 0;
        cases.push_back({"block type 0 with window switching", g, "BadFormat: MP3 granule switches to windows of block type 0"});
        g = Granule();
        g.bigValues = 289;
        cases.push_back({"289 big values", g, "BadFormat: MP3 granule with more than 576 big values"});
        g.bigValues = 288;
        cases.push_back({"288 big values", g, ""});
        g = Granule();
        g.tables[0] = 4;
        cases.push_back({"table 4 in region 0", g, "BadFormat: MP3 granule with Huffman table 4 or 14, which are not used"});
        // Table 4 is still set from the case before. With no big values region 0 has no lines, and
        // a table number that is never used is not refused.
        g.bigValues = 0;
        cases.push_back({"table 4 for an empty region 0", g, ""});
        g = Granule();
        g.tables[2] = 14;
        // Pushes the start of region 2 past the 200 lines of 100 big values, which leaves the
        // region empty. The case after it restores 7 and 5 so that the same table 14 has lines to
        // decode.
        g.region0 = 15;
        g.region1 = 7;
        g.bigValues = 100;
        cases.push_back({"table 14 where region 2 holds no line", g, ""});
        g.region0 = 7;
        g.region1 = 5;
        cases.push_back({"table 14 in a region 2 with lines", g, "BadFormat: MP3 granule with Huffman table 4 or 14, which are not used"});
        g = Granule();
        g.switching = true;
        g.blockType = 1;
        // Region 2 is empty in a switched granule, so region 1 runs to the last big value and its
        // table is in use.
        g.tables[1] = 14;
        cases.push_back({"table 14 in region 1 of a long switched block", g, "BadFormat: MP3 granule with Huffman table 4 or 14, which are not used"});
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(SideInfoRefusal(h, {c.g}), c.text);
        }
    }

    TEST(MP3BitReader, ReadsPastTheEndAsZeros)
    {
        const uint8_t bytes[] = {0xA5, 0x3C, 0xFF};
        // The bits are 1010 0101 0011 1100 1111 1111. Reading 3 gives 101, the next 9 cross a byte
        // boundary and give 0 0101 0011, and the last 12 end exactly at the end of the data.
        BitReader r(bytes, 3);
        EXPECT_EQ(r.ReadBits(3), 0x5u);
        EXPECT_EQ(r.ReadBits(9), 0x053u);
        EXPECT_EQ(r.Position(), 12u);
        EXPECT_EQ(r.ReadBits(12), 0xCFFu);
        EXPECT_EQ(r.ReadBits(32), 0u);
        // The position goes on counting past the end, 24 + 32 = 56, so a caller can tell from it
        // how far it has read beyond the data.
        EXPECT_EQ(r.Position(), 56u);
        // Seeking back works even after reading past the end, and to a bit inside a byte: the 8
        // bits from bit 4 are 0101 0011.
        r.SeekToBit(4);
        EXPECT_EQ(r.ReadBits(8), 0x53u);
        EXPECT_EQ(r.ReadBits(0), 0u);
    }
}
}
