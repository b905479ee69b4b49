#pragma once

// The SILK decoder's constant tables of RFC 6716 section 4.2.7, generated at build time from
// SilkTables.data by tools/generate-silk-tables. Probability tables are frequencies of total 256
// for RangeDecoder::DecodeSymbol. Tables that differ only in a selector are joined with it as the
// first index (shorter rows end in zeros): FrameType by voice activity; GainMsb by signal type;
// NlsfStage1 by (wideband, voiced) as 2 x wideband + voiced; NlsfStage2, by bandwidth (narrow and
// medium, wide) then codebook; PitchLow and PitchLagParameters (scale, minimum lag, maximum lag)
// by rate 8, 12, 16 kHz; LtpFilter and LtpTaps (Q7) by periodicity; RateLevel by voiced;
// ShellSplit by partition size 2, 4, 8, 16 then pulse count 1 to 16; Sign by signal type,
// quantisation offset type and pulse count (6 for 6 and more). The codebook selections hold
// indices where the RFC prints letters.

#include <cstdint>

namespace vyr::audio::opus::silk
{
    extern const uint8_t LbrrFlags40Ms[4];
    extern const uint8_t LbrrFlags60Ms[8];
    extern const uint8_t StereoStage1[25];
    extern const uint8_t StereoStage2[3];
    extern const uint8_t StereoStage3[5];
    extern const int16_t StereoWeights[16];
    extern const uint8_t MidOnly[2];
    extern const uint8_t FrameType[2][6];
    extern const uint8_t GainMsb[3][8];
    extern const uint8_t GainLsb[8];
    extern const uint8_t DeltaGain[41];
    extern const uint8_t NlsfStage1[4][32];
    extern const uint8_t NlsfStage2[2][8][9];
    extern const uint8_t NlsfStage2SelectNbMb[32][10];
    extern const uint8_t NlsfStage2SelectWb[32][16];
    extern const uint8_t NlsfExtension[7];
    extern const uint8_t NlsfPredictionNbMb[2][9];
    extern const uint8_t NlsfPredictionWb[2][15];
    extern const uint8_t NlsfPredictionSelectNbMb[32][9];
    extern const uint8_t NlsfPredictionSelectWb[32][15];
    extern const uint8_t NlsfCodebookNbMb[32][10];
    extern const uint8_t NlsfCodebookWb[32][16];
    extern const int16_t NlsfMinSpacingNbMb[11];
    extern const int16_t NlsfMinSpacingWb[17];
    extern const uint8_t NlsfInterpolation[5];
    extern const uint8_t NlsfOrderingNbMb[10];
    extern const uint8_t NlsfOrderingWb[16];
    extern const int16_t Cosine[129];
    extern const uint8_t PitchHigh[32];
    extern const uint8_t PitchLow[3][8];
    extern const int16_t PitchLagParameters[3][3];
    extern const uint8_t PitchDelta[21];
    extern const uint8_t PitchContourNb10Ms[3];
    extern const uint8_t PitchContourNb20Ms[11];
    extern const uint8_t PitchContourMbWb10Ms[12];
    extern const uint8_t PitchContourMbWb20Ms[34];
    extern const int8_t PitchOffsetsNb10Ms[3][2];
    extern const int8_t PitchOffsetsNb20Ms[11][4];
    extern const int8_t PitchOffsetsMbWb10Ms[12][2];
    extern const int8_t PitchOffsetsMbWb20Ms[34][4];
    extern const uint8_t Periodicity[3];
    extern const uint8_t LtpFilter[3][32];
    extern const int8_t LtpTaps[3][32][5];
    extern const uint8_t LtpScaling[3];
    extern const int16_t LtpScales[3];
    extern const uint8_t Seed[4];
    extern const uint8_t RateLevel[2][9];
    extern const uint8_t PulseCount[11][18];
    extern const uint8_t ShellSplit[4][16][17];
    extern const uint8_t ExcitationLsb[2];
    extern const uint8_t Sign[3][2][7][2];
    extern const int16_t QuantizationOffsets[3][2];
}
