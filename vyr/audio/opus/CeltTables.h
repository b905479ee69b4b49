#pragma once

// The constant tables of the CELT layer for the 48 kHz mode of Opus (21 bands, frames of 120 to 960
// samples), generated at build time by tools/generate-celt-tables from CeltTables.data beside this
// header, which tools/take-reference-tables takes from the RFC 6716 reference folder.

#include <cstdint>

namespace vyr::audio::opus::celt::tables
{
    // Band edges in bins of a 120-sample frame; band i of a frame of 120 x M samples covers bins
    // M x BandEdges[i] to M x BandEdges[i + 1] - 1.
    extern const uint16_t BandEdges[22];
    // Symbol frequency lists: tap set (total 4), spreading (total 32), allocation trim (total 128).
    extern const uint8_t TapsetFrequencies[3];
    extern const uint8_t SpreadFrequencies[4];
    extern const uint8_t TrimFrequencies[11];
    // [quality 0..10][band]: 1/32 bit per bin.
    extern const uint8_t StaticAllocation[11 * 21];
    // The rotation factors of spreading 1, 2 and 3.
    extern const uint8_t SpreadFactors[3];
    // [LM][transient][select][raw TF bit]: the band's TF change.
    extern const int8_t TfSelect[4 * 2 * 2 * 2];
    // [LM][intra][band x 2]: the Laplace pair of the coarse energy.
    extern const uint8_t EnergyModel[4 * 2 * 42];
    // [LM][channels - 1][band]: the allocation caps before scaling.
    extern const uint8_t Caps[4 * 2 * 21];
    // [LM + 1][band]: offset of the band's pulse cache in CacheBits, -1 for none.
    extern const int16_t CacheIndex[5 * 21];
    // Each cache: its largest pseudo-pulse count, then the cost minus one of each count in 1/8 bit.
    extern const uint8_t CacheBits[392];
    // Mean band energies in log2 units.
    extern const float MeanEnergy[21];
    // log2 of 1 to 24 in 1/8 bit (index 0 for 1).
    extern const uint8_t Log2Fraction[24];
    // log2 of each band's width in 1/8 bit.
    extern const uint8_t LogWidth[21];
}
