#pragma once

// The AC-3 decoder's constant tables, generated at build time from Ac3Tables.data
// (tools/generate-ac3-tables). Rows of the per-rate tables are indexed by fscod (0 48 kHz,
// 1 44.1 kHz, 2 32 kHz).

#include <cstdint>

namespace vyr::audio::ac3::tables
{
    extern const int16_t SlowDecay[4];
    extern const int16_t FastDecay[4];
    extern const int16_t SlowGain[4];
    extern const int16_t DbPerBit[4];
    extern const int16_t Floor[8];
    extern const int16_t FastGain[8];
    // The first bin of each of the 50 bands, closed by 253.
    extern const uint8_t BandStart[51];
    extern const uint8_t BandSize[50];
    // The band of each bin; bins 253 to 255 belong to no band and read 0.
    extern const uint8_t BinToBand[256];
    extern const uint8_t LogAdd[256];
    // [fscod x 50 + band].
    extern const int16_t HearingThreshold[150];
    extern const uint8_t BitAllocationPointer[64];
    // Nominal kbit/s of frmsizecod 0 to 37.
    extern const uint16_t FrameSizeKbps[38];
    // 16-bit words per syncframe, [fscod x 38 + frmsizecod].
    extern const uint16_t FrameSizeWords[114];
}
