#pragma once

// The VP9 decoder's constant tables, generated at build time from
// Vp9Tables.data, which tools/extract-codec-tables takes from the VP9
// specification's text (its source named in the file's head).

#include <cstdint>

namespace vyr::video::vp9::tables
{
    // The default probability context, byte for byte in the layout of
    // VP9Decoder::ProbabilityContext.
    extern const uint8_t DefaultProbabilityContext[2039];
    // Its coefficient part alone: [transform size][plane type][reference]
    // [band][context][node], band 0's contexts 3 to 5 zero.
    extern const uint8_t DefaultCoefficientProbabilities[1728];
    // Quantiser steps of 8-bit video by index 0 to 255.
    extern const int16_t DcQLookup[256];
    extern const int16_t AcQLookup[256];
    // Trees as pairs of entries: 0 or below the negated leaf symbol,
    // above 0 the index of the child pair.
    extern const int8_t IntraModeTree[18];
    // Leaves 0 NEARESTMV, 1 NEARMV, 2 ZEROMV, 3 NEWMV; ZEROMV decided first.
    extern const int8_t InterModeTree[6];
    extern const int8_t PartitionTree[6];
    extern const int8_t InterpFilterTree[4];
    extern const int8_t MvJointTree[6];
    extern const int8_t MvClassTree[20];
    extern const int8_t MvClass0Tree[2];
    extern const int8_t MvFrTree[6];
    // 16384 cos(k pi / 64) rounded, k = 0 to 32.
    extern const int32_t Cos64Lookup[33];

    // Block sizes index these by code 0 to 12 (4x4 to 64x64, width first);
    // 13 marks a size that cannot occur.
    // Fixed partition probabilities of key and intra-only frames, by context.
    extern const uint8_t KfPartitionProbs[16][3];
    // Fixed luma mode probabilities of key frames by the modes above and left.
    extern const uint8_t KfYModeProbs[10][10][9];
    // Fixed chroma mode probabilities of key frames by the luma mode.
    extern const uint8_t KfUvModeProbs[10][9];
    extern const int8_t SegmentTree[14];
    // By partition type (none, horizontal, vertical, split) and block size.
    extern const uint8_t SubsizeLookup[4][13];
    // Eight (row, column) offsets in 8x8 blocks of the motion-vector
    // candidates of each block size, the nearest two first.
    extern const int8_t MvRefBlocks[13][8][2];
    // What a candidate's mode adds to the inter-mode context's counter, and
    // the context of each counter sum.
    extern const uint8_t Mode2Counter[14];
    extern const uint8_t CounterToContext[19];
    // The sub-block of a candidate under 8x8 by sub-block 0 to 3 and
    // whether the candidate is in the same column.
    extern const uint8_t IdxNColumnToSubblock[4][2];
    // Coefficient positions (raster order in the transform block) by scan index.
    extern const int16_t DefaultScan4x4[16];
    extern const int16_t ColScan4x4[16];
    extern const int16_t RowScan4x4[16];
    extern const int16_t DefaultScan8x8[64];
    extern const int16_t ColScan8x8[64];
    extern const int16_t RowScan8x8[64];
    extern const int16_t DefaultScan16x16[256];
    extern const int16_t ColScan16x16[256];
    extern const int16_t RowScan16x16[256];
    extern const int16_t DefaultScan32x32[1024];
    // The token tree's eight probabilities beyond its third node for every
    // other value of that node's probability.
    extern const uint8_t ParetoTable[128][8];
    // The same for every value p of that probability, at row p - 1: the rows
    // above at even rows, the rounded-down mean of their neighbours between.
    extern const uint8_t ParetoRows[255][8];
    // Band of each scan index: 4x4 transforms, and all larger ones.
    extern const uint8_t CoefBand4x4[16];
    extern const uint8_t CoefBand8x8Plus[1024];
    // The context class of each token 0 (ZERO) to 10 (CAT6), 11 end of block.
    extern const uint8_t EnergyClass[12];
    // Transform type of each prediction mode 0 to 13 (inter modes 0).
    extern const uint8_t Mode2TxfmMap[14];
    // By token 0 to 10: extra-bit category, number of extra bits, base value.
    extern const uint8_t ExtraBits[11][3];
    // Inter-prediction taps by filter (0 regular, 1 smooth, 2 sharp, 3
    // bilinear) and sixteenth-sample position; each set sums to 128.
    extern const int16_t SubpelFilters[4][16][8];
    extern const uint8_t MaxTxSizeLookup[13];
    extern const uint8_t SizeGroupLookup[13];
    extern const uint8_t Num8x8BlocksWideLookup[13];
    extern const uint8_t Num8x8BlocksHighLookup[13];
    extern const uint8_t Num4x4BlocksWideLookup[13];
    extern const uint8_t Num4x4BlocksHighLookup[13];
    extern const uint8_t BWidthLog2Lookup[13];
    extern const uint8_t BHeightLog2Lookup[13];
    extern const uint8_t MiWidthLog2Lookup[13];
    extern const uint8_t MiHeightLog2Lookup[13];
    // The size of a block's plane by block size and subsampling (x, y).
    extern const uint8_t SsSizeLookup[13][2][2];
    // The largest transform size of each transform mode 0 to 4.
    extern const uint8_t TxModeToBiggestTxSize[5];
    // Probabilities of the extra bits of token categories 1 to 6, most
    // significant first (row 0 and the ends of short rows unused).
    extern const uint8_t CatProbs[7][14];
}
