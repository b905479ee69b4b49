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
}
