#pragma once

// Spectral band replication (HE-AAC, ISO/IEC 14496-3 subclause 4.6.18): the
// SBR header as read from the bit stream, the frequency band tables derived
// from a header and the SBR output rate (master, high and low resolution,
// noise floor and limiter tables, and the HF generator's patches), and the
// per-element record that keeps the last usable header from frame to frame.
//
// Nothing here throws or logs: a header that cannot be used at a rate makes
// DeriveSbrFrequencyTables answer false, and the caller keeps its previous
// state. Tables are derived only for output rates of 16, 22.05, 24, 32,
// 44.1, 48, 64, 88.2 and 96 kHz.

#include "vyr/audio/aac/BitReader.h"

#include <cstdint>

namespace vyr::audio::aac
{
    // The syntax elements of sbr_header, in bit stream order.
    struct SbrHeader
    {
        uint8_t ampRes = 0;
        uint8_t startFreq = 0;
        uint8_t stopFreq = 0;
        uint8_t xoverBand = 0;
        uint8_t freqScale = 2;
        uint8_t alterScale = 1;
        uint8_t noiseBands = 2;
        uint8_t limiterBands = 2;
        uint8_t limiterGains = 2;
        uint8_t interpolFreq = 1;
        uint8_t smoothingMode = 1;
    };

    // QMF subband numbers 0 to 64 of the 64-band synthesis bank. Resolution
    // 0 is (lowCount, low), resolution 1 is (highCount, high).
    struct SbrFrequencyTables
    {
        int32_t k0;
        int32_t k2;
        // First band SBR reconstructs, high[0]; at most 32.
        int32_t kx;
        // Bands SBR reconstructs, high[highCount] - kx.
        int32_t sbrBands;
        int32_t masterCount;
        uint8_t master[49];
        int32_t lowCount;
        int32_t highCount;
        uint8_t low[49];
        uint8_t high[49];
        int32_t noiseCount;
        uint8_t noise[6];
        int32_t limiterCount;
        // Absolute band numbers, not relative to kx.
        uint8_t limiter[32];
        int32_t patchCount;
        uint8_t patchStart[5];
        uint8_t patchWidth[5];
    };

    // What the AAC decoder keeps per element slot between frames.
    struct SbrElementState
    {
        uint8_t valid = 0;
        SbrHeader header;
        SbrFrequencyTables tables{};
    };

    // Reads sbr_header: the four fields always sent, two reserved bits, the
    // two extra flags, then the fields they announce or their defaults. It
    // cannot fail; reads past the data give zeros and are caught by the
    // payload's length check.
    void ReadSbrHeader(BitReader& reader, SbrHeader& header);

    // Builds every table for the SBR output rate (twice the core rate);
    // false when the header cannot be used at that rate.
    bool DeriveSbrFrequencyTables(const SbrHeader& header, uint32_t outputRate, SbrFrequencyTables& tables);

    // count band widths from `from` to `to` on a logarithmic scale, sorted ascending.
    void ComputeSbrBandWidths(int32_t from, int32_t to, uint32_t count, int32_t* widths);
    bool BuildSbrMasterTable(const SbrHeader& header, int32_t k0, int32_t k2, SbrFrequencyTables& tables);
    bool BuildSbrPatches(uint32_t outputRate, SbrFrequencyTables& tables);
    void BuildSbrLimiterTable(const SbrHeader& header, SbrFrequencyTables& tables);
}
