#pragma once

// The Layer III side information of an MPEG audio frame (ISO/IEC 11172-3
// and 13818-3, clause 2.4.1.7), parsed and checked, with the region ends
// derived from the scale factor band tables.
//
// ReadSideInfo reads only the side information's own bytes (9, 17 or 32)
// and treats anything past them as zeros. It throws mp3::BadFormat at the
// first granule record that breaks a rule, in bitstream order.

#include "vyr/audio/mp3/FrameHeader.h"
#include "vyr/audio/mp3/Mp3Tables.h"

#include <cstdint>

namespace vyr::audio::mp3
{
    struct GranuleInfo
    {
        uint32_t part2_3_length;
        uint32_t big_values;
        uint32_t global_gain;
        // 4 bits in MPEG-1, 9 in the lower sampling frequencies.
        uint32_t scalefac_compress;
        bool window_switching_flag;
        uint32_t block_type;
        bool mixed_block_flag;
        uint32_t table_select[3];
        uint32_t subblock_gain[3];
        bool preflag;
        bool scalefac_scale;
        uint32_t count1table_select;
        // Spectral line indices where regions 1 and 2 and the count1 area begin.
        uint32_t region1Start;
        uint32_t region2Start;
        uint32_t bigValueLines;
    };

    struct SideInfo
    {
        uint32_t main_data_begin;
        // Four bits per channel; MPEG-1 only.
        uint8_t scfsi[2];
        // Granule-major, then channel. MPEG-1 frames have two granules, the others one.
        GranuleInfo granule[2][2];
    };

    // Every field zero, so that what a granule does not transmit reads as zero.
    void ClearSideInfo(SideInfo& info) noexcept;

    // Bytes of side information: 17 or 32 in MPEG-1, 9 or 17 otherwise, by channels.
    uint32_t SideInfoLength(const FrameHeader& header) noexcept;

    // Parses the side information at bytes (after the header and any CRC)
    // into out, which the caller cleared.
    void ReadSideInfo(const uint8_t* bytes, const FrameHeader& header, SideInfo& out);
}
