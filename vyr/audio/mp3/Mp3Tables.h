#pragma once

// The MP3 decoder's constant tables, generated at build time by
// tools/generate-mp3-tables from Mp3Tables.data beside this header.

#include <cstdint>

namespace vyr::audio::mp3
{
    // kbit/s by bitrate index (0 free format): MPEG-1 Layers I, II and III,
    // then the lower sampling frequencies' Layer I and Layers II and III.
    extern const uint16_t BitrateKbps[5][15];

    // By SampleRateIndex: where each of the 22 long bands starts, then 576;
    // where each of the 13 short bands starts within one window, then 192.
    extern const uint16_t LongBandBoundaries[9][23];
    extern const uint16_t ShortBandBoundaries[9][14];

    // MPEG-1 scalefac_compress to slen1 and slen2.
    extern const uint8_t Mpeg1ScaleFactorLengths[16][2];
    // Lower sampling frequencies: scale factor counts per length, by the six
    // scalefac_compress cases, the block kind (long, short, mixed) and the
    // length's rank.
    extern const uint8_t LsfScaleFactorCounts[6][3][4];
    // Long-band boost applied with preflag.
    extern const uint8_t Pretab[22];
    // The synthesis window D as D x 65536.
    extern const int32_t SynthesisWindowFixed[512];

    // For table_select 0 to 31, the index of its code (-1: no code) and its linbits.
    extern const int8_t HuffmanCodeOfTable[32];
    extern const uint8_t HuffmanLinbits[32];
    // The 15 big-value codes (symbols x x 16 + y), then count1 tables A and
    // B (symbols v w x y as four bits): code words, lengths and symbols of
    // code i in [HuffmanCodeStarts[i], HuffmanCodeStarts[i + 1]).
    inline constexpr uint32_t HuffmanCodeCount = 17;
    inline constexpr uint32_t HuffmanCount1A = 15;
    extern const uint32_t HuffmanCodeWords[];
    extern const uint8_t HuffmanCodeLengths[];
    extern const uint8_t HuffmanSymbols[];
    extern const uint16_t HuffmanCodeStarts[HuffmanCodeCount + 1];
}
