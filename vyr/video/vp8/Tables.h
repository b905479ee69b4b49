#pragma once

// The constant tables of the VP8 format: default and update probabilities
// of the DCT tokens, the key-frame sub-block mode probabilities (indexed
// [above mode][left mode][node], flattened) and the quantiser look-ups.

#include <cstdint>

namespace vyr::video::vp8
{
    // 4 block types x 8 bands x 3 contexts x 11 nodes.
    inline constexpr uint32_t CoefficientProbabilityCount = 4 * 8 * 3 * 11;

    extern const uint8_t DefaultCoefficientProbabilities[CoefficientProbabilityCount];
    extern const uint8_t CoefficientUpdateProbabilities[CoefficientProbabilityCount];
    extern const uint8_t KeyFrameSubblockModeProbabilities[10 * 10 * 9];
    // Update probabilities of the motion vector probabilities: row
    // component, then column (RFC 6386 section 17.2).
    extern const uint8_t MotionVectorUpdateProbabilities[2][19];
    extern const uint16_t DcQuantLookup[128];
    extern const uint16_t AcQuantLookup[128];
}
