#pragma once

// The steps that turn the main data of one Layer III granule into 576
// samples per channel (ISO/IEC 11172-3 clause 2.4.3.4; scale factors and
// intensity stereo of the lower sampling frequencies from ISO/IEC 13818-3):
// scale factors, Huffman decoding, requantisation, joint stereo, reordering,
// alias reduction, the hybrid filter bank and the polyphase synthesis.
//
// The frame driver (Decoder.h) calls them in that order. Nothing here
// throws: the bit reader reads zeros past its range, every index is bounded
// by the side information's checks, and all arithmetic after the Huffman
// stage is in floats with full scale near plus or minus 1, never clipped.
// The shared tables are built once per process on first use.

#include "vyr/audio/mp3/BitReader.h"
#include "vyr/audio/mp3/FrameHeader.h"
#include "vyr/audio/mp3/SideInfo.h"

#include <cstdint>

namespace vyr::audio::mp3
{
    struct Tables
    {
        // i^(4/3) for i = 0 to 8206 (15 plus the largest escape value).
        float power43[8207];
        // 2^(i/4) for i = 0 to 3.
        float quarterPowers[4];
        // 2^(e/4) for every exponent of requantisation: global_gain - 210 (at most 45) less at most
        // 8 x 7 for the subblock gain and 4 x (15 + 3) for the scale factor and pretab.
        static constexpr int32_t LowestGainExponent = -210 - 56 - 72;
        static constexpr int32_t HighestGainExponent = 255 - 210;
        float gains[HighestGainExponent - LowestGainExponent + 1];
        // One two-level lookup per Huffman code, in one array. An entry with
        // bit 31 clear holds the symbol (bits 0-15) and its length (bits
        // 16-20); with bit 31 set it points to a second-level table at
        // (bits 0-23) from the code's first entry, indexed by (bits 24-28)
        // more bits.
        uint32_t huffman[8192];
        uint32_t huffmanStart[17];
        uint32_t huffmanFirstBits[17];
        // The common cases in one step, indexed by the next 8 bits (big values) or 10 bits
        // (count1): a big-value pair whose code and sign bits fit and that needs no linbits, as
        // x (bits 0-7) and y (bits 8-15), signed, and the bits it takes (bits 16-20), or bit 31 set
        // when the two-level lookup must decode it; a count1 quadruple always fits, as v, w, x and
        // y plus one (two bits each from bit 0) and its bits (bits 8-12).
        uint32_t pairLookup[15][256];
        uint16_t quadLookup[2][1024];
        // The four values of a quadruple by its low 8 bits there.
        alignas(16) int32_t quadValues[256][4];
        // The factors of the 18-point DCT-IV by a 9-point complex DFT (two stages of 3-point ones), each
        // four times over, one for each lane of a vector: the twiddles before it,
        // exp(-i pi (4n+1) / 72), the ones after it, exp(-i pi k / 18), and those between its two
        // stages, exp(-2 pi i j / 9) for j = 1, 2, 2, 4; real parts, then imaginary parts.
        alignas(16) float imdctBefore[2][9][4];
        alignas(16) float imdctAfter[2][9][4];
        alignas(16) float imdctBetween[2][4][4];
        // cos((2k+1)(2m+1)pi/24), k, m < 6, by k then m, the rows padded with zeros to eight.
        float dct6[6][8];
        // By block type, with the signs of the DCT-IV form folded in (negated from n = 9 on).
        float longWindows[4][36];
        float shortWindow[12];
        float aliasCs[8];
        float aliasCa[8];
        // The synthesis window D.
        float synthesisWindow[512];
        // The butterfly factors of the 32-point DCT-II of the matrixing: for the stages of 32, 16,
        // 8, 4 and 2 points (N), 1 / (2 cos((2n+1) pi / (2N))) for n below N/2, one after another,
        // each four times over, one for each lane of a vector.
        alignas(16) float dct32Factors[31][4];
        // (kl, kr) by is_pos: MPEG-1, then the lower sampling frequencies by intensity_scale.
        float intensityMpeg1[7][2];
        float intensityLsf[2][32][2];
    };

    const Tables& GetTables();

    struct ChannelState
    {
        float overlap[32][18];
        // The last 16 V vectors; historyIndex is the newest.
        float synthesisHistory[16][64];
        uint32_t historyIndex;
        uint8_t scaleFactors[22];
        uint8_t shortScaleFactors[13][3];
        // The is_pos that turns intensity stereo off for a band (and window).
        uint8_t illegalPositions[22];
        uint8_t shortIllegalPositions[13][3];
    };

    void ReadScaleFactors(BitReader& reader, const GranuleInfo& info, uint32_t granuleIndex, uint8_t scfsi,
                          ChannelState& state) noexcept;
    // Sets preflag in info.
    void ReadScaleFactorsLSF(BitReader& reader, GranuleInfo& info, bool intensityRight, ChannelState& state) noexcept;

    // Decodes up to the absolute bit endBit and zero-fills from the returned
    // line count to 575.
    uint32_t ReadSpectrum(const Tables& tables, BitReader& reader, uint64_t endBit, const GranuleInfo& info,
                          int32_t* values) noexcept;

    void Requantise(const Tables& tables, const GranuleInfo& info, const ChannelState& state, uint32_t rateIndex,
                    bool isLSF, const int32_t* values, uint32_t lineCount, float* out) noexcept;

    // Middle/side and intensity stereo of a joint-stereo granule over both channels.
    void ProcessStereo(const Tables& tables, const FrameHeader& header, const GranuleInfo& rightInfo,
                       const ChannelState& rightState, const int32_t (&values)[2][576], uint32_t (&lineCount)[2],
                       float (&spectrum)[2][576]) noexcept;

    // Short bands from window-sequential to interleaved order; returns the new line count.
    uint32_t ReorderShortBlocks(const GranuleInfo& info, uint32_t rateIndex, float* lines, uint32_t lineCount) noexcept;
    void ReduceAliasing(const Tables& tables, float* lines, uint32_t subbandCount) noexcept;

    void HybridSynthesis(const Tables& tables, const GranuleInfo& info, uint32_t rateIndex, bool isLSF,
                         const float* lines, uint32_t lineCount, float (&overlap)[32][18],
                         float (&subbandSamples)[18][32]) noexcept;

    // The 32-point DCT-II of the matrixing, out[m] = sum of in[k] cos((2k+1) m pi/64), in the
    // even/odd butterfly form (about 80 multiplications instead of 1024).
    void DCT32(const Tables& tables, const float* in, float* out) noexcept;

    // Writes 576 samples to out[0], out[stride], ...
    void PolyphaseSynthesis(const Tables& tables, ChannelState& state, const float (&subbandSamples)[18][32], float* out,
                            uint32_t stride) noexcept;
}
