#pragma once

// The records of a VP8 frame header (RFC 6386 sections 9 and 19.2) that the
// BoolDecoder readers fill, the probabilities a frame may update, and the
// derivation of the six dequantisation factors of a quantiser index.

#include "vyr/video/vp8/Tables.h"

#include <cstdint>

namespace vyr::video::vp8
{
    struct Segmentation
    {
        uint8_t enabled = 0;
        uint8_t updateMap = 0;
        uint8_t absolute = 0;
        int32_t quantiser[4] = {};
        int32_t filterLevel[4] = {};
        uint8_t treeProbabilities[3] = {255, 255, 255};
    };

    struct LoopFilterHeader
    {
        int32_t type = 0; // 0 normal, 1 simple
        int32_t level = 0;
        int32_t sharpness = 0;
        int32_t deltasEnabled = 0;
        int32_t referenceDeltas[4] = {};
        int32_t modeDeltas[4] = {};
    };

    struct QuantIndices
    {
        int32_t base = 0;
        int32_t lumaDcDelta = 0;
        int32_t secondDcDelta = 0;
        int32_t secondAcDelta = 0;
        int32_t chromaDcDelta = 0;
        int32_t chromaAcDelta = 0;
    };

    struct DequantFactors
    {
        int32_t lumaDc = 0;
        int32_t lumaAc = 0;
        int32_t secondDc = 0;
        int32_t secondAc = 0;
        int32_t chromaDc = 0;
        int32_t chromaAc = 0;
    };

    struct ProbabilityContext
    {
        uint8_t coefficients[CoefficientProbabilityCount];
        uint8_t motionVectors[2][19];
        uint8_t lumaModes[4];
        uint8_t chromaModes[3];
    };

    // The key-frame defaults: token probabilities (RFC 6386 section 13.5),
    // motion vector probabilities (section 17.2), luma mode probabilities
    // 112, 86, 140, 37 and chroma mode probabilities 162, 101, 204.
    void SetKeyFrameDefaults(ProbabilityContext& context) noexcept;

    // The factors of quantiser index q (table indices clamped after the
    // deltas are added; q itself may lie outside 0..127).
    void ComputeDequantFactors(int32_t q, const QuantIndices& indices, DequantFactors& factors) noexcept;
}
