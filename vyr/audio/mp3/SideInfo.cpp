/*
 * Unpacks the bit fields that tell the Layer III decoder how each granule of a frame is coded.
 * ReadSideInfo walks the fields in bitstream order, granule by granule and channel by channel, and
 * hands each record to DeriveRegions, which turns band counts into spectral line positions. Fields
 * that a frame does not transmit are not written, so the caller has to run ClearSideInfo on the
 * structure first.
 */
#include "vyr/audio/mp3/SideInfo.h"

#include "vyr/audio/mp3/BadFormat.h"
#include "vyr/audio/mp3/BitReader.h"

#include <cstring>

using namespace core::literals;

namespace vyr::audio::mp3
{
    // Clearing by memset requires SideInfo and GranuleInfo to stay plain data, without members
    // that have constructors.
    void ClearSideInfo(SideInfo& info) noexcept { std::memset(&info, 0, sizeof info); }

    uint32_t SideInfoLength(const FrameHeader& header) noexcept
    {
        if (header.version == 0)
            return header.channels == 1 ? 17 : 32;
        return header.channels == 1 ? 9 : 17;
    }

    namespace
    {
        uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

        // The three big-value regions' ends, and the refusal of the two
        // Huffman tables the standard leaves unused for a region with lines.
        void DeriveRegions(GranuleInfo& g, uint32_t region0Count, uint32_t region1Count, uint32_t rateIndex)
        {
            const uint16_t* longBands = LongBandBoundaries[rateIndex];
            const uint16_t* shortBands = ShortBandBoundaries[rateIndex];
            // A big value codes a pair of lines, so 100 of them cover 200 lines. The caller has
            // already limited the count to 288, which keeps this within 576.
            g.bigValueLines = 2 * g.big_values;
            if (g.window_switching_flag)
            {
                g.region1Start = g.block_type == 2 ? shortBands[3] * 3u : longBands[8];
                g.region2Start = 576;
            }
            else
            {
                g.region1Start = longBands[region0Count + 1];
                // The counts can reach 15 and 7, and 15 + 7 + 2 = 24 would run past the table's
                // last index, 22.
                g.region2Start = longBands[Min(region0Count + region1Count + 2, 22)];
            }
            // After clamping, 0 <= region1Start <= region2Start <= bigValueLines, so a region
            // beyond the big values is empty and its table number is not checked.
            g.region1Start = Min(g.region1Start, g.bigValueLines);
            g.region2Start = Min(g.region2Start, g.bigValueLines);

            const uint32_t starts[3] = {0, g.region1Start, g.region2Start};
            const uint32_t ends[3] = {g.region1Start, g.region2Start, g.bigValueLines};
            for (int r = 0; r < 3; ++r)
                if (ends[r] > starts[r] && (g.table_select[r] == 4 || g.table_select[r] == 14))
                    throw BadFormat("MP3 granule with Huffman table 4 or 14, which are not used"_sv);
        }
    }

    void ReadSideInfo(const uint8_t* bytes, const FrameHeader& header, SideInfo& out)
    {
        const bool mpeg1 = header.version == 0;
        const uint32_t channels = header.channels;
        BitReader reader(bytes, SideInfoLength(header));

        out.main_data_begin = reader.ReadBits(mpeg1 ? 9 : 8);
        // Private bits, whose number makes the fields fill whole bytes. MPEG-1 stereo has 9 + 3 +
        // 8 bits and four records of 59, which is 256 bits or 32 bytes.
        reader.SkipBits(mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
        if (mpeg1)
            for (uint32_t ch = 0; ch < channels; ++ch)
                out.scfsi[ch] = uint8_t(reader.ReadBits(4));

        const uint32_t rateIndex = SampleRateIndex(header.sampleRate);
        const uint32_t granules = mpeg1 ? 2 : 1;
        for (uint32_t gr = 0; gr < granules; ++gr)
        {
            for (uint32_t ch = 0; ch < channels; ++ch)
            {
                GranuleInfo& g = out.granule[gr][ch];
                g.part2_3_length = reader.ReadBits(12);
                g.big_values = reader.ReadBits(9);
                g.global_gain = reader.ReadBits(8);
                g.scalefac_compress = reader.ReadBits(mpeg1 ? 4 : 9);
                g.window_switching_flag = reader.ReadBit();
                uint32_t region0Count = 0;
                uint32_t region1Count = 0;
                // Both branches read 22 bits, so the fields after them sit at the same place
                // either way.
                if (g.window_switching_flag)
                {
                    g.block_type = reader.ReadBits(2);
                    g.mixed_block_flag = reader.ReadBit();
                    g.table_select[0] = reader.ReadBits(5);
                    g.table_select[1] = reader.ReadBits(5);
                    g.table_select[2] = 0;
                    for (uint32_t w = 0; w < 3; ++w)
                        g.subblock_gain[w] = reader.ReadBits(3);
                    if (g.block_type == 0)
                        throw BadFormat("MP3 granule switches to windows of block type 0"_sv);
                    // Mixing long and short windows has a meaning for short blocks alone, so the
                    // flag is dropped for other types.
                    if (g.block_type != 2)
                        g.mixed_block_flag = false;
                }
                else
                {
                    g.block_type = 0;
                    for (uint32_t r = 0; r < 3; ++r)
                        g.table_select[r] = reader.ReadBits(5);
                    region0Count = reader.ReadBits(4);
                    region1Count = reader.ReadBits(3);
                }
                // The lower sampling frequencies derive preflag from the scale factors.
                if (mpeg1)
                    g.preflag = reader.ReadBit();
                g.scalefac_scale = reader.ReadBit();
                g.count1table_select = reader.ReadBits(1);

                // Nine bits can hold up to 511, or 1022 lines. The limit must be enforced before
                // DeriveRegions uses the count.
                if (g.big_values > 288)
                    throw BadFormat("MP3 granule with more than 576 big values"_sv);
                DeriveRegions(g, region0Count, region1Count, rateIndex);
            }
        }
    }
}
